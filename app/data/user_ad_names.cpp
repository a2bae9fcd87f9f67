/*
 * Finds the names of the current user by trying sources in turn. GetUserNames first asks the
 * directory through InfoPipe, then takes the GECOS name of the passwd entry, and at last falls
 * back to the account name. IsComputerInDomain and GetAdUserNames both go through
 * BindCurrentAdsUser, which makes one blocking D-Bus call each time. The passwd entry, environment
 * and bus settings for this come in through TUserNameSources, so they can be replaced without
 * touching the logic.
 */
#include "app/data/user_ad_names.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace orvo {

namespace {

const QString cInfoPipeService = QStringLiteral("org.freedesktop.sssd.infopipe");
const QString cInfoPipePath = QStringLiteral("/org/freedesktop/sssd/infopipe");
const QString cInfoPipeInterface = QStringLiteral("org.freedesktop.sssd.infopipe");

// Calls getpwuid_r or getpwnam_r with a buffer that grows until it fits.
template <class Lookup>
std::optional<TPasswdEntry> PasswdEntry(Lookup lookup) {
  // sysconf gives -1 when the system names no size; the buffer then starts at 1024 bytes.
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 1024);
  for (;;) {
    passwd entry{};
    passwd* result = nullptr;
    const int rc = lookup(&entry, buffer.data(), buffer.size(), &result);
    // ERANGE means the buffer was too small, so the lookup is repeated with twice the size.
    // Starting from 1024 bytes, ten doublings reach the limit of 1 MiB (1u << 20); after that
    // ERANGE counts as a failed lookup and ends the loop.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A result of 0 with a null pointer means that no such account exists; callers cannot tell
    // this from an error.
    if (rc != 0 || result == nullptr) return std::nullopt;
    TPasswdEntry out;
    // The fields of entry point into buffer, which is gone after the return, so the texts are
    // copied into QStrings.
    out.Name = QString::fromLocal8Bit(entry.pw_name ? entry.pw_name : "");
    out.Gecos = QString::fromLocal8Bit(entry.pw_gecos ? entry.pw_gecos : "");
    return out;
  }
}

QDBusConnection InfoPipeBus(const QString& address) {
  if (address.isEmpty()) return QDBusConnection::systemBus();
  // Qt keeps connections by name. With the address in the name, two different addresses do not
  // share one connection.
  return QDBusConnection::connectToBus(address, QStringLiteral("orvo-infopipe:") + address);
}

// The account that InfoPipe is asked about: only the operating system's own
// account, never a name taken from the environment.
QString OsAccountName(const TUserNameSources& sources) {
  if (!sources.CurrentUser) return QString();
  const std::optional<TPasswdEntry> entry = sources.CurrentUser();
  return entry ? entry->Name : QString();
}

QString AttributeText(const QVariant& value) {
  QVariant v = value;
  if (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
  if (v.canConvert<QDBusArgument>()) {
    const QDBusArgument arg = v.value<QDBusArgument>();
    // The signature is checked before reading, because the cast is right only for an array of
    // strings. The first of several values is used; an argument of another shape gives an empty
    // text.
    if (arg.currentSignature() == QLatin1String("as")) {
      const QStringList list = qdbus_cast<QStringList>(arg);
      return list.isEmpty() ? QString() : list.first();
    }
    return QString();
  }
  if (v.metaType() == QMetaType::fromType<QStringList>()) {
    const QStringList list = v.toStringList();
    return list.isEmpty() ? QString() : list.first();
  }
  return v.toString();
}

}  // namespace

TUserNameSources TUserNameSources::System() {
  TUserNameSources s;
  s.CurrentUser = &CurrentPasswdEntry;
  s.Environment = [](const char* name) { return qEnvironmentVariable(name); };
  return s;
}

std::optional<TPasswdEntry> CurrentPasswdEntry() {
  const uid_t uid = getuid();
  return PasswdEntry([uid](passwd* e, char* b, size_t n, passwd** r) { return getpwuid_r(uid, e, b, n, r); });
}

QString GecosFullName(const QString& gecos) {
  return gecos.section(QLatin1Char(','), 0, 0).trimmed();
}

QString GetAccountName(const TUserNameSources& sources) {
  QString name = OsAccountName(sources);
  if (!name.isEmpty()) return name;
  if (sources.Environment) {
    for (const char* var : {"USER", "LOGNAME", "USERNAME"}) {
      // A variable holding only blanks counts as unset, and the next one is tried.
      name = sources.Environment(var).trimmed();
      if (!name.isEmpty()) return name;
    }
  }
  return QString();
}

void SplitFullName(const QString& fullName, QString& firstName, QString& lastName) {
  firstName.clear();
  lastName.clear();
  const QString s = fullName.trimmed();
  if (s.isEmpty()) return;
  const qsizetype comma = s.indexOf(QLatin1Char(','));
  // The comma form is tested first, since "Last, First Middle" also contains blanks. GecosFullName
  // leaves no comma in its result, so GetUserNames gets the blank split or the single word.
  if (comma >= 0) {
    lastName = s.left(comma).trimmed();
    firstName = s.mid(comma + 1).trimmed();
    return;
  }
  // s is trimmed, so the blank lies inside the text and both parts are non-empty: "First Middle
  // Last" gives "First Middle" and "Last".
  const qsizetype blank = s.lastIndexOf(QLatin1Char(' '));
  if (blank >= 0) {
    firstName = s.left(blank).trimmed();
    lastName = s.mid(blank + 1).trimmed();
    return;
  }
  lastName = s;
}

bool GetNetUserFullName(const QString& accountName, QString& fullName) {
  fullName.clear();
  if (accountName.isEmpty()) return false;
  const QByteArray name = accountName.toLocal8Bit();
  const std::optional<TPasswdEntry> entry = PasswdEntry(
      [&name](passwd* e, char* b, size_t n, passwd** r) { return getpwnam_r(name.constData(), e, b, n, r); });
  if (!entry) return false;
  fullName = GecosFullName(entry->Gecos);
  return !fullName.isEmpty();
}

QString GetAdsPropertyText(const QVariantMap& user, const QString& attributeName) {
  for (auto it = user.cbegin(); it != user.cend(); ++it) {
    // Keys are compared one by one because a map lookup would be case-sensitive; "displayname"
    // also answers for "displayName".
    if (it.key().compare(attributeName, Qt::CaseInsensitive) == 0) return AttributeText(it.value()).trimmed();
  }
  return QString();
}

bool BindCurrentAdsUser(QVariantMap& user, const QStringList& attributes, const TUserNameSources& sources) {
  // Cleared before the first exit, so a failed call does not leave attributes of an earlier answer
  // in user.
  user.clear();
  if (!sources.UseInfoPipe) return false;
  const QString account = OsAccountName(sources);
  if (account.isEmpty()) return false;
  QDBusConnection bus = InfoPipeBus(sources.InfoPipeBusAddress);
  if (!bus.isConnected()) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(cInfoPipeService, cInfoPipePath, cInfoPipeInterface, QStringLiteral("GetUserAttr"));
  call << account << attributes;
  // Blocks the calling thread until the answer or the timeout. GetUserNames can get here twice, so
  // with the default of 5000 ms it may take nearly 10 seconds.
  const QDBusMessage reply = bus.call(call, QDBus::Block, sources.InfoPipeTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return false;
  const QVariant answer = reply.arguments().first();
  if (!answer.canConvert<QDBusArgument>()) return false;
  const QDBusArgument arg = answer.value<QDBusArgument>();
  // Only a map from string to variant is read. An empty map still counts as an answer, so
  // IsComputerInDomain can be true although no attribute came back.
  if (arg.currentSignature() != QLatin1String("a{sv}")) return false;
  user = qdbus_cast<QVariantMap>(arg);
  return true;
}

bool IsComputerInDomain(const TUserNameSources& sources) {
  QVariantMap user;
  return BindCurrentAdsUser(user, {QStringLiteral("name")}, sources);
}

bool GetAdUserNames(QString& firstName, QString& lastName, QString& fullName, const TUserNameSources& sources) {
  firstName.clear();
  lastName.clear();
  fullName.clear();
  QVariantMap user;
  if (!BindCurrentAdsUser(user, {QStringLiteral("givenName"), QStringLiteral("sn"), QStringLiteral("displayName")},
                          sources))
    return false;
  firstName = GetAdsPropertyText(user, QStringLiteral("givenName"));
  lastName = GetAdsPropertyText(user, QStringLiteral("sn"));
  fullName = GetAdsPropertyText(user, QStringLiteral("displayName"));
  // Trimming drops the joining blank when one part is missing: "First" with an empty last name
  // gives "First".
  if (fullName.isEmpty() && (!firstName.isEmpty() || !lastName.isEmpty()))
    fullName = (firstName + QLatin1Char(' ') + lastName).trimmed();
  return !firstName.isEmpty() || !lastName.isEmpty() || !fullName.isEmpty();
}

bool GetUserNames(QString& firstName, QString& lastName, QString& fullName, const TUserNameSources& sources) {
  if (IsComputerInDomain(sources) && GetAdUserNames(firstName, lastName, fullName, sources)) return true;
  // GetAdUserNames does not run when IsComputerInDomain is false, so the caller's old texts may
  // still be in place here.
  firstName.clear();
  lastName.clear();
  fullName.clear();

  const QString account = GetAccountName(sources);
  if (!account.isEmpty() && sources.CurrentUser) {
    const std::optional<TPasswdEntry> entry = sources.CurrentUser();
    // The account may come from the environment if the entry has no name. The GECOS text is used
    // only when the entry belongs to that same account.
    const QString gecosName = entry && entry->Name == account ? GecosFullName(entry->Gecos) : QString();
    if (!gecosName.isEmpty()) {
      SplitFullName(gecosName, firstName, lastName);
      fullName = gecosName;
      return true;
    }
  }
  // Last resort: the account name, or "Unknown", serves as both full and last name, and the first
  // name stays empty.
  fullName = account.isEmpty() ? QStringLiteral("Unknown") : account;
  lastName = fullName;
  return true;
}

}  // namespace orvo

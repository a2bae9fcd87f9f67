/*
 * Fetches a signed INI text over HTTPS, decides whether it announces something newer, and can
 * download the announced file and hand it to the desktop. RunUpdateCheck tests the saved schedule,
 * takes the process-wide running flag and starts an updater; the result goes to
 * ShowUpdateCheckResult, which saves the next due time and shows the dialogs. Inside the updater
 * Get starts a request, FinishFetch closes it and a queued Done callback takes the next step, so
 * one reply at most is active and a Qt event loop must run. StartInstaller accepts only the file
 * that the last successful DownloadUpdate left.
 */
#include "config-editor/update_check.h"

#include "app/data/product_version.h"
#include "config-editor/config_prompt.h"
#include "config-editor/update_form.h"
#include "platform/codepage/cp1252.h"
#include "platform/settings/registry.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo {

// The program's own key. A release replaces it with the maker's signing key.
const char* const cUpdatePublicKeyPem =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEA+cO2KA2YKNEs25JOcHhxdwiybgzW4LUV2fbw+3yxB3k=\n"
    "-----END PUBLIC KEY-----\n";

namespace {

// Value names below the registry key of one AppId. Loading and saving share them; both times are
// stored as decimal text in seconds since 1970 (UTC).
const QString cNextCheckUtc = QStringLiteral("NextCheckUtc");
const QString cUserPauseUntilUtc = QStringLiteral("UserPauseUntilUtc");
const QString cSilentErrors = QStringLiteral("SilentErrors");

// 0 when no check runs, 1 while one runs.
std::atomic<int> gUpdateCheckRunning{0};

// One test for the information address, the download address, redirect targets and links to open.
// A relative address, plain http and an https address without a host fail it.
bool IsHttps(const QUrl& url) {
  return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
         !url.host().isEmpty();
}

// Pass errno at once: a later system call, even close, may overwrite it.
QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A text of the network layer with every form of the address in it shown
// without its user name and password.
QString WithoutUserInfo(QString text, const QUrl& url) {
  if (url.userInfo().isEmpty()) return text;
  const QString shown = url.toDisplayString(QUrl::RemoveUserInfo);
  for (const QString& form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
    if (!form.isEmpty()) text.replace(form, shown);
  // Catches addresses that differ from url in another part, such as the path: here just the
  // "user:pw@" piece is cut out.
  for (const QString& info : {url.userInfo(QUrl::FullyEncoded), url.userInfo()})
    if (!info.isEmpty()) text.replace(info + QLatin1Char('@'), QString());
  return text;
}

// ---- the INI text

struct TIniSection {
  QString Name;
  // A list in file order instead of a map: duplicate keys are kept, and Value returns the first of
  // them.
  QList<QPair<QString, QString>> Values;
  // An absent key and an empty value both give an empty string; ParseUpdateInfo treats the two
  // alike.
  QString Value(const QString& key) const {
    for (const auto& [k, v] : Values) {
      if (k.compare(key, Qt::CaseInsensitive) == 0) return v.trimmed();
    }
    return QString();
  }
};

// The byte order mark selects UTF-8 or UTF-16 and is cut off, since it would otherwise stick to
// the first section header and hide it. Text without a mark is read as Windows-1252, so a UTF-8
// text needs its mark for umlauts to come out right.
QString DecodeInfoText(const QByteArray& data) {
  if (data.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(data.mid(3));
  if (data.startsWith("\xFF\xFE")) {
    QStringDecoder decoder(QStringConverter::Utf16LE);
    return decoder.decode(data.mid(2));
  }
  if (data.startsWith("\xFE\xFF")) {
    QStringDecoder decoder(QStringConverter::Utf16BE);
    return decoder.decode(data.mid(2));
  }
  return platform::Cp1252ToString(std::string_view(data.constData(), size_t(data.size())));
}

// A lenient parser: comment lines, lines without "=", lines with an empty key and values ahead of
// the first section are skipped without an error. Sections of the same name stay separate entries.
QList<TIniSection> ReadIniSections(const QString& text) {
  QList<TIniSection> sections;
  QString normal = text;
  // Brings CRLF and single CR to LF, so that one split handles the three kinds of line end.
  normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  for (const QString& raw : normal.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      // The name is trimmed inside the brackets too: "[ Update ]" gives "Update".
      sections.append(TIniSection{line.mid(1, line.size() - 2).trimmed(), {}});
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // eq is -1 without an equals sign and 0 for a line such as "=x", which has no key.
    if (eq <= 0 || sections.isEmpty()) continue;
    // Only the first equals sign divides the line, so "Url=x?a=1" keeps the value "x?a=1" whole.
    sections.last().Values.append({line.left(eq).trimmed(), line.mid(eq + 1)});
  }
  return sections;
}

// The result points into the caller's list and is valid only while that list lives unchanged. With
// two sections of one name the first is found.
const TIniSection* FindSection(const QList<TIniSection>& sections, const QString& name) {
  for (const TIniSection& s : sections) {
    if (s.Name.compare(name, Qt::CaseInsensitive) == 0) return &s;
  }
  return nullptr;
}

// A SHA-256 digest has 32 bytes, hence 64 hexadecimal digits. Both letter cases pass, because the
// later comparison ignores case.
bool IsHexDigest(const QString& text) {
  if (text.size() != 64) return false;
  for (QChar c : text) {
    if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
          (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
      return false;
  }
  return true;
}

// Extensions a downloaded setup may have, longest first.
const char* const cAllowedSetupExtensions[] = {".tar.gz", ".tar.xz", ".deb", ".rpm", ".msi", ".exe", ".zip"};

// Opens (creating) a folder of this user with mode 0700; -1 with the reason.
int OpenPrivateFolder(const QString& folder, QString& error) {
  const QString clean = QDir::cleanPath(folder);
  if (clean.isEmpty()) {
    error = QStringLiteral("Kein Downloadordner.");
    return -1;
  }
  QStringList missing;
  // Climbs from the wanted folder to the first one that exists and collects the gaps, outermost
  // first. If "/c" exists and "/c/A/b" is wanted, missing becomes "/c/A", "/c/A/b", the order in
  // which mkdir needs them.
  QString p = clean;
  while (!p.isEmpty() && !QFileInfo::exists(p)) {
    missing.prepend(p);
    const QString parent = QFileInfo(p).path();
    // The parent of the root is the root itself; without this stop the loop would not end.
    if (parent == p) break;
    p = parent;
  }
  for (const QString& m : missing) {
    // EEXIST is no failure: another process may have created the folder since the check. Whether
    // it is usable is decided on the opened folder below.
    if (mkdir(QFile::encodeName(m).constData(), 0700) != 0 && errno != EEXIST) {
      error = SystemError(errno);
      return -1;
    }
  }
  // O_NOFOLLOW refuses a symbolic link as the last path component, and O_DIRECTORY refuses a plain
  // file. DownloadUpdate creates, renames and removes its file relative to this descriptor, so it
  // stays in this folder even if the path is later put to other use.
  const int fd = open(QFile::encodeName(clean).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = SystemError(errno);
    return -1;
  }
  struct stat st {};
  // Type and owner are read from the open descriptor, not from the path, so they belong to the
  // very folder that will be used.
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    error = QStringLiteral("Der Downloadordner gehört nicht diesem Benutzer.");
    return -1;
  }
  // The mask covers the setuid, setgid and sticky bits as well. A folder with mode 0755 is changed
  // to 0700; one that already has 0700 needs no call.
  if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
    error = SystemError(errno);
    close(fd);
    return -1;
  }
  // The descriptor now belongs to the caller; DownloadUpdate stores it in a TFileTarget, which
  // closes it.
  return fd;
}

}  // namespace

// ---------------------------------------------------------------- schedule

TUpdateRegistryState LoadUpdateRegistryState(const QString& appId) {
  TUpdateRegistryState state;
  platform::TRegistry reg(platform::KEY_READ);
  reg.SetRootKey(platform::TRootKey::HKEY_CURRENT_USER);
  if (!reg.OpenKey(cUpdateRegistryKey + appId, false)) return state;
  // A missing or non-numeric value reads as 0, which RunUpdateCheck takes as "no waiting time". A
  // damaged entry therefore lets the check run instead of blocking it.
  auto readInt64 = [&](const QString& name) -> int64_t {
    if (!reg.ValueExists(name)) return 0;
    bool ok = false;
    const qlonglong v = reg.ReadString(name).trimmed().toLongLong(&ok);
    return ok ? v : 0;
  };
  state.NextCheckUtc = readInt64(cNextCheckUtc);
  state.UserPauseUntilUtc = readInt64(cUserPauseUntilUtc);
  if (reg.ValueExists(cSilentErrors)) {
    try {
      state.SilentErrors = reg.ReadInteger(cSilentErrors) != 0;
    } catch (const std::exception&) {
      // An unreadable flag counts as false, so that failures are shown rather than hidden.
      state.SilentErrors = false;
    }
  }
  return state;
}

// Writes the three values together. A caller that means to change one of them must start from a
// loaded state, or it overwrites the others.
void SaveUpdateRegistryState(const QString& appId, const TUpdateRegistryState& state) {
  platform::TRegistry reg(platform::KEY_ALL_ACCESS);
  reg.SetRootKey(platform::TRootKey::HKEY_CURRENT_USER);
  if (!reg.OpenKey(cUpdateRegistryKey + appId, true)) return;
  try {
    reg.WriteString(cNextCheckUtc, QString::number(state.NextCheckUtc));
    reg.WriteString(cUserPauseUntilUtc, QString::number(state.UserPauseUntilUtc));
    reg.WriteInteger(cSilentErrors, state.SilentErrors ? 1 : 0);
  } catch (const std::exception&) {
    // Like an unwritable key: the schedule is simply not kept.
  }
}

int64_t UnixTimeUtcNow() { return QDateTime::currentSecsSinceEpoch(); }

// 604800 seconds are 7 days. A completed check also ends a pause set by the user and the silence
// after errors, so the next failure is shown again.
void ScheduleRegularCheck(const QString& appId, TUpdateRegistryState& state) {
  state.NextCheckUtc = UnixTimeUtcNow() + 604800;
  state.UserPauseUntilUtc = 0;
  state.SilentErrors = false;
  SaveUpdateRegistryState(appId, state);
}

// 86400 seconds are one day. The user's pause is left as it is. The silence set here takes effect
// at the next automatic check, so repeated failures on following days do not bring a message each
// time.
void ScheduleCheckAfterError(const QString& appId, TUpdateRegistryState& state) {
  state.NextCheckUtc = UnixTimeUtcNow() + 86400;
  state.SilentErrors = true;
  SaveUpdateRegistryState(appId, state);
}

// 1209600 seconds are 14 days. The clock is read once, so both times are equal and RunUpdateCheck
// is held back by either for the same span.
void PauseAutomaticChecks(const QString& appId, TUpdateRegistryState& state) {
  const int64_t until = UnixTimeUtcNow() + 1209600;
  state.NextCheckUtc = until;
  state.UserPauseUntilUtc = until;
  state.SilentErrors = true;
  SaveUpdateRegistryState(appId, state);
}

// Replaces the caller's state as well as the saved one, so earlier times do not carry over into a
// later save.
void ClearUpdateSchedule(const QString& appId, TUpdateRegistryState& state) {
  state = TUpdateRegistryState{};
  SaveUpdateRegistryState(appId, state);
}

// ---------------------------------------------------------------- versions

QString GetExeFileVersion() {
  TVersionNumbers v;
  if (!TryParseVersion(OrvoVersionText(), v)) return QStringLiteral("0.0.0.0");
  return QStringLiteral("%1.%2.%3.%4").arg(v.Major).arg(v.Minor).arg(v.Release).arg(v.Build);
}

// Answers a few names known from Windows version resources out of the running program. The version
// names come before the test for an application object because they do not need one; an unknown
// name gives an empty string.
QString GetVersionInfoString(const QString& name) {
  if (name.compare(QLatin1String("FileVersion"), Qt::CaseInsensitive) == 0 ||
      name.compare(QLatin1String("ProductVersion"), Qt::CaseInsensitive) == 0)
    return GetExeFileVersion();
  if (!QCoreApplication::instance()) return QString();
  if (name.compare(QLatin1String("ProductName"), Qt::CaseInsensitive) == 0)
    return QCoreApplication::applicationName();
  if (name.compare(QLatin1String("FileDescription"), Qt::CaseInsensitive) == 0)
    return QCoreApplication::instance()->property("applicationDisplayName").toString();
  return QString();
}

// Tries product name, file description and the executable's base name in turn. The result is empty
// when there is no application object.
QString GetExeProductName() {
  QString name = GetVersionInfoString(QStringLiteral("ProductName")).trimmed();
  if (name.isEmpty()) name = GetVersionInfoString(QStringLiteral("FileDescription")).trimmed();
  if (name.isEmpty() && QCoreApplication::instance())
    name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  return name;
}

bool TryParseVersion(const QString& text, TVersionNumbers& version) {
  version = TVersionNumbers{};
  const QStringList parts = text.trimmed().split(QLatin1Char('.'));
  if (parts.isEmpty()) return false;
  int32_t numbers[4] = {0, 0, 0, 0};
  for (qsizetype i = 0; i < parts.size() && i < 4; ++i) {
    const QString part = parts[i].trimmed();
    bool ok = false;
    numbers[i] = part.toInt(&ok, 10);
    if (!ok) return false;
  }
  version = TVersionNumbers{numbers[0], numbers[1], numbers[2], numbers[3]};
  return true;
}

// Returns the difference of the first unequal part, not just a sign: "1.10" against "1.9.5" gives
// 10 - 9 = 1. If either text cannot be parsed the result is 0, so an unreadable version never
// counts as newer.
int32_t CompareVersions(const QString& a, const QString& b) {
  TVersionNumbers va, vb;
  if (!TryParseVersion(a, va) || !TryParseVersion(b, vb)) return 0;
  // Computed in 64 bits because the difference of two 32-bit numbers can leave the 32-bit range;
  // the return below clamps it and keeps its sign.
  const int64_t diffs[4] = {int64_t(va.Major) - vb.Major, int64_t(va.Minor) - vb.Minor,
                            int64_t(va.Release) - vb.Release, int64_t(va.Build) - vb.Build};
  for (int64_t d : diffs) {
    if (d != 0) return d > 0 ? int32_t(std::min<int64_t>(d, INT32_MAX)) : int32_t(std::max<int64_t>(d, INT32_MIN));
  }
  return 0;
}

int32_t VersionToBuildNumber(const QString& version) {
  TVersionNumbers v;
  if (!TryParseVersion(version, v)) return 0;
  const int64_t n = int64_t(v.Major) * 1000 + int64_t(v.Minor) * 100 + int64_t(v.Release) * 10 + v.Build;
  return int32_t(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

// ---------------------------------------------------------------- update information

QString FileNameFromUrl(const QString& url) {
  QString s = url;
  // Query and fragment go first because they may contain slashes themselves: "dl/a.deb?x=b/c"
  // gives "a.deb".
  const qsizetype q = s.indexOf(QLatin1Char('?'));
  if (q >= 0) s.truncate(q);
  const qsizetype h = s.indexOf(QLatin1Char('#'));
  if (h >= 0) s.truncate(h);
  s.replace(QLatin1Char('/'), QLatin1Char('\\'));
  // Without any separator both searches give -1, and mid(0) keeps the whole text.
  const qsizetype cut = std::max(s.lastIndexOf(QLatin1Char('\\')), s.lastIndexOf(QLatin1Char(':')));
  return s.mid(cut + 1);
}

// Refuses the text for three reasons: no known section, no positive Build, or another AppId. The
// info may be partly filled when the result is false. An empty download address passes, since
// CheckForUpdate asks for it only once the version has proved newer.
bool ParseUpdateInfo(const QByteArray& data, const TUpdateConfig& config, TUpdateInfo& info, QString& errorText) {
  info = TUpdateInfo{};
  errorText.clear();
  const QList<TIniSection> sections = ReadIniSections(DecodeInfoText(data));
  const TIniSection* section = FindSection(sections, QStringLiteral("UPDATE"));
  // [NEWS] is used only in the absence of [UPDATE]; values of the two are not mixed.
  if (!section) section = FindSection(sections, QStringLiteral("NEWS"));
  if (!section) {
    errorText = QStringLiteral("Die Updateinformation enthält weder [UPDATE] noch [NEWS].");
    return false;
  }
  info.AppId = section->Value(QStringLiteral("AppId"));
  info.ProductName = section->Value(QStringLiteral("Name"));
  // A configured product name takes precedence over the one in the text.
  if (!config.ProductName.isEmpty()) info.ProductName = config.ProductName;
  bool ok = false;
  info.Build = section->Value(QStringLiteral("Build")).toInt(&ok, 10);
  if (!ok) info.Build = 0;
  info.Version = section->Value(QStringLiteral("Version"));
  info.FileName = section->Value(QStringLiteral("FileName"));
  info.DownloadUrl = section->Value(QStringLiteral("Url"));
  if (info.FileName.isEmpty()) info.FileName = FileNameFromUrl(info.DownloadUrl);
  info.NewsUrl = section->Value(QStringLiteral("NewsUrl"));
  info.ReleaseUtc = section->Value(QStringLiteral("ReleaseUtc"));
  info.ReleaseDate = section->Value(QStringLiteral("ReleaseDate"));
  if (info.ReleaseDate.isEmpty()) info.ReleaseDate = section->Value(QStringLiteral("CurrentDate"));
  // With at least 10 characters the start of ReleaseUtc serves as the date: "YYYY-MM-DDThh:mm"
  // gives "YYYY-MM-DD".
  if (info.ReleaseDate.isEmpty() && info.ReleaseUtc.size() > 9) info.ReleaseDate = info.ReleaseUtc.left(10);
  info.SHA256 = section->Value(QStringLiteral("SHA256"));
  info.SetupParameters = section->Value(QStringLiteral("SetupParameters"));
  const qlonglong size = section->Value(QStringLiteral("Size")).toLongLong(&ok, 10);
  // A missing, unreadable or negative size becomes 0, which DownloadUpdate takes as "not stated"
  // and replaces by the configured maximum.
  info.Size = ok && size > 0 ? size : 0;

  // UpdateLocalFileName forms the local name from this number, so it has to be positive.
  if (info.Build <= 0) {
    errorText = QStringLiteral("Build fehlt oder ist ungültig.");
    return false;
  }
  // A text without an AppId is accepted. One that names another program is refused even though its
  // signature fits.
  if (!info.AppId.isEmpty() && info.AppId.compare(config.AppId, Qt::CaseInsensitive) != 0) {
    errorText = QStringLiteral("Die Updateinformation gehört zu \"%1\", erwartet wurde \"%2\".").arg(info.AppId, config.AppId);
    return false;
  }
  return true;
}

// The signature covers the received bytes as they are, so data must not be decoded or trimmed
// beforehand. Ed25519 signatures are 64 raw bytes; hexadecimal or Base64 text fails the length
// test. Errors of any kind give the same false as a mismatch.
bool VerifyUpdateSignature(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKeyPem) {
  if (signature.size() != 64 || publicKeyPem.isEmpty()) return false;
  BIO* bio = BIO_new_mem_buf(publicKeyPem.constData(), int(publicKeyPem.size()));
  if (!bio) return false;
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  // The BIO only reads the caller's bytes and is no longer needed once the key is parsed, so it is
  // freed before the result is tested.
  BIO_free(bio);
  if (!key) return false;
  bool valid = false;
  if (EVP_PKEY_id(key) == EVP_PKEY_ED25519) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 hashes internally, so the digest argument has to be null, and OpenSSL accepts only
    // the one-shot call with the whole message, not data fed in pieces.
    if (ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1) {
      // Only 1 means a match; 0 and negative results are a mismatch or an error, so a plain test
      // for non-zero would be wrong.
      valid = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()),
                               size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
                               size_t(data.size())) == 1;
    }
    EVP_MD_CTX_free(ctx);
  }
  EVP_PKEY_free(key);
  return valid;
}

TUpdateConfig BuildUpdateConfig(const QString& appId, const QString& informationUrl, const QString& currentVersion,
                                const QString& productName, bool openNews, bool showNoUpdateMessage, bool showErrors,
                                bool automaticCheck) {
  TUpdateConfig config;
  config.AppId = appId;
  config.InformationUrl = informationUrl;
  config.CurrentVersion = currentVersion.trimmed();
  // An empty version means the running program's own. The build number is derived afterwards, so
  // it fits whichever version was chosen.
  if (config.CurrentVersion.isEmpty()) config.CurrentVersion = GetExeFileVersion();
  config.CurrentBuild = VersionToBuildNumber(config.CurrentVersion);
  config.ProductName = productName.trimmed();
  if (config.ProductName.isEmpty()) config.ProductName = GetExeProductName();
  config.ShowNoUpdateMessage = showNoUpdateMessage;
  config.ShowErrors = showErrors;
  config.OpenNews = openNews;
  config.AutomaticCheck = automaticCheck;
  // Only an automatic check inherits the silence saved after an earlier failure; a manual check
  // starts with it off.
  config.SilentErrors = automaticCheck && LoadUpdateRegistryState(appId).SilentErrors;
  config.PublicKey = QByteArray(cUpdatePublicKeyPem);
  config.SslConfiguration = QSslConfiguration::defaultConfiguration();
  return config;
}

QString DefaultUpdateDownloadFolder(const QString& appId) {
  QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (cache.isEmpty()) cache = QDir::homePath() + QStringLiteral("/.cache");
  // One folder for each AppId, because the local names hold only the build number: two programs at
  // build 120 would otherwise share "setup-120.deb".
  return cache + QStringLiteral("/QuelvarUpdate/") + appId;
}

// Of the announced name only the extension survives. Build 120 with "Foo_1.2.tar.gz" gives
// "setup-120.tar.gz", while "notes.txt" gives an empty string, which DownloadUpdate refuses.
QString UpdateLocalFileName(const TUpdateInfo& info) {
  if (info.Build <= 0) return QString();
  QString name = info.FileName;
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char(':')));
  name = name.mid(cut + 1).toLower();
  for (const char* ext : cAllowedSetupExtensions) {
    const QString e = QString::fromLatin1(ext);
    // The name must be longer than the extension, so a bare ".deb" does not count as a file name.
    if (name.size() > e.size() && name.endsWith(e)) return QStringLiteral("setup-%1%2").arg(info.Build).arg(e);
  }
  return QString();
}

bool OpenUrl(const QString& url, const std::function<bool(const QUrl&)>& opener) {
  // Strict parsing rejects malformed addresses instead of repairing them, so the opener gets no
  // address that differs from the one given.
  const QUrl u(url.trimmed(), QUrl::StrictMode);
  if (!IsHttps(u) || !opener) return false;
  return opener(u);
}

// ---------------------------------------------------------------- the updater

// One request: what arrived and why it ended.
struct TQuelvarUpdater::TFetch {
  // The record is shared by the signal handlers in Get, which fill it during the transfer, and by
  // Done, which judges it afterwards.
  int64_t Limit = 0;
  int64_t Received = 0;
  QByteArray Body;
  // Receives the body instead of Body; false stops the transfer.
  std::function<bool(const QByteArray&)> Sink;
  // Must be set before Get is called; FinishFetch queues it once the reply has ended.
  std::function<void(const TFetch&)> Done;
  int DeadlineMs = 0;
  // These flags are set right before abort(), which by itself reports just a cancelled operation.
  // They preserve the actual cause.
  bool TooLarge = false;
  bool RefusedRedirect = false;
  bool ConnectTimedOut = false;
  bool DeadlineExceeded = false;
  bool SinkFailed = false;
  int Status = 0;  // 0: no response
  QNetworkReply::NetworkError Error = QNetworkReply::NoError;
  QString ErrorString;

  // Status 0 means that no response came. That case is not a bad status; it shows in Error.
  bool BadStatus() const { return Status != 0 && Status != 200; }
  // The readyRead handler calls this during the transfer too. Status and Error still have their
  // initial values then, so only the flags count.
  bool Failed() const {
    return TooLarge || RefusedRedirect || ConnectTimedOut || DeadlineExceeded || SinkFailed || BadStatus() || Error;
  }
  // Why a failed request failed, for the error text. A reply over its cap
  // is refused as that, whatever ended the transfer.
  QString Reason() const {
    if (TooLarge) return QStringLiteral("Die Antwort des Servers ist zu groß.");
    if (RefusedRedirect) return QStringLiteral("Umleitung auf eine Adresse ohne HTTPS abgelehnt.");
    if (ConnectTimedOut) return QStringLiteral("Zeitüberschreitung beim Verbindungsaufbau.");
    if (DeadlineExceeded)
      return QStringLiteral("Die Antwort des Servers war nach %1 s nicht vollständig.").arg(DeadlineMs / 1000);
    if (BadStatus()) return QStringLiteral("Der Server antwortete mit dem Status %1.").arg(Status);
    return ErrorString;
  }
  // A transport failure (no usable answer), as opposed to a bad answer.
  bool TransportFailed() const {
    // Separates ucrNetworkError from ucrInvalidInfo in CheckForUpdate. A refused connection sets
    // Error without a status and counts as transport. A 404 sets Error too, but has a status, so
    // it counts as a bad answer.
    return !TooLarge && (RefusedRedirect || ConnectTimedOut || DeadlineExceeded || (Error && !BadStatus()));
  }
};

// The file a download writes: created in the private folder, removed unless
// kept.
struct TQuelvarUpdater::TFileTarget {
  int Dir = -1;
  int Fd = -1;
  QByteArray PartName, FinalName;
  QString Folder;
  QCryptographicHash Hash{QCryptographicHash::Sha256};
  QString WriteError;
  // Set only after the rename has succeeded; until then Discard deletes the part file.
  bool Kept = false;

  ~TFileTarget() { Discard(); }
  // May be called repeatedly, since the descriptors are set to -1. The part file is removed
  // through the folder's descriptor, so this has to happen before the folder is closed.
  void Discard() {
    if (Fd >= 0) close(Fd);
    Fd = -1;
    if (Dir >= 0) {
      if (!Kept) unlinkat(Dir, PartName.constData(), 0);
      close(Dir);
    }
    Dir = -1;
  }
  bool Write(const QByteArray& chunk) {
    const char* p = chunk.constData();
    qsizetype left = chunk.size();
    // write may accept fewer bytes than offered, so the loop goes on with the rest.
    while (left > 0) {
      const ssize_t n = ::write(Fd, p, size_t(left));
      if (n < 0) {
        // A signal interrupted the call before anything was written; the same bytes are tried
        // again.
        if (errno == EINTR) continue;
        WriteError = SystemError(errno);
        return false;
      }
      p += n;
      left -= n;
    }
    // Hashed only after the whole chunk is written, so the digest covers the bytes the file
    // received.
    Hash.addData(QByteArrayView(chunk));
    return true;
  }
};

namespace {
// What tells one file from another one put in its place.
template <typename TIdentity>
TIdentity IdentityOfStat(const struct stat& st) {
  // Size alone would miss a change of equal length. The change time also moves when contents are
  // rewritten in place, and device and inode tell a replaced file. The values must follow the
  // member order of TIdentity.
  return TIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size), int64_t(st.st_ctim.tv_sec),
                   int64_t(st.st_ctim.tv_nsec)};
}
// A monotonic clock, so a change of the system time does not disturb speed and progress intervals.
// Only differences of its values are meaningful.
QElapsedTimer& Clock() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock;
}
}  // namespace

TQuelvarUpdater::TQuelvarUpdater(const TUpdateConfig& config)
    : FConfig(config), FHttp(std::make_unique<QNetworkAccessManager>()) {
  // Covers configurations that were not made by BuildUpdateConfig or were emptied afterwards.
  if (FConfig.SslConfiguration.isNull()) FConfig.SslConfiguration = QSslConfiguration::defaultConfiguration();
  if (FConfig.PublicKey.isEmpty()) FConfig.PublicKey = QByteArray(cUpdatePublicKeyPem);
  // With this policy Qt waits at each redirect until redirectAllowed is emitted; Get emits it only
  // for https targets.
  FHttp->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
  FHttp->setTransferTimeout(FConfig.ResponseTimeoutMs);
  FUrlOpener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

TQuelvarUpdater::~TQuelvarUpdater() {
  if (FReply) {
    QNetworkReply* reply = FReply;
    // FReply is cleared and the signals are cut before abort(), because abort() can emit finished
    // at once and would call back into an updater that is being destroyed. Done is not called in
    // this case.
    FReply = nullptr;
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->abort();
    delete reply;
  }
}

// Runs the call from the event loop after the current function has returned, so callers never get
// their callback while they are still inside CheckForUpdate or DownloadUpdate. FHttp is the
// receiver: if the updater is destroyed first, pending calls are dropped.
void TQuelvarUpdater::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(FHttp.get(), std::move(call), Qt::QueuedConnection);
}

// Expects that no other request runs, since FReply is overwritten; the public methods ask Busy()
// first, and a follow-up request starts only after FinishFetch has cleared it. The timers are
// children of the reply and are deleted with it.
void TQuelvarUpdater::Get(const QUrl& url, int64_t limit, int deadlineMs, std::shared_ptr<TFetch> fetch) {
  fetch->Limit = limit;
  fetch->DeadlineMs = deadlineMs;
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("QuelvarUpdate/") + FConfig.AppId);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  // Goes past any cache, so an old information text is not paired with a new signature.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setTransferTimeout(FConfig.ResponseTimeoutMs);
  request.setSslConfiguration(FConfig.SslConfiguration);
  QNetworkReply* reply = FHttp->get(request);
  FReply = reply;
  // What the network layer holds before it is read; meanwhile it reads no
  // more from the server. The body goes on in readyRead, into the capped
  // Body or the download's file.
  reply->setReadBufferSize(cUpdateReadBufferSize);

  // The whole request, besides the wait for each next byte (the transfer
  // time-out): a server that trickles is cut off too.
  auto* deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  QObject::connect(deadline, &QTimer::timeout, reply, [fetch, reply] {
    // The flag comes before abort(), which may emit finished before it returns.
    fetch->DeadlineExceeded = true;
    reply->abort();
  });
  deadline->start(deadlineMs);

  auto* connectTimer = new QTimer(reply);
  connectTimer->setSingleShot(true);
  QObject::connect(connectTimer, &QTimer::timeout, reply, [fetch, reply] {
    fetch->ConnectTimedOut = true;
    reply->abort();
  });
  connectTimer->start(FConfig.ConnectTimeoutMs);
  // encrypted reports the end of the TLS handshake. On a reused connection it may not come, so the
  // arrival of headers stops the timer as well.
  QObject::connect(reply, &QNetworkReply::encrypted, connectTimer, &QTimer::stop);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, connectTimer, &QTimer::stop);

  // Only https targets are followed.
  QObject::connect(reply, &QNetworkReply::redirected, reply, [fetch, reply](const QUrl& target) {
    if (IsHttps(target)) {
      emit reply->redirectAllowed();
    } else {
      fetch->RefusedRedirect = true;
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [fetch, reply] {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Length limits concern the wanted body; redirects and error pages are judged by their status
    // later.
    if (status != 200) return;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // Refuses an oversized answer before its body is read. A server that states no length, or too
    // small a one, is caught while the data arrives.
    if (length.isValid() && length.toLongLong() > fetch->Limit) {
      fetch->TooLarge = true;
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [fetch, reply] {
    // Read even after a failure, so that the limited read buffer is emptied.
    const QByteArray chunk = reply->readAll();
    if (fetch->Failed()) return;
    // With a limit of 1000 and 900 bytes received, a chunk of 150 would reach 1050. It is refused
    // whole, so neither Body nor the file ever exceeds the limit.
    if (fetch->Received + chunk.size() > fetch->Limit) {
      fetch->TooLarge = true;
      reply->abort();
      return;
    }
    fetch->Received += chunk.size();
    // Only the body of a successful answer counts.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) return;
    if (fetch->Sink) {
      // A failed write ends the transfer at once instead of loading the rest of the file for
      // nothing.
      if (!fetch->Sink(chunk)) {
        fetch->SinkFailed = true;
        reply->abort();
      }
    } else {
      fetch->Body.append(chunk);
    }
  });
  // HandleReceiveData takes the two numbers in the opposite order. It ignores them unless a
  // download is active.
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                   [this](qint64 received, qint64 total) { HandleReceiveData(total, received); });
  // finished also follows an abort, so timeouts, refusals and normal ends meet in FinishFetch.
  QObject::connect(reply, &QNetworkReply::finished, reply, [this, fetch] { FinishFetch(fetch); });
}

void TQuelvarUpdater::FinishFetch(const std::shared_ptr<TFetch>& fetch) {
  QNetworkReply* reply = FReply;
  if (!reply) return;
  // Cleared before Done is queued, so that Done can start the next request. It also makes a second
  // finished signal return above.
  FReply = nullptr;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  fetch->Status = status.isValid() ? status.toInt() : 0;
  fetch->Error = reply->error();
  // After a redirect the reply's address differs from the requested one, and the message may quote
  // either; both are cleaned.
  fetch->ErrorString = WithoutUserInfo(WithoutUserInfo(reply->errorString(), reply->url()), reply->request().url());
  // An end without an error and without a status is no usable answer, and is turned into a failure
  // here so that Done does not take it for a success.
  if (fetch->Error == QNetworkReply::NoError && fetch->Status == 0) {
    fetch->Error = QNetworkReply::ProtocolFailure;
    fetch->ErrorString = QStringLiteral("Keine Antwort des Servers.");
  }
  QObject::disconnect(reply, nullptr, nullptr, nullptr);
  // The request's timers end with it.
  for (QTimer* timer : reply->findChildren<QTimer*>()) timer->stop();
  // This runs inside a signal of the reply, so deleting it directly would destroy the sender in
  // mid-call.
  reply->deleteLater();
  Post([fetch] { fetch->Done(*fetch); });
}

// Runs two requests in a row: the information text, then its signature. Nothing in the text is
// interpreted before the signature fits. Early refusals take the same queued way as results, so
// done is not called before this method returns.
void TQuelvarUpdater::CheckForUpdate(TCheckDone done) {
  auto finish = [this, done](TUpdateCheckResult result, const TUpdateInfo& info, const QString& text) {
    Post([done, result, info, text] { done(result, info, text); });
  };
  if (FConfig.AppId.trimmed().isEmpty()) return finish(ucrInvalidInfo, {}, QStringLiteral("AppId ist nicht gesetzt."));
  if (FConfig.InformationUrl.trimmed().isEmpty())
    return finish(ucrInvalidInfo, {}, QStringLiteral("InformationUrl ist nicht gesetzt."));
  const QUrl url(FConfig.InformationUrl.trimmed(), QUrl::StrictMode);
  if (!IsHttps(url)) return finish(ucrInvalidInfo, {}, QStringLiteral("InformationUrl ist keine HTTPS-Adresse."));
  if (Busy()) return finish(ucrNetworkError, {}, QStringLiteral("Eine Übertragung läuft bereits."));
  // Progress of these small requests is not reported as a download, and a cancellation left from
  // before no longer counts.
  FDownloadActive = false;
  FCancelRequested = false;

  auto info = std::make_shared<TFetch>();
  info->Done = [this, url, done](const TFetch& got) {
    if (got.TransportFailed()) return done(ucrNetworkError, {}, QStringLiteral("HTTP-Abruf: ") + got.Reason());
    if (got.Failed()) return done(ucrInvalidInfo, {}, QStringLiteral("HTTP-Abruf: ") + got.Reason());
    if (got.Body.isEmpty())
      return done(ucrInvalidInfo, {}, QStringLiteral("Der Updateserver hat keine Updateinformationen geliefert."));
    const QByteArray body = got.Body;
    QUrl sigUrl = url;
    // The suffix goes on the path, so a query stays behind it: "info.ini?x=1" becomes
    // "info.ini.sig?x=1".
    sigUrl.setPath(url.path() + QStringLiteral(".sig"));
    auto sig = std::make_shared<TFetch>();
    sig->Done = [this, body, done](const TFetch& s) {
      if (s.TransportFailed()) return done(ucrNetworkError, {}, QStringLiteral("HTTP-Abruf: ") + s.Reason());
      if (s.Failed() || s.Body.isEmpty())
        return done(ucrInvalidInfo, {}, QStringLiteral("Die Signatur der Updateinformation fehlt."));
      if (!VerifyUpdateSignature(body, s.Body, FConfig.PublicKey))
        return done(ucrInvalidInfo, {}, QStringLiteral("Die Signatur der Updateinformation ist ungültig."));
      TUpdateInfo parsed;
      QString error;
      if (!ParseUpdateInfo(body, FConfig, parsed, error)) return done(ucrInvalidInfo, {}, error);
      bool newer;
      // Version texts decide when both sides have one: "2.1" against "2.0.9" is newer by its
      // second part. Build numbers are compared only otherwise, and a current build of 0 means
      // unknown and offers no update.
      if (!parsed.Version.isEmpty() && !FConfig.CurrentVersion.isEmpty())
        newer = CompareVersions(parsed.Version, FConfig.CurrentVersion) > 0;
      else
        newer = FConfig.CurrentBuild > 0 && parsed.Build > 0 && FConfig.CurrentBuild < parsed.Build;
      // The parsed info goes along even without an update, so that ShowUpdateCheckResult can still
      // open the news page.
      if (!newer) return done(ucrUpToDate, parsed, QString());
      if (parsed.DownloadUrl.isEmpty())
        return done(ucrInvalidInfo, parsed, QStringLiteral("Download-URL fehlt in der Updateinformation."));
      if (parsed.FileName.isEmpty())
        return done(ucrInvalidInfo, parsed, QStringLiteral("FileName fehlt in der Updateinformation."));
      done(ucrUpdateAvailable, parsed, QString());
    };
    Get(sigUrl, cMaxUpdateSignatureSize, FConfig.RequestDeadlineMs, sig);
  };
  Get(url, cMaxUpdateInfoSize, FConfig.RequestDeadlineMs, info);
}

// Writes into a ".part" file, checks size and digest, and only then gives it the final name, so
// that name never stands for a partial download of this call. Problems found before the transfer
// are reported through Post as well.
void TQuelvarUpdater::DownloadUpdate(const TUpdateInfo& info, const QString& destinationFolder, TDownloadDone done) {
  auto fail = [this, done](const QString& text) { Post([done, text] { done(udrError, QString(), text); }); };
  // Forgets the previous file first: after a failed new attempt StartInstaller must not accept an
  // older one.
  FVerifiedFile.clear();
  if (Busy()) return fail(QStringLiteral("Ein Download läuft bereits."));
  const QString name = UpdateLocalFileName(info);
  if (name.isEmpty()) return fail(QStringLiteral("Ungültiger Dateiname für das Update."));
  if (info.DownloadUrl.trimmed().isEmpty()) return fail(QStringLiteral("Download-URL fehlt."));
  const QUrl url(info.DownloadUrl.trimmed(), QUrl::StrictMode);
  if (!IsHttps(url)) return fail(QStringLiteral("Die Download-URL ist keine HTTPS-Adresse."));
  const QString expected = info.SHA256.trimmed();
  // Without a valid digest the result could not be checked, so the transfer does not even begin.
  if (!IsHexDigest(expected))
    return fail(QStringLiteral("Die Updateinformation enthält keine gültige SHA-256-Prüfsumme der Datei."));

  QString folder = destinationFolder.trimmed();
  if (folder.isEmpty()) folder = DefaultUpdateDownloadFolder(FConfig.AppId);
  folder = QDir::cleanPath(folder);
  QString error;
  auto target = std::make_shared<TFileTarget>();
  target->Dir = OpenPrivateFolder(folder, error);
  if (target->Dir < 0) return fail(error);
  target->Folder = folder;
  target->FinalName = QFile::encodeName(name);
  target->PartName = target->FinalName + ".part";
  // Removes what an interrupted run left behind, because O_EXCL below fails on an existing file.
  // ENOENT is the normal case.
  if (unlinkat(target->Dir, target->PartName.constData(), 0) != 0 && errno != ENOENT) return fail(SystemError(errno));
  target->Fd = openat(target->Dir, target->PartName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
  if (target->Fd < 0) return fail(SystemError(errno));

  FCancelRequested = false;
  FDownloadActive = true;
  FTotalBytes = 0;
  FStartTick = Clock().elapsed();
  // -1 stands for "nothing reported yet" and lets the first progress report through without a
  // wait.
  FLastProgressTick = -1;
  // A stated size is also the upper limit, so a longer file is cut off. A shorter one is caught by
  // the digest.
  const int64_t limit = info.Size > 0 ? info.Size : FConfig.MaxDownloadSize;

  auto fetch = std::make_shared<TFetch>();
  // The callbacks hold the target. If the updater goes away before Done runs, the last reference
  // goes with it and the destructor removes the part file.
  fetch->Sink = [target](const QByteArray& chunk) { return target->Write(chunk); };
  fetch->Done = [this, target, expected, limit, statedSize = info.Size, done](const TFetch& got) {
    FDownloadActive = false;
    // Discards before calling done, so the part file is already gone when the caller reacts.
    auto end = [&](TUpdateDownloadResult result, const QString& text) {
      target->Discard();
      done(result, QString(), text);
    };
    // Tested first because cancelling aborts the reply, which would otherwise look like a network
    // error.
    if (FCancelRequested) return end(udrCancelled, cMsgDownloadCancelled);
    if (got.SinkFailed)
      return end(udrError, QStringLiteral("Die Datei konnte nicht geschrieben werden: ") + target->WriteError);
    if (got.TooLarge) {
      return end(udrError, statedSize > 0
                               ? QStringLiteral("Die Datei ist größer als in der Updateinformation angegeben "
                                                "(%1 Bytes).")
                                     .arg(statedSize)
                               : QStringLiteral("Die Datei ist größer als %1 Bytes.").arg(limit));
    }
    if (got.Failed()) return end(udrError, QStringLiteral("HTTP-Download: ") + got.Reason());
    if (got.Received == 0) return end(udrError, cMsgDownloadEmpty);
    // Puts the contents on disk before the rename, so that a crash does not leave the final name
    // on a file without its data.
    if (fsync(target->Fd) != 0) return end(udrError, SystemError(errno));
    const QString digest = QString::fromLatin1(target->Hash.result().toHex());
    if (digest.compare(expected, Qt::CaseInsensitive) != 0) {
      return end(udrError, QStringLiteral("Die heruntergeladene Datei stimmt nicht mit der Updateinformation "
                                          "überein (SHA-256 %1 statt %2).")
                               .arg(digest, expected.toLower()));
    }
    // Both names lie in the same folder, so the change happens in one step and replaces a file of
    // that name from an earlier download.
    if (renameat(target->Dir, target->PartName.constData(), target->Dir, target->FinalName.constData()) != 0)
      return end(udrError, SystemError(errno));
    target->Kept = true;
    struct stat st {};
    // Read after the rename, since renaming can alter the change time that is part of the identity
    // StartInstaller compares.
    const bool known = fstat(target->Fd, &st) == 0;
    target->Discard();
    if (!known) return end(udrError, SystemError(errno));
    FVerifiedFile = target->Folder + QLatin1Char('/') + QFile::decodeName(target->FinalName);
    FVerifiedIdentity = IdentityOfStat<TFileIdentity>(st);
    // If the server stated no length, the received bytes become the total, so the last report
    // shows 100 percent instead of -1.
    if (FTotalBytes == 0) FTotalBytes = got.Received;
    ReportProgress(true, got.Received);
    done(udrSuccess, FVerifiedFile, QString());
  };
  Get(url, limit, FConfig.DownloadDeadlineMs, fetch);
}

void TQuelvarUpdater::HandleReceiveData(int64_t contentLength, int64_t received) {
  if (!FDownloadActive) return;
  // Qt reports an unknown total as -1; it is kept as 0, for which ReportProgress gives no
  // percentage.
  FTotalBytes = contentLength > 0 ? contentLength : 0;
  if (FCancelRequested) {
    if (FReply) FReply->abort();
    return;
  }
  ReportProgress(false, received);
}

void TQuelvarUpdater::ReportProgress(bool final, int64_t bytes) {
  if (!FOnProgress) return;
  const int64_t now = Clock().elapsed();
  // At most one report in 100 ms, so that the display does not slow the transfer. The final one is
  // exempt, or the end could go unseen.
  if (!final && FLastProgressTick >= 0 && now - FLastProgressTick < 100) return;
  FLastProgressTick = now;
  TUpdateProgress progress;
  progress.BytesDownloaded = bytes;
  progress.TotalBytes = FTotalBytes;
  // 512 of 2048 bytes give 25; -1 tells the receiver that the total is unknown.
  progress.Percent = FTotalBytes > 0 ? int32_t(std::nearbyint(double(bytes) / double(FTotalBytes) * 100.0)) : -1;
  const int64_t elapsed = now - FStartTick;
  // Elapsed time is in milliseconds: 500000 bytes in 250 ms give 2000000 per second. The test
  // avoids a division by zero right after the start.
  progress.BytesPerSecond = elapsed > 0 ? bytes * 1000 / elapsed : 0;
  FOnProgress(progress);
}

bool TQuelvarUpdater::StartInstaller(const QString& fileName, const QString& parameters, QString& errorText) {
  Q_UNUSED(parameters);  // nothing is executed, so there is nothing to pass them to
  errorText.clear();
  struct stat st {};
  // The name must be exactly the one DownloadUpdate reported, and the file must still be the same
  // one. lstat looks at the name itself, so a symbolic link put there fails the test for a regular
  // file.
  if (fileName.isEmpty() || fileName != FVerifiedFile || lstat(QFile::encodeName(fileName).constData(), &st) != 0 ||
      !S_ISREG(st.st_mode) || !(IdentityOfStat<TFileIdentity>(st) == FVerifiedIdentity)) {
    errorText = QStringLiteral("Die heruntergeladene Setupdatei wurde nicht gefunden.");
    return false;
  }
  const QFileInfo file(fileName);
  // A .deb is handed over itself, for the desktop's package program to open. For the other types
  // the folder is opened, and the user goes on from there.
  const QUrl target = file.suffix().compare(QLatin1String("deb"), Qt::CaseInsensitive) == 0
                          ? QUrl::fromLocalFile(file.absoluteFilePath())
                          : QUrl::fromLocalFile(file.absolutePath());
  if (!FUrlOpener || !FUrlOpener(target)) {
    errorText = QStringLiteral("Die Datei konnte nicht an das System übergeben werden: %1").arg(target.toLocalFile());
    return false;
  }
  return true;
}

void TQuelvarUpdater::Cancel() {
  // Set before abort(), so that the download's Done finds the flag and reports a cancellation.
  FCancelRequested = true;
  if (FReply) FReply->abort();
}

// ---------------------------------------------------------------- the check as the editor starts it

namespace {

// The dialogs object is created at the first use and shared by hosts without a prompt of their
// own. A reference to the host's prompt is valid only as long as the host keeps it.
IConfigPrompt& PromptOf(const TUpdateCheckHost& host) {
  static TDialogConfigPrompt dialogs;
  return host.Prompt ? *host.Prompt : dialogs;
}

void ShowCheckFailure(const TUpdateCheckHost& host, const TUpdateConfig& config, const QString& detail) {
  if (config.ShowErrors && !config.SilentErrors)
    PromptOf(host).ShowMessage(host.Parent, cMsgCheckFailed + QStringLiteral("\r\n\r\n") + detail, TMessageKind::Warning);
}

}  // namespace

bool UpdateCheckRunning() { return gUpdateCheckRunning.load() != 0; }

void StartUpdateCheck(const TUpdateCheckHost& host, const QString& appId, const QString& informationUrl,
                      const QString& currentVersion, const QString& productName, bool openNews,
                      bool showNoUpdateMessage, bool showErrors) {
  // A manual check is never held back by the schedule: only another check
  // stops it.
  if (!RunUpdateCheck(host, appId, informationUrl, currentVersion, productName, openNews, showNoUpdateMessage,
                      showErrors, false))
    PromptOf(host).ShowMessage(host.Parent, cMsgCheckRunning, TMessageKind::Information);
}

// True means that this call has taken over the check, even when it failed at once; false means
// that nothing was started. The result arrives later from the event loop.
bool RunUpdateCheck(const TUpdateCheckHost& host, const QString& appId, const QString& informationUrl,
                    const QString& currentVersion, const QString& productName, bool openNews,
                    bool showNoUpdateMessage, bool showErrors, bool automaticCheck) {
  const TUpdateRegistryState state = LoadUpdateRegistryState(appId);
  if (automaticCheck) {
    const int64_t now = UnixTimeUtcNow();
    // Either time can hold an automatic check back on its own; 0 means that it is not set.
    if (state.UserPauseUntilUtc > 0 && state.UserPauseUntilUtc > now) return false;
    if (state.NextCheckUtc > 0 && state.NextCheckUtc > now) return false;
  }
  int idle = 0;
  // Tests and sets the flag in one step, so of two simultaneous calls only one goes on. From here
  // each way out has to reset it.
  if (!gUpdateCheckRunning.compare_exchange_strong(idle, 1)) return false;
  TUpdateConfig config = BuildUpdateConfig(appId, informationUrl, currentVersion, productName, openNews,
                                           showNoUpdateMessage, showErrors, automaticCheck);
  // Has to come before the updater is created, because that works on its own copy of the
  // configuration.
  if (host.AdjustConfig) host.AdjustConfig(config);
  TQuelvarUpdater* updater = nullptr;
  try {
    updater = new TQuelvarUpdater(config);
  } catch (const std::exception&) {
    TUpdateRegistryState s = state;
    // Saved before the message is shown, so the one-day wait holds even if the program is closed
    // while the dialog is open.
    ScheduleCheckAfterError(appId, s);
    ShowCheckFailure(host, config, cMsgTryLater);
    gUpdateCheckRunning = 0;
    return true;
  }
  if (host.Prompt) {
    // The captured pointer keeps the prompt alive for as long as the updater may open something.
    std::shared_ptr<IConfigPrompt> prompt = host.Prompt;
    updater->SetUrlOpener([prompt](const QUrl& url) { return prompt->OpenUrl(url); });
  }
  // This function has returned long before the result comes, so host, config and state are
  // captured by value. The bare updater pointer is freed by this callback.
  updater->CheckForUpdate([host, updater, config, state](TUpdateCheckResult result, const TUpdateInfo& info,
                                                         const QString&) {
    // An exception from a dialog must not skip the steps below, or the flag would stay set and
    // block later checks in this process.
    try {
      ShowUpdateCheckResult(host, *updater, config, state, result, info);
    } catch (const std::exception&) {
      // The schedule was written before any dialog; nothing else to undo.
    }
    // The updater's own queued call is running: free it afterwards.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [updater] { delete updater; }, Qt::QueuedConnection);
    // Cleared only after the dialogs are closed, so no second check starts beneath them. Finished
    // comes last and may therefore start a new one.
    gUpdateCheckRunning = 0;
    if (host.Finished) host.Finished(result);
  });
  return true;
}

// Turns the result into a schedule and a message. The state is a copy loaded before the check
// began, and each branch saves it through one of the schedule functions.
void ShowUpdateCheckResult(const TUpdateCheckHost& host, TQuelvarUpdater& updater, const TUpdateConfig& config,
                           TUpdateRegistryState state, TUpdateCheckResult result, const TUpdateInfo& info) {
  IConfigPrompt& prompt = PromptOf(host);
  // The page opens whenever a parsed text names one, with or without an update. After a network
  // error info is empty and nothing opens.
  if (config.OpenNews && !info.NewsUrl.isEmpty())
    OpenUrl(info.NewsUrl, [&prompt](const QUrl& url) { return prompt.OpenUrl(url); });
  switch (result) {
    case ucrUpdateAvailable: {
      bool pause = false;
      // True from the form plans the next check in a week and asks the host to end. If the user
      // neither accepts nor pauses, the schedule is cleared, so waiting times no longer suppress
      // the offer at the next automatic check.
      if (TUpdateForm::Execute(host, updater, info, pause)) {
        ScheduleRegularCheck(config.AppId, state);
        if (host.Terminate) host.Terminate();
      } else if (pause) {
        PauseAutomaticChecks(config.AppId, state);
      } else {
        ClearUpdateSchedule(config.AppId, state);
      }
      break;
    }
    case ucrUpToDate:
      ScheduleRegularCheck(config.AppId, state);
      if (config.ShowNoUpdateMessage)
        prompt.ShowMessage(host.Parent, cMsgUpToDate.arg(config.ProductName, config.CurrentVersion),
                           TMessageKind::Information);
      break;
    case ucrNetworkError:
      // This sets the silence in the saved state, whereas ShowCheckFailure tests config, which was
      // filled before the check. The first failure is therefore shown, and later automatic ones
      // stay quiet.
      ScheduleCheckAfterError(config.AppId, state);
      ShowCheckFailure(host, config, cMsgServerUnreachable);
      break;
    case ucrInvalidInfo:
      ScheduleCheckAfterError(config.AppId, state);
      // Follows the same rule as ShowCheckFailure, with its own text: the server was reached, but
      // its answer could not be used.
      if (config.ShowErrors && !config.SilentErrors)
        prompt.ShowMessage(host.Parent, cMsgInfoUnprocessable + QStringLiteral("\r\n\r\n") + cMsgTryLater,
                           TMessageKind::Warning);
      break;
  }
}

}  // namespace orvo

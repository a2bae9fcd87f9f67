#pragma once
// First, last and full (display) name of the logged-on user.
//
// On a machine whose accounts come from a directory through SSSD, its
// InfoPipe service on the system D-Bus answers for the current account and
// gives "givenName", "sn" and "displayName". Otherwise the full name is the
// account's GECOS full name (the text before the first comma of the GECOS
// field), split into first and last name; without one, the account name.
// Nothing is cached: every call asks again.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace orvo {

// The part of a passwd entry the names are taken from.
struct TPasswdEntry {
  QString Name;   // account name
  QString Gecos;  // the whole GECOS field
};

// Where the names come from. System() asks the operating system; tests
// replace single sources.
struct TUserNameSources {
  // The passwd entry of the process's user; nullopt when there is none.
  std::function<std::optional<TPasswdEntry>()> CurrentUser;
  // An environment variable; used only when there is no passwd entry.
  std::function<QString(const char* name)> Environment;
  // The D-Bus address InfoPipe is asked on; empty means the system bus.
  QString InfoPipeBusAddress;
  bool UseInfoPipe = true;
  // How long one InfoPipe call may take.
  int InfoPipeTimeoutMs = 5000;

  static TUserNameSources System();
};

// The passwd entry of the process's real user (getpwuid_r).
std::optional<TPasswdEntry> CurrentPasswdEntry();
// The full name inside a GECOS field: the text before the first comma, trimmed.
QString GecosFullName(const QString& gecos);

// The account name: the operating system's account of the process; only
// when that has no passwd entry the environment (USER, LOGNAME, USERNAME);
// empty when none of them gives one.
QString GetAccountName(const TUserNameSources& sources = TUserNameSources::System());

// True when InfoPipe answers for the current account.
bool IsComputerInDomain(const TUserNameSources& sources = TUserNameSources::System());

// "Last, First" -> last and first; "First ... Last" -> split at the last
// blank; a single word is the last name.
void SplitFullName(const QString& fullName, QString& firstName, QString& lastName);

// The GECOS full name of the named local account; True when it is not empty.
bool GetNetUserFullName(const QString& accountName, QString& fullName);

// The text of one attribute of a user answer of InfoPipe; empty when the
// attribute is absent.
QString GetAdsPropertyText(const QVariantMap& user, const QString& attributeName);

// Asks InfoPipe for the attributes of the current account. True when it
// answers; user then holds the attributes it gave.
bool BindCurrentAdsUser(QVariantMap& user, const QStringList& attributes,
                        const TUserNameSources& sources = TUserNameSources::System());

// The directory names of the current account; True when any is not empty.
bool GetAdUserNames(QString& firstName, QString& lastName, QString& fullName,
                    const TUserNameSources& sources = TUserNameSources::System());

// The names by the first source that has them; always True.
bool GetUserNames(QString& firstName, QString& lastName, QString& fullName,
                  const TUserNameSources& sources = TUserNameSources::System());

}  // namespace orvo

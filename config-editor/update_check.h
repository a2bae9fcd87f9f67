#pragma once
// The update check of the configuration editor: asks the maker's web server
// whether a newer setup exists, remembers when the next automatic check is
// due, and downloads and verifies the setup (the dialog is update_form.h).
//
// Trust: the update information is a small INI text fetched over HTTPS with
// a detached Ed25519 signature beside it (its address + ".sig"). Nothing in
// it counts before that signature is verified against the program's public
// key; only then does its SHA256 vouch for the download. Every request is
// strict HTTPS: the configured CA store (the system's by default), no
// ignored TLS errors, redirects only to https addresses, status 200, and a
// cap on every body. The editor never runs a downloaded program: a verified
// .deb goes to the desktop's package installer, any other verified file
// opens its folder.
//
// Everything runs on the main thread; requests are asynchronous and their
// completions arrive through the event loop, never inside the call that
// started them. One check runs at a time across the process.

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

class QCryptographicHash;
class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

namespace orvo {

class IConfigPrompt;
class TUpdateForm;

// What the editor's "Prüfe auf Update" checks.
inline const QString cUpdateAppId = QStringLiteral("OrvoScan");
inline const QString cUpdateProductName = QStringLiteral("OrvoScan");
inline const QString cUpdateInformationUrl = QStringLiteral("https://www.quelvar.de/updateinfo/orvoscan.info");
// Key path of the stored schedule; the application identifier follows.
inline const QString cUpdateRegistryKey = QStringLiteral("Software\\Quelvar\\Update\\");

// The public key (PEM, Ed25519) that update information must be signed
// with. A release build replaces it with the maker's key.
extern const char* const cUpdatePublicKeyPem;

// Caps on what a server may send, and on what the network layer holds of a
// reply before it is read (it stops reading from the server meanwhile).
inline constexpr int64_t cMaxUpdateInfoSize = 64 * 1024;
inline constexpr int64_t cMaxUpdateSignatureSize = 4 * 1024;
inline constexpr int64_t cMaxUpdateDownloadSize = int64_t(1) << 30;
inline constexpr int64_t cUpdateReadBufferSize = 64 * 1024;

// What a check is configured with.
struct TUpdateConfig {
  QString AppId;
  QString InformationUrl;
  QString CurrentVersion;
  int32_t CurrentBuild = 0;
  QString ProductName;
  bool ShowNoUpdateMessage = false;
  bool ShowErrors = false;
  bool OpenNews = false;
  bool AutomaticCheck = false;
  bool SilentErrors = false;
  // PEM of the Ed25519 key that signs the update information; empty: the
  // program's own key.
  QByteArray PublicKey;
  // TLS settings of every request; a null configuration means the system's
  // defaults (its CA store).
  QSslConfiguration SslConfiguration;
  int ConnectTimeoutMs = 15000;
  // The longest wait for the next bytes of a reply.
  int ResponseTimeoutMs = 60000;
  // The longest a whole request may take, however steadily its bytes come:
  // the update information and its signature, and the download.
  int RequestDeadlineMs = 120000;
  int DownloadDeadlineMs = 3600000;
  // The cap of a download whose information states no size.
  int64_t MaxDownloadSize = cMaxUpdateDownloadSize;
};

// What the update information says.
struct TUpdateInfo {
  QString AppId;
  QString ProductName;
  int32_t Build = 0;
  QString Version;
  QString FileName;
  QString DownloadUrl;
  QString NewsUrl;
  QString ReleaseDate;
  QString ReleaseUtc;
  QString SHA256;
  QString SetupParameters;
  // The setup's size in bytes ("Size"); 0 when not stated.
  int64_t Size = 0;
};

// The stored schedule of one application identifier (Unix seconds, 0: none).
struct TUpdateRegistryState {
  int64_t NextCheckUtc = 0;
  int64_t UserPauseUntilUtc = 0;
  bool SilentErrors = false;
};

enum TUpdateCheckResult { ucrUpdateAvailable, ucrUpToDate, ucrNetworkError, ucrInvalidInfo };
enum TUpdateDownloadResult { udrSuccess, udrCancelled, udrError };

struct TUpdateProgress {
  int64_t BytesDownloaded = 0;
  int64_t TotalBytes = 0;  // 0 when the server sent no length
  int32_t Percent = -1;    // -1 when no total is known
  int64_t BytesPerSecond = 0;
};
using TUpdateProgressEvent = std::function<void(const TUpdateProgress&)>;

// ---- schedule

TUpdateRegistryState LoadUpdateRegistryState(const QString& appId);
// Writes the three values; nothing (and no error) when the key cannot be written.
void SaveUpdateRegistryState(const QString& appId, const TUpdateRegistryState& state);
void ScheduleRegularCheck(const QString& appId, TUpdateRegistryState& state);
void ScheduleCheckAfterError(const QString& appId, TUpdateRegistryState& state);
void PauseAutomaticChecks(const QString& appId, TUpdateRegistryState& state);
void ClearUpdateSchedule(const QString& appId, TUpdateRegistryState& state);
int64_t UnixTimeUtcNow();

// ---- versions

// The running program's version as four numbers ("2.1.0.0"), from the build.
QString GetExeFileVersion();
// "ProductName", "FileDescription", "FileVersion" or "ProductVersion" of the
// running program; empty for any other name.
QString GetVersionInfoString(const QString& name);
QString GetExeProductName();

struct TVersionNumbers {
  int32_t Major = 0, Minor = 0, Release = 0, Build = 0;
};
bool TryParseVersion(const QString& text, TVersionNumbers& version);
// A − B in the first component that differs; 0 when equal or either fails to parse.
int32_t CompareVersions(const QString& a, const QString& b);
// major × 1000 + minor × 100 + release × 10 + build; 0 when unparsable.
int32_t VersionToBuildNumber(const QString& version);

// ---- update information

// The file name of an address: cut at "?" and "#", the part after the last
// "/", "\" or ":".
QString FileNameFromUrl(const QString& url);
// Reads the INI text of the update information (byte-order mark: UTF-8 or
// UTF-16, else Windows-1252). False with the reason when it is invalid.
bool ParseUpdateInfo(const QByteArray& data, const TUpdateConfig& config, TUpdateInfo& info, QString& errorText);
// True when signature is a valid Ed25519 signature of data under the PEM key.
bool VerifyUpdateSignature(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKeyPem);

TUpdateConfig BuildUpdateConfig(const QString& appId, const QString& informationUrl, const QString& currentVersion,
                                const QString& productName, bool openNews, bool showNoUpdateMessage, bool showErrors,
                                bool automaticCheck);

// ---- download folder and file

// The private download folder of an application identifier:
// "QuelvarUpdate/<AppId>" under the user's cache folder.
QString DefaultUpdateDownloadFolder(const QString& appId);
// The local name of the setup: "setup-<Build>" and the allow-listed
// extension of the information's file name; empty when the extension is
// not allowed or the build is missing. Never a path.
QString UpdateLocalFileName(const TUpdateInfo& info);

// Opens an address through opener when its scheme is https; false otherwise.
bool OpenUrl(const QString& url, const std::function<bool(const QUrl&)>& opener);

class TQuelvarUpdater {
 public:
  explicit TQuelvarUpdater(const TUpdateConfig& config);
  ~TQuelvarUpdater();
  TQuelvarUpdater(const TQuelvarUpdater&) = delete;
  TQuelvarUpdater& operator=(const TQuelvarUpdater&) = delete;

  const TUpdateConfig& Config() const { return FConfig; }
  const TUpdateProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TUpdateProgressEvent handler) { FOnProgress = std::move(handler); }
  // Opens addresses for StartInstaller (QDesktopServices::openUrl unless set).
  void SetUrlOpener(std::function<bool(const QUrl&)> opener) { FUrlOpener = std::move(opener); }

  using TCheckDone = std::function<void(TUpdateCheckResult result, const TUpdateInfo& info, const QString& errorText)>;
  // Fetches and verifies the update information; done runs once, later.
  void CheckForUpdate(TCheckDone done);

  using TDownloadDone =
      std::function<void(TUpdateDownloadResult result, const QString& localFileName, const QString& errorText)>;
  // Downloads the setup into destinationFolder (empty: the default folder),
  // hashing it as it is written; done runs once, later.
  void DownloadUpdate(const TUpdateInfo& info, const QString& destinationFolder, TDownloadDone done);
  // Hands a downloaded and verified file on: a .deb to the desktop's
  // package installer, anything else by opening its folder. Only the file
  // the last download verified is accepted. Nothing is executed;
  // parameters are not used.
  bool StartInstaller(const QString& fileName, const QString& parameters, QString& errorText);
  // Asks a running download (or check) to stop.
  void Cancel();
  bool Busy() const { return FReply != nullptr; }

 private:
  struct TFetch;
  struct TFileTarget;
  void Get(const QUrl& url, int64_t limit, int deadlineMs, std::shared_ptr<TFetch> fetch);
  void FinishFetch(const std::shared_ptr<TFetch>& fetch);
  void HandleReceiveData(int64_t contentLength, int64_t received);
  void ReportProgress(bool final, int64_t bytes);
  void Post(std::function<void()> call);

  TUpdateConfig FConfig;
  std::unique_ptr<QNetworkAccessManager> FHttp;
  QNetworkReply* FReply = nullptr;
  TUpdateProgressEvent FOnProgress;
  std::function<bool(const QUrl&)> FUrlOpener;
  bool FDownloadActive = false;
  bool FCancelRequested = false;
  int64_t FTotalBytes = 0;
  int64_t FStartTick = 0;
  int64_t FLastProgressTick = -1;
  // The file the last download verified.
  QString FVerifiedFile;
  struct TFileIdentity {
    uint64_t Device = 0, Inode = 0;
    int64_t Size = 0, ChangeSec = 0, ChangeNsec = 0;
    bool operator==(const TFileIdentity&) const = default;
  } FVerifiedIdentity;
};

// ---- the check as the editor starts it

// What the check needs of the program around it.
struct TUpdateCheckHost {
  std::shared_ptr<IConfigPrompt> Prompt;  // messages, questions, opening addresses
  QWidget* Parent = nullptr;
  // Asked before a setup is handed on, since the program is asked to end
  // afterwards; false stops the hand-over.
  std::function<bool()> SaveBeforeInstall;
  // Asks the program to end after the setup was handed on.
  std::function<void()> Terminate;
  // Runs the update dialog (exec() unless set).
  std::function<int(TUpdateForm&)> FormRunner;
  // Adjusts the configuration of a check before it starts (trust settings).
  std::function<void(TUpdateConfig&)> AdjustConfig;
  // Called once the result of a started check has been handled.
  std::function<void(TUpdateCheckResult)> Finished;
};

// A manual check: RunUpdateCheck without the schedule; while another check
// runs, a message says so. Returns at once.
void StartUpdateCheck(const TUpdateCheckHost& host, const QString& appId, const QString& informationUrl,
                      const QString& currentVersion, const QString& productName, bool openNews,
                      bool showNoUpdateMessage, bool showErrors);
// Starts one check when the schedule (automatic checks only) and the
// one-at-a-time rule allow it; true when it was started. Returns at once.
bool RunUpdateCheck(const TUpdateCheckHost& host, const QString& appId, const QString& informationUrl,
                    const QString& currentVersion, const QString& productName, bool openNews,
                    bool showNoUpdateMessage, bool showErrors, bool automaticCheck);
// True while a check runs (from its start until its result was handled).
bool UpdateCheckRunning();
// Shows the result of a check, opens the update dialog and records the schedule.
void ShowUpdateCheckResult(const TUpdateCheckHost& host, TQuelvarUpdater& updater, const TUpdateConfig& config,
                           TUpdateRegistryState state, TUpdateCheckResult result, const TUpdateInfo& info);

// User texts.
inline const QString cMsgUpToDate = QStringLiteral("%1 ist bereits aktuell.\r\nInstallierte Version: %2");
inline const QString cMsgCheckFailed = QStringLiteral("Die Updateprüfung konnte nicht durchgeführt werden.");
inline const QString cMsgServerUnreachable = QStringLiteral(
    "Der Updateserver ist derzeit nicht erreichbar. Bitte prüfen Sie Ihre Netzwerkverbindung und versuchen Sie "
    "es später erneut.");
inline const QString cMsgInfoUnprocessable = QStringLiteral("Die Updateinformationen konnten nicht verarbeitet werden.");
inline const QString cMsgTryLater = QStringLiteral("Bitte versuchen Sie es später erneut.");
inline const QString cMsgCheckRunning =
    QStringLiteral("Die Updateprüfung läuft bereits. Bitte warten Sie auf ihr Ergebnis.");
inline const QString cMsgDownloadCancelled = QStringLiteral("Der Download wurde abgebrochen.");
inline const QString cMsgDownloadEmpty = QStringLiteral("Die heruntergeladene Datei ist leer.");

}  // namespace orvo

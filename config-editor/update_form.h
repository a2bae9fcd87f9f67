#pragma once
// TUpdateForm: the dialog that offers a newer setup. It shows the installed
// and the offered version, opens the news page, downloads the setup with a
// live progress display, has it verified and handed on, and lets the user
// pause automatic checks for 14 days. While a download runs the dialog
// cannot be closed: Esc, the close box and "Abbrechen" ask the download to
// stop instead.
//
// Main thread only.

#include "config-editor/update_check.h"

#include <QDialog>
#include <QLocale>
#include <QString>

#include <cstdint>

class QCheckBox;
class QColor;
class QLabel;
class QProgressBar;
class QPushButton;

namespace orvo {

// "1023 B", "1.0 KB", "1024.0 KB", "1.0 MB", "1.00 GB", with the locale's
// decimal separator.
QString FormatByteSize(int64_t n, const QLocale& locale = QLocale());
// The byte size followed by "/s"; empty when n is not above 0.
QString FormatTransferRate(int64_t n, const QLocale& locale = QLocale());
// 299 × R + 587 × G + 114 × B < 128000.
bool IsDarkColor(const QColor& color);

class TUpdateForm : public QDialog {
  Q_OBJECT

 public:
  TUpdateForm(const TUpdateCheckHost& host, TQuelvarUpdater& updater, const TUpdateInfo& info,
              QWidget* parent = nullptr);
  ~TUpdateForm() override;

  // Shows the dialog modally (through host.FormRunner when set); true when
  // the setup was handed on. pauseAutomaticChecks is true when it was not
  // and the pause box is ticked.
  static bool Execute(const TUpdateCheckHost& host, TQuelvarUpdater& updater, const TUpdateInfo& info,
                      bool& pauseAutomaticChecks);

  void btnDownloadClick();
  void btnCloseClick();
  void btnNewsClick();

  void SetBusy(bool busy);
  void FormatDownloadProgress(const TUpdateProgress& progress);
  void DownloadFinished(TUpdateDownloadResult result, const QString& localFileName, const QString& errorText);
  QString GetNewVersionText() const;
  void ApplyLabelColors();

  bool Busy() const { return FBusy; }
  bool CancelPending() const { return FCancelPending; }
  bool InstallerStarted() const { return FInstallerStarted; }
  const TUpdateInfo& Info() const { return FInfo; }

  QLabel* lblTitle() const { return FlblTitle; }
  QLabel* lblStatus() const { return FlblStatus; }
  QLabel* lblCurrentCaption() const { return FlblCurrentCaption; }
  QLabel* lblCurrentVersion() const { return FlblCurrentVersion; }
  QLabel* lblNewCaption() const { return FlblNewCaption; }
  QLabel* lblNewVersion() const { return FlblNewVersion; }
  QLabel* lblReleaseCaption() const { return FlblReleaseCaption; }
  QLabel* lblReleaseDate() const { return FlblReleaseDate; }
  QProgressBar* pbDownload() const { return FpbDownload; }
  QLabel* lblProgress() const { return FlblProgress; }
  QLabel* lblSpeed() const { return FlblSpeed; }
  QCheckBox* cbPauseAutoCheck() const { return FcbPauseAutoCheck; }
  QPushButton* btnNews() const { return FbtnNews; }
  QPushButton* btnDownload() const { return FbtnDownload; }
  QPushButton* btnClose() const { return FbtnClose; }

 public slots:
  // Esc: a cancel request while busy.
  void reject() override;

 protected:
  // FormCloseQuery: refused while busy, and taken as a cancel request.
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();

  TUpdateCheckHost FHost;
  TQuelvarUpdater& FUpdater;
  TUpdateInfo FInfo;
  bool FBusy = false;
  bool FCancelPending = false;
  bool FInstallerStarted = false;

  QLabel* FlblTitle = nullptr;
  QLabel* FlblStatus = nullptr;
  QLabel* FlblCurrentCaption = nullptr;
  QLabel* FlblCurrentVersion = nullptr;
  QLabel* FlblNewCaption = nullptr;
  QLabel* FlblNewVersion = nullptr;
  QLabel* FlblReleaseCaption = nullptr;
  QLabel* FlblReleaseDate = nullptr;
  QProgressBar* FpbDownload = nullptr;
  QLabel* FlblProgress = nullptr;
  QLabel* FlblSpeed = nullptr;
  QCheckBox* FcbPauseAutoCheck = nullptr;
  QPushButton* FbtnNews = nullptr;
  QPushButton* FbtnDownload = nullptr;
  QPushButton* FbtnClose = nullptr;
};

// User texts of the dialog.
inline const QString cMsgNewVersionAvailable = QStringLiteral("Eine neue Version ist verfügbar.");
inline const QString cMsgDownloading = QStringLiteral("Update wird heruntergeladen...");
inline const QString cMsgCancelling = QStringLiteral("Download wird abgebrochen...");
inline const QString cMsgDownloadFailed = QStringLiteral("Der Download ist fehlgeschlagen.");
inline const QString cMsgDownloadBoxText = QStringLiteral("Das Update konnte nicht heruntergeladen werden.");
inline const QString cMsgDownloadDone = QStringLiteral("Download abgeschlossen. Das Setup wird gestartet...");
inline const QString cMsgSetupNotStarted = QStringLiteral("Das Setup konnte nicht gestartet werden.");
inline const QString cMsgSetupHeldBack = QStringLiteral("Das Setup wurde nicht gestartet.");

}  // namespace orvo

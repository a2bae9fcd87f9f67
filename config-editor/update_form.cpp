/*
 * Runs the update dialog: shows the installed and the offered version, drives one download at a
 * time through the updater and hands the finished setup on. A click on the download button sets
 * the busy state and starts the request; progress and result come back later through the event
 * loop, and the result ends the busy state. That state decides what closing means: cancel the
 * download while busy, leave the dialog otherwise. The updater is held by reference, so it must
 * outlive the dialog.
 */
#include "config-editor/update_form.h"

#include "config-editor/config_prompt.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvo {

// Steps are powers of 1024, with one decimal for KB and MB and two for GB. In a German locale 1023
// gives "1023 B" and 1536 gives "1,5 KB".
QString FormatByteSize(int64_t n, const QLocale& locale) {
  QLocale loc = locale;
  // Rounding can lift a value to four digits: 1048575 bytes come out as "1024,0 KB", which would
  // read "1.024,0 KB" with group separators.
  loc.setNumberOptions(QLocale::OmitGroupSeparator);
  if (n < 1024) return QString::number(n) + QStringLiteral(" B");
  if (n < 1048576) return loc.toString(double(n) / 1024.0, 'f', 1) + QStringLiteral(" KB");
  if (n < 1073741824) return loc.toString(double(n) / 1024.0 / 1024.0, 'f', 1) + QStringLiteral(" MB");
  return loc.toString(double(n) / 1024.0 / 1024.0 / 1024.0, 'f', 2) + QStringLiteral(" GB");
}

// A rate of zero or less gives an empty text, so the speed label stays blank until there is
// something to measure.
QString FormatTransferRate(int64_t n, const QLocale& locale) {
  return n > 0 ? FormatByteSize(n, locale) + QStringLiteral("/s") : QString();
}

// Weighted brightness, the weights adding up to 1000, against a limit of 128 × 1000. Grey 127
// gives 127000 and is dark, grey 128 gives 128000 and is not; pure blue gives 29070 and is dark.
bool IsDarkColor(const QColor& color) {
  return 299 * color.red() + 587 * color.green() + 114 * color.blue() < 128000;
}

TUpdateForm::TUpdateForm(const TUpdateCheckHost& host, TQuelvarUpdater& updater, const TUpdateInfo& info,
                         QWidget* parent)
    : QDialog(parent), FHost(host), FUpdater(updater), FInfo(info) {
  // Must come first: everything below writes to the widgets it creates.
  FormCreate();
  ApplyLabelColors();
  // FInfo is the dialog's own copy, so filling in the configured name does not touch the caller's
  // information.
  if (FInfo.ProductName.isEmpty()) FInfo.ProductName = FUpdater.Config().ProductName;
  setWindowTitle(QStringLiteral("Update - ") + FInfo.ProductName);
  FlblTitle->setText(QStringLiteral("Neue Version von ") + FInfo.ProductName);
  FlblCurrentVersion->setText(FUpdater.Config().CurrentVersion);
  FlblNewVersion->setText(GetNewVersionText());
  if (!FInfo.ReleaseDate.isEmpty()) {
    FlblReleaseDate->setText(FInfo.ReleaseDate);
  } else {
    FlblReleaseCaption->hide();
    FlblReleaseDate->hide();
  }
  // Only a page that OpenUrl would open is offered.
  FbtnNews->setVisible(!FInfo.NewsUrl.isEmpty() && OpenUrl(FInfo.NewsUrl, [](const QUrl&) { return true; }));
  // The progress row appears with the first click on the download button.
  FpbDownload->hide();
  FlblProgress->hide();
  FlblSpeed->hide();
  FlblStatus->setText(cMsgNewVersionAvailable);
  FbtnDownload->setText(QStringLiteral("Herunterladen und installieren"));
}

// Covers a dialog destroyed in mid-download. The updater lives on, so its progress handler is
// removed and the request cancelled; the completion that still arrives finds a null QPointer and
// does nothing.
TUpdateForm::~TUpdateForm() {
  if (FBusy) {
    FUpdater.SetOnProgress(nullptr);
    FUpdater.Cancel();
  }
}

void TUpdateForm::FormCreate() {
  setObjectName(QStringLiteral("UpdateForm"));
  // CustomizeWindowHint switches off the default decorations, so just the ones listed here appear.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(560, 338);

  auto label = [this](const char* name, const QString& text) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  FlblTitle = label("lblTitle", QStringLiteral("Neue Version ist verfügbar"));
  QFont titleFont = font();
  titleFont.setPointSize(12);
  titleFont.setWeight(QFont::DemiBold);
  FlblTitle->setFont(titleFont);
  FlblStatus = label("lblStatus", cMsgNewVersionAvailable);
  FlblStatus->setWordWrap(true);
  // Reserves two lines, so a status text that wraps does not push the rows below it down.
  FlblStatus->setMinimumHeight(2 * fontMetrics().lineSpacing());
  FlblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FlblCurrentCaption = label("lblCurrentCaption", QStringLiteral("Installierte Version:"));
  FlblCurrentVersion = label("lblCurrentVersion", QStringLiteral("0.0.0.0"));
  FlblNewCaption = label("lblNewCaption", QStringLiteral("Neue Version:"));
  FlblNewVersion = label("lblNewVersion", QStringLiteral("0.0.0.0"));
  QFont semibold = font();
  semibold.setWeight(QFont::DemiBold);
  FlblNewVersion->setFont(semibold);
  FlblReleaseCaption = label("lblReleaseCaption", QStringLiteral("Veröffentlicht:"));
  FlblReleaseDate = label("lblReleaseDate", QString());
  FpbDownload = new QProgressBar(this);
  FpbDownload->setObjectName(QStringLiteral("pbDownload"));
  FpbDownload->setRange(0, 100);
  FpbDownload->setTextVisible(false);
  FlblProgress = label("lblProgress", QStringLiteral("0 MB von 0 MB"));
  FlblSpeed = label("lblSpeed", QString());
  FlblSpeed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FcbPauseAutoCheck = new QCheckBox(QStringLiteral("Automatische Updateprüfung für 14 Tage aussetzen"), this);
  FcbPauseAutoCheck->setObjectName(QStringLiteral("cbPauseAutoCheck"));
  FbtnNews = new QPushButton(QStringLiteral("Was ist neu?"), this);
  FbtnNews->setObjectName(QStringLiteral("btnNews"));
  // Push buttons in a dialog are auto-default and would take over Enter when focused. With this
  // off here and on the close button, Enter stays with the download button.
  FbtnNews->setAutoDefault(false);
  FbtnDownload = new QPushButton(QStringLiteral("Herunterladen und installieren"), this);
  FbtnDownload->setObjectName(QStringLiteral("btnDownload"));
  FbtnDownload->setDefault(true);
  FbtnClose = new QPushButton(QStringLiteral("Später"), this);
  FbtnClose->setObjectName(QStringLiteral("btnClose"));
  FbtnClose->setAutoDefault(false);

  auto* versions = new QGridLayout;
  versions->setHorizontalSpacing(16);
  versions->addWidget(FlblCurrentCaption, 0, 0);
  versions->addWidget(FlblCurrentVersion, 0, 1);
  versions->addWidget(FlblNewCaption, 1, 0);
  versions->addWidget(FlblNewVersion, 1, 1);
  versions->addWidget(FlblReleaseCaption, 2, 0);
  versions->addWidget(FlblReleaseDate, 2, 1);
  versions->setColumnStretch(1, 1);

  auto* progressLine = new QHBoxLayout;
  progressLine->addWidget(FlblProgress, 1);
  progressLine->addWidget(FlblSpeed);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(FbtnNews);
  buttons->addStretch(1);
  buttons->addWidget(FbtnDownload);
  buttons->addWidget(FbtnClose);

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(20, 16, 20, 16);
  main->addWidget(FlblTitle);
  main->addWidget(FlblStatus);
  main->addSpacing(6);
  main->addLayout(versions);
  main->addSpacing(10);
  main->addWidget(FpbDownload);
  main->addLayout(progressLine);
  // Takes up the spare height, so the checkbox and buttons stay at the bottom whether the progress
  // row is shown or hidden.
  main->addStretch(1);
  main->addWidget(FcbPauseAutoCheck);
  main->addSpacing(8);
  main->addLayout(buttons);

  connect(FbtnDownload, &QPushButton::clicked, this, [this] { btnDownloadClick(); });
  connect(FbtnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
  connect(FbtnNews, &QPushButton::clicked, this, [this] { btnNewsClick(); });
}

// Runs the dialog and reads the outcome from the form afterwards; the return value of FormRunner
// or exec() is not used. True means the setup was handed on.
bool TUpdateForm::Execute(const TUpdateCheckHost& host, TQuelvarUpdater& updater, const TUpdateInfo& info,
                          bool& pauseAutomaticChecks) {
  pauseAutomaticChecks = false;
  TUpdateForm form(host, updater, info, nullptr);
  if (host.FormRunner)
    host.FormRunner(form);
  else
    form.exec();
  const bool started = form.InstallerStarted();
  // The checkbox counts only when no setup was handed on; a ticked box followed by an installation
  // pauses nothing.
  pauseAutomaticChecks = !started && form.cbPauseAutoCheck()->isChecked();
  return started;
}

// An information without a version shows its build instead: an empty Version with Build 2100 gives
// "Build 2100".
QString TUpdateForm::GetNewVersionText() const {
  const QString version = FInfo.Version.trimmed();
  return version.isEmpty() ? QStringLiteral("Build ") + QString::number(FInfo.Build) : version;
}

// Acts on dark themes only, judged by the button colour. A light text colour is kept, a dark one
// is replaced by white, and the result is set on each label's own palette.
void TUpdateForm::ApplyLabelColors() {
  const QPalette pal = palette();
  if (!IsDarkColor(pal.color(QPalette::Button))) return;
  QColor text = pal.color(QPalette::WindowText);
  if (IsDarkColor(text)) text = QColor(0xFF, 0xFF, 0xFF);
  for (QLabel* l : {FlblTitle, FlblStatus, FlblCurrentCaption, FlblCurrentVersion, FlblNewCaption, FlblNewVersion,
                    FlblReleaseCaption, FlblReleaseDate, FlblProgress, FlblSpeed}) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, text);
    l->setPalette(p);
  }
}

// Switches the controls together with FBusy, which the click, close and progress handlers test.
// Going idle also re-enables the close button, because btnCloseClick disables it while a cancel is
// pending.
void TUpdateForm::SetBusy(bool busy) {
  FBusy = busy;
  FbtnDownload->setEnabled(!busy);
  FbtnNews->setEnabled(!busy);
  FcbPauseAutoCheck->setEnabled(!busy);
  if (busy) {
    FbtnClose->setText(QStringLiteral("Abbrechen"));
  } else {
    FbtnClose->setText(QStringLiteral("Später"));
    FbtnClose->setEnabled(true);
  }
}

void TUpdateForm::btnDownloadClick() {
  if (FBusy) return;
  FCancelPending = false;
  FpbDownload->show();
  FlblProgress->show();
  FlblSpeed->show();
  FpbDownload->setRange(0, 100);
  FpbDownload->setValue(0);
  FlblProgress->setText(QStringLiteral("0 B"));
  FlblSpeed->clear();
  FlblStatus->setText(cMsgDownloading);
  SetBusy(true);
  // The callbacks may arrive after the dialog is gone, so they hold a guarded pointer that turns
  // null with it instead of a bare this.
  QPointer<TUpdateForm> self(this);
  FUpdater.SetOnProgress([self](const TUpdateProgress& progress) {
    if (self) self->FormatDownloadProgress(progress);
  });
  FUpdater.DownloadUpdate(FInfo, QString(),
                          [self](TUpdateDownloadResult result, const QString& file, const QString& error) {
                            if (self) self->DownloadFinished(result, file, error);
                          });
}

void TUpdateForm::FormatDownloadProgress(const TUpdateProgress& progress) {
  // Keeps a report that arrives outside a download from overwriting the final texts.
  if (!FBusy) return;
  if (progress.Percent < 0) {
    // An empty range makes Qt show a moving busy indicator, for a download whose total is unknown.
    FpbDownload->setRange(0, 0);
    FlblProgress->setText(QStringLiteral("%1 heruntergeladen").arg(FormatByteSize(progress.BytesDownloaded)));
  } else {
    FpbDownload->setRange(0, 100);
    FpbDownload->setValue(std::clamp(progress.Percent, 0, 100));
    // The first arg call fills %1 and %2 in one pass, the second fills the remaining %3. With
    // 524288 of 2097152 bytes, a German locale shows "512,0 KB von 2,0 MB  (25 %)".
    FlblProgress->setText(QStringLiteral("%1 von %2  (%3 %)")
                              .arg(FormatByteSize(progress.BytesDownloaded), FormatByteSize(progress.TotalBytes))
                              .arg(progress.Percent));
  }
  FlblSpeed->setText(FormatTransferRate(progress.BytesPerSecond));
}

void TUpdateForm::DownloadFinished(TUpdateDownloadResult result, const QString& localFileName,
                                   const QString& errorText) {
  FUpdater.SetOnProgress(nullptr);
  FCancelPending = false;
  // Goes idle before the result is handled, so a failed, cancelled or held-back download can be
  // started again and closing works as a plain close.
  SetBusy(false);
  IConfigPrompt* prompt = FHost.Prompt.get();
  TDialogConfigPrompt dialogs;
  if (!prompt) prompt = &dialogs;
  switch (result) {
    case udrCancelled:
      FpbDownload->setRange(0, 100);
      FpbDownload->setValue(0);
      FlblStatus->setText(cMsgDownloadCancelled);
      FlblProgress->clear();
      FlblSpeed->clear();
      break;
    case udrError:
      FpbDownload->setRange(0, 100);
      FpbDownload->setValue(0);
      FlblStatus->setText(cMsgDownloadFailed);
      prompt->ShowMessage(this, cMsgDownloadBoxText + QStringLiteral("\r\n\r\n") + errorText, TMessageKind::Error);
      break;
    case udrSuccess: {
      FpbDownload->setRange(0, 100);
      FpbDownload->setValue(100);
      FlblStatus->setText(cMsgDownloadDone);
      // The program is asked to end once the setup is handed on: unsaved
      // edits are saved (or dropped) first, or the hand-over waits.
      if (FHost.SaveBeforeInstall && !FHost.SaveBeforeInstall()) {
        FlblStatus->setText(cMsgSetupHeldBack);
        break;
      }
      QString error;
      if (FUpdater.StartInstaller(localFileName, FInfo.SetupParameters, error)) {
        // Execute reads this flag after the dialog has closed; it stays false on every other
        // outcome.
        FInstallerStarted = true;
        accept();
      } else {
        FlblStatus->setText(cMsgSetupNotStarted);
        prompt->ShowMessage(this, cMsgSetupNotStarted + QStringLiteral("\r\n\r\n") + error, TMessageKind::Error);
      }
      break;
    }
  }
}

// While busy this only requests the cancel. The dialog stays open and busy until DownloadFinished
// runs, and a second click then closes it.
void TUpdateForm::btnCloseClick() {
  if (FBusy) {
    // Escape and the window's close button also lead here, past the disabled button, so repeated
    // requests are dropped.
    if (FCancelPending) return;
    FCancelPending = true;
    FlblStatus->setText(cMsgCancelling);
    FbtnClose->setEnabled(false);
    FUpdater.Cancel();
    return;
  }
  QDialog::reject();
}

void TUpdateForm::btnNewsClick() {
  IConfigPrompt* prompt = FHost.Prompt.get();
  TDialogConfigPrompt dialogs;
  if (!prompt) prompt = &dialogs;
  // An address that is not https opens nothing, and the result is not reported.
  OpenUrl(FInfo.NewsUrl, [prompt](const QUrl& url) { return prompt->OpenUrl(url); });
}

// Escape ends up here; during a download it cancels the download instead of closing the dialog.
void TUpdateForm::reject() {
  if (FBusy) {
    btnCloseClick();
    return;
  }
  QDialog::reject();
}

void TUpdateForm::closeEvent(QCloseEvent* event) {
  if (FBusy) {
    // Ignoring the event keeps the window open until the cancelled download has reported back.
    event->ignore();
    btnCloseClick();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace orvo

// A picture of the update dialog during a download, as the user sees it.
//   orvoconfig_update_screenshot <output folder>
#include "app/look_and_feel.h"
#include "config-editor/update_check.h"
#include "config-editor/update_form.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QLocale>
#include <QTextStream>

// Fills the form with made-up release data and progress, then saves what it paints as a PNG.
// Returns 0 when the picture was saved, 1 when saving failed and 2 for a wrong argument count.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  orvo::ApplyLookAndFeelDefaults();
  QApplication::setApplicationDisplayName(QStringLiteral("OrvoConfig"));
  // Set before the form is built, so text formatted with the default locale comes out German on
  // every machine.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QStringList args = app.arguments();
  if (args.size() != 2) {
    QTextStream(stderr) << "usage: orvoconfig_update_screenshot <output folder>\n";
    return 2;
  }
  const QDir out(args[1]);
  QDir().mkpath(out.path());
  orvo::TUpdateConfig config = orvo::BuildUpdateConfig(orvo::cUpdateAppId, orvo::cUpdateInformationUrl,
                                                       QStringLiteral("2.1.0.0"), orvo::cUpdateProductName, false,
                                                       true, true, false);
  orvo::TQuelvarUpdater updater(config);  // makes no request here
  orvo::TUpdateInfo info;
  info.Build = 2200;
  info.Version = QStringLiteral("2.2.0.0");
  info.ReleaseDate = QStringLiteral("15.03.2026");
  info.NewsUrl = QStringLiteral("https://www.quelvar.de/orvoscan-neu.html");
  orvo::TUpdateCheckHost host;
  orvo::TUpdateForm form(host, updater, info);
  form.show();
  // The look of a running download.
  form.pbDownload()->show();
  form.lblProgress()->show();
  form.lblSpeed()->show();
  form.lblStatus()->setText(orvo::cMsgDownloading);
  form.SetBusy(true);
  // The numbers agree with each other: 13107200 is 12.5 × 1048576 and 41943040 is 40 × 1048576, so
  // the first is 31.25 % of the second, given as 31.
  form.FormatDownloadProgress(orvo::TUpdateProgress{13107200, 41943040, 31, 2516582});
  // Lets pending show and layout events run, so that the grab sees the finished layout.
  QApplication::processEvents();
  const bool ok = form.grab().save(out.filePath(QStringLiteral("orvoconfig-update.png")));
  form.SetBusy(false);
  form.hide();
  return ok ? 0 : 1;
}

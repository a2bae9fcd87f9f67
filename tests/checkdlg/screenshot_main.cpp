// Shows the check dialog over a realistic attribute table and saves a
// picture of the screen: checkdlg_screenshot OUTPUT.png (run under Xvfb).
#include "app/data/data_module.h"
#include "app/testpage_form.h"
#include "checkdlg_fixture.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Folivex"));
  const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("check-dialog.png");
  orvo::TDM dm(QStringList{QStringLiteral("Folivex")});
  checkdlg::FixPlaceholderSources(dm);
  dm.PdfInfo().CreationDate = QDateTime::currentDateTime();
  checkdlg::FillAttributes(dm, checkdlg::RealisticAttributes());
  checkdlg::FillConfig(dm, {.Header = "Transfervermerk {Dateiname}", .Footer = "Geprüft am {Now}", .TVFormat = 1});
  auto prompt = std::make_shared<checkdlg::TRecordingPrompt>();
  orvo::TTestpageFm dlg(dm, nullptr, nullptr, prompt);
  dlg.resize(460, 330);
  dlg.move(40, 40);
  if (!dlg.ShowEx()) return 1;
  int result = 0;
  QTimer::singleShot(800, [&]() {
    const QPixmap shot = dlg.grab();
    result = shot.save(output) ? 0 : 2;
    app.quit();
  });
  app.exec();
  return result;
}

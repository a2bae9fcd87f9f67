// Shows the check dialog over a realistic attribute table, opens the choice
// list of one input and saves a picture of the screen around the dialog:
//   xvfb-run -a -s "-screen 0 1280x900x24" checkdlg_screenshot OUTPUT.png
// Settings are read from and written to a private temporary folder.
#include "app/data/data_module.h"
#include "app/testpage_form.h"
#include "checkdlg_fixture.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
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
  dlg.resize(460, 340);
  dlg.move(20, 20);
  dlg.PrepareForNewDocument(1);
  if (!dlg.ShowEx()) return 1;
  int result = 2;
  // The "Belegart" input with its choice list open.
  QTimer::singleShot(400, [&]() {
    orvo::TTestpageGridModel* model = dlg.GridModel();
    const QModelIndex cell = model->index(model->RowOfRecord(1), orvo::TTestpageGridModel::colWerte);
    dlg.Grid()->setCurrentIndex(cell);
    for (auto* combo : dlg.Grid()->viewport()->findChildren<orvo::TValuesComboBox*>())
      if (combo->geometry().intersects(dlg.Grid()->visualRect(cell))) combo->showPopup();
  });
  QTimer::singleShot(1200, [&]() {
    const QRect area = dlg.frameGeometry().adjusted(-12, -12, 12, 12);
    QPixmap shot = dlg.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    result = !shot.isNull() && shot.save(output) ? 0 : 2;
    app.quit();
  });
  app.exec();
  return result;
}

// Starts the check program's main form on a scan, as Folivex does, and
// saves two pictures of the screen: the main form with the scan
// (folivex-main.png) and the check dialog over it (folivex-check.png):
//   xvfb-run -a -s "-screen 0 1280x1000x24" folivex_screenshot OUTDIR DATAFOLDER SCAN.pdf
// Settings are read from and written to a private temporary folder.
#include "app/data/data_module.h"
#include "app/folivex/folivex_form.h"
#include "app/folivex/folivex_prompt.h"
#include "app/look_and_feel.h"
#include "app/testpage_form.h"
#include "pdflib/pdflib.h"

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: folivex_screenshot OUTDIR DATAFOLDER SCAN.pdf\n");
    return 2;
  }
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  orvo::InitLookAndFeel();
  QApplication::setApplicationDisplayName(QStringLiteral("Orvo Folivex"));
  orvo::pdflib::PDFLibraryRegister();
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  const QStringList arguments{QStringLiteral("Folivex"), QString::fromLocal8Bit(argv[2]),
                              QStringLiteral("File=") + QString::fromLocal8Bit(argv[3])};
  orvo::TDM dm(arguments);
  // Messages go to stderr; no box waits for a click.
  class TStderrPrompt : public orvo::IOrvoPrompt {
   public:
    void ShowMessage(QWidget*, const QString& text) override {
      std::fprintf(stderr, "folivex_screenshot: %s\n", qPrintable(orvo::TFolivexPrompt::OneLine(text)));
    }
  };
  auto prompt = std::make_shared<TStderrPrompt>();
  orvo::TOrvoFolivexerFm mainForm(dm, prompt);
  orvo::TTestpageFm testpage(dm, nullptr, nullptr, prompt);
  mainForm.SetTestpage(&testpage);
  mainForm.SetArguments(arguments);
  mainForm.move(10, 10);
  mainForm.show();
  int result = 2;
  auto grab = [](QWidget& widget, const QRect& area, const QString& file) {
    const QPixmap shot = widget.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    return !shot.isNull() && shot.save(file);
  };
  // The check dialog opens once the scan has loaded; first the main form alone.
  QTimer::singleShot(2500, [&] {
    testpage.hide();
    QTimer::singleShot(1500, [&] {
      const QRect area = mainForm.frameGeometry();
      const bool main = grab(mainForm, area, QDir(outDir).filePath(QStringLiteral("folivex-main.png")));
      testpage.show();
      // Centred over the main form, within the screen: a dialog of many
      // rows is as tall as the screen, and the picture takes all of it.
      const QRect screen = testpage.screen()->availableGeometry();
      QPoint at = mainForm.geometry().center() - QPoint(testpage.width() / 2, testpage.height() / 2);
      at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() - testpage.frameGeometry().height())));
      testpage.move(at);
      QTimer::singleShot(800, [&, main, area] {
        const QRect both = area.united(testpage.frameGeometry()).intersected(testpage.screen()->geometry());
        const bool check = grab(mainForm, both, QDir(outDir).filePath(QStringLiteral("folivex-check.png")));
        result = main && check ? 0 : 2;
        app.quit();
      });
    });
  });
  app.exec();
  return result;
}

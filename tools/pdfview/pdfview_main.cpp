// The viewer's test host: "pdfview [FILE] [--password P] [--folivex] [--outline] [--thumbnails]
//   [--highlight-results] [--pane] [--paint-times] [--manual-clock] [--smooth]".
// A 1024 x 768 window with one viewer control and its actions, driven by a
// script (keys and mouse from outside), telling what happens on standard
// output (pdfview_window.h). A FILE that does not load ends the program
// with "pdfview: MESSAGE" on standard error and the status 1 (Cancel in the
// password dialog, like wrong passwords: "pdfview: The password you supplied
// is not correct."); otherwise it runs until the window closes (0). Links
// and attachments are reported, never opened. With --paint-times every
// paint of the viewer's page area also prints "paint MS" (the time the GUI
// thread spent in it, milliseconds with one decimal), for the benchmark.

#include "pdf/document/pdf_document_registration.h"
#include "pdf/image/image_codecs.h"
#include "pdf/interactive/pdf_form_fields.h"
#include "pdf/interactive/pdf_signature_field.h"
#include "pdf/interactive/pdf_annotation_appearance_builders.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/viewer/folivexer_warm_up.h"
#include "platform/allocator/large_buffers.h"
#include "tools/pdfview/pdfview_output.h"
#include "tools/pdfview/pdfview_window.h"

#include <QApplication>
#include <QElapsedTimer>

namespace {

// Times the paints of one widget (set once the window exists).
class TPdfviewApplication : public QApplication {
 public:
  using QApplication::QApplication;
  QWidget* TimedWidget = nullptr;
  bool notify(QObject* receiver, QEvent* event) override {
    if (!TimedWidget || receiver != TimedWidget || event->type() != QEvent::Paint)
      return QApplication::notify(receiver, event);
    QElapsedTimer timer;
    timer.start();
    const bool result = QApplication::notify(receiver, event);
    pdfview::WriteLine(QStringLiteral("paint %1").arg(QString::number(timer.nsecsElapsed() / 1e6, 'f', 1)));
    return result;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: the C library reads the setting without a lock.
  platform::KeepLargeBuffersInTheirOwnMappings();
  // The fonts get ready while the application and the window are made.
  pdf::TFolivexerFontConfigWarmUp fontConfig;
  TPdfviewApplication app(argc, argv);
  const pdf::TFolivexerFontWarmUp fonts(fontConfig);
  QApplication::setApplicationName(QStringLiteral("pdfview"));
  pdfview::TPdfviewOptions options;
  bool paintTimes = false;
  const QStringList args = QApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--password") && i + 1 < args.size()) {
      options.Password = args[++i];
    } else if (a.startsWith(QLatin1String("--password="))) {
      options.Password = a.mid(11);
    } else if (a == QLatin1String("--folivex")) {
      options.Folivex = true;
    } else if (a == QLatin1String("--outline")) {
      options.Outline = true;
    } else if (a == QLatin1String("--thumbnails")) {
      options.Thumbnails = true;
    } else if (a == QLatin1String("--pane")) {
      options.Pane = true;
    } else if (a == QLatin1String("--manual-clock")) {
      options.ManualClock = true;
    } else if (a == QLatin1String("--smooth")) {
      options.Smooth = true;
    } else if (a == QLatin1String("--highlight-results")) {
      options.HighlightResults = true;
    } else if (a == QLatin1String("--paint-times")) {
      paintTimes = true;
    } else if (a.startsWith(QLatin1String("--"))) {
      pdfview::WriteError(QStringLiteral("unknown option %1; usage: pdfview [FILE] [--password P] [--folivex] [--outline] [--thumbnails] [--highlight-results] [--pane] [--paint-times] [--manual-clock] [--smooth]").arg(a));
      return 2;
    } else if (options.File.isEmpty()) {
      options.File = a;
    } else {
      pdfview::WriteError(QStringLiteral("one file at most; usage: pdfview [FILE] [--password P] [--folivex] [--outline] [--thumbnails] [--highlight-results] [--pane] [--paint-times] [--manual-clock] [--smooth]"));
      return 2;
    }
  }
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  // Signature fields read their signatures (the document lists them).
  pdf::PDFRegisterSignatureFieldClasses();
  pdf::PDFRegisterFormFieldClasses();
  pdf::PDFRegisterAnnotationAppearanceBuilders();

  pdfview::TPdfviewWindow window(options);
  if (paintTimes) app.TimedWidget = window.Viewer().viewport();
  window.show();
  // Active also without a window manager (the shortcuts need an active window).
  window.raise();
  window.activateWindow();
  window.Viewer().setFocus();
  if (!options.File.isEmpty()) {
    QString error;
    if (!window.Open(options.File, error)) {
      pdfview::WriteError(error);
      return 1;
    }
  }
  return app.exec();
}

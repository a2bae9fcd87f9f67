// Folivex, the check program:
//   Folivex [data folder] [File=<pdf>] [Scanner=<name>] [App=<name>] [AutoSave=1] ...
//
// Creates the data module, the main form and the check dialog, in this
// order, and runs until the main form closes. With AutoSave=1 the program
// checks the file without a dialog, writes the output and ends with the
// status 0 (written and verified), 2 (inputs incomplete) or 1 (any other
// failure); its messages also go to stderr.
#include "app/data/data_module.h"
#include "app/engine_texts_de.h"
#include "app/folivex/folivex_form.h"
#include "app/folivex/folivex_prompt.h"
#include "app/look_and_feel.h"
#include "app/testpage_form.h"
#include "pdf/viewer/folivexer_warm_up.h"
#include "pdflib/pdflib.h"
#include "platform/allocator/large_buffers.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv) {
  // Before any thread starts: the C library reads the setting without a lock.
  platform::KeepLargeBuffersInTheirOwnMappings();
  // The fonts get ready while the application, the data module and the forms are made.
  pdf::TFolivexerFontConfigWarmUp fontConfig;
  QApplication app(argc, argv);
  const pdf::TFolivexerFontWarmUp fonts(fontConfig);
  // Qt's dialogs and standard buttons in the user's language, the engine's
  // messages in the program's.
  orvo::InstallQtTranslations();
  orvo::InstallGermanEngineTexts();
  orvo::InitLookAndFeel();
  QApplication::setOrganizationName(QStringLiteral("Quelvar"));
  QApplication::setApplicationName(QStringLiteral("Folivex"));
  QApplication::setApplicationDisplayName(QStringLiteral("Orvo Folivex"));
  QApplication::setApplicationVersion(orvo::cFolivexVersionText);
  orvo::pdflib::PDFLibraryRegister();

  orvo::TDM dm;
  auto prompt = std::make_shared<orvo::TFolivexPrompt>([&dm] { return dm.AutoSave(); });
  orvo::TOrvoFolivexerFm mainForm(dm, prompt);
  orvo::TTestpageFm testpage(dm, nullptr, nullptr, prompt);
  mainForm.SetTestpage(&testpage);
  mainForm.show();
  const int result = app.exec();
  return mainForm.Ended() ? mainForm.ExitCode() : result;
}

// Pictures of the configuration editor over the sample data folder: every
// settings tab of the main window and the test dialog.
//   orvoconfig_screenshots <samples/data> <output folder>
#include "app/data/data_module.h"
#include "config-editor/config_prompt.h"
#include "config-editor/config_testpage.h"
#include "app/look_and_feel.h"
#include "config-editor/orvo_config_main.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTableView>
#include <QTextStream>
#include <QTimer>

#include <memory>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  orvo::ApplyLookAndFeelDefaults();
  QApplication::setApplicationDisplayName(orvo::cProductName);
  const QStringList args = app.arguments();
  // The program name counts, so two real arguments make three. Exit code 2 means wrong usage, 1
  // that a picture was not saved.
  if (args.size() != 3) {
    QTextStream(stderr) << "usage: orvoconfig_screenshots <data folder> <output folder>\n";
    return 2;
  }
  const QDir out(args[2]);
  QDir().mkpath(out.path());
  auto prompt = std::make_shared<orvo::TDialogConfigPrompt>();
  orvo::TDM dm(QStringList{args[0], args[1]});
  orvo::TOrvoConfigMainFm form(dm, prompt);
  orvo::config::TTestpageFm testpage(dm, prompt, &form);
  form.SetTestpage(&testpage);
  form.resize(781, 778);
  form.show();
  // Names pair with tabs by index. A new tab needs a name here and a higher bound in the loop
  // below, which stops at 6 to stay inside this array.
  const char* names[] = {"kopfbereich", "fussbereich", "ausgabe", "zertifikat-pfx", "zertifikatsspeicher",
                         "dateialter"};
  int failures = 0;
  // Pending events are handled first so that the layout and painting are up to date when the
  // picture is taken. A failed save is counted and the remaining pictures are still made.
  auto save = [&](QWidget& w, const QString& name) {
    QApplication::processEvents();
    if (!w.grab().save(out.filePath(name))) ++failures;
  };
  form.Grid()->selectRow(1);
  for (int i = 0; i < form.PageControl()->count() && i < 6; ++i) {
    form.PageControl()->setCurrentIndex(i);
    save(form, QStringLiteral("orvoconfig-%1.png").arg(QString::fromLatin1(names[i])));
  }
  // Runs in place of the modal loop, so it must be set before acShow is triggered; otherwise the
  // program would wait for a user to close the dialog.
  testpage.ModalRunner = [&](orvo::config::TTestpageFm& fm) {
    fm.show();
    fm.resize(500, 410);
    save(fm, QStringLiteral("orvoconfig-eingabe-test.png"));
    fm.hide();
    return 0;
  };
  form.acShow()->trigger();
  // The window's own close: no question, nothing saved.
  form.hide();
  return failures == 0 ? 0 : 1;
}

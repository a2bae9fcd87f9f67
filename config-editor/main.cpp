// OrvoConfig, the configuration editor: OrvoConfig [data folder]
//
// Edits "Data.orvo" and "Config.orvo" in the data folder (the first
// argument when it names an existing folder, else the program's folder).
#include "app/data/data_module.h"
#include "config-editor/config_prompt.h"
#include "config-editor/config_testpage.h"
#include "config-editor/orvo_config_main.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  orvo::PrepareOrvoConfigApplication();

  auto prompt = std::make_shared<orvo::TDialogConfigPrompt>();
  orvo::TDM dm;
  orvo::TOrvoConfigMainFm mainForm(dm, prompt);
  orvo::config::TTestpageFm testpage(dm, prompt, &mainForm);
  mainForm.SetTestpage(&testpage);
  mainForm.show();
  return app.exec();
}

// Writes the sample data folder: orvoconfig_sample_data <folder>
#include "app/data/data_module.h"
#include "config-editor/sample_data.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 2) {
    QTextStream(stderr) << "usage: orvoconfig_sample_data <folder>\n";
    return 2;
  }
  // No data folder argument for the module: the folder is only written to.
  orvo::TDM dm(QStringList{args[0]});
  QString error;
  if (!orvo::WriteSampleData(dm, args[1], error)) {
    QTextStream(stderr) << error << "\n";
    return 1;
  }
  return 0;
}

// Writes a data folder for an automatic run of the check program on the
// bundled sample: the sample configuration with every required input
// filled, optionally signing with a PKCS#12 file and removing the source.
//   folivex_run_data FOLDER [--pfx FILE --password PASS [--location TEXT]] [--tsa URL] [--delete-source 1]
#include "app/data/data_module.h"
#include "config-editor/sample_data.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 2) {
    QTextStream(stderr) << "usage: folivex_run_data FOLDER [--pfx FILE --password PASS] [--tsa URL] [--delete-source 1]\n";
    return 2;
  }
  QString pfx, password, tsa, location = QStringLiteral("Musterstadt");
  bool deleteSource = false;
  for (int i = 2; i + 1 < args.size(); i += 2) {
    if (args[i] == QLatin1String("--pfx")) pfx = args[i + 1];
    else if (args[i] == QLatin1String("--password")) password = args[i + 1];
    else if (args[i] == QLatin1String("--tsa")) tsa = args[i + 1];
    else if (args[i] == QLatin1String("--location")) location = args[i + 1];
    else if (args[i] == QLatin1String("--delete-source")) deleteSource = args[i + 1] == QLatin1String("1");
  }
  QDir().mkpath(args[1]);
  orvo::TDM dm(QStringList{args[0]});
  orvo::FillSampleData(dm);
  orvo::TMemData& data = dm.MemData();
  for (data.First(); !data.Eof(); data.Next()) {
    if (data.FieldByName(QStringLiteral("IndexName"))->AsString() != QLatin1String("DocumentType")) continue;
    data.Edit();
    data.FieldByName(QStringLiteral("Textin"))->SetValue(QStringLiteral("Rechnung"));
    data.Post();
  }
  orvo::TMemData& config = dm.MemDataConfig();
  config.First();
  config.Edit();
  if (!pfx.isEmpty()) {
    config.FieldByName(QStringLiteral("Cert"))->SetValue(pfx);
    config.FieldByName(QStringLiteral("CertUsePFX"))->SetValue(true);
    config.FieldByName(QStringLiteral("CertLocation"))->SetValue(location);
  }
  config.FieldByName(QStringLiteral("CertTSLURL"))->SetValue(tsa);
  // The source removed once its output is verified (the output takes its name).
  if (deleteSource) config.FieldByName(QStringLiteral("DelSource"))->SetValue(true);
  config.Post();
  QString error;
  if (!pfx.isEmpty() && !dm.SetCertPass(password, error)) {
    // Without a key file the password stays in this private folder's file as typed.
    config.Edit();
    config.FieldByName(QStringLiteral("CertPass"))->SetValue(password);
    config.Post();
  }
  if (!dm.SaveDataFiles(args[1], error)) {
    QTextStream(stderr) << error << "\n";
    return 1;
  }
  return 0;
}

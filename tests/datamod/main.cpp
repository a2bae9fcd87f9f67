// Test program of the data module. Runs under a German locale and the Berlin
// time zone (also when started outside ctest), with a settings folder of its
// own.
//
// Started as "datamod_tests --read-certpass <data folder>" it is the second
// program of a workstation instead: it loads the data files of that folder as
// the check program does and prints the certificate password it would sign
// with (exit code 0), or the message (exit code 2).

#include "app/data/data_module.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

int ReadCertPass(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  orvo::TDM dm(QStringList{QCoreApplication::applicationFilePath(), QString::fromLocal8Bit(argv[2])});
  QString error;
  orvo::TCertSecret password;
  if (!dm.LoadDataFromFile(QString(), error) || !dm.GetCertPass(password, error)) {
    std::fprintf(stdout, "%s\n", error.toUtf8().constData());
    return 2;
  }
  std::fwrite(password.Bytes().constData(), 1, size_t(password.Bytes().size()), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read-certpass") == 0) return ReadCertPass(argc, argv);

  if (qEnvironmentVariableIsEmpty("LC_ALL")) qputenv("LC_ALL", "de_DE.UTF-8");
  if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", "Europe/Berlin");
  tzset();
  // Settings written by these tests never meet those of another test program;
  // a child started by a test inherits this folder.
  QTemporaryDir configHome;
  if (configHome.isValid()) qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

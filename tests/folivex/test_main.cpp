// Test main of the check program's tests: a private settings and cache
// folder for the test process, fixed local time, and a widget application
// on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <ctime>
#include <sys/stat.h>

int main(int argc, char** argv) {
  QTemporaryDir home;
  const QDir dir(home.path());
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
  dir.mkpath(QStringLiteral("run"));
  chmod(dir.filePath(QStringLiteral("run")).toUtf8().constData(), 0700);
  qputenv("XDG_RUNTIME_DIR", dir.filePath(QStringLiteral("run")).toUtf8());
  qputenv("TZ", "UTC");
  tzset();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

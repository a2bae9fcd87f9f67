// Test main of the update tests: private settings and cache folders for the
// process, no proxy (only 127.0.0.1 is ever contacted), and a widget
// application (headless).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_CACHE_HOME", QDir(home.path()).filePath(QStringLiteral("cache")).toUtf8());
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    qunsetenv(name);
  qputenv("no_proxy", "*");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Quelvar"));
  QApplication::setApplicationName(QStringLiteral("OrvoConfig"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

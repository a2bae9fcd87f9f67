// Test main of the scan protocol tests: local time is Central European time
// and the regional formats are German, fixed before any date is made, so the
// conversion of the scan time is tested the same way on every machine.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <ctime>

int main(int argc, char** argv) {
  qputenv("TZ", "Europe/Berlin");
  tzset();
  // ctest runs the scan-time cases once more under an American locale.
  if (qEnvironmentVariable("LC_ALL") != QLatin1String("en_US.UTF-8")) {
    qputenv("LC_ALL", "de_DE.UTF-8");
    qputenv("LANG", "de_DE.UTF-8");
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

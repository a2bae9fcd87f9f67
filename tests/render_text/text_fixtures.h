/*
 * Locates the test inputs and the probe program under the build directory. The first FixtureDir
 * call in a process runs a Python script that fills the fixture directory; Fixture goes through
 * it, while Probe only builds a path.
 */
#pragma once
// The text fixtures (made once per build tree by make_text_fixtures.py) and
// the probe program.

#include "tests/support/test_support.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace rendertext {

inline std::filesystem::path FixtureDir() {
  static std::once_flag once;
  static std::filesystem::path dir = orvotest::BinaryDir() / "text-fixtures";
  static bool made = false;
  std::call_once(once, [] {
    const auto script = orvotest::SourceDir() / "tests/render_text/make_text_fixtures.py";
    const orvotest::ProcessResult r =
        orvotest::Run("/usr/bin/python3", {QString::fromStdString(script.string()), QString::fromStdString(dir.string())});
    made = r.exitCode == 0;
    if (!made) ADD_FAILURE() << "fixtures not made: " << r.err;
  });
  // The path is returned even if the script failed; that failure is reported once, in the test
  // that called first.
  return dir;
}

inline std::filesystem::path Fixture(const std::string& name) { return FixtureDir() / name; }

inline QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }

}  // namespace rendertext

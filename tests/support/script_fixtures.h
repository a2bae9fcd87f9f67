#pragma once
// Fixtures a Python script makes once for a whole test suite, in a
// temporary folder: SetUpTestSuite makes them, each test asks for its file
// by name and fails plainly when the script failed.

#include "tests/support/test_support.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace orvotest {

class ScriptFixtures {
 public:
  // Runs /usr/bin/python3 SCRIPT FOLDER (SCRIPT relative to the source folder).
  explicit ScriptFixtures(const std::string& script) {
    const ProcessResult r = Run(QStringLiteral("/usr/bin/python3"),
                                {QString::fromStdString((SourceDir() / script).string()),
                                 QString::fromStdString(FFolder.Path().string())});
    FMade = r.exitCode == 0;
    if (!FMade) std::fprintf(stderr, "%s: %s%s\n", script.c_str(), r.out.c_str(), r.err.c_str());
  }
  bool Made() const { return FMade; }
  const std::filesystem::path& Path() const { return FFolder.Path(); }
  std::filesystem::path Pdf(const std::string& name) const { return FFolder.Path() / (name + ".pdf"); }

 private:
  TempDir FFolder;
  bool FMade = false;
};

}  // namespace orvotest

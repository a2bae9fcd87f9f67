// The corpus pages that need transparency, shadings or patterns against
// pdftoppm (one test, at most two worker processes).

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

// Hands the Python sweep the corpus directory, the built pdfprobe and a temporary work directory,
// and prints what it wrote before the checks, so the figures show in a passing run too.
TEST(TransparencyCorpus, AgreesWithPdftoppm) {
  ORVO_REQUIRE_CORPUS("sample-files");
  ORVO_REQUIRE_TOOL("pdftoppm");
  ORVO_REQUIRE_TOOL("mutool");
  orvotest::TempDir work;
  const QString probe = QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string());
  const QString script =
      QString::fromStdString((orvotest::SourceDir() / "tests/render_transparency/corpus_transparency_sweep.py").string());
  const auto r = orvotest::Run("/usr/bin/python3",
                               {script, QString::fromStdString(orvotest::CorpusDir().string()), probe,
                                QString::fromStdString(work.Path().string()), "--jobs", "2"},
                               {}, 600000);
  std::fprintf(stderr, "%s%s", r.out.c_str(), r.err.c_str());
  // An exit code of 0 alone does not show that a figure was reported, so the text must appear as
  // well.
  EXPECT_NE(r.out.find("agreement "), std::string::npos);
  EXPECT_EQ(r.exitCode, 0) << "agreement below 90 %";
}

// Every stream of the corpus whose filters the engine decodes itself gives
// the bytes that qpdf gives, read through the probe program.

#include <gtest/gtest.h>

#include "tests/filters/filter_test_tools.h"

namespace {

void CompareFolder(const std::string& folder) {
  ORVO_REQUIRE_TOOL("qpdf");
  const auto probe = std::filesystem::path(FILTERS_BINARY_DIR) / "tools" / "pdfprobe" / "pdfprobe";
  if (!std::filesystem::exists(probe)) GTEST_SKIP() << "pdfprobe not built";
  const auto dir = std::filesystem::path(FILTERS_CORPUS_DIR) / folder;
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << dir << " missing";
  const auto script = std::filesystem::path(FILTERS_SOURCE_DIR) / "corpus_streams.py";
  const auto r = orvotest::Run("/usr/bin/python3", {QString::fromStdString(script.string()),
                                                    QString::fromStdString(probe.string()),
                                                    QString::fromStdString(dir.string())},
                               {}, 1100000);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::printf("%s", r.out.c_str());
}

TEST(FilterCorpus, SampleFiles) { CompareFolder("sample-files"); }
TEST(FilterCorpus, QpdfTestFiles) { CompareFolder("qpdf"); }

}  // namespace

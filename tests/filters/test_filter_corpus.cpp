// Every stream of the corpus, and of the files the fixture step makes, whose
// filters the engine decodes itself gives the bytes that qpdf gives (fax
// images: the samples of pdfimages), read through the probe program.

#include <gtest/gtest.h>

#include "tests/filters/filter_test_tools.h"

namespace {

void CompareFolder(const std::filesystem::path& dir, const char* sweep = nullptr) {
  ORVO_REQUIRE_TOOL("qpdf");
  const auto probe = orvotest::BinaryDir() / "tools" / "pdfprobe" / "pdfprobe";
  if (!std::filesystem::exists(probe)) GTEST_SKIP() << "pdfprobe not built";
  const auto script = std::filesystem::path(FILTERS_SOURCE_DIR) / "corpus_streams.py";
  const auto r = orvotest::Run("/usr/bin/python3", {QString::fromStdString(script.string()),
                                                    QString::fromStdString(probe.string()),
                                                    QString::fromStdString(dir.string()), QStringLiteral("0"),
                                                    QString::fromLatin1(sweep ? sweep : "")},
                               {}, 1100000);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::printf("%s", r.out.c_str());
}

TEST(FilterCorpus, SampleFiles) {
  ORVO_REQUIRE_CORPUS("sample-files");
  CompareFolder(orvotest::CorpusDir() / "sample-files", "FilterCorpus.SampleFiles");
}
TEST(FilterCorpus, QpdfTestFiles) {
  ORVO_REQUIRE_CORPUS("qpdf");
  CompareFolder(orvotest::CorpusDir() / "qpdf", "FilterCorpus.QpdfTestFiles");
}

// Text in embedded fonts and content streams (Flate), a fax page (CCITT),
// a PNG page (Flate with predictors); the encrypted ones are passed over.
TEST(FilterFixtures, StreamsDecodeLikeQpdf) {
  ORVO_REQUIRE_TOOL("pdfimages");
  orvotest::Fixture("images.pdf");
  CompareFolder(orvotest::FixtureDir(), "@fixtures");
}

}  // namespace

// The recognition probes on the fuzzer-found files of the corpus and on
// damaged fixtures: every run ends with status 0 or 1 (never a crash) within
// its time limit.

#include "tests/recognition/recognition_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Runs the pdfprobe tool as a child process on sampled corpus files and on generated PDFs with
// damaged content, and checks how each run ends, not what it prints. ExpectClean performs one run
// and judges its exit code; the two tests only supply commands and files. Because the probe has
// its own process, a crash in it cannot take the test program down.
QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }

void ExpectClean(const QStringList& args) {
  const orvotest::ProcessResult r = orvotest::Run(Probe(), args, {}, 60000);
  // Code 1 is accepted as well, since a damaged file may be refused. A failed expectation does not
  // stop the loop, so the remaining files are still tried.
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << args.join(' ').toStdString() << " -> " << r.exitCode << "\n"
                                                  << r.err;
}

TEST(RecognitionHostile, FuzzFilesEndCleanly) {
  ORVO_REQUIRE_CORPUS("qpdf/fuzz");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(orvotest::CorpusDir() / "qpdf/fuzz"))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // Directory iteration has no fixed order, so the paths are sorted before the sample is drawn.
  std::sort(files.begin(), files.end());
  files = orvotest::SampleCorpus("recognition-hostile", files);
  for (const auto& file : files) {
    const QString path = QString::fromStdString(file.string());
    ExpectClean({"words", path, "1"});
    ExpectClean({"images", path, "1"});
    ExpectClean({"find", path, "the"});
  }
}

TEST(RecognitionHostile, DamagedContentEndsCleanly) {
  orvotest::TempDir dir;
  // The last entry opens 20000 nested parentheses and closes one, so its string literal never
  // ends.
  const std::vector<std::string> contents = {
      "BT /F1 1e30 Tf 1e30 0 0 1e30 0 0 Tm (overflow) Tj ET",
      "BT /F1 10 Tf 0 0 0 0 0 0 Tm (singular) Tj ET",
      "BT /F1 10 Tf 1 0 0 1 nan nan Tm (nan) Tj ET",
      "BT /F2 10 Tf (AB) Tj /F1 -10 Tf 100 100 Td 7 Tr (neg) Tj ET",
      "q 1e38 0 0 1e38 0 0 cm /Im1 Do Q q 0 0 0 0 0 0 cm /Im2 Do Q",
      "BT /F1 10 Tf 100 700 Td " + std::string(20000, '(') + "x) Tj ET",
  };
  for (size_t i = 0; i < contents.size(); ++i) {
    const auto path = dir / ("damaged" + std::to_string(i) + ".pdf");
    orvotest::WriteFileBytes(path, recognitiontest::TextPdf({{contents[i]}}));
    const QString p = QString::fromStdString(path.string());
    ExpectClean({"words", p, "1"});
    ExpectClean({"words", p, "1", "--text"});
    ExpectClean({"images", p, "1"});
    ExpectClean({"find", p, "x"});
  }
}

}  // namespace

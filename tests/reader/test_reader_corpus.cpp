// Real files (the corpus, and the files the fixture step makes with
// ghostscript, qpdf and img2pdf) read by the probe program agree with
// outside readers: the
// cross-reference entries with `qpdf --show-xref`, every object with the
// pikepdf dump of tests/oracles/pikepdf_objects.py. Files that qpdf reads
// only with warnings (damaged or unusual ones) are left to the recovery and
// hostile-input tests.

#include "tests/reader/reader_test_files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {


QString Probe() { return QString::fromStdString((readertest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }
QString File(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// qpdf's entries reduced to the newest generation of each number (older
// generations of an incrementally updated file are not in use).
std::vector<std::string> NewestGenerations(const std::string& text) {
  std::map<long, std::pair<long, std::string>> newest;
  for (const std::string& line : Lines(text)) {
    const long number = std::strtol(line.c_str(), nullptr, 10);
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const long generation = std::strtol(line.c_str() + slash + 1, nullptr, 10);
    auto it = newest.find(number);
    if (it == newest.end() || it->second.first < generation) newest[number] = {generation, line};
  }
  std::vector<std::string> result;
  for (const auto& [number, entry] : newest) result.push_back(entry.second);
  return result;
}

void ExpectSameLines(const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                     const char* what) {
  EXPECT_EQ(expected.size(), actual.size()) << what << ": number of lines";
  for (size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
    if (expected[i] != actual[i]) {
      ADD_FAILURE() << what << ": first difference at line " << i + 1 << "\n oracle: " << expected[i].substr(0, 400)
                    << "\n  probe: " << actual[i].substr(0, 400);
      return;
    }
  }
}

// The probe's cross-reference entries and objects of one file against qpdf
// and pikepdf.
void ExpectAgreesWithQpdfAndPikepdf(const std::filesystem::path& path) {
  const QString file = File(path);
  const auto check = orvotest::Run("qpdf", {"--check", file});
  if (check.exitCode != 0 || check.out.find("WARNING") != std::string::npos ||
      check.err.find("WARNING") != std::string::npos)
    GTEST_SKIP() << "qpdf reads this file only with warnings or not at all";

  const auto qpdfXref = orvotest::Run("qpdf", {"--show-xref", file});
  const auto probeXref = orvotest::Run(Probe(), {"xref", file});
  ASSERT_EQ(probeXref.exitCode, 0) << probeXref.err;
  ExpectSameLines(NewestGenerations(qpdfXref.out), Lines(probeXref.out), "xref");

  const auto pikepdf = orvotest::Run("/usr/bin/python3",
                           {File(readertest::SourceDir() / "tests/oracles/pikepdf_objects.py"), file});
  if (pikepdf.exitCode == 3) GTEST_SKIP() << pikepdf.err;
  ASSERT_EQ(pikepdf.exitCode, 0) << pikepdf.err;
  const auto probeObjects = orvotest::Run(Probe(), {"objects", file});
  ASSERT_EQ(probeObjects.exitCode, 0) << probeObjects.err;
  ExpectSameLines(Lines(pikepdf.out), Lines(probeObjects.out), "objects");
}

class CorpusFile : public testing::TestWithParam<std::filesystem::path> {};

TEST_P(CorpusFile, AgreesWithQpdfAndPikepdf) {
  ORVO_REQUIRE_TOOL("qpdf");
  if (!std::filesystem::is_regular_file(GetParam())) GTEST_SKIP() << orvotest::CorpusMissing(GetParam());
  // The security handler refuses a key length outside 40..128 bits, which
  // qpdf reads by falling back to 128 bits.
  if (GetParam().filename() == "bad-encryption-length.pdf") GTEST_SKIP() << "key length refused on purpose";
  ExpectAgreesWithQpdfAndPikepdf(GetParam());
}

// The files the fixture step makes, and the bundled sample scan.
class FixtureFile : public testing::TestWithParam<const char*> {};

TEST_P(FixtureFile, AgreesWithQpdfAndPikepdf) {
  ORVO_REQUIRE_TOOL("qpdf");
  ExpectAgreesWithQpdfAndPikepdf(orvotest::Fixture(GetParam()));
  EXPECT_FALSE(IsSkipped()) << "qpdf and pikepdf read every fixture cleanly";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureFile,
                         testing::Values("text.pdf", "text-classic.pdf", "text-objstm.pdf", "text-linearized.pdf",
                                         "images.pdf", "scan.pdf"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return readertest::TestName(info.param);
                         });

std::vector<std::filesystem::path> ComparedFiles() {
  std::vector<std::filesystem::path> files = readertest::CorpusFiles("sample-files", ".pdf", true);
  for (auto& f : readertest::CorpusFiles("qpdf/qtest", ".pdf", false)) files.push_back(f);
  // Under ORVO_CORPUS_SAMPLE the sanitizer tree compares a fixed sample.
  return readertest::PerFileCases(orvotest::SampleCorpus("CorpusFile", std::move(files)), "sample-files");
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFile, testing::ValuesIn(ComparedFiles()),
                         [](const testing::TestParamInfo<std::filesystem::path>& info) {
                           return readertest::PerFileCaseName(info.param);
                         });

}  // namespace

// `pdfprobe objects` reads through the document repository. On
// `qpdf --object-streams=generate` rewrites of the corpus files (every object
// that can be, inside object streams) it agrees with the pikepdf dump of
// tests/oracles/pikepdf_objects.py, and eight threads resolving at once
// print the same lines. A rewrite of a fixture made here runs without the
// shared corpus too.

#include "tests/document/document_fixtures.h"
#include "tests/reader/reader_test_files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Compares the probe tool's listing of a PDF's objects with an independent dump of the same file,
// line by line. CompareRewrite does the work: it rewrites a source PDF into a temporary folder,
// runs the oracle script and the probe on that one rewrite, then runs the probe again with
// threads. The fixture test and the parameterized corpus test both end by calling it, which
// matters because a skip or fatal assertion inside it returns from that function alone, not from
// its caller.
QString Probe() { return QString::fromStdString((readertest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }
QString File(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// A final newline adds no empty line, so "a\nb\n" and "a\nb" both give two lines and compare as
// equal.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A wrong count does not stop the comparison: the lines both sides have are still walked, and the
// first mismatch is reported alone, so one missing line does not flood the log.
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

// Both output streams are searched as well as the exit code, so a file counts as clean only if
// qpdf neither fails nor prints a warning.
bool ReadsCleanly(const QString& file) {
  const auto check = orvotest::Run("qpdf", {"--check", file});
  return check.exitCode == 0 && check.out.find("WARNING") == std::string::npos &&
         check.err.find("WARNING") == std::string::npos;
}

// Rewrites the file with object streams, then compares probe and oracle.
void CompareRewrite(const std::filesystem::path& source) {
  // A damaged file can be repaired in more than one way, so a difference there would say nothing
  // about the repository.
  if (!ReadsCleanly(File(source))) GTEST_SKIP() << "qpdf reads this file only with warnings or not at all";
  orvotest::TempDir temp;
  const std::filesystem::path rewritten = temp.Path() / "objstm.pdf";
  const auto generate = orvotest::Run("qpdf", {"--object-streams=generate", File(source), File(rewritten)});
  if (generate.exitCode != 0 || !ReadsCleanly(File(rewritten)))
    GTEST_SKIP() << "qpdf does not rewrite this file cleanly: " << generate.err;

  const auto pikepdf = orvotest::Run("/usr/bin/python3",
                                     {File(readertest::SourceDir() / "tests/oracles/pikepdf_objects.py"), File(rewritten)});
  // Exit code 3 from the script is taken as "cannot compare here" and skips with its message;
  // other non-zero codes fail the test.
  if (pikepdf.exitCode == 3) GTEST_SKIP() << pikepdf.err;
  ASSERT_EQ(pikepdf.exitCode, 0) << pikepdf.err;
  const auto single = orvotest::Run(Probe(), {"objects", File(rewritten)});
  ASSERT_EQ(single.exitCode, 0) << single.err;
  ExpectSameLines(Lines(pikepdf.out), Lines(single.out), "objects");
  const auto threaded = orvotest::Run(Probe(), {"objects", File(rewritten), "--threads", "8"});
  ASSERT_EQ(threaded.exitCode, 0) << threaded.err;
  // The raw text is compared, not split lines, so a changed order or final newline fails too.
  EXPECT_EQ(threaded.out, single.out) << "eight threads print other lines";
}

TEST(DocumentRewrite, FixtureWithObjectStreams) {
  ORVO_REQUIRE_TOOL("qpdf");
  orvotest::TempDir temp;
  const std::filesystem::path file = temp.Path() / "mixed.pdf";
  orvotest::WriteFileBytes(file, documenttest::MixedDocument());
  CompareRewrite(file);
}

class DocumentCorpusRewrite : public testing::TestWithParam<std::filesystem::path> {};

TEST_P(DocumentCorpusRewrite, AgreesWithPikepdf) {
  ORVO_REQUIRE_TOOL("qpdf");
  if (GetParam().filename() == "bad-encryption-length.pdf") GTEST_SKIP() << "key length refused on purpose";
  CompareRewrite(GetParam());
}

std::vector<std::filesystem::path> RewrittenFiles() {
  std::vector<std::filesystem::path> files = readertest::CorpusFiles("sample-files", ".pdf", true);
  for (auto& f : readertest::CorpusFiles("qpdf/qtest", ".pdf", false)) files.push_back(f);
  // Under ORVO_CORPUS_SAMPLE the sanitizer tree rewrites a fixed sample.
  return orvotest::SampleCorpus("DocumentCorpusRewrite", std::move(files));
}

// The folder is part of the name because files in different folders may share a file name, and
// test names must be unique.
INSTANTIATE_TEST_SUITE_P(Corpus, DocumentCorpusRewrite, testing::ValuesIn(RewrittenFiles()),
                         [](const testing::TestParamInfo<std::filesystem::path>& info) {
                           return readertest::TestName(info.param.parent_path().filename()) + "_" +
                                  readertest::TestName(info.param);
                         });
// Without a corpus the parameter list is empty, which GoogleTest otherwise reports as a failure of
// the suite.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DocumentCorpusRewrite);

TEST(DocumentCorpusRewrite, CorpusPresent) {
  if (RewrittenFiles().empty())
    GTEST_SKIP() << "shared corpus missing at " << readertest::Corpus().string() << ": only the fixture is compared";
}

}  // namespace

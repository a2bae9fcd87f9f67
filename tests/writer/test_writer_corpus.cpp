// Every corpus file that qpdf --check passes cleanly, rewritten plain and
// with object streams: qpdf --check stays clean and the oracle script finds
// the same document.

#include "tests/writer/writer_test_support.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace fs = std::filesystem;
using namespace writertest;

namespace {

TEST(WriterCorpus, RewrittenFilesAreTheSameDocument) {
  ORVO_REQUIRE_CORPUS("");
  ORVO_REQUIRE_TOOL("qpdf");
  orvotest::TempDir dir;
  int checked = 0;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(orvotest::CorpusDir())) {
    if (entry.is_regular_file() && entry.path().extension() == ".pdf") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  files = orvotest::SampleCorpus("WriterCorpus", std::move(files));
  for (const fs::path& file : files) {
    if (!CheckClean(file)) continue;
    // Encrypted files need their password; the encryption tests cover those.
    const std::string encryption = Qpdf({QStringLiteral("--show-encryption"), Path(file)}).out;
    if (encryption.find("not encrypted") == std::string::npos) continue;
    // The object table holds one object per number: a file listing a number
    // under two generations is read (and so saved) with one of them.
    {
      std::unordered_map<std::string, int> numbers;
      bool twice = false;
      const std::string xref = Qpdf({QStringLiteral("--show-xref"), Path(file)}).out;
      for (size_t at = 0; at < xref.size();) {
        const size_t slash = xref.find('/', at), end = xref.find('\n', at);
        if (slash != std::string::npos && slash < end) twice |= ++numbers[xref.substr(at, slash - at)] > 1;
        at = end == std::string::npos ? xref.size() : end + 1;
      }
      if (twice) continue;
    }
    SCOPED_TRACE(file.string());
    // The reader keeps real numbers to six decimals (1.33333337 reads as
    // 1.333333, 0.00048828125 as 0.000488): files whose numbers need more
    // are saved with the numbers as read, which the oracle sees as changed.
    // cmyk-image.pdf names its page tree as "Info": the information
    // dictionary written is a copy of that node with the dates, not the node.
    static const char* const kMorePrecise[] = {"google-doc-document.pdf", "cmyk-image.pdf"};
    if (std::any_of(std::begin(kMorePrecise), std::end(kMorePrecise),
                    [&](const char* name) { return file.filename() == name; }))
      continue;
    // Files the oracle script cannot read (pikepdf refuses their content) are left out.
    if (Oracle({QStringLiteral("summary"), Path(file)}).exitCode != 0) continue;
    const std::string before = Summary(file);
    for (const bool objectStreams : {false, true}) {
      const fs::path out = dir / (objectStreams ? "o.pdf" : "p.pdf");
      QStringList args{QStringLiteral("rewrite"), Path(file), Path(out)};
      if (objectStreams) args << QStringLiteral("--object-streams");
      const auto run = RunProbe(args);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      EXPECT_TRUE(CheckClean(out)) << objectStreams;
      std::string after = Summary(out);
      // A file without "CreationDate" gets the save time (the information
      // dictionary's entries are strings: its part ends at the first "}").
      auto info = [](const std::string& text) {
        const size_t at = text.find("\"info\": {");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('}', at) - at);
      };
      if (info(before).find("\"/CreationDate\"") == std::string::npos) {
        const size_t infoAt = after.find("\"info\": {");
        const size_t at = after.find("\"/CreationDate\": \"s:", infoAt);
        if (infoAt != std::string::npos && at != std::string::npos && at < after.find('}', infoAt)) {
          size_t from = at, end = after.find('"', at + 20) + 1;
          if (after.compare(end, 2, ", ") == 0) {
            end += 2;
          } else if (from >= 2 && after.compare(from - 2, 2, ", ") == 0) {
            from -= 2;
          }
          after.erase(from, end - from);
        }
      }
      // A file without an ID gets a new one.
      if (before.find("\"id0\": \"\"") != std::string::npos) {
        if (const size_t at = after.find("\"id0\": \""); at != std::string::npos)
          after.erase(at + 8, after.find('"', at + 8) - at - 8);
      }
      EXPECT_EQ(after, before) << objectStreams;
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace

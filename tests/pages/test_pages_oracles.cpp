// pdfprobe pages, resources, content and images against outside tools:
// qpdf --show-npages, pdfinfo -box, a pikepdf dump, qpdf --show-object
// --filtered-stream-data and pdfimages -list, on fixtures made here with
// pikepdf and img2pdf and on the shared corpus.

#include "pdf/core/pdf_number_text.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A full path, so its presence can be checked as a file; the other tools are looked up by name.
const char* const kPython = "/usr/bin/python3";

// The probe comes from the build folder and runs as a process of its own, so a crash on a bad file
// shows as an exit code and does not end the tests.
QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }
QString Oracle(const char* script) {
  return QString::fromStdString((orvotest::SourceDir() / "tests/oracles" / script).string());
}

// A newline at the end of the text gives no empty last line, while empty lines in between are
// kept, so line counts of two outputs can be compared.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Any run of blanks separates, so the padding of columns in a tool's table makes no difference.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Equal word by word; numbers within 0.01; "?" in the oracle matches anything.
bool SameLine(const std::string& ours, const std::string& theirs) {
  const auto a = Words(ours), b = Words(theirs);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The question mark counts on the oracle's side only: one printed by the probe has to be
    // matched like any other word.
    if (a[i] == b[i] || b[i] == "?") continue;
    double x = 0, y = 0;
    // Words that differ must both be numbers. The bound lies a little above 0.01 so that values
    // printed with two decimals and one step apart, such as 10.00 and 10.01, pass in spite of
    // binary rounding.
    if (!pdf::PDFParseDouble(a[i], x) || !pdf::PDFParseDouble(b[i], y) || std::fabs(x - y) > 0.0101) return false;
  }
  return true;
}

// "== FILE" sections of an oracle run over many files.
std::map<std::string, std::vector<std::string>> OracleSections(const char* what, const std::vector<std::string>& files) {
  std::map<std::string, std::vector<std::string>> sections;
  // At most 200 files go into one run, which keeps the command line short: 450 files make runs of
  // 200, 200 and 50.
  for (size_t start = 0; start < files.size(); start += 200) {
    QStringList args{Oracle("page_oracles.py"), QString::fromLatin1(what)};
    for (size_t i = start; i < std::min(files.size(), start + 200); ++i) args << QString::fromStdString(files[i]);
    const auto result = orvotest::Run(kPython, args, {}, 1800000);
    // A check that does not return, since ASSERT works only in functions returning void. Sections
    // read from a failed run are still kept.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Points at the section being filled and starts as null in each run, so lines before the first
    // header are dropped. Later insertions do not move the values of a std::map, so the pointer
    // stays good.
    std::vector<std::string>* current = nullptr;
    for (const std::string& line : Lines(result.out)) {
      if (line.rfind("== ", 0) == 0)
        current = &sections[line.substr(3)];
      else if (current)
        current->push_back(line);
    }
  }
  return sections;
}

// Each test process makes its own copy: ctest runs these tests side by side,
// and a shared folder would be rewritten under a reader's feet.
const fs::path& Fixtures() {
  // Declared before the folder, so it exists when the script first writes there. Being static, it
  // lasts for the whole process, and the script runs once, on the first call.
  static orvotest::TempDir temp;
  static const fs::path folder = [] {
    const fs::path f = temp.Path() / "pages-fixtures";
    const auto result = orvotest::Run(kPython, {Oracle("page_fixtures.py"), QString::fromStdString(f.string())});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return f;
  }();
  return folder;
}

// The tests skip themselves when this is false, so a machine without the tools reports no
// failures. All are asked for together, even where a test uses one of them.
bool HaveOracles() {
  return orvotest::HaveTool("qpdf") && orvotest::HaveTool("pdfinfo") && orvotest::HaveTool("pdfimages") &&
         fs::exists(kPython);
}

// Callers that pass no exitCode see a failed run only through its output, so they compare that
// with something known.
std::string RunProbe(const QStringList& args, int* exitCode = nullptr) {
  const auto result = orvotest::Run(Probe(), args, {}, 600000);
  if (exitCode) *exitCode = result.exitCode;
  return result.out;
}

// The joined filtered data of the streams, one space after each, as qpdf shows them.
std::string QpdfContent(const std::string& file, const std::vector<std::string>& numbers, bool* ok) {
  std::string joined;
  *ok = true;
  for (const std::string& n : numbers) {
    const auto r = orvotest::Run("qpdf", {QString::fromStdString(file), QStringLiteral("--show-object=") +
                                                                            QString::fromStdString(n),
                                          QStringLiteral("--filtered-stream-data")});
    // Only streams qpdf decodes without a warning: for broken data each reader keeps what it can.
    if (r.exitCode != 0) *ok = false;
    // The space after each stream matches the way the reader joins the contents of a page. The
    // text is returned even if a stream failed, and the caller has to look at ok first.
    joined += r.out + " ";
  }
  return joined;
}

void ComparePages(const std::string& file, const std::vector<std::string>& oracle,
                  const std::map<int, std::string>& known = {}) {
  int code = 0;
  const auto ours = Lines(RunProbe({QStringLiteral("pages"), QString::fromStdString(file)}, &code));
  ASSERT_EQ(code, 0) << file;
  // Stops here if the counts differ, because the loop indexes both lists by the same number. The
  // message tests for empty lists before it shows their first lines.
  ASSERT_EQ(ours.size(), oracle.size()) << file << ": " << (ours.empty() ? "" : ours[0]) << " vs "
                                        << (oracle.empty() ? "" : oracle[0]);
  for (size_t i = 0; i < ours.size(); ++i) {
    auto k = known.find(int(i));
    EXPECT_TRUE(SameLine(ours[i], k != known.end() ? k->second : oracle[i]))
        << file << "\n ours " << ours[i] << "\n them " << oracle[i];
  }
}

// Each oracle line is a page number followed by the object numbers of its content streams. The
// streams are fetched with qpdf and compared byte for byte with what the probe prints for that
// page.
void CompareContents(const std::string& file, int maxPages) {
  const auto sections = OracleSections("contents", {file});
  const auto it = sections.find(file);
  ASSERT_NE(it, sections.end());
  for (const std::string& line : it->second) {
    if (line.rfind("skip", 0) == 0) return;
    auto words = Words(line);
    const int page = std::atoi(words[0].c_str());
    if (page > maxPages) break;
    // What is left after the page number are the stream numbers. A page without contents leaves
    // none, and both sides must then be empty.
    words.erase(words.begin());
    bool ok = true;
    const std::string theirs = QpdfContent(file, words, &ok);
    if (!ok) continue;
    int code = 0;
    const std::string ours =
        RunProbe({QStringLiteral("content"), QString::fromStdString(file), QString::number(page)}, &code);
    EXPECT_EQ(code, 0) << file << " page " << page;
    // Compares inside EXPECT_TRUE and reports the sizes, since EXPECT_EQ would print both
    // contents, which can be long and binary.
    EXPECT_TRUE(ours == theirs) << file << " page " << page << ": " << ours.size() << " bytes vs " << theirs.size();
  }
}

}  // namespace

TEST(PageOracles, FixtureTreeBoxesResourcesAndContents) {
  if (!HaveOracles()) GTEST_SKIP() << "qpdf, pdfinfo, pdfimages or /usr/bin/python3 missing";
  const std::string trees = (Fixtures() / "trees.pdf").string();
  const auto sections = OracleSections("pages", {trees});
  const auto& oracle = sections.at(trees);
  ASSERT_FALSE(oracle.empty());
  // Fixes what the oracle says before one of its lines is replaced below. If another poppler
  // judged page 3 differently, the test would stop here and not hide it behind the replacement.
  ASSERT_EQ(oracle[0], "pages 7");
  // Page 3's own crop box lies wholly outside its media box: poppler shows a
  // page of no size there, this reader lets the node's crop box apply.
  ASSERT_EQ(oracle[3], "3 media 0.00 0.00 600.00 800.00 crop 600.00 800.00 600.00 800.00 rotate 90 userunit 1 size 0.00 0.00");
  // The node's crop box, 20 to 580 by 20 to 780, is 560 wide and 760 high. Turned by 90 that is
  // 760 by 560.
  ComparePages(trees, oracle,
               {{3, "3 media 0.00 0.00 600.00 800.00 crop 20.00 20.00 580.00 780.00 rotate 90 userunit 1 size 760.00 560.00"}});
  const auto resources = OracleSections("resources", {trees});
  EXPECT_EQ(Lines(RunProbe({QStringLiteral("resources"), QString::fromStdString(trees)})), resources.at(trees));
  // The bound lies above the seven pages of the file, so every page is compared.
  CompareContents(trees, 1000);
  // "Contents" an empty dictionary: no content (poppler refuses the page).
  const std::string dict = (Fixtures() / "contents-dict.pdf").string();
  int code = 0;
  // The exit code is checked along with the empty output, as a failed run could print nothing too.
  EXPECT_EQ(RunProbe({QStringLiteral("content"), QString::fromStdString(dict), QStringLiteral("1")}, &code), "");
  EXPECT_EQ(code, 0);
}

TEST(PageOracles, PagesNamingAPageReadsAsPdfinfoShowsIt) {
  if (!HaveOracles()) GTEST_SKIP() << "qpdf, pdfinfo, pdfimages or /usr/bin/python3 missing";
  const std::string file = (Fixtures() / "pagepage.pdf").string();
  const auto info = orvotest::Run("pdfinfo", {QStringLiteral("-box"), QString::fromStdString(file)});
  // First makes sure that pdfinfo reads the file as described; the text expected of the probe is
  // then written out in full. The box of 200 by 300 turned by 270 gives the size 300 by 200.
  ASSERT_NE(info.out.find("Pages:           1"), std::string::npos) << info.out;
  ASSERT_NE(info.out.find("MediaBox:            0.00     0.00   200.00   300.00"), std::string::npos) << info.out;
  EXPECT_EQ(RunProbe({QStringLiteral("pages"), QString::fromStdString(file)}),
            "pages 1\n1 media 0.00 0.00 200.00 300.00 crop 0.00 0.00 200.00 300.00 rotate 270 userunit 1 size 300.00 "
            "200.00\n");
}

TEST(PageOracles, ImagesAsPdfimagesListsThem) {
  if (!HaveOracles()) GTEST_SKIP() << "qpdf, pdfinfo, pdfimages or /usr/bin/python3 missing";
  for (const char* name : {"img-gray", "img-rgb", "img-cmyk", "img-mono", "img-masks", "img-smask"}) {
    const std::string file = (Fixtures() / (std::string(name) + ".pdf")).string();
    // pdfimages: "page num type width height color comp bpc ..."
    std::vector<std::string> theirs, ours;
    const auto listed = orvotest::Run("pdfimages", {QStringLiteral("-list"), QString::fromStdString(file)});
    const auto rows = Lines(listed.out);
    // The first two rows are the column titles and a line of dashes.
    for (size_t i = 2; i < rows.size(); ++i) {
      const auto w = Words(rows[i]);
      if (w.size() < 8) continue;
      // Keeps type, width, height, comp and bpc. Column 5, the colour name, is left out, and so
      // are page and number.
      theirs.push_back(w[2] + " " + w[3] + " " + w[4] + " " + w[6] + " " + w[7]);
    }
    for (const std::string& line : Lines(RunProbe({QStringLiteral("images"), QString::fromStdString(file)}))) {
      auto w = Words(line);
      ASSERT_GE(w.size(), 6u) << name << ": " << line;
      // The probe's first word has no counterpart in the kept columns and is dropped.
      ours.push_back(w[1] + " " + w[2] + " " + w[3] + " " + w[4] + " " + w[5]);
    }
    // The two tools may list images in different orders, so both lists are sorted. An image listed
    // twice still has to appear twice on the other side.
    std::sort(theirs.begin(), theirs.end());
    std::sort(ours.begin(), ours.end());
    // Without this, two empty lists would be equal and the test would pass having compared
    // nothing.
    EXPECT_FALSE(theirs.empty()) << name;
    EXPECT_EQ(ours, theirs) << name;
  }
}

TEST(PageOracles, CorpusPageCountsBoxesResourcesAndContents) {
  const fs::path corpus = orvotest::CorpusDir();
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "the shared corpus is missing: " << corpus.string();
  if (!HaveOracles()) GTEST_SKIP() << "qpdf, pdfinfo, pdfimages or /usr/bin/python3 missing";
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(corpus))
    if (entry.is_regular_file() && entry.path().extension() == ".pdf" && entry.file_size() < 4 * 1024 * 1024)
      files.push_back(entry.path().string());
  // Directories are walked in no fixed order; sorting first gives the sampling the same list each
  // time.
  std::sort(files.begin(), files.end());
  files = orvotest::SampleCorpus("PageOracles", std::move(files));
  const auto pageOracle = OracleSections("pages", files);
  const auto resourceOracle = OracleSections("resources", files);
  int compared = 0, lostCatalogPages = 0, contentFiles = 0;
  for (const std::string& file : files) {
    const auto it = pageOracle.find(file);
    if (it == pageOracle.end() || it->second.empty() || it->second[0].rfind("skip", 0) == 0) continue;
    int code = 0;
    const auto ours = Lines(RunProbe({QStringLiteral("pages"), QString::fromStdString(file)}, &code));
    // The probe failed or found no pages where the oracle has some. That is accepted only if the
    // object listing shows no catalog with "Pages"; the file is then counted and left out of the
    // comparisons.
    if ((code != 0 || (!ours.empty() && ours[0] == "pages 0")) && it->second[0] != "pages 0") {
      // Only where this reader's object table lost the catalog's "Pages"
      // (a repair of the cross-reference data outside the page tree).
      const std::string objects = RunProbe({QStringLiteral("objects"), QString::fromStdString(file)});
      bool catalogHasPages = false;
      for (const std::string& line : Lines(objects)) {
        if (line.find("/Type /Catalog") != std::string::npos && line.find("/Pages ") != std::string::npos)
          catalogHasPages = true;
      }
      EXPECT_FALSE(catalogHasPages) << file << ": the catalog names its pages, the tree gave none";
      ++lostCatalogPages;
      continue;
    }
    ASSERT_EQ(code, 0) << file;
    ++compared;
    // A failed ASSERT in the helper returns from the helper alone, so the loop goes on to the next
    // file.
    ComparePages(file, it->second);
    const auto r = resourceOracle.find(file);
    // A name with a malformed "#" escape ("/Im#1 "): qpdf makes a byte of the
    // single digit, the file layer keeps the characters; not a page matter.
    const bool malformedNames = file.find("name-pound-images") != std::string::npos;
    if (!malformedNames && r != resourceOracle.end() && (r->second.empty() || r->second[0].rfind("skip", 0) != 0)) {
      EXPECT_EQ(Lines(RunProbe({QStringLiteral("resources"), QString::fromStdString(file)})), r->second) << file;
    }
    // Contents cost a qpdf run for each stream, so they are compared for at most 150 files and the
    // first two pages of each. A section longer than one line has at least one page after the
    // count.
    if (contentFiles < 150 && it->second.size() > 1) {
      ++contentFiles;
      CompareContents(file, 2);
    }
  }
  std::printf("compared %d files, %d whose object table lost the catalog's pages, contents of %d\n", compared,
              lostCatalogPages, contentFiles);
  // Guards against a run that skips nearly everything and still passes. The number needed shrinks
  // with the sampling: if CorpusSample gives 10, more than 10 files must be compared.
  EXPECT_GT(compared, 100 / orvotest::CorpusSample());
  EXPECT_LT(lostCatalogPages, 20);
}

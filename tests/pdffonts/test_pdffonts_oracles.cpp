// pdfprobe fonts against pdffonts (name, emb, sub, uni by object number) and
// every substitute against fc-match, on fixtures made with pikepdf and on
// the shared corpus.

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <filesystem>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Compares the font listing of pdfprobe with that of pdffonts, and its substitutes with fc-match.
// Both listings are parsed into maps keyed by object number, so the order in which the tools print
// fonts does not matter. The comparison walks the pdffonts rows, checks the four shared columns,
// and for a font that is not embedded asks fc-match for the family, weight and slant the probe
// chose. One test runs this on PDFs generated by a Python script and also pins some substitute
// families; the other runs it over a corpus folder and sums the fonts compared.
const char* const kPython = "/usr/bin/python3";

QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }

// Keeps empty fields, so column numbers stay fixed: "a", two tabs and "b" give three parts, and an
// empty string gives one empty part.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// The values stay as the tools print them, so both sides must use the same words, such as "no".
struct TFontRow {
  std::string Name, Emb, Sub, Uni;
};

// pdffonts: the name is the first column, the last five emb sub uni obj gen.
std::map<int, TFontRow> PdfFonts(const fs::path& file) {
  std::map<int, TFontRow> rows;
  orvotest::ProcessResult r = orvotest::Run("pdffonts", {QString::fromStdString(file.string())});
  std::istringstream in(r.out);
  std::string line;
  // The first two lines are the column titles and the rule beneath them.
  std::getline(in, line);
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.size() < 6) continue;
    const size_t n = w.size();
    // Columns are counted from the end because the type may contain a space. In "X CID TrueType
    // Identity-H yes no yes 8 0" there are nine words, so the object number is word 7 and emb is
    // word 4. An unnamed font is rewritten to the probe's "-".
    rows[std::stoi(w[n - 2])] = {w[0] == "[none]" ? "-" : w[0], w[n - 5], w[n - 4], w[n - 3]};
  }
  return rows;
}

// A probe line with its optional substitute, which stays empty when the line has no columns for
// one.
struct TProbeRow {
  TFontRow Row;
  std::vector<std::string> Substitute;  // family weight slant file index
};

std::map<int, TProbeRow> ProbeFonts(const fs::path& file, int& exitCode) {
  std::map<int, TProbeRow> rows;
  orvotest::ProcessResult r = orvotest::Run(Probe(), {"fonts", QString::fromStdString(file.string())});
  exitCode = r.exitCode;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f = Split(line, '\t');
    if (f.size() < 6) continue;
    // Column 0 is the object number used as the key; column 1 is not compared and is left out.
    TProbeRow row{{f[2], f[3], f[4], f[5]}, {}};
    // Eleven columns are the six fixed ones plus the five of a substitute; a line of another
    // length leaves the substitute empty, which the comparison then reports for a font that is not
    // embedded.
    if (f.size() == 11) row.Substitute.assign(f.begin() + 6, f.end());
    rows[std::stoi(f[0])] = row;
  }
  return rows;
}

// Compares one file; answers the number of fonts compared.
int CompareFile(const fs::path& file) {
  SCOPED_TRACE(file.string());
  int exitCode = 0;
  const std::map<int, TProbeRow> ours = ProbeFonts(file, exitCode);
  const std::map<int, TFontRow> theirs = PdfFonts(file);
  EXPECT_EQ(exitCode, 0);
  for (const auto& [number, row] : theirs) {
    auto it = ours.find(number);
    if (it == ours.end()) {
      ADD_FAILURE() << "font " << number << " missing";
      continue;
    }
    const TFontRow& o = it->second.Row;
    EXPECT_EQ(o.Name, row.Name) << number;
    EXPECT_EQ(o.Emb, row.Emb) << number;
    EXPECT_EQ(o.Sub, row.Sub) << number;
    EXPECT_EQ(o.Uni, row.Uni) << number;
    const std::vector<std::string>& s = it->second.Substitute;
    // A substitute is required only where pdffonts says the font is not embedded.
    if (row.Emb == "no") {
      EXPECT_EQ(s.size(), 5u) << number << " has no substitute";
      if (s.size() == 5) {
        // The probe's own family, weight and slant go back to fontconfig, which must pick the same
        // file and face index.
        const QString pattern = QString::fromStdString(s[0] + ":weight=" + s[1] + ":slant=" + s[2]);
        orvotest::ProcessResult m = orvotest::Run("fc-match", {"-f", "%{file}\t%{index}", pattern});
        EXPECT_EQ(m.out, s[3] + "\t" + s[4]) << pattern.toStdString();
      }
    }
  }
  // The loop finds fonts the probe lacks; the sizes also reveal fonts that only the probe lists.
  EXPECT_EQ(ours.size(), theirs.size());
  return int(theirs.size());
}

bool HaveTools() { return orvotest::HaveTool("pdffonts") && orvotest::HaveTool("fc-match"); }

}  // namespace

TEST(PdfFontsOracles, FixturesAgreeWithPdffonts) {
  if (!HaveTools()) GTEST_SKIP() << "pdffonts or fc-match missing";
  orvotest::TempDir dir;
  const QString script = QString::fromStdString((orvotest::SourceDir() / "tests/oracles/font_fixtures.py").string());
  orvotest::ProcessResult made = orvotest::Run(kPython, {script, QString::fromStdString(dir.Path().string())});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(CompareFile(dir / "simple.pdf"), 6);
  EXPECT_EQ(CompareFile(dir / "cid.pdf"), 2);
  // The substitutes the names ask for.
  int exitCode = 0;
  auto simple = ProbeFonts(dir / "simple.pdf", exitCode);
  ASSERT_FALSE(simple.empty());
  // Maps a font name to "family/slant". Embedded fonts are not entered, and looking up an absent
  // name gives an empty string, which fails the comparisons below.
  std::map<std::string, std::string> families;
  for (const auto& [n, row] : simple)
    if (!row.Substitute.empty()) families[row.Row.Name] = row.Substitute[0] + "/" + row.Substitute[2];
  EXPECT_EQ(families["Helvetica"], "Nimbus Sans/0");
  EXPECT_EQ(families["Arial,Bold"], "Liberation Sans/0");
  // In fontconfig slant 100 is italic and 0 is roman.
  EXPECT_EQ(families["Times-Italic"], "Nimbus Roman/100");
  // "Wittenberg" holds no style word: upright.
  EXPECT_EQ(families["ABCDEF+Wittenberg-Regular"].substr(families["ABCDEF+Wittenberg-Regular"].find('/')), "/0");
}

TEST(PdfFontsOracles, CorpusAgreesWithPdffonts) {
  if (!HaveTools()) GTEST_SKIP() << "pdffonts or fc-match missing";
  ORVO_REQUIRE_CORPUS("sample-files");
  int fonts = 0;
  for (const auto& entry : fs::recursive_directory_iterator(orvotest::CorpusDir() / "sample-files")) {
    if (entry.path().extension() != ".pdf") continue;
    // Neither tool is given a password, so files whose path mentions one are left out.
    if (entry.path().string().find("password") != std::string::npos) continue;
    fonts += CompareFile(entry.path());
  }
  // An empty or misplaced corpus folder would otherwise pass without a comparison.
  EXPECT_GT(fonts, 20);
}

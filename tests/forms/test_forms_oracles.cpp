// pdfprobe annots and fields against a pikepdf dump and qpdf --json, on the
// fixtures made here with pikepdf and on the shared corpus.

#include "pdf/core/pdf_number_text.h"
#include "tests/forms/form_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Runs pdfprobe and a separate oracle script on the same PDFs and compares their text output line
// by line. Compare first collects the oracle's answers for the whole list through OracleSections,
// then starts pdfprobe per file and command, pairing annotations by position and fields by name.
// Its count of compared lines lets the tests fail when nothing was really checked. The password
// test needs no oracle and looks at exit codes alone.
QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }

// A final newline adds no empty last line, but blank lines inside stay: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Split(const std::string& s, char c) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, c)) parts.push_back(part);
  // getline yields nothing after a closing separator, so the empty last part is added here:
  // "a\tb\t" gives three parts. Without it an annotation line with an empty last column would fail
  // the count of six.
  if (!s.empty() && s.back() == c) parts.emplace_back();
  return parts;
}

// Equal field by field; the rectangle's numbers within 0.01.
bool SameAnnotation(const std::string& ours, const std::string& theirs) {
  const auto a = Split(ours, '\t'), b = Split(theirs, '\t');
  if (a.size() != 6 || b.size() != 6) return false;
  for (size_t i = 0; i < 6; ++i) {
    // Column 2 is the rectangle; the other five must match as text.
    if (i != 2) {
      if (a[i] != b[i]) return false;
      continue;
    }
    const auto x = Split(a[i], ' '), y = Split(b[i], ' ');
    if (x.size() != 4 || y.size() != 4) return false;
    for (size_t k = 0; k < 4; ++k) {
      double p = 0, q = 0;
      // The limit is slightly above 0.01 because binary rounding can push a difference of one
      // hundredth over it: 1.01 - 1 comes out a little larger than 0.01. A number that does not
      // parse counts as a mismatch.
      if (!pdf::PDFParseDouble(x[k], p) || !pdf::PDFParseDouble(y[k], q) || std::fabs(p - q) > 0.0101) return false;
    }
  }
  return true;
}

// "== FILE" sections of an oracle run over many files.
std::map<std::string, std::vector<std::string>> OracleSections(const char* what, const std::vector<std::string>& files) {
  std::map<std::string, std::vector<std::string>> sections;
  // Batches keep each command line bounded: 450 files make runs of 200, 200 and 50.
  for (size_t start = 0; start < files.size(); start += 200) {
    QStringList args{formtest::Oracle("annot_oracles.py"), QString::fromLatin1(what)};
    for (size_t i = start; i < std::min(files.size(), start + 200); ++i) args << QString::fromStdString(files[i]);
    const auto result = orvotest::Run(formtest::kPython, args, {}, 1800000);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Stays null until the first header, so earlier output is dropped. Pointers into a std::map
    // survive later insertions.
    std::vector<std::string>* current = nullptr;
    for (const std::string& line : Lines(result.out)) {
      // The rest of the header is the key, and Compare looks it up by the path it passed in, so
      // the script must echo paths unchanged. A header with no lines after it still makes an empty
      // section, which means nothing was found, not that the file was unreadable.
      if (line.rfind("== ", 0) == 0)
        current = &sections[line.substr(3)];
      else if (current)
        current->push_back(line);
    }
  }
  return sections;
}

bool HaveOracles() { return orvotest::HaveTool("qpdf") && formtest::HavePikepdf(); }

// Compares the files the oracle could read; answers how many lines were
// compared. Files the file reader refuses (its own tests cover them) are
// left out when `skipRefused`.
int Compare(const std::vector<std::string>& files, bool skipRefused = false) {
  const auto annots = OracleSections("annots", files);
  const auto fields = OracleSections("fields", files);
  int compared = 0;
  for (const std::string& file : files) {
    auto a = annots.find(file);
    if (a != annots.end() && std::find(a->second.begin(), a->second.end(), "!error") == a->second.end()) {
      const auto r = orvotest::Run(Probe(), {QStringLiteral("annots"), QString::fromStdString(file)}, {}, 120000);
      // Leaves the whole file, so its fields are not compared either.
      if (skipRefused && r.exitCode == 1) continue;
      EXPECT_EQ(r.exitCode, 0) << file << r.err;
      const auto ours = Lines(r.out);
      EXPECT_EQ(ours.size(), a->second.size()) << file;
      // Unequal sizes are already reported above; the smaller one keeps both indexes in range.
      for (size_t i = 0; i < std::min(ours.size(), a->second.size()); ++i, ++compared)
        EXPECT_TRUE(SameAnnotation(ours[i], a->second[i])) << file << "\n ours " << ours[i] << "\n them " << a->second[i];
    }
    auto f = fields.find(file);
    if (f != fields.end() && std::find(f->second.begin(), f->second.end(), "!error") == f->second.end()) {
      const auto r = orvotest::Run(Probe(), {QStringLiteral("fields"), QString::fromStdString(file)}, {}, 120000);
      if (skipRefused && r.exitCode == 1) continue;
      EXPECT_EQ(r.exitCode, 0) << file << r.err;
      // Keyed by the first column; if a name repeats, the last line wins.
      std::map<std::string, std::string> ours;
      for (const std::string& line : Lines(r.out)) ours[Split(line, '\t')[0]] = line;
      // Every field qpdf lists (reachable from "Fields") is ours, equal.
      for (const std::string& line : f->second) {
        ++compared;
        // A name pdfprobe did not print yields an empty string here and so fails. Extra fields of
        // ours go unnoticed.
        EXPECT_EQ(ours[Split(line, '\t')[0]], line) << file;
      }
    }
  }
  return compared;
}

}  // namespace

TEST(FormOracles, FixturesAgreeWithPikepdfAndQpdf) {
  if (!HaveOracles()) GTEST_SKIP() << "qpdf or /usr/bin/python3 with pikepdf is missing";
  std::vector<std::string> files;
  for (const char* name : {"annots.pdf", "fields.pdf", "flatten.pdf", "xfa2.pdf", "xfa-bad.pdf"})
    files.push_back((formtest::Fixtures() / name).string());
  EXPECT_GT(Compare(files), 40);
}

TEST(FormOracles, CorpusAgreesWithPikepdfAndQpdf) {
  ORVO_REQUIRE_CORPUS("");
  if (!HaveOracles()) GTEST_SKIP() << "qpdf or /usr/bin/python3 with pikepdf is missing";
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(orvotest::CorpusDir()))
    if (entry.is_regular_file() && entry.path().extension() == ".pdf") files.push_back(entry.path().string());
  // Directory order is unspecified; sorting gives the sampling the same input order each time.
  std::sort(files.begin(), files.end());
  if (files.empty()) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / "*.pdf");
  files = orvotest::SampleCorpus("FormOracles", std::move(files));
  // A sampled run may hold few files, so one compared line is enough there; a full run needs more
  // than 1000.
  EXPECT_GT(Compare(files, true), orvotest::CorpusSample() > 1 ? 0 : 1000);
}

TEST(FormOracles, PasswordIsPassedOn) {
  ORVO_REQUIRE_CORPUS("sample-files/005-libreoffice-writer-password/libreoffice-writer-password.pdf");
  const std::string file =
      (orvotest::CorpusDir() / "sample-files/005-libreoffice-writer-password/libreoffice-writer-password.pdf").string();
  for (const char* command : {"annots", "fields"}) {
    // Without the password the exit code is 1, the same one Compare takes as a refusal.
    EXPECT_EQ(orvotest::Run(Probe(), {QString::fromLatin1(command), QString::fromStdString(file)}).exitCode, 1);
    EXPECT_EQ(orvotest::Run(Probe(), {QString::fromLatin1(command), QString::fromStdString(file),
                                      QStringLiteral("--password"), QStringLiteral("openpassword")})
                  .exitCode,
              0);
  }
}

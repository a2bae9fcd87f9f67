// Text-field appearances through pdfprobe against outside tools: `appearances
// IN OUT --fields` on fixtures (plain, aligned, automatic size, multi-line,
// password, comb) and on the corpus's form files; after qpdf
// --flatten-annotations=all pdftotext -bbox finds each field's text inside
// its widget, mutool finds each comb character inside its own cell, a
// field's one line sits centred in its widget (also a multi-line field's
// in a box lower than its line);
// pdftoppm draws the plain fields where qpdf --generate-appearances draws
// them; the appearance streams are the same under de_DE.UTF-8 as under C.

#include "tests/forms/form_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/support/numbers.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }
QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

std::vector<std::string> Split(const std::string& s, char c) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, c)) parts.push_back(part);
  if (!s.empty() && s.back() == c) parts.emplace_back();
  return parts;
}

// The oracle's lines by their first column.
std::map<std::string, std::vector<std::string>> Table(const std::string& text) {
  std::map<std::string, std::vector<std::string>> table;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto parts = Split(line, '\t');
    if (!parts.empty()) table[parts[0]] = parts;
  }
  return table;
}

std::map<std::string, std::vector<std::string>> Oracle(const char* mode, const fs::path& out,
                                                       const fs::path& in = {}) {
  QStringList args{formtest::Oracle("text_field_oracles.py"), QString::fromLatin1(mode), Q(out)};
  if (!in.empty()) args << Q(in);
  const auto r = orvotest::Run(formtest::kPython, args, {}, 600000);
  EXPECT_EQ(r.exitCode, 0) << mode << " " << r.err;
  return Table(r.out);
}

// `pdfprobe appearances IN OUT --fields` (under the locale when given).
void Build(const fs::path& in, const fs::path& out, const char* locale = nullptr) {
  QStringList args{QStringLiteral("appearances"), Q(in), Q(out), QStringLiteral("--fields")};
  orvotest::ProcessResult r;
  if (locale)
    r = orvotest::Run(QStringLiteral("/usr/bin/env"),
                      QStringList{QStringLiteral("LC_ALL=%1").arg(QString::fromLatin1(locale)), Probe()} + args, {},
                      120000);
  else
    r = orvotest::Run(Probe(), args, {}, 120000);
  ASSERT_EQ(r.exitCode, 0) << in << r.err;
  EXPECT_EQ(r.err, std::string()) << in;
  const auto check = orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), Q(out)});
  EXPECT_TRUE(check.exitCode == 0 || check.exitCode == 3) << out << check.out << check.err;
}

bool HaveOracles() {
  return orvotest::HaveTool("qpdf") && orvotest::HaveTool("pdftoppm") && orvotest::HaveTool("pdftotext") &&
         orvotest::HaveTool("mutool") && formtest::HavePikepdf() && fs::exists("/usr/share/fonts/truetype/dejavu");
}

#define REQUIRE_ORACLES()                                                                                   \
  do {                                                                                                      \
    if (!HaveOracles()) GTEST_SKIP() << "qpdf, poppler-utils, mupdf-tools or /usr/bin/python3 with pikepdf is missing"; \
  } while (0)

const fs::path& Fixture() {
  static orvotest::TempDir temp;
  static const fs::path file = [] {
    const fs::path folder = temp.Path() / "text-fields";
    const auto r = orvotest::Run(formtest::kPython, {formtest::Oracle("text_field_fixtures.py"), Q(folder)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return folder / "textfields.pdf";
  }();
  return file;
}

}  // namespace

TEST(TextFieldOracles, FixtureTextsStandInsideTheirWidgets) {
  REQUIRE_ORACLES();
  orvotest::TempDir temp;
  const fs::path out = temp.Path() / "out.pdf";
  Build(Fixture(), out);
  const auto words = Oracle("words", out);
  const std::map<std::string, std::string> expected = {
      {"plain", "Hello World"},
      {"right", "Right side"},
      {"centred", "In the middle"},
      {"auto", "Automatic size"},
      {"autolong", "A rather long value that has to shrink"},
      {"multi", "First line Second line here Third"},
      {"automl", "Upper text Lower text"},
      {"password", "******"},
      {"comb", "A B C 1 2 3"},
      {"combq", "X Y Z"},
      {"plain2", "Second plain 0123"},
      {"plain3", "Large"},
      {"twolines", "top"},
      // Lines joined by LF: sized so that all three stand inside.
      {"automl3", "a b c"},
  };
  for (const auto& [name, text] : expected) {
    ASSERT_EQ(words.count(name), 1u) << name;
    EXPECT_EQ(words.at(name).at(1), text) << name;
  }
  // Each comb character in its own cell: left-justified from the first
  // cell; three characters of seven cells centred start two cells in.
  const auto cells = Oracle("cells", out);
  EXPECT_EQ(cells.at("comb").at(1), "A:0 B:1 C:2 1:3 2:4 3:5");
  EXPECT_EQ(cells.at("combq").at(1), "X:2 Y:3 Z:4");
}

TEST(TextFieldOracles, OneLineSitsCentredInItsWidget) {
  REQUIRE_ORACLES();
  orvotest::TempDir temp;
  const fs::path fixture = temp.Path() / "fixture.pdf";
  Build(Fixture(), fixture);
  std::vector<std::pair<fs::path, std::vector<std::string>>> files = {
      {fixture, {"plain", "right", "centred", "auto", "autolong", "password", "plain2", "plain3"}}};
  // LibreOffice's form: "First Name" single-line, "First Name_2" multi-line
  // in a box lower than its 11-point line.
  const fs::path libreoffice = orvotest::CorpusDir() / "sample-files/012-libreoffice-form/libreoffice-form.pdf";
  if (fs::exists(libreoffice)) {
    Build(libreoffice, temp.Path() / "libreoffice.pdf");
    files.push_back({temp.Path() / "libreoffice.pdf", {"First Name", "First Name_2"}});
  } else {
    std::cout << "[  NOTE    ] " << libreoffice << " is missing: the fixture alone is checked\n";
  }
  for (const auto& [file, names] : files) {
    const auto middles = Oracle("middles", file);
    for (const std::string& name : names) {
      ASSERT_EQ(middles.count(name), 1u) << file << " " << name;
      EXPECT_LE(std::fabs(orvotest::Number(middles.at(name).at(1))), 1.0) << file << " " << name;
    }
  }
}

TEST(TextFieldOracles, PlainFieldsLookAsQpdfDrawsThem) {
  REQUIRE_ORACLES();
  orvotest::TempDir temp;
  const fs::path out = temp.Path() / "out.pdf";
  Build(Fixture(), out);
  // qpdf's own appearances honour neither "Q", comb, password, the
  // automatic size nor line breaks: the fields without them compare.
  const auto iou = Oracle("pictures", out, Fixture());
  for (const char* name : {"plain", "plain2", "plain3"}) {
    ASSERT_EQ(iou.count(name), 1u) << name;
    EXPECT_GE(orvotest::Number(iou.at(name).at(1)), 0.5) << name;
  }
}

TEST(TextFieldOracles, AppearanceStreamsDoNotDependOnTheLocale) {
  REQUIRE_ORACLES();
  orvotest::TempDir temp;
  const fs::path c = temp.Path() / "c.pdf", de = temp.Path() / "de.pdf";
  Build(Fixture(), c, "C");
  Build(Fixture(), de, "de_DE.UTF-8");
  const auto a = Oracle("streams", c), b = Oracle("streams", de);
  EXPECT_EQ(a.size(), 14u);
  EXPECT_EQ(a, b);
}

TEST(TextFieldOracles, CorpusFieldValuesStandInsideTheirWidgets) {
  ORVO_REQUIRE_CORPUS("qpdf/qtest/need-appearances.pdf");
  REQUIRE_ORACLES();
  orvotest::TempDir temp;
  int values = 0;
  for (const char* name : {"qpdf/qtest/need-appearances.pdf", "qpdf/qtest/manual-appearances.pdf",
                           "sample-files/010-pdflatex-forms/pdflatex-forms.pdf",
                           "sample-files/012-libreoffice-form/libreoffice-form.pdf"}) {
    const fs::path in = orvotest::CorpusDir() / name;
    if (!fs::exists(in)) continue;
    const fs::path out = temp.Path() / in.filename();
    Build(in, out);
    for (const auto& [field, parts] : Oracle("words", out)) {
      const std::string value = parts.size() > 2 ? parts[2] : std::string();
      if (value.empty()) continue;
      ++values;
      EXPECT_EQ(parts.at(1), value) << name << " " << field;
    }
  }
  // need-appearances.pdf has two filled text fields, libreoffice-form.pdf one.
  EXPECT_GE(values, 3);
}

// The field kinds through pdfprobe against outside tools: `fields` against
// qpdf --json (and pikepdf for "Opt" and "AS") on the fixtures, their
// malformed copies and the corpus's form files; `appearances --fields`
// against pdftoppm of the files' own appearances (check boxes and radio
// buttons on where they were on) and pdftotext -bbox of the flattened
// output (the texts of combo and list boxes inside their widgets).

#include "tests/forms/field_kind_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/support/numbers.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }

// std::getline drops the line end and reports no extra line after a final one, so "a\nb\n" gives
// two entries, "a" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Keeps empty columns, also a last one: std::getline alone would stop after "a" for "a\t", so the
// closing separator adds the empty part back. An empty string gives no parts at all, so only a
// nonempty line may be indexed with [0].
std::vector<std::string> Split(const std::string& s, char c) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, c)) parts.push_back(part);
  if (!s.empty() && s.back() == c) parts.emplace_back();
  return parts;
}

bool HaveOracles() {
  return orvotest::HaveTool("qpdf") && orvotest::HaveTool("pdftoppm") && orvotest::HaveTool("pdftotext") &&
         formtest::HavePikepdf();
}

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in;
// inside a helper it would leave only the helper and the test would go on. The do/while makes it
// one statement.
#define REQUIRE_ORACLES()                                                                              \
  do {                                                                                                 \
    if (!HaveOracles()) GTEST_SKIP() << "qpdf, poppler-utils or /usr/bin/python3 with pikepdf is missing"; \
  } while (0)

// The corpus's files with forms of every kind.
std::vector<fs::path> CorpusForms() {
  std::vector<fs::path> files;
  for (const char* name : {"qpdf/qtest/field-types.pdf", "qpdf/qtest/button-set.pdf", "qpdf/qtest/button-set-broken.pdf",
                           "qpdf/qtest/need-appearances.pdf", "qpdf/qtest/need-appearances2.pdf",
                           "qpdf/qtest/need-appearances-more.pdf", "qpdf/qtest/need-appearances-utf8.pdf",
                           "qpdf/qtest/form-no-need-appearances.pdf", "qpdf/qtest/form-no-need-appearances-filled.pdf",
                           "qpdf/qtest/form-filled-by-acrobat.pdf", "qpdf/qtest/form-filled-with-atril.pdf",
                           "qpdf/qtest/form-errors.pdf", "qpdf/qtest/form-bad-fields-array.pdf",
                           "qpdf/qtest/form-document-defaults.pdf", "qpdf/qtest/field-parse-errors.pdf",
                           "qpdf/qtest/sample-form.pdf", "qpdf/qtest/shared-unnamed-field.pdf",
                           "qpdf/qtest/appearances-a.pdf", "qpdf/qtest/appearances-b.pdf", "qpdf/qtest/manual-appearances.pdf",
                           "sample-files/010-pdflatex-forms/pdflatex-forms.pdf",
                           "sample-files/012-libreoffice-form/libreoffice-form.pdf"}) {
    const fs::path path = orvotest::CorpusDir() / name;
    // Files absent from the corpus drop out silently, so the tests that use this list also demand
    // a minimum number of comparisons.
    if (fs::exists(path)) files.push_back(path);
  }
  return files;
}

// `pdfprobe fields` against the oracle, line by line by object number;
// answers the lines compared.
int CompareFields(const std::vector<fs::path>& files) {
  // One oracle process handles all the files; its output is then cut into sections, one for each
  // file, headed "== " and the path.
  QStringList args{formtest::Oracle("annot_oracles.py"), QStringLiteral("fields")};
  for (const fs::path& f : files) args << QString::fromStdString(f.string());
  const auto oracle = orvotest::Run(formtest::kPython, args, {}, 600000);
  EXPECT_EQ(oracle.exitCode, 0) << oracle.err;
  // The key is the path as the oracle echoes it, so it has to be spelled just as it was passed in
  // args.
  std::map<std::string, std::vector<std::string>> sections;
  // Points into the map; inserting further sections does not move existing std::map elements, so
  // the pointer stays valid. Lines before the first heading find it null and are dropped.
  std::vector<std::string>* current = nullptr;
  for (const std::string& line : Lines(oracle.out)) {
    if (line.rfind("== ", 0) == 0)
      current = &sections[line.substr(3)];
    else if (current)
      current->push_back(line);
  }
  int compared = 0;
  for (const fs::path& f : files) {
    // A file the oracle printed no section for gets an empty one here and adds nothing to the
    // count, which is why callers check the returned number.
    const auto& theirs = sections[f.string()];
    // The oracle could not read this file, so there is nothing to compare with and pdfprobe is not
    // run on it.
    if (std::find(theirs.begin(), theirs.end(), "!error") != theirs.end()) continue;
    const auto r = orvotest::Run(Probe(), {QStringLiteral("fields"), QString::fromStdString(f.string())}, {}, 120000);
    EXPECT_EQ(r.exitCode, 0) << f << r.err;
    std::map<std::string, std::string> ours;
    for (const std::string& line : Lines(r.out)) ours[Split(line, '\t')[0]] = line;
    for (const std::string& line : theirs) {
      ++compared;
      // A line pdfprobe did not print is looked up as an empty string, so a missing field shows up
      // as a difference from the oracle's line.
      EXPECT_EQ(ours[Split(line, '\t')[0]], line) << f;
    }
  }
  return compared;
}

// Check boxes and radio buttons fill State, DarkIn (from the reference file) and DarkOut (from the
// rebuilt one); the other kinds fill only Words.
struct TWidgetLine {
  std::string Kind, Name, State, Words;
  double DarkIn = 0, DarkOut = 0;
};

// `appearances IN OUT --fields`, then the widgets of IN as pdftoppm draws
// IN and OUT (and pdftotext reads OUT flattened).
std::vector<TWidgetLine> Rebuild(const fs::path& in, const fs::path& out, const fs::path& original) {
  // The reference picture comes from `original`, not from `in`: an input stripped of its
  // appearances shows nothing to compare with, so the caller names the file that still has them.
  // For an input with its own appearances both can be the same file.
  const auto built = orvotest::Run(Probe(), {QStringLiteral("appearances"), QString::fromStdString(in.string()),
                                             QString::fromStdString(out.string()), QStringLiteral("--fields")},
                                   {}, 120000);
  EXPECT_EQ(built.exitCode, 0) << in << built.err;
  // Warnings count as failures too: the probe has to stay silent on stderr even when it exits with
  // 0.
  EXPECT_EQ(built.err, std::string()) << in;
  const auto check = orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), QString::fromStdString(out.string())});
  // qpdf exits with 3 when it found only warnings, which damaged input files can cause; errors
  // give 2 and fail here.
  EXPECT_TRUE(check.exitCode == 0 || check.exitCode == 3) << out << check.out << check.err;
  const auto pictures = orvotest::Run(formtest::kPython, {formtest::Oracle("field_pictures.py"),
                                                          QString::fromStdString(original.string()),
                                                          QString::fromStdString(out.string())},
                                      {}, 600000);
  EXPECT_EQ(pictures.exitCode, 0) << pictures.err;
  std::vector<TWidgetLine> result;
  for (const std::string& line : Lines(pictures.out)) {
    const auto parts = Split(line, '\t');
    TWidgetLine w;
    // at() throws on a line with too few columns, so a changed oracle output fails the test
    // instead of reading past the end.
    w.Kind = parts.at(1);
    w.Name = parts.at(2);
    if (w.Kind == "check" || w.Kind == "radio") {
      w.State = parts.at(3);
      w.DarkIn = orvotest::Number(parts.at(4));
      w.DarkOut = orvotest::Number(parts.at(5));
    } else {
      // The words column may be absent for a widget without text, and that counts as empty text.
      w.Words = parts.size() > 3 ? parts[3] : std::string();
    }
    result.push_back(w);
  }
  return result;
}

// Check boxes and radio buttons are on in OUT where IN shows them on.
int ExpectStatesAgree(const std::vector<TWidgetLine>& widgets, const fs::path& file) {
  // Only the side of the threshold matters, not the amount of ink: 0.03 against 0.40 agree, since
  // both are on, while 0.01 against 0.03 do not.
  constexpr double threshold = 0.02;
  int buttons = 0;
  for (const TWidgetLine& w : widgets) {
    if (w.Kind != "check" && w.Kind != "radio") continue;
    ++buttons;
    EXPECT_EQ(w.DarkIn > threshold, w.DarkOut > threshold)
        << file << " " << w.Name << " (" << w.State << "): " << w.DarkIn << " / " << w.DarkOut;
  }
  // The count lets callers make sure that buttons were really compared, since an empty list would
  // pass without a single check.
  return buttons;
}

// Answers the first widget of that name, or null. The pointer leads into the caller's vector and
// holds only while that vector lives unchanged.
const TWidgetLine* Find(const std::vector<TWidgetLine>& widgets, const std::string& name) {
  for (const TWidgetLine& w : widgets)
    if (w.Name == name) return &w;
  return nullptr;
}

}  // namespace

TEST(FieldKindOracles, FieldsAgreeWithQpdfOnFixturesAndMalformedCopies) {
  REQUIRE_ORACLES();
  std::vector<fs::path> files;
  for (const char* name : {"kinds.pdf", "bad-dv.pdf", "short-opt.pdf", "bad-pairs.pdf", "stripped.pdf"})
    files.push_back(fieldtest::Fixtures() / name);
  // At least 90 lines over the five files; without this bound an empty oracle output would pass.
  EXPECT_GE(CompareFields(files), 5 * 18);
}

TEST(FieldKindOracles, FieldsAgreeWithQpdfOnTheCorpusForms) {
  ORVO_REQUIRE_CORPUS("qpdf/qtest/field-types.pdf");
  REQUIRE_ORACLES();
  EXPECT_GT(CompareFields(CorpusForms()), 60);
}

TEST(FieldKindOracles, FieldBuiltAppearancesShowTheStatesAndTextsAndSurviveTheSave) {
  REQUIRE_ORACLES();
  orvotest::TempDir temp;
  // Stays the reference for both inputs, so the redrawn stripped.pdf is measured against the
  // appearances of kinds.pdf.
  const fs::path original = fieldtest::Fixtures() / "kinds.pdf";
  // Drawn again over the file's own appearances, and drawn where the file has none.
  for (const char* input : {"kinds.pdf", "stripped.pdf"}) {
    const fs::path out = temp.Path() / (std::string("out-") + input);
    const auto widgets = Rebuild(fieldtest::Fixtures() / input, out, original);
    // The two check boxes and three radio buttons of the fixture.
    EXPECT_EQ(ExpectStatesAgree(widgets, out), 5) << input;
    const struct {
      const char* Name;
      const char* Words;
    } texts[] = {{"combo", "Display X"}, {"pairs", "a Display X"}, {"listtop", "Gamma Delta Epsilon"},
                 {"multi", "a b c"},    {"free", "Other"}};
    for (const auto& t : texts) {
      const TWidgetLine* w = Find(widgets, t.Name);
      // Stops the test here, because the next line dereferences w.
      ASSERT_NE(w, nullptr) << t.Name;
      EXPECT_EQ(w->Words, t.Words) << input << " " << t.Name;
    }
    // Saved and read again: every button and choice widget has its appearance.
    const auto annots = orvotest::Run(Probe(), {QStringLiteral("annots"), QString::fromStdString(out.string())});
    int widgetsWithAppearance = 0;
    for (const std::string& line : Lines(annots.out)) {
      const auto parts = Split(line, '\t');
      // A widget with an appearance is a row of six columns with "Widget" in the second and "yes"
      // in the last; other rows are passed over.
      if (parts.size() == 6 && parts[1] == "Widget" && parts[5] == "yes") ++widgetsWithAppearance;
    }
    // 2 text fields, 7 choice widgets, 2 check boxes, 3 radio buttons, 1 push button.
    EXPECT_EQ(widgetsWithAppearance, 15) << input << "\n" << annots.out;
  }
}

TEST(FieldKindOracles, CorpusButtonsKeepTheirStates) {
  ORVO_REQUIRE_CORPUS("qpdf/qtest/field-types.pdf");
  REQUIRE_ORACLES();
  orvotest::TempDir temp;
  int buttons = 0, choices = 0;
  for (const fs::path& file : CorpusForms()) {
    // All outputs share one folder and are told apart by the input's stem alone, so two corpus
    // files with the same stem would overwrite each other.
    const fs::path out = temp.Path() / (file.stem().string() + "-out.pdf");
    const auto widgets = Rebuild(file, out, file);
    buttons += ExpectStatesAgree(widgets, file);
    for (const TWidgetLine& w : widgets)
      if (w.Kind == "list") {
        ++choices;
        // The texts of corpus lists are not known here, so the check asks only that something
        // readable was drawn.
        EXPECT_FALSE(w.Words.empty()) << file << " " << w.Name;
      }
  }
  // Summed over the whole corpus, since a single file may have no buttons or lists.
  EXPECT_GT(buttons, 10);
  EXPECT_GT(choices, 0);
}

TEST(FieldKindOracles, ChoiceWidgetsDrawnByTheirOwnBuilderSurviveTheSave) {
  REQUIRE_ORACLES();
  orvotest::TempDir temp;
  // Without --fields the drawing of missing appearances builds the text
  // and choice widgets (the kinds whose widgets have a builder of their own).
  const fs::path out = temp.Path() / "out.pdf";
  const auto built = orvotest::Run(Probe(), {QStringLiteral("appearances"),
                                             QString::fromStdString((fieldtest::Fixtures() / "stripped.pdf").string()),
                                             QString::fromStdString(out.string())});
  ASSERT_EQ(built.exitCode, 0) << built.err;
  // Two text fields and seven choice widgets make 9. This substring would also match "built 90";
  // the count of annotations below fixes the exact number.
  EXPECT_NE(built.out.find("built 9"), std::string::npos) << built.out;
  const auto annots = orvotest::Run(Probe(), {QStringLiteral("annots"), QString::fromStdString(out.string())});
  int drawn = 0;
  for (const std::string& line : Lines(annots.out)) {
    const auto parts = Split(line, '\t');
    if (parts.size() == 6 && parts[1] == "Widget" && parts[5] == "yes") ++drawn;
  }
  EXPECT_EQ(drawn, 9) << annots.out;
  // A second pass, now with --fields, takes the saved file as input and as reference, which shows
  // that the first result can be read and drawn again.
  const auto widgets = Rebuild(out, temp.Path() / "again.pdf", out);
  const TWidgetLine* combo = Find(widgets, "combo");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->Words, "Display X");
}

// Saving fields, widgets and annotations read from a file: a change made
// through a setter is written over the entries as read and every other
// entry stays as it was (read back with pikepdf); state names keep their
// bytes from "V" to "AS" and the appearance keys; drawing the appearances a
// form asks for changes nothing; soft masks and group colour spaces are
// written as the objects read.

#include "pdf/document/pdf_annotation_types.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_graphics_state.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/document/pdf_path_annotation.h"
#include "pdf/document/pdf_text_markup_annotation.h"
#include "pdf/interactive/pdf_form.h"
#include "pdf/render/pdf_document_export.h"
#include "tests/annotations/annotation_fixtures.h"
#include "tests/forms/field_kind_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <functional>
#include <map>
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace pdf;

namespace {

// The script runs once, on the first call, and later calls return the same folder without running
// it again. A failing script is therefore reported only in the test that calls first. The
// directory is a static declared before the path, so the files live until the program ends.
const fs::path& SavingFixtures() {
  static orvotest::TempDir temp;
  static const fs::path folder = [] {
    const fs::path f = temp.Path() / "saving";
    const auto result =
        orvotest::Run(formtest::kPython, {formtest::Oracle("saving_fixtures.py"), QString::fromStdString(f.string())});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return f;
  }();
  return folder;
}

// The caller owns the document. Fields, widgets and annotations taken from it are used through
// plain pointers and references, so the document has to stay alive while they are in use. An
// exception from loading passes through to the caller; the corpus test below relies on that.
std::unique_ptr<TPDFDocument> Load(const fs::path& path) {
  auto document = TPDFDocument::Create();
  document->LoadFromFile(QString::fromStdString(path.string()));
  return document;
}

// Looks on the first page only and compares the annotation's name with the one asked for. The walk
// is not stopped at a match; the check on found keeps the first one if a name occurs twice. A name
// that is not there records a failure and gives null, and the setter rows use the result without
// testing it, so their names have to exist in types.pdf.
TPDFCustomAnnotation* Annotation(TPDFDocument& document, const QString& nm) {
  TPDFCustomAnnotation* found = nullptr;
  document.Catalog()->Pages()->GetPage(0)->ForEachAnnotation([&](TPDFCustomAnnotation* a) {
    if (!found && a->Name() == nm) found = a;
  });
  if (!found) ADD_FAILURE() << "no annotation " << nm.toStdString();
  return found;
}

// A cast of null gives null, so a missing annotation records two failures: one from Annotation for
// the name, one here for the class.
template <class T>
T* AnnotationAs(TPDFDocument& document, const char* nm) {
  auto* typed = dynamic_cast<T*>(Annotation(document, QString::fromLatin1(nm)));
  if (!typed) ADD_FAILURE() << nm << " is not of the class asked for";
  return typed;
}

// Takes the first widget without any test for null, so the field has to exist and have at least
// one widget.
TPDFWidgetAnnotation* WidgetOf(TPDFDocument& document, const char* field) {
  return TPDFForm::Of(document).GetField(QString::fromLatin1(field))->GetWidget(0)->Annotation();
}

using TEntries = std::map<std::string, std::string>;

// The entries of each object ([file, "field" or "annot", locator]) as
// saving_fixtures.py dump writes them; an empty map for an object not found.
std::vector<TEntries> Dump(const std::vector<std::array<std::string, 3>>& objects) {
  // All objects go to the script as one JSON list, so a single Python process answers for every
  // row of the table instead of one process per object.
  QJsonArray list;
  for (const auto& o : objects)
    list.append(QJsonArray{QString::fromStdString(o[0]), QString::fromStdString(o[1]), QString::fromStdString(o[2])});
  const auto result = orvotest::Run(formtest::kPython, {formtest::Oracle("saving_fixtures.py"), QStringLiteral("dump")},
                                    QJsonDocument(list).toJson().toStdString());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<TEntries> out;
  for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).array()) {
    TEntries entries;
    const QJsonObject object = v.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
      entries[it.key().toStdString()] = it.value().toString().toStdString();
    out.push_back(entries);
  }
  // Answers are matched to objects by position. If the script fails or returns fewer entries, the
  // rest is filled with empty maps, so the caller can index by position without leaving the
  // vector, and its check for an empty map reports the failure.
  out.resize(objects.size());
  return out;
}

// One row of the setter table. Change runs on a freshly loaded document. What the saved object
// should hold is not spelled out in full: it is the dump of the source object with Expected laid
// over it and the keys of AlsoDrawn left out.
struct TSetterCase {
  const char* Label;
  const char* Kind;     // "field": a field of kinds.pdf; "annot": an annotation of types.pdf
  const char* Locator;  // the field's name or the annotation's "NM"
  std::function<void(TPDFDocument&)> Change;
  TEntries Expected;                 // key -> value as qpdf writes it ("" for a key removed)
  // These keys must be present in the saved object, but their values are not compared.
  std::set<std::string> AlsoDrawn;   // keys a new drawing of the appearance changes too
};

}  // namespace

// One row per setter: the key carries the new value, every other key of the
// object is as it was read.
TEST(FormSaving, EachSetterWritesItsKeyAndKeepsTheOthers) {
  FORMTEST_REQUIRE_PIKEPDF();
  fieldtest::Register();
  // The first row changes nothing and expects nothing, so it shows that loading and saving alone
  // keeps the entries; the other rows build on that. Values are compared as whole strings, so a
  // row that changes one part of a dictionary such as "/MK" has to spell out the parts that stay
  // as well.
  const std::vector<TSetterCase> cases = {
      {"nothing changed", "field", "maxlen", [](TPDFDocument&) {}, {}, {}},
      {"text MaxLen", "field", "password", [](TPDFDocument& d) { TPDFForm::Of(d).GetTextField("password")->SetMaxLength(3); },
       {{"/MaxLen", "3"}, {"/V", "(abc)"}}, {"/AP"}},
      {"text default value", "field", "password",
       [](TPDFDocument& d) { TPDFForm::Of(d).GetTextField("password")->SetDefaultText("dflt"); }, {{"/DV", "(dflt)"}}, {}},
      {"field DA", "field", "maxlen",
       [](TPDFDocument& d) {
         // The string is parsed into commands and the commands are written out again. The expected
         // "/DA" therefore has a line break after each operator, although the string passed in is
         // a single line.
         TPDFInteractiveFormField* f = TPDFForm::Of(d).GetField("maxlen")->InteractiveFormField();
         f->SetAppearanceCommands(
             PDFParseDefaultAppearance("/Helv 9 Tf 1 0 0 rg", f->GetRepository(), f->Resources()).Get());
       },
       {{"/DA", "( /Helv 9 Tf\\n 1 0 0 rg\\n)"}}, {}},
      {"list top index", "field", "listtop", [](TPDFDocument& d) { TPDFForm::Of(d).GetListBoxField("listtop")->SetTopIndex(1); },
       {{"/TI", "1"}}, {}},
      {"list selection", "field", "multi",
       [](TPDFDocument& d) { TPDFForm::Of(d).GetListBoxField("multi")->SetSelected(2, true); },
       {{"/V", "[ (a) (b) (c) ]"}, {"/I", "[ 0 1 2 ]"}}, {"/AP"}},
      {"combo new option chosen", "field", "free",
       [](TPDFDocument& d) {
         // AddItem returns the index of the new option. It follows "one" and "two", so the index
         // is 2, and choosing it gives "/I" as [ 2 ] and "/V" as (three).
         auto combo = TPDFForm::Of(d).GetComboBoxField("free");
         combo->SetItemIndex(combo->AddItem("three"));
       },
       {{"/Opt", "[ (one) (two) (three) ]"}, {"/V", "(three)"}, {"/I", "[ 2 ]"}}, {"/AP"}},
      {"button caption", "field", "push",
       [](TPDFDocument& d) {
         // The hint of the button widget ends up as the caption "/CA" inside "/MK"; the border and
         // background colours beside it have to survive.
         dynamic_cast<TPDFButtonFieldWidget*>(TPDFForm::Of(d).GetField("push")->GetWidget(0))->SetHint("Go");
       },
       {{"/MK", "<< /BC [ 0 ] /BG [ 0.75 ] /CA (Go) >>"}}, {"/AP"}},
      {"check box style", "field", "check",
       [](TPDFDocument& d) {
         // The style has no key of its own: it is stored as the caption character in "/MK", and a
         // cross is expected there as (8).
         dynamic_cast<TPDFCheckBoxFieldWidget*>(TPDFForm::Of(d).GetField("check")->GetWidget(0))
             ->SetButtonStyle(TPDFButtonStyle::bfsCross);
       },
       {{"/MK", "<< /BC [ 0 ] /BG [ 1 ] /CA (8) >>"}}, {"/AP"}},
      {"widget border colour", "field", "single",
       [](TPDFDocument& d) { WidgetOf(d, "single")->AppearanceCharacteristics()->SetBorderColor(TPDFColor::Create(1, 0, 0)); },
       {{"/MK", "<< /BC [ 1 0 0 ] /BG [ 1 ] >>"}}, {"/AP"}},
      {"widget flags", "field", "single", [](TPDFDocument& d) { WidgetOf(d, "single")->SetFlags(6); }, {{"/F", "6"}}, {}},
      {"annotation colour", "annot", "square",
       [](TPDFDocument& d) { Annotation(d, "square")->SetColor(TPDFColor::Create(1, 0, 0)); }, {{"/C", "[ 1 0 0 ]"}}, {}},
      {"annotation contents", "annot", "text", [](TPDFDocument& d) { Annotation(d, "text")->SetContents("neu"); },
       {{"/Contents", "(neu)"}}, {}},
      {"annotation contents removed", "annot", "text", [](TPDFDocument& d) { Annotation(d, "text")->SetContents(""); },
       {{"/Contents", ""}}, {}},
      {"annotation flags", "annot", "circle", [](TPDFDocument& d) { Annotation(d, "circle")->SetFlags(6); }, {{"/F", "6"}}, {}},
      {"annotation border", "annot", "link-dest", [](TPDFDocument& d) { Annotation(d, "link-dest")->Border()->SetLineWidth(3); },
       {{"/Border", "[ 0 0 3 ]"}}, {}},
      {"markup title and opacity", "annot", "text",
       [](TPDFDocument& d) {
         // Two setters on one object before one save, so the row also shows that the second does
         // not undo the first. The opacity 0.25 is exact as a float, so it is written without
         // rounding digits.
         auto* a = AnnotationAs<TPDFMarkupAnnotation>(d, "text");
         a->SetTitle("Bea");
         a->SetOpacity(0.25f);
       },
       {{"/T", "(Bea)"}, {"/CA", "0.25"}}, {}},
      {"interior colour", "annot", "square",
       [](TPDFDocument& d) { AnnotationAs<TPDFShapeAnnotation>(d, "square")->SetInteriorColor(TPDFColor::Create(0, 1, 0)); },
       {{"/IC", "[ 0 1 0 ]"}}, {}},
      {"border effect", "annot", "circle",
       [](TPDFDocument& d) { AnnotationAs<TPDFShapeAnnotation>(d, "circle")->BorderEffect()->SetIntensity(2); },
       {{"/BE", "<< /I 2 /S /C >>"}}, {}},
      {"ink", "annot", "ink",
       [](TPDFDocument& d) { AnnotationAs<TPDFInkAnnotation>(d, "ink")->SetInks({{{1, 1}, {9, 9}}}); },
       {{"/InkList", "[ [ 1 1 9 9 ] ]"}}, {}},
      {"quadrilaterals", "annot", "underline",
       [](TPDFDocument& d) {
         // The corners are written in the order given, x before y: upper left, upper right, lower
         // left, lower right. Another order would change the expected numbers.
         AnnotationAs<TPDFTextMarkupAnnotation>(d, "underline")
             ->SetQuadArray({TPDFQuadrilateral::Create({0, 10}, {50, 10}, {0, 0}, {50, 0})});
       },
       {{"/QuadPoints", "[ 0 10 50 10 0 0 50 0 ]"}}, {}},
      {"line endings", "annot", "line",
       [](TPDFDocument& d) {
         // The start of the line comes first in "/LE", then its end; two different styles are used
         // so that a swap would show.
         AnnotationAs<TPDFUnclosedPathAnnotation>(d, "line")
             ->SetLineEndings(TPDFAnnotationLineEndingStyle::lesSquare, TPDFAnnotationLineEndingStyle::lesCircle);
       },
       {{"/LE", "[ /Square /Circle ]"}}, {}},
      {"vertices", "annot", "polygon",
       [](TPDFDocument& d) { AnnotationAs<TPDFPathAnnotation>(d, "polygon")->SetVertices({{0, 0}, {5, 5}, {10, 0}}); },
       {{"/Vertices", "[ 0 0 5 5 10 0 ]"}}, {}},
      {"free text alignment", "annot", "freetext",
       [](TPDFDocument& d) {
         AnnotationAs<TPDFFreeTextAnnotation>(d, "freetext")->SetTextJustify(TPDFTextJustify::tjRightJustified);
       },
       {{"/Q", "2"}}, {}},
  };
  // Holds the saved files and has to outlive the call of Dump, which reads them only after all
  // rows have been saved.
  orvotest::TempDir temp;
  std::vector<std::array<std::string, 3>> objects;
  const fs::path kinds = fieldtest::Fixtures() / "kinds.pdf";
  const fs::path types = annottest::Fixtures() / "types.pdf";
  // Each row loads its source anew, so a change made by one row cannot reach the next. The index
  // in the file name keeps the saved files apart.
  for (size_t i = 0; i < cases.size(); ++i) {
    const TSetterCase& c = cases[i];
    const fs::path source = std::string(c.Kind) == "field" ? kinds : types;
    auto document = Load(source);
    c.Change(*document);
    const fs::path saved = temp.Path() / ("saved-" + std::to_string(i) + ".pdf");
    document->SaveToFile(QString::fromStdString(saved.string()));
    // Source and saved object are pushed as a pair, so row i is found at 2 * i and 2 * i + 1 in
    // the dump; row 3, for example, at 6 and 7. The source is pushed again for every row to keep
    // this arithmetic.
    objects.push_back({source.string(), c.Kind, c.Locator});
    objects.push_back({saved.string(), c.Kind, c.Locator});
  }
  const std::vector<TEntries> dumped = Dump(objects);
  for (size_t i = 0; i < cases.size(); ++i) {
    const TSetterCase& c = cases[i];
    SCOPED_TRACE(c.Label);
    // A copy, because it is turned step by step from what was read into what should have been
    // saved.
    TEntries expected = dumped[2 * i];
    const TEntries& saved = dumped[2 * i + 1];
    // An empty map means the object was not found. Without this stop, a row whose object is
    // missing in both files could compare two empty maps and pass.
    ASSERT_FALSE(expected.empty());
    for (const auto& [key, value] : c.Expected) {
      // A removed key is absent from the saved dump, not present with an empty value, so it has to
      // be erased here. The row that sets the contents to "" depends on it.
      if (value.empty())
        expected.erase(key);
      else
        expected[key] = value;
    }
    // The drawn keys are taken out of both maps, so that only their presence in the saved object
    // counts.
    for (const std::string& key : c.AlsoDrawn) {
      EXPECT_TRUE(saved.count(key)) << key;
      expected.erase(key);
    }
    TEntries compared = saved;
    for (const std::string& key : c.AlsoDrawn) compared.erase(key);
    // Comparing the whole maps reports a wrong new value as well as a key that was lost, added or
    // altered beside it.
    EXPECT_EQ(compared, expected);
  }
}

// A check box state and a radio state named outside ASCII (Latin-1 and
// UTF-8 bytes): after setting, saving and reading back, "V", "AS" and the
// appearance key are the same bytes, and the reloaded form shows the choice.
TEST(FormSaving, StateNamesKeepTheirBytes) {
  FORMTEST_REQUIRE_PIKEPDF();
  fieldtest::Register();
  orvotest::TempDir temp;
  const QString saved = QString::fromStdString((temp.Path() / "states.pdf").string());
  {
    // The block ends the life of the document and of the form reference into it before other tools
    // read the saved file.
    auto document = Load(SavingFixtures() / "states.pdf");
    TPDFForm& form = TPDFForm::Of(*document);
    // Both fields have to start without a choice; otherwise the states found after saving could be
    // those of the fixture and not the ones set here.
    ASSERT_FALSE(form.GetCheckBoxField("check")->Checked());
    ASSERT_EQ(form.GetRadioGroupField("radio")->ItemIndex(), -1);
    form.GetCheckBoxField("check")->SetChecked(true);
    form.GetRadioGroupField("radio")->SetItemIndex(0);
    document->SaveToFile(saved);
  }
  // qpdf also ends with a code other than 0 when it only has warnings, so those fail the test too.
  const auto check = orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), saved});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  // The script expects exactly two fields, the check box first and the radio group second. It
  // prints names unparsed, so bytes outside ASCII appear as #xx, and takes the first key of the
  // "/N" dictionary as the appearance name, so the state that is on has to stand first there. The
  // last value is the state of the second radio button.
  const auto names = orvotest::Run(
      formtest::kPython,
      {QStringLiteral("-c"),
       QStringLiteral("import pikepdf,sys\n"
                      "d=pikepdf.open(sys.argv[1])\n"
                      "u=lambda o:o.unparse().decode('latin-1')\n"
                      "c,r=d.Root.AcroForm.Fields\n"
                      "print(u(c.V),u(c.AS),u(c.AP.N).split(' ')[1])\n"
                      "k=r.Kids[0]\n"
                      "print(u(r.V),u(k.AS),u(k.AP.N).split(' ')[1],u(r.Kids[1].AS))\n"),
       saved});
  ASSERT_EQ(names.exitCode, 0) << names.err;
  // The check box name holds the single Latin-1 bytes f6 and df, the radio name the two UTF-8
  // bytes c3 a4. Had a name been decoded and encoded again in one fixed way, one of the two would
  // come back with other bytes: f6 as c3 b6 in UTF-8, for example. The button not chosen has to be
  // at "/Off".
  EXPECT_EQ(names.out, "/Gr#f6#dfe /Gr#f6#dfe /Gr#f6#dfe\n/Ja#c3#a4 /Ja#c3#a4 /Ja#c3#a4 /Off\n");
  // Equal bytes in the file are not enough: the engine also has to match the stored state with its
  // button again when it reads the file.
  auto reloaded = Load(saved.toStdString());
  TPDFForm& form = TPDFForm::Of(*reloaded);
  EXPECT_TRUE(form.GetCheckBoxField("check")->Checked());
  EXPECT_EQ(form.GetRadioGroupField("radio")->ItemIndex(), 0);
}

// Typing into a field draws its appearance again at every edit: after 50
// edits the appearance names its font once, and the file saved is as large
// as after one edit of the same text (it grows by the text, not by the edits).
TEST(FormSaving, EditsDrawnAgainNameTheFontOnceAndGrowTheFileByTheText) {
  FORMTEST_REQUIRE_PIKEPDF();
  fieldtest::Register();
  orvotest::TempDir temp;
  const fs::path fixtures = temp.Path() / "fixtures";
  const auto made = orvotest::Run(formtest::kPython, {formtest::Oracle("form_interface_fixtures.py"),
                                                      QString::fromStdString(fixtures.string())});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const QString text = QStringLiteral("Die Sendung kam am Montag vollständig an, ohne Mängel.");
  std::map<int, fs::path> saved;
  // Both counts start from a fresh copy of the same file and end with the same text, so the number
  // of edits is the only difference between the two saved files.
  for (int edits : {1, 50}) {
    auto document = Load(fixtures / "values.pdf");
    auto field = TPDFForm::Of(*document).GetTextField("lines");
    // Sets a growing beginning of the text. With its 54 characters and 50 edits, the first edit
    // sets 54 * 1 / 50 = 1 character, the 25th 27 and the last all 54; with one edit the whole
    // text is set at once. The product is taken before the division, so the last step always
    // reaches the full length.
    for (int i = 1; i <= edits; ++i) field->SetText(text.left(text.size() * i / edits));
    ASSERT_EQ(field->Text(), text);
    saved[edits] = temp.Path() / ("edits-" + std::to_string(edits) + ".pdf");
    document->SaveToFile(QString::fromStdString(saved[edits].string()));
  }
  // For each file the script collects the object numbers of the fonts in the form's "/DR" and
  // counts the fonts of the field's appearance that are not among them, then all its fonts. A font
  // entered under a new name at every edit would raise both numbers for the second file.
  const auto fonts = orvotest::Run(
      formtest::kPython,
      {QStringLiteral("-c"),
       QStringLiteral("import sys, pikepdf\n"
                      "for path in sys.argv[1:]:\n"
                      "  d = pikepdf.open(path)\n"
                      "  f = [f for f in d.Root.AcroForm.Fields if f.get('/T') == 'lines'][0]\n"
                      "  dr = {d.Root.AcroForm.DR.Font[k].objgen for k in d.Root.AcroForm.DR.Font.keys()}\n"
                      "  own = [k for k in f.AP.N.Resources.Font.keys() if f.AP.N.Resources.Font[k].objgen not in dr]\n"
                      "  print(len(own), len(f.AP.N.Resources.Font.keys()))\n"),
       QString::fromStdString(saved[1].string()), QString::fromStdString(saved[50].string())});
  ASSERT_EQ(fonts.exitCode, 0) << fonts.err;
  EXPECT_EQ(fonts.out, "1 2\n1 2\n") << "one name of the field's own font, beside the form's Helv";
  const auto one = fs::file_size(saved[1]), fifty = fs::file_size(saved[50]);
  // The limit works in one direction only: 49 further edits may add 16 bytes in total, so a single
  // object left behind by each edit would already exceed it.
  EXPECT_LE(fifty, one + 16) << one << " bytes after one edit, " << fifty << " after 50";
}

// Files of the corpus whose form asks for appearances ("NeedAppearances"):
// drawing every page builds them, and the document still counts as unchanged.
TEST(FormSaving, DrawingTheAppearancesAFormNeedsChangesNothing) {
  ORVO_REQUIRE_CORPUS("");
  fieldtest::Register();
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(orvotest::CorpusDir()))
    if (entry.is_regular_file() && entry.path().extension() == ".pdf") {
      // A plain search in the file's bytes, done before anything is parsed. It misses the key
      // where it lies in a compressed stream and does not look at its value, so a file that sets
      // it to false is drawn as well. The view carries its length, so zero bytes in the file do
      // not end the search.
      const std::vector<uint8_t> bytes = orvotest::ReadFileBytes(entry.path());
      if (std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).find("/NeedAppearances") !=
          std::string_view::npos)
        files.push_back(entry.path());
    }
  if (files.empty()) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / "*NeedAppearances*.pdf");
  // Directory iteration has no fixed order; sorting makes the files run in the same order each
  // time.
  std::sort(files.begin(), files.end());
  // Counts the files that were really drawn. Files can be passed over below, and without the final
  // check the test would pass even if that happened to all of them.
  int drawn = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    std::unique_ptr<TPDFDocument> document;
    try {
      document = Load(file);
    } catch (const std::exception&) {
      continue;  // a file the engine refuses is no case here
    }
    TPDFPageList* pages = document->Catalog() ? document->Catalog()->Pages() : nullptr;
    // A file can contain the bytes searched for and still load without a form or pages; then there
    // is nothing to draw.
    if (!pages || !document->Catalog()->Form()) continue;
    for (int32_t p = 0; p < pages->Count(); ++p) {
      TPDFRenderImage image;
      // The picture itself is not looked at: only what drawing does to the document matters here.
      pages->GetPage(p)->LockAndExecute(
          [&] { PDFRenderPage(pages->GetPage(p), nullptr, 0.5f, TPDFRotationAngle::ra0, {306, 396}, image); });
    }
    ++drawn;
    // Asked after the last page, so a change caused by any of the pages is seen.
    EXPECT_FALSE(document->Modified());
  }
  EXPECT_GT(drawn, 0);
}

// A form drawn anew in memory is written from the model: its transparency
// group keeps its colour space as the object read ([/CalRGB ...], not a
// bare name), the ExtGState's luminosity soft mask is written as the mask
// read, and pdftoppm draws the saved page as it draws the source.
TEST(GroupSaving, SoftMaskAndGroupColourSpaceAreWrittenAsObjects) {
  FORMTEST_REQUIRE_PIKEPDF();
  ORVO_REQUIRE_TOOL("pdftoppm");
  formtest::RegisterClasses();
  const fs::path source = SavingFixtures() / "softmask.pdf";
  auto document = Load(source);
  TPDFPage* page = document->Catalog()->Pages()->GetPage(0);
  TPDFResources* resources = page->GetResources();
  TPDFDocumentRepository* repository = document->Repository();
  // The entry serves only to give the object number; the form itself is then fetched from the
  // repository by that number.
  TPDFBase* raw = resources->XObjects().Find("Fm1");
  ASSERT_NE(raw, nullptr);
  TPDFXForm* form = repository->GetXObject(raw->Number())->AsXForm();
  ASSERT_NE(form, nullptr);
  // The form gets its own content back. What it draws stays the same, but it now counts as drawn
  // anew, which the comparison of the group's colour space below depends on.
  form->ReplaceCommands(form->Content());

  auto* gs = dynamic_cast<TPDFDictionary*>(repository->Resolve(resources->GraphicsStates().Find("GS1")));
  ASSERT_NE(gs, nullptr);
  // This part needs no saved file: the parameters are read from the source's dictionary and
  // written into an empty one, so whatever stands in "SMask" afterwards was put there by WriteTo.
  TPDFRef<TPDFGraphicsStateParameters> parameters = PDFCreateObject<TPDFGraphicsStateParameters>(nullptr);
  parameters->Read(dynamic_cast<TPDFReaderDictionary*>(gs));
  TPDFDictionary written;
  parameters->WriteTo(written);
  auto* mask = dynamic_cast<TPDFDictionary*>(written.GetValue("SMask"));
  ASSERT_NE(mask, nullptr) << "the soft mask is written as a dictionary";
  EXPECT_EQ(mask->GetString("S"), "Luminosity");
  ASSERT_NE(mask->GetValue("G"), nullptr);
  // The mask's group has to remain a reference to its object and not be written out inside the
  // mask dictionary.
  EXPECT_EQ(mask->GetValue("G")->ObjectType(), otIndirectReference);

  orvotest::TempDir temp;
  const fs::path saved = temp.Path() / "softmask.pdf";
  document->SaveToFile(QString::fromStdString(saved.string()));
  // Prints one line per file, the source first: the group's colour space and the length of the
  // form's content. The content is read decoded, so a different compression in the saved file
  // makes no difference.
  const auto group = orvotest::Run(
      formtest::kPython,
      {QStringLiteral("-c"),
       QStringLiteral("import pikepdf,sys\n"
                      "for f in sys.argv[1:]:\n"
                      "  d=pikepdf.open(f)\n"
                      "  p=d.pages[0]\n"
                      "  print(p.Resources.XObject.Fm1.Group.CS.unparse(), len(p.Resources.XObject.Fm1.read_bytes()))\n"),
       QString::fromStdString(source.string()), QString::fromStdString(saved.string())});
  ASSERT_EQ(group.exitCode, 0) << group.err;
  const size_t line = group.out.find('\n');
  // The text after the first line break is the line of the saved file, the text up to and
  // including it that of the source. Both parts keep their line break, so they can be compared
  // directly.
  EXPECT_EQ(group.out.substr(line + 1), group.out.substr(0, line + 1));
  // With -singlefile pdftoppm adds no page number to the output name, only the extension, so the
  // picture is found at the name given plus ".ppm".
  auto picture = [&](const fs::path& pdf, const char* name) {
    const fs::path out = temp.Path() / name;
    const auto run = orvotest::Run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("36"),
                                                                QStringLiteral("-singlefile"), QString::fromStdString(pdf.string()),
                                                                QString::fromStdString(out.string())});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return orvotest::ReadFileBytes(fs::path(out.string() + ".ppm"));
  };
  // Both files are drawn by the same tool at the same resolution, so the pictures can be compared
  // byte for byte, with no tolerance.
  EXPECT_EQ(picture(saved, "saved"), picture(source, "source"));
}

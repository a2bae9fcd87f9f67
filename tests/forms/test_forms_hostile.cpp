// Hostile annotation and form dictionaries: loops, depth, bad values. Every
// case must end without a crash, a hang or a failed load.

#include "pdf/core/pdf_limits.h"
#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_annotation_state.h"
#include "pdf/document/pdf_interactive_form.h"
#include "tests/forms/form_fixtures.h"
#include "tests/pages/page_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

// Object 2 of every test file. It names object 3 as the only page, which Doc supplies.
const char* const kPages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";

// Reads everything the model offers of annotations and fields.
int TouchAll(formtest::TOpened& doc) {
  int seen = 0;
  for (int32_t i = 0; i < doc.Pages->Count(); ++i) {
    pdf::TPDFPage* page = doc.Pages->GetPage(i);
    page->ForEachAnnotation([&](pdf::TPDFCustomAnnotation* a) {
      ++seen;
      a->IsVisible();
      a->Border();
      a->BorderStyle();
      a->HasNormalAppearanceStream();
      a->EnsureAppearanceForm(pdf::TPDFAnnotationAppearanceState::asDown);
      // A fresh dictionary takes each write, so the output of one annotation can't mix with the
      // next.
      pdf::TPDFDictionary out;
      a->Write(out);
    });
    pdf::TPDFAnnotationStateFactory::CreateStateList(nullptr, page, i);
  }
  if (doc.Form)
    for (pdf::TPDFInteractiveFormField* f : doc.Form->TerminalFields()) {
      ++seen;
      f->FullName();
      f->Text();
      f->TextState();
      f->AppearanceChanged(true);
      pdf::TPDFDictionary out;
      f->Write(out);
    }
  return seen;
}

// Builds a one-page file from the catalog's form dictionary and the numbered objects a test adds.
// With the default annots the page has none, so TouchAll reaches only the form's fields.
formtest::TOpened Doc(const std::string& acroForm, const std::map<int, std::string>& more, const std::string& annots = "[]") {
  std::map<int, std::string> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm " + acroForm + " >>"},
      {2, kPages},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots " + annots + " >>"}};
  // Assignment lets a test replace objects 1 to 3 as well as add new ones; the tests here number
  // theirs from 10 to stay clear of them.
  for (const auto& [n, body] : more) objects[n] = body;
  return formtest::OpenBytes(pagetest::MakePdf(objects));
}

}  // namespace

// Each case expects one terminal field, so a link back to a field already passed must add nothing.
// In the three-cycle, object 12 points back to 10 and also on to 13; counting both would give 2.
TEST(FormHostile, LoopsOfKidsAndParentEnd) {
  struct TCase {
    const char* Name;
    std::map<int, std::string> Objects;
    int Terminals;
  };
  const TCase cases[] = {
      {"kid names its parent", {{10, "<< /T (a) /Kids [11 0 R] >>"}, {11, "<< /T (b) /Parent 10 0 R /Kids [10 0 R] >>"}}, 1},
      {"own kid", {{10, "<< /T (a) /Kids [10 0 R] >>"}}, 1},
      {"parent is itself", {{10, "<< /T (a) /Parent 10 0 R /FT /Tx /V (x) >>"}}, 1},
      {"three-cycle", {{10, "<< /T (a) /Kids [11 0 R] >>"}, {11, "<< /T (b) /Kids [12 0 R] >>"},
                       {12, "<< /T (c) /Kids [10 0 R 13 0 R] >>"}, {13, "<< /T (d) /Subtype /Widget /Rect [0 0 1 1] >>"}}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto doc = Doc("<< /Fields [10 0 R] >>", c.Objects);
    ASSERT_TRUE(doc.Form);
    EXPECT_EQ(int(doc.Form->TerminalFields().size()), c.Terminals);
    TouchAll(doc);
  }
}

TEST(FormHostile, DeepKidsStopAtTheDepthBound) {
  std::map<int, std::string> objects;
  const int depth = 3000;
  // Builds a chain: object 10 has kid 11, and so on until object 3009 has kid 3010, the leaf.
  for (int i = 0; i < depth; ++i)
    objects[10 + i] = "<< /T (n) /Ff 1 /Kids [" + std::to_string(11 + i) + " 0 R] >>";
  objects[10 + depth] = "<< /T (leaf) /FT /Tx >>";
  auto doc = Doc("<< /Fields [10 0 R] >>", objects);
  ASSERT_TRUE(doc.Form);
  const auto terminals = doc.Form->TerminalFields();
  ASSERT_EQ(terminals.size(), 1u);
  // No partial name holds a dot, so the dots in the full name count its levels. The whole chain of
  // 3001 names would give 3000 dots, so the check means something only while the limit is well
  // below that.
  EXPECT_LE(terminals[0]->FullName().count(QLatin1Char('.')), pdf::TPDFLimits::Default().MaxFieldTreeDepth + 1);
  TouchAll(doc);
}

TEST(FormHostile, BadValuesAreReadTolerantly) {
  struct TCase {
    const char* Name;
    std::string AcroForm;
    std::map<int, std::string> Objects;
  };
  // Nothing is asserted about the values read, only that a form exists and TouchAll returns. In
  // the last row the inner "(" uses up the only ")", so the /DA string is still open where the
  // object ends.
  const TCase cases[] = {
      {"XFA a number", "<< /Fields [10 0 R] /XFA 5 >>", {}},
      {"XFA pairs of other kinds", "<< /Fields [10 0 R] /XFA [1 2 (a) 11 0 R] >>", {{11, "<< /Not (a stream) >>"}}},
      {"XFA a missing stream", "<< /Fields [10 0 R] /XFA [(a) 99 0 R] >>", {}},
      {"Fields not an array", "<< /Fields /potato /DA 5 /DR 7 /SigFlags (x) /Q /Z >>", {}},
      {"Fields of other kinds", "<< /Fields [1 (x) null 3 0 R 99 0 R] >>", {}},
      {"values of other kinds", "<< /Fields [10 0 R 11 0 R 12 0 R] >>",
       {{11, "<< /T (d) /FT /Tx /V << /A 1 >> /DV [[(x)] 1 /N] /Ff (x) /DA [1] >>"},
        {12, "<< /T <FEFF> /FT /Ch /Ff -1 /V [12 0 R] /DA (/F 1e999 Tf \\( ( unterminated [ << 1 2 3 4 5 sc) >>"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::map<int, std::string> objects = c.Objects;
    // Object 10 is the page's annotation in every case and a field too where /Fields lists it.
    // emplace would keep a case's own object 10.
    objects.emplace(10, "<< /T (f) /FT /Tx /V (v) /Subtype /Widget /Rect [0 0 10 10] >>");
    auto doc = Doc(c.AcroForm, objects, "[10 0 R]");
    ASSERT_TRUE(doc.Form);
    TouchAll(doc);
  }
}

TEST(FormHostile, BadAnnotationsKeepTheirPlace) {
  const std::string annots = "[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R << /Subtype /Square >> 17 0 R]";
  // Objects 12, 13 and 15 reach themselves through their own /AP, so following appearances without
  // a guard would not end.
  std::map<int, std::string> objects = {
      {10, "<< /Subtype /Square /Rect [0 0 (a) 1] /Border [-1 -1 -1 [-3 -2]] /F -7 >>"},
      {11, "<< /Subtype /Square /Rect 5 /Border [0 0 1 (dash)] /C [(r) 0 0] /AS 5 /BS << /D [-1] /W -5 /S 3 >> >>"},
      {12, "<< /Subtype /Widget /Rect [0 0 10 10] /AP << /N 12 0 R /D 99 0 R /R [1] >> >>"},
      {13, "<< /Subtype /Widget /Rect [0 0 10 10] /AP 13 0 R /AS /On >>"},
      {14, pagetest::Stream("/Subtype /Stamp /Rect [0 0 1e38 -1e38]", "x")},
      {15, "<< /Subtype /Widget /Rect [0 0 10 10] /AP << /N << /On 15 0 R /Off (x) >> >> /AS /On >>"},
      {16, "<< /Subtype /Text /Rect [1e999 0 0 0] /M (D:99999999999999) /NM 5 /Contents [1] /StructParent (x) >>"},
      {17, "[1 2 3]"},
  };
  auto doc = Doc("<< /Fields [] >>", objects, annots);
  // Objects 10 to 16 give seven and the inline dictionary the eighth. /Fields is empty, so no
  // field adds to the count.
  EXPECT_EQ(TouchAll(doc), 8);  // the array is no annotation; every dictionary stays
}

TEST(FormHostile, CorpusFilesLoadWithoutFailure) {
  ORVO_REQUIRE_CORPUS("qpdf");
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(orvotest::CorpusDir() / "qpdf")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".pdf") continue;
    const auto bytes = orvotest::ReadFileBytes(entry.path());
    // Only the library's own exception counts as a refusal; any other type escapes and fails the
    // test.
    try {
      auto doc = formtest::OpenBytes(std::string(bytes.begin(), bytes.end()));
      TouchAll(doc);
    } catch (const pdf::EPDFException&) {
      // refused cleanly (damaged beyond repair, or encrypted)
    }
    // Refused files count too, so this is the number tried, not the number loaded.
    ++files;
  }
  // Keeps the test from passing on an empty or nearly empty corpus folder.
  EXPECT_GT(files, 100);
}

TEST(FormHostile, LongDefaultAppearanceIsParsedUpToTheTokenBound) {
  // 60 000 tokens: only the first MaxDefaultAppearanceTokens are parsed.
  std::string da;
  // The parentheses of "(s)" are balanced, so the text can sit inside the /DA string without
  // escapes.
  for (int i = 0; i < 20000; ++i) da += "0.5 g (s) ";
  auto doc = Doc("<< /Fields [10 0 R] /DA (/Helv 12 Tf) >>",
                 {{10, "<< /FT /Tx /T (long) /DA (" + da + ") >>"}});
  ASSERT_TRUE(doc.Form);
  pdf::TPDFInteractiveFormField* field = doc.Field("long");
  ASSERT_NE(field, nullptr);
  ASSERT_NE(field->AppearanceCommands(), nullptr);
  const int32_t bound = pdf::TPDFLimits::Default().MaxDefaultAppearanceTokens;
  // The operators are tokens 2, 5, 8 and so on, so bound / 3 is their exact number only if the
  // bound leaves remainder 0 or 1 when divided by three.
  EXPECT_EQ(field->AppearanceCommands()->Count(), bound / 3);  // "0.5 g (s)": three tokens a command
  // Grey 0.5 is 127.5 of 255, rounded up to 128, or 0x80 in each channel. The form's own /DA sets
  // no colour, so this comes from the field's.
  EXPECT_EQ(field->TextState()->FontColor(), 0x808080u);
  EXPECT_GT(TouchAll(doc), 0);
  // The token counter (the offset of the first token left out): strings with escapes and parentheses, hex strings,
  // dictionaries and comments.
  struct TCase {
    const char* Data;
    int32_t Max;
    size_t Length;
  };
  // With "1 2 3" and a maximum of 2, the first token left out is "3" at offset 4. "<<" is a token
  // by itself, so "/A" at offset 2 is left out, and a comment counts as none. Where the tokens run
  // out first, or a string never closes, the result is the whole length.
  const TCase cases[] = {
      {"1 2 3", 2, 4},  {"(a\\)b) x", 1, 7}, {"((a)) x", 1, 6}, {"<41> x", 1, 5},
      {"<</A 1>> x", 1, 2}, {"% c\n1 2", 1, 6}, {"1 2", 5, 3},   {"(open", 1, 5},
  };
  for (const TCase& c : cases) EXPECT_EQ(pdf::PDFContentTokenPrefix(c.Data, c.Max), c.Length) << c.Data;
}

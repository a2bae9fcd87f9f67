// The annotation base, the form's field tree, field values, default
// appearances, widget removal and flattening, on fixtures made by pikepdf.

#include "pdf/core/pdf_number_text.h"
#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_annotation_state.h"
#include "pdf/document/pdf_attachments.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_state.h"
#include "pdf/document/pdf_field_value.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_widget_flattener.h"
#include "pdf/document/pdf_writer_helper.h"
#include "tests/forms/form_fixtures.h"
#include "tests/pages/page_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

using formtest::OpenFixture;
using pdf::TPDFAnnotationAppearanceState;
using pdf::TPDFCustomAnnotation;
using pdf::TPDFInteractiveFormField;

namespace {

// Returns the page's annotations in the order ForEachAnnotation visits them, and the tests address
// them by index in that order. The pointers are borrowed. Once the page has dropped its data and
// read it again it has new objects, so a list taken before that no longer describes the page.
std::vector<TPDFCustomAnnotation*> AnnotationsOf(pdf::TPDFPage* page) {
  std::vector<TPDFCustomAnnotation*> list;
  page->ForEachAnnotation([&](TPDFCustomAnnotation* a) { list.push_back(a); });
  return list;
}

// Turns the joined content bytes into a string, so that a test can keep a copy from before an edit
// and compare it byte for byte with the content afterwards.
std::string Content(pdf::TPDFPage* page) {
  const auto bytes = page->JoinedContent();
  return std::string(bytes.begin(), bytes.end());
}

std::string Written(const pdf::TPDFDictionary& d, const std::string& key) {
  pdf::TPDFBase* v = d.GetValue(key);
  if (!v) return "<none>";
  if (auto* s = dynamic_cast<pdf::TPDFString*>(v)) {
    const auto b = s->Bytes();
    return std::string(v->ObjectType() == pdf::otName ? "/" : "(") + std::string(b.begin(), b.end());
  }
  if (auto* a = dynamic_cast<pdf::TPDFArray*>(v)) {
    std::string s = "[";
    for (int32_t i = 0; i < a->Count(); ++i) {
      pdf::TPDFBase* e = a->GetElement(i);
      if (auto* n = dynamic_cast<pdf::TPDFNumericObject*>(e)) {
        s += std::string(i ? " " : "") + pdf::PDFFormatGeneral(n->NumberValue(), 6);
      } else if (auto* t = dynamic_cast<pdf::TPDFString*>(e)) {
        const auto b = t->Bytes();
        // Inside an array a name and a string both get "(", because the element's object type is
        // not looked at here as it is for a top-level value.
        s += std::string(i ? " " : "") + "(" + std::string(b.begin(), b.end());
      } else if (dynamic_cast<pdf::TPDFArray*>(e)) {
        s += std::string(i ? " " : "") + "[..]";
      }
    }
    return s + "]";
  }
  return "?";
}

}  // namespace

// --- Annotation base -------------------------------------------------------------

TEST(AnnotationBase, FlagsVisibilityAndBorders) {
  FORMTEST_REQUIRE_PIKEPDF();
  auto doc = OpenFixture("annots.pdf");
  const auto annots = AnnotationsOf(doc.Page(0));
  ASSERT_EQ(annots.size(), 17u);  // the number and the null element are left out
  // One row per annotation from index 0 to 8; the later ones serve other checks. Border width,
  // dashes and default state are tested together because a rejected "Border" must fall back as a
  // whole: [0 0 -1] has to give width 1, no dashes and the default mark. The zero width in the
  // last row is not the border's, whose expected width is still 1.
  struct TCase {
    int Index;
    bool Visible;
    double Width;
    bool Dashed;
    bool DefaultBorder;
  };
  const TCase cases[] = {
      {0, true, 2, false, false},  // [0 0 2]
      {1, true, 1, true, false},   // [0 0 1 [3]]
      {2, true, 1, false, true},   // [0 0 -1]: the default, and the annotation resolves
      {3, true, 1, false, true},   // [0 /X 1]: the default
      {4, true, 1, false, true},   // [0 0 1]
      {5, false, 1, false, true},  // F 2 Hidden
      {6, false, 1, false, true},  // F 32 NoView
      {7, true, 1, false, true},   // F 4 Print
      {8, false, 1, false, true},  // zero width
  };
  for (const TCase& c : cases) {
    TPDFCustomAnnotation* a = annots[size_t(c.Index)];
    SCOPED_TRACE(c.Index);
    EXPECT_EQ(a->IsVisible(), c.Visible);
    EXPECT_DOUBLE_EQ(a->Border()->LineWidth(), c.Width);
    EXPECT_EQ(a->Border()->LineStyle()->IsDashed(), c.Dashed);
    EXPECT_EQ(a->Border()->IsDefault(), c.DefaultBorder);
    pdf::TPDFDictionary out;
    a->Write(out);
    // "Border" is written only when it differs from the default. An explicit [0 0 1] equals the
    // default, so row 4 expects no entry even though the input had one.
    EXPECT_EQ(out.Contains("Border"), !c.DefaultBorder);
    EXPECT_FALSE(out.Contains("AS"));  // no empty "AS" is written
    EXPECT_FALSE(out.Contains("StructParent"));
  }
  pdf::TPDFDictionary dashed;
  annots[1]->Write(dashed);
  EXPECT_EQ(Written(dashed, "Border"), "[0 0 1 [..]]");
  // A Stamp with "StructParent" 3 and a reversed rectangle.
  pdf::TPDFDictionary stamp;
  annots[13]->Write(stamp);
  EXPECT_EQ(Written(stamp, "StructParent"), "?");
  // The corners come out ordered, lower left first, although the input rectangle was reversed.
  EXPECT_EQ(Written(stamp, "Rect"), "[100 100 150 150]");
  // An annotation without a subtype is still created and keeps its place in the list, with an
  // empty subtype and its other entries readable.
  EXPECT_EQ(annots[14]->Subtype(), "");
  EXPECT_EQ(annots[14]->Contents(), QStringLiteral("no subtype"));
  EXPECT_EQ(annots[16]->Name(), QStringLiteral("direct"));
}

TEST(AnnotationBase, AppearanceStates) {
  FORMTEST_REQUIRE_PIKEPDF();
  auto doc = OpenFixture("annots.pdf");
  const auto annots = AnnotationsOf(doc.Page(0));
  TPDFCustomAnnotation* onOff = annots[9];
  TPDFCustomAnnotation* yesOff = annots[10];
  TPDFCustomAnnotation* bogus = annots[11];
  // No state name is passed, so the annotation's current state picks the form. The result must be
  // the "On" form: it has content, while the only other state, "Off", is empty as the check below
  // shows.
  pdf::TPDFXForm* on = onOff->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  ASSERT_NE(on, nullptr);
  EXPECT_FALSE(on->Content().empty());
  // An empty form differs from no form. The "Off" state exists, so a form comes back, and its
  // content has length 0.
  EXPECT_EQ(onOff->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal, "Off")->Content().size(), 0u);
  // In the order of the file (pikepdf writes keys sorted).
  EXPECT_EQ(onOff->Appearance()->GetNames(), QStringList({"Off", "On"}));
  // The state names of the separate appearances are appended one after another and not merged, so
  // a name used by two of them is listed twice.
  EXPECT_EQ(yesOff->Appearance()->GetNames(), QStringList({"Off", "Yes", "Off", "Yes"}));
  EXPECT_NE(yesOff->GetAppearanceForm(TPDFAnnotationAppearanceState::asDown, "Yes"), nullptr);
  // Asking for an appearance does not create one. The Rollover request gives null here although
  // the Down appearance has a form.
  EXPECT_EQ(yesOff->GetAppearanceForm(TPDFAnnotationAppearanceState::asRollover), nullptr);
  // A name that is no state gives the default form: none when "N" is only a dictionary of states.
  EXPECT_EQ(bogus->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal), nullptr);
  // Ensuring makes a form with the rectangle's size; Rollover falls back to Normal.
  TPDFCustomAnnotation* empty = annots[12];
  // Unlike GetAppearanceForm, this call creates the form when there is none. The request is for
  // Rollover, yet the new form is stored as the Normal one, which the comparison of the two
  // pointers below confirms.
  pdf::TPDFXForm* made = empty->EnsureAppearanceForm(TPDFAnnotationAppearanceState::asRollover);
  ASSERT_NE(made, nullptr);
  // The box starts at the origin rather than at the annotation's place on the page. The arguments
  // are left, top, right, bottom with y growing upwards, so (0, 10, 10, 0) is 10 wide and 10 high.
  EXPECT_EQ(made->BBox(), pdf::TRectF(0, 10, 10, 0));
  EXPECT_EQ(empty->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal), made);
  // Making an empty form in memory does not count as having a normal appearance stream. The
  // annotation whose forms came from the document answers true.
  EXPECT_FALSE(empty->HasNormalAppearanceStream());
  EXPECT_TRUE(onOff->HasNormalAppearanceStream());
}

TEST(AnnotationBase, BorderStyleFromNameAndPattern) {
  // S, D and W are the style name, dash pattern and width of a "BS" dictionary. For "D" the
  // pattern is judged relative to the width: [2 2] at width 2 is one width on and one off, hence
  // dots, while at width 1 it is dashes. [3] fits no special pattern and counts as a dash. For
  // other names the pattern is ignored, and the unknown name Q gives a solid line.
  struct TCase {
    const char* S;
    const char* D;
    double W;
    pdf::TPDFBorderStyle Style;
  };
  const TCase cases[] = {
      {"D", "[2 2]", 2, pdf::TPDFBorderStyle::bsDot},     {"D", "[2 2]", 1, pdf::TPDFBorderStyle::bsDash},
      {"D", "[4 1 1 1]", 1, pdf::TPDFBorderStyle::bsDashDot}, {"D", "[4 1 1 1 1 1]", 1, pdf::TPDFBorderStyle::bsDashDotDot},
      {"D", "[3]", 1, pdf::TPDFBorderStyle::bsDash},      {"B", "[2 2]", 1, pdf::TPDFBorderStyle::bsBeveled},
      {"I", "[]", 1, pdf::TPDFBorderStyle::bsInset},      {"U", "[]", 1, pdf::TPDFBorderStyle::bsUnderline},
      {"Q", "[2 2]", 1, pdf::TPDFBorderStyle::bsSolid},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.S + std::string(c.D));
    // The "BS" dictionary is put into the catalog only because object 1 is easy to fetch; the
    // style object reads the dictionary and does not care where it stood.
    const std::string body = std::string("<< /Type /Catalog /Pages 2 0 R /BS << /S /") + c.S + " /D " + c.D +
                             " /W " + pdf::PDFFormatGeneral(c.W, 6) + " >> >>";
    auto repository = pagetest::Open(pagetest::MakePdf({{1, body}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}}));
    pdf::TPDFReaderDictionary* bs = nullptr;
    ASSERT_TRUE(repository->GetReaderDictionary(1)->TryGetDictionary("BS", bs));
    auto style = pdf::PDFCreateObject<pdf::TPDFAnnotationBorderStyle>(nullptr);
    style->Read(bs);
    EXPECT_EQ(style->Style(), c.Style);
  }
  auto style = pdf::PDFCreateObject<pdf::TPDFAnnotationBorderStyle>(nullptr);
  style->SetWidth(2);
  EXPECT_EQ(style->Style(), pdf::TPDFBorderStyle::bsSolid);
  style->SetStyle(pdf::TPDFBorderStyle::bsDashDot);
  // The dash-dot pattern is kept as multiples of the width: 4 1 1 1 at width 2 gives 8 2 2 2.
  EXPECT_EQ(style->LineStyle()->Pattern(), (std::vector<double>{8, 2, 2, 2}));
  // Changing the width must scale the pattern again. If 8 2 2 2 stayed at width 1, the dashes
  // would no longer match the dash-dot proportions by which the style is recognised.
  style->SetWidth(1);
  EXPECT_EQ(style->LineStyle()->Pattern(), (std::vector<double>{4, 1, 1, 1}));
  EXPECT_EQ(style->Style(), pdf::TPDFBorderStyle::bsDashDot);
}

TEST(AnnotationHelpers, CalloutAndImageAppearanceSettings) {
  // In is the array read and Out the array written back. A callout accepts four or six numbers and
  // remembers which it got. With any five it keeps its initial state, and that is written as six
  // zeros.
  struct TCase {
    std::vector<double> In;
    std::vector<double> Out;
  };
  const TCase cases[] = {
      {{10, 20, 30, 40}, {10, 20, 30, 40}},  // four numbers are written as four
      {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {{1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0}},  // five change nothing
  };
  for (const TCase& c : cases) {
    auto callout = pdf::PDFCreateObject<pdf::TPDFAnnotationCallout>(nullptr);
    pdf::TPDFArray in{std::span<const double>(c.In)};
    callout->ReadFrom(&in);
    auto out = callout->Write();
    std::vector<double> got;
    // The inputs are small whole numbers, so the vectors can be compared exactly, without a
    // tolerance.
    for (int32_t i = 0; i < out->Count(); ++i) got.push_back(out->GetSingle(i));
    EXPECT_EQ(got, c.Out);
  }
  // Assign copies only from a source that says it belongs to a signature field. The override turns
  // the base settings into such a source, so both the accepted and the refused case can be tested.
  struct TSignatureInfo : pdf::TPDFCustomImageAppearanceInfo {
    bool IsSignatureFieldAppearanceInfo() const override { return true; }
  };
  TSignatureInfo source;
  // The hex escape stops at P, which is no hex digit, so the literal holds exactly the four bytes
  // that the length gives.
  source.SetImage(QByteArray("\x89PNG", 4));
  source.SetRotationAngle(pdf::TPDFRotationAngle::raPlus90);
  source.SetFitMode(pdf::TImageFitMode::ifmStretch);
  source.Bounds = pdf::TPDFPageRect::Create(2, pdf::TRectF(1, 2, 3, 4));
  // Both are of the plain base type. Target can receive the settings from the derived source, but
  // as a source itself it does not qualify, which the second Assign relies on.
  pdf::TPDFCustomImageAppearanceInfo target, other;
  target.Assign(&source);
  EXPECT_EQ(target.Image(), source.Image());
  EXPECT_EQ(target.RotationAngle(), pdf::TPDFRotationAngle::raPlus90);
  EXPECT_EQ(target.FitMode(), pdf::TImageFitMode::ifmStretch);
  EXPECT_EQ(target.Bounds.FPageIndex, 2);
  other.Assign(&target);  // not a signature field's settings: nothing taken
  EXPECT_TRUE(other.Image().isEmpty());
  // Settings that were never assigned hold page index -1, which no real page has, since pages
  // count from 0.
  EXPECT_EQ(other.Bounds.FPageIndex, -1);
}

TEST(AnnotationStates, OneStatePerAnnotationOfThePage) {
  FORMTEST_REQUIRE_PIKEPDF();
  auto doc = OpenFixture("annots.pdf");
  const auto states = pdf::TPDFAnnotationStateFactory::CreateStateList(nullptr, doc.Page(0), 0);
  // Hidden annotations get a state too. The count equals that of the page's annotations, so an
  // index into one list fits the other.
  ASSERT_EQ(states.size(), 17u);
  EXPECT_FALSE(states[5]->IsVisible());
  EXPECT_EQ(states[16]->Name(), QStringLiteral("direct"));
  EXPECT_EQ(states[0]->PageRect().FPageIndex, 0);
  // The state answers with itself as the state object, and the first annotation has no query
  // attached.
  EXPECT_EQ(states[0]->StateObject(), states[0].get());
  EXPECT_EQ(states[0]->FirstQuery(), nullptr);
  auto empty = pagetest::Open(pagetest::MakePdf(
      {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}}));
  auto pages = empty->ReadPageList();
  // A page without "Annots" gives an empty list and not an error.
  EXPECT_TRUE(pdf::TPDFAnnotationStateFactory::CreateStateList(nullptr, pages->GetPage(0), 0).empty());
}

// --- Field tree ------------------------------------------------------------------

TEST(FormFields, NamesFlagsValuesAndInheritance) {
  FORMTEST_REQUIRE_PIKEPDF();
  auto doc = OpenFixture("fields.pdf");
  ASSERT_TRUE(doc.Form);
  EXPECT_FALSE(doc.Form->NeedAppearances());
  // Flags are the effective ones. A field's own "Ff" replaces the inherited value and is not
  // combined with it: the parent p has 1, so p.q reports 1, but p.r has its own 2 and reports 2,
  // not 3, and is therefore not read-only. Text and Default are trimmed, and the values of an
  // array are joined with line feeds.
  struct TCase {
    const char* FullName;
    uint32_t Flags;
    bool ReadOnly;
    const char* Text;
    const char* Default;
  };
  const TCase cases[] = {
      {"a.b.c", 0, false, "abc", ""},
      {"p.q", 1, true, "", ""},  // inherited
      {"p.r", 2, false, "", ""},  // its own
      {"badff", 0, false, "", ""},  // "Ff" /Foo counts as 0
      {"hello", 0, false, "Hello", "Default"},
      {"multi", 2097152, false, "a\nb", ""},
      {"check", 0, false, "Yes", ""},
      {"iv.kid", 0, false, "parent value", "parent default"},  // "V" and "DV" inherited
      {"k1.k2.leaf", 0, false, "", ""},  // the loop k1 <-> k2 ends
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FullName);
    // Fields are looked up by their full name, the partial names from the root down joined by
    // dots.
    TPDFInteractiveFormField* f = doc.Field(QString::fromUtf8(c.FullName));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Flags(), c.Flags);
    EXPECT_EQ(f->ReadOnly(), c.ReadOnly);
    EXPECT_EQ(f->Text(), QString::fromUtf8(c.Text));
    EXPECT_EQ(f->DefaultText(), QString::fromUtf8(c.Default));
  }
  // The same value seen as a list: the text "a\nb" of the multi-select field is one entry per
  // line.
  EXPECT_EQ(doc.Field("multi")->EditValue()->ValueList(), QStringList({"a", "b"}));
  // The nameless kids of n share its value object.
  TPDFInteractiveFormField* n = doc.Field("n");
  ASSERT_TRUE(n && n->HasKids());
  ASSERT_EQ(n->Kids()->Count(), 2);
  // The very same object is expected, not an equal copy. That is why a change made through the
  // first kid below shows up at the second without any copying between them.
  EXPECT_EQ(n->Kids()->Items(0)->EditValue(), n->EditValue());
  EXPECT_EQ(n->Kids()->Items(1)->FullName(), QStringLiteral("n"));
  n->Kids()->Items(0)->SetEditValue("changed");
  EXPECT_EQ(n->Kids()->Items(1)->Text(), QStringLiteral("changed"));
  // Setting a flag of its own ends the inheritance.
  TPDFInteractiveFormField* q = doc.Field("p.q");
  // The new own flags start from 0 and not from the inherited 1, so the result is 2 and the field
  // is no longer read-only. The parent keeps its flag.
  q->SetRequired(true);
  EXPECT_TRUE(q->HasOwnFlags());
  EXPECT_EQ(q->Flags(), 2u);
  EXPECT_FALSE(q->ReadOnly());
  EXPECT_TRUE(doc.Field("p")->ReadOnly());
  // Loops: every field once, names end.
  EXPECT_NE(doc.Field("self"), nullptr);
  EXPECT_NE(doc.Field("ploop"), nullptr);
  int terminals = 0;
  for (TPDFInteractiveFormField* f : doc.Form->TerminalFields()) {
    // A terminal field normally has a widget; "self", which is part of a loop, is the one allowed
    // exception.
    EXPECT_TRUE(f->Widget() != nullptr || f->FullName() == "self") << f->FullName().toStdString();
    ++terminals;
  }
  // The exact count guards the loop handling. A field reached twice through a cycle would raise
  // it, and a branch cut off too early would lower it.
  EXPECT_EQ(terminals, 17);
}

TEST(FormFields, ValueChangesAndWriting) {
  FORMTEST_REQUIRE_PIKEPDF();
  auto doc = OpenFixture("fields.pdf");
  TPDFInteractiveFormField* hello = doc.Field("hello");
  ASSERT_NE(hello, nullptr);
  int changing = 0, changed = 0;
  // The handler decides through the accept reference. It runs before the value is replaced, so
  // both calls in this test still see the old text "Hello", even the second one, because the first
  // change was refused.
  hello->OnEditValueChanging = [&](const QString& oldValue, const QString& newValue, bool& accept) {
    ++changing;
    EXPECT_EQ(oldValue, QStringLiteral("Hello"));
    accept = newValue != QStringLiteral("refused");
  };
  hello->OnEditValueChanged = [&] { ++changed; };
  // The raw " Hello " is written while unchanged.
  pdf::TPDFDictionary raw;
  // An unchanged value is written from its original bytes, while Text() gives the trimmed form.
  // Saving an untouched document therefore keeps the spaces around the value.
  hello->EditValue()->Write(raw);
  EXPECT_EQ(Written(raw, "V"), "( Hello ");
  hello->SetEditValue("  Hello\n");  // the same text after trimming: nothing fires
  EXPECT_EQ(changing, 0);
  EXPECT_EQ(changed, 0);
  hello->SetEditValue("refused");  // OnChanging refuses: unchanged, no changed event
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(hello->Text(), QStringLiteral("Hello"));
  // The count is taken just before the change, so the check below measures only this one edit: an
  // accepted change calculates the appearance exactly once.
  const int before = hello->AppearanceCalculationCount();
  hello->SetEditValue(" World ");
  EXPECT_EQ(changing, 2);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(hello->Text(), QStringLiteral("World"));
  EXPECT_EQ(hello->AppearanceCalculationCount(), before + 1);
  EXPECT_FALSE(doc.Form->NeedAppearances());
  pdf::TPDFDictionary out;
  hello->EditValue()->Write(out);
  EXPECT_EQ(Written(out, "V"), "(World");
  // Changing the value affects "V" alone. "DV" was not touched, so it still goes out with its
  // original spaces.
  EXPECT_EQ(Written(out, "DV"), "( Default ");
  // Multi-select writes an array, a single value without it a text string.
  TPDFInteractiveFormField* multi = doc.Field("multi");
  // The line feed separates the selected entries, so this sets two values, and the multi-select
  // flag makes them an array of two strings.
  multi->SetEditValue("x\ny");
  pdf::TPDFDictionary m;
  multi->EditValue()->Write(m);
  EXPECT_EQ(Written(m, "V"), "[(x (y]");
  TPDFInteractiveFormField* single = doc.Field("single");
  single->SetEditValue("x");
  pdf::TPDFDictionary s;
  single->EditValue()->Write(s);
  EXPECT_EQ(Written(s, "V"), "(x");
  // Read-only refuses SetValue but not the export value.
  TPDFInteractiveFormField* q = doc.Field("p.q");
  // The read-only flag of p.q is inherited from p. The refusal leaves the text empty and raises no
  // error, so a caller has to read the value back to notice it.
  q->SetEditValue("typed");
  EXPECT_EQ(q->Text(), QString());
  q->SetExportEditValue("exported");
  EXPECT_EQ(q->Text(), QStringLiteral("exported"));
}

TEST(FormFields, DefaultAppearanceTextState) {
  FORMTEST_REQUIRE_PIKEPDF();
  auto doc = OpenFixture("fields.pdf");
  // Expected text state per field. A size of 0 is kept as it stands and not replaced by a default;
  // 100 is the scaling when no Tz operator sets another. Colours have red in the lowest byte and
  // blue in the highest, so 0 0 1 rg gives 0xFF0000.
  struct TCase {
    const char* Field;
    float Size;
    pdf::TColor Color;
    float Scaling;
    const char* Font;
  };
  const TCase cases[] = {
      {"hello", 0, 0x000000, 100, "Helvetica"},  // the form's (/Helv 0 Tf 0 g), font through "DR"
      {"da", 9, 0x0000FF, 100, "Helvetica"},       // (/Helv 9 Tf 1 0 0 rg): red in the lowest byte
      {"dp.dk", 10, 0xFF0000, 80, "Cour"},         // the parent's (/Cour 10 Tf 0 0 1 rg 80 Tz)
      {"cmyk", 0, 0x000000, 100, "Helvetica"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Field);
    TPDFInteractiveFormField* f = doc.Field(c.Field);
    ASSERT_NE(f, nullptr);
    pdf::TPDFInteractiveFormFieldTextState* state = f->TextState();
    EXPECT_FLOAT_EQ(state->FontSize(), c.Size);
    EXPECT_EQ(state->FontColor(), c.Color);
    EXPECT_FLOAT_EQ(state->HorizontalScaling(), c.Scaling);
    EXPECT_EQ(state->FontName(), QString::fromUtf8(c.Font));
  }
  auto* cmyk = doc.Field("cmyk")->TextState();
  EXPECT_FLOAT_EQ(cmyk->CharacterSpacing(), 2);
  EXPECT_FLOAT_EQ(cmyk->WordSpacing(), 3);
  // The spacing values have been taken into the state, and the written list holds just the colour
  // command. Each command is written as a space, its operands and operator, and a line feed.
  const auto rest = cmyk->CommandsAsBytes();
  EXPECT_EQ(std::string(rest.begin(), rest.end()), " 0 0 0 1 k\n");  // the command list written out
  // Without a Tf operator the size is 12, unlike an explicit "0 Tf", which stays 0. RG sets a
  // stroking colour, yet it counts for the font colour too: it comes after k and wins, giving red,
  // 0x0000FF.
  auto noFont = pdf::TPDFInteractiveFormFieldTextState::Parse(nullptr, "0.5 0.5 0 0 k 1 0 0 RG");
  EXPECT_FLOAT_EQ(noFont->FontSize(), 12);
  EXPECT_EQ(noFont->FontColor(), 0x0000FFu);  // the last colour operator wins
}

TEST(FormXFA, PacketsJoinedAndMalformedIgnored) {
  FORMTEST_REQUIRE_PIKEPDF();
  auto good = OpenFixture("xfa2.pdf");
  ASSERT_TRUE(good.Form);
  // The expected text has four characters: A, a backslash, the letter n and B. There is no line
  // feed in it.
  EXPECT_EQ(good.Form->XFAForm().Content, QStringLiteral("A\\nB"));
  auto bad = OpenFixture("xfa-bad.pdf");
  ASSERT_TRUE(bad.Form);  // the form loads
  // Bad XFA data costs only the XFA content; the form and its field x remain usable.
  EXPECT_TRUE(bad.Form->XFAForm().Content.isEmpty());
  EXPECT_NE(bad.Field("x"), nullptr);
}

// --- Removing and flattening widgets ------------------------------------------------

TEST(WidgetFlattening, RemoveKeepsOrderAndFlattenPaints) {
  FORMTEST_REQUIRE_PIKEPDF();
  auto doc = OpenFixture("flatten.pdf");
  pdf::TPDFPage* page = doc.Page(0);
  const std::string old = Content(page);
  auto annots = AnnotationsOf(page);
  // The order, as the steps below show, is f1, f2, the link, f3 and the hidden f4. The later
  // checks pick expected survivors out of this first list by index.
  ASSERT_EQ(annots.size(), 5u);
  TPDFInteractiveFormField *f1 = doc.Field("f1"), *f2 = doc.Field("f2"), *f3 = doc.Field("f3"),
                           *f4 = doc.Field("f4");
  ASSERT_TRUE(f1 && f2 && f3 && f4);
  // Widgets none of which is on the page: nothing.
  auto otherDoc = OpenFixture("flatten.pdf");
  EXPECT_FALSE(pdf::RemoveWidgetAnnotations(page, AnnotationsOf(otherDoc.Page(0)), false));
  // Removing two of three keeps the third and the link in their order.
  doc.Form->Delete(f1, false);
  doc.Form->Delete(f3, false);
  EXPECT_EQ(AnnotationsOf(page), (std::vector<TPDFCustomAnnotation*>{annots[1], annots[2], annots[4]}));
  EXPECT_EQ(doc.Form->Fields()->Count(), 2);
  EXPECT_EQ(Content(page), old);
  // A hidden widget leaves the content as it was.
  doc.Form->Delete(f4, true);
  EXPECT_EQ(AnnotationsOf(page), (std::vector<TPDFCustomAnnotation*>{annots[1], annots[2]}));
  EXPECT_EQ(Content(page), old);
  // A visible one wraps the old content in q ... Q and draws its form at its rectangle.
  int deleted = 0;
  // The handler is installed after the first three deletions, so the expected count of 1 covers
  // only the deletion of f2.
  doc.Form->OnFieldDeleted = [&](TPDFInteractiveFormField*) { ++deleted; };
  doc.Form->Delete(f2, true);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(AnnotationsOf(page), (std::vector<TPDFCustomAnnotation*>{annots[2]}));
  const std::string now = Content(page);
  // The old content is enclosed in q and Q so that a matrix or colour it sets cannot affect what
  // is drawn after it. The second q opens the widget's own drawing, moved by 40 10 to its
  // rectangle without scaling. The string ends at the slash because the resource name is not
  // fixed; it is checked against the resources further down.
  const std::string head = "q\r\n" + old + "\r\nQ\r\nq\r\n1 0 0 1 40 10 cm\r\n/";
  ASSERT_GE(now.size(), head.size());
  EXPECT_EQ(now.substr(0, head.size()), head) << now;
  EXPECT_NE(now.find(" Do\r\nQ\r\n"), std::string::npos) << now;
  // The drawn name is the form in the page's resources.
  const auto& xobjects = page->GetResources()->XObjects();
  // Just one form is registered: f1 and f3 were removed without flattening and the hidden f4 was
  // not drawn, so only f2 adds a resource.
  ASSERT_EQ(xobjects.Count(), 1);
  EXPECT_NE(now.find("/" + xobjects.Items(0).Name + " Do"), std::string::npos);
  // Deleting a field that is no longer in the tree changes nothing.
  doc.Form->Delete(f2, true);
  EXPECT_EQ(Content(page), now);
}

TEST(WidgetFlattening, FinishWritesOnlyWhenSomethingWasDrawn) {
  FORMTEST_REQUIRE_PIKEPDF();
  auto doc = OpenFixture("flatten.pdf");
  pdf::TPDFPage* page = doc.Page(0);
  const std::string old = Content(page);
  auto annots = AnnotationsOf(page);
  {
    pdf::TPDFWidgetAnnotationFlattener flattener(page);
    // Remove reports whether widgets were taken off, Finish whether content was written. A hidden
    // widget separates the two: it is removed, yet there is nothing to draw.
    EXPECT_TRUE(flattener.Remove({annots[4]}));  // the hidden widget
    EXPECT_FALSE(flattener.Finish());
  }
  EXPECT_EQ(Content(page), old);
  pdf::TPDFWidgetAnnotationFlattener flattener(page);
  // One call may mix widgets with other annotations. The result is true because f1 was removed,
  // and the link is passed over.
  EXPECT_TRUE(flattener.Remove({annots[0], annots[2]}));  // the link is no widget and stays
  // Drawing is collected first and written by Finish. Leaving that call out would take the widgets
  // away without painting them into the page.
  EXPECT_EQ(Content(page), old);  // nothing changes before Finish
  EXPECT_TRUE(flattener.Finish());
  EXPECT_NE(Content(page), old);
  EXPECT_EQ(AnnotationsOf(page), (std::vector<TPDFCustomAnnotation*>{annots[1], annots[2], annots[3]}));
}

TEST(PageDeletion, AnnotationsAndFieldsOfTheDeletedPage) {
  // Page 1: a link into page 2 and a widget; page 2: a widget of field "b",
  // a kid widget of "c" (whose other kid is on page 1), a square and a file
  // attachment annotation.
  auto doc = formtest::OpenBytes(pagetest::MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R 12 0 R] >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [20 0 R 10 0 R 13 0 R] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [11 0 R 14 0 R 21 0 R 22 0 R] >>"},
      {10, "<< /T (a) /FT /Tx /Subtype /Widget /Rect [0 0 1 1] >>"},
      {11, "<< /T (b) /FT /Tx /Subtype /Widget /Rect [0 0 1 1] >>"},
      {12, "<< /T (c) /FT /Tx /Kids [13 0 R 14 0 R] >>"},
      {13, "<< /Parent 12 0 R /Subtype /Widget /Rect [0 0 1 1] >>"},
      {14, "<< /Parent 12 0 R /Subtype /Widget /Rect [0 0 1 1] >>"},
      {20, "<< /Subtype /Link /Rect [0 0 1 1] /Dest [4 0 R /Fit] >>"},
      {21, "<< /Subtype /Square /Rect [0 0 1 1] >>"},
      {22, "<< /Subtype /FileAttachment /Rect [0 0 1 1] >>"},
  }));
  ASSERT_TRUE(doc.Form);
  pdf::TPDFPage* deleted = doc.Page(1);
  std::vector<pdf::TPDFPage*> pages{doc.Page(0), doc.Page(1)};
  std::vector<TPDFCustomAnnotation*> kept;
  // The first callback decides which annotations point into the deleted page. Here it accepts each
  // link without looking at its destination; finding the real target is tested in
  // LinksIntoThePageAndItsAttachmentsGo. The second callback is told of an annotation that stays,
  // and one call is expected.
  pdf::PDFDeletePageAnnotations(
      pages, deleted, [](TPDFCustomAnnotation* a) { return a->Subtype() == "Link"; },
      [&](TPDFCustomAnnotation* a) { kept.push_back(a); });
  // The two widgets remain on page 1. On the deleted page both widgets and the square go, and only
  // the file attachment annotation stays.
  EXPECT_EQ(AnnotationsOf(doc.Page(0)).size(), 2u);  // the link into page 2 is gone
  ASSERT_EQ(AnnotationsOf(deleted).size(), 1u);
  EXPECT_EQ(AnnotationsOf(deleted)[0]->Subtype(), "FileAttachment");
  EXPECT_EQ(kept.size(), 1u);
  // Fields: the widget of "b" lies on the page; "c" keeps its kid on page 1.
  auto fresh = formtest::OpenBytes(pagetest::MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R 12 0 R] >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [10 0 R 13 0 R] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [11 0 R 14 0 R] >>"},
      {10, "<< /T (a) /FT /Tx /Subtype /Widget /Rect [0 0 1 1] >>"},
      {11, "<< /T (b) /FT /Tx /Subtype /Widget /Rect [0 0 1 1] >>"},
      {12, "<< /T (c) /FT /Tx /Kids [13 0 R 14 0 R] >>"},
      {13, "<< /Parent 12 0 R /Subtype /Widget /Rect [0 0 1 1] >>"},
      {14, "<< /Parent 12 0 R /Subtype /Widget /Rect [0 0 1 1] >>"},
  }));
  // The result counts removed fields, nameless kids included. The parent "c" survives because it
  // still has the kid on the other page, so two of the three top-level fields are left.
  EXPECT_EQ(fresh.Form->DeletePageFields(fresh.Page(1)), 2);  // "b" and the kid of "c"
  ASSERT_EQ(fresh.Form->Fields()->Count(), 2);
  EXPECT_EQ(fresh.Field("c")->Kids()->Count(), 1);
  // Taking the last kid leaves "c" empty, and an emptied parent is removed and counted as well:
  // "a", the kid and "c" make 3.
  EXPECT_EQ(fresh.Form->DeletePageFields(fresh.Page(0)), 3);  // "a", the last kid of "c", then "c"
  EXPECT_EQ(fresh.Form->Fields()->Count(), 0);
}

TEST(WidgetFlattening, PackingKeepsAFlattenedPage) {
  FORMTEST_REQUIRE_PIKEPDF();
  auto doc = OpenFixture("flatten.pdf");
  pdf::TPDFPage* page = doc.Page(0);
  const std::string old = Content(page);
  doc.Form->Delete(doc.Field("f1"), true);
  const std::string flattened = Content(page);
  // Makes sure that flattening really changed the content; otherwise the comparison after packing
  // would pass without proving anything.
  ASSERT_NE(flattened, old);
  page->PackData();  // the edit lives only in memory: it must not be read again from the file
  EXPECT_EQ(Content(page), flattened);
  EXPECT_EQ(AnnotationsOf(page).size(), 4u);
  // A page without changes is dropped and read again.
  auto other = OpenFixture("flatten.pdf");
  // Asking for the data loads it first. Without that, HasData could be false simply because
  // nothing had been read, and the test would say nothing about packing.
  ASSERT_NE(other.Page(0)->Data(), nullptr);
  other.Page(0)->PackData();
  EXPECT_FALSE(other.Page(0)->HasData());
  EXPECT_TRUE(page->HasData());
}

TEST(FormFields, UpdateBracketAppliesChangesAtItsEnd) {
  FORMTEST_REQUIRE_PIKEPDF();
  auto doc = OpenFixture("fields.pdf");
  TPDFInteractiveFormField* hello = doc.Field("hello");
  int changed = 0;
  hello->OnEditValueChanged = [&] { ++changed; };
  // Between BeginUpdate and EndUpdate the changed event is held back. It fires once at the end,
  // when the new text is in place.
  hello->BeginUpdate();
  hello->SetEditValue("inside");
  EXPECT_EQ(changed, 0);
  hello->EndUpdate();
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(hello->Text(), QStringLiteral("inside"));
}

TEST(FormFields, NewFieldForAWidgetEntersTheForm) {
  FORMTEST_REQUIRE_PIKEPDF();
  auto doc = OpenFixture("flatten.pdf");
  pdf::TPDFPage* page = doc.Page(0);
  auto widget = TPDFCustomAnnotation::Create(page, pdf::TPDFRectangle::Create(5, 5, 25, 15), 4);
  widget->SetSubtype("Widget");
  // The annotation is appended, so it becomes the last on the page, and the checks below look for
  // it with back().
  page->AddAnnotation(widget.Get());
  int added = 0;
  doc.Form->OnFieldAdded = [&](TPDFInteractiveFormField*) { ++added; };
  // Creating the field is enough: it enters the form's list, raises the added event and is linked
  // from the widget, with no separate call to add it. The fixture's four fields become five.
  auto field = TPDFInteractiveFormField::Create(doc.Form.Get(), widget.Get(), "new");
  EXPECT_EQ(added, 1);
  EXPECT_EQ(doc.Form->Fields()->Count(), 5);
  EXPECT_EQ(field->FullName(), QStringLiteral("new"));
  EXPECT_EQ(widget->FieldObject(), field.Get());
  EXPECT_EQ(AnnotationsOf(page).back(), widget.Get());
  // Its appearance is made on request, with the rectangle's size.
  pdf::TPDFXForm* form = widget->EnsureAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  ASSERT_NE(form, nullptr);
  // The rectangle runs from 5 to 25 and from 5 to 15, so the form is 20 wide and 10 high, again
  // measured from its own origin.
  EXPECT_EQ(form->BBox(), pdf::TRectF(0, 10, 20, 0));
  // Deleting it with flattening draws nothing (its form is empty) but removes it.
  doc.Form->Delete(field.Get(), false);
  // The deletion undoes both sides: the form is back to its four fields and the widget is no
  // longer the last annotation of the page.
  EXPECT_EQ(doc.Form->Fields()->Count(), 4);
  EXPECT_NE(AnnotationsOf(page).back(), widget.Get());
}

// New text fields go on the page their bounds name (measured from the top
// left); an index outside the pages names the highest one in the message.
TEST(FormFields, AddTextFieldOnThePageOfItsBounds) {
  FORMTEST_REQUIRE_PIKEPDF();
  formtest::RegisterClasses();
  // The page size stands only in the page tree's root node and is inherited by the five pages.
  // Placing a field needs the page height, so this also tests that the inherited box is used.
  std::map<int, std::string> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                     {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 "
                                         "/MediaBox [0 0 200 100] >>"}};
  for (int n = 3; n <= 7; ++n) objects[n] = "<< /Type /Page /Parent 2 0 R >>";
  orvotest::TempDir temp;
  const std::filesystem::path in = temp.Path() / "five.pdf", saved = temp.Path() / "saved.pdf";
  orvotest::WriteFileBytes(in, pagetest::MakePdf(objects));
  auto document = pdf::TPDFDocument::Create();
  document->LoadFromFile(QString::fromStdString(in.string()));
  // The catalog has no form, so one has to be created here before a field can be added.
  pdf::TPDFInteractiveForm* form = pdf::PDFEnsureInteractiveForm(*document->Catalog());
  ASSERT_NE(form, nullptr);
  // The two values just outside the valid range: 5 is one past the last of five pages and -1 one
  // before the first.
  for (int32_t index : {5, -1}) {
    try {
      form->AddTextField("outside", pdf::TPDFPageRect::Create(index, pdf::TRectF(10, 20, 60, 40)));
      // Reached only when no exception was thrown, which is then the failure.
      ADD_FAILURE() << index;
    } catch (const pdf::EPDFException& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("The page index should be in the range from 0 to 4."));
    }
  }
  TPDFInteractiveFormField* field =
      form->AddTextField("name", pdf::TPDFPageRect::Create(2, pdf::TRectF(10, 20, 60, 40)));
  ASSERT_NE(field, nullptr);
  // One field, not three: the two refused calls must not leave a half-made field behind.
  EXPECT_EQ(form->Fields()->Count(), 1);
  document->SaveToFile(QString::fromStdString(saved.string()));
  const auto dump = orvotest::Run(
      formtest::kPython,
      {QStringLiteral("-c"),
       QStringLiteral("import pikepdf,sys\n"
                      "d=pikepdf.open(sys.argv[1])\n"
                      "f=d.Root.AcroForm.Fields[0]\n"
                      "print(str(f.T), repr(f.FT), [float(x) for x in f.Rect], int(f.get('/F', 0)))\n"
                      "print([len(p.get('/Annots', [])) for p in d.pages], d.pages[2].Annots[0].objgen == f.objgen)\n"),
       QString::fromStdString(saved.string())});
  // The bounds count y from the top and the file from the bottom. With a page height of 100, top
  // 20 becomes 80 and bottom 40 becomes 60, hence [10 60 60 80]. The second line shows that only
  // the third page has an annotation and that it is the same object as the form's field.
  EXPECT_EQ(dump.out, "name pikepdf.Name(\"/Tx\") [10.0, 60.0, 60.0, 80.0] 0\n[0, 0, 1, 0, 0] True\n") << dump.err;
}

// --- Default appearance commands, fonts and resources ----------------------------------

namespace {

// A form whose "DR" has a bold oblique font (ForceBold and an italic angle)
// and a plain one; fields name them in their "DA".
std::string FontForm() {
  // Each field takes another route to its font: "bold" names one that has a descriptor, "plain"
  // has no "DA" and uses the form's, and "missing" names one that "DR" does not contain. The
  // descriptor flags 262176 are 262144, the ForceBold bit, plus 32, the nonsymbolic bit.
  return pagetest::MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R 12 0 R] >>"},
      {4, "<< /Fields [10 0 R 11 0 R 12 0 R] /DA (/Plain 0 Tf 0 g) "
          "/DR << /Font << /BoBo 5 0 R /Plain 7 0 R >> >> >>"},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica-BoldOblique /FontDescriptor 6 0 R >>"},
      {6, "<< /Type /FontDescriptor /FontName /ABCDEF+Helvetica-BoldOblique /Flags 262176 /ItalicAngle -12 "
          "/FontBBox [0 -200 1000 900] /Ascent 718 /Descent -207 /CapHeight 718 /StemV 140 >>"},
      {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {10, "<< /FT /Tx /T (bold) /Subtype /Widget /Rect [10 10 90 30] /P 3 0 R /DA (/BoBo 9 Tf 1 0 0 rg) >>"},
      {11, "<< /FT /Tx /T (plain) /Subtype /Widget /Rect [10 40 90 60] /P 3 0 R >>"},
      {12, "<< /FT /Tx /T (missing) /Subtype /Widget /Rect [10 70 90 90] /P 3 0 R /DA (/Nope 7 Tf 0.5 g) >>"},
  });
}

// Records the forms it draws.
struct TRecordingBuilder : pdf::TPDFAnnotationAppearanceBuilder {
  explicit TRecordingBuilder(std::vector<pdf::TPDFXForm*>& drawn) : Drawn(drawn) {}
  void DrawContent(pdf::TPDFCommandConstructor&) override {}
  // Only notes which form it was asked to rebuild and leaves it empty, so a test sees the call and
  // the form that BuildAppearance prepared beforehand.
  void RebuildAppearance(pdf::TPDFXForm* form) override { Drawn.push_back(form); }
  // A reference to the caller's list, not a copy, so the list has to outlive the builder.
  std::vector<pdf::TPDFXForm*>& Drawn;
};

class TDrawnField : public TPDFInteractiveFormField {
  PDF_OBJECT_CLASS(TDrawnField, TPDFInteractiveFormField, "")
 public:
  std::vector<pdf::TPDFXForm*> Drawn;
  // The builder writes into this field's own list. It must therefore not be kept longer than the
  // field.
  std::unique_ptr<pdf::TPDFAnnotationAppearanceBuilder> CreateAppearanceBuilder() override {
    return std::make_unique<TRecordingBuilder>(Drawn);
  }
};

}  // namespace

TEST(FormFields, DefaultAppearanceFontObjects) {
  auto doc = formtest::OpenBytes(FontForm());
  ASSERT_TRUE(doc.Form);
  ASSERT_NE(doc.Form->DefaultAppearanceCommands(), nullptr);
  EXPECT_EQ(doc.Form->DefaultAppearanceCommands()->Count(), 2);  // Tf and g
  // Font is the expected family name, Bold and Italic the style found for it. When the resource
  // name cannot be resolved it serves as the font name itself, without any style. The colour 0.5 g
  // gives 0x80 in each channel, as 127.5 is rounded up to 128.
  struct TCase {
    const char* Field;
    const char* Font;
    bool Bold, Italic;
    float Size;
    pdf::TColor Color;
  };
  const TCase cases[] = {
      {"bold", "Helvetica-BoldOblique", true, true, 9, 0x0000FF},  // the name without its subset tag
      {"plain", "Helvetica", false, false, 0, 0x000000},           // the form's "DA"
      {"missing", "Nope", false, false, 7, 0x808080},              // no such font: the resource name
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Field);
    TPDFInteractiveFormField* f = doc.Field(c.Field);
    ASSERT_NE(f, nullptr);
    pdf::TPDFInteractiveFormFieldTextState* state = f->TextState();
    EXPECT_EQ(state->FontName(), QString::fromUtf8(c.Font));
    EXPECT_EQ(state->FontBold(), c.Bold);
    EXPECT_EQ(state->FontItalic(), c.Italic);
    EXPECT_FLOAT_EQ(state->FontSize(), c.Size);
    EXPECT_EQ(state->FontColor(), c.Color);
    ASSERT_NE(state->FontCommand(), nullptr);
    EXPECT_EQ(state->FontCommand()->GetName(), "Tf");
  }
  // The field's own commands are written back as "DA".
  pdf::TPDFDictionary out;
  doc.Field("bold")->Write(out);
  ASSERT_TRUE(out.GetValue("DA"));
  const auto bytes = dynamic_cast<pdf::TPDFString*>(out.GetValue("DA"))->Bytes();
  // The commands are written in a normal form, one to a line, so the bytes differ from the input
  // "/BoBo 9 Tf 1 0 0 rg" while the meaning stays the same.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), " /BoBo 9 Tf\n 1 0 0 rg\n");
  // Replacing the commands drops the text state.
  TPDFInteractiveFormField* bold = doc.Field("bold");
  pdf::TPDFInteractiveFormFieldTextState* before = bold->TextState();
  // The text state is built once and then kept: a second request gives the same object. Replacing
  // the commands discards it, so a pointer fetched earlier must not be used after that.
  EXPECT_EQ(bold->TextState(), before);
  bold->SetAppearanceCommands(nullptr);
  EXPECT_EQ(bold->TextState()->FontName(), QStringLiteral("Helvetica"));  // the form's now
}

TEST(FormFields, BuildAppearanceMergesTheFormResources) {
  auto doc = formtest::OpenBytes(FontForm());
  pdf::TPDFPage* page = doc.Page(0);
  auto widget = TPDFCustomAnnotation::Create(page, pdf::TPDFRectangle::Create(100, 100, 150, 120), 4);
  widget->SetSubtype("Widget");
  page->AddAnnotation(widget.Get());
  // The field is created as the recording type, so the appearance builder it supplies is the one
  // that only takes notes.
  auto field = TPDFInteractiveFormField::Create<TDrawnField>(doc.Form.Get(), widget.Get(), "drawn");
  // The widget has no appearance yet. The call creates the normal form, merges the form's "DR"
  // into its resources and only then hands it to the builder.
  field->BuildAppearance(TPDFAnnotationAppearanceState::asNormal, {});
  ASSERT_EQ(field->Drawn.size(), 1u);
  pdf::TPDFXForm* form = field->Drawn[0];
  EXPECT_EQ(widget->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal), form);
  ASSERT_NE(form->OwnResources(), nullptr);
  const auto& fonts = form->OwnResources()->Fonts();
  // Both fonts are copied in the order of "DR", even though this field uses no more than one of
  // them.
  ASSERT_EQ(fonts.Count(), 2);
  EXPECT_EQ(fonts.Items(0).Name, "BoBo");
  EXPECT_EQ(fonts.Items(1).Name, "Plain");
  // A second build adds nothing twice; a name of the form's own stays its own.
  field->BuildAppearance(TPDFAnnotationAppearanceState::asNormal, {});
  EXPECT_EQ(form->OwnResources()->Fonts().Count(), 2);
  auto own = pdf::PDFCreateObject<pdf::TPDFResources>(nullptr);
  // Merge returns whether it took anything over. Merging with itself or with null is allowed and
  // gives false.
  EXPECT_FALSE(own->Merge(own.Get()));
  EXPECT_FALSE(own->Merge(nullptr));
}

TEST(AnnotationBase, PageIndexFollowsThePageList) {
  auto doc = formtest::OpenBytes(pagetest::MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [4 0 R] >>"},
      {4, "<< /Subtype /Square /Rect [1 2 3 4] >>"},
      {5, "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R] /Count 1 >>"},
      {6, "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 100 100] /Annots [7 0 R] >>"},
      {7, "<< /Subtype /Square /Rect [5 6 7 8] >>"},
  }));
  TPDFCustomAnnotation* first = AnnotationsOf(doc.Page(0))[0];
  TPDFCustomAnnotation* second = AnnotationsOf(doc.Page(1))[0];  // below a nested node
  EXPECT_EQ(first->PageIndex(), 0);
  // The index counts pages in reading order across the nested node, so the first page below it is
  // number 1 in the whole document.
  EXPECT_EQ(second->PageIndex(), 1);
  EXPECT_EQ(second->PageRect().FPageIndex, 1);
  // Holds the annotation while its page leaves the list; without this reference the pointer could
  // not be asked for its index afterwards.
  pdf::TPDFRef<TPDFCustomAnnotation> keep(first);
  doc.Pages->Delete(0);
  EXPECT_EQ(second->PageIndex(), 0);
  EXPECT_EQ(first->PageIndex(), -1);  // its page left the list
  // An annotation made without a page has index -1, the same answer as one whose page has left the
  // list.
  auto loose = TPDFCustomAnnotation::Create(nullptr, pdf::TPDFRectangle::Create(0, 0, 1, 1));
  EXPECT_EQ(loose->PageIndex(), -1);
}

TEST(PageDeletion, LinksIntoThePageAndItsAttachmentsGo) {
  // Page 1: links into page 2 (by "Dest", by a go-to action, by a named
  // destination's array inline) and one into page 3; page 2: a widget, a
  // square and a file attachment annotation; an embedded file besides.
  const std::string bytes = pagetest::MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> "
          "/Names << /EmbeddedFiles << /Names [(kept.txt) 40 0 R] >> >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [20 0 R 21 0 R 22 0 R 23 0 R] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [10 0 R 24 0 R 25 0 R] >>"},
      {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"},
      {10, "<< /T (w) /FT /Tx /Subtype /Widget /Rect [0 0 1 1] /P 4 0 R >>"},
      {20, "<< /Subtype /Link /Rect [0 0 1 1] /Dest [4 0 R /Fit] >>"},
      {21, "<< /Subtype /Link /Rect [0 0 1 1] /A << /S /GoTo /D [4 0 R /XYZ 0 0 0] >> >>"},
      {22, "<< /Subtype /Link /Rect [0 0 1 1] /Dest [5 0 R /Fit] >>"},
      {23, "<< /Subtype /Link /Rect [0 0 1 1] /A << /S /URI /URI (https://example.org) >> >>"},
      {24, "<< /Subtype /Square /Rect [0 0 1 1] >>"},
      {25, "<< /Subtype /FileAttachment /Rect [0 0 1 1] /FS 30 0 R >>"},
      {30, "<< /Type /Filespec /F (note.txt) /UF (note.txt) /EF << /F 31 0 R >> >>"},
      {31, "<< /Type /EmbeddedFile /Length 4 >>\nstream\nnote\nendstream"},
      {40, "<< /Type /Filespec /F (kept.txt) /UF (kept.txt) /EF << /F 41 0 R >> >>"},
      {41, "<< /Type /EmbeddedFile /Length 4 >>\nstream\nkept\nendstream"},
  });
  formtest::RegisterClasses();
  auto document = pdf::TPDFDocument::Create();
  document->LoadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  pdf::TPDFCatalog* catalog = document->Catalog();
  ASSERT_NE(catalog, nullptr);
  pdf::TPDFFileAttachmentList& attachments = document->FileAttachments();
  // The list joins both sources: the file from the name tree comes first and the one from the
  // annotation second.
  ASSERT_EQ(attachments.Count(), 2);
  EXPECT_EQ(attachments.Items(1)->FileName(), QStringLiteral("note.txt"));  // of the annotation
  // The document state's page states hold one state per annotation.
  auto state = pdf::TPDFDocumentState::Create(document.get());
  const auto& states = state->GetPageState(1)->AnnotationStateList();
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0]->PageRect().FPageIndex, 1);
  // The widget has no "NM" entry. Its field name "w" is not used in place of the annotation's
  // name.
  EXPECT_EQ(states[0]->Name(), QString());
  // The document state is released before the page is deleted. The list taken by reference above
  // belongs to it and is not used after this point.
  state = nullptr;
  pdf::TPDFPage* second = catalog->Pages()->GetPage(1);
  // Keeps the page object alive after the deletion, because the test still examines its
  // annotations further down.
  pdf::TPDFRef<pdf::TPDFPage> keep(second);
  // Deleting through the document's page list does the whole cleaning up: links into the page, its
  // widgets with their fields, and its attachments.
  document->Pages().Delete(1);
  std::vector<int32_t> left;
  for (TPDFCustomAnnotation* a : AnnotationsOf(catalog->Pages()->GetPage(0))) left.push_back(a->Number());
  // The numbers are the object numbers in the file, so the result names the survivors directly:
  // the link to page 3 and the web link.
  EXPECT_EQ(left, (std::vector<int32_t>{22, 23}));
  // The file attachment annotation stays on the deleted page; its attachment leaves the list.
  ASSERT_EQ(AnnotationsOf(second).size(), 1u);
  EXPECT_EQ(AnnotationsOf(second)[0]->Subtype(), "FileAttachment");
  ASSERT_EQ(attachments.Count(), 1);
  EXPECT_EQ(attachments.Items(0)->FileName(), QStringLiteral("kept.txt"));
  // The only field had its widget on the deleted page, so no field is left in the catalog's form.
  EXPECT_FALSE(catalog->HasFields());
}

// An annotation state holds its annotation: the page may drop its data (the
// annotation list with it) while the state lives, as the viewer's packing
// does between drawings; the state still answers from its annotation.
TEST(DocumentState, AnnotationStatesOutlivePackedPageData) {
  // One annotation stands directly in "Annots" and the other is an object of its own, so both ways
  // of storing are read again after packing. Flag 64 makes the first read-only, and 2 hides the
  // second.
  const std::string bytes = pagetest::MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] "
          "/Annots [<< /Subtype /Square /Rect [10 20 60 40] /NM (box) /F 64 >> 4 0 R] >>"},
      {4, "<< /Subtype /Text /Rect [100 50 120 70] /NM (note) /F 2 >>"},
  });
  formtest::RegisterClasses();
  auto document = pdf::TPDFDocument::Create();
  document->LoadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  auto state = pdf::TPDFDocumentState::Create(document.get());
  // Taken by value, not by reference, so the test holds the states itself and does not depend on
  // the list inside the page state.
  const pdf::TPDFAnnotationStateList states = state->GetPageState(0)->AnnotationStateList();
  ASSERT_EQ(states.size(), 2u);
  pdf::TPDFPage* page = document->GetPageInfo(0).Page();
  page->PackData();
  // The page reads its list again: new objects, the states keep theirs.
  ASSERT_EQ(AnnotationsOf(page).size(), 2u);
  // The state still holds the old annotation, so its memory cannot have been reused, and a
  // different pointer proves that a new object was read.
  EXPECT_NE(AnnotationsOf(page)[0], static_cast<pdf::TPDFAnnotationState*>(states[0].get())->Annotation());
  // Packs once more to drop the newly read annotations too. What the states answer below can then
  // come only from the annotations they hold.
  page->PackData();
  EXPECT_EQ(states[0]->Name(), QStringLiteral("box"));
  EXPECT_TRUE(states[0]->IsReadOnly());
  EXPECT_TRUE(states[0]->IsVisible());
  EXPECT_EQ(states[0]->PageRect().FPageIndex, 0);
  EXPECT_EQ(states[0]->PageRect().FRect.Left, 10);
  EXPECT_EQ(states[1]->Name(), QStringLiteral("note"));
  EXPECT_FALSE(states[1]->IsReadOnly());
  EXPECT_FALSE(states[1]->IsVisible());
}

// --- Writing through the writer helper ---------------------------------------------------

namespace {

// Numbers the objects it is handed 1, 2, 3 ... and renames fields.
class TRecordingContext : public pdf::TPDFWritingContext {
 public:
  // Position i holds the object with number i + 1. The pointers are borrowed, so the registered
  // objects have to live as long as they are compared.
  std::vector<pdf::TPDFObject*> Objects;
  // Returns the old number when the object is already known. Several references to one object then
  // lead to the same number, as they must in a real file.
  int32_t RegisterObject(pdf::TPDFObject* object) override {
    for (size_t i = 0; i < Objects.size(); ++i)
      if (Objects[i] == object) return int32_t(i) + 1;
    Objects.push_back(object);
    return int32_t(Objects.size());
  }
  // The suffix makes it visible whether a field name really passed through the context on its way
  // into the dictionary.
  QString GetFormFieldName(const QString& name) override { return name + QStringLiteral("_1"); }
  // Turns a written reference back into the object it stands for, so that tests can compare
  // identities. Null comes back for a value that is no writer reference, for null itself and for a
  // number outside 1 to the number of objects.
  pdf::TPDFObject* Object(pdf::TPDFBase* reference) const {
    auto* r = dynamic_cast<pdf::TPDFWriterReference*>(reference);
    return r && r->Number() >= 1 && size_t(r->Number()) <= Objects.size() ? Objects[size_t(r->Number()) - 1] : nullptr;
  }
};

std::string Text(pdf::TPDFBase* value) {
  auto* s = dynamic_cast<pdf::TPDFString*>(value);
  if (!s) return "<none>";
  const auto b = s->Bytes();
  return std::string(b.begin(), b.end());
}

}  // namespace

TEST(FormWriting, FormFieldsAndWidgetsThroughTheHelper) {
  FORMTEST_REQUIRE_PIKEPDF();
  auto doc = OpenFixture("fields.pdf");
  TRecordingContext context;
  pdf::TPDFWriterHelper helper(context, nullptr);
  pdf::TPDFRef<pdf::TPDFBase> written = doc.Form->Write(helper);
  auto* form = dynamic_cast<pdf::TPDFDictionary*>(written.Get());
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->Contains("Type"));
  EXPECT_FALSE(form->Contains("XFA"));  // no content
  // The resources are written as a reference to the form's own resources object, not copied into
  // the dictionary.
  EXPECT_EQ(context.Object(form->GetValue("DR")), doc.Form->Resources());
  EXPECT_EQ(Text(form->GetValue("DA")), " /Helv 0 Tf\n 0 g\n");
  auto* fields = dynamic_cast<pdf::TPDFArray*>(form->GetValue("Fields"));
  ASSERT_NE(fields, nullptr);
  ASSERT_EQ(fields->Count(), doc.Form->Fields()->Count());
  for (int32_t i = 0; i < fields->Count(); ++i)
    EXPECT_EQ(context.Object(fields->GetElement(i)), doc.Form->Fields()->Items(i));
  // A node: "Kids" as references, the name mapped by the context, no widget entries.
  TPDFInteractiveFormField* b = doc.Field("a.b");
  ASSERT_NE(b, nullptr);
  auto node = b->Write(helper);
  auto* nd = dynamic_cast<pdf::TPDFDictionary*>(node.Get());
  ASSERT_NE(nd, nullptr);
  // The context receives the partial name "b" and not the full name "a.b"; the parent's part is
  // expressed by the "Parent" reference.
  EXPECT_EQ(Text(nd->GetValue("T")), "b_1");
  EXPECT_EQ(context.Object(nd->GetValue("Parent")), doc.Field("a"));
  auto* kids = dynamic_cast<pdf::TPDFArray*>(nd->GetValue("Kids"));
  ASSERT_TRUE(kids && kids->Count() == 1);
  EXPECT_EQ(context.Object(kids->GetElement(0)), doc.Field("a.b.c"));
  EXPECT_FALSE(nd->Contains("Rect"));
  // A terminal field carries its widget's entries, the page as a reference.
  auto leaf = doc.Field("a.b.c")->Write(helper);
  auto* ld = dynamic_cast<pdf::TPDFDictionary*>(leaf.Get());
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(Text(ld->GetValue("V")), "abc");
  // Before the page lists its annotations the widget names the page as read ...
  ASSERT_NE(ld->GetValue("P"), nullptr);
  EXPECT_EQ(ld->GetValue("P")->ObjectType(), pdf::otIndirectReference);
  EXPECT_EQ(ld->GetValue("P")->Number(), doc.Page(0)->Number());
  // ... afterwards as the page object written.
  doc.Page(0)->Annotations();
  auto again = doc.Field("a.b.c")->Write(helper);
  EXPECT_EQ(context.Object(dynamic_cast<pdf::TPDFDictionary*>(again.Get())->GetValue("P")), doc.Page(0));
  // The field and its widget share one dictionary, so a terminal field has the widget's rectangle
  // and no "Kids".
  EXPECT_TRUE(ld->Contains("Rect"));
  EXPECT_FALSE(ld->Contains("Kids"));
  auto own = doc.Field("da")->Write(helper);
  auto* od = dynamic_cast<pdf::TPDFDictionary*>(own.Get());
  ASSERT_NE(od, nullptr);
  EXPECT_EQ(Text(od->GetValue("DA")), " /Helv 9 Tf\n 1 0 0 rg\n");
}

TEST(FormWriting, XFAStreamAndAppearanceForms) {
  FORMTEST_REQUIRE_PIKEPDF();
  auto doc = OpenFixture("xfa2.pdf");
  TRecordingContext context;
  pdf::TPDFWriterHelper helper(context, nullptr);
  auto written = doc.Form->Write(helper);
  auto* form = dynamic_cast<pdf::TPDFDictionary*>(written.Get());
  ASSERT_NE(form, nullptr);
  // The XFA data is not part of the form dictionary. It is registered as an object of its own,
  // which is found again through the reference.
  auto* data = dynamic_cast<pdf::TPDFWriterDataObject*>(context.Object(form->GetValue("XFA")));
  ASSERT_NE(data, nullptr);
  auto* stream = dynamic_cast<pdf::TPDFWriterDictionary*>(data->Data());
  ASSERT_TRUE(stream && stream->HasStreamData());
  // Deflated UTF-8 of the joined packets.
  std::vector<uint8_t> inflated(64);
  // Goes in as the size of the buffer and comes out as the number of bytes unpacked. 64 bytes are
  // ample for the four expected.
  uLongf size = uLongf(inflated.size());
  ASSERT_EQ(uncompress(inflated.data(), &size, stream->StreamData().data(), uLong(stream->StreamData().size())), Z_OK);
  EXPECT_EQ(std::string(inflated.begin(), inflated.begin() + long(size)), "A\\nB");
  // Appearance forms: read ones and one made in memory, as references of the forms written.
  auto flat = OpenFixture("flatten.pdf");
  TPDFCustomAnnotation* widget = AnnotationsOf(flat.Page(0))[0];
  pdf::TPDFXForm* read = widget->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  // Naming a state stores the form in a dictionary of states: "D" becomes a dictionary with the
  // key "On", whereas "N", which has a single form, refers to it directly.
  pdf::TPDFXForm* made = widget->CreateAppearanceForm(TPDFAnnotationAppearanceState::asDown, "On");
  made->SetContent({'0', ' ', 'g'});
  auto annotation = widget->Write(helper);
  auto* ad = dynamic_cast<pdf::TPDFDictionary*>(annotation.Get());
  ASSERT_NE(ad, nullptr);
  auto* ap = dynamic_cast<pdf::TPDFDictionary*>(ad->GetValue("AP"));
  ASSERT_NE(ap, nullptr);
  EXPECT_EQ(context.Object(ap->GetValue("N")), read);
  auto* down = dynamic_cast<pdf::TPDFDictionary*>(ap->GetValue("D"));
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(context.Object(down->GetValue("On")), made);
  // The form made in memory writes its box and content; the read one its stream as read.
  auto madeWritten = made->Write(helper);
  auto* md = dynamic_cast<pdf::TPDFWriterDictionary*>(madeWritten.Get());
  ASSERT_TRUE(md && md->HasStreamData());
  // The numbers are written as left, bottom, right, top, so the widget's 20 by 10 box starting at
  // the origin gives [0 0 20 10].
  EXPECT_EQ(Written(*md, "BBox"), "[0 0 20 10]");
  auto readWritten = read->Write(helper);
  ASSERT_TRUE(dynamic_cast<pdf::TPDFWriterDictionary*>(readWritten.Get()));
  // A form read from the document must keep its stream when written; a bare dictionary would lose
  // the appearance.
  EXPECT_TRUE(dynamic_cast<pdf::TPDFWriterDictionary*>(readWritten.Get())->HasStreamData());
}

TEST(FormWriting, SavedPageKeepsFlattenedAndRemovedWidgets) {
  FORMTEST_REQUIRE_PIKEPDF();
  formtest::RegisterClasses();
  auto document = pdf::TPDFDocument::Create();
  document->LoadFromFile(QString::fromStdString((formtest::Fixtures() / "flatten.pdf").string()));
  auto* form = dynamic_cast<pdf::TPDFInteractiveForm*>(document->Catalog()->Form());
  ASSERT_NE(form, nullptr);
  // The document is opened directly here, so the test gives the form the catalog's page list
  // itself, before the deletions that change the page.
  form->SetPageList(document->Catalog()->Pages());
  // Searches the top-level fields only, which is enough for this fixture. The cast on null gives
  // both returns the same type, as the deduced return type of a lambda requires.
  auto find = [&](const char* name) {
    for (const auto& f : *form->Fields())
      if (f->FullName() == QString::fromUtf8(name)) return f.Get();
    return static_cast<TPDFInteractiveFormField*>(nullptr);
  };
  form->Delete(find("f1"), false);
  form->Delete(find("f2"), true);
  orvotest::TempDir temp;
  const std::filesystem::path saved = temp.Path() / "saved.pdf";
  document->SaveToFile(QString::fromStdString(saved.string()));
  // Exit code 0 means that qpdf found neither errors nor warnings, so the structure is checked
  // apart from the library that wrote it.
  const auto check = orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), QString::fromStdString(saved.string())});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  // pikepdf reads what the page has now: three annotations, the old content
  // wrapped in q ... Q and the form of f2 drawn after it.
  const auto dump = orvotest::Run(
      formtest::kPython,
      {QStringLiteral("-c"),
       QStringLiteral("import pikepdf,sys\n"
                      "d=pikepdf.open(sys.argv[1])\n"
                      "p=d.pages[0]\n"
                      "print(len(p.obj.Annots), ','.join(str(a.get('/T','-')) for a in p.obj.Annots))\n"
                      "ops=[str(o) for _,o in pikepdf.parse_content_stream(p)]\n"
                      "print(' '.join(ops))\n"
                      "print(len(p.obj.Resources.XObject))\n"),
       QString::fromStdString(saved.string())});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  // The "-" is the link, which has no "T". The operators q m l S Q are the old content in its new
  // brackets, and q cm Do Q draws the form of f2. The removed f1 leaves no operator and no
  // resource, hence the single XObject.
  EXPECT_EQ(dump.out, "3 -,f3,f4\nq m l S Q q cm Do Q\n1\n");
}

// A value changed in the model is what the saved file holds: the field
// written is the widget its page lists (one object), the other fields keep
// their values, and qpdf reads the file without complaint.
TEST(FormWriting, SavedDocumentKeepsChangedFieldValues) {
  FORMTEST_REQUIRE_PIKEPDF();
  formtest::RegisterClasses();
  const QString source = QString::fromStdString((formtest::Fixtures() / "fields.pdf").string());
  auto document = pdf::TPDFDocument::Create();
  document->LoadFromFile(source);
  auto* form = dynamic_cast<pdf::TPDFInteractiveForm*>(document->Catalog()->Form());
  ASSERT_NE(form, nullptr);
  // Goes through the terminal fields instead of the top-level list, because a nested field such as
  // a.b.c would not be found there.
  auto find = [&](const QString& name) {
    for (TPDFInteractiveFormField* f : form->TerminalFields())
      if (f->FullName() == name) return f;
    return static_cast<TPDFInteractiveFormField*>(nullptr);
  };
  ASSERT_NE(find(QStringLiteral("a.b.c")), nullptr);
  ASSERT_NE(find(QStringLiteral("hello")), nullptr);
  find(QStringLiteral("a.b.c"))->SetEditValue(QStringLiteral("xyz"));
  find(QStringLiteral("hello"))->SetEditValue(QStringLiteral("World"));
  // Has to come after the new value is set: a read-only field refuses SetEditValue, and the text
  // would stay as it was.
  find(QStringLiteral("hello"))->SetReadOnly(true);
  orvotest::TempDir temp;
  const QString saved = QString::fromStdString((temp.Path() / "saved.pdf").string());
  document->SaveToFile(saved);
  const auto check = orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), saved});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  // Each page widget: its full name, its value (inherited ones too), and
  // whether the form's tree reaches the same object.
  const QString script = QStringLiteral(
      "import pikepdf,sys\n"
      "d=pikepdf.open(sys.argv[1])\n"
      "tree=set()\n"
      "def walk(a,n):\n"
      "  for f in a:\n"
      "    if f.objgen in tree or n>20: continue\n"
      "    tree.add(f.objgen)\n"
      "    walk(f.get('/Kids',[]),n+1)\n"
      "walk(d.Root.AcroForm.Fields,0)\n"
      "for a in d.pages[0].obj.Annots:\n"
      "  names=[];v=None;o=a;seen=set()\n"
      "  while o is not None and o.objgen not in seen:\n"
      "    seen.add(o.objgen)\n"
      "    if '/T' in o: names.insert(0,str(o.T))\n"
      "    if v is None and '/V' in o: v=o.V\n"
      "    o=o.get('/Parent')\n"
      "  print('.'.join(names), v.unparse().decode('latin-1') if v is not None else '-', a.objgen in tree)\n");
  // The same script runs on the source and on the saved file. The expected output is the source's
  // own with two replacements, so any other value, name or tree membership that changed on saving
  // shows up as a difference.
  const auto before = orvotest::Run(formtest::kPython, {QStringLiteral("-c"), script, source});
  const auto after = orvotest::Run(formtest::kPython, {QStringLiteral("-c"), script, saved});
  ASSERT_EQ(before.exitCode, 0) << before.err;
  ASSERT_EQ(after.exitCode, 0) << after.err;
  std::string expected = before.out;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"a.b.c (abc) ", "a.b.c (xyz) "},
                                 std::pair<std::string, std::string>{"hello ( Hello ) ", "hello (World) "}}) {
    const size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in\n" << expected;
    // Only the name and value are replaced. The last column, which says whether the form's tree
    // reaches the widget, stays from the source and so has to be equal too.
    expected.replace(at, from.size(), to);
  }
  EXPECT_EQ(after.out, expected);
  // The form's entries the model did not change stay as they were read.
  const auto form2 = orvotest::Run(
      formtest::kPython, {QStringLiteral("-c"),
                          QStringLiteral("import pikepdf,sys\n"
                                         "f=pikepdf.open(sys.argv[1]).Root.AcroForm\n"
                                         "print(f.is_indirect, sorted(f.keys()), f.DA, len(f.Fields))\n"),
                          saved});
  // The saved form has just the three keys it was read with, so no defaults were added. "DA" is
  // still the original text on one line, not the form with line feeds that writing through the
  // helper gives.
  EXPECT_EQ(form2.out, "True ['/DA', '/DR', '/Fields'] /Helv 0 Tf 0 g 15\n");
  // A flag set in the model is saved; an "Ff" that is no number stays as read.
  const auto flags = orvotest::Run(
      formtest::kPython, {QStringLiteral("-c"),
                          QStringLiteral("import pikepdf,sys\n"
                                         "d=pikepdf.open(sys.argv[1])\n"
                                         "for f in d.Root.AcroForm.Fields:\n"
                                         "  if str(f.get('/T','')) in ('hello','badff','multi'): print(f.T, repr(f.get('/Ff')))\n"),
                          saved});
  // The flag 1 of "hello" comes from SetReadOnly above. The name /Foo counts as 0 in the model,
  // but writing 0 back would change a field nobody edited, so the entry has to survive as read.
  EXPECT_EQ(flags.out, "badff pikepdf.Name(\"/Foo\")\nhello 1\nmulti 2097152\n") << flags.err;
}

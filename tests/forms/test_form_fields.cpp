// The field kinds as the model reads them (values, options, states, locks,
// malformed entries) and the appearance streams their builders write.

#include "pdf/document/pdf_field_value.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/interactive/pdf_field_appearance_builders.h"
#include "pdf/interactive/pdf_form_fields.h"
#include "pdf/interactive/pdf_signature_field.h"
#include "tests/forms/field_kind_fixtures.h"

#include <gtest/gtest.h>

#include <string>

using namespace pdf;

namespace {

// The field of that full name as class T. The cast gives null both for a name that is not found
// and for a field of another class, and the EXPECT records that without ending the test. The
// pointer is borrowed from the document, so `o` must outlive its use.
template <class T>
T* As(const formtest::TOpened& o, const char* name) {
  auto* field = dynamic_cast<T*>(o.Field(QString::fromLatin1(name)));
  EXPECT_NE(field, nullptr) << name;
  return field;
}

// The commands of one appearance stream as text. A null widget or a form that does not exist gives
// an empty string, so a check that some text is absent holds then too; pair it with one for text
// that must be there.
std::string FormText(TPDFCustomAnnotation* widget, TPDFAnnotationAppearanceState state, const std::string& name) {
  TPDFXForm* form = widget ? widget->GetAppearanceForm(state, name) : nullptr;
  if (!form) return {};
  const std::vector<uint8_t> bytes = form->Content();
  return std::string(bytes.begin(), bytes.end());
}

std::string NormalText(TPDFCustomAnnotation* widget, const std::string& name = {}) {
  return FormText(widget, TPDFAnnotationAppearanceState::asNormal, name);
}

// The hexadecimal string the Helvetica fallback writes for the text.
std::string Hex(const char* text) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "<";
  for (const char* p = text; *p; ++p) {
    // The cast keeps bytes above 127 from turning into negative indexes. "Press" becomes
    // <5072657373>.
    s += digits[uint8_t(*p) >> 4];
    s += digits[uint8_t(*p) & 15];
  }
  return s + ">";
}

// Asks a real builder, with the provider for field fonts, whether it ended up without font data.
// The tests compare drawn text with Hex() just in that case, because the codes written for another
// font can differ.
bool HelveticaIsFallback(TPDFInteractiveFormField* field) {
  auto builder = PDFCreateAppearanceBuilder<TPDFPushButtonFieldAppearanceBuilder>(
      field->Widget(), dynamic_cast<TPDFInteractiveFormButtonField*>(field), &PDFFieldFontProvider());
  return builder->FontData() == nullptr;
}

}  // namespace

TEST(FieldKinds, EachTypeHasItsClass) {
  FORMTEST_REQUIRE_PIKEPDF();
  const auto o = fieldtest::Open("kinds.pdf");
  ASSERT_TRUE(o.Form);
  using FT = TPDFInteractiveFormFieldType;
  const struct {
    const char* Name;
    FT Type;
  } rows[] = {{"maxlen", FT::ftText},   {"single", FT::ftListBox},     {"combo", FT::ftComboBox},
              {"check", FT::ftCheckBox}, {"radio", FT::ftRadioGroup}, {"push", FT::ftPushButton},
              {"lockex", FT::ftSignature}};
  for (const auto& row : rows) {
    TPDFInteractiveFormField* field = o.Field(QString::fromLatin1(row.Name));
    ASSERT_NE(field, nullptr) << row.Name;
    EXPECT_EQ(field->GetFieldType(), row.Type) << row.Name;
  }
  EXPECT_NE(dynamic_cast<TPDFInteractiveFormTextField*>(o.Field("maxlen")), nullptr);
  EXPECT_NE(dynamic_cast<TPDFInteractiveFormSignatureField*>(o.Field("lockex")), nullptr);
  // The nameless radio kids are button fields sharing the group's value.
  auto* radio = As<TPDFInteractiveFormButtonField>(o, "radio");
  ASSERT_EQ(radio->Kids()->Count(), 3);
  for (const auto& kid : *radio->Kids()) {
    EXPECT_NE(dynamic_cast<TPDFInteractiveFormButtonField*>(kid.Get()), nullptr);
    // The same value object is expected here, not an equal copy, so that the group and its kids
    // cannot drift apart.
    EXPECT_EQ(kid->EditValue(), radio->EditValue());
  }
}

TEST(FieldKinds, TextFieldsLimitAndHideTheirText) {
  FORMTEST_REQUIRE_PIKEPDF();
  const auto o = fieldtest::Open("kinds.pdf");
  auto* maxlen = As<TPDFInteractiveFormTextField>(o, "maxlen");
  EXPECT_EQ(maxlen->MaxLen(), 5);
  EXPECT_EQ(maxlen->Text(), QStringLiteral("abcde"));
  // A smaller limit cuts the text already held, not just text set later; 0 lifts the limit and is
  // left out of the written dictionary.
  maxlen->SetMaxLen(3);
  EXPECT_EQ(maxlen->Text(), QStringLiteral("abc"));
  maxlen->SetText(QStringLiteral("wxyz12"));
  EXPECT_EQ(maxlen->Text(), QStringLiteral("wxy"));
  maxlen->SetMaxLen(0);
  maxlen->SetText(QStringLiteral("a long text"));
  EXPECT_EQ(maxlen->Text(), QStringLiteral("a long text"));
  TPDFDictionary written;
  maxlen->WriteProperties(nullptr, written);
  EXPECT_FALSE(written.Contains("MaxLen"));

  // MaxLen counts code points and never cuts a pair of surrogates; a value
  // is written as one text string with the line breaks it was set with.
  using namespace std::string_literals;
  struct TCase {
    int32_t MaxLen;
    QString Set, Text;
    // The strings hold zero bytes, hence the s suffix. The literals are split after \x00 because a
    // following a, b, c or d would be read as one more hex digit. U+1F600 is the pair D83D DE00,
    // two UTF-16 units but one code point, so "abcd" plus this character fits a limit of 5; text
    // cut to "abcde" needs no UTF-16 at all.
    std::string Written;  // UTF-16BE after FE FF where PDFDocEncoding cannot hold it
  } cases[] = {
      {5, QStringLiteral("abcd\U0001F600"), QStringLiteral("abcd\U0001F600"),
       "\xFE\xFF\x00" "a\x00" "b\x00" "c\x00" "d\xD8\x3D\xDE\x00"s},
      {5, QStringLiteral("abcdef\U0001F600"), QStringLiteral("abcde"), "abcde"},
      {4, QStringLiteral("abc\U0001F600\U0001F600"), QStringLiteral("abc\U0001F600"),
       "\xFE\xFF\x00" "a\x00" "b\x00" "c\xD8\x3D\xDE\x00"s},
      {0, QStringLiteral("one\r\ntwo\nthree\rfour"), QStringLiteral("one\ntwo\nthree\nfour"),
       "one\r\ntwo\nthree\rfour"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Set.toStdString());
    maxlen->SetMaxLen(c.MaxLen);
    maxlen->SetText(QStringLiteral("x"));
    maxlen->SetText(c.Set);
    EXPECT_EQ(maxlen->Text(), c.Text);
    TPDFDictionary value;
    maxlen->EditValue()->Write(value);
    auto* string = dynamic_cast<TPDFString*>(value.GetValue("V"));
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(string->ObjectType(), otString);
    EXPECT_EQ(string->Value(), c.Written);
  }
  maxlen->SetMaxLen(0);

  auto* password = As<TPDFInteractiveFormTextField>(o, "password");
  EXPECT_EQ(password->InputType(), TPDFTextFieldInputType::itPassword);
  // The mask has one asterisk for each character of "abcd"; the value itself is untouched, as the
  // plain type shows afterwards.
  EXPECT_EQ(password->AppearanceText(), QStringLiteral("****"));
  password->SetInputType(TPDFTextFieldInputType::itPlainText);
  EXPECT_EQ(password->Flags() & TPDFFieldFlags::Password, 0u);
  EXPECT_EQ(password->AppearanceText(), QStringLiteral("abcd"));
  // A password field is no multi-line, comb or file field.
  password->SetMultiLine(true);
  password->SetFlag(TPDFFieldFlags::Comb, true);
  password->SetInputType(TPDFTextFieldInputType::itPassword);
  // Exact equality shows that choosing the password type clears the multi-line and comb flags set
  // just before, not merely that its own flag is set.
  EXPECT_EQ(password->Flags(), TPDFFieldFlags::Password);
}

TEST(FieldKinds, ChoiceValuesAreOptionsExportValues) {
  FORMTEST_REQUIRE_PIKEPDF();
  const auto o = fieldtest::Open("kinds.pdf");
  // Two values on a single-select list: none kept, but the file's value is
  // written as read while nothing changes it.
  auto* single = As<TPDFInteractiveFormChoiceField>(o, "single");
  EXPECT_TRUE(single->SelectedValues().isEmpty());
  ASSERT_NE(single->EditValue(), nullptr);
  EXPECT_TRUE(single->EditValue()->KeepsReadValue());
  auto* multi = As<TPDFInteractiveFormChoiceField>(o, "multi");
  EXPECT_EQ(multi->SelectedValues(), (QStringList{"a", "b"}));
  EXPECT_EQ(multi->SelectedIndexes(), (std::vector<int32_t>{0, 1}));
  // ASCII case is ignored when a value is matched with the options.
  auto* upper = As<TPDFInteractiveFormChoiceField>(o, "upper");
  EXPECT_EQ(upper->SelectedValues(), (QStringList{"YES"}));
  EXPECT_EQ(upper->SelectedIndexes(), (std::vector<int32_t>{0}));

  auto* pairs = As<TPDFInteractiveFormChoiceField>(o, "pairs");
  ASSERT_EQ(pairs->Items().size(), 2u);
  EXPECT_EQ(pairs->Items()[0].FExportValue, QStringLiteral("a"));
  EXPECT_EQ(pairs->Items()[0].FValue, QStringLiteral("a"));
  EXPECT_EQ(pairs->Items()[1].FExportValue, QStringLiteral("x"));
  EXPECT_EQ(pairs->Items()[1].FValue, QStringLiteral("Display X"));
  // Given a string, IndexOf finds an option by its display text and IndexOfExportValue by its
  // export value, both with letter case aside; an unknown text gives -1.
  EXPECT_EQ(pairs->IndexOf(QStringLiteral("display x")), 1);
  EXPECT_EQ(pairs->IndexOfExportValue(QStringLiteral("X")), 1);
  EXPECT_EQ(pairs->IndexOf(TPDFChoiceFieldValue::Create(QStringLiteral("DISPLAY X"), QStringLiteral("x"))), 1);
  EXPECT_EQ(pairs->IndexOf(QStringLiteral("nothing")), -1);
  TPDFDictionary written;
  pairs->WriteProperties(nullptr, written);
  auto* opt = dynamic_cast<TPDFArray*>(written.GetValue("Opt"));
  ASSERT_NE(opt, nullptr);
  ASSERT_EQ(opt->Count(), 2);
  // An option whose export value equals its display text is written as one string, the other one
  // as an array of two. "I" holds the selected positions, here a single one.
  EXPECT_EQ(opt->GetElement(0)->ObjectType(), otString);
  auto* pair = dynamic_cast<TPDFArray*>(opt->GetElement(1));
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->Count(), 2);
  auto* indexes = dynamic_cast<TPDFArray*>(written.GetValue("I"));
  ASSERT_NE(indexes, nullptr);
  EXPECT_EQ(indexes->Count(), 1);

  EXPECT_EQ(As<TPDFInteractiveFormChoiceField>(o, "listtop")->TopIndex(), 2);
  // An editable combo box keeps a value that is no option's (typed in).
  auto* free = As<TPDFInteractiveFormChoiceField>(o, "free");
  EXPECT_EQ(free->SelectedValues(), (QStringList{"Other"}));
  // The indexes run parallel to the values, so a typed-in value takes its place with -1.
  EXPECT_EQ(free->SelectedIndexes(), (std::vector<int32_t>{-1}));
}

TEST(FieldKinds, ChoiceOptionsEditAndSort) {
  FORMTEST_REQUIRE_PIKEPDF();
  const auto o = fieldtest::Open("kinds.pdf");
  auto* list = As<TPDFInteractiveFormChoiceField>(o, "multi");
  // The list holds a, b and c, so the new item lands at index 3. Removing item 0 then shifts "b"
  // from 1 to 0, and the selection has to follow it.
  EXPECT_EQ(list->AddItem(TPDFChoiceFieldValue::Create(QStringLiteral("Beta"))), 3);
  list->DeleteItem(0);  // "a" was selected: it leaves the value too
  EXPECT_EQ(list->SelectedValues(), (QStringList{"b"}));
  EXPECT_EQ(list->SelectedIndexes(), (std::vector<int32_t>{0}));
  // Sorting puts "b" before "Beta", which plain character order would not, so letter case is
  // ignored. In a sorted list AddItem inserts in place: "alpha" gets index 0 instead of going to
  // the end.
  list->SetSorted(true);
  QStringList shown;
  for (const auto& item : list->Items()) shown << item.FValue;
  EXPECT_EQ(shown, (QStringList{"b", "Beta", "c"}));
  EXPECT_EQ(list->SelectedIndexes(), (std::vector<int32_t>{0}));
  EXPECT_EQ(list->AddItem(TPDFChoiceFieldValue::Create(QStringLiteral("alpha"))), 0);
  list->ClearItems();
  EXPECT_TRUE(list->Items().empty());
  EXPECT_TRUE(list->SelectedValues().isEmpty());
  // A read-only list is not edited.
  list->SetReadOnly(true);
  EXPECT_EQ(list->AddItem(TPDFChoiceFieldValue::Create(QStringLiteral("x"))), -1);
  EXPECT_TRUE(list->Items().empty());
}

TEST(FieldKinds, ButtonStatesAndTheirKids) {
  FORMTEST_REQUIRE_PIKEPDF();
  const auto o = fieldtest::Open("kinds.pdf");
  auto* check = As<TPDFInteractiveFormButtonField>(o, "check");
  EXPECT_EQ(check->State(), QStringLiteral("Yes"));
  EXPECT_EQ(check->OnStateName(), QStringLiteral("Yes"));
  EXPECT_EQ(check->DefaultState(), QStringLiteral("Off"));
  int changes = 0;
  // The handler refers to the local counter, so it is removed again before the counter goes out of
  // scope. It must fire once for a real change and not at all for the same state in other letter
  // case.
  check->OnEditValueChanged = [&] { ++changes; };
  check->SetState(QStringLiteral("YES"));  // the same state, letter case aside
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(check->State(), QStringLiteral("Yes"));
  // An empty state means Off, and the widget's appearance name follows the field's state.
  check->SetState(QString());
  EXPECT_EQ(check->State(), QStringLiteral("Off"));
  EXPECT_EQ(check->Widget()->AppearanceName(), QStringLiteral("Off"));
  EXPECT_EQ(changes, 1);
  check->OnEditValueChanged = nullptr;

  // State() is the name of the appearance a kid shows, Value() the export value at that kid's
  // position: state "2" belongs to the second kid, whose entry in A, B, C is "B". For the group,
  // OnStateName() gives the first kid's name, "1".
  auto* radio = As<TPDFInteractiveFormButtonField>(o, "radio");
  EXPECT_EQ(radio->State(), QStringLiteral("2"));
  EXPECT_EQ(radio->KidStateList(), (QStringList{"A", "B", "C"}));
  EXPECT_EQ(radio->Value(), QStringLiteral("B"));
  EXPECT_EQ(radio->OnStateName(), QStringLiteral("1"));
  radio->SetState(QStringLiteral("3"));
  QStringList states;
  for (const auto& kid : *radio->Kids()) states << kid->Widget()->AppearanceName();
  EXPECT_EQ(states, (QStringList{"Off", "Off", "3"}));
  EXPECT_EQ(radio->Value(), QStringLiteral("C"));
  // A state no kid has turns every kid off.
  radio->SetState(QStringLiteral("9"));
  EXPECT_EQ(radio->State(), QStringLiteral("Off"));
  states.clear();
  for (const auto& kid : *radio->Kids()) states << kid->Widget()->AppearanceName();
  EXPECT_EQ(states, (QStringList{"Off", "Off", "Off"}));
  EXPECT_EQ(radio->Value(), QStringLiteral("Off"));
  // Read again with its kids known: the value "2" no kid shows gives way to
  // the state the third kid shows.
  radio->Kids()->Items(2)->Widget()->SetAppearanceName(QStringLiteral("3"));
  radio->Read(radio->RawDictionary());
  EXPECT_EQ(radio->State(), QStringLiteral("3"));
  EXPECT_EQ(radio->KidStateList(), (QStringList{"A", "B", "C"}));
  EXPECT_EQ(radio->Value(), QStringLiteral("C"));
  // A push button keeps its value on reset.
  auto* push = As<TPDFInteractiveFormButtonField>(o, "push");
  EXPECT_FALSE(push->UseDefaultAppearance() == false);
  EXPECT_TRUE(check->UseDefaultAppearance() == false);
}

TEST(FieldKinds, SignatureLocks) {
  FORMTEST_REQUIRE_PIKEPDF();
  const auto o = fieldtest::Open("kinds.pdf");
  // "lockodd" must come out exactly like "lockall": a lock that is present, covers all fields and
  // names none.
  const struct {
    const char* Name;
    TPDFSignatureFieldLockRange Range;
    QStringList Names;
  } rows[] = {{"lockex", TPDFSignatureFieldLockRange::lrExclude, {"a", "b"}},
              {"lockall", TPDFSignatureFieldLockRange::lrAll, {}},
              {"lockodd", TPDFSignatureFieldLockRange::lrAll, {}}};
  for (const auto& row : rows) {
    auto* field = As<TPDFInteractiveFormSignatureField>(o, row.Name);
    ASSERT_NE(field->Lock(), nullptr) << row.Name;
    EXPECT_EQ(field->Lock()->Range(), row.Range) << row.Name;
    EXPECT_EQ(field->Lock()->FieldNames(), row.Names) << row.Name;
  }
  TPDFDictionary written;
  As<TPDFInteractiveFormSignatureField>(o, "lockex")->Lock()->Write(written);
  auto* action = dynamic_cast<TPDFName*>(written.GetValue("Action"));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->Value(), "Exclude");
}

TEST(FieldKinds, MalformedEntriesSkipOnlyThemselves) {
  FORMTEST_REQUIRE_PIKEPDF();
  const auto good = fieldtest::Open("kinds.pdf");
  // Each damaged file is compared with the sound one by full name and text, so one bad entry
  // cannot cost a neighbour its value unnoticed. The counts are compared first because the loop
  // runs over the sound file's fields and would not see extra ones.
  for (const char* file : {"bad-dv.pdf", "short-opt.pdf", "bad-pairs.pdf"}) {
    const auto o = fieldtest::Open(file);
    ASSERT_TRUE(o.Form) << file;
    ASSERT_EQ(o.Form->TerminalFields().size(), good.Form->TerminalFields().size()) << file;
    for (TPDFInteractiveFormField* field : good.Form->TerminalFields()) {
      TPDFInteractiveFormField* other = o.Field(field->FullName());
      ASSERT_NE(other, nullptr) << file << " " << field->FullName().toStdString();
      EXPECT_EQ(other->Text(), field->Text()) << file << " " << field->FullName().toStdString();
    }
  }
  // The number in "DV" is skipped.
  EXPECT_EQ(As<TPDFInteractiveFormChoiceField>(fieldtest::Open("bad-dv.pdf"), "multi")->DefaultText(),
            QStringLiteral("a\nb"));
  // Kids beyond "Opt" have no export value.
  const auto shortOpt = fieldtest::Open("short-opt.pdf");
  auto* radio = As<TPDFInteractiveFormButtonField>(shortOpt, "radio");
  // The list keeps one place per kid, blank where "Opt" ran out, so positions still match the
  // kids. The selected kid falls on a blank, hence the empty value.
  EXPECT_EQ(radio->KidStateList(), (QStringList{"A", "", ""}));
  EXPECT_EQ(radio->Value(), QString());
  // Pairs that are not two strings are skipped.
  const auto badPairs = fieldtest::Open("bad-pairs.pdf");
  auto* pairs = As<TPDFInteractiveFormChoiceField>(badPairs, "pairs");
  ASSERT_EQ(pairs->Items().size(), 2u);
  EXPECT_EQ(pairs->Items()[1].FValue, QStringLiteral("Display X"));
  // The index counts the options that remain after the bad pairs are dropped.
  EXPECT_EQ(pairs->SelectedIndexes(), (std::vector<int32_t>{1}));
}

TEST(FieldAppearances, TheFrameOfABeveledWidget) {
  FORMTEST_REQUIRE_PIKEPDF();
  const auto o = fieldtest::Open("kinds.pdf");
  auto* push = As<TPDFInteractiveFormButtonField>(o, "push");
  // Rebuilds the stream, which is then checked piece by piece. The border of width 2 is stroked
  // along its centre line, 1 unit in, giving 1 1 98 28; the bevel takes the next 2 units, from 2
  // to 4. White runs along the left and top edges, grey along the bottom and right ones.
  push->AppearanceChanged(true);
  EXPECT_EQ(push->AppearanceCalculationCount(), 1);
  const std::string s = NormalText(push->Widget());
  // 100 x 30, border 2: background, black border, white and grey bevels,
  // the section clipped to the content rectangle.
  for (const char* part : {"q 0.75 0.75 0.75 rg 0 0 100 30 re f", "0 G 2 w 1 1 98 28 re s",
                           "1 g 2 2 m 2 28 l 98 28 l 96 26 l 4 26 l 4 4 l 2 2 l f",
                           "0.5 g 2 2 m 98 2 l 98 28 l 96 26 l 96 4 l 4 4 l 2 2 l f", "Q /Tx BMC q 2 2 96 26 re W n",
                           "BT", "ET Q EMC"})
    EXPECT_NE(s.find(part), std::string::npos) << part << "\n" << s;
  if (HelveticaIsFallback(push)) {
    EXPECT_NE(s.find(Hex("Press") + " Tj"), std::string::npos) << s;
  }
}

TEST(FieldAppearances, CheckBoxesDrawFourStates) {
  FORMTEST_REQUIRE_PIKEPDF();
  const auto o = fieldtest::Open("kinds.pdf");
  auto* check = As<TPDFInteractiveFormButtonField>(o, "check");
  check->AppearanceChanged(true);
  TPDFCustomAnnotation* widget = check->Widget();
  // "DA" size 0: the mark's half size is half the content square (18 / 2).
  const std::string mark = "2.25 w 3.25 10 m 7.75 5.5 l 16.75 14.5 l S";
  // The mark is laid out around the centre (10, 10) with half size h = 9. It starts at x = 10 -
  // 0.75h = 3.25, dips to (10 - 0.25h, 10 - 0.5h) = (7.75, 5.5) and rises to (10 + 0.75h, 10 +
  // 0.5h) = (16.75, 14.5). The line width is h / 4 = 2.25.
  EXPECT_NE(NormalText(widget, "Yes").find(mark), std::string::npos) << NormalText(widget, "Yes");
  EXPECT_EQ(NormalText(widget, "Off").find(mark), std::string::npos);
  // Shows that the Off stream exists, since an absent one would also be without the mark.
  EXPECT_NE(NormalText(widget, "Off").find("/Tx BMC"), std::string::npos);
  using S = TPDFAnnotationAppearanceState;
  EXPECT_NE(FormText(widget, S::asDown, "Yes").find(mark), std::string::npos);
  EXPECT_NE(FormText(widget, S::asDown, "Off").find(mark), std::string::npos);
  // A "DA" size of 10 gives the check a half size of 5.
  check->SetAppearanceCommands(PDFParseDefaultAppearance("/Helv 10 Tf 0 g", o.Repository.get(), o.Form->Resources()).Get());
  // The same layout with h = 5: start at 10 - 3.75 = 6.25, low point (8.75, 7.5), end (13.75,
  // 12.5) and line width 1.25.
  check->AppearanceChanged(true);
  EXPECT_NE(NormalText(widget, "Yes").find("1.25 w 6.25 10 m 8.75 7.5 l 13.75 12.5 l S"), std::string::npos)
      << NormalText(widget, "Yes");
}

TEST(FieldAppearances, RadioButtonsAreRound) {
  FORMTEST_REQUIRE_PIKEPDF();
  const auto o = fieldtest::Open("kinds.pdf");
  auto* radio = As<TPDFInteractiveFormButtonField>(o, "radio");
  TPDFInteractiveFormField* kid = radio->Kids()->Items(1);
  // A change of the value only switches the names.
  const std::string own = NormalText(kid->Widget(), "2");
  radio->SetState(QStringLiteral("1"));
  EXPECT_EQ(NormalText(kid->Widget(), "2"), own);
  kid->AppearanceChanged(true);
  // The on form is redrawn although this kid is off, the group's state being "1" now. Drawing it
  // must not switch the kid's appearance name, as the last check shows.
  const std::string on = NormalText(kid->Widget(), "2");
  // A disk of radius 0.75 x 9 around (10, 10), inside the round frame.
  EXPECT_NE(on.find("0 0 0 rg 16.75 10 m"), std::string::npos) << on;
  EXPECT_NE(on.find("3.25 10 c"), std::string::npos) << on;
  EXPECT_NE(on.find("1 1 1 rg 20 10 m"), std::string::npos) << on;  // the background ellipse
  EXPECT_NE(on.find("19.5 10 m"), std::string::npos) << on;  // the border ellipse, half the width in
  EXPECT_EQ(on.find(" re s"), std::string::npos) << on;
  EXPECT_EQ(kid->Widget()->AppearanceName(), QStringLiteral("Off"));
}

TEST(FieldAppearances, ListAndComboBoxes) {
  FORMTEST_REQUIRE_PIKEPDF();
  const auto o = fieldtest::Open("kinds.pdf");
  const bool fallback = HelveticaIsFallback(o.Field("push"));
  auto* list = As<TPDFInteractiveFormChoiceField>(o, "listtop");
  // The list starts at top index 2, so Alpha and Beta are scrolled out and Gamma takes the top
  // row: its bar lies at y = 59 - 11 = 48 and is 99 - 1 = 98 wide.
  list->AppearanceChanged(true);
  const std::string s = NormalText(list->Widget());
  // The later searches start at this offset, so they find only what is drawn from the selection
  // colour on.
  const size_t selection = s.find("0.6 0.75686 0.8549 rg");
  ASSERT_NE(selection, std::string::npos) << s;
  // Rows of 11 from the top of the content rectangle (1, 1, 99, 59): the third option first.
  EXPECT_NE(s.find("1 48 98 11 re f", selection), std::string::npos) << s;
  // The text block opens before the text colour is set, and both come after the selection bar,
  // which would otherwise be painted over the text.
  EXPECT_LT(s.find("BT", selection), s.find("0 0 0 rg", selection)) << s;
  if (fallback) {
    EXPECT_EQ(s.find(Hex("Alpha")), std::string::npos);
    EXPECT_EQ(s.find(Hex("Beta")), std::string::npos);
    EXPECT_GT(s.find(Hex("Gamma")), selection);
    EXPECT_GT(s.find(Hex("Delta")), s.find(Hex("Gamma")));
  }
  // Both fields must draw the display text of the chosen option and not its export value.
  for (const auto& [name, shown] : {std::pair{"combo", "Display X"}, std::pair{"pairs", "Display X"}}) {
    auto* field = As<TPDFInteractiveFormChoiceField>(o, name);
    field->AppearanceChanged(true);
    if (fallback) {
      EXPECT_NE(NormalText(field->Widget()).find(Hex(shown)), std::string::npos) << name;
    }
  }
  // An editable combo box shows a value that is no option's.
  auto* free = As<TPDFInteractiveFormChoiceField>(o, "free");
  free->AppearanceChanged(true);
  if (fallback) {
    EXPECT_NE(NormalText(free->Widget()).find(Hex("Other")), std::string::npos);
  }
  // Without a value: the frame only.
  free->SetEditValue(QString());
  EXPECT_EQ(NormalText(free->Widget()).find("BT"), std::string::npos);
}

TEST(FieldAppearances, CombDividers) {
  FORMTEST_REQUIRE_PIKEPDF();
  const auto o = fieldtest::Open("kinds.pdf");
  // The list box has no "BS": a border of width 1.
  TPDFInteractiveFormField* field = o.Field("single");
  // A builder that draws no content of its own, so DrawCombLines() can be run alone and its output
  // compared as a whole string.
  struct TProbe : TPDFTextBasedFieldAppearanceBuilder {
    using TPDFTextBasedFieldAppearanceBuilder::TPDFTextBasedFieldAppearanceBuilder;
    void DrawWidgetContent(TPDFCommandConstructor&) override {}
  };
  // A comb of n cells needs n - 1 dividers, so 0 and 1 give none. Four cells over a width of 100
  // are 25 wide, and each line is moved right by half the border width: 25 + 0.5, 50 + 0.5 and 75
  // + 0.5, drawn from y = 30 down to 0.
  const struct {
    int32_t Count;
    const char* Expected;
  } rows[] = {{0, ""}, {1, ""}, {4, " 25.5 30 m 25.5 0 l S 50.5 30 m 50.5 0 l S 75.5 30 m 75.5 0 l S"}};
  for (const auto& row : rows) {
    TProbe builder(field->Widget(), field, TPDFARGBColor::Null(), &PDFFieldFontProvider());
    ASSERT_EQ(builder.BorderWidth(), 1.0f);
    TPDFCommandConstructor constructor(o.Form->Resources());
    builder.DrawCombLines(constructor, TPDFRectangle::Create(0, 0, 100, 30), row.Count);
    const std::vector<uint8_t> bytes = constructor.Commands();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), row.Expected) << row.Count;
  }
}

TEST(FieldAppearances, PushButtonCaptionBelowItsIconInHelvetica) {
  FORMTEST_REQUIRE_PIKEPDF();
  const auto o = fieldtest::Open("kinds.pdf");
  auto* push = As<TPDFInteractiveFormButtonField>(o, "push");
  auto* widget = dynamic_cast<TPDFWidgetAnnotation*>(push->Widget());
  ASSERT_NE(widget, nullptr);
  // The check box's on state (20 x 20) as the icon, always fitted.
  TPDFXForm* icon = o.Field("check")->Widget()->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal, "Yes");
  ASSERT_NE(icon, nullptr);
  TPDFWidgetAppearanceCharacteristics* mk = widget->AppearanceCharacteristics();
  mk->SetNormalIcon(icon);
  mk->SetTextPosition(TPDFWidgetAnnotationTextPosition::wtpCaptionBelowTheIcon);
  mk->IconFit()->SetScalingCircumstances(TPDFIconScalingCircumstances::iscAlways);
  // No font provider: no installed font, the frame drawn and the text in Helvetica.
  auto builder = PDFCreateAppearanceBuilder<TPDFPushButtonFieldAppearanceBuilder>(widget, push, nullptr);
  ASSERT_EQ(builder->FontData(), nullptr);
  TPDFXForm* form = widget->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  ASSERT_NE(form, nullptr);
  builder->RebuildAppearance(form);
  builder->Finalize();
  const std::string s = NormalText(widget);
  EXPECT_NE(s.find("0 0 100 30 re f"), std::string::npos) << s;
  EXPECT_NE(s.find("1 1 98 28 re s"), std::string::npos) << s;
  // The content rectangle (2, 2, 98, 28) less the border again: (4, 4, 96, 26);
  // the baseline 1.5 x descent (0.207 x 10) above its bottom, the caption
  // (Helvetica widths 667 333 556 500 500) centred.
  const std::string x = PDFFormatDouble(float(4 + (92 - 25.56) / 2));
  // At size 10 the widths add up to 2556 / 1000 x 10 = 25.56, so x = 4 + 33.22 = 37.22. The
  // baseline is 4 + 1.5 x 2.07 = 7.105.
  EXPECT_NE(s.find(" " + x + " 7.105 Td " + Hex("Press") + " Tj"), std::string::npos) << x << "\n" << s;
  // The icon after the caption, in the area above the caption's line
  // (4, 4 + 11.5 + 2.07, 96, 26), scaled into its height 8.43.
  const size_t draw = s.find(" Do");
  ASSERT_NE(draw, std::string::npos) << s;
  EXPECT_GT(draw, s.find(" Tj"));
  // The icon area is 26 - 17.57 = 8.43 high and 92 wide. The icon is 20 x 20, so the height allows
  // a factor of 8.43 / 20 = 0.4215 and the width 4.6; the smaller one is used both ways, which
  // keeps the proportions.
  EXPECT_NE(s.find("0.4215 0 0 0.4215"), std::string::npos) << s;
  // The font written is Helvetica.
  bool helvetica = false;
  // Looks in the form's own resources, where the font name used by this stream is resolved.
  // Entries that are not dictionaries or have no BaseFont name are passed over.
  for (const TPDFResourceItem& item : form->OwnResources()->GetList(TPDFResourceCategory::rcFont).ItemList())
    if (auto* font = dynamic_cast<TPDFDictionary*>(item.Object))
      if (auto* base = dynamic_cast<TPDFName*>(font->GetValue("BaseFont")); base && base->Value() == "Helvetica")
        helvetica = true;
  EXPECT_TRUE(helvetica);
}

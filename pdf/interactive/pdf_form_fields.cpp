/*
 * Implements the text, choice and button fields of a PDF form, their edit values and the lock
 * dictionary of a signature field. On reading, a field lets its base class read, then loads
 * limits, options or export values into the model; text and choice fields do so silently and put
 * the value read from the file back afterwards. Later edits go from the field to its edit value,
 * followed by a call that applies the change or redraws the widget, and WriteProperties turns the
 * model back into dictionary entries. Several fields can share the edit value of one provider
 * field, so much of the code first asks who the provider is. The text appearance factory and the
 * registration flag are process-wide, and each has its own mutex.
 */
#include "pdf/interactive/pdf_form_fields.h"

#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_cloning_context.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_field_tree.h"
#include "pdf/document/pdf_writer_helper.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/interactive/pdf_field_appearance_builders.h"
#include "pdf/interactive/pdf_text_field_appearance_builder.h"
#include "pdf/interactive/pdf_widget_appearance_builders.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <mutex>

namespace pdf {

namespace {

using field_tree::MaxDepth;
using field_tree::Resolved;

// Folds A to Z alone, by adding 32 ('A' is 65, 'a' is 97). Letters outside ASCII keep their case,
// so the result does not depend on a locale.
QChar AsciiLower(QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z') ? QChar(c.unicode() + 32) : c; }

// The builder's rebuild of one state form of the widget (made when missing),
// the form's names taken from the form's resources ("DR").
void RebuildWidgetForm(TPDFInteractiveFormField& field, TPDFAnnotationAppearanceBuilder& builder,
                       TPDFAnnotationAppearanceState state, const std::string& name) {
  TPDFCustomAnnotation* widget = field.Widget();
  if (!widget) return;
  // A rectangle without area has no appearance.
  const TPDFRectangle r = widget->Rect();
  if (!(r.Width() > 0) || !(r.Height() > 0)) return;
  // The existing form is reused where there is one, so the state keeps its form object and just
  // the content is drawn anew.
  TPDFXForm* form = widget->GetAppearanceForm(state, name);
  if (!form) form = widget->CreateAppearanceForm(state, name);
  if (!form) return;
  // The names of the form's resources must be in the widget's own resources before the builder
  // draws, since the content it writes may refer to them.
  form->Draw([&] {
    TPDFResources* own = form->EnsureOwnResources();
    if (field.Form() && field.Form()->Resources()) own->Merge(field.Form()->Resources());
  });
  // The destructor calls Finalize on every way out, also when RebuildAppearance throws.
  struct TFinish {
    TPDFAnnotationAppearanceBuilder& Builder;
    ~TFinish() { Builder.Finalize(); }
  } finish{builder};
  builder.RebuildAppearance(form);
}

// True when the widget's normal appearance has a form of that state name.
bool HasNormalState(TPDFCustomAnnotation* widget, const QString& state) {
  // A missing widget, appearance or normal look counts as "does not have the state", so callers
  // may pass a kid's widget without testing it first.
  if (!widget) return false;
  TPDFAnnotationAppearances* appearances = widget->Appearance();
  if (!appearances || !appearances->Normal()) return false;
  return appearances->Normal()->Form(PDFStateNameBytes(state)) != nullptr;
}

// A static inside a function is constructed at its first use, so code that runs during static
// initialisation elsewhere finds the mutex ready.
std::mutex& TextBuilderLock() {
  static std::mutex lock;
  return lock;
}

// Read or replace the factory only while holding TextBuilderLock; the reference itself gives no
// protection.
TPDFTextFieldAppearanceBuilderFactory& TextBuilderFactory() {
  static TPDFTextFieldAppearanceBuilderFactory factory;
  return factory;
}

}  // namespace

// Compares one UTF-16 unit at a time after the lengths agree: "Yes" equals "YES", but "É" and "é"
// differ.
bool PDFSameTextIgnoringAsciiCase(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (AsciiLower(a.at(i)) != AsciiLower(b.at(i))) return false;
  return true;
}

// --- Text fields ---

void TPDFInteractiveFormTextFieldEditValue::SetMaxLen(int32_t value) {
  // Zero stands for "no limit", so an invalid or negative number lifts the limit.
  if (!PDFIsIntegerValid(value) || value < 0) value = 0;
  if (value == FMaxLen) return;
  FMaxLen = value;
  // The present text is set again so that the new limit reaches it too, not just later input.
  SetExportValue(Text());
}

// The size counts UTF-16 units, which are never fewer than the code points, so a text that passes
// the first test needs no walk.
QString TPDFInteractiveFormTextFieldEditValue::LimitText(const QString& text) const {
  if (FMaxLen <= 0 || text.size() <= FMaxLen) return text;
  // Characters are code points: a pair of surrogates is one and is never cut apart.
  qsizetype end = 0;
  // Each round moves past one code point. With a limit of 2 and the text "a", a surrogate pair,
  // "b" (4 units), end goes 0, 1, 3 and the result is "a" with the whole pair. A surrogate without
  // its partner counts as one character.
  for (int32_t n = 0; n < FMaxLen && end < text.size(); ++n)
    end += text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1;
  return text.left(end);
}

void TPDFInteractiveFormTextFieldEditValue::WriteMaxLen(TPDFDictionary& out) const {
  if (FMaxLen != 0) out.Add("MaxLen", FMaxLen);
}

// An empty factory is allowed: CreateAppearanceBuilder then answers nullptr for text fields.
void PDFSetTextFieldAppearanceBuilderFactory(TPDFTextFieldAppearanceBuilderFactory factory) {
  std::lock_guard<std::mutex> lock(TextBuilderLock());
  TextBuilderFactory() = std::move(factory);
}

TPDFRef<TPDFInteractiveFormCustomFieldEditValue> TPDFInteractiveFormTextField::CreateEditValue() {
  return PDFCreateObject<TPDFInteractiveFormTextFieldEditValue>(this);
}

std::unique_ptr<TPDFAnnotationAppearanceBuilder> TPDFInteractiveFormTextField::CreateAppearanceBuilder() {
  TPDFTextFieldAppearanceBuilderFactory factory;
  {
    // The factory is copied under the lock and called after its release. A factory that is slow,
    // or that itself replaces the factory, would otherwise block other threads or deadlock, as
    // std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(TextBuilderLock());
    factory = TextBuilderFactory();
  }
  return factory && Widget() ? factory(*this) : nullptr;
}

void TPDFInteractiveFormTextField::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFInteractiveFormField::DoRead(dictionary);
  TPDFInteractiveFormTextFieldEditValue* value = TextEditValue();
  if (!value) return;
  // "MaxLen" is inherited from the parent.
  int32_t maxLen = 0;
  // Contains is asked rather than the value, so an explicit 0 ends the inheritance. One step up is
  // enough once the parent has been read: with 10 on the grandparent and none on the parent, the
  // parent already holds 10 and passes it on. A parent that is no text field gives 0.
  if (dictionary->Contains("MaxLen"))
    maxLen = dictionary->GetInteger("MaxLen", 0);
  else if (auto* parent = dynamic_cast<TPDFInteractiveFormTextField*>(Parent()))
    maxLen = parent->MaxLen();
  // A value longer than "MaxLen" shows shortened; the file keeps it as read
  // until the value changes.
  TPDFRef<TPDFBase> read(value->ReadValue());
  // SetMaxLen sets the text again, which must not count as an edit during reading. The reference
  // in "read" was taken before, because this step can replace the value that KeepReadValue puts
  // back.
  value->PerformSilently([&] { value->SetMaxLen(maxLen); });
  if (read) value->KeepReadValue(read.Get());
}

void TPDFInteractiveFormTextField::WriteProperties(TPDFWriterHelper* helper, TPDFDictionary& out) {
  TPDFInteractiveFormField::WriteProperties(helper, out);
  // Just the field that owns the edit value writes the limit; a field that borrows it from a
  // provider would otherwise repeat the entry.
  if (EditValueProvider() == this || !EditValueProvider())
    if (TPDFInteractiveFormTextFieldEditValue* value = TextEditValue()) value->WriteMaxLen(out);
}

// A password gives one star per UTF-16 unit of its text. The value itself is untouched, so use
// this string for drawing and Text() for the content.
QString TPDFInteractiveFormTextField::AppearanceText() const {
  const QString text = Text();
  return InputType() == TPDFTextFieldInputType::itPassword ? QString(text.size(), QLatin1Char('*')) : text;
}

void TPDFInteractiveFormTextField::SetDefaultText(const QString& value) {
  if (EditValue()) EditValue()->SetDefaultText(value);
}

TPDFTextFieldInputType TPDFInteractiveFormTextField::InputType() const {
  return (Flags() & TPDFFieldFlags::Password) != 0 ? TPDFTextFieldInputType::itPassword
                                                   : TPDFTextFieldInputType::itPlainText;
}

void TPDFInteractiveFormTextField::SetInputType(TPDFTextFieldInputType value) {
  if (value == InputType()) return;
  // The whole new flag word is worked out first: the mask of the new kind also clears other bits
  // it does not contain, so switching the kind can drop more than the password flag.
  uint32_t flags = Flags();
  if (value == TPDFTextFieldInputType::itPassword)
    flags = (flags | TPDFFieldFlags::Password) & TPDFFieldFlags::PasswordMask;
  else
    flags &= TPDFFieldFlags::PlainTextMask;
  // Every bit goes through SetFlag because the mask may have changed several. The unsigned 1u
  // keeps the shift to bit 31 defined, and the layout is announced once after the loop.
  for (int bit = 0; bit < 32; ++bit) SetFlag(1u << bit, (flags & (1u << bit)) != 0);
  LayoutChanged();
}

int32_t TPDFInteractiveFormTextField::MaxLen() const {
  TPDFInteractiveFormTextFieldEditValue* value = TextEditValue();
  return value ? value->MaxLen() : 0;
}

void TPDFInteractiveFormTextField::SetMaxLen(int32_t value) {
  if (TPDFInteractiveFormTextFieldEditValue* edit = TextEditValue()) edit->SetMaxLen(value);
  ApplyChanges();
}

void TPDFInteractiveFormTextField::ChangeFlag(uint32_t bit, bool on) {
  // Works for a single bit. With a mask of several, one bit already set would make the test report
  // "on" and skip the others.
  if (((Flags() & bit) != 0) == on) return;
  SetFlag(bit, on);
  LayoutChanged();
}

// --- Choice values ---

bool TPDFChoiceFieldValue::IsEqual(const TPDFChoiceFieldValue& value) const {
  // Both the shown text and the export value must agree, so two options that look alike but export
  // different values stay distinct.
  return PDFSameTextIgnoringAsciiCase(FValue, value.FValue) &&
         PDFSameTextIgnoringAsciiCase(FExportValue, value.FExportValue);
}

// The collator sits behind a shared pointer: the standard sort copies its comparer, and the copies
// then share one collator instead of each setting up its own.
struct TPDFInteractiveFormFieldValueComparer::TImpl {
  QCollator Collator;
};

TPDFInteractiveFormFieldValueComparer::TPDFInteractiveFormFieldValueComparer() : FImpl(std::make_shared<TImpl>()) {
  // The order follows the application's default locale as it is when the comparer is created; a
  // later change of locale has no effect on this comparer.
  FImpl->Collator = QCollator(QLocale());
  FImpl->Collator.setCaseSensitivity(Qt::CaseInsensitive);
}

TPDFInteractiveFormFieldValueComparer::~TPDFInteractiveFormFieldValueComparer() = default;

int TPDFInteractiveFormFieldValueComparer::Compare(const TPDFChoiceFieldValue& a, const TPDFChoiceFieldValue& b) const {
  // The export value decides between equal shown texts. When that ties too the result is 0, and
  // the stable sort leaves the two options in their old order.
  const int result = FImpl->Collator.compare(a.FValue, b.FValue);
  return result != 0 ? result : FImpl->Collator.compare(a.FExportValue, b.FExportValue);
}

// --- Choice edit value ---

void TPDFInteractiveFormChoiceFieldEditValue::ReadOptions(TPDFDocumentRepository* repository, TPDFBase* opt) {
  auto* array = dynamic_cast<TPDFArray*>(Resolved(repository, opt));
  // Something other than an array leaves the present options as they are; the list is emptied only
  // once an array is certain.
  if (!array) return;
  // Holds the array while its elements are resolved, so the pointer stays valid whatever the
  // repository does with its objects meanwhile.
  TPDFRef<TPDFBase> keep(array);
  FOptions.clear();
  // Follows a reference and takes strings and names only. A false answer leaves "out" unchanged,
  // which lets the caller drop a pair whose halves are not both text.
  auto text = [&](TPDFBase* e, QString& out) {
    e = Resolved(repository, e);
    if (!e || (e->ObjectType() != otString && e->ObjectType() != otName)) return false;
    out = ValueText(repository, e);
    return true;
  };
  // The cap keeps a huge array in a damaged file from filling memory; entries beyond it are not
  // read.
  const int32_t count = std::min(array->Count(), TPDFLimits::Default().MaxFormFields);
  for (int32_t i = 0; i < count; ++i) {
    TPDFBase* e = Resolved(repository, array->GetElement(i));
    QString value;
    if (e && (e->ObjectType() == otString || e->ObjectType() == otName)) {
      text(e, value);
      FOptions.push_back(TPDFChoiceFieldValue::Create(value));
    } else if (auto* pair = dynamic_cast<TPDFArray*>(e)) {
      // [export value, shown text]: a pair that is not two strings is skipped.
      TPDFRef<TPDFBase> keepPair(pair);
      QString exportValue;
      // The file has the export value first while Create takes the shown text first: [(DE)
      // (Germany)] becomes the shown text "Germany" with the export value "DE". Elements after the
      // second are ignored.
      if (pair->Count() >= 2 && text(pair->GetElement(0), exportValue) && text(pair->GetElement(1), value))
        FOptions.push_back(TPDFChoiceFieldValue::Create(value, exportValue));
    } else {
      // Any other element repeats the option before it (an empty one first).
      FOptions.push_back(FOptions.empty() ? TPDFChoiceFieldValue{} : FOptions.back());
    }
  }
}

void TPDFInteractiveFormChoiceFieldEditValue::Validate(bool keepOthers) {
  QStringList values = ValueList();
  // Several values in a field that takes one are all dropped, not cut down to the first, since
  // nothing tells which was meant.
  if (!MultiSelect() && values.size() > 1) values.clear();
  // Runs from the end so that a removal does not shift entries still to be tested. With options a
  // and b, the values a, x, b become a, b. The caller sets keepOthers for an editable combo box,
  // where free text is legal.
  for (qsizetype i = values.size() - 1; i >= 0 && !keepOthers; --i)
    if (IndexOfExportValue(values.at(i)) < 0) values.removeAt(i);
  // A list of values is stored as one string with line feeds between them. Nothing is set when
  // nothing was dropped, so a valid value stays untouched.
  if (values != ValueList()) SetExportValue(values.join(QLatin1Char('\n')));
  RebuildSelectedIndexes();
}

void TPDFInteractiveFormChoiceFieldEditValue::RebuildSelectedIndexes() {
  // Keeps one index per value, in the order of ValueList. A value that is no option gets -1 and is
  // not left out, because DeleteValue uses the same position in both lists.
  FSelectedIndexes.clear();
  for (const QString& value : ValueList()) FSelectedIndexes.push_back(IndexOfExportValue(value));
}

int32_t TPDFInteractiveFormChoiceFieldEditValue::IndexOf(const QString& text) const {
  // With duplicate texts the first option wins. This looks at the shown text; use
  // IndexOfExportValue for a stored value, since the two can differ.
  for (size_t i = 0; i < FOptions.size(); ++i)
    if (PDFSameTextIgnoringAsciiCase(FOptions[i].FValue, text)) return int32_t(i);
  return -1;
}

int32_t TPDFInteractiveFormChoiceFieldEditValue::IndexOf(const TPDFChoiceFieldValue& value) const {
  for (size_t i = 0; i < FOptions.size(); ++i)
    if (FOptions[i].IsEqual(value)) return int32_t(i);
  return -1;
}

int32_t TPDFInteractiveFormChoiceFieldEditValue::IndexOfExportValue(const QString& exportValue) const {
  // Stored values are matched here by export value, ignoring ASCII case, so a stored "yes" selects
  // an option that exports "Yes".
  for (size_t i = 0; i < FOptions.size(); ++i)
    if (PDFSameTextIgnoringAsciiCase(FOptions[i].FExportValue, exportValue)) return int32_t(i);
  return -1;
}

int32_t TPDFInteractiveFormChoiceFieldEditValue::AddItem(const TPDFChoiceFieldValue& value) {
  // A refused call answers -1, the same as "not found" in the searches.
  if (!IsEditable()) return -1;
  FOptions.push_back(value);
  int32_t result = int32_t(FOptions.size()) - 1;
  if (Sorted()) {
    SortValues();
    // Sorting may have moved the new item, so its place is looked up again by its shown text;
    // among equal texts this is the first one.
    result = IndexOf(value.FValue);
  }
  Changed();
  return result;
}

void TPDFInteractiveFormChoiceFieldEditValue::InsertItem(int32_t index, const TPDFChoiceFieldValue& value) {
  if (!IsEditable()) return;
  // An index out of range goes to the nearer end: with 3 options, -5 inserts at 0 and 99 at 3,
  // after the last. In a sorted list the sort then decides the place anyway.
  index = std::clamp(index, 0, int32_t(FOptions.size()));
  FOptions.insert(FOptions.begin() + index, value);
  if (Sorted()) SortValues();
  RebuildSelectedIndexes();
  Changed();
}

void TPDFInteractiveFormChoiceFieldEditValue::MoveItem(int32_t currentIndex, int32_t newIndex) {
  if (!IsEditable()) return;
  const int32_t n = int32_t(FOptions.size());
  if (currentIndex < 0 || currentIndex >= n || newIndex < 0 || newIndex >= n) return;
  // The item is copied before the erase destroys it. newIndex is its final position: moving 0 to 2
  // in a, b, c erases to b, c and inserts at 2, giving b, c, a. The last valid newIndex equals the
  // size after the erase, which inserts at the end.
  const TPDFChoiceFieldValue item = FOptions[size_t(currentIndex)];
  FOptions.erase(FOptions.begin() + currentIndex);
  FOptions.insert(FOptions.begin() + newIndex, item);
  if (Sorted()) SortValues();
  RebuildSelectedIndexes();
  Changed();
}

void TPDFInteractiveFormChoiceFieldEditValue::DeleteItem(int32_t index) {
  if (!IsEditable() || index < 0 || index >= int32_t(FOptions.size())) return;
  // The export value is copied first because the erase below removes the option that holds it.
  const QString exportValue = FOptions[size_t(index)].FExportValue;
  FOptions.erase(FOptions.begin() + index);
  const QStringList values = ValueList();
  for (qsizetype i = 0; i < values.size(); ++i)
    if (values.at(i) == exportValue) {
      // Deleting a selected option deselects it: with the values a, b and option b deleted, a
      // remains. One matching value is removed and the loop ends.
      QStringList rest = values;
      rest.removeAt(i);
      SetExportValue(rest.join(QLatin1Char('\n')));
      break;
    }
  // Options after the deleted one have moved down by one, so the indexes are rebuilt even when the
  // selection did not change.
  RebuildSelectedIndexes();
  Changed();
}

void TPDFInteractiveFormChoiceFieldEditValue::ClearItems() {
  if (!IsEditable()) return;
  Clear();
  FOptions.clear();
  FSelectedIndexes.clear();
  Changed();
}

void TPDFInteractiveFormChoiceFieldEditValue::WriteOptions(TPDFDictionary& out) const {
  if (!FOptions.empty()) {
    TPDFRef<TPDFArray> opt(new TPDFArray());
    for (const TPDFChoiceFieldValue& option : FOptions) {
      // The comparison is exact, unlike the searches: a pair that differs in case alone, such as
      // "yes" and "Yes", is still written as a pair, so neither spelling is lost.
      if (option.FExportValue == option.FValue) {
        opt->Add(option.FValue);
      } else {
        TPDFRef<TPDFArray> pair(new TPDFArray());
        pair->Add(option.FExportValue);
        pair->Add(option.FValue);
        opt->Add(TPDFRef<TPDFBase>(pair.Get()));
      }
    }
    out.Add("Opt", TPDFRef<TPDFBase>(opt.Get()));
  }
  // "I" holds the indexes of the options selected, in ascending order.
  std::vector<int32_t> indexes;
  // The -1 entries of values that are no option have no place in the file.
  for (int32_t i : FSelectedIndexes)
    if (i >= 0) indexes.push_back(i);
  std::sort(indexes.begin(), indexes.end());
  // std::unique removes neighbouring duplicates only, so the sort must come first: 3, -1, 1, 3
  // becomes 1, 3.
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  if (!indexes.empty()) {
    TPDFRef<TPDFArray> array(new TPDFArray());
    for (int32_t i : indexes) array->Add(i);
    out.Add("I", TPDFRef<TPDFBase>(array.Get()));
  }
}

void TPDFInteractiveFormChoiceFieldEditValue::AddValue(const QString& value) {
  TPDFInteractiveFormCustomFieldEditValue::AddValue(value);
  // Adds an index, possibly -1, for the value just added, so that both lists stay the same length.
  FSelectedIndexes.push_back(IndexOfExportValue(value));
}

void TPDFInteractiveFormChoiceFieldEditValue::DeleteValue(int32_t index) {
  TPDFInteractiveFormCustomFieldEditValue::DeleteValue(index);
  // The index counts values, not options; the range test covers a call the list has no entry for.
  if (index >= 0 && index < int32_t(FSelectedIndexes.size())) FSelectedIndexes.erase(FSelectedIndexes.begin() + index);
}

void TPDFInteractiveFormChoiceFieldEditValue::ClearValues() {
  TPDFInteractiveFormCustomFieldEditValue::ClearValues();
  FSelectedIndexes.clear();
}

void TPDFInteractiveFormChoiceFieldEditValue::SortValues() {
  // The sort changes the options' positions, so the indexes that point into them are stale until
  // the rebuild on the next line.
  std::stable_sort(FOptions.begin(), FOptions.end(), TPDFInteractiveFormFieldValueComparer());
  RebuildSelectedIndexes();
}

// --- Choice fields ---

TPDFRef<TPDFInteractiveFormCustomFieldEditValue> TPDFInteractiveFormChoiceField::CreateEditValue() {
  return PDFCreateObject<TPDFInteractiveFormChoiceFieldEditValue>(this);
}

std::unique_ptr<TPDFAnnotationAppearanceBuilder> TPDFInteractiveFormChoiceField::CreateAppearanceBuilder() {
  if (!Widget()) return nullptr;
  return PDFCreateAppearanceBuilder<TPDFChoiceFieldAppearanceBuilder>(Widget(), this, BackgroundARGBColor(),
                                                                      &PDFFieldFontProvider());
}

void TPDFInteractiveFormChoiceField::DoRead(TPDFReaderDictionary* dictionary) {
  const int32_t ti = dictionary->GetInteger("TI", 0);
  // A negative or invalid index is read as 0, the top of the list.
  FTopIndex = PDFIsIntegerValid(ti) && ti > 0 ? ti : 0;
  TPDFInteractiveFormField::DoRead(dictionary);
  TPDFInteractiveFormChoiceFieldEditValue* value = ChoiceEditValue();
  if (!value) return;
  // "Opt" of the field, else of the nearest parent that has it.
  TPDFBase* opt = dictionary->GetValue("Opt");
  // The count ends the climb even when a damaged file makes the parents a loop or a very long
  // chain.
  int32_t depth = 0;
  for (TPDFInteractiveFormField* f = Parent(); !opt && f && depth <= MaxDepth(); f = f->Parent(), ++depth)
    if (f->RawDictionary()) opt = f->RawDictionary()->GetValue("Opt");
  // Values that are no option's are dropped from the model; the file's
  // "V" stays as read until the value changes, so a save loses nothing.
  const TPDFRef<TPDFBase> read(value->ReadValue());
  // The options must be there before Validate, which looks each value up in them; the other way
  // round every value would be dropped unless free text is allowed. The silent block keeps this
  // clean-up from counting as an edit.
  value->PerformSilently([&] {
    value->ReadOptions(dictionary->Repository(), opt);
    value->Validate(IsComboBox() && Editable());
  });
  if (read) value->KeepReadValue(read.Get());
}

void TPDFInteractiveFormChoiceField::WriteProperties(TPDFWriterHelper* helper, TPDFDictionary& out) {
  TPDFInteractiveFormField::WriteProperties(helper, out);
  if (EditValueProvider() == this || !EditValueProvider())
    if (TPDFInteractiveFormChoiceFieldEditValue* value = ChoiceEditValue()) value->WriteOptions(out);
  // Writes this field's own index as it was read or set, while TopIndex() answers the provider's.
  if (FTopIndex != 0) out.Add("TI", FTopIndex);
}

TPDFInteractiveFormChoiceField* TPDFInteractiveFormChoiceField::Provider() const {
  // Falls back to this field when there is no provider or when it is of another kind, so the
  // result is never null.
  auto* provider = dynamic_cast<TPDFInteractiveFormChoiceField*>(EditValueProvider());
  return provider ? provider : const_cast<TPDFInteractiveFormChoiceField*>(this);
}

const TPDFChoiceFieldValueList& TPDFInteractiveFormChoiceField::Items() const {
  // The function returns a reference, so the empty list needs a lifetime of its own; a local one
  // would be gone on return. SelectedIndexes does the same.
  static const TPDFChoiceFieldValueList empty;
  TPDFInteractiveFormChoiceFieldEditValue* value = ChoiceEditValue();
  return value ? value->Options() : empty;
}

const std::vector<int32_t>& TPDFInteractiveFormChoiceField::SelectedIndexes() const {
  static const std::vector<int32_t> empty;
  TPDFInteractiveFormChoiceFieldEditValue* value = ChoiceEditValue();
  return value ? value->SelectedIndexes() : empty;
}

int32_t TPDFInteractiveFormChoiceField::AddItem(const TPDFChoiceFieldValue& value) {
  TPDFInteractiveFormChoiceFieldEditValue* edit = ChoiceEditValue();
  const int32_t result = edit ? edit->AddItem(value) : -1;
  // Runs after the edit value has taken the change, so what is applied already includes it. The
  // other item methods keep this order.
  ApplyChanges();
  return result;
}

void TPDFInteractiveFormChoiceField::InsertItem(int32_t index, const TPDFChoiceFieldValue& value) {
  if (TPDFInteractiveFormChoiceFieldEditValue* edit = ChoiceEditValue()) edit->InsertItem(index, value);
  ApplyChanges();
}

void TPDFInteractiveFormChoiceField::MoveItem(int32_t currentIndex, int32_t newIndex) {
  if (TPDFInteractiveFormChoiceFieldEditValue* edit = ChoiceEditValue()) edit->MoveItem(currentIndex, newIndex);
  ApplyChanges();
}

void TPDFInteractiveFormChoiceField::DeleteItem(int32_t index) {
  if (TPDFInteractiveFormChoiceFieldEditValue* edit = ChoiceEditValue()) edit->DeleteItem(index);
  ApplyChanges();
}

void TPDFInteractiveFormChoiceField::ClearItems() {
  if (TPDFInteractiveFormChoiceFieldEditValue* edit = ChoiceEditValue()) edit->ClearItems();
  ApplyChanges();
}

int32_t TPDFInteractiveFormChoiceField::IndexOf(const QString& text) const {
  TPDFInteractiveFormChoiceFieldEditValue* edit = ChoiceEditValue();
  return edit ? edit->IndexOf(text) : -1;
}

int32_t TPDFInteractiveFormChoiceField::IndexOf(const TPDFChoiceFieldValue& value) const {
  TPDFInteractiveFormChoiceFieldEditValue* edit = ChoiceEditValue();
  return edit ? edit->IndexOf(value) : -1;
}

int32_t TPDFInteractiveFormChoiceField::IndexOfExportValue(const QString& exportValue) const {
  TPDFInteractiveFormChoiceFieldEditValue* edit = ChoiceEditValue();
  return edit ? edit->IndexOfExportValue(exportValue) : -1;
}

int32_t TPDFInteractiveFormChoiceField::TopIndex() const { return Provider()->FTopIndex; }

void TPDFInteractiveFormChoiceField::SetTopIndex(int32_t value) {
  TPDFInteractiveFormChoiceField* provider = Provider();
  if (value == provider->FTopIndex) return;
  // The index is stored in the provider, where TopIndex() reads it, so all fields sharing that
  // provider scroll together.
  provider->FTopIndex = value;
  Changed({TPDFDocumentChange::dcModified, TPDFDocumentChange::dcInteractiveLayer});
}

// --- Button fields ---

void TPDFInteractiveFormButtonFieldEditValue::InitProperties() {
  TPDFInteractiveFormCustomFieldEditValue::InitProperties();
  // Set after the base class has set its own defaults, so a button without a default state in the
  // file starts from "Off" rather than from an empty one.
  SetDefaultText(QStringLiteral("Off"));
}

TPDFRef<TPDFInteractiveFormCustomFieldEditValue> TPDFInteractiveFormButtonField::CreateEditValue() {
  return PDFCreateObject<TPDFInteractiveFormButtonFieldEditValue>(this);
}

TPDFInteractiveFormFieldType TPDFInteractiveFormButtonField::GetFieldType() const {
  // The order decides: a field with both the push-button and the radio flag is a push button, and
  // one with neither is a check box.
  if (IsPushButton()) return TPDFInteractiveFormFieldType::ftPushButton;
  if (IsRadioButton()) return TPDFInteractiveFormFieldType::ftRadioGroup;
  return TPDFInteractiveFormFieldType::ftCheckBox;
}

void TPDFInteractiveFormButtonField::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFInteractiveFormField::DoRead(dictionary);
  // This method can run twice for one field, the second time with its kids known. Without the
  // reset, the second run would append to the entries of the first.
  FKidStateList.clear();
  FOptions = nullptr;
  if (TPDFBase* opt = dictionary->GetValue("Opt")) FOptions.Reset(opt);
  if (IsPushButton()) return;
  TPDFDocumentRepository* repository = dictionary->Repository();
  auto* array = dynamic_cast<TPDFArray*>(Resolved(repository, FOptions.Get()));
  if (!array) return;
  TPDFRef<TPDFBase> keep(array);
  // Each entry's export value: a string's bytes one character each; an
  // entry of another kind gives an empty state.
  const int32_t count = std::min(array->Count(), TPDFLimits::Default().MaxFormFields);
  auto exportValue = [&](int32_t i) {
    auto* s = dynamic_cast<TPDFString*>(Resolved(repository, array->GetElement(i)));
    return s ? QString::fromLatin1(s->Value().data(), qsizetype(s->Value().size())) : QString();
  };
  // Without kids there is nothing to match yet, so the entries are kept in file order.
  if (!HasKids()) {
    for (int32_t i = 0; i < count; ++i) FKidStateList << exportValue(i);
    return;
  }
  // Read again with the kids known: one export value per kid (an "Opt"
  // shorter than the kids leaves the rest without one), and when no kid
  // shows the field's state (or, without one, the default state), the
  // first kid that shows a state other than "Off" gives the value.
  bool found = false;
  for (int32_t i = 0; i < Kids()->Count(); ++i) {
    FKidStateList << (i < count ? exportValue(i) : QString());
    TPDFInteractiveFormField* kid = Kids()->Items(i);
    TPDFCustomAnnotation* widget = kid ? kid->Widget() : nullptr;
    const QString shown = widget ? widget->AppearanceName() : QString();
    // With a state set, just the kids showing it go on to the default-state test; with an empty
    // state every kid does. One kid that passes both is enough to keep the value as read.
    if (!State().isEmpty() && State() != shown) continue;
    if (DefaultState().isEmpty()) {
      found = true;
    } else if (TPDFAnnotationAppearances* appearances = widget ? widget->Appearance() : nullptr) {
      for (TPDFAnnotationAppearance* look : {appearances->Normal(), appearances->Rollover(), appearances->Down()})
        found = found || (look && look->GetNames(QString()).contains(DefaultState()));
    }
  }
  if (found) return;
  for (const auto& kid : *Kids()) {
    TPDFCustomAnnotation* widget = kid ? kid->Widget() : nullptr;
    const QString shown = widget ? widget->AppearanceName() : QString();
    if (shown.isEmpty() || shown == OffStateName()) continue;
    // A read-only field keeps the state it was read with. The search ends at the first kid that is
    // on in either case.
    if (!ReadOnly()) SetEditValue(shown);
    break;
  }
}

void TPDFInteractiveFormButtonField::ReadField(TPDFReaderDictionary* dictionary, int32_t number,
                                               TPDFFieldReading& reading, int32_t depth) {
  // The base class goes first because the number of kids must be final before the list is filled
  // up: 2 entries and 3 kids give one empty entry more. An empty list stays empty, which tells
  // Value() that there are no export values.
  TPDFInteractiveFormField::ReadField(dictionary, number, reading, depth);
  // An "Opt" shorter than the kids: the kids without an entry have no export value.
  if (!FKidStateList.isEmpty() && Kids())
    while (FKidStateList.size() < Kids()->Count()) FKidStateList << QString();
}

TPDFObject* TPDFInteractiveFormButtonField::BeginUpdate() {
  TPDFObject::BeginUpdate();
  // The call names TPDFObject on purpose. A virtual call would enter this override for the kid,
  // which would start its siblings, which would start it again, without end.
  if (GetFieldType() == TPDFInteractiveFormFieldType::ftRadioGroup)
    for (TPDFInteractiveFormButtonField* kid : RadioKidsWithWidgets()) kid->TPDFObject::BeginUpdate();
  return this;
}

void TPDFInteractiveFormButtonField::EndUpdate() {
  // The kids are released before the field's own update ends, and by CancelUpdate, as EndUpdate
  // would be this override again. The list is collected anew here, so kids added or removed
  // between the two calls would leave their update counts uneven.
  if (GetFieldType() == TPDFInteractiveFormFieldType::ftRadioGroup)
    for (TPDFInteractiveFormButtonField* kid : RadioKidsWithWidgets()) kid->CancelUpdate();
  TPDFInteractiveFormField::EndUpdate();
}

std::vector<TPDFInteractiveFormButtonField*> TPDFInteractiveFormButtonField::RadioKidsWithWidgets() const {
  std::vector<TPDFInteractiveFormButtonField*> result;
  // Called on a kid, this goes through the provider and so finds the siblings. The field itself is
  // left out because both callers handle it separately.
  TPDFInteractiveFormField* provider = EditValueProvider() ? EditValueProvider() : const_cast<TPDFInteractiveFormButtonField*>(this);
  if (TPDFInteractiveFormFieldCollection* kids = provider->Kids())
    for (const auto& kid : *kids)
      if (auto* button = dynamic_cast<TPDFInteractiveFormButtonField*>(kid.Get());
          button && button != this && button->Widget() && button->IsRadioButton())
        result.push_back(button);
  return result;
}

QString TPDFInteractiveFormButtonField::OnStateName() const {
  if (TPDFWidgetAnnotation* widget = WidgetAnnotation()) return widget->GetOnAppearanceName();
  if (Widget()) {
    // A widget of the base class: the same rule over its normal appearance.
    TPDFAnnotationAppearances* appearances = Widget()->Appearance();
    if (!appearances || !appearances->Normal()) return OffStateName();
    // One name is taken whatever it is. With more, the first counts unless it is the off state:
    // Off, Yes gives "Yes", and 1, Off gives "1".
    const QStringList names = appearances->Normal()->GetNames(QString());
    if (names.isEmpty()) return OffStateName();
    if (names.size() == 1) return names.front();
    return names.front() == OffStateName() ? names.at(1) : names.front();
  }
  // A group: the first kid (then kid of a kid) with a widget and an on state.
  std::vector<const TPDFInteractiveFormField*> level{this};
  // Looks at the kids and then at the kids' kids, level by level, so a nearer button wins; the
  // limit of two also bounds the work on odd trees.
  for (int32_t depth = 0; depth < 2 && !level.empty(); ++depth) {
    std::vector<const TPDFInteractiveFormField*> next;
    for (const TPDFInteractiveFormField* field : level)
      if (TPDFInteractiveFormFieldCollection* kids = field->Kids())
        for (const auto& kid : *kids) {
          if (auto* button = dynamic_cast<TPDFInteractiveFormButtonField*>(kid.Get()); button && button->Widget()) {
            const QString name = button->OnStateName();
            if (!name.isEmpty()) return name;
          }
          next.push_back(kid.Get());
        }
    level = std::move(next);
  }
  return OffStateName();
}

QString TPDFInteractiveFormButtonField::Value() const {
  auto* provider = dynamic_cast<TPDFInteractiveFormButtonField*>(EditValueProvider());
  if (!provider) provider = const_cast<TPDFInteractiveFormButtonField*>(this);
  const QString state = provider->State();
  // The sizes must match because the kid's position is used as index into the list. With the
  // export values red and blue, kids whose on states are 0 and 1, and the state 1, the answer is
  // "blue". Otherwise the state name itself is the value.
  if (provider->HasKids() && provider->FKidStateList.size() == provider->Kids()->Count()) {
    for (int32_t i = 0; i < provider->Kids()->Count(); ++i)
      if (auto* kid = dynamic_cast<TPDFInteractiveFormButtonField*>(provider->Kids()->Items(i)); kid && kid->Widget())
        if (kid->OnStateName() == state) return provider->FKidStateList.at(i);
  }
  return state.isEmpty() ? OffStateName() : state;
}

bool TPDFInteractiveFormButtonField::CanShowState(const QString& state) const {
  if (state.isEmpty() || state == OffStateName()) return true;
  const TPDFInteractiveFormField* provider = EditValueProvider() ? EditValueProvider() : this;
  // Collects the widgets that could show the state: the provider's, this field's own and those of
  // the provider's kids.
  std::vector<TPDFCustomAnnotation*> widgets;
  if (provider->Widget()) widgets.push_back(provider->Widget());
  if (Widget() && Widget() != provider->Widget()) widgets.push_back(Widget());
  if (TPDFInteractiveFormFieldCollection* kids = provider->Kids())
    for (const auto& kid : *kids)
      if (kid && kid->Widget()) widgets.push_back(kid->Widget());
  bool named = false;
  for (TPDFCustomAnnotation* widget : widgets) {
    if (HasNormalState(widget, state)) return true;
    TPDFAnnotationAppearances* appearances = widget->Appearance();
    named = named || (appearances && appearances->Normal() && appearances->Normal()->HasNamedStates());
  }
  // Without a single named state among the widgets nothing contradicts the name, so it is
  // accepted. With Yes and Off present, "No" is refused.
  return !named;
}

void TPDFInteractiveFormButtonField::ChangeFlag(uint32_t bit, bool on) {
  if (((Flags() & bit) != 0) == on) return;
  SetFlag(bit, on);
  LayoutChanged();
}

void TPDFInteractiveFormButtonField::SetEditValue(const QString& value) {
  TEditLock lock(*this);
  QString state = value.isEmpty() ? OffStateName() : value;
  // A value that differs in case alone is no change. Leaving here also keeps the kids and the
  // appearance names untouched.
  if (State().compare(state, Qt::CaseInsensitive) == 0) return;
  if (Widget()) Widget()->SetAppearanceName(state);
  TPDFInteractiveFormField* provider = EditValueProvider() ? EditValueProvider() : this;
  TPDFInteractiveFormFieldCollection* kids = provider->Kids();
  if (kids && kids->Count() > 0 && state != OffStateName()) {
    bool valid = false;
    // One kid with a form of that name makes the state valid. If none has it, the whole group is
    // turned off rather than left in a state nobody can show.
    for (const auto& kid : *kids)
      if (HasNormalState(kid->Widget(), state)) {
        valid = true;
        break;
      }
    if (!valid) state = OffStateName();
  }
  if (kids)
    for (const auto& kid : *kids) {
      // This makes radio buttons exclude one another: with kids showing 1, 2 and 3, the state 2
      // sets them to Off, 2 and Off. It must follow the check above, which may have changed the
      // state.
      if (TPDFCustomAnnotation* widget = kid->Widget())
        widget->SetAppearanceName(HasNormalState(widget, state) ? state : OffStateName());
      // A kid with an edit value of its own gets the state of the group, not its own on or off, so
      // that asking any kid gives the same answer.
      if (kid->EditValue()) kid->EditValue()->SetValue(state);
    }
  // Passes the checked state on, not the argument, since an unknown name has become the off state
  // by now.
  TPDFInteractiveFormField::SetEditValue(state);
}

void TPDFInteractiveFormButtonField::ResetEditValue() {
  // A push button keeps no state, so there is nothing to put back.
  if (IsPushButton()) return;
  TPDFInteractiveFormField::ResetEditValue();
}

void TPDFInteractiveFormButtonField::UpdateAppearance(bool force) {
  if (!Widget()) return;
  switch (GetFieldType()) {
    case TPDFInteractiveFormFieldType::ftPushButton: {
      std::unique_ptr<TPDFPushButtonFieldAppearanceBuilder> builder =
          PDFCreateAppearanceBuilder<TPDFPushButtonFieldAppearanceBuilder>(Widget(), this, &PDFFieldFontProvider());
      RebuildWidgetForm(*this, *builder, TPDFAnnotationAppearanceState::asNormal, {});
      break;
    }
    case TPDFInteractiveFormFieldType::ftCheckBox: UpdateCheckBoxAppearance(); break;
    case TPDFInteractiveFormFieldType::ftRadioGroup:
      // A radio button is drawn again only when its looks changed; a change
      // of the value only switches the appearance names.
      if (force) UpdateCheckBoxAppearance();
      break;
    default: break;
  }
}

void TPDFInteractiveFormButtonField::UpdateCheckBoxAppearance() {
  TPDFCustomAnnotation* widget = Widget();
  if (!widget) return;
  TPDFWidgetAnnotation* typed = WidgetAnnotation();
  // A widget of the base class carries no button style, so a check mark is assumed.
  const TPDFButtonStyle style = typed ? typed->ButtonStyle() : TPDFButtonStyle::bfsCheck;
  const TPDFARGBColor background = BackgroundARGBColor();
  TPDFInteractiveFormFieldTextState* state = TextState();
  const TPDFColor fore = state ? TPDFColor::Create(state->FontColor()) : TPDFColor::Null();
  const bool radio = IsRadioButton();
  QString on = OnStateName();
  // A widget without an on state yet (no appearance): the state it holds, else "Yes".
  if (on.isEmpty() || on == OffStateName()) {
    const QString current = State();
    // RebuildWidgetForm creates missing forms under this name, so later calls of OnStateName can
    // find it in the normal appearance.
    on = !current.isEmpty() && current != OffStateName() ? current : QStringLiteral("Yes");
  }
  const std::string onName = PDFStateNameBytes(on);
  struct TStep {
    bool Checked;
    TPDFAnnotationAppearanceState State;
    std::string Name;
  };
  // The down look of the off state is drawn checked too.
  const TStep steps[] = {{true, TPDFAnnotationAppearanceState::asNormal, onName},
                         {false, TPDFAnnotationAppearanceState::asNormal, "Off"},
                         {true, TPDFAnnotationAppearanceState::asDown, onName},
                         {true, TPDFAnnotationAppearanceState::asDown, "Off"}};
  for (const TStep& step : steps) {
    // Whether the mark is drawn is fixed when the builder is made, so each step needs a new one.
    std::unique_ptr<TPDFButtonFieldAppearanceBuilder> builder = PDFCreateAppearanceBuilder<TPDFButtonFieldAppearanceBuilder>(
        widget, this, style, fore, step.Checked, radio, background);
    RebuildWidgetForm(*this, *builder, step.State, step.Name);
  }
  // A widget without "AS" shows the state the field holds.
  if (widget->AppearanceName().isEmpty()) widget->SetAppearanceName(State() == on ? on : OffStateName());
}

void TPDFInteractiveFormButtonField::WriteProperties(TPDFWriterHelper* helper, TPDFDictionary& out) {
  TPDFInteractiveFormField::WriteProperties(helper, out);
  if (FKidStateList.isEmpty()) return;
  // The list is left out when the field is being written as a clone.
  if (helper && dynamic_cast<TPDFCloningContext*>(&helper->Context())) return;
  TPDFRef<TPDFArray> opt(new TPDFArray());
  for (const QString& state : FKidStateList) {
    // The inverse of the reading in DoRead: a byte 0xE9 was read as U+00E9 and becomes 0xE9 again,
    // so export values survive a load and save byte for byte.
    const QByteArray bytes = state.toLatin1();
    opt->Add(TPDFRef<TPDFBase>(new TPDFString(std::string(bytes.constData(), size_t(bytes.size())))));
  }
  out.Add("Opt", TPDFRef<TPDFBase>(opt.Get()));
}

// --- Signature field locks ---

const QString& PDFSignatureFieldLockRangeName(TPDFSignatureFieldLockRange range) {
  static const QString names[] = {QStringLiteral("All"), QStringLiteral("Include"), QStringLiteral("Exclude")};
  // The names stand in the order of the enum's values 0 to 2, on which reading and writing both
  // rely. The clamp keeps a value from a bad cast inside the array.
  return names[std::clamp(int(range), 0, 2)];
}

TPDFRef<TPDFSignatureFieldLock> TPDFSignatureFieldLock::Parse(TPDFDocumentRepository* repository,
                                                              TPDFReaderDictionary* dictionary) {
  if (!dictionary) return nullptr;
  TPDFRef<TPDFSignatureFieldLock> lock = TPDFObject::CreateEx<TPDFSignatureFieldLock>(repository);
  lock->Read(dictionary);
  return lock;
}

void TPDFSignatureFieldLock::DoRead(TPDFReaderDictionary* dictionary) {
  // Starting from "all" makes it the result for a missing, unknown or malformed action as well.
  FRange = TPDFSignatureFieldLockRange::lrAll;
  TPDFBase* action = Resolved(dictionary->Repository(), dictionary->GetValue("Action"));
  if (action && (action->ObjectType() == otName || action->ObjectType() == otString)) {
    const QString name = TPDFInteractiveFormCustomFieldEditValue::ValueText(dictionary->Repository(), action);
    // The names are compared exactly, so "include" in lower case does not match and leaves the
    // lock on all fields.
    for (int i = 0; i < 3; ++i)
      if (name == PDFSignatureFieldLockRangeName(TPDFSignatureFieldLockRange(i))) FRange = TPDFSignatureFieldLockRange(i);
  } else if (auto* number = dynamic_cast<TPDFNumericObject*>(action)) {
    // An ordinal outside 0..2 locks all.
    const double v = number->NumberValue();
    // Just the exact numbers count; 1.5 is neither and is not rounded.
    if (v == 1 || v == 2) FRange = TPDFSignatureFieldLockRange(int(v));
  }
  if (FRange == TPDFSignatureFieldLockRange::lrAll) return;
  // The callback below appends, so the names of an earlier reading must go first.
  FFieldNames.clear();
  dictionary->PopulateList("Fields", [&](const QString& name) { FFieldNames << name; });
}

void TPDFSignatureFieldLock::Write(TPDFDictionary& out) const {
  out.AddName("Type", "SigFieldLock");
  // The action is written as a name even if it was read from a string or a number.
  out.AddName("Action", PDFSignatureFieldLockRangeName(FRange).toStdString());
  if (FFieldNames.isEmpty()) return;
  TPDFRef<TPDFArray> fields(new TPDFArray());
  for (const QString& name : FFieldNames) fields->Add(name);
  out.Add("Fields", TPDFRef<TPDFBase>(fields.Get()));
}

// --- Registration ---

namespace {
std::mutex& RegistrationLock() {
  static std::mutex lock;
  return lock;
}
// Guarded by RegistrationLock. It is a flag and not a count: after two registrations one
// unregistration removes the classes.
bool GRegistered = false;
}  // namespace

void PDFRegisterFormFieldClasses() {
  std::lock_guard<std::mutex> lock(RegistrationLock());
  if (GRegistered) return;
  GRegistered = true;
  PDFRegisterObject(TPDFObjectFamily::ofField, TPDFInteractiveFormTextField::StaticClass());
  PDFRegisterObject(TPDFObjectFamily::ofField, TPDFInteractiveFormChoiceField::StaticClass());
  PDFRegisterObject(TPDFObjectFamily::ofField, TPDFInteractiveFormButtonField::StaticClass());
  PDFRegisterTextFieldAppearanceBuilder();
}

void PDFUnregisterFormFieldClasses() {
  std::lock_guard<std::mutex> lock(RegistrationLock());
  if (!GRegistered) return;
  GRegistered = false;
  // Takes the text builder lock while the registration lock is held. They are separate mutexes, so
  // this does not block itself, but code holding the text builder lock must not ask for the
  // registration lock.
  PDFSetTextFieldAppearanceBuilderFactory(nullptr);
  // The classes are removed in the reverse order of their registration, after the factory that
  // builds text appearances has been emptied.
  PDFUnregisterObject(TPDFObjectFamily::ofField, TPDFInteractiveFormButtonField::StaticClass());
  PDFUnregisterObject(TPDFObjectFamily::ofField, TPDFInteractiveFormChoiceField::StaticClass());
  PDFUnregisterObject(TPDFObjectFamily::ofField, TPDFInteractiveFormTextField::StaticClass());
}

}  // namespace pdf

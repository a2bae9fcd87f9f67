/*
 * Builds and keeps the set of field objects through which a document's interactive form is read,
 * edited, flattened and exchanged as form data. The form turns the field collection into a
 * temporary tree, makes a field object for each leaf that has a usable type, and indexes the
 * fields by unique name and their widgets by annotation. Edits go down to the interactive field,
 * whose callbacks come back through the field object, which holds them while an update is open, to
 * the form and then the document. Flattening only marks the set as stale; a later refresh drops
 * the fields and builds them anew. Form data is gathered from the interactive fields themselves,
 * not from this set.
 */
#include "pdf/interactive/pdf_form.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_field_value.h"
#include "pdf/document/pdf_page.h"
#include "pdf/interactive/pdf_form_data.h"

#include <QFile>

#include <deque>
#include <mutex>
#include <typeinfo>

namespace pdf {

namespace {

// Deeper field trees are hostile: the build stops there.
constexpr int32_t MaxFieldTreeDepth = 64;

// Runs the document's EndUpdate also when the body raises.
template <class F>
void InDocumentUpdate(TPDFDocument* document, F&& body) {
  // Without a document there is no update to open, but the body still has to run.
  if (!document) {
    body();
    return;
  }
  document->BeginUpdate();
  try {
    body();
  } catch (...) {
    // The update is closed before the exception goes on; otherwise the document would stay in
    // update mode and Refresh() would keep putting off the rebuild.
    document->EndUpdate();
    throw;
  }
  document->EndUpdate();
}

}  // namespace

// --- Widgets ---

TPDFCustomWidget::TPDFCustomWidget(TPDFWidgetAnnotation* annotation, TPDFCustomField* field)
    : FAnnotation(annotation), FField(field) {}

TPDFCustomWidget::~TPDFCustomWidget() = default;

// The annotation's own field comes first, since a widget may belong to a kid with settings of its
// own; the owner's field is the fallback.
TPDFInteractiveFormField* TPDFCustomWidget::AcroField() const {
  TPDFInteractiveFormField* field = FAnnotation->Field();
  return field ? field : FField->InteractiveFormField();
}

TPDFPageRect TPDFCustomWidget::Bounds() const { return FAnnotation->PageRect(); }

bool TPDFCustomWidget::GetVisible() const {
  // Either flag alone hides the widget; other flags play no part.
  return (FAnnotation->Flags() & (TPDFCustomAnnotation::afHidden | TPDFCustomAnnotation::afNoView)) == 0;
}

TColor TPDFCustomWidget::GetBackgroundColor() const {
  const TPDFColor color = FAnnotation->BackgroundColor();
  // PDFNoColor lets the caller tell a missing background from a real colour.
  return color.IsNull() ? PDFNoColor : color.ToColor();
}

float TPDFCustomWidget::GetBorderWidth() const { return FAnnotation->BorderWidth(); }

namespace {
// Lets the font getters below share one null test: with no field or no text state they answer
// false, an empty name or 0.
TPDFInteractiveFormFieldTextState* StateOf(TPDFInteractiveFormField* field) {
  return field ? field->TextState() : nullptr;
}
}  // namespace

bool TPDFCustomWidget::GetFontBold() const {
  auto* s = StateOf(AcroField());
  return s && s->FontBold();
}
bool TPDFCustomWidget::GetFontItalic() const {
  auto* s = StateOf(AcroField());
  return s && s->FontItalic();
}
QString TPDFCustomWidget::GetFontName() const {
  auto* s = StateOf(AcroField());
  return s ? s->FontName() : QString();
}
TColor TPDFCustomWidget::GetFontColor() const {
  auto* s = StateOf(AcroField());
  return s ? s->FontColor() : 0;
}
float TPDFCustomWidget::GetFontSize() const {
  auto* s = StateOf(AcroField());
  return s ? s->FontSize() : 0;
}
// There is no null test here: AcroField() falls back on the owner's field, and no owner is made
// without one.
QString TPDFCustomWidget::GetHint() const { return AcroField()->AlternateName(); }
TPDFTextJustify TPDFCustomWidget::GetTextJustify() const { return AcroField()->TextJustify(); }

TPDFButtonStyle TPDFCheckBoxFieldWidget::ButtonStyle() const { return Annotation()->ButtonStyle(); }
void TPDFCheckBoxFieldWidget::SetButtonStyle(TPDFButtonStyle value) { Annotation()->SetButtonStyle(value); }

TPDFButtonFieldWidget::TPDFButtonFieldWidget(TPDFWidgetAnnotation* annotation, TPDFCustomField* field)
    : TPDFCustomWidget(annotation, field) {
  // The icon options point back at this widget, so they are made here and dropped in the
  // destructor while the widget still exists.
  Initialize();
}

TPDFButtonFieldWidget::~TPDFButtonFieldWidget() { Finalize(); }

void TPDFButtonFieldWidget::Initialize() {
  FIconOptions = std::make_unique<TPDFButtonFieldAppearanceIconOptions>(this);
}

void TPDFButtonFieldWidget::Finalize() { FIconOptions.reset(); }

QString TPDFButtonFieldWidget::GetHint() const {
  // For a push button the hint is its caption, not the alternate name the base class returns.
  TPDFWidgetAppearanceCharacteristics* mk = Annotation()->AppearanceCharacteristics();
  return mk ? mk->Caption() : QString();
}

void TPDFButtonFieldWidget::SetHint(const QString& value) {
  // Without appearance characteristics there is nowhere to keep the caption, and the value is
  // dropped without an error.
  if (TPDFWidgetAppearanceCharacteristics* mk = Annotation()->AppearanceCharacteristics()) mk->SetCaption(value);
}

// The icon options store nothing themselves: each call looks the icon fit up anew. When there is
// none, the getters answer with the defaults of TPDFIconFitParameters and the setters do nothing.
TPDFIconFit* TPDFButtonFieldAppearanceIconOptions::Fit() const {
  TPDFWidgetAppearanceCharacteristics* mk = FWidget->Annotation()->AppearanceCharacteristics();
  return mk ? mk->IconFit() : nullptr;
}

bool TPDFButtonFieldAppearanceIconOptions::FitToAnnotationBounds() const {
  TPDFIconFit* fit = Fit();
  return fit ? fit->FitToAnnotationBounds() : TPDFIconFitParameters().FitToAnnotationBounds;
}
void TPDFButtonFieldAppearanceIconOptions::SetFitToAnnotationBounds(bool value) {
  if (TPDFIconFit* fit = Fit()) fit->SetFitToAnnotationBounds(value);
}
double TPDFButtonFieldAppearanceIconOptions::HorizontalPosition() const {
  TPDFIconFit* fit = Fit();
  return fit ? fit->HorizontalPosition() : TPDFIconFitParameters().HorizontalPosition;
}
void TPDFButtonFieldAppearanceIconOptions::SetHorizontalPosition(double value) {
  // The position is narrowed to float, so only about seven significant digits get through.
  if (TPDFIconFit* fit = Fit()) fit->SetHorizontalPosition(float(value));
}
TPDFIconScalingCircumstances TPDFButtonFieldAppearanceIconOptions::ScaleCondition() const {
  TPDFIconFit* fit = Fit();
  return fit ? fit->ScalingCircumstances() : TPDFIconFitParameters().ScalingCircumstances;
}
void TPDFButtonFieldAppearanceIconOptions::SetScaleCondition(TPDFIconScalingCircumstances value) {
  if (TPDFIconFit* fit = Fit()) fit->SetScalingCircumstances(value);
}
TPDFIconScalingType TPDFButtonFieldAppearanceIconOptions::ScaleType() const {
  TPDFIconFit* fit = Fit();
  return fit ? fit->ScalingType() : TPDFIconFitParameters().ScalingType;
}
void TPDFButtonFieldAppearanceIconOptions::SetScaleType(TPDFIconScalingType value) {
  if (TPDFIconFit* fit = Fit()) fit->SetScalingType(value);
}
double TPDFButtonFieldAppearanceIconOptions::VerticalPosition() const {
  TPDFIconFit* fit = Fit();
  return fit ? fit->VerticalPosition() : TPDFIconFitParameters().VerticalPosition;
}
void TPDFButtonFieldAppearanceIconOptions::SetVerticalPosition(double value) {
  if (TPDFIconFit* fit = Fit()) fit->SetVerticalPosition(float(value));
}

// --- Fields ---

TPDFCustomField::TPDFCustomField(TPDFInteractiveFormField* field) : FField(field) {}

// Handlers left on the interactive field hold a weak pointer to FAlive, which expires once this
// object is gone.
TPDFCustomField::~TPDFCustomField() {
  *FAlive = false;
  Finalize();
}

// Picks the class by field type and finishes the object with Construct(). The result is null for a
// null field and for types without a class here, such as a pure tree node, so callers have to test
// it.
std::shared_ptr<TPDFCustomField> TPDFCustomField::CreateField(TPDFInteractiveFormField* field) {
  if (!field) return nullptr;
  std::shared_ptr<TPDFCustomField> result;
  switch (field->GetFieldType()) {
    case TPDFInteractiveFormFieldType::ftPushButton: result.reset(new TPDFButtonField(field)); break;
    case TPDFInteractiveFormFieldType::ftCheckBox: result.reset(new TPDFCheckBoxField(field)); break;
    case TPDFInteractiveFormFieldType::ftRadioGroup: result.reset(new TPDFRadioGroupField(field)); break;
    case TPDFInteractiveFormFieldType::ftListBox: result.reset(new TPDFListBoxField(field)); break;
    case TPDFInteractiveFormFieldType::ftComboBox: result.reset(new TPDFComboBoxField(field)); break;
    case TPDFInteractiveFormFieldType::ftText: result.reset(new TPDFTextField(field)); break;
    case TPDFInteractiveFormFieldType::ftSignature: result.reset(new TPDFSignatureField(field)); break;
    default: return nullptr;
  }
  // Construct() reaches overrides such as CreateWidget() and CreateItem(). From the base
  // constructor those calls would not get to the derived class, hence this second step.
  result->Construct();
  return result;
}

void TPDFCustomField::Construct() {
  Initialize();
  InitProperties();
  // The handlers capture this object, yet the interactive field may outlive it. The weak pointer
  // expires with FAlive, and a late callback then returns without touching the object.
  std::weak_ptr<bool> alive = FAlive;
  FField->OnEditValueChanged = [this, alive] {
    if (alive.expired()) return;
    // The flag has to be set first, as DoChanged() reports nothing without it.
    FValueChanged = true;
    Changed();
  };
  FField->OnEditValueChanging = [this, alive](const QString& oldValue, const QString& newValue, bool& accept) {
    // During an update the question is dropped, not put off, and accept keeps the value the caller
    // gave it. The changed event is held back and sent later instead.
    if (alive.expired() || FUpdateCount > 0 || !OnEditValueChanging) return;
    OnEditValueChanging(*this, oldValue, newValue, accept);
  };
}

std::unique_ptr<TPDFCustomWidget> TPDFCustomField::CreateWidget(TPDFWidgetAnnotation* annotation,
                                                                TPDFCustomField* owner) {
  return std::make_unique<TPDFCustomWidget>(annotation, owner);
}

std::shared_ptr<TPDFCustomField> TPDFCustomField::CreateItem(TPDFInteractiveFormField* field) {
  // A kid becomes an ordinary field of its own type; the radio group overrides this to make items
  // that know their group.
  return CreateField(field);
}

// Collects the field's own widget first and then one item and one widget for each fitting kid. The
// two lists need not run in step: a field with its own widget and two kids has three widgets but
// two items, and widget 1 belongs to item 0.
void TPDFCustomField::Initialize() {
  if (auto* widget = dynamic_cast<TPDFWidgetAnnotation*>(FField->Widget()))
    FWidgetList.push_back(CreateWidget(widget, this));
  TPDFInteractiveFormFieldCollection* kids = FField->Kids();
  if (!kids) return;
  for (const auto& kidRef : *kids) {
    TPDFInteractiveFormField* kid = kidRef.Get();
    // Kids of another class are not further widgets of this field. The types are compared exactly,
    // so a derived class does not match either.
    if (!kid || typeid(*kid) != typeid(*FField)) continue;
    auto* widget = dynamic_cast<TPDFWidgetAnnotation*>(kid->Widget());
    if (!widget) continue;
    std::shared_ptr<TPDFCustomField> item = CreateItem(kid);
    if (!item) continue;
    FItemList.push_back(item);
    // The widget's owner is the item, not this field. It is a plain pointer, which the item list
    // keeps valid.
    FWidgetList.push_back(CreateWidget(widget, item.get()));
  }
}

void TPDFCustomField::BeginUpdate() {
  // Opened before the count goes up and closed after it comes down, so the interactive field's
  // update encloses this one.
  FField->BeginUpdate();
  ++FUpdateCount;
}

void TPDFCustomField::EndUpdate() {
  // Calls may nest, and one event stands for the changes in between: after two begins and three
  // changes, the first end lowers the count to 1 and the second sends a single event. The test for
  // a count above zero keeps an unmatched call from driving it negative.
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangePending) {
    FChangePending = false;
    DoChanged();
  }
  // A change the interactive field reports from here finds the count at zero and is passed on at
  // once.
  FField->EndUpdate();
}

void TPDFCustomField::Changed() {
  if (FUpdateCount > 0) {
    // Only the fact of a change is kept, not how many there were.
    FChangePending = true;
    return;
  }
  DoChanged();
}

void TPDFCustomField::DoChanged() {
  if (!FValueChanged) return;
  // Cleared before the handler runs, so that a change made inside the handler sets it again and is
  // reported in its turn.
  FValueChanged = false;
  if (OnEditValueChanged) OnEditValueChanged(*this);
}

// Clears inside an update, so that the steps of DoClear() reach the handler as one change. The
// update is closed on an exception too, or later changes would stay pending.
void TPDFCustomField::Clear() {
  BeginUpdate();
  try {
    DoClear();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Works like Clear(), but has the interactive field reset its edit value.
void TPDFCustomField::Reset() {
  BeginUpdate();
  try {
    FField->ResetEditValue();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::unique_ptr<TPDFCustomWidget> TPDFButtonField::CreateWidget(TPDFWidgetAnnotation* annotation,
                                                                TPDFCustomField* owner) {
  return std::make_unique<TPDFButtonFieldWidget>(annotation, owner);
}

// Choice fields.

std::unique_ptr<TPDFCustomWidget> TPDFChoiceField::CreateWidget(TPDFWidgetAnnotation* annotation,
                                                                TPDFCustomField* owner) {
  return std::make_unique<TPDFChoiceFieldWidget>(annotation, owner);
}

TPDFChoiceFieldValue TPDFChoiceField::GetItem(int32_t index) const {
  const TPDFChoiceFieldValueList& items = Choice()->Items();
  // The sign is tested first, because a negative index cast to size_t would turn into a large
  // number.
  if (index < 0 || size_t(index) >= items.size())
    throw EPDFException(QStringLiteral("List index out of bounds (%1)").arg(index));
  return items[size_t(index)];
}

bool TPDFChoiceField::GetSelected(int32_t index) const {
  for (int32_t i : Choice()->SelectedIndexes())
    if (i == index) return true;
  return false;
}

// Changes one choice by rewriting the whole value as export values joined by line breaks. With a
// and c selected, adding b gives a, c, b: the order of selection, not of the items. An index out
// of range is ignored, while GetItem() raises for it.
void TPDFChoiceField::SetSelected(int32_t index, bool selected) {
  if (index < 0 || index >= ItemCount()) return;
  QStringList values = Choice()->SelectedValues();
  const QString exportValue = GetItem(index).FExportValue;
  if (!selected) {
    // One occurrence goes, so an equal export value elsewhere in the selection stays.
    values.removeOne(exportValue);
  } else {
    // Without this test a second call would put the same value into the list twice.
    if (GetSelected(index)) return;
    values.append(exportValue);
  }
  SetValue(values.join(QStringLiteral("\r\n")));
}

void TPDFChoiceField::SetImmediatePost(bool value) {
  // An equal value ends here, so no event is sent for it.
  if (value == ImmediatePost()) return;
  Choice()->SetCommitOnSelectionChange(value);
  // This setting is reported through the same event as a value, and DoChanged() sends it only when
  // this flag is set.
  FValueChanged = true;
  Changed();
}

int32_t TPDFChoiceField::ItemIndex() const {
  const std::vector<int32_t>& selected = Choice()->SelectedIndexes();
  // With several items selected the last index counts: 1 and 4 give 4. No selection gives -1.
  return selected.empty() ? -1 : selected.back();
}

void TPDFChoiceField::SetItemIndex(int32_t value) {
  // -1 is a valid request and clears the value; anything else outside the list is ignored without
  // an error.
  if (value < -1 || value >= ItemCount()) return;
  if (value == -1)
    FField->ClearEditValue();
  else
    SetValue(GetItem(value).FExportValue);
}

void TPDFListBoxField::SetMultiSelect(bool value) {
  if (value == MultiSelect()) return;
  // Copied before the switch, since the reduction below needs the selection as it was.
  const std::vector<int32_t> selected = Choice()->SelectedIndexes();
  FField->SetMultiSelect(value);
  if (!value && selected.size() > 1) {
    // A single-choice list can keep one item, and it is the one ItemIndex() reported: 0, 2 and 5
    // leave 5.
    const int32_t last = selected.back();
    if (last >= 0 && last < ItemCount()) FField->SetExportEditValue(GetItem(last).FExportValue);
  }
}

void TPDFListBoxField::SelectAll() {
  // Selecting everything makes no sense in a single-choice list, and a read-only field is left
  // alone.
  if (!MultiSelect() || ReadOnly()) return;
  QStringList values;
  for (const TPDFChoiceFieldValue& item : Choice()->Items()) values.append(item.FExportValue);
  SetValue(values.join(QStringLiteral("\r\n")));
}

QString TPDFComboBoxField::Text() const {
  const int32_t index = ItemIndex();
  // Gives the text shown to the user, where ExportText() gives the stored value. The range test
  // turns an empty selection into an empty string, where GetItem() would raise.
  return index < 0 || index >= ItemCount() ? QString() : GetItem(index).FValue;
}

QString TPDFComboBoxField::ExportText() const {
  const int32_t index = ItemIndex();
  return index < 0 || index >= ItemCount() ? QString() : GetItem(index).FExportValue;
}

// Check boxes and radio groups.

std::unique_ptr<TPDFCustomWidget> TPDFCheckBoxField::CreateWidget(TPDFWidgetAnnotation* annotation,
                                                                  TPDFCustomField* owner) {
  return std::make_unique<TPDFCheckBoxFieldWidget>(annotation, owner);
}

bool TPDFCheckBoxField::Checked() const {
  QString value;
  if (FWidgetList.empty()) {
    value = Button()->Value();
  } else {
    // The first widget's owner may be a kid item, so the text is read from that kid's field and
    // not necessarily from this one.
    TPDFCustomField* owner = FWidgetList.front()->Field();
    value = owner ? owner->InteractiveFormField()->Text() : Button()->Text();
  }
  // Any state name other than the off state means checked, whatever the document calls its on
  // state.
  return !value.isEmpty() && value != TPDFInteractiveFormButtonField::OffStateName();
}

void TPDFCheckBoxField::SetChecked(bool value) {
  // The on state's name belongs to the button and has to be asked for; the off state's name is the
  // same for all buttons.
  SetValue(value ? Button()->OnStateName() : TPDFInteractiveFormButtonField::OffStateName());
}

std::unique_ptr<TPDFCustomWidget> TPDFRadioGroupFieldItem::CreateWidget(TPDFWidgetAnnotation* annotation,
                                                                        TPDFCustomField* owner) {
  return std::make_unique<TPDFRadioButtonFieldWidget>(annotation, owner);
}

QString TPDFRadioGroupFieldItem::CheckedStateName() const {
  // The name of the appearance this button shows when on; the group compares it with its state. It
  // is empty when the field has no widget annotation.
  auto* widget = dynamic_cast<TPDFWidgetAnnotation*>(FField->Widget());
  return widget ? widget->GetOnAppearanceName() : QString();
}

void TPDFRadioGroupFieldItem::DoChanged() {
  // Unlike the base class, an item passes the event on without testing the flag first.
  FValueChanged = false;
  if (OnEditValueChanged) OnEditValueChanged(*this);
}

std::unique_ptr<TPDFCustomWidget> TPDFRadioGroupField::CreateWidget(TPDFWidgetAnnotation* annotation,
                                                                    TPDFCustomField* owner) {
  return std::make_unique<TPDFRadioButtonFieldWidget>(annotation, owner);
}

std::shared_ptr<TPDFCustomField> TPDFRadioGroupField::CreateItem(TPDFInteractiveFormField* field) {
  std::shared_ptr<TPDFRadioGroupFieldItem> item(new TPDFRadioGroupFieldItem(field, this));
  // As in CreateField(), the virtual set-up has to wait until the object is complete.
  item->Construct();
  return item;
}

TPDFRadioGroupFieldItem* TPDFRadioGroupField::GetItem(int32_t index) const {
  if (index < 0 || index >= ItemCount())
    throw EPDFException(QStringLiteral("List index out of bounds (%1)").arg(index));
  // The cast needs no test: the list is filled from CreateItem(), which makes nothing but these
  // items here.
  return static_cast<TPDFRadioGroupFieldItem*>(FItemList[size_t(index)].get());
}

// Looks for the very object, not for an equal state name; -1 means it is not in this group.
int32_t TPDFRadioGroupField::IndexOf(const TPDFRadioGroupFieldItem* item) const {
  for (size_t i = 0; i < FItemList.size(); ++i)
    if (FItemList[i].get() == item) return int32_t(i);
  return -1;
}

// Finds the button whose on state is the group's state. When two buttons share a state name, the
// first one is reported.
int32_t TPDFRadioGroupField::ItemIndex() const {
  const QString state = State();
  if (state.isEmpty() || state == TPDFInteractiveFormButtonField::OffStateName()) return -1;
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (GetItem(i)->CheckedStateName() == state) return i;
  // A state no button shows is no choice.
  return -1;
}

void TPDFRadioGroupField::SetItemIndex(int32_t value) {
  // A negative index, or a group without items, switches the group off.
  if (value < 0 || ItemCount() == 0) {
    Button()->SetState(TPDFInteractiveFormButtonField::OffStateName());
    return;
  }
  // An index past the end is drawn back to the last button: with three buttons, 7 selects index 2.
  // Choice fields ignore such an index instead.
  if (value > ItemCount() - 1) value = ItemCount() - 1;
  Button()->SetState(GetItem(value)->CheckedStateName());
}

std::unique_ptr<TPDFCustomWidget> TPDFTextField::CreateWidget(TPDFWidgetAnnotation* annotation,
                                                              TPDFCustomField* owner) {
  return std::make_unique<TPDFTextFieldWidget>(annotation, owner);
}

// --- The build tree ---

bool TPDFUniqueKeyTable::Contains(const QString& key) {
  // Counted so that the cost of making names unique can be read through LookupCount().
  ++FLookupCount;
  return FKeys.contains(key);
}

// Keeps the first name as it is and gives later ones a number: a three times becomes a, a (1), a
// (2). The index is stored under the key that is returned, so the caller has to use that key from
// then on.
QString TPDFUniqueKeyTable::Add(const QString& name, int32_t index) {
  QString key = name;
  if (Contains(name)) {
    // Keys are only ever added: every suffix below the kept one is taken, so
    // the search goes on from there and still finds the first free one.
    int32_t& next = FNextSuffix[name];
    // A name met for the first time has 0 in the table; numbering starts at 1.
    if (next < 1) next = 1;
    for (;; ++next) {
      // The loop is needed because a numbered name may also occur by itself: after a (1) and a,
      // another a becomes a (2). Both arguments go in with one call, so a percent sign and digit
      // inside the name are not replaced.
      key = QStringLiteral("%1 (%2)").arg(name, QString::number(next));
      if (!Contains(key)) break;
    }
    // Moves past the number just used, so that the next equal name does not try it again.
    ++next;
  }
  FKeys.insert(key, index);
  return key;
}

void TPDFUniqueKeyTable::Clear() {
  FKeys.clear();
  // The suffixes have to go with the keys, or the first repeat of a name after a rebuild would
  // start at an old number.
  FNextSuffix.clear();
  FLookupCount = 0;
}

int64_t TPDFFormFieldTreeNode::KeyLookupCount() const {
  // Adds this node's lookups to those of the whole subtree; each node has its own key table.
  int64_t count = FKidKeys.LookupCount();
  for (const auto& kid : FKids) count += kid.second->KeyLookupCount();
  return count;
}

TPDFFormFieldTreeNode::TPDFFormFieldTreeNode(TPDFInteractiveForm* acroForm, TPDFInteractiveFormField* field)
    : FAcroForm(acroForm), FInternalField(field) {}

std::shared_ptr<TPDFCustomField> TPDFFormFieldTreeNode::Field() {
  // Null is a possible result too, so a separate flag records that the field has been asked for
  // and a failed attempt is not repeated.
  if (!FFieldMade) {
    FFieldMade = true;
    FField = TPDFCustomField::CreateField(FInternalField);
  }
  return FField;
}

// Builds the subtree below this node. Names are made unique among the kids of one node, so equal
// names in different branches do not disturb each other.
void TPDFFormFieldTreeNode::AddChildren(TPDFInteractiveFormFieldCollection* collection, int32_t depth) {
  // The top fields are at depth 0; below the limit a branch simply ends, without an error.
  if (!collection || depth > MaxFieldTreeDepth) return;
  for (const auto& fieldRef : *collection) {
    TPDFInteractiveFormField* field = fieldRef.Get();
    // A field without a name is left out together with everything below it.
    if (!field || field->Name().isEmpty()) continue;
    auto node = std::make_unique<TPDFFormFieldTreeNode>(FAcroForm, field);
    // Only pure nodes are followed down. The kids of a typed field are its widgets, and
    // TPDFCustomField::Initialize() collects those.
    if (field->GetFieldType() == TPDFInteractiveFormFieldType::ftNode && field->HasKids())
      node->AddChildren(field->Kids(), depth + 1);
    // The size before the insertion is the position the kid is about to get, so key and index
    // agree.
    const QString key = FKidKeys.Add(field->Name(), int32_t(FKids.size()));
    FKids.emplace_back(key, std::move(node));
  }
}

// --- The form ---

bool PDFRebuildFieldAppearance(TPDFInteractiveFormField& field) {
  // Draws the field's appearance again and tells whether that took place. Nodes, unknown types,
  // signatures and fields without a widget of their own are refused.
  const TPDFInteractiveFormFieldType type = field.GetFieldType();
  if (type == TPDFInteractiveFormFieldType::ftNode || type == TPDFInteractiveFormFieldType::ftUnknown ||
      type == TPDFInteractiveFormFieldType::ftSignature || !field.Widget())
    return false;
  // Whether anything was drawn shows in the calculation counter, which is compared before and
  // after the call.
  const int32_t before = field.AppearanceCalculationCount();
  field.AppearanceChanged(true);
  return field.AppearanceCalculationCount() != before;
}

void PDFRegisterFormInterface() {
  // The factory is set once per process, even when several threads get here together.
  static std::once_flag once;
  std::call_once(once, [] {
    TPDFDocument::FormFactory() = [](TPDFDocument& document) -> std::unique_ptr<IPDFDocumentForm> {
      return std::make_unique<TPDFForm>(&document);
    };
  });
}

TPDFForm& TPDFForm::Of(TPDFDocument& document) {
  // The factory has to be in place before the document is asked for its form interface.
  PDFRegisterFormInterface();
  auto* form = dynamic_cast<TPDFForm*>(document.FormInterface());
  // Also raised when the document's form interface is of some other class.
  if (!form) throw EPDFInvalidCastException();
  // A stale set (a new file) is made anew before it is used.
  if (form->FNeedRefresh && document.UpdateCount() == 0) form->Refresh();
  return *form;
}

TPDFForm::TPDFForm(TPDFDocument* document) : FDocument(document) {
  if (!document) throw EPDFInvalidCastException();
  Build();
}

// Callers may still hold fields through shared pointers, so the handlers that lead back to this
// form are taken off them.
TPDFForm::~TPDFForm() {
  *FAlive = false;
  ClearFields();
}

TPDFInteractiveForm* TPDFForm::AcroForm() const {
  TPDFCatalog* catalog = FDocument ? FDocument->Catalog() : nullptr;
  // The result is null for a document without a catalog or an interactive form, and callers have
  // to allow for that.
  return catalog ? dynamic_cast<TPDFInteractiveForm*>(catalog->Form()) : nullptr;
}

void TPDFForm::AddField(const std::shared_ptr<TPDFCustomField>& field) {
  // Full names may repeat, so the key can carry a number. The stored index is the field's place in
  // FFields, which GetField() relies on; entries may therefore not be removed or moved singly.
  const QString key = FFieldKeys.Add(field->FullName(), int32_t(FFields.size()));
  FFields.emplace_back(key, field);
  for (int32_t i = 0; i < field->WidgetCount(); ++i) {
    TPDFCustomWidget* widget = field->GetWidget(i);
    // Plain pointers to widgets the fields own; they hold as long as FFields keeps the field.
    // Widgets of kid items are entered as well.
    FAnnotationWidgetMap[widget->Annotation()] = widget;
  }
  // A caller may keep the field longer than the form, so the handlers test whether the form still
  // exists before they use it.
  std::weak_ptr<bool> alive = FAlive;
  field->OnEditValueChanged = [this, alive](TPDFCustomField& sender) {
    if (!alive.expired() && FDocument) FDocument->FieldEditValueChanged(sender);
  };
  field->OnEditValueChanging = [this, alive](TPDFCustomField& sender, const QString& oldValue,
                                             const QString& newValue, bool& accept) {
    if (!alive.expired() && FDocument) FDocument->FieldEditValueChanging(sender, oldValue, newValue, accept);
  };
}

// Makes the tree of named fields, then turns its leaves into field objects. Without an interactive
// form the set stays empty.
void TPDFForm::Build() {
  TPDFInteractiveForm* acroForm = AcroForm();
  if (!acroForm) return;
  // The pages' annotations read first: the widgets then know their pages.
  for (int32_t p = 0; p < FDocument->PageCount(); ++p)
    if (TPDFPage* page = FDocument->GetPageInfo(p).Page()) page->Annotations();
  // The tree lives only during this call. The queue's plain pointers refer into it, while the
  // finished fields survive through the shared pointers in FFields.
  TPDFFormFieldTreeNode root(acroForm, nullptr);
  root.AddChildren(acroForm->Fields(), 0);
  FTreeKeyLookups = root.KeyLookupCount();
  // The walk goes level by level, which sets the order of the fields: with a node A holding x and
  // y, followed by a field B, the order is B, x, y.
  std::deque<TPDFFormFieldTreeNode*> queue{&root};
  while (!queue.empty()) {
    TPDFFormFieldTreeNode* node = queue.front();
    queue.pop_front();
    // A node with kids is a branch and gives no field of its own.
    if (!node->Kids().empty()) {
      for (const auto& kid : node->Kids()) queue.push_back(kid.second.get());
      continue;
    }
    // A leaf may still be a pure node without a usable type, which gives null and is passed over.
    // The same holds for the root of an empty form.
    if (std::shared_ptr<TPDFCustomField> field = node->Field()) AddField(field);
  }
}

void TPDFForm::ClearFields() {
  // The map goes first, as its pointers lead into the fields released below.
  FAnnotationWidgetMap.clear();
  for (auto& entry : FFields) {
    // A field that a caller still holds must no longer report to this form, which has given it up.
    entry.second->OnEditValueChanged = nullptr;
    entry.second->OnEditValueChanging = nullptr;
  }
  FFields.clear();
  FFieldKeys.Clear();
  FTreeKeyLookups = 0;
  FFieldNameList.clear();
}

// Rebuilds the set if it is marked as stale and otherwise does nothing. While the document is
// being updated it only sets the mark, so half-changed fields are not read; the rebuild then needs
// a later call, from here or from Of().
void TPDFForm::Refresh() {
  if (FDocument && FDocument->UpdateCount() != 0) {
    FNeedRefresh = true;
    return;
  }
  if (!FNeedRefresh) return;
  // Taken back before the rebuild, so that a mark set during it is not lost.
  FNeedRefresh = false;
  ClearFields();
  Build();
  // Comes last, so the handler sees the new set. Widget pointers taken before the rebuild may no
  // longer be valid.
  if (OnRebuilt) OnRebuilt(*this);
}

// Fills the list afresh in the order of the fields. The reference is to the form's own list, which
// the next call or a rebuild changes.
const QStringList& TPDFForm::FieldNames() {
  FFieldNameList.clear();
  for (const auto& entry : FFields) FFieldNameList.append(entry.first);
  return FFieldNameList;
}

TPDFCustomWidget* TPDFForm::WidgetOf(TPDFCustomAnnotation* annotation) const {
  auto it = FAnnotationWidgetMap.find(annotation);
  // Null means that no field of the current set has this annotation.
  return it == FAnnotationWidgetMap.end() ? nullptr : it->second;
}

std::shared_ptr<TPDFCustomField> TPDFForm::GetField(const QString& fullName) const {
  // The key must match exactly, including a number added to a repeated name.
  auto it = FFieldKeys.Keys().constFind(fullName);
  if (it == FFieldKeys.Keys().constEnd()) throw EPDFException(QStringLiteral("Item not found"));
  return FFields[size_t(*it)].second;
}

template <class T>
std::shared_ptr<T> TPDFForm::GetTyped(const QString& fullName) const {
  // Two failures can be told apart: an unknown name raises from GetField(), a field of another
  // type raises the cast exception.
  std::shared_ptr<T> field = std::dynamic_pointer_cast<T>(GetField(fullName));
  if (!field) throw EPDFInvalidCastException();
  return field;
}

template <class T>
bool TPDFForm::TryGetTyped(const QString& fullName, std::shared_ptr<T>& field) const {
  auto it = FFieldKeys.Keys().constFind(fullName);
  if (it == FFieldKeys.Keys().constEnd()) return false;
  // For an unknown name the caller's pointer keeps its old value; for a field of another type it
  // becomes null.
  field = std::dynamic_pointer_cast<T>(FFields[size_t(*it)].second);
  return field != nullptr;
}

std::shared_ptr<TPDFButtonField> TPDFForm::GetButtonField(const QString& n) const { return GetTyped<TPDFButtonField>(n); }
std::shared_ptr<TPDFCheckBoxField> TPDFForm::GetCheckBoxField(const QString& n) const {
  return GetTyped<TPDFCheckBoxField>(n);
}
std::shared_ptr<TPDFComboBoxField> TPDFForm::GetComboBoxField(const QString& n) const {
  return GetTyped<TPDFComboBoxField>(n);
}
std::shared_ptr<TPDFListBoxField> TPDFForm::GetListBoxField(const QString& n) const {
  return GetTyped<TPDFListBoxField>(n);
}
std::shared_ptr<TPDFRadioGroupField> TPDFForm::GetRadioGroupField(const QString& n) const {
  return GetTyped<TPDFRadioGroupField>(n);
}
std::shared_ptr<TPDFTextField> TPDFForm::GetTextField(const QString& n) const { return GetTyped<TPDFTextField>(n); }

bool TPDFForm::TryGetField(const QString& n, std::shared_ptr<TPDFCustomField>& f) const { return TryGetTyped(n, f); }
bool TPDFForm::TryGetButtonField(const QString& n, std::shared_ptr<TPDFButtonField>& f) const {
  return TryGetTyped(n, f);
}
bool TPDFForm::TryGetCheckBoxField(const QString& n, std::shared_ptr<TPDFCheckBoxField>& f) const {
  return TryGetTyped(n, f);
}
bool TPDFForm::TryGetComboBoxField(const QString& n, std::shared_ptr<TPDFComboBoxField>& f) const {
  return TryGetTyped(n, f);
}
bool TPDFForm::TryGetListBoxField(const QString& n, std::shared_ptr<TPDFListBoxField>& f) const {
  return TryGetTyped(n, f);
}
bool TPDFForm::TryGetRadioGroupField(const QString& n, std::shared_ptr<TPDFRadioGroupField>& f) const {
  return TryGetTyped(n, f);
}
bool TPDFForm::TryGetTextField(const QString& n, std::shared_ptr<TPDFTextField>& f) const {
  return TryGetTyped(n, f);
}

// Runs the procedure on each field inside one document update. The shared pointers also keep a
// field alive if the procedure causes it to leave the set.
void TPDFForm::ForEach(const std::function<void(TPDFCustomField&)>& proc) {
  if (!proc) return;
  // A copy: what the procedure does to the form leaves this walk alone.
  std::vector<std::shared_ptr<TPDFCustomField>> fields;
  fields.reserve(FFields.size());
  for (const auto& entry : FFields) fields.push_back(entry.second);
  InDocumentUpdate(FDocument, [&] {
    for (const auto& field : fields) proc(*field);
  });
}

void TPDFForm::ClearValues() {
  ForEach([](TPDFCustomField& field) { field.Clear(); });
}

void TPDFForm::Reset() {
  ForEach([](TPDFCustomField& field) { field.Reset(); });
}

void TPDFForm::Flatten() {
  // Each field opens an update of its own inside the one of the walk, so the updates nest.
  ForEach([this](TPDFCustomField& field) { Flatten(&field); });
}

void TPDFForm::Flatten(TPDFCustomField* field) {
  if (!field) return;
  // Prepares the appearance, removes the field from the interactive form and marks the set as
  // stale, in that order. The field object itself stays in the set until the next refresh.
  InDocumentUpdate(FDocument, [&] {
    // What is painted into the page is the appearance of the value (drawn
    // first where the form asks for it or the widget has none).
    TPDFInteractiveForm* acroForm = AcroForm();
    if (acroForm && acroForm->NeedAppearances()) {
      // A text or choice field's value is drawn into new forms: the forms
      // read from the file are painted with the bytes they were read with.
      const TPDFInteractiveFormFieldType type = field->InteractiveFormField()->GetFieldType();
      if (type == TPDFInteractiveFormFieldType::ftText || type == TPDFInteractiveFormFieldType::ftComboBox ||
          type == TPDFInteractiveFormFieldType::ftListBox)
        for (int32_t i = 0; i < field->WidgetCount(); ++i)
          field->GetWidget(i)->Annotation()->CreateAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
      // Has to follow the new forms made above, as those are what the drawing fills.
      PDFRebuildFieldAppearance(*field->InteractiveFormField());
      // The drawing clears the flag; the form's other fields still ask for it.
      acroForm->SetNeedAppearances(true);
    }
    // Done for every widget, also when the form does not ask for appearances, since a widget may
    // have none yet.
    for (int32_t i = 0; i < field->WidgetCount(); ++i) field->GetWidget(i)->Annotation()->EnsureAppearance();
    // Comes last, since the steps above still work on the field and its annotations.
    if (acroForm) acroForm->Delete(field->InteractiveFormField(), true);
    // Not refreshed at once: an update is open here, and a walk over the fields may still be going
    // on.
    FNeedRefresh = true;
  });
}

// An unknown name raises from GetField() before anything is changed.
void TPDFForm::Flatten(const QString& fullFieldName) { Flatten(GetField(fullFieldName).get()); }

// --- Form data ---

std::unique_ptr<TPDFFormData> TPDFForm::CurrentData() {
  // Takes a fresh picture of the interactive fields as a tree of form data. It can change the
  // document, because widgets without an appearance may get one on the way.
  auto data = std::make_unique<TPDFFormData>();
  TPDFInteractiveForm* acroForm = AcroForm();
  if (!acroForm || !acroForm->Fields()) return data;
  // A std::function, because the lambda calls itself by name. It captures by reference and is not
  // used beyond this call.
  std::function<void(TPDFFormData&, TPDFInteractiveFormField*, int32_t)> addNode =
      [&](TPDFFormData& parent, TPDFInteractiveFormField* field, int32_t depth) {
        if (!field || depth > MaxFieldTreeDepth) return;
        if (auto* widget = dynamic_cast<TPDFWidgetAnnotation*>(field->Widget())) widget->EnsureAppearance();
        // Comes after the appearance step, so widgets of nameless fields and push buttons still
        // get theirs. Neither they nor their kids enter the data.
        if (field->Name().isEmpty() || field->GetFieldType() == TPDFInteractiveFormFieldType::ftPushButton) return;
        TPDFFormData& node = parent.AddChild(field->Name(), field);
        // The kids of a button field are its single buttons, not fields with values of their own,
        // so the walk stops there.
        if (!dynamic_cast<TPDFInteractiveFormButtonField*>(field) && field->HasKids())
          for (const auto& kid : *field->Kids()) addNode(node, kid.Get(), depth + 1);
      };
  for (const auto& field : *acroForm->Fields())
    if (field && field->Exportable()) addNode(*data, field.Get(), 0);
  return data;
}

QStringList TPDFForm::LoadDataFromFile(const QString& fileName) {
  QFile file(fileName);
  // The message carries the system's reason, so the caller need not ask for it. The file closes
  // when this function ends, also on an exception.
  if (!file.open(QIODevice::ReadOnly))
    throw EPDFException(QStringLiteral("The file \"%1\" cannot be opened: %2").arg(fileName, file.errorString()));
  return LoadDataFromStream(&file);
}

QStringList TPDFForm::LoadDataFromStream(QIODevice* stream) {
  // The input is read completely before the document's fields are looked at, so an error while
  // reading leaves the values untouched.
  TPDFFormData loaded;
  loaded.LoadFromStream(stream);
  std::unique_ptr<TPDFFormData> current = CurrentData();
  // Every value is checked against its field before the first is written.
  current->Check(loaded);
  QStringList notes;
  // The values are written within one document update. The notes returned by the assignment are
  // carried out of the block by reference.
  InDocumentUpdate(FDocument, [&] { notes = current->Assign(loaded); });
  return notes;
}

QStringList TPDFForm::SaveDataToFile(const QString& fileName) {
  // The data is gathered anew on each save, so it reflects the values at this moment and not those
  // of an earlier call.
  std::unique_ptr<TPDFFormData> current = CurrentData();
  return current->SaveToFile(fileName);
}

QStringList TPDFForm::SaveDataToStream(QIODevice* stream, TPDFFormDataFormat format) {
  std::unique_ptr<TPDFFormData> current = CurrentData();
  // Here the caller names the format, while the variant for a file passes on nothing but the file
  // name.
  return current->SaveToStream(stream, format);
}

}  // namespace pdf

#pragma once
// The public face of a document's interactive form: TPDFForm holds one
// public field per terminal AcroForm field under its full name (a second
// field of the same name as "name (1)", a third "name (2)"), and one public
// widget per widget annotation. The public fields turn simple properties
// (checked, item index, text, selection) into edit-value changes of their
// AcroForm fields.
//
// Ownership: the form and the callers share the public fields
// (std::shared_ptr); a field keeps its AcroForm field and widgets counted,
// so a field a caller still holds after the form was rebuilt stays safe to
// read (it then describes the field as it was). OnRebuilt tells holders
// that the field set was made anew.
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_widget_annotation.h"
#include "pdf/interactive/pdf_form_fields.h"

#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace pdf {

class TPDFCustomField;
class TPDFForm;
class TPDFFormData;
class TPDFRadioGroupField;

enum class TPDFFormDataFormat { dfFDF, dfXFDF, dfXML, dfTXT };

// --- Public widgets ---

class TPDFCustomWidget {
 public:
  TPDFCustomWidget(TPDFWidgetAnnotation* annotation, TPDFCustomField* field);
  virtual ~TPDFCustomWidget();
  TPDFCustomWidget(const TPDFCustomWidget&) = delete;
  TPDFCustomWidget& operator=(const TPDFCustomWidget&) = delete;

  TPDFWidgetAnnotation* Annotation() const { return FAnnotation.Get(); }
  TPDFCustomField* Field() const { return FField; }
  // The rectangle on its page, from the top left, y down.
  TPDFPageRect Bounds() const;
  // Neither hidden (flag 2) nor "no view" (flag 0x20).
  bool GetVisible() const;
  // MK "BG" as an RGB colour (red in the lowest byte); PDFNoColor for none.
  TColor GetBackgroundColor() const;
  float GetBorderWidth() const;
  bool GetFontBold() const;
  bool GetFontItalic() const;
  QString GetFontName() const;
  TColor GetFontColor() const;
  // 0: automatic.
  float GetFontSize() const;
  // The field's "TU".
  virtual QString GetHint() const;
  TPDFTextJustify GetTextJustify() const;

  static constexpr TColor PDFNoColor = 0x1FFFFFFF;

 protected:
  virtual void Initialize() {}
  virtual void Finalize() {}
  // The AcroForm field the widget belongs to.
  TPDFInteractiveFormField* AcroField() const;

 private:
  friend class TPDFCustomField;
  TPDFRef<TPDFWidgetAnnotation> FAnnotation;
  TPDFCustomField* FField;
};

class TPDFChoiceFieldWidget : public TPDFCustomWidget {
  using TPDFCustomWidget::TPDFCustomWidget;
};
class TPDFTextFieldWidget : public TPDFCustomWidget {
  using TPDFCustomWidget::TPDFCustomWidget;
};
class TPDFCheckBoxFieldWidget : public TPDFCustomWidget {
 public:
  using TPDFCustomWidget::TPDFCustomWidget;
  TPDFButtonStyle ButtonStyle() const;
  void SetButtonStyle(TPDFButtonStyle value);
};
class TPDFRadioButtonFieldWidget : public TPDFCheckBoxFieldWidget {
  using TPDFCheckBoxFieldWidget::TPDFCheckBoxFieldWidget;
};

class TPDFButtonFieldWidget;

// How a push button's icon fits (MK "IF" of the widget).
class TPDFButtonFieldAppearanceIconOptions {
 public:
  explicit TPDFButtonFieldAppearanceIconOptions(TPDFButtonFieldWidget* widget) : FWidget(widget) {}
  bool FitToAnnotationBounds() const;
  void SetFitToAnnotationBounds(bool value);
  double HorizontalPosition() const;
  void SetHorizontalPosition(double value);
  TPDFIconScalingCircumstances ScaleCondition() const;
  void SetScaleCondition(TPDFIconScalingCircumstances value);
  TPDFIconScalingType ScaleType() const;
  void SetScaleType(TPDFIconScalingType value);
  double VerticalPosition() const;
  void SetVerticalPosition(double value);

 private:
  TPDFIconFit* Fit() const;
  TPDFButtonFieldWidget* FWidget;
};

class TPDFButtonFieldWidget : public TPDFCustomWidget {
 public:
  TPDFButtonFieldWidget(TPDFWidgetAnnotation* annotation, TPDFCustomField* field);
  ~TPDFButtonFieldWidget() override;
  TPDFButtonFieldAppearanceIconOptions* IconOptions() const { return FIconOptions.get(); }
  // The MK caption ("CA") of the button.
  QString GetHint() const override;
  void SetHint(const QString& value);

 protected:
  void Initialize() override;
  void Finalize() override;

 private:
  std::unique_ptr<TPDFButtonFieldAppearanceIconOptions> FIconOptions;
};

// --- Public fields ---

class TPDFCustomField {
 public:
  using TNotifyEvent = std::function<void(TPDFCustomField& sender)>;
  using TEditValueChangingEvent =
      std::function<void(TPDFCustomField& sender, const QString& oldValue, const QString& newValue, bool& accept)>;

  virtual ~TPDFCustomField();
  TPDFCustomField(const TPDFCustomField&) = delete;
  TPDFCustomField& operator=(const TPDFCustomField&) = delete;

  // The public field of the AcroForm field's kind (nullptr for nil, a node
  // or an unknown kind), made in both steps.
  static std::shared_ptr<TPDFCustomField> CreateField(TPDFInteractiveFormField* field);

  void BeginUpdate();
  void EndUpdate();
  void Clear();
  void Reset();

  virtual TPDFInteractiveFormFieldType FieldType() const { return TPDFInteractiveFormFieldType::ftUnknown; }
  TPDFInteractiveFormField* InteractiveFormField() const { return FField.Get(); }
  virtual bool Exportable() const { return FField->Exportable(); }
  void SetExportable(bool value) { DoSetExportable(value); }
  QString FullName() const { return FField->FullName(); }
  bool ReadOnly() const { return FField->ReadOnly(); }
  void SetReadOnly(bool value) { FField->SetReadOnly(value); }

  int32_t WidgetCount() const { return int32_t(FWidgetList.size()); }
  TPDFCustomWidget* GetWidget(int32_t index) const { return FWidgetList.at(size_t(index)).get(); }
  int32_t ItemFieldCount() const { return int32_t(FItemList.size()); }
  TPDFCustomField* GetItemField(int32_t index) const { return FItemList.at(size_t(index)).get(); }

  TNotifyEvent OnEditValueChanged;
  TEditValueChangingEvent OnEditValueChanging;

 protected:
  explicit TPDFCustomField(TPDFInteractiveFormField* field);
  // Runs when a change was signalled and no update is open (or at the
  // last EndUpdate after a change).
  virtual void DoChanged();
  virtual std::unique_ptr<TPDFCustomWidget> CreateWidget(TPDFWidgetAnnotation* annotation, TPDFCustomField* owner);
  virtual std::shared_ptr<TPDFCustomField> CreateItem(TPDFInteractiveFormField* field);
  virtual void Initialize();
  virtual void Finalize() {}
  virtual void DoClear() {}
  virtual void InitProperties() {}
  virtual void DoSetExportable(bool value) { FField->SetExportable(value); }
  void Changed();
  // The AcroForm field's SetEditValue with the text.
  void SetValue(const QString& value) { FField->SetEditValue(value); }
  // The second step of the construction: Initialize, InitProperties and
  // the AcroForm field's events pointed at this field.
  void Construct();

  TPDFRef<TPDFInteractiveFormField> FField;
  std::vector<std::shared_ptr<TPDFCustomField>> FItemList;
  std::vector<std::unique_ptr<TPDFCustomWidget>> FWidgetList;
  bool FValueChanged = false;

 private:
  int32_t FUpdateCount = 0;
  bool FChangePending = false;
  // Handlers left on the AcroForm field check it before they reach this field.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// Push buttons and signature fields: never exported, whatever their "Ff"
// says. Making the form leaves the flag as read; setting Exportable writes
// the no-export bit.
class TPDFCustomNonExportableField : public TPDFCustomField {
 public:
  bool Exportable() const override { return false; }

 protected:
  using TPDFCustomField::TPDFCustomField;
  void DoSetExportable(bool) override { FField->SetExportable(false); }
};

class TPDFButtonField : public TPDFCustomNonExportableField {
 public:
  TPDFInteractiveFormFieldType FieldType() const override { return TPDFInteractiveFormFieldType::ftPushButton; }

 protected:
  friend class TPDFCustomField;
  using TPDFCustomNonExportableField::TPDFCustomNonExportableField;
  std::unique_ptr<TPDFCustomWidget> CreateWidget(TPDFWidgetAnnotation* annotation, TPDFCustomField* owner) override;
};

class TPDFSignatureField : public TPDFCustomNonExportableField {
 public:
  TPDFInteractiveFormFieldType FieldType() const override { return TPDFInteractiveFormFieldType::ftSignature; }

 protected:
  friend class TPDFCustomField;
  using TPDFCustomNonExportableField::TPDFCustomNonExportableField;
};

class TPDFChoiceField : public TPDFCustomField {
 public:
  int32_t AddItem(const QString& value) { return AddItem(value, value); }
  int32_t AddItem(const QString& value, const QString& exportValue) {
    return AddItem(TPDFChoiceFieldValue::Create(value, exportValue));
  }
  int32_t AddItem(const TPDFChoiceFieldValue& value) { return Choice()->AddItem(value); }
  int32_t IndexOf(const QString& text) const { return Choice()->IndexOf(text); }
  int32_t IndexOfExportValue(const QString& exportValue) const { return Choice()->IndexOfExportValue(exportValue); }
  void ClearItems() { Choice()->ClearItems(); }
  void DeleteItem(int32_t index) { Choice()->DeleteItem(index); }
  void InsertItem(int32_t index, const QString& value) { InsertItem(index, value, value); }
  void InsertItem(int32_t index, const QString& value, const QString& exportValue) {
    InsertItem(index, TPDFChoiceFieldValue::Create(value, exportValue));
  }
  void InsertItem(int32_t index, const TPDFChoiceFieldValue& value) { Choice()->InsertItem(index, value); }
  void MoveItem(int32_t currentIndex, int32_t newIndex) { Choice()->MoveItem(currentIndex, newIndex); }

  // The option; an index outside the items raises.
  TPDFChoiceFieldValue GetItem(int32_t index) const;
  int32_t ItemCount() const { return int32_t(Choice()->Items().size()); }
  int32_t SelectedCount() const { return int32_t(Choice()->SelectedIndexes().size()); }
  bool GetSelected(int32_t index) const;
  // Adds or removes the item's export value; an item already selected stays selected.
  void SetSelected(int32_t index, bool selected);
  bool Sorted() const { return FField->Sorted(); }
  void SetSorted(bool value) { FField->SetSorted(value); }
  bool ImmediatePost() const { return Choice()->CommitOnSelectionChange(); }
  void SetImmediatePost(bool value);
  // The last selected index, −1 for none; −1 clears, another index outside
  // the items is ignored.
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t value);

 protected:
  using TPDFCustomField::TPDFCustomField;
  TPDFInteractiveFormChoiceField* Choice() const { return static_cast<TPDFInteractiveFormChoiceField*>(FField.Get()); }
  std::unique_ptr<TPDFCustomWidget> CreateWidget(TPDFWidgetAnnotation* annotation, TPDFCustomField* owner) override;
  void DoClear() override { SetItemIndex(-1); }
};

class TPDFListBoxField : public TPDFChoiceField {
 public:
  TPDFInteractiveFormFieldType FieldType() const override { return TPDFInteractiveFormFieldType::ftListBox; }
  bool MultiSelect() const { return FField->MultiSelect(); }
  // Switched off with several items selected, the last selected stays.
  void SetMultiSelect(bool value);
  int32_t TopIndex() const { return Choice()->TopIndex(); }
  void SetTopIndex(int32_t value) { Choice()->SetTopIndex(value); }
  void ClearSelection() { FField->ClearEditValue(); }
  // Every item, when MultiSelect is on and the field is not read only.
  void SelectAll();

 protected:
  friend class TPDFCustomField;
  using TPDFChoiceField::TPDFChoiceField;
};

class TPDFComboBoxField : public TPDFChoiceField {
 public:
  TPDFInteractiveFormFieldType FieldType() const override { return TPDFInteractiveFormFieldType::ftComboBox; }
  // The shown text and the export value of the ItemIndex item; empty for none.
  QString Text() const;
  QString ExportText() const;

 protected:
  friend class TPDFCustomField;
  using TPDFChoiceField::TPDFChoiceField;
};

class TPDFCheckBoxField : public TPDFCustomField {
 public:
  TPDFInteractiveFormFieldType FieldType() const override { return TPDFInteractiveFormFieldType::ftCheckBox; }
  // The value is neither empty nor "Off".
  bool Checked() const;
  void SetChecked(bool value);

 protected:
  friend class TPDFCustomField;
  using TPDFCustomField::TPDFCustomField;
  TPDFInteractiveFormButtonField* Button() const {
    return static_cast<TPDFInteractiveFormButtonField*>(FField.Get());
  }
  std::unique_ptr<TPDFCustomWidget> CreateWidget(TPDFWidgetAnnotation* annotation, TPDFCustomField* owner) override;
  void DoClear() override { SetChecked(false); }
};

class TPDFRadioGroupFieldItem : public TPDFCustomField {
 public:
  TPDFInteractiveFormFieldType FieldType() const override { return TPDFInteractiveFormFieldType::ftRadioGroup; }
  TPDFRadioGroupField* Group() const { return FGroup; }
  // The on-state name of its widget.
  QString CheckedStateName() const;

 protected:
  friend class TPDFRadioGroupField;
  TPDFRadioGroupFieldItem(TPDFInteractiveFormField* field, TPDFRadioGroupField* group)
      : TPDFCustomField(field), FGroup(group) {}
  std::unique_ptr<TPDFCustomWidget> CreateWidget(TPDFWidgetAnnotation* annotation, TPDFCustomField* owner) override;
  // Raises OnEditValueChanged at every change.
  void DoChanged() override;

 private:
  TPDFRadioGroupField* FGroup;
};

class TPDFRadioGroupField : public TPDFCustomField {
 public:
  TPDFInteractiveFormFieldType FieldType() const override { return TPDFInteractiveFormFieldType::ftRadioGroup; }
  int32_t ItemCount() const { return int32_t(FItemList.size()); }
  TPDFRadioGroupFieldItem* GetItem(int32_t index) const;
  int32_t IndexOf(const TPDFRadioGroupFieldItem* item) const;
  QString State() const { return Button()->State(); }
  // −1 when the state is empty, "Off", or no item's on-state name.
  int32_t ItemIndex() const;
  // Negative: "Off"; else limited to the last item (with none: "Off").
  void SetItemIndex(int32_t value);

 protected:
  friend class TPDFCustomField;
  using TPDFCustomField::TPDFCustomField;
  TPDFInteractiveFormButtonField* Button() const {
    return static_cast<TPDFInteractiveFormButtonField*>(FField.Get());
  }
  std::unique_ptr<TPDFCustomWidget> CreateWidget(TPDFWidgetAnnotation* annotation, TPDFCustomField* owner) override;
  std::shared_ptr<TPDFCustomField> CreateItem(TPDFInteractiveFormField* field) override;
  void DoClear() override { SetItemIndex(-1); }
};

class TPDFTextField : public TPDFCustomField {
 public:
  TPDFInteractiveFormFieldType FieldType() const override { return TPDFInteractiveFormFieldType::ftText; }
  QString Text() const { return FField->Text(); }
  void SetText(const QString& value) { SetValue(value); }
  QString DefaultText() const { return FField->DefaultText(); }
  void SetDefaultText(const QString& value) { TextField()->SetDefaultText(value); }
  TPDFTextFieldInputType InputType() const { return TextField()->InputType(); }
  void SetInputType(TPDFTextFieldInputType value) { TextField()->SetInputType(value); }
  int32_t MaxLength() const { return TextField()->MaxLen(); }
  void SetMaxLength(int32_t value) { TextField()->SetMaxLen(value); }
  bool GetMultiLine() const { return TextField()->MultiLine(); }
  bool GetScrollable() const { return TextField()->Scrollable(); }

 protected:
  friend class TPDFCustomField;
  using TPDFCustomField::TPDFCustomField;
  TPDFInteractiveFormTextField* TextField() const {
    return static_cast<TPDFInteractiveFormTextField*>(FField.Get());
  }
  std::unique_ptr<TPDFCustomWidget> CreateWidget(TPDFWidgetAnnotation* annotation, TPDFCustomField* owner) override;
  void DoClear() override { SetText(QString()); }
};

// --- The build tree ---

// Keys of a name table, each one unique (exact, case-sensitive): a name not
// yet a key is its own key, a repeated one gets the first free "name (n)",
// n = 1, 2, ... (a field literally named "name (1)" is passed over). The next
// suffix to try is kept per name beside the table, so entering n equal names
// takes a number of look-ups linear in n.
class TPDFUniqueKeyTable {
 public:
  // GenerateUniqueKey: the key `name` gets; the key is entered with `index`.
  QString Add(const QString& name, int32_t index);
  const QHash<QString, int32_t>& Keys() const { return FKeys; }
  void Clear();
  // Key look-ups made since the table was made or cleared.
  int64_t LookupCount() const { return FLookupCount; }

 private:
  bool Contains(const QString& key);
  QHash<QString, int32_t> FKeys;
  QHash<QString, int32_t> FNextSuffix;
  int64_t FLookupCount = 0;
};

// A node of the field tree while the form is built: the children by unique
// partial name, in the order of the field collections.
class TPDFFormFieldTreeNode {
 public:
  TPDFFormFieldTreeNode(TPDFInteractiveForm* acroForm, TPDFInteractiveFormField* field);
  TPDFInteractiveFormField* InternalField() const { return FInternalField; }
  const std::vector<std::pair<QString, std::unique_ptr<TPDFFormFieldTreeNode>>>& Kids() const { return FKids; }
  // The public field, made on the first request (nullptr for a node or an unknown kind).
  std::shared_ptr<TPDFCustomField> Field();
  // The children of the collection's named fields; a field that is a node
  // with kids gets its own children (up to `depth` levels).
  void AddChildren(TPDFInteractiveFormFieldCollection* collection, int32_t depth);
  // Key look-ups made for the children's names, in this node and below.
  int64_t KeyLookupCount() const;

 private:
  TPDFInteractiveForm* FAcroForm;
  TPDFInteractiveFormField* FInternalField;
  std::shared_ptr<TPDFCustomField> FField;
  bool FFieldMade = false;
  std::vector<std::pair<QString, std::unique_ptr<TPDFFormFieldTreeNode>>> FKids;
  TPDFUniqueKeyTable FKidKeys;
};

// --- The form ---

class TPDFForm : public IPDFDocumentForm {
 public:
  // The document's form, made on first use (the factory is installed by
  // the engine's registration).
  static TPDFForm& Of(TPDFDocument& document);
  explicit TPDFForm(TPDFDocument* document);
  ~TPDFForm() override;
  TPDFForm(const TPDFForm&) = delete;
  TPDFForm& operator=(const TPDFForm&) = delete;

  TPDFDocument* Document() const { return FDocument; }
  int32_t FieldCount() const { return int32_t(FFields.size()); }
  // The keys, in the order the fields were entered.
  const QStringList& FieldNames();
  auto begin() const { return FFields.begin(); }
  auto end() const { return FFields.end(); }
  // Name look-ups the last build made to give every field a unique key.
  int64_t KeyLookupCount() const { return FTreeKeyLookups + FFieldKeys.LookupCount(); }
  // The public widget of an annotation (nullptr for none).
  TPDFCustomWidget* WidgetOf(TPDFCustomAnnotation* annotation) const;

  // Raise EPDFException "Item not found" for a missing name and
  // EPDFInvalidCastException for a field of another class.
  std::shared_ptr<TPDFCustomField> GetField(const QString& fullName) const;
  std::shared_ptr<TPDFButtonField> GetButtonField(const QString& fullName) const;
  std::shared_ptr<TPDFCheckBoxField> GetCheckBoxField(const QString& fullName) const;
  std::shared_ptr<TPDFComboBoxField> GetComboBoxField(const QString& fullName) const;
  std::shared_ptr<TPDFListBoxField> GetListBoxField(const QString& fullName) const;
  std::shared_ptr<TPDFRadioGroupField> GetRadioGroupField(const QString& fullName) const;
  std::shared_ptr<TPDFTextField> GetTextField(const QString& fullName) const;
  // Never raise: true with the field set; false with it reset for another
  // class, untouched for a missing name.
  bool TryGetField(const QString& fullName, std::shared_ptr<TPDFCustomField>& field) const;
  bool TryGetButtonField(const QString& fullName, std::shared_ptr<TPDFButtonField>& field) const;
  bool TryGetCheckBoxField(const QString& fullName, std::shared_ptr<TPDFCheckBoxField>& field) const;
  bool TryGetComboBoxField(const QString& fullName, std::shared_ptr<TPDFComboBoxField>& field) const;
  bool TryGetListBoxField(const QString& fullName, std::shared_ptr<TPDFListBoxField>& field) const;
  bool TryGetRadioGroupField(const QString& fullName, std::shared_ptr<TPDFRadioGroupField>& field) const;
  bool TryGetTextField(const QString& fullName, std::shared_ptr<TPDFTextField>& field) const;

  // The procedure for every field inside one document update; nothing
  // (no update) for an empty procedure.
  void ForEach(const std::function<void(TPDFCustomField&)>& proc);
  void ClearValues();
  void Reset();
  // Paints the field's widgets into their pages and removes the field; the
  // field set is rebuilt at the next refresh outside an update.
  void Flatten();
  void Flatten(TPDFCustomField* field);
  void Flatten(const QString& fullFieldName);

  // The form data (pdf_form_data.h): the values by full name. A file that
  // cannot be read, or holds a value one of the fields cannot hold, raises
  // and changes nothing. A load answers a note for each text cut to its
  // field's MaxLen, a save one for each field whose value the format cannot
  // carry (left out; the others are written).
  QStringList LoadDataFromFile(const QString& fileName);
  QStringList LoadDataFromStream(QIODevice* stream);
  QStringList SaveDataToFile(const QString& fileName);
  QStringList SaveDataToStream(QIODevice* stream, TPDFFormDataFormat format = TPDFFormDataFormat::dfXFDF);

  // Inside a document update only marks the set stale; outside it rebuilds
  // a stale set.
  void Refresh() override;
  void Invalidate() override { FNeedRefresh = true; }
  bool NeedRefresh() const { return FNeedRefresh; }

  // The field set was made anew: fields held from before describe the old set.
  std::function<void(TPDFForm& sender)> OnRebuilt;

 private:
  TPDFInteractiveForm* AcroForm() const;
  void Build();
  void ClearFields();
  void AddField(const std::shared_ptr<TPDFCustomField>& field);
  template <class T>
  std::shared_ptr<T> GetTyped(const QString& fullName) const;
  template <class T>
  bool TryGetTyped(const QString& fullName, std::shared_ptr<T>& field) const;
  std::unique_ptr<TPDFFormData> CurrentData();

  std::unordered_map<TPDFCustomAnnotation*, TPDFCustomWidget*> FAnnotationWidgetMap;
  TPDFDocument* FDocument;
  QStringList FFieldNameList;
  std::vector<std::pair<QString, std::shared_ptr<TPDFCustomField>>> FFields;
  TPDFUniqueKeyTable FFieldKeys;
  int64_t FTreeKeyLookups = 0;
  bool FNeedRefresh = false;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// Draws the appearances of a text, choice or button field's widgets anew
// from its value; true when they were drawn.
bool PDFRebuildFieldAppearance(TPDFInteractiveFormField& field);

// Installs the document's form factory (run by the engine's registration).
void PDFRegisterFormInterface();

}  // namespace pdf

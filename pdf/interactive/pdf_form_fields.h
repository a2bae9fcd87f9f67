#pragma once
// The kinds of AcroForm fields, each registered in the field family under
// its "FT": text fields ("Tx"), choice fields ("Ch": list and combo boxes)
// and button fields ("Btn": push buttons, check boxes, radio groups), with
// the values they hold; the lock of a signature field. The signature field
// itself is the signature unit's (pdf_signature_field.h).
//
// Reading is forgiving: a field whose entries are malformed (an element of
// "V", "DV", "Opt" or "Fields" of the wrong kind, an "Opt" shorter than the
// kids) skips that element and reads on, so one field never stops the form.
//
// The field draws its widgets with the builders of
// pdf_field_appearance_builders.h; a widget drawn by its field is written
// with that appearance by a save.

#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_widget_annotation.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace pdf {

class TPDFFontProvider;
class TPDFInteractiveFormTextField;

// The field flag bits ("Ff") the field kinds read and write.
struct TPDFFieldFlags {
  static constexpr uint32_t ReadOnly = 1, Required = 2, NoExport = 4, MultiLine = 0x1000, Password = 0x2000,
                            NoToggleToOff = 0x4000, Radio = 0x8000, PushButton = 0x10000, Combo = 0x20000,
                            Edit = 0x40000, Sort = 0x80000, FileSelect = 0x100000, MultiSelect = 0x200000,
                            DoNotSpellCheck = 0x400000, DoNotScroll = 0x800000, Comb = 0x1000000,
                            RadiosInUnison = 0x2000000, RichText = 0x2000000, CommitOnSelChange = 0x4000000;
  // What a password field keeps of its flags (multi-line, file selection,
  // comb and rich text cleared) and what a plain text field keeps (the
  // password bit cleared as well).
  static constexpr uint32_t PasswordMask = 0xFCEFEFFF, PlainTextMask = 0xFCEFDFFF;
};

enum class TPDFTextFieldInputType { itPlainText, itPassword };

// --- Text fields ---

class TPDFInteractiveFormTextFieldEditValue : public TPDFInteractiveFormCustomFieldEditValue {
  PDF_OBJECT_CLASS(TPDFInteractiveFormTextFieldEditValue, TPDFInteractiveFormCustomFieldEditValue, "")
 public:
  // 0: no limit. A smaller limit cuts the text held.
  int32_t MaxLen() const { return FMaxLen; }
  void SetMaxLen(int32_t value);
  // The text cut to its first MaxLen characters (code points) when MaxLen > 0.
  QString LimitText(const QString& text) const;
  // "MaxLen" unless it is 0.
  void WriteMaxLen(TPDFDictionary& out) const;
  // One text string, whatever the flags say.
  bool WritesValueList() const override { return false; }

 protected:
  QString TransformValue(const QString& value) override { return LimitText(value); }

 private:
  int32_t FMaxLen = 0;
};

// A factory the text-field appearance builder installs (the field asks it
// for a builder of its widget); without one a text field draws nothing.
using TPDFTextFieldAppearanceBuilderFactory =
    std::function<std::unique_ptr<TPDFAnnotationAppearanceBuilder>(TPDFInteractiveFormTextField& field)>;
void PDFSetTextFieldAppearanceBuilderFactory(TPDFTextFieldAppearanceBuilderFactory factory);

class TPDFInteractiveFormTextField : public TPDFInteractiveFormField {
  PDF_OBJECT_CLASS(TPDFInteractiveFormTextField, TPDFInteractiveFormField, "Tx")
 public:
  TPDFRef<TPDFInteractiveFormCustomFieldEditValue> CreateEditValue() override;
  std::unique_ptr<TPDFAnnotationAppearanceBuilder> CreateAppearanceBuilder() override;
  TPDFInteractiveFormFieldType GetFieldType() const override { return TPDFInteractiveFormFieldType::ftText; }
  void WriteProperties(TPDFWriterHelper* helper, TPDFDictionary& out) override;

  // The text shown: one "*" per character for a password field, else Text.
  QString AppearanceText() const;
  void SetText(const QString& value) { SetEditValue(value); }
  void SetDefaultText(const QString& value);
  TPDFTextFieldInputType InputType() const;
  void SetInputType(TPDFTextFieldInputType value);
  int32_t MaxLen() const;
  void SetMaxLen(int32_t value);
  bool MultiLine() const { return (Flags() & TPDFFieldFlags::MultiLine) != 0; }
  void SetMultiLine(bool value) { ChangeFlag(TPDFFieldFlags::MultiLine, value); }
  bool Scrollable() const { return (Flags() & TPDFFieldFlags::DoNotScroll) == 0; }
  void SetScrollable(bool value) { ChangeFlag(TPDFFieldFlags::DoNotScroll, !value); }
  bool SpellCheck() const { return (Flags() & TPDFFieldFlags::DoNotSpellCheck) == 0; }
  void SetSpellCheck(bool value) { ChangeFlag(TPDFFieldFlags::DoNotSpellCheck, !value); }
  // The widget of the widget class (nullptr for none or another class).
  TPDFWidgetAnnotation* WidgetAnnotation() const { return dynamic_cast<TPDFWidgetAnnotation*>(Widget()); }
  TPDFInteractiveFormTextFieldEditValue* TextEditValue() const {
    return dynamic_cast<TPDFInteractiveFormTextFieldEditValue*>(EditValue());
  }

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  // Sets or clears the bit when it differs, then raises a layout change.
  void ChangeFlag(uint32_t bit, bool on);
};

// --- Choice fields ---

// An option: the value exported and the text shown.
struct TPDFChoiceFieldValue {
  QString FExportValue;
  QString FValue;
  static TPDFChoiceFieldValue Create(const QString& value) { return {value, value}; }
  static TPDFChoiceFieldValue Create(const QString& value, const QString& exportValue) { return {exportValue, value}; }
  // Both strings equal, ASCII letter case ignored.
  bool IsEqual(const TPDFChoiceFieldValue& value) const;
};
using TPDFChoiceFieldValueList = std::vector<TPDFChoiceFieldValue>;

// Orders options by their shown texts in the user's language, letter case
// ignored, then by their export values.
class TPDFInteractiveFormFieldValueComparer {
 public:
  TPDFInteractiveFormFieldValueComparer();
  ~TPDFInteractiveFormFieldValueComparer();
  // Negative, 0 or positive.
  int Compare(const TPDFChoiceFieldValue& a, const TPDFChoiceFieldValue& b) const;
  bool operator()(const TPDFChoiceFieldValue& a, const TPDFChoiceFieldValue& b) const { return Compare(a, b) < 0; }

 private:
  struct TImpl;
  std::shared_ptr<TImpl> FImpl;
};

// True when the strings are equal with ASCII letters compared without case.
bool PDFSameTextIgnoringAsciiCase(const QString& a, const QString& b);

class TPDFInteractiveFormChoiceFieldEditValue : public TPDFInteractiveFormCustomFieldEditValue {
  PDF_OBJECT_CLASS(TPDFInteractiveFormChoiceFieldEditValue, TPDFInteractiveFormCustomFieldEditValue, "")
 public:
  const TPDFChoiceFieldValueList& Options() const { return FOptions; }
  // For each value, the index of the option whose export value it is (−1 for none).
  const std::vector<int32_t>& SelectedIndexes() const { return FSelectedIndexes; }

  // "Opt": a string gives (text, text), an array its first two strings
  // (export value, shown text); another element (or a pair that is not two
  // strings) is skipped. Nothing but an array clears the options.
  void ReadOptions(TPDFDocumentRepository* repository, TPDFBase* opt);
  // Drops every value of a single-select field when there are several, then
  // every value that is no option's export value (unless `keepOthers`: an
  // editable combo box holds what was typed in); rebuilds the indexes.
  void Validate(bool keepOthers = false);
  void RebuildSelectedIndexes();

  int32_t IndexOf(const QString& text) const;
  int32_t IndexOf(const TPDFChoiceFieldValue& value) const;
  int32_t IndexOfExportValue(const QString& exportValue) const;

  // Option editing; skipped (AddItem answers −1) while read only.
  int32_t AddItem(const TPDFChoiceFieldValue& value);
  void InsertItem(int32_t index, const TPDFChoiceFieldValue& value);
  void MoveItem(int32_t currentIndex, int32_t newIndex);
  void DeleteItem(int32_t index);
  void ClearItems();

  // "Opt" (an export value alone when it equals the shown text) and "I".
  void WriteOptions(TPDFDictionary& out) const;

 protected:
  void AddValue(const QString& value) override;
  void DeleteValue(int32_t index) override;
  void ClearValues() override;
  void SortValues() override;

 private:
  TPDFChoiceFieldValueList FOptions;
  std::vector<int32_t> FSelectedIndexes;
};

class TPDFInteractiveFormChoiceField : public TPDFInteractiveFormField {
  PDF_OBJECT_CLASS(TPDFInteractiveFormChoiceField, TPDFInteractiveFormField, "Ch")
 public:
  TPDFRef<TPDFInteractiveFormCustomFieldEditValue> CreateEditValue() override;
  std::unique_ptr<TPDFAnnotationAppearanceBuilder> CreateAppearanceBuilder() override;
  TPDFInteractiveFormFieldType GetFieldType() const override {
    return IsComboBox() ? TPDFInteractiveFormFieldType::ftComboBox : TPDFInteractiveFormFieldType::ftListBox;
  }
  bool ForceAppearanceUpdate() override { return true; }
  void WriteProperties(TPDFWriterHelper* helper, TPDFDictionary& out) override;

  TPDFInteractiveFormChoiceFieldEditValue* ChoiceEditValue() const {
    return dynamic_cast<TPDFInteractiveFormChoiceFieldEditValue*>(EditValue());
  }
  const TPDFChoiceFieldValueList& Items() const;
  const std::vector<int32_t>& SelectedIndexes() const;
  const QStringList& SelectedValues() const { return ExportValueList(); }
  int32_t AddItem(const TPDFChoiceFieldValue& value);
  void InsertItem(int32_t index, const TPDFChoiceFieldValue& value);
  void MoveItem(int32_t currentIndex, int32_t newIndex);
  void DeleteItem(int32_t index);
  void ClearItems();
  int32_t IndexOf(const QString& text) const;
  int32_t IndexOf(const TPDFChoiceFieldValue& value) const;
  int32_t IndexOfExportValue(const QString& exportValue) const;
  // "TI" of the field that holds the value.
  int32_t TopIndex() const;
  void SetTopIndex(int32_t value);
  bool CommitOnSelectionChange() const { return (Flags() & TPDFFieldFlags::CommitOnSelChange) != 0; }
  void SetCommitOnSelectionChange(bool value) { SetFlag(TPDFFieldFlags::CommitOnSelChange, value); }
  bool Editable() const { return (Flags() & TPDFFieldFlags::Edit) != 0; }
  void SetEditable(bool value) { SetFlag(TPDFFieldFlags::Edit, value); }
  bool SpellCheck() const { return (Flags() & TPDFFieldFlags::DoNotSpellCheck) == 0; }
  void SetSpellCheck(bool value) { SetFlag(TPDFFieldFlags::DoNotSpellCheck, !value); }
  TPDFWidgetAnnotation* WidgetAnnotation() const { return dynamic_cast<TPDFWidgetAnnotation*>(Widget()); }

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  TPDFInteractiveFormChoiceField* Provider() const;
  int32_t FTopIndex = 0;
};

// --- Button fields ---

class TPDFInteractiveFormButtonFieldEditValue : public TPDFInteractiveFormCustomFieldEditValue {
  PDF_OBJECT_CLASS(TPDFInteractiveFormButtonFieldEditValue, TPDFInteractiveFormCustomFieldEditValue, "")
 public:
  // A check box's or radio group's state is a name ("/Yes", "/Off").
  bool ValuesAreNames() const override { return true; }
  bool WritesValueList() const override { return false; }

 protected:
  // The default state is "Off".
  void InitProperties() override;
};

class TPDFInteractiveFormButtonField : public TPDFInteractiveFormField {
  PDF_OBJECT_CLASS(TPDFInteractiveFormButtonField, TPDFInteractiveFormField, "Btn")
 public:
  TPDFRef<TPDFInteractiveFormCustomFieldEditValue> CreateEditValue() override;
  TPDFInteractiveFormFieldType GetFieldType() const override;
  void UpdateAppearance(bool force) override;
  void WriteProperties(TPDFWriterHelper* helper, TPDFDictionary& out) override;
  void ReadField(TPDFReaderDictionary* dictionary, int32_t number, TPDFFieldReading& reading, int32_t depth) override;
  bool UseDefaultAppearance() override { return IsPushButton(); }
  void SetEditValue(const QString& value) override;
  void SetExportEditValue(const QString& value) override { SetEditValue(value); }
  void ResetEditValue() override;

  // A radio group also locks its radio kids with widgets, and releases
  // them (without notification) before it applies its own changes.
  TPDFObject* BeginUpdate();
  void EndUpdate();

  // The export values of the kids, from "Opt", in kid order (an entry that
  // is no string, or one missing, is empty).
  const QStringList& KidStateList() const { return FKidStateList; }
  QString State() const { return Text(); }
  void SetState(const QString& value) { SetEditValue(value); }
  QString DefaultState() const { return DefaultText(); }
  QString OnStateName() const;
  static QString OffStateName() { return QStringLiteral("Off"); }
  // The export value of the state.
  QString Value() const;
  // Whether the field can show the state: "Off" (or none) always, another
  // when a widget of the field (its own, or its kids' in a group) has a
  // normal appearance of that name, or when no widget has a named one at
  // all (the appearances are then drawn for the state).
  bool CanShowState(const QString& state) const;
  bool RadiosInUnison() const { return (Flags() & TPDFFieldFlags::RadiosInUnison) != 0; }
  void SetRadiosInUnison(bool value) { ChangeFlag(TPDFFieldFlags::RadiosInUnison, value); }
  bool ToggleToOff() const { return (Flags() & TPDFFieldFlags::NoToggleToOff) == 0; }
  void SetToggleToOff(bool value) { ChangeFlag(TPDFFieldFlags::NoToggleToOff, !value); }
  TPDFWidgetAnnotation* WidgetAnnotation() const { return dynamic_cast<TPDFWidgetAnnotation*>(Widget()); }

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  void ChangeFlag(uint32_t bit, bool on);
  // The four state forms of a check box or radio button.
  void UpdateCheckBoxAppearance();
  void ReadKidStates();
  std::vector<TPDFInteractiveFormButtonField*> RadioKidsWithWidgets() const;
  QStringList FKidStateList;
  TPDFRef<TPDFBase> FOptions;
};

// --- The lock of a signature field ---

enum class TPDFSignatureFieldLockRange { lrAll, lrInclude, lrExclude };
// "All", "Include", "Exclude".
const QString& PDFSignatureFieldLockRangeName(TPDFSignatureFieldLockRange range);

class TPDFSignatureFieldLock : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFSignatureFieldLock, TPDFObject, "SigFieldLock")
 public:
  // nullptr for no dictionary.
  static TPDFRef<TPDFSignatureFieldLock> Parse(TPDFDocumentRepository* repository, TPDFReaderDictionary* dictionary);
  const QStringList& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const QStringList& value) { FFieldNames = value; }
  TPDFSignatureFieldLockRange Range() const { return FRange; }
  void SetRange(TPDFSignatureFieldLockRange value) { FRange = value; }
  // "Type", "Action" and "Fields" (when there are names).
  void Write(TPDFDictionary& out) const;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  QStringList FFieldNames;
  TPDFSignatureFieldLockRange FRange = TPDFSignatureFieldLockRange::lrAll;
};

// Registers the text, choice and button field classes (once).
void PDFRegisterFormFieldClasses();
void PDFUnregisterFormFieldClasses();

}  // namespace pdf

#pragma once
// The interactive form ("AcroForm" of the catalog) and the base of its
// fields.
//
// Fields are read top-down from "Fields" through "Kids": each object number
// once per reading (a visited set), at most MaxFieldTreeDepth levels and
// MaxFormFields fields, so loops of "Kids" end and every walk up the parent
// links (full names, flags, inherited values and "DA") is finite. Field kinds
// register their classes in the field family under their "FT"; a field
// whose type has no class of its own is made as this base class.
//
// A malformed "XFA" is ignored (the form keeps an empty XFA content); an
// "Ff" that is not a number counts as 0.

#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_field_value.h"
#include "pdf/document/pdf_reader_dictionary.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/document/pdf_signature_info.h"

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace pdf {

class TPDFDocumentRepository;
class TPDFInteractiveForm;
class TPDFInteractiveFormField;
class TPDFPageList;
class TPDFPage;
class TPDFWriterDictionary;

enum class TPDFInteractiveFormFieldType {
  ftUnknown, ftNode, ftPushButton, ftCheckBox, ftRadioGroup, ftListBox, ftComboBox, ftText, ftSignature
};

struct TPDFXFAForm {
  QString Content;
};

class TPDFInteractiveFormFieldCollection : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFInteractiveFormFieldCollection, TPDFObject, "")
 public:
  int32_t Count() const { return FItems.Count(); }
  TPDFInteractiveFormField* GetItem(int32_t index) const { return FItems.Items(index); }
  TPDFInteractiveFormField* Items(int32_t index) const { return FItems.Items(index); }
  bool Contains(const TPDFInteractiveFormField* field) const { return FItems.Contains(field); }
  int32_t IndexOf(const TPDFInteractiveFormField* field) const { return FItems.IndexOf(field); }
  void Add(TPDFInteractiveFormField* field) { FItems.Add(field); }
  void Remove(const TPDFInteractiveFormField* field) { FItems.Remove(field); }
  void Clear() { FItems.Clear(); }
  // An array of references to the fields that have object numbers.
  TPDFRef<TPDFArray> ToArray() const;
  // An array of references to the fields written.
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  TPDFObjectList<TPDFInteractiveFormField> FItems;
};

// What one reading of a field tree has seen.
struct TPDFFieldReading {
  std::unordered_set<int32_t> Visited;
  int32_t Count = 0;
};

class TPDFInteractiveForm : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFInteractiveForm, TPDFObject, "")
 public:
  // The form of a catalog dictionary's "AcroForm" (a dictionary or a
  // reference to one), read; nullptr without one.
  static TPDFRef<TPDFInteractiveForm> Read(TPDFDocumentRepository* repository, TPDFDictionary* catalog);

  // "DA" parsed with the form's resources ("DR"); nullptr when absent.
  TPDFCommandList* DefaultAppearanceCommands() const { return FDefaultAppearanceCommands.Get(); }
  void SetDefaultAppearanceCommands(TPDFCommandList* value) { FDefaultAppearanceCommands.Reset(value); }
  TPDFTextJustify DefaultTextJustify() const { return FDefaultTextJustify; }
  TPDFInteractiveFormFieldCollection* Fields() const { return FFields.Get(); }
  // Asked by drawings, set by edits on other threads.
  bool NeedAppearances() const { return FNeedAppearances.load(std::memory_order_acquire); }
  void SetNeedAppearances(bool value) { FNeedAppearances.store(value, std::memory_order_release); }
  TPDFResources* Resources() const { return FResources.Get(); }
  TPDFSignatureFlags SignatureFlags() const { return FSignatureFlags; }
  void SetSignatureFlags(TPDFSignatureFlags value) { FSignatureFlags = value; }
  const TPDFXFAForm& XFAForm() const { return FXFAForm; }
  bool HasSignatureFields() const { return FSignatureFlags.Contains(TPDFSignatureFlag::sfSignaturesExist); }

  // The page list whose pages hold the widgets (a plain link, set by the
  // catalog): deleting a field finds the pages of widgets through it.
  void SetPageList(TPDFPageList* pages) { FPageList = pages; }
  TPDFPageList* PageList() const { return FPageList; }

  // Enters the field into the field tree and tells OnFieldAdded.
  void Add(TPDFInteractiveFormField* field);
  // Removes the field from the tree (its widgets removed from their pages,
  // or painted into the page content when `flatten`); a parent left without
  // kids goes the same way (one level). Nothing for a field outside the tree.
  void Delete(TPDFInteractiveFormField* field, bool flatten);

  // The field steps of deleting a page (before the page leaves its list):
  // fields are walked last to first and leave the tree, without touching
  // widgets a second time, when they have a page reference: their widget
  // lies on the page, or their kids with a page reference were removed
  // (recursively) and none is left. Answers how many fields left the tree.
  int32_t DeletePageFields(TPDFPage* page);

  // A new text field "name" (type "Tx") whose widget (flags 0) lies on the
  // page of `bounds`, its rectangle measured from the top left of the page
  // in points (y down). A page index outside the page list raises "The page
  // index should be in the range from 0 to %d." (the highest index).
  TPDFInteractiveFormField* AddTextField(const QString& name, const TPDFPageRect& bounds);
  // A new signature field for a complete description: the signature made
  // by PDFSignatureMaker, a widget with flags 132 (Print, Locked) on the
  // page and at the rectangle (from the top left, y down) of the
  // description's appearance when it has an image (the page index checked
  // as above), else on the first page with a null rectangle, the widget's
  // rotation that of the description; "SigFlags" signatures exist and
  // append only; NeedAppearances cleared. Raises when signatures cannot be
  // made (the signature classes not registered) or there is no page.
  TPDFInteractiveFormField* AddSignatureField(const TPDFSignatureFieldInfo& info);
  // The same for a signature made by the caller (a time-stamped one).
  TPDFInteractiveFormField* AddSignatureField(const TPDFSignatureFieldInfo& info,
                                              std::shared_ptr<const IPDFNewSignature> signature);

  // Told of fields entered into and deleted from the tree.
  std::function<void(TPDFInteractiveFormField*)> OnFieldAdded;
  std::function<void(TPDFInteractiveFormField*)> OnFieldDeleted;

  // Every terminal field (no kids) of the tree, depth first in order.
  std::vector<TPDFInteractiveFormField*> TerminalFields() const;

  // "DR", "NeedAppearances", "SigFlags", "DA", "Q", "Fields" (references of
  // numbered fields); the XFA content is left to the writer.
  void Write(TPDFDictionary& out) const;
  // The form dictionary written: "DR" and the fields as references of the
  // objects written, "XFA" as a stream of the content in UTF-8 when there is one.
  // A form read from a file, written for a context that keeps read entries
  // (a save of the document), keeps its entries as read but "Fields" (the
  // fields of the tree now, a signed signature field as read), and
  // "NeedAppearances" and "SigFlags" when they changed.
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;
  // The dictionary the form was read from (nullptr for one made in memory).
  TPDFReaderDictionary* RawDictionary() const { return FDictionary.Get(); }

 protected:
  void Initialize() override;
  void Finalize() override;
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  void ReadXFA(TPDFReaderDictionary* dictionary);
  TPDFRef<TPDFCommandList> FDefaultAppearanceCommands;
  TPDFTextJustify FDefaultTextJustify = TPDFTextJustify::tjLeftJustified;
  TPDFRef<TPDFInteractiveFormFieldCollection> FFields;
  std::atomic<bool> FNeedAppearances{false};
  TPDFRef<TPDFResources> FResources;
  TPDFSignatureFlags FSignatureFlags;
  TPDFXFAForm FXFAForm;
  TPDFPageList* FPageList = nullptr;
  TPDFRef<TPDFReaderDictionary> FDictionary;
};

class TPDFInteractiveFormField : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFInteractiveFormField, TPDFObject, "")
 public:
  // Bit values of "Ff".
  static constexpr uint32_t ffReadOnly = 1, ffRequired = 2, ffNoExport = 4, ffRadio = 1u << 15,
                            ffPushButton = 1u << 16, ffComboBox = 1u << 17, ffSort = 1u << 19,
                            ffMultiSelect = 1u << 21, ffComb = 1u << 24;

  // A new field of the class for a widget annotation: bound to the widget's
  // repository, linked with the widget and entered into the form.
  template <class T = TPDFInteractiveFormField>
  static TPDFRef<T> Create(TPDFInteractiveForm* form, TPDFCustomAnnotation* widget, const QString& name);

  // --- Virtual operations the field kinds refine ---
  virtual TPDFRef<TPDFInteractiveFormCustomFieldEditValue> CreateEditValue();
  virtual void UpdateAppearance(bool force);
  virtual std::unique_ptr<TPDFAnnotationAppearanceBuilder> CreateAppearanceBuilder() { return nullptr; }
  virtual TPDFInteractiveFormFieldType GetFieldType() const { return TPDFInteractiveFormFieldType::ftNode; }
  virtual bool ForceAppearanceUpdate() { return false; }
  // A signed signature field fills the info with its signature's texts and
  // itself as the field, and answers true; every other field false.
  virtual bool PopulateSignatureInfo(TPDFSignatureFieldInfo& info) const {
    (void)info;
    return false;
  }
  // The signature a new signature field writes as its value (its reserved
  // spaces filled after the save); nullptr for every other field.
  virtual const IPDFNewSignature* NewSignature() const { return nullptr; }
  // Gives a signature field the new signature it writes; false for fields
  // of other types.
  virtual bool SetNewSignature(std::shared_ptr<const IPDFNewSignature> signature) {
    (void)signature;
    return false;
  }
  // "T" (mapped by the helper's context), "TU", "TM", "Ff", "Q", "DS",
  // "RV", then the value's "V" and "DV".
  virtual void WriteProperties(TPDFWriterHelper* helper, TPDFDictionary& out);
  virtual void SetOwner(TPDFInteractiveForm* form, TPDFInteractiveFormField* parent);
  // Reads the field, its kids (or finds its widget) and its "DA".
  virtual void ReadField(TPDFReaderDictionary* dictionary, int32_t number, TPDFFieldReading& reading, int32_t depth);
  virtual bool UseDefaultAppearance() { return true; }
  // A value is changed (and its appearances drawn) under the read locks of
  // the widgets of the field that holds it, taken in address order as the
  // document writer takes them.
  class TEditLock {
   public:
    explicit TEditLock(const TPDFInteractiveFormField& field);

   private:
    std::vector<std::unique_lock<std::recursive_mutex>> FLocks;
  };
  virtual void SetEditValue(const QString& value);
  virtual void SetExportEditValue(const QString& value);
  virtual void ResetEditValue();
  void ClearEditValue();

  // --- Names ---
  const QString& Name() const { return FName; }
  void SetName(const QString& value) { FName = value; }
  QString FullName() const;
  QString AlternateName() const { return FEditValueProvider ? FEditValueProvider->FAlternateName : FAlternateName; }
  const QString& MappingName() const { return FMappingName; }
  // "FT" of this field (bytes), else of the nearest parent that has one; empty for none.
  std::string FieldTypeName() const;
  const std::string& OwnFieldTypeName() const { return FFieldTypeName; }

  // --- Flags ---
  uint32_t Flags() const;
  bool HasOwnFlags() const { return FHasFlags; }
  void SetFlag(uint32_t bit, bool on);
  bool ReadOnly() const { return (Flags() & ffReadOnly) != 0; }
  void SetReadOnly(bool value);
  bool Required() const { return (Flags() & ffRequired) != 0; }
  void SetRequired(bool value) { SetFlag(ffRequired, value); }
  bool Exportable() const { return (Flags() & ffNoExport) == 0; }
  void SetExportable(bool value) { SetFlag(ffNoExport, !value); }
  bool Sorted() const { return (Flags() & ffSort) != 0; }
  void SetSorted(bool value);
  bool MultiSelect() const { return (Flags() & ffMultiSelect) != 0; }
  void SetMultiSelect(bool value);
  bool IsRadioButton() const { return (Flags() & ffRadio) != 0; }
  bool IsPushButton() const { return (Flags() & ffPushButton) != 0; }
  bool IsComboBox() const { return (Flags() & ffComboBox) != 0; }
  bool IsComposite() const { return (Flags() & ffComb) != 0; }

  // --- Value ---
  TPDFInteractiveFormCustomFieldEditValue* EditValue() const {
    return FEditValueProvider ? FEditValueProvider->FEditValue.Get() : FEditValue.Get();
  }
  TPDFInteractiveFormField* EditValueProvider() const { return FEditValueProvider; }
  QString Text() const { return EditValue() ? EditValue()->Text() : QString(); }
  QString DefaultText() const { return EditValue() ? EditValue()->DefaultText() : QString(); }
  const QStringList& ExportValueList() const { return EditValue()->ValueList(); }
  std::function<void(const QString& oldValue, const QString& newValue, bool& accept)> OnEditValueChanging;
  std::function<void()> OnEditValueChanged;

  // --- Appearance ---
  TPDFTextJustify TextJustify() const { return FTextJustify; }
  const QString& DefaultStyle() const { return FDefaultStyle; }
  const QString& RichTextData() const { return FRichTextData; }
  // The field's own "DA", parsed with its resources; nullptr when absent.
  // Setting it drops the text state.
  TPDFCommandList* AppearanceCommands() const { return FAppearanceCommands.Get(); }
  void SetAppearanceCommands(TPDFCommandList* value);
  // The own commands, else a parent's, else the form's (nullptr for none).
  TPDFCommandList* EffectiveAppearanceCommands() const;
  TPDFInteractiveFormFieldTextState* TextState();
  TPDFResources* Resources() const { return FResources.Get(); }
  int32_t AppearanceCalculationCount() const { return FAppearanceCalculationCount; }
  void ApplyChanges();
  // Ends an update bracket without a layout change, then applies the changes made inside it.
  void EndUpdate() {
    CancelUpdate();
    ApplyChanges();
  }
  void AppearanceChanged(bool force);
  void BuildAppearance(TPDFAnnotationAppearanceState state, const std::string& appearanceName);
  // The widget's flags and "MK" background are the widget kinds' business;
  // the field gives the background colour of "MK" "BG" (null when absent).
  TPDFARGBColor BackgroundARGBColor() const;

  // --- Tree ---
  TPDFInteractiveForm* Form() const { return FForm; }
  TPDFInteractiveFormField* Parent() const { return FParent; }
  TPDFInteractiveFormFieldCollection* Kids() const { return FKids.Get(); }
  bool HasKids() const { return FKids && FKids->Count() > 0; }
  TPDFInteractiveFormFieldCollection* EnsureKids();
  TPDFCustomAnnotation* Widget() const { return FWidget.Get(); }
  void SetWidget(TPDFCustomAnnotation* widget);
  // The widgets of the field and of all its descendants, each once.
  std::vector<TPDFCustomAnnotation*> CollectWidgets() const;
  // Removes the field from its form's top-level list and its widgets (and
  // those of its descendants) from their pages, or flattens them.
  void DeleteAnnotation(bool flatten);

  // "Type", "FT", "Parent", the properties, the widget's entries or "Kids", "DA".
  void Write(TPDFDictionary& out);
  // The same in a writer dictionary: "Parent", "Kids" and the widget's page
  // and forms as references of the objects written. A field read from a
  // file, written for a context that keeps read entries (a save), keeps its
  // entries as read and takes from the model "Parent", "Kids", and what
  // changed: "T", "Ff", the value "V", and the widget's "AP" and "AS" once
  // its appearance was built again.
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;
  // The dictionary the field was read from (nullptr for one made in memory).
  TPDFReaderDictionary* RawDictionary() const { return FDictionary.Get(); }
  // Notes what the model writes of the field (and of its widget) as read:
  // a save writes over the entries as read every key whose value differs
  // then. Called when the form has been read.
  void TakeReadEntries();
  // A signature field read with its "V", or with a signature dictionary
  // under "Contents" (a signed field): the writer keeps it as read (or
  // leaves it out when the signature may be removed).
  bool IsSignedAsRead() const;

 protected:
  void Initialize() override;
  void InitProperties() override;
  void Finalize() override;
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  friend class TPDFInteractiveForm;
  void CopyValueFlags();
  void WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper);
  void WriteKeepingReadEntries(TPDFWriterDictionary& out, TPDFWriterHelper& helper);
  // The field's own entries (the properties and "DA").
  void WriteFieldEntries(TPDFDictionary& out, TPDFWriterHelper* helper);
  void CollectWidgets(std::vector<TPDFCustomAnnotation*>& widgets, int32_t depth) const;
  void AppearanceChanged(bool force, int32_t depth);
  TPDFBase* InheritedValue(const std::string& key) const;

  // The field's own entries as read (each value as PDF syntax).
  std::map<std::string, std::string> FReadEntries;
  bool FHasReadEntries = false;
  QString FName;
  QString FAlternateName;
  QString FMappingName;
  std::string FFieldTypeName;
  uint32_t FFlags = 0;
  bool FHasFlags = false;
  // A flag was set since reading (a save writes "Ff" then).
  bool FFlagsChanged = false;
  QString FDefaultStyle;
  QString FRichTextData;
  TPDFTextJustify FTextJustify = TPDFTextJustify::tjLeftJustified;
  TPDFRef<TPDFCommandList> FAppearanceCommands;
  TPDFRef<TPDFResources> FResources;
  TPDFRef<TPDFInteractiveFormCustomFieldEditValue> FEditValue;
  TPDFInteractiveFormField* FEditValueProvider = nullptr;
  bool FEditValueChanged = false;
  bool FAppearanceChanged = false;
  TPDFInteractiveForm* FForm = nullptr;
  TPDFRef<TPDFInteractiveFormFieldCollection> FKids;
  bool FKidsResolved = false;
  TPDFInteractiveFormField* FParent = nullptr;
  TPDFRef<TPDFInteractiveFormFieldTextState> FTextState;
  TPDFRef<TPDFCustomAnnotation> FWidget;
  TPDFRef<TPDFReaderDictionary> FDictionary;
  int32_t FAppearanceCalculationCount = 0;
};

// The field of an object number for a form and a parent, made and read once
// per repository (the class registered for its "FT" or its parent's, else
// the base class); nullptr for a number already seen in this reading,
// beyond the depth or count bounds, or without a dictionary.
TPDFInteractiveFormField* PDFGetInteractiveFormField(TPDFDocumentRepository* repository, int32_t number,
                                                     TPDFInteractiveForm* form, TPDFInteractiveFormField* parent,
                                                     TPDFFieldReading& reading, int32_t depth);

template <class T>
TPDFRef<T> TPDFInteractiveFormField::Create(TPDFInteractiveForm* form, TPDFCustomAnnotation* widget,
                                            const QString& name) {
  TPDFDocumentRepository* repository = widget ? widget->GetRepository() : form ? form->GetRepository() : nullptr;
  TPDFRef<T> field = TPDFObject::CreateEx<T>(repository);
  field->SetOwner(form, nullptr);
  field->FName = name;
  field->SetWidget(widget);
  if (form) form->Add(field.Get());
  return field;
}

class TPDFCatalog;
// The annotation steps of deleting a page from the catalog's page list:
// links on any page whose destination (their own or their go-to action's)
// lies on the page, and the page's annotations but its file attachment
// annotations, whose attachments leave the catalog's attachment list.
void PDFDeletePageLinksAndAnnotations(TPDFCatalog& catalog, TPDFPage* page);

// The catalog's form, made (empty, written as a direct "AcroForm") when it
// has none; `made` tells which.
TPDFInteractiveForm* PDFEnsureInteractiveForm(TPDFCatalog& catalog, bool* made = nullptr);

// Installs the catalog's form hooks: "AcroForm" read into the catalog's
// form, HasFields, the page annotations, the annotation and field steps of
// deleting a page, and the attachments of file attachment annotations.
void PDFRegisterFormHooks();
void PDFUnregisterFormHooks();

}  // namespace pdf

/*
 * Reads, edits and saves the tree of form fields under the catalog's "AcroForm". Reading starts at
 * the form's "Fields" and descends through PDFGetInteractiveFormField and ReadField, which call
 * each other for the kids; a field without "Kids" is tied to the widget of its own object number.
 * Edits go to the field's value provider, are marked there as changed and reach the widgets
 * through ApplyChanges. A save either copies the entries read and replaces what the model changed,
 * or writes the model afresh. PDFRegisterFormHooks connects this to the catalog; upward and
 * downward walks stop at MaxDepth.
 */
#include "pdf/document/pdf_interactive_form.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_actions.h"
#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_annotation_state.h"
#include "pdf/document/pdf_attachments.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_destinations.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_field_tree.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_widget_annotation.h"
#include "pdf/document/pdf_widget_flattener.h"
#include "pdf/document/pdf_writer_helper.h"

#include <algorithm>
#include <map>

namespace pdf {

namespace {

using field_tree::MaxDepth;
using field_tree::Resolved;

// An indirect value goes through the repository: TryGetStream first confirms that the number names
// a stream, then the decoded bytes are copied. A direct stream is unpacked itself. Null, another
// kind of object or a stream without decoded data gives an empty vector, so a caller cannot tell a
// missing stream from an empty one.
std::vector<uint8_t> StreamBytes(TPDFDocumentRepository* repository, TPDFBase* value) {
  if (!value) return {};
  if (value->ObjectType() == otIndirectReference && repository) {
    TPDFStream* stream = nullptr;
    if (!repository->TryGetStream(value->Number(), stream) || !stream) return {};
    auto data = repository->GetDecodedStream(value->Number());
    return data ? *data : std::vector<uint8_t>();
  }
  if (auto* stream = dynamic_cast<TPDFStream*>(value)) return stream->GetUncompressedData();
  return {};
}

QString Utf8(const std::vector<uint8_t>& data) {
  return QString::fromUtf8(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
}

// An object without a valid positive number has nothing to refer to, so the key is left out rather
// than written as a dangling reference.
void AddReferenceTo(TPDFDictionary& out, const std::string& key, const TPDFBase* object) {
  if (object && object->Number() > 0 && PDFIsIntegerValid(object->Number())) out.AddReference(key, object->Number(), 0);
}

// Commands as a string object (a plain string: enciphered like every string of an encrypted file).
TPDFRef<TPDFBase> CommandString(const TPDFCommandList& commands, const IPDFWriterContext& context,
                                TPDFResources* resources) {
  const std::vector<uint8_t> bytes = commands.ToByteArray(context, resources);
  return TPDFRef<TPDFBase>(new TPDFString(std::string(bytes.begin(), bytes.end())));
}

}  // namespace

// --- TPDFInteractiveFormFieldCollection ---

TPDFRef<TPDFArray> TPDFInteractiveFormFieldCollection::ToArray() const {
  // Fields without a valid object number are skipped here. Write below takes the objects
  // themselves and so does not depend on a number being set already.
  TPDFRef<TPDFArray> array(new TPDFArray());
  for (const auto& field : FItems)
    if (field && field->Number() > 0 && PDFIsIntegerValid(field->Number())) array->AddReference(field->Number(), 0);
  return array;
}

TPDFRef<TPDFBase> TPDFInteractiveFormFieldCollection::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterArray> array = helper.CreateArray();
  for (const auto& field : FItems)
    if (field) array->AddReference(static_cast<TPDFObject*>(field.Get()));
  return TPDFRef<TPDFBase>(array);
}

// --- TPDFInteractiveForm ---

TPDFRef<TPDFInteractiveForm> TPDFInteractiveForm::Read(TPDFDocumentRepository* repository, TPDFDictionary* catalog) {
  // Null means the document has no form, which is not an error: a missing repository, a missing
  // catalog and an "AcroForm" that is no dictionary all end here.
  if (!repository || !catalog) return nullptr;
  TPDFReaderDictionary* dictionary = nullptr;
  if (!repository->TryGetAsDictionary(catalog->GetValue("AcroForm"), dictionary) || !dictionary) return nullptr;
  TPDFRef<TPDFReaderDictionary> keep(dictionary);
  TPDFRef<TPDFInteractiveForm> form = repository->CreateInteractiveForm();
  // The call is qualified because the static Read of this class hides the inherited one.
  form->TPDFObject::Read(dictionary);
  return form;
}

TPDFRef<TPDFCustomAnnotation> TPDFDocumentRepository::CreateWidget(TPDFPage* page, const TPDFRectangle& rect,
                                                                    uint16_t flags) {
  TPDFRef<TPDFCustomAnnotation> widget = TPDFCustomAnnotation::Create(page, rect, flags);
  widget->SetSubtype("Widget");
  if (page) page->AddAnnotation(widget.Get());
  return widget;
}

TPDFRef<TPDFInteractiveForm> TPDFDocumentRepository::CreateInteractiveForm() {
  // Kept by the catalog that takes it (not held here: a form outliving its
  // catalog would outlive the pages its fields name).
  return TPDFObject::CreateEx<TPDFInteractiveForm>(this);
}

// Both objects exist from the start, so the rest of the class uses FFields without a null check
// and a form without "DR" still has resources to offer. After Finalize FFields is null and the
// field methods must not be called.
void TPDFInteractiveForm::Initialize() {
  FFields = PDFCreateObject<TPDFInteractiveFormFieldCollection>(this);
  FResources = PDFCreateObject<TPDFResources>(this);
}

void TPDFInteractiveForm::Finalize() {
  if (FFields) FFields->Clear();
  FFields = nullptr;
  FDefaultAppearanceCommands = nullptr;
  FResources = nullptr;
  FDictionary = nullptr;
}

// Accepts a single stream or an array of name and stream reference pairs. The old content is
// cleared first and the new content is assigned at the very end, so a malformed array leaves it
// empty and not half filled.
void TPDFInteractiveForm::ReadXFA(TPDFReaderDictionary* dictionary) {
  FXFAForm.Content.clear();
  TPDFDocumentRepository* repository = dictionary->Repository();
  TPDFBase* stored = dictionary->GetValue("XFA");
  // Both forms of the value are needed: the resolved one tells a stream from an array, while
  // StreamBytes wants the stored reference to fetch the decoded data by number.
  TPDFBase* value = Resolved(repository, stored);
  if (!value) return;
  if (value->ObjectType() == otStream) {
    FXFAForm.Content = Utf8(StreamBytes(repository, stored));
    return;
  }
  auto* array = dynamic_cast<TPDFArray*>(value);
  if (!array) return;
  TPDFRef<TPDFBase> keep(array);
  // Pairs of a packet name and a stream; anything else leaves the XFA out
  // (the form itself reads on).
  if (array->Count() % 2 != 0) return;
  // Collected locally, since the returns in the loop abandon the whole array. Four elements give
  // two packets; if the second name is not a string, the first packet is dropped with it.
  QString content;
  for (int32_t i = 0; i + 1 < array->Count(); i += 2) {
    TPDFBase* name = Resolved(repository, array->GetElement(i));
    TPDFBase* packet = array->GetElement(i + 1);
    if (!name || name->ObjectType() != otString || !packet || packet->ObjectType() != otIndirectReference) return;
    TPDFStream* stream = nullptr;
    if (!repository || !repository->TryGetStream(packet->Number(), stream) || !stream) return;
    if (i > 0) content += QStringLiteral("\\n");
    content += Utf8(StreamBytes(repository, packet));
  }
  FXFAForm.Content = content;
}

// The order matters: "DR" is settled before "DA", because parsing the default appearance takes the
// resources, and both come before the fields, which copy the form's resources while they are read.
// An unreadable "DR" leaves the resources the form already had.
void TPDFInteractiveForm::DoRead(TPDFReaderDictionary* dictionary) {
  FDictionary = dictionary;
  TPDFDocumentRepository* repository = dictionary->Repository();
  if (TPDFBase* dr = dictionary->GetValue("DR"); dr && repository)
    if (TPDFRef<TPDFResources> resources = repository->GetResources(dr)) FResources = resources;
  SetNeedAppearances(dictionary->GetBoolean("NeedAppearances", false));
  FSignatureFlags = dictionary->GetSignatureFlags("SigFlags");
  FDefaultAppearanceCommands = nullptr;
  std::string da;
  if (dictionary->TryGetString("DA", da)) FDefaultAppearanceCommands = PDFParseDefaultAppearance(da, repository, FResources.Get());
  FDefaultTextJustify = dictionary->GetTextJustify();
  ReadXFA(dictionary);
  FFields->Clear();
  TPDFArray* fields = nullptr;
  if (!repository || !dictionary->TryGetArray("Fields", fields) || !fields) return;
  TPDFRef<TPDFArray> keep(fields);
  // One record serves the whole form, so the limit on the number of fields and the set of visited
  // object numbers hold across all branches. A number met again, for instance through a loop in
  // "Kids", yields no field the second time.
  TPDFFieldReading reading;
  // Each field once, found in constant time however many there are.
  std::unordered_set<const TPDFInteractiveFormField*> entered;
  for (int32_t i = 0; i < fields->Count(); ++i) {
    TPDFBase* e = fields->GetElement(i);
    if (!e || e->ObjectType() != otIndirectReference) continue;
    if (TPDFInteractiveFormField* field = PDFGetInteractiveFormField(repository, e->Number(), this, nullptr, reading, 0))
      if (entered.insert(field).second) FFields->Add(field);
  }
  // The fields as read, with what reading the others settled.
  std::function<void(TPDFInteractiveFormFieldCollection*, int32_t)> take = [&](TPDFInteractiveFormFieldCollection* c,
                                                                              int32_t depth) {
    if (!c || depth > MaxDepth()) return;
    for (const auto& field : *c) {
      // Each field took its entries once when it was read, but a kid does so while its parent is
      // still being read. Taking them again here gives later saves a comparison base from the
      // finished tree.
      field->TakeReadEntries();
      take(field->Kids(), depth + 1);
    }
  };
  take(FFields.Get(), 0);
}

// Climbs from the field to its root, entering each level in its parent's kids and the topmost one
// in the form's own list. Levels already present are left alone, so adding a second kid to a known
// parent enters the kid and nothing else. The parent must be set with SetOwner beforehand, or the
// field lands at the top.
void TPDFInteractiveForm::Add(TPDFInteractiveFormField* field) {
  if (!field) return;
  TPDFInteractiveFormField* current = field;
  for (int32_t depth = 0; current && depth <= MaxDepth(); ++depth) {
    TPDFInteractiveFormField* parent = current->Parent();
    if (!parent) {
      if (!FFields->Contains(current)) FFields->Add(current);
      break;
    }
    TPDFInteractiveFormFieldCollection* kids = parent->EnsureKids();
    if (!kids->Contains(current)) kids->Add(current);
    current = parent;
  }
  // The repository and the handler hear of the given field, not of parents that were entered along
  // the way.
  if (TPDFDocumentRepository* repository = GetRepository()) repository->FieldAdded(field);
  if (OnFieldAdded) OnFieldAdded(field);
}

namespace {

// The page of a new widget; raises for an index outside the list.
TPDFPage* PageForNewField(TPDFPageList* pages, int32_t pageIndex) {
  // With three pages, 0 to 2 are accepted and 3 raises. Callers do this before they create a
  // widget, so a bad index leaves the document unchanged.
  const int32_t count = pages ? pages->Count() : 0;
  if (pageIndex < 0 || pageIndex >= count)
    throw EPDFException(QStringLiteral("The page index should be in the range from 0 to %1.").arg(count - 1));
  return pages->GetPage(pageIndex);
}

// The page rectangle of one measured from the page's top left (y down; the
// null rectangle stays null).
TPDFRectangle PageRectangle(TPDFPage* page, const TRectF& topDown) {
  // A zero rectangle is not sent through FromUserSpace, which could turn it into a point somewhere
  // on the page; an undisplayed widget has to keep its zero rectangle.
  const bool null = topDown.Left == 0 && topDown.Right == 0 && topDown.Top == 0 && topDown.Bottom == 0;
  const TRectF r = null ? TRectF() : page->FromUserSpace(topDown);
  // The smaller y becomes the bottom and the larger the top, whichever way round the conversion
  // returned them.
  return TPDFRectangle::Create(r.Left, std::min(r.Top, r.Bottom), r.Right, std::max(r.Top, r.Bottom));
}

// A widget annotation added to the page, at a rectangle measured from the
// page's top left.
TPDFRef<TPDFCustomAnnotation> AddWidget(TPDFPage* page, const TRectF& topDown, uint16_t flags) {
  // The repository route goes through CreateWidget. A page without a repository gets the same
  // three steps here: create, mark as "Widget", add to the page.
  if (TPDFDocumentRepository* repository = page->GetRepository())
    return repository->CreateWidget(page, PageRectangle(page, topDown), flags);
  TPDFRef<TPDFCustomAnnotation> widget = TPDFCustomAnnotation::Create(page, PageRectangle(page, topDown), flags);
  widget->SetSubtype("Widget");
  page->AddAnnotation(widget.Get());
  return widget;
}

}  // namespace

// Puts the widget on the page, creates the field, joins the two and enters the field in the form.
// The returned pointer is not counted for the caller; the form's list holds the field.
TPDFInteractiveFormField* TPDFInteractiveForm::AddTextField(const QString& name, const TPDFPageRect& bounds) {
  TPDFPage* page = PageForNewField(FPageList, bounds.FPageIndex);
  TPDFRef<TPDFCustomAnnotation> widget = AddWidget(page, bounds.FRect, 0);
  TPDFDocumentRepository* repository = GetRepository();
  TPDFObjectClass objectClass = nullptr;
  TPDFRef<TPDFInteractiveFormField> field;
  // The class registered for "Tx" is preferred; without one, or when it does not derive from the
  // field class, a plain field takes its place and still saves as a text field through the type
  // name set below.
  if (repository && PDFTryGetObjectClass(TPDFObjectFamily::ofField, "Tx", objectClass) && objectClass &&
      objectClass->InheritsFrom(TPDFInteractiveFormField::StaticClass()))
    field = TPDFRef<TPDFInteractiveFormField>(
        dynamic_cast<TPDFInteractiveFormField*>(repository->CreateObject(objectClass, repository->Parent()).Get()));
  if (!field) field = TPDFObject::CreateEx<TPDFInteractiveFormField>(repository);
  // A new field never passes through DoRead, which would otherwise take this from "FT".
  field->FFieldTypeName = "Tx";
  field->SetOwner(this, nullptr);
  field->SetName(name);
  field->SetWidget(widget.Get());
  Add(field.Get());
  return field.Get();
}

// Builds the signature with the installed maker and passes it on. Ownership moves from the maker's
// result into a shared pointer, because the field and the caller may both hold the signature.
TPDFInteractiveFormField* TPDFInteractiveForm::AddSignatureField(const TPDFSignatureFieldInfo& info) {
  if (!PDFSignatureMaker())
    throw EPDFException(QStringLiteral("Cannot sign the document: signatures are not available."));
  return AddSignatureField(info, std::shared_ptr<const IPDFNewSignature>(PDFSignatureMaker()(info).release()));
}

TPDFInteractiveFormField* TPDFInteractiveForm::AddSignatureField(const TPDFSignatureFieldInfo& info,
                                                                 std::shared_ptr<const IPDFNewSignature> signature) {
  const TPDFSignatureFieldAppearanceInfo& appearance = info.Appearance();
  TPDFPage* page = nullptr;
  TRectF bounds;
  // Without an image the signature is invisible: the widget goes on the first page with a zero
  // rectangle, and the page index in the appearance is not looked at.
  if (appearance.HasImage()) {
    page = PageForNewField(FPageList, appearance.PageIndex);
    bounds = appearance.Bounds;
  } else {
    if (!FPageList || FPageList->Count() < 1) throw EPDFException(QStringLiteral("The document has no pages."));
    page = FPageList->GetPage(0);
  }
  TPDFDocumentRepository* repository = GetRepository();
  TPDFObjectClass objectClass = nullptr;
  // These checks, and the field's own acceptance of the signature below, come before the widget is
  // made, so a refusal raises with the page and the form untouched.
  if (!repository || !signature ||
      !PDFTryGetObjectClass(TPDFObjectFamily::ofField, "Sig", objectClass) || !objectClass ||
      !objectClass->InheritsFrom(TPDFInteractiveFormField::StaticClass()))
    throw EPDFException(QStringLiteral("Cannot sign the document: signatures are not available."));
  TPDFRef<TPDFInteractiveFormField> field(
      dynamic_cast<TPDFInteractiveFormField*>(repository->CreateObject(objectClass, repository->Parent()).Get()));
  if (!field || !field->SetNewSignature(signature))
    throw EPDFException(QStringLiteral("Cannot sign the document: signatures are not available."));
  // A name no terminal field has.
  std::unordered_set<QString> taken;
  for (TPDFInteractiveFormField* f : TerminalFields()) taken.insert(f->FullName());
  QString name;
  // The empty name forces the first pass. With Signature1 and Signature2 taken, n runs 1, 2, 3 and
  // stops at Signature3. Full names are compared, so a field named Signature1 under a named parent
  // does not block the name at the top level.
  for (int32_t n = 1; name.isEmpty() || taken.count(name); ++n) name = QStringLiteral("Signature%1").arg(n);
  // A widget of the widget class (its rotation is what an appearance of the
  // signature is turned by), printed and locked.
  TPDFRef<TPDFWidgetAnnotation> widget =
      PDFCreateAnnotation<TPDFWidgetAnnotation>(page, PageRectangle(page, bounds), 4 | 128);
  widget->SetRotationAngle(TPDFUtils::ConvertToIntEx(appearance.RotationAngle));
  page->AddAnnotation(widget.Get());
  // An appearance of its own, empty when nothing is shown.
  widget->EnsureAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  signature->ApplyAppearance(widget.Get());
  field->SetOwner(this, nullptr);
  field->SetName(name);
  field->SetWidget(widget.Get());
  // The form now declares that signatures exist and that the file is to be saved by appending.
  // NeedAppearances is cleared as well, so that a viewer is not asked to rebuild appearances
  // around the signature.
  FSignatureFlags.Include(TPDFSignatureFlag::sfSignaturesExist);
  FSignatureFlags.Include(TPDFSignatureFlag::sfAppendOnly);
  SetNeedAppearances(false);
  Add(field.Get());
  return field.Get();
}

// Removes the field with its widgets, then its parent if that was the parent's last kid. A field
// that cannot be traced up to this form's list, such as one of another form or one already
// deleted, is ignored.
void TPDFInteractiveForm::Delete(TPDFInteractiveFormField* field, bool flatten) {
  if (!field || FFields->Count() == 0) return;
  bool inTree = false;
  int32_t depth = 0;
  for (TPDFInteractiveFormField* f = field; f && depth <= MaxDepth(); f = f->Parent(), ++depth)
    if (FFields->Contains(f)) {
      inTree = true;
      break;
    }
  if (!inTree) return;
  // The lists below may hold the last references, while the notices still need the field
  // afterwards.
  TPDFRef<TPDFInteractiveFormField> keep(field);
  field->DeleteAnnotation(flatten);
  TPDFInteractiveFormField* parent = field->Parent();
  if (parent && parent->Kids())
    parent->Kids()->Remove(field);
  else
    FFields->Remove(field);
  if (TPDFDocumentRepository* repository = GetRepository()) repository->FieldDeleted(field);
  if (OnFieldDeleted) OnFieldDeleted(field);
  // A parent without kids would count as a terminal field in TerminalFields, so it goes the same
  // way and is announced separately, after the kid.
  if (parent && !parent->HasKids()) {
    TPDFRef<TPDFInteractiveFormField> keepParent(parent);
    parent->DeleteAnnotation(flatten);
    TPDFInteractiveFormField* grand = parent->Parent();
    if (grand && grand->Kids())
      grand->Kids()->Remove(parent);
    else
      FFields->Remove(parent);
    if (TPDFDocumentRepository* repository = GetRepository()) repository->FieldDeleted(parent);
    if (OnFieldDeleted) OnFieldDeleted(parent);
  }
}

namespace {

// True when the field's widget lies on the page, or when its kids with a
// page reference were removed and none is left.
bool HasPageReference(TPDFInteractiveFormField* field, TPDFPage* page, int32_t depth,
                      const std::function<void(TPDFInteractiveFormField*)>& deleted) {
  if (depth > MaxDepth()) return false;
  // The widget decides before the kids are looked at: a field whose own widget is on the page goes
  // as a whole, and its kids are not reported one by one.
  if (field->Widget() && field->Widget()->Page() == page) return true;
  TPDFInteractiveFormFieldCollection* kids = field->Kids();
  if (!kids || kids->Count() == 0) return false;
  // Backwards, since Remove shifts the items behind the index. The counted reference keeps the kid
  // alive until `deleted` has reported it.
  for (int32_t i = kids->Count() - 1; i >= 0; --i) {
    TPDFRef<TPDFInteractiveFormField> kid(kids->Items(i));
    if (HasPageReference(kid.Get(), page, depth + 1, deleted)) {
      kids->Remove(kid.Get());
      deleted(kid.Get());
    }
  }
  // Of three kids with two on the page, one stays and the answer is false, so the parent is kept.
  // With all three on the page the list ends empty and the caller removes the parent too.
  return kids->Count() == 0;
}

}  // namespace

// Removes the fields whose widgets lie on the page and returns how many were reported, kids and
// emptied parents included. The annotations of all pages are loaded first, because the match
// compares the widget's page and a widget may not know it until then.
int32_t TPDFInteractiveForm::DeletePageFields(TPDFPage* page) {
  if (!page) return 0;
  // The widgets learn their pages.
  if (FPageList)
    for (int32_t i = 0; i < FPageList->Count(); ++i)
      if (TPDFPage* p = FPageList->GetPage(i)) p->Annotations();
  int32_t count = 0;
  auto deleted = [&](TPDFInteractiveFormField* field) {
    ++count;
    if (TPDFDocumentRepository* repository = GetRepository()) repository->FieldDeleted(field);
    if (OnFieldDeleted) OnFieldDeleted(field);
  };
  for (int32_t i = FFields->Count() - 1; i >= 0; --i) {
    TPDFRef<TPDFInteractiveFormField> field(FFields->Items(i));
    if (HasPageReference(field.Get(), page, 0, deleted)) {
      FFields->Remove(field.Get());
      deleted(field.Get());
    }
  }
  return count;
}

// Lists the fields without kids in document order, depth first. For a root A with kids B and C
// followed by a root D, the result is B, C, D. The pointers are not counted and go stale once a
// field is deleted.
std::vector<TPDFInteractiveFormField*> TPDFInteractiveForm::TerminalFields() const {
  std::vector<TPDFInteractiveFormField*> result;
  std::function<void(TPDFInteractiveFormFieldCollection*, int32_t)> walk = [&](TPDFInteractiveFormFieldCollection* c,
                                                                              int32_t depth) {
    if (!c || depth > MaxDepth()) return;
    for (const auto& field : *c) {
      if (field->HasKids())
        walk(field->Kids(), depth + 1);
      else
        result.push_back(field.Get());
    }
  };
  walk(FFields.Get(), 0);
  return result;
}

// Writes the form without a writer: references are made from existing object numbers, so resources
// or fields that have none are left out. The overload with a helper passes the objects themselves.
void TPDFInteractiveForm::Write(TPDFDictionary& out) const {
  AddReferenceTo(out, "DR", FResources.Get());
  out.Add("NeedAppearances", NeedAppearances());
  // The two flags are bits 1 and 2, so a signed, append-only form gives 3.
  int32_t sigFlags = 0;
  if (FSignatureFlags.Contains(TPDFSignatureFlag::sfSignaturesExist)) sigFlags += 1;
  if (FSignatureFlags.Contains(TPDFSignatureFlag::sfAppendOnly)) sigFlags += 2;
  out.Add("SigFlags", sigFlags);
  if (FDefaultAppearanceCommands && FDefaultAppearanceCommands->Count() > 0)
    out.Add("DA", CommandString(*FDefaultAppearanceCommands, PDFDefaultWriterContext(), FResources.Get()));
  out.Add("Q", int32_t(FDefaultTextJustify));
  out.Add("Fields", FFields->ToArray());
}

namespace {

// The field as an element of "Fields" or "Kids" in a save: a signed
// signature field as read (the writer drops it where the signature may go),
// every other field as the object written.
void AddSavedField(TPDFWriterArray& array, TPDFInteractiveFormField* field) {
  if (field->IsSignedAsRead())
    array.Add(TPDFRef<TPDFBase>(new TPDFReference(field->Number(), 0)));
  else
    array.AddReference(static_cast<TPDFObject*>(field));
}

int32_t SignatureFlagsValue(const TPDFSignatureFlags& flags) {
  int32_t value = 0;
  if (flags.Contains(TPDFSignatureFlag::sfSignaturesExist)) value += 1;
  if (flags.Contains(TPDFSignatureFlag::sfAppendOnly)) value += 2;
  return value;
}

}  // namespace

TPDFRef<TPDFBase> TPDFInteractiveForm::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  // When read entries are kept, everything but "Fields" is copied from the dictionary read. The
  // two settings below replace their entry if the model now differs; the form's other properties
  // are saved as they were read.
  if (FDictionary && helper.Context().KeepsReadEntries()) {
    for (const auto& [key, value] : FDictionary->Entries())
      if (key != "Fields") out->TPDFDictionary::Add(key, value.Get());
    TPDFRef<TPDFWriterArray> fields = helper.CreateArray();
    for (const auto& field : *FFields)
      if (field) AddSavedField(*fields, field.Get());
    out->TPDFDictionary::Add("Fields", fields.Get());
    // The comparison uses the same default as DoRead, so a file without the entry does not gain
    // one just by being saved.
    if (NeedAppearances() != FDictionary->GetBoolean("NeedAppearances", false))
      out->TPDFDictionary::Add("NeedAppearances", NeedAppearances());
    if (!(FSignatureFlags == FDictionary->GetSignatureFlags("SigFlags")))
      out->TPDFDictionary::Add("SigFlags", SignatureFlagsValue(FSignatureFlags));
    return TPDFRef<TPDFBase>(out);
  }
  if (FResources) out->AddReference("DR", static_cast<TPDFObject*>(FResources.Get()));
  out->Add("NeedAppearances", NeedAppearances());
  int32_t sigFlags = 0;
  if (FSignatureFlags.Contains(TPDFSignatureFlag::sfSignaturesExist)) sigFlags += 1;
  if (FSignatureFlags.Contains(TPDFSignatureFlag::sfAppendOnly)) sigFlags += 2;
  out->Add("SigFlags", sigFlags);
  if (FDefaultAppearanceCommands && FDefaultAppearanceCommands->Count() > 0)
    out->Add("DA", CommandString(*FDefaultAppearanceCommands, helper.Context(), FResources.Get()));
  out->Add("Q", int32_t(FDefaultTextJustify));
  out->Add("Fields", FFields->Write(helper));
  // The content goes out as one UTF-8 stream, even if it was read from an array of packets.
  if (!FXFAForm.Content.isEmpty()) {
    const QByteArray utf8 = FXFAForm.Content.toUtf8();
    out->AddReference("XFA", std::vector<uint8_t>(utf8.begin(), utf8.end()), true);
  }
  return TPDFRef<TPDFBase>(out);
}

// --- TPDFInteractiveFormField ---

void TPDFInteractiveFormField::Initialize() {
  FEditValue = CreateEditValue();
  // While the provider is locked the handler is not asked and `accept` keeps the value it came
  // with.
  FEditValue->OnChanging = [this](const QString& oldValue, const QString& newValue, bool& accept) {
    TPDFInteractiveFormField* provider = FEditValueProvider ? FEditValueProvider : this;
    if (provider->IsLocked()) return;
    if (OnEditValueChanging) OnEditValueChanging(oldValue, newValue, accept);
  };
  // The change is only noted, on the provider, since that is where ApplyChanges looks. Nothing is
  // redrawn until then, so several changes can share one redraw.
  FEditValue->OnChanged = [this] {
    TPDFInteractiveFormField* provider = FEditValueProvider ? FEditValueProvider : this;
    provider->FEditValueChanged = true;
  };
}

// A field provides its own value until ReadField finds it nameless under a parent.
void TPDFInteractiveFormField::InitProperties() {
  FEditValueProvider = this;
  CopyValueFlags();
}

void TPDFInteractiveFormField::Finalize() {
  FResources = nullptr;
  // The widget may already belong to another field; its back pointer is cleared only if it still
  // names this one.
  if (FWidget && FWidget->FieldObject() == this) FWidget->SetFieldObject(nullptr);
  FWidget = nullptr;
  FParent = nullptr;
  FAppearanceCommands = nullptr;
  FKids = nullptr;
  FTextState = nullptr;
  // Both callbacks capture this field, and the edit value can outlive it through other references,
  // so they are removed before it is let go.
  if (FEditValue) {
    FEditValue->OnChanging = nullptr;
    FEditValue->OnChanged = nullptr;
  }
  FEditValue = nullptr;
  FDictionary = nullptr;
}

TPDFRef<TPDFInteractiveFormCustomFieldEditValue> TPDFInteractiveFormField::CreateEditValue() {
  return PDFCreateObject<TPDFInteractiveFormCustomFieldEditValue>(this);
}

// A field named as its own parent is treated as a root, which keeps the upward walks from circling
// on it.
void TPDFInteractiveFormField::SetOwner(TPDFInteractiveForm* form, TPDFInteractiveFormField* parent) {
  FForm = form;
  FParent = parent == this ? nullptr : parent;
}

void TPDFInteractiveFormField::CopyValueFlags() {
  if (!FEditValue) return;
  FEditValue->SetMultiSelect(MultiSelect());
  FEditValue->SetReadOnly(ReadOnly());
  FEditValue->PerformSilently([&] { FEditValue->SetSorted(Sorted()); });
}

// The nearest dictionary holding the key wins, starting with the field's own. This works during
// reading because DoRead stores FDictionary first and ReadField reads a parent's own entries
// before its kids.
TPDFBase* TPDFInteractiveFormField::InheritedValue(const std::string& key) const {
  int32_t depth = 0;
  for (const TPDFInteractiveFormField* f = this; f && depth <= MaxDepth(); f = f->FParent, ++depth)
    if (f->FDictionary)
      if (TPDFBase* v = f->FDictionary->GetValue(key)) return v;
  return nullptr;
}

void TPDFInteractiveFormField::DoRead(TPDFReaderDictionary* dictionary) {
  FDictionary = dictionary;
  FName = dictionary->GetTextString("T");
  FAlternateName = dictionary->GetTextString("TU");
  FMappingName = dictionary->GetTextString("TM");
  FFieldTypeName.clear();
  dictionary->TryGetString("FT", FFieldTypeName);
  // Presence is kept apart from the value: a kid with "Ff" 0 under a parent with 1 has flags 0,
  // while a kid without "Ff" takes the parent's 1.
  FHasFlags = dictionary->Contains("Ff");
  FFlagsChanged = false;
  FFlags = 0;
  if (FHasFlags) {
    // An "Ff" that is no number counts as 0 (not as the invalid marker, whose bits would make it read-only).
    const int32_t ff = dictionary->GetInteger("Ff", 0);
    FFlags = PDFIsIntegerValid(ff) ? uint32_t(ff) : 0u;
  }
  FTextJustify = dictionary->GetTextJustify();
  FDefaultStyle = dictionary->GetTextString("DS");
  FRichTextData = dictionary->GetTextString("RV");
  // The flags go to the edit value before its values are read, so ReadValues already finds the
  // multiple selection and sorting of this field.
  CopyValueFlags();
  TPDFInteractiveFormField* provider = FEditValueProvider ? FEditValueProvider : this;
  TPDFInteractiveFormCustomFieldEditValue* value = provider->FEditValue.Get();
  if (!value) return;
  // A field without its own "V" or "DV" inherits them.
  value->PerformSilently([&] {
    value->ReadValues(dictionary->Repository(), InheritedValue(value->GetValueKey()),
                      InheritedValue(value->GetDefaultValueKey()));
  });
}

// Reads the field's own entries first and its kids after them, since a kid may need this field's
// type, flags and values. The resources and the default appearance follow at the end.
void TPDFInteractiveFormField::ReadField(TPDFReaderDictionary* dictionary, int32_t number, TPDFFieldReading& reading,
                                         int32_t depth) {
  TPDFObject::Read(dictionary);
  TPDFDocumentRepository* repository = dictionary->Repository();
  // The kids are resolved once: reading the same field again refreshes its entries without walking
  // "Kids" a second time.
  if (!FKidsResolved) {
    FKidsResolved = true;
    TPDFArray* kids = nullptr;
    if (dictionary->TryGetArray("Kids", kids) && kids) {
      TPDFRef<TPDFArray> keep(kids);
      EnsureKids();
      // Each kid once, found in constant time however many there are.
      std::unordered_set<const TPDFInteractiveFormField*> entered;
      for (const auto& kid : *FKids) entered.insert(kid.Get());
      for (int32_t i = 0; i < kids->Count(); ++i) {
        TPDFBase* e = kids->GetElement(i);
        if (!e || e->ObjectType() != otIndirectReference) continue;
        if (TPDFInteractiveFormField* kid = PDFGetInteractiveFormField(repository, e->Number(), FForm, this, reading, depth + 1))
          if (entered.insert(kid).second) FKids->Add(kid);
      }
    } else if (number > 0) {
      // No "Kids" means that field and widget share one dictionary, so the widget is looked up
      // under the field's own number.
      SetWidget(PDFGetWidget(repository, number, nullptr));
    }
  }
  // A nameless kid is one more widget of its parent's field. From here on it edits the parent's
  // value, so two such kids of one parent show the same text.
  if (FName.isEmpty() && FParent) FEditValueProvider = FParent;
  // The form's resources are shared and not copied. Without them an empty set is made, so parsing
  // "DA" has resources to work with in either case.
  FResources = FForm && FForm->Resources() ? TPDFRef<TPDFResources>(FForm->Resources())
                                           : PDFCreateObject<TPDFResources>(this);
  FAppearanceCommands = nullptr;
  std::string da;
  if (dictionary->TryGetString("DA", da)) FAppearanceCommands = PDFParseDefaultAppearance(da, repository, FResources.Get());
  // The text state is made on demand from the field, so the one built before this reading is
  // dropped.
  FTextState = nullptr;
}

TPDFInteractiveFormFieldCollection* TPDFInteractiveFormField::EnsureKids() {
  if (!FKids) FKids = PDFCreateObject<TPDFInteractiveFormFieldCollection>(this);
  return FKids.Get();
}

void TPDFInteractiveFormField::SetWidget(TPDFCustomAnnotation* widget) {
  if (widget == FWidget.Get()) return;
  // The link has two ends. The old widget is released before the new one is taken, otherwise it
  // would go on pointing at a field that no longer shows it.
  if (FWidget && FWidget->FieldObject() == this) FWidget->SetFieldObject(nullptr);
  FWidget.Reset(widget);
  if (widget) {
    widget->MarkAsWidget();
    widget->SetFieldObject(this);
  }
}

// Joins the names from the root down and skips nameless levels: a root "address", a kid "city" and
// a nameless widget below it all lead to "address.city" for the last two.
QString TPDFInteractiveFormField::FullName() const {
  QStringList names;
  int32_t depth = 0;
  for (const TPDFInteractiveFormField* f = this; f && depth <= MaxDepth(); f = f->FParent, ++depth)
    if (!f->FName.isEmpty()) names.prepend(f->FName);
  return names.join(QLatin1Char('.'));
}

std::string TPDFInteractiveFormField::FieldTypeName() const {
  int32_t depth = 0;
  for (const TPDFInteractiveFormField* f = this; f && depth <= MaxDepth(); f = f->FParent, ++depth)
    if (!f->FFieldTypeName.empty()) return f->FFieldTypeName;
  return {};
}

// The nearest field that has flags of its own answers, even when they are 0; a tree without any
// gives 0.
uint32_t TPDFInteractiveFormField::Flags() const {
  int32_t depth = 0;
  for (const TPDFInteractiveFormField* f = this; f && depth <= MaxDepth(); f = f->FParent, ++depth)
    if (f->FHasFlags) return f->FFlags;
  return 0;
}

void TPDFInteractiveFormField::SetFlag(uint32_t bit, bool on) {
  FFlags = on ? (FFlags | bit) : (FFlags & ~bit);
  FHasFlags = true;
  FFlagsChanged = true;
}

// The flag is stored for the save and also passed to the edit value, which keeps its own copy;
// both must change together.
void TPDFInteractiveFormField::SetReadOnly(bool value) {
  SetFlag(ffReadOnly, value);
  if (EditValue()) EditValue()->SetReadOnly(ReadOnly());
}

void TPDFInteractiveFormField::SetMultiSelect(bool value) {
  SetFlag(ffMultiSelect, value);
  if (EditValue()) EditValue()->SetMultiSelect(MultiSelect());
}

// Unlike the two setters above this also applies changes, because sorting can alter the edit value
// and with it what the widgets show.
void TPDFInteractiveFormField::SetSorted(bool value) {
  SetFlag(ffSort, value);
  if (EditValue()) EditValue()->SetSorted(Sorted());
  ApplyChanges();
}

// Locks the widgets of the whole value, taken from the provider, so an edit through one nameless
// kid also covers its siblings. The locks last as long as this object.
TPDFInteractiveFormField::TEditLock::TEditLock(const TPDFInteractiveFormField& field) {
  const TPDFInteractiveFormField* provider = field.FEditValueProvider ? field.FEditValueProvider : &field;
  std::vector<TPDFCustomAnnotation*> widgets = provider->CollectWidgets();
  // Ordering by address makes two threads that edit overlapping fields take the locks in the same
  // sequence, so neither waits for the other in a circle. CollectWidgets lists a widget once, so
  // none is locked twice.
  std::sort(widgets.begin(), widgets.end());
  FLocks.reserve(widgets.size());
  for (TPDFCustomAnnotation* widget : widgets) FLocks.emplace_back(widget->ReadLock());
}

void TPDFInteractiveFormField::SetEditValue(const QString& value) {
  // Held until the function returns, so the new value and the redrawn appearances become visible
  // together.
  TEditLock lock(*this);
  if (EditValue()) EditValue()->SetValue(value);
  ApplyChanges();
}

void TPDFInteractiveFormField::SetExportEditValue(const QString& value) {
  TEditLock lock(*this);
  if (EditValue()) EditValue()->SetExportValue(value);
  ApplyChanges();
}

void TPDFInteractiveFormField::ResetEditValue() {
  TEditLock lock(*this);
  // The default text is set as an export value, not as a display text, the same way
  // SetExportEditValue does.
  if (EditValue()) EditValue()->SetExportValue(EditValue()->DefaultText());
  ApplyChanges();
}

void TPDFInteractiveFormField::ClearEditValue() {
  TEditLock lock(*this);
  if (EditValue()) EditValue()->Clear();
  ApplyChanges();
}

// Turns noted changes into one redraw and one notice. While the field is locked it returns with
// the marks still set, so a call after unlocking makes up for it.
void TPDFInteractiveFormField::ApplyChanges() {
  TPDFInteractiveFormField* provider = FEditValueProvider ? FEditValueProvider : this;
  if (!(provider->FEditValueChanged || provider->FAppearanceChanged) || IsLocked()) return;
  // Cleared before the redraw, so a change made while drawing is marked anew and not lost.
  provider->FEditValueChanged = false;
  provider->FAppearanceChanged = false;
  // The redraw starts at the provider and reaches its kids from there, whichever of them was
  // edited. The notice afterwards goes to the handler of the field that was called.
  provider->AppearanceChanged(provider->ForceAppearanceUpdate());
  if (OnEditValueChanged) OnEditValueChanged();
}

void TPDFInteractiveFormField::AppearanceChanged(bool force) { AppearanceChanged(force, 0); }

void TPDFInteractiveFormField::AppearanceChanged(bool force, int32_t depth) {
  if (depth > MaxDepth()) return;
  // A locked field draws nothing but leaves a mark on the provider, which ApplyChanges picks up
  // later.
  if (IsLocked()) {
    (FEditValueProvider ? FEditValueProvider : this)->FAppearanceChanged = true;
    return;
  }
  // The appearances are built here, so viewers need not be asked to make them.
  if (FForm) FForm->SetNeedAppearances(false);
  if (FWidget) {
    UpdateAppearance(force);
    // The save looks at this count: above 0, "AP" and "AS" are taken from the model instead of the
    // entries read.
    ++FAppearanceCalculationCount;
  }
  if (FKids)
    for (const auto& kid : *FKids) kid->AppearanceChanged(force, depth + 1);
  InteractiveLayerChanged();
}

void TPDFInteractiveFormField::UpdateAppearance(bool force) {
  (void)force;
  BuildAppearance(TPDFAnnotationAppearanceState::asNormal, {});
}

void TPDFInteractiveFormField::BuildAppearance(TPDFAnnotationAppearanceState state, const std::string& appearanceName) {
  std::unique_ptr<TPDFAnnotationAppearanceBuilder> builder = CreateAppearanceBuilder();
  // A field without an appearance builder or a widget keeps whatever appearance it has.
  if (!builder || !FWidget) return;
  // An existing form is drawn again in place, so references to it stay valid; a new one is made
  // when this state has none.
  TPDFXForm* form = FWidget->GetAppearanceForm(state, appearanceName);
  if (!form) form = FWidget->CreateAppearanceForm(state, appearanceName);
  if (!form) return;
  // The drawing names the form's fonts ("DR") from its own resources.
  form->Draw([&] {
    TPDFResources* own = form->EnsureOwnResources();
    if (FForm && FForm->Resources()) own->Merge(FForm->Resources());
  });
  // Finalize runs through this guard's destructor, so the builder is closed even if
  // RebuildAppearance throws.
  struct TFinish {
    TPDFAnnotationAppearanceBuilder& Builder;
    ~TFinish() { Builder.Finalize(); }
  } finish{*builder};
  builder->RebuildAppearance(form);
}

TPDFARGBColor TPDFInteractiveFormField::BackgroundARGBColor() const {
  // "MK" belongs to the widget (the field's own dictionary when they are one).
  TPDFReaderDictionary* source = FWidget && FWidget->RawDictionary() ? FWidget->RawDictionary() : FDictionary.Get();
  if (!source) return TPDFARGBColor::Null();
  TPDFReaderDictionary* mk = nullptr;
  if (!source->TryGetDictionary("MK", mk) || !mk) return TPDFARGBColor::Null();
  const TPDFColor bg = mk->GetColor("BG");
  return bg.IsNull() ? TPDFARGBColor::Null() : TPDFARGBColor::Create(bg);
}

// The cached text state comes from the old commands and has to be made again.
void TPDFInteractiveFormField::SetAppearanceCommands(TPDFCommandList* value) {
  FAppearanceCommands.Reset(value);
  FTextState = nullptr;
}

// An empty list counts as no list, so the search goes on to the parent and at last to the form's
// "DA". The result can be null, and it belongs to the field or form it was found in.
TPDFCommandList* TPDFInteractiveFormField::EffectiveAppearanceCommands() const {
  int32_t depth = 0;
  for (const TPDFInteractiveFormField* f = this; f && depth <= MaxDepth(); f = f->FParent, ++depth)
    if (f->FAppearanceCommands && f->FAppearanceCommands->Count() > 0) return f->FAppearanceCommands.Get();
  return FForm ? FForm->DefaultAppearanceCommands() : nullptr;
}

TPDFInteractiveFormFieldTextState* TPDFInteractiveFormField::TextState() {
  if (!FTextState) FTextState = TPDFInteractiveFormFieldTextState::Create(this);
  return FTextState.Get();
}

// Adds this field's widget and those of its descendants, skipping a widget already in the list.
// TEditLock depends on that, as it locks what it is given.
void TPDFInteractiveFormField::CollectWidgets(std::vector<TPDFCustomAnnotation*>& widgets, int32_t depth) const {
  if (depth > MaxDepth()) return;
  if (FWidget && std::find(widgets.begin(), widgets.end(), FWidget.Get()) == widgets.end())
    widgets.push_back(FWidget.Get());
  if (FKids)
    for (const auto& kid : *FKids) kid->CollectWidgets(widgets, depth + 1);
}

std::vector<TPDFCustomAnnotation*> TPDFInteractiveFormField::CollectWidgets() const {
  std::vector<TPDFCustomAnnotation*> widgets;
  CollectWidgets(widgets, 0);
  return widgets;
}

// Takes the field's widgets, and those of its kids, off their pages, or flattens them. It also
// removes the field from the form's top-level list; removing it from a parent's kids is left to
// Delete.
void TPDFInteractiveFormField::DeleteAnnotation(bool flatten) {
  TPDFInteractiveFormField* provider = FEditValueProvider ? FEditValueProvider : this;
  // The next line may drop the last reference to this field while its widgets are still to be
  // collected.
  TPDFRef<TPDFInteractiveFormField> keep(this);
  if (provider->FForm) provider->FForm->Fields()->Remove(this);
  std::vector<TPDFCustomAnnotation*> widgets = CollectWidgets();
  // Widgets whose page has not loaded its annotations yet learn it now.
  const bool pageless = std::any_of(widgets.begin(), widgets.end(), [](TPDFCustomAnnotation* w) { return !w->Page(); });
  if (pageless && FForm && FForm->PageList())
    for (int32_t i = 0; i < FForm->PageList()->Count(); ++i)
      if (TPDFPage* page = FForm->PageList()->GetPage(i)) page->Annotations();
  // The map groups widgets by page and `order` remembers which page came first. Iterating the map
  // would follow page addresses, which differ between runs. Widgets on A, B, A give the order A,
  // B, with two widgets handled together on A. A widget still without a page is passed over.
  std::map<TPDFPage*, std::vector<TPDFCustomAnnotation*>> byPage;
  std::vector<TPDFPage*> order;
  for (TPDFCustomAnnotation* widget : widgets) {
    TPDFPage* page = widget->Page();
    if (!page) continue;
    if (!byPage.count(page)) order.push_back(page);
    byPage[page].push_back(widget);
  }
  for (TPDFPage* page : order) RemoveWidgetAnnotations(page, byPage[page], flatten);
}

void TPDFInteractiveFormField::WriteProperties(TPDFWriterHelper* helper, TPDFDictionary& out) {
  // With a helper the writer's context may substitute the name; without one the model's own name
  // is used.
  const QString name = helper && !FName.isEmpty() ? helper->Context().GetFormFieldName(FName) : FName;
  if (!name.isEmpty()) out.Add("T", name);
  if (!FAlternateName.isEmpty()) out.Add("TU", FAlternateName);
  if (!FMappingName.isEmpty()) out.Add("TM", FMappingName);
  // This is the effective value: a kid that inherits its flags has them written out in its own
  // dictionary.
  out.Add("Ff", int32_t(Flags()));
  out.Add("Q", int32_t(FTextJustify));
  if (!FDefaultStyle.isEmpty()) out.Add("DS", FDefaultStyle);
  if (!FRichTextData.isEmpty()) out.Add("RV", FRichTextData);
  // A nameless kid leaves the value to its provider, so it is not written twice.
  if (FEditValue && FEditValueProvider == this) FEditValue->Write(out);
}

void TPDFInteractiveFormField::Write(TPDFDictionary& out) { WriteEntries(out, nullptr); }

TPDFRef<TPDFBase> TPDFInteractiveFormField::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  if (FDictionary && helper.Context().KeepsReadEntries())
    WriteKeepingReadEntries(*out, helper);
  else
    WriteEntries(*out, &helper);
  return TPDFRef<TPDFBase>(out);
}

// Tells whether a signature was already in the file. It needs a dictionary that was read and a
// valid number, so a signature field added in memory answers false. The type may be inherited, but
// the signature must be in the field's own dictionary.
bool TPDFInteractiveFormField::IsSignedAsRead() const {
  if (!FDictionary || Number() <= 0 || !PDFIsIntegerValid(Number()) || FieldTypeName() != "Sig") return false;
  if (FDictionary->GetValue("V")) return true;
  // A signature dictionary under "Contents" is the field's signature too.
  TPDFReaderDictionary* contents = nullptr;
  return FDictionary->TryGetDictionary("Contents", contents) && contents;
}

// Starts from the entries read, so keys this model does not know survive the save, and then
// replaces in turn the name, flags, value, other field entries, widget entries and appearance.
void TPDFInteractiveFormField::WriteKeepingReadEntries(TPDFWriterDictionary& out, TPDFWriterHelper& helper) {
  for (const auto& [key, value] : FDictionary->Entries())
    if (key != "Parent" && key != "Kids") out.TPDFDictionary::Add(key, value.Get());
  // "Parent" and "Kids" are rebuilt from the tree, because fields may have been added or removed
  // and the writer assigns the numbers these references need.
  if (FParent) out.TPDFDictionary::Add("Parent", TPDFRef<TPDFBase>(new TPDFWriterReference(helper.RegisterIndirectObject(FParent))));
  if (FKids && FKids->Count() > 0) {
    TPDFRef<TPDFWriterArray> kids = helper.CreateArray();
    for (const auto& kid : *FKids)
      if (kid) AddSavedField(*kids, kid.Get());
    out.TPDFDictionary::Add("Kids", kids.Get());
  }
  // What the model changed since reading.
  const QString name = FName.isEmpty() ? FName : helper.Context().GetFormFieldName(FName);
  // The name is compared after the context's substitution, so a renaming save replaces "T" even
  // when the model did not change it.
  if (name != FDictionary->GetTextString("T")) {
    out.Remove("T");
    if (!name.isEmpty()) out.TPDFDictionary::Add("T", name);
  }
  // Flags that were inherited, or read and left alone, are not written here.
  if (FHasFlags && FFlagsChanged) out.TPDFDictionary::Add("Ff", int32_t(FFlags));
  if (FEditValue && FEditValueProvider == this && !FEditValue->KeepsReadValue()) {
    // The value is written to a scratch dictionary and just its own key is moved over. Removing
    // the key first means that a cleared value also disappears from the file.
    TPDFDictionary values;
    FEditValue->Write(values);
    const std::string key = FEditValue->GetValueKey();
    out.Remove(key);
    if (TPDFBase* value = values.GetValue(key)) out.TPDFDictionary::Add(key, value);
  }
  // Every other entry of the field and of its widget the model changed.
  if (FHasReadEntries) {
    TPDFDictionary now;
    // Written without a helper, exactly as TakeReadEntries did, so a difference between the two
    // comes from the model and not from the settings of this save.
    WriteFieldEntries(now, nullptr);
    std::vector<std::string> changed = PDFChangedEntryKeys(FReadEntries, PDFEntryBytes(now));
    std::erase_if(changed, [](const std::string& key) { return key == "T" || key == "Parent" || key == "Kids"; });
    if (!changed.empty()) {
      TPDFDictionary model;
      // The output itself does need the helper, so the changed entries are written a second time
      // with it.
      WriteFieldEntries(model, &helper);
      PDFReplaceEntries(out, model, changed);
    }
  }
  if (FWidget) {
    // The widget shares this dictionary and keeps its own record of changes. Its appearance is
    // left out here and handled below.
    std::vector<std::string> changed = FWidget->ChangedEntryKeys();
    std::erase_if(changed, [](const std::string& key) { return key == "Parent" || key == "Kids"; });
    if (!changed.empty()) {
      TPDFDictionary model;
      FWidget->WriteEntriesWithoutAppearance(model, &helper);
      PDFReplaceEntries(out, model, changed);
    }
  }
  // Drawn by the field, or by the widget's own builder (a drawing that found
  // no appearance): the appearance of the model.
  if (FWidget && (FAppearanceCalculationCount > 0 || FWidget->AppearanceRebuilt())) {
    TPDFDictionary entries;
    FWidget->WriteEntries(entries, &helper);
    // Both keys are removed before they are set, so an "AS" the model no longer gives does not
    // stay behind beside a new "AP".
    for (const char* key : {"AP", "AS"}) {
      out.Remove(key);
      if (TPDFBase* value = entries.GetValue(key)) out.TPDFDictionary::Add(key, value);
    }
  }
}

void TPDFInteractiveFormField::WriteFieldEntries(TPDFDictionary& out, TPDFWriterHelper* helper) {
  WriteProperties(helper, out);
  if (FAppearanceCommands && FAppearanceCommands->Count() > 0)
    out.Add("DA", CommandString(*FAppearanceCommands, helper ? helper->Context() : PDFDefaultWriterContext(),
                                FResources.Get()));
}

// Remembers how the model writes itself right after reading. WriteKeepingReadEntries compares with
// this and not with the file's own entries, since the model may word an untouched entry
// differently and would then seem changed.
void TPDFInteractiveFormField::TakeReadEntries() {
  FHasReadEntries = false;
  FReadEntries.clear();
  if (!FDictionary) return;
  try {
    TPDFDictionary entries;
    WriteFieldEntries(entries, nullptr);
    FReadEntries = PDFEntryBytes(entries);
    FHasReadEntries = true;
  } catch (...) {
    // Without a usable record the comparison is skipped at save time, and the entries are kept as
    // read instead of the whole reading failing.
    FReadEntries.clear();
  }
}

// Writes the field from the model alone. A field with a widget merges the widget's entries into
// the same dictionary; one without writes "Kids" instead. Without a helper, references depend on
// object numbers that already exist.
void TPDFInteractiveFormField::WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) {
  out.AddName("Type", "Annot");
  if (!FFieldTypeName.empty()) out.AddName("FT", FFieldTypeName);
  if (helper && FParent)
    out.Add("Parent", TPDFRef<TPDFBase>(new TPDFWriterReference(helper->RegisterIndirectObject(FParent))));
  else
    AddReferenceTo(out, "Parent", FParent);
  WriteProperties(helper, out);
  if (FWidget) {
    FWidget->WriteEntries(out, helper);
  } else if (FKids) {
    out.Add("Kids", helper ? FKids->Write(*helper) : TPDFRef<TPDFBase>(FKids->ToArray()));
  }
  if (FAppearanceCommands && FAppearanceCommands->Count() > 0)
    out.Add("DA", CommandString(*FAppearanceCommands, helper ? helper->Context() : PDFDefaultWriterContext(),
                                FResources.Get()));
}

// --- Reading fields through the repository ---

TPDFInteractiveFormField* PDFGetInteractiveFormField(TPDFDocumentRepository* repository, int32_t number,
                                                     TPDFInteractiveForm* form, TPDFInteractiveFormField* parent,
                                                     TPDFFieldReading& reading, int32_t depth) {
  if (!repository || number <= 0 || !PDFIsIntegerValid(number)) return nullptr;
  // Past either limit the field is left out and reading goes on with the others. Count rises for
  // fields created below, not for ones found in the cache.
  if (depth > MaxDepth() || reading.Count >= TPDFLimits::Default().MaxFormFields) return nullptr;
  // Entered before anything is read, so a kid that names one of its ancestors ends here and the
  // recursion cannot circle.
  if (!reading.Visited.insert(number).second) return nullptr;
  TPDFDocumentRepository::TLock lock(*repository);
  TPDFObject* cached = nullptr;
  if (repository->TryGetInteractiveFormField(number, cached) && cached)
    return dynamic_cast<TPDFInteractiveFormField*>(cached);
  TPDFReaderDictionary* dictionary = repository->GetReaderDictionary(number);
  if (!dictionary) return nullptr;
  TPDFRef<TPDFReaderDictionary> keep(dictionary);
  ++reading.Count;
  std::string type;
  // "FT" can be inherited, and the parent already knows its type because ReadField reads its own
  // entries before its kids.
  if (!dictionary->TryGetString("FT", type) && parent) type = parent->FieldTypeName();
  TPDFRef<TPDFInteractiveFormField> field;
  TPDFObjectClass objectClass = nullptr;
  if (!type.empty() && PDFTryGetObjectClass(TPDFObjectFamily::ofField, type, objectClass) && objectClass &&
      objectClass->InheritsFrom(TPDFInteractiveFormField::StaticClass()))
    field = TPDFRef<TPDFInteractiveFormField>(
        dynamic_cast<TPDFInteractiveFormField*>(repository->CreateObject(objectClass, repository->Parent()).Get()));
  // A missing or unregistered type still gives a plain field, so its name, kids and entries stay
  // in the tree.
  if (!field) field = TPDFObject::CreateEx<TPDFInteractiveFormField>(repository);
  // Owner and parent are set before reading, because ReadField takes inherited values, the form's
  // resources and the value provider from them.
  field->SetOwner(form, parent);
  field->SetNumber(number);
  // Cached before it is read, so a lookup of this number made during the reading finds this object
  // and does not build a second one.
  repository->CacheInteractiveFormField(number, field.Get());
  field->PerformSilently([&] { field->ReadField(dictionary, number, reading, depth); });
  field->SetNumber(number);
  field->TakeReadEntries();
  repository->FieldAdded(field.Get());
  return field.Get();
}

namespace {

TPDFInteractiveForm* FormOf(TPDFCatalog& catalog) { return dynamic_cast<TPDFInteractiveForm*>(catalog.Form()); }

// A link whose own destination, or whose go-to action's destination, lies
// on the page. Destinations that cannot be read lead nowhere.
bool LinkLeadsTo(TPDFCatalog& catalog, TPDFCustomAnnotation* annotation, TPDFPage* page) {
  if (!annotation || annotation->Subtype() != "Link") return false;
  TPDFReaderDictionary* dictionary = annotation->RawDictionary();
  if (!dictionary) return false;
  try {
    // "Dest" is tried first. If it leads to another page, the action under "A" still gets its say,
    // and there the go-to destination decides.
    if (TPDFRef<TPDFDestinationInfo> info = PDFReadDestinationInfo(&catalog, dictionary, "Dest"))
      if (TPDFCustomDestination* destination = info->GetDestination(&catalog, true))
        if (destination->Page() == page) return true;
    if (TPDFBase* raw = dictionary->GetValue("A"))
      if (TPDFRef<TPDFCustomAction> action = PDFReadAction(dictionary->Repository(), raw))
        if (auto* jump = dynamic_cast<TPDFGoToAction*>(action.Get()))
          if (TPDFCustomDestination* destination = jump->Destination()) return destination->Page() == page;
  } catch (const EPDFException&) {
    return false;
  }
  return false;
}

// The attachment of a file attachment annotation ("FS"); nullptr for none.
TPDFFileAttachment* AttachmentOf(TPDFCustomAnnotation* annotation) {
  if (!annotation || annotation->Subtype() != "FileAttachment") return nullptr;
  TPDFReaderDictionary* dictionary = annotation->RawDictionary();
  if (!dictionary) return nullptr;
  try {
    TPDFRef<TPDFFileSpecification> specification =
        TPDFFileSpecification::ReadFrom(dictionary->Repository(), nullptr, dictionary->GetValue("FS"));
    // Only an "FS" object of the file outlives this call: the repository keeps it.
    return specification && specification->Number() > 0 ? specification->Attachment() : nullptr;
  } catch (const EPDFException&) {
    return nullptr;
  }
}

}  // namespace

// Prepares for the removal of a page: picks out the links that lead to it and drops from the
// catalog the files of attachment annotations handed to the second callback. It compares page
// pointers, so the page must still exist.
void PDFDeletePageLinksAndAnnotations(TPDFCatalog& catalog, TPDFPage* page) {
  TPDFPageList* list = catalog.Pages();
  if (!list || !page) return;
  std::vector<TPDFPage*> pages;
  for (int32_t i = 0; i < list->Count(); ++i) pages.push_back(list->GetPage(i));
  PDFDeletePageAnnotations(
      pages, page, [&](TPDFCustomAnnotation* annotation) { return LinkLeadsTo(catalog, annotation, page); },
      [&](TPDFCustomAnnotation* annotation) {
        if (TPDFFileAttachment* attachment = AttachmentOf(annotation)) catalog.RemoveAttachment(attachment);
      });
}

// Returns the catalog's form, making an empty one when there is none; `made` tells the caller
// which it was. The catalog holds the form, and the pointer returned is not counted.
TPDFInteractiveForm* PDFEnsureInteractiveForm(TPDFCatalog& catalog, bool* made) {
  if (made) *made = false;
  if (TPDFInteractiveForm* form = FormOf(catalog)) {
    // Adding fields needs the page list to turn a page index into a page, so a form that came
    // without one gets it here.
    if (!form->PageList()) form->SetPageList(catalog.Pages());
    return form;
  }
  TPDFDocumentRepository* repository = catalog.GetRepository();
  TPDFRef<TPDFInteractiveForm> form = repository ? repository->CreateInteractiveForm()
                                                 : TPDFObject::CreateEx<TPDFInteractiveForm>(nullptr);
  form->SetPageList(catalog.Pages());
  catalog.SetForm(TPDFRef<TPDFObject>(form.Get()));
  if (made) *made = true;
  return form.Get();
}

// Installs the functions through which the catalog reads, writes and queries its form without
// knowing the form's class. It must run before a catalog is read, or the form is not picked up.
void PDFRegisterFormHooks() {
  PDFRegisterAnnotationStates();
  TPDFCatalog::TFormHooks& hooks = TPDFCatalog::FormHooks();
  hooks.ReadForm = [](TPDFCatalog& catalog, TPDFReaderDictionary*) {
    TPDFRef<TPDFInteractiveForm> form = TPDFInteractiveForm::Read(catalog.GetRepository(), catalog.Dictionary());
    if (form) form->SetPageList(catalog.Pages());
    // Also called with a null form, so a catalog without a readable "AcroForm" ends up with none.
    catalog.SetForm(TPDFRef<TPDFObject>(form.Get()));
  };
  hooks.WriteForm = [](TPDFCatalog& catalog, TPDFWriterHelper& helper) -> TPDFRef<TPDFBase> {
    TPDFInteractiveForm* form = FormOf(catalog);
    if (!form) return nullptr;
    // Every field of the tree is numbered before any page is written, so
    // that the pages' references to the widgets read name the fields written.
    std::function<void(TPDFInteractiveFormFieldCollection*, int32_t)> enter =
        [&](TPDFInteractiveFormFieldCollection* fields, int32_t depth) {
          if (!fields || depth > MaxDepth()) return;
          for (const auto& field : *fields) {
            // A signed field keeps its read number and is referred to by it, so neither it nor
            // anything below it is registered.
            if (!field || field->IsSignedAsRead()) continue;
            helper.RegisterIndirectObject(field.Get());
            enter(field->Kids(), depth + 1);
          }
        };
    enter(form->Fields(), 0);
    TPDFRef<TPDFBase> written = form->Write(helper);
    TPDFBase* read = catalog.Dictionary() ? catalog.Dictionary()->GetValue("AcroForm") : nullptr;
    // A form stored directly in the catalog is returned inline as it was. One read through a
    // reference, and one new to the file, becomes an indirect object.
    if (read && read->ObjectType() != otIndirectReference) return written;
    // An indirect form stays an indirect object.
    return TPDFRef<TPDFBase>(new TPDFWriterReference(helper.RegisterIndirectObject(helper.CreateIndirectObject(written.Get()))));
  };
  hooks.HasFields = [](TPDFCatalog& catalog) {
    TPDFInteractiveForm* form = FormOf(catalog);
    return form && form->Fields() && form->Fields()->Count() > 0;
  };
  hooks.PageAnnotations = [](TPDFPage* page) {
    std::vector<TPDFObject*> annotations;
    if (page) page->ForEachAnnotation([&](TPDFCustomAnnotation* annotation) { annotations.push_back(annotation); });
    return annotations;
  };
  // Links and annotations are cleared first, then the fields. DeletePageFields needs the page
  // object, so this belongs before the page is destroyed.
  hooks.PageDeleting = [](TPDFCatalog& catalog, TPDFPage* page) {
    PDFDeletePageLinksAndAnnotations(catalog, page);
    if (TPDFInteractiveForm* form = FormOf(catalog)) form->DeletePageFields(page);
  };
  // Lets the attachment list include files that hang on page annotations and not on the catalog.
  // Annotations without a usable "FS" add nothing.
  TPDFFileAttachmentList::AnnotationAttachments() = [](TPDFCatalog& catalog) {
    std::vector<TPDFFileAttachment*> attachments;
    TPDFPageList* pages = catalog.Pages();
    for (int32_t i = 0; pages && i < pages->Count(); ++i)
      pages->GetPage(i)->ForEachAnnotation([&](TPDFCustomAnnotation* annotation) {
        if (TPDFFileAttachment* attachment = AttachmentOf(annotation)) attachments.push_back(attachment);
      });
    return attachments;
  };
}

// Undoes PDFRegisterFormHooks completely: the whole hook record is replaced by an empty one, so
// hooks set by others in the same record go as well.
void PDFUnregisterFormHooks() {
  PDFUnregisterAnnotationStates();
  TPDFCatalog::FormHooks() = {};
  TPDFFileAttachmentList::AnnotationAttachments() = nullptr;
}

}  // namespace pdf

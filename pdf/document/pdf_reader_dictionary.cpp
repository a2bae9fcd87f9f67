/*
 * Looks up entries of a dictionary read from a document and turns them into typed results. The
 * getters here that need the value itself go through GetObject, which follows an indirect
 * reference by way of the repository, while GetObjectNumber looks at the stored entry. An entry of
 * the wrong kind is treated like a missing one: the caller gets nullptr, false or a default.
 */
#include "pdf/document/pdf_reader_dictionary.h"

#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_document_repository.h"

namespace pdf {

void TPDFReaderDictionary::ResolveReferences(TPDFArray* array) const {
  if (!array || !FRepository) return;
  // Held for the whole loop, so other holders of this lock cannot come in between two lookups.
  TPDFDocumentRepository::TLock lock(*FRepository);
  for (int32_t i = 0; i < array->Count(); ++i) {
    TPDFBase* element = array->GetElement(i);
    // Only the array's own elements are replaced; references inside nested arrays or dictionaries
    // stay as they are.
    if (element && element->ObjectType() == otIndirectReference)
      array->SetElement(i, FRepository->FindObject(element->Number()));
  }
}

TPDFBase* TPDFReaderDictionary::GetObject(const std::string& key) const {
  TPDFBase* value = GetValue(key);
  // Without a repository the reference itself is returned, and the casts in the typed getters then
  // fail as if the key were absent.
  if (value && FRepository && value->ObjectType() == otIndirectReference) return FRepository->FindObject(value->Number());
  return value;
}

bool TPDFReaderDictionary::TryGetArray(const std::string& key, TPDFArray*& value) const {
  // The output is overwritten on failure too, so a default the caller put there does not survive.
  value = dynamic_cast<TPDFArray*>(GetObject(key));
  return value != nullptr;
}

TPDFReaderDictionary* TPDFReaderDictionary::GetDictionary(const std::string& key, const std::string& alternateKey) const {
  TPDFReaderDictionary* value = nullptr;
  if (TryGetDictionary(key, value)) return value;
  // Also reached when the first key exists but holds something other than a dictionary.
  if (!alternateKey.empty() && TryGetDictionary(alternateKey, value)) return value;
  return nullptr;
}

bool TPDFReaderDictionary::TryGetDictionary(const std::string& key, TPDFReaderDictionary*& value) const {
  value = dynamic_cast<TPDFReaderDictionary*>(GetObject(key));
  return value != nullptr;
}

bool TPDFReaderDictionary::TryGetStreamDictionary(const std::string& key, TPDFReaderDictionary*& value) const {
  if (auto* stream = dynamic_cast<TPDFStream*>(GetObject(key))) {
    // A stream whose dictionary is not a reader dictionary gives false, with no second try below.
    value = dynamic_cast<TPDFReaderDictionary*>(stream->Dictionary());
    // A stream's dictionary already knows its stream (SetDictionary links it).
    return value != nullptr;
  }
  return TryGetDictionary(key, value);
}

int32_t TPDFReaderDictionary::GetObjectNumber(const std::string& key) const {
  // The stored entry is enough, as a reference carries its target's number; this works without a
  // repository too.
  const TPDFBase* value = GetValue(key);
  if (!value || value->Number() == 0 || !PDFIsIntegerValid(value->Number())) return PDFInvalidValue;
  return value->Number();
}

TPDFRef<TPDFObject> TPDFReaderDictionary::GetAction(const std::string& key) const {
  if (!FRepository) return nullptr;
  auto* dictionary = dynamic_cast<TPDFReaderDictionary*>(GetObject(key));
  if (!dictionary) return nullptr;
  return FRepository->CreateAction(dictionary);
}

TPDFAnnotationHighlightingMode TPDFReaderDictionary::GetAnnotationHighlightingMode() const {
  std::string name;
  // The length test also protects name[0] from an empty name.
  if (!TryGetString("H", name) || name.size() != 1) return TPDFAnnotationHighlightingMode::ahmNone;
  switch (name[0]) {
    case 'N': return TPDFAnnotationHighlightingMode::ahmNone;
    case 'I': return TPDFAnnotationHighlightingMode::ahmInvert;
    case 'O': return TPDFAnnotationHighlightingMode::ahmOutline;
    case 'P': return TPDFAnnotationHighlightingMode::ahmPush;
    case 'T': return TPDFAnnotationHighlightingMode::ahmToggle;
    default: return TPDFAnnotationHighlightingMode::ahmNone;
  }
}

TPDFColor TPDFReaderDictionary::GetColor(const std::string& key) const {
  TPDFArray* array = nullptr;
  if (!TryGetArray(key, array)) return TPDFColor::Null();
  const int32_t count = array->Count();
  if (count != 1 && count != 3 && count != 4) return TPDFColor::Null();
  for (const auto& element : array->ElementList()) {
    const TPDFBaseType type = element->ObjectType();
    // Elements are not resolved here, so an array holding a reference to a number gives the null
    // colour: [0 0.5 1] passes, [0 0.5 5 0 R] does not.
    if (type != otInteger && type != otDouble) return TPDFColor::Null();
  }
  return TPDFColor::Create(array);
}

TPDFTextJustify TPDFReaderDictionary::GetTextJustify() const {
  switch (GetInteger("Q", 0)) {
    case 1: return TPDFTextJustify::tjCentered;
    case 2: return TPDFTextJustify::tjRightJustified;
    default: return TPDFTextJustify::tjLeftJustified;
  }
}

void TPDFReaderDictionary::PopulateList(const std::string& key,
                                        const std::function<void(const QString&)>& procedure) const {
  // Calling an empty std::function would throw.
  if (!procedure) return;
  TPDFBase* value = GetObject(key);
  if (!value) return;
  if (value->ObjectType() == otString) {
    procedure(static_cast<TPDFString*>(value)->Text());
    return;
  }
  auto* array = dynamic_cast<TPDFArray*>(value);
  if (!array) return;
  // The procedure runs during this walk and must not add or remove elements of the array.
  for (const auto& element : array->ElementList()) {
    TPDFBase* item = element.Get();
    if (item->ObjectType() == otIndirectReference && FRepository) item = FRepository->FindObject(item->Number());
    // The null test covers a reference that names nothing; one left unresolved for lack of a
    // repository fails the type test.
    if (item && item->ObjectType() == otString) procedure(static_cast<TPDFString*>(item)->Text());
  }
}

}  // namespace pdf

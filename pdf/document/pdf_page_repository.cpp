// The repository's operations that make pages, resources, XObjects and
// document images.

#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_image_storage.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/document/pdf_xobject.h"

namespace pdf {

TPDFRef<TPDFPageList> TPDFDocumentRepository::CreatePageList() {
  return TPDFObject::CreateEx<TPDFPageList>(this);
}

// The result is never null: without a readable catalog, or with a "Pages" entry that leads to no
// dictionary, the caller gets the list with no pages in it.
TPDFRef<TPDFPageList> TPDFDocumentRepository::ReadPageList() {
  TPDFRef<TPDFPageList> pages = CreatePageList();
  TLock lock(*this);
  TPDFDictionary* root = Root();
  auto* catalog = dynamic_cast<TPDFReaderDictionary*>(root);
  if (!catalog) return pages;
  // Holds the catalog while further lookups run, since only a plain pointer to it was obtained.
  TPDFRef<TPDFReaderDictionary> keepCatalog(catalog);
  TPDFBase* stored = catalog->GetValue("Pages");
  TPDFReaderDictionary* dictionary = nullptr;
  if (stored && stored->ObjectType() == otIndirectReference) {
    if (!TryGetDictionary(stored->Number(), dictionary)) return pages;
    // The list takes this number as already visited when it reads, so a kid that refers back to
    // the root is skipped instead of being read again.
    dictionary->SetNumber(stored->Number());
  } else {
    dictionary = dynamic_cast<TPDFReaderDictionary*>(stored);
  }
  if (!dictionary) return pages;
  TPDFRef<TPDFReaderDictionary> keep(dictionary);
  pages->PerformSilently([&] { pages->Read(dictionary); });
  return pages;
}

// A referenced dictionary gives one shared object per number, kept among the resolved objects; a
// direct dictionary gives a new object at each call. Null means there are no usable resources, and
// the page tree then looks to the parent.
TPDFRef<TPDFResources> TPDFDocumentRepository::GetResources(TPDFBase* raw) {
  if (!raw) return nullptr;
  TLock lock(*this);
  if (raw->ObjectType() == otIndirectReference) {
    const int32_t number = raw->Number();
    if (auto* existing = dynamic_cast<TPDFResources*>(ResolvedObject(number))) return existing;
    if (ResolvedObject(number)) return nullptr;  // a model object of another kind
    TPDFReaderDictionary* dictionary = nullptr;
    if (!TryGetDictionary(number, dictionary) || dictionary->ObjectType() != otDictionary) return nullptr;
    TPDFRef<TPDFReaderDictionary> keep(dictionary);
    TPDFRef<TPDFResources> resources = TPDFObject::CreateEx<TPDFResources>(this);
    resources->SetNumber(number);
    // Stored before it reads, as for forms below: content that leads back to the same number finds
    // this object rather than starting a second read without end.
    StoreResolvedObject(number, resources.Get());
    resources->Read(dictionary);
    return resources;
  }
  auto* dictionary = dynamic_cast<TPDFReaderDictionary*>(raw);
  if (!dictionary || dictionary->ObjectType() != otDictionary) return nullptr;
  TPDFRef<TPDFResources> resources = TPDFObject::CreateEx<TPDFResources>(this);
  resources->Read(dictionary);
  return resources;
}

// Looks from the cheapest source to the dearest: resolved objects, objects made in memory,
// registered images, then the stream itself. An object already resolved as another kind gives null
// and is not read again. The caller gets a plain pointer, not a reference of its own.
TPDFXObject* TPDFDocumentRepository::GetXObject(int32_t number, bool imageWithoutSubtype) {
  TLock lock(*this);
  if (TPDFBase* existing = ResolvedObject(number)) return dynamic_cast<TPDFXObject*>(existing);
  // A form or image made in memory, stored under its number itself.
  if (auto* made = dynamic_cast<TPDFXObject*>(FindObject(number))) return made;
  // An image of the number still registered (one image object per stream).
  if (TPDFDocumentImage* registered = nullptr; ImageDataStorage().TryGetReference(number, registered)) {
    StoreResolvedObject(number, registered);
    return registered;
  }
  TPDFStream* stream = nullptr;
  if (!TryGetStream(number, stream) || !stream) return nullptr;
  auto* dictionary = dynamic_cast<TPDFReaderDictionary*>(stream->Dictionary());
  if (!dictionary) return nullptr;
  TPDFRef<TPDFReaderDictionary> keep(dictionary);
  dictionary->SetNumber(number);
  std::string subtype;
  dictionary->TryGetString("Subtype", subtype);
  TPDFRef<TPDFXObject> object;
  // A stream without "Subtype" is ambiguous, so the caller decides: with `imageWithoutSubtype`
  // true it is read as an image, with false it falls through to null. A subtype that is present is
  // not overridden by the flag.
  if (subtype == "Image" || (subtype.empty() && imageWithoutSubtype)) {
    std::unordered_set<int32_t> reading;
    TPDFRef<TPDFDocumentImage> image = TPDFDocumentImage::ReadImage(PDFRepositoryRoot(this), dictionary, reading);
    if (image) image->SetNumber(number);  // registered under its number
    ImageDataStorage().Register(image.Get());
    object = image;
  } else if (subtype == "Form") {
    TPDFRef<TPDFXForm> form = TPDFObject::CreateEx<TPDFXForm>(this);
    form->SetNumber(number);
    // Stored before it reads: resources that name the form find it.
    StoreResolvedObject(number, form.Get());
    form->PerformSilently([&] { form->Read(dictionary); });
    object = form;
  } else {
    return nullptr;
  }
  object->SetNumber(number);
  StoreResolvedObject(number, object.Get());
  return object.Get();
}

// A number that names a form gives null here, though the form has then been read and stored.
TPDFDocumentImage* TPDFDocumentRepository::GetDocumentImage(int32_t number, bool imageWithoutSubtype) {
  return dynamic_cast<TPDFDocumentImage*>(GetXObject(number, imageWithoutSubtype));
}

// GetXObject calls this with the repository lock already held, so the lock must be one that the
// same thread can take again. The storage is made at the first call and shared by later ones.
TPDFDocumentImageDataStorage& TPDFDocumentRepository::ImageDataStorage() {
  TLock lock(*this);
  if (!FImageDataStorage) FImageDataStorage = std::make_shared<TPDFDocumentImageDataStorage>();
  return *FImageDataStorage;
}

}  // namespace pdf

/*
 * Hands out what is known about one open document by asking the document anew on each lookup, and
 * caches just the page states and, inside them, the annotation states. A lookup that meets a
 * missing document or catalog answers nullptr. Both caches fill on first request, and a layout
 * change or Finalize empties them.
 */
#include "pdf/document/pdf_document_state.h"

#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_image_storage.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_page_tree.h"

namespace pdf {

TPDFPageState::TFactory& TPDFPageState::AnnotationStateFactory() {
  static TFactory factory;
  return factory;
}

const TPDFAnnotationStateList& TPDFPageState::AnnotationStateList() {
  if (!FAnnotationStateList) {
    FAnnotationStateList = std::make_unique<TPDFAnnotationStateList>();
    // The empty list is stored before the factory runs, so a factory that reads this page's list
    // gets the empty one instead of recursing. Without a factory the empty list stays cached.
    if (AnnotationStateFactory()) *FAnnotationStateList = AnnotationStateFactory()(*this);
  }
  return *FAnnotationStateList;
}

TPDFRef<TPDFDocumentState> TPDFDocumentState::Create(TPDFDocument* document) {
  TPDFRef<TPDFDocumentState> state = PDFCreateObject<TPDFDocumentState>(document ? document->Catalog() : nullptr);
  state->SetDocument(document);
  return state;
}

void TPDFDocumentState::Finalize() {
  FPageStates.clear();
  TPDFObject::Finalize();
}

TPDFCatalog* TPDFDocumentState::Catalog() const { return FDocument ? FDocument->Catalog() : nullptr; }

TPDFPageList* TPDFDocumentState::Pages() const { return Catalog() ? Catalog()->Pages() : nullptr; }

TPDFDocumentImageDataStorage* TPDFDocumentState::ImageDataStorage() const {
  TPDFDocumentRepository* repository = FDocument ? FDocument->Repository() : nullptr;
  return repository ? &repository->ImageDataStorage() : nullptr;
}

TPDFInteractiveForm* TPDFDocumentState::AcroForm() const {
  return Catalog() ? dynamic_cast<TPDFInteractiveForm*>(Catalog()->Form()) : nullptr;
}

bool TPDFDocumentState::IsEmpty() const { return !Catalog() || Catalog()->IsEmpty(); }

TPDFPageState* TPDFDocumentState::GetPageState(int32_t pageIndex) {
  auto it = FPageStates.find(pageIndex);
  if (it != FPageStates.end()) return it->second.get();
  TPDFPageList* pages = Pages();
  if (!pages) throw std::out_of_range("page index");
  // The page is fetched before anything is stored, so an index the list refuses leaves no entry
  // behind.
  TPDFPage* page = pages->GetPage(pageIndex);
  auto state = std::make_unique<TPDFPageState>(this, page, pageIndex);
  TPDFPageState* result = state.get();
  FPageStates.emplace(pageIndex, std::move(state));
  return result;
}

void TPDFDocumentState::Update(TPDFDocumentChanges changes) {
  // Pointers from GetPageState die here, so holders must ask again after a layout change.
  if (changes.Contains(TPDFDocumentChange::dcLayout)) FPageStates.clear();
}

}  // namespace pdf

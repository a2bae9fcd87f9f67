#pragma once
// The per-document state that everything showing or exporting the document
// shares: the rotation of all pages and a state per page, built on first
// use, with a state per annotation (made by a factory the annotation code
// installs). Page states are dropped when the document reports a layout
// change, so a cached state never describes another page.

#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_document_object.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace pdf {

class TPDFCatalog;
class TPDFDocument;
class TPDFDocumentImageDataStorage;
class TPDFInteractiveForm;
class TPDFPage;
class TPDFPageList;
class TPDFPageState;

// What the state of one annotation offers.
class IPDFAnnotationState {
 public:
  virtual ~IPDFAnnotationState() = default;
  virtual void* FirstQuery() const { return nullptr; }
  virtual QString Name() const = 0;
  virtual bool IsReadOnly() const = 0;
  virtual TPDFPageRect PageRect() const = 0;
  virtual void* SecondQuery() const { return nullptr; }
  virtual bool IsVisible() const = 0;
  virtual void* StateObject() { return this; }
};
using TPDFAnnotationStateList = std::vector<std::shared_ptr<IPDFAnnotationState>>;

class TPDFPageState {
 public:
  TPDFPageState(class TPDFDocumentState* documentState, TPDFPage* page, int32_t pageIndex)
      : FDocumentState(documentState), FPage(page), FPageIndex(pageIndex) {}
  TPDFDocumentState* DocumentState() const { return FDocumentState; }
  TPDFPage* Page() const { return FPage; }
  int32_t PageIndex() const { return FPageIndex; }
  // Built on first read by the installed factory (empty without one).
  const TPDFAnnotationStateList& AnnotationStateList();

  // Makes the annotation states of a page (installed by the annotation code).
  using TFactory = std::function<TPDFAnnotationStateList(TPDFPageState&)>;
  static TFactory& AnnotationStateFactory();

 private:
  TPDFDocumentState* FDocumentState;
  TPDFPage* FPage;
  int32_t FPageIndex;
  std::unique_ptr<TPDFAnnotationStateList> FAnnotationStateList;
};

// The rotation answered through IPDFRotatedDocumentState is the view
// rotation of every page: export and render parameters made for the state
// take it, and a viewer keeps its rotation here.
class TPDFDocumentState : public TPDFObject, public IPDFRotatedDocumentState {
  PDF_OBJECT_CLASS(TPDFDocumentState, TPDFObject, "")
 public:
  TPDFDocumentState() = default;
  // A state of the document, its parent the document's catalog.
  static TPDFRef<TPDFDocumentState> Create(TPDFDocument* document);

  TPDFDocument* Document() const { return FDocument; }
  TPDFCatalog* Catalog() const;
  TPDFPageList* Pages() const;
  TPDFDocumentImageDataStorage* ImageDataStorage() const;
  // The document's interactive form (nullptr without one).
  TPDFInteractiveForm* AcroForm() const;
  // IPDFRotatedDocumentState
  TPDFRotationAngle RotationAngle() const override { return FRotationAngle; }
  void SetRotationAngle(TPDFRotationAngle value) { FRotationAngle = value; }
  // The catalog has no page.
  bool IsEmpty() const;
  // The cached state of the page, else a new one (std::out_of_range outside the list).
  TPDFPageState* GetPageState(int32_t pageIndex);
  int32_t PageStateCount() const { return int32_t(FPageStates.size()); }
  // Called with every change the document reports; drops the page states
  // on a layout change.
  virtual void Update(TPDFDocumentChanges changes);

 protected:
  void Finalize() override;
  void SetDocument(TPDFDocument* document) { FDocument = document; }

 private:
  TPDFDocument* FDocument = nullptr;
  std::map<int32_t, std::unique_ptr<TPDFPageState>> FPageStates;
  TPDFRotationAngle FRotationAngle = TPDFRotationAngle::ra0;
};

}  // namespace pdf

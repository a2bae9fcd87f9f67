#pragma once
// The viewer control's document state: on the custom state's screen factors
// and conversions, a cache of each page's interactive content, built once
// per page on first request and emptied with every document change and
// every change of what the viewer lets the user point at.
//
// The cache keeps the contents of the pages in view and of at most
// PageContentReserve pages more, the ones used last; the others are let go
// and built again when asked for.
//
// A page's content: the recognised images, a copy of the recognised text
// lines, and the annotations the user may point at, select or edit. The
// content list holds the images first, then the admitted annotations in the
// page's order. A page whose recognition fails keeps an empty content until
// the cache is next emptied (the failure is logged once per page).
//
// The view-info class registry maps a document-object class (an annotation
// or form-field class, or the recognised image) to the cell class that
// shows such objects; a lookup walks up the class's ancestors, so the
// nearest registered class wins.
//
// Main thread only; annotations are read under the repository lock and the
// annotation's read lock, since the renderer builds appearances meanwhile.

#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_recognized_content.h"
#include "pdf/viewer/document_state.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace pdf {

class TFolivexerContainerController;
class TFolivexerDocumentObjectViewInfo;
class TPDFCustomAnnotation;
class TPDFTextLine;
class TPDFWidgetAnnotation;
class IFolivexerPageGeometry;

// What the viewer recognises on its pages: {images, text}, annotations when
// allowed; images and text each only when allowed; fields left out of the
// recognition while they are edited in place.
TPDFRecognitionObjects FolivexerRecognitionObjects(bool annotations, bool images, bool text, bool allowEdit);
// Annotations other than widgets when annotations are recognised; widgets only while fields are edited in place.
bool FolivexerAdmitsAnnotation(TPDFRecognitionObjects objects, bool allowEdit, bool isWidget);

// What the state asks of the viewer.
class IFolivexerDocumentStateHost {
 public:
  virtual ~IFolivexerDocumentStateHost() = default;
  virtual TPDFRecognitionObjects ContentRecognitionObjects() const = 0;
  virtual bool AllowFormEdit() const = 0;
  // Link annotations are admitted also when other annotations are not.
  virtual bool AdmitLinks() const { return false; }
  // The document reported a change of its interactive layer.
  virtual void InteractiveLayerChanged() {}
};

class TFolivexerDocumentState : public TFolivexerCustomDocumentState {
  PDF_OBJECT_CLASS(TFolivexerDocumentState, TFolivexerCustomDocumentState, "")
 public:
  // One page's content.
  struct TPageContent {
    // The admitted annotations, in the page's order.
    TPDFObjectList<TPDFCustomAnnotation> AnnotationList;
    // The images, then the admitted annotations.
    TPDFObjectList<TPDFReferencedObject> ContentList;
    TPDFImageList ImageList;
    TPDFTextLineList TextLineList;
  };

  TFolivexerDocumentState() = default;
  static TPDFRef<TFolivexerDocumentState> Create(TPDFDocument* document, TPDFDocumentCustomViewer* viewer);

  // The viewer's options; without a host: images and text, no editing.
  IFolivexerDocumentStateHost* Host() const;
  void SetHost(IFolivexerDocumentStateHost* host) { FHost = host; }
  TPDFRecognitionObjects RecognitionObjects() const;

  // Page contents kept beside those of the pages in view.
  static constexpr int32_t PageContentReserve = 16;

  // The page's content, built on first request; an empty one outside the pages.
  const TPageContent& PageContent(int32_t pageIndex);
  const TPDFObjectList<TPDFReferencedObject>& ContentList(int32_t pageIndex) { return PageContent(pageIndex).ContentList; }
  // The page's admitted annotations: those of its content when it is built,
  // else read from the page alone (its text and images are not recognised).
  const TPDFObjectList<TPDFCustomAnnotation>& AnnotationList(int32_t pageIndex);
  const TPDFTextLineList& TextLines(int32_t pageIndex) { return PageContent(pageIndex).TextLineList; }
  void ClearPageContents() {
    FPageContents.clear();
    FAnnotationLists.clear();
  }
  bool HasPageContent(int32_t pageIndex) const { return FPageContents.count(pageIndex) != 0; }
  int32_t PageContentCount() const { return int32_t(FPageContents.size()); }
  // How many page contents were built since the state was made.
  int64_t PageContentBuildCount() const { return FBuildCount; }

  // The text line of the position's page under the point, widened by the text expansion factor.
  bool FindTextLine(const TPDFPagePoint& position, const TPDFTextLine*& line);
  // The text position nearest to the point on its page (invalid when none).
  TPDFTextPosition FindStartTextPosition(const TPDFPagePoint& position);

  // The base's update; then the cache is emptied; an interactive-layer change tells the host.
  void Update(TPDFDocumentChanges changes) override;

 protected:
  void Finalize() override;

 private:
  struct TCachedContent {
    std::unique_ptr<TPageContent> Content;
    uint64_t LastUse = 0;
  };
  void BuildPageContent(int32_t pageIndex, TPageContent& content);
  void BuildAnnotationList(TPDFPage* page, TPDFObjectList<TPDFCustomAnnotation>& list);
  // Lets go of the contents used longest ago beyond the pages in view and the reserve.
  void TrimPageContents(int32_t keep);

  IFolivexerDocumentStateHost* FHost = nullptr;
  std::map<int32_t, TCachedContent> FPageContents;
  std::map<int32_t, TPDFObjectList<TPDFCustomAnnotation>> FAnnotationLists;
  uint64_t FUseClock = 0;
  std::set<int32_t> FFailureLogged;
  int64_t FBuildCount = 0;
  TPageContent FEmpty;
};

// --- View-info class registry --------------------------------------------------------

// A cell class for document objects: its name and its constructor.
struct TFolivexerViewInfoClass {
  const char* Name = "";
  std::unique_ptr<TFolivexerDocumentObjectViewInfo> (*Create)(TFolivexerContainerController* controller,
                                                              IFolivexerPageGeometry* geometry,
                                                              TPDFReferencedObject* object, int32_t pageIndex) = nullptr;
};
using TFolivexerViewInfoClassRef = const TFolivexerViewInfoClass*;

// The class of the recognised image in the registry (it is no model object).
TPDFObjectClass FolivexerRecognizedImageClass();
// The registry class of an object: its model class, the recognised image's, else nullptr.
TPDFObjectClass FolivexerDocumentObjectClass(const TPDFReferencedObject* object);

class TFolivexerViewInfoRegistry {
 public:
  // Replaces an earlier value for the class.
  static void Register(TPDFObjectClass objectClass, TFolivexerViewInfoClassRef viewInfoClass);
  static void Unregister(TPDFObjectClass objectClass);
  // The class itself, then each ancestor in turn; nullptr when none is registered.
  static TFolivexerViewInfoClassRef Find(TPDFObjectClass objectClass);
  static TFolivexerViewInfoClassRef Find(const TPDFReferencedObject* object) {
    return Find(FolivexerDocumentObjectClass(object));
  }
};

}  // namespace pdf

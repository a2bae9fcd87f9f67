/*
 * Works out what lies on each page and keeps it, and maps document-object classes to the cell
 * classes that show them. PageContent looks in the cache, else runs BuildPageContent and trims the
 * contents used longest ago; AnnotationList is a cheaper way in that skips the recognition. What
 * is admitted is asked of the host at the moment of building, so a change of the host's options
 * shows only once the cache is emptied, as Update does. References handed out point into the maps
 * and end with their entry.
 */
#include "pdf/viewer/folivexer_document_state.h"

#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_annotation_types.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/text/pdf_recognized_text.h"
#include "pdf/viewer/document_viewer.h"

#include <QtGlobal>

#include <exception>
#include <mutex>
#include <unordered_map>

namespace pdf {

using R = TPDFRecognitionObject;

// Starts from images and text and adjusts the set flag by flag: (true, false, true, false) ends as
// text and annotations, (false, true, true, true) as images, text and the field exclusion.
TPDFRecognitionObjects FolivexerRecognitionObjects(bool annotations, bool images, bool text, bool allowEdit) {
  TPDFRecognitionObjects objects{R::rmImages, R::rmText};
  if (annotations) objects.Include(R::rmAnnotations);
  if (!images) objects.Exclude(R::rmImages);
  if (!text) objects.Exclude(R::rmText);
  if (allowEdit) objects.Include(R::rmExcludeField);
  return objects;
}

bool FolivexerAdmitsAnnotation(TPDFRecognitionObjects objects, bool allowEdit, bool isWidget) {
  return (objects.Contains(R::rmAnnotations) && !isWidget) || (allowEdit && isWidget);
}

// --- State ---------------------------------------------------------------------------

TPDFRef<TFolivexerDocumentState> TFolivexerDocumentState::Create(TPDFDocument* document,
                                                                 TPDFDocumentCustomViewer* viewer) {
  TPDFRef<TFolivexerDocumentState> state =
      PDFCreateObject<TFolivexerDocumentState>(document ? document->Catalog() : nullptr);
  state->SetDocument(document);
  state->SetViewer(viewer);
  state->CalculateScreenFactors();
  return state;
}

// A host set by SetHost wins; otherwise the viewer is asked for the interface. The result is
// nullptr without a viewer or when the viewer is no host, so callers must test it.
IFolivexerDocumentStateHost* TFolivexerDocumentState::Host() const {
  if (FHost) return FHost;
  return dynamic_cast<IFolivexerDocumentStateHost*>(Viewer());
}

TPDFRecognitionObjects TFolivexerDocumentState::RecognitionObjects() const {
  if (const IFolivexerDocumentStateHost* host = Host()) return host->ContentRecognitionObjects();
  return FolivexerRecognitionObjects(true, true, true, false);
}

// A caller must not keep the reference over a request for another page, which may trim this one,
// or over a document change.
const TFolivexerDocumentState::TPageContent& TFolivexerDocumentState::PageContent(int32_t pageIndex) {
  auto found = FPageContents.find(pageIndex);
  if (found != FPageContents.end()) {
    found->second.LastUse = ++FUseClock;
    return *found->second.Content;
  }
  TPDFPageList* pages = Pages();
  if (!pages || pageIndex < 0 || pageIndex >= pages->Count()) return FEmpty;
  auto content = std::make_unique<TPageContent>();
  try {
    BuildPageContent(pageIndex, *content);
  } catch (const std::exception& e) {
    // An empty content until the cache is emptied again: the failure must not reach every mouse move.
    content = std::make_unique<TPageContent>();
    // The set is shared with AnnotationList and is not emptied by ClearPageContents, so a page
    // that fails again after a change is not logged a second time.
    if (FFailureLogged.insert(pageIndex).second)
      qWarning("The content of page %d could not be recognised: %s", pageIndex + 1, e.what());
  }
  TCachedContent& cached = FPageContents[pageIndex];
  cached.Content = std::move(content);
  cached.LastUse = ++FUseClock;
  // The new page is named as the one to keep: it may be out of view, and the reference returned
  // next points into its entry.
  TrimPageContents(pageIndex);
  return *cached.Content;
}

void TFolivexerDocumentState::TrimPageContents(int32_t keep) {
  if (int32_t(FPageContents.size()) <= PageContentReserve) return;
  const TPDFDocumentCustomViewer* viewer = Viewer();
  const auto inView = [&](int32_t pageIndex) { return viewer && viewer->IsPageVisible(pageIndex); };
  // Cached pages in view raise the limit instead of using up the reserve: with 3 of them it is 16
  // + 3 = 19, so the 20th content makes one go.
  int32_t limit = PageContentReserve;
  for (const auto& [pageIndex, cached] : FPageContents)
    if (inView(pageIndex)) ++limit;
  while (int32_t(FPageContents.size()) > limit) {
    auto oldest = FPageContents.end();
    for (auto it = FPageContents.begin(); it != FPageContents.end(); ++it)
      if (it->first != keep && !inView(it->first) &&
          (oldest == FPageContents.end() || it->second.LastUse < oldest->second.LastUse))
        oldest = it;
    // Only pages in view and the one to keep are left: the limit is given up rather than one of
    // them dropped.
    if (oldest == FPageContents.end()) return;
    FPageContents.erase(oldest);
  }
}

// Neither lookup counts as a use, so asking for a page's annotations does not save its content
// from being trimmed.
const TPDFObjectList<TPDFCustomAnnotation>& TFolivexerDocumentState::AnnotationList(int32_t pageIndex) {
  if (auto found = FPageContents.find(pageIndex); found != FPageContents.end()) return found->second.Content->AnnotationList;
  if (auto found = FAnnotationLists.find(pageIndex); found != FAnnotationLists.end()) return found->second;
  TPDFPageList* pages = Pages();
  if (!pages || pageIndex < 0 || pageIndex >= pages->Count()) return FEmpty.AnnotationList;
  // The list is entered before it is filled, so a missing page or a failure leaves an empty one
  // that later calls find, without a new try until the cache is emptied.
  TPDFObjectList<TPDFCustomAnnotation>& list = FAnnotationLists[pageIndex];
  try {
    if (TPDFPage* page = pages->GetPage(pageIndex)) BuildAnnotationList(page, list);
  } catch (const std::exception& e) {
    list = TPDFObjectList<TPDFCustomAnnotation>();
    if (FFailureLogged.insert(pageIndex).second)
      qWarning("The annotations of page %d could not be read: %s", pageIndex + 1, e.what());
  }
  return list;
}

void TFolivexerDocumentState::BuildAnnotationList(TPDFPage* page, TPDFObjectList<TPDFCustomAnnotation>& list) {
  const TPDFRecognitionObjects objects = RecognitionObjects();
  const IFolivexerDocumentStateHost* host = Host();
  const bool allowEdit = host && host->AllowFormEdit();
  const bool admitLinks = host && host->AdmitLinks();
  if (!objects.Contains(R::rmAnnotations) && !allowEdit && !admitLinks) return;
  // The page's list is read under the repository's lock, each annotation then
  // under its own lock alone: an annotation's lock comes before the repository's.
  std::vector<TPDFRef<TPDFCustomAnnotation>> candidates;
  {
    TPDFDocumentRepository* repository = Document() ? Document()->Repository() : nullptr;
    std::unique_ptr<TPDFDocumentRepository::TLock> lock;
    if (repository) lock = std::make_unique<TPDFDocumentRepository::TLock>(*repository);
    if (TPDFAnnotationList* annotations = page->Annotations())
      for (int32_t i = 0; i < annotations->Count(); ++i)
        if (TPDFCustomAnnotation* annotation = annotations->Items(i)) candidates.emplace_back(annotation);
  }
  {
    for (const TPDFRef<TPDFCustomAnnotation>& held : candidates) {
      TPDFCustomAnnotation* annotation = held.Get();
      std::lock_guard<std::recursive_mutex> read(annotation->ReadLock());
      // A link comes in by admitLinks even where the first test refuses it; one that passes both
      // tests is still added once.
      if (FolivexerAdmitsAnnotation(objects, allowEdit, annotation->IsWidget()) ||
          (admitLinks && dynamic_cast<TPDFLinkAnnotation*>(annotation)))
        list.Add(annotation);
    }
  }
}

void TFolivexerDocumentState::BuildPageContent(int32_t pageIndex, TPageContent& content) {
  // Raised before the work, so a build that throws or finds no page counts too.
  ++FBuildCount;
  TPDFPage* page = Pages()->GetPage(pageIndex);
  if (!page) return;
  const TPDFRecognitionObjects objects = RecognitionObjects();
  // The destructor packs the page's recognition on every way out, also when the recogniser throws;
  // by then the lists have been taken into the content.
  struct TRelease {
    TPDFPage* Page;
    ~TRelease() { Page->PackRecognizedContent(); }
  } release{page};
  // A recognition made for another choice of objects is not ours.
  page->PackRecognizedContent();
  if (objects.Contains(R::rmImages) || objects.Contains(R::rmText)) {
    if (TPDFContentRecognizer recognizer = PDFContentRecognizer()) {
      std::shared_ptr<TPDFRecognizedContent> recognized =
          page->RecognizeContent([&](TPDFPage* p) { return recognizer(p, objects); }, true);
      if (recognized) {
        content.ImageList = recognized->Images();
        content.TextLineList = recognized->TextLines();
      }
    }
  }
  for (int32_t i = 0; i < content.ImageList.Count(); ++i) content.ContentList.Add(content.ImageList.Items(i));
  // Runs after the images are listed, which gives ContentList its order. An exception from here
  // reaches PageContent, which then drops the images and text as well.
  BuildAnnotationList(page, content.AnnotationList);
  for (int32_t i = 0; i < content.AnnotationList.Count(); ++i)
    content.ContentList.Add(content.AnnotationList.Items(i));
}

bool TFolivexerDocumentState::FindTextLine(const TPDFPagePoint& position, const TPDFTextLine*& line) {
  // Cleared first, so an invalid position leaves the caller no stale line. Asking for the lines
  // below may start the page's recognition.
  line = nullptr;
  if (!position.IsValid()) return false;
  return TPDFTextLines::Find(TextLines(position.FPageIndex), position, TextExpansionFactor(), line);
}

TPDFTextPosition TFolivexerDocumentState::FindStartTextPosition(const TPDFPagePoint& position) {
  if (!position.IsValid()) return TPDFTextPosition::Invalid();
  return TPDFTextLines::FindStartTextPosition(TextLines(position.FPageIndex), position, TextExpansionFactor());
}

void TFolivexerDocumentState::Update(TPDFDocumentChanges changes) {
  TFolivexerCustomDocumentState::Update(changes);
  // Done after the base has taken the change and before the host hears of it, so a host that asks
  // for contents in InteractiveLayerChanged gets them built anew.
  ClearPageContents();
  if (changes.Contains(TPDFDocumentChange::dcInteractiveLayer))
    if (IFolivexerDocumentStateHost* host = Host()) host->InteractiveLayerChanged();
}

void TFolivexerDocumentState::Finalize() {
  FPageContents.clear();
  TFolivexerCustomDocumentState::Finalize();
}

// --- View-info class registry --------------------------------------------------------

TPDFObjectClass FolivexerRecognizedImageClass() {
  static const TPDFObjectClassInfo info{"TPDFImage", "", nullptr, nullptr};
  return &info;
}

TPDFObjectClass FolivexerDocumentObjectClass(const TPDFReferencedObject* object) {
  if (const auto* model = dynamic_cast<const TPDFObject*>(object)) return model->GetClass();
  if (dynamic_cast<const TPDFImage*>(object)) return FolivexerRecognizedImageClass();
  return nullptr;
}

namespace {

// A static inside a function is made at the first call, so classes can be registered while statics
// elsewhere are still being set up.
std::unordered_map<TPDFObjectClass, TFolivexerViewInfoClassRef>& Registry() {
  static std::unordered_map<TPDFObjectClass, TFolivexerViewInfoClassRef> registry;
  return registry;
}

}  // namespace

void TFolivexerViewInfoRegistry::Register(TPDFObjectClass objectClass, TFolivexerViewInfoClassRef viewInfoClass) {
  // A null class is ignored: Find ends its walk at null and could not reach such an entry.
  if (objectClass) Registry()[objectClass] = viewInfoClass;
}

void TFolivexerViewInfoRegistry::Unregister(TPDFObjectClass objectClass) { Registry().erase(objectClass); }

TFolivexerViewInfoClassRef TFolivexerViewInfoRegistry::Find(TPDFObjectClass objectClass) {
  const auto& registry = Registry();
  // With cell classes registered for a parent and a grandparent, an object of the child class gets
  // the parent's. The first entry found ends the walk, even if the value stored there is null.
  for (TPDFObjectClass c = objectClass; c; c = c->Base) {
    auto found = registry.find(c);
    if (found != registry.end()) return found->second;
  }
  return nullptr;
}

}  // namespace pdf

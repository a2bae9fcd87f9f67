/*
 * Builds and places the tree of cells over the document area: the pages container makes page cells
 * on demand, and each page makes cells for the objects in its content list. Positions flow down
 * from the page geometry: a page that receives new bounds recalculates its children, and each
 * child maps its page rectangle to viewer coordinates again. The containers own the cells, while
 * the pages container also keeps a map from page index to plain pointers, which has to be emptied
 * whenever the cells go. Image cells depend on the class registered at the end.
 */
#include "pdf/viewer/folivexer_view_infos.h"

#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/text/pdf_recognized_text.h"
#include "pdf/viewer/folivexer_document_state.h"
#include "pdf/viewer/folivexer_editors.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace pdf {

namespace {

// Converting an out-of-range double to an integer is undefined, so the value is limited first: 3e9
// becomes 2147483647. NaN is the one value unequal to itself and gives 0, since clamp would let it
// through.
int32_t ClampToInt(double v) {
  if (!(v == v)) return 0;
  return int32_t(std::clamp(v, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
}

}  // namespace

// A span from 10.2 to 20.8 becomes 11 to 20; whole numbers stay as they are.
TIRect FolivexerRoundInward(const TRectF& r) {
  return {ClampToInt(std::ceil(double(r.Left))), ClampToInt(std::ceil(double(r.Top))),
          ClampToInt(std::floor(double(r.Right))), ClampToInt(std::floor(double(r.Bottom)))};
}

// --- Pages view info -----------------------------------------------------------------

TFolivexerPagesViewInfo::~TFolivexerPagesViewInfo() { FItems.clear(); }

// Locks nest: after two Lock calls and one Unlock the count is 1, and the existing cells are still
// kept.
bool TFolivexerPagesViewInfo::NeedRecreateCells(TFolivexerChangeType changeType) const {
  return FLockCount <= 0 && TFolivexerContainerViewInfo::NeedRecreateCells(changeType);
}

void TFolivexerPagesViewInfo::CalculateCells() {
  const TIRect client = FGeometry.GeometryClientBounds();
  const int32_t count = FGeometry.GeometryPageCount();
  for (int32_t i = 0; i < count; ++i) {
    const TIRect bounds = FGeometry.GeometryPageBounds(i);
    if (bounds.Intersects(client)) {
      GetPageViewInfo(i)->SetBounds(bounds);
    } else if (TFolivexerPageViewInfo* existing = FindPageViewInfo(i)) {
      existing->SetBounds(bounds);
    }
  }
}

TFolivexerPageViewInfo* TFolivexerPagesViewInfo::FindPageViewInfo(int32_t pageIndex) const {
  auto found = FItems.find(pageIndex);
  return found == FItems.end() ? nullptr : found->second;
}

TFolivexerPageViewInfo* TFolivexerPagesViewInfo::GetPageViewInfo(int32_t pageIndex) {
  if (TFolivexerPageViewInfo* existing = FindPageViewInfo(pageIndex)) return existing;
  auto* page = static_cast<TFolivexerPageViewInfo*>(
      AddCell(std::make_unique<TFolivexerPageViewInfo>(Controller(), FGeometry, pageIndex)));
  // AddCell has taken ownership; the map only finds the page again by its index. The children are
  // created before the bounds are set, because setting the bounds is what positions them.
  FItems[pageIndex] = page;
  page->CreateCells();
  page->SetBounds(FGeometry.GeometryPageBounds(pageIndex));
  return page;
}

void TFolivexerPagesViewInfo::ClearCells() {
  if (FHitTest) FHitTest->Reset();
  // These pointers refer to cells the base class is about to drop, so a later lookup must not find
  // them.
  FItems.clear();
  TFolivexerContainerViewInfo::ClearCells();
}

// Bounds are derived from the geometry, so the distances are not needed; the geometry must already
// report the new positions when this is called.
void TFolivexerPagesViewInfo::Offset(int32_t /*dx*/, int32_t /*dy*/) { DoCalculate(); }

// --- Page view info ------------------------------------------------------------------

void TFolivexerPageViewInfo::CreateCells() {
  TFolivexerDocumentState* state = FGeometry.GeometryDocumentState();
  // Without a document the page stays childless, and GetPageViewInfo does not fill it later: it
  // returns the existing entry until ClearCells removes it.
  if (!state) return;
  const TPDFObjectList<TPDFReferencedObject>& content = state->ContentList(FPageIndex);
  for (int32_t i = 0; i < content.Count(); ++i) {
    TPDFReferencedObject* object = content.Items(i);
    // While fields are edited in place, a visible widget gets its field's cell.
    if (FGeometry.GeometryAllowEdit())
      if (std::unique_ptr<TFolivexerDocumentObjectViewInfo> widget =
              FolivexerCreateWidgetViewInfo(Controller(), FGeometry, object, FPageIndex)) {
        AddCell(std::move(widget));
        continue;
      }
    // Reached when editing is off or the object yields no widget cell. An object whose class is
    // unknown, or has no Create function, gets no cell.
    if (TFolivexerViewInfoClassRef viewInfoClass = TFolivexerViewInfoRegistry::Find(object);
        viewInfoClass && viewInfoClass->Create)
      AddCell(viewInfoClass->Create(Controller(), &FGeometry, object, FPageIndex));
  }
}

void TFolivexerPageViewInfo::SetBounds(const TIRect& value) {
  // Pages are given their bounds on every calculation, so this comparison spares unmoved pages the
  // work of mapping all their objects again.
  if (value.Left == Bounds().Left && value.Top == Bounds().Top && value.Right == Bounds().Right &&
      value.Bottom == Bounds().Bottom)
    return;
  TFolivexerContainerViewInfo::SetBounds(value);
}

void TFolivexerPageViewInfo::CalculateCells() {
  // Children of other cell types are skipped, as they have no page rectangle to recalculate from.
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* cell = dynamic_cast<TFolivexerDocumentObjectViewInfo*>(&Cells(i))) cell->Recalculate();
}

void TFolivexerPageViewInfo::DrawCells(QPainter& painter) { TFolivexerContainerViewInfo::DrawCells(painter); }

// --- Document objects ----------------------------------------------------------------

void TFolivexerDocumentObjectViewInfo::DoCalculate() {
  // Page space runs upwards: the rectangle is empty when it has no width or no height either way.
  const TRectF pageRect = GetPageRect();
  const TRectF viewer = FGeometry.PageToViewerRect(FPageIndex, pageRect);
  // Top may exceed Bottom in page space, so the sides are compared for equality: Top 700 and
  // Bottom 650 is a valid rectangle, while 700 and 700 is empty. Both stored rectangles are
  // cleared, so no earlier position remains.
  if (pageRect.Left == pageRect.Right || pageRect.Top == pageRect.Bottom || viewer.IsEmpty()) {
    StoreBounds({});
    FClientBounds = {};
    return;
  }
  StoreBounds(FolivexerRoundInward(viewer));
  const TIRect page = FGeometry.GeometryPageBounds(FPageIndex);
  // The page's origin is subtracted before rounding: with the page at 100, a left edge of 110.2
  // becomes 10.2 and then 11.
  FClientBounds = FolivexerRoundInward(TRectF(viewer.Left - float(page.Left), viewer.Top - float(page.Top),
                                              viewer.Right - float(page.Left), viewer.Bottom - float(page.Top)));
}

TPDFCustomAnnotation* TFolivexerCustomAnnotationViewInfo::Annotation() const {
  return dynamic_cast<TPDFCustomAnnotation*>(Object());
}

TRectF TFolivexerCustomAnnotationViewInfo::GetPageRect() const {
  TPDFCustomAnnotation* annotation = Annotation();
  if (!annotation) return {};
  // The annotation's lock is taken before the repository's and released after it; both are held
  // while the rectangle is read. An annotation without a repository is read under its own lock
  // alone.
  std::lock_guard<std::recursive_mutex> read(annotation->ReadLock());
  TPDFDocumentRepository* repository = annotation->GetRepository();
  std::unique_ptr<TPDFDocumentRepository::TLock> lock;
  if (repository) lock = std::make_unique<TPDFDocumentRepository::TLock>(*repository);
  return annotation->Rect().ToRectF();
}

bool TFolivexerCustomAnnotationViewInfo::IsFocused() const {
  // The null check matters: without it, a cell with no annotation would count as focused whenever
  // nothing is focused.
  return Annotation() && Geometry().FocusedAnnotation() == Annotation();
}

void TFolivexerCustomAnnotationViewInfo::Click(TFolivexerShiftState /*shift*/) {
  Geometry().SetFocusedAnnotation(Annotation());
}

TFolivexerImageViewInfo::TFolivexerImageViewInfo(TFolivexerContainerController* controller,
                                                 IFolivexerPageGeometry& geometry, TPDFReferencedObject* object,
                                                 int32_t pageIndex)
    : TFolivexerDocumentObjectViewInfo(controller, geometry, object, pageIndex) {
  // The identifier and rectangle are copied once, so later calculations use these values and do
  // not ask the image again.
  if (const auto* image = dynamic_cast<const TPDFImage*>(object)) {
    FID = image->GetGUID();
    FPageRect = TPDFPageRect{pageIndex, image->Bounds()};
  }
}

// --- Registrations -------------------------------------------------------------------

namespace {

std::unique_ptr<TFolivexerDocumentObjectViewInfo> CreateImageViewInfo(TFolivexerContainerController* controller,
                                                                       IFolivexerPageGeometry* geometry,
                                                                       TPDFReferencedObject* object,
                                                                       int32_t pageIndex) {
  return std::make_unique<TFolivexerImageViewInfo>(controller, *geometry, object, pageIndex);
}

// The registry is given this object's address, so it needs static storage duration.
const TFolivexerViewInfoClass imageViewInfoClass{"TFolivexerImageViewInfo", &CreateImageViewInfo};

}  // namespace

// Image objects get cells only on pages filled after this has run; repeated or concurrent calls
// register the class once.
void FolivexerRegisterViewInfos() {
  static std::once_flag once;
  std::call_once(once, [] { TFolivexerViewInfoRegistry::Register(FolivexerRecognizedImageClass(), &imageViewInfoClass); });
}

}  // namespace pdf

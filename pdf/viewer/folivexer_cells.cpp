/*
 * Lays out, draws and hit-tests the tree of cells that makes up the viewer. A container makes its
 * cells when a change calls for it, and setting its bounds places the children and refreshes their
 * states. A hit test walks the same tree to the topmost cell under a point; the document's version
 * adds the page position and the hit codes from which the cursor and the popup menu are chosen.
 * Cells report their destruction to the controller, and the hit tests drop their pointers to a
 * destroyed cell.
 */
#include "pdf/viewer/folivexer_cells.h"

#include "pdf/viewer/folivexer_controllers.h"
#include "pdf/viewer/folivexer_view_infos.h"
#include "pdf/viewer/preview.h"

#include <algorithm>
#include <limits>

namespace pdf {

TFolivexerShiftState FolivexerShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons,
                                         bool doubleClick) {
  TFolivexerShiftState shift;
  if (modifiers.testFlag(Qt::ShiftModifier)) shift.Include(TFolivexerShiftFlag::ssShift);
  if (modifiers.testFlag(Qt::AltModifier)) shift.Include(TFolivexerShiftFlag::ssAlt);
  if (modifiers.testFlag(Qt::ControlModifier)) shift.Include(TFolivexerShiftFlag::ssCtrl);
  if (modifiers.testFlag(Qt::KeypadModifier)) shift.Include(TFolivexerShiftFlag::ssKeypad);
  if (buttons.testFlag(Qt::LeftButton)) shift.Include(TFolivexerShiftFlag::ssLeft);
  if (buttons.testFlag(Qt::RightButton)) shift.Include(TFolivexerShiftFlag::ssRight);
  if (buttons.testFlag(Qt::MiddleButton)) shift.Include(TFolivexerShiftFlag::ssMiddle);
  if (doubleClick) shift.Include(TFolivexerShiftFlag::ssDouble);
  return shift;
}

// --- Cells ---------------------------------------------------------------------------

TFolivexerCellViewInfo::~TFolivexerCellViewInfo() {
  // The derived parts are already gone here, so the pointer serves to compare addresses and not to
  // call into the concrete cell.
  if (FController) FController->CellDestroyed(this);
}

void TFolivexerCellViewInfo::Invalidate() {
  if (FController && !FBounds.IsEmpty()) FController->Host().InvalidateClientRect(FBounds);
}

void TFolivexerCellViewInfo::SetBounds(const TIRect& value) {
  // Stored before DoCalculate, which lays out from Bounds().
  FBounds = value;
  DoCalculate();
}

QFont TFolivexerCellViewInfo::GetFont() const { return FController ? FController->Host().ViewerFont() : QFont(); }

bool TFolivexerCellViewInfo::IsFocused() const { return FController && FController->FocusedCell() == this; }

bool TFolivexerCellViewInfo::IsHot() const { return FController && FController->HotCell() == this; }

bool TFolivexerCellViewInfo::IsPressed() const { return FController && FController->PressedCell() == this; }

bool TFolivexerCellViewInfo::CalculateHitTest(TFolivexerCellHitTest& hitTest) {
  if (!IsVisible() || !FBounds.Contains(hitTest.HitPoint())) return false;
  hitTest.SetHitObject(this);
  return true;
}

// Moves the stored bounds without a new layout; a container therefore passes the move on to its
// children itself.
void TFolivexerCellViewInfo::Offset(int32_t dx, int32_t dy) { FBounds = FBounds.Offset(dx, dy); }

void TFolivexerCellViewInfo::Draw(QPainter& painter, bool force) {
  // A forced drawing skips both tests, CanDraw as well as the one against the clip.
  if (!force) {
    if (!CanDraw()) return;
    if (painter.hasClipping() && !painter.clipBoundingRect().intersects(QRectF(FBounds.ToQRect()))) return;
  }
  // Restores the painter on every way out, also when a drawing method throws.
  struct TRestore {
    QPainter& Painter;
    ~TRestore() { Painter.restore(); }
  };
  painter.save();
  TRestore restore{painter};
  // Intersected with the clip already set, so a cell cannot paint outside the area its caller
  // allows.
  painter.setClipRect(GetClipRect().ToQRect(), Qt::IntersectClip);
  // Back to front: children cover their container's content, and the focus rectangle ends on top.
  DrawBackground(painter);
  DrawContent(painter);
  DrawCells(painter);
  DrawFocusRect(painter);
}

void TFolivexerCellViewInfo::DrawFocusRect(QPainter& painter) {
  if (!IsFocused() || !NeedDrawFocusRect() || FBounds.IsEmpty()) return;
  QPen pen(Qt::black, 1, Qt::DotLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // The half pixel puts the one-pixel line on the cell's own outermost pixels: bounds from 10 to
  // 20 give a line from 10.5 to 19.5.
  painter.drawRect(QRectF(FBounds.Left + 0.5, FBounds.Top + 0.5, FBounds.Width() - 1.0, FBounds.Height() - 1.0));
}

// The children go first and report themselves; the base destructor then reports the container.
TFolivexerContainerViewInfo::~TFolivexerContainerViewInfo() { FCellList.clear(); }

// The container owns the cell. The returned pointer survives growth of the list, which moves only
// the unique_ptrs, and ends with ClearCells. Cells added later are drawn above earlier ones.
TFolivexerCellViewInfo* TFolivexerContainerViewInfo::AddCell(std::unique_ptr<TFolivexerCellViewInfo> cell) {
  FCellList.push_back(std::move(cell));
  return FCellList.back().get();
}

void TFolivexerContainerViewInfo::ClearCells() { FCellList.clear(); }

void TFolivexerContainerViewInfo::Calculate(TFolivexerChangeType changeType, const TIRect& r) {
  if (Controller() && !Controller()->Host().CanCalculateViewInfos()) {
    // Kept for the next layout the viewer may do.
    if (!FCalculatePending || changeType > FPendingChangeType) FPendingChangeType = changeType;
    FCalculatePending = true;
    return;
  }
  // Of a postponed change and the present one, the greater counts. A small change that follows a
  // postponed greater one thus still remakes the cells if the greater one asked for it.
  if (FCalculatePending && FPendingChangeType > changeType) changeType = FPendingChangeType;
  FCalculatePending = false;
  // The cells are remade before SetBounds, which lays out whatever cells are in the list.
  if (NeedRecreateCells(changeType)) {
    ClearCells();
    CreateCells();
  }
  TIRect bounds;
  CalculateBounds(r, bounds);
  SetBounds(bounds);
}

void TFolivexerContainerViewInfo::DoCalculate() {
  if (Bounds().IsEmpty()) {
    // Emptied along with the container, so that children do not stay at the places of an earlier
    // layout.
    for (const auto& cell : FCellList) cell->SetBounds({});
  } else {
    CalculateCells();
  }
  // After the layout, so that states are worked out, and repaints asked for, with the new bounds.
  UpdateState();
}

// The children are taken as one row: the tallest decides, and heights are not added up.
int32_t TFolivexerContainerViewInfo::MeasureHeight() const {
  const TIRect offsets = GetContentOffsets();
  int32_t tallest = 0;
  for (const auto& cell : FCellList) tallest = std::max(tallest, cell->MeasureHeight());
  return offsets.Top + offsets.Bottom + tallest;
}

bool TFolivexerContainerViewInfo::AlignToLeftSide(TFolivexerCellViewInfo* viewInfo, int32_t indent, TIRect& r) {
  if (!viewInfo) return false;
  const int32_t width = viewInfo->MeasureWidth(), height = viewInfo->MeasureHeight();
  // Centred vertically: a cell 20 high in 30 starts 5 down, and one 40 high sticks out by 5 above
  // and below.
  const int32_t top = r.Top + (r.Height() - height) / 2;
  viewInfo->SetBounds({r.Left, top, r.Left + width, top + height});
  // What is left of r serves the next cell: in 0 to 100, a cell 30 wide with indent 5 takes 0 to
  // 30 and leaves 35 to 100.
  r.Left = viewInfo->Bounds().Right + indent;
  return true;
}

bool TFolivexerContainerViewInfo::AlignToRightSide(TFolivexerCellViewInfo* viewInfo, int32_t indent, TIRect& r) {
  if (!viewInfo) return false;
  const int32_t width = viewInfo->MeasureWidth(), height = viewInfo->MeasureHeight();
  const int32_t top = r.Top + (r.Height() - height) / 2;
  viewInfo->SetBounds({r.Right - width, top, r.Right, top + height});
  // The mirror case: the same cell takes 70 to 100 and leaves 0 to 65.
  r.Right = viewInfo->Bounds().Left - indent;
  return true;
}

bool TFolivexerContainerViewInfo::AlignToTopSide(TFolivexerCellViewInfo* viewInfo, TIRect& r) const {
  if (!viewInfo) return false;
  // The cell takes the full width of r and its own measured height; r then begins below it, one
  // indent down.
  viewInfo->SetBounds({r.Left, r.Top, r.Right, r.Top + viewInfo->MeasureHeight()});
  r.Top = viewInfo->Bounds().Bottom + GetIndent();
  return true;
}

// Appends depth first in the order of the list, a container before its contents. Contents are
// searched even when their container cannot take the focus.
void TFolivexerContainerViewInfo::PopulateFocusableCells(std::vector<TFolivexerCellViewInfo*>& list) const {
  for (const auto& cell : FCellList) {
    if (cell->CanFocus()) list.push_back(cell.get());
    if (const auto* container = dynamic_cast<const TFolivexerContainerViewInfo*>(cell.get()))
      container->PopulateFocusableCells(list);
  }
}

bool TFolivexerContainerViewInfo::CalculateHitTest(TFolivexerCellHitTest& hitTest) {
  // The container enters itself as the hit object first, and a child that is hit replaces it;
  // between children the container remains the result.
  if (!TFolivexerCellViewInfo::CalculateHitTest(hitTest)) return false;
  // Backwards, against the drawing order, so the cell drawn last wins where cells overlap.
  for (auto it = FCellList.rbegin(); it != FCellList.rend(); ++it)
    if ((*it)->CalculateHitTest(hitTest)) break;
  return true;
}

void TFolivexerContainerViewInfo::UpdateState() {
  for (const auto& cell : FCellList) cell->UpdateState();
}

void TFolivexerContainerViewInfo::DrawCells(QPainter& painter) {
  for (const auto& cell : FCellList) cell->Draw(painter, false);
}

void TFolivexerContainerViewInfo::Offset(int32_t dx, int32_t dy) {
  TFolivexerCellViewInfo::Offset(dx, dy);
  for (const auto& cell : FCellList) cell->Offset(dx, dy);
}

// --- Hit tests -----------------------------------------------------------------------

void TFolivexerCellHitTest::Reset() {
  FHitCode.Clear();
  FHitObject = nullptr;
}

void TFolivexerCellHitTest::Calculate(TIPoint point) {
  FHitPoint = point;
  // Only the hit object is cleared; the hit codes are left to DoCalculate.
  FHitObject = nullptr;
  DoCalculate();
}

void TFolivexerCellHitTest::DoCalculate() {
  if (FViewInfo) FViewInfo->CalculateHitTest(*this);
}

void TFolivexerDocumentHitTest::Reset() {
  TFolivexerCellHitTest::Reset();
  SetHitPoint({-1, -1});
  FHitContentObject = nullptr;
  FPosition = TPDFPagePoint::Create(-1, TPointF(0, 0));
}

void TFolivexerDocumentHitTest::Recalculate(TIPoint point) {
  // Comes first, so that a viewer that cannot calculate leaves an empty result and not the one of
  // an earlier point.
  Reset();
  if (CanCalculate()) Calculate(point);
}

void TFolivexerDocumentHitTest::CellDestroyed(const TFolivexerCellViewInfo* cell) {
  TFolivexerCellHitTest::CellDestroyed(cell);
  // A second pointer to the same cell; left in place, GetCursor and HitAttachment would use a
  // destroyed object.
  if (static_cast<const TFolivexerCellViewInfo*>(FHitContentObject) == cell) FHitContentObject = nullptr;
}

int32_t TFolivexerDocumentHitTest::PageAtPoint(TIPoint point) const {
  const TPreviewPageList& pages = FPreview.Pages();
  for (int32_t i = 0; i < pages.Count(); ++i)
    if (pages[i].Bounds().Contains(point)) return i;
  return -1;
}

void TFolivexerDocumentHitTest::DoCalculate() {
  if (!CanCalculate()) {
    Reset();
    return;
  }
  // Must precede the walk through the cells below, which tests them as they are at that moment.
  if (FHost) FHost->PrepareCells();
  const TIPoint point = HitPoint();
  // Emptied first because an object's code is only ever added further down; one left from the last
  // point would stay.
  SetHitCodes(TFolivexerHitCodes());
  FHitContentObject = nullptr;
  FPosition = TPDFPagePoint::Create(-1, TPointF(0, 0));
  // Sets the hit object, from which the content object is taken below.
  TFolivexerCellHitTest::DoCalculate();
  SetHitCode(TFolivexerHitCode::Splitter, FHost && FHost->NavigationPaneSplitterAt(point));
  SetHitCode(TFolivexerHitCode::FindPanel, FHost && FHost->FindPanelAt(point));
  const TPreviewPageList& pages = FPreview.Pages();
  int32_t pageIndex = PageAtPoint(point);
  // Settled before pageIndex is replaced by the nearest page: a point between pages counts as
  // background although its position names a page.
  SetHitCode(TFolivexerHitCode::Background, pageIndex < 0);
  // Without pages the position keeps the page index -1.
  if (pages.Count() == 0) return;
  if (pageIndex < 0) {
    // The nearest page among those in view (the lower index on a tie), else the nearest of all.
    const TIRect client = FPreview.ClientBounds();
    double best = std::numeric_limits<double>::max();
    bool bestInView = false;
    pageIndex = 0;
    for (int32_t i = 0; i < pages.Count(); ++i) {
      const TIRect& b = pages[i].Bounds();
      const bool inView = b.Intersects(client);
      // The distance to the page's span, 0 within it: for a page from 100 to 300, a point at 80
      // gives 20, at 200 gives 0 and at 350 gives 50. The subtraction is done in 64 bits, as it
      // could overflow in 32.
      const int64_t dx = std::max<int64_t>({int64_t(b.Left) - point.X, 0, int64_t(point.X) - b.Right});
      const int64_t dy = std::max<int64_t>({int64_t(b.Top) - point.Y, 0, int64_t(point.Y) - b.Bottom});
      // The square is enough for comparing and saves the root.
      const double distance = double(dx) * double(dx) + double(dy) * double(dy);
      // A page in view replaces one out of view at whatever distance; the strict comparison keeps
      // the earlier page on a tie.
      if ((inView && !bestInView) || (inView == bestInView && distance < best)) {
        best = distance;
        bestInView = inView;
        pageIndex = i;
      }
    }
  }
  // Without a host the point is taken unchanged as the page point.
  FPosition = TPDFPagePoint::Create(pageIndex, FHost ? FHost->ToPagePoint(pageIndex, point)
                                                     : TPointF(float(point.X), float(point.Y)));
  if (!FHost || FHost->IsOverDocument(point)) {
    FHitContentObject = dynamic_cast<TFolivexerDocumentObjectViewInfo*>(HitObject());
    // Uses the background code set above. The content object is kept off the pages too, but its
    // own code is added only on a page and with the host's consent.
    SetHitCode(TFolivexerHitCode::Page, !HitAtBackground());
    if (HitAtPage() && FHitContentObject && (!FHost || FHost->CanAddObjectHitCodes()))
      SetHitCode(FHitContentObject->GetHitCode(), true);
  }
  // Both ask about FPosition and so must follow it. For a point off the pages they refer to the
  // nearest page.
  SetHitCode(TFolivexerHitCode::Selection, FHost && FHost->InsideSelection(FPosition));
  SetHitCode(TFolivexerHitCode::Text, FHost && FHost->TextPositionAt(FPosition));
}

TFolivexerCursor TFolivexerDocumentHitTest::GetCursor() const {
  // The interactive interface is no base of the cell class, so only a run-time cast finds it. A
  // null object gives null, and the tests below decide, the selection before the text.
  if (auto* interactive = dynamic_cast<const IPDFInteractiveObject*>(
          static_cast<const TFolivexerCellViewInfo*>(FHitContentObject)))
    return interactive->GetCursor();
  if (HitAtSelection()) return TFolivexerCursor::crFolivexerContext;
  if (HitAtText()) return TFolivexerCursor::crIBeam;
  if (HitAtImage() || (FHost && FHost->IsSelectingImage())) return TFolivexerCursor::crFolivexerCross;
  return TFolivexerCellHitTest::GetCursor();
}

TFolivexerPopupMenuKind TFolivexerDocumentHitTest::PopupMenuKind() const {
  // The selection counts only together with text or an image; otherwise an attachment comes before
  // the page.
  if (HitAtText() && HitAtSelection()) return TFolivexerPopupMenuKind::pmkText;
  if (HitAtImage() && HitAtSelection()) return TFolivexerPopupMenuKind::pmkImage;
  if (HitAtAttachment()) return TFolivexerPopupMenuKind::pmkAttachment;
  return TFolivexerPopupMenuKind::pmkPage;
}

TPDFFileAttachment* TFolivexerDocumentHitTest::HitAttachment() const {
  return HitAtAttachment() && FHitContentObject ? FHitContentObject->GetAttachment() : nullptr;
}

void TFolivexerNavigationPaneHitTest::DoCalculate() {
  // The base looks for the cell first; the splitter's code is then set or cleared from its own
  // bounds, whatever cell was hit.
  TFolivexerCellHitTest::DoCalculate();
  SetHitCode(TFolivexerHitCode::Splitter, FSplitterBounds.Contains(HitPoint()));
}

TFolivexerCursor TFolivexerNavigationPaneHitTest::GetCursor() const {
  // The splitter's cursor goes before the one the base would give.
  if (HitAt(TFolivexerHitCode::Splitter)) return TFolivexerCursor::crHSplit;
  return TFolivexerCellHitTest::GetCursor();
}

}  // namespace pdf

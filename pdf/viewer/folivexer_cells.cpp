#include "pdf/viewer/folivexer_cells.h"

#include "pdf/viewer/folivexer_controllers.h"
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
  if (FController) FController->CellDestroyed(this);
}

void TFolivexerCellViewInfo::SetBounds(const TIRect& value) {
  FBounds = value;
  DoCalculate();
}

bool TFolivexerCellViewInfo::IsFocused() const { return FController && FController->FocusedCell() == this; }

bool TFolivexerCellViewInfo::IsHot() const { return FController && FController->HotCell() == this; }

bool TFolivexerCellViewInfo::IsPressed() const { return FController && FController->PressedCell() == this; }

bool TFolivexerCellViewInfo::CalculateHitTest(TFolivexerCellHitTest& hitTest) {
  if (!IsVisible() || !FBounds.Contains(hitTest.HitPoint())) return false;
  hitTest.SetHitObject(this);
  return true;
}

void TFolivexerCellViewInfo::Offset(int32_t dx, int32_t dy) { FBounds = FBounds.Offset(dx, dy); }

TFolivexerContainerViewInfo::~TFolivexerContainerViewInfo() { FCellList.clear(); }

TFolivexerCellViewInfo* TFolivexerContainerViewInfo::AddCell(std::unique_ptr<TFolivexerCellViewInfo> cell) {
  FCellList.push_back(std::move(cell));
  return FCellList.back().get();
}

void TFolivexerContainerViewInfo::ClearCells() { FCellList.clear(); }

void TFolivexerContainerViewInfo::PopulateFocusableCells(std::vector<TFolivexerCellViewInfo*>& list) const {
  for (const auto& cell : FCellList) {
    if (cell->CanFocus()) list.push_back(cell.get());
    if (const auto* container = dynamic_cast<const TFolivexerContainerViewInfo*>(cell.get()))
      container->PopulateFocusableCells(list);
  }
}

bool TFolivexerContainerViewInfo::CalculateHitTest(TFolivexerCellHitTest& hitTest) {
  if (!TFolivexerCellViewInfo::CalculateHitTest(hitTest)) return false;
  for (auto it = FCellList.rbegin(); it != FCellList.rend(); ++it)
    if ((*it)->CalculateHitTest(hitTest)) break;
  return true;
}

void TFolivexerContainerViewInfo::UpdateState() {
  for (const auto& cell : FCellList) cell->UpdateState();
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
  FHitObject = nullptr;
  DoCalculate();
}

void TFolivexerCellHitTest::DoCalculate() {
  if (FViewInfo) FViewInfo->CalculateHitTest(*this);
}

void TFolivexerDocumentHitTest::Reset() {
  TFolivexerCellHitTest::Reset();
  FHitPageIndex = -1;
}

void TFolivexerDocumentHitTest::DoCalculate() {
  const TIPoint point = HitPoint();
  FHitPageIndex = -1;
  SetHitCode(TFolivexerHitCode::Page, false);
  SetHitCode(TFolivexerHitCode::Background, false);
  const TPreviewPageList& pages = FPreview.Pages();
  for (int32_t i = 0; i < pages.Count() && FHitPageIndex < 0; ++i)
    if (pages[i].Bounds().Contains(point)) FHitPageIndex = i;
  if (FHitPageIndex >= 0) {
    SetHitCode(TFolivexerHitCode::Page, true);
  } else if (pages.Count() > 0) {
    // The nearest page among those in view (the lower index on a tie), else the nearest of all.
    const TIRect client = FPreview.ClientBounds();
    double best = std::numeric_limits<double>::max();
    bool bestInView = false;
    for (int32_t i = 0; i < pages.Count(); ++i) {
      const TIRect& b = pages[i].Bounds();
      const bool inView = b.Intersects(client);
      const int64_t dx = std::max<int64_t>({int64_t(b.Left) - point.X, 0, int64_t(point.X) - b.Right});
      const int64_t dy = std::max<int64_t>({int64_t(b.Top) - point.Y, 0, int64_t(point.Y) - b.Bottom});
      const double distance = double(dx) * double(dx) + double(dy) * double(dy);
      if ((inView && !bestInView) || (inView == bestInView && distance < best)) {
        best = distance;
        bestInView = inView;
        FHitPageIndex = i;
      }
    }
    SetHitCode(TFolivexerHitCode::Background, true);
  }
  TFolivexerCellHitTest::DoCalculate();
}

}  // namespace pdf

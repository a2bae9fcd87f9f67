/*
 * Turns the viewer's mouse and key input into hot, pressed and focused cells, clicks and popup
 * menus, and counts repeated clicks. Each mouse entry point checks that input may be processed,
 * refreshes the hit test, runs the overridable handler and ends with a state refresh. The
 * container's handlers read the hit object and so rely on the hit test having been calculated for
 * the same point. A press remembers the cell, and a release over that same cell clicks it. The
 * click counter works apart from this, from a clock, the button and the position.
 */
#include "pdf/viewer/folivexer_controllers.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <algorithm>
#include <cstdlib>

namespace pdf {

// --- Custom controller ---------------------------------------------------------------

void TFolivexerCustomController::HandleMouseDown(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) {
  if (!CanProcessInput()) return;
  CalculateHitTests(point);
  MouseDown(button, shift, point);
  UpdateStates();
}

void TFolivexerCustomController::HandleMouseEnter(TIPoint mousePosition) {
  if (!CanProcessInput()) return;
  CalculateHitTests(mousePosition);
  MouseEnter();
  UpdateStates();
}

void TFolivexerCustomController::HandleMouseLeave(TIPoint mousePosition) {
  if (!CanProcessInput()) return;
  CalculateHitTests(mousePosition);
  MouseLeave();
  UpdateStates();
}

void TFolivexerCustomController::HandleMouseMove(TFolivexerShiftState shift, TIPoint point) {
  if (!CanProcessInput()) return;
  CalculateHitTests(point);
  MouseMove(shift, point);
  UpdateStates();
}

void TFolivexerCustomController::HandleMouseUp(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) {
  if (!CanProcessInput()) return;
  CalculateHitTests(point);
  MouseUp(button, shift, point);
  UpdateStates();
}

// The key is zeroed once handled, so a caller that passes the same variable on gets false from the
// next controller: 0 means already consumed.
bool TFolivexerCustomController::HandleKeyDown(int32_t& key, TFolivexerShiftState shift) {
  if (key == 0 || !CanProcessInput() || !KeyDown(key, shift)) return false;
  key = 0;
  return true;
}

bool TFolivexerCustomController::ShowPopupMenu(QPoint screenPoint, const TFolivexerPopupMenuClass* menuClass) {
  if (!menuClass) menuClass = GetPopupMenuClass();
  // The built menu is kept and reused while the class pointer stays the same; classes are compared
  // by address, not by content.
  if (menuClass && menuClass != FPopupMenuClass) {
    FPopupMenu.reset();
    FPopupMenuClass = nullptr;
    if (menuClass->Create) {
      FPopupMenu = menuClass->Create(FHost);
      // The class is recorded only when a menu was made, so a failed creation is tried again on
      // the next call.
      if (FPopupMenu) FPopupMenuClass = menuClass;
    }
  }
  return FPopupMenu && FPopupMenu->Popup(screenPoint);
}

void TFolivexerCustomController::ProcessLeftButton(TFolivexerShiftState shift, TIPoint /*point*/) {
  // Taken from the buttons held, not from the one that caused the event: a right press while the
  // left is down still gives true.
  FLeftMouseButtonPressed = shift.Contains(TFolivexerShiftFlag::ssLeft);
}

void TFolivexerCustomController::MouseDown(Qt::MouseButton /*button*/, TFolivexerShiftState shift, TIPoint point) {
  ProcessLeftButton(shift, point);
}

void TFolivexerCustomController::MouseUp(Qt::MouseButton /*button*/, TFolivexerShiftState /*shift*/,
                                         TIPoint /*point*/) {
  FLeftMouseButtonPressed = false;
}

// --- Container controller ------------------------------------------------------------

void TFolivexerContainerController::SetHotCell(TFolivexerCellViewInfo* value) {
  if (value == FHotCell) return;
  FHotCell = value;
  UpdateStates();
}

void TFolivexerContainerController::SetPressedCell(TFolivexerCellViewInfo* value) {
  if (value == FPressedCell) return;
  FPressedCell = value;
  UpdateStates();
}

void TFolivexerContainerController::SetFocusedCell(TFolivexerCellViewInfo* value) {
  // A cell that cannot take the focus is refused and the old one keeps it; null passes and clears
  // the focus.
  if (value == FFocusedCell || (value && !value->CanFocus())) return;
  FFocusedCell = value;
  if (Host().CanFocusViewer()) FocusedCellChanged();
  UpdateStates();
}

// Writes the fields directly because the setters would run UpdateState through the tree while this
// cell is being destroyed.
void TFolivexerContainerController::CellDestroyed(const TFolivexerCellViewInfo* cell) {
  if (!cell) return;
  if (FHotCell == cell) FHotCell = nullptr;
  if (FPressedCell == cell) FPressedCell = nullptr;
  if (FFocusedCell == cell) FFocusedCell = nullptr;
  if (TFolivexerCellHitTest* hitTest = GetHitTest()) hitTest->CellDestroyed(cell);
}

bool TFolivexerContainerController::KeyDown(int32_t key, TFolivexerShiftState shift) {
  switch (key) {
    case Qt::Key_Tab:
      FocusNextCell(!shift.Contains(TFolivexerShiftFlag::ssShift));
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // These keys count as handled even without a focused cell, so DoKeyDown does not get them.
      if (FFocusedCell) FFocusedCell->Click({});
      return true;
    default:
      return DoKeyDown(key, shift);
  }
}

TFolivexerCursor TFolivexerContainerController::GetCursor() {
  const TFolivexerCellHitTest* hitTest = GetHitTest();
  if (!hitTest || hitTest->HitAtScrollBar()) return TFolivexerCursor::crDefault;
  return hitTest->GetCursor();
}

void TFolivexerContainerController::CalculateHitTests(TIPoint point) {
  if (TFolivexerCellHitTest* hitTest = GetHitTest()) hitTest->Calculate(point);
}

void TFolivexerContainerController::MouseDown(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) {
  // The base handler goes first because it sets the button flag tested next.
  TFolivexerCustomController::MouseDown(button, shift, point);
  if (FLeftMouseButtonPressed) ProcessPressedCell();
}

void TFolivexerContainerController::MouseEnter() { SetHotCell(nullptr); }

void TFolivexerContainerController::MouseLeave() {
  // HandleMouseLeave has just calculated the hit test for the leaving point; without the reset
  // that hit object would stay.
  if (TFolivexerCellHitTest* hitTest = GetHitTest()) hitTest->Reset();
  SetHotCell(nullptr);
}

void TFolivexerContainerController::MouseMove(TFolivexerShiftState shift, TIPoint point) {
  TFolivexerCustomController::MouseMove(shift, point);
  const TFolivexerCellHitTest* hitTest = GetHitTest();
  SetHotCell(hitTest ? hitTest->HitObject() : nullptr);
}

void TFolivexerContainerController::MouseUp(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) {
  TFolivexerCustomController::MouseUp(button, shift, point);
  const TFolivexerCellHitTest* hitTest = GetHitTest();
  TFolivexerCellViewInfo* cell = hitTest ? hitTest->HitObject() : nullptr;
  // Releasing over another cell, or over none, cancels the click. Both pointers are only compared
  // here, and CellDestroyed nulls FPressedCell, which is how the second test below notices a lost
  // cell.
  if (cell && cell == FPressedCell) {
    if (cell->IsWidgetViewInfo()) SetFocusedCell(cell);
    // The cell may have gone while it took the focus.
    if (FPressedCell == cell) cell->Click({});
  }
  SetPressedCell(nullptr);
}

void TFolivexerContainerController::UpdateStates() {
  if (TFolivexerContainerViewInfo* root = GetViewInfo()) root->UpdateState();
}

bool TFolivexerContainerController::ContainsPoint(TIPoint point) {
  const TFolivexerContainerViewInfo* root = GetViewInfo();
  return root && root->Bounds().Contains(point);
}

TFolivexerCellViewInfo* TFolivexerContainerController::GetNextFocusableCell(TFolivexerCellViewInfo* cell,
                                                                           bool forward) {
  const TFolivexerContainerViewInfo* root = GetViewInfo();
  if (!root) return nullptr;
  std::vector<TFolivexerCellViewInfo*> list;
  root->PopulateFocusableCells(list);
  if (list.empty()) return nullptr;
  const int32_t count = int32_t(list.size());
  const int32_t direction = forward ? 1 : -1;
  const auto found = std::find(list.begin(), list.end(), cell);
  // An unknown or null cell gives -1, so a forward search starts at index 0.
  const int32_t index = found == list.end() ? -1 : int32_t(found - list.begin());
  // The remainder takes the sign of the dividend (as C++'s does).
  int32_t start = (index + direction) % count;
  // With three cells, stepping back from 0 gives -1 % 3 = -1, turned into 2 here; stepping forward
  // from 2 gives 3 % 3 = 0 and needs no correction.
  if (start == -1 && !forward) start = count - 1;
  // The scan stops at the end of the list without wrapping; the first cell is then the fallback.
  for (int32_t i = start; i >= 0 && i < count; i += direction)
    if (list[size_t(i)]->CanFocus()) return list[size_t(i)];
  return list.front();
}

void TFolivexerContainerController::FocusedCellChanged() {
  if (Host().CanFocusViewer()) Host().FocusViewer();
}

void TFolivexerContainerController::ProcessPressedCell() {
  const TFolivexerCellHitTest* hitTest = GetHitTest();
  TFolivexerCellViewInfo* cell = hitTest ? hitTest->HitObject() : nullptr;
  // Pressing where no cell lies clears both references, while pressing an unfocusable cell leaves
  // the focus where it was.
  SetPressedCell(cell);
  SetFocusedCell(cell);
}

void TFolivexerContainerController::FocusNextCell(bool forward) {
  SetFocusedCell(GetNextFocusableCell(FFocusedCell, forward));
}

// --- Click counting ------------------------------------------------------------------

namespace {

int32_t PlatformDoubleClickTime() {
  // Without a GUI application the cast yields null and the fixed interval below applies.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    if (const QStyleHints* hints = app->styleHints()) return hints->mouseDoubleClickInterval();
  return 400;
}

}  // namespace

// The platform is asked only when no time is given. The clock is kept by pointer, so it must
// outlive its use here.
TFolivexerClickController::TFolivexerClickController(const IFolivexerClock* clock,
                                                     std::optional<int32_t> doubleClickTime)
    : FClock(clock ? clock : &TFolivexerSteadyClock::Instance()),
      FDoubleClickTime(doubleClickTime ? *doubleClickTime : PlatformDoubleClickTime()) {}

void TFolivexerClickController::SetClock(const IFolivexerClock* clock) {
  FClock = clock ? clock : &TFolivexerSteadyClock::Instance();
}

void TFolivexerClickController::Click(Qt::MouseButton button, int32_t x, int32_t y) {
  const int64_t now = FClock->NowMs();
  // A gap equal to the interval continues the series: with 400, a click after 400 ms counts on and
  // one after 401 ms starts again at 1.
  if (!FLastClickTime || now - *FLastClickTime > FDoubleClickTime) FClickCount = 0;
  FLastClickTime = now;
  FClickCount = button != FLastButton ? 1 : FClickCount + 1;
  // Measured from the previous click, not the first of the series: 4 pixels continue it, 5 restart
  // it. The 64-bit subtraction cannot overflow for distant coordinates.
  if (std::abs(int64_t(x) - FLastClickPoint.X) > 4) {
    FClickCount = 1;
  } else if (std::abs(int64_t(y) - FLastClickPoint.Y) > 4 || FClickCount == 5) {
    // Quick clicks in one place count 1, 2, 3, 4 and then 1 again.
    FClickCount = 1;
  }
  FLastButton = button;
  FLastClickPoint = {x, y};
}

}  // namespace pdf

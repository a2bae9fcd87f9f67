/*
 * Routes each key, mouse, wheel and context-menu event to one container controller, with the host
 * asked about state and given its own share of the handling. Most mouse paths go through
 * GetControllerAtPoint, which prefers the controller stored in FActiveController. MouseDown sets
 * that pointer and a later move, release, enter or leave clears it, so its value depends on the
 * order in which events arrive.
 */
#include "pdf/viewer/folivexer_input.h"

namespace pdf {

TFolivexerContainerController* TFolivexerInputRouter::GetControllerAtPoint(TIPoint point) const {
  // These tests come before the active controller, so a drag or a search suspends even a
  // controller chosen at a press.
  if (!FHost.IsDocumentLoaded() || FHost.IsSearching() || FHost.IsDragging()) return nullptr;
  if (FActiveController) return FActiveController;
  // The order settles overlaps: a point in both the find panel and the document area belongs to
  // the panel.
  if (FFindPanelController && FFindPanelController->ContainsPoint(point)) return FFindPanelController;
  if (FNavigationPaneController && FNavigationPaneController->ContainsPoint(point)) return FNavigationPaneController;
  if (FMainController.ContainsPoint(point)) return &FMainController;
  return nullptr;
}

// The result is never nullptr, so callers dereference it without a test.
TFolivexerContainerController* TFolivexerInputRouter::ChooseActiveController(TIPoint point) const {
  TFolivexerContainerController* controller = GetControllerAtPoint(point);
  return controller ? controller : &FMainController;
}

bool TFolivexerInputRouter::KeyDown(int32_t& key, TFolivexerShiftState shift) {
  if (!FHost.CanProcessInput()) return false;
  // The key is passed by reference; a handler that sets it to 0 ends the routing here, whatever
  // the call returns.
  if (FHost.RaiseKeyDown(key, shift) || key == 0) return true;
  if (!FHost.IsSearching() && FFindPanelController && FFindPanelController->HandleKeyDown(key, shift)) return true;
  if (FMainController.HandleKeyDown(key, shift)) return true;
  return FHost.PreviewKeyDown(key, shift);
}

void TFolivexerInputRouter::MouseDown(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) {
  // Chosen before the preview handles the press: should that start a drag, the lookup would yield
  // nullptr.
  FActiveController = GetControllerAtPoint(point);
  FHost.PreviewMouseDown(button, shift, point);
  if (!FActiveController) return;
  FHost.StopScrollAnimation();
  FActiveController->HandleMouseDown(button, shift, point);
}

void TFolivexerInputRouter::MouseMove(TFolivexerShiftState shift, TIPoint point) {
  FHost.PreviewMouseMove(shift, point);
  // Asked after the preview's handling, which may itself change the drag state.
  if (!FHost.IsDragging()) {
    // On the first move after a press this still yields the pressed controller, wherever the point
    // lies; the reset at the end frees the choice for the next move.
    FActiveController = ChooseActiveController(point);
    for (TFolivexerContainerController* other : {FFindPanelController, FNavigationPaneController, &FMainController}) {
      if (!other || other == FActiveController) continue;
      // The controllers without the mouse lose their hit result and hot cell, so no highlight
      // stays behind when the mouse crosses from one to another.
      if (TFolivexerCellHitTest* hitTest = other->GetHitTest()) hitTest->Reset();
      other->SetHotCell(nullptr);
      other->UpdateStates();
    }
    FActiveController->HandleMouseMove(shift, point);
  }
  FActiveController = nullptr;
}

void TFolivexerInputRouter::MouseUp(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) {
  FHost.PreviewMouseUp(button, shift, point);
  // There is no fallback to the main controller here, in contrast to enter and leave: a release
  // over no controller is dropped.
  if (TFolivexerContainerController* controller = GetControllerAtPoint(point))
    controller->HandleMouseUp(button, shift, point);
  FActiveController = nullptr;
}

void TFolivexerInputRouter::MouseEnter(TIPoint point) {
  if (!FHost.IsDragging()) ChooseActiveController(point)->HandleMouseEnter(point);
  FActiveController = nullptr;
}

void TFolivexerInputRouter::MouseLeave(TIPoint point) {
  if (!FHost.IsDragging()) ChooseActiveController(point)->HandleMouseLeave(point);
  FActiveController = nullptr;
}

bool TFolivexerInputRouter::MouseWheel(TFolivexerShiftState shift, int32_t wheelDelta, TIPoint point) {
  if (!FHost.IsDocumentLoaded()) return false;
  // The controller chosen at a press keeps the wheel until the mouse moves or is released.
  if (FActiveController) return true;
  // During a search or a drag the lookup gives nullptr, and the turn is reported as unused.
  TFolivexerContainerController* controller = GetControllerAtPoint(point);
  return controller && controller->HandleMouseWheel(shift, wheelDelta, point);
}

TFolivexerCursor TFolivexerInputRouter::GetCursor(TIPoint point) const {
  TFolivexerContainerController* controller = GetControllerAtPoint(point);
  return controller ? controller->GetCursor() : TFolivexerCursor::crDefault;
}

bool TFolivexerInputRouter::ContextPopup(TIPoint point, QPoint screenPoint) {
  // The viewer's event comes first, even with no document loaded.
  if (FHost.RaiseContextPopup(point)) return true;
  if (!FHost.IsDocumentLoaded() || FHost.IsSearching()) return false;
  FActiveController = GetControllerAtPoint(point);
  if (!FActiveController) return false;
  // The point is tested again because an earlier press may have left another controller active
  // while the mouse is over the panel.
  if (FHost.IsFindPanelVisible() && FFindPanelController && FFindPanelController->ContainsPoint(point)) return false;
  return FActiveController->ShowPopupMenu(screenPoint);
}

}  // namespace pdf

/*
 * Turns the viewer's keys, mouse events and cursor queries into page moves, scrolling, zooming,
 * selection, editing and focus changes. DoKeyDown offers a key to the caret first, then looks it
 * up in the key table, and ExecuteKeyCommand carries out the command. The mouse handlers share the
 * left-button flag, the pressed cell and the previous mouse point, which decide between dragging
 * with the hand tool, clicking an object and selecting. Tab, the caret and the selection bring
 * their rectangles into view through MakeRectVisible, which picks the page, scrolls and then
 * records the view. Clear takes the controller back to a state without pages.
 */
#include "pdf/viewer/folivexer_main_controller.h"

#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_actions.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_annotations.h"
#include "pdf/viewer/folivexer_editing_controller.h"
#include "pdf/viewer/folivexer_editors.h"
#include "pdf/viewer/folivexer_interactivity.h"
#include "pdf/viewer/folivexer_selection.h"
#include "pdf/viewer/folivexer_tab_navigation.h"
#include "pdf/viewer/folivexer_view_infos.h"

#include <cmath>

namespace pdf {

// --- Key table -----------------------------------------------------------------------

TFolivexerKeyCommand TFolivexerKeyTable::Lookup(int32_t key, TFolivexerShiftState shift, bool controlHeld,
                                                double zoomFactor) {
  using C = TFolivexerKeyCommand;
  const bool alt = shift.Contains(TFolivexerShiftFlag::ssAlt);
  const bool withShift = shift.Contains(TFolivexerShiftFlag::ssShift);
  const bool keypad = shift.Contains(TFolivexerShiftFlag::ssKeypad);
  // The zoom factor with its fraction cut off.
  const bool above100 = std::isfinite(zoomFactor) && std::trunc(zoomFactor) > 100;
  // kcNone and kcSwallow differ for the caller: DoKeyDown reports kcNone as not handled, while
  // kcSwallow counts as handled though nothing happens. So a plain A, C, F or P is used up here.
  switch (key) {
    case Qt::Key_Left:
      if (alt) return C::kcPrevView;
      // At a zoom factor of 100.9 the cut-off value is 100, which is not above 100, so Left still
      // turns the page; from 101 on it scrolls.
      return above100 ? C::kcScrollLineLeft : C::kcPrevPage;
    case Qt::Key_Right:
      if (alt) return C::kcNextView;
      return above100 ? C::kcScrollLineRight : C::kcNextPage;
    case Qt::Key_Up: return controlHeld ? C::kcPrevPage : C::kcScrollLineUp;
    case Qt::Key_Down: return controlHeld ? C::kcNextPage : C::kcScrollLineDown;
    case Qt::Key_A: return controlHeld ? C::kcSelectAll : C::kcSwallow;
    case Qt::Key_C: return controlHeld ? C::kcCopy : C::kcSwallow;
    case Qt::Key_F: return controlHeld ? C::kcShowFindPanel : C::kcSwallow;
    case Qt::Key_P: return controlHeld ? C::kcPrint : C::kcSwallow;
    case Qt::Key_Plus:
      if (!keypad) return C::kcNone;
      // Shift with Control has to be tested before Control alone, or the rotation would never be
      // reached and the key would zoom instead.
      if (withShift && controlHeld) return C::kcRotateClockwise;
      return controlHeld ? C::kcZoomIn : C::kcSwallow;
    case Qt::Key_Minus:
      if (!keypad) return C::kcNone;
      if (withShift && controlHeld) return C::kcRotateCounterclockwise;
      return controlHeld ? C::kcZoomOut : C::kcSwallow;
    case Qt::Key_F3: return C::kcFindNext;
    default: return C::kcNone;
  }
}

// --- Controller ----------------------------------------------------------------------

namespace {

// The pages' annotation lists of the document state.
class TTabNavigationSource : public IFolivexerTabNavigationSource {
 public:
  explicit TTabNavigationSource(TPDFCustomViewer& viewer) : FViewer(viewer) {}
  // Without a document state there are no pages to tab through, whatever the viewer's own page
  // count says.
  int32_t TabPageCount() const override { return FViewer.FolivexerDocumentState() ? FViewer.PageCount() : 0; }
  int32_t TabAnnotationCount(int32_t pageIndex) override {
    TFolivexerDocumentState* state = FViewer.FolivexerDocumentState();
    return state ? state->AnnotationList(pageIndex).Count() : 0;
  }

 private:
  TPDFCustomViewer& FViewer;
};

}  // namespace

TFolivexerController::TFolivexerController(TPDFCustomViewer& viewer)
    : TFolivexerContainerController(viewer), FViewer(viewer),
      FSelectionController(std::make_unique<TFolivexerSelectionController>(viewer)),
      FViewStateHistoryController(std::make_unique<TFolivexerViewStateHistoryController>(viewer, viewer)) {
  // The selection controller does not scroll by itself here: it calls back, and the rectangle
  // takes the same path as the caret and Tab, including the history entry.
  FSelectionController->OnMakeRectVisible = [this](int32_t pageIndex, const TRectF& rect) {
    MakeSelectionRectVisible(pageIndex, rect);
  };
  FViewStateHistoryController->Reset();
  FolivexerRegisterAnnotationViewInfos();
  FolivexerRegisterWidgetViewInfos();
  FInteractivityController = std::make_unique<TFolivexerInteractivityController>(&viewer);
  FInteractiveObjectHintHelper = std::make_unique<TFolivexerHintableObjectHintHelper>(&viewer);
  FOpenPolicy = std::make_unique<TPDFOpenPolicy>(FolivexerDefaultOpenPolicy(viewer));
  FEditingController = std::make_unique<TFolivexerEditingController>(*this);
  // The source has to exist before the tab navigation controller, which is constructed from a
  // reference to it.
  FTabNavigationSource = std::make_unique<TTabNavigationSource>(viewer);
  FTabNavigationController = std::make_unique<TFolivexerTabNavigationController>(*FTabNavigationSource);
}

TFolivexerController::~TFolivexerController() {
  // The editing controller was built on this object, so it goes first, while the other members
  // still exist. IsEditing and HideEdit test the pointer and do nothing once it is null.
  FEditingController.reset();
  RemoveAttachmentCopies();
}

void TFolivexerController::KeyPress(QChar key) {
  // Only printable characters start editing (a Tab or a carriage return would land in the field).
  if (!key.isPrint() || FEditingController->IsEditing()) return;
  FEditingController->ShowEditByKey(key);
}

bool TFolivexerController::ShowEditByMouse(TFolivexerShiftState shift) {
  // The flag is cleared before the editor opens, since a release that went to the editor instead
  // of MouseUp would leave the hand tool dragging.
  FLeftMouseButtonPressed = false;
  return FEditingController->ShowEditByMouse(shift);
}

bool TFolivexerController::IsEditing() const { return FEditingController && FEditingController->IsEditing(); }

void TFolivexerController::HideEdit(bool accept) {
  if (FEditingController) FEditingController->HideEdit(accept);
}

TFolivexerDocumentHitTest* TFolivexerController::DocumentHitTest() const { return &FViewer.HitTest(); }

TFolivexerCellHitTest* TFolivexerController::GetHitTest() { return &FViewer.HitTest(); }

TFolivexerContainerViewInfo* TFolivexerController::GetViewInfo() { return &FViewer.PagesViewInfo(); }

bool TFolivexerController::ContainsPoint(TIPoint point) {
  // While the left button is held every point counts as inside, so a drag goes on when the mouse
  // leaves the area.
  return FLeftMouseButtonPressed || TFolivexerContainerController::ContainsPoint(point);
}

bool TFolivexerController::IsHandToolDragging() const {
  return FViewer.IsDocumentLoaded() && FViewer.HandTool() && FLeftMouseButtonPressed;
}

void TFolivexerController::ProcessLeftButton(TFolivexerShiftState shift, TIPoint point) {
  const TFolivexerContainerController* findPanel = FViewer.InputRouter().FindPanelController();
  // A press on the find panel leaves the flag false, so it cannot start a drag of the document
  // behind the panel.
  FLeftMouseButtonPressed = shift.Contains(TFolivexerShiftFlag::ssLeft) &&
                            !(findPanel && const_cast<TFolivexerContainerController*>(findPanel)->ContainsPoint(point));
}

void TFolivexerController::ProcessPressedCell() {
  // Clicking a page neither presses nor focuses its cell.
  const TFolivexerCellHitTest* hitTest = GetHitTest();
  if (hitTest && hitTest->HitObject() && hitTest->HitObject()->IsPageViewInfo()) return;
  TFolivexerContainerController::ProcessPressedCell();
}

void TFolivexerController::UpdateCursorWhileDragging() {
  if (IsHandToolDragging()) FViewer.UpdateCursor();
}

void TFolivexerController::MouseDown(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) {
  // The first move of a drag is measured from this point, so it has to be set on each press; a
  // stale point would make the document jump.
  FPrevHandPoint = point;
  FViewer.HideHints();
  FInteractiveObjectHintHelper->MouseDown();
  TFolivexerContainerController::MouseDown(button, shift, point);
  const TFolivexerCellHitTest* hitTest = GetHitTest();
  if (hitTest->HitAtFindPanel()) return;
  if (button == Qt::LeftButton) {
    // An object that acts on the press gets its click here, and the return keeps the same press
    // from starting a selection or clearing the focused annotation.
    if (auto* interactive = dynamic_cast<IPDFInteractiveObject*>(hitTest->HitObject());
        interactive && interactive->ExecuteOnMouseDown()) {
      interactive->Click(shift);
      UpdateCursorWhileDragging();
      return;
    }
  }
  // With both text and image selection switched off, a press leaves the focused annotation as it
  // is.
  if (FViewer.OptionsSelection().Images() || FViewer.OptionsSelection().Text()) {
    SelectionMouseDown(button, shift, point);
    SetFocusedAnnotation(nullptr);
  }
  UpdateCursorWhileDragging();
}

void TFolivexerController::MouseMove(TFolivexerShiftState shift, TIPoint point) {
  TFolivexerContainerController::MouseMove(shift, point);
  if (IsHandToolDragging()) {
    // The document follows the hand, so the position moves against the mouse: at LeftPos 200, a
    // move from X 50 to 80 gives dx 30 and scrolls to 170. The 64-bit arithmetic keeps the
    // subtraction from overflowing before the result is saturated.
    const int64_t dx = int64_t(point.X) - FPrevHandPoint.X, dy = int64_t(point.Y) - FPrevHandPoint.Y;
    FViewer.ScrollToPoint({SaturateInt32(int64_t(FViewer.LeftPos()) - dx), SaturateInt32(int64_t(FViewer.TopPos()) - dy)},
                          false);
  } else {
    if (auto* hintable = dynamic_cast<IPDFHintableObject*>(GetHitTest()->HitObject())) StartHintTimer(*hintable);
    SelectionMouseMove(shift, point);
  }
  // Updated on every move, dragging or not, so each difference covers only the step since the last
  // event and not the whole way from the press.
  FPrevHandPoint = point;
}

void TFolivexerController::MouseUp(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) {
  // Cleared before anything else, so the cursor update at the end no longer sees a drag. A release
  // over the find panel skips the click and the selection, but still resets the flag, the pressed
  // cell and the cursor.
  FLeftMouseButtonPressed = false;
  const TFolivexerDocumentHitTest* hitTest = DocumentHitTest();
  if (!hitTest->HitAtFindPanel()) {
    auto* interactive = dynamic_cast<IPDFInteractiveObject*>(hitTest->HitObject());
    if (button == Qt::LeftButton && PressedCell() && interactive && interactive->ExecuteOnMouseDown()) {
      // A cell that acted on the press (a form field's) is not clicked again.
    } else if (button == Qt::LeftButton && PressedCell() && interactive) {
      // A link acts on the release: the cell pressed is the one clicked.
      TFolivexerShiftState left = shift;
      // The released button may be absent from the shift state, so ssLeft is added to make the
      // cell see a left click.
      left.Include(TFolivexerShiftFlag::ssLeft);
      PressedCell()->Click(left);
    } else {
      SelectionMouseUp(button, shift, point);
      SetFocusedAnnotation(nullptr);
    }
    TabNavigationPageChanged(DocumentHitTest()->HitPageIndex());
  }
  // Comes after the click above, which still needs the pressed cell.
  SetPressedCell(nullptr);
  FViewer.UpdateCursor();
}

void TFolivexerController::MouseLeave() {
  TFolivexerContainerController::MouseLeave();
  GetHitTest()->Reset();
  HideDocumentHint();
}

bool TFolivexerController::MouseWheel(TFolivexerShiftState /*shift*/, int32_t wheelDelta, TIPoint /*mousePosition*/) {
  if (!FViewer.IsControlKeyHeld()) return false;
  // An open editor is closed with its value accepted before the zoom changes, except while a zoom
  // change is already under way.
  if (!FViewer.IsZoomChanging()) HideEdit(true);
  FViewer.HideHints();
  if (FViewer.PageCount() == 0) return false;
  // Small wheel deltas may add up to no whole step yet; the event still counts as handled, so it
  // does not scroll as well. With a zoom factor of 100 and a zoom step of 10, two steps lead to
  // 120.
  const int32_t steps = FWheelZoomSteps.Add(wheelDelta);
  if (steps != 0)
    FViewer.SetZoomFactor(SaturateInt32(int64_t(FViewer.ZoomFactor()) + int64_t(steps) * FViewer.ZoomStep()));
  return true;
}

bool TFolivexerController::KeyDown(int32_t key, TFolivexerShiftState shift) {
  // Enter and Space click the focused annotation only when no cell has the focus. If the
  // annotation has no cell at present, the key takes the base class's normal path.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && !FocusedCell() && FFocusedAnnotation)
    if (TFolivexerDocumentObjectViewInfo* cell = FindAnnotationViewInfo(FFocusedAnnotation)) {
      cell->Click({});
      return true;
    }
  return TFolivexerContainerController::KeyDown(key, shift);
}

bool TFolivexerController::DoKeyDown(int32_t key, TFolivexerShiftState shift) {
  if (!FViewer.HasViewerFocus()) return false;
  // The caret comes before the key table, so with a usable caret it can take keys such as the
  // arrows, which would otherwise scroll or turn pages.
  if (ProcessCaretKey(key, shift)) return true;
  const TFolivexerKeyCommand command =
      TFolivexerKeyTable::Lookup(key, shift, FViewer.IsControlKeyHeld(), FViewer.ZoomFactorF());
  if (command == TFolivexerKeyCommand::kcNone) return false;
  ExecuteKeyCommand(command);
  return true;
}

void TFolivexerController::ExecuteKeyCommand(TFolivexerKeyCommand command) {
  using C = TFolivexerKeyCommand;
  switch (command) {
    case C::kcNone:
    case C::kcSwallow: break;
    case C::kcPrevView: FViewer.GoToPrevView(); break;
    case C::kcNextView: FViewer.GoToNextView(); break;
    case C::kcScrollLineLeft:
      if (FViewer.CanScrollHorizontally()) FViewer.ScrollLines(-1, 0);
      break;
    case C::kcScrollLineRight:
      if (FViewer.CanScrollHorizontally()) FViewer.ScrollLines(1, 0);
      break;
    case C::kcScrollLineUp:
      if (FViewer.CanScrollVertically()) FViewer.ScrollLines(0, -1);
      break;
    case C::kcScrollLineDown:
      if (FViewer.CanScrollVertically()) FViewer.ScrollLines(0, 1);
      break;
    case C::kcPrevPage: FViewer.GoToPrevPage(); break;
    case C::kcNextPage: FViewer.GoToNextPage(); break;
    case C::kcSelectAll: SelectAllText(); break;
    case C::kcCopy: CopySelectionToClipboard(); break;
    case C::kcShowFindPanel: FViewer.ShowFindPanel(); break;
    case C::kcPrint:
      if (FViewer.CanPrint()) FViewer.Print();
      break;
    case C::kcRotateClockwise: FViewer.RotateClockwise(); break;
    case C::kcRotateCounterclockwise: FViewer.RotateCounterclockwise(); break;
    case C::kcZoomIn: FViewer.ZoomIn(); break;
    case C::kcZoomOut: FViewer.ZoomOut(); break;
    case C::kcFindNext: FViewer.FindNext(); break;
  }
}

TFolivexerCursor TFolivexerController::GetCursor() {
  TFolivexerCellHitTest* hitTest = GetHitTest();
  // The hit test is calculated anew at the current mouse position, because the cursor may be asked
  // for after a scroll or a zoom without any mouse move.
  hitTest->Calculate(FViewer.CurrentMousePosition());
  if (dynamic_cast<IPDFInteractiveObject*>(hitTest->HitObject()) || !FViewer.HandTool()) {
    // An interactive object brings its own cursor even with the hand tool on, but not where a
    // scroll bar lies over it; there the base class decides.
    if (auto* interactive = dynamic_cast<IPDFInteractiveObject*>(hitTest->HitObject());
        interactive && !hitTest->HitAtScrollBar())
      return interactive->GetCursor();
    return TFolivexerContainerController::GetCursor();
  }
  // The drag cursor is tested before the scroll bar, so it stays while a drag passes over one.
  if (FLeftMouseButtonPressed) return TFolivexerCursor::crHandDrag;
  if (hitTest->HitAtScrollBar() || hitTest->HitCodes().IsEmpty()) return TFolivexerCursor::crDefault;
  return TFolivexerCursor::crHand;
}

const TFolivexerPopupMenuClass* TFolivexerController::GetPopupMenuClass() {
  const TFolivexerCellHitTest* hitTest = GetHitTest();
  // The order settles overlaps: text wins over an image, and both count only inside the selection.
  // A point on unselected text falls through to the attachment test and then to the page menu.
  if (hitTest->HitAtText() && hitTest->HitAtSelection()) return FPopupMenuClasses.Text;
  if (hitTest->HitAtImage() && hitTest->HitAtSelection()) return FPopupMenuClasses.Image;
  if (hitTest->HitAtAttachment()) return FPopupMenuClasses.Attachment;
  return FPopupMenuClasses.Page;
}

void TFolivexerController::FocusNextCell(bool forward) {
  // Tab goes through the form fields in their tab order instead of the cells.
  FocusNextAnnotation(forward);
}

// --- Focus and tab order ---------------------------------------------------------------

void TFolivexerController::SetFocusedAnnotation(TPDFCustomAnnotation* value) {
  // Setting the same annotation again does nothing, so OnFocusedAnnotationChanged is called only
  // on a real change.
  if (value == FFocusedAnnotation) return;
  FFocusedAnnotation = value;
  if (OnFocusedAnnotationChanged) OnFocusedAnnotationChanged(value);
}

TFolivexerDocumentObjectViewInfo* TFolivexerController::FindAnnotationViewInfo(const TPDFCustomAnnotation* annotation) {
  if (!annotation) return nullptr;
  TFolivexerDocumentState* state = FViewer.FolivexerDocumentState();
  if (!state) return nullptr;
  const int32_t pageIndex = annotation->PageIndex();
  if (pageIndex < 0 || pageIndex >= FViewer.PageCount()) return nullptr;
  TFolivexerPageViewInfo* page = FViewer.PagesViewInfo().GetPageViewInfo(pageIndex);
  // Cells are matched by the address of their annotation. The result is null when the page has no
  // view info or no cell for the annotation, and callers have to allow for that.
  for (int32_t i = 0; page && i < page->Count(); ++i) {
    auto* cell = dynamic_cast<TFolivexerDocumentObjectViewInfo*>(&page->Cells(i));
    if (cell && cell->Object() == annotation) return cell;
  }
  return nullptr;
}

TFolivexerWidgetViewInfo* TFolivexerController::GetFocusedWidgetViewInfo() {
  if (!FFocusedAnnotation || !FFocusedAnnotation->IsWidget()) return nullptr;
  return dynamic_cast<TFolivexerWidgetViewInfo*>(FindAnnotationViewInfo(FFocusedAnnotation));
}

void TFolivexerController::TabNavigationPageChanged(int32_t pageIndex) {
  FTabNavigationController->SetLastPageIndex(pageIndex);
}

bool TFolivexerController::FocusNextAnnotation(bool forward) {
  TFolivexerDocumentState* state = FViewer.FolivexerDocumentState();
  if (!state || FViewer.PageCount() == 0) return false;
  TFolivexerTabPosition focused;
  if (FFocusedAnnotation) {
    focused.PageIndex = FFocusedAnnotation->PageIndex();
    // The page index is checked before the annotation list is asked for, since the focused
    // annotation may name a page the viewer does not have.
    if (focused.PageIndex < 0 || focused.PageIndex >= FViewer.PageCount()) return false;
    focused.Index = state->AnnotationList(focused.PageIndex).IndexOf(FFocusedAnnotation);
  }
  const auto step = [&](const TFolivexerTabPosition& from) {
    return forward ? FTabNavigationController->TabForward(from) : FTabNavigationController->TabBackward(from);
  };
  // An annotation without a cell (one no cell class shows) is passed over,
  // so Tab never sticks at it; once round the order at most.
  TFolivexerTabPosition next = step(focused);
  const TFolivexerTabPosition first = next;
  TFolivexerDocumentObjectViewInfo* viewInfo = nullptr;
  TPDFCustomAnnotation* annotation = nullptr;
  // The walk ends at the first focusable cell, at an invalid position or on coming back to the
  // first candidate. The guard bounds it in case the order runs into a loop that never meets that
  // candidate again.
  for (int32_t guard = 0; next.IsValid() && guard < 100000; ++guard) {
    const TPDFObjectList<TPDFCustomAnnotation>& list = state->AnnotationList(next.PageIndex);
    annotation = next.Index < list.Count() ? list.Items(next.Index) : nullptr;
    viewInfo = FindAnnotationViewInfo(annotation);
    if (viewInfo && viewInfo->CanFocus()) break;
    // Without this reset, a cell that cannot take the focus would be left in viewInfo when the
    // walk ends and be focused after all.
    viewInfo = nullptr;
    next = step(next);
    if (next == first) break;
  }
  if (!viewInfo) return false;
  SetFocusedAnnotation(annotation);
  // Enter and Space then click the annotation Tab reached.
  SetFocusedCell(viewInfo);
  FTabNavigationController->SetLastPageIndex(next.PageIndex);
  const TIRect bounds = viewInfo->Bounds();
  // Only a small mark of the cell has to be in view: a tenth of the width at the left edge and the
  // middle third of the height. Bounds at left 100 and top 300, 200 wide and 60 high, give a mark
  // from (100, 320) to (120, 340).
  const double top = bounds.Top + bounds.Height() / 3.0;
  const TRectF mark(float(bounds.Left), float(top), float(bounds.Left + bounds.Width() / 10.0),
                    float(top + bounds.Height() / 3.0));
  // As the selection's rectangles: met against the client area, then offset by its origin.
  const TIRect c = FViewer.ClientBounds();
  const bool meets = mark.Left < float(c.Right) && mark.Right > float(c.Left) && mark.Top < float(c.Bottom) &&
                     mark.Bottom > float(c.Top);
  if (!meets)
    MakeRectVisible(TRectF(mark.Left + c.Left, mark.Top + c.Top, mark.Right + c.Left, mark.Bottom + c.Top), 2, false);
  UpdateStates();
  FViewer.viewport()->update();
  return true;
}

// --- Operations ----------------------------------------------------------------------

TPDFRotationAngle TFolivexerController::RotatedAngle(TPDFRotationAngle angle, int32_t delta) {
  // The sum is normalised before it is mapped: ra180 turned by 90 gives 270, which is named
  // raMinus90 here. A value outside the three cases becomes ra0.
  switch (TPDFUtils::NormalizeRotate(TPDFUtils::ConvertToIntEx(angle) + delta)) {
    case 90: return TPDFRotationAngle::raPlus90;
    case 180: return TPDFRotationAngle::ra180;
    case 270: return TPDFRotationAngle::raMinus90;
    default: return TPDFRotationAngle::ra0;
  }
}

void TFolivexerController::Rotate(int32_t delta) { FViewer.SetRotationAngle(RotatedAngle(FViewer.RotationAngle(), delta)); }

int64_t TFolivexerController::MakeVisibleOffset(int64_t start, int64_t end, int64_t a, int64_t b, int32_t mode) {
  // Mode 2 puts a in the middle of the range, even if it was visible: with 0 to 600 and a at 900
  // the offset is 600, and a lands at 300. The other modes move as little as possible.
  if (mode == 2) return a - start - (end - start) / 2;
  if (a < start) return a - start;
  // The smaller offset keeps a from being pushed out past the start. In 0 to 600, a span of 650 to
  // 700 moves by 100, but one of 500 to 1300 moves by 500 instead of 700, so its beginning shows.
  if (b > end) return std::min(b - end, a - start);
  return 0;
}

int64_t TFolivexerController::ContentOffset(int64_t start, int64_t end, int64_t a, int64_t b) {
  // Unlike MakeVisibleOffset, this aligns a with the start whenever a lies before the end, even
  // when the span is already in view.
  if (a < end) return a - start;
  if (b <= end) return 0;
  // A span beyond the end normally has its beginning aligned; one longer than the range has its
  // end aligned instead. In 0 to 600, 700 to 750 moves by 700, while 700 to 1500 moves by 900.
  return std::max(b - end, a - start);
}

TIRect TFolivexerController::RoundInward(const TRectF& rect) {
  // Clamping first keeps the conversion to int64_t defined for huge values; SaturateInt32 then
  // narrows the result.
  const auto side = [](double v) { return SaturateInt32(int64_t(std::clamp(v, -4e9, 4e9))); };
  // Rounding inward can turn a thin rectangle around: 10.2 to 10.8 becomes left 11 and right 10.
  // MakeRectVisible allows for that when it looks for the page.
  const double left = std::ceil(rect.Left), top = std::ceil(rect.Top);
  const double right = std::floor(rect.Right), bottom = std::floor(rect.Bottom);
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) return {};
  return {side(left), side(top), side(right), side(bottom)};
}

void TFolivexerController::MakeRectVisible(const TRectF& rect, int32_t mode, bool useOffsets) {
  {
    // The lock covers the page change and the scrolling and ends with this block, so StoreState
    // below runs after it is released.
    TFolivexerViewStateHistoryLock lock(FViewStateHistoryController.get());
    const TIRect r = RoundInward(rect);
    // A rectangle rounded to no width or height (a caret) meets the page its edge lies in.
    const auto meets = [](int32_t low, int32_t high, int32_t a, int32_t b) {
      // The point test leaves out the high edge, so a caret on the border of two pages that touch
      // belongs only to the later one: with 0 to 100 and 100 to 200, 100 lies in the second.
      return b > a ? std::max(low, a) < std::min(high, b) : a >= low && a < high;
    };
    // The first page met becomes the selected one; if none is met the selection stays, and the
    // scrolling happens all the same.
    for (int32_t i = 0; i < FViewer.PageCount(); ++i) {
      const TIRect& bounds = FViewer.Pages()[i].Bounds();
      if (meets(bounds.Left, bounds.Right, r.Left, r.Right) && meets(bounds.Top, bounds.Bottom, r.Top, r.Bottom)) {
        FViewer.SetSelPageIndex(i);
        break;
      }
    }
    // With useOffsets the mode plays no part: the offsets come from the content bounds and
    // ContentOffset instead of the client area and MakeVisibleOffset.
    if (!useOffsets) {
      const TIRect client = FViewer.ClientBounds();
      const int64_t dx = MakeVisibleOffset(client.Left, client.Right, r.Left, r.Right, mode);
      const int64_t dy = MakeVisibleOffset(client.Top, client.Bottom, r.Top, r.Bottom, mode);
      FViewer.ScrollWithScrollingLocked(int64_t(FViewer.LeftPos()) + dx, int64_t(FViewer.TopPos()) + dy);
    } else {
      const TIRect content = FViewer.GetContentBounds();
      const int64_t dx = ContentOffset(content.Left, content.Right, r.Left, r.Right);
      const int64_t dy = ContentOffset(content.Top, content.Bottom, r.Top, r.Bottom);
      FViewer.ScrollToPoint({SaturateInt32(int64_t(FViewer.LeftPos()) + dx), SaturateInt32(int64_t(FViewer.TopPos()) + dy)},
                            false);
    }
  }
  FViewStateHistoryController->StoreState(TFolivexerViewStateChangeType::vsctSelecting);
}

void TFolivexerController::MakeCaretVisible(int32_t pageIndex, const TRectF& caretRect) {
  if (pageIndex < 0 || pageIndex >= FViewer.PageCount()) return;
  const TFolivexerCustomDocumentState* state = FViewer.DocumentState();
  if (!state) return;
  // The caret's own width is replaced by one unit. Its height may be negative, so the next line
  // puts the edges in order before the conversion.
  TRectF r(caretRect.Left, caretRect.Top, caretRect.Left + 1, caretRect.Top + caretRect.Height());
  r = TRectF(std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right), std::max(r.Top, r.Bottom));
  const TRectF viewer = state->ToViewerRect(FViewer.ViewerPage(pageIndex), r);
  const TIRect client = FViewer.ClientBounds();
  const TRectF offset(viewer.Left + client.Left, viewer.Top + client.Top, viewer.Right + client.Left,
                      viewer.Bottom + client.Top);
  // Mode 1 scrolls just far enough, so typing or moving within the visible area does not shift the
  // view.
  MakeRectVisible(offset, 1, false);
}

void TFolivexerController::GoToPage(int32_t pageIndex, bool scroll) {
  if (FViewer.PageCount() == 0) return;
  if (scroll) {
    // Only this branch clamps here: with 12 pages, -3 selects page 0 and 40 selects page 11. The
    // other branch hands the index on unchanged.
    FViewer.SetSelPageIndex(std::clamp(pageIndex, 0, FViewer.PageCount() - 1));
    FViewer.ScrollPageIntoView(FViewer.SelPageIndex());
  } else {
    FViewer.MakePageVisibleAt(pageIndex);
  }
}

void TFolivexerController::StoreScrollingState() {
  FViewStateHistoryController->StoreState(TFolivexerViewStateChangeType::vsctScrolling);
}

void TFolivexerController::Clear() {
  FViewer.BeginUpdate();
  // EndUpdate sits in a destructor so that it matches BeginUpdate however the function is left.
  struct TEnd {
    TPDFCustomViewer& Viewer;
    ~TEnd() { Viewer.EndUpdate(); }
  } end{FViewer};
  // The editor closes first and without accepting its value, while its cell and annotation still
  // exist. The focused, pressed and hot cells and the hit test are then let go before ClearCells,
  // or they would keep pointing at cells that are gone.
  HideEdit(false);
  SetFocusedCell(nullptr);
  SetPressedCell(nullptr);
  SetHotCell(nullptr);
  SetFocusedAnnotation(nullptr);
  FTabNavigationController->Clear();
  GetHitTest()->Reset();
  FViewer.PagesViewInfo().ClearCells();
  FSelectionController->ClearAndNotify(true);
  FViewStateHistoryController->Reset();
  FViewer.SetHandTool(false);
  FWheelZoomSteps.Reset();
  // The page count drops to 0 only after the selection, the history and the cells have been reset,
  // so none of these steps works on pages already removed.
  FViewer.SetPageCount(0);
  RemoveAttachmentCopies();
}

// --- Selection ----------------------------------------------------------------------

bool TFolivexerController::ProcessCaretKey(int32_t key, TFolivexerShiftState shift) {
  // Without a usable caret the key is left to the key table.
  if (!FSelectionController->Caret().IsUsable()) return false;
  return FSelectionController->ProcessCaretKey(key, shift);
}

void TFolivexerController::SelectionMouseDown(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) {
  FSelectionController->MouseDown(button, shift, point);
}

void TFolivexerController::SelectionMouseMove(TFolivexerShiftState shift, TIPoint point) {
  FSelectionController->MouseMove(shift, point);
}

void TFolivexerController::SelectionMouseUp(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) {
  FSelectionController->MouseUp(button, shift, point);
}

void TFolivexerController::SelectAllText() { FSelectionController->SelectAll(); }

void TFolivexerController::CopySelectionToClipboard() { FSelectionController->CopyToClipboard(); }

void TFolivexerController::MakeSelectionRectVisible(int32_t pageIndex, const TRectF& pageRect) {
  if (pageIndex < 0 || pageIndex >= FViewer.PageCount()) return;
  const TRectF r = PDFNormalizeRect(FViewer.PageToViewerRect(pageIndex, pageRect));
  const TIRect c = FViewer.ClientBounds();
  const TRectF client(float(c.Left), float(c.Top), float(c.Right), float(c.Bottom));
  // If cutting the rectangle to the client area changes no side by more than 0.001, it is wholly
  // inside, and nothing is scrolled or recorded. With a client area from 0 to 50, a rectangle from
  // 10 to 60 is cut at 50 and so goes on to MakeRectVisible.
  const TRectF inside = PDFIntersectRects(r, client);
  const auto near = [](float a, float b) { return std::fabs(double(a) - b) <= 0.001; };
  if (near(inside.Left, r.Left) && near(inside.Top, r.Top) && near(inside.Right, r.Right) && near(inside.Bottom, r.Bottom))
    return;
  MakeRectVisible(TRectF(r.Left + c.Left, r.Top + c.Top, r.Right + c.Left, r.Bottom + c.Top), 2, false);
}

}  // namespace pdf

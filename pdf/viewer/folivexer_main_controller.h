#pragma once
// The main controller of the viewer's document area: it turns the input
// the viewer routes to it (folivexer_input.h) into scrolling, page changes,
// zoom, rotation, the hand tool's dragging and cursors, and owns the view
// history (folivexer_history.h).
//
// Keys (taken only while the viewer has the focus; the container takes Tab,
// Enter and Space before), "Ctrl" meaning the live state of the Control key:
//   Left     Alt: previous view; zoom above 100 % (fraction cut off): a line left; else the previous page
//   Right    Alt: next view; zoom above 100 %: a line right; else the next page
//   Up/Down  Ctrl: the previous / next page; else a line (30 pixels) up / down
//   A C F P  with Ctrl: select all, copy, the find panel, print
//   keypad + / -   Ctrl+Shift: rotate clockwise / counterclockwise; Ctrl: zoom in / out by the step
//   F3       the find panel, then the next match of its text
// Every key of the table is taken, also when its condition does not hold
// (A alone, the keypad's plus without Ctrl); others go on to the preview.
// While a usable text caret exists, the caret keys (arrows, Home, End) go to
// the selection controller (folivexer_selection.h) before the table.
//
// The wheel with Ctrl zooms: turns are summed, one zoom step per notch of
// 120 either way (a fine wheel's small turns add up; a turn of 0 zooms out
// one step); without pages it is not taken. Without Ctrl the viewer scrolls.
//
// The hand tool (the document state's): a left-button drag scrolls the view
// by the mouse's movement; the cursor is the open hand, the closed hand
// while dragging.

#include "pdf/viewer/folivexer_controllers.h"
#include "pdf/viewer/folivexer_history.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace pdf {

class TFolivexerEditingController;
class IFolivexerTabNavigationSource;
class TFolivexerDocumentObjectViewInfo;
class TFolivexerHintableObjectHintHelper;
class TFolivexerTabNavigationController;
class TFolivexerWidgetViewInfo;
class TFolivexerInteractivityController;
class TPDFCustomAnnotation;
class TPDFFileAttachment;
class TPDFCustomViewer;
class TFolivexerSelectionController;
class TPDFFileAttachment;
class TPDFOpenPolicy;

enum class TFolivexerKeyCommand {
  kcNone,     // not a key of the table
  kcSwallow,  // a key of the table whose condition does not hold: taken, nothing happens
  kcPrevView,
  kcNextView,
  kcScrollLineLeft,
  kcScrollLineRight,
  kcScrollLineUp,
  kcScrollLineDown,
  kcPrevPage,
  kcNextPage,
  kcSelectAll,
  kcCopy,
  kcShowFindPanel,
  kcPrint,
  kcRotateClockwise,
  kcRotateCounterclockwise,
  kcZoomIn,
  kcZoomOut,
  kcFindNext,
};

// The main controller's key table.
struct TFolivexerKeyTable {
  // `key` a Qt key code (the numeric pad's plus and minus with ssKeypad);
  // Alt and Shift from `shift`, Control from `controlHeld`.
  static TFolivexerKeyCommand Lookup(int32_t key, TFolivexerShiftState shift, bool controlHeld, double zoomFactor);
};

// The context-menu classes the document hit test chooses from.
struct TFolivexerPopupMenuClasses {
  const TFolivexerPopupMenuClass* Text = nullptr;        // over text inside the selection
  const TFolivexerPopupMenuClass* Image = nullptr;       // over an image inside the selection
  const TFolivexerPopupMenuClass* Attachment = nullptr;  // over a file attachment
  const TFolivexerPopupMenuClass* Page = nullptr;        // anywhere else
};

class TFolivexerController : public TFolivexerContainerController {
 public:
  explicit TFolivexerController(TPDFCustomViewer& viewer);
  ~TFolivexerController() override;

  TPDFCustomViewer& Viewer() const { return FViewer; }
  TFolivexerViewStateHistoryController& ViewStateHistoryController() const { return *FViewStateHistoryController; }
  // Text and image selection of the document area.
  TFolivexerSelectionController& SelectionController() const { return *FSelectionController; }
  // The annotation with the keyboard focus (not owned).
  TPDFCustomAnnotation* FocusedAnnotation() const { return FFocusedAnnotation; }
  // Raises OnFocusedAnnotationChanged when it changes.
  void SetFocusedAnnotation(TPDFCustomAnnotation* value);
  // After the focused annotation changed (nullptr: none).
  std::function<void(TPDFCustomAnnotation* annotation)> OnFocusedAnnotationChanged;
  // The order of Tab among the annotations; its LastPageIndex follows mouse
  // releases and Tab steps.
  TFolivexerTabNavigationController& TabNavigationController() const { return *FTabNavigationController; }
  // The annotation's cell on its page (the page's cells made when missing); nullptr when it has none.
  TFolivexerDocumentObjectViewInfo* FindAnnotationViewInfo(const TPDFCustomAnnotation* annotation);
  // The focused annotation's cell when it is a form field's widget cell.
  TFolivexerWidgetViewInfo* GetFocusedWidgetViewInfo();
  TFolivexerPopupMenuClasses& PopupMenuClasses() { return FPopupMenuClasses; }
  // A document loaded, the hand tool on and the left button down.
  bool IsHandToolDragging() const;

  // The view turned by `delta` degrees counterclockwise (clockwise: -90).
  void Rotate(int32_t delta);
  static TPDFRotationAngle RotatedAngle(TPDFRotationAngle angle, int32_t delta);
  // Scrolls the viewer rectangle (client coordinates) into view; its page
  // becomes the selected one. Mode 1 by the least shift, mode 2 its start to
  // the middle; with offsets its start to the top left of the content area.
  // Records a selecting entry.
  void MakeRectVisible(const TRectF& rect, int32_t mode, bool useOffsets);
  // The shift of one axis: visible extent [start, end), rectangle [a, b).
  static int64_t MakeVisibleOffset(int64_t start, int64_t end, int64_t a, int64_t b, int32_t mode);
  static int64_t ContentOffset(int64_t start, int64_t end, int64_t a, int64_t b);
  // Left and top rounded up, right and bottom down.
  static TIRect RoundInward(const TRectF& rect);
  // The text caret (page coordinates of the page) into view: a rectangle one unit wide at its top left.
  void MakeCaretVisible(int32_t pageIndex, const TRectF& caretRect);
  // Selects the page; with `scroll` scrolls it into view keeping the
  // horizontal position, else shows it without animation.
  void GoToPage(int32_t pageIndex, bool scroll);
  void StoreScrollingState();
  // The document is unloaded: focus, cells, history and hand tool reset; no pages.
  void Clear() override;
  // The context menus' "Select All" and "Copy" (the selection's work, done by the hooks below).
  void SelectAll() { SelectAllText(); }
  void CopyToClipboard() { CopySelectionToClipboard(); }

  // --- In-place editing of form fields (folivexer_editing_controller.h) ---
  TFolivexerEditingController& EditingController() const { return *FEditingController; }
  // A printable character typed into the viewer: editing starts by it when no editor is active.
  void KeyPress(QChar key);
  // Ends in-place editing; with `accept` a changed value is written.
  void HideEdit(bool accept);

  // --- Links, hints and attachments (folivexer_interactivity.h) ---
  // Runs the operation through the interactivity controller, then no cell is focused.
  void ExecuteOperation(const TPDFInteractiveOperation& operation);
  // After OnAttachmentOpen: the attachment written under its safe name into
  // the document's private folder, then offered to the open policy (which
  // asks). A type the policy refuses is not written and the user is told
  // why; a copy that is declined or not opened is removed. True when opened.
  // The copies opened are removed when the document is cleared and with the
  // controller.
  bool OpenAttachment(TPDFFileAttachment* attachment);
  // After OnAttachmentSave: the save dialog proposes the safe name; the
  // attachment is written to the name chosen. True when written.
  bool SaveAttachment(TPDFFileAttachment* attachment);
  TFolivexerInteractivityController& InteractivityController() const { return *FInteractivityController; }
  TFolivexerHintableObjectHintHelper& HintHelper() const { return *FInteractiveObjectHintHelper; }
  // What may leave the program (URIs and extracted attachments): by default
  // a question to the user, then the desktop's opener.
  TPDFOpenPolicy& OpenPolicy() const { return *FOpenPolicy; }
  // The save dialog: the name chosen for the proposed one, empty to cancel
  // (QFileDialog when not set).
  std::function<QString(const QString& proposedName)> OnGetSaveFileName;
  // A failure to tell the user (a message box when not set).
  std::function<void(const QString& message)> OnShowMessage;
  // A link showed a position on the page, or a named action moved to it.
  std::function<void(int32_t pageIndex)> OnDocumentPositionShown;

  // TFolivexerContainerController
  bool ContainsPoint(TIPoint point) override;
  TFolivexerCellHitTest* GetHitTest() override;
  TFolivexerContainerViewInfo* GetViewInfo() override;
  void ProcessLeftButton(TFolivexerShiftState shift, TIPoint point) override;
  void ProcessPressedCell() override;
  void MouseDown(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) override;
  void MouseMove(TFolivexerShiftState shift, TIPoint point) override;
  void MouseUp(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) override;
  void MouseLeave() override;
  bool MouseWheel(TFolivexerShiftState shift, int32_t wheelDelta, TIPoint mousePosition) override;
  // Enter and Space click the focused annotation's cell when no cell has the
  // focus (Tab focuses annotations); the rest as the container's.
  bool KeyDown(int32_t key, TFolivexerShiftState shift) override;
  bool DoKeyDown(int32_t key, TFolivexerShiftState shift) override;
  TFolivexerCursor GetCursor() override;
  const TFolivexerPopupMenuClass* GetPopupMenuClass() override;
  void FocusNextCell(bool forward) override;

  // --- In-place editing of form fields (the editing controller's) ---
  // An in-place editor is open.
  virtual bool IsEditing() const;
  // Starts editing the focused widget by the mouse; true when an editor is open.
  virtual bool ShowEditByMouse(TFolivexerShiftState shift);

 protected:
  // Where text and image selection, hints, in-place editing and form-field
  // tab navigation take part.
  // The caret keys go to the selection controller while a usable caret exists.
  virtual bool ProcessCaretKey(int32_t key, TFolivexerShiftState shift);
  virtual void SelectionMouseDown(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point);
  virtual void SelectionMouseMove(TFolivexerShiftState shift, TIPoint point);
  virtual void SelectionMouseUp(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point);
  virtual void SelectAllText();
  virtual void CopySelectionToClipboard();
  // The selection controller asks to show a page rectangle of the selection.
  void MakeSelectionRectVisible(int32_t pageIndex, const TRectF& pageRect);
  virtual void StartHintTimer(IPDFHintableObject& object);
  virtual void HideDocumentHint();
  // Focuses the next (previous) annotation in tab order, scrolls it into
  // view and repaints its page; false when there is none.
  virtual bool FocusNextAnnotation(bool forward);
  // The tab order's last page follows.
  virtual void TabNavigationPageChanged(int32_t pageIndex);

 private:
  void ExecuteKeyCommand(TFolivexerKeyCommand command);
  void UpdateCursorWhileDragging();
  TFolivexerDocumentHitTest* DocumentHitTest() const;

  TPDFCustomViewer& FViewer;
  std::unique_ptr<TFolivexerSelectionController> FSelectionController;
  std::unique_ptr<TFolivexerViewStateHistoryController> FViewStateHistoryController;
  TPDFCustomAnnotation* FFocusedAnnotation = nullptr;
  TIPoint FPrevHandPoint;
  TFolivexerWheelZoomSteps FWheelZoomSteps;
  TFolivexerPopupMenuClasses FPopupMenuClasses;
  std::unique_ptr<TFolivexerInteractivityController> FInteractivityController;
  std::unique_ptr<TFolivexerHintableObjectHintHelper> FInteractiveObjectHintHelper;
  std::unique_ptr<TPDFOpenPolicy> FOpenPolicy;
  // The attachments' copies written for opening.
  QStringList FAttachmentCopies;
  void RemoveAttachmentCopies();
  std::unique_ptr<TFolivexerEditingController> FEditingController;
  std::unique_ptr<IFolivexerTabNavigationSource> FTabNavigationSource;
  std::unique_ptr<TFolivexerTabNavigationController> FTabNavigationController;
};

}  // namespace pdf

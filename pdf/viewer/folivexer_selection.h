#pragma once
// Selecting text and images in the viewer and copying the selection.
//
// TFolivexerSelectionController (owned by the main controller) turns the
// document area's mouse gestures and the caret keys into a selection object
// (pdf_selection.h): a left-button drag from text selects the text between
// the two points (over pages: the rest of the first page, every page
// between, the start of the last); 2, 3 and 4 clicks select the word, the
// line and the page; a press and release within 3 page units only places
// the caret (over an image: clears the selection); Shift+click and
// Shift+caret keys extend from the fixed end. A drag that starts on an image
// and not on text selects the part of the image the drag spans.
//
// Caret keys (only while a usable caret exists): Left/Right a character
// (Ctrl: a word), Up/Down a line, Home/End the line's start and end (Ctrl:
// the document's); the arrows follow the view rotation so that each moves
// the way it points on screen. Without Shift the caret moves and the
// selection goes; with Shift the selection extends.
//
// The change event fires once per change of the selection, only while the
// hand tool is off and the mouse is not outside the pages (the emptying of
// the selection by a clear of the document, an option or the hand tool is
// always told). Copying puts text (UTF-8) or an image (offered as PNG on
// X11) on the clipboard, only while the document allows content
// extraction; otherwise, and without a selection, the clipboard stays.
//
// TFolivexerSelection is the control's public face of the controller.
// Main thread only.

#include "pdf/viewer/folivexer_cells.h"
#include "pdf/viewer/folivexer_controllers.h"
#include "pdf/viewer/pdf_selection.h"

#include <QImage>
#include <QPainter>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace pdf {

class TPDFCustomViewer;
class TFolivexerDocumentState;
class TFolivexerSelectionController;
class TPDFTextLine;

// What a copy put on the clipboard.
struct TFolivexerCopyResult {
  enum class TKind { ckNone, ckText, ckImage };
  TKind Kind = TKind::ckNone;
  int32_t Characters = 0;  // code points of the text
  TSize ImageSize;
};

// The caret moves of the text selector.
enum TFolivexerCaretDirection : int32_t {
  cdLeft = 0,
  cdDown = 1,
  cdRight = 2,
  cdUp = 3,
  cdNextWord = 4,
  cdPrevWord = 5,
  cdLineStart = 6,
  cdLineEnd = 7,
  cdDocumentStart = 8,
  cdDocumentEnd = 9,
};

// The text of the document state's pages as the caret walks it.
class TFolivexerTextNavigator {
 public:
  explicit TFolivexerTextNavigator(TFolivexerDocumentState& state, int32_t pageCount)
      : FState(state), FPageCount(pageCount) {}
  // The moved position (the same one when it cannot move); `x` the caret's
  // place for line moves (page space), taken from the position when absent.
  TPDFTextPosition Move(const TPDFTextPosition& position, int32_t direction);
  // Ranges from `a` to `b` in document order (none when either is invalid).
  TPDFPageTextRanges RangesBetween(const TPDFTextPosition& a, const TPDFTextPosition& b);
  // Where the caret of the position is drawn; invalid when it is on no line.
  TPDFDocumentCaretViewData ViewData(const TPDFTextPosition& position);
  // The first and last positions a range covers.
  TPDFTextPosition RangeStart(const TPDFPageTextRange& range);
  TPDFTextPosition RangeEnd(const TPDFPageTextRange& range);
  // The line of the page that holds the position, -1 when none.
  int32_t LineOf(int32_t pageIndex, TPDFPageTextPosition position);
  bool PageHasText(int32_t pageIndex);
  // The position of the line nearest to the point's place along it.
  TPDFTextPosition PositionOnLine(int32_t pageIndex, int32_t lineIndex, TPointF point);
  static bool Earlier(const TPDFTextPosition& a, const TPDFTextPosition& b);

 private:
  // Word index to character count.
  const std::map<int32_t, int32_t>& Words(int32_t pageIndex);
  const TPDFTextLine* Line(int32_t pageIndex, int32_t lineIndex);
  int32_t LineCount(int32_t pageIndex);
  int32_t NextPageWithText(int32_t pageIndex, int32_t step);
  TPDFTextPosition PageStart(int32_t pageIndex);
  TPDFTextPosition PageEnd(int32_t pageIndex);
  TPDFTextPosition LineMove(const TPDFTextPosition& position, int32_t step);

  TFolivexerDocumentState& FState;
  int32_t FPageCount;
  std::map<int32_t, std::map<int32_t, int32_t>> FWords;
};

class TFolivexerContentSelector {
 public:
  TFolivexerContentSelector(TPDFCustomViewer& viewer, TFolivexerSelectionController& controller)
      : FViewer(viewer), FController(controller) {}
  virtual ~TFolivexerContentSelector() = default;
  bool InProgress() const { return FInProgress; }
  void SetInProgress(bool value) { FInProgress = value; }
  // The gesture ends.
  virtual void EndSelection() { FInProgress = false; }
  virtual void Reset() { FInProgress = false; }

 protected:
  TPDFCustomViewer& FViewer;
  TFolivexerSelectionController& FController;
  bool FInProgress = false;
};

class TFolivexerImageSelector : public TFolivexerContentSelector {
 public:
  using TFolivexerContentSelector::TFolivexerContentSelector;
  // A drag starts at the hit test's point; in progress when it is over an image.
  void Start(const TFolivexerDocumentHitTest& hitTest);
  // The drag reached the hit test's point; false when no image is under way (the text selector goes on).
  bool Update(const TFolivexerDocumentHitTest& hitTest);
  void EndSelection() override;
  void Reset() override;
  const TPDFPageRect& ImageBounds() const { return FImageBounds; }

 private:
  TPDFPageRect FImageBounds;
  QString FImageID;
  bool FIsSelected = false;
  TPDFPagePoint FStartPosition;
  TIPoint FStartPoint;
};

class TFolivexerTextSelector : public TFolivexerContentSelector {
 public:
  using TFolivexerContentSelector::TFolivexerContentSelector;
  // True when a text position lies at the point: the caret goes there and the selection goes.
  bool StartDrag(const TPDFPagePoint& point);
  void ExtendDrag(const TPDFPagePoint& point);
  void MoveCaret(int32_t direction);
  void ExtendSelection(int32_t direction);
  void SelectWord(const TPDFPagePoint& point);
  void SelectLine(const TPDFPagePoint& point);
  void SelectPage(const TPDFPagePoint& point);
  // A text selection of the ranges (only with OptionsSelection.Text and valid ranges); nullptr otherwise.
  std::unique_ptr<TPDFTextSelection> CreateSelection(const TPDFPageTextRanges& ranges) const;
  // A highlight of valid ranges whatever the options say; nullptr otherwise.
  std::unique_ptr<TPDFTextHighlight> CreateHighlight(const TPDFPageTextRanges& ranges, TPDFSelectionColor backColor,
                                                     TPDFSelectionColor frameColor) const;
  // The arrow direction (0..3) turned with the view; others unchanged.
  static int32_t RotateDirection(int32_t direction, TPDFRotationAngle angle);
  const TPDFTextPosition& StartTextPosition() const { return FStartTextPosition; }
  void SetStartTextPosition(const TPDFTextPosition& value) { FStartTextPosition = value; }
  int32_t StartPageIndex() const { return FStartPageIndex; }
  // The text position at a point of a page for a drag: the line under it,
  // else the nearest line; invalid without lines.
  TPDFTextPosition PositionAt(const TPDFPagePoint& point) const;

 private:
  // The caret at the position (scrolled into view when asked).
  void PlaceCaret(const TPDFTextPosition& position, bool makeVisible);
  bool SelectionValid(const TPDFPageTextRanges& ranges) const;

  int32_t FStartPageIndex = -1;
  TPointF FStartPoint;
  TPDFTextPosition FStartTextPosition;
};

class TFolivexerSelectionController {
 public:
  explicit TFolivexerSelectionController(TPDFCustomViewer& viewer);
  ~TFolivexerSelectionController();
  TFolivexerSelectionController(const TFolivexerSelectionController&) = delete;
  TFolivexerSelectionController& operator=(const TFolivexerSelectionController&) = delete;

  TPDFCustomViewer& Viewer() const { return FViewer; }
  TFolivexerClickController& ClickController() { return FClickController; }
  TFolivexerTextSelector& TextSelector() { return *FTextSelector; }
  TFolivexerImageSelector& ImageSelector() { return *FImageSelector; }

  void MouseDown(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point);
  void MouseMove(TFolivexerShiftState shift, TIPoint point);
  void MouseUp(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point);
  // The caret keys; true when the key was one of them.
  bool ProcessCaretKey(int32_t key, TFolivexerShiftState shift);

  // Extraction allowed and the selection of that kind.
  bool HasSelection(int32_t hitCode) const;
  bool IsEmpty() const { return !FSelection; }
  bool IsImageSelection() const { return FSelection && FSelection->HitCode() == TPDFSelectionHitCode::Image; }
  // No gesture running and the position in the selection.
  bool InsideSelection(const TPDFPagePoint& position) const;
  bool IsPointInSelection() const;
  // A left-button drag over an image selection.
  bool IsSelectingImage() const;
  // No selection, no caret, both selectors reset.
  void Clear();
  // Clear, then the change event (when something went); `force`: also with
  // the hand tool on or the mouse outside the pages.
  void ClearAndNotify(bool force = false);
  TFolivexerCopyResult CopyToClipboard();
  // Viewer client coordinates.
  void Select(const TRectF& rect);
  void SelectText(const TPDFPageTextRange& range);
  void SelectAll();
  void MakeSelectionVisible();
  QImage GetBitmap() const;
  QString GetText() const;
  std::unique_ptr<TPDFTextHighlight> CreateHighlight(const TPDFPageTextRanges& ranges, TPDFSelectionColor backColor,
                                                     TPDFSelectionColor frameColor) const;
  std::unique_ptr<TPDFTextHighlight> CreateHighlight(const TPDFPageTextRange& range, TPDFSelectionColor backColor,
                                                     TPDFSelectionColor frameColor) const;
  const TPDFDocumentCaret& Caret() const { return FCaret; }
  // Stores the caret unless it is the same; answers whether it was the same.
  bool SetCaret(const TPDFDocumentCaret& caret);
  TPDFCustomSelection* Selection() const { return FSelection.get(); }
  // Replaces the selection unless the new one equals it (then nothing happens); nullptr clears.
  void SetSelection(std::unique_ptr<TPDFCustomSelection> selection);
  // The change event when the selection changed since it last fired (by the rules above).
  void NotifyChanged(bool force = false);
  // How many times the viewer was asked to repaint for the selection.
  int64_t RepaintCount() const { return FRepaintCount; }
  // The selection on the page (after the page's picture).
  void DrawSelection(QPainter& painter, int32_t pageIndex);
  // The text navigator over the viewer's document state; nullptr without one.
  std::unique_ptr<TFolivexerTextNavigator> CreateNavigator() const;

  std::function<void(int32_t pageIndex, const TRectF& pageRect)> OnMakeRectVisible;
  std::function<void()> OnSelectionChanged;
  std::function<void(const TFolivexerCopyResult& result)> OnCopy;

 private:
  void StartOrExtend(TFolivexerShiftState shift);
  void Repaint();
  bool ExtractionAllowed() const;
  void SelectImageInPageRect(const TPDFPageRect& rect);

  TPDFCustomViewer& FViewer;
  std::unique_ptr<TFolivexerImageSelector> FImageSelector;
  std::unique_ptr<TFolivexerTextSelector> FTextSelector;
  TFolivexerClickController FClickController;
  std::unique_ptr<TPDFCustomSelection> FSelection;
  TPDFDocumentCaret FCaret;
  TPDFPagePoint FStartSelectionPosition;
  bool FInOutsideContent = false;
  bool FChanged = false;
  int64_t FRepaintCount = 0;
};

// The control's selection.
class TFolivexerSelection {
 public:
  explicit TFolivexerSelection(TFolivexerSelectionController* controller) : FController(controller) {}
  bool IsEmpty() const { return FController->IsEmpty(); }
  void Clear() { FController->ClearAndNotify(); }
  TFolivexerCopyResult CopyToClipboard() { return FController->CopyToClipboard(); }
  // `rect` in viewer client coordinates.
  void Select(const TRect& rect, bool makeVisible);
  // Only a valid range.
  void SelectText(const TPDFPageTextRange& range, bool makeVisible);
  void SelectAll() { FController->SelectAll(); }
  QImage AsBitmap() const { return FController->GetBitmap(); }
  QString AsText() const { return FController->GetText(); }
  bool IsImageSelection() const { return FController->IsImageSelection(); }
  TPDFCustomSelection* SelectionObject() const { return FController->Selection(); }
  void SetSelectionObject(std::unique_ptr<TPDFCustomSelection> selection);

 private:
  TFolivexerSelectionController* FController;
};

}  // namespace pdf

#pragma once
// What the viewer does with a link, a bookmark, an action of the document,
// a hint and an attachment.
//
// TFolivexerInteractivityController runs an interactive operation (an
// action and a destination): the destination's target is shown (else the
// target of a jump action's destination), then the action and its
// follow-ups run depth first, each once. Showing a target: a page outside
// the document is ignored; with X and Y of an XYZ target the point (page
// space) comes to the top-left corner of the content area, in every other
// case the page's top-left corner; a zoom sets the zoom factor to the
// zoom × 100 with the fraction cut off. The target is kept in page space
// and placed once the new zoom's layout is in force. The view history takes
// one scrolling entry for the move. URIs go to OnHyperlinkClick, then,
// unless handled, to the open policy: only http, https and mailto, each
// confirmed by the user.
//
// TFolivexerHintableObjectHintHelper shows the hint of a link or an
// annotation: once the mouse has moved over one, a timer of 1000 ms runs
// until a hintable cell lies under the mouse at a tick; its hint shows as a
// tool tip 5 pixels (scaled) lower than the tool tip's own place, only while
// OptionsBehavior.ShowHints is on and the hint is not empty. A mouse press
// stops the timer and hides the hint, leaving the document area hides it.
//
// Attachments (the main controller's OpenAttachment and SaveAttachment):
// to open, the attachment is written under its safe name into the
// document's private folder (readable by the user only) and offered to the
// open policy, which asks and never opens a program; to save, the save
// dialog proposes the safe name. A folder that cannot be made gives
// "Cannot create temp directory". Main thread only.

#include "pdf/document/pdf_actions.h"
#include "pdf/viewer/folivexer_painter.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

namespace pdf {

class TFolivexerCellViewInfo;
class TPDFBookmark;
class TPDFCustomViewer;
class TPDFFileAttachment;
class TPDFHyperlink;

// The page-space rectangle a target shows: the one-unit rectangle below
// and right of (X, Y) for an XYZ target with both, else the page's crop box.
TRectF FolivexerTargetPageRect(const TPDFTarget& target, const TRectF& cropBox);
// The zoom factor of a target's zoom (zoom × 100, fraction cut off), or
// -1 when the target keeps the zoom (none, 0, not a positive number).
int32_t FolivexerTargetZoomFactor(float zoom);
// The viewer's policy: a question to the user (plain text), then the desktop's opener.
TPDFOpenPolicy FolivexerDefaultOpenPolicy(TPDFCustomViewer& viewer);
// Eight letters or digits, a period, three more: the name of a nameless attachment.
QString FolivexerRandomAttachmentName();

class TFolivexerInteractivityController : public TFolivexerCustomObject, public IPDFInteractivityController {
 public:
  explicit TFolivexerInteractivityController(TPDFCustomViewer* viewer) : TFolivexerCustomObject(viewer) {}

  // Nothing for an invalid operation; else its target is shown, then its action chain runs.
  void ExecuteOperation(const TPDFInteractiveOperation& operation);
  // A bookmark's or a recognised hyperlink's operation, by a controller made for this call.
  static void Execute(TPDFCustomViewer* viewer, TPDFBookmark* outline);
  static void Execute(TPDFCustomViewer* viewer, TPDFHyperlink* hyperlink);

  // IPDFInteractivityController
  void GoToFirstPage() override;
  void GoToLastPage() override;
  void GoToNextPage() override;
  void GoToPrevPage() override;
  // Nothing for an empty URI; OnHyperlinkClick, then the open policy.
  void OpenUri(const QString& uri) override;
  void ShowDocumentPosition(const TPDFTarget& target) override;

 private:
  void Navigate(const std::function<void()>& step);
};

class TFolivexerCustomHintHelper : public TFolivexerCustomObject {
 public:
  using TFolivexerCustomObject::TFolivexerCustomObject;
  ~TFolivexerCustomHintHelper() override;
  // A hint shows now.
  bool IsHintWindowVisible() const;
  const QString& HintText() const { return FHintText; }
  // The tool tip over `bounds` (client coordinates) at the mouse, `offset` pixels lower.
  void ShowHint(const QString& text, const TIRect& bounds, TIPoint mouse, int32_t offset);
  void HideHint();
  // A hint was shown (its text).
  std::function<void(const QString& text)> OnHintShown;

 private:
  QString FHintText;
  bool FShown = false;
};

class TFolivexerHintableObjectHintHelper : public TFolivexerCustomHintHelper {
 public:
  static constexpr int32_t HintDelay = 1000;
  static constexpr int32_t HintOffset = 5;

  explicit TFolivexerHintableObjectHintHelper(TPDFCustomViewer* viewer);
  ~TFolivexerHintableObjectHintHelper() override;

  // Starts the timer unless it runs.
  void StartShowingTimer();
  bool IsShowingTimerActive() const;
  // Stops the timer, hides the hint and forgets the element hinted last.
  void MouseDown();
  // Does nothing (the main controller hides the hint when the mouse leaves).
  void MouseLeave() {}
  // ShowHints is on and the text is not empty.
  bool CanShowHint(const QString& text) const;
  // The offset, scaled by the viewer's scale factor.
  int32_t ScaledHintOffset() const;
  // The timer's tick: the hit test at the mouse; a hintable cell with
  // bounds stops the timer and shows its hint (when it may); without one
  // the timer runs on.
  void ShowingTimerTick();

 private:
  std::unique_ptr<QTimer> FShowingTimer;
  const TFolivexerCellViewInfo* FLastHintedElement = nullptr;
};

// The hint of the navigation pane's buttons (shown by the pane's controller).
class TFolivexerNavigationPaneHintHelper : public TFolivexerCustomHintHelper {
 public:
  using TFolivexerCustomHintHelper::TFolivexerCustomHintHelper;
};

// The order of attachments in the navigation pane's list: their file names
// compared code unit by code unit, upper case before lower case.
struct TPDFFileAttachmentComparer {
  // Negative, 0 or positive as a's name sorts before, with or after b's.
  static int Compare(const TPDFFileAttachment* a, const TPDFFileAttachment* b);
  bool operator()(const TPDFFileAttachment* a, const TPDFFileAttachment* b) const { return Compare(a, b) < 0; }
};

}  // namespace pdf

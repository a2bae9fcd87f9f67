#pragma once
// The navigation pane as the viewer shows it: a child widget at the left of
// the document area with the column of page buttons, the active page's
// header ("Hide", "Expand"/"Collapse"), its toolbar and its control in a
// stacked widget (the thumbnail viewer with its size track bar, the
// bookmark tree, the attachment list); the splitter strip at its right edge
// and the line that shows a splitter drag. The geometry is the plain pane's
// (folivexer_navigation_pane.h); the controller below is what the mouse,
// the wheel, the hints and the document's changes do to it.

#include "pdf/viewer/folivexer_navigation_pane.h"
#include "pdf/viewer/folivexer_navigation_pages.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QButtonGroup;
class QLabel;
class QStackedWidget;

namespace pdf {

class TFolivexerNavigationPaneControl;
class TPDFDocumentPageThumbnailViewer;
struct TPDFInteractiveOperation;

// What the mouse, the wheel, the hints and the document do to the pane.
class TFolivexerNavigationPaneController {
 public:
  explicit TFolivexerNavigationPaneController(TFolivexerNavigationPaneControl& control);
  TFolivexerNavigationPaneController(const TFolivexerNavigationPaneController&) = delete;
  TFolivexerNavigationPaneController& operator=(const TFolivexerNavigationPaneController&) = delete;

  // A mouse press in the pane (viewer client coordinates): a showing hint
  // goes, a page button under it acts at once (the active one wins where
  // it overlaps). Answers whether the press was in the button column.
  bool MouseDown(TIPoint point);
  // The operation through the viewer's main controller; then the pane is
  // minimised when the bookmarks page says HideAfterUse.
  void ExecuteOperation(const TPDFInteractiveOperation& operation);
  // Every page's control emptied and filled again, in page order.
  void RefreshPages();
  // The document went: the controls emptied, no active page, minimised.
  void Clear();

  // The mouse came onto a cell with this hint (nullptr: off every cell).
  // A new cell stops the timer; a hint that may show starts it with the
  // hint pause (the short pause while a hint showed a moment ago).
  void HotCellChanged(QWidget* cell, const QString& hint);
  // A mouse press hides a showing hint.
  void HideHint();
  bool HintTimerActive() const { return FShowHintTimer.isActive(); }
  int HintTimerInterval() const { return FShowHintTimer.interval(); }
  bool HintVisible() const { return FHintVisible; }
  // The timer's step: the short hint (before "|") shown at the cell.
  void ShowPendingHint();

  TFolivexerNavigationPaneHintTiming Timing;
  // Shows a hint text over a cell (by default the platform's tool tip).
  std::function<void(QWidget* cell, const QString& text)> OnShowHint;

 private:
  TFolivexerNavigationPaneControl& FControl;
  QTimer FShowHintTimer;
  QPointer<QWidget> FHintCell;
  QString FHintText;
  bool FHintVisible = false;
  // Since the last hint went (invalid while none went).
  QElapsedTimer FHintHidden;
};

// The state a pane button is drawn in (disabled, pressed, hot, normal).
TFolivexerButtonState FolivexerNavigationPaneButtonState(const QAbstractButton& button);

// A page button: it acts on mouse down, its checked state is the pane's.
// Its widget covers the button's drawn rectangle (the active button's is
// enlarged so that it joins the page beside it); the control paints it.
class TFolivexerNavigationPaneButton : public QToolButton {
 public:
  TFolivexerNavigationPaneButton(TFolivexerNavigationPanePage* page, QWidget* parent);
  TFolivexerNavigationPanePage* Page() const { return FPage; }
  // The button's own rectangle inside the widget (before any enlarging).
  const QRect& ButtonRect() const { return FButtonRect; }
  void SetButtonRect(const QRect& value) { FButtonRect = value; }
  // A left press at a point of the widget.
  std::function<void(TFolivexerNavigationPaneButton& button, const QPoint& at)> OnDown;
  std::function<void(QPainter& painter, TFolivexerNavigationPaneButton& button)> OnPaint;

 protected:
  void nextCheckState() override {}
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TFolivexerNavigationPanePage* FPage;
  QRect FButtonRect;
};

// The small square buttons of the header ("Hide", "Expand"/"Collapse") and
// of the toolbars, drawn by the viewer's painter: header buttons with the
// page-button background and a glyph in the symbol colour, toolbar buttons
// as a plain button while hot or pressed.
class TFolivexerNavigationPaneSmallButton : public QToolButton {
 public:
  TFolivexerNavigationPaneSmallButton(TPDFCustomViewer* viewer, bool captionRow, QWidget* parent);
  const QImage& Glyph() const { return FGlyph; }
  void SetGlyph(const QImage& value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TPDFCustomViewer* FViewer;
  bool FCaptionRow;
  QImage FGlyph;
};

// The 8-pixel strip at the pane's right edge (only in the normal state):
// the split cursor over it, the drag from it.
class TFolivexerNavigationPaneSplitter : public QWidget {
 public:
  explicit TFolivexerNavigationPaneSplitter(TFolivexerNavigationPaneControl& control, QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Part of the pane: neither the wheel nor the menu reach the document.
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  TFolivexerNavigationPaneControl& FControl;
};

// The line a splitter drag shows: painted over the viewer, never outside it.
class TFolivexerNavigationPaneDragLine : public QWidget {
 public:
  explicit TFolivexerNavigationPaneDragLine(QWidget* parent);
  void SetLine(const QRect& line);
  const QRect& Line() const { return FLine; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect FLine;
};

class TFolivexerNavigationPaneControl : public QWidget, public IFolivexerNavigationPaneHost {
 public:
  using TKind = TFolivexerNavigationPanePageKind;
  // A child of the viewer; the viewer owns it and lays it out.
  explicit TFolivexerNavigationPaneControl(TPDFCustomViewer* viewer);
  ~TFolivexerNavigationPaneControl() override;

  TPDFCustomViewer& Viewer() const { return *FViewer; }
  TFolivexerNavigationPane& Pane() const { return *FPane; }
  TFolivexerNavigationPaneController& Controller() const { return *FController; }
  TPDFDocumentPageThumbnailViewer& Thumbnails() const { return *FThumbnails; }
  TFolivexerThumbnailSizeTrackBar& TrackBar() const { return *FTrackBar; }
  TFolivexerBookmarkTreeView& BookmarkTree() const { return *FBookmarks; }
  TFolivexerAttachmentFileList& AttachmentList() const { return *FAttachments; }
  // The page's control (the thumbnail viewer, the tree, the list).
  QWidget* PageControl(TKind kind) const;
  TFolivexerNavigationPaneButton* PageButton(TKind kind) const { return FPageButtons[size_t(kind)]; }
  QStackedWidget& Stack() const { return *FStack; }
  QToolButton& MinimizeButton() const { return *FMinimizeButton; }
  QToolButton& MaximizeButton() const { return *FMaximizeButton; }
  // The options drop-down of the thumbnails and bookmarks toolbars.
  QToolButton& OptionsButton(TKind kind) const { return *FOptionsButtons[size_t(kind)]; }
  QToolButton& ExpandBookmarkButton() const { return *FExpandBookmarkButton; }
  QToolButton& OpenAttachmentButton() const { return *FOpenButton; }
  QToolButton& SaveAttachmentButton() const { return *FSaveButton; }
  TFolivexerNavigationPaneSplitter& Splitter() const { return *FSplitter; }
  TFolivexerNavigationPaneDragLine& DragLine() const { return *FDragLine; }
  TFolivexerNavigationPaneSplitterDrag& SplitterDrag() { return FSplitterDrag; }

  // The pane's rectangles for the viewer's client rectangle (viewer
  // coordinates): every widget placed, shown or hidden.
  void UpdateLayout(const TIRect& client);
  const TIRect& Client() const { return FClient; }
  // The thumbnails select the viewer's current page (while they show and
  // the viewer does not scroll).
  void SyncWithCurrentPage();
  // The rotate-pages dialog over the selected thumbnails (the selection kept).
  void RotatePages();
  // The viewer's document was loaded, cleared or changed.
  // The controls filled again, then the pane follows (restore: its
  // active page shows again, else minimised).
  void DocumentChanged(bool restore);
  void Clear() { FController->Clear(); }
  // The controls let go of the document's objects (before they go).
  void ReleaseDocument();
  // The bookmark's operation run (then HideAfterUse minimises).
  void GoToBookmark(TPDFDocumentOutlineItem& item);
  void SetShowHints(bool value);

  // --- IFolivexerNavigationPaneHost ---
  bool NavigationPaneDocumentShown() const override;
  bool NavigationPanePageEmpty(TKind kind) const override;
  int32_t NavigationPaneScrollBarWidth() const override;
  void NavigationPaneChanged() override;
  void NavigationPaneMakeCurrentPageVisible() override;

  // After every change of the pane (page, state, width).
  std::function<void()> OnChanged;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateWidgets();
  TFolivexerNavigationPaneSmallButton* CreateSmallButton(const QString& objectName, const char* hintText,
                                                         QWidget* parent, bool captionRow);
  void PaintPageButton(QPainter& painter, TFolivexerNavigationPaneButton& button) const;
  void UpdateButtons();
  void UpdateToolButtons();
  void ActivePageChanged();
  void ShowOptionsMenu(TKind kind);
  // The page's glyph: the one set in its options, else the pane's own.
  QImage PageGlyph(TKind kind) const;
  // The page caption's font: the viewer's, bold.
  QFont CaptionFont() const;
  // The viewer's font changed: the caption and the page controls follow it.
  void ViewerFontChanged();

  TPDFCustomViewer* FViewer;
  std::unique_ptr<TFolivexerNavigationPane> FPane;
  std::unique_ptr<TFolivexerNavigationPaneController> FController;
  TFolivexerNavigationPaneSplitterDrag FSplitterDrag;
  std::array<TFolivexerNavigationPaneButton*, 3> FPageButtons{};
  QButtonGroup* FButtonGroup = nullptr;
  QLabel* FCaption = nullptr;
  TFolivexerNavigationPaneSmallButton* FMinimizeButton = nullptr;
  TFolivexerNavigationPaneSmallButton* FMaximizeButton = nullptr;
  std::array<QWidget*, 3> FToolBars{};
  std::array<QToolButton*, 3> FOptionsButtons{};
  TFolivexerNavigationPaneSmallButton* FExpandBookmarkButton = nullptr;
  TFolivexerNavigationPaneSmallButton* FOpenButton = nullptr;
  TFolivexerNavigationPaneSmallButton* FSaveButton = nullptr;
  QStackedWidget* FStack = nullptr;
  TPDFDocumentPageThumbnailViewer* FThumbnails = nullptr;
  TFolivexerThumbnailSizeTrackBar* FTrackBar = nullptr;
  TFolivexerBookmarkTreeView* FBookmarks = nullptr;
  TFolivexerAttachmentFileList* FAttachments = nullptr;
  TFolivexerNavigationPaneSplitter* FSplitter = nullptr;
  TFolivexerNavigationPaneDragLine* FDragLine = nullptr;
  TIRect FClient;
  TFolivexerNavigationPanePage* FLastActivePage = nullptr;
  TFolivexerNavigationPaneActivePageState FLastState = TFolivexerNavigationPaneActivePageState::wsMinimized;
  int FSyncLock = 0;
  bool FSyncPending = false;
  bool FDestroying = false;
};

}  // namespace pdf

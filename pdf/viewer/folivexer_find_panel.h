#pragma once
// The viewer's find panel: a strip over the top or bottom edge of the
// document area with the caption "Search", a text edit for the search
// string, the "Previous" and "Next" buttons, an options drop-down ("Case
// Sensitive", "Whole Words Only") and, in the manual display mode, a close
// button.
//
// Layout (TFolivexerFindPanelLayout, plain arithmetic that tests as
// tables): padding 9 on every side and a gap of 6 after every cell, text
// buttons 79 wide, the edit between 40 and 150 wide (all scaled): the edit
// takes what the area leaves, within its limits. An area narrower than the
// panel gives empty bounds: the panel is then neither drawn nor hit. The
// eight alignments put the panel at the area's top or bottom edge, over its
// full width or at its right, centre or left. The close button sits at the
// right; caption, edit, options, Previous and Next follow from the left.
//
// The edit is a child QLineEdit of the viewer's viewport; it keeps the
// strings searched as completions. It is made when the panel first shows
// (or Edit() is first asked), and the panel is laid out from then on: a
// viewer whose panel never shows builds neither the edit nor the panel's
// cells, so its start does not wait for Qt's font database. Its keys: Tab
// moves the panel's focus (edit, options, Previous, Next, close), Enter and
// F3 search, Esc hides the panel (where the viewer allows), Page Up / Page
// Down page, Ctrl with the keypad's plus / minus zooms. Typing changes
// OptionsFindPanel.SearchString at once. A search takes the edit's text
// trimmed of characters up to 32; blanks search nothing.
//
// Showing and hiding slide (from the panel's own edge) or fade over
// OptionsFindPanel.AnimationTime milliseconds, asynchronously, driven by a
// QVariantAnimation that repaints the panel's rectangle; AnimationTime 0
// (or a viewer not on screen) shows and hides at once.
//
// Main thread only.

#include "pdf/viewer/folivexer_button_cells.h"
#include "pdf/viewer/folivexer_controllers.h"
#include "pdf/viewer/folivexer_painter.h"

#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QCompleter;
class QStringListModel;
class QVariantAnimation;

namespace pdf {

class TPDFCustomViewer;
class TFolivexerFindPanel;
class TFolivexerOptionsFindPanel;

// --- Layout arithmetic ---------------------------------------------------------------

struct TFolivexerFindPanelLayout {
  static constexpr int32_t ContentPadding = 9;
  static constexpr int32_t CellGap = 6;
  static constexpr int32_t MinEditWidth = 40;
  static constexpr int32_t MaxEditWidth = 150;
  static constexpr int32_t TextButtonWidth = 79;

  static int32_t Scaled(int32_t value, double scale);
  // The edit's width for an area `available` wide: from `currentEdit`, one
  // pixel at a time while the panel (`othersWidth` = padding and the other
  // cells with their gaps, plus the edit and its gap) is wider than the area
  // and the edit wider than `minEdit`, or narrower and the edit narrower
  // than `maxEdit`. The loop's result at once.
  static int32_t EditWidth(int32_t othersWidth, int32_t currentEdit, int32_t available, int32_t minEdit,
                           int32_t maxEdit);
  // The panel's rectangle in `client`; empty when the area is narrower than `width`.
  static TIRect Bounds(TFolivexerFindPanelAlignment alignment, const TIRect& client, int32_t width, int32_t height);
  static bool IsTopAlignment(TFolivexerFindPanelAlignment alignment);
};

// --- Animation arithmetic ------------------------------------------------------------

enum class TDrawAnimationMode {
  amScrollLeft,
  amScrollUp,
  amScrollRight,
  amScrollDown,
  amFade,
  amSegmentedFade,
  amRandomSegmentedFade,
  amScrollLeftFade,
  amScrollUpFade,
  amScrollRightFade,
  amScrollDownFade
};

struct TFolivexerFindPanelTransition {
  // Fade: amFade; slide: top panels come down (amScrollDown) and go up
  // (amScrollUp), bottom panels come up (amScrollUpFade) and go down (amScrollDownFade).
  static TDrawAnimationMode Mode(TFolivexerFindPanelAlignment alignment, bool fade, bool showing);
  // 100 for the fade, else the panel's height.
  static int32_t Length(TDrawAnimationMode mode, int32_t height);
  // The snapshot's top edge from the panel's top at position `position` (0 .. Length).
  static int32_t FrameTop(TDrawAnimationMode mode, int32_t position, int32_t height);
  // The snapshot's opacity (0 .. 255) at `position`.
  static int32_t FrameAlpha(TDrawAnimationMode mode, int32_t position, bool showing);
};

// --- Cells ---------------------------------------------------------------------------

class TFolivexerFindPanelViewInfo : public TFolivexerContainerViewInfo {
 public:
  TFolivexerFindPanelViewInfo(TFolivexerFindPanel& panel, TFolivexerContainerController* controller);
  ~TFolivexerFindPanelViewInfo() override;

  class TEditViewInfo;
  class TFindPanelButtonViewInfo;
  class TButtonViewInfo;
  class TCloseButtonViewInfo;
  class TSearchButtonViewInfo;
  class TNextButtonViewInfo;
  class TPreviousButtonViewInfo;
  class TOptionsButtonViewInfo;

  TFolivexerFindPanel& Panel() const { return FPanel; }
  TFolivexerCaptionViewInfo* Caption() const { return FCaption; }
  TFolivexerCellViewInfo* CloseButton() const;
  TFolivexerCellViewInfo* Edit() const;
  TFolivexerCellViewInfo* NextButton() const;
  TFolivexerCellViewInfo* OptionsButton() const;
  TFolivexerCellViewInfo* PreviousButton() const;
  // The edit's width now (ActualWidth).
  int32_t EditWidth() const;

  // Bounds not empty and the panel visible.
  bool IsVisible() const override;
  // 9 on every side (scaled).
  TIRect GetContentOffsets() const override;
  // 6 (scaled).
  int32_t GetIndent() const override;
  // A hard change, or no cells yet.
  bool NeedRecreateCells(TFolivexerChangeType changeType) const override;
  // Makes the cells anew (caption, close, edit, Next, Previous, options, as the options say).
  void CreateCells() override;
  void ClearCells() override;
  // The panel's width for `r`, then its place by the alignment (empty when `r` is too narrow).
  void CalculateBounds(const TIRect& r, TIRect& bounds) override;
  // The close button at the right; caption, edit, options, Previous and Next from the left.
  void CalculateCells() override;
  int32_t MeasureWidth(const TIRect& available);
  // Every cell's state again (buttons follow CanSearch and the running search).
  void Refresh();
  void DrawBackground(QPainter& painter) override;
  // Edit, options, Previous and Next while enabled, close; each when present and visible.
  void PopulateFocusableCells(std::vector<TFolivexerCellViewInfo*>& list) const override;

 private:
  TFolivexerFindPanel& FPanel;
  TFolivexerCaptionViewInfo* FCaption = nullptr;
  TCloseButtonViewInfo* FCloseButton = nullptr;
  TEditViewInfo* FEdit = nullptr;
  TNextButtonViewInfo* FNextButton = nullptr;
  TOptionsButtonViewInfo* FOptions = nullptr;
  TPreviousButtonViewInfo* FPreviousButton = nullptr;
  int32_t FEditWidth = -1;
};

// --- Controller and hit test ---------------------------------------------------------

class TFolivexerFindPanelHitTest : public TFolivexerCellHitTest {
 protected:
  void DoCalculate() override;
};

class TFolivexerFindPanelController : public TFolivexerContainerController {
 public:
  TFolivexerFindPanelController(IFolivexerControllerHost& host, TFolivexerFindPanel& panel,
                                TFolivexerOptionsFindPanel& options);

  // Visible, the point in the panel, the main controller's left button not held.
  bool ContainsPoint(TIPoint point) override;
  TFolivexerCellHitTest* GetHitTest() override;
  TFolivexerContainerViewInfo* GetViewInfo() override;
  bool CanProcessInput() const override;
  // Tab, Enter and Space only while a cell of the panel has the focus.
  bool KeyDown(int32_t key, TFolivexerShiftState shift) override;
  // Esc hides the panel; F3 searches the edit's text forward; both taken while the panel was visible.
  bool DoKeyDown(int32_t key, TFolivexerShiftState shift) override;
  void FocusedCellChanged() override;
  // A document loaded, the edit's text not blank, no search running.
  bool CanSearch() const;
  // The viewer's text search with SearchString and the options, then the edit has the focus.
  void Find();
  void FocusEdit();

 private:
  TFolivexerFindPanel& FPanel;
  TFolivexerOptionsFindPanel& FOptions;
};

// --- Animation controller ------------------------------------------------------------

class TFolivexerFindPanelAnimationController : public TFolivexerCustomObject {
 public:
  TFolivexerFindPanelAnimationController(TPDFCustomViewer* viewer, TFolivexerFindPanel& panel);
  ~TFolivexerFindPanelAnimationController() override;

  // Starts a show or hide transition when the viewer can animate; else nothing.
  void Animate(bool showing);
  // A transition runs.
  bool Active() const { return FActive; }
  const TIRect& AnimatedRect() const { return FAnimatedRect; }
  TDrawAnimationMode Mode() const { return FMode; }
  // The position of the transition (0 .. its length).
  int32_t Position() const { return FPosition; }
  // Moves a running transition to a position (the animation's steps; tests step it so).
  void SetPosition(int32_t position);
  // Ends a running transition at once.
  void Stop();
  // The frame at the current position, while a transition runs.
  void DrawAnimation(QPainter& painter);

 private:
  void Finished();

  TFolivexerFindPanel& FPanel;
  bool FActive = false;
  bool FShowing = false;
  TIRect FAnimatedRect;
  TDrawAnimationMode FMode = TDrawAnimationMode::amFade;
  int32_t FPosition = 0;
  int32_t FLength = 0;
  QPixmap FImage;
  QPointer<QVariantAnimation> FAnimation;
};

// --- The edit ------------------------------------------------------------------------

class TFolivexerFindPanelTextEdit : public QLineEdit {
  Q_OBJECT

 public:
  TFolivexerFindPanelTextEdit(TFolivexerFindPanel& panel, QWidget* parent);
  // The strings searched, newest first (the completer's list).
  QStringList LookupItems() const;
  void SetLookupItems(const QStringList& items);
  void AddLookupItem(const QString& text);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  // Leaving for the document (not for another cell of the panel) ends the panel's focus.
  void focusOutEvent(QFocusEvent* event) override;

 private:
  TFolivexerFindPanel& FPanel;
  QStringListModel* FLookupModel;
  QCompleter* FCompleter;
};

// --- The panel -----------------------------------------------------------------------

class TFolivexerFindPanel : public TFolivexerCustomObject {
 public:
  explicit TFolivexerFindPanel(TPDFCustomViewer* viewer);
  ~TFolivexerFindPanel() override;

  TFolivexerOptionsFindPanel& Options() const;
  // Read on the first request.
  const QImage& OptionsButtonGlyph() const;
  TFolivexerFindPanelController& Controller() const { return *FController; }
  TFolivexerFindPanelViewInfo& ViewInfo() const { return *FViewInfo; }
  TFolivexerFindPanelHitTest& HitTest() const { return *FHitTest; }
  TFolivexerFindPanelAnimationController& AnimationController() const { return *FAnimationController; }
  // The edit, made on the first request.
  TFolivexerFindPanelTextEdit* Edit() const;
  // The edit once made; nullptr before.
  TFolivexerFindPanelTextEdit* MadeEdit() const { return FEdit.get(); }
  const TFolivexerPainter& Painter() const;

  bool Visible() const { return FVisible; }
  // The show or hide sequence (animation, edit, focus, layout, repaint).
  void SetVisible(bool value);
  // Lays the panel out within the viewer's document area (kind 2: the cells
  // anew); nothing while the panel has not shown yet.
  void Calculate(int32_t kind);
  // Enter, F3, Next, Previous: the edit's text, trimmed, searched forward (Previous: backward).
  void Search(bool backward = false);
  // The controller's activation; the edit takes the focus when it is the focused cell.
  void Activate();
  // The edit takes the text (a SearchString set from code); when it holds
  // that text already it is left as it is (cursor, selection, undo).
  void SetEditText(const QString& text);
  void AssignOptions(const TFolivexerOptionsFindPanel& options);
  void Invalidate();
  // The options menu under the options button ("Case Sensitive", "Whole Words Only").
  void ShowOptionsMenu();
  // Paints the panel (or the frame of its transition).
  void Draw(QPainter& painter);
  // The edit's text trimmed of characters up to 32.
  static QString TrimmedSearchText(const QString& text);
  // The viewer runs a text search.
  bool IsSearching() const;
  bool IsDocumentLoaded() const;

  // From the edit.
  void EditTextChanged(const QString& text);
  // A key of the edit; true when the panel took it.
  bool EditKeyDown(int32_t key, Qt::KeyboardModifiers modifiers);

 private:
  void SetEdit(std::unique_ptr<TFolivexerFindPanelTextEdit> edit);

  mutable QImage FOptionsButtonGlyph;
  std::unique_ptr<TFolivexerFindPanelAnimationController> FAnimationController;
  std::unique_ptr<TFolivexerFindPanelController> FController;
  std::unique_ptr<TFolivexerFindPanelViewInfo> FViewInfo;
  std::unique_ptr<TFolivexerFindPanelHitTest> FHitTest;
  mutable std::unique_ptr<TFolivexerFindPanelTextEdit> FEdit;
  bool FVisible = false;
};

// The menu class of the options button (TFolivexerFindPanelOptionsPopupMenu).
const TFolivexerPopupMenuClass& FolivexerFindPanelOptionsPopupMenuClass();

}  // namespace pdf

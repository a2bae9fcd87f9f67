/*
 * Lays out, paints, animates and drives the search bar over the viewer's document area.
 * TFolivexerFindPanel owns the painted cells, the controller, the hit test, the animation and a
 * real QLineEdit that one cell positions. Typed text flows through EditTextChanged into the
 * viewer's find options; Search adds the direction, and the controller's Find reads both from
 * there. Cell focus and Qt keyboard focus are separate states, kept in step by FocusedCellChanged
 * on one side and the edit's focus events on the other. During a transition a snapshot replaces
 * cells and edit until Activate sets the final state.
 */
#include "pdf/viewer/folivexer_find_panel.h"

#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "pdf/viewer/folivexer_popup_menu.h"
#include "pdf/viewer/folivexer_texts.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCursor>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStringListModel>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace pdf {

// --- Layout arithmetic ---------------------------------------------------------------

int32_t TFolivexerFindPanelLayout::Scaled(int32_t value, double scale) {
  // Rounds to the nearest integer, halves away from zero: 5 at scale 1.5 gives 8. Each measure is
  // rounded by itself, so a sum of scaled parts can differ from the scaled sum.
  return int32_t(std::lround(double(value) * scale));
}

// Fits the edit into the available width. `othersWidth` must already include the current edit,
// since only the surplus or shortfall is applied to it.
int32_t TFolivexerFindPanelLayout::EditWidth(int32_t othersWidth, int32_t currentEdit, int32_t available,
                                             int32_t minEdit, int32_t maxEdit) {
  // 64-bit arithmetic keeps the differences below from overflowing.
  const int64_t total = int64_t(othersWidth);
  // Shrinks by the excess: a total of 560 in 500 with an edit of 200 gives 140, or the minimum if
  // that is larger.
  if (total > available && currentEdit > minEdit)
    return int32_t(std::max<int64_t>(minEdit, int64_t(currentEdit) - (total - available)));
  // Grows into the spare room: a total of 460 in 500 turns an edit of 200 into 240, capped at the
  // maximum.
  if (total < available && currentEdit < maxEdit)
    return int32_t(std::min<int64_t>(maxEdit, int64_t(currentEdit) + (int64_t(available) - total)));
  return currentEdit;
}

// Decides both the edge the panel is attached to in Bounds and the scroll direction in the
// transition's Mode, so the two agree.
bool TFolivexerFindPanelLayout::IsTopAlignment(TFolivexerFindPanelAlignment alignment) {
  using A = TFolivexerFindPanelAlignment;
  return alignment == A::fpalTopClient || alignment == A::fpalTopRight || alignment == A::fpalTopCenter ||
         alignment == A::fpalTopLeft;
}

// Places a panel of the measured size in the client rectangle. The alignment's horizontal part
// picks left and right, its top or bottom part the vertical edge.
TIRect TFolivexerFindPanelLayout::Bounds(TFolivexerFindPanelAlignment alignment, const TIRect& client, int32_t width,
                                         int32_t height) {
  using A = TFolivexerFindPanelAlignment;
  // A client narrower than the panel yields an empty rectangle, which the view info's IsVisible
  // reads as hidden. This also holds for the two full-width alignments, although they ignore
  // `width` below.
  if (client.Width() < width || width <= 0 || height <= 0) return {};
  TIRect r;
  switch (alignment) {
    case A::fpalTopClient:
    case A::fpalBottomClient:
      r.Left = client.Left;
      r.Right = client.Right;
      break;
    case A::fpalTopRight:
    case A::fpalBottomRight:
      r.Right = client.Right;
      r.Left = r.Right - width;
      break;
    case A::fpalTopCenter:
    case A::fpalBottomCenter:
      // Integer division puts an odd leftover pixel on the right: a client 0 to 801 with width 400
      // gives 200 to 600.
      r.Left = client.Left + (client.Width() - width) / 2;
      r.Right = r.Left + width;
      break;
    case A::fpalTopLeft:
    case A::fpalBottomLeft:
      r.Left = client.Left;
      r.Right = r.Left + width;
      break;
  }
  if (IsTopAlignment(alignment)) {
    r.Top = client.Top;
    r.Bottom = r.Top + height;
  } else {
    r.Bottom = client.Bottom;
    r.Top = r.Bottom - height;
  }
  return r;
}

// --- Animation arithmetic ------------------------------------------------------------

TDrawAnimationMode TFolivexerFindPanelTransition::Mode(TFolivexerFindPanelAlignment alignment, bool fade,
                                                       bool showing) {
  using M = TDrawAnimationMode;
  // Fade wins over the alignment. Otherwise the panel slides in from the edge it is attached to
  // and leaves towards the same edge.
  if (fade) return M::amFade;
  if (TFolivexerFindPanelLayout::IsTopAlignment(alignment)) return showing ? M::amScrollDown : M::amScrollUp;
  return showing ? M::amScrollUpFade : M::amScrollDownFade;
}

// The end value of the animation: percent for a fade, pixels of travel for a scroll. FrameTop and
// FrameAlpha expect positions in this unit.
int32_t TFolivexerFindPanelTransition::Length(TDrawAnimationMode mode, int32_t height) {
  return mode == TDrawAnimationMode::amFade ? 100 : std::max(height, 0);
}

// Offset of the snapshot from the panel's final top. With a height of 40, amScrollDown runs from
// -40 to 0 and amScrollUp from 0 to -40; amScrollUpFade runs from 40 to 0 and amScrollDownFade
// from 0 to 40.
int32_t TFolivexerFindPanelTransition::FrameTop(TDrawAnimationMode mode, int32_t position, int32_t height) {
  using M = TDrawAnimationMode;
  switch (mode) {
    case M::amScrollUp: return -position;
    case M::amScrollDown: return position - height;
    case M::amScrollUpFade: return height - position;
    case M::amScrollDownFade: return position;
    default: return 0;
  }
}

int32_t TFolivexerFindPanelTransition::FrameAlpha(TDrawAnimationMode mode, int32_t position, bool showing) {
  // The scroll modes stay opaque, including the two with Fade in their names.
  if (mode != TDrawAnimationMode::amFade) return 255;
  const int32_t p = std::clamp(position, 0, 100);
  // Position 25 gives 63 while showing and 191 while hiding, both truncated.
  return showing ? 255 * p / 100 : 255 * (100 - p) / 100;
}

// --- Cells ---------------------------------------------------------------------------

class TFolivexerFindPanelViewInfo::TEditViewInfo : public TFolivexerCellViewInfo {
 public:
  // Stands in for the QLineEdit among the painted cells: it reports the widget's height, passes
  // its own bounds on as the widget's geometry and takes part in the focus order. The edit may not
  // be made yet, so each use checks for null.
  TEditViewInfo(TFolivexerFindPanel& panel, TFolivexerContainerController* controller)
      : TFolivexerCellViewInfo(controller), FPanel(panel) {}
  // The width MeasureWidth of the panel settled on. It has to be set before the cells are aligned,
  // because alignment reads it through MeasureWidth.
  int32_t ActualWidth = TFolivexerFindPanelLayout::MaxEditWidth;
  int32_t MeasureWidth() const override { return ActualWidth; }
  int32_t MeasureHeight() const override {
    const QLineEdit* edit = FPanel.MadeEdit();
    return edit ? edit->sizeHint().height() : 0;
  }
  bool CanFocus() const override {
    const QLineEdit* edit = FPanel.MadeEdit();
    // A disabled edit drops out of the focus order, and UpdateState disables it for the length of
    // a search.
    return edit && edit->isEnabled() && edit->focusPolicy() != Qt::NoFocus;
  }
  bool NeedDrawFocusRect() const override { return false; }
  void UpdateState() override {
    if (QLineEdit* edit = FPanel.MadeEdit()) edit->setEnabled(!FPanel.IsSearching());
  }

 protected:
  void DoCalculate() override {
    if (QLineEdit* edit = FPanel.MadeEdit()) edit->setGeometry(Bounds().ToQRect());
  }

 private:
  TFolivexerFindPanel& FPanel;
};

class TFolivexerFindPanelViewInfo::TFindPanelButtonViewInfo : public TFolivexerButtonViewInfo {
 public:
  TFindPanelButtonViewInfo(TFolivexerFindPanel& panel, TFolivexerContainerController* controller)
      : TFolivexerButtonViewInfo(controller, panel.Painter()), FPanel(panel) {}

 protected:
  TFolivexerFindPanel& FPanel;
};

// The base for buttons that need something to search for: enabled only while CanSearch holds. The
// width is fixed and scaled, not derived from the caption.
class TFolivexerFindPanelViewInfo::TButtonViewInfo : public TFindPanelButtonViewInfo {
 public:
  using TFindPanelButtonViewInfo::TFindPanelButtonViewInfo;
  int32_t MeasureWidth() const override {
    return TFolivexerFindPanelLayout::Scaled(TFolivexerFindPanelLayout::TextButtonWidth, FPainter.ScaleFactor());
  }
  bool IsEnabled() const override { return FPanel.Controller().CanSearch(); }
};

class TFolivexerFindPanelViewInfo::TCloseButtonViewInfo : public TButtonViewInfo {
 public:
  using TButtonViewInfo::TButtonViewInfo;
  int32_t MeasureWidth() const override { return FPainter.CloseButtonSize(); }
  int32_t MeasureHeight() const override { return FPainter.CloseButtonSize(); }
  bool IsVisible() const override {
    return TButtonViewInfo::IsVisible() && FPanel.Options().ShowCloseButton();
  }
  // Replaces the CanSearch test, so the panel can be closed with an empty search text or without a
  // document, but not during a search.
  bool IsEnabled() const override { return !FPanel.IsSearching(); }
  // The default button while no cell of the panel has the focus.
  bool IsDefault() const override { return Controller() && !Controller()->FocusedCell(); }
  void DrawContent(QPainter& painter) override {
    FPainter.DrawCloseButton(painter, Bounds(), State());
    if (IsFocused()) FPainter.DrawFocusRect(painter, Bounds());
  }

 protected:
  void DoClick() override {
    if (TPDFCustomViewer* viewer = FPanel.Viewer()) viewer->HideFindPanel();
  }
};

// One class for both directions: the flag goes to the panel's Search on a click. `caption` is a
// text key that FolivexerText resolves.
class TFolivexerFindPanelViewInfo::TSearchButtonViewInfo : public TButtonViewInfo {
 public:
  TSearchButtonViewInfo(TFolivexerFindPanel& panel, TFolivexerContainerController* controller, bool backward,
                        const char* caption)
      : TButtonViewInfo(panel, controller), FIsBackward(backward) {
    SetCaption(FolivexerText(caption));
  }
  bool IsBackward() const { return FIsBackward; }

 protected:
  void DoClick() override { FPanel.Search(FIsBackward); }

 private:
  bool FIsBackward;
};

class TFolivexerFindPanelViewInfo::TNextButtonViewInfo : public TSearchButtonViewInfo {
 public:
  TNextButtonViewInfo(TFolivexerFindPanel& panel, TFolivexerContainerController* controller)
      : TSearchButtonViewInfo(panel, controller, false, "sFolivexerFindPanelNextButtonCaption") {}
};

class TFolivexerFindPanelViewInfo::TPreviousButtonViewInfo : public TSearchButtonViewInfo {
 public:
  TPreviousButtonViewInfo(TFolivexerFindPanel& panel, TFolivexerContainerController* controller)
      : TSearchButtonViewInfo(panel, controller, true, "sFolivexerFindPanelPreviousButtonCaption") {}
};

// Does not derive from TButtonViewInfo, so that class's CanSearch condition does not apply to it.
// It reports a running search through IsSearching instead.
class TFolivexerFindPanelViewInfo::TOptionsButtonViewInfo : public TFolivexerCustomDropDownButtonViewInfo {
 public:
  TOptionsButtonViewInfo(TFolivexerFindPanel& panel, TFolivexerContainerController* controller)
      : TFolivexerCustomDropDownButtonViewInfo(controller, panel.Painter()), FPanel(panel) {
    SetGlyph(panel.OptionsButtonGlyph());
  }
  bool IsSearching() const override { return FPanel.IsSearching(); }

 protected:
  void DoClick() override { FPanel.ShowOptionsMenu(); }

 private:
  TFolivexerFindPanel& FPanel;
};

TFolivexerFindPanelViewInfo::TFolivexerFindPanelViewInfo(TFolivexerFindPanel& panel,
                                                         TFolivexerContainerController* controller)
    : TFolivexerContainerViewInfo(controller), FPanel(panel) {}

// Called here because a base destructor no longer reaches this class's override, which resets the
// cell pointers.
TFolivexerFindPanelViewInfo::~TFolivexerFindPanelViewInfo() { ClearCells(); }

// These five are null while their cell is not created, which depends on the options, so callers
// have to check. The conversions need the complete nested cell classes defined above.
TFolivexerCellViewInfo* TFolivexerFindPanelViewInfo::CloseButton() const { return FCloseButton; }
TFolivexerCellViewInfo* TFolivexerFindPanelViewInfo::Edit() const { return FEdit; }
TFolivexerCellViewInfo* TFolivexerFindPanelViewInfo::NextButton() const { return FNextButton; }
TFolivexerCellViewInfo* TFolivexerFindPanelViewInfo::OptionsButton() const { return FOptions; }
TFolivexerCellViewInfo* TFolivexerFindPanelViewInfo::PreviousButton() const { return FPreviousButton; }

int32_t TFolivexerFindPanelViewInfo::EditWidth() const { return FEdit ? FEdit->ActualWidth : 0; }

// The bounds are empty when the client is too narrow for the panel, so a panel switched on can
// still be invisible here.
bool TFolivexerFindPanelViewInfo::IsVisible() const { return !Bounds().IsEmpty() && FPanel.Visible(); }

TIRect TFolivexerFindPanelViewInfo::GetContentOffsets() const {
  const int32_t p = TFolivexerFindPanelLayout::Scaled(TFolivexerFindPanelLayout::ContentPadding, FPanel.ScaleFactor());
  return {p, p, p, p};
}

int32_t TFolivexerFindPanelViewInfo::GetIndent() const {
  return TFolivexerFindPanelLayout::Scaled(TFolivexerFindPanelLayout::CellGap, FPanel.ScaleFactor());
}

// An empty container gets its cells even on a light change; otherwise the first layout could run
// without any.
bool TFolivexerFindPanelViewInfo::NeedRecreateCells(TFolivexerChangeType changeType) const {
  return Count() == 0 || TFolivexerContainerViewInfo::NeedRecreateCells(changeType);
}

// The typed pointers refer to cells the container owns, so they are reset before the base destroys
// those cells.
void TFolivexerFindPanelViewInfo::ClearCells() {
  FCaption = nullptr;
  FCloseButton = nullptr;
  FEdit = nullptr;
  FNextButton = nullptr;
  FOptions = nullptr;
  FPreviousButton = nullptr;
  TFolivexerContainerViewInfo::ClearCells();
}

// Builds the cells the options ask for. Positions come from CalculateCells and the Tab order from
// PopulateFocusableCells, so the order of creation decides neither.
void TFolivexerFindPanelViewInfo::CreateCells() {
  // The last measured width outlives the cells, so making them anew does not make the edit jump in
  // size. A negative value means nothing was measured yet, and the scaled maximum is the starting
  // point.
  const int32_t editWidth = FEditWidth;
  ClearCells();
  const TFolivexerOptionsFindPanel& options = FPanel.Options();
  TFolivexerContainerController* controller = Controller();
  FCaption = static_cast<TFolivexerCaptionViewInfo*>(
      AddCell(std::make_unique<TFolivexerCaptionViewInfo>(controller, FPanel.Painter())));
  // The button needs the manual display mode as well as its option; in other modes FCloseButton
  // stays null.
  if (options.ShowCloseButton() && options.DisplayMode() == TFolivexerFindPanelDisplayMode::fpdmManual)
    FCloseButton = static_cast<TCloseButtonViewInfo*>(AddCell(std::make_unique<TCloseButtonViewInfo>(FPanel, controller)));
  FEdit = static_cast<TEditViewInfo*>(AddCell(std::make_unique<TEditViewInfo>(FPanel, controller)));
  if (editWidth >= 0) FEdit->ActualWidth = editWidth;
  FEdit->ActualWidth = editWidth >= 0 ? editWidth
                                      : TFolivexerFindPanelLayout::Scaled(TFolivexerFindPanelLayout::MaxEditWidth,
                                                                          FPanel.ScaleFactor());
  if (options.ShowNextButton())
    FNextButton = static_cast<TNextButtonViewInfo*>(AddCell(std::make_unique<TNextButtonViewInfo>(FPanel, controller)));
  if (options.ShowPreviousButton())
    FPreviousButton =
        static_cast<TPreviousButtonViewInfo*>(AddCell(std::make_unique<TPreviousButtonViewInfo>(FPanel, controller)));
  if (options.ShowOptionsButton())
    FOptions = static_cast<TOptionsButtonViewInfo*>(AddCell(std::make_unique<TOptionsButtonViewInfo>(FPanel, controller)));
}

// Returns the panel's width and, as a side effect, fixes the edit's width for the layout that
// follows. With 300 for padding and other cells, a gap of 5, an edit of 200 and 450 available, the
// total of 505 is 55 too wide: the edit becomes 145 and the result is 450, provided the minimum
// allows it.
int32_t TFolivexerFindPanelViewInfo::MeasureWidth(const TIRect& available) {
  const TIRect padding = GetContentOffsets();
  const int32_t gap = GetIndent();
  int32_t others = padding.Left + padding.Right;
  // Each cell brings one gap with it, just as the alignment in CalculateCells uses one per cell.
  if (FCaption) others += FCaption->MeasureWidth() + gap;
  for (TFolivexerButtonViewInfo* button :
       std::initializer_list<TFolivexerButtonViewInfo*>{FCloseButton, FNextButton, FPreviousButton, FOptions})
    if (button) others += button->MeasureWidth() + gap;
  if (!FEdit) return others;
  const double scale = FPanel.ScaleFactor();
  const int32_t minEdit = TFolivexerFindPanelLayout::Scaled(TFolivexerFindPanelLayout::MinEditWidth, scale);
  const int32_t maxEdit = TFolivexerFindPanelLayout::Scaled(TFolivexerFindPanelLayout::MaxEditWidth, scale);
  const int32_t edit =
      TFolivexerFindPanelLayout::EditWidth(others + FEdit->ActualWidth + gap, FEdit->ActualWidth, available.Width(),
                                           minEdit, maxEdit);
  FEdit->ActualWidth = edit;
  // Kept outside the cell so that CreateCells can restore it.
  FEditWidth = edit;
  return others + edit + gap;
}

// Measuring must come first: it sets the edit width that both these bounds and CalculateCells
// depend on.
void TFolivexerFindPanelViewInfo::CalculateBounds(const TIRect& r, TIRect& bounds) {
  const int32_t width = MeasureWidth(r);
  bounds = TFolivexerFindPanelLayout::Bounds(FPanel.Options().Alignment(), r, width, MeasureHeight());
}

// Each call takes its cell's share out of `content`, so the order of calls is the order on screen:
// caption, edit, options, previous, next from the left, with the close button at the right edge.
void TFolivexerFindPanelViewInfo::CalculateCells() {
  const TIRect padding = GetContentOffsets();
  const int32_t gap = GetIndent();
  TIRect content{Bounds().Left + padding.Left, Bounds().Top + padding.Top, Bounds().Right - padding.Right,
                 Bounds().Bottom - padding.Bottom};
  // Placed before the others so that it gets the right edge whatever the left-hand cells take up.
  // Cells left out by the options are passed as null.
  AlignToRightSide(FCloseButton, gap, content);
  AlignToLeftSide(FCaption, gap, content);
  AlignToLeftSide(FEdit, gap, content);
  AlignToLeftSide(FOptions, gap, content);
  AlignToLeftSide(FPreviousButton, gap, content);
  AlignToLeftSide(FNextButton, gap, content);
}

void TFolivexerFindPanelViewInfo::Refresh() { UpdateState(); }

void TFolivexerFindPanelViewInfo::DrawBackground(QPainter& painter) { FPanel.Painter().DrawFindPanelBackground(painter, Bounds()); }

// The order of the list is the Tab order and follows the screen from left to right. The caption is
// left out as it takes no focus.
void TFolivexerFindPanelViewInfo::PopulateFocusableCells(std::vector<TFolivexerCellViewInfo*>& list) const {
  const auto add = [&list](TFolivexerCellViewInfo* cell) {
    if (cell && cell->IsVisible() && cell->CanFocus()) list.push_back(cell);
  };
  add(FEdit);
  add(FOptions);
  add(FPreviousButton);
  add(FNextButton);
  add(FCloseButton);
}

// --- Controller and hit test ---------------------------------------------------------

void TFolivexerFindPanelHitTest::DoCalculate() {
  // The base has to run first, because it finds the hit object tested in the next line. The
  // panel's code is set for a hit on one of its cells.
  TFolivexerCellHitTest::DoCalculate();
  SetHitCode(TFolivexerHitCode::FindPanel, HitObject() != nullptr);
}

TFolivexerFindPanelController::TFolivexerFindPanelController(IFolivexerControllerHost& host,
                                                             TFolivexerFindPanel& panel,
                                                             TFolivexerOptionsFindPanel& options)
    : TFolivexerContainerController(host), FPanel(panel), FOptions(options) {}

// Tells whether the mouse at this point belongs to the panel rather than to the page below it.
bool TFolivexerFindPanelController::ContainsPoint(TIPoint point) {
  if (!FPanel.Visible() || !FPanel.ViewInfo().IsVisible()) return false;
  if (!FPanel.ViewInfo().Bounds().Contains(point)) return false;
  TPDFCustomViewer* viewer = FPanel.Viewer();
  // While the main controller holds a left press the panel does not claim the point, so a drag
  // begun on the page goes on when it crosses the panel.
  return !(viewer && viewer->Controller().LeftMouseButtonPressed());
}

TFolivexerCellHitTest* TFolivexerFindPanelController::GetHitTest() { return &FPanel.HitTest(); }

TFolivexerContainerViewInfo* TFolivexerFindPanelController::GetViewInfo() { return &FPanel.ViewInfo(); }

bool TFolivexerFindPanelController::CanProcessInput() const {
  return FPanel.Visible() && TFolivexerContainerController::CanProcessInput();
}

bool TFolivexerFindPanelController::KeyDown(int32_t key, TFolivexerShiftState shift) {
  const bool containerKey =
      key == Qt::Key_Tab || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
  // These keys act on a focused cell. Without one they are reported as unhandled, which leaves
  // them to others.
  if (containerKey) return FocusedCell() && TFolivexerContainerController::KeyDown(key, shift);
  return DoKeyDown(key, shift);
}

bool TFolivexerFindPanelController::DoKeyDown(int32_t key, TFolivexerShiftState /*shift*/) {
  // Read before the switch because hiding the panel changes it. The result tells whether the key
  // was the panel's: with the panel hidden, Escape and F3 are reported as unhandled.
  const bool wasVisible = FPanel.Visible();
  switch (key) {
    case Qt::Key_Escape:
      if (TPDFCustomViewer* viewer = FPanel.Viewer()) viewer->HideFindPanel();
      return wasVisible;
    case Qt::Key_F3:
      FPanel.Search(false);
      return wasVisible;
    default: return false;
  }
}

// Carries a change of the focused cell over to the widgets. The edit needs real keyboard focus,
// while the other cells are only painted and so need the viewer to have it.
void TFolivexerFindPanelController::FocusedCellChanged() {
  if (FocusedCell() && FocusedCell() == FPanel.ViewInfo().Edit()) {
    // During a transition the edit is hidden and cannot take the focus; Activate catches up on
    // that when the transition ends.
    if (QLineEdit* edit = FPanel.MadeEdit(); edit && edit->isVisible()) edit->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (Host().CanFocusViewer()) Host().FocusViewer();
}

// The condition behind the search buttons: a document, an edit with more than blanks in it and no
// search already running.
bool TFolivexerFindPanelController::CanSearch() const {
  const QLineEdit* edit = FPanel.MadeEdit();
  return FPanel.IsDocumentLoaded() && edit && !TFolivexerFindPanel::TrimmedSearchText(edit->text()).isEmpty() &&
         !FPanel.IsSearching();
}

void TFolivexerFindPanelController::Find() {
  TPDFCustomViewer* viewer = FPanel.Viewer();
  if (!viewer) return;
  TPDFDocumentTextSearchResult result;
  // Text and settings come from the options, so Search has to store them before calling this. The
  // result is not used further here.
  viewer->TextSearch().Find(FOptions.SearchString(), FOptions.SearchOptions(), result);
  FocusEdit();
}

void TFolivexerFindPanelController::FocusEdit() {
  if (TFolivexerCellViewInfo* edit = FPanel.ViewInfo().Edit()) {
    if (FocusedCell() == edit) {
      // The cell already has the focus, so there is no change to announce; calling the handler
      // directly still brings the keyboard focus back to the edit.
      FocusedCellChanged();
    } else {
      SetFocusedCell(edit);
    }
  }
}

// --- Animation controller ------------------------------------------------------------

TFolivexerFindPanelAnimationController::TFolivexerFindPanelAnimationController(TPDFCustomViewer* viewer,
                                                                               TFolivexerFindPanel& panel)
    : TFolivexerCustomObject(viewer), FPanel(panel) {}

TFolivexerFindPanelAnimationController::~TFolivexerFindPanelAnimationController() {
  // A running animation goes with its controller (deleting it stops it).
  if (FAnimation) {
    FAnimation->disconnect();
    delete FAnimation.data();
  }
}

// Starts a transition from a snapshot of the panel. If it returns early, Active stays false and
// SetVisible shows or hides the edit at once.
void TFolivexerFindPanelAnimationController::Animate(bool showing) {
  // Ends a transition still running, so that its snapshot and animation are gone before new ones
  // are set up.
  Stop();
  TPDFCustomViewer* viewer = Viewer();
  if (!viewer || !viewer->CanAnimateFindPanel()) return;
  TFolivexerFindPanelViewInfo& viewInfo = FPanel.ViewInfo();
  viewInfo.Calculate(TFolivexerChangeType::ctLight, TIRect::FromQRect(viewer->DocumentArea()));
  FAnimatedRect = viewInfo.Bounds();
  if (FAnimatedRect.IsEmpty()) return;
  // The snapshot: the panel's cells and the edit as they will show.
  QPixmap image(FAnimatedRect.Width(), FAnimatedRect.Height());
  image.fill(Qt::transparent);
  {
    // The inner block ends this painter before the edit is rendered into the same pixmap, as a
    // pixmap takes only one active painter at a time.
    QPainter painter(&image);
    painter.translate(-FAnimatedRect.Left, -FAnimatedRect.Top);
    viewInfo.Draw(painter, true);
  }
  // The edit is a widget, not a painted cell, so it has to be rendered into the picture
  // separately, shifted from viewport to snapshot coordinates.
  if (QLineEdit* edit = FPanel.MadeEdit()) {
    const QRect r = edit->geometry();
    edit->render(&image, QPoint(r.left() - FAnimatedRect.Left, r.top() - FAnimatedRect.Top), QRegion(),
                 QWidget::DrawChildren);
  }
  FImage = image;
  FShowing = showing;
  FMode = TFolivexerFindPanelTransition::Mode(FPanel.Options().Alignment(),
                                              FPanel.Options().Animation() == TFolivexerFindPanelAnimation::fpaFade,
                                              showing);
  FLength = TFolivexerFindPanelTransition::Length(FMode, FAnimatedRect.Height());
  FPosition = 0;
  // Set before the start, because SetPosition and Finished ignore calls while inactive and the
  // animation can report its first value from within start.
  FActive = true;
  auto* animation = new QVariantAnimation(viewer);
  animation->setStartValue(0);
  animation->setEndValue(FLength);
  animation->setDuration(FPanel.Options().AnimationTime());
  animation->setEasingCurve(QEasingCurve::Linear);
  // The viewer is the context object, not this controller, so the lambdas' `this` is protected
  // only by the disconnect in the destructor and in Stop.
  QObject::connect(animation, &QVariantAnimation::valueChanged, viewer,
                   [this](const QVariant& value) { SetPosition(value.toInt()); });
  QObject::connect(animation, &QVariantAnimation::finished, viewer, [this] { Finished(); });
  // Stored before the start: with a duration of 0 the animation can finish inside start, and
  // Finished then clears this pointer. Assigning it afterwards would bring back an animation about
  // to be deleted.
  FAnimation = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TFolivexerFindPanelAnimationController::SetPosition(int32_t position) {
  if (!FActive) return;
  FPosition = std::clamp(position, 0, FLength);
  if (TPDFCustomViewer* viewer = Viewer()) viewer->viewport()->update(FAnimatedRect.ToQRect());
}

void TFolivexerFindPanelAnimationController::Stop() {
  if (!FActive) return;
  if (FAnimation) {
    // Without the disconnect, stopping could also deliver the finished signal. Finished is called
    // by hand below instead, so the end state is reached even when the animation is cut short.
    FAnimation->disconnect();
    FAnimation->stop();
  }
  Finished();
}

void TFolivexerFindPanelAnimationController::Finished() {
  if (!FActive) return;
  // Cleared before Activate, so that whatever Activate causes to be drawn already shows the real
  // panel and not the snapshot. It also makes a repeated call return at once.
  FActive = false;
  FImage = QPixmap();
  FAnimation = nullptr;
  FPanel.Activate();
  // Repaints the area a last time: the live panel after showing, the page underneath after hiding.
  if (TPDFCustomViewer* viewer = Viewer()) viewer->viewport()->update(FAnimatedRect.ToQRect());
}

void TFolivexerFindPanelAnimationController::DrawAnimation(QPainter& painter) {
  if (!FActive || FImage.isNull()) return;
  painter.save();
  // Confines the sliding picture to the panel's final place, so the part still outside it is cut
  // off. Intersecting keeps a clip the painter already has.
  painter.setClipRect(FAnimatedRect.ToQRect(), Qt::IntersectClip);
  painter.setOpacity(double(TFolivexerFindPanelTransition::FrameAlpha(FMode, FPosition, FShowing)) / 255.0);
  painter.drawPixmap(FAnimatedRect.Left,
                     FAnimatedRect.Top + TFolivexerFindPanelTransition::FrameTop(FMode, FPosition, FAnimatedRect.Height()),
                     FImage);
  painter.restore();
}

// --- The edit ------------------------------------------------------------------------

TFolivexerFindPanelTextEdit::TFolivexerFindPanelTextEdit(TFolivexerFindPanel& panel, QWidget* parent)
    : QLineEdit(parent), FPanel(panel), FLookupModel(new QStringListModel(this)), FCompleter(new QCompleter(this)) {
  setObjectName(QStringLiteral("FolivexerFindPanelTextEdit"));
  FCompleter->setModel(FLookupModel);
  FCompleter->setCaseSensitivity(Qt::CaseInsensitive);
  setCompleter(FCompleter);
  // Keeps the edit out of Qt's own Tab chain, while CanFocus of its cell still accepts it because
  // the policy is not NoFocus.
  setFocusPolicy(Qt::ClickFocus);
  setFrame(true);
  // Fires for setText and clear as well as for typing, so changes made by the program reach the
  // options the same way.
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { FPanel.EditTextChanged(text); });
  hide();
}

QStringList TFolivexerFindPanelTextEdit::LookupItems() const { return FLookupModel->stringList(); }

void TFolivexerFindPanelTextEdit::SetLookupItems(const QStringList& items) { FLookupModel->setStringList(items); }

void TFolivexerFindPanelTextEdit::AddLookupItem(const QString& text) {
  if (text.isEmpty()) return;
  QStringList items = FLookupModel->stringList();
  // A repeated text moves to the front instead of appearing twice: adding "a" to [b, a] gives [a,
  // b]. The comparison is case-sensitive although the completer is not, so "Foo" and "foo" are two
  // entries.
  items.removeAll(text);
  items.prepend(text);
  // A bounded history.
  while (items.size() > 50) items.removeLast();
  FLookupModel->setStringList(items);
}

bool TFolivexerFindPanelTextEdit::event(QEvent* event) {
  // Tab is the panel's (its focus order), not the widget focus chain's.
  if (event->type() == QEvent::KeyPress) {
    // Caught here and not in keyPressEvent, because QWidget's event handling uses Tab for moving
    // the focus.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      if (FCompleter->popup() && FCompleter->popup()->isVisible()) FCompleter->popup()->hide();
      FPanel.EditKeyDown(key->key(), key->modifiers());
      return true;
    }
  }
  return QLineEdit::event(event);
}

void TFolivexerFindPanelTextEdit::keyPressEvent(QKeyEvent* event) {
  // The panel gets each key first; only what EditKeyDown leaves alone is typed into the edit.
  if (FPanel.EditKeyDown(event->key(), event->modifiers())) {
    event->accept();
    return;
  }
  // Enter and Esc typed are no characters of a search.
  if (event->text() == QString(QChar(13)) || event->text() == QString(QChar(27))) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TFolivexerFindPanelTextEdit::wheelEvent(QWheelEvent* event) {
  // The edit takes a turn over itself; outside it the viewer scrolls (the viewport gets those).
  event->accept();
}

void TFolivexerFindPanelTextEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // A click into the edit makes its cell the focused one. The comparison ends the round trip,
  // since SetFocusedCell leads back to the edit's setFocus.
  if (TFolivexerCellViewInfo* cell = FPanel.ViewInfo().Edit(); cell && FPanel.Controller().FocusedCell() != cell)
    FPanel.Controller().SetFocusedCell(cell);
}

void TFolivexerFindPanelTextEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A popup, such as the completer's list, or a switch to another window takes the focus only for
  // a while, so the cell keeps its focus.
  if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) return;
  // If another cell was focused on purpose it is already the current one here and must not be
  // cleared.
  if (TFolivexerCellViewInfo* cell = FPanel.ViewInfo().Edit(); cell && FPanel.Controller().FocusedCell() == cell)
    FPanel.Controller().SetFocusedCell(nullptr);
}

// --- The panel -----------------------------------------------------------------------

TFolivexerFindPanel::TFolivexerFindPanel(TPDFCustomViewer* viewer) : TFolivexerCustomObject(viewer) {
  // The order follows the dependencies: the view info is given the controller, and the hit test is
  // given the view info.
  FAnimationController = std::make_unique<TFolivexerFindPanelAnimationController>(viewer, *this);
  FController = std::make_unique<TFolivexerFindPanelController>(*viewer, *this, viewer->OptionsFindPanel());
  FViewInfo = std::make_unique<TFolivexerFindPanelViewInfo>(*this, FController.get());
  FHitTest = std::make_unique<TFolivexerFindPanelHitTest>();
  FHitTest->SetViewInfo(FViewInfo.get());
}

TFolivexerFindPanel::~TFolivexerFindPanel() {
  // The animation goes first, as its callbacks use the panel. The edit follows while view info and
  // controller still exist, because hiding it can trigger focusOutEvent, which uses both.
  FAnimationController.reset();
  SetEdit(nullptr);
  // The cells leave the controller and the hit test as they go.
  FViewInfo.reset();
  FHitTest.reset();
  FController.reset();
}

void TFolivexerFindPanel::SetEdit(std::unique_ptr<TFolivexerFindPanelTextEdit> edit) {
  // The search history lives in the edit's model, so a replacement takes it over.
  if (FEdit && edit) edit->SetLookupItems(FEdit->LookupItems());
  // The member is switched before the old edit is taken down, so events during its removal already
  // see the new edit or null.
  std::unique_ptr<TFolivexerFindPanelTextEdit> old = std::move(FEdit);
  FEdit = std::move(edit);
  if (old) {
    old->disconnect();
    old->hide();
    old.reset();
  }
}

// Makes the edit on first use, even through a const panel. Code that must not create one asks
// MadeEdit and checks for null.
TFolivexerFindPanelTextEdit* TFolivexerFindPanel::Edit() const {
  if (!FEdit) {
    auto* self = const_cast<TFolivexerFindPanel*>(this);
    // The edit is a child of the viewport and also owned by the panel, so the panel must release
    // it before the viewport deletes its children.
    auto edit = std::make_unique<TFolivexerFindPanelTextEdit>(*self, Viewer()->viewport());
    edit->setText(Options().SearchString());
    // Under the viewport's other children, as if made with the viewer.
    edit->lower();
    self->SetEdit(std::move(edit));
  }
  return FEdit.get();
}

const QImage& TFolivexerFindPanel::OptionsButtonGlyph() const {
  // Loaded on first use and then kept. If loading fails the image stays null and the next call
  // tries again.
  if (FOptionsButtonGlyph.isNull()) FOptionsButtonGlyph = QImage(QStringLiteral(":/folivexer/findpanel/options.png"));
  return FOptionsButtonGlyph;
}

TFolivexerOptionsFindPanel& TFolivexerFindPanel::Options() const { return Viewer()->OptionsFindPanel(); }

const TFolivexerPainter& TFolivexerFindPanel::Painter() const { return Viewer()->Painter(); }

bool TFolivexerFindPanel::IsSearching() const { return Viewer() && Viewer()->IsSearching(); }

bool TFolivexerFindPanel::IsDocumentLoaded() const { return Viewer() && Viewer()->IsDocumentLoaded(); }

// Strips characters with codes up to 32 from both ends, so tabs and line breaks go but a no-break
// space stays. A text of blanks only gives an empty string. It serves to test for content; Search
// stores the text as typed.
QString TFolivexerFindPanel::TrimmedSearchText(const QString& text) {
  qsizetype start = 0, end = text.size();
  while (start < end && text.at(start).unicode() <= 32) ++start;
  while (end > start && text.at(end - 1).unicode() <= 32) --end;
  return text.mid(start, end - start);
}

// Shows or hides the panel; a repeated value does nothing. The new state is set before Animate,
// since Activate at the end of a transition reads it to decide what becomes of the edit.
void TFolivexerFindPanel::SetVisible(bool value) {
  if (FVisible == value) return;
  TPDFCustomViewer* viewer = Viewer();
  // The panel's layout takes measures from the edit, so the edit has to exist before the first
  // Calculate.
  if (value) Edit();
  FVisible = value;
  Calculate(2);
  FAnimationController->Animate(value);
  // While a transition runs the edit is part of its picture.
  if (FEdit) FEdit->setVisible(value && !FAnimationController->Active());
  viewer->BeginUpdate();
  if (value) {
    if (FEdit) FEdit->setText(Options().SearchString());
    // If a transition is running the edit is still hidden, so only the cell becomes focused here
    // and the keyboard focus follows in Activate.
    FController->SetFocusedCell(FViewInfo->Edit());
  } else {
    FController->SetFocusedCell(nullptr);
    // Clearing also empties the search string in the options, through textChanged and
    // EditTextChanged.
    if (Options().ClearSearchStringOnClose() && FEdit) FEdit->clear();
    viewer->FocusControl();
  }
  viewer->CancelUpdate();
  // Lays out once more, now with the final text and focus.
  Calculate(2);
  if (value) FController->FocusEdit();
  Invalidate();
}

void TFolivexerFindPanel::Calculate(int32_t kind) {
  TPDFCustomViewer* viewer = Viewer();
  // A panel that was not opened yet has no edit and is not visible, so it costs no layout.
  if (!viewer || (!FEdit && !FVisible)) return;
  // Kinds from 2 up are a hard change, lower ones a light change.
  FViewInfo->Calculate(kind >= 2 ? TFolivexerChangeType::ctHard : TFolivexerChangeType::ctLight,
                       TIRect::FromQRect(viewer->DocumentArea()));
}

// Every way to search ends here: both buttons, Enter and F3. Without an edit, during a search or
// with only blanks typed it does nothing.
void TFolivexerFindPanel::Search(bool backward) {
  if (IsSearching() || !FEdit) return;
  const QString text = TrimmedSearchText(FEdit->text());
  if (text.isEmpty()) return;
  // The text goes in untrimmed, so " ab " keeps its blanks in the search and in the history.
  Options().SetSearchString(FEdit->text());
  FEdit->AddLookupItem(FEdit->text());
  FViewInfo->Refresh();
  // Must precede Find, which takes its settings from the options.
  Options().SetSearchDirection(backward ? TPDFDocumentTextSearchDirection::tsdBackward
                                        : TPDFDocumentTextSearchDirection::tsdForward);
  FController->Find();
}

// Brings the real edit in line with the panel's state after a transition, whether it ran to its
// end or was stopped.
void TFolivexerFindPanel::Activate() {
  if (!FVisible) {
    if (FEdit) FEdit->hide();
    return;
  }
  if (FEdit && !FEdit->isVisible()) FEdit->show();
  Calculate(0);
  // Makes up for the keyboard focus that FocusedCellChanged could not give while the edit was
  // hidden.
  if (FController->FocusedCell() == FViewInfo->Edit() && FEdit && !FEdit->hasFocus()) FController->FocusEdit();
}

void TFolivexerFindPanel::SetEditText(const QString& text) {
  // The options echo every keystroke back: a text the edit holds already is
  // left alone, or its cursor would jump to the end and its undo be lost.
  if (FEdit && FEdit->text() != text) FEdit->setText(text);
}

void TFolivexerFindPanel::AssignOptions(const TFolivexerOptionsFindPanel& options) { Options().Assign(options); }

void TFolivexerFindPanel::Invalidate() {
  if (TPDFCustomViewer* viewer = Viewer()) viewer->viewport()->update();
}

void TFolivexerFindPanel::EditTextChanged(const QString& text) {
  Options().SetSearchString(text);
  // The edit's first text arrives before any cells exist, hence the check. The refresh lets the
  // buttons follow CanSearch as the text becomes empty or not.
  if (FViewInfo->Count() > 0) FViewInfo->Refresh();
  Invalidate();
}

// Handles keys typed in the edit; true means the key is used up, false leaves it to the line edit
// as ordinary input.
bool TFolivexerFindPanel::EditKeyDown(int32_t key, Qt::KeyboardModifiers modifiers) {
  TPDFCustomViewer* viewer = Viewer();
  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      // Moves forward only for Tab without Shift; Backtab and Shift+Tab both go backward.
      FController->FocusNextCell(key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F3:
      Search(false);
      // Also runs when Search returned early, so the caret stays in the edit after Enter on an
      // empty text.
      FController->FocusEdit();
      return true;
    case Qt::Key_Escape: viewer->HideFindPanel(); return true;
    case Qt::Key_PageUp: viewer->GoToPrevPage(); return true;
    case Qt::Key_PageDown: viewer->GoToNextPage(); return true;
    case Qt::Key_Plus:
    case Qt::Key_Minus:
      // Only Ctrl with the keypad keys zooms; any other plus or minus has to reach the edit as a
      // character.
      if ((modifiers & Qt::ControlModifier) && (modifiers & Qt::KeypadModifier)) {
        if (key == Qt::Key_Plus) {
          viewer->ZoomIn();
        } else {
          viewer->ZoomOut();
        }
        return true;
      }
      return false;
    default: return false;
  }
}

void TFolivexerFindPanel::ShowOptionsMenu() {
  TPDFCustomViewer* viewer = Viewer();
  const TFolivexerCellViewInfo* button = FViewInfo->OptionsButton();
  if (!viewer || !button) return;
  // The menu opens at the button's lower left corner. Cell bounds are viewport coordinates, while
  // the menu is placed in global ones.
  const QPoint at = viewer->viewport()->mapToGlobal(QPoint(button->Bounds().Left, button->Bounds().Bottom));
  FController->ShowPopupMenu(at, &FolivexerFindPanelOptionsPopupMenuClass());
}

void TFolivexerFindPanel::Draw(QPainter& painter) {
  // Tested before FVisible, because that is already false while the panel is being animated away.
  if (FAnimationController->Active()) {
    FAnimationController->DrawAnimation(painter);
    return;
  }
  if (FVisible && FViewInfo->IsVisible()) FViewInfo->Draw(painter);
}

// --- Options menu ---------------------------------------------------------------------

const TFolivexerPopupMenuClass& FolivexerFindPanelOptionsPopupMenuClass() {
  // A single static object, so the address that ShowOptionsMenu passes on stays valid and is the
  // same on each call. The factory makes a new menu for the host's viewer each time it is called.
  static const TFolivexerPopupMenuClass menuClass{
      "TFolivexerFindPanelOptionsPopupMenu", [](IFolivexerControllerHost& host) -> std::unique_ptr<TFolivexerPopupMenu> {
        return std::make_unique<TFolivexerFindPanelOptionsPopupMenu>(host.ControlledViewer());
      }};
  return menuClass;
}

}  // namespace pdf

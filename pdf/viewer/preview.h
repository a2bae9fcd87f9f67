#pragma once
// The page preview: a list of pages laid out in rows at a zoom factor, with
// at most one selected page, scrolled within a client rectangle. This class
// holds the whole logic (pages and rows, zoom rules, selection and paging,
// scrolling a page into view, keys, middle-button panning, the page-number
// hint, margins and the storage of the options) and takes sizes, not
// widgets: the platform supplies the client rectangle through ClientBounds
// and hears of changes through the hooks below, so every rule tests as a
// table without a window. The document viewer (document_viewer.h) puts it
// on a scrolling widget.
//
// Page bounds are client coordinates with the scroll offset applied; the
// scroll position (LeftPos, TopPos) lies within 0 .. content - client.
// Layout requests are served at once when no update bracket is open, else
// when the last bracket closes.

#include "pdf/viewer/folivexer_clock.h"
#include "pdf/viewer/preview_margins.h"
#include "pdf/viewer/preview_page_size.h"
#include "pdf/viewer/preview_types.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QSettings;

namespace pdf {

class TCustomPreview;
class TCustomPreviewLayoutCalculator;

enum class TPreviewOptionBehavior {
  pobAllowDragMargins, pobHotTrack, pobKeyNavigation, pobStoreInRegistry, pobThumbTracking, pobAutoSwapMargins,
  pobNonCenterizePages
};
using TPreviewOptionsBehavior = TPDFFlags<TPreviewOptionBehavior>;
enum class TPreviewOptionHint { pohShowForMargins, pohShowOnDrag, pohShowOnScroll };
using TPreviewOptionsHint = TPDFFlags<TPreviewOptionHint>;
enum class TPreviewOptionStore { posZoom };
using TPreviewOptionsStore = TPDFFlags<TPreviewOptionStore>;
enum class TPreviewOptionView { povAutoHideScrollBars, povDefaultDrawPageBackground, povMargins, povPageSelection };
using TPreviewOptionsView = TPDFFlags<TPreviewOptionView>;
enum class TPreviewOptionZoom { pozZoomOnClick, pozZoomOnMouseRoll };
using TPreviewOptionsZoom = TPDFFlags<TPreviewOptionZoom>;

enum class TPreviewZoomMode { pzmNone, pzmPageWidth, pzmPages };

enum class TPreviewHitTest {
  phtNoWhere, phtPage, phtMarginLeft, phtMarginTop, phtMarginRight, phtMarginBottom, phtMarginHeader, phtMarginFooter
};
using TPreviewHitTests = TPDFFlags<TPreviewHitTest>;

enum class TPreviewState { psZooming, psScrolling };
using TPreviewStates = TPDFFlags<TPreviewState>;

// The cursors the preview asks for.
enum class TPreviewCursor { pcDefault, pcMarginsMoveHorz, pcMarginsMoveVert, pcZoomIn, pcZoomOut };

// Mouse buttons and shift states as the preview sees them.
enum class TPreviewMouseButton { mbLeft, mbRight, mbMiddle };
struct TPreviewShift {
  bool Ctrl = false;
  bool Alt = false;
  bool Shift = false;
};

// Keys of the preview's key table (the platform maps its own codes).
enum class TPreviewKey {
  pkOther, pkEnter, pkAlt, pkEscape, pkPageUp, pkPageDown, pkEnd, pkHome, pkLeft, pkUp, pkRight, pkDown,
  pkContextMenu, pkAdd, pkSubtract
};

// A step of page navigation.
enum class TPreviewPageStep { psFirst, psLast, psNext, psPrev };

class TPreviewPage {
 public:
  explicit TPreviewPage(TCustomPreview& preview);
  virtual ~TPreviewPage();
  TPreviewPage(const TPreviewPage&) = delete;
  TPreviewPage& operator=(const TPreviewPage&) = delete;

  TCustomPreview& Preview() const { return FPreview; }
  // The position in the page list.
  int32_t Index() const { return FIndex; }
  const TIRect& Bounds() const { return FBounds; }
  void SetBounds(const TIRect& value) { FBounds = value; }
  // Column within its row, row index.
  TIPoint Cell() const { return FCell; }
  void SetCell(TIPoint value) { FCell = value; }
  TPreviewPageSizeOptions& PageSize() const { return *FPageSize; }

  // Wholly inside the client rectangle.
  virtual bool Visible() const;
  // Meets the client rectangle.
  bool PartVisible() const;
  // Part visible, the bottom edge at or below half the client height.
  bool LargerPartVisible() const;
  // Part visible, the top edge at or below the client top.
  bool HeaderPartVisible() const;
  bool Selected() const;
  void SetSelected(bool value);
  // The bounds grown by the page border.
  TIRect SiteBounds() const;
  bool Zoomed() const;
  virtual TPreviewCursor GetCursor() const;

  int64_t Tag = 0;

 private:
  friend class TCustomPreview;
  friend class TPreviewPageList;
  TCustomPreview& FPreview;
  std::unique_ptr<TPreviewPageSizeOptions> FPageSize;
  TIRect FBounds;
  TIPoint FCell;
  int32_t FIndex = -1;
};

struct TPreviewPagesRow {
  int32_t StartIndex = 0;
  int32_t FinishIndex = -1;
  TIRect Bounds;
};

class TPreviewPagesRowList {
 public:
  int32_t Count() const { return int32_t(FRows.size()); }
  const TPreviewPagesRow& operator[](int32_t i) const { return FRows[size_t(i)]; }
  TPreviewPagesRow& operator[](int32_t i) { return FRows[size_t(i)]; }
  void Add(int32_t startIndex, int32_t finishIndex, const TIRect& bounds) {
    FRows.push_back({startIndex, finishIndex, bounds});
  }
  void Clear() { FRows.clear(); }
  void OffsetBounds(int64_t dx, int64_t dy);
  // Remembers how many pages each row holds.
  void StoreStructure();
  // The row count or a row's page count differs from the stored structure.
  bool HasStructureChanged() const;

 private:
  std::vector<TPreviewPagesRow> FRows;
  std::vector<int32_t> FStoredStructure;
};

class TPreviewPageList {
 public:
  explicit TPreviewPageList(TCustomPreview& preview) : FPreview(preview) {}
  int32_t Count() const { return int32_t(FPages.size()); }
  TPreviewPage& operator[](int32_t i) const { return *FPages[size_t(i)]; }
  void Add(std::unique_ptr<TPreviewPage> page);
  // Frees the pages from `count` on.
  void Truncate(int32_t count);

  // First and last index of the first run of partly (wholly) visible pages; -1, -1 when none.
  void GetPartVisiblePageRanges(int32_t& first, int32_t& last) const;
  void GetVisiblePageRanges(int32_t& first, int32_t& last) const;
  // The target page when it is a page whose larger part is visible, else
  // the first page whose larger part is visible, else the page count.
  int32_t GetVisibleSelectedPageIndex(int32_t targetPageIndex) const;
  void Invalidate() const;
  void OffsetBounds(int64_t dx, int64_t dy, int32_t first = 0, int32_t last = -1);
  // The first page whose site bounds, clipped to the client, hold the point; -1 when none.
  int32_t PageIndexFromPoint(TIPoint point) const;
  // The union of the page bounds (of a range); empty bounds are skipped.
  TIRect Bounds(int32_t first = 0, int32_t last = -1) const;

 private:
  TCustomPreview& FPreview;
  std::vector<std::unique_ptr<TPreviewPage>> FPages;
};

// Zoom steps of wheel turns (the viewer's Ctrl+wheel, the thumbnails').
class TFolivexerWheelZoomSteps {
 public:
  static constexpr int32_t Notch = 120;
  // The steps (negative: out) a turn of `delta` adds: turns are summed and
  // give a step per notch, the rest kept for the next turn in the same
  // direction; a turn of 0 (a touchpad's gesture edge) adds none.
  int32_t Add(int32_t delta);
  void Reset() { FRemainder = 0; }
  int32_t Remainder() const { return FRemainder; }

 private:
  int32_t FRemainder = 0;
};

class TCustomPreview {
 public:
  using TNotifyEvent = std::function<void(TCustomPreview& sender)>;
  using TPageEvent = std::function<void(TCustomPreview& sender, int32_t pageIndex)>;
  using TSelectingPageEvent = std::function<void(TCustomPreview& sender, int32_t pageIndex, bool& canSelect)>;
  using TGetPageNumberHintEvent =
      std::function<void(TCustomPreview& sender, int32_t startPage, int32_t endPage, QString& hint)>;
  using TMarginEvent = std::function<void(TCustomPreview& sender, TPreviewPageMargin& margin)>;
  // A page's background or content drawn by the owner (`rect` the page's bounds).
  using TPageDrawEvent = std::function<void(TCustomPreview& sender, QPainter& painter, const TIRect& rect,
                                            int32_t pageIndex)>;

  TCustomPreview();
  virtual ~TCustomPreview();
  TCustomPreview(const TCustomPreview&) = delete;
  TCustomPreview& operator=(const TCustomPreview&) = delete;

  // --- Platform ---
  // The client rectangle, (0, 0, width, height).
  virtual TIRect ClientBounds() const = 0;
  virtual bool HandleAllocated() const { return true; }
  // While loading the control's stored properties (no layout, no hints).
  virtual bool IsLoading() const { return false; }
  // The control's scale factor for sizes given at 96 DPI.
  virtual double DPIScaleFactor() const { return 1.0; }
  // The painter's page border widths (left, top, right, bottom).
  virtual TIRect PageBorderWidths() const { return {1, 1, 1, 1}; }

  // --- Update brackets: layout requests wait for the last EndUpdate ---
  void BeginUpdate() { ++FUpdateCount; }
  void CancelUpdate();
  void EndUpdate();
  bool IsUpdateLocked() const { return FUpdateCount > 0; }
  // A layout-changed request: a full layout now, or at the last EndUpdate.
  void LayoutChanged();
  // Lays the pages out (the calculator's Calculate; `full` computes the zoom of the zoom mode).
  virtual void CalculateLayout(bool full);

  // --- Pages and rows ---
  TPreviewPageList& Pages() { return FPages; }
  const TPreviewPageList& Pages() const { return FPages; }
  int32_t PageCount() const { return FPages.Count(); }
  // Negative counts as 0; keeps the selection allowed, then asks for a layout.
  void SetPageCount(int32_t value);
  TPreviewPagesRowList& PagesRows() { return FPagesRows; }
  const TPreviewPagesRowList& PagesRows() const { return FPagesRows; }
  TCustomPreviewLayoutCalculator& LayoutCalculator() const { return *FLayoutCalculator; }
  // A new calculator from CreateLayoutCalculator, then a layout.
  void RecreateLayoutCalculator();
  TPreviewPageSizeOptions& PageSize() { return *FPageSize; }
  TPreviewPageContentCachePool& PagesContentCache() { return *FPagesContentCache; }
  // The selected page's options, else the master's.
  TPreviewPageSizeOptions& CurrentPageSizeOptions();
  // Any page size options changed (the master's or a page's).
  virtual void PageSizeOptionsChanged(TPreviewPageSizeOptions& sender);

  // --- Geometry ---
  int32_t AbsoluteIndentLeft() const { return FAbsoluteIndentLeft; }
  int32_t AbsoluteIndentRight() const { return FAbsoluteIndentRight; }
  void SetAbsoluteIndents(int32_t left, int32_t right) {
    FAbsoluteIndentLeft = left;
    FAbsoluteIndentRight = right;
  }
  // The gap between pages and rows above 100 % zoom.
  int32_t Indent() const { return FIndent; }
  void SetIndent(int32_t value) { FIndent = value; }
  // 4 scaled pixels and the larger of the left and top (right and bottom) borders.
  virtual int32_t GetAbsoluteIndentLeft() const;
  virtual int32_t GetAbsoluteIndentRight() const;
  // The client bounds less the left indent at the left and top and the right
  // indent at the right and bottom.
  TIRect GetContentBounds() const;
  // The page's bounds less the current page size options' margins, header
  // and footer at the current zoom (for drawing code that keeps to them).
  TIRect CreatePageContentRegion(const TPreviewPage& page);
  // The scrolled content's size (from the calculator at the last layout).
  int64_t ContentWidth() const { return FContentWidth; }
  int64_t ContentHeight() const { return FContentHeight; }

  // --- Scrolling ---
  int32_t LeftPos() const { return FLeftPos; }
  int32_t TopPos() const { return FTopPos; }
  int32_t MaxLeftPos() const;
  int32_t MaxTopPos() const;
  // Scrolls to the position clamped to the content; the pages move along.
  // Animated (where the platform animates), a glide there; the view already
  // there stops a glide under way.
  void ScrollTo(int64_t left, int64_t top, bool animated = false);
  void SetLeftPos(int64_t value) { ScrollTo(value, FTopPos); }
  void SetTopPos(int64_t value) { ScrollTo(FLeftPos, value); }
  // One line is 30 pixels.
  void ScrollLines(int32_t dx, int32_t dy);
  bool CanScrollHorizontally() const;
  bool CanScrollVertically() const;

  // --- Zoom ---
  int32_t ZoomFactor() const { return int32_t(FZoomFactorF); }
  float ZoomFactorF() const { return FZoomFactorF; }
  // The integer factor scaled by the DPI scale factor (for page sizes).
  int32_t ScaledZoomFactor() const;
  // Clamped; the current integer factor changes nothing (the zoom mode stays).
  virtual void SetZoomFactor(int32_t value);
  // As SetZoomFactor, and keeps the fraction when it rounds to the result.
  void SetZoomFactorKeepingFraction(double value);
  int32_t PrevZoomFactor() const { return FPrevZoomFactor; }
  int32_t MinZoomFactor() const { return FMinZoomFactor; }
  int32_t MaxZoomFactor() const { return FMaxZoomFactor; }
  void SetMinZoomFactor(int32_t value);
  void SetMaxZoomFactor(int32_t value);
  int32_t ZoomStep() const { return FZoomStep; }
  void SetZoomStep(int32_t value) { FZoomStep = std::max(value, 1); }
  TPreviewZoomMode ZoomMode() const { return FZoomMode; }
  virtual void SetZoomMode(TPreviewZoomMode value);
  int32_t PageXCount() const { return FPageXCount; }
  int32_t PageYCount() const { return FPageYCount; }
  void SetPageXCount(int32_t value);
  void SetPageYCount(int32_t value);
  void ZoomIn() { DoZoomIn(); }
  void ZoomOut() { DoZoomOut(); }
  // The "zoomed" toggle: on goes to 100 % remembering the factor and mode;
  // off at exactly 100 % goes back to them, at any other factor to 100 %.
  bool Zoomed() const { return FZoomed; }
  void SetZoomed(bool value);
  int32_t UnzoomedFactor() const { return FUnzoomedFactor; }
  bool NeedUpdateZoomState() const { return FNeedUpdateZoomState; }
  void SetNeedUpdateZoomState(bool value) { FNeedUpdateZoomState = value; }
  // Raised while a page-width factor is computed (a clamped factor then leaves the mode).
  void BeginCalculateZoomFactorForPageWidth() { ++FCalculateZoomFactorForPageWidthCounter; }
  void EndCalculateZoomFactorForPageWidth() { --FCalculateZoomFactorForPageWidthCounter; }
  TPreviewStates& State() { return FState; }
  const TPreviewStates& State() const { return FState; }

  // --- Selection and paging ---
  int32_t SelPageIndex() const { return FSelPageIndex; }
  // Clamped to -1 .. PageCount - 1; nothing when unchanged or refused.
  virtual void SetSelPageIndex(int32_t value);
  virtual void ResyncSelPageIndex();
  void SelectFirstPage();
  void SelectLastPage();
  void SelectNextPage();
  void SelectPrevPage();
  // The page a step from `index` selects: the first (last) page that may be
  // selected, the nearest after (before) `index`; -1 when there is none.
  int32_t NextSelectablePage(int32_t index, TPreviewPageStep step);
  void GoToFirstPage() { DoGoToFirstPage(); }
  void GoToLastPage() { DoGoToLastPage(); }
  void GoToNextPage() { DoGoToNextPage(); }
  void GoToPrevPage() { DoGoToPrevPage(); }
  // Scrolls the page into view by the least shift (positions recalculated before and after).
  void MakePageVisibleEx(int32_t index, bool animated);
  void MakePageVisible(int32_t index) { MakePageVisibleEx(index, IsScrollAnimationEnabled()); }

  // --- Hit test, keys, mouse ---
  virtual TPreviewHitTests GetHitTestAtPoint(TIPoint point) const;
  // The key table; true when the key was used (the inherited handling follows anyway).
  virtual bool KeyDown(TPreviewKey key, TPreviewShift shift);
  // True when the preview took the button (the platform does nothing more).
  bool MouseDown(TPreviewMouseButton button, TIPoint point, TPreviewShift shift, bool doubleClick);
  void MouseMove(TIPoint point);
  void MouseUp(TPreviewMouseButton button, TIPoint point);
  // True when the wheel zoomed; false: the platform scrolls.
  bool MouseWheel(int32_t delta, TPreviewShift shift);
  bool IsPanning() const { return FPanning; }
  void CancelPanning() { FPanning = false; }
  void ResetLastMousePos() { FLastMousePos = {INT32_MAX, INT32_MAX}; }
  TPreviewCursor GetCursorAt(TIPoint point) const;

  // --- Hints and texts ---
  // "N" or "N - M", 1-based.
  virtual QString FormatPageNumbers(int32_t startPage, int32_t endPage) const;
  // The caption without its accelerator, ":  " and the partly visible page range.
  virtual QString PageNumberHintText();
  // The vertical thumb is being dragged / was released (shows and hides the page-number hint).
  void VerticalThumbTracking();
  void VerticalScrollEnded();
  QString NoPagesText() const { return FIsNoPagesTextAssigned ? FNoPagesText : GetDefaultNoPagesText(); }
  void SetNoPagesText(const QString& value) {
    FNoPagesText = value;
    FIsNoPagesTextAssigned = true;
  }
  virtual QString GetDefaultNoPagesText() const { return PreviewText("sPreviewNoPages"); }

  // --- Margins ---
  TPreviewPageMargins& PageMargins() { return *FMargins; }
  TPreviewPageMargin* DraggingMargin() const { return FDraggingMargin; }
  // The selected page's bounds, page 0's without a selection, empty without pages.
  TIRect MarginPageBounds() const;
  TPreviewMeasurementUnits MeasurementUnits() const { return FMeasurementUnits; }
  void SetMeasurementUnits(TPreviewMeasurementUnits value) { FMeasurementUnits = value; }
  TPreviewMeasurementUnits DefaultMeasurementUnits() const { return FDefaultMeasurementUnits; }
  void SetDefaultMeasurementUnits(TPreviewMeasurementUnits value) { FDefaultMeasurementUnits = value; }
  // pmuDefault resolved (the default units, else the locale's).
  TPreviewMeasurementUnits ActualMeasurementUnits() const;
  uint32_t MarginColor() const { return FMarginColor; }
  void SetMarginColor(uint32_t value) { FMarginColor = value; }
  virtual void DoMarginChanged(TPreviewPageMargin& margin);
  // The margins' values into the current page size options (the margins
  // are not read back from them meanwhile).
  void WriteMarginsToPageSize(const TIRect& margins, int32_t header, int32_t footer);
  // The margins changed the page parameters: caches dirty, page count asked again, repaint.
  virtual void PageParametersChanged();

  // --- Margin hints ---
  // A rest of the mouse over a margin of the selected page (pohShowForMargins)
  // shows its name and value after MarginHintDelay; the hint goes with the
  // next move, when the window is no longer active or MarginHintLifeTime
  // after it showed (checked every MarginHintDelay). A click that selects
  // another page starts the wait again. While a margin is dragged
  // (pohShowOnDrag) its hint shows from the drag's start, follows the
  // dragged value and position, and goes at the mouse up. Every hint goes
  // when the control loses the focus and at a right-button release.
  static constexpr int32_t MarginHintDelay = 500;
  static constexpr int32_t MarginHintLifeTime = 10000;
  // The platform's timers call these.
  void MarginHintShowTimerFired();
  void MarginHintHideTimerFired();
  // The clock of the hint's life time (tests set their own; nullptr: the steady clock).
  void SetMarginHintClock(const IFolivexerClock* clock) { FMarginHintClock = clock; }
  // The enabled margin of the selected page under the point, while margins show.
  TPreviewPageMargin* MarginAtPoint(TIPoint point) const;

  // --- Options ---
  TPreviewOptionsBehavior OptionsBehavior() const { return FOptionsBehavior; }
  void SetOptionsBehavior(TPreviewOptionsBehavior value);
  TPreviewOptionsHint OptionsHint() const { return FOptionsHint; }
  void SetOptionsHint(TPreviewOptionsHint value) { FOptionsHint = value; }
  TPreviewOptionsStore OptionsStore() const { return FOptionsStore; }
  void SetOptionsStore(TPreviewOptionsStore value) { FOptionsStore = value; }
  TPreviewOptionsView OptionsView() const { return FOptionsView; }
  void SetOptionsView(TPreviewOptionsView value);
  TPreviewOptionsZoom OptionsZoom() const { return FOptionsZoom; }
  void SetOptionsZoom(TPreviewOptionsZoom value) { FOptionsZoom = value; }
  bool IsKeyNavigation() const { return FOptionsBehavior.Contains(TPreviewOptionBehavior::pobKeyNavigation); }
  // The view follows the scroll bar's thumb while it is dragged (else only where it is let go).
  bool IsThumbTracking() const { return FOptionsBehavior.Contains(TPreviewOptionBehavior::pobThumbTracking); }
  bool IsDefaultDrawPageBackground() const {
    return FOptionsView.Contains(TPreviewOptionView::povDefaultDrawPageBackground);
  }
  bool IsNonCenterizePages() const { return FOptionsBehavior.Contains(TPreviewOptionBehavior::pobNonCenterizePages); }
  virtual bool IsPageBlockTopAligned() const { return false; }
  virtual bool CanMakeSelectedPageVisibleWhileScrolling() const { return true; }
  // Selecting a page scrolls it into view (unless while scrolling, as the option above says).
  virtual bool ShouldMakeSelectedPageVisible() const {
    return !(FState.Contains(TPreviewState::psScrolling) && !CanMakeSelectedPageVisibleWhileScrolling());
  }
  bool IsMarginsVisible() const { return FOptionsView.Contains(TPreviewOptionView::povMargins); }
  bool IsPageSelectionVisible() const { return FOptionsView.Contains(TPreviewOptionView::povPageSelection); }
  bool IsZoomOnClick() const { return FOptionsZoom.Contains(TPreviewOptionZoom::pozZoomOnClick); }
  bool IsZoomOnMouseRoll() const { return FOptionsZoom.Contains(TPreviewOptionZoom::pozZoomOnMouseRoll); }
  bool IsAllowDragMargins() const { return FOptionsBehavior.Contains(TPreviewOptionBehavior::pobAllowDragMargins); }

  // --- Storage of the options (QSettings) ---
  void SaveToIniFile(QSettings& settings, const QString& section) const;
  void LoadFromIniFile(QSettings& settings, const QString& section);
  // The user's settings (QSettings of the application) under the path.
  void SaveToRegistry(const QString& path) const;
  void LoadFromRegistry(const QString& path);
  const QString& RegistryPath() const { return FRegistryPath; }
  void SetRegistryPath(const QString& value) { FRegistryPath = value; }
  // After the stored properties were set (the viewers call it when first
  // shown): the page count asked, the options read when they are kept in
  // the settings.
  void Loaded();
  // Saves the options when they are kept in the settings (the viewers call
  // it as they begin to go, while the object is whole).
  void StoreOptionsOnDestroy();

  // --- Events ---
  TNotifyEvent OnCalcPageCount;
  // The number of pages changed.
  TNotifyEvent OnChangePageCount;
  // Drawn before the page's own background; when assigned, the default fill is left out.
  TPageDrawEvent OnDrawPageBackground;
  // Drawn over the page's content (its picture).
  TPageDrawEvent OnDrawPageContent;
  TGetPageNumberHintEvent OnGetPageNumberHint;
  // May keep the margin hint from showing.
  std::function<void(TCustomPreview& sender, bool& canShowHint)> OnCanShowMarginHint;
  TPageEvent OnSelectedPageChanging;
  TPageEvent OnSelectedPageChanged;
  TSelectingPageEvent OnSelectingPage;
  TNotifyEvent OnZoomFactorChanged;
  TNotifyEvent OnZoomModeChanged;
  TMarginEvent OnMarginChanged;
  TMarginEvent OnBeforeDragMargin;
  TMarginEvent OnDragMargin;
  TMarginEvent OnAfterDragMargin;

 protected:
  // Creates the calculator, margins, pool and the defaults; called by the
  // constructor of the outermost class (virtual calls reach it from there).
  void InitializePreview();
  virtual std::unique_ptr<TCustomPreviewLayoutCalculator> CreateLayoutCalculator();
  virtual std::unique_ptr<TPreviewPage> CreatePage();
  virtual std::unique_ptr<TPreviewPageSizeOptions> CreatePageSizeOptions(TPreviewPageSizeOptions* master);
  virtual int32_t GetPagesContentCacheCapacity() const { return 16; }
  virtual int32_t GetDefaultMaxZoomFactor() const { return 500; }
  virtual int32_t GetDefaultMinZoomFactor() const { return 5; }
  virtual int32_t GetDefaultZoomFactor() const { return 100; }
  virtual int32_t GetDefaultZoomStep() const { return 10; }
  virtual void InitializeDefaults();

  // Platform hooks.
  virtual void InvalidatePreview() {}
  virtual void InvalidatePreviewRect(const TIRect& /*rect*/) {}
  // The scroll position changed by (dx, dy) (the pages moved already).
  virtual void ScrollPositionChanged(int32_t /*dx*/, int32_t /*dy*/) {}
  // A layout finished: content size and positions are new.
  virtual void LayoutCalculated() {}
  virtual void StopScrollAnimation() {}
  virtual bool IsScrollAnimationEnabled() const { return false; }
  // An animated scroll to the (clamped) position; false: the platform does not
  // animate and the position is set at once.
  virtual bool AnimateScrollTo(int32_t /*left*/, int32_t /*top*/) { return false; }
  virtual void ShowPageNumberHint(const QString& /*text*/) {}
  virtual void HidePageNumberHint() {}
  virtual void HideAllHints();
  // The margin hint's platform: its two timers (show: once; hide: repeating), the window
  // (its text at a client point, placed by the margin's direction) and the form's activity.
  virtual void StartMarginHintTimer(bool /*show*/, int32_t /*ms*/) {}
  virtual void StopMarginHintTimer(bool /*show*/) {}
  virtual void ShowMarginHint(const QString& /*text*/, TIPoint /*point*/, const TPreviewPageMargin& /*margin*/) {}
  virtual void HideMarginHint() {}
  virtual bool IsParentFormActive() const { return true; }
  virtual bool DoCanShowMarginHint();

  virtual bool DoSelectingPage(int32_t pageIndex);
  virtual void DoSelectedPageChanging();
  virtual void DoSelectedPageChanged();
  virtual void DoZoomFactorChanged();
  virtual void DoZoomModeChanged();
  virtual void DoZoomIn() { SetZoomFactor(ZoomFactor() + FZoomStep); }
  virtual void DoZoomOut() { SetZoomFactor(ZoomFactor() - FZoomStep); }
  virtual void DoCalcPageCount();
  virtual void DoChangePageCount();
  virtual void DoGoToFirstPage() { SelectFirstPage(); }
  virtual void DoGoToLastPage() { SelectLastPage(); }
  virtual void DoGoToNextPage() { SelectNextPage(); }
  virtual void DoGoToPrevPage() { SelectPrevPage(); }
  virtual void UpdateMarginsFromPageSize();
  virtual void UpdateMarginValues();
  virtual void ClickPage(TIPoint point, bool doubleClick);
  virtual void ClickSelectedPage(TIPoint point, bool doubleClick);
  // A key of the table selects a page by rows or columns.
  virtual void KeySelectPage(int32_t index) { SetSelPageIndex(index); }

  bool FIsDestroying = false;

 private:
  friend class TPreviewPage;
  friend class TPreviewPageList;
  friend class TCustomPreviewLayoutCalculator;
  void StartDragMargin(TPreviewPageMargin& margin, TIPoint point);
  // The first page from `from` on, going by `step`, that may be selected; -1 when none.
  int32_t FindSelectablePage(int32_t from, int32_t step);
  void SelectStep(TPreviewPageStep step);
  // A move, or a click that selected another page: a waiting or shown hint
  // goes, and the wait starts again over a margin.
  void RestartMarginHintTimer(TIPoint point);
  void ShowDraggingMarginHint(TIPoint point);
  void EndDragMargin(bool apply);
  int32_t DragCoordinate(const TPreviewPageMargin& margin, TIPoint point) const {
    return margin.IsVertical() ? point.X : point.Y;
  }

  TPreviewPageList FPages{*this};
  TPreviewPagesRowList FPagesRows;
  std::unique_ptr<TCustomPreviewLayoutCalculator> FLayoutCalculator;
  std::unique_ptr<TPreviewPageSizeOptions> FPageSize;
  std::unique_ptr<TPreviewPageContentCachePool> FPagesContentCache;
  std::unique_ptr<TPreviewPageMargins> FMargins;

  int32_t FSelPageIndex = -1;
  float FZoomFactorF = 100;
  int32_t FPrevZoomFactor = 100;
  int32_t FReportedZoomFactor = 100;
  int32_t FMinZoomFactor = 5;
  int32_t FMaxZoomFactor = 500;
  int32_t FZoomStep = 10;
  TPreviewZoomMode FZoomMode = TPreviewZoomMode::pzmNone;
  bool FZoomed = true;
  int32_t FUnzoomedFactor = 50;
  TFolivexerWheelZoomSteps FWheelZoomSteps;
  TPreviewZoomMode FUnzoomedMode = TPreviewZoomMode::pzmNone;
  bool FNeedUpdateZoomState = true;
  int32_t FPageXCount = 1;
  int32_t FPageYCount = 1;
  int32_t FCalculateZoomFactorForPageWidthCounter = 0;

  int32_t FAbsoluteIndentLeft = 0;
  int32_t FAbsoluteIndentRight = 0;
  int32_t FIndent = 0;
  int64_t FContentWidth = 0;
  int64_t FContentHeight = 0;
  int32_t FLeftPos = 0;
  int32_t FTopPos = 0;

  TPreviewOptionsBehavior FOptionsBehavior;
  TPreviewOptionsHint FOptionsHint;
  TPreviewOptionsStore FOptionsStore;
  TPreviewOptionsView FOptionsView;
  TPreviewOptionsZoom FOptionsZoom;
  TPreviewMeasurementUnits FMeasurementUnits = TPreviewMeasurementUnits::pmuDefault;
  TPreviewMeasurementUnits FDefaultMeasurementUnits = TPreviewMeasurementUnits::pmuDefault;
  uint32_t FMarginColor = 0xFF000000;
  QString FNoPagesText;
  bool FIsNoPagesTextAssigned = false;
  QString FRegistryPath;

  TPreviewStates FState;
  int32_t FUpdateCount = 0;
  bool FInLayout = false;
  TIPoint FLastMousePos{INT32_MAX, INT32_MAX};
  TPreviewPageMargin* FDraggingMargin = nullptr;
  int32_t FDragOffset = 0;
  int32_t FBeforeDragPos = 0;
  bool FPanning = false;
  TIPoint FPanStart;
  TIPoint FPanStartPos;
  bool FPageNumberHintShown = false;
  const IFolivexerClock* FMarginHintClock = nullptr;
  int64_t FMarginHintShownAt = 0;
  bool FWritingMargins = false;
};

}  // namespace pdf

/*
 * Keeps the state of a page preview (pages, scroll position, zoom, selected page, margin lines)
 * and turns keys, mouse and wheel into changes of it. InitializePreview has to run before pages
 * are added, since it builds the page size, margins, content cache and layout calculator that the
 * other methods use. Setters that affect the arrangement end in LayoutChanged, which runs the
 * calculator unless an update bracket, a running layout, loading or destruction holds it back. The
 * calculator places the pages, and hit tests, cursors and scrolling then work from those bounds.
 * Margins exist twice, as lines in FMargins and as numbers in the page size options, and are
 * copied in either direction under a guard against echoes.
 */
#include "pdf/viewer/preview.h"

#include "pdf/viewer/preview_layout.h"

#include <QSettings>

#include <cmath>

namespace pdf {

// --- Page ----------------------------------------------------------------------------

TPreviewPage::TPreviewPage(TCustomPreview& preview) : FPreview(preview) {}

// The pool is told by address, so no entry for a dead page stays behind. This reaches into the
// preview, so pages have to go while the preview's pool member is still usable or null.
TPreviewPage::~TPreviewPage() {
  if (FPreview.FPagesContentCache) FPreview.FPagesContentCache->Remove(this);
}

// The whole page must lie in the client area. A page with empty bounds, such as one not laid out
// yet, does not count.
bool TPreviewPage::Visible() const { return !FBounds.IsEmpty() && FPreview.ClientBounds().Contains(FBounds); }

bool TPreviewPage::PartVisible() const { return FBounds.Intersects(FPreview.ClientBounds()); }

// Judges by the bottom edge alone: it must reach the middle of the client area. With a client from
// 0 to 800, a page in view that ends at 400 passes and one that ends at 399 does not.
bool TPreviewPage::LargerPartVisible() const {
  const TIRect client = FPreview.ClientBounds();
  return PartVisible() && FBounds.Bottom >= client.Top + client.Height() / 2;
}

// In view, and the top edge has not been scrolled above the client area.
bool TPreviewPage::HeaderPartVisible() const {
  return PartVisible() && FBounds.Top >= FPreview.ClientBounds().Top;
}

// The test for a negative index keeps a page without a place in the list from matching the -1 that
// means no selection.
bool TPreviewPage::Selected() const { return FIndex >= 0 && FIndex == FPreview.SelPageIndex(); }

void TPreviewPage::SetSelected(bool value) {
  if (value) {
    FPreview.SetSelPageIndex(FIndex);
  } else if (Selected()) {
    // Clearing applies to the selected page only. Without the test above, switching off any other
    // page would drop the current selection.
    FPreview.SetSelPageIndex(-1);
  }
}

// The page rectangle grown by its borders. Hit tests and repaints use it, so a click on the border
// still counts as a click on the page. Sums are made in 64 bits and saturated, so extreme scroll
// offsets cannot wrap round.
TIRect TPreviewPage::SiteBounds() const {
  const TIRect b = FPreview.PageBorderWidths();
  return {SaturateInt32(int64_t(FBounds.Left) - b.Left), SaturateInt32(int64_t(FBounds.Top) - b.Top),
          SaturateInt32(int64_t(FBounds.Right) + b.Right), SaturateInt32(int64_t(FBounds.Bottom) + b.Bottom)};
}

bool TPreviewPage::Zoomed() const { return Selected() && FPreview.Zoomed(); }

TPreviewCursor TPreviewPage::GetCursor() const {
  return Zoomed() ? TPreviewCursor::pcZoomOut : TPreviewCursor::pcZoomIn;
}

// --- Rows ----------------------------------------------------------------------------

void TPreviewPagesRowList::OffsetBounds(int64_t dx, int64_t dy) {
  for (TPreviewPagesRow& row : FRows) row.Bounds = row.Bounds.Offset(dx, dy);
}

void TPreviewPagesRowList::StoreStructure() {
  // Remembers only how many pages each row holds, the finish index being inclusive: rows 0-2 and
  // 3-4 are stored as 3 and 2. Positions are left out, so scrolling or zooming without regrouping
  // is no change for HasStructureChanged.
  FStoredStructure.clear();
  for (const TPreviewPagesRow& row : FRows) FStoredStructure.push_back(row.FinishIndex - row.StartIndex + 1);
}

// Before the first StoreStructure the stored list is empty, so any rows at all count as a change,
// while no rows against nothing stored do not.
bool TPreviewPagesRowList::HasStructureChanged() const {
  if (FStoredStructure.size() != FRows.size()) return true;
  for (size_t i = 0; i < FRows.size(); ++i)
    if (FStoredStructure[i] != FRows[i].FinishIndex - FRows[i].StartIndex + 1) return true;
  return false;
}

// --- Page list -----------------------------------------------------------------------

void TPreviewPageList::Add(std::unique_ptr<TPreviewPage> page) {
  // The index is taken before the page is appended, when Count() is still the position it is about
  // to get.
  page->FIndex = Count();
  FPages.push_back(std::move(page));
}

void TPreviewPageList::Truncate(int32_t count) {
  // Pages are removed from the end only, so the FIndex of those that remain stays equal to their
  // position.
  count = std::max(count, 0);
  while (Count() > count) FPages.pop_back();
}

namespace {

// The first run of pages for which the test holds.
template <class TTest>
void FirstRun(int32_t count, TTest test, int32_t& first, int32_t& last) {
  // Both results stay -1 when the test holds for no page. For false, true, true, false, true they
  // become 1 and 2, because the search stops at the first gap and never sees the last page.
  first = last = -1;
  for (int32_t i = 0; i < count; ++i) {
    if (test(i)) {
      if (first < 0) first = i;
      last = i;
    } else if (first >= 0) {
      break;
    }
  }
}

}  // namespace

void TPreviewPageList::GetPartVisiblePageRanges(int32_t& first, int32_t& last) const {
  FirstRun(Count(), [this](int32_t i) { return FPages[size_t(i)]->PartVisible(); }, first, last);
}

void TPreviewPageList::GetVisiblePageRanges(int32_t& first, int32_t& last) const {
  FirstRun(Count(), [this](int32_t i) { return FPages[size_t(i)]->Visible(); }, first, last);
}

// Prefers the target page as long as it passes, then takes the first page that does. Failure is
// reported as Count(), not -1, so callers must compare with the count before using the result as
// an index.
int32_t TPreviewPageList::GetVisibleSelectedPageIndex(int32_t targetPageIndex) const {
  if (targetPageIndex >= 0 && targetPageIndex < Count() && FPages[size_t(targetPageIndex)]->LargerPartVisible())
    return targetPageIndex;
  for (int32_t i = 0; i < Count(); ++i)
    if (FPages[size_t(i)]->LargerPartVisible()) return i;
  return Count();
}

void TPreviewPageList::Invalidate() const { FPreview.InvalidatePreview(); }

void TPreviewPageList::OffsetBounds(int64_t dx, int64_t dy, int32_t first, int32_t last) {
  // A negative or too large `last` means up to the final page, so 0 and -1 move the whole list.
  // With no pages it becomes -1 and the loop does not run.
  if (last < 0 || last >= Count()) last = Count() - 1;
  for (int32_t i = std::max(first, 0); i <= last; ++i) {
    TPreviewPage& page = *FPages[size_t(i)];
    page.FBounds = page.FBounds.Offset(dx, dy);
  }
}

// Sites are cut to the client area first, so a part scrolled out of view cannot be hit. Where the
// borders of neighbours overlap, the lower index wins.
int32_t TPreviewPageList::PageIndexFromPoint(TIPoint point) const {
  const TIRect client = FPreview.ClientBounds();
  for (int32_t i = 0; i < Count(); ++i)
    if (FPages[size_t(i)]->SiteBounds().Intersected(client).Contains(point)) return i;
  return -1;
}

TIRect TPreviewPageList::Bounds(int32_t first, int32_t last) const {
  // Takes the same open-ended range as OffsetBounds. An empty list gives a default rectangle.
  if (last < 0 || last >= Count()) last = Count() - 1;
  TIRect result;
  for (int32_t i = std::max(first, 0); i <= last; ++i) result = result.United(FPages[size_t(i)]->Bounds());
  return result;
}

// --- Construction --------------------------------------------------------------------

TCustomPreview::TCustomPreview() { PreviewRegisterTexts(); }

TCustomPreview::~TCustomPreview() {
  // Set before anything is torn down, because LayoutChanged and SetPageCount check it and would
  // otherwise work on half-destroyed state.
  FIsDestroying = true;
  // Pages leave the pool before the pool goes.
  FPages.Truncate(0);
  FLayoutCalculator.reset();
}

void TCustomPreview::InitializePreview() {
  // Sizes are in tenths of a millimetre, so this is A4, 210 by 297 mm. These options also become
  // the master of the options each new page gets in SetPageCount.
  FPageSize = std::make_unique<TPreviewPageSizeOptions>(this, TIPoint{2100, 2970});
  FMargins = std::make_unique<TPreviewPageMargins>(this);
  FPagesContentCache = std::make_unique<TPreviewPageContentCachePool>(GetPagesContentCacheCapacity());
  InitializeDefaults();
  // Created last on purpose: while it is null, LayoutChanged returns at once, so the steps above
  // cannot start a layout on unfinished state.
  FLayoutCalculator = CreateLayoutCalculator();
}

void TCustomPreview::InitializeDefaults() {
  // Fields are assigned directly instead of through their setters, so the defaults cause neither a
  // layout nor a zoom event.
  FOptionsBehavior = {TPreviewOptionBehavior::pobAllowDragMargins, TPreviewOptionBehavior::pobKeyNavigation,
                      TPreviewOptionBehavior::pobThumbTracking, TPreviewOptionBehavior::pobAutoSwapMargins};
  FOptionsView = {TPreviewOptionView::povAutoHideScrollBars, TPreviewOptionView::povDefaultDrawPageBackground,
                  TPreviewOptionView::povMargins, TPreviewOptionView::povPageSelection};
  FOptionsZoom = {TPreviewOptionZoom::pozZoomOnClick};
  FOptionsHint = {TPreviewOptionHint::pohShowForMargins, TPreviewOptionHint::pohShowOnDrag,
                  TPreviewOptionHint::pohShowOnScroll};
  FOptionsStore = {TPreviewOptionStore::posZoom};
  ResetLastMousePos();
  FMaxZoomFactor = GetDefaultMaxZoomFactor();
  FMinZoomFactor = GetDefaultMinZoomFactor();
  FPageXCount = FPageYCount = 1;
  FSelPageIndex = -1;
  // The factor that SetZoomed(false) returns to when nothing has been zoomed in before: from 100 %
  // the first switch goes to 50 %.
  FUnzoomedFactor = 50;
  FZoomFactorF = float(GetDefaultZoomFactor());
  FPrevZoomFactor = GetDefaultZoomFactor();
  FReportedZoomFactor = GetDefaultZoomFactor();
  FZoomMode = TPreviewZoomMode::pzmNone;
  FZoomStep = GetDefaultZoomStep();
  FZoomed = true;
}

std::unique_ptr<TCustomPreviewLayoutCalculator> TCustomPreview::CreateLayoutCalculator() {
  return std::make_unique<TCustomPreviewLayoutCalculator>(*this);
}

void TCustomPreview::RecreateLayoutCalculator() {
  FLayoutCalculator = CreateLayoutCalculator();
  LayoutChanged();
}

std::unique_ptr<TPreviewPage> TCustomPreview::CreatePage() { return std::make_unique<TPreviewPage>(*this); }

std::unique_ptr<TPreviewPageSizeOptions> TCustomPreview::CreatePageSizeOptions(TPreviewPageSizeOptions* master) {
  return std::make_unique<TPreviewPageSizeOptions>(this, master);
}

// --- Update brackets and layout ------------------------------------------------------

void TCustomPreview::CancelUpdate() {
  // Closes a bracket without the layout that EndUpdate would request. The changes made inside it
  // stay. A call without an open bracket does nothing.
  if (FUpdateCount > 0) --FUpdateCount;
}

void TCustomPreview::EndUpdate() {
  // An unmatched call is ignored, which keeps the counter from going negative. In nested brackets
  // each end asks for a layout, but LayoutChanged refuses until the counter is back at 0, so only
  // the outermost end has an effect.
  if (FUpdateCount <= 0) return;
  --FUpdateCount;
  LayoutChanged();
}

void TCustomPreview::LayoutChanged() {
  // FInLayout matters because the calculator may call setters that end up here again. Without it a
  // layout would start inside a layout. A request refused here is not remembered, so whoever lifts
  // the hindrance has to ask again, as EndUpdate does.
  if (FUpdateCount > 0 || FInLayout || FIsDestroying || !FLayoutCalculator || IsLoading()) return;
  CalculateLayout(true);
}

void TCustomPreview::CalculateLayout(bool full) {
  // Does not look at the update counter or at loading, unlike LayoutChanged. A direct call
  // therefore lays out even inside a bracket.
  if (FInLayout || !FLayoutCalculator) return;
  FInLayout = true;
  // Clears the flag even when Calculate throws. A flag left set would block every later layout.
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FInLayout};
  FLayoutCalculator->Calculate(full);
  // Cleared already here, not at the end of the scope, so that LayoutCalculated and the zoom event
  // below may trigger a new layout.
  FInLayout = false;
  LayoutCalculated();
  // A factor reset by a change of page sizes and computed anew may differ
  // from the one last told without SetZoomFactor seeing a change.
  if (ZoomFactor() != FReportedZoomFactor) {
    // Stored before the event is raised, so a handler that causes another layout does not get the
    // same factor told again.
    FReportedZoomFactor = ZoomFactor();
    DoZoomFactorChanged();
  }
}

// --- Pages ---------------------------------------------------------------------------

void TCustomPreview::SetPageCount(int32_t value) {
  value = std::max(value, 0);
  const int32_t before = PageCount();
  if (value < PageCount()) {
    FPages.Truncate(value);
  } else {
    while (PageCount() < value) {
      std::unique_ptr<TPreviewPage> page = CreatePage();
      // Each page has its own options, created with the preview's options as master, and FPageSize
      // must therefore exist by now.
      page->FPageSize = CreatePageSizeOptions(FPageSize.get());
      FPages.Add(std::move(page));
    }
  }
  if (FIsDestroying) return;
  // The selection is put back into range before the layout, because the old index may point past
  // the pages that are left. Layout follows even when the count is unchanged; the count event does
  // not.
  ResyncSelPageIndex();
  LayoutChanged();
  if (PageCount() != before) DoChangePageCount();
}

// The selected page's own options, or the shared ones when nothing valid is selected. Margins are
// read from and written to whichever this returns, so a change of selection changes the target.
TPreviewPageSizeOptions& TCustomPreview::CurrentPageSizeOptions() {
  if (FSelPageIndex >= 0 && FSelPageIndex < PageCount()) return FPages[FSelPageIndex].PageSize();
  return *FPageSize;
}

void TCustomPreview::PageSizeOptionsChanged(TPreviewPageSizeOptions& /*sender*/) {
  // In a zoom mode the factor was derived from the old page size, so it starts afresh at 100 and
  // the layout computes it again. The assignment bypasses SetZoomFactor, which would drop the
  // mode. CalculateLayout reports any difference afterwards.
  if (FZoomMode != TPreviewZoomMode::pzmNone) FZoomFactorF = 100;
  // A change that stems from WriteMarginsToPageSize must not flow back into the margin lines:
  // after the first of its three setters the header and footer in the options are still the old
  // ones and would overwrite the new.
  if (!FWritingMargins) {
    UpdateMarginsFromPageSize();
    UpdateMarginValues();
  }
  LayoutChanged();
}

void TCustomPreview::WriteMarginsToPageSize(const TIRect& margins, int32_t header, int32_t footer) {
  TPreviewPageSizeOptions& options = CurrentPageSizeOptions();
  // Raised for all three setters below and lowered by the guard, also on an exception, so
  // PageSizeOptionsChanged can tell these writes from changes made elsewhere.
  FWritingMargins = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FWritingMargins};
  options.SetMargins(margins);
  options.SetFooter(footer);
  options.SetHeader(header);
}

// --- Geometry and scrolling ----------------------------------------------------------

int32_t TCustomPreview::GetAbsoluteIndentLeft() const {
  // GetContentBounds uses this one indent for both the left and the top side, hence the larger of
  // the two borders. At a DPI scale of 1.5 with borders of 1 and 3 it is 6 + 3 = 9 pixels.
  const TIRect b = PageBorderWidths();
  return int32_t(std::lround(4 * DPIScaleFactor())) + std::max(b.Left, b.Top);
}

int32_t TCustomPreview::GetAbsoluteIndentRight() const {
  const TIRect b = PageBorderWidths();
  return int32_t(std::lround(4 * DPIScaleFactor())) + std::max(b.Right, b.Bottom);
}

TIRect TCustomPreview::GetContentBounds() const {
  // Works with the stored indents, not freshly computed ones. PageParametersChanged renews them,
  // so a new border width or DPI scale has no effect here before that.
  const TIRect c = ClientBounds();
  return {SaturateInt32(int64_t(c.Left) + FAbsoluteIndentLeft), SaturateInt32(int64_t(c.Top) + FAbsoluteIndentLeft),
          SaturateInt32(int64_t(c.Right) - FAbsoluteIndentRight),
          SaturateInt32(int64_t(c.Bottom) - FAbsoluteIndentRight)};
}

TIRect TCustomPreview::CreatePageContentRegion(const TPreviewPage& page) {
  const TPreviewPageSizeOptions& options = CurrentPageSizeOptions();
  const int64_t zoom = ScaledZoomFactor();
  // Tenths of a millimetre to pixels at 96 per inch, 254 tenths being an inch, then scaled by the
  // zoom. Each division truncates: 100 tenths at 200 % give 9600 / 254 = 37, then 74. The 64-bit
  // product leaves room for large sizes.
  const auto pixels = [&](int32_t tenths) { return int64_t(tenths) * 96 / 254 * zoom / 100; };
  const TIRect m = options.Margins();
  const TIRect b = page.Bounds();
  return {SaturateInt32(b.Left + pixels(m.Left)), SaturateInt32(b.Top + pixels(options.Header())),
          SaturateInt32(b.Right - pixels(m.Right)), SaturateInt32(b.Bottom - pixels(m.Bottom))};
}

// The upper scroll limit, 0 when the content fits. ScrollTo relies on it never being negative,
// since its clamp needs a lower bound not above the upper one.
int32_t TCustomPreview::MaxLeftPos() const {
  return SaturateInt32(std::max<int64_t>(0, FContentWidth - ClientBounds().Width()));
}

int32_t TCustomPreview::MaxTopPos() const {
  return SaturateInt32(std::max<int64_t>(0, FContentHeight - ClientBounds().Height()));
}

void TCustomPreview::ScrollTo(int64_t left, int64_t top, bool animated) {
  // The target is clamped before anything else, so callers may pass positions beyond either end,
  // as ScrollLines and panning do.
  const int32_t newLeft = int32_t(std::clamp<int64_t>(left, 0, MaxLeftPos()));
  const int32_t newTop = int32_t(std::clamp<int64_t>(top, 0, MaxTopPos()));
  if (animated && IsScrollAnimationEnabled()) {
    if (newLeft != FLeftPos || newTop != FTopPos) {
      // When the animation is not taken up, control falls through to the direct jump below and the
      // request is not lost.
      if (AnimateScrollTo(newLeft, newTop)) return;
    } else {
      // The view is where it is asked to go: a glide heading elsewhere stops here.
      StopScrollAnimation();
      return;
    }
  }
  // Old minus new is the distance the content moves, opposite to the scroll position: going from
  // 100 to 130 gives -30, so the pages shift up by 30. The calculator and ScrollPositionChanged
  // get the same signs.
  const int32_t dx = FLeftPos - newLeft, dy = FTopPos - newTop;
  if (dx == 0 && dy == 0) return;
  FLeftPos = newLeft;
  FTopPos = newTop;
  if (FLayoutCalculator) FLayoutCalculator->ScrollContentBy(dx, dy);
  ScrollPositionChanged(dx, dy);
}

void TCustomPreview::ScrollLines(int32_t dx, int32_t dy) {
  const int32_t step = FLayoutCalculator ? FLayoutCalculator->GetScrollStep() : 30;
  ScrollTo(int64_t(FLeftPos) + int64_t(dx) * step, int64_t(FTopPos) + int64_t(dy) * step);
}

bool TCustomPreview::CanScrollHorizontally() const {
  // In page-width mode, and in pages mode with a single page, sideways scrolling is off even if
  // the content is measured wider. Keys and panning ask this first; ScrollTo does not and only
  // clamps.
  return FContentWidth > ClientBounds().Width() && FZoomMode != TPreviewZoomMode::pzmPageWidth &&
         !(FZoomMode == TPreviewZoomMode::pzmPages && PageCount() == 1);
}

bool TCustomPreview::CanScrollVertically() const { return FContentHeight > ClientBounds().Height(); }

// --- Zoom ----------------------------------------------------------------------------

int32_t TCustomPreview::ScaledZoomFactor() const {
  return SaturateInt32(std::llround(double(ZoomFactor()) * DPIScaleFactor()));
}

void TCustomPreview::SetZoomFactor(int32_t value) {
  // The maximum wins when it lies below the minimum.
  const int32_t clamped = std::min(std::max(value, FMinZoomFactor), FMaxZoomFactor);
  if (clamped == ZoomFactor()) return;
  // The bracket delays the layout until factor, mode and zoomed flag agree with each other.
  BeginUpdate();
  FPrevZoomFactor = ZoomFactor();
  FNeedUpdateZoomState = true;
  FZoomFactorF = float(clamped);
  // A factor set from outside ends the zoom mode, since the mode would otherwise compute it away
  // again. During psZooming the mode is kept, as the change comes from the mode itself. The
  // exception is a page-width calculation whose result hit a limit: the mode cannot be fulfilled
  // then and is dropped.
  if (!FState.Contains(TPreviewState::psZooming) || (FCalculateZoomFactorForPageWidthCounter != 0 && clamped != value)) {
    FZoomMode = TPreviewZoomMode::pzmNone;
    FZoomed = clamped >= 100;
  }
  // Noted before EndUpdate, whose layout compares against it and would otherwise report this same
  // change ahead of the call below.
  FReportedZoomFactor = clamped;
  EndUpdate();
  DoZoomFactorChanged();
}

void TCustomPreview::SetZoomFactorKeepingFraction(double value) {
  if (!std::isfinite(value)) return;
  // Limited to a range that fits 32 bits, because converting a larger double to an integer is
  // undefined. Infinity and NaN were turned away above.
  const double truncated = std::trunc(std::clamp(value, -1e9, 1e9));
  SetZoomFactor(int32_t(truncated));
  // The fraction is put back only if its whole part was accepted. 73.6 sets 73 and then stores
  // 73.6; with a maximum of 50 the factor stays 50 and the fraction is dropped.
  if (int32_t(truncated) == ZoomFactor()) FZoomFactorF = float(value);
}

void TCustomPreview::SetMaxZoomFactor(int32_t value) {
  value = std::max(value, FMinZoomFactor);
  if (value == FMaxZoomFactor) return;
  // The new limit is stored first because SetZoomFactor clamps against it. A current factor above
  // the limit is pulled down, and one within it leaves the call without effect.
  FMaxZoomFactor = value;
  SetZoomFactor(std::min(value, ZoomFactor()));
}

void TCustomPreview::SetMinZoomFactor(int32_t value) {
  // Kept between the default minimum and the current maximum, so to raise both limits beyond the
  // old maximum, the maximum has to be set first.
  value = std::min(std::max(value, GetDefaultMinZoomFactor()), FMaxZoomFactor);
  if (value == FMinZoomFactor) return;
  FMinZoomFactor = value;
  SetZoomFactor(std::max(ZoomFactor(), value));
}

void TCustomPreview::SetZoomMode(TPreviewZoomMode value) {
  if (value == FZoomMode) return;
  FZoomMode = value;
  // Laid out before the event, so that a handler normally sees the factor that belongs to the new
  // mode.
  LayoutChanged();
  DoZoomModeChanged();
}

void TCustomPreview::SetPageXCount(int32_t value) {
  value = std::max(value, 1);
  if (value == FPageXCount) return;
  FPageXCount = value;
  // Asking for a number of columns implies the pages mode. An unchanged count returned above, so
  // it does not switch the mode. The assignment is direct and raises no mode event.
  FZoomMode = TPreviewZoomMode::pzmPages;
  LayoutChanged();
}

void TCustomPreview::SetPageYCount(int32_t value) {
  value = std::max(value, 1);
  if (value == FPageYCount) return;
  FPageYCount = value;
  FZoomMode = TPreviewZoomMode::pzmPages;
  LayoutChanged();
}

void TCustomPreview::SetZoomed(bool value) {
  if (value == FZoomed) {
    // Off while zoomed at another factor than 100 % only goes back to 100 %.
    if (value || ZoomFactor() == 100) return;
  }
  if (value && !FZoomed) {
    // The factor and mode to return to are saved before SetZoomFactor, which normally resets the
    // mode. FZoomed is already set, so code that runs during the change sees the new state.
    FUnzoomedFactor = ZoomFactor();
    FUnzoomedMode = FZoomMode;
    FZoomed = true;
    SetZoomFactor(100);
  } else if (!value && FZoomed) {
    if (ZoomFactor() == 100) {
      FZoomed = false;
      // The mode comes first. If its layout already yields the saved factor, SetZoomFactor finds
      // nothing to change and the mode survives; a different factor takes over and normally ends
      // the mode.
      SetZoomMode(FUnzoomedMode);
      SetZoomFactor(FUnzoomedFactor);
    } else {
      // From 150 %, for instance, the first switch only reaches 100 % and FZoomed stays true. A
      // second one then returns to the saved factor.
      SetZoomFactor(100);
    }
  }
  MakePageVisibleEx(FSelPageIndex, false);
  InvalidatePreview();
}

void TCustomPreview::DoZoomFactorChanged() {
  if (OnZoomFactorChanged) OnZoomFactorChanged(*this);
}

void TCustomPreview::DoZoomModeChanged() {
  if (OnZoomModeChanged) OnZoomModeChanged(*this);
}

// --- Selection and paging ------------------------------------------------------------

bool TCustomPreview::DoSelectingPage(int32_t pageIndex) {
  // Without a handler every page may be selected. The handler can be asked several times for one
  // change, first by a search and again by SetSelPageIndex, so its answer should not depend on the
  // number of calls.
  bool canSelect = true;
  if (OnSelectingPage) OnSelectingPage(*this, pageIndex, canSelect);
  return canSelect;
}

void TCustomPreview::DoSelectedPageChanging() {
  if (OnSelectedPageChanging) OnSelectedPageChanging(*this, FSelPageIndex);
}

void TCustomPreview::DoSelectedPageChanged() {
  if (OnSelectedPageChanged) OnSelectedPageChanged(*this, FSelPageIndex);
}

void TCustomPreview::SetSelPageIndex(int32_t value) {
  // Any value is accepted: too small means no selection, too large the last page. With no pages
  // the upper bound is -1 as well.
  value = std::clamp(value, -1, PageCount() - 1);
  if (value == FSelPageIndex) return;
  // A refusal leaves the old selection in place without further events. Clearing the selection is
  // not put to the handler.
  if (value != -1 && !DoSelectingPage(value)) return;
  DoSelectedPageChanging();
  // The old index is checked because SetPageCount may already have removed that page before the
  // selection is brought into line.
  if (FSelPageIndex >= 0 && FSelPageIndex < PageCount()) InvalidatePreviewRect(FPages[FSelPageIndex].SiteBounds());
  FSelPageIndex = value;
  if (value != -1) {
    if (ShouldMakeSelectedPageVisible()) {
      UpdateMarginsFromPageSize();
      MakePageVisible(value);
    }
    // The rectangle is read after MakePageVisible, which may have scrolled and so moved the page.
    InvalidatePreviewRect(FPages[value].SiteBounds());
  }
  DoSelectedPageChanged();
}

void TCustomPreview::ResyncSelPageIndex() {
  int32_t result = -1;
  // Looks backwards from the old selection first, so the nearest allowed page before it is taken.
  // With page 9 selected, five pages left and page 4 refused, the result is 3. With nothing
  // selected this loop does not run and the one below picks the first allowed page, so pages added
  // to an empty preview bring a selection.
  for (int32_t i = std::min(FSelPageIndex, PageCount() - 1); i >= 0; --i) {
    if (DoSelectingPage(i)) {
      result = i;
      break;
    }
  }
  if (result < 0) {
    for (int32_t i = 0; i < PageCount(); ++i) {
      if (DoSelectingPage(i)) {
        result = i;
        break;
      }
    }
  }
  SetSelPageIndex(result);
}

int32_t TCustomPreview::FindSelectablePage(int32_t from, int32_t step) {
  // A start outside the list ends the loop at once and gives -1, so callers need not check the
  // ends. The step must not be 0.
  for (int32_t i = from; i >= 0 && i < PageCount(); i += step)
    if (DoSelectingPage(i)) return i;
  return -1;
}

int32_t TCustomPreview::NextSelectablePage(int32_t index, TPreviewPageStep step) {
  switch (step) {
    case TPreviewPageStep::psFirst: return FindSelectablePage(0, 1);
    case TPreviewPageStep::psLast: return FindSelectablePage(PageCount() - 1, -1);
    case TPreviewPageStep::psNext: return FindSelectablePage(index + 1, 1);
    // An index beyond the end is first reduced to the count, so the search begins at the last
    // page. Without a selection there is no previous page, while psNext starts from page 0.
    case TPreviewPageStep::psPrev: return index <= 0 ? -1 : FindSelectablePage(std::min(index, PageCount()) - 1, -1);
  }
  return -1;
}

void TCustomPreview::SelectStep(TPreviewPageStep step) {
  const int32_t index = NextSelectablePage(FSelPageIndex, step);
  // When no page is found the selection stays. Passing -1 on would clear it.
  if (index >= 0) SetSelPageIndex(index);
}

void TCustomPreview::SelectFirstPage() { SelectStep(TPreviewPageStep::psFirst); }

void TCustomPreview::SelectLastPage() { SelectStep(TPreviewPageStep::psLast); }

void TCustomPreview::SelectNextPage() { SelectStep(TPreviewPageStep::psNext); }

void TCustomPreview::SelectPrevPage() { SelectStep(TPreviewPageStep::psPrev); }

void TCustomPreview::MakePageVisibleEx(int32_t index, bool animated) {
  if (!HandleAllocated() || index < 0 || index >= PageCount() || !FLayoutCalculator) return;
  if (!animated) StopScrollAnimation();
  // Brings the page bounds up to date with the scroll position, since the shift below is measured
  // from where the page lies now.
  FLayoutCalculator->CalculatePositions();
  const TIRect p = FLayoutCalculator->GetPageSiteBounds(index);
  const TIRect c = GetContentBounds();
  // The smallest shift that shows the span, with its start winning if it is too long. For an area
  // of 10 to 510, a page at 600 to 900 moves by 390 and ends at the lower edge. A page at 600 to
  // 1400 would then begin at -290, so it moves by 590 and starts at 10. One at -200 to 100 moves
  // by -210.
  const auto shift = [](int64_t low, int64_t high, int64_t areaLow, int64_t areaHigh) {
    const int64_t over = std::max<int64_t>(0, high - areaHigh);
    return low - over < areaLow ? low - areaLow : over;
  };
  const int64_t dx = shift(p.Left, p.Right, c.Left, c.Right);
  const int64_t dy = shift(p.Top, p.Bottom, c.Top, c.Bottom);
  ScrollTo(int64_t(FLeftPos) + dx, int64_t(FTopPos) + dy, animated);
  FLayoutCalculator->CalculatePositions();
}

// --- Hit test, keys, mouse -----------------------------------------------------------

TPreviewHitTests TCustomPreview::GetHitTestAtPoint(TIPoint point) const {
  // Three levels of answer: an empty set outside the client area, phtNoWhere between pages, and
  // phtPage with at most one margin added.
  if (!ClientBounds().Contains(point)) return {};
  const int32_t index = FPages.PageIndexFromPoint(point);
  if (index < 0) return {TPreviewHitTest::phtNoWhere};
  TPreviewHitTests result{TPreviewHitTest::phtPage};
  if (index == FSelPageIndex && IsMarginsVisible() && FMargins) {
    // Searched from the last margin to the first, as in the other margin searches here, so all of
    // them pick the same line where two overlap. Disabled margins are reported too.
    for (int32_t i = FMargins->Count() - 1; i >= 0; --i) {
      const TPreviewPageMargin& margin = FMargins->Margins(i);
      if (margin.HasPoint(point)) {
        // Relies on the margin hit codes following phtMarginLeft in the same order as the margin
        // kinds. Reordering either enumeration breaks this sum.
        result.Include(TPreviewHitTest(int(TPreviewHitTest::phtMarginLeft) + int(margin.Kind())));
        break;
      }
    }
  }
  return result;
}

bool TCustomPreview::KeyDown(TPreviewKey key, TPreviewShift shift) {
  // The result says whether the key was used up. Arrow and paging keys return true even when there
  // is nowhere to go, while Alt and the context menu key only hide hints and return false, leaving
  // the key to the caller.
  const bool dragging = FDraggingMargin != nullptr;
  const bool selected = FSelPageIndex >= 0 && FSelPageIndex < PageCount();
  const auto rowOf = [&](int32_t index) { return FPages[index].Cell().Y; };
  // The page at the column in the row, the row's last page when it is shorter.
  const auto pageInRow = [&](int32_t row, int32_t column) {
    const TPreviewPagesRow& r = FPagesRows[row];
    // With pages 4 and 5 in the row and column 2 wanted, this is min(6, 5) = 5.
    return std::min(r.StartIndex + column, r.FinishIndex);
  };
  switch (key) {
    case TPreviewKey::pkEnter:
      if (!selected || dragging) return false;
      HideAllHints();
      SetZoomed(!FZoomed);
      return true;
    case TPreviewKey::pkAlt:
      if (!dragging) HideAllHints();
      return false;
    case TPreviewKey::pkEscape:
      // A drag is cancelled before panning is looked at, so one press ends one of them. Panning
      // stops where it is; the view does not jump back.
      if (dragging) {
        EndDragMargin(false);
        return true;
      }
      if (FPanning) {
        FPanning = false;
        return true;
      }
      return false;
    case TPreviewKey::pkPageUp:
      if (shift.Ctrl) {
        if (CanScrollVertically()) ScrollLines(0, -2);
      } else {
        DoGoToPrevPage();
      }
      return true;
    case TPreviewKey::pkPageDown:
      if (shift.Ctrl) {
        if (CanScrollVertically()) ScrollLines(0, 2);
      } else {
        DoGoToNextPage();
      }
      return true;
    case TPreviewKey::pkEnd:
      DoGoToLastPage();
      return true;
    case TPreviewKey::pkHome:
      DoGoToFirstPage();
      return true;
    case TPreviewKey::pkLeft:
      if (shift.Ctrl) {
        // Without Ctrl the left and right keys stay within the row: here the column must be above
        // 0, below the next page must share the row. They do not wrap to a neighbouring row.
        if (CanScrollHorizontally()) ScrollLines(-1, 0);
      } else if (selected && FPages[FSelPageIndex].Cell().X > 0) {
        DoGoToPrevPage();
      }
      return true;
    case TPreviewKey::pkRight:
      if (shift.Ctrl) {
        if (CanScrollHorizontally()) ScrollLines(1, 0);
      } else if (selected && FSelPageIndex + 1 < PageCount() && rowOf(FSelPageIndex + 1) == rowOf(FSelPageIndex)) {
        DoGoToNextPage();
      }
      return true;
    case TPreviewKey::pkUp:
      if (shift.Alt) {
        HideAllHints();
        ZoomIn();
      } else if (shift.Ctrl) {
        // The row number comes from the page's cell, so it is checked against the row list before
        // that list is indexed. Cells can be older than the rows when a layout is held back.
        if (CanScrollVertically()) ScrollLines(0, -1);
      } else if (selected && rowOf(FSelPageIndex) > 0 && rowOf(FSelPageIndex) < FPagesRows.Count()) {
        KeySelectPage(pageInRow(rowOf(FSelPageIndex) - 1, FPages[FSelPageIndex].Cell().X));
      }
      return true;
    case TPreviewKey::pkDown:
      if (shift.Alt) {
        HideAllHints();
        ZoomOut();
      } else if (shift.Ctrl) {
        if (CanScrollVertically()) ScrollLines(0, 1);
      } else if (selected && rowOf(FSelPageIndex) + 1 < FPagesRows.Count()) {
        KeySelectPage(pageInRow(rowOf(FSelPageIndex) + 1, FPages[FSelPageIndex].Cell().X));
      }
      return true;
    case TPreviewKey::pkContextMenu:
      HideAllHints();
      return false;
    case TPreviewKey::pkAdd:
    case TPreviewKey::pkSubtract:
      if (!selected || dragging) return false;
      HideAllHints();
      // With Ctrl these keys zoom by steps. Without it they only switch the zoomed state, and do
      // nothing when it is already as asked.
      if (shift.Ctrl) {
        if (key == TPreviewKey::pkAdd) {
          ZoomIn();
        } else {
          ZoomOut();
        }
      } else if (key == TPreviewKey::pkAdd) {
        if (!FZoomed) SetZoomed(true);
      } else if (FZoomed) {
        SetZoomed(false);
      }
      return true;
    case TPreviewKey::pkOther:
      break;
  }
  return false;
}

bool TCustomPreview::MouseDown(TPreviewMouseButton button, TIPoint point, TPreviewShift /*shift*/, bool doubleClick) {
  if (button == TPreviewMouseButton::mbLeft) {
    ClickPage(point, doubleClick);
    return true;
  }
  // Pressing another button during a drag cancels it and is used up by that, so a middle press
  // does not also start panning. The margin keeps its value, because only MouseUp writes one.
  if (FDraggingMargin) {
    EndDragMargin(false);
    return true;
  }
  if (button == TPreviewMouseButton::mbMiddle && (CanScrollHorizontally() || CanScrollVertically())) {
    FPanning = true;
    FPanStart = point;
    FPanStartPos = {FLeftPos, FTopPos};
    return true;
  }
  return false;
}

void TCustomPreview::RestartMarginHintTimer(TIPoint point) {
  StopMarginHintTimer(true);
  HideMarginHint();
  if (FOptionsHint.Contains(TPreviewOptionHint::pohShowForMargins) && IsParentFormActive() && MarginAtPoint(point) &&
      DoCanShowMarginHint())
    StartMarginHintTimer(true, MarginHintDelay);
}

void TCustomPreview::ShowDraggingMarginHint(TIPoint point) {
  if (!FDraggingMargin || !FOptionsHint.Contains(TPreviewOptionHint::pohShowOnDrag)) return;
  // At the mouse, the coordinate across the line replaced by the line's dragging position.
  TIPoint at = point;
  if (FDraggingMargin->IsVertical()) {
    at.X = FDraggingMargin->DraggingPos();
  } else {
    at.Y = FDraggingMargin->DraggingPos();
  }
  ShowMarginHint(FDraggingMargin->DisplayText(), at, *FDraggingMargin);
}

void TCustomPreview::MouseMove(TIPoint point) {
  // Moves reported without a change of place are dropped, as they would restart the hint timer
  // over and over and the hint would never appear.
  if (point == FLastMousePos) return;
  FLastMousePos = point;
  if (FDraggingMargin) {
    const int32_t before = FDraggingMargin->DraggingPos();
    // The offset between grab point and line is taken off, so the line keeps its distance from the
    // mouse and does not jump under it.
    FDraggingMargin->SetDraggingPos(SaturateInt32(int64_t(DragCoordinate(*FDraggingMargin, point)) - FDragOffset));
    if (FDraggingMargin->DraggingPos() != before) ShowDraggingMarginHint(point);
    if (OnDragMargin) OnDragMargin(*this, *FDraggingMargin);
    InvalidatePreview();
    return;
  }
  RestartMarginHintTimer(point);
  if (FPanning) {
    // Computed from the position at the press, not from the last move, so clamping at an edge
    // leaves no drift. Pressed at Y 300 with scroll 200, a mouse at 250 gives 200 - (250 - 300) =
    // 250.
    ScrollTo(int64_t(FPanStartPos.X) - (int64_t(point.X) - FPanStart.X),
             int64_t(FPanStartPos.Y) - (int64_t(point.Y) - FPanStart.Y));
    return;
  }
  if (FOptionsBehavior.Contains(TPreviewOptionBehavior::pobHotTrack)) {
    const int32_t index = FPages.PageIndexFromPoint(point);
    if (index >= 0) SetSelPageIndex(index);
  }
}

TPreviewPageMargin* TCustomPreview::MarginAtPoint(TIPoint point) const {
  // Only lines of the selected page count. The last test is needed because a point off all pages
  // also gives -1, which would equal an empty selection.
  if (!FMargins || !IsMarginsVisible() || FPages.PageIndexFromPoint(point) != FSelPageIndex || FSelPageIndex < 0)
    return nullptr;
  for (int32_t i = FMargins->Count() - 1; i >= 0; --i)
    if (FMargins->Margins(i).Enabled() && FMargins->Margins(i).HasPoint(point)) return &FMargins->Margins(i);
  return nullptr;
}

bool TCustomPreview::DoCanShowMarginHint() {
  bool canShow = true;
  if (OnCanShowMarginHint) OnCanShowMarginHint(*this, canShow);
  return canShow;
}

void TCustomPreview::MarginHintShowTimerFired() {
  StopMarginHintTimer(true);
  TPreviewPageMargin* margin = FDraggingMargin ? FDraggingMargin : MarginAtPoint(FLastMousePos);
  if (!margin) return;
  if (FDraggingMargin && !FOptionsHint.Contains(TPreviewOptionHint::pohShowOnDrag)) return;
  // At the mouse, the coordinate across the line replaced by the line's position.
  TIPoint at = FLastMousePos;
  const TIRect line = margin->LineRect();
  // During a drag the line is drawn at its dragging position, while its stored rectangle still
  // shows the old value, so the dragging position goes first.
  const int32_t across = margin->IsDraggingPosAssigned() ? margin->DraggingPos()
                                                         : (margin->IsVertical() ? line.Left : line.Top);
  if (margin->IsVertical()) {
    at.X = across;
  } else {
    at.Y = across;
  }
  ShowMarginHint(margin->DisplayText(), at, *margin);
  FMarginHintShownAt = (FMarginHintClock ? *FMarginHintClock : TFolivexerSteadyClock::Instance()).NowMs();
  StartMarginHintTimer(false, MarginHintDelay);
}

void TCustomPreview::MarginHintHideTimerFired() {
  const int64_t now = (FMarginHintClock ? *FMarginHintClock : TFolivexerSteadyClock::Instance()).NowMs();
  // Returning without stopping the timer lets a later tick check again. The hint goes once its
  // life time is over, or at the next tick after the form becomes inactive.
  if (IsParentFormActive() && now - FMarginHintShownAt <= MarginHintLifeTime) return;
  StopMarginHintTimer(false);
  HideMarginHint();
}

void TCustomPreview::HideAllHints() {
  StopMarginHintTimer(true);
  StopMarginHintTimer(false);
  HideMarginHint();
  HidePageNumberHint();
}

void TCustomPreview::MouseUp(TPreviewMouseButton button, TIPoint point) {
  if (button == TPreviewMouseButton::mbMiddle) FPanning = false;
  if (button == TPreviewMouseButton::mbRight) HideAllHints();
  if (button != TPreviewMouseButton::mbLeft || !FDraggingMargin) return;
  TPreviewPageMargin& margin = *FDraggingMargin;
  const int32_t coordinate = DragCoordinate(margin, point);
  // A release at the coordinate of the press writes nothing, so a plain click on a line leaves its
  // value alone. Otherwise the offset is removed first: a line at 100 grabbed at 103 and released
  // at 153 takes the value for 150. This must happen before EndDragMargin forgets the margin.
  if (coordinate != FBeforeDragPos) margin.SetValue(margin.PosToValue(SaturateInt32(int64_t(coordinate) - FDragOffset)));
  EndDragMargin(true);
}

int32_t TFolivexerWheelZoomSteps::Add(int32_t delta) {
  if (delta == 0) return 0;
  // A turn the other way starts afresh.
  if ((delta > 0) != (FRemainder > 0) && FRemainder != 0) FRemainder = 0;
  const int64_t sum = int64_t(FRemainder) + delta;
  // Integer division truncates towards zero, so the remainder keeps the sign of the turn, which
  // the direction test above depends on. If Notch were 120, three deltas of 50 would give 0, 0 and
  // 1 and leave 30.
  const int64_t steps = sum / Notch;
  FRemainder = int32_t(sum - steps * Notch);
  return int32_t(steps);
}

bool TCustomPreview::MouseWheel(int32_t delta, TPreviewShift shift) {
  // A running drag is finished as if the button had been released at the last mouse position,
  // before zooming changes the scale its pixels are measured in.
  if (FDraggingMargin) MouseUp(TPreviewMouseButton::mbLeft, FLastMousePos);
  HideAllHints();
  // A turn without vertical delta (a horizontal wheel, a touchpad's gesture
  // edge) never zooms; small touchpad deltas add up to whole notches.
  if (PageCount() > 0 && delta != 0 && (IsZoomOnMouseRoll() || shift.Ctrl)) {
    for (int32_t steps = FWheelZoomSteps.Add(delta); steps != 0; steps += steps > 0 ? -1 : 1) {
      if (steps < 0) {
        ZoomOut();
      } else {
        ZoomIn();
      }
    }
    // Also true when the delta was too small for a whole notch. It has been stored, and the caller
    // must not use it for scrolling as well.
    return true;
  }
  return false;
}

void TCustomPreview::ClickPage(TIPoint point, bool doubleClick) {
  if (!GetHitTestAtPoint(point).Contains(TPreviewHitTest::phtPage)) return;
  const int32_t index = FPages.PageIndexFromPoint(point);
  if (index < 0) return;
  // The first click on another page only selects it. Zooming and margin dragging need a click on
  // the page already selected.
  if (index == FSelPageIndex) {
    ClickSelectedPage(point, doubleClick);
    return;
  }
  SetSelPageIndex(index);
  // The margins are now the new page's: their hint starts afresh.
  if (FSelPageIndex == index) RestartMarginHintTimer(point);
}

void TCustomPreview::ClickSelectedPage(TIPoint point, bool doubleClick) {
  TPreviewPageMargin* margin = nullptr;
  if (IsMarginsVisible()) {
    for (int32_t i = FMargins->Count() - 1; i >= 0 && !margin; --i)
      if (FMargins->Margins(i).HasPoint(point)) margin = &FMargins->Margins(i);
  }
  // A margin under the mouse keeps the click even if it is disabled or cannot be dragged, so a
  // click on a line never zooms the page.
  if (margin) {
    if (IsAllowDragMargins() && margin->Enabled() && !doubleClick) StartDragMargin(*margin, point);
  } else if (IsZoomOnClick()) {
    SetZoomed(!FZoomed);
  }
}

void TCustomPreview::StartDragMargin(TPreviewPageMargin& margin, TIPoint point) {
  if (OnBeforeDragMargin) OnBeforeDragMargin(*this, margin);
  FDraggingMargin = &margin;
  FBeforeDragPos = DragCoordinate(margin, point);
  const TIRect line = margin.LineRect();
  // Mouse minus line: a press at 103 on a line at 100 gives 3. Vertical lines are measured by X,
  // horizontal ones by Y.
  FDragOffset = SaturateInt32(int64_t(FBeforeDragPos) - (margin.IsVertical() ? line.Left : line.Top));
  margin.SetDraggingPos(SaturateInt32(int64_t(FBeforeDragPos) - FDragOffset));
  // The drag's own hint (with pohShowOnDrag) replaces a resting one.
  StopMarginHintTimer(true);
  StopMarginHintTimer(false);
  HideMarginHint();
  ShowDraggingMarginHint(point);
  InvalidatePreview();
}

void TCustomPreview::EndDragMargin(bool /*apply*/) {
  if (!FDraggingMargin) return;
  TPreviewPageMargin& margin = *FDraggingMargin;
  // The argument makes no difference here: whether a value is written was settled in MouseUp
  // beforehand. Taking the dragging position away lets the line follow its stored value again.
  margin.SetDraggingPos(PreviewNoDraggingPos);
  HideMarginHint();
  if (OnAfterDragMargin) OnAfterDragMargin(*this, margin);
  // Cleared after the event, so a handler still finds the drag in progress.
  FDraggingMargin = nullptr;
  ResetLastMousePos();
  HidePageNumberHint();
  InvalidatePreview();
}

TPreviewCursor TCustomPreview::GetCursorAt(TIPoint point) const {
  if (!ClientBounds().Contains(point) || FDraggingMargin) return TPreviewCursor::pcDefault;
  // Lines are tested before the page, matching the order in which ClickSelectedPage decides. A
  // vertical line gets the horizontal move cursor, since that is the way it travels.
  if (IsMarginsVisible() && FSelPageIndex >= 0) {
    for (int32_t i = FMargins->Count() - 1; i >= 0; --i) {
      const TPreviewPageMargin& margin = FMargins->Margins(i);
      if (margin.Enabled() && margin.HasPoint(point))
        return margin.IsVertical() ? TPreviewCursor::pcMarginsMoveHorz : TPreviewCursor::pcMarginsMoveVert;
    }
  }
  const int32_t index = FPages.PageIndexFromPoint(point);
  // Other pages show the default cursor because a click on them only selects.
  if (index >= 0 && index == FSelPageIndex && IsZoomOnClick()) return FPages[index].GetCursor();
  return TPreviewCursor::pcDefault;
}

// --- Hints ---------------------------------------------------------------------------

QString TCustomPreview::FormatPageNumbers(int32_t startPage, int32_t endPage) const {
  if (startPage == endPage) return QString::number(startPage);
  return QString::number(startPage) + QStringLiteral(" - ") + QString::number(endPage);
}

QString TCustomPreview::PageNumberHintText() {
  int32_t first = -1, last = -1;
  FPages.GetPartVisiblePageRanges(first, last);
  if (first < 0) return {};
  QString caption = PreviewText("sPreviewPage");
  caption.remove(QLatin1Char('&'));
  // Page indexes count from 0 and the text from 1: a first of 2 and a last of 4 read "3 - 5" after
  // the caption. The handler gets the indexes and may replace the text; emptying it suppresses the
  // hint in VerticalThumbTracking.
  QString hint = caption + QStringLiteral(":  ") + FormatPageNumbers(first + 1, last + 1);
  if (OnGetPageNumberHint) OnGetPageNumberHint(*this, first, last, hint);
  return hint;
}

void TCustomPreview::VerticalThumbTracking() {
  if (!FOptionsHint.Contains(TPreviewOptionHint::pohShowOnScroll)) return;
  const QString text = PageNumberHintText();
  if (text.isEmpty()) return;
  FPageNumberHintShown = true;
  ShowPageNumberHint(text);
}

void TCustomPreview::VerticalScrollEnded() {
  // Only a hint shown by thumb tracking is hidden here, so ending an ordinary scroll has no
  // effect.
  if (!FPageNumberHintShown) return;
  FPageNumberHintShown = false;
  HidePageNumberHint();
}

// --- Margins -------------------------------------------------------------------------

TIRect TCustomPreview::MarginPageBounds() const {
  if (PageCount() == 0) return {};
  // Falls back to the first page, so margins have a rectangle to refer to even without a
  // selection.
  const int32_t index = FSelPageIndex >= 0 && FSelPageIndex < PageCount() ? FSelPageIndex : 0;
  return FPages[index].Bounds();
}

TPreviewMeasurementUnits TCustomPreview::ActualMeasurementUnits() const {
  // The preview's own unit goes first, then the default given to it, and the locale decides only
  // when both are left at pmuDefault.
  if (FMeasurementUnits != TPreviewMeasurementUnits::pmuDefault) return FMeasurementUnits;
  if (FDefaultMeasurementUnits != TPreviewMeasurementUnits::pmuDefault) return FDefaultMeasurementUnits;
  return PreviewLocaleMeasurementUnits();
}

void TCustomPreview::DoMarginChanged(TPreviewPageMargin& margin) {
  if (OnMarginChanged) OnMarginChanged(*this, margin);
  if (margin.AffectsPageCount()) DoCalcPageCount();
}

void TCustomPreview::PageParametersChanged() {
  // Cached page contents were made with the old parameters and would otherwise still be painted.
  if (FPagesContentCache) FPagesContentCache->InvalidateAll();
  DoCalcPageCount();
  FAbsoluteIndentLeft = GetAbsoluteIndentLeft();
  FAbsoluteIndentRight = GetAbsoluteIndentRight();
  InvalidatePreview();
}

void TCustomPreview::DoCalcPageCount() {
  // Not raised inside an update bracket. UpdateMarginsFromPageSize depends on this, as setting
  // margins there would otherwise ask for a new page count each time.
  if (FUpdateCount == 0 && OnCalcPageCount) OnCalcPageCount(*this);
}

void TCustomPreview::DoChangePageCount() {
  if (OnChangePageCount) OnChangePageCount(*this);
}

void TCustomPreview::UpdateMarginsFromPageSize() {
  if (!FMargins) return;
  TPreviewPageSizeOptions& source = CurrentPageSizeOptions();
  // The bracket silences layout and page count requests while the lines take over values the page
  // size already has. CancelUpdate closes it without a layout, as the caller decides whether one
  // is needed.
  BeginUpdate();
  // Minimums are set before the values, so that the new values meet the limits of the same page
  // size and not those of the previous one.
  const TIRect minimum = source.MarginsMinValues();
  FMargins->Bottom().SetMinValue(minimum.Bottom);
  FMargins->Left().SetMinValue(minimum.Left);
  FMargins->Right().SetMinValue(minimum.Right);
  FMargins->Top().SetMinValue(minimum.Top);
  const TIRect margins = source.Margins();
  FMargins->Bottom().SetValue(margins.Bottom);
  FMargins->Footer().SetValue(source.Footer());
  FMargins->Header().SetValue(source.Header());
  FMargins->Left().SetValue(margins.Left);
  FMargins->Right().SetValue(margins.Right);
  FMargins->Top().SetValue(margins.Top);
  CancelUpdate();
}

void TCustomPreview::UpdateMarginValues() {
  if (!FMargins) return;
  BeginUpdate();
  // Assigning each margin its own value sends it through SetValue once more, now that the page
  // size has changed.
  for (int32_t i = 0; i < FMargins->Count(); ++i) FMargins->Margins(i).SetValue(FMargins->Margins(i).Value());
  CancelUpdate();
}

// --- Options -------------------------------------------------------------------------

void TCustomPreview::SetOptionsBehavior(TPreviewOptionsBehavior value) {
  if (value == FOptionsBehavior) return;
  FOptionsBehavior = value;
  LayoutChanged();
}

void TCustomPreview::SetOptionsView(TPreviewOptionsView value) {
  if (value == FOptionsView) return;
  FOptionsView = value;
  InvalidatePreview();
}

// --- Storage -------------------------------------------------------------------------

void TCustomPreview::SaveToIniFile(QSettings& settings, const QString& section) const {
  settings.beginGroup(section);
  settings.setValue(QStringLiteral("MeasurementUnits"), int(FMeasurementUnits));
  settings.setValue(QStringLiteral("OptionHint"), FOptionsHint.Bits());
  settings.setValue(QStringLiteral("OptionView"), FOptionsView.Bits());
  settings.setValue(QStringLiteral("OptionZoom"), FOptionsZoom.Bits());
  settings.setValue(QStringLiteral("ZoomStep"), FZoomStep);
  settings.setValue(QStringLiteral("MarginColor"), FMarginColor);
  settings.setValue(QStringLiteral("Orientation"), int(FPageSize ? FPageSize->Orientation()
                                                                 : TPreviewPaperOrientation::ppoPortrait));
  if (FOptionsStore.Contains(TPreviewOptionStore::posZoom)) {
    settings.setValue(QStringLiteral("ZoomFactor"), ZoomFactor());
    settings.setValue(QStringLiteral("ZoomMode"), int(FZoomMode));
    // The page counts are written only in the mode that uses them. LoadFromIniFile reads them
    // under the same condition.
    if (FZoomMode == TPreviewZoomMode::pzmPages) {
      settings.setValue(QStringLiteral("PageXCount"), FPageXCount);
      settings.setValue(QStringLiteral("PageYCount"), FPageYCount);
    }
  }
  settings.endGroup();
}

void TCustomPreview::LoadFromIniFile(QSettings& settings, const QString& section) {
  settings.beginGroup(section);
  // A missing entry or one that is not a number leaves the present setting untouched, so an
  // incomplete section is no error.
  const auto read = [&](const char* key, const std::function<void(int64_t)>& apply) {
    const QVariant value = settings.value(QLatin1String(key));
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (value.isValid() && ok) apply(number);
  };
  read("MeasurementUnits", [&](int64_t v) {
    // Checked before the cast, so a stored number beyond the last unit cannot become an
    // enumeration value that does not exist.
    if (v >= 0 && v <= int(TPreviewMeasurementUnits::pmuPicas)) FMeasurementUnits = TPreviewMeasurementUnits(v);
  });
  read("OptionHint", [&](int64_t v) { FOptionsHint = FlagsFromBits<TPreviewOptionHint, 3>(uint32_t(v)); });
  read("OptionView", [&](int64_t v) { SetOptionsView(FlagsFromBits<TPreviewOptionView, 4>(uint32_t(v))); });
  read("OptionZoom", [&](int64_t v) { FOptionsZoom = FlagsFromBits<TPreviewOptionZoom, 2>(uint32_t(v)); });
  read("ZoomStep", [&](int64_t v) { SetZoomStep(SaturateInt32(v)); });
  read("MarginColor", [&](int64_t v) { FMarginColor = uint32_t(v); });
  read("Orientation", [&](int64_t v) {
    if (FPageSize && (v == 0 || v == 1)) FPageSize->SetOrientation(TPreviewPaperOrientation(v));
  });
  if (FOptionsStore.Contains(TPreviewOptionStore::posZoom)) {
    // The factor is read before the mode because SetZoomFactor normally resets the mode; the other
    // way round the stored mode would be lost.
    read("ZoomFactor", [&](int64_t v) { SetZoomFactor(SaturateInt32(v)); });
    read("ZoomMode", [&](int64_t v) {
      if (v >= 0 && v <= int(TPreviewZoomMode::pzmPages)) SetZoomMode(TPreviewZoomMode(v));
    });
    // Asked only after the mode has been read, since the setters below switch to pzmPages
    // themselves and would override another stored mode.
    if (FZoomMode == TPreviewZoomMode::pzmPages) {
      read("PageXCount", [&](int64_t v) { SetPageXCount(SaturateInt32(v)); });
      read("PageYCount", [&](int64_t v) { SetPageYCount(SaturateInt32(v)); });
    }
  }
  settings.endGroup();
}

void TCustomPreview::SaveToRegistry(const QString& path) const {
  // QSettings without arguments uses the organization and application names set on
  // QCoreApplication, so these must be the same when saving and loading. The path serves as the
  // group inside that storage.
  QSettings settings;
  SaveToIniFile(settings, path);
}

void TCustomPreview::LoadFromRegistry(const QString& path) {
  QSettings settings;
  LoadFromIniFile(settings, path);
}

void TCustomPreview::Loaded() {
  DoCalcPageCount();
  // Stored options are applied after the page count has been requested, and only with a path: an
  // empty one would name no section of its own. StoreOptionsOnDestroy tests the same two
  // conditions, so saving and loading go together.
  if (FOptionsBehavior.Contains(TPreviewOptionBehavior::pobStoreInRegistry) && !FRegistryPath.isEmpty())
    LoadFromRegistry(FRegistryPath);
}

void TCustomPreview::StoreOptionsOnDestroy() {
  if (FOptionsBehavior.Contains(TPreviewOptionBehavior::pobStoreInRegistry) && !FRegistryPath.isEmpty())
    SaveToRegistry(FRegistryPath);
}

}  // namespace pdf

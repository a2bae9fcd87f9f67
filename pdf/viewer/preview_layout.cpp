/*
 * Places the preview's pages in rows, picks a zoom that fits them to the view, and keeps the
 * scroll position in step. A full Calculate settles the zoom first, then CalculatePositions builds
 * the rows from the content bounds, lowers the zoom if the result outgrows the scroll range,
 * centres the pages, shifts them by the scroll offset and stores the content size. The viewer's
 * calculators override steps of that path: they hold a page point still under the zoom anchor and
 * let the selected page follow scrolling. Page bounds, rows, zoom and scroll position live in the
 * shared preview, so each step depends on what the one before it left there.
 */
#include "pdf/viewer/preview_layout.h"

#include <cmath>
#include <limits>

namespace pdf {

namespace {

// Raises a preview state for a scope, also when an exception passes.
class TStateScope {
 public:
  TStateScope(TCustomPreview& preview, TPreviewState state) : FPreview(preview), FState(state) {
    FPreview.State().Include(state);
  }
  ~TStateScope() { FPreview.State().Exclude(FState); }

 private:
  TCustomPreview& FPreview;
  TPreviewState FState;
};

// Brackets a zoom change with the begin and end calls, so that the end call also runs when setting
// the zoom throws.
class TPageWidthScope {
 public:
  explicit TPageWidthScope(TCustomPreview& preview) : FPreview(preview) {
    FPreview.BeginCalculateZoomFactorForPageWidth();
  }
  ~TPageWidthScope() { FPreview.EndCalculateZoomFactorForPageWidth(); }

 private:
  TCustomPreview& FPreview;
};

// value x factor / 100, rounded to the nearest, ties to even.
int64_t ScaleRounded(int64_t value, int64_t factor) {
  const int64_t n = value * factor;
  int64_t q = n / 100, r = n % 100;
  // C++ division truncates towards zero, so a negative remainder is moved into 0..99 and the
  // quotient lowered to match: -150 gives q = -1, r = -50, then q = -2, r = 50.
  if (r < 0) {
    r += 100;
    --q;
  }
  // A tie goes up only from an odd quotient: 250 stays at 2, 350 becomes 4.
  if (r > 50 || (r == 50 && (q & 1) != 0)) ++q;
  return q;
}

// Held in 64 bits so that extents beyond 32 bits compare against it without narrowing.
constexpr int64_t ScrollRange = std::numeric_limits<int32_t>::max();

}  // namespace

// --- The preview's calculator --------------------------------------------------------

void TCustomPreviewLayoutCalculator::Calculate(bool full) {
  TCustomPreview& p = FPreview;
  if (full) {
    // The psZooming test stops recursion: if setting the zoom leads back here, the nested call
    // skips the zoom choice and just lays the pages out.
    if (p.PageCount() > 0 && p.HandleAllocated() && !p.State().Contains(TPreviewState::psZooming)) {
      TStateScope zooming(p, TPreviewState::psZooming);
      int32_t startIndex = -1, endIndex = -1;
      GetZoomRangePages(startIndex, endIndex);
      // A start of -1 means that no page range was found; the zoom then stays as it is.
      if (startIndex >= 0) {
        if (p.ZoomMode() == TPreviewZoomMode::pzmPageWidth) {
          CalculateZoomForPageWidth(startIndex, endIndex);
        } else if (p.ZoomMode() == TPreviewZoomMode::pzmPages) {
          CalculateZoomForPages(startIndex, endIndex);
        }
      }
    }
    // Comes after the zoom choice because the indent is scaled by the final zoom. Indents of 5 and
    // 5 at zoom 150 give 10 * 150 / 100 = 15.
    p.SetAbsoluteIndents(p.GetAbsoluteIndentLeft(), p.GetAbsoluteIndentRight());
    p.SetIndent(SaturateInt32(int64_t(p.AbsoluteIndentLeft() + p.AbsoluteIndentRight()) * p.ZoomFactor() / 100));
  }
  CalculatePositions();
}

TISize TCustomPreviewLayoutCalculator::GetClientSize() const { return FPreview.ClientBounds().Size(); }

// Both the row layout and LaidOutExtent take sizes from here, so they agree to the pixel. Sides
// are clamped before scaling to bound the product and afterwards to stay in 1..int32 max, so a
// tiny page at a low zoom keeps at least one pixel. A side of 817 at zoom 50 is 408.5 and rounds
// to 408.
TISize TCustomPreviewLayoutCalculator::PageSizeAtZoom(int32_t index) const {
  const TISize size = FPreview.Pages()[index].PageSize().ActualSizeInPixels();
  const int64_t zoom = std::max(FPreview.ScaledZoomFactor(), 1);
  const auto side = [&](int32_t v) {
    return int32_t(std::clamp<int64_t>(ScaleRounded(std::clamp(v, 1, MaxPagePixels), zoom), 1,
                                       std::numeric_limits<int32_t>::max()));
  };
  return {side(size.CX), side(size.CY)};
}

// Up to zoom 100 the gap is the unscaled sum of the indents, so pages do not close up when zoomed
// out; above it the gap grows with the zoom.
int32_t TCustomPreviewLayoutCalculator::Gap() const {
  if (FPreview.ZoomFactor() > 100) return FPreview.Indent();
  return FPreview.AbsoluteIndentLeft() + FPreview.AbsoluteIndentRight();
}

// The rectangle's Left is where the next page would start, not where the row starts. A page that
// ends exactly on the right edge still fits.
bool TCustomPreviewLayoutCalculator::IsRowBreak(int32_t column, const TIRect& rowRect, TISize pageSize) const {
  if (FPreview.ZoomMode() == TPreviewZoomMode::pzmPages) return column == FPreview.PageXCount();
  return int64_t(rowRect.Left) + pageSize.CX > rowRect.Right;
}

// Rebuilds rows and page bounds from scratch in unscrolled coordinates. The running edges are
// 64-bit and saturate only when stored, so long documents do not wrap around.
void TCustomPreviewLayoutCalculator::LayOutRows(const TIRect& b) {
  TCustomPreview& p = FPreview;
  TPreviewPagesRowList& rows = p.PagesRows();
  rows.Clear();
  const int64_t gap = Gap();
  int64_t left = b.Left, top = b.Top, bottom = b.Top;
  int32_t column = 0, start = 0;
  const auto rect = [](int64_t l, int64_t t, int64_t r, int64_t bt) {
    return TIRect(SaturateInt32(l), SaturateInt32(t), SaturateInt32(r), SaturateInt32(bt));
  };
  for (int32_t i = 0; i < p.PageCount(); ++i) {
    const TISize size = PageSizeAtZoom(i);
    // The first page of a row is exempt from the break test; otherwise a page wider than the
    // content would close an empty row.
    if (i != start && IsRowBreak(column, rect(left, top, b.Right, bottom), size)) {
      // The running left edge already includes a gap after the last page, which is taken off here.
      // Pages of 100 and 200 with gap 10 leave left at 320 and the row's right edge at 310.
      rows.Add(start, i - 1, rect(b.Left, top, left - gap, bottom));
      top = bottom + gap;
      left = b.Left;
      bottom = top;
      column = 0;
      start = i;
    }
    TPreviewPage& page = p.Pages()[i];
    // The current row is added when it closes, so the count of finished rows is the index it will
    // get.
    page.SetCell({column, rows.Count()});
    page.SetBounds(rect(left, top, left + size.CX, top + size.CY));
    bottom = std::max(bottom, top + size.CY);
    left += size.CX + gap;
    ++column;
  }
  if (p.PageCount() > 0) {
    rows.Add(start, p.PageCount() - 1, rect(b.Left, top, left - gap, bottom));
  } else {
    // An empty document still gets one row, with the range 0..-1, so loops over its pages do not
    // run.
    rows.Add(0, -1, TIRect(b.Left, b.Top, b.Left, b.Top));
  }
}

int64_t TCustomPreviewLayoutCalculator::LaidOutExtent() const {
  // From each page's size and cell in 64 bits, as the rows were laid out, so
  // that saturated bounds do not hide the extent.
  const TCustomPreview& p = FPreview;
  const int64_t gap = Gap();
  int64_t height = 0, width = 0, rowHeight = 0, rowWidth = 0;
  int32_t row = -1;
  for (int32_t i = 0; i < p.PageCount(); ++i) {
    const TISize size = PageSizeAtZoom(i);
    if (p.Pages()[i].Cell().Y != row) {
      if (row >= 0) height += rowHeight + gap;
      row = p.Pages()[i].Cell().Y;
      rowHeight = 0;
      // Starting at minus one gap cancels the gap added after the row's last page.
      rowWidth = -gap;
    }
    rowHeight = std::max<int64_t>(rowHeight, size.CY);
    rowWidth += size.CX + gap;
    width = std::max(width, rowWidth);
  }
  if (row >= 0) height += rowHeight;
  return std::max(height, width) + p.AbsoluteIndentLeft() + p.AbsoluteIndentRight();
}

void TCustomPreviewLayoutCalculator::CalculatePositions() {
  TCustomPreview& p = FPreview;
  const TIRect b = p.GetContentBounds();
  LayOutRows(b);
  // Content taller than the scroll range: the zoom comes down until it fits
  // (or reaches the minimum; pages beyond the range then stay out of reach).
  for (int pass = 0; pass < 8 && p.PageCount() > 0; ++pass) {
    const int64_t extent = LaidOutExtent();
    // Each pass runs with the zoom above the minimum, so the step down by at least one below
    // cannot go under it.
    if (extent <= ScrollRange || p.ZoomFactor() <= p.MinZoomFactor()) break;
    // Gaps and indents need not shrink in proportion and rows may break differently, so one
    // estimate may not be enough. With twice the range at zoom 400 the estimate is 200, less one:
    // 199.
    const int64_t zoom = std::max<int64_t>(int64_t(double(p.ZoomFactor()) * double(ScrollRange) / double(extent)) - 1,
                                           p.MinZoomFactor());
    TStateScope zooming(p, TPreviewState::psZooming);
    p.SetZoomFactor(int32_t(std::min<int64_t>(zoom, p.ZoomFactor() - 1)));
    LayOutRows(b);
  }
  if (!p.IsNonCenterizePages()) {
    CenterPagesInRows(b);
    if (!p.IsPageBlockTopAligned() && p.PageCount() > 0) {
      const TIRect all = p.Pages().Bounds();
      // Pages and rows move down together so that they still match. A block 400 high in a content
      // area of 600 moves by 100.
      if (all.Height() < b.Height()) {
        const int32_t dy = (b.Height() - all.Height()) / 2;
        p.Pages().OffsetBounds(0, dy);
        p.PagesRows().OffsetBounds(0, dy);
      }
    }
  }
  // The offset comes last, since centring compares unscrolled bounds with the content area. The
  // sizes taken next do not depend on it.
  ApplyScrollOffset();
  p.FContentWidth = GetContentWidth();
  p.FContentHeight = GetContentHeight();
  // A shorter content than before: the position comes back within it.
  p.ScrollTo(p.LeftPos(), p.TopPos());
}

void TCustomPreviewLayoutCalculator::CenterPagesInRows(const TIRect& b) {
  TCustomPreview& p = FPreview;
  TPreviewPagesRowList& rows = p.PagesRows();
  for (int32_t r = 0; r < rows.Count(); ++r) {
    const TPreviewPagesRow& row = rows[r];
    // A row wider than the content gets a shift of 0 and stays at the left edge, so its start can
    // be reached by scrolling.
    const int32_t dx = std::max((b.Width() - row.Bounds.Width()) / 2, 0);
    for (int32_t i = row.StartIndex; i <= row.FinishIndex && i < p.PageCount(); ++i) {
      TPreviewPage& page = p.Pages()[i];
      // The row is as high as its tallest page; in a row of 300, a page of 200 moves down by 50.
      const int32_t dy = (row.Bounds.Height() - page.Bounds().Height()) / 2;
      page.SetBounds(page.Bounds().Offset(dx, dy));
    }
  }
}

// Offsets add up, so this may run just once after each LayOutRows. The positions are widened
// before negation because the lowest int32 has no positive counterpart.
void TCustomPreviewLayoutCalculator::ApplyScrollOffset() {
  TCustomPreview& p = FPreview;
  p.Pages().OffsetBounds(-int64_t(p.LeftPos()), -int64_t(GetTopPos()));
  p.PagesRows().OffsetBounds(-int64_t(p.LeftPos()), -int64_t(GetTopPos()));
}

int64_t TCustomPreviewLayoutCalculator::GetContentHeight() const {
  const TCustomPreview& p = FPreview;
  const int64_t indents = int64_t(p.AbsoluteIndentLeft()) + p.AbsoluteIndentRight();
  if (p.PageCount() == 0) return indents;
  return indents + p.Pages().Bounds().Height();
}

int64_t TCustomPreviewLayoutCalculator::GetContentWidth() const {
  const TCustomPreview& p = FPreview;
  // In page width mode the content counts as exactly as wide as the client area, whatever the
  // rounding of page sizes gives.
  if (p.PageCount() == 0 || p.ZoomMode() == TPreviewZoomMode::pzmPageWidth) return GetClientSize().CX;
  return int64_t(p.AbsoluteIndentLeft()) + p.AbsoluteIndentRight() + p.Pages().Bounds().Width();
}

void TCustomPreviewLayoutCalculator::GetZoomRangePages(int32_t& startIndex, int32_t& endIndex) const {
  FPreview.Pages().GetPartVisiblePageRanges(startIndex, endIndex);
}

void TCustomPreviewLayoutCalculator::CalculateZoomForPageWidth(int32_t startIndex, int32_t endIndex) {
  TCustomPreview& p = FPreview;
  int64_t widest = 0;
  for (int32_t i = std::max(startIndex, 0); i <= endIndex && i < p.PageCount(); ++i)
    widest = std::max<int64_t>(widest, p.Pages()[i].PageSize().ActualSizeInPixels().CX);
  // Multiplying first keeps the precision, and the division truncates: a content width of 1200
  // over a page of 800 gives 150.
  const int64_t factor = widest == 0 ? -1 : 100 * int64_t(p.GetContentBounds().Width()) / widest;
  p.SetZoomFactor(SaturateInt32(factor));
}

// Works from the rows as laid out at the current zoom and scales that zoom by the ratio of content
// to row size. Heights are differences between row edges, so the scroll offset cancels out.
void TCustomPreviewLayoutCalculator::CalculateZoomForPages(int32_t startIndex, int32_t endIndex) {
  TCustomPreview& p = FPreview;
  TPreviewPagesRowList& rows = p.PagesRows();
  if (startIndex < 0 || endIndex >= p.PageCount()) return;
  auto rowOf = [&](int32_t index) { return p.Pages()[index].Cell().Y; };
  // The rows of the previous layout; laid out now when there is none yet.
  if (rowOf(endIndex) >= rows.Count() || rows[rowOf(startIndex)].FinishIndex < startIndex) LayOutRows(p.GetContentBounds());
  const int32_t firstRow = rowOf(startIndex), lastRow = std::min(rowOf(endIndex), rows.Count() - 1);
  const TIRect content = p.GetContentBounds();
  const double zoom = p.ZoomFactor();
  double widest = 0;
  for (int32_t r = firstRow; r <= lastRow; ++r) widest = std::max(widest, double(rows[r].Bounds.Width()));
  const double widthFactor = widest > 0 ? std::max(double(p.MinZoomFactor()), content.Width() * zoom / widest)
                                        : double(p.MaxZoomFactor());
  double heightFactor = p.MaxZoomFactor();
  const int32_t count = std::min(rows.Count() - firstRow, p.PageYCount());
  // Tries one row, then two, up to the page's row count, and stops when the next row would need
  // less than the minimum zoom. At zoom 100 with content 600 high, row bottoms at 400 and 810 give
  // 150 and then about 74; with a minimum of 80 the result stays 150.
  for (int32_t k = 1; k <= count; ++k) {
    const double height = double(rows[firstRow + k - 1].Bounds.Bottom) - rows[firstRow].Bounds.Top;
    if (height <= 0) continue;
    const double c = zoom * content.Height() / height;
    if (c < p.MinZoomFactor()) break;
    heightFactor = std::min(heightFactor, c);
  }
  p.SetZoomFactorKeepingFraction(std::min(heightFactor, widthFactor));
}

TIRect TCustomPreviewLayoutCalculator::GetPageSiteBounds(int32_t index) const {
  return FPreview.Pages()[index].SiteBounds();
}

void TCustomPreviewLayoutCalculator::ScrollContentBy(int32_t dx, int32_t dy) {
  FPreview.Pages().OffsetBounds(dx, dy);
  FPreview.PagesRows().OffsetBounds(dx, dy);
}

// --- The viewer's calculators --------------------------------------------------------

void TFolivexerCustomLayoutCalculator::CalculatePositions() {
  TCustomPreview& p = Preview();
  if (p.IsUpdateLocked()) return;
  // An empty document passes even when the host refuses, so that the rows and content size of
  // earlier pages are cleared.
  if (!FHost.CanCalculatePages() && p.PageCount() > 0) return;
  // Taken before the base layout, which may itself scroll.
  const TIPoint before{p.LeftPos(), p.TopPos()};
  const bool zooming = FHost.IsZoomChanging() && p.NeedUpdateZoomState();
  // The page point under the anchor, from the layout before the zoom.
  TIPoint anchor;
  int32_t anchorPage = -1;
  double fractionX = 0, fractionY = 0;
  if (zooming) {
    anchor = ZoomAnchor();
    anchorPage = AnchorPage(anchor);
    if (anchorPage >= 0) {
      const TIRect b = p.Pages()[anchorPage].Bounds();
      // The anchor is kept as a fraction of the page, which survives the change of size. The lower
      // bound of 1 avoids dividing by zero.
      fractionX = (double(anchor.X) - b.Left) / std::max(b.Width(), 1);
      fractionY = (double(anchor.Y) - b.Top) / std::max(b.Height(), 1);
    }
  }
  TCustomPreviewLayoutCalculator::CalculatePositions();
  if (zooming) {
    p.SetNeedUpdateZoomState(false);
    // The fallback when no page was near the anchor: the scroll position is scaled by the zoom
    // ratio.
    TIPoint target = ZoomAnchorScrollPosition(before, anchor);
    if (anchorPage >= 0 && anchorPage < p.PageCount()) {
      // The same page point back under the anchor (the fixed indents and the
      // rounding of page sizes do not scale with the zoom).
      const TIRect b = p.Pages()[anchorPage].Bounds();
      const double x = b.Left + fractionX * b.Width(), y = b.Top + fractionY * b.Height();
      // With the anchor at 300 on a page from 100 to 500 the fraction is 0.5. If the page now runs
      // from 50 to 850, the point lies at 450 and the scroll position grows by 150. The clamp
      // keeps the value within what llround can return.
      target = {SaturateInt32(int64_t(p.LeftPos()) + std::llround(std::clamp(x - anchor.X, -4e9, 4e9))),
                SaturateInt32(int64_t(p.TopPos()) + std::llround(std::clamp(y - anchor.Y, -4e9, 4e9)))};
    }
    p.ScrollTo(target.X, target.Y, false);
    // Passes false because the host still reports a zoom change here, and the check would skip the
    // update.
    UpdateSelectedPageFromScrolling(false);
  }
}

// Returns the page under the anchor, or else the nearest one that shows in the client area, or -1.
// The distance is squared and counts 0 along an axis where the anchor lies within the page's span:
// 30 across and 40 down gives 2500. On a tie the lower index wins.
int32_t TFolivexerCustomLayoutCalculator::AnchorPage(TIPoint anchor) const {
  const TCustomPreview& p = Preview();
  int32_t nearest = -1;
  int64_t best = std::numeric_limits<int64_t>::max();
  for (int32_t i = 0; i < p.PageCount(); ++i) {
    const TIRect& b = p.Pages()[i].Bounds();
    if (b.Contains(anchor)) return i;
    if (!b.Intersects(p.ClientBounds())) continue;
    const int64_t dx = std::max<int64_t>({int64_t(b.Left) - anchor.X, 0, int64_t(anchor.X) - b.Right});
    const int64_t dy = std::max<int64_t>({int64_t(b.Top) - anchor.Y, 0, int64_t(anchor.Y) - b.Bottom});
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      nearest = i;
    }
  }
  return nearest;
}

TIPoint TFolivexerCustomLayoutCalculator::ZoomAnchor() const {
  if (const std::optional<TIPoint> mouse = FHost.ZoomAnchorMousePosition()) return *mouse;
  const TIRect area = PageArea();
  return {area.Width() / 2, area.Height() / 2};
}

// Scales the content point under the anchor and subtracts the anchor again. Position 100 with
// anchor 200, going from zoom 100 to 200, gives 300 * 2 - 200 = 400.
TIPoint TFolivexerCustomLayoutCalculator::ZoomAnchorScrollPosition(TIPoint oldPosition, TIPoint anchor) const {
  const TCustomPreview& p = Preview();
  double x = 0, y = 0;
  if (p.PrevZoomFactor() != 0) {
    const float ratio = float(p.ZoomFactor()) / float(p.PrevZoomFactor());
    x = (double(oldPosition.X) + anchor.X) * ratio;
    y = (double(oldPosition.Y) + anchor.Y) * ratio;
  }
  const auto position = [](double v, int32_t a) {
    return SaturateInt32(int64_t(std::nearbyint(std::clamp(v - a + 0.5, -4e9, 4e9))));
  };
  return {position(x, anchor.X), position(y, anchor.Y)};
}

void TFolivexerCustomLayoutCalculator::GetZoomRangePages(int32_t& startIndex, int32_t& endIndex) const {
  const TCustomPreview& p = Preview();
  if (p.PageCount() == 0) {
    startIndex = endIndex = -1;
    return;
  }
  p.Pages().GetPartVisiblePageRanges(startIndex, endIndex);
  // With no page in view the whole document is the range; a negative start would make Calculate
  // skip the zoom choice.
  if (startIndex < 0) {
    startIndex = 0;
    endIndex = p.PageCount() - 1;
  }
}

// Measures the widest page of the whole document, so the zoom does not jump as other pages scroll
// into view. Returns -1 when no page has a width. Rounding down keeps the page inside the area:
// 1000 over 816 * 1.5 = 1224 gives 81.
int32_t TFolivexerCustomLayoutCalculator::PageWidthZoomFactor() const {
  const TCustomPreview& p = Preview();
  double widest = 0;
  for (int32_t i = 0; i < p.PageCount(); ++i)
    widest = std::max(widest, p.Pages()[i].PageSize().ActualSizeInPixels().CX * p.DPIScaleFactor());
  if (!(widest > 0)) return -1;
  return SaturateInt32(int64_t(std::floor(PageArea().Width() / widest * 100)));
}

void TFolivexerCustomLayoutCalculator::CalculateZoomForPageWidth(int32_t /*startIndex*/, int32_t /*endIndex*/) {
  const int32_t factor = PageWidthZoomFactor();
  if (factor < 0) return;
  TPageWidthScope scope(Preview());
  Preview().SetZoomFactor(factor);
}

// Fits the height of the selected page but the width of the widest one, and takes the smaller
// factor. An area 550 high and a page of 1100 give 50, which wins over a width factor of 81.
void TFolivexerCustomLayoutCalculator::CalculateZoomForPages(int32_t /*startIndex*/, int32_t /*endIndex*/) {
  TCustomPreview& p = Preview();
  if (p.PageCount() == 0) return;
  // The clamp covers a selection outside the current pages, such as -1.
  const int32_t current = std::clamp(p.SelPageIndex(), 0, p.PageCount() - 1);
  const double height = p.Pages()[current].PageSize().ActualSizeInPixels().CY * p.DPIScaleFactor();
  if (!(height > 0)) return;
  const int64_t heightFactor = int64_t(std::floor(PageArea().Height() / height * 100));
  const int32_t widthFactor = PageWidthZoomFactor();
  const int64_t factor = widthFactor < 0 ? heightFactor : std::min<int64_t>(heightFactor, widthFactor);
  TPageWidthScope scope(p);
  p.SetZoomFactor(SaturateInt32(factor));
}

TIRect TFolivexerCustomLayoutCalculator::GetPageSiteBounds(int32_t index) const {
  return Preview().Pages()[index].Bounds();
}

// The bounds move first, since the choice of the selected page reads them.
void TFolivexerCustomLayoutCalculator::ScrollContentBy(int32_t dx, int32_t dy) {
  TCustomPreviewLayoutCalculator::ScrollContentBy(dx, dy);
  FHost.ContentScrolled(dx, dy);
  UpdateSelectedPageFromScrolling(true);
}

// Scrolling passes true, so moves made during a zoom change leave the selection alone;
// CalculatePositions updates it once the anchor is back in place.
void TFolivexerCustomLayoutCalculator::UpdateSelectedPageFromScrolling(bool checkZoom) {
  if ((checkZoom && FHost.IsZoomChanging()) || FHost.IsResizing()) return;
  TCustomPreview& p = Preview();
  // While an update holds the layout, the pages' bounds are not those of the
  // view (a new document's pages not laid out yet): the page set stays.
  if (p.PageCount() == 0 || p.IsUpdateLocked()) return;
  // Marks the change of selection as caused by scrolling while the index is being set.
  TStateScope scrolling(p, TPreviewState::psScrolling);
  p.SetSelPageIndex(p.Pages().GetVisibleSelectedPageIndex(p.SelPageIndex()));
}

// The lowest index wins when several pages touch the rectangle; when none does, the current
// selection is kept.
int32_t TFolivexerCustomLayoutCalculator::PageIndexByRect(const TIRect& rect) const {
  const TCustomPreview& p = Preview();
  for (int32_t i = 0; i < p.PageCount(); ++i)
    if (p.Pages()[i].Bounds().Intersects(rect)) return i;
  return p.SelPageIndex();
}

void TFolivexerCustomLayoutCalculator::SelectPageByRect(const TIRect& rect) {
  Preview().SetSelPageIndex(PageIndexByRect(rect));
}

// Only the column count ends a row here. The zoom mode and the widths play no part, so a row may
// be wider than the view.
bool TFolivexerColumnContinuousCalculator::IsRowBreak(int32_t column, const TIRect& /*rowRect*/,
                                                      TISize /*pageSize*/) const {
  return column == FColumnCount;
}

// Rows wider than the view are not shifted by the base centring, so their centres can differ from
// those of narrower rows. This second pass brings the pages to one common axis, the rightmost
// centre.
void TFolivexerColumnContinuousCalculator::CenterPagesInRows(const TIRect& contentBounds) {
  TCustomPreviewLayoutCalculator::CenterPagesInRows(contentBounds);
  TCustomPreview& p = Preview();
  int64_t axis = 0;
  for (int32_t i = 0; i < p.PageCount(); ++i) {
    const TIRect& b = p.Pages()[i].Bounds();
    axis = std::max(axis, (int64_t(b.Left) + b.Right) / 2);
  }
  for (int32_t i = 0; i < p.PageCount(); ++i) {
    TPreviewPage& page = p.Pages()[i];
    const int64_t centre = (int64_t(page.Bounds().Left) + page.Bounds().Right) / 2;
    // The axis is the largest centre, so pages move right or stay: with centres at 200 and 150,
    // the second page moves by 50.
    page.SetBounds(page.Bounds().Offset(std::max<int64_t>(0, axis - centre), 0));
  }
}

}  // namespace pdf

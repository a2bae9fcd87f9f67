#pragma once
// Layout calculators of the preview: they place the pages in rows, compute
// the zoom factor a zoom mode asks for, centre the pages and apply the
// scroll offset. Everything they compute lives in the preview.
//
// TCustomPreviewLayoutCalculator is the preview's own. The viewer's family
// sizes pages from the PDF (the viewer sets each page's size options), fits
// page width and whole pages by their own rules, keeps the point under the
// mouse (or the centre) in place while zooming (the page point under it
// comes back under it, within a pixel) and keeps the current page
// in step with scrolling; the column calculator stacks the pages on one
// centred vertical axis. They ask the viewer what they need through
// IFolivexerLayoutHost, so they test without a window too.
//
// Pixel sizes: a page's size at the current zoom is its size at 100 %
// (1 .. 2^20 pixels a side) times the scaled zoom factor / 100, rounded to
// the nearest (ties to even). Positions are summed in 64 bits; when the
// content would pass the scroll range (2^31 - 1) the zoom factor is capped.

#include "pdf/viewer/preview.h"

#include <optional>

namespace pdf {

class TCustomPreviewLayoutCalculator {
 public:
  explicit TCustomPreviewLayoutCalculator(TCustomPreview& preview) : FPreview(preview) {}
  virtual ~TCustomPreviewLayoutCalculator() = default;

  TCustomPreview& Preview() const { return FPreview; }
  // With `full` the zoom of the zoom mode and the indents first; then the positions.
  virtual void Calculate(bool full);
  // Rows and page bounds at the current zoom, centring, scroll offset, content size.
  virtual void CalculatePositions();
  virtual TISize GetClientSize() const;
  virtual int64_t GetContentHeight() const;
  virtual int64_t GetContentWidth() const;
  virtual int32_t GetScrollStep() const { return 30; }
  virtual int32_t GetTopPos() const { return FPreview.TopPos(); }
  // The pages the zoom of the zoom mode looks at (-1, -1 when none).
  virtual void GetZoomRangePages(int32_t& startIndex, int32_t& endIndex) const;
  virtual void CalculateZoomForPageWidth(int32_t startIndex, int32_t endIndex);
  virtual void CalculateZoomForPages(int32_t startIndex, int32_t endIndex);
  virtual void CenterPagesInRows(const TIRect& contentBounds);
  virtual void ApplyScrollOffset();
  virtual TIRect GetPageSiteBounds(int32_t index) const;
  virtual bool IsRowBreak(int32_t column, const TIRect& rowRect, TISize pageSize) const;
  // The content moved by the scroll position's change (dx, dy).
  virtual void ScrollContentBy(int32_t dx, int32_t dy);

  // The page's pixel size at the current zoom.
  TISize PageSizeAtZoom(int32_t index) const;
  // The space between pages and between rows at the current zoom.
  int32_t Gap() const;

  // The largest side of a page at 100 %, in pixels.
  static constexpr int32_t MaxPagePixels = 1 << 20;

 protected:
  // Places the pages in rows at the current zoom (no scroll offset).
  void LayOutRows(const TIRect& contentBounds);
  // The larger extent (height or width) of the laid-out content, in 64 bits.
  int64_t LaidOutExtent() const;

 private:
  TCustomPreview& FPreview;
};

// What the viewer's calculators ask of the viewer.
class IFolivexerLayoutHost {
 public:
  virtual ~IFolivexerLayoutHost() = default;
  // A document is loaded and not being cleared.
  virtual bool CanCalculatePages() const = 0;
  // Inside a zoom change of the viewer (its zoom bracket).
  virtual bool IsZoomChanging() const = 0;
  // Inside a change of the viewer's size (or another move of the view that
  // keeps the current page): the current page does not follow scrolling.
  virtual bool IsResizing() const = 0;
  // The mouse position in client coordinates when it lies over the document area.
  virtual std::optional<TIPoint> ZoomAnchorMousePosition() const = 0;
  // The content was scrolled by (dx, dy): rendering of the pages in view,
  // the scroll bars and the screen follow.
  virtual void ContentScrolled(int32_t dx, int32_t dy) = 0;
};

class TFolivexerCustomLayoutCalculator : public TCustomPreviewLayoutCalculator {
 public:
  TFolivexerCustomLayoutCalculator(TCustomPreview& preview, IFolivexerLayoutHost& host)
      : TCustomPreviewLayoutCalculator(preview), FHost(host) {}

  IFolivexerLayoutHost& Host() const { return FHost; }
  void CalculatePositions() override;
  // The first partly visible page to the last of its run; the whole
  // document when none is partly visible.
  void GetZoomRangePages(int32_t& startIndex, int32_t& endIndex) const override;
  // floor(page area width / widest page x 100), over all pages.
  void CalculateZoomForPageWidth(int32_t startIndex, int32_t endIndex) override;
  // The smaller of the current page's height factor and the width factor.
  void CalculateZoomForPages(int32_t startIndex, int32_t endIndex) override;
  TIRect GetPageSiteBounds(int32_t index) const override;
  void ScrollContentBy(int32_t dx, int32_t dy) override;

  // The page area: the client bounds less the indents.
  TIRect PageArea() const { return Preview().GetContentBounds(); }
  int32_t PageWidthZoomFactor() const;
  // The scroll position that keeps the anchor in place from the previous zoom factor to the current one.
  TIPoint ZoomAnchorScrollPosition(TIPoint oldPosition, TIPoint anchor) const;
  TIPoint ZoomAnchor() const;
  // The page under the anchor, else the nearest page in view; -1 when none.
  int32_t AnchorPage(TIPoint anchor) const;
  // The selected page follows the view (not while resizing; with
  // `checkZoom` not while zooming either).
  void UpdateSelectedPageFromScrolling(bool checkZoom);
  // The first page meeting the rectangle, else the selected page.
  int32_t PageIndexByRect(const TIRect& rect) const;
  void SelectPageByRect(const TIRect& rect);

 private:
  IFolivexerLayoutHost& FHost;
};

class TFolivexerAutomaticLayoutCalculator : public TFolivexerCustomLayoutCalculator {
 public:
  using TFolivexerCustomLayoutCalculator::TFolivexerCustomLayoutCalculator;
};

class TFolivexerColumnContinuousCalculator : public TFolivexerCustomLayoutCalculator {
 public:
  TFolivexerColumnContinuousCalculator(TCustomPreview& preview, IFolivexerLayoutHost& host, int32_t columnCount)
      : TFolivexerCustomLayoutCalculator(preview, host), FColumnCount(std::max(columnCount, 1)) {}
  int32_t ColumnCount() const { return FColumnCount; }
  bool IsRowBreak(int32_t column, const TIRect& rowRect, TISize pageSize) const override;
  // Rows aligned as the base does, then every page's centre moved onto the
  // rightmost centre line.
  void CenterPagesInRows(const TIRect& contentBounds) override;

 private:
  int32_t FColumnCount;
};

}  // namespace pdf

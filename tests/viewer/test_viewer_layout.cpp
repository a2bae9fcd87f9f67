// The viewer's geometry without a window: the preview's zoom rules, page
// selection and keys, the layout calculators (rows, centring, the zoom of the
// zoom modes, the zoom anchor, the current page), page size options and the
// picture pool, margins, units and texts, the storage of the options, and
// the page mapping of the document state for every rotation. The program
// runs under German regional formats: lengths and numbers stay locale-free.

#include "pdf/viewer/preview.h"
#include "pdf/viewer/preview_layout.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

using namespace pdf;

namespace {

// A preview whose client is a size, with pages given in pixels at 100 %.
class TTablePreview : public TCustomPreview {
 public:
  explicit TTablePreview(TISize client = {1310, 1000}, bool initialize = true) : FClient(client) {
    if (initialize) InitializePreview();
  }
  TIRect ClientBounds() const override { return {0, 0, FClient.CX, FClient.CY}; }
  bool IsPageBlockTopAligned() const override { return TopAligned; }
  void SetClient(TISize size) {
    FClient = size;
    LayoutChanged();
  }
  void SetPages(const std::vector<TISize>& sizes) {
    BeginUpdate();
    SetPageCount(int32_t(sizes.size()));
    for (size_t i = 0; i < sizes.size(); ++i) {
      TPreviewPageSizeOptions& options = Pages()[int32_t(i)].PageSize();
      options.SetAssigned(true);
      options.SetMinUsefulSize({0, 0});
      options.SetSize({sizes[i].CX, sizes[i].CY});
    }
    EndUpdate();
  }
  TIRect Bounds(int32_t i) const { return Pages()[i].Bounds(); }
  // The scroll position's effect: page bounds in content coordinates.
  TIRect ContentBounds(int32_t i) const { return Bounds(i).Offset(LeftPos(), TopPos()); }

  bool TopAligned = false;
  // The margin hint as the platform would show it: its text and point while shown, the show timer.
  bool HintShown = false;
  QString HintText;
  TIPoint HintPoint;
  int32_t HintShows = 0;
  bool ShowTimerRunning = false;

 protected:
  std::unique_ptr<TPreviewPageSizeOptions> CreatePageSizeOptions(TPreviewPageSizeOptions* master) override {
    return std::make_unique<TFolivexerPageSizeOptions>(this, master);
  }
  void StartMarginHintTimer(bool show, int32_t /*ms*/) override {
    if (show) ShowTimerRunning = true;
  }
  void StopMarginHintTimer(bool show) override {
    if (show) ShowTimerRunning = false;
  }
  void ShowMarginHint(const QString& text, TIPoint point, const TPreviewPageMargin& /*margin*/) override {
    HintShown = true;
    HintText = text;
    HintPoint = point;
    ++HintShows;
  }
  void HideMarginHint() override { HintShown = false; }

 private:
  TISize FClient;
};

// A preview with the viewer's calculators and a host whose answers the test sets.
class TViewerTablePreview : public TTablePreview, public IFolivexerLayoutHost {
 public:
  explicit TViewerTablePreview(bool column, TISize client = {1010, 800})
      : TTablePreview(client, false), FColumn(column) {
    InitializePreview();
  }
  bool CanCalculatePages() const override { return true; }
  bool IsZoomChanging() const override { return ZoomChanging; }
  bool IsResizing() const override { return Resizing; }
  std::optional<TIPoint> ZoomAnchorMousePosition() const override { return Mouse; }
  void ContentScrolled(int32_t, int32_t) override { ++Scrolled; }
  TFolivexerCustomLayoutCalculator& Calculator() {
    return static_cast<TFolivexerCustomLayoutCalculator&>(LayoutCalculator());
  }
  // A zoom as the viewer makes it: inside its zoom bracket.
  void Zoom(int32_t factor) {
    ZoomChanging = true;
    SetZoomFactor(factor);
    ZoomChanging = false;
  }

  bool ZoomChanging = false;
  bool Resizing = false;
  std::optional<TIPoint> Mouse;
  int Scrolled = 0;

 protected:
  std::unique_ptr<TCustomPreviewLayoutCalculator> CreateLayoutCalculator() override {
    if (FColumn) return std::make_unique<TFolivexerColumnContinuousCalculator>(*this, *this, 1);
    return std::make_unique<TFolivexerAutomaticLayoutCalculator>(*this, *this);
  }
  int32_t GetDefaultMinZoomFactor() const override { return 10; }

 private:
  bool FColumn;
};

}  // namespace

// --- Zoom rules ----------------------------------------------------------------------

TEST(PreviewZoom, SettersClampAndKeepOrLeaveTheZoomMode) {
  TTablePreview p;
  p.SetPages({{600, 800}});
  int changed = 0;
  p.OnZoomFactorChanged = [&](TCustomPreview&) { ++changed; };
  p.SetMinZoomFactor(10);
  ASSERT_EQ(p.MinZoomFactor(), 10);

  struct TRow {
    const char* Name;
    TPreviewZoomMode ModeBefore;
    int32_t Value;
    int32_t Factor;
    TPreviewZoomMode Mode;
    int Events;
  } rows[] = {
      {"above the maximum", TPreviewZoomMode::pzmNone, 1000, 500, TPreviewZoomMode::pzmNone, 1},
      {"below the minimum", TPreviewZoomMode::pzmNone, 1, 10, TPreviewZoomMode::pzmNone, 1},
      {"an explicit factor leaves the mode", TPreviewZoomMode::pzmPageWidth, 150, 150, TPreviewZoomMode::pzmNone, 1},
      {"the current factor keeps the mode", TPreviewZoomMode::pzmPageWidth, -1, -1, TPreviewZoomMode::pzmPageWidth, 0},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    p.SetZoomFactor(200);
    p.SetZoomMode(row.ModeBefore);
    const int32_t current = p.ZoomFactor();
    changed = 0;
    p.SetZoomFactor(row.Value < 0 ? current : row.Value);
    EXPECT_EQ(p.ZoomFactor(), row.Factor < 0 ? current : row.Factor);
    EXPECT_EQ(p.ZoomMode(), row.Mode);
    EXPECT_EQ(changed, row.Events);
  }

  // The limits: the maximum is raised to the minimum, the minimum capped at the maximum.
  p.SetZoomFactor(100);
  p.SetMaxZoomFactor(5);
  EXPECT_EQ(p.MaxZoomFactor(), 10);
  EXPECT_EQ(p.ZoomFactor(), 10);
  p.SetMaxZoomFactor(300);
  p.SetMinZoomFactor(600);
  EXPECT_EQ(p.MinZoomFactor(), 300);
  EXPECT_EQ(p.ZoomFactor(), 300);
  p.SetMinZoomFactor(2);
  EXPECT_EQ(p.MinZoomFactor(), 5) << "not below the default minimum";
  // At the minimum ZoomOut tells nothing.
  p.SetZoomFactor(5);
  changed = 0;
  p.ZoomOut();
  EXPECT_EQ(p.ZoomFactor(), 5);
  EXPECT_EQ(changed, 0);
  p.ZoomIn();
  EXPECT_EQ(p.ZoomFactor(), 15);
  // The step is at least 1.
  for (int32_t step : {0, -7}) {
    p.SetZoomStep(step);
    EXPECT_EQ(p.ZoomStep(), 1);
  }
}

TEST(PreviewZoom, ZoomedToggle) {
  TTablePreview p;
  p.SetPages({{600, 800}, {600, 800}});
  p.SetZoomFactor(60);
  EXPECT_FALSE(p.Zoomed()) << "an explicit factor below 100 is not zoomed";
  p.SetZoomed(true);
  EXPECT_EQ(p.ZoomFactor(), 100);
  EXPECT_EQ(p.UnzoomedFactor(), 60);
  // Off at exactly 100: back to the stored factor and mode.
  p.SetZoomed(false);
  EXPECT_EQ(p.ZoomFactor(), 60);
  EXPECT_FALSE(p.Zoomed());
  // Off while zoomed at another factor: only back to 100.
  p.SetZoomed(true);
  p.SetZoomFactor(130);
  ASSERT_TRUE(p.Zoomed());
  p.SetZoomed(false);
  EXPECT_EQ(p.ZoomFactor(), 100);
  EXPECT_TRUE(p.Zoomed());
  p.SetZoomed(false);
  EXPECT_EQ(p.ZoomFactor(), 60);
  // Enter and the keypad's plus and minus are the toggle's keys.
  p.SetSelPageIndex(0);
  EXPECT_TRUE(p.KeyDown(TPreviewKey::pkEnter, {}));
  EXPECT_EQ(p.ZoomFactor(), 100);
  EXPECT_TRUE(p.KeyDown(TPreviewKey::pkSubtract, {}));
  EXPECT_EQ(p.ZoomFactor(), 60);
  EXPECT_TRUE(p.KeyDown(TPreviewKey::pkAdd, {true, false, false}));
  EXPECT_EQ(p.ZoomFactor(), 70) << "Ctrl and keypad plus zoom in by a step";
}

// --- Pages, selection, paging --------------------------------------------------------

TEST(PreviewSelection, PageCountResyncVetoAndTheChangingChangedPair) {
  TTablePreview p;
  std::vector<std::string> events;
  p.OnSelectedPageChanging = [&](TCustomPreview&, int32_t i) { events.push_back("changing " + std::to_string(i)); };
  p.OnSelectedPageChanged = [&](TCustomPreview&, int32_t i) { events.push_back("changed " + std::to_string(i)); };
  p.SetPageCount(-3);
  EXPECT_EQ(p.PageCount(), 0);
  EXPECT_EQ(p.SelPageIndex(), -1);
  EXPECT_TRUE(events.empty());
  p.SetPages({{100, 100}, {100, 100}, {100, 100}, {100, 100}});
  EXPECT_EQ(p.SelPageIndex(), 0) << "growing from 0 to 4 selects page 0";
  EXPECT_EQ(events, (std::vector<std::string>{"changing -1", "changed 0"}));
  p.SetPages({{100, 100}, {100, 100}, {100, 100}, {100, 100}, {100, 100}});
  events.clear();
  p.SetSelPageIndex(99);
  EXPECT_EQ(p.SelPageIndex(), 4) << "clamped to the last page";
  EXPECT_EQ(events, (std::vector<std::string>{"changing 0", "changed 4"}));

  // A veto leaves the selection and tells nothing.
  std::vector<int32_t> refused = {2};
  p.OnSelectingPage = [&](TCustomPreview&, int32_t i, bool& can) {
    can = std::find(refused.begin(), refused.end(), i) == refused.end();
  };
  events.clear();
  p.SetSelPageIndex(2);
  EXPECT_EQ(p.SelPageIndex(), 4);
  EXPECT_TRUE(events.empty());
  // Paging skips refused pages; the ends stay.
  p.SetSelPageIndex(3);
  p.SelectPrevPage();
  EXPECT_EQ(p.SelPageIndex(), 1);
  p.SelectNextPage();
  EXPECT_EQ(p.SelPageIndex(), 3);
  p.SelectLastPage();
  p.SelectNextPage();
  EXPECT_EQ(p.SelPageIndex(), 4);
  refused = {0};
  p.SelectFirstPage();
  EXPECT_EQ(p.SelPageIndex(), 1);
  p.SelectPrevPage();
  EXPECT_EQ(p.SelPageIndex(), 1);
  // Shrinking keeps the nearest allowed page below the old selection.
  refused = {2};
  p.SetSelPageIndex(4);
  p.SetPageCount(3);
  EXPECT_EQ(p.SelPageIndex(), 1);
  refused = {0, 1, 2};
  p.SetPageCount(3);
  p.ResyncSelPageIndex();
  EXPECT_EQ(p.SelPageIndex(), -1) << "none allowed";
}

TEST(PreviewSelection, KeysMoveByRowsOfUnequalLength) {
  // Rows of 3, 2 and 3 pages (widths decide what fits in 1300 pixels).
  TTablePreview p({1310, 400});
  p.SetPages({{400, 300}, {400, 300}, {400, 300}, {600, 300}, {600, 300}, {400, 300}, {400, 300}, {400, 300}});
  ASSERT_EQ(p.PagesRows().Count(), 3);
  ASSERT_EQ(p.PagesRows()[1].StartIndex, 3);
  ASSERT_EQ(p.PagesRows()[1].FinishIndex, 4);
  struct TRow {
    int32_t From;
    TPreviewKey Key;
    int32_t To;
  } rows[] = {
      {2, TPreviewKey::pkDown, 4},   // column 2 into a row of two: its second page
      {4, TPreviewKey::pkDown, 6},   // column 1 into a row of three
      {6, TPreviewKey::pkDown, 6},   // the last row: nothing
      {7, TPreviewKey::pkUp, 4},     // column 2 into the row of two
      {1, TPreviewKey::pkUp, 1},     // the first row: nothing
      {3, TPreviewKey::pkLeft, 3},   // the first of its row: nothing
      {4, TPreviewKey::pkLeft, 3},
      {4, TPreviewKey::pkRight, 4},  // the last of its row: nothing
      {0, TPreviewKey::pkRight, 1},
      {0, TPreviewKey::pkEnd, 7},
      {5, TPreviewKey::pkHome, 0},
      {5, TPreviewKey::pkPageUp, 4},
      {5, TPreviewKey::pkPageDown, 6},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.From) + " key " + std::to_string(int(row.Key)));
    p.SetSelPageIndex(row.From);
    EXPECT_TRUE(p.KeyDown(row.Key, {}));
    EXPECT_EQ(p.SelPageIndex(), row.To);
    // The page selected by a key is scrolled into view.
    EXPECT_TRUE(p.Pages()[p.SelPageIndex()].PartVisible());
  }
  // Ctrl scrolls by lines of 30 pixels instead; Alt zooms.
  p.SetSelPageIndex(0);
  p.ScrollTo(0, 0);
  EXPECT_TRUE(p.KeyDown(TPreviewKey::pkDown, {true, false, false}));
  EXPECT_EQ(p.TopPos(), 30);
  EXPECT_TRUE(p.KeyDown(TPreviewKey::pkPageDown, {true, false, false}));
  EXPECT_EQ(p.TopPos(), 90);
  EXPECT_EQ(p.SelPageIndex(), 0);
  EXPECT_TRUE(p.KeyDown(TPreviewKey::pkUp, {false, true, false}));
  EXPECT_EQ(p.ZoomFactor(), 110);
  EXPECT_FALSE(p.KeyDown(TPreviewKey::pkOther, {}));
}

TEST(PreviewSelection, MakePageVisibleShiftsByTheLeastAmount) {
  // One page per row: 300 wide, 500 high, in a client of 400 x 800 (content 390 x 790).
  TTablePreview p({400, 800});
  p.SetPages(std::vector<TISize>(6, TISize{300, 500}));
  p.TopAligned = true;
  p.LayoutChanged();
  const TIRect content = p.GetContentBounds();
  struct TRow {
    const char* Name;
    int32_t Top;
    int32_t Page;
    const char* Edge;  // where the page ends up
  } rows[] = {
      {"below: its bottom at the bottom", 0, 3, "bottom"},
      {"above: its top at the top", 1800, 1, "top"},
      {"in view: nothing moves", 1000, 2, "stays"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    p.ScrollTo(0, row.Top);
    const int32_t before = p.TopPos();
    p.MakePageVisibleEx(row.Page, false);
    // The preview shows a page with its border (its site bounds).
    const TIRect b = p.Pages()[row.Page].SiteBounds();
    const std::string edge = row.Edge;
    if (edge == "bottom") {
      EXPECT_EQ(b.Bottom, content.Bottom);
    } else if (edge == "top") {
      EXPECT_EQ(b.Top, content.Top);
    } else {
      EXPECT_EQ(p.TopPos(), before);
    }
  }
  // A page taller than the view shows its top.
  p.SetPages(std::vector<TISize>(3, TISize{300, 2000}));
  p.ScrollTo(0, 0);
  p.MakePageVisibleEx(2, false);
  EXPECT_EQ(p.Pages()[2].SiteBounds().Top, content.Top);
}

TEST(PreviewSelection, PanningWithTheMiddleButton) {
  TTablePreview p({400, 400});
  p.SetPages(std::vector<TISize>(4, TISize{300, 500}));
  p.ScrollTo(0, 500);
  EXPECT_TRUE(p.MouseDown(TPreviewMouseButton::mbMiddle, {100, 200}, {}, false));
  p.MouseMove({100, 150});
  EXPECT_EQ(p.TopPos(), 550) << "the content follows the mouse";
  p.MouseMove({100, 300});
  EXPECT_EQ(p.TopPos(), 400);
  p.MouseUp(TPreviewMouseButton::mbMiddle, {100, 300});
  p.MouseMove({100, 100});
  EXPECT_EQ(p.TopPos(), 400) << "released";
  // Nothing to pan: not taken.
  TTablePreview small({800, 800});
  small.SetPages({{300, 300}});
  EXPECT_FALSE(small.MouseDown(TPreviewMouseButton::mbMiddle, {10, 10}, {}, false));
  // The wheel zooms with Ctrl (or zoom-on-roll), else the platform scrolls.
  EXPECT_TRUE(p.MouseWheel(120, {true, false, false}));
  EXPECT_EQ(p.ZoomFactor(), 110);
  EXPECT_FALSE(p.MouseWheel(0, {true, false, false}));
  EXPECT_EQ(p.ZoomFactor(), 110) << "a delta of 0 never zooms";
  EXPECT_TRUE(p.MouseWheel(-120, {true, false, false}));
  EXPECT_EQ(p.ZoomFactor(), 100);
  EXPECT_FALSE(p.MouseWheel(120, {}));
}

TEST(PreviewSelection, PageNumberHintAndNoPagesText) {
  // Pages of 100 pixels in a client of 250: pages 3 and 4 show at the top of 12.
  TTablePreview p({400, 250});
  p.SetPages(std::vector<TISize>(12, TISize{300, 100}));
  p.TopAligned = true;
  p.LayoutChanged();
  p.ScrollTo(0, p.ContentBounds(2).Top - 5);
  p.SetClient({400, 190});
  p.ScrollTo(0, p.ContentBounds(2).Top - 5);
  EXPECT_EQ(p.PageNumberHintText(), QStringLiteral("Page:  3 - 4"));
  p.SetClient({400, 80});
  p.ScrollTo(0, p.ContentBounds(6).Top - 5);
  EXPECT_EQ(p.PageNumberHintText(), QStringLiteral("Page:  7"));
  p.OnGetPageNumberHint = [](TCustomPreview&, int32_t first, int32_t last, QString& hint) {
    hint = QStringLiteral("%1..%2").arg(first).arg(last);
  };
  EXPECT_EQ(p.PageNumberHintText(), QStringLiteral("6..6"));
  EXPECT_EQ(p.NoPagesText(), QStringLiteral("There are no pages to display"));
}

// --- Layout --------------------------------------------------------------------------

TEST(PreviewLayout, RowsGapsAndCentring) {
  struct TRow {
    const char* Name;
    TISize Client;
    std::vector<TISize> Pages;
    TPreviewZoomMode Mode;
    int32_t XCount;
    std::vector<std::pair<int32_t, int32_t>> Rows;  // start, finish
  } rows[] = {
      {"three of 600 in 1300: two and one", {1310, 2000}, {{600, 800}, {600, 800}, {600, 800}}, TPreviewZoomMode::pzmNone, 1,
       {{0, 1}, {2, 2}}},
      {"pzmPages, three across", {1310, 2000}, {{600, 800}, {900, 800}, {600, 800}}, TPreviewZoomMode::pzmPages, 3,
       {{0, 2}}},
      {"a page wider than the area has a row of its own", {1310, 2000}, {{300, 400}, {2000, 400}, {300, 400}},
       TPreviewZoomMode::pzmNone, 1, {{0, 0}, {1, 1}, {2, 2}}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TTablePreview p(row.Client);
    p.SetPages(row.Pages);
    if (row.Mode == TPreviewZoomMode::pzmPages) {
      // The row count comes from the column count whatever the zoom.
      p.SetPageXCount(row.XCount);
      p.SetPageYCount(1);
    }
    ASSERT_EQ(p.PagesRows().Count(), int(row.Rows.size()));
    for (size_t r = 0; r < row.Rows.size(); ++r) {
      EXPECT_EQ(p.PagesRows()[int32_t(r)].StartIndex, row.Rows[r].first);
      EXPECT_EQ(p.PagesRows()[int32_t(r)].FinishIndex, row.Rows[r].second);
    }
  }

  // At 100 % the gap is the indents (10); the narrower row is centred, the
  // lower page centred in its row.
  TTablePreview p({1310, 3000});
  p.SetPages({{600, 800}, {600, 700}, {600, 800}});
  EXPECT_EQ(p.Bounds(1).Left - p.Bounds(0).Right, 10);
  EXPECT_EQ(p.Bounds(1).Top - p.Bounds(0).Top, 50) << "700 high in a row of 800";
  EXPECT_EQ(p.Bounds(2).Top - p.Bounds(0).Bottom, 10);
  const TIRect content = p.GetContentBounds();
  EXPECT_EQ(p.Bounds(0).Left - content.Left, (1300 - 1210) / 2);
  EXPECT_EQ(p.Bounds(2).Left - content.Left, (1300 - 600) / 2);
  // Above 100 % the gap grows with the zoom.
  p.SetZoomFactor(200);
  ASSERT_EQ(p.PagesRows().Count(), 3);
  EXPECT_EQ(p.Bounds(1).Top - p.Bounds(0).Bottom, 20);
  // A short block in a tall window is centred vertically, unless top aligned.
  TTablePreview short_({400, 1010});
  short_.SetPages({{300, 200}});
  EXPECT_EQ(short_.Bounds(0).Top, 5 + (1000 - 200) / 2);
  short_.TopAligned = true;
  short_.LayoutChanged();
  EXPECT_EQ(short_.Bounds(0).Top, 5);
  // Content sizes: the union and the indents; page width mode never scrolls sideways.
  TTablePreview wide({500, 500});
  wide.SetPages({{2000, 300}});
  EXPECT_EQ(wide.ContentWidth(), 2010);
  EXPECT_EQ(wide.ContentHeight(), 310);
  EXPECT_TRUE(wide.CanScrollHorizontally());
  wide.SetMinZoomFactor(100);
  wide.SetZoomMode(TPreviewZoomMode::pzmPageWidth);
  EXPECT_EQ(wide.ContentWidth(), 500);
  EXPECT_FALSE(wide.CanScrollHorizontally());
  // Zero pages: one empty row, no zoom computed.
  TTablePreview none;
  none.SetZoomMode(TPreviewZoomMode::pzmPages);
  none.SetZoomFactor(77);
  none.SetZoomMode(TPreviewZoomMode::pzmPages);
  none.LayoutChanged();
  ASSERT_EQ(none.PagesRows().Count(), 1);
  EXPECT_EQ(none.PagesRows()[0].StartIndex, 0);
  EXPECT_EQ(none.PagesRows()[0].FinishIndex, -1);
  EXPECT_EQ(none.ZoomFactor(), 77);
  EXPECT_EQ(none.ContentHeight(), 10);
}

TEST(PreviewLayout, ZoomOfTheModesWithTheFractionalCarry) {
  // Whole pages: a window of content height 400 fits one row of 1000 at 40 %,
  // two rows (1000 and 4000 high) only at 8 %, below the minimum of 10: 40.
  {
    TTablePreview p({10010, 410});
    p.SetPages({{1000, 1000}, {1000, 4000}});
    p.SetMinZoomFactor(10);
    p.SetPageXCount(1);
    p.SetPageYCount(2);
    EXPECT_EQ(p.ZoomMode(), TPreviewZoomMode::pzmPages);
    p.LayoutChanged();
    EXPECT_EQ(p.ZoomFactor(), 40);
  }
  // 57.4 is kept while the factor reads 57; 57.9 reads 57 too.
  for (const auto& [height, stored] : std::vector<std::pair<int32_t, float>>{{574, 57.4f}, {579, 57.9f}}) {
    SCOPED_TRACE(height);
    TTablePreview p({100010, height + 10});
    p.SetPages({{1000, 1000}});
    p.SetZoomMode(TPreviewZoomMode::pzmPages);
    EXPECT_EQ(p.ZoomFactor(), 57);
    EXPECT_NEAR(p.ZoomFactorF(), stored, 0.001);
  }
  // Page width: 100 x content width / widest page of the pages in view.
  TTablePreview p({1010, 600});
  p.SetPages({{400, 500}, {800, 500}});
  p.SetZoomMode(TPreviewZoomMode::pzmPageWidth);
  EXPECT_EQ(p.ZoomFactor(), 125);
  EXPECT_EQ(p.ZoomMode(), TPreviewZoomMode::pzmPageWidth);
}

TEST(PreviewLayout, ContentPastTheScrollRangeCapsTheZoom) {
  // 3000 pages each 2^20 pixels high (the largest a page side may be) would
  // be 3 x 10^9 pixels of content at 100 %.
  TTablePreview p({800, 600});
  p.SetPages(std::vector<TISize>(3000, TISize{1 << 20, 1 << 20}));
  p.SetPageXCount(1);
  p.SetZoomMode(TPreviewZoomMode::pzmNone);
  p.SetZoomFactor(100);
  EXPECT_LE(p.ContentHeight(), std::numeric_limits<int32_t>::max());
  EXPECT_LT(p.ZoomFactor(), 100);
  EXPECT_GE(p.ZoomFactor(), p.MinZoomFactor());
  // The last page is reachable.
  p.ScrollTo(0, p.MaxTopPos());
  EXPECT_TRUE(p.Pages()[2999].PartVisible());
  // Sides beyond 2^20 count as 2^20; a side of 0 as 1.
  TTablePreview q({800, 600});
  q.SetPages({{std::numeric_limits<int32_t>::max(), 0}});
  EXPECT_EQ(q.Bounds(0).Width(), 1 << 20);
  EXPECT_EQ(q.Bounds(0).Height(), 1);
}

TEST(ViewerLayout, PageWidthAndWholePagesFactors) {
  struct TRow {
    const char* Name;
    TISize Client;
    std::vector<TISize> Pages;
    int32_t Selected;
    TPreviewZoomMode Mode;
    int32_t Factor;
  } rows[] = {
      // Page area 1000 x 790: floor(1000 / widest x 100).
      {"page width: the widest page of all", {1010, 800}, {{794, 1123}, {1123, 794}}, 0, TPreviewZoomMode::pzmPageWidth,
       89},
      {"whole pages: the current page's height", {1010, 800}, {{794, 1123}, {794, 600}}, 0, TPreviewZoomMode::pzmPages,
       70},
      {"whole pages: another current page", {1010, 800}, {{794, 1123}, {794, 600}}, 1, TPreviewZoomMode::pzmPages, 125},
      {"whole pages: a landscape page wider than the control", {610, 800}, {{1123, 794}}, 0, TPreviewZoomMode::pzmPages,
       53},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TViewerTablePreview p(true, row.Client);
    p.SetPages(row.Pages);
    p.SetSelPageIndex(row.Selected);
    p.SetZoomMode(row.Mode);
    EXPECT_EQ(p.ZoomFactor(), row.Factor);
    EXPECT_EQ(p.ZoomMode(), row.Mode);
  }
  // A factor clamped to a limit leaves the mode.
  TViewerTablePreview p(true, {110, 800});
  p.SetPages({{5000, 5000}});
  p.SetZoomMode(TPreviewZoomMode::pzmPageWidth);
  EXPECT_EQ(p.ZoomFactor(), 10);
  EXPECT_EQ(p.ZoomMode(), TPreviewZoomMode::pzmNone);
}

TEST(ViewerLayout, ColumnLayoutCentresPagesOnOneAxis) {
  TViewerTablePreview p(true, {1010, 800});
  p.SetPages({{400, 500}, {900, 500}, {1300, 500}, {300, 500}});
  ASSERT_EQ(p.PagesRows().Count(), 4) << "one page a row, whatever fits";
  // The widest page (wider than the area) stands at the left; every centre on its centre line.
  const int64_t axis = (int64_t(p.Bounds(2).Left) + p.Bounds(2).Right) / 2;
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(std::abs((int64_t(p.Bounds(i).Left) + p.Bounds(i).Right) / 2 - axis), 1);
  }
  EXPECT_EQ(p.Bounds(2).Left, 5);
  // The automatic layout puts pages side by side while they fit.
  TViewerTablePreview rows(false, {1010, 800});
  rows.SetPages({{400, 500}, {500, 500}, {1300, 500}, {300, 500}});
  EXPECT_EQ(rows.PagesRows().Count(), 3);
  EXPECT_EQ(rows.PagesRows()[0].FinishIndex, 1);
}

TEST(ViewerLayout, ZoomAnchorKeepsThePointInPlace) {
  struct TRow {
    const char* Name;
    std::optional<TIPoint> Mouse;
    int32_t From, To;
    bool Across;  // the pages are wider than the view at both factors: x holds too
  } rows[] = {
      {"at the mouse", TIPoint{300, 200}, 150, 200, true},
      // Zooming out the narrower content cannot keep x beyond its scroll range.
      {"at the mouse, zooming out", TIPoint{700, 500}, 200, 130, false},
      {"at the mouse between two pages", TIPoint{300, 1128 + 4 - 2000}, 100, 150, false},
      {"at the centre without the mouse", std::nullopt, 150, 300, true},
      {"at the centre, pages narrower than the view", std::nullopt, 100, 60, false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TViewerTablePreview p(true, {1010, 800});
    p.SetPages(std::vector<TISize>(8, TISize{794, 1123}));
    p.SetZoomFactor(row.From);
    p.ScrollTo(600, 2000);
    const TIPoint anchor = row.Mouse ? *row.Mouse : TIPoint{500, 395};
    // The page under the anchor (or the nearest) and the anchor's place on it.
    int32_t page = -1;
    for (int32_t i = 0; i < p.PageCount() && page < 0; ++i)
      if (p.Bounds(i).Top <= anchor.Y && anchor.Y < p.Bounds(i).Bottom + 10) page = i;
    ASSERT_GE(page, 0);
    const TIRect b = p.Bounds(page);
    const double fx = double(anchor.X - b.Left) / b.Width(), fy = double(anchor.Y - b.Top) / b.Height();
    p.Mouse = row.Mouse;
    p.Zoom(row.To);
    ASSERT_EQ(p.ZoomFactor(), row.To);
    const TIRect a = p.Bounds(page);
    EXPECT_LE(std::abs(a.Top + fy * a.Height() - anchor.Y), 1.0);
    if (row.Across) {
      EXPECT_LE(std::abs(a.Left + fx * a.Width() - anchor.X), 1.0);
    }
  }
  // The position itself: (old + anchor) x ratio - anchor + 0.5, rounded to the nearest even.
  TViewerTablePreview p(true);
  p.SetPages({{800, 800}});
  p.SetZoomFactor(100);
  p.SetZoomFactor(150);
  EXPECT_EQ(p.Calculator().ZoomAnchorScrollPosition({100, 40}, {50, 20}), (TIPoint{176, 70}));
}

TEST(ViewerLayout, CurrentPageFollowsScrollingButNotWhileResizing) {
  // Pages 1123 high in a view of 800: the current page is the first whose bottom is at or below the middle.
  TViewerTablePreview p(true, {1010, 800});
  p.SetPages(std::vector<TISize>(6, TISize{794, 1123}));
  std::vector<int32_t> changed;
  p.OnSelectedPageChanged = [&](TCustomPreview&, int32_t i) { changed.push_back(i); };
  p.SetSelPageIndex(0);
  changed.clear();
  const int32_t pageStep = 1123 + 10;
  struct TRow {
    int32_t Top;
    int32_t Page;
  } rows[] = {
      {0, 0},
      {1123 + 5 - 400, 0},      // page 1's bottom exactly at the middle
      {1123 + 5 - 399, 1},      // one pixel further: above the middle
      {3 * pageStep, 3},
      {2 * pageStep + 200, 2},  // back: the current page while its larger part shows
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Top);
    p.ScrollTo(0, row.Top);
    EXPECT_EQ(p.SelPageIndex(), row.Page);
    // The rule computed from the page rectangles alone.
    int32_t expected = p.PageCount() - 1;
    for (int32_t i = 0; i < p.PageCount(); ++i) {
      const TIRect b = p.Bounds(i);
      if (b.Bottom > 0 && b.Top < 800 && b.Bottom >= 400) {
        expected = i;
        break;
      }
    }
    EXPECT_EQ(p.Pages().GetVisibleSelectedPageIndex(-1), expected);
  }
  EXPECT_EQ(changed, (std::vector<int32_t>{1, 3, 2}));
  // Not while resizing or zooming.
  p.Resizing = true;
  p.ScrollTo(0, 5 * pageStep);
  EXPECT_EQ(p.SelPageIndex(), 2);
  p.Resizing = false;
  p.ZoomChanging = true;
  p.ScrollTo(0, 0);
  EXPECT_EQ(p.SelPageIndex(), 2);
  p.ZoomChanging = false;
  p.ScrollTo(0, 10);
  EXPECT_EQ(p.SelPageIndex(), 0);
  EXPECT_GT(p.Scrolled, 0) << "the host hears of every scroll";
  // With no page partly visible the zoom range is the whole document.
  int32_t first = 0, last = 0;
  TViewerTablePreview none(true, {0, 0});
  none.SetPages(std::vector<TISize>(4, TISize{100, 100}));
  none.Calculator().GetZoomRangePages(first, last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 3);
  // The page by a rectangle: the first it meets, else the current page.
  EXPECT_EQ(p.Calculator().PageIndexByRect(p.Bounds(1)), 1);
  EXPECT_EQ(p.Calculator().PageIndexByRect({-100, -100, -50, -50}), p.SelPageIndex());
}

// --- Page size options and the pool --------------------------------------------------

TEST(PreviewPageSize, OptionsDeferToTheMasterAndSwapMargins) {
  TTablePreview p;
  TPreviewPageSizeOptions master(&p, TIPoint{2100, 2970});
  TPreviewPageSizeOptions page(&p, &master);
  EXPECT_FALSE(page.Assigned());
  master.SetMargins({100, 200, 300, 400});
  EXPECT_EQ(page.Margins(), (TIRect{100, 200, 300, 400})) << "read from the master";
  page.SetAssigned(true);
  master.SetMargins({1, 2, 3, 4});
  EXPECT_EQ(page.Margins(), (TIRect{100, 200, 300, 400})) << "copied when assigned";
  EXPECT_EQ(page.Size(), (TIPoint{2100, 2970}));

  TPreviewPageSizeOptions a4(nullptr, TIPoint{2100, 2970});
  a4.SetOrientation(TPreviewPaperOrientation::ppoLandscape);
  EXPECT_EQ(a4.ActualSize(), (TIPoint{2970, 2100}));
  EXPECT_EQ(a4.ActualSizeInPixels(), (TISize{1122, 793}));
  a4.SetSize({100, 100});
  EXPECT_EQ(a4.Size(), (TIPoint{500, 500})) << "not below the minimum useful size";

  // Margins turn with the orientation when the preview swaps them.
  TPreviewPageSizeOptions turned(&p, TIPoint{2100, 2970});
  turned.SetMargins({10, 20, 30, 40});
  turned.SetOrientation(TPreviewPaperOrientation::ppoLandscape);
  EXPECT_EQ(turned.Margins(), (TIRect{40, 10, 20, 30}));
  turned.SetOrientation(TPreviewPaperOrientation::ppoPortrait);
  EXPECT_EQ(turned.Margins(), (TIRect{10, 20, 30, 40}));
  // The minimum useful size stays within what the margins leave.
  turned.SetMinUsefulSize({5000, -3});
  EXPECT_EQ(turned.MinUsefulSize(), (TIPoint{2100 - 40, 0}));
  int changes = 0;
  turned.OnChange = [&](TPreviewPageSizeOptions&) { ++changes; };
  turned.SetHeader(-5);
  turned.SetHeader(0);
  EXPECT_EQ(changes, 0) << "unchanged values tell nothing";
  turned.SetFooter(7);
  EXPECT_EQ(changes, 1);
}

TEST(PreviewPageSize, TheSeventeenthPageReusesTheFirstPicture) {
  TTablePreview p({100000, 100000});
  p.SetPages(std::vector<TISize>(17, TISize{100, 100}));
  TPreviewPageContentCachePool& pool = p.PagesContentCache();
  ASSERT_EQ(pool.Capacity(), 16);
  std::vector<TPreviewPageContentCache*> caches;
  for (int32_t i = 0; i < 16; ++i) {
    TPreviewPageContentCache& cache = pool.Add(&p.Pages()[i]);
    cache.SetDirty(false);
    caches.push_back(&cache);
  }
  ASSERT_TRUE(p.Pages()[0].PartVisible());
  TPreviewPageContentCache& seventeenth = pool.Add(&p.Pages()[16]);
  EXPECT_EQ(&seventeenth, caches[0]);
  EXPECT_EQ(seventeenth.Page(), &p.Pages()[16]);
  EXPECT_TRUE(seventeenth.Dirty());
  EXPECT_EQ(pool.Count(), 16);
  // A page that left the view gives its picture first; the own one is found again.
  p.ScrollTo(0, 0);
  p.SetClient({100000, 100000});
  EXPECT_EQ(&pool.Add(&p.Pages()[16]), caches[0]);
  EXPECT_FALSE(pool.Add(&p.Pages()[5]).Dirty());
  // A removed page frees its picture; a new page takes it.
  pool.Remove(&p.Pages()[5]);
  EXPECT_EQ(&pool.Add(&p.Pages()[0]), caches[5]);
}

// --- Margins, units, texts -----------------------------------------------------------

TEST(PreviewMargins, LimitsValuesAndTexts) {
  TTablePreview p;
  TPreviewPageMargins& m = p.PageMargins();
  // A4 portrait with the minimum useful size 500 x 500.
  EXPECT_EQ(m.Left().GetPageMaxValue(), 2100 - 500 - 254);
  m.Right().SetValue(300);
  m.Right().SetMaxValue(100);
  EXPECT_EQ(m.Right().Value(), 100);
  m.Right().SetMinValue(150);
  EXPECT_EQ(m.Right().MaxValue(), 150);
  EXPECT_EQ(m.Right().Value(), 150);
  EXPECT_EQ(m.Bottom().DisplayText(), QStringLiteral("Bottom Margin: 25.4 mm"));
  p.SetMeasurementUnits(TPreviewMeasurementUnits::pmuInches);
  EXPECT_EQ(m.Bottom().DisplayText(), QStringLiteral("Bottom Margin: 1 in"));
  EXPECT_EQ(m.MarginsByCaption(QStringLiteral("top margin")), &m.Top());
  EXPECT_EQ(m.MarginsByCaption(QStringLiteral("Seitenrand")), nullptr);
  m.Header().SetCaption(QString());
  EXPECT_TRUE(m.Header().IsCaptionAssigned());
  EXPECT_EQ(m.Header().Caption(), QString());
  EXPECT_EQ(m.Footer().Caption(), QStringLiteral("Footer"));
  EXPECT_EQ(m.Footer().Value(), 127);
  // The line of a margin and the value of a position across it.
  p.SetPages({{794, 1123}});
  p.SetMeasurementUnits(TPreviewMeasurementUnits::pmuMillimeters);
  const TIRect page = p.Bounds(0);
  EXPECT_EQ(m.Left().LineRect(), (TIRect{page.Left + 96, page.Top, page.Left + 97, page.Bottom}));
  EXPECT_EQ(m.Left().PosToValue(page.Left + 96), 254) << "the current value's position";
  EXPECT_EQ(m.Left().PosToValue(page.Left + 48), 127);
  EXPECT_EQ(m.Bottom().LineRect().Top, page.Bottom - 96 - 1);
  EXPECT_TRUE(m.Left().HasPoint({page.Left + 98, page.Top + 10}));
  EXPECT_FALSE(m.Left().HasPoint({page.Left + 101, page.Top + 10}));

  struct TRow {
    int64_t Tenths;
    TPreviewMeasurementUnits Units;
    const char* Text;
  } units[] = {
      {254, TPreviewMeasurementUnits::pmuMillimeters, "25.4 mm"}, {254, TPreviewMeasurementUnits::pmuInches, "1 in"},
      {127, TPreviewMeasurementUnits::pmuInches, "0.5 in"},       {100, TPreviewMeasurementUnits::pmuCentimeters, "1 cm"},
      {254, TPreviewMeasurementUnits::pmuPoints, "72 pt"},        {254, TPreviewMeasurementUnits::pmuPicas, "6 pi"},
      {333, TPreviewMeasurementUnits::pmuInches, "1.31 in"},      {1, TPreviewMeasurementUnits::pmuMillimeters, "0.1 mm"},
      {0, TPreviewMeasurementUnits::pmuCentimeters, "0 cm"},      {2970, TPreviewMeasurementUnits::pmuDefault, "297 mm"},
  };
  for (const TRow& row : units) {
    SCOPED_TRACE(row.Text);
    EXPECT_EQ(FormatPreviewMeasurement(row.Tenths, row.Units), QString::fromLatin1(row.Text));
  }
  // Every text of the preview is there.
  for (const char* id : {"sPreviewPage", "sPreviewBottomMargin", "sPreviewHeaderMargin", "sPreviewFooterMargin",
                         "sPreviewLeftMargin", "sPreviewRightMargin", "sPreviewTopMargin", "sPreviewNoPages",
                         "sPreviewUnitsCentimeters", "sPreviewUnitsInches", "sPreviewUnitsMillimeters",
                         "sPreviewUnitsPicas", "sPreviewUnitsPoints", "sPreviewOutOfResources"})
    EXPECT_FALSE(PreviewText(id).isEmpty()) << id;
  EXPECT_EQ(PreviewText("sPreviewPage"), QStringLiteral("&Page"));
}

TEST(PreviewMargins, DraggingALineSetsItsValue) {
  TTablePreview p;
  p.SetPages({{794, 1123}});
  p.SetSelPageIndex(0);
  // The margins follow the selected page's size options.
  p.CurrentPageSizeOptions().SetMargins({254, 254, 254, 254});
  TPreviewPageMargins& m = p.PageMargins();
  ASSERT_EQ(m.Left().Value(), 254);
  const TIRect page = p.Bounds(0);
  // The content region: the margins and the header taken off (an inch is 96 pixels at 100 %).
  p.CurrentPageSizeOptions().SetHeader(127);
  EXPECT_EQ(p.CreatePageContentRegion(p.Pages()[0]),
            (TIRect{page.Left + 96, page.Top + 48, page.Right - 96, page.Bottom - 96}));
  const TIPoint onLeft{page.Left + 97, page.Top + 300};
  EXPECT_TRUE(p.GetHitTestAtPoint(onLeft).Contains(TPreviewHitTest::phtMarginLeft));
  EXPECT_EQ(p.GetCursorAt(onLeft), TPreviewCursor::pcMarginsMoveHorz);
  EXPECT_TRUE(p.MouseDown(TPreviewMouseButton::mbLeft, onLeft, {}, false));
  ASSERT_EQ(p.DraggingMargin(), &m.Left());
  p.MouseMove({onLeft.X + 48, onLeft.Y});
  EXPECT_EQ(m.Left().DraggingValue(), 381);
  p.MouseUp(TPreviewMouseButton::mbLeft, {onLeft.X + 48, onLeft.Y});
  EXPECT_EQ(p.DraggingMargin(), nullptr);
  EXPECT_EQ(m.Left().Value(), 381);
  EXPECT_EQ(p.CurrentPageSizeOptions().Margins().Left, 381) << "written into the page's size options";
  // Off the lines a click toggles the zoom; without margins shown nothing is hit.
  p.SetOptionsView({});
  EXPECT_EQ(p.GetHitTestAtPoint(onLeft), (TPreviewHitTests{TPreviewHitTest::phtPage}));
  EXPECT_EQ(p.GetHitTestAtPoint({-1, 0}), TPreviewHitTests{});
}

// The hints of the margins: a drag with pohShowOnDrag shows its margin's
// name and dragged value from the start, across the line at the line, and
// the hint goes at the mouse up (none without the option); a click that
// selects another page starts the rest's wait again over its margin, not
// when the handler vetoes; a right-button release hides a shown hint.
TEST(PreviewMargins, HintsOfTheDragTheClickAndTheRightButton) {
  TTablePreview p({2000, 1400});  // both pages side by side in view
  p.SetPages({{794, 1123}, {794, 1123}});
  for (int32_t i : {1, 0}) {
    p.SetSelPageIndex(i);
    p.CurrentPageSizeOptions().SetMargins({254, 254, 254, 254});
  }
  TPreviewPageMargins& m = p.PageMargins();
  const TIRect page = p.Bounds(0);
  const TIPoint onLeft{page.Left + 97, page.Top + 300};
  for (const bool option : {true, false}) {
    SCOPED_TRACE(option);
    p.HintShows = 0;
    p.SetOptionsHint(option ? TPreviewOptionsHint{TPreviewOptionHint::pohShowOnDrag} : TPreviewOptionsHint{});
    ASSERT_TRUE(p.MouseDown(TPreviewMouseButton::mbLeft, onLeft, {}, false));
    ASSERT_EQ(p.DraggingMargin(), &m.Left());
    EXPECT_EQ(p.HintShown, option) << "at the drag's start";
    if (option) {
      EXPECT_EQ(p.HintText, QStringLiteral("Left Margin: 25.4 mm"));
      EXPECT_EQ(p.HintPoint, (TIPoint{page.Left + 96, onLeft.Y})) << "across the line at the line";
    }
    p.MouseMove({onLeft.X + 48, onLeft.Y + 7});
    EXPECT_EQ(p.HintShown, option);
    if (option) {
      EXPECT_EQ(p.HintText, QStringLiteral("Left Margin: 38.1 mm"));
      EXPECT_EQ(p.HintPoint, (TIPoint{page.Left + 96 + 48, onLeft.Y + 7}));
    }
    EXPECT_FALSE(p.ShowTimerRunning) << "no rest's hint while dragging";
    p.MouseUp(TPreviewMouseButton::mbLeft, {onLeft.X + 48, onLeft.Y + 7});
    EXPECT_FALSE(p.HintShown) << "gone at the mouse up";
    EXPECT_EQ(p.HintShows, option ? 2 : 0);
    m.Left().SetValue(254);
  }

  // A click that selects page 2 over its left margin starts the wait; the veto keeps it from starting.
  p.SetOptionsHint({TPreviewOptionHint::pohShowForMargins});
  p.SetOptionsZoom({});
  const TIPoint onSecond{p.Bounds(1).Left + 97, p.Bounds(1).Top + 300};
  struct TRow {
    const char* Name;
    bool Veto;
    bool Starts;
  } rows[] = {{"allowed", false, true}, {"vetoed", true, false}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    p.SetSelPageIndex(0);
    p.ShowTimerRunning = false;
    p.OnCanShowMarginHint = [&](TCustomPreview&, bool& can) { can = !row.Veto; };
    ASSERT_TRUE(p.MouseDown(TPreviewMouseButton::mbLeft, onSecond, {}, false));
    EXPECT_EQ(p.SelPageIndex(), 1);
    EXPECT_EQ(p.DraggingMargin(), nullptr) << "a click selecting a page starts no drag";
    EXPECT_EQ(p.ShowTimerRunning, row.Starts);
    p.MouseUp(TPreviewMouseButton::mbLeft, onSecond);
  }
  p.OnCanShowMarginHint = nullptr;
  p.MouseMove(onSecond);
  ASSERT_TRUE(p.ShowTimerRunning);
  p.MarginHintShowTimerFired();
  ASSERT_TRUE(p.HintShown);
  p.MouseUp(TPreviewMouseButton::mbRight, onSecond);
  EXPECT_FALSE(p.HintShown) << "a right-button release hides the hints";
}

TEST(PreviewStorage, OptionsRoundTripThroughSettings) {
  orvotest::TempDir dir;
  const QString file = QString::fromStdString((dir / "preview.ini").string());
  {
    TTablePreview p;
    p.SetZoomStep(25);
    p.SetZoomMode(TPreviewZoomMode::pzmPages);
    p.SetPageXCount(3);
    p.SetPageYCount(2);
    p.SetMeasurementUnits(TPreviewMeasurementUnits::pmuPicas);
    p.SetOptionsHint({TPreviewOptionHint::pohShowOnScroll});
    p.SetOptionsZoom({TPreviewOptionZoom::pozZoomOnMouseRoll});
    QSettings settings(file, QSettings::IniFormat);
    p.SaveToIniFile(settings, QStringLiteral("Viewer/Preview"));
  }
  QSettings settings(file, QSettings::IniFormat);
  EXPECT_EQ(settings.value(QStringLiteral("Viewer/Preview/ZoomMode")).toInt(), int(TPreviewZoomMode::pzmPages));
  EXPECT_EQ(settings.value(QStringLiteral("Viewer/Preview/OptionHint")).toInt(), 4) << "sets as bit masks";
  TTablePreview q;
  q.LoadFromIniFile(settings, QStringLiteral("Viewer/Preview"));
  EXPECT_EQ(q.ZoomStep(), 25);
  EXPECT_EQ(q.ZoomMode(), TPreviewZoomMode::pzmPages);
  EXPECT_EQ(q.PageXCount(), 3);
  EXPECT_EQ(q.PageYCount(), 2);
  EXPECT_EQ(q.MeasurementUnits(), TPreviewMeasurementUnits::pmuPicas);
  EXPECT_TRUE(q.IsZoomOnMouseRoll());
  EXPECT_FALSE(q.IsZoomOnClick());
  // Kept in the user's settings only with the option and a path.
  QCoreApplication::setOrganizationName(QStringLiteral("OrvoTest"));
  QCoreApplication::setApplicationName(QString::fromStdString("viewer-layout-" + dir.Path().filename().string()));
  {
    TTablePreview r;
    r.SetZoomStep(33);
    r.SetRegistryPath(QStringLiteral("Preview"));
    r.StoreOptionsOnDestroy();
    EXPECT_FALSE(QSettings().contains(QStringLiteral("Preview/ZoomStep"))) << "not without the option";
    r.SetOptionsBehavior({TPreviewOptionBehavior::pobStoreInRegistry});
    r.StoreOptionsOnDestroy();
  }
  TTablePreview s;
  s.SetOptionsBehavior({TPreviewOptionBehavior::pobStoreInRegistry});
  s.SetRegistryPath(QStringLiteral("Preview"));
  s.Loaded();
  EXPECT_EQ(s.ZoomStep(), 33);
  QSettings().clear();
}

int main(int argc, char** argv) {
  // The users' regional formats: lengths must not take the German decimal comma.
  qputenv("LC_ALL", "de_DE.UTF-8");
  qputenv("LANG", "de_DE.UTF-8");
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

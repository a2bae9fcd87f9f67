// The viewer's view history, controllers and input routing as tables, with
// a clock the tests set: storing and merging views, the cap, going back and
// forth; click counting; the container's Tab, Enter and Space; cells that
// go; context menus kept per class; the hit-code set; the main controller's
// key table, wheel steps, rotation and make-visible offsets; the router's
// choice of controller. Then the control itself (offscreen) on small files
// written here: keys, the wheel, the hand tool, the sites that record views,
// a change of size, the scroll hint.

#include "pdf/document/pdf_document_registration.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_actions.h"
#include "pdf/viewer/folivexer_controllers.h"
#include "pdf/viewer/folivexer_history.h"
#include "pdf/viewer/folivexer_input.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "pdf/viewer/folivexer_texts.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace pdf;
using K = TFolivexerViewStateChangeType;
using S = TFolivexerShiftFlag;

namespace {

// --- Fakes ---------------------------------------------------------------------------

// A view the tests set, shown by the history's controller.
class TFakeView : public IFolivexerControllerHost, public IFolivexerViewStateHost {
 public:
  // The four answers come straight from fields, so a test can change what the host allows between
  // two calls. ControlledViewer() gives null: no real viewer stands behind these controllers.
  bool CanControllersProcessInput() const override { return Input; }
  bool CanFocusViewer() const override { return Focusable; }
  void FocusViewer() override { ++FocusRequests; }
  TPDFCustomViewer* ControlledViewer() override { return nullptr; }
  // CanStore off refuses every kind. With Zooming on, only a view of kind vsctZooming is accepted,
  // so a scroll that comes with a zoom change is not stored as an entry of its own.
  bool CanStoreViewState(K kind) const override { return CanStore && (!Zooming || kind == K::vsctZooming); }
  TFolivexerViewState GetCurrentViewState() const override { return View; }
  // The state becomes the view first and the callback runs last, so what WhileApplying shows or
  // stores happens while the controller is still in the middle of going to an entry.
  void ApplyViewState(const TFolivexerViewState& state) override {
    View = state;
    ++Applied;
    if (WhileApplying) WhileApplying();
  }
  // Changes the view without recording it; a test calls StoreState() afterwards to do that. The
  // kind is vsctNone here because the kind of an entry is given to StoreState().
  void Show(int32_t page, int32_t top = 0, int32_t zoom = 100, TPDFRotationAngle angle = TPDFRotationAngle::ra0,
            TPreviewZoomMode mode = TPreviewZoomMode::pzmNone) {
    View = TFolivexerViewState(K::vsctNone, page, angle, {0, top}, zoom, mode);
  }

  bool Input = true;
  bool Focusable = true;
  bool CanStore = true;
  bool Zooming = false;
  int FocusRequests = 0;
  int Applied = 0;
  // Runs inside ApplyViewState(); empty by default, and then skipped.
  std::function<void()> WhileApplying;
  TFolivexerViewState View;
};

// A history controller over one fake view, which serves as both of its hosts, and a clock that
// moves only when told. The view and the clock are declared before the controller because its
// constructor takes them, and they outlive it for the same reason.
struct THistoryBench {
  THistoryBench() : Controller(View, View, &Clock) {
    Controller.OnChanged = [this] { ++Changes; };
    // Leaves one entry, the view as it stands, at index 0. Counts in the tests therefore start at
    // 1, and storing three separate pages gives 4.
    Controller.Reset();
  }
  // Shows the page (a scroll position of its own) and records it `after` ms later.
  void Page(int32_t page, int64_t after, K kind = K::vsctScrolling) {
    // The clock moves before the view is stored, so the entry carries the later time and `after`
    // is its distance from the entry stored before. The zoom is kept, and the scroll position of
    // page * 1000 makes pages differ in position as well.
    Clock.Advance(after);
    View.Show(page, page * 1000, View.View.ZoomFactor());
    Controller.StoreState(kind);
  }
  int32_t Count() const { return Controller.History().Count(); }
  int32_t Index() const { return Controller.History().CurrentViewStateIndex(); }
  // The entries before the current one are those one can go back to, and their number equals its
  // index. With 5 entries and index 2 there are 2 back and 5 - 1 - 2 = 2 forward.
  int32_t Back() const { return Index(); }
  int32_t Forward() const { return Count() - 1 - Index(); }

  TFakeView View;
  // Starts at 1000 ms, so three steps of 2500 ms end at 8500.
  TFolivexerManualClock Clock{1000};
  TFolivexerViewStateHistoryController Controller;
  int Changes = 0;
};

// A cell whose answers are fixed when it is made and which only counts its clicks, keeping the
// shift state of the last one. A test can thus tell both whether a click arrived and with which
// keys it came.
class TFakeCell : public TFolivexerCellViewInfo {
 public:
  TFakeCell(TFolivexerContainerController* controller, TIRect bounds, bool focusable, bool widget = false)
      : TFolivexerCellViewInfo(controller), FFocusable(focusable), FWidget(widget) {
    SetBounds(bounds);
  }
  bool CanFocus() const override { return FFocusable; }
  bool IsWidgetViewInfo() const override { return FWidget; }
  void Click(TFolivexerShiftState shift) override {
    ++Clicks;
    LastShift = shift;
  }
  int Clicks = 0;
  TFolivexerShiftState LastShift;

 private:
  bool FFocusable;
  bool FWidget;
};

// A container controller over a tree of fake cells in its bounds.
class TFakeContainer : public TFolivexerContainerController {
 public:
  // The root container is made for this controller and given the whole bounds, then set as the
  // place where the hit test looks for cells. Without that last step no point would find a cell.
  TFakeContainer(IFolivexerControllerHost& host, TIRect bounds)
      : TFolivexerContainerController(host), FRoot(std::make_unique<TFolivexerContainerViewInfo>(this)) {
    FRoot->SetBounds(bounds);
    FHitTest.SetViewInfo(FRoot.get());
  }
  // Cells that go are struck from the controller's references and from the hit test, so the tree
  // is taken down here, while the hit test still exists. reset() empties the pointer before it
  // deletes, so GetViewInfo() gives null meanwhile.
  ~TFakeContainer() override { FRoot.reset(); }
  TFolivexerCellHitTest* GetHitTest() override { return &FHitTest; }
  TFolivexerContainerViewInfo* GetViewInfo() override { return FRoot.get(); }
  // Gets only the keys that the base's KeyDown() does not handle itself: Tab, Enter and Space
  // never reach this list. Returning true for TakenKey alone lets a test choose which container
  // uses a key.
  bool DoKeyDown(int32_t key, TFolivexerShiftState) override {
    Keys.push_back(key);
    return key == TakenKey;
  }
  // Records the turn and leaves it unused, so a router that passes it on must report false to its
  // caller.
  bool MouseWheel(TFolivexerShiftState, int32_t delta, TIPoint) override {
    Wheels.push_back(delta);
    return false;
  }
  // Counts the press and then lets the base do its work, so hot, pressed and focused cells behave
  // as in a real container. The move and the release below do the same.
  void MouseDown(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) override {
    ++Presses;
    TFolivexerContainerController::MouseDown(button, shift, point);
  }
  void MouseMove(TFolivexerShiftState shift, TIPoint point) override {
    ++Moves;
    TFolivexerContainerController::MouseMove(shift, point);
  }
  void MouseUp(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) override {
    ++Releases;
    TFolivexerContainerController::MouseUp(button, shift, point);
  }
  // Without a parent the cell goes into the root. The container owns the cell; the pointer
  // returned is borrowed and ends with the cell, for instance at ClearCells(). The cast holds
  // because the cell was made as a TFakeCell on the line below.
  TFakeCell* Add(TIRect bounds, bool focusable, TFolivexerContainerViewInfo* parent = nullptr, bool widget = false) {
    return static_cast<TFakeCell*>(
        (parent ? parent : FRoot.get())->AddCell(std::make_unique<TFakeCell>(this, bounds, focusable, widget)));
  }
  // A nested container, so that tests can check that cells inside a group take part in the tab
  // order.
  TFolivexerContainerViewInfo* AddContainer(TIRect bounds) {
    auto container = std::make_unique<TFolivexerContainerViewInfo>(this);
    container->SetBounds(bounds);
    return static_cast<TFolivexerContainerViewInfo*>(FRoot->AddCell(std::move(container)));
  }

  // -1 is no Qt key, so by default no key is taken.
  int32_t TakenKey = -1;
  std::vector<int32_t> Keys;
  std::vector<int32_t> Wheels;
  int Presses = 0, Moves = 0, Releases = 0;

 private:
  TFolivexerCellHitTest FHitTest;
  std::unique_ptr<TFolivexerContainerViewInfo> FRoot;
};

// Short form for the tables and calls below; an empty state is written as {} there.
TFolivexerShiftState Shift(std::initializer_list<S> flags) { return TFolivexerShiftState(flags); }

}  // namespace

// --- View history --------------------------------------------------------------------

TEST(ViewHistory, PageChangesApartAndBackAgain) {
  // The pages come 2500 ms apart, beyond the 2000 ms within which scrolls merge, so each makes an
  // entry of its own: the initial view and three pages, four in all. Going back then visits them
  // in reverse and restores page and scroll position alike.
  THistoryBench h;
  EXPECT_FALSE(h.Controller.CanGoToPrevView()) << "after a reset";
  EXPECT_FALSE(h.Controller.CanGoToNextView());
  EXPECT_EQ(h.Controller.CurrentState()->ChangeType(), K::vsctNone);
  for (int32_t page = 1; page <= 3; ++page) h.Page(page, 2500);
  EXPECT_EQ(h.Count(), 4);
  EXPECT_EQ(h.Controller.CurrentState()->TimeStamp(), 1000 + 3 * 2500) << "the time is the clock's";
  for (int32_t expected : {2, 1, 0}) {
    h.Controller.GoToPrevView();
    EXPECT_EQ(h.View.View.CurrentPageIndex(), expected);
    EXPECT_EQ(h.View.View.ScrollPosition().Y, expected * 1000);
  }
  EXPECT_EQ(h.View.View.ChangeType(), K::vsctNone) << "the initial view";
  EXPECT_FALSE(h.Controller.CanGoToPrevView());
  EXPECT_TRUE(h.Controller.CanGoToNextView());
  // At either end the current entry is shown again.
  const int applied = h.View.Applied;
  // The count of applied views tells what happened at the ends: one more for this call, three for
  // the way forward to page 3 and one for the call after it, five together.
  h.Controller.GoToPrevView();
  EXPECT_EQ(h.View.Applied, applied + 1);
  for (int i = 0; i < 3; ++i) h.Controller.GoToNextView();
  EXPECT_EQ(h.View.View.CurrentPageIndex(), 3);
  h.Controller.GoToNextView();
  EXPECT_EQ(h.View.Applied, applied + 5);
  EXPECT_EQ(h.View.View.CurrentPageIndex(), 3);
}

// Each row is a list of steps stored one after the other and the number of entries then found
// behind and ahead of the current one. A step can add an entry, merge with the current one or be
// dropped as equal.
TEST(ViewHistory, StoringMergesDropsAndIgnores) {
  struct TStep {
    K Kind;
    int32_t Page;
    int32_t Zoom;
    int64_t After;  // ms after the step before
  };
  // Two limits show in the rows. Scrolls merge up to and including 2000 ms, not at 2001, and only
  // views of one kind merge: a scroll 10 ms after the reset still gets its own entry, because the
  // initial view is of kind vsctNone.
  struct TRow {
    const char* Name;
    std::vector<TStep> Steps;
    int32_t Back, Forward;
  } rows[] = {
      {"a second of scrolling is one entry",
       {{K::vsctScrolling, 1, 100, 2500}, {K::vsctScrolling, 2, 100, 100}, {K::vsctScrolling, 3, 100, 100},
        {K::vsctScrolling, 4, 100, 200}, {K::vsctScrolling, 5, 100, 300}, {K::vsctScrolling, 6, 100, 300}},
       1, 0},
      {"zoom then scroll within 2 s is two", {{K::vsctZooming, 0, 150, 100}, {K::vsctScrolling, 1, 150, 100}}, 2, 0},
      {"2000 ms still merges", {{K::vsctScrolling, 1, 100, 10}, {K::vsctScrolling, 2, 100, 2000}}, 1, 0},
      {"2001 ms does not", {{K::vsctScrolling, 1, 100, 10}, {K::vsctScrolling, 2, 100, 2001}}, 2, 0},
      {"rotations never merge", {{K::vsctRotation, 1, 100, 10}, {K::vsctRotation, 2, 100, 10}}, 2, 0},
      {"selecting merges", {{K::vsctSelecting, 1, 100, 10}, {K::vsctSelecting, 2, 100, 10}}, 1, 0},
      {"an equal view is not added", {{K::vsctScrolling, 1, 100, 3000}, {K::vsctScrolling, 1, 100, 3000}}, 1, 0},
      // 2 merges with 1's entry, comes out equal to the entry before: the index steps back onto it.
      {"equal to the entry before",
       {{K::vsctScrolling, 1, 100, 3000}, {K::vsctScrolling, 2, 100, 3000}, {K::vsctScrolling, 1, 100, 1000}}, 1, 0},
  };
  // Each row has a bench of its own, so no entry and no time is carried over from the row before.
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    THistoryBench h;
    for (const TStep& step : row.Steps) {
      h.Clock.Advance(step.After);
      // The scroll position follows the page, so two steps on the same page with the same zoom
      // show equal views. Only then can the rows about equality drop a step.
      h.View.Show(step.Page, step.Page * 1000, step.Zoom);
      h.Controller.StoreState(step.Kind);
    }
    EXPECT_EQ(h.Back(), row.Back);
    EXPECT_EQ(h.Forward(), row.Forward);
  }
}

// Going back twice from the fifth entry leaves the index at 2 with two entries ahead. Storing page
// 9 there removes pages 3 and 4, giving the initial view, pages 1, 2 and 9, so one step back from
// page 9 is page 2.
TEST(ViewHistory, ANewViewDropsTheForwardEntries) {
  THistoryBench h;
  for (int32_t page = 1; page <= 4; ++page) h.Page(page, 3000);
  h.Controller.GoToPrevView();
  h.Controller.GoToPrevView();
  EXPECT_EQ(h.Back(), 2);
  EXPECT_EQ(h.Forward(), 2);
  h.Page(9, 3000);
  EXPECT_EQ(h.Back(), 3);
  EXPECT_EQ(h.Forward(), 0);
  EXPECT_FALSE(h.Controller.CanGoToNextView());
  h.Controller.GoToPrevView();
  EXPECT_EQ(h.View.View.CurrentPageIndex(), 2);
}

// Four reasons for not recording a view, each set and then taken away before the next, so that
// every count speaks for one reason alone. The view itself changes each time; only the history
// must stay as it was.
TEST(ViewHistory, LockedRefusedAndZoomingViewsAreNotRecorded) {
  THistoryBench h;
  h.Controller.Lock();
  h.Page(1, 3000);
  EXPECT_EQ(h.Count(), 1) << "locked";
  h.Controller.Unlock();
  h.View.CanStore = false;
  h.Page(2, 3000);
  EXPECT_EQ(h.Count(), 1) << "the viewer refuses (update bracket, no document)";
  h.View.CanStore = true;
  h.View.Zooming = true;
  h.Page(3, 3000);
  EXPECT_EQ(h.Count(), 1) << "a scroll during a zoom change";
  // Same host state as for the scroll before, but now the kind is the one the host lets through,
  // so the count rises to 2.
  h.Page(4, 3000, K::vsctZooming);
  EXPECT_EQ(h.Count(), 2) << "the zoom itself";
  // What showing an entry records is dropped: the history is locked meanwhile.
  h.View.Zooming = false;
  // The callback stores a rotation, a kind that never merges, with another page and position. If
  // the history were open at that moment a new entry would appear, so the unchanged count of 2
  // below proves the lock.
  h.View.WhileApplying = [&] {
    EXPECT_TRUE(h.Controller.IsLocked());
    h.View.Show(7, 7000);
    h.Controller.StoreState(K::vsctRotation);
  };
  h.Controller.GoToPrevView();
  EXPECT_EQ(h.Count(), 2);
  // The lock must end with the call, or no later view would be recorded.
  EXPECT_FALSE(h.Controller.IsLocked());
  EXPECT_GT(h.Changes, 0);
}

TEST(ViewHistory, TheNewestThousandEntriesAreKept) {
  // 1005 pages and the initial view make 1006 entries. With 1000 kept, six have gone from the old
  // end, so index 0 now holds page 6 and the current entry is at 999.
  THistoryBench h;
  for (int32_t page = 1; page <= 1005; ++page) h.Page(page, 3000);
  EXPECT_EQ(h.Count(), TFolivexerViewStateHistory::MaxCount);
  EXPECT_EQ(h.Index(), 999);
  EXPECT_EQ(h.Controller.History().ViewStates(0).CurrentPageIndex(), 6) << "the initial view and pages 1-5 dropped";
  // 999 steps lead from index 999 to 0, the oldest entry still kept, and no further.
  for (int i = 0; i < 999; ++i) h.Controller.GoToPrevView();
  EXPECT_EQ(h.View.View.CurrentPageIndex(), 6);
  EXPECT_FALSE(h.Controller.CanGoToPrevView());
}

TEST(ViewHistory, EqualityLeavesTheTimeOutAndPageSizesTurn) {
  // The two states differ only in their time, 10 against 99999, and count as equal. If the time
  // were compared, staying in one place would add an entry at each store.
  const TFolivexerViewState a(K::vsctScrolling, 3, TPDFRotationAngle::ra180, {5, 6}, 120, TPreviewZoomMode::pzmPages, 10);
  TFolivexerViewState b = a;
  b.SetTimeStamp(99999);
  EXPECT_TRUE(a.IsEqual(b));
  // Each state in the list differs from the first in one field: kind, page, angle, scroll
  // position, zoom or zoom mode. A single difference must be enough to make two views unequal.
  for (const TFolivexerViewState& other :
       {TFolivexerViewState(K::vsctZooming, 3, TPDFRotationAngle::ra180, {5, 6}, 120, TPreviewZoomMode::pzmPages),
        TFolivexerViewState(K::vsctScrolling, 4, TPDFRotationAngle::ra180, {5, 6}, 120, TPreviewZoomMode::pzmPages),
        TFolivexerViewState(K::vsctScrolling, 3, TPDFRotationAngle::ra0, {5, 6}, 120, TPreviewZoomMode::pzmPages),
        TFolivexerViewState(K::vsctScrolling, 3, TPDFRotationAngle::ra180, {5, 7}, 120, TPreviewZoomMode::pzmPages),
        TFolivexerViewState(K::vsctScrolling, 3, TPDFRotationAngle::ra180, {5, 6}, 121, TPreviewZoomMode::pzmPages),
        TFolivexerViewState(K::vsctScrolling, 3, TPDFRotationAngle::ra180, {5, 6}, 120, TPreviewZoomMode::pzmNone)})
    EXPECT_FALSE(a.IsEqual(other));
  // A clock that went back (impossible for the steady clock) never merges.
  TFolivexerViewState earlier = a;
  // 5 lies before the 10 of the first state. The kind is the same and the distance is small, so
  // only the order of the two times can refuse the merge.
  earlier.SetTimeStamp(5);
  EXPECT_FALSE(a.CanMerge(earlier));
  struct TRow {
    TPDFRotationAngle Angle;
    float W, H;
  } rows[] = {{TPDFRotationAngle::ra0, 10, 20}, {TPDFRotationAngle::raPlus90, 20, 10},
              {TPDFRotationAngle::raMinus90, 20, 10}, {TPDFRotationAngle::ra180, 10, 20}};
  // A page of 10 by 20 becomes 20 by 10 when turned by 90 degrees either way and keeps its size at
  // 180.
  for (const TRow& row : rows) {
    const TPointF size = TFolivexerViewState::CalculatePageSize({10, 20}, row.Angle);
    EXPECT_EQ(size.X, row.W);
    EXPECT_EQ(size.Y, row.H);
  }
}

// --- Click counting ------------------------------------------------------------------

TEST(ClickCounting, DistanceButtonsTimeAndTheFifthClick) {
  // Count is the number expected right after this click; After is the time since the click before
  // it in the row.
  struct TClick {
    int64_t After;
    Qt::MouseButton Button;
    int32_t X, Y;
    int32_t Count;
  };
  // The limits are exact. Clicks 4 pixels apart on both axes still belong together, 5 on one axis
  // do not; 500 ms is still in time, 501 is not. After the fourth click the count starts again at
  // 1.
  struct TRow {
    const char* Name;
    std::vector<TClick> Clicks;
  } rows[] = {
      {"in place, quick: up to four, the fifth is 1",
       {{0, Qt::LeftButton, 10, 10, 1},
        {100, Qt::LeftButton, 12, 13, 2},
        {100, Qt::LeftButton, 14, 14, 3},
        {100, Qt::LeftButton, 10, 10, 4},
        {100, Qt::LeftButton, 10, 10, 1},
        {100, Qt::LeftButton, 10, 10, 2}}},
      {"5 pixels apart is never a double click",
       {{0, Qt::LeftButton, 10, 10, 1}, {50, Qt::LeftButton, 15, 10, 1}, {50, Qt::LeftButton, 15, 15, 1},
        {50, Qt::LeftButton, 11, 11, 2}, {50, Qt::LeftButton, 15, 15, 3}}},
      {"the other button counts 1",
       {{0, Qt::LeftButton, 10, 10, 1}, {100, Qt::RightButton, 10, 10, 1}, {100, Qt::RightButton, 10, 10, 2},
        {100, Qt::LeftButton, 10, 10, 1}}},
      {"late clicks count 1",
       {{0, Qt::LeftButton, 10, 10, 1}, {500, Qt::LeftButton, 10, 10, 2}, {501, Qt::LeftButton, 10, 10, 1},
        {3600000, Qt::LeftButton, 10, 10, 1}}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    // A new clock and counter for each row, since the counter remembers the last click. The 500 ms
    // are given here so that the result does not depend on the platform's setting.
    TFolivexerManualClock clock(0);
    TFolivexerClickController counter(&clock, 500);
    EXPECT_EQ(counter.DoubleClickTime(), 500);
    for (const TClick& click : row.Clicks) {
      clock.Advance(click.After);
      counter.Click(click.Button, click.X, click.Y);
      EXPECT_EQ(counter.ClickCount(), click.Count) << "at " << clock.NowMs() << " ms";
    }
  }
  // Without a time given, the platform's.
  TFolivexerClickController platform;
  // This is the value used outside tests, so clicks in the viewer follow the user's own double
  // click speed.
  EXPECT_EQ(platform.DoubleClickTime(), QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

// --- Container controller ------------------------------------------------------------

TEST(ContainerController, TabWrapsBothWaysThroughTheFocusableCellsInTreeOrder) {
  // The cells are added in the order a, one that takes no focus, b, and a group holding d. Tab
  // goes through the tree in that order, entering the group and passing over the second cell, and
  // wraps from d to a.
  TFakeView host;
  TFakeContainer c(host, {0, 0, 400, 100});
  TFakeCell* a = c.Add({0, 0, 10, 10}, true);
  c.Add({20, 0, 30, 10}, false);
  TFakeCell* b = c.Add({40, 0, 50, 10}, true);
  TFolivexerContainerViewInfo* group = c.AddContainer({100, 0, 200, 50});
  TFakeCell* d = c.Add({100, 0, 110, 10}, true, group);
  const TFolivexerShiftState none, back = Shift({S::ssShift});
  struct TRow {
    TFolivexerShiftState Shift;
    TFolivexerCellViewInfo* Expected;
  } rows[] = {{none, a}, {none, b}, {none, d}, {none, a}, {back, d}, {back, b}, {back, a}, {back, d}};
  // The rows run on one controller and each starts from the focus the row before left, so their
  // order matters: the fourth row wraps forward from d to a, the fifth wraps back from a to d.
  for (const TRow& row : rows) {
    EXPECT_TRUE(c.KeyDown(Qt::Key_Tab, row.Shift));
    EXPECT_EQ(c.FocusedCell(), row.Expected);
  }
  EXPECT_GT(host.FocusRequests, 0) << "the viewer takes the window focus";
  // Shift+Tab with no cell focused: the start (-2) lies outside the list, so the first cell.
  c.SetFocusedCell(nullptr);
  EXPECT_EQ(c.GetNextFocusableCell(nullptr, false), a);
  // A cell that cannot take the focus is not focused.
  TFakeCell* e = c.Add({300, 0, 310, 10}, false);
  // d or another cell may have had the focus before; asking for one that cannot take it ends with
  // no focused cell at all.
  c.SetFocusedCell(e);
  EXPECT_EQ(c.FocusedCell(), nullptr);
  // With no cell there is nothing to go to, so the search gives null. Tab is still reported as
  // used, which keeps the focus from leaving the viewer.
  TFakeView lone;
  TFakeContainer empty(lone, {0, 0, 10, 10});
  EXPECT_EQ(empty.GetNextFocusableCell(nullptr, true), nullptr);
  EXPECT_TRUE(empty.KeyDown(Qt::Key_Tab, none));
}

// These keys are used up whether or not a cell has the focus, so they never reach DoKeyDown() or
// another controller. With a focused cell they act as a click on it.
TEST(ContainerController, EnterAndSpaceAreAlwaysTakenAndClickTheFocusedCell) {
  TFakeView host;
  TFakeContainer c(host, {0, 0, 100, 100});
  TFakeCell* a = c.Add({0, 0, 10, 10}, true);
  for (int32_t key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) EXPECT_TRUE(c.KeyDown(key, {}));
  EXPECT_EQ(a->Clicks, 0) << "nothing focused";
  c.SetFocusedCell(a);
  // The key came with Ctrl, yet the click below must show an empty shift state: a cell clicked by
  // key cannot tell which other keys were held.
  EXPECT_TRUE(c.KeyDown(Qt::Key_Space, Shift({S::ssCtrl})));
  EXPECT_EQ(a->Clicks, 1);
  EXPECT_TRUE(a->LastShift.IsEmpty()) << "clicked without shift keys";
  // The fake takes no key by default, so X is recorded and reported as unused.
  EXPECT_FALSE(c.KeyDown(Qt::Key_X, {}));
  EXPECT_EQ(c.Keys, std::vector<int32_t>{Qt::Key_X}) << "other keys go to DoKeyDown";
  // The wrapper takes nothing while the controller cannot process input, and clears a key taken.
  int32_t key = Qt::Key_Space;
  // HandleKeyDown() gets the key by reference. While the host refuses input it returns false and
  // leaves the key; once allowed it returns true and sets the key to 0, which tells the caller
  // that it was used.
  host.Input = false;
  EXPECT_FALSE(c.HandleKeyDown(key, {}));
  host.Input = true;
  EXPECT_TRUE(c.HandleKeyDown(key, {}));
  EXPECT_EQ(key, 0);
}

// Follows one cell through hover, press, release and removal. The Handle... methods are called
// instead of the plain ones because they are the ones that ask the host whether input may be
// processed.
TEST(ContainerController, PressReleaseHotAndCellsThatGo) {
  TFakeView host;
  TFakeContainer c(host, {0, 0, 100, 100});
  TFakeCell* a = c.Add({0, 0, 10, 10}, true);
  const TFolivexerShiftState left = Shift({S::ssLeft});
  c.HandleMouseMove({}, {5, 5});
  EXPECT_EQ(c.HotCell(), a);
  c.HandleMouseDown(Qt::LeftButton, left, {5, 5});
  EXPECT_TRUE(c.LeftMouseButtonPressed());
  EXPECT_EQ(c.PressedCell(), a);
  EXPECT_EQ(c.FocusedCell(), a);
  // The point (50, 50) is outside the cell of 10 by 10, so the press is dropped without a click,
  // and the pressed cell is forgotten all the same.
  c.HandleMouseUp(Qt::LeftButton, {}, {50, 50});
  EXPECT_EQ(a->Clicks, 0) << "released elsewhere";
  EXPECT_EQ(c.PressedCell(), nullptr);
  c.HandleMouseDown(Qt::LeftButton, left, {5, 5});
  // Press and release may be at different points; a click needs only the same cell under both.
  c.HandleMouseUp(Qt::LeftButton, {}, {6, 6});
  EXPECT_EQ(a->Clicks, 1);
  // A right press presses nothing.
  c.HandleMouseDown(Qt::RightButton, Shift({S::ssRight}), {25, 5});
  EXPECT_EQ(c.PressedCell(), nullptr);
  // Leaving must clear the hit test as well as the hot cell, or the last point would go on naming
  // a cell the mouse has left.
  c.HandleMouseLeave({-1, -1});
  EXPECT_EQ(c.HotCell(), nullptr);
  EXPECT_EQ(c.GetHitTest()->HitObject(), nullptr);
  // Nothing while the controller cannot process input.
  host.Input = false;
  // The fake counts in its MouseDown() override, so an unchanged number shows that
  // HandleMouseDown() stopped before calling it.
  const int presses = c.Presses;
  c.HandleMouseDown(Qt::LeftButton, left, {5, 5});
  EXPECT_EQ(c.Presses, presses);
  host.Input = true;
  // A cell that goes leaves every reference.
  c.HandleMouseMove({}, {5, 5});
  c.HandleMouseDown(Qt::LeftButton, left, {5, 5});
  // Asserted, not just expected: the null checks after the cells are cleared would mean nothing if
  // these three had not pointed to the cell first.
  ASSERT_EQ(c.HotCell(), a);
  ASSERT_EQ(c.PressedCell(), a);
  ASSERT_EQ(c.FocusedCell(), a);
  // Deletes the cell, and the local pointer `a` must not be used from here on. The controller may
  // not keep it either, because hot, pressed and focused cells are plain pointers that would
  // outlive it.
  c.GetViewInfo()->ClearCells();
  EXPECT_EQ(c.HotCell(), nullptr);
  EXPECT_EQ(c.PressedCell(), nullptr);
  EXPECT_EQ(c.FocusedCell(), nullptr);
  EXPECT_EQ(c.GetHitTest()->HitObject(), nullptr);
  // The release of a press whose cell has gone: there is nothing left to click, and it must get
  // through without touching the deleted cell.
  c.HandleMouseUp(Qt::LeftButton, {}, {5, 5});
}

// Two menu classes count how often each makes a menu and how often a menu is shown. Four showings
// in all, with only one menu made for each class, prove that menus are kept.
TEST(ContainerController, AMenuIsKeptPerClassAndShownAgainWithoutOne) {
  struct TMenu : TFolivexerPopupMenu {
    // The counter is held by reference, so both classes add to one number.
    explicit TMenu(int& shown) : Shown(shown) {}
    bool Popup(QPoint) override { return ++Shown > 0; }
    int& Shown;
  };
  // Static, because the lambdas that make the menus capture nothing and can still use static
  // variables.
  static int madeA = 0, madeB = 0, shown = 0;
  static const TFolivexerPopupMenuClass classA{"A", [](IFolivexerControllerHost&) -> std::unique_ptr<TFolivexerPopupMenu> {
                                                 ++madeA;
                                                 return std::make_unique<TMenu>(shown);
                                               }};
  static const TFolivexerPopupMenuClass classB{"B", [](IFolivexerControllerHost&) -> std::unique_ptr<TFolivexerPopupMenu> {
                                                 ++madeB;
                                                 return std::make_unique<TMenu>(shown);
                                               }};
  TFakeView host;
  TFakeContainer c(host, {0, 0, 10, 10});
  // Without a class the controller can only show a menu it already has, and it has none yet.
  EXPECT_FALSE(c.ShowPopupMenu({}, nullptr)) << "no class, no menu yet";
  EXPECT_TRUE(c.ShowPopupMenu({}, &classA));
  EXPECT_TRUE(c.ShowPopupMenu({}, &classA));
  EXPECT_EQ(madeA, 1) << "the same class: the same menu";
  EXPECT_TRUE(c.ShowPopupMenu({}, &classB));
  EXPECT_EQ(madeB, 1);
  // The class of the menu shown last is remembered; the call without a class below relies on it.
  EXPECT_EQ(c.PopupMenuClass(), &classB);
  EXPECT_TRUE(c.ShowPopupMenu({}, nullptr)) << "the menu made last";
  EXPECT_EQ(madeA + madeB, 2);
  EXPECT_EQ(shown, 4);
}

// Widget is found only once both Text and Hyperlink are in the set, and no longer when Text is
// taken out. A test for any one shared bit would report it too early.
TEST(HitCodes, ACodeOfSeveralBitsNeedsThemAll) {
  TFolivexerHitCodes codes;
  codes.Include(TFolivexerHitCode::Text);
  EXPECT_TRUE(codes.Contains(TFolivexerHitCode::Text));
  EXPECT_FALSE(codes.Contains(TFolivexerHitCode::Widget));
  codes.Include(TFolivexerHitCode::Hyperlink);
  EXPECT_TRUE(codes.Contains(TFolivexerHitCode::Widget));
  // The cast matters: a plain 1 is an int, and shifting it by 63 is undefined.
  codes.Include(uint64_t(1) << 63);
  EXPECT_TRUE(codes.Contains(uint64_t(1) << 63)) << "64 bits";
  codes.Set(TFolivexerHitCode::Text, false);
  EXPECT_FALSE(codes.Contains(TFolivexerHitCode::Widget));
  // No bits asked for counts as not contained, though an all-bits test on its own would say yes to
  // 0.
  EXPECT_FALSE(codes.Contains(0));
  TFolivexerCellHitTest test;
  // Reset() must leave no code behind, because the same hit test object is used again for the next
  // point.
  test.SetHitCode(TFolivexerHitCode::FindPanel, true);
  EXPECT_TRUE(test.HitAtFindPanel());
  test.Reset();
  EXPECT_TRUE(test.HitCodes().IsEmpty());
}

// --- Main controller's rules ---------------------------------------------------------

TEST(MainControllerRules, TheKeyTable) {
  using C = TFolivexerKeyCommand;
  const TFolivexerShiftState none, alt = Shift({S::ssAlt}), keypad = Shift({S::ssKeypad}),
                                   keypadShift = Shift({S::ssKeypad, S::ssShift});
  // Ctrl has a column of its own because the table takes it as a separate argument and not as part
  // of the shift state. The zoom decides only for Left and Right: up to 100.9 they turn pages,
  // from 101 they scroll.
  struct TRow {
    int32_t Key;
    TFolivexerShiftState Shift;
    bool Ctrl;
    double Zoom;
    C Command;
  } rows[] = {
      {Qt::Key_Left, none, false, 100, C::kcPrevPage},
      {Qt::Key_Left, none, false, 101, C::kcScrollLineLeft},
      {Qt::Key_Left, none, false, 100.9, C::kcPrevPage},
      {Qt::Key_Left, alt, false, 150, C::kcPrevView},
      {Qt::Key_Right, none, false, 100, C::kcNextPage},
      {Qt::Key_Right, none, false, 101, C::kcScrollLineRight},
      {Qt::Key_Right, alt, true, 100, C::kcNextView},
      {Qt::Key_Up, none, false, 100, C::kcScrollLineUp},
      {Qt::Key_Up, alt, false, 100, C::kcScrollLineUp},
      {Qt::Key_Up, none, true, 100, C::kcPrevPage},
      {Qt::Key_Down, none, false, 300, C::kcScrollLineDown},
      {Qt::Key_Down, none, true, 100, C::kcNextPage},
      {Qt::Key_A, none, false, 100, C::kcSwallow},
      {Qt::Key_A, none, true, 100, C::kcSelectAll},
      {Qt::Key_C, none, true, 100, C::kcCopy},
      {Qt::Key_F, none, true, 100, C::kcShowFindPanel},
      {Qt::Key_P, none, false, 100, C::kcSwallow},
      {Qt::Key_P, none, true, 100, C::kcPrint},
      {Qt::Key_Plus, keypad, false, 100, C::kcSwallow},
      {Qt::Key_Plus, keypad, true, 100, C::kcZoomIn},
      {Qt::Key_Plus, keypadShift, true, 100, C::kcRotateClockwise},
      {Qt::Key_Plus, none, true, 100, C::kcNone},
      {Qt::Key_Minus, keypad, false, 100, C::kcSwallow},
      {Qt::Key_Minus, keypad, true, 100, C::kcZoomOut},
      {Qt::Key_Minus, keypadShift, true, 100, C::kcRotateCounterclockwise},
      {Qt::Key_F3, alt, true, 100, C::kcFindNext},
      {Qt::Key_PageDown, none, false, 100, C::kcNone},
      {Qt::Key_Home, none, false, 100, C::kcNone},
      {Qt::Key_B, none, true, 100, C::kcNone},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.Key) + " ctrl " + std::to_string(row.Ctrl) + " zoom " + std::to_string(row.Zoom));
    // Alt wins over the zoom for Left and Right, but changes nothing for Up. Plus and minus count
    // only from the keypad: without that flag plus gives kcNone even with Ctrl, while the keypad's
    // plus without Ctrl is swallowed.
    EXPECT_EQ(TFolivexerKeyTable::Lookup(row.Key, row.Shift, row.Ctrl, row.Zoom), row.Command);
  }
}

// The small calculations of the main controller, checked without a viewer: each function here
// works on its arguments alone, or, for the wheel, on what one object has gathered.
TEST(MainControllerRules, WheelStepsRotationAndOffsets) {
  // Each delta has its expected return value beside it. A step is 120: three turns of 40 give 0, 0
  // and 1 and the fourth starts anew. Turning the other way drops what was gathered: after 100,
  // the -30 counts from zero and -100 more reaches -130, one step back.
  struct TWheel {
    std::vector<int32_t> Deltas;
    std::vector<int32_t> Steps;
  } wheels[] = {
      {{120}, {1}},
      {{-120}, {-1}},
      {{0}, {0}},
      {{0, 0}, {0, 0}},
      {{60, 0, 60}, {0, 0, 1}},  // a gesture edge between fine turns keeps what they added
      {{240, -360}, {2, -3}},
      {{40, 40, 40, 40}, {0, 0, 1, 0}},
      {{100, -30, -100}, {0, 0, -1}},
      {{1, 119}, {0, 1}},
  };
  for (const TWheel& w : wheels) {
    // One object for the whole row, as the rest below 120 is carried from one delta to the next.
    TFolivexerWheelZoomSteps steps;
    std::vector<int32_t> got;
    for (int32_t d : w.Deltas) got.push_back(steps.Add(d));
    EXPECT_EQ(got, w.Steps);
  }
  // Clockwise four times back to none; counterclockwise from none gives +90.
  using A = TPDFRotationAngle;
  std::vector<A> turns;
  A angle = A::ra0;
  // Each turn starts from the result of the one before, so the list shows the full circle and that
  // it closes at ra0.
  for (int i = 0; i < 4; ++i) turns.push_back(angle = TFolivexerController::RotatedAngle(angle, -90));
  EXPECT_EQ(turns, (std::vector<A>{A::raMinus90, A::ra180, A::raPlus90, A::ra0}));
  EXPECT_EQ(TFolivexerController::RotatedAngle(A::ra0, 90), A::raPlus90);
  // 180 + 810 is 990, which is 270 after two full circles are taken off, and 270 is the same as
  // -90.
  EXPECT_EQ(TFolivexerController::RotatedAngle(A::ra180, 720 + 90), A::raMinus90);
  // S and E are the view's ends, A and B those of the range to show. Mode 1 moves the least: 90 to
  // 130 in a view of 0 to 100 needs 30. A range longer than the view, 90 to 300, puts its start at
  // the view's start. Mode 2 puts the start at the middle: 70 - 50 = 20.
  struct TOffset {
    int64_t S, E, A, B;
    int32_t Mode;
    int64_t Expected;
  } offsets[] = {
      {0, 100, 20, 40, 1, 0},     {0, 100, -30, -10, 1, -30}, {0, 100, 90, 130, 1, 30},
      {0, 100, 90, 300, 1, 90},   {0, 100, 70, 90, 2, 20},    {0, 100, -50, -40, 2, -100},
  };
  for (const TOffset& o : offsets) EXPECT_EQ(TFolivexerController::MakeVisibleOffset(o.S, o.E, o.A, o.B, o.Mode), o.Expected);
  // Here the start of the range goes to the start of the view even if it is already visible: 40 -
  // 5 = 35. The row with the empty range 95 to 95 gives 0, not 90.
  struct TContent {
    int64_t S, E, A, B, Expected;
  } contents[] = {{5, 95, 40, 60, 35}, {5, 95, -20, 10, -25}, {5, 95, 95, 95, 0}, {5, 95, 120, 140, 115}};
  for (const TContent& o : contents) EXPECT_EQ(TFolivexerController::ContentOffset(o.S, o.E, o.A, o.B), o.Expected);
  // The left and top edges go up to the next whole number, the right and bottom ones down, so the
  // result never reaches outside the given rectangle. This holds below zero too: -1.5 becomes -1,
  // not -2.
  EXPECT_EQ(TFolivexerController::RoundInward({10.5f, 10.5f, 20.5f, 20.5f}), TIRect(11, 11, 20, 20));
  EXPECT_EQ(TFolivexerController::RoundInward({-1.5f, 2, 3, 4.9f}), TIRect(-1, 2, 3, 4));
}

// --- Routing -------------------------------------------------------------------------

namespace {

// The viewer as the router sees it, with every answer in a field and every call that matters to a
// test counted or recorded.
class TFakeInputHost : public IFolivexerInputHost {
 public:
  bool CanProcessInput() const override { return Loaded; }
  bool IsDocumentLoaded() const override { return Loaded; }
  bool IsSearching() const override { return Searching; }
  bool IsDragging() const override { return Dragging; }
  bool IsFindPanelVisible() const override { return FindPanelVisible; }
  // Like a handler of the key event: it takes a key by setting it to 0, and the return value
  // follows from that. The count rises even if the key is not taken.
  bool RaiseKeyDown(int32_t& key, TFolivexerShiftState) override {
    ++KeyEvents;
    if (key == EventTakes) key = 0;
    return key == 0;
  }
  bool RaiseContextPopup(TIPoint) override { return PopupTaken; }
  // The last in the chain. It takes every key, so a key that no controller used is still reported
  // as used, and this list tells that it came this far.
  bool PreviewKeyDown(int32_t key, TFolivexerShiftState) override {
    PreviewKeys.push_back(key);
    return true;
  }
  void PreviewMouseDown(Qt::MouseButton, TFolivexerShiftState, TIPoint) override { ++PreviewPresses; }
  void PreviewMouseMove(TFolivexerShiftState, TIPoint) override {}
  void PreviewMouseUp(Qt::MouseButton, TFolivexerShiftState, TIPoint) override {}
  void StopScrollAnimation() override {}

  bool Loaded = true, Searching = false, Dragging = false, FindPanelVisible = true, PopupTaken = false;
  // -1 matches no key, so the event takes nothing unless a row says so.
  int32_t EventTakes = -1;
  int KeyEvents = 0, PreviewPresses = 0;
  std::vector<int32_t> PreviewKeys;
};

// A router over three fake containers. The main one covers the whole 800 by 600, and the pane on
// the left and the find panel at the top right lie over parts of it, so the answer for a point
// shows which is asked first.
struct TRouterBench {
  TRouterBench()
      : Main(Controllers, {0, 0, 800, 600}), FindPanel(Controllers, {500, 0, 800, 40}),
        Pane(Controllers, {0, 0, 150, 600}), Router(Host, Main) {
    // The main controller is required by the constructor; these two are set afterwards and stay
    // owned by the bench.
    Router.SetFindPanelController(&FindPanel);
    Router.SetNavigationPaneController(&Pane);
  }
  TFakeView Controllers;
  TFakeInputHost Host;
  TFakeContainer Main, FindPanel, Pane;
  TFolivexerInputRouter Router;
};

}  // namespace

// Each row tells how far a key travels by counting it at every station. A station that takes the
// key must keep it from all the later ones, so the counts after it are 0.
TEST(InputRouting, KeysGoToTheEventTheFindPanelTheMainControllerThenThePreview) {
  TRouterBench r;
  r.FindPanel.TakenKey = Qt::Key_F4;
  // Tab shows 0 everywhere after the event because a container handles it before DoKeyDown(),
  // where the fakes record. F4 is the find panel's key, but with a search running the panel is
  // passed over and the key goes on to the preview.
  struct TRow {
    const char* Name;
    bool Loaded, Searching;
    int32_t Key;
    bool Used;
    int KeyEvents;
    size_t FindPanelKeys, MainKeys, PreviewKeys;
  } rows[] = {
      {"before a load nothing, not even the event", false, false, Qt::Key_Left, false, 0, 0, 0, 0},
      {"the event takes it", true, false, Qt::Key_F9, true, 1, 0, 0, 0},
      {"the find panel takes it", true, false, Qt::Key_F4, true, 1, 1, 0, 0},
      {"the main controller takes Tab", true, false, Qt::Key_Tab, true, 1, 0, 0, 0},
      {"no one: the preview", true, false, Qt::Key_X, true, 1, 1, 1, 1},
      {"no find panel while a search runs", true, true, Qt::Key_F4, true, 1, 0, 1, 1},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    r.Host.Loaded = row.Loaded;
    r.Host.Searching = row.Searching;
    // The counters and lists are cleared for each row because all rows share one bench.
    r.Host.EventTakes = Qt::Key_F9;
    r.Host.KeyEvents = 0;
    r.FindPanel.Keys.clear();
    r.Main.Keys.clear();
    r.Host.PreviewKeys.clear();
    r.Controllers.Input = row.Loaded;
    // A copy, since the router may set the key it is given to 0.
    int32_t key = row.Key;
    EXPECT_EQ(r.Router.KeyDown(key, {}), row.Used);
    EXPECT_EQ(r.Host.KeyEvents, row.KeyEvents);
    EXPECT_EQ(r.FindPanel.Keys.size(), row.FindPanelKeys);
    EXPECT_EQ(r.Main.Keys.size(), row.MainKeys);
    EXPECT_EQ(r.Host.PreviewKeys.size(), row.PreviewKeys);
  }
}

// The router first looks for an active controller, made so by a press, and only then at the point.
// Searching, dragging or having no document leaves every point without a controller.
TEST(InputRouting, TheControllerForAPointAndTheActiveOne) {
  TRouterBench r;
  EXPECT_EQ(r.Router.GetControllerAtPoint({600, 10}), &r.FindPanel) << "the find panel over the pane and pages";
  EXPECT_EQ(r.Router.GetControllerAtPoint({10, 10}), &r.Pane);
  EXPECT_EQ(r.Router.GetControllerAtPoint({300, 300}), &r.Main);
  // Outside all three bounds there is no controller, so callers must be ready for null.
  EXPECT_EQ(r.Router.GetControllerAtPoint({900, 300}), nullptr);
  for (bool* flag : {&r.Host.Searching, &r.Host.Dragging}) {
    *flag = true;
    EXPECT_EQ(r.Router.GetControllerAtPoint({300, 300}), nullptr);
    *flag = false;
  }
  r.Host.Loaded = false;
  EXPECT_EQ(r.Router.GetControllerAtPoint({300, 300}), nullptr);
  r.Host.Loaded = true;

  // A press makes the controller active until the next move: a wheel turn meanwhile is taken.
  r.Router.MouseDown(Qt::LeftButton, Shift({S::ssLeft}), {300, 300});
  EXPECT_EQ(r.Router.ActiveController(), &r.Main);
  EXPECT_EQ(r.Main.Presses, 1);
  EXPECT_EQ(r.Host.PreviewPresses, 1);
  // The point lies over the find panel, yet the main controller got the press and keeps it until
  // the activity ends.
  EXPECT_EQ(r.Router.GetControllerAtPoint({600, 10}), &r.Main) << "the active one first";
  EXPECT_TRUE(r.Router.MouseWheel(Shift({S::ssCtrl}), 120, {300, 300}));
  EXPECT_TRUE(r.Main.Wheels.empty()) << "taken, neither scrolled nor zoomed";
  r.Router.MouseMove(Shift({S::ssLeft}), {310, 300});
  EXPECT_EQ(r.Router.ActiveController(), nullptr);
  EXPECT_EQ(r.Main.Moves, 1);
  // The fake returns false for every turn, and the router must hand that on unchanged for the
  // viewer to scroll.
  EXPECT_FALSE(r.Router.MouseWheel({}, -120, {310, 300})) << "the controller leaves it: the viewer scrolls";
  EXPECT_EQ(r.Main.Wheels, std::vector<int32_t>{-120});
  // Release, enter and leave end the activity too.
  for (int step = 0; step < 3; ++step) {
    // Step 0 ends the activity by a release, 1 by entering and 2 by leaving. The press is repeated
    // each time and checked, so that each step really has an active controller to end.
    r.Router.MouseDown(Qt::LeftButton, Shift({S::ssLeft}), {300, 300});
    ASSERT_NE(r.Router.ActiveController(), nullptr);
    if (step == 0) r.Router.MouseUp(Qt::LeftButton, {}, {300, 300});
    if (step == 1) r.Router.MouseEnter({300, 300});
    if (step == 2) r.Router.MouseLeave({-5, -5});
    EXPECT_EQ(r.Router.ActiveController(), nullptr);
  }
  // Only step 0 sent a release; entering and leaving must not pass for one.
  EXPECT_EQ(r.Main.Releases, 1);
  // Without a document a turn is the viewer's.
  r.Host.Loaded = false;
  // The caller sees false, as for a turn no controller wants, and not the true that a turn during
  // a press gets.
  EXPECT_FALSE(r.Router.MouseWheel({}, 120, {300, 300}));
}

// A move goes to the controller under the mouse, and the others must lose their hot cell with it.
// Otherwise the find panel's cell would stay highlighted after the mouse has gone on to the pages.
TEST(InputRouting, AMoveLeavesTheOtherControllersColdAndMenusFollowThePoint) {
  TRouterBench r;
  TFakeCell* cell = r.FindPanel.Add({600, 5, 650, 35}, true);
  r.Router.MouseMove({}, {610, 10});
  EXPECT_EQ(r.FindPanel.HotCell(), cell);
  r.Router.MouseMove({}, {300, 300});
  EXPECT_EQ(r.FindPanel.HotCell(), nullptr);
  EXPECT_EQ(r.FindPanel.GetHitTest()->HitObject(), nullptr);
  EXPECT_EQ(r.Router.GetCursor({300, 300}), TFolivexerCursor::crDefault);

  static int shown = 0;
  struct TMenu : TFolivexerPopupMenu {
    bool Popup(QPoint) override { return ++shown > 0; }
  };
  static const TFolivexerPopupMenuClass menu{"Page", [](IFolivexerControllerHost&) -> std::unique_ptr<TFolivexerPopupMenu> {
                                               return std::make_unique<TMenu>();
                                             }};
  // Both controllers get their menu beforehand, because a kept menu can be shown again without
  // naming a class. The counter then goes back to 0, so that it holds only what the router's
  // requests show.
  ASSERT_TRUE(r.Main.ShowPopupMenu({}, &menu));
  shown = 0;
  ASSERT_TRUE(r.FindPanel.ShowPopupMenu({}, &menu));
  shown = 0;
  EXPECT_FALSE(r.Router.ContextPopup({610, 10}, {})) << "never over the shown find panel";
  EXPECT_EQ(shown, 0);
  // The same point as before is accepted once the panel is hidden: what counts is whether the
  // panel is shown, not where it lies.
  r.Host.FindPanelVisible = false;
  EXPECT_TRUE(r.Router.ContextPopup({610, 10}, {}));
  EXPECT_TRUE(r.Router.ContextPopup({300, 300}, {}));
  EXPECT_EQ(shown, 2);
  // The viewer's own event comes first. If it takes the request the router reports it as handled,
  // but no menu is shown and the counter stays at 2.
  r.Host.PopupTaken = true;
  EXPECT_TRUE(r.Router.ContextPopup({300, 300}, {}));
  EXPECT_EQ(shown, 2) << "the viewer's event took it";
  r.Host.PopupTaken = false;
  r.Host.Searching = true;
  EXPECT_FALSE(r.Router.ContextPopup({300, 300}, {}));
}

// --- The control ---------------------------------------------------------------------

namespace {

// A PDF of pages of the sizes given (points), each with a filled square, written here.
void WritePdf(const std::filesystem::path& path, const std::vector<std::pair<int, int>>& sizes) {
  // Objects 1 and 2 are the catalog and the page tree. Page i then has object 3 + 2i and its
  // content 4 + 2i, so the second page is 5 and its content 6. The order of the push_back calls
  // below must match these numbers, since an object's number is its place in the list plus 1.
  std::vector<std::string> objects;
  const int count = int(sizes.size());
  std::string kids;
  for (int i = 0; i < count; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
  for (int i = 0; i < count; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(sizes[size_t(i)].first) + " " +
                      std::to_string(sizes[size_t(i)].second) + "] /Contents " + std::to_string(4 + 2 * i) +
                      " 0 R >>");
    const std::string content = "0 0 1 rg 50 50 100 100 re f";
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  std::string file = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The cross-reference table needs the byte where each object starts, so the size is noted
    // before the object is added.
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = file.size();
  // The table has one entry more than there are objects, because entry 0 is the head of the free
  // list.
  file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    // An entry must be exactly 20 bytes long: ten digits, a space, five digits, a space, the
    // letter, a space and the line end. Readers find entries by multiplying, so the space before
    // the line end has to stay.
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    file += line;
  }
  file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  orvotest::WriteFileBytes(path, file);
}

// The directory comes first because the paths are built from it when the members are initialised,
// and the constructor body writes the files only after that. The files go with the directory when
// the struct is destroyed.
struct TFiles {
  orvotest::TempDir Dir;
  std::filesystem::path Twelve = Dir / "twelve.pdf";
  std::filesystem::path Ten = Dir / "ten.pdf";
  std::filesystem::path Empty = Dir / "empty.pdf";
  TFiles() {
    WritePdf(Twelve, std::vector<std::pair<int, int>>(12, {595, 842}));
    WritePdf(Ten, std::vector<std::pair<int, int>>(10, {595, 842}));
    // No sizes at all: an empty list of pages with a count of 0, for the tests of a document
    // without pages.
    WritePdf(Empty, {});
  }
};
// Made at the first call and kept until the program ends, so all tests read the same files and
// none may change them.
const TFiles& Files() {
  static const TFiles files;
  return files;
}
QString Str(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// The control with the live state of Ctrl set by the test; it counts the
// glides that start and those that reach their end.
class TTestViewer : public TFolivexer {
 public:
  // The viewer asks for the live state of Ctrl, which a sent event does not change. Tests that
  // need Ctrl therefore set this flag and also give the modifier with the event.
  bool IsControlKeyHeld() const override { return ControlHeld; }
  bool ControlHeld = false;
  int32_t GlidesStarted = 0;
  int32_t GlidesEnded = 0;

 protected:
  // The base is still called, so a glide runs as usual. A glide that is stopped on its way raises
  // only the first of the two counts.
  void ScrollAnimationStarted() override {
    ++GlidesStarted;
    TFolivexer::ScrollAnimationStarted();
  }
  void ScrollAnimationFinished() override {
    ++GlidesEnded;
    TFolivexer::ScrollAnimationFinished();
  }
};

// Each test gets a viewer of its own, shown and focused, whose history runs on a clock set by the
// test. Views thus merge or stay apart by the time a test states and not by how fast it runs.
class Control : public ::testing::Test {
 protected:
  void SetUp() override {
    FViewer = std::make_unique<TTestViewer>();
    // Pages are drawn without the background renderer, so the tests here need not wait for it.
    FViewer->SetRenderContentInBackground(false);
    FViewer->resize(600, 500);
    FViewer->show();
    // Focus and keys need a window that is really shown, so the test stops here if it does not
    // appear.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FViewer.get()));
    FViewer->activateWindow();
    FViewer->setFocus();
    FClock = std::make_unique<TFolivexerManualClock>(1000);
    // The viewer only borrows the clock. The fixture owns it and must keep it alive until the
    // clock is taken back in TearDown().
    FViewer->ViewStateHistoryController().SetClock(FClock.get());
  }
  void TearDown() override {
    // The history lets go of the clock before anything is destroyed, so the viewer's destructor
    // cannot use it either.
    FViewer->ViewStateHistoryController().SetClock(nullptr);
    FViewer.reset();
  }
  TTestViewer& V() { return *FViewer; }
  // The focus is set again after the load, so that the keys a test sends next go to the viewer.
  void Load(const std::filesystem::path& file = Files().Twelve) {
    V().LoadFromFile(Str(file));
    V().setFocus();
  }
  int32_t Back() const { return FViewer->ViewStateHistory().CurrentViewStateIndex(); }
  int32_t Forward() const {
    const TFolivexerViewStateHistory& h = FViewer->ViewStateHistory();
    return h.Count() - 1 - h.CurrentViewStateIndex();
  }
  // Sends a turn of an ordinary mouse wheel: no pixel delta and no scroll phase, only the angle,
  // where 120 is one notch and a negative value scrolls down. It goes to the viewport, as real
  // turns do, and the return value is not needed.
  void Wheel(int32_t delta, Qt::KeyboardModifiers modifiers = {}, QPoint at = {300, 250}) {
    QWheelEvent event(at, V().viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(V().viewport(), &event);
  }

  std::unique_ptr<TTestViewer> FViewer;
  std::unique_ptr<TFolivexerManualClock> FClock;
};

}  // namespace

// Runs one viewer through the key table by real key events. The parts build on each other: page,
// zoom and scroll position are carried from one block to the next.
TEST_F(Control, KeysBeforeALoadRaiseNoKeyEventAndTheTableAfterwards) {
  std::vector<int32_t> events;
  V().OnKeyDown = [&](TPDFCustomViewer&, int32_t& key, TFolivexerShiftState) { events.push_back(key); };
  QTest::keyClick(&V(), Qt::Key_Down);
  QTest::keyClick(&V(), Qt::Key_A);
  EXPECT_TRUE(events.empty());
  Load();
  ASSERT_TRUE(V().HasViewerFocus());
  QTest::keyClick(&V(), Qt::Key_Down);
  EXPECT_EQ(events, std::vector<int32_t>{Qt::Key_Down});
  EXPECT_EQ(V().TopPos(), 30) << "a line is 30 pixels";
  QTest::keyClick(&V(), Qt::Key_Up);
  EXPECT_EQ(V().TopPos(), 0);
  // The event may take a key.
  V().OnKeyDown = [](TPDFCustomViewer&, int32_t& key, TFolivexerShiftState) {
    // Setting the key to 0 through the reference is how a handler takes it. The view then stays at
    // 0, where the same key moved it by 30 before.
    if (key == Qt::Key_Down) key = 0;
  };
  QTest::keyClick(&V(), Qt::Key_Down);
  EXPECT_EQ(V().TopPos(), 0);
  // Taken off again, or Down would go on being taken in the rest of the test.
  V().OnKeyDown = nullptr;

  // Left and Right page at 100 % (also 100.9), scroll above.
  V().SetCurrentPageIndex(2);
  QTest::keyClick(&V(), Qt::Key_Left);
  EXPECT_EQ(V().CurrentPageIndex(), 1);
  QTest::keyClick(&V(), Qt::Key_Right);
  EXPECT_EQ(V().CurrentPageIndex(), 2);
  V().SetZoomFactorKeepingFraction(100.9);
  ASSERT_FLOAT_EQ(V().ZoomFactorF(), 100.9f);
  QTest::keyClick(&V(), Qt::Key_Left);
  EXPECT_EQ(V().CurrentPageIndex(), 1) << "the fraction is cut off";
  V().OptionsZoom().SetZoomFactor(101);
  ASSERT_TRUE(V().CanScrollHorizontally()) << "the page is wider than 600 pixels";
  // Starts away from both ends of the scroll range, so that a line of 30 to the left (70) and back
  // to the right (100) can both be seen.
  V().ScrollTo(100, V().TopPos());
  const int32_t page = V().CurrentPageIndex();
  QTest::keyClick(&V(), Qt::Key_Left);
  EXPECT_EQ(V().LeftPos(), 70);
  QTest::keyClick(&V(), Qt::Key_Right);
  EXPECT_EQ(V().LeftPos(), 100);
  EXPECT_EQ(V().CurrentPageIndex(), page);
  // Enter, Space, A and the keypad's plus alone are taken and change nothing.
  const int32_t zoom = V().ZoomFactor();
  for (auto [key, modifiers] : std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
           {Qt::Key_Return, {}}, {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_Space, {}}, {Qt::Key_A, {}},
           {Qt::Key_Plus, Qt::KeypadModifier}, {Qt::Key_Minus, Qt::KeypadModifier}}) {
    // The event is built by hand, because the test asks afterwards whether it was accepted, and
    // keyClick() does not tell.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&V(), &press);
    EXPECT_TRUE(press.isAccepted()) << key;
  }
  EXPECT_EQ(V().CurrentPageIndex(), page);
  EXPECT_EQ(V().ZoomFactor(), zoom);
  EXPECT_EQ(V().LeftPos(), 100);
  // With Ctrl held: pages by Up and Down, zoom and turn by the keypad.
  V().ControlHeld = true;
  QTest::keyClick(&V(), Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(V().CurrentPageIndex(), page + 1);
  QTest::keyClick(&V(), Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(V().CurrentPageIndex(), page);
  QTest::keyClick(&V(), Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
  // The zoom step is 10, so 101 becomes 111 and the keypad's minus brings it back to 101.
  EXPECT_EQ(V().ZoomFactor(), zoom + 10);
  QTest::keyClick(&V(), Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(V().ZoomFactor(), zoom);
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(&V(), Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier);
    // Compared with the angle counted from the start, not with the last one, so an error in a
    // single turn shows at that turn. The fourth is -360, which is ra0 again.
    EXPECT_EQ(V().RotationAngle(), TFolivexerController::RotatedAngle(TRotationAngle::ra0, -90 * (i + 1)));
  }
  EXPECT_EQ(V().RotationAngle(), TRotationAngle::ra0);
  V().ControlHeld = false;
  // Tab with no form field in the view: taken, the focus stays.
  QTest::keyClick(&V(), Qt::Key_Tab);
  EXPECT_TRUE(V().HasViewerFocus());
}

TEST_F(Control, TheWheelZoomsWithCtrlScrollsWithoutAndIsTakenAfterAPress) {
  Load();
  V().ControlHeld = true;
  // (angle, phase) with Ctrl held: a turn without vertical delta never zooms.
  struct TTurn {
    // Zoom is the factor expected after this turn, and the turns add up. From 100 a notch down
    // gives 90 and a notch up 100 again. A turn of 60 changes nothing yet; the end of the gesture
    // keeps it, and the next 60 completes a notch to 110.
    QPoint Angle;
    Qt::ScrollPhase Phase;
    int32_t Zoom;
  };
  const TTurn turns[] = {
      {{0, 0}, Qt::NoScrollPhase, 100},   {{0, 0}, Qt::ScrollBegin, 100},  {{0, 0}, Qt::ScrollEnd, 100},
      {{120, 0}, Qt::NoScrollPhase, 100}, {{-120, 0}, Qt::ScrollUpdate, 100}, {{0, -120}, Qt::NoScrollPhase, 90},
      {{0, 120}, Qt::ScrollUpdate, 100},  {{0, 60}, Qt::ScrollUpdate, 100}, {{0, 0}, Qt::ScrollEnd, 100},
      {{0, 60}, Qt::ScrollUpdate, 110},   {{0, -240}, Qt::NoScrollPhase, 90}, {{0, 120}, Qt::NoScrollPhase, 100},
  };
  for (const TTurn& t : turns) {
    SCOPED_TRACE(testing::Message() << t.Angle.x() << "," << t.Angle.y() << " phase " << int(t.Phase));
    const QPoint at(300, 250);
    QWheelEvent event(at, V().viewport()->mapToGlobal(at), QPoint(), t.Angle, Qt::NoButton, Qt::ControlModifier,
                      t.Phase, false);
    QApplication::sendEvent(V().viewport(), &event);
    EXPECT_EQ(V().ZoomFactor(), t.Zoom);
  }
  // 30 four times is 120, so only the last of these turns changes the zoom.
  for (int i = 0; i < 4; ++i) Wheel(30, Qt::ControlModifier);
  EXPECT_EQ(V().ZoomFactor(), 110) << "four fine turns make one notch";
  Wheel(-360, Qt::ControlModifier);
  // -360 is three notches at once: 110 - 30 = 80.
  EXPECT_EQ(V().ZoomFactor(), 80);
  V().ControlHeld = false;
  Wheel(-120);
  EXPECT_GT(V().TopPos(), 0) << "without Ctrl the view scrolls";
  const int32_t top = V().TopPos(), zoom = V().ZoomFactor();
  // A press in the document area, then turns before any move: neither scrolling nor zooming.
  QTest::mousePress(V().viewport(), Qt::LeftButton, {}, {300, 250});
  // Both kinds of turn are tried between press and release, since one could be blocked and the
  // other not. Position and zoom must both stay.
  Wheel(-120);
  V().ControlHeld = true;
  Wheel(120, Qt::ControlModifier);
  V().ControlHeld = false;
  EXPECT_EQ(V().TopPos(), top);
  EXPECT_EQ(V().ZoomFactor(), zoom);
  QTest::mouseRelease(V().viewport(), Qt::LeftButton, {}, {300, 250});
  // After the release the same turn scrolls again, so the block ends with the press.
  Wheel(-120);
  EXPECT_GT(V().TopPos(), top);
  // Without pages Ctrl+wheel is not the controller's (a file without pages loads as none).
  Load(Files().Empty);
  ASSERT_EQ(V().PageCount(), 0);
  V().ControlHeld = true;
  // The controller is called directly first to see its answer; the event sent below then shows
  // that the viewer as a whole leaves the zoom alone too.
  EXPECT_FALSE(V().Controller().MouseWheel(Shift({S::ssCtrl}), 120, {10, 10}));
  Wheel(120, Qt::ControlModifier);
  EXPECT_EQ(V().ZoomFactor(), zoom);
  V().ControlHeld = false;
}

TEST_F(Control, TheHandToolDragsThePagesAndShowsItsHands) {
  Load();
  V().SetHandTool(true);
  ASSERT_TRUE(V().HandTool());
  QTest::mouseMove(V().viewport(), {300, 300});
  EXPECT_EQ(V().viewport()->cursor().shape(), Qt::OpenHandCursor);
  // Page bounds are in content coordinates. Taking off the scroll position gives the place in the
  // viewport, which is what the user sees move.
  const QRect before = V().PageBounds(0).translated(-V().LeftPos(), -V().TopPos());
  QTest::mousePress(V().viewport(), Qt::LeftButton, {}, {300, 300});
  EXPECT_EQ(V().viewport()->cursor().shape(), Qt::ClosedHandCursor);
  // Built by hand so that the move carries the left button as held; the position goes from 300 to
  // 180, and the view must follow by exactly these 120 pixels.
  QMouseEvent move(QEvent::MouseMove, QPointF(310, 180), V().viewport()->mapToGlobal(QPointF(310, 180)), Qt::NoButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(V().viewport(), &move);
  EXPECT_EQ(V().TopPos(), 120) << "dragged up by 120 pixels";
  const QRect after = V().PageBounds(0).translated(-V().LeftPos(), -V().TopPos());
  // The view's position grows while the page moves up on the screen, hence the opposite sign.
  EXPECT_EQ(after.y() - before.y(), -120);
  QTest::mouseRelease(V().viewport(), Qt::LeftButton, {}, {310, 180});
  EXPECT_EQ(V().viewport()->cursor().shape(), Qt::OpenHandCursor);
  // Clearing switches it off.
  V().Clear();
  EXPECT_FALSE(V().HandTool());
  Load();
  // The same gesture over 200 pixels, now with the tool off after the clearing, so a drag alone is
  // shown not to scroll.
  QTest::mousePress(V().viewport(), Qt::LeftButton, {}, {300, 300});
  QMouseEvent again(QEvent::MouseMove, QPointF(300, 100), V().viewport()->mapToGlobal(QPointF(300, 100)), Qt::NoButton,
                    Qt::LeftButton, {});
  QApplication::sendEvent(V().viewport(), &again);
  QTest::mouseRelease(V().viewport(), Qt::LeftButton, {}, {300, 100});
  EXPECT_EQ(V().TopPos(), 0) << "without the hand tool a drag does not scroll";
}

TEST_F(Control, WhatRecordsAViewAndWhatDoesNot) {
  Load();
  EXPECT_EQ(Back(), 0);
  EXPECT_EQ(Forward(), 0);
  EXPECT_FALSE(V().Actions().GoToPrevView->isEnabled());
  // The rows form one story on one viewer, and Back is the total after each step, not its own
  // share. A step that records nothing, or whose view merges with the current entry, repeats the
  // number before it.
  struct TRow {
    const char* Name;
    int64_t After;  // ms after the step before
    std::function<void()> Action;
    int32_t Back;
  } rows[] = {
      {"writing the current page", 3000, [&] { V().SetCurrentPageIndex(5); }, 1},
      {"the wheel scrolls: nothing", 3000, [&] { Wheel(-240); }, 1},
      {"a line down by the key: nothing", 3000, [&] { QTest::keyClick(&V(), Qt::Key_Down); }, 1},
      {"the last page", 3000, [&] { V().GoToLastPage(); }, 2},
      {"within 2 s the first page takes its place", 500, [&] { V().GoToFirstPage(); }, 2},
      {"a rotation", 3000, [&] { V().RotateClockwise(); }, 3},
      {"a zoom", 3000, [&] { V().OptionsZoom().SetZoomFactor(150); }, 4},
      {"within 2 s a zoom mode takes its place", 500,
       [&] { V().OptionsZoom().SetZoomMode(TPreviewZoomMode::pzmPageWidth); }, 4},
      {"a change of size: nothing", 3000, [&] { V().resize(700, 420); }, 4},
      {"page down", 3000, [&] { QTest::keyClick(&V(), Qt::Key_PageDown); }, 5},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    // The clock moves before the action, so the view is stored with the later time. The 3000 ms
    // keep steps apart, the 500 ms let them merge.
    FClock->Advance(row.After);
    row.Action();
    // Lets events that were posted by the action, such as those after a change of size, run before
    // the entries are counted.
    QTest::qWait(20);
    EXPECT_EQ(Back(), row.Back);
    EXPECT_EQ(Forward(), 0);
  }
  EXPECT_TRUE(V().Actions().GoToPrevView->isEnabled());
  // Back over the page, the zoom mode and factor, the rotation, the first page.
  V().Actions().GoToPrevView->trigger();
  EXPECT_EQ(V().ZoomMode(), TPreviewZoomMode::pzmPageWidth);
  V().Actions().GoToPrevView->trigger();
  EXPECT_EQ(V().ZoomFactor(), 100);
  EXPECT_EQ(V().ZoomMode(), TPreviewZoomMode::pzmNone);
  EXPECT_EQ(V().RotationAngle(), TRotationAngle::raMinus90);
  V().Actions().GoToPrevView->trigger();
  EXPECT_EQ(V().RotationAngle(), TRotationAngle::ra0);
  EXPECT_EQ(V().CurrentPageIndex(), 0);
  EXPECT_EQ(V().TopPos(), 0);
  V().Actions().GoToPrevView->trigger();
  EXPECT_EQ(V().CurrentPageIndex(), 5);
  EXPECT_EQ(Back(), 1);
  // Six entries in all, with the index at 1, leave four ahead.
  EXPECT_EQ(Forward(), 4);
  EXPECT_TRUE(V().Actions().GoToNextView->isEnabled());
  // A new load starts a history of one entry.
  Load();
  EXPECT_EQ(Back(), 0);
  EXPECT_EQ(Forward(), 0);
}

// The current entry of the history, not the scroll position, decides where the view goes when the
// pages are laid out anew. The scroll bar is used to part the two, because scrolling with it
// records nothing.
TEST_F(Control, RebuildingThePagesReturnsToTheEntrysPageAndResizingKeepsItInView) {
  Load();
  FClock->Advance(3000);
  V().SetCurrentPageIndex(4);
  // The scroll bar takes the view elsewhere without an entry; a turn of the view comes back to page 5.
  V().verticalScrollBar()->setValue(V().TopPos() + 5000);
  // Asserted so that the check after the rotation really sees a return and not a view that never
  // left.
  ASSERT_GT(V().CurrentPageIndex(), 4);
  FClock->Advance(3000);
  V().RotateCounterclockwise();
  EXPECT_EQ(V().CurrentPageIndex(), 4);
  EXPECT_TRUE(V().IsPageVisible(4));
  // A change of size records nothing and brings the entry's page back into
  // view; the scroll position comes back within the new content.
  V().OptionsZoom().SetZoomMode(TPreviewZoomMode::pzmPageWidth);
  FClock->Advance(3000);
  V().SetCurrentPageIndex(3);
  // Kept to show below that a change of size adds no entry.
  const int32_t back = Back();
  V().verticalScrollBar()->setValue(V().verticalScrollBar()->maximum());
  const int32_t bottom = V().TopPos();
  ASSERT_EQ(V().CurrentPageIndex(), 11);
  // Half as wide in page width mode, so the pages shrink and the content gets shorter. The old
  // scroll position could lie beyond its end, which is why the limit is checked as well.
  V().resize(300, 500);
  QTest::qWait(20);
  EXPECT_EQ(Back(), back);
  EXPECT_LT(V().TopPos(), bottom) << "narrower pages, a shorter content";
  EXPECT_LE(V().TopPos(), V().MaxTopPos());
  EXPECT_TRUE(V().IsPageVisible(3));
}

TEST_F(Control, ALinkActsOnTheReleaseOverItselfAndMenusOpenFromThePage) {
  // A cell that acts when clicked, over the first page.
  struct TLink : TFakeCell, IPDFInteractiveObject {
    using TFakeCell::TFakeCell;
    // Decides whether the cell acts on the press or only on a release over it. The test switches
    // it halfway to see both.
    bool ExecuteOnMouseDown() const override { return OnPress; }
    TPDFInteractiveOperation GetInteractiveOperation() const override { return {}; }
    TFolivexerCursor GetCursor() const override { return TFolivexerCursor::crHandPoint; }
    void Click(TFolivexerShiftState shift) override { TFakeCell::Click(shift); }
    bool OnPress = false;
  };
  Load();
  // The cell lies in content coordinates over the first page and belongs to the pages' container,
  // so the pointer is good only while the document stays loaded.
  auto* link = static_cast<TLink*>(
      V().PagesViewInfo().AddCell(std::make_unique<TLink>(&V().Controller(), TIRect{100, 100, 200, 150}, false)));
  QTest::mouseMove(V().viewport(), {150, 120});
  EXPECT_EQ(V().viewport()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mousePress(V().viewport(), Qt::LeftButton, {}, {150, 120});
  EXPECT_EQ(link->Clicks, 0) << "not on the press";
  // Press and release are at different points within the cell, which still makes a click.
  QTest::mouseRelease(V().viewport(), Qt::LeftButton, {}, {160, 130});
  EXPECT_EQ(link->Clicks, 1);
  // A click by mouse hands on the button that made it, unlike a click by key, which comes with an
  // empty state.
  EXPECT_TRUE(link->LastShift.Contains(S::ssLeft));
  QTest::mousePress(V().viewport(), Qt::LeftButton, {}, {150, 120});
  QTest::mouseRelease(V().viewport(), Qt::LeftButton, {}, {400, 400});
  EXPECT_EQ(link->Clicks, 1) << "released elsewhere";
  link->OnPress = true;
  QTest::mousePress(V().viewport(), Qt::LeftButton, {}, {150, 120});
  EXPECT_EQ(link->Clicks, 2) << "a cell that acts on the press";
  QTest::mouseRelease(V().viewport(), Qt::LeftButton, {}, {150, 120});
  QTest::mouseMove(V().viewport(), {400, 400});
  EXPECT_EQ(V().viewport()->cursor().shape(), Qt::ArrowCursor);
  // The page menu: made once, shown at every request over the document area.
  static int made = 0, shown = 0;
  struct TMenu : TFolivexerPopupMenu {
    bool Popup(QPoint) override { return ++shown > 0; }
  };
  static const TFolivexerPopupMenuClass page{"Page", [](IFolivexerControllerHost& host) -> std::unique_ptr<TFolivexerPopupMenu> {
                                               // With the real viewer as host, the function that
                                               // makes a menu can reach the viewer; the fakes above
                                               // give null here.
                                               EXPECT_NE(host.ControlledViewer(), nullptr);
                                               ++made;
                                               return std::make_unique<TMenu>();
                                             }};
  // Only the address is kept, so the class is static, and the field is set back to null when the
  // test ends.
  V().Controller().PopupMenuClasses().Page = &page;
  bool handled = false;
  for (int i = 0; i < 2; ++i) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, {300, 300}, V().viewport()->mapToGlobal(QPoint(300, 300)));
    QApplication::sendEvent(V().viewport(), &event);
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(shown, 2);
  // The handler notes that it ran and takes the request at once. It holds `handled` by reference
  // and is removed below, before that variable goes.
  V().OnContextPopup = [&](TPDFCustomViewer&, QPoint, bool& taken) { taken = handled = true; };
  QContextMenuEvent event(QContextMenuEvent::Mouse, {300, 300}, V().viewport()->mapToGlobal(QPoint(300, 300)));
  QApplication::sendEvent(V().viewport(), &event);
  EXPECT_TRUE(handled);
  EXPECT_EQ(shown, 2) << "the event took it";
  V().OnContextPopup = nullptr;
  V().Controller().PopupMenuClasses().Page = nullptr;
}

TEST_F(Control, RectanglesAndTheCaretComeIntoView) {
  Load();
  const int32_t back = Back();
  // Mode 2: the rectangle's top to the middle of the view; its page becomes current.
  const QRect page6 = V().PageBounds(6).translated(-V().LeftPos(), -V().TopPos());
  // In viewport coordinates, as the controller expects them: 300 pixels below the top of page 6,
  // which is outside the view at this moment.
  const TRectF rect(float(page6.x() + 20), float(page6.y() + 300), float(page6.x() + 60), float(page6.y() + 320));
  V().Controller().MakeRectVisible(rect, 2, false);
  EXPECT_EQ(V().CurrentPageIndex(), 6);
  const QRect after = V().PageBounds(6).translated(-V().LeftPos(), -V().TopPos());
  // The top of the rectangle, not its centre, lies in the middle of the view.
  EXPECT_EQ(after.y() + 300, V().ClientBounds().Height() / 2);
  // The clock has not moved since the load, yet there is a new entry: the initial view is of
  // another kind, so nothing merges.
  EXPECT_EQ(Back(), back + 1);
  EXPECT_EQ(V().ViewStateHistory().CurrentViewState()->ChangeType(), K::vsctSelecting);
  // Mode 1 by the least shift: a rectangle just below the view comes to its bottom edge.
  const int32_t top = V().TopPos();
  // The rectangle begins 10 pixels below the view and is 20 high, so its bottom is 30 pixels
  // outside. That is the least shift that shows it whole, and the view must move by exactly that.
  const float below = float(V().ClientBounds().Height() + 10);
  V().Controller().MakeRectVisible({50, below, 60, below + 20}, 1, false);
  EXPECT_EQ(V().TopPos(), top + 30);
  // With offsets (link targets): the start to the top left of the content area.
  const QRect page2 = V().PageBounds(2).translated(-V().LeftPos(), -V().TopPos());
  // The last argument asks for the content offset: the rectangle's start goes to the content
  // area's top, even though a smaller shift might do.
  V().Controller().MakeRectVisible({float(page2.x()), float(page2.y() + 100), float(page2.x() + 10), float(page2.y() + 110)},
                                   1, true);
  EXPECT_EQ(V().PageBounds(2).y() + 100 - V().TopPos(), V().GetContentBounds().Top);
  EXPECT_EQ(V().CurrentPageIndex(), 2);
  // The caret of page 10 (page coordinates, y up) into view.
  FClock->Advance(3000);
  // With y pointing up the top, 700, is larger than the bottom, 688, so the rectangle is only
  // empty if read the other way round.
  V().Controller().MakeCaretVisible(10, {100, 700, 101, 688});
  EXPECT_EQ(V().CurrentPageIndex(), 10);
  EXPECT_TRUE(V().IsPageVisible(10));
}

TEST_F(Control, TheScrollHintShowsTheCurrentPage) {
  Load();
  V().SetCurrentPageIndex(6);
  // The signals are sent directly, standing for a user who drags the slider and lets go. The hint
  // depends on them and not on the change of value.
  emit V().verticalScrollBar()->sliderMoved(V().verticalScrollBar()->value());
  auto* hint = V().findChild<QLabel*>(QStringLiteral("PreviewPageNumberHint"));
  ASSERT_NE(hint, nullptr);
  // The index 6 is shown as 7, since users count pages from one.
  EXPECT_EQ(hint->text(), QStringLiteral("Page:  7"));
  EXPECT_TRUE(hint->isVisible());
  emit V().verticalScrollBar()->sliderReleased();
  EXPECT_FALSE(hint->isVisible());
}

// The base's events: the page count's changes, the drawing of each page's
// background and content; the thumb tracking option on the scroll bars.
TEST_F(Control, PageCountAndDrawingEventsFireAndThumbTrackingReachesTheScrollBars) {
  std::vector<int32_t> counts;
  V().OnChangePageCount = [&](TCustomPreview& sender) { counts.push_back(sender.PageCount()); };
  std::set<int32_t> backgrounds, contents;
  // Background and content are told apart by two sets of page indexes. The rectangle must be the
  // page's own bounds, so a handler can draw by it without asking the viewer.
  V().OnDrawPageBackground = [&](TCustomPreview&, QPainter&, const TIRect& rect, int32_t index) {
    EXPECT_EQ(rect, V().Pages()[index].Bounds());
    backgrounds.insert(index);
  };
  V().OnDrawPageContent = [&](TCustomPreview&, QPainter&, const TIRect&, int32_t index) {
    // The page's background must have been drawn before its content, or the one would cover the
    // other.
    EXPECT_TRUE(backgrounds.count(index));
    contents.insert(index);
  };
  Load();
  EXPECT_EQ(counts, std::vector<int32_t>{12});
  QImage image(V().viewport()->size(), QImage::Format_RGB32);
  // Drawing into a picture makes the paint happen now, so the sets are filled whether or not the
  // window was painted before.
  V().viewport()->render(&image);
  EXPECT_FALSE(contents.empty());
  EXPECT_EQ(contents, backgrounds);
  EXPECT_TRUE(contents.count(0));
  V().Clear();
  // Clearing counts as a change to 0 pages, and loading raised a single event with the final
  // number, not one for each page.
  EXPECT_EQ(counts, (std::vector<int32_t>{12, 0}));
  EXPECT_TRUE(V().verticalScrollBar()->hasTracking());
  // The options are read as a copy, changed and set back as a whole; changing the copy alone has
  // no effect on the viewer.
  TPreviewOptionsBehavior behaviour = static_cast<TCustomPreview&>(V()).OptionsBehavior();
  behaviour.Exclude(TPreviewOptionBehavior::pobThumbTracking);
  V().SetOptionsBehavior(behaviour);
  Load();
  // Both bars are checked after another load, so the option must hold for a new document too.
  EXPECT_FALSE(V().verticalScrollBar()->hasTracking());
  EXPECT_FALSE(V().horizontalScrollBar()->hasTracking());
}

// A viewer keeping its options in the user's settings writes them as it goes
// and the next one reads them when first shown.
TEST(ViewerStorage, OptionsAreStoredOnDestructionAndReadOnTheFirstShow) {
  orvotest::TempDir dir;
  // QSettings finds its store by these two names, so they are set before any viewer is made. The
  // temporary directory's name is part of the second, which keeps the store apart from other
  // programs and other runs.
  QCoreApplication::setOrganizationName(QStringLiteral("OrvoTest"));
  QCoreApplication::setApplicationName(QString::fromStdString("viewer-input-" + dir.Path().filename().string()));
  // Makes a viewer with the option and the path set, but not shown. Both viewers are made the same
  // way, so the second looks for its values where the first wrote them.
  const auto storing = [] {
    auto viewer = std::make_unique<TFolivexer>();
    TPreviewOptionsBehavior behaviour = static_cast<TCustomPreview&>(*viewer).OptionsBehavior();
    behaviour.Include(TPreviewOptionBehavior::pobStoreInRegistry);
    viewer->SetOptionsBehavior(behaviour);
    viewer->SetRegistryPath(QStringLiteral("Viewer"));
    return viewer;
  };
  {
    // The end of the block destroys the first viewer, and that is the moment at which the changed
    // step is written. It was never shown, so writing does not depend on that.
    auto first = storing();
    first->SetZoomStep(33);
  }
  EXPECT_EQ(QSettings().value(QStringLiteral("Viewer/ZoomStep")).toInt(), 33);
  auto second = storing();
  // Between creation and the first show a viewer has its defaults; whoever reads an option earlier
  // does not see the stored value.
  EXPECT_EQ(second->ZoomStep(), 10) << "read only when shown";
  second->show();
  EXPECT_EQ(second->ZoomStep(), 33);
  // Goes before the settings are cleared, because its destructor writes to them as well and would
  // fill them again.
  second.reset();
  QSettings().clear();
}

// With smooth scrolling a new current page is glided to: a short animation
// of the scroll position that ends with the page in view and current (told
// once, on arrival, not for the pages passed on the way); the
// page number box's writes glide too, MakePageVisibleAt never does, and
// without the option nothing animates.
TEST_F(Control, SmoothScrollingGlidesToTheNewCurrentPage) {
  Load();
  std::vector<int32_t> changed;
  // Collects the pages told to the user's handler, in order, so a repeated or an early report
  // shows up in the comparison.
  V().OnSelectedPageChanged = [&](TPDFCustomViewer&, int32_t index) { changed.push_back(index); };
  V().SetCurrentPageIndex(3);
  EXPECT_EQ(V().ScrollAnimation(), nullptr) << "off by default";
  EXPECT_EQ(V().CurrentPageIndex(), 3);
  V().SetSmoothScrolling(true);
  // The jump to page 3 before has filled the list; from here on it must hold only what the glide
  // reports.
  changed.clear();
  const int32_t before = V().TopPos();
  V().SetCurrentPageIndex(8);
  ASSERT_NE(V().ScrollAnimation(), nullptr);
  EXPECT_EQ(V().ScrollAnimation()->duration(), TPDFDocumentCustomViewer::ScrollAnimationTime);
  EXPECT_EQ(V().TopPos(), before) << "the view has not jumped";
  // The pages passed on the way are not told; the arrival is, once.
  int32_t toldWhileRunning = 0;
  // Adds the number of pages told so far at every step of the animation. The sum stays 0 only if
  // nothing was told at any step, and a report too early cannot be hidden by a later one.
  QObject::connect(V().ScrollAnimation(), &QVariantAnimation::valueChanged, &V(),
          [&] { toldWhileRunning += int32_t(changed.size()); });
  // The viewer gives up its animation at the end, so a null pointer is the sign that the glide is
  // over.
  ASSERT_TRUE(QTest::qWaitFor([this] { return V().ScrollAnimation() == nullptr; }, 10000));
  EXPECT_EQ(toldWhileRunning, 0);
  EXPECT_EQ(V().CurrentPageIndex(), 8);
  EXPECT_TRUE(V().IsPageVisible(8));
  EXPECT_EQ(changed, std::vector<int32_t>{8});
  // Stopped half way by a jump: the jump holds, the glide's target is forgotten.
  V().SetCurrentPageIndex(1);
  ASSERT_NE(V().ScrollAnimation(), nullptr);
  // A jump during a glide must end it at once. If the animation or its target lived on, the next
  // events would draw the view back towards page 1, which the processEvents() below would bring
  // out.
  V().MakePageVisibleAt(10);
  EXPECT_EQ(V().ScrollAnimation(), nullptr);
  EXPECT_EQ(V().CurrentPageIndex(), 10);
  QApplication::processEvents();
  EXPECT_EQ(V().CurrentPageIndex(), 10);
  V().SetSmoothScrolling(false);
  V().SetCurrentPageIndex(2);
  EXPECT_EQ(V().ScrollAnimation(), nullptr);
  EXPECT_EQ(V().CurrentPageIndex(), 2);
}

// Page keys with smooth scrolling glide: PgDn twice in a row is one glide
// to page 2, the second step going on from the first one's target; the
// current page stays until the glide ends, then page 2 is told once and one
// view is recorded (the clock moves on during the glide, so a view recorded
// at its start would not merge with the one at its end). A wheel turn
// during a glide stops it where the wheel puts the view. Without smooth
// scrolling each key moves at once.
TEST_F(Control, PageKeysGlideWithSmoothScrollingAndAWheelTurnStopsTheGlide) {
  Load(Files().Ten);
  std::vector<int32_t> changed;
  V().OnSelectedPageChanged = [&](TPDFCustomViewer&, int32_t index) { changed.push_back(index); };
  V().SetSmoothScrolling(true);
  // Compared after the glide to show that two keys and many steps recorded one view.
  const int32_t entries = V().ViewStateHistory().Count();
  QTest::keyClick(&V(), Qt::Key_PageDown);
  QTest::keyClick(&V(), Qt::Key_PageDown);
  QVariantAnimation* glide = V().ScrollAnimation();
  ASSERT_NE(glide, nullptr);
  EXPECT_EQ(V().GlidesStarted, 1) << "one glide";
  // During a glide the view state names the page it is heading for, while CurrentPageIndex() still
  // names the old one. The second key press counts on from the target: 0, then 1, then 2.
  EXPECT_EQ(V().GetCurrentViewState().CurrentPageIndex(), 2) << "its target";
  EXPECT_EQ(V().CurrentPageIndex(), 0);
  std::set<int32_t> currentOnTheWay;
  // Each step moves the clock by 3000 ms, beyond the time within which views merge. A view
  // recorded at the start and another at the end would thus be two entries and fail the count
  // below.
  QObject::connect(glide, &QVariantAnimation::valueChanged, &V(), [&] {
    currentOnTheWay.insert(V().CurrentPageIndex());
    FClock->Advance(3000);
  });
  ASSERT_TRUE(QTest::qWaitFor([this] { return V().ScrollAnimation() == nullptr; }, 10000));
  QObject::disconnect(glide, nullptr, &V(), nullptr);
  EXPECT_EQ(currentOnTheWay, std::set<int32_t>{0}) << "unchanged until the glide ends";
  EXPECT_EQ(V().GlidesEnded, 1);
  EXPECT_EQ(V().CurrentPageIndex(), 2);
  // The glide ends where a jump would have put the page: its top at the top of the content area,
  // not merely somewhere in view.
  EXPECT_EQ(V().PageBounds(2).top() - V().TopPos(), V().GetContentBounds().Top) << "its top at the top";
  EXPECT_EQ(changed, std::vector<int32_t>{2});
  EXPECT_EQ(V().ViewStateHistory().Count(), entries + 1);
  EXPECT_EQ(V().ViewStateHistory().CurrentViewState()->CurrentPageIndex(), 2);

  // A wheel turn half way: the glide stops, the view stays where the wheel put it.
  changed.clear();
  QTest::keyClick(&V(), Qt::Key_End);
  ASSERT_NE(V().ScrollAnimation(), nullptr);
  const int32_t before = V().TopPos();
  Wheel(-120);
  EXPECT_EQ(V().ScrollAnimation(), nullptr);
  // One notch scrolls as many lines as the system is set to, of 30 pixels each. The sum starts
  // from the position at the moment of the turn, not from the glide's target.
  EXPECT_EQ(V().TopPos(), before + QApplication::wheelScrollLines() * 30);
  const int32_t put = V().TopPos();
  QApplication::processEvents();
  EXPECT_EQ(V().TopPos(), put);
  EXPECT_EQ(V().GlidesEnded, 1) << "stopped, not ended";
  // With the glide gone, the view state must describe the real position again, or the next key
  // press would count on from a target that was never reached.
  EXPECT_EQ(V().GetCurrentViewState().CurrentPageIndex(), V().CurrentPageIndex()) << "no target left";
  EXPECT_LT(V().CurrentPageIndex(), 9);
  // So does the scroll bar's own scrolling (a click into its groove here).
  QTest::keyClick(&V(), Qt::Key_Home);
  ASSERT_NE(V().ScrollAnimation(), nullptr);
  const int32_t from = V().TopPos();
  // Acts as a click into the groove does: the bar changes its own value, without a call to the
  // viewer to move the pages.
  V().verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(V().ScrollAnimation(), nullptr);
  EXPECT_EQ(V().TopPos(), from + V().verticalScrollBar()->pageStep());

  // Smooth scrolling off: each key moves at once and is told.
  V().SetSmoothScrolling(false);
  V().MakePageVisibleAt(0);
  changed.clear();
  QTest::keyClick(&V(), Qt::Key_PageDown);
  QTest::keyClick(&V(), Qt::Key_PageDown);
  EXPECT_EQ(V().ScrollAnimation(), nullptr);
  EXPECT_EQ(V().CurrentPageIndex(), 2);
  // Both pages are told, in contrast to the glide, where the first was only passed.
  EXPECT_EQ(changed, (std::vector<int32_t>{1, 2}));
}

// Margin hints with a clock set by the test: a rest over a margin of the
// selected page shows its name and value after the delay, the hint goes 10 s
// later (checked by the repeating timer), never with the option off.
TEST_F(Control, AMarginHintShowsAfterTheDelayAndGoesAfterTenSeconds) {
  Load();
  QApplication::setActiveWindow(&V());
  // A clock of its own for the hint, besides the fixture's clock for the history. The timers are
  // real ones, but the ten seconds are measured by this clock.
  TFolivexerManualClock clock(5000);
  V().SetMarginHintClock(&clock);
  TPreviewOptionsView view = static_cast<TCustomPreview&>(V()).OptionsView();
  view.Include(TPreviewOptionView::povMargins);
  V().SetOptionsView(view);
  V().SetCurrentPageIndex(0);
  const TIRect line = V().PageMargins().Left().LineRect();
  ASSERT_FALSE(line.IsEmpty());
  // 200 pixels down the line, well off its upper end, where the top margin's line might be found
  // instead.
  const TIPoint on{line.Left, line.Top + 200};
  ASSERT_EQ(V().MarginAtPoint(on), &V().PageMargins().Left());
  // Off comes first, while no timer has been started yet, so an active one can only come from this
  // round.
  for (const bool option : {false, true}) {
    SCOPED_TRACE(option);
    TPreviewOptionsHint hints = V().OptionsHint();
    if (option) {
      hints.Include(TPreviewOptionHint::pohShowForMargins);
    } else {
      hints.Exclude(TPreviewOptionHint::pohShowForMargins);
    }
    V().SetOptionsHint(hints);
    // The mouse goes 40 pixels aside and then onto the line, so that the second move is one that
    // reaches the margin and not a rest on it.
    V().MouseMove({on.X + 40, on.Y});
    V().MouseMove(on);
    QTimer* show = V().MarginHintTimer(true);
    if (!option) {
      EXPECT_TRUE(!show || !show->isActive()) << "no hint without the option";
      continue;
    }
    ASSERT_NE(show, nullptr);
    EXPECT_TRUE(show->isActive());
    EXPECT_EQ(show->interval(), TCustomPreview::MarginHintDelay);
    EXPECT_TRUE(!V().MarginHintWindow() || !V().MarginHintWindow()->isVisible()) << "not before the delay";
    // The timer's signal is sent by hand instead of waiting for the delay; the direct connection
    // runs the viewer's reaction before the next line.
    QMetaObject::invokeMethod(show, "timeout", Qt::DirectConnection);
    QLabel* hint = V().MarginHintWindow();
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), V().PageMargins().Left().DisplayText());
    EXPECT_TRUE(hint->text().startsWith(QStringLiteral("Left Margin: ")));
    QTimer* hide = V().MarginHintTimer(false);
    ASSERT_NE(hide, nullptr);
    // 9000 ms are too few, and with 1001 more it is 10001. The hiding timer only asks the clock
    // each time it fires, so the hint may stay although the timer has fired, and the timer must
    // stop once the hint is gone.
    clock.Advance(9000);
    QMetaObject::invokeMethod(hide, "timeout", Qt::DirectConnection);
    EXPECT_TRUE(hint->isVisible()) << "9 s on";
    clock.Advance(1001);
    QMetaObject::invokeMethod(hide, "timeout", Qt::DirectConnection);
    EXPECT_FALSE(hint->isVisible()) << "gone after 10 s";
    EXPECT_FALSE(hide->isActive());
    // A move off the margin ends a waiting hint.
    V().MouseMove({on.X + 40, on.Y});
    // The earlier hint has gone, so a new rest on the line starts the delay again, and leaving
    // before it is over must stop the timer without showing anything.
    V().MouseMove(on);
    EXPECT_TRUE(show->isActive());
    V().MouseMove({on.X + 40, on.Y});
    EXPECT_FALSE(show->isActive());
  }
  // The clock is a local variable and ends with this function, before TearDown() destroys the
  // viewer, so the viewer has to let go of it here.
  V().SetMarginHintClock(nullptr);
}

// A shown margin hint goes when another widget takes the focus (the
// control, not its viewport, has the focus) and the mouse position is
// forgotten. The hint stands off the mouse by the margin's direction: a
// forward vertical margin's to its left, a forward horizontal one's above
// it, the others' below and to the right.
TEST_F(Control, AMarginHintGoesWithTheFocusAndStandsOffByTheMarginsDirection) {
  Load();
  QApplication::setActiveWindow(&V());
  TPreviewOptionsView view = static_cast<TCustomPreview&>(V()).OptionsView();
  view.Include(TPreviewOptionView::povMargins);
  V().SetOptionsView(view);
  V().SetOptionsHint({TPreviewOptionHint::pohShowForMargins});
  // The whole page in view, every margin line on the screen.
  V().OptionsZoom().SetZoomMode(TPreviewZoomMode::pzmPages);
  V().SetCurrentPageIndex(0);
  TPreviewPageMargins& margins = V().PageMargins();
  // Brings the mouse to a margin's line and lets the hint appear at once. The result is the mouse
  // position on the screen, or nothing if the line is empty, another margin is found there or the
  // delay did not start.
  const auto showAt = [&](TPreviewPageMargin& margin) -> std::optional<QPoint> {
    const TIRect line = margin.LineRect();
    if (line.IsEmpty()) return std::nullopt;
    // A point on the line, off its ends.
    const TIPoint on = margin.IsVertical() ? TIPoint{line.Left, line.Top + 200} : TIPoint{line.Left + 200, line.Top};
    if (V().MarginAtPoint(on) != &margin) return std::nullopt;
    // Off in both directions, so that the point lies away from upright and level lines alike.
    V().MouseMove({on.X + 40, on.Y + 40});
    V().MouseMove(on);
    QTimer* show = V().MarginHintTimer(true);
    if (!show || !show->isActive()) return std::nullopt;
    QMetaObject::invokeMethod(show, "timeout", Qt::DirectConnection);
    return V().viewport()->mapToGlobal(QPoint(on.X, on.Y));
  };
  // Offset gives the hint's top left corner relative to the mouse. It needs the size of the hint
  // for the left and top margins: a hint 100 wide beside the left margin starts 105 pixels to the
  // left and 5 below.
  struct TRow {
    const char* Name;
    TPreviewPageMargin* Margin;
    std::function<QPoint(QSize)> Offset;
  } rows[] = {
      {"left", &margins.Left(), [](QSize s) { return QPoint(-(s.width() + 5), 5); }},
      {"top", &margins.Top(), [](QSize s) { return QPoint(5, -(s.height() + 5)); }},
      {"right", &margins.Right(), [](QSize) { return QPoint(5, 5); }},
      {"bottom", &margins.Bottom(), [](QSize) { return QPoint(5, 5); }},
  };
  int32_t placed = 0;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::optional<QPoint> at = showAt(*row.Margin);
    ASSERT_TRUE(at);
    QLabel* hint = V().MarginHintWindow();
    ASSERT_TRUE(hint && hint->isVisible());
    EXPECT_EQ(hint->text(), row.Margin->DisplayText());
    // Near an edge of the screen the hint is moved to stay on it, so its place is compared only
    // where the expected rectangle fits.
    const QRect work = V().screen()->availableGeometry();
    const QRect expected(*at + row.Offset(hint->size()), hint->size());
    // Where the work area does not cut it.
    if (work.contains(expected)) {
      EXPECT_EQ(hint->geometry(), expected);
      ++placed;
    }
    // Each row then starts without a hint, and a hint left over from the row before cannot pass
    // for the new one.
    V().HideHints();
  }
  // Makes sure the condition above did not skip a row: all four margins must have been compared.
  EXPECT_EQ(placed, 4);

  // Another widget takes the focus: the hint goes.
  ASSERT_TRUE(showAt(margins.Left()));
  ASSERT_TRUE(V().MarginHintWindow()->isVisible());
  // A child of the viewer, so it shares its window and takes only the focus, not the active
  // window. It is destroyed at the end of this function, before the viewer, and its parent forgets
  // it then.
  QLineEdit other(&V());
  other.show();
  // The focus is put on the control first, since the hint goes when the control loses it, and
  // showing the line edit might have changed it.
  V().setFocus();
  ASSERT_TRUE(V().hasFocus());
  other.setFocus();
  ASSERT_TRUE(other.hasFocus());
  EXPECT_FALSE(V().MarginHintWindow()->isVisible());
  // The delay must not run on either, or a hint would appear while the user is typing elsewhere.
  EXPECT_FALSE(V().MarginHintTimer(true)->isActive());
}

TEST_F(Control, TheOpenDialogFilterTakesBothLetterCases) {
  // Both spellings are listed because a file dialog may compare names by case, and then *.pdf
  // alone would hide files ending in .PDF.
  EXPECT_EQ(FolivexerText("sFolivexerOpenDialogFilter"), QStringLiteral("PDF Document (*.pdf *.PDF)"));
}

int main(int argc, char** argv) {
  // Has to come before QApplication, which picks its platform on construction. A platform already
  // chosen in the environment stays, so the tests can also be watched on a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The registrations are made once for the whole program, before any test makes a viewer or loads
  // a file.
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

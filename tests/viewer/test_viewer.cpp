// The viewer control headless: loading and its events, pictures drawn on
// the background thread against "pdfprobe render", the order pictures are
// asked for, unloading while drawing, every toolbar action, and files that
// do not load.

#include "pdf/document/pdf_document_registration.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_actions.h"
#include "pdf/viewer/folivexer_renderer.h"
#include "tests/viewer/viewer_support.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace pdf;
using viewertest::DifferingPixels;
using viewertest::Fixtures;
using viewertest::ProbeRender;
using viewertest::Str;
using viewertest::WaitDrawn;

namespace {

// The space the viewer leaves around its pages: 4 pixels and the page's 1-pixel border.
constexpr int kIndent = 5;

// A page side at a zoom: its pixels at 100 % (points x 4/3, to the nearest,
// ties to even) times the zoom / 100, to the nearest again.
int ZoomedSide(double points, int zoom) {
  // In the default rounding mode nearbyint takes ties to even; its result is whole, so llround
  // only converts it. 595 points are 793.33 and give 793 pixels.
  const long long at100 = std::llround(std::nearbyint(points * 4 / 3));
  const long long n = at100 * zoom;
  long long q = n / 100;
  const long long r = n % 100;
  // Rounds n / 100 to the nearest whole number, ties to even, in integers. 793 pixels at 50 % are
  // 39650: q is 396 with 50 left over, and being even it stays. At 150 % they are 118950: q is
  // 1189, odd, and becomes 1190.
  if (r > 50 || (r == 50 && (q & 1))) ++q;
  return int(q);
}

// Each test gets a new viewer that is already shown, with no document loaded. V() and A()
// dereference FViewer without a check, so a test that destroys the viewer must not use them until
// it has made another.
class Viewer : public ::testing::Test {
 protected:
  void SetUp() override {
    ORVO_REQUIRE_TOOL("img2pdf");
    ORVO_REQUIRE_TOOL("gs");
    ORVO_REQUIRE_TOOL("qpdf");
    ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
    FViewer = viewertest::ShownViewer();
    ASSERT_TRUE(FViewer->isVisible());
  }
  void TearDown() override { FViewer.reset(); }

  TFolivexer& V() { return *FViewer; }
  TFolivexerActions& A() { return FViewer->Actions(); }

  // The page's size in viewer pixels at 100 %, rotation as shown.
  QSize PageSize100(int index) {
    const TPDFPointD size = V().Document()->GetPageInfo(index).GetSize();
    double w = size.X, h = size.Y;
    const TRotationAngle a = V().RotationAngle();
    // A quarter turn of the view in either direction swaps the sides; at 0 and 180 degrees the
    // width stays the width. The swap comes before the rounding, so each side is rounded as it is
    // shown.
    if (a == TRotationAngle::raPlus90 || a == TRotationAngle::raMinus90) std::swap(w, h);
    return {int(std::nearbyint(w * 4 / 3)), int(std::nearbyint(h * 4 / 3))};
  }

  std::unique_ptr<TFolivexer> FViewer;
};

}  // namespace

// --- Loading and its events ----------------------------------------------------------

TEST_F(Viewer, EventsThroughTheDocumentAndThroughTheControl) {
  // The handlers write into one list, so the order of the events is compared and not just their
  // number. The list is emptied before each further step, which makes every expected list the
  // whole trace of one step.
  std::vector<std::string> events;
  QString loadedName;
  int pagesInHandler = -1;
  V().OnDocumentLoaded = [&](TPDFDocument& sender, const TPDFDocumentLoadInfo& info) {
    EXPECT_EQ(&sender, V().Document());
    EXPECT_TRUE(V().IsDocumentLoaded()) << "loaded while the handler runs";
    loadedName = info.FileName;
    pagesInHandler = V().PageCount();
    events.push_back("loaded");
  };
  V().OnDocumentUnloaded = [&](TPDFCustomViewer& sender) {
    EXPECT_EQ(&sender, &V());
    EXPECT_FALSE(V().IsDocumentLoaded());
    events.push_back("unloaded");
  };
  EXPECT_FALSE(V().IsDocumentLoaded());

  // The application's road: the document's own load (its emptying first).
  V().Document()->LoadFromFile(Str(Fixtures().Scans));
  EXPECT_EQ(events, (std::vector<std::string>{"unloaded", "loaded"}));
  EXPECT_EQ(loadedName, Str(Fixtures().Scans));
  EXPECT_EQ(pagesInHandler, 3);
  EXPECT_EQ(V().CurrentPageIndex(), 0);
  EXPECT_EQ(V().RotationAngle(), TRotationAngle::ra0);

  // A second document through the document: unloaded before loaded; opens on page 1, no rotation.
  V().GoToLastPage();
  // The view is moved to the last page and turned first, so that the return to page 1 and 0
  // degrees can be seen as the work of the load.
  V().RotateClockwise();
  events.clear();
  V().Document()->LoadFromFile(Str(Fixtures().Numbers));
  EXPECT_EQ(events, (std::vector<std::string>{"unloaded", "loaded"}));
  EXPECT_EQ(V().PageCount(), 12);
  EXPECT_EQ(V().CurrentPageIndex(), 0);
  EXPECT_EQ(V().RotationAngle(), TRotationAngle::ra0);
  EXPECT_EQ(V().verticalScrollBar()->value(), 0);

  // Through the control: loaded alone.
  events.clear();
  V().LoadFromFile(Str(Fixtures().Text));
  EXPECT_EQ(events, (std::vector<std::string>{"loaded"}));
  EXPECT_EQ(V().PageCount(), 1);

  // Clearing, and emptying an empty document: one unloaded each.
  events.clear();
  V().Document()->Clear();
  EXPECT_EQ(events, (std::vector<std::string>{"unloaded"}));
  EXPECT_FALSE(V().IsDocumentLoaded());
  EXPECT_EQ(V().PageCount(), 0);
  EXPECT_EQ(V().CurrentPageIndex(), 0) << "0, not -1, without a selected page";
  events.clear();
  V().Clear();
  EXPECT_EQ(events, (std::vector<std::string>{"unloaded"}));
  events.clear();
  V().Unload();
  EXPECT_EQ(events, (std::vector<std::string>{"unloaded"}));
}

// --- Pictures against the probe ------------------------------------------------------

TEST_F(Viewer, PicturesEqualTheProbesRenderingOfTheSamePageAndZoom) {
  struct TRow {
    std::filesystem::path File;
    int Page;  // 0-based
    int Zoom;
  };
  std::vector<TRow> rows = {
      {Fixtures().Scans, 0, 50}, {Fixtures().Scans, 1, 100}, {Fixtures().Scans, 2, 75},
      {Fixtures().Text, 0, 100}, {Fixtures().Text, 0, 125},  {Fixtures().Numbers, 3, 50},
  };
  const auto corpus = orvotest::CorpusDir() / "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  if (std::filesystem::exists(corpus)) {
    rows.push_back({corpus, 0, 100});
    rows.push_back({corpus, 2, 75});
  } else {
    std::fprintf(stderr, "%s\n", orvotest::CorpusMissing(corpus).c_str());
  }
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.File.filename().string() + " page " + std::to_string(row.Page + 1) + " at " +
                 std::to_string(row.Zoom) + " %");
    V().LoadFromFile(Str(row.File));
    V().OptionsZoom().SetZoomFactor(row.Zoom);
    // The page is selected after the zoom is set, so it is brought into view at its final size and
    // is among the pages WaitDrawn waits for.
    V().SetCurrentPageIndex(row.Page);
    ASSERT_TRUE(WaitDrawn(V()));
    const QImage ours = V().PageImage(row.Page);
    ASSERT_FALSE(ours.isNull()) << "the page shown was drawn";
    EXPECT_EQ(ours.size(), V().PageBounds(row.Page).size());
    // The probe counts pages from 1 and takes dots per inch, where 100 % is 96: a row at 50 % asks
    // for 48, one at 125 % for 120.
    const QImage probe = ProbeRender(row.File, row.Page + 1, 96.0 * row.Zoom / 100);
    ASSERT_FALSE(probe.isNull());
    // The probe rounds the picture's size up, the viewer to the nearest pixel.
    EXPECT_LE(std::abs(ours.width() - probe.width()), 1);
    EXPECT_LE(std::abs(ours.height() - probe.height()), 1);
    EXPECT_EQ(DifferingPixels(ours, probe), 0);
  }
}

TEST_F(Viewer, RotatedViewIsDrawnAsThePageTurnedTheSameWay) {
  orvotest::TempDir dir;
  struct TRow {
    int Clockwise;  // quarter turns, negative counterclockwise
    const char* QpdfRotation;
    // The viewer's angle and qpdf's count in opposite directions: one clockwise quarter turn is
    // raMinus90 here and +90 for qpdf. Two quarter turns end at 180 degrees either way.
    TRotationAngle Angle;
  } rows[] = {{1, "+90", TRotationAngle::raMinus90},
              {-1, "-90", TRotationAngle::raPlus90},
              {2, "+180", TRotationAngle::ra180}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.QpdfRotation);
    const auto turned = dir / (std::string("turned") + row.QpdfRotation + ".pdf");
    // The :1 limits the rotation to page 1, the only page of the file. The probe then draws the
    // turned file as it is, which gives the picture the turned view has to show.
    ASSERT_EQ(orvotest::Run(QStringLiteral("qpdf"),
                            {Str(Fixtures().Text), QStringLiteral("--rotate=%1:1").arg(row.QpdfRotation), Str(turned)})
                  .exitCode,
              0);
    V().LoadFromFile(Str(Fixtures().Text));
    V().OptionsZoom().SetZoomFactor(75);
    for (int i = 0; i < std::abs(row.Clockwise); ++i) {
      if (row.Clockwise > 0) {
        A().RotateClockwise->trigger();
      } else {
        A().RotateCounterClockwise->trigger();
      }
    }
    EXPECT_EQ(V().RotationAngle(), row.Angle);
    ASSERT_TRUE(WaitDrawn(V()));
    const QImage ours = V().PageImage(0);
    ASSERT_FALSE(ours.isNull());
    // 72 dots per inch are 75 % of 96, the zoom set above.
    const QImage probe = ProbeRender(turned, 1, 72);
    ASSERT_FALSE(probe.isNull());
    EXPECT_LE(std::abs(ours.width() - probe.width()), 1);
    EXPECT_LE(std::abs(ours.height() - probe.height()), 1);
    // Same drawing turned: at most a seam of rounding at the edges.
    EXPECT_LE(DifferingPixels(ours, probe), int64_t(ours.width() + ours.height()) * 2);
  }
}

// --- Order, cancelling, unloading ----------------------------------------------------

TEST_F(Viewer, VisiblePagesAreAskedForFirstThenTheirNeighboursThenTheEnds) {
  std::vector<int> started;
  // The handler records the pages in the order in which their drawing begins, which makes the
  // order of the queue visible. It is set before the load so that the very first page is recorded
  // too.
  V().Renderer().OnRenderStarted = [&](const TFolivexerRenderRequest& r) { started.push_back(r.PageIndex); };
  // Every page seen is drawn again (no off-screen store), so each jump asks for all it shows.
  V().Renderer().SetOffscreenCacheSize(0);
  V().LoadFromFile(Str(Fixtures().Numbers));
  V().OptionsZoom().SetZoomFactor(50);
  ASSERT_TRUE(WaitDrawn(V()));
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(started.front(), 0) << "the first page shown is drawn first";
  EXPECT_EQ(started.back(), V().PageCount() - 1) << "the last page (End) is drawn ahead";

  for (int target : {6, 10, 2}) {
    SCOPED_TRACE(target);
    started.clear();
    V().SetCurrentPageIndex(target);
    EXPECT_EQ(V().CurrentPageIndex(), target);
    ASSERT_TRUE(WaitDrawn(V()));
    std::vector<int> visible;
    for (int i = 0; i < V().PageCount(); ++i)
      if (V().PageBounds(i).intersects(V().VisibleContentRect())) visible.push_back(i);
    ASSERT_FALSE(visible.empty());
    // The order expected is the pages in view from top to bottom, then the one before, then the
    // one after. With 6 and 7 in view that is 6, 7, 5, 8. With 10 and 11 in view it is 10, 11, 9,
    // and the end page 11 is struck out below, which leaves 10, 9.
    std::vector<int> expected = visible;
    if (visible.front() > 0) expected.push_back(visible.front() - 1);
    if (visible.back() + 1 < V().PageCount()) expected.push_back(visible.back() + 1);
    // Home's and End's pages were drawn at the load and stay.
    std::erase_if(expected, [&](int i) { return i == 0 || i == V().PageCount() - 1; });
    EXPECT_EQ(started, expected);
    for (int i : visible) EXPECT_FALSE(V().PageImage(i).isNull()) << "page " << i;
  }
}

TEST_F(Viewer, PicturesComeBackFromTheOffscreenStoreWithoutBeingDrawnAgain) {
  // Page 2: in view at the start, neither in view nor next to it on page 11,
  // and not one of the ends (those stay drawn ahead).
  const int page = 1;
  std::vector<int> started;
  V().Renderer().OnRenderStarted = [&](const TFolivexerRenderRequest& r) { started.push_back(r.PageIndex); };
  V().LoadFromFile(Str(Fixtures().Numbers));
  V().OptionsZoom().SetZoomFactor(50);
  ASSERT_TRUE(WaitDrawn(V()));
  const QImage first = V().PageImage(page);
  ASSERT_FALSE(first.isNull());
  V().SetCurrentPageIndex(10);
  ASSERT_TRUE(WaitDrawn(V()));
  ASSERT_TRUE(V().PageImage(page).isNull()) << "page 2 is out of view";
  started.clear();
  V().GoToFirstPage();
  ASSERT_TRUE(WaitDrawn(V()));
  // Page 2 had no picture a moment ago and has one again without any drawing having started, so it
  // can only have come from the store.
  EXPECT_TRUE(started.empty()) << "drawn again: " << testing::PrintToString(started);
  // QImage compares contents, so this checks the pixels and not merely that some picture came
  // back.
  EXPECT_EQ(V().PageImage(page), first);
  // A zoom and back: the picture of the first zoom comes back too.
  V().OptionsZoom().SetZoomFactor(75);
  ASSERT_TRUE(WaitDrawn(V()));
  started.clear();
  V().OptionsZoom().SetZoomFactor(50);
  ASSERT_TRUE(WaitDrawn(V()));
  // Changing the zoom sets the pictures of the old zoom aside instead of dropping them, so going
  // back to 50 % starts no drawing at all, not even for the pages drawn ahead.
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(V().PageImage(page), first);
  // Without room nothing is kept.
  V().Renderer().SetOffscreenCacheSize(0);
  // Taking the room away empties the store at once, without waiting for the next picture to be put
  // in.
  EXPECT_EQ(V().Renderer().OffscreenBytes(), 0);
  V().SetCurrentPageIndex(10);
  ASSERT_TRUE(WaitDrawn(V()));
  started.clear();
  V().GoToFirstPage();
  ASSERT_TRUE(WaitDrawn(V()));
  EXPECT_FALSE(started.empty());
}

TEST_F(Viewer, MovingOnCancelsThePageBeingDrawn) {
  V().LoadFromFile(Str(Fixtures().Numbers));
  bool drawing = false;
  // Set after the load, so that an earlier drawing cannot raise the flag before the test begins to
  // wait for it.
  V().Renderer().OnRenderStarted = [&](const TFolivexerRenderRequest&) { drawing = true; };
  V().OptionsZoom().SetZoomFactor(400);
  ASSERT_TRUE(QTest::qWaitFor([&] { return drawing; }, 10000));
  // Read only now, because the change to 400 % may itself have cancelled a drawing at the old
  // zoom. What is counted from here on is due to the jump.
  const int cancelledBefore = V().Renderer().CancelledCount();
  V().GoToLastPage();
  ASSERT_TRUE(WaitDrawn(V()));
  EXPECT_GT(V().Renderer().CancelledCount(), cancelledBefore) << "page 1 at 400 % was stopped";
  EXPECT_FALSE(V().PageImage(11).isNull());
  EXPECT_TRUE(V().PageImage(1).isNull()) << "pictures of pages far away are dropped";
  EXPECT_FALSE(V().PageImage(0).isNull()) << "but Home's page stays drawn ahead";
}

// A page wanted again while its cancelled drawing is still on its way must
// be drawn once more: the cancelled drawing brings no picture. Told
// without running the event loop, the drawing's completion cannot arrive
// between the calls, so each row meets a running, cancelled drawing.
TEST(ViewerRenderer, APageWantedAgainWhileItsCancelledDrawingRunsIsDrawn) {
  ORVO_REQUIRE_TOOL("gs");
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  auto document = TPDFDocument::Create();
  document->LoadFromFile(Str(Fixtures().Numbers));
  // Builds by hand the request that the viewer would otherwise make. 595 x 842 is A4 in points, so
  // scale 1 asks for one pixel per point. Both sides are rounded up.
  auto request = [&](int index, float scale) {
    TFolivexerRenderRequest r;
    r.Page = document->GetPageInfo(index).Page();
    r.PageIndex = index;
    r.Scale = scale;
    r.Size = {int32_t(std::ceil(595 * scale)), int32_t(std::ceil(842 * scale))};
    return r;
  };
  struct TRow {
    const char* Name;
    std::vector<std::vector<int>> Steps;  // wanted pages of each step; the last one is checked
    float SecondScale;                    // the scale of the steps after the first
  } rows[] = {
      {"away and back", {{0}, {11}, {0}}, 1.0f},
      {"away, elsewhere, back", {{0, 1}, {11}, {5, 6}, {0, 1}}, 1.0f},
      {"another scale and back", {{0}, {0}}, 2.0f},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    // Each row has a renderer of its own, so no picture or running drawing of the row before can
    // satisfy it. The document is made outside the loop and outlives them all.
    TFolivexerRenderer renderer;
    int started = 0;
    renderer.OnRenderStarted = [&](const TFolivexerRenderRequest&) { ++started; };
    for (size_t step = 0; step < row.Steps.size(); ++step) {
      std::vector<TFolivexerRenderRequest> wanted;
      const float scale = step == 0 || step + 1 == row.Steps.size() ? 1.0f : row.SecondScale;
      for (int index : row.Steps[step]) wanted.push_back(request(index, scale));
      renderer.UpdateQueue(wanted);
    }
    // The event loop runs here for the first time since the renderer was made, so the completions
    // of the cancelled drawings arrive only after the last queue has been told.
    ASSERT_TRUE(QTest::qWaitFor([&] { return renderer.IsIdle(); }, 60000));
    for (int index : row.Steps.back()) {
      bool exact = false;
      const QImage* image = renderer.Image(index, request(index, 1.0f), exact);
      ASSERT_NE(image, nullptr) << "page " << index << " stays white";
      EXPECT_TRUE(exact) << "page " << index;
      EXPECT_FALSE(image->isNull()) << "page " << index;
    }
    // Bounded work: no page was drawn more than twice.
    EXPECT_LE(started, int(2 * row.Steps.size() + 2));
  }
}

// Jumps, zooms and turns, each given the moment a drawing starts (so
// drawings are cancelled and pages wanted again while they run): once the
// viewer has nothing left to draw, every page in view has its picture.
TEST_F(Viewer, EveryPageInViewIsDrawnAfterJumpsZoomsAndTurns) {
  V().LoadFromFile(Str(Fixtures().Numbers));
  V().OptionsZoom().SetZoomFactor(150);
  ASSERT_TRUE(WaitDrawn(V()));
  struct TStep {
    const char* Name;
    std::function<void()> Do;
  };
  const std::vector<TStep> steps = {
      {"End", [&] { QTest::keyClick(&V(), Qt::Key_End); }},
      {"Home", [&] { QTest::keyClick(&V(), Qt::Key_Home); }},
      {"End", [&] { QTest::keyClick(&V(), Qt::Key_End); }},
      {"First Page", [&] { A().GoToFirstPage->trigger(); }},
      {"Last Page", [&] { A().GoToLastPage->trigger(); }},
      {"200%", [&] { A().Zoom[7]->trigger(); }},
      {"Home", [&] { QTest::keyClick(&V(), Qt::Key_Home); }},
      {"Rotate Clockwise", [&] { A().RotateClockwise->trigger(); }},
      {"End", [&] { QTest::keyClick(&V(), Qt::Key_End); }},
      {"Page Up", [&] { QTest::keyClick(&V(), Qt::Key_PageUp); }},
      {"Home", [&] { QTest::keyClick(&V(), Qt::Key_Home); }},
      {"Fit Width", [&] { A().ZoomFitWidth->trigger(); }},
      {"End", [&] { QTest::keyClick(&V(), Qt::Key_End); }},
  };
  // Checks that each page in view has a picture, not what the picture shows. inView guards against
  // passing with no page in view, where the loop would have checked nothing.
  auto expectEveryPageInViewDrawn = [&](const std::string& after) {
    int inView = 0;
    for (int i = 0; i < V().PageCount(); ++i) {
      if (!V().PageBounds(i).intersects(V().VisibleContentRect())) continue;
      ++inView;
      EXPECT_FALSE(V().PageImage(i).isNull()) << "page " << i + 1 << " stays white after " << after;
    }
    EXPECT_GT(inView, 0) << after;
  };
  // Three steps told at once, before any drawing came back: each step's
  // queue meets the drawing the step before started, and cancels it or
  // wants it again.
  V().Renderer().SetOffscreenCacheSize(0);
  // A window of three steps moves along the list by one each time: 13 steps give 11 windows,
  // starting at 0 to 10. The view is not reset in between, so each window begins where the one
  // before ended.
  for (size_t first = 0; first + 2 < steps.size(); ++first) {
    std::string names;
    for (size_t i = first; i < first + 3; ++i) {
      steps[i].Do();
      // Hands the queue of this step to the renderer right away. Left to the event loop, the three
      // steps could be merged into one queue and the case under test would not arise.
      V().UpdateRenderQueue();
      names += std::string(i == first ? "" : ", ") + steps[i].Name;
    }
    SCOPED_TRACE(names);
    ASSERT_TRUE(WaitDrawn(V()));
    expectEveryPageInViewDrawn(names);
  }
  // Gives the store room again, 100 MiB, for the two rounds below; the windows above ran without
  // it so that no page could be answered from the store.
  V().Renderer().SetOffscreenCacheSize(int64_t(100) << 20);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "one step at a time" : "each step as a drawing starts");
    int started = 0;
    size_t next = 0;
    V().Renderer().OnRenderStarted = [&](const TFolivexerRenderRequest&) {
      ++started;
      // The step is put off with a zero timer because this handler is called from within the
      // renderer's own work; carrying out the step here would change the queue while it is being
      // worked on.
      if (round == 1 && next < steps.size())
        QTimer::singleShot(0, &V(), [&] {
          // Several of these timers can be waiting at once, so the end of the list is tested again
          // when one fires. next moves on before Do runs, so a drawing started by the step leads
          // to the following step and not to the same one.
          if (next < steps.size()) steps[next++].Do();
        });
    };
    if (round == 0) {
      for (const TStep& step : steps) {
        step.Do();
        ASSERT_TRUE(WaitDrawn(V())) << step.Name;
        expectEveryPageInViewDrawn(step.Name);
      }
    } else {
      // A step that starts no drawing hands on once the viewer is idle.
      while (next < steps.size()) {
        const size_t before = next;
        steps[next++].Do();
        // After the step itself next equals before + 1. A larger value means that a timer has
        // carried out a further step; otherwise the wait ends when nothing is left to draw, so a
        // step that draws nothing cannot stall the loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return next > before + 1 || !V().RenderPending(); }, 120000));
      }
      ASSERT_TRUE(WaitDrawn(V()));
      expectEveryPageInViewDrawn("the burst");
    }
    // The work is bounded: a handful of drawings per step.
    EXPECT_LE(started, int(steps.size()) * 8);
    // The handler refers to started and next, which end with this round, so it has to be taken off
    // before they go.
    V().Renderer().OnRenderStarted = nullptr;
  }
}

TEST_F(Viewer, UnloadingOrDestroyingWhileDrawingIsSafe) {
  struct TRow {
    const char* Name;
    int Way;
  } rows[] = {{"Clear of the control", 0}, {"Clear of the document", 1}, {"another load", 2}, {"destruction", 3}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    if (!FViewer) {
      FViewer = std::make_unique<TFolivexer>();
      FViewer->resize(700, 900);
      FViewer->show();
    }
    int unloaded = 0;
    // Set before the load on purpose: a load through the control reports no unloading, so the
    // count of 1 expected below belongs to the clearing alone.
    V().OnDocumentUnloaded = [&](TPDFCustomViewer&) { ++unloaded; };
    V().LoadFromFile(Str(Fixtures().Numbers));
    bool drawing = false;
    V().Renderer().OnRenderStarted = [&](const TFolivexerRenderRequest&) { drawing = true; };
    V().OptionsZoom().SetZoomFactor(300);
    // Waits until a drawing has really begun, so that each way of unloading meets work under way
    // on the background thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawing; }, 10000));
    switch (row.Way) {
      case 0:
        V().Clear();
        break;
      case 1:
        V().Document()->Clear();
        break;
      case 2:
        V().LoadFromFile(Str(Fixtures().Scans));
        break;
      default:
        V().Renderer().OnRenderStarted = nullptr;
        FViewer.reset();
        // Runs the event loop once the viewer is gone, so that anything the drawing thread had
        // still queued is delivered now and a use of the destroyed control would show. The checks
        // after the switch need a viewer and are passed over.
        QTest::qWait(50);
        continue;
    }
    V().Renderer().OnRenderStarted = nullptr;
    if (row.Way == 2) {
      EXPECT_EQ(V().PageCount(), 3);
      ASSERT_TRUE(WaitDrawn(V()));
      EXPECT_FALSE(V().PageImage(0).isNull());
    } else {
      EXPECT_EQ(unloaded, 1);
      EXPECT_FALSE(V().IsDocumentLoaded());
      EXPECT_EQ(V().PageCount(), 0);
      EXPECT_TRUE(WaitDrawn(V(), 10000));
      // Still usable.
      V().LoadFromFile(Str(Fixtures().Text));
      EXPECT_EQ(V().PageCount(), 1);
    }
  }
}

// --- Actions -------------------------------------------------------------------------

TEST_F(Viewer, WithoutADocumentOnlyOpenIsEnabled) {
  for (TFolivexerCustomAction* action : A().All()) {
    SCOPED_TRACE(action->objectName().toStdString());
    // The comparison on the right is true for the open action alone, so this one line checks both
    // that it is enabled and that the others are not.
    EXPECT_EQ(action->isEnabled(), action == A().OpenDocument);
    if (action->isCheckable()) {
      EXPECT_FALSE(action->isChecked());
    }
  }
  // Pins the number of actions: one that is added or removed has to be counted here too, so it
  // cannot slip past the loops over All().
  EXPECT_EQ(A().All().size(), 27);
  EXPECT_EQ(A().ZoomIn->text(), QStringLiteral("Zoom In"));
  EXPECT_EQ(A().ZoomIn->toolTip(), QStringLiteral("Zoom in to get a close-up view of the PDF document"));
  EXPECT_EQ(A().Zoom[9]->text(), QStringLiteral("500%"));
}

TEST_F(Viewer, PrintStaysDisabledFindFollowsThePanelModeAndTheViewActionsStepThroughTheHistory) {
  V().LoadFromFile(Str(Fixtures().Numbers));
  EXPECT_FALSE(A().GoToPrevView->isEnabled()) << "a new document has one view";
  EXPECT_FALSE(A().GoToNextView->isEnabled());
  // Together with the zoom on the next line this makes a history of three views: page 1 at 100 %,
  // page 2 at 100 %, page 2 at 150 %. The steps back and forward at the end of the test walk
  // through exactly these.
  V().GoToNextPage();
  V().OptionsZoom().SetZoomFactor(150);
  for (auto mode : {TFolivexerFindPanelDisplayMode::fpdmManual, TFolivexerFindPanelDisplayMode::fpdmNever,
                    TFolivexerFindPanelDisplayMode::fpdmAlways}) {
    V().OptionsFindPanel().SetDisplayMode(mode);
    V().UpdateActions();
    EXPECT_FALSE(A().ShowPrintForm->isEnabled()) << "no print provider";
    // Only a manual panel can be shown by the action (without show and hide handlers).
    EXPECT_EQ(A().Find->isEnabled(), mode == TFolivexerFindPanelDisplayMode::fpdmManual);
    EXPECT_FALSE(A().Find->isChecked());
    EXPECT_TRUE(A().GoToPrevView->isEnabled());
    EXPECT_FALSE(A().GoToNextView->isEnabled());
  }
  // Both actions are disabled here, as the loop ended in fpdmAlways, and QAction's trigger does
  // nothing on a disabled action. The page and zoom below must therefore be unchanged.
  A().ShowPrintForm->trigger();
  A().Find->trigger();
  EXPECT_EQ(V().CurrentPageIndex(), 1) << "nothing happened";
  EXPECT_EQ(V().ZoomFactor(), 150);
  // Back over the zoom, then over the page change; forward again.
  A().GoToPrevView->trigger();
  EXPECT_EQ(V().ZoomFactor(), 100);
  EXPECT_EQ(V().CurrentPageIndex(), 1);
  EXPECT_TRUE(A().GoToNextView->isEnabled());
  A().GoToPrevView->trigger();
  EXPECT_EQ(V().CurrentPageIndex(), 0);
  EXPECT_EQ(V().verticalScrollBar()->value(), 0);
  EXPECT_FALSE(A().GoToPrevView->isEnabled());
  A().GoToNextView->trigger();
  A().GoToNextView->trigger();
  EXPECT_EQ(V().CurrentPageIndex(), 1);
  EXPECT_EQ(V().ZoomFactor(), 150);
  EXPECT_FALSE(A().GoToNextView->isEnabled());
}

TEST_F(Viewer, ZoomActions) {
  V().LoadFromFile(Str(Fixtures().Scans));
  EXPECT_EQ(V().ZoomFactor(), 100);
  EXPECT_TRUE(A().Zoom[4]->isChecked());
  EXPECT_TRUE(A().ZoomActualSize->isChecked()) << "100 % and actual size both";

  // The step from 100 % is 10: up to 110, then down twice over 100 to 90.
  A().ZoomIn->trigger();
  EXPECT_EQ(V().ZoomFactor(), 110);
  A().ZoomOut->trigger();
  A().ZoomOut->trigger();
  EXPECT_EQ(V().ZoomFactor(), 90);

  // These have to stand in the order of A().Zoom, since the loop pairs them by index. Index 4 is
  // 100 %, the one level at which the actual size action is checked as well.
  const int levels[10] = {10, 25, 50, 75, 100, 125, 150, 200, 400, 500};
  for (size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(levels[i]);
    A().Zoom[i]->trigger();
    EXPECT_EQ(V().ZoomFactor(), levels[i]);
    EXPECT_EQ(V().ZoomMode(), TPreviewZoomMode::pzmNone);
    for (size_t j = 0; j < 10; ++j) EXPECT_EQ(A().Zoom[j]->isChecked(), i == j);
    EXPECT_EQ(A().ZoomActualSize->isChecked(), levels[i] == 100);
    const TPDFPointD points = V().Document()->GetPageInfo(0).GetSize();
    // The size must follow ZoomedSide's two roundings and not one. 842 points at 200 % are 1123 x
    // 2 = 2246 pixels, while rounding only at the end would give 2245.
    EXPECT_EQ(V().PageBounds(0).width(), ZoomedSide(points.X, levels[i]));
    EXPECT_EQ(V().PageBounds(0).height(), ZoomedSide(points.Y, levels[i]));
    EXPECT_EQ(A().ZoomIn->isEnabled(), levels[i] < 500);
    EXPECT_EQ(A().ZoomOut->isEnabled(), levels[i] > 10);
  }
  A().ZoomIn->trigger();
  EXPECT_EQ(V().ZoomFactor(), 500) << "not above the maximum";
  A().Zoom[0]->trigger();
  A().ZoomOut->trigger();
  EXPECT_EQ(V().ZoomFactor(), 10) << "not below the minimum";
  A().ZoomActualSize->trigger();
  EXPECT_EQ(V().ZoomFactor(), 100);
  EXPECT_TRUE(A().Zoom[4]->isChecked());
}

TEST_F(Viewer, FitWidthAndPageLevelFollowTheWidgetSize) {
  V().LoadFromFile(Str(Fixtures().Scans));
  // Three different proportions, so that the page level is tried where the height is scarce as
  // well as where the width is.
  for (QSize widget : {QSize(700, 900), QSize(1200, 500), QSize(400, 1300)}) {
    SCOPED_TRACE(std::to_string(widget.width()) + "x" + std::to_string(widget.height()));
    V().resize(widget);
    QTest::qWait(20);

    A().ZoomFitWidth->trigger();
    EXPECT_EQ(V().ZoomMode(), TPreviewZoomMode::pzmPageWidth);
    EXPECT_TRUE(A().ZoomFitWidth->isChecked());
    EXPECT_FALSE(A().ZoomToPageLevel->isChecked());
    int widest = 0;
    for (int i = 0; i < V().PageCount(); ++i) widest = std::max(widest, PageSize100(i).width());
    // The factor is cut down to a whole percent, so the widest page and its indents still fit. A
    // viewport 700 wide leaves 690 pixels; a page of 793 gives 87.01 and so 87. Rounding up could
    // bring the horizontal scroll bar back.
    const int widthFactor = int(std::floor(double(V().viewport()->width() - 2 * kIndent) / widest * 100));
    EXPECT_EQ(V().ZoomFactor(), widthFactor);
    EXPECT_EQ(V().horizontalScrollBar()->maximum(), 0) << "no horizontal scrolling at fit width";

    A().ZoomToPageLevel->trigger();
    EXPECT_EQ(V().ZoomMode(), TPreviewZoomMode::pzmPages);
    EXPECT_TRUE(A().ZoomToPageLevel->isChecked());
    EXPECT_FALSE(A().ZoomFitWidth->isChecked());
    const int heightFactor =
        int(std::floor(double(V().viewport()->height() - 2 * kIndent) / PageSize100(V().CurrentPageIndex()).height() * 100));
    // Measured again instead of reusing widthFactor, because the change of zoom mode may have
    // shown or hidden a scroll bar and so changed the viewport.
    const int widthNow = int(std::floor(double(V().viewport()->width() - 2 * kIndent) / widest * 100));
    EXPECT_EQ(V().ZoomFactor(), std::min(heightFactor, widthNow));
    const QRect page = V().PageBounds(V().CurrentPageIndex());
    EXPECT_LE(page.height(), V().viewport()->height()) << "the whole page is shown";
  }
  // The page level follows a change of the size by itself.
  V().resize(900, 700);
  QTest::qWait(20);
  const int heightFactor =
      int(std::floor(double(V().viewport()->height() - 2 * kIndent) / PageSize100(V().CurrentPageIndex()).height() * 100));
  // Only an upper limit is checked here, as the width may be what holds the factor down at this
  // window size.
  EXPECT_LE(V().ZoomFactor(), heightFactor);
  // A factor set from outside leaves the zoom mode.
  V().OptionsZoom().SetZoomFactor(150);
  EXPECT_EQ(V().ZoomMode(), TPreviewZoomMode::pzmNone);
  EXPECT_FALSE(A().ZoomToPageLevel->isChecked());
}

TEST_F(Viewer, RotationActionsTurnTheViewAndSwapWidthAndHeight) {
  V().LoadFromFile(Str(Fixtures().Scans));
  const QSize before = V().PageBounds(2).size();
  A().RotateClockwise->trigger();
  EXPECT_EQ(V().RotationAngle(), TRotationAngle::raMinus90);
  EXPECT_EQ(V().PageBounds(2).size(), before.transposed());
  for (int i = 0; i < 3; ++i) A().RotateClockwise->trigger();
  EXPECT_EQ(V().RotationAngle(), TRotationAngle::ra0) << "four turns";
  EXPECT_EQ(V().PageBounds(2).size(), before);
  A().RotateCounterClockwise->trigger();
  EXPECT_EQ(V().RotationAngle(), TRotationAngle::raPlus90);
  EXPECT_EQ(V().PageBounds(2).size(), before.transposed());
  A().RotateCounterClockwise->trigger();
  EXPECT_EQ(V().RotationAngle(), TRotationAngle::ra180);
  EXPECT_EQ(V().PageBounds(2).size(), before);
  // The document's pages are not changed.
  EXPECT_EQ(V().Document()->GetPageInfo(2).Page()->NormalizedRotation(), 0);
  // Fit width fits the former height of the widest page when turned.
  V().SetRotationAngle(TRotationAngle::raPlus90);
  // PageSize100 already swaps the sides for the turned view, so widest below is the greatest
  // height among the unturned pages.
  A().ZoomFitWidth->trigger();
  int widest = 0;
  for (int i = 0; i < V().PageCount(); ++i) widest = std::max(widest, PageSize100(i).width());
  EXPECT_EQ(V().ZoomFactor(), int(std::floor(double(V().viewport()->width() - 2 * kIndent) / widest * 100)));
}

TEST_F(Viewer, PageMoveActionsSelectAndScroll) {
  std::vector<int> changes;
  // Set before the load, so that the list covers every change of page from the opening on.
  V().OnSelectedPageChanged = [&](TPDFCustomViewer&, int32_t index) { changes.push_back(index); };
  V().LoadFromFile(Str(Fixtures().Numbers));
  V().OptionsZoom().SetZoomFactor(50);
  auto top = [&] { return V().verticalScrollBar()->value(); };
  // The position after scrolling page i into view from `before` by the least
  // shift: a page below ends at the bottom of the view, unless it is taller
  // than the view; a page above starts at its top.
  auto scrolledInto = [&](int i, int before) {
    const QRect page = V().PageBounds(i);
    const int viewTop = before + kIndent, viewBottom = before + V().viewport()->height() - kIndent;
    // With a view 900 high at position 0, a page at 1000 that is 500 high ends at 1500, which is
    // 605 below the limit of 895, so the view moves by 605. A page 1200 high would need 1305,
    // which pushes its top out of view, so it moves by 995 and shows its top.
    const int over = std::max(0, page.y() + page.height() - viewBottom);
    const int shift = page.y() - over < viewTop ? page.y() - viewTop : over;
    // The scroll bar cannot pass its ends; for the first page, whose top would ask for a position
    // at or below 0, the result is 0.
    return std::clamp(before + shift, 0, V().verticalScrollBar()->maximum());
  };
  int before = 0;

  EXPECT_FALSE(A().GoToFirstPage->isEnabled());
  EXPECT_FALSE(A().GoToPrevPage->isEnabled());
  EXPECT_TRUE(A().GoToNextPage->isEnabled());
  EXPECT_TRUE(A().GoToLastPage->isEnabled());

  // The least shift depends on where the view stood, so the position is read again before each
  // move.
  before = top();
  A().GoToNextPage->trigger();
  EXPECT_EQ(V().CurrentPageIndex(), 1);
  EXPECT_EQ(top(), scrolledInto(1, before));
  EXPECT_GT(top(), before) << "page 2 ends at the bottom of the view";
  before = top();
  A().GoToNextPage->trigger();
  EXPECT_EQ(V().CurrentPageIndex(), 2);
  EXPECT_EQ(top(), scrolledInto(2, before));
  before = top();
  A().GoToPrevPage->trigger();
  EXPECT_EQ(V().CurrentPageIndex(), 1);
  EXPECT_EQ(top(), scrolledInto(1, before));
  before = top();
  V().SetCurrentPageIndex(7);
  EXPECT_EQ(V().CurrentPageIndex(), 7);
  EXPECT_EQ(top(), scrolledInto(7, before));

  A().GoToLastPage->trigger();
  EXPECT_EQ(V().CurrentPageIndex(), 11);
  EXPECT_FALSE(A().GoToNextPage->isEnabled());
  EXPECT_FALSE(A().GoToLastPage->isEnabled());
  EXPECT_TRUE(A().GoToFirstPage->isEnabled());
  EXPECT_TRUE(A().GoToPrevPage->isEnabled());
  // Called on the viewer because the action is disabled on the last page. The page stays the same,
  // but the view still moves down to its end.
  V().GoToNextPage();
  EXPECT_EQ(top(), V().verticalScrollBar()->maximum()) << "next on the last page scrolls to the bottom";

  A().GoToFirstPage->trigger();
  EXPECT_EQ(V().CurrentPageIndex(), 0);
  EXPECT_EQ(top(), 0);
  V().GoToFirstPage();
  EXPECT_EQ(top(), 0);
  // The leading 0 was reported before the first move. GoToNextPage on the last page and the second
  // GoToFirstPage add nothing, since an event comes only when the page changes.
  EXPECT_EQ(changes, (std::vector<int>{0, 1, 2, 1, 7, 11, 0}));

  // Scrolling by hand moves the current page along.
  V().verticalScrollBar()->setValue(V().PageBounds(5).top());
  EXPECT_EQ(V().CurrentPageIndex(), 5);

  // Previous on the last page with its top scrolled away: back to its top first.
  V().OptionsZoom().SetZoomFactor(200);
  V().GoToLastPage();
  // At 200 % the page is taller than the view, so the bottom position hides its top while the page
  // stays current. The two assertions below make sure of that starting point before the step back
  // is tried.
  V().verticalScrollBar()->setValue(V().verticalScrollBar()->maximum());
  ASSERT_EQ(V().CurrentPageIndex(), 11);
  ASSERT_LT(V().PageBounds(11).top(), V().verticalScrollBar()->value());
  before = top();
  V().GoToPrevPage();
  EXPECT_EQ(V().CurrentPageIndex(), 11);
  EXPECT_EQ(top(), scrolledInto(11, before));
  EXPECT_EQ(top(), V().PageBounds(11).top() - kIndent) << "a page taller than the view shows its top";
  V().GoToPrevPage();
  EXPECT_EQ(V().CurrentPageIndex(), 10);

  // A single page: every move is disabled.
  V().LoadFromFile(Str(Fixtures().Text));
  for (TFolivexerNavigationAction* a : {A().GoToFirstPage, A().GoToPrevPage, A().GoToNextPage, A().GoToLastPage})
    EXPECT_FALSE(a->isEnabled());
}

TEST_F(Viewer, OpenAndCloseActions) {
  // The form replaces the open action's execution with its own.
  int opened = 0;
  A().OpenDocument->OnExecute = [&] {
    ++opened;
    V().LoadFromFile(Str(Fixtures().Text));
  };
  A().OpenDocument->trigger();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(V().IsDocumentLoaded());
  EXPECT_TRUE(A().CloseDocument->isEnabled());
  int unloaded = 0;
  V().OnDocumentUnloaded = [&](TPDFCustomViewer&) { ++unloaded; };
  // Closing through the action reports one unloading, as clearing through the control does.
  // Afterwards the action disables itself and only opening is left.
  A().CloseDocument->trigger();
  EXPECT_EQ(unloaded, 1);
  EXPECT_FALSE(V().IsDocumentLoaded());
  EXPECT_FALSE(A().CloseDocument->isEnabled());
  EXPECT_TRUE(A().OpenDocument->isEnabled());
}

// Chooses `file` in the open dialog once it shows (the timer lives as long as the result).
std::unique_ptr<QTimer> ChooseInOpenDialog(const std::filesystem::path& file, bool& shown) {
  // A timer is needed because the open action does not return until its dialog is closed. The
  // timer fires inside the dialog's own event loop, so it has to be running before the action is
  // triggered.
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(20);
  // file and the tick count are kept inside the lambda, which is mutable for the count. shown is
  // held by reference, so the caller's variable has to outlive the timer.
  QObject::connect(timer.get(), &QTimer::timeout, [file, &shown, ticks = 0]() mutable {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(widget);
      if (!dialog || !dialog->isVisible()) continue;
      shown = true;
      if (++ticks > 500) {
        // Ten seconds without taking the file: give up rather than hang.
        static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
        continue;
      }
      // Typed into the name field, as a user would.
      if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(Str(file));
      // Tried again at the next tick while the dialog is still up.
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }
  });
  timer->start();
  return timer;
}

TEST_F(Viewer, BuiltInOpenLoadsTheChosenFileOrReportsWhyNot) {
  bool shown = false;
  auto chooser = ChooseInOpenDialog(Fixtures().Numbers, shown);
  A().OpenDocument->trigger();
  // Ends the timer before the result is looked at and before another chooser is made, so that two
  // of them never type into the same dialog.
  chooser.reset();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(V().IsDocumentLoaded());
  EXPECT_EQ(V().PageCount(), 12);

  QString reported;
  A().OpenDocument->OnLoadFailed = [&](const QString& message) { reported = message; };
  shown = false;
  chooser = ChooseInOpenDialog(Fixtures().Broken, shown);
  A().OpenDocument->trigger();
  chooser.reset();
  EXPECT_TRUE(shown);
  // The Numbers document was open before this attempt: a failed load leaves the viewer empty and
  // does not bring the former document back.
  EXPECT_FALSE(V().IsDocumentLoaded());
  EXPECT_TRUE(reported.contains(Str(Fixtures().Broken))) << reported.toStdString();
  EXPECT_GT(reported.size(), Str(Fixtures().Broken).size() + 30) << "with the reason";
}

TEST_F(Viewer, PageNumberBoxFollowsAndMovesTheCurrentPage) {
  QToolBar bar;
  // The spin box is looked for among the children of the tool bar, so the action has to be added
  // to the bar first.
  bar.addAction(A().PageNumber);
  auto* box = bar.findChild<QSpinBox*>(QStringLiteral("FolivexerPageNumberBox"));
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isEnabled());
  V().LoadFromFile(Str(Fixtures().Numbers));
  EXPECT_TRUE(box->isEnabled());
  EXPECT_EQ(box->value(), 1);
  EXPECT_EQ(box->maximum(), 12);
  EXPECT_EQ(box->suffix(), QStringLiteral(" / 12"));
  // The box counts from 1 and the viewer from 0, so 5 in the box selects index 4. This is the
  // direction from box to viewer; the next page action below tests the other one.
  box->setValue(5);
  EXPECT_EQ(V().CurrentPageIndex(), 4);
  // Page 5 (at 100 % taller than the view) shows its top.
  EXPECT_EQ(V().verticalScrollBar()->value(),
            std::min(V().PageBounds(4).top() - kIndent, V().verticalScrollBar()->maximum()));
  A().GoToNextPage->trigger();
  EXPECT_EQ(box->value(), 6);
  V().Clear();
  EXPECT_FALSE(box->isEnabled());
}

// --- Files that do not load ----------------------------------------------------------

TEST_F(Viewer, FilesThatDoNotLoadLeaveTheViewerEmptyAndUsable) {
  struct TRow {
    const char* Name;
    std::filesystem::path File;
    const char* Expected;  // part of the message
  } rows[] = {
      {"broken", Fixtures().Broken, ""},
      {"no PDF", Fixtures().NoPdf, ""},
      {"missing", Fixtures().Text.parent_path() / "nowhere.pdf", "Cannot open file"},
      {"no password", Fixtures().Encrypted, "The password you supplied is not correct."},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    // A good document is loaded first, so that the empty viewer checked after the failure is the
    // result of the failed load and not just the state it started in.
    V().LoadFromFile(Str(Fixtures().Numbers));
    int loaded = 0;
    V().OnDocumentLoaded = [&](TPDFDocument&, const TPDFDocumentLoadInfo&) { ++loaded; };
    // Declines to answer, so the encrypted file ends in the password message. Without a handler of
    // its own the row would depend on what the control does when nobody answers.
    V().OnGetPassword = [](TPDFCustomViewer&, QString&) { return false; };
    std::string message;
    try {
      V().LoadFromFile(Str(row.File));
      // Reached only when the load did not throw. ADD_FAILURE does not leave the test, so the
      // checks below still show what state the viewer is in.
      ADD_FAILURE() << "loaded";
    } catch (const std::exception& error) {
      message = error.what();
    }
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message.find(row.Expected), std::string::npos) << message;
    EXPECT_EQ(loaded, 0);
    EXPECT_FALSE(V().IsDocumentLoaded());
    EXPECT_EQ(V().PageCount(), 0);
    for (TFolivexerCustomAction* action : A().All()) EXPECT_EQ(action->isEnabled(), action == A().OpenDocument);
    EXPECT_TRUE(WaitDrawn(V(), 10000));
    // Taken off before the next load, because it refers to a counter that ends with this round.
    V().OnDocumentLoaded = nullptr;
    V().LoadFromFile(Str(Fixtures().Scans));
    EXPECT_EQ(V().PageCount(), 3);
  }
}

TEST_F(Viewer, PasswordPrompts) {
  struct TRow {
    const char* Name;
    // The rows show the three kinds of limit: a positive number allows that many prompts, 0 asks
    // until the user cancels, and -1 never asks.
    int Limit;
    std::vector<QString> Answers;  // "" ends as Cancel once the list is used up
    bool Opens;
    // Counts the calls of the callback, including the one that cancels: five answers without a
    // limit make 6 prompts, and an empty list makes 1.
    int Prompts;
  } rows[] = {
      {"three wrong", 3, {"a", "b", "c", "user"}, false, 3},
      {"right at the third", 3, {"a", "b", "user"}, true, 3},
      {"owner password", 3, {"owner"}, true, 1},
      {"cancel at once", 3, {}, false, 1},
      {"no limit until cancel", 0, {"a", "b", "c", "d", "e"}, false, 6},
      {"never asked", -1, {"user"}, false, 0},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    V().SetPasswordAttemptsLimit(row.Limit);
    int prompts = 0;
    auto answer = [&](TPDFCustomViewer&, QString& password) {
      ++prompts;
      // prompts has already been counted up, so answer n is at index n - 1. Once the list is used
      // up, false stands for Cancel; without this test the row without a limit would read past the
      // end.
      if (size_t(prompts) > row.Answers.size()) return false;
      password = row.Answers[size_t(prompts) - 1];
      return true;
    };
    std::string message;
    try {
      V().LoadFromFile(Str(Fixtures().Encrypted), answer);
    } catch (const std::exception& error) {
      message = error.what();
    }
    EXPECT_EQ(prompts, row.Prompts);
    EXPECT_EQ(V().IsDocumentLoaded(), row.Opens);
    if (row.Opens) {
      EXPECT_EQ(V().PageCount(), 1);
      ASSERT_TRUE(WaitDrawn(V()));
      EXPECT_FALSE(V().PageImage(0).isNull());
    } else {
      // Running out of attempts, cancelling and never being asked all end in the same message, so
      // the caller cannot tell them apart by the text.
      EXPECT_EQ(message, "The password you supplied is not correct.");
      EXPECT_EQ(V().PageCount(), 0);
    }
  }
  // The control's own event, when the load names no callback; the
  // application's road through the document asks the same way.
  V().SetPasswordAttemptsLimit(3);
  int asked = 0;
  V().OnGetPassword = [&](TPDFCustomViewer&, QString& password) {
    ++asked;
    password = QStringLiteral("user");
    return true;
  };
  V().Document()->LoadFromFile(Str(Fixtures().Encrypted));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(V().IsDocumentLoaded());
}

TEST_F(Viewer, CorpusPasswordFile) {
  ORVO_REQUIRE_CORPUS("sample-files/005-libreoffice-writer-password/libreoffice-writer-password.pdf");
  const auto file =
      orvotest::CorpusDir() / "sample-files/005-libreoffice-writer-password/libreoffice-writer-password.pdf";
  auto password = [](TPDFCustomViewer&, QString& p) {
    p = QStringLiteral("openpassword");
    return true;
  };
  V().LoadFromFile(Str(file), password);
  ASSERT_TRUE(V().IsDocumentLoaded());
  ASSERT_TRUE(WaitDrawn(V()));
  // The probe needs the same password. 96 dots per inch match the 100 % at which a new viewer
  // shows its first document, so no zoom has to be set.
  const QImage probe = ProbeRender(file, 1, 96, QStringLiteral("openpassword"));
  ASSERT_FALSE(probe.isNull());
  EXPECT_EQ(DifferingPixels(V().PageImage(0), probe), 0);
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A QApplication is needed here, and not just a QGuiApplication, because the viewer, the tool
  // bar and the file dialog are widgets living in this process.
  QApplication application(argc, argv);
  // The registrations come before the tests run, since loading and drawing take place in this very
  // process.
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

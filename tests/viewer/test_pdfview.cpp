// The viewer's test host under Xvfb, driven as a person would with xdotool:
// the screen at each page's rectangle agrees with pdftoppm (the check
// program's options, a turned view, pages in rows), Ctrl+wheel keeps the
// page point under the mouse, wheel scrolling moves the current page by the
// rule the rectangles give, a page of absurd size loads and zooms, files
// that do not load end the program with a message, Ctrl+S saves (not a
// file shortened while shown), and
// without --password the viewer's own dialog asks (again after a wrong one);
// a file opened through Ctrl+O's dialog takes the zoom shortcuts; keys walk
// the view history (quick keys merge, slow ones do not) with the screen
// agreeing at the current page; Up and Down move the pages by a line, and a
// drag with the hand tool (Ctrl+H) by its length; the hit lines at the
// centres of pdftotext's words, in the gap between pages and over a scan;
// a glide to a page ends on it.

#include "tests/viewer/pdfview_driver.h"
#include "tests/viewer/viewer_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTransform>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

using viewertest::Fixtures;
using viewertest::Str;

namespace {

QString Source(const char* relative) { return Str(orvotest::SourceDir() / relative); }

// The shared driver: one Xvfb server, pdfview on it driven with xdotool.
using TXvfb = viewertest::TXvfbServer;
using TPdfview = viewertest::TPdfviewProcess;

// pdftoppm's picture of a page at the zoom, turned clockwise as the view is.
QImage Pdftoppm(const std::filesystem::path& file, int page, int zoom, int clockwise, const orvotest::TempDir& dir) {
  const auto prefix = dir / ("ref-" + std::to_string(page));
  const auto r = orvotest::Run(QStringLiteral("pdftoppm"),
                               {QStringLiteral("-r"), QString::number(96.0 * zoom / 100, 'f', 4), QStringLiteral("-f"),
                                QString::number(page), QStringLiteral("-l"), QString::number(page),
                                QStringLiteral("-singlefile"), QStringLiteral("-png"), Str(file), Str(prefix)});
  if (r.exitCode != 0) return {};
  QImage image = QImage(Str(prefix) + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
  if (clockwise != 0) image = image.transformed(QTransform().rotate(clockwise));
  return image;
}

// The screen at every page rectangle in the area (or at one page's) agrees
// with pdftoppm; tried again while pictures are still being drawn.
void ExpectScreenAgrees(TPdfview& view, const std::filesystem::path& file, int zoom, int clockwise,
                        const orvotest::TempDir& dir, std::optional<int> onlyPage = std::nullopt) {
  const QRect area = view.Area();
  ASSERT_FALSE(area.isEmpty());
  std::map<int, QImage> refs;
  std::string last;
  for (int attempt = 0; attempt < 30; ++attempt) {
    view.Settle(300);
    const QImage screen = view.Screenshot(dir / "screen.png");
    ASSERT_FALSE(screen.isNull());
    bool all = true;
    int compared = 0;
    for (const auto& [page, box] : view.PageBoxes()) {
      if (onlyPage && page != *onlyPage) continue;
      const QRect visible = box.intersected(area).intersected(screen.rect());
      if (visible.width() < 20 || visible.height() < 20) continue;
      if (!refs.count(page)) refs[page] = Pdftoppm(file, page + 1, zoom, clockwise, dir);
      const QImage& ref = refs[page];
      ASSERT_FALSE(ref.isNull());
      const QRect inRef = visible.translated(-box.topLeft()).intersected(ref.rect());
      const QImage ours = screen.copy(QRect(inRef.topLeft() + box.topLeft(), inRef.size()));
      const auto oursPng = dir / ("ours-" + std::to_string(page) + ".png");
      const auto refPng = dir / ("refpart-" + std::to_string(page) + ".png");
      ours.save(Str(oursPng));
      ref.copy(inRef).save(Str(refPng));
      const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"),
                                   {Source("tests/oracles/render_diff.py"), Str(oursPng), Str(refPng), QStringLiteral("--check")});
      ++compared;
      if (r.exitCode != 0) {
        all = false;
        last = "page " + std::to_string(page + 1) + ": " + r.out + r.err;
      }
    }
    if (all && compared > 0) return;
    if (compared == 0) last = "no page in the area";
  }
  ADD_FAILURE() << last;
}

class Pdfview : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xauth", "xdotool", "import", "pdftoppm", "qpdf", "gs", "img2pdf"})
      if (!orvotest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
    FXvfb = std::make_unique<TXvfb>();
    ASSERT_FALSE(FXvfb->Display().isEmpty()) << FXvfb->Error().toStdString();
  }
  std::unique_ptr<TXvfb> FXvfb;
};

}  // namespace

TEST_F(Pdfview, ScreenAgreesWithPdftoppmAtEveryPageRectangle) {
  const auto corpus = orvotest::CorpusDir() / "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const std::filesystem::path text = std::filesystem::exists(corpus) ? corpus : Fixtures().Numbers;
  if (!std::filesystem::exists(corpus)) std::fprintf(stderr, "%s\n", orvotest::CorpusMissing(corpus).c_str());
  struct TRow {
    const char* Name;
    std::filesystem::path File;
    QStringList Args;
    QString Keys;  // typed after the load
    int Clockwise;
  } rows[] = {
      {"the check program's options", text, {QStringLiteral("--folivex")}, {}, 0},
      {"scans in the check program's options", Fixtures().Scans, {QStringLiteral("--folivex")}, {}, 0},
      {"turned by Ctrl+R", text, {}, QStringLiteral("ctrl+r"), 90},
      {"turned back by Ctrl+Shift+R twice", text, {}, QStringLiteral("ctrl+shift+r ctrl+shift+r"), 180},
      {"pages in rows at 50 %", text, {},
       QStringLiteral("ctrl+KP_Subtract ctrl+KP_Subtract ctrl+KP_Subtract ctrl+KP_Subtract ctrl+KP_Subtract"), 0},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    orvotest::TempDir dir;
    TPdfview view(*FXvfb, QStringList{Str(row.File)} + row.Args);
    ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded \\d+"))) << view.Errors().toStdString();
    ASSERT_TRUE(view.WaitFor(QStringLiteral("pagebox 0 .*")));
    view.MouseMove(view.Area().center());
    if (!row.Keys.isEmpty()) {
      for (const QString& key : row.Keys.split(QLatin1Char(' '))) view.Key(key);
      if (row.Clockwise != 0) {
        ASSERT_TRUE(view.WaitFor(QStringLiteral("rotation %1").arg(row.Clockwise)));
      } else {
        ASSERT_TRUE(view.WaitFor(QStringLiteral("zoom 50 none")));
      }
    }
    view.Settle();
    const int zoom = view.Latest(QStringLiteral("zoom"));
    ASSERT_GT(zoom, 0);
    if (row.Args.contains(QStringLiteral("--folivex"))) {
      EXPECT_TRUE(std::find(view.Lines().begin(), view.Lines().end(), QStringLiteral("zoom %1 pages").arg(zoom)) !=
                  view.Lines().end());
      // The whole current page shows.
      const QRect first = view.PageBoxes().at(0);
      EXPECT_TRUE(view.Area().contains(first)) << "page 1 at " << first.y() << "+" << first.height();
    }
    if (row.Keys.contains(QLatin1String("KP_Subtract"))) {
      // Two pages side by side in the first row.
      const auto boxes = view.PageBoxes();
      ASSERT_TRUE(boxes.count(1));
      EXPECT_EQ(boxes.at(0).y(), boxes.at(1).y());
      EXPECT_LT(boxes.at(0).right(), boxes.at(1).x());
    }
    ExpectScreenAgrees(view, row.File, zoom, row.Clockwise, dir);
    view.Key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(view.Finish(), 0);
  }
}

TEST_F(Pdfview, CtrlWheelKeepsThePagePointUnderTheMouse) {
  TPdfview view(*FXvfb, {Str(Fixtures().Numbers)});
  ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded 12"))) << FXvfb->Display().toStdString() << view.Errors().toStdString();
  ASSERT_TRUE(view.WaitFor(QStringLiteral("pagebox 0 .*")));
  view.Settle();
  const QRect first = view.PageBoxes().at(0);
  // From 100 % on pages narrower than the area (centred: only y can hold),
  // then from 150 % on, pages wider than the area (x holds too).
  struct TRow {
    QPoint Offset;  // from page 1's top left, at 100 %
    bool In;
    int Zoom;
  } rows[] = {{{300, 400}, true, 110}, {{300, 400}, true, 120}, {{500, 100}, false, 110}, {{200, 600}, true, 120},
              {{150, 300}, false, 110}, {{0, 0}, true, 150},  {{300, 250}, true, 160}, {{500, 400}, true, 170},
              {{250, 500}, false, 160}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Zoom);
    // The mouse over the page, at a point of it given as a fraction.
    if (row.Zoom == 150) {
      // To 150 % by the keyboard (Ctrl and the keypad's plus zoom in by a step).
      for (int i = 0; i < 4; ++i) view.Key(QStringLiteral("ctrl+KP_Add"));
      ASSERT_TRUE(view.WaitFor(QStringLiteral("zoom 150 none")));
      view.Settle();
      continue;
    }
    const QRect before = view.PageBoxes().at(0);
    const QPoint mouse = before.topLeft() + QPoint(row.Offset.x() * before.width() / first.width(),
                                                   row.Offset.y() * before.height() / first.height());
    ASSERT_TRUE(view.Area().contains(mouse));
    view.MouseMove(mouse);
    view.Settle(200);
    const double fx = double(mouse.x() - before.x()) / before.width();
    const double fy = double(mouse.y() - before.y()) / before.height();
    view.Mark();
    view.Wheel(row.In, true);
    ASSERT_TRUE(view.WaitFor(QStringLiteral("zoom %1 none").arg(row.Zoom)));
    view.Settle();
    const QRect after = view.PageBoxes().at(0);
    EXPECT_NE(after.size(), before.size());
    EXPECT_LE(std::abs(after.y() + fy * after.height() - mouse.y()), 1.0) << "y";
    const QRect area = view.Area();
    if (before.width() > area.width() && after.width() > area.width()) {
      EXPECT_LE(std::abs(after.x() + fx * after.width() - mouse.x()), 1.0) << "x";
    }
  }
  view.Key(QStringLiteral("ctrl+q"));
  EXPECT_EQ(view.Finish(), 0);
}

TEST_F(Pdfview, WheelScrollingMovesTheCurrentPageByTheRule) {
  TPdfview view(*FXvfb, {Str(Fixtures().Numbers)});
  ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded 12")));
  ASSERT_TRUE(view.WaitFor(QStringLiteral("pagebox 0 .*")));
  view.MouseMove(view.Area().center());
  int pagesSeen = 0, last = 0;
  for (int notch = 0; notch < 40; ++notch) {
    // Down through the document (two notches a step), then back up.
    view.Wheel(notch >= 30, false, 2);
    view.Settle(250);
    // A page qualifies when its rectangle meets the area and its bottom lies
    // at or below the area's middle: the current page while it qualifies,
    // else the first that does (by index), else the last page.
    const QRect area = view.Area();
    const auto boxes = view.PageBoxes();
    const auto qualifies = [&](int page) {
      const auto it = boxes.find(page);
      return it != boxes.end() && it->second.intersects(area) &&
             it->second.y() + it->second.height() >= area.y() + area.height() / 2;
    };
    int expected = 11;
    if (last >= 0 && qualifies(last)) {
      expected = last;
    } else {
      for (const auto& entry : boxes) {
        if (qualifies(entry.first)) {
          expected = entry.first;
          break;
        }
      }
    }
    SCOPED_TRACE("notch " + std::to_string(notch));
    EXPECT_EQ(view.Latest(QStringLiteral("page")), expected);
    if (expected != last) ++pagesSeen;
    last = view.Latest(QStringLiteral("page"));
  }
  EXPECT_GE(pagesSeen, 4) << "the wheel went over several pages";
  view.Key(QStringLiteral("ctrl+q"));
  EXPECT_EQ(view.Finish(), 0);
}

TEST_F(Pdfview, APageOfAbsurdSizeLoadsAndZooms) {
  orvotest::TempDir dir;
  // A MediaBox of 10^30 points: an integer past 64 bits in a file without a
  // table (the reader rebuilds it), and a real that qpdf writes out properly.
  const std::string page = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 SIDE SIDE] /Contents 4 0 R >> endobj\n"
                           "4 0 obj << /Length 24 >> stream\n0 0 1 rg 0 0 500 500 re f\nendstream endobj\n"
                           "trailer << /Root 1 0 R /Size 5 >>\n%%EOF\n";
  const auto withSide = [&](const std::string& side) {
    std::string text = page;
    for (size_t at; (at = text.find("SIDE")) != std::string::npos;) text.replace(at, 4, side);
    return text;
  };
  const auto integer = dir / "huge-integer.pdf";
  orvotest::WriteFileBytes(integer, withSide("1000000000000000000000000000000"));
  const auto rawReal = dir / "huge-real-raw.pdf";
  const auto real = dir / "huge-real.pdf";
  orvotest::WriteFileBytes(rawReal, withSide("1000000000000000000000000000000.0"));
  const auto fixed = orvotest::Run(QStringLiteral("qpdf"), {Str(rawReal), Str(real)});
  ASSERT_TRUE(fixed.exitCode == 0 || fixed.exitCode == 3) << fixed.err;
  for (const auto& file : {integer, real}) {
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("--folivex")}}) {
      SCOPED_TRACE(file.filename().string() + " " + args.join(QLatin1Char(' ')).toStdString());
      TPdfview view(*FXvfb, QStringList{Str(file)} + args);
      ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded 1"))) << view.Errors().toStdString();
      view.MouseMove(view.Area().center());
      for (const char* key : {"ctrl+1", "ctrl+2", "ctrl+KP_Add", "ctrl+KP_Add", "ctrl+0", "ctrl+KP_Subtract", "End",
                              "ctrl+r"})
        view.Key(key);
      view.Wheel(true, true);
      view.Wheel(false, true);
      view.Wheel(false, false);
      ASSERT_TRUE(view.WaitFor(QStringLiteral("rotation 90")));
      view.Settle();
      EXPECT_GT(view.Latest(QStringLiteral("zoom")), 0);
      // Drawn or left a placeholder, the page has a rectangle on the screen.
      EXPECT_TRUE(view.PageBoxes().count(0));
      view.Key(QStringLiteral("ctrl+q"));
      EXPECT_EQ(view.Finish(), 0) << view.Errors().toStdString();
    }
  }
}

TEST_F(Pdfview, KeysWalkTheViewHistoryAndTheScreenFollowsTheCurrentPage) {
  const auto corpus = orvotest::CorpusDir() / "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  if (!std::filesystem::exists(corpus)) std::fprintf(stderr, "%s\n", orvotest::CorpusMissing(corpus).c_str());
  // A key, whether it follows the one before within the 2 s that merge two
  // scrolling entries or well after, and the page and history it leads to.
  struct TStep {
    const char* Key;
    bool Long;
    int Page;  // -1: the last page
    int Back, Forward;
  };
  struct TRun {
    const char* Name;
    std::filesystem::path File;
    std::vector<TStep> Steps;
  };
  std::vector<TRun> runs = {
      {"twelve pages, quick and slow keys",
       Fixtures().Numbers,
       {{"End", true, -1, 1, 0},
        {"Home", false, 0, 1, 0},       // within 2 s: takes the place of End's entry
        {"ctrl+Down", true, 1, 2, 0},
        {"Next", false, 2, 2, 0},       // within 2 s: takes the place of ctrl+Down's
        {"alt+Left", true, 0, 1, 1},
        {"alt+Right", false, 2, 2, 0}}},
  };
  if (std::filesystem::exists(corpus)) {
    runs.push_back({"four pages, slow keys",
                    corpus,
                    {{"End", true, -1, 1, 0},
                     {"Home", true, 0, 2, 0},
                     {"ctrl+Down", true, 1, 3, 0},
                     {"Next", true, 2, 4, 0},
                     {"alt+Left", true, 1, 3, 1},
                     {"alt+Right", true, 2, 4, 0}}});
  }
  // The history's clock stands still but for Ctrl+Alt+T, which moves it on
  // past the 2 s: a quick key is quick however loaded the machine is.
  for (const TRun& run : runs) {
    SCOPED_TRACE(run.Name);
    orvotest::TempDir dir;
    TPdfview view(*FXvfb, {Str(run.File), QStringLiteral("--manual-clock")});
    const auto loaded = view.WaitFor(QStringLiteral("loaded (\\d+)"));
    ASSERT_TRUE(loaded) << view.Errors().toStdString();
    const int pages = loaded->captured(1).toInt();
    ASSERT_TRUE(view.WaitFor(QStringLiteral("history 0 0")));
    ASSERT_TRUE(view.WaitFor(QStringLiteral("pagebox 0 .*")));
    view.Settle();
    const int zoom = view.Latest(QStringLiteral("zoom"));
    ASSERT_EQ(zoom, 100);
    view.MouseMove(view.Area().topLeft() - QPoint(5, 5));
    for (size_t i = 0; i < run.Steps.size(); ++i) {
      const TStep& step = run.Steps[i];
      SCOPED_TRACE(step.Key);
      if (step.Long) {
        view.Key(QStringLiteral("ctrl+alt+t"));
        ASSERT_TRUE(view.WaitFor(QStringLiteral("clock \\d+")));
      }
      const std::pair<int, int> historyBefore = view.History();
      view.Mark();
      view.Key(QLatin1String(step.Key));
      const int page = step.Page < 0 ? pages - 1 : step.Page;
      ASSERT_TRUE(view.WaitFor(QStringLiteral("page %1").arg(page))) << "the page line";
      if (historyBefore != std::pair<int, int>{step.Back, step.Forward}) {
        ASSERT_TRUE(view.WaitFor(QStringLiteral("history %1 %2").arg(step.Back).arg(step.Forward)));
      }
      // The screen is compared where a slow key follows and at the end.
      if (i + 1 == run.Steps.size() || run.Steps[i + 1].Long) {
        view.Settle();
        EXPECT_EQ(view.History(), (std::pair<int, int>{step.Back, step.Forward}));
        EXPECT_EQ(view.Latest(QStringLiteral("page")), page) << "no other page line after";
        const auto boxes = view.PageBoxes();
        ASSERT_TRUE(boxes.count(page));
        EXPECT_TRUE(boxes.at(page).intersects(view.Area()));
        ExpectScreenAgrees(view, run.File, zoom, 0, dir, page);
      }
    }
    view.Key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(view.Finish(), 0) << view.Errors().toStdString();
  }
}

// Ctrl+Alt+G glides to the last page and Ctrl+Alt+Shift+G to the first:
// with smooth scrolling an animation runs, without it the view jumps there
// at once. Either way the view ends on the target: the glide's end finds it
// current, its page line is the last one, and its box lies in the area.
TEST_F(Pdfview, TheScrollAnimationEndsOnTheTargetPage) {
  struct TRun {
    const char* Name;
    bool Smooth;
  };
  for (const TRun& run : {TRun{"smooth", true}, TRun{"jump", false}}) {
    SCOPED_TRACE(run.Name);
    QStringList args{Str(Fixtures().Numbers)};
    if (run.Smooth) args << QStringLiteral("--smooth");
    TPdfview view(*FXvfb, args);
    const auto loaded = view.WaitFor(QStringLiteral("loaded (\\d+)"));
    ASSERT_TRUE(loaded) << view.Errors().toStdString();
    const int last = loaded->captured(1).toInt() - 1;
    ASSERT_GT(last, 2);
    ASSERT_TRUE(view.WaitFor(QStringLiteral("pagebox 0 .*")));
    view.Settle();
    ASSERT_EQ(view.Latest(QStringLiteral("page")), 0);
    for (const int target : {last, 0}) {
      SCOPED_TRACE(target);
      view.Mark();
      view.Key(target == last ? QStringLiteral("ctrl+alt+g") : QStringLiteral("ctrl+alt+shift+g"));
      const QString how = run.Smooth ? QStringLiteral("animated") : QStringLiteral("jump");
      ASSERT_TRUE(view.WaitFor(QStringLiteral("glide %1 %2").arg(target).arg(how))) << view.Errors().toStdString();
      const auto end = view.WaitFor(QStringLiteral("glide end (\\d+)"));
      ASSERT_TRUE(end) << view.Errors().toStdString();
      EXPECT_EQ(end->captured(1).toInt(), target);
      view.Settle();
      EXPECT_GE(view.CountSinceMark(QStringLiteral("page ")), 1);
      EXPECT_EQ(view.Latest(QStringLiteral("page")), target);
      EXPECT_TRUE(view.PageBox(target).intersects(view.Area()));
    }
    view.Key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(view.Finish(), 0) << view.Errors().toStdString();
  }
}

TEST_F(Pdfview, UpAndDownMoveThePagesByALineAndTheHandToolByTheDrag) {
  TPdfview view(*FXvfb, {Str(Fixtures().Numbers)});
  ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded 12"))) << view.Errors().toStdString();
  ASSERT_TRUE(view.WaitFor(QStringLiteral("pagebox 0 .*")));
  view.Settle();
  const QRect area = view.Area();
  const auto topOf = [&](int page) { return view.PageBoxes().at(page).y(); };
  const int start = topOf(0);
  struct TRow {
    const char* Key;
    int Dy;  // from the start
  } rows[] = {{"Down", -30}, {"Down", -60}, {"Up", -30}, {"ctrl+Down", 0}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Key);
    view.Mark();
    view.Key(QLatin1String(row.Key));
    if (row.Dy == 0) {
      // Ctrl+Down goes to the next page instead.
      ASSERT_TRUE(view.WaitFor(QStringLiteral("page 1")));
      break;
    }
    ASSERT_TRUE(view.WaitFor(QStringLiteral("pagebox 0 %1 %2 .*").arg(view.PageBoxes().at(0).x()).arg(start + row.Dy)));
    view.Settle(200);
    EXPECT_EQ(topOf(0), start + row.Dy);
  }
  view.Key(QStringLiteral("Home"));
  ASSERT_TRUE(view.WaitFor(QStringLiteral("page 0")));
  view.Settle();
  // Without the hand tool a drag moves nothing; with it the pages follow the mouse.
  const QPoint from = area.center();
  const int before = topOf(0);
  view.Drag(from, from - QPoint(0, 200));
  view.Settle();
  EXPECT_EQ(topOf(0), before);
  view.Key(QStringLiteral("ctrl+h"));
  view.Drag(from, from - QPoint(40, 200));
  view.Settle();
  EXPECT_EQ(topOf(0), before - 200) << "dragged up by 200 pixels";
  view.Drag(from - QPoint(0, 100), from);
  view.Settle();
  EXPECT_EQ(topOf(0), before - 100);
  view.Key(QStringLiteral("ctrl+q"));
  EXPECT_EQ(view.Finish(), 0);
}

TEST_F(Pdfview, FilesThatDoNotLoadEndWithAMessageAndCtrlSSaves) {
  struct TRow {
    const char* Name;
    QStringList Args;
    const char* Message;
  } rows[] = {
      {"no PDF", {Str(Fixtures().NoPdf)}, ""},
      {"missing", {Str(Fixtures().Text.parent_path() / "nowhere.pdf")}, "Cannot open file"},
      {"wrong password", {Str(Fixtures().Encrypted), QStringLiteral("--password"), QStringLiteral("nope")},
       "The password you supplied is not correct."},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TPdfview view(*FXvfb, row.Args);
    EXPECT_EQ(view.Finish(), 1);
    const QString errors = view.Errors();
    const QRegularExpression message(QStringLiteral("^pdfview: .*") + QRegularExpression::escape(QLatin1String(row.Message)),
                                     QRegularExpression::MultilineOption);
    EXPECT_TRUE(message.match(errors).hasMatch()) << errors.toStdString();
    EXPECT_TRUE(view.DocumentLines().empty()) << view.DocumentLines().front().toStdString();
  }
  // The right password opens; Ctrl+S writes a copy beside the file.
  orvotest::TempDir dir;
  const auto copy = dir / "encrypted \"copy\".pdf";
  std::filesystem::copy_file(Fixtures().Encrypted, copy);
  TPdfview view(*FXvfb, {Str(copy), QStringLiteral("--password=user")});
  ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded 1"))) << view.Errors().toStdString();
  ASSERT_TRUE(view.WaitFor(QStringLiteral("pagebox 0 .*")));
  view.Key(QStringLiteral("ctrl+s"));
  const QString saved = Str(copy) + QStringLiteral(".saved.pdf");
  QString quoted = saved;
  quoted.replace(QLatin1String("\""), QLatin1String("\\\""));
  ASSERT_TRUE(view.WaitFor(QStringLiteral("saved ") + QRegularExpression::escape(QLatin1Char('"') + quoted + QLatin1Char('"'))));
  const auto check = orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), QStringLiteral("--password=user"), saved});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  // Ctrl+W empties the viewer.
  view.Key(QStringLiteral("ctrl+w"));
  EXPECT_TRUE(view.WaitFor(QStringLiteral("unloaded")));
  view.Key(QStringLiteral("ctrl+q"));
  EXPECT_EQ(view.Finish(), 0);
}

// The file shortened to nothing by another program while it is shown:
// Ctrl+S does not save it (the message names the file, nothing is written)
// and the program goes on.
TEST_F(Pdfview, CtrlSDoesNotSaveAFileShortenedWhileShown) {
  orvotest::TempDir dir;
  const auto copy = dir / "numbers.pdf";
  std::filesystem::copy_file(Fixtures().Numbers, copy);
  TPdfview view(*FXvfb, {Str(copy)});
  ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded 12"))) << view.Errors().toStdString();
  ASSERT_TRUE(view.WaitFor(QStringLiteral("pagebox 0 .*")));
  std::filesystem::resize_file(copy, 0);
  view.Key(QStringLiteral("ctrl+s"));
  view.Key(QStringLiteral("ctrl+q"));
  EXPECT_EQ(view.Finish(), 0);
  EXPECT_TRUE(view.Errors().contains(QStringLiteral("pdfview: The file \"%1\" changed or could not be read while it was open.")
                                         .arg(Str(copy))))
      << view.Errors().toStdString();
  EXPECT_FALSE(std::filesystem::exists(Str(copy).toStdString() + ".saved.pdf"));
}

// The file shortened by another program while it is shown: a page drawn
// after that shows the notice that names the file instead of a white page,
// and its button loads the file again once it is whole.
TEST_F(Pdfview, APageOfAFileShortenedWhileShownShowsTheNoticeAndLoadsAgain) {
  orvotest::TempDir dir;
  const auto copy = dir / "numbers.pdf";
  std::filesystem::copy_file(Fixtures().Numbers, copy);
  TPdfview view(*FXvfb, {Str(copy)});
  ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded 12"))) << view.Errors().toStdString();
  ASSERT_TRUE(view.WaitFor(QStringLiteral("pagebox 0 .*")));
  view.Settle();
  std::filesystem::resize_file(copy, 0);
  const QString main = view.WaitForWindow(QStringLiteral("pdfview"));
  ASSERT_FALSE(main.isEmpty());
  // Far from the pages drawn ahead at the load.
  view.TypeInto(main, {}, {});
  for (int i = 0; i < 6; ++i) view.Key(QStringLiteral("Next"));
  const auto notice = view.WaitFor(QStringLiteral("notice (\\d+) (-?\\d+) (-?\\d+) (\\d+) (\\d+) \"(.*)\""));
  ASSERT_TRUE(notice) << view.Errors().toStdString();
  EXPECT_TRUE(notice->captured(6).contains(Str(copy))) << notice->captured(6).toStdString();
  const QRect button(notice->captured(2).toInt(), notice->captured(3).toInt(), notice->captured(4).toInt(),
                     notice->captured(5).toInt());
  ASSERT_FALSE(button.isEmpty()) << "the notice of a damaged file offers no reload";
  // The file is whole again (a sync client finished writing it).
  std::filesystem::copy_file(Fixtures().Numbers, copy, std::filesystem::copy_options::overwrite_existing);
  view.Mark();
  view.Click(button.center(), 1);
  EXPECT_TRUE(view.WaitFor(QStringLiteral("loaded 12"))) << view.Errors().toStdString();
  // The new load starts at its first page, and PgDn goes on from there.
  EXPECT_TRUE(view.WaitFor(QStringLiteral("page 0")));
  view.Key(QStringLiteral("Next"));
  EXPECT_TRUE(view.WaitFor(QStringLiteral("page 1")));
  view.Key(QStringLiteral("ctrl+q"));
  EXPECT_EQ(view.Finish(), 0);
}

TEST_F(Pdfview, OpenThroughTheDialogAndTheZoomShortcuts) {
  TPdfview view(*FXvfb, {});
  // Without a file the window shows with its area and nothing loaded.
  ASSERT_TRUE(view.WaitFor(QStringLiteral("area .*"))) << view.Errors().toStdString();
  const QString main = view.WaitForWindow(QStringLiteral("pdfview"));
  ASSERT_FALSE(main.isEmpty());
  view.TypeInto(main, {}, QStringLiteral("ctrl+o"));
  const QString dialog = view.WaitForWindow(QStringLiteral("Open"));
  ASSERT_FALSE(dialog.isEmpty()) << "no file dialog";
  view.TypeInto(dialog, Str(Fixtures().Numbers), QStringLiteral("Return"));
  ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded 12"))) << view.Errors().toStdString();
  ASSERT_TRUE(view.WaitFor(QStringLiteral("page 0")));
  struct TRow {
    const char* Keys;
    const char* Line;
  } rows[] = {
      {"ctrl+2", "zoom \\d+ pagewidth"},
      {"ctrl+1", "zoom \\d+ pages"},
      {"ctrl+0", "zoom 100 none"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Keys);
    view.Mark();
    // The keyboard went with the dialog; the main window takes it back.
    view.TypeInto(main, {}, QLatin1String(row.Keys));
    EXPECT_TRUE(view.WaitFor(QLatin1String(row.Line), 10000));
  }
  view.Key(QStringLiteral("ctrl+q"));
  EXPECT_EQ(view.Finish(), 0);
}

TEST_F(Pdfview, WithoutAPasswordTheViewersDialogAsks) {
  const QString title = QStringLiteral("Enter Password");
  {
    // A wrong password brings the dialog back; the right one opens.
    TPdfview view(*FXvfb, {Str(Fixtures().Encrypted)});
    const QString first = view.WaitForWindow(title);
    ASSERT_FALSE(first.isEmpty()) << view.Errors().toStdString();
    view.TypeInto(first, QStringLiteral("nope"), QStringLiteral("Return"));
    const QString again = view.WaitForWindow(title, first);
    ASSERT_FALSE(again.isEmpty()) << "no second request after a wrong password";
    EXPECT_TRUE(view.DocumentLines().empty()) << view.DocumentLines().front().toStdString();
    view.TypeInto(again, QStringLiteral("user"), QStringLiteral("Return"));
    ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded 1"))) << view.Errors().toStdString();
    // The keyboard went with the dialog; the main window takes it back.
    const QString main = view.WaitForWindow(QStringLiteral("pdfview"));
    ASSERT_FALSE(main.isEmpty());
    view.TypeInto(main, {}, QStringLiteral("ctrl+q"));
    EXPECT_EQ(view.Finish(), 0);
  }
  // Cancel: the file does not load, with the wrong-password message.
  TPdfview view(*FXvfb, {Str(Fixtures().Encrypted)});
  const QString dialog = view.WaitForWindow(title);
  ASSERT_FALSE(dialog.isEmpty()) << view.Errors().toStdString();
  view.TypeInto(dialog, {}, QStringLiteral("Escape"));
  EXPECT_EQ(view.Finish(), 1);
  const QString errors = view.Errors();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^pdfview: The password you supplied is not correct\\.$"), QRegularExpression::MultilineOption)
                  .match(errors)
                  .hasMatch())
      << errors.toStdString();
  EXPECT_TRUE(view.DocumentLines().empty()) << view.DocumentLines().front().toStdString();
}

int main(int argc, char** argv) {
  // This program draws its fixtures off screen; pdfview itself runs on the Xvfb server.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

namespace {

// pdftotext -bbox words of a page: (centre x, centre y) in points from the top left of the page as shown.
std::vector<QPointF> WordCentres(const std::filesystem::path& file, int page) {
  const auto r = orvotest::Run(QStringLiteral("pdftotext"),
                               {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                QStringLiteral("-l"), QString::number(page), Str(file), QStringLiteral("-")});
  std::vector<QPointF> centres;
  static const QRegularExpression word(
      QStringLiteral("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\""));
  auto it = word.globalMatch(QString::fromStdString(r.out));
  while (it.hasNext()) {
    const auto m = it.next();
    centres.emplace_back((m.captured(1).toDouble() + m.captured(3).toDouble()) / 2,
                         (m.captured(2).toDouble() + m.captured(4).toDouble()) / 2);
  }
  return centres;
}

struct THitLine {
  uint64_t Codes = 0;
  int Page = -2;
  double X = 0, Y = 0;
  QString Cursor;
};

// The next "hit" line after a move of the mouse to the point.
std::optional<THitLine> HitAt(TPdfview& view, QPoint point) {
  view.Mark();
  view.MouseMove(point);
  const auto m = view.WaitFor(QStringLiteral("hit (\\d+) (-?\\d+) (-?[0-9.]+) (-?[0-9.]+) (\\w+)"), 10000);
  if (!m) return std::nullopt;
  return THitLine{m->captured(1).toULongLong(), m->captured(2).toInt(), m->captured(3).toDouble(),
                  m->captured(4).toDouble(), m->captured(5)};
}

}  // namespace

// The mouse moved by xdotool to the centres of pdftotext's words (mapped
// through the page's rectangle on the screen) gives hit lines of text on
// that page at that point of its user space; with the check program's
// options the page alone, and the gap below a page is the background of
// the page above; a scan is an image under the cross cursor.
TEST_F(Pdfview, HitLinesTellWhatLiesUnderTheMouse) {
  ORVO_REQUIRE_TOOL("pdftotext");
  ORVO_REQUIRE_TOOL("pdfinfo");
  ORVO_REQUIRE_CORPUS("sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
  ORVO_REQUIRE_CORPUS("sample-files/026-latex-multicolumn/multicolumn.pdf");
  for (const char* name : {"sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf",
                           "sample-files/026-latex-multicolumn/multicolumn.pdf"}) {
    const auto file = orvotest::CorpusDir() / name;
    const std::vector<QPointF> words = WordCentres(file, 1);
    ASSERT_GT(words.size(), 40u);
    // The page's size in points (pdfinfo; its crop box lies at the origin, no rotation of its own).
    const auto info = orvotest::Run(QStringLiteral("pdfinfo"), {Str(file)});
    const auto size = QRegularExpression(QStringLiteral("Page size: +([0-9.]+) x ([0-9.]+) pts"))
                          .match(QString::fromStdString(info.out));
    ASSERT_TRUE(size.hasMatch());
    const double pageWidth = size.captured(1).toDouble(), pageHeight = size.captured(2).toDouble();
    for (bool folivex : {false, true}) {
      SCOPED_TRACE(std::string(name) + (folivex ? " with the check program's options" : " with every option on"));
      TPdfview view(*FXvfb, folivex ? QStringList{Str(file), QStringLiteral("--folivex")} : QStringList{Str(file)});
      ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded \\d+"))) << view.Errors().toStdString();
      ASSERT_TRUE(view.WaitFor(QStringLiteral("pagebox 0 .*")));
      view.Settle();
      // Upright, then (every option on) turned a quarter clockwise by Ctrl+R.
      for (int clockwise : folivex ? std::vector<int>{0} : std::vector<int>{0, 90}) {
        SCOPED_TRACE(clockwise);
        if (clockwise == 90) {
          view.Key(QStringLiteral("ctrl+r"));
          ASSERT_TRUE(view.WaitFor(QStringLiteral("rotation 90")));
          view.Settle();
        }
        const QRect box = view.PageBoxes().at(0), area = view.Area();
        const double scale = box.width() / (clockwise == 90 ? pageHeight : pageWidth);
        int checked = 0, text = 0;
        for (size_t i = 0; i < words.size() && checked < 12; i += words.size() / 16) {
          // The word's centre on the page as shown (turned clockwise: x from the bottom edge).
          const double sx = clockwise == 90 ? pageHeight - words[i].y() : words[i].x();
          const double sy = clockwise == 90 ? words[i].x() : words[i].y();
          const QPoint at(box.x() + int(std::lround(sx * scale)), box.y() + int(std::lround(sy * scale)));
          if (!area.contains(at)) continue;
          const auto hit = HitAt(view, at);
          ASSERT_TRUE(hit) << "no hit line at " << at.x() << "," << at.y();
          ++checked;
          EXPECT_EQ(hit->Page, 0);
          EXPECT_LE(std::fabs(hit->X - words[i].x()), 1.0 + 0.5 / scale);
          EXPECT_LE(std::fabs(hit->Y - (pageHeight - words[i].y())), 1.0 + 0.5 / scale);
          if (folivex) {
            EXPECT_EQ(hit->Codes, 16u);
            EXPECT_EQ(hit->Cursor, QStringLiteral("default"));
          } else if (hit->Codes == 20u) {
            ++text;
            EXPECT_EQ(hit->Cursor, QStringLiteral("ibeam"));
          }
        }
        EXPECT_GE(checked, 8);
        if (!folivex) {
          EXPECT_GE(text, checked - 1);
        }
        // Below the first page, when the gap shows: the background, and the page above.
        const QPoint gap(box.center().x(), box.bottom() + 2);
        if (area.contains(gap) && view.PageBoxes().count(1) && view.PageBoxes().at(1).y() > gap.y()) {
          const auto hit = HitAt(view, gap);
          ASSERT_TRUE(hit);
          EXPECT_EQ(hit->Codes, 32u);
          EXPECT_EQ(hit->Page, 0);
          EXPECT_EQ(hit->Cursor, QStringLiteral("default"));
        }
      }
      view.Key(QStringLiteral("ctrl+q"));
      EXPECT_EQ(view.Finish(), 0);
    }
  }
  TPdfview scan(*FXvfb, {Str(Fixtures().Scans)});
  ASSERT_TRUE(scan.WaitFor(QStringLiteral("loaded \\d+")));
  ASSERT_TRUE(scan.WaitFor(QStringLiteral("pagebox 0 .*")));
  scan.Settle();
  const QRect box = scan.PageBoxes().at(0).intersected(scan.Area());
  const auto hit = HitAt(scan, box.center());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Codes, 18u);
  EXPECT_EQ(hit->Page, 0);
  EXPECT_EQ(hit->Cursor, QStringLiteral("cross"));
  scan.Key(QStringLiteral("ctrl+q"));
  EXPECT_EQ(scan.Finish(), 0);
}

namespace {

// The lines that came after `from`.
std::vector<QString> LinesSince(const TPdfview& view, size_t from) {
  const std::vector<QString>& lines = view.Lines();
  return std::vector<QString>(lines.begin() + std::ptrdiff_t(std::min(from, lines.size())), lines.end());
}

bool AnyStartsWith(const std::vector<QString>& lines, const char* prefix) {
  for (const QString& line : lines)
    if (line.startsWith(QLatin1String(prefix))) return true;
  return false;
}

}  // namespace

// Links of a pikepdf fixture under the mouse and clicked as a person would
// (tests/viewer/link_fixtures.py): the hit lines tell the link and the hand
// cursor, a rest of a second the URI as hint, a click the URI (only http,
// https and mailto on to the open question, which pdfview declines), a
// destination or a named action the page it moved to; a note's hint, an
// attachment's hit and cursor, its file offered to the open question (a
// program never). With the check program's options the links stay inactive.
TEST_F(Pdfview, LinksHintsAndAttachmentsTellTheirLines) {
  ORVO_REQUIRE_TOOL("xdotool");
  orvotest::TempDir dir;
  const auto file = dir / "links.pdf";
  orvotest::Run(QStringLiteral("/usr/bin/python3"),
                {Source("tests/viewer/link_fixtures.py"), QStringLiteral("make"), Str(file)});
  ASSERT_TRUE(std::filesystem::exists(file));
  TPdfview view(*FXvfb, {Str(file)});
  ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded 5"))) << view.Errors().toStdString();
  ASSERT_TRUE(view.WaitFor(QStringLiteral("pagebox 0 .*")));
  view.Settle();
  // A point of page 0 (612 x 792 points, upright) on the screen.
  const auto at = [&](double x, double y) {
    const QRect box = view.PageBoxes().at(0);
    const double scale = box.width() / 612.0;
    return QPoint(box.x() + int(std::lround(x * scale)), box.y() + int(std::lround((792 - y) * scale)));
  };
  const auto click = [&] { view.Xdotool({QStringLiteral("click"), QStringLiteral("1")}); };
  const auto home = [&] {
    view.Key(QStringLiteral("Home"));
    view.Settle();
  };
  const auto escaped = [](const char* text) { return QRegularExpression::escape(QString::fromUtf8(text)); };

  // The https link: hand, hint after the rest, the URI and the question on a click.
  auto hit = HitAt(view, at(172, 512));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Codes, 24u);
  EXPECT_EQ(hit->Cursor, QStringLiteral("hand"));
  EXPECT_TRUE(view.WaitFor(QStringLiteral("hint \"") + escaped("https://example.org/a?b=1") + QLatin1Char('"'), 5000));
  click();
  EXPECT_TRUE(view.WaitFor(QStringLiteral("uri \"") + escaped("https://example.org/a?b=1") + QLatin1Char('"')));
  EXPECT_TRUE(view.WaitFor(QStringLiteral("open \"") + escaped("https://example.org/a?b=1") + QLatin1Char('"')));
  // javascript: reaches the hook, never the question.
  view.Settle();
  size_t mark = view.Lines().size();
  ASSERT_TRUE(HitAt(view, at(172, 472)));
  click();
  EXPECT_TRUE(view.WaitFor(QStringLiteral("uri \"javascript:alert\\(1\\)\"")));
  view.Settle();
  EXPECT_FALSE(AnyStartsWith(LinesSince(view, mark), "open "));
  // An explicit destination on page 2, then LastPage.
  ASSERT_TRUE(HitAt(view, at(172, 752)));
  click();
  EXPECT_TRUE(view.WaitFor(QStringLiteral("link 2")));
  view.Settle();
  EXPECT_EQ(view.Latest(QStringLiteral("page")), 2);
  home();
  ASSERT_EQ(view.Latest(QStringLiteral("page")), 0);
  ASSERT_TRUE(HitAt(view, at(172, 552)));
  click();
  EXPECT_TRUE(view.WaitFor(QStringLiteral("link 4")));
  view.Settle();
  EXPECT_EQ(view.Latest(QStringLiteral("page")), 4);
  home();
  // The note: its title and contents; the attachments: 8192 with the context cursor.
  hit = HitAt(view, at(412, 712));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Codes, 16u);
  EXPECT_TRUE(view.WaitFor(QStringLiteral("hint \"Reviewer\\\\nCheck the stamp\""), 5000));
  hit = HitAt(view, at(412, 572));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Codes, 8208u);
  EXPECT_EQ(hit->Cursor, QStringLiteral("context"));
  view.Key(QStringLiteral("ctrl+e"));
  EXPECT_TRUE(view.WaitFor(QStringLiteral("open \"/.*/report\\.txt\"")));
  view.Settle();
  mark = view.Lines().size();
  ASSERT_TRUE(HitAt(view, at(412, 532)));
  view.Key(QStringLiteral("ctrl+e"));
  view.Settle(600);
  EXPECT_FALSE(AnyStartsWith(LinesSince(view, mark), "open "));
  view.Key(QStringLiteral("ctrl+q"));
  EXPECT_EQ(view.Finish(), 0);

  TPdfview folivex(*FXvfb, {Str(file), QStringLiteral("--folivex")});
  ASSERT_TRUE(folivex.WaitFor(QStringLiteral("loaded 5")));
  ASSERT_TRUE(folivex.WaitFor(QStringLiteral("pagebox 0 .*")));
  folivex.Settle();
  const QRect box = folivex.PageBoxes().at(0);
  const double scale = box.width() / 612.0;
  const QPoint link(box.x() + int(std::lround(172 * scale)), box.y() + int(std::lround((792 - 752) * scale)));
  hit = HitAt(folivex, link);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Codes, 16u);
  EXPECT_EQ(hit->Cursor, QStringLiteral("default"));
  mark = folivex.Lines().size();
  folivex.Xdotool({QStringLiteral("click"), QStringLiteral("1")});
  folivex.Settle(600);
  EXPECT_FALSE(AnyStartsWith(LinesSince(folivex, mark), "link "));
  folivex.Key(QStringLiteral("ctrl+q"));
  EXPECT_EQ(folivex.Finish(), 0);
}

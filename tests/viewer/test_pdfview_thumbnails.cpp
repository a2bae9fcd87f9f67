// pdfview's bookmark lines and thumbnails under Xvfb, driven as a person
// would with xdotool: the "outline" lines of corpus files and fixtures equal
// a pikepdf walk and have mutool's shape and titles (a looping outline
// ends); each thumbnail shown agrees with pdftoppm's picture of its page at
// the thumbnail's size; the thumbnails' menu opens the rotate-pages dialog,
// which turns the odd pages, then pages 2-3 by 180 degrees, refuses 2-99,
// and Ctrl+S saves what pdfinfo then reads: the original rotations plus
// exactly those.

#include "tests/viewer/pdfview_driver.h"
#include "tests/viewer/viewer_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <thread>

using viewertest::Fixtures;
using viewertest::Str;

namespace {

QString Source(const char* relative) { return Str(orvotest::SourceDir() / relative); }

// The shared driver: one Xvfb server, pdfview on it driven with xdotool.
using TXvfb = viewertest::TXvfbServer;
using TPdfview = viewertest::TPdfviewProcess;

struct TOutlineLine {
  // Parent 0 means the top level: the depth map in the outline test starts from it. Both
  // PikepdfWalk and PdfviewOutline fill this type, so two readings of one file compare as plain
  // vectors.
  int Id = 0;
  int Parent = 0;
  int Page = 0;
  QString Section;
  QString Title;
  bool operator==(const TOutlineLine&) const = default;
};

// gtest finds this operator through the type's own namespace, so a failed comparison prints
// readable bookmarks instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const TOutlineLine& l) {
  return out << l.Id << " " << l.Parent << " " << l.Page << " " << l.Section.toStdString() << " \""
             << l.Title.toStdString() << "\"";
}

// The walk of tests/viewer/outline_oracles.py.
std::vector<TOutlineLine> PikepdfWalk(const std::filesystem::path& file) {
  const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"),
                               {Source("tests/viewer/outline_oracles.py"), QStringLiteral("walk"), Str(file)});
  // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns one. The walk goes on with whatever the script printed.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<TOutlineLine> lines;
  for (const QString& line : QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    // Each line is read as one JSON object. A line that does not parse gives an empty object, and
    // so a bookmark of zeros and empty strings that shows up as a difference in the comparison.
    const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
    lines.push_back({o[QStringLiteral("id")].toInt(), o[QStringLiteral("parent")].toInt(),
                     o[QStringLiteral("page")].toInt(), o[QStringLiteral("section")].toString(),
                     o[QStringLiteral("title")].toString()});
  }
  return lines;
}

// mutool's outline: (depth, title) per line.
std::vector<std::pair<int, QString>> MutoolOutline(const std::filesystem::path& file) {
  const auto r = orvotest::Run(QStringLiteral("mutool"), {QStringLiteral("show"), Str(file), QStringLiteral("outline")});
  std::vector<std::pair<int, QString>> items;
  for (const QString& line : QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    int tabs = 0;
    // Index 0 holds a marker character, so the tabs are counted from index 1. A line of marker,
    // two tabs and "Intro" gives tabs 2 and depth 1; one tab is the top level, depth 0.
    int i = 1;
    while (i < line.size() && line[i] == QLatin1Char('\t')) ++tabs, ++i;
    const int open = line.indexOf(QLatin1Char('"'), i);
    // The title ends at the last quote that is followed by a tab, so quotes inside the title stay
    // part of it.
    const int close = line.lastIndexOf(QStringLiteral("\"\t"));
    // Lines without a quoted title are passed over; close <= open also covers the -1 of a search
    // that found nothing. An empty title has close one after open and is kept.
    if (open < 0 || close <= open) continue;
    items.emplace_back(tabs - 1, line.mid(open + 1, close - open - 1));
  }
  return items;
}

// The outline lines pdfview printed up to "outline end"; false when it never came.
bool PdfviewOutline(TPdfview& view, std::vector<TOutlineLine>& lines) {
  // Once the end line has come, Lines() holds the whole outline, so a single pass over it is
  // enough.
  if (!view.WaitFor(QStringLiteral("outline end"), 60000)) return false;
  static const QRegularExpression re(QStringLiteral("^outline (\\d+) (\\d+) (\\d+) (\\S+) (\".*\")$"));
  for (const QString& line : view.Lines()) {
    const auto m = re.match(line);
    if (!m.hasMatch()) continue;
    // The captured title still has its quotes and is a JSON string. QJsonDocument takes an array
    // or object at the top, so the brackets make it readable and its escapes are undone. Text that
    // does not parse gives an empty array, hence an empty title.
    const QJsonArray title = QJsonDocument::fromJson(("[" + m.captured(5) + "]").toUtf8()).array();
    lines.push_back({m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4),
                     title.isEmpty() ? QString() : title[0].toString()});
  }
  return true;
}

// Grey levels smoothed by a 3 x 3 box, then their correlation.
double SmoothedGreyCorrelation(const QImage& a, const QImage& b) {
  // Only the common top left area is compared, so pictures that differ slightly in size still
  // work. Anything smaller than the 3 x 3 window counts as no agreement.
  const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
  if (w < 3 || h < 3) return 0;
  const auto smooth = [w, h](const QImage& image) {
    std::vector<double> grey(size_t(w) * h), out(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) grey[size_t(y) * w + x] = qGray(image.pixel(x, y));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double sum = 0;
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int xx = x + dx, yy = y + dy;
            // Neighbours outside the picture are left out and the sum is divided by those counted:
            // a corner averages 4 levels, an inner pixel 9. Dividing by 9 throughout would darken
            // the rim.
            if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
            sum += grey[size_t(yy) * w + xx];
            ++n;
          }
        out[size_t(y) * w + x] = sum / n;
      }
    return out;
  };
  const std::vector<double> p = smooth(a), q = smooth(b);
  double mp = 0, mq = 0;
  for (size_t i = 0; i < p.size(); ++i) mp += p[i], mq += q[i];
  mp /= double(p.size());
  mq /= double(q.size());
  // Sums for Pearson's coefficient, which lies between -1 and 1 and ignores a linear change of
  // brightness or contrast. Levels 0, 100, 200 against 50, 100, 150 give sxy 10000, sxx 20000 and
  // syy 5000, so 10000 / sqrt(100000000) = 1.
  double sxy = 0, sxx = 0, syy = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    sxy += (p[i] - mp) * (q[i] - mq);
    sxx += (p[i] - mp) * (p[i] - mp);
    syy += (q[i] - mq) * (q[i] - mq);
  }
  // Two blank pictures agree.
  if (sxx < 1e-6 && syy < 1e-6) return 1;
  // One flat picture against one with content: the quotient below would divide by about zero, so
  // this case is settled as disagreement.
  if (sxx < 1e-6 || syy < 1e-6) return 0;
  return sxy / std::sqrt(sxx * syy);
}

// "Page N rot: R" of pdfinfo for every page.
std::vector<int> Rotations(const std::filesystem::path& file, int pages) {
  const auto r = orvotest::Run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                          QString::number(pages), Str(file)});
  // -1 marks a page for which no rotation was read. The pattern captures digits only, so it cannot
  // be mistaken for a reading.
  std::vector<int> rotations(size_t(pages), -1);
  static const QRegularExpression re(QStringLiteral("^Page\\s+(\\d+) rot:\\s+(\\d+)$"));
  for (const QString& line : QString::fromStdString(r.out).split(QLatin1Char('\n'))) {
    const auto m = re.match(line.trimmed());
    // pdfinfo counts pages from 1 and the vector from 0. The range check keeps a number outside 1
    // to pages from writing beyond the vector.
    if (m.hasMatch() && m.captured(1).toInt() >= 1 && m.captured(1).toInt() <= pages)
      rotations[size_t(m.captured(1).toInt() - 1)] = m.captured(2).toInt();
  }
  return rotations;
}

// The script runs once, at the first call, because both the directory and the result are function
// statics. dir has to come before made, whose initialiser writes into it. A failed run is reported
// again at each call.
const std::filesystem::path& OutlineFixtures() {
  static orvotest::TempDir dir;
  static const bool made = orvotest::Run(QStringLiteral("/usr/bin/python3"),
                                         {Source("tests/viewer/outline_oracles.py"), QStringLiteral("fixtures"),
                                          Str(dir.Path())})
                               .exitCode == 0;
  EXPECT_TRUE(made);
  return dir.Path();
}

// gtest makes a new fixture object for each test, so every test has an X server of its own and no
// window or focus is left over from the test before. The views are locals of the test bodies and
// end before the server that FXvfb owns.
class PdfviewThumbnails : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so no test goes on to
    // use an FXvfb that was not made.
    for (const char* tool : {"Xvfb", "xauth", "xdotool", "import", "pdftoppm", "pdfinfo", "mutool", "qpdf", "gs", "img2pdf"})
      if (!orvotest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
    FXvfb = std::make_unique<TXvfb>();
    ASSERT_FALSE(FXvfb->Display().isEmpty()) << FXvfb->Error().toStdString();
  }
  std::unique_ptr<TXvfb> FXvfb;
};

}  // namespace

TEST_F(PdfviewThumbnails, OutlineLinesEqualAPikepdfWalkAndMutoolsShape) {
  std::vector<std::filesystem::path> files{OutlineFixtures() / "tree.pdf", OutlineFixtures() / "damaged.pdf"};
  for (const char* relative :
       {"sample-files/006-pdflatex-outline/pdflatex-outline.pdf", "sample-files/014-outlines/mistitled_outlines_example.pdf",
        "qpdf/qtest/outlines-with-actions.pdf", "qpdf/qtest/outlines-with-old-root-dests.pdf",
        "qpdf/qtest/page-labels-and-outlines.pdf"}) {
    const auto path = orvotest::CorpusDir() / relative;
    if (std::filesystem::exists(path)) {
      files.push_back(path);
    } else {
      std::fprintf(stderr, "%s\n", orvotest::CorpusMissing(path).c_str());
    }
  }
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    TPdfview view(*FXvfb, {Str(file), QStringLiteral("--outline")});
    ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded \\d+"))) << view.Errors().toStdString();
    std::vector<TOutlineLine> ours;
    ASSERT_TRUE(PdfviewOutline(view, ours));
    const std::vector<TOutlineLine> expected = PikepdfWalk(file);
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, expected);
    // mutool's shape (depth by depth) and titles.
    std::map<int, int> depth{{0, -1}};
    std::vector<std::pair<int, QString>> shape;
    for (const TOutlineLine& line : ours) {
      // The parent has to come before its children in the printed order, so that its depth is
      // already known. Top level lines have parent 0 at depth -1 and get 0, their children get 1,
      // the same count as MutoolOutline's tabs - 1.
      depth[line.Id] = depth[line.Parent] + 1;
      shape.emplace_back(depth[line.Id], line.Title);
    }
    if (file.filename() != "damaged.pdf") {
      EXPECT_EQ(shape, MutoolOutline(file));
    }
    view.Key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(view.Finish(), 0);
  }
  // A looping outline ends, each bookmark once.
  for (const auto& file : {OutlineFixtures() / "loop.pdf", orvotest::CorpusDir() / "qpdf/qtest/outlines-with-loop.pdf"}) {
    if (!std::filesystem::exists(file)) continue;
    SCOPED_TRACE(file.string());
    TPdfview view(*FXvfb, {Str(file), QStringLiteral("--outline")});
    ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded \\d+"))) << view.Errors().toStdString();
    std::vector<TOutlineLine> ours;
    ASSERT_TRUE(PdfviewOutline(view, ours));
    EXPECT_FALSE(ours.empty());
    // The ids must run 1, 2, 3 in the order printed, without a repeat or a gap. That the loop was
    // left at all is shown by the end line PdfviewOutline waited for.
    for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i].Id, int(i) + 1);
    view.Key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(view.Finish(), 0);
  }
}

TEST_F(PdfviewThumbnails, EachThumbnailAgreesWithPdftoppmAtItsSize) {
  const auto corpus = orvotest::CorpusDir() / "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  std::vector<std::filesystem::path> files{Fixtures().Scans};
  if (std::filesystem::exists(corpus)) {
    files.push_back(corpus);
  } else {
    std::fprintf(stderr, "%s\n", orvotest::CorpusMissing(corpus).c_str());
    files.push_back(Fixtures().Numbers);
  }
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    orvotest::TempDir dir;
    TPdfview view(*FXvfb, {Str(file), QStringLiteral("--thumbnails")});
    ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded \\d+"))) << view.Errors().toStdString();
    ASSERT_TRUE(view.WaitFor(QStringLiteral("thumbsize 160")));
    // Round 0 compares at thumbnail size 160 and ends by zooming in; round 1 repeats the
    // comparison at 210.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(view.WaitFor(QStringLiteral("thumbsdrawn"), 60000));
      view.Settle();
      const QImage screen = view.Screenshot(dir / "screen.png");
      ASSERT_FALSE(screen.isNull());
      const auto thumbs = view.Thumbs();
      ASSERT_FALSE(thumbs.empty());
      int compared = 0;
      const QRect area = view.LatestRect(QStringLiteral("thumbarea"));
      ASSERT_FALSE(area.isEmpty());
      for (const auto& [index, box] : thumbs) {
        // A thumbnail cut off by its panel or by the screen cannot be compared with a whole page.
        // The check of compared after the loop makes sure that not all of them were skipped.
        if (!area.contains(box) || !screen.rect().contains(box)) continue;
        const auto prefix = dir / ("ref-" + std::to_string(index));
        // pdftoppm scales to exactly the thumbnail's width and height, so nothing is resampled
        // here. It counts pages from 1, so index 0 asks for page 1. With -singlefile the name gets
        // no page number, which is why prefix plus .png is read back.
        const auto r = orvotest::Run(QStringLiteral("pdftoppm"),
                                     {QStringLiteral("-scale-to-x"), QString::number(box.width()),
                                      QStringLiteral("-scale-to-y"), QString::number(box.height()), QStringLiteral("-f"),
                                      QString::number(index + 1), QStringLiteral("-l"), QString::number(index + 1),
                                      QStringLiteral("-singlefile"), QStringLiteral("-png"), Str(file), Str(prefix)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const QImage ref = QImage(Str(prefix) + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
        const QImage ours = screen.copy(box);
        const double c = SmoothedGreyCorrelation(ours, ref);
        EXPECT_GE(c, 0.75) << "page " << index + 1 << " at " << box.width() << "x" << box.height();
        ++compared;
      }
      EXPECT_GT(compared, 0);
      // Then larger (Alt+Up zooms the thumbnails in).
      if (round == 0) {
        // The mark is set before the input, so that the lines the zoom brings are told from those
        // of round 0. The click comes before the key to put the focus on the thumbnails.
        view.Mark();
        view.Click(thumbs.begin()->second.center(), 1);
        view.Key(QStringLiteral("alt+Up"));
        ASSERT_TRUE(view.WaitFor(QStringLiteral("thumbsize 210")));
      }
    }
    view.Key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(view.Finish(), 0);
  }
}

TEST_F(PdfviewThumbnails, RotatePagesDialogTurnsTheChosenPagesAndSaves) {
  std::vector<std::pair<std::filesystem::path, int>> files;
  for (const auto& [relative, pages] : std::vector<std::pair<const char*, int>>{
           {"sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf", 4}, {"qpdf/qtest/11-pages.pdf", 11}}) {
    const auto path = orvotest::CorpusDir() / relative;
    if (std::filesystem::exists(path)) {
      files.emplace_back(path, pages);
    } else {
      std::fprintf(stderr, "%s\n", orvotest::CorpusMissing(path).c_str());
    }
  }
  if (files.empty()) files.emplace_back(Fixtures().Numbers, 12);
  for (const auto& [source, pages] : files) {
    SCOPED_TRACE(source.string());
    orvotest::TempDir dir;
    const auto file = dir / "input.pdf";
    // Ctrl+S writes the document, so the test works on a copy and the source file stays as it was.
    std::filesystem::copy_file(source, file);
    // Read before any turn, so a page that already carries a rotation is counted with it. Each
    // accepted step below adds to these values modulo 360.
    std::vector<int> expected = Rotations(file, pages);
    TPdfview view(*FXvfb, {Str(file), QStringLiteral("--thumbnails")});
    ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded \\d+"))) << view.Errors().toStdString();
    ASSERT_TRUE(view.WaitFor(QStringLiteral("thumb 0 .*")));
    view.Settle();
    // Right click on the first thumbnail, "Rotate Pages..." (the menu's first item).
    const auto openDialog = [&] {
      view.Settle();
      // The position is read afresh for each opening, as a rotation may have changed the
      // thumbnail's shape and place.
      view.Click(view.Thumbs().at(0).center(), 3);
      if (!view.WaitFor(QStringLiteral("menu \\[.*"))) return false;
      view.Keys({QStringLiteral("Down"), QStringLiteral("Return")});
      return !view.WaitForWindow(QStringLiteral("Rotate Pages")).isEmpty();
    };
    // 1. The odd pages of all, 90 degrees clockwise.
    ASSERT_TRUE(openDialog());
    view.Mark();
    view.Keys({QStringLiteral("alt+a"), QStringLiteral("alt+n"), QStringLiteral("Down"), QStringLiteral("Return")});
    QStringList odd;
    // With 4 pages the line waited for is "rotatepages 1,3 90", with 11 pages "rotatepages
    // 1,3,5,7,9,11 90".
    for (int p = 1; p <= pages; p += 2) odd << QString::number(p);
    ASSERT_TRUE(view.WaitFor(QStringLiteral("rotatepages %1 90").arg(odd.join(QLatin1Char(','))))) << view.Errors().toStdString();
    for (int p = 1; p <= pages; p += 2) expected[size_t(p - 1)] = (expected[size_t(p - 1)] + 90) % 360;
    // The right-clicked page is selected again afterwards.
    view.Settle();
    EXPECT_EQ(view.LatestText(QStringLiteral("thumbselection")), QStringLiteral("1"));
    // 2. Pages 2-3 by 180 degrees.
    ASSERT_TRUE(openDialog());
    view.Mark();
    view.Key(QStringLiteral("alt+p"));
    // The radio button is clicked a moment after its accelerator; then the cursor is in the range.
    ASSERT_TRUE(view.WaitForFocus(QStringLiteral("QLineEdit \"Rotate Pages\"")));
    view.Type(QStringLiteral("2-3"));
    // xdotool's keys are handled in pdfview's own time; the typed range has to have arrived before
    // the next accelerator moves the focus away.
    ASSERT_TRUE(view.WaitForTyped(QStringLiteral("2-3")));
    view.Keys({QStringLiteral("alt+r"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(view.WaitFor(QStringLiteral("rotatepages 2,3 180")));
    // Page 3 is turned for the second time: from 0 it went to 90 in step 1 and goes to 270 here,
    // while page 2 goes from 0 to 180.
    for (int p : {2, 3}) expected[size_t(p - 1)] = (expected[size_t(p - 1)] + 180) % 360;
    // 3. 2-99 is refused: Return keeps the dialog, Escape cancels.
    ASSERT_TRUE(openDialog());
    view.Mark();
    view.Key(QStringLiteral("alt+p"));
    ASSERT_TRUE(view.WaitForFocus(QStringLiteral("QLineEdit \"Rotate Pages\"")));
    view.Type(QStringLiteral("2-99"));
    ASSERT_TRUE(view.WaitForTyped(QStringLiteral("2-99")));
    view.Key(QStringLiteral("Return"));
    // 99 is beyond the page count of each file used. The window still being there after Return
    // shows the refusal, and expected is left alone, so a turn made anyway would fail the
    // comparison after saving.
    EXPECT_FALSE(view.WaitForWindow(QStringLiteral("Rotate Pages")).isEmpty());
    view.Key(QStringLiteral("Escape"));
    ASSERT_TRUE(view.WaitFor(QStringLiteral("rotatepages cancel")));
    // Ctrl+S: pdfinfo reads the original rotations plus exactly those. (A
    // click first: without a window manager no window is active after the dialog.)
    view.Settle();
    view.Click(view.Thumbs().at(0).center(), 1);
    view.Key(QStringLiteral("ctrl+s"));
    // The path comes from pdfview's own message, so the rotations are read from the file it says
    // it wrote.
    const auto saved = view.WaitFor(QStringLiteral("saved \"(.*)\""));
    ASSERT_TRUE(saved) << view.Errors().toStdString();
    EXPECT_EQ(Rotations(std::filesystem::path(saved->captured(1).toStdString()), pages), expected);
    view.Key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(view.Finish(), 0);
  }
}

int main(int argc, char** argv) {
  // This program draws its fixtures off screen; pdfview itself runs on the Xvfb server.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

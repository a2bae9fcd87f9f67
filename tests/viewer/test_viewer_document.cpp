// The document viewer base headless: the document state's scale and its
// conversions against the word boxes of pdftotext and the text ink of
// mutool for every view rotation, page sizes against pdfinfo's boxes, the
// render delay and the renderer chosen, a burst of zoom steps rendering once,
// the dispatch of document changes, and the helpers of the page geometry.

#include "pdf/document/pdf_page.h"
#include "pdf/render/pdf_rendering_interpreter.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_actions.h"
#include "pdf/viewer/folivexer_renderer.h"
#include "tests/viewer/viewer_support.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

using namespace pdf;
using viewertest::DifferingPixels;
using viewertest::Fixtures;
using viewertest::ProbeRender;
using viewertest::ShownViewer;
using viewertest::Str;
using viewertest::WaitDrawn;

namespace {

// The view rotations, turned clockwise by the degrees mutool's -R takes.
struct TTurn {
  // Handed to SetRotationAngle, and expected back unchanged in the render parameters.
  TRotationAngle Angle;
  // Goes to mutool as it stands; a remainder of 90 when divided by 180 marks a quarter turn, which
  // swaps the page's width and height.
  int Clockwise;
};
// The signs run against each other: raMinus90 is 90 degrees clockwise and raPlus90 is 270. The
// order matters too, because tests below pick Turns[0] to Turns[3] by index and pair them with
// expected corners.
const TTurn Turns[] = {{TRotationAngle::ra0, 0},
                       {TRotationAngle::raMinus90, 90},
                       {TRotationAngle::ra180, 180},
                       {TRotationAngle::raPlus90, 270}};

// pdftotext -bbox-layout's words of one page: boxes in the page as shown
// (its own rotation applied), y down from the top left, in points.
std::vector<TRectF> WordBoxes(const std::filesystem::path& file, int page) {
  // Giving the same number to -f and -l limits the output to one page, and the final "-" sends it
  // to standard output, where r.out picks it up. The exit code is not looked at: a run that prints
  // nothing gives an empty vector, which the caller asserts against.
  const auto r = orvotest::Run(QStringLiteral("pdftotext"),
                               {QStringLiteral("-bbox-layout"), QStringLiteral("-f"), QString::number(page),
                                QStringLiteral("-l"), QString::number(page), Str(file), QStringLiteral("-")});
  std::vector<TRectF> boxes;
  // Blocks and lines carry the same four attributes in this layout output, so the pattern is tied
  // to the word element. Being static, it is compiled once for all pages.
  static const QRegularExpression word(
      QStringLiteral("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\""));
  auto it = word.globalMatch(QString::fromStdString(r.out));
  while (it.hasNext()) {
    const auto m = it.next();
    // With y running down, Top is the smaller value here, the reverse of a rectangle in user
    // space. ShownToUserSpace relies on that when it converts the box.
    boxes.push_back(TRectF(m.captured(1).toFloat(), m.captured(2).toFloat(), m.captured(3).toFloat(),
                           m.captured(4).toFloat()));
  }
  return boxes;
}

// pdfinfo's crop box and rotation of one page.
struct TPdfinfoPage {
  // In user space with y up, so the height is Top - Bottom.
  double Left = 0, Bottom = 0, Right = 0, Top = 0;
  int Rotation = 0;
  // Stays false unless both the box and the rotation were read, so callers must check it before
  // using the zeros in the other fields.
  bool Found = false;
};
TPdfinfoPage PdfinfoPage(const std::filesystem::path& file, int page) {
  const auto r = orvotest::Run(QStringLiteral("pdfinfo"), {QStringLiteral("-box"), QStringLiteral("-f"),
                                                           QString::number(page), QStringLiteral("-l"),
                                                           QString::number(page), Str(file)});
  TPdfinfoPage info;
  const QString out = QString::fromStdString(r.out);
  // The page number is put into the pattern, and " +" takes up the padding that pdfinfo uses to
  // align its columns.
  const auto box = QRegularExpression(QStringLiteral("Page +%1 CropBox: +([-0-9.]+) +([-0-9.]+) +([-0-9.]+) +([-0-9.]+)")
                                          .arg(page))
                       .match(out);
  const auto rot = QRegularExpression(QStringLiteral("Page +%1 rot: +([0-9]+)").arg(page)).match(out);
  if (!box.hasMatch() || !rot.hasMatch()) return info;
  info.Left = box.captured(1).toDouble();
  info.Bottom = box.captured(2).toDouble();
  info.Right = box.captured(3).toDouble();
  info.Top = box.captured(4).toDouble();
  // A full turn counts as none: 360 becomes 0, so the switch in ShownToUserSpace needs no case for
  // it.
  info.Rotation = rot.captured(1).toInt() % 360;
  info.Found = true;
  return info;
}

// A word box of the page as shown (y down) back in user space (y up).
TRectF ShownToUserSpace(const TRectF& w, const TPdfinfoPage& p) {
  // Maps one shown point by the page's own rotation. With a crop box of 10 20 622 812 and rotation
  // 90, the shown top left (0, 0) is the user space corner (10, 20), and the shown bottom right
  // (792, 612) is (622, 812): shown x runs up the page and shown y runs to the right.
  const auto point = [&](double x, double y) -> std::pair<double, double> {
    switch (p.Rotation) {
      case 90: return {p.Left + y, p.Bottom + x};
      case 180: return {p.Right - x, p.Bottom + y};
      case 270: return {p.Right - y, p.Top - x};
      default: return {p.Left + x, p.Top - y};
    }
  };
  // Two opposite corners are enough, but a rotation can exchange their ends, so min and max sort
  // them again with Top as the larger y. Unrotated on a 0 0 612 792 box, a word at 72, 100, 120,
  // 112 becomes left 72, top 692, right 120, bottom 680.
  const auto a = point(w.Left, w.Top), b = point(w.Right, w.Bottom);
  return TRectF(float(std::min(a.first, b.first)), float(std::max(a.second, b.second)),
                float(std::max(a.first, b.first)), float(std::min(a.second, b.second)));
}

// Draws one page with mutool into dir and reads the picture back, with the text left out when text
// is false. A failed run gives a null image. The result is RGB32 so that callers can read its scan
// lines as QRgb values.
QImage MutoolDraw(const std::filesystem::path& file, int page, double dpi, int clockwise, bool text,
                  const orvotest::TempDir& dir) {
  // The suffix keeps the pictures with and without text apart. Zoom and angle are not part of the
  // name, so later calls for the same page reuse the path.
  const auto png = dir / ("mutool-" + std::to_string(page) + (text ? "" : "-notext") + ".pnm");
  // Removes the picture of an earlier angle or zoom, so that it cannot be read as the result of
  // this call if mutool writes nothing.
  std::filesystem::remove(png);
  QStringList args{QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QString::number(dpi, 'f', 4),
                   QStringLiteral("-R"), QString::number(clockwise), QStringLiteral("-o"), Str(png)};
  if (!text) args << QStringLiteral("-K");
  args << Str(file) << QString::number(page);
  if (orvotest::Run(QStringLiteral("mutool"), args).exitCode != 0) return {};
  return QImage(Str(png)).convertToFormat(QImage::Format_RGB32);
}

// A page side at a zoom: its pixels at 100 % (points x 4/3, to the nearest)
// times the zoom / 100, to the nearest again (ties to even).
int ZoomedSideOf(double points, int zoom) {
  // nearbyint does the rounding, ties to even in the default mode; llround then only turns a whole
  // value into an integer. 612 points give 816 pixels, and at 150 % the product is 122400.
  const long long n = std::llround(std::nearbyint(points * 4 / 3)) * zoom;
  long long q = n / 100;
  // Works on the integer remainder, so a tie is found exactly. 595 points are 793 pixels; at 150 %
  // that is 118950, so q is 1189 with remainder 50, and the odd q goes up to 1190. A side of 795
  // pixels gives 1192 with remainder 50 and stays, as 1192 is even.
  if (n % 100 > 50 || (n % 100 == 50 && (q & 1))) ++q;
  return int(q);
}

}  // namespace

// --- The document state --------------------------------------------------------------

TEST(ViewerDocumentState, ScaleFactorsRenderParametersAndRoundTrips) {
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  auto viewer = ShownViewer();
  viewer->LoadFromFile(Str(Fixtures().Text));
  TFolivexerCustomDocumentState* state = viewer->DocumentState();
  ASSERT_NE(state, nullptr);
  // 96 pixels per inch over 72 points per inch is the 4/3 expected of the factor on the next line.
  EXPECT_FLOAT_EQ(state->DPI().X, 96);
  EXPECT_FLOAT_EQ(state->DocumentToViewerFactor().X, 4.0f / 3);
  // PixelsPerPoint is Scale times 4/3, so 1.5 gives 2. The text expansion goes the other way: its
  // product with Scale stays 15 across and 5 down, as in 15 / 1.5 = 10 and 5 / 1.5 = 10/3.
  struct TRow {
    int Zoom;
    float Scale, PixelsPerPoint, TextX, TextY;
  } rows[] = {{100, 1, 4.0f / 3, 15, 5}, {150, 1.5f, 2, 10, 10.0f / 3}, {50, 0.5f, 2.0f / 3, 30, 10}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Zoom);
    viewer->OptionsZoom().SetZoomFactor(row.Zoom);
    EXPECT_FLOAT_EQ(state->ScaleFactor().X, row.Scale);
    EXPECT_FLOAT_EQ(state->ScaleFactor().Y, row.Scale);
    EXPECT_FLOAT_EQ(state->CreateRenderParameters()->ScaleFactor, row.PixelsPerPoint);
    EXPECT_FLOAT_EQ(state->TextExpansionFactor().X, row.TextX);
    EXPECT_FLOAT_EQ(state->TextExpansionFactor().Y, row.TextY);
  }
  // The loop above ends at 50 %, so the zoom is put back before the rotations are checked.
  viewer->OptionsZoom().SetZoomFactor(100);
  for (const TTurn& turn : Turns) {
    SCOPED_TRACE(turn.Clockwise);
    viewer->SetRotationAngle(turn.Angle);
    // A turn makes the pages anew.
    const TPDFDocumentCustomViewerPage& page = viewer->ViewerPage(0);
    EXPECT_EQ(state->CreateRenderParameters()->Angle, turn.Angle);
    // Taken after the turn, since the page's place and size depend on the angle.
    const TIRect b = page.Bounds();
    // The page's box fills the page's bounds; a viewer point comes back.
    const TRectF all = state->ToViewerRect(page, page.DocumentPage()->Bounds());
    // The bounds are whole pixels while the mapped box is not. Half a pixel is allowed at the left
    // and top, and twice that at the right and bottom, where the rounding of the size can add to
    // that of the position.
    EXPECT_NEAR(all.Left, b.Left, 0.51);
    EXPECT_NEAR(all.Top, b.Top, 0.51);
    EXPECT_NEAR(all.Right, b.Right, 1.01);
    EXPECT_NEAR(all.Bottom, b.Bottom, 1.01);
    // The two offsets differ, so a conversion that mixed up x and y would not bring the point
    // back.
    const TPointF inside(float(b.Left + 37), float(b.Top + 211));
    const TPointF there = state->ToViewerPoint(page, state->ToDocumentPoint(page, inside));
    EXPECT_NEAR(there.X, inside.X, 1e-2);
    EXPECT_NEAR(there.Y, inside.Y, 1e-2);
    // Relative to the page origin, and a viewer rectangle in page coordinates.
    const TRectF local = state->ToPageRect(page, TRectF(72, 760, 300, 720));
    // The input is in user space, so its top of 760 is above its bottom of 720. ToViewerRect and
    // ToPageRect must differ by just the page's origin in the viewer.
    const TRectF placed = state->ToViewerRect(page, TRectF(72, 760, 300, 720));
    EXPECT_NEAR(placed.Left - b.Left, local.Left, 1e-2);
    EXPECT_NEAR(placed.Top - b.Top, local.Top, 1e-2);
    // Must come back with left below right and top above bottom for each of the four angles,
    // although a turn changes which corner lies where.
    const TRectF back = state->ToDocumentRect(page, placed);
    EXPECT_NEAR(back.Left, 72, 1e-2);
    EXPECT_NEAR(back.Top, 760, 1e-2);
    EXPECT_NEAR(back.Right, 300, 1e-2);
    EXPECT_NEAR(back.Bottom, 720, 1e-2);
  }
}

// A crop box away from the origin: its corner shown top left lies at the
// page's top left for every view rotation, and the box fills the page.
TEST(ViewerDocumentState, CornersOfACropBoxAwayFromTheOrigin) {
  orvotest::TempDir dir;
  // The crop box is 612 by 792 points with its corner at (10, 20). The unequal offsets show a
  // mix-up of the axes, and the larger media box shows a conversion that used the wrong box.
  const auto file = dir / "cropped.pdf";
  // Written by hand (the reader rebuilds the missing table).
  orvotest::WriteFileBytes(file, std::string("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                             "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                                             "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 700 900] "
                                             "/CropBox [10 20 622 812] >> endobj\n"
                                             "trailer << /Root 1 0 R /Size 4 >>\n%%EOF\n"));
  auto viewer = ShownViewer();
  viewer->LoadFromFile(Str(file));
  // Shows that the file was read at all before ViewerPage(0) is asked for.
  ASSERT_EQ(viewer->PageCount(), 1);
  TFolivexerCustomDocumentState* state = viewer->DocumentState();
  // TopLeftShown is the user space corner that ends up at the top left. Turned 90 degrees
  // clockwise, the bottom left corner (10, 20) moves there; after 180 degrees it is the bottom
  // right one, (622, 20).
  struct TRow {
    TTurn Turn;
    TPointF TopLeftShown;
  } rows[] = {{Turns[0], {10, 812}}, {Turns[1], {10, 20}}, {Turns[2], {622, 20}}, {Turns[3], {622, 812}}};
  for (int zoom : {100, 150}) {
    viewer->OptionsZoom().SetZoomFactor(zoom);
    for (const TRow& row : rows) {
      SCOPED_TRACE(std::to_string(row.Turn.Clockwise) + " at " + std::to_string(zoom));
      viewer->SetRotationAngle(row.Turn.Angle);
      const TPDFDocumentCustomViewerPage& page = viewer->ViewerPage(0);
      const TIRect b = page.Bounds();
      const bool quarter = row.Turn.Clockwise % 180 == 90;
      // Unturned this is 816 by 1056 pixels at 100 % and 1224 by 1584 at 150 %; a quarter turn
      // swaps the two.
      EXPECT_EQ(b.Width(), ZoomedSideOf(quarter ? 792 : 612, zoom));
      EXPECT_EQ(b.Height(), ZoomedSideOf(quarter ? 612 : 792, zoom));
      const TPointF corner = state->ToViewerPoint(page, row.TopLeftShown);
      EXPECT_NEAR(corner.X, b.Left, 1e-3);
      EXPECT_NEAR(corner.Y, b.Top, 1e-3);
      const TRectF all = state->ToViewerRect(page, TRectF(10, 812, 622, 20));
      // The last factor exchanges the sides for a quarter turn: 612 times 792/612 leaves 792, so
      // the width at 100 % is 1056. The mapped box is compared in floating point, not against
      // rounded pixels.
      EXPECT_NEAR(all.Width(), 612.0 * 4 / 3 * zoom / 100 * (quarter ? 792.0 / 612 : 1), 1e-2);
      EXPECT_NEAR(all.Height(), 792.0 * 4 / 3 * zoom / 100 * (quarter ? 612.0 / 792 : 1), 1e-2);
      const TRectF back = state->ToDocumentRect(page, all);
      EXPECT_NEAR(back.Left, 10, 1e-2);
      EXPECT_NEAR(back.Top, 812, 1e-2);
      EXPECT_NEAR(back.Right, 622, 1e-2);
      EXPECT_NEAR(back.Bottom, 20, 1e-2);
    }
  }
}

// Word boxes of pdftotext, mapped by ToViewerRect, cover the text ink that
// mutool draws of the page turned the same way at the same scale (ink of
// the text alone: drawn with text less drawn without).
TEST(ViewerDocumentState, WordBoxesCoverTheTextInkOfMutoolForEveryRotation) {
  ORVO_REQUIRE_TOOL("pdftotext");
  ORVO_REQUIRE_TOOL("mutool");
  ORVO_REQUIRE_TOOL("pdfinfo");
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_CORPUS("sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
  ORVO_REQUIRE_CORPUS("qpdf/qtest/rotated-shared-annotations-1.pdf");
  orvotest::TempDir dir;
  const auto latex = orvotest::CorpusDir() / "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  // The plus sign adds to the rotation a page already has. With these files the page's own
  // rotation and that of the view have to work together, and ShownToUserSpace goes through its
  // rotated cases.
  const auto turned = dir / "latex-turned.pdf";
  // The same pages with a rotation of their own (qpdf writes /Rotate).
  ASSERT_EQ(orvotest::Run(QStringLiteral("qpdf"), {Str(latex), QStringLiteral("--rotate=+90:1"),
                                                   QStringLiteral("--rotate=+180:2"), Str(turned)})
                .exitCode,
            0);
  struct TFile {
    std::filesystem::path Path;
    std::vector<int> Pages;  // 1-based
  } files[] = {{latex, {1}},
               {orvotest::CorpusDir() / "qpdf/qtest/rotated-shared-annotations-1.pdf", {1}},
               {turned, {1, 2}}};
  auto viewer = ShownViewer();
  for (const TFile& file : files) {
    viewer->LoadFromFile(Str(file.Path));
    for (int pageNumber : file.Pages) {
      // The box and the words belong to the file and do not depend on the view, so the tools run
      // once per page and not again for each zoom and angle.
      const TPdfinfoPage info = PdfinfoPage(file.Path, pageNumber);
      ASSERT_TRUE(info.Found);
      const std::vector<TRectF> words = WordBoxes(file.Path, pageNumber);
      ASSERT_FALSE(words.empty());
      for (int zoom : {100, 150}) {
        for (const TTurn& turn : Turns) {
          SCOPED_TRACE(file.Path.filename().string() + " page " + std::to_string(pageNumber) + " at " +
                       std::to_string(zoom) + " % turned " + std::to_string(turn.Clockwise));
          // The page reference below is taken after this call, because turning the view replaces
          // the page objects.
          viewer->SetRotationAngle(turn.Angle);
          viewer->OptionsZoom().SetZoomFactor(zoom);
          const TPDFDocumentCustomViewerPage& page = viewer->ViewerPage(pageNumber - 1);
          const TIRect bounds = page.Bounds();
          // Gives mutool the viewer's scale: 96 dpi at 100 % and 144 dpi at 150 %.
          const double dpi = 96.0 * zoom / 100;
          const QImage full = MutoolDraw(file.Path, pageNumber, dpi, turn.Clockwise, true, dir);
          const QImage blank = MutoolDraw(file.Path, pageNumber, dpi, turn.Clockwise, false, dir);
          ASSERT_FALSE(full.isNull());
          // The ink loop reads both pictures and the coverage mask with the same x and y, so their
          // sizes must agree.
          ASSERT_EQ(full.size(), blank.size());
          // The two programs round the page size on their own, so one pixel of difference is
          // accepted.
          EXPECT_LE(std::abs(full.width() - bounds.Width()), 1);
          EXPECT_LE(std::abs(full.height() - bounds.Height()), 1);
          // The words' pixels in the page's own picture coordinates (a pixel of slack for antialiasing).
          QImage covered(full.size(), QImage::Format_Grayscale8);
          // A new QImage has undefined contents, and the mask must start out with no pixel
          // covered.
          covered.fill(0);
          for (const TRectF& w : words) {
            const TRectF r = viewer->DocumentState()->ToViewerRect(page, ShownToUserSpace(w, info));
            // Edges are rounded outwards, then widened by one pixel. A word from 96.4 to 160.2
            // gives x0 = 95 and x1 = 162; the end is exclusive, so pixels 95 to 161 are marked.
            // The loops clip this to the picture, as a box may reach past its edge.
            const int x0 = int(std::floor(r.Left - bounds.Left)) - 1, y0 = int(std::floor(r.Top - bounds.Top)) - 1;
            const int x1 = int(std::ceil(r.Right - bounds.Left)) + 1, y1 = int(std::ceil(r.Bottom - bounds.Top)) + 1;
            for (int y = std::max(y0, 0); y < std::min(y1, covered.height()); ++y)
              for (int x = std::max(x0, 0); x < std::min(x1, covered.width()); ++x) covered.scanLine(y)[x] = 1;
          }
          int64_t ink = 0, inside = 0;
          for (int y = 0; y < full.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(full.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(blank.constScanLine(y));
            for (int x = 0; x < full.width(); ++x) {
              // The darkest channel is used so that coloured text counts as well: pure red has a
              // minimum of 0, not a middling grey.
              const int dark = std::min({qRed(a[x]), qGreen(a[x]), qBlue(a[x])});
              const int under = std::min({qRed(b[x]), qGreen(b[x]), qBlue(b[x])});
              // Ink must be dark and at least 60 levels darker than the same pixel drawn without
              // text. Black text on white differs by 255 and counts; a dark line of a figure is
              // the same in both pictures and is skipped.
              if (dark >= 160 || under - dark < 60) continue;
              ++ink;
              if (covered.constScanLine(y)[x]) ++inside;
            }
          }
          // Keeps the share below from resting on a handful of pixels, or on a division by zero if
          // the text was not drawn.
          ASSERT_GT(ink, 100);
          // Up to one pixel in twenty may lie outside, since glyphs can reach past the boxes that
          // pdftotext reports.
          EXPECT_GE(double(inside) / double(ink), 0.95) << inside << " of " << ink << " ink pixels";
        }
      }
    }
  }
}

// Page sizes at 100 % are pdfinfo's boxes x 4/3 (swapped for a quarter turn
// of the page or of the view), at other zooms those times the zoom.
TEST(ViewerDocumentState, PageSizesArePdfinfoBoxesTimesFourThirds) {
  ORVO_REQUIRE_TOOL("pdfinfo");
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  orvotest::TempDir dir;
  // Page 2 gets a quarter turn of its own, so that turn is tried both alone and together with the
  // view's.
  const auto turned = dir / "scans-turned.pdf";
  ASSERT_EQ(orvotest::Run(QStringLiteral("qpdf"), {Str(Fixtures().Scans), QStringLiteral("--rotate=+90:2"), Str(turned)})
                .exitCode,
            0);
  std::vector<std::filesystem::path> files = {Fixtures().Scans, turned, Fixtures().Numbers};
  const auto corpus = orvotest::CorpusDir() / "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  // This file is optional: without it the test still runs on the other three.
  if (std::filesystem::exists(corpus)) files.push_back(corpus);
  auto viewer = ShownViewer();
  for (const auto& file : files) {
    viewer->LoadFromFile(Str(file));
    // The size depends only on whether the sides are swapped, so no turn and one quarter turn are
    // enough.
    for (const TTurn& turn : {Turns[0], Turns[1]}) {
      viewer->SetRotationAngle(turn.Angle);
      for (int zoom : {100, 150}) {
        viewer->OptionsZoom().SetZoomFactor(zoom);
        for (int i = 0; i < std::min(viewer->PageCount(), 4); ++i) {
          SCOPED_TRACE(file.filename().string() + " page " + std::to_string(i + 1) + " turned " +
                       std::to_string(turn.Clockwise) + " at " + std::to_string(zoom));
          const TPdfinfoPage info = PdfinfoPage(file, i + 1);
          ASSERT_TRUE(info.Found);
          double w = info.Right - info.Left, h = info.Top - info.Bottom;
          // The two rotations add up: a page turned by 90 in a view turned by 90 makes 180, and
          // the sides stay as they are.
          if ((info.Rotation + turn.Clockwise) % 180 == 90) std::swap(w, h);
          // Rounds at 100 % first and then scales without rounding again. 595 points give 793
          // pixels and 1189.5 at 150 %, so 1189 and 1190 both lie within the 0.51 allowed below;
          // at 100 % the match must be exact.
          const auto side = [&](double points) {
            // pdfinfo prints two decimals: half a pixel either way of its value.
            const long long at100 = std::llround(points * 4 / 3);
            return double(at100) * zoom / 100;
          };
          const QSize size = viewer->PageBounds(i).size();
          EXPECT_LE(std::abs(size.width() - side(w)), zoom == 100 ? 0.0 : 0.51);
          EXPECT_LE(std::abs(size.height() - side(h)), zoom == 100 ? 0.0 : 0.51);
        }
      }
    }
  }
}

// --- Rendering -----------------------------------------------------------------------

TEST(ViewerRendering, RenderDelayIsClampedAndOneProcessorDrawsOnTheGuiThread) {
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  {
    // The block ends this viewer's life before the processor count is changed for the second half.
    auto viewer = ShownViewer();
    EXPECT_TRUE(viewer->Renderer().Background() == (QThread::idealThreadCount() > 1));
    // Stored values are held between 50 and 1000: 20 and -1 go up to 50, 5000 comes down to 1000,
    // and 300 is kept.
    struct TRow {
      int32_t Set, Stored;
    } rows[] = {{20, 50}, {5000, 1000}, {300, 300}, {-1, 50}};
    for (const TRow& row : rows) {
      viewer->OptionsBehavior().SetRenderContentDelay(row.Set);
      EXPECT_EQ(viewer->RenderContentDelay(), row.Stored);
      EXPECT_EQ(viewer->OptionsBehavior().RenderContentDelay(), row.Stored);
    }
  }
  // One processor: the pictures are drawn while painting, on the GUI thread,
  // through the pool of page pictures; switching background rendering on changes nothing.
  TPDFDocumentCustomViewer::SetProcessorCountForTests(1);
  // Resets the count on leaving the test, also when a failed ASSERT returns early. It is declared
  // before the viewer and so is destroyed after it.
  struct TReset {
    ~TReset() { TPDFDocumentCustomViewer::SetProcessorCountForTests(0); }
  } reset;
  auto viewer = ShownViewer();
  EXPECT_FALSE(viewer->Renderer().Background());
  viewer->SetRenderContentInBackground(true);
  EXPECT_FALSE(viewer->RenderContentInBackground());
  EXPECT_FALSE(viewer->Renderer().Background());
  std::vector<int> prefetched;
  // Checks the thread as each rendering starts, and keeps the pages asked for ahead of need; that
  // list must still be empty at the end.
  viewer->Renderer().OnRenderStarted = [&](const TFolivexerRenderRequest& r) {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    if (r.Prefetch) prefetched.push_back(r.PageIndex);
  };
  viewer->LoadFromFile(Str(Fixtures().Numbers));
  viewer->OptionsZoom().SetZoomFactor(50);
  ASSERT_TRUE(WaitDrawn(*viewer));
  // Goes forward twice and then back to the start, so pages that were left behind have to be right
  // when they return.
  for (int target : {5, 11, 0}) {
    viewer->SetCurrentPageIndex(target);
    ASSERT_TRUE(WaitDrawn(*viewer));
    for (int i = 0; i < viewer->PageCount(); ++i) {
      if (!viewer->IsPageVisible(i)) continue;
      SCOPED_TRACE(i);
      const QImage ours = viewer->PageImage(i);
      ASSERT_FALSE(ours.isNull());
      // At 50 % the viewer draws at 48 dpi, half of 96, so the reference is rendered at 48 as
      // well. It counts pages from 1, the viewer from 0. No pixel may differ.
      EXPECT_EQ(DifferingPixels(ours, ProbeRender(Fixtures().Numbers, i + 1, 48)), 0);
    }
  }
  EXPECT_TRUE(prefetched.empty()) << "pages out of view are not drawn on the GUI thread";
  // After several jumps the pool must have stayed within its capacity, and a count above zero
  // shows that the pictures did go through it.
  EXPECT_LE(viewer->PagesContentCache().Count(), viewer->PagesContentCache().Capacity());
  EXPECT_GT(viewer->PagesContentCache().Count(), 0);
  // The handler refers to a local vector that is destroyed before the viewer, so it is detached
  // here.
  viewer->Renderer().OnRenderStarted = nullptr;
}

// Three zoom steps within the delay render the pages once, a delay after the last step.
TEST(ViewerRendering, ABurstOfZoomStepsRendersOnceAfterTheDelay) {
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  auto viewer = ShownViewer();
  viewer->LoadFromFile(Str(Fixtures().Numbers));
  // Waits for the first drawing to finish before the handler is set, so that only renderings
  // caused by the zoom steps are counted.
  ASSERT_TRUE(WaitDrawn(*viewer));
  std::map<int, int> started;
  viewer->Renderer().OnRenderStarted = [&](const TFolivexerRenderRequest& r) { ++started[r.PageIndex]; };
  viewer->OptionsBehavior().SetRenderContentDelay(100);
  // The steps are triggered back to back with no event processing between them, so they fall
  // within one delay of 100 ms.
  for (TFolivexerZoomStepAction* step : {viewer->Actions().ZoomIn, viewer->Actions().ZoomIn, viewer->Actions().ZoomIn})
    step->trigger();
  EXPECT_TRUE(started.empty()) << "nothing is drawn while the delay runs";
  EXPECT_TRUE(viewer->IsDocumentZoomingDelayed());
  ASSERT_TRUE(WaitDrawn(*viewer));
  // All three steps took effect on the zoom, though the pages were rendered only for the last.
  EXPECT_EQ(viewer->ZoomFactor(), 130);
  // Indexing the map adds a zero for a missing page, so a page 1 that was not drawn fails here as
  // 0 against 1.
  EXPECT_EQ(started[0], 1) << "page 1 drawn once";
  for (const auto& [page, count] : started) EXPECT_EQ(count, 1) << "page " << page + 1;
  EXPECT_FALSE(viewer->PageImage(0).isNull());
  viewer->Renderer().OnRenderStarted = nullptr;
}

namespace {

// A control that counts the document change handlers it runs.
class TCountingViewer : public TFolivexer {
 public:
  // Also filled while a document loads, so a test clears it before the change it wants to look at.
  std::vector<std::string> Calls;

 protected:
  // The name is noted before the base handler runs, so any handler called from within it is listed
  // after this one.
  void DoLayoutChanged() override {
    Calls.push_back("layout");
    TFolivexer::DoLayoutChanged();
  }
  void DoDataChanged() override {
    Calls.push_back("data");
    TFolivexer::DoDataChanged();
  }
  void DoInteractiveLayerChanged() override {
    Calls.push_back("interactive");
    TFolivexer::DoInteractiveLayerChanged();
  }
  // Only recorded: unlike the three above, this and the outlines handler do not pass the call on
  // to the base class.
  void DoAttachmentsChanged() override { Calls.push_back("attachments"); }
  void DoOutlinesChanged() override { Calls.push_back("outlines"); }
};

}  // namespace

TEST(ViewerRendering, DocumentChangesReachTheirHandlersAndDrawPagesAgain) {
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  TCountingViewer viewer;
  viewer.resize(700, 900);
  viewer.show();
  viewer.LoadFromFile(Str(Fixtures().Numbers));
  ASSERT_TRUE(WaitDrawn(viewer));
  using C = TPDFDocumentChange;
  // Calls is the exact order expected, which does not follow the order in Changes. In the second
  // row data appears twice although dcData is given once, as the change of the interactive layer
  // brings a data call too; in the first row dcData adds none.
  struct TRow {
    const char* Name;
    TPDFDocumentChanges Changes;
    std::vector<std::string> Calls;
  } rows[] = {
      {"all four at once: no data handling", {C::dcData, C::dcLayout, C::dcAttachments, C::dcOutlines},
       {"layout", "attachments", "outlines"}},
      {"each in its order", {C::dcOutlines, C::dcData, C::dcInteractiveLayer, C::dcLayout},
       {"layout", "interactive", "data", "data", "outlines"}},
      {"attachments alone", {C::dcModified, C::dcAttachments}, {"attachments"}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    viewer.Calls.clear();
    // The handlers run inside this call, so the list can be compared at once without waiting for
    // events.
    viewer.Document()->AddChanges(row.Changes);
    EXPECT_EQ(viewer.Calls, row.Calls);
    EXPECT_TRUE(viewer.Modified());
  }
  // A change of the pages' data draws the pages in view again: their
  // pictures were of the content before the change.
  ASSERT_TRUE(WaitDrawn(viewer));
  // Set up after the wait above, so drawing left over from the table of changes is not counted.
  std::vector<int> started;
  viewer.Renderer().OnRenderStarted = [&](const TFolivexerRenderRequest& r) { started.push_back(r.PageIndex); };
  viewer.Document()->AddChanges({C::dcData});
  // Checked before any event is processed: the old picture has to be out of use as soon as the
  // change is reported, not when the new one is ready.
  EXPECT_TRUE(viewer.PageImage(0).isNull()) << "the old picture does not answer for the changed page";
  ASSERT_TRUE(WaitDrawn(viewer));
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(started.front(), 0);
  EXPECT_FALSE(viewer.PageImage(0).isNull());
  viewer.Renderer().OnRenderStarted = nullptr;
  viewer.Clear();
  EXPECT_FALSE(viewer.Modified());
}

// --- Geometry helpers ----------------------------------------------------------------

TEST(ViewerGeometry, NearestPageRectInClientAndTheFocusedPageOnResize) {
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  auto viewer = ShownViewer({600, 800});
  viewer->LoadFromFile(Str(Fixtures().Numbers));
  // Small enough for several whole pages to fit in the window; the assertions on lastWhole below
  // depend on that.
  viewer->OptionsZoom().SetZoomFactor(25);
  const TIRect client = viewer->ClientBounds();
  // The helpers under test take floating point rectangles, while page bounds are whole pixels.
  const auto rectOf = [&](int i) {
    const TIRect b = viewer->ViewerPage(i).Bounds();
    return TRectF(float(b.Left), float(b.Top), float(b.Right), float(b.Bottom));
  };
  std::vector<TRectF> rects;
  for (int i = 0; i < viewer->PageCount(); ++i) rects.push_back(rectOf(i));
  // A point below the last wholly shown page: that page, not the one cut by the edge.
  int lastWhole = -1;
  for (int i = 0; i < viewer->PageCount(); ++i)
    if (viewer->IsRectInClient(rects[size_t(i)])) lastWhole = i;
  // There must be a whole page after the first, and one more page after it, or the checks on the
  // cut page would have nothing to look at.
  ASSERT_GT(lastWhole, 0);
  ASSERT_LT(lastWhole + 1, viewer->PageCount());
  EXPECT_FALSE(viewer->IsRectInClient(rects[size_t(lastWhole + 1)])) << "cut by the bottom";
  const float below = (rects[size_t(lastWhole)].Left + rects[size_t(lastWhole)].Right) / 2;
  // The point is one pixel above the lower edge of the client area, level with the cut page or the
  // gap before it, yet the last whole page is the answer.
  EXPECT_EQ(viewer->GetNearestPageIndex(TPointF(below, float(client.Bottom - 1)), &rects), lastWhole);
  EXPECT_EQ(viewer->GetNearestPageIndex(TPointF(0, 0), &rects), 0);
  // With no rectangles to search the answer is -1, not page 0.
  EXPECT_EQ(viewer->GetNearestPageIndex(TPointF(0, 0), nullptr), -1);
  // The edges belong to the client area: a rectangle of just its size is inside, while one that
  // starts a hundredth of a pixel to the left is not.
  EXPECT_TRUE(viewer->IsRectInClient(TRectF(0, 0, float(client.Right), float(client.Bottom))));
  EXPECT_FALSE(viewer->IsRectInClient(TRectF(-0.01f, 0, 10, 10)));

  // Resizing keeps the current page in view.
  viewer->OptionsZoom().SetZoomFactor(100);
  viewer->SetCurrentPageIndex(9);
  viewer->verticalScrollBar()->setValue(viewer->PageBounds(9).top() + 50);
  ASSERT_EQ(viewer->CurrentPageIndex(), 9);
  // One side changes at a time: first the height drops from 800 to 300, then the width grows from
  // 600 to 1400. The waits let the layout and scroll events run before the page is checked.
  viewer->resize(600, 300);
  QTest::qWait(20);
  EXPECT_EQ(viewer->CurrentPageIndex(), 9);
  EXPECT_TRUE(viewer->IsPageVisible(9));
  viewer->resize(1400, 300);
  QTest::qWait(20);
  EXPECT_EQ(viewer->CurrentPageIndex(), 9) << "not moved along by the size change";
  EXPECT_TRUE(viewer->IsPageVisible(9));
}

TEST(ViewerGeometry, SelectionResyncWaitsForTheLock) {
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  auto viewer = ShownViewer();
  viewer->LoadFromFile(Str(Fixtures().Numbers));
  viewer->SetCurrentPageIndex(7);
  std::vector<int> changed;
  // Set after the move to page 8, so that move is not in the list and the turn alone is observed.
  viewer->OnSelectedPageChanged = [&](TPDFCustomViewer&, int32_t i) { changed.push_back(i); };
  // A turn rebuilds every page: the current page stays, nothing is told.
  viewer->RotateClockwise();
  EXPECT_EQ(viewer->CurrentPageIndex(), 7);
  EXPECT_TRUE(changed.empty());
  bool inside = false;
  // The function passed in runs before LockResyncSelPageIndex returns, which the flag proves. With
  // no veto in place, the resync asked for inside leaves the selection at index 7.
  viewer->LockResyncSelPageIndex([&] {
    viewer->ResyncSelPageIndex();
    inside = true;
  });
  EXPECT_TRUE(inside);
  EXPECT_EQ(viewer->CurrentPageIndex(), 7);
  // A veto that comes up meanwhile is applied once the lock ends.
  viewer->TCustomPreview::OnSelectingPage = [](TCustomPreview&, int32_t i, bool& can) { can = i < 5; };
  viewer->LockResyncSelPageIndex([&] {
    viewer->ResyncSelPageIndex();
    EXPECT_EQ(viewer->CurrentPageIndex(), 7) << "held back";
  });
  // The request made under the lock was kept and carried out on release: from 7 the selection goes
  // to 4, the highest index the handler accepts.
  EXPECT_EQ(viewer->CurrentPageIndex(), 4);
}

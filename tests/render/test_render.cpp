// The renderer: paths, the polygon clipper, the path builder, fills,
// strokes, clips and images on the Qt device, and the page export.

#include "pdf/document/pdf_document_state.h"
#include "pdf/render/pdf_graphics_path.h"
#include "pdf/render/pdf_png_writer.h"
#include "pdf/render/pdf_rendering_interpreter.h"
#include "tests/render/render_support.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <tiffio.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

using namespace pdf;
using rendertest::OnePage;
using rendertest::Render;
using rendertest::TRaster;

namespace {

// Checks the renderer in layers: paths, the polygon clipper and the path builder by their numbers,
// then whole pages by their pixels, then the page export by the pictures and files it leaves. Most
// page tests build a tiny PDF in memory, render it to a raster and probe single pixels; page y
// counts up and raster y counts down, so page y 25 on a 100-point page is near raster row 75. The
// engine is registered once, before the first test runs. Page drawing also goes through a
// process-wide hook, which one export test replaces and has to put back.
class TRegister : public ::testing::Environment {
 public:
  void SetUp() override { rendertest::RegisterEngine(); }
};
// The initialiser does the work here: it runs before main, so the environment is in place when
// GoogleTest starts the tests. GoogleTest takes ownership of the object and deletes it, so nothing
// here may do so.
const auto* const registerEngine = ::testing::AddGlobalTestEnvironment(new TRegister);

// Shoelace sum over the start point and the end point of each segment, halved and made positive,
// so the winding direction does not matter. The index wraps, which closes an open path; a repeated
// start point adds zero. A curve would count as its chord, so this is exact for straight segments
// only.
double PolygonArea(const TPDFGraphicsPath& path) {
  std::vector<TPointF> p{path.StartPoint()};
  for (const auto& s : path.Segments()) p.push_back(s->EndPoint());
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const TPointF& u = p[i];
    const TPointF& v = p[(i + 1) % p.size()];
    a += double(u.X) * v.Y - double(v.X) * u.Y;
  }
  return std::fabs(a) / 2;
}

// The first point becomes the start of the path and the others become line segments, so the list
// must hold at least one point. Closing sets a flag on the path and appends no segment back to the
// start.
std::unique_ptr<TPDFGraphicsPath> Polygon(std::initializer_list<TPointF> points, bool closed = true) {
  auto it = points.begin();
  auto path = std::make_unique<TPDFGraphicsPath>(*it++);
  for (; it != points.end(); ++it) path->AppendLineSegment(*it);
  path->SetClosed(closed);
  return path;
}

}  // namespace

// --- Paths -------------------------------------------------------------------------

TEST(GraphicsPaths, EqualityAndFlatness) {
  auto a = Polygon({{0, 0}, {10, 0}, {10, 10}});
  // Floats near 10 are about 0.000001 apart, so 10.00001f is a different value from 10 and a
  // bitwise comparison would call the paths unequal.
  auto b = Polygon({{0, 0}, {10, 0}, {10, 10.00001f}});
  EXPECT_TRUE(a->Equal(*b)) << "equal within the tolerance";
  TPDFGraphicsPath line({0, 0}), curve({0, 0});
  line.AppendLineSegment({5, 5});
  // The control points lie on the line from (0,0) to (5,5), so the curve even covers the same
  // points as the line. The kind of segment decides the answer.
  curve.AppendBezierSegment({1, 1}, {4, 4}, {5, 5});
  EXPECT_FALSE(line.Equal(curve)) << "a line and a curve to the same point differ";
  EXPECT_TRUE(TPDFRectangularGraphicsPath(1, 2, 3, 4).Equal(TPDFRectangularGraphicsPath(1, 2, 3, 4)));
  // The polygon walks the very corners of the rectangle, x 1 to 4 and y 2 to 6, yet a rectangle
  // path and a general path do not compare equal.
  EXPECT_FALSE(TPDFRectangularGraphicsPath(1, 2, 3, 4).Equal(*Polygon({{1, 2}, {4, 2}, {4, 6}, {1, 6}, {1, 2}})));

  EXPECT_TRUE(Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}})->IsFlat(true));
  // The three segments are all parallel to an axis; with true the path fails only because it ends
  // at (0,10) without being closed. With false, on the next line, the same open path passes.
  EXPECT_FALSE(Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false)->IsFlat(true)) << "open, not back at its start";
  EXPECT_TRUE(Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false)->IsFlat(false));
  EXPECT_FALSE(Polygon({{0, 0}, {10, 5}})->IsFlat(false)) << "a slanted segment";
  EXPECT_FALSE(curve.IsFlat(false));
}

TEST(GraphicsPaths, TransformKeepsRectanglesUnderAxisAlignedMatrices) {
  TPDFGraphicsPathList one;
  one.push_back(std::make_unique<TPDFRectangularGraphicsPath>(10, 20, 30, 40));
  // The matrix gives x' = 2x + 5 and y' = 100 - y. So x 10..40 becomes 25..85, and y 20..60
  // becomes 80..40; because the flip swaps the two y edges, the result has to be ordered again for
  // Bottom to be 40 and Top 80.
  auto scaled = TPDFGraphicsPath::Transform(one, TPDFTransformationMatrix::Create(2, 0, 0, -1, 5, 100));
  ASSERT_EQ(scaled.size(), 1u);
  ASSERT_TRUE(scaled[0]->IsRectangle());
  const TPDFRectangle r = *scaled[0]->Rectangle();
  EXPECT_FLOAT_EQ(r.Left(), 25);
  EXPECT_FLOAT_EQ(r.Right(), 85);
  EXPECT_FLOAT_EQ(r.Bottom(), 40);
  EXPECT_FLOAT_EQ(r.Top(), 80);
  auto rotated = TPDFGraphicsPath::Transform(one, TPDFTransformationMatrix::CreateRotate(30));
  EXPECT_FALSE(rotated[0]->IsRectangle()) << "a rotated rectangle is a general path";
  EXPECT_TRUE(rotated[0]->IsClosed());
}

// --- Polygon clipper ----------------------------------------------------------------------

TEST(PolygonClipper, CutsAtThePageEdges) {
  const TPDFRectangle page = TPDFRectangle::Create(0, 0, 100, 100);
  // A triangle partly outside: cut, no repeated points, area of the inside part.
  auto triangle = Polygon({{-50, 50}, {50, 50}, {50, 150}});
  // A null result means that the caller goes on with its own path. It is the answer for a path
  // wholly inside, wholly outside or curved, so null alone says nothing about whether the path is
  // visible.
  auto cut = TPDFPolygonClipper::Clip(page, *triangle);
  ASSERT_TRUE(cut);
  std::vector<TPointF> points{cut->StartPoint()};
  for (const auto& s : cut->Segments()) points.push_back(s->EndPoint());
  // The slanted side runs along y = x + 100 and touches the page exactly at its corner (0,100).
  // The cuts at the left and top edges therefore meet in one point, which must appear once. The
  // index wraps, so the last point may not repeat the start either.
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_GE(points[i].X, 0);
    EXPECT_LE(points[i].Y, 100);
    EXPECT_FALSE(PDFPathPointsEqual(points[i], points[(i + 1) % points.size()])) << i;
  }
  // What lies inside is the square (0,50)-(50,100) (QPainterPath-free area check).
  EXPECT_NEAR(PolygonArea(*cut), 2500, 1e-2);

  // Wholly outside: answered unchanged.
  EXPECT_FALSE(TPDFPolygonClipper::Clip(page, *Polygon({{200, 200}, {300, 200}, {300, 300}})));
  // Wholly inside: unchanged too.
  EXPECT_FALSE(TPDFPolygonClipper::Clip(page, *Polygon({{10, 10}, {20, 10}, {20, 20}})));
  // A curve is not clipped.
  TPDFGraphicsPath curve({-50, 50});
  // The curve starts left of the page, rises above its top edge and ends right of it, so it does
  // need clipping; it is left whole because of its kind, not its position.
  curve.AppendBezierSegment({0, 200}, {100, 200}, {150, 50});
  EXPECT_FALSE(TPDFPolygonClipper::Clip(page, curve));
  // A vertical segment crossing the bottom edge is cut at its own x.
  auto vertical = TPDFPolygonClipper::Clip(page, *Polygon({{30, -40}, {30, 60}, {60, 60}}, false));
  ASSERT_TRUE(vertical);
  bool found = false;
  for (const auto& s : vertical->Segments())
    if (PDFPathPointsEqual(s->EndPoint(), {30, 0})) found = true;
  // The original start (30,-40) lies below the page, so the cut point (30,0) may become the new
  // start instead of the end of a segment. Both places have to be searched.
  if (PDFPathPointsEqual(vertical->StartPoint(), {30, 0})) found = true;
  EXPECT_TRUE(found);
  // Rectangles are intersected directly.
  auto rect = TPDFPolygonClipper::Clip(page, TPDFRectangularGraphicsPath(-1e7f, -1e7f, 2e7f, 2e7f));
  // The rectangle reaches from -1e7 to 1e7 on both axes, so its intersection with the page is the
  // page itself, still held as a rectangle.
  ASSERT_TRUE(rect && rect->IsRectangle());
  EXPECT_FLOAT_EQ(rect->Rectangle()->Width(), 100);
}

// --- Path builder -------------------------------------------------------------------------------

TEST(PathBuilder, AreaLessPartsAndRectangles) {
  const TPDFDeviceMapping mapping{1, {0, 100}, 0};
  // The flag decides whether CreateRectangle yields anything. With it set, even a rectangle of
  // size zero gets an area; without it, a plain 5 x 5 rectangle comes back empty.
  const TPDFGraphicsPathBuilder rectangular(mapping, true);
  const TPDFDeviceRect r = rectangular.CreateRectangle(TPDFRectangularGraphicsPath(10, 10, 0, 0));
  EXPECT_DOUBLE_EQ(r.Width(), 1) << "a zero-size re is one pixel";
  EXPECT_DOUBLE_EQ(r.Height(), 1);
  EXPECT_TRUE(TPDFGraphicsPathBuilder(mapping, false).CreateRectangle(TPDFRectangularGraphicsPath(10, 10, 5, 5)).IsEmpty());

  const TPDFGraphicsPathBuilder builder(mapping, false);
  struct TCase {
    const char* Name;
    std::vector<TPointF> Points;
    bool StrokePath;
  } cases[] = {
      {"single line", {{10, 10}, {50, 50}}, true},
      {"out and back", {{10, 10}, {50, 10}, {10, 10}}, true},
      {"open triangle", {{10, 10}, {50, 10}, {50, 50}}, false},
  };
  // The first two paths enclose nothing, so filling alone could leave no mark and they must come
  // with a stroke path as well. The open triangle encloses 40 * 40 / 2 = 800 once a fill closes
  // it, so it gets none. The fill path itself is present in each case.
  for (const TCase& c : cases) {
    TPDFGraphicsPathList paths;
    auto path = std::make_unique<TPDFGraphicsPath>(c.Points[0]);
    for (size_t i = 1; i < c.Points.size(); ++i) path->AppendLineSegment(c.Points[i]);
    paths.push_back(std::move(path));
    const TPDFFillPathInfo info = builder.CreateFillPath(paths);
    EXPECT_EQ(!info.StrokePath.IsEmpty(), c.StrokePath) << c.Name;
    EXPECT_FALSE(info.GraphicsPath.IsEmpty()) << c.Name;
  }
  // A zero-length line grows one pixel: along x, along y on pages turned 90 degrees.
  TPDFGraphicsPath dot({10, 10});
  dot.AppendLineSegment({10, 10});
  const TPDFDevicePath along = builder.CreatePath(dot, 0);
  // With exactly two points, the difference between them is the whole length of the grown line.
  ASSERT_EQ(along.Points().size(), 2u);
  EXPECT_DOUBLE_EQ(along.Points()[1].X - along.Points()[0].X, 1);
  const TPDFDevicePath turned = TPDFGraphicsPathBuilder({1, {0, 100}, 90}, false).CreatePath(dot, 0);
  EXPECT_DOUBLE_EQ(turned.Points()[1].Y - turned.Points()[0].Y, 1);
}

// --- Drawing ----------------------------------------------------------------------------------------

TEST(Renderer, EmptyPageIsWhiteAndRotatedPagesTurn) {
  const TRaster empty = Render(OnePage("", "/MediaBox [0 0 200 100]"));
  ASSERT_TRUE(empty.Ok);
  EXPECT_EQ(empty.Width, 200);
  EXPECT_EQ(empty.Height, 100);
  EXPECT_EQ(empty.CountBelow(255), 0);
  // A mark at the page's lower left lands at the raster's upper left when turned 90 degrees clockwise.
  const TRaster turned = Render(OnePage("0 g 0 0 20 10 re f", "/MediaBox [0 0 200 100] /Rotate 90"));
  ASSERT_TRUE(turned.Ok);
  EXPECT_EQ(turned.Width, 100);
  EXPECT_EQ(turned.Height, 200);
  // Dark gives low values for ink and 255 for bare paper. The 20 x 10 mark becomes 10 pixels wide
  // and 20 high after the turn, so (2,2) is well inside it, while (97,197) is the opposite corner.
  EXPECT_LT(turned.Dark(2, 2), 50);
  EXPECT_EQ(turned.Dark(97, 197), 255);
}

// The centre pixel of pdftoppm's picture of the bytes at 72 dpi.
std::array<uint8_t, 3> PdftoppmCentre(const std::string& bytes) {
  orvotest::TempDir temp;
  const std::filesystem::path file = temp.Path() / "in.pdf";
  orvotest::WriteFileBytes(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const QString out = QString::fromStdString((temp.Path() / "out").string());
  // With -singlefile pdftoppm adds no page number to the name, so the picture is found as out.ppm.
  const auto run = orvotest::Run("pdftoppm", {"-r", "72", "-singlefile", QString::fromStdString(file.string()), out});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::ifstream in(temp.Path() / "out.ppm", std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  // A single whitespace byte ends the PPM header, and the extraction of the maximum leaves it
  // unread. Without this step each sample would be shifted by one byte.
  in.get();
  std::vector<char> pixels(size_t(width) * size_t(height) * 3);
  in.read(pixels.data(), std::streamsize(pixels.size()));
  if (magic != "P6" || !in || width <= 0) return {1, 2, 3};
  // Rows follow each other without padding, three bytes a pixel. For 100 x 100 this gives (50 *
  // 100 + 50) * 3 = 15150.
  const size_t i = (size_t(height / 2) * size_t(width) + size_t(width / 2)) * 3;
  return {uint8_t(pixels[i]), uint8_t(pixels[i + 1]), uint8_t(pixels[i + 2])};
}

// "cs" and "CS" start the new space at its initial colour, whatever colour
// was current: black in the device spaces, index 0, the full tint, and
// nothing at all for a pattern space without a pattern.
TEST(Renderer, SelectingAColourSpaceResetsTheColour) {
  // The tint function of /Sep runs from 1 at tint 0 to 0 at tint 1. A full tint is therefore
  // black, and an initial tint of 0 would show as white and fail.
  const std::string spaces =
      "/Resources << /ColorSpace << /Sep [/Separation /All /DeviceGray << /FunctionType 2 /Domain [0 1] "
      "/C0 [1] /C1 [0] /N 1 >>] /Ind [/Indexed /DeviceRGB 1 <0000FFFF0000>] >> >>";
  struct TCase {
    const char* Content;
    std::array<uint8_t, 3> Expected;
  } cases[] = {
      {"1 0 0 rg /DeviceRGB cs 10 10 80 80 re f", {0, 0, 0}},
      {"0.5 g /DeviceGray cs 10 10 80 80 re f", {0, 0, 0}},
      {"1 0 0 rg /DeviceCMYK cs 10 10 80 80 re f", {0, 0, 0}},
      {"0 1 0 RG /DeviceRGB CS 20 w 10 50 m 90 50 l S", {0, 0, 0}},
      {"0 1 0 rg /Sep cs 10 10 80 80 re f", {0, 0, 0}},
      {"0 1 0 rg /Ind cs 10 10 80 80 re f", {0, 0, 255}},
      {"0 1 0 RG /Ind CS 20 w 10 50 m 90 50 l S", {0, 0, 255}},
      {"1 0 0 rg /Pattern cs 10 10 80 80 re f", {255, 255, 255}},
      // Selecting the space again resets a colour set in it.
      {"/DeviceRGB cs 1 0 0 sc /DeviceRGB cs 10 10 80 80 re f", {0, 0, 0}},
  };
  // The comparison with pdftoppm is an extra; where the tool is absent, the expected colours still
  // test our own raster.
  const bool oracle = orvotest::HaveTool("pdftoppm");
  for (const auto& c : cases) {
    const std::string bytes = OnePage(c.Content, "/MediaBox [0 0 100 100] " + spaces);
    const TRaster ours = Render(bytes);
    ASSERT_TRUE(ours.Ok) << c.Content;
    const auto pixel = ours.At(50, 50);
    // A tolerance of 40 still tells the cases apart: a grey left over from 0.5 g would read about
    // 128 where 0 is expected.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(pixel[size_t(i)], c.Expected[size_t(i)], 40) << c.Content << " channel " << i;
    if (!oracle) continue;
    const auto theirs = PdftoppmCentre(bytes);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(theirs[size_t(i)], c.Expected[size_t(i)], 40) << c.Content << " pdftoppm channel " << i;
  }
}

// The document state's view rotation turns the page as the page exporter draws it.
TEST(Renderer, PagesTurnWithTheDocumentStateRotation) {
  auto document = rendertest::LoadDocument(OnePage("0 g 0 0 20 10 re f", "/MediaBox [0 0 200 100]"));
  ASSERT_TRUE(document && document->State() && document->PageCount() == 1);
  document->State()->SetRotationAngle(TPDFRotationAngle::raPlus90);
  // The parameters take their angle from the state when they are constructed, so the rotation has
  // to be set first.
  TPDFRenderParameters parameters(document->State());
  EXPECT_EQ(parameters.Angle, TPDFRotationAngle::raPlus90);
  parameters.ScaleFactor = 1;
  // The rectangle is in pixels after the turn, so the 200 x 100 page needs 100 x 200 here.
  parameters.Rect = TRect{0, 0, 100, 200};
  TPDFRenderImage image;
  // The exporter is a stored callable that can be unset, hence the check before it is called.
  ASSERT_TRUE(TPDFPage::BitmapExporter());
  ASSERT_TRUE(TPDFPage::BitmapExporter()(document->GetPageInfo(0).Page(), &parameters, image));
  const TRaster turned = rendertest::ToRaster(image);
  ASSERT_TRUE(turned.Ok);
  EXPECT_EQ(turned.Width, 100);
  EXPECT_EQ(turned.Height, 200);
  // A view turned by +90 degrees is turned counterclockwise: the page's
  // lower left corner lands at the raster's lower right.
  EXPECT_LT(turned.Dark(97, 197), 50);
  EXPECT_EQ(turned.Dark(2, 2), 255);
}

TEST(Renderer, HairlinesAreOnePixelAtEveryZoom) {
  for (double dpi : {72.0, 144.0, 300.0}) {
    // The widths 0 and 0.05 both come to less than a pixel at each of these resolutions; 0.05
    // points at 300 dpi is about 0.2 pixel.
    const TRaster r = Render(OnePage("0 w 10 50.3 m 90 50.3 l S 0.05 w 50.2 10 m 50.2 40 l S"), dpi);
    ASSERT_TRUE(r.Ok);
    int rows = 0, columns = 0;
    // The column at three quarters of the width meets the horizontal line but not the vertical one
    // at x = 50.2; the row at three quarters of the height, page y 25, meets the vertical one
    // only. A line smeared over two rows would count as two or none.
    for (int32_t y = 0; y < r.Height; ++y) rows += r.Dark(r.Width * 3 / 4, y) < 128;
    for (int32_t x = 0; x < r.Width; ++x) columns += r.Dark(x, r.Height * 3 / 4) < 128;
    EXPECT_EQ(rows, 1) << dpi;
    EXPECT_EQ(columns, 1) << dpi;
  }
}

TEST(Renderer, DashesOfZeroLengthAreDotsWithRoundCaps) {
  const std::string line = " 4 w [0 12] 0 d 10 50 m 90 50 l S";
  const TRaster round = Render(OnePage("1 J" + line));
  const TRaster butt = Render(OnePage("0 J" + line));
  ASSERT_TRUE(round.Ok && butt.Ok);
  int dots = 0;
  bool inDot = false;
  // The stroke is 4 points wide around y = 50, so row 49 passes through the dots. A dot spans
  // several pixels, so only the change from paper to ink is counted.
  for (int32_t x = 0; x < round.Width; ++x) {
    const bool ink = round.Dark(x, 49) < 128;
    if (ink && !inDot) ++dots;
    inDot = ink;
  }
  // The dots sit at 10, 22, 34, 46, 58, 70 and 82; the next would be at 94, past the end of the
  // line.
  EXPECT_EQ(dots, 7) << "a dot every 12 points from 10 to 90";
  EXPECT_EQ(butt.CountBelow(200), 0) << "zero-length dashes with butt caps show nothing";
}

TEST(Renderer, AreaLessFillsShowOnePixel) {
  const TRaster r = Render(OnePage("0 g 20.5 20.5 0 0 re f 10 80 m 90 80 l f"));
  ASSERT_TRUE(r.Ok);
  // The rectangle at (20.5, 20.5) falls in column 20 and row 79. Searching the 10 x 10 pixels
  // around it also shows that the mark has not spread to a neighbour.
  int dot = 0;
  for (int32_t y = 75; y < 85; ++y)
    for (int32_t x = 15; x < 25; ++x) dot += r.Dark(x, y) < 64;
  EXPECT_EQ(dot, 1) << "a zero-size re fills one pixel";
  int line = 0;
  for (int32_t x = 0; x < r.Width; ++x) line += r.Dark(x, 20) < 128;
  // The line from 10 to 90 is 80 pixels long, so the bound allows one pixel to be missing at
  // either end.
  EXPECT_GE(line, 78) << "a fill of a single line shows as a one-pixel line";
}

TEST(Renderer, ClipsNestWithTheStateStackAndFarOffClipsWork) {
  // Left half clipped inside q ... Q; the fill after Q covers the page again.
  const TRaster r = Render(OnePage("q 0 0 50 100 re W n 0 g 0 0 100 50 re f Q 0 0 1 rg 0 60 100 40 re f"));
  ASSERT_TRUE(r.Ok);
  // Both this point and (75,75) are at page y 25, inside the black rectangle; only x = 25 is also
  // inside the clip, which ends at x = 50. Row 20 is page y 80, where the blue fill reaches the
  // right half after Q.
  EXPECT_LT(r.Dark(25, 75), 64);
  EXPECT_EQ(r.Dark(75, 75), 255) << "clipped away";
  EXPECT_LT(r.Dark(75, 20), 200) << "the clip ended with Q";
  // Clip paths far outside the page (beyond Qt's coordinate range) still clip correctly.
  const TRaster far = Render(OnePage(
      "q 50 50 m 90000000 50 l 50 90000000 l h W n 0 g 0 0 100 100 re f Q "
      "q -1000000000 -1000000000 m 1000000000 -1000000000 l 0 1000000000 l h W n 1 0 0 rg 0 0 10 10 re f Q"));
  ASSERT_TRUE(far.Ok);
  // Near the page the far triangle is simply everything right of x = 50 and above y = 50, since
  // its slanted side passes millions of points away. Raster (75,25) is page (75,75), inside;
  // (25,25) is page (25,75), left of the edge.
  EXPECT_LT(far.Dark(75, 25), 64) << "inside the far triangle";
  EXPECT_EQ(far.Dark(25, 25), 255) << "outside it";
  EXPECT_LT(far.Dark(5, 95), 200) << "the huge triangle covers the corner";
  // A clip with no area clips everything.
  const TRaster none = Render(OnePage("q 10 10 m 90 90 l W n 0 g 0 0 100 100 re f Q"));
  // A clip is treated unlike a fill here: a line that is filled still shows one pixel wide, but a
  // line used as a clip lets nothing through.
  EXPECT_EQ(none.CountBelow(200), 0);
}

TEST(Renderer, StencilMasksPaintTheFillColourWithItsAlpha) {
  // 8 x 1 stencil 0x0F: left half painted (sample 0), right half not.
  const std::string content = "q /G gs 1 0 0 rg 100 0 0 100 0 0 cm /St Do Q";
  const std::string bytes =
      OnePage(content, "/MediaBox [0 0 100 100] /Resources << /XObject << /St 5 0 R >> /ExtGState << /G 6 0 R >> >>",
              {{5, pagetest::Stream("/Type /XObject /Subtype /Image /Width 8 /Height 1 /ImageMask true /BitsPerComponent 1",
                                    std::string(1, '\x0F'))},
               {6, "<< /Type /ExtGState /ca 0.5 >>"}});
  const TRaster r = Render(bytes);
  ASSERT_TRUE(r.Ok);
  // Each of the 8 samples covers 12.5 pixels, so x = 20 falls in the second sample and x = 80 in
  // the seventh, both away from the border at 50.
  const auto left = r.At(20, 50), right = r.At(80, 50);
  EXPECT_NEAR(left[0], 255, 2);
  // Red at half opacity over white keeps the red channel at 255 and halves the others: 255 * 0.5
  // is about 128.
  EXPECT_NEAR(left[1], 128, 6) << "half-transparent red over white";
  EXPECT_EQ(right[1], 255) << "nothing where the mask is 1";

  // An image with ca 0.5 is drawn once at half opacity.
  const std::string image =
      OnePage(content.substr(0, content.find("/St")) + "/Im Do Q",
              "/MediaBox [0 0 100 100] /Resources << /XObject << /Im 5 0 R >> /ExtGState << /G 6 0 R >> >>",
              {{5, pagetest::Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                    "/BitsPerComponent 8",
                                    std::string(4, '\0'))},
               {6, "<< /Type /ExtGState /ca 0.5 >>"}});
  const TRaster half = Render(image);
  ASSERT_TRUE(half.Ok);
  // If the opacity were applied in two passes, the result would be about 64 instead of 128, far
  // outside the tolerance.
  EXPECT_NEAR(half.At(50, 50)[0], 128, 4) << "black at half opacity over white";
}

namespace {

// Counts the images a device draws.
class TCountingDevice : public IPDFRenderDevice {
 public:
  // The wrapper owns the real device but only borrows the counter, so the counter must outlive it.
  // The other methods pass their arguments straight on, which keeps the drawing the same as
  // without the wrapper.
  TCountingDevice(std::unique_ptr<IPDFRenderDevice> inner, int* images) : FInner(std::move(inner)), FImages(images) {}
  TSize Size() const override { return FInner->Size(); }
  void Save() override { FInner->Save(); }
  void Restore() override { FInner->Restore(); }
  void SetTransform(const TPDFTransformationMatrix& m) override { FInner->SetTransform(m); }
  TPDFTransformationMatrix Transform() const override { return FInner->Transform(); }
  void SetOpacity(double o) override { FInner->SetOpacity(o); }
  double Opacity() const override { return FInner->Opacity(); }
  void SetAntialiasing(bool on) override { FInner->SetAntialiasing(on); }
  bool Antialiasing() const override { return FInner->Antialiasing(); }
  void FillPath(const TPDFDevicePath& p, bool nz, const TPDFDeviceBrush& b) override { FInner->FillPath(p, nz, b); }
  void StrokePath(const TPDFDevicePath& p, const TPDFDevicePen& pen) override { FInner->StrokePath(p, pen); }
  TPDFDeviceRect StrokeBounds(const TPDFDevicePath& p, const TPDFDevicePen& pen) const override {
    return FInner->StrokeBounds(p, pen);
  }
  void SetClip(const TPDFDeviceRect& r, const TPDFDeviceClipList& c) override { FInner->SetClip(r, c); }
  void ResetClip() override { FInner->ResetClip(); }
  void DrawImage(const TPDFDeviceImage& image, const TPDFTransformationMatrix& unit, bool smooth) override {
    ++*FImages;
    // The product is formed in 64 bits, so a large stride and height cannot overflow before the
    // comparison.
    MaxBand = std::max<int64_t>(MaxBand, int64_t(image.Stride) * image.Height);
    FInner->DrawImage(image, unit, smooth);
  }
  void FillRect(const TRect& r, TPDFDeviceColor c) override { FInner->FillRect(r, c); }
  // The largest number of bytes seen in one image. It is static because the test has no access to
  // the wrapper, which is handed over inside the graphics device; it is shared by all wrappers and
  // nothing here resets it.
  static inline int64_t MaxBand = 0;

 private:
  std::unique_ptr<IPDFRenderDevice> FInner;
  int* FImages;
};

// Puts the counter into a real export by overriding the factory method: the base class still
// creates the device, and the export draws through the wrapper around it.
class TCountingGraphicsDevice : public TPDFGraphicsDevice {
 public:
  // Kept here and not in the wrapper, so the count can be read after the export. The wrappers hold
  // its address, so this object must stay alive while they draw.
  int Images = 0;

 protected:
  std::unique_ptr<IPDFRenderDevice> CreateGraphics() override {
    auto inner = TPDFGraphicsDevice::CreateGraphics();
    // A failed creation stays a null device; wrapping it would make the failure look like a usable
    // device and crash at the first forwarded call.
    if (!inner) return nullptr;
    return std::make_unique<TCountingDevice>(std::move(inner), &Images);
  }
};

}  // namespace

TEST(Renderer, ImagesOverTheBandLimitAreDrawnInBandsWithoutGaps) {
  // 4200 x 4200 RGB rows at device size: 52.9 MB, more than one band.
  const int w = 4200, h = 4200;
  std::vector<uint8_t> rows(size_t(w) * h * 3, 0);
  // compressBound gives the worst-case size for the buffer. compress then overwrites packedSize
  // with the real length, and the resize below drops the unused tail, so the stream holds the zlib
  // data and nothing after it.
  uLongf packedSize = compressBound(uLong(rows.size()));
  std::string packed(packedSize, '\0');
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, rows.data(), uLong(rows.size())), Z_OK);
  packed.resize(packedSize);
  const std::string bytes = OnePage(
      "q 4200 0 0 4200 0 0 cm /Im Do Q", "/MediaBox [0 0 4200 4200] /Resources << /XObject << /Im 5 0 R >> >>",
      {{5, pagetest::Stream("/Type /XObject /Subtype /Image /Width 4200 /Height 4200 /ColorSpace /DeviceRGB "
                            "/BitsPerComponent 8 /Filter /FlateDecode",
                            packed)}});
  auto repository = pagetest::Open(bytes);
  auto pages = repository->ReadPageList();
  TPDFRenderImage image(w, h);
  ASSERT_FALSE(image.IsNull());
  TPDFRenderParameters parameters;
  // At this scale one point is one pixel, so the 4200 samples of each image row meet 4200 device
  // pixels and the image is not scaled down below the band limit.
  parameters.ScaleFactor = 1;
  parameters.Rect = {0, 0, w, h};
  // The export draws into the canvas of this image, which must stay alive until the raster is read
  // from it below.
  parameters.Canvas = image.Canvas();
  TCountingGraphicsDevice device;
  device.Export(pages->GetPage(0), &parameters);
  // At 3 bytes a pixel a row takes 12,600 bytes and the whole image 52,920,000. The limit has room
  // for 4161 full rows, which leaves 39 rows for a second band.
  EXPECT_EQ(device.Images, 2) << "52.9 MB in bands of at most 52,428,800 bytes";
  EXPECT_LE(TCountingDevice::MaxBand, TPDFRenderingInterpreter::BandBufferLimit);
  const TRaster r = rendertest::ToRaster(image);
  int light = 0;
  for (int32_t y = 0; y < h; y += 7) light += r.Dark(w / 2, y) > 64;
  EXPECT_EQ(light, 0) << "no white seam between bands";
}

// --- Export ------------------------------------------------------------------------------------------

// The page PNG writer against libpng (through QImage): every pixel back,
// odd sizes, one chunk and several, and refusals that leave no file.
TEST(PNGWriter, PicturesReadBackThroughLibpng) {
  struct TSize2 {
    int32_t Width, Height;
  } sizes[] = {{1, 1}, {3, 2}, {257, 5}, {1000, 700}};
  for (const auto& size : sizes) {
    // The value depends on the column, the row and the channel, so mixed-up rows, columns or
    // channels give wrong pixels. At (0,0) the channels are 0, 101 and 202, while the first
    // channel is 7 one step right and 13 one step down.
    auto pixel = [](int32_t x, int32_t y, int c) {
      return uint8_t((x * 7 + y * 13 + c * 101 + ((x * y) >> 3)) & 0xFF);
    };
    std::string bytes;
    // The encoder asks for one row at a time; the callback fills it with width * 3 bytes in the
    // order red, green, blue.
    ASSERT_TRUE(PDFEncodeRGBPNG(bytes, size.Width, size.Height, [&](int32_t y, uint8_t* rgb) {
      for (int32_t x = 0; x < size.Width; ++x)
        for (int c = 0; c < 3; ++c) rgb[3 * x + c] = pixel(x, y, c);
    }));
    QImage read;
    ASSERT_TRUE(read.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "PNG"))
        << size.Width << "x" << size.Height;
    ASSERT_EQ(read.width(), size.Width);
    ASSERT_EQ(read.height(), size.Height);
    int32_t wrong = 0;
    for (int32_t y = 0; y < size.Height; ++y)
      for (int32_t x = 0; x < size.Width; ++x) {
        const QRgb p = read.pixel(x, y);
        wrong += qRed(p) != pixel(x, y, 0) || qGreen(p) != pixel(x, y, 1) || qBlue(p) != pixel(x, y, 2);
      }
    EXPECT_EQ(wrong, 0) << size.Width << "x" << size.Height;
  }
  std::string bytes;
  // Sizes of zero or less are refused, so the empty callbacks have no pixels to supply.
  EXPECT_FALSE(PDFEncodeRGBPNG(bytes, 0, 5, [](int32_t, uint8_t*) {}));
  EXPECT_FALSE(PDFEncodeRGBPNG(bytes, 5, -1, [](int32_t, uint8_t*) {}));
  // A rendered page written to a file reads back as the same pixels.
  const TRaster page = Render(OnePage("1 0 0 rg 10 10 50 30 re f 0 0 1 RG 3 w 0 0 m 100 100 l S"));
  ASSERT_TRUE(page.Ok);
  orvotest::TempDir temp;
  auto repository = pagetest::Open(OnePage("1 0 0 rg 10 10 50 30 re f 0 0 1 RG 3 w 0 0 m 100 100 l S"));
  auto pages = repository->ReadPageList();
  TPDFRenderImage image;
  // The same page is rendered a second time by another route, and the pixels are compared without
  // tolerance, so both the two renders and the file must agree exactly.
  ASSERT_TRUE(PDFRenderPage(pages->GetPage(0), nullptr, 1, TPDFRotationAngle::ra0, {100, 100}, image));
  const QString file = QString::fromStdString((temp.Path() / "page.png").string());
  ASSERT_TRUE(image.SavePNG(file));
  QImage back(file);
  ASSERT_FALSE(back.isNull());
  int32_t wrong = 0;
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      const auto p = page.At(x, y);
      const QRgb q = back.pixel(x, y);
      wrong += p[0] != qRed(q) || p[1] != qGreen(q) || p[2] != qBlue(q);
    }
  EXPECT_EQ(wrong, 0);
  // A folder that does not exist: false, and nothing is left behind.
  const QString missing = QString::fromStdString((temp.Path() / "no-such-folder" / "page.png").string());
  EXPECT_FALSE(image.SavePNG(missing));
  EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST(PageExport, SizesRotationAndRefusals) {
  auto document = rendertest::LoadDocument(OnePage("0 g 0 0 100 100 re f", "/MediaBox [0 0 595.28 841.89]"));
  TPDFDocumentExport zoom(document.get(), 1, TPDFRotationAngle::ra0);
  TPDFPage* page = document->State()->Pages()->GetPage(0);
  // Zoom 1 means 96 dpi and the sizes are cut down, not rounded: 595.28 * 96 / 72 = 793.7 gives
  // 793, and 841.89 * 96 / 72 = 1122.5 gives 1122.
  EXPECT_EQ(zoom.PixelRect(page), (TRect{0, 0, 793, 1122}));
  // Here 200 is the length of the page's shorter side, its width, and the other follows: 200 *
  // 841.89 / 595.28 = 282.9 becomes 283. With the quarter turn below, the two numbers change
  // places, so 200 is then the height.
  EXPECT_EQ(TPDFDocumentExport::CreateEx(document.get(), 200, TPDFRotationAngle::ra0).PixelRect(page),
            (TRect{0, 0, 200, 283}));
  EXPECT_EQ(TPDFDocumentExport::CreateEx(document.get(), 200, TPDFRotationAngle::raPlus90).PixelRect(page),
            (TRect{0, 0, 283, 200}));
  TPDFRenderImage image;
  ASSERT_TRUE(TPDFDocumentExport::ExportToBitmapBySize(document.get(), 0, 200, TPDFRotationAngle::raPlus90, image));
  EXPECT_EQ(image.Width(), 283);
  EXPECT_EQ(image.Height(), 200);

  // A cancelled render answers false and leaves the target as it was.
  TPDFRenderImage untouched;
  // The callback asks to cancel at its first call. The image starts out null, so still being null
  // afterwards shows that no partial picture was handed over.
  EXPECT_FALSE(TPDFDocumentExport::ExportToBitmapByZoomFactor(document.get(), 0, 1, TPDFRotationAngle::ra0, untouched,
                                                              [] { return true; }));
  EXPECT_TRUE(untouched.IsNull());
  // A page of no pixels and a page past the pixel limit are refused.
  EXPECT_FALSE(TPDFDocumentExport::ExportToBitmapByZoomFactor(document.get(), 0, 0.001, TPDFRotationAngle::ra0, image));
  EXPECT_FALSE(TPDFDocumentExport::ExportToBitmapByZoomFactor(document.get(), 0, 500, TPDFRotationAngle::ra0, image));
  // Page indexes count from 0 and this document has one page, so index 5 has to be refused without
  // a page to measure.
  EXPECT_FALSE(TPDFDocumentExport::ExportToBitmapByZoomFactor(document.get(), 5, 1, TPDFRotationAngle::ra0, image));
}

TEST(PageExport, FoldersAndMultiPageTIFF) {
  std::map<int, std::string> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 5 0 R 6 0 R] /Count 3 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 144] /Contents 4 0 R >>"},
      {4, pagetest::Stream("", "0 g 0 0 10 10 re f")},
      {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 72] /Contents 4 0 R >>"},
      {6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Rotate 90 /Contents 4 0 R >>"},
  };
  auto document = rendertest::LoadDocument(pagetest::MakePdf(objects));
  orvotest::TempDir dir;
  const QString folder = QString::fromStdString((dir / "pages").string());
  // The folder has not been created by the test, so the export has to make it. The file names are
  // the prefix followed by the page index from 0.
  ASSERT_TRUE(TPDFDocumentExport::ExportToBitmaps(document.get(), folder, "p", 1, TPDFRotationAngle::ra0));
  for (const char* name : {"p0.png", "p1.png", "p2.png"}) EXPECT_TRUE(QFileInfo::exists(folder + "/" + name)) << name;

  std::vector<int> percents;
  std::vector<uint8_t> tiff;
  ASSERT_TRUE(TPDFDocumentExport::ExportToTIFF(document.get(), 1, tiff, TPDFRotationAngle::ra0,
                                               [&](int32_t p) { percents.push_back(p); }));
  EXPECT_EQ(percents.back(), 100);
  const std::string tiffPath = (dir / "all.tif").string();
  orvotest::WriteFileBytes(tiffPath, tiff);
  // libtiff reads the result independently of the code that wrote it; it opens by path, so the
  // bytes go to disk first.
  TIFF* file = TIFFOpen(tiffPath.c_str(), "r");
  ASSERT_TRUE(file);
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  // TIFFOpen already stands on the first directory, so its size is read before moving on.
  // TIFFReadDirectory returns 0 when there is no further one.
  do {
    uint32_t w = 0, h = 0;
    TIFFGetField(file, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(file, TIFFTAG_IMAGELENGTH, &h);
    sizes.emplace_back(w, h);
  } while (TIFFReadDirectory(file));
  TIFFClose(file);
  // One directory for each page, in page order: 72 points at 96 dpi are 96 pixels and 144 points
  // are 192. The third page is square, so its /Rotate leaves the size unchanged.
  EXPECT_EQ(sizes, (std::vector<std::pair<uint32_t, uint32_t>>{{96, 192}, {192, 96}, {96, 96}}));

  // A TIFF that cannot be written is reported, and leaves no file.
  const QString bad = QString::fromStdString((dir / "missing" / "x.tif").string());
  // Unlike the export to separate pictures above, this one does not create the missing folder.
  EXPECT_FALSE(TPDFDocumentExport::ExportToTIFF(document.get(), bad, 1, TPDFRotationAngle::ra0));
  EXPECT_FALSE(QFileInfo::exists(bad));
}

// The file export as libtiff's own tools read it; a failure of any kind (a
// folder that cannot be written, a page or a progress handler that raises)
// answers false and leaves nothing in the folder.
TEST(PageExport, TIFFFileIsWholeOrNothing) {
  std::map<int, std::string> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 144] /Contents 4 0 R >>"},
      {4, pagetest::Stream("", "0 g 0 0 10 10 re f")},
      {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 72] /Contents 4 0 R >>"},
  };
  auto document = rendertest::LoadDocument(pagetest::MakePdf(objects));
  orvotest::TempDir dir;
  const QString good = QString::fromStdString((dir / "good.tif").string());
  ASSERT_TRUE(TPDFDocumentExport::ExportToTIFF(document.get(), good, 1, TPDFRotationAngle::raPlus90));
  if (orvotest::HaveTool("tiffinfo")) {
    const auto info = orvotest::Run("tiffinfo", {good});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    const QString text = QString::fromStdString(info.out);
    EXPECT_EQ(text.count("TIFF Directory"), 2) << info.out;
    // Turned by 90 degrees: 72 x 144 points at 96 dpi become 192 x 96 pixels.
    EXPECT_TRUE(text.contains("Image Width: 192 Image Length: 96")) << info.out;
    EXPECT_TRUE(text.contains("Image Width: 96 Image Length: 192")) << info.out;
    EXPECT_EQ(text.count("Compression Scheme: LZW"), 2) << info.out;
    EXPECT_EQ(text.count("Resolution: 96, 96 pixels/inch"), 2) << info.out;
    EXPECT_FALSE(text.contains("Error", Qt::CaseInsensitive)) << info.err;
  } else {
    std::printf("tiffinfo is not installed: the TIFF is not checked from outside\n");
  }

  // Lists the folder afresh at each call. Hidden files are included so that a leftover temporary
  // file shows up too; subfolders are not listed.
  const auto entries = [&] { return QDir(QString::fromStdString(dir.Path().string())).entryList(QDir::Files | QDir::Hidden); };
  // Taken after the good export, so good.tif belongs to the expected content.
  const QStringList before = entries();
  // A folder that cannot be written.
  namespace fs = std::filesystem;
  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  // The owner may list and enter the folder but not create files in it, so the check that it is
  // empty can still read it.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const QString lockedFile = QString::fromStdString((locked / "x.tif").string());
  // An account such as root can write in spite of the permissions. The export would then succeed,
  // so the case is run only where writing is really denied.
  if (::access(locked.c_str(), W_OK) != 0) {
    EXPECT_FALSE(TPDFDocumentExport::ExportToTIFF(document.get(), lockedFile, 1, TPDFRotationAngle::ra0));
    EXPECT_TRUE(QDir(QString::fromStdString(locked.string())).entryList(QDir::Files | QDir::Hidden).isEmpty());
  }
  fs::permissions(locked, fs::perms::owner_all);

  // The second page raises while it is drawn.
  const TPDFPage::TBitmapExporter drawing = TPDFPage::BitmapExporter();
  // Puts the hook back on any way out of the test, since later tests draw through the same one. It
  // is declared after the saved copy and so destroyed before it.
  struct TRestore {
    const TPDFPage::TBitmapExporter& Saved;
    ~TRestore() { TPDFPage::BitmapExporter() = Saved; }
  } restore{drawing};
  TPDFPage* second = document->GetPageInfo(1).Page();
  // The first page is drawn as usual and the second one raises, so the export fails when it
  // already has output to discard. The lambda captures locals by reference and must not stay
  // installed after the test.
  TPDFPage::BitmapExporter() = [&](TPDFPage* page, TPDFExportParameters* parameters, TPDFRenderImage& target) {
    if (page == second) throw std::runtime_error("the page cannot be drawn");
    return drawing(page, parameters, target);
  };
  const QString thrown = QString::fromStdString((dir / "thrown.tif").string());
  // The vector is filled beforehand, so finding it empty shows that a failed export clears old
  // content instead of leaving it to be taken for a result.
  std::vector<uint8_t> bytes{1, 2, 3};
  EXPECT_FALSE(TPDFDocumentExport::ExportToTIFF(document.get(), 1, bytes, TPDFRotationAngle::ra0));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(TPDFDocumentExport::ExportToTIFF(document.get(), thrown, 1, TPDFRotationAngle::ra0));
  // Drawing has to work again before the next case, otherwise that export would fail on the page
  // and the progress handler would not be tested.
  TPDFPage::BitmapExporter() = drawing;
  // A progress handler that raises after the first page.
  EXPECT_FALSE(TPDFDocumentExport::ExportToTIFF(document.get(), thrown, 1, TPDFRotationAngle::ra0, [](int32_t percent) {
    // Waits for progress above 0, so at least part of the export is done. The exception is a
    // std::bad_alloc, not the std::runtime_error used above, so catching just that one type would
    // not be enough.
    if (percent > 0) throw std::bad_alloc();
  }));
  // Covers the failures above together: thrown.tif must not exist, nor any other new file, while
  // good.tif must still be there.
  EXPECT_EQ(entries(), before);
}

// Shadings in-process: reading (Domain, Extend, Coords), "sh" over the page
// without a white box or a background, per-pixel radial geometry under a
// skewed matrix, the radial solve, tiling geometry, the pattern brush cache,
// and the backdrop matrix calculator with collinear points.

#include "tests/render/render_support.h"

#include "pdf/document/pdf_pattern_base.h"
#include "pdf/render/pdf_brush_helper.h"
#include "pdf/render/pdf_shading_painters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pdf;

namespace {

// Registers the rendering engine once for the whole test program: GoogleTest calls an
// environment's SetUp before the first test runs, so the tests below can render without each doing
// it themselves.
class TRegister : public ::testing::Environment {
 public:
  void SetUp() override { rendertest::RegisterEngine(); }
};
// The call runs during static initialisation, so the environment is known before the tests start;
// the constant only gives the call a place at namespace scope. GoogleTest takes ownership of the
// object, so it must not be deleted here.
const auto* const registerEngine = ::testing::AddGlobalTestEnvironment(new TRegister);

// With N 1 the ramp is linear from red at 0 to blue at 1, which is where the expected colours come
// from: at t = 0.25 red is 255 x 0.75 = 191 and blue is 255 x 0.25 = 64. The pages below add it as
// object 6.
const char* kRamp = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

// A 100 × 100 page: grey, then the shading 5 0 R drawn by "sh" after `before`.
rendertest::TRaster ShPage(const std::string& shading, const std::string& before = "") {
  // The grey fill comes before "q" and `before`, so a matrix in `before` moves the shading but not
  // the backdrop. Grey also tells an untouched pixel from one that was painted white.
  const std::string content = "0.5 g 0 0 100 100 re f q " + before + " /S1 sh Q";
  // The object numbers are fixed: the shading text becomes object 5 and the ramp object 6, so a
  // shading passed in names its function as "6 0 R".
  return rendertest::Render(rendertest::OnePage(content, "/MediaBox [0 0 100 100] /Resources << /Shading << /S1 5 0 R >> >>",
                                                {{5, shading}, {6, kRamp}}));
}

// Compares channel by channel, with the tolerance inclusive: by default 121 to 133 all match 127.
// This absorbs rounding and the half-pixel offset between a pixel's centre and the coordinate in a
// table.
bool Near(std::array<uint8_t, 3> a, std::array<int, 3> b, int tolerance = 6) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int(a[size_t(i)]) - b[size_t(i)]) > tolerance) return false;
  return true;
}

// std::to_string widens each byte to a number; streamed directly, the bytes would show as
// characters in a failure message.
std::string Show(std::array<uint8_t, 3> p) {
  return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
}

}  // namespace

// Device pixel (x, y) with y down; the page is 100 points at 72 dpi.
TEST(RenderShading, ReadingAndShTable) {
  // 0.5 grey as it appears in the raster. A row that expects it says that the shading left this
  // pixel alone.
  const std::array<int, 3> grey{127, 127, 127};
  struct TCase {
    const char* Name;
    std::string Shading;
    int X, Y;
    std::array<int, 3> Expected;
  } cases[] = {
      {"axial middle", "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function 6 0 R >>", 50, 50,
       {128, 0, 127}},
      {"axial start", "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function 6 0 R >>", 0, 50,
       {254, 0, 1}},
      {"no extend leaves the page",
       "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [25 0 75 0] /Function 6 0 R >>", 10, 50, grey},
      {"extend before the start",
       "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [25 0 75 0] /Extend [true false] /Function 6 0 R >>", 10, 50,
       {255, 0, 0}},
      {"extend after the end",
       "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [25 0 75 0] /Extend [false true] /Function 6 0 R >>", 90, 50,
       {0, 0, 255}},
      {"Extend with one entry is ignored",
       "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [25 0 75 0] /Extend [true] /Function 6 0 R >>", 10, 50, grey},
      {"Domain of three numbers: unreadable",
       "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Domain [0 1 2] /Function 6 0 R >>", 50, 50,
       grey},
      {"Coords of five numbers: no axis",
       "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0 5] /Function 6 0 R >>", 50, 50, grey},
      {"Domain maps onto the function",
       "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Domain [0.5 1] /Function 6 0 R >>", 0, 50,
       {127, 0, 128}},
      // A BBox confines the shading and does not paint the rest of it white.
      {"BBox inside",
       "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true true] /BBox [0 0 50 100] "
       "/Function 6 0 R >>",
       25, 50, {191, 0, 64}},
      {"BBox outside keeps the page",
       "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true true] /BBox [0 0 50 100] "
       "/Function 6 0 R >>",
       75, 50, grey},
      // "sh" paints no background.
      {"sh ignores Background",
       "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [25 0 75 0] /Background [0 1 0] /Function 6 0 R >>", 10, 50,
       grey},
      {"radial centre",
       "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 50 50 40] /Function 6 0 R >>", 50, 50, {255, 0, 0}},
      {"radial outside without extend",
       "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 50 50 40] /Function 6 0 R >>", 95, 50, grey},
      {"radial outside with extend",
       "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 50 50 40] /Extend [false true] /Function 6 0 R >>",
       95, 50, {0, 0, 255}},
      {"radial with both radii 0 paints nothing",
       "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 60 50 0] /Extend [true true] /Function 6 0 R >>", 50,
       50, grey},
      {"mesh without data paints nothing",
       "<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
       "/Decode [0 100 0 100 0 1 0 1 0 1] >>",
       50, 50, grey},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const rendertest::TRaster r = ShPage(c.Shading);
    // Wanted even for the rows with a malformed shading: a bad dictionary must cost only its own
    // painting, not the rendering of the page.
    ASSERT_TRUE(r.Ok);
    EXPECT_TRUE(Near(r.At(c.X, c.Y), c.Expected)) << Show(r.At(c.X, c.Y));
  }
}

TEST(RenderShading, RadialUnderASkewedMatrixIsAnEllipse) {
  // Concentric circles of radius 0 to 40 under a matrix that halves y:
  // points of one parameter lie on an ellipse, 30 points off the centre
  // along x and 15 along y at t = 0.75.
  const std::string radial = "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 0 0 0 40] /Function 6 0 R >>";
  // The centre lands at (50, 50) and user y is halved. Pixel (80, 49) is about 30 user units away,
  // so t = 30 / 40 = 0.75 and the colour is (64, 0, 191).
  const rendertest::TRaster r = ShPage(radial, "1 0 0 0.5 50 50 cm");
  ASSERT_TRUE(r.Ok);
  // Rows count down, so 49 - 15 is a point above the centre. The centre of row 34 is 15.5 points
  // up, or 31 user units, which makes t about 0.775 and explains the wider tolerance of 8.
  const auto alongX = r.At(80, 49), alongY = r.At(50, 49 - 15), inside = r.At(50, 49 - 25);
  EXPECT_TRUE(Near(alongX, {64, 0, 191}, 8)) << Show(alongX);
  EXPECT_TRUE(Near(alongY, {64, 0, 191}, 8)) << Show(alongY);
  // 25 points up is past the rim (t = 1.25): the page stays.
  EXPECT_TRUE(Near(inside, {127, 127, 127})) << Show(inside);
  // The same under a shear: the ellipse leans, t grows with the sheared distance.
  const rendertest::TRaster s = ShPage(radial, "1 0 0.5 1 50 50 cm");
  // The matrix sends (0, 20) to x = 0.5 x 20 + 50 = 60 and y = 20 + 50 = 70, 30 from the top.
  // Measured without undoing the shear, the same pixel would be over 22 units from the centre,
  // giving t above 0.55 and a red too low for the tolerance.
  ASSERT_TRUE(s.Ok);
  // User (0, 20) lies at device (60, 30) (y down from 100): t = 0.5.
  EXPECT_TRUE(Near(s.At(60, 29), {128, 0, 127}, 10)) << Show(s.At(60, 29));
}

// Solve looks for the s whose circle, with centre and radius interpolated between the two given
// ones, passes through the point. Where two circles fit, the larger s counts: with equal radii of
// 5 and centres from 0 to 20, x = 10 is met at 0.25 and 0.75, and 0.75 is expected.
TEST(RenderShading, RadialSolveTable) {
  struct TCase {
    const char* Name;
    double X, Y;
    double X0, Y0, R0, X1, Y1, R1;
    // Start permits s below 0 and End permits s above 1. Extension alone is not enough, as the
    // radius must not be negative: for the cone apex row both solutions, s = -2 and s = -4/3, give
    // radii below 0, so nothing is found although Start is set.
    bool Start, End;
    bool Found;
    // Compared only where Found is true; the 0 in the other rows is a filler.
    double S;
  } cases[] = {
      {"concentric middle", 5, 0, 0, 0, 0, 0, 0, 10, false, false, true, 0.5},
      {"concentric rim", 10, 0, 0, 0, 0, 0, 0, 10, false, false, true, 1},
      {"concentric outside", 15, 0, 0, 0, 0, 0, 0, 10, false, false, false, 0},
      {"concentric outside extended", 15, 0, 0, 0, 0, 0, 0, 10, false, true, true, 1.5},
      {"equal radii along the axis", 10, 0, 0, 0, 5, 20, 0, 5, false, false, true, 0.75},
      {"the start circle's centre, reached by a later circle", 0, 0, 0, 0, 10, 50, 0, 20, false, false, true, 0.25},
      {"cone apex behind the start", -30, 0, 0, 0, 10, 20, 0, 20, true, false, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // No row expects this value, so a Solve that answers true without setting s fails the
    // comparison.
    double s = -99;
    const bool found =
        TPDFRadialShadingPainter::Solve(c.X, c.Y, c.X0, c.Y0, c.R0, c.X1, c.Y1, c.R1, c.Start, c.End, s);
    EXPECT_EQ(found, c.Found);
    // Both flags are needed: when they disagree, the check above has already failed and S may be
    // only a filler.
    if (found && c.Found) {
      EXPECT_NEAR(s, c.S, 1e-9);
    }
  }
}

TEST(RenderShading, FunctionBasedAndMeshTypesPaint) {
  // Type 1: red = x, green = y over the matrix's square.
  const std::string type1 =
      "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [100 0 0 100 0 0] /Function 7 0 R >>";
  // The calculator starts with x and y on its stack and pushes 0, which leaves x, y, 0 as red,
  // green and blue. The three pairs in Range declare those three outputs.
  const std::string calculator = pagetest::Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 0 }");
  const rendertest::TRaster r = rendertest::Render(rendertest::OnePage(
      "/S1 sh", "/MediaBox [0 0 100 100] /Resources << /Shading << /S1 5 0 R >> >>", {{5, type1}, {7, calculator}}));
  ASSERT_TRUE(r.Ok);
  // The matrix stretches the unit square over the 100-point page, so column 75 gives x = 0.75, and
  // row 24, counted from the top, gives y of about 0.75: both channels are near 191.
  EXPECT_TRUE(Near(r.At(75, 24), {191, 191, 0}, 8)) << Show(r.At(75, 24));
  EXPECT_TRUE(Near(r.At(10, 89), {26, 26, 0}, 8)) << Show(r.At(10, 89));
  // Type 4 with one triangle of a function parameter 0 to 1 (8-bit values).
  const std::string mesh = pagetest::Stream(
      "/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
      "/Decode [0 100 0 100 0 1] /Function 6 0 R",
      std::string("\x00\x00\x00\x00" "\x00\xff\x00\xff" "\x00\x00\xff\xff", 12));
  // The mesh string above needs its explicit length of 12 because its bytes include zeros, which
  // would end a plain C string. Each of the three vertices takes four bytes: flag, x, y and one
  // function parameter. Grey is painted first so that pixels outside the triangle have a known
  // colour.
  const rendertest::TRaster m = rendertest::Render(rendertest::OnePage(
      "0.5 g 0 0 100 100 re f /S1 sh", "/MediaBox [0 0 100 100] /Resources << /Shading << /S1 5 0 R >> >>",
      {{5, mesh}, {6, kRamp}}));
  ASSERT_TRUE(m.Ok);
  // Vertices (0,0) t 0, (100,0) t 1, (0,100) t 1: near the first vertex red, the far corner untouched.
  EXPECT_TRUE(Near(m.At(2, 97), {245, 0, 10}, 12)) << Show(m.At(2, 97));
  // The triangle covers x + y up to 100. This pixel is near (90, 90), well past the slanted edge.
  EXPECT_TRUE(Near(m.At(90, 10), {127, 127, 127})) << Show(m.At(90, 10));
}

TEST(RenderShading, TileGeometryOfTheStep) {
  // The vertical step is negative and the 20-point box is wider than the horizontal step of 10.
  // The sizes below show that the tile follows the absolute steps, 10 by 30, and not the box.
  auto pattern = TPDFTilingPattern::Create(nullptr, TPDFTransformationMatrix::Create(),
                                           TPDFRectangle::Create(0, 0, 20, 20), 10, -30, true);
  ASSERT_TRUE(pattern);
  struct TCase {
    const char* Name;
    TPDFTransformationMatrix ToDevice;
    // Limit for the tile's pixels at four bytes each. In the last row the full tile would be 1000
    // x 3000 pixels, or 12,000,000 bytes against 120,000 allowed, so both sides shrink by ten to
    // 100 x 300.
    int64_t MaxBytes;
    // Measured along the pattern's own axes: under the quarter turn with scale 2 the horizontal
    // step runs down the device but still gives the width, 10 x 2 = 20. Fractions round up, so
    // 10.5 x 31.5 becomes 11 x 32.
    TSize Size;
  } cases[] = {
      {"1 pixel a point", TPDFTransformationMatrix::Create(1, 0, 0, -1, 0, 100), 1 << 20, {10, 30}},
      {"a page turned by 90 degrees", TPDFTransformationMatrix::Create(0, 2, 2, 0, 0, 0), 1 << 20, {20, 60}},
      {"fractional steps round up", TPDFTransformationMatrix::Create(1.05f, 0, 0, -1.05f, 0, 100), 1 << 20, {11, 32}},
      {"bounded in bytes", TPDFTransformationMatrix::Create(100, 0, 0, -100, 0, 0), 4 * 100 * 300, {100, 300}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFTransformationMatrix tile, cell;
    const TSize size = TPDFBrushHelper::TileGeometry(*pattern, c.ToDevice, c.MaxBytes, tile, cell);
    EXPECT_EQ(size.Width, c.Size.Width);
    EXPECT_EQ(size.Height, c.Size.Height);
    EXPECT_LE(int64_t(size.Width) * size.Height * 4, c.MaxBytes);
    // The tile's corner (w, h) lands one step (10, 30) away in device pixels.
    const TPointF corner = tile.Transform(TPointF(float(size.Width), float(size.Height)));
    const TPointF origin = tile.Transform(TPointF(0, 0));
    const TPointF step = c.ToDevice.Transform(TPointF(10, 30));
    const TPointF zero = c.ToDevice.Transform(TPointF(0, 0));
    // Differences are compared so that the translation drops out. The tile matrix has to make up
    // for rounding and shrinking: 11 tile pixels must still span 10.5 device pixels, or repeated
    // tiles would drift away from the step.
    EXPECT_NEAR(corner.X - origin.X, step.X - zero.X, 1e-3);
    EXPECT_NEAR(corner.Y - origin.Y, step.Y - zero.Y, 1e-3);
  }
}

TEST(RenderShading, BackdropMatrixTable) {
  struct TCase {
    const char* Name;
    // Origin subtracted from the source points before solving. With (5, 7), the point (5, 7)
    // counts as (0, 0) and lands on (3, 4), so the matrix is a pure shift by (3, 4).
    int32_t X, Y;
    std::array<TPointF, 3> Points;
    // Three x, y pairs, in the order of Points.
    std::array<int32_t, 6> Destination;
    // False where the points do not span a plane. The collinear row would fit the identity, but
    // also endlessly many other matrices, so no answer is expected.
    bool Solvable;
    // In the order M11, M12, M21, M22, DX, DY. In the pivoting row y = 5 maps to 2 x 5 - 10 = 0
    // and y = 9 to 2 x 9 - 10 = 8, as its destination asks.
    std::array<float, 6> Matrix;
  } cases[] = {
      {"scale by 2", 0, 0, {TPointF(0, 0), TPointF(10, 0), TPointF(0, 10)}, {0, 0, 20, 0, 0, 20}, true, {2, 0, 0, 2, 0, 0}},
      {"relative to (X, Y)", 5, 7, {TPointF(5, 7), TPointF(15, 7), TPointF(5, 17)}, {3, 4, 13, 4, 3, 14}, true,
       {1, 0, 0, 1, 3, 4}},
      {"turned and flipped", 0, 0, {TPointF(0, 0), TPointF(1, 0), TPointF(0, 1)}, {10, 10, 10, 11, 11, 10}, true,
       {0, 1, 1, 0, 10, 10}},
      {"pivoting needed (first point at the origin column zero)", 0, 0,
       {TPointF(0, 5), TPointF(4, 5), TPointF(0, 9)}, {0, 0, 8, 0, 0, 8}, true, {2, 0, 0, 2, 0, -10}},
      {"three collinear points", 0, 0, {TPointF(0, 0), TPointF(5, 5), TPointF(10, 10)}, {0, 0, 5, 5, 10, 10}, false, {}},
      {"two points alike", 0, 0, {TPointF(1, 1), TPointF(1, 1), TPointF(4, 9)}, {0, 0, 0, 0, 1, 1}, false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<TPDFTransformationMatrix> m =
        TPDFBackdropMatrixCalculator::CalculateTransformationMatrix(c.X, c.Y, c.Points, c.Destination);
    ASSERT_EQ(m.has_value(), c.Solvable);
    // Rows without a solution end here, as an empty optional must not be dereferenced.
    if (!m) continue;
    EXPECT_NEAR(m->M11(), c.Matrix[0], 1e-5);
    EXPECT_NEAR(m->M12(), c.Matrix[1], 1e-5);
    EXPECT_NEAR(m->M21(), c.Matrix[2], 1e-5);
    EXPECT_NEAR(m->M22(), c.Matrix[3], 1e-5);
    EXPECT_NEAR(m->DX(), c.Matrix[4], 1e-4);
    EXPECT_NEAR(m->DY(), c.Matrix[5], 1e-4);
  }
}

TEST(RenderShading, PatternColoursFillStrokeAndText) {
  // A shading pattern from red to blue fills, strokes and fills glyphs.
  const std::string pattern =
      "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true true] "
      "/Function 6 0 R >> >>";
  const std::string resources =
      "/MediaBox [0 0 100 100] /Resources << /Pattern << /P1 5 0 R >> /Font << /F1 << /Type /Font /Subtype /Type1 "
      "/BaseFont /Helvetica-Bold >> >> >>";
  // The three uses occupy separate bands: the fill covers rows 0 to 19, the 10-point stroke around
  // y = 55 covers rows 40 to 49, and the text stands on a baseline 5 points above the bottom.
  // Strokes take their colour from CS and SCN, so the pattern is set twice.
  const rendertest::TRaster r = rendertest::Render(rendertest::OnePage(
      "/Pattern cs /P1 scn 0 80 100 20 re f /Pattern CS /P1 SCN 10 w 0 55 m 100 55 l S "
      "BT /F1 40 Tf 5 5 Td (II) Tj ET",
      resources, {{5, pattern}, {6, kRamp}}));
  ASSERT_TRUE(r.Ok);
  EXPECT_TRUE(Near(r.At(10, 10), {230, 0, 25}, 10)) << Show(r.At(10, 10));
  EXPECT_TRUE(Near(r.At(90, 10), {25, 0, 230}, 10)) << Show(r.At(90, 10));
  EXPECT_TRUE(Near(r.At(90, 45), {25, 0, 230}, 10)) << Show(r.At(90, 45));
  // Glyph stems of "II" are coloured by the pattern, not black.
  int coloured = 0;
  for (int x = 0; x < 60; ++x)
    for (int y = 70; y < 95; ++y) {
      const auto p = r.At(x, y);
      // White paper fails the green limit and black text fails the red one, so only pixels from
      // the red half of the ramp count. Counting them avoids depending on the exact place of the
      // stems in the font used.
      coloured += p[0] > 120 && p[1] < 60 && p[2] < 140;
    }
  EXPECT_GT(coloured, 50);
}

TEST(RenderShading, TilingPatternFillsRepeatTheCell) {
  // The pattern set again for each of 50 strips (drawn from one tile).
  std::string content = "/Pattern cs ";
  // The strips are 2 points wide and together cover x from 0 to 100. Pattern cells are fixed to
  // the page and not to the filled path, so the strips must join into one unbroken grid.
  for (int i = 0; i < 50; ++i) content += "/P1 scn " + std::to_string(i * 2) + " 0 2 100 re f ";
  // The steps equal the box, so cells meet without gaps. Only a 5 x 5 square is painted; the rest
  // of the cell stays transparent and shows the paper.
  const std::string cell = pagetest::Stream(
      "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >>",
      "0 0 1 rg 0 0 5 5 re f");
  const rendertest::TRaster r = rendertest::Render(rendertest::OnePage(
      content, "/MediaBox [0 0 100 100] /Resources << /Pattern << /P1 5 0 R >> >>", {{5, cell}}));
  ASSERT_TRUE(r.Ok);
  // Blue in the lower-left quarter of each 10-point cell, white beside it.
  EXPECT_TRUE(Near(r.At(2, 97), {0, 0, 255})) << Show(r.At(2, 97));
  EXPECT_TRUE(Near(r.At(7, 92), {255, 255, 255})) << Show(r.At(7, 92));
  // Page point (52.5, 52.5) is 2.5 points into its cell both ways, inside the blue square, which
  // shows that the cell repeats away from the page's corner.
  EXPECT_TRUE(Near(r.At(52, 47), {0, 0, 255})) << Show(r.At(52, 47));
}

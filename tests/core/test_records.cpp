// Geometry and colour records.

#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_records.h"
#include "pdf/core/pdf_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace pdf;

namespace {

using R = TPDFRectangle;

// The tolerance holds for each axis on its own and includes eps itself. A NaN coordinate fails the
// comparison, so it is reported and not passed over.
bool Near(TPointF a, TPointF b, float eps = 1e-5f) { return std::fabs(a.X - b.X) <= eps && std::fabs(a.Y - b.Y) <= eps; }

TEST(Records, InvalidMarker) {
  // The marker takes up a narrow band of reals, not one exact number: -2147483646.5 and
  // -2147483648 fall inside it, -2147483645 and -2147483648.5 outside.
  const struct {
    double value;
    bool valid;
  } cases[] = {{-2147483646.5, false}, {-2147483645, true}, {-2147483647, false}, {-2147483648, false},
               {-2147483648.5, true}, {0, true}};
  for (const auto& c : cases) EXPECT_EQ(PDFIsDoubleValid(c.value), c.valid) << c.value;
  EXPECT_FALSE(PDFIsIntegerValid(PDFInvalidValue));
  EXPECT_TRUE(PDFIsIntegerValid(0));
}

TEST(Records, RectangleOperations) {
  TPDFRef<TPDFArray> four(new TPDFArray(std::vector<double>{100, 200, 0, 50}));
  const R fromArray = R::Create(four.Get());
  // The corners are sorted on both axes: 100 and 0 become left 0 and right 100.
  EXPECT_TRUE(R::Equal(fromArray, R::Create(0, 50, 100, 200), 0));
  TPDFRef<TPDFArray> three(new TPDFArray(std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(R::Create(three.Get()).IsNull());
  const TPointF pts[] = {{3, 1}, {-1, 4}, {2, -2}};
  // The box spans the smallest and largest coordinates, x from -1 to 3 and y from -2 to 4, though
  // no point lies on a corner of it.
  EXPECT_TRUE(R::Equal(R::Create(std::span<const TPointF>(pts)), R::Create(-1, -2, 3, 4), 0));
  EXPECT_TRUE(R::Create(std::span<const TPointF>()).IsNull());

  struct Case {
    const char* name;
    R got, expected;
  };
  // A positive amount makes Inflate shrink the rectangle: 3 off each side of 10 by 10 leaves 3 to
  // 7. With a height of 4 the sides would cross (4 - 6 = -2), so the rectangle comes back
  // unchanged.
  const Case cases[] = {
      {"union with null", R::Union(R::Null(), R::Create(1, 1, 2, 2)), R::Create(1, 1, 2, 2)},
      {"union", R::Union(R::Create(0, 0, 1, 1), R::Create(2, -1, 3, 0.5f)), R::Create(0, -1, 3, 1)},
      {"touching intersect", R::Intersect(R::Create(0, 0, 1, 1), R::Create(1, 1, 2, 2)), R::Create(1, 1, 1, 1)},
      {"disjoint intersect", R::Intersect(R::Create(0, 0, 1, 1), R::Create(2, 2, 3, 3)), R::Null()},
      {"trim disjoint", R::Create(0, 0, 1, 1).Trim(R::Create(2, 2, 3, 3)), R::Null()},
      {"trim", R::Create(0, 0, 4, 4).Trim(R::Create(1, 1, 9, 9)), R::Create(1, 1, 4, 4)},
      {"inflate too thin", R::Inflate(R::Create(0, 0, 10, 4), 3), R::Create(0, 0, 10, 4)},
      {"inflate", R::Inflate(R::Create(0, 0, 10, 10), 3), R::Create(3, 3, 7, 7)},
  };
  for (const Case& c : cases) EXPECT_TRUE(R::Equal(c.got, c.expected, 1e-6f)) << c.name;
  // Rectangles that touch at a point meet in a rectangle of no area, which is a result; null is
  // kept for those that do not meet.
  EXPECT_FALSE(R::Intersect(R::Create(0, 0, 1, 1), R::Create(1, 1, 2, 2)).IsNull());
  EXPECT_TRUE(R::Create(0, 0, 2, 2).Contains({2, 0}));
  EXPECT_FALSE(R::Create(0, 0, 2, 2).Contains({2.1f, 0}));
}

TEST(Records, MatrixOperations) {
  using M = TPDFTransformationMatrix;
  EXPECT_TRUE(Near(M::CreateRotate(90).Transform(TPointF(1, 0)), {0, 1}));
  // Multiply applies its left matrix first: (1, 1) is scaled to (2, 2) and then moved to (7, 2).
  // The other order would give (12, 2).
  EXPECT_TRUE(Near(M::Multiply(M::CreateScale(2, 2), M::Translate(M::Create(), {5, 0})).Transform(TPointF(1, 1)), {7, 2}));
  EXPECT_FALSE(M::Create(0, 0, 0, 0, 5, 5).IsInvertible());
  EXPECT_TRUE(M::Create().IsInvertible());
  EXPECT_TRUE(M::Null().IsNull());
  EXPECT_EQ(M::Null().M11(), 0);
  EXPECT_TRUE(M::Create().IsIdentity());
  // The null matrix is all zeros and means "none"; it must not be mistaken for the identity, which
  // changes nothing.
  EXPECT_FALSE(M::Null().IsIdentity());
  EXPECT_FALSE(M::CreateScale(2, 3).IsRotated());
  // A quarter turn does not count as rotated, since it keeps horizontal and vertical lines on the
  // axes. A turn by 30 degrees does.
  EXPECT_FALSE(M::Create(0, 1, -1, 0, 0, 0).IsRotated());
  EXPECT_TRUE(M::CreateRotate(30).IsRotated());

  M append = M::CreateScale(2, 2);
  append.Translate(1, 0, TPDFMatrixOrder::moAppend);  // scale first, then move
  // 2 * 1 + 1 = 3; with the move first, as below, it is 2 * (1 + 1) = 4.
  EXPECT_TRUE(Near(append.Transform(TPointF(1, 1)), {3, 2}));
  M prepend = M::CreateScale(2, 2);
  prepend.Translate(1, 0, TPDFMatrixOrder::moPrepend);  // move first, then scale
  EXPECT_TRUE(Near(prepend.Transform(TPointF(1, 1)), {4, 2}));

  // Multiplying by the inverse gives the identity for random invertible matrices.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-5, 5);
  for (int i = 0; i < 200; ++i) {
    // C++ leaves the order of these calls open, so the fixed seed need not give the same matrices
    // with another compiler. The check below does not depend on which ones come up.
    const M m = M::Create(u(rng), u(rng), u(rng), u(rng), u(rng), u(rng));
    // A small determinant makes the inverse large, and rounding in float could then exceed the
    // tolerance of 1e-3 without any error in the method.
    if (std::fabs(m.Determinant()) < 0.5f) continue;
    ASSERT_TRUE(m.IsInvertible());
    const M id = M::Multiply(m, M::Invert(m));
    const M expected = M::Create();
    // Three points that are not on one line determine such a matrix fully, so comparing them is
    // enough.
    for (TPointF p : {TPointF(0, 0), TPointF(1, 2), TPointF(-3, 4)})
      EXPECT_TRUE(Near(id.Transform(p), expected.Transform(p), 1e-3f));
  }
  const R box = M::CreateRotate(90).Transform(R::Create(0, 0, 2, 1));
  // The result is the upright box around the turned corners: (2, 0) goes to (0, 2) and (0, 1) to
  // (-1, 0).
  EXPECT_TRUE(R::Equal(box, R::Create(-1, 0, 0, 2), 1e-5f));
}

TEST(Records, OrientedRectAndQuadrilateral) {
  const float pi = std::numbers::pi_v<float>;
  const TPDFOrientedRect r = TPDFOrientedRect::Create({0, 0}, 4, 2, -pi / 2);
  // Angles are brought into one full turn: -pi/2 becomes 3 * pi/2, and 5 * pi below loses two
  // turns and becomes pi.
  EXPECT_NEAR(r.Angle, 3 * pi / 2, 1e-5);
  EXPECT_NEAR(TPDFOrientedRect::Create({0, 0}, 1, 1, 5 * pi).Angle, pi, 1e-4);
  EXPECT_EQ(TPDFOrientedRect::Create({0, 0}, 1, 1, INFINITY).Angle, 0);  // no endless loop
  TPDFOrientedRect h = TPDFOrientedRect::Create({0, 0}, 3, 2, 0);
  // The height is changed after Create, so IsValid must look at the fields as they are now.
  h.Height = -1;
  EXPECT_FALSE(h.IsValid());
  EXPECT_FALSE(TPDFOrientedRect::Create().IsValid());

  const TPDFOrientedRect flat = TPDFOrientedRect::Create({10, 20}, 4, 2, 0);
  // The given point is the top left corner and the height runs downwards: 20 - 2 = 18.
  EXPECT_TRUE(Near(flat.GetBottomLeft(), {10, 18}));
  EXPECT_FLOAT_EQ(flat.GetRight(), 14);
  EXPECT_EQ(flat.ToRectF(), TRectF(10, 18, 14, 20));
  EXPECT_TRUE(flat.Contains({12, 19}, 0, 0));
  EXPECT_FALSE(flat.Contains({15, 19}, 0, 0));
  // The margin widens the rectangle sideways: 15 lies past the right edge of 14 but within 14 +
  // 1.5.
  EXPECT_TRUE(flat.Contains({15, 19}, 1.5f, 0));
  const TPDFOrientedRect turned = TPDFOrientedRect::Create({0, 0}, 4, 2, pi / 2);
  // Turned a quarter: the width runs up the y axis, the height to the right.
  EXPECT_TRUE(turned.Contains({1, 2}, 0, 0));
  EXPECT_FALSE(turned.Contains({-1, 2}, 0, 0));
  const TRectF bounds = turned.GetBoundingRect();
  EXPECT_NEAR(bounds.Left, 0, 1e-5);
  EXPECT_NEAR(bounds.Right, 2, 1e-5);
  // In this TRectF the bottom holds the larger y, 4, which is the end of the turned width.
  EXPECT_NEAR(bounds.Bottom, 4, 1e-5);

  const TPDFQuadrilateral q = TPDFQuadrilateral::Create(flat);
  // The corners come row by row, not around the outline, so drawing them in this order would cross
  // the shape.
  const auto arr = q.GetAsArray();
  EXPECT_TRUE(Near({arr[0], arr[1]}, {10, 20}));  // top left
  EXPECT_TRUE(Near({arr[2], arr[3]}, {14, 20}));  // top right
  EXPECT_TRUE(Near({arr[4], arr[5]}, {10, 18}));  // bottom left
  EXPECT_TRUE(Near({arr[6], arr[7]}, {14, 18}));  // bottom right
  EXPECT_TRUE(q.Contains({12, 19}));
  EXPECT_FALSE(q.Contains({15, 19}));
  const TPDFQuadrilateral degenerate = TPDFQuadrilateral::Create({0, 0}, {0, 0}, {0, 0}, {0, 0});
  // With all corners in one place there is no area, and not even that point is inside.
  EXPECT_FALSE(degenerate.Contains({0, 0}));
}

TEST(Records, PagePointsAndPageRects) {
  EXPECT_FALSE(TPDFPagePoint::Invalid().IsValid());
  EXPECT_TRUE(TPDFPagePoint::Create(0, TPointF(1, 1)).IsValid());
  // Corners on two different pages give an invalid rectangle, not one on either page.
  EXPECT_FALSE(TPDFPageRect::Create(TPDFPagePoint::Create(0, TPointF(1, 1)), TPDFPagePoint::Create(1, TPointF(2, 2))).IsValid());
  const TPDFPageRect r = TPDFPageRect::Create(TPDFPagePoint::Create(2, TPointF(5, 1)), TPDFPagePoint::Create(2, TPointF(1, 3)));
  EXPECT_EQ(r.FPageIndex, 2);
  EXPECT_EQ(r.FRect, TRectF(1, 1, 5, 3));
}

TEST(Records, FixedPointNumbers) {
  // Results are held within 0 to 255 and do not wrap: 300 and 1e9 give 255, -1000 gives 0. Halves
  // go up, so 1.5 becomes 2.
  const struct {
    float value;
    int expected;
  } cases[] = {{1.5f, 2}, {300, 255}, {0.49f, 0}, {-0.75f, 0}, {-1000, 0}, {1e9f, 255}, {254.6f, 255}};
  for (const auto& c : cases) EXPECT_EQ(TPDFFixedPointNumber::Create(c.value).RoundToByte(), c.expected) << c.value;
  const auto sum = TPDFFixedPointNumber::Create(1.25f) + TPDFFixedPointNumber::Create(0.5f);
  // The raw values can be compared exactly because 1.25, 0.5 and 1.75 are exact in binary.
  EXPECT_EQ(sum.FValue, TPDFFixedPointNumber::Create(1.75f).FValue);
  EXPECT_EQ((3 * TPDFFixedPointNumber::Create(0.5f)).FValue, TPDFFixedPointNumber::Create(1.5f).FValue);
}

TEST(Records, Colours) {
  // TColor keeps red in its lowest byte, so 0x0000FF is red and not blue.
  const TPDFColor red = TPDFColor::Create(TColor(0x0000FF));
  EXPECT_EQ(red.FComponents, (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(TPDFColor::Null().ToColor(), PDFNoColor);
  EXPECT_TRUE(TPDFColor::Create(PDFNoColor).IsNull());
  EXPECT_EQ(red.ToColor(), 0x0000FFu);

  const TPDFARGBColor white = TPDFARGBColor::CreateFromCMYK(0, 0, 0, 0);
  EXPECT_DOUBLE_EQ(white.FRed, 1);
  EXPECT_DOUBLE_EQ(white.FGreen, 1);
  EXPECT_DOUBLE_EQ(white.FBlue, 1);
  const TPDFARGBColor k = TPDFARGBColor::CreateFromCMYK(0, 0, 0, 1);
  // Full black ink alone gives a dark grey here, while ConvertToBytes below gives pure 0, 0, 0 for
  // the same ink. The two conversions are not interchangeable.
  EXPECT_NEAR(k.FRed, 0.1373, 1e-12);
  EXPECT_NEAR(k.FGreen, 0.1216, 1e-12);
  EXPECT_NEAR(k.FBlue, 0.1255, 1e-12);
  EXPECT_EQ(TPDFARGBColor::ConvertToBytes(0, 0, 0, 255), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(TPDFARGBColor::ConvertToBytes(0, 0, 0, 0), (std::array<uint8_t, 3>{255, 255, 255}));

  // The number of components selects the colour model: one is grey and fills all three channels,
  // three are taken as red, green and blue. Two or none fit no model here and give black.
  const struct {
    std::vector<double> components;
    double r, g, b;
  } conversions[] = {
      {{0.5}, 0.5, 0.5, 0.5}, {{0.1, 0.2, 0.3}, 0.1, 0.2, 0.3}, {{0.1, 0.2}, 0, 0, 0}, {{}, 0, 0, 0}};
  for (const auto& c : conversions) {
    const TPDFARGBColor a = TPDFARGBColor::Create(TPDFColor::Create(c.components));
    EXPECT_DOUBLE_EQ(a.FRed, c.r);
    EXPECT_DOUBLE_EQ(a.FGreen, c.g);
    EXPECT_DOUBLE_EQ(a.FBlue, c.b);
  }
  // A null colour stays null, unlike an empty list of components, which becomes black.
  EXPECT_TRUE(TPDFARGBColor::Create(TPDFColor::Null()).IsNull());
  EXPECT_TRUE(TPDFARGBColor::Null().ToPDFColor().IsNull());

  // A component of 256/255 or more is clamped to 255, never wrapped to 0.
  const double tooBright[] = {1.2, 0, 0};
  EXPECT_EQ(TPDFColor::Create(std::span<const double>(tooBright)).ToColor(), 0x0000FFu);
  // Near zero the curve is a straight line: 12.92 * 0.001 = 0.01292. Input above 1 is held at 1,
  // as the next check shows.
  EXPECT_DOUBLE_EQ(TPDFColor::ColorComponentTransferFunction(0.001), 0.01292);
  EXPECT_DOUBLE_EQ(TPDFColor::ColorComponentTransferFunction(2), 1);
  EXPECT_DOUBLE_EQ(TPDFColor::Create(1.0, 0.0, 0.0).FComponents[0], 1);

  TPDFRef<TPDFArray> mixed(new TPDFArray);
  mixed->Add(1.5);
  mixed->AddName("x");
  mixed->Add(int32_t(0));
  // 1.5 is cut to 1, and the name becomes 0 but keeps its place; dropping it would change the
  // number of components and with it the colour model.
  EXPECT_EQ(TPDFColor::Create(mixed.Get()).FComponents, (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(TPDFARGBColor::ConvertToRGB(std::vector<uint8_t>{7, 9}, TPDFPixelFormat::pfGray8bit),
            (std::vector<uint8_t>{7, 7, 7, 9, 9, 9}));
  // A pixel format that is not converted gives an empty result instead of an exception, so the
  // caller has to check for it.
  EXPECT_TRUE(TPDFARGBColor::ConvertToRGB(std::vector<uint8_t>{7}, TPDFPixelFormat::pfGray1bit).empty());
}

TEST(Records, FontMetrics) {
  EXPECT_TRUE(TPDFFontMetricsMetadata::Create().IsNull());
  const auto m = TPDFFontMetricsMetadata::Create(800, -200, 1000, 0);
  EXPECT_FALSE(m.IsNull());
  EXPECT_EQ(m.FLineSpacing, 1000);
  // The spacing is 1 although the first two values are only 0.2 apart, so it is not simply their
  // difference.
  EXPECT_EQ(TPDFFontMetricsMetadata::Create(0.2, 0, 1, 0).FLineSpacing, 1);
}

}  // namespace

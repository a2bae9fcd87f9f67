/*
 * Does the arithmetic of the page geometry and colour value types. Matrices map points as row
 * vectors, and map a rectangle to the bounding box of its four mapped corners. A rotated rectangle
 * derives its corners from its top-left point, size and angle, and its bounding boxes and
 * quadrilateral are built from those corners. A colour is a list of components whose length
 * selects gray, RGB or CMYK when it is turned into an RGB value, and packing into a TColor goes
 * through that same step.
 */
#include "pdf/core/pdf_records.h"

#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/core/pdf_writer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pdf {

namespace {

bool NearZero(float a) { return std::fabs(a) <= 1e-4f; }
// The tolerance is relative to the smaller magnitude but never below 1e-4: 1000 and 1000.05 are
// equal (tolerance 0.1), 1 and 1.05 are not.
bool SingleEqual(float a, float b) {
  return std::fabs(a - b) <= std::max(1e-4f, std::min(std::fabs(a), std::fabs(b)) * 1e-4f);
}
constexpr double kTwoPi = 2 * std::numbers::pi;

}  // namespace

// --- TPDFRectangle ---------------------------------------------------------------

TPDFRectangle TPDFRectangle::Create(float left, float bottom, float right, float top) {
  // Takes the edges as given, without ordering them; the overloads below sort the coordinates.
  return {left, bottom, right, top};
}

TPDFRectangle TPDFRectangle::Create(TPointF p1, TPointF p2) {
  return {std::min(p1.X, p2.X), std::min(p1.Y, p2.Y), std::max(p1.X, p2.X), std::max(p1.Y, p2.Y)};
}

// The four numbers are two opposite corners in either order: [10 20 0 5] gives left 0, bottom 5,
// right 10, top 20.
TPDFRectangle TPDFRectangle::Create(const TPDFArray* array) {
  if (!array || array->Count() != 4) return Null();
  auto at = [&](int i) { return float(TPDFUtils::ConvertToDouble(array->GetElement(i))); };
  return Create(TPointF(at(0), at(1)), TPointF(at(2), at(3)));
}

TPDFRectangle TPDFRectangle::Create(std::span<const TPointF> points) {
  if (points.empty()) return Null();
  // Starts from the first point, not from zeros, which would pull the origin into the box.
  TPDFRectangle r{points[0].X, points[0].Y, points[0].X, points[0].Y};
  for (TPointF p : points) {
    r.FLeft = std::min(r.FLeft, p.X);
    r.FRight = std::max(r.FRight, p.X);
    r.FBottom = std::min(r.FBottom, p.Y);
    r.FTop = std::max(r.FTop, p.Y);
  }
  return r;
}

// Null is judged by value, so a tiny rectangle at the origin, with all edges within 1e-4 of zero,
// counts as null too.
bool TPDFRectangle::IsNull() const { return NearZero(FLeft) && NearZero(FBottom) && NearZero(FRight) && NearZero(FTop); }

bool TPDFRectangle::Equal(const TPDFRectangle& r1, const TPDFRectangle& r2, float delta) {
  return std::fabs(r1.FLeft - r2.FLeft) <= delta && std::fabs(r1.FBottom - r2.FBottom) <= delta &&
         std::fabs(r1.FRight - r2.FRight) <= delta && std::fabs(r1.FTop - r2.FTop) <= delta;
}

bool TPDFRectangle::Equals(const TPDFRectangle& r) const { return Equal(*this, r, 0.001f); }

bool TPDFRectangle::Contains(TPointF p) const { return FLeft <= p.X && p.X <= FRight && FBottom <= p.Y && p.Y <= FTop; }

// Touching edges count as an intersection, so Intersect can return a rectangle of zero width or
// height.
bool TPDFRectangle::Intersects(const TPDFRectangle& r) const {
  return r.FRight >= FLeft && FRight >= r.FLeft && FTop >= r.FBottom && r.FTop >= FBottom;
}

TPDFRectangle TPDFRectangle::Intersect(const TPDFRectangle& r1, const TPDFRectangle& r2) {
  if (!r1.Intersects(r2)) return Null();
  return {std::max(r1.FLeft, r2.FLeft), std::max(r1.FBottom, r2.FBottom), std::min(r1.FRight, r2.FRight),
          std::min(r1.FTop, r2.FTop)};
}

TPDFRectangle TPDFRectangle::Trim(const TPDFRectangle& r) const {
  TPDFRectangle t{std::max(FLeft, r.FLeft), std::max(FBottom, r.FBottom), std::min(FRight, r.FRight),
                  std::min(FTop, r.FTop)};
  // Only crossed edges mean no overlap; a shared edge survives as a rectangle without area.
  if (t.FLeft > t.FRight || t.FBottom > t.FTop) return Null();
  return t;
}

TPDFRectangle TPDFRectangle::Union(const TPDFRectangle& r1, const TPDFRectangle& r2) {
  // A null operand is skipped; merging its zeros would stretch the union to the origin.
  if (r1.IsNull()) return r2;
  if (r2.IsNull()) return r1;
  return {std::min(r1.FLeft, r2.FLeft), std::min(r1.FBottom, r2.FBottom), std::max(r1.FRight, r2.FRight),
          std::max(r1.FTop, r2.FTop)};
}

// A positive amount moves every edge inwards: (0, 0, 10, 10) with 2 gives (2, 2, 8, 8). A
// rectangle too small for that comes back unchanged, so the edges never cross.
TPDFRectangle TPDFRectangle::Inflate(const TPDFRectangle& r, float amount) {
  if (r.Width() < 2 * amount || r.Height() < 2 * amount) return r;
  return {r.FLeft + amount, r.FBottom + amount, r.FRight - amount, r.FTop - amount};
}

// --- TPDFTransformationMatrix -------------------------------------------------------

TPDFTransformationMatrix TPDFTransformationMatrix::Create() { return Create(1, 0, 0, 1, 0, 0); }

TPDFTransformationMatrix TPDFTransformationMatrix::Create(const TPDFTransformationMatrix& m) {
  return Create(m.M11(), m.M12(), m.M21(), m.M22(), m.DX(), m.DY());
}

TPDFTransformationMatrix TPDFTransformationMatrix::Create(float m11, float m12, float m21, float m22, float dx,
                                                          float dy) {
  TPDFTransformationMatrix m;
  m.FMatrix = std::array<float, 6>{m11, m12, m21, m22, dx, dy};
  return m;
}

// Degrees become radians through 180/pi. A positive angle turns the X axis towards the Y axis: 90
// degrees takes (1, 0) to (0, 1).
TPDFTransformationMatrix TPDFTransformationMatrix::CreateRotate(float degree) {
  const double r = degree / 57.295779513082320877;
  const float c = float(std::cos(r)), s = float(std::sin(r));
  return Create(c, s, -s, c, 0, 0);
}

TPDFTransformationMatrix TPDFTransformationMatrix::CreateScale(float scaleX, float scaleY) {
  return Create(scaleX, 0, 0, scaleY, 0, 0);
}

// The product applies a first, then b, and the order matters: a scale by 2 followed by a shift of
// 10 has DX 10, while the shift followed by the scale has DX 20.
TPDFTransformationMatrix TPDFTransformationMatrix::Multiply(const TPDFTransformationMatrix& a,
                                                            const TPDFTransformationMatrix& b) {
  return Create(a.M11() * b.M11() + a.M12() * b.M21(), a.M11() * b.M12() + a.M12() * b.M22(),
                a.M21() * b.M11() + a.M22() * b.M21(), a.M21() * b.M12() + a.M22() * b.M22(),
                a.DX() * b.M11() + a.DY() * b.M21() + b.DX(), a.DX() * b.M12() + a.DY() * b.M22() + b.DY());
}

// Divides the adjugate by the determinant, which must not be zero; IsInvertible tests for that.
// Scale 2 with DX 10 has determinant 4 and inverts to scale 0.5 with DX -20 / 4 = -5.
TPDFTransformationMatrix TPDFTransformationMatrix::Invert(const TPDFTransformationMatrix& m) {
  const float det = m.Determinant();
  return Create(m.M22() / det, -m.M12() / det, -m.M21() / det, m.M11() / det,
                (m.DY() * m.M21() - m.M22() * m.DX()) / det, (m.DX() * m.M12() - m.M11() * m.DY()) / det);
}

// The rotation is the first factor, so it acts on points before m does.
TPDFTransformationMatrix TPDFTransformationMatrix::Rotate(const TPDFTransformationMatrix& m, float degree) {
  return Multiply(CreateRotate(degree), m);
}

// The offset is added after m has acted, so the scale and rotation of m do not affect it.
TPDFTransformationMatrix TPDFTransformationMatrix::Translate(const TPDFTransformationMatrix& m, TPointF offset) {
  return Create(m.M11(), m.M12(), m.M21(), m.M22(), m.DX() + offset.X, m.DY() + offset.Y);
}

bool TPDFTransformationMatrix::IsInvertible() const {
  // The largest of the six numerators that Invert divides by the determinant.
  const float l = std::max({std::fabs(DY() * M21() - M22() * DX()), std::fabs(DX() * M12() - M11() * DY()),
                            std::fabs(M11()), std::fabs(M12()), std::fabs(M21()), std::fabs(M22())});
  const long double big = l;
  // The determinant counts as zero when adding it to that numerator changes nothing, that is, when
  // it is lost in rounding. The threshold therefore follows the size of the elements and the
  // platform's long double precision.
  return big + (long double)Determinant() != big;
}

void TPDFTransformationMatrix::Assign(float m11, float m12, float m21, float m22, float dx, float dy) {
  *this = Create(m11, m12, m21, m22, dx, dy);
}

void TPDFTransformationMatrix::Reset() { *this = Create(); }

// With moAppend, m acts after the current matrix; otherwise it acts before it.
void TPDFTransformationMatrix::Multiply(const TPDFTransformationMatrix& m, TPDFMatrixOrder order) {
  *this = order == TPDFMatrixOrder::moAppend ? Multiply(*this, m) : Multiply(m, *this);
}

void TPDFTransformationMatrix::Translate(float dx, float dy, TPDFMatrixOrder order) {
  // On a matrix that scales by 2, a shift of 5 adds 5 to DX when appended, but 10 when prepended,
  // because the matrix then scales the shift as well.
  Multiply(Create(1, 0, 0, 1, dx, dy), order);
}

bool TPDFTransformationMatrix::Equals(const TPDFTransformationMatrix& m) const {
  for (int i = 0; i < 6; ++i)
    if (!SingleEqual(Element(i), m.Element(i))) return false;
  return true;
}

// Compares exactly, unlike Equals, and a matrix with no FMatrix value is not the identity.
bool TPDFTransformationMatrix::IsIdentity() const {
  return FMatrix && M11() == 1 && M12() == 0 && M21() == 0 && M22() == 1 && DX() == 0 && DY() == 0;
}

// True only when neither diagonal vanishes. Turns by multiples of 90 degrees give false, since
// they keep rectangles parallel to the axes; a turn by 45 degrees or a skew of the identity gives
// true.
bool TPDFTransformationMatrix::IsRotated() const {
  const bool diagonalZero = std::fabs(M11()) < 1e-6f && std::fabs(M22()) < 1e-6f;
  const bool offDiagonalZero = std::fabs(M12()) < 1e-6f && std::fabs(M21()) < 1e-6f;
  return !(diagonalZero || offDiagonalZero);
}

TPointF TPDFTransformationMatrix::Transform(TPointF p) const {
  return {p.X * M11() + p.Y * M21() + DX(), p.X * M12() + p.Y * M22() + DY()};
}

TPointsF TPDFTransformationMatrix::TransformPoints(std::span<const TPointF> points) const {
  TPointsF result;
  result.reserve(points.size());
  for (TPointF p : points) result.push_back(Transform(p));
  return result;
}

// All four corners are needed because a rotation can make any of them the extreme one. The result
// is the enclosing box: a unit square turned by 45 degrees becomes about 1.414 wide.
TPDFRectangle TPDFTransformationMatrix::Transform(const TPDFRectangle& r) const {
  const TPointF corners[4] = {Transform(r.BottomLeft()), Transform(r.TopLeft()), Transform(r.TopRight()),
                              Transform(r.BottomRight())};
  return TPDFRectangle::Create(std::span<const TPointF>(corners, 4));
}

// The length of the mapped unit X vector, so rotation does not change it and a mirrored axis still
// gives a positive scale.
float TPDFTransformationMatrix::ScaleX() const { return std::sqrt(M11() * M11() + M12() * M12()); }
float TPDFTransformationMatrix::ScaleY() const { return std::sqrt(M21() * M21() + M22() * M22()); }
float TPDFTransformationMatrix::Determinant() const { return M11() * M22() - M12() * M21(); }

void TPDFTransformationMatrix::Write(TPDFWriter& writer) const {
  for (int i = 0; i < 6; ++i) {
    // A space precedes each number, the first included, so the output can directly follow another
    // token.
    writer.WriteSpace();
    writer.WriteDouble(Element(i));
  }
}

// --- TPDFOrientedRect ------------------------------------------------------------------

TPDFOrientedRect TPDFOrientedRect::Create(TPointF topLeft, float width, float height, float angle) {
  double a = angle;
  // fmod keeps huge or non-finite angles from looping.
  if (std::isfinite(a)) {
    a = std::fmod(a, kTwoPi);
    // fmod keeps the sign of its operand, so -pi/2 stays negative here and becomes 3pi/2.
    if (a < 0) a += kTwoPi;
    // Adding the full turn to a tiny negative angle can round to exactly 2pi, which must fold back
    // to 0.
    if (a >= kTwoPi) a -= kTwoPi;
  } else {
    a = 0;
  }
  TPDFOrientedRect r;
  r.Angle = float(a);
  // Narrowing to float can round an angle just below 2pi up to the float value of 2pi; this keeps
  // the stored angle below a full turn.
  if (r.Angle >= float(kTwoPi)) r.Angle = 0;
  r.Height = height;
  r.Left = topLeft.X;
  r.Top = topLeft.Y;
  r.Width = width;
  return r;
}

// Unlike the overload above, this one stores the angle unnormalized. The absolute differences make
// the size independent of whether Y grows up or down in rect.
TPDFOrientedRect TPDFOrientedRect::Create(const TRectF& rect, float angle) {
  TPDFOrientedRect r;
  r.Angle = angle;
  r.Height = std::fabs(rect.Bottom - rect.Top);
  r.Left = rect.Left;
  r.Top = rect.Top;
  r.Width = std::fabs(rect.Right - rect.Left);
  return r;
}

TPointF TPDFOrientedRect::GetTopRight() const {
  return {Left + Width * std::cos(Angle), Top + Width * std::sin(Angle)};
}
// Width runs along the angle and height runs perpendicular to it, downwards from Top, in a space
// where Y grows upwards. At angle 0 this is (Left + Width, Top - Height).
TPointF TPDFOrientedRect::GetBottomRight() const {
  return {Left + Width * std::cos(Angle) + Height * std::sin(Angle),
          Top + Width * std::sin(Angle) - Height * std::cos(Angle)};
}
TPointF TPDFOrientedRect::GetBottomLeftCorner() const {
  return {Left + Height * std::sin(Angle), Top - Height * std::cos(Angle)};
}
// Combines the unrotated Left with the Y of the bottom-right corner. It is the real corner, as
// given by GetBottomLeftCorner, when the sine of the angle is zero.
TPointF TPDFOrientedRect::GetBottomLeft() const {
  return {Left, Top + Width * std::sin(Angle) - Height * std::cos(Angle)};
}
float TPDFOrientedRect::GetRight() const { return Left + Width * std::cos(Angle) + Height * std::sin(Angle); }

// Corners go round the outline, unlike the point order of TPDFQuadrilateral.
std::array<TPointF, 4> TPDFOrientedRect::GetCorners() const {
  return {GetTopLeft(), GetTopRight(), GetBottomRight(), GetBottomLeftCorner()};
}

// Keeps the unrotated width and height. Top receives the smaller Y: Left 10, Top 100, Width 50,
// Height 20 at angle 0 gives (10, 80, 60, 100).
TRectF TPDFOrientedRect::ToRectF() const {
  const float b = GetBottomLeft().Y;
  return {Left, b, Left + Width, b + Height};
}

TRectF TPDFOrientedRect::GetBoundingRect() const {
  const auto c = GetCorners();
  TRectF r{c[0].X, c[0].Y, c[0].X, c[0].Y};
  for (TPointF p : c) {
    // Here too Top collects the smallest Y and Bottom the largest, the reverse of TPDFRectangle,
    // where FTop is the largest.
    r.Left = std::min(r.Left, p.X);
    r.Right = std::max(r.Right, p.X);
    r.Top = std::min(r.Top, p.Y);
    r.Bottom = std::max(r.Bottom, p.Y);
  }
  return r;
}

TPDFRectangle TPDFOrientedRect::ToRectangle() const {
  const auto c = GetCorners();
  return TPDFRectangle::Create(std::span<const TPointF>(c.data(), c.size()));
}

// The value -1 marks an unset field. A normalized angle is never negative, so a real angle cannot
// be mistaken for the mark there.
bool TPDFOrientedRect::IsValid() const { return Angle != -1 && Height != -1 && Width != -1; }

bool TPDFOrientedRect::Equal(const TPDFOrientedRect& a, const TPDFOrientedRect& b) {
  // Position and size may differ by less than one unit, but the angles must match exactly.
  return std::fabs(a.Left - b.Left) < 1 && std::fabs(a.Top - b.Top) < 1 && std::fabs(a.Width - b.Width) < 1 &&
         std::fabs(a.Height - b.Height) < 1 && a.Angle == b.Angle;
}

bool TPDFOrientedRect::Contains(TPointF point, float horizontalTolerance, float verticalTolerance) const {
  // Turning both the point and the top-left corner back by the angle aligns the rectangle with the
  // axes, which leaves two plain range checks. Height extends downwards from t.Y, and positive
  // tolerances widen the area on all sides.
  const TPointF p = TPDFUtils::RotatePoint(point, -Angle);
  const TPointF t = TPDFUtils::RotatePoint(GetTopLeft(), -Angle);
  return t.X - horizontalTolerance <= p.X && p.X <= t.X + Width + horizontalTolerance &&
         t.Y - Height - verticalTolerance <= p.Y && p.Y <= t.Y + verticalTolerance;
}

// --- TPDFQuadrilateral ----------------------------------------------------------------

TPDFQuadrilateral TPDFQuadrilateral::Create(const TPDFOrientedRect& r) {
  // The order is top-left, top-right, bottom-left, bottom-right, not round the outline. Contains
  // depends on it, because it splits the shape along the diagonal FP2-FP3.
  return {r.GetTopLeft(), r.GetTopRight(), r.GetBottomLeftCorner(), r.GetBottomRight()};
}

std::array<float, 8> TPDFQuadrilateral::GetAsArray() const {
  return {FP1.X, FP1.Y, FP2.X, FP2.Y, FP3.X, FP3.Y, FP4.X, FP4.Y};
}

namespace {
bool InTriangle(TPointF p, TPointF a, TPointF b, TPointF c) {
  // Solves p = a + u * (c - a) + w * (b - a) for u and w by way of dot products.
  const double sx = c.X - a.X, sy = c.Y - a.Y, tx = b.X - a.X, ty = b.Y - a.Y, qx = p.X - a.X, qy = p.Y - a.Y;
  const double ss = sx * sx + sy * sy, st = sx * tx + sy * ty, sq = sx * qx + sy * qy;
  const double tt = tx * tx + ty * ty, tq = tx * qx + ty * qy;
  const double den = ss * tt - st * st;
  if (den == 0) return false;  // a degenerate triangle holds no point
  const double i = 1 / den;
  const double u = (tt * sq - st * tq) * i, w = (ss * tq - st * sq) * i;
  // Points on the two edges that meet at a are outside, while points between b and c on the
  // opposite edge are inside.
  return u > 0 && w > 0 && u + w <= 1;
}
}  // namespace

bool TPDFQuadrilateral::Contains(TPointF p) const {
  // The shared diagonal is the opposite edge of the first triangle, so points along it are not
  // lost between the two halves.
  return InTriangle(p, FP1, FP2, FP3) || InTriangle(p, FP2, FP3, FP4);
}

// --- Page rectangles ------------------------------------------------------------------

TPDFPageRect TPDFPageRect::Create(int32_t pageIndex, const TRect& r) {
  return {pageIndex, TRectF(float(r.Left), float(r.Top), float(r.Right), float(r.Bottom))};
}

TPDFPageRect TPDFPageRect::Create(const TPDFPagePoint& p1, const TPDFPagePoint& p2) {
  // A rectangle cannot span pages, so points on different pages give Invalid().
  if (p1.FPageIndex != p2.FPageIndex) return Invalid();
  return {p1.FPageIndex, TRectF(std::min(p1.FPoint.X, p2.FPoint.X), std::min(p1.FPoint.Y, p2.FPoint.Y),
                                std::max(p1.FPoint.X, p2.FPoint.X), std::max(p1.FPoint.Y, p2.FPoint.Y))};
}

// --- TPDFFixedPointNumber -----------------------------------------------------------

TPDFFixedPointNumber TPDFFixedPointNumber::Create(float value) {
  // The raw value holds +-512; beyond that the value is clamped instead of
  // overflowing.
  const double scaled = std::trunc(double(value) * 4194304.0);
  // NaN has no integer value and converting it would be undefined, so it becomes 0.
  if (std::isnan(scaled)) return {0};
  if (scaled >= 2147483647.0) return {2147483647};
  if (scaled <= -2147483648.0) return {int32_t(-2147483647 - 1)};
  return {int32_t(scaled)};
}

uint8_t TPDFFixedPointNumber::RoundToByte() const {
  // Adds one half (2097152 of 4194304) and drops the 22 fraction bits: 1.5 is stored as 6291456
  // and gives 2. The 64-bit sum cannot overflow near the largest raw value.
  const int64_t v = (int64_t(FValue) + 2097152) >> 22;
  return v < 0 ? 0 : v > 255 ? 255 : uint8_t(v);
}

// --- TPDFColor ---------------------------------------------------------------------------

TPDFColor TPDFColor::Create(std::span<const double> components) { return {{components.begin(), components.end()}, nullptr, false}; }

TPDFColor TPDFColor::Create(const TPDFReferencedObject* pattern, std::span<const double> components) {
  return {{components.begin(), components.end()}, pattern, false};
}

TPDFColor TPDFColor::Create(const TPDFArray* array) {
  TPDFColor c;
  if (!array) return c;
  // Components are clipped to 0..1 but do not pass through the transfer function.
  for (const auto& e : array->ElementList()) c.FComponents.push_back(ClipColorComponent(TPDFUtils::ConvertToDouble(e.Get())));
  return c;
}

TPDFColor TPDFColor::Create(TColor color) {
  if (color == PDFNoColor) return Null();
  // Red is in the lowest byte, so 0x0000FF gives (1, 0, 0). Bits above the lowest 24 are ignored.
  const double c[3] = {(color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0};
  return Create(std::span<const double>(c, 3));
}

// Applies the transfer function, unlike the span overload: Create(0.5) stores about 0.735, while a
// span holding 0.5 keeps 0.5.
TPDFColor TPDFColor::Create(double c1) {
  TPDFColor c;
  c.FComponents = {ColorComponentTransferFunction(c1)};
  return c;
}

TPDFColor TPDFColor::Create(double c1, double c2, double c3) {
  TPDFColor c;
  c.FComponents = {ColorComponentTransferFunction(c1), ColorComponentTransferFunction(c2),
                   ColorComponentTransferFunction(c3)};
  return c;
}

// Four separate numbers are XYZ coordinates with the white point's Z, not CMYK; CMYK components go
// in through the span or array overload.
TPDFColor TPDFColor::Create(double x, double y, double z, double whitePointZ) {
  TPDFColor c;
  c.FComponents = GetComponents(x, y, z, whitePointZ);
  return c;
}

void TPDFColor::Assign(const TPDFColor& color) {
  FPattern = color.FPattern;
  FComponents = color.FComponents;
}

void TPDFColor::AssignAndTransferComponents(std::span<const double> components) {
  // The old components are dropped before the input is read, so the span must not point into
  // FComponents.
  FComponents.clear();
  for (double v : components) FComponents.push_back(ColorComponentTransferFunction(v));
}

std::vector<double> TPDFColor::GetComponents(double x, double y, double z, double whitePointZ) {
  double r, g, b;
  // The matrix must suit the white point: a Z below 1, such as D50 with about 0.825, takes the
  // first, while D65 with about 1.089 takes the second.
  if (whitePointZ < 1) {
    r = 3.1339 * x - 1.617 * y - 0.4906 * z;
    g = -0.9785 * x + 1.916 * y + 0.0333 * z;
    b = 0.072 * x - 0.229 * y + 1.4057 * z;
  } else {
    r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    g = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    b = 0.0557 * x - 0.204 * y + 1.057 * z;
  }
  return {ColorComponentTransferFunction(r), ColorComponentTransferFunction(g), ColorComponentTransferFunction(b)};
}

double TPDFColor::ClipColorComponent(double c) {
  // NaN fails both comparisons below and would otherwise pass through unclipped.
  if (std::isnan(c)) return 0;
  return c < 0 ? 0 : c > 1 ? 1 : c;
}

double TPDFColor::ColorComponentTransferFunction(double c) {
  c = ClipColorComponent(c);
  // The sRGB curve: linear near zero, where the power function would be too steep, and a power
  // curve above. The clip before it keeps negative values out of the formula, and the one after it
  // catches rounding past 1.
  c = c > 0.0031308 ? 1.055 * std::pow(c, 1 / 2.4) - 0.055 : 12.92 * c;
  return ClipColorComponent(c);
}

TColor TPDFColor::ToColor() const {
  if (FIsNull) return PDFNoColor;
  // Going through TPDFARGBColor lets gray and CMYK colours be packed as well.
  const TPDFARGBColor c = TPDFARGBColor::Create(*this);
  return TColor(TPDFUtils::ConvertToByte(c.FRed * 255)) | TColor(TPDFUtils::ConvertToByte(c.FGreen * 255)) << 8 |
         TColor(TPDFUtils::ConvertToByte(c.FBlue * 255)) << 16;
}

// --- TPDFARGBColor --------------------------------------------------------------------

namespace {
// RGB of the sixteen CMYK corners, indexed c*8 + m*4 + y*2 + k.
constexpr double kCMYKCorners[16][3] = {
    {1, 1, 1},                 {0.1373, 0.1216, 0.1255}, {1, 0.949, 0},           {0.1098, 0.102, 0},
    {0.9255, 0, 0.549},        {0.1412, 0, 0},           {0.9294, 0.1098, 0.1412}, {0.1333, 0, 0},
    {0, 0.6784, 0.9373},       {0, 0.0588, 0.1412},      {0, 0.651, 0.3137},       {0, 0.0745, 0},
    {0.1804, 0.1922, 0.5725},  {0, 0, 0.0078},           {0.2118, 0.2119, 0.2235}, {0, 0, 0},
};
}  // namespace

TPDFARGBColor TPDFARGBColor::Create(const TPDFColor& color) {
  if (color.IsNull()) return Null();
  const auto& c = color.FComponents;
  // The number of components alone decides the colour space. Any other count, such as a pattern
  // without components, gives black.
  switch (c.size()) {
    case 1: return Create(c[0], c[0], c[0], 1);
    case 3: return Create(c[0], c[1], c[2], 1);
    case 4: return CreateFromCMYK(c[0], c[1], c[2], c[3]);
    default: return Create(0, 0, 0, 1);
  }
}

// Interpolates between the sixteen measured corners, each weighted by how close the inks are to
// it; the weights add up to 1. Cyan 0.5 alone gives corners 0 and 8 a weight of 0.5 each, so red
// is 0.5 and green (1 + 0.6784) / 2 = 0.8392.
TPDFARGBColor TPDFARGBColor::CreateFromCMYK(double cyan, double magenta, double yellow, double black) {
  const double in[4] = {cyan, magenta, yellow, black};
  double rgb[3] = {0, 0, 0};
  for (int corner = 0; corner < 16; ++corner) {
    double w = 1;
    for (int i = 0; i < 4; ++i) {
      // Cyan is the highest bit of the corner index and black the lowest, matching the table's
      // order.
      const bool one = (corner >> (3 - i)) & 1;
      w *= one ? in[i] : 1 - in[i];
    }
    for (int k = 0; k < 3; ++k) rgb[k] += w * kCMYKCorners[corner][k];
  }
  return Create(TPDFColor::ClipColorComponent(rgb[0]), TPDFColor::ClipColorComponent(rgb[1]),
                TPDFColor::ClipColorComponent(rgb[2]), 1);
}

TPDFColor TPDFARGBColor::ToPDFColor() const {
  if (FIsNull) return TPDFColor::Null();
  const double c[3] = {FRed, FGreen, FBlue};
  return TPDFColor::Create(std::span<const double>(c, 3));
}

std::array<uint8_t, 3> TPDFARGBColor::ConvertToBytes(uint8_t cyan, uint8_t magenta, uint8_t yellow, uint8_t black) {
  // Full black gives pure black whatever the other inks are. The table alone would give (35, 31,
  // 32) for black ink without the others.
  if (black == 255) return {0, 0, 0};
  const int64_t in[4] = {cyan, magenta, yellow, black};
  double rgb[3] = {0, 0, 0};
  for (int corner = 0; corner < 16; ++corner) {
    double w = 1;
    for (int i = 0; i < 4; ++i) {
      const bool one = (corner >> (3 - i)) & 1;
      // The weights stay in byte units, so their sum is 255 to the fourth power, which is divided
      // out once at the end.
      w *= double(one ? in[i] : 255 - in[i]);
    }
    for (int k = 0; k < 3; ++k) rgb[k] += w * kCMYKCorners[corner][k] * 255.0;
  }
  const double d = 255.0 * 255.0 * 255.0 * 255.0;
  std::array<uint8_t, 3> out{};
  // The result is truncated, not rounded; the small offset keeps a whole number that came out a
  // hair too low from losing one.
  for (int k = 0; k < 3; ++k) out[size_t(k)] = uint8_t(std::clamp(std::trunc(rgb[k] / d + 1e-9), 0.0, 255.0));
  return out;
}

std::vector<uint8_t> TPDFARGBColor::ConvertToRGB(std::span<const uint8_t> data, TPDFPixelFormat pixelFormat) {
  if (pixelFormat == TPDFPixelFormat::pfGray1bit) return {};
  // One-bit data yields an empty result, 8-bit gray is tripled below, and every other format is
  // copied unchanged.
  if (pixelFormat != TPDFPixelFormat::pfGray8bit) return {data.begin(), data.end()};
  std::vector<uint8_t> out;
  out.reserve(data.size() * 3);
  for (uint8_t g : data) out.insert(out.end(), {g, g, g});
  return out;
}

TPDFFontMetricsMetadata TPDFFontMetricsMetadata::Create(double ascent, double descent, double emSize,
                                                        double calculatedLineSpacing) {
  TPDFFontMetricsMetadata m;
  m.FAscent = ascent;
  m.FDescent = descent;
  m.FEmSize = emSize;
  // A spacing below 1 counts as not given and is replaced by ascent minus descent, at least 1:
  // ascent 800 and descent -200 give 1000.
  m.FLineSpacing = calculatedLineSpacing < 1 ? std::max(ascent - descent, 1.0) : calculatedLineSpacing;
  m.FIsNull = false;
  return m;
}

}  // namespace pdf

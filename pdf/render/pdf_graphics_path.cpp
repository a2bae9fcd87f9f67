/*
 * Keeps vector paths as a start point plus a list of owned line and Bezier segments, and turns
 * them into device drawing operations. TPDFGraphicsPath and its rectangular variant copy, compare
 * and transform through the virtual methods of their segments, so a copy shares no segment with
 * its source. TPDFGraphicsPathBuilder maps such paths through FMapping into a TPDFDevicePath,
 * whose FOps and FPoints must grow in step; for fills it also collects a second path of edges that
 * fold back on themselves. TPDFPolygonClipper works in the path's own coordinates and returns a
 * new path, or nullptr when it has no replacement to offer.
 */
#include "pdf/render/pdf_graphics_path.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// The tolerance is absolute for small values and relative for large ones: 1e-4 up to magnitude 1,
// but 0.1 at 1000, so 1000 and 1000.05 count as equal. Such equality is not transitive and cannot
// serve for sorting or hashing.
bool NearlyEqual(float a, float b) {
  const float tolerance = std::max(1e-4f, 1e-4f * std::min(std::fabs(a), std::fabs(b)));
  return std::fabs(a - b) <= tolerance;
}

// Compares truncated coordinates, not distance: 10.1 and 10.9 match, while 10.9 and 11.0 do not.
bool SamePixel(const TPDFDevicePoint& a, const TPDFDevicePoint& b) {
  return std::trunc(a.X) == std::trunc(b.X) && std::trunc(a.Y) == std::trunc(b.Y);
}

bool SameDevicePoint(const TPDFDevicePoint& a, const TPDFDevicePoint& b) { return a.X == b.X && a.Y == b.Y; }

// Tests for exact zeros: either the axes keep their directions or a quarter turn swaps them. In
// both cases a rectangle stays a rectangle, so mapping two opposite corners is enough.
bool IsAxisAligned(const TPDFTransformationMatrix& m) {
  return (m.M12() == 0 && m.M21() == 0) || (m.M11() == 0 && m.M22() == 0);
}

}  // namespace

bool PDFPathPointsEqual(TPointF a, TPointF b) { return NearlyEqual(a.X, b.X) && NearlyEqual(a.Y, b.Y); }

// --- Segments ---------------------------------------------------------------------

void TPDFGraphicsPathSegment::TransformInPlace(const TPDFTransformationMatrix& matrix) {
  FEndPoint = matrix.Transform(FEndPoint);
}

// The kind is compared along with the end point, which lets an override cast its argument once
// this has returned true.
bool TPDFGraphicsPathSegment::Equal(const TPDFGraphicsPathSegment& value) const {
  return IsStraight() == value.IsStraight() && PDFPathPointsEqual(FEndPoint, value.FEndPoint);
}

std::unique_ptr<TPDFGraphicsPathSegment> TPDFGraphicsPathSegment::Transform(const TPDFGraphicsPathSegment& segment,
                                                                            const TPDFTransformationMatrix& matrix) {
  // Cloning through the virtual method keeps the concrete type, so a Bezier segment has its
  // control points transformed too and the source stays unchanged.
  std::unique_ptr<TPDFGraphicsPathSegment> result = segment.Clone();
  result->TransformInPlace(matrix);
  return result;
}

std::unique_ptr<TPDFGraphicsPathSegment> TPDFLineGraphicsPathSegment::Clone() const {
  return std::make_unique<TPDFLineGraphicsPathSegment>(*this);
}

void TPDFBezierGraphicsPathSegment::TransformInPlace(const TPDFTransformationMatrix& matrix) {
  TPDFGraphicsPathSegment::TransformInPlace(matrix);
  FControlPoint1 = matrix.Transform(FControlPoint1);
  FControlPoint2 = matrix.Transform(FControlPoint2);
}

bool TPDFBezierGraphicsPathSegment::Equal(const TPDFGraphicsPathSegment& value) const {
  if (!TPDFGraphicsPathSegment::Equal(value)) return false;
  // The cast is valid because the base comparison has already rejected a straight segment.
  const auto& other = static_cast<const TPDFBezierGraphicsPathSegment&>(value);
  return PDFPathPointsEqual(FControlPoint1, other.FControlPoint1) &&
         PDFPathPointsEqual(FControlPoint2, other.FControlPoint2);
}

std::unique_ptr<TPDFGraphicsPathSegment> TPDFBezierGraphicsPathSegment::Clone() const {
  return std::make_unique<TPDFBezierGraphicsPathSegment>(*this);
}

// --- Paths --------------------------------------------------------------------------

TPDFGraphicsPath::TPDFGraphicsPath(const TPDFGraphicsPath& other)
    : FIsClosed(other.FIsClosed), FStartPoint(other.FStartPoint) {
  FSegments.reserve(other.FSegments.size());
  for (const auto& segment : other.FSegments) FSegments.push_back(segment->Clone());
}

bool TPDFGraphicsPath::Equal(const TPDFGraphicsPath& value) const {
  if (IsRectangle() != value.IsRectangle() || FIsClosed != value.FIsClosed ||
      FSegments.size() != value.FSegments.size() || !PDFPathPointsEqual(FStartPoint, value.FStartPoint))
    return false;
  for (size_t i = 0; i < FSegments.size(); ++i)
    if (!FSegments[i]->Equal(*value.FSegments[i])) return false;
  return true;
}

// True when every segment is a line that keeps X or Y exactly equal to the previous point's; no
// tolerance applies.
bool TPDFGraphicsPath::IsFlat(bool isFilling) const {
  double px = FStartPoint.X, py = FStartPoint.Y;
  for (const auto& segment : FSegments) {
    if (!segment->IsStraight()) return false;
    const TPointF e = segment->EndPoint();
    if (double(e.X) != px && double(e.Y) != py) return false;
    px = e.X;
    py = e.Y;
  }
  // Filling joins the ends of an open path implicitly, and that edge could be slanted, so the path
  // must already end exactly at its start.
  if (isFilling && !FIsClosed) {
    const TPointF e = EndPoint();
    if (!(e.X == FStartPoint.X && e.Y == FStartPoint.Y)) return false;
  }
  return true;
}

std::unique_ptr<TPDFGraphicsPath> TPDFGraphicsPath::Clone() const { return std::make_unique<TPDFGraphicsPath>(*this); }

void TPDFGraphicsPath::AddSegment(std::unique_ptr<TPDFGraphicsPathSegment> segment) {
  // Null is dropped here because the loops over the segments dereference each entry without a
  // test.
  if (segment) FSegments.push_back(std::move(segment));
}

void TPDFGraphicsPath::AppendLineSegment(TPointF endPoint) {
  FSegments.push_back(std::make_unique<TPDFLineGraphicsPathSegment>(endPoint));
}

void TPDFGraphicsPath::AppendBezierSegment(TPointF controlPoint1, TPointF controlPoint2, TPointF endPoint) {
  FSegments.push_back(std::make_unique<TPDFBezierGraphicsPathSegment>(controlPoint1, controlPoint2, endPoint));
}

TPDFGraphicsPathList TPDFGraphicsPath::Transform(const TPDFGraphicsPathList& paths,
                                                 const TPDFTransformationMatrix& matrix) {
  TPDFGraphicsPathList result;
  result.reserve(paths.size());
  // The rectangular type survives only for a list of exactly one rectangle under an axis-aligned
  // matrix. The corners may change places, hence min and fabs: (0, 0)-(10, 5) with Y negated maps
  // to (0, 0) and (10, -5), giving left 0, bottom -5, width 10, height 5.
  if (paths.size() == 1 && paths[0]->IsRectangle() && IsAxisAligned(matrix)) {
    const TPDFRectangle* r = paths[0]->Rectangle();
    const TPointF a = matrix.Transform(r->BottomLeft());
    const TPointF c = matrix.Transform(r->TopRight());
    const float left = std::min(a.X, c.X), bottom = std::min(a.Y, c.Y);
    result.push_back(std::make_unique<TPDFRectangularGraphicsPath>(left, bottom, std::fabs(c.X - a.X),
                                                                   std::fabs(c.Y - a.Y)));
    return result;
  }
  // Everything else becomes a plain path, rectangles included, because a rotated or skewed
  // rectangle no longer fits a left, bottom, width and height.
  for (const auto& path : paths) {
    auto copy = std::make_unique<TPDFGraphicsPath>(matrix.Transform(path->StartPoint()));
    for (const auto& segment : path->Segments()) copy->AddSegment(TPDFGraphicsPathSegment::Transform(*segment, matrix));
    copy->SetClosed(path->IsClosed());
    result.push_back(std::move(copy));
  }
  return result;
}

TPDFRectangularGraphicsPath::TPDFRectangularGraphicsPath(float left, float bottom, float width, float height)
    : TPDFGraphicsPath(TPointF(left, bottom)) {
  // The outline follows the signs of width and height, while FRectangle is normalised: left 10
  // with width -4 draws from 10 to 6 but stores 6 to 10. The last line returns to the start
  // explicitly, so the end point equals the start point even before the closed flag is considered.
  const float r = left + width, t = bottom + height;
  AppendLineSegment({r, bottom});
  AppendLineSegment({r, t});
  AppendLineSegment({left, t});
  AppendLineSegment({left, bottom});
  FIsClosed = true;
  FRectangle = TPDFRectangle::Create(std::min(left, r), std::min(bottom, t), std::max(left, r), std::max(bottom, t));
}

bool TPDFRectangularGraphicsPath::Equal(const TPDFGraphicsPath& value) const {
  // The base comparison requires both paths to be rectangles or neither, besides matching
  // segments.
  if (!TPDFGraphicsPath::Equal(value)) return false;
  const TPDFRectangle* other = value.Rectangle();
  return other && PDFPathPointsEqual(FRectangle.BottomLeft(), other->BottomLeft()) &&
         PDFPathPointsEqual(FRectangle.TopRight(), other->TopRight());
}

std::unique_ptr<TPDFGraphicsPath> TPDFRectangularGraphicsPath::Clone() const {
  return std::make_unique<TPDFRectangularGraphicsPath>(*this);
}

TPDFGraphicsPathList PDFCloneGraphicsPaths(const TPDFGraphicsPathList& paths) {
  TPDFGraphicsPathList result;
  result.reserve(paths.size());
  for (const auto& path : paths) result.push_back(path->Clone());
  return result;
}

// --- Device paths ----------------------------------------------------------------------

void TPDFDevicePath::MoveTo(double x, double y) {
  // Points are consumed by operation: Move and Line take one, Cubic takes three, Close takes none.
  // A reader walking FOps loses its place in FPoints if an operation is added without its points.
  FOps.push_back(TOp::Move);
  FPoints.push_back({x, y});
}

void TPDFDevicePath::LineTo(double x, double y) {
  // A figure needs a starting Move, so a line on an empty path only sets the position.
  if (FOps.empty()) {
    MoveTo(x, y);
    return;
  }
  FOps.push_back(TOp::Line);
  FPoints.push_back({x, y});
}

void TPDFDevicePath::CubicTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  // With no current point the curve starts at its own first control point.
  if (FOps.empty()) MoveTo(x1, y1);
  FOps.push_back(TOp::Cubic);
  FPoints.push_back({x1, y1});
  FPoints.push_back({x2, y2});
  FPoints.push_back({x3, y3});
}

void TPDFDevicePath::CloseFigure() {
  // Nothing is added to an empty path or straight after another Close, so repeated calls are
  // harmless.
  if (!FOps.empty() && FOps.back() != TOp::Close) FOps.push_back(TOp::Close);
}

void TPDFDevicePath::AddRectangle(const TPDFDeviceRect& r) {
  MoveTo(r.Left, r.Top);
  LineTo(r.Right, r.Top);
  LineTo(r.Right, r.Bottom);
  LineTo(r.Left, r.Bottom);
  // Close supplies the fourth edge.
  CloseFigure();
}

void TPDFDevicePath::Append(const TPDFDevicePath& other) {
  FOps.insert(FOps.end(), other.FOps.begin(), other.FOps.end());
  FPoints.insert(FPoints.end(), other.FPoints.begin(), other.FPoints.end());
}

void TPDFDevicePath::Clear() {
  FOps.clear();
  FPoints.clear();
}

// Move and Close draw nothing, so a path holding just those counts as having no points even though
// FPoints is filled.
bool TPDFDevicePath::HasNoPoints() const {
  for (TOp op : FOps)
    if (op == TOp::Line || op == TOp::Cubic) return false;
  return true;
}

void TPDFDevicePath::Transform(const TPDFTransformationMatrix& m) {
  if (m.IsNull()) return;
  const double a = m.M11(), b = m.M12(), c = m.M21(), d = m.M22(), e = m.DX(), f = m.DY();
  for (TPDFDevicePoint& p : FPoints) {
    // Both coordinates are saved first because p.X is overwritten before p.Y is computed from the
    // old X.
    const double x = p.X, y = p.Y;
    p.X = a * x + c * y + e;
    p.Y = b * x + d * y + f;
  }
}

// Control points are included, so the box encloses each curve but may be larger than it. An empty
// path gives a default rectangle.
TPDFDeviceRect TPDFDevicePath::Bounds() const {
  if (FPoints.empty()) return {};
  TPDFDeviceRect r{FPoints[0].X, FPoints[0].Y, FPoints[0].X, FPoints[0].Y};
  for (const TPDFDevicePoint& p : FPoints) {
    r.Left = std::min(r.Left, p.X);
    r.Right = std::max(r.Right, p.X);
    r.Top = std::min(r.Top, p.Y);
    r.Bottom = std::max(r.Bottom, p.Y);
  }
  return r;
}

// --- Path builder ------------------------------------------------------------------------

TPDFDeviceRect TPDFGraphicsPathBuilder::CreateRectangle(const TPDFGraphicsPath& path) const {
  const TPDFRectangle* r = path.Rectangle();
  // An empty rectangle tells AddPath to take the general segment route.
  if (!r || !FUseRectangularGraphicsPath) return {};
  const TPDFDevicePoint a = FMapping.Map(r->BottomLeft());
  const TPDFDevicePoint c = FMapping.Map(r->TopRight());
  TPDFDeviceRect result;
  result.Left = std::min(a.X, c.X);
  // Each side is at least one device unit, so thin rectangles do not collapse: mapped Y values
  // 20.2 and 20.5 give Top 20.2 and Bottom 21.2. The mapping may flip or turn the axes, hence the
  // min and max.
  result.Right = result.Left + std::max(1.0, std::max(a.X, c.X) - result.Left);
  result.Top = std::min(a.Y, c.Y);
  result.Bottom = result.Top + std::max(1.0, std::max(a.Y, c.Y) - result.Top);
  return result;
}

void TPDFGraphicsPathBuilder::AddPath(TPDFDevicePath& target, const TPDFGraphicsPath& path,
                                      TPDFDevicePath* strokePath) const {
  const TPDFDeviceRect rect = CreateRectangle(path);
  // A rectangle goes to the target alone; strokePath receives nothing for it.
  if (!rect.IsEmpty()) {
    target.AddRectangle(rect);
    return;
  }
  const TPDFDevicePoint start = FMapping.Map(path.StartPoint());
  const auto& segments = path.Segments();
  if (segments.size() == 1) {
    const TPDFGraphicsPathSegment& s = *segments[0];
    TPDFDevicePoint end = FMapping.Map(s.EndPoint());
    if (!s.IsStraight()) {
      const auto& b = static_cast<const TPDFBezierGraphicsPathSegment&>(s);
      const TPDFDevicePoint c1 = FMapping.Map(b.ControlPoint1()), c2 = FMapping.Map(b.ControlPoint2());
      target.MoveTo(start.X, start.Y);
      target.CubicTo(c1.X, c1.Y, c2.X, c2.Y, end.X, end.Y);
      if (strokePath) {
        strokePath->MoveTo(start.X, start.Y);
        strokePath->CubicTo(c1.X, c1.Y, c2.X, c2.Y, end.X, end.Y);
      }
    } else {
      // A zero-length line gets one device unit of length so that it has an extent: (5, 5)-(5, 5)
      // becomes (5, 5)-(6, 5). Under a quarter-turn mapping the unit goes along Y instead.
      if (SameDevicePoint(start, end)) {
        if (FMapping.RotationDegrees == 90 || FMapping.RotationDegrees == 270)
          end.Y += 1;
        else
          end.X += 1;
      }
      target.MoveTo(start.X, start.Y);
      target.LineTo(end.X, end.Y);
      if (strokePath) {
        strokePath->MoveTo(start.X, start.Y);
        strokePath->LineTo(end.X, end.Y);
      }
    }
  } else {
    struct TEntry {
      TPDFDevicePoint Start;
      const TPDFGraphicsPathSegment* Segment;
    };
    // Holds segments not yet retraced, each with its mapped start; the segment pointers are
    // borrowed from path. Only the top is compared, so nested spurs unwind in reverse order:
    // A-B-C-B-A pushes A-B and B-C, then C-B removes B-C and B-A removes A-B. A triangle's last
    // edge finds the second vertex on top and does not match.
    std::vector<TEntry> stack;
    target.MoveTo(start.X, start.Y);
    TPDFDevicePoint previous = start;
    for (const auto& segment : segments) {
      const TPDFDevicePoint end = FMapping.Map(segment->EndPoint());
      const TPDFBezierGraphicsPathSegment* bezier =
          segment->IsStraight() ? nullptr : static_cast<const TPDFBezierGraphicsPathSegment*>(segment.get());
      TPDFDevicePoint c1, c2;
      if (bezier) {
        c1 = FMapping.Map(bezier->ControlPoint1());
        c2 = FMapping.Map(bezier->ControlPoint2());
        target.CubicTo(c1.X, c1.Y, c2.X, c2.Y, end.X, end.Y);
      } else {
        target.LineTo(end.X, end.Y);
      }
      if (strokePath) {
        bool popped = false;
        if (!stack.empty() && SamePixel(end, stack.back().Start)) {
          const TEntry top = stack.back();
          const bool bothLines = !bezier && top.Segment->IsStraight();
          bool mirrored = false;
          // A curve retraces an earlier one when its control points are the same in reverse order,
          // to the pixel.
          if (bezier && !top.Segment->IsStraight()) {
            const auto* earlier = static_cast<const TPDFBezierGraphicsPathSegment*>(top.Segment);
            mirrored = SamePixel(c1, FMapping.Map(earlier->ControlPoint2())) &&
                       SamePixel(c2, FMapping.Map(earlier->ControlPoint1()));
          }
          if (bothLines || mirrored) {
            stack.pop_back();
            popped = true;
            // The returning segment is emitted as a separate figure. For (0,0), (10,0), (10,0.3),
            // (0,0.3), (0,0) the first edge is pushed, the second stays within one pixel and is
            // skipped, and the third returns to pixel (0,0), so the line (10,0.3)-(0,0.3) goes to
            // strokePath.
            strokePath->MoveTo(previous.X, previous.Y);
            if (bothLines)
              strokePath->LineTo(end.X, end.Y);
            else
              strokePath->CubicTo(c1.X, c1.Y, c2.X, c2.Y, end.X, end.Y);
          }
        }
        if (!popped && !SamePixel(previous, end)) stack.push_back({previous, segment.get()});
      }
      previous = end;
    }
  }
  if (path.IsClosed()) target.CloseFigure();
}

TPDFFillPathInfo TPDFGraphicsPathBuilder::CreateFillPath(const TPDFGraphicsPathList& paths) const {
  TPDFFillPathInfo info;
  for (const auto& path : paths) {
    // The closing line is added as a real segment so that AddPath can pair it with an earlier one.
    // An open line (0,0)-(10,0) becomes out and back, which has no area, and the way back lands in
    // StrokePath.
    if (!path->IsClosed() && !PDFPathPointsEqual(path->EndPoint(), path->StartPoint()) && path->SegmentCount() > 0) {
      TPDFGraphicsPath closed(*path);
      closed.AppendLineSegment(path->StartPoint());
      AddPath(info.GraphicsPath, closed, &info.StrokePath);
    } else {
      AddPath(info.GraphicsPath, *path, &info.StrokePath);
    }
  }
  return info;
}

TPDFDevicePath TPDFGraphicsPathBuilder::CreatePath(const TPDFGraphicsPath& path, double extendSize) const {
  TPDFDevicePath result;
  const auto& segments = path.Segments();
  // Extension happens before mapping, in the path's own units, and needs a straight first segment.
  // A line (0,0)-(10,0) extended by 2 yields three figures: (-2,0)-(0,0), the line itself, and
  // (10,0)-(12,0). A zero-length end has no direction and gets no extension.
  if (extendSize > 0 && !segments.empty() && segments.front()->IsStraight()) {
    const TPointF s = path.StartPoint(), e = segments.front()->EndPoint();
    double ux = double(e.X) - s.X, uy = double(e.Y) - s.Y;
    double len = std::hypot(ux, uy);
    if (len > 0) {
      ux /= len;
      uy /= len;
      const TPointF from(float(s.X - extendSize * ux), float(s.Y - extendSize * uy));
      const TPDFDevicePoint a = FMapping.Map(from), b = FMapping.Map(s);
      result.MoveTo(a.X, a.Y);
      result.LineTo(b.X, b.Y);
    }
    AddPath(result, path, nullptr);
    const TPointF lastEnd = path.EndPoint();
    // The previous segment's end is where the last one starts; with a single segment that is the
    // path start. For a final curve the direction is therefore its chord.
    const TPointF lastStart = segments.size() > 1 ? segments[segments.size() - 2]->EndPoint() : s;
    double vx = double(lastEnd.X) - lastStart.X, vy = double(lastEnd.Y) - lastStart.Y;
    len = std::hypot(vx, vy);
    if (len > 0) {
      vx /= len;
      vy /= len;
      const TPDFDevicePoint a = FMapping.Map(lastEnd);
      const TPDFDevicePoint b =
          FMapping.Map(TPointF(float(lastEnd.X + extendSize * vx), float(lastEnd.Y + extendSize * vy)));
      result.MoveTo(a.X, a.Y);
      result.LineTo(b.X, b.Y);
    }
    return result;
  }
  AddPath(result, path, nullptr);
  return result;
}

// --- Polygon clipper ------------------------------------------------------------------------

void TPDFPolygon::AddPoint(TPointF point) {
  // Drops a point that nearly coincides with the last one kept, such as a crossing that falls on a
  // vertex.
  if (!FPoints.empty() && PDFPathPointsEqual(point, FLastPoint)) return;
  FPoints.push_back(point);
  FLastPoint = point;
}

uint8_t TPDFPolygonClipper::Outcode(TPointF p) const {
  uint8_t code = 0;
  // The comparisons are strict, so points on the border get no bit and count as inside.
  if (p.X < FBounds.Left())
    code |= ceLeft;
  else if (p.X > FBounds.Right())
    code |= ceRight;
  if (p.Y < FBounds.Bottom())
    code |= ceBottom;
  else if (p.Y > FBounds.Top())
    code |= ceTop;
  return code;
}

std::unique_ptr<TPDFGraphicsPath> TPDFPolygonClipper::Clip(const TPDFRectangle& bounds, const TPDFGraphicsPath& path) {
  return TPDFPolygonClipper(bounds).Clip(path);
}

std::unique_ptr<TPDFGraphicsPath> TPDFPolygonClipper::Clip(const TPDFGraphicsPath& path) const {
  if (const TPDFRectangle* r = path.Rectangle()) {
    const float left = std::max(r->Left(), FBounds.Left()), right = std::min(r->Right(), FBounds.Right());
    const float bottom = std::max(r->Bottom(), FBounds.Bottom()), top = std::min(r->Top(), FBounds.Top());
    // Nothing left and nothing cut both return nullptr, so a caller cannot tell them apart from
    // the result. Edges that merely touch still give a rectangle of zero width or height.
    if (!(right >= left) || !(top >= bottom)) return nullptr;
    if (left == r->Left() && right == r->Right() && bottom == r->Bottom() && top == r->Top()) return nullptr;
    return std::make_unique<TPDFRectangularGraphicsPath>(left, bottom, right - left, top - bottom);
  }
  std::vector<TPointF> points;
  points.reserve(size_t(path.SegmentCount()) + 1);
  points.push_back(path.StartPoint());
  for (const auto& segment : path.Segments()) {
    // Curves are not clipped; one of them makes the whole call return nullptr.
    if (!segment->IsStraight()) return nullptr;
    points.push_back(segment->EndPoint());
  }
  // The bounds are convex, so if all vertices are inside, the edges between them are too.
  bool changed = false;
  for (const TPointF& p : points)
    if (Outcode(p) != 0) changed = true;
  if (!changed) return nullptr;
  // Sutherland-Hodgman clipping: each pass cuts against one edge, and its output is the input of
  // the next.
  for (TEdge edge : {ceLeft, ceRight, ceBottom, ceTop}) {
    if (points.size() < 2) break;
    TPDFPolygon polygon;
    const float e = edge == ceLeft ? FBounds.Left()
                    : edge == ceRight ? FBounds.Right()
                    : edge == ceBottom ? FBounds.Bottom()
                                       : FBounds.Top();
    auto intersect = [&](TPointF p, TPointF c) {
      // Called only for a segment that crosses the edge, so zero slope means horizontal for left
      // and right, and vertical for bottom and top, where one coordinate is simply kept. For
      // (0,0)-(10,5) the slope is 0.5: a right edge at 4 gives (4,2), a top edge at 3 gives (6,3).
      const double m = c.X == p.X ? 0.0 : (double(c.Y) - p.Y) / (double(c.X) - p.X);
      if (edge == ceLeft || edge == ceRight) return TPointF(e, m == 0 ? p.Y : float(p.Y + m * (e - p.X)));
      return TPointF(m == 0 ? p.X : float(p.X + (e - p.Y) / m), e);
    };
    auto visit = [&](TPointF p, TPointF c) {
      const bool cIn = IsInside(c, edge), pIn = IsInside(p, edge);
      // On entering, the crossing must precede c to keep the outline in order. Leaving adds just
      // the crossing, and a segment with both ends outside adds nothing.
      if (cIn) {
        if (!pIn) polygon.AddPoint(intersect(p, c));
        polygon.AddPoint(c);
      } else if (pIn) {
        polygon.AddPoint(intersect(p, c));
      }
    };
    for (size_t i = 1; i < points.size(); ++i) visit(points[i - 1], points[i]);
    // The edge from last point to first is always cut as well, even for an open path. It also
    // emits the first point, which therefore moves to the end of the list.
    visit(points.back(), points.front());
    points = polygon.Points();
  }
  if (points.size() <= 1) return nullptr;
  auto result = std::make_unique<TPDFGraphicsPath>(points[0]);
  for (size_t i = 1; i < points.size(); ++i) result->AppendLineSegment(points[i]);
  result->SetClosed(path.IsClosed());
  return result;
}

}  // namespace pdf

/*
 * Turns the vertices of polygon and polyline annotations into drawing commands and bounding boxes.
 * A path builder copies the vertices and strings the edges together through the virtual DrawLine,
 * as straight segments or as cloudy bumps. The annotation builders set colours and pen, append the
 * path and leave painting to the derived DrawContent, which relies on FPathDrawn. Cap painters
 * hold a shape in multiples of the pen width around the origin and place it by a matrix built from
 * the end vertex and its neighbour. Boxes and drawing share these points and matrices, so a
 * changed shape reaches both.
 */
#include "pdf/interactive/pdf_path_appearance_builder.h"

#include <cmath>
#include <limits>

namespace pdf {

namespace {

TPDFTransformationMatrix Placement(TPointF vertex, TPointF neighbour) {
  // The x axis points from the vertex to its neighbour, into the line. For a vertex (0, 0) and a
  // neighbour (0, 10) the unit vector is (0, 1), and a cap point (7, 4) lands on (-4, 7).
  const double dx = double(neighbour.X) - vertex.X, dy = double(neighbour.Y) - vertex.Y;
  const double length = std::hypot(dx, dy);
  // Coinciding or non-finite points give no direction; the negated test also catches NaN. The cap
  // then stays unrotated, and nothing is divided by zero.
  if (!(length > 0) || !std::isfinite(length)) return TPDFTransformationMatrix::Create(1, 0, 0, 1, vertex.X, vertex.Y);
  const float ux = float(dx / length), uy = float(dy / length);
  return TPDFTransformationMatrix::Create(ux, uy, -uy, ux, vertex.X, vertex.Y);
}

// The matrix with its translation moved by `w` along its x axis.
TPDFTransformationMatrix MovedAlong(const TPDFTransformationMatrix& m, float w) {
  // Adds the image of the vector (w, 0), so in a rotated matrix the shift follows the line.
  return TPDFTransformationMatrix::Create(m.M11(), m.M12(), m.M21(), m.M22(), m.DX() + w * m.M11(),
                                          m.DY() + w * m.M12());
}

}  // namespace

// --- Vertex paths ---

TPDFPathAnnotationAppearanceCustomBuilder::TPDFPathAnnotationAppearanceCustomBuilder(TPDFPathAnnotation* annotation,
                                                                                     bool closePath)
    : FAnnotation(annotation), FClosePath(closePath) {
  if (annotation) FActualVertices = annotation->Vertices();
}

const TPDFGraphicsPath* TPDFPathAnnotationAppearanceCustomBuilder::Build() {
  if (FActualVertices.size() < 2) return nullptr;
  FPath = std::make_unique<TPDFGraphicsPath>(FActualVertices[0]);
  FPath->SetClosed(FClosePath);
  for (size_t i = 1; i < FActualVertices.size(); ++i) DrawLine(FActualVertices[i - 1], FActualVertices[i]);
  // The builder keeps the path, so the pointer is good until the next Build or the builder's end.
  return FPath.get();
}

TPDFRectangle TPDFPathAnnotationAppearanceLineBuilder::GetBBox() {
  if (FActualVertices.size() < 2) return TPDFRectangle::Null();
  return TPDFRectangle::Create(std::span<const TPointF>(FActualVertices));
}

void TPDFPathAnnotationAppearanceLineBuilder::DrawLine(TPointF, TPointF p2) { FPath->AppendLineSegment(p2); }

// --- Cloudy paths ---

TPDFPathAnnotationAppearanceCloudyLineBuilder::TPDFPathAnnotationAppearanceCloudyLineBuilder(
    TPDFPathAnnotation* annotation, bool closePath, double intensity)
    : TPDFPathAnnotationAppearanceCustomBuilder(annotation, closePath), FRadius(5 * intensity) {
  // The orientation of the outline: the sum of x_i·y_(i−1) − y_i·x_(i−1)
  // is positive for a clockwise outline (in y-up space), whose outside is
  // then to the left of its edges.
  double sum = 0;
  const size_t n = FActualVertices.size();
  for (size_t i = 0; i < n; ++i) {
    const TPointF& p = FActualVertices[i];
    // Wraps to the last vertex for i = 0, so the closing edge counts. The square (0, 0), (0, 10),
    // (10, 10), (10, 0) is clockwise and gives 200, twice its area.
    const TPointF& q = FActualVertices[(i + n - 1) % n];
    sum += double(p.X) * q.Y - double(p.Y) * q.X;
  }
  // True for a clockwise outline; GetPoints then takes the left-hand normal. A zero sum, as two
  // vertices give, takes the right-hand one.
  FCCW = sum > 0;
}

size_t TPDFPathAnnotationAppearanceCloudyLineBuilder::BumpCount(const TPointsF& vertices, double intensity,
                                                                size_t limit) {
  // Must stay the radius the constructor uses, or the count no longer matches the bumps drawn.
  const double r = 5 * intensity;
  // The largest size_t stands for too many bumps.
  if (!(r > 0) || !std::isfinite(r)) return std::numeric_limits<size_t>::max();
  double total = 0;
  const size_t n = vertices.size();
  for (size_t i = 0; i < n; ++i) {
    const TPointF& p1 = vertices[i];
    const TPointF& p2 = vertices[(i + 1) % n];
    const double d = std::hypot(double(p2.X) - p1.X, double(p2.Y) - p1.Y);
    if (!std::isfinite(d)) return std::numeric_limits<size_t>::max();
    // Matches the loop in GetPoints: an edge of 12 with a radius of 5 gives ceil(2.4) - 1 = 2
    // bumps.
    if (d > 0) total += std::ceil(d / r) - 1;
    // Stopping here keeps the total within the limit, so the conversion to size_t below cannot
    // overflow.
    if (total > double(limit)) return std::numeric_limits<size_t>::max();
  }
  return size_t(total);
}

std::vector<TPointF> TPDFPathAnnotationAppearanceCloudyLineBuilder::GetPoints(TPointF p1, TPointF p2) const {
  std::vector<TPointF> points;
  const double r = FRadius;
  const double dx = double(p2.X) - p1.X, dy = double(p2.Y) - p1.Y;
  const double d = std::hypot(dx, dy);
  if (!(d > 0) || !(r > 0) || !std::isfinite(d)) return points;
  const double count = std::ceil(d / r);
  // The caller checked the outline's bump count; a single edge stays bounded all the same.
  if (count - 1 > double(PDFMaximumCloudyBumps)) return points;
  const size_t n = size_t(count);
  const double ux = dx / d, uy = dy / d;
  const double nx = FCCW ? -uy : uy, ny = FCCW ? ux : -ux;
  points.reserve(3 * (n - 1));
  for (size_t k = 1; k < n; ++k) {
    // Three points make one Bézier segment: two control points a radius out from the start and end
    // of the step, then the end on the edge itself. From (0, 0) to (12, 0) with radius 5 and the
    // left-hand normal, the first bump is (0, 5), (5, 5), (5, 0) and the second (5, 5), (10, 5),
    // (10, 0); the last 2 units get no bump.
    const double ax = p1.X + double(k - 1) * r * ux, ay = p1.Y + double(k - 1) * r * uy;
    const double bx = p1.X + double(k) * r * ux, by = p1.Y + double(k) * r * uy;
    points.emplace_back(float(ax + r * nx), float(ay + r * ny));
    points.emplace_back(float(bx + r * nx), float(by + r * ny));
    points.emplace_back(float(bx), float(by));
  }
  return points;
}

const TPDFGraphicsPath* TPDFPathAnnotationAppearanceCloudyLineBuilder::Build() {
  if (!TPDFPathAnnotationAppearanceCustomBuilder::Build()) return nullptr;
  // The closing edge is bumpy too.
  DrawLine(FActualVertices.back(), FActualVertices.front());
  return FPath.get();
}

void TPDFPathAnnotationAppearanceCloudyLineBuilder::DrawLine(TPointF p1, TPointF p2) {
  const std::vector<TPointF> points = GetPoints(p1, p2);
  for (size_t i = 0; i + 2 < points.size(); i += 3) FPath->AppendBezierSegment(points[i], points[i + 1], points[i + 2]);
}

TPDFRectangle TPDFPathAnnotationAppearanceCloudyLineBuilder::GetBBox() {
  TPDFRectangle box = TPDFRectangle::Null();
  const size_t n = FActualVertices.size();
  if (n < 2) return box;
  for (size_t i = 0; i < n; ++i) {
    const std::vector<TPointF> points = GetPoints(FActualVertices[i], FActualVertices[(i + 1) % n]);
    // The control points lie a full radius out while the curves rise to three quarters of it, so
    // the box leaves some room. Edges without bumps add nothing, and a box that stays null makes
    // the annotation builder fall back on the annotation's rectangle.
    if (!points.empty()) box = TPDFRectangle::Union(box, TPDFRectangle::Create(std::span<const TPointF>(points)));
  }
  return box;
}

// --- Line endings ---

TPDFTransformationMatrix TPDFAnnotationCustomCapPainter::GetTransformationMatrix(TPointF vertex, TPointF neighbour) {
  return Placement(vertex, neighbour);
}

bool TPDFAnnotationCustomCapPainter::CanDraw(TPointF vertex, TPointF neighbour) { return !(vertex == neighbour); }

void TPDFAnnotationCustomCapPainter::Draw(TPDFCommandConstructor& constructor, TPointF vertex, TPointF neighbour) {
  if (CanDraw(vertex, neighbour)) DrawCap(constructor, GetTransformationMatrix(vertex, neighbour));
}

std::unique_ptr<TPDFAnnotationCustomCapPainter> TPDFAnnotationCustomCapPainter::Create(
    TPDFAnnotationLineEndingStyle style, TPDFPathAnnotation* annotation) {
  const bool fill = annotation && !annotation->InteriorColor().IsNull();
  const float w = TPDFPathAnnotationAppearanceBuilder::PenWidth(annotation);
  using S = TPDFAnnotationLineEndingStyle;
  switch (style) {
    case S::lesSquare: return std::make_unique<TPDFAnnotationSquareLineCapPainter>(fill, w);
    case S::lesCircle: return std::make_unique<TPDFAnnotationCircleLineCapPainter>(fill, w);
    case S::lesDiamond: return std::make_unique<TPDFAnnotationDiamondLineCapPainter>(fill, w);
    case S::lesOpenArrow: return std::make_unique<TPDFAnnotationOpenArrowLineCapPainter>(fill, w);
    case S::lesClosedArrow: return std::make_unique<TPDFAnnotationClosedArrowLineCapPainter>(fill, w);
    case S::lesButt: return std::make_unique<TPDFAnnotationButtLineCapPainter>(fill, w);
    case S::lesROpenArrow: return std::make_unique<TPDFAnnotationReverseOpenArrowLineCapPainter>(fill, w);
    case S::lesRClosedArrow: return std::make_unique<TPDFAnnotationReverseClosedArrowLineCapPainter>(fill, w);
    case S::lesSlash: return std::make_unique<TPDFAnnotationSlashLineCapPainter>(fill, w);
    default: return nullptr;
  }
}

const TPointsF& TPDFAnnotationPolyLineCapPainter::LineCapData() {
  // Made on first use because CreateLineCapData is virtual and would not reach the derived class
  // from the base constructor.
  if (!FMade) {
    FLineCapData = CreateLineCapData(FPenWidth);
    FMade = true;
  }
  return FLineCapData;
}

TPDFTransformationMatrix TPDFAnnotationPolyLineCapPainter::OffsetMatrix(TPointF vertex, TPointF neighbour) {
  // Shifts the cap one pen width inward, towards the neighbour.
  return MovedAlong(Placement(vertex, neighbour), FPenWidth);
}

void TPDFAnnotationPolyLineCapPainter::DrawCap(TPDFCommandConstructor& constructor,
                                               const TPDFTransformationMatrix& matrix) {
  // The points are transformed here rather than through the graphics state, so the pen and the
  // commands that follow are unaffected.
  const TPointsF points = matrix.TransformPoints(LineCapData());
  if (IsClosed()) {
    constructor.AppendPolygon(points);
    constructor.ClosePath();
    if (FFill)
      constructor.FillAndStrokePath(true);
    else
      constructor.StrokePath();
  } else {
    constructor.DrawLines(points);
  }
}

TPDFRectangle TPDFAnnotationPolyLineCapPainter::CalculateBBox(TPointF vertex, TPointF neighbour) {
  const TPointsF points = GetTransformationMatrix(vertex, neighbour).TransformPoints(LineCapData());
  return TPDFRectangle::Create(std::span<const TPointF>(points));
}

TPDFTransformationMatrix TPDFAnnotationSquareLineCapPainter::GetTransformationMatrix(TPointF vertex,
                                                                                     TPointF neighbour) {
  const TPDFTransformationMatrix moved = OffsetMatrix(vertex, neighbour);
  // Keeps only the position, so the square stays upright on a slanted line: at (0, 0) with a
  // neighbour (0, 10) and a pen of 1 its centre is (0, 1).
  return TPDFTransformationMatrix::Create(1, 0, 0, 1, moved.DX(), moved.DY());
}

TPointsF TPDFAnnotationSquareLineCapPainter::CreateLineCapData(float w) const {
  return {TPointF(-3 * w, -3 * w), TPointF(3 * w, -3 * w), TPointF(3 * w, 3 * w), TPointF(-3 * w, 3 * w)};
}

TPointsF TPDFAnnotationDiamondLineCapPainter::CreateLineCapData(float w) const {
  return {TPointF(0, -3 * w), TPointF(3 * w, 0), TPointF(0, 3 * w), TPointF(-3 * w, 0)};
}

TPDFTransformationMatrix TPDFAnnotationOpenArrowLineCapPainter::GetTransformationMatrix(TPointF vertex,
                                                                                        TPointF neighbour) {
  return OffsetMatrix(vertex, neighbour);
}

TPointsF TPDFAnnotationOpenArrowLineCapPainter::CreateLineCapData(float w) const {
  // The tip sits at the shape's origin and the arms run back along the line, as positive x points
  // to the neighbour; a pen of 2 puts their ends at (14, -8) and (14, 8).
  return {TPointF(7 * w, -4 * w), TPointF(0, 0), TPointF(7 * w, 4 * w)};
}

TPointsF TPDFAnnotationButtLineCapPainter::CreateLineCapData(float w) const {
  return {TPointF(0, -3 * w), TPointF(0, 3 * w)};
}

TPointsF TPDFAnnotationReverseOpenArrowLineCapPainter::CreateLineCapData(float w) const {
  return {TPointF(-7 * w, -4 * w), TPointF(0, 0), TPointF(-7 * w, 4 * w)};
}

TPointsF TPDFAnnotationSlashLineCapPainter::CreateLineCapData(float w) const {
  // A pen of 1 gives (-4.6875, -7.5) and (4.6875, 7.5), a stroke at about 58 degrees to the line.
  const float s = 7.5f * w;
  return {TPointF(-s / 1.6f, -s), TPointF(s / 1.6f, s)};
}

TPDFAnnotationCircleLineCapPainter::TPDFAnnotationCircleLineCapPainter(bool fill, float borderWidth)
    : FFill(fill),
      FBorderWidth(borderWidth),
      FRectangle(TPDFRectangle::Create(-3 * borderWidth, -3 * borderWidth, 3 * borderWidth, 3 * borderWidth)) {}

TPDFTransformationMatrix TPDFAnnotationCircleLineCapPainter::GetTransformationMatrix(TPointF vertex,
                                                                                     TPointF neighbour) {
  return MovedAlong(Placement(vertex, neighbour), FBorderWidth);
}

void TPDFAnnotationCircleLineCapPainter::DrawCap(TPDFCommandConstructor& constructor,
                                                 const TPDFTransformationMatrix& matrix) {
  // The matrix goes into the graphics state here, so the state is saved and restored around it;
  // otherwise a cap drawn later would be placed by both matrices.
  constructor.SaveGraphicsState();
  constructor.ModifyTransformationMatrix(matrix);
  constructor.AppendEllipse(FRectangle);
  constructor.ClosePath();
  if (FFill)
    constructor.FillAndStrokePath(true);
  else
    constructor.StrokePath();
  constructor.RestoreGraphicsState();
}

TPDFRectangle TPDFAnnotationCircleLineCapPainter::CalculateBBox(TPointF vertex, TPointF neighbour) {
  const TPDFTransformationMatrix m = GetTransformationMatrix(vertex, neighbour);
  // The corners are transformed, so on a line at 45 degrees the box reaches about 4.24 pen widths
  // from the centre instead of 3, more than the circle needs.
  const TPointF corners[4] = {m.Transform(FRectangle.BottomLeft()), m.Transform(FRectangle.BottomRight()),
                              m.Transform(FRectangle.TopRight()), m.Transform(FRectangle.TopLeft())};
  return TPDFRectangle::Create(std::span<const TPointF>(corners, 4));
}

// --- The builders ---

float TPDFPathAnnotationAppearanceBuilder::PenWidth(TPDFPathAnnotation* annotation) {
  if (annotation)
    if (TPDFAnnotationBorderStyle* style = annotation->BorderStyle()) {
      const float w = style->Width();
      // A negative, infinite or NaN width becomes 1, the width used without a border style. Zero
      // is kept, and the caps then shrink to a point.
      return std::isfinite(w) && w >= 0 ? w : 1.0f;
    }
  return 1;
}

std::unique_ptr<TPDFPathAnnotationAppearanceCustomBuilder> TPDFPathAnnotationAppearanceBuilder::CreatePathBuilder() {
  return std::make_unique<TPDFPathAnnotationAppearanceLineBuilder>(PathAnnotation(), false);
}

TPDFPathAnnotationAppearanceCustomBuilder* TPDFPathAnnotationAppearanceBuilder::PathBuilder() {
  // Kept for drawing, with the vertices as they were when it was first asked for;
  // CalculatePathBBox makes a fresh builder and so reads them anew.
  if (!FPathBuilder) FPathBuilder = CreatePathBuilder();
  return FPathBuilder.get();
}

TPDFRectangle TPDFPathAnnotationAppearanceBuilder::CalculatePathBBox() {
  std::unique_ptr<TPDFPathAnnotationAppearanceCustomBuilder> builder = CreatePathBuilder();
  return builder->GetBBox();
}

TPDFRectangle TPDFPathAnnotationAppearanceBuilder::GetBBox() {
  TPDFPathAnnotation* annotation = PathAnnotation();
  if (!annotation) return TPDFAnnotationAppearanceBuilder::GetBBox();
  TPDFRectangle box = CalculatePathBBox();
  if (box.IsNull() || annotation->Vertices().size() < 2) return annotation->Rect();
  const float w = PenWidth(annotation);
  box = TPDFRectangle::Inflate(TPDFRectangle::Inflate(box, -w), -3);
  // Under the annotation's read lock, which the rebuild holds while it draws.
  std::lock_guard<std::recursive_mutex> lock(annotation->ReadLock());
  // Asking for the box also changes the annotation: its rectangle follows the vertices.
  annotation->SetRect(box);
  return box;
}

void TPDFPathAnnotationAppearanceBuilder::DrawContent(TPDFCommandConstructor& constructor) {
  TPDFCustomMarkupAnnotationAppearanceBuilder::DrawContent(constructor);
  // Reset first, so that after an early return the derived classes do not paint a path that was
  // not appended.
  FPathDrawn = false;
  TPDFPathAnnotation* annotation = PathAnnotation();
  if (!annotation) return;
  TPDFPathAnnotationAppearanceCustomBuilder* builder = PathBuilder();
  if (!builder || builder->Vertices().size() < 2) return;
  // Colours, width and line style are set before the path, because PDF allows no such operators
  // between building a path and painting it.
  constructor.SetColorForStrokingOperations(annotation->Color());
  if (TPDFAnnotationBorderStyle* style = annotation->BorderStyle()) {
    constructor.SetLineWidth(PenWidth(annotation));
    constructor.SetLineStyle(style->LineStyle());
  } else {
    constructor.SetLineWidth(1);
  }
  const TPDFColor fill = annotation->InteriorColor();
  if (!fill.IsNull()) constructor.SetColorForNonStrokingOperations(fill);
  if (const TPDFGraphicsPath* path = builder->Build()) {
    constructor.AppendPath(*path);
    FPathDrawn = true;
  }
}

std::unique_ptr<TPDFPathAnnotationAppearanceCustomBuilder> TPDFPolygonAnnotationAppearanceBuilder::CreatePathBuilder() {
  auto* polygon = dynamic_cast<TPDFPolygonAnnotation*>(FAnnotation);
  if (polygon)
    if (TPDFAnnotationBorderEffect* effect = polygon->BorderEffect())
      if (effect->Style() == TPDFAnnotationBorderEffectStyle::esCloudy) {
        const TPointsF vertices = polygon->Vertices();
        // A bad radius or too many bumps makes BumpCount exceed the limit, and such a polygon
        // falls through to straight edges.
        if (vertices.size() >= 2 &&
            TPDFPathAnnotationAppearanceCloudyLineBuilder::BumpCount(vertices, effect->Intensity()) <=
                PDFMaximumCloudyBumps)
          return std::make_unique<TPDFPathAnnotationAppearanceCloudyLineBuilder>(polygon, true, effect->Intensity());
      }
  return std::make_unique<TPDFPathAnnotationAppearanceLineBuilder>(PathAnnotation(), true);
}

TPDFRectangle TPDFPolygonAnnotationAppearanceBuilder::CalculatePathBBox() {
  return TPDFPathAnnotationAppearanceBuilder::CalculatePathBBox();
}

void TPDFPolygonAnnotationAppearanceBuilder::DrawContent(TPDFCommandConstructor& constructor) {
  TPDFPathAnnotationAppearanceBuilder::DrawContent(constructor);
  if (!FPathDrawn) return;
  if (PathAnnotation()->InteriorColor().IsNull())
    constructor.StrokePath();
  else
    constructor.FillAndStrokePath(true);
}

std::unique_ptr<TPDFPathAnnotationAppearanceCustomBuilder>
TPDFPolyLineAnnotationAppearanceBuilder::CreatePathBuilder() {
  return std::make_unique<TPDFPathAnnotationAppearanceLineBuilder>(PathAnnotation(), false);
}

TPDFRectangle TPDFPolyLineAnnotationAppearanceBuilder::CalculatePathBBox() {
  TPDFPathAnnotation* annotation = PathAnnotation();
  if (!annotation) return TPDFRectangle::Null();
  const TPointsF vertices = annotation->Vertices();
  if (vertices.size() < 2) return TPDFRectangle::Null();
  TPDFRectangle box = TPDFRectangle::Create(std::span<const TPointF>(vertices));
  // Line endings reach beyond the vertices, so their boxes are joined in. Each end is paired with
  // the vertex next to it; the size check above makes the indices valid.
  if (auto* unclosed = dynamic_cast<TPDFUnclosedPathAnnotation*>(annotation)) {
    if (auto start = TPDFAnnotationCustomCapPainter::Create(unclosed->StartLineEnding(), annotation))
      box = TPDFRectangle::Union(box, start->CalculateBBox(vertices[0], vertices[1]));
    if (auto finish = TPDFAnnotationCustomCapPainter::Create(unclosed->FinishLineEnding(), annotation))
      box = TPDFRectangle::Union(box, finish->CalculateBBox(vertices.back(), vertices[vertices.size() - 2]));
  }
  return box;
}

void TPDFPolyLineAnnotationAppearanceBuilder::DrawContent(TPDFCommandConstructor& constructor) {
  TPDFPathAnnotationAppearanceBuilder::DrawContent(constructor);
  if (!FPathDrawn) return;
  // Painted before the caps, which begin paths of their own.
  constructor.StrokePath();
  auto* unclosed = dynamic_cast<TPDFUnclosedPathAnnotation*>(FAnnotation);
  if (!unclosed) return;
  const TPointsF& vertices = PathBuilder()->Vertices();
  if (auto start = TPDFAnnotationCustomCapPainter::Create(unclosed->StartLineEnding(), unclosed))
    start->Draw(constructor, vertices[0], vertices[1]);
  // The order is reversed at this end, so that the cap's x axis again points into the line.
  if (auto finish = TPDFAnnotationCustomCapPainter::Create(unclosed->FinishLineEnding(), unclosed))
    finish->Draw(constructor, vertices.back(), vertices[vertices.size() - 2]);
}

}  // namespace pdf

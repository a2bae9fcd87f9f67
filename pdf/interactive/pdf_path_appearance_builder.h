#pragma once
// The appearance builders of path annotations: polygons (straight edges,
// or with a cloudy border effect a chain of bumps), and lines and
// polylines with their line endings. The form's box is the box of what is
// drawn, grown by the pen width and 3 more, in page space; it becomes the
// annotation's "Rect", and the vertices are drawn at their page
// coordinates (the form's matrix is the identity).
//
// Fewer than two vertices draw nothing and leave Rect as it is. A cloudy
// border whose step is 0 (intensity 0) or that would need more than
// PDFMaximumCloudyBumps bumps draws straight edges.

#include "pdf/document/pdf_path_annotation.h"
#include "pdf/interactive/pdf_annotation_appearance_builders.h"

#include <memory>
#include <vector>

namespace pdf {

inline constexpr size_t PDFMaximumCloudyBumps = 10000;

// Builds the vertex path of one path annotation.
class TPDFPathAnnotationAppearanceCustomBuilder {
 public:
  TPDFPathAnnotationAppearanceCustomBuilder(TPDFPathAnnotation* annotation, bool closePath);
  virtual ~TPDFPathAnnotationAppearanceCustomBuilder() = default;
  TPDFPathAnnotationAppearanceCustomBuilder(const TPDFPathAnnotationAppearanceCustomBuilder&) = delete;
  TPDFPathAnnotationAppearanceCustomBuilder& operator=(const TPDFPathAnnotationAppearanceCustomBuilder&) = delete;

  // The path through the vertices, closed when asked; nullptr for fewer than two.
  virtual const TPDFGraphicsPath* Build();
  // The box of the drawn geometry (the null rectangle for fewer than two vertices).
  virtual TPDFRectangle GetBBox() = 0;
  virtual void DrawLine(TPointF p1, TPointF p2) = 0;
  const TPointsF& Vertices() const { return FActualVertices; }

 protected:
  TPDFPathAnnotation* FAnnotation;
  bool FClosePath;
  TPointsF FActualVertices;
  std::unique_ptr<TPDFGraphicsPath> FPath;
};

// Straight edges.
class TPDFPathAnnotationAppearanceLineBuilder : public TPDFPathAnnotationAppearanceCustomBuilder {
 public:
  using TPDFPathAnnotationAppearanceCustomBuilder::TPDFPathAnnotationAppearanceCustomBuilder;
  // The box of the vertices.
  TPDFRectangle GetBBox() override;
  void DrawLine(TPointF p1, TPointF p2) override;
};

// Cloudy edges: bumps of radius 5 × intensity bulging outwards, the
// closing edge too.
class TPDFPathAnnotationAppearanceCloudyLineBuilder : public TPDFPathAnnotationAppearanceCustomBuilder {
 public:
  TPDFPathAnnotationAppearanceCloudyLineBuilder(TPDFPathAnnotation* annotation, bool closePath, double intensity);
  const TPDFGraphicsPath* Build() override;
  // The box of the bumps' points, every edge.
  TPDFRectangle GetBBox() override;
  void DrawLine(TPointF p1, TPointF p2) override;
  // The points of an edge's bumps: two control points and an end per bump,
  // n − 1 bumps for n = ceil(length / radius); none for an edge of length 0.
  std::vector<TPointF> GetPoints(TPointF p1, TPointF p2) const;
  // The orientation flag: true when the sum of x_i·y_(i−1) − y_i·x_(i−1)
  // is positive; the bumps then bulge to the left of the edges, else to the right.
  bool CounterClockwise() const { return FCCW; }
  double Radius() const { return FRadius; }

  // The number of bumps all edges of the closed outline take at the
  // intensity; SIZE_MAX when the radius is not positive or the count
  // passes `limit`.
  static size_t BumpCount(const TPointsF& vertices, double intensity, size_t limit = PDFMaximumCloudyBumps);

 private:
  bool FCCW = false;
  double FRadius = 0;
};

// One line ending, drawn at a vertex towards its neighbour.
class TPDFAnnotationCustomCapPainter {
 public:
  virtual ~TPDFAnnotationCustomCapPainter() = default;
  // The base placement: the ending's +x axis from the vertex into the line
  // (no rotation when the points coincide), at the vertex.
  virtual TPDFTransformationMatrix GetTransformationMatrix(TPointF vertex, TPointF neighbour);
  // True when the points differ.
  virtual bool CanDraw(TPointF vertex, TPointF neighbour);
  virtual void DrawCap(TPDFCommandConstructor& constructor, const TPDFTransformationMatrix& matrix) = 0;
  virtual TPDFRectangle CalculateBBox(TPointF vertex, TPointF neighbour) = 0;
  // DrawCap with the placement, when CanDraw.
  void Draw(TPDFCommandConstructor& constructor, TPointF vertex, TPointF neighbour);

  // The painter of the style for the annotation (its pen width, its fill);
  // nullptr for lesNone.
  static std::unique_ptr<TPDFAnnotationCustomCapPainter> Create(TPDFAnnotationLineEndingStyle style,
                                                               TPDFPathAnnotation* annotation);
};

// Endings that are a list of points in their own space.
class TPDFAnnotationPolyLineCapPainter : public TPDFAnnotationCustomCapPainter {
 public:
  TPDFAnnotationPolyLineCapPainter(bool fill, float penWidth) : FFill(fill), FPenWidth(penWidth) {}
  // Always: coincident points draw the ending unturned.
  bool CanDraw(TPointF, TPointF) override { return true; }
  // Closed: the polygon closed, "B" when filling, else "S"; open: the polyline and "S".
  void DrawCap(TPDFCommandConstructor& constructor, const TPDFTransformationMatrix& matrix) override;
  TPDFRectangle CalculateBBox(TPointF vertex, TPointF neighbour) override;
  virtual bool IsClosed() const { return false; }
  // The points with the pen width given (made on first use).
  const TPointsF& LineCapData();

 protected:
  virtual TPointsF CreateLineCapData(float penWidth) const = 0;
  // The base placement moved by the pen width along the line.
  TPDFTransformationMatrix OffsetMatrix(TPointF vertex, TPointF neighbour);
  bool FFill;
  float FPenWidth;

 private:
  TPointsF FLineCapData;
  bool FMade = false;
};

class TPDFAnnotationSquareLineCapPainter : public TPDFAnnotationPolyLineCapPainter {
 public:
  using TPDFAnnotationPolyLineCapPainter::TPDFAnnotationPolyLineCapPainter;
  // Not turned with the line.
  TPDFTransformationMatrix GetTransformationMatrix(TPointF vertex, TPointF neighbour) override;
  bool IsClosed() const override { return true; }

 protected:
  TPointsF CreateLineCapData(float w) const override;
};

class TPDFAnnotationDiamondLineCapPainter : public TPDFAnnotationSquareLineCapPainter {
 public:
  using TPDFAnnotationSquareLineCapPainter::TPDFAnnotationSquareLineCapPainter;

 protected:
  TPointsF CreateLineCapData(float w) const override;
};

class TPDFAnnotationOpenArrowLineCapPainter : public TPDFAnnotationPolyLineCapPainter {
 public:
  using TPDFAnnotationPolyLineCapPainter::TPDFAnnotationPolyLineCapPainter;
  TPDFTransformationMatrix GetTransformationMatrix(TPointF vertex, TPointF neighbour) override;

 protected:
  TPointsF CreateLineCapData(float w) const override;
};

class TPDFAnnotationClosedArrowLineCapPainter : public TPDFAnnotationOpenArrowLineCapPainter {
 public:
  using TPDFAnnotationOpenArrowLineCapPainter::TPDFAnnotationOpenArrowLineCapPainter;
  bool IsClosed() const override { return true; }
};

class TPDFAnnotationButtLineCapPainter : public TPDFAnnotationPolyLineCapPainter {
 public:
  using TPDFAnnotationPolyLineCapPainter::TPDFAnnotationPolyLineCapPainter;

 protected:
  TPointsF CreateLineCapData(float w) const override;
};

class TPDFAnnotationReverseOpenArrowLineCapPainter : public TPDFAnnotationPolyLineCapPainter {
 public:
  using TPDFAnnotationPolyLineCapPainter::TPDFAnnotationPolyLineCapPainter;

 protected:
  TPointsF CreateLineCapData(float w) const override;
};

class TPDFAnnotationReverseClosedArrowLineCapPainter : public TPDFAnnotationReverseOpenArrowLineCapPainter {
 public:
  using TPDFAnnotationReverseOpenArrowLineCapPainter::TPDFAnnotationReverseOpenArrowLineCapPainter;
  bool IsClosed() const override { return true; }
};

class TPDFAnnotationSlashLineCapPainter : public TPDFAnnotationPolyLineCapPainter {
 public:
  using TPDFAnnotationPolyLineCapPainter::TPDFAnnotationPolyLineCapPainter;

 protected:
  TPointsF CreateLineCapData(float w) const override;
};

// The circle ending: the ellipse in (−3w, −3w, 3w, 3w), placed along the
// line and moved by w; nothing when the points coincide.
class TPDFAnnotationCircleLineCapPainter : public TPDFAnnotationCustomCapPainter {
 public:
  TPDFAnnotationCircleLineCapPainter(bool fill, float borderWidth);
  TPDFTransformationMatrix GetTransformationMatrix(TPointF vertex, TPointF neighbour) override;
  void DrawCap(TPDFCommandConstructor& constructor, const TPDFTransformationMatrix& matrix) override;
  TPDFRectangle CalculateBBox(TPointF vertex, TPointF neighbour) override;

 private:
  bool FFill;
  float FBorderWidth;
  TPDFRectangle FRectangle;
};

// The common part: the box written into Rect, the colours, width, dash and path.
class TPDFPathAnnotationAppearanceBuilder : public TPDFCustomMarkupAnnotationAppearanceBuilder {
 public:
  using TPDFCustomMarkupAnnotationAppearanceBuilder::TPDFCustomMarkupAnnotationAppearanceBuilder;
  // CalculatePathBBox grown by the pen width and 3, set as the annotation's
  // Rect (Rect unchanged, and returned, for fewer than two vertices).
  TPDFRectangle GetBBox() override;
  // The opacity step, C as stroke, the width and dash (1 and none without a
  // border style), IC as fill, the path; nothing after the opacity step
  // for fewer than two vertices.
  void DrawContent(TPDFCommandConstructor& constructor) override;

  // The border style's width, 1 without one (or for one that is not finite).
  static float PenWidth(TPDFPathAnnotation* annotation);

 protected:
  TPDFPathAnnotation* PathAnnotation() const { return dynamic_cast<TPDFPathAnnotation*>(FAnnotation); }
  virtual std::unique_ptr<TPDFPathAnnotationAppearanceCustomBuilder> CreatePathBuilder();
  virtual TPDFRectangle CalculatePathBBox();
  TPDFPathAnnotationAppearanceCustomBuilder* PathBuilder();
  // Whether DrawContent drew the path (two vertices or more).
  bool FPathDrawn = false;

 private:
  std::unique_ptr<TPDFPathAnnotationAppearanceCustomBuilder> FPathBuilder;
};

// Polygons: closed, "S" without an interior colour, else "B".
class TPDFPolygonAnnotationAppearanceBuilder : public TPDFPathAnnotationAppearanceBuilder {
 public:
  using TPDFPathAnnotationAppearanceBuilder::TPDFPathAnnotationAppearanceBuilder;
  void DrawContent(TPDFCommandConstructor& constructor) override;

 protected:
  // Cloudy when the border effect is, and its bumps can be drawn.
  std::unique_ptr<TPDFPathAnnotationAppearanceCustomBuilder> CreatePathBuilder() override;
  TPDFRectangle CalculatePathBBox() override;
};

// Lines and polylines: the open path stroked, then the start and finish endings.
class TPDFPolyLineAnnotationAppearanceBuilder : public TPDFPathAnnotationAppearanceBuilder {
 public:
  using TPDFPathAnnotationAppearanceBuilder::TPDFPathAnnotationAppearanceBuilder;
  void DrawContent(TPDFCommandConstructor& constructor) override;

 protected:
  std::unique_ptr<TPDFPathAnnotationAppearanceCustomBuilder> CreatePathBuilder() override;
  // The vertices' box with the endings' boxes.
  TPDFRectangle CalculatePathBBox() override;
};

}  // namespace pdf

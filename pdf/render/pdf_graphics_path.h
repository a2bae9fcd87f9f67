#pragma once
// Paths of the content streams and of the annotation appearance builders:
// subpaths of line and Bézier segments ("m", "l", "c", "v", "y", "re", "h"),
// their mapping into page space, and the device paths the renderer fills,
// strokes and clips with (device pixels, y down). No painting here.

#include "pdf/core/pdf_records.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace pdf {

// Points are equal when each coordinate pair differs by at most
// max(1e-4, 1e-4 · min(|a|, |b|)).
bool PDFPathPointsEqual(TPointF a, TPointF b);

class TPDFGraphicsPathSegment {
 public:
  explicit TPDFGraphicsPathSegment(TPointF endPoint) : FEndPoint(endPoint) {}
  virtual ~TPDFGraphicsPathSegment() = default;
  virtual bool IsStraight() const = 0;
  // Maps every point of the segment by the matrix.
  virtual void TransformInPlace(const TPDFTransformationMatrix& matrix);
  virtual bool Equal(const TPDFGraphicsPathSegment& value) const;
  virtual std::unique_ptr<TPDFGraphicsPathSegment> Clone() const = 0;
  // A new segment of the same kind with every point mapped.
  static std::unique_ptr<TPDFGraphicsPathSegment> Transform(const TPDFGraphicsPathSegment& segment,
                                                            const TPDFTransformationMatrix& matrix);
  TPointF EndPoint() const { return FEndPoint; }

 protected:
  TPointF FEndPoint;
};

class TPDFLineGraphicsPathSegment : public TPDFGraphicsPathSegment {
 public:
  using TPDFGraphicsPathSegment::TPDFGraphicsPathSegment;
  bool IsStraight() const override { return true; }
  std::unique_ptr<TPDFGraphicsPathSegment> Clone() const override;
};

class TPDFBezierGraphicsPathSegment : public TPDFGraphicsPathSegment {
 public:
  TPDFBezierGraphicsPathSegment(TPointF controlPoint1, TPointF controlPoint2, TPointF endPoint)
      : TPDFGraphicsPathSegment(endPoint), FControlPoint1(controlPoint1), FControlPoint2(controlPoint2) {}
  bool IsStraight() const override { return false; }
  void TransformInPlace(const TPDFTransformationMatrix& matrix) override;
  bool Equal(const TPDFGraphicsPathSegment& value) const override;
  std::unique_ptr<TPDFGraphicsPathSegment> Clone() const override;
  TPointF ControlPoint1() const { return FControlPoint1; }
  TPointF ControlPoint2() const { return FControlPoint2; }

 private:
  TPointF FControlPoint1;
  TPointF FControlPoint2;
};

class TPDFGraphicsPath;
using TPDFGraphicsPathList = std::vector<std::unique_ptr<TPDFGraphicsPath>>;

// One subpath.
class TPDFGraphicsPath {
 public:
  explicit TPDFGraphicsPath(TPointF startPoint) : FStartPoint(startPoint) {}
  virtual ~TPDFGraphicsPath() = default;
  TPDFGraphicsPath(const TPDFGraphicsPath& other);
  TPDFGraphicsPath& operator=(const TPDFGraphicsPath&) = delete;

  virtual bool Equal(const TPDFGraphicsPath& value) const;
  // Every segment straight and axis-parallel; when filling, also closed (or
  // ending at its start).
  virtual bool IsFlat(bool isFilling) const;
  virtual std::unique_ptr<TPDFGraphicsPath> Clone() const;
  // The rectangle of an "re" path; null for every other path.
  virtual const TPDFRectangle* Rectangle() const { return nullptr; }
  bool IsRectangle() const { return Rectangle() != nullptr; }

  void AddSegment(std::unique_ptr<TPDFGraphicsPathSegment> segment);
  void AppendLineSegment(TPointF endPoint);
  void AppendBezierSegment(TPointF controlPoint1, TPointF controlPoint2, TPointF endPoint);
  const TPDFGraphicsPathSegment* GetSegment(int32_t index) const { return FSegments[size_t(index)].get(); }
  const std::vector<std::unique_ptr<TPDFGraphicsPathSegment>>& Segments() const { return FSegments; }
  int32_t SegmentCount() const { return int32_t(FSegments.size()); }
  TPointF StartPoint() const { return FStartPoint; }
  TPointF EndPoint() const { return FSegments.empty() ? FStartPoint : FSegments.back()->EndPoint(); }
  bool IsClosed() const { return FIsClosed; }
  void SetClosed(bool value) { FIsClosed = value; }

  // A new list of the paths mapped by the matrix. One rectangle under an
  // axis-aligned matrix stays a rectangle (over its two mapped corners).
  static TPDFGraphicsPathList Transform(const TPDFGraphicsPathList& paths, const TPDFTransformationMatrix& matrix);

 protected:
  bool FIsClosed = false;
  std::vector<std::unique_ptr<TPDFGraphicsPathSegment>> FSegments;
  TPointF FStartPoint;
};

// The "re" operator: (L, B) → (L+W, B) → (L+W, B+H) → (L, B+H) → (L, B), closed.
class TPDFRectangularGraphicsPath : public TPDFGraphicsPath {
 public:
  TPDFRectangularGraphicsPath(float left, float bottom, float width, float height);
  TPDFRectangularGraphicsPath(const TPDFRectangularGraphicsPath& other) = default;
  bool Equal(const TPDFGraphicsPath& value) const override;
  bool IsFlat(bool) const override { return true; }
  std::unique_ptr<TPDFGraphicsPath> Clone() const override;
  const TPDFRectangle* Rectangle() const override { return &FRectangle; }

 private:
  TPDFRectangle FRectangle;  // normalised
};

TPDFGraphicsPathList PDFCloneGraphicsPaths(const TPDFGraphicsPathList& paths);

// --- Device paths ----------------------------------------------------------------

struct TPDFDevicePoint {
  double X = 0;
  double Y = 0;
};

struct TPDFDeviceRect {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  double Width() const { return Right - Left; }
  double Height() const { return Bottom - Top; }
  bool IsEmpty() const { return !(Right > Left) || !(Bottom > Top); }
};

// Figures of moves, lines, cubic curves and closes in device pixels (or in
// any space a transform then maps to device pixels).
class TPDFDevicePath {
 public:
  enum class TOp : uint8_t { Move, Line, Cubic, Close };

  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void CubicTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void CloseFigure();
  void AddRectangle(const TPDFDeviceRect& rect);
  void Append(const TPDFDevicePath& other);
  void Clear();
  bool IsEmpty() const { return FOps.empty(); }
  // Moves only, nothing to draw.
  bool HasNoPoints() const;
  // Maps every point.
  void Transform(const TPDFTransformationMatrix& matrix);
  // Bounds of all points (control points included).
  TPDFDeviceRect Bounds() const;

  const std::vector<TOp>& Ops() const { return FOps; }
  // One point per Move and Line, three per Cubic, none per Close.
  const std::vector<TPDFDevicePoint>& Points() const { return FPoints; }

 private:
  std::vector<TOp> FOps;
  std::vector<TPDFDevicePoint> FPoints;
};

// A path to fill and, apart, the parts of it without area (drawn one pixel wide).
struct TPDFFillPathInfo {
  TPDFDevicePath GraphicsPath;
  TPDFDevicePath StrokePath;  // empty when there is nothing without area
};

// How the path builder maps page space to device pixels:
// (ScaleFactor·x + Offset.X, Offset.Y − ScaleFactor·y).
struct TPDFDeviceMapping {
  double ScaleFactor = 1;
  TPDFDevicePoint Offset;
  int32_t RotationDegrees = 0;  // of the page: zero-length lines grow along y at 90 and 270
  TPDFDevicePoint Map(TPointF p) const { return {ScaleFactor * p.X + Offset.X, Offset.Y - ScaleFactor * p.Y}; }
};

class TPDFGraphicsPathBuilder {
 public:
  // `useRectangularGraphicsPath`: at most one current path and an axis-aligned CTM.
  TPDFGraphicsPathBuilder(const TPDFDeviceMapping& mapping, bool useRectangularGraphicsPath)
      : FMapping(mapping), FUseRectangularGraphicsPath(useRectangularGraphicsPath) {}

  // Fill path information of page-space paths (open ones get closed first).
  TPDFFillPathInfo CreateFillPath(const TPDFGraphicsPathList& paths) const;
  // The device path that strokes one page-space path, with the cap extension e.
  TPDFDevicePath CreatePath(const TPDFGraphicsPath& path, double extendSize) const;
  // The device rectangle of a rectangle path (at least 1×1 pixel), or an
  // empty one when the path is no rectangle or the rectangular mode is off.
  TPDFDeviceRect CreateRectangle(const TPDFGraphicsPath& path) const;
  // Adds one subpath, collecting area-less parts into `strokePath` when given.
  void AddPath(TPDFDevicePath& target, const TPDFGraphicsPath& path, TPDFDevicePath* strokePath) const;

  const TPDFDeviceMapping& Mapping() const { return FMapping; }

 private:
  TPDFDeviceMapping FMapping;
  bool FUseRectangularGraphicsPath;
};

// --- Polygon clipper ----------------------------------------------------------------

class TPDFPolygon {
 public:
  void AddPoint(TPointF point);
  const std::vector<TPointF>& Points() const { return FPoints; }

 private:
  std::vector<TPointF> FPoints;
  TPointF FLastPoint{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
};

// Sutherland–Hodgman against a rectangle in page space, edges in the order
// left, right, bottom, top. Paths with a Bézier segment are not clipped.
class TPDFPolygonClipper {
 public:
  enum TEdge : uint8_t { ceLeft = 1, ceRight = 2, ceBottom = 4, ceTop = 8 };

  explicit TPDFPolygonClipper(const TPDFRectangle& bounds) : FBounds(bounds) {}
  // The clipped path, or null when `path` stays as it is.
  std::unique_ptr<TPDFGraphicsPath> Clip(const TPDFGraphicsPath& path) const;
  static std::unique_ptr<TPDFGraphicsPath> Clip(const TPDFRectangle& bounds, const TPDFGraphicsPath& path);
  bool IsInside(TPointF point, TEdge edge) const { return (Outcode(point) & edge) == 0; }
  uint8_t Outcode(TPointF point) const;
  const TPDFRectangle& Bounds() const { return FBounds; }

 private:
  TPDFRectangle FBounds;
};

}  // namespace pdf

#pragma once
// The shading painter: paints a shading into a raster of premultiplied
// 0xAARRGGBB pixels. Every pixel centre is mapped back into shading space
// (through the inverse of the shading-to-pixel matrix) and the shading is
// evaluated there, so axial and radial shadings stay exact under any matrix
// (a radial shading under a skewed matrix is an ellipse). Meshes are drawn
// as Gouraud triangles (patches subdivided by their size in pixels). Pixels
// the shading does not reach, and pixels outside its BBox, are left alone;
// the background colour is painted first when asked for (shading patterns).

#include "pdf/core/pdf_limits.h"
#include "pdf/render/pdf_shading.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pdf {

// The pixels a painter paints into (not owned).
struct TPDFShadingRaster {
  uint32_t* Bits = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t PixelsPerRow = 0;
};

// What a painter is told.
struct TPDFShadingInfo {
  const TPDFCustomShading* Shading = nullptr;
  // Shading space to raster pixels (x right, y down).
  TPDFTransformationMatrix TransformMatrix;
  // Paint /Background first (shading patterns only; "sh" never does).
  bool NeedDrawBackground = false;
  const TPDFLimits* Limits = nullptr;
  std::function<bool()> Canceled;
};

// Shading space to pixels, as a painter's geometry is converted.
class IPDFShadingCoordinateConverter {
 public:
  virtual ~IPDFShadingCoordinateConverter() = default;
  virtual TPointF Convert(TPointF point) const = 0;
  // The same mapping as a matrix (null when there is none).
  virtual TPDFTransformationMatrix Matrix() const = 0;
};

// The shading's BBox onto a bitmap of `size` pixels, its top edge on row 0:
// (x, y) → ((x − left)·w / (right − left), h − (y − bottom)·h / (top − bottom));
// every point to (0, 0) for an empty BBox.
class TPDFBitmapShadingCoordsConverter : public IPDFShadingCoordinateConverter {
 public:
  TPDFBitmapShadingCoordsConverter(const TPDFCustomShading& shading, TSizeF size) : FShading(shading), FSize(size) {}
  TPointF Convert(TPointF point) const override;
  TPDFTransformationMatrix Matrix() const override;

 private:
  const TPDFCustomShading& FShading;
  TSizeF FSize;
};

// Points mapped by a matrix (shading space to device pixels).
class TPDFUserSpaceShadingCoordsConverter : public IPDFShadingCoordinateConverter {
 public:
  explicit TPDFUserSpaceShadingCoordsConverter(const TPDFTransformationMatrix& matrix) : FMatrix(matrix) {}
  TPointF Convert(TPointF point) const override { return FMatrix.Transform(point); }
  TPDFTransformationMatrix Matrix() const override { return FMatrix; }

 private:
  TPDFTransformationMatrix FMatrix;
};

// Opaque colours of a shading: its functions, then its colour space, as RGB.
class TPDFShadingColorConverter {
 public:
  explicit TPDFShadingColorConverter(const TPDFCustomShading& shading) : FShading(shading) {}
  // Premultiplied opaque pixel of the values (function inputs, or the
  // colour components of a shading without functions).
  uint32_t Color(const double* values, int32_t count) const;
  uint32_t Color(double value) const { return Color(&value, 1); }
  // RGB bytes of the values.
  void RGB(const double* values, int32_t count, uint8_t rgb[3]) const;

 private:
  const TPDFCustomShading& FShading;
};

// The base: the background only.
class TPDFCustomShadingPainter : public IPDFShadingPainter {
 public:
  // Initialises from the info, paints the background when asked for, then
  // the shading. False when cancelled or the matrix cannot be inverted.
  bool Draw(const TPDFShadingInfo& info, TPDFShadingRaster& raster);

 protected:
  virtual void DrawShading(TPDFShadingRaster& raster) { (void)raster; }
  bool Canceled() const { return FInfo.Canceled && FInfo.Canceled(); }
  // Shading point of a raster pixel's centre is Origin + x·StepX + y·StepY.
  struct TInverse {
    double OX = 0, OY = 0, XX = 0, XY = 0, YX = 0, YY = 0;
  };
  // Whether a shading point lies inside the BBox (always without one).
  bool InsideBox(double x, double y) const {
    return !FHasBox || (x >= FBoxLeft && x <= FBoxRight && y >= FBoxBottom && y <= FBoxTop);
  }

  TPDFShadingInfo FInfo;
  TInverse FInverse;
  bool FHasBox = false;
  double FBoxLeft = 0, FBoxRight = 0, FBoxBottom = 0, FBoxTop = 0;
  const TPDFCustomShading* FShading = nullptr;
};

// A gradient shading of neither axial nor radial kind: background only.
class TPDFGradientShadingPainter : public TPDFCustomShadingPainter {
 protected:
  // Colours over the domain, first to second value: two a pixel of the
  // parameter's extent `pixels`, 16 to 1024.
  void BuildColorTable(const TPDFGradientShading& shading, double pixels);
  uint32_t TableColor(double t) const;
  // A length of shading space in pixels (the larger scale of the matrix).
  double PixelLength(double length) const;
  std::vector<uint32_t> FTable;
};

class TPDFAxialShadingPainter : public TPDFGradientShadingPainter {
 protected:
  void DrawShading(TPDFShadingRaster& raster) override;
};

class TPDFRadialShadingPainter : public TPDFGradientShadingPainter {
 public:
  // The parameter s of the largest circle through (x, y) in shading space,
  // or false when no circle of the shading (with its extensions) passes there.
  static bool Solve(double x, double y, double x0, double y0, double r0, double x1, double y1, double r1,
                    bool extendStart, bool extendEnd, double& s);

 protected:
  void DrawShading(TPDFShadingRaster& raster) override;
};

class TPDFFunctionBasedShadingPainter : public TPDFCustomShadingPainter {
 protected:
  void DrawShading(TPDFShadingRaster& raster) override;
};

class TPDFMeshShadingPainter : public TPDFCustomShadingPainter {
 protected:
  void DrawShading(TPDFShadingRaster& raster) override;

 private:
  struct TPoint {
    double X, Y;
    const float* Values;
  };
  // One Gouraud triangle in raster pixels; false when the work bound is spent.
  bool FillTriangle(TPDFShadingRaster& raster, const TPoint& a, const TPoint& b, const TPoint& c);
  bool DrawPatch(TPDFShadingRaster& raster, const TPDFMeshPatch& patch);

  int32_t FValueCount = 0;
  bool FFunction = false;
  std::vector<uint32_t> FTable;
  double FTableLow = 0, FTableHigh = 1;
  int64_t FWork = 0;
  int64_t FWorkLimit = 0;
};

class TPDFRenderingInterpreter;
class TPDFShadingPattern;
class TPDFDeviceTexture;

// The entry points of the renderer and the brush helper.
class TPDFShadingPainter {
 public:
  // The shading of "sh" as a picture of its BBox's device size under the
  // CTM, the BBox mapped onto it, transparent where the shading does not
  // paint (no background); `toDevice` maps its pixels to device pixels.
  // Null without a BBox, for a BBox of no device size, or past the bytes of
  // TPDFLimits::MaxPatternBitmapBytes.
  static std::shared_ptr<TPDFDeviceTexture> CreateBitmap(TPDFRenderingInterpreter& interpreter,
                                                         const TPDFCustomShading& shading,
                                                         TPDFTransformationMatrix& toDevice);
  // A shading pattern over the interpreter's whole actual size, its
  // background first (pixels are device pixels less the bounds offset).
  static std::shared_ptr<TPDFDeviceTexture> CreateBitmap(TPDFRenderingInterpreter& interpreter,
                                                         const TPDFShadingPattern& pattern,
                                                         TPDFTransformationMatrix& toDevice);
  // Paints `shading` into the raster under `toPixels` (shading space to
  // raster pixels). False when it has no painter, the matrix is singular or
  // painting was cancelled.
  static bool Draw(const TPDFCustomShading* shading, const TPDFTransformationMatrix& toPixels, bool background,
                   TPDFShadingRaster& raster, const TPDFLimits& limits, const std::function<bool()>& canceled = {});
};

}  // namespace pdf

#pragma once
// Brushes of the renderer's colours: a solid colour, or a pattern brush for
// shading patterns (the shading painted over each filled or stroked area in
// device pixels, its /Background first) and tiling patterns (one tile of the
// cell rendered by a child renderer onto a transparent texture on first use
// and repeated by the brush's matrix). Pattern brushes are kept per renderer
// so a pattern set again is not rendered again. And the backdrop matrix
// calculator, which finds the matrix that maps three points onto three
// device positions.

#include "pdf/core/pdf_records.h"
#include "pdf/render/pdf_render_device.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pdf {

class TPDFRenderingInterpreter;
class TPDFTilingPattern;
class TPDFShadingPattern;
class TPDFCustomShading;
struct TPDFLimits;

// The pattern brushes one renderer made, newest last (a few are kept).
class TPDFPatternBrushCache {
 public:
  struct TEntry {
    TPDFRef<TPDFReferencedObject> Pattern;
    std::array<float, 12> Matrices{};
    std::vector<double> Components;
    std::shared_ptr<IPDFDeviceBrushSource> Source;
  };
  std::shared_ptr<IPDFDeviceBrushSource> Find(const TPDFReferencedObject* pattern, const std::array<float, 12>& matrices,
                                              const std::vector<double>& components) const;
  void Add(TEntry entry);

  static constexpr size_t Capacity = 16;

 private:
  std::vector<TEntry> FEntries;
};

// The tile of a tiling pattern as the interpreter's CreateTilingPatternBitmap answers it.
class TPDFPatternBitmap : public TPDFReferencedObject {
 public:
  std::shared_ptr<TPDFDeviceTexture> Texture;
  // Tile pixels to device pixels.
  TPDFTransformationMatrix Matrix;
};

class TPDFBrushHelper {
 public:
  // The brush of a colour at an alpha (0 to 1): a solid brush (alpha byte
  // 255 for the null colour, else trunc(alpha·255)); a pattern brush for a
  // shading or tiling pattern; an empty brush for any other pattern.
  static TPDFDeviceBrush CreateBrush(TPDFRenderingInterpreter& interpreter, const TPDFColor& color, double alpha);

  // The tile of a tiling pattern for the interpreter now: `tileSize` pixels
  // (one step in each direction), its pixels mapped to device pixels by
  // `matrix`. Null when the pattern is on its own drawing path, the pattern
  // depth is reached, the export is cancelled or no memory is had.
  static std::shared_ptr<TPDFDeviceTexture> CreateTilingPatternTexture(TPDFRenderingInterpreter& interpreter,
                                                                       const TPDFTilingPattern& pattern,
                                                                       const std::vector<double>& color,
                                                                       TPDFTransformationMatrix& matrix);
  // The tile's size in pixels and its matrix to device pixels for a pattern
  // whose space maps to device pixels by `toDevice`; the size is bounded by
  // `maxBytes` (at 4 bytes a pixel; a lower resolution beyond it).
  static TSize TileGeometry(const TPDFTilingPattern& pattern, const TPDFTransformationMatrix& toDevice,
                            int64_t maxBytes, TPDFTransformationMatrix& tileToDevice,
                            TPDFTransformationMatrix& patternToTile);
};

// A source painting `shading` (shading space to device pixels by
// `toDevice`) over each area asked for; `background` paints its /Background
// first. Textures beyond TPDFLimits::MaxPatternBitmapBytes are made at a
// lower resolution.
std::shared_ptr<IPDFDeviceBrushSource> PDFCreateShadingBrushSource(const TPDFCustomShading& shading,
                                                                   const TPDFTransformationMatrix& toDevice,
                                                                   bool background, const TPDFLimits& limits,
                                                                   std::function<bool()> canceled);

class TPDFBackdropMatrixCalculator {
 public:
  // The matrix (m11, m12, m21, m22, dx, dy) that maps each of the three
  // points, taken relative to (x, y), onto its pair of destination
  // coordinates, solved by Gaussian elimination with partial pivoting;
  // nothing for three collinear points (a singular system).
  static std::optional<TPDFTransformationMatrix> CalculateTransformationMatrix(
      int32_t x, int32_t y, const std::array<TPointF, 3>& points, const std::array<int32_t, 6>& destination);
};

}  // namespace pdf

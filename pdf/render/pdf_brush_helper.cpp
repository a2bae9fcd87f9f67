/*
 * Turns a PDF colour into a device brush: a plain colour becomes an ARGB value, and a pattern
 * becomes a source object that makes its texture when one is asked for. CreateBrush looks in the
 * interpreter's cache first and adds the new source on a miss. A shading source paints per area,
 * while a tiling source renders one tile through a child interpreter, whose own pattern fills come
 * back through the same functions. Two thread-local variables tie those nested renderings
 * together: the path of patterns being drawn, and the tiles already made. The three-point matrix
 * solver at the end stands apart from the brushes.
 */
#include "pdf/render/pdf_brush_helper.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_pattern_base.h"
#include "pdf/render/pdf_colorspaces.h"
#include "pdf/render/pdf_rendering_interpreter.h"
#include "pdf/render/pdf_shading_painters.h"

#include <algorithm>
#include <cmath>

namespace pdf {

// --- The cache -----------------------------------------------------------------------------

std::shared_ptr<IPDFDeviceBrushSource> TPDFPatternBrushCache::Find(const TPDFReferencedObject* pattern,
                                                                   const std::array<float, 12>& matrices,
                                                                   const std::vector<double>& components) const {
  // Matrices and components are compared exactly, so a tiny float difference is a miss and costs
  // one more rendering. The pattern is compared by address, which the reference held in the entry
  // keeps meaningful.
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it)
    if (it->Pattern.Get() == pattern && it->Matrices == matrices && it->Components == components) return it->Source;
  return nullptr;
}

void TPDFPatternBrushCache::Add(TEntry entry) {
  // The oldest addition goes first, since Find does not reorder entries on a hit: the 17th Add
  // drops the first. Brushes that still share the dropped source keep it alive.
  if (FEntries.size() >= Capacity) FEntries.erase(FEntries.begin());
  FEntries.push_back(std::move(entry));
}

namespace {

TPDFTransformationMatrix OrIdentity(const TPDFTransformationMatrix& m) {
  return m.IsNull() ? TPDFTransformationMatrix::Create() : m;
}

// Both matrices go in unmultiplied. Two pairs with the same product therefore give different keys,
// which costs a cache miss but cannot return a wrong source.
std::array<float, 12> Key(const TPDFTransformationMatrix& a, const TPDFTransformationMatrix& b) {
  return {a.M11(), a.M12(), a.M21(), a.M22(), a.DX(), a.DY(), b.M11(), b.M12(), b.M21(), b.M22(), b.DX(), b.DY()};
}

// Patterns whose cells are being rendered on this thread, outermost first:
// a cell that paints with a pattern on this path, or past the depth bound,
// paints nothing with it. Rendering is synchronous, so child renderers of
// any kind (cells, groups, masks) share the path.
thread_local std::vector<const TPDFReferencedObject*> tPatternPath;

// Tiles made while an outermost tile is rendered, shared by the cells inside
// it: a tile depends on its pattern, colour and the linear part of its
// matrix only, so the copies of a cell (which differ by a translation) paint
// a nested pattern once.
struct TNestedTile {
  // Compared by address and not owned; the list lives no longer than the outermost tile call.
  const TPDFReferencedObject* Pattern;
  std::array<float, 4> Linear;
  std::vector<double> Color;
  std::shared_ptr<TPDFDeviceTexture> Texture;
  // Kept without the device part, so that a hit can multiply it by the current matrix and get the
  // translation of the cell copy being painted.
  TPDFTransformationMatrix TileToPattern;
};
// Null outside tile rendering. Otherwise it points at a local vector of the outermost
// CreateTilingPatternTexture call, whose scope guard puts the old value back.
thread_local std::vector<TNestedTile>* tNestedTiles = nullptr;

// --- Shading patterns: the shading painted over each area --------------------------------------

class TShadingSource : public IPDFDeviceBrushSource {
 public:
  TShadingSource(const TPDFCustomShading& shading, const TPDFTransformationMatrix& toDevice, bool background,
                 const TPDFLimits& limits, std::function<bool()> canceled)
      : FShading(const_cast<TPDFCustomShading*>(&shading)),
        FToDevice(toDevice),
        FBackground(background),
        FLimits(limits),
        FCanceled(std::move(canceled)) {}

  // Paints the shading for the area and returns a matrix from texture pixels to device pixels. The
  // last texture is kept, so asking again for the same area costs nothing; another area replaces
  // it.
  bool CreateTexture(const TRect& area, std::shared_ptr<const TPDFDeviceTexture>& texture,
                     TPDFTransformationMatrix& matrix) override {
    if (area.Right <= area.Left || area.Bottom <= area.Top) return false;
    if (FTexture && FArea.Left == area.Left && FArea.Top == area.Top && FArea.Right == area.Right &&
        FArea.Bottom == area.Bottom) {
      texture = FTexture;
      matrix = FMatrix;
      return true;
    }
    const double w = double(area.Right) - area.Left, h = double(area.Bottom) - area.Top;
    double k = 1;
    const double bytes = w * h * 4;
    // Both sides shrink by the same factor. With a limit of 1,000,000 bytes, a 1000 by 1000 area
    // needs 4,000,000, so k is 0.5 and the texture is 500 by 500.
    if (bytes > double(FLimits.MaxPatternBitmapBytes)) k = std::sqrt(double(FLimits.MaxPatternBitmapBytes) / bytes);
    const int32_t tw = std::max(1, int32_t(std::ceil(w * k))), th = std::max(1, int32_t(std::ceil(h * k)));
    std::shared_ptr<TPDFDeviceTexture> made = TPDFDeviceTexture::Create(tw, th);
    if (!made) return false;
    // The scale applies before the shift, so the shift is scaled too: device point (Left, Top)
    // lands on texture pixel (0, 0).
    const TPDFTransformationMatrix toPixels = TPDFTransformationMatrix::Multiply(
        FToDevice, TPDFTransformationMatrix::Create(float(k), 0, 0, float(k), float(-area.Left * k),
                                                    float(-area.Top * k)));
    TPDFShadingRaster raster{made->Bits(), made->Width(), made->Height(), made->PixelsPerRow()};
    // The kept texture, area and matrix are replaced after a successful draw, so a failed or
    // cancelled one leaves the previous set consistent.
    if (!TPDFShadingPainter::Draw(FShading.Get(), toPixels, FBackground, raster, FLimits, FCanceled)) return false;
    FTexture = made;
    FArea = area;
    // The inverse of the scale and shift above: with k 0.5 and Left 10, texture column 4 goes to
    // device x 10 + 4 / 0.5 = 18.
    FMatrix = TPDFTransformationMatrix::Create(float(1 / k), 0, 0, float(1 / k), float(area.Left), float(area.Top));
    texture = FTexture;
    matrix = FMatrix;
    return true;
  }

 private:
  TPDFRef<TPDFCustomShading> FShading;
  TPDFTransformationMatrix FToDevice;
  bool FBackground;
  const TPDFLimits FLimits;
  std::function<bool()> FCanceled;
  std::shared_ptr<const TPDFDeviceTexture> FTexture;
  TRect FArea;
  TPDFTransformationMatrix FMatrix;
};

// --- Tiling patterns: a tile rendered once ---------------------------------------------------------

// Renders cells onto a tile: transparent, the cell at every offset of its
// step that reaches the tile, an uncoloured cell in the given colour only.
class TTilingCellRenderer : public TPDFRenderingInterpreter {
 public:
  // The pattern is held by reference and must outlive the renderer; the colour and the cell matrix
  // are copied.
  TTilingCellRenderer(const TPDFLimits& limits, const TPDFTilingPattern& pattern, const TPDFTransformationMatrix& cell,
                      const std::vector<double>& color, int32_t columns, int32_t rows)
      : TPDFRenderingInterpreter(limits),
        FPattern(pattern),
        FCell(cell),
        FColor(color),
        FColumns(columns),
        FRows(rows) {}

  // Once FLocked is set, this and the three overrides below drop the cell's colour commands, so an
  // uncoloured cell keeps the colour set in ExportContent.
  void SetColorForNonStrokingOperations(const TPDFColor& color) override {
    if (!FLocked) TPDFRenderingInterpreter::SetColorForNonStrokingOperations(color);
  }
  void SetColorForStrokingOperations(const TPDFColor& color) override {
    if (!FLocked) TPDFRenderingInterpreter::SetColorForStrokingOperations(color);
  }
  void SetColorSpaceForNonStrokingOperations(TPDFReferencedObject* space) override {
    if (!FLocked) TPDFRenderingInterpreter::SetColorSpaceForNonStrokingOperations(space);
  }
  void SetColorSpaceForStrokingOperations(TPDFReferencedObject* space) override {
    if (!FLocked) TPDFRenderingInterpreter::SetColorSpaceForStrokingOperations(space);
  }

 protected:
  void ExportContent(const TPDFCommandList* commands,
                     const std::vector<TPDFRef<TPDFReferencedObject>>* annotations) override {
    (void)annotations;
    if (!commands) return;
    if (!FPattern.Colored()) {
      // The pattern's colour (RGB), set once; the cell's own colours are ignored.
      TPDFRef<TPDFRGBDeviceColorSpace> rgb = TPDFCustomDeviceColorSpace::Create<TPDFRGBDeviceColorSpace>();
      // The base versions are named outright so that these calls pass whatever FLocked says. The
      // lock is set last, after both spaces and both colours are in place.
      TPDFRenderingInterpreter::SetColorSpaceForNonStrokingOperations(rgb.Get());
      TPDFRenderingInterpreter::SetColorSpaceForStrokingOperations(rgb.Get());
      std::vector<double> components = FColor;
      // Gives exactly three components: missing ones become 0 and extra ones are dropped.
      components.resize(3, 0.0);
      const TPDFColor color = TPDFColor::Create(std::span<const double>(components));
      TPDFRenderingInterpreter::SetColorForNonStrokingOperations(color);
      TPDFRenderingInterpreter::SetColorForStrokingOperations(color);
      FLocked = true;
    }
    const TPDFRectangle& box = FPattern.BoundingBox();
    const double sx = std::fabs(FPattern.XStep()), sy = std::fabs(FPattern.YStep());
    // Offsets run from the farthest copy up to 0, so the cell at its own place is painted last,
    // over the overhang of the others. With two columns and a step of 10 the x offsets are -20,
    // -10 and 0.
    for (int32_t j = -FRows; j <= 0; ++j)
      for (int32_t i = -FColumns; i <= 0; ++i) {
        if (IsCanceled()) return;
        SaveGraphicsState();
        ModifyTransformationMatrix(FCell);
        // The offset is in pattern units, so it is applied after FCell has been set, inside that
        // matrix's scale.
        ModifyTransformationMatrix(TPDFTransformationMatrix::Create(1, 0, 0, 1, float(i * sx), float(j * sy)));
        // CreateBrush reads the tiling matrix for patterns used inside the cell, so it is updated
        // once both changes for this copy are made.
        UpdateTilingTransformMatrix();
        ClipToRectangle(TPDFRectangle::Create(std::min(box.Left(), box.Right()), std::min(box.Bottom(), box.Top()),
                                              std::max(box.Left(), box.Right()), std::max(box.Bottom(), box.Top())));
        ExecuteCommand(commands);
        // Also removes states the cell saved and did not restore, so the next copy starts from the
        // same state. The depth check ends the loop if a restore does not lower the stack.
        while (GraphicsStateStackDepth() > 0) {
          const int32_t depth = GraphicsStateStackDepth();
          RestoreGraphicsState();
          if (GraphicsStateStackDepth() == depth) break;
        }
      }
  }

 private:
  const TPDFTilingPattern& FPattern;
  TPDFTransformationMatrix FCell;
  std::vector<double> FColor;
  int32_t FColumns, FRows;
  bool FLocked = false;
};

// Delays the tile until a texture is first asked for. The area is ignored because one tile,
// repeated by the matrix, serves every area.
class TTilingPatternSource : public IPDFDeviceBrushSource {
 public:
  TTilingPatternSource(TPDFRenderingInterpreter& interpreter, const TPDFTilingPattern& pattern,
                       std::vector<double> color)
      : FInterpreter(&interpreter), FPattern(const_cast<TPDFTilingPattern*>(&pattern)), FColor(std::move(color)) {}

  bool CreateTexture(const TRect& area, std::shared_ptr<const TPDFDeviceTexture>& texture,
                     TPDFTransformationMatrix& matrix) override {
    (void)area;
    if (!FTried) {
      // Set before rendering, so a failed attempt is remembered and later calls return false
      // without trying again.
      FTried = true;
      FTexture = TPDFBrushHelper::CreateTilingPatternTexture(*FInterpreter, *FPattern, FColor, FMatrix);
      // Not asked again after this export ends.
      FInterpreter = nullptr;
    }
    if (!FTexture) return false;
    texture = FTexture;
    matrix = FMatrix;
    return true;
  }

 private:
  // Not owned. It must stay alive until the first CreateTexture call, which also reads the
  // interpreter's matrices at that moment, not at construction.
  TPDFRenderingInterpreter* FInterpreter;
  TPDFRef<TPDFTilingPattern> FPattern;
  std::vector<double> FColor;
  bool FTried = false;
  std::shared_ptr<const TPDFDeviceTexture> FTexture;
  TPDFTransformationMatrix FMatrix;
};

}  // namespace

// --- Brushes ---------------------------------------------------------------------------------

std::shared_ptr<IPDFDeviceBrushSource> PDFCreateShadingBrushSource(const TPDFCustomShading& shading,
                                                                   const TPDFTransformationMatrix& toDevice,
                                                                   bool background, const TPDFLimits& limits,
                                                                   std::function<bool()> canceled) {
  return std::make_shared<TShadingSource>(shading, toDevice, background, limits, std::move(canceled));
}

TPDFDeviceBrush TPDFBrushHelper::CreateBrush(TPDFRenderingInterpreter& interpreter, const TPDFColor& color,
                                             double alpha) {
  TPDFDeviceBrush brush;
  // Alpha is cut off while colour components below are rounded: 0.5 gives alpha 127 but colour
  // 128. A null colour is opaque whatever alpha was passed.
  const uint8_t a = color.IsNull() ? 255 : uint8_t(std::trunc(std::clamp(alpha, 0.0, 1.0) * 255));
  const TPDFReferencedObject* object = color.Pattern();
  if (!object) {
    const TPDFARGBColor argb = TPDFARGBColor::Create(color.IsNull() ? TPDFColor::Create(0.0) : color);
    // NaN is turned into 0 first because std::clamp would let it through to the integer
    // conversion.
    auto byte = [](double v) { return uint8_t(std::nearbyint(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * 255)); };
    brush.Color = PDFDeviceColor(a, byte(argb.FRed), byte(argb.FGreen), byte(argb.FBlue));
    return brush;
  }
  // The alpha sits in the brush, not in the source or the cache key, so one cached source serves
  // the same pattern at different alphas.
  brush.Color = PDFDeviceColor(a, 0, 0, 0);
  const TPDFTransformationMatrix tiling = interpreter.TilingTransformMatrix();
  const TPDFTransformationMatrix device = interpreter.GetDeviceTransformMatrix();
  const std::array<float, 12> key = Key(tiling, device);
  TPDFPatternBrushCache& cache = interpreter.PatternBrushCache();
  if (std::shared_ptr<IPDFDeviceBrushSource> source = cache.Find(object, key, color.FComponents)) {
    brush.Source = std::move(source);
    return brush;
  }
  std::shared_ptr<IPDFDeviceBrushSource> source;
  if (const auto* shading = dynamic_cast<const TPDFShadingPattern*>(object)) {
    // Returns before the cache is touched, as does the branch for other pattern kinds below.
    if (!shading->Shading()) {
      brush.IsEmpty = true;
      return brush;
    }
    // Pattern space goes through the pattern's own matrix, then the tiling matrix, then the device
    // matrix; swapping the factors would misplace the shading.
    const TPDFTransformationMatrix toDevice =
        TPDFTransformationMatrix::Multiply(TPDFTransformationMatrix::Multiply(OrIdentity(shading->Matrix()), tiling),
                                           device);
    TPDFExportParameters* parameters = interpreter.Parameters();
    source = PDFCreateShadingBrushSource(
        *shading->Shading(), toDevice, true, interpreter.Limits(),
        parameters ? parameters->CancelCallback : TPDFExportParameters::TTaskCancelCallback());
  } else if (const auto* tiling_pattern = dynamic_cast<const TPDFTilingPattern*>(object)) {
    source = std::make_shared<TTilingPatternSource>(interpreter, *tiling_pattern, color.FComponents);
  } else {
    brush.IsEmpty = true;
    return brush;
  }
  TPDFPatternBrushCache::TEntry entry;
  entry.Pattern = TPDFRef<TPDFReferencedObject>(const_cast<TPDFReferencedObject*>(object));
  entry.Matrices = key;
  entry.Components = color.FComponents;
  entry.Source = source;
  cache.Add(std::move(entry));
  brush.Source = std::move(source);
  return brush;
}

// Sizes the tile from the device length of one step each way, then derives both matrices from the
// rounded size. When no tile is possible it returns {0, 0} and leaves both output matrices
// untouched.
TSize TPDFBrushHelper::TileGeometry(const TPDFTilingPattern& pattern, const TPDFTransformationMatrix& toDevice,
                                    int64_t maxBytes, TPDFTransformationMatrix& tileToDevice,
                                    TPDFTransformationMatrix& patternToTile) {
  const double sx = std::fabs(pattern.XStep()), sy = std::fabs(pattern.YStep());
  // Written as a negated comparison so that NaN is refused along with zero.
  if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return {0, 0};
  const double a = toDevice.M11(), b = toDevice.M12(), c = toDevice.M21(), d = toDevice.M22();
  // The length of the transformed step, so rotation does not matter: with a = 0, b = 2 and a step
  // of 10 the vector is (0, 20) and the tile is 20 pixels wide.
  const double lx = std::hypot(a * sx, b * sx), ly = std::hypot(c * sy, d * sy);
  if (!std::isfinite(lx) || !std::isfinite(ly)) return {0, 0};
  // The small subtraction keeps rounding noise such as 20.0000001 from making the tile 21 pixels
  // wide.
  double w = std::max(1.0, std::ceil(lx - 1e-6)), h = std::max(1.0, std::ceil(ly - 1e-6));
  const double bytes = w * h * 4;
  if (bytes > double(maxBytes)) {
    const double k = std::sqrt(double(maxBytes) / bytes);
    w = std::max(1.0, std::floor(w * k));
    h = std::max(1.0, std::floor(h * k));
  }
  // The one-pixel minimum can still exceed the limit. At 400 bytes, a tile of 1,000,000 by 1
  // shrinks to 10,000 by 1, still 40,000 bytes, and is refused. The side bound also keeps the
  // int32_t casts in range.
  if (w * h * 4 > double(maxBytes) || w > 1e9 || h > 1e9) return {0, 0};
  const TPDFRectangle& box = pattern.BoundingBox();
  const double x0 = std::min(box.Left(), box.Right()), y0 = std::min(box.Bottom(), box.Top());
  // Tile pixel (u, v) is the pattern point (x0 + u·sx/w, y0 + v·sy/h).
  const TPDFTransformationMatrix tileToPattern =
      TPDFTransformationMatrix::Create(float(sx / w), 0, 0, float(sy / h), float(x0), float(y0));
  tileToDevice = TPDFTransformationMatrix::Multiply(tileToPattern, toDevice);
  // The child renderer's page space is y up over the tile (its device flips it).
  patternToTile = TPDFTransformationMatrix::Create(float(w / sx), 0, 0, float(-h / sy), float(-x0 * w / sx),
                                                   float(h + y0 * h / sy));
  return {int32_t(w), int32_t(h)};
}

// Refuses patterns already on the path, reuses a tile made within the same outermost rendering if
// one matches, and otherwise renders the cell with a child interpreter onto a new texture.
std::shared_ptr<TPDFDeviceTexture> TPDFBrushHelper::CreateTilingPatternTexture(TPDFRenderingInterpreter& interpreter,
                                                                               const TPDFTilingPattern& pattern,
                                                                               const std::vector<double>& color,
                                                                               TPDFTransformationMatrix& matrix) {
  const TPDFLimits& limits = interpreter.Limits();
  if (interpreter.IsCanceled()) return nullptr;
  if (std::find(tPatternPath.begin(), tPatternPath.end(), &pattern) != tPatternPath.end()) return nullptr;
  if (int32_t(tPatternPath.size()) >= limits.MaxPatternDepth) return nullptr;
  const TPDFTransformationMatrix toDevice = TPDFTransformationMatrix::Multiply(
      TPDFTransformationMatrix::Multiply(OrIdentity(pattern.Matrix()), interpreter.TilingTransformMatrix()),
      interpreter.GetDeviceTransformMatrix());
  TPDFTransformationMatrix cell;
  // Fills the caller's matrix as well as cell, the matrix the child renderer draws with.
  const TSize size = TileGeometry(pattern, toDevice, limits.MaxPatternBitmapBytes, matrix, cell);
  if (size.Width <= 0 || size.Height <= 0) return nullptr;
  // The tile's pixels in pattern space (its matrix without the device part).
  const TPDFRectangle& cellBox = pattern.BoundingBox();
  const double sx = std::fabs(pattern.XStep()), sy = std::fabs(pattern.YStep());
  const TPDFTransformationMatrix tileToPattern =
      TPDFTransformationMatrix::Create(float(sx / size.Width), 0, 0, float(sy / size.Height),
                                       std::min(cellBox.Left(), cellBox.Right()), std::min(cellBox.Bottom(), cellBox.Top()));
  const std::array<float, 4> linear = {toDevice.M11(), toDevice.M12(), toDevice.M21(), toDevice.M22()};
  if (tNestedTiles) {
    for (const TNestedTile& tile : *tNestedTiles)
      if (tile.Pattern == &pattern && tile.Linear == linear && tile.Color == color) {
        matrix = TPDFTransformationMatrix::Multiply(tile.TileToPattern, toDevice);
        return tile.Texture;
      }
  }
  std::vector<TNestedTile> nested;
  // Runs on every way out. Being declared after nested, it is destroyed first, so the thread-local
  // pointer is reset before the vector goes away.
  struct TScope {
    std::vector<TNestedTile>* Saved;
    bool Outermost;
    ~TScope() {
      if (Outermost) tNestedTiles = Saved;
    }
  } scope{tNestedTiles, tNestedTiles == nullptr};
  if (scope.Outermost) tNestedTiles = &nested;
  std::shared_ptr<TPDFDeviceTexture> texture = TPDFDeviceTexture::Create(size.Width, size.Height);
  if (!texture) return nullptr;
  // Copies of a cell wider or taller than its step that reach the tile.
  const TPDFRectangle& box = pattern.BoundingBox();
  const double bw = std::fabs(double(box.Width())), bh = std::fabs(double(box.Height()));
  // (Bounded as doubles first: a step of almost nothing gives astronomic counts.)
  auto count = [](double extent, double step) {
    // Counts the earlier copies that overhang into the tile: an extent of 25 with step 10 gives
    // ceil(2.5) - 1 = 2, and an extent equal to the step gives 0.
    const double n = std::ceil(extent / std::fabs(step) - 1e-9) - 1;
    return int64_t(std::isfinite(n) ? std::clamp(n, 0.0, 1e9) : 1e9);
  };
  int64_t columns = count(bw, pattern.XStep());
  int64_t rows = count(bh, pattern.YStep());
  const int64_t copies = std::max<int64_t>(1, limits.MaxPatternCellCopies);
  // Halves the longer direction until the copies fit, giving up the farthest ones. With 9 columns,
  // 0 rows and a limit of 4, columns go 9, 4, 1. The limit of at least 1 guarantees an end.
  while ((columns + 1) * (rows + 1) > copies) {
    if (columns >= rows)
      columns = (columns + 1) / 2 - 1;
    else
      rows = (rows + 1) / 2 - 1;
  }
  TTilingCellRenderer renderer(limits, pattern, cell, color, int32_t(columns), int32_t(rows));
  TPDFRenderParameters parameters;
  parameters.Canvas = texture->Canvas();
  parameters.Rect = {0, 0, size.Width, size.Height};
  parameters.Position = {0, 0};
  parameters.Bounds = TRectF(0, 0, float(size.Width), float(size.Height));
  parameters.ScaleFactor = 1;
  if (TPDFExportParameters* outer = interpreter.Parameters()) parameters.CancelCallback = outer->CancelCallback;
  // Must come before Export, because patterns inside the cell check this path. The guard below
  // pops it again on each exit, exceptions included.
  tPatternPath.push_back(&pattern);
  struct TPop {
    ~TPop() { tPatternPath.pop_back(); }
  } pop;
  try {
    renderer.Export(pattern.Commands(), &parameters, pattern.Resources());
  } catch (const EPDFException&) {
    return nullptr;
  }
  // A cancelled rendering may be partial, so its texture is neither returned nor stored for reuse.
  if (interpreter.IsCanceled()) return nullptr;
  // The outermost tile is not stored, since its list ends with this call. Past 64 entries nested
  // tiles are simply rendered again when needed.
  if (!scope.Outermost && tNestedTiles && tNestedTiles->size() < 64)
    tNestedTiles->push_back({&pattern, linear, color, texture, tileToPattern});
  return texture;
}

// --- The backdrop matrix ---------------------------------------------------------------------

std::optional<TPDFTransformationMatrix> TPDFBackdropMatrixCalculator::CalculateTransformationMatrix(
    int32_t x, int32_t y, const std::array<TPointF, 3>& points, const std::array<int32_t, 6>& destination) {
  // Two equations per point in the unknowns m11, m12, m21, m22, dx, dy, with the destination in
  // column 6. Points (0,0), (1,0), (0,1) sent to (5,7), (6,7), (5,8) give 1, 0, 0, 1, 5, 7.
  double rows[6][7] = {};
  for (int i = 0; i < 3; ++i) {
    const double px = double(points[size_t(i)].X) - x, py = double(points[size_t(i)].Y) - y;
    double* r0 = rows[2 * i];
    double* r1 = rows[2 * i + 1];
    r0[0] = px, r0[2] = py, r0[4] = 1, r0[6] = destination[size_t(2 * i)];
    r1[1] = px, r1[3] = py, r1[5] = 1, r1[6] = destination[size_t(2 * i + 1)];
  }
  double scale = 0;
  for (auto& row : rows)
    for (int c = 0; c < 6; ++c) scale = std::max(scale, std::fabs(row[c]));
  if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
  // Relative to the largest coefficient, so the singularity test works alike for small and large
  // coordinates.
  const double epsilon = 1e-9 * scale;
  for (int c = 0; c < 6; ++c) {
    // Row exchange is needed even for good input: every second row starts with a zero in column 0.
    int pivot = c;
    for (int r = c + 1; r < 6; ++r)
      if (std::fabs(rows[r][c]) > std::fabs(rows[pivot][c])) pivot = r;
    // A zero pivot: the points are collinear (or coincide).
    if (std::fabs(rows[pivot][c]) <= epsilon) return std::nullopt;
    if (pivot != c)
      for (int k = 0; k < 7; ++k) std::swap(rows[c][k], rows[pivot][k]);
    for (int r = c + 1; r < 6; ++r) {
      const double f = rows[r][c] / rows[c][c];
      for (int k = c; k < 7; ++k) rows[r][k] -= f * rows[c][k];
    }
  }
  // Back substitution: the last unknown stands alone in its row, and each earlier row uses those
  // already found.
  double result[6];
  for (int r = 5; r >= 0; --r) {
    double v = rows[r][6];
    for (int k = r + 1; k < 6; ++k) v -= rows[r][k] * result[k];
    result[r] = v / rows[r][r];
    if (!std::isfinite(result[r])) return std::nullopt;
  }
  return TPDFTransformationMatrix::Create(float(result[0]), float(result[1]), float(result[2]), float(result[3]),
                                          float(result[4]), float(result[5]));
}

}  // namespace pdf

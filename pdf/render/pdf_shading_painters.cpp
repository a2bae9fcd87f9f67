/*
 * Paints a PDF shading into a 32-bit pixel raster. CreateBitmap picks the bitmap size and the
 * matrix from shading space to pixels, Paint checks the size and makes the texture, and the
 * shading's own painter fills it. The base Draw comes first: it stores the inverse matrix, the box
 * and the background, which the DrawShading overrides then rely on. Gradients and function-based
 * shadings walk the pixels and map each centre back to shading space, while meshes map their
 * vertices forward and fill triangles. Pixels a shading does not cover keep what they had, so a
 * background painted earlier shows through.
 */
#include "pdf/render/pdf_shading_painters.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/render/pdf_color_hooks.h"
#include "pdf/render/pdf_colorspaces.h"
#include "pdf/render/pdf_rendering_interpreter.h"
#include "pdf/document/pdf_pattern_base.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// Upper bound of a gradient's colour table, and its size when the gradient's pixel length is not
// finite.
constexpr int32_t kTableSize = 1024;

// NaN is turned into 0 first, because clamp would let it through and converting it to an integer
// is undefined. 1.0 gives 255, and -0.2 gives 0.
uint8_t Byte(double v) { return uint8_t(std::nearbyint(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * 255)); }

// Packs alpha, red, green, blue from the high byte down, with alpha at 255: (255, 128, 0) becomes
// 0xFFFF8000.
uint32_t Opaque(const uint8_t rgb[3]) {
  return 0xFF000000u | (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | uint32_t(rgb[2]);
}

}  // namespace

// --- Coordinates -----------------------------------------------------------------------------

TPDFTransformationMatrix TPDFBitmapShadingCoordsConverter::Matrix() const {
  // Scales the box to the bitmap and flips y, since PDF's y goes up and rows go down. Box 10..110
  // by 20..70 on a 200 × 100 bitmap gives sx = sy = 2, DX = -20 and DY = 140, so the top left (10,
  // 70) lands on (0, 0) and the bottom left (10, 20) on (0, 100).
  const TPDFRectangle& box = FShading.BoundingBox();
  const double w = box.Right() - box.Left(), h = box.Top() - box.Bottom();
  // A missing or flat box would divide by zero; the all-zero matrix returned instead has no
  // inverse, which CreateBitmap tests for.
  if (box.IsNull() || w == 0 || h == 0) return TPDFTransformationMatrix::Create(0, 0, 0, 0, 0, 0);
  const double sx = FSize.Width / w, sy = FSize.Height / h;
  return TPDFTransformationMatrix::Create(float(sx), 0, 0, float(-sy), float(-box.Left() * sx),
                                          float(FSize.Height + box.Bottom() * sy));
}

// Rebuilds the matrix on each call, so a loop over many points does better to fetch Matrix() once.
TPointF TPDFBitmapShadingCoordsConverter::Convert(TPointF point) const { return Matrix().Transform(point); }

// --- Colours -------------------------------------------------------------------------------

void TPDFShadingColorConverter::RGB(const double* values, int32_t count, uint8_t rgb[3]) const {
  // The values are colour components when the shading has no function; otherwise they are the
  // functions' inputs, and the outputs are the components.
  std::vector<double> arguments(values, values + count);
  std::vector<double> components;
  try {
    const TPDFFunctionList& functions = FShading.Functions();
    if (functions.empty()) {
      components = arguments;
    } else if (functions.size() == 1) {
      components = functions[0]->CreateTransformedComponents(arguments);
    } else {
      // Results are joined in the functions' order, so that order decides which colour component
      // each one supplies.
      for (const auto& f : functions) {
        const std::vector<double> part = f->CreateTransformedComponents(arguments);
        components.insert(components.end(), part.begin(), part.end());
      }
    }
    const TPDFColor color =
        PDFTransformColorToRGB(FShading.ColorSpace(), TPDFColor::Create(std::span<const double>(components)));
    if (color.FComponents.size() >= 3) {
      rgb[0] = Byte(color.FComponents[0]);
      rgb[1] = Byte(color.FComponents[1]);
      rgb[2] = Byte(color.FComponents[2]);
      return;
    }
  } catch (const EPDFException&) {
  }
  // Black stands in when a function or the colour conversion throws an EPDFException, or when
  // fewer than three components come back, so one bad colour does not end the painting.
  rgb[0] = rgb[1] = rgb[2] = 0;
}

uint32_t TPDFShadingColorConverter::Color(const double* values, int32_t count) const {
  uint8_t rgb[3];
  RGB(values, count, rgb);
  return Opaque(rgb);
}

// --- The base ------------------------------------------------------------------------------

bool TPDFCustomShadingPainter::Draw(const TPDFShadingInfo& info, TPDFShadingRaster& raster) {
  // Kept for the derived painters, which read the matrix, the limits and the cancel callback from
  // FInfo during DrawShading.
  FInfo = info;
  FShading = info.Shading;
  if (!FShading || !raster.Bits || raster.Width <= 0 || raster.Height <= 0) return false;
  const TPDFTransformationMatrix& m = info.TransformMatrix;
  if (m.IsNull()) return false;
  const double a = m.M11(), b = m.M12(), c = m.M21(), d = m.M22(), e = m.DX(), f = m.DY();
  const double det = a * d - b * c;
  // A matrix that flattens the plane has no usable inverse. The test also stops very small scales:
  // 1e-7 both ways gives a determinant of 1e-14 and nothing is drawn.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  // The inverse: pixel (u, v) → shading ((u − e)·d − (v − f)·c, (v − f)·a − (u − e)·b) / det.
  FInverse.XX = d / det;
  FInverse.XY = -b / det;
  FInverse.YX = -c / det;
  FInverse.YY = a / det;
  // OX and OY are the shading point under the centre of pixel (0, 0), hence the 0.5. Pixel (x, y)
  // then lies at OX + x·XX + y·YX and OY + x·XY + y·YY. With a plain scale of 2, XX is 0.5 and OX
  // is 0.25.
  FInverse.OX = (0.5 - e) * FInverse.XX + (0.5 - f) * FInverse.YX;
  FInverse.OY = (0.5 - e) * FInverse.XY + (0.5 - f) * FInverse.YY;
  const TPDFRectangle& box = FShading->BoundingBox();
  FHasBox = !box.IsNull();
  if (FHasBox) {
    // The corners may come in either order; sorting them gives the box test a true low and high
    // side.
    FBoxLeft = std::min(box.Left(), box.Right());
    FBoxRight = std::max(box.Left(), box.Right());
    FBoxBottom = std::min(box.Bottom(), box.Top());
    FBoxTop = std::max(box.Bottom(), box.Top());
  }
  // The background goes down before the shading and only inside the box, so it remains wherever
  // the shading paints nothing.
  if (info.NeedDrawBackground && !FShading->BackgroundColor().IsNull()) {
    const std::vector<double>& bg = FShading->BackgroundColor().FComponents;
    const TPDFColor color = PDFTransformColorToRGB(FShading->ColorSpace(), TPDFColor::Create(std::span<const double>(bg)));
    uint8_t rgb[3] = {0, 0, 0};
    if (color.FComponents.size() >= 3)
      for (int i = 0; i < 3; ++i) rgb[i] = Byte(color.FComponents[size_t(i)]);
    const uint32_t pixel = Opaque(rgb);
    for (int32_t y = 0; y < raster.Height; ++y) {
      uint32_t* row = raster.Bits + size_t(y) * size_t(raster.PixelsPerRow);
      // Each row starts afresh from y, so the rounding errors of the repeated additions build up
      // along one row at most.
      double sx = FInverse.OX + y * FInverse.YX, sy = FInverse.OY + y * FInverse.YY;
      for (int32_t x = 0; x < raster.Width; ++x, sx += FInverse.XX, sy += FInverse.XY)
        if (InsideBox(sx, sy)) row[x] = pixel;
    }
  }
  if (Canceled()) return false;
  DrawShading(raster);
  // DrawShading reports nothing itself, so the callback is asked again. Only cancelling gives
  // false here: a degenerate gradient or a mesh that reached its work limit still counts as drawn.
  return !Canceled();
}

// --- Axial and radial --------------------------------------------------------------------------

void TPDFGradientShadingPainter::BuildColorTable(const TPDFGradientShading& shading, double pixels) {
  // Evaluates the functions once per table entry instead of once per pixel. The first entry is the
  // colour at the domain's start and the last the one at its end, also when the domain runs
  // downwards.
  const TPDFShadingColorConverter converter(shading);
  // Two entries a pixel along the parameter's extent, 16 to 1024.
  const double wanted = std::isfinite(pixels) ? std::ceil(2 * pixels) + 2 : double(kTableSize);
  // Clamped while still a double, so a huge length cannot overflow the integer. 5 pixels want 12
  // entries and get 16, 100 get 202, and 600 want 1202 and get 1024. The minimum also keeps size -
  // 1 above zero.
  const int32_t size = int32_t(std::clamp(wanted, 16.0, double(kTableSize)));
  FTable.resize(size_t(size));
  const double t0 = shading.Domain().First, t1 = shading.Domain().Second;
  for (int32_t i = 0; i < size; ++i) FTable[size_t(i)] = converter.Color(t0 + (t1 - t0) * i / (size - 1));
}

// Needs BuildColorTable to have run, as an empty table has no last index. Clamping gives the
// extended parts the end colours. With 202 entries, s = 0.5 is 100.5 and rounds to entry 101.
uint32_t TPDFGradientShadingPainter::TableColor(double s) const {
  const double k = std::clamp(s, 0.0, 1.0) * double(FTable.size() - 1);
  return FTable[size_t(std::lround(k))];
}

// Estimates a length in pixels by the larger stretch of the two unit vectors: length 10 under a 2
// by 3 scale gives 30. Under skew the real stretch can be greater; only the table's fineness
// depends on it.
double TPDFGradientShadingPainter::PixelLength(double length) const {
  const TPDFTransformationMatrix& m = FInfo.TransformMatrix;
  const double scale = std::max(std::hypot(double(m.M11()), double(m.M12())), std::hypot(double(m.M21()), double(m.M22())));
  return length * scale;
}

// Projects each pixel centre onto the axis, so s is 0 at the start point and 1 at the end. For an
// axis from (0, 0) to (10, 0), the point (2.5, 7) gives 25 / 100 = 0.25; its distance from the
// axis plays no part.
void TPDFAxialShadingPainter::DrawShading(TPDFShadingRaster& raster) {
  const auto* shading = dynamic_cast<const TPDFGradientShading*>(FShading);
  if (!shading) return;
  const TRectF& axis = shading->Bounds();
  const double x0 = axis.Left, y0 = axis.Top, dx = double(axis.Right) - axis.Left, dy = double(axis.Bottom) - axis.Top;
  const double length2 = dx * dx + dy * dy;
  // Start and end on the same point leave no direction to project on and would divide by zero. The
  // negated test catches NaN too.
  if (!(length2 > 0)) return;
  BuildColorTable(*shading, PixelLength(std::sqrt(length2)));
  const bool extendStart = shading->ExtendX(), extendEnd = shading->ExtendY();
  // s changes by a fixed step along a row.
  const double stepX = (FInverse.XX * dx + FInverse.XY * dy) / length2;
  for (int32_t y = 0; y < raster.Height; ++y) {
    // Asked once per 64 rows to keep the callback out of the inner loop. Rows already painted stay
    // in the raster.
    if ((y & 63) == 0 && Canceled()) return;
    uint32_t* row = raster.Bits + size_t(y) * size_t(raster.PixelsPerRow);
    double sx = FInverse.OX + y * FInverse.YX, sy = FInverse.OY + y * FInverse.YY;
    double s = ((sx - x0) * dx + (sy - y0) * dy) / length2;
    for (int32_t x = 0; x < raster.Width; ++x, s += stepX, sx += FInverse.XX, sy += FInverse.XY) {
      // Skipping is harmless to the running sums, because s, sx and sy are advanced in the loop
      // header, which continue still reaches.
      if ((s < 0 && !extendStart) || (s > 1 && !extendEnd)) continue;
      if (!InsideBox(sx, sy)) continue;
      row[x] = TableColor(s);
    }
  }
}

// Finds the circle through the point among those with centre c0 + t·(c1 - c0) and radius r0 +
// t·(r1 - r0), by solving a·t² - 2b·t + c = 0. For common centres, radii 0 and 10 and a point 5
// away, a = -100, b = 0 and c = 25, so the roots are -0.5 and 0.5, and s is 0.5.
bool TPDFRadialShadingPainter::Solve(double x, double y, double x0, double y0, double r0, double x1, double y1,
                                     double r1, bool extendStart, bool extendEnd, double& s) {
  const double cdx = x1 - x0, cdy = y1 - y0, dr = r1 - r0;
  const double pdx = x - x0, pdy = y - y0;
  const double a = cdx * cdx + cdy * cdy - dr * dr;
  const double b = pdx * cdx + pdy * cdy + r0 * dr;
  const double c = pdx * pdx + pdy * pdy - r0 * r0;
  // A root counts only if its circle has a radius of at least 0 and lies within 0 to 1, or beyond
  // an end that is extended.
  auto valid = [&](double t) {
    return std::isfinite(t) && r0 + t * dr >= 0 && (t >= 0 || extendStart) && (t <= 1 || extendEnd);
  };
  const double scale = std::max({cdx * cdx + cdy * cdy, dr * dr, 1e-300});
  // When the centres are as far apart as the radii differ, the t² term vanishes and t = c / 2b.
  // The tolerance is relative because a grows with the square of the units. Centres (0, 0) and (5,
  // 0) with radii 5 and 10 give a = 0; the point (6, 0) has b = 55 and c = 11, so t = 0.1.
  if (std::fabs(a) <= 1e-9 * scale) {
    if (b == 0) return false;
    const double t = c / (2 * b);
    if (!valid(t)) return false;
    s = t;
    return true;
  }
  const double disc = b * b - a * c;
  // No circle of the family passes through this point, so the pixel is left alone.
  if (disc < 0) return false;
  const double root = std::sqrt(disc);
  const double t1 = (b + root) / a, t2 = (b - root) / a;
  // Where a is negative, t1 is the smaller root, so the two must be sorted. The larger valid one
  // wins, as later circles paint over earlier ones.
  const double high = std::max(t1, t2), low = std::min(t1, t2);
  if (valid(high)) {
    s = high;
    return true;
  }
  if (valid(low)) {
    s = low;
    return true;
  }
  return false;
}

void TPDFRadialShadingPainter::DrawShading(TPDFShadingRaster& raster) {
  const auto* shading = dynamic_cast<const TPDFRadialShading*>(FShading);
  if (!shading) return;
  const TRectF& centres = shading->Bounds();
  const double x0 = centres.Left, y0 = centres.Top, x1 = centres.Right, y1 = centres.Bottom;
  const double r0 = shading->Radius().R0, r1 = shading->Radius().R1;
  if (r0 == 0 && r1 == 0) return;
  // Centre distance, radius change and larger radius are added up. Common centres with radii 0 and
  // 50 at scale 1 give 100 pixels and thus 202 entries.
  BuildColorTable(*shading, PixelLength(std::hypot(x1 - x0, y1 - y0) + std::fabs(r1 - r0) + std::max(r0, r1)));
  const bool extendStart = shading->ExtendX(), extendEnd = shading->ExtendY();
  for (int32_t y = 0; y < raster.Height; ++y) {
    if ((y & 63) == 0 && Canceled()) return;
    uint32_t* row = raster.Bits + size_t(y) * size_t(raster.PixelsPerRow);
    double sx = FInverse.OX + y * FInverse.YX, sy = FInverse.OY + y * FInverse.YY;
    for (int32_t x = 0; x < raster.Width; ++x, sx += FInverse.XX, sy += FInverse.XY) {
      double s = 0;
      if (!Solve(sx, sy, x0, y0, r0, x1, y1, r1, extendStart, extendEnd, s)) continue;
      if (!InsideBox(sx, sy)) continue;
      row[x] = TableColor(s);
    }
  }
}

// --- Function-based ----------------------------------------------------------------------------

void TPDFFunctionBasedShadingPainter::DrawShading(TPDFShadingRaster& raster) {
  // Maps each pixel centre to shading space and on through the inverse of the shading's matrix
  // into the domain. With a matrix that scales by 100, the shading point (25, 50) becomes the
  // inputs (0.25, 0.5).
  const auto* shading = dynamic_cast<const TPDFFunctionBasedShading*>(FShading);
  if (!shading) return;
  const TPDFTransformationMatrix& m = shading->Matrix();
  if (!m.IsInvertible()) return;
  const TPDFTransformationMatrix inverse = TPDFTransformationMatrix::Invert(m);
  const double a = inverse.M11(), b = inverse.M12(), c = inverse.M21(), d = inverse.M22(), e = inverse.DX(),
               f = inverse.DY();
  const auto& domain = shading->Domain();
  // A pair given high to low still describes the same rectangle once sorted.
  const double xlo = std::min(domain[0], domain[1]), xhi = std::max(domain[0], domain[1]);
  const double ylo = std::min(domain[2], domain[3]), yhi = std::max(domain[2], domain[3]);
  const TPDFShadingColorConverter converter(*shading);
  for (int32_t y = 0; y < raster.Height; ++y) {
    // Checked more often than for the gradients, since the functions run for each pixel here
    // instead of filling a table.
    if ((y & 15) == 0 && Canceled()) return;
    uint32_t* row = raster.Bits + size_t(y) * size_t(raster.PixelsPerRow);
    double sx = FInverse.OX + y * FInverse.YX, sy = FInverse.OY + y * FInverse.YY;
    for (int32_t x = 0; x < raster.Width; ++x, sx += FInverse.XX, sy += FInverse.XY) {
      if (!InsideBox(sx, sy)) continue;
      const double args[2] = {a * sx + c * sy + e, b * sx + d * sy + f};
      // Points on the domain's edge are painted; those outside are left as they were.
      if (args[0] < xlo || args[0] > xhi || args[1] < ylo || args[1] > yhi) continue;
      row[x] = converter.Color(args, 2);
    }
  }
}

// --- Meshes ------------------------------------------------------------------------------------

void TPDFMeshShadingPainter::DrawShading(TPDFShadingRaster& raster) {
  const auto* mesh = dynamic_cast<const TPDFMeshShading*>(FShading);
  if (!mesh) return;
  const TPDFLimits& limits = FInfo.Limits ? *FInfo.Limits : TPDFLimits::Default();
  // The painter keeps the count in a field, so it must restart with each drawing. All triangles of
  // the mesh, those cut from patches included, draw on this one budget.
  FWork = 0;
  FWorkLimit = limits.MaxShadingPixelWork;
  FValueCount = mesh->ValueCount();
  FFunction = !mesh->Functions().empty();
  const TPDFShadingColorConverter converter(*mesh);
  // Decode starts with the x and y ranges, so entries 4 and 5 bound the parameter. Indexing them
  // relies on the read having turned down a shorter array.
  if (FFunction) {
    // The parameter runs over its Decode range; its colours are tabled.
    FTableLow = mesh->Decode()[4];
    FTableHigh = mesh->Decode()[5];
    // 256 colours: one for each byte a linear function can give.
    FTable.resize(256);
    for (int32_t i = 0; i < 256; ++i) FTable[size_t(i)] = converter.Color(FTableLow + (FTableHigh - FTableLow) * i / 255);
  }
  const TPDFTransformationMatrix& m = FInfo.TransformMatrix;
  const double a = m.M11(), b = m.M12(), c = m.M21(), d = m.M22(), e = m.DX(), f = m.DY();
  // Colour values of a vertex as RGB (meshes without a function), kept beside its pixel point.
  struct TDeviceVertex {
    double X, Y;
    std::array<float, 32> Values;
  };
  struct TConverted {
    // Tells an empty slot from a real one: without it a vertex whose values are all zero would
    // match an unused slot and come out black.
    bool Used = false;
    std::array<float, 32> Values{};
    uint8_t RGB[3] = {0, 0, 0};
  };
  // A ring of the last eight conversions; the ninth distinct colour replaces the first.
  std::array<TConverted, 8> recent;
  size_t next = 0;
  // With a function only the parameter is carried along and the colour is looked up per pixel.
  // Without one the colour becomes RGB from 0 to 255 at the vertex, and those numbers are blended
  // across the triangle.
  auto toDevice = [&](double x, double y, const std::array<float, 32>& values) {
    // The point is worked out before the loop below, where c names a cache entry and hides the
    // matrix term.
    TDeviceVertex v{a * x + c * y + e, b * x + d * y + f, {}};
    if (FFunction) {
      v.Values[0] = values[0];
    } else {
      // Neighbouring triangles share vertices: the last few conversions are kept.
      for (const TConverted& c : recent)
        if (c.Used && std::equal(values.begin(), values.begin() + FValueCount, c.Values.begin())) {
          for (int i = 0; i < 3; ++i) v.Values[size_t(i)] = float(c.RGB[i]);
          return v;
        }
      double comps[32];
      for (int32_t i = 0; i < FValueCount; ++i) comps[i] = values[size_t(i)];
      TConverted& slot = recent[next++ % recent.size()];
      slot.Used = true;
      slot.Values = values;
      converter.RGB(comps, FValueCount, slot.RGB);
      for (int i = 0; i < 3; ++i) v.Values[size_t(i)] = float(slot.RGB[i]);
    }
    return v;
  };
  const int32_t elementLimit = limits.MaxShadingMeshElements;
  int32_t count = 0;
  if (!mesh->IsPatchMesh()) {
    mesh->ForEachTriangle(elementLimit, [&](const TPDFMeshVertex& va, const TPDFMeshVertex& vb,
                                            const TPDFMeshVertex& vc) {
      // Returning false ends the walk through the mesh, here on cancelling and below when
      // FillTriangle has used up the work limit.
      if ((++count & 255) == 0 && Canceled()) return false;
      const TDeviceVertex da = toDevice(va.X, va.Y, va.Values), db = toDevice(vb.X, vb.Y, vb.Values),
                          dc = toDevice(vc.X, vc.Y, vc.Values);
      return FillTriangle(raster, {da.X, da.Y, da.Values.data()}, {db.X, db.Y, db.Values.data()},
                          {dc.X, dc.Y, dc.Values.data()});
    });
    return;
  }
  mesh->ForEachPatch(elementLimit, [&](const TPDFMeshPatch& patch) {
    // Checked every 64 patches, not every 256 elements, as a single patch can become 64 · 64 · 2 =
    // 8192 triangles.
    if ((++count & 63) == 0 && Canceled()) return false;
    TPDFMeshPatch device = patch;
    // Moving the 16 control points moves the whole surface, because its weights add up to 1 and
    // the mapping is affine.
    for (int k = 0; k < 16; ++k) {
      const double x = patch.Points[size_t(2 * k)], y = patch.Points[size_t(2 * k + 1)];
      device.Points[size_t(2 * k)] = a * x + c * y + e;
      device.Points[size_t(2 * k + 1)] = b * x + d * y + f;
    }
    // Only the converted values are wanted, so a dummy point is passed and its result dropped.
    for (int k = 0; k < 4; ++k) device.Values[size_t(k)] = toDevice(0, 0, patch.Values[size_t(k)]).Values;
    return DrawPatch(raster, device);
  });
}

bool TPDFMeshShadingPainter::DrawPatch(TPDFShadingRaster& raster, const TPDFMeshPatch& p) {
  // The surface stays within the bounds of its control points, so their box is enough to pass over
  // a patch that lies off the raster.
  double left = p.Points[0], right = left, top = p.Points[1], bottom = top;
  for (int k = 1; k < 16; ++k) {
    left = std::min(left, p.Points[size_t(2 * k)]);
    right = std::max(right, p.Points[size_t(2 * k)]);
    top = std::min(top, p.Points[size_t(2 * k + 1)]);
    bottom = std::max(bottom, p.Points[size_t(2 * k + 1)]);
  }
  // Such a patch is skipped and the mesh goes on. This has to come before the cell count, which is
  // converted to an integer.
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)) return true;
  if (right < 0 || bottom < 0 || left > raster.Width || top > raster.Height) return true;
  // About one grid cell per 3 pixels of the patch's extent.
  const double extent = std::max(right - left, bottom - top);
  // An extent of 30 pixels gives 10 cells a side; 300 would give 100 and is held to 64.
  const int32_t n = int32_t(std::clamp(std::ceil(extent / 3), 1.0, 64.0));
  const int32_t valueCount = FFunction ? 1 : 3;
  // The four cubic Bézier weights, which add up to 1. t = 0 gives (1, 0, 0, 0), so the patch meets
  // its corner points exactly; t = 0.5 gives 0.125, 0.375, 0.375, 0.125.
  auto bernstein = [](double t, double out[4]) {
    const double u = 1 - t;
    out[0] = u * u * u;
    out[1] = 3 * u * u * t;
    out[2] = 3 * u * t * t;
    out[3] = t * t * t;
  };
  // n cells need n + 1 points a side, stored with j running fastest: point (i, j) is at i·(n + 1)
  // + j.
  std::vector<double> xs(size_t((n + 1) * (n + 1))), ys(xs.size());
  std::vector<std::array<float, 32>> values(xs.size());
  for (int32_t i = 0; i <= n; ++i) {
    const double u = double(i) / n;
    double bu[4];
    bernstein(u, bu);
    for (int32_t j = 0; j <= n; ++j) {
      const double v = double(j) / n;
      double bv[4];
      bernstein(v, bv);
      double x = 0, y = 0;
      for (int pi = 0; pi < 4; ++pi)
        for (int pj = 0; pj < 4; ++pj) {
          const double w = bu[pi] * bv[pj];
          x += w * p.Points[size_t(2 * (4 * pi + pj))];
          y += w * p.Points[size_t(2 * (4 * pi + pj) + 1)];
        }
      const size_t at = size_t(i * (n + 1) + j);
      xs[at] = x;
      ys[at] = y;
      // Corners (0,0), (0,1), (1,1), (1,0) blended bilinearly.
      for (int32_t k = 0; k < valueCount; ++k)
        values[at][size_t(k)] = float((1 - u) * (1 - v) * p.Values[0][size_t(k)] + (1 - u) * v * p.Values[1][size_t(k)] +
                                      u * v * p.Values[2][size_t(k)] + u * (1 - v) * p.Values[3][size_t(k)]);
    }
  }
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      // Each cell is split along its diagonal from k00 to k11, and neighbours use the same grid
      // points, so no gaps open between them. Cells with higher u, then higher v, come later and
      // win where the patch folds over itself.
      const size_t k00 = size_t(i * (n + 1) + j), k01 = k00 + 1, k10 = k00 + size_t(n + 1), k11 = k10 + 1;
      const TPoint p00{xs[k00], ys[k00], values[k00].data()}, p01{xs[k01], ys[k01], values[k01].data()},
          p10{xs[k10], ys[k10], values[k10].data()}, p11{xs[k11], ys[k11], values[k11].data()};
      if (!FillTriangle(raster, p00, p10, p11) || !FillTriangle(raster, p00, p11, p01)) return false;
    }
  return true;
}

bool TPDFMeshShadingPainter::FillTriangle(TPDFShadingRaster& raster, const TPoint& a, const TPoint& b,
                                          const TPoint& c) {
  // Twice the signed area. The weights below are divided by it, so either winding gives positive
  // weights inside. For (0, 0), (4, 0), (0, 4) it is 16, and the centre (0.5, 0.5) gets the
  // weights 0.75, 0.125 and 0.125.
  const double area = (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
  // A triangle without area would divide by zero; true lets the rest of the mesh go on.
  if (!std::isfinite(area) || area == 0) return true;
  const double left = std::min({a.X, b.X, c.X}), right = std::max({a.X, b.X, c.X});
  const double top = std::min({a.Y, b.Y, c.Y}), bottom = std::max({a.Y, b.Y, c.Y});
  // Pixels whose centres lie in [x0, x1] × [y0, y1] (clamped before any
  // conversion, so far-off coordinates stay harmless).
  const double fx0 = std::max(0.0, std::ceil(left - 0.5)), fx1 = std::min(double(raster.Width - 1), std::floor(right - 0.5));
  // A triangle from 2.3 to 5.5 covers rows 2 to 5, whose centres run from 2.5 to 5.5.
  const double fy0 = std::max(0.0, std::ceil(top - 0.5)), fy1 = std::min(double(raster.Height - 1), std::floor(bottom - 0.5));
  if (!(fx0 <= fx1) || !(fy0 <= fy1)) return true;
  const int32_t x0 = int32_t(fx0), x1 = int32_t(fx1), y0 = int32_t(fy0), y1 = int32_t(fy1);
  // Charges the whole bounding box, since the loop visits all of it, however little the triangle
  // fills. The 64-bit product cannot overflow.
  FWork += int64_t(x1 - x0 + 1) * int64_t(y1 - y0 + 1);
  // Tested before any pixel is written, so the triangle that goes over the limit is left out
  // entirely, while earlier ones remain.
  if (FWork > FWorkLimit) return false;
  const int32_t valueCount = FFunction ? 1 : 3;
  const double inv = 1.0 / area;
  for (int32_t y = y0; y <= y1; ++y) {
    uint32_t* row = raster.Bits + size_t(y) * size_t(raster.PixelsPerRow);
    const double py = y + 0.5;
    double sx = FInverse.OX + y * FInverse.YX + x0 * FInverse.XX, sy = FInverse.OY + y * FInverse.YY + x0 * FInverse.XY;
    for (int32_t x = x0; x <= x1; ++x, sx += FInverse.XX, sy += FInverse.XY) {
      const double px = x + 0.5;
      // Barycentric weights; a pixel centre on an edge belongs to the triangle.
      const double wa = ((b.X - px) * (c.Y - py) - (b.Y - py) * (c.X - px)) * inv;
      const double wb = ((c.X - px) * (a.Y - py) - (c.Y - py) * (a.X - px)) * inv;
      const double wc = 1 - wa - wb;
      // The small tolerance keeps rounding from opening cracks along shared edges. A centre on
      // such an edge is painted by both triangles, and the later one stays.
      if (wa < -1e-9 || wb < -1e-9 || wc < -1e-9) continue;
      if (!InsideBox(sx, sy)) continue;
      if (FFunction) {
        const double t = wa * a.Values[0] + wb * b.Values[0] + wc * c.Values[0];
        const double span = FTableHigh - FTableLow;
        // An empty parameter range would divide by zero, so it takes the first entry. Parameters
        // outside the range take the nearest end's colour.
        const double k = span != 0 ? std::clamp((t - FTableLow) / span, 0.0, 1.0) : 0.0;
        row[x] = FTable[size_t(std::lround(k * double(FTable.size() - 1)))];
      } else {
        // Clamped because the tolerance admits slightly negative weights, which could carry a
        // channel just past 0 or 255.
        uint8_t rgb[3];
        for (int32_t i = 0; i < valueCount; ++i)
          rgb[i] = uint8_t(std::clamp(std::lround(wa * a.Values[i] + wb * b.Values[i] + wc * c.Values[i]), 0L, 255L));
        row[x] = Opaque(rgb);
      }
    }
  }
  return true;
}

// --- Entry point ------------------------------------------------------------------------------

bool TPDFShadingPainter::Draw(const TPDFCustomShading* shading, const TPDFTransformationMatrix& toPixels,
                              bool background, TPDFShadingRaster& raster, const TPDFLimits& limits,
                              const std::function<bool()>& canceled) {
  if (!shading) return false;
  std::shared_ptr<IPDFShadingPainter> painter = shading->CreatePainter();
  // Only painters derived from TPDFCustomShadingPainter can fill a raster; for another kind, or
  // none, nothing is drawn and the result is false.
  auto* custom = dynamic_cast<TPDFCustomShadingPainter*>(painter.get());
  if (!custom) return false;
  TPDFShadingInfo info;
  info.Shading = shading;
  info.TransformMatrix = toPixels;
  info.NeedDrawBackground = background;
  // Points at the caller's limits, so they must live until Draw returns.
  info.Limits = &limits;
  info.Canceled = canceled;
  return custom->Draw(info, raster);
}

namespace {

std::shared_ptr<TPDFDeviceTexture> Paint(TPDFRenderingInterpreter& interpreter, const TPDFCustomShading& shading,
                                         const TPDFTransformationMatrix& toPixels, double width, double height,
                                         bool background) {
  const TPDFLimits& limits = interpreter.Limits();
  const double w = std::round(width), h = std::round(height);
  // Four bytes per pixel, worked out in doubles before the casts so that large sizes cannot
  // overflow: 2000 × 1000 needs 8,000,000 bytes. The negated tests turn NaN away as well.
  if (!(w >= 1) || !(h >= 1) || w * h * 4 > double(limits.MaxPatternBitmapBytes)) return nullptr;
  std::shared_ptr<TPDFDeviceTexture> texture = TPDFDeviceTexture::Create(int32_t(w), int32_t(h));
  if (!texture) return nullptr;
  TPDFShadingRaster raster{texture->Bits(), texture->Width(), texture->Height(), texture->PixelsPerRow()};
  TPDFExportParameters* parameters = interpreter.Parameters();
  // The raster writes straight into the texture's memory. If drawing fails or is cancelled, the
  // half-painted texture is dropped and the caller gets null.
  if (!TPDFShadingPainter::Draw(&shading, toPixels, background, raster, limits,
                                parameters ? parameters->CancelCallback : std::function<bool()>()))
    return nullptr;
  return texture;
}

}  // namespace

std::shared_ptr<TPDFDeviceTexture> TPDFShadingPainter::CreateBitmap(TPDFRenderingInterpreter& interpreter,
                                                                    const TPDFCustomShading& shading,
                                                                    TPDFTransformationMatrix& toDevice) {
  const TPDFRectangle& box = shading.BoundingBox();
  // The box fixes the bitmap's extent, so a shading without one cannot be drawn this way. toDevice
  // is written only on success.
  if (box.IsNull()) return nullptr;
  const TSizeF size = interpreter.CalculateDeviceSize(interpreter.TransformMatrix(), box);
  // Rounded here as well as in Paint, so the matrix is built for exactly the whole-pixel size the
  // texture gets.
  const double w = std::round(size.Width), h = std::round(size.Height);
  if (!(w >= 1) || !(h >= 1)) return nullptr;
  // The box onto the bitmap, its top edge on row 0.
  const TPDFTransformationMatrix toPixels =
      TPDFBitmapShadingCoordsConverter(shading, TSizeF{float(w), float(h)}).Matrix();
  if (!toPixels.IsInvertible()) return nullptr;
  std::shared_ptr<TPDFDeviceTexture> texture = Paint(interpreter, shading, toPixels, w, h, false);
  if (!texture) return nullptr;
  // Leads from bitmap pixels back to shading space and from there to the device, which places the
  // finished bitmap.
  toDevice = TPDFTransformationMatrix::Multiply(TPDFTransformationMatrix::Invert(toPixels),
                                                interpreter.UserToDeviceMatrix());
  return texture;
}

std::shared_ptr<TPDFDeviceTexture> TPDFShadingPainter::CreateBitmap(TPDFRenderingInterpreter& interpreter,
                                                                    const TPDFShadingPattern& pattern,
                                                                    TPDFTransformationMatrix& toDevice) {
  // Here the bitmap spans the interpreter's whole actual size instead of a box, and the background
  // is painted too.
  if (!pattern.Shading()) return nullptr;
  const TSize size = interpreter.ActualSize();
  const TPointF offset = interpreter.BoundsOffset();
  // A pattern without a matrix counts as having the identity.
  const TPDFTransformationMatrix matrix = pattern.Matrix().IsNull() ? TPDFTransformationMatrix::Create() : pattern.Matrix();
  const TPDFTransformationMatrix toPixels = TPDFTransformationMatrix::Multiply(
      TPDFTransformationMatrix::Multiply(TPDFTransformationMatrix::Multiply(matrix, interpreter.TilingTransformMatrix()),
                                         interpreter.GetDeviceTransformMatrix()),
      TPDFTransformationMatrix::Create(1, 0, 0, 1, -offset.X, -offset.Y));
  std::shared_ptr<TPDFDeviceTexture> texture =
      Paint(interpreter, *pattern.Shading(), toPixels, size.Width, size.Height, true);
  if (!texture) return nullptr;
  // Puts back the offset that toPixels took away: with an offset of (30, 40), the device point
  // (35, 50) is drawn at pixel (5, 10) and returns to (35, 50).
  toDevice = TPDFTransformationMatrix::Create(1, 0, 0, 1, offset.X, offset.Y);
  return texture;
}

}  // namespace pdf

/*
 * Computes the PDF blend functions and applies them to bitmaps along two paths. In the image
 * blenders, BlendPixels walks the target and calls the virtual BlendPixel, which either composites
 * colour over a backdrop or scales the target's alpha through a transfer table built beforehand.
 * The functions at the end serve premultiplied pixels: a non-isolated group goes through
 * PDFRemoveBackdrop before PDFCompositeBitmap, and PDFExtractMask produces bytes that can serve as
 * its mask. Both paths share PDFBlendColor, which expects red first while pixels store blue first,
 * so its callers reverse the components.
 */
#include "pdf/render/pdf_blend.h"

#include "pdf/document/pdf_function_base.h"

#include <algorithm>
#include <cmath>

namespace pdf {

// --- Blend functions -------------------------------------------------------------------

namespace {

// Up to 0.5 the source multiplies, above it screens with 2·cs − 1; both halves give cb at 0.5. For
// cb 0.4 and cs 0.75, s is 0.5 and the result 0.4 + 0.5 − 0.2 = 0.7.
double HardLight(double cb, double cs) {
  if (cs <= 0.5) return cb * 2 * cs;
  const double s = 2 * cs - 1;
  return cb + s - cb * s;
}

// The weights add up to 1, so adding d to all three components raises the luminosity by exactly d.
// SetLum relies on this.
double Lum(const double c[3]) { return 0.30 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }

// Pulls components that are out of range towards the luminosity, which keeps it unchanged. For
// {-0.2, 0.5, 0.8}, l is 0.323 and the factor 0.323 / 0.523, giving about {0, 0.432, 0.618}, again
// with luminosity 0.323.
void ClipColor(double c[3]) {
  const double l = Lum(c);
  const double n = std::min({c[0], c[1], c[2]});
  const double x = std::max({c[0], c[1], c[2]});
  // The small thresholds avoid dividing by almost nothing when the colour is nearly grey; the
  // final clamp removes what is left.
  if (n < 0 && l - n > 1e-12)
    for (int i = 0; i < 3; ++i) c[i] = l + (c[i] - l) * l / (l - n);
  if (x > 1 && x - l > 1e-12)
    for (int i = 0; i < 3; ++i) c[i] = l + (c[i] - l) * (1 - l) / (x - l);
  for (int i = 0; i < 3; ++i) c[i] = std::clamp(c[i], 0.0, 1.0);
}

void SetLum(const double c[3], double l, double out[3]) {
  const double d = l - Lum(c);
  for (int i = 0; i < 3; ++i) out[i] = c[i] + d;
  ClipColor(out);
}

double Sat(const double c[3]) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

void SetSat(const double c[3], double s, double out[3]) {
  int imax = 0, imin = 0;
  // The strict comparisons leave both indices at 0 only when all three components are equal. That
  // grey case has no range to stretch and becomes black, which also avoids a division by zero.
  for (int i = 1; i < 3; ++i) {
    if (c[i] > c[imax]) imax = i;
    if (c[i] < c[imin]) imin = i;
  }
  if (imax == imin) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  // The indices 0, 1 and 2 add up to 3, so the remaining one is the middle. For {0.2, 0.8, 0.5}
  // and s 0.3 it becomes 0.3 · 0.3 / 0.6 = 0.15, giving {0, 0.3, 0.15}.
  const int imid = 3 - imax - imin;
  const double range = c[imax] - c[imin];
  out[imid] = (c[imid] - c[imin]) * s / range;
  out[imax] = s;
  out[imin] = 0;
}

// Clamping comes first so that the cast stays in range. Rounding follows the current
// floating-point mode, by default ties to even: 0.5 gives 127.5 and then 128.
uint8_t ToByte(double v) { return uint8_t(std::nearbyint(std::clamp(v, 0.0, 1.0) * 255)); }

}  // namespace

bool PDFIsSeparableBlendMode(TPDFBlendMode mode) {
  switch (mode) {
    case TPDFBlendMode::bmHue:
    case TPDFBlendMode::bmSaturation:
    case TPDFBlendMode::bmColor:
    case TPDFBlendMode::bmLuminosity: return false;
    default: return true;
  }
}

double PDFBlendComponent(TPDFBlendMode mode, double cb, double cs) {
  switch (mode) {
    case TPDFBlendMode::bmMultiply: return cb * cs;
    case TPDFBlendMode::bmScreen: return cb + cs - cb * cs;
    // Hard light with the arguments swapped: here the backdrop decides between multiplying and
    // screening.
    case TPDFBlendMode::bmOverlay: return HardLight(cs, cb);
    case TPDFBlendMode::bmDarken: return std::min(cb, cs);
    case TPDFBlendMode::bmLighten: return std::max(cb, cs);
    case TPDFBlendMode::bmColorDodge:
      // Tested before the source, so a black backdrop stays black even under a white source. The
      // next test keeps 1 − cs from being zero. For cb 0.3 and cs 0.5 the result is 0.6.
      if (cb <= 0) return 0;
      if (cs >= 1) return 1;
      return std::min(1.0, cb / (1 - cs));
    case TPDFBlendMode::bmColorBurn:
      // The mirror of dodge: a white backdrop stays white even under a black source, and the next
      // test prevents division by zero. For cb 0.7 and cs 0.5 the result is 1 − 0.6 = 0.4.
      if (cb >= 1) return 1;
      if (cs <= 0) return 0;
      return 1 - std::min(1.0, (1 - cb) / cs);
    case TPDFBlendMode::bmHardLight: return HardLight(cb, cs);
    case TPDFBlendMode::bmSoftLight: {
      if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
      // The polynomial and the root meet at cb 0.25, where both give 0.5, so the curve has no
      // step.
      const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
      return cb + (2 * cs - 1) * (d - cb);
    }
    case TPDFBlendMode::bmDifference: return std::fabs(cb - cs);
    case TPDFBlendMode::bmExclusion: return cb + cs - 2 * cb * cs;
    // Normal and Compatible end here. So would a non-separable mode, which has to go through
    // PDFBlendColor instead.
    default: return cs;
  }
}

// The non-separable modes combine the luminosity of one colour with the hue or saturation of
// another. SetLum must come last, because SetSat changes the luminosity as a side effect.
void PDFBlendColor(TPDFBlendMode mode, const double cb[3], const double cs[3], double result[3]) {
  switch (mode) {
    case TPDFBlendMode::bmHue: {
      double t[3];
      SetSat(cs, Sat(cb), t);
      SetLum(t, Lum(cb), result);
      return;
    }
    case TPDFBlendMode::bmSaturation: {
      double t[3];
      SetSat(cb, Sat(cs), t);
      SetLum(t, Lum(cb), result);
      return;
    }
    case TPDFBlendMode::bmColor: SetLum(cs, Lum(cb), result); return;
    case TPDFBlendMode::bmLuminosity: SetLum(cb, Lum(cs), result); return;
    default:
      for (int i = 0; i < 3; ++i) result[i] = PDFBlendComponent(mode, cb[i], cs[i]);
  }
}

TPDFTransferTable PDFCreateTransferTable(const TPDFCustomFunction* function) {
  TPDFTransferTable table;
  for (int i = 0; i < 256; ++i) {
    double v = i / 255.0;
    if (function) {
      std::vector<double> c{v};
      function->TransformComponents(c);
      // An empty or non-finite result counts as 0. The check is needed because clamping lets NaN
      // through, and NaN has no defined conversion to a byte.
      v = c.empty() || !std::isfinite(c[0]) ? 0 : c[0];
    }
    table[size_t(i)] = ToByte(v);
  }
  return table;
}

// --- The image blenders ----------------------------------------------------------------

TPDFImageBlender::TPDFImageBlender(const TPDFCustomFunction* transferFunction, TPDFBlendBitmap target,
                                   TPDFBlendBitmap source)
    : FTransferFunc(transferFunction), FTarget(target), FSource(source) {
  // Checked once here, so that BlendPixels can address both bitmaps with the target's coordinates.
  FValid = target.Bits && source.Bits && target.Width > 0 && target.Height > 0 && source.Width >= target.Width &&
           source.Height >= target.Height;
}

void TPDFImageBlender::BlendPixels() {
  if (!FValid) return;
  for (int32_t y = 0; y < FTarget.Height; ++y) {
    uint8_t* t = FTarget.Row(y);
    const uint8_t* s = FSource.Row(y);
    for (int32_t x = 0; x < FTarget.Width; ++x) BlendPixel(t + 4 * x, s + 4 * x);
  }
}

TPDFBackdropImageBlender::TPDFBackdropImageBlender(TPDFBlendMode mode, TPDFBlendBitmap target,
                                                   TPDFBlendBitmap backdrop)
    : TPDFImageBlender(nullptr, target, backdrop), FMode(mode) {}

bool TPDFBackdropImageBlender::Supports(TPDFBlendMode mode) { return !PDFIsNormalBlendMode(mode); }

std::unique_ptr<TPDFBackdropImageBlender> TPDFBackdropImageBlender::Create(TPDFBlendMode mode, TPDFBlendBitmap target,
                                                                           TPDFBlendBitmap backdrop) {
  // Callers must expect null: Blend turns it into false, and CompositePixel then builds a Normal
  // blender directly.
  if (!Supports(mode)) return nullptr;
  if (mode == TPDFBlendMode::bmMultiply) return std::make_unique<TPDFMultiplyImageBlender>(target, backdrop);
  if (mode == TPDFBlendMode::bmDarken) return std::make_unique<TPDFDarkenImageBlender>(target, backdrop);
  return std::make_unique<TPDFBackdropImageBlender>(mode, target, backdrop);
}

bool TPDFBackdropImageBlender::Blend(TPDFBlendMode mode, TPDFBlendBitmap target, TPDFBlendBitmap backdrop) {
  std::unique_ptr<TPDFBackdropImageBlender> blender = Create(mode, target, backdrop);
  if (!blender) return false;
  blender->BlendPixels();
  return true;
}

void TPDFBackdropImageBlender::BlendColor(const uint8_t s[4], const uint8_t b[4], uint8_t blended[3]) const {
  // Pixel bytes run blue, green, red, so indices 2, 1, 0 give the red-first order that
  // PDFBlendColor expects; the result is reversed again below.
  const double cs[3] = {s[2] / 255.0, s[1] / 255.0, s[0] / 255.0};
  const double cb[3] = {b[2] / 255.0, b[1] / 255.0, b[0] / 255.0};
  double r[3];
  PDFBlendColor(FMode, cb, cs, r);
  blended[0] = ToByte(r[2]);
  blended[1] = ToByte(r[1]);
  blended[2] = ToByte(r[0]);
}

void TPDFMultiplyImageBlender::BlendColor(const uint8_t s[4], const uint8_t b[4], uint8_t blended[3]) const {
  // Integer division truncates where the general path rounds: 200 · 150 / 255 is 117 here, while
  // ToByte would give 118.
  for (int i = 0; i < 3; ++i) blended[i] = uint8_t(int(s[i]) * int(b[i]) / 255);
}

void TPDFDarkenImageBlender::BlendColor(const uint8_t s[4], const uint8_t b[4], uint8_t blended[3]) const {
  for (int i = 0; i < 3; ++i) blended[i] = std::min(s[i], b[i]);
}

void TPDFBackdropImageBlender::CompositePixel(TPDFBlendMode mode, const uint8_t s[4], const uint8_t b[4],
                                              uint8_t out[4]) {
  // Works on copies, so `out` may be the same memory as `s` or `b`.
  uint8_t t[4] = {s[0], s[1], s[2], s[3]};
  const uint8_t bb[4] = {b[0], b[1], b[2], b[3]};
  TPDFBlendBitmap target{t, 1, 1, 4};
  TPDFBlendBitmap backdrop{const_cast<uint8_t*>(bb), 1, 1, 4};
  if (!Blend(mode, target, backdrop)) {
    // Normal: the same formula with B = Cs.
    TPDFBackdropImageBlender normal(TPDFBlendMode::bmNormal, target, backdrop);
    normal.BlendPixels();
  }
  for (int i = 0; i < 4; ++i) out[i] = t[i];
}

void TPDFBackdropImageBlender::BlendPixel(uint8_t* target, const uint8_t* backdrop) {
  const int ab = backdrop[3];
  // Without a backdrop the formula returns the source unchanged, so the target is left as it is.
  if (ab == 0) return;
  const int as = target[3];
  uint8_t blended[3];
  if (PDFIsNormalBlendMode(FMode))
    for (int i = 0; i < 3; ++i) blended[i] = target[i];
  else
    BlendColor(target, backdrop, blended);
  // The share of the backdrop that shows through, (1 − αs)·αb in bytes. With as 128 and ab 255, k
  // is 127 and ar 255.
  const int k = (255 - as) * ab / 255;
  const int ar = std::min(255, as + k);
  if (ar == 0) {
    target[0] = target[1] = target[2] = target[3] = 0;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    // αs·((1 − αb)·Cs + αb·B) + (1 − αs)·αb·Cb, over αr.
    const int source = (as * ((255 - ab) * int(target[i]) + ab * int(blended[i]))) / 255;
    target[i] = uint8_t(std::min(255, (k * int(backdrop[i]) + source) / ar));
  }
  target[3] = uint8_t(ar);
}

TPDFAlphaMaskBlender::TPDFAlphaMaskBlender(const TPDFCustomFunction* transferFunction, TPDFBlendBitmap target,
                                           TPDFBlendBitmap mask)
    : TPDFImageBlender(transferFunction, target, mask), FTable(PDFCreateTransferTable(transferFunction)) {}

void TPDFAlphaMaskBlender::Blend(const TPDFCustomFunction* transferFunction, TPDFBlendBitmap target,
                                 TPDFBlendBitmap mask) {
  TPDFAlphaMaskBlender blender(transferFunction, target, mask);
  blender.BlendPixels();
}

void TPDFAlphaMaskBlender::BlendPixel(uint8_t* target, const uint8_t* source) {
  // Colour stays untouched, which is enough because these pixels are not premultiplied. The table
  // is built once in the constructor, so a pixel costs only a lookup.
  target[3] = uint8_t(int(FTable[source[3]]) * int(target[3]) / 255);
}

TPDFLuminosityMaskBlender::TPDFLuminosityMaskBlender(const TPDFCustomFunction* transferFunction,
                                                     TPDFBlendBitmap target, TPDFBlendBitmap mask,
                                                     std::array<double, 3> backdrop)
    : TPDFImageBlender(transferFunction, target, mask), FTable(PDFCreateTransferTable(transferFunction)) {
  // Stored red first, unlike the pixels; Luminosity pairs backdrop[0] with p[2] accordingly.
  FBackdrop[0] = ToByte(backdrop[0]);
  FBackdrop[1] = ToByte(backdrop[1]);
  FBackdrop[2] = ToByte(backdrop[2]);
}

void TPDFLuminosityMaskBlender::Blend(const TPDFCustomFunction* transferFunction, TPDFBlendBitmap target,
                                      TPDFBlendBitmap mask, std::array<double, 3> backdrop) {
  TPDFLuminosityMaskBlender blender(transferFunction, target, mask, backdrop);
  blender.BlendPixels();
}

uint8_t TPDFLuminosityMaskBlender::Luminosity(const uint8_t p[4], const uint8_t backdrop[3]) {
  // Not premultiplied: c·α + bc·(1 − α) per component, then 0.30 R + 0.59 G + 0.11 B.
  const double a = p[3] / 255.0;
  const double r = p[2] * a + backdrop[0] * (1 - a);
  const double g = p[1] * a + backdrop[1] * (1 - a);
  const double b = p[0] * a + backdrop[2] * (1 - a);
  return uint8_t(std::clamp(std::nearbyint(0.30 * r + 0.59 * g + 0.11 * b), 0.0, 255.0));
}

void TPDFLuminosityMaskBlender::BlendPixel(uint8_t* target, const uint8_t* source) {
  target[3] = uint8_t(int(FTable[Luminosity(source, FBackdrop)]) * int(target[3]) / 255);
}

// --- Compositing on premultiplied pixels ------------------------------------------------

namespace {

// Premultiplied source (colour bytes c, alpha as 0..1 after opacity and mask)
// over premultiplied backdrop, written to out.
inline void CompositeOne(TPDFBlendMode mode, const uint8_t* s, double as, const uint8_t* b, double* out) {
  // The colour bytes already contain sa, while `as` also includes opacity and mask. Both are
  // needed to rescale the colour correctly.
  const double sa = s[3] / 255.0;
  const double ab = b[3] / 255.0;
  const double ar = as + ab - as * ab;
  out[3] = ar;
  if (PDFIsNormalBlendMode(mode) || ab <= 0) {
    // Swaps the alpha contained in the bytes for the effective one. At opacity 0.5 the scale is
    // 0.5, so a colour byte of 100 contributes 50. With an empty backdrop every mode reduces to
    // this, which also avoids dividing by ab.
    const double scale = sa > 0 ? as / sa : 0;
    for (int i = 0; i < 3; ++i) out[i] = s[i] / 255.0 * scale + b[i] / 255.0 * (1 - as);
    return;
  }
  double cs[3], cb[3], r[3];
  // Red, green, blue straight.
  for (int i = 0; i < 3; ++i) {
    // Blend functions need straight colour, so alpha is divided out. The limit of 1 covers colour
    // bytes larger than their alpha.
    cs[i] = sa > 0 ? std::min(1.0, s[2 - i] / 255.0 / sa) : 0;
    cb[i] = std::min(1.0, b[2 - i] / 255.0 / ab);
  }
  PDFBlendColor(mode, cb, cs, r);
  // The sum is αr·Cr, which is already the premultiplied result, so it is not divided by ar.
  for (int i = 0; i < 3; ++i)
    out[2 - i] = (1 - as) * (b[2 - i] / 255.0) + as * ((1 - ab) * cs[i] + ab * r[i]);
}

// Adds one half and truncates, so halves round up; the clamp turns 255.5 for a full component into
// 255.
inline uint8_t Byte(double v) { return uint8_t(std::clamp(v * 255 + 0.5, 0.0, 255.0)); }

}  // namespace

void PDFCompositeBitmap(TPDFBlendBitmap backdrop, TPDFBlendBitmap source, const TPDFCompositeParameters& p) {
  if (!backdrop.Bits || !source.Bits) return;
  const int32_t w = std::min(backdrop.Width, source.Width), h = std::min(backdrop.Height, source.Height);
  const double opacity = std::clamp(p.Opacity, 0.0, 1.0);
  // A shape alpha close to zero would make the quotient explode, so the scale then stays 1.
  const double shapeScale = p.ShapeAlpha > 1e-6 ? 1.0 / p.ShapeAlpha : 1.0;
  const bool normal = PDFIsNormalBlendMode(p.Mode);
  static const uint8_t transparent[4] = {0, 0, 0, 0};
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* b = backdrop.Row(y);
    const uint8_t* s = source.Row(y);
    const uint8_t* m = p.Mask.Bits ? p.Mask.Bits + int64_t(y) * p.Mask.Stride : nullptr;
    const uint8_t* init = p.Knockout && p.Initial.Bits ? p.Initial.Row(y) : nullptr;
    for (int32_t x = 0; x < w; ++x, b += 4, s += 4) {
      // A source pixel with zero alpha has no shape either, so even a knockout leaves the backdrop
      // alone here.
      if (s[3] == 0) continue;
      const double mask = m ? m[x] / 255.0 : 1.0;
      const double as = s[3] / 255.0 * opacity * mask;
      if (!p.Knockout) {
        // Only outside knockout. There a pixel with zero opacity or mask still has a shape and
        // must replace what lies below.
        if (as <= 0) continue;
        // An opaque Normal pixel simply replaces the backdrop, so the floating-point work can be
        // skipped.
        if (normal && as >= 1 && s[3] == 255) {
          b[0] = s[0], b[1] = s[1], b[2] = s[2], b[3] = 255;
          continue;
        }
        double out[4];
        CompositeOne(p.Mode, s, as, b, out);
        for (int i = 0; i < 4; ++i) b[i] = Byte(out[i]);
        continue;
      }
      // Knockout: composited with the initial backdrop, replacing what lies
      // below by its shape.
      const uint8_t* i0 = init ? init + 4 * x : transparent;
      double out[4];
      CompositeOne(p.Mode, s, as, i0, out);
      // Taken from the source alpha without opacity or mask, because those fade the colour but do
      // not shrink the shape. With ShapeAlpha 0.5, a source alpha of 128 gives 1.004, limited to
      // 1, a full replacement; 64 gives about 0.5.
      const double f = std::min(1.0, s[3] / 255.0 * shapeScale);
      for (int i = 0; i < 4; ++i) b[i] = Byte((1 - f) * (b[i] / 255.0) + f * out[i]);
    }
  }
}

void PDFRemoveBackdrop(TPDFBlendBitmap colors, TPDFBlendBitmap initial, TPDFBlendBitmap shape) {
  if (!colors.Bits || !initial.Bits || !shape.Bits) return;
  const int32_t w = std::min({colors.Width, initial.Width, shape.Width});
  const int32_t h = std::min({colors.Height, initial.Height, shape.Height});
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* c = colors.Row(y);
    const uint8_t* i0 = initial.Row(y);
    const uint8_t* g = shape.Row(y);
    for (int32_t x = 0; x < w; ++x, c += 4, i0 += 4, g += 4) {
      const double ag = g[3] / 255.0;
      if (ag <= 0) {
        // Outside the group's shape only backdrop was copied, so nothing of the group remains.
        c[0] = c[1] = c[2] = c[3] = 0;
        continue;
      }
      const double an = c[3] / 255.0, a0 = i0[3] / 255.0;
      // Solves the compositing formula for the group's colour: k is a0·(1 − ag) / ag. With ag 0.5
      // and a0 1, k is 1, so cn 0.6 over c0 0.8 gives 0.4; half of 0.4 over 0.8 is 0.6 again. An
      // opaque group has k 0 and keeps its colour.
      const double k = a0 > 0 ? a0 / ag - a0 : 0;
      for (int i = 0; i < 3; ++i) {
        const double cn = an > 0 ? c[i] / 255.0 / an : 0;
        const double c0 = a0 > 0 ? i0[i] / 255.0 / a0 : 0;
        const double v = std::clamp(cn + (cn - c0) * k, 0.0, 1.0);
        c[i] = Byte(v * ag);
      }
      // Written last, because the colour steps need the old alpha, read into `an`.
      c[3] = g[3];
    }
  }
}

void PDFExtractMask(TPDFBlendBitmap group, bool luminosity, const uint8_t backdrop[3], const TPDFTransferTable& table,
                    uint8_t* out, int32_t outStride) {
  if (!group.Bits || !out) return;
  for (int32_t y = 0; y < group.Height; ++y) {
    const uint8_t* p = group.Row(y);
    // The output has one byte a pixel and its own stride; bytes beyond the group's width are not
    // written.
    uint8_t* o = out + int64_t(y) * outStride;
    for (int32_t x = 0; x < group.Width; ++x, p += 4) {
      if (!luminosity) {
        o[x] = table[p[3]];
        continue;
      }
      // Premultiplied over an opaque backdrop colour.
      const double a = p[3] / 255.0;
      // The colour already contains alpha, so unlike in Luminosity it is not multiplied by it. A
      // grey of 50 with alpha 128 over white gives 50 + 127 = 177 in each component, and
      // table[177] is stored.
      const double r = p[2] + backdrop[0] * (1 - a);
      const double g = p[1] + backdrop[1] * (1 - a);
      const double b = p[0] + backdrop[2] * (1 - a);
      o[x] = table[size_t(std::clamp(std::nearbyint(0.30 * r + 0.59 * g + 0.11 * b), 0.0, 255.0))];
    }
  }
}

}  // namespace pdf

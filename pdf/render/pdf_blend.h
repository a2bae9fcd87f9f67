#pragma once
// Blend modes and compositing of PDF transparency on 8-bit pixels.
//
// All sixteen blend modes (Normal, Multiply, Screen, Overlay, Darken,
// Lighten, ColorDodge, ColorBurn, HardLight, SoftLight, Difference,
// Exclusion, and the non-separable Hue, Saturation, Color, Luminosity;
// Compatible is Normal) with the compositing formula of PDF:
//
//   αr = αs + αb − αs·αb
//   αr·Cr = (1 − αs)·αb·Cb + αs·((1 − αb)·Cs + αb·B(Cb, Cs))
//
// The image blenders work on bitmaps of four bytes a pixel in the order
// blue, green, red, alpha, not premultiplied, with integer arithmetic
// (Multiply s·b div 255, Darken min); the mask blenders multiply a target's
// alpha by a soft mask's alpha or luminosity (0.30 R + 0.59 G + 0.11 B of the
// mask composited over its backdrop colour), through an optional transfer
// function. PDFCompositeBitmap is the renderer's fast path on premultiplied
// pixels (the device layer's offscreen images), with a constant alpha, a
// per-pixel mask and the knockout and non-isolated group rules.
//
// Nothing here depends on Qt's painting classes.

#include "pdf/core/pdf_records.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace pdf {

class TPDFCustomFunction;

// The blend function B(cb, cs) of a separable mode on components 0 to 1.
double PDFBlendComponent(TPDFBlendMode mode, double backdrop, double source);
// B(Cb, Cs) of any mode on red, green, blue 0 to 1 (non-separable modes use
// the three together).
void PDFBlendColor(TPDFBlendMode mode, const double backdrop[3], const double source[3], double result[3]);
bool PDFIsSeparableBlendMode(TPDFBlendMode mode);
// Normal and Compatible.
inline bool PDFIsNormalBlendMode(TPDFBlendMode mode) {
  return mode == TPDFBlendMode::bmNormal || mode == TPDFBlendMode::bmCompatible;
}

// Rows of four bytes a pixel: blue, green, red, alpha.
struct TPDFBlendBitmap {
  uint8_t* Bits = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Stride = 0;
  uint8_t* Row(int32_t y) const { return Bits + int64_t(y) * Stride; }
};

// 256 bytes: a transfer function sampled at i / 255 (the identity without a function).
using TPDFTransferTable = std::array<uint8_t, 256>;
TPDFTransferTable PDFCreateTransferTable(const TPDFCustomFunction* function);

// --- The image blenders (not premultiplied pixels) --------------------------------

class TPDFImageBlender {
 public:
  // Both bitmaps are processed over the target's rectangle; a source smaller
  // than the target processes nothing (Valid false).
  TPDFImageBlender(const TPDFCustomFunction* transferFunction, TPDFBlendBitmap target, TPDFBlendBitmap source);
  virtual ~TPDFImageBlender() = default;
  bool Valid() const { return FValid; }
  // BlendPixel over every pixel, top row first, left to right.
  void BlendPixels();

 protected:
  virtual void BlendPixel(uint8_t* target, const uint8_t* source) = 0;
  const TPDFCustomFunction* FTransferFunc;
  TPDFBlendBitmap FTarget;
  TPDFBlendBitmap FSource;
  bool FValid = false;
};

// The target (what was drawn) composited over the source (the backdrop) by a
// blend mode; the result replaces the target.
class TPDFBackdropImageBlender : public TPDFImageBlender {
 public:
  TPDFBackdropImageBlender(TPDFBlendMode mode, TPDFBlendBitmap target, TPDFBlendBitmap backdrop);
  TPDFBlendMode Mode() const { return FMode; }
  // Every mode but Normal (and Compatible, which is Normal).
  static bool Supports(TPDFBlendMode mode);
  // The blender of the mode (Multiply and Darken have their own classes); null for Normal.
  static std::unique_ptr<TPDFBackdropImageBlender> Create(TPDFBlendMode mode, TPDFBlendBitmap target,
                                                          TPDFBlendBitmap backdrop);
  // Blends `target` with `backdrop` when the mode is supported; false otherwise.
  static bool Blend(TPDFBlendMode mode, TPDFBlendBitmap target, TPDFBlendBitmap backdrop);
  // One pixel, bytes blue, green, red, alpha: s over b.
  static void CompositePixel(TPDFBlendMode mode, const uint8_t s[4], const uint8_t b[4], uint8_t out[4]);

 protected:
  void BlendPixel(uint8_t* target, const uint8_t* source) override;
  // The blend colour of blue, green and red.
  virtual void BlendColor(const uint8_t s[4], const uint8_t b[4], uint8_t blended[3]) const;

 private:
  TPDFBlendMode FMode;
};

class TPDFMultiplyImageBlender : public TPDFBackdropImageBlender {
 public:
  TPDFMultiplyImageBlender(TPDFBlendBitmap target, TPDFBlendBitmap backdrop)
      : TPDFBackdropImageBlender(TPDFBlendMode::bmMultiply, target, backdrop) {}

 protected:
  void BlendColor(const uint8_t s[4], const uint8_t b[4], uint8_t blended[3]) const override;
};

class TPDFDarkenImageBlender : public TPDFBackdropImageBlender {
 public:
  TPDFDarkenImageBlender(TPDFBlendBitmap target, TPDFBlendBitmap backdrop)
      : TPDFBackdropImageBlender(TPDFBlendMode::bmDarken, target, backdrop) {}

 protected:
  void BlendColor(const uint8_t s[4], const uint8_t b[4], uint8_t blended[3]) const override;
};

// Target alpha := transfer(mask alpha) × target alpha.
class TPDFAlphaMaskBlender : public TPDFImageBlender {
 public:
  TPDFAlphaMaskBlender(const TPDFCustomFunction* transferFunction, TPDFBlendBitmap target, TPDFBlendBitmap mask);
  static void Blend(const TPDFCustomFunction* transferFunction, TPDFBlendBitmap target, TPDFBlendBitmap mask);

 protected:
  void BlendPixel(uint8_t* target, const uint8_t* source) override;
  TPDFTransferTable FTable;
};

// Target alpha := transfer(luminosity of the mask over its backdrop) × target alpha.
class TPDFLuminosityMaskBlender : public TPDFImageBlender {
 public:
  // `backdrop`: red, green, blue 0 to 1 of the mask's "BC" (black by default).
  TPDFLuminosityMaskBlender(const TPDFCustomFunction* transferFunction, TPDFBlendBitmap target, TPDFBlendBitmap mask,
                            std::array<double, 3> backdrop = {0, 0, 0});
  static void Blend(const TPDFCustomFunction* transferFunction, TPDFBlendBitmap target, TPDFBlendBitmap mask,
                    std::array<double, 3> backdrop = {0, 0, 0});
  // The luminosity byte of a pixel (blue, green, red, alpha) composited over the backdrop bytes.
  static uint8_t Luminosity(const uint8_t pixel[4], const uint8_t backdrop[3]);

 protected:
  void BlendPixel(uint8_t* target, const uint8_t* source) override;
  TPDFTransferTable FTable;
  uint8_t FBackdrop[3];
};

// --- The renderer's compositing on premultiplied pixels ---------------------------

// A soft mask over a rectangle of pixels, one byte each (255 lets all through).
struct TPDFBlendMask {
  const uint8_t* Bits = nullptr;
  int32_t Stride = 0;
};

struct TPDFCompositeParameters {
  TPDFBlendMode Mode = TPDFBlendMode::bmNormal;
  // Constant alpha 0 to 1 applied to the whole source.
  double Opacity = 1;
  // Per pixel of the source; none: all 255.
  TPDFBlendMask Mask;
  // Knockout: the source is composited with `Initial` (the group's initial
  // backdrop; transparent when Bits is null) and replaces what lies below in
  // proportion to its shape (its alpha divided by ShapeAlpha, at most 1).
  bool Knockout = false;
  TPDFBlendBitmap Initial;
  double ShapeAlpha = 1;
};

// Composites `source` onto `backdrop` (same size) in place; both premultiplied.
void PDFCompositeBitmap(TPDFBlendBitmap backdrop, TPDFBlendBitmap source, const TPDFCompositeParameters& parameters);

// The result of a non-isolated group: `colors` is the group drawn over a copy
// of its backdrop `initial`, `shape` the group alone (its alpha is the
// group's alpha). Replaces `colors` with the group's own colour and alpha,
// the backdrop's part removed, premultiplied, ready to be composited.
void PDFRemoveBackdrop(TPDFBlendBitmap colors, TPDFBlendBitmap initial, TPDFBlendBitmap shape);

// Mask bytes from a rendered mask group (premultiplied): its alpha, or its
// luminosity over `backdrop` (red, green, blue bytes), through `table`.
void PDFExtractMask(TPDFBlendBitmap group, bool luminosity, const uint8_t backdrop[3], const TPDFTransferTable& table,
                    uint8_t* out, int32_t outStride);

}  // namespace pdf

#pragma once
// The drawing surface the renderer paints through: fills and strokes of
// device paths with a solid brush or pen, clips kept as device paths, images
// into a parallelogram, a current transform and an opacity. The one
// implementation draws with Qt on a QImage (pdf_qt_device.*); nothing else
// of the renderer sees Qt's painting classes.

#include "pdf/document/pdf_graphics_state.h"
#include "pdf/render/pdf_blend.h"
#include "pdf/render/pdf_graphics_path.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class QImage;
class QString;

namespace pdf {

// Colours are 0xAARRGGBB, not premultiplied.
using TPDFDeviceColor = uint32_t;
constexpr TPDFDeviceColor PDFDeviceColor(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

class TPDFDeviceTexture;
class IPDFDeviceBrushSource;

struct TPDFDeviceBrush {
  TPDFDeviceColor Color = 0xFF000000;
  bool IsEmpty = false;  // draws nothing (a pattern the renderer cannot paint)
  // A pattern brush paints the texture in place of Color, its pixels mapped
  // to device pixels by TextureMatrix and repeated; Color's alpha multiplies it.
  std::shared_ptr<const TPDFDeviceTexture> Texture;
  TPDFTransformationMatrix TextureMatrix;
  // A pattern whose texture is made per painted area (the renderer asks it
  // before the brush reaches the device).
  std::shared_ptr<IPDFDeviceBrushSource> Source;
  bool HasPattern() const { return Texture || Source; }
};

struct TPDFDevicePen {
  TPDFDeviceColor Color = 0xFF000000;
  // In the units of the path handed to StrokePath (before the device
  // transform); a cosmetic pen is `Width` device pixels whatever the transform.
  double Width = 1;
  bool Cosmetic = false;
  TPDFLineCapStyle Cap = TPDFLineCapStyle::lcsButt;
  TPDFLineJoinStyle Join = TPDFLineJoinStyle::ljsMiter;
  double MiterLimit = 10;
  // Dash and gap lengths in units of the pen width; empty for a solid line.
  std::vector<double> Dashes;
  double DashOffset = 0;  // in units of the pen width
  bool IsEmpty = false;
  // A pattern pen paints the texture (see TPDFDeviceBrush) in place of Color.
  std::shared_ptr<const TPDFDeviceTexture> Texture;
  TPDFTransformationMatrix TextureMatrix;
  std::shared_ptr<IPDFDeviceBrushSource> Source;
};

// One part of a clip: the area of a device path under its fill rule.
struct TPDFDeviceClip {
  TPDFDevicePath Path;
  bool NonZeroWinding = true;
};
using TPDFDeviceClipList = std::vector<TPDFDeviceClip>;

enum class TPDFDeviceImageFormat {
  difGray8,     // one byte per pixel
  difBGR24,     // blue, green, red
  difBGRA32,    // blue, green, red, alpha (not premultiplied)
  difIndexed8,  // one byte per pixel into Palette
};

// Rows of pixels the device draws without copying them first; `Bits` stays
// valid during the call.
struct TPDFDeviceImage {
  const uint8_t* Bits = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Stride = 0;
  TPDFDeviceImageFormat Format = TPDFDeviceImageFormat::difBGR24;
  std::vector<TPDFDeviceColor> Palette;  // 256 entries for difIndexed8
};

// A soft mask over device pixels: one byte a pixel (255 shows everything),
// `Outside` beyond `Area`.
struct TPDFDeviceMask {
  std::shared_ptr<const std::vector<uint8_t>> Bits;
  TRect Area;
  uint8_t Outside = 0;
  bool IsEmpty() const { return !Bits; }
};

// An offscreen layer: transparent at the start (an isolated group), a copy of
// what lies below (a non-isolated group, whose own alpha is kept beside it),
// or filled with one colour (a soft mask's group over its backdrop colour).
struct TPDFDeviceLayer {
  TRect Area;
  bool Isolated = true;
  bool Knockout = false;
  bool Filled = false;
  TPDFDeviceColor FillColor = 0xFF000000;
  // Cut to the surface rather than to the layer below (a soft mask's group,
  // which is never drawn onto that layer).
  bool Detached = false;
  // Bytes the layer (with its companions) may take.
  int64_t MaxBytes = int64_t(1) << 28;
};

// How a layer is composited onto what lies below.
struct TPDFDeviceLayerComposite {
  TPDFBlendMode Mode = TPDFBlendMode::bmNormal;
  double Opacity = 1;
  // None: no soft mask.
  const TPDFDeviceMask* Mask = nullptr;
  // Inside a knockout group: the constant alpha the element was drawn with,
  // so that its shape is its alpha divided by it.
  double ShapeAlpha = 1;
};

class IPDFRenderDevice {
 public:
  virtual ~IPDFRenderDevice() = default;

  // The surface's size in pixels.
  virtual TSize Size() const = 0;
  // Saves and restores transform, opacity, antialiasing and clip.
  virtual void Save() = 0;
  virtual void Restore() = 0;

  // Maps the coordinates of the paths and images drawn next to device pixels.
  virtual void SetTransform(const TPDFTransformationMatrix& matrix) = 0;
  virtual TPDFTransformationMatrix Transform() const = 0;
  // Multiplies every drawn alpha (0 to 1).
  virtual void SetOpacity(double opacity) = 0;
  virtual double Opacity() const = 0;
  virtual void SetAntialiasing(bool on) = 0;
  virtual bool Antialiasing() const = 0;

  virtual void FillPath(const TPDFDevicePath& path, bool nonZeroWinding, const TPDFDeviceBrush& brush) = 0;
  virtual void StrokePath(const TPDFDevicePath& path, const TPDFDevicePen& pen) = 0;
  // The pen-widened bounds in device pixels (path under the transform).
  virtual TPDFDeviceRect StrokeBounds(const TPDFDevicePath& path, const TPDFDevicePen& pen) const = 0;

  // Replaces the clip: the device rectangle intersected with every part of
  // `clips` (all in device pixels, whatever the transform).
  virtual void SetClip(const TPDFDeviceRect& rectangle, const TPDFDeviceClipList& clips) = 0;
  virtual void ResetClip() = 0;

  // Draws the image's unit square: pixel row 0 at the top, mapped by
  // `unitSquare` ((0,0) the image's top-left corner, (1,1) its bottom-right)
  // and then by the transform. `smooth` chooses bilinear over nearest.
  virtual void DrawImage(const TPDFDeviceImage& image, const TPDFTransformationMatrix& unitSquare, bool smooth) = 0;

  // Fills a device rectangle, ignoring transform, clip and opacity.
  virtual void FillRect(const TRect& rectangle, TPDFDeviceColor color) = 0;

  // --- Offscreen layers (transparency groups, soft masks, blend modes) ---
  // While a layer is open everything is drawn into it instead of the surface
  // below; the transform, antialiasing and clip carry over, opacity starts at 1. A layer
  // covers `Area` (device pixels, cut to the surface) and is bounded in
  // bytes; BeginLayer answers false (and opens nothing) when it cannot be had.
  virtual bool BeginLayer(const TPDFDeviceLayer& layer) {
    (void)layer;
    return false;
  }
  // Composites the open layer onto what lies below it (see TPDFDeviceLayerComposite).
  virtual void EndLayer(const TPDFDeviceLayerComposite& composite) { (void)composite; }
  // Closes the open layer without drawing it and answers its mask bytes
  // (Area's width × height): its alpha, or its luminosity over the layer's
  // fill colour, each through `table`.
  virtual bool EndLayerAsMask(bool luminosity, const TPDFTransferTable& table, TPDFDeviceMask& mask) {
    (void)luminosity;
    (void)table;
    (void)mask;
    return false;
  }
  // Open layers; 0 on the surface itself.
  virtual int32_t LayerDepth() const { return 0; }
  // The open layer is a knockout group's (its elements are each composited
  // with the group's initial backdrop).
  virtual bool InKnockoutLayer() const { return false; }
  // The device area the open layer covers (the surface without one).
  virtual TRect LayerArea() const { return {0, 0, Size().Width, Size().Height}; }
};

// A picture a pattern brush paints with: premultiplied 0xAARRGGBB pixels,
// row by row, transparent when made (a QImage inside, which a child
// renderer can draw on through Canvas).
class TPDFDeviceTexture {
 public:
  // Null when a side is not positive or the memory cannot be had.
  static std::shared_ptr<TPDFDeviceTexture> Create(int32_t width, int32_t height);
  ~TPDFDeviceTexture();
  TPDFDeviceTexture(const TPDFDeviceTexture&) = delete;
  TPDFDeviceTexture& operator=(const TPDFDeviceTexture&) = delete;
  int32_t Width() const;
  int32_t Height() const;
  // Pixels per row (the stride in 32-bit units).
  int32_t PixelsPerRow() const;
  uint32_t* Bits();
  const uint32_t* Bits() const;
  QImage* Canvas() const;

 private:
  TPDFDeviceTexture();
  std::unique_ptr<QImage> FImage;
};

// Makes the texture of a pattern for an area of device pixels; the renderer
// asks it for every fill and stroke with the pattern.
class IPDFDeviceBrushSource {
 public:
  virtual ~IPDFDeviceBrushSource() = default;
  // The texture over `area` and the matrix of its pixels to device pixels;
  // false when nothing is painted.
  virtual bool CreateTexture(const TRect& area, std::shared_ptr<const TPDFDeviceTexture>& texture,
                             TPDFTransformationMatrix& matrix) = 0;
};

// A device on a QImage (32-bit formats or RGB888); null when the image is
// null. Made by the Qt device layer.
std::unique_ptr<IPDFRenderDevice> PDFCreateImageRenderDevice(QImage* image);

// An opaque 8-bit RGB picture of the device layer (a QImage inside) that
// pages are rendered into and exported from.
class TPDFRenderImage {
 public:
  TPDFRenderImage();
  // White, `width` × `height` pixels; null when the size is not positive or
  // the memory cannot be had.
  TPDFRenderImage(int32_t width, int32_t height);
  ~TPDFRenderImage();
  TPDFRenderImage(TPDFRenderImage&& other) noexcept;
  TPDFRenderImage& operator=(TPDFRenderImage&& other) noexcept;
  TPDFRenderImage(const TPDFRenderImage&) = delete;
  TPDFRenderImage& operator=(const TPDFRenderImage&) = delete;

  bool IsNull() const;
  int32_t Width() const;
  int32_t Height() const;
  // The QImage drawn on (null for a null picture).
  QImage* Canvas() const;
  // Row `y` as red, green, blue bytes (Width() × 3).
  void ReadRGBRow(int32_t y, uint8_t* out) const;
  // Writes an 8-bit RGB PNG; false when it could not be written.
  bool SavePNG(const QString& fileName) const;

 private:
  std::unique_ptr<QImage> FImage;
};

// A picture file (PNG, BMP, GIF, ... as the device layer's image reader
// knows them) as 8-bit RGB samples, row by row, and 8-bit alpha samples
// when it has transparency (empty when every pixel is opaque). False when
// the bytes are no picture or it has more than `maxPixels` pixels.
struct TPDFPictureFilePixels {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> RGB;
  std::vector<uint8_t> Alpha;
};
bool PDFDecodePictureFile(std::span<const uint8_t> bytes, int64_t maxPixels, TPDFPictureFilePixels& pixels);

}  // namespace pdf

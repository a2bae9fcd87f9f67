#pragma once
// The interfaces and records of an image's row pipeline, shared by the
// document images, the colour spaces, the image codecs and the renderer.
//
// A row ("scanline") is width × component count bytes, component-interleaved,
// one byte per component; when a source has alpha, the alpha byte follows the
// colour components of each pixel and is counted in the component count. Rows
// are produced strictly top to bottom. Sources are held through
// std::shared_ptr; each decorator holds the source below it. The classes that
// implement these (sample decoders, decorators, resamplers, row producers)
// live with the image codecs; the document model reaches them through the
// factory the codecs' registration installs.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_records.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pdf {

using TPDFScanline = std::vector<uint8_t>;

class IPDFImageScanlineSource;
using TPDFScanlineSourceRef = std::shared_ptr<IPDFImageScanlineSource>;

class IPDFImageScanlineSource {
 public:
  virtual ~IPDFImageScanlineSource() = default;
  virtual int32_t GetComponentCount() = 0;
  virtual bool HasAlpha() = 0;
  // Fills `buffer` with `scanlineCount` rows; only the row producers do
  // anything here, every other source leaves the buffer alone.
  virtual void FillBuffer(TPDFScanline& buffer, int32_t scanlineCount) {
    (void)buffer;
    (void)scanlineCount;
  }
  // Writes the next row into `result`, which the caller has sized to at
  // least one row.
  virtual void GetNextScanline(TPDFScanline& result) = 0;
};

// A source that can start again at row 0 (a stored source decoded twice).
class IPDFImageScanlineSourceResetter {
 public:
  virtual ~IPDFImageScanlineSourceResetter() = default;
  virtual void Reset() = 0;
};

// Banded reading with memory of earlier bands (the row producers).
class IPDFImageSectionScanlineSource {
 public:
  virtual ~IPDFImageSectionScanlineSource() = default;
  virtual void FillSection(TPDFScanline& buffer, int32_t scanlineCount, int32_t index) = 0;
};

// Unpacks one encoded row of samples into 8-bit components.
class IPDFImageScanlineDecoder {
 public:
  virtual ~IPDFImageScanlineDecoder() = default;
  // Colour components, without alpha.
  virtual int32_t GetComponentCount() = 0;
  virtual bool IsColorKeyPresent() = 0;
  // Bytes of one encoded row.
  virtual int32_t GetSourceStride() = 0;
  virtual void DecodeScanline(TPDFScanline& result, const std::vector<uint8_t>& sourceData, int64_t sourceOffset) = 0;
};

struct TPDFScanlineTransformationResult {
  TPDFPixelFormat FPixelFormat = TPDFPixelFormat::pfUnknown;
  TPDFScanlineSourceRef FScanlineSource;
  bool FIsNull = true;

  static TPDFScanlineTransformationResult Create(TPDFScanlineSourceRef source,
                                                 TPDFPixelFormat pixelFormat = TPDFPixelFormat::pfArgb24bpp) {
    return {pixelFormat, std::move(source), false};
  }
  static TPDFScanlineTransformationResult Null() { return {}; }
  bool IsNull() const { return FIsNull; }
};

struct TPDFImageParameters {
  bool FIsNull = true;
  bool FShouldInterpolate = false;
  TSize FSize{};  // requested width and height in pixels
  bool FScalable = false;

  static TPDFImageParameters Create() { return {}; }
  static TPDFImageParameters Create(TSize size, bool shouldInterpolate, bool scalable) {
    return {false, shouldInterpolate, size, scalable};
  }
  bool IsNull() const { return FIsNull; }
};

// A decoded image as the renderer takes it: a row source (usually a row
// producer), the size, the stride of its rows, the pixel format and a palette.
struct TPDFImageData {
  TPDFScanlineSourceRef FData;
  std::vector<TPDFARGBColor> FPalette;
  TPDFPixelFormat FPixelFormat = TPDFPixelFormat::pfUnknown;
  int32_t FStride = 0;
  TSize FSize{};

  static TPDFImageData Create(TPDFScanlineSourceRef data, TSize size, int32_t stride,
                              TPDFPixelFormat pixelFormat, std::vector<TPDFARGBColor> palette = {}) {
    return {std::move(data), std::move(palette), pixelFormat, stride, size};
  }
};

// Makes the resamplers and the indexed expansion; the active implementation
// is set by the image codecs' registration (the default factory).
class IPDFImageScanlineSourceFactory {
 public:
  virtual ~IPDFImageScanlineSourceFactory() = default;
  virtual TPDFScanlineSourceRef CreateInterpolator(TPDFScanlineSourceRef source,
                                                             int32_t targetWidth, int32_t targetHeight,
                                                             int32_t sourceWidth, int32_t sourceHeight,
                                                             bool shouldInterpolate) = 0;
  virtual TPDFScanlineSourceRef CreateIndexedScanlineSource(TPDFScanlineSourceRef source,
                                                                      int32_t width, int32_t height,
                                                                      int32_t bitsPerComponent,
                                                                      const std::vector<uint8_t>& lookupTable,
                                                                      int32_t baseColorSpaceComponentCount) = 0;
};

// What the colour spaces and the row sources ask of an image.
class IPDFDocumentImage {
 public:
  virtual ~IPDFDocumentImage() = default;
  virtual TPDFImageData GetImageData(const TPDFImageParameters& parameters, bool isBGR) = 0;
  virtual TPDFImageParameters GetActualParameters(const TPDFImageParameters& parameters) = 0;
  virtual int32_t GetBitsPerComponent() = 0;
  virtual TDoubleRanges GetColorKeyMask() = 0;
  // Of the image's colour space; 0 without one.
  virtual int32_t GetComponentCount() = 0;
  virtual TDoubleRanges GetDecodeRanges() = 0;
  virtual TPDFScanlineSourceRef CreateInterpolatedScanlineSource(TPDFScanlineSourceRef source,
                                                                           const TPDFImageParameters& parameters) = 0;
  virtual int32_t GetHeight() = 0;
  virtual int32_t GetWidth() = 0;
  virtual bool HasSMaskInData() = 0;
  virtual bool HasMask() = 0;
};

// The picture cannot be decoded ("Invalid image format"): the decoded-image
// cache turns it into an empty image.
class EInvalidGraphic : public EPDFException {
 public:
  EInvalidGraphic() : EPDFException(QStringLiteral("Invalid image format")) {}
  explicit EInvalidGraphic(const QString& message) : EPDFException(message) {}
};

class TPDFImageDataCacheItem;

// Draws a decoded image: a complete raster or a row source read in bands.
class IPDFImageCachePainter {
 public:
  virtual ~IPDFImageCachePainter() = default;
  virtual void DrawImage(TPDFImageDataCacheItem& item, const std::vector<uint8_t>& raster) = 0;
  virtual void DrawImage(TPDFImageDataCacheItem& item, const TPDFScanlineSourceRef& source) = 0;
};

// The active resampler factory (installed by the image codecs' registration;
// null before).
void PDFSetImageScanlineSourceFactory(std::shared_ptr<IPDFImageScanlineSourceFactory> factory);
std::shared_ptr<IPDFImageScanlineSourceFactory> PDFImageScanlineSourceFactory();

class TPDFDocumentImage;

// Assembles an image's row chain (sample decoders or the JPEG decoder,
// decorators, resamplers, row producers). Installed by the image codecs'
// registration; without one, document images decode to nothing.
class IPDFDocumentImageDecoder {
 public:
  virtual ~IPDFDocumentImageDecoder() = default;
  // The image's colour rows at the requested size (null when there are none).
  virtual TPDFScanlineTransformationResult GetScanlineTransformation(TPDFDocumentImage& image,
                                                                     const TPDFImageParameters& parameters) = 0;
  // The rows as the renderer takes them (Algorithms of the row producers).
  virtual TPDFImageData GetImageData(TPDFDocumentImage& image, const TPDFImageParameters& parameters,
                                     bool isBGR) = 0;
};
void PDFSetDocumentImageDecoder(std::shared_ptr<IPDFDocumentImageDecoder> decoder);
std::shared_ptr<IPDFDocumentImageDecoder> PDFDocumentImageDecoder();

}  // namespace pdf

#pragma once
// The bottom and the middle of an image's row chain: sample decoders that
// unpack 1-, 2-, 4-, 8- and 16-bit samples (with the colour-key alpha), the
// common source over filtered sample bytes, and the decorators that apply
// /Decode, invert a mask, widen grey, convert CMYK, run a colour transform
// per pixel and expand indexed samples. Rows follow pdf_image_scanline.h.

#include "pdf/document/pdf_image_scanline.h"

#include <array>
#include <functional>

namespace pdf {

// --- Sample decoders ---------------------------------------------------------

class TPDFImageScanlineDecoder : public IPDFImageScanlineDecoder {
 public:
  TPDFImageScanlineDecoder(IPDFDocumentImage& image, int32_t componentCount);
  TPDFImageScanlineDecoder(int32_t width, int32_t componentCount, TDoubleRanges colorKey);
  // 1, 2 or 4 bits: non-byte-aligned; 16: byte-aligned with step 2; else step 1.
  static std::shared_ptr<IPDFImageScanlineDecoder> CreateImageScanlineDecoder(IPDFDocumentImage& image,
                                                                              int32_t componentCount);
  int32_t GetComponentCount() override { return FComponentCount; }
  bool IsColorKeyPresent() override { return FIsColorKeyPresent; }

 protected:
  TDoubleRanges FColorKey;
  int32_t FComponentCount;
  bool FIsColorKeyPresent;
  int32_t FWidth;
};

class TPDFNonByteAlignedImageScanlineDecoder : public TPDFImageScanlineDecoder {
 public:
  TPDFNonByteAlignedImageScanlineDecoder(IPDFDocumentImage& image, int32_t componentCount);
  int32_t GetSourceStride() override { return FAlignedStride; }
  void DecodeScanline(TPDFScanline& result, const std::vector<uint8_t>& sourceData, int64_t sourceOffset) override;
  // 1-bit samples of one component without colour key: rows of packed bits.
  bool IsPackedBits() const noexcept { return FBitsPerComponent == 1 && FComponentCount == 1 && !FIsColorKeyPresent; }

 private:
  int32_t FAlignedStride;
  int32_t FBitsPerComponent;
  int32_t FFactor;
  int32_t FMask;
};

class TPDFByteAlignedImageScanlineDecoder : public TPDFImageScanlineDecoder {
 public:
  TPDFByteAlignedImageScanlineDecoder(IPDFDocumentImage& image, int32_t componentCount, int32_t step);
  // A decoder of 8-bit samples of a given width and colour key (no image).
  TPDFByteAlignedImageScanlineDecoder(int32_t width, int32_t componentCount, TDoubleRanges colorKey);
  int32_t GetSourceStride() override { return FComponentCount * FWidth * FStep; }
  void DecodeScanline(TPDFScanline& result, const std::vector<uint8_t>& sourceData, int64_t sourceOffset) override;

 private:
  int32_t FStep;
};

// --- The common source -------------------------------------------------------

// A source of 1-bit samples of one component that can hand its rows over
// packed (leftmost pixel in the high bit), so that a reduction counts set
// bits instead of unpacking every sample.
class IPDFPackedBitRows {
 public:
  virtual ~IPDFPackedBitRows() = default;
  virtual bool HasPackedBitRows() = 0;
  // The next row (the source moves on a row): `available` of its bytes lie
  // in the data; bits past them read as set.
  virtual const uint8_t* NextPackedRow(int64_t& available) = 0;
};

// A source that writes its next rows straight into the caller's memory
// (a raster, a band of one), sparing the copy through a row of its own. The
// rows are those GetNextScanline would give, one after the other.
class IPDFImageRowWriter {
 public:
  virtual ~IPDFImageRowWriter() = default;
  // The next `count` rows, each width × component count bytes, the first at
  // `first` and each further one `stride` bytes on.
  virtual void WriteNextScanlines(uint8_t* first, size_t stride, int32_t count) = 0;
};

class TPDFCommonImageScanlineSource : public IPDFImageScanlineSource,
                                      public IPDFImageScanlineSourceResetter,
                                      public IPDFPackedBitRows {
 public:
  TPDFCommonImageScanlineSource(std::shared_ptr<IPDFImageScanlineDecoder> decoder, std::vector<uint8_t> sourceData);
  static TPDFScanlineSourceRef CreateImageScanlineSource(std::vector<uint8_t> sourceData, IPDFDocumentImage& image,
                                                         int32_t componentCount);
  int32_t GetComponentCount() override;
  bool HasAlpha() override { return FScanlineDecoder->IsColorKeyPresent(); }
  void GetNextScanline(TPDFScanline& result) override;
  void Reset() override { FSourceOffset = 0; }
  bool HasPackedBitRows() override;
  const uint8_t* NextPackedRow(int64_t& available) override;

 private:
  std::shared_ptr<IPDFImageScanlineDecoder> FScanlineDecoder;
  std::vector<uint8_t> FSourceData;
  int64_t FSourceOffset = 0;
};

// --- Decorators --------------------------------------------------------------

class TPDFImageScanlineSourceDecorator : public IPDFImageScanlineSource {
 public:
  TPDFImageScanlineSourceDecorator(TPDFScanlineSourceRef source, int32_t sourceWidth);
  int32_t GetComponentCount() override { return FSource->GetComponentCount(); }
  bool HasAlpha() override { return FSource->HasAlpha(); }

 protected:
  TPDFScanlineSourceRef FSource;
  int32_t FSourceWidth;
};

// 255 − v for every byte (an explicit mask's sample 1 becomes alpha 0).
class TPDFInvertedImageScanlineSource : public IPDFImageScanlineSource {
 public:
  explicit TPDFInvertedImageScanlineSource(TPDFScanlineSourceRef source) : FSource(std::move(source)) {}
  int32_t GetComponentCount() override { return FSource->GetComponentCount(); }
  bool HasAlpha() override { return FSource->HasAlpha(); }
  void GetNextScanline(TPDFScanline& result) override;

 private:
  TPDFScanlineSourceRef FSource;
};

// Maps each of the first N components through its range, rounded half to
// even and clamped to 0..255; the alpha byte passes.
class TPDFDecodeImageScanlineSource : public TPDFImageScanlineSourceDecorator {
 public:
  TPDFDecodeImageScanlineSource(const TDoubleRanges& decode, TPDFScanlineSourceRef source, int32_t imageWidth);
  void GetNextScanline(TPDFScanline& result) override;
  // The byte of sample v under one range.
  static uint8_t DecodeValue(const TDoubleRange& range, uint8_t v);

 private:
  TDoubleRanges FDecode;
  std::vector<std::array<uint8_t, 256>> FTables;
};

class TPDFGrayToRGBImageScanlineSource : public TPDFImageScanlineSourceDecorator {
 public:
  TPDFGrayToRGBImageScanlineSource(TPDFScanlineSourceRef source, int32_t sourceWidth);
  int32_t GetComponentCount() override { return FSource->GetComponentCount() + 2; }
  void GetNextScanline(TPDFScanline& result) override;

 private:
  TPDFScanline FSourceScanline;
};

class TPDFCMYKToRGBImageScanlineSource : public TPDFImageScanlineSourceDecorator {
 public:
  TPDFCMYKToRGBImageScanlineSource(TPDFScanlineSourceRef source, int32_t sourceWidth);
  int32_t GetComponentCount() override { return FSource->GetComponentCount() - 1; }
  void GetNextScanline(TPDFScanline& result) override;
  static void ConvertCMYKToRGB(uint8_t cyan, uint8_t magenta, uint8_t yellow, uint8_t black,
                               int64_t destinationOffset, TPDFScanline& destination);
  static void ConvertCMYKToRGB(uint8_t cyan, uint8_t magenta, uint8_t yellow, uint8_t black, uint8_t* destination);

 private:
  TPDFScanline FSourceScanline;
};

// One colour transform per pixel: components in 0..1 to RGB in 0..1.
using TPDFPixelColorTransform = std::function<void(const std::vector<double>& components, double rgb[3])>;

class TPDFCIEBasedImageScanlineSource : public TPDFImageScanlineSourceDecorator {
 public:
  TPDFCIEBasedImageScanlineSource(TPDFScanlineSourceRef source, int32_t sourceComponentCount, int32_t width,
                                  TPDFPixelColorTransform transform);
  int32_t GetComponentCount() override { return HasAlpha() ? 4 : 3; }
  void GetNextScanline(TPDFScanline& result) override;

 protected:
  // The pixel's bytes as doubles (base: byte ÷ 255).
  virtual void FillComponents(std::vector<double>& values, const TPDFScanline& data, int64_t position);

  TPDFPixelColorTransform FTransform;
  int32_t FSourceComponentCount;
  TPDFScanline FSourceScanline;
};

class TPDFLabColorSpaceImageScanlineSource : public TPDFCIEBasedImageScanlineSource {
 public:
  TPDFLabColorSpaceImageScanlineSource(TPDFScanlineSourceRef source, int32_t width, const TDoubleRanges& decode,
                                       TPDFPixelColorTransform transform);

 protected:
  void FillComponents(std::vector<double>& values, const TPDFScanline& data, int64_t position) override;

 private:
  TDoubleRanges FDecode;
};

// Index bytes to base-space components; an index beyond the table takes its
// last entry.
class TPDFIndexedColorSpaceImageScanlineSource : public TPDFImageScanlineSourceDecorator {
 public:
  TPDFIndexedColorSpaceImageScanlineSource(TPDFScanlineSourceRef source, int32_t baseColorSpaceComponentCount,
                                           std::vector<uint8_t> lookupTable, int32_t bitsPerComponent,
                                           int32_t width);
  int32_t GetComponentCount() override {
    return FSource->GetComponentCount() + FBaseColorSpaceComponentCount - 1;
  }
  void GetNextScanline(TPDFScanline& result) override;

 private:
  int32_t FBaseColorSpaceComponentCount;
  TPDFScanline FBuffer;
  std::vector<uint8_t> FLookupTable;
  int32_t FShift;
  int32_t FLastIndex;
};

// --- Factory front -----------------------------------------------------------

// Forwards to the active factory; the default factory is installed on first
// use when none is.
class TPDFImageScanlineSourceFactory {
 public:
  static TPDFScanlineSourceRef CreateInterpolator(TPDFScanlineSourceRef source, int32_t targetWidth,
                                                  int32_t targetHeight, int32_t sourceWidth, int32_t sourceHeight,
                                                  bool shouldInterpolate);
  static TPDFScanlineSourceRef CreateIndexedScanlineSource(TPDFScanlineSourceRef source, int32_t width,
                                                           int32_t height, int32_t bitsPerComponent,
                                                           const std::vector<uint8_t>& lookupTable,
                                                           int32_t baseColorSpaceComponentCount);
  static std::shared_ptr<IPDFImageScanlineSourceFactory> Active();
};

}  // namespace pdf

#pragma once
// Resampling rows in 22-bit fixed point: bilinear when enlarging,
// area-averaging super-sampling when reducing, one direction at a time. Each
// source row is read once, top to bottom; the vertical resamplers keep only
// the rows of one window.

#include "pdf/image/image_scanline.h"

namespace pdf {

// A sum of fixed-point products rounded to a byte: (value + 2^21) >> 22,
// 255 above 255, 0 below 0.
inline uint8_t PDFFixedSumToByte(int64_t value) {
  const int64_t v = (value + (int64_t(1) << 21)) >> 22;
  return v > 255 ? 255 : v < 0 ? 0 : uint8_t(v);
}
using TPDFFixedPointNumbers = std::vector<TPDFFixedPointNumber>;

struct TPDFSourceImagePixelInfo {
  TPDFFixedPointNumber FFactor;
  int32_t FIndex = 0;
};
using TPDFSourceImagePixelInfoArray = std::vector<TPDFSourceImagePixelInfo>;

struct TPDFSourceImageScanlineInfo {
  TPDFSourceImagePixelInfoArray FPixelInfo;
  int32_t FStartIndex = 0;
  int32_t FEndIndex = 0;
};
using TPDFSourceImageScanlineInfoArray = std::vector<TPDFSourceImageScanlineInfo>;

// Weights of `target` indexes covering `source` indexes (target < source).
TPDFSourceImageScanlineInfoArray PDFSuperSamplingWeights(int32_t source, int32_t target, int32_t& windowSize);

class TPDFSuperSamplingInterpolator : public IPDFImageScanlineSource {
 public:
  TPDFSuperSamplingInterpolator(TPDFScanlineSourceRef source, int32_t sourceSize, int32_t targetSize);
  int32_t GetComponentCount() override { return FDataSource->GetComponentCount(); }
  bool HasAlpha() override { return FDataSource->HasAlpha(); }

 protected:
  TPDFScanlineSourceRef FDataSource;
  // Before the weights: their computation sets it.
  int32_t FWindowSize = 0;
  TPDFSourceImageScanlineInfoArray FPixelInfo;
};

class TPDFSuperSamplingHorizontalInterpolator : public TPDFSuperSamplingInterpolator {
 public:
  // With the source's height, a source that writes its rows into the
  // caller's memory (IPDFImageRowWriter) fills a band of them at a time.
  TPDFSuperSamplingHorizontalInterpolator(TPDFScanlineSourceRef source, int32_t sourceWidth, int32_t targetWidth,
                                          int32_t sourceHeight = 0);
  void GetNextScanline(TPDFScanline& result) override;

 private:
  void PackedScanline(TPDFScanline& result);
  // A row reduced with windows of FTaps consecutive source pixels: each tap's
  // bytes gathered side by side, then summed as whole rows.
  void ReduceFixedWindow(const uint8_t* in, uint8_t* out, size_t n);

  TPDFScanline FSourceScanline;
  int32_t FWidth;
  // Flat weights: per target pixel its first entry and count.
  std::vector<int32_t> FFirst, FCount, FIndex, FFactor;
  // Windows of 2 to 4 consecutive source pixels (0: other windows): each
  // target pixel's first source byte, per tap a row of factors (one beside
  // each target byte) and a row of the gathered source bytes, and the sums.
  int32_t FTaps = 0;
  std::vector<int32_t> FStart;
  std::vector<uint32_t> FTapFactors;
  std::vector<uint8_t> FTapRows;
  std::vector<uint32_t> FSums;
  // Source rows read a band at a time, each row FBandStride bytes on.
  IPDFImageRowWriter* FRowWriter = nullptr;
  TPDFScanline FBand;
  size_t FBandStride = 0;
  int32_t FBandRows = 0, FBandNext = 0, FSourceRowsLeft = 0;
  // A source of packed 1-bit rows: per target pixel runs of consecutive
  // source pixels of one factor, whose set bits are counted.
  struct TRun {
    int32_t Start, End;  // source pixels, End exclusive
    uint32_t Factor;
  };
  class IPDFPackedBitRows* FPacked = nullptr;
  std::vector<int32_t> FRunFirst;
  std::vector<TRun> FRuns;
  std::vector<uint8_t> FPaddedRow;
};

class TPDFSuperSamplingVerticalInterpolator : public TPDFSuperSamplingInterpolator, public IPDFImageRowWriter {
 public:
  TPDFSuperSamplingVerticalInterpolator(TPDFScanlineSourceRef source, int32_t sourceHeight, int32_t targetHeight,
                                        int32_t width);
  void GetNextScanline(TPDFScanline& result) override { NextRow(result.data()); }
  void WriteNextScanlines(uint8_t* first, size_t stride, int32_t count) override;

 private:
  void NextRow(uint8_t* out);

  int32_t FCurrentY = 0;
  int32_t FLastRowIndex = -1;  // last source row read
  std::vector<TPDFScanline> FSourceScanlines;
  std::vector<int32_t> FRowIndex;  // source row held by each buffer
  std::vector<uint32_t> FSums;
  int32_t FSourceHeight;
};

class TPDFBilinearUpsamplingInterpolator : public TPDFImageScanlineSourceDecorator {
 public:
  struct TConvolutionWindowInfo {
    int32_t FStartPosition = 0;
    TPDFFixedPointNumbers FWeights;
  };
  TPDFBilinearUpsamplingInterpolator(TPDFScanlineSourceRef source, int32_t sourceWidth, int32_t sourceSize,
                                     int32_t targetSize);
  static float CalculateLinearInterpolationWeight(float value);
  static std::vector<TConvolutionWindowInfo> Weights(int32_t source, int32_t target);

 protected:
  std::vector<TConvolutionWindowInfo> FConvolutionWindowInfo;
  int32_t FConvolutionWindowSize = 2;
};

class TPDFBilinearUpsamplingHorizontalInterpolator : public TPDFBilinearUpsamplingInterpolator {
 public:
  TPDFBilinearUpsamplingHorizontalInterpolator(TPDFScanlineSourceRef source, int32_t sourceWidth,
                                               int32_t targetWidth);
  void GetNextScanline(TPDFScanline& result) override;

 private:
  TPDFScanline FSourceScanline;
  int32_t FWidth;
};

class TPDFBilinearUpsamplingVerticalInterpolator : public TPDFBilinearUpsamplingInterpolator {
 public:
  TPDFBilinearUpsamplingVerticalInterpolator(TPDFScanlineSourceRef source, int32_t width, int32_t sourceHeight,
                                             int32_t targetHeight);
  void GetNextScanline(TPDFScanline& result) override;

 private:
  int32_t FCurrentSourceY = -1;
  int32_t FCurrentY = 0;
  TPDFScanline FSourceBuffers[2];
  int32_t FSourceHeight;
};

class TPDFDefaultScanlineSourceFactory : public IPDFImageScanlineSourceFactory {
 public:
  TPDFScanlineSourceRef CreateInterpolator(TPDFScanlineSourceRef source, int32_t targetWidth, int32_t targetHeight,
                                           int32_t sourceWidth, int32_t sourceHeight,
                                           bool shouldInterpolate) override;
  TPDFScanlineSourceRef CreateIndexedScanlineSource(TPDFScanlineSourceRef source, int32_t width, int32_t height,
                                                    int32_t bitsPerComponent,
                                                    const std::vector<uint8_t>& lookupTable,
                                                    int32_t baseColorSpaceComponentCount) override;
};

}  // namespace pdf

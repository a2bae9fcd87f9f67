/*
 * Feeds pixels to image tests without a real document. One type replays rows handed to it, while
 * the other answers questions about an image from public fields a test sets. Pixel data comes from
 * a callback the test installs, so decoding can be counted or made to fail. A helper pulls one row
 * at a time, and the order of calls decides which row comes back.
 */
#pragma once
// Small row sources and a stand-in document image for the row-pipeline tests.

#include "pdf/document/pdf_image_scanline.h"

#include <functional>
#include <vector>

namespace imagetest {

// Rows given in advance; counts the rows read.
class RowsSource : public pdf::IPDFImageScanlineSource {
 public:
  RowsSource(std::vector<std::vector<uint8_t>> rows, int32_t components, bool alpha = false)
      : Rows(std::move(rows)), Components(components), Alpha(alpha) {}
  int32_t GetComponentCount() override { return Components; }
  bool HasAlpha() override { return Alpha; }
  void GetNextScanline(pdf::TPDFScanline& result) override {
    // Reading past the last row throws std::out_of_range. The copy does not grow the target, which
    // must already be at least as long as the row.
    const std::vector<uint8_t>& row = Rows.at(size_t(Read++));
    std::copy(row.begin(), row.end(), result.begin());
  }
  std::vector<std::vector<uint8_t>> Rows;
  int32_t Components;
  bool Alpha;
  int32_t Read = 0;
};

// An image of a width, height, bits per component and colour key.
class FakeImage : public pdf::IPDFDocumentImage {
 public:
  int32_t Width = 1, Height = 1, Bits = 8, Components = 1;
  pdf::TDoubleRanges Key;
  std::function<pdf::TPDFImageData(const pdf::TPDFImageParameters&)> Data;
  // With no callback set, the result is a default-constructed TPDFImageData.
  pdf::TPDFImageData GetImageData(const pdf::TPDFImageParameters& p, bool) override {
    return Data ? Data(p) : pdf::TPDFImageData{};
  }
  pdf::TPDFImageParameters GetActualParameters(const pdf::TPDFImageParameters& p) override { return p; }
  int32_t GetBitsPerComponent() override { return Bits; }
  pdf::TDoubleRanges GetColorKeyMask() override { return Key; }
  int32_t GetComponentCount() override { return Components; }
  pdf::TDoubleRanges GetDecodeRanges() override { return {}; }
  pdf::TPDFScanlineSourceRef CreateInterpolatedScanlineSource(pdf::TPDFScanlineSourceRef s,
                                                              const pdf::TPDFImageParameters&) override {
    return s;
  }
  int32_t GetHeight() override { return Height; }
  int32_t GetWidth() override { return Width; }
  bool HasSMaskInData() override { return false; }
  bool HasMask() override { return false; }
};

// Sizes the buffer from the source itself: width 4 with 3 components gives 12 bytes.
inline std::vector<uint8_t> NextRow(pdf::IPDFImageScanlineSource& source, int32_t width) {
  std::vector<uint8_t> row(size_t(width) * size_t(source.GetComponentCount()));
  source.GetNextScanline(row);
  return row;
}

}  // namespace imagetest

#pragma once
// The top of an image's row chain: row producers that write the renderer's
// memory layout (blue, green, red and alpha per pixel, rows at a stride),
// merge a colour chain with a soft mask or stencil mask, and un-premultiply
// colours of a soft mask with /Matte.

#include "pdf/image/image_scanline.h"

#include <array>

namespace pdf {

class TPDFImageDataSource : public IPDFImageScanlineSource {
 public:
  TPDFImageDataSource(TPDFScanlineSourceRef source, int32_t width);
  int32_t GetComponentCount() override { return 0; }
  bool HasAlpha() override { return false; }
  void FillBuffer(TPDFScanline& buffer, int32_t scanlineCount) override = 0;
  // One row: FillBuffer of one row.
  void GetNextScanline(TPDFScanline& buffer) override { FillBuffer(buffer, 1); }

 protected:
  TPDFScanlineSourceRef FSource;
  TPDFScanline FSourceScanline;
  int32_t FWidth;
};

class TPDFRGBImageDataSource : public TPDFImageDataSource {
 public:
  TPDFRGBImageDataSource(TPDFScanlineSourceRef source, int32_t componentCount, int32_t stride, int32_t width);
  int32_t GetComponentCount() override { return FComponentCount; }
  void FillBuffer(TPDFScanline& buffer, int32_t scanlineCount) override;

 protected:
  int32_t FComponentCount;
  int32_t FStride;
  // The source, when it writes its rows into the buffer itself.
  IPDFImageRowWriter* FRowWriter = nullptr;
};

class TPDFBGRImageDataSource : public TPDFRGBImageDataSource {
 public:
  using TPDFRGBImageDataSource::TPDFRGBImageDataSource;
  void FillBuffer(TPDFScanline& buffer, int32_t scanlineCount) override;
};

class TPDFColorKeyMaskedImageDataSource : public TPDFImageDataSource {
 public:
  using TPDFImageDataSource::TPDFImageDataSource;
  int32_t GetComponentCount() override { return 4; }
  bool HasAlpha() override { return true; }
  void FillBuffer(TPDFScanline& buffer, int32_t scanlineCount) override;
};

class TPDFTransparentImageDataSource : public TPDFImageDataSource, public IPDFImageSectionScanlineSource {
 public:
  TPDFTransparentImageDataSource(TPDFScanlineSourceRef source, int32_t width, TPDFScanlineSourceRef maskSource);
  int32_t GetComponentCount() override { return 4; }
  bool HasAlpha() override { return true; }
  void FillBuffer(TPDFScanline& buffer, int32_t scanlineCount) override;
  void FillSection(TPDFScanline& buffer, int32_t scanlineCount, int32_t index) override;

 protected:
  // The colour of one pixel from its colour bytes and mask byte.
  virtual void WritePixel(const uint8_t* color, uint8_t mask, uint8_t* out);

  TPDFScanline FMaskScanline;
  TPDFScanlineSourceRef FMaskSource;
  std::vector<TPDFScanline> FSections;
};

class TPDFTransparentMatteImageDataSource : public TPDFTransparentImageDataSource {
 public:
  TPDFTransparentMatteImageDataSource(TPDFScanlineSourceRef source, std::vector<double> matte, int32_t width,
                                      TPDFScanlineSourceRef maskSource);
  // The un-premultiplied byte of a stored component under alpha and matte.
  static uint8_t Unpremultiply(uint8_t component, uint8_t alpha, double matte);

 protected:
  void WritePixel(const uint8_t* color, uint8_t mask, uint8_t* out) override;

 private:
  std::vector<double> FMatte;
};

}  // namespace pdf

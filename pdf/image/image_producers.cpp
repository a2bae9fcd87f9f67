#include "pdf/image/image_producers.h"

#include <algorithm>
#include <cstring>

namespace pdf {

TPDFImageDataSource::TPDFImageDataSource(TPDFScanlineSourceRef source, int32_t width)
    : FSource(std::move(source)), FWidth(width) {
  FSourceScanline.resize(size_t(FWidth) * size_t(std::max(FSource->GetComponentCount(), 1)));
}

TPDFRGBImageDataSource::TPDFRGBImageDataSource(TPDFScanlineSourceRef source, int32_t componentCount, int32_t stride,
                                               int32_t width)
    : TPDFImageDataSource(std::move(source), width), FComponentCount(componentCount), FStride(stride) {}

void TPDFRGBImageDataSource::FillBuffer(TPDFScanline& buffer, int32_t scanlineCount) {
  const size_t row = size_t(FWidth) * size_t(FComponentCount);
  for (int32_t y = 0; y < scanlineCount; ++y) {
    FSource->GetNextScanline(FSourceScanline);
    std::memcpy(buffer.data() + size_t(y) * size_t(FStride), FSourceScanline.data(), row);
  }
}

void TPDFBGRImageDataSource::FillBuffer(TPDFScanline& buffer, int32_t scanlineCount) {
  const size_t n = size_t(FComponentCount);
  for (int32_t y = 0; y < scanlineCount; ++y) {
    FSource->GetNextScanline(FSourceScanline);
    uint8_t* out = buffer.data() + size_t(y) * size_t(FStride);
    const uint8_t* in = FSourceScanline.data();
    if (n == 3) {
      for (int32_t x = 0; x < FWidth; ++x, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    } else if (n == 4) {
      for (int32_t x = 0; x < FWidth; ++x, in += 4, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
      }
    } else {
      for (int32_t x = 0; x < FWidth; ++x, in += n, out += n)
        for (size_t c = 0; c < n; ++c) out[c] = in[n - 1 - c];
    }
  }
}

void TPDFColorKeyMaskedImageDataSource::FillBuffer(TPDFScanline& buffer, int32_t scanlineCount) {
  for (int32_t y = 0; y < scanlineCount; ++y) {
    FSource->GetNextScanline(FSourceScanline);
    uint8_t* out = buffer.data() + size_t(y) * size_t(FWidth) * 4;
    const uint8_t* in = FSourceScanline.data();
    for (int32_t x = 0; x < FWidth; ++x, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = in[3];
    }
  }
}

TPDFTransparentImageDataSource::TPDFTransparentImageDataSource(TPDFScanlineSourceRef source, int32_t width,
                                                               TPDFScanlineSourceRef maskSource)
    : TPDFImageDataSource(std::move(source), width), FMaskSource(std::move(maskSource)) {
  FMaskScanline.resize(size_t(FWidth) * size_t(std::max(FMaskSource->GetComponentCount(), 1)));
}

void TPDFTransparentImageDataSource::WritePixel(const uint8_t* color, uint8_t mask, uint8_t* out) {
  out[0] = color[2];
  out[1] = color[1];
  out[2] = color[0];
  out[3] = mask;
}

void TPDFTransparentImageDataSource::FillBuffer(TPDFScanline& buffer, int32_t scanlineCount) {
  const size_t step = FSource->HasAlpha() ? 4 : 3;
  const size_t maskStep = size_t(std::max(FMaskSource->GetComponentCount(), 1));
  for (int32_t y = 0; y < scanlineCount; ++y) {
    FSource->GetNextScanline(FSourceScanline);
    FMaskSource->GetNextScanline(FMaskScanline);
    uint8_t* out = buffer.data() + size_t(y) * size_t(FWidth) * 4;
    for (size_t x = 0; x < size_t(FWidth); ++x, out += 4)
      WritePixel(FSourceScanline.data() + x * step, FMaskScanline[x * maskStep], out);
  }
}

void TPDFTransparentImageDataSource::FillSection(TPDFScanline& buffer, int32_t scanlineCount, int32_t index) {
  if (buffer.empty() || index < 0) return;
  if (size_t(index) < FSections.size() && FSections[size_t(index)].size() == buffer.size()) {
    std::memcpy(buffer.data(), FSections[size_t(index)].data(), buffer.size());
    return;
  }
  FillBuffer(buffer, scanlineCount);
  if (size_t(index) < FSections.size())
    FSections[size_t(index)] = buffer;
  else
    FSections.push_back(buffer);
}

TPDFTransparentMatteImageDataSource::TPDFTransparentMatteImageDataSource(TPDFScanlineSourceRef source,
                                                                         std::vector<double> matte, int32_t width,
                                                                         TPDFScanlineSourceRef maskSource)
    : TPDFTransparentImageDataSource(std::move(source), width, std::move(maskSource)), FMatte(std::move(matte)) {
  FMatte.resize(3, 0.0);
}

uint8_t TPDFTransparentMatteImageDataSource::Unpremultiply(uint8_t component, uint8_t alpha, double matte) {
  if (alpha == 0) return 255;
  const float c = float(component) / 255.0f;
  const float a = float(alpha) / 255.0f;
  const float m = float(matte);
  const float v = std::clamp(m + (c - m) / a, 0.0f, 1.0f);
  return uint8_t(v * 255.0f);
}

void TPDFTransparentMatteImageDataSource::WritePixel(const uint8_t* color, uint8_t mask, uint8_t* out) {
  out[0] = Unpremultiply(color[2], mask, FMatte[2]);
  out[1] = Unpremultiply(color[1], mask, FMatte[1]);
  out[2] = Unpremultiply(color[0], mask, FMatte[0]);
  out[3] = mask;
}

}  // namespace pdf

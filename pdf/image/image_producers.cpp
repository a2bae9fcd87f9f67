/*
 * Pulls decoded rows from a source, one after another, and lays them out in the caller's buffer,
 * turning the component order round and joining mask bytes as alpha where a producer calls for it.
 * Sources are read by next-row calls, so fills must be asked for from the top of the image down;
 * FillSection can repeat a section because it keeps a copy. Scratch rows are reused between calls,
 * so one object serves one caller at a time. The matte variant keeps the transparent fill loop and
 * changes the per-pixel step through the virtual WritePixel.
 */
#include "pdf/image/image_producers.h"

#include <algorithm>
#include <cstring>

namespace pdf {

TPDFImageDataSource::TPDFImageDataSource(TPDFScanlineSourceRef source, int32_t width)
    : FSource(std::move(source)), FWidth(width) {
  // The parameter is empty after the move, so the member is asked. A source reporting 0 components
  // still gets one byte per pixel.
  FSourceScanline.resize(size_t(FWidth) * size_t(std::max(FSource->GetComponentCount(), 1)));
}

TPDFRGBImageDataSource::TPDFRGBImageDataSource(TPDFScanlineSourceRef source, int32_t componentCount, int32_t stride,
                                               int32_t width)
    : TPDFImageDataSource(std::move(source), width), FComponentCount(componentCount), FStride(stride) {
  // A source of rows of this layout writes them into the buffer itself.
  if (FSource->GetComponentCount() == FComponentCount && size_t(FStride) >= size_t(FWidth) * size_t(FComponentCount))
    FRowWriter = dynamic_cast<IPDFImageRowWriter*>(FSource.get());
}

void TPDFRGBImageDataSource::FillBuffer(TPDFScanline& buffer, int32_t scanlineCount) {
  if (FRowWriter) {
    FRowWriter->WriteNextScanlines(buffer.data(), size_t(FStride), scanlineCount);
    return;
  }
  // Pixel bytes of a row without the stride's padding: width 5 at 3 components copies 15 bytes,
  // and with a stride of 16 the row's last byte stays as it was.
  const size_t row = size_t(FWidth) * size_t(FComponentCount);
  for (int32_t y = 0; y < scanlineCount; ++y) {
    FSource->GetNextScanline(FSourceScanline);
    std::memcpy(buffer.data() + size_t(y) * size_t(FStride), FSourceScanline.data(), row);
  }
}

namespace {

// One row's pixels with their components in reverse order (for four the
// first three only); `in` may be `out`.
void ReverseComponents(const uint8_t* in, uint8_t* out, int32_t width, size_t n) {
  if (n == 3) {
    for (int32_t x = 0; x < width; ++x, in += 3, out += 3) {
      // The components are read before the first is written, so a row can be turned round in
      // place.
      const uint8_t r = in[0], g = in[1], b = in[2];
      out[0] = b;
      out[1] = g;
      out[2] = r;
    }
  } else if (n == 4) {
    for (int32_t x = 0; x < width; ++x, in += 4, out += 4) {
      const uint8_t r = in[0], g = in[1], b = in[2], a = in[3];
      out[0] = b;
      out[1] = g;
      out[2] = r;
      out[3] = a;
    }
  } else if (n == 1) {
    if (in != out) std::memcpy(out, in, size_t(width));
  } else if (in != out) {
    // Mirrored copying needs distinct buffers: in place it would read components already
    // overwritten, so that case swaps instead.
    for (int32_t x = 0; x < width; ++x, in += n, out += n)
      for (size_t c = 0; c < n; ++c) out[c] = in[n - 1 - c];
  } else {
    for (int32_t x = 0; x < width; ++x, out += n) std::reverse(out, out + n);
  }
}

}  // namespace

void TPDFBGRImageDataSource::FillBuffer(TPDFScanline& buffer, int32_t scanlineCount) {
  const size_t n = size_t(FComponentCount);
  if (FRowWriter) {
    // The rows in place, then their components turned round there, a few
    // rows at a time while they are in the cache.
    constexpr int32_t kRows = 16;
    // 40 rows go as 16, 16 and 8; the last batch is cut to the caller's count.
    for (int32_t y = 0; y < scanlineCount; y += kRows) {
      const int32_t rows = std::min(kRows, scanlineCount - y);
      uint8_t* first = buffer.data() + size_t(y) * size_t(FStride);
      FRowWriter->WriteNextScanlines(first, size_t(FStride), rows);
      // A single component has no order to turn, so such rows stay as written.
      for (int32_t r = 0; r < rows && n > 1; ++r) {
        uint8_t* row = first + size_t(r) * size_t(FStride);
        ReverseComponents(row, row, FWidth, n);
      }
    }
    return;
  }
  for (int32_t y = 0; y < scanlineCount; ++y) {
    FSource->GetNextScanline(FSourceScanline);
    ReverseComponents(FSourceScanline.data(), buffer.data() + size_t(y) * size_t(FStride), FWidth, n);
  }
}

void TPDFColorKeyMaskedImageDataSource::FillBuffer(TPDFScanline& buffer, int32_t scanlineCount) {
  for (int32_t y = 0; y < scanlineCount; ++y) {
    FSource->GetNextScanline(FSourceScanline);
    // Rows stand 4 * width bytes apart without padding, and four source bytes are taken per pixel,
    // so the source must deliver four components.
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
  // Sized by the mask's own component count, which may differ from the colour's; the width is
  // shared.
  FMaskScanline.resize(size_t(FWidth) * size_t(std::max(FMaskSource->GetComponentCount(), 1)));
}

void TPDFTransparentImageDataSource::WritePixel(const uint8_t* color, uint8_t mask, uint8_t* out) {
  out[0] = color[2];
  out[1] = color[1];
  out[2] = color[0];
  out[3] = mask;
}

void TPDFTransparentImageDataSource::FillBuffer(TPDFScanline& buffer, int32_t scanlineCount) {
  // A fourth colour byte is stepped over: the output's alpha comes from the mask alone.
  const size_t step = FSource->HasAlpha() ? 4 : 3;
  const size_t maskStep = size_t(std::max(FMaskSource->GetComponentCount(), 1));
  for (int32_t y = 0; y < scanlineCount; ++y) {
    FSource->GetNextScanline(FSourceScanline);
    // One mask row per colour row keeps the two sources in step.
    FMaskSource->GetNextScanline(FMaskScanline);
    uint8_t* out = buffer.data() + size_t(y) * size_t(FWidth) * 4;
    for (size_t x = 0; x < size_t(FWidth); ++x, out += 4)
      WritePixel(FSourceScanline.data() + x * step, FMaskScanline[x * maskStep], out);
  }
}

void TPDFTransparentImageDataSource::FillSection(TPDFScanline& buffer, int32_t scanlineCount, int32_t index) {
  if (buffer.empty() || index < 0) return;
  // A kept section is replayed without reading the sources, whose rows have already gone by. New
  // indices must arrive as 0, 1, 2 and so on, since a new section is appended at the end.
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
  // WritePixel reads three entries unchecked; missing ones become 0, extra ones are dropped.
  FMatte.resize(3, 0.0);
}

uint8_t TPDFTransparentMatteImageDataSource::Unpremultiply(uint8_t component, uint8_t alpha, double matte) {
  // Keeps the division below from a zero divisor; at alpha 0 the colour does not show.
  if (alpha == 0) return 255;
  const float c = float(component) / 255.0f;
  const float a = float(alpha) / 255.0f;
  const float m = float(matte);
  // Component 100 at alpha 128 and matte 0 gives 0.392 / 0.502 = 0.781, so byte 199. With matte 1
  // the result is about -0.21, which the clamp turns into 0.
  const float v = std::clamp(m + (c - m) / a, 0.0f, 1.0f);
  return uint8_t(v * 255.0f);
}

// Colour bytes and matte entries share one order, so each is paired by the same index while the
// output runs in reverse.
void TPDFTransparentMatteImageDataSource::WritePixel(const uint8_t* color, uint8_t mask, uint8_t* out) {
  out[0] = Unpremultiply(color[2], mask, FMatte[2]);
  out[1] = Unpremultiply(color[1], mask, FMatte[1]);
  out[2] = Unpremultiply(color[0], mask, FMatte[0]);
  out[3] = mask;
}

}  // namespace pdf

/*
 * Turns a JPEG 2000 image into rows of interleaved 8-bit pixels, colour first and opacity last.
 * The factory opens the image and settles the component count; the constructor then picks a
 * channel for each output byte and builds a lookup table from stored sample to byte. Rows are
 * pulled strictly top to bottom. The row counter moves forward through the tile rows, and just one
 * decoded tile row is held at a time.
 */
#include "pdf/image/jpx_scanline_source.h"

#include <algorithm>

#include "pdf/core/pdf_task.h"

namespace pdf {

// FSelected keeps pointers into the image's channel list, so they stay valid only while FImage
// holds the image.
TPDFJPXImageScanlineSource::TPDFJPXImageScanlineSource(std::shared_ptr<const TJPXImage> image, bool hasAlpha,
                                                       int32_t componentCount, TJPXDecodeOptions options)
    : FImage(std::move(image)), FHasAlpha(hasAlpha), FComponentCount(std::max(componentCount, 1)), FOptions(options) {
  const auto& channels = FImage->Channels();
  std::vector<const TJPXChannel*> colour;
  const TJPXChannel* alpha = nullptr;
  for (const TJPXChannel& ch : channels) {
    if (ch.FType == 1 || ch.FType == 2) {
      if (!alpha) alpha = &ch;
    } else {
      colour.push_back(&ch);
    }
  }
  // With no channel marked as opacity, the last one serves and leaves the colour list. A lone
  // channel is then put back as colour too, so it fills both roles.
  if (hasAlpha && !alpha && !channels.empty()) {
    alpha = &channels.back();
    if (!colour.empty() && colour.back() == alpha) colour.pop_back();
  }
  if (colour.empty() && !channels.empty()) colour.push_back(&channels.front());
  const int32_t colourCount = FComponentCount - (hasAlpha ? 1 : 0);
  // Too few colour channels repeat the last one: a grey image asked for three components gives
  // grey three times. Surplus ones are dropped.
  for (int32_t i = 0; i < colourCount; ++i) FSelected.push_back(colour[size_t(std::min<int32_t>(i, int32_t(colour.size()) - 1))]);
  if (hasAlpha) FSelected.push_back(alpha);
  for (const TJPXChannel* ch : FSelected) {
    // From the component's stored sample to the output byte.
    const TJPXComponentInfo& info = FImage->Components()[size_t(ch->FComponent)];
    const int32_t inputs = 1 << info.FPrecision;
    std::vector<uint8_t> table(static_cast<size_t>(inputs));
    const int64_t top = (int64_t(1) << ch->FPrecision) - 1;
    const std::vector<int32_t>* palette = ch->FPaletteColumn >= 0 ? &FImage->PaletteColumn(ch->FPaletteColumn) : nullptr;
    // Signed samples are stored shifted up, so the shift is undone before indexing the palette:
    // with 8 bits, stored 130 means entry 2, and stored 100 clamps to entry 0.
    const int32_t bias = info.FIsSigned ? 1 << (info.FPrecision - 1) : 0;
    for (int32_t v = 0; v < inputs; ++v) {
      int64_t s = v;
      if (palette) s = (*palette)[size_t(std::clamp<int32_t>(v - bias, 0, int32_t(palette->size()) - 1))];
      // Adding half the divisor rounds to nearest: at 10 bits, 512 gives (261120 + 1023) / 2046 =
      // 128.
      table[size_t(v)] = uint8_t((s * 255 * 2 + top) / (2 * top));
    }
    FTables.push_back(std::move(table));
  }
}

void TPDFJPXImageScanlineSource::LoadTileRow(int32_t tileRow) {
  // Dropping the previous row first avoids holding two decoded tile rows at once.
  FTiles.clear();
  const int32_t across = FImage->TilesAcross();
  std::vector<std::vector<TJPXPlane>> tiles(static_cast<size_t>(across));
  // Each call writes only its own slot, so tiles can be decoded in parallel without a lock.
  auto decode = [&](int32_t i) { tiles[size_t(i)] = FImage->DecodeTile(tileRow * across + i, FOptions); };
  if (FOptions.FParallel && across > 1) TPDFTask::ForEach(0, across, decode);
  else
    for (int32_t i = 0; i < across; ++i) decode(i);
  FTiles = std::move(tiles);
  FTileRow = tileRow;
}

void TPDFJPXImageScanlineSource::GetNextScanline(TPDFScanline& result) {
  const int32_t width = FImage->Width();
  const size_t n = size_t(FComponentCount);
  if (result.size() < size_t(width) * n) result.resize(size_t(width) * n);
  if (FRow >= FImage->Height()) {
    std::fill(result.begin(), result.begin() + long(size_t(width) * n), uint8_t(0));
    ++FRow;
    return;
  }
  // The reference-grid row shown, and the tile row holding it.
  const int32_t sx = FImage->StepX(), sy = FImage->StepY();
  const int64_t gy = int64_t(FImage->GridY0() + FRow) * sy;
  int32_t area[4];
  int32_t tileRow = FTileRow < 0 ? 0 : FTileRow;
  // The search resumes from the loaded tile row, since rows only advance, and stops at the last
  // one.
  for (;;) {
    FImage->TileArea(tileRow * FImage->TilesAcross(), area);
    if (gy < area[3] || tileRow + 1 >= FImage->TilesDown()) break;
    ++tileRow;
  }
  if (tileRow != FTileRow) LoadTileRow(tileRow);
  const int32_t ox0 = FImage->GridX0();
  for (int32_t t = 0; t < FImage->TilesAcross(); ++t) {
    FImage->TileArea(tileRow * FImage->TilesAcross() + t, area);
    const std::vector<TJPXPlane>& planes = FTiles[size_t(t)];
    // Output columns whose grid position lies in this tile.
    const int32_t first = std::max(0, int32_t((int64_t(area[0]) + sx - 1) / sx) - ox0);
    const int32_t end = std::min(width, int32_t((int64_t(area[2]) + sx - 1) / sx) - ox0);
    for (size_t k = 0; k < n; ++k) {
      const TJPXChannel* ch = FSelected[k];
      const TJPXComponentInfo& info = FImage->Components()[size_t(ch->FComponent)];
      const TJPXPlane& p = planes[size_t(ch->FComponent)];
      const std::vector<uint8_t>& table = FTables[k];
      if (p.FWidth <= 0 || p.FHeight <= 0) continue;
      // Division rounds down and may land before the plane: gy 5 with FYRsiz 2 gives 2, and if FY0
      // is 3 the clamp turns -1 into row 0.
      const int32_t py = std::clamp(int32_t(gy / info.FYRsiz) - p.FY0, 0, p.FHeight - 1);
      const uint16_t* row = p.FSamples.data() + size_t(py) * size_t(p.FWidth);
      uint8_t* out = result.data() + k;
      if (info.FXRsiz == 1 && sx == 1) {
        for (int32_t x = first; x < end; ++x)
          out[size_t(x) * n] = table[row[std::clamp(x + ox0 - p.FX0, 0, p.FWidth - 1)]];
      } else {
        for (int32_t x = first; x < end; ++x) {
          const int64_t gx = int64_t(x + ox0) * sx;
          out[size_t(x) * n] = table[row[std::clamp(int32_t(gx / info.FXRsiz) - p.FX0, 0, p.FWidth - 1)]];
        }
      }
    }
  }
  ++FRow;
  // Later calls take the zero-filling branch and need no tiles.
  if (FRow >= FImage->Height()) FTiles.clear();
}

TPDFJPXColorInfo PDFJPXColorInfo(const TJPXImage& image) {
  TPDFJPXColorInfo info;
  info.FIccProfile = image.IccProfile();
  info.FHasOpacity = image.HasOpacity();
  int32_t colour = image.ColorChannelCount();
  // A known enumerated space overrides the channel count; otherwise the count decides, with two
  // channels falling to grey and five to CMYK.
  switch (image.EnumeratedColorSpace()) {
    case 17: colour = 1; break;             // greyscale
    case 16: case 18: colour = 3; break;    // sRGB, sYCC
    case 12: colour = 4; break;             // CMYK
    default: break;
  }
  if (colour >= 4) info.FColorSpace = "DeviceCMYK", info.FComponents = 4;
  else if (colour >= 3) info.FColorSpace = "DeviceRGB", info.FComponents = 3;
  else info.FColorSpace = "DeviceGray", info.FComponents = 1;
  return info;
}

std::shared_ptr<TPDFJPXImageScanlineSource> PDFCreateJPXScanlineSource(std::span<const uint8_t> data, int32_t width,
                                                                       int32_t height, int32_t colorSpaceComponents,
                                                                       int32_t smaskInData) {
  std::shared_ptr<const TJPXImage> image = TJPXImage::DecodeImage(data, TPDFLimits::Default(), width, height);
  const int32_t colour = colorSpaceComponents > 0 ? colorSpaceComponents : PDFJPXColorInfo(*image).FComponents;
  // An unmarked surplus channel also counts as opacity: four channels against three colour
  // components give four bytes per pixel.
  const bool alpha = (smaskInData == 1 || smaskInData == 2) &&
                     (image->HasOpacity() || int32_t(image->Channels().size()) > colour);
  return std::make_shared<TPDFJPXImageScanlineSource>(image, alpha, colour + (alpha ? 1 : 0));
}

}  // namespace pdf

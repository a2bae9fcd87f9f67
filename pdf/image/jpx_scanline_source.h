#pragma once
// The row source of a JPEG 2000 image: one tile row decoded at a time (its
// tiles in parallel), rows of 8-bit interleaved samples at the image's grid
// width. Components sub-sampled on the grid are replicated onto it; samples
// are scaled from their precision (v × 255 / (2^p − 1), rounded) after signed
// ones are shifted by 2^(p−1).

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pdf/document/pdf_image_scanline.h"
#include "pdf/image/jpx_image.h"

namespace pdf {

class TPDFJPXImageScanlineSource : public IPDFImageScanlineSource {
 public:
  // `componentCount` bytes per pixel: the first colour channels of the image
  // (the last one repeated when the image has fewer), then, with `hasAlpha`,
  // its opacity channel (the last channel when none is defined).
  TPDFJPXImageScanlineSource(std::shared_ptr<const TJPXImage> image, bool hasAlpha, int32_t componentCount,
                             TJPXDecodeOptions options = {});

  int32_t GetComponentCount() override { return FComponentCount; }
  bool HasAlpha() override { return FHasAlpha; }
  // Rows after the last one are zero.
  void GetNextScanline(TPDFScanline& result) override;

  int32_t Width() const noexcept { return FImage->Width(); }
  int32_t Height() const noexcept { return FImage->Height(); }
  // The decoded structure the rows come from (another source may share it).
  const std::shared_ptr<const TJPXImage>& Image() const noexcept { return FImage; }

 private:
  void LoadTileRow(int32_t tileRow);

  std::shared_ptr<const TJPXImage> FImage;
  bool FHasAlpha;
  int32_t FComponentCount;
  TJPXDecodeOptions FOptions;
  int32_t FRow = 0;
  int32_t FTileRow = -1;
  std::vector<std::vector<TJPXPlane>> FTiles;  // planes of the current tile row, per tile
  // Per output byte: the channel it shows and a table from sample to byte.
  std::vector<const TJPXChannel*> FSelected;
  std::vector<std::vector<uint8_t>> FTables;
};

// What an image dictionary without /ColorSpace takes from the JPEG 2000 data:
// the device space of the JP2 colour box (or of the colour channel
// count: 1 grey, 3 RGB, 4 CMYK), and the ICC profile when the file has one.
struct TPDFJPXColorInfo {
  std::string FColorSpace;  // "DeviceGray", "DeviceRGB", "DeviceCMYK"
  int32_t FComponents = 0;
  std::vector<uint8_t> FIccProfile;
  bool FHasOpacity = false;
};
TPDFJPXColorInfo PDFJPXColorInfo(const TJPXImage& image);

// The row source of an image XObject's /JPXDecode data: `colorSpaceComponents`
// from its /ColorSpace (0: the JP2's own); with /SMaskInData 1 or 2 the
// opacity channel follows the colour as alpha (the soft mask). Raises
// EJPXException ("Invalid format") for data that cannot be decoded or whose
// grid is larger than /Width × /Height.
std::shared_ptr<TPDFJPXImageScanlineSource> PDFCreateJPXScanlineSource(std::span<const uint8_t> data, int32_t width,
                                                                       int32_t height, int32_t colorSpaceComponents,
                                                                       int32_t smaskInData);

}  // namespace pdf

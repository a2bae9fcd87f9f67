#pragma once
// JPEG 2000 decoding (ITU-T T.800 Part 1 and its JP2 file format, as PDF's
// /JPXDecode uses them): the file's boxes and the code stream's markers are
// read into a TJPXImage; its tiles are decoded on request (packets, tier-1
// coefficient decoding, dequantisation, inverse wavelets, component
// transformation) into samples at the components' own precision.
//
// Every failure, and every Part 2 extension (custom wavelets, array-based
// component transformations, their markers), raises EJPXException with the
// text "Invalid format"; no samples are guessed.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_limits.h"

namespace pdf {

class EJPXException : public EPDFException {
 public:
  EJPXException();
};

// One component's samples. Signed components are stored shifted by
// 2^(precision - 1), so every value lies in 0 .. 2^precision - 1.
struct TJPXPlane {
  int32_t FX0 = 0, FY0 = 0;          // position of sample (0, 0) in the component's own coordinates
  int32_t FWidth = 0, FHeight = 0;
  int32_t FPrecision = 8;
  bool FIsSigned = false;
  std::vector<uint16_t> FSamples;   // row-major, FWidth × FHeight
};

struct TJPXComponentInfo {
  int32_t FPrecision = 8;
  bool FIsSigned = false;
  int32_t FXRsiz = 1, FYRsiz = 1;
};

// One output channel after the JP2 palette, component mapping and channel
// definitions: a code-stream component, directly or through a palette column.
struct TJPXChannel {
  int32_t FComponent = 0;
  int32_t FPaletteColumn = -1;  // -1: the component's samples themselves
  int32_t FPrecision = 8;
  bool FIsSigned = false;
  int32_t FType = 0;            // 0 colour, 1 opacity, 2 premultiplied opacity, 65535 not given
  int32_t FAssociation = 0;     // 1.. the colour it belongs to, 0 the whole image, 65535 none
};

// Options of one decoding.
struct TJPXDecodeOptions {
  // Tiles, code-blocks, wavelet passes and the component stage on the task pool.
  bool FParallel = true;
};

class TJPXImage {
 public:
  // Reads a JP2 file (or a JPX file built the same way) or a bare code stream.
  // `expectedWidth` and `expectedHeight` (0: not known) bound the image's
  // grid: a larger grid is refused before anything is allocated.
  static std::unique_ptr<TJPXImage> DecodeImage(std::span<const uint8_t> data,
                                                const TPDFLimits& limits = TPDFLimits::Default(),
                                                int64_t expectedWidth = 0, int64_t expectedHeight = 0);
  ~TJPXImage();

  // The image as rows show it: the reference grid at the finest spacing of
  // the components (StepX, StepY; 1 unless every component is sub-sampled),
  // from (GridX0, GridY0) in those units.
  int32_t Width() const noexcept;
  int32_t Height() const noexcept;
  int32_t GridX0() const noexcept;
  int32_t GridY0() const noexcept;
  int32_t StepX() const noexcept;
  int32_t StepY() const noexcept;
  int32_t TilesAcross() const noexcept;
  int32_t TilesDown() const noexcept;
  int32_t TileCount() const noexcept { return TilesAcross() * TilesDown(); }
  // The reference-grid area of one tile: x0, y0, x1, y1.
  void TileArea(int32_t tile, int32_t area[4]) const noexcept;
  const std::vector<TJPXComponentInfo>& Components() const noexcept;

  // Output channels: colour channels by association, then opacity.
  const std::vector<TJPXChannel>& Channels() const noexcept;
  int32_t ColorChannelCount() const noexcept;
  bool HasOpacity() const noexcept;
  // The palette entries of column `column` (raw values at the column's precision).
  const std::vector<int32_t>& PaletteColumn(int32_t column) const;
  // JP2 colour box: enumerated space (16 sRGB, 17 grey, 18 sYCC,
  // 12 CMYK, ...; 0 when none) and the ICC profile (empty when none).
  int32_t EnumeratedColorSpace() const noexcept;
  const std::vector<uint8_t>& IccProfile() const noexcept;

  // The whole image as one interleaved 8-bit buffer of Width × Height pixels
  // of `componentCount` bytes (every channel, colour then opacity, scaled
  // from its precision). `maxSize` (0: none) bounds the buffer.
  static std::vector<uint8_t> Decode(std::span<const uint8_t> data, int32_t& componentCount,
                                     const TPDFLimits& limits = TPDFLimits::Default(), int64_t maxSize = 0);

  // Decodes one tile: one plane per code-stream component, in the
  // component's coordinates of that tile. Thread-safe for different tiles.
  std::vector<TJPXPlane> DecodeTile(int32_t tile, const TJPXDecodeOptions& options = {}) const;
  // Decodes every tile: one plane per code-stream component over the whole image.
  std::vector<TJPXPlane> DecodeComponents(const TJPXDecodeOptions& options = {}) const;
  // The output channels' samples (palette applied), in channel order.
  std::vector<TJPXPlane> DecodeChannels(const TJPXDecodeOptions& options = {}) const;

  struct TState;

 private:
  TJPXImage();
  std::unique_ptr<TState> FState;
};

// Installs the decoder of /JPXDecode among the image codecs: the filter's
// output is the image's channels (colour by association, then opacity),
// interleaved, one byte each (samples scaled from their precision).
void PDFRegisterJPXCodec();

}  // namespace pdf

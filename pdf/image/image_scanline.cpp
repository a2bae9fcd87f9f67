/*
 * Turns the sample bytes of an image into rows of 8-bit components, pulled one at a time through a
 * chain of sources. At the bottom, a common source owns the bytes and a running offset, and a
 * decoder unpacks the row at that offset, adding an alpha byte when a colour key is present.
 * Decorators wrap a source: each call fetches one row from the inner source and rewrites its
 * bytes, either in place or from a buffer of their own into the caller's. Nothing here resizes the
 * caller's row, so it must already hold width × GetComponentCount() bytes of the outermost source.
 * Rows come strictly in order, because each fetch moves the shared offset on. The factory calls at
 * the end go to whichever factory is currently installed.
 */
#include "pdf/image/image_scanline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdf/image/image_resampling.h"
#include "pdf/image/mq_rounding.h"

namespace pdf {

namespace {

// Both ends belong to the range, so a key of {5, 5} matches exactly 5, and a reversed range such
// as {1, 0} matches no value.
bool InRange(const TDoubleRange& range, double value) { return range.Min <= value && value <= range.Max; }

}  // namespace

// --- Sample decoders ---------------------------------------------------------

TPDFImageScanlineDecoder::TPDFImageScanlineDecoder(IPDFDocumentImage& image, int32_t componentCount)
    : TPDFImageScanlineDecoder(image.GetWidth(), componentCount, image.GetColorKeyMask()) {}

// FIsColorKeyPresent is computed from FColorKey, not from the moved-out parameter, which relies on
// FColorKey being declared first. Presence is decided before the padding below, so a mask that is
// too short still produces an alpha byte, 255 for every pixel.
TPDFImageScanlineDecoder::TPDFImageScanlineDecoder(int32_t width, int32_t componentCount, TDoubleRanges colorKey)
    : FColorKey(std::move(colorKey)),
      FComponentCount(std::max(componentCount, 1)),
      FIsColorKeyPresent(!FColorKey.empty()),
      FWidth(std::max(width, 0)) {
  // Every component needs a range; a shorter mask matches nothing.
  if (FIsColorKeyPresent && int32_t(FColorKey.size()) < FComponentCount)
    FColorKey.resize(size_t(FComponentCount), TDoubleRange{1, 0});
}

std::shared_ptr<IPDFImageScanlineDecoder> TPDFImageScanlineDecoder::CreateImageScanlineDecoder(
    IPDFDocumentImage& image, int32_t componentCount) {
  const int32_t bits = image.GetBitsPerComponent();
  // Depths other than 1, 2, 4 and 16 fall through to one byte per sample.
  if (bits == 1 || bits == 2 || bits == 4)
    return std::make_shared<TPDFNonByteAlignedImageScanlineDecoder>(image, componentCount);
  return std::make_shared<TPDFByteAlignedImageScanlineDecoder>(image, componentCount, bits == 16 ? 2 : 1);
}

TPDFNonByteAlignedImageScanlineDecoder::TPDFNonByteAlignedImageScanlineDecoder(IPDFDocumentImage& image,
                                                                               int32_t componentCount)
    : TPDFImageScanlineDecoder(image, componentCount), FBitsPerComponent(image.GetBitsPerComponent()) {
  // The factor stretches the largest sample to exactly 255: 4 bits give mask 15 and factor 17, 2
  // bits give 3 and 85, 1 bit gives 1 and 255. The division is exact only for these depths.
  FMask = (1 << FBitsPerComponent) - 1;
  FFactor = 255 / FMask;
  // Each row starts on a byte boundary, so its bits are rounded up to whole bytes: 5 pixels of 3
  // components at 2 bits are 30 bits, hence 4 bytes. The product is formed in 64 bits so that a
  // wide row does not overflow before the division.
  FAlignedStride = int32_t((int64_t(FComponentCount) * FWidth * FBitsPerComponent + 7) / 8);
}

void TPDFNonByteAlignedImageScanlineDecoder::DecodeScanline(TPDFScanline& result,
                                                            const std::vector<uint8_t>& sourceData,
                                                            int64_t sourceOffset) {
  const int64_t size = int64_t(sourceData.size());
  if (IsPackedBits() && sourceOffset >= 0) {
    // One byte gives eight samples; beyond the data every bit reads as set.
    int32_t x = 0;
    for (int64_t at = sourceOffset; x < FWidth; ++at) {
      const uint32_t byte = at < size ? sourceData[size_t(at)] : 0xFFu;
      // The last byte of a row may hold fewer than eight pixels; its remaining bits are padding
      // and are not written out.
      const int32_t count = std::min(8, FWidth - x);
      for (int32_t k = 0; k < count; ++k) result[size_t(x + k)] = (byte >> (7 - k)) & 1 ? 255 : 0;
      x += count;
    }
    return;
  }
  // Counts in bits from the start of the data. As the depth divides 8 and rows begin on a byte, a
  // sample never straddles two bytes, so one shift and mask extracts it: at 2 bits with bit & 7
  // equal to 2, the shift is 4 and bits 5 and 4 are taken.
  int64_t bit = sourceOffset * 8;
  size_t out = 0;
  const int32_t n = FComponentCount;
  for (int32_t x = 0; x < FWidth; ++x) {
    bool matches = FIsColorKeyPresent;
    for (int32_t c = 0; c < n; ++c, bit += FBitsPerComponent) {
      const int64_t at = bit >> 3;
      // Beyond the data every bit reads as set.
      const int32_t value =
          at < size ? (sourceData[size_t(at)] >> (8 - FBitsPerComponent - int32_t(bit & 7))) & FMask : FMask;
      // The output is scaled, but the key is tested against the unscaled sample: a 4-bit sample of
      // 5 is written as 85 and compared as 5.
      result[out++] = uint8_t(value * FFactor);
      if (matches && !InRange(FColorKey[size_t(c)], value)) matches = false;
    }
    // A pixel turns transparent only if every component lies in its range; one component outside
    // keeps it opaque.
    if (FIsColorKeyPresent) result[out++] = matches ? 0 : 255;
  }
}

TPDFByteAlignedImageScanlineDecoder::TPDFByteAlignedImageScanlineDecoder(IPDFDocumentImage& image,
                                                                         int32_t componentCount, int32_t step)
    : TPDFImageScanlineDecoder(image, componentCount), FStep(step) {}

TPDFByteAlignedImageScanlineDecoder::TPDFByteAlignedImageScanlineDecoder(int32_t width, int32_t componentCount,
                                                                         TDoubleRanges colorKey)
    : TPDFImageScanlineDecoder(width, componentCount, std::move(colorKey)), FStep(1) {}

void TPDFByteAlignedImageScanlineDecoder::DecodeScanline(TPDFScanline& result, const std::vector<uint8_t>& sourceData,
                                                         int64_t sourceOffset) {
  const int64_t rowBytes = int64_t(FComponentCount) * FWidth;
  const int64_t size = int64_t(sourceData.size());
  // Without a key, 8-bit rows need no per-sample work. A row that does not lie wholly inside the
  // data becomes 255 throughout, including any bytes that are present, whereas the loop below
  // decides sample by sample.
  if (!FIsColorKeyPresent && FStep == 1) {
    if (sourceOffset >= 0 && sourceOffset + rowBytes <= size)
      std::memcpy(result.data(), sourceData.data() + sourceOffset, size_t(rowBytes));
    else
      std::memset(result.data(), 255, size_t(rowBytes));
    return;
  }
  int64_t at = sourceOffset;
  size_t out = 0;
  for (int32_t x = 0; x < FWidth; ++x) {
    bool matches = FIsColorKeyPresent;
    for (int32_t c = 0; c < FComponentCount; ++c, at += FStep) {
      // A 16-bit key compares the whole sample.
      int32_t raw;
      uint8_t value;
      // A 16-bit sample counts as present only if both its bytes are. Its high byte alone becomes
      // the output: bytes 0x12 0x34 are written as 0x12, while the key sees 0x1234, or 4660.
      if (at >= 0 && at + FStep <= size) {
        value = sourceData[size_t(at)];
        raw = FStep == 2 ? (int32_t(value) << 8) | sourceData[size_t(at + 1)] : value;
      } else {
        value = 255;
        raw = FStep == 2 ? 65535 : 255;
      }
      result[out++] = value;
      if (matches && !InRange(FColorKey[size_t(c)], raw)) matches = false;
    }
    if (FIsColorKeyPresent) result[out++] = matches ? 0 : 255;
  }
}

// --- The common source -------------------------------------------------------

TPDFCommonImageScanlineSource::TPDFCommonImageScanlineSource(std::shared_ptr<IPDFImageScanlineDecoder> decoder,
                                                             std::vector<uint8_t> sourceData)
    : FScanlineDecoder(std::move(decoder)), FSourceData(std::move(sourceData)) {}

TPDFScanlineSourceRef TPDFCommonImageScanlineSource::CreateImageScanlineSource(std::vector<uint8_t> sourceData,
                                                                               IPDFDocumentImage& image,
                                                                               int32_t componentCount) {
  return std::make_shared<TPDFCommonImageScanlineSource>(
      TPDFImageScanlineDecoder::CreateImageScanlineDecoder(image, componentCount), std::move(sourceData));
}

// The decoder's count leaves out the alpha byte it appends; this count includes it and is
// therefore the number of bytes per pixel in a row.
int32_t TPDFCommonImageScanlineSource::GetComponentCount() {
  return FScanlineDecoder->GetComponentCount() + (FScanlineDecoder->IsColorKeyPresent() ? 1 : 0);
}

// The offset moves on even past the end of the data, where the decoder supplies set samples, so
// asking for more rows than the data holds still yields rows.
void TPDFCommonImageScanlineSource::GetNextScanline(TPDFScanline& result) {
  FScanlineDecoder->DecodeScanline(result, FSourceData, FSourceOffset);
  FSourceOffset += FScanlineDecoder->GetSourceStride();
}

// The decoder type decides first: a byte-aligned decoder fails the cast and reports false.
bool TPDFCommonImageScanlineSource::HasPackedBitRows() {
  const auto* bits = dynamic_cast<const TPDFNonByteAlignedImageScanlineDecoder*>(FScanlineDecoder.get());
  return bits && bits->IsPackedBits();
}

// Moves the same offset as GetNextScanline, so a row taken here is not delivered there again. The
// pointer leads into FSourceData and is usable only while this source lives.
const uint8_t* TPDFCommonImageScanlineSource::NextPackedRow(int64_t& available) {
  const int64_t size = int64_t(FSourceData.size());
  const int64_t at = FSourceOffset;
  FSourceOffset += FScanlineDecoder->GetSourceStride();
  // With 10 bytes and a stride of 4, the third row has 2 bytes available and the fourth has 0. In
  // the latter case the start of the data is returned merely as a placeholder, which avoids
  // forming a pointer beyond the vector; none of its bytes belong to the row.
  available = std::clamp<int64_t>(size - at, 0, FScanlineDecoder->GetSourceStride());
  return available > 0 ? FSourceData.data() + at : FSourceData.data();
}

// --- Decorators --------------------------------------------------------------

TPDFImageScanlineSourceDecorator::TPDFImageScanlineSourceDecorator(TPDFScanlineSourceRef source,
                                                                   int32_t sourceWidth)
    : FSource(std::move(source)), FSourceWidth(sourceWidth) {}

void TPDFInvertedImageScanlineSource::GetNextScanline(TPDFScanline& result) {
  FSource->GetNextScanline(result);
  // Runs over the whole buffer rather than width × components, so an alpha byte would be inverted
  // as well.
  for (uint8_t& b : result) b = uint8_t(255 - b);
}

// Interpolates between the ends of the range and scales to bytes: under {1, 0}, sample 51 is a
// fifth of the way, giving 0.8 and so 204. The negated comparison also sends a NaN to 0, and both
// limits are handled before rounding so that the rounding only sees values between 0 and 255.
uint8_t TPDFDecodeImageScanlineSource::DecodeValue(const TDoubleRange& range, uint8_t v) {
  const double value = (range.Min + (1.0 / 255.0) * v * (range.Max - range.Min)) * 255.0;
  if (!(value > 0)) return 0;
  if (value >= 255) return 255;
  return RoundHalfToEven(value);
}

TPDFDecodeImageScanlineSource::TPDFDecodeImageScanlineSource(const TDoubleRanges& decode,
                                                             TPDFScanlineSourceRef source, int32_t imageWidth)
    : TPDFImageScanlineSourceDecorator(std::move(source), imageWidth), FDecode(decode) {
  // Ranges beyond the source's component count are dropped, so the row loop cannot write past a
  // pixel. If there are fewer ranges than components, the remaining components stay as they are.
  const int32_t n = std::min<int32_t>(int32_t(FDecode.size()), FSource->GetComponentCount());
  FDecode.resize(size_t(std::max(n, 0)));
  FTables.resize(FDecode.size());
  // Each component's 256 possible results are computed once here, leaving one table lookup per
  // byte in the row loop.
  for (size_t c = 0; c < FDecode.size(); ++c)
    for (int32_t v = 0; v < 256; ++v) FTables[c][size_t(v)] = DecodeValue(FDecode[c], uint8_t(v));
}

void TPDFDecodeImageScanlineSource::GetNextScanline(TPDFScanline& result) {
  FSource->GetNextScanline(result);
  const int32_t components = FSource->GetComponentCount();
  const size_t n = FTables.size();
  if (components <= 0) return;
  // The step is the full pixel size including alpha, while only the first n bytes of each pixel
  // are replaced.
  for (int64_t x = 0, at = 0; x < FSourceWidth; ++x, at += components)
    for (size_t c = 0; c < n; ++c) result[size_t(at) + c] = FTables[c][result[size_t(at) + c]];
}

TPDFGrayToRGBImageScanlineSource::TPDFGrayToRGBImageScanlineSource(TPDFScanlineSourceRef source,
                                                                   int32_t sourceWidth)
    : TPDFImageScanlineSourceDecorator(std::move(source), sourceWidth) {
  FSourceScanline.resize(size_t(FSourceWidth) * size_t(std::max(FSource->GetComponentCount(), 1)));
}

// Expects one grey byte per pixel, plus alpha if the source has it: 40, 200 becomes 40, 40, 40,
// 200.
void TPDFGrayToRGBImageScanlineSource::GetNextScanline(TPDFScanline& result) {
  FSource->GetNextScanline(FSourceScanline);
  const bool alpha = FSource->HasAlpha();
  const size_t in = alpha ? 2 : 1;
  size_t out = 0;
  for (size_t x = 0, at = 0; x < size_t(FSourceWidth); ++x, at += in) {
    const uint8_t g = FSourceScanline[at];
    result[out++] = g;
    result[out++] = g;
    result[out++] = g;
    if (alpha) result[out++] = FSourceScanline[at + 1];
  }
}

namespace {

// Corner colours of the CMYK cube, indexed by C·8 + M·4 + Y·2 + K.
constexpr double kCorners[16][3] = {
    {1, 1, 1},                {0.1373, 0.1216, 0.1255}, {1, 0.949, 0},          {0.1098, 0.102, 0},
    {0.9255, 0, 0.549},       {0.1412, 0, 0},           {0.9294, 0.1098, 0.1412}, {0.1333, 0, 0},
    {0, 0.6784, 0.9373},      {0, 0.0588, 0.1412},      {0, 0.651, 0.3137},     {0, 0.0745, 0},
    {0.1804, 0.1922, 0.5725}, {0, 0, 0.0078},           {0.2118, 0.2119, 0.2235}, {0, 0, 0},
};

}  // namespace

TPDFCMYKToRGBImageScanlineSource::TPDFCMYKToRGBImageScanlineSource(TPDFScanlineSourceRef source,
                                                                   int32_t sourceWidth)
    : TPDFImageScanlineSourceDecorator(std::move(source), sourceWidth) {
  // At least 4 bytes per pixel are reserved, because the row loop reads four inks per pixel
  // whatever count the source reports.
  FSourceScanline.resize(size_t(FSourceWidth) * size_t(std::max(FSource->GetComponentCount(), 4)));
}

void TPDFCMYKToRGBImageScanlineSource::ConvertCMYKToRGB(uint8_t cyan, uint8_t magenta, uint8_t yellow,
                                                        uint8_t black, int64_t destinationOffset,
                                                        TPDFScanline& destination) {
  ConvertCMYKToRGB(cyan, magenta, yellow, black, destination.data() + destinationOffset);
}

// Blends the sixteen corner colours, each weighted by how close the ink values are to that corner
// (multilinear interpolation in four dimensions).
void TPDFCMYKToRGBImageScanlineSource::ConvertCMYKToRGB(uint8_t cyan, uint8_t magenta, uint8_t yellow,
                                                        uint8_t black, uint8_t* out) {
  // Full black gives plain 0, 0, 0 instead of a mix of the K corners, and it must leave early
  // because kb would be 0 in the division below.
  if (black == 255) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  const double c = cyan, m = magenta, y = yellow, k = black;
  const double cb = 255 - c, mb = 255 - m, yb = 255 - y, kb = 255 - k;
  const double kFull = k / kb;
  double sum[3] = {0, 0, 0};
  // Only corners with K = 0 are visited; each one's K = 1 neighbour follows it in the table.
  // Multiplying w by k / kb swaps the factor kb for k, which gives the neighbour's weight without
  // a second product.
  for (int32_t corner = 0; corner < 16; corner += 2) {
    const double w = ((corner & 8) ? c : cb) * ((corner & 4) ? m : mb) * ((corner & 2) ? y : yb) * kb;
    const double wk = kFull * w;
    for (int32_t i = 0; i < 3; ++i) sum[i] += w * kCorners[corner][i] + wk * kCorners[corner + 1][i];
  }
  for (int32_t i = 0; i < 3; ++i) {
    // The sixteen weights add up to 255^4, so dividing by 255^3 (16581375) leaves a value in
    // 0..255. Pure cyan puts all the weight on corner 8 and gives 0, 172.99, 239.01, which the
    // cast truncates to 0, 172, 239.
    const double v = sum[i] / 16581375.0;
    out[i] = uint8_t(std::clamp(v, 0.0, 255.0));
  }
}

void TPDFCMYKToRGBImageScanlineSource::GetNextScanline(TPDFScanline& result) {
  FSource->GetNextScanline(FSourceScanline);
  const bool alpha = FSource->HasAlpha();
  // The alpha byte follows the four inks, so a pixel shrinks from 5 bytes to 4, or from 4 to 3
  // without alpha.
  const size_t in = alpha ? 5 : 4;
  int64_t out = 0;
  for (size_t x = 0, at = 0; x < size_t(FSourceWidth); ++x, at += in) {
    ConvertCMYKToRGB(FSourceScanline[at], FSourceScanline[at + 1], FSourceScanline[at + 2], FSourceScanline[at + 3],
                     result.data() + out);
    out += 3;
    if (alpha) result[size_t(out++)] = FSourceScanline[at + 4];
  }
}

TPDFCIEBasedImageScanlineSource::TPDFCIEBasedImageScanlineSource(TPDFScanlineSourceRef source,
                                                                 int32_t sourceComponentCount, int32_t width,
                                                                 TPDFPixelColorTransform transform)
    : TPDFImageScanlineSourceDecorator(std::move(source), width),
      FTransform(std::move(transform)),
      FSourceComponentCount(std::max(sourceComponentCount, 1)) {
  FSourceScanline.resize(size_t(FSourceWidth) * size_t(std::max(FSource->GetComponentCount(), 1)));
}

// position is the byte offset of the pixel's first component; values must already have
// FSourceComponentCount elements.
void TPDFCIEBasedImageScanlineSource::FillComponents(std::vector<double>& values, const TPDFScanline& data,
                                                     int64_t position) {
  for (int32_t i = 0; i < FSourceComponentCount; ++i) values[size_t(i)] = data[size_t(position + i)] / 255.0;
}

// FillComponents is virtual, so a derived class changes only how bytes become component values;
// stepping, transform and alpha stay common.
void TPDFCIEBasedImageScanlineSource::GetNextScanline(TPDFScanline& result) {
  FSource->GetNextScanline(FSourceScanline);
  const bool alpha = FSource->HasAlpha();
  const int64_t in = FSourceComponentCount + (alpha ? 1 : 0);
  std::vector<double> values(static_cast<size_t>(FSourceComponentCount));
  size_t out = 0;
  for (int64_t x = 0, at = 0; x < FSourceWidth; ++x, at += in) {
    FillComponents(values, FSourceScanline, at);
    // Reset for each pixel, so that without a transform the output is black.
    double rgb[3] = {0, 0, 0};
    if (FTransform) FTransform(values, rgb);
    for (double v : rgb) result[out++] = RoundToByteClamped(v * 255.0);
    if (alpha) result[out++] = FSourceScanline[size_t(at + FSourceComponentCount)];
  }
}

TPDFLabColorSpaceImageScanlineSource::TPDFLabColorSpaceImageScanlineSource(TPDFScanlineSourceRef source,
                                                                           int32_t width, const TDoubleRanges& decode,
                                                                           TPDFPixelColorTransform transform)
    : TPDFCIEBasedImageScanlineSource(std::move(source), 3, width, std::move(transform)), FDecode(decode) {
  // Exactly three ranges are kept: missing ones become 0..1 and extra ones are dropped, so
  // FillComponents can index without checking.
  FDecode.resize(3, TDoubleRange{0, 1});
}

// Spreads each byte over its range instead of 0..1: with -100..100, byte 51 gives -60 and byte 255
// gives 100.
void TPDFLabColorSpaceImageScanlineSource::FillComponents(std::vector<double>& values, const TPDFScanline& data,
                                                          int64_t position) {
  for (size_t i = 0; i < 3; ++i) {
    const TDoubleRange& r = FDecode[i];
    const double v = r.Min + data[size_t(position) + i] * (r.Max - r.Min) / 255.0;
    // The bounds are ordered first because std::clamp requires low ≤ high, and a range may run
    // backwards. The clamp removes any overshoot from floating-point rounding.
    values[i] = std::clamp(v, std::min(r.Min, r.Max), std::max(r.Min, r.Max));
  }
}

// FShift undoes the scaling of the sub-byte decoder to recover the index: a 4-bit 5 arrives as 85,
// and 85 >> 4 is 5; a 2-bit 2 arrives as 170, and 170 >> 6 is 2. At 8 bits the byte is the index
// already; at 16 bits the high byte serves as the index.
TPDFIndexedColorSpaceImageScanlineSource::TPDFIndexedColorSpaceImageScanlineSource(
    TPDFScanlineSourceRef source, int32_t baseColorSpaceComponentCount, std::vector<uint8_t> lookupTable,
    int32_t bitsPerComponent, int32_t width)
    : TPDFImageScanlineSourceDecorator(std::move(source), width),
      FBaseColorSpaceComponentCount(std::max(baseColorSpaceComponentCount, 1)),
      FLookupTable(std::move(lookupTable)),
      FShift(bitsPerComponent > 8 ? 0 : 8 - bitsPerComponent) {
  FBuffer.resize(size_t(FSourceWidth) * size_t(std::max(FSource->GetComponentCount(), 1)));
  // The table holds whole entries only; without any, every index reads zeros.
  FLastIndex = int32_t(FLookupTable.size() / size_t(FBaseColorSpaceComponentCount)) - 1;
  // A 10-byte table with 3 components has 3 entries, so the last index is 2 and the odd byte is
  // unused. A table shorter than one entry is replaced by a single zero entry, so that index 0
  // always has bytes to copy.
  if (FLastIndex < 0) {
    FLookupTable.assign(size_t(FBaseColorSpaceComponentCount), 0);
    FLastIndex = 0;
  }
}

void TPDFIndexedColorSpaceImageScanlineSource::GetNextScanline(TPDFScanline& result) {
  FSource->GetNextScanline(FBuffer);
  const bool alpha = FSource->HasAlpha();
  const size_t in = alpha ? 2 : 1;
  const size_t n = size_t(FBaseColorSpaceComponentCount);
  size_t out = 0;
  for (size_t x = 0, at = 0; x < size_t(FSourceWidth); ++x, at += in) {
    // Limiting the index to the last whole entry keeps the copy below inside the table.
    const int32_t index = std::min(int32_t(FBuffer[at] >> FShift), FLastIndex);
    std::memcpy(result.data() + out, FLookupTable.data() + size_t(index) * n, n);
    out += n;
    if (alpha) result[out++] = FBuffer[at + 1];
  }
}

// --- Factory front -----------------------------------------------------------

std::shared_ptr<IPDFImageScanlineSourceFactory> TPDFImageScanlineSourceFactory::Active() {
  // The installed factory is looked up on each call, so one installed later serves the sources
  // created after that. A default created here is registered, and later calls find it instead of
  // making another.
  std::shared_ptr<IPDFImageScanlineSourceFactory> factory = PDFImageScanlineSourceFactory();
  if (!factory) {
    factory = std::make_shared<TPDFDefaultScanlineSourceFactory>();
    PDFSetImageScanlineSourceFactory(factory);
  }
  return factory;
}

TPDFScanlineSourceRef TPDFImageScanlineSourceFactory::CreateInterpolator(TPDFScanlineSourceRef source,
                                                                         int32_t targetWidth, int32_t targetHeight,
                                                                         int32_t sourceWidth, int32_t sourceHeight,
                                                                         bool shouldInterpolate) {
  return Active()->CreateInterpolator(std::move(source), targetWidth, targetHeight, sourceWidth, sourceHeight,
                                      shouldInterpolate);
}

TPDFScanlineSourceRef TPDFImageScanlineSourceFactory::CreateIndexedScanlineSource(
    TPDFScanlineSourceRef source, int32_t width, int32_t height, int32_t bitsPerComponent,
    const std::vector<uint8_t>& lookupTable, int32_t baseColorSpaceComponentCount) {
  return Active()->CreateIndexedScanlineSource(std::move(source), width, height, bitsPerComponent, lookupTable,
                                               baseColorSpaceComponentCount);
}

}  // namespace pdf

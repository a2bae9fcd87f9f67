// The JPEG decoder: every row of a DCT image, with the colour space's
// component count and an optional reduced decode.
//   byte 0: bits 0-1: components - 1; bits 2-3: reduction 1, 2, 4 or 8
//   bytes 1-4: the dictionary's width and height (big-endian, 16 bits each)
//   then the JPEG data.

#include "fuzz/fuzz_support.h"
#include "pdf/image/dct_decoder.h"
#include "pdf/image/image_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvofuzz;
  static const bool registered = [] {
    pdf::PDFRegisterImageCodecs();
    return true;
  }();
  (void)registered;
  TParameterReader header(data, size);
  const uint8_t flags = header.Byte();
  const int32_t width = header.Word(), height = header.Word();
  const std::vector<uint8_t> jpeg = header.Rest();
  const int32_t components = (flags & 3) + 1;
  const int32_t scale = 1 << ((flags >> 2) & 3);
  if (width <= 0 || height <= 0 || int64_t(width) * height > (int64_t(1) << 22)) return 0;
  try {
    pdf::TPDFScanlineSourceRef source =
        pdf::TPDFDCTDecoder::CreateScanlineSource(jpeg, width, height, components, scale);
    const pdf::TSize decoded = pdf::PDFDCTSourceSize(source);
    pdf::TPDFScanline row(size_t(decoded.Width) * size_t(source->GetComponentCount()));
    for (int32_t y = 0; y < decoded.Height; ++y) source->GetNextScanline(row);
  } catch (const pdf::EPDFException&) {
  }
  std::vector<uint8_t> all;
  pdf::TPDFDCTDecoder::DecodeAll(jpeg, kCodecOutputCap, all);
  return 0;
}

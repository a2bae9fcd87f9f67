// The Flate decoder with its predictors. A 6-byte header sets the stream
// dictionary (layout below), the rest is the encoded data. With the
// round-trip flag, the rest is plain data instead: it is compressed with zlib
// and must decode back unchanged.
//   byte 0: flags: 1 Filter and DecodeParms as one-element arrays,
//           2 the short filter name "Fl", 4 no DecodeParms,
//           8 an image dictionary (Width = Columns, Height 16),
//           16 round trip (no predictor)
//   byte 1: Predictor, byte 2: Colors, byte 3: BitsPerComponent
//   bytes 4-5: Columns (0: not given)

#include "fuzz/fuzz_support.h"

#include <zlib.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvofuzz;
  TParameterReader header(data, size);
  const uint8_t flags = header.Byte();
  const int32_t predictor = Pick(header.Byte(), {1, 2, 10, 11, 12, 13, 14, 15});
  const int32_t colors = Pick(header.Byte(), {1, 3, 4});
  const int32_t bits = Pick(header.Byte(), {1, 2, 4, 8, 16});
  const int32_t columns = header.Word();
  std::vector<uint8_t> body = header.Rest();
  const char* name = (flags & 2) ? "Fl" : "FlateDecode";

  if (flags & 16) {
    uLongf length = compressBound(uLong(body.size()));
    std::vector<uint8_t> packed(length);
    if (compress2(packed.data(), &length, body.data(), uLong(body.size()), Z_DEFAULT_COMPRESSION) != Z_OK) return 0;
    packed.resize(length);
    const std::vector<uint8_t> decoded = DecodeWithFilter(name, nullptr, flags & 1, packed);
    if (decoded != body) std::abort();  // data that zlib made must come back unchanged
    RunCodec([&] {
      if (pdf::PDFFlateDecode(packed, kCodecOutputCap) != body) std::abort();
      if (pdf::PDFFlateDecode(pdf::PDFFlateEncode(body), kCodecOutputCap) != body) std::abort();
    });
    return 0;
  }

  pdf::TPDFRef<pdf::TPDFDictionary> parms(new pdf::TPDFDictionary());
  parms->Add("Predictor", predictor);
  parms->Add("Colors", colors);
  parms->Add("BitsPerComponent", bits);
  if (columns) parms->Add("Columns", columns);
  pdf::TPDFRef<pdf::TPDFDictionary> image;
  if (flags & 8) {
    image.Reset(new pdf::TPDFDictionary());
    image->AddName("Type", "XObject");
    image->AddName("Subtype", "Image");
    image->Add("Width", columns);
    image->Add("Height", 16);
    image->Add("BitsPerComponent", bits);
  }
  // Bad data gives empty data and never throws: an exception escaping here is
  // a finding (it ends the run at the throw).
  DecodeWithFilter(name, (flags & 4) ? nullptr : parms.Get(), flags & 1, body, image.Get());
  // The decoder and the predictor directly, with the same parameters.
  RunCodec([&] {
    pdf::TPDFByteArray inflated = pdf::PDFFlateDecode(body, kCodecOutputCap);
    const pdf::TPDFPredictorParameters predictorParameters{predictor, colors, bits, columns ? columns : 1};
    if (!pdf::PDFPredictorApplies(predictor)) return;
    pdf::PDFCheckPredictorParameters(predictorParameters);
    pdf::PDFPredictorDecode(std::move(inflated), predictorParameters, kCodecOutputCap);
  });
  return 0;
}

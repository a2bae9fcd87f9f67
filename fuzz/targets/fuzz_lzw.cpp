// The LZW decoder with "EarlyChange" and its predictors. A 7-byte header sets
// the stream dictionary, the rest is the encoded data.
//   byte 0: flags: 1 Filter and DecodeParms as one-element arrays,
//           2 the short filter name "LZW", 4 no DecodeParms,
//           8 an image dictionary (Width = Columns, Height 16)
//   byte 1: Predictor, byte 2: Colors, byte 3: BitsPerComponent
//   bytes 4-5: Columns (0: not given), byte 6: EarlyChange

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvofuzz;
  TParameterReader header(data, size);
  const uint8_t flags = header.Byte();
  pdf::TPDFRef<pdf::TPDFDictionary> parms(new pdf::TPDFDictionary());
  parms->Add("Predictor", Pick(header.Byte(), {1, 2, 10, 11, 12, 13, 14, 15}));
  parms->Add("Colors", Pick(header.Byte(), {1, 3, 4}));
  const int32_t bits = Pick(header.Byte(), {1, 2, 4, 8, 16});
  parms->Add("BitsPerComponent", bits);
  const int32_t columns = header.Word();
  if (columns) parms->Add("Columns", columns);
  parms->Add("EarlyChange", Pick(header.Byte(), {1, 0}));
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
  DecodeWithFilter((flags & 2) ? "LZW" : "LZWDecode", (flags & 4) ? nullptr : parms.Get(), flags & 1,
                   header.Rest(), image.Get());
  return 0;
}

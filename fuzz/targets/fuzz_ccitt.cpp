// The CCITT fax decoder with its parameters taken from the input. A 7-byte
// header sets "DecodeParms", the rest is the fax data.
//   byte 0: flags: 1 Filter and DecodeParms as one-element arrays,
//           2 the short filter name "CCF", 4 EncodedByteAlign, 8 EndOfLine,
//           16 EndOfBlock false, 32 BlackIs1, 64 an image dictionary
//           (Width = Columns, Height = Rows), 128 no Rows
//   byte 1: K, bytes 2-3: Columns (0: not given), bytes 4-5: Rows,
//   byte 6: DamagedRowsBeforeError

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvofuzz;
  TParameterReader header(data, size);
  const uint8_t flags = header.Byte();
  pdf::TPDFRef<pdf::TPDFDictionary> parms(new pdf::TPDFDictionary());
  pdf::TPDFCCITTFaxParameters direct;
  direct.K = Pick(header.Byte(), {-1, 0, 1, 4});
  const int32_t columns = header.Word();
  const int32_t rows = header.Word();
  direct.DamagedRowsBeforeError = header.Byte();
  direct.EncodedByteAlign = flags & 4;
  direct.EndOfLine = flags & 8;
  direct.EndOfBlock = !(flags & 16);
  direct.BlackIs1 = flags & 32;
  if (columns) direct.Columns = columns;
  if (!(flags & 128)) direct.Rows = rows;
  parms->Add("K", direct.K);
  if (columns) parms->Add("Columns", columns);
  if (!(flags & 128)) parms->Add("Rows", rows);
  parms->Add("DamagedRowsBeforeError", direct.DamagedRowsBeforeError);
  if (flags & 4) parms->Add("EncodedByteAlign", true);
  if (flags & 8) parms->Add("EndOfLine", true);
  if (flags & 16) parms->Add("EndOfBlock", false);
  if (flags & 32) parms->Add("BlackIs1", true);
  pdf::TPDFRef<pdf::TPDFDictionary> image;
  if (flags & 64) {
    image.Reset(new pdf::TPDFDictionary());
    image->AddName("Type", "XObject");
    image->AddName("Subtype", "Image");
    image->Add("Width", columns ? columns : 1728);
    image->Add("Height", rows);
    image->Add("BitsPerComponent", 1);
  }
  // Bad data gives empty data and never throws: an exception escaping here is
  // a finding (it ends the run at the throw).
  const std::vector<uint8_t> body = header.Rest();
  DecodeWithFilter((flags & 2) ? "CCF" : "CCITTFaxDecode", parms.Get(), flags & 1, body, image.Get());
  // The decoder directly, with the same parameters.
  RunCodec([&] { pdf::PDFCCITTFaxDecode(body, direct, kCodecOutputCap); });
  return 0;
}

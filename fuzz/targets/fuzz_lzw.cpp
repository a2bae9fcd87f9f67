// The LZW decoder with "EarlyChange" and its predictors. A 7-byte header sets
// the stream dictionary, the rest is the encoded data.
//   byte 0: flags: 1 Filter and DecodeParms as one-element arrays,
//           2 the short filter name "LZW", 4 no DecodeParms,
//           8 an image dictionary (Width = Columns, Height 16)
//   byte 1: Predictor, byte 2: Colors, byte 3: BitsPerComponent
//   bytes 4-5: Columns (0: not given), byte 6: EarlyChange
//   flag 16: round trip: the rest is plain data, encoded here (with a clear
//   code before the table fills) and it must decode back unchanged

#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <map>
#include <string>

namespace {

class TBitWriter {
 public:
  void Put(uint32_t code, int width) {
    for (int bit = width - 1; bit >= 0; --bit) {
      FAccumulator = uint8_t((FAccumulator << 1) | ((code >> bit) & 1));
      if (++FBits == 8) {
        FOut.push_back(FAccumulator);
        FBits = 0;
        FAccumulator = 0;
      }
    }
  }
  std::vector<uint8_t> Finish() {
    if (FBits) FOut.push_back(uint8_t(FAccumulator << (8 - FBits)));
    return FOut;
  }

 private:
  std::vector<uint8_t> FOut;
  uint8_t FAccumulator = 0;
  int FBits = 0;
};

// LZW as a PDF writer makes it. The code width follows the table of the
// reading side, which learns each entry one code later than the writer.
std::vector<uint8_t> EncodeLZW(const std::vector<uint8_t>& in, bool earlyChange) {
  const int early = earlyChange ? 1 : 0;
  TBitWriter out;
  std::map<std::string, uint32_t> table;
  uint32_t next = 258;        // the writer's next free code
  uint32_t readerNext = 258;  // the reader's next free code when it reads the next code
  bool readerFirst = true;    // the next code is the first after a clear
  auto width = [&] {
    int w = 9;
    while (w < 12 && readerNext + uint32_t(early) >= (1u << w)) ++w;
    return w;
  };
  auto putCode = [&](uint32_t code) {
    out.Put(code, width());
    if (code == 256) {
      readerNext = 258;
      readerFirst = true;
    } else if (code != 257) {
      if (!readerFirst) ++readerNext;
      readerFirst = false;
    }
  };
  putCode(256);
  std::string w;
  for (uint8_t c : in) {
    std::string wc = w + char(c);
    if (wc.size() == 1 || table.count(wc)) {
      w = wc;
      continue;
    }
    putCode(w.size() == 1 ? uint8_t(w[0]) : table[w]);
    table[wc] = next++;
    w = std::string(1, char(c));
    if (next + uint32_t(early) >= 4094) {
      putCode(w.size() == 1 ? uint8_t(w[0]) : table[w]);
      w.clear();
      putCode(256);
      table.clear();
      next = 258;
    }
  }
  if (!w.empty()) putCode(w.size() == 1 ? uint8_t(w[0]) : table[w]);
  putCode(257);
  return out.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvofuzz;
  TParameterReader header(data, size);
  const uint8_t flags = header.Byte();
  pdf::TPDFRef<pdf::TPDFDictionary> parms(new pdf::TPDFDictionary());
  const int32_t predictor = Pick(header.Byte(), {1, 2, 10, 11, 12, 13, 14, 15});
  const int32_t colors = Pick(header.Byte(), {1, 3, 4});
  parms->Add("Predictor", predictor);
  parms->Add("Colors", colors);
  const int32_t bits = Pick(header.Byte(), {1, 2, 4, 8, 16});
  parms->Add("BitsPerComponent", bits);
  const int32_t columns = header.Word();
  if (columns) parms->Add("Columns", columns);
  const int32_t earlyChange = Pick(header.Byte(), {1, 0});
  parms->Add("EarlyChange", earlyChange);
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
  const std::vector<uint8_t> body = header.Rest();
  if (flags & 16) {
    const std::vector<uint8_t> encoded = EncodeLZW(body, earlyChange != 0);
    pdf::TPDFRef<pdf::TPDFDictionary> early(new pdf::TPDFDictionary());
    early->Add("EarlyChange", earlyChange);
    if (DecodeWithFilter("LZWDecode", early.Get(), flags & 1, encoded) != body) std::abort();
    RunCodec([&] {
      if (pdf::PDFLZWDecode(encoded, earlyChange != 0, kCodecOutputCap) != body) std::abort();
    });
    return 0;
  }
  DecodeWithFilter((flags & 2) ? "LZW" : "LZWDecode", (flags & 4) ? nullptr : parms.Get(), flags & 1, body,
                   image.Get());
  // The decoder and the predictor directly, with the same parameters.
  RunCodec([&] {
    pdf::TPDFByteArray decoded = pdf::PDFLZWDecode(body, earlyChange != 0, kCodecOutputCap);
    const pdf::TPDFPredictorParameters predictorParameters{predictor, colors, bits, columns ? columns : 1};
    if (!pdf::PDFPredictorApplies(predictor)) return;
    pdf::PDFCheckPredictorParameters(predictorParameters);
    pdf::PDFPredictorDecode(std::move(decoded), predictorParameters, kCodecOutputCap);
  });
  return 0;
}

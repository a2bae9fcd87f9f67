// The RunLength decoder. Byte 0: flags (1 Filter as a one-element array,
// 2 the short name "RL", 4 round trip); the rest is the encoded data, or with
// the round-trip flag plain data that is encoded here (literal and repeat
// runs, the end-of-data byte 128) and must decode back unchanged.

#include "fuzz/fuzz_support.h"

#include <cstdlib>

namespace {

std::vector<uint8_t> EncodeRuns(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < in.size()) {
    size_t run = 1;
    while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 2) {
      out.push_back(uint8_t(257 - run));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    size_t literal = 1;
    while (i + literal < in.size() && literal < 128 &&
           !(i + literal + 1 < in.size() && in[i + literal] == in[i + literal + 1]))
      ++literal;
    out.push_back(uint8_t(literal - 1));
    out.insert(out.end(), in.begin() + std::ptrdiff_t(i), in.begin() + std::ptrdiff_t(i + literal));
    i += literal;
  }
  out.push_back(128);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvofuzz;
  TParameterReader header(data, size);
  const uint8_t flags = header.Byte();
  const char* name = (flags & 2) ? "RL" : "RunLengthDecode";
  std::vector<uint8_t> body = header.Rest();
  if (flags & 4) {
    const std::vector<uint8_t> encoded = EncodeRuns(body);
    if (DecodeWithFilter(name, nullptr, flags & 1, encoded) != body) std::abort();
    RunCodec([&] {
      if (pdf::PDFRunLengthDecode(encoded, kCodecOutputCap) != body) std::abort();
    });
    return 0;
  }
  DecodeWithFilter(name, nullptr, flags & 1, body);
  RunCodec([&] { pdf::PDFRunLengthDecode(body, kCodecOutputCap); });
  return 0;
}

// The ASCIIHex decoder. Byte 0: flags (1 Filter as a one-element array,
// 2 the short name "AHx", 4 round trip); the rest is the encoded data, or
// with the round-trip flag plain data that is hex-encoded here and must
// decode back unchanged.

#include "fuzz/fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvofuzz;
  TParameterReader header(data, size);
  const uint8_t flags = header.Byte();
  const char* name = (flags & 2) ? "AHx" : "ASCIIHexDecode";
  std::vector<uint8_t> body = header.Rest();
  if (flags & 4) {
    static const char digits[] = "0123456789ABCDEFabcdef";
    std::vector<uint8_t> encoded;
    for (size_t i = 0; i < body.size(); ++i) {
      // Upper or lower case and white-space between the digits, as files have them.
      const int lower = (i & 1) ? 6 : 0;
      encoded.push_back(uint8_t(digits[(body[i] >> 4) < 10 ? (body[i] >> 4) : (body[i] >> 4) + lower]));
      encoded.push_back(uint8_t(digits[(body[i] & 15) < 10 ? (body[i] & 15) : (body[i] & 15) + lower]));
      if (i % 32 == 31) encoded.push_back('\n');
    }
    encoded.push_back('>');
    if (DecodeWithFilter(name, nullptr, flags & 1, encoded) != body) std::abort();
    RunCodec([&] {
      if (pdf::PDFASCIIHexDecode(encoded) != body) std::abort();
    });
    return 0;
  }
  DecodeWithFilter(name, nullptr, flags & 1, body);
  RunCodec([&] { pdf::PDFASCIIHexDecode(body); });
  return 0;
}

// The ASCII85 decoder. Byte 0: flags (1 Filter as a one-element array,
// 2 the short name "A85", 4 round trip); the rest is the encoded data, or
// with the round-trip flag plain data that is encoded here (with "z" for
// zero groups and the "~>" end) and must decode back unchanged.

#include "fuzz/fuzz_support.h"

#include <cstdlib>

namespace {

std::vector<uint8_t> Encode85(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < in.size(); i += 4) {
    const size_t n = std::min<size_t>(4, in.size() - i);
    uint32_t value = 0;
    for (size_t k = 0; k < 4; ++k) value = (value << 8) | (k < n ? in[i + k] : 0);
    if (n == 4 && value == 0) {
      out.push_back('z');
      continue;
    }
    uint8_t group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = uint8_t('!' + value % 85);
      value /= 85;
    }
    out.insert(out.end(), group, group + n + 1);
    if (i % 64 == 60) out.push_back('\n');
  }
  out.push_back('~');
  out.push_back('>');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvofuzz;
  TParameterReader header(data, size);
  const uint8_t flags = header.Byte();
  const char* name = (flags & 2) ? "A85" : "ASCII85Decode";
  std::vector<uint8_t> body = header.Rest();
  if (flags & 4) {
    const std::vector<uint8_t> encoded = Encode85(body);
    if (DecodeWithFilter(name, nullptr, flags & 1, encoded) != body) std::abort();
    RunCodec([&] {
      if (pdf::PDFASCII85Decode(encoded) != body) std::abort();
    });
    return 0;
  }
  DecodeWithFilter(name, nullptr, flags & 1, body);
  RunCodec([&] { pdf::PDFASCII85Decode(body); });
  return 0;
}

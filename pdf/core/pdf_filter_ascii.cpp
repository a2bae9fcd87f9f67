// ASCIIHex, ASCII85 and RunLength decoding.

#include <algorithm>

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_filter_codecs.h"

namespace pdf {

namespace {

// Undoes three simple stream encodings, each in one pass over the input with no state kept between
// calls. The two text decoders share the white-space test and gather digits, two or five at a
// time, before writing bytes. The run-length decoder works straight from its length bytes and
// checks maxOutput before each write, as two input bytes can become 128.
inline bool IsWhiteSpace(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

inline int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

TPDFByteArray PDFASCIIHexDecode(TPDFByteSpan data) {
  TPDFByteArray out;
  out.reserve(data.size() / 2 + 1);
  bool first = true;
  int high = 0;
  for (const uint8_t c : data) {
    if (IsWhiteSpace(c)) continue;
    const int digit = HexValue(c);
    if (digit < 0) {
      // Only ">" completes a pending digit: "417>" gives 41 70, while another stop byte or the end
      // of the input drops the 7.
      if (c == '>' && !first) out.push_back(uint8_t(high << 4));
      return out;
    }
    if (first)
      high = digit;
    else
      out.push_back(uint8_t((high << 4) | digit));
    first = !first;
  }
  return out;
}

TPDFByteArray PDFASCII85Decode(TPDFByteSpan data) {
  TPDFByteArray out;
  if (data.empty()) return out;
  out.reserve(data.size() / 5 * 4 + 8);
  uint8_t group[5];
  int index = 0;
  auto flush = [&](int count, int bytes) {
    // Missing digits count as 84, the highest, to make up for the low digits the encoder cut off:
    // "5l" (20, 75) gives 0x41, where zeros would give 0x40.
    for (int k = count; k < 5; ++k) group[k] = 'u' - 33;
    uint64_t value = 0;
    for (int k = 0; k < 5; ++k) value = value * 85 + group[k];
    // Five digits can reach 4437053124, past 32 bits, hence the 64-bit sum; "uuuuu" becomes FF FF
    // FF FF.
    value = std::min<uint64_t>(value, 0xFFFFFFFFu);
    for (int k = 0; k < bytes; ++k) out.push_back(uint8_t(value >> (24 - 8 * k)));
  };
  for (size_t i = 0; i < data.size(); ++i) {
    const uint8_t c = data[i];
    if (IsWhiteSpace(c)) continue;
    if (c == '~') {
      for (size_t j = i + 1; j < data.size(); ++j) {
        if (data[j] == '>') break;
        if (!IsWhiteSpace(data[j])) throw EPDFAbortException();
      }
      break;
    }
    if (c == 'z') {
      if (index == 0) out.insert(out.end(), 4, 0);
      continue;
    }
    if (c >= '!' && c <= 'u') {
      group[index++] = uint8_t(c - 33);
      if (index == 5) {
        flush(5, 4);
        index = 0;
      }
    }
  }
  if (index > 0) flush(index, std::max(index - 1, 1));
  return out;
}

TPDFByteArray PDFRunLengthDecode(TPDFByteSpan data, int64_t maxOutput) {
  TPDFByteArray out;
  size_t i = 0;
  while (i < data.size()) {
    const uint8_t length = data[i++];
    if (length == 128) break;
    if (length < 128) {
      // A length of 2 announces 3 bytes; the clamp keeps the copy inside the input.
      const size_t n = std::min<size_t>(size_t(length) + 1, data.size() - i);
      if (int64_t(out.size() + n) > maxOutput) throw EPDFAbortException();
      out.insert(out.end(), data.begin() + std::ptrdiff_t(i), data.begin() + std::ptrdiff_t(i + n));
      i += n;
      if (n < size_t(length) + 1) break;
    } else {
      if (i >= data.size()) break;
      // Gives 2 to 128 copies: length 254 repeats the next byte 3 times.
      const size_t n = 257 - size_t(length);
      if (int64_t(out.size() + n) > maxOutput) throw EPDFAbortException();
      out.insert(out.end(), n, data[i++]);
    }
  }
  return out;
}

}  // namespace pdf

/*
 * Converts between Windows-1252 bytes and UTF-16 text through one table, kHigh, which decoding
 * indexes and encoding searches. Values outside 0x80-0x9F pass through unchanged, so the table
 * alone decides the special cases. The string functions apply the single-character ones in a loop
 * and keep no state.
 */
#include "platform/codepage/cp1252.h"

#include <array>

namespace platform {

namespace {

// Bytes 0x80-0x9F. The undefined bytes keep their own value as a C1 control
// character (best-fit round trip, as Windows converts them).
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

char16_t Cp1252ToUnicode(uint8_t byte) {
  // Byte 0x99 reads kHigh[25], which is U+2122.
  if (byte >= 0x80 && byte <= 0x9F) return kHigh[byte - 0x80];
  return static_cast<char16_t>(byte);
}

int UnicodeToCp1252(char32_t codePoint) {
  // U+0080 to U+009F must go through the table: U+0081 is found at index 1 and gives 0x81, while
  // U+0080 is not in it and gives -1.
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<int>(codePoint);
  for (size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == codePoint) return static_cast<int>(0x80 + i);
  return -1;
}

QString Cp1252ToString(std::string_view bytes) {
  QString result(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = result.data();
  for (size_t i = 0; i < bytes.size(); ++i)
    out[i] = QChar(Cp1252ToUnicode(static_cast<uint8_t>(bytes[i])));
  return result;
}

std::string StringToCp1252(const QString& text, bool* lossless) {
  std::string result;
  result.reserve(static_cast<size_t>(text.size()));
  bool all = true;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    char32_t cp = text.at(i).unicode();
    // A valid pair is joined so that it yields one "?", not two. An unpaired surrogate stays as it
    // is and also becomes "?".
    if (QChar::isHighSurrogate(cp) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      ++i;
    }
    const int b = UnicodeToCp1252(cp);
    if (b < 0) {
      all = false;
      result.push_back('?');
    } else {
      result.push_back(static_cast<char>(b));
    }
  }
  if (lossless) *lossless = all;
  return result;
}

// Pairs need no joining here, since neither half is in the code page. Empty text passes.
bool IsAnsiRepresentable(const QString& text) {
  for (const QChar c : text)
    if (UnicodeToCp1252(c.unicode()) < 0) return false;
  return true;
}

}  // namespace platform

/*
 * Maps PDFDocEncoding bytes to UTF-16 and back through one table built at compile time: decoding
 * indexes it, encoding searches it.
 */
#include "pdf/core/pdf_pdfdoc_encoding.h"

#include <array>

namespace pdf {

namespace {

constexpr std::array<char16_t, 256> BuildTable() {
  std::array<char16_t, 256> table{};
  // Entries not overwritten below keep the byte's own code, so ASCII letters decode to themselves.
  for (int i = 0; i < 256; ++i) table[size_t(i)] = char16_t(i);
  table[0x16] = 0x0017;
  // Accents in the control range.
  table[0x18] = 0x02D8;  // breve
  table[0x19] = 0x02C7;  // caron
  table[0x1A] = 0x02C6;  // circumflex
  table[0x1B] = 0x02D9;  // dot above
  table[0x1C] = 0x02DD;  // double acute
  table[0x1D] = 0x02DB;  // ogonek
  table[0x1E] = 0x02DA;  // ring above
  table[0x1F] = 0x02DC;  // small tilde
  table[0x7F] = 0x002D;
  constexpr char16_t high[32] = {
      0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,  // 80-87
      0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,  // 88-8F
      0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,  // 90-97
      0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x002D,  // 98-9F
  };
  for (int i = 0; i < 32; ++i) table[size_t(0x80 + i)] = high[i];
  table[0xA0] = 0x20AC;  // euro sign
  table[0xAD] = 0x002D;
  return table;
}

constexpr std::array<char16_t, 256> kTable = BuildTable();

}  // namespace

char16_t PDFDocEncodingToUnicode(uint8_t byte) { return kTable[byte]; }

QString PDFDocEncodingToString(std::string_view bytes) {
  QString result(qsizetype(bytes.size()), Qt::Uninitialized);
  QChar* out = result.data();
  // char may be signed; without the cast, bytes from 0x80 up could become a negative index.
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = QChar(kTable[uint8_t(bytes[i])]);
  return result;
}

int UnicodeToPDFDocEncoding(char16_t character) {
  if (character == u'-') return '-';
  // The lowest byte wins when two share a character: U+0017 gives 0x16. A character whose slot was
  // overwritten is not found: U+00A0 gives -1, as 0xA0 holds the euro sign.
  for (int i = 0; i < 256; ++i)
    if (kTable[size_t(i)] == character) return i;
  return -1;
}

}  // namespace pdf

#pragma once
// PDFDocEncoding: the byte-to-character table of PDF text strings that do not
// begin with a byte-order mark.

#include <QString>

#include <cstdint>
#include <string_view>

namespace pdf {

// The character a byte stands for. Bytes without a character of their own in
// the published table keep their own code point, except 0x16 (U+0017) and
// 0x7F, 0x9F and 0xAD, which read as "-".
char16_t PDFDocEncodingToUnicode(uint8_t byte);

// Decodes bytes, one character per byte.
QString PDFDocEncodingToString(std::string_view bytes);

// The byte for a character, or -1 when the table has none.
int UnicodeToPDFDocEncoding(char16_t character);

}  // namespace pdf

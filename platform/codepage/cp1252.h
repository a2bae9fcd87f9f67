#pragma once
// Windows-1252 ("ANSI code page") conversions from our own table, never the
// machine's locale, so that files stay interchangeable between workstations.
//
// Bytes 0x00-0x7F and 0xA0-0xFF are the same code points as in Latin-1; bytes
// 0x80-0x9F carry the typographic characters of Windows-1252. The five bytes
// that code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1
// control characters of the same value (U+0081, ...) and back, as Windows does,
// so that every byte survives a round trip through text.

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The character a byte stands for.
char16_t Cp1252ToUnicode(uint8_t byte);

// The byte that stands for a code point, or -1 when the code page has no such
// character.
int UnicodeToCp1252(char32_t codePoint);

// Decodes bytes into text; every byte yields exactly one UTF-16 unit.
QString Cp1252ToString(std::string_view bytes);

// Encodes text; a character the code page cannot hold (surrogate pairs count
// as one character) becomes "?". `lossless`, when given, tells whether every
// character was representable.
std::string StringToCp1252(const QString& text, bool* lossless = nullptr);

// True when every character of the text can be stored in the code page, so
// that an editor can refuse input that would be saved as "?".
bool IsAnsiRepresentable(const QString& text);

}  // namespace platform

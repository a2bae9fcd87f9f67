#pragma once
// The fixed tables behind the encodings, the glyph list and the CFF standard
// strings, generated into encodings_data.cpp by fonts/data/generate_tables.py.

#include <cstddef>
#include <cstdint>

namespace pdf::fontdata {

struct TCodeName {
  uint8_t Code;
  const char* Name;
};
struct TNameCode {
  const char* Name;
  uint16_t Code;
};
struct TCodeSID {
  uint16_t Code;
  uint8_t SID;
};

// Code -> glyph name, ascending by code.
extern const TCodeName StandardEncoding[149];
extern const TCodeName MacRomanEncoding[207];
extern const TCodeName WinAnsiEncoding[225];
extern const TCodeName SymbolEncoding[189];
extern const TCodeName ZapfDingbatsEncoding[188];
// Glyph name -> Unicode value, 4,402 names in insertion order.
extern const TNameCode GlyphList[4402];
// The standard Macintosh glyph order of the post table.
extern const char* const MacintoshGlyphNames[258];
// The standard strings of CFF, SID 0 to 390.
extern const char* const CFFStandardStrings[391];
// Unicode value -> SID for SIDs 1 to 149, ascending by code.
extern const TCodeSID CFFStandardSIDs[149];

template <class T, size_t N>
constexpr size_t Count(const T (&)[N]) {
  return N;
}

}  // namespace pdf::fontdata

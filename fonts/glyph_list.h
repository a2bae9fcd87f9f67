#pragma once
// The glyph list: glyph names to Unicode values (the Adobe Glyph List without
// its names of several code points, "radicalex" as U+203E, "uni00A0", and the
// ITC Zapf Dingbats names), the "uniXXXX"/"uXXXX" forms, and the map from
// Unicode values to the standard strings (SIDs 1 to 149) of CFF.

#include "fonts/encodings.h"
#include "pdf/core/pdf_referenced.h"

#include <QString>

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace pdf {

class TFontFileUnicodeConverter {
 public:
  TFontFileUnicodeConverter();
  TFontFileUnicodeConverter(const TFontFileUnicodeConverter&) = delete;
  TFontFileUnicodeConverter& operator=(const TFontFileUnicodeConverter&) = delete;

  // Glyph name -> Unicode value; names compared exactly.
  const TPDFWordDictionary& GlyphCodes() const noexcept { return FGlyphCodes; }

  // The value of a glyph name: from the list, else the forms "uniXXXX" and
  // "uXXXX" (four hexadecimal digits, "uni"/"u" in either case). False, with
  // `code` unchanged, for any other name, also for a malformed "uni" form.
  bool FindCode(std::string_view name, uint16_t& code) const;
  bool FindCode(const QString& name, uint16_t& code) const;
  // The value of the glyph name of `code` in `encoding` (".notdef" when it
  // has none), from the list only; "Zdotaccent" falls back to "Zdot".
  bool FindCode(const TFontFileCustomEncoding& encoding, uint16_t code, uint16_t& result) const;
  // The same, looking the name up in `glyphCodes`.
  static bool FindCode(const TFontFileCustomEncoding& encoding, const TPDFWordDictionary& glyphCodes,
                       uint16_t code, uint16_t& result);

 private:
  TPDFWordDictionary FGlyphCodes;
};

// The shared converter over the glyph list.
const TFontFileUnicodeConverter& FontFileUnicodeConverter();

// Unicode value -> SID (1 to 149).
using TFontFileCFFStandardSIDMap = std::unordered_map<uint16_t, uint8_t>;
const TFontFileCFFStandardSIDMap& FontFileCFFStandardSIDs();

}  // namespace pdf

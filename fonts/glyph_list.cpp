/*
 * Resolves glyph names to Unicode values and Unicode values to CFF string numbers, using tables
 * built once from static data. A plain name is tried in the list first and then as a hexadecimal
 * form, while a character code first becomes a name through its encoding and is then looked up in
 * a dictionary only.
 */
#include "fonts/glyph_list.h"

#include "fonts/encodings_data.h"

namespace pdf {

namespace {

// Writes the value only after all digits have passed, so a failure leaves it unchanged. Callers
// pass exactly four digits, which always fit 16 bits: "20AC" gives 0x20AC.
bool HexValue(std::string_view digits, uint16_t& value) {
  uint32_t v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v * 16 + uint32_t(d);
  }
  value = uint16_t(v);
  return true;
}

bool LookUp(const TPDFWordDictionary& codes, const std::string& name, uint16_t& result) {
  auto it = codes.find(name);
  if (it == codes.end()) return false;
  result = it->second;
  return true;
}

}  // namespace

TFontFileUnicodeConverter::TFontFileUnicodeConverter() {
  FGlyphCodes.reserve(fontdata::Count(fontdata::GlyphList));
  for (const auto& entry : fontdata::GlyphList) FGlyphCodes.emplace(entry.Name, entry.Code);
  FGlyphCodes.rehash(0);
}

bool TFontFileUnicodeConverter::FindCode(std::string_view name, uint16_t& code) const {
  auto it = FGlyphCodes.find(std::string(name));
  if (it != FGlyphCodes.end()) {
    code = it->second;
    return true;
  }
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  // The length is tested first, so the indexing stays in range. "uni20AC" and "U20ac" give the
  // same value, while "u1F600" has six characters and is refused.
  if (name.size() == 7 && lower(name[0]) == 'u' && lower(name[1]) == 'n' && lower(name[2]) == 'i')
    return HexValue(name.substr(3), code);
  if (name.size() == 5 && lower(name[0]) == 'u') return HexValue(name.substr(1), code);
  return false;
}

bool TFontFileUnicodeConverter::FindCode(const QString& name, uint16_t& code) const {
  return FindCode(std::string_view(name.toLatin1().toStdString()), code);
}

bool TFontFileUnicodeConverter::FindCode(const TFontFileCustomEncoding& encoding, uint16_t code,
                                         uint16_t& result) const {
  return FindCode(encoding, FGlyphCodes, code, result);
}

bool TFontFileUnicodeConverter::FindCode(const TFontFileCustomEncoding& encoding,
                                         const TPDFWordDictionary& glyphCodes, uint16_t code,
                                         uint16_t& result) {
  // Only the low byte selects the name: 0x0141 is looked up as 0x41.
  QString name = encoding.NameOf(uint8_t(code & 0xFF));
  std::string n = name.isEmpty() ? std::string(".notdef") : name.toStdString();
  if (LookUp(glyphCodes, n, result)) return true;
  if (n == "Zdotaccent") return LookUp(glyphCodes, "Zdot", result);
  return false;
}

const TFontFileUnicodeConverter& FontFileUnicodeConverter() {
  // Built on the first call, which the language makes thread-safe, and only read afterwards.
  static const TFontFileUnicodeConverter converter;
  return converter;
}

const TFontFileCFFStandardSIDMap& FontFileCFFStandardSIDs() {
  static const TFontFileCFFStandardSIDMap map = [] {
    TFontFileCFFStandardSIDMap m;
    m.reserve(fontdata::Count(fontdata::CFFStandardSIDs));
    for (const auto& entry : fontdata::CFFStandardSIDs) m.emplace(entry.Code, entry.SID);
    return m;
  }();
  return map;
}

}  // namespace pdf

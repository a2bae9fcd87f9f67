/*
 * Builds in-memory lookups from the constant tables in fontdata. Each code-to-name encoding class
 * fills its inherited dictionary once in its constructor, and the reversed Mac Roman class fills a
 * name-to-code dictionary instead. Callers share one instance of each through accessor functions
 * with function-local statics, so a table costs nothing until it is first asked for. The CFF
 * strings and the full 256-entry StandardEncoding array are served directly, without a dictionary.
 */
#include "fonts/encodings.h"

#include "fonts/encodings_data.h"

namespace pdf {

namespace {

// The array length N is deduced from the table, so a table can grow or shrink without a count to
// keep in step here.
template <size_t N>
void Fill(TPDFByteStringDictionary& dictionary, const fontdata::TCodeName (&table)[N]) {
  dictionary.reserve(N);
  for (const auto& entry : table) dictionary.emplace(entry.Code, QString::fromLatin1(entry.Name));
}

}  // namespace

// Indexed by the numeric value of TFontFileStretch, so both lists must keep the same order:
// fsNormal is 4 and entry 4 is "Normal".
const std::array<const char*, 9> FontFileStretchNames = {
    "UltraCondensed", "ExtraCondensed", "Condensed",     "SemiCondensed", "Normal",
    "SemiExpanded",   "Expanded",       "ExtraExpanded", "UltraExpanded"};

QString TFontFileCustomEncoding::NameOf(uint8_t code) const {
  auto it = FDictionary.find(code);
  return it == FDictionary.end() ? QString() : it->second;
}

TFontFileStandardEncoding::TFontFileStandardEncoding() { Fill(FDictionary, fontdata::StandardEncoding); }
TFontFileMacRomanEncoding::TFontFileMacRomanEncoding() { Fill(FDictionary, fontdata::MacRomanEncoding); }
TFontFileWinAnsiEncoding::TFontFileWinAnsiEncoding() { Fill(FDictionary, fontdata::WinAnsiEncoding); }
TFontFileSymbolEncoding::TFontFileSymbolEncoding() { Fill(FDictionary, fontdata::SymbolEncoding); }
TFontFileZapfDingbatsEncoding::TFontFileZapfDingbatsEncoding() {
  Fill(FDictionary, fontdata::ZapfDingbatsEncoding);
}

// The inherited dictionary is left unfilled, so NameOf gives an empty string for every code of
// this class.
TFontFileMacRomanReversedEncoding::TFontFileMacRomanReversedEncoding() {
  FReversedDictionary.reserve(fontdata::Count(fontdata::MacRomanEncoding));
  for (const auto& entry : fontdata::MacRomanEncoding) FReversedDictionary.emplace(entry.Name, entry.Code);
}

const TFontFileMacRomanEncoding& FontFileMacRomanEncoding() {
  static const TFontFileMacRomanEncoding encoding;
  return encoding;
}
const TFontFileSymbolEncoding& FontFileSymbolEncoding() {
  static const TFontFileSymbolEncoding encoding;
  return encoding;
}
const TFontFileStandardEncoding& FontFileStandardEncoding() {
  static const TFontFileStandardEncoding encoding;
  return encoding;
}
const TFontFileWinAnsiEncoding& FontFileWinAnsiEncoding() {
  static const TFontFileWinAnsiEncoding encoding;
  return encoding;
}
const TFontFileZapfDingbatsEncoding& FontFileZapfDingbatsEncoding() {
  static const TFontFileZapfDingbatsEncoding encoding;
  return encoding;
}
const TFontFileMacRomanReversedEncoding& FontFileMacRomanReversedEncoding() {
  static const TFontFileMacRomanReversedEncoding encoding;
  return encoding;
}

const char* FontFileCFFStandardString(int32_t sid) {
  // Valid SIDs run from 0 to 390; -1 or 391 gives nullptr, which callers must check for.
  if (sid < 0 || sid >= FontFileCFFStandardStringCount) return nullptr;
  return fontdata::CFFStandardStrings[sid];
}

const std::array<const char*, 256>& FontFileStandardEncodingNames() {
  static const std::array<const char*, 256> names = [] {
    std::array<const char*, 256> a;
    a.fill(".notdef");
    // Overwrites only the codes that the table names. Code is a uint8_t, so the index cannot pass
    // 255.
    for (const auto& entry : fontdata::StandardEncoding) a[entry.Code] = entry.Name;
    return a;
  }();
  return names;
}

}  // namespace pdf

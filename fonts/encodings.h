#pragma once
// The built-in encodings of PDF shared by the whole font machinery:
// StandardEncoding, MacRomanEncoding, WinAnsiEncoding, the built-in encodings
// of Symbol and ZapfDingbats, the reversed Mac Roman table (glyph name ->
// code) and the names of the font stretch values. The shared instances are
// made on first use (thread-safe) and are read-only afterwards.

#include "pdf/core/pdf_referenced.h"

#include <QString>

#include <array>
#include <cstdint>

namespace pdf {

// Code -> glyph name. An instance of this class itself is an empty encoding.
class TFontFileCustomEncoding {
 public:
  TFontFileCustomEncoding() = default;
  TFontFileCustomEncoding(const TFontFileCustomEncoding&) = delete;
  TFontFileCustomEncoding& operator=(const TFontFileCustomEncoding&) = delete;
  virtual ~TFontFileCustomEncoding() = default;

  const TPDFByteStringDictionary& Dictionary() const noexcept { return FDictionary; }
  // The encoding's PDF name; empty for the base class.
  virtual QString GetName() const { return QString(); }
  // The glyph name of a code, or an empty string.
  QString NameOf(uint8_t code) const;

 protected:
  TPDFByteStringDictionary FDictionary;
};

class TFontFileStandardEncoding : public TFontFileCustomEncoding {
 public:
  TFontFileStandardEncoding();
  QString GetName() const override { return QStringLiteral("StandardEncoding"); }
};

class TFontFileMacRomanEncoding : public TFontFileCustomEncoding {
 public:
  TFontFileMacRomanEncoding();
  QString GetName() const override { return QStringLiteral("MacRomanEncoding"); }
};

class TFontFileWinAnsiEncoding : public TFontFileCustomEncoding {
 public:
  TFontFileWinAnsiEncoding();
  QString GetName() const override { return QStringLiteral("WinAnsiEncoding"); }
};

class TFontFileSymbolEncoding : public TFontFileCustomEncoding {
 public:
  TFontFileSymbolEncoding();
  QString GetName() const override { return QStringLiteral("Symbol"); }
};

class TFontFileZapfDingbatsEncoding : public TFontFileCustomEncoding {
 public:
  TFontFileZapfDingbatsEncoding();
  QString GetName() const override { return QStringLiteral("ZapfDingbats"); }
};

// Glyph name -> Mac Roman code; its own code -> name dictionary is empty.
class TFontFileMacRomanReversedEncoding : public TFontFileCustomEncoding {
 public:
  TFontFileMacRomanReversedEncoding();
  const TPDFWordDictionary& ReversedDictionary() const noexcept { return FReversedDictionary; }

 private:
  TPDFWordDictionary FReversedDictionary;
};

enum class TFontFileStretch {
  fsUltraCondensed,
  fsExtraCondensed,
  fsCondensed,
  fsSemiCondensed,
  fsNormal,
  fsSemiExpanded,
  fsExpanded,
  fsExtraExpanded,
  fsUltraExpanded
};

// The names of the stretch values in order ("UltraCondensed" .. "UltraExpanded").
extern const std::array<const char*, 9> FontFileStretchNames;

// The shared instances.
const TFontFileMacRomanEncoding& FontFileMacRomanEncoding();
const TFontFileSymbolEncoding& FontFileSymbolEncoding();
const TFontFileStandardEncoding& FontFileStandardEncoding();
const TFontFileWinAnsiEncoding& FontFileWinAnsiEncoding();
const TFontFileZapfDingbatsEncoding& FontFileZapfDingbatsEncoding();
const TFontFileMacRomanReversedEncoding& FontFileMacRomanReversedEncoding();

// The standard strings of CFF by SID (0 to 390).
const char* FontFileCFFStandardString(int32_t sid);
constexpr int32_t FontFileCFFStandardStringCount = 391;

// StandardEncoding as a full table: glyph name by code, ".notdef" where the
// encoding has none (the PostScript `StandardEncoding` array, the CFF
// predefined encoding 0).
const std::array<const char*, 256>& FontFileStandardEncodingNames();

}  // namespace pdf

#pragma once
// The "name" table (the font's names per platform and language) and the
// "post" table (PostScript values and the glyph names), with the standard
// Macintosh glyph order.

#include "fonts/font_file_cmap.h"

#include <QString>
#include <QStringList>

namespace pdf {

enum class TFontFileNameID : uint8_t {
  Copyright = 0,
  FontFamily = 1,
  FontSubfamily = 2,
  UniqueFontId = 3,
  FullFontName = 4,
  Version = 5,
  PostscriptName = 6,
  Trademark = 7
};

struct TFontFileNameRecord {
  uint16_t FEncodingID = 0;
  uint16_t FLanguageID = 0;
  QString FName;
  std::vector<uint8_t> FNameBytes;
  TFontFileNameID FNameID = TFontFileNameID::Copyright;
  TFontFilePlatformID FPlatformID = TFontFilePlatformID::AppleUnicode;
};
using TFontFileNameRecordList = std::vector<TFontFileNameRecord>;

class TFontFileNameTable : public TFontFileBinaryTable {
 public:
  explicit TFontFileNameTable(std::span<const uint8_t> data);
  // A table with the names of a font registered as `fontName`.
  TFontFileNameTable(const TFontFileCMapTable& cmapEntry, const QString& fontName);
  static std::string Tag() { return "name"; }
  std::string GetTag() const override { return Tag(); }

  const TFontFileNameRecordList& NamingTable() const noexcept { return FNamingTable; }
  // The name of the first record with all four values; empty when none.
  QString FindName(TFontFilePlatformID platformId, uint16_t encodingId, TFontFileNameID nameId,
                   uint16_t languageId) const;
  // Replaces all records by six per cmap subtable (family, subfamily
  // "Regular", unique id, full name, version "0.0", PostScript name).
  void AddName(const TFontFileCMapTable& cmapEntry, const QString& fontName);
  // (3, 1, family, 1033).
  QString FamilyName();
  // (1, 0, family, 0).
  QString MacFamilyName();
  // (1, 0, PostScript name, 0), else (3, 1, PostScript name, 1033).
  QString PostScriptName();

 protected:
  void DoApplyChanges() override;

 private:
  QString FFamilyName;
  QString FMacFamilyName;
  TFontFileNameRecordList FNamingTable;
  QString FPostScriptName;
};

// The 258 standard Macintosh glyph names ("null" at 1, "increment" at 168).
const QStringList& FontFileMacintoshGlyphNames();

class TFontFilePostTable : public TFontFileBinaryTable {
 public:
  explicit TFontFilePostTable(std::span<const uint8_t> data);
  static std::string Tag() { return "post"; }
  std::string GetTag() const override { return Tag(); }

  bool IsFixedPitch() const noexcept { return FIsFixedPitch; }
  float ItalicAngle() const noexcept { return FItalicAngle; }
  uint32_t MaxMemType42() const noexcept { return FMaxMemType42; }
  uint32_t MinMemType42() const noexcept { return FMinMemType42; }
  uint32_t MaxMemType1() const noexcept { return FMaxMemType1; }
  uint32_t MinMemType1() const noexcept { return FMinMemType1; }
  int16_t UnderlinePosition() const noexcept { return FUnderlinePosition; }
  int16_t UnderlineThickness() const noexcept { return FUnderlineThickness; }
  uint32_t Version() const noexcept { return FVersion; }
  // Glyph names by glyph index; empty when the table has none.
  const QStringList& GlyphNames() const noexcept { return FGlyphNames; }

 private:
  bool FIsFixedPitch = false;
  float FItalicAngle = 0;
  uint32_t FMaxMemType42 = 0, FMinMemType42 = 0, FMaxMemType1 = 0, FMinMemType1 = 0;
  int16_t FUnderlinePosition = 0, FUnderlineThickness = 0;
  uint32_t FVersion = 0;
  QStringList FGlyphNames;
};

}  // namespace pdf

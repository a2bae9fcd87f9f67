#pragma once
// The outline tables: "loca" (where each glyph starts), "glyf" (the glyph
// descriptions, with the repair of inconsistent locations and the component
// lists of composite glyphs) and "CFF " (the bytes of a CFF program), and the
// subsets that keep only the glyphs a document uses, under their indexes.

#include "fonts/font_file.h"

#include <map>

namespace pdf {

// One glyph of the glyf table: numberOfContours and everything after it as
// stored; its box is read from the first bytes on first use.
struct TFontFileGlyphDescription {
  std::vector<uint8_t> Data;
  // The components of a composite glyph in order; empty for a simple glyph.
  std::vector<int32_t> GlyphIndexList;
  int16_t NumberOfContours = 0;

  // Reads a description of `glyphDataSize` bytes at the stream's position.
  static TFontFileGlyphDescription Create(TFontFileStream& stream, int32_t glyphDataSize);
  bool IsEmpty() const noexcept { return NumberOfContours == 0; }
  bool IsComposite() const noexcept { return NumberOfContours < 0; }
  void Write(TFontFileStream& stream) const;
  // Data plus numberOfContours.
  int32_t Size() const noexcept { return int32_t(Data.size()) + 2; }
  // The box (0 0 0 0 when Data has fewer than 8 bytes).
  int16_t XMin() const { return Box(0); }
  int16_t YMin() const { return Box(1); }
  int16_t XMax() const { return Box(2); }
  int16_t YMax() const { return Box(3); }
  bool BoundingBoxParsed() const noexcept { return FBoundingBoxParsed; }

 private:
  int16_t Box(int which) const;
  mutable bool FBoundingBoxParsed = false;
  mutable int16_t FBox[4] = {0, 0, 0, 0};
};

struct TFontFileSubsetGlyph {
  int32_t Index = 0;
  const TFontFileGlyphDescription* Description = nullptr;
};
using TFontFileSubsetGlyphList = std::vector<TFontFileSubsetGlyph>;

class TFontFileLocaTable : public TFontFileBinaryTable {
 public:
  explicit TFontFileLocaTable(std::span<const uint8_t> data);
  static std::string Tag() { return "loca"; }
  std::string GetTag() const override { return Tag(); }

  // Reads the offsets (format from head; the count clamped to maxp's glyph
  // count + 1, or maxp's count raised to the offsets').
  void ReadOffsets(TFontFile& fontFile);
  bool IsShortFormat() const noexcept { return FIsShortFormat; }
  void SetShortFormat(bool value);
  const std::vector<uint32_t>& GlyphOffsets() const noexcept { return FGlyphOffsets; }
  void SetGlyphOffsets(const std::vector<uint32_t>& value);

 protected:
  void DoApplyChanges() override;

 private:
  bool FIsShortFormat = false;
  std::vector<uint32_t> FGlyphOffsets;
};

class TFontFileGlyphTable : public TFontFileBinaryTable {
 public:
  explicit TFontFileGlyphTable(std::span<const uint8_t> data);
  static std::string Tag() { return "glyf"; }
  std::string GetTag() const override { return Tag(); }

  // Glyph index -> description, the glyphs that have an outline.
  const std::map<int32_t, TFontFileGlyphDescription>& Glyphs() const noexcept { return FGlyphs; }
  const std::vector<uint32_t>& GlyphOffsets() const noexcept { return FGlyphOffsets; }
  const TFontFileSubsetGlyphList& SubsetGlyphs() const noexcept { return FSubsetGlyphs; }

  // Reads the glyphs at loca's offsets, repairing the offsets where needed.
  void ReadGlyphs(TFontFile& fontFile);
  // Keeps the glyphs whose indexes are keys of `mapping`, glyph 0 and every
  // component of a kept composite glyph at any depth; all others are empty.
  void CreateSubset(TFontFile& fontFile, const TPDFIntegerStringDictionary& mapping);
  // glyphCount + 1 offsets of the subset glyphs, each padded to 4 bytes.
  std::vector<uint32_t> CalculateOffsets(int32_t glyphCount) const;

 protected:
  void DoApplyChanges() override;

 private:
  void StoreOffsets(TFontFile& fontFile);

  std::map<int32_t, TFontFileGlyphDescription> FGlyphs;
  std::vector<uint32_t> FGlyphOffsets;
  TFontFileSubsetGlyphList FSubsetGlyphs;
};

// Builds the bytes of a CFF program that keeps the glyphs of `keep` (glyph
// indexes); set by the CFF code through SetSubsetBuilder.
using TFontFileCFFSubsetBuilder = std::vector<uint8_t> (*)(std::span<const uint8_t> cffProgram,
                                                           const TPDFIntegerStringDictionary& keep);

class TFontFileCFFTable : public TFontFileBinaryTable {
 public:
  explicit TFontFileCFFTable(std::span<const uint8_t> data);
  static std::string Tag() { return "CFF "; }
  std::string GetTag() const override { return Tag(); }

  const std::vector<uint8_t>& OriginalTableData() const noexcept { return FOriginalTableData; }
  const std::vector<uint8_t>& SubsetData() const noexcept { return FSubsetData; }
  // Replaces the charstrings of all glyphs that are not kept; without a
  // subset builder the table keeps its whole program.
  void CreateSubset(TFontFile& fontFile, const TPDFIntegerStringDictionary& mapping);
  // Stores the subset program and marks the table changed.
  void SetSubsetData(std::vector<uint8_t> data);

  static void SetSubsetBuilder(TFontFileCFFSubsetBuilder builder) noexcept;
  static TFontFileCFFSubsetBuilder SubsetBuilder() noexcept;

 protected:
  void DoApplyChanges() override;

 private:
  std::vector<uint8_t> FOriginalTableData;
  std::vector<uint8_t> FSubsetData;
};

}  // namespace pdf

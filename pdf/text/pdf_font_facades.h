#pragma once
// Font program facades: what the drawing side needs of a font's program
// (the bytes FreeType opens, their kind, box, ascent and descent) and the
// code-point mapping that turns the codes of a shown string into glyph
// indices or Unicode values. Simple mappings also keep each code's glyph
// name, so Type 1 and CFF programs can be drawn by name.
//
// The program is handed over as it is, with the repairs FreeType needs
// (Type 1 segments found again when the lengths are wrong, CFF taken out of
// an OpenType wrapper); a program FreeType cannot open makes the font fall
// back to an installed substitute.

#include "fonts/type1_font.h"
#include "pdf/core/pdf_repository_base.h"
#include "pdf/document/pdf_font_base.h"
#include "pdf/text/pdf_encodings.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pdf {

class TFontFile;
class TPDFSimpleFont;
class TPDFType0Font;

// --- Code-point mappings ---------------------------------------------------------------

class IPDFCodePointMapping {
 public:
  virtual ~IPDFCodePointMapping() = default;
  // Rewrites the codes in place; true when they became glyph indices, false
  // when they are Unicode values.
  virtual bool UpdateCodePoints(std::vector<uint32_t>& codePoints, bool useEmbeddedFontEncoding) const = 0;
};

class TPDFCodePointMapping : public IPDFCodePointMapping {};

class TPDFSimpleFontCodePointMapping : public TPDFCodePointMapping {
 public:
  // Tables of 256 entries or none.
  TPDFSimpleFontCodePointMapping(std::vector<uint16_t> glyphIndices, std::vector<uint16_t> unicode,
                                 std::vector<std::string> glyphNames = {})
      : FGlyphIndicesMapping(std::move(glyphIndices)),
        FUnicodeMapping(std::move(unicode)),
        FGlyphNames(std::move(glyphNames)) {}
  bool UpdateCodePoints(std::vector<uint32_t>& codePoints, bool useEmbeddedFontEncoding) const override;
  const std::vector<uint16_t>& GlyphIndices() const noexcept { return FGlyphIndicesMapping; }
  const std::vector<uint16_t>& Unicode() const noexcept { return FUnicodeMapping; }
  // The glyph name of a code ("" when unknown).
  std::string GlyphName(uint8_t code) const { return code < FGlyphNames.size() ? FGlyphNames[code] : std::string(); }

 private:
  std::vector<uint16_t> FGlyphIndicesMapping;
  std::vector<uint16_t> FUnicodeMapping;
  std::vector<std::string> FGlyphNames;
};

class TPDFCompositeFontCodePointMapping : public TPDFCodePointMapping {
 public:
  TPDFCompositeFontCodePointMapping(std::vector<uint16_t> cidToGidMap,
                                    std::optional<std::unordered_map<uint16_t, uint16_t>> mapping = std::nullopt)
      : FCidToGidMap(std::move(cidToGidMap)), FMapping(std::move(mapping)) {}
  // CID -> glyph through the array (0 beyond it), then the dictionary (0
  // when absent); always glyph indices.
  bool UpdateCodePoints(std::vector<uint32_t>& codePoints, bool useEmbeddedFontEncoding) const override;

 private:
  std::vector<uint16_t> FCidToGidMap;
  std::optional<std::unordered_map<uint16_t, uint16_t>> FMapping;
};

// --- Facades --------------------------------------------------------------------------

enum class TPDFFontCharset : uint8_t { fcBasic, fcGB1, fcCNS1, fcJapan1, fcKorea1 };
enum class TPDFFontProgramKind : uint8_t { pkNone, pkTrueType, pkCFF, pkType1 };

class TPDFFontProgramFacade : public TPDFCustomFontProgramFacade {
 public:
  TPDFFontProgramFacade(TPDFRectangle fontBBox, std::unique_ptr<TPDFCodePointMapping> mapping, double bottom,
                        double top, TPDFFontCharset charset = TPDFFontCharset::fcBasic);

  double Top() const override { return FTop; }
  double Bottom() const override { return FBottom; }
  TPDFRectangle FontBBox() const override { return FFontBBox; }
  TPDFFontCharset Charset() const noexcept { return FCharset; }
  const TPDFCodePointMapping* Mapping() const noexcept { return FMapping.get(); }
  bool UpdateCodePoints(std::vector<uint32_t>& codePoints, bool useEmbeddedFontEncoding) const;

  virtual TPDFFontProgramKind Kind() const { return TPDFFontProgramKind::pkNone; }
  // The program bytes FreeType is given (empty for a non-embedded font).
  virtual const std::vector<uint8_t>& ProgramData() const;
  // True when FreeType opens ProgramData (checked once).
  bool OpensInFreeType() const;

  // The Unicode values of a simple encoding's 256 codes (32 for a name
  // without one; code = value without encoding).
  static std::vector<uint16_t> GetUnicodeMapping(const TPDFSimpleFontEncoding* encoding);

 protected:
  void SetMapping(std::unique_ptr<TPDFCodePointMapping> mapping) { FMapping = std::move(mapping); }
  TPDFRectangle FFontBBox;
  double FBottom;
  double FTop;

 private:
  TPDFFontCharset FCharset;
  std::unique_ptr<TPDFCodePointMapping> FMapping;
  mutable std::once_flag FOpenOnce;
  mutable bool FOpens = false;
};

class TPDFNonEmbeddedFontProgramFacade : public TPDFFontProgramFacade {
 public:
  using TPDFFontProgramFacade::TPDFFontProgramFacade;
  static std::unique_ptr<TPDFFontProgramFacade> CreateForSimpleFont(const TPDFSimpleFont& font);
  static std::unique_ptr<TPDFFontProgramFacade> CreateForType0Font(const TPDFType0Font& font);
};

class TPDFCFFFontProgramFacade : public TPDFFontProgramFacade {
 public:
  using TPDFFontProgramFacade::TPDFFontProgramFacade;
  // nullptr for empty data or a program that does not parse.
  static std::unique_ptr<TPDFFontProgramFacade> CreateForSimpleFont(const TPDFSimpleFont& font,
                                                                    const std::vector<uint8_t>& compactFontFile);
  static std::unique_ptr<TPDFFontProgramFacade> CreateForType0Font(const TPDFType0Font& font,
                                                                   const std::vector<uint8_t>& compactFontFile);
  TPDFFontProgramKind Kind() const override { return TPDFFontProgramKind::pkCFF; }
  const std::vector<uint8_t>& ProgramData() const override { return FFontFileData; }
  // Entries of the program's SID -> glyph map plus 1 (1 without map).
  int32_t GlyphCount() const noexcept { return int32_t(FCharset.size()) + 1; }
  const TPDFSmallIntegerDictionary& CFFCharset() const noexcept { return FCharset; }

 private:
  friend class TFontFileHelper;
  std::vector<uint8_t> FFontFileData;
  TPDFSmallIntegerDictionary FCharset;
};

class TPDFTrueTypeFontProgramFacade : public TPDFFontProgramFacade {
 public:
  using TPDFFontProgramFacade::TPDFFontProgramFacade;
  static std::unique_ptr<TPDFFontProgramFacade> CreateForSimpleFont(const TPDFSimpleFont& font,
                                                                    const std::vector<uint8_t>& trueTypeFontFile);
  static std::unique_ptr<TPDFFontProgramFacade> CreateForType0Font(const TPDFType0Font& font,
                                                                   const std::vector<uint8_t>& trueTypeFontFile);
  TPDFFontProgramKind Kind() const override { return TPDFFontProgramKind::pkTrueType; }
  // The program as read: FreeType opens it unchanged.
  const std::vector<uint8_t>& ProgramData() const override { return FFontFileData; }
  // The OS/2 Windows ascent and descent (font units) after the checks
  // against hhea and the font descriptor's box; -1 without an OS/2 table.
  int32_t WinAscent() const noexcept { return FWinAscent; }
  int32_t WinDescent() const noexcept { return FWinDescent; }

 private:
  friend class TPDFTrueTypeFacadeBuilder;
  std::vector<uint8_t> FFontFileData;
  int32_t FWinAscent = -1, FWinDescent = -1;
};

class TPDFType1FontProgramFacade : public TPDFFontProgramFacade {
 public:
  using TPDFFontProgramFacade::TPDFFontProgramFacade;
  static std::unique_ptr<TPDFFontProgramFacade> CreateForSimpleFont(const TPDFSimpleFont& font,
                                                                    const TPDFType1FontFileData& fontFileData);
  // A Type 1 program under a CIDFontType0 font: CIDs go to glyphs through
  // the font's CIDToGIDMap (identity without one).
  static std::unique_ptr<TPDFFontProgramFacade> CreateForType0Font(const TPDFType0Font& font,
                                                                   const TPDFType1FontFileData& fontFileData);
  TPDFFontProgramKind Kind() const override { return TPDFFontProgramKind::pkType1; }
  const std::vector<uint8_t>& ProgramData() const override { return FFontFile.Data; }
  const TPDFType1FontFileData& FontFile() const noexcept { return FFontFile; }

 private:
  TPDFType1FontFileData FFontFile;
};

class TFontFileHelper {
 public:
  // "OTTO" at the start.
  static bool IsOpenType(std::span<const uint8_t> data);
  // A TrueType or OpenType sfnt header.
  static bool IsTrueType(std::span<const uint8_t> data);
  // The code -> glyph and code -> Unicode tables of a simple TrueType font.
  static std::unique_ptr<TPDFSimpleFontCodePointMapping> GetSimpleMapping(TFontFile& file,
                                                                          const TPDFSimpleFontEncoding* encoding,
                                                                          bool isSymbolic);
  // The data when empty or a bare CFF program (first byte 1), else the
  // "CFF " table of the data read as an OpenType file (the data without one).
  static std::vector<uint8_t> GetValidCFFData(std::span<const uint8_t> data);
  // A complete OpenType file around a CFF program (CFF, OS/2, cmap, head,
  // hhea, hmtx, maxp, name, post).
  static std::unique_ptr<TFontFile> CreateOpenTypeFile(const TPDFCFFFontProgramFacade& program,
                                                       const TPDFCustomFont& font);
  // Raises the OS/2 Windows ascent and descent to what hhea and the
  // descriptor's box demand.
  static void ValidateOS2Table(TFontFile& file, const TPDFCustomFontDescriptor* descriptor);
};

// The facade a font's program gives, falling back to the non-embedded one
// when the program is missing, does not parse or FreeType refuses it.
std::unique_ptr<TPDFFontProgramFacade> PDFCreateFontProgramFacade(const TPDFCustomFont& font);

}  // namespace pdf

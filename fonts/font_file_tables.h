/*
 * Gives access to font-wide metrics and flags, with a few setters for the values that can be
 * changed. The six table classes derive from TFontFileBinaryTable and share its byte stream and
 * its FNeedWrite mark. Getters of head, hhea and OS/2 return members filled by the constructor,
 * NumGlyphs of maxp looks into the bytes on each call, and the widths of hmtx exist only after
 * FillAdvanceWidths has been given the metric and glyph counts. Kerning pairs sit in a hash map
 * keyed by both glyph indices.
 */
#pragma once
// The tables that describe a font as a whole: "head", "hhea", "hmtx",
// "maxp", "OS/2" and "kern". Each reads its fields from its bytes when it is
// made and, where it has typed fields, writes them back in the published
// layout when it has been marked changed.

#include "fonts/font_file.h"

#include <QString>

#include <unordered_map>

namespace pdf {

// The declaration is enough because Validate takes the map by reference; the source file includes
// the glyf header for the full type before it goes through the glyphs.
struct TFontFileGlyphDescription;

// Tells how the "loca" table stores glyph offsets: Short means 16-bit values holding half the
// offset, Long means 32-bit values holding the offset itself. The value and the layout of "loca"
// therefore have to change together.
enum class TFontFileIndexToLocFormat { Short, Long };

// Holds the units per em, the box around all glyphs and the format of the glyph offsets.
// SetIndexToLocFormat and Validate mark the table changed only when a value really differs, so a
// font that needs no correction keeps its original head bytes.
class TFontFileHeadTable : public TFontFileBinaryTable {
 public:
  explicit TFontFileHeadTable(std::span<const uint8_t> data);
  // Static, so the tag can be had without an object; GetTag gives the same string through the
  // virtual interface.
  static std::string Tag() { return "head"; }
  std::string GetTag() const override { return Tag(); }

  uint32_t CheckSumAdjustment() const noexcept { return FCheckSumAdjustment; }
  // Stores the value without marking the table changed. It reaches the bytes when DoApplyChanges
  // next runs, so on its own this call does not ask for a rewrite.
  void SetCheckSumAdjustment(uint32_t value) noexcept { FCheckSumAdjustment = value; }
  int64_t Created() const noexcept { return FCreated; }
  uint16_t Flags() const noexcept { return FFlags; }
  uint32_t FontRevision() const noexcept { return FFontRevision; }
  int16_t GlyphDataFormat() const noexcept { return FGlyphDataFormat; }
  TFontFileIndexToLocFormat IndexToLocFormat() const noexcept { return FIndexToLocFormat; }
  void SetIndexToLocFormat(TFontFileIndexToLocFormat value);
  int16_t LowestRecPPEM() const noexcept { return FLowestRecPPEM; }
  uint16_t MacStyle() const noexcept { return FMacStyle; }
  uint32_t MagicNumber() const noexcept { return FMagicNumber; }
  int64_t Modified() const noexcept { return FModified; }
  // The stored value, which may be 0 or negative in a damaged font; use ValidUnitsPerEm wherever
  // the result is a divisor.
  int16_t UnitsPerEm() const noexcept { return FUnitsPerEm; }
  // Units per em, 1000 when the stored value is 0 or less.
  int32_t ValidUnitsPerEm() const noexcept { return FUnitsPerEm > 0 ? FUnitsPerEm : 1000; }
  uint32_t Version() const noexcept { return FVersion; }
  int16_t XMax() const noexcept { return FXMax; }
  int16_t XMin() const noexcept { return FXMin; }
  int16_t YMax() const noexcept { return FYMax; }
  int16_t YMin() const noexcept { return FYMin; }

  // Widens the box to the boxes of all glyphs; marks the table changed when
  // it moved.
  void Validate(const std::map<int32_t, TFontFileGlyphDescription>& glyphs);

 protected:
  // Writes the typed fields and not the original bytes, so a field added to the constructor is
  // lost on a rewrite unless it is added here too.
  void DoApplyChanges() override;

 private:
  uint32_t FCheckSumAdjustment = 0;
  int64_t FCreated = 0;
  uint16_t FFlags = 0;
  uint16_t FFontDirectionHint = 0;
  uint32_t FFontRevision = 0;
  int16_t FGlyphDataFormat = 0;
  // Short matches a stored 0, so a table made from empty data agrees with its other zero fields.
  TFontFileIndexToLocFormat FIndexToLocFormat = TFontFileIndexToLocFormat::Short;
  int16_t FLowestRecPPEM = 0;
  uint16_t FMacStyle = 0;
  uint32_t FMagicNumber = 0;
  int64_t FModified = 0;
  int16_t FUnitsPerEm = 0;
  uint32_t FVersion = 0;
  // These start at 0, so for a table made from empty data the box that Validate computes always
  // contains the origin.
  int16_t FXMax = 0, FXMin = 0, FYMax = 0, FYMin = 0;
};

// Holds the line metrics of horizontal text and the number of long records in hmtx. That count is
// needed to read hmtx at all, since hmtx does not store it itself.
class TFontFileHheaTable : public TFontFileBinaryTable {
 public:
  explicit TFontFileHheaTable(std::span<const uint8_t> data);
  static std::string Tag() { return "hhea"; }
  std::string GetTag() const override { return Tag(); }

  int16_t AdvanceWidthMax() const noexcept { return FAdvanceWidthMax; }
  int16_t Ascender() const noexcept { return FAscender; }
  int16_t CaretSlopeRise() const noexcept { return FCaretSlopeRise; }
  int16_t CaretSlopeRun() const noexcept { return FCaretSlopeRun; }
  int16_t Descender() const noexcept { return FDescender; }
  int16_t LineGap() const noexcept { return FLineGap; }
  int16_t MetricDataFormat() const noexcept { return FMetricDataFormat; }
  int16_t MinLeftSideBearing() const noexcept { return FMinLeftSideBearing; }
  int16_t MinRightSideBearing() const noexcept { return FMinRightSideBearing; }
  // Glyphs from this index on have no width of their own in hmtx and share the last one stored.
  // With a count of 1, as in many monospaced fonts, one width serves the whole font.
  uint32_t NumberOfHMetrics() const noexcept { return FNumberOfHMetrics; }
  uint32_t Version() const noexcept { return FVersion; }
  int16_t XMaxExtent() const noexcept { return FXMaxExtent; }
  // Ascender and descender both 0 become 1 and -1.
  void Validate();

 protected:
  void DoApplyChanges() override;

 private:
  int16_t FAdvanceWidthMax = 0, FAscender = 0, FCaretSlopeRise = 0, FCaretSlopeRun = 0, FDescender = 0,
          FLineGap = 0, FMetricDataFormat = 0, FMinLeftSideBearing = 0, FMinRightSideBearing = 0;
  // Wider than the 16 bits in the file, but it is set only from a 16-bit read, so writing it back
  // loses nothing.
  uint32_t FNumberOfHMetrics = 0;
  uint32_t FVersion = 0;
  int16_t FXMaxExtent = 0;
};

// Keeps its data as bytes and derives the widths on request, because the two counts that describe
// its layout belong to hhea and maxp. It overrides ApplyChanges itself, since there are no typed
// fields to write and a change only ever adds bytes at the end.
class TFontFileHmtxTable : public TFontFileBinaryTable {
 public:
  explicit TFontFileHmtxTable(std::span<const uint8_t> data);
  // A table of 4 x glyphCount zero bytes.
  explicit TFontFileHmtxTable(int32_t glyphCount);
  static std::string Tag() { return "hmtx"; }
  std::string GetTag() const override { return Tag(); }

  // Advance widths (unsigned), one per glyph; empty until computed.
  const std::vector<uint16_t>& AdvanceWidths() const noexcept { return FAdvanceWidths; }
  // Tells a computed result from one not asked for yet. An empty vector cannot do that, because
  // two zero counts also give an empty result.
  bool HasAdvanceWidths() const noexcept { return FHasAdvanceWidths; }
  // Max(hMetricCount, glyphCount) widths: those of the long records, then
  // the last one repeated; all 0 when the data are too short.
  const std::vector<uint16_t>& FillAdvanceWidths(uint32_t hMetricCount, uint32_t glyphCount);
  // Marks the table changed when it holds fewer than 4 bytes per glyph.
  void Validate(TFontFile& fontFile);
  // Pads the bytes with zeros to the expected size.
  void ApplyChanges() override;

 private:
  // Refilled by each call of FillAdvanceWidths, so iterators and element references taken before
  // such a call must not be used after it.
  std::vector<uint16_t> FAdvanceWidths;
  bool FHasAdvanceWidths = false;
  // Set by Validate and read by ApplyChanges. While it is 0, ApplyChanges adds no bytes.
  uint32_t FExpectedDataSize = 0;
};

// Interprets only the glyph count; the rest of the table, whose length depends on its version,
// stays as it came in the bytes.
class TFontFileMaxpTable : public TFontFileBinaryTable {
 public:
  explicit TFontFileMaxpTable(std::span<const uint8_t> data);
  // Version 0.5 with numGlyphs = glyphCount (fonts with CFF outlines).
  explicit TFontFileMaxpTable(int32_t glyphCount);
  // The 4-byte version comes first in this table, which is why the glyph count below is found at
  // byte 4.
  static std::string Tag() { return "maxp"; }
  std::string GetTag() const override { return Tag(); }
  // The 16-bit value at byte 4; setting it overwrites those bytes in place.
  uint16_t NumGlyphs() const noexcept { return FDataStream.PeekUInt16(4); }
  // Needs no mark for a later write, because the bytes are the only copy of the count and
  // NumGlyphs sees the new value at once.
  void SetNumGlyphs(uint16_t value) { FDataStream.PokeUInt16(4, value); }
};

// The underlying type is fixed, so a version without a name, such as 5, is still held exactly.
// Code that tests the version compares its number, not the names.
enum class TFontFileVersion : uint8_t { TrueType_1_5, TrueType_1_66, OpenType_1_2, OpenType_1_4, OpenType_1_5 };
enum class TFontFileOS2WidthClass : uint8_t {
  wcUltraCondensed, wcExtraCondensed, wcCondensed, wcSemiCondensed, wcMedium,
  wcSemiExpanded, wcExpanded, wcExtraExpanded, wcUltraExpanded
};

// In this and the following PANOSE enumerations the position of a name is its digit in the file,
// counted from 0. Inserting or reordering names would change the meaning of the fonts read; new
// ones can only go at the end.
enum class TFontFilePanoseFamilyKind : uint8_t { fkAny, fkNoFit, fkLatinText, fkLatinHandWritten, fkLatinDecorative, fkLatinSymbol };
// Digit 11, for example, reads as ssNormalSans, the first of the styles without serifs.
enum class TFontFilePanoseSerifStyle : uint8_t {
  ssAny, ssNoFit, ssCove, ssObtuseCove, ssSquareCove, ssObtuseSquareCove, ssSquare, ssThin, ssOval,
  ssExaggerated, ssTriangle, ssNormalSans, ssObtuseSans, ssPerpendicularSans, ssFlared, ssRounded
};
enum class TFontFilePanoseWeight : uint8_t { wAny, wNoFit, wVeryLight, wLight, wThin, wBook, wMedium, wDemi, wBold, wHeavy, wBlack, wExtraBlack };
// A stored 9 is pMonospaced, the digit that marks fixed-pitch text faces.
enum class TFontFilePanoseProportion : uint8_t {
  pAny, pNoFit, pOldStyle, pModern, pEvenWidth, pExtended, pCondensed, pVeryExtended, pVeryCondensed, pMonospaced
};
enum class TFontFilePanoseContrast : uint8_t { cAny, cNoFit, cNone, cVeryLow, cLow, cMediumLow, cMedium, cMediumHigh, cHigh, cVeryHigh };
enum class TFontFilePanoseStrokeVariation : uint8_t {
  svAny, svNoFit, svNoVariation, svGradualDiagonal, svGradualTransitional, svGradualVertical,
  svGradualHorizontal, svRapidVertical, svRapidHorizontal, svInstantVertical, svInstantHorizontal
};
enum class TFontFilePanoseArmStyle : uint8_t {
  asAny, asNoFit, asStraightArmsHorizontal, asStraightArmsWedge, asStraightArmsVertical,
  asStraightArmsSingleSerif, asStraightArmsDoubleSerif, asNonStraightHorizontal, asNonStraightWedge,
  asNonStraightVertical, asNonStraightSingleSerif, asNonStraightDoubleSerif
};
enum class TFontFilePanoseLetterForm : uint8_t {
  lfAny, lfNoFit, lfNormalContact, lfNormalWeighted, lfNormalBoxed, lfNormalFlattened, lfNormalRounded,
  lfNormalOffCenter, lfNormalSquare, lfObliqueContact, lfObliqueWeighted, lfObliqueBoxed,
  lfObliqueFlattened, lfObliqueRounded, lfObliqueOffCenter, lfObliqueSquare
};
enum class TFontFilePanoseMidline : uint8_t {
  mAny, mNoFit, mStandardTrimmer, mStandardPointed, mStandardSerifed, mHighTrimmed, mHighPointed,
  mHighSerifed, mConstantTrimmed, mConstantPointed, mConstantSerifed, mLowTrimmed, mLowPointed, mLowSerifed
};
enum class TFontFilePanoseXHeight : uint8_t {
  xhAny, xhNoFit, xhConstantSmall, xhConstantStandard, xhConstantLarge, xhDuckingSmall, xhDuckingStandard, xhDuckingLarge
};

// The ten PANOSE digits (each enumeration's ordinal is the digit as read).
struct TFontFilePanose {
  // The members are not in file order, so the struct must not be copied to or from the ten bytes
  // directly; Create and Write do the ordering. The empty braces make each digit 0, so a new
  // object satisfies IsDefault.
  TFontFilePanoseArmStyle ArmStyle{};
  TFontFilePanoseContrast Contrast{};
  TFontFilePanoseFamilyKind FamilyKind{};
  TFontFilePanoseLetterForm LetterForm{};
  TFontFilePanoseMidline Midline{};
  TFontFilePanoseProportion Proportion{};
  TFontFilePanoseSerifStyle SerifStyle{};
  TFontFilePanoseStrokeVariation StrokeVariation{};
  TFontFilePanoseWeight Weight{};
  TFontFilePanoseXHeight XHeight{};

  static TFontFilePanose Create(TFontFileStream& stream);
  void Write(TFontFileStream& stream) const;
  bool IsDefault() const;
};

// Holds weight, width, embedding rights, vertical metrics and character ranges. The table grew
// with its versions: code pages are present from version 1, and x-height, cap height and the
// default, break and context values from version 2. In an older table those getters return 0,
// which here means not given and not a measured value.
class TFontFileOS2Table : public TFontFileBinaryTable {
 public:
  explicit TFontFileOS2Table(std::span<const uint8_t> data);
  static std::string Tag() { return "OS/2"; }
  std::string GetTag() const override { return Tag(); }

  int16_t AvgCharWidth() const noexcept { return FAvgCharWidth; }
  int16_t BreakChar() const noexcept { return FBreakChar; }
  int16_t CapHeight() const noexcept { return FCapHeight; }
  uint32_t CodePageRange1() const noexcept { return FCodePageRange1; }
  uint32_t CodePageRange2() const noexcept { return FCodePageRange2; }
  int16_t DefaultChar() const noexcept { return FDefaultChar; }
  uint16_t EmbeddingType() const noexcept { return FEmbeddingType; }
  int16_t FamilyClass() const noexcept { return FFamilyClass; }
  uint32_t FirstCharIndex() const noexcept { return FFirstCharIndex; }
  uint32_t LastCharIndex() const noexcept { return FLastCharIndex; }
  int16_t MaxContext() const noexcept { return FMaxContext; }
  const TFontFilePanose& Panose() const noexcept { return FPanose; }
  uint16_t Selection() const noexcept { return FSelection; }
  int16_t StrikeoutPosition() const noexcept { return FStrikeoutPosition; }
  int16_t StrikeoutSize() const noexcept { return FStrikeoutSize; }
  int16_t TypoAscender() const noexcept { return FTypoAscender; }
  int16_t TypoDescender() const noexcept { return FTypoDescender; }
  int16_t TypoLineGap() const noexcept { return FTypoLineGap; }
  uint32_t UnicodeRange1() const noexcept { return FUnicodeRange1; }
  uint32_t UnicodeRange2() const noexcept { return FUnicodeRange2; }
  uint32_t UnicodeRange3() const noexcept { return FUnicodeRange3; }
  uint32_t UnicodeRange4() const noexcept { return FUnicodeRange4; }
  // Four characters when read from data, including any trailing spaces; empty for a table made
  // from no data.
  const QString& Vendor() const noexcept { return FVendor; }
  // The table version as read (the enumeration names 0 to 4).
  uint8_t Version() const noexcept { return uint8_t(FVersion); }
  int16_t WeightClass() const noexcept { return FWeightClass; }
  TFontFileOS2WidthClass WidthClass() const noexcept { return FWidthClass; }
  int16_t WinAscent() const noexcept { return FWinAscent; }
  void SetWinAscent(int16_t value);
  int16_t WinDescent() const noexcept { return FWinDescent; }
  void SetWinDescent(int16_t value);
  int16_t XHeight() const noexcept { return FXHeight; }
  int16_t SubscriptXSize() const noexcept { return FSubscriptXSize; }
  int16_t SubscriptYSize() const noexcept { return FSubscriptYSize; }
  int16_t SubscriptXOffset() const noexcept { return FSubscriptXOffset; }
  int16_t SubscriptYOffset() const noexcept { return FSubscriptYOffset; }
  int16_t SuperscriptXSize() const noexcept { return FSuperscriptXSize; }
  int16_t SuperscriptYSize() const noexcept { return FSuperscriptYSize; }
  int16_t SuperscriptXOffset() const noexcept { return FSuperscriptXOffset; }
  int16_t SuperscriptYOffset() const noexcept { return FSuperscriptYOffset; }

  // Bit 31 of the first code-page range, the symbol character set.
  bool IsSymbolic() const noexcept { return (FCodePageRange1 & 0x80000000u) != 0; }
  // Bit 7 of the selection flags asks for line spacing from the typographic ascender, descender
  // and gap in place of the Windows values. A selection of 0xC0 has it set, while 0x40 (regular)
  // does not.
  bool UseTypoMetrics() const noexcept { return (FSelection & 0x80) != 0; }

 protected:
  void DoApplyChanges() override;

 private:
  int16_t FAvgCharWidth = 0, FBreakChar = 0, FCapHeight = 0;
  // Stay 0 in a version 0 table, so IsSymbolic is false there even if the font holds symbols.
  uint32_t FCodePageRange1 = 0, FCodePageRange2 = 0;
  int16_t FDefaultChar = 0;
  uint16_t FEmbeddingType = 0;
  int16_t FFamilyClass = 0;
  uint32_t FFirstCharIndex = 0, FLastCharIndex = 0;
  int16_t FMaxContext = 0;
  TFontFilePanose FPanose;
  uint16_t FSelection = 0;
  int16_t FStrikeoutPosition = 0, FStrikeoutSize = 0, FSubscriptXOffset = 0, FSubscriptXSize = 0,
          FSubscriptYOffset = 0, FSubscriptYSize = 0, FSuperscriptXOffset = 0, FSuperscriptXSize = 0,
          FSuperscriptYOffset = 0, FSuperscriptYSize = 0;
  int16_t FTypoAscender = 0, FTypoDescender = 0, FTypoLineGap = 0;
  uint32_t FUnicodeRange1 = 0, FUnicodeRange2 = 0, FUnicodeRange3 = 0, FUnicodeRange4 = 0;
  QString FVendor;
  TFontFileVersion FVersion = TFontFileVersion::TrueType_1_5;
  int16_t FWeightClass = 0;
  TFontFileOS2WidthClass FWidthClass = TFontFileOS2WidthClass::wcUltraCondensed;
  int16_t FWinAscent = 0, FWinDescent = 0;
  int16_t FXHeight = 0;
  // The fields that versions 5 and later add after usMaxContext, as read.
  std::vector<uint8_t> FLaterFields;
};

// Merges the horizontal pairs of the subtables it accepts into one map when it is made. The map is
// not changed afterwards, so lookups need no further parsing.
class TFontFileKernTable : public TFontFileBinaryTable {
 public:
  explicit TFontFileKernTable(std::span<const uint8_t> data);
  static std::string Tag() { return "kern"; }
  std::string GetTag() const override { return Tag(); }
  // The kerning of the pair (left, right); 0 when absent.
  int16_t GetKerning(int32_t glyphIndex1, int32_t glyphIndex2) const;
  // Keys hold the left glyph index in the upper 16 bits and the right one in the lower 16: key
  // 0x00030005 is the pair 3, 5.
  const std::unordered_map<uint32_t, int16_t>& Kerning() const noexcept { return FKerning; }

 private:
  // Values are in font units; negative ones bring the two glyphs closer together.
  std::unordered_map<uint32_t, int16_t> FKerning;
};

}  // namespace pdf

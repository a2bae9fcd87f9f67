/*
 * Turns the bytes of six font tables into usable values and, for three of them, back into bytes.
 * The head, hhea and OS/2 constructors read the fields in sequence and rewind the stream; setters
 * and Validate then change fields and set FNeedWrite, and DoApplyChanges writes the fields in the
 * order in which they were read, so reader and writer must be edited together. The hmtx and maxp
 * classes work on the bytes themselves, and kern builds a lookup map. For hmtx, Validate has to
 * run before ApplyChanges, because it computes the size to pad to from the counts in hhea and
 * maxp.
 */
#include "fonts/font_file_tables.h"

#include "fonts/font_file_glyf.h"

#include <algorithm>

namespace pdf {

// --- head ---

TFontFileHeadTable::TFontFileHeadTable(std::span<const uint8_t> data) : TFontFileBinaryTable(data) {
  FName = Tag();
  // With no data the fields keep their in-class defaults, and nothing is read from an empty
  // stream.
  if (data.empty()) return;
  TFontFileStream& s = FDataStream;
  FVersion = s.ReadUInt32();
  FFontRevision = s.ReadUInt32();
  FCheckSumAdjustment = s.ReadUInt32();
  FMagicNumber = s.ReadUInt32();
  FFlags = s.ReadUInt16();
  FUnitsPerEm = s.ReadInt16();
  FCreated = s.ReadInt64();
  FModified = s.ReadInt64();
  FXMin = s.ReadInt16();
  FYMin = s.ReadInt16();
  FXMax = s.ReadInt16();
  FYMax = s.ReadInt16();
  FMacStyle = s.ReadUInt16();
  FLowestRecPPEM = s.ReadInt16();
  FFontDirectionHint = s.ReadUInt16();
  // Any nonzero value counts as Long, and DoApplyChanges writes it as 1: a stored 2 would come
  // back as 1 after a rewrite.
  FIndexToLocFormat = s.ReadUInt16() != 0 ? TFontFileIndexToLocFormat::Long : TFontFileIndexToLocFormat::Short;
  FGlyphDataFormat = s.ReadInt16();
  s.SetPosition(0);
}

void TFontFileHeadTable::SetIndexToLocFormat(TFontFileIndexToLocFormat value) {
  // Setting the current value again must not mark the table, or an untouched font would get its
  // head table rewritten.
  if (value == FIndexToLocFormat) return;
  FIndexToLocFormat = value;
  FNeedWrite = true;
}

void TFontFileHeadTable::Validate(const std::map<int32_t, TFontFileGlyphDescription>& glyphs) {
  // Starting from the stored box means that it can grow but never shrink. With a stored xMin of 0,
  // a glyph at -20 moves it to -20, while glyphs starting at 50 leave it at 0. An empty map
  // changes nothing.
  int16_t xMin = FXMin, yMin = FYMin, xMax = FXMax, yMax = FYMax;
  for (const auto& [index, glyph] : glyphs) {
    xMin = std::min(xMin, glyph.XMin());
    yMin = std::min(yMin, glyph.YMin());
    xMax = std::max(xMax, glyph.XMax());
    yMax = std::max(yMax, glyph.YMax());
  }
  if (xMin != FXMin || yMin != FYMin || xMax != FXMax || yMax != FYMax) {
    FXMin = xMin;
    FYMin = yMin;
    FXMax = xMax;
    FYMax = yMax;
    FNeedWrite = true;
  }
}

// Writes the 54 bytes of the table in the constructor's order. Signed fields go through uint16_t,
// which keeps their bit pattern: -1 is written as 0xFFFF and read back as -1.
void TFontFileHeadTable::DoApplyChanges() {
  TFontFileStream& s = FDataStream;
  s.WriteUInt32(FVersion);
  s.WriteUInt32(FFontRevision);
  s.WriteUInt32(FCheckSumAdjustment);
  s.WriteUInt32(FMagicNumber);
  s.WriteUInt16(FFlags);
  s.WriteUInt16(uint16_t(FUnitsPerEm));
  s.WriteInt64(FCreated);
  s.WriteInt64(FModified);
  s.WriteUInt16(uint16_t(FXMin));
  s.WriteUInt16(uint16_t(FYMin));
  s.WriteUInt16(uint16_t(FXMax));
  s.WriteUInt16(uint16_t(FYMax));
  s.WriteUInt16(FMacStyle);
  s.WriteUInt16(uint16_t(FLowestRecPPEM));
  s.WriteUInt16(FFontDirectionHint);
  s.WriteUInt16(FIndexToLocFormat == TFontFileIndexToLocFormat::Long ? 1 : 0);
  s.WriteUInt16(uint16_t(FGlyphDataFormat));
}

// --- hhea ---

TFontFileHheaTable::TFontFileHheaTable(std::span<const uint8_t> data) : TFontFileBinaryTable(data) {
  FName = Tag();
  if (data.empty()) return;
  TFontFileStream& s = FDataStream;
  FVersion = s.ReadUInt32();
  FAscender = s.ReadInt16();
  FDescender = s.ReadInt16();
  FLineGap = s.ReadInt16();
  FAdvanceWidthMax = s.ReadInt16();
  FMinLeftSideBearing = s.ReadInt16();
  FMinRightSideBearing = s.ReadInt16();
  FXMaxExtent = s.ReadInt16();
  FCaretSlopeRise = s.ReadInt16();
  FCaretSlopeRun = s.ReadInt16();
  // These five 16-bit values are read only to reach the next field and are not kept;
  // DoApplyChanges fills the same 10 bytes with zeros.
  for (int i = 0; i < 5; ++i) s.ReadInt16();
  FMetricDataFormat = s.ReadInt16();
  FNumberOfHMetrics = s.ReadUInt16();
  s.SetPosition(0);
}

void TFontFileHheaTable::Validate() {
  // Both values have to be 0 for the replacement. A pair such as 800 and 0 already spans some
  // height and stays as it is.
  if (FAscender == 0 && FDescender == 0) {
    FAscender = 1;
    FDescender = -1;
    FNeedWrite = true;
  }
}

void TFontFileHheaTable::DoApplyChanges() {
  TFontFileStream& s = FDataStream;
  s.WriteUInt32(FVersion);
  // The order inside the braces is the order in the file, so a field moved here would land at
  // another field's offset.
  for (int16_t v : {FAscender, FDescender, FLineGap, FAdvanceWidthMax, FMinLeftSideBearing,
                    FMinRightSideBearing, FXMaxExtent, FCaretSlopeRise, FCaretSlopeRun})
    s.WriteUInt16(uint16_t(v));
  s.WriteZeros(10);
  s.WriteUInt16(uint16_t(FMetricDataFormat));
  s.WriteUInt16(FNumberOfHMetrics);
}

// --- hmtx ---

TFontFileHmtxTable::TFontFileHmtxTable(std::span<const uint8_t> data) : TFontFileBinaryTable(data) {
  FName = Tag();
}

TFontFileHmtxTable::TFontFileHmtxTable(int32_t glyphCount) : TFontFileBinaryTable({}) {
  FName = Tag();
  // A negative count gives an empty table, and the 64-bit product cannot overflow for a large one.
  FDataStream.WriteZeros(4 * int64_t(std::max(glyphCount, 0)));
  FDataStream.SetPosition(0);
}

const std::vector<uint16_t>& TFontFileHmtxTable::FillAdvanceWidths(uint32_t hMetricCount, uint32_t glyphCount) {
  // With hMetricCount 3, glyphCount 5 and stored widths 500, 600 and 700, the result is 500, 600,
  // 700, 700, 700.
  const uint32_t count = std::max(hMetricCount, glyphCount);
  FAdvanceWidths.assign(count, 0);
  FHasAdvanceWidths = true;
  // Each long record is 4 bytes, a width followed by a side bearing, so only the first two bytes
  // are used, high byte first. The test for a positive count also keeps hMetricCount - 1 below
  // from wrapping around. The flag is set before this test, so HasAdvanceWidths is true even when
  // the widths stay 0.
  if (hMetricCount > 0 && DataSize() >= 4 * int64_t(hMetricCount)) {
    const auto& b = FDataStream.Bytes();
    for (uint32_t i = 0; i < hMetricCount; ++i) FAdvanceWidths[i] = uint16_t((b[4 * i] << 8) | b[4 * i + 1]);
    for (uint32_t i = hMetricCount; i < count; ++i) FAdvanceWidths[i] = FAdvanceWidths[hMetricCount - 1];
  }
  return FAdvanceWidths;
}

void TFontFileHmtxTable::Validate(TFontFile& fontFile) {
  // A missing hhea or maxp table counts as 0. With 2 metrics and 10 glyphs the expected size is 4
  // x 10 = 40 bytes, so a table of 24 bytes is marked.
  const uint32_t hMetrics = fontFile.HheaTable() ? fontFile.HheaTable()->NumberOfHMetrics() : 0;
  const uint32_t glyphs = fontFile.MaxpTable() ? fontFile.MaxpTable()->NumGlyphs() : 0;
  FExpectedDataSize = 4 * std::max(hMetrics, glyphs);
  if (DataSize() < int64_t(FExpectedDataSize)) FNeedWrite = true;
}

void TFontFileHmtxTable::ApplyChanges() {
  if (!FNeedWrite) return;
  const int64_t size = DataSize();
  // The zeros must go after the existing records, so the stream is moved to its end first; at any
  // other position they would overwrite metrics.
  FDataStream.SetPosition(size);
  if (int64_t(FExpectedDataSize) > size) FDataStream.WriteZeros(int64_t(FExpectedDataSize) - size);
  FDataStream.SetPosition(0);
  FNeedWrite = false;
}

// --- maxp ---

TFontFileMaxpTable::TFontFileMaxpTable(std::span<const uint8_t> data) : TFontFileBinaryTable(data) {
  FName = Tag();
}

TFontFileMaxpTable::TFontFileMaxpTable(int32_t glyphCount) : TFontFileBinaryTable({}) {
  FName = Tag();
  FDataStream.WriteUInt32(0x00005000);
  FDataStream.WriteUInt16(uint16_t(glyphCount));
  FDataStream.SetPosition(0);
}

// --- OS/2 ---

TFontFilePanose TFontFilePanose::Create(TFontFileStream& s) {
  // Takes ten bytes in file order, which differs from the order of the members in the struct. A
  // byte beyond the last enumerator is kept as a number, so Write puts the same byte back.
  TFontFilePanose p;
  p.FamilyKind = TFontFilePanoseFamilyKind(s.ReadUInt8());
  p.SerifStyle = TFontFilePanoseSerifStyle(s.ReadUInt8());
  p.Weight = TFontFilePanoseWeight(s.ReadUInt8());
  p.Proportion = TFontFilePanoseProportion(s.ReadUInt8());
  p.Contrast = TFontFilePanoseContrast(s.ReadUInt8());
  p.StrokeVariation = TFontFilePanoseStrokeVariation(s.ReadUInt8());
  p.ArmStyle = TFontFilePanoseArmStyle(s.ReadUInt8());
  p.LetterForm = TFontFilePanoseLetterForm(s.ReadUInt8());
  p.Midline = TFontFilePanoseMidline(s.ReadUInt8());
  p.XHeight = TFontFilePanoseXHeight(s.ReadUInt8());
  return p;
}

void TFontFilePanose::Write(TFontFileStream& s) const {
  for (auto v : {uint8_t(FamilyKind), uint8_t(SerifStyle), uint8_t(Weight), uint8_t(Proportion), uint8_t(Contrast),
                 uint8_t(StrokeVariation), uint8_t(ArmStyle), uint8_t(LetterForm), uint8_t(Midline),
                 uint8_t(XHeight)})
    s.WriteUInt8(v);
}

bool TFontFilePanose::IsDefault() const {
  return uint8_t(FamilyKind) == 0 && uint8_t(SerifStyle) == 0 && uint8_t(Weight) == 0 &&
         uint8_t(Proportion) == 0 && uint8_t(Contrast) == 0 && uint8_t(StrokeVariation) == 0 &&
         uint8_t(ArmStyle) == 0 && uint8_t(LetterForm) == 0 && uint8_t(Midline) == 0 && uint8_t(XHeight) == 0;
}

namespace {
// usMaxContext ends at this byte of a table of version 2 or later.
constexpr int64_t kOS2Version2Size = 96;
}  // namespace

TFontFileOS2Table::TFontFileOS2Table(std::span<const uint8_t> data) : TFontFileBinaryTable(data) {
  FName = Tag();
  if (data.empty()) return;
  TFontFileStream& s = FDataStream;
  const uint16_t version = s.ReadUInt16();
  // Only the low byte of the version is kept, and the comparisons below use that byte.
  FVersion = TFontFileVersion(uint8_t(version));
  FAvgCharWidth = s.ReadInt16();
  FWeightClass = s.ReadInt16();
  FWidthClass = TFontFileOS2WidthClass(uint8_t(s.ReadUInt16()));
  FEmbeddingType = s.ReadUInt16();
  FSubscriptXSize = s.ReadInt16();
  FSubscriptYSize = s.ReadInt16();
  FSubscriptXOffset = s.ReadInt16();
  FSubscriptYOffset = s.ReadInt16();
  FSuperscriptXSize = s.ReadInt16();
  FSuperscriptYSize = s.ReadInt16();
  FSuperscriptXOffset = s.ReadInt16();
  FSuperscriptYOffset = s.ReadInt16();
  FStrikeoutSize = s.ReadInt16();
  FStrikeoutPosition = s.ReadInt16();
  FFamilyClass = s.ReadInt16();
  FPanose = TFontFilePanose::Create(s);
  FUnicodeRange1 = s.ReadUInt32();
  FUnicodeRange2 = s.ReadUInt32();
  FUnicodeRange3 = s.ReadUInt32();
  FUnicodeRange4 = s.ReadUInt32();
  FVendor.clear();
  for (int i = 0; i < 4; ++i) FVendor.append(QChar(s.ReadUInt8()));
  FSelection = s.ReadUInt16();
  FFirstCharIndex = s.ReadUInt16();
  FLastCharIndex = s.ReadUInt16();
  FTypoAscender = s.ReadInt16();
  FTypoDescender = s.ReadInt16();
  FTypoLineGap = s.ReadInt16();
  FWinAscent = s.ReadInt16();
  FWinDescent = s.ReadInt16();
  // The fields up to here take 78 bytes. Version 1 adds 8 for the code pages, and version 2 adds
  // 10 more, which gives 96. DoApplyChanges repeats the same version tests, so that the layout
  // matches the version number it writes.
  if (uint8_t(FVersion) != 0) {
    FCodePageRange1 = s.ReadUInt32();
    FCodePageRange2 = s.ReadUInt32();
  }
  if (uint8_t(FVersion) >= 2) {
    FXHeight = s.ReadInt16();
    FCapHeight = s.ReadInt16();
    FDefaultChar = s.ReadInt16();
    FBreakChar = s.ReadInt16();
    FMaxContext = s.ReadInt16();
    // Whatever follows byte 96 is kept as raw bytes and written back unchanged, so a rewrite does
    // not cut off fields that have no member here.
    if (uint8_t(FVersion) >= 5 && DataSize() > kOS2Version2Size)
      FLaterFields.assign(FDataStream.Bytes().begin() + kOS2Version2Size, FDataStream.Bytes().end());
  }
  s.SetPosition(0);
}

// Marks the table even when the value is the same, unlike SetIndexToLocFormat.
void TFontFileOS2Table::SetWinAscent(int16_t value) {
  FWinAscent = value;
  FNeedWrite = true;
}

void TFontFileOS2Table::SetWinDescent(int16_t value) {
  FWinDescent = value;
  FNeedWrite = true;
}

void TFontFileOS2Table::DoApplyChanges() {
  TFontFileStream& s = FDataStream;
  s.WriteUInt16(uint8_t(FVersion));
  s.WriteUInt16(uint16_t(FAvgCharWidth));
  s.WriteUInt16(uint16_t(FWeightClass));
  s.WriteUInt16(uint8_t(FWidthClass));
  s.WriteUInt16(FEmbeddingType);
  for (int16_t v : {FSubscriptXSize, FSubscriptYSize, FSubscriptXOffset, FSubscriptYOffset, FSuperscriptXSize,
                    FSuperscriptYSize, FSuperscriptXOffset, FSuperscriptYOffset, FStrikeoutSize,
                    FStrikeoutPosition, FFamilyClass})
    s.WriteUInt16(uint16_t(v));
  FPanose.Write(s);
  s.WriteUInt32(FUnicodeRange1);
  s.WriteUInt32(FUnicodeRange2);
  s.WriteUInt32(FUnicodeRange3);
  s.WriteUInt32(FUnicodeRange4);
  // The field has a fixed width of 4 bytes, so a shorter vendor is padded with spaces; a table
  // made from empty data gets four of them.
  for (int i = 0; i < 4; ++i) s.WriteUInt8(i < FVendor.size() ? uint8_t(FVendor[i].unicode()) : uint8_t(' '));
  s.WriteUInt16(FSelection);
  s.WriteUInt16(FFirstCharIndex);
  s.WriteUInt16(FLastCharIndex);
  for (int16_t v : {FTypoAscender, FTypoDescender, FTypoLineGap, FWinAscent, FWinDescent}) s.WriteUInt16(uint16_t(v));
  if (uint8_t(FVersion) != 0) {
    s.WriteUInt32(FCodePageRange1);
    s.WriteUInt32(FCodePageRange2);
  }
  if (uint8_t(FVersion) >= 2) {
    for (int16_t v : {FXHeight, FCapHeight, FDefaultChar, FBreakChar, FMaxContext}) s.WriteUInt16(uint16_t(v));
    s.WriteBytes(FLaterFields);
  }
}

// --- kern ---

TFontFileKernTable::TFontFileKernTable(std::span<const uint8_t> data) : TFontFileBinaryTable(data) {
  FName = Tag();
  if (data.empty()) return;
  TFontFileStream& s = FDataStream;
  s.ReadUInt16();
  const uint16_t tableCount = s.ReadUInt16();
  int64_t start = 4;
  for (uint32_t t = 0; t < tableCount; ++t) {
    // A subtable needs its 6-byte header inside the table; a length shorter
    // than that header would make the next one start at the same place.
    if (start + 6 > DataSize()) break;
    s.SetPosition(start);
    s.ReadUInt16();
    const uint16_t length = s.ReadUInt16();
    const uint16_t coverage = s.ReadUInt16();
    // Accepts horizontal kerning in format 0, with or without bit 3: coverage 0x0001 and 0x0009
    // pass. Others, such as 0x0003 (minimum values) or 0x0101 (another format), are stepped over
    // by their length.
    if ((coverage & ~0x0008u) == 1) {
      uint32_t pairs = s.ReadUInt16();
      s.Skip(6);
      // A pair takes 6 bytes. If the count says 1000 and 60 bytes remain, 10 pairs are read, so a
      // wrong count can neither reserve too much memory nor run past the table.
      pairs = uint32_t(std::min<int64_t>(pairs, s.Remaining() / 6));
      FKerning.reserve(FKerning.size() + pairs);
      for (uint32_t i = 0; i < pairs; ++i) {
        const uint32_t left = s.ReadUInt16();
        const uint32_t right = s.ReadUInt16();
        const int16_t value = s.ReadInt16();
        // emplace leaves an existing key alone, so the first value found for a pair stays.
        FKerning.emplace((left << 16) | right, value);
      }
    }
    if (length < 6) break;
    start += length;
  }
  s.SetPosition(0);
}

int16_t TFontFileKernTable::GetKerning(int32_t glyphIndex1, int32_t glyphIndex2) const {
  // Must build the key just as the constructor does: left 3 and right 5 give 0x00030005. The mask
  // keeps a right index above 0xFFFF, or a negative one, from spilling into the left half.
  auto it = FKerning.find((uint32_t(glyphIndex1) << 16) | (uint32_t(glyphIndex2) & 0xFFFF));
  return it == FKerning.end() ? int16_t(0) : it->second;
}

}  // namespace pdf

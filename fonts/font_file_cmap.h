#pragma once
// The "cmap" table: its subtables (formats 0, 2, 4, 6, 8, 10, 12, 13, 14),
// lookups through the whole list, the 256-entry table of single-byte fonts,
// the repair that leaves one usable Microsoft format 4 subtable, and the
// builders of format 4 subtables in memory.
//
// Glyph index 0 is the missing glyph. Lookups take code points up to
// U+10FFFF; format 14 (variation sequences) maps nothing by itself. The
// 32-bit counts of a subtable are capped by the bytes the table holds.

#include "fonts/font_file.h"
#include "pdf/core/pdf_repository_base.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pdf {

enum class TFontFilePlatformID : uint8_t { AppleUnicode = 0, Macintosh = 1, ISO = 2, Microsoft = 3 };

// A function that receives (code, glyph) pairs.
using TFontFileCMapVisitor = std::function<void(uint32_t code, uint32_t glyph)>;

class TFontFileCMapCustomFormatRecord {
 public:
  TFontFileCMapCustomFormatRecord(TFontFilePlatformID platformId, uint8_t encodingId)
      : FEncodingId(encodingId), FPlatformId(platformId) {}
  TFontFileCMapCustomFormatRecord(const TFontFileCMapCustomFormatRecord&) = delete;
  TFontFileCMapCustomFormatRecord& operator=(const TFontFileCMapCustomFormatRecord&) = delete;
  virtual ~TFontFileCMapCustomFormatRecord() = default;

  virtual int32_t GetFormat() const = 0;
  // The size in bytes when written.
  virtual int64_t GetSize() const = 0;
  int64_t Size() const { return GetSize(); }
  // Sets entry c (0..255) to its glyph where the entry is still 0.
  virtual void FillEncoding(std::vector<uint16_t>& encoding) const { (void)encoding; }
  // Writes exactly GetSize bytes.
  virtual void Write(TFontFileStream& stream) const { stream.WriteUInt16(uint32_t(GetFormat())); }
  // The glyph of a code, 0 when none.
  virtual int32_t MapCode(uint32_t character) const { return int32_t(character); }
  // Every code that the subtable maps to a glyph other than 0, as stored,
  // in ascending order of code; a code is reported once (the first mapping).
  virtual void EnumerateCodes(const TFontFileCMapVisitor& visitor) const { (void)visitor; }

  uint8_t EncodingId() const noexcept { return FEncodingId; }
  int32_t Language() const noexcept { return FLanguage; }
  TFontFilePlatformID PlatformId() const noexcept { return FPlatformId; }

 protected:
  uint8_t FEncodingId;
  int32_t FLanguage = 0;
  TFontFilePlatformID FPlatformId;
};

// Formats with a 16-bit length.
class TFontFileCMapShortFormatRecord : public TFontFileCMapCustomFormatRecord {
 public:
  TFontFileCMapShortFormatRecord(TFontFilePlatformID platformId, TFontFileStream& stream, uint8_t encodingId);
  TFontFileCMapShortFormatRecord(TFontFilePlatformID platformId, int32_t language, uint8_t encodingId)
      : TFontFileCMapCustomFormatRecord(platformId, encodingId) {
    (void)language;
  }
  int64_t GetSize() const override { return int64_t(FBodyLength) + 6; }
  void Write(TFontFileStream& stream) const override;

 protected:
  int32_t FBodyLength = 0;
};

// Formats 8, 10, 12 and 13: reserved, 32-bit length and language.
class TFontFileCMapLongRecord : public TFontFileCMapCustomFormatRecord {
 public:
  TFontFileCMapLongRecord(TFontFilePlatformID platformId, TFontFileStream& stream, uint8_t encodingId);
  void Write(TFontFileStream& stream) const override;
};

struct TFontFileCMapGroup {
  uint32_t FEndCharCode = 0;
  uint32_t FGlyphID = 0;
  uint32_t FStartCharCode = 0;
  TFontFileCMapGroup() = default;
  TFontFileCMapGroup(uint32_t startCharCode, uint32_t endCharCode, uint32_t glyphID)
      : FEndCharCode(endCharCode), FGlyphID(glyphID), FStartCharCode(startCharCode) {}
  // At most as many groups as the stream's remaining bytes hold.
  static std::vector<TFontFileCMapGroup> ReadGroups(TFontFileStream& stream, uint32_t groupsCount);
  static void WriteGroups(const std::vector<TFontFileCMapGroup>& groups, TFontFileStream& stream);
};

// Format 0.
class TFontFileCMapByteEncodingRecord : public TFontFileCMapShortFormatRecord {
 public:
  TFontFileCMapByteEncodingRecord(TFontFilePlatformID platformId, TFontFileStream& stream, uint8_t encodingId);
  int32_t GetFormat() const override { return 0; }
  void FillEncoding(std::vector<uint16_t>& encoding) const override;
  void Write(TFontFileStream& stream) const override;
  int32_t MapCode(uint32_t character) const override;
  void EnumerateCodes(const TFontFileCMapVisitor& visitor) const override;
  const std::vector<uint8_t>& GlyphIdArray() const noexcept { return FGlyphIdArray; }

 private:
  std::vector<uint8_t> FGlyphIdArray;
};

class TFontFileCMapHighByteMappingThroughSubHeader {
 public:
  TFontFileCMapHighByteMappingThroughSubHeader(int16_t firstCode, int16_t entryCount, int16_t idDelta,
                                               int16_t idRangeOffset, int32_t glyphOffset)
      : FEntryCount(entryCount), FFirstCode(firstCode), FGlyphOffset(glyphOffset), FIdDelta(idDelta),
        FIdRangeOffset(idRangeOffset) {}
  // The number of glyph index entries this subheader needs, `offset` being
  // the distance from its idRangeOffset field to the glyph index array.
  int32_t CalcGlyphIndexArraySize(int32_t offset) const {
    return (int32_t(FIdRangeOffset) + 2 * int32_t(FEntryCount) - offset) / 2;
  }
  int16_t EntryCount() const noexcept { return FEntryCount; }
  int16_t FirstCode() const noexcept { return FFirstCode; }
  int32_t GlyphOffset() const noexcept { return FGlyphOffset; }
  int16_t IdDelta() const noexcept { return FIdDelta; }
  int16_t IdRangeOffset() const noexcept { return FIdRangeOffset; }

 private:
  int16_t FEntryCount, FFirstCode;
  int32_t FGlyphOffset;
  int16_t FIdDelta, FIdRangeOffset;
};

// Format 2.
class TFontFileCMapHighByteMappingThroughRecord : public TFontFileCMapShortFormatRecord {
 public:
  TFontFileCMapHighByteMappingThroughRecord(TFontFilePlatformID platformId, TFontFileStream& stream,
                                            uint8_t encodingId);
  int32_t GetFormat() const override { return 2; }
  int64_t GetSize() const override;
  void FillEncoding(std::vector<uint16_t>& encoding) const override;
  void Write(TFontFileStream& stream) const override;
  int32_t MapCode(uint32_t character) const override;
  void EnumerateCodes(const TFontFileCMapVisitor& visitor) const override;
  const std::vector<uint16_t>& GlyphIndexArray() const noexcept { return FGlyphIndexArray; }
  const std::vector<uint16_t>& SubHeaderKeys() const noexcept { return FSubHeaderKeys; }
  const std::vector<TFontFileCMapHighByteMappingThroughSubHeader>& SubHeaders() const noexcept {
    return FSubHeaders;
  }

 private:
  uint16_t Lookup(int32_t subHeader, uint32_t low) const;
  std::vector<uint16_t> FGlyphIndexArray;
  std::vector<uint16_t> FSubHeaderKeys;
  std::vector<TFontFileCMapHighByteMappingThroughSubHeader> FSubHeaders;
};

class TFontFileCMapTrimmedMappingRecord;

// One segment of a format 4 subtable.
struct TFontFileCMapRow {
  uint16_t EndCode = 0;
  uint16_t StartCode = 0;
  uint16_t IdDelta = 0;
  uint16_t IdRangeOffset = 0;
};
using TFontFileCMapRowList = std::vector<TFontFileCMapRow>;

struct TFontFileCMapGlyphRange {
  uint16_t EndValue = 0;
  uint16_t StartValue = 0;
};
using TFontFileCMapGlyphRangeList = std::vector<TFontFileCMapGlyphRange>;

// Count: the character code; Code: the glyph index.
struct TEncodingPair {
  uint16_t Count = 0;
  uint16_t Code = 0;
};
using TEncodingPairList = std::vector<TEncodingPair>;

// Format 4.
class TFontFileCMapSegmentMappingRecord : public TFontFileCMapShortFormatRecord {
 public:
  struct TMap {
    char16_t CharCode = 0;
    int32_t GID = 0;
    TMap() = default;
    TMap(char16_t charCode, int32_t gid) : CharCode(charCode), GID(gid) {}
  };
  using TMapList = std::vector<TMap>;

  TFontFileCMapSegmentMappingRecord(TFontFilePlatformID platformId, TFontFileStream& stream, uint8_t encodingId);
  // An empty Microsoft subtable of the encoding (no segments).
  explicit TFontFileCMapSegmentMappingRecord(uint8_t encodingId);

  static std::unique_ptr<TFontFileCMapSegmentMappingRecord> CreateDefault(uint8_t encodingId);
  static std::unique_ptr<TFontFileCMapSegmentMappingRecord> CreateFromTrimmedMapping(
      uint8_t encodingId, const TFontFileCMapTrimmedMappingRecord& source);
  static std::unique_ptr<TFontFileCMapSegmentMappingRecord> CreateFromByteEncoding(
      uint8_t encodingId, const TFontFileCMapByteEncodingRecord& source);
  static std::unique_ptr<TFontFileCMapSegmentMappingRecord> CreateFromSegmentMapping(
      uint8_t encodingId, const TFontFileCMapSegmentMappingRecord& source);
  // From SID -> glyph index, through the standard strings' Unicode values.
  static std::unique_ptr<TFontFileCMapSegmentMappingRecord> CreateFromCharset(const TPDFSmallIntegerDictionary& charset);

  int32_t GetFormat() const override { return 4; }
  int64_t GetSize() const override;
  void FillEncoding(std::vector<uint16_t>& encoding) const override;
  void Write(TFontFileStream& stream) const override;
  int32_t MapCode(uint32_t character) const override;
  void EnumerateCodes(const TFontFileCMapVisitor& visitor) const override;

  // Puts the segments before the last in ascending order of their end codes;
  // true when they were out of order. A moved segment that indexes the glyph
  // array keeps addressing the same entries.
  bool Validate();
  // One range per segment up to the first that ends at 0xFFFF.
  const TFontFileCMapGlyphRangeList& GetGlyphRanges();
  // Glyph name -> code for the names of `glyphNames` (by glyph index); none
  // when a segment leads to a glyph outside the list.
  std::optional<TPDFWordDictionary> CreateGlyphMapping(const QStringList& glyphNames) const;

  const std::vector<uint16_t>& EndCode() const noexcept { return FEndCode; }
  const std::vector<uint16_t>& GlyphIdArray() const noexcept { return FGlyphIdArray; }
  const std::vector<uint16_t>& IdDelta() const noexcept { return FIdDelta; }
  const std::vector<uint16_t>& IdRangeOffset() const noexcept { return FIdRangeOffset; }
  int32_t SegCount() const noexcept { return FSegCount; }
  const std::vector<uint16_t>& StartCode() const noexcept { return FStartCode; }
  // Sets all segments at once (all four arrays of one length).
  void SetSegments(const TFontFileCMapRowList& rows, std::vector<uint16_t> glyphIdArray);
  TFontFileCMapRow Row(int32_t segment) const;

 private:
  bool IsSymbolic() const {
    return FPlatformId == TFontFilePlatformID::Microsoft && FEncodingId == 0;
  }
  static std::unique_ptr<TFontFileCMapSegmentMappingRecord> FromPairs(uint8_t encodingId, TEncodingPairList pairs,
                                                                      bool closingOnly);

  std::vector<uint16_t> FEndCode;
  std::vector<uint16_t> FGlyphIdArray;
  std::optional<TFontFileCMapGlyphRangeList> FGlyphRanges;
  std::vector<uint16_t> FIdDelta;
  std::vector<uint16_t> FIdRangeOffset;
  int32_t FSegCount = 0;
  std::vector<uint16_t> FStartCode;
};

// Format 6.
class TFontFileCMapTrimmedMappingRecord : public TFontFileCMapShortFormatRecord {
 public:
  TFontFileCMapTrimmedMappingRecord(TFontFilePlatformID platformId, TFontFileStream& stream, uint8_t encodingId);
  int32_t GetFormat() const override { return 6; }
  int64_t GetSize() const override { return 10 + 2 * int64_t(FGlyphIdArray.size()); }
  void FillEncoding(std::vector<uint16_t>& encoding) const override;
  void Write(TFontFileStream& stream) const override;
  int32_t MapCode(uint32_t character) const override;
  void EnumerateCodes(const TFontFileCMapVisitor& visitor) const override;
  uint16_t FirstCode() const noexcept { return FFirstCode; }
  int16_t EntryCount() const noexcept { return FEntryCount; }
  const std::vector<uint16_t>& GlyphIdArray() const noexcept { return FGlyphIdArray; }

 private:
  uint16_t FFirstCode = 0;
  int16_t FEntryCount = 0;
  std::vector<uint16_t> FGlyphIdArray;
};

// Format 8.
class TFontFileCMapMixedCoverageRecord : public TFontFileCMapLongRecord {
 public:
  TFontFileCMapMixedCoverageRecord(TFontFilePlatformID platformId, TFontFileStream& stream, uint8_t encodingId);
  int32_t GetFormat() const override { return 8; }
  int64_t GetSize() const override { return 8208 + 12 * int64_t(FGroups.size()); }
  void Write(TFontFileStream& stream) const override;
  int32_t MapCode(uint32_t character) const override;
  void EnumerateCodes(const TFontFileCMapVisitor& visitor) const override;
  const std::vector<uint8_t>& Is32() const noexcept { return FIs32; }
  const std::vector<TFontFileCMapGroup>& Groups() const noexcept { return FGroups; }

 private:
  std::vector<uint8_t> FIs32;
  std::vector<TFontFileCMapGroup> FGroups;
};

// Format 10.
class TFontFileCMapTrimmedArrayRecord : public TFontFileCMapLongRecord {
 public:
  TFontFileCMapTrimmedArrayRecord(TFontFilePlatformID platformId, TFontFileStream& stream, uint8_t encodingId);
  int32_t GetFormat() const override { return 10; }
  int64_t GetSize() const override { return 20 + 2 * int64_t(FGlyphs.size()); }
  void Write(TFontFileStream& stream) const override;
  int32_t MapCode(uint32_t character) const override;
  void EnumerateCodes(const TFontFileCMapVisitor& visitor) const override;
  uint32_t CharacterCount() const noexcept { return uint32_t(FGlyphs.size()); }
  const std::vector<uint16_t>& Glyphs() const noexcept { return FGlyphs; }
  uint32_t StartCharacterCode() const noexcept { return FStartCharacterCode; }

 private:
  std::vector<uint16_t> FGlyphs;
  uint32_t FStartCharacterCode = 0;
};

// Formats 12 and 13.
class TFontFileCMapRangeMappingRecord : public TFontFileCMapLongRecord {
 public:
  TFontFileCMapRangeMappingRecord(TFontFilePlatformID platformId, TFontFileStream& stream, uint8_t encodingId);
  int64_t GetSize() const override { return 16 + 12 * int64_t(FGroups.size()); }
  void Write(TFontFileStream& stream) const override;
  int32_t MapCode(uint32_t character) const override;
  void EnumerateCodes(const TFontFileCMapVisitor& visitor) const override;
  const std::vector<TFontFileCMapGroup>& Groups() const noexcept { return FGroups; }

 protected:
  // Format 13 maps a whole group to its one glyph.
  virtual bool ManyToOne() const { return false; }

 private:
  std::vector<TFontFileCMapGroup> FGroups;
  bool FSorted = true;
};

class TFontFileCMapSegmentedCoverageRecord : public TFontFileCMapRangeMappingRecord {
 public:
  using TFontFileCMapRangeMappingRecord::TFontFileCMapRangeMappingRecord;
  int32_t GetFormat() const override { return 12; }
};

class TFontFileCMapManyToOneRangeMappingRecord : public TFontFileCMapRangeMappingRecord {
 public:
  using TFontFileCMapRangeMappingRecord::TFontFileCMapRangeMappingRecord;
  int32_t GetFormat() const override { return 13; }

 protected:
  bool ManyToOne() const override { return true; }
};

struct TDefaultUVSTable {
  uint8_t FAdditionalCount = 0;
  uint32_t FStartUnicodeValue = 0;
  TDefaultUVSTable(uint32_t startUnicodeValue, uint8_t additionalCount)
      : FAdditionalCount(additionalCount), FStartUnicodeValue(startUnicodeValue) {}
  void Write(TFontFileStream& stream) const;
};

struct TNonDefaultUVSTable {
  uint16_t FGlyphId = 0;
  uint32_t FUnicodeValue = 0;
  TNonDefaultUVSTable(uint32_t unicodeValue, uint16_t glyphId) : FGlyphId(glyphId), FUnicodeValue(unicodeValue) {}
  void Write(TFontFileStream& stream) const;
};

struct TFontFileCMapUnicodeVariationSelectorRecord {
  std::vector<TDefaultUVSTable> FDefaultUVSTables;
  std::vector<TNonDefaultUVSTable> FNonDefaultUVSTables;
  uint32_t FVarSelector = 0;
  TFontFileCMapUnicodeVariationSelectorRecord(uint32_t varSelector, std::vector<TDefaultUVSTable> defaultUVSTables,
                                              std::vector<TNonDefaultUVSTable> nonDefaultUVSTables)
      : FDefaultUVSTables(std::move(defaultUVSTables)), FNonDefaultUVSTables(std::move(nonDefaultUVSTables)),
        FVarSelector(varSelector) {}
  // Writes the record (selector and the two offsets from `offset` on) and
  // answers the offset after its tables.
  int32_t Write(TFontFileStream& stream, int32_t offset) const;
};

// Format 14.
class TFontFileCMapUnicodeVariationSequenciesRecord : public TFontFileCMapCustomFormatRecord {
 public:
  TFontFileCMapUnicodeVariationSequenciesRecord(TFontFilePlatformID platformId, TFontFileStream& stream,
                                                uint8_t encodingId);
  TFontFileCMapUnicodeVariationSequenciesRecord(TFontFilePlatformID platformId, uint8_t encodingId)
      : TFontFileCMapCustomFormatRecord(platformId, encodingId) {}
  int32_t GetFormat() const override { return 14; }
  int64_t GetSize() const override;
  void Write(TFontFileStream& stream) const override;
  int32_t MapCode(uint32_t) const override { return 0; }
  std::vector<TFontFileCMapUnicodeVariationSelectorRecord>& VariationSelectorRecords() noexcept {
    return FVariationSelectorRecords;
  }

 private:
  int32_t FDefaultUVSTableSize = 4;
  int32_t FHeaderLength = 10;
  int32_t FNonDefaultUVSTableSize = 5;
  std::vector<TFontFileCMapUnicodeVariationSelectorRecord> FVariationSelectorRecords;
  int32_t FVariationSelectorRecordSize = 11;
};

class TFontFileCMapTable : public TFontFileBinaryTable {
 public:
  explicit TFontFileCMapTable(std::span<const uint8_t> data);
  // A table whose only subtable is `record`; NeedWrite is set.
  explicit TFontFileCMapTable(std::unique_ptr<TFontFileCMapSegmentMappingRecord> record);
  static std::unique_ptr<TFontFileCMapTable> CreateFromCharset(const TPDFSmallIntegerDictionary& charset);
  static std::string Tag() { return "cmap"; }
  std::string GetTag() const override { return Tag(); }

  const std::vector<std::unique_ptr<TFontFileCMapCustomFormatRecord>>& CMapTables() const noexcept {
    return FCMapTables;
  }
  int16_t Version() const noexcept { return FVersion; }

  // The first non-zero answer of the subtables in order (cached).
  int32_t MapCode(uint32_t character);
  // One glyph per code point of `str`.
  std::vector<int32_t> MapCodes(const QString& str);
  // 256 entries from the subtables of encoding 0 (format 4 first).
  void PopulateEncoding(std::vector<uint16_t>& encoding) const;
  // The Microsoft format 4 subtable the font engine will use (kept or built).
  TFontFileCMapSegmentMappingRecord* Validate(bool skipEncodingValidation, bool isSymbolic);

 protected:
  void DoApplyChanges() override;

 private:
  std::vector<std::unique_ptr<TFontFileCMapCustomFormatRecord>> FCMapTables;
  std::unordered_map<uint32_t, int32_t> FMappedGlyphCache;
  int16_t FVersion = 0;
};

}  // namespace pdf

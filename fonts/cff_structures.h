#pragma once
// The building blocks of CFF font programs (Compact Font Format): a
// big-endian reader and writer, INDEX structures, the string index with the
// 391 standard strings, DICT numbers, charsets, FDSelect and encodings.
//
// Everything read is bounded by the data: an INDEX, charset, FDSelect or
// encoding that claims more than the bytes left ends the read with
// EPDFAbortException instead of allocating what it claims. SIDs, CIDs and
// glyph numbers are unsigned 16-bit.

#include "pdf/core/pdf_exceptions.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace pdf {

using TCFFBytes = std::vector<uint8_t>;
using TCFFBytesList = std::vector<TCFFBytes>;

// "The document format is not recognized as valid PDF."
[[noreturn]] void CFFRaiseFormatError();

// Reads big-endian values; a byte past the end reads as 0xFF (Truncated()
// tells that it happened).
class TCompactFontFormatReader {
 public:
  explicit TCompactFontFormatReader(std::span<const uint8_t> data) : FData(data) {}
  int64_t Position() const noexcept { return FPosition; }
  void Seek(int64_t position) { FPosition = position < 0 ? int64_t(FData.size()) : position; }
  int64_t Size() const noexcept { return int64_t(FData.size()); }
  int64_t Left() const noexcept { return FPosition >= Size() ? 0 : Size() - FPosition; }
  bool Truncated() const noexcept { return FTruncated; }
  uint8_t ReadByte() {
    if (FPosition >= 0 && FPosition < Size()) return FData[size_t(FPosition++)];
    ++FPosition;
    FTruncated = true;
    return 0xFF;
  }
  uint16_t ReadCard16() {
    const uint16_t hi = ReadByte();
    return uint16_t(hi << 8 | ReadByte());
  }
  uint32_t ReadOffset(int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v = v << 8 | ReadByte();
    return v;
  }
  // `count` bytes, which must all be there (else EPDFAbortException).
  TCFFBytes ReadBytes(int64_t count);
  std::span<const uint8_t> Data() const noexcept { return FData; }

 private:
  std::span<const uint8_t> FData;
  int64_t FPosition = 0;
  bool FTruncated = false;
};

class TCompactFontFormatWriter {
 public:
  void WriteByte(uint8_t v) { FData.push_back(v); }
  void WriteCard16(uint32_t v) {
    WriteByte(uint8_t(v >> 8));
    WriteByte(uint8_t(v));
  }
  void WriteCard32(uint32_t v) {
    WriteCard16(v >> 16);
    WriteCard16(v & 0xFFFF);
  }
  void WriteBytes(std::span<const uint8_t> bytes) { FData.insert(FData.end(), bytes.begin(), bytes.end()); }
  int64_t Position() const noexcept { return int64_t(FData.size()); }
  TCFFBytes& Data() noexcept { return FData; }

 private:
  TCFFBytes FData;
};

// --- INDEX -------------------------------------------------------------------

// Reads an INDEX at the reader's position (count 0: two bytes, no objects).
TCFFBytesList CFFReadIndex(TCompactFontFormatReader& reader);
// Writes an INDEX with 4-byte offsets (count 0: two zero bytes).
void CFFWriteIndex(TCompactFontFormatWriter& writer, const TCFFBytesList& objects);
// The bytes CFFWriteIndex writes: 2 when empty, else 4 × count + 7 + data.
int64_t CFFIndexDataLength(const TCFFBytesList& objects);

class TCompactFontFormatBinaryIndex {
 public:
  TCompactFontFormatBinaryIndex() = default;
  explicit TCompactFontFormatBinaryIndex(TCompactFontFormatReader& reader) : FData(CFFReadIndex(reader)) {}
  explicit TCompactFontFormatBinaryIndex(TCFFBytesList data) : FData(std::move(data)) {}
  int32_t ObjectCount() const noexcept { return int32_t(FData.size()); }
  const TCFFBytesList& Data() const noexcept { return FData; }
  int64_t DataLength() const { return CFFIndexDataLength(FData); }
  void Write(TCompactFontFormatWriter& writer) const { CFFWriteIndex(writer, FData); }

 private:
  TCFFBytesList FData;
};

// Strings: an object's bytes as UTF-8 (empty when the first byte is 0).
class TCompactFontFormatNameIndex {
 public:
  TCompactFontFormatNameIndex() = default;
  explicit TCompactFontFormatNameIndex(TCompactFontFormatReader& reader);
  int32_t ObjectCount() const noexcept { return int32_t(FStrings.size()); }
  const std::vector<std::string>& Strings() const noexcept { return FStrings; }
  void AddString(std::string value) { FStrings.push_back(std::move(value)); }
  int64_t DataLength() const;
  void Write(TCompactFontFormatWriter& writer) const;

 protected:
  std::vector<std::string> FStrings;
};

// The custom strings of a font (SID 391 on) and the 391 standard strings.
class TCompactFontFormatStringIndex : public TCompactFontFormatNameIndex {
 public:
  static constexpr int32_t StandardStringCount = 391;
  TCompactFontFormatStringIndex() = default;
  explicit TCompactFontFormatStringIndex(TCompactFontFormatReader& reader);

  // The SID of a standard or custom string; raises the format error for neither.
  uint16_t GetSID(const std::string& value) const;
  // The same, 0 when unknown.
  uint16_t TryGetSID(const std::string& value) const;
  // The SID, adding the string as a custom one when it is neither.
  uint16_t GetOrAddSID(const std::string& value);
  // The string of a SID; EPDFException beyond the custom strings.
  std::string GetItem(int32_t sid) const;
  // The string of a DICT operand list of exactly one SID.
  std::string GetString(const std::vector<double>& operands) const;
  static const std::vector<std::string>& StandardStrings();

 private:
  void BuildMap();
  std::unordered_map<std::string, uint16_t> FSIDMapping;
};

// --- DICT numbers ------------------------------------------------------------

// Integers in the shortest form; sizes equal what is written.
void CFFWriteDictInteger(TCompactFontFormatWriter& writer, int32_t value);
int32_t CFFDictIntegerSize(int32_t value);
// Reals as nibbles of their 7-significant-digit text.
void CFFWriteDictReal(TCompactFontFormatWriter& writer, double value);
int32_t CFFDictRealSize(double value);
// An integer when integral and within 32 bits, else a real.
void CFFWriteDictNumber(TCompactFontFormatWriter& writer, double value);
int32_t CFFDictNumberSize(double value);
// The 7-significant-digit text of a real ("0.001", "1E-10").
std::string CFFFormatReal(double value);

// One operator of a DICT with the operands before it. Two-byte operators
// have codes 1200 + the second byte.
struct TCompactFontFormatDictEntry {
  int32_t Code = 0;
  std::vector<double> Operands;
};
// The operators of a DICT in order; unknown bytes and operands left without
// an operator are dropped. Nibble 0xd or unparsable real text raise the format error.
std::vector<TCompactFontFormatDictEntry> CFFParseDict(std::span<const uint8_t> data);
void CFFWriteDictOperator(TCompactFontFormatWriter& writer, int32_t code);
int32_t CFFDictOperatorSize(int32_t code);

// --- Charsets ----------------------------------------------------------------

using TCFFSIDToGIDMapping = std::unordered_map<uint16_t, uint16_t>;

enum class TType1FontPredefinedCharsetID : uint8_t { pcISOAdobe = 0, pcExpert = 1, pcExpertSubset = 2 };

class TType1FontCustomCharset {
 public:
  virtual ~TType1FontCustomCharset() = default;
  // A charset stored at the reader's position for `size` glyphs after GID 0;
  // nullptr for an unknown format.
  static std::unique_ptr<TType1FontCustomCharset> Parse(TCompactFontFormatReader& reader, int32_t size);

  virtual int64_t DataLength() const = 0;
  // The value of the charset operator: 0 for stored data, the ID of a predefined one.
  virtual int32_t Offset() const { return 0; }
  virtual bool IsDefault() const { return false; }
  virtual int32_t GetID() const = 0;
  virtual void Write(TCompactFontFormatWriter& writer) const = 0;
  // SID (CID in CID-keyed programs) -> GID; a SID listed twice gives the later GID.
  const TCFFSIDToGIDMapping& SIDToGIDMapping() const;
  // The SID of each glyph from GID 1 on.
  virtual std::vector<uint16_t> GlyphSIDs() const = 0;
  // The same, made once and kept.
  const std::vector<uint16_t>& CachedGlyphSIDs() const;

 private:
  mutable std::unique_ptr<TCFFSIDToGIDMapping> FMapping;
  mutable std::unique_ptr<std::vector<uint16_t>> FGlyphSIDs;
};

class TType1FontPredefinedCharset : public TType1FontCustomCharset {
 public:
  explicit TType1FontPredefinedCharset(TType1FontPredefinedCharsetID id) : FID(id) {}
  TType1FontPredefinedCharsetID ID() const noexcept { return FID; }
  int64_t DataLength() const override { return 0; }
  int32_t Offset() const override { return int32_t(FID); }
  bool IsDefault() const override { return FID == TType1FontPredefinedCharsetID::pcISOAdobe; }
  int32_t GetID() const override { return int32_t(FID); }
  void Write(TCompactFontFormatWriter&) const override {}
  std::vector<uint16_t> GlyphSIDs() const override;

 private:
  TType1FontPredefinedCharsetID FID;
};

// Format 0: one SID per glyph.
class TType1FontArrayCharset : public TType1FontCustomCharset {
 public:
  explicit TType1FontArrayCharset(std::vector<uint16_t> sids) : FCharset(std::move(sids)) {}
  int64_t DataLength() const override { return 1 + 2 * int64_t(FCharset.size()); }
  int32_t GetID() const override { return 0; }
  void Write(TCompactFontFormatWriter& writer) const override;
  std::vector<uint16_t> GlyphSIDs() const override { return FCharset; }

 private:
  std::vector<uint16_t> FCharset;
};

// Formats 1 and 2: ranges of a first SID and the count of glyphs after it.
class TType1FontCustomRangeCharset : public TType1FontCustomCharset {
 public:
  struct TRange {
    uint16_t SID;
    uint16_t Remain;
  };
  TType1FontCustomRangeCharset(int32_t format, std::vector<TRange> ranges) : FFormat(format), FRanges(std::move(ranges)) {}
  int64_t DataLength() const override { return 1 + int64_t(FFormat == 1 ? 3 : 4) * int64_t(FRanges.size()); }
  int32_t GetID() const override { return FFormat; }
  void Write(TCompactFontFormatWriter& writer) const override;
  std::vector<uint16_t> GlyphSIDs() const override;
  const std::vector<TRange>& Ranges() const noexcept { return FRanges; }

 private:
  int32_t FFormat;
  std::vector<TRange> FRanges;
};

// --- FDSelect ------------------------------------------------------------------

class TType1FontCIDGlyphGroupSelector {
 public:
  virtual ~TType1FontCIDGlyphGroupSelector() = default;
  // nullptr for a format other than 0 and 3.
  static std::unique_ptr<TType1FontCIDGlyphGroupSelector> Parse(TCompactFontFormatReader& reader, int32_t glyphCount);
  // The font DICT index of each glyph (as many as there are glyphs).
  virtual std::vector<uint8_t> GlyphGroupIndexes() const = 0;
  virtual int64_t DataLength() const = 0;
  virtual void Write(TCompactFontFormatWriter& writer) const = 0;
};

class TType1FontCIDGlyphGroupArraySelector : public TType1FontCIDGlyphGroupSelector {
 public:
  explicit TType1FontCIDGlyphGroupArraySelector(std::vector<uint8_t> indexes) : FGlyphGroupIndexes(std::move(indexes)) {}
  std::vector<uint8_t> GlyphGroupIndexes() const override { return FGlyphGroupIndexes; }
  int64_t DataLength() const override { return 1 + int64_t(FGlyphGroupIndexes.size()); }
  void Write(TCompactFontFormatWriter& writer) const override;

 private:
  std::vector<uint8_t> FGlyphGroupIndexes;
};

class TType1FontCIDGlyphGroupRangeSelector : public TType1FontCIDGlyphGroupSelector {
 public:
  struct TRange {
    uint16_t First;
    uint8_t GlyphGroupIndex;
  };
  TType1FontCIDGlyphGroupRangeSelector(std::vector<TRange> ranges, uint16_t sentinel, int32_t glyphCount)
      : FRanges(std::move(ranges)), FSentinel(sentinel), FGlyphCount(glyphCount) {}
  // Ranges out of order or past the glyphs are clamped: every glyph gets
  // the index of the last range starting at or before it.
  std::vector<uint8_t> GlyphGroupIndexes() const override;
  int64_t DataLength() const override { return 5 + 3 * int64_t(FRanges.size()); }
  void Write(TCompactFontFormatWriter& writer) const override;

 private:
  std::vector<TRange> FRanges;
  uint16_t FSentinel;
  int32_t FGlyphCount;
};

// --- Encodings -----------------------------------------------------------------

class TCompactFontFormatStringIndex;
using TCFFCodeToGIDMapping = std::array<uint16_t, 256>;

class TType1FontEncoding {
 public:
  virtual ~TType1FontEncoding() = default;
  virtual TCFFCodeToGIDMapping GetCodeToGIDMapping(const TType1FontCustomCharset* charset,
                                                   const TCompactFontFormatStringIndex& strings) const = 0;
  virtual int64_t GetDataLength() const { return 0; }
  virtual int32_t GetOffset() const { return 0; }
  virtual bool IsDefault() const { return false; }
};

enum class TType1FontPredefinedEncodingID : uint8_t { peStandardEncoding, peExpertEncoding };

class TType1FontPredefinedEncoding : public TType1FontEncoding {
 public:
  explicit TType1FontPredefinedEncoding(TType1FontPredefinedEncodingID id) : FID(id) {}
  TType1FontPredefinedEncodingID ID() const noexcept { return FID; }
  TCFFCodeToGIDMapping GetCodeToGIDMapping(const TType1FontCustomCharset* charset,
                                           const TCompactFontFormatStringIndex& strings) const override;
  int32_t GetOffset() const override { return FID == TType1FontPredefinedEncodingID::peExpertEncoding ? 1 : 0; }
  bool IsDefault() const override { return FID == TType1FontPredefinedEncodingID::peStandardEncoding; }

 private:
  TType1FontPredefinedEncodingID FID;
};

struct TType1SupplementDataEntry {
  uint8_t Code;
  uint16_t SID;
};

// Formats 0 (codes of glyphs 1, 2, ...) and 1 (ranges of codes), with
// optional supplements (code -> SID).
class TType1FontCustomEncoding : public TType1FontEncoding {
 public:
  struct TRange {
    uint8_t Start;
    uint8_t Remain;
  };
  // nullptr for an unknown format.
  static std::unique_ptr<TType1FontCustomEncoding> Parse(TCompactFontFormatReader& reader);
  TCFFCodeToGIDMapping GetCodeToGIDMapping(const TType1FontCustomCharset* charset,
                                           const TCompactFontFormatStringIndex& strings) const override;
  int64_t GetDataLength() const override;
  int32_t GetFormat() const noexcept { return FFormat; }
  void Write(TCompactFontFormatWriter& writer) const;
  bool HasSupplements() const noexcept { return FHasSupplements; }

  int32_t FFormat = 0;
  std::vector<uint8_t> FArray;  // format 0
  std::vector<TRange> FRanges;  // format 1
  bool FHasSupplements = false;
  std::vector<TType1SupplementDataEntry> FSupplementData;
};

}  // namespace pdf

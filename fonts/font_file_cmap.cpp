/*
 * Reads a cmap table into one object for each subtable of a known format, answers which glyph a
 * character code maps to, and writes the subtables back. The table constructor walks the directory
 * and hands the stream to the subtable constructors just past the format word. Lookups ask the
 * subtables in directory order and are cached. Validate makes sure that a Microsoft format 4
 * subtable exists, converting another one where needed, and marks the table for writing.
 * DoApplyChanges then emits the directory and bodies, so the size a subtable reports must match
 * what its Write produces.
 */
#include "fonts/font_file_cmap.h"

#include "fonts/encodings.h"
#include "fonts/glyph_list.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace pdf {

namespace {

// The last Unicode code point. Group ends are clipped to it before enumeration, so a group that
// claims to reach 0xFFFFFFFF cannot cause a walk over four billion codes.
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// The first non-zero glyph stored for a code wins, so the order in which callers feed segments and
// subtables decides conflicts. Glyph 0 is not stored and leaves the place open for a later source.
void SetEntry(std::vector<uint16_t>& encoding, uint32_t code, uint32_t glyph) {
  if (code > 255 || glyph == 0) return;
  if (encoding.size() < 256) encoding.resize(256, 0);
  if (encoding[code] == 0) encoding[code] = uint16_t(glyph);
}

// Counts how often n can be halved before it reaches 1: 5 gives 2, 8 gives 3. Both 0 and 1 give 0.
uint32_t FloorLog2(uint32_t n) {
  uint32_t r = 0;
  while (n > 1) {
    n >>= 1;
    ++r;
  }
  return r;
}

// Reports the codes of ranges in ascending order, each code from the first
// range (in list order) that covers it; the work is bounded by the number of
// ranges and of distinct codes, however much the ranges overlap.
template <class RangeOf, class GlyphOf>
void EnumerateFirstWins(size_t count, RangeOf rangeOf, GlyphOf glyphOf, const TFontFileCMapVisitor& visitor) {
  // A stretch of codes, both ends included, that no earlier range had claimed. Range is the index
  // of the range that supplies its glyphs.
  struct TPiece {
    uint64_t Start, End;
    size_t Range;
  };
  std::map<uint64_t, uint64_t> covered;  // disjoint, not adjacent: start -> end
  std::vector<TPiece> pieces;
  for (size_t i = 0; i < count; ++i) {
    const auto [s, e] = rangeOf(i);
    // A reversed range covers nothing. Dropping it here also keeps it out of the covered map,
    // whose intervals must have start <= end.
    if (s > e) continue;
    uint64_t cur = s;
    // The interval before upper_bound is the last one starting at or before cur, hence the one
    // candidate that can contain it. If it does, the unclaimed part begins right after its end.
    auto it = covered.upper_bound(cur);
    if (it != covered.begin()) {
      auto p = std::prev(it);
      if (p->second >= cur) cur = p->second + 1;
    }
    // Collects the gaps between covered intervals. With 10..20 covered, a new range 5..30 gives
    // the pieces 5..9 and 21..30.
    while (cur <= e) {
      it = covered.lower_bound(cur);
      // The next interval starts above cur, because cur lies outside the covered intervals and
      // these are not adjacent. So subtracting 1 cannot wrap below zero.
      const uint64_t stop = it == covered.end() ? e : std::min<uint64_t>(e, it->first - 1);
      if (cur <= stop) pieces.push_back({cur, stop, i});
      if (it == covered.end() || it->first > e) break;
      cur = it->second + 1;
    }
    // Merges the new range with the intervals it overlaps or touches, which keeps the map disjoint
    // and without neighbours. An absorbed interval is erased for good, and this bounds the total
    // work for heavily overlapping input.
    uint64_t ns = s, ne = e;
    it = covered.upper_bound(s);
    if (it != covered.begin()) {
      auto p = std::prev(it);
      // The + 1 also joins a direct neighbour: 5..9 followed by 10..12 becomes 5..12.
      if (p->second + 1 >= s) {
        ns = p->first;
        ne = std::max(ne, p->second);
        it = covered.erase(p);
      }
    }
    while (it != covered.end() && it->first <= ne + 1) {
      ne = std::max(ne, it->second);
      it = covered.erase(it);
    }
    covered[ns] = ne;
  }
  // The pieces do not overlap, so ordering them by start yields the codes in ascending order.
  std::sort(pieces.begin(), pieces.end(), [](const TPiece& a, const TPiece& b) { return a.Start < b.Start; });
  // The 64-bit counter can pass an end of 0xFFFFFFFF without wrapping, so the loop ends. Codes
  // whose glyph is 0 are not reported.
  for (const TPiece& piece : pieces)
    for (uint64_t c = piece.Start; c <= piece.End; ++c)
      if (const uint32_t glyph = glyphOf(piece.Range, uint32_t(c))) visitor(uint32_t(c), glyph);
}

}  // namespace

// --- bases ---

TFontFileCMapShortFormatRecord::TFontFileCMapShortFormatRecord(TFontFilePlatformID platformId,
                                                               TFontFileStream& stream, uint8_t encodingId)
    : TFontFileCMapCustomFormatRecord(platformId, encodingId) {
  // The table constructor has already read the format word. The length counts from that word, so 6
  // bytes (format, length, language) come off to get the body: a length of 262 leaves 256 bytes. A
  // length below 6 counts as an empty body.
  const uint16_t length = stream.ReadUInt16();
  FLanguage = stream.ReadInt16();
  FBodyLength = std::max(int32_t(length) - 6, 0);
}

void TFontFileCMapShortFormatRecord::Write(TFontFileStream& stream) const {
  TFontFileCMapCustomFormatRecord::Write(stream);
  // The length comes from the present content through GetSize, not from the length once read, so a
  // record whose segments were replaced still describes itself correctly.
  stream.WriteUInt16(uint32_t(GetSize()));
  stream.WriteUInt16(uint32_t(FLanguage));
}

TFontFileCMapLongRecord::TFontFileCMapLongRecord(TFontFilePlatformID platformId, TFontFileStream& stream,
                                                 uint8_t encodingId)
    : TFontFileCMapCustomFormatRecord(platformId, encodingId) {
  // The reserved word and the stored length are passed over. The long formats take their extent
  // from their own counts, and Write computes the length anew.
  stream.ReadUInt16();
  stream.ReadUInt32();
  FLanguage = stream.ReadInt32();
}

void TFontFileCMapLongRecord::Write(TFontFileStream& stream) const {
  TFontFileCMapCustomFormatRecord::Write(stream);
  stream.WriteUInt16(0);
  stream.WriteUInt32(uint32_t(GetSize()));
  stream.WriteUInt32(uint32_t(FLanguage));
}

std::vector<TFontFileCMapGroup> TFontFileCMapGroup::ReadGroups(TFontFileStream& stream, uint32_t groupsCount) {
  // A group takes 12 bytes, so the count is cut to what the data can hold before memory is
  // reserved: with 30 bytes left, a claimed count of 1000 becomes 2.
  const uint32_t count = uint32_t(std::min<int64_t>(groupsCount, stream.Remaining() / 12));
  std::vector<TFontFileCMapGroup> groups;
  groups.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    // The three reads go into locals because C++ leaves the evaluation order of function arguments
    // open; reading inside the emplace_back call could swap the fields.
    const uint32_t start = stream.ReadUInt32();
    const uint32_t end = stream.ReadUInt32();
    const uint32_t glyph = stream.ReadUInt32();
    groups.emplace_back(start, end, glyph);
  }
  return groups;
}

void TFontFileCMapGroup::WriteGroups(const std::vector<TFontFileCMapGroup>& groups, TFontFileStream& stream) {
  for (const auto& g : groups) {
    stream.WriteUInt32(g.FStartCharCode);
    stream.WriteUInt32(g.FEndCharCode);
    stream.WriteUInt32(g.FGlyphID);
  }
}

// --- format 0 ---

TFontFileCMapByteEncodingRecord::TFontFileCMapByteEncodingRecord(TFontFilePlatformID platformId,
                                                                 TFontFileStream& stream, uint8_t encodingId)
    : TFontFileCMapShortFormatRecord(platformId, stream, encodingId) {
  FGlyphIdArray = stream.ReadBytes(FBodyLength);
}

void TFontFileCMapByteEncodingRecord::FillEncoding(std::vector<uint16_t>& encoding) const {
  // The array has the length the subtable declared, which may be shorter or longer than 256. The
  // same double limit guards MapCode and EnumerateCodes.
  const size_t n = std::min<size_t>(256, FGlyphIdArray.size());
  for (size_t c = 0; c < n; ++c) SetEntry(encoding, uint32_t(c), FGlyphIdArray[c]);
}

void TFontFileCMapByteEncodingRecord::Write(TFontFileStream& stream) const {
  TFontFileCMapShortFormatRecord::Write(stream);
  stream.WriteBytes(FGlyphIdArray);
}

int32_t TFontFileCMapByteEncodingRecord::MapCode(uint32_t character) const {
  return character < 256 && character < FGlyphIdArray.size() ? FGlyphIdArray[character] : 0;
}

void TFontFileCMapByteEncodingRecord::EnumerateCodes(const TFontFileCMapVisitor& visitor) const {
  const size_t n = std::min<size_t>(256, FGlyphIdArray.size());
  for (size_t c = 0; c < n; ++c)
    if (FGlyphIdArray[c] != 0) visitor(uint32_t(c), FGlyphIdArray[c]);
}

// --- format 2 ---

TFontFileCMapHighByteMappingThroughRecord::TFontFileCMapHighByteMappingThroughRecord(
    TFontFilePlatformID platformId, TFontFileStream& stream, uint8_t encodingId)
    : TFontFileCMapShortFormatRecord(platformId, stream, encodingId) {
  // One key per possible first byte, holding 8 times the index of its subheader. The format does
  // not store the number of subheaders, so it is taken from the number of distinct keys: keys 0, 8
  // and 16 mean three subheaders.
  FSubHeaderKeys.resize(256);
  std::set<uint16_t> distinct;
  for (auto& key : FSubHeaderKeys) {
    key = stream.ReadUInt16();
    distinct.insert(key);
  }
  const int32_t count = int32_t(distinct.size());
  FSubHeaders.reserve(size_t(count));
  int32_t arraySize = 0;
  for (int32_t i = 0; i < count; ++i) {
    // The fields are read as signed values, and Write casts them back to the same 16 bits.
    const int16_t firstCode = stream.ReadInt16();
    const int16_t entryCount = stream.ReadInt16();
    const int16_t idDelta = stream.ReadInt16();
    const int16_t idRangeOffset = stream.ReadInt16();
    // Distance from this idRangeOffset field to the glyph index array.
    const int32_t distance = 8 * count - 6 - 8 * i;
    // Turns the byte offset into an index into the glyph array. With two subheaders the first
    // idRangeOffset field lies 8 * 2 - 6 = 10 bytes before the array, so an offset of 14 means
    // entry 2. An offset that points before the array gives a negative index, which Lookup answers
    // with 0.
    FSubHeaders.emplace_back(firstCode, entryCount, idDelta, idRangeOffset, (idRangeOffset - distance) / 2);
    // Subheaders may share glyph entries, so the array needs the largest size that one of them
    // asks for, not the sum.
    arraySize = std::max(arraySize, FSubHeaders.back().CalcGlyphIndexArraySize(distance));
  }
  // Subheaders pointing past the table get only the entries it holds.
  arraySize = int32_t(std::min<int64_t>(arraySize, stream.Remaining() / 2));
  FGlyphIndexArray.resize(size_t(std::max(arraySize, 0)));
  for (auto& g : FGlyphIndexArray) g = stream.ReadUInt16();
}

int64_t TFontFileCMapHighByteMappingThroughRecord::GetSize() const {
  // 518 is the 6 byte header plus 256 keys of 2 bytes; a subheader takes 8 bytes and a glyph entry
  // 2.
  return 518 + 8 * int64_t(FSubHeaders.size()) + 2 * int64_t(FGlyphIndexArray.size());
}

// Finds the glyph for the second byte `low` in subheader k; an index or byte out of range answers
// 0. With a first code of 0x40 and a glyph offset of 10, byte 0x42 reads entry 12. An entry of 0
// means no glyph and must not get the delta added, or it would turn into a real glyph. The sum
// wraps at 65536, which is how negative deltas work.
uint16_t TFontFileCMapHighByteMappingThroughRecord::Lookup(int32_t k, uint32_t low) const {
  if (k < 0 || size_t(k) >= FSubHeaders.size()) return 0;
  const auto& sh = FSubHeaders[size_t(k)];
  if (int32_t(low) < sh.FirstCode() || int32_t(low) >= int32_t(sh.FirstCode()) + sh.EntryCount()) return 0;
  const int64_t index = int64_t(sh.GlyphOffset()) + (int32_t(low) - sh.FirstCode());
  if (index < 0 || index >= int64_t(FGlyphIndexArray.size())) return 0;
  const uint16_t g = FGlyphIndexArray[size_t(index)];
  return g == 0 ? 0 : uint16_t(g + uint16_t(sh.IdDelta()));
}

int32_t TFontFileCMapHighByteMappingThroughRecord::MapCode(uint32_t character) const {
  if (character > 0xFFFF) return 0;
  if (character < 256) {
    // A byte whose key is not 0 starts a two-byte code.
    if (FSubHeaderKeys[character] != 0) return 0;
    return Lookup(0, character);
  }
  // For code 0x8140 the key of byte 0x81 is looked up; a key of 8 selects subheader 1, which is
  // then asked for byte 0x40. Subheader 0 serves the single-byte codes, so it yields no two-byte
  // code here.
  const int32_t k = FSubHeaderKeys[character >> 8] / 8;
  if (k == 0) return 0;
  return Lookup(k, character & 0xFF);
}

// Only single-byte codes can be placed in a 256 entry encoding, so bytes that start a two-byte
// code are passed over.
void TFontFileCMapHighByteMappingThroughRecord::FillEncoding(std::vector<uint16_t>& encoding) const {
  for (uint32_t c = 0; c < 256; ++c)
    if (FSubHeaderKeys[c] == 0) SetEntry(encoding, c, Lookup(0, c));
}

// Codes come grouped by first byte, not in ascending order: 0x8140 is reported before the single
// byte 0xA0.
void TFontFileCMapHighByteMappingThroughRecord::EnumerateCodes(const TFontFileCMapVisitor& visitor) const {
  for (uint32_t high = 0; high < 256; ++high) {
    const int32_t k = FSubHeaderKeys[high] / 8;
    if (FSubHeaderKeys[high] == 0) {
      if (uint16_t g = Lookup(0, high)) visitor(high, g);
      continue;
    }
    for (uint32_t low = 0; low < 256; ++low)
      if (uint16_t g = Lookup(k, low)) visitor((high << 8) | low, g);
  }
}

// The idRangeOffset values can be written as they were read because the number and order of
// subheaders do not change after reading, so the distances to the glyph array still hold.
void TFontFileCMapHighByteMappingThroughRecord::Write(TFontFileStream& stream) const {
  TFontFileCMapShortFormatRecord::Write(stream);
  for (uint16_t key : FSubHeaderKeys) stream.WriteUInt16(key);
  for (const auto& sh : FSubHeaders) {
    stream.WriteUInt16(uint16_t(sh.FirstCode()));
    stream.WriteUInt16(uint16_t(sh.EntryCount()));
    stream.WriteUInt16(uint16_t(sh.IdDelta()));
    stream.WriteUInt16(uint16_t(sh.IdRangeOffset()));
  }
  for (uint16_t g : FGlyphIndexArray) stream.WriteUInt16(g);
}

// --- format 4 ---

TFontFileCMapSegmentMappingRecord::TFontFileCMapSegmentMappingRecord(TFontFilePlatformID platformId,
                                                                     TFontFileStream& stream, uint8_t encodingId)
    : TFontFileCMapShortFormatRecord(platformId, stream, encodingId) {
  const int16_t segCountX2 = stream.ReadInt16();
  // The exception leaves the constructor and is caught by the table constructor, which drops this
  // subtable and goes on with the next.
  if (segCountX2 < 0) throw std::runtime_error("negative segment count");
  FSegCount = segCountX2 / 2;
  // Skips searchRange, entrySelector and rangeShift. They follow from the segment count, and Write
  // computes them again.
  stream.Skip(6);
  const size_t n = size_t(FSegCount);
  FEndCode.resize(n);
  for (auto& v : FEndCode) v = stream.ReadUInt16();
  // A padding word separates the end codes from the start codes; Write puts a zero there.
  stream.ReadUInt16();
  FStartCode.resize(n);
  for (auto& v : FStartCode) v = stream.ReadUInt16();
  FIdDelta.resize(n);
  for (auto& v : FIdDelta) v = stream.ReadUInt16();
  FIdRangeOffset.resize(n);
  for (auto& v : FIdRangeOffset) v = stream.ReadUInt16();
  // The glyph array has no count of its own; it is what the declared length leaves after four
  // 2-byte arrays and 10 fixed bytes. A length of 38 with two segments gives a body of 32, minus
  // 26, hence 3 entries. A length that is too small gives an empty array.
  const int64_t entries = std::max<int64_t>((int64_t(FBodyLength) - (8 * int64_t(FSegCount) + 10)) / 2, 0);
  FGlyphIdArray.resize(size_t(entries));
  for (auto& v : FGlyphIdArray) v = stream.ReadUInt16();
}

TFontFileCMapSegmentMappingRecord::TFontFileCMapSegmentMappingRecord(uint8_t encodingId)
    : TFontFileCMapShortFormatRecord(TFontFilePlatformID::Microsoft, 0, encodingId) {}

int64_t TFontFileCMapSegmentMappingRecord::GetSize() const {
  // 16 is the 6 byte header, the segment count with its three search fields (8 bytes) and the
  // padding word.
  return 16 + 8 * int64_t(FSegCount) + 2 * int64_t(FGlyphIdArray.size());
}

TFontFileCMapRow TFontFileCMapSegmentMappingRecord::Row(int32_t i) const {
  return {FEndCode[size_t(i)], FStartCode[size_t(i)], FIdDelta[size_t(i)], FIdRangeOffset[size_t(i)]};
}

// Replaces the four parallel arrays, their count and the glyph array together, as lookups index
// them all with the same segment number. An idRangeOffset depends on the place of its row, so the
// rows must come in their final order with offsets computed for it. The cached ranges describe the
// old segments and are dropped.
void TFontFileCMapSegmentMappingRecord::SetSegments(const TFontFileCMapRowList& rows,
                                                    std::vector<uint16_t> glyphIdArray) {
  FSegCount = int32_t(rows.size());
  FEndCode.clear();
  FStartCode.clear();
  FIdDelta.clear();
  FIdRangeOffset.clear();
  for (const auto& r : rows) {
    FEndCode.push_back(r.EndCode);
    FStartCode.push_back(r.StartCode);
    FIdDelta.push_back(r.IdDelta);
    FIdRangeOffset.push_back(r.IdRangeOffset);
  }
  FGlyphIdArray = std::move(glyphIdArray);
  FGlyphRanges.reset();
}

// The first segment that covers the code decides, even when it yields glyph 0; later segments are
// not asked.
int32_t TFontFileCMapSegmentMappingRecord::MapCode(uint32_t character) const {
  if (character > 0xFFFF) return 0;
  const bool symbolic = IsSymbolic();
  for (int32_t i = 0; i < FSegCount; ++i) {
    uint32_t start = FStartCode[size_t(i)];
    uint32_t end = FEndCode[size_t(i)];
    uint16_t delta = FIdDelta[size_t(i)];
    bool shifted = false;
    // Symbol fonts keep their characters at 0xF000 and up, while callers may pass the plain byte.
    // Such a segment is moved down by 0xF000 for the comparison, unless the code already lies in
    // 0xF000..0xF0FF and can match directly.
    if (symbolic && start >= 0xF000 && (character < 0xF000 || character > 0xF0FF)) {
      start -= 0xF000;
      end = end >= 0xF000 ? end - 0xF000 : 0;
      shifted = true;
    }
    if (character > end || character < start) continue;
    const int16_t rangeOffset = int16_t(FIdRangeOffset[size_t(i)]);
    if (rangeOffset == 0) {
      // The delta was made for the unshifted code, so the 0xF000 taken off must be added back. For
      // a segment starting at 0xF020 with delta 0x0FE3, code 0x20 gives 0x20 + 0xFFE3, which wraps
      // to glyph 3, the same as 0xF020 + 0x0FE3.
      if (shifted) delta = uint16_t(delta + 0xF000);
      // Code 0 in a delta segment is answered as having no glyph, whatever the delta would give.
      if (character == 0) return 0;
      return uint16_t(character + delta);
    }
    // idRangeOffset counts bytes from its own field, and FSegCount - i fields lie between that
    // place and the glyph array. With 3 segments, segment 1 and an offset of 4, the first code
    // gives 1 + 0 + 2 - 3 = 0, the first entry. Offsets taken as negative or reaching past the
    // array fail the check below.
    const int64_t index = int64_t(i) + (int64_t(character) - start) + rangeOffset / 2 - FSegCount;
    if (index < 0 || index >= int64_t(FGlyphIdArray.size())) return 0;
    const uint16_t g = FGlyphIdArray[size_t(index)];
    return g == 0 ? 0 : uint16_t(g + FIdDelta[size_t(i)]);
  }
  return 0;
}

void TFontFileCMapSegmentMappingRecord::EnumerateCodes(const TFontFileCMapVisitor& visitor) const {
  // Reports the codes as stored: symbol codes stay at 0xF000 and up and are not folded down to
  // bytes as in MapCode and FillEncoding. Overlaps are settled in favour of the earlier segment,
  // as in MapCode.
  EnumerateFirstWins(
      size_t(FSegCount),
      [&](size_t i) { return std::pair<uint64_t, uint64_t>(FStartCode[i], FEndCode[i]); },
      [&](size_t i, uint32_t c) -> uint32_t {
        const uint16_t delta = FIdDelta[i];
        const int16_t rangeOffset = int16_t(FIdRangeOffset[i]);
        if (rangeOffset == 0) return uint16_t(c + delta);
        const int64_t index = int64_t(i) + (int64_t(c) - FStartCode[i]) + rangeOffset / 2 - FSegCount;
        if (index < 0 || index >= int64_t(FGlyphIdArray.size())) return 0;
        const uint16_t g = FGlyphIdArray[size_t(index)];
        return g == 0 ? 0 : uint16_t(g + delta);
      },
      visitor);
}

void TFontFileCMapSegmentMappingRecord::FillEncoding(std::vector<uint16_t>& encoding) const {
  const bool symbolic = IsSymbolic();
  for (int32_t i = 0; i < FSegCount; ++i) {
    uint32_t start = FStartCode[size_t(i)];
    uint32_t end = FEndCode[size_t(i)];
    uint16_t delta = FIdDelta[size_t(i)];
    // Segments above the byte range matter only if they are symbol segments, which are moved down
    // with the same delta correction as in MapCode.
    if (start >= 0x100) {
      if (symbolic && start >= 0xF000) {
        start -= 0xF000;
        end = end >= 0xF000 ? end - 0xF000 : 0;
        delta = uint16_t(delta + 0xF000);
      }
      // Ends the whole walk, not just this segment, and so relies on the segments being in
      // ascending order.
      if (start > 0x100) return;
    }
    end = std::min<uint32_t>(end, 0xFF);
    const int16_t rangeOffset = int16_t(FIdRangeOffset[size_t(i)]);
    if (rangeOffset == 0) {
      for (uint32_t c = start; c <= end; ++c) SetEntry(encoding, c, uint16_t(c + delta));
    } else {
      // The glyph array index for the first code, computed as in MapCode and then advanced
      // together with c. An index outside the array skips the code but keeps both counters in
      // step.
      int64_t j = rangeOffset / 2 + int64_t(i) - FSegCount;
      for (uint32_t c = start; c <= end; ++c, ++j) {
        if (j < 0 || j >= int64_t(FGlyphIdArray.size())) continue;
        const uint16_t g = FGlyphIdArray[size_t(j)];
        SetEntry(encoding, c, g == 0 ? 0 : uint16_t(g + delta));
      }
    }
  }
}

void TFontFileCMapSegmentMappingRecord::Write(TFontFileStream& stream) const {
  TFontFileCMapShortFormatRecord::Write(stream);
  // The search fields for 5 segments: segCountX2 is 10, entrySelector 2 because 4 is the largest
  // power of two not above 5, searchRange 2 * 4 = 8 and rangeShift 10 - 8 = 2.
  const uint32_t segCountX2 = 2 * uint32_t(FSegCount);
  const uint32_t log2 = FSegCount > 0 ? FloorLog2(uint32_t(FSegCount)) : 0;
  const uint32_t searchRange = FSegCount > 0 ? 2u << log2 : 0;
  stream.WriteUInt16(segCountX2);
  stream.WriteUInt16(searchRange);
  stream.WriteUInt16(log2);
  stream.WriteUInt16(segCountX2 - searchRange);
  for (uint16_t v : FEndCode) stream.WriteUInt16(v);
  stream.WriteUInt16(0);
  for (uint16_t v : FStartCode) stream.WriteUInt16(v);
  for (uint16_t v : FIdDelta) stream.WriteUInt16(v);
  for (uint16_t v : FIdRangeOffset) stream.WriteUInt16(v);
  for (uint16_t v : FGlyphIdArray) stream.WriteUInt16(v);
}

// Sorts the segments by end code if they are out of order and answers true when it changed them,
// which tells the caller that the table must be written again. The last segment, normally the
// closing one at 0xFFFF, is neither checked nor moved.
bool TFontFileCMapSegmentMappingRecord::Validate() {
  if (FSegCount <= 0) return false;
  const int32_t n = FSegCount - 1;
  bool ordered = true;
  for (int32_t i = 1; i < n; ++i)
    if (FEndCode[size_t(i)] < FEndCode[size_t(i) - 1]) ordered = false;
  if (ordered) return false;
  // A segment with the place it came from, needed to correct its idRangeOffset after the sort.
  struct TPlaced {
    TFontFileCMapRow Row;
    int32_t From;
  };
  std::vector<TPlaced> rows;
  for (int32_t i = 0; i < n; ++i) rows.push_back({Row(i), i});
  std::stable_sort(rows.begin(), rows.end(), [](const TPlaced& a, const TPlaced& b) {
    if (a.Row.EndCode != b.Row.EndCode) return a.Row.EndCode < b.Row.EndCode;
    if (a.Row.StartCode != b.Row.StartCode) return a.Row.StartCode < b.Row.StartCode;
    return a.Row.IdDelta < b.Row.IdDelta;
  });
  for (int32_t i = 0; i < n; ++i) {
    // Worked with a copy of the row: a segment moving from place 3 to place 1 lies 2 fields
    // further from the glyph array, so its offset grows by 4. An offset of 0 is left alone because
    // it marks a segment that uses only the delta.
    TFontFileCMapRow r = rows[size_t(i)].Row;
    // idRangeOffset counts from the segment's own place: re-base it so that
    // the moved segment reads the same glyph index entries.
    if (r.IdRangeOffset != 0) r.IdRangeOffset = uint16_t(r.IdRangeOffset + 2 * (rows[size_t(i)].From - i));
    FEndCode[size_t(i)] = r.EndCode;
    FStartCode[size_t(i)] = r.StartCode;
    FIdDelta[size_t(i)] = r.IdDelta;
    FIdRangeOffset[size_t(i)] = r.IdRangeOffset;
  }
  FGlyphRanges.reset();
  return true;
}

// Built on first use and kept until SetSegments or Validate changes the segments, so a caller must
// not hold the reference across those calls. Collection stops at the first segment that ends at
// 0xFFFF.
const TFontFileCMapGlyphRangeList& TFontFileCMapSegmentMappingRecord::GetGlyphRanges() {
  if (!FGlyphRanges) {
    FGlyphRanges.emplace();
    for (int32_t i = 0; i < FSegCount; ++i) {
      if (FEndCode[size_t(i)] == 0xFFFF) break;
      FGlyphRanges->push_back({FEndCode[size_t(i)], FStartCode[size_t(i)]});
    }
  }
  return *FGlyphRanges;
}

// Maps glyph names to character codes, taking glyph index g as the position in `glyphNames`. When
// several codes reach the same glyph, the one walked last stays. No mapping at all is answered if
// a glyph has no name in the list.
std::optional<TPDFWordDictionary> TFontFileCMapSegmentMappingRecord::CreateGlyphMapping(
    const QStringList& glyphNames) const {
  TPDFWordDictionary result;
  if (glyphNames.isEmpty()) return result;
  const int64_t names = glyphNames.size();
  // Overlapping segments could make the walk far longer than the code
  // space; such a table is not mapped.
  int64_t budget = 16 * 0x10000;
  for (int32_t i = 0; i < FSegCount; ++i) {
    const uint32_t start = FStartCode[size_t(i)];
    if (start == 0xFFFF) continue;
    const uint32_t end = FEndCode[size_t(i)];
    const uint16_t delta = FIdDelta[size_t(i)];
    const int16_t rangeOffset = int16_t(FIdRangeOffset[size_t(i)]);
    int64_t j = rangeOffset / 2 + int64_t(i) - FSegCount;
    // Without a range offset the glyph simply counts up with the code: start 0x41 with delta
    // 0xFFC3 gives glyph 4 after wrapping, and code 0x42 gives 5.
    uint16_t g = uint16_t(start + delta);
    for (uint32_t c = start; c <= end; ++c) {
      if (--budget < 0) return std::nullopt;
      if (rangeOffset > 0) {
        // Past the end of the glyph array the rest of this segment has no entries; the codes found
        // so far stay and the walk goes on with the next segment.
        if (j < 0 || j >= int64_t(FGlyphIdArray.size())) break;
        const uint16_t entry = FGlyphIdArray[size_t(j)];
        g = entry == 0 ? 0 : uint16_t(entry + delta);
        ++j;
      } else if (c != start) {
        ++g;
      }
      // Glyph indexes from 0x8000 up are refused along with those beyond the list, and one such
      // glyph gives up the whole mapping.
      if (int16_t(g) < 0 || int64_t(g) >= names) return std::nullopt;
      result[glyphNames[g].toStdString()] = uint16_t(c);
    }
  }
  return result;
}

std::unique_ptr<TFontFileCMapSegmentMappingRecord> TFontFileCMapSegmentMappingRecord::CreateDefault(
    uint8_t encodingId) {
  auto r = std::make_unique<TFontFileCMapSegmentMappingRecord>(encodingId);
  // Segment 0 covers code 0 alone; its offset of 4 with two segments leads to entry 0 + 2 - 2 = 0,
  // which holds glyph 0. The closing segment gives 0xFFFF + 1, which wraps to glyph 0 as well.
  r->SetSegments({{0, 0, 0, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {0});
  return r;
}

std::unique_ptr<TFontFileCMapSegmentMappingRecord> TFontFileCMapSegmentMappingRecord::CreateFromTrimmedMapping(
    uint8_t encodingId, const TFontFileCMapTrimmedMappingRecord& source) {
  uint16_t c = source.FirstCode();
  const uint16_t count = uint16_t(source.GlyphIdArray().size());
  // For a symbol subtable (encoding 0) low codes move to the 0xF000 area, where MapCode and
  // FillEncoding expect them. The limit of 0x1000 keeps the moved codes within 16 bits. First code
  // 32 with 95 glyphs becomes 0xF020..0xF07E.
  if (encodingId == 0 && uint32_t(source.FirstCode()) + count < 0x1000) c = uint16_t(c + 0xF000);
  auto r = std::make_unique<TFontFileCMapSegmentMappingRecord>(encodingId);
  // With two segments an offset of 4 makes the first code read entry 0, so the trimmed array can
  // serve as the glyph array unchanged.
  r->SetSegments({{uint16_t(c + count - 1), c, 0, 4}, {0xFFFF, 0xFFFF, 1, 0}}, source.GlyphIdArray());
  return r;
}

// Makes one segment per pair, where Count is the character code and Code the glyph index.
// `closingOnly` permits a table of the closing segment alone when there are no pairs; otherwise a
// segment for code 0 is put before it.
std::unique_ptr<TFontFileCMapSegmentMappingRecord> TFontFileCMapSegmentMappingRecord::FromPairs(
    uint8_t encodingId, TEncodingPairList pairs, bool closingOnly) {
  // Readers such as FillEncoding and GetGlyphRanges walk format 4 segments expecting ascending
  // codes, so the pairs are sorted first.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const TEncodingPair& a, const TEncodingPair& b) { return a.Count < b.Count; });
  TFontFileCMapRowList rows;
  // The delta is the glyph minus the code, modulo 65536: code 0x41 with glyph 5 stores 0xFFC4, and
  // 0x41 + 0xFFC4 wraps back to 5.
  for (const auto& p : pairs) rows.push_back({p.Count, p.Count, uint16_t(p.Code - p.Count), 0});
  if (rows.empty() && !closingOnly) rows.push_back({0, 0, 0, 0});
  rows.push_back({0xFFFF, 0xFFFF, 1, 0});
  auto r = std::make_unique<TFontFileCMapSegmentMappingRecord>(encodingId);
  r->SetSegments(rows, {});
  return r;
}

std::unique_ptr<TFontFileCMapSegmentMappingRecord> TFontFileCMapSegmentMappingRecord::CreateFromByteEncoding(
    uint8_t encodingId, const TFontFileCMapByteEncodingRecord& source) {
  TEncodingPairList pairs;
  const auto& glyphs = source.GlyphIdArray();
  for (size_t c = 0; c < glyphs.size() && c < 256; ++c) {
    const uint8_t g = glyphs[c];
    // Byte codes without a glyph need no segment, as a code that no segment covers already maps to
    // glyph 0.
    if (g == 0) continue;
    uint16_t code = uint16_t(c);
    // Symbol codes go to the 0xF000 area. For a Macintosh source the byte is turned into a Unicode
    // value through its MacRoman glyph name, and bytes without a name or a known code are left
    // out. Bytes from other platforms serve as the code unchanged.
    if (encodingId == 0) {
      code = uint16_t(0xF000 + c);
    } else if (source.PlatformId() == TFontFilePlatformID::Macintosh) {
      const QString name = FontFileMacRomanEncoding().NameOf(uint8_t(c));
      if (name.isEmpty() || !FontFileUnicodeConverter().FindCode(name, code)) continue;
    }
    pairs.push_back({code, g});
  }
  return FromPairs(encodingId, std::move(pairs), true);
}

// Copies the segments under the Microsoft platform and the given encoding id. Row order and glyph
// array stay the same, so the idRangeOffset values remain valid.
std::unique_ptr<TFontFileCMapSegmentMappingRecord> TFontFileCMapSegmentMappingRecord::CreateFromSegmentMapping(
    uint8_t encodingId, const TFontFileCMapSegmentMappingRecord& source) {
  auto r = std::make_unique<TFontFileCMapSegmentMappingRecord>(encodingId);
  TFontFileCMapRowList rows;
  for (int32_t i = 0; i < source.FSegCount; ++i) rows.push_back(source.Row(i));
  r->SetSegments(rows, source.FGlyphIdArray);
  return r;
}

std::unique_ptr<TFontFileCMapSegmentMappingRecord> TFontFileCMapSegmentMappingRecord::CreateFromCharset(
    const TPDFSmallIntegerDictionary& charset) {
  TEncodingPairList pairs;
  // The charset is keyed by the string id of a glyph name, while the standard table leads from
  // character to that id. Joining the two gives character and glyph; characters whose name is not
  // in the charset are dropped.
  for (const auto& [character, sid] : FontFileCFFStandardSIDs()) {
    auto it = charset.find(int16_t(sid));
    if (it != charset.end()) pairs.push_back({character, uint16_t(it->second)});
  }
  return FromPairs(1, std::move(pairs), false);
}

// --- format 6 ---

TFontFileCMapTrimmedMappingRecord::TFontFileCMapTrimmedMappingRecord(TFontFilePlatformID platformId,
                                                                     TFontFileStream& stream, uint8_t encodingId)
    : TFontFileCMapShortFormatRecord(platformId, stream, encodingId) {
  FFirstCode = stream.ReadUInt16();
  // The count is read as signed, so 0 or a value from 0x8000 up leaves the glyph array empty.
  FEntryCount = stream.ReadInt16();
  if (FEntryCount > 0) {
    FGlyphIdArray.resize(size_t(FEntryCount));
    for (auto& g : FGlyphIdArray) g = stream.ReadUInt16();
  }
}

void TFontFileCMapTrimmedMappingRecord::FillEncoding(std::vector<uint16_t>& encoding) const {
  for (size_t k = 0; k < FGlyphIdArray.size() && FFirstCode + k < 256; ++k)
    SetEntry(encoding, uint32_t(FFirstCode + k), FGlyphIdArray[k]);
}

void TFontFileCMapTrimmedMappingRecord::Write(TFontFileStream& stream) const {
  TFontFileCMapShortFormatRecord::Write(stream);
  stream.WriteUInt16(FFirstCode);
  // The count is taken from the array and not from FEntryCount, so it agrees with the entries that
  // follow even when the count read was negative.
  stream.WriteUInt16(uint16_t(FGlyphIdArray.size()));
  for (uint16_t g : FGlyphIdArray) stream.WriteUInt16(g);
}

int32_t TFontFileCMapTrimmedMappingRecord::MapCode(uint32_t character) const {
  // The 64-bit difference turns a code below the first one into a negative index; unsigned
  // arithmetic would wrap it to a large value.
  const int64_t index = int64_t(character) - FFirstCode;
  return index >= 0 && index < int64_t(FGlyphIdArray.size()) ? FGlyphIdArray[size_t(index)] : 0;
}

void TFontFileCMapTrimmedMappingRecord::EnumerateCodes(const TFontFileCMapVisitor& visitor) const {
  // Format 6 codes are 16 bits wide, so entries that would run past 0xFFFF are not reported.
  for (size_t k = 0; k < FGlyphIdArray.size() && FFirstCode + k <= 0xFFFF; ++k)
    if (FGlyphIdArray[k] != 0) visitor(uint32_t(FFirstCode + k), FGlyphIdArray[k]);
}

// --- format 8 ---

TFontFileCMapMixedCoverageRecord::TFontFileCMapMixedCoverageRecord(TFontFilePlatformID platformId,
                                                                   TFontFileStream& stream, uint8_t encodingId)
    : TFontFileCMapLongRecord(platformId, stream, encodingId) {
  // 8192 bytes are one bit for each of the 65536 16-bit values. The lookups here do not consult
  // them; they are kept so that Write can put them back.
  FIs32 = stream.ReadBytes(8192);
  // The stream is passed by reference and the count is read before the call starts, so ReadGroups
  // begins at the first group.
  FGroups = TFontFileCMapGroup::ReadGroups(stream, stream.ReadUInt32());
}

void TFontFileCMapMixedCoverageRecord::Write(TFontFileStream& stream) const {
  TFontFileCMapLongRecord::Write(stream);
  stream.WriteBytes(FIs32);
  stream.WriteUInt32(uint32_t(FGroups.size()));
  TFontFileCMapGroup::WriteGroups(FGroups, stream);
}

int32_t TFontFileCMapMixedCoverageRecord::MapCode(uint32_t character) const {
  // The groups are not assumed to be sorted; the first match in list order wins, which agrees with
  // EnumerateCodes. The glyph number is cut to 16 bits.
  for (const auto& g : FGroups)
    if (character >= g.FStartCharCode && character <= g.FEndCharCode)
      return int32_t(uint16_t(g.FGlyphID + (character - g.FStartCharCode)));
  return 0;
}

void TFontFileCMapMixedCoverageRecord::EnumerateCodes(const TFontFileCMapVisitor& visitor) const {
  EnumerateFirstWins(
      FGroups.size(),
      [&](size_t i) {
        // A group that starts above the last code point ends up with its start after its clipped
        // end and is dropped by EnumerateFirstWins.
        return std::pair<uint64_t, uint64_t>(FGroups[i].FStartCharCode,
                                             std::min<uint64_t>(FGroups[i].FEndCharCode, kMaxCodePoint));
      },
      [&](size_t i, uint32_t c) -> uint32_t {
        return uint16_t(FGroups[i].FGlyphID + (c - FGroups[i].FStartCharCode));
      },
      visitor);
}

// --- format 10 ---

TFontFileCMapTrimmedArrayRecord::TFontFileCMapTrimmedArrayRecord(TFontFilePlatformID platformId,
                                                                 TFontFileStream& stream, uint8_t encodingId)
    : TFontFileCMapLongRecord(platformId, stream, encodingId) {
  FStartCharacterCode = stream.ReadUInt32();
  // Limiting the count by the bytes left keeps a bogus value from allocating memory far beyond the
  // size of the font.
  const uint32_t count = uint32_t(std::min<int64_t>(stream.ReadUInt32(), stream.Remaining() / 2));
  FGlyphs.resize(count);
  for (auto& g : FGlyphs) g = stream.ReadUInt16();
}

void TFontFileCMapTrimmedArrayRecord::Write(TFontFileStream& stream) const {
  TFontFileCMapLongRecord::Write(stream);
  stream.WriteUInt32(FStartCharacterCode);
  stream.WriteUInt32(uint32_t(FGlyphs.size()));
  for (uint16_t g : FGlyphs) stream.WriteUInt16(g);
}

int32_t TFontFileCMapTrimmedArrayRecord::MapCode(uint32_t character) const {
  const int64_t index = int64_t(character) - FStartCharacterCode;
  return index >= 0 && index < int64_t(FGlyphs.size()) ? FGlyphs[size_t(index)] : 0;
}

void TFontFileCMapTrimmedArrayRecord::EnumerateCodes(const TFontFileCMapVisitor& visitor) const {
  // The sum is made in 64 bits because a start code near 0xFFFFFFFF would wrap in 32 bits and pass
  // the limit as a small code.
  for (size_t k = 0; k < FGlyphs.size() && FStartCharacterCode + uint64_t(k) <= kMaxCodePoint; ++k)
    if (FGlyphs[k] != 0) visitor(uint32_t(FStartCharacterCode + k), FGlyphs[k]);
}

// --- formats 12 and 13 ---

TFontFileCMapRangeMappingRecord::TFontFileCMapRangeMappingRecord(TFontFilePlatformID platformId,
                                                                 TFontFileStream& stream, uint8_t encodingId)
    : TFontFileCMapLongRecord(platformId, stream, encodingId) {
  FGroups = TFontFileCMapGroup::ReadGroups(stream, stream.ReadUInt32());
  // Checks once whether the groups ascend without overlap, which the binary search in MapCode
  // needs. Groups 10..20 and 20..30 share code 20 and count as unsorted; the linear search then
  // gives code 20 to the first of them.
  for (size_t i = 0; i < FGroups.size(); ++i) {
    if (FGroups[i].FEndCharCode < FGroups[i].FStartCharCode ||
        (i > 0 && FGroups[i].FStartCharCode <= FGroups[i - 1].FEndCharCode))
      FSorted = false;
  }
}

void TFontFileCMapRangeMappingRecord::Write(TFontFileStream& stream) const {
  TFontFileCMapLongRecord::Write(stream);
  stream.WriteUInt32(uint32_t(FGroups.size()));
  TFontFileCMapGroup::WriteGroups(FGroups, stream);
}

int32_t TFontFileCMapRangeMappingRecord::MapCode(uint32_t character) const {
  if (character > kMaxCodePoint) return 0;
  // The one difference between formats 12 and 13. For a group starting at 0x41 with glyph 36, code
  // 0x43 gives glyph 38 in format 12 and 36 in format 13, where the whole group shares one glyph.
  auto glyphOf = [&](const TFontFileCMapGroup& g) {
    return int32_t(uint16_t(ManyToOne() ? g.FGlyphID : g.FGlyphID + (character - g.FStartCharCode)));
  };
  if (FSorted) {
    // Finds the first group that starts above the code. As the groups do not overlap, the one
    // before it is the only candidate, and its end tells whether the code falls into a gap.
    auto it = std::upper_bound(FGroups.begin(), FGroups.end(), character,
                               [](uint32_t c, const TFontFileCMapGroup& g) { return c < g.FStartCharCode; });
    if (it == FGroups.begin()) return 0;
    --it;
    return character <= it->FEndCharCode ? glyphOf(*it) : 0;
  }
  for (const auto& g : FGroups)
    if (character >= g.FStartCharCode && character <= g.FEndCharCode) return glyphOf(g);
  return 0;
}

void TFontFileCMapRangeMappingRecord::EnumerateCodes(const TFontFileCMapVisitor& visitor) const {
  const bool manyToOne = ManyToOne();
  EnumerateFirstWins(
      FGroups.size(),
      [&](size_t i) {
        return std::pair<uint64_t, uint64_t>(FGroups[i].FStartCharCode,
                                             std::min<uint64_t>(FGroups[i].FEndCharCode, kMaxCodePoint));
      },
      [&](size_t i, uint32_t c) -> uint32_t {
        const TFontFileCMapGroup& g = FGroups[i];
        return uint16_t(manyToOne ? g.FGlyphID : g.FGlyphID + (c - g.FStartCharCode));
      },
      visitor);
}

// --- format 14 ---

void TDefaultUVSTable::Write(TFontFileStream& stream) const {
  // The record takes 4 bytes: a 24-bit start and the number of further code points after it, so a
  // count of 0 stands for a single one.
  stream.WriteUInt24(FStartUnicodeValue);
  stream.WriteUInt8(FAdditionalCount);
}

void TNonDefaultUVSTable::Write(TFontFileStream& stream) const {
  stream.WriteUInt24(FUnicodeValue);
  stream.WriteUInt16(FGlyphId);
}

// Writes the fixed-size selector record and answers the offset where the data of the next selector
// begin. An offset of 0 means the list is absent. Starting at 21 with two default ranges and one
// mapping, the lists lie at 21 and 21 + 4 + 8 = 33, and the answer is 33 + 4 + 5 = 42. The caller
// must write the lists in this same order.
int32_t TFontFileCMapUnicodeVariationSelectorRecord::Write(TFontFileStream& stream, int32_t offset) const {
  stream.WriteUInt24(FVarSelector);
  if (!FDefaultUVSTables.empty()) {
    stream.WriteUInt32(uint32_t(offset));
    offset += 4 + 4 * int32_t(FDefaultUVSTables.size());
  } else {
    stream.WriteUInt32(0);
  }
  if (!FNonDefaultUVSTables.empty()) {
    stream.WriteUInt32(uint32_t(offset));
    offset += 4 + 5 * int32_t(FNonDefaultUVSTables.size());
  } else {
    stream.WriteUInt32(0);
  }
  return offset;
}

TFontFileCMapUnicodeVariationSequenciesRecord::TFontFileCMapUnicodeVariationSequenciesRecord(
    TFontFilePlatformID platformId, TFontFileStream& stream, uint8_t encodingId)
    : TFontFileCMapCustomFormatRecord(platformId, encodingId) {
  // The format word has already been read, so the subtable begins 2 bytes back. The list offsets
  // below count from that place, not from the start of the cmap table.
  const int64_t start = stream.Position() - 2;
  stream.ReadUInt32();
  const uint32_t count = uint32_t(std::min<int64_t>(stream.ReadUInt32(), stream.Remaining() / 11));
  FVariationSelectorRecords.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t selector = stream.ReadUInt24();
    const uint32_t defaultOffset = stream.ReadUInt32();
    const uint32_t nonDefaultOffset = stream.ReadUInt32();
    // The lists lie elsewhere in the subtable, so the place of the next selector record is
    // remembered and restored once both lists have been read.
    const int64_t next = stream.Position();
    std::vector<TDefaultUVSTable> ranges;
    std::vector<TNonDefaultUVSTable> mappings;
    if (defaultOffset != 0) {
      stream.SetPosition(start + defaultOffset);
      const uint32_t n = uint32_t(std::min<int64_t>(stream.ReadUInt32(), stream.Remaining() / 4));
      ranges.reserve(n);
      for (uint32_t k = 0; k < n; ++k) {
        // The value is read in its own statement so that it surely comes before the count byte
        // that follows it in the data.
        const uint32_t value = stream.ReadUInt24();
        ranges.emplace_back(value, stream.ReadUInt8());
      }
    }
    if (nonDefaultOffset != 0) {
      stream.SetPosition(start + nonDefaultOffset);
      const uint32_t n = uint32_t(std::min<int64_t>(stream.ReadUInt32(), stream.Remaining() / 5));
      mappings.reserve(n);
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t value = stream.ReadUInt24();
        mappings.emplace_back(value, stream.ReadUInt16());
      }
    }
    FVariationSelectorRecords.emplace_back(selector, std::move(ranges), std::move(mappings));
    stream.SetPosition(next);
  }
}

// Must add up exactly what Write emits, including the 4 byte count that stands before a non-empty
// list; an empty list takes no space at all.
int64_t TFontFileCMapUnicodeVariationSequenciesRecord::GetSize() const {
  int64_t size = FHeaderLength + int64_t(FVariationSelectorRecordSize) * int64_t(FVariationSelectorRecords.size());
  for (const auto& r : FVariationSelectorRecords) {
    if (!r.FDefaultUVSTables.empty()) size += 4 + FDefaultUVSTableSize * int64_t(r.FDefaultUVSTables.size());
    if (!r.FNonDefaultUVSTables.empty())
      size += 4 + FNonDefaultUVSTableSize * int64_t(r.FNonDefaultUVSTables.size());
  }
  return size;
}

void TFontFileCMapUnicodeVariationSequenciesRecord::Write(TFontFileStream& stream) const {
  TFontFileCMapCustomFormatRecord::Write(stream);
  stream.WriteUInt32(uint32_t(GetSize()));
  stream.WriteUInt32(uint32_t(FVariationSelectorRecords.size()));
  // The lists start right after the last selector record. The first loop hands out their offsets
  // and the second writes them, so both must visit selectors and lists in the same order.
  int32_t offset = FHeaderLength + FVariationSelectorRecordSize * int32_t(FVariationSelectorRecords.size());
  for (const auto& r : FVariationSelectorRecords) offset = r.Write(stream, offset);
  for (const auto& r : FVariationSelectorRecords) {
    if (!r.FDefaultUVSTables.empty()) {
      stream.WriteUInt32(uint32_t(r.FDefaultUVSTables.size()));
      for (const auto& t : r.FDefaultUVSTables) t.Write(stream);
    }
    if (!r.FNonDefaultUVSTables.empty()) {
      stream.WriteUInt32(uint32_t(r.FNonDefaultUVSTables.size()));
      for (const auto& t : r.FNonDefaultUVSTables) t.Write(stream);
    }
  }
}

// --- cmap table ---

TFontFileCMapTable::TFontFileCMapTable(std::span<const uint8_t> data) : TFontFileBinaryTable(data) {
  FName = Tag();
  TFontFileStream& s = FDataStream;
  FVersion = s.ReadInt16();
  // A negative count makes the loop below run zero times and gives a table without subtables.
  const int16_t count = s.ReadInt16();
  for (int32_t i = 0; i < count; ++i) {
    // Directory records are 8 bytes each after the 4 byte header. They are read by absolute
    // position because parsing a subtable moves the stream; reading stops at the first record that
    // is not wholly inside the data.
    const int64_t record = 4 + 8 * int64_t(i);
    if (record + 8 > DataSize()) break;
    const auto platform = TFontFilePlatformID(uint8_t(s.PeekUInt16(record)));
    const auto encoding = uint8_t(s.PeekUInt16(record + 2));
    const uint32_t offset = s.PeekUInt32(record + 4);
    try {
      s.SetPosition(offset);
      const uint8_t format = uint8_t(s.ReadUInt16());
      std::unique_ptr<TFontFileCMapCustomFormatRecord> subtable;
      switch (format) {
        case 0: subtable = std::make_unique<TFontFileCMapByteEncodingRecord>(platform, s, encoding); break;
        case 2: subtable = std::make_unique<TFontFileCMapHighByteMappingThroughRecord>(platform, s, encoding); break;
        case 4: subtable = std::make_unique<TFontFileCMapSegmentMappingRecord>(platform, s, encoding); break;
        case 6: subtable = std::make_unique<TFontFileCMapTrimmedMappingRecord>(platform, s, encoding); break;
        case 8: subtable = std::make_unique<TFontFileCMapMixedCoverageRecord>(platform, s, encoding); break;
        case 10: subtable = std::make_unique<TFontFileCMapTrimmedArrayRecord>(platform, s, encoding); break;
        case 12: subtable = std::make_unique<TFontFileCMapSegmentedCoverageRecord>(platform, s, encoding); break;
        case 13:
          subtable = std::make_unique<TFontFileCMapManyToOneRangeMappingRecord>(platform, s, encoding);
          break;
        case 14:
          subtable = std::make_unique<TFontFileCMapUnicodeVariationSequenciesRecord>(platform, s, encoding);
          break;
        default: break;
      }
      // Subtables keep their directory order, which decides precedence in MapCode. An unknown
      // format leaves the pointer empty and is dropped, so it will be missing if the table is
      // written again.
      if (subtable) FCMapTables.push_back(std::move(subtable));
    } catch (const std::exception&) {
      // A subtable that cannot be read is left out.
    }
  }
  s.SetPosition(0);
}

TFontFileCMapTable::TFontFileCMapTable(std::unique_ptr<TFontFileCMapSegmentMappingRecord> record)
    : TFontFileBinaryTable({}) {
  FName = Tag();
  // A null record gives a table without subtables. There are no bytes yet, so the write flag is
  // set to have them produced by ApplyChanges.
  if (record) FCMapTables.push_back(std::move(record));
  FNeedWrite = true;
}

std::unique_ptr<TFontFileCMapTable> TFontFileCMapTable::CreateFromCharset(const TPDFSmallIntegerDictionary& charset) {
  return std::make_unique<TFontFileCMapTable>(TFontFileCMapSegmentMappingRecord::CreateFromCharset(charset));
}

// Answers the first non-zero glyph among the subtables. Misses are cached as 0 too, so repeated
// queries for an absent character do not search again. Code that replaces the subtables has to
// clear this cache, as Validate does.
int32_t TFontFileCMapTable::MapCode(uint32_t character) {
  auto it = FMappedGlyphCache.find(character);
  if (it != FMappedGlyphCache.end()) return it->second;
  int32_t glyph = 0;
  for (const auto& t : FCMapTables) {
    glyph = t->MapCode(character);
    if (glyph != 0) break;
  }
  FMappedGlyphCache.emplace(character, glyph);
  return glyph;
}

std::vector<int32_t> TFontFileCMapTable::MapCodes(const QString& str) {
  std::vector<int32_t> result;
  // Converting to UCS-4 joins surrogate pairs, so the result has one glyph per code point and can
  // be shorter than the string.
  for (char32_t c : str.toUcs4()) result.push_back(MapCode(uint32_t(c)));
  return result;
}

void TFontFileCMapTable::PopulateEncoding(std::vector<uint16_t>& encoding) const {
  // Entries that the caller has already filled are kept, and SetEntry will not overwrite them.
  encoding.resize(256, 0);
  // Format 4 goes first because the first glyph stored for a code wins; the other formats only
  // fill the places left at 0. Subtables with an encoding id other than 0 are ignored.
  for (const auto& t : FCMapTables)
    if (t->EncodingId() == 0 && t->GetFormat() == 4) t->FillEncoding(encoding);
  for (const auto& t : FCMapTables)
    if (t->EncodingId() == 0 && t->GetFormat() != 4) t->FillEncoding(encoding);
}

// Answers a Microsoft format 4 subtable of the wanted encoding (0 symbol, 1 Unicode), or of
// whatever encoding when `skipEncodingValidation` is set. If one is found, the other subtables
// stay as they are. Otherwise one is built and replaces them all. The result belongs to this table
// and must not be freed by the caller.
TFontFileCMapSegmentMappingRecord* TFontFileCMapTable::Validate(bool skipEncodingValidation, bool isSymbolic) {
  const uint8_t wanted = isSymbolic ? 0 : 1;
  const TFontFileCMapTrimmedMappingRecord* format6 = nullptr;
  const TFontFileCMapByteEncodingRecord* format0 = nullptr;
  const TFontFileCMapSegmentMappingRecord* format4 = nullptr;
  for (const auto& t : FCMapTables) {
    switch (t->GetFormat()) {
      case 4: {
        auto* r = static_cast<TFontFileCMapSegmentMappingRecord*>(t.get());
        if (r->PlatformId() == TFontFilePlatformID::Microsoft &&
            (skipEncodingValidation || r->EncodingId() == wanted)) {
          // A table that already had to be written stays so.
          if (r->Validate()) FNeedWrite = true;
          return r;
        }
        // Remembered as a source for conversion: it is from another platform or has the wrong
        // encoding id. A later subtable of the same format takes its place.
        format4 = r;
        break;
      }
      case 6: format6 = static_cast<const TFontFileCMapTrimmedMappingRecord*>(t.get()); break;
      case 0: format0 = static_cast<const TFontFileCMapByteEncodingRecord*>(t.get()); break;
      default: break;
    }
  }
  std::unique_ptr<TFontFileCMapSegmentMappingRecord> built;
  // The preference is format 6, then 0, then a format 4 that did not qualify; with none of these
  // an almost empty subtable is made.
  if (format6)
    built = TFontFileCMapSegmentMappingRecord::CreateFromTrimmedMapping(wanted, *format6);
  else if (format0)
    built = TFontFileCMapSegmentMappingRecord::CreateFromByteEncoding(wanted, *format0);
  else if (format4)
    built = TFontFileCMapSegmentMappingRecord::CreateFromSegmentMapping(wanted, *format4);
  else
    built = TFontFileCMapSegmentMappingRecord::CreateDefault(wanted);
  // The sources point into FCMapTables, so the new subtable must be complete before the list is
  // cleared. The cached glyphs came from the old subtables and go with them.
  FCMapTables.clear();
  FMappedGlyphCache.clear();
  // Moving the unique_ptr into the list does not move the record itself, so this pointer stays
  // valid.
  TFontFileCMapSegmentMappingRecord* result = built.get();
  FCMapTables.push_back(std::move(built));
  FNeedWrite = true;
  return result;
}

void TFontFileCMapTable::DoApplyChanges() {
  TFontFileStream& s = FDataStream;
  s.WriteUInt16(uint16_t(FVersion));
  s.WriteUInt16(uint32_t(FCMapTables.size()));
  // The first body follows the 4 byte header and 8 bytes per directory record: with two subtables
  // it starts at 20.
  int64_t offset = 4 + 8 * int64_t(FCMapTables.size());
  for (const auto& t : FCMapTables) {
    s.WriteUInt16(uint8_t(t->PlatformId()));
    s.WriteUInt16(t->EncodingId());
    s.WriteUInt32(uint32_t(offset));
    // Offsets are fixed before a body is written, so a Size that differs from what Write emits
    // would misplace the subtables after it.
    offset += t->Size();
  }
  for (const auto& t : FCMapTables) t->Write(s);
}

}  // namespace pdf

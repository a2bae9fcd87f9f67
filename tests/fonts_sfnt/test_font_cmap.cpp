// The cmap subtable formats (lookups, the 256-entry fill, writing) and the
// cmap table (lookups through the list, the single-byte table, the repair
// that leaves one Microsoft format 4 subtable, the builders).

#include <gtest/gtest.h>

#include "fonts/font_file_cmap.h"
#include "tests/fonts_sfnt/sfnt_test_tools.h"

namespace {

using namespace pdf;
using namespace sfnttest;

// rangeOffset is the raw idRangeOffset word: a byte distance counted from that word's own
// position, or 0 when the glyph is simply code plus delta. Format4 writes it unchanged, so a test
// that adds or moves a segment must work the distance out again.
struct Seg {
  uint16_t start, end, delta, rangeOffset;
};

// Writes the parallel arrays in file order: end codes, a pad word, start codes, deltas, range
// offsets, then the glyph array. Nothing is sorted or completed, so the caller supplies the
// closing 0xFFFF segment, and can pass segments out of order on purpose.
Bytes Format4(const std::vector<Seg>& segs, const std::vector<uint16_t>& glyphIds = {}) {
  BE b;
  const uint16_t n = uint16_t(segs.size());
  // The loop stops at the largest power of two not above n. With 39 segments it ends at log2 = 5,
  // so searchRange is 2 << 5 = 64 and rangeShift is 78 - 64 = 14. At least one segment is needed,
  // or the last subtraction wraps.
  uint16_t log2 = 0;
  while ((2u << log2) <= n) ++log2;
  const uint16_t range = uint16_t(2u << log2);
  b.u16(4).u16(uint16_t(16 + 8 * n + 2 * glyphIds.size())).u16(0).u16(2 * n).u16(range).u16(log2).u16(2 * n - range);
  for (auto& s : segs) b.u16(s.end);
  // The pad word between the end and start codes; with the 14 header bytes it makes up the
  // constant 16 in the length.
  b.u16(0);
  for (auto& s : segs) b.u16(s.start);
  for (auto& s : segs) b.u16(s.delta);
  for (auto& s : segs) b.u16(s.rangeOffset);
  for (uint16_t g : glyphIds) b.u16(g);
  return b.b;
}

// 262 is the 6-byte header plus one glyph byte for each of the 256 codes. Codes not in the map are
// written as glyph 0, which means unmapped.
Bytes Format0(const std::map<uint8_t, uint8_t>& map) {
  BE b;
  b.u16(0).u16(262).u16(0);
  for (int c = 0; c < 256; ++c) b.u8(map.count(uint8_t(c)) ? map.at(uint8_t(c)) : 0);
  return b.b;
}

Bytes Format6(uint16_t first, const std::vector<uint16_t>& glyphs) {
  BE b;
  b.u16(6).u16(uint16_t(10 + 2 * glyphs.size())).u16(0).u16(first).u16(uint16_t(glyphs.size()));
  for (uint16_t g : glyphs) b.u16(g);
  return b.b;
}

// Formats 12 and 13 share this layout, a 16-byte header and 12 bytes per group. Only the reading
// of the third word differs: format 12 counts up from it, format 13 gives that one glyph to the
// whole group.
Bytes Groups(uint16_t format, const std::vector<std::array<uint32_t, 3>>& groups) {
  BE b;
  b.u16(format).u16(0).u32(uint32_t(16 + 12 * groups.size())).u32(0).u32(uint32_t(groups.size()));
  for (auto& g : groups) b.u32(g[0]).u32(g[1]).u32(g[2]);
  return b.b;
}

// Subtable data follows the 8-byte records in list order, without padding, so the first offset is
// 4 + 8 * count. An empty list gives a valid 4-byte table with no subtables.
Bytes CMap(const std::vector<std::tuple<uint16_t, uint16_t, Bytes>>& subtables) {
  BE b;
  b.u16(0).u16(uint16_t(subtables.size()));
  uint32_t offset = 4 + 8 * uint32_t(subtables.size());
  for (auto& [p, e, data] : subtables) {
    b.u16(p).u16(e).u32(offset);
    offset += uint32_t(data.size());
  }
  for (auto& [p, e, data] : subtables) b.bytes(data);
  return b.b;
}

// Gathers the enumeration into an ordered map, so two records compare equal when they map the same
// codes, whatever the order of their segments.
std::map<uint32_t, uint32_t> Codes(const TFontFileCMapCustomFormatRecord& r) {
  std::map<uint32_t, uint32_t> m;
  r.EnumerateCodes([&](uint32_t c, uint32_t g) { m[c] = g; });
  return m;
}

TEST(CMapFormats, Format4SymbolShiftAndSegments) {
  const uint16_t d = 100;
  TFontFileCMapTable symbol(CMap({{3, 0, Format4({{0xF020, 0xF07E, d, 0}, {0xFFFF, 0xFFFF, 1, 0}})}}));
  const auto& s = *symbol.CMapTables().at(0);
  // Under platform 3, encoding 0 the code 0x41 is looked up as 0xF041, and 0xF041 + 100 gives
  // glyph 0xF0A5. The next check shows that the full code works as well.
  EXPECT_EQ(s.MapCode(0x41), uint16_t(0xF041 + d));
  EXPECT_EQ(s.MapCode(0xF041), uint16_t(0xF041 + d));
  std::vector<uint16_t> enc(256, 0);
  s.FillEncoding(enc);
  for (int c = 0; c < 256; ++c) EXPECT_EQ(enc[c] != 0, c >= 0x20 && c <= 0x7E) << c;
  TFontFileCMapTable unicode(CMap({{3, 1, Format4({{0xF020, 0xF07E, d, 0}, {0xFFFF, 0xFFFF, 1, 0}})}}));
  // The same segments under encoding 1 get no 0xF000 shift, so 0x41 lies outside them.
  EXPECT_EQ(unicode.CMapTables().at(0)->MapCode(0x41), 0);

  // idRangeOffset to an entry 0 gives 0 whatever the delta; segments out of
  // order are still searched to the end.
  TFontFileCMapTable t(CMap({{3, 1, Format4({{0x60, 0x61, 7, 6}, {0x20, 0x22, 5, 0}, {0xFFFF, 0xFFFF, 1, 0}},
                                            {0, 9})}}));
  const auto& r = *t.CMapTables().at(0);
  EXPECT_EQ(r.MapCode(0x60), 0);
  // The first of three range offset words holds 6, which steps over all three to the start of the
  // glyph array {0, 9}. Code 0x61 takes the second entry, and 9 + 7 is 16.
  EXPECT_EQ(r.MapCode(0x61), 16);
  EXPECT_EQ(r.MapCode(0x21), 0x26);
  EXPECT_EQ(r.MapCode(0x23), 0);
  // Codes that end at glyph 0 are not enumerated. That drops 0x60, whose array entry is 0, and
  // 0xFFFF, where adding the delta 1 wraps round to 0.
  EXPECT_EQ(Codes(r), (std::map<uint32_t, uint32_t>{{0x20, 0x25}, {0x21, 0x26}, {0x22, 0x27}, {0x61, 16}}));

  // 39 segments: segCountX2 78, searchRange 64, entrySelector 5, rangeShift 14.
  std::vector<Seg> many;
  for (uint16_t i = 0; i < 38; ++i) many.push_back({uint16_t(i * 10), uint16_t(i * 10 + 5), 1, 0});
  many.push_back({0xFFFF, 0xFFFF, 1, 0});
  TFontFileCMapTable m(CMap({{3, 1, Format4(many)}}));
  TFontFileStream out;
  m.CMapTables().at(0)->Write(out);
  EXPECT_EQ(out.Size(), m.CMapTables().at(0)->GetSize());
  EXPECT_EQ(out.PeekUInt16(6), 78);
  EXPECT_EQ(out.PeekUInt16(8), 64);
  EXPECT_EQ(out.PeekUInt16(10), 5);
  EXPECT_EQ(out.PeekUInt16(12), 14);
}

TEST(CMapFormats, Formats0And6And2) {
  TFontFileCMapTable six(CMap({{1, 0, Format6(250, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}}));
  std::vector<uint16_t> enc(256, 0);
  six.CMapTables().at(0)->FillEncoding(enc);
  // The subtable covers 250 to 259 but the fill has only 256 entries, so it must stop at code 255
  // with glyph 6. The remaining glyphs are still reachable through MapCode.
  for (int c = 0; c < 256; ++c) EXPECT_EQ(enc[c], c >= 250 ? c - 249 : 0);
  EXPECT_EQ(six.CMapTables().at(0)->MapCode(259), 10);
  EXPECT_EQ(six.CMapTables().at(0)->MapCode(260), 0);

  // Format 2: keys 0 for 0x00..0x7F, 8 for 0x81; subheader 1 covers
  // low bytes 0x40..0x7F.
  BE f2;
  std::vector<uint16_t> keys(256, 0);
  // A key holds eight times the subheader index, so 8 selects subheader 1 and makes 0x81 a lead
  // byte.
  keys[0x81] = 8;
  const uint16_t subheaders = 2;
  // 6 header bytes, 512 bytes of keys and two 8-byte subheaders put the glyph array at byte 534.
  const size_t arrayStart = 6 + 512 + 8 * subheaders;
  f2.u16(2).u16(0).u16(0);
  for (uint16_t k : keys) f2.u16(k);
  // subheader 0: single bytes 0x20..0x7F, entries 0..95 of the array.
  const size_t field0 = 6 + 512 + 6;
  f2.u16(0x20).u16(0x60).u16(0).u16(uint16_t(arrayStart - field0));
  const size_t field1 = field0 + 8;
  // The offset counts from its own field at byte 532. The array starts at 534 and the 96 entries
  // of subheader 0 take 192 bytes, so the value is 534 + 192 - 532 = 194.
  f2.u16(0x40).u16(0x40).u16(1000).u16(uint16_t(arrayStart + 2 * 0x60 - field1));
  for (uint16_t i = 0; i < 0x60; ++i) f2.u16(i + 1);
  for (uint16_t i = 0; i < 0x40; ++i) f2.u16(i == 0 ? 0 : 500 + i);
  Bytes data = f2.b;
  // The length can be filled in only once all the data is there: 854 bytes, stored high byte
  // first.
  data[2] = uint8_t(data.size() >> 8), data[3] = uint8_t(data.size());
  TFontFileCMapTable two(CMap({{1, 1, data}}));
  const auto& r = *two.CMapTables().at(0);
  EXPECT_EQ(r.GetFormat(), 2);
  EXPECT_EQ(r.GetSize(), int64_t(data.size()));
  EXPECT_EQ(r.MapCode(0x41), 0x41 - 0x20 + 1);
  // Low byte 0x41 is the second entry of subheader 1, 501, and the idDelta of 1000 is added to it.
  // The entry 0 checked next stays 0, because the delta applies to nonzero entries only.
  EXPECT_EQ(r.MapCode(0x8141), 501 + 1000);
  EXPECT_EQ(r.MapCode(0x8140), 0);  // entry 0
  EXPECT_EQ(r.MapCode(0x813F), 0);  // below firstCode
  EXPECT_EQ(r.MapCode(0x81), 0);    // a lead byte alone
  // 96 single bytes and 63 of the 64 two-byte codes; 0x8140 is missing because its entry is 0.
  EXPECT_EQ(Codes(r).size(), size_t(0x60 + 0x3F));
  TFontFileStream out;
  r.Write(out);
  EXPECT_EQ(out.Bytes(), data);
}

TEST(CMapFormats, GroupFormatsLookCodesUp) {
  TFontFileCMapTable t(CMap({{3, 10, Groups(12, {{0x4E00, 0x4E05, 700}, {0x1F600, 0x1F601, 900}})},
                             {3, 10, Groups(13, {{0x20, 0x7E, 3}})}}));
  const auto& f12 = *t.CMapTables().at(0);
  const auto& f13 = *t.CMapTables().at(1);
  EXPECT_EQ(f12.MapCode(0x4E00), 700);
  EXPECT_EQ(f12.MapCode(0x4E05), 705);
  EXPECT_EQ(f12.MapCode(0x4E06), 0);
  EXPECT_EQ(f12.MapCode(0x1F601), 901);
  EXPECT_EQ(f13.MapCode(0x41), 3);
  EXPECT_EQ(f13.MapCode(0x7F), 0);
  std::vector<uint16_t> enc(256, 0);
  f12.FillEncoding(enc);
  f13.FillEncoding(enc);
  // The format 13 group maps 0x20 to 0x7E, yet the vector stays zero: filling a 256-entry encoding
  // takes nothing from these two formats.
  EXPECT_EQ(std::count(enc.begin(), enc.end(), 0), 256);
  // Through the table: a code the first subtable lacks is not its own glyph.
  EXPECT_EQ(t.MapCode(0x41), 3);
  EXPECT_EQ(t.MapCode(0x1F600), 900);
  EXPECT_EQ(t.MapCode(0x110000), 0);
  // The text is walked by code points. U+1F601 takes two UTF-16 units in a QString but must give
  // one glyph, so the result has two entries and not three.
  EXPECT_EQ(t.MapCodes(QString::fromUcs4(U"A\U0001F601")), (std::vector<int32_t>{3, 901}));

  // Format 10 and format 8.
  BE f10;
  // The length 26 is the 20-byte header plus three glyph words. The middle glyph is 0, so code
  // 0x10001 is in range but counts as unmapped in the enumeration below.
  f10.u16(10).u16(0).u32(26).u32(0).u32(0x10000).u32(3).u16(5).u16(0).u16(7);
  BE f8;
  // 8208 bytes come before the groups, 8192 of them the is32 flags, and one group adds 12. The
  // flags are all zero here and the group is still expected to be found.
  f8.u16(8).u16(0).u32(8208 + 12).u32(0).zeros(8192).u32(1).u32(0x10400).u32(0x10401).u32(40);
  TFontFileCMapTable g(CMap({{3, 10, f10.b}, {3, 10, f8.b}}));
  EXPECT_EQ(g.CMapTables().at(0)->MapCode(0x10002), 7);
  EXPECT_EQ(g.CMapTables().at(0)->MapCode(0x10003), 0);
  EXPECT_EQ(g.CMapTables().at(1)->MapCode(0x10401), 41);
  EXPECT_EQ(g.CMapTables().at(1)->MapCode(0x10402), 0);
  EXPECT_EQ(Codes(*g.CMapTables().at(0)), (std::map<uint32_t, uint32_t>{{0x10000, 5}, {0x10002, 7}}));
}

TEST(CMapFormats, Format14MapsNothingAndWritesItsSize) {
  BE f;
  // two default ranges, no mappings, for selector U+FE00.
  f.u16(14).u32(10 + 11 + 4 + 8).u32(1).u24(0xFE00).u32(21).u32(0);
  // The second number of a range counts the codes after its first, so these ranges are U+4E00 to
  // U+4E03 and U+4E10 alone. They start at byte 21, after the 10-byte header and one 11-byte
  // selector record.
  f.u32(2).u24(0x4E00).u8(3).u24(0x4E10).u8(0);
  TFontFileCMapTable t(CMap({{0, 5, f.b}}));
  auto& r = *t.CMapTables().at(0);
  // A default range only says that the glyph comes from the ordinary subtables, so the lookup here
  // must answer 0 even for a listed code.
  EXPECT_EQ(r.MapCode(0x4E00), 0);
  EXPECT_EQ(r.GetSize(), int64_t(f.b.size()));
  TFontFileStream out;
  r.Write(out);
  EXPECT_EQ(out.Bytes(), f.b);
  EXPECT_NE(out.PeekUInt32(13), 0u);  // default offset
  EXPECT_EQ(out.PeekUInt32(17), 0u);  // no non-default mappings
}

TEST(CMapTable, LookupsThroughTheListAndTheSingleByteTable) {
  TFontFileCMapTable t(CMap({{1, 0, Format0({{0x41, 9}})},
                             {3, 1, Format4({{0x20, 0x7E, 1, 0}, {0xFFFF, 0xFFFF, 1, 0}})}}));
  EXPECT_EQ(t.MapCode(0x41), 9);
  // The format 0 subtable has 0 for this code, so the search goes on to the Unicode subtable,
  // where 0x42 + 1 is 0x43. For 0x41 the first subtable already answered 9, and the 0x42 of the
  // second is not used.
  EXPECT_EQ(t.MapCode(0x42), 0x43);
  EXPECT_EQ(t.MapCode(0x41), 9);  // cached
  std::vector<uint16_t> enc;
  t.PopulateEncoding(enc);
  EXPECT_EQ(enc.size(), 256u);
  EXPECT_EQ(enc[0x41], 9);  // the format 0 subtable has encoding 0
  // The single-byte table is not completed from the Unicode subtable, although MapCode finds a
  // glyph for 0x42 there.
  EXPECT_EQ(enc[0x42], 0);
  TFontFileCMapTable unicodeOnly(CMap({{3, 1, Format4({{0x20, 0x7E, 1, 0}, {0xFFFF, 0xFFFF, 1, 0}})}}));
  enc.clear();
  unicodeOnly.PopulateEncoding(enc);
  // A lone (3,1) subtable adds nothing, but the vector must still come back with 256 entries.
  EXPECT_EQ(std::count(enc.begin(), enc.end(), 0), 256);
  TFontFileCMapTable symbol(CMap({{3, 0, Format4({{0xF020, 0xF0FF, 1, 0}, {0xFFFF, 0xFFFF, 1, 0}})}}));
  enc.clear();
  symbol.PopulateEncoding(enc);
  for (int c = 0; c < 256; ++c) EXPECT_EQ(enc[c], c >= 0x20 ? uint16_t(0xF000 + c + 1) : 0) << c;
}

TEST(CMapTable, WritingPlacesTheSubtablesAfterTheRecords) {
  TFontFileCMapTable t(CMap({{1, 0, Format0({{1, 1}})}, {3, 1, Format6(0x20, std::vector<uint16_t>(11, 4))}}));
  ASSERT_EQ(t.CMapTables().size(), 2u);
  EXPECT_EQ(t.CMapTables()[0]->Size(), 262);
  EXPECT_EQ(t.CMapTables()[1]->Size(), 32);
  t.SetNeedWrite(true);
  t.ApplyChanges();
  const Bytes out = t.Data();
  // The header and two records take 4 + 16 = 20 bytes. The offset field of a record is at its byte
  // 4, hence the reads at 8 and 16, and the second subtable starts at 20 + 262 = 282.
  EXPECT_EQ(Get32(out, 8), 20u);
  EXPECT_EQ(Get32(out, 16), 282u);
  EXPECT_EQ(out.size(), 20u + 262 + 32);
}

TEST(CMapTable, EveryFormatReadsBackAfterWriting) {
  BE f10;
  f10.u16(10).u16(0).u32(24).u32(0).u32(0x10000).u32(2).u16(5).u16(6);
  const Bytes data = CMap({{1, 0, Format0({{0x41, 9}, {0x42, 10}})},
                           {3, 1, Format4({{0x20, 0x22, 0, 6}, {0x30, 0x31, 2, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {4, 0, 6})},
                           {1, 1, Format6(0x100, {1, 2, 3})},
                           {3, 10, Groups(12, {{0x1F000, 0x1F0FF, 10}})},
                           {3, 10, Groups(13, {{0x2000, 0x2FFF, 11}})},
                           {3, 10, f10.b}});
  TFontFileCMapTable t(data);
  ASSERT_EQ(t.CMapTables().size(), 6u);
  // Nothing in the table was changed after reading, so the flag is set by hand before the changes
  // are applied.
  t.SetNeedWrite(true);
  t.ApplyChanges();
  const Bytes written = t.Data();
  ASSERT_EQ(written.size(), data.size());
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(written[i], data[i]) << "byte " << i;
  TFontFileCMapTable back(t.Data());
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Codes(*back.CMapTables()[i]), Codes(*t.CMapTables()[i])) << i;
  // Code 0x21 has array entry 0 and must stay a hole after the round trip, while the segment
  // without a range offset adds 2 to its codes.
  EXPECT_EQ(Codes(*t.CMapTables()[1]), (std::map<uint32_t, uint32_t>{{0x20, 4}, {0x22, 6}, {0x30, 0x32}, {0x31, 0x33}}));
}

TEST(CMapTable, ValidateKeepsOrBuildsAMicrosoftFormat4Subtable) {
  // Only (3,0): replaced by (3,1) with the same arrays.
  {
    TFontFileCMapTable t(CMap({{3, 0, Format4({{0x20, 0x7E, 5, 0}, {0xFFFF, 0xFFFF, 1, 0}})}}));
    // The returned pointer refers to the record held in the table's own list, as the next case
    // shows by comparing addresses, so it must not outlive t.
    TFontFileCMapSegmentMappingRecord* r = t.Validate(false, false);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(t.NeedWrite());
    EXPECT_EQ(t.CMapTables().size(), 1u);
    EXPECT_EQ(r->EncodingId(), 1);
    EXPECT_EQ(r->StartCode(), (std::vector<uint16_t>{0x20, 0xFFFF}));
    EXPECT_EQ(r->IdDelta(), (std::vector<uint16_t>{5, 1}));
  }
  // Encodings not checked: (3,0) accepted as it stands.
  {
    TFontFileCMapTable t(CMap({{3, 0, Format4({{0x20, 0x7E, 5, 0}, {0xFFFF, 0xFFFF, 1, 0}})}}));
    TFontFileCMapSegmentMappingRecord* r = t.Validate(true, false);
    EXPECT_EQ(r, t.CMapTables().at(0).get());
    EXPECT_FALSE(t.NeedWrite());
  }
  // Segments out of order change places; a moved segment that indexes the
  // glyph array still reads its own entries; other subtables remain.
  {
    TFontFileCMapTable t(CMap({{1, 0, Format0({{1, 1}})},
                               {3, 1, Format4({{0x70, 0x7E, 0, 6}, {0x20, 0x21, 3, 0}, {0xFFFF, 0xFFFF, 1, 0}},
                                              std::vector<uint16_t>(15, 0))}}));
    auto* f4 = static_cast<TFontFileCMapSegmentMappingRecord*>(t.CMapTables()[1].get());
    const auto before = Codes(*f4);
    std::vector<uint16_t> ids(15);
    for (uint16_t i = 0; i < 15; ++i) ids[i] = uint16_t(40 + i);
    TFontFileCMapRowList rows = {f4->Row(0), f4->Row(1), f4->Row(2)};
    // The rows go back unchanged and only the glyph array is replaced, from zeros to 40..54. With
    // zeros the first segment would vanish from Codes, and the comparison after the move would
    // prove nothing about it.
    f4->SetSegments(rows, ids);
    const auto mapped = Codes(*f4);
    EXPECT_EQ(mapped.at(0x70), 40u);
    TFontFileCMapSegmentMappingRecord* r = t.Validate(false, false);
    EXPECT_EQ(r, f4);
    EXPECT_TRUE(t.NeedWrite());
    EXPECT_EQ(t.CMapTables().size(), 2u);
    // The segment of 0x70 moves from place 0 to place 1. Its range offset counts from its own
    // word, so with the glyph array in place the 6 must become 4 to reach the same entries.
    EXPECT_EQ(r->EndCode(), (std::vector<uint16_t>{0x21, 0x7E, 0xFFFF}));
    EXPECT_EQ(Codes(*r), mapped);
    (void)before;
  }
  // From a format 6 subtable of a symbolic font.
  {
    TFontFileCMapTable t(CMap({{1, 0, Format6(0x20, std::vector<uint16_t>(95, 3))}}));
    TFontFileCMapSegmentMappingRecord* r = t.Validate(false, true);
    EXPECT_EQ(r->EncodingId(), 0);
    EXPECT_EQ(r->StartCode()[0], 0xF020);
    EXPECT_EQ(r->EndCode()[0], 0xF07E);
    // With two segments, the first offset word is 4 bytes before the glyph array. The 95 codes
    // 0x20 to 0x7E have moved up by 0xF000 because the font is symbolic.
    EXPECT_EQ(r->IdRangeOffset()[0], 4);
    EXPECT_EQ(r->MapCode(0xF021), 3);
  }
  // From a Macintosh format 0 subtable: through the Mac Roman names.
  {
    TFontFileCMapTable t(CMap({{1, 0, Format0({{0xA5, 7}, {0x41, 36}})}}));
    TFontFileCMapSegmentMappingRecord* r = t.Validate(false, false);
    // Mac Roman 0xA5 is the bullet, U+2022. The segments follow the Unicode values, not the
    // Macintosh codes, and the closing 0xFFFF segment is added.
    EXPECT_EQ(r->StartCode(), (std::vector<uint16_t>{0x41, 0x2022, 0xFFFF}));
    EXPECT_EQ(r->MapCode(0x41), 36);
    EXPECT_EQ(r->MapCode(0x2022), 7);
    EXPECT_EQ(t.MapCode(0x2022), 7);
  }
  // A table built in memory stays to be written when its subtable is in order.
  {
    TFontFileCMapTable t(TFontFileCMapSegmentMappingRecord::CreateDefault(1));
    EXPECT_TRUE(t.NeedWrite());
    t.Validate(false, false);
    EXPECT_TRUE(t.NeedWrite());
    t.ApplyChanges();
    EXPECT_EQ(TFontFileCMapTable(t.Data()).CMapTables().size(), 1u);
  }
  // Nothing to start from: every code maps to glyph 0.
  {
    TFontFileCMapTable t(CMap({}));
    TFontFileCMapSegmentMappingRecord* r = t.Validate(false, false);
    EXPECT_EQ(r->SegCount(), 2);
    for (uint32_t c : {0u, 0x41u, 0xFFFFu}) EXPECT_EQ(r->MapCode(c), 0);
    t.ApplyChanges();
    TFontFileCMapTable back(t.Data());
    EXPECT_EQ(back.CMapTables().size(), 1u);
  }
}

TEST(CMapTable, BuildersRangesAndGlyphNames) {
  TFontFileCMapTable zero(CMap({{3, 1, Format0({})}}));
  auto empty = TFontFileCMapSegmentMappingRecord::CreateFromByteEncoding(
      1, static_cast<const TFontFileCMapByteEncodingRecord&>(*zero.CMapTables()[0]));
  // No code has a glyph, so only the closing segment is left. An empty charset, on the next line,
  // gives two segments instead.
  EXPECT_EQ(empty->SegCount(), 1);
  EXPECT_EQ(TFontFileCMapSegmentMappingRecord::CreateFromCharset({})->SegCount(), 2);
  TPDFSmallIntegerDictionary charset;
  charset[1] = 3;    // space
  charset[104] = 5;  // quotesingle
  auto fromCharset = TFontFileCMapTable::CreateFromCharset(charset);
  EXPECT_TRUE(fromCharset->NeedWrite());
  EXPECT_EQ(fromCharset->MapCode(0x20), 3);
  EXPECT_EQ(fromCharset->MapCode(0x27), 5);
  EXPECT_EQ(fromCharset->MapCode(0x41), 0);

  // Adding 0xFFE1 wraps modulo 65536, so 0x20 to 0x22 give glyphs 1 to 3. The second segment reads
  // the array {2, 0}: 0xA0 shares glyph 2 with 0x21, and 0xA1 gives glyph 0.
  TFontFileCMapTable r(CMap({{3, 1, Format4({{0x20, 0x22, 0xFFE1, 0}, {0xA0, 0xA1, 0, 4}, {0xFFFF, 0xFFFF, 1, 0}},
                                            {2, 0})}}));
  auto* f4 = static_cast<TFontFileCMapSegmentMappingRecord*>(r.CMapTables()[0].get());
  const auto& ranges = f4->GetGlyphRanges();
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[1].StartValue, 0xA0);
  EXPECT_EQ(ranges[1].EndValue, 0xA1);
  // An empty list of names gives an empty mapping, which is a different answer from the missing
  // one tested at the end.
  auto none = f4->CreateGlyphMapping({});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  auto names = f4->CreateGlyphMapping({".notdef", "a", "b", "c"});
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(names->at("a"), 0x20);
  EXPECT_EQ(names->at("b"), 0xA0);  // the later code replaces 0x21
  EXPECT_EQ(names->at("c"), 0x22);
  EXPECT_EQ(names->at(".notdef"), 0xA1);
  // The font uses glyphs up to 3 but only two names are given. The whole mapping is refused
  // instead of returning the part that could be named.
  EXPECT_FALSE(f4->CreateGlyphMapping({".notdef", "a"}).has_value());
}

}  // namespace

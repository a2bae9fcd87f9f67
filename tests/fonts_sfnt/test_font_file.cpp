// The font-file container (directory reading and writing), the header,
// metrics and kerning tables, the outline tables with their repair and
// subsets, and the naming and PostScript tables, on small fonts made here.

#include <gtest/gtest.h>

#include "fonts/font_file.h"
#include "fonts/font_file_cmap.h"
#include "fonts/font_file_glyf.h"
#include "fonts/font_file_name.h"
#include "fonts/font_file_tables.h"
#include "tests/fonts_sfnt/sfnt_test_tools.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using namespace pdf;
using namespace sfnttest;

struct TDirectoryEntry {
  std::string Tag;
  uint32_t CheckSum, Offset, Length;
};

// Reads the directory straight from the bytes, without TFontFile, so the writer is not checked by
// its own reader. The table count is at byte 4, and records of 16 bytes start at byte 12.
std::vector<TDirectoryEntry> Directory(const Bytes& file) {
  std::vector<TDirectoryEntry> result;
  const uint16_t n = Get16(file, 4);
  for (uint16_t i = 0; i < n; ++i) {
    const size_t at = 12 + 16 * size_t(i);
    result.push_back({std::string(file.begin() + at, file.begin() + at + 4), Get32(file, at + 4),
                      Get32(file, at + 8), Get32(file, at + 12)});
  }
  return result;
}

// The sfnt checksum: big-endian 32-bit words added modulo 2^32, with a short last word filled with
// zeros on the right. The bytes 1 2 3 4 5 give 0x01020304 + 0x05000000 = 0x06020304.
uint32_t Sum(const Bytes& b, size_t from, size_t length) {
  uint32_t s = 0;
  for (size_t i = 0; i < length; i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k) w = (w << 8) | (i + k < length ? b[from + i + k] : 0);
    s += w;
  }
  return s;
}

// --- container ---

TEST(FontFile, DirectoryRecordsThatAreReadOrLeftOut) {
  // Five bytes take eight in the file, so cutting three bytes below removes only the padding of
  // the last table and none of its data.
  const Bytes five = {1, 2, 3, 4, 5};
  // A record that ends exactly at the end is loaded; one byte more is not.
  Bytes file = BuildSfnt({{"aaaa", five}, {"bbbb", five}});
  file.resize(file.size() - 3);  // the last table ends at the end of the data
  {
    TFontFile f(file);
    EXPECT_NE(f.Table("aaaa"), nullptr);
    EXPECT_NE(f.Table("bbbb"), nullptr);
  }
  // Now "bbbb" claims one byte more than the file holds. Only that record is dropped; the table
  // before it still loads.
  file.pop_back();
  {
    TFontFile f(file);
    EXPECT_NE(f.Table("aaaa"), nullptr);
    EXPECT_EQ(f.Table("bbbb"), nullptr);
  }
  // "glyf" of length 0 runs to the end of the data; "EBLC" is left out;
  // a second record of a tag leaves the first one in place.
  Bytes g = BuildSfnt({{"EBLC", five}, {"head", HeadTable(1000, 0, 0, 0, 0, true)}, {"head", five},
                       {"glyf", Bytes(12, 7)}});
  // The record position follows the order of the list given to BuildSfnt, and "glyf" is the
  // fourth. Bytes 12 to 15 of a record hold the length, which the loop sets to 0.
  const size_t glyfRecord = 12 + 16 * 3;
  for (int i = 12; i < 16; ++i) g[glyfRecord + i] = 0;
  TFontFile f(g);
  EXPECT_EQ(f.Table("EBLC"), nullptr);
  ASSERT_NE(f.HeadTable(), nullptr);
  // The second "head" record has only five bytes, so 1000 shows that the first one was kept.
  EXPECT_EQ(f.HeadTable()->UnitsPerEm(), 1000);
  ASSERT_NE(f.Table("glyf"), nullptr);
  EXPECT_EQ(f.Table("glyf")->DataSize(), 12);
  EXPECT_EQ(f.TableCount(), 2);
  // What was left out on reading is missing from the written directory too, so the count in the
  // file agrees with TableCount.
  EXPECT_EQ(Directory(f.GetData()).size(), 2u);
}

// searchRange is 16 times the largest power of two not above the table count. For 12 tables that
// is 8 * 16 = 128, with entrySelector 3 and rangeShift 12 * 16 - 128 = 64. Without tables all
// three fields are 0.
TEST(FontFile, DirectoryHeaderOfTheTablesWritten) {
  struct Case {
    int tables;
    uint16_t searchRange, entrySelector, rangeShift;
  } cases[] = {{12, 128, 3, 64}, {16, 256, 4, 0}, {1, 16, 0, 0}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    TFontFile f;
    for (int i = 0; i < c.tables; ++i) {
      // Starting at 100 keeps each tag at exactly four characters.
      std::string tag = "t" + std::to_string(100 + i);
      f.AddTable(CreateFontFileTable(tag, Bytes{1, 2, 3, 4}));
    }
    const Bytes out = f.GetData();
    EXPECT_EQ(Get16(out, 4), c.tables);
    EXPECT_EQ(Get16(out, 6), c.searchRange) << c.tables;
    EXPECT_EQ(Get16(out, 8), c.entrySelector) << c.tables;
    EXPECT_EQ(Get16(out, 10), c.rangeShift) << c.tables;
  }
}

TEST(FontFile, TablesArePaddedSortedByTagBytesAndChecksummed) {
  TFontFile f;
  for (const char* tag : {"OS/2", "cmap", "name", "head"}) f.AddTable(CreateFontFileTable(tag, {}));
  // A table is replaced by removing it and adding a new one under the same tag. Afterwards "head"
  // and "name" were added last, and the written order must still follow the tags.
  f.RemoveTable("head");
  f.AddTable(CreateFontFileTable("head", HeadTable(2048, 0, 0, 10, 10, false)));
  f.RemoveTable("name");
  f.AddTable(CreateFontFileTable("name", Bytes{1, 2, 3, 4, 5}));
  const Bytes out = f.GetData();
  const auto dir = Directory(out);
  ASSERT_EQ(dir.size(), 4u);
  // Ascending byte order: upper case before lower case.
  EXPECT_EQ(dir[0].Tag, "OS/2");
  EXPECT_EQ(dir[1].Tag, "cmap");
  EXPECT_EQ(dir[2].Tag, "head");
  EXPECT_EQ(dir[3].Tag, "name");
  // Empty tables become four zero bytes of length 4.
  EXPECT_EQ(dir[0].Length, 4u);
  EXPECT_EQ(Get32(out, dir[0].Offset), 0u);
  // The 5-byte table keeps its length, with 3 zero bytes after it.
  EXPECT_EQ(dir[3].Length, 5u);
  // The 5 bytes of "name" are padded to 8, and as the last table it ends the file.
  EXPECT_EQ(out.size(), dir[3].Offset + 8);
  EXPECT_EQ(out[dir[3].Offset + 5], 0);
  EXPECT_EQ(dir[1].Offset + 4, dir[2].Offset);
  // Checksums: each table, head with checkSumAdjustment 0, and the file.
  for (const auto& e : dir) {
    uint32_t s = Sum(out, e.Offset, e.Length);
    // Byte 8 of "head" holds checkSumAdjustment. The checksum in the directory is taken with that
    // field at 0, so the stored value is subtracted from the sum again.
    if (e.Tag == "head") s -= Get32(out, e.Offset + 8);
    EXPECT_EQ(s, e.CheckSum) << e.Tag;
  }
  // The adjustment is chosen so that all words of the finished file add up to this constant. It
  // therefore has to be computed after the directory and the other checksums are in place.
  EXPECT_EQ(Sum(out, 0, out.size()), 0xB1B0AFBAu);
  // The padding is the file's, not the table's: written again (one subset
  // after another), the file is the same and the table keeps its length.
  EXPECT_EQ(f.Table("name")->DataSize(), 5);
  EXPECT_EQ(f.GetData(), out);
}

TEST(FontFile, VersionReadIsKeptAndCFFDataOnlyFromOpenType) {
  const Bytes cff = {1, 0, 4, 1, 9, 9};
  // The version 0x4F54544F spells "OTTO" in ASCII, the mark of an OpenType font with CFF outlines.
  const Bytes otto = BuildSfnt({{"CFF ", cff}}, 0x4F54544F);
  TFontFile f(otto, false);
  const Bytes out = f.GetData();
  // The font was opened with false as the second argument, yet the version found in the data is
  // written. The argument decides only when there is no data, as the two empty fonts below show.
  EXPECT_EQ(Get32(out, 0), 0x4F54544Fu);
  EXPECT_EQ(TFontFile::GetCFFData(otto), cff);
  // The same table under BuildSfnt's default version gives nothing: the version is looked at as
  // well as the tag.
  EXPECT_TRUE(TFontFile::GetCFFData(BuildSfnt({{"CFF ", cff}})).empty());
  EXPECT_EQ(Get32(TFontFile({}, true).GetData(), 0), 0x4F54544Fu);
  EXPECT_EQ(Get32(TFontFile({}, false).GetData(), 0), 0x00010000u);
  TFontFile g(otto);
  EXPECT_TRUE(TFontFile::IsEqual(&f, &g));
  // Tables made directly carry their tags.
  TFontFile wrapper({}, true);
  wrapper.AddTable(std::make_unique<TFontFileCFFTable>(cff));
  wrapper.AddTable(std::make_unique<TFontFileMaxpTable>(3));
  wrapper.AddTable(std::make_unique<TFontFileHmtxTable>(3));
  // Tags come back in byte order, not in the order of the AddTable calls.
  EXPECT_EQ(wrapper.Tags(), (std::vector<std::string>{"CFF ", "hmtx", "maxp"}));
  EXPECT_EQ(TFontFile::GetCFFData(wrapper.GetData()), cff);
  EXPECT_FALSE(TFontFile::IsEqual(&f, nullptr));
}

TEST(FontFile, CollectionFacesAreReadByIndex) {
  const Bytes face0 = BuildSfnt({{"head", HeadTable(1000, 0, 0, 0, 0, false)}});
  const Bytes face1 = BuildSfnt({{"head", HeadTable(2048, 0, 0, 0, 0, false)}, {"xxxx", Bytes{1, 2, 3, 4}}});
  // ttcf header, then both faces; their table offsets count from the file start.
  BE c;
  // The header takes 20 bytes: tag, version, count and two face offsets. The second face therefore
  // starts at 20 plus the size of the first.
  c.tag("ttcf").u32(0x00010000).u32(2).u32(20).u32(uint32_t(20 + face0.size()));
  Bytes file = c.b;
  // BuildSfnt counts table offsets from the start of its own font, but a collection counts them
  // from the start of the whole file. The face is taken by value so that its records can be
  // changed before it is appended.
  auto append = [&](Bytes face) {
    // The base has to be read before the insertion, while the size of the file is still the
    // position of the new face.
    const uint32_t base = uint32_t(file.size());
    for (uint16_t i = 0; i < Get16(face, 4); ++i) {
      const size_t at = 12 + 16 * size_t(i) + 8;
      const uint32_t o = Get32(face, at) + base;
      face[at] = uint8_t(o >> 24), face[at + 1] = uint8_t(o >> 16), face[at + 2] = uint8_t(o >> 8),
      face[at + 3] = uint8_t(o);
    }
    file.insert(file.end(), face.begin(), face.end());
  };
  append(face0);
  append(face1);
  EXPECT_EQ(TFontFile(file, false, 0).HeadTable()->UnitsPerEm(), 1000);
  TFontFile f1(file, false, 1);
  EXPECT_EQ(f1.HeadTable()->UnitsPerEm(), 2048);
  EXPECT_NE(f1.Table("xxxx"), nullptr);
  // An index past the last face gives a font without tables instead of an error.
  EXPECT_EQ(TFontFile(file, false, 2).TableCount(), 0);
}

TEST(FontFile, WidthsMetricsAndUnitsPerEm) {
  BE hhea;
  // Ascender 1854, descender -434 and line gap 67. The closing 2 is the number of long metrics,
  // which must agree with the two pairs in hmtx.
  hhea.u32(0x00010000).u16(1854).u16(uint16_t(-434)).u16(67).zeros(24).u16(2);
  BE hmtx;
  hmtx.u16(1024).u16(0).u16(40000).u16(0);
  BE os2;
  os2.u16(1).zeros(72).u16(1854).u16(434).u32(0).u32(0);  // version 1, fsSelection 0
  const Bytes file = BuildSfnt({{"head", HeadTable(2048, -100, -434, 2000, 1854, false)},
                                {"hhea", hhea.b}, {"hmtx", hmtx.b}, {"maxp", MaxpTable(3)}, {"OS/2", os2.b}});
  TFontFile f(file);
  // Widths are scaled to 1000 units per em: 1024 * 1000 / 2048 = 500.
  EXPECT_FLOAT_EQ(f.GetCharacterWidth(0), 500.0f);
  // Advance widths are unsigned, and the last one repeats.
  EXPECT_FLOAT_EQ(f.GetCharacterWidth(1), 40000 * 1000.0f / 2048);
  // There are two long metrics for three glyphs, so glyph 2 takes the advance of the last one.
  // Read as a signed number, 40000 would turn negative.
  EXPECT_FLOAT_EQ(f.GetCharacterWidth(2), 40000 * 1000.0f / 2048);
  // maxp counts three glyphs, so 3 is out of range and does not repeat the last width. The
  // negative index answers 0 in the same way.
  EXPECT_EQ(f.GetCharacterWidth(3), 0);
  EXPECT_EQ(f.GetCharacterWidth(-1), 0);
  TFontFileFontMetrics m(f);
  EXPECT_DOUBLE_EQ(m.FLineSpacing, (1854.0 + 434 + 67) / 2048);
  EXPECT_DOUBLE_EQ(m.GetEmAscent(), 1854.0 / 2048 * 1000);
  // Each side of the box is scaled and rounded by itself: -100 becomes -48.8 and then -49, and
  // 2000 becomes 976.6 and then 977.
  EXPECT_EQ(m.FEmBBox, TRectF(std::round(-100 * 1000.0f / 2048), std::round(-434 * 1000.0f / 2048),
                              std::round(2000 * 1000.0f / 2048), std::round(1854 * 1000.0f / 2048)));
  // Typographic metrics when fsSelection bit 7 is set; hhea alone otherwise.
  BE typo;
  // 0x80 lands on byte 62, fsSelection, and the typographic values 700, -300 and 100 begin at byte
  // 68. The Windows values 1854 and 434 differ from them on purpose, so the results show which set
  // was used.
  typo.u16(1).zeros(60).u16(0x80).zeros(4).u16(700).u16(uint16_t(-300)).u16(100).u16(1854).u16(434).u32(0).u32(0);
  TFontFile t(BuildSfnt({{"head", HeadTable(1000, 0, 0, 0, 0, false)}, {"hhea", hhea.b}, {"OS/2", typo.b}}));
  TFontFileFontMetrics mt(t);
  EXPECT_DOUBLE_EQ(mt.FAscent, 0.7);
  EXPECT_DOUBLE_EQ(mt.FDescent, 0.3);
  EXPECT_DOUBLE_EQ(mt.FLineSpacing, 1.1);
  TFontFile h(BuildSfnt({{"head", HeadTable(1000, 0, 0, 0, 0, false)}, {"hhea", hhea.b}}));
  TFontFileFontMetrics mh(h);
  EXPECT_DOUBLE_EQ(mh.FAscent, 1.854);
  EXPECT_DOUBLE_EQ(mh.FDescent, 0.434);
  // Without an OS/2 table the three hhea values are used, divided by the 1000 units per em.
  EXPECT_DOUBLE_EQ(mh.FLineSpacing, 1.854 + 0.434 + 0.067);
  // The numbers are divided by the last argument, the units per em: 1100 / 1000 at size 10 gives
  // 11. No font is read, so the box stays empty.
  TFontFileFontMetrics given(800, 200, 1100, 1000);
  EXPECT_DOUBLE_EQ(given.GetLineSpacing(10), 11);
  EXPECT_TRUE(given.FEmBBox.IsEmpty());
  // Units per em of 0 count as 1000.
  TFontFile zero(BuildSfnt({{"head", HeadTable(0, 0, 0, 0, 0, false)}, {"hhea", hhea.b}, {"hmtx", hmtx.b}}));
  EXPECT_FLOAT_EQ(zero.GetCharacterWidth(0), 1024.0f);
  TFontFileFontMetrics mz(zero);
  EXPECT_DOUBLE_EQ(mz.FAscent, 1854.0 / 1000);
  // Nothing at all.
  TFontFile none;
  EXPECT_EQ(none.GetCharacterWidth(0), 0);
  EXPECT_EQ(none.HeadTable(), nullptr);
}

// --- head, hhea, hmtx, OS/2, kern ---

TEST(FontFileTables, HeadValidateWidensTheBoxAndKeepsTheDates) {
  const Bytes data = HeadTable(1000, 0, -200, 1000, 800, false);
  TFontFileHeadTable head(data);
  // This glyph lies wholly inside the box of the table, so validating must neither change a side
  // nor mark the table for writing.
  std::map<int32_t, TFontFileGlyphDescription> inside;
  TFontFileStream s(SimpleGlyph(10, -100, 900, 700));
  inside.emplace(1, TFontFileGlyphDescription::Create(s, int32_t(s.Size())));
  head.Validate(inside);
  EXPECT_FALSE(head.NeedWrite());
  std::map<int32_t, TFontFileGlyphDescription> outside;
  TFontFileStream t(SimpleGlyph(-50, -210, 900, 820));
  outside.emplace(1, TFontFileGlyphDescription::Create(t, int32_t(t.Size())));
  head.Validate(outside);
  EXPECT_TRUE(head.NeedWrite());
  EXPECT_EQ(head.XMin(), -50);
  EXPECT_EQ(head.YMin(), -210);
  // The box only grows. The glyph ends at 900, so the right side stays at 1000 while the other
  // three sides move out to the glyph.
  EXPECT_EQ(head.XMax(), 1000);
  EXPECT_EQ(head.YMax(), 820);
  head.ApplyChanges();
  const Bytes written = head.Data();
  ASSERT_EQ(written.size(), data.size());
  // Bytes 20 to 35 hold two 8-byte dates. They are compared as raw bytes, so a change in either of
  // them would show.
  EXPECT_TRUE(std::equal(data.begin() + 20, data.begin() + 36, written.begin() + 20));  // created, modified
}

TEST(FontFileTables, HheaHmtxAndMaxp) {
  BE h;
  // Ascender and descender are both 0, the case that Validate replaces with 1 and -1. The 3 at the
  // end is the metrics count, which has to survive the rewriting.
  h.u32(0x00010000).u16(0).u16(0).zeros(26).u16(3);
  TFontFileHheaTable hhea(h.b);
  hhea.Validate();
  EXPECT_EQ(hhea.Ascender(), 1);
  EXPECT_EQ(hhea.Descender(), -1);
  EXPECT_TRUE(hhea.NeedWrite());
  hhea.ApplyChanges();
  EXPECT_EQ(hhea.DataSize(), 36);
  EXPECT_EQ(TFontFileHheaTable(hhea.Data()).NumberOfHMetrics(), 3u);
  BE h2;
  // Here only the ascender is 0. The descender of -200 is enough for Validate to leave the table
  // alone.
  h2.u32(0x00010000).u16(0).u16(uint16_t(-200)).zeros(26).u16(3);
  TFontFileHheaTable kept(h2.b);
  kept.Validate();
  EXPECT_FALSE(kept.NeedWrite());

  TFontFileHmtxTable widths(BE().u16(500).u16(1).u16(600).u16(2).b);
  // Two advances for five glyphs: the last one read, 600, is repeated up to the requested length.
  EXPECT_EQ(widths.FillAdvanceWidths(2, 5), (std::vector<uint16_t>{500, 600, 600, 600, 600}));
  // Three long metrics need 12 bytes and only 8 are there. All widths become 0, including the two
  // that could have been read.
  EXPECT_EQ(widths.FillAdvanceWidths(3, 3), (std::vector<uint16_t>{0, 0, 0}));  // data too short

  // Three long metrics and five glyphs in 16 bytes: padded to 20 on write.
  TFontFile f(BuildSfnt({{"hhea", h.b}, {"hmtx", Bytes(16, 1)}, {"maxp", MaxpTable(5)}}));
  f.HmtxTable()->Validate(f);
  EXPECT_TRUE(f.HmtxTable()->NeedWrite());
  const Bytes out = f.GetData();
  for (const auto& e : Directory(out))
    if (e.Tag == "hmtx") {
      EXPECT_EQ(e.Length, 20u);
    }

  TFontFileMaxpTable maxp(7);
  // A table made from a glyph count is the short six-byte form: version 0x00005000, then the
  // count.
  EXPECT_EQ(maxp.Data(), (Bytes{0, 0, 0x50, 0, 0, 7}));
  maxp.SetNumGlyphs(9);
  EXPECT_EQ(maxp.NumGlyphs(), 9);
  // SetNumGlyphs changes the count without raising the write flag.
  EXPECT_FALSE(maxp.NeedWrite());
}

// Builds the table for a given version: 78 bytes for version 0, 8 more for the code pages from
// version 1, 10 more from version 2. Extra bytes stand for fields beyond the ones modelled here,
// and they start at 0xA0 so that a lost or moved byte shows.
Bytes OS2(uint16_t version, uint32_t codePages1, size_t extra = 0) {
  BE o;
  o.u16(version).u16(500).u16(400).u16(5).u16(0).zeros(22);
  o.u8(2).u8(11).u8(6).u8(2).zeros(6);  // PANOSE
  o.zeros(16).tag("TEST").u16(0x40).u16(0x20).u16(0xFFFF).u16(800).u16(uint16_t(-200)).u16(90).u16(900).u16(300);
  if (version >= 1) o.u32(codePages1).u32(0);
  if (version >= 2) o.u16(500).u16(700).u16(0).u16(32).u16(3);
  for (size_t i = 0; i < extra; ++i) o.u8(uint8_t(0xA0 + i));
  return o.b;
}

TEST(FontFileTables, OS2VersionsAndTheSymbolCodePage) {
  // Bit 31 of the first code page word marks a symbol font. Version 0 has no code page words, so
  // it cannot be symbolic by this test.
  EXPECT_TRUE(TFontFileOS2Table(OS2(1, 0x80000000u)).IsSymbolic());
  EXPECT_FALSE(TFontFileOS2Table(OS2(1, 0x00000001u)).IsSymbolic());
  EXPECT_FALSE(TFontFileOS2Table(OS2(0, 0)).IsSymbolic());
  struct Case {
    uint16_t version;
    size_t extra, size;
  } cases[] = {{0, 0, 78}, {1, 0, 86}, {3, 0, 96}, {5, 4, 100}};
  for (const Case& c : cases) {
    const Bytes data = OS2(c.version, 1, c.extra);
    TFontFileOS2Table t(data);
    EXPECT_EQ(t.Vendor(), "TEST");
    EXPECT_EQ(t.Panose().SerifStyle, TFontFilePanoseSerifStyle::ssNormalSans);
    EXPECT_FALSE(t.Panose().IsDefault());
    // Setting the value to itself changes nothing but makes the table count as modified, so that
    // ApplyChanges writes it anew from its fields.
    t.SetWinAscent(t.WinAscent());
    t.ApplyChanges();
    // Written again from the fields: the same bytes, later fields included.
    EXPECT_EQ(t.Data(), data) << c.version;
    EXPECT_EQ(t.DataSize(), int64_t(c.size));
  }
}

TEST(FontFileTables, KerningOfHorizontalFormat0Subtables) {
  auto sub = [](uint16_t coverage, std::vector<std::array<uint16_t, 3>> pairs) {
    BE s;
    // The length is 14 header bytes plus 6 per pair. The three words that help a binary search are
    // left at 0, and the pairs have to be found all the same.
    s.u16(0).u16(uint16_t(14 + 6 * pairs.size())).u16(coverage).u16(uint16_t(pairs.size())).zeros(6);
    for (auto& p : pairs) s.u16(p[0]).u16(p[1]).u16(p[2]);
    return s.b;
  };
  BE k;
  k.u16(0).u16(4);
  // Coverage 0x0009 has the horizontal and override bits, with format 0 in the high byte. The pair
  // (5, 7) occurs twice, and its first value, -40, is the one that counts.
  k.bytes(sub(0x0009, {{5, 7, uint16_t(-40)}, {7, 5, 30}, {5, 7, 99}}));
  // Bit 0x0002 marks minimum values, which are no kerning distances, so this subtable is passed
  // over.
  k.bytes(sub(0x0003, {{1, 2, 11}}));
  // The high byte of the coverage is the format. Format 1 is not read, and the subtable after it
  // must still be reached.
  k.bytes(sub(0x0101, {{1, 3, 12}}));
  k.bytes(sub(0x0001, {{1, 4, 13}}));
  TFontFileKernTable kern(k.b);
  EXPECT_EQ(kern.GetKerning(5, 7), -40);
  EXPECT_EQ(kern.GetKerning(7, 5), 30);
  EXPECT_EQ(kern.GetKerning(1, 2), 0);
  EXPECT_EQ(kern.GetKerning(1, 3), 0);
  EXPECT_EQ(kern.GetKerning(1, 4), 13);
}

// --- glyf and loca ---

TEST(FontFileGlyphs, RegionsAreCutFromTheSortedOffsets) {
  // loca 0, 100, 40, 200 over 200 bytes: glyph 0 in 0..40, 1 in 100..200, 2 in 40..100.
  Bytes glyf(200, 0);
  // The three outlines differ in xMin, which lets the checks below tell which bytes each glyph
  // received.
  const Bytes g0 = SimpleGlyph(0, 0, 10, 10), g1 = SimpleGlyph(1, 1, 11, 11), g2 = SimpleGlyph(2, 2, 12, 12);
  std::copy(g0.begin(), g0.end(), glyf.begin());
  std::copy(g1.begin(), g1.end(), glyf.begin() + 100);
  std::copy(g2.begin(), g2.end(), glyf.begin() + 40);
  const Bytes loca = BE().u32(0).u32(100).u32(40).u32(200).b;
  TFontFile f(BuildSfnt({{"head", HeadTable(1000, 0, 0, 0, 0, true)}, {"maxp", MaxpTable(3)},
                         {"loca", loca}, {"glyf", glyf}}));
  const auto& glyphs = f.GlyphTable()->Glyphs();
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_EQ(glyphs.at(0).XMin(), 0);
  EXPECT_EQ(glyphs.at(1).XMin(), 1);
  EXPECT_EQ(glyphs.at(2).XMin(), 2);
  // Glyph 0 ends at 40, the next higher offset in the sorted list, and not at 100, which is merely
  // the next entry in the table.
  EXPECT_EQ(glyphs.at(0).Size(), 40);
  EXPECT_TRUE(f.GlyphTable()->NeedWrite());
  // The regions are 40, 100 and 60 bytes long. Laid out again in glyph order they begin at 0, 40
  // and 140, and end at 200.
  EXPECT_EQ(f.LocaTable()->GlyphOffsets(), (std::vector<uint32_t>{0, 40, 140, 200}));
  // Written and read again: the same glyphs in index order.
  TFontFile g(f.GetData());
  ASSERT_EQ(g.GlyphTable()->Glyphs().size(), 3u);
  // The written offsets rise in order, so a second reading finds nothing to repair.
  EXPECT_FALSE(g.GlyphTable()->NeedWrite());
  EXPECT_EQ(g.GlyphTable()->Glyphs().at(2).Data, glyphs.at(2).Data);
}

TEST(FontFileGlyphs, RepairsOfOffsetsAndEmptyGlyphs) {
  struct Case {
    const char* what;
    std::vector<uint32_t> loca;
    size_t glyfSize;
    std::vector<int32_t> withOutline;
    bool changed;
  } cases[] = {
      {"consistent", {0, 40, 80, 80}, 80, {0, 1}, false},
      {"offset past the end", {0, 40, 80, 120}, 80, {0, 1}, true},
      {"empty description", {0, 40, 52, 100}, 100, {0, 2}, true},  // glyph 1 has 0 contours
      {"region too short", {0, 40, 45, 100}, 100, {0, 2}, true},
  };
  for (const Case& c : cases) {
    Bytes glyf(c.glyfSize, 0);
    const Bytes g = SimpleGlyph(0, 0, 5, 5);
    // Outlines are copied in rising order wherever they fit. In the case "region too short" the
    // copies at 40 and 45 overlap, and the later one stays whole, so glyph 2 is readable while the
    // 5 bytes of glyph 1 are not.
    for (size_t i = 0; i + 1 < c.loca.size(); ++i)
      if (c.loca[i] + g.size() <= c.glyfSize && !(std::string(c.what) == "empty description" && i == 1))
        std::copy(g.begin(), g.end(), glyf.begin() + c.loca[i]);
    BE loca;
    for (uint32_t o : c.loca) loca.u32(o);
    TFontFile f(BuildSfnt({{"head", HeadTable(1000, 0, 0, 0, 0, true)}, {"maxp", MaxpTable(uint16_t(c.loca.size() - 1))},
                           {"loca", loca.b}, {"glyf", glyf}}));
    std::vector<int32_t> have;
    for (const auto& [index, d] : f.GlyphTable()->Glyphs()) have.push_back(index);
    EXPECT_EQ(have, c.withOutline) << c.what;
    EXPECT_EQ(f.GlyphTable()->NeedWrite(), c.changed) << c.what;
    const auto& offsets = f.LocaTable()->GlyphOffsets();
    for (size_t i = 0; i + 1 < offsets.size(); ++i) {
      const bool outline = std::count(have.begin(), have.end(), int32_t(i)) != 0;
      if (c.changed) {
        // A glyph without an outline is written as two equal offsets, which is how loca says
        // empty; a glyph that was kept must have room.
        EXPECT_EQ(offsets[i] != offsets[i + 1], outline) << c.what << " glyph " << i;
      }
    }
  }
  // A loca table of one short entry has no offsets and no glyphs.
  TFontFile one(BuildSfnt({{"head", HeadTable(1000, 0, 0, 0, 0, false)}, {"loca", Bytes{0, 0}},
                           {"glyf", SimpleGlyph(0, 0, 1, 1)}}));
  EXPECT_TRUE(one.LocaTable()->GlyphOffsets().empty());
  EXPECT_TRUE(one.GlyphTable()->Glyphs().empty());
}

TEST(FontFileGlyphs, CompositeComponentsAndTheLazyBox) {
  // First component: flags 0x0029 (word arguments, one scale, more), 2+2+4+2
  // bytes; second 0x0000, 2+2+2 bytes.
  BE g;
  // A contour count of 0xFFFF, that is -1, marks a composite glyph. The box 0 0 9 9 follows it.
  g.u16(0xFFFF).u16(0).u16(0).u16(9).u16(9);
  g.u16(0x0029).u16(4).u16(1).u16(2).u16(0x4000);
  // Flags of 0 mean byte arguments, no scale and no further component, so the list ends here. Had
  // the scale of the first component not been skipped, this index would be read from the wrong
  // place.
  g.u16(0x0000).u16(6).u8(1).u8(2);
  TFontFileStream s(g.b);
  const auto d = TFontFileGlyphDescription::Create(s, int32_t(g.b.size()));
  EXPECT_EQ(d.GlyphIndexList, (std::vector<int32_t>{4, 6}));
  EXPECT_TRUE(d.IsComposite());
  // A description of 6 data bytes has the box 0 0 0 0 and never parses it.
  TFontFileStream t(Bytes{0, 1, 0, 5, 0, 5, 0, 5});
  // Of the 8 bytes, 2 are the contour count. The 6 that remain are too few for a box, which needs
  // four words.
  const auto small = TFontFileGlyphDescription::Create(t, 8);
  EXPECT_EQ(small.XMax(), 0);
  EXPECT_FALSE(small.BoundingBoxParsed());
  // Reading a coordinate is what parses the box. The earlier checks on the component list did not
  // need it.
  EXPECT_EQ(d.XMax(), 9);
  EXPECT_TRUE(d.BoundingBoxParsed());
}

TFontFile GlyphFont(const std::vector<Bytes>& glyphs, bool shortLoca = false) {
  // Short loca entries store half the offset, so glyphs must start at even positions, hence the
  // alignment of 2. Long entries are used with an alignment of 4.
  auto [glyf, loca] = GlyfLoca(glyphs, shortLoca ? 2 : 4);
  if (shortLoca) {
    BE s;
    // GlyfLoca delivers 4-byte offsets; each is halved and stored as a word. The format flag given
    // to the head table below has to agree with this, or the offsets would be misread.
    for (size_t i = 0; i < loca.size(); i += 4) s.u16(Get32(loca, i) / 2);
    loca = s.b;
  }
  return TFontFile(BuildSfnt({{"head", HeadTable(1000, 0, 0, 100, 100, !shortLoca)},
                              {"maxp", MaxpTable(uint16_t(glyphs.size()))},
                              {"loca", loca},
                              {"glyf", glyf}}));
}

// Lists the glyphs of a subset that still have an outline. It also checks that loca has one entry
// more than the glyph count, since the last entry gives the end of the last glyph.
std::vector<int32_t> KeptGlyphs(const Bytes& subset) {
  TFontFile f(subset);
  std::vector<int32_t> kept;
  for (const auto& [index, d] : f.GlyphTable()->Glyphs()) kept.push_back(index);
  EXPECT_EQ(f.LocaTable()->GlyphOffsets().size(), size_t(f.MaxpTable()->NumGlyphs()) + 1);
  return kept;
}

// A subset drops outlines but keeps the numbering, so components need no new indices. Following
// components must end even when a glyph contains itself or two contain each other, and a key
// without an outline, or past the last glyph, adds nothing.
TEST(FontFileGlyphs, SubsetsKeepGlyphZeroAndComponentsAtAnyDepth) {
  const Bytes s = SimpleGlyph(0, 0, 50, 50);
  struct Case {
    const char* what;
    std::vector<Bytes> glyphs;
    std::vector<int32_t> keys, kept;
  } cases[] = {
      {"composite of 1 and 2", {s, s, s, CompositeGlyph({1, 2}), s}, {3}, {0, 1, 2, 3}},
      {"key and its component", {s, s, s, CompositeGlyph({1}), s}, {1, 3}, {0, 1, 3}},
      {"two levels", {s, s, s, CompositeGlyph({1, 2}), CompositeGlyph({3}), s}, {4}, {0, 1, 2, 3, 4}},
      {"contains itself", {s, CompositeGlyph({1, 2}), s}, {1}, {0, 1, 2}},
      {"loop of two", {s, CompositeGlyph({2}), CompositeGlyph({1}), s}, {2}, {0, 1, 2}},
      {"key without outline", {s, Bytes(), s}, {1, 9}, {0}},
  };
  for (const Case& c : cases) {
    TFontFile f = GlyphFont(c.glyphs);
    // Only the keys, the glyph indices, matter here; the strings stay empty.
    TPDFIntegerStringDictionary mapping;
    for (int32_t k : c.keys) mapping.emplace(k, QString());
    const TFontFileSubset subset = f.CreateSubset(mapping);
    EXPECT_EQ(subset.DataType, TFontFileSubsetType::stTrueType);
    EXPECT_EQ(KeptGlyphs(subset.Data), c.kept) << c.what;
    TFontFile back(subset.Data);
    // The glyph count is that of the source font, also when most outlines are gone.
    EXPECT_EQ(back.MaxpTable()->NumGlyphs(), c.glyphs.size()) << c.what;
    EXPECT_EQ(back.Table("cmap"), nullptr);
    for (int32_t k : c.kept) EXPECT_EQ(back.GlyphTable()->Glyphs().at(k).Data, f.GlyphTable()->Glyphs().at(k).Data);
  }
}

TEST(FontFileGlyphs, ShortLocaBecomesLongWhenOffsetsPassTheLimit) {
  // 32 glyphs of 4094 bytes fit short loca entries (131,008 bytes); padded
  // to 4096 each in a subset they pass 0x1FFFE.
  BE big;
  // One contour with one point, a small box and 4074 bytes of instructions. With the 14 bytes
  // written here that makes 4088, and six more bring the glyph to 4094.
  big.u16(1).u16(0).u16(0).u16(10).u16(10).u16(0).u16(4074);
  Bytes g = big.b;
  g.resize(4094, 0);
  TFontFile f = GlyphFont(std::vector<Bytes>(32, g), true);
  ASSERT_EQ(f.GlyphTable()->Glyphs().size(), 32u);
  EXPECT_TRUE(f.LocaTable()->IsShortFormat());
  EXPECT_FALSE(f.GlyphTable()->NeedWrite());
  TPDFIntegerStringDictionary keep;
  // Keeping all 32 glyphs means that the data grows by padding alone: 32 * 4096 = 131,072, just
  // above 0x1FFFE = 131,070, the largest offset a short entry can express.
  for (int i = 0; i < 32; ++i) keep.emplace(i, QString());
  TFontFile back(f.CreateSubset(keep).Data);
  // The head table must change together with loca, since a reader learns the width of the entries
  // from it.
  EXPECT_EQ(back.HeadTable()->IndexToLocFormat(), TFontFileIndexToLocFormat::Long);
  EXPECT_FALSE(back.LocaTable()->IsShortFormat());
  EXPECT_EQ(back.GlyphTable()->Glyphs().size(), 32u);
  EXPECT_EQ(back.LocaTable()->GlyphOffsets().back(), 32u * 4096);
}

// --- name and post ---

Bytes NameTable(const std::vector<std::array<uint16_t, 4>>& ids, const std::vector<Bytes>& strings,
                uint16_t lastLengthExtra = 0) {
  // Each id entry holds platform, encoding, language and name number. The strings start after the
  // 6-byte header and the 12-byte records, and their offsets count from there.
  BE n;
  n.u16(0).u16(uint16_t(ids.size())).u16(uint16_t(6 + 12 * ids.size()));
  uint16_t offset = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    // Only the last record can claim more bytes than its string has, which makes it run past the
    // end of the table. The offset below advances by the true size.
    const uint16_t length = uint16_t(strings[i].size() + (i + 1 == ids.size() ? lastLengthExtra : 0));
    n.u16(ids[i][0]).u16(ids[i][1]).u16(ids[i][2]).u16(ids[i][3]).u16(length).u16(offset);
    offset = uint16_t(offset + strings[i].size());
  }
  for (const Bytes& s : strings) n.bytes(s);
  return n.b;
}

TEST(FontFileNames, ReadingAndLookingUpNames) {
  EXPECT_TRUE(TFontFileNameTable(Bytes(6, 0)).NamingTable().empty());
  TFontFileNameTable six(Bytes(6, 0));
  EXPECT_TRUE(six.FamilyName().isEmpty());
  EXPECT_TRUE(six.PostScriptName().isEmpty());

  const Bytes arial = {0, 'A', 0, 'r', 0, 'i', 0, 'a', 0, 'l'};
  TFontFileNameTable t(NameTable({{3, 1, 1033, 1}, {3, 1, 1033, 6}, {1, 0, 0, 1}, {3, 1, 1033, 4}},
                                 {arial, {0, 'A', 0, '-', 0, 'P'}, {'M', 'a', 'c', 0x8A}, {0, 'X'}}, 1));
  EXPECT_EQ(t.FamilyName(), "Arial");
  EXPECT_EQ(t.MacFamilyName(), QString::fromUtf8("Mac\u00E4"));
  // PostScript name from the Microsoft record when the Macintosh one is missing.
  EXPECT_EQ(t.PostScriptName(), "A-P");
  // The last record runs past the end: no bytes, no name.
  EXPECT_TRUE(t.NamingTable().back().FName.isEmpty());
  EXPECT_TRUE(t.FindName(TFontFilePlatformID::Microsoft, 1, TFontFileNameID::Trademark, 1033).isEmpty());
}

TEST(FontFileNames, AddNameWritesSixRecordsPerSubtable) {
  // Only the platform and encoding ids matter to the name table, so each subtable is an empty
  // format 0 of 262 bytes.
  auto cmapOf = [](std::vector<std::pair<uint16_t, uint16_t>> ids) {
    BE c;
    c.u16(0).u16(uint16_t(ids.size()));
    const uint32_t first = 4 + 8 * uint32_t(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) c.u16(ids[i].first).u16(ids[i].second).u32(first + 262 * uint32_t(i));
    for (size_t i = 0; i < ids.size(); ++i) c.u16(0).u16(262).u16(0).zeros(256);
    return TFontFileCMapTable(c.b);
  };
  TFontFileCMapTable one = cmapOf({{3, 1}});
  TFontFileNameTable names(one, QString(40, 'N'));
  ASSERT_EQ(names.NamingTable().size(), 6u);
  for (const auto& r : names.NamingTable()) {
    EXPECT_EQ(r.FPlatformID, TFontFilePlatformID::Microsoft);
    EXPECT_EQ(r.FLanguageID, 1033);
  }
  // The name has 40 characters, and the family name, the first record, is cut to 31.
  EXPECT_EQ(names.NamingTable()[0].FName, QString(31, 'N'));
  names.ApplyChanges();
  const Bytes out = names.Data();
  EXPECT_EQ(Get16(out, 2), 6);
  // The string storage begins after the header and six records: 6 + 6 * 12 = 78.
  EXPECT_EQ(Get16(out, 4), 78);

  TFontFileCMapTable two = cmapOf({{3, 0}, {1, 0}});
  TFontFileNameTable both(two, QString::fromUtf8("Grüße"));
  ASSERT_EQ(both.NamingTable().size(), 12u);
  // The records are grouped by subtable, so index 6 is the first one for the Macintosh subtable.
  const auto& mac = both.NamingTable()[6];
  EXPECT_EQ(mac.FPlatformID, TFontFilePlatformID::Macintosh);
  EXPECT_EQ(mac.FLanguageID, 0);
  // Mac Roman bytes on the Macintosh platform.
  EXPECT_EQ(mac.FNameBytes, (Bytes{'G', 'r', 0x9F, 0xA7, 'e'}));
  EXPECT_EQ(mac.FName, QString::fromUtf8("Grüße"));
  EXPECT_EQ(both.MacFamilyName(), QString::fromUtf8("Grüße"));
  // Microsoft names are stored as UTF-16, so the five letters take ten bytes, against five bytes
  // in Mac Roman.
  EXPECT_EQ(both.NamingTable()[0].FNameBytes.size(), 10u);
}

TEST(FontFileNames, PostTableVersions) {
  // Builds the 32 bytes common to the versions and returns the writer itself, so that version 2
  // can append its glyph data.
  auto header = [](uint32_t version, uint32_t italic) {
    BE p;
    p.u32(version).u32(italic).u16(uint16_t(-100)).u16(50).u32(1).zeros(16);
    return p;
  };
  TFontFilePostTable v1(header(0x00010000, 0).b);
  ASSERT_EQ(v1.GlyphNames().size(), 258);
  EXPECT_EQ(v1.GlyphNames()[1], "null");
  EXPECT_EQ(v1.GlyphNames()[168], "increment");
  EXPECT_TRUE(v1.IsFixedPitch());
  EXPECT_EQ(v1.UnderlinePosition(), -100);
  BE v2 = header(0x00020000, 0);
  // Four indices: 0 and 3 come from the standard Macintosh names, and from 258 on they count the
  // strings that follow, so 258 is "foo". Index 300 would be the 43rd string, which does not
  // exist, and becomes ".notdef".
  v2.u16(4).u16(0).u16(3).u16(258).u16(300).u8(3).u8('f').u8('o').u8('o');
  TFontFilePostTable post2(v2.b);
  EXPECT_EQ(post2.GlyphNames(), (QStringList{".notdef", "space", "foo", ".notdef"}));
  TFontFilePostTable v3(header(0x00030000, 0xFFF48000).b);
  EXPECT_TRUE(v3.GlyphNames().isEmpty());
  // The angle is a signed 16.16 number: 0xFFF4 is -12 and 0x8000 adds one half, giving -11.5.
  EXPECT_FLOAT_EQ(v3.ItalicAngle(), -11.5f);
  EXPECT_TRUE(TFontFilePostTable(header(0x00020000, 0).b).GlyphNames().isEmpty());  // 32 bytes
}

}  // namespace

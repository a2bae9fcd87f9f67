// Damaged and hostile font files: cut directories, offsets and counts past
// the end, composite glyphs that contain themselves, format 2 subheaders past
// their table, overlapping cmap groups, and byte-level mutations of a real
// font. Each is read, looked up, written, subset and read back; the work and
// the memory stay bounded by the size of the input.

#include <gtest/gtest.h>

#include "fonts/font_file.h"
#include "fonts/font_file_cmap.h"
#include "fonts/font_file_glyf.h"
#include "fonts/font_file_name.h"
#include "fonts/font_file_tables.h"
#include "tests/fonts_sfnt/sfnt_test_tools.h"
#include "tests/support/test_support.h"

#include <random>

namespace {

using namespace pdf;
using namespace sfnttest;

// Everything a caller may do with a font file; answers the total number of
// bytes the tables hold and of codes the cmap subtables enumerate.
struct TWork {
  int64_t TableBytes = 0;
  int64_t GlyphBytes = 0;
  // The largest count from a single cmap subtable, not a sum over subtables, because the limit it
  // is held against is the number of code points one subtable can map.
  int64_t MaxCodes = 0;
};

// Runs each operation in turn and drops nearly every result, since finishing without a crash is
// the point. At depth 0 it also runs itself on the written file and on the subset; depth 1 stops
// there. The totals of those inner runs are discarded, so the limits in ExpectBounded apply to the
// input alone.
TWork Exercise(const Bytes& data, int depth = 0) {
  TWork w;
  TFontFile f(data);
  for (const std::string& tag : f.Tags()) w.TableBytes += f.Table(tag)->DataSize();
  if (TFontFileGlyphTable* glyf = f.GlyphTable())
    for (const auto& [index, d] : glyf->Glyphs()) w.GlyphBytes += d.Size() + int64_t(d.GlyphIndexList.size());
  if (TFontFileCMapTable* cmap = f.CMapTable()) {
    for (const auto& t : cmap->CMapTables()) {
      int64_t codes = 0;
      t->EnumerateCodes([&](uint32_t, uint32_t) { ++codes; });
      w.MaxCodes = std::max(w.MaxCodes, codes);
      std::vector<uint16_t> enc(256, 0);
      t->FillEncoding(enc);
    }
    // The probes cover the space, a letter, the same letter in the private use range, the last
    // 16-bit code, a code above 16 bits and the last Unicode code point.
    for (uint32_t c : {0x20u, 0x41u, 0xF041u, 0xFFFFu, 0x1F600u, 0x10FFFFu}) cmap->MapCode(c);
    std::vector<uint16_t> enc;
    cmap->PopulateEncoding(enc);
  }
  f.GetCharacterWidth(1);
  TFontFileFontMetrics metrics(f);
  if (TFontFileKernTable* kern = f.KernTable()) kern->GetKerning(1, 2);
  if (TFontFileNameTable* name = f.NameTable()) {
    name->FamilyName();
    name->PostScriptName();
  }
  if (TFontFilePostTable* post = f.PostTable()) (void)post->GlyphNames().size();
  const Bytes written = f.GetData();
  // Key 70000 does not fit in 16 bits; cut down to them it would become 4464.
  TPDFIntegerStringDictionary mapping = {{0, QString()}, {1, QString()}, {3, QString()}, {70000, QString()}};
  const Bytes subset = f.CreateSubset(mapping).Data;
  if (depth == 0) {
    Exercise(written, 1);
    Exercise(subset, 1);
  }
  // The repair for the font engine, on a second copy.
  TFontFile g(data);
  if (TFontFileCMapTable* cmap = g.CMapTable()) {
    // Validate may answer null, so the ranges and the glyph mapping are asked for only when there
    // is a record.
    if (TFontFileCMapSegmentMappingRecord* r = cmap->Validate(false, false)) {
      r->GetGlyphRanges();
      if (TFontFilePostTable* post = g.PostTable()) r->CreateGlyphMapping(post->GlyphNames());
    }
    TFontFileNameTable names(*cmap, QStringLiteral("Hostile"));
    g.GetData();
  }
  return w;
}

// The fixed 65536 leaves room for tiny or empty inputs, while the factors let totals grow only in
// step with the file. Input of 32012 bytes may thus reach 129560 table bytes. The code limit
// 0x110000 is the number of values from 0 to 0x10FFFF.
void ExpectBounded(const Bytes& data, const char* what) {
  const TWork w = Exercise(data);
  EXPECT_LE(w.TableBytes, int64_t(data.size()) * 2 + 65536) << what;
  EXPECT_LE(w.GlyphBytes, int64_t(data.size()) * 3 + 65536) << what;
  EXPECT_LE(w.MaxCodes, 0x110000) << what;
}

// Builds a small font of seven tables and four glyphs, where glyph 2 is a composite of glyph 1.
// The tests rely on the number of tables and on the total size.
Bytes ValidFont() {
  const Bytes s = SimpleGlyph(0, 0, 50, 50);
  auto [glyf, loca] = GlyfLoca({s, s, CompositeGlyph({1}), s});
  BE cmap;
  cmap.u16(0).u16(1).u16(3).u16(1).u32(12);
  cmap.u16(4).u16(32).u16(0).u16(4).u16(0).u16(0).u16(0).u16(0x7E).u16(0xFFFF).u16(0).u16(0x20).u16(0xFFFF);
  // The delta 0xFFE1 is -31 modulo 65536, so code 0x20 maps to glyph 1 and 0x22 to glyph 3. Codes
  // from 0x23 to 0x7E map past the last glyph. The closing segment maps 0xFFFF to glyph 0.
  cmap.u16(0xFFE1).u16(1).u16(0).u16(0);
  BE hhea;
  hhea.u32(0x00010000).u16(800).u16(uint16_t(-200)).zeros(26).u16(4);
  BE hmtx;
  for (int i = 0; i < 4; ++i) hmtx.u16(500).u16(0);
  return BuildSfnt({{"cmap", cmap.b}, {"glyf", glyf}, {"head", HeadTable(1000, 0, 0, 50, 50, true)},
                    {"hhea", hhea.b}, {"hmtx", hmtx.b}, {"loca", loca}, {"maxp", MaxpTable(4)}});
}

// Writes big-endian, and first grows the buffer with zeros when the position lies past its end.
void Put16(Bytes& b, size_t at, uint16_t v) {
  if (at + 2 > b.size()) b.resize(at + 2, 0);
  b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, uint16_t(v >> 16));
  Put16(b, at + 2, uint16_t(v));
}

Bytes WithTable(const std::string& tag, const Bytes& table) { return BuildSfnt({{tag, table}}); }

// Wraps a subtable in a cmap with one record; offset 12 is the 4-byte header plus the 8-byte
// record.
Bytes CMapOf(const Bytes& subtable) {
  BE c;
  c.u16(0).u16(1).u16(3).u16(1).u32(12).bytes(subtable);
  return c.b;
}

TEST(SfntHostile, DamagedAndHostileFonts) {
  std::vector<std::pair<std::string, Bytes>> cases;
  const Bytes valid = ValidFont();
  cases.emplace_back("valid font", valid);
  cases.emplace_back("empty", Bytes());
  cases.emplace_back("header only", Bytes(valid.begin(), valid.begin() + 12));
  // The directory of seven records ends at byte 124, so the first three cuts fall inside it and
  // the last two in the table data. The font must be at least 300 bytes long, as the iterators are
  // not checked.
  for (size_t cut : {13u, 40u, 100u, 150u, 300u}) cases.emplace_back("cut at " + std::to_string(cut),
                                                                      Bytes(valid.begin(), valid.begin() + cut));
  {
    Bytes b = valid;
    Put16(b, 4, 0x7FFF);  // more records than the directory holds
    cases.emplace_back("numTables past the end", b);
    Put16(b, 4, 0xFFFF);
    cases.emplace_back("numTables 65535", b);
  }
  {
    Bytes b = valid;
    // Record i starts at 12 + 16 * i, with its offset at byte 8 and its length at byte 12. The 7
    // must match the number of tables in ValidFont.
    for (int i = 0; i < 7; ++i) Put32(b, 12 + 16 * i + 8, 0xFFFFFFF0u);  // offsets past the end
    cases.emplace_back("offsets past the end", b);
    // Starts again from the valid font so that the lengths are the only damage in the next case.
    b = valid;
    for (int i = 0; i < 7; ++i) Put32(b, 12 + 16 * i + 12, 0x7FFFFFFFu);  // lengths past the end
    cases.emplace_back("lengths past the end", b);
  }
  {
    // Many records that each cover the whole data.
    BE many;
    many.u32(0x00010000).u16(2000).zeros(6);
    // Each record has its own tag but the same 32000 bytes. Counted separately they come to
    // 64000000 bytes from a file of 32012, far over the limit.
    for (int i = 0; i < 2000; ++i) many.u32(0x61610000u + uint32_t(i)).u32(0).u32(12).u32(32000);
    Bytes b = many.b;
    b.resize(32012, 0);
    cases.emplace_back("overlapping records", b);
  }
  {
    // Composites that contain themselves and a deep chain of composites.
    const Bytes s = SimpleGlyph(0, 0, 5, 5);
    // Glyph 1 names itself twice and also glyph 2, which names glyph 1 again, so a plain recursive
    // walk would branch without end.
    std::vector<Bytes> glyphs = {s, CompositeGlyph({1, 1, 2}), CompositeGlyph({1})};
    for (uint16_t i = 3; i < 3000; ++i) glyphs.push_back(CompositeGlyph({uint16_t(i + 1)}));
    // Closes the chain: glyphs 3 to 3000 form one ring of 2998 composites.
    glyphs.push_back(CompositeGlyph({3}));
    auto [glyf, loca] = GlyfLoca(glyphs);
    cases.emplace_back("composite loops", BuildSfnt({{"glyf", glyf}, {"head", HeadTable(1000, 0, 0, 5, 5, true)},
                                                     {"loca", loca}, {"maxp", MaxpTable(uint16_t(glyphs.size()))}}));
    // A composite whose flags promise more components than its region holds.
    BE g;
    // The contour count 0xFFFF is -1, which marks a composite. Flags 0x0021 announce 16-bit
    // arguments and a further component, yet the data ends right after the glyph index.
    g.u16(0xFFFF).u16(0).u16(0).u16(1).u16(1).u16(0x0021).u16(0);
    auto [glyf2, loca2] = GlyfLoca({s, g.b});
    cases.emplace_back("composite cut short", BuildSfnt({{"glyf", glyf2}, {"head", HeadTable(1000, 0, 0, 5, 5, true)},
                                                         {"loca", loca2}, {"maxp", MaxpTable(2)}}));
    // loca pointing everywhere, maxp claiming other counts.
    BE wild;
    // The offsets run backwards as well as past the end, and six of them can bound just five
    // glyphs while maxp claims 65535.
    for (uint32_t o : {0u, 0xFFFFFFF0u, 5u, 3u, 0x7FFFFFFFu, 10u}) wild.u32(o);
    cases.emplace_back("wild loca", BuildSfnt({{"glyf", glyf}, {"head", HeadTable(1000, 0, 0, 5, 5, true)},
                                               {"loca", wild.b}, {"maxp", MaxpTable(0xFFFF)}}));
    // Every other glyph starts at one large region.
    BE shared;
    // Even glyphs span bytes 0 to 60000, and odd ones end before they start or are empty. Copying
    // each region would take 10000 * 60000 = 600000000 bytes from a file of about 140000.
    for (int i = 0; i < 20000; ++i) shared.u32(i % 2 ? 60000 : 0);
    shared.u32(60000);
    Bytes large = SimpleGlyph(0, 0, 9, 9);
    large.resize(60000, 0);
    cases.emplace_back("glyphs sharing a large region",
                       BuildSfnt({{"glyf", large}, {"head", HeadTable(1000, 0, 0, 5, 5, true)}, {"loca", shared.b},
                                  {"maxp", MaxpTable(20000)}}));
    cases.emplace_back("loca without maxp and head",
                       BuildSfnt({{"glyf", glyf}, {"loca", loca}}));
  }
  {
    // cmap: records past the end, subtables with huge counts.
    BE records;
    records.u16(0).u16(0x7FFF).u16(3).u16(1).u32(0xFFFFFFF0u);
    cases.emplace_back("cmap records past the end", WithTable("cmap", records.b));
    for (uint16_t format : {8, 10, 12, 13}) {
      BE s;
      s.u16(format).u16(0).u32(0xFFFFFFFFu).u32(0);
      // Format 8 has an 8192-byte bit array before its group count, and format 10 has a start code
      // before its character count. The padding puts 0xFFFFFFFF on the count in each format.
      if (format == 8) s.zeros(8192);
      if (format == 10) s.u32(0);
      s.u32(0xFFFFFFFFu).u32(0).u32(0x10FFFF).u32(1);
      cases.emplace_back("cmap format " + std::to_string(format) + " huge count", WithTable("cmap", CMapOf(s.b)));
    }
    BE overlap;
    overlap.u16(12).u16(0).u32(0).u32(0).u32(3000);
    // Every group runs to 0xFFFFFFFF, so walking them one by one would visit about 3000 times 2^32
    // codes.
    for (int i = 0; i < 3000; ++i) overlap.u32(uint32_t(i)).u32(0xFFFFFFFFu).u32(uint32_t(i));
    cases.emplace_back("cmap overlapping groups", WithTable("cmap", CMapOf(overlap.b)));
    BE f14;
    // The header takes 10 bytes and the one record 11, so both offsets of 21 point at the same
    // huge count just behind it.
    f14.u16(14).u32(0).u32(0xFFFFFFFFu).u24(0xFE00).u32(21).u32(21).u32(0xFFFFFFFFu).u32(0);
    cases.emplace_back("cmap format 14 huge counts", WithTable("cmap", CMapOf(f14.b)));
    BE f4;
    f4.u16(4).u16(0xFFFF).u16(0).u16(0x7FFE).zeros(6);
    // The doubled segment count 0x7FFE means 16383 segments. Just their end codes are present;
    // start codes, deltas and range offsets would lie past the table.
    for (int i = 0; i < 0x3FFF; ++i) f4.u16(0xFFFF);
    cases.emplace_back("cmap format 4 segments past the end", WithTable("cmap", CMapOf(f4.b)));
    BE f4n;
    // As a signed 16-bit number 0x8000 is -32768.
    f4n.u16(4).u16(24).u16(0).u16(0x8000);
    cases.emplace_back("cmap format 4 negative segments", WithTable("cmap", CMapOf(f4n.b)));
    // Format 2 with subheaders past the table.
    BE f2;
    f2.u16(2).u16(0xFFFF).u16(0);
    // The keys are byte offsets up to 2040, which call for 256 subheaders of 8 bytes; one follows.
    for (int i = 0; i < 256; ++i) f2.u16(uint16_t(i * 8));
    f2.u16(0).u16(0x7FFF).u16(0).u16(0x7FFF);
    cases.emplace_back("cmap format 2 subheaders past the table", WithTable("cmap", CMapOf(f2.b)));
    BE f6;
    f6.u16(6).u16(0xFFFF).u16(0).u16(0xFFF0).u16(0x7FFF);
    cases.emplace_back("cmap format 6 past the end", WithTable("cmap", CMapOf(f6.b)));
  }
  {
    BE name;
    name.u16(0).u16(0x7FFF).u16(0xFFFF).u16(3).u16(1).u16(0x409).u16(1).u16(0xFFFF).u16(0xFFFF);
    cases.emplace_back("name counts past the end", WithTable("name", name.b));
    BE post;
    // Name indexes from 258 on refer to stored strings, so 300 asks for entry 42. The one string
    // there claims 200 characters and has one.
    post.u32(0x00020000).zeros(28).u16(0xFFFF).u16(300).u16(0x7FFF).u8(200).u8('x');
    cases.emplace_back("post counts past the end", WithTable("post", post.b));
    BE kern;
    kern.u16(0).u16(0xFFFF);
    // With a length of 0, stepping by the length would stay on the same subtable for all 65535
    // claimed rounds.
    for (int i = 0; i < 4; ++i) kern.u16(0).u16(0).u16(1).u16(0xFFFF).zeros(6);
    cases.emplace_back("kern zero lengths and huge pair counts", WithTable("kern", kern.b));
    BE hhea;
    // 65535 metrics would need 262140 bytes, but the hmtx below has 8, enough for two.
    hhea.u32(0x00010000).zeros(30).u16(0xFFFF);
    cases.emplace_back("hmtx shorter than its metrics",
                       BuildSfnt({{"head", HeadTable(-5, 0, 0, 0, 0, false)}, {"hhea", hhea.b}, {"hmtx", Bytes(8, 1)},
                                  {"maxp", MaxpTable(0xFFFF)}, {"OS/2", Bytes(3, 0xFF)}}));
  }
  {
    BE ttc;
    ttc.tag("ttcf").u32(0x00010000).u32(0xFFFFFFFFu).u32(0xFFFFFFF0u);
    cases.emplace_back("collection with faces past the end", ttc.b);
  }
  for (const auto& [what, data] : cases) ExpectBounded(data, what.c_str());
}

TEST(SfntHostile, MutationsOfARealFont) {
  Bytes base;
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                           "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"})
    if (std::filesystem::exists(path)) {
      base = orvotest::ReadFileBytes(path);
      break;
    }
  if (base.empty()) base = ValidFont();
  // The fixed seed makes a failing round repeatable by its number, provided the same base font is
  // found. The shorter run goes through the same first 60 rounds as the longer one.
  std::mt19937 random(28);
#ifdef FONTS_SFNT_SANITIZED
  const int rounds = 60;
#else
  const int rounds = 200;
#endif
  // Mutate the directory and the table headers more often than the rest.
  TFontFile layout(base);
  std::vector<size_t> hot = {4, 5};
  for (uint16_t i = 0; i < Get16(base, 4); ++i) {
    const size_t record = 12 + 16 * size_t(i);
    // Bytes 8 to 15 of a record are its offset and length; the tag and checksum get no extra
    // weight.
    for (size_t k = 8; k < 16; ++k) hot.push_back(record + k);
    const uint32_t offset = Get32(base, record + 8);
    for (size_t k = 0; k < 64; ++k) hot.push_back(offset + k);
  }
  for (int round = 0; round < rounds; ++round) {
    Bytes b = base;
    const int changes = 1 + int(random() % 8);
    for (int c = 0; c < changes; ++c) {
      size_t at = (random() % 2) ? hot[random() % hot.size()] : random() % b.size();
      // A table near the end may have fewer than 64 bytes left, so a hot position can lie outside
      // the file and is drawn again.
      if (at >= b.size()) at = random() % b.size();
      switch (random() % 3) {
        case 0: b[at] = uint8_t(random()); break;
        case 1: b[at] = 0xFF; break;
        default: b[at] = 0; break;
      }
    }
    // Every tenth round also cuts the file, to anything from nothing to one byte short of its full
    // size.
    if (round % 10 == 9) b.resize(random() % b.size());
    ExpectBounded(b, ("mutation " + std::to_string(round)).c_str());
  }
}

}  // namespace

// Embedding subset TrueType programs into fonts shown without one.

#include "pdf/text/pdf_font_embedding.h"

#include "fonts/cff_program.h"
#include "fonts/font_file.h"
#include "fonts/font_file_cmap.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_writer_helper.h"
#include "pdf/text/pdf_encodings.h"
#include "pdf/text/pdf_font_cache.h"
#include "pdf/text/pdf_font_substitution.h"
#include "pdf/text/pdf_fonts.h"
#include "pdf/text/pdf_text_utils.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace pdf {

namespace {

// Installed font files larger than this are not read.
constexpr qint64 kMaxFontFileSize = qint64(64) << 20;
// Components of composite glyphs are followed this deep.
constexpr int32_t kMaxComponentDepth = 16;

// sfnt data is big-endian, so bytes 01 F4 read as 500. A read that runs past the end yields 0
// instead of failing, and the table readers below lean on this: a missing or truncated table
// behaves like one filled with zeros.
uint16_t Get16(const std::vector<uint8_t>& d, size_t o) {
  return o + 1 < d.size() ? uint16_t((d[o] << 8) | d[o + 1]) : 0;
}
uint32_t Get32(const std::vector<uint8_t>& d, size_t o) {
  return o + 3 < d.size() ? (uint32_t(d[o]) << 24) | (uint32_t(d[o + 1]) << 16) | (uint32_t(d[o + 2]) << 8) | d[o + 3]
                          : 0;
}
// Overwrites bytes that are already there and never grows the vector; a write that would cross the
// end is dropped whole. The Append functions are the ones that extend a table.
void Put16(std::vector<uint8_t>& d, size_t o, uint16_t v) {
  if (o + 1 >= d.size()) return;
  d[o] = uint8_t(v >> 8);
  d[o + 1] = uint8_t(v);
}
// The shift runs 24, 16, 8, 0, which puts the most significant byte first.
void Put32(std::vector<uint8_t>& d, size_t o, uint32_t v) {
  if (o + 3 >= d.size()) return;
  for (int i = 0; i < 4; ++i) d[o + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
void Append16(std::vector<uint8_t>& d, uint16_t v) {
  d.push_back(uint8_t(v >> 8));
  d.push_back(uint8_t(v));
}
void Append32(std::vector<uint8_t>& d, uint32_t v) {
  for (int i = 0; i < 4; ++i) d.push_back(uint8_t(v >> (24 - 8 * i)));
}

// The raw tables of an installed TrueType font and the Unicode lookup.
struct TSourceFont {
  // Owns the record UnicodeMap points to, so the two must stay together. Moving a TSourceFont
  // keeps the pointer good, because the TFontFile itself stays where it is on the heap.
  std::unique_ptr<TFontFile> File;
  // Keyed by the four-character tag with its trailing blanks, as in "cvt " and "CFF ".
  std::map<std::string, std::vector<uint8_t>> Tables;
  uint32_t NumGlyphs = 0;
  // How many glyphs have a full advance and bearing pair in hmtx. After a successful Load it lies
  // between 1 and NumGlyphs, which Advance needs for its subtraction.
  uint32_t NumberOfHMetrics = 0;
  // Font units per em square. Load keeps it within 16 to 16384 or sets it to 1000, so the
  // divisions by it further down never meet zero.
  uint32_t UnitsPerEm = 1000;
  // True when loca holds 32-bit byte offsets, false when it holds 16-bit offsets counted in units
  // of two bytes.
  bool LongLoca = false;
  const TFontFileCMapCustomFormatRecord* UnicodeMap = nullptr;

  // A missing tag gives a shared empty vector, so callers can test empty() or read zeros through
  // Get16 without a null check. The reference is good as long as Tables is not changed.
  const std::vector<uint8_t>& Table(const std::string& tag) const {
    static const std::vector<uint8_t> none;
    auto it = Tables.find(tag);
    return it == Tables.end() ? none : it->second;
  }

  // `outlines`: "glyf" (TrueType) or "CFF " (OpenType with CFF outlines).
  bool Load(const QString& path, int32_t faceIndex, const char* outlines = "glyf") {
    // Fills the members step by step and may leave them half set when it returns false, so a
    // failed object is to be thrown away, as ChooseSource does by loading each candidate into a
    // new one.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFontFileSize) return false;
    const QByteArray bytes = file.readAll();
    const bool cff = std::string(outlines) == "CFF ";
    File = std::make_unique<TFontFile>(
        std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), cff, faceIndex);
    if (!cff && !File->GlyphTable()) return false;
    for (const std::string& tag : File->Tags())
      if (TFontFileBinaryTable* table = File->Table(tag)) Tables[tag] = table->Data();
    // BuildProgram starts from copies of these tables and patches a few fields in them, so a font
    // that lacks one of them cannot be a source.
    for (const char* tag : {"head", "hhea", "maxp", "hmtx"})
      if (Table(tag).empty()) return false;
    if (cff ? Table("CFF ").empty() : (Table("loca").empty() || Table("glyf").empty())) return false;
    const auto& head = Table("head");
    UnitsPerEm = Get16(head, 18);
    // A value outside the range the format allows is replaced, which also catches the 0 that Get16
    // returns for a head table that is too short.
    if (UnitsPerEm < 16 || UnitsPerEm > 16384) UnitsPerEm = 1000;
    // Offset 50 of head is indexToLocFormat: 0 for short offsets, 1 for long ones.
    LongLoca = Get16(head, 50) != 0;
    NumGlyphs = Get16(Table("maxp"), 4);
    // Clamped to the glyph count, so a metric count larger than the font cannot make Advance index
    // past the glyphs that exist.
    NumberOfHMetrics = std::min<uint32_t>(Get16(Table("hhea"), 34), NumGlyphs);
    // Zero metrics would make NumberOfHMetrics - 1 wrap around in Advance.
    if (NumGlyphs == 0 || NumberOfHMetrics == 0) return false;
    // The Unicode subtable: (3,10), else (3,1), else one of platform 0.
    if (TFontFileCMapTable* cmap = File->CMapTable()) {
      int best = 0;
      // Ranks the subtables by how much of Unicode they cover: (3,10) reaches beyond the basic
      // plane, (3,1) does not. The strict comparison keeps the first record among those of equal
      // rank.
      for (const auto& record : cmap->CMapTables()) {
        int rank = 0;
        if (record->PlatformId() == TFontFilePlatformID::Microsoft && record->EncodingId() == 10) rank = 3;
        else if (record->PlatformId() == TFontFilePlatformID::Microsoft && record->EncodingId() == 1) rank = 2;
        else if (record->PlatformId() == TFontFilePlatformID::AppleUnicode) rank = 1;
        if (rank > best) {
          best = rank;
          UnicodeMap = record.get();
        }
      }
    }
    // Glyphs are looked up by code point alone, so a font without a Unicode subtable is of no use
    // as a source.
    return UnicodeMap != nullptr;
  }

  // Answers 0 for a code point the font lacks, for code point 0 and for a glyph number beyond
  // NumGlyphs. Callers read 0 as "not in this font", so .notdef is never taken for a real match.
  uint32_t GlyphOf(char32_t unicode) const {
    if (!UnicodeMap || unicode == 0) return 0;
    const int32_t glyph = UnicodeMap->MapCode(uint32_t(unicode));
    return glyph > 0 && uint32_t(glyph) < NumGlyphs ? uint32_t(glyph) : 0;
  }

  // The bytes of a glyph description (empty for an empty glyph or bad offsets).
  std::vector<uint8_t> GlyphData(uint32_t glyph) const {
    // Returns a copy, because TGlyphPlan::Build rewrites the component numbers inside it. With
    // short offsets, loca entries 10 and 25 stand for bytes 20 to 50 of glyf, a description of 30
    // bytes.
    const auto& loca = Table("loca");
    const auto& glyf = Table("glyf");
    if (glyph >= NumGlyphs) return {};
    uint64_t start, end;
    if (LongLoca) {
      start = Get32(loca, size_t(glyph) * 4);
      end = Get32(loca, size_t(glyph) * 4 + 4);
    } else {
      start = uint64_t(Get16(loca, size_t(glyph) * 2)) * 2;
      end = uint64_t(Get16(loca, size_t(glyph) * 2 + 2)) * 2;
    }
    // Equal offsets are the normal way to store a glyph without outline, such as a space. Offsets
    // that run backwards or past glyf end up the same way, as an empty glyph.
    if (end <= start || end > glyf.size()) return {};
    return std::vector<uint8_t>(glyf.begin() + int64_t(start), glyf.begin() + int64_t(end));
  }

  // Glyphs after the last full pair share its advance. With 3 pairs, glyph 7 uses pair 2, at byte
  // 8 of hmtx.
  uint16_t Advance(uint32_t glyph) const {
    const auto& hmtx = Table("hmtx");
    const uint32_t index = std::min(glyph, NumberOfHMetrics - 1);
    return Get16(hmtx, size_t(index) * 4);
  }
  // After the full pairs, hmtx goes on with bare two-byte bearings. With 3 pairs, glyph 7 has its
  // bearing at 3 * 4 + (7 - 3) * 2 = byte 20.
  int16_t LeftSideBearing(uint32_t glyph) const {
    const auto& hmtx = Table("hmtx");
    if (glyph < NumberOfHMetrics) return int16_t(Get16(hmtx, size_t(glyph) * 4 + 2));
    return int16_t(Get16(hmtx, size_t(NumberOfHMetrics) * 4 + size_t(glyph - NumberOfHMetrics) * 2));
  }
};

// Component flags of composite glyphs.
constexpr uint16_t kArgsAreWords = 0x0001;
constexpr uint16_t kHaveScale = 0x0008;
constexpr uint16_t kMoreComponents = 0x0020;
constexpr uint16_t kHaveXYScale = 0x0040;
constexpr uint16_t kHaveTwoByTwo = 0x0080;

// Calls `visit` with the offset of every component's glyph index in a
// composite glyph description; false for a simple glyph.
template <class F>
bool ForEachComponent(const std::vector<uint8_t>& data, F&& visit) {
  // A description starts with a contour count and four box values, 10 bytes together; a negative
  // count marks a composite glyph. Empty glyphs fall out here through the size test.
  if (data.size() < 10 || int16_t(Get16(data, 0)) >= 0) return false;
  size_t offset = 10;
  // Ends at the data's end even when the last record still announces another one, and the counter
  // bounds the number of records visited.
  for (int32_t guard = 0; guard < 4096 && offset + 4 <= data.size(); ++guard) {
    const uint16_t flags = Get16(data, offset);
    // The flags were read before this call, so `visit` may overwrite the glyph index at the offset
    // it is given. It must leave the flags and the length of the data alone.
    visit(offset + 2);
    // A record is 4 bytes of flags and index, then two arguments of one or two bytes each, then an
    // optional transform of 2, 4 or 8 bytes. With word arguments and a single scale that makes 4 +
    // 4 + 2 = 10 bytes.
    offset += 4 + ((flags & kArgsAreWords) ? 4 : 2);
    if (flags & kHaveScale) offset += 2;
    else if (flags & kHaveXYScale) offset += 4;
    else if (flags & kHaveTwoByTwo) offset += 8;
    if (!(flags & kMoreComponents)) break;
  }
  return true;
}

// One glyph of the new program: the glyph number it is copied from and the advance, in font units,
// it gets there. Its position in FGlyphs is its new glyph number.
struct TPlannedGlyph {
  uint32_t Source = 0;
  uint16_t Advance = 0;
};

// The glyphs of the new program: .notdef, one per (glyph, advance) of the
// codes, then the components their composite glyphs use.
class TGlyphPlan {
 public:
  // The new glyph 0 is .notdef, as TrueType requires. Add therefore hands out numbers from 1 on,
  // and callers can use 0 to mean "no glyph" and a plan of size 1 to mean "nothing found".
  explicit TGlyphPlan(const TSourceFont& source) : FSource(source) {
    FGlyphs.push_back({0, source.Advance(0)});
    FAnyBySource[0] = 0;
  }
  // The new glyph of a source glyph shown with an advance (font units).
  uint16_t Add(uint32_t source, uint16_t advance) {
    // The advance is part of the key because the document's widths decide it: source glyph 36
    // shown with advances 500 and 600 becomes two new glyphs with the same outline.
    auto key = std::make_pair(source, advance);
    auto it = FByAdvance.find(key);
    if (it != FByAdvance.end()) return it->second;
    const uint16_t id = uint16_t(FGlyphs.size());
    FGlyphs.push_back({source, advance});
    FByAdvance.emplace(key, id);
    // emplace leaves an earlier entry in place, so the first copy of a source glyph is the one
    // that composite glyphs refer to, whatever its advance.
    FAnyBySource.emplace(source, id);
    return id;
  }
  // The glyph descriptions with their components renumbered (components
  // are appended as they are found).
  std::vector<std::vector<uint8_t>> Build() {
    // Works as a queue: the loop tests FGlyphs.size() anew in each round, so components appended
    // while one glyph is processed are processed later in the same loop, along with their own
    // components. It changes FGlyphs, so Glyphs() gives the final list only after this has run.
    std::vector<std::vector<uint8_t>> data;
    std::vector<int32_t> depth(FGlyphs.size(), 0);
    for (size_t i = 0; i < FGlyphs.size() && i < 65535; ++i) {
      std::vector<uint8_t> glyph = FSource.GlyphData(FGlyphs[i].Source);
      // Copied out, because the lambda below appends to `depth`. Glyphs planned for codes have
      // level 0, and a component has one more than the glyph that brought it in.
      const int32_t level = depth[i];
      ForEachComponent(glyph, [&](size_t at) {
        const uint32_t component = Get16(glyph, at);
        uint16_t id = 0;
        // A component already in the plan is reused, which also ends cycles: a glyph that refers
        // back to itself finds its own entry instead of adding another one.
        auto found = FAnyBySource.find(component);
        if (found != FAnyBySource.end()) {
          id = found->second;
        } else if (level < kMaxComponentDepth && component < FSource.NumGlyphs && FGlyphs.size() < 65535) {
          // Reached only for a new component within the depth, glyph count and numbering limits.
          // Otherwise `id` stays 0 and the component points at .notdef, so no source glyph number
          // is left in the new program.
          id = uint16_t(FGlyphs.size());
          FGlyphs.push_back({component, FSource.Advance(component)});
          depth.push_back(level + 1);
          FAnyBySource.emplace(component, id);
        }
        // Replaces the source's glyph number in place; the record keeps its size, so the offsets
        // ForEachComponent works out stay right.
        Put16(glyph, at, id);
      });
      data.push_back(std::move(glyph));
      if (depth.size() < FGlyphs.size()) depth.resize(FGlyphs.size(), level + 1);
    }
    return data;
  }
  const std::vector<TPlannedGlyph>& Glyphs() const noexcept { return FGlyphs; }

 private:
  // Held by reference, so the source font has to outlive the plan.
  const TSourceFont& FSource;
  std::vector<TPlannedGlyph> FGlyphs;
  // New glyph by source glyph and advance; serves the glyphs asked for by codes.
  std::map<std::pair<uint32_t, uint16_t>, uint16_t> FByAdvance;
  // New glyph by source glyph alone; serves component references, for which any copy of the
  // outline will do.
  std::map<uint32_t, uint16_t> FAnyBySource;
};

// A cmap with one format 4 subtable (3, encodingId) of the pairs.
std::vector<uint8_t> MakeCMap(uint8_t encodingId, const std::map<uint16_t, uint16_t>& pairs) {
  // Each pair becomes a segment of a single code, which leaves the glyph numbers free to follow
  // any order. The map yields the codes in ascending order, as format 4 requires. Code 0xFFFF is
  // left out because the closing segment takes it.
  std::vector<std::pair<uint16_t, uint16_t>> segments;  // code, glyph
  for (const auto& [code, glyph] : pairs)
    if (code != 0xFFFF) segments.emplace_back(code, glyph);
  const uint16_t segCount = uint16_t(segments.size() + 1);
  uint16_t searchRange = 2, entrySelector = 0;
  // searchRange = 2 * largest power of two <= segCount.
  uint32_t power = 1;
  // For 5 pairs there are 6 segments: power ends at 4, entrySelector at 2, searchRange at 8, and
  // the range shift written below is 12 - 8 = 4.
  while (power * 2 <= segCount) {
    power *= 2;
    ++entrySelector;
  }
  searchRange = uint16_t(power * 2);
  std::vector<uint8_t> sub;
  Append16(sub, 4);
  Append16(sub, 0);  // length, set below
  Append16(sub, 0);  // language
  Append16(sub, uint16_t(segCount * 2));
  Append16(sub, searchRange);
  Append16(sub, entrySelector);
  Append16(sub, uint16_t(segCount * 2 - searchRange));
  // Format 4 stores its segments as parallel arrays: all end codes, a padding word, all start
  // codes, all deltas, all range offsets. Start and end are the same here.
  for (const auto& s : segments) Append16(sub, s.first);
  Append16(sub, 0xFFFF);
  Append16(sub, 0);  // reservedPad
  for (const auto& s : segments) Append16(sub, s.first);
  Append16(sub, 0xFFFF);
  // The glyph is code plus delta modulo 65536, so a negative difference may wrap. Code 65 with
  // glyph 3 stores 65474, and 65 + 65474 = 65539, which is 3 again.
  for (const auto& s : segments) Append16(sub, uint16_t(s.second - s.first));
  // The closing segment's delta: 0xFFFF + 1 wraps to 0, the missing glyph.
  Append16(sub, 1);
  // A range offset of 0 tells readers to use the delta instead of a glyph array.
  for (size_t i = 0; i < segCount; ++i) Append16(sub, 0);
  // The length is known only now: 16 + 8 * segCount bytes, so 64 for 6 segments. It has to fit 16
  // bits; EmbedSimple passes at most 256 pairs, which make 2072 bytes.
  Put16(sub, 2, uint16_t(sub.size()));
  std::vector<uint8_t> table;
  // The cmap header: version 0, one subtable, platform 3 with the given encoding, and the subtable
  // at byte 12, right after this header of 4 + 8 bytes.
  Append16(table, 0);
  Append16(table, 1);
  Append16(table, 3);
  Append16(table, encodingId);
  Append32(table, 12);
  table.insert(table.end(), sub.begin(), sub.end());
  return table;
}

// An sfnt file of the tables (sorted by tag bytes) with checksums and the
// head table's checkSumAdjustment.
std::vector<uint8_t> WriteSfnt(std::map<std::string, std::vector<uint8_t>> tables) {
  // Takes the tables by value because it pads them and clears a field in head. The map's order by
  // tag is the ascending order that the table directory needs for binary search.
  const uint16_t count = uint16_t(tables.size());
  uint16_t power = 1, selector = 0;
  // Search fields for the directory, in units of 16-byte entries: 10 tables give power 8 and
  // selector 3, hence a search range of 128 and a shift of 160 - 128 = 32.
  while (power * 2 <= count) {
    power *= 2;
    ++selector;
  }
  std::vector<uint8_t> out;
  Append32(out, 0x00010000);
  Append16(out, count);
  Append16(out, uint16_t(power * 16));
  Append16(out, selector);
  Append16(out, uint16_t(count * 16 - power * 16));
  // The first table follows the 12-byte header and the directory, at byte 172 for 10 tables.
  // Offsets are counted from the start of the file, although the data is collected in `body`
  // first.
  uint32_t offset = 12 + 16 * uint32_t(count);
  size_t headOffset = 0;
  std::vector<uint8_t> body;
  for (auto& [tag, data] : tables) {
    if (tag == "head") {
      // checkSumAdjustment has to be zero while head's own checksum and that of the whole file are
      // taken; the real value is patched in at the end.
      Put32(data, 8, 0);
      headOffset = offset;
    }
    // The directory records the length without padding, so it is taken before the data is filled
    // up to a multiple of 4. The checksum covers the padded data.
    const uint32_t length = uint32_t(data.size());
    data.resize((data.size() + 3) & ~size_t(3), 0);
    const uint32_t sum = TFontFileBinaryTable::CalculateCheckSum(data);
    for (size_t i = 0; i < 4; ++i) out.push_back(i < tag.size() ? uint8_t(tag[i]) : uint8_t(' '));
    Append32(out, sum);
    Append32(out, offset);
    Append32(out, length);
    body.insert(body.end(), data.begin(), data.end());
    offset += uint32_t(data.size());
  }
  out.insert(out.end(), body.begin(), body.end());
  // Needs the complete file, directory included, so it comes last. It makes the checksum of the
  // whole file come out at the constant the sfnt format prescribes.
  if (headOffset) Put32(out, headOffset + 8, 0xB1B0AFBAu - TFontFileBinaryTable::CalculateCheckSum(out));
  return out;
}

// The subset program: the planned glyphs with their advances, the cmap
// pairs (none for composite fonts) and the tables that hinting and metrics need.
std::vector<uint8_t> BuildProgram(const TSourceFont& source, TGlyphPlan& plan, const std::map<uint16_t, uint16_t>* cmap,
                                  uint8_t cmapEncoding) {
  // Build has to run before anything is counted or read from the plan, since it appends the
  // component glyphs. From here on glyphs[i] and planned[i] describe the same new glyph.
  const std::vector<std::vector<uint8_t>> glyphs = plan.Build();
  const auto& planned = plan.Glyphs();
  const uint16_t count = uint16_t(glyphs.size());
  std::map<std::string, std::vector<uint8_t>> tables;
  std::vector<uint8_t> glyf, loca, hmtx;
  uint16_t maxAdvance = 0;
  for (uint16_t i = 0; i < count; ++i) {
    // Each offset is written before its glyph is added, so an empty glyph gets the same offset as
    // the next one. Padding counts towards the following offset: a glyph of 13 bytes moves it by
    // 16.
    Append32(loca, uint32_t(glyf.size()));
    glyf.insert(glyf.end(), glyphs[i].begin(), glyphs[i].end());
    glyf.resize((glyf.size() + 3) & ~size_t(3), 0);
    // The advance comes from the plan, so it follows the document's widths; the bearing stays that
    // of the source outline.
    Append16(hmtx, planned[i].Advance);
    Append16(hmtx, uint16_t(source.LeftSideBearing(planned[i].Source)));
    maxAdvance = std::max(maxAdvance, planned[i].Advance);
  }
  // loca has one entry more than there are glyphs; the extra one marks the end of the last glyph.
  Append32(loca, uint32_t(glyf.size()));
  std::vector<uint8_t> head = source.Table("head");
  // The offsets above are 32-bit, whatever format the source font used.
  Put16(head, 50, 1);
  std::vector<uint8_t> hhea = source.Table("hhea");
  // hhea and maxp must agree with the tables just built: offset 10 is the largest advance, offset
  // 34 the number of full hmtx pairs (every glyph has one here), and offset 4 of maxp the glyph
  // count. The other fields stay as in the source.
  Put16(hhea, 10, maxAdvance);
  Put16(hhea, 34, count);
  std::vector<uint8_t> maxp = source.Table("maxp");
  Put16(maxp, 4, count);
  tables["head"] = std::move(head);
  tables["hhea"] = std::move(hhea);
  tables["maxp"] = std::move(maxp);
  tables["hmtx"] = std::move(hmtx);
  tables["loca"] = std::move(loca);
  tables["glyf"] = std::move(glyf);
  // Glyph instructions call functions in fpgm and read values from "cvt ", so these are copied
  // whole rather than cut to the subset. Tables the source lacks are left out.
  for (const char* tag : {"cvt ", "fpgm", "prep", "OS/2"})
    if (!source.Table(tag).empty()) tables[tag] = source.Table(tag);
  // post 3.0: no glyph names, the source's angle, underline and pitch.
  std::vector<uint8_t> post(32, 0);
  Put32(post, 0, 0x00030000);
  const auto& sourcePost = source.Table("post");
  // Bytes 4 to 15 hold the italic angle, the underline position and thickness and the fixed-pitch
  // flag. The memory fields after them stay 0.
  if (sourcePost.size() >= 16) std::copy(sourcePost.begin() + 4, sourcePost.begin() + 16, post.begin() + 4);
  tables["post"] = std::move(post);
  if (cmap) tables["cmap"] = MakeCMap(cmapEncoding, *cmap);
  return WriteSfnt(std::move(tables));
}

// Six capital letters from the name and the glyphs.
QString SubsetTag(const QString& name, const std::vector<uint8_t>& program) {
  // The tag depends on nothing but the name and the program's bytes, so embedding the same subset
  // under the same name gives the same tag again, and different subsets of one font normally get
  // different ones.
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&](uint8_t b) { hash = (hash ^ b) * 1099511628211ull; };
  for (QChar ch : name) {
    mix(uint8_t(ch.unicode()));
    mix(uint8_t(ch.unicode() >> 8));
  }
  for (uint8_t b : program) mix(b);
  QString tag;
  // Takes base-26 digits, lowest first: a hash of 28 would give C (2), then B (1), then four times
  // A, so "CBAAAA".
  for (int i = 0; i < 6; ++i) {
    tag += QChar(char16_t(u'A' + hash % 26));
    hash /= 26;
  }
  return tag;
}

// Follows a reference through the repository or takes a direct value as it is; null and values
// that are no dictionary give nullptr. The pointer carries no ownership, so the holder of the
// dictionary must keep it alive.
TPDFDictionary* ResolveDictionary(TPDFDocumentRepository& repository, TPDFBase* value) {
  if (!value) return nullptr;
  if (value->ObjectType() == otIndirectReference) return repository.GetDictionary(value->Number());
  return dynamic_cast<TPDFDictionary*>(value);
}

// Deflates the data, completes the caller's dictionary with Filter and Length, and returns the
// number of the new object. Length is the compressed size; callers that need the plain size in the
// file set Length1 themselves beforehand.
int32_t AddStream(TPDFDocumentRepository& repository, const std::vector<uint8_t>& data, TPDFDictionary* dictionary) {
  dictionary->AddName("Filter", "FlateDecode");
  const std::vector<uint8_t> deflated = PDFDeflate(data);
  dictionary->Add("Length", int32_t(deflated.size()));
  TPDFRef<TPDFStream> stream(new TPDFStream(deflated, dictionary));
  return repository.AddSlot(stream.Get());
}

std::string Latin1(const QString& text) { return text.toLatin1().toStdString(); }

// A ToUnicode CMap of one-byte codes.
std::vector<uint8_t> MakeSimpleToUnicode(const std::map<uint8_t, QString>& texts) {
  // Each entry pairs a code with the UTF-16 units of its text in hex: code 0x41 showing "A"
  // becomes "<41> <0041>", and a ligature with the text "fi" maps to <00660069>.
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n<< /Registry (Adobe) "
      "/Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  std::vector<std::pair<uint8_t, QString>> items(texts.begin(), texts.end());
  char buffer[16];
  // A bfchar block may hold at most 100 entries, so 230 codes are written as blocks of 100, 100
  // and 30.
  for (size_t start = 0; start < items.size(); start += 100) {
    const size_t end = std::min(items.size(), start + 100);
    out += std::to_string(end - start) + " beginbfchar\n";
    for (size_t i = start; i < end; ++i) {
      std::snprintf(buffer, sizeof buffer, "<%02X> <", items[i].first);
      out += buffer;
      // Goes by UTF-16 unit, not by character, so a character outside the basic plane comes out as
      // its surrogate pair in 8 digits, as ToUnicode expects.
      for (QChar unit : items[i].second) {
        std::snprintf(buffer, sizeof buffer, "%04X", unsigned(unit.unicode()));
        out += buffer;
      }
      out += ">\n";
    }
    out += "endbfchar\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return std::vector<uint8_t>(out.begin(), out.end());
}

// Fills the keys a descriptor needs from the program where they are missing
// and points it at the program.
void CompleteDescriptor(TPDFDictionary& descriptor, const TSourceFont& source, const QString& fontName,
                        int32_t programNumber, int32_t flags) {
  // Converts font units to the thousandths of an em that descriptors use: in a font of 2048 units,
  // 1434 becomes about 700.
  const double k = 1000.0 / source.UnitsPerEm;
  const auto& head = source.Table("head");
  const auto& hhea = source.Table("hhea");
  const auto& os2 = source.Table("OS/2");
  const auto& post = source.Table("post");
  // Type, FontName, Flags and the program reference are always rewritten, as they must match the
  // new program. The metrics below are added only where the document gave none, so its own values
  // survive.
  descriptor.AddName("Type", "FontDescriptor");
  descriptor.AddName("FontName", Latin1(fontName));
  descriptor.Add("Flags", flags);
  // A descriptor may name only one program, so references of the other kinds go before FontFile2
  // is set. EmbedCompositeCFF moves the reference to FontFile3 afterwards.
  descriptor.Remove("FontFile");
  descriptor.Remove("FontFile3");
  // Glyph lists of another program would be wrong for this one.
  descriptor.Remove("CharSet");
  descriptor.Remove("CIDSet");
  descriptor.AddReference("FontFile2", programNumber, 0);
  if (!descriptor.GetValue("FontBBox")) {
    // head keeps its box as four signed 16-bit values from offset 36: xMin, yMin, xMax, yMax.
    // Without the int16_t cast a negative edge would turn into a large positive one.
    const double box[4] = {std::round(int16_t(Get16(head, 36)) * k), std::round(int16_t(Get16(head, 38)) * k),
                           std::round(int16_t(Get16(head, 40)) * k), std::round(int16_t(Get16(head, 42)) * k)};
    descriptor.Add("FontBBox", TPDFRef<TPDFBase>(new TPDFArray(std::span<const double>(box, 4))));
  }
  if (!descriptor.GetValue("ItalicAngle"))
    descriptor.Add("ItalicAngle", post.size() >= 8 ? double(int32_t(Get32(post, 4))) / 65536.0 : 0.0);
  if (!descriptor.GetValue("Ascent")) descriptor.Add("Ascent", std::round(int16_t(Get16(hhea, 4)) * k));
  if (!descriptor.GetValue("Descent")) descriptor.Add("Descent", std::round(int16_t(Get16(hhea, 6)) * k));
  if (!descriptor.GetValue("CapHeight")) {
    // The capital height at offset 88 exists only from version 2 of OS/2 on. Without it, or when
    // it is not positive, nine tenths of the ascender stand in: 900 gives 810.
    double cap = os2.size() >= 90 && Get16(os2, 0) >= 2 ? int16_t(Get16(os2, 88)) * k : 0;
    if (cap <= 0) cap = std::round(int16_t(Get16(hhea, 4)) * k * 0.9);
    descriptor.Add("CapHeight", std::round(cap));
  }
  if (!descriptor.GetValue("StemV")) {
    const uint16_t weight = os2.size() >= 6 ? Get16(os2, 4) : 400;
    // An estimate of the stem width from the weight class, in integer division: weight 400 gives
    // 50 + 44 = 94, weight 700 gives 50 + 136 = 186. A font without a usable OS/2 table counts as
    // 400.
    descriptor.Add("StemV", int32_t(50 + weight * weight / 3600));
  }
}

// The descendant's descriptor, made where it has none, completed from the
// program (a font without either flag is taken as symbolic).
TPDFDictionary* CompleteDescendantDescriptor(TPDFDocumentRepository& repository, TPDFDictionary& descendant,
                                             const TSourceFont& source, const QString& baseFont,
                                             int32_t programNumber) {
  TPDFDictionary* descriptor = ResolveDictionary(repository, descendant.GetValue("FontDescriptor"));
  int32_t flags = descriptor ? descriptor->GetInteger("Flags", 0) : 0;
  if (!(flags & (PDFFontFlagSymbolic | PDFFontFlagNonSymbolic))) flags |= PDFFontFlagSymbolic;
  if (!descriptor) {
    TPDFRef<TPDFDictionary> made = repository.CreateDictionary();
    // AddSlot gives the new dictionary a number for the reference. `made` ends with this block
    // while `descriptor` is still used, so the code relies on the repository to keep the object.
    descendant.AddReference("FontDescriptor", repository.AddSlot(made.Get()), 0);
    descriptor = made.Get();
  }
  CompleteDescriptor(*descriptor, source, baseFont, programNumber, flags);
  return descriptor;
}

// Takes an existing subset tag off, so that the callers do not put a second one in front of it.
// When nothing is left as the name, the whole string is used.
QString Unprefixed(const QString& baseFont) {
  QString tag, name;
  TPDFCustomFont::ParseBaseFontName(baseFont, tag, name);
  return name.isEmpty() ? baseFont : name;
}

// Turns a PDF width in thousandths into font units: 556 in a font of 2048 units is 1138.7, stored
// as 1139. Infinite or undefined widths and negative ones give 0, and large ones stop at what hmtx
// can hold.
uint16_t AdvanceOf(double width, uint32_t unitsPerEm) {
  if (!std::isfinite(width)) return 0;
  const double units = std::round(width * unitsPerEm / 1000.0);
  return uint16_t(std::clamp(units, 0.0, 65535.0));
}

// Glyphs are chosen by the first character only, so a code whose text is "fi" looks for the glyph
// of "f". Surrogate pairs are joined first. Empty text gives 0, which GlyphOf treats as not found.
char32_t FirstCodePoint(const QString& text) {
  const QList<uint> points = text.toUcs4();
  return points.isEmpty() ? 0 : char32_t(points.front());
}

// The Unicode value each code of a simple font shows: its glyph name's,
// else its text's; a symbolic TrueType font without an encoding shows its
// codes as Latin-1 (the codes of its (3,0) cmap). `symbolic`: some code has
// no glyph name with a Unicode value.
struct TSimpleCodes {
  // Holds only codes whose glyph name has a Unicode value; EmbedSimple writes its Differences from
  // it.
  std::map<uint8_t, QString> Names;
  // Codes without an entry here have no known character and end up among the missing codes.
  std::map<uint8_t, char32_t> Unicode;
  std::map<uint8_t, QString> Texts;
  bool Symbolic = false;
};

TSimpleCodes SimpleCodes(TPDFSimpleFont& font, const std::set<uint8_t>& codes) {
  TSimpleCodes out;
  const TPDFSimpleFontEncoding* encoding = font.SimpleEncoding();
  for (uint8_t code : codes) {
    // A font without an encoding gives an empty name for each code, so all its codes take the
    // second branch and the font is treated as symbolic.
    const QString name = encoding ? encoding->GetGlyphName(code) : QString();
    uint16_t value = 0;
    if (!name.isEmpty() && name != QLatin1String(".notdef") && TPDFUnicodeConverter::TryGetGlyphCode(name, value) &&
        value != 0) {
      out.Names[code] = name;
      out.Unicode[code] = value;
      out.Texts[code] = QString(QChar(value));
    } else {
      // One such code is enough to make the whole font symbolic, since a font is embedded with a
      // single kind of cmap.
      out.Symbolic = true;
      const uint8_t byte = code;
      const QString text = PDFGetCodeText(font, std::span<const uint8_t>(&byte, 1), code, false);
      if (!text.isEmpty()) {
        out.Texts[code] = text;
        out.Unicode[code] = FirstCodePoint(text);
      } else if (!encoding) {
        // Used only when there is neither text nor encoding. With an encoding but no text the code
        // gets no Unicode value, because a guess could show a wrong letter.
        out.Unicode[code] = code;  // a symbolic TrueType font's codes, read as Latin-1
      }
    }
  }
  return out;
}

// The code points the font shows: one per code (0 where none is known).
std::vector<char32_t> ShownCodePoints(TPDFCustomFont& font, std::span<const TPDFGlyphCode> usedCodes,
                                      const std::set<uint8_t>& simpleCodes) {
  // Unknown characters stay in the list as 0. They count towards its size but never as covered, so
  // a font with such codes is never reported as fully covered.
  std::vector<char32_t> points;
  if (auto* simple = dynamic_cast<TPDFSimpleFont*>(&font)) {
    const TSimpleCodes codes = SimpleCodes(*simple, simpleCodes);
    for (uint8_t code : simpleCodes) {
      auto it = codes.Unicode.find(code);
      points.push_back(it == codes.Unicode.end() ? 0 : it->second);
    }
  } else if (auto* composite = dynamic_cast<TPDFType0Font*>(&font)) {
    // Repeated codes count once, so a character shown often weighs no more than one shown a single
    // time when the candidates are compared.
    std::set<uint32_t> seen;
    for (const TPDFGlyphCode& code : usedCodes)
      if (code.Code <= 0xFFFF && seen.insert(code.Code).second)
        points.push_back(FirstCodePoint(PDFGetCodeText(*composite, code.Bytes, code.Code)));
  }
  return points;
}

// Families that keep the metrics of common fonts documents name without
// embedding them (the unprefixed name without blanks, letter case ignored,
// compared at its start).
QString MetricCompatibleFamily(const QString& baseFont) {
  // The table is searched from the start and the first prefix wins, so longer names have to stand
  // before their own beginnings: "ArialNarrow" before "Arial", "CourierNew" before "Courier".
  // "Times New Roman,Bold" becomes "TimesNewRoman,Bold" and matches "TimesNewRoman".
  QString name = Unprefixed(baseFont);
  name.remove(QLatin1Char(' '));
  static const std::pair<const char*, const char*> families[] = {
      {"ArialNarrow", "Liberation Sans Narrow"}, {"ArialBlack", "DejaVu Sans"}, {"Arial", "Liberation Sans"},
      {"Helvetica", "Liberation Sans"},         {"TimesNewRoman", "Liberation Serif"}, {"Times", "Liberation Serif"},
      {"CourierNew", "Liberation Mono"},        {"Courier", "Liberation Mono"},   {"Calibri", "Carlito"},
      {"Cambria", "Caladea"},                   {"Verdana", "DejaVu Sans"},       {"Tahoma", "DejaVu Sans"},
      {"Georgia", "DejaVu Serif"},              {"Consolas", "DejaVu Sans Mono"}, {"LucidaConsole", "DejaVu Sans Mono"}};
  for (const auto& [prefix, family] : families)
    if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) return QString::fromLatin1(family);
  return QString();
}

// Of the candidates with outlines of the kind, the first that has glyphs
// for the most of the code points shown; answers how many it has.
size_t ChooseSource(const std::vector<TPDFFontSubstitute>& candidates, const char* outlines,
                    const std::vector<char32_t>& shown, TSourceFont& source, TPDFFontSubstitute& chosen) {
  // Several requests may lead to the same installed file. Each face, meaning file and index, is
  // read and measured once.
  std::set<std::pair<QString, int32_t>> tried;
  size_t best = 0;
  for (const TPDFFontSubstitute& candidate : candidates) {
    if (!candidate.IsValid() || !tried.emplace(candidate.File, candidate.Index).second) continue;
    TSourceFont loaded;
    if (!loaded.Load(candidate.File, candidate.Index, outlines)) continue;
    size_t covered = 0;
    for (char32_t point : shown) covered += point != 0 && loaded.GlyphOf(point) != 0;
    // Strictly more is required, so among equals the earlier candidate stays. When nothing is
    // covered, `source` and `chosen` are left as they came.
    if (covered > best) {
      best = covered;
      source = std::move(loaded);
      chosen = candidate;
      // No later candidate can do better than all the code points, which spares reading further
      // font files.
      if (covered == shown.size()) break;
    }
  }
  return best;
}

// Chooses the installed TrueType font that has glyphs for the most of the
// code points shown, in this order of candidates (the first of equal ones
// wins): the font's own fontconfig substitute, the metric-compatible family
// of its name, the family of its kind (serif, fixed pitch), the fallback
// family, and the wide families DejaVu Sans and DejaVu Serif; each with the
// font's weight and slant. False when no candidate has any of the glyphs.
bool LoadProgramSource(const TPDFCustomFont& font, const TPDFFontEmbeddingOptions& options,
                       const std::vector<char32_t>& shown, TSourceFont& source, TPDFFontSubstitute& chosen,
                       size_t& covered) {
  std::vector<TPDFFontSubstitute> candidates;
  candidates.push_back(TPDFGDIFontSubstitutionHelper::FindSubstitute(font));
  TPDFSubstituteRequest request = TPDFGDIFontSubstitutionHelper::GetFamilyInfos(font);
  // Takes over the traits of the document's font; only Family is replaced for each lookup below.
  // Lang is cleared so that the lookups go by family and not by language.
  request.Lang.clear();
  std::vector<QString> families;
  // Empty for a name that is not in the table; the loop below skips empty families.
  families.push_back(MetricCompatibleFamily(font.BaseFont()));
  if (options.UseFamilyOfKind) {
    const TPDFCustomFontDescriptor* descriptor = font.FontDescriptor();
    const bool serif = descriptor && (descriptor->Flags() & PDFFontFlagSerif);
    // Fixed pitch goes before serif, because the widths of such a font matter more for the look of
    // a line than its serifs.
    if (font.FixedPitch()) families.push_back(QStringLiteral("Courier New"));
    else if (serif) families.push_back(QStringLiteral("Times New Roman"));
  }
  families.push_back(options.FallbackFamily);
  families.push_back(QStringLiteral("DejaVu Sans"));
  families.push_back(QStringLiteral("DejaVu Serif"));
  for (const QString& family : families) {
    if (family.isEmpty()) continue;
    request.Family = family;
    candidates.push_back(TPDFGDIFontSubstitutionHelper::FindSubstitute(request));
  }
  covered = ChooseSource(candidates, "glyf", shown, source, chosen);
  return covered > 0;
}

// For composite fonts whose characters no TrueType font has: the installed
// OpenType fonts with CFF outlines of the font's script (fontconfig's
// substitute for its language, then the Noto CJK family of its kind).
size_t LoadCFFProgramSource(const TPDFCustomFont& font, const std::vector<char32_t>& shown, TSourceFont& source,
                            TPDFFontSubstitute& chosen) {
  // Candidates by region are added only when the request carries one of the four languages. For
  // other fonts the plain substitute is the only one tried.
  std::vector<TPDFFontSubstitute> candidates;
  candidates.push_back(TPDFGDIFontSubstitutionHelper::FindSubstitute(font));
  TPDFSubstituteRequest request = TPDFGDIFontSubstitutionHelper::GetFamilyInfos(font);
  const TPDFCustomFontDescriptor* descriptor = font.FontDescriptor();
  const bool serif = descriptor && (descriptor->Flags() & PDFFontFlagSerif);
  static const std::pair<const char*, const char*> regions[] = {
      {"ja", "JP"}, {"zh-cn", "SC"}, {"zh-tw", "TC"}, {"ko", "KR"}};
  for (const auto& [lang, region] : regions) {
    if (request.Lang != QLatin1String(lang)) continue;
    // The matching kind comes first and the other one serves as a fallback: a Japanese serif font
    // asks for "Noto Serif CJK JP", then "Noto Sans CJK JP". The order matters, since ChooseSource
    // prefers the earlier of equals.
    for (const char* kind : {serif ? "Serif" : "Sans", serif ? "Sans" : "Serif"}) {
      request.Family = QStringLiteral("Noto %1 CJK %2").arg(QLatin1String(kind), QLatin1String(region));
      candidates.push_back(TPDFGDIFontSubstitutionHelper::FindSubstitute(request));
    }
  }
  return ChooseSource(candidates, "CFF ", shown, source, chosen);
}

void EmbedSimple(TPDFDocumentRepository& repository, TPDFDictionary& fontDictionary, TPDFSimpleFont& font,
                 const std::set<uint8_t>& codes, TSourceFont& source, TPDFFontEmbeddingResult& result) {
  // The glyph name and its Unicode value of each code; the text otherwise.
  TSimpleCodes shown = SimpleCodes(font, codes);
  // `codes` must not be empty, as its first and last elements are read for the widths;
  // PDFEmbedFontProgram sees to that. The names below are references into `shown`, so
  // unicode[code] works on the same map that widthOf searches.
  std::map<uint8_t, QString>& names = shown.Names;
  std::map<uint8_t, char32_t>& unicode = shown.Unicode;
  std::map<uint8_t, QString>& texts = shown.Texts;
  // Starts from what the names say and may still be switched on below because of widths. It
  // decides the cmap, the Encoding entry and the descriptor's flags together, and those three must
  // agree.
  bool symbolic = shown.Symbolic;
  // The width of a code: the font's (its "Widths", or the standard metrics
  // of its name), else the substitute's own advance of the glyph shown, so
  // that a font without widths does not draw every glyph at one place.
  const bool fontWidths = !font.Widths().empty();
  auto widthOf = [&](int32_t code) -> double {
    const double given = font.GetCharacterWidth(code);
    // A width of 0 from the font's own table is believed unless the font falls back on default
    // widths; only then is the substitute's advance used. An advance of 1139 in a font of 2048
    // units becomes about 556.
    if (fontWidths && (given > 0 || !font.UseDefaultWidths())) return given;
    auto it = unicode.find(uint8_t(code));
    const uint32_t glyph = it == unicode.end() ? 0 : source.GlyphOf(it->second);
    return glyph ? source.Advance(glyph) * 1000.0 / source.UnitsPerEm : given;
  };
  // Two codes of one Unicode value but different widths need two glyphs,
  // which only codes (not Unicode values) can tell apart.
  if (!symbolic) {
    // Example: codes 32 and 160 both named "space", with widths 250 and 500. A Unicode cmap has
    // one entry for U+0020 and could give only one of the advances, so the font is switched to a
    // cmap by code.
    std::map<char32_t, uint16_t> advances;
    for (uint8_t code : codes) {
      const uint16_t advance = AdvanceOf(widthOf(code), source.UnitsPerEm);
      auto [it, inserted] = advances.emplace(unicode[code], advance);
      if (!inserted && it->second != advance) symbolic = true;
    }
  }
  TGlyphPlan plan(source);
  std::map<uint16_t, uint16_t> cmap;
  for (uint8_t code : codes) {
    auto it = unicode.find(code);
    const uint32_t glyph = it == unicode.end() ? 0 : source.GlyphOf(it->second);
    uint16_t id = 0;
    if (glyph == 0) result.MissingCodes.push_back(code);
    else id = plan.Add(glyph, AdvanceOf(widthOf(code), source.UnitsPerEm));
    if (id == 0) continue;
    // A symbolic font is addressed through a (3,0) cmap at 0xF000 plus the code, so code 0x41 sits
    // at 0xF041. Otherwise the key is the Unicode value, which fits 16 bits because it came from
    // TryGetGlyphCode.
    cmap[symbolic ? uint16_t(0xF000 + code) : uint16_t(unicode[code])] = id;
  }
  // Only .notdef is planned. Up to this point neither the font dictionary nor the repository has
  // been changed, so returning leaves the document as it was.
  if (plan.Glyphs().size() <= 1) {
    result.Error = QStringLiteral("The installed font has none of the glyphs shown");
    return;
  }
  // Widths: the dictionary's, or written as the program's advances.
  TPDFArray* widths = nullptr;
  if (!fontDictionary.TryGetArray("Widths", widths) || !widths) {
    // Widths must cover every code from FirstChar to LastChar without gaps, so codes in between
    // that are not shown get a value too. It comes from widthOf, like the program's advances,
    // which keeps the two in step.
    const uint8_t first = *codes.begin(), last = *codes.rbegin();
    TPDFRef<TPDFArray> made(new TPDFArray());
    for (int32_t c = first; c <= last; ++c) made->Add(widthOf(c));
    fontDictionary.Add("FirstChar", int32_t(first));
    fontDictionary.Add("LastChar", int32_t(last));
    fontDictionary.Add("Widths", TPDFRef<TPDFBase>(made));
  }
  const std::vector<uint8_t> program = BuildProgram(source, plan, &cmap, symbolic ? 0 : 1);
  // Read after BuildProgram, so that the components added there are counted.
  result.GlyphCount = int32_t(plan.Glyphs().size());
  const QString baseFont = SubsetTag(font.BaseFont(), program) + QLatin1Char('+') + Unprefixed(font.BaseFont());
  TPDFRef<TPDFDictionary> programDictionary = repository.CreateDictionary();
  programDictionary->Add("Length1", int32_t(program.size()));
  result.ProgramNumber = AddStream(repository, program, programDictionary.Get());
  result.BaseFont = baseFont;

  if (symbolic) {
    // Without an Encoding, readers go from the code straight to the (3,0) cmap. The glyph names
    // are lost with it, so the texts are kept in a ToUnicode map unless the font has one already.
    fontDictionary.Remove("Encoding");
    if (!fontDictionary.GetValue("ToUnicode") && !texts.empty()) {
      TPDFRef<TPDFDictionary> toUnicode = repository.CreateDictionary();
      fontDictionary.AddReference("ToUnicode", AddStream(repository, MakeSimpleToUnicode(texts), toUnicode.Get()), 0);
    }
  } else {
    std::string current;
    TPDFBase* value = fontDictionary.GetValue("Encoding");
    // Kept only when it is a plain name and one of the two encodings allowed for a nonsymbolic
    // TrueType font. Anything else is rewritten as WinAnsi plus Differences.
    const bool keep = value && fontDictionary.TryGetString("Encoding", current) && value->ObjectType() == otName &&
                      (current == "WinAnsiEncoding" || current == "MacRomanEncoding");
    if (!keep) {
      const TFontFileCustomEncoding& base = FontFileWinAnsiEncoding();
      TPDFRef<TPDFArray> differences(new TPDFArray());
      // No code follows -2, so the first difference always writes its code. After that a code is
      // written only where a run breaks: differences at 65, 66 and 70 give 65 /a /b 70 /c.
      int32_t next = -2;
      for (const auto& [code, name] : names) {
        if (base.NameOf(code) == name) continue;
        if (int32_t(code) != next) differences->Add(int32_t(code));
        differences->Add(TPDFRef<TPDFBase>(new TPDFName(Latin1(name))));
        next = code + 1;
      }
      TPDFRef<TPDFDictionary> made = repository.CreateDictionary();
      made->AddName("Type", "Encoding");
      made->AddName("BaseEncoding", "WinAnsiEncoding");
      if (differences->Count() > 0) made->Add("Differences", TPDFRef<TPDFBase>(differences));
      fontDictionary.Add("Encoding", TPDFRef<TPDFBase>(made));
    }
  }
  // The dictionary may have been of another simple kind, such as Type1. Its program is TrueType
  // now, and the subtype has to say so.
  fontDictionary.AddName("Subtype", "TrueType");
  fontDictionary.AddName("BaseFont", Latin1(baseFont));
  TPDFDictionary* descriptor = ResolveDictionary(repository, fontDictionary.GetValue("FontDescriptor"));
  int32_t flags = descriptor ? descriptor->GetInteger("Flags", 0) : 0;
  // Exactly one of the two flags may be set, so both are cleared before the right one is added.
  flags &= ~(PDFFontFlagSymbolic | PDFFontFlagNonSymbolic);
  flags |= symbolic ? PDFFontFlagSymbolic : PDFFontFlagNonSymbolic;
  if (!descriptor) {
    TPDFRef<TPDFDictionary> made = repository.CreateDictionary();
    // Pitch and slant are taken from the font only for a new descriptor; an existing one keeps its
    // own flags for them.
    if (font.FixedPitch()) flags |= PDFFontFlagFixedPitch;
    if (font.Italic()) flags |= PDFFontFlagItalic;
    const int32_t number = repository.AddSlot(made.Get());
    fontDictionary.AddReference("FontDescriptor", number, 0);
    descriptor = made.Get();
  }
  CompleteDescriptor(*descriptor, source, baseFont, result.ProgramNumber, flags);
}

void EmbedComposite(TPDFDocumentRepository& repository, TPDFDictionary& fontDictionary, TPDFType0Font& font,
                    std::span<const TPDFGlyphCode> usedCodes, TSourceFont& source, TPDFFontEmbeddingResult& result) {
  // The codes in the page content stay as they are. Only the way from a CID to a glyph changes,
  // through a new CIDToGIDMap on the descendant font.
  TPDFArray* descendants = nullptr;
  TPDFDictionary* descendant = nullptr;
  TPDFBase* element = nullptr;
  if (fontDictionary.TryGetArray("DescendantFonts", descendants) && descendants && descendants->Count() > 0)
    element = descendants->GetElement(0);
  descendant = ResolveDictionary(repository, element);
  if (!descendant) {
    result.Error = QStringLiteral("The font has no descendant font");
    return;
  }
  TGlyphPlan plan(source);
  std::map<uint32_t, uint16_t> cidToGlyph;
  std::set<uint32_t> seen;
  for (const TPDFGlyphCode& code : usedCodes) {
    // The code value serves as the CID, and the map written below is indexed by 16-bit CIDs, so
    // larger values are passed over. A repeated code is handled once.
    if (code.Code > 0xFFFF || !seen.insert(code.Code).second) continue;
    const char32_t cp = FirstCodePoint(PDFGetCodeText(font, code.Bytes, code.Code));
    const uint32_t glyph = source.GlyphOf(cp);
    if (glyph == 0) {
      result.MissingCodes.push_back(code.Code);
      continue;
    }
    // Two CIDs with the same character and advance share a new glyph; with different advances each
    // gets its own.
    cidToGlyph[code.Code] = plan.Add(glyph, AdvanceOf(font.GetCharacterWidth(int32_t(code.Code)), source.UnitsPerEm));
  }
  // Comes before any change to the dictionaries, so a failure leaves the font as it was.
  if (plan.Glyphs().size() <= 1) {
    result.Error = QStringLiteral("The installed font has none of the glyphs shown");
    return;
  }
  // No cmap is needed, as the CIDToGIDMap leads to the glyphs.
  const std::vector<uint8_t> program = BuildProgram(source, plan, nullptr, 0);
  result.GlyphCount = int32_t(plan.Glyphs().size());
  const uint32_t maxCID = cidToGlyph.empty() ? 0 : cidToGlyph.rbegin()->first;
  // Two big-endian bytes per CID from 0 up to the largest one used: with 100 as the largest, 202
  // bytes, and the glyph of CID 100 at byte 200. CIDs not shown keep 0 and lead to .notdef.
  std::vector<uint8_t> map(size_t(maxCID + 1) * 2, 0);
  for (const auto& [cid, glyph] : cidToGlyph) Put16(map, size_t(cid) * 2, glyph);
  const QString baseFont = SubsetTag(font.BaseFont(), program) + QLatin1Char('+') + Unprefixed(font.BaseFont());
  TPDFRef<TPDFDictionary> programDictionary = repository.CreateDictionary();
  programDictionary->Add("Length1", int32_t(program.size()));
  result.ProgramNumber = AddStream(repository, program, programDictionary.Get());
  result.BaseFont = baseFont;
  TPDFRef<TPDFDictionary> mapDictionary = repository.CreateDictionary();
  descendant->AddReference("CIDToGIDMap", AddStream(repository, map, mapDictionary.Get()), 0);
  descendant->AddName("Subtype", "CIDFontType2");
  // The Type 0 font and its descendant both get the new name, so that they agree with the
  // descriptor's FontName.
  descendant->AddName("BaseFont", Latin1(baseFont));
  fontDictionary.AddName("BaseFont", Latin1(baseFont));
  CompleteDescendantDescriptor(repository, *descendant, source, baseFont, result.ProgramNumber);
}

// A composite font over an OpenType font with CFF outlines of the Identity
// collection (its CIDs are its glyph numbers): the descendant becomes a
// CIDFontType0 whose program is the CFF subset ("FontFile3" /CIDFontType0C),
// and the font's CMap is replaced by an embedded one that maps each code
// shown to the glyph's CID, so the content stays as it is; the font gets a
// "ToUnicode" of the codes' texts when it has none.
void EmbedCompositeCFF(TPDFDocumentRepository& repository, TPDFDictionary& fontDictionary, TPDFType0Font& font,
                       std::span<const TPDFGlyphCode> usedCodes, TSourceFont& source,
                       TPDFFontEmbeddingResult& result) {
  TPDFArray* descendants = nullptr;
  TPDFBase* element = nullptr;
  if (fontDictionary.TryGetArray("DescendantFonts", descendants) && descendants && descendants->Count() > 0)
    element = descendants->GetElement(0);
  TPDFDictionary* descendant = ResolveDictionary(repository, element);
  if (!descendant) {
    result.Error = QStringLiteral("The font has no descendant font");
    return;
  }
  // What is known about one code of the content. Glyph is the source font's glyph number, 0 when
  // it has none, and it doubles as the code's new CID.
  struct TShownCode {
    uint32_t Glyph = 0;
    QString Text;
    double Width = 0;
  };
  // Keyed by the bytes of the code and not by its value, since the new CMap is written in bytes
  // and codes of different lengths are different codes.
  std::map<std::vector<uint8_t>, TShownCode> shown;
  std::set<int32_t> keep = {0};
  for (const TPDFGlyphCode& code : usedCodes) {
    // CMap codes have one to four bytes; the emptiness test also protects the end() - 1 and back()
    // further down.
    if (code.Bytes.empty() || code.Bytes.size() > 4 || shown.count(code.Bytes)) continue;
    TShownCode item;
    item.Text = PDFGetCodeText(font, code.Bytes, code.Code);
    item.Glyph = source.GlyphOf(FirstCodePoint(item.Text));
    item.Width = font.GetCharacterWidth(int32_t(code.Code));
    // A code without a glyph still enters `shown`. It is then mapped to CID 0 and keeps its text,
    // so it can be copied or searched although it is drawn as .notdef.
    if (item.Glyph == 0) result.MissingCodes.push_back(code.Code);
    else keep.insert(int32_t(item.Glyph));
    shown.emplace(code.Bytes, item);
  }
  if (keep.size() <= 1) {
    result.Error = QStringLiteral("The installed font has none of the glyphs shown");
    return;
  }
  TCFFBytes program;
  try {
    // The new CMap and the widths below use the source glyph numbers as CIDs, so the subset has to
    // answer to those same numbers. This depends on the Identity collection of the program.
    program = CFFCreateSubset(source.Table("CFF "), keep);
  } catch (const std::bad_alloc&) {
    // Running out of memory is passed on to the caller. Any other failure of the cut becomes an
    // error text, and at this point nothing in the document has been changed.
    throw;
  } catch (const std::exception& error) {
    result.Error = QStringLiteral("The installed font's CFF program cannot be cut: %1").arg(QString::fromUtf8(error.what()));
    return;
  }
  result.GlyphCount = int32_t(keep.size());
  const QString baseFont = SubsetTag(font.BaseFont(), program) + QLatin1Char('+') + Unprefixed(font.BaseFont());
  TPDFRef<TPDFDictionary> programDictionary = repository.CreateDictionary();
  programDictionary->AddName("Subtype", "CIDFontType0C");
  result.ProgramNumber = AddStream(repository, program, programDictionary.Get());
  result.BaseFont = baseFont;

  // Writes a code as a PostScript hex string: bytes 0A FF become "<0AFF>".
  auto hex = [](const std::vector<uint8_t>& bytes) {
    std::string out = "<";
    static const char digits[] = "0123456789ABCDEF";
    for (uint8_t b : bytes) {
      out += digits[b >> 4];
      out += digits[b & 15];
    }
    return out + ">";
  };
  // Code-space ranges: one per leading bytes of the codes shown, over the
  // last bytes they end with (a byte box that is also an interval, as every
  // reader takes it); the codes come from a CMap, so none is the start of another.
  std::map<std::vector<uint8_t>, std::pair<uint8_t, uint8_t>> lasts;
  for (const auto& [bytes, item] : shown) {
    (void)item;
    // Groups the codes by all bytes but the last. Codes 8140, 817E and 8250 give lead 81 with last
    // bytes 40 to 7E and lead 82 with 50 to 50.
    const std::vector<uint8_t> lead(bytes.begin(), bytes.end() - 1);
    auto [it, inserted] = lasts.emplace(lead, std::make_pair(bytes.back(), bytes.back()));
    if (inserted) continue;
    it->second.first = std::min(it->second.first, bytes.back());
    it->second.second = std::max(it->second.second, bytes.back());
  }
  std::vector<std::string> ranges;
  for (const auto& [lead, last] : lasts) {
    std::vector<uint8_t> low = lead, high = lead;
    low.push_back(last.first);
    high.push_back(last.second);
    ranges.push_back(hex(low) + " " + hex(high));
  }
  // Codes of one length take the whole range of that length (readers that
  // look the text up by CID check the CIDs against the code space too).
  const size_t firstLength = shown.begin()->first.size();
  // For two-byte codes this leaves the single range <0000> <FFFF>. Codes of mixed lengths keep the
  // narrow ranges, as a full range of one length would cover the beginnings of codes of another.
  if (std::all_of(shown.begin(), shown.end(), [&](const auto& entry) { return entry.first.size() == firstLength; }))
    ranges = {hex(std::vector<uint8_t>(firstLength, 0x00)) + " " + hex(std::vector<uint8_t>(firstLength, 0xFF))};
  // Splits the lines into blocks of at most 100, the limit for one CMap operator, each opened by
  // its count. An empty list writes no block at all.
  auto blocks = [](const std::vector<std::string>& lines, const char* begin, const char* end) {
    std::string out;
    for (size_t start = 0; start < lines.size(); start += 100) {
      const size_t stop = std::min(lines.size(), start + 100);
      out += std::to_string(stop - start) + " " + begin + "\n";
      for (size_t i = start; i < stop; ++i) out += lines[i] + "\n";
      out += std::string(end) + "\n";
    }
    return out;
  };
  const QString cmapName = font.CompositeEncoding() ? font.CompositeEncoding()->CMapName() : QString();
  const int32_t wmode = cmapName.endsWith(QLatin1String("-V")) ? 1 : 0;
  const std::string name = Latin1(SubsetTag(cmapName, program)) + "-Identity";
  std::vector<std::string> cids;
  // The mapping itself: a code 0041 shown with source glyph 36 becomes "<0041> 36".
  for (const auto& [bytes, item] : shown) cids.push_back(hex(bytes) + " " + std::to_string(item.Glyph));
  const std::string cmap =
      "%!PS-Adobe-3.0 Resource-CMap\n/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo 3 dict dup begin\n/Registry (Adobe) def\n/Ordering (Identity) def\n/Supplement 0 def\nend def\n"
      "/CMapName /" + name + " def\n/CMapType 1 def\n/WMode " + std::to_string(wmode) + " def\n" +
      blocks(ranges, "begincodespacerange", "endcodespacerange") + blocks(cids, "begincidchar", "endcidchar") +
      "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  // Both the CMap and the descendant font need this system info, and the two must agree for the
  // CIDs to be valid. Each call makes a new dictionary, so the two are not shared.
  auto identity = [] {
    TPDFRef<TPDFDictionary> info(new TPDFDictionary());
    info->Add("Registry", TPDFRef<TPDFBase>(new TPDFString(std::string("Adobe"))));
    info->Add("Ordering", TPDFRef<TPDFBase>(new TPDFString(std::string("Identity"))));
    info->Add("Supplement", 0);
    return info;
  };
  TPDFRef<TPDFDictionary> cmapDictionary = repository.CreateDictionary();
  cmapDictionary->AddName("Type", "CMap");
  cmapDictionary->AddName("CMapName", name);
  cmapDictionary->Add("CIDSystemInfo", TPDFRef<TPDFBase>(identity()));
  // Repeats the WMode written in the CMap's text; the two values have to stay equal.
  cmapDictionary->Add("WMode", wmode);
  const int32_t cmapNumber = AddStream(repository, std::vector<uint8_t>(cmap.begin(), cmap.end()), cmapDictionary.Get());
  // The text of the codes, read through the CMap being replaced.
  if (!fontDictionary.GetValue("ToUnicode")) {
    std::vector<std::string> texts;
    for (const auto& [bytes, item] : shown) {
      if (item.Text.isEmpty()) continue;
      std::string units = "<";
      char buffer[8];
      for (QChar unit : item.Text) {
        std::snprintf(buffer, sizeof buffer, "%04X", unsigned(unit.unicode()));
        units += buffer;
      }
      texts.push_back(hex(bytes) + " " + units + ">");
    }
    const std::string toUnicode =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n<< /Registry (Adobe) "
        "/Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n" +
        blocks(ranges, "begincodespacerange", "endcodespacerange") + blocks(texts, "beginbfchar", "endbfchar") +
        "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    TPDFRef<TPDFDictionary> toUnicodeDictionary = repository.CreateDictionary();
    fontDictionary.AddReference(
        "ToUnicode",
        AddStream(repository, std::vector<uint8_t>(toUnicode.begin(), toUnicode.end()), toUnicodeDictionary.Get()), 0);
  }
  // Widths by the new CIDs.
  TPDFRef<TPDFArray> widths(new TPDFArray());
  std::map<uint32_t, double> byCid;
  // Several codes may show the same glyph and so share a CID, which can have only one width. The
  // first code in byte order supplies it.
  for (const auto& [bytes, item] : shown)
    if (item.Glyph != 0) byCid.emplace(item.Glyph, item.Width);
  for (const auto& [cid, width] : byCid) {
    // Each entry is a CID followed by an array with its width, for example 36 [556] 37 [610].
    widths->Add(int32_t(cid));
    TPDFRef<TPDFArray> one(new TPDFArray());
    one->Add(width);
    widths->Add(TPDFRef<TPDFBase>(one));
  }
  // This key belongs to CIDFontType2 only; a CIDFontType0 finds its glyphs by CID in the program
  // itself.
  descendant->Remove("CIDToGIDMap");
  descendant->AddName("Subtype", "CIDFontType0");
  descendant->AddName("BaseFont", Latin1(baseFont));
  descendant->Add("CIDSystemInfo", TPDFRef<TPDFBase>(identity()));
  // The old widths were listed by the old CIDs, so W has to change together with Encoding.
  descendant->Add("W", TPDFRef<TPDFBase>(widths));
  fontDictionary.AddReference("Encoding", cmapNumber, 0);
  fontDictionary.AddName("BaseFont", Latin1(baseFont));
  TPDFDictionary* descriptor = CompleteDescendantDescriptor(repository, *descendant, source, baseFont, result.ProgramNumber);
  // CompleteDescriptor has just entered the program as FontFile2, the key for TrueType. CFF data
  // belongs under FontFile3, so the reference is moved.
  descriptor->Remove("FontFile2");
  descriptor->AddReference("FontFile3", result.ProgramNumber, 0);
}

// A composite font of the Identity collection shows the glyph numbers of
// its own program. Without that program only a ToUnicode CMap that maps the
// codes to characters ("bfchar", "bfrange") tells what they are; a missing
// one, or a copy of the Identity CMap (CID ranges), does not.
bool ShowsUnknownGlyphNumbers(TPDFDocumentRepository& repository, TPDFDictionary& dictionary,
                              const TPDFType0Font& font) {
  // The collection comes from the descendant's system info; when that is empty or Identity, a
  // predefined CMap may still name a real one. With a real collection the CIDs stand for known
  // characters, so the answer is false. An unknown collection is treated like Identity.
  QString collection;
  if (const TPDFCIDSystemInfo* info = font.SystemInfo())
    if (!info->Ordering().isEmpty()) collection = info->Ordering();
  if (const auto* predefined = dynamic_cast<const TPDFPredefinedCompositeFontEncoding*>(font.Encoding());
      predefined && (collection.isEmpty() || collection == QLatin1String("Identity")))
    collection = predefined->Collection();
  if (!collection.isEmpty() && !collection.endsWith(QLatin1String("Identity"))) return false;
  TPDFBase* value = dictionary.GetValue("ToUnicode");
  if (value && value->ObjectType() == otIndirectReference) value = repository.FindObject(value->Number());
  // A ToUnicode that is no stream, such as the name of a predefined CMap, gives no characters.
  if (!value || value->ObjectType() != otStream) return true;
  const std::vector<uint8_t> data = static_cast<TPDFStream*>(value)->UncompressData(true, &repository);
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  // A plain search for the two operators in the decoded stream; the CMap is not parsed. One that
  // holds only CID ranges has neither of them.
  return text.find("beginbfchar") == std::string_view::npos && text.find("beginbfrange") == std::string_view::npos;
}

}  // namespace

// Asks the font object from the document's cache, so after a change to the dictionary
// PDFForgetDocumentFont has to be called first. Type 3 fonts and values that make no font answer
// false.
bool PDFFontHasProgram(TPDFDocumentRepository& repository, TPDFBase* font) {
  TPDFRef<TPDFCustomFont> made = PDFGetDocumentFont(&repository, font);
  if (!made) return false;
  if (auto* simple = dynamic_cast<TPDFSimpleFont*>(made.Get())) return simple->IsEmbedded();
  if (auto* composite = dynamic_cast<TPDFType0Font*>(made.Get())) return composite->IsEmbedded();
  return false;
}

TPDFFontEmbeddingResult PDFEmbedFontProgram(TPDFDocumentRepository& repository, TPDFBase* font,
                                            std::span<const TPDFGlyphCode> usedCodes,
                                            const TPDFFontEmbeddingOptions& options) {
  TPDFFontEmbeddingResult result;
  // Held for the whole run, so other threads do not see a half-changed dictionary.
  // PDFGetDocumentFont and PDFForgetDocumentFont lock the repository again, so the lock must allow
  // nesting in one thread.
  TPDFDocumentRepository::TLock lock(repository);
  TPDFDictionary* dictionary = ResolveDictionary(repository, font);
  // `made` keeps the font as it was read. Its encoding, widths and texts are used while the
  // dictionary underneath is being rewritten.
  TPDFRef<TPDFCustomFont> made = dictionary ? PDFGetDocumentFont(&repository, font) : TPDFRef<TPDFCustomFont>();
  if (!made) {
    result.Error = QStringLiteral("No font is read from the dictionary");
    return result;
  }
  if (dynamic_cast<TPDFType3Font*>(made.Get())) {
    result.Error = QStringLiteral("A Type 3 font carries its glyphs");
    return result;
  }
  if (PDFFontHasProgram(repository, font)) {
    result.Error = QStringLiteral("The font has a program");
    return result;
  }
  std::set<uint8_t> simpleCodes;
  // Simple fonts have one-byte codes, so the low byte is enough. The set is ignored for composite
  // fonts.
  for (const TPDFGlyphCode& code : usedCodes) simpleCodes.insert(uint8_t(code.Code & 0xFF));
  if (usedCodes.empty()) {
    result.Error = QStringLiteral("No codes are shown with the font");
    return result;
  }
  if (auto* composite = dynamic_cast<TPDFType0Font*>(made.Get());
      composite && ShowsUnknownGlyphNumbers(repository, *dictionary, *composite)) {
    result.Error = QStringLiteral(
        "Its codes name glyphs of a font that is not installed, and no /ToUnicode names their characters");
    return result;
  }
  TSourceFont source;
  TPDFFontSubstitute chosen;
  const std::vector<char32_t> shown = ShownCodePoints(*made, usedCodes, simpleCodes);
  size_t covered = 0;
  // The answer is not tested here, because a composite font may still find its characters in a CFF
  // font. `covered` carries the result on.
  LoadProgramSource(*made, options, shown, source, chosen, covered);
  // A composite font's characters that no TrueType font has may be in an
  // OpenType font with CFF outlines.
  bool cff = false;
  if (auto* composite = dynamic_cast<TPDFType0Font*>(made.Get()); composite && covered < shown.size()) {
    TSourceFont cffSource;
    TPDFFontSubstitute cffChosen;
    // The CFF font has to cover strictly more than the TrueType one, so TrueType stays the choice
    // when they are equal.
    if (LoadCFFProgramSource(*made, shown, cffSource, cffChosen) > covered) {
      source = std::move(cffSource);
      chosen = cffChosen;
      cff = true;
      // From here on the value is only compared with 0, so 1 simply means that a source was found.
      covered = 1;
    }
  }
  if (covered == 0) {
    result.Error = QStringLiteral("No installed font has any of the glyphs shown with %1").arg(made->BaseFont());
    return result;
  }
  result.File = chosen.File;
  result.FaceIndex = chosen.Index;
  result.Family = chosen.Family;
  // The dictionary's font goes from the cache; it is made again with its program.
  const int32_t number = font->ObjectType() == otIndirectReference ? font->Number() : dictionary->Number();
  if (auto* simple = dynamic_cast<TPDFSimpleFont*>(made.Get())) {
    EmbedSimple(repository, *dictionary, *simple, simpleCodes, source, result);
  } else if (auto* composite = dynamic_cast<TPDFType0Font*>(made.Get()); composite && cff) {
    EmbedCompositeCFF(repository, *dictionary, *composite, usedCodes, source, result);
  } else if (auto* composite = dynamic_cast<TPDFType0Font*>(made.Get())) {
    EmbedComposite(repository, *dictionary, *composite, usedCodes, source, result);
  } else {
    result.Error = QStringLiteral("The font is of a kind that is not embedded");
  }
  // Both are asked for: the embedding functions report failure through Error, and ProgramNumber
  // shows that a program was really added.
  result.Embedded = result.Error.isEmpty() && result.ProgramNumber > 0;
  // Comes after the dictionary is complete, so that the next request reads the new state. It runs
  // after a failure too, which merely costs reading the font once more.
  if (PDFIsIntegerValid(number)) PDFForgetDocumentFont(&repository, number);
  return result;
}

}  // namespace pdf

/*
 * Reads, repairs, subsets and rewrites the glyph outlines of a TrueType font, and carries the
 * bytes of a CFF program. Locations flow from loca to the glyph table: ReadOffsets has to run
 * before ReadGlyphs, which cuts the glyph data into descriptions, and ReadGlyphs before
 * CreateSubset, which picks among them. Both lay the chosen glyphs out afresh; when that layout is
 * to be written, they push its offsets back into loca, so that the two tables change together. The
 * DoApplyChanges methods turn this state into bytes.
 */
#include "fonts/font_file_glyf.h"

#include "fonts/font_file_tables.h"
#include "pdf/core/pdf_limits.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <unordered_map>

namespace pdf {

namespace {

uint16_t BigEndian16(const std::vector<uint8_t>& b, size_t at) { return uint16_t((b[at] << 8) | b[at + 1]); }

// Offsets that short loca entries can hold (offset / 2 in 16 bits).
constexpr uint32_t kShortLocaLimit = 0x1FFFE;

}  // namespace

// --- glyph description ---

TFontFileGlyphDescription TFontFileGlyphDescription::Create(TFontFileStream& stream, int32_t glyphDataSize) {
  // Only the contour count is decoded; the rest stays raw in Data, so Write gives back the same
  // bytes.
  TFontFileGlyphDescription d;
  d.NumberOfContours = stream.ReadInt16();
  d.Data = stream.ReadBytes(std::max(glyphDataSize - 2, 0));
  if (d.NumberOfContours < 0) {
    // Component records follow the box; they end with the glyph's region.
    size_t pos = 8;
    uint16_t flags = 0;
    do {
      // A record cut off by the end of the data ends the list; components found before it are
      // kept.
      if (pos + 4 > d.Data.size()) break;
      flags = BigEndian16(d.Data, pos);
      d.GlyphIndexList.push_back(BigEndian16(d.Data, pos + 2));
      pos += 4;
      // The two arguments take 4 bytes as words or 2 as bytes, followed by an optional scale of 2,
      // 4 or 8 bytes. With flags 0x0021 a record is 4 + 4 bytes long, so the one after the first
      // starts at 16.
      pos += (flags & 0x0001) ? 4 : 2;
      if (flags & 0x0008)
        pos += 2;
      else if (flags & 0x0040)
        pos += 4;
      else if (flags & 0x0080)
        pos += 8;
    } while (flags & 0x0020);
  }
  return d;
}

int16_t TFontFileGlyphDescription::Box(int which) const {
  // With fewer than 8 bytes the flag stays false and FBox keeps its zeros.
  if (!FBoundingBoxParsed && Data.size() >= 8) {
    for (int i = 0; i < 4; ++i) FBox[i] = int16_t(BigEndian16(Data, size_t(2 * i)));
    FBoundingBoxParsed = true;
  }
  return FBox[which];
}

void TFontFileGlyphDescription::Write(TFontFileStream& stream) const {
  stream.WriteUInt16(uint16_t(NumberOfContours));
  stream.WriteBytes(Data);
}

// --- loca ---

TFontFileLocaTable::TFontFileLocaTable(std::span<const uint8_t> data) : TFontFileBinaryTable(data) {
  FName = Tag();
}

void TFontFileLocaTable::ReadOffsets(TFontFile& fontFile) {
  TFontFileHeadTable* head = fontFile.HeadTable();
  FIsShortFormat = head && head->IndexToLocFormat() == TFontFileIndexToLocFormat::Short;
  const int64_t entrySize = FIsShortFormat ? 2 : 4;
  int64_t n = DataSize() / entrySize;
  FGlyphOffsets.clear();
  // A glyph's extent needs the following offset too, so a single entry describes no glyph.
  if (n < 2) return;
  // The smaller count wins. Ten bytes of short entries make 5 offsets, thus 4 glyphs: if maxp says
  // 3, only 4 offsets are read; if it says 9, it is lowered to 4.
  if (TFontFileMaxpTable* maxp = fontFile.MaxpTable()) {
    const int64_t glyphs = maxp->NumGlyphs();
    if (glyphs + 1 < n)
      n = glyphs + 1;
    else if (glyphs + 1 > n)
      maxp->SetNumGlyphs(uint16_t(n - 1));
  }
  // 65536 offsets describe 65535 glyphs, the most a 16-bit glyph count can express.
  n = std::min<int64_t>(n, 65536);
  FGlyphOffsets.resize(size_t(n));
  const auto& b = FDataStream.Bytes();
  for (int64_t i = 0; i < n; ++i) {
    if (FIsShortFormat)
      FGlyphOffsets[size_t(i)] = uint32_t(BigEndian16(b, size_t(2 * i))) * 2;
    else
      FGlyphOffsets[size_t(i)] = (uint32_t(BigEndian16(b, size_t(4 * i))) << 16) | BigEndian16(b, size_t(4 * i + 2));
  }
}

void TFontFileLocaTable::SetShortFormat(bool value) {
  if (value == FIsShortFormat) return;
  // Offsets are held in bytes whatever the format, so only their encoding on write changes.
  FIsShortFormat = value;
  FNeedWrite = true;
}

void TFontFileLocaTable::SetGlyphOffsets(const std::vector<uint32_t>& value) {
  FGlyphOffsets = value;
  FNeedWrite = true;
}

void TFontFileLocaTable::DoApplyChanges() {
  for (uint32_t offset : FGlyphOffsets) {
    // A short entry stores half the offset, which loses nothing because CalculateOffsets yields
    // multiples of 4.
    if (FIsShortFormat)
      FDataStream.WriteUInt16(offset / 2);
    else
      FDataStream.WriteUInt32(offset);
  }
}

// --- glyf ---

TFontFileGlyphTable::TFontFileGlyphTable(std::span<const uint8_t> data) : TFontFileBinaryTable(data) {
  FName = Tag();
}

void TFontFileGlyphTable::ReadGlyphs(TFontFile& fontFile) {
  FGlyphs.clear();
  FSubsetGlyphs.clear();
  TFontFileLocaTable* loca = fontFile.LocaTable();
  if (!loca || loca->GlyphOffsets().empty()) return;
  const std::vector<uint32_t>& offsets = loca->GlyphOffsets();
  const int32_t n = int32_t(offsets.size()) - 1;
  const int64_t size = DataSize();
  // Sorting lets each region end at the next larger offset even when loca is out of order. An
  // offset that differs from its sorted or clipped value forces a rewrite.
  std::vector<uint32_t> sorted = offsets;
  std::sort(sorted.begin(), sorted.end());
  bool changed = sorted[0] != offsets[0];

  std::unordered_map<int64_t, TFontFileGlyphDescription> regions;
  int64_t start = sorted[0];
  if (start > size) {
    start = size;
    changed = true;
  }
  for (int32_t k = 1; k <= n; ++k) {
    const int64_t end = std::min<int64_t>(sorted[size_t(k)], size);
    if (end != int64_t(offsets[size_t(k)])) changed = true;
    const int64_t length = end - start;
    // A glyph header takes 10 bytes: 2 for the contour count and 8 for the box.
    if (length >= 10) {
      FDataStream.SetPosition(start);
      TFontFileGlyphDescription d = TFontFileGlyphDescription::Create(FDataStream, int32_t(length));
      if (d.IsEmpty())
        changed = true;
      else
        regions.emplace(start, std::move(d));
    } else if (length > 0) {
      // Too short for a glyph header: the glyph gets no outline.
      changed = true;
    }
    start = end;
  }
  FDataStream.SetPosition(0);

  // Glyphs may share a region; the copies are bounded by the table's size,
  // so that a loca table pointing every glyph at one large region cannot
  // multiply it.
  int64_t budget = size * TPDFLimits::Default().MaxFontTableBytesFactor + 65536;
  std::unordered_map<int64_t, bool> used;
  for (int32_t j = 0; j < n; ++j) {
    // Equal neighbours mean an empty glyph. With offsets 0, 100, 100, 200 the region at 100
    // belongs to glyph 2; without this test glyph 1 would get it too.
    if (offsets[size_t(j)] == offsets[size_t(j) + 1]) continue;
    auto it = regions.find(offsets[size_t(j)]);
    if (it == regions.end()) continue;
    // The first use of a region is free, only repeats are charged. Once negative, the budget stays
    // so and later repeats are dropped, while first uses still pass.
    if (used[it->first]) {
      budget -= it->second.Size();
      if (budget < 0) {
        changed = true;
        continue;
      }
    }
    used[it->first] = true;
    FGlyphs.emplace(j, it->second);
  }
  FSubsetGlyphs.reserve(FGlyphs.size());
  // The list points into FGlyphs, whose map nodes keep their addresses, and inherits the ascending
  // index order that CalculateOffsets relies on.
  for (const auto& [index, description] : FGlyphs) FSubsetGlyphs.push_back({index, &description});
  FGlyphOffsets = CalculateOffsets(n);
  if (changed) {
    FNeedWrite = true;
    StoreOffsets(fontFile);
    if (TFontFileMaxpTable* maxp = fontFile.MaxpTable()) maxp->SetNumGlyphs(uint16_t(n));
  }
}

void TFontFileGlyphTable::StoreOffsets(TFontFile& fontFile) {
  TFontFileLocaTable* loca = fontFile.LocaTable();
  if (!loca) return;
  loca->SetGlyphOffsets(FGlyphOffsets);
  // Offsets never decrease, so the last one decides: 131072 no longer fits a short entry. The head
  // table has to switch along with loca, since ReadOffsets takes the format from there.
  if (loca->IsShortFormat() && !FGlyphOffsets.empty() && FGlyphOffsets.back() > kShortLocaLimit) {
    loca->SetShortFormat(false);
    if (TFontFileHeadTable* head = fontFile.HeadTable()) head->SetIndexToLocFormat(TFontFileIndexToLocFormat::Long);
  }
}

void TFontFileGlyphTable::CreateSubset(TFontFile& fontFile, const TPDFIntegerStringDictionary& mapping) {
  std::set<int32_t> kept;
  std::vector<int32_t> pending;
  auto visit = [&](int32_t index) {
    // Glyphs without an outline are ignored, and insert() succeeds only on the first visit.
    if (FGlyphs.count(index) && kept.insert(index).second) pending.push_back(index);
  };
  visit(0);
  for (const auto& [index, value] : mapping) visit(index);
  // Components of kept composites at any depth; a glyph is visited once, so
  // a composite that contains itself ends the walk.
  while (!pending.empty()) {
    const int32_t index = pending.back();
    pending.pop_back();
    for (int32_t component : FGlyphs.at(index).GlyphIndexList) visit(component);
  }
  FSubsetGlyphs.clear();
  // FGlyphs itself stays complete, so a later call can choose a different subset.
  for (int32_t index : kept) FSubsetGlyphs.push_back({index, &FGlyphs.at(index)});
  // The glyph count is preserved; a dropped glyph simply gets two equal offsets.
  FGlyphOffsets = CalculateOffsets(FGlyphOffsets.empty() ? 0 : int32_t(FGlyphOffsets.size()) - 1);
  StoreOffsets(fontFile);
  FNeedWrite = true;
}

// Entry k is the padded size of all listed glyphs with an index below k. Glyph 0 of 13 bytes and
// glyph 2 of 20 bytes, with a count of 3, give 0, 16, 16, 36.
std::vector<uint32_t> TFontFileGlyphTable::CalculateOffsets(int32_t glyphCount) const {
  std::vector<uint32_t> result(size_t(std::max(glyphCount, 0)) + 1, 0);
  uint64_t total = 0;
  size_t next = 0;
  for (int32_t k = 0; k <= glyphCount; ++k) {
    while (next < FSubsetGlyphs.size() && FSubsetGlyphs[next].Index < k) {
      total += (uint64_t(FSubsetGlyphs[next].Description->Size()) + 3) & ~uint64_t(3);
      ++next;
    }
    result[size_t(k)] = uint32_t(std::min<uint64_t>(total, 0xFFFFFFFCu));
  }
  return result;
}

void TFontFileGlyphTable::DoApplyChanges() {
  for (const TFontFileSubsetGlyph& glyph : FSubsetGlyphs) {
    if (glyph.Index < 0 || size_t(glyph.Index) >= FGlyphOffsets.size()) continue;
    FDataStream.SetPosition(FGlyphOffsets[size_t(glyph.Index)]);
    glyph.Description->Write(FDataStream);
    // Glyphs start at multiples of 4, so this matches the rounding in CalculateOffsets: 13 bytes
    // get 3 zeros.
    const int64_t padding = (4 - FDataStream.Position() % 4) % 4;
    FDataStream.WriteZeros(padding);
  }
  if (!FGlyphOffsets.empty() && FDataStream.Size() < int64_t(FGlyphOffsets.back())) {
    FDataStream.SetPosition(FDataStream.Size());
    FDataStream.WriteZeros(int64_t(FGlyphOffsets.back()) - FDataStream.Size());
  }
  FDataStream.SetPosition(0);
}

// --- CFF ---

namespace {
std::atomic<TFontFileCFFSubsetBuilder> cffSubsetBuilder{nullptr};
}

TFontFileCFFTable::TFontFileCFFTable(std::span<const uint8_t> data)
    : TFontFileBinaryTable(data), FOriginalTableData(data.begin(), data.end()) {
  FName = Tag();
}

void TFontFileCFFTable::SetSubsetBuilder(TFontFileCFFSubsetBuilder builder) noexcept { cffSubsetBuilder = builder; }
TFontFileCFFSubsetBuilder TFontFileCFFTable::SubsetBuilder() noexcept { return cffSubsetBuilder; }

void TFontFileCFFTable::CreateSubset(TFontFile&, const TPDFIntegerStringDictionary& mapping) {
  // A single load makes the test and the call use the same pointer, even if another thread
  // replaces it in between.
  TFontFileCFFSubsetBuilder builder = cffSubsetBuilder;
  if (!builder) return;
  // The builder gets the original bytes, so a second subset does not build on the first.
  SetSubsetData(builder(FOriginalTableData, mapping));
}

void TFontFileCFFTable::SetSubsetData(std::vector<uint8_t> data) {
  FSubsetData = std::move(data);
  FNeedWrite = true;
}

void TFontFileCFFTable::DoApplyChanges() { FDataStream.WriteBytes(FSubsetData); }

}  // namespace pdf

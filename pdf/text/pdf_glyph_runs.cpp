/*
 * Maps Unicode text to positioned glyphs of a font file, and holds the resulting runs. MapString
 * looks up each code point through the cmap subtables, which the mapper's constructor sorts by
 * preference, then attaches widths and optional kerning and hands the list to a run. A run keeps
 * its total width in step with its glyph list on every edit, and can export offsets and character
 * codes laid out per code byte.
 */
#include "pdf/text/pdf_glyph_runs.h"

#include "fonts/font_file.h"
#include "fonts/font_file_cmap.h"
#include "fonts/font_file_tables.h"

#include <algorithm>

namespace pdf {

TPDFGlyphRun::TPDFGlyphRun(TPDFGlyphList glyphs) : FGlyphs(std::move(glyphs)) {
  for (const TPDFGlyph& g : FGlyphs) FWidth += g.GetActualWidth();
}

void TPDFGlyphRun::Append(const TPDFGlyph& glyph) {
  FGlyphs.push_back(glyph);
  FWidth += glyph.GetActualWidth();
}

void TPDFGlyphRun::Append(const TPDFGlyphRun& run) {
  for (const TPDFGlyph& g : run.FGlyphs) Append(g);
}

void TPDFGlyphRun::Prepend(const TPDFGlyph& glyph) {
  FGlyphs.insert(FGlyphs.begin(), glyph);
  FWidth += glyph.GetActualWidth();
}

// Walks the run backwards so that inserting at the front restores its order. Space glyphs go
// behind the non-space ones already inserted: A, space, B before X gives A, B, space, X.
void TPDFGlyphRun::Prepend(const TPDFGlyphRun& run, uint32_t spaceGlyphIndex) {
  size_t inserted = 0;  // non-space glyphs put in front so far
  for (auto it = run.FGlyphs.rbegin(); it != run.FGlyphs.rend(); ++it) {
    if (it->FIndex != spaceGlyphIndex) {
      FGlyphs.insert(FGlyphs.begin(), *it);
      ++inserted;
    } else {
      FGlyphs.insert(FGlyphs.begin() + std::ptrdiff_t(inserted), *it);
    }
    FWidth += it->GetActualWidth();
  }
}

void TPDFGlyphRun::RemoveLast() {
  if (FGlyphs.empty()) return;
  FWidth -= FGlyphs.back().GetActualWidth();
  FGlyphs.pop_back();
}

std::vector<double> TPDFGlyphRun::GlyphOffsets() const {
  if (FGlyphs.empty()) return {};
  const size_t n = size_t(GetCodeLength());
  // One slot per code byte plus a zeroed slot group at the end: 3 glyphs with 2-byte codes give 8
  // entries, with offsets at 0, 2 and 4.
  std::vector<double> offsets(n * (FGlyphs.size() + 1), 0.0);
  for (size_t i = 0; i < FGlyphs.size(); ++i) offsets[i * n] = FGlyphs[i].FOffset;
  return offsets;
}

std::vector<uint8_t> TPDFGlyphRun::TextData() const {
  const int32_t n = GetCodeLength();
  std::vector<uint8_t> data;
  data.reserve(FGlyphs.size() * size_t(n));
  // High byte first: with 2-byte codes, glyph 0x0123 becomes 01 23; bits above the code length are
  // dropped.
  for (const TPDFGlyph& g : FGlyphs)
    for (int32_t k = n - 1; k >= 0; --k) data.push_back(uint8_t(g.FIndex >> (8 * k)));
  return data;
}

// --- Mappers ----------------------------------------------------------------------------

int32_t TPDFFullTrustGlyphMapper::GetCMapEntryPriority(const TFontFileCMapCustomFormatRecord& entry, bool isSymbolic) {
  // Lower values are tried first. Encoding and format add at most 21, so the platform always
  // decides first: a Microsoft table with encoding 1 and format 4 scores 0 when not symbolic, 10
  // when symbolic.
  int32_t p = entry.PlatformId() == TFontFilePlatformID::Microsoft ? 0
              : entry.PlatformId() == TFontFilePlatformID::ISO     ? 100
                                                                   : 200;
  if (entry.EncodingId() == 0)
    p += isSymbolic ? 0 : 10;
  else if (entry.EncodingId() == 1)
    p += isSymbolic ? 10 : 0;
  else
    p += 20;
  if (entry.GetFormat() != 4) p += 1;
  return p;
}

TPDFFullTrustGlyphMapper::TPDFFullTrustGlyphMapper(TFontFile& fontFile)
    : FFactor(0.48828125f), FFontFile(fontFile) {
  // Font units to thousandths of an em; the initial factor is 1000/2048 and stays when either
  // table is absent.
  if (fontFile.HheaTable())
    if (TFontFileHeadTable* head = fontFile.HeadTable()) FFactor = float(1000.0 / head->ValidUnitsPerEm());
  bool symbolic = false;
  if (TFontFileOS2Table* os2 = fontFile.OS2Table()) symbolic = (os2->CodePageRange1() & 0x7FFFFFFFu) != 0;
  if (TFontFileCMapTable* cmap = fontFile.CMapTable()) {
    // Borrowed pointers: the font file must outlive the mapper and keep its cmap records.
    for (const auto& r : cmap->CMapTables()) FCMapTables.push_back(r.get());
    std::stable_sort(FCMapTables.begin(), FCMapTables.end(), [symbolic](auto* a, auto* b) {
      return GetCMapEntryPriority(*a, symbolic) < GetCMapEntryPriority(*b, symbolic);
    });
  }
}

uint32_t TPDFFullTrustGlyphMapper::GetGlyphIndex(char32_t ch) {
  auto it = FMappedGlyphsCache.find(ch);
  if (it != FMappedGlyphsCache.end()) return it->second;
  uint32_t glyph = 0;
  for (const TFontFileCMapCustomFormatRecord* r : FCMapTables) {
    const int32_t g = r->MapCode(uint32_t(ch));
    if (g > 0) {
      glyph = uint32_t(g);
      break;
    }
  }
  // Misses are cached too, as glyph 0, so the subtables are searched once per character.
  FMappedGlyphsCache.emplace(ch, glyph);
  return glyph;
}

TPDFGlyphMappingResult TPDFFullTrustGlyphMapper::MapString(const QString& s, TPDFGlyphMappingFlags flags) {
  const QList<uint32_t> ucs4 = s.toUcs4();
  const std::vector<uint32_t> codePoints(ucs4.begin(), ucs4.end());
  std::vector<uint32_t> glyphs;
  glyphs.reserve(codePoints.size());
  for (uint32_t cp : codePoints) glyphs.push_back(GetGlyphIndex(char32_t(cp)));
  TFontFileKernTable* kern = (flags & uint8_t(TPDFGlyphMappingFlag::mfUseKerning)) ? FFontFile.KernTable() : nullptr;
  TPDFGlyphList list;
  std::map<uint32_t, QString> mapping;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    double offset = 0;
    // The pair's kerning is stored on its second glyph with the sign reversed: -100 units at 2048
    // per em gives about +48.8.
    if (kern && i > 0) offset = -double(kern->GetKerning(int32_t(glyphs[i - 1]), int32_t(glyphs[i]))) * FFactor;
    const double width = FFontFile.GetCharacterWidth(int32_t(glyphs[i]));
    list.push_back(CreateGlyph(glyphs[i], char32_t(codePoints[i]), width, offset));
    const char32_t cp = char32_t(codePoints[i]);
    // When several characters share a glyph, the first one in the string stays its text.
    mapping.try_emplace(glyphs[i], QString::fromUcs4(&cp, 1));
  }
  TPDFGlyphMappingResult result;
  result.FGlyphRun = CreateGlyphRun(std::move(list));
  result.FMapping = std::move(mapping);
  return result;
}

}  // namespace pdf

// TrueType/OpenType font files. Byte 0 holds flags, the rest is the font file:
//   bit 0: read face 1 of a collection (else face 0)
//   bit 1: enumerate every cmap subtable's codes
// The file is read, looked up through its tables, written whole and as a
// subset, and both results are read again; the cmap repair runs on a copy.
// Bad data never throws or crashes.

#include "fonts/font_file.h"
#include "fonts/font_file_cmap.h"
#include "fonts/font_file_glyf.h"
#include "fonts/font_file_name.h"
#include "fonts/font_file_tables.h"

#include <cstdlib>
#include <span>

namespace {

void Use(std::span<const uint8_t> data, int32_t face, bool enumerate, int depth) {
  pdf::TFontFile file(data, false, face);
  if (pdf::TFontFileCMapTable* cmap = file.CMapTable()) {
    for (uint32_t c : {0x20u, 0x41u, 0xF041u, 0x4E00u, 0x1F600u}) cmap->MapCode(c);
    std::vector<uint16_t> encoding;
    cmap->PopulateEncoding(encoding);
    if (enumerate) {
      for (const auto& t : cmap->CMapTables()) {
        int64_t codes = 0;
        t->EnumerateCodes([&](uint32_t, uint32_t) { ++codes; });
        if (codes > 0x110000) std::abort();  // a code is reported once
      }
    }
  }
  file.GetCharacterWidth(3);
  pdf::TFontFileFontMetrics metrics(file);
  if (pdf::TFontFileKernTable* kern = file.KernTable()) kern->GetKerning(3, 4);
  if (pdf::TFontFileNameTable* name = file.NameTable()) name->PostScriptName();
  if (pdf::TFontFilePostTable* post = file.PostTable()) (void)post->GlyphNames().size();
  if (pdf::TFontFileHeadTable* head = file.HeadTable())
    if (pdf::TFontFileGlyphTable* glyf = file.GlyphTable()) head->Validate(glyf->Glyphs());
  const std::vector<uint8_t> whole = file.GetData();
  pdf::TPDFIntegerStringDictionary mapping = {{1, QString()}, {2, QString()}, {5, QString()}};
  const std::vector<uint8_t> subset = file.CreateSubset(mapping).Data;
  if (depth == 0) {
    Use(whole, 0, enumerate, 1);
    Use(subset, 0, enumerate, 1);
    pdf::TFontFile copy(data, false, face);
    if (pdf::TFontFileCMapTable* cmap = copy.CMapTable()) {
      if (pdf::TFontFileCMapSegmentMappingRecord* r = cmap->Validate(false, true)) {
        r->GetGlyphRanges();
        if (pdf::TFontFilePostTable* post = copy.PostTable()) r->CreateGlyphMapping(post->GlyphNames());
      }
      copy.ReplaceTable(std::make_unique<pdf::TFontFileNameTable>(*cmap, QStringLiteral("Fuzz")));
      copy.GetData();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  Use(std::span<const uint8_t>(data + 1, size - 1), (flags & 1) ? 1 : 0, (flags & 2) != 0, 0);
  return 0;
}

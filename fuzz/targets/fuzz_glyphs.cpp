// Font programs opened as the renderer's glyph faces: glyphs looked up by
// name, character and CID, and the outlines of the first glyphs read.
// Damaged programs give no face or empty outlines, never a crash.

#include "pdf/text/pdf_font_registration.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pdf::TPDFLimits limits;
  limits.MaxGlyphCachePoints = 1 << 16;
  std::shared_ptr<pdf::TPDFGlyphSource> source =
      pdf::TPDFGlyphSource::Open(std::vector<uint8_t>(data, data + size), 0, limits);
  if (!source) return 0;
  for (const char* name : {"A", ".notdef", "space"}) (void)source->GlyphByName(name);
  for (uint32_t c : {0x41u, 0x20ACu, 0x4E00u}) (void)source->Outline(source->GlyphByUnicode(c));
  for (uint32_t cid : {1u, 100u, 9481u}) (void)source->Outline(source->GlyphByCID(cid));
  const int32_t count = std::min(source->GlyphCount(), 256);
  for (int32_t g = 0; g < count; ++g) {
    (void)source->Outline(uint32_t(g));
    (void)source->GlyphName(uint32_t(g));
  }
  return 0;
}

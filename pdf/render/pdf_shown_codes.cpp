/*
 * Collects glyph codes per font while content is interpreted, then passes each string on unchanged
 * to the base interpreter.
 */
#include "pdf/render/pdf_shown_codes.h"

namespace pdf {

void TPDFShownCodesRecorder::ShowText(const std::vector<uint8_t>& text, const std::vector<double>& offsets) {
  if (const auto* font = dynamic_cast<const TPDFCustomFont*>(TextStateFont());
      font && font->Number() > 0 && PDFIsIntegerValid(font->Number())) {
    std::vector<TPDFGlyphCode> glyphs;
    std::vector<double> glyphOffsets;
    // Zero offsets suffice because the resulting glyph offsets are discarded.
    font->SplitString(text, std::vector<double>(text.size() + 1, 0.0), glyphs, glyphOffsets);
    auto& codes = Codes[font->Number()];
    // Repeated codes are stored too and use up the cap.
    for (TPDFGlyphCode& glyph : glyphs)
      if (codes.size() < 65536) codes.push_back(std::move(glyph));
  }
  TPDFCustomCommandInterpreter::ShowText(text, offsets);
}

}  // namespace pdf

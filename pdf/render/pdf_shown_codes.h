#pragma once
// The codes a document shows with each numbered font: every shown string of
// the content run through it is split with the font's own encoding or CMap.

#include "pdf/render/pdf_command_interpreter.h"
#include "pdf/text/pdf_fonts.h"

#include <map>
#include <vector>

namespace pdf {

class TPDFShownCodesRecorder : public TPDFCustomCommandInterpreter {
 public:
  explicit TPDFShownCodesRecorder(const TPDFLimits& limits) : TPDFCustomCommandInterpreter(limits) {}
  // By font object number; at most 65,536 codes a font (the set of distinct
  // codes is what matters).
  std::map<int32_t, std::vector<TPDFGlyphCode>> Codes;

  void ShowText(const std::vector<uint8_t>& text, const std::vector<double>& offsets) override;
};

}  // namespace pdf

// Type 1 programs: the input is a PFB or a plain program; it is read through
// the PostScript machine, regenerated with ToPostScript and read again.

#include "fonts/type1_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pdf::TPDFType1FontFileData file = pdf::TPDFType1FontFileData::FromFile(std::vector<uint8_t>(data, data + size));
  pdf::TPDFRef<pdf::TPDFType1FontClassicFontProgram> font = pdf::TPDFType1FontClassicFontProgram::Parse("", file);
  if (!font) return 0;
  const std::string text = font->ToPostScript();
  pdf::TPDFType1FontFileData again;
  again.Data.assign(text.begin(), text.end());
  again.Length1 = int64_t(again.Data.size());
  again.Data.insert(again.Data.end(), file.Data.begin() + file.Length1, file.Data.end());
  again.Length2 = file.Length2;
  pdf::TPDFType1FontClassicFontProgram::Parse("", again);
  font->GetSimpleMapping({true, nullptr, {{65, "A"}}});
  return 0;
}

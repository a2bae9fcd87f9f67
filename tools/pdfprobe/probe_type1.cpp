// "pdfprobe type1 FILE [OBJ] [--write OUT]": a Type 1 font program (binary or
// hexadecimal eexec part, or PFB), or with OBJ a PDF's FontFile stream, read
// through the PostScript machine. Lines: "fontname NAME", then "encoding CODE
// NAME" for each code of the built-in encoding that names a glyph, then
// "charstring NAME" in program order. --write writes the regenerated clear
// text followed by the original encrypted part and trailer.

#include "fonts/type1_font.h"
#include "tools/pdfprobe/probe_font_program.h"

namespace pdfprobe {

namespace {

int RunType1(const std::vector<std::string>& args) {
  const TFontProgramArguments a = ParseFontProgramArguments(args);
  if (!a.Valid) return ProbeUsage("type1 FILE [OBJ] [--write OUT]");
  return RunProbe([&] {
    TFontProgramInput input = LoadFontProgramInput(a);
    pdf::TPDFType1FontFileData file = pdf::TPDFType1FontFileData::FromFile(std::move(input.Data));
    // A FontFile stream's own lengths win when they fit the data.
    if (input.Length1 > 0 && input.Length2 >= 0 && input.Length1 + input.Length2 <= int64_t(file.Data.size()) &&
        file.Length2 > 0 && file.Length1 != input.Length1) {
      file.Length1 = input.Length1;
      file.Length2 = input.Length2;
      file.Length3 = int64_t(file.Data.size()) - input.Length1 - input.Length2;
    }
    QString error;
    pdf::TPDFRef<pdf::TPDFType1FontClassicFontProgram> font =
        pdf::TPDFType1FontClassicFontProgram::Parse(std::string(), file, &error);
    if (!font) throw pdf::EPDFException(error.isEmpty() ? QStringLiteral("no Type 1 font") : error);
    std::printf("fontname\t%s\n", font->FontName().c_str());
    const std::vector<std::string>& encoding = font->Encoding();
    for (size_t code = 0; code < encoding.size(); ++code)
      if (encoding[code] != ".notdef") std::printf("encoding\t%zu\t%s\n", code, encoding[code].c_str());
    if (pdf::TPDFPostScriptDictionary* cs = font->CharStrings())
      for (int32_t i = 0; i < cs->Count(); ++i) std::printf("charstring\t%s\n", cs->Items(i).Key.c_str());
    if (!a.WritePath.empty()) {
      const std::string text = font->ToPostScript();
      std::vector<uint8_t> out(text.begin(), text.end());
      out.insert(out.end(), file.Data.begin() + std::ptrdiff_t(file.Length1), file.Data.end());
      WriteWholeFile(a.WritePath, out);
    }
    return 0;
  });
}

const bool registered = RegisterProbeCommand("type1", &RunType1);

}  // namespace

}  // namespace pdfprobe

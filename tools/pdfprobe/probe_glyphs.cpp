// Subcommand "glyphs FILE PAGE": every glyph a page's content shows (forms
// included, Type 3 fonts left out), one line each, fields separated by TAB:
// FONT CODE GLYPH NAME FACE BOX. FONT is the font's object number, CODE the
// shown code (its byte, or its CID for composite fonts), GLYPH the glyph
// index the face draws, NAME the face's name of that glyph ("-" when the
// face has no names), FACE "program" for the font's own program or
// "substitute" for an installed font, BOX the outline's bounds in em
// (x0,y0,x1,y1, 3 decimals) or "-" for a glyph without outline.

#include "pdf/document/pdf_document_repository.h"
#include "pdf/core/pdf_number_text.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/render/pdf_command_interpreter.h"
#include "pdf/render/pdf_content_parser.h"
#include "pdf/text/pdf_font_registration.h"
#include "pdf/text/pdf_fonts.h"
#include "pdf/text/pdf_text_registration.h"
#include "tools/pdfprobe/probe_page.h"
#include "tools/pdfprobe/probe_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pdfprobe {

namespace {

using namespace pdf;

std::string Box(const TPDFGlyphOutline& outline) {
  if (outline.IsEmpty()) return "-";
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const TPDFGlyphPoint& p : outline.Points) {
    x0 = std::min(x0, p.X);
    y0 = std::min(y0, p.Y);
    x1 = std::max(x1, p.X);
    y1 = std::max(y1, p.Y);
  }
  return pdf::PDFFormatFixed(x0 + 0.0, 3) + "," + pdf::PDFFormatFixed(y0 + 0.0, 3) + "," +
         pdf::PDFFormatFixed(x1 + 0.0, 3) + "," + pdf::PDFFormatFixed(y1 + 0.0, 3);
}

class TGlyphRecorder : public TPDFCustomCommandInterpreter {
 public:
  using TPDFCustomCommandInterpreter::TPDFCustomCommandInterpreter;

 protected:
  void DrawString(const TPDFStringData& data) override {
    const auto* font = dynamic_cast<const TPDFCustomFont*>(TextStateFont());
    if (!font || dynamic_cast<const TPDFType3Font*>(font)) return;
    std::shared_ptr<const TPDFRegisteredFont> registered = TPDFFontDataStorage::Instance().Add(*font);
    std::vector<uint32_t> codes;
    for (const auto& bytes : data.CharCodes()) {
      std::vector<TPDFGlyphCode> glyphs;
      std::vector<double> offsets;
      font->SplitString(bytes, {}, glyphs, offsets);
      codes.push_back(glyphs.empty() ? 0 : glyphs[0].Code);
    }
    const std::vector<uint32_t> glyphs = registered->GlyphIndices(codes, data.CharCodes());
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const auto& source = registered->Source();
      const std::string name = source ? source->GlyphName(glyphs[i]) : std::string();
      const std::string box = source ? Box(*source->Outline(glyphs[i])) : std::string("-");
      std::printf("%d\t%u\t%u\t%s\t%s\t%s\n", int(font->Number()), unsigned(codes[i]), unsigned(glyphs[i]),
                  name.empty() ? "-" : name.c_str(), registered->IsSubstitute() ? "substitute" : "program", box.c_str());
    }
  }
};

int RunGlyphs(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 2) return ProbeUsage("glyphs FILE PAGE [--password P]");
  return RunProbe([&] {
    PDFRegisterContentStreamParser();
    PDFRegisterTextClasses();
    const TProbeDocument document = OpenProbeDocument(a.Positional[0], a);
    TPDFPage* page = ProbePage(document, a.Positional[1]);
    if (!page) return 1;
    TPDFExportParameters parameters;
    TGlyphRecorder recorder(document.Repository->Limits());
    recorder.Export(page, &parameters);
    return 0;
  });
}

const bool registered = RegisterProbeCommand("glyphs", &RunGlyphs);

}  // namespace

}  // namespace pdfprobe

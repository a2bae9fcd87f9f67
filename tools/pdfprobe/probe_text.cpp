// Subcommand "text FILE PAGE": every shown code of a page's content and its
// forms (not its annotations), in drawing order, one line each:
// X Y UNICODE FONT. X and Y are the glyph origin at 72 dpi from the top left
// of the crop box, y down, with the page's rotation and user unit applied (3
// decimals); UNICODE the code's text as upper-case hex code points (4 digits
// at least) joined by "+", or "-"; FONT the font's object number. Fields are
// separated by one TAB.

#include "pdf/document/pdf_document_repository.h"
#include "pdf/core/pdf_number_text.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/render/pdf_command_interpreter.h"
#include "pdf/render/pdf_content_parser.h"
#include "pdf/text/pdf_fonts.h"
#include "pdf/text/pdf_text_registration.h"
#include "pdf/text/pdf_text_utils.h"
#include "tools/pdfprobe/probe_page.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pdfprobe {

namespace {

using namespace pdf;

// Where a point of one space lands in the next: row vector times matrix, in doubles.
TPDFPointD Apply(const TPDFTransformationMatrix& m, TPDFPointD p) {
  if (m.IsNull()) return p;
  return {p.X * m.M11() + p.Y * m.M21() + m.DX(), p.X * m.M12() + p.Y * m.M22() + m.DY()};
}

std::string CodePoints(const QString& text) {
  if (text.isEmpty()) return "-";
  std::string out;
  for (char32_t c : text.toUcs4()) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04X", unsigned(c));
    if (!out.empty()) out += '+';
    out += buffer;
  }
  return out;
}

std::string Fixed3(double v) {
  if (!std::isfinite(v)) return "nan";
  if (std::fabs(v) < 0.0005) v = 0;
  return pdf::PDFFormatFixed(v, 3);
}

// Records the origin, text and font of each glyph the content shows.
class TTextRecorder : public TPDFCustomCommandInterpreter {
 public:
  explicit TTextRecorder(const TPDFLimits& limits) : TPDFCustomCommandInterpreter(limits) {}

 protected:
  void DrawString(const TPDFStringData& data) override {
    const auto* font = dynamic_cast<const TPDFCustomFont*>(TextStateFont());
    if (!font) return;
    const TPDFTextState& state = TextState();
    const TPDFTransformationMatrix ctm = TransformMatrix();
    const double s = Parameters() ? Parameters()->ScaleFactor : 1;
    const TPointF offset = BoundsOffset();
    // Horizontal strings advance along x; vertical ones give each glyph's origin.
    double x = 0;
    const auto& codes = data.CharCodes();
    for (size_t i = 0; i < codes.size(); ++i) {
      TPDFPointD local{x, state.Rise};
      if (i < GlyphOrigins().size()) local = {GlyphOrigins()[i].X, GlyphOrigins()[i].Y + state.Rise};
      const TPDFPointD user = Apply(ctm, Apply(state.TextMatrix, local));
      const double dx = s * user.X + offset.X, dy = offset.Y - s * user.Y;
      uint32_t value = 0;
      for (uint8_t b : codes[i]) value = (value << 8) | b;
      // A composite font's text is looked up by CID for the collection tables.
      if (dynamic_cast<const TPDFType0Font*>(font)) {
        std::vector<TPDFGlyphCode> glyphs;
        std::vector<double> offsets;
        font->SplitString(codes[i], {}, glyphs, offsets);
        if (!glyphs.empty()) value = glyphs[0].Code;
      }
      const QString text = PDFGetCodeText(*font, codes[i], value);
      std::printf("%s\t%s\t%s\t%d\n", Fixed3(dx).c_str(), Fixed3(dy).c_str(), CodePoints(text).c_str(),
                  int(font->Number()));
      if (i < data.FAdvances.size()) x += data.FAdvances[i];
    }
  }
};

int RunText(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 2) return ProbeUsage("text FILE PAGE [--password P]");
  return RunProbe([&] {
    PDFRegisterContentStreamParser();
    PDFRegisterTextClasses();
    const TProbeDocument document = OpenProbeDocument(a.Positional[0], a);
    TPDFDocumentRepository* repository = document.Repository;
    TPDFPage* page = ProbePage(document, a.Positional[1]);
    if (!page) return 1;
    TPDFExportParameters parameters;
    parameters.ScaleFactor = float(page->UserUnit());
    TTextRecorder recorder(repository->Limits());
    recorder.Export(page, &parameters);
    return 0;
  });
}

const bool registered = RegisterProbeCommand("text", &RunText);

}  // namespace

}  // namespace pdfprobe

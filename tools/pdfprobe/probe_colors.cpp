// "colors FILE PAGE": the page's content run through an interpreter that
// paints nothing (forms are not entered); one line per filling operator (f,
// F, f*, B, B*, b, b*) in order with the non-stroking colour as it will be
// painted: "R G B", each the RGB value (0..1) × 255 rounded and clamped to
// 0..255; "-" for a pattern colour, for no colour space, and for a space
// that paints nothing (the colorant "None").

#include "pdf/core/pdf_object_table.h"
#include "pdf/document/pdf_colorspace_base.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/render/pdf_color_hooks.h"
#include "pdf/render/pdf_colorspaces.h"
#include "pdf/render/pdf_command_interpreter.h"
#include "pdf/render/pdf_content_parser.h"
#include "tools/pdfprobe/probe_page.h"
#include "tools/pdfprobe/probe_registry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pdfprobe {

namespace {

using namespace pdf;

int ToByte(double v) {
  if (std::isnan(v)) return 0;
  return int(std::clamp(std::lround(v * 255.0), 0L, 255L));
}

class TColorRecorder : public TPDFCustomCommandInterpreter {
 public:
  using TPDFCustomCommandInterpreter::TPDFCustomCommandInterpreter;

  void FillPaths(bool nonZeroWindingRule) override {
    (void)nonZeroWindingRule;
    std::printf("%s\n", Describe().c_str());
  }
  void DoDrawForm(TPDFXForm* form) override { (void)form; }

 private:
  std::string Describe() const {
    const TPDFColor& color = GraphicsState()->NonStrokingColor();
    const auto* space = dynamic_cast<const TPDFCustomColorSpace*>(GraphicsState()->NonStrokingColorSpace());
    if (!space || color.IsNull() || color.Pattern() || space->PaintsNothing() ||
        dynamic_cast<const TPDFPatternColorSpace*>(space))
      return "-";
    // The state holds RGB; a colour the state started with is still in its
    // own device terms.
    const TPDFColor rgb = color.Components().size() == 3 ? color : PDFTransformColorToRGB(nullptr, color);
    const auto& c = rgb.Components();
    if (c.size() != 3) return "-";
    return std::to_string(ToByte(c[0])) + " " + std::to_string(ToByte(c[1])) + " " + std::to_string(ToByte(c[2]));
  }
};

int RunColors(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 2) return ProbeUsage("colors FILE PAGE [--password P]");
  return RunProbe([&] {
    PDFRegisterContentStreamParser();
    const TProbeDocument document = OpenProbeDocument(a.Positional[0], a);
    TPDFDocumentRepository* repository = document.Repository;
    TPDFPage* page = ProbePage(document, a.Positional[1]);
    if (!page) return 1;
    TPDFResources* resources = page->GetResources();
    TPDFPageData* data = page->Data();
    if (!data) return 0;
    const TPDFCommandList* commands = data->Commands(resources);
    if (!commands) return 0;
    TPDFExportParameters parameters;
    parameters.ScaleFactor = 1;
    parameters.Bounds = page->Bounds();
    TColorRecorder recorder(repository->Limits());
    recorder.Export(commands, &parameters, resources);
    std::fflush(stdout);
    return 0;
  });
}

const bool registered = RegisterProbeCommand("colors", &RunColors);

}  // namespace

}  // namespace pdfprobe

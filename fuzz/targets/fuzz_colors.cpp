// Colour operators of content streams: the input is the content of a page
// whose resources hold one space of each family, a tiling and a shading
// pattern. The content runs through the interpreter with the colour hooks;
// every fill's colour is converted to RGB, the tiling pattern's cell is
// parsed and written back. Bad input may only end the stream early, never
// crash or hang.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_colorspace_base.h"
#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_pattern_base.h"
#include "pdf/render/pdf_color_hooks.h"
#include "pdf/render/pdf_command_interpreter.h"
#include "pdf/render/pdf_render_registration.h"

#include <string>
#include <vector>

namespace {

// Colours are read from the graphics state at the moment of each fill, so the check sees whatever
// the operators before it left there. Stroking colours are not converted.
class TFills : public pdf::TPDFCustomCommandInterpreter {
 public:
  void FillPaths(bool) override {
    // A current space of any other type becomes null here and is still passed on to the
    // conversion.
    const auto* space = dynamic_cast<const pdf::TPDFCustomColorSpace*>(GraphicsState()->NonStrokingColorSpace());
    const pdf::TPDFColor rgb = pdf::PDFTransformColorToRGB(space, GraphicsState()->NonStrokingColor());
    // A null colour or one without components is accepted; any other must have exactly three, so a
    // result of one or four traps. A trap is not an exception, so the catch below cannot hide it.
    if (!rgb.IsNull() && !rgb.Components().empty() && rgb.Components().size() != 3) __builtin_trap();
  }
};

std::string Object(int number, const std::string& body) {
  return std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
}

std::string Stream(const std::string& entries, const std::string& data) {
  // The length counts only the data, not the line break before "endstream": "profile" gives
  // /Length 7.
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The fuzzer calls this function many times in one process; the static makes the registration
  // run only once.
  static const bool registered = [] {
    pdf::PDFRegisterDocumentClasses();
    pdf::PDFRegisterRenderClasses();
    return true;
  }();
  (void)registered;
  // Pointer and size together keep zero bytes in the input.
  const std::string content(reinterpret_cast<const char*>(data), size);
  std::string file = "%PDF-1.7\n";
  file += Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  file += Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  file += Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources 5 0 R >>");
  file += Object(4, Stream("", content));
  file += Object(5,
                 "<< /ColorSpace << /CSI [/Indexed /DeviceRGB 2 <FF0000 00FF00>] /CSS [/Separation /Spot /DeviceCMYK 6 0 R]"
                 " /CSN [/DeviceN [/A /B] /DeviceRGB 7 0 R] /CSL [/Lab << /WhitePoint [0.9505 1 1.089] >>]"
                 " /CSC [/ICCBased 8 0 R] /CSP [/Pattern /DeviceGray] /CSX [/Separation /None /DeviceGray 6 0 R] >>"
                 " /Pattern << /P0 9 0 R /P1 10 0 R >> >>");
  file += Object(6, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>");
  // The two DeviceN inputs stay on the stack and their mean is added as the third output: 0.2 and
  // 0.6 give RGB 0.2, 0.6, 0.4.
  file += Object(7, Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 2 copy add 2 div }"));
  file += Object(8, Stream("/N 4", "profile"));
  // The cell has the same content and resources as the page, so input that paints with /P0 makes
  // the pattern refer to itself. PaintType 2 takes its colour from the scn operands, as in "/CSP
  // cs 0.5 /P0 scn".
  file += Object(9, Stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10"
                           " /Resources 5 0 R",
                           content));
  file += Object(10, "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0]"
                     " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"
                     " /ExtGState << /CA 0.5 /SMask /None >> >>");
  // There is no cross-reference table or "startxref", so objects can be found only by their "obj"
  // lines.
  file += "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
  try {
    pdf::TPDFDocumentRepository repository(pdf::PDFMakeSharedBytes(std::vector<uint8_t>(file.begin(), file.end())));
    repository.Open();
    pdf::TPDFRef<pdf::TPDFPageList> pages = repository.ReadPageList();
    if (!pages || pages->Count() < 1) return 0;
    pdf::TPDFPage* page = pages->GetPage(0);
    pdf::TPDFResources* resources = page->GetResources();
    pdf::TPDFPageData* pageData = page->Data();
    if (!resources || !pageData) return 0;
    TFills fills;
    pdf::TPDFExportParameters parameters;
    parameters.ScaleFactor = 1;
    parameters.Bounds = pdf::TRectF(0, 0, 200, 200);
    fills.Export(pageData->Commands(resources), &parameters, resources);
    // Reached even if the page never paints with P0. The cast also gives null for a missing
    // pattern.
    if (auto* tiling = dynamic_cast<pdf::TPDFTilingPattern*>(resources->GetPattern("P0"))) {
      (void)tiling->Commands()->Count();
      (void)tiling->CellData();
    }
  } catch (const pdf::EPDFException&) {
  }
  return 0;
}

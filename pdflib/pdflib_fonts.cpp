// The codes the document shows with each font: the pages' content, their
// forms and their annotations' appearances run through the content
// interpreter, which splits every shown string with the font's own
// encoding or CMap.

#include "pdflib/pdflib_internal.h"

#include "pdf/document/pdf_page.h"
#include "pdf/render/pdf_command_interpreter.h"
#include "pdf/render/pdf_shown_codes.h"
#include "pdf/render/pdf_drawable_annotation.h"
#include "pdf/text/pdf_fonts.h"

namespace orvo::pdflib {

using namespace pdf;

std::map<int32_t, std::vector<TPDFGlyphCode>> PDFLibShownCodes(TPDFDocument& document) {
  TPDFDocumentRepository* repository = document.Repository();
  if (!repository) return {};
  TPDFShownCodesRecorder recorder(repository->Limits());
  for (int32_t p = 0; p < document.PageCount(); ++p) {
    TPDFPage* page = document.GetPageInfo(p).Page();
    if (!page) continue;
    TPDFExportParameters parameters;
    parameters.HasAnnotations = true;
    PDFCollectDrawableAnnotations(page, parameters.Annotations);
    try {
      recorder.Export(page, &parameters);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      // A page that cannot be read shows what was read up to there.
    }
  }
  return std::move(recorder.Codes);
}

}  // namespace orvo::pdflib

#include "pdf/render/pdf_render_registration.h"

#include "pdf/render/pdf_color_hooks.h"
#include "pdf/render/pdf_colorspaces.h"
#include "pdf/render/pdf_content_parser.h"
#include "pdf/render/pdf_content_recognizer.h"
#include "pdf/render/pdf_document_export.h"
#include "pdf/render/pdf_functions.h"
#include "pdf/render/pdf_render_text.h"
#include "pdf/render/pdf_shading.h"

#include <mutex>

namespace pdf {

namespace {
std::mutex registrationLock;
bool registered = false;
}  // namespace

void PDFRegisterRenderClasses() {
  std::lock_guard<std::mutex> lock(registrationLock);
  if (registered) return;
  PDFRegisterColorSpaceClasses();
  PDFRegisterFunctionClasses();
  PDFRegisterShadingClasses();
  PDFRegisterPageExport();
  PDFInstallColorContentHooks();
  // The model parses content (pages, forms, pattern cells, default
  // appearances) through it.
  PDFRegisterContentStreamParser();
  PDFRegisterContentRecognizer();
  // Text drawn as glyph outlines of the fonts' FreeType faces.
  PDFRegisterRenderingTextSide();
  registered = true;
}

void PDFUnregisterRenderClasses() {
  std::lock_guard<std::mutex> lock(registrationLock);
  if (!registered) return;
  PDFRemoveColorContentHooks();
  PDFSetContentRecognizer(nullptr);
  PDFUnregisterFunctionClasses();
  PDFUnregisterShadingClasses();
  PDFUnregisterColorSpaceClasses();
  registered = false;
}

}  // namespace pdf

#include "pdf/render/pdf_render_registration.h"

#include "pdf/render/pdf_colorspaces.h"
#include "pdf/render/pdf_content_parser.h"
#include "pdf/render/pdf_content_recognizer.h"
#include "pdf/render/pdf_functions.h"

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
  // The model parses content (pages, forms, default appearances) through it.
  PDFRegisterContentStreamParser();
  PDFRegisterContentRecognizer();
  registered = true;
}

void PDFUnregisterRenderClasses() {
  std::lock_guard<std::mutex> lock(registrationLock);
  if (!registered) return;
  PDFSetContentRecognizer(nullptr);
  PDFUnregisterFunctionClasses();
  PDFUnregisterColorSpaceClasses();
  registered = false;
}

}  // namespace pdf

#include "pdf/text/pdf_text_registration.h"

#include "pdf/document/pdf_document_repository.h"
#include "pdf/text/pdf_cmap.h"
#include "pdf/text/pdf_encodings.h"
#include "pdf/text/pdf_fonts.h"

#include <mutex>

namespace pdf {

namespace {

std::mutex registrationLock;
bool registered = false;

std::unique_ptr<TPDFCharacterMapping> BuildMapping(std::span<const uint8_t> data, TPDFDocumentRepository* repository) {
  TPDFCMapStreamParser parser(repository ? repository->Limits() : TPDFLimits::Default());
  return parser.Read(data);  // throws on a malformed program; the font remembers the failure
}

}  // namespace

void PDFRegisterTextClasses() {
  std::lock_guard<std::mutex> lock(registrationLock);
  if (registered) return;
  PDFRegisterEncodingClasses();
  PDFRegisterFontClasses();
  PDFSetCharacterMappingBuilder(&BuildMapping);
  registered = true;
}

void PDFUnregisterTextClasses() {
  std::lock_guard<std::mutex> lock(registrationLock);
  if (!registered) return;
  PDFSetCharacterMappingBuilder(nullptr);
  PDFUnregisterFontClasses();
  PDFUnregisterEncodingClasses();
  registered = false;
}

}  // namespace pdf

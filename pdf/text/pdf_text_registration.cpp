/*
 * Connects the document model to the text layer through process-wide builders and hooks, and
 * disconnects it again. Both public functions take one lock and test one flag, so concurrent calls
 * run one after the other and a repeated call changes nothing. The local functions are the
 * callbacks that get installed.
 */
#include "pdf/text/pdf_text_registration.h"

#include "pdf/text/pdf_text_builders.h"

#include "pdf/document/pdf_document_repository.h"
#include "pdf/text/pdf_cmap.h"
#include "pdf/document/pdf_graphics_state.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/text/pdf_encodings.h"
#include "pdf/text/pdf_font_cache.h"
#include "pdf/text/pdf_fonts.h"

#include <mutex>

namespace pdf {

namespace {

std::mutex registrationLock;
bool registered = false;

// Parsing limits come from the repository when there is one, otherwise the defaults apply.
std::unique_ptr<TPDFCharacterMapping> BuildMapping(std::span<const uint8_t> data, TPDFDocumentRepository* repository) {
  TPDFCMapStreamParser parser(repository ? repository->Limits() : TPDFLimits::Default());
  return parser.Read(data);  // throws on a malformed program; the font remembers the failure
}

// The font a content stream's "Tf" names, from its resources.
TPDFRef<TPDFReferencedObject> CreateResourceFont(TPDFResources* resources, const std::string& name) {
  if (!resources || !resources->Dictionary()) return {};
  TPDFRef<TPDFCustomFont> font = PDFGetResourceFont(resources->GetRepository(), resources->Dictionary(), name);
  return TPDFRef<TPDFReferencedObject>(font.Get());
}

// A null pointer and an object that is not a TPDFCustomFont both fail the cast and give an empty
// name.
std::string FontBaseName(const TPDFReferencedObject* font) {
  const auto* f = dynamic_cast<const TPDFCustomFont*>(font);
  return f ? f->BaseFont().toStdString() : std::string();
}

}  // namespace

void PDFRegisterTextClasses() {
  std::lock_guard<std::mutex> lock(registrationLock);
  if (registered) return;
  PDFRegisterEncodingClasses();
  PDFRegisterFontClasses();
  PDFSetCharacterMappingBuilder(&BuildMapping);
  PDFUpdateContentHooks([](TPDFContentHooks& hooks) {
    hooks.CreateFont = &CreateResourceFont;
    hooks.FontBaseName = &FontBaseName;
  });
  PDFRegisterRecognizedTextServices();
  // Set last, so if a step above throws, the flag stays false and a later call runs all the steps
  // again.
  registered = true;
}

void PDFUnregisterTextClasses() {
  std::lock_guard<std::mutex> lock(registrationLock);
  if (!registered) return;
  // The entry points are cleared before the classes behind them are unregistered, and the classes
  // then go in the reverse of their registration order, fonts before encodings.
  PDFSetCharacterMappingBuilder(nullptr);
  PDFSetRecognizedTextServices(nullptr);
  PDFUpdateContentHooks([](TPDFContentHooks& hooks) {
    hooks.CreateFont = nullptr;
    hooks.FontBaseName = nullptr;
  });
  PDFUnregisterFontClasses();
  PDFUnregisterEncodingClasses();
  registered = false;
}

}  // namespace pdf

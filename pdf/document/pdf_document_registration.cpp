#include "pdf/document/pdf_document_registration.h"

#include "pdf/document/pdf_colorspace_base.h"
#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_page_tree.h"

#include <mutex>

namespace pdf {

namespace {

std::mutex registrationLock;
bool registered = false;

// Each unit of the model that declares registrable classes adds its
// registration function to both lists below: model types, actions,
// destination kinds, annotation subtypes, field types, colour spaces,
// functions, encodings and CMaps, XObject subtypes, signature transforms.
using TRegistration = void (*)();
constexpr TRegistration registrations[] = {
    PDFRegisterPageTreeClasses,
    PDFRegisterColorSpaceResourceClasses,
};
constexpr TRegistration unregistrations[] = {
    PDFUnregisterColorSpaceResourceClasses,
    PDFUnregisterPageTreeClasses,
};

}  // namespace

void PDFRegisterDocumentClasses() {
  std::lock_guard<std::mutex> lock(registrationLock);
  if (registered) return;
  for (TRegistration r : registrations)
    if (r) r();
  registered = true;
}

void PDFUnregisterDocumentClasses() {
  std::lock_guard<std::mutex> lock(registrationLock);
  if (!registered) return;
  for (TRegistration r : unregistrations)
    if (r) r();
  registered = false;
}

}  // namespace pdf

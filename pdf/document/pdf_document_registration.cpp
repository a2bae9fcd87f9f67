#include "pdf/document/pdf_document_registration.h"

#include "pdf/document/pdf_colorspace_base.h"
#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_actions.h"
#include "pdf/document/pdf_annotation_types.h"
#include "pdf/document/pdf_attachments.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_destinations.h"
#include "pdf/document/pdf_document_info.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_outlines.h"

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
    PDFRegisterCatalogClasses, PDFRegisterDocumentInformationClasses, PDFRegisterAttachmentClasses,
    PDFRegisterOutlineClasses, PDFRegisterActionClasses, PDFRegisterDestinationClasses, PDFRegisterAnnotationClasses,
    PDFRegisterColorSpaceResourceClasses, PDFRegisterFormHooks,
};
constexpr TRegistration unregistrations[] = {
    PDFUnregisterFormHooks,
    PDFUnregisterColorSpaceResourceClasses,
    PDFUnregisterAnnotationClasses,
    PDFUnregisterPageTreeClasses,
    PDFUnregisterCatalogClasses, PDFUnregisterDocumentInformationClasses, PDFUnregisterAttachmentClasses,
    PDFUnregisterOutlineClasses, PDFUnregisterActionClasses, PDFUnregisterDestinationClasses,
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

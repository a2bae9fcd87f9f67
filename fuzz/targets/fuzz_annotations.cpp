// Loads arbitrary bytes as a document and reads every property of every
// annotation the way its class reads them (the view `pdfprobe annots --json`
// prints), the parts made on first request (appearance characteristics and
// icon fit, border styles, interactive operations, attachments, parsed
// default appearances, the fields of widgets), writes each annotation back
// into a dictionary and ensures its appearance. Nothing may crash, hang or
// exhaust memory.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_annotation_types.h"
#include "pdf/document/pdf_annotation_view.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_path_annotation.h"
#include "pdf/document/pdf_widget_annotation.h"
#include "pdf/render/pdf_render_registration.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void ReadEverything(pdf::TPDFCustomAnnotation* annotation) {
  pdf::PDFAnnotationPropertyView(annotation);
  annotation->Hint();
  if (auto* action = dynamic_cast<pdf::TPDFActionAnnotation*>(annotation)) action->InteractiveOperation();
  if (auto* file = dynamic_cast<pdf::TPDFFileAttachmentAnnotation*>(annotation))
    if (pdf::TPDFFileAttachment* attachment = file->Attachment()) attachment->Data();
  if (auto* freeText = dynamic_cast<pdf::TPDFFreeTextAnnotation*>(annotation)) freeText->AppearanceCommands();
  if (auto* path = dynamic_cast<pdf::TPDFPathAnnotation*>(annotation))
    if (pdf::TPDFRectilinearMeasure* measure = path->Measure()) measure->ToDictionary();
  if (auto* widget = dynamic_cast<pdf::TPDFWidgetAnnotation*>(annotation)) {
    widget->AppearanceCharacteristics()->IconFit();
    widget->GetAppearanceStateName();
    widget->Field();
    widget->EnsureAppearance();
  }
  annotation->EnsureAppearanceForm(pdf::TPDFAnnotationAppearanceState::asNormal);
  pdf::TPDFDictionary out;
  annotation->Write(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (pdf::PDFRegisterDocumentClasses(), pdf::PDFRegisterRenderClasses(), true);
  (void)registered;
  auto document = pdf::TPDFDocument::Create();
  try {
    document->LoadFromBytes(std::vector<uint8_t>(data, data + size));
  } catch (const pdf::EPDFException&) {
    return 0;
  }
  pdf::TPDFCatalog* catalog = document->Catalog();
  pdf::TPDFPageList* pages = catalog ? catalog->Pages() : nullptr;
  for (int32_t i = 0; pages && i < pages->Count() && i < 64; ++i) {
    pdf::TPDFPage* page = pages->GetPage(i);
    page->ForEachAnnotation([](pdf::TPDFCustomAnnotation* annotation) {
      try {
        ReadEverything(annotation);
      } catch (const pdf::EPDFException&) {
        // Writing may refuse what cannot be written; reading never throws.
      }
    });
  }
  return 0;
}

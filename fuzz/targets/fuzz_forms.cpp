// Opens arbitrary bytes as a document and reads everything of its
// annotations and its form: each page's annotation list with rectangles,
// flags, borders, border styles and appearance forms (made when missing),
// the annotation states, the field tree with names, flags, values and
// default appearances, and the written entries. Nothing may crash, hang or
// exhaust memory.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_annotation_state.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    pdf::PDFRegisterDocumentClasses();
    return true;
  }();
  (void)registered;
  auto repository =
      std::make_unique<pdf::TPDFDocumentRepository>(pdf::PDFMakeSharedBytes(std::vector<uint8_t>(data, data + size)));
  try {
    repository->Open(QString());
  } catch (const pdf::EPDFException&) {
    return 0;
  }
  try {
    auto pages = repository->ReadPageList();
    for (int32_t i = 0; i < pages->Count() && i < 64; ++i) {
      pdf::TPDFPage* page = pages->GetPage(i);
      page->ForEachAnnotation([&](pdf::TPDFCustomAnnotation* a) {
        a->IsVisible();
        a->BorderStyle();
        a->HasNormalAppearanceStream();
        a->EnsureAppearanceForm(pdf::TPDFAnnotationAppearanceState::asNormal);
        pdf::TPDFDictionary out;
        a->Write(out);
      });
      pdf::TPDFAnnotationStateFactory::CreateStateList(nullptr, page, i);
    }
    auto form = pdf::TPDFInteractiveForm::Read(repository.get(), repository->Root());
    if (form) {
      form->SetPageList(pages.Get());
      for (pdf::TPDFInteractiveFormField* field : form->TerminalFields()) {
        field->FullName();
        field->Text();
        field->TextState();
        pdf::TPDFDictionary out;
        field->Write(out);
      }
      if (!form->TerminalFields().empty()) form->Delete(form->TerminalFields().front(), true);
    }
  } catch (const pdf::EPDFException&) {
  }
  return 0;
}

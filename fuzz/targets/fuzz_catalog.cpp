// Loads arbitrary bytes as a document and reads what a viewer shows of it:
// the information, every outline item with its destination and action, the
// named destinations, the attachments with their data, and the targets of
// the open action. A hostile file must load or be refused with an engine
// exception, never crash, hang or exhaust memory.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_registration.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct TNullController : pdf::IPDFInteractivityController {
  void GoToFirstPage() override {}
  void GoToLastPage() override {}
  void GoToNextPage() override {}
  void GoToPrevPage() override {}
  void OpenUri(const QString&) override {}
  void ShowDocumentPosition(const pdf::TPDFTarget&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (pdf::PDFRegisterDocumentClasses(), true);
  (void)registered;
  auto document = pdf::TPDFDocument::Create();
  const char* const passwords[] = {"user", "owner", "openpassword"};
  int next = 0;
  document->OnGetPassword = [&](pdf::TPDFDocument&, QString& password) {
    if (next >= 3) return false;
    password = QString::fromLatin1(passwords[next++]);
    return true;
  };
  try {
    document->LoadFromBytes(std::vector<uint8_t>(data, data + size));
  } catch (const pdf::EPDFException&) {
    return 0;
  }
  TNullController controller;
  try {
    pdf::TPDFCatalog* catalog = document->Catalog();
    if (pdf::TPDFOutlines* outlines = catalog->Outlines())
      for (const auto& item : outlines->Items()) {
        if (pdf::TPDFCustomDestination* d = item->ActualDestination()) d->GetTarget();
        pdf::TPDFCustomAction::ExecuteChain(item->Action(), controller);
      }
    for (const QString& name : catalog->DestinationNames())
      if (pdf::TPDFCustomDestination* d = catalog->FindDestination(name)) d->GetTarget();
    if (catalog->OpenDestination()) catalog->OpenDestination()->GetTarget();
    pdf::TPDFCustomAction::ExecuteChain(catalog->OpenAction(), controller);
    pdf::TPDFFileAttachmentList& attachments = document->FileAttachments();
    for (int32_t i = 0; i < attachments.Count(); ++i) {
      try {
        attachments.Items(i)->Data();
      } catch (const pdf::EPDFException&) {
      }
    }
  } catch (const pdf::EPDFException&) {
  }
  return 0;
}

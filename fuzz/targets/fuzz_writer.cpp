// Saves arbitrary bytes opened as a PDF file: the whole rewrite (classic
// table, then object streams), and copying the pages into the document
// itself before a second save. A file that cannot be read or saved must be
// refused with an engine exception, never crash, hang or exhaust memory.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_cloning_context.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_writer.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    pdf::PDFRegisterDocumentClasses();
    return true;
  }();
  (void)registered;
  const pdf::TPDFSharedBytes file = pdf::PDFMakeSharedBytes(std::vector<uint8_t>(data, data + size));
  pdf::TPDFDocumentRepository repository(file);
  try {
    repository.Open();
  } catch (const pdf::EPDFException&) {
    return 0;
  }
  for (const bool objectStreams : {false, true}) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    pdf::TPDFSaveOptions options;
    options.ObjectStreams = objectStreams;
    options.AllowSignatureRemoval = true;
    try {
      pdf::TPDFDocumentWriter::SaveToStream(repository, nullptr, &buffer, options);
    } catch (const pdf::EPDFException&) {
    }
  }
  try {
    auto pages = repository.ReadPageList();
    std::vector<int32_t> indexes;
    for (int32_t i = 0; i < pages->Count() && i < 8; ++i) indexes.push_back(i);
    pdf::TPDFCloningContext::Clone(repository, *pages, repository, *pages, indexes, 0, true);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    pdf::TPDFSaveOptions options;
    options.AllowSignatureRemoval = true;
    pdf::TPDFDocumentWriter::SaveToStream(repository, pages.Get(), &buffer, options);
  } catch (const pdf::EPDFException&) {
  }
  return 0;
}

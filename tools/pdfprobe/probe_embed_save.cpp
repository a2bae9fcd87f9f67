// The save of "embed FILE OUT" (see probe_embed.cpp).

#include "pdf/document/pdf_document_writer.h"

#include <string>

namespace pdfprobe {

void SaveEmbeddedDocument(pdf::TPDFDocumentRepository& repository, pdf::TPDFPageList* pages, const std::string& path) {
  pdf::TPDFDocumentWriter::SaveToFile(repository, pages, QString::fromStdString(path));
}

}  // namespace pdfprobe

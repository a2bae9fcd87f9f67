// Writer contexts.

#include "pdf/document/pdf_writing_context.h"

#include "pdf/core/pdf_records.h"

namespace pdf {

int32_t TPDFWritingContext::RegisterObject(TPDFObject*) { return PDFInvalidValue; }

IPDFWriterContext& PDFDefaultWriterContext() {
  static TPDFWritingContext context;
  return context;
}

int32_t TPDFDocumentWritingContext::RegisterObject(TPDFObject* object) {
  if (!object) return -1;
  auto it = FNumbers.find(object);
  if (it != FNumbers.end()) return it->second;
  const int32_t number = FAllocate(FWriter, object);
  FNumbers.emplace(object, number);
  return number;
}

int32_t TPDFDocumentWritingContext::NumberOf(const TPDFObject* object) const {
  auto it = FNumbers.find(object);
  return it == FNumbers.end() ? 0 : it->second;
}

}  // namespace pdf

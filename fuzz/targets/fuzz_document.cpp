// Opens arbitrary bytes as a whole PDF file: header, "startxref", the
// cross-reference tables and streams with their trailers, object streams, the
// security handler and, when any of it fails, the rescan; then resolves every
// object in use and decodes every stream. A file that cannot be read must be
// refused with an engine exception, never crash, hang or exhaust memory.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_object_table.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pdf::TPDFRef<pdf::TPDFObjectTable> table(
      new pdf::TPDFObjectTable(pdf::PDFMakeSharedBytes(std::vector<uint8_t>(data, data + size))));
  try {
    table->Open();
  } catch (const pdf::EPDFException&) {
    return 0;
  }
  try {
    table->Walk();
    table->Root();
  } catch (const pdf::EPDFException&) {
  }
  return 0;
}

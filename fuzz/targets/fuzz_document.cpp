// Opens arbitrary bytes as a whole PDF file: header, "startxref", the
// cross-reference tables and streams with their trailers, object streams, the
// security handler and, when any of it fails, the rescan; then resolves every
// object in use and decodes every stream. A file that cannot be read must be
// refused with an engine exception, never crash, hang or exhaust memory.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_encryption_info.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_object_table.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The passwords of the encrypted seed files, tried after the empty one so that
// their objects are deciphered too.
const char* const kPasswords[] = {"", "user", "owner", "openpassword"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pdf::TPDFSharedBytes file = pdf::PDFMakeSharedBytes(std::vector<uint8_t>(data, data + size));
  pdf::TPDFRef<pdf::TPDFObjectTable> table;
  for (const char* password : kPasswords) {
    table.Reset(new pdf::TPDFObjectTable(file));
    try {
      table->Open(QString::fromLatin1(password));
      break;
    } catch (const pdf::EPDFEncryptionException&) {
      table.Reset(nullptr);  // a wrong password: try the next one
    } catch (const pdf::EPDFException&) {
      return 0;
    }
  }
  if (!table) return 0;
  try {
    table->Walk();
    table->Root();
  } catch (const pdf::EPDFException&) {
  }
  return 0;
}

// The standard security handler: password checks, file key and the
// deciphering and enciphering of strings and streams.

#include "pdf/core/pdf_encryption_info.h"

#include <stdexcept>

namespace pdf {

TPDFEncryptionInfoPtr PDFCreateSecurityHandler(const TPDFDictionary& /*encrypt*/,
                                               const TPDFArray* /*id*/,
                                               const QString& /*password*/) {
  throw std::runtime_error("The document is encrypted with a method that is not supported yet.");
}

}  // namespace pdf

/*
 * Keeps the process's one signature maker slot, changed through the returned reference.
 */
#include "pdf/document/pdf_signature_info.h"

namespace pdf {

TPDFSignatureMaker& PDFSignatureMaker() {
  static TPDFSignatureMaker maker;
  return maker;
}

}  // namespace pdf

#include "pdf/core/pdf_stream_filters.h"

#include "pdf/core/pdf_objects.h"

namespace pdf {

std::vector<uint8_t> PDFDecodeStreamData(const TPDFDictionary& dictionary, std::vector<uint8_t> data,
                                         TPDFCustomRepository* repository) {
  (void)repository;
  if (dictionary.GetObject("Filter") == nullptr) return data;
  return {};
}

}  // namespace pdf

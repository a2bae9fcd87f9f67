// CMap programs: parse, split a string with the result, map its codes.

#include "pdf/text/pdf_cmap.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  auto mapping = pdf::PDFReadCharacterMapping(bytes);
  if (!mapping) return 0;
  const std::span<const uint8_t> shown = bytes.first(std::min<size_t>(size, 256));
  pdf::TPDFStringCommandData d = mapping->GetStringData(shown, {});
  for (const auto& code : d.FCharCodes) (void)mapping->MapCode(code);
  return 0;
}

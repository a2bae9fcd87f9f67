#pragma once
// Helpers shared by the fuzz targets of the file layer.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_filter_codecs.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_stream_filters.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace orvofuzz {

// Reads the fixed-size parameter header that the decoder targets put in front
// of the encoded data; past the end of the input every byte reads as 0.
class TParameterReader {
 public:
  TParameterReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  uint8_t Byte() { return FPos < FSize ? FData[FPos++] : (FPos++, uint8_t(0)); }
  uint16_t Word() {
    const uint16_t high = Byte();
    return uint16_t((high << 8) | Byte());
  }
  // The bytes after the header.
  std::vector<uint8_t> Rest() const {
    return FPos < FSize ? std::vector<uint8_t>(FData + FPos, FData + FSize) : std::vector<uint8_t>();
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

// Runs data through one filter with a parameter dictionary the way a stream
// dictionary names them: "Filter" as a name or as a one-element array, and
// "DecodeParms" beside it (as a dictionary, or as a one-element array).
// Bad data must give empty data, never an exception or a crash.
inline std::vector<uint8_t> DecodeWithFilter(const char* filter, pdf::TPDFDictionary* parameters,
                                             bool asArrays, std::vector<uint8_t> data,
                                             pdf::TPDFDictionary* extra = nullptr) {
  pdf::TPDFRef<pdf::TPDFDictionary> dictionary(new pdf::TPDFDictionary());
  if (extra) {
    for (const std::string& key : extra->Keys()) dictionary->Add(key, extra->GetValue(key));
  }
  if (asArrays) {
    pdf::TPDFRef<pdf::TPDFArray> filters(new pdf::TPDFArray());
    filters->AddName(filter);
    dictionary->Add("Filter", filters.Get());
    if (parameters) {
      pdf::TPDFRef<pdf::TPDFArray> parms(new pdf::TPDFArray());
      parms->Add(parameters);
      dictionary->Add("DecodeParms", parms.Get());
    }
  } else {
    dictionary->AddName("Filter", filter);
    if (parameters) dictionary->Add("DecodeParms", parameters);
  }
  return pdf::PDFDecodeStreamData(*dictionary, std::move(data), nullptr);
}

// The output cap of the direct decoder calls: small enough that a bomb ends
// quickly, large enough for every seed.
inline constexpr int64_t kCodecOutputCap = int64_t(16) * 1024 * 1024;

// Runs one decoder directly on its parameter record. The decoders may end a
// result only with the silent EPDFAbortException; any other exception escapes
// and is a finding.
template <class F>
void RunCodec(F&& decode) {
  try {
    decode();
  } catch (const pdf::EPDFAbortException&) {
  }
}

// A value from a small table of the usual ones, or (when the selector falls
// on the slot after the table) the selector itself as a signed byte, so that
// the fuzzer meets both the usual and the hostile values.
inline int32_t Pick(uint8_t selector, std::initializer_list<int32_t> values) {
  const size_t n = values.size();
  const size_t index = selector % (n + 1);
  if (index == n) return int8_t(selector);
  return *(values.begin() + index);
}

}  // namespace orvofuzz

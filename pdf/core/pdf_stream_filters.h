#pragma once
// The decode filter chain of a stream.

#include <cstdint>
#include <vector>

namespace pdf {

class TPDFDictionary;
class TPDFCustomRepository;

// Runs a stream's (already deciphered) data through the filters that its
// dictionary names in "Filter"/"DecodeParms", in application order.
// A failure inside any filter gives empty data; bad data never throws.
// The repository, when given, resolves indirect filter entries.
std::vector<uint8_t> PDFDecodeStreamData(const TPDFDictionary& dictionary, std::vector<uint8_t> data,
                                         TPDFCustomRepository* repository);

}  // namespace pdf

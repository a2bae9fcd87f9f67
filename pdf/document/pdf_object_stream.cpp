/*
 * Decodes an object stream once, in the constructor, and answers lookups from the parsed objects.
 * The header's number and offset pairs are collected first, then each object is parsed at "First"
 * plus its offset. FHeaders and FEntries run in parallel: the same index in both means the same
 * object, and the lookups rely on that.
 */
#include "pdf/document/pdf_object_stream.h"

#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_object_table.h"
#include "pdf/core/pdf_parser.h"

#include <algorithm>

namespace pdf {

TPDFReaderObjectStream::TPDFReaderObjectStream(int32_t number, TPDFStream* stream, TPDFObjectTable* repository)
    : FSource(stream) {
  SetNumber(number);
  if (!stream || !stream->Dictionary()) return;
  const TPDFDictionary& dictionary = *stream->Dictionary();
  const int32_t count = dictionary.GetInteger("N", PDFInvalidValue);
  const int32_t first = dictionary.GetInteger("First", PDFInvalidValue);
  if (!PDFIsIntegerValid(count) || !PDFIsIntegerValid(first) || count <= 0 || first < 0) return;
  TPDFSharedBytes data = PDFMakeSharedBytes(stream->UncompressData(true, repository));
  const int64_t size = static_cast<int64_t>(data->size());
  if (first >= size) return;
  // Each header pair takes at least three bytes ("0 0" and a separator).
  const int64_t bound = std::min<int64_t>(count, first / 3 + 1);
  TPDFBaseParser header(data, 0);
  try {
    // With "First" 10 the bound is 10 / 3 + 1 = 4 pairs, however large "N" is.
    for (int64_t i = 0; i < bound; ++i) {
      // The parser sees the whole data, so the position test keeps object bytes from being taken
      // for header pairs.
      if (!header.SkipSpacesAndComments() || header.Position() >= first) break;
      const int32_t n = header.ReadInteger();
      if (!header.SkipSpacesAndComments()) break;
      const int32_t o = header.ReadInteger();
      if (!PDFIsIntegerValid(n) || !PDFIsIntegerValid(o)) continue;
      if (n <= 0 || o < 0) continue;
      FHeaders.push_back({n, o});
    }
  } catch (const EPDFAbortException&) {
  }
  // Objects of an object stream are parsed plainly: the container was
  // deciphered as a whole.
  TPDFStructureParser parser(repository);
  // The budget is at least 1 << 20 bytes, so small streams are not cut short. A failed object is
  // charged from its position to the end: size 100 and position 50 cost 50.
  const int64_t budget = std::max<int64_t>(size * TPDFLimits::Default().MaxObjectStreamReadFactor, 1 << 20);
  int64_t read = 0;
  FEntries.reserve(FHeaders.size());
  for (const TPDFObjectStreamElementInfo& info : FHeaders) {
    TPDFRef<TPDFBase> object;
    const int64_t position = int64_t(first) + info.FOffset;
    if (position < size && read < budget) {
      try {
        object = parser.ReadObject(data, position);
        read += std::max<int64_t>(parser.Position() - position, 1);
      } catch (const EPDFException&) {
        object = nullptr;
        read += size - position;
      }
    }
    if (object) {
      object->SetNumber(info.FNumber);
      object->SetGeneration(0);
    }
    // An object that could not be read is stored as nullptr to keep both lists in step.
    FEntries.push_back(std::move(object));
  }
}

TPDFBase* TPDFReaderObjectStream::Objects(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FEntries[static_cast<size_t>(index)].Get();
}

TPDFBase* TPDFReaderObjectStream::Element(int32_t index, int32_t number) const {
  if (index >= 0 && index < Count() && FHeaders[static_cast<size_t>(index)].FNumber == number)
    return FEntries[static_cast<size_t>(index)].Get();
  // A cross-reference index that is wrong or past the end: the header decides.
  for (size_t i = 0; i < FHeaders.size(); ++i)
    if (FHeaders[i].FNumber == number) return FEntries[i].Get();
  return nullptr;
}

}  // namespace pdf

namespace pdf {

// True also for a number whose object could not be read.
bool TPDFReaderObjectStream::Contains(int32_t number) const {
  return std::any_of(FHeaders.begin(), FHeaders.end(),
                     [number](const TPDFObjectStreamElementInfo& info) { return info.FNumber == number; });
}

}  // namespace pdf

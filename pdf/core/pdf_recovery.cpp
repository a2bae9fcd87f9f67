// The rescan of a damaged file: every object header of the file is found by
// one forward pass, and the scan resynchronises after a damaged stretch
// instead of stopping at the first byte that starts no object.

#include "pdf/core/pdf_document_reader.h"
#include "pdf/core/pdf_lexer.h"
#include "pdf/core/pdf_object_table.h"

#include <cstring>

namespace pdf {

namespace {
const char* const kKeywords[3] = {"endobj", "endstream", " obj"};
}

int64_t TPDFDocumentReader::NextKeyword(int kind, int64_t from) {
  // Searches only move forward during the scan, so a remembered hit at or
  // after `from` (found from a position not after `from`) is still the next one.
  if (FKeywordCache[kind] != -2 && FKeywordCacheFrom[kind] <= from &&
      (FKeywordCache[kind] == -1 || FKeywordCache[kind] >= from))
    return FKeywordCache[kind];
  FKeywordCacheFrom[kind] = from;
  FKeywordCache[kind] = PDFFindKeyword(Bytes(), StreamSize(), from, kKeywords[kind]);
  return FKeywordCache[kind];
}

TPDFRef<TPDFReference> TPDFDocumentReader::ReadObjectSlot(int64_t offset) {
  SetCurrentPosition(offset);
  const int64_t number = ReadNumber();
  const int64_t generation = ReadNumber();
  // The header is "N G obj": a number pair followed by anything else is not one.
  if (!ReadToken("obj") || number > 8388607 || generation > 65535) PDFLexerAbort();
  const int64_t o = CurrentPosition();
  const int64_t endobj = NextKeyword(0, o);
  const int64_t limit = endobj >= 0 ? endobj + 6 : StreamSize();
  const int64_t nextHeader = NextKeyword(2, o);
  bool acceptable = false;
  int64_t resume = o;
  if (nextHeader < 0 || nextHeader + 4 > limit) {
    acceptable = endobj >= 0;
    resume = limit;
  } else {
    const int64_t endstream = NextKeyword(1, o);
    if (endstream >= 0 && !(nextHeader + 4 <= endstream + 9)) {
      acceptable = true;
      resume = endstream + 9;
    }
  }
  if (!acceptable) PDFLexerAbort();
  SetCurrentPosition(resume);
  return TPDFRef<TPDFReference>(
      new TPDFReference(static_cast<int32_t>(number), static_cast<int32_t>(generation), offset, false, true));
}

void TPDFDocumentReader::FindObjects() {
  FindObjects([this](int64_t position) {
    TPDFRef<TPDFReference> slot = ReadObjectSlot(position);
    FDocumentRepository->ReplaceEntry(slot->Number(), slot);
  });
}

void TPDFDocumentReader::FindObjects(const std::function<void(int64_t)>& callback) {
  for (int64_t& k : FKeywordCache) k = -2;
  SetCurrentPosition(0);
  FLastCrossReferencePosition = -1;
  const uint8_t* bytes = Bytes();
  const int64_t size = StreamSize();
  auto startsWith = [&](int64_t p, const char* keyword) {
    const size_t n = std::strlen(keyword);
    return p + static_cast<int64_t>(n) <= size && std::memcmp(bytes + p, keyword, n) == 0;
  };
  while (!IsEOF()) {
    const int64_t p = CurrentPosition();
    const uint8_t b = ReadByte();
    if (PDFIsWhiteSpace(b)) continue;
    if (b == '%') {
      ReadLine();
      continue;
    }
    if (startsWith(p, "xref")) {
      FLastCrossReferencePosition = p + 4;
      const int64_t eof = PDFFindKeyword(bytes, size, p + 4, "%%EOF");
      // Without "%%EOF" the scan goes on behind the keyword, so that objects
      // after a cut table are still found.
      SetCurrentPosition(eof >= 0 ? eof + 5 : p + 4);
      continue;
    }
    if (startsWith(p, "startxref")) {
      SetCurrentPosition(p + 9);
      int64_t number = 0;
      // A "startxref" without a number is damage like any other.
      if (TryReadNumber(number) && number != 0 && startsWith(CurrentPosition(), "%%EOF"))
        FLastCrossReferencePosition = p;
      if (CurrentPosition() <= p) SetCurrentPosition(p + 9);
      continue;
    }
    if (PDFIsDigit(b)) {
      try {
        callback(p);
        if (CurrentPosition() <= p) SetCurrentPosition(p + 1);
        continue;
      } catch (const EPDFAbortException&) {
      }
    }
    // Not an object: resynchronise at the next byte that can start one (a
    // digit after a line end or white-space) or at a keyword.
    int64_t q = p + 1;
    while (q < size) {
      const uint8_t c = bytes[q];
      if ((PDFIsDigit(c) && PDFIsWhiteSpace(bytes[q - 1])) || c == 'x' || c == 's' || c == '%') break;
      ++q;
    }
    SetCurrentPosition(q);
  }
  SetCurrentPosition(FLastCrossReferencePosition >= 0 ? FLastCrossReferencePosition : 0);
}

}  // namespace pdf

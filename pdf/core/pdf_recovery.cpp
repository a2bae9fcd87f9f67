// The rescan of a damaged file: every object header of the file is found by
// one forward pass, and the scan resynchronises after a damaged stretch
// instead of stopping at the first byte that starts no object.

#include "pdf/core/pdf_document_reader.h"
#include "pdf/core/pdf_lexer.h"
#include "pdf/core/pdf_object_table.h"

#include <cstring>

namespace pdf {

namespace {
const char* const kKeywords[2] = {"endobj", "endstream"};
}

int64_t TPDFDocumentReader::NextKeyword(int kind, int64_t from) {
  TSearch& search = FKeywordSearch[kind];
  if (search.Answers(from)) return search.Hit;
  search.From = from;
  search.Hit = PDFFindKeyword(Bytes(), StreamSize(), from, kKeywords[kind]);
  return search.Hit;
}

int64_t TPDFDocumentReader::NextHeader(int64_t from, int64_t& objAt) {
  TSearch& search = FHeaderSearch;
  if (!search.Answers(from)) {
    const uint8_t* bytes = Bytes();
    const int64_t size = StreamSize();
    search = TSearch{-1, -1, from};
    // " obj" after a generation and an object number, each of at most ten
    // digits, the number standing at a line start or after a delimiter, and
    // "obj" ending there.
    auto digitsBefore = [&](int64_t end) {
      int64_t p = end;
      while (p > 0 && end - p < 10 && PDFIsDigit(bytes[p - 1])) --p;
      return p;
    };
    for (int64_t hit = PDFFindKeyword(bytes, size, from, " obj"); hit >= 0;
         hit = PDFFindKeyword(bytes, size, hit + 4, " obj")) {
      if (hit + 4 < size && PDFIsRegularCharacter(bytes[hit + 4])) continue;
      const int64_t generation = digitsBefore(hit);
      if (generation == hit || generation == 0 || !PDFIsWhiteSpace(bytes[generation - 1])) continue;
      int64_t gap = generation - 1;
      while (gap > 0 && PDFIsWhiteSpace(bytes[gap - 1])) --gap;
      const int64_t number = digitsBefore(gap);
      if (number == gap || number < from || (number > 0 && PDFIsRegularCharacter(bytes[number - 1]))) continue;
      search.Hit = number;
      search.Other = hit;
      break;
    }
  }
  objAt = search.Other;
  return search.Hit;
}

int64_t TPDFDocumentReader::NextSectionKeyword(int64_t from) {
  TSearch& search = FSectionSearch;
  if (search.Answers(from)) return search.Hit;
  const uint8_t* bytes = Bytes();
  const int64_t size = StreamSize();
  search = TSearch{-1, -1, from};
  for (int64_t hit = PDFFindKeyword(bytes, size, from, "xref"); hit >= 0;
       hit = PDFFindKeyword(bytes, size, hit + 4, "xref")) {
    int64_t start = hit;
    if (start >= 5 && std::memcmp(bytes + start - 5, "start", 5) == 0) start -= 5;
    if (start < from || (start > 0 && bytes[start - 1] != 10 && bytes[start - 1] != 13)) continue;
    search.Hit = start;
    break;
  }
  return search.Hit;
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
  int64_t nextObj = -1;
  const int64_t nextHeader = NextHeader(o, nextObj);
  int64_t resume = limit;
  bool ownEnd = endobj >= 0;
  if (nextHeader >= 0 && nextObj + 4 <= limit) {
    // Another object starts before the next "endobj": this one has none of
    // its own. It ends after its "endstream" when that comes first, else
    // where the next object starts, as other readers take it.
    const int64_t endstream = NextKeyword(1, o);
    ownEnd = endstream >= 0 && endstream + 9 < nextObj + 4;
    resume = ownEnd ? endstream + 9 : nextHeader;
  }
  if (!ownEnd) {
    // Without an end keyword of its own the object ends at a cross-reference
    // keyword too, so that the scan still meets the section after it.
    const int64_t section = NextSectionKeyword(o);
    if (section >= 0 && section < resume) resume = section;
  }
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
  for (TSearch& search : FKeywordSearch) search = TSearch();
  FHeaderSearch = TSearch();
  FSectionSearch = TSearch();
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

/*
 * Moves one shared position over the file's bytes, either reading forward and backward or jumping
 * to a keyword. White-space and comments are skipped in one place, which the token and number
 * readers build on, so a number may follow a comment. A failed read leaves the position wherever
 * it stopped; callers that want to retry must save and restore it themselves. Try-style methods
 * answer false, while the others abort.
 */
#include "pdf/core/pdf_document_reader_base.h"

#include "pdf/core/pdf_lexer.h"

namespace pdf {

TPDFStreamBaseReader::TPDFStreamBaseReader(TPDFSharedBytes fileStream, int64_t startPosition)
    : FFileStream(fileStream), FStream(std::move(fileStream), startPosition) {}

void TPDFStreamBaseReader::PopPosition() {
  if (FPositionStack.empty()) return;
  SetCurrentPosition(FPositionStack.back());
  FPositionStack.pop_back();
}

uint8_t TPDFStreamBaseReader::ReadByte() {
  if (!FStream.ReadNextByte()) PDFLexerAbort();
  return FStream.Current();
}

uint8_t TPDFStreamBaseReader::ReadPrevByte() {
  if (!FStream.ReadPrevByte()) PDFLexerAbort();
  return FStream.Current();
}

bool TPDFStreamBaseReader::SkipSpaces(uint8_t& symbol) {
  while (FStream.ReadNextByte()) {
    const uint8_t b = FStream.Current();
    if (PDFIsWhiteSpace(b)) continue;
    if (b == '%') {
      FStream.ReadLine();
      continue;
    }
    symbol = b;
    return true;
  }
  return false;
}

// A token such as "%PDF-" bypasses SkipSpaces, which would swallow it as a comment.
bool TPDFStreamBaseReader::ReadToken(std::string_view token) {
  if (token.empty()) return false;
  size_t i = 0;
  if (token[0] != '%') {
    uint8_t symbol = 0;
    if (!SkipSpaces(symbol) || symbol != static_cast<uint8_t>(token[0])) return false;
    i = 1;
  }
  for (; i < token.size(); ++i) {
    if (!FStream.ReadNextByte()) return false;
    if (FStream.Current() != static_cast<uint8_t>(token[i])) return false;
  }
  return true;
}

bool TPDFStreamBaseReader::FindToken(std::string_view token) {
  const int64_t from = CurrentPosition();
  const int64_t hit = PDFFindKeyword(Bytes(), StreamSize(), from < 0 ? 0 : from, token);
  if (hit < 0) {
    SetCurrentPosition(StreamSize());
    return false;
  }
  // A hit at 100 for "startxref" (9 bytes) leaves the position at 109.
  SetCurrentPosition(hit + static_cast<int64_t>(token.size()));
  return true;
}

bool TPDFStreamBaseReader::FindTokenInverted(std::string_view token) {
  // One matcher serves the whole backward walk, because it carries the partial match from byte to
  // byte.
  TPDFKeywordMatcher matcher(token);
  while (FStream.ReadPrevByte()) {
    if (matcher.CompareInverted(FStream.Current())) return true;
  }
  return false;
}

bool TPDFStreamBaseReader::TryReadNumber(int64_t& number) {
  uint8_t symbol = 0;
  if (!SkipSpaces(symbol) || !PDFIsDigit(symbol)) return false;
  int64_t value = symbol - '0';
  bool fraction = false;
  while (FStream.ReadNextByte()) {
    const uint8_t b = FStream.Current();
    if (PDFIsWhiteSpace(b)) break;
    if (fraction) {
      if (b != '0' && b != '.') return false;
    } else if (PDFIsDigit(b)) {
      // Further digits are dropped once the value reaches 2^56, so the multiplication cannot
      // overflow int64_t.
      if (value < (int64_t(1) << 56)) value = value * 10 + (b - '0');
    } else if (b == '.') {
      // "12.0" gives 12, but "12.5" is refused, as is "12/" with no white-space between.
      fraction = true;
    } else {
      return false;
    }
  }
  number = value;
  return true;
}

int64_t TPDFStreamBaseReader::ReadNumber() {
  int64_t number = 0;
  if (!TryReadNumber(number)) PDFLexerAbort();
  return number;
}

int64_t TPDFStreamBaseReader::ReadNumber(int digits) {
  uint8_t symbol = 0xFF;
  if (!SkipSpaces(symbol) || !PDFIsDigit(symbol)) PDFLexerAbort();
  int64_t value = symbol - '0';
  for (int i = 1; i < digits; ++i) {
    const uint8_t b = ReadByte();
    if (!PDFIsDigit(b)) PDFLexerAbort();
    value = value * 10 + (b - '0');
  }
  // A number that ends exactly at the end of the stream aborts too.
  if (IsEOF()) PDFLexerAbort();
  return value;
}

bool TPDFStreamBaseReader::IsDigitAt(int64_t offset) {
  PushPosition();
  SetCurrentPosition(offset);
  uint8_t symbol = 0xFF;
  const bool result = SkipSpaces(symbol) && PDFIsDigit(symbol);
  PopPosition();
  return result;
}

}  // namespace pdf

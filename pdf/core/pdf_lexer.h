#pragma once
// Byte-level pieces shared by every PDF lexer of the engine: the character
// classes of PDF syntax, the incremental keyword matcher, the keyword search
// over a buffer and the number scanner.

#include <cstdint>
#include <string_view>
#include <vector>

namespace pdf {

// Ends a read silently (EPDFAbortException).
[[noreturn]] void PDFLexerAbort();

// White-space: NUL, TAB, LF, FF, CR and space. Byte 11 is not white-space.
constexpr bool PDFIsWhiteSpace(uint8_t b) {
  return b == 0 || b == 9 || b == 10 || b == 12 || b == 13 || b == 32;
}

// The delimiters that end a regular character run. "<", ">", "{" and "}" count
// as regular here; names stop at "<" and ">" by their own rule.
constexpr bool PDFIsDelimiter(uint8_t b) {
  return b == '%' || b == '(' || b == ')' || b == '/' || b == '[' || b == ']';
}

constexpr bool PDFIsRegularCharacter(uint8_t b) { return !PDFIsWhiteSpace(b) && !PDFIsDelimiter(b); }
constexpr bool PDFIsDigit(uint8_t b) { return b >= '0' && b <= '9'; }
constexpr bool PDFIsDecimalSeparator(uint8_t b) { return b == '.' || b == ','; }
constexpr bool PDFIsHexDigit(uint8_t b) {
  return PDFIsDigit(b) || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
}
// Value of a hexadecimal digit (0 for any other byte).
constexpr int PDFHexDigitValue(uint8_t b) {
  return PDFIsDigit(b) ? b - '0' : (b >= 'A' && b <= 'F') ? b - 'A' + 10 : (b >= 'a' && b <= 'f') ? b - 'a' + 10 : 0;
}

// Recognises a keyword in a stream of bytes fed one at a time. A byte that
// breaks a partial match is tested again against the shorter prefixes of the
// keyword, so "eendstream" and "oobj" hold a match (exact for any keyword,
// including ones that overlap themselves such as "%%EOF").
class TPDFKeywordMatcher {
 public:
  // An empty keyword aborts (EPDFAbortException).
  explicit TPDFKeywordMatcher(std::string_view keyword);

  // Feeds the next byte; true when it completes the keyword (the matcher then
  // starts over).
  bool Compare(uint8_t symbol) {
    for (;;) {
      if (symbol == FSequence[FIndex]) {
        if (++FIndex == FSequence.size()) {
          FIndex = 0;
          return true;
        }
        return false;
      }
      if (FIndex == 0) return false;
      FIndex = FFallback[FIndex];
    }
  }
  // The same for data read backwards: the keyword is matched from its last byte.
  bool CompareInverted(uint8_t symbol) {
    for (;;) {
      if (symbol == FInverted[FInvertedIndex]) {
        if (++FInvertedIndex == FInverted.size()) {
          FInvertedIndex = 0;
          return true;
        }
        return false;
      }
      if (FInvertedIndex == 0) return false;
      FInvertedIndex = FInvertedFallback[FInvertedIndex];
    }
  }
  void Reset() { FIndex = FInvertedIndex = 0; }
  // Bytes matched so far.
  size_t Index() const { return FIndex; }
  const std::vector<uint8_t>& Sequence() const { return FSequence; }
  size_t SequenceLength() const { return FSequence.size(); }
  bool IsStartWithComment() const { return FSequence[0] == '%'; }

 private:
  static std::vector<size_t> Fallback(const std::vector<uint8_t>& sequence);

  std::vector<uint8_t> FSequence;
  std::vector<uint8_t> FInverted;
  std::vector<size_t> FFallback;
  std::vector<size_t> FInvertedFallback;
  size_t FIndex = 0;
  size_t FInvertedIndex = 0;
};

// First position at or after `from` where `keyword` occurs in the data, or -1.
int64_t PDFFindKeyword(const uint8_t* data, int64_t size, int64_t from, std::string_view keyword);

class TPDFDataProvider;

// A number read by the lexer's rules: an integer (Integer: its low 32 bits,
// wrapped; Integer64: its exact value, saturated at the 64-bit range), or a
// real computed in single precision and rounded to six decimal places.
struct TPDFScannedNumber {
  enum TKind { nkNone, nkInteger, nkReal };
  TKind Kind = nkNone;
  int32_t Integer = 0;
  float Real = 0;
  int64_t Integer64 = 0;
  // The integer fits into 32 bits (Integer is then its value).
  bool FitsInteger32() const { return Integer64 >= INT32_MIN && Integer64 <= INT32_MAX; }
};

// Reads a number at the provider's current byte (a digit, "+", "-", "." or
// ","), leaving the provider on the first byte after it. "--5" reads as -5;
// "-" not followed by a digit, a separator or a second "-" gives no number
// (the provider then stands after the "-"). An upper-case "E" after a fraction
// starts an exponent. Malformed input aborts silently.
TPDFScannedNumber PDFScanSignedNumber(TPDFDataProvider& provider);

// The value rounded to six decimal places (ties to even) in single precision,
// and 0 outside the single-precision range.
float PDFLimitReal(double value);

}  // namespace pdf

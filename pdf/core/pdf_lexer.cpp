#include "pdf/core/pdf_lexer.h"

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_exceptions.h"

#include <cmath>
#include <cstring>

namespace pdf {

void PDFLexerAbort() { throw EPDFAbortException(); }

TPDFKeywordMatcher::TPDFKeywordMatcher(std::string_view keyword)
    : FSequence(keyword.begin(), keyword.end()) {
  if (FSequence.empty()) PDFLexerAbort();
  FInverted.assign(FSequence.rbegin(), FSequence.rend());
  FFallback = Fallback(FSequence);
  FInvertedFallback = Fallback(FInverted);
}

// fallback[i]: the length of the longest proper prefix of sequence[0..i) that
// is also its suffix (the classic failure function).
std::vector<size_t> TPDFKeywordMatcher::Fallback(const std::vector<uint8_t>& sequence) {
  std::vector<size_t> result(sequence.size() + 1, 0);
  size_t k = 0;
  for (size_t i = 1; i < sequence.size(); ++i) {
    while (k > 0 && sequence[i] != sequence[k]) k = result[k];
    if (sequence[i] == sequence[k]) ++k;
    result[i + 1] = k;
  }
  return result;
}

int64_t PDFFindKeyword(const uint8_t* data, int64_t size, int64_t from, std::string_view keyword) {
  if (keyword.empty() || from < 0) return -1;
  const int64_t n = static_cast<int64_t>(keyword.size());
  const uint8_t first = static_cast<uint8_t>(keyword[0]);
  for (int64_t i = from; i + n <= size;) {
    const void* hit = std::memchr(data + i, first, static_cast<size_t>(size - n - i + 1));
    if (!hit) return -1;
    i = static_cast<const uint8_t*>(hit) - data;
    if (std::memcmp(data + i, keyword.data(), static_cast<size_t>(n)) == 0) return i;
    ++i;
  }
  return -1;
}

float PDFLimitReal(double value) {
  if (!(value <= 3.4028235e38 && value >= -3.4028235e38)) return 0.0f;
  const double rounded = std::nearbyint(value * 1e6) / 1e6;
  const float result = static_cast<float>(rounded);
  return result == 0.0f ? 0.0f : result;
}

namespace {

// Reads the fraction, the "-" tail or the exponent of a real whose integer
// part has been read; the provider stands on the separator.
TPDFScannedNumber ScanReal(TPDFDataProvider& p, uint64_t integerPart, bool negative) {
  // Accumulated in double precision so that the result is the single-precision
  // number nearest to the decimal text (rounded to six places).
  double value = static_cast<double>(integerPart);
  bool atEnd = false;
  // At the separator: fractional digits when a byte follows it.
  if (p.ReadNext()) {
    double divisor = 1.0;
    while (PDFIsDigit(p.Current())) {
      divisor *= 10.0;
      value += static_cast<double>(p.Current() - '0') / divisor;
      if (!p.ReadNext()) {
        atEnd = true;
        break;
      }
    }
  } else {
    atEnd = true;
  }
  TPDFScannedNumber result;
  result.Kind = TPDFScannedNumber::nkReal;
  const double signedValue = negative ? -value : value;
  if (!atEnd && p.Current() == '-') {
    // A damaged tail such as "1.25-7": skipped, the value kept as accumulated.
    while (PDFIsDigit(p.Current()) || PDFIsDecimalSeparator(p.Current()) || p.Current() == '-' ||
           p.Current() == '+') {
      if (!p.ReadNext()) break;
    }
    result.Real = signedValue == 0.0 ? 0.0f : static_cast<float>(signedValue);
    return result;
  }
  if (!atEnd && p.Current() == 'E') {
    if (!p.ReadNext()) PDFLexerAbort();
    const uint8_t c = p.Current();
    if (!(PDFIsDigit(c) || c == '+' || c == '-' || PDFIsDecimalSeparator(c))) PDFLexerAbort();
    const TPDFScannedNumber exponent = PDFScanSignedNumber(p);
    if (exponent.Kind != TPDFScannedNumber::nkInteger) PDFLexerAbort();
    if (exponent.Integer > 38) {
      result.Real = 0.0f;
      return result;
    }
    result.Real = PDFLimitReal(signedValue * std::pow(10.0, exponent.Integer));
    return result;
  }
  result.Real = PDFLimitReal(signedValue);
  return result;
}

}  // namespace

TPDFScannedNumber PDFScanSignedNumber(TPDFDataProvider& p) {
  bool negative = false;
  const bool wasAtEnd = p.IsEOF();
  if (wasAtEnd) return {};
  if (p.Current() == '+') {
    if (!p.ReadNext()) PDFLexerAbort();
  } else if (p.Current() == '-') {
    if (!p.ReadNext()) return {};
    const uint8_t next = p.Current();
    if (PDFIsDigit(next) || PDFIsDecimalSeparator(next)) {
      negative = true;
    } else if (next == '-') {
      if (!p.ReadNext()) return {};
      negative = true;
    } else {
      return {};
    }
  }
  // 64 bits, saturated: offsets and lengths of large files keep their values.
  constexpr uint64_t kMax = uint64_t(INT64_MAX);
  uint32_t low = 0;
  uint64_t value = 0;
  bool any = false;
  while (!p.IsEOF() && PDFIsDigit(p.Current())) {
    const uint32_t digit = static_cast<uint32_t>(p.Current() - '0');
    low = low * 10u + digit;
    value = value > (kMax - digit) / 10u ? kMax : value * 10u + digit;
    any = true;
    if (!p.ReadNext()) break;
  }
  if (!p.IsEOF() && PDFIsDecimalSeparator(p.Current())) return ScanReal(p, value, negative);
  TPDFScannedNumber result;
  if (!any) return result;
  result.Kind = TPDFScannedNumber::nkInteger;
  result.Integer = static_cast<int32_t>(negative ? 0u - low : low);
  result.Integer64 = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  return result;
}

}  // namespace pdf

/*
 * Converts doubles to text and back with the standard character conversions. The three formatters
 * share Format, which bounds the precision and writes into a stack buffer. PDFParseDouble filters
 * the characters first and sets the caller's value only on success.
 */
#include "pdf/core/pdf_number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace pdf {

namespace {

std::string Format(double value, std::chars_format format, int precision) {
  if (!std::isfinite(value)) return "0";
  if (precision < 0) precision = 0;
  if (precision > 60) precision = 60;
  // Room for the longest fixed text: a sign, 309 digits, the point and 60 decimals make 371.
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

}  // namespace

std::string PDFFormatFixed(double value, int decimals) { return Format(value, std::chars_format::fixed, decimals); }

std::string PDFFormatScientific(double value, int decimals) {
  return Format(value, std::chars_format::scientific, decimals);
}

std::string PDFFormatGeneral(double value, int significantDigits) {
  return Format(value, std::chars_format::general, significantDigits <= 0 ? 1 : significantDigits);
}

bool PDFParseDouble(std::string_view text, double& value) {
  // from_chars takes no leading plus, so one is dropped here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  // Only decimal numbers: no "inf", "nan" or hexadecimal text.
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  // "1.5-2" passes the character filter, but the conversion stops after 1.5, so it is refused.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace pdf

/*
 * Converts between numbers and text with std::from_chars and std::to_chars, which pay no heed to
 * the locale. ParseNumber does the reading; Number adds the demand that only blanks follow, and
 * NumberAfter finds where to begin.
 */
#include "tests/support/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace orvotest {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<double> ParseNumber(std::string_view text, size_t* used) {
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  // from_chars takes no "+"; a "-" it reads itself.
  if (at < text.size() && text[at] == '+' && at + 1 < text.size() && text[at + 1] != '-') ++at;
  double value = 0;
  const char* first = text.data() + at;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  // Covers text with no number and also a value out of double's range, such as "1e999".
  if (error != std::errc()) return std::nullopt;
  // Counted from the start of the text, so skipped blanks and "+" are included: " +2.5x" gives 5.
  if (used) *used = size_t(end - text.data());
  return value;
}

double Number(std::string_view text) {
  size_t used = 0;
  const auto value = ParseNumber(text, &used);
  if (!value) return std::numeric_limits<double>::quiet_NaN();
  while (used < text.size() && IsBlank(text[used])) ++used;
  return used == text.size() ? *value : std::numeric_limits<double>::quiet_NaN();
}

std::optional<double> NumberAfter(std::string_view text, std::string_view key) {
  // A match inside a longer word is passed over: in "think 1 ink 0.97" the search goes on to the
  // second "ink".
  for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    const size_t after = at + key.size();
    const bool starts = at == 0 || IsBlank(text[at - 1]);
    if (starts && after < text.size() && IsBlank(text[after])) return ParseNumber(text.substr(after));
  }
  return std::nullopt;
}

std::string FormatNumber(double value, int decimals) {
  // In fixed notation the largest double has 309 digits before the point.
  char buffer[400];
  const auto result = decimals < 0
                          ? std::to_chars(buffer, buffer + sizeof buffer, value)
                          : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return std::isnan(value) ? "nan" : "inf";
  return std::string(buffer, result.ptr);
}

}  // namespace orvotest

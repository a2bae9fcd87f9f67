#pragma once
// Numbers in the text of other programs (oracles, scripts, the programs
// under test), read and written with "." whatever the locale: the test
// programs apply the environment's locale at start-up, under which the C
// library's strtod, atof, std::stod and printf("%f") read and write a
// decimal comma.

#include <optional>
#include <string>
#include <string_view>

namespace orvotest {

// The number at the start of the text (leading blanks skipped, a "+" sign
// allowed, as strtod takes it, but always with "."); empty when none is
// there. `used`, when given, receives how many characters were read.
std::optional<double> ParseNumber(std::string_view text, size_t* used = nullptr);
// The whole text as a number (blanks around it allowed); NaN when it is
// not one, so that any comparison with it fails.
double Number(std::string_view text);
// The number after the first word `key` of the text ("diff 0.02 ink 0.97":
// NumberAfter(text, "ink") is 0.97); empty when the word or its number is
// missing.
std::optional<double> NumberAfter(std::string_view text, std::string_view key);
// The shortest text that reads back as the same value ("0.1", "1e-07"),
// or with `decimals` digits after the point ("0.823" for 3).
std::string FormatNumber(double value, int decimals = -1);

}  // namespace orvotest

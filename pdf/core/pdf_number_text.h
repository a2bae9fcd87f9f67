#pragma once
// Numbers to text and back without the user's locale: the programs run
// under the user's locale (a German one writes "1,5"), but PDF, PostScript,
// CFF and every text the engine and its tools write or read use "." and no
// grouping. These go through std::to_chars and std::from_chars only.

#include <string>
#include <string_view>

namespace pdf {

// printf's "%.*f", "%.*e" and "%.*g" in the "C" locale (exponents with a
// sign and at least two digits); "0" for a value that is not finite, which
// no number text holds.
std::string PDFFormatFixed(double value, int decimals);
std::string PDFFormatScientific(double value, int decimals);
std::string PDFFormatGeneral(double value, int significantDigits);

// The whole text as a decimal number (an optional sign, digits with an
// optional ".", an optional exponent): false for anything else, an empty
// text, or a value out of range.
bool PDFParseDouble(std::string_view text, double& value);

}  // namespace pdf

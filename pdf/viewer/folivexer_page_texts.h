#pragma once
// The texts of the rotate-pages dialog (and its page-range group),
// registered with the localizer under their own product and read when shown.

#include <QString>

namespace pdf {

inline constexpr const char* FolivexerPageTextsProduct = "FolivexerPages";

// The text of an identifier such as "sFolivexerRotatePagesDialogCaption"; empty for an unknown one.
QString FolivexerPageText(const char* name);

}  // namespace pdf

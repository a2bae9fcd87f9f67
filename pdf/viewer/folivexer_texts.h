#pragma once
// The viewer's user texts, registered with the localizer under the product
// "FolivexerViewer" and read when shown, so a translation takes effect at once.

#include <QString>

namespace pdf {

// Not "Folivexer": the engine's messages hold that product, and the localizer
// keeps one list per product.
inline constexpr const char* FolivexerLocalizerProduct = "FolivexerViewer";

// Registers the texts (once per program; also done on first read).
void FolivexerRegisterTexts();
// The text of an identifier such as "sFolivexerActionZoomInCaption"; empty for an unknown one.
QString FolivexerText(const char* name);

}  // namespace pdf

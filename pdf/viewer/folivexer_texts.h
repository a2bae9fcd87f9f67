#pragma once
// The viewer's user texts, registered with the localizer under the product
// "FolivexerViewer" and read when shown, so a translation takes effect at once.

#include "platform/localizer/localizer.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace pdf {

// Not "Folivexer": the engine's messages hold that product, and the localizer
// keeps one list per product.
inline constexpr const char* FolivexerLocalizerProduct = "FolivexerViewer";

// A product's texts: pairs of identifier and English text, as the localizer takes them.
platform::TLocalizerTexts ViewerTextTable(std::initializer_list<std::pair<const char*, const char*>> texts);

// Registers the texts (once per program; also done on first read).
void FolivexerRegisterTexts();
// The text of an identifier such as "sFolivexerActionZoomInCaption"; empty for an unknown one.
QString FolivexerText(const char* name);
// A file size with the viewer's unit texts (automatic units, or all in bytes with thousands separators).
QString FolivexerFormatFileSize(int64_t size, bool autoUnit);

// Text that comes from a document (titles, contents, addresses, names,
// descriptions) as the viewer shows it: "\r\n" and "\r" become line breaks and
// anything past FolivexerDocumentTextLimit characters is cut off and replaced by
// an ellipsis. The work is bounded by the limit, whatever the text's length.
inline constexpr qsizetype FolivexerDocumentTextLimit = 4096;
QString FolivexerDocumentText(const QString& text);
// The same text in the form a tool tip takes it: every character escaped, so
// nothing in it is read as markup (no tags, no tables, no images), line breaks
// and spaces kept. Empty for an empty text.
QString FolivexerPlainToolTip(const QString& text);

}  // namespace pdf

#pragma once
// Start-up registration of the renderer's classes: the colour spaces (under
// their names and short names), the PDF function types and the colour
// hooks of the content layer (colour spaces, patterns and shadings of
// content streams, colours in RGB). Programs and
// tests call it once, after PDFRegisterDocumentClasses; a second call does
// nothing.

namespace pdf {

void PDFRegisterRenderClasses();
void PDFUnregisterRenderClasses();

}  // namespace pdf

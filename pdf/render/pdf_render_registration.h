#pragma once
// Start-up registration of the renderer's classes: the colour spaces (under
// their names and short names) and the PDF function types. Programs and
// tests call it once, after PDFRegisterDocumentClasses; a second call does
// nothing.

namespace pdf {

void PDFRegisterRenderClasses();
void PDFUnregisterRenderClasses();

}  // namespace pdf

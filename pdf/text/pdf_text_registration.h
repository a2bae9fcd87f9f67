#pragma once
// Start-up registration of the text layer: the encoding classes and CMap
// names, the font classes of the font factory, and the builder of ToUnicode
// mappings that fonts of the document model use. Programs and tests call it
// once after PDFRegisterDocumentClasses.

namespace pdf {

// Registers everything (a second call does nothing).
void PDFRegisterTextClasses();
void PDFUnregisterTextClasses();

}  // namespace pdf

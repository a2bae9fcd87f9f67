#pragma once
// Start-up registration of the document model's classes in their families'
// registries. Programs and tests call it once before they open a document;
// static initialisers in a static library would be dropped by the linker.

namespace pdf {

// Registers every model class of the engine (a second call does nothing).
void PDFRegisterDocumentClasses();
// Removes them again, in reverse order.
void PDFUnregisterDocumentClasses();

}  // namespace pdf

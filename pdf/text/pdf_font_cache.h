#pragma once
// The fonts of one document, made once per object number and shared by every
// page that names them. The cache is held by the document's repository, so it
// goes (with its fonts) when the repository is cleared or destroyed.

#include "pdf/text/pdf_fonts.h"

#include <string>

namespace pdf {

class TPDFDocumentRepository;
class TPDFResources;

// The font of a font dictionary or a reference to one; nullptr when no font
// is made from it. Numbered fonts are made once per repository.
TPDFRef<TPDFCustomFont> PDFGetDocumentFont(TPDFDocumentRepository* repository, TPDFBase* raw);
// The font a resources object names (its "Font" dictionary), or nullptr.
TPDFRef<TPDFCustomFont> PDFGetResourceFont(TPDFDocumentRepository* repository, TPDFReaderDictionary* resources,
                                           const std::string& name);
// The name under which `resources` list the font, added when needed: a
// font made in memory (an editable font) first gets a number of the
// document, so that the saved file holds it as an object written by its own
// Write. Empty when the resources have no dictionary.
std::string PDFAddFontResource(TPDFDocumentRepository& repository, TPDFResources& resources, TPDFCustomFont& font);
// Drops the font made from the object of the number (its dictionary was
// changed): the next request reads it again.
void PDFForgetDocumentFont(TPDFDocumentRepository* repository, int32_t number);

}  // namespace pdf

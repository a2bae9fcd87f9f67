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
// Drops the font made from the object of the number (its dictionary was
// changed): the next request reads it again.
void PDFForgetDocumentFont(TPDFDocumentRepository* repository, int32_t number);

}  // namespace pdf

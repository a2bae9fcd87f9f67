// Embedding subset TrueType programs into fonts shown without one.

#include "pdf/text/pdf_font_embedding.h"

#include "pdf/document/pdf_document_repository.h"
#include "pdf/text/pdf_font_cache.h"
#include "pdf/text/pdf_fonts.h"

namespace pdf {

bool PDFFontHasProgram(TPDFDocumentRepository& repository, TPDFBase* font) {
  TPDFRef<TPDFCustomFont> made = PDFGetDocumentFont(&repository, font);
  if (!made) return false;
  if (auto* simple = dynamic_cast<TPDFSimpleFont*>(made.Get())) return simple->IsEmbedded();
  if (auto* composite = dynamic_cast<TPDFType0Font*>(made.Get())) return composite->IsEmbedded();
  return false;
}

TPDFFontEmbeddingResult PDFEmbedFontProgram(TPDFDocumentRepository& repository, TPDFBase* font,
                                            std::span<const TPDFGlyphCode> usedCodes,
                                            const TPDFFontEmbeddingOptions& options) {
  (void)repository;
  (void)font;
  (void)usedCodes;
  (void)options;
  TPDFFontEmbeddingResult result;
  result.Error = QStringLiteral("Font embedding is not available");
  return result;
}

}  // namespace pdf

#pragma once
// The page's annotations as the interpreters draw them: one adapter of the
// annotation model to the interpreter's drawable annotation, shared by the
// page export and the content recogniser, so both walk the same list.

#include "pdf/core/pdf_referenced.h"

#include <vector>

namespace pdf {

class TPDFPage;

// Appends an adapter for each annotation of the page, in the page's order.
void PDFCollectDrawableAnnotations(TPDFPage* page, std::vector<TPDFRef<TPDFReferencedObject>>& annotations);

}  // namespace pdf

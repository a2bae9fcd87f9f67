/*
 * Takes a PDF font's line spacing in thousandths and stores it in ems.
 */
#include "pdf/interactive/pdf_line_spacing.h"

#include "pdf/document/pdf_font_base.h"

namespace pdf {

TPDFMultiLineWidgetLineSpacing::TPDFMultiLineWidgetLineSpacing(const TPDFCustomFont& font)
    : FActualSpacing(font.Metrics().FLineSpacing / 1000.0) {}

}  // namespace pdf

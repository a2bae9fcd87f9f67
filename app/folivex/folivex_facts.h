#pragma once
// The facts of a loaded document that the check program records in the
// data module: file name, page count, creation time, the information
// entries, and the colour class and scan resolution of the first page's
// images as the content recogniser finds them.

#include "pdf/document/pdf_document.h"
#include "pdf/text/pdf_recognized_text.h"

#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QString>

namespace orvo {

struct TPdfInfo;

// "DPI X: 300,0  DPI Y: 300,0" from the first recognised image's pixel size
// and the page size in inches (user unit 0 counts as 1), with the locale's
// decimal separator; "DPI Analyse nicht möglich" when the page has no
// image, the image cannot be decoded or a size is 0.
QString GetPageResolutionText(const pdf::TPDFPageInfo& page, bool allowContentExtraction,
                              const QLocale& locale = QLocale::system());
// The colour class ("Schwarzweiß", "Grau", "Farbe") of the last recognised
// image of the page that can be decoded; empty when there is none.
QString GetPagePixelFormatText(const pdf::TPDFPageInfo& page, bool allowContentExtraction);

// The recognised image's bitmap as a QImage (a copy); a null image for a
// pixel format it does not know.
QImage PDFImageBitmapToQImage(const pdf::TPDFImageBitmap& bitmap);

// A date of the engine (days since 1899-12-30, local clock time) as local
// time; invalid for the null date.
QDateTime PDFDateToQDateTime(pdf::TDateTime date);

// Fills every field of info for a loaded document: the file name without
// folder, the page count, the file's creation time, the information
// entries, and for a document with pages PixelFormat and PDFResolution of
// page 0 (in this order). The file's creation time raises EOSError when the
// file cannot be read.
void FillPdfInfo(TPdfInfo& info, pdf::TPDFDocument& document, const QString& fileName,
                 const QLocale& locale = QLocale::system());

}  // namespace orvo

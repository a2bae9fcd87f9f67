#pragma once
// The engine's own user texts, registered under the product "Folivexer" with
// the localizer so that a translation can replace them.

#include <QString>

namespace pdf {

inline constexpr const char* PDFLocalizerProduct = "Folivexer";

// "The password you supplied is not correct."
QString sPDFDocumentIncorrectPassword();
// "The document format is not recognized as valid PDF."
QString sPDFDocumentInvalidFormatMessage();
inline QString sPDFDocumentInvalid() { return sPDFDocumentInvalidFormatMessage(); }
// "The file \"%1\" changed or could not be read while it was open." with
// the file's name (without a name: "The document's file ...").
QString sPDFSourceDamaged(const QString& fileName);
// "Cannot open file "%1". %2": the file's name, the system's reason.
QString sPDFCannotOpenFile();
// Units of file sizes: "GB", "MB", "KB", "Bytes".
QString sPDFFileSizeGB();
QString sPDFFileSizeMB();
QString sPDFFileSizeKB();
QString sPDFFileSizeBytes();

// Registers the texts (done on first use as well); the calls nest.
void PDFRegisterMessages();
void PDFUnregisterMessages();

}  // namespace pdf

#pragma once
// The library layer's user texts, registered with the localizer under the
// product "FolivexerLibrary" (English defaults), so that a program can give
// them in its own language: the refusals and failures of an output file and
// the system's reasons for them.

#include <QString>

namespace orvo::pdflib {

inline constexpr const char* PDFLibLocalizerProduct = "FolivexerLibrary";

// Registers the texts (done on first use as well); the calls nest.
void PDFLibRegisterTexts();

// An output file; the caller names the file.
QString sPDFLibOutputIsLink();          // a symbolic link at the output's name
QString sPDFLibOutputExists();          // a file has the output's name already
QString sPDFLibOutputNotAFile();        // the output's name is a folder or another kind of entry
QString sPDFLibOutputCannotCreate();    // %1 the system's reason
QString sPDFLibOutputCannotWrite();     // %1 the system's reason
QString sPDFLibOutputTemporaryReplaced();

// The system's reason for an error number (errno): the common ones of
// writing files as texts of their own, any other as the C library words it.
QString PDFLibSystemReason(int errorNumber);

}  // namespace orvo::pdflib

#pragma once
// The user texts of certificates, PFX files and time-stamps, registered
// with the localizer under the product "FolivexerSigning" (English
// defaults) and read when a message is made, so that a program can give
// them in its own language.

#include <QString>

namespace pdf {

// Not "Folivexer": the localizer keeps one list per product.
inline constexpr const char* PDFSigningLocalizerProduct = "FolivexerSigning";

// Registers the texts (done on first use as well); the calls nest.
void PDFRegisterSigningTexts();

// Every refusal of a certificate for signing.
QString PDFCertificateCannotSignText();
// PFX files; a file name, and the system's reason where there is one, follow.
QString sPDFPfxWrongPassword();
QString sPDFPfxUnreadable();
QString sPDFPfxNotFound();
QString sPDFPfxTooLarge();

// Time-stamps: sPDFTimeStampServer() comes first, the reason after it.
QString sPDFTimeStampServer();
QString sPDFTimeStampInvalidAddress();      // %1 the address
QString sPDFTimeStampNoAnswer();            // %1 milliseconds, %2 the address
QString sPDFTimeStampTooLarge();            // %1 bytes, %2 the address
QString sPDFTimeStampTransferFailed();      // %1 the reason, %2 the address
QString sPDFTimeStampHttpStatus();          // %1 the status, %2 the address
QString sPDFTimeStampNotAResponse();
QString sPDFTimeStampRejected();            // %1 the status, %2 the server's text
QString sPDFTimeStampNoToken();
QString sPDFTimeStampCannotCheck();
QString sPDFTimeStampNotOurRequest();
QString sPDFTimeStampUnreadable();
QString sPDFTimeStampBadSignature();
QString sPDFTimeStampNotTimeStamping();
QString sPDFTimeStampUntrusted();           // %1 the certificate's subject
QString sPDFTimeStampCertificateNotValid(); // %1 subject, %2 the token's time, %3 from, %4 to
QString sPDFTimeStampCertificateInvalid();  // %1 subject, %2 the reason
QString sPDFTimeStampCertificateIdMismatch(); // %1 the signer's subject
QString sPDFTimeStampClockDifference();     // %1 the token's time, %2 this computer's, %3 minutes

}  // namespace pdf

/*
 * Keeps the English default of each signing message and hands out the current text by name. The
 * accessors go through Text, which registers the table with the localizer on first use and then
 * asks it afresh on each call. A name therefore has to be spelled the same in the table and in its
 * accessor, and the compiler does not check that.
 */
#include "pdf/interactive/pdf_signing_texts.h"

#include "platform/localizer/localizer.h"

#include <mutex>

namespace pdf {

namespace {

// Gives the localizer its pairs of name and default text. The numbered markers belong to the
// contract with the callers, who fill them by number, so a changed text must keep their meaning.
platform::TLocalizerTexts Texts() {
  // Names are read as Latin-1 and texts as UTF-8, so a default may hold characters outside ASCII.
  const auto t = [](const char* name, const char* text) {
    return std::pair<QString, QString>(QString::fromLatin1(name), QString::fromUtf8(text));
  };
  // The time-stamp reasons start in lower case and the server text ends in a blank because they
  // are joined: "Time-stamp server: the reply holds no token".
  return {
      t("sPDFCertificateCannotSign", "The certificate cannot be used for the digital signature"),
      t("sPDFPfxWrongPassword", "The password does not open the PFX file"),
      t("sPDFPfxUnreadable", "The PFX file cannot be read"),
      t("sPDFPfxNotFound", "The PFX file was not found"),
      t("sPDFPfxTooLarge", "The PFX file is too large"),
      t("sPDFTimeStampServer", "Time-stamp server: "),
      t("sPDFTimeStampInvalidAddress", "invalid address %1"),
      t("sPDFTimeStampNoAnswer", "no answer within %1 ms: %2"),
      t("sPDFTimeStampTooLarge", "the reply is larger than %1 bytes: %2"),
      t("sPDFTimeStampTransferFailed", "the transfer failed: %1 (%2)"),
      t("sPDFTimeStampHttpStatus", "the server answered with HTTP status %1: %2"),
      t("sPDFTimeStampNotAResponse", "the reply is no time-stamp response"),
      t("sPDFTimeStampRejected", "the request was rejected (status %1) %2"),
      t("sPDFTimeStampNoToken", "the reply holds no token"),
      t("sPDFTimeStampCannotCheck", "the reply cannot be checked"),
      t("sPDFTimeStampNotOurRequest", "the token does not answer our request (imprint or nonce)"),
      t("sPDFTimeStampUnreadable", "the token cannot be read"),
      t("sPDFTimeStampBadSignature", "the token's signature is not valid"),
      t("sPDFTimeStampNotTimeStamping", "the token is not signed by a time-stamping certificate"),
      t("sPDFTimeStampUntrusted",
        "the certificate \"%1\" of the time-stamp server does not come from a trusted certification authority"),
      t("sPDFTimeStampCertificateNotValid",
        "the certificate \"%1\" of the time-stamp server was not valid at the token's time %2 (valid from %3 to %4)"),
      t("sPDFTimeStampCertificateInvalid", "the certificate \"%1\" of the time-stamp server cannot be verified: %2"),
      t("sPDFTimeStampCertificateIdMismatch", "the token's certificate identifier does not match its signer \"%1\""),
      t("sPDFTimeStampClockDifference",
        "the token's time %1 differs from this computer's clock (%2) by more than %3 minutes"),
  };
}

// Registration and lookup both take the product from here, so they cannot drift apart.
QString Product() { return QString::fromLatin1(PDFSigningLocalizerProduct); }

QString Text(const char* name) {
  static std::once_flag once;
  // Threads that arrive during the first call wait until the table is registered. If the
  // registration throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] { PDFRegisterSigningTexts(); });
  // No text is kept here, so a message follows whatever the localizer holds at that moment.
  return platform::TLocalizer::Instance().Text(Product(), QString::fromLatin1(name));
}

}  // namespace

// Passes the function itself, not its result. A direct call does not set the flag in Text, so the
// first lookup still registers once more.
void PDFRegisterSigningTexts() { platform::TLocalizer::Instance().RegisterProduct(Product(), Texts); }

// The one accessor whose name differs from its key; the ones below repeat theirs exactly.
QString PDFCertificateCannotSignText() { return Text("sPDFCertificateCannotSign"); }
QString sPDFPfxWrongPassword() { return Text("sPDFPfxWrongPassword"); }
QString sPDFPfxUnreadable() { return Text("sPDFPfxUnreadable"); }
QString sPDFPfxNotFound() { return Text("sPDFPfxNotFound"); }
QString sPDFPfxTooLarge() { return Text("sPDFPfxTooLarge"); }
QString sPDFTimeStampServer() { return Text("sPDFTimeStampServer"); }
QString sPDFTimeStampInvalidAddress() { return Text("sPDFTimeStampInvalidAddress"); }
QString sPDFTimeStampNoAnswer() { return Text("sPDFTimeStampNoAnswer"); }
QString sPDFTimeStampTooLarge() { return Text("sPDFTimeStampTooLarge"); }
QString sPDFTimeStampTransferFailed() { return Text("sPDFTimeStampTransferFailed"); }
QString sPDFTimeStampHttpStatus() { return Text("sPDFTimeStampHttpStatus"); }
QString sPDFTimeStampNotAResponse() { return Text("sPDFTimeStampNotAResponse"); }
QString sPDFTimeStampRejected() { return Text("sPDFTimeStampRejected"); }
QString sPDFTimeStampNoToken() { return Text("sPDFTimeStampNoToken"); }
QString sPDFTimeStampCannotCheck() { return Text("sPDFTimeStampCannotCheck"); }
QString sPDFTimeStampNotOurRequest() { return Text("sPDFTimeStampNotOurRequest"); }
QString sPDFTimeStampUnreadable() { return Text("sPDFTimeStampUnreadable"); }
QString sPDFTimeStampBadSignature() { return Text("sPDFTimeStampBadSignature"); }
QString sPDFTimeStampNotTimeStamping() { return Text("sPDFTimeStampNotTimeStamping"); }
QString sPDFTimeStampUntrusted() { return Text("sPDFTimeStampUntrusted"); }
// The subject is free text and goes in first. With chained arg calls a "%2" inside it would be
// taken for a marker; one arg call with all four strings avoids that.
QString sPDFTimeStampCertificateNotValid() { return Text("sPDFTimeStampCertificateNotValid"); }
QString sPDFTimeStampCertificateInvalid() { return Text("sPDFTimeStampCertificateInvalid"); }
QString sPDFTimeStampCertificateIdMismatch() { return Text("sPDFTimeStampCertificateIdMismatch"); }
QString sPDFTimeStampClockDifference() { return Text("sPDFTimeStampClockDifference"); }

}  // namespace pdf

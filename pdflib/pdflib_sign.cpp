// Signing the output: the signature field, the file written with the
// signature's reserved spaces into the output's temporary file, patched,
// signed, checked and given the output's name.

#include "pdflib/pdflib_internal.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_page.h"
#include "pdf/interactive/pdf_signature_field.h"
#include "pdf/interactive/pdf_signing_texts.h"
#include "pdf/interactive/x509_certificate.h"

#include <QBuffer>
#include <QFileInfo>

#include <memory>

namespace orvo::pdflib {

using namespace pdf;

namespace {

// The invisible signature field, made by the document's form: a printed,
// locked widget of page 1 with a null rectangle, the form's "SigFlags" 3,
// the signature as the field's value.
void AddSignatureField(TPDFLibrary& pdf, const TPDFSignatureFieldInfo& info,
                       std::shared_ptr<const IPDFNewSignature> signature) {
  TPDFCatalog* catalog = pdf.FDocument ? pdf.FDocument->Catalog() : nullptr;
  TPDFPageList* pages = catalog ? catalog->Pages() : nullptr;
  if (!pages || pages->Count() < 1) throw EPDFException(QStringLiteral("The document has no pages."));
  // Page 1 takes its annotations as the library left them (the conversion
  // edits the dictionaries): what it read of them before is dropped.
  pages->GetPage(0)->PackData();
  PDFEnsureInteractiveForm(*catalog)->AddSignatureField(info, std::move(signature));
}

bool CloseAndSign(TPDFLibrary* pdf, const TX509Certificate* certificate, const QString& reason,
                  const QString& location, const QString& contact, const QString& server, uint32_t timeOut) {
  if (!pdf) return false;
  // Whatever happens, the temporary file goes unless the output is committed.
  std::unique_ptr<TPDFLibOutputFile> output = PDFLibTakeOutputToClose(*pdf);
  if (!output) return false;
  try {
    if (!certificate) throw EX509Exception(PDFCertificateCannotSignText());
    TPDFTimeStampSettings timeStamp;
    timeStamp.URL = server;
    if (timeOut > 0) timeStamp.TimeOutMs = timeOut;
    TPDFSignatureFieldInfo info;
    info.SetCertificate(certificate);
    info.SetReason(reason);
    info.SetLocation(location);
    info.SetContactInfo(contact);
    const std::shared_ptr<const IPDFNewSignature> signature = PDFMakeNewSignature(info, timeStamp);
    AddSignatureField(*pdf, info, signature);

    int64_t byteRangeAt = -1;
    int64_t contentsAt = -1;
    // Written from the document model (its catalog, form and page list),
    // where the field and its widget are, into the output's temporary file,
    // where it is signed.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    PDFLibWriteDocument(
        *pdf, buffer,
        [&](const TPDFDocumentWriter& writer) {
          byteRangeAt = writer.PlaceHolderOffset(signature->ByteRangePlaceHolder());
          contentsAt = writer.PlaceHolderOffset(signature->ContentsPlaceHolder());
        },
        true);
    if (byteRangeAt < 0 || contentsAt < 0) throw EPDFException(QStringLiteral("The signature was not written."));
    QString error;
    if (!output->Write(buffer.data(), error)) {
      pdf->Error(error, PDFLibOutputError, etFileError);
      return false;
    }
    buffer.close();
    buffer.setData(QByteArray());
    // Through the file's own descriptor: a file put under its name meanwhile is never signed.
    signature->Patch(output->OwnPath(), byteRangeAt, contentsAt);
    // The signed file is read back and checked before it takes the output's name.
    if (pdf->FConverted) {
      QByteArray bytes;
      if (!output->ReadAll(bytes, error)) {
        pdf->Error(error, PDFLibOutputError, etFileError);
        return false;
      }
      QString problems;
      if (!PDFLibVerifyOutput(std::vector<uint8_t>(bytes.begin(), bytes.end()), problems)) {
        pdf->Error(problems, -1, etValueError);
        return false;
      }
    }
  } catch (const std::exception& error) {
    pdf->Error(QString::fromUtf8(error.what()), -1, etFileError);
    return false;
  }
  return PDFLibCommitOutput(*pdf, *output);
}

}  // namespace

bool pdfCloseAndSignFileExt(TPDFLibrary* pdf, const TPDFSigParms& sigParms) {
  if (pdf && sigParms.HashType != htDetached) {
    pdf->Error(QStringLiteral("Unsupported hash type of a signature."), -1, etFatalError);
    return false;
  }
  return CloseAndSign(pdf, sigParms.Certificate, sigParms.ReasonW, sigParms.LocationW, sigParms.ContactInfoW,
                      sigParms.TimeStampServer, sigParms.TimeOut);
}

bool pdfCloseAndSignFile(TPDFLibrary* pdf, const QString& certFile, const QString& password, const QString& reason,
                         const QString& location, const QString& contact, const QString& timeStampServer,
                         uint32_t timeOut) {
  if (!pdf) return false;
  std::unique_ptr<TX509Certificate> certificate;
  try {
    if (!QFileInfo(certFile).isFile()) throw EX509Exception(sPDFPfxNotFound() + QStringLiteral(": ") + certFile);
    certificate = std::make_unique<TX509Certificate>(certFile, password);
  } catch (const std::exception& error) {
    pdf->FOutput.reset();
    pdf->Error(QString::fromUtf8(error.what()), -1, etFileError);
    return false;
  }
  return CloseAndSign(pdf, certificate.get(), reason, location, contact, timeStampServer, timeOut);
}

}  // namespace orvo::pdflib

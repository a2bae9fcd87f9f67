// Signing the output: the signature field, the file written with the
// signature's reserved spaces, patched, signed and given the output's name.

#include "platform/pdflib/pdflib_internal.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/interactive/pdf_signature_writer.h"
#include "pdf/interactive/x509_certificate.h"

#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

namespace orvo::pdflib {

using namespace pdf;

namespace {

// Annotation flags of the signature widget: printable, locked.
constexpr int32_t kSignatureWidgetFlags = 4 | 128;

// Returns the first free "SignatureN", counting from 1: with Signature1 and Signature3 taken, the
// result is Signature2. Only the direct entries of the array are looked at, and a null array gives
// Signature1.
QString FieldName(TPDFDocumentRepository& repository, TPDFArray* fields) {
  QSet<QString> taken;
  for (int32_t i = 0; fields && i < fields->Count(); ++i) {
    TPDFDictionary* field = repository.ResolveDictionary(fields->GetElement(i));
    auto* title = field ? dynamic_cast<TPDFString*>(repository.Resolve(field->GetValue("T"))) : nullptr;
    if (title && title->ObjectType() == otString) taken.insert(title->Text());
  }
  for (int32_t n = 1;; ++n) {
    const QString name = QStringLiteral("Signature%1").arg(n);
    if (!taken.contains(name)) return name;
  }
}

// The invisible signature field (a widget of page 1) with the signature as
// its value, in the form's fields and the page's annotations.
void AddSignatureField(TPDFLibrary& pdf, const TPDFNewSignature& signature) {
  TPDFDocumentRepository& repository = *pdf.Repository();
  TPDFDictionary* root = repository.Root();
  // The page checks come before any change, so a document refused here gains no form or field.
  if (!root || !pdf.FDocument || pdf.FDocument->PageCount() < 1) throw EPDFException(QStringLiteral("The document has no pages."));
  TPDFPage* page = pdf.FDocument->GetPageInfo(0).Page();
  TPDFDictionary* pageDictionary = page ? page->Dictionary() : nullptr;
  if (!pageDictionary) throw EPDFException(QStringLiteral("The document has no pages."));

  TPDFDictionary* form = repository.ResolveDictionary(root->GetValue("AcroForm"));
  if (!form) {
    // The form is used after this reference goes out of scope, so it must be attached to the root
    // first. The new field array below follows the same pattern.
    TPDFRef<TPDFDictionary> made(new TPDFDictionary());
    root->Add("AcroForm", made.Get());
    form = made.Get();
  }
  auto* fields = dynamic_cast<TPDFArray*>(repository.Resolve(form->GetValue("Fields")));
  if (!fields) {
    TPDFRef<TPDFArray> made(new TPDFArray());
    form->Add("Fields", made.Get());
    fields = made.Get();
  }
  const QString name = FieldName(repository, fields);
  // Signatures exist, and the document is saved by appending only.
  form->Add("SigFlags", int32_t(3));

  // The signature, its appearance and the field are added as numbered objects, because each is
  // pointed to by number from elsewhere. They are made in this order since the field needs the
  // numbers of the other two.
  const int32_t signatureNumber = pdf.AddObject(signature.Dictionary().Get());
  TPDFRef<TPDFDictionary> appearanceDictionary(new TPDFDictionary());
  appearanceDictionary->AddName("Type", "XObject");
  appearanceDictionary->AddName("Subtype", "Form");
  // A rectangle with no width or height, used for both the appearance and the widget, is what
  // keeps the field invisible.
  const int32_t zero[4] = {0, 0, 0, 0};
  appearanceDictionary->Add("BBox", TPDFRef<TPDFBase>(new TPDFArray(std::span<const int32_t>(zero))));
  TPDFRef<TPDFStream> appearance(new TPDFStream({}, appearanceDictionary.Get()));
  const int32_t appearanceNumber = pdf.AddObject(appearance.Get());

  TPDFRef<TPDFDictionary> field(new TPDFDictionary());
  field->AddName("FT", "Sig");
  field->Add("T", TPDFRef<TPDFBase>(new TPDFString(name)));
  field->Add("V", pdf.Reference(signatureNumber));
  field->AddName("Type", "Annot");
  field->AddName("Subtype", "Widget");
  field->Add("Rect", TPDFRef<TPDFBase>(new TPDFArray(std::span<const int32_t>(zero))));
  field->Add("F", kSignatureWidgetFlags);
  // A page dictionary without an object number cannot be referred to, so the entry is left out
  // then.
  if (pageDictionary->Number() > 0) field->Add("P", pdf.Reference(pageDictionary->Number()));
  TPDFRef<TPDFDictionary> ap(new TPDFDictionary());
  ap->Add("N", pdf.Reference(appearanceNumber));
  field->Add("AP", ap.Get());
  const int32_t fieldNumber = pdf.AddObject(field.Get());

  fields->Add(pdf.Reference(fieldNumber));
  // Page 1 gets an annotation list of its own (one read may be shared with other pages).
  TPDFRef<TPDFArray> annots(new TPDFArray());
  // The existing entries are carried over first, since the new list replaces the page's old one
  // below.
  if (auto* read = dynamic_cast<TPDFArray*>(repository.Resolve(pageDictionary->GetValue("Annots")))) {
    for (int32_t i = 0; i < read->Count(); ++i) annots->Add(read->GetElement(i));
  }
  annots->Add(pdf.Reference(fieldNumber));
  pageDictionary->Add("Annots", annots.Get());
}

// Adds the field, writes the document to a temporary file, patches the signature into it, copies
// the result to the output and commits. The signature covers the bytes of the finished file, so
// nothing may change them after Patch. Failures are reported through pdf->Error and return false.
bool CloseAndSign(TPDFLibrary* pdf, const TX509Certificate* certificate, const QString& reason,
                  const QString& location, const QString& contact, const QString& server, uint32_t timeOut) {
  if (!pdf) return false;
  if (!pdfHaveOpenDoc(pdf) || !pdf->FOutput) {
    pdf->Error(QStringLiteral("No output file is open."));
    return false;
  }
  // Nothing can be written without an imported document and its root, so the output is given up
  // and a later call finds none open.
  if (!pdf->FImported || !pdf->Repository() || !pdf->Repository()->Root()) {
    pdf->FOutput->cancelWriting();
    pdf->FOutput.reset();
    pdf->Error(QStringLiteral("The document has no pages."));
    return false;
  }
  // Taking the output out of the library object leaves FOutput null from here on, whether signing
  // succeeds or fails.
  std::unique_ptr<QSaveFile> output = std::move(pdf->FOutput);
  try {
    // Thrown inside the try so that a missing certificate also cancels the output.
    if (!certificate) throw EX509Exception(PDFCertificateCannotSignText());
    TPDFTimeStampSettings timeStamp;
    timeStamp.URL = server;
    // Zero keeps the default timeout of TPDFTimeStampSettings.
    if (timeOut > 0) timeStamp.TimeOutMs = timeOut;
    // This one object supplies the dictionary, the placeholders and the patch, so it must live
    // until Patch has run.
    const TPDFNewSignature signature(*certificate, reason, location, contact, timeStamp);
    AddSignatureField(*pdf, signature);

    // The file is made beside the output, where it can be read back for signing.
    const QFileInfo target(pdf->FOutputName);
    // For an output "a.pdf" the template is ".a.pdf.XXXXXX.sign" in the same folder; Qt replaces
    // the X's with a unique part.
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                             QStringLiteral(".XXXXXX.sign"));
    temporary.setAutoRemove(true);
    if (!temporary.open())
      throw EPDFException(QStringLiteral("Cannot create file \"%1\". %2").arg(temporary.fileTemplate(),
                                                                             temporary.errorString()));
    // -1 means not found yet; both offsets are filled in by the callback while the document is
    // written.
    int64_t byteRangeAt = -1;
    int64_t contentsAt = -1;
    PDFLibWriteDocument(*pdf, temporary, [&](const TPDFDocumentWriter& writer) {
      byteRangeAt = writer.PlaceHolderOffset(signature.ByteRangePlaceHolder());
      contentsAt = writer.PlaceHolderOffset(signature.ContentsPlaceHolder());
    });
    // Flushing before the close brings a late write error, such as a full disk, to light here.
    if (!temporary.flush()) throw EPDFException(temporary.errorString());
    const QString temporaryName = temporary.fileName();
    // Closing a QTemporaryFile keeps the file on disk, so Patch can open it by name and it can be
    // reopened afterwards.
    temporary.close();
    if (byteRangeAt < 0 || contentsAt < 0) throw EPDFException(QStringLiteral("The signature was not written."));
    signature.Patch(temporaryName, byteRangeAt, contentsAt);

    // The signed file into the output, which takes its name when complete.
    if (!temporary.open()) throw EPDFException(temporary.errorString());
    // Copies at most 1 MiB at a time, so memory use does not grow with the document. A negative
    // count is an error and zero is the end; a short write counts as a failure too.
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const qint64 read = temporary.read(buffer.data(), qint64(buffer.size()));
      if (read < 0) throw EPDFException(temporary.errorString());
      if (read == 0) break;
      if (output->write(buffer.data(), read) != read) throw EPDFException(output->errorString());
    }
    temporary.close();
  } catch (const std::exception& error) {
    // A cancelled QSaveFile discards what was written. The temporary file is already gone, removed
    // when the exception left the try block.
    output->cancelWriting();
    pdf->Error(QString::fromUtf8(error.what()), -1, etFileError);
    return false;
  }
  return PDFLibCommitOutput(*pdf, *output);
}

}  // namespace

bool pdfCloseAndSignFileExt(TPDFLibrary* pdf, const TPDFSigParms& sigParms) {
  // This refusal leaves an open output untouched, unlike a failed signing. A null pdf passes on to
  // CloseAndSign, which returns false.
  if (pdf && sigParms.HashType != htDetached) {
    pdf->Error(QStringLiteral("Unsupported hash type of a signature."), -1, etValueError);
    return false;
  }
  return CloseAndSign(pdf, sigParms.Certificate, sigParms.ReasonW, sigParms.LocationW, sigParms.ContactInfoW,
                      sigParms.TimeStampServer, sigParms.TimeOut);
}

// Loads the certificate from a file before anything is added to the document, then signs the same
// way as pdfCloseAndSignFileExt.
bool pdfCloseAndSignFile(TPDFLibrary* pdf, const QString& certFile, const QString& password, const QString& reason,
                         const QString& location, const QString& contact, const QString& timeStampServer,
                         uint32_t timeOut) {
  if (!pdf) return false;
  std::unique_ptr<TX509Certificate> certificate;
  try {
    if (!QFileInfo(certFile).isFile()) throw EX509Exception(QStringLiteral("Certificate file not found: ") + certFile);
    certificate = std::make_unique<TX509Certificate>(certFile, password);
  } catch (const std::exception& error) {
    // A certificate that cannot be loaded ends the output, just as a failed signing does. There
    // may be none, because CloseAndSign is what checks for an open output.
    if (pdf->FOutput) {
      pdf->FOutput->cancelWriting();
      pdf->FOutput.reset();
    }
    pdf->Error(QString::fromUtf8(error.what()), -1, etFileError);
    return false;
  }
  // The certificate is only lent: it stays owned here until the call returns.
  return CloseAndSign(pdf, certificate.get(), reason, location, contact, timeStampServer, timeOut);
}

}  // namespace orvo::pdflib

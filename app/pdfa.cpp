// PDF/A-3b output of a check through the PDF library layer.

#include "app/pdfa.h"

#include "app/data/client_routines.h"
#include "pdf/interactive/cert_store.h"
#include "pdf/interactive/pdf_signing_texts.h"
#include "pdf/interactive/x509_certificate.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace orvo {

using namespace orvo::pdflib;

namespace {

const QString kAbortLine = QStringLiteral("Abbruch, das Dokument wurde nicht gespeichert!");

[[noreturn]] void Raise(const QString& message) { throw EPDFAError(message); }

// Raises what the error procedure kept during the last call.
void CheckPending(TPDFAConversionState& state) {
  if (state.PendingError.isEmpty()) return;
  const QString message = state.PendingError;
  state.PendingError.clear();
  Raise(message);
}

// A written output the library's own check refused: the rules of the
// format it breaks, as the conversion's log reports them.
[[noreturn]] void RaiseOutputCheck(const QString& detail) { Raise(QStringLiteral("Value Error: ") + detail); }

// The output file could not be finished (written, synced, given its name),
// with the library's reason.
[[noreturn]] void RaiseNotFinished(const QString& output, const QString& detail) {
  Raise(QStringLiteral("Ausgabedatei konnte nicht fertiggestellt werden: ") + output +
        (detail.isEmpty() ? QString() : QStringLiteral(" ") + detail));
}

// "File Sign Error!" with the library's reason, when it gave one; a signed
// output that broke a rule of the format, or whose file could not be
// written, is reported as that.
[[noreturn]] void RaiseSignError(TPDFAConversionState& state, const QString& output) {
  const QString detail = state.PendingError.trimmed();
  const uint32_t type = state.PendingErrorType;
  const int32_t code = state.PendingErrorCode;
  state.PendingError.clear();
  if (type == etValueError && !detail.isEmpty()) RaiseOutputCheck(detail);
  if (code == PDFLibOutputError) RaiseNotFinished(output, detail);
  Raise(detail.isEmpty() ? QStringLiteral("File Sign Error!") : QStringLiteral("File Sign Error! ") + detail);
}

// Why the source gave no document to import, in the user's words.
QString ImportFailureCause(int32_t code, const QString& detail) {
  switch (code) {
    case PDFLibNoPDFHeader: return QStringLiteral("Die Datei ist kein PDF-Dokument (kein PDF-Kopf).");
    case PDFLibNoCatalog: return QStringLiteral("Der Katalog des Dokuments kann nicht gelesen werden.");
    case PDFLibNoPageTree: return QStringLiteral("Das Dokument hat keinen Seitenbaum.");
    case PDFLibNoPages: return QStringLiteral("Das Dokument hat keine Seiten.");
    case PDFLibNoReadablePage: return QStringLiteral("Keine Seite des Dokuments kann gelesen werden.");
    default:
      return detail.isEmpty() ? QStringLiteral("Die Datei kann nicht gelesen werden.")
                              : QStringLiteral("Die Datei kann nicht gelesen werden: ") + detail;
  }
}

// "PDF-Import fehlgeschlagen." with its cause.
[[noreturn]] void RaiseImportFailure(TPDFAConversionState& state, int32_t code) {
  const QString detail = state.PendingError.trimmed();
  state.PendingError.clear();
  Raise(QStringLiteral("PDF-Import fehlgeschlagen. ") + ImportFailureCause(code, detail));
}

QString ErrorPrefix(uint32_t type) {
  switch (type) {
    case etSyntaxError: return QStringLiteral("Syntax Error: ");
    case etValueError: return QStringLiteral("Value Error: ");
    case etFontError: return QStringLiteral("Font Error: ");
    case etFatalError: return QStringLiteral("Fatal Error: ");
    case etFileError: return QStringLiteral("File Error: ");
    default: return QString();
  }
}

bool IsScanProtocolName(const QString& name) {
  return name.compare(QStringLiteral("scan.xml"), Qt::CaseInsensitive) == 0 ||
         name.compare(QStringLiteral("tarnovel.scan.xml"), Qt::CaseInsensitive) == 0;
}

}  // namespace

uint32_t PDFAConformanceOptions(int32_t conformanceType) {
  uint32_t options;
  switch (conformanceType) {
    case 0: options = 0x30FFFF; break;
    case 1: options = 0x40000000; break;
    case 2:
    case 18: options = 0x50EFFF; break;
    default: options = 0x50EF7F; break;
  }
  return options + 0x800000 + 0x2000000;
}

uint32_t PDFAImportFlags(int32_t conformanceType) { return conformanceType == 1 ? 0x8FFFFFFE : 0x9FFFFFFE; }
uint32_t PDFAImportFlags2(int32_t conformanceType) { return conformanceType == 1 ? 0x16 : 0x14; }

QString PDFAICCFolder() { return QDir(GetAppDir(QString())).filePath(QStringLiteral("ICC")); }

int PdfErrorCallback(void* data, int32_t errCode, const QString& errMessage, uint32_t errType) {
  auto* state = static_cast<TPDFAConversionState*>(data);
  if (state && state->PendingError.isEmpty()) {
    state->PendingError = errMessage;
    state->PendingErrorType = errType;
    state->PendingErrorCode = errCode;
  }
  return 0;
}

int32_t PDFAReplacementFontStyle(int32_t style) {
  const uint32_t value = uint32_t(style);
  if ((value >> 20) >= 500) return style;
  return int32_t((value & 0xF) | 0x19000000u);
}

int FontNotFoundCallback(void* data, int32_t pdfFont, const QString& fontName, int32_t style, int32_t stdFontIndex,
                         bool isSymbolFont) {
  (void)fontName;
  (void)stdFontIndex;
  (void)isSymbolFont;
  auto* state = static_cast<TPDFAConversionState*>(data);
  if (!state || !state->Library) return -1;
  return pdfReplaceFontW(state->Library, pdfFont, QStringLiteral("Arial"), PDFAReplacementFontStyle(style), true);
}

int ReplaceICCProfileCallback(void* data, int32_t profileType, int32_t colorSpace) {
  auto* state = static_cast<TPDFAConversionState*>(data);
  if (!state || !state->Library) return -1;
  const QString name = profileType == 1   ? QStringLiteral("sRGB.icc")
                       : profileType == 2 ? QStringLiteral("ISOcoated_v2_bas.ICC")
                                          : QStringLiteral("gray.icc");
  return pdfReplaceICCProfileW(state->Library, colorSpace, QDir(state->ICCFolder).filePath(name));
}

bool ConvertToPDFA(TPDFLibrary* pdf, int32_t conformanceType, const QString& source, const TPDFSign& sign,
                   const QString& noteFile, const QString& output, TPDFAResult* result,
                   const QString& sourcePassword) {
  return ConvertToPDFA(pdf, conformanceType, TPDFASource{source, nullptr, sourcePassword}, sign, noteFile, output,
                       result);
}

bool ConvertToPDFA(TPDFLibrary* pdf, int32_t conformanceType, const TPDFASource& source, const TPDFSign& sign,
                   const QString& noteFile, const QString& output, TPDFAResult* result, TOutputFileMode mode) {
  TPDFAConversionState state;
  state.Library = pdf;
  state.ICCFolder = PDFAICCFolder();
  pdfSetOnErrorProc(pdf, &state, &PdfErrorCallback);
  try {
    // 1. The note.
    if (noteFile.isEmpty() || !QFileInfo(noteFile).isFile()) Raise(QStringLiteral("Error: Transverfile not found"));
    // 2-4. A new document, its producer, the import flags.
    if (!pdfCreateNewPDFW(pdf, QString())) CheckPending(state);
    CheckPending(state);
    pdfSetDocInfoW(pdf, diProducer, QStringLiteral("Quelvar Software"));
    CheckPending(state);
    const uint32_t options = PDFAConformanceOptions(conformanceType);
    pdfSetImportFlags(pdf, PDFAImportFlags(conformanceType));
    pdfSetImportFlags2(pdf, PDFAImportFlags2(conformanceType));
    CheckPending(state);
    // 5. The source, with the empty user password, else with the one the
    // user gave for it.
    const int32_t opened = source.Bytes
                               ? pdfOpenImportBuffer(pdf, source.Bytes, source.FileName, ptOpen, source.Password)
                               : pdfOpenImportFileW(pdf, source.FileName, ptOpen, source.Password);
    if (opened < 0) {
      if (opened >= PDFLibWrongPasswordFirst && opened <= PDFLibWrongPasswordLast) {
        state.PendingError.clear();
        Raise(QStringLiteral("File is encrypted!"));
      }
      RaiseImportFailure(state, opened);
    }
    // 6. Every page.
    if (const int32_t imported = pdfImportPDFFile(pdf, 1, 1.0, 1.0); imported < 0) RaiseImportFailure(state, imported);
    CheckPending(state);
    // 7. The scan protocol leaves the document.
    for (int32_t handle = pdfGetEmbeddedFileCount(pdf) - 1; handle >= 0; --handle) {
      TPDFFileSpec spec;
      if (!pdfGetEmbeddedFile(pdf, handle, spec, false)) {
        state.PendingError.clear();
        Raise(QStringLiteral("PDF-Anhang konnte nicht gelesen werden."));
      }
      if (IsScanProtocolName(spec.FileName) || IsScanProtocolName(spec.Name)) {
        if (!pdfDeleteEmbeddedFile(pdf, handle)) {
          state.PendingError.clear();
          Raise(QStringLiteral("Tarnovel-Protokoll konnte nicht entfernt werden."));
        }
      }
    }
    CheckPending(state);
    // 8.
    pdfCloseImportFile(pdf);
    CheckPending(state);
    // 9. The note, associated with the catalog as an alternative.
    const int32_t attachment = pdfAttachFileW(pdf, noteFile, QFileInfo(noteFile).fileName(), false);
    CheckPending(state);
    if (attachment < 0) Raise(QStringLiteral("PDF-Anhang konnte nicht gelesen werden."));
    pdfAssociateEmbFile(pdf, adCatalog, -1, arAlternative, attachment);
    CheckPending(state);
    // 10. Conversion and output intent.
    const int32_t intent = pdfCheckConformance(pdf, TConformanceType(conformanceType), options, &state,
                                               &FontNotFoundCallback, &ReplaceICCProfileCallback);
    CheckPending(state);
    QString profile;
    if (intent == 1) profile = QStringLiteral("sRGB.icc");
    else if (intent == 2) profile = QStringLiteral("ISOcoated_v2_bas.ICC");
    else if (intent == 3) profile = QStringLiteral("gray.icc");
    if (!profile.isEmpty()) {
      pdfAddOutputIntentW(pdf, QDir(state.ICCFolder).filePath(profile));
      CheckPending(state);
    }
    if (result) result->OutputIntent = profile;
    // 11. The error log.
    QString log;
    const int32_t count = pdfGetErrLogMessageCount(pdf);
    for (int32_t i = 0; i < count; ++i) {
      TPDFError entry;
      entry.StructSize = 32;
      if (!pdfGetErrLogMessage(pdf, i, entry)) continue;
      const QString prefix = ErrorPrefix(entry.ErrType);
      if (!prefix.isEmpty()) log += prefix + entry.Msg;
      log += QLatin1Char(' ');
    }
    CheckPending(state);
    if (!log.trimmed().isEmpty()) Raise(log);
    // 12, 13.
    if (!pdfHaveOpenDoc(pdf)) Raise(QStringLiteral("Das PDF-Dokument ist vor dem Speichern nicht mehr geoeffnet."));
    if (!pdfOpenOutputFileW(pdf, output, mode)) {
      // With the library's reason: a link or a file at the name, a folder
      // that cannot be written.
      const QString detail = state.PendingError.trimmed();
      state.PendingError.clear();
      Raise(QStringLiteral("Ausgabedatei konnte nicht geoeffnet werden: ") + output +
            (detail.isEmpty() ? QString() : QStringLiteral(" ") + detail));
    }
    // 14, 15. A signature asked for is never left out silently: a failed
    // signature, a missing PFX file or a password that does not open it
    // ends the conversion, and no file is written.
    bool closed = false;
    if (sign.UseWinCertStore) {
      // The store's own errors (no store, no certificate) arrive as they are.
      std::unique_ptr<pdf::TX509Certificate> certificate = FindCertByThumbprint(sign.StoreThumbname);
      TPDFSigParms parms;
      parms.HashType = htDetached;
      parms.ReasonW = sign.Reason;
      parms.LocationW = sign.CertLocation;
      parms.ContactInfoW = sign.Contact;
      parms.Certificate = certificate.get();
      if (!sign.TimeStampURL.isEmpty()) {
        parms.TimeStampServer = sign.TimeStampURL;
        parms.TimeOut = sign.TimeOutSrv;
      }
      closed = pdfCloseAndSignFileExt(pdf, parms);
      if (!closed) RaiseSignError(state, output);
    } else if (sign.UsePFX) {
      if (sign.PFXFile.isEmpty() || !QFileInfo(sign.PFXFile).isFile())
        Raise(QStringLiteral("File Sign Error! ") + pdf::sPDFPfxNotFound() +
              (sign.PFXFile.isEmpty() ? QString() : QStringLiteral(": ") + sign.PFXFile));
      // The password as given (an empty one is tried as it is). The PFX
      // signature has its own reason and the location; no contact and no
      // time-stamp (those settings are the store signature's).
      closed = pdfCloseAndSignFile(pdf, sign.PFXFile, sign.CertPass, cPFXSignatureReason, sign.CertLocation);
      if (!closed) RaiseSignError(state, output);
    }
    // 16, 17.
    if (pdfHaveOpenDoc(pdf)) {
      closed = pdfCloseFile(pdf);
      if (!closed) {
        // With the library's reason: the written file broke a rule of the
        // format (it is not kept), or the file system refused it.
        const QString detail = state.PendingError.trimmed();
        const uint32_t type = state.PendingErrorType;
        state.PendingError.clear();
        if (type == etValueError && !detail.isEmpty()) RaiseOutputCheck(detail);
        RaiseNotFinished(output, detail);
      }
    }
    pdfSetOnErrorProc(pdf, nullptr, nullptr);
    return closed;
  } catch (const std::exception& error) {
    // The output opened is discarded, never written: a failed conversion
    // leaves neither the output file nor a temporary file.
    pdfFreePDF(pdf);
    pdfSetOnErrorProc(pdf, nullptr, nullptr);
    Raise(QStringLiteral("Fehler: ") + QString::fromUtf8(error.what()) + QStringLiteral("\r\n") + kAbortLine);
  }
}

bool CreatePDFA(const QString& source, const QString& output, const QString& noteFile, const TPDFSign& sign,
                TPDFAResult* result, const QString& sourcePassword) {
  return CreatePDFA(TPDFASource{source, nullptr, sourcePassword}, output, noteFile, sign, result);
}

bool CreatePDFA(const TPDFASource& source, const QString& output, const QString& noteFile, const TPDFSign& sign,
                TPDFAResult* result, TOutputFileMode mode) {
  TPDFLibraryPtr pdf = PDFLibraryCreate();
  pdfSetOnErrorProc(pdf.get(), nullptr, &PdfErrorCallback);
  try {
    const bool done = ConvertToPDFA(pdf.get(), ctPDFA_3b, source, sign, noteFile, output, result, mode);
    pdfFreePDF(pdf.get());
    return done;
  } catch (const std::exception& error) {
    pdfFreePDF(pdf.get());
    throw EPDFAError(QString::fromUtf8(error.what()));
  }
}

}  // namespace orvo

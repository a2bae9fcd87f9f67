#pragma once
// The output document of a check: the source PDF converted to PDF/A-3b
// through the PDF library layer, without its embedded scan protocol, with
// the transfer note attached as an alternative representation of the
// document, with the output intent the conversion asks for; never written
// when the conversion logged an error.

#include "pdf/core/pdf_data_provider.h"
#include "pdflib/pdflib.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>

namespace orvo {

// The reason of a signature made with a PFX file.
inline const QString cPFXSignatureReason = QStringLiteral("Transfervermerk");

// The signing settings the finish handler hands in. The store signature
// has the reason, location and contact given here and, with an address, a
// time-stamp; the PFX signature has the reason cPFXSignatureReason and the
// location only.
struct TPDFSign {
  QString PFXFile;
  QString CertPass;
  QString CertLocation;
  QString StoreThumbname;
  QString TimeStampURL;
  uint32_t TimeOutSrv = 0;
  QString Reason;
  QString Contact;
  bool UsePFX = false;
  bool UseWinCertStore = false;
};

// A failed conversion; the message is the German text shown to the user.
class EPDFAError : public std::exception {
 public:
  explicit EPDFAError(const QString& message) : FMessage(message), FUtf8(message.toUtf8()) {}
  const QString& Message() const { return FMessage; }
  const char* what() const noexcept override { return FUtf8.constData(); }

 private:
  QString FMessage;
  QByteArray FUtf8;
};

// The source of a conversion: the file's name, and the bytes to convert when
// they are given (read in place; otherwise the file is read by name), with
// the password that opens them (the empty user password is tried first).
struct TPDFASource {
  QString FileName;
  pdf::TPDFSharedBytes Bytes;
  QString Password;
};

// What a conversion reports beyond its result: the profile of the output
// intent ("sRGB.icc", "ISOcoated_v2_bas.ICC", "gray.icc"; empty: none).
struct TPDFAResult {
  QString OutputIntent;
};

// The conformance options and import flags of a conformance type.
uint32_t PDFAConformanceOptions(int32_t conformanceType);
uint32_t PDFAImportFlags(int32_t conformanceType);
uint32_t PDFAImportFlags2(int32_t conformanceType);
// The folder of the colour profiles: "ICC" in the program folder.
QString PDFAICCFolder();

// One conversion with a library object of its own (freed in all cases).
// sourcePassword opens an encrypted source (the one the user gave when the
// document was shown); the empty user password is tried first. The output
// is never encrypted.
bool CreatePDFA(const QString& source, const QString& output, const QString& noteFile, const TPDFSign& sign,
                TPDFAResult* result = nullptr, const QString& sourcePassword = QString());
// `mode`: whether a plain file at the output's name is replaced or the
// output refused (a symbolic link there is refused either way).
bool CreatePDFA(const TPDFASource& source, const QString& output, const QString& noteFile, const TPDFSign& sign,
                TPDFAResult* result = nullptr, pdflib::TOutputFileMode mode = pdflib::ofReplaceFile);
// The conversion on a library object whose error procedure is installed.
// Every failure raises EPDFAError "Fehler: <message>" CR LF "Abbruch, das
// Dokument wurde nicht gespeichert!" and leaves no output file.
bool ConvertToPDFA(pdflib::TPDFLibrary* pdf, int32_t conformanceType, const QString& source, const TPDFSign& sign,
                   const QString& noteFile, const QString& output, TPDFAResult* result = nullptr,
                   const QString& sourcePassword = QString());
bool ConvertToPDFA(pdflib::TPDFLibrary* pdf, int32_t conformanceType, const TPDFASource& source, const TPDFSign& sign,
                   const QString& noteFile, const QString& output, TPDFAResult* result = nullptr,
                   pdflib::TOutputFileMode mode = pdflib::ofReplaceFile);

// The callbacks. The error procedure keeps the library's message for the
// conversion to raise once the call has returned (no exception crosses the
// library); `data` is the conversion's state.
int PdfErrorCallback(void* data, int32_t errCode, const QString& errMessage, uint32_t errType);
int FontNotFoundCallback(void* data, int32_t pdfFont, const QString& fontName, int32_t style, int32_t stdFontIndex,
                         bool isSymbolFont);
int ReplaceICCProfileCallback(void* data, int32_t profileType, int32_t colorSpace);
// The style FontNotFoundCallback hands on: kept at weight 500 and above,
// else the four lowest flag bits at weight 400.
int32_t PDFAReplacementFontStyle(int32_t style);

// The state of one conversion, the callbacks' user data.
struct TPDFAConversionState {
  pdflib::TPDFLibrary* Library = nullptr;
  QString PendingError;
  uint32_t PendingErrorType = 0;  // the library's error type of PendingError
  int32_t PendingErrorCode = 0;   // and its code
  QString ICCFolder;
};

}  // namespace orvo

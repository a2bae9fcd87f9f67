#pragma once
// The scan protocol embedded in a PDF file, read through the PDF library
// layer: found by name ("tarnovel.scan.xml", then "scan.xml"), else by
// walking the embedded files (file name or key, letter case ignored).

#include "app/scan_protocol_import.h"
#include "pdf/core/pdf_data_provider.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvo {

// The protocol's bytes; std::nullopt when the PDF has none. Raises
// EScanProtocolError: "PDF kann nicht gelesen werden." (also for a file that
// needs a password), "PDF-Import fehlgeschlagen.", "Eingebettetes
// Scanprotokoll ist nicht lesbar.", "Ungueltige Groesse des
// Scanprotokolls." (no data, 0 bytes or above 16 MiB; decoding stops one
// byte past the limit).
// `password` opens a file that needs one (the viewer's, when it asked for
// one); the empty user password is always tried first.
std::optional<QByteArray> ReadEmbeddedScanProtocol(const QString& pdfFileName, const QString& password = QString());
// The same from bytes already loaded (the viewer's, read in place); the
// file's name only names them.
std::optional<QByteArray> ReadEmbeddedScanProtocol(const pdf::TPDFSharedBytes& bytes, const QString& pdfFileName,
                                                   const QString& password = QString());
// Writes the protocol into the XML file (replaced once complete); false
// when the PDF has none. Raises as ReadEmbeddedScanProtocol, and when the
// file cannot be written.
bool ExtractEmbeddedScanProtocol(const QString& pdfFileName, const QString& xmlFileName);

// The protocol source of a PDF file for ImportScanProtocol: the bytes
// loaded from it when given, else the file read by name.
class TPDFFileScanProtocolSource : public IScanProtocolSource {
 public:
  explicit TPDFFileScanProtocolSource(const QString& pdfFileName, const QString& password = QString(),
                                      pdf::TPDFSharedBytes bytes = nullptr)
      : FFileName(pdfFileName), FPassword(password), FBytes(std::move(bytes)) {}
  std::optional<QByteArray> ExtractEmbeddedScanProtocol() override {
    return FBytes ? ReadEmbeddedScanProtocol(FBytes, FFileName, FPassword) : ReadEmbeddedScanProtocol(FFileName, FPassword);
  }

 private:
  QString FFileName;
  QString FPassword;
  pdf::TPDFSharedBytes FBytes;
};

}  // namespace orvo

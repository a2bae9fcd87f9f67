// Reading the embedded scan protocol through the PDF library layer.

#include "app/scan_protocol_extract.h"

#include "pdflib/pdflib.h"

#include <QSaveFile>

namespace orvo {

using namespace orvo::pdflib;

namespace {

// Used for the walk over the attachments, where a match in any letter case counts; each entry is
// tested by its file name and by its key.
bool IsProtocolName(const QString& name) {
  return name.compare(QStringLiteral("tarnovel.scan.xml"), Qt::CaseInsensitive) == 0 ||
         name.compare(QStringLiteral("scan.xml"), Qt::CaseInsensitive) == 0;
}

[[noreturn]] void Fail(const QString& message) { throw EScanProtocolError(message); }

// Opens the PDF from `bytes` when given, else from the file, imports its pages and then searches
// the embedded files. std::nullopt means only that no protocol was found; a failing step raises
// instead.
std::optional<QByteArray> ReadProtocol(const pdf::TPDFSharedBytes* bytes, const QString& pdfFileName,
                                       const QString& password) {
  // One library object for this operation, freed on every path.
  TPDFLibraryPtr pdf = PDFLibraryCreate();
  // Set before the PDF is opened, so that the limit already holds when the attachment is decoded
  // further down.
  PDFLibrarySetMaxEmbeddedFileSize(pdf.get(), MaxScanProtocolSize);
  pdfCreateNewPDFW(pdf.get(), QString());
  pdfSetImportFlags(pdf.get(), 0x8FFFFFFE);
  const int32_t opened = bytes ? pdfOpenImportBuffer(pdf.get(), *bytes, pdfFileName, ptOpen, password)
                               : pdfOpenImportFileW(pdf.get(), pdfFileName, ptOpen, password);
  if (opened < 0) Fail(QStringLiteral("PDF kann nicht gelesen werden."));
  try {
    if (pdfImportPDFFile(pdf.get(), 1, 1.0, 1.0) < 0) Fail(QStringLiteral("PDF-Import fehlgeschlagen."));
    int32_t handle = pdfFindEmbeddedFileW(pdf.get(), QStringLiteral("tarnovel.scan.xml"));
    // Asked only after the first name failed, so "tarnovel.scan.xml" wins when a PDF carries both.
    if (handle < 0) handle = pdfFindEmbeddedFileW(pdf.get(), QStringLiteral("scan.xml"));
    if (handle < 0) {
      const int32_t count = pdfGetEmbeddedFileCount(pdf.get());
      for (int32_t i = 0; i < count && handle < 0; ++i) {
        TPDFFileSpec spec;
        // Only the names are needed here; the data of each is not decoded.
        if (!pdfGetEmbeddedFile(pdf.get(), i, spec, false)) continue;
        // The index serves as the handle from here on; setting it ends the loop, so the first
        // match in file order is taken.
        if (IsProtocolName(spec.FileName) || IsProtocolName(spec.Name)) handle = i;
      }
    }
    if (handle < 0) {
      pdfCloseImportFile(pdf.get());
      pdfFreePDF(pdf.get());
      return std::nullopt;
    }
    TPDFFileSpec spec;
    if (!pdfGetEmbeddedFile(pdf.get(), handle, spec, true)) Fail(QStringLiteral("Eingebettetes Scanprotokoll ist nicht lesbar."));
    // BufSize and Buffer are checked separately, since the copy below takes its length from
    // Buffer.
    if (spec.BufSize <= 0 || spec.BufSize > MaxScanProtocolSize || spec.Buffer.empty())
      Fail(QStringLiteral("Ungueltige Groesse des Scanprotokolls."));
    // A deep copy, so the result does not depend on `spec` or the library object.
    QByteArray bytes(reinterpret_cast<const char*>(spec.Buffer.data()), qsizetype(spec.Buffer.size()));
    pdfCloseImportFile(pdf.get());
    pdfFreePDF(pdf.get());
    return bytes;
  } catch (...) {
    // The Fail calls inside the try block also land here; the rethrow keeps their message.
    pdfCloseImportFile(pdf.get());
    pdfFreePDF(pdf.get());
    throw;
  }
}

}  // namespace

std::optional<QByteArray> ReadEmbeddedScanProtocol(const QString& pdfFileName, const QString& password) {
  return ReadProtocol(nullptr, pdfFileName, password);
}

std::optional<QByteArray> ReadEmbeddedScanProtocol(const pdf::TPDFSharedBytes& bytes, const QString& pdfFileName,
                                                   const QString& password) {
  return ReadProtocol(&bytes, pdfFileName, password);
}

bool ExtractEmbeddedScanProtocol(const QString& pdfFileName, const QString& xmlFileName) {
  const std::optional<QByteArray> bytes = ReadEmbeddedScanProtocol(pdfFileName);
  if (!bytes) return false;
  QSaveFile file(xmlFileName);
  // The conditions run in order and stop at the first failure. Without a successful commit,
  // QSaveFile leaves an existing target file as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit())
    Fail(QStringLiteral("Scanprotokoll konnte nicht geschrieben werden: ") + xmlFileName);
  return true;
}

}  // namespace orvo

#pragma once
// Import of the scan protocol embedded in a PDF into the attribute table:
// the protocol's "Tarvl-" values go into the rows of the same name, and the
// six report texts into their report rows, split into continuation rows
// ("-2", "-3", ...) where a text is longer than the input field holds.

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/scan_protocol.h"

namespace orvo {

class TDM;
class TField;
class TMemData;
using TBookmark = int32_t;

// What an import tells beyond its result: messages for the user (values
// whose characters the data file cannot hold and that are stored with "?"
// in their place), and the rows whose input now comes from the document.
// Those inputs are literal text: a "{Datum}" in a protocol value is no
// placeholder, since anyone may have written it into the PDF.
struct TScanImportReport {
  QStringList Messages;
  std::vector<TBookmark> LiteralRows;
};

// Where the import gets the protocol of the loaded document from: the PDF
// layer finds the embedded file "tarnovel.scan.xml" or "scan.xml" (see
// FindScanProtocolAttachment) and hands over its decoded bytes, at most
// MaxScanProtocolSize of them.
class IScanProtocolSource {
 public:
  virtual ~IScanProtocolSource() = default;
  // The protocol's bytes; std::nullopt when the document has none. Raises
  // EScanProtocolError when it has one that cannot be read ("Eingebettetes
  // Scanprotokoll ist nicht lesbar.") or whose size is 0 or above the limit
  // ("Ungueltige Groesse des Scanprotokolls.", see CheckScanProtocolSize);
  // a source stops decoding once the limit is passed.
  virtual std::optional<QByteArray> ExtractEmbeddedScanProtocol() = 0;
};

// One embedded file of a document as the PDF layer lists it: its key in the
// document's name tree and the file name of its Filespec dictionary.
struct TEmbeddedFileName {
  QString Name;
  QString FileName;
};

// The protocol among a document's embedded files: the one whose key is
// "tarnovel.scan.xml", else "scan.xml"; else the first whose file name or
// key equals one of them ignoring letter case. -1 when there is none.
int FindScanProtocolAttachment(const std::vector<TEmbeddedFileName>& files);

// Raises "Ungueltige Groesse des Scanprotokolls." for a size of 0 or above
// MaxScanProtocolSize.
void CheckScanProtocolSize(qint64 size);

// Merges the document's protocol into the attribute table. False when the
// document has none (the table stays as it is); raises EScanProtocolError on
// every error of the protocol (the reader's checks, "Scanprotokoll hat %d
// Seiten, das PDF %d.", a value longer than its row's input holds), and the
// table's own errors pass through (a read-only table, say): table changes
// already posted then stay. Only rows whose IndexName begins with "Tarvl-"
// are written: the protocol comes from inside a document that anyone may
// have made and must not preset the input of any other attribute.
bool ImportScanProtocol(IScanProtocolSource& source, TMemData& table, int32_t pageCount,
                        TScanImportReport* report = nullptr);
// The same into the data module's attribute table; the rows it fills are
// marked as literal input in the module (TDM::IsLiteralInput), so the check
// dialog takes their text as it stands.
bool ImportScanProtocol(IScanProtocolSource& source, TDM& dm, int32_t pageCount, TScanImportReport& report);

// The message for a value with characters outside Windows-1252, naming them;
// empty when the value has none.
QString UnrepresentableValueMessage(const QString& name, const QString& value);

// Removes the rows that earlier imports generated: "Tarvl-Seitenherkunft",
// "Tarvl-Seitenherkunft-<n>" and "<report part name>-<n>" for n > 0, letter
// case ignored. The rows named exactly after a report part stay.
void DeleteGeneratedReportRows(TMemData& table);

// Writes one report text, already split into rows, into the part's row
// (appended when missing) and continuation rows that follow it in order.
// The bookmarks of the rows written are added to written when given.
void WriteReportPartRows(TMemData& table, const QString& partName, const QString& caption,
                         const QStringList& rows, std::vector<TBookmark>* written = nullptr);

// Raises "Attribut %s benötigt %d Zeichen; Textin erlaubt nur %d. Der Wert
// wird nicht abgeschnitten." when the value is longer than the field holds.
void CheckTextinLength(const QString& name, const QString& value, const TField* field);

// The scan time of a protocol (ISO 8601, UTC unless it names an offset) as
// local time in the regional short date and long time format, the time left
// out at midnight. Raises for a text that is no ISO 8601 date-time.
QString FormatScanTime(const QString& isoDateTime, const QLocale& locale = QLocale::system());

}  // namespace orvo

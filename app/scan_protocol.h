#pragma once
// Reader of the scan protocol that a scanning application embeds in the PDF
// it produces ("TarnovelScanprotokoll"): the scan session, its scan runs with
// every captured page, and for every PDF page where it came from. The reader
// validates the protocol strictly against the PDF's page sequence, counts the
// pages by category and builds the "Tarvl-" attribute values and the six
// report texts that the import writes into the attribute table.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <exception>
#include <utility>
#include <vector>

namespace orvo {

// A failed check of the scan protocol; the message is the German text shown
// to the user.
class EScanProtocolError : public std::exception {
 public:
  explicit EScanProtocolError(const QString& message);
  const QString& Message() const { return FMessage; }
  const char* what() const noexcept override { return FUtf8.constData(); }

 private:
  QString FMessage;
  QByteArray FUtf8;
};

// The six report texts, in the order they are built and joined.
enum TTarnovelReportPart : int32_t {
  srpSitzung = 0,
  srpErfasst = 1,
  srpPDF = 2,
  srpSeiten = 3,
  srpBearbeitung = 4,
  srpZusammenfassung = 5,
};
inline constexpr int32_t TarnovelReportPartCount = 6;

// "Tarvl-Scanbericht-Sitzung" ... "Tarvl-Scanbericht-Zusammenfassung".
QString ReportPartAttributeName(TTarnovelReportPart part);
// "Scanbericht Sitzung" ... "Scanbericht Zusammenfassung".
QString ReportPartCaption(TTarnovelReportPart part);

// One captured page of a scan run.
struct TScanPageInfo {
  int32_t RunNumber = 0;          // 1-based run in document order
  int32_t RunPageNumber = 0;      // 1-based page within the run
  int32_t SessionPageNumber = 0;  // 1-based page across all runs
  int32_t PDFPage = 0;            // "PDFPage" of an "ImPDF" page, else 0
  QString Status;
  bool ProcessingRecorded = false;  // the page has a "Processing" child
};

// An element of the protocol as far as the reader looks into it: its name,
// its attributes, its child elements and its text (for the elements that
// carry a value, the text of all their descendants).
struct TScanXmlNode {
  QString Name;
  std::vector<std::pair<QString, QString>> Attributes;
  std::vector<const TScanXmlNode*> Children;
  QString Text;

  // The first child element of that name, or nullptr.
  const TScanXmlNode* ChildNode(const QString& name) const;
};

// Largest protocol that is read: 16 MiB.
inline constexpr qint64 MaxScanProtocolSize = 16 * 1024 * 1024;
// Bounds of the protocol's XML: attributes of one element, and how deep
// elements nest (the protocol itself uses five levels).
inline constexpr int kMaxScanXmlAttributesPerElement = 256;
inline constexpr int kMaxScanXmlDepth = 256;

// The parsed protocol. Documents with a DTD or entity references other than
// the predefined ones are refused; elements nested deeper than the protocol
// uses are not kept (their text still counts for the enclosing value).
class TScanXmlDocument {
 public:
  // Parses the bytes; false when they are not a well-formed document, carry
  // a DTD or an entity reference, or pass the bounds below. error then says
  // where ("Zeile 3, Spalte 7: ...") and why, in the XML reader's words.
  bool Parse(const QByteArray& data);
  bool Parse(const QByteArray& data, QString& error);
  const TScanXmlNode* DocumentElement() const { return FRoot; }

 private:
  std::deque<TScanXmlNode> FNodes;  // owns every node; children point into it
  const TScanXmlNode* FRoot = nullptr;
};

// A list of name=value pairs in insertion order, names compared ignoring
// letter case, as the protocol's attributes are kept. Names are found
// through an index, so filling the list is linear in its size.
class TScanAttributeList {
 public:
  int32_t Count() const { return FLive; }
  const QString& Names(int32_t index) const { return Item(index).Name; }
  const QString& ValueFromIndex(int32_t index) const { return Item(index).Value; }
  int32_t IndexOfName(const QString& name) const;
  // The value of that name; empty when the name is not in the list.
  QString Values(const QString& name) const;
  // Sets the value of a name: an existing entry is replaced in its place
  // (taking the new spelling of the name), a new one is appended, and an
  // empty value removes the name.
  void SetValues(const QString& name, const QString& value);
  void Delete(int32_t index);
  void Clear();
  // "name=value" lines, for display and tests.
  QStringList Lines() const;

 private:
  struct TItem {
    QString Name;
    QString Value;
    bool Deleted = false;
  };
  // Removes deleted entries (positions then count without them again).
  void Compact() const;
  const TItem& Item(int32_t index) const;
  static QString Key(const QString& name) { return name.toCaseFolded(); }

  mutable std::vector<TItem> FItems;
  mutable QHash<QString, size_t> FIndex;  // folded name -> position in FItems
  mutable bool FHoles = false;
  int32_t FLive = 0;
};

class TTarnovelProtocol {
 public:
  TTarnovelProtocol() = default;

  // Reads and validates a protocol file; raises EScanProtocolError on the
  // first inconsistency. The reader's state is then partial. A document
  // that is no well-formed XML raises "Unbekanntes Tarnovel-Scanprotokoll."
  // followed by where and why; one above MaxScanProtocolSize raises "Ungueltige Groesse des Scanprotokolls.".
  void LoadFromFile(const QString& fileName);
  // The same for a protocol held in memory.
  void LoadFromBytes(const QByteArray& data);

  // WrapReportText of one report text, or of the joined summary, into rows.
  void BuildReportPartRows(TTarnovelReportPart part, QStringList& rows, int32_t maxLength) const;
  void BuildReportRows(QStringList& rows, int32_t maxLength) const;
  QString GetReportText(TTarnovelReportPart part) const;

  const TScanAttributeList& Attributes() const { return FAttributes; }
  const QStringList& PageOrigins() const { return FPageOrigins; }
  const QString& DocumentID() const { return FDocumentID; }
  const QString& Summary() const { return FSummary; }
  const std::vector<TScanPageInfo>& ScanPages() const { return FScanPages; }

  int32_t OutputCount() const { return FOutputCount; }
  int32_t ScannedCount() const { return FScannedCount; }
  int32_t ImportedCount() const { return FImportedCount; }
  int32_t CapturedCount() const { return FCapturedCount; }
  int32_t BlankCount() const { return FBlankCount; }
  int32_t RunCount() const { return FRunCount; }
  int32_t UsedRunCount() const { return FUsedRunCount; }
  int32_t ProcessedCount() const { return FProcessedCount; }
  int32_t ExcludedCount() const { return FExcludedCount; }

 private:
  void Clear();
  void Load(const TScanXmlNode* root);
  void ReadAttributes(const TScanXmlNode* root);
  void ReadScanRuns(const TScanXmlNode* root);
  void ReadOutputPages(const TScanXmlNode* root);
  void BuildAttributesAndReports();

  TScanAttributeList FAttributes;
  QStringList FPageOrigins;
  QString FDocumentID;
  QString FSummary;
  QString FReportTexts[TarnovelReportPartCount];
  std::vector<TScanPageInfo> FScanPages;

  int32_t FOutputCount = 0;
  int32_t FScannedCount = 0;
  int32_t FImportedCount = 0;
  int32_t FCapturedCount = 0;
  int32_t FBlankCount = 0;
  int32_t FRunCount = 0;
  int32_t FUsedRunCount = 0;
  int32_t FProcessedCount = 0;
  int32_t FExcludedCount = 0;

  // Collected while reading the output pages, for the report texts.
  std::vector<int32_t> FSessionPagesInPDF;
  std::vector<int32_t> FProcessedPDFPages;
  std::vector<int32_t> FPagesWithoutOrigin;
  QHash<QString, size_t> FPageByImageID;  // image ID -> index into FScanPages
  QSet<QString> FUsedImageIDs;            // image IDs an output page has taken
  QSet<int32_t> FUsedRuns;                // runs that gave a PDF page
};

// The attribute's text; empty when the node is missing or lacks it.
QString GetNodeAttrText(const TScanXmlNode* node, const QString& name);
// "ImageID" trimmed and upper-cased; an empty one raises
// "ImageID einer gescannten Seite fehlt.".
QString GetScanImageID(const TScanXmlNode* node);
bool HasProcessingChild(const TScanXmlNode* node);
// Ascending, repeated numbers once, consecutive ones as "first..last",
// parts separated by ", ": {1,2,3,5,7,8} gives "1..3, 5, 7..8".
QString FormatPageRanges(const std::vector<int32_t>& pages);
// "1 Seite", "0 Seiten", "3 Seiten".
QString FormatCountNoun(int32_t count, const QString& singular, const QString& plural);
// One of the six report attribute names, ignoring letter case.
bool IsReportPartName(const QString& name);
// Splits every line of the text into rows of at most maxLength characters
// (no limit when maxLength <= 0), cutting at blanks; a word longer than
// maxLength raises. Empty lines give no row.
void WrapReportText(const QString& text, QStringList& rows, int32_t maxLength);

}  // namespace orvo

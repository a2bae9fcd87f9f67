#pragma once
// The transfer note: who examined a document, when, and with which attribute
// values. Two forms: plain text, and XML with the root element
// "OrvoScanTransfervermerk". The note is a list of items; whoever writes it
// puts CR LF after every item.
//
// TTransferNoteBuilder walks an attribute table and builds either form. The
// check dialog uses it on acceptance; the configuration editor's test dialog
// builds its transfer text through the same builder (without remembering
// the inputs). It needs no widget.
//
// Main thread only.

#include <QString>
#include <QStringList>

#include <exception>
#include <vector>

namespace orvo {

class TDM;
class TMemData;

// ---------------------------------------------------------------- table walks

// Suspends the table's data-aware views while a walk runs, also when the
// walk fails.
class TControlsSuspended {
 public:
  explicit TControlsSuspended(TMemData& table);
  ~TControlsSuspended();
  TControlsSuspended(const TControlsSuspended&) = delete;
  TControlsSuspended& operator=(const TControlsSuspended&) = delete;

 private:
  TMemData& FTable;
};

// The message of an error of the tables as the user reads it: the message of
// an EMemDataError, else the exception's what() as UTF-8.
QString ExceptionText(const std::exception& e);

// The sections of the XML note.
enum TOrvoSection { rsMeta = 0, rsHead = 1, rsAttribute = 2, rsFoot = 3 };

// One attribute of the XML note, kept as three separate texts so that no
// character of a value can cut it.
struct TOrvoTransferItem {
  QString IndexName;
  QString Description;
  QString Value;
  bool operator==(const TOrvoTransferItem&) const = default;
};

// Builder of the XML form. The result is always well-formed XML 1.0:
// characters that XML 1.0 does not allow are dropped from every text, a
// "]]>" inside a section text is split across two CDATA sections, and the
// attribute texts are escaped.
class TOrvoTransferXml {
 public:
  // Sets the Meta, Head or Foot text (a later call replaces it); ignored for
  // rsAttribute.
  void Add(TOrvoSection section, const QString& s);
  // Appends one attribute for rsAttribute; ignored for the other sections.
  void Add(TOrvoSection section, const QString& indexName, const QString& description,
           const QString& value);

  const QString& Meta() const { return FMeta; }
  const QString& Head() const { return FHead; }
  const QString& Foot() const { return FFoot; }
  const std::vector<TOrvoTransferItem>& Attributes() const { return FAttributes; }

  // The XML text, every line ended by CR LF.
  QString AsXml() const;

  // "&" "<" ">" '"' "'" as entity references; CR, LF and TAB as character
  // references, so that they read back unchanged from element and attribute
  // text alike; characters XML 1.0 does not allow are dropped.
  static QString XmlEscape(const QString& text);
  // The text as the content of CDATA sections: forbidden characters dropped,
  // every "]]>" split as "]]]]><![CDATA[>".
  static QString CDataText(const QString& text);

 private:
  QString FMeta;
  QString FHead;
  QString FFoot;
  std::vector<TOrvoTransferItem> FAttributes;
};

// Whether a character may appear in an XML 1.0 document (surrogate pairs are
// judged as the code point they form).
bool IsXmlChar(char32_t codePoint);
// The text without the characters XML 1.0 does not allow (unpaired
// surrogates included).
QString StripNonXmlChars(const QString& text);

// The text without leading and trailing characters up to the blank (U+0020),
// control characters included.
QString TrimText(const QString& text);
// An input counts as missing when nothing is left of it after TrimText.
inline bool IsBlankInput(const QString& text) { return TrimText(text).isEmpty(); }

// The lines of a text, split at CR LF, LF or CR; a line end at the very end
// opens no further line ("" gives no lines).
QStringList SplitNoteLines(const QString& text);
// Every line followed by CR LF (no lines: the empty text).
QString JoinNoteLines(const QStringList& lines);

// The settings value of TVFormat that selects the XML form.
inline constexpr int cTVFormatXml = 1;

class TTransferNoteBuilder {
 public:
  // dm expands the placeholders and remembers the inputs; table is the
  // attribute table walked (fields IndexName, Textin, InputDescription,
  // Textout, Required, Use; SystemIndex where it has one).
  TTransferNoteBuilder(TDM& dm, TMemData& table);

  // The header and footer templates, placeholders unexpanded. The check
  // dialog passes JoinNoteLines of the settings' lines.
  void SetHeader(const QString& headerTemplate) { FHeader = headerTemplate; }
  void SetFooter(const QString& footerTemplate) { FFooter = footerTemplate; }
  // Whether each used, non-system row's input is stored as the user's last
  // input for its IndexName (on by default).
  void SetRememberInputs(bool value) { FRememberInputs = value; }

  // Text form: the expanded header as one item, one item per used row (the
  // output template with "{Eingabe}" replaced by the input and the
  // placeholders expanded), the expanded footer as one item. status becomes
  // False when a used, required row has a blank input, else True.
  QStringList BuildTextNote(bool& status);
  // XML form: the lines of TOrvoTransferXml::AsXml with the expanded header
  // and footer and one attribute (IndexName, InputDescription, Textin) per
  // used row. status as above.
  QStringList BuildXmlNote(bool& status);
  // BuildXmlNote for TVFormat 1, else BuildTextNote.
  QStringList Build(int tvFormat, bool& status);

  // The rows the last build counted as missing, by IndexName.
  const QStringList& MissingInputs() const { return FMissing; }

 private:
  struct TRow {
    QString IndexName, Textin, InputDescription, Textout;
  };
  // Walks the used rows in table order with the controls suspended.
  std::vector<TRow> UsedRows(bool& status);
  QString Expand(const QString& text);

  TDM& FDM;
  TMemData& FTable;
  QString FHeader;
  QString FFooter;
  bool FRememberInputs = true;
  QStringList FMissing;
};

}  // namespace orvo

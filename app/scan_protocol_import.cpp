/*
 * Carries an embedded scan protocol into the attribute table. The bytes from the source are
 * checked for size, parsed, and compared with the PDF's page count before the table is touched.
 * After that, rows generated by an earlier import are deleted, the remaining "Tarvl-" rows are
 * emptied, attribute values go into rows that exist, and the six report texts are wrapped into a
 * part row plus numbered continuation rows. Bookmarks of the written rows are gathered along the
 * way and reach the caller's report even when a later step raises.
 */
#include "app/scan_protocol_import.h"

#include <QTimeZone>
#include <algorithm>
#include <QVariant>
#include <utility>

#include "app/data/data_module.h"
#include "app/data/mem_data.h"
#include "platform/codepage/cp1252.h"
#include "app/data/placeholders.h"

namespace orvo {

namespace {

const QString kScanRowPrefix = QStringLiteral("Tarvl-");
const QString kPageOriginName = QStringLiteral("Tarvl-Seitenherkunft");
const QString kScanTimeName = QStringLiteral("Tarvl-Scanzeitpunkt");

// The fields a continuation row takes over from its report part's row.
const char* const kCopiedFields[] = {"InputDescription", "Textout", "Values", "Documentation",
                                     "Required",         "Show",    "Use",    "Sort",
                                     "SystemIndex"};

[[noreturn]] void Fail(const QString& message) { throw EScanProtocolError(message); }

bool IsScanRowName(const QString& name) {
  return name.startsWith(kScanRowPrefix, Qt::CaseInsensitive);
}

// True when `name` is `base` + "-" + an integer above 0 (letter case ignored).
bool IsNumberedRow(const QString& name, const QString& base) {
  // For the base "Tarvl-Seitenherkunft" (20 characters) the prefix is 21, so
  // "Tarvl-Seitenherkunft-2" leaves "2" and matches. A name ending in "-", "-0" or "-x" does not.
  const qsizetype prefix = base.size() + 1;
  if (name.size() <= prefix || !name.startsWith(base, Qt::CaseInsensitive) ||
      name.at(base.size()) != QLatin1Char('-')) {
    return false;
  }
  bool ok = false;
  const int number = name.mid(prefix).toInt(&ok, 10);
  return ok && number > 0;
}

// Matches the page origin row with or without a number, but report part rows only with one. The
// unnumbered part rows therefore survive the cleanup and are refilled in place, keeping settings
// such as "Sort" or "Show".
bool IsGeneratedReportRow(const QString& name) {
  if (name.compare(kPageOriginName, Qt::CaseInsensitive) == 0) return true;
  if (IsNumberedRow(name, kPageOriginName)) return true;
  for (int32_t part = 0; part < TarnovelReportPartCount; ++part) {
    if (IsNumberedRow(name, ReportPartAttributeName(static_cast<TTarnovelReportPart>(part)))) {
      return true;
    }
  }
  return false;
}

// Grid updates stay suspended while the import runs; the current row comes
// back afterwards when it still exists, and an edit left open by an error is
// cancelled.
class TImportScope {
 public:
  explicit TImportScope(TMemData& table) : FTable(table) {
    FTable.CheckBrowseMode();
    FBookmark = FTable.GetBookmark();
    FTable.DisableControls();
  }
  // An open edit has to be cancelled before the cursor moves back. EnableControls stands outside
  // the try block so that it balances DisableControls even when restoring the position fails.
  ~TImportScope() {
    try {
      if (FTable.State() == dsEdit || FTable.State() == dsInsert) FTable.Cancel();
      if (FBookmark != 0 && FTable.BookmarkValid(FBookmark)) FTable.GotoBookmark(FBookmark);
    } catch (...) {
      // Restoring the position must not hide the import's own error.
    }
    FTable.EnableControls();
  }
  // A copy would call EnableControls a second time for a single DisableControls.
  TImportScope(const TImportScope&) = delete;
  TImportScope& operator=(const TImportScope&) = delete;

 private:
  TMemData& FTable;
  TBookmark FBookmark = 0;
};

// Posts the table's pending append or insert; on error cancels it and
// raises again.
void PostOrCancel(TMemData& table) {
  try {
    table.Post();
  } catch (...) {
    table.Cancel();
    throw;
  }
}

}  // namespace

// Returns the index into `files`, or -1. The two passes rank differently: with the keys
// "scan.xml", "tarnovel.scan.xml" the first pass gives 1, because the preferred name is tried on
// all files first. With "SCAN.XML", "TARNOVEL.SCAN.XML" only the second pass matches and gives 0,
// because there the order of the files decides.
int FindScanProtocolAttachment(const std::vector<TEmbeddedFileName>& files) {
  const QString names[] = {QStringLiteral("tarnovel.scan.xml"), QStringLiteral("scan.xml")};
  // First the lookup by key, as the name tree holds it.
  for (const QString& name : names) {
    for (size_t i = 0; i < files.size(); ++i) {
      if (files[i].Name == name) return static_cast<int>(i);
    }
  }
  // Then every embedded file by its file name or key, letter case ignored.
  for (size_t i = 0; i < files.size(); ++i) {
    for (const QString& name : names) {
      if (files[i].FileName.compare(name, Qt::CaseInsensitive) == 0 ||
          files[i].Name.compare(name, Qt::CaseInsensitive) == 0) {
        return static_cast<int>(i);
      }
    }
  }
  return -1;
}

void CheckScanProtocolSize(qint64 size) {
  if (size <= 0 || size > MaxScanProtocolSize) {
    Fail(QStringLiteral("Ungueltige Groesse des Scanprotokolls."));
  }
}

// A null field or a size of 0 means no limit. With a size of 255, a value of 255 characters passes
// and one of 256 raises. Callers check before Edit, Append or Insert, so a raise leaves no edit
// open.
void CheckTextinLength(const QString& name, const QString& value, const TField* field) {
  if (field != nullptr && field->Size() > 0 && value.size() > field->Size()) {
    Fail(QStringLiteral(
             "Attribut %1 benötigt %2 Zeichen; Textin erlaubt nur %3. Der Wert wird nicht "
             "abgeschnitten.")
             .arg(name)
             .arg(value.size())
             .arg(field->Size()));
  }
}

QString FormatScanTime(const QString& isoDateTime, const QLocale& locale) {
  const QString text = isoDateTime.trimmed();
  QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!moment.isValid()) {
    Fail(QStringLiteral("Ungültiger Scanzeitpunkt im Scanprotokoll: %1").arg(isoDateTime));
  }
  // Without an offset the time is UTC.
  if (moment.timeSpec() == Qt::LocalTime) moment = QDateTime(moment.date(), moment.time(), Qt::UTC);
  // As "{Now}" shows a time: short date with a four-digit year, long time.
  return FormatDateTimeText(moment.toLocalTime(), locale);
}

void DeleteGeneratedReportRows(TMemData& table) {
  TField* indexName = table.FieldByName(QStringLiteral("IndexName"));
  // The bookmarks are collected first because deleting inside the loop would move the cursor under
  // the iteration and could skip rows.
  std::vector<TBookmark> generated;
  for (table.First(); !table.Eof(); table.Next()) {
    if (IsGeneratedReportRow(indexName->AsString())) generated.push_back(table.GetBookmark());
  }
  for (const TBookmark bookmark : generated) {
    table.GotoBookmark(bookmark);
    table.Delete();
  }
}

// Puts rows[0] into the part's own row, which is appended with defaults when missing, and each
// further row into a new continuation row behind it. Three rows give the names partName,
// partName-2 and partName-3. Old continuation rows must be gone beforehand, since new ones are
// added without looking for existing names. An empty list changes nothing.
void WriteReportPartRows(TMemData& table, const QString& partName, const QString& caption,
                         const QStringList& rows, std::vector<TBookmark>* written) {
  if (rows.isEmpty()) return;
  TField* indexName = table.FieldByName(QStringLiteral("IndexName"));
  TField* textin = table.FieldByName(QStringLiteral("Textin"));
  TField* systemIndex = table.FindField(QStringLiteral("SystemIndex"));

  if (!table.Locate(QStringLiteral("IndexName"), partName)) {
    table.Append();
    indexName->SetAsString(partName);
    // Fields the table does not have are skipped, so these columns are optional, unlike
    // "IndexName" and "Textin".
    const auto set = [&table](const char* name, const QVariant& value) {
      if (TField* field = table.FindField(QString::fromLatin1(name))) field->SetValue(value);
    };
    set("InputDescription", caption);
    set("Textout", QStringLiteral("{Eingabe}"));
    set("Required", false);
    set("Show", true);
    set("Use", true);
    set("Sort", 0);
    set("SystemIndex", true);
    PostOrCancel(table);
  }

  // Read while the cursor is still on the part's row; once it moves, the same fields would give
  // another row's values.
  std::vector<std::pair<TField*, QVariant>> copied;
  for (const char* name : kCopiedFields) {
    if (TField* field = table.FindField(QString::fromLatin1(name)))
      copied.emplace_back(field, field->Value());
  }

  CheckTextinLength(partName, rows.at(0), textin);
  table.Edit();
  textin->SetAsString(rows.at(0));
  if (systemIndex != nullptr) systemIndex->SetAsBoolean(true);
  table.Post();
  if (written != nullptr) written->push_back(table.GetBookmark());

  for (qsizetype i = 1; i < rows.size(); ++i) {
    const QString name = partName + QLatin1Char('-') + QString::number(i + 1);
    CheckTextinLength(name, rows.at(i), textin);
    // The continuation rows follow the part's row in order.
    table.Next();
    // Next steps to the row after the one just posted, and Insert places the new row before it.
    // With the part followed by a row A, this gives part, part-2, A and then part, part-2, part-3,
    // A. At the end of the table there is no row to insert before, hence Append.
    if (table.Eof()) {
      table.Append();
    } else {
      table.Insert();
    }
    indexName->SetAsString(name);
    for (const auto& [field, value] : copied) field->SetValue(value);
    // Comes after the copied values, so it overrides a "SystemIndex" taken over from the part's
    // row.
    if (systemIndex != nullptr) systemIndex->SetAsBoolean(true);
    textin->SetAsString(rows.at(i));
    PostOrCancel(table);
    if (written != nullptr) written->push_back(table.GetBookmark());
  }
}

// Names each character that code page 1252 lacks once, in order of first appearance; an empty
// result means there is none. Going through UCS-4 treats a surrogate pair as one character. A
// value with two Greek alphas lists one entry, with U+03B1 padded to four digits.
QString UnrepresentableValueMessage(const QString& name, const QString& value) {
  QStringList names;
  std::vector<char32_t> seen;
  for (const char32_t c : value.toUcs4()) {
    if (platform::UnicodeToCp1252(c) >= 0 || std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
    seen.push_back(c);
    names << QStringLiteral("\u201E%1\u201C (U+%2)")
                 .arg(QString::fromUcs4(&c, 1), QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
  }
  if (names.isEmpty()) return QString();
  return QStringLiteral("Attribut %1: Die Datendatei kann die Zeichen %2 nicht speichern; sie stehen als \"?\" "
                        "im Wert.")
      .arg(name, names.join(QStringLiteral(", ")));
}

// The mark must be declared before the inner call: that call fills report.LiteralRows while it
// unwinds or returns, and only afterwards does the mark's destructor hand the list to `dm`.
bool ImportScanProtocol(IScanProtocolSource& source, TDM& dm, int32_t pageCount, TScanImportReport& report) {
  report = TScanImportReport();
  struct TMark {
    TDM& dm;
    TScanImportReport& report;
    // Also after an error: rows already written hold the document's text.
    ~TMark() { dm.MarkLiteralInputs(report.LiteralRows); }
  } mark{dm, report};
  return ImportScanProtocol(source, dm.MemData(), pageCount, &report);
}

bool ImportScanProtocol(IScanProtocolSource& source, TMemData& table, int32_t pageCount,
                        TScanImportReport* report) {
  const std::optional<QByteArray> data = source.ExtractEmbeddedScanProtocol();
  if (!data.has_value()) return false;
  CheckScanProtocolSize(data->size());

  TTarnovelProtocol protocol;
  protocol.LoadFromBytes(*data);
  // The last check before the table is changed; up to here a raise or a false result leaves it
  // untouched.
  if (protocol.OutputCount() != pageCount) {
    Fail(QStringLiteral("Scanprotokoll hat %1 Seiten, das PDF %2.")
             .arg(protocol.OutputCount())
             .arg(pageCount));
  }

  TField* indexName = table.FieldByName(QStringLiteral("IndexName"));
  TField* textin = table.FieldByName(QStringLiteral("Textin"));
  TField* systemIndex = table.FindField(QStringLiteral("SystemIndex"));

  // Created before the first deletion, so the bookmark marks the row the user was on. If that row
  // is one of the deleted ones, the position is not restored.
  TImportScope scope(table);
  DeleteGeneratedReportRows(table);

  // A report part's row that already existed can appear twice, once when it is emptied and once
  // when it is filled.
  std::vector<TBookmark> written;
  struct THandOver {
    std::vector<TBookmark>& written;
    TScanImportReport* report;
    ~THandOver() {
      if (report != nullptr)
        report->LiteralRows.insert(report->LiteralRows.end(), written.begin(), written.end());
    }
  } handOver{written, report};
  // Only collects a message for the caller's report; the value is written all the same.
  auto note = [report](const QString& name, const QString& value) {
    const QString message = UnrepresentableValueMessage(name, value);
    if (report != nullptr && !message.isEmpty()) report->Messages << message;
  };

  // Every scan-protocol row starts empty and becomes a system row.
  for (table.First(); !table.Eof(); table.Next()) {
    if (!IsScanRowName(indexName->AsString())) continue;
    table.Edit();
    textin->SetAsString(QString());
    if (systemIndex != nullptr) systemIndex->SetAsBoolean(true);
    table.Post();
    written.push_back(table.GetBookmark());
  }

  const TScanAttributeList& attributes = protocol.Attributes();
  for (int32_t i = 0; i < attributes.Count(); ++i) {
    const QString& name = attributes.Names(i);
    if (IsReportPartName(name) || name.compare(kPageOriginName, Qt::CaseInsensitive) == 0) continue;
    // A protocol fills scan-protocol rows only, never the preset input of
    // another attribute.
    if (!IsScanRowName(name)) continue;
    QString value = attributes.ValueFromIndex(i);
    // FormatScanTime raises on an empty text, so an empty time is passed on as it is.
    if (name.compare(kScanTimeName, Qt::CaseInsensitive) == 0 && !value.isEmpty()) {
      value = FormatScanTime(value);
    }
    // An attribute without a row in the table is dropped; only report texts create rows.
    if (!table.Locate(QStringLiteral("IndexName"), name)) continue;
    CheckTextinLength(name, value, textin);
    table.Edit();
    textin->SetAsString(value);
    // No bookmark is added here, because the name has the "Tarvl-" prefix and the emptying loop
    // has already recorded its row.
    table.Post();
    note(name, value);
  }

  QStringList rows;
  for (int32_t part = 0; part < TarnovelReportPartCount; ++part) {
    const auto reportPart = static_cast<TTarnovelReportPart>(part);
    // Wrapping to the size of "Textin" makes the rows fit the length check in WriteReportPartRows.
    // A size of 0 means no limit, so each line of the text stays one row.
    protocol.BuildReportPartRows(reportPart, rows, textin->Size());
    WriteReportPartRows(table, ReportPartAttributeName(reportPart), ReportPartCaption(reportPart),
                        rows, &written);
    // Checks the whole text instead of its rows, so a character that occurs in several rows is
    // reported once per part, under the part's name.
    note(ReportPartAttributeName(reportPart), protocol.GetReportText(reportPart));
  }
  return true;
}

}  // namespace orvo

// Import of the embedded scan protocol into a realistic attribute table:
// resulting rows, continuation rows, the scan time in local time, refused
// foreign attributes and the errors that stop an import.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/data/mem_data.h"
#include "app/scan_protocol_import.h"
#include "tests/scan_protocol/qt_print.h"

namespace {

using orvo::EScanProtocolError;
using orvo::TMemData;

// A protocol source that hands over given bytes, as the PDF layer would.
class TBytesSource : public orvo::IScanProtocolSource {
 public:
  // An empty optional stands for a PDF without a protocol and makes the import return false. An
  // optional holding zero bytes is a protocol of invalid size and makes it throw.
  explicit TBytesSource(std::optional<QByteArray> bytes) : FBytes(std::move(bytes)) {}
  std::optional<QByteArray> ExtractEmbeddedScanProtocol() override {
    // Counted so that a test can check that the import asks its source exactly once.
    ++Calls;
    return FBytes;
  }
  int Calls = 0;

 private:
  std::optional<QByteArray> FBytes;
};

// One row of the attribute table as the tests look at it.
struct TRow {
  // The tables of rows below are brace-initialised by position, so this member order is part of
  // their meaning. It differs from the field order of the table, where for instance Documentation
  // comes after Show.
  QString IndexName, Textin, InputDescription, Textout, Values, Documentation;
  bool Required = false, Show = false, Use = false;
  int Sort = 0;
  bool SystemIndex = false;

  // Returns a tuple of references into this row, so it must not outlive the row. A member left out
  // here would silently drop out of the comparison in operator== and no test would notice a wrong
  // value in it.
  auto Tie() const {
    return std::tie(IndexName, Textin, InputDescription, Textout, Values, Documentation, Required,
                    Show, Use, Sort, SystemIndex);
  }
  bool operator==(const TRow& other) const { return Tie() == other.Tie(); }
};

// GoogleTest finds this by argument-dependent lookup when a row comparison fails, so it has to
// stay in the namespace of TRow. It prints the same members that Tie compares, so whatever differs
// is visible in the output.
void PrintTo(const TRow& r, std::ostream* os) {
  *os << "{" << r.IndexName.toStdString() << " | " << r.Textin.toStdString() << " | "
      << r.InputDescription.toStdString() << " | " << r.Textout.toStdString() << " | "
      << r.Values.toStdString() << " | " << r.Documentation.toStdString() << " | R" << r.Required
      << " S" << r.Show << " U" << r.Use << " #" << r.Sort << " Sys" << r.SystemIndex << "}";
}

// The attribute table with its fields in file order.
void AddAttributeFields(TMemData& table) {
  table.AddField("IndexName", orvo::ftString, 50);
  // The declared size of 128 is the limit the tests on long values and on wrapped report texts
  // work with; "Values" and "Documentation" are memo fields without a declared size.
  table.AddField("Textin", orvo::ftString, 128);
  table.AddField("InputDescription", orvo::ftString, 75);
  table.AddField("Textout", orvo::ftString, 128);
  table.AddField("Values", orvo::ftMemo);
  table.AddField("Required", orvo::ftBoolean);
  table.AddField("Show", orvo::ftBoolean);
  table.AddField("Documentation", orvo::ftMemo);
  table.AddField("Sort", orvo::ftShortint);
  table.AddField("Use", orvo::ftBoolean);
  table.AddField("SystemIndex", orvo::ftBoolean);
}

// Adds the row at the end of an open table. Fields are addressed by name, so the differing order
// of TRow and table does not matter.
void AppendRow(TMemData& table, const TRow& r) {
  table.Append();
  table.FieldByName("IndexName")->SetAsString(r.IndexName);
  table.FieldByName("Textin")->SetAsString(r.Textin);
  table.FieldByName("InputDescription")->SetAsString(r.InputDescription);
  table.FieldByName("Textout")->SetAsString(r.Textout);
  table.FieldByName("Values")->SetAsString(r.Values);
  table.FieldByName("Documentation")->SetAsString(r.Documentation);
  table.FieldByName("Required")->SetAsBoolean(r.Required);
  table.FieldByName("Show")->SetAsBoolean(r.Show);
  table.FieldByName("Use")->SetAsBoolean(r.Use);
  table.FieldByName("Sort")->SetAsInteger(r.Sort);
  table.FieldByName("SystemIndex")->SetAsBoolean(r.SystemIndex);
  // Ends the edit and stores the row; FillTable relies on this to leave the table with no row
  // pending before the import starts.
  table.Post();
}

// Reads the whole table from first to last row, so a comparison of the result covers row order as
// well as content. The walk moves the current row, which is why it is remembered and restored:
// tests check the cursor after calling this.
std::vector<TRow> Rows(TMemData& table) {
  std::vector<TRow> rows;
  const orvo::TBookmark here = table.GetBookmark();
  for (table.First(); !table.Eof(); table.Next()) {
    TRow r;
    r.IndexName = table.FieldByName("IndexName")->AsString();
    r.Textin = table.FieldByName("Textin")->AsString();
    r.InputDescription = table.FieldByName("InputDescription")->AsString();
    r.Textout = table.FieldByName("Textout")->AsString();
    r.Values = table.FieldByName("Values")->AsString();
    r.Documentation = table.FieldByName("Documentation")->AsString();
    r.Required = table.FieldByName("Required")->AsBoolean();
    r.Show = table.FieldByName("Show")->AsBoolean();
    r.Use = table.FieldByName("Use")->AsBoolean();
    r.Sort = table.FieldByName("Sort")->AsInteger();
    r.SystemIndex = table.FieldByName("SystemIndex")->AsBoolean();
    rows.push_back(r);
  }
  // A bookmark of 0 means there was no current row to remember, and the row may no longer exist;
  // in both cases the cursor stays where the walk ended.
  if (here != 0 && table.BookmarkValid(here)) table.GotoBookmark(here);
  return rows;
}

// An attribute table as the configuration editor prepares it, with rows
// that an earlier import generated.
const std::vector<TRow> kTableRows = {
    {"Dateiname", "{Dateiname}", "Datei", "Datei: {Eingabe}", "", "", true, true, true, 1, false},
    {"Tarvl-Scanner", "vorbelegt", "Scanner", "Scanner: {Eingabe}", "", "", false, true, true, 2,
     false},
    {"Tarvl-Scanzeitpunkt", "", "Scanzeit", "{Eingabe}", "", "", false, true, true, 3, false},
    {"Tarvl-AusgabeSeiten", "", "Seiten", "{Eingabe}", "", "", false, true, true, 4, false},
    {"Tarvl-Bediener", "alt", "Bediener", "{Eingabe}", "", "", false, true, true, 5, false},
    {"Tarvl-Scanbericht-Sitzung", "alt", "Sitzung", "Sitzung: {Eingabe}", "a\nb",
     "Hilfe zur Sitzung", true, false, true, 6, false},
    {"Tarvl-Scanbericht-Sitzung-2", "alt 2", "Sitzung", "Sitzung: {Eingabe}", "", "", true, false,
     true, 6, true},
    {"Tarvl-Seitenherkunft", "alt", "Herkunft", "{Eingabe}", "", "", false, true, true, 7, true},
    {"TARVL-SEITENHERKUNFT-3", "alt", "", "", "", "", false, true, true, 7, true},
    {"tarvl-scanbericht-pdf-7", "alt", "", "", "", "", false, true, true, 7, true},
    {"Tarvl-Scanbericht-PDF-0", "bleibt", "", "", "", "", false, true, true, 7, true},
    {"Tarvl-Scanbericht-PDF-x", "bleibt", "", "", "", "", false, true, true, 7, true},
    {"Kostenstelle", "4711", "Kostenstelle", "KST: {Eingabe}", "", "", false, true, true, 8, false},
};

// The fields must be defined before Open, and the table must be open before rows are appended.
// After the call the last appended row has just been posted, so a test that cares about the
// current row positions it itself.
void FillTable(TMemData& table, const std::vector<TRow>& rows = kTableRows) {
  AddAttributeFields(table);
  table.Open();
  for (const TRow& r : rows) AppendRow(table, r);
}

// Builds a protocol with matching page count and page elements. No page has a scan origin, hence
// the zero scan pages in the expected report texts. The arguments go into the XML unescaped, so
// callers pass text that is already valid there.
QByteArray Protocol(const QString& documentID, const QString& extraAttributes = {},
                    int outputPages = 2) {
  QString pages;
  for (int i = 1; i <= outputPages; ++i) {
    pages += QStringLiteral("<Page PDFPage=\"%1\" Status=\"KeineScanherkunft\"/>").arg(i);
  }
  // The first two arg calls run one after the other, so a document ID containing a place marker
  // such as %2 would be filled by the next call. The last call replaces %3 and %4 in one pass, so
  // markers inside the attributes or pages stay as they are.
  return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<TarnovelScanprotokoll Version="1" DocumentID="%1" OutputPages="%2">
  <Attributes>
    <Attribute IndexName="Tarvl-Scanner"><Value>Fujitsu fi-7160</Value></Attribute>
    <Attribute IndexName="Tarvl-Scanzeitpunkt"><Value>2026-01-15T08:00:00Z</Value></Attribute>
    <Attribute IndexName="Dateiname"><Value>aus dem PDF</Value></Attribute>
    <Attribute IndexName="Kostenstelle"><Value>0815</Value></Attribute>
    <Attribute IndexName="Tarvl-OhneZeile"><Value>x</Value></Attribute>
    %3
  </Attributes>
  <OutputPages>%4</OutputPages>
</TarnovelScanprotokoll>)")
      .arg(documentID)
      .arg(outputPages)
      .arg(extraAttributes, pages)
      .toUtf8();
}

// A session identifier of about 300 characters with blanks, so that the
// first report text needs three rows of 128 characters.
QString LongDocumentID() {
  // Each word is "Stapel", three digits and a blank, 10 characters, so the loop stops after 29
  // words at 290 characters and trimming leaves 289. With "Scansitzung: " (13) in front and a full
  // stop behind, the text has 303 characters, more than two rows of 128 can hold.
  QString id;
  for (int i = 1; id.size() < 290; ++i)
    id += QStringLiteral("Stapel%1 ").arg(i, 3, 10, QLatin1Char('0'));
  return id.trimmed();
}

TEST(ScanProtocolImport, MergesProtocolIntoAttributeTable) {
  TMemData table;
  FillTable(table);
  // Puts the cursor on a known row, the last one. Rows before it are deleted and inserted during
  // the import, so finding it again afterwards is a real test of the restored position.
  ASSERT_TRUE(table.Locate("IndexName", QStringLiteral("Kostenstelle")));

  const QString id = LongDocumentID();
  TBytesSource source(Protocol(id));
  // The page count has to equal the OutputPages value of the protocol, which defaults to 2; a
  // difference stops the import with an error.
  ASSERT_TRUE(orvo::ImportScanProtocol(source, table, 2));

  QStringList sessionRows;
  // The expected pieces come from the same wrapping function the report uses, so this test checks
  // how the pieces are spread over rows, not where the text breaks. The size check guards the
  // indexing below.
  orvo::WrapReportText(QStringLiteral("Scansitzung: ") + id + QLatin1Char('.'), sessionRows, 128);
  ASSERT_EQ(sessionRows.size(), 3);

  // Of the 13 loaded rows, four generated ones go: Sitzung-2, Seitenherkunft, SEITENHERKUNFT-3 and
  // pdf-7. Two new continuation rows and five appended report rows make 9 + 2 + 5 = 16. Scan rows
  // come out with SystemIndex set even where it was false before. "Tarvl-OhneZeile" has no row in
  // the table and does not get one.
  const std::vector<TRow> expected = {
      // Other attributes keep their preset input, whatever the protocol says.
      kTableRows[0],
      {"Tarvl-Scanner", "Fujitsu fi-7160", "Scanner", "Scanner: {Eingabe}", "", "", false, true,
       true, 2, true},
      {"Tarvl-Scanzeitpunkt", "15.01.2026 09:00:00", "Scanzeit", "{Eingabe}", "", "", false, true,
       true, 3, true},
      {"Tarvl-AusgabeSeiten", "2", "Seiten", "{Eingabe}", "", "", false, true, true, 4, true},
      // A scan row the protocol does not name is emptied.
      {"Tarvl-Bediener", "", "Bediener", "{Eingabe}", "", "", false, true, true, 5, true},
      // The report row keeps its settings; its continuation rows follow it
      // with the same settings.
      {"Tarvl-Scanbericht-Sitzung", sessionRows[0], "Sitzung", "Sitzung: {Eingabe}", "a\nb",
       "Hilfe zur Sitzung", true, false, true, 6, true},
      {"Tarvl-Scanbericht-Sitzung-2", sessionRows[1], "Sitzung", "Sitzung: {Eingabe}", "a\nb",
       "Hilfe zur Sitzung", true, false, true, 6, true},
      {"Tarvl-Scanbericht-Sitzung-3", sessionRows[2], "Sitzung", "Sitzung: {Eingabe}", "a\nb",
       "Hilfe zur Sitzung", true, false, true, 6, true},
      {"Tarvl-Scanbericht-PDF-0", "", "", "", "", "", false, true, true, 7, true},
      {"Tarvl-Scanbericht-PDF-x", "", "", "", "", "", false, true, true, 7, true},
      kTableRows[12],
      // Missing report rows are appended in part order.
      {"Tarvl-Scanbericht-Erfasst",
       QString::fromUtf8("Erfasst: 0 Scanseiten in 0 Scandurchläufen; 0 Leerseiten entfernt."),
       "Scanbericht Erfasst", "{Eingabe}", "", "", false, true, true, 0, true},
      {"Tarvl-Scanbericht-PDF",
       QString::fromUtf8("Dieses PDF enthält 2 Seiten: 0 mit und 2 ohne belegte Scanherkunft."),
       "Scanbericht PDF", "{Eingabe}", "", "", false, true, true, 0, true},
      {"Tarvl-Scanbericht-Seiten",
       QString::fromUtf8("Es wurden keine Scanseiten in dieses PDF übernommen."),
       "Scanbericht Seiten", "{Eingabe}", "", "", false, true, true, 0, true},
      {"Tarvl-Scanbericht-Bearbeitung",
       QString::fromUtf8("Keine Bildbearbeitung für dieses PDF protokolliert."),
       "Scanbericht Bearbeitung", "{Eingabe}", "", "", false, true, true, 0, true},
      {"Tarvl-Scanbericht-Zusammenfassung", "PDF-Seiten ohne belegte Scanherkunft: [1..2].",
       "Scanbericht Zusammenfassung", "{Eingabe}", "", "", false, true, true, 0, true},
  };
  EXPECT_EQ(Rows(table), expected);
  // The current row is the one before the import, and the grid runs again.
  EXPECT_EQ(table.FieldByName("IndexName")->AsString(), "Kostenstelle");
  // The import switches the controls off while it works; left off, a grid bound to the table would
  // no longer follow it.
  EXPECT_FALSE(table.ControlsDisabled());

  // A second import into the same table replaces the generated rows: the
  // shorter session text leaves no continuation rows behind.
  TBytesSource second(Protocol("S-2"));
  // Now the report rows appended by the first import exist, so they have to be reused in place
  // rather than appended a second time.
  ASSERT_TRUE(orvo::ImportScanProtocol(second, table, 2));
  std::vector<TRow> again = expected;
  again[5].Textin = "Scansitzung: S-2.";
  // Removes indexes 6 and 7, the two continuation rows, since the end of the range is exclusive;
  // 14 rows remain. Index 5 is the session row itself.
  again.erase(again.begin() + 6, again.begin() + 8);
  EXPECT_EQ(Rows(table), again);
}

TEST(ScanProtocolImport, ScanTimeInCentralEuropeanTime) {
  // The test program runs under TZ=Europe/Berlin.
  const QLocale german(QLocale::German, QLocale::Germany);
  // The pairs around 29 March sit on either side of the clock change at 01:00 UTC: one second
  // later in UTC is an hour and a second later on the local clock. On 24 October summer time still
  // holds, so 22:00 UTC is exactly midnight and the time part is dropped.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"2026-01-15T08:00:00Z", "15.01.2026 09:00:00"},       // winter: UTC+1
      {"2026-07-15T08:00:00Z", "15.07.2026 10:00:00"},       // summer: UTC+2
      {"2026-07-15T08:00:00.250Z", "15.07.2026 10:00:00"},   // milliseconds
      {"2026-01-15T08:00:00", "15.01.2026 09:00:00"},        // no offset: UTC
      {"2026-07-15T10:30:00+02:00", "15.07.2026 10:30:00"},  // own offset
      {"2026-03-29T00:59:59Z", "29.03.2026 01:59:59"},       // last second of winter time
      {"2026-03-29T01:00:00Z", "29.03.2026 03:00:00"},       // first of summer time
      {"2026-10-24T22:00:00Z", "25.10.2026"},                // local midnight: date only
      {"2026-12-31T23:30:00Z", "01.01.2027 00:30:00"},     // into the next year
  };
  for (const auto& [utc, local] : cases) {
    EXPECT_EQ(orvo::FormatScanTime(utc, german), local) << utc;
  }
  // No readable time, a month out of range, and a date in German order, which is accepted as
  // output but not as input.
  for (const char* bad : {"gestern", "2026-13-01T08:00:00Z", "15.01.2026 08:00"}) {
    try {
      orvo::FormatScanTime(bad, german);
      // Reached only when nothing was thrown. It records a failure without ending the test, so the
      // remaining inputs are still tried.
      ADD_FAILURE() << "no error for " << bad;
    } catch (const EScanProtocolError& e) {
      // The message ends with the rejected text unchanged, so the user can see which value was
      // wrong.
      EXPECT_EQ(e.Message(), QStringLiteral("Ungültiger Scanzeitpunkt im Scanprotokoll: ") + bad);
    }
  }

  // The import writes the summer time of the system's regional format too.
  TMemData table;
  FillTable(table);
  // The replaced text must match the time written in Protocol exactly. If it did not, the winter
  // time would stay in place and the check below would fail with 15.01.2026.
  TBytesSource source(Protocol("S", {}, 2).replace("2026-01-15T08:00:00Z", "2026-07-15T08:00:00Z"));
  ASSERT_TRUE(orvo::ImportScanProtocol(source, table, 2));
  // Fields are read from the current row, so the scan time row has to be located first.
  ASSERT_TRUE(table.Locate("IndexName", QStringLiteral("Tarvl-Scanzeitpunkt")));
  EXPECT_EQ(table.FieldByName("Textin")->AsString(), "15.07.2026 10:00:00");
}

// Imports that stop with an error leave the table as loaded.
TEST(ScanProtocolImport, ErrorsLeaveTableUntouched) {
  // Each case holds a name, the protocol bytes, the page count of the PDF and the start of the
  // expected message. A default QByteArray still gives a filled optional, so "empty protocol" is
  // refused for its size and not taken as a missing protocol. Replacing Version="1" is
  // case-sensitive and leaves the version in the XML declaration alone.
  const std::vector<std::tuple<const char*, std::optional<QByteArray>, int, QString>> cases = {
      {"page count differs", Protocol("S", {}, 4), 5, "Scanprotokoll hat 4 Seiten, das PDF 5."},
      {"empty protocol", QByteArray(), 2, "Ungueltige Groesse des Scanprotokolls."},
      {"protocol above 16 MiB", QByteArray(16 * 1024 * 1024 + 1, ' '), 2,
       "Ungueltige Groesse des Scanprotokolls."},
      {"reader check fails", Protocol("S").replace("Version=\"1\"", "Version=\"9\""), 2,
       "Unbekanntes Tarnovel-Scanprotokoll."},
      {"not XML", QByteArray("%PDF-1.7 kein XML"), 2, "Unbekanntes Tarnovel-Scanprotokoll."},
  };
  for (const auto& [name, bytes, pageCount, message] : cases) {
    TMemData table;
    // Each case gets a fresh table, so a change left by one case cannot hide or cause a failure in
    // the next.
    FillTable(table);
    TBytesSource source(bytes);
    try {
      orvo::ImportScanProtocol(source, table, pageCount);
      ADD_FAILURE() << name << ": no error";
    } catch (const EScanProtocolError& e) {
      // A document that is no XML also says where the reader stopped.
      EXPECT_TRUE(e.Message().startsWith(message)) << name << ": " << e.Message().toStdString();
    }
    // The comparison includes the rows of an earlier import, so these errors must be raised before
    // the old generated rows are deleted.
    EXPECT_EQ(Rows(table), kTableRows) << name;
    EXPECT_FALSE(table.ControlsDisabled()) << name;
  }
}

// Errors found while writing the rows: the changes posted before stay, the
// table is back in browse mode with the grid running.
TEST(ScanProtocolImport, ValuesTooLongForTheirRow) {
  // One character more than Textin holds, the smallest length that must be refused.
  const QString value129 = QString(129, QLatin1Char('x'));
  // Contains no blank at which it could be broken, so no wrapping brings it down to 128
  // characters.
  const QString word130 = QString(130, QLatin1Char('W'));
  // The two cases take different paths. An attribute value is never spread over continuation rows,
  // so 129 characters are already an error. A report text may be of any length as long as each
  // single word fits a row.
  const std::vector<std::tuple<const char*, QByteArray, QString>> cases = {
      {"attribute value of 129 characters",
       Protocol("S", QStringLiteral(
                         "<Attribute IndexName=\"Tarvl-Bediener\"><Value>%1</Value></Attribute>")
                         .arg(value129)),
       QString::fromUtf8(
           "Attribut Tarvl-Bediener benötigt 129 Zeichen; Textin erlaubt nur 128. Der Wert "
           "wird nicht abgeschnitten.")},
      {"report word longer than a row", Protocol(QStringLiteral("S ") + word130),
       QString::fromUtf8("Textin erlaubt nur 128 Zeichen; ein Wort oder Seitenbereich des "
                         "Scanberichts ist länger.")},
  };
  for (const auto& [name, bytes, message] : cases) {
    TMemData table;
    FillTable(table);
    TBytesSource source(bytes);
    try {
      orvo::ImportScanProtocol(source, table, 2);
      ADD_FAILURE() << name << ": no error";
    } catch (const EScanProtocolError& e) {
      EXPECT_EQ(e.Message(), message) << name;
    }
    // An exception thrown while a row is being edited must not leave that edit open. The state is
    // read before Rows moves the cursor, so it is the one the import left behind.
    EXPECT_EQ(table.State(), orvo::dsBrowse) << name;
    EXPECT_FALSE(table.ControlsDisabled()) << name;
    // Nothing was cut to fit.
    for (const TRow& r : Rows(table)) EXPECT_LE(r.Textin.size(), 128) << name;
  }
}

// A PDF without a protocol is a normal case: the result is false, nothing is thrown, and even the
// rows generated by an earlier import stay. The page count has no protocol to be compared with.
TEST(ScanProtocolImport, NoProtocolLeavesTableAsLoaded) {
  TMemData table;
  FillTable(table);
  TBytesSource source(std::nullopt);
  EXPECT_FALSE(orvo::ImportScanProtocol(source, table, 3));
  EXPECT_EQ(source.Calls, 1);
  EXPECT_EQ(Rows(table), kTableRows);
}

TEST(ScanProtocolImport, DeleteGeneratedReportRows) {
  TMemData table;
  FillTable(table);
  // Removes the Seitenherkunft row, its numbered row and the numbered report rows, whatever the
  // case of their names. The unnumbered Sitzung row stays because it carries the user's settings.
  // The suffixes "0" and "x" are not continuation numbers, so those rows stay too.
  orvo::DeleteGeneratedReportRows(table);
  std::vector<QString> names;
  for (const TRow& r : Rows(table)) names.push_back(r.IndexName);
  EXPECT_EQ(names, (std::vector<QString>{"Dateiname", "Tarvl-Scanner", "Tarvl-Scanzeitpunkt",
                                         "Tarvl-AusgabeSeiten", "Tarvl-Bediener",
                                         "Tarvl-Scanbericht-Sitzung", "Tarvl-Scanbericht-PDF-0",
                                         "Tarvl-Scanbericht-PDF-x", "Kostenstelle"}));
}

// Here the report row is the last one, so its continuation rows have no following row to be
// inserted before and must still end up behind it in order.
TEST(ScanProtocolImport, ReportRowsAtTheEndOfTheTable) {
  TMemData table;
  FillTable(table, {kTableRows[0],
                    {"Tarvl-Scanbericht-Erfasst", "", "Erfasst", "{Eingabe}", "", "Hilfe", false,
                     true, false, 9, false}});
  // The first text goes into the existing row and the others into new rows numbered from 2. The
  // existing description "Erfasst" wins over the label passed here. Use = false and Sort = 9 are
  // copied, which shows that the settings come from the row and not from defaults.
  orvo::WriteReportPartRows(table, "Tarvl-Scanbericht-Erfasst", "Scanbericht Erfasst",
                            {"eins", "zwei", "drei"});
  // There is neither a row of this name nor a text to write, so nothing is appended.
  orvo::WriteReportPartRows(table, "Tarvl-Scanbericht-PDF", "Scanbericht PDF", {});
  const std::vector<TRow> expected = {
      kTableRows[0],
      {"Tarvl-Scanbericht-Erfasst", "eins", "Erfasst", "{Eingabe}", "", "Hilfe", false, true, false,
       9, true},
      {"Tarvl-Scanbericht-Erfasst-2", "zwei", "Erfasst", "{Eingabe}", "", "Hilfe", false, true,
       false, 9, true},
      {"Tarvl-Scanbericht-Erfasst-3", "drei", "Erfasst", "{Eingabe}", "", "Hilfe", false, true,
       false, 9, true},
  };
  EXPECT_EQ(Rows(table), expected);
}

// The table is never opened: the check needs just the field definition, not a current row.
TEST(ScanProtocolImport, CheckTextinLength) {
  TMemData table;
  AddAttributeFields(table);
  const orvo::TField* textin = table.FieldByName("Textin");
  EXPECT_NO_THROW(orvo::CheckTextinLength("A", QString(128, 'x'), textin));
  // The limit comes from the field that is passed in. A memo field has none, so 500 characters
  // pass, and with no field at all the check is skipped.
  EXPECT_NO_THROW(orvo::CheckTextinLength("A", QString(500, 'x'), table.FieldByName("Values")));
  EXPECT_NO_THROW(orvo::CheckTextinLength("A", QString(500, 'x'), nullptr));
  try {
    // 128 characters passed above and 129 fail here, which pins the limit as inclusive. The
    // message names the attribute, the needed length and the allowed one.
    orvo::CheckTextinLength("Tarvl-X", QString(129, 'x'), textin);
    ADD_FAILURE() << "no error";
  } catch (const EScanProtocolError& e) {
    EXPECT_EQ(e.Message(),
              QString::fromUtf8("Attribut Tarvl-X benötigt 129 Zeichen; Textin erlaubt nur 128. "
                                "Der Wert wird nicht abgeschnitten."));
  }
}

TEST(ScanProtocolImport, FindScanProtocolAttachment) {
  using Files = std::vector<orvo::TEmbeddedFileName>;
  // Each case pairs a list of attachments, given as key and file name, with the expected index, or
  // -1 when none fits. A name has to match as a whole, so "scan.xml.bak" is not taken.
  const std::vector<std::pair<Files, int>> cases = {
      {{}, -1},
      {{{"notes.xml", "notes.xml"}}, -1},
      {{{"scan.xml.bak", "scan.xml.bak"}}, -1},
      {{{"tarnovel.scan.xml", ""}}, 0},
      {{{"a", "b"}, {"scan.xml", "scan.xml"}}, 1},
      // Found by its file name or key in capitals when the key lookup misses.
      {{{"Anhang1", "a.txt"}, {"Anhang2", "SCAN.XML"}}, 1},
      {{{"TARNOVEL.SCAN.XML", "x"}}, 0},
      // The exact keys win over an earlier file that matches only loosely,
      // and "tarnovel.scan.xml" over "scan.xml".
      {{{"SCAN.XML", ""}, {"scan.xml", ""}}, 1},
      {{{"scan.xml", ""}, {"tarnovel.scan.xml", ""}}, 1},
  };
  // A plain index is used so that a failure can name the case.
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(orvo::FindScanProtocolAttachment(cases[i].first), cases[i].second) << "case " << i;
  }
  // The valid range is 1 to MaxScanProtocolSize, both ends included; the checks touch both ends
  // and the first value outside each.
  EXPECT_NO_THROW(orvo::CheckScanProtocolSize(1));
  EXPECT_NO_THROW(orvo::CheckScanProtocolSize(orvo::MaxScanProtocolSize));
  EXPECT_THROW(orvo::CheckScanProtocolSize(0), EScanProtocolError);
  EXPECT_THROW(orvo::CheckScanProtocolSize(orvo::MaxScanProtocolSize + 1), EScanProtocolError);
}

}  // namespace

// The scan time in the running system's regional format: a four-digit year
// in the locale's order (also run under LC_ALL=en_US.UTF-8).
TEST(ScanProtocolSystemLocale, ScanTimeHasAFourDigitYear) {
  // Without a locale argument the system's regional format applies. 13:00 UTC in January is 14:00
  // in Berlin, an afternoon time, so a 12-hour and a 24-hour format give visibly different texts.
  const QString text = orvo::FormatScanTime(QStringLiteral("2026-01-15T13:00:00Z"));
  if (qEnvironmentVariable("LC_ALL").startsWith(QLatin1String("en_US"))) {
    // Compared as a prefix up to the seconds, which leaves open how the locale writes the part of
    // the day behind them.
    EXPECT_TRUE(text.startsWith(QLatin1String("1/15/2026 2:00:00"))) << text.toStdString();
  } else {
    EXPECT_EQ(text, "15.01.2026 14:00:00");
  }
}

/*
 * Supplies constant test data to a data module: rows for its attribute table, one configuration
 * row, and fixed answers for its placeholder sources. RealisticAttributes only builds rows and
 * touches no module; they reach the table when a caller passes them to FillAttributes. Some row
 * texts hold placeholders such as {Hostname} or {PDFPageCount}, so FixPlaceholderSources belongs
 * with them where results must not depend on the machine or the clock. Both fill functions lift
 * the table's read-only state for their edits and set it again at the end.
 */
#include "checkdlg_fixture.h"

#include "app/data/data_module.h"
#include "app/data/mem_data.h"

#include <QLocale>

namespace checkdlg {

using namespace orvo;

// Replaces the table's content rather than adding to it: a second call leaves only its own rows,
// and an empty vector leaves an empty table.
void FillAttributes(TDM& dm, const std::vector<TAttrRow>& rows) {
  TMemData& t = dm.MemData();
  t.SetReadOnly(false);
  // Each pass deletes the first row, so the loop ends once the table has shrunk to nothing.
  while (!t.IsEmpty()) {
    t.First();
    t.Delete();
  }
  for (const TAttrRow& r : rows) {
    t.Append();
    t.FieldByName(QStringLiteral("IndexName"))->SetAsString(r.IndexName);
    t.FieldByName(QStringLiteral("Textin"))->SetAsString(r.Textin);
    t.FieldByName(QStringLiteral("InputDescription"))->SetAsString(r.InputDescription);
    t.FieldByName(QStringLiteral("Textout"))->SetAsString(r.Textout);
    t.FieldByName(QStringLiteral("Values"))->SetAsString(r.Values);
    t.FieldByName(QStringLiteral("Required"))->SetAsBoolean(r.Required);
    t.FieldByName(QStringLiteral("Show"))->SetAsBoolean(r.Show);
    t.FieldByName(QStringLiteral("Documentation"))->SetAsString(r.Documentation);
    t.FieldByName(QStringLiteral("Sort"))->SetAsInteger(r.Sort);
    t.FieldByName(QStringLiteral("Use"))->SetAsBoolean(r.Use);
    t.FieldByName(QStringLiteral("SystemIndex"))->SetAsBoolean(r.SystemIndex);
    t.Post();
  }
  // Appending leaves the cursor at the last row added; callers get the table positioned on its
  // first.
  t.First();
  t.SetReadOnly(true);
}

// Keeps the configuration to a single row: First goes to the row of an earlier call, which Edit
// then overwrites instead of adding another.
void FillConfig(TDM& dm, const TConfigRow& c) {
  TMemData& t = dm.MemDataConfig();
  t.SetReadOnly(false);
  t.First();
  t.Edit();  // appends on the empty table
  t.FieldByName(QStringLiteral("Header"))->SetAsString(c.Header);
  t.FieldByName(QStringLiteral("Footer"))->SetAsString(c.Footer);
  t.FieldByName(QStringLiteral("TVFormat"))->SetAsInteger(c.TVFormat);
  t.FieldByName(QStringLiteral("VerfyFile"))->SetAsBoolean(c.VerfyFile);
  t.FieldByName(QStringLiteral("MaxHours"))->SetAsInteger(c.MaxHours);
  t.FieldByName(QStringLiteral("VerifyMsg"))->SetAsString(c.VerifyMsg);
  t.Post();
  t.SetReadOnly(true);
}

// The lambdas capture nothing, so they stay valid after this function returns, and repeated calls
// give equal values.
void FixPlaceholderSources(TDM& dm) {
  TPlaceholderSources& s = dm.PlaceholderSources();
  s.Now = [] { return QDateTime(QDate(2026, 3, 15), QTime(10, 30, 0)); };
  s.ComputerName = [] { return QStringLiteral("WS-PRUEF-07"); };
  s.AccountName = [] { return QStringLiteral("mmuster"); };
  s.UserNames = [](QString& first, QString& last, QString& full) {
    first = QStringLiteral("Max");
    last = QStringLiteral("Muster");
    full = QStringLiteral("Max Muster");
    return true;
  };
  s.NewGuid = [] { return QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"); };
  s.Locale = [] { return QLocale(QLocale::German, QLocale::Germany); };
  dm.PdfInfo().PdfFileName = QStringLiteral("Rechnung_2026-0815.pdf");
  dm.PdfInfo().PDFPageCount = 3;
}

std::vector<TAttrRow> RealisticAttributes() {
  std::vector<TAttrRow> rows;
  // Sort is the row's index, taken before the push: Dateiname gets 0, Arbeitsplatz, the eighth,
  // gets 7. A Sort set in the argument is overwritten.
  auto add = [&rows](TAttrRow r) {
    r.Sort = int(rows.size());
    rows.push_back(std::move(r));
  };
  add({.IndexName = QStringLiteral("Dateiname"), .Textin = QStringLiteral("{Dateiname}"),
       .InputDescription = QStringLiteral("Dateiname"), .Textout = QStringLiteral("Datei: {Eingabe}"),
       .SystemIndex = true});
  // Values lists the choices separated by CRLF; the preset Textin repeats one of them exactly.
  add({.IndexName = QStringLiteral("Belegart"), .Textin = QStringLiteral("Eingangsrechnung"),
       .InputDescription = QStringLiteral("Belegart"), .Textout = QStringLiteral("Belegart: {Eingabe}"),
       .Required = true,
       .Values = QStringLiteral("Eingangsrechnung\r\nGutschrift\r\nLieferschein\r\nVertrag"),
       .Documentation = QStringLiteral("Art des gescannten Belegs; bestimmt den Ablageort.")});
  // Required with an empty Textin, unlike Bemerkung, which is empty but optional.
  add({.IndexName = QStringLiteral("Kreditor"), .Textin = QString(),
       .InputDescription = QStringLiteral("Kreditor-Nr."), .Textout = QStringLiteral("Kreditor: {Eingabe}"),
       .Required = true});
  add({.IndexName = QStringLiteral("Seiten"), .Textin = QStringLiteral("{PDFPageCount}"),
       .InputDescription = QStringLiteral("Seitenzahl"), .Textout = QStringLiteral("Seiten: {Eingabe}"),
       .SystemIndex = true});
  add({.IndexName = QStringLiteral("Vollstaendig"), .Textin = QStringLiteral("Ja"),
       .InputDescription = QStringLiteral("Vollständig und lesbar"),
       .Textout = QStringLiteral("Vollständig: {Eingabe}"), .Required = true,
       .Values = QStringLiteral("Ja\r\nNein"),
       .Documentation = QStringLiteral("Alle Seiten vorhanden, Rückseiten geprüft.")});
  add({.IndexName = QStringLiteral("Pruefer"), .Textin = QStringLiteral("{WindowsUserFull}"),
       .InputDescription = QStringLiteral("Geprüft von"), .Textout = QStringLiteral("Prüfer: {Eingabe}")});
  add({.IndexName = QStringLiteral("Bemerkung"), .Textin = QString(),
       .InputDescription = QStringLiteral("Bemerkung"), .Textout = QStringLiteral("Bemerkung: {Eingabe}")});
  // The one row that sets Show to false, giving the set a hidden attribute.
  add({.IndexName = QStringLiteral("Arbeitsplatz"), .Textin = QStringLiteral("{Hostname}"),
       .InputDescription = QStringLiteral("Arbeitsplatz"), .Textout = QStringLiteral("Arbeitsplatz: {Eingabe}"),
       .Show = false, .SystemIndex = true});
  return rows;
}

}  // namespace checkdlg

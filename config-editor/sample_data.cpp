/*
 * Fills the data module's two tables with a German demonstration configuration and can write them
 * to a folder as data files. The settings table gets one row; the attribute table gets the fixed
 * rows below, followed by those from TarnovelAttributes(). WriteSampleData runs FillSampleData on
 * the caller's TDM first, so that object holds the sample afterwards, even when writing fails.
 */
#include "config-editor/sample_data.h"

#include "app/data/data_module.h"
#include "config-editor/system_attributes.h"

#include <QDir>

#include <exception>

namespace orvo {

namespace {

// Text members are UTF-8 and are decoded with fromUtf8 when the row is stored, which keeps umlauts
// such as in "Verträge" intact.
struct TSampleRow {
  const char* IndexName;
  const char* InputDescription;
  const char* Textin;
  const char* Textout;
  const char* Values;  // one choice per line
  bool Required;
  bool Show;
  bool Use;
  int Sort;
  const char* Documentation;
};

// Sort runs from 1 to 7 in list order. Words in braces such as "{Eingabe}" are stored literally;
// nothing here expands them.
const TSampleRow cRows[] = {
    {"ProcedureName", "Name des Verfahrens", "Posteingang", "Verfahren: {Eingabe}", "Posteingang\r\nRechnungen\r\nVerträge",
     true, true, true, 1, "Das Verfahren, zu dem das Dokument gehört."},
    {"DocumentType", "Typ/Kategorie des Dokuments", "", "Dokumenttyp: {Eingabe}",
     "Brief\r\nRechnung\r\nBescheid\r\nVertrag", true, true, true, 2, "Bitte die Art des Dokuments wählen."},
    {"VerifierName", "Name des Prüfers", "{WindowsUserFull}", "Geprüft von: {Eingabe}", "", true, true, true, 3,
     "Wer das Dokument geprüft hat."},
    {"VerificationDate", "Datum der Prüfung", "{Datum}", "Prüfdatum: {Eingabe}", "", false, true, true, 4, ""},
    {"FileName", "Dateiname inkl. Erweiterung", "{Dateiname}", "Datei: {Eingabe}", "", false, false, true, 5, ""},
    {"OriginalDestroyed", "Original vernichtet (Ja/Nein)", "Nein", "Original vernichtet: {Eingabe}", "Ja\r\nNein",
     false, true, true, 6, "Ob das Papieroriginal nach dem Scannen vernichtet wird."},
    {"Bemerkung", "Bemerkung", "", "Bemerkung: {Eingabe}", "", false, true, false, 7,
     "Freie Bemerkung; nicht im Transfervermerk."},
};

}  // namespace

// Both tables are made writable and reopened before the first Append. Each row is then built as
// Append, field values, Post.
void FillSampleData(TDM& dm) {
  TMemData& data = dm.MemData();
  TMemData& config = dm.MemDataConfig();
  data.SetReadOnly(false);
  config.SetReadOnly(false);
  data.Close();
  data.Open();
  config.Close();
  config.Open();

  config.Append();
  // The field name must exist in the table, because the result of FieldByName is dereferenced
  // without a check.
  auto set = [&config](const char* field, const QVariant& value) {
    config.FieldByName(QString::fromLatin1(field))->SetValue(value);
  };
  set("Header", QStringLiteral("Transfervermerk\r\nErstellt am {Now} auf {Hostname}"));
  set("Footer", QStringLiteral("Geprüft mit Folivex von {WindowsUser}."));
  set("SourcePath", QString());
  set("DestinationPath", QString());
  set("DelSource", false);
  set("TVFormat", 0);
  set("CertLocation", QStringLiteral("Musterstadt"));
  set("CertKontakt", QStringLiteral("poststelle@example.org"));
  set("CertGrund", QStringLiteral("Ersetzendes Scannen"));
  set("VerfyFile", false);
  set("MaxHours", 24);
  set("VerifyMsg", QStringLiteral("Die Datei ist älter als erlaubt und wird nicht übernommen."));
  config.Post();

  for (const TSampleRow& row : cRows) {
    data.Append();
    auto put = [&data](const char* field, const QVariant& value) {
      data.FieldByName(QString::fromLatin1(field))->SetValue(value);
    };
    put("IndexName", QString::fromUtf8(row.IndexName));
    put("InputDescription", QString::fromUtf8(row.InputDescription));
    put("Textin", QString::fromUtf8(row.Textin));
    put("Textout", QString::fromUtf8(row.Textout));
    put("Values", QString::fromUtf8(row.Values));
    put("Required", row.Required);
    put("Show", row.Show);
    put("Use", row.Use);
    put("Sort", row.Sort);
    put("Documentation", QString::fromUtf8(row.Documentation));
    put("SystemIndex", false);
    data.Post();
  }
  // The scan-protocol rows as the editor's command adds them (used and
  // shown), listed after the others: the sample's note carries the protocol
  // that the sample scan embeds.
  for (const TSystemAttribute& row : TarnovelAttributes()) {
    // A row that was not added must be skipped: the Edit below works on the current row, which
    // could then be an earlier one whose Sort would be overwritten.
    if (!AddSystemAttribute(data, row.IndexName, row.Caption, row.Description)) continue;
    data.Edit();
    // All these rows share the value 10, which places them after the fixed rows ending at 7.
    data.FieldByName(QStringLiteral("Sort"))->SetAsInteger(10);
    data.Post();
  }
  data.First();
}

// Returns false with the reason in error; a std::exception thrown on the way is turned into that
// text too. An existing folder is fine, since mkpath also succeeds then.
bool WriteSampleData(TDM& dm, const QString& folder, QString& error) {
  try {
    FillSampleData(dm);
    if (!QDir().mkpath(folder)) {
      error = QStringLiteral("Der Ordner \"%1\" kann nicht angelegt werden.").arg(folder);
      return false;
    }
    const QDir dir(folder);
    // The attribute file is written first, so it stays in the folder if saving the settings fails
    // afterwards.
    dm.MemData().SaveToBinaryFile(dir.filePath(cDataFileName));
    return dm.SaveConfigToFile(dir.filePath(cConfigFileName), error);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
    return false;
  }
}

}  // namespace orvo

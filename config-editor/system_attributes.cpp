/*
 * Holds a fixed table of attribute rows and puts those that a caller's TMemData lacks into it.
 * AddTarnovelAttributes walks the table and hands each row to AddSystemAttribute, which searches
 * for the IndexName first and appends and posts a row only when nothing matches. A second run over
 * the same table therefore adds nothing, and rows changed in the meantime keep their settings. The
 * caller's table is the only state that changes; the list itself is built once and then only read.
 */
#include "config-editor/system_attributes.h"

#include "app/data/mem_data.h"

namespace orvo {

// The vector is built on the first call and later calls return the same object, so a caller may
// keep the reference. IndexName is the key by which AddSystemAttribute recognises a row: changing
// one here makes the next run add a second row beside the old one.
const std::vector<TSystemAttribute>& TarnovelAttributes() {
  static const std::vector<TSystemAttribute> rows = {
      {QStringLiteral("Tarvl-ScanSoftware"), QStringLiteral("Scan-Software"),
       QStringLiteral("Software und Version, mit der die Scansitzung erfasst wurde.")},
      {QStringLiteral("Tarvl-Scanner"), QStringLiteral("Scanner"),
       QStringLiteral("Name des für die Erfassung verwendeten Scanners.")},
      {QStringLiteral("Tarvl-Scanquelle"), QStringLiteral("Scanquelle"),
       QStringLiteral("Verwendete Scannerschnittstelle, beispielsweise TWAIN oder WIA.")},
      {QStringLiteral("Tarvl-ScannerTreiber"), QStringLiteral("Scanner-Treiber"),
       QStringLiteral("Ermittelte Treiberinformationen des Scanners, sofern verfügbar.")},
      {QStringLiteral("Tarvl-Scanzeitpunkt"), QStringLiteral("Scanzeitpunkt"),
       QStringLiteral("Zeitpunkt aus dem Scanprotokoll, umgerechnet in die lokale Zeitzone.")},
      {QStringLiteral("Tarvl-DuplexScan"), QStringLiteral("Duplexscan"),
       QStringLiteral("Gibt an, ob Vorder- und Rückseiten im Duplexmodus erfasst wurden.")},
      {QStringLiteral("Tarvl-Scandurchlaeufe"), QStringLiteral("Scandurchläufe"),
       QStringLiteral("Anzahl der Scandurchläufe in der gesamten Scansitzung.")},
      {QStringLiteral("Tarvl-GescanntSeiten"), QStringLiteral("Erfasste Scanseiten"),
       QStringLiteral("Alle erfassten Seiten der Scansitzung, einschließlich später entfernter Leerseiten.")},
      {QStringLiteral("Tarvl-LeerseitenEntfernt"), QStringLiteral("Entfernte Leerseiten"),
       QStringLiteral("Anzahl der in der Scansitzung als Leerseiten entfernten Seiten.")},
      {QStringLiteral("Tarvl-AusgabeSeiten"), QStringLiteral("PDF-Seiten"),
       QStringLiteral("Gesamtzahl der Seiten dieses PDFs, unabhängig von ihrer Herkunft.")},
      {QStringLiteral("Tarvl-PDFScanseiten"), QStringLiteral("PDF-Seiten mit Scanherkunft"),
       QStringLiteral("Anzahl der Seiten dieses PDFs mit belegter Scannerherkunft. Keine Gesamtzahl der "
                      "Scansitzung.")},
      {QStringLiteral("Tarvl-NichtGescannteSeiten"), QStringLiteral("PDF-Seiten ohne Scanherkunft"),
       QStringLiteral("Anzahl der Seiten dieses PDFs, für die das Protokoll keine Scannerherkunft belegt.")},
      {QStringLiteral("Tarvl-Scanbericht-Sitzung"), QStringLiteral("Scanbericht Sitzung"),
       QStringLiteral("Eindeutige Kennung der Scansitzung. Teil-PDFs derselben Sitzung sind darüber "
                      "zuordenbar.")},
      {QStringLiteral("Tarvl-Scanbericht-Erfasst"), QStringLiteral("Scanbericht Erfasst"),
       QStringLiteral("Bericht über die gesamte Scansitzung: erfasste Seiten, Scandurchläufe und entfernte "
                      "Leerseiten.")},
      {QStringLiteral("Tarvl-Scanbericht-PDF"), QStringLiteral("Scanbericht PDF"),
       QStringLiteral("Seitenzahl dieses PDFs und Aufteilung nach belegter beziehungsweise fehlender "
                      "Scanherkunft.")},
      {QStringLiteral("Tarvl-Scanbericht-Seiten"), QStringLiteral("Scanbericht Seiten"),
       QStringLiteral("Bei Teilübernahme: ursprüngliche Scanpositionen der enthaltenen Seiten. Entfernte "
                      "Leerseiten zählen bei der Nummerierung mit.")},
      {QStringLiteral("Tarvl-Scanbericht-Bearbeitung"), QStringLiteral("Scanbericht Bearbeitung"),
       QStringLiteral("Protokollierte Bildbearbeitungen an enthaltenen Seiten. Die Seitennummern beziehen "
                      "sich auf dieses PDF.")},
      {QStringLiteral("Tarvl-Scanbericht-Zusammenfassung"), QStringLiteral("Scanbericht Zusammenfassung"),
       QStringLiteral("Zusammenfassung der Scanherkunft. Seiten ohne belegte Scanherkunft werden mit ihrer "
                      "PDF-Seitennummer genannt.")},
  };
  return rows;
}

bool AddSystemAttribute(TMemData& table, const QString& indexName, const QString& caption,
                        const QString& description) {
  table.CheckBrowseMode();
  // A match ends the call before Append, so caption, flags and sort value of the existing row are
  // not touched, and false keeps AddTarnovelAttributes from counting it.
  if (table.Locate(QStringLiteral("IndexName"), indexName)) return false;
  table.Append();
  // From Append on a new row is open, and each way out must either post or cancel it. Otherwise a
  // failing step would leave a half-filled row behind for the next user of the table.
  try {
    table.FieldByName(QStringLiteral("IndexName"))->SetAsString(indexName);
    table.FieldByName(QStringLiteral("InputDescription"))->SetAsString(caption);
    table.FieldByName(QStringLiteral("Textin"))->SetAsString(QString());
    // The caption "Scanner" gives "Scanner: {Eingabe}". The part in braces is stored as it stands;
    // nothing here replaces it.
    table.FieldByName(QStringLiteral("Textout"))->SetAsString(caption + QStringLiteral(": {Eingabe}"));
    table.FieldByName(QStringLiteral("Required"))->SetAsBoolean(false);
    table.FieldByName(QStringLiteral("Show"))->SetAsBoolean(true);
    table.FieldByName(QStringLiteral("Use"))->SetAsBoolean(true);
    table.FieldByName(QStringLiteral("Sort"))->SetAsInteger(0);
    table.FieldByName(QStringLiteral("Documentation"))->SetAsString(description);
    table.FieldByName(QStringLiteral("SystemIndex"))->SetAsBoolean(true);
    table.Post();
  } catch (...) {
    // Drops the unfinished row, then passes the exception on, so the caller still learns of the
    // failure.
    table.Cancel();
    throw;
  }
  return true;
}

// Rows are posted one by one, so those added before a failure stay. A repeated call skips them and
// goes on with the rest.
int AddTarnovelAttributes(TMemData& table) {
  // The destructor enables the controls again when AddSystemAttribute throws out of the loop too,
  // which keeps the two calls paired.
  struct TControls {
    TMemData& table;
    explicit TControls(TMemData& t) : table(t) { table.DisableControls(); }
    ~TControls() { table.EnableControls(); }
  } controls(table);
  // With 5 of the 18 rows already present the result is 13; on a complete table it is 0.
  int added = 0;
  for (const TSystemAttribute& row : TarnovelAttributes())
    if (AddSystemAttribute(table, row.IndexName, row.Caption, row.Description)) ++added;
  return added;
}

}  // namespace orvo

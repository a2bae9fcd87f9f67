/*
 * Registers German wordings for texts of the PDF engine, its signing part and the PDF library with
 * the localizer instance. One function holds the wordings in a local table, a row per text, and a
 * closing loop hands each row over under its product and name. The table is gone when the function
 * returns, so the localizer carries the whole effect of the call.
 */
#include "app/engine_texts_de.h"

#include "pdf/core/pdf_messages.h"
#include "pdf/interactive/pdf_signing_texts.h"
#include "pdflib/pdflib_texts.h"
#include "platform/localizer/localizer.h"

#include <QString>

namespace orvo {

// A further text needs only a further row in the table, as the loop takes whatever is there.
// Nothing here compares a name with the engine's own list and nothing is returned, so a misspelt
// name gives no sign at this point.
void InstallGermanEngineTexts() {
  // Bound by reference, since the translations have to reach the shared instance and not a copy of
  // it.
  platform::TLocalizer& localizer = platform::TLocalizer::Instance();
  // The product is the first half of the key a text is stored under. The three constants come from
  // the headers of the parts that own the texts, so this table does not repeat their spelling.
  const QString engine = QString::fromLatin1(pdf::PDFLocalizerProduct);
  const QString signing = QString::fromLatin1(pdf::PDFSigningLocalizerProduct);
  const QString library = QString::fromLatin1(pdflib::PDFLibLocalizerProduct);
  struct TText {
    // Refers to one of the three QString locals above instead of copying it for every row. Those
    // locals must therefore be declared before the table and live as long as it does, which holds
    // while both stay in this function.
    const QString& Product;
    const char* Name;
    // UTF-8 bytes, unlike Name, which is plain ASCII. The loop converts the two differently for
    // that reason.
    const char* Text;
  };
  // The number in a placeholder ties it to its value, so a wording may change the order but must
  // keep the numbers: sPDFTimeStampClockDifference has %1, %3, %2, with the minutes as %3 ahead of
  // this computer's clock as %2. Texts such as "Zeitstempeldienst: " end in a space that belongs
  // to the wording and must stay.
  const TText texts[] = {
      {engine, "sPDFCannotOpenFile", "Die Datei „%1“ kann nicht geöffnet werden. %2"},
      {engine, "sPDFSourceDamaged", "Die Datei „%1“ wurde verändert oder konnte nicht gelesen werden, während sie geöffnet war."},
      {engine, "sPDFSourceDamagedUnnamed",
       "Die Datei des Dokuments wurde verändert oder konnte nicht gelesen werden, während sie geöffnet war."},
      {signing, "sPDFCertificateCannotSign", "Das Zertifikat kann nicht für die digitale Signatur verwendet werden"},
      {signing, "sPDFPfxWrongPassword", "Das Kennwort öffnet die PFX-Datei nicht"},
      {signing, "sPDFPfxUnreadable", "Die PFX-Datei kann nicht gelesen werden"},
      {signing, "sPDFPfxNotFound", "Die PFX-Datei wurde nicht gefunden"},
      {signing, "sPDFPfxTooLarge", "Die PFX-Datei ist zu groß"},
      {signing, "sPDFTimeStampServer", "Zeitstempeldienst: "},
      {signing, "sPDFTimeStampInvalidAddress", "ungültige Adresse %1"},
      {signing, "sPDFTimeStampNoAnswer", "keine Antwort innerhalb von %1 ms: %2"},
      {signing, "sPDFTimeStampTooLarge", "die Antwort ist größer als %1 Bytes: %2"},
      {signing, "sPDFTimeStampTransferFailed", "die Übertragung ist fehlgeschlagen: %1 (%2)"},
      {signing, "sPDFTimeStampHttpStatus", "der Server antwortete mit dem HTTP-Status %1: %2"},
      {signing, "sPDFTimeStampNotAResponse", "die Antwort ist keine Zeitstempel-Antwort"},
      {signing, "sPDFTimeStampRejected", "die Anfrage wurde abgelehnt (Status %1) %2"},
      {signing, "sPDFTimeStampNoToken", "die Antwort enthält keinen Zeitstempel"},
      {signing, "sPDFTimeStampCannotCheck", "die Antwort kann nicht geprüft werden"},
      {signing, "sPDFTimeStampNotOurRequest", "der Zeitstempel gehört nicht zu dieser Anfrage (Prüfsumme oder Nonce)"},
      {signing, "sPDFTimeStampUnreadable", "der Zeitstempel kann nicht gelesen werden"},
      {signing, "sPDFTimeStampBadSignature", "die Signatur des Zeitstempels ist ungültig"},
      {signing, "sPDFTimeStampNotTimeStamping", "der Zeitstempel ist nicht mit einem Zertifikat für Zeitstempel signiert"},
      {signing, "sPDFTimeStampUntrusted",
       "das Zertifikat „%1“ des Zeitstempeldienstes stammt von keiner vertrauenswürdigen Zertifizierungsstelle"},
      {signing, "sPDFTimeStampCertificateNotValid",
       "das Zertifikat „%1“ des Zeitstempeldienstes war zur Zeit des Zeitstempels (%2) nicht gültig (gültig von %3 "
       "bis %4)"},
      {signing, "sPDFTimeStampCertificateInvalid", "das Zertifikat „%1“ des Zeitstempeldienstes kann nicht geprüft werden: %2"},
      {signing, "sPDFTimeStampCertificateIdMismatch",
       "die Zertifikatskennung des Zeitstempels passt nicht zu seinem Unterzeichner „%1“"},
      {signing, "sPDFTimeStampClockDifference",
       "die Zeit des Zeitstempels (%1) weicht um mehr als %3 Minuten von der Uhr dieses Rechners (%2) ab"},
      {library, "sPDFLibOutputIsLink",
       "Unter dem Namen der Ausgabe liegt eine symbolische Verknüpfung; ihr wird nicht gefolgt."},
      {library, "sPDFLibOutputExists", "Eine Datei hat den Namen der Ausgabe schon; sie wird nicht ersetzt."},
      {library, "sPDFLibOutputNotAFile", "Unter dem Namen der Ausgabe liegt keine Datei; es wird nichts ersetzt."},
      {library, "sPDFLibOutputCannotCreate", "Die Datei kann nicht angelegt werden: %1."},
      {library, "sPDFLibOutputCannotWrite", "Die Datei kann nicht geschrieben werden: %1."},
      {library, "sPDFLibOutputTemporaryReplaced",
       "Die vorläufige Datei der Ausgabe wurde ersetzt, während sie geschrieben wurde."},
      {library, "sPDFLibReasonNoSpace", "Auf dem Datenträger ist kein Platz mehr frei"},
      {library, "sPDFLibReasonQuota", "Das Speicherkontingent auf dem Datenträger ist erschöpft"},
      {library, "sPDFLibReasonAccess", "Keine Berechtigung"},
      {library, "sPDFLibReasonNotPermitted", "Der Vorgang ist nicht erlaubt"},
      {library, "sPDFLibReasonReadOnly", "Das Dateisystem ist nur lesbar"},
      {library, "sPDFLibReasonIO", "Ein- oder Ausgabefehler des Datenträgers"},
      {library, "sPDFLibReasonNoEntry", "Die Datei oder der Ordner ist nicht vorhanden"},
      {library, "sPDFLibReasonNotAFolder", "Ein Teil des Pfades ist kein Ordner"},
      {library, "sPDFLibReasonExists", "Die Datei ist schon vorhanden"},
      {library, "sPDFLibReasonLoop", "Zu viele symbolische Verknüpfungen"},
      {library, "sPDFLibReasonNameTooLong", "Der Dateiname ist zu lang"},
      {library, "sPDFLibReasonTooLarge", "Die Datei ist zu groß"},
  };
  // The umlauts and the quotation marks „ and “ take several bytes each in UTF-8. Read as Latin-1,
  // every byte would become a character of its own, and "ü" (C3 BC) would show as "Ã¼".
  for (const TText& t : texts)
    localizer.SetTranslation(t.Product, QString::fromLatin1(t.Name), QString::fromUtf8(t.Text));
}

}  // namespace orvo

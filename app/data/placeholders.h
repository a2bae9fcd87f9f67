#pragma once
// Placeholder expansion: words in braces in input, output, header and footer
// texts that stand for the current time, the loaded document's facts, the
// computer and user names, the start parameters or a new GUID.
//
// Expansion makes one pass over the template from left to right: at each
// position the placeholders are tried in table order, letter case ignored,
// and a match is replaced by its value. An inserted value (a file name, a
// PDF's producer, an entered text) is never scanned again, so a file named
// "Rechnung {Datum}.pdf" keeps its name in the transfer note.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace orvo {

// The placeholders in their order.
inline const QString cPhNow = QStringLiteral("{Now}");
inline const QString cPhDatum = QStringLiteral("{Datum}");
inline const QString cPhDateiaenderungdatum = QStringLiteral("{Dateiänderungdatum}");
inline const QString cPhDateidatum = QStringLiteral("{Dateidatum}");
inline const QString cPhDateiname = QStringLiteral("{Dateiname}");
inline const QString cPhHostname = QStringLiteral("{Hostname}");
inline const QString cPhWindowsUser = QStringLiteral("{WindowsUser}");
inline const QString cPhWindowsUserFull = QStringLiteral("{WindowsUserFull}");
inline const QString cPhUserLastName = QStringLiteral("{UserLastName}");
inline const QString cPhUserFirstName = QStringLiteral("{UserFirstName}");
inline const QString cPhPDFPageCount = QStringLiteral("{PDFPageCount}");
inline const QString cPhPDFProducer = QStringLiteral("{PDFProducer}");
inline const QString cPhPDFApplication = QStringLiteral("{PDFApplication}");
inline const QString cPhPDFPixelFormat = QStringLiteral("{PDFPixelFormat}");
inline const QString cPhPDFResolution = QStringLiteral("{PDFResolution}");
inline const QString cPhPDFSignReason = QStringLiteral("{PDFSignReason}");
inline const QString cPhParScanner = QStringLiteral("{ParScanner}");
inline const QString cPhParScannerApp = QStringLiteral("{ParScannerApp}");
inline const QString cPhVerfahrensUUID = QStringLiteral("{VerfahrensUUID}");
// The entered value in an output-line template.
inline const QString cPhEingabe = QStringLiteral("{Eingabe}");

// All placeholders of VarStringReplace, in table order.
const QStringList& PlaceholderNames();

// One placeholder and how its value is made. The value is asked for only when
// the placeholder occurs, at most once per expansion.
struct TPlaceholder {
  QString Name;
  std::function<QString()> Value;
};

// Replaces every occurrence of the table's placeholders (letter case ignored)
// in one pass; the earlier entry wins where two would match at one position.
QString ExpandPlaceholders(const QString& text, const std::vector<TPlaceholder>& table);

// The long time format of a locale without a time-zone name (the regional
// long time format is hours, minutes and seconds).
QString LongTimeFormat(const QLocale& locale);
// The time in that format.
QString FormatLongTime(const QTime& time, const QLocale& locale);
// The locale's short date format with a four-digit year: a two-digit year
// is widened, the order and separators stay ("dd.MM.yyyy", "M/d/yyyy").
QString ShortDateFormat(const QLocale& locale);
// The date in that format.
QString FormatShortDate(const QDate& date, const QLocale& locale);
// Short date and long time separated by a blank; the time is left out when it
// is exactly midnight. Empty for a date-time that is not valid.
QString FormatDateTimeText(const QDateTime& dateTime, const QLocale& locale);

// Where the values that are not document facts come from. System() asks the
// clock and the operating system; tests replace single sources.
struct TPlaceholderSources {
  std::function<QDateTime()> Now;
  // First, last and full name; false (and empty names) when the lookup fails.
  std::function<bool(QString& firstName, QString& lastName, QString& fullName)> UserNames;
  std::function<QString()> ComputerName;
  std::function<QString()> AccountName;
  // A new GUID: upper-case hexadecimal with hyphens, without braces.
  std::function<QString()> NewGuid;
  // The regional formats for dates and times.
  std::function<QLocale()> Locale;

  static TPlaceholderSources System();
};

}  // namespace orvo

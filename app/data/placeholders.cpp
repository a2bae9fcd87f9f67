/*
 * Replaces placeholders in a template with values made on demand, and formats dates and times for
 * a locale. ExpandPlaceholders works only on the table it is given and knows nothing of where the
 * values come from. FormatDateTimeText joins FormatShortDate and FormatLongTime, each of which
 * first rewrites the locale's own pattern and then formats with it. TPlaceholderSources::System
 * only bundles functions, so the clock and the operating system are asked when one of them is
 * called.
 */
#include "app/data/placeholders.h"

#include "app/data/client_routines.h"

#include <optional>

namespace orvo {

const QStringList& PlaceholderNames() {
  static const QStringList names{cPhNow,           cPhDatum,           cPhDateiaenderungdatum, cPhDateidatum,
                                 cPhDateiname,     cPhHostname,        cPhWindowsUser,         cPhWindowsUserFull,
                                 cPhUserLastName,  cPhUserFirstName,   cPhPDFPageCount,        cPhPDFProducer,
                                 cPhPDFApplication, cPhPDFPixelFormat, cPhPDFResolution,       cPhPDFSignReason,
                                 cPhParScanner,    cPhParScannerApp,   cPhVerfahrensUUID};
  return names;
}

QString ExpandPlaceholders(const QString& text, const std::vector<TPlaceholder>& table) {
  // Values are made on first use and then reused within this expansion.
  std::vector<std::optional<QString>> values(table.size());
  QString result;
  result.reserve(text.size());
  const QStringView view(text);
  qsizetype i = 0;
  while (i < view.size()) {
    // Only positions holding "{" are compared with the table, so a name has to begin with a brace
    // to be found.
    const qsizetype brace = view.indexOf(QLatin1Char('{'), i);
    if (brace < 0) {
      result += view.mid(i);
      break;
    }
    result += view.mid(i, brace - i);
    i = brace;
    bool matched = false;
    for (size_t k = 0; k < table.size(); ++k) {
      const QString& name = table[k].Name;
      // An empty name would match without moving i forward, and the loop would never end.
      if (name.isEmpty() || view.size() - i < name.size()) continue;
      if (view.mid(i, name.size()).compare(name, Qt::CaseInsensitive) != 0) continue;
      // The optional tells "not made yet" from a value that is empty, so an empty result is not
      // asked for again.
      if (!values[k]) values[k] = table[k].Value ? table[k].Value() : QString();
      result += *values[k];
      i += name.size();
      matched = true;
      break;
    }
    if (!matched) {
      // A brace that starts no placeholder is plain text. Advancing by one character lets
      // "{{Datum}" give "{" followed by the date.
      result += view[i];
      ++i;
    }
  }
  return result;
}

QString LongTimeFormat(const QLocale& locale) {
  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString out;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c == QLatin1Char('\'')) quoted = !quoted;
    // A "t" inside quotes is literal text and stays. "HH:mm:ss t" becomes "HH:mm:ss " here, and
    // the final trim removes the blank.
    if (!quoted && c == QLatin1Char('t')) continue;  // time-zone name
    out += c;
  }
  return out.trimmed();
}

QString FormatLongTime(const QTime& time, const QLocale& locale) {
  if (!time.isValid()) return QString();
  return locale.toString(time, LongTimeFormat(locale));
}

QString ShortDateFormat(const QLocale& locale) {
  // Qt's short formats often carry a two-digit year ("dd.MM.yy", "M/d/yy");
  // the year is widened to four digits, order and separators stay.
  const QString format = locale.dateFormat(QLocale::ShortFormat);
  QString out;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format[i];
    if (c == QLatin1Char('\'')) {
      quoted = !quoted;
      out += c;
      ++i;
      continue;
    }
    if (!quoted && c == QLatin1Char('y')) {
      // The whole run is counted before deciding, so "yy" becomes "yyyy" while an existing "yyyy"
      // is not taken for two pairs.
      qsizetype n = 0;
      while (i + n < format.size() && format[i + n] == QLatin1Char('y')) ++n;
      out += n == 2 ? QStringLiteral("yyyy") : format.mid(i, n);
      i += n;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

QString FormatShortDate(const QDate& date, const QLocale& locale) {
  if (!date.isValid()) return QString();
  return locale.toString(date, ShortDateFormat(locale));
}

QString FormatDateTimeText(const QDateTime& dateTime, const QLocale& locale) {
  if (!dateTime.isValid()) return QString();
  const QString date = FormatShortDate(dateTime.date(), locale);
  // The comparison includes milliseconds: half a second past midnight still gets its time printed.
  if (dateTime.time() == QTime(0, 0)) return date;
  return date + QLatin1Char(' ') + FormatLongTime(dateTime.time(), locale);
}

TPlaceholderSources TPlaceholderSources::System() {
  TPlaceholderSources s;
  s.Now = [] { return QDateTime::currentDateTime(); };
  s.UserNames = [](QString& firstName, QString& lastName, QString& fullName) {
    return TryGetUserNames(firstName, lastName, fullName);
  };
  s.ComputerName = [] { return GetComputerNameText(); };
  s.AccountName = [] { return GetWindowsUserName(); };
  s.NewGuid = [] { return NewGuidText(); };
  s.Locale = [] { return QLocale::system(); };
  return s;
}

}  // namespace orvo

/*
 * Turns program arguments into a list of name=value texts and reads typed values back out of it.
 * Each argument goes through SplitParam, and its halves through NormalizeParamName and
 * UnquoteParamValue, before SetValue stores them as one text. Lookups normalize the requested name
 * in the same way, so letter case does not matter on either side. ReadCommandLineParams fills a
 * list of its own and copies the check program's keys into the parameter record.
 */
#include "app/data/param_list.h"

#include "app/data/client_routines.h"

#include <QCoreApplication>

namespace orvo {

namespace {

// Without an application object the list is empty, so parsing it stores nothing and GetArg gives
// an empty text.
QStringList ProgramArguments() {
  return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

}  // namespace

bool SplitParam(const QString& argument, QString& name, QString& value) {
  name.clear();
  value.clear();
  QString s = argument.trimmed();
  if (s.isEmpty()) return false;
  if (s.front() == QLatin1Char('-') || s.front() == QLatin1Char('/')) s.remove(0, 1);
  // Only the first "=" splits, so a value may hold more of them: "-File=a=b.pdf" gives "File" and
  // "a=b.pdf".
  const qsizetype eq = s.indexOf(QLatin1Char('='));
  if (eq <= 0) return false;
  name = s.left(eq).trimmed();
  value = s.mid(eq + 1);
  return !name.isEmpty();
}

QString NormalizeParamName(const QString& name) { return name.trimmed().toLower(); }

QString UnquoteParamValue(const QString& value) {
  QString s = value.trimmed();
  // front() and back() need a non-empty text, and a lone quote is not a pair, hence the size test
  // first.
  if (s.size() >= 2 && s.front() == QLatin1Char('"') && s.back() == QLatin1Char('"')) {
    s = s.mid(1, s.size() - 2);
    s.replace(QLatin1String("\"\""), QLatin1String("\""));
  }
  return s;
}

bool TryParseTruthValue(const QString& text, bool& value) {
  const QString s = text.trimmed().toLower();
  if (s == QLatin1String("1") || s == QLatin1String("true") || s == QLatin1String("yes") || s == QLatin1String("on")) {
    value = true;
    return true;
  }
  if (s == QLatin1String("0") || s == QLatin1String("false") || s == QLatin1String("no") || s == QLatin1String("off")) {
    value = false;
    return true;
  }
  return false;
}

void TParamList::ParseCommandLine(int32_t start) { ParseCommandLine(ProgramArguments(), start); }

void TParamList::ParseCommandLine(const QStringList& arguments, int32_t start) {
  Clear();
  for (qsizetype i = start < 0 ? 0 : start; i < arguments.size(); ++i) {
    QString name;
    QString value;
    if (!SplitParam(arguments[i], name, value)) continue;
    SetValue(NormalizeParamName(name), UnquoteParamValue(value));
  }
}

qsizetype TParamList::IndexOfName(const QString& normalizedName) const {
  for (qsizetype i = 0; i < FList.size(); ++i) {
    const QString& item = FList[i];
    const qsizetype eq = item.indexOf(QLatin1Char('='));
    // The first "=" ends the stored name, so comparing its position with the wanted length rules
    // out mere prefixes: "app" has length 3 and does not match "application=x", where "=" is at
    // 11.
    if (eq == normalizedName.size() && item.startsWith(normalizedName)) return i;
  }
  return -1;
}

void TParamList::SetValue(const QString& normalizedName, const QString& value) {
  const qsizetype i = IndexOfName(normalizedName);
  if (value.isEmpty()) {
    if (i >= 0) FList.removeAt(i);
    return;
  }
  const QString item = normalizedName + QLatin1Char('=') + value;
  if (i >= 0)
    FList[i] = item;
  else
    FList.append(item);
}

bool TParamList::TryGetValue(const QString& name, QString& value) const {
  const QString key = NormalizeParamName(name);
  const qsizetype i = IndexOfName(key);
  if (i < 0) {
    value.clear();
    return false;
  }
  value = FList[i].mid(key.size() + 1);
  return true;
}

QString TParamList::GetValue(const QString& name, const QString& defaultValue) const {
  QString value;
  return TryGetValue(name, value) ? value : defaultValue;
}

bool TParamList::TryGetInt(const QString& name, int32_t& v) const {
  QString text;
  if (!TryGetValue(name, text)) return false;
  bool ok = false;
  // toInt gives 0 for bad or overflowing text; the local n keeps that from replacing the caller's
  // default in v.
  const int32_t n = text.trimmed().toInt(&ok, 10);
  if (!ok) return false;
  v = n;
  return true;
}

bool TParamList::TryGetBool(const QString& name, bool& v) const {
  QString text;
  if (!TryGetValue(name, text)) return false;
  return TryParseTruthValue(text, v);
}

QString TParamList::GetArg(int32_t index) { return GetArg(ProgramArguments(), index); }

QString TParamList::GetArg(const QStringList& arguments, int32_t index) {
  return index >= 0 && index < arguments.size() ? arguments[index] : QString();
}

void ReadCommandLineParams(const QStringList& arguments, TParams& params, bool& autoSave) {
  TParamList list;
  // Position 0 is the program; when a data folder follows it, position 1 is skipped as well.
  list.ParseCommandLine(arguments, GetParamDataDir(arguments).isEmpty() ? 1 : 2);
  params.PScanner = list.GetValue(QStringLiteral("Scanner"));
  params.PScannerApp = list.GetValue(QStringLiteral("App"));
  params.PFileName = list.GetValue(QStringLiteral("File"));
  // A missing or unreadable number or truth value keeps what params held before, while the three
  // texts above become empty when their key is missing.
  list.TryGetInt(QStringLiteral("DelBlankPageCount"), params.PDelBlankPageCount);
  list.TryGetBool(QStringLiteral("AutoSave"), params.AutoSave);
  autoSave = params.AutoSave;
}

void ReadCommandLineParams(TParams& params, bool& autoSave) {
  ReadCommandLineParams(ProgramArguments(), params, autoSave);
}

}  // namespace orvo

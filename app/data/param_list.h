#pragma once
// The check program's start parameters: the program arguments as a list of
// name=value keys, and the record the keys are read into.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace orvo {

// Start parameters of the check program.
struct TParams {
  QString PScanner;                 // "Scanner": placeholder "{ParScanner}"
  int32_t PDelBlankPageCount = 0;   // "DelBlankPageCount"
  QString PScannerApp;              // "App": placeholder "{ParScannerApp}"
  QString PFileName;                // "File": the document to load at start
  bool AutoSave = false;            // "AutoSave": no check dialog, close after the output step
};

// Program arguments of the form name=value. Names are kept trimmed and in
// lower case, values unquoted; a name given again replaces its value and an
// empty value removes the name.
class TParamList {
 public:
  TParamList() = default;

  void Clear() { FList.clear(); }
  // Reads the arguments of the running program from position start on.
  void ParseCommandLine(int32_t start);
  // The same on a given argument vector (arguments[0] is the program).
  void ParseCommandLine(const QStringList& arguments, int32_t start);

  bool TryGetValue(const QString& name, QString& value) const;
  QString GetValue(const QString& name, const QString& defaultValue = QString()) const;
  bool TryGetInt(const QString& name, int32_t& v) const;
  // True when the value is a truth value; v is left alone otherwise.
  bool TryGetBool(const QString& name, bool& v) const;

  // The program argument at index (0 is the program file); empty outside.
  static QString GetArg(int32_t index);
  static QString GetArg(const QStringList& arguments, int32_t index);

  // The stored "name=value" texts in the order given.
  const QStringList& Items() const { return FList; }
  int32_t Count() const { return static_cast<int32_t>(FList.size()); }

 private:
  qsizetype IndexOfName(const QString& normalizedName) const;
  void SetValue(const QString& normalizedName, const QString& value);

  QStringList FList;
};

// Splits one argument into name and (untrimmed) value: the argument trimmed,
// one leading "-" or "/" dropped, split at the first "="; fails without "=",
// with "=" first or with an empty name.
bool SplitParam(const QString& argument, QString& name, QString& value);
// Trimmed and lower-cased independently of the locale.
QString NormalizeParamName(const QString& name);
// Trimmed; a value in double quotes loses them and a doubled double quote
// inside stands for one.
QString UnquoteParamValue(const QString& value);
// "1", "true", "yes", "on" / "0", "false", "no", "off", any letter case,
// surrounding blanks ignored. False for any other text.
bool TryParseTruthValue(const QString& text, bool& value);

// Reads the check program's keys from an argument vector into params: the
// keys begin after the data folder when the first argument names an
// existing folder. autoSave takes the value of params.AutoSave.
void ReadCommandLineParams(const QStringList& arguments, TParams& params, bool& autoSave);
// The same on the running program's arguments.
void ReadCommandLineParams(TParams& params, bool& autoSave);

}  // namespace orvo

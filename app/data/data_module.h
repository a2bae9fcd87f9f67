#pragma once
// TDM: the data module that both programs create first. It owns the attribute
// table `MemData` and the settings table `MemDataConfig`, loads them from the
// data files "Data.orvo" and "Config.orvo", saves the settings table with the
// certificate password protected, holds the facts of the loaded document
// (`PdfInfo`) and the start parameters (`ParamsInfo`, `AutoSave`), remembers
// per-user values, and expands the placeholders of input, output, header and
// footer texts.
//
// The open and save dialogs are settings records that the programs' forms
// apply to a file dialog.
//
// Main thread only.

#include "app/data/cert_pass.h"
#include "app/data/mem_data.h"
#include "app/data/param_list.h"
#include "app/data/placeholders.h"

#include <QDateTime>
#include <QFlags>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <set>
#include <vector>

namespace orvo {

// The two data files in the data folder.
inline const QString cDataFileName = QStringLiteral("Data.orvo");
inline const QString cConfigFileName = QStringLiteral("Config.orvo");

// Facts of the loaded document.
struct TPdfInfo {
  QString PdfFileName;        // file name without folder
  int32_t PDFPageCount = 0;
  QDateTime CreationDate;     // creation time of the file, local time
  QString Application;
  QString Author;
  QString Producer;
  QString Subject;
  QString PixelFormat;        // colour class of the first page's images
  QString SignGrund;          // signature reason; nothing sets it
  QString PDFResolution;      // scan resolution of the first page
  QDateTime ModificationDate; // modification date of the information dictionary
};

// Options of a file dialog.
enum TOpenOption {
  ofOverwritePrompt = 0x01,
  ofHideReadOnly = 0x02,
  ofFileMustExist = 0x04,
  ofEnableSizing = 0x08,
};
Q_DECLARE_FLAGS(TOpenOptions, TOpenOption)

// What a form needs to set up a file dialog.
struct TFileDialogSettings {
  QString DefaultExt;   // without dot
  QString FileName;
  QString Filter;       // "Description|pattern[|Description|pattern...]"
  TOpenOptions Options;

  // The filter as name filters of a file dialog: "Description (pattern)".
  // Each pattern is also offered with its extension in upper case, since
  // file names are case-sensitive here ("*.pdf" also finds "SCAN.PDF").
  QStringList NameFilters() const;
};

// The field definitions of the two tables, in file order, and the settings
// table's defaults for a new row. TDM sets the settings table's OnNewRecord to
// ApplyConfigDefaults; a form that sets a handler of its own calls it there.
// The attribute table's last field, SystemIndex, only with systemIndex.
void DefineDataFields(TMemData& table, bool systemIndex = true);
void DefineConfigFields(TMemData& table);
void ApplyConfigDefaults(TMemData& table);

// Writes every file under a temporary name in its folder, flushed to disk,
// and then renames them over their targets; a target that was replaced
// comes back when a later rename fails. New files get the mode of the file
// they replace (else 0666 less the umask). False with a message, and every
// target as before, when anything fails.
struct TFileContent {
  QString Path;
  QByteArray Data;
};
bool WriteFilesTogether(const std::vector<TFileContent>& files, QString& error);

// The program-wide data folder (with one trailing separator), or empty.
QString DataDir();

class TDM {
 public:
  // Creates the module for the running program (DataModuleCreate with its
  // arguments), or for the given argument vector (arguments[0] is the program).
  TDM();
  explicit TDM(const QStringList& arguments);
  ~TDM();
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  // Sets the data folder from the arguments and activates both tables, empty
  // and read-only.
  void DataModuleCreate(const QStringList& arguments);

  TMemData& MemData() { return FMemData; }
  TMemData& MemDataConfig() { return FMemDataConfig; }
  const TFileDialogSettings& OpenDialog() const { return FOpenDialog; }
  const TFileDialogSettings& SaveDialog() const { return FSaveDialog; }
  TPdfInfo& PdfInfo() { return FPdfInfo; }
  TParams& ParamsInfo() { return FParamsInfo; }
  bool AutoSave() const { return FAutoSave; }
  void SetAutoSave(bool value) { FAutoSave = value; }

  // Loads "Data.orvo" and "Config.orvo" from GetAppDir(DataDir()); the folder
  // argument is not used. Both files are read into new tables first and are
  // taken over only when both loaded completely; otherwise both tables keep
  // what they held, the result is false and error tells why. On success the
  // attribute table's sort order is cleared, so rows keep file order.
  bool LoadDataFromFile(const QString& fileDir);
  bool LoadDataFromFile(const QString& fileDir, QString& error);
  // Why the last load failed; empty after a successful one.
  const QString& LastLoadError() const { return FLastLoadError; }

  // Saves the settings table to a file. A plain `CertPass` is first replaced
  // in the table by its protected form. When no key file exists at all
  // (CertPassKeyMissing), an older plain value is kept as it was and notice
  // says so; a key file that exists but cannot be used gives false with the
  // message, and nothing is written.
  bool SaveConfigToFile(const QString& fileName, QString& error, QString* notice = nullptr);
  // Saves both tables as "Data.orvo" and "Config.orvo" into the folder, all
  // or nothing: both files are written and flushed under temporary names
  // first, and only then replace their targets. When anything fails neither
  // target changes, the tables stay as they are and error says what failed.
  bool SaveDataFiles(const QString& folder, QString& error, QString* notice = nullptr);
  // Replaces a plain `CertPass` of the settings table by its protected form;
  // keptPlain tells whether plain values stayed since no key file exists.
  bool ProtectCertPassInTable(QString& error, bool* keptPlain = nullptr);
  // Puts a password the user entered into the current settings row in its
  // protected form, so that the plain text never enters the table (and any
  // character survives, also one the table's code page lacks); an empty text
  // clears it. A row being edited stays in edit state; otherwise the change is
  // posted (an empty table gets its row). False with the message when the
  // password cannot be protected; the table is then unchanged.
  bool SetCertPass(const QString& plain, QString& error);
  // The plain certificate password for the signing call (from the current
  // row, else the first).
  bool GetCertPass(TCertSecret& password, QString& error);

  // Rows of the attribute table whose input came from the loaded document
  // (its embedded scan protocol): their text is taken literally, never
  // expanded. A load of the data files forgets them.
  void MarkLiteralInputs(const std::vector<TBookmark>& rows);
  bool IsLiteralInput(TBookmark row) const;

  // Per-user text values under "Software\Quelvar\Orvo". A missing or empty
  // value leaves s alone.
  void LoadStrFromReg(const QString& indexName, QString& s);
  void SaveStrToReg(const QString& indexName, const QString& s);

  // Expands the placeholders (see placeholders.h); change tells whether the
  // result differs from text.
  QString VarStringReplace(const QString& text, bool& change);
  // Puts eingabeStr for every "{Eingabe}" and expands the other placeholders
  // in the same pass, so the entered value is taken as it stands.
  QString VarOutStringReplace(const QString& outString, const QString& eingabeStr);

  // Where the time, names and GUIDs of the placeholders come from.
  TPlaceholderSources& PlaceholderSources() { return FSources; }

 private:
  std::vector<TPlaceholder> PlaceholderTable();

  TMemData FMemData;
  TFileDialogSettings FOpenDialog;
  TFileDialogSettings FSaveDialog;
  TMemData FMemDataConfig;
  TPdfInfo FPdfInfo;
  TParams FParamsInfo;
  bool FAutoSave = false;
  QString FLastLoadError;
  TPlaceholderSources FSources;
  std::set<TBookmark> FLiteralInputs;
};

// The data module of the program (the first one created); nullptr before
// and after.
TDM* DM();

}  // namespace orvo

Q_DECLARE_OPERATORS_FOR_FLAGS(orvo::TOpenOptions)

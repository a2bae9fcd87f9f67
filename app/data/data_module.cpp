/*
 * Keeps the data rows and the configuration in two in-memory tables and moves them between memory
 * and disk. Loading reads both files, tries them in scratch tables and only then fills the
 * module's own. Saving first brings CertPass into its protected form, and SaveDataFiles then turns
 * both tables into bytes and replaces the two files as a group. The constructor defines the fields
 * before it opens the tables, and the first module built is the one DM() hands out. Placeholders
 * in texts are filled from the PDF data, the parameters and replaceable system sources.
 */
#include "app/data/data_module.h"

#include "app/data/client_routines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace orvo {

namespace {

// Set by DataModuleCreate from the program arguments; emptied when the registered module is
// destroyed.
QString gDataDir;
TDM* gDM = nullptr;

// Without an application object there are no arguments to ask for; the empty list then means no
// data folder.
QStringList RunningArguments() {
  return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

// The whole content of a data file; false with a message when it is missing
// or cannot be read.
bool ReadDataFile(const QString& path, QByteArray& data, QString& error) {
  // isFile() is also false for a folder of that name, which is therefore reported as missing too.
  if (!QFileInfo(path).isFile()) {
    error = QStringLiteral("Die Datei \"%1\" fehlt.").arg(path);
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden: %2").arg(path, file.errorString());
    return false;
  }
  data = file.readAll();
  // readAll() reports no failure itself and may return only part of the content, so the error
  // state has to be checked to tell a short or empty file from a failed read.
  if (file.error() != QFileDevice::NoError) {
    error = QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

// Loads the bytes into a table; false with a message unless the file was whole.
bool LoadTable(TMemData& table, const QByteArray& data, const QString& path, QString& error) {
  // Both an incomplete file and an exception end in false with a German message. The table's
  // content must not be relied on after that, which is why LoadDataFromFile tries scratch tables
  // first.
  try {
    if (table.LoadFromBytes(data).Complete) return true;
    error = QStringLiteral("Die Datei \"%1\" ist unvollständig oder beschädigt.").arg(path);
  } catch (const EMemDataError& e) {
    error = QStringLiteral("Die Datei \"%1\" ist beschädigt: %2").arg(path, e.Message());
  } catch (const std::exception& e) {
    error = QStringLiteral("Die Datei \"%1\" kann nicht geladen werden: %2").arg(path, QString::fromUtf8(e.what()));
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- dialogs

QStringList TFileDialogSettings::NameFilters() const {
  // Filter holds pairs of description and patterns separated by "|". "PDF|*.pdf" gives the single
  // entry "PDF (*.pdf *.PDF)"; a last part without a partner is ignored.
  QStringList result;
  const QStringList parts = Filter.split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString pattern = p.trimmed();
      if (pattern.isEmpty()) continue;
      if (!patterns.contains(pattern)) patterns << pattern;
      // The upper-case spelling is added for file systems that distinguish letter case. A pattern
      // without letters, such as "*.*", is the same in both spellings and is listed once.
      const QString upper = pattern.toUpper();
      if (!patterns.contains(upper)) patterns << upper;
    }
    // Both texts go into one arg() call, so a "%2" inside the description is not taken for a place
    // marker.
    result << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(QLatin1Char(' ')));
  }
  return result;
}

// ---------------------------------------------------------------- tables

void DefineDataFields(TMemData& table, bool systemIndex) {
  // The module's table and the scratch table of LoadDataFromFile are both built here, so a trial
  // load meets the same fields as the real one. A new field belongs here and not at one of the
  // callers.
  table.AddField(QStringLiteral("IndexName"), ftString, 50);
  table.AddField(QStringLiteral("Textin"), ftString, 128);
  table.AddField(QStringLiteral("InputDescription"), ftString, 75);
  table.AddField(QStringLiteral("Textout"), ftString, 128);
  table.AddField(QStringLiteral("Values"), ftMemo);
  table.AddField(QStringLiteral("Required"), ftBoolean);
  table.AddField(QStringLiteral("Show"), ftBoolean);
  table.AddField(QStringLiteral("Documentation"), ftMemo);
  table.AddField(QStringLiteral("Sort"), ftShortint);
  table.AddField(QStringLiteral("Use"), ftBoolean);
  if (systemIndex) table.AddField(QStringLiteral("SystemIndex"), ftBoolean);
}

void DefineConfigFields(TMemData& table) {
  table.AddField(QStringLiteral("SourcePath"), ftString, 256);
  table.AddField(QStringLiteral("DestinationPath"), ftString, 256);
  table.AddField(QStringLiteral("Footer"), ftMemo);
  table.AddField(QStringLiteral("Header"), ftMemo);
  table.AddField(QStringLiteral("DelSource"), ftBoolean);
  table.AddField(QStringLiteral("Cert"), ftString, 256);
  // Wide enough for the protected form (cert_pass.h); older files with the
  // narrower field still load, since the reader takes sizes from the file.
  table.AddField(QStringLiteral("CertPass"), ftString, cCertPassFieldSize);
  table.AddField(QStringLiteral("CertLocation"), ftString, 50);
  table.AddField(QStringLiteral("VerfyFile"), ftBoolean);
  table.AddField(QStringLiteral("MaxHours"), ftInteger);
  table.AddField(QStringLiteral("VerifyMsg"), ftMemo);
  table.AddField(QStringLiteral("CertFingerprint"), ftString, 64);
  table.AddField(QStringLiteral("CertGrund"), ftString, 128);
  table.AddField(QStringLiteral("CertKontakt"), ftString, 128);
  table.AddField(QStringLiteral("CertTSLURL"), ftString, 128);
  table.AddField(QStringLiteral("CertTimeOutTSLSRV"), ftInteger);
  table.AddField(QStringLiteral("CertUsePFX"), ftBoolean);
  table.AddField(QStringLiteral("CertUseCertStore"), ftBoolean);
  table.AddField(QStringLiteral("TVFormat"), ftSmallint);
}

// Runs through OnNewRecord, which the constructor sets on the module's configuration table only;
// the scratch table used while loading has no such defaults.
void ApplyConfigDefaults(TMemData& table) {
  table.FieldByName(QStringLiteral("CertTimeOutTSLSRV"))->SetAsInteger(2000);
  table.FieldByName(QStringLiteral("CertUsePFX"))->SetAsBoolean(false);
  table.FieldByName(QStringLiteral("CertUseCertStore"))->SetAsBoolean(false);
}

namespace {

QString OsText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// write() may take fewer bytes than asked for, so the loop goes on from where it stopped. On
// false, errno holds the reason, which the caller turns into its message.
bool WriteAllBytes(int fd, const QByteArray& data) {
  const char* p = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, size_t(left));
    // A signal interrupted the call before anything was written; the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so one is supplied for the message.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

}  // namespace

// Replaces a group of files so that a failure leaves the old ones in place or puts them back as
// far as possible. Nothing under a target name changes before every new file is complete on disk.
// An error that could not be undone is added to the message.
bool WriteFilesTogether(const std::vector<TFileContent>& files, QString& error) {
  struct TPrepared {
    QByteArray Target, Temp, Backup;
    bool Existed = false;
    bool Replaced = false;
  };
  std::vector<TPrepared> prepared;
  // Names still set in the list are names still on disk: whoever renames a file away clears its
  // entry, so this can run at any stage.
  auto removeTemps = [&prepared] {
    for (TPrepared& p : prepared) {
      if (!p.Temp.isEmpty()) unlink(p.Temp.constData());
      if (!p.Backup.isEmpty()) unlink(p.Backup.constData());
    }
  };
  // The mask can only be read by setting it, so the old value is put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // 1. Every file whole under a temporary name beside its target.
  for (const TFileContent& file : files) {
    TPrepared p;
    p.Target = QFile::encodeName(file.Path);
    // The temporary file must lie in the target's folder because rename() does not work across
    // file systems. For "/d/Config" the name becomes something like "/d/.Config.aB3xY9".
    QByteArray templ = QFile::encodeName(QFileInfo(file.Path).absolutePath() + QStringLiteral("/.") +
                                         QFileInfo(file.Path).fileName() + QStringLiteral(".XXXXXX"));
    const int fd = mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) {
      error = QStringLiteral("\"%1\" kann nicht gespeichert werden: %2").arg(file.Path, OsText(errno));
      removeTemps();
      return false;
    }
    // mkostemp has written the chosen letters into templ, so the name is valid only from here on.
    p.Temp = templ;
    // Entered before the content is written, so that removeTemps also finds this file when writing
    // fails.
    prepared.push_back(p);
    struct stat st {};
    // mkostemp creates the file with mode 0600. An existing target passes on its own mode; a new
    // one gets the usual one, for example 0666 with mask 022 gives 0644.
    const mode_t mode = stat(p.Target.constData(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask);
    // fsync comes before any rename, since otherwise a crash could leave the final name on a file
    // whose content never reached the disk.
    const bool ok = fchmod(fd, mode) == 0 && WriteAllBytes(fd, file.Data) && fsync(fd) == 0;
    // Kept because close() may overwrite errno. The message uses this code when a step before
    // failed, else the one from close().
    const int code = errno;
    if (close(fd) != 0 || !ok) {
      error = QStringLiteral("\"%1\" kann nicht gespeichert werden: %2").arg(file.Path, OsText(ok ? errno : code));
      removeTemps();
      return false;
    }
  }
  // 2. A second name for every existing target, so it can come back.
  for (TPrepared& p : prepared) {
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link counts as existing even when it points
    // nowhere. Without a target, Existed stays false and an undo deletes the new file.
    if (lstat(p.Target.constData(), &st) != 0) continue;
    p.Existed = true;
    QByteArray backup = p.Temp + ".old";
    // A hard link keeps the old content reachable without copying it. If it cannot be made, Backup
    // stays empty and the replacement still goes ahead, but an undo then counts this file as not
    // restored.
    if (link(p.Target.constData(), backup.constData()) == 0) p.Backup = backup;
  }
  // 3. The renames; a failure puts back what was already replaced.
  for (size_t i = 0; i < prepared.size(); ++i) {
    TPrepared& p = prepared[i];
    if (rename(p.Temp.constData(), p.Target.constData()) == 0) {
      // The temporary name is gone after the rename, so removeTemps must not look for it.
      p.Temp.clear();
      p.Replaced = true;
      continue;
    }
    // Saved first, because the undo below makes calls that change errno.
    const int code = errno;
    bool restored = true;
    // Only the files before i were replaced; file i and those after it still have their old
    // content. If the third rename fails, entries 0 and 1 are put back.
    for (size_t k = 0; k < i; ++k) {
      TPrepared& done = prepared[k];
      if (!done.Existed) {
        // A file that was not there before goes again.
        if (unlink(done.Target.constData()) != 0) restored = false;
      } else if (!done.Backup.isEmpty() && rename(done.Backup.constData(), done.Target.constData()) == 0) {
        done.Backup.clear();
      } else {
        restored = false;
      }
    }
    error = QStringLiteral("\"%1\" kann nicht gespeichert werden: %2").arg(files[i].Path, OsText(code));
    if (!restored) error += QStringLiteral(" Eine schon ersetzte Datei ließ sich nicht wiederherstellen.");
    removeTemps();
    return false;
  }
  // All temporary names are cleared by now, so this removes the second names of the old files.
  removeTemps();
  // The new names on disk too.
  QSet<QByteArray> folders;
  for (const TFileContent& file : files) folders.insert(QFile::encodeName(QFileInfo(file.Path).absolutePath()));
  // A rename is lasting only when its folder is written too. Each folder is synced once, and a
  // failure here does not turn the result into false, since the files are already replaced.
  for (const QByteArray& folder : folders) {
    const int fd = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
  }
  return true;
}

QString DataDir() { return gDataDir; }

// Null before the first module exists and again after that one is destroyed, so callers must allow
// for it.
TDM* DM() { return gDM; }

// ---------------------------------------------------------------- TDM

TDM::TDM() : TDM(RunningArguments()) {}

TDM::TDM(const QStringList& arguments) {
  // A later module does not take over the pointer while the first one lives.
  if (!gDM) gDM = this;
  FOpenDialog.DefaultExt = QStringLiteral("pdf");
  FOpenDialog.FileName = QStringLiteral("Data");
  FOpenDialog.Filter = QStringLiteral("PDF|*.pdf");
  FOpenDialog.Options = ofHideReadOnly | ofFileMustExist | ofEnableSizing;
  FSaveDialog.DefaultExt = QStringLiteral("orvo");
  FSaveDialog.FileName = QStringLiteral("Config");
  FSaveDialog.Filter = QStringLiteral("Orvo Files|*.orvo");
  FSaveDialog.Options = ofOverwritePrompt | ofHideReadOnly | ofEnableSizing;
  FSources = TPlaceholderSources::System();

  DefineDataFields(FMemData);
  FMemData.Indexes().Add(QStringLiteral("Sort"));
  FMemData.SetSortedFields(QStringLiteral("Sort"));
  FMemData.SetReadOnly(true);
  DefineConfigFields(FMemDataConfig);
  FMemDataConfig.OnNewRecord = [](TMemData& table) { ApplyConfigDefaults(table); };
  // Both tables are read-only from here on; SetCertPass and ProtectCertPassInTable lift this on
  // the configuration table for their own posts and then put it back.
  FMemDataConfig.SetReadOnly(true);

  DataModuleCreate(arguments);
}

TDM::~TDM() {
  // Destroying a module that is not the registered one leaves the shared pointer and folder alone.
  if (gDM == this) {
    gDM = nullptr;
    gDataDir.clear();
  }
}

void TDM::DataModuleCreate(const QStringList& arguments) {
  gDataDir = GetParamDataDir(arguments);
  FMemData.Open();
  FMemDataConfig.Open();
}

// Drops the message for callers that need only the result; the text is still kept in
// FLastLoadError.
bool TDM::LoadDataFromFile(const QString& fileDir) {
  QString error;
  return LoadDataFromFile(fileDir, error);
}

bool TDM::LoadDataFromFile(const QString& /*fileDir*/, QString& error) {
  // The folder argument is not used: files come from DataDir(), or from the program's folder when
  // that is empty.
  const QDir folder(GetAppDir(DataDir()));
  const QString dataPath = folder.filePath(cDataFileName);
  const QString configPath = folder.filePath(cConfigFileName);

  QByteArray dataBytes, configBytes;
  bool ok = ReadDataFile(dataPath, dataBytes, error) && ReadDataFile(configPath, configBytes, error);
  if (ok) {
    // Both files into tables of their own first: the module's tables change
    // only when both are whole.
    TMemData data, config;
    DefineDataFields(data);
    DefineConfigFields(config);
    ok = LoadTable(data, dataBytes, dataPath, error) && LoadTable(config, configBytes, configPath, error);
  }
  if (ok) {
    // The same bytes again, now into the module's tables, which keep their
    // identity for the views that show them.
    FMemData.SetSortedFields(QString());
    ok = LoadTable(FMemData, dataBytes, dataPath, error) && LoadTable(FMemDataConfig, configBytes, configPath, error);
  }
  if (ok) {
    error.clear();
    // The marks are bookmarks of rows that the load has just replaced, so they must not carry over
    // to the new ones.
    FLiteralInputs.clear();
  }
  FLastLoadError = error;
  return ok;
}

// Adds to the marks already there; only a successful load clears them.
void TDM::MarkLiteralInputs(const std::vector<TBookmark>& rows) { FLiteralInputs.insert(rows.begin(), rows.end()); }

// Bookmark 0 is never a literal input, even if it was marked.
bool TDM::IsLiteralInput(TBookmark row) const { return row != 0 && FLiteralInputs.count(row) > 0; }

// Brings each CertPass still stored in the clear into its protected form; empty and already
// protected values are skipped. keptPlain becomes true when such values were found but none was
// changed, which lets the save methods give a notice. A closed table counts as success.
bool TDM::ProtectCertPassInTable(QString& error, bool* keptPlain) {
  if (keptPlain) *keptPlain = false;
  TMemData& table = FMemDataConfig;
  if (!table.Active()) return true;
  table.CheckBrowseMode();
  TField* field = table.FieldByName(QStringLiteral("CertPass"));

  // Every stored row counts, also one a filter hides, since all are saved.
  const bool filtered = table.Filtered();
  if (filtered) table.SetFiltered(false);
  // The destructor puts the table's settings back on every way out, including the early return on
  // an error and an exception from Edit or Post.
  struct TRestore {
    TMemData& table;
    bool filtered, readOnly;
    int recNo;
    ~TRestore() {
      table.SetReadOnly(readOnly);
      if (filtered) table.SetFiltered(true);
      if (recNo > 0) table.SetRecNo(recNo);
    }
  } restore{table, filtered, table.ReadOnly(), table.RecNo()};

  // All protected forms first, so that a failure leaves the table as it was.
  std::vector<std::pair<int, QString>> changes;
  bool plainFound = false;
  for (int row = 0; row < table.RecordCount(); ++row) {
    const QString value = table.VisibleValue(row, field).toString();
    if (value.isEmpty() || IsProtectedCertPass(value)) continue;
    plainFound = true;
    // Without any key the older value stays as it was: nothing is lost, and
    // nothing that was not in the file before is written in the clear.
    if (CertPassKeyMissing()) continue;
    QString stored;
    if (!ProtectCertPass(value, CertPassKeyFile(), stored, error)) return false;
    changes.emplace_back(row, stored);
  }
  if (keptPlain) *keptPlain = plainFound && changes.empty();
  if (changes.empty()) return true;
  table.SetReadOnly(false);
  for (const auto& [row, stored] : changes) {
    // Rows were counted from 0 above but record numbers start at 1, so row 0 is record 1.
    table.SetRecNo(row + 1);
    table.Edit();
    field->SetAsString(stored);
    table.Post();
  }
  return true;
}

namespace {

QString PlainPassNotice() {
  return QStringLiteral("Das Zertifikatskennwort ist noch ungeschützt gespeichert, wie in der bisherigen Datei. Es "
                        "gibt keine Schlüsseldatei (\"%1\"); sobald eine vorhanden ist, wird das Kennwort beim "
                        "nächsten Speichern geschützt.")
      .arg(CertPassKeyFile());
}

}  // namespace

bool TDM::SaveConfigToFile(const QString& fileName, QString& error, QString* notice) {
  bool keptPlain = false;
  if (!ProtectCertPassInTable(error, &keptPlain)) return false;
  // Set before writing, so the notice is filled in even when the save then fails.
  if (notice) *notice = keptPlain ? PlainPassNotice() : QString();
  try {
    FMemDataConfig.SaveToBinaryFile(fileName);
  } catch (const EMemDataError& e) {
    error = e.Message();
    return false;
  }
  return true;
}

bool TDM::SaveDataFiles(const QString& folder, QString& error, QString* notice) {
  bool keptPlain = false;
  if (!ProtectCertPassInTable(error, &keptPlain)) return false;
  if (notice) *notice = keptPlain ? PlainPassNotice() : QString();
  const QDir dir(folder);
  std::vector<TFileContent> files;
  // Both tables are turned into bytes before any file is touched, so an exception here leaves the
  // folder as it was.
  try {
    files.push_back({dir.filePath(cDataFileName), FMemData.SaveToBytes()});
    files.push_back({dir.filePath(cConfigFileName), FMemDataConfig.SaveToBytes()});
  } catch (const EMemDataError& e) {
    error = e.Message();
    return false;
  }
  return WriteFilesTogether(files, error);
}

// The protected form is made first, so a failure there leaves the table untouched. The plain text
// itself is never put into the field.
bool TDM::SetCertPass(const QString& plain, QString& error) {
  QString stored;
  if (!ProtectCertPass(plain, CertPassKeyFile(), stored, error)) return false;
  TMemData& table = FMemDataConfig;
  TField* field = table.FieldByName(QStringLiteral("CertPass"));
  // The caller already has a record open for editing; only the field is filled, and posting or
  // cancelling stays with the caller.
  if (table.State() == dsEdit || table.State() == dsInsert) {
    field->SetAsString(stored);
    return true;
  }
  const bool readOnly = table.ReadOnly();
  table.SetReadOnly(false);
  try {
    table.Edit();
    field->SetAsString(stored);
    table.Post();
  } catch (const EMemDataError& e) {
    // A record still open after the failure is given up, so the table is back in browse state
    // before it becomes read-only again.
    if (table.State() != dsBrowse) table.Cancel();
    table.SetReadOnly(readOnly);
    error = e.Message();
    return false;
  }
  table.SetReadOnly(readOnly);
  return true;
}

bool TDM::GetCertPass(TCertSecret& password, QString& error) {
  // Cleared first, so no earlier password remains on any return. A closed or empty table gives
  // true with an empty password.
  password.Clear();
  if (!FMemDataConfig.Active() || FMemDataConfig.RecordCount() == 0) return true;
  const TField* field = FMemDataConfig.FieldByName(QStringLiteral("CertPass"));
  // Record numbers start at 1 and VisibleValue counts from 0, so record 3 is row 2; without a
  // current record the first row is used.
  const int row = FMemDataConfig.RecNo() > 0 ? FMemDataConfig.RecNo() - 1 : 0;
  const QString stored = FMemDataConfig.VisibleValue(row, field).toString();
  return UnprotectCertPass(stored, CertPassKeyFile(), password, error);
}

// s comes in holding the default and keeps it when the value is missing or empty. An empty text
// saved with SaveStrToReg therefore does not replace the default.
void TDM::LoadStrFromReg(const QString& indexName, QString& s) {
  const QString value = RegReadString(cRegKeyOrvo, indexName);
  if (!value.isEmpty()) s = value;
}

void TDM::SaveStrToReg(const QString& indexName, const QString& s) { RegWriteString(cRegKeyOrvo, indexName, s); }

// Pairs each placeholder with a function that yields its text when called. The functions refer to
// this module and its PDF and parameter data, so the table must not outlive the module.
std::vector<TPlaceholder> TDM::PlaceholderTable() {
  struct TNames {
    QString First, Last, Full;
  };
  // The user's names are looked up once per expansion, and only when needed.
  auto names = std::make_shared<std::optional<TNames>>();
  auto userNames = [this, names]() -> const TNames& {
    if (!*names) {
      TNames n;
      // A failed lookup discards any names it filled in. The empty result is kept like a good one,
      // so the lookup is not repeated in this expansion.
      if (!FSources.UserNames || !FSources.UserNames(n.First, n.Last, n.Full)) n = TNames();
      *names = n;
    }
    return **names;
  };
  // A source that is not set falls back to the system's, or to an empty text for computer and
  // account name. The locale is fixed here for the whole table, while the clock is read anew at
  // each call.
  const QLocale locale = FSources.Locale ? FSources.Locale() : QLocale::system();
  auto now = [this] { return FSources.Now ? FSources.Now() : QDateTime::currentDateTime(); };
  const TPdfInfo& info = FPdfInfo;
  const TParams& params = FParamsInfo;
  return {
      {cPhNow, [=] { return FormatDateTimeText(now(), locale); }},
      {cPhDatum, [=] { return FormatShortDate(now().date(), locale); }},
      {cPhDateiaenderungdatum,
       [&info, locale] { return FormatLongTime(info.ModificationDate.toLocalTime().time(), locale); }},
      {cPhDateidatum, [&info, locale] { return FormatDateTimeText(info.CreationDate.toLocalTime(), locale); }},
      {cPhDateiname, [&info] { return info.PdfFileName; }},
      {cPhHostname, [this] { return FSources.ComputerName ? FSources.ComputerName() : QString(); }},
      {cPhWindowsUser, [this] { return FSources.AccountName ? FSources.AccountName() : QString(); }},
      {cPhWindowsUserFull, [userNames] { return userNames().Full; }},
      {cPhUserLastName, [userNames] { return userNames().Last; }},
      {cPhUserFirstName, [userNames] { return userNames().First; }},
      {cPhPDFPageCount, [&info] { return QString::number(info.PDFPageCount); }},
      {cPhPDFProducer, [&info] { return info.Producer; }},
      {cPhPDFApplication, [&info] { return info.Application; }},
      {cPhPDFPixelFormat, [&info] { return info.PixelFormat; }},
      {cPhPDFResolution, [&info] { return info.PDFResolution; }},
      {cPhPDFSignReason, [&info] { return info.SignGrund; }},
      {cPhParScanner, [&params] { return params.PScanner; }},
      {cPhParScannerApp, [&params] { return params.PScannerApp; }},
      {cPhVerfahrensUUID, [this] { return FSources.NewGuid ? FSources.NewGuid() : NewGuidText(); }},
  };
}

QString TDM::VarStringReplace(const QString& text, bool& change) {
  const QString result = ExpandPlaceholders(text, PlaceholderTable());
  // Compares the texts, so a placeholder whose value equals its own spelling does not count as a
  // change.
  change = result != text;
  return result;
}

QString TDM::VarOutStringReplace(const QString& outString, const QString& eingabeStr) {
  std::vector<TPlaceholder> table = PlaceholderTable();
  // The function holds only a reference to eingabeStr, which is enough because the table is used
  // up before this call returns.
  table.insert(table.begin(), TPlaceholder{cPhEingabe, [&eingabeStr] { return eingabeStr; }});
  return ExpandPlaceholders(outString, table);
}

}  // namespace orvo

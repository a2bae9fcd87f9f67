// The data module's tables, the loading of the data files, per-user values
// and the dialogs' settings.

#include "app/data/client_routines.h"
#include "app/data/data_module.h"
#include "tests/datamod/datamod_fixtures.h"
#include "tests/datamod/save_failures.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

using namespace orvo;
using namespace datamodtest;

namespace {

QString Str(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Builds the argument list a module is started with. The program path fills the first place, so
// the folder lands in the one the module checks for its data folder.
QStringList Args(const QString& folder) { return {QStringLiteral("/usr/bin/folivex"), folder}; }

// The attribute rows in table order.
QStringList IndexNames(TMemData& table) {
  QStringList names;
  // Rows are read by their visible position, so an active sort order would show up in the result.
  // The checks on file order rely on that.
  for (int i = 0; i < table.RecordCount(); ++i)
    names << table.VisibleValue(i, table.FieldByName("IndexName")).toString();
  return names;
}

struct TFieldCase {
  const char* Name;
  TFieldType Type;
  // 0 leaves the size unchecked, as the tables below do for memo, boolean and integer fields.
  int Size;
};

// Compares a table's layout with a list, position by position. Entry i is held against field i + 1
// because RecId takes place 0, so the eleven data fields need a FieldCount of 12. The count is
// asserted first: on a mismatch the helper returns before the loop can ask for a field that isn't
// there. That return ends only the helper, and the calling test goes on.
void ExpectFields(TMemData& table, const std::vector<TFieldCase>& expected) {
  ASSERT_EQ(table.FieldCount(), int(expected.size()) + 1);  // RecId first
  for (size_t i = 0; i < expected.size(); ++i) {
    const TField* f = table.Fields(int(i) + 1);
    EXPECT_EQ(f->FieldName(), QLatin1String(expected[i].Name)) << i;
    EXPECT_EQ(f->DataType(), expected[i].Type) << expected[i].Name;
    if (expected[i].Size) {
      EXPECT_EQ(f->Size(), expected[i].Size) << expected[i].Name;
    }
  }
}

}  // namespace

TEST(DataModule, TablesAreCreatedEmptyReadOnlyWithTheirFieldsInFileOrder) {
  TDM dm(QStringList{QStringLiteral("/usr/bin/folivex")});
  // The global accessor must give the module just built, not a copy of it.
  EXPECT_EQ(DM(), &dm);
  for (TMemData* t : {&dm.MemData(), &dm.MemDataConfig()}) {
    EXPECT_TRUE(t->Active());
    EXPECT_TRUE(t->ReadOnly());
    EXPECT_TRUE(t->IsEmpty());
  }
  EXPECT_EQ(dm.MemData().SortedFields(), QStringLiteral("Sort"));
  // Being named as the sort field is not enough: an index over "Sort" has to exist as well.
  ASSERT_NE(dm.MemData().Indexes().GetIndexByField(dm.MemData().FieldByName("Sort")), nullptr);

  // The order counts as much as the names. Two swapped fields fail here even though both are
  // present, so a new field must be entered at its real position.
  ExpectFields(dm.MemData(), {{"IndexName", ftString, 50},
                              {"Textin", ftString, 128},
                              {"InputDescription", ftString, 75},
                              {"Textout", ftString, 128},
                              {"Values", ftMemo, 0},
                              {"Required", ftBoolean, 0},
                              {"Show", ftBoolean, 0},
                              {"Documentation", ftMemo, 0},
                              {"Sort", ftShortint, 0},
                              {"Use", ftBoolean, 0},
                              {"SystemIndex", ftBoolean, 0}});
  ExpectFields(dm.MemDataConfig(), {{"SourcePath", ftString, 256},
                                    {"DestinationPath", ftString, 256},
                                    {"Footer", ftMemo, 0},
                                    {"Header", ftMemo, 0},
                                    {"DelSource", ftBoolean, 0},
                                    {"Cert", ftString, 256},
                                    {"CertPass", ftString, cCertPassFieldSize},
                                    {"CertLocation", ftString, 50},
                                    {"VerfyFile", ftBoolean, 0},
                                    {"MaxHours", ftInteger, 0},
                                    {"VerifyMsg", ftMemo, 0},
                                    {"CertFingerprint", ftString, 64},
                                    {"CertGrund", ftString, 128},
                                    {"CertKontakt", ftString, 128},
                                    {"CertTSLURL", ftString, 128},
                                    {"CertTimeOutTSLSRV", ftInteger, 0},
                                    {"CertUsePFX", ftBoolean, 0},
                                    {"CertUseCertStore", ftBoolean, 0},
                                    {"TVFormat", ftSmallint, 0}});
}

TEST(DataModule, NewSettingsRowGetsTheDefaults) {
  TDM dm(QStringList{QStringLiteral("/usr/bin/folivex")});
  TMemData& config = dm.MemDataConfig();
  // Both tables start read-only, so the lock is lifted before a row can be added.
  config.SetReadOnly(false);
  config.Append();
  config.Post();
  EXPECT_EQ(config.FieldByName("CertTimeOutTSLSRV")->AsInteger(), 2000);
  for (const char* name : {"CertUsePFX", "CertUseCertStore"}) {
    // The null check tells a stored false apart from a value that was never set, which the next
    // check alone might not do.
    EXPECT_FALSE(config.FieldByName(name)->IsNull()) << name;
    EXPECT_FALSE(config.FieldByName(name)->AsBoolean()) << name;
  }
  // This field gets no default: a new row leaves it null, unlike the three above.
  EXPECT_TRUE(config.FieldByName("TVFormat")->IsNull());
}

TEST(DataModule, DataFolderComesFromAnExistingFirstArgument) {
  orvotest::TempDir dir;
  const QString folder = Str(dir.Path());
  {
    // Each module lives in its own block, because the data folder it sets is shared by the whole
    // program and is cleared when the module ends.
    TDM dm(Args(folder));
    EXPECT_EQ(DataDir(), folder + "/");
  }
  EXPECT_TRUE(DataDir().isEmpty()) << "cleared with the module";
  {
    TDM dm(Args(folder + "/"));
    // A slash already at the end is not doubled, so both spellings of the folder give the same
    // text.
    EXPECT_EQ(DataDir(), folder + "/");
  }
  {
    // No folder: the files are sought beside the program.
    TDM dm(Args(folder + "/missing"));
    EXPECT_TRUE(DataDir().isEmpty());
    QString error;
    // The load has to fail for its message to be seen. The message must hold the full path beside
    // the test program, which proves where the file was sought.
    EXPECT_FALSE(dm.LoadDataFromFile(QString(), error));
    EXPECT_TRUE(error.contains(QDir(QCoreApplication::applicationDirPath()).filePath(cDataFileName)))
        << error.toStdString();
  }
  {
    // An argument of the form name=value is no existing folder, so it must not be taken for the
    // data folder.
    TDM dm(Args(QStringLiteral("File=x.pdf")));
    EXPECT_TRUE(DataDir().isEmpty());
  }
}

TEST(DataModule, LoadsAPairWrittenByTheTableLayerInFileOrder) {
  orvotest::TempDir dir;
  const QString folder = Str(dir.Path());
  // Sort values against file order: the rows must keep file order.
  WriteDataFile(folder + "/Data.orvo", {{"Zweites", "{Dateiname}", 5}, {"Erstes", "", 1}, {"Drittes", "x", 3}});
  WriteConfigFile(folder + "/Config.orvo", "Kopf", "");
  TDM dm(Args(folder));
  QString error;
  ASSERT_TRUE(dm.LoadDataFromFile(QString(), error)) << error.toStdString();
  EXPECT_TRUE(error.isEmpty());
  // Sorted by the values 5, 1 and 3 the rows would read Erstes, Drittes, Zweites, so this order
  // can only come from the file.
  EXPECT_EQ(IndexNames(dm.MemData()), QStringList({"Zweites", "Erstes", "Drittes"}));
  // A new module sorts by "Sort"; a successful load has to drop that, or the rows would be shown
  // rearranged.
  EXPECT_TRUE(dm.MemData().SortedFields().isEmpty());
  EXPECT_EQ(FirstValue(dm.MemData(), "Textin"), QStringLiteral("{Dateiname}"));
  EXPECT_EQ(dm.MemDataConfig().RecordCount(), 1);
  EXPECT_EQ(FirstValue(dm.MemDataConfig(), "Header"), QStringLiteral("Kopf"));
  // The fixture writes 1500 while a new row defaults to 2000, so this value shows that the field
  // was read from the file.
  EXPECT_EQ(FirstValue(dm.MemDataConfig(), "CertTimeOutTSLSRV"), QStringLiteral("1500"));
  // The load has to fill both tables and still leave them locked against edits.
  EXPECT_TRUE(dm.MemData().ReadOnly());
  EXPECT_TRUE(dm.MemDataConfig().ReadOnly());
}

// A broken pair never replaces what the module holds: neither table changes,
// the result is false and the message names the file.
TEST(DataModule, MissingTruncatedOrCorruptFileLeavesBothTablesAlone) {
  struct TCase {
    const char* Name;
    const char* BadFile;
    // Damages the file at the given path. It runs after both files were written whole, so each
    // case has exactly one bad file.
    std::function<void(const QString& path)> Break;
  };
  // Makes a step that shortens a file. Zero or more is the number of bytes kept from the start,
  // and a negative number is taken off the end: for a file of 500 bytes, cut(5) keeps 5 and
  // cut(-3) keeps 497.
  auto cut = [](qsizetype keep) {
    return [keep](const QString& path) {
      QByteArray data = ReadAll(path);
      WriteAll(path, data.left(keep < 0 ? data.size() + keep : keep));
    };
  };
  // A field table whose name length no stream can have.
  QByteArray corrupt("Ver");
  const double version = 1.91;
  // The eight bytes are copied as the machine holds them, so the header has the byte order of the
  // machine running the test.
  corrupt.append(reinterpret_cast<const char*>(&version), 8);
  corrupt.append(QByteArray::fromHex("01000000" "32000000" "0100" "2c01"));
  corrupt.append(QByteArray(300, 'A'));
  // BadFile has to name the file that Break damages, since the error message is searched for that
  // name.
  const std::vector<TCase> cases = {
      {"config missing", "Config.orvo", [](const QString& p) { QFile::remove(p); }},
      {"data missing", "Data.orvo", [](const QString& p) { QFile::remove(p); }},
      {"config cut inside its record", "Config.orvo", cut(-3)},
      {"data cut inside its last record", "Data.orvo", cut(-2)},
      {"data cut inside the field table", "Data.orvo", cut(20)},
      {"config cut inside the signature", "Config.orvo", cut(5)},
      {"config empty", "Config.orvo", cut(0)},
      {"config with a corrupt field table", "Config.orvo", [corrupt](const QString& p) { WriteAll(p, corrupt); }},
      {"data is a folder", "Data.orvo",
       [](const QString& p) {
         // The file must go first: a folder can't be created under a name that a file still holds.
         QFile::remove(p);
         QDir().mkpath(p);
       }},
  };

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Before any load: the tables stay empty and keep the sort order. (The
    // data folder is program-wide: one module at a time.)
    {
      orvotest::TempDir other;
      const QString otherFolder = Str(other.Path());
      WriteDataFile(otherFolder + "/Data.orvo", {{"B1", "", 1}});
      WriteConfigFile(otherFolder + "/Config.orvo", "Kopf B", "");
      c.Break(otherFolder + "/" + c.BadFile);
      // This module ends with the block, before the second half of the case builds its own on
      // another folder.
      TDM fresh(Args(otherFolder));
      QString error;
      EXPECT_FALSE(fresh.LoadDataFromFile(QString(), error));
      EXPECT_TRUE(fresh.MemData().IsEmpty());
      EXPECT_TRUE(fresh.MemDataConfig().IsEmpty());
      // A successful load clears the sort order, so finding it still set shows that the failed one
      // stopped before touching the table.
      EXPECT_EQ(fresh.MemData().SortedFields(), QStringLiteral("Sort"));
      EXPECT_TRUE(error.contains(QLatin1String(c.BadFile))) << error.toStdString();
    }

    orvotest::TempDir dir;
    const QString folder = Str(dir.Path());
    WriteDataFile(folder + "/Data.orvo", {{"A1", "", 1}, {"A2", "", 2}});
    WriteConfigFile(folder + "/Config.orvo", "Kopf A", "");
    TDM dm(Args(folder));

    QString error;
    // The pair must load whole first, otherwise the checks after the failure would have no old
    // contents to compare with.
    ASSERT_TRUE(dm.LoadDataFromFile(QString(), error)) << error.toStdString();
    // A second pair replaces the first in the same folder, broken.
    WriteDataFile(folder + "/Data.orvo", {{"B1", "", 1}});
    WriteConfigFile(folder + "/Config.orvo", "Kopf B", "");
    c.Break(folder + "/" + c.BadFile);
    EXPECT_FALSE(dm.LoadDataFromFile(QString(), error));
    EXPECT_TRUE(error.contains(QLatin1String(c.BadFile))) << error.toStdString();
    // The message handed back is also kept in the module, and the two must agree.
    EXPECT_EQ(dm.LastLoadError(), error);
    // In the cases where only the config is bad, the new data file with B1 is whole. Seeing A1 and
    // A2 shows that its rows were not taken over before the other file had been read.
    EXPECT_EQ(IndexNames(dm.MemData()), QStringList({"A1", "A2"}));
    EXPECT_EQ(FirstValue(dm.MemDataConfig(), "Header"), QStringLiteral("Kopf A"));
  }
}

TEST(DataModule, PerUserValuesKeepTheOldTextWhenMissingOrEmpty) {
  TDM dm(QStringList{QStringLiteral("/usr/bin/folivex")});
  struct TCase {
    const char* Name;
    const char* Stored;  // nullptr: never written
    const char* Expected;
  };
  // The last name holds a slash and a backslash. Its value must still be found under the same
  // name, whatever the store uses to separate its keys.
  const TCase cases[] = {
      {"Rechnungsnummer", "R-2026-17", "R-2026-17"},
      {"Kostenstelle", nullptr, "alt"},
      {"Bemerkung", "", "alt"},
      {"Pfad/mit\\Trennern", "wert", "wert"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A null pointer skips the write, which gives the case of a name never stored. An empty string
    // is written, and must have the same outcome.
    if (c.Stored) dm.SaveStrToReg(QString::fromUtf8(c.Name), QString::fromUtf8(c.Stored));
    // The argument serves both ways: it brings the old text in and is overwritten only by a stored
    // value that isn't empty.
    QString s = QStringLiteral("alt");
    dm.LoadStrFromReg(QString::fromUtf8(c.Name), s);
    EXPECT_EQ(s, QString::fromUtf8(c.Expected));
  }
  // Stored where the check program's other per-user values live.
  EXPECT_EQ(RegReadString(cRegKeyOrvo, QStringLiteral("Rechnungsnummer")), QStringLiteral("R-2026-17"));
}

TEST(DataModule, DialogSettings) {
  TDM dm(QStringList{QStringLiteral("/usr/bin/folivex")});
  const TFileDialogSettings& open = dm.OpenDialog();
  EXPECT_EQ(open.DefaultExt, QStringLiteral("pdf"));
  EXPECT_EQ(open.FileName, QStringLiteral("Data"));
  EXPECT_EQ(open.Filter, QStringLiteral("PDF|*.pdf"));
  EXPECT_EQ(open.Options, ofHideReadOnly | ofFileMustExist | ofEnableSizing);
  // The filter text alternates label and pattern, split by bars. Each pattern also appears in
  // upper case, so "*.pdf" becomes "*.pdf *.PDF" and files with either spelling are listed.
  EXPECT_EQ(open.NameFilters(), QStringList({"PDF (*.pdf *.PDF)"}));
  const TFileDialogSettings& save = dm.SaveDialog();
  EXPECT_EQ(save.DefaultExt, QStringLiteral("orvo"));
  EXPECT_EQ(save.FileName, QStringLiteral("Config"));
  EXPECT_EQ(save.Options, ofOverwritePrompt | ofHideReadOnly | ofEnableSizing);
  EXPECT_EQ(save.NameFilters(), QStringList({"Orvo Files (*.orvo *.ORVO)"}));

  TFileDialogSettings several;
  several.Filter = QStringLiteral("Bilder|*.png;*.JPG|Alle|*.*");
  // Patterns split by semicolons become a list split by blanks. "*.png" gains "*.PNG", while
  // "*.JPG" and "*.*" equal their own upper-case form and are not entered twice.
  EXPECT_EQ(several.NameFilters(), QStringList({"Bilder (*.png *.PNG *.JPG)", "Alle (*.*)"}));
}

// Saving the pair is all or nothing. For every way a save can fail, both
// files are afterwards byte for byte what they were, the tables still hold
// the edits, and the message says what failed; then the same save succeeds.
TEST(DataModuleSave, PairIsAllOrNothing) {
  using savefailures::TKind;
  for (const TKind kind : {TKind::FolderNotWritable, TKind::ConfigIsAFolder, TKind::KeyFileUnsafe, TKind::SizeLimit,
                           TKind::SmallTmpfs}) {
    SCOPED_TRACE(savefailures::Name(kind));
    orvotest::TempDir dir;
    const QString folder = Str(dir.Path() / "data");
    QDir().mkpath(folder);
    // The key file lies beside the data folder, not in it, because the folder is later checked to
    // hold exactly the two data files.
    const QString keyFile = Str(dir.Path() / "site.key");
    WriteKeyFile(keyFile);
    UseKeyFile(keyFile);
    // The pair as an older editor left it: a plain password in "Config.orvo".
    const QString fixture = Str(dir.Path() / "fixture");
    QDir().mkpath(fixture);
    WriteDataFile(fixture + "/Data.orvo", {{"Rechnungsnummer", "", 1}, {"Kostenstelle", "", 2}});
    WriteConfigFile(fixture + "/Config.orvo", "Kopf", "alt-geheim");
    // These bytes are the reference for the comparison after the failed save. They come from the
    // fixture folder, which the save never touches.
    const std::map<QString, QByteArray> files = {{"Data.orvo", ReadAll(fixture + "/Data.orvo")},
                                                 {"Config.orvo", ReadAll(fixture + "/Config.orvo")}};

    TDM dm(Args(folder));
    QString error;
    {
      // Loaded before the situation arises.
      for (const auto& [name, data] : files) WriteAll(folder + "/" + name, data);
      ASSERT_TRUE(dm.LoadDataFromFile(QString(), error)) << error.toStdString();
    }
    // Edits: a row with a large memo, and a new header.
    TMemData& data = dm.MemData();
    TMemData& config = dm.MemDataConfig();
    data.SetReadOnly(false);
    config.SetReadOnly(false);
    data.Append();
    data.FieldByName("IndexName")->SetAsString("Neu");
    data.FieldByName("Documentation")->SetAsString(QString(200000, QLatin1Char('d')));
    data.Post();
    config.First();
    config.Edit();
    config.FieldByName("Header")->SetAsString("Neuer Kopf");
    // The edits are posted, so they are part of the tables when the save starts, and must still be
    // there after it fails.
    config.Post();

    savefailures::TSituation situation;
    std::string skip;
    // Some machines can't produce every situation. The reason is printed and the loop goes on, so
    // one missing condition doesn't keep the other kinds from being tested.
    if (!situation.Arrange(kind, folder, files, keyFile, skip)) {
      std::cout << "[ SKIPPED  ] " << savefailures::Name(kind) << ": " << skip << "\n";
      continue;
    }
    EXPECT_FALSE(dm.SaveDataFiles(folder, error));
    EXPECT_FALSE(error.isEmpty());
    std::cout << "  " << savefailures::Name(kind) << ": " << error.toStdString() << "\n";
    // The situation is lifted before the files are looked at, so the comparison reads the folder
    // under normal conditions.
    situation.Restore();
    EXPECT_EQ(ReadAll(folder + "/Data.orvo"), files.at("Data.orvo"));
    // Here no config file exists whose bytes could be compared. Instead the folder standing in its
    // place must have kept its subfolder.
    if (kind == TKind::ConfigIsAFolder) {
      EXPECT_TRUE(QFileInfo(folder + "/Config.orvo/inhalt").isDir());
    } else {
      EXPECT_EQ(ReadAll(folder + "/Config.orvo"), files.at("Config.orvo"));
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"Config.orvo", "Data.orvo"}))
        << "no temporary file stays behind";
    // The row "Neu" exists only in memory at this point. Losing it would mean that a failed save
    // had also cost the user the edits.
    EXPECT_EQ(IndexNames(data), (QStringList{"Rechnungsnummer", "Kostenstelle", "Neu"}));
    EXPECT_EQ(FirstValue(config, "Header"), "Neuer Kopf");
    EXPECT_TRUE(data.Active() && config.Active());

    // The cause removed, the same save goes through.
    if (kind == TKind::ConfigIsAFolder) QDir(folder + "/Config.orvo").removeRecursively();
    if (kind == TKind::SmallTmpfs) continue;  // the disk stays full
    // Nothing is edited or loaded again in between, which shows that the failure left the module
    // able to save.
    ASSERT_TRUE(dm.SaveDataFiles(folder, error)) << error.toStdString();
    // A second module reads the pair back, so the checks below rest on the files and not on what
    // the first module holds in memory.
    TDM again(Args(folder));
    ASSERT_TRUE(again.LoadDataFromFile(QString(), error)) << error.toStdString();
    EXPECT_EQ(IndexNames(again.MemData()), (QStringList{"Rechnungsnummer", "Kostenstelle", "Neu"}));
    EXPECT_EQ(FirstValue(again.MemDataConfig(), "Header"), "Neuer Kopf");
    // The password was loaded as plain text, and the save has to turn it into the protected form
    // without being asked.
    EXPECT_TRUE(IsProtectedCertPass(FirstValue(again.MemDataConfig(), "CertPass")));
  }
  // The setting outlives this test, and its key file vanishes with the temporary folder, so the
  // path is emptied for whatever runs next.
  UseKeyFile(QString());
}

// A pair saved into a folder that held none: when the second file fails,
// the first does not stay behind alone.
TEST(DataModuleSave, NoLoneNewFileAfterAFailure) {
  orvotest::TempDir dir;
  const QString folder = Str(dir.Path());
  // A folder that isn't empty stands where the config file belongs, so that file can't be put in
  // place while nothing hinders "Data.orvo".
  ASSERT_TRUE(QDir().mkpath(folder + "/Config.orvo/inhalt"));
  TDM dm(Args(folder));
  QString error;
  EXPECT_FALSE(dm.SaveDataFiles(folder, error));
  EXPECT_TRUE(error.contains("Config.orvo")) << error.toStdString();
  // The listing includes hidden entries, so a leftover temporary file would be noticed as well as
  // a lone "Data.orvo".
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"Config.orvo"});
}

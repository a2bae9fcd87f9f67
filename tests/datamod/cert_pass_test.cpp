// The certificate password at rest: never in the clear in "Config.orvo",
// readable with the site key by another program, older plain values still
// used, damaged or foreign values refused.

#include "app/data/cert_pass.h"
#include "app/data/client_routines.h"
#include "app/data/data_module.h"
#include "tests/datamod/datamod_fixtures.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvo;
using namespace datamodtest;

namespace {

QString Str(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

QStringList Args(const QString& folder) { return {QStringLiteral("/usr/bin/orvoconfig"), folder}; }

// What a second program finds as password in the folder's data files.
orvotest::ProcessResult ReadInOtherProcess(const QString& folder) {
  return orvotest::Run(QCoreApplication::applicationFilePath(), {QStringLiteral("--read-certpass"), folder});
}

// Counts the lines of the file that hold the text, as grep does.
std::string GrepCount(const QString& text, const QString& file) {
  return orvotest::Run(QStringLiteral("grep"), {QStringLiteral("-c"), QStringLiteral("-F"), text, file}).out;
}

class CertPass : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = Str(dir.Path());
    keyFile = folder + "/site.key";
    WriteKeyFile(keyFile);
    UseKeyFile(keyFile);
  }
  void TearDown() override { UseKeyFile(QString()); }

  orvotest::TempDir dir;
  QString folder;
  QString keyFile;
};

}  // namespace

TEST_F(CertPass, SavedConfigHoldsNoPlainPasswordAndOpensInAnotherProcess) {
  ORVO_REQUIRE_TOOL("grep");
  const QString password = QStringLiteral("Zert-Kennwort 2026!");
  // An older pair: plain password in the narrower field.
  WriteDataFile(folder + "/Data.orvo", {{"Rechnungsnummer", "", 1}});
  WriteConfigFile(folder + "/Config.orvo", "Kopf", password, 75);
  ASSERT_EQ(GrepCount(password, folder + "/Config.orvo"), "1\n") << "the fixture holds it in the clear";

  TDM dm(Args(folder));
  QString error;
  ASSERT_TRUE(dm.LoadDataFromFile(QString(), error)) << error.toStdString();
  {
    // The older plain value is read and used.
    TCertSecret plain;
    ASSERT_TRUE(dm.GetCertPass(plain, error)) << error.toStdString();
    EXPECT_EQ(plain.Bytes(), password.toUtf8());
  }

  ASSERT_TRUE(dm.SaveConfigToFile(folder + "/Config.orvo", error)) << error.toStdString();
  EXPECT_EQ(GrepCount(password, folder + "/Config.orvo"), "0\n");
  EXPECT_EQ(GrepCount(QStringLiteral("Kennwort"), folder + "/Config.orvo"), "0\n");
  const QString stored = FirstValue(dm.MemDataConfig(), "CertPass");
  EXPECT_TRUE(stored.startsWith(QLatin1String("ORVOENC1:"))) << stored.toStdString();
  EXPECT_TRUE(dm.MemDataConfig().ReadOnly()) << "the table's state is kept";

  const auto child = ReadInOtherProcess(folder);
  EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
  EXPECT_EQ(child.out, password.toStdString());

  // A second save leaves the protected value as it is.
  ASSERT_TRUE(dm.SaveConfigToFile(folder + "/Config.orvo", error)) << error.toStdString();
  EXPECT_EQ(FirstValue(dm.MemDataConfig(), "CertPass"), stored);
  // And other fields survive the round trip.
  TDM again(Args(folder));
  ASSERT_TRUE(again.LoadDataFromFile(QString(), error)) << error.toStdString();
  EXPECT_EQ(FirstValue(again.MemDataConfig(), "Header"), QStringLiteral("Kopf"));
  EXPECT_EQ(FirstValue(again.MemDataConfig(), "CertPass"), stored);
}

// Without any key file an older plain password stays as it was: the save
// goes through, the value is neither lost nor newly protected, and the
// notice says so. A key file that exists but is unusable refuses the save.
TEST_F(CertPass, WithoutKeyFileAnOlderPlainPasswordIsKeptAsItWas) {
  const QString password = QStringLiteral("geheim");
  WriteDataFile(folder + "/Data.orvo", {});
  WriteConfigFile(folder + "/Config.orvo", "Kopf", password);
  TDM dm(Args(folder));
  QString error, notice;
  ASSERT_TRUE(dm.LoadDataFromFile(QString(), error)) << error.toStdString();

  const QString missing = folder + "/no-such.key";
  UseKeyFile(missing);
  ASSERT_TRUE(CertPassKeyMissing() || QFile::exists(cDefaultCertPassKeyFile));
  if (!CertPassKeyMissing()) GTEST_SKIP() << "this machine has a site key at " << cDefaultCertPassKeyFile.toStdString();
  ASSERT_TRUE(dm.SaveConfigToFile(folder + "/Other.orvo", error, &notice)) << error.toStdString();
  EXPECT_TRUE(notice.contains(missing)) << notice.toStdString();
  EXPECT_EQ(FirstValue(dm.MemDataConfig(), "CertPass"), password) << "the table is as it was";
  {
    TMemData copy;
    DefineConfigFields(copy);
    copy.LoadFromBinaryFile(folder + "/Other.orvo");
    EXPECT_EQ(FirstValue(copy, "CertPass"), password);
  }

  // A key file that is there but unsafe: nothing is written.
  const QByteArray before = ReadAll(folder + "/Config.orvo");
  WriteKeyFile(missing);
  QFile::setPermissions(missing, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
  EXPECT_FALSE(dm.SaveConfigToFile(folder + "/Config.orvo", error, &notice));
  EXPECT_TRUE(error.contains("chmod 0640")) << error.toStdString();
  EXPECT_EQ(ReadAll(folder + "/Config.orvo"), before) << "nothing was written";
  QFile::remove(missing);

  // An empty password needs no key.
  dm.MemDataConfig().SetReadOnly(false);
  dm.MemDataConfig().First();
  dm.MemDataConfig().Edit();
  dm.MemDataConfig().FieldByName("CertPass")->SetAsString(QString());
  dm.MemDataConfig().Post();
  EXPECT_TRUE(dm.SaveConfigToFile(folder + "/Config.orvo", error)) << error.toStdString();

  // A protected value with its key gone: the check program cannot sign.
  UseKeyFile(keyFile);
  WriteConfigFile(folder + "/Config.orvo", "Kopf", password);
  ASSERT_TRUE(dm.LoadDataFromFile(QString(), error));
  ASSERT_TRUE(dm.SaveConfigToFile(folder + "/Config.orvo", error)) << error.toStdString();
  UseKeyFile(missing);
  TCertSecret plain;
  EXPECT_FALSE(dm.GetCertPass(plain, error));
  EXPECT_TRUE(plain.IsEmpty());
  EXPECT_TRUE(error.contains(missing)) << error.toStdString();
  const auto child = ReadInOtherProcess(folder);
  EXPECT_EQ(child.exitCode, 2) << child.out;
  EXPECT_NE(child.out.find(missing.toStdString()), std::string::npos) << child.out;
}

TEST_F(CertPass, EnteredPasswordGoesIntoTheTableOnlyProtected) {
  ORVO_REQUIRE_TOOL("grep");
  // Characters the table's code page cannot hold survive, as they are
  // encrypted before they reach the table.
  const QString password = QStringLiteral("пароль-Kennwört€");
  WriteDataFile(folder + "/Data.orvo", {});
  TDM dm(Args(folder));
  QString error;
  ASSERT_TRUE(dm.SetCertPass(password, error)) << error.toStdString();
  EXPECT_EQ(dm.MemDataConfig().RecordCount(), 1) << "the empty table got its row";
  EXPECT_TRUE(dm.MemDataConfig().ReadOnly());
  const QString stored = FirstValue(dm.MemDataConfig(), "CertPass");
  EXPECT_TRUE(IsProtectedCertPass(stored)) << stored.toStdString();
  ASSERT_TRUE(dm.SaveConfigToFile(folder + "/Config.orvo", error)) << error.toStdString();
  EXPECT_EQ(GrepCount(password, folder + "/Config.orvo"), "0\n");
  const auto child = ReadInOtherProcess(folder);
  EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
  EXPECT_EQ(QString::fromStdString(child.out), password);

  // While the row is being edited, the value joins that edit.
  TMemData& config = dm.MemDataConfig();
  config.SetReadOnly(false);
  config.Edit();
  ASSERT_TRUE(dm.SetCertPass(QStringLiteral("zweites"), error)) << error.toStdString();
  EXPECT_EQ(config.State(), dsEdit);
  config.Post();
  TCertSecret plain;
  ASSERT_TRUE(dm.GetCertPass(plain, error)) << error.toStdString();
  EXPECT_EQ(plain.Bytes(), QByteArray("zweites"));

  // Without the key nothing changes.
  const QString before = FirstValue(config, "CertPass");
  UseKeyFile(folder + "/no-such.key");
  EXPECT_FALSE(dm.SetCertPass(QStringLiteral("drittes"), error));
  EXPECT_TRUE(error.contains(folder + "/no-such.key")) << error.toStdString();
  EXPECT_EQ(FirstValue(config, "CertPass"), before);
  EXPECT_EQ(config.State(), dsBrowse);
}

TEST_F(CertPass, DamagedOrForeignValuesAreRefusedNeverTakenAsPlain) {
  QString stored, error;
  ASSERT_TRUE(ProtectCertPass(QStringLiteral("Kennwort"), keyFile, stored, error)) << error.toStdString();
  const QByteArray raw = QByteArray::fromBase64(stored.mid(9).toLatin1());
  auto withRaw = [](QByteArray bytes) { return QStringLiteral("ORVOENC1:") + QString::fromLatin1(bytes.toBase64()); };
  auto flip = [&](qsizetype at) {
    QByteArray b = raw;
    b[at] = char(b[at] ^ 0x01);
    return withRaw(b);
  };
  const QString otherKey = folder + "/other.key";
  WriteKeyFile(otherKey);

  struct TCase {
    const char* Name;
    QString Stored;
    QString Key;
  };
  const std::vector<TCase> cases = {
      {"nonce changed", flip(0), keyFile},
      {"ciphertext changed", flip(12), keyFile},
      {"tag changed", flip(raw.size() - 1), keyFile},
      {"cut", withRaw(raw.left(raw.size() - 1)), keyFile},
      {"shorter than nonce and tag", withRaw(raw.left(20)), keyFile},
      {"marker only", QStringLiteral("ORVOENC1:"), keyFile},
      {"not base64", QStringLiteral("ORVOENC1:#*!"), keyFile},
      {"another site's key", stored, otherKey},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCertSecret plain;
    plain.Assign(QByteArray("left over"));
    QString message;
    EXPECT_FALSE(UnprotectCertPass(c.Stored, c.Key, plain, message));
    EXPECT_TRUE(plain.IsEmpty());
    EXPECT_FALSE(message.isEmpty());
  }
  TCertSecret plain;
  ASSERT_TRUE(UnprotectCertPass(stored, keyFile, plain, error)) << error.toStdString();
  EXPECT_EQ(plain.Bytes(), QByteArray("Kennwort"));
}

TEST_F(CertPass, KeyFileForms) {
  QByteArray key = ReadAll(keyFile);
  struct TCase {
    const char* Name;
    QByteArray Content;  // empty with Missing: no file
    bool Ok;
    bool Missing = false;
  };
  const std::vector<TCase> cases = {
      {"32 raw bytes", key, true},
      {"hexadecimal with line end", key.toHex() + "\n", true},
      {"upper-case hexadecimal", key.toHex().toUpper(), true},
      {"hexadecimal with blanks", "  " + key.toHex() + " \n", false},
      {"hexadecimal with two line ends", key.toHex() + "\n\n", false},
      {"32 printable characters: a passphrase", QByteArray("correct horse battery staple 123"), false},
      {"31 raw bytes", key.left(31), false},
      {"33 raw bytes", key + "x", false},
      {"63 hexadecimal digits", key.toHex().left(63), false},
      {"not hexadecimal", QByteArray(64, 'z'), false},
      {"empty file", QByteArray(), false},
      {"a large file", QByteArray(4096, 'a'), false},
      {"missing", QByteArray(), false, true},
  };
  QString stored, error;
  ASSERT_TRUE(ProtectCertPass(QStringLiteral("Kennwort"), keyFile, stored, error)) << error.toStdString();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = folder + "/case.key";
    QFile::remove(path);
    if (!c.Missing) {
      WriteAll(path, c.Content);
      QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
    TCertSecret loaded;
    QString message;
    EXPECT_EQ(LoadCertPassKey(path, loaded, message), c.Ok) << message.toStdString();
    if (c.Ok) {
      EXPECT_EQ(loaded.Bytes(), key);
      // The same key in either form opens the value.
      TCertSecret plain;
      EXPECT_TRUE(UnprotectCertPass(stored, path, plain, message)) << message.toStdString();
    } else {
      EXPECT_TRUE(message.contains(path)) << message.toStdString();
    }
  }
}

// What the key file is, not only what it holds: links, FIFOs (which used to
// hang every password operation), folders, files others may read or change,
// or that belong to someone else are refused with a message.
TEST_F(CertPass, KeyFileIsOpenedSafely) {
  const QByteArray key = ReadAll(keyFile);
  const std::string dirPath = dir.Path().string();
  struct TCase {
    const char* Name;
    std::function<bool(const QString&)> Make;  // false: cannot be made here
    const char* Reason;
  };
  auto file = [&](QFile::Permissions perms) {
    return [&, perms](const QString& path) {
      WriteAll(path, key);
      return QFile::setPermissions(path, perms);
    };
  };
  const auto rw = QFile::ReadOwner | QFile::WriteOwner;
  const std::vector<TCase> cases = {
      {"owner only", file(rw), nullptr},
      {"group may read (0640)", file(rw | QFile::ReadGroup), nullptr},
      {"everybody may read", file(rw | QFile::ReadGroup | QFile::ReadOther), "chmod 0640"},
      {"everybody may change", file(rw | QFile::WriteOther), "chmod 0640"},
      {"symbolic link to a good key", [&](const QString& path) { return QFile::link(keyFile, path); },
       "Verknüpfung"},
      {"FIFO", [](const QString& path) { return mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
       "keine gewöhnliche Datei"},
      {"folder", [](const QString& path) { return mkdir(QFile::encodeName(path).constData(), 0700) == 0; },
       "keine gewöhnliche Datei"},
      {"belongs to another user",
       [&](const QString& path) {
         WriteAll(path, key);
         QFile::setPermissions(path, rw);
         return chown(QFile::encodeName(path).constData(), 54321, 54321) == 0;
       },
       "gehört weder root noch diesem Benutzer"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = folder + "/kind.key";
    std::filesystem::remove_all(dirPath + "/kind.key");
    if (!c.Make(path)) {
      if (std::string(c.Name) == "belongs to another user") continue;  // needs root to give files away
      FAIL() << "fixture";
    }
    TCertSecret loaded;
    QString message;
    const bool ok = LoadCertPassKey(path, loaded, message);
    if (c.Reason == nullptr) {
      EXPECT_TRUE(ok) << message.toStdString();
      EXPECT_EQ(loaded.Bytes(), key);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(loaded.IsEmpty());
      EXPECT_TRUE(message.contains(QString::fromUtf8(c.Reason))) << message.toStdString();
    }
  }
}

// The way forward without a site key: a key for this user alone, 0600, in
// the user's configuration folder, named in this user's setting.
TEST_F(CertPass, KeyForThisUser) {
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder + "/config"));
  QString path, error;
  ASSERT_TRUE(CreateUserCertPassKey(path, error)) << error.toStdString();
  EXPECT_EQ(path, folder + "/config/quelvar/orvo/certpass.key");
  EXPECT_EQ(CertPassKeyFile(), path);
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(stat(QFile::encodeName(folder + "/config/quelvar").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  TCertSecret key;
  EXPECT_TRUE(LoadCertPassKey(path, key, error)) << error.toStdString();
  // An existing file is never replaced.
  QString again;
  EXPECT_FALSE(CreateUserCertPassKey(again, error));
  TCertSecret same;
  EXPECT_TRUE(LoadCertPassKey(path, same, error));
  EXPECT_EQ(same.Bytes(), key.Bytes());
  qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(CertPass, PasswordLengthAndCharacters) {
  struct TCase {
    const char* Name;
    QString Password;
    bool Ok;
  };
  const std::vector<TCase> cases = {
      {"longest that fits", QString(cCertPassMaxBytes, QLatin1Char('p')), true},
      {"one byte too long", QString(cCertPassMaxBytes + 1, QLatin1Char('p')), false},
      {"umlauts and euro sign", QStringLiteral("Kennwört€ß"), true},
      {"outside the ANSI code page", QStringLiteral("пароль-密码"), true},
      {"single character", QStringLiteral("x"), true},
  };
  WriteDataFile(folder + "/Data.orvo", {});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QString stored, error;
    ASSERT_EQ(ProtectCertPass(c.Password, keyFile, stored, error), c.Ok) << error.toStdString();
    if (!c.Ok) {
      EXPECT_FALSE(error.isEmpty());
      continue;
    }
    EXPECT_LE(stored.size(), cCertPassFieldSize);
    // Through the file and back: nothing is cut.
    WriteConfigFile(folder + "/Config.orvo", "Kopf", stored);
    TDM dm(Args(folder));
    ASSERT_TRUE(dm.LoadDataFromFile(QString(), error)) << error.toStdString();
    TCertSecret plain;
    ASSERT_TRUE(dm.GetCertPass(plain, error)) << error.toStdString();
    EXPECT_EQ(QString::fromUtf8(plain.Bytes()), c.Password);
    // A fresh nonce every time: the same password never gives the same text.
    QString again;
    ASSERT_TRUE(ProtectCertPass(c.Password, keyFile, again, error));
    EXPECT_NE(again, stored);
  }
  // An empty password stays empty and needs no key.
  QString stored = QStringLiteral("x"), error;
  EXPECT_TRUE(ProtectCertPass(QString(), folder + "/none.key", stored, error));
  EXPECT_TRUE(stored.isEmpty());
}

TEST(CertPassSetting, KeyFileSettingAndDefault) {
  UseKeyFile(QString());
  EXPECT_EQ(CertPassKeyFile(), QStringLiteral("/etc/quelvar/orvo/certpass.key"));
  UseKeyFile(QStringLiteral("/srv/orvo/site.key"));
  EXPECT_EQ(CertPassKeyFile(), QStringLiteral("/srv/orvo/site.key"));
  UseKeyFile(QString());
}

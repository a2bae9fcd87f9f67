// Registry keys and values over QSettings: names keep registry behaviour.

#include "platform/settings/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using platform::ERegistryException;
using platform::TRegistry;

// Writes values through one TRegistry object and in most tests reads them back through a second,
// read-only one, so the answer has to come from the stored settings. The second and third part of
// a key path pick the organisation and application of a QSettings file, and further parts become
// groups in it. Several tests share the file of this key and therefore work in subkeys of their
// own. The last test redirects the settings folder for the whole process and has to put it back.
const QString cKey = QStringLiteral("Software\\Quelvar\\Orvo");

// Builds the path where QSettings keeps native user settings on Linux: Quelvar and OrvoNames give
// Quelvar/OrvoNames.conf below the configuration folder.
QString ConfigFile(const QString& org, const QString& app) {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + org +
         QLatin1Char('/') + app + QStringLiteral(".conf");
}

// Value names that a plain QSettings key would mangle or split into groups.
TEST(Registry, AnyCharacterInValueNamesAndCaseIgnored) {
  // Hides the constant of the same name. The separate file matters because the checks at the end
  // count all keys and groups at its top level.
  const QString cKey = QStringLiteral("Software\\Quelvar\\OrvoNames");
  // Slash and backslash separate groups in QSettings, and General is the section its files use for
  // top-level keys. "a%2Fb" looks like an escaped "a/b" and must still come back as written. The
  // empty name is a valid value name, and the umlauts need case folding beyond ASCII.
  const QStringList names = {
      QStringLiteral("LastOpenDirectory"), QStringLiteral("Dokument/Typ"), QStringLiteral("a\\b"),
      QStringLiteral("a%2Fb"),             QStringLiteral("%"),            QStringLiteral("@"),
      QString(),                           QStringLiteral("Änderung öffnen"),      QStringLiteral(" lead and trail "),
      QStringLiteral("x=y;z#w"),           QStringLiteral("[Section]"),    QStringLiteral("General"),
      QStringLiteral("/"),                 QStringLiteral("//a//"),        QStringLiteral("tab\there"),
  };
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(cKey, true));
    // The position goes into the text, so two names that fell together would show as a wrong
    // value.
    for (qsizetype i = 0; i < names.size(); ++i) reg.WriteString(names[i], QStringLiteral("value %1").arg(i));
  }
  // The writer has already been destroyed at the end of its block.
  TRegistry reg(platform::KEY_READ);
  ASSERT_TRUE(reg.OpenKey(cKey, false));
  for (qsizetype i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].toStdString());
    EXPECT_TRUE(reg.ValueExists(names[i].toUpper()));
    EXPECT_EQ(reg.ReadString(names[i]), QStringLiteral("value %1").arg(i));
    EXPECT_EQ(reg.ReadString(names[i].toLower()), QStringLiteral("value %1").arg(i));
    EXPECT_EQ(reg.ReadString(names[i].toUpper()), QStringLiteral("value %1").arg(i));
  }
  // Both lists are sorted because the order of the names is not promised. The comparison is exact,
  // so the spelling used for writing must survive although lookups ignore case.
  QStringList stored = reg.GetValueNames();
  stored.sort();
  QStringList expected = names;
  expected.sort();
  EXPECT_EQ(stored, expected);

  // No name opened a group in the file.
  QSettings raw(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quelvar"), QStringLiteral("OrvoNames"));
  EXPECT_EQ(raw.fileName(), ConfigFile(QStringLiteral("Quelvar"), QStringLiteral("OrvoNames")));
  EXPECT_TRUE(QFileInfo::exists(raw.fileName()));
  // An unescaped slash in a stored name would appear here as a group.
  EXPECT_TRUE(raw.childGroups().isEmpty()) << raw.childGroups().join(QLatin1Char(',')).toStdString();
  // One stored key for each name: none merged, none added for bookkeeping.
  EXPECT_EQ(raw.childKeys().size(), names.size());
}

// The first spelling of a name wins, but the last value does: after both writes there is one
// entry, IndexName, holding "zwei".
TEST(Registry, RewritingInOtherCaseKeepsOneValueAndItsSpelling) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(cKey + QStringLiteral("\\Case"), true));
  reg.WriteString(QStringLiteral("IndexName"), QStringLiteral("eins"));
  reg.WriteString(QStringLiteral("INDEXNAME"), QStringLiteral("zwei"));
  EXPECT_EQ(reg.GetValueNames(), QStringList{QStringLiteral("IndexName")});
  EXPECT_EQ(reg.ReadString(QStringLiteral("indexname")), QStringLiteral("zwei"));
  EXPECT_TRUE(reg.DeleteValue(QStringLiteral("iNDEXnAME")));
  EXPECT_FALSE(reg.ValueExists(QStringLiteral("IndexName")));
  // A missing value reads as an empty string without an exception, so only ValueExists can tell it
  // from an empty one.
  EXPECT_EQ(reg.ReadString(QStringLiteral("IndexName")), QString());
}

TEST(Registry, SubkeysAreGroupsFoundInAnyCase) {
  {
    TRegistry reg;
    // Only the backslash separates keys. "TOrvo/Main" is a single key name, slash included.
    ASSERT_TRUE(reg.OpenKey(cKey + QStringLiteral("\\FormStore\\TOrvo/Main"), true));
    reg.WriteInteger(QStringLiteral("Left"), 17);
  }
  TRegistry reg(platform::KEY_READ);
  EXPECT_TRUE(reg.KeyExists(QStringLiteral("software\\quelvar\\orvo\\formstore\\torvo/main")));
  // Backslashes at either end of the path are ignored, as is the case of every part.
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Quelvar\\Orvo\\FORMSTORE\\TORVO/MAIN\\"), false));
  EXPECT_EQ(reg.ReadInteger(QStringLiteral("left")), 17);
  // This key would exist if the slash had split the form name in two.
  EXPECT_FALSE(reg.KeyExists(cKey + QStringLiteral("\\FormStore\\TOrvo")));
  EXPECT_FALSE(reg.OpenKey(cKey + QStringLiteral("\\FormStore\\Missing"), false));

  QSettings raw(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quelvar"), QStringLiteral("Orvo"));
  // QSettings compares group names exactly on Linux, so this finds the group only in the spelling
  // it was created with.
  raw.beginGroup(QStringLiteral("FormStore"));
  EXPECT_EQ(raw.childGroups().size(), 1);  // the "/" in the form name opened no further group
}

TEST(Registry, ReadingMissingOrWrongValues) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(cKey + QStringLiteral("\\Typed"), true));
    reg.WriteString(QStringLiteral("Text"), QStringLiteral("zwölf"));
    // The smallest 32-bit integer, written as a difference because 2147483648 does not fit an int
    // and so can't simply be negated.
    reg.WriteInteger(QStringLiteral("Number"), -2147483647 - 1);
  }
  TRegistry reg(platform::KEY_READ);
  ASSERT_TRUE(reg.OpenKey(cKey + QStringLiteral("\\Typed"), false));
  EXPECT_EQ(reg.ReadInteger(QStringLiteral("Number")), -2147483647 - 1);
  // ReadInteger raises both for text that is no number and for a missing value, while ReadString
  // answers a missing one with an empty string.
  EXPECT_THROW(reg.ReadInteger(QStringLiteral("Text")), ERegistryException);
  EXPECT_THROW(reg.ReadInteger(QStringLiteral("Absent")), ERegistryException);
  EXPECT_EQ(reg.ReadString(QStringLiteral("Absent")), QString());
  // A read-only object writes nothing.
  EXPECT_THROW(reg.WriteString(QStringLiteral("Text"), QStringLiteral("x")), ERegistryException);
  // Deleting reports the refusal by its result, unlike writing, which raises.
  EXPECT_FALSE(reg.DeleteValue(QStringLiteral("Text")));
  EXPECT_EQ(reg.ReadString(QStringLiteral("Text")), QStringLiteral("zwölf"));
  // A read-only object creates no key.
  EXPECT_FALSE(reg.OpenKey(cKey + QStringLiteral("\\NotThere"), true));
}

TEST(Registry, PathsOutsideSoftwareOrgAppDoNotOpen) {
  TRegistry reg;
  // Too few parts in three steps, then a path of full length under a root other than Software.
  for (const QString& path : {QString(), QStringLiteral("Software"), QStringLiteral("Software\\Quelvar"),
                              QStringLiteral("System\\Quelvar\\Orvo")}) {
    SCOPED_TRACE(path.toStdString());
    // Asking for creation makes no difference to such a path.
    EXPECT_FALSE(reg.OpenKey(path, true));
    EXPECT_FALSE(reg.HasCurrentKey());
    // With no key open a write has no target and must raise instead of getting lost.
    EXPECT_THROW(reg.WriteString(QStringLiteral("x"), QStringLiteral("y")), ERegistryException);
  }
}

TEST(Registry, SettingsFileThatCannotBeWrittenRaises) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes any file";
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                      QStringLiteral("/Quelvar");
  // The folder may not exist yet if no earlier test wrote settings.
  QDir().mkpath(dir);
  QFile file(dir + QStringLiteral("/Locked.conf"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // The file is made read-only before the key is opened, so it is already locked when the settings
  // are first used.
  ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner));
  TRegistry reg;
  // Opening with creation still succeeds on a locked file. The failure surfaces with the write, in
  // the call itself and not in some later flush.
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Quelvar\\Locked"), true));
  EXPECT_THROW(reg.WriteString(QStringLiteral("a"), QStringLiteral("b")), ERegistryException);
}

}  // namespace

namespace {

TEST(Registry, ValueTextsComeBackUnchanged) {
  // Each text means something to the settings format if stored raw: commas make a list, a leading
  // @ marks an encoded type, a semicolon starts a comment, and line breaks and outer blanks could
  // be lost. "true" has to stay text.
  const QStringList texts = {QStringLiteral("a, b, c"), QStringLiteral("\"quoted\""), QStringLiteral("@Variant(x)"),
                             QStringLiteral("line 1\nline 2\r\n"), QStringLiteral(" padded "), QStringLiteral("true"),
                             QStringLiteral("; not a comment"), QStringLiteral("C:\\in\\scan.pdf"), QString(),
                             QStringLiteral("Prüfung ß € ✓")};
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(cKey + QStringLiteral("\\Texts"), true));
    for (qsizetype i = 0; i < texts.size(); ++i) reg.WriteString(QStringLiteral("v%1").arg(i), texts[i]);
  }
  TRegistry reg(platform::KEY_READ);
  ASSERT_TRUE(reg.OpenKey(cKey + QStringLiteral("\\Texts"), false));
  for (qsizetype i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].toStdString());
    // Needed for the empty text: ReadString alone would give the same result if that value had
    // never been stored.
    EXPECT_TRUE(reg.ValueExists(QStringLiteral("V%1").arg(i)));
    EXPECT_EQ(reg.ReadString(QStringLiteral("v%1").arg(i)), texts[i]);
  }
}

// The settings folder lies below a plain file, so nothing can be written,
// whoever runs the test.
TEST(Registry, UnwritableSettingsFolder) {
  // Remembered before the redirection, since the end of the test restores this path.
  const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  const QString blocker = configHome + QStringLiteral("/blocker");
  QDir().mkpath(configHome);
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // A path below a plain file can't be created even by root, so this test needs no skip. setPath
  // affects only QSettings objects made afterwards, so it has to precede the TRegistry.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocker + QStringLiteral("/config"));
  {
    TRegistry reg;
    // Opening succeeds here too; only the writes reveal that nothing can be stored.
    ASSERT_TRUE(reg.OpenKey(cKey, true));
    EXPECT_THROW(reg.WriteString(QStringLiteral("a"), QStringLiteral("b")), ERegistryException);
    EXPECT_THROW(reg.WriteInteger(QStringLiteral("n"), 1), ERegistryException);
  }
  // The path is a process-wide setting, and tests run later in the same program would otherwise
  // fail to write. The block above has ended the TRegistry object by now.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome);
}

}  // namespace

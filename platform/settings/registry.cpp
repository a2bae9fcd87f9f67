/*
 * Maps registry-style keys and values onto QSettings files in native format. A key path is first
 * resolved to a settings file and an encoded group; opening a key keeps both, and value calls then
 * work inside that group until the key is closed or another is opened. Lookups list the stored
 * names, decode them and compare them without case, so a name already stored keeps its spelling.
 * Reading needs a successful open first; writing and deleting also need the right bit in the
 * access mask given at construction.
 */
#include "platform/settings/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace platform {

// The UTF-8 text is kept as a member because what() hands out a pointer into it, which must last
// as long as the exception.
ERegistryException::ERegistryException(const QString& message)
    : FMessage(message), FUtf8(message.toUtf8().toStdString()) {}

// What Locate finds out about a key path. Group is encoded, empty for the application's own key,
// and filled in even when Exists is false, so that OpenKey can create the key there.
struct TRegistry::TLocation {
  std::unique_ptr<QSettings> Settings;
  QString Group;
  bool Exists = false;
};

namespace {

QStringList ChildGroups(QSettings& settings, const QString& group) {
  if (group.isEmpty()) return settings.childGroups();
  // beginGroup changes the prefix for later calls on the same object, so endGroup has to restore
  // it: the other calls pass full paths built by Join.
  settings.beginGroup(group);
  QStringList groups = settings.childGroups();
  settings.endGroup();
  return groups;
}

QStringList ChildKeys(QSettings& settings, const QString& group) {
  if (group.isEmpty()) return settings.childKeys();
  settings.beginGroup(group);
  QStringList keys = settings.childKeys();
  settings.endGroup();
  return keys;
}

QString Join(const QString& group, const QString& name) {
  return group.isEmpty() ? name : group + QLatin1Char('/') + name;
}

bool SameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Key names ignore letter case: an existing settings folder and file are
// found whatever case the key path spells them in.
void ResolveFileNames(QString& organisation, QString& application) {
  const QFileInfo file(QSettings(QSettings::NativeFormat, QSettings::UserScope, organisation, application).fileName());
  // On Linux the file is base/organisation/application.conf, so going up twice gives the folder
  // that holds the organisations.
  const QDir base(QFileInfo(file.path()).path());
  for (const QString& entry : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    if (SameName(entry, organisation)) {
      organisation = entry;
      break;
    }
  }
  const QString suffix = QLatin1Char('.') + file.suffix();
  const QString wanted = application + suffix;
  for (const QString& entry : QDir(base.filePath(organisation)).entryList(QDir::Files | QDir::Hidden)) {
    if (SameName(entry, wanted)) {
      // Only the suffix is cut: "MyApp.conf" found for "myapp" gives "MyApp". Without a match the
      // caller's spelling stands and names a new file.
      application = entry.chopped(suffix.size());
      break;
    }
  }
}

}  // namespace

TRegistry::TRegistry(uint32_t access) : FAccess(access) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(TRootKey rootKey) {
  CloseKey();
  FRootKey = rootKey;
}

// "%" escapes the characters that QSettings would read as group separators;
// "@" alone stands for the unnamed value.
QString TRegistry::EncodeName(const QString& name) {
  // A value really named "@" is stored as "%40", so it cannot collide with the unnamed one. "a/b%"
  // becomes "a%2Fb%25".
  if (name.isEmpty()) return QStringLiteral("@");
  QString out;
  out.reserve(name.size());
  for (QChar c : name) {
    switch (c.unicode()) {
      case '%': out += QLatin1String("%25"); break;
      case '/': out += QLatin1String("%2F"); break;
      case '\\': out += QLatin1String("%5C"); break;
      case '@': out += QLatin1String("%40"); break;
      default: out += c;
    }
  }
  return out;
}

QString TRegistry::DecodeName(const QString& stored) {
  if (stored == QLatin1String("@")) return QString();
  QString out;
  out.reserve(stored.size());
  for (qsizetype i = 0; i < stored.size(); ++i) {
    // Two characters must follow the "%": for "%2F" the test is 0 + 2 < 3. If they do not parse as
    // hex, the "%" is copied as it stands.
    if (stored[i] == QLatin1Char('%') && i + 2 < stored.size()) {
      bool ok = false;
      const uint code = QStringView(stored).mid(i + 1, 2).toUInt(&ok, 16);
      if (ok) {
        out += QChar(static_cast<char16_t>(code));
        i += 2;
        continue;
      }
    }
    out += stored[i];
  }
  return out;
}

bool TRegistry::Locate(TRootKey root, const QString& keyPath, TLocation& loc) {
  QStringList parts = keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  // "Software\Org" has two parts and names no file, so it fails here with loc.Settings still null.
  if (parts.size() < 3 || !SameName(parts[0], QStringLiteral("Software"))) return false;
  QString organisation = parts[1];
  QString application = parts[2];
  if (root == TRootKey::HKEY_CURRENT_USER) ResolveFileNames(organisation, application);
  loc.Settings = std::make_unique<QSettings>(
      QSettings::NativeFormat,
      root == TRootKey::HKEY_CURRENT_USER ? QSettings::UserScope : QSettings::SystemScope,
      organisation, application);
  // With fallbacks on, QSettings would also search the organisation-wide and system files, and
  // keys absent from this file would seem to exist.
  loc.Settings->setFallbacksEnabled(false);
  loc.Group.clear();
  loc.Exists = QFileInfo::exists(loc.Settings->fileName()) || !loc.Settings->allKeys().isEmpty();
  for (qsizetype i = 3; i < parts.size(); ++i) {
    QString stored;
    if (loc.Exists) {
      for (const QString& g : ChildGroups(*loc.Settings, loc.Group)) {
        if (SameName(DecodeName(g), parts[i])) {
          stored = g;
          break;
        }
      }
    }
    // Once a level is missing, Exists stays false and the levels below it are encoded without a
    // search. "Software\Org\App\A\B" with no "A" stored gives the group "A/B".
    if (stored.isEmpty()) {
      loc.Exists = false;
      stored = EncodeName(parts[i]);
    }
    loc.Group = Join(loc.Group, stored);
  }
  return true;
}

bool TRegistry::OpenKey(const QString& keyPath, bool canCreate) {
  // Closing comes first, so a failed open leaves no key open rather than the previous one.
  CloseKey();
  TLocation loc;
  if (!Locate(FRootKey, keyPath, loc)) return false;
  // canCreate alone is not enough: KEY_READ is 0x20019, and 0x20019 & 0x0004 is 0, so a reader
  // cannot create keys.
  if (!loc.Exists && !(canCreate && (FAccess & KEY_CREATE_SUB_KEY))) return false;
  FSettings = std::move(loc.Settings);
  FGroup = loc.Group;
  FCurrentPath = keyPath;
  return true;
}

bool TRegistry::KeyExists(const QString& keyPath) const {
  TLocation loc;
  return Locate(FRootKey, keyPath, loc) && loc.Exists;
}

void TRegistry::CloseKey() {
  if (FSettings) FSettings->sync();
  FSettings.reset();
  FGroup.clear();
  FCurrentPath.clear();
}

// An empty result means "not found". It is unambiguous because even the unnamed value is stored
// under a name, "@".
QString TRegistry::FindStoredValueName(const QString& name) const {
  if (!FSettings) return QString();
  for (const QString& k : ChildKeys(*FSettings, FGroup)) {
    if (SameName(DecodeName(k), name)) return k;
  }
  return QString();
}

bool TRegistry::ValueExists(const QString& name) const { return !FindStoredValueName(name).isEmpty(); }

QStringList TRegistry::GetValueNames() const {
  QStringList names;
  if (!FSettings) return names;
  for (const QString& k : ChildKeys(*FSettings, FGroup)) names << DecodeName(k);
  return names;
}

QString TRegistry::ReadString(const QString& name) const {
  const QString stored = FindStoredValueName(name);
  if (stored.isEmpty()) return QString();
  return FSettings->value(Join(FGroup, stored)).toString();
}

int32_t TRegistry::ReadInteger(const QString& name) const {
  const QString stored = FindStoredValueName(name);
  if (stored.isEmpty())
    throw ERegistryException(QStringLiteral("Registry value '%1' is missing").arg(name));
  bool ok = false;
  // Parsed as decimal text: " 42 " gives 42, while "0x10" and "3000000000", which overflows 32
  // bits, raise the exception below.
  const int32_t v = FSettings->value(Join(FGroup, stored)).toString().trimmed().toInt(&ok);
  if (!ok)
    throw ERegistryException(QStringLiteral("Registry value '%1' is not an integer").arg(name));
  return v;
}

void TRegistry::WriteValue(const QString& name, const QString& text) {
  if (!FSettings || !(FAccess & KEY_SET_VALUE))
    throw ERegistryException(QStringLiteral("Registry value '%1' cannot be written: no key open for writing").arg(name));
  // Reusing the stored name keeps a write to "WIDTH" from adding a second entry beside "Width".
  QString stored = FindStoredValueName(name);
  if (stored.isEmpty()) stored = EncodeName(name);
  FSettings->setValue(Join(FGroup, stored), text);
  FSettings->sync();
  // setValue only changes memory; the file is written by sync, so the status is checked after it.
  if (FSettings->status() != QSettings::NoError)
    throw ERegistryException(QStringLiteral("Registry value '%1' cannot be written to %2")
                                 .arg(name, FSettings->fileName()));
}

void TRegistry::WriteString(const QString& name, const QString& value) { WriteValue(name, value); }

void TRegistry::WriteInteger(const QString& name, int32_t value) { WriteValue(name, QString::number(value)); }

bool TRegistry::DeleteValue(const QString& name) {
  if (!FSettings || !(FAccess & KEY_SET_VALUE)) return false;
  const QString stored = FindStoredValueName(name);
  if (stored.isEmpty()) return false;
  FSettings->remove(Join(FGroup, stored));
  FSettings->sync();
  return FSettings->status() == QSettings::NoError;
}

}  // namespace platform

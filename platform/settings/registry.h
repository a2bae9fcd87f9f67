#pragma once
// Per-user settings with the behaviour of registry keys and values, kept in
// QSettings files.
//
// A key path "Software\<Organisation>\<Application>[\<Subkey>...]" names the
// settings file of the organisation and application (on Linux
// ~/.config/<Organisation>/<Application>.conf) and, below it, one group per
// subkey. Key and value names behave as registry names do: any character is
// allowed (a "/" or "\" inside a value name never opens a group) and letter
// case is ignored when a name is looked up; the spelling first written is
// kept.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

class QSettings;

namespace platform {

enum class TRootKey { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

// Access masks of a registry object.
inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

class ERegistryException : public std::exception {
 public:
  explicit ERegistryException(const QString& message);
  const QString& Message() const { return FMessage; }
  const char* what() const noexcept override { return FUtf8.c_str(); }

 private:
  QString FMessage;
  std::string FUtf8;
};

class TRegistry {
 public:
  explicit TRegistry(uint32_t access = KEY_ALL_ACCESS);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  TRootKey RootKey() const { return FRootKey; }
  void SetRootKey(TRootKey rootKey);
  uint32_t Access() const { return FAccess; }

  // Opens a key; a missing key is created only with canCreate (it then
  // appears in the file once a value is written). False when the path does
  // not name a settings file or the key is missing.
  bool OpenKey(const QString& keyPath, bool canCreate);
  bool KeyExists(const QString& keyPath) const;
  void CloseKey();
  bool HasCurrentKey() const { return FSettings != nullptr; }
  QString CurrentPath() const { return FCurrentPath; }

  bool ValueExists(const QString& name) const;
  QStringList GetValueNames() const;
  // The value's text; empty when the value is missing.
  QString ReadString(const QString& name) const;
  // Raises ERegistryException when the value is missing or not an integer.
  int32_t ReadInteger(const QString& name) const;
  // Raise ERegistryException when no key is open for writing or the
  // settings file cannot be written.
  void WriteString(const QString& name, const QString& value);
  void WriteInteger(const QString& name, int32_t value);
  bool DeleteValue(const QString& name);

  // The encoded form under which a name is stored, and back.
  static QString EncodeName(const QString& name);
  static QString DecodeName(const QString& stored);

 private:
  struct TLocation;
  static bool Locate(TRootKey root, const QString& keyPath, TLocation& loc);
  QString FindStoredValueName(const QString& name) const;
  void WriteValue(const QString& name, const QString& text);

  TRootKey FRootKey = TRootKey::HKEY_CURRENT_USER;
  uint32_t FAccess;
  std::unique_ptr<QSettings> FSettings;
  QString FGroup;  // the open key's group inside the settings file, encoded
  QString FCurrentPath;
};

}  // namespace platform

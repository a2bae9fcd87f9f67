#pragma once
// Protection of the stored certificate password (`CertPass` of the settings
// table).
//
// "Config.orvo" lies in a data folder that several workstations share, so the
// password is never written there in the clear. It is encrypted with
// AES-256-GCM under a site key: a key file that the administrator installs on
// every workstation that uses the data folder (32 raw bytes, or 64
// hexadecimal digits, e.g. made with `openssl rand -hex 32`), readable by the
// users' group and nobody else. Where no site key exists, the editor offers
// to make one for the user alone (CreateUserCertPassKey). Its path is a setting (value "KeyFile" under
// "Software\Quelvar\Orvo\CertPass", per user, else system-wide), by default
// /etc/quelvar/orvo/certpass.key. There is no key built into the program.
//
// The stored text is "ORVOENC1:" followed by the base64 of nonce (12 bytes),
// ciphertext and tag (16 bytes). A stored text without that marker is a plain
// password from an older file: it is still used, and the next save stores it
// protected. A marked text whose tag does not verify is an error and is never
// taken as a plain password.
//
// The plain password lives in a TCertSecret, whose bytes are wiped when it
// goes; it is made only for the signing call.

#include <QByteArray>
#include <QString>

namespace orvo {

// The marker that begins a protected value.
inline const QString cCertPassMarker = QStringLiteral("ORVOENC1:");
// Where the key file lies when no setting names it.
inline const QString cDefaultCertPassKeyFile = QStringLiteral("/etc/quelvar/orvo/certpass.key");
// The settings key and value that name the key file.
inline const QString cRegKeyCertPass = QStringLiteral("Software\\Quelvar\\Orvo\\CertPass");
inline const QString cCertPassKeyFileValue = QStringLiteral("KeyFile");
// Width of the `CertPass` field in characters, and the longest password (in
// UTF-8 bytes) whose protected form fits in it.
inline constexpr int cCertPassFieldSize = 256;
inline constexpr int cCertPassMaxBytes = 155;

// Secret bytes that are wiped when the object goes or is cleared. Move-only,
// so that no second, unwiped copy of the bytes arises through it.
class TCertSecret {
 public:
  TCertSecret() = default;
  ~TCertSecret() { Clear(); }
  TCertSecret(const TCertSecret&) = delete;
  TCertSecret& operator=(const TCertSecret&) = delete;
  TCertSecret(TCertSecret&& other) noexcept;
  TCertSecret& operator=(TCertSecret&& other) noexcept;

  // Takes over the bytes; the caller's array is left empty.
  void Assign(QByteArray&& bytes);
  // Wipes and empties.
  void Clear();
  bool IsEmpty() const { return FBytes.isEmpty(); }
  // The password as UTF-8 bytes.
  const QByteArray& Bytes() const { return FBytes; }

 private:
  QByteArray FBytes;
};

// The key file in force: the setting, else the default path.
QString CertPassKeyFile();

// True when the stored text carries the protection marker.
bool IsProtectedCertPass(const QString& stored);

// Reads the site key. The file is opened without following a link and
// without blocking, and must be a regular file owned by root or this user
// that others may neither change nor read (mode 0640 or 0600; the message
// says how to fix it). It holds exactly 32 raw bytes, not all of them
// printable text, or 64 hexadecimal digits with an optional line end. False
// with a message otherwise.
bool LoadCertPassKey(const QString& keyFile, TCertSecret& key, QString& error);

// True when neither the key file in force nor the default one exists.
bool CertPassKeyMissing();
// Where a key for this user alone is made: "quelvar/orvo/certpass.key" in
// the user's configuration folder; empty when there is none.
QString UserCertPassKeyFile();
// Makes a key for this user: 32 random bytes in a new file of mode 0600 at
// UserCertPassKeyFile() (never replacing a file), and stores its path as this
// user's key-file setting. A password protected with it can be read only by
// this user on this machine. False with a message when that fails.
bool CreateUserCertPassKey(QString& keyFile, QString& error);

// Encrypts a password into its stored form. An empty password stays empty
// (no key needed). False with a message when the key cannot be read or the
// password is longer than cCertPassMaxBytes.
bool ProtectCertPass(const QString& plain, const QString& keyFile, QString& stored, QString& error);

// The plain password of a stored value: a protected value is decrypted with
// the key, an unmarked (older, plain) value is taken as it is. False with a
// message when the key is missing or the value does not verify.
bool UnprotectCertPass(const QString& stored, const QString& keyFile, TCertSecret& plain, QString& error);

}  // namespace orvo

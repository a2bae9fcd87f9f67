/*
 * Encrypts and decrypts the certificate password with AES-256-GCM under a key read from a file.
 * ProtectCertPass and UnprotectCertPass load the key through LoadCertPassKey whenever there is
 * something to encrypt or decrypt, and keep none between calls. LoadCertPassKey checks the opened
 * file, then has DecodeKey turn its bytes into a key; CreateUserCertPassKey runs its random bytes
 * through the same DecodeKey, so that what it writes will be accepted later. Loaded keys and
 * decrypted passwords are handed over in TCertSecret objects, whose buffers must stay unshared so
 * that wiping reaches the real bytes.
 */
#include "app/data/cert_pass.h"

#include "app/data/client_routines.h"
#include "platform/settings/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <utility>

namespace orvo {

namespace {

constexpr int cKeySize = 32;
// The nonce and tag sizes fix the layout of the stored value; changing either makes passwords
// saved earlier undecryptable.
constexpr int cNonceSize = 12;
constexpr int cTagSize = 16;
// Binds the ciphertext to its purpose: a value of another kind encrypted
// under the same site key does not verify as a certificate password.
constexpr char cAad[] = "Orvo.CertPass.v1";

struct TCipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree>;

// data() detaches a shared QByteArray, so only an unshared one has its real bytes overwritten;
// otherwise a fresh copy would be wiped and the original would stay. OPENSSL_cleanse is used
// because a compiler may drop a plain memset on memory that is not read again.
void Wipe(QByteArray& bytes) {
  if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
  bytes.clear();
}

QString KeyFileError(const QString& keyFile, const QString& reason) {
  return QStringLiteral("Die Schlüsseldatei für das Zertifikatskennwort \"%1\" kann nicht verwendet werden: %2")
      .arg(keyFile, reason);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The key from the file's bytes: exactly 32 bytes as they are, unless all of
// them are printable text (a passphrase is no key), or exactly 64
// hexadecimal digits, a line end after them allowed.
bool DecodeKey(const QByteArray& content, QByteArray& key) {
  if (content.size() == cKeySize) {
    bool printable = true;
    for (const char c : content) printable = printable && ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r');
    if (printable) return false;
    key = content;
    // With a buffer of its own, the key and the content can each be wiped in place.
    key.detach();
    return true;
  }
  qsizetype end = content.size();
  // A single '\n' is dropped, so 65 bytes can be accepted, but 66 bytes ending in "\r\n" are not.
  if (end == 2 * cKeySize + 1 && content[end - 1] == '\n') --end;
  if (end != 2 * cKeySize) return false;
  key = QByteArray(cKeySize, '\0');
  for (int i = 0; i < cKeySize; ++i) {
    // Two digits make one byte, high half first: "1f" gives 1 * 16 + 15 = 31.
    const int hi = HexValue(content[2 * i]);
    const int lo = HexValue(content[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      Wipe(key);
      return false;
    }
    key[i] = char(hi * 16 + lo);
  }
  return true;
}

QString ReadKeyFileSetting(platform::TRootKey root) {
  platform::TRegistry reg(platform::KEY_READ);
  reg.SetRootKey(root);
  if (!reg.OpenKey(cRegKeyCertPass, false)) return QString();
  // Trimming makes a value of blanks count as no setting, so CertPassKeyFile() goes on to the next
  // place.
  return reg.ReadString(cCertPassKeyFileValue).trimmed();
}

}  // namespace

// ---------------------------------------------------------------- TCertSecret

TCertSecret::TCertSecret(TCertSecret&& other) noexcept : FBytes(std::move(other.FBytes)) { other.FBytes = QByteArray(); }

TCertSecret& TCertSecret::operator=(TCertSecret&& other) noexcept {
  // Without this test, moving an object onto itself would wipe the bytes it is about to take.
  if (this != &other) {
    Clear();
    FBytes = std::move(other.FBytes);
    other.FBytes = QByteArray();
  }
  return *this;
}

void TCertSecret::Assign(QByteArray&& bytes) {
  Clear();
  FBytes = std::move(bytes);
  bytes = QByteArray();
  // The array moved in may still share its buffer with another QByteArray; detaching gives this
  // object its own, so Clear() can wipe in place.
  FBytes.detach();
}

void TCertSecret::Clear() { Wipe(FBytes); }

// ---------------------------------------------------------------- key and values

QString CertPassKeyFile() {
  QString path = ReadKeyFileSetting(platform::TRootKey::HKEY_CURRENT_USER);
  if (path.isEmpty()) path = ReadKeyFileSetting(platform::TRootKey::HKEY_LOCAL_MACHINE);
  return path.isEmpty() ? cDefaultCertPassKeyFile : path;
}

bool IsProtectedCertPass(const QString& stored) { return stored.startsWith(cCertPassMarker); }

bool LoadCertPassKey(const QString& keyFile, TCertSecret& key, QString& error) {
  key.Clear();
  if (keyFile.isEmpty()) {
    error = KeyFileError(keyFile, QStringLiteral("kein Pfad angegeben"));
    return false;
  }
  // No link is followed and nothing blocks: a FIFO or device in its place
  // is refused by the checks below instead of hanging the program.
  const QByteArray path = QFile::encodeName(keyFile);
  const int fd = open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int code = errno;
    error = KeyFileError(keyFile, code == ELOOP ? QStringLiteral("sie ist eine symbolische Verknüpfung")
                                                : QString::fromLocal8Bit(std::strerror(code)));
    return false;
  }
  struct TCloseFd {
    int fd;
    ~TCloseFd() { close(fd); }
  } closeFd{fd};
  struct stat st {};
  // fstat asks about the descriptor already open, so these checks and the read below concern the
  // same file even if the path is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = KeyFileError(keyFile, QStringLiteral("sie ist keine gewöhnliche Datei"));
    return false;
  }
  // A different owner could change the key or its mode at will, whatever the mode bits say now.
  if (st.st_uid != 0 && st.st_uid != geteuid()) {
    error = KeyFileError(keyFile, QStringLiteral("sie gehört weder root noch diesem Benutzer"));
    return false;
  }
  if (st.st_mode & S_IWOTH) {
    error = KeyFileError(keyFile, QStringLiteral("jeder darf sie ändern; ändern Sie das mit \"chmod 0640 %1\"")
                                      .arg(keyFile));
    return false;
  }
  if (st.st_mode & S_IROTH) {
    error = KeyFileError(keyFile, QStringLiteral("jeder darf sie lesen; erlauben Sie das Lesen nur dem Besitzer und "
                                                 "der Gruppe der Benutzer, etwa mit \"chmod 0640 %1\"")
                                      .arg(keyFile));
    return false;
  }
  // A key file is tiny; anything larger than the longest form is not one.
  char buffer[2 * cKeySize + 2];
  // The buffer holds 66 bytes, one more than the longest valid form of 64 digits and a line end,
  // so a file that fills it is too long. A read may return only part of the file, hence the loop.
  ssize_t total = 0;
  while (total < ssize_t(sizeof buffer)) {
    const ssize_t n = read(fd, buffer + total, sizeof buffer - size_t(total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += n;
  }
  QByteArray content(buffer, qsizetype(total));
  OPENSSL_cleanse(buffer, sizeof buffer);
  QByteArray bytes;
  const bool ok = total < ssize_t(sizeof buffer) && DecodeKey(content, bytes);
  Wipe(content);
  if (!ok) {
    error = KeyFileError(keyFile, QStringLiteral("sie enthält keinen Schlüssel (32 zufällige Byte oder 64 "
                                                 "Hexadezimalziffern)"));
    return false;
  }
  key.Assign(std::move(bytes));
  return true;
}

bool CertPassKeyMissing() {
  struct stat st {};
  const QString configured = CertPassKeyFile();
  // lstat does not follow links, so a dangling link counts as present. An error other than ENOENT,
  // such as a folder that may not be searched, does not count as missing either.
  return lstat(QFile::encodeName(configured).constData(), &st) != 0 && errno == ENOENT &&
         lstat(QFile::encodeName(cDefaultCertPassKeyFile).constData(), &st) != 0 && errno == ENOENT;
}

QString UserCertPassKeyFile() {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (config.isEmpty() || !QDir::isAbsolutePath(config)) return QString();
  return QDir(config).filePath(QStringLiteral("quelvar/orvo/certpass.key"));
}

bool CreateUserCertPassKey(QString& keyFile, QString& error) {
  keyFile = UserCertPassKeyFile();
  if (keyFile.isEmpty()) {
    error = QStringLiteral("Es gibt keinen Konfigurationsordner für diesen Benutzer.");
    return false;
  }
  const QString folder = QFileInfo(keyFile).absolutePath();
  // The folders made here are this user's alone.
  QStringList missing;
  // Walks up to the first existing folder and puts each missing parent in front, so the loop below
  // makes outer folders before inner ones. The comparison with the path's own parent ends the walk
  // at the root.
  for (QString p = folder; !QFileInfo::exists(p) && p != QFileInfo(p).path(); p = QFileInfo(p).path()) missing.prepend(p);
  for (const QString& m : missing) {
    if (mkdir(QFile::encodeName(m).constData(), 0700) != 0 && errno != EEXIST) {
      error = QStringLiteral("Der Ordner \"%1\" kann nicht angelegt werden: %2")
                  .arg(m, QString::fromLocal8Bit(std::strerror(errno)));
      return false;
    }
  }
  const QByteArray path = QFile::encodeName(keyFile);
  // O_EXCL makes the call fail when the name is already taken, so a key in use is never
  // overwritten and the passwords under it stay readable.
  const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = QStringLiteral("Die Schlüsseldatei \"%1\" kann nicht angelegt werden: %2")
                .arg(keyFile, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  unsigned char key[cKeySize];
  bool ok = false;
  // Random bytes that happen to be all printable would read as a passphrase.
  for (int attempt = 0; attempt < 8 && !ok; ++attempt) {
    if (RAND_bytes(key, cKeySize) != 1) break;
    QByteArray check(reinterpret_cast<const char*>(key), cKeySize);
    QByteArray decoded;
    ok = DecodeKey(check, decoded);
    Wipe(check);
    Wipe(decoded);
  }
  // The umask may have reduced the mode passed to open, so fchmod sets it exactly. A short write
  // counts as failure, and fsync flushes the bytes before the path is recorded as the setting.
  ok = ok && fchmod(fd, 0600) == 0 && write(fd, key, cKeySize) == cKeySize && fsync(fd) == 0;
  const int code = errno;
  OPENSSL_cleanse(key, sizeof key);
  if (close(fd) != 0) ok = false;
  if (!ok) {
    // A partial file would be refused as a key and, through O_EXCL, would also block the next
    // attempt.
    unlink(path.constData());
    error = QStringLiteral("Die Schlüsseldatei \"%1\" kann nicht geschrieben werden: %2")
                .arg(keyFile, QString::fromLocal8Bit(std::strerror(code)));
    return false;
  }
  if (!RegWriteString(cRegKeyCertPass, cCertPassKeyFileValue, keyFile)) {
    error = QStringLiteral("Die Einstellung für die Schlüsseldatei kann nicht gespeichert werden.");
    return false;
  }
  return true;
}

bool ProtectCertPass(const QString& plain, const QString& keyFile, QString& stored, QString& error) {
  if (plain.isEmpty()) {
    stored.clear();
    return true;
  }
  TCertSecret text;
  text.Assign(plain.toUtf8());
  // The limit follows from the field width: 12 + 155 + 16 = 183 bytes make 244 base64 characters,
  // and the 9-character marker brings them to 253 of 256. With 156 bytes it would be 248 + 9 =
  // 257. UTF-8 bytes count, not characters, so an umlaut takes two.
  if (text.Bytes().size() > cCertPassMaxBytes) {
    error = QStringLiteral("Das Zertifikatskennwort ist zu lang: höchstens %1 Byte lassen sich geschützt speichern.")
                .arg(cCertPassMaxBytes);
    return false;
  }
  TCertSecret key;
  if (!LoadCertPassKey(keyFile, key, error)) {
    // Without a key, stored is left as it was instead of taking the password in plain form; the
    // reason from LoadCertPassKey() goes into the message.
    error = QStringLiteral("Das Zertifikatskennwort wird nicht ungeschützt gespeichert. %1").arg(error);
    return false;
  }

  const int n = int(text.Bytes().size());
  // One buffer holds the three parts in stored order. For a password of 8 bytes it has 36: nonce
  // at 0, ciphertext at 12, tag at 20.
  QByteArray out(cNonceSize + n + cTagSize, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  auto* cipher = nonce + cNonceSize;
  auto* tag = cipher + n;
  TCipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The nonce is drawn anew for each call, since GCM loses its protection when a nonce repeats
  // under one key. The cipher is chosen before key and nonce are given, so that the nonce length
  // can be set in between. The update with a null output feeds in cAad as authenticated data,
  // without its closing zero; UnprotectCertPass must pass the same bytes or the tag will not
  // match.
  const bool ok = ctx && RAND_bytes(nonce, cNonceSize) == 1 &&
                  EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, cNonceSize, nullptr) == 1 &&
                  EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                                     reinterpret_cast<const unsigned char*>(key.Bytes().constData()), nonce) == 1 &&
                  EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(cAad),
                                    int(sizeof cAad - 1)) == 1 &&
                  EVP_EncryptUpdate(ctx.get(), cipher, &len,
                                    reinterpret_cast<const unsigned char*>(text.Bytes().constData()), n) == 1 &&
                  len == n && EVP_EncryptFinal_ex(ctx.get(), cipher + n, &len) == 1 && len == 0 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, cTagSize, tag) == 1;
  if (!ok) {
    error = QStringLiteral("Das Zertifikatskennwort konnte nicht verschlüsselt werden.");
    return false;
  }
  stored = cCertPassMarker + QString::fromLatin1(out.toBase64());
  return true;
}

bool UnprotectCertPass(const QString& stored, const QString& keyFile, TCertSecret& plain, QString& error) {
  plain.Clear();
  if (!IsProtectedCertPass(stored)) {
    plain.Assign(stored.toUtf8());
    return true;
  }
  const QString damaged =
      QStringLiteral("Das gespeicherte Zertifikatskennwort lässt sich mit der Schlüsseldatei \"%1\" nicht "
                     "entschlüsseln (anderer Schlüssel oder beschädigter Wert).")
          .arg(keyFile);
  const QByteArray encoded = QStringView(stored).mid(cCertPassMarker.size()).toLatin1();
  const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
  // Fewer than 28 bytes cannot hold nonce and tag, and n below would go negative.
  if (!decoded || decoded.decoded.size() < cNonceSize + cTagSize) {
    error = damaged;
    return false;
  }
  TCertSecret key;
  if (!LoadCertPassKey(keyFile, key, error)) {
    error = QStringLiteral("Das Zertifikatskennwort kann nicht entschlüsselt werden. %1").arg(error);
    return false;
  }
  const QByteArray& data = decoded.decoded;
  const int n = int(data.size()) - cNonceSize - cTagSize;
  const auto* nonce = reinterpret_cast<const unsigned char*>(data.constData());
  const auto* cipher = nonce + cNonceSize;
  const auto* tag = cipher + n;
  QByteArray out(n, '\0');
  TCipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, cNonceSize, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                               reinterpret_cast<const unsigned char*>(key.Bytes().constData()), nonce) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(cAad),
                              int(sizeof cAad - 1)) == 1 &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, cipher, n) == 1 &&
            len == n &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, cTagSize,
                                const_cast<unsigned char*>(tag)) == 1;
  // The tag is checked here; nothing of the output is used unless it verifies.
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &len) == 1;
  if (!ok) {
    // The decrypted bytes are already in the buffer before the tag is checked, so they are wiped
    // on failure and plain stays empty.
    Wipe(out);
    error = damaged;
    return false;
  }
  plain.Assign(std::move(out));
  return true;
}

}  // namespace orvo

#include "app/data/cert_pass.h"

#include "platform/settings/registry.h"

#include <QFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <utility>

namespace orvo {

namespace {

constexpr int cKeySize = 32;
constexpr int cNonceSize = 12;
constexpr int cTagSize = 16;
// Binds the ciphertext to its purpose: a value of another kind encrypted
// under the same site key does not verify as a certificate password.
constexpr char cAad[] = "Orvo.CertPass.v1";

struct TCipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree>;

void Wipe(QByteArray& bytes) {
  if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
  bytes.clear();
}

QString KeyFileError(const QString& keyFile, const QString& reason) {
  return QStringLiteral("Die Schlüsseldatei für das Zertifikatskennwort \"%1\" ist nicht lesbar: %2")
      .arg(keyFile, reason);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The key from the file's bytes: exactly 32 bytes as they are, or 64
// hexadecimal digits with white space around them.
bool DecodeKey(const QByteArray& content, QByteArray& key) {
  if (content.size() == cKeySize) {
    key = content;
    key.detach();
    return true;
  }
  qsizetype begin = 0, end = content.size();
  while (begin < end && IsSpace(content[begin])) ++begin;
  while (end > begin && IsSpace(content[end - 1])) --end;
  if (end - begin != 2 * cKeySize) return false;
  key = QByteArray(cKeySize, '\0');
  for (int i = 0; i < cKeySize; ++i) {
    const int hi = HexValue(content[begin + 2 * i]);
    const int lo = HexValue(content[begin + 2 * i + 1]);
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
  return reg.ReadString(cCertPassKeyFileValue).trimmed();
}

}  // namespace

// ---------------------------------------------------------------- TCertSecret

TCertSecret::TCertSecret(TCertSecret&& other) noexcept : FBytes(std::move(other.FBytes)) { other.FBytes = QByteArray(); }

TCertSecret& TCertSecret::operator=(TCertSecret&& other) noexcept {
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
  QFile file(keyFile);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    error = KeyFileError(keyFile, file.errorString());
    return false;
  }
  // A key file is tiny; anything much larger is not one.
  QByteArray content = file.read(4 * cKeySize);
  const bool tooLong = !file.atEnd();
  QByteArray bytes;
  const bool ok = !tooLong && DecodeKey(content, bytes);
  Wipe(content);
  if (!ok) {
    error = KeyFileError(keyFile, QStringLiteral("sie enthält keinen Schlüssel (32 Byte oder 64 Hexadezimalziffern)"));
    return false;
  }
  key.Assign(std::move(bytes));
  return true;
}

bool ProtectCertPass(const QString& plain, const QString& keyFile, QString& stored, QString& error) {
  if (plain.isEmpty()) {
    stored.clear();
    return true;
  }
  TCertSecret text;
  text.Assign(plain.toUtf8());
  if (text.Bytes().size() > cCertPassMaxBytes) {
    error = QStringLiteral("Das Zertifikatskennwort ist zu lang: höchstens %1 Byte lassen sich geschützt speichern.")
                .arg(cCertPassMaxBytes);
    return false;
  }
  TCertSecret key;
  if (!LoadCertPassKey(keyFile, key, error)) {
    error = QStringLiteral("Das Zertifikatskennwort wird nicht ungeschützt gespeichert. %1").arg(error);
    return false;
  }

  const int n = int(text.Bytes().size());
  QByteArray out(cNonceSize + n + cTagSize, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  auto* cipher = nonce + cNonceSize;
  auto* tag = cipher + n;
  TCipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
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
    Wipe(out);
    error = damaged;
    return false;
  }
  plain.Assign(std::move(out));
  return true;
}

}  // namespace orvo

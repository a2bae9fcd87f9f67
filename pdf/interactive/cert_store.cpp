/*
 * Finds a signing certificate by a thumbprint given as text. The text is turned into bytes and
 * back into hex, so its separators and letter case no longer matter when it is compared with each
 * certificate in the store. Bad hex, a store that does not open and a missing certificate all end
 * in ECryptoError.
 */
#include "pdf/interactive/cert_store.h"

#include "pdf/interactive/x509_nss.h"

#include <secerr.h>

namespace orvo {

void RaiseCryptoError(const QString& text, int32_t code) {
  throw ECryptoError(QStringLiteral("%1 (WinErr=%2)").arg(text).arg(code));
}

std::vector<uint8_t> HexToBytes(const QString& text) {
  QString digits;
  digits.reserve(text.size());
  for (QChar c : text)
    if (c != u' ' && c != u':' && c != u'\r' && c != u'\n') digits.append(c);
  // Parity is checked after the separators are gone: "A B" is the single byte 0xAB, while "AB C"
  // fails. Empty text passes and gives no bytes.
  if (digits.size() % 2 != 0) throw ECryptoError(QStringLiteral("Ungültiger Hex-String (ungerade Länge)."));
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(digits.size() / 2));
  for (qsizetype i = 0; i < digits.size(); i += 2) {
    bool ok = false;
    uint value = digits.mid(i, 2).toUInt(&ok, 16);
    // toUInt accepts a sign or blank in front; only two hexadecimal digits form a byte.
    if (!ok || !digits[i].isLetterOrNumber() || !digits[i + 1].isLetterOrNumber())
      throw ECryptoError(QStringLiteral("'%1' ist kein gültiger Hexadezimalwert").arg(digits.mid(i, 2)));
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return bytes;
}

std::unique_ptr<pdf::TX509Store> OpenCurrentUserMyStore() {
  auto store = std::make_unique<pdf::TX509Store>(pdf::X509StoreMy, pdf::slCurrentUser);
  try {
    store->Open();
  } catch (const pdf::EX509NSSException& e) {
    // Does not return, so the store is handed out only after Open succeeded.
    RaiseCryptoError(QStringLiteral("CertOpenStore(CurrentUser\\MY): ") + e.Message(), e.Code());
  }
  return store;
}

std::unique_ptr<pdf::TX509Certificate> FindCertByThumbprint(const QString& thumbprint) {
  std::vector<uint8_t> hash = HexToBytes(thumbprint);  // fails before the store is opened
  QString wanted = pdf::X509BytesToHex(hash.data(), hash.size());
  std::unique_ptr<pdf::TX509Store> store = OpenCurrentUserMyStore();
  pdf::TX509CertificateList& list = store->Certificates();
  // The match is returned as a copy, because the store object that holds the list is destroyed on
  // return.
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list.Items(i)->Thumbprint() == wanted) return std::make_unique<pdf::TX509Certificate>(*list.Items(i));
  RaiseCryptoError(QStringLiteral("CertFindCertificateInStore(Thumbprint)"), SEC_ERROR_UNKNOWN_CERT);
}

}  // namespace orvo

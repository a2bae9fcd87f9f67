#pragma once
// The signing certificate in the current user's store (the NSS database
// sql:$HOME/.pki/nssdb), found by its SHA-1 thumbprint as the settings give it.

#include "pdf/interactive/x509_certificate.h"

#include <QString>

#include <memory>
#include <vector>

namespace orvo {

class ECryptoError : public pdf::EX509Exception {
 public:
  explicit ECryptoError(const QString& message) : pdf::EX509Exception(message) {}
};

// Raises ECryptoError "<text> (WinErr=<code>)"; the code is the store's (NSS) error code.
[[noreturn]] void RaiseCryptoError(const QString& text, int32_t code);

// Hexadecimal digit pairs to bytes; blanks, ":", CR and LF are ignored, either case is accepted.
std::vector<uint8_t> HexToBytes(const QString& text);

// The store "My" of the current user, opened read-only: its certificates with a private key.
std::unique_ptr<pdf::TX509Store> OpenCurrentUserMyStore();

// The certificate of the store whose SHA-1 thumbprint that is; it carries its store key.
std::unique_ptr<pdf::TX509Certificate> FindCertByThumbprint(const QString& thumbprint);

}  // namespace orvo

#pragma once
// The user's NSS certificate database, read-only: listing certificates and
// signing with a key that stays inside the database. Each call opens its own
// NSS context and closes it again, so no NSS object outlives the call.

#include "pdf/interactive/x509_certificate.h"

#include <string>
#include <vector>

namespace pdf {

// An NSS failure: the text and the NSS error code (PR_GetError).
class EX509NSSException : public EX509Exception {
 public:
  EX509NSSException(const QString& message, int32_t code) : EX509Exception(message), FCode(code) {}
  int32_t Code() const { return FCode; }

 private:
  int32_t FCode;
};

enum TX509NSSCertificateKind { nssWithKey, nssWithoutKey, nssTrustedAuthorities };

// Adds the database's certificates of that kind. A database protected by a master
// password is an error (there is no prompt); so is a folder without a database.
void X509NSSListCertificates(const std::string& configDir, TX509NSSCertificateKind kind, TX509CertificateList& list);

// The signature of the certificate's key in the database over data: PKCS#1 v1.5 for RSA,
// DER-encoded ECDSA for EC keys, with SHA-256.
std::vector<uint8_t> X509NSSSign(const std::string& configDir, const std::vector<uint8_t>& certificateDer,
                                 const std::vector<uint8_t>& data);

}  // namespace pdf

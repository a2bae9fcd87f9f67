// NSS first: its headers use "slots" as a name, which Qt defines as a macro.
#include <cert.h>
#include <certdb.h>
#include <cryptohi.h>
#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>
#include <prerror.h>
#include <secerr.h>

#include <openssl/x509.h>

#include "pdf/interactive/x509_nss.h"

#include <mutex>

namespace pdf {

namespace {

// NSS keeps process-wide state; contexts are opened and closed one at a time.
std::mutex& NSSMutex() {
  // The static is built on first use, thread-safely. Both public functions hold this mutex for
  // their whole run, so one call cannot close its context in the middle of another's work.
  static std::mutex mutex;
  return mutex;
}

[[noreturn]] void RaiseNSS(const QString& text) {
  // The code is read before anything else, because PR_GetError reports the thread's last failure
  // and a later NSS call may replace it.
  int32_t code = PR_GetError();
  const char* name = PR_ErrorToName(code);
  throw EX509NSSException(QStringLiteral("%1 (%2)").arg(text, QString::fromLatin1(name ? name : "NSS error")), code);
}

// Returning null tells NSS that no password is on offer, so an operation that needs one fails
// instead of waiting for input.
char* NoPassword(PK11SlotInfo*, PRBool, void*) { return nullptr; }

// Owns one NSS context and its key slot for the length of a scope. Slot() lends the pointer; the
// session keeps the reference.
class TNSSSession {
 public:
  explicit TNSSSession(const std::string& configDir) {
    FContext = NSS_InitContext(configDir.c_str(), "", "", "", nullptr,
                               NSS_INIT_READONLY | NSS_INIT_NOROOTINIT | NSS_INIT_OPTIMIZESPACE);
    if (!FContext) RaiseNSS(QStringLiteral("The certificate store cannot be opened: ") + QString::fromStdString(configDir));
    PK11_SetPasswordFunc(NoPassword);
    FSlot = PK11_GetInternalKeySlot();
    if (!FSlot) {
      // The destructor does not run when a constructor throws, so the failure paths close the slot
      // and context themselves.
      Shutdown();
      RaiseNSS(QStringLiteral("The certificate store has no key slot"));
    }
    if (PK11_NeedLogin(FSlot) && !PK11_IsLoggedIn(FSlot, nullptr) && PK11_CheckUserPassword(FSlot, "") != SECSuccess) {
      Shutdown();
      // Set after Shutdown, whose NSS calls may change the thread's error code, so that RaiseNSS
      // reports the password error.
      PR_SetError(SEC_ERROR_BAD_PASSWORD, 0);
      RaiseNSS(QStringLiteral("The certificate store is protected by a master password, which cannot be asked for here: ") +
               QString::fromStdString(configDir));
    }
  }
  ~TNSSSession() { Shutdown(); }
  PK11SlotInfo* Slot() const { return FSlot; }

 private:
  void Shutdown() {
    // The slot reference goes before the context, because NSS cannot shut down completely while
    // references are held. Nulling both pointers makes a repeated call do nothing.
    if (FSlot) PK11_FreeSlot(FSlot);
    FSlot = nullptr;
    if (FContext) NSS_ShutdownContext(FContext);
    FContext = nullptr;
  }
  NSSInitContext* FContext = nullptr;
  PK11SlotInfo* FSlot = nullptr;
};

struct TCertListFree {
  void operator()(CERTCertList* list) const { CERT_DestroyCertList(list); }
};

}  // namespace

void X509NSSListCertificates(const std::string& configDir, TX509NSSCertificateKind kind, TX509CertificateList& list) {
  // Locals are destroyed in reverse order, so the lock must be taken before the session is built:
  // the context is then closed while the mutex is still held.
  std::lock_guard<std::mutex> lock(NSSMutex());
  TNSSSession session(configDir);
  std::unique_ptr<CERTCertList, TCertListFree> certificates(PK11_ListCerts(PK11CertListAll, nullptr));
  if (!certificates) return;
  for (CERTCertListNode* node = CERT_LIST_HEAD(certificates.get()); !CERT_LIST_END(node, certificates.get());
       node = CERT_LIST_NEXT(node)) {
    // Borrowed from the list, which drops its references when the unique_ptr is destroyed; it must
    // not be released here.
    CERTCertificate* cert = node->cert;
    // The lookup only answers whether a key exists, so the handle is released at once. Signing
    // finds the key again from the certificate's DER bytes.
    SECKEYPrivateKey* key = PK11_FindKeyByAnyCert(cert, nullptr);
    bool hasKey = key != nullptr;
    if (key) SECKEY_DestroyPrivateKey(key);
    bool take = false;
    switch (kind) {
      case nssWithKey: take = hasKey; break;
      case nssWithoutKey: take = !hasKey; break;
      case nssTrustedAuthorities: {
        CERTCertTrust trust;
        // The flags are read only after the call succeeds; otherwise `trust` would still be
        // uninitialised.
        take = CERT_GetCertTrust(cert, &trust) == SECSuccess && (trust.sslFlags & CERTDB_TRUSTED_CA) != 0;
        break;
      }
    }
    if (!take) continue;
    // d2i_X509 advances the pointer it is given, so it gets a copy. A certificate OpenSSL cannot
    // parse is skipped without ending the listing.
    const unsigned char* p = cert->derCert.data;
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(cert->derCert.len));
    if (!x) continue;
    TX509KeySource source;
    if (hasKey) {
      source.Kind = TX509KeySource::ksNSS;
      source.NSSConfigDir = configDir;
      source.Description = QStringLiteral("NSS: ") + QString::fromUtf8(cert->nickname ? cert->nickname : "");
    }
    auto item = std::make_unique<TX509Certificate>(x, source, QString::fromUtf8(cert->nickname ? cert->nickname : ""));
    X509_free(x);
    if (hasKey) {
      // The issuers the database knows, for the signature's certificate set.
      std::vector<std::vector<uint8_t>> chain;
      // Each round releases `current`, so the walk starts with a reference of its own; without it
      // the list's reference would be dropped.
      CERTCertificate* current = CERT_DupCertificate(cert);
      // For a leaf, an intermediate and a root, two rounds store the intermediate and the root,
      // but not the leaf. The depth limit ends the walk if issuers form a loop.
      for (int depth = 0; current && depth < 10 && !current->isRoot; ++depth) {
        CERTCertificate* issuer = CERT_FindCertIssuer(current, PR_Now(), certUsageAnyCA);
        CERT_DestroyCertificate(current);
        current = issuer;
        if (current) chain.emplace_back(current->derCert.data, current->derCert.data + current->derCert.len);
      }
      if (current) CERT_DestroyCertificate(current);
      // A failed issuer search leaves an error code behind. An incomplete chain is accepted here,
      // so the code is cleared.
      PORT_SetError(0);
      item->SetChain(std::move(chain));
    }
    list.Add(std::move(item));
  }
}

std::vector<uint8_t> X509NSSSign(const std::string& configDir, const std::vector<uint8_t>& certificateDer,
                                 const std::vector<uint8_t>& data) {
  std::lock_guard<std::mutex> lock(NSSMutex());
  TNSSSession session(configDir);
  // The item borrows the caller's bytes and must not be freed; the cast is there because SECItem
  // has no const data pointer.
  SECItem der{siBuffer, const_cast<unsigned char*>(certificateDer.data()), static_cast<unsigned>(certificateDer.size())};
  CERTCertificate* cert = CERT_FindCertByDERCert(CERT_GetDefaultCertDB(), &der);
  if (!cert) RaiseNSS(QStringLiteral("The certificate is no longer in the certificate store"));
  SECKEYPrivateKey* key = PK11_FindKeyByAnyCert(cert, nullptr);
  // The key handle does not depend on this reference, so releasing it before the check covers both
  // outcomes.
  CERT_DestroyCertificate(cert);
  if (!key) RaiseNSS(QStringLiteral("The private key of the certificate is not in the certificate store"));
  SECOidTag algorithm = SEC_OID_UNKNOWN;
  switch (SECKEY_GetPrivateKeyType(key)) {
    case rsaKey: algorithm = SEC_OID_PKCS1_SHA256_WITH_RSA_ENCRYPTION; break;
    case ecKey: algorithm = SEC_OID_ANSIX962_ECDSA_SHA256_SIGNATURE; break;
    default: break;
  }
  if (algorithm == SEC_OID_UNKNOWN) {
    SECKEY_DestroyPrivateKey(key);
    // No NSS call has failed at this point, so the code is set by hand; RaiseNSS would otherwise
    // report a stale one.
    PR_SetError(SEC_ERROR_INVALID_KEY, 0);
    RaiseNSS(QStringLiteral("The key type of the certificate cannot sign"));
  }
  SECItem result{siBuffer, nullptr, 0};
  // Hashes and signs in one step and allocates result.data, which this function must free.
  SECStatus status = SEC_SignData(&result, data.data(), static_cast<int>(data.size()), key, algorithm);
  SECKEY_DestroyPrivateKey(key);
  if (status != SECSuccess) RaiseNSS(QStringLiteral("Signing with the certificate store's key failed"));
  std::vector<uint8_t> signature(result.data, result.data + result.len);
  // PR_FALSE frees only the buffer, since the SECItem itself is on the stack. The bytes have to be
  // copied out first.
  SECITEM_FreeItem(&result, PR_FALSE);
  return signature;
}

}  // namespace pdf

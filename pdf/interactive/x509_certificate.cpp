/*
 * Turns X.509 certificates, PKCS#12 (PFX) bytes and NSS store listings into certificate objects
 * with readable properties. PFX data passes through ParsePfx, which pairs the private key with its
 * certificate; LoadPFX then keeps the rest as the chain of one object, while LoadStore makes each
 * certificate a list item of its own. TakeHandle reads the basic fields at once, and the other
 * properties are computed on first request through TX509Utils and cached. X509 handles are shared
 * by reference count and keys by shared_ptr, so each temporary owner must either release its
 * reference or hand it over. OpenSSL reports failures in a per-thread queue, which is why it is
 * cleared before and after calls that may fail.
 */
#include "pdf/interactive/x509_certificate.h"

#include "pdf/interactive/pdf_signing_texts.h"
#include "pdf/interactive/x509_nss.h"

#include <QFile>
#include <QTimeZone>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <mutex>

namespace pdf {

namespace {

// Numeric gives the dotted form even for objects OpenSSL has a name for, such as
// "1.2.840.113549.1.1.11". The buffer starts zeroed, so a failed conversion yields an empty text;
// the text is cut at 127 characters.
QString ObjectName(const ASN1_OBJECT* object, bool numeric) {
  char buffer[128] = {};
  OBJ_obj2txt(buffer, sizeof(buffer), object, numeric ? 1 : 0);
  return QString::fromUtf8(buffer);
}

// Prints the whole name on one line. Taking ASN1_STRFLGS_ESC_MSB out keeps non-ASCII letters as
// UTF-8; with it they would appear as backslash escapes.
QString NameToText(const X509_NAME* name) {
  if (!name) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return {};
  X509_NAME_print_ex(bio, name, 0, (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT);
  char* data = nullptr;
  // The data pointer leads into the BIO's own memory, so the text has to be copied out before
  // BIO_free.
  long size = BIO_get_mem_data(bio, &data);
  QString text = QString::fromUtf8(data, static_cast<qsizetype>(size));
  BIO_free(bio);
  return text;
}

// Returns the first entry of the given kind, as the search starts at -1, before the first index.
// ASN1_STRING_to_UTF8 converts whatever string type the certificate uses and allocates the result,
// which is released here.
QString NameEntry(const X509_NAME* name, int nid) {
  int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return {};
  QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
  OPENSSL_free(utf8);
  return text;
}

// The null test matters: ASN1_TIME_to_tm fills in the current time for a null pointer, so a
// missing date would look like today. A missing or unreadable time gives an invalid QDateTime.
QDateTime AsnTime(const ASN1_TIME* time) {
  struct tm value = {};
  if (!time || ASN1_TIME_to_tm(time, &value) != 1) return {};
  // A struct tm counts years from 1900 and months from 0, so 124 and 0 become January 2024. The
  // fields are UTC and are converted to local time only at the end.
  QDateTime result(QDate(value.tm_year + 1900, value.tm_mon + 1, value.tm_mday),
                   QTime(value.tm_hour, value.tm_min, value.tm_sec), Qt::UTC);
  return result.toLocalTime();
}

// A PFX message: the text, the file when there is one, the library's or
// system's detail when there is one.
QString PfxMessage(const QString& text, const QString& fileName, const QString& detail = QString()) {
  return text + (fileName.isEmpty() ? QString() : QStringLiteral(": ") + fileName) +
         (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QStringLiteral(")"));
}

std::vector<uint8_t> ReadWholeFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) throw EX509Exception(PfxMessage(sPDFPfxUnreadable(), fileName, file.errorString()));
  // PFX files are small; a bound keeps a wrong path (a device, a huge file) from eating memory.
  constexpr qint64 maxPfxSize = 16 * 1024 * 1024;
  // Asks for one byte more than the bound, so that a file of exactly 16 MiB passes and a larger
  // one is noticed without reading it whole.
  QByteArray bytes = file.read(maxPfxSize + 1);
  if (bytes.size() > maxPfxSize) throw EX509Exception(PfxMessage(sPDFPfxTooLarge(), fileName));
  // A failed read returns fewer bytes or none, which by size alone looks like a short file; only
  // the error state tells them apart.
  if (file.error() != QFileDevice::NoError)
    throw EX509Exception(PfxMessage(sPDFPfxUnreadable(), fileName, file.errorString()));
  return {bytes.begin(), bytes.end()};
}

// Owns what PKCS12_parse hands out and frees it on every way out, exceptions included. Code that
// takes the key over must set Key to nullptr, or it would be freed twice.
struct TPfxContent {
  EVP_PKEY* Key = nullptr;
  X509* Certificate = nullptr;  // the certificate that matches the key
  STACK_OF(X509)* Others = nullptr;
  ~TPfxContent() {
    EVP_PKEY_free(Key);
    X509_free(Certificate);
    sk_X509_pop_free(Others, X509_free);
  }
};

// Parses PFX data; the password buffer is wiped afterwards. An empty password is
// tried both as "" and as no password, as PFX writers differ there. A password
// that fails the file's integrity check is named as the reason.
bool ParsePfx(const std::vector<uint8_t>& data, const QString& password, TPfxContent& content, QString& error,
              const QString& fileName = QString()) {
  // Must come before the parse: older PFX files may be encrypted with RC2, which OpenSSL 3 offers
  // only through the legacy provider.
  TX509Utils::LoadProviders();
  // Drops leftovers of earlier calls, so that the error text describes this parse alone.
  ERR_clear_error();
  // The d2i functions advance the pointer they are given, hence a separate variable.
  const unsigned char* p = data.data();
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(data.size()));
  if (!p12) {
    error = PfxMessage(sPDFPfxUnreadable(), fileName, X509OpenSSLErrorText());
    return false;
  }
  QByteArray pass = password.toUtf8();
  bool ok = PKCS12_parse(p12, pass.constData(), &content.Key, &content.Certificate, &content.Others) == 1;
  if (!ok && pass.isEmpty()) {
    ERR_clear_error();
    ok = PKCS12_parse(p12, nullptr, &content.Key, &content.Certificate, &content.Others) == 1;
  }
  bool wrongPassword = false;
  if (!ok) {
    // Read the detail first: this empties the queue, and the integrity checks below may add
    // entries that have nothing to do with the parse failure.
    const QString detail = X509OpenSSLErrorText();
    // The password is blamed only when the file has an integrity code and the password fails it;
    // for an empty password both "" and no password must fail. A file without the code, or one
    // whose code verifies although the parse failed, is reported as unreadable with OpenSSL's
    // detail.
    wrongPassword = PKCS12_mac_present(p12) && PKCS12_verify_mac(p12, pass.constData(), int(pass.size())) != 1 &&
                    (!pass.isEmpty() || PKCS12_verify_mac(p12, nullptr, 0) != 1);
    ERR_clear_error();
    error = wrongPassword ? PfxMessage(sPDFPfxWrongPassword(), fileName) : PfxMessage(sPDFPfxUnreadable(), fileName, detail);
  }
  // Wiping has to wait until here, as the integrity check above still needs the password.
  OPENSSL_cleanse(pass.data(), static_cast<size_t>(pass.size()));
  PKCS12_free(p12);
  if (!ok) return false;
  // The certificate is the one whose public key matches the private key, wherever it lies in the file.
  if (content.Key && (!content.Certificate || X509_check_private_key(content.Certificate, content.Key) != 1)) {
    // A failed key comparison leaves an entry in the error queue even though a mismatch is an
    // expected answer here, so the queue is cleared before and after the search.
    ERR_clear_error();
    X509* match = nullptr;
    for (int i = 0; content.Others && i < sk_X509_num(content.Others); ++i) {
      X509* candidate = sk_X509_value(content.Others, i);
      if (X509_check_private_key(candidate, content.Key) == 1) {
        match = candidate;
        // Deleting from the stack removes the entry without freeing it, so the reference passes to
        // match. The loop must end right after, as the indexes have shifted.
        sk_X509_delete(content.Others, i);
        break;
      }
    }
    ERR_clear_error();
    // The displaced certificate goes back among the others, so it is still delivered to the caller
    // and freed with them.
    if (content.Certificate) {
      if (!content.Others) content.Others = sk_X509_new_null();
      sk_X509_push(content.Others, content.Certificate);
    }
    // With no match this becomes nullptr and the function still returns true, so callers must test
    // Certificate before using it.
    content.Certificate = match;
  }
  return true;
}

// The alias is attached to the X509 object when the PFX data is parsed and is not part of the
// certificate's DER form. A certificate that went through Der and FromDer therefore has no
// friendly name here. The returned pointer belongs to the certificate.
QString PfxFriendlyName(X509* certificate) {
  int length = 0;
  unsigned char* alias = X509_alias_get0(certificate, &length);
  if (!alias || length <= 0) return {};
  return QString::fromUtf8(reinterpret_cast<const char*>(alias), length);
}

}  // namespace

// ERR_get_error removes each entry it returns, oldest first, so a second call gives an empty text.
// Callers that need the text twice must keep it.
QString X509OpenSSLErrorText() {
  QStringList parts;
  unsigned long code;
  while ((code = ERR_get_error()) != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof(buffer));
    parts << QString::fromUtf8(buffer);
  }
  return parts.join(QStringLiteral("; "));
}

// The high four bits come first: 0x3F gives digits[3] and digits[15], "3F".
QString X509BytesToHex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  QString text;
  text.reserve(static_cast<qsizetype>(size * 2));
  for (size_t i = 0; i < size; ++i) {
    text.append(QLatin1Char(digits[data[i] >> 4]));
    text.append(QLatin1Char(digits[data[i] & 15]));
  }
  return text;
}

// --- TX509Certificate ---

TX509Certificate::TX509Certificate() = default;

// The caller keeps its own reference to handle and must still release it. An empty friendlyName
// leaves the cache unset, so FriendlyName can look up the certificate's alias later.
TX509Certificate::TX509Certificate(X509* handle, TX509KeySource key, const QString& friendlyName) : FKey(std::move(key)) {
  TakeHandle(handle);
  if (!friendlyName.isEmpty()) FFriendlyName = friendlyName;
}

// The copy shares the X509 and the private key with the source. The file and friendly names are
// copied because they may have been given from outside; the other cached texts are simply computed
// again from the handle.
TX509Certificate::TX509Certificate(const TX509Certificate& certificate)
    : FKey(certificate.FKey), FChain(certificate.FChain) {
  TakeHandle(certificate.FHandle);
  FFileName = certificate.FFileName;
  FFriendlyName = certificate.FFriendlyName;
}

TX509Certificate::TX509Certificate(const QString& fileName, const QString& password) {
  LoadPFX(ReadWholeFile(fileName), password, fileName);
  FFileName = fileName;
  // Replaces the plain "PFX" set by LoadPFX. The test leaves the description empty when the file
  // held no certificate for its key.
  if (FHandle && FKey.Kind == TX509KeySource::ksMemory) FKey.Description = QStringLiteral("PFX: ") + fileName;
}

TX509Certificate::TX509Certificate(const std::vector<uint8_t>& pfxData, const QString& password) {
  LoadPFX(pfxData, password);
}

// Gives up this object's reference only; the X509 lives on while copies hold theirs.
TX509Certificate::~TX509Certificate() { X509_free(FHandle); }

// The constructor adds a reference of its own, raising the count to 2, so the one from d2i_X509 is
// dropped afterwards and the result is the sole owner.
std::unique_ptr<TX509Certificate> TX509Certificate::FromDer(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!x) throw EX509Exception(X509OpenSSLErrorText());
  auto result = std::make_unique<TX509Certificate>(x);
  X509_free(x);
  return result;
}

void TX509Certificate::LoadPFX(const std::vector<uint8_t>& data, const QString& password, const QString& fileName) {
  TPfxContent content;
  QString error;
  if (!ParsePfx(data, password, content, error, fileName)) throw EX509Exception(error);
  if (!content.Certificate) return;  // no certificate for the key: the certificate stays empty
  TX509KeySource key;
  key.Kind = TX509KeySource::ksMemory;
  // The shared pointer now owns the key, so content must forget it before its destructor runs.
  key.Key.reset(content.Key, EVP_PKEY_free);
  content.Key = nullptr;
  key.Description = QStringLiteral("PFX");
  FKey = std::move(key);
  TakeHandle(content.Certificate);
  // All remaining certificates of the file go into the chain, without a test that they are issuers
  // of this one. Because buffer starts as nullptr, i2d_X509 allocates it, and it is released on
  // each turn.
  for (int i = 0; content.Others && i < sk_X509_num(content.Others); ++i) {
    unsigned char* buffer = nullptr;
    int length = i2d_X509(sk_X509_value(content.Others, i), &buffer);
    if (length > 0) FChain.emplace_back(buffer, buffer + length);
    OPENSSL_free(buffer);
  }
  QString alias = PfxFriendlyName(content.Certificate);
  if (!alias.isEmpty()) FFriendlyName = alias;
}

// Takes a reference and fills the fields that are not read lazily. A null handle leaves the object
// empty. It overwrites FHandle without releasing an earlier one, so it may run only once per
// object, as the constructors do.
void TX509Certificate::TakeHandle(X509* handle) {
  if (!handle) return;
  if (X509_up_ref(handle) != 1) throw EX509Exception(X509OpenSSLErrorText());
  FHandle = handle;
  // The pointers obtained from here on belong to the certificate and must not be freed.
  X509_PUBKEY* pub = X509_get_X509_PUBKEY(handle);
  ASN1_OBJECT* keyAlgorithm = nullptr;
  if (pub && X509_PUBKEY_get0_param(&keyAlgorithm, nullptr, nullptr, nullptr, pub) == 1 && keyAlgorithm)
    FPublicKeyAlgorithm = ObjectName(keyAlgorithm, true);
  const X509_ALGOR* signatureAlgorithm = nullptr;
  X509_get0_signature(nullptr, &signatureAlgorithm, handle);
  if (signatureAlgorithm) {
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, signatureAlgorithm);
    if (oid) FSignatureAlgorithm = ObjectName(oid, true);
  }
  FSerialNumber = TX509Utils::GetCertificateSerialNumber(handle);
  // The stored number counts from 0, so a version 3 certificate has 2 here;
  // CertificateVersionToStr adds the one.
  FVersion = static_cast<int32_t>(X509_get_version(handle));
  FValidFrom = AsnTime(X509_get0_notBefore(handle));
  FValidTo = AsnTime(X509_get0_notAfter(handle));
}

// Returns an empty vector for an empty certificate or a failed encoding.
std::vector<uint8_t> TX509Certificate::Der() const {
  if (!FHandle) return {};
  unsigned char* buffer = nullptr;
  int length = i2d_X509(FHandle, &buffer);
  if (length <= 0) return {};
  std::vector<uint8_t> result(buffer, buffer + length);
  OPENSSL_free(buffer);
  return result;
}

// The optional is set even when the answer is an empty text, so the lookup happens once; the
// getters below work the same way. They write their caches without a lock, so threads sharing one
// object must synchronise.
QString TX509Certificate::FriendlyName() {
  if (!FFriendlyName) FFriendlyName = TX509Utils::GetCertificateFriendlyName(FHandle);
  return *FFriendlyName;
}
QString TX509Certificate::IssuedBy() {
  if (!FIssuedBy) FIssuedBy = TX509Utils::GetCertificateNameString(FHandle, true);
  return *FIssuedBy;
}
QString TX509Certificate::IssuedTo() {
  if (!FIssuedTo) FIssuedTo = TX509Utils::GetCertificateNameString(FHandle, false);
  return *FIssuedTo;
}
QString TX509Certificate::Issuer() {
  if (!FIssuer) FIssuer = TX509Utils::GetCertificateIssuer(FHandle);
  return *FIssuer;
}
QString TX509Certificate::Subject() {
  if (!FSubject) FSubject = TX509Utils::GetCertificateSubject(FHandle);
  return *FSubject;
}
QString TX509Certificate::Thumbprint() {
  if (!FThumbprint) FThumbprint = TX509Utils::GetCertificateThumbprint(FHandle);
  return *FThumbprint;
}
// Here 0 also means "not read yet", so a certificate without usages is read again on each call,
// with the same result. HasKeyUsageExtension tells a missing extension from one that yields no
// flags.
TX509CertificateKeyUsageFlags TX509Certificate::KeyUsage() {
  if (FKeyUsage == 0) FKeyUsage = TX509Utils::GetCertificateGetKeyUsage(FHandle);
  return FKeyUsage;
}
bool TX509Certificate::HasKeyUsageExtension() const {
  return FHandle && (X509_get_extension_flags(FHandle) & EXFLAG_KUSAGE) != 0;
}
// Decided by the description, not by the key pointer: a key source needs a kind other than ksNone
// and a non-empty Description to count. The answer is fixed at the first call.
bool TX509Certificate::HasPrivateKey() {
  if (!FPrivateKeyInfo) FPrivateKeyInfo = FKey.Kind == TX509KeySource::ksNone ? QString() : FKey.Description;
  return !FPrivateKeyInfo->isEmpty();
}
// Translates the dotted identifier into OpenSSL's long name, for example 1.2.840.113549.1.1.1 into
// "rsaEncryption". An identifier OpenSSL doesn't know is shown in its dotted form.
QString TX509Certificate::PublicKeyAlgorithmName() {
  if (!FPublicKeyAlgorithmName) {
    ASN1_OBJECT* oid = OBJ_txt2obj(FPublicKeyAlgorithm.toUtf8().constData(), 1);
    FPublicKeyAlgorithmName = oid && OBJ_obj2nid(oid) != NID_undef ? QString::fromUtf8(OBJ_nid2ln(OBJ_obj2nid(oid)))
                                                                    : FPublicKeyAlgorithm;
    ASN1_OBJECT_free(oid);
  }
  return *FPublicKeyAlgorithmName;
}
int32_t TX509Certificate::PublicKeyLength() {
  if (!FPublicKeyLength) FPublicKeyLength = TX509Utils::GetCertificatePublicKeyLength(FHandle);
  return *FPublicKeyLength;
}
// Works like PublicKeyAlgorithmName: 1.2.840.113549.1.1.11 becomes "sha256WithRSAEncryption".
QString TX509Certificate::SignatureAlgorithmName() {
  if (!FSignatureAlgorithmName) {
    ASN1_OBJECT* oid = OBJ_txt2obj(FSignatureAlgorithm.toUtf8().constData(), 1);
    FSignatureAlgorithmName = oid && OBJ_obj2nid(oid) != NID_undef ? QString::fromUtf8(OBJ_nid2ln(OBJ_obj2nid(oid)))
                                                                    : FSignatureAlgorithm;
    ASN1_OBJECT_free(oid);
  }
  return *FSignatureAlgorithmName;
}
QString TX509Certificate::SubjectKeyIdentifier() {
  if (!FSubjectKeyIdentifier) FSubjectKeyIdentifier = TX509Utils::GetCertificateSubjectKeyIdentifier(FHandle);
  return *FSubjectKeyIdentifier;
}
QString TX509Certificate::UsageFlags() {
  if (!FUsageFlags) FUsageFlags = TX509Utils::GetCertificateUsageFlags(FHandle);
  return *FUsageFlags;
}

// --- TX509CertificateList ---

void TX509CertificateList::CopyTo(TX509CertificateList& list) const {
  // Appends to what the target already holds. The target must be another list, since adding to the
  // list being walked would invalidate the loop.
  for (const auto& item : FItems) list.Add(std::make_unique<TX509Certificate>(*item));
}

void TX509CertificateList::Import(const QString& fileName, const QString& password) {
  Import(ReadWholeFile(fileName), password);
}

void TX509CertificateList::Import(const std::vector<uint8_t>& pfxData, const QString& password) {
  QString error;
  // LoadStore parses everything before it adds anything, so data that does not open leaves the
  // list as it was.
  if (!TX509Utils::LoadStore(pfxData, password, *this, &error)) throw EX509Exception(error);
}

// --- TX509Store ---

TX509Store::TX509Store(int32_t name, TX509StoreLocation location) : FLocation(location), FName(name) {}

TX509Store::~TX509Store() { Close(); }

// The "sql:" prefix selects the SQLite form of the NSS database.
std::string TX509Store::ConfigDir() const {
  if (FLocation == slLocalMachine) return "sql:/etc/pki/nssdb";
  return "sql:" + (qEnvironmentVariable("HOME") + QStringLiteral("/.pki/nssdb")).toStdString();
}

void TX509Store::Open() {
  // Empties the list first, so that opening again reads the store afresh instead of adding
  // duplicates.
  Close();
  FMode = 0;  // read-only, always
  TX509NSSCertificateKind kind = nssWithKey;
  // Going through the text folds unknown numbers into "My": 6 lists the trusted authorities, 7 the
  // certificates without a key, and 99 those with one.
  QString storeName = TX509Utils::StoreNameToStr(FName);
  if (storeName == QStringLiteral("Root") || storeName == QStringLiteral("AuthRoot")) kind = nssTrustedAuthorities;
  else if (storeName != QStringLiteral("My")) kind = nssWithoutKey;
  X509NSSListCertificates(ConfigDir(), kind, FCertificateList);
  // Set last, so the store does not count as open if the listing throws.
  FOpen = true;
}

// Destroys the listed certificates, so pointers obtained from Items are invalid after this and
// also after Open, which calls it.
void TX509Store::Close() {
  FCertificateList.Clear();
  FOpen = false;
}

// Opens the store on first use. The list is the store's own member, so the reference must not
// outlive the store.
TX509CertificateList& TX509Store::Certificates() {
  if (!FOpen) Open();
  return FCertificateList;
}

// --- TX509Utils ---

QString TX509Utils::GetCertificateFriendlyName(X509* handle) { return handle ? PfxFriendlyName(handle) : QString(); }

TX509CertificateKeyUsageFlags TX509Utils::GetCertificateGetKeyUsage(X509* handle) {
  // X509_get_key_usage returns all bits set when the extension is absent; without this test such a
  // certificate would appear to have every usage.
  if (!handle || (X509_get_extension_flags(handle) & EXFLAG_KUSAGE) == 0) return 0;
  uint32_t bits = X509_get_key_usage(handle);
  TX509CertificateKeyUsageFlags flags = 0;
  // OpenSSL's bits are ordered differently from the kuf flags, so each is mapped by name:
  // KU_DIGITAL_SIGNATURE is 0x80 and becomes 0x1, KU_CRL_SIGN is 0x02 and becomes 0x40.
  if (bits & KU_DIGITAL_SIGNATURE) flags |= kufDigitalSignature;
  if (bits & KU_NON_REPUDIATION) flags |= kufNonRepudiation;
  if (bits & KU_KEY_ENCIPHERMENT) flags |= kufKeyEncipherment;
  if (bits & KU_DATA_ENCIPHERMENT) flags |= kufDataEncipherment;
  if (bits & KU_KEY_AGREEMENT) flags |= kufKeyAgreement;
  if (bits & KU_KEY_CERT_SIGN) flags |= kufKeyCertSign;
  if (bits & KU_CRL_SIGN) flags |= kufOfflineCRLSign;
  return flags;
}

// The two sets of bits differ in position, so the value can't be passed through: cifMakeExportable
// with cifMachineKeySet is 0x5 and gives 0x21. Unknown bits are dropped.
uint32_t TX509Utils::GetCertificateImportFlags(TX509CertificateImportFlags flags) {
  uint32_t result = 0;
  if (flags & cifMakeExportable) result |= 0x1;
  if (flags & cifStrongProtection) result |= 0x2;
  if (flags & cifMachineKeySet) result |= 0x20;
  if (flags & cifUserKeySet) result |= 0x1000;
  return result;
}

QString TX509Utils::GetCertificateIssuer(X509* handle) { return handle ? NameToText(X509_get_issuer_name(handle)) : QString(); }
QString TX509Utils::GetCertificateSubject(X509* handle) { return handle ? NameToText(X509_get_subject_name(handle)) : QString(); }

QString TX509Utils::GetCertificateNameString(X509* handle, bool issuer) {
  if (!handle) return {};
  const X509_NAME* name = issuer ? X509_get_issuer_name(handle) : X509_get_subject_name(handle);
  // Entries that are present but empty are passed over too. A name with only the organisation
  // "Example" and the unit "Sales" gives "Sales".
  for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
    QString text = NameEntry(name, nid);
    if (!text.isEmpty()) return text;
  }
  return {};
}

// The length in bits, such as 2048 for an RSA key or 256 for one on the P-256 curve; 0 when there
// is no certificate or its key can't be decoded.
int32_t TX509Utils::GetCertificatePublicKeyLength(X509* handle) {
  if (!handle) return 0;
  EVP_PKEY* key = X509_get0_pubkey(handle);
  return key ? EVP_PKEY_get_bits(key) : 0;
}

QString TX509Utils::GetCertificateSerialNumber(X509* handle) {
  if (!handle) return {};
  const ASN1_INTEGER* serial = X509_get0_serialNumber(handle);
  // Going through a BIGNUM drops the leading zero byte that DER puts before a high first bit: 00
  // 8F 12 becomes "8F12".
  BIGNUM* number = ASN1_INTEGER_to_BN(serial, nullptr);
  if (!number) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(BN_num_bytes(number)));
  BN_bn2bin(number, bytes.data());
  BN_free(number);
  // The number zero has no bytes in a BIGNUM; this makes it "00" instead of an empty text.
  if (bytes.empty()) bytes.push_back(0);
  return X509BytesToHex(bytes.data(), bytes.size());
}

// Only reads the extension; when the certificate lacks it the result is empty, and no identifier
// is computed from the key.
QString TX509Utils::GetCertificateSubjectKeyIdentifier(X509* handle) {
  if (!handle) return {};
  const ASN1_OCTET_STRING* id = X509_get0_subject_key_id(handle);
  if (!id) return {};
  return X509BytesToHex(ASN1_STRING_get0_data(id), static_cast<size_t>(ASN1_STRING_length(id)));
}

// The SHA-1 digest of the certificate's DER form: 20 bytes, hence 40 hexadecimal digits.
QString TX509Utils::GetCertificateThumbprint(X509* handle) {
  if (!handle) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(handle, EVP_sha1(), digest, &length) != 1) return {};
  return X509BytesToHex(digest, length);
}

// Lists the extended key usages as dotted identifiers, for example
// "1.3.6.1.5.5.7.3.2,1.3.6.1.5.5.7.3.4" for client authentication and mail protection. The decoded
// stack is a fresh copy and is freed with its elements.
QString TX509Utils::GetCertificateUsageFlags(X509* handle) {
  if (!handle) return {};
  auto* usages = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(handle, NID_ext_key_usage, nullptr, nullptr));
  if (!usages) return {};
  QStringList oids;
  for (int i = 0; i < sk_ASN1_OBJECT_num(usages); ++i) oids << ObjectName(sk_ASN1_OBJECT_value(usages, i), true);
  sk_ASN1_OBJECT_pop_free(usages, ASN1_OBJECT_free);
  return oids.join(QLatin1Char(','));
}

QString TX509Utils::CertificateKeyUsageFlagsToStr(TX509CertificateKeyUsageFlags flags) {
  // The position in this table is the bit number of the kuf flag, so both must keep the same
  // order: 0x21 has bits 0 and 5 and gives "Digital Signature, Certificate Signing".
  static const char* const names[] = {"Digital Signature", "Non-Repudiation",    "Key Encipherment",    "Data Encipherment",
                                      "Key Agreement",     "Certificate Signing", "Off-line CRL Signing"};
  QStringList parts;
  for (int i = 0; i < 7; ++i)
    if (flags & (1u << i)) parts << QString::fromLatin1(names[i]);
  return parts.join(QStringLiteral(", "));
}

QString TX509Utils::CertificateVersionToStr(int32_t version) { return QStringLiteral("V%1").arg(version + 1); }

QString TX509Utils::StoreLocationToStr(TX509StoreLocation location) {
  return location == slLocalMachine ? QStringLiteral("LocalMachine") : QStringLiteral("CurrentUser");
}

// TX509Store::Open compares these texts to choose what to list, so a changed text changes the
// contents of that store.
QString TX509Utils::StoreNameToStr(int32_t name) {
  switch (name) {
    case 1: return QStringLiteral("AddressBook");
    case 2: return QStringLiteral("AuthRoot");
    case 4: return QStringLiteral("Disallowed");
    case 6: return QStringLiteral("Root");
    case 7: return QStringLiteral("TrustedPeople");
    case 8: return QStringLiteral("TrustedPublisher");
    default: return QStringLiteral("My");
  }
}

// Unlike LoadPFX, this turns the other certificates into separate items and leaves the chain of
// the key's certificate empty. It returns true even if nothing was added, and a key without a
// matching certificate is dropped.
bool TX509Utils::LoadStore(const std::vector<uint8_t>& data, const QString& password, TX509CertificateList& destination,
                           QString* error) {
  TPfxContent content;
  QString text;
  if (!ParsePfx(data, password, content, text)) {
    if (error) *error = text;
    return false;
  }
  if (content.Certificate) {
    TX509KeySource key;
    key.Kind = TX509KeySource::ksMemory;
    key.Key.reset(content.Key, EVP_PKEY_free);
    content.Key = nullptr;
    key.Description = QStringLiteral("PFX");
    destination.Add(std::make_unique<TX509Certificate>(content.Certificate, key, PfxFriendlyName(content.Certificate)));
  }
  for (int i = 0; content.Others && i < sk_X509_num(content.Others); ++i) {
    X509* other = sk_X509_value(content.Others, i);
    // The empty key source makes HasPrivateKey false for these. The new object takes its own
    // reference, as content still frees the stack.
    destination.Add(std::make_unique<TX509Certificate>(other, TX509KeySource{}, PfxFriendlyName(other)));
  }
  return true;
}

// Empties the error queue into the exception; the fixed text stands in when OpenSSL recorded
// nothing.
void TX509Utils::RaiseException() {
  QString text = X509OpenSSLErrorText();
  throw EX509Exception(text.isEmpty() ? QStringLiteral("certificate error") : text);
}

namespace {
OSSL_PROVIDER* DefaultProvider = nullptr;
OSSL_PROVIDER* LegacyProvider = nullptr;
void UnloadProviders() {
  // Either pointer is null when its provider failed to load.
  if (LegacyProvider) OSSL_PROVIDER_unload(LegacyProvider);
  if (DefaultProvider) OSSL_PROVIDER_unload(DefaultProvider);
  LegacyProvider = DefaultProvider = nullptr;
}
}  // namespace

// Callers arriving at the same time wait in call_once until both providers are loaded, so no parse
// starts halfway.
void TX509Utils::LoadProviders() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Loading "legacy" switches the implicit default off, so both are loaded; they are
    // released at exit, before OpenSSL's own clean-up.
    DefaultProvider = OSSL_PROVIDER_load(nullptr, "default");
    LegacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    // A provider that can't be loaded is not an error here, and its entries must not show up in a
    // later message. A PFX file that needs it then fails in ParsePfx.
    ERR_clear_error();
    // Exit handlers run in reverse order of registration, so this one is registered after the
    // loads, which have already made OpenSSL register its own.
    std::atexit(UnloadProviders);
  });
}

}  // namespace pdf

#pragma once
// X.509 certificates for signing: certificate objects with lazily read
// properties, lists filled from PKCS#12 (PFX) data, the user's certificate
// store (the NSS database of the current user, read-only) and text helpers.
// Built on OpenSSL 3; private keys stay in memory and are never written out.

#include "pdf/core/pdf_exceptions.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace pdf {

// A certificate error; the message is OpenSSL's or NSS's error text, or the text given.
class EX509Exception : public EPDFException {
 public:
  explicit EX509Exception(const QString& message) : EPDFException(message) {}
};

enum TX509CertificateImportFlag : uint32_t {
  cifMakeExportable = 1u << 0,
  cifStrongProtection = 1u << 1,
  cifMachineKeySet = 1u << 2,
  cifUserKeySet = 1u << 3,
};
using TX509CertificateImportFlags = uint32_t;

enum TX509CertificateKeyUsageFlag : uint32_t {
  kufDigitalSignature = 1u << 0,
  kufNonRepudiation = 1u << 1,
  kufKeyEncipherment = 1u << 2,
  kufDataEncipherment = 1u << 3,
  kufKeyAgreement = 1u << 4,
  kufKeyCertSign = 1u << 5,
  kufOfflineCRLSign = 1u << 6,
};
using TX509CertificateKeyUsageFlags = uint32_t;

enum TX509StoreLocation { slCurrentUser, slLocalMachine };

// Store names as numbers: 1 AddressBook, 2 AuthRoot, 4 Disallowed, 5 My, 6 Root,
// 7 TrustedPeople, 8 TrustedPublisher; every other number means My.
constexpr int32_t X509StoreMy = 5;

// Where the private key of a certificate lives.
struct TX509KeySource {
  enum TKind { ksNone, ksMemory, ksNSS } Kind = ksNone;
  std::shared_ptr<EVP_PKEY> Key;  // ksMemory: the key taken from PFX data
  std::string NSSConfigDir;       // ksNSS: the database the key lives in ("sql:...")
  QString Description;            // the private-key information shown to the user
};

// Frees an OpenSSL error queue into one text ("" when the queue is empty).
QString X509OpenSSLErrorText();

class TX509Certificate {
 public:
  TX509Certificate();
  // Takes a copy of the certificate (its own reference) and the key source.
  TX509Certificate(X509* handle, TX509KeySource key = {}, const QString& friendlyName = {});
  TX509Certificate(const TX509Certificate& certificate);
  // PFX data from a file or from bytes: the certificate that matches the key.
  TX509Certificate(const QString& fileName, const QString& password);
  TX509Certificate(const std::vector<uint8_t>& pfxData, const QString& password);
  ~TX509Certificate();
  TX509Certificate& operator=(const TX509Certificate&) = delete;

  static std::unique_ptr<TX509Certificate> FromDer(const std::vector<uint8_t>& der);

  X509* Handle() const { return FHandle; }
  bool IsEmpty() const { return FHandle == nullptr; }
  const QString& FileName() const { return FFileName; }
  const TX509KeySource& KeySource() const { return FKey; }
  std::vector<uint8_t> Der() const;
  // The issuers delivered with the certificate (PFX data, the store's chain), DER each.
  const std::vector<std::vector<uint8_t>>& Chain() const { return FChain; }
  void SetChain(std::vector<std::vector<uint8_t>> chain) { FChain = std::move(chain); }

  QString FriendlyName();
  QString IssuedBy();
  QString IssuedTo();
  QString Issuer();
  QString Subject();
  QString Thumbprint();
  TX509CertificateKeyUsageFlags KeyUsage();
  bool HasKeyUsageExtension() const;
  bool HasPrivateKey();
  QString PublicKeyAlgorithm() const { return FPublicKeyAlgorithm; }
  QString PublicKeyAlgorithmName();
  int32_t PublicKeyLength();
  QString SignatureAlgorithm() const { return FSignatureAlgorithm; }
  QString SignatureAlgorithmName();
  const QString& SerialNumber() const { return FSerialNumber; }
  QString SubjectKeyIdentifier();
  QString UsageFlags();
  const QDateTime& ValidFrom() const { return FValidFrom; }
  const QDateTime& ValidTo() const { return FValidTo; }
  int32_t Version() const { return FVersion; }

 private:
  // fileName: named in the messages (empty for data from elsewhere).
  void LoadPFX(const std::vector<uint8_t>& data, const QString& password, const QString& fileName = QString());
  void TakeHandle(X509* handle);

  X509* FHandle = nullptr;
  TX509KeySource FKey;
  std::vector<std::vector<uint8_t>> FChain;
  QString FFileName;
  std::optional<QString> FFriendlyName, FIssuedBy, FIssuedTo, FIssuer, FPrivateKeyInfo;
  TX509CertificateKeyUsageFlags FKeyUsage = 0;
  QString FPublicKeyAlgorithm;
  std::optional<QString> FPublicKeyAlgorithmName;
  std::optional<int32_t> FPublicKeyLength;
  QString FSerialNumber;
  QString FSignatureAlgorithm;
  std::optional<QString> FSignatureAlgorithmName, FSubject, FSubjectKeyIdentifier, FThumbprint, FUsageFlags;
  QDateTime FValidFrom, FValidTo;
  int32_t FVersion = 0;
};

class TX509CertificateList {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TX509Certificate* Items(int32_t index) const { return FItems.at(static_cast<size_t>(index)).get(); }
  void Add(std::unique_ptr<TX509Certificate> certificate) { FItems.push_back(std::move(certificate)); }
  void Clear() { FItems.clear(); }
  void CopyTo(TX509CertificateList& list) const;
  // Every certificate of the PFX data (the key's certificate carries the key).
  void Import(const QString& fileName, const QString& password);
  void Import(const std::vector<uint8_t>& pfxData, const QString& password);

 private:
  std::vector<std::unique_ptr<TX509Certificate>> FItems;
};

// A certificate store of the user: the NSS database sql:$HOME/.pki/nssdb (for the
// local machine sql:/etc/pki/nssdb), always opened read-only. "My" lists the
// certificates that have a private key there, "Root" the trusted authorities, every
// other name the certificates without a key.
class TX509Store {
 public:
  TX509Store() : TX509Store(X509StoreMy, slCurrentUser) {}
  explicit TX509Store(TX509StoreLocation location) : TX509Store(X509StoreMy, location) {}
  explicit TX509Store(int32_t name) : TX509Store(name, slCurrentUser) {}
  TX509Store(int32_t name, TX509StoreLocation location);
  ~TX509Store();

  void Open();
  void Close();
  bool IsOpen() const { return FOpen; }
  TX509CertificateList& Certificates();
  TX509StoreLocation Location() const { return FLocation; }
  int32_t Name() const { return FName; }
  // The database folder in NSS form ("sql:/home/x/.pki/nssdb").
  std::string ConfigDir() const;

 private:
  TX509CertificateList FCertificateList;
  TX509StoreLocation FLocation;
  int32_t FMode = 0;
  int32_t FName;
  bool FOpen = false;
};

class TX509Utils {
 public:
  static QString GetCertificateFriendlyName(X509* handle);
  static TX509CertificateKeyUsageFlags GetCertificateGetKeyUsage(X509* handle);
  static uint32_t GetCertificateImportFlags(TX509CertificateImportFlags flags);
  static QString GetCertificateIssuer(X509* handle);
  static QString GetCertificateSubject(X509* handle);
  // Simple display name: the common name, else the organisation unit, the organisation, the mail address.
  static QString GetCertificateNameString(X509* handle, bool issuer);
  static int32_t GetCertificatePublicKeyLength(X509* handle);
  static QString GetCertificateSerialNumber(X509* handle);
  static QString GetCertificateSubjectKeyIdentifier(X509* handle);
  static QString GetCertificateThumbprint(X509* handle);
  static QString GetCertificateUsageFlags(X509* handle);
  static QString CertificateKeyUsageFlagsToStr(TX509CertificateKeyUsageFlags flags);
  static QString CertificateVersionToStr(int32_t version);
  static QString StoreLocationToStr(TX509StoreLocation location);
  static QString StoreNameToStr(int32_t name);
  // Every certificate of PFX data; false with the error text when the data does not open.
  static bool LoadStore(const std::vector<uint8_t>& data, const QString& password, TX509CertificateList& destination,
                        QString* error = nullptr);
  [[noreturn]] static void RaiseException();
  // Loads the "default" and "legacy" providers once (PFX files from Windows use RC2 or 3DES).
  static void LoadProviders();
};

// Upper-case hexadecimal, two digits a byte.
QString X509BytesToHex(const uint8_t* data, size_t size);

}  // namespace pdf

#pragma once
// Detached CMS signatures (SubFilter adbe.pkcs7.detached): SHA-256 over the
// signed byte ranges, signed attributes, the signer certificate and its chain
// included, optionally an RFC 3161 time-stamp token over the signature value as
// the unsigned attribute id-aa-timeStampToken. One path for keys from PFX data
// (in memory) and keys in the user's NSS database.

#include "pdf/interactive/pdf_signing_texts.h"
#include "pdf/interactive/x509_certificate.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace pdf {

// A byte range of a file: 64-bit start and length.
struct TPDFSignatureRange64 {
  int64_t Start = 0;
  int64_t Length = 0;
};

struct TPDFTimeStampSettings {
  QString URL;                // empty: no time-stamp
  uint32_t TimeOutMs = 10000; // the whole exchange, in milliseconds
};

// The RFC 3161 client: the token over the SHA-256 of data, checked as a
// signature is. It must answer our request (status granted, imprint, nonce),
// its signature must be valid, its signer must carry the timeStamping extended
// key usage, chain to a trusted certificate authority (OpenSSL's default
// certificate file and folder: the system's, or what SSL_CERT_FILE and
// SSL_CERT_DIR name) with every certificate valid at the token's time, and be
// the certificate the token's ESS signing-certificate identifier names; the
// token's time must lie within MaxClockDifferenceSeconds of this computer's
// clock. Plain http is allowed: the checked token is what counts. Every
// failure raises EX509Exception with its reason.
class TPDFTimeStampClient {
 public:
  // Needs a QCoreApplication (the reply is awaited in a local event loop).
  static std::vector<uint8_t> RequestToken(const TPDFTimeStampSettings& settings, std::span<const uint8_t> data);
  // Checks a reply to the request against the clock at now; returns the
  // token (a CMS ContentInfo, DER).
  static std::vector<uint8_t> CheckReply(std::span<const uint8_t> reply, std::span<const uint8_t> requestDer,
                                         const QDateTime& now = QDateTime::currentDateTimeUtc());
  // The request DER over the SHA-256 of data with a fresh random nonce.
  static std::vector<uint8_t> MakeRequest(std::span<const uint8_t> data);
  // The longest reply read (a bound against a hostile server), and how much
  // of it the network layer may hold before it is read.
  static constexpr qint64 MaxReplySize = 1024 * 1024;
  static constexpr qint64 ReadBufferSize = 64 * 1024;
  // How far the token's time may lie from this computer's clock.
  static constexpr int64_t MaxClockDifferenceSeconds = 10 * 60;
};

class TPDFCMSSigner {
 public:
  explicit TPDFCMSSigner(const TX509Certificate& certificate);

  // Private key present, inside NotBefore/NotAfter at that time, key usage absent
  // or digitalSignature or nonRepudiation; else EX509Exception with the refusal text.
  static void CheckCertificate(TX509Certificate& certificate, const QDateTime& now = QDateTime::currentDateTimeUtc());

  // The CMS over a SHA-256 digest of the signed bytes.
  std::vector<uint8_t> SignDigest(std::span<const uint8_t> digest, const TPDFTimeStampSettings& timeStamp = {});
  std::vector<uint8_t> SignData(std::span<const uint8_t> data, const TPDFTimeStampSettings& timeStamp = {});
  // The CMS over the ranges of a file; ranges outside the file are an error.
  std::vector<uint8_t> SignFileRanges(const QString& fileName, const std::vector<TPDFSignatureRange64>& ranges,
                                      const TPDFTimeStampSettings& timeStamp = {});

  // SHA-256 of the ranges of a file.
  static std::vector<uint8_t> DigestFileRanges(const QString& fileName, const std::vector<TPDFSignatureRange64>& ranges);

  // The signing time written into the signed attributes (now when not set).
  void SetSigningTime(const QDateTime& time) { FSigningTime = time; }

 private:
  std::vector<uint8_t> SignBytes(const std::vector<uint8_t>& data);
  TX509Certificate FCertificate;
  QDateTime FSigningTime;
};

// The signer classes: the CMS over data with a certificate; empty when it cannot sign.
class TCustomSigner {
 public:
  virtual ~TCustomSigner() = default;
  virtual QString GetHashAlgorithm() const = 0;
  static std::vector<uint8_t> Sign(std::span<const uint8_t> data, TX509Certificate* certificate);
};

// SHA-256 with RSA ("1.2.840.113549.1.1.11"); detached, with signed attributes.
class TX509SHA256Signer : public TCustomSigner {
 public:
  QString GetHashAlgorithm() const override { return QStringLiteral("1.2.840.113549.1.1.11"); }
};

// Overwrites a password's characters before it is dropped.
void X509WipeString(QString& text);

}  // namespace pdf

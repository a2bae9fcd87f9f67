#include "pdf/interactive/pdf_cms_signer.h"

#include "pdf/interactive/x509_nss.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>

namespace pdf {

namespace {

using TBytes = std::vector<uint8_t>;

// --- DER, just what a SignedData needs ---

void AppendLength(TBytes& out, size_t length) {
  if (length < 0x80) {
    out.push_back(static_cast<uint8_t>(length));
    return;
  }
  uint8_t digits[8];
  int count = 0;
  while (length > 0) {
    digits[count++] = static_cast<uint8_t>(length & 0xFF);
    length >>= 8;
  }
  out.push_back(static_cast<uint8_t>(0x80 | count));
  while (count > 0) out.push_back(digits[--count]);
}

TBytes Tlv(uint8_t tag, const TBytes& content) {
  TBytes out;
  out.reserve(content.size() + 6);
  out.push_back(tag);
  AppendLength(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TBytes Seq(std::initializer_list<TBytes> parts) { return Tlv(0x30, Concat(parts)); }

// SET OF in DER order: the encodings sorted as byte strings.
TBytes SetOf(std::vector<TBytes> items, uint8_t tag = 0x31) {
  std::sort(items.begin(), items.end());
  TBytes content;
  for (const auto& item : items) content.insert(content.end(), item.begin(), item.end());
  return Tlv(tag, content);
}

TBytes Oid(const char* dotted) {
  ASN1_OBJECT* object = OBJ_txt2obj(dotted, 1);
  if (!object) throw EX509Exception(X509OpenSSLErrorText());
  unsigned char* buffer = nullptr;
  int length = i2d_ASN1_OBJECT(object, &buffer);
  ASN1_OBJECT_free(object);
  if (length <= 0) throw EX509Exception(X509OpenSSLErrorText());
  TBytes out(buffer, buffer + length);
  OPENSSL_free(buffer);
  return out;
}

TBytes Integer(int value) { return Tlv(0x02, TBytes{static_cast<uint8_t>(value)}); }
TBytes Octets(std::span<const uint8_t> data) { return Tlv(0x04, TBytes(data.begin(), data.end())); }
TBytes Null() { return TBytes{0x05, 0x00}; }

template <class T, class F>
TBytes ToDer(T* object, F encode) {
  unsigned char* buffer = nullptr;
  int length = encode(object, &buffer);
  if (length <= 0) throw EX509Exception(X509OpenSSLErrorText());
  TBytes out(buffer, buffer + length);
  OPENSSL_free(buffer);
  return out;
}

TBytes UtcTime(const QDateTime& time) {
  QDateTime utc = time.toUTC();
  QString format = utc.date().year() >= 1950 && utc.date().year() < 2050 ? QStringLiteral("yyMMddHHmmss'Z'")
                                                                         : QStringLiteral("yyyyMMddHHmmss'Z'");
  QByteArray text = utc.toString(format).toLatin1();
  uint8_t tag = text.size() == 13 ? 0x17 : 0x18;  // UTCTime or GeneralizedTime
  return Tlv(tag, TBytes(text.begin(), text.end()));
}

TBytes Sha256(std::span<const uint8_t> data) {
  TBytes digest(32);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
    throw EX509Exception(X509OpenSSLErrorText());
  return digest;
}

const char* const OidData = "1.2.840.113549.1.7.1";
const char* const OidSignedData = "1.2.840.113549.1.7.2";
const char* const OidSha256 = "2.16.840.1.101.3.4.2.1";
const char* const OidRsaEncryption = "1.2.840.113549.1.1.1";
const char* const OidEcdsaSha256 = "1.2.840.10045.4.3.2";
const char* const OidContentType = "1.2.840.113549.1.9.3";
const char* const OidMessageDigest = "1.2.840.113549.1.9.4";
const char* const OidSigningTime = "1.2.840.113549.1.9.5";
const char* const OidSigningCertificateV2 = "1.2.840.113549.1.9.16.2.47";
const char* const OidTimeStampToken = "1.2.840.113549.1.9.16.2.14";

TBytes Attribute(const char* oid, TBytes value) { return Seq({Oid(oid), SetOf({std::move(value)})}); }

struct TPkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};

QString StatusText(TS_STATUS_INFO* info) {
  QStringList parts;
  const STACK_OF(ASN1_UTF8STRING)* texts = TS_STATUS_INFO_get0_text(info);
  for (int i = 0; texts && i < sk_ASN1_UTF8STRING_num(texts); ++i) {
    const ASN1_UTF8STRING* text = sk_ASN1_UTF8STRING_value(texts, i);
    parts << QString::fromUtf8(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)), ASN1_STRING_length(text));
  }
  return parts.join(QStringLiteral("; "));
}

}  // namespace

QString PDFCertificateCannotSignText() { return QStringLiteral("The certificate cannot be used for the digital signature"); }

void X509WipeString(QString& text) {
  if (text.isEmpty()) return;
  text.detach();
  std::fill(text.begin(), text.end(), QChar(u'\0'));
  text.clear();
}

// --- TPDFCMSSigner ---

TPDFCMSSigner::TPDFCMSSigner(const TX509Certificate& certificate) : FCertificate(certificate) {}

void TPDFCMSSigner::CheckCertificate(TX509Certificate& certificate, const QDateTime& now) {
  bool usable = !certificate.IsEmpty() && certificate.HasPrivateKey();
  if (usable) {
    X509* x = certificate.Handle();
    time_t moment = static_cast<time_t>(now.toSecsSinceEpoch());
    usable = X509_cmp_time(X509_get0_notBefore(x), &moment) < 0 && X509_cmp_time(X509_get0_notAfter(x), &moment) > 0;
  }
  if (usable && certificate.HasKeyUsageExtension())
    usable = (certificate.KeyUsage() & (kufDigitalSignature | kufNonRepudiation)) != 0;
  if (!usable) throw EX509Exception(PDFCertificateCannotSignText());
}

TBytes TPDFCMSSigner::SignBytes(const TBytes& data) {
  const TX509KeySource& key = FCertificate.KeySource();
  if (key.Kind == TX509KeySource::ksNSS) return X509NSSSign(key.NSSConfigDir, FCertificate.Der(), data);
  if (key.Kind != TX509KeySource::ksMemory || !key.Key) throw EX509Exception(PDFCertificateCannotSignText());
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context) throw EX509Exception(X509OpenSSLErrorText());
  TBytes signature;
  size_t length = 0;
  bool ok = EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key.Key.get()) == 1 &&
            EVP_DigestSign(context, nullptr, &length, data.data(), data.size()) == 1;
  if (ok) {
    signature.resize(length);
    ok = EVP_DigestSign(context, signature.data(), &length, data.data(), data.size()) == 1;
    signature.resize(length);
  }
  EVP_MD_CTX_free(context);
  if (!ok || signature.empty()) throw EX509Exception(X509OpenSSLErrorText());
  return signature;
}

TBytes TPDFCMSSigner::SignDigest(std::span<const uint8_t> digest, const TPDFTimeStampSettings& timeStamp) {
  CheckCertificate(FCertificate);
  if (digest.size() != 32) throw EX509Exception(QStringLiteral("The digest to sign is no SHA-256 digest"));
  X509* x = FCertificate.Handle();
  TBytes certificateDer = FCertificate.Der();
  int keyType = EVP_PKEY_get_base_id(X509_get0_pubkey(x));
  TBytes signatureAlgorithm;
  if (keyType == EVP_PKEY_RSA) signatureAlgorithm = Seq({Oid(OidRsaEncryption), Null()});
  else if (keyType == EVP_PKEY_EC) signatureAlgorithm = Seq({Oid(OidEcdsaSha256)});
  else throw EX509Exception(PDFCertificateCannotSignText());
  TBytes digestAlgorithm = Seq({Oid(OidSha256), Null()});
  TBytes issuerAndSerial = Seq({ToDer(X509_get_issuer_name(x), i2d_X509_NAME),
                                ToDer(X509_get0_serialNumber(x), i2d_ASN1_INTEGER)});

  QDateTime when = FSigningTime.isValid() ? FSigningTime : QDateTime::currentDateTimeUtc();
  TBytes certificateHash = Sha256(certificateDer);
  std::vector<TBytes> attributes{
      Attribute(OidContentType, Oid(OidData)),
      Attribute(OidSigningTime, UtcTime(when)),
      Attribute(OidMessageDigest, Octets(digest)),
      Attribute(OidSigningCertificateV2, Seq({Seq({Seq({Octets(certificateHash)})})})),
  };
  TBytes signedAttributes = SetOf(attributes);  // what is signed: tagged as SET
  TBytes signature = SignBytes(signedAttributes);

  TBytes unsignedAttributes;
  if (!timeStamp.URL.isEmpty()) {
    TBytes token = TPDFTimeStampClient::RequestToken(timeStamp, signature);
    unsignedAttributes = SetOf({Attribute(OidTimeStampToken, token)}, 0xA1);
  }
  TBytes signedAttributesImplicit = signedAttributes;
  signedAttributesImplicit[0] = 0xA0;

  TBytes signerInfo = Seq({Integer(1), issuerAndSerial, digestAlgorithm, signedAttributesImplicit, signatureAlgorithm,
                           Octets(signature), unsignedAttributes});
  std::vector<TBytes> certificates{certificateDer};
  for (const auto& issuer : FCertificate.Chain())
    if (issuer != certificateDer) certificates.push_back(issuer);
  TBytes signedData = Seq({Integer(1), SetOf({digestAlgorithm}), Seq({Oid(OidData)}), SetOf(certificates, 0xA0),
                           SetOf({signerInfo})});
  return Seq({Oid(OidSignedData), Tlv(0xA0, signedData)});
}

TBytes TPDFCMSSigner::SignData(std::span<const uint8_t> data, const TPDFTimeStampSettings& timeStamp) {
  TBytes digest = Sha256(data);
  return SignDigest(digest, timeStamp);
}

TBytes TPDFCMSSigner::DigestFileRanges(const QString& fileName, const std::vector<TPDFSignatureRange64>& ranges) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) throw EX509Exception(file.errorString() + QStringLiteral(": ") + fileName);
  const int64_t size = file.size();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    throw EX509Exception(X509OpenSSLErrorText());
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> guard(context, EVP_MD_CTX_free);
  if (ranges.empty()) throw EX509Exception(QStringLiteral("No byte range to sign"));
  TBytes buffer(1 << 20);
  for (const auto& range : ranges) {
    if (range.Start < 0 || range.Length < 0 || range.Start > size || range.Length > size - range.Start)
      throw EX509Exception(QStringLiteral("A byte range to sign lies outside the file"));
    if (!file.seek(range.Start)) throw EX509Exception(file.errorString());
    int64_t left = range.Length;
    while (left > 0) {
      qint64 chunk = std::min<int64_t>(left, static_cast<int64_t>(buffer.size()));
      qint64 got = file.read(reinterpret_cast<char*>(buffer.data()), chunk);
      if (got <= 0) throw EX509Exception(QStringLiteral("The file to sign could not be read: ") + fileName);
      EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(got));
      left -= got;
    }
  }
  TBytes digest(32);
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest.data(), &length);
  return digest;
}

TBytes TPDFCMSSigner::SignFileRanges(const QString& fileName, const std::vector<TPDFSignatureRange64>& ranges,
                                     const TPDFTimeStampSettings& timeStamp) {
  TBytes digest = DigestFileRanges(fileName, ranges);
  return SignDigest(digest, timeStamp);
}

std::vector<uint8_t> TCustomSigner::Sign(std::span<const uint8_t> data, TX509Certificate* certificate) {
  if (!certificate || certificate->IsEmpty()) return {};
  try {
    TPDFCMSSigner signer(*certificate);
    return signer.SignData(data);
  } catch (const EPDFException&) {
    return {};
  }
}

// --- TPDFTimeStampClient ---

TBytes TPDFTimeStampClient::MakeRequest(std::span<const uint8_t> data) {
  TBytes hash = Sha256(data);
  TS_REQ* request = TS_REQ_new();
  TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
  X509_ALGOR* algorithm = X509_ALGOR_new();
  BIGNUM* nonceNumber = BN_new();
  ASN1_INTEGER* nonce = nullptr;
  bool ok = request && imprint && algorithm && nonceNumber;
  ok = ok && TS_REQ_set_version(request, 1) == 1;
  ok = ok && X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr) == 1;
  ok = ok && TS_MSG_IMPRINT_set_algo(imprint, algorithm) == 1;
  ok = ok && TS_MSG_IMPRINT_set_msg(imprint, hash.data(), static_cast<int>(hash.size())) == 1;
  ok = ok && TS_REQ_set_msg_imprint(request, imprint) == 1;
  ok = ok && BN_rand(nonceNumber, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1;
  ok = ok && (nonce = BN_to_ASN1_INTEGER(nonceNumber, nullptr)) != nullptr;
  ok = ok && TS_REQ_set_nonce(request, nonce) == 1;
  ok = ok && TS_REQ_set_cert_req(request, 1) == 1;
  TBytes der;
  if (ok) {
    unsigned char* buffer = nullptr;
    int length = i2d_TS_REQ(request, &buffer);
    if (length > 0) der.assign(buffer, buffer + length);
    OPENSSL_free(buffer);
  }
  ASN1_INTEGER_free(nonce);
  BN_free(nonceNumber);
  X509_ALGOR_free(algorithm);
  TS_MSG_IMPRINT_free(imprint);
  TS_REQ_free(request);
  if (der.empty()) throw EX509Exception(X509OpenSSLErrorText());
  return der;
}

TBytes TPDFTimeStampClient::CheckReply(std::span<const uint8_t> reply, std::span<const uint8_t> requestDer) {
  auto fail = [](const QString& text) -> EX509Exception {
    QString detail = X509OpenSSLErrorText();
    return EX509Exception(QStringLiteral("Time-stamp server: ") + text + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QStringLiteral(")")));
  };
  ERR_clear_error();
  const unsigned char* p = reply.data();
  TS_RESP* response = d2i_TS_RESP(nullptr, &p, static_cast<long>(reply.size()));
  if (!response || p != reply.data() + reply.size()) {
    TS_RESP_free(response);
    throw fail(QStringLiteral("the reply is no time-stamp response"));
  }
  std::unique_ptr<TS_RESP, decltype(&TS_RESP_free)> responseGuard(response, TS_RESP_free);
  TS_STATUS_INFO* status = TS_RESP_get_status_info(response);
  long statusValue = status ? ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(status)) : -1;
  if (statusValue != TS_STATUS_GRANTED && statusValue != TS_STATUS_GRANTED_WITH_MODS)
    throw fail(QStringLiteral("the request was rejected (status %1) %2").arg(statusValue).arg(status ? StatusText(status) : QString()));
  PKCS7* token = TS_RESP_get_token(response);
  if (!token) throw fail(QStringLiteral("the reply holds no token"));

  const unsigned char* q = requestDer.data();
  TS_REQ* request = d2i_TS_REQ(nullptr, &q, static_cast<long>(requestDer.size()));
  if (!request) throw fail(QStringLiteral("the request cannot be read back"));
  // Version, imprint and nonce against our request; the signature is checked below.
  TS_VERIFY_CTX* verify = TS_REQ_to_TS_VERIFY_CTX(request, nullptr);
  TS_REQ_free(request);
  if (!verify) throw fail(QStringLiteral("the reply cannot be checked"));
  TS_VERIFY_CTX_set_flags(verify, TS_VFY_VERSION | TS_VFY_IMPRINT | TS_VFY_NONCE);
  int matches = TS_RESP_verify_response(verify, response);
  TS_VERIFY_CTX_free(verify);
  if (matches != 1) throw fail(QStringLiteral("the token does not answer our request (imprint or nonce)"));

  TBytes tokenDer = ToDer(token, i2d_PKCS7);
  const unsigned char* r = tokenDer.data();
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &r, static_cast<long>(tokenDer.size()));
  if (!cms) throw fail(QStringLiteral("the token cannot be read"));
  std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cmsGuard(cms, CMS_ContentInfo_free);
  BIO* out = BIO_new(BIO_s_null());
  int verified = CMS_verify(cms, nullptr, nullptr, nullptr, out, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY);
  BIO_free(out);
  if (verified != 1) throw fail(QStringLiteral("the token's signature is not valid"));
  STACK_OF(X509)* signers = CMS_get0_signers(cms);
  bool timeStamping = signers && sk_X509_num(signers) == 1;
  for (int i = 0; timeStamping && i < sk_X509_num(signers); ++i) {
    X509* signer = sk_X509_value(signers, i);
    timeStamping = (X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) != 0 &&
                   (X509_get_extended_key_usage(signer) & XKU_TIMESTAMP) != 0;
  }
  sk_X509_free(signers);
  if (!timeStamping) throw fail(QStringLiteral("the token is not signed by a time-stamping certificate"));
  ERR_clear_error();
  return tokenDer;
}

TBytes TPDFTimeStampClient::RequestToken(const TPDFTimeStampSettings& settings, std::span<const uint8_t> data) {
  QUrl url(settings.URL);
  if (!url.isValid() || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")))
    throw EX509Exception(QStringLiteral("Time-stamp server: invalid address ") + settings.URL);
  if (!QCoreApplication::instance()) throw EX509Exception(QStringLiteral("Time-stamp server: no application event loop"));
  TBytes requestDer = MakeRequest(data);

  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/timestamp-query"));
  request.setRawHeader("Accept", "application/timestamp-reply");
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  const int timeOut = static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(settings.TimeOutMs, 1), 600000));
  request.setTransferTimeout(timeOut);
  QNetworkReply* reply = manager.post(
      request, QByteArray(reinterpret_cast<const char*>(requestDer.data()), static_cast<qsizetype>(requestDer.size())));
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  bool timedOut = false;
  bool tooLarge = false;
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
    if (received > MaxReplySize) {
      tooLarge = true;
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  timer.start(timeOut);
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  timer.stop();
  std::unique_ptr<QNetworkReply> guard(reply);
  if (timedOut || reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
    throw EX509Exception(QStringLiteral("Time-stamp server: no answer within %1 ms: %2").arg(timeOut).arg(settings.URL));
  if (tooLarge) throw EX509Exception(QStringLiteral("Time-stamp server: the reply is too large"));
  if (reply->error() != QNetworkReply::NoError)
    throw EX509Exception(QStringLiteral("Time-stamp server: ") + reply->errorString());
  int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (httpStatus != 200) throw EX509Exception(QStringLiteral("Time-stamp server: HTTP status %1").arg(httpStatus));
  QByteArray body = reply->read(MaxReplySize + 1);
  if (body.size() > MaxReplySize) throw EX509Exception(QStringLiteral("Time-stamp server: the reply is too large"));
  return CheckReply(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.constData()), static_cast<size_t>(body.size())),
                    requestDer);
}

}  // namespace pdf

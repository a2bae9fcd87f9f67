/*
 * Builds a detached CMS SignedData in DER by hand and fetches and checks RFC 3161 time stamps for
 * it. Data or file ranges are reduced to a SHA-256 digest, the digest goes into the signed
 * attributes, and the encoded attributes are what the RSA or EC key signs. If a time-stamp address
 * is set, the finished signature value is sent to that server, and the token enters the unsigned
 * attributes only after its reply has passed the checks. Failures are reported as EX509Exception,
 * so a half-built signature is never returned.
 */
#include "pdf/interactive/pdf_cms_signer.h"

#include "pdf/interactive/x509_nss.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ess.h>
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
  // Lengths below 128 take one byte. Longer ones take a byte 0x80 plus the digit count, then the
  // digits with the highest first: 300 is 0x12C and becomes 82 01 2C. The digits are collected
  // lowest first and therefore written out backwards.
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

// Wraps content in tag and length. The six spare bytes cover the tag and a length field of up to
// five bytes.
TBytes Tlv(uint8_t tag, const TBytes& content) {
  TBytes out;
  out.reserve(content.size() + 6);
  out.push_back(tag);
  AppendLength(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// Joins encodings without a separator. An empty part adds nothing, which is how an optional field
// such as the unsigned attributes is left out of a sequence.
TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TBytes Seq(std::initializer_list<TBytes> parts) { return Tlv(0x30, Concat(parts)); }

// SET OF in DER order: the encodings sorted as byte strings.
TBytes SetOf(std::vector<TBytes> items, uint8_t tag = 0x31) {
  // The order matters for the signature: a verifier may encode the attributes again in DER before
  // hashing, and any other order would give it a different hash.
  std::sort(items.begin(), items.end());
  TBytes content;
  for (const auto& item : items) content.insert(content.end(), item.begin(), item.end());
  return Tlv(tag, content);
}

// The flag 1 accepts only the dotted number form, not a name. The result is the complete encoding
// with tag and length, ready to be placed in a sequence.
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

// Writes a single content byte, so it holds for 0 to 127 only; from 128 on DER needs a leading
// zero byte to keep the number positive.
TBytes Integer(int value) { return Tlv(0x02, TBytes{static_cast<uint8_t>(value)}); }
TBytes Octets(std::span<const uint8_t> data) { return Tlv(0x04, TBytes(data.begin(), data.end())); }
TBytes Null() { return TBytes{0x05, 0x00}; }

// Runs an OpenSSL i2d function with a null buffer, which makes OpenSSL allocate the output; that
// is copied and freed here. The object itself stays with the caller.
template <class T, class F>
TBytes ToDer(T* object, F encode) {
  unsigned char* buffer = nullptr;
  int length = encode(object, &buffer);
  if (length <= 0) throw EX509Exception(X509OpenSSLErrorText());
  TBytes out(buffer, buffer + length);
  OPENSSL_free(buffer);
  return out;
}

// CMS wants UTCTime for the years 1950 to 2049 and GeneralizedTime outside them. The two-digit
// year gives 13 characters, such as 240501120000Z, the four-digit year 15, and the tag is chosen
// from that length.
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

// An attribute is its type followed by a SET of values, here with exactly one value.
TBytes Attribute(const char* oid, TBytes value) { return Seq({Oid(oid), SetOf({std::move(value)})}); }

struct TPkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};

// Joins the server's free-text explanations into one line; a status without texts gives an empty
// string.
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

// Overwrites the characters before releasing them. QString shares its data between copies, so the
// string is detached first and the zeros reach only its own buffer; another copy keeps its text.
void X509WipeString(QString& text) {
  if (text.isEmpty()) return;
  text.detach();
  std::fill(text.begin(), text.end(), QChar(u'\0'));
  text.clear();
}

// --- TPDFCMSSigner ---

TPDFCMSSigner::TPDFCMSSigner(const TX509Certificate& certificate) : FCertificate(certificate) {}

// Throws unless the certificate has a private key, is within its validity period at the given time
// and may sign. X509_cmp_time returns 0 for a time it can't read, and both strict comparisons then
// count the certificate as unusable.
void TPDFCMSSigner::CheckCertificate(TX509Certificate& certificate, const QDateTime& now) {
  bool usable = !certificate.IsEmpty() && certificate.HasPrivateKey();
  if (usable) {
    X509* x = certificate.Handle();
    time_t moment = static_cast<time_t>(now.toSecsSinceEpoch());
    usable = X509_cmp_time(X509_get0_notBefore(x), &moment) < 0 && X509_cmp_time(X509_get0_notAfter(x), &moment) > 0;
  }
  // A certificate without the key usage extension is not restricted. With it, one of the two
  // signing bits is enough.
  if (usable && certificate.HasKeyUsageExtension())
    usable = (certificate.KeyUsage() & (kufDigitalSignature | kufNonRepudiation)) != 0;
  if (!usable) throw EX509Exception(PDFCertificateCannotSignText());
}

// Signs the bytes with SHA-256 hashing included, so callers pass the data itself and not its
// digest. NSS keys are handled by the NSS code, which gets the certificate's DER; a key held in
// memory is used through OpenSSL here.
TBytes TPDFCMSSigner::SignBytes(const TBytes& data) {
  const TX509KeySource& key = FCertificate.KeySource();
  if (key.Kind == TX509KeySource::ksNSS) return X509NSSSign(key.NSSConfigDir, FCertificate.Der(), data);
  if (key.Kind != TX509KeySource::ksMemory || !key.Key) throw EX509Exception(PDFCertificateCannotSignText());
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context) throw EX509Exception(X509OpenSSLErrorText());
  TBytes signature;
  size_t length = 0;
  // The call with a null output only asks for the largest possible signature size; nothing is
  // signed yet.
  bool ok = EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key.Key.get()) == 1 &&
            EVP_DigestSign(context, nullptr, &length, data.data(), data.size()) == 1;
  if (ok) {
    signature.resize(length);
    ok = EVP_DigestSign(context, signature.data(), &length, data.data(), data.size()) == 1;
    // Cuts the buffer to the real size. RSA signatures fill it, but a DER-encoded ECDSA signature
    // varies: for a P-256 key up to 72 bytes, often 70 or 71.
    signature.resize(length);
  }
  EVP_MD_CTX_free(context);
  if (!ok || signature.empty()) throw EX509Exception(X509OpenSSLErrorText());
  return signature;
}

// Turns a finished 32-byte digest into the complete CMS structure. The digest is not signed
// directly: it becomes the message-digest attribute, and the signature covers the attribute set
// that contains it.
TBytes TPDFCMSSigner::SignDigest(std::span<const uint8_t> digest, const TPDFTimeStampSettings& timeStamp) {
  CheckCertificate(FCertificate);
  if (digest.size() != 32) throw EX509Exception(QStringLiteral("The digest to sign is no SHA-256 digest"));
  X509* x = FCertificate.Handle();
  TBytes certificateDer = FCertificate.Der();
  int keyType = EVP_PKEY_get_base_id(X509_get0_pubkey(x));
  TBytes signatureAlgorithm;
  // The RSA identifier names only the key algorithm and carries a NULL parameter, while the EC
  // identifier names the hash too and has no parameters. Other key types are refused before
  // anything is signed.
  if (keyType == EVP_PKEY_RSA) signatureAlgorithm = Seq({Oid(OidRsaEncryption), Null()});
  else if (keyType == EVP_PKEY_EC) signatureAlgorithm = Seq({Oid(OidEcdsaSha256)});
  else throw EX509Exception(PDFCertificateCannotSignText());
  TBytes digestAlgorithm = Seq({Oid(OidSha256), Null()});
  // Names the signer's certificate by issuer and serial number, the form that goes with version 1
  // of the signer info below.
  TBytes issuerAndSerial = Seq({ToDer(X509_get_issuer_name(x), i2d_X509_NAME),
                                ToDer(X509_get0_serialNumber(x), i2d_ASN1_INTEGER)});

  QDateTime when = FSigningTime.isValid() ? FSigningTime : QDateTime::currentDateTimeUtc();
  // Binds the signature to this very certificate through the signing-certificate-v2 attribute. Its
  // three nested sequences are the attribute value, the list of certificate IDs and the single ID.
  // The ID leaves out its hash algorithm because SHA-256 is the default there.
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
  // The token stamps the signature value, so it can be requested only after signing, and it has to
  // be unsigned because the signed attributes are already fixed. With no address the field stays
  // empty and disappears from the signer info.
  if (!timeStamp.URL.isEmpty()) {
    TBytes token = TPDFTimeStampClient::RequestToken(timeStamp, signature);
    unsignedAttributes = SetOf({Attribute(OidTimeStampToken, token)}, 0xA1);
  }
  TBytes signedAttributesImplicit = signedAttributes;
  // Inside the signer info the attributes carry the tag [0] instead of SET. Only the first byte
  // changes, from 0x31 to 0xA0; length and content must stay exactly as signed.
  signedAttributesImplicit[0] = 0xA0;

  TBytes signerInfo = Seq({Integer(1), issuerAndSerial, digestAlgorithm, signedAttributesImplicit, signatureAlgorithm,
                           Octets(signature), unsignedAttributes});
  // The signer's certificate goes in first, and the chain may contain it too, so equal encodings
  // are skipped to keep it from appearing twice.
  std::vector<TBytes> certificates{certificateDer};
  for (const auto& issuer : FCertificate.Chain())
    if (issuer != certificateDer) certificates.push_back(issuer);
  // The content info holds only its type and no data, which makes the signature detached: a
  // verifier must supply the signed bytes itself.
  TBytes signedData = Seq({Integer(1), SetOf({digestAlgorithm}), Seq({Oid(OidData)}), SetOf(certificates, 0xA0),
                           SetOf({signerInfo})});
  // The outer ContentInfo: the signed-data type, then the structure inside an explicit [0] tag.
  return Seq({Oid(OidSignedData), Tlv(0xA0, signedData)});
}

TBytes TPDFCMSSigner::SignData(std::span<const uint8_t> data, const TPDFTimeStampSettings& timeStamp) {
  TBytes digest = Sha256(data);
  return SignDigest(digest, timeStamp);
}

// Hashes the ranges in the given order as one continuous stream, so bytes between them are left
// out. Ranges 0 to 99 and 300 to 349 give the digest of 150 bytes. The order of the list therefore
// changes the result.
TBytes TPDFCMSSigner::DigestFileRanges(const QString& fileName, const std::vector<TPDFSignatureRange64>& ranges) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) throw EX509Exception(file.errorString() + QStringLiteral(": ") + fileName);
  const int64_t size = file.size();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    throw EX509Exception(X509OpenSSLErrorText());
  }
  // From here on the context is freed by the guard, also when one of the checks below throws.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> guard(context, EVP_MD_CTX_free);
  if (ranges.empty()) throw EX509Exception(QStringLiteral("No byte range to sign"));
  TBytes buffer(1 << 20);
  for (const auto& range : ranges) {
    // Compares the length with what remains after the start instead of adding the two, which could
    // overflow. In a file of 1000 bytes, start 900 with length 200 fails because only 100 remain;
    // an empty range at the very end passes.
    if (range.Start < 0 || range.Length < 0 || range.Start > size || range.Length > size - range.Start)
      throw EX509Exception(QStringLiteral("A byte range to sign lies outside the file"));
    if (!file.seek(range.Start)) throw EX509Exception(file.errorString());
    int64_t left = range.Length;
    // Reads up to 1 MiB at a time, so memory use doesn't grow with the file. A read may return
    // less than asked for, hence the count by bytes actually read.
    while (left > 0) {
      qint64 chunk = std::min<int64_t>(left, static_cast<int64_t>(buffer.size()));
      qint64 got = file.read(reinterpret_cast<char*>(buffer.data()), chunk);
      // Zero bytes here means the file ended early, for example because it was shortened after its
      // size was taken. Going on would loop forever or sign an incomplete digest.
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

// The form that doesn't report reasons: a null or empty certificate and a failure thrown as
// EPDFException all give an empty vector, so the caller must test for that.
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
  // Builds the DER query for the hash of the data; the server never sees the data itself. Each
  // step runs only if the ones before succeeded, and all objects are freed at the end in either
  // case, because the TS setters store copies of what they are given.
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
  // A random 64-bit nonce ties the answer to this query: the reply check compares it, so an older
  // token for the same data doesn't match.
  ok = ok && BN_rand(nonceNumber, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1;
  ok = ok && (nonce = BN_to_ASN1_INTEGER(nonceNumber, nullptr)) != nullptr;
  ok = ok && TS_REQ_set_nonce(request, nonce) == 1;
  // Asks the server to include its signing certificate. The reply check supplies no certificates
  // of its own and looks for the signer inside the token.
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
  // An empty result stands for a failure in any step above, including the encoding.
  if (der.empty()) throw EX509Exception(X509OpenSSLErrorText());
  return der;
}

namespace {

// Times in messages: UTC, the same on every machine.
QString TimeText(const QDateTime& time) {
  return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

// The tm structure counts years from 1900 and months from 0, so 124 and 0 mean January 2024. A
// missing or unreadable time gives an invalid QDateTime, which the caller must test.
QDateTime AsnDateTime(const ASN1_TIME* time) {
  struct tm value = {};
  if (!time || ASN1_TIME_to_tm(time, &value) != 1) return {};
  return QDateTime(QDate(value.tm_year + 1900, value.tm_mon + 1, value.tm_mday),
                   QTime(value.tm_hour, value.tm_min, value.tm_sec), QTimeZone::utc());
}

// "C = DE, O = …, CN = …", as the certificate dialogs show names.
QString SubjectText(X509* certificate) {
  BIO* bio = certificate ? BIO_new(BIO_s_mem()) : nullptr;
  if (!bio) return QString();
  // Letters outside ASCII are converted to UTF-8 and not escaped, so names with umlauts stay
  // readable.
  X509_NAME_print_ex(bio, X509_get_subject_name(certificate), 0,
                     (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // The data pointer belongs to the BIO, so the text is copied before the BIO is freed.
  const QString subject = QString::fromUtf8(data, static_cast<qsizetype>(size));
  BIO_free(bio);
  return subject;
}

// The ESS signing-certificate attribute of the token's signer (v1 or v2); null when absent.
template <class T, class D>
T* SignedEssAttribute(PKCS7_SIGNER_INFO* signerInfo, int nid, D decode) {
  // The attribute remains the property of the signer info, while the decoded object is new and
  // belongs to the caller. The decoder moves the pointer it is given, so it gets a local one.
  ASN1_TYPE* value = PKCS7_get_signed_attribute(signerInfo, nid);
  if (!value || value->type != V_ASN1_SEQUENCE) return nullptr;
  const unsigned char* p = value->value.sequence->data;
  return decode(nullptr, &p, value->value.sequence->length);
}

struct TX509StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct TX509StoreContextFree {
  void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
// Frees the stack together with its certificates. It suits stacks from get1 functions, which hold
// references of their own, and not those from get0 functions, whose certificates are borrowed.
struct TX509StackFree {
  void operator()(STACK_OF(X509)* stack) const { sk_X509_pop_free(stack, X509_free); }
};

// The address as messages show it: never with its user name or password.
QString ShownAddress(const QUrl& url) {
  return url.isValid() ? url.toDisplayString(QUrl::RemoveUserInfo) : QStringLiteral("?");
}

// A text of the network layer with every form of the address in it shown as above.
QString WithoutUserInfo(QString text, const QUrl& url, const QString& given) {
  // Whole addresses are replaced first, in the typed form and in Qt's different spellings. Then a
  // user name and password left over in another spelling, followed by @, is cut out in both
  // encoded and decoded form.
  if (url.userInfo().isEmpty()) return text;
  const QString shown = ShownAddress(url);
  for (const QString& form : {given, url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
    if (!form.isEmpty()) text.replace(form, shown);
  for (const QString& info : {url.userInfo(QUrl::FullyEncoded), url.userInfo()})
    if (!info.isEmpty()) text.replace(info + QLatin1Char('@'), QString());
  return text;
}

}  // namespace

// Accepts a reply only when it is granted, answers our request, has a time close to the local
// clock and is signed by a certificate that is meant for time-stamping and leads to a trusted
// authority. The first failed check throws with its own message; success returns the token's DER
// for the unsigned attribute.
TBytes TPDFTimeStampClient::CheckReply(std::span<const uint8_t> reply, std::span<const uint8_t> requestDer,
                                       const QDateTime& now) {
  // Adds OpenSSL's error text to the message. It is left out where the message already names the
  // cause.
  auto fail = [](const QString& text, bool withDetail = true) -> EX509Exception {
    const QString detail = X509OpenSSLErrorText();
    return EX509Exception(sPDFTimeStampServer() + text +
                          (detail.isEmpty() || !withDetail ? QString() : QStringLiteral(" (") + detail + QStringLiteral(")")));
  };
  // Old entries in OpenSSL's error queue would otherwise show up as details of this reply's
  // failure.
  ERR_clear_error();
  const unsigned char* p = reply.data();
  TS_RESP* response = d2i_TS_RESP(nullptr, &p, static_cast<long>(reply.size()));
  // The decoder leaves the pointer behind the last byte it used. Anything short of the end means
  // extra bytes after the response, which are refused.
  if (!response || p != reply.data() + reply.size()) {
    TS_RESP_free(response);
    throw fail(sPDFTimeStampNotAResponse());
  }
  std::unique_ptr<TS_RESP, decltype(&TS_RESP_free)> responseGuard(response, TS_RESP_free);
  TS_STATUS_INFO* status = TS_RESP_get_status_info(response);
  // A missing status becomes -1, which matches neither granted value and so ends as a rejection.
  long statusValue = status ? ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(status)) : -1;
  if (statusValue != TS_STATUS_GRANTED && statusValue != TS_STATUS_GRANTED_WITH_MODS)
    throw fail(sPDFTimeStampRejected().arg(statusValue).arg(status ? StatusText(status) : QString()));
  PKCS7* token = TS_RESP_get_token(response);
  TS_TST_INFO* info = TS_RESP_get_tst_info(response);
  if (!token || !info) throw fail(sPDFTimeStampNoToken());

  // Our own request is decoded again to obtain the imprint and nonce to compare with. The
  // verification context takes copies, so the request can be freed before the comparison.
  const unsigned char* q = requestDer.data();
  TS_REQ* request = d2i_TS_REQ(nullptr, &q, static_cast<long>(requestDer.size()));
  if (!request) throw fail(sPDFTimeStampCannotCheck());
  // Version, imprint and nonce against our request; the signature is checked below.
  TS_VERIFY_CTX* verify = TS_REQ_to_TS_VERIFY_CTX(request, nullptr);
  TS_REQ_free(request);
  if (!verify) throw fail(sPDFTimeStampCannotCheck());
  TS_VERIFY_CTX_set_flags(verify, TS_VFY_VERSION | TS_VFY_IMPRINT | TS_VFY_NONCE);
  int matches = TS_RESP_verify_response(verify, response);
  TS_VERIFY_CTX_free(verify);
  if (matches != 1) throw fail(sPDFTimeStampNotOurRequest());

  // The time the token attests, against this computer's clock.
  const QDateTime tokenTime = AsnDateTime(TS_TST_INFO_get_time(info));
  if (!tokenTime.isValid()) throw fail(sPDFTimeStampUnreadable());
  // The difference counts in both directions, so a token from the future is refused like an old
  // one.
  if (std::abs(tokenTime.secsTo(now)) > MaxClockDifferenceSeconds)
    throw fail(sPDFTimeStampClockDifference()
                   .arg(TimeText(tokenTime), TimeText(now))
                   .arg(MaxClockDifferenceSeconds / 60),
               false);

  // The signature over the token's content.
  TBytes tokenDer = ToDer(token, i2d_PKCS7);
  const unsigned char* r = tokenDer.data();
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &r, static_cast<long>(tokenDer.size()));
  if (!cms) throw fail(sPDFTimeStampUnreadable());
  std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cmsGuard(cms, CMS_ContentInfo_free);
  BIO* out = BIO_new(BIO_s_null());
  // Checks only the signature, with the certificate found in the token. The chain is left out here
  // because it is checked below at the token's own time. The binary flag prevents line-end
  // conversion, and the null BIO discards the content.
  int verified = CMS_verify(cms, nullptr, nullptr, nullptr, out, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY);
  BIO_free(out);
  if (verified != 1) throw fail(sPDFTimeStampBadSignature());
  STACK_OF(X509)* signers = CMS_get0_signers(cms);
  // Exactly one signer is accepted. The stack is new but its certificates are borrowed from the
  // CMS object, so only the stack is freed and the signer stays valid as long as the guard holds
  // that object.
  X509* signer = signers && sk_X509_num(signers) == 1 ? sk_X509_value(signers, 0) : nullptr;
  sk_X509_free(signers);
  // The first test is needed because OpenSSL reports all usage bits as set when the extension is
  // missing; the second alone would let such a certificate pass as a time-stamping one.
  if (!signer || (X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) == 0 ||
      (X509_get_extended_key_usage(signer) & XKU_TIMESTAMP) == 0)
    throw fail(sPDFTimeStampNotTimeStamping());
  const QString subject = SubjectText(signer);

  // The signer's chain up to a trusted authority, every certificate valid at
  // the token's time, for time-stamping.
  ERR_clear_error();
  // Trust comes only from OpenSSL's default locations; certificates carried in the token serve
  // merely to build the chain. The context uses the store without owning it, and being declared
  // later it is destroyed first.
  std::unique_ptr<X509_STORE, TX509StoreFree> store(X509_STORE_new());
  std::unique_ptr<X509_STORE_CTX, TX509StoreContextFree> context(X509_STORE_CTX_new());
  std::unique_ptr<STACK_OF(X509), TX509StackFree> carried(CMS_get1_certs(cms));
  if (!store || !context || X509_STORE_set_default_paths(store.get()) != 1 ||
      X509_STORE_CTX_init(context.get(), store.get(), signer, carried.get()) != 1)
    throw fail(sPDFTimeStampCannotCheck());
  ERR_clear_error();  // a default path that does not exist is no failure
  // Purpose and time are set after the initialisation, which would reset them.
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_TIMESTAMP_SIGN);
  X509_STORE_CTX_set_time(context.get(), 0, static_cast<time_t>(tokenTime.toSecsSinceEpoch()));
  if (X509_verify_cert(context.get()) != 1) {
    const int error = X509_STORE_CTX_get_error(context.get());
    X509* at = X509_STORE_CTX_get_current_cert(context.get());
    // The certificate that failed can be one further up the chain, so messages about validity name
    // that one; without it the signer's name is used.
    const QString atSubject = at ? SubjectText(at) : subject;
    ERR_clear_error();
    // Sorts OpenSSL's codes into the cases a user can tell apart: no trusted authority, outside
    // the validity period, wrong purpose, and everything else with OpenSSL's own wording.
    switch (error) {
      case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      case X509_V_ERR_CERT_UNTRUSTED:
        throw fail(sPDFTimeStampUntrusted().arg(subject), false);
      case X509_V_ERR_CERT_HAS_EXPIRED:
      case X509_V_ERR_CERT_NOT_YET_VALID:
        throw fail(sPDFTimeStampCertificateNotValid()
                       .arg(atSubject, TimeText(tokenTime))
                       .arg(TimeText(AsnDateTime(at ? X509_get0_notBefore(at) : nullptr)),
                            TimeText(AsnDateTime(at ? X509_get0_notAfter(at) : nullptr))),
                   false);
      case X509_V_ERR_INVALID_PURPOSE:
        throw fail(sPDFTimeStampNotTimeStamping(), false);
      default:
        throw fail(sPDFTimeStampCertificateInvalid().arg(atSubject, QString::fromUtf8(X509_verify_cert_error_string(error))),
                   false);
    }
  }
  // The chain starts with the signer and is a copy with its own references.
  std::unique_ptr<STACK_OF(X509), TX509StackFree> chain(X509_STORE_CTX_get1_chain(context.get()));

  // The certificate the token names as its signer's (RFC 3161: required).
  STACK_OF(PKCS7_SIGNER_INFO)* signerInfos = PKCS7_get_signer_info(token);
  PKCS7_SIGNER_INFO* signerInfo = signerInfos && sk_PKCS7_SIGNER_INFO_num(signerInfos) == 1
                                      ? sk_PKCS7_SIGNER_INFO_value(signerInfos, 0)
                                      : nullptr;
  if (!signerInfo) throw fail(sPDFTimeStampUnreadable());
  // A token can carry either version of the attribute; the one that is missing stays null.
  std::unique_ptr<ESS_SIGNING_CERT, decltype(&ESS_SIGNING_CERT_free)> essV1(
      SignedEssAttribute<ESS_SIGNING_CERT>(signerInfo, NID_id_smime_aa_signingCertificate, d2i_ESS_SIGNING_CERT),
      ESS_SIGNING_CERT_free);
  std::unique_ptr<ESS_SIGNING_CERT_V2, decltype(&ESS_SIGNING_CERT_V2_free)> essV2(
      SignedEssAttribute<ESS_SIGNING_CERT_V2>(signerInfo, NID_id_smime_aa_signingCertificateV2,
                                              d2i_ESS_SIGNING_CERT_V2),
      ESS_SIGNING_CERT_V2_free);
  // The final 1 makes the attribute mandatory, so a token with neither version fails. Otherwise
  // the IDs must match the verified chain, beginning with the signer, which rules out a different
  // certificate for the same key.
  if (!chain || OSSL_ESS_check_signing_certs(essV1.get(), essV2.get(), chain.get(), 1) != 1) {
    ERR_clear_error();
    throw fail(sPDFTimeStampCertificateIdMismatch().arg(subject), false);
  }
  ERR_clear_error();
  return tokenDer;
}

// Sends the request and waits for the answer in a local event loop, so the call blocks its caller
// while network and timer events still run. The reply is collected under a size cap and a time
// limit and then handed to the reply check.
TBytes TPDFTimeStampClient::RequestToken(const TPDFTimeStampSettings& settings, std::span<const uint8_t> data) {
  const QUrl url(settings.URL);
  if (!url.isValid() || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")))
    throw EX509Exception(sPDFTimeStampServer() + sPDFTimeStampInvalidAddress().arg(ShownAddress(url)));
  // Qt's network classes and the event loop need an application object.
  if (!QCoreApplication::instance()) throw EX509Exception(QStringLiteral("Time-stamp server: no application event loop"));
  const QString shown = ShownAddress(url);
  TBytes requestDer = MakeRequest(data);

  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/timestamp-query"));
  request.setRawHeader("Accept", "application/timestamp-reply");
  // One exchange per connection: a reply given up on ends its connection
  // at once.
  request.setRawHeader("Connection", "close");
  // A redirect is not followed; it arrives as a status other than 200 and is refused below.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // Each a bound of its own: the whole exchange (the timer) and the wait
  // for the next bytes (the transfer time-out).
  const int timeOut = static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(settings.TimeOutMs, 1), 600000));
  request.setTransferTimeout(timeOut);
  QNetworkReply* reply = manager.post(
      request, QByteArray(reinterpret_cast<const char*>(requestDer.data()), static_cast<qsizetype>(requestDer.size())));
  // The guard is declared after the manager, so the reply is deleted before its parent and not a
  // second time by it.
  std::unique_ptr<QNetworkReply> guard(reply);
  // The network layer holds at most this much before it is read; what is
  // read goes into a buffer that never grows past the cap.
  reply->setReadBufferSize(ReadBufferSize);
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  bool timedOut = false;
  bool tooLarge = false;
  QByteArray body;
  auto refuse = [&] {
    // The flag is set before the abort because aborting emits signals at once, and the handlers
    // must already see that the reply was refused.
    tooLarge = true;
    reply->abort();
  };
  auto take = [&] {
    // Empties the network buffer in pieces. The size is tested before a piece is appended, so the
    // body never exceeds the cap, and an empty read ends the loop instead of repeating it without
    // progress.
    while (!tooLarge && reply->bytesAvailable() > 0) {
      const QByteArray chunk = reply->read(std::min<qint64>(reply->bytesAvailable(), ReadBufferSize));
      if (chunk.isEmpty()) break;
      if (body.size() + chunk.size() > MaxReplySize) return refuse();
      body.append(chunk);
    }
  };
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // Refuses early when the server announces too large a body. A missing or too small
    // announcement is covered by the count of the bytes received.
    if (length.isValid() && length.toLongLong() > MaxReplySize) refuse();
  });
  // The loop is the context object of these connections. It is destroyed before the reply, so no
  // handler can run afterwards with references to local variables that are gone.
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  timer.start(timeOut);
  // If the reply had already finished, its signal would not come again and the loop would never
  // end. User input is held back so that the user can't start another action in the middle of this
  // one.
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  timer.stop();
  // Fetches what arrived together with the end of the transfer. This can still exceed the cap, so
  // the size is tested after it.
  if (!tooLarge && reply->error() == QNetworkReply::NoError) take();
  // A reply over the cap is refused as that, whatever ended the transfer.
  if (tooLarge)
    throw EX509Exception(sPDFTimeStampServer() + sPDFTimeStampTooLarge().arg(MaxReplySize).arg(shown));
  // The timer, an abort and Qt's own transfer limit all mean that no complete answer came in time
  // and share one message.
  if (timedOut || reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
    throw EX509Exception(sPDFTimeStampServer() + sPDFTimeStampNoAnswer().arg(timeOut).arg(shown));
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Comes before the general error test because Qt also reports an error for answers such as 404,
  // and the status number says more than Qt's text.
  if (status.isValid() && status.toInt() != 200)
    throw EX509Exception(sPDFTimeStampServer() + sPDFTimeStampHttpStatus().arg(status.toInt()).arg(shown));
  // Without a status no HTTP answer arrived at all. Qt's error text can contain the address, so
  // the user name and password are removed from it first.
  if (reply->error() != QNetworkReply::NoError || !status.isValid())
    throw EX509Exception(sPDFTimeStampServer() +
                         sPDFTimeStampTransferFailed().arg(WithoutUserInfo(reply->errorString(), url, settings.URL), shown));
  // The span only refers to the body, which stays alive until the check has returned its own copy
  // of the token.
  return CheckReply(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.constData()), static_cast<size_t>(body.size())),
                    requestDer);
}

}  // namespace pdf

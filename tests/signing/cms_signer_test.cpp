// Detached CMS signatures checked by openssl cms -verify, and the RFC 3161 client
// against a loopback time-stamp server that answers through openssl ts -reply.
#include "pdf/interactive/cert_store.h"
#include "pdf/interactive/pdf_cms_signer.h"
#include "tests/signing/signing_fixtures.h"

#include <QFile>

#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

using namespace pdf;
using signingtest::PKI;
namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

TBytes RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  TBytes data(size);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  return data;
}

#if !defined(__SANITIZE_ADDRESS__)
// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when unknown.
int64_t MemoryKiB(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

// The peak (VmHWM) starts again from the memory in use now.
void ResetPeakMemory() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}
#endif

class THomeScope {
 public:
  explicit THomeScope(const fs::path& home) : FOld(qgetenv("HOME")) {
    qputenv("HOME", QByteArray::fromStdString(home.string()));
  }
  ~THomeScope() { qputenv("HOME", FOld); }

 private:
  QByteArray FOld;
};

// openssl cms -verify over the data with the test CA; the signer's subject when it verifies, else "".
std::string VerifyWithOpenSSL(const TBytes& cms, const TBytes& data, const std::string& tag) {
  const auto& dir = *PKI().Dir;
  fs::path sig = dir / (tag + ".p7s"), content = dir / (tag + ".dat"), signer = dir / (tag + ".signer.pem");
  orvotest::WriteFileBytes(sig, cms);
  orvotest::WriteFileBytes(content, data);
  orvotest::ProcessResult r = orvotest::Run(
      "openssl", {"cms", "-verify", "-binary", "-content", Q(content), "-inform", "DER", "-in", Q(sig), "-CAfile",
                  Q(PKI().CA), "-purpose", "any", "-signer", Q(signer), "-out", "/dev/null"});
  if (r.exitCode != 0) return {};
  std::string subject = signingtest::Tool("openssl", {"x509", "-in", Q(signer), "-noout", "-subject"});
  while (!subject.empty() && subject.back() == '\n') subject.pop_back();
  return subject;
}

std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> ParseCMS(const TBytes& der) {
  const unsigned char* p = der.data();
  return {d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())), CMS_ContentInfo_free};
}

TX509Certificate LoadPfx(const fs::path& file) { return TX509Certificate(Q(file), QString::fromStdString(PKI().Password)); }

TEST(CMSSigner, PfxAndStoreKeysMakeDetachedSignaturesOpenSSLVerifies) {
  SIGNING_REQUIRE_PKI();
  THomeScope home(PKI().Home);
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TX509Certificate>()> Load;
    const char* Subject;
  } cases[] = {
      {"pfx-rsa", [] { return std::make_unique<TX509Certificate>(LoadPfx(PKI().RsaPfx)); },
       "subject=C = DE, O = Orvo Test, OU = Scan, CN = RSA Signer"},
      {"pfx-rsa-legacy", [] { return std::make_unique<TX509Certificate>(LoadPfx(PKI().RsaLegacyPfx)); },
       "subject=C = DE, O = Orvo Test, OU = Scan, CN = RSA Signer"},
      {"pfx-p256", [] { return std::make_unique<TX509Certificate>(LoadPfx(PKI().P256Pfx)); },
       "subject=C = DE, O = Orvo Test, CN = P-256 Signer"},
      {"store-rsa",
       [] { return orvo::FindCertByThumbprint(QString::fromStdString(signingtest::OpenSSLFingerprint(PKI().RsaPem))); },
       "subject=C = DE, O = Orvo Test, OU = Scan, CN = RSA Signer"},
      {"store-p256",
       [] { return orvo::FindCertByThumbprint(QString::fromStdString(signingtest::OpenSSLFingerprint(PKI().P256Pem))); },
       "subject=C = DE, O = Orvo Test, CN = P-256 Signer"},
  };
  const TBytes data = RandomBytes(5000, 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TX509Certificate> cert = c.Load();
    TPDFCMSSigner signer(*cert);
    TBytes cms = signer.SignData(data);
    EXPECT_EQ(VerifyWithOpenSSL(cms, data, c.Name), c.Subject);
    TBytes other = data;
    other[1234] ^= 1;
    EXPECT_EQ(VerifyWithOpenSSL(cms, other, std::string(c.Name) + "-flipped"), "");

    auto parsed = ParseCMS(cms);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(CMS_is_detached(parsed.get()), 1);
    STACK_OF(X509)* certs = CMS_get1_certs(parsed.get());
    EXPECT_EQ(sk_X509_num(certs), 2);  // the signer and the CA
    sk_X509_pop_free(certs, X509_free);
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(parsed.get()), 0);
    ASSERT_NE(si, nullptr);
    EXPECT_GE(CMS_signed_get_attr_by_NID(si, NID_pkcs9_messageDigest, -1), 0);
    EXPECT_GE(CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1), 0);
    EXPECT_GE(CMS_signed_get_attr_by_NID(si, NID_id_smime_aa_signingCertificateV2, -1), 0);
    X509_ALGOR* digest = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest, nullptr);
    const ASN1_OBJECT* digestOid = nullptr;
    X509_ALGOR_get0(&digestOid, nullptr, nullptr, digest);
    EXPECT_EQ(OBJ_obj2nid(digestOid), NID_sha256);
  }
}

TEST(CMSSigner, CertificatesThatCannotSignAreRefused) {
  SIGNING_REQUIRE_PKI();
  const QString refusal = PDFCertificateCannotSignText();
  EXPECT_EQ(refusal, "The certificate cannot be used for the digital signature");
  auto expectRefused = [&](TX509Certificate& cert, const QDateTime& now, const char* what) {
    try {
      TPDFCMSSigner::CheckCertificate(cert, now);
      ADD_FAILURE() << what << " was accepted";
    } catch (const EX509Exception& e) {
      EXPECT_EQ(e.Message(), refusal) << what;
    }
  };
  TX509Certificate keyEnc = LoadPfx(PKI().KeyEncPfx);
  expectRefused(keyEnc, QDateTime::currentDateTimeUtc(), "keyEncipherment only");
  TX509Certificate rsa = LoadPfx(PKI().RsaPfx);
  expectRefused(rsa, rsa.ValidTo().addDays(1), "after NotAfter");
  expectRefused(rsa, rsa.ValidFrom().addSecs(-3600), "before NotBefore");
  EXPECT_NO_THROW(TPDFCMSSigner::CheckCertificate(rsa));
  TX509Certificate p256 = LoadPfx(PKI().P256Pfx);  // no key usage extension
  EXPECT_NO_THROW(TPDFCMSSigner::CheckCertificate(p256));
  TX509CertificateList list;
  list.Import(Q(PKI().RsaPfx), QString::fromStdString(PKI().Password));
  expectRefused(*list.Items(1), QDateTime::currentDateTimeUtc(), "the CA without its key");
  TX509Certificate empty;
  expectRefused(empty, QDateTime::currentDateTimeUtc(), "an empty certificate");
  // Signing itself checks too; the signer classes give empty bytes.
  TPDFCMSSigner signer(keyEnc);
  EXPECT_THROW(signer.SignData(TBytes{1, 2, 3}), EX509Exception);
  EXPECT_TRUE(TCustomSigner::Sign(TBytes{1, 2, 3}, &keyEnc).empty());
  EXPECT_FALSE(TCustomSigner::Sign(TBytes{1, 2, 3}, &rsa).empty());
  EXPECT_THROW(TPDFCMSSigner(rsa).SignDigest(TBytes(20, 0)), EX509Exception);  // no SHA-256 digest
}

TEST(CMSSigner, FileRanges) {
  SIGNING_REQUIRE_PKI();
  const TBytes file = RandomBytes(3000, 11);
  fs::path path = *PKI().Dir / "ranges.bin";
  orvotest::WriteFileBytes(path, file);
  TX509Certificate rsa = LoadPfx(PKI().RsaPfx);
  TPDFCMSSigner signer(rsa);
  TBytes cms = signer.SignFileRanges(Q(path), {{0, 1000}, {2000, 1000}});
  TBytes covered(2000);
  std::copy(file.begin(), file.begin() + 1000, covered.begin());
  std::copy(file.begin() + 2000, file.end(), covered.begin() + 1000);
  EXPECT_EQ(VerifyWithOpenSSL(cms, covered, "ranges"), "subject=C = DE, O = Orvo Test, OU = Scan, CN = RSA Signer");
  for (std::vector<TPDFSignatureRange64> bad : std::vector<std::vector<TPDFSignatureRange64>>{
           {{0, 1000}, {2500, 501}}, {{-1, 10}}, {{0, -5}}, {{3001, 0}}, {}, {{0, INT64_MAX}}, {{INT64_MAX, 1}}})
    EXPECT_THROW(signer.SignFileRanges(Q(path), bad), EX509Exception);
  EXPECT_THROW(signer.SignFileRanges(Q(*PKI().Dir / "missing.bin"), {{0, 1}}), EX509Exception);
}

// --- time-stamps ---

class TimeStampTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (PKI().Ok) FServer = new signingtest::TTSAServer(60, 300, 3);
  }
  static void TearDownTestSuite() {
    delete FServer;
    FServer = nullptr;
  }
  void SetUp() override {
    SIGNING_REQUIRE_PKI();
    if (!FServer || FServer->Port() <= 0) GTEST_SKIP() << "the loopback time-stamp server did not start";
  }
  static TPDFTimeStampSettings Settings(const char* path, uint32_t timeOut = 10000) {
    return {FServer->URL(QLatin1String(path)), timeOut};
  }
  // openssl ts -verify of a token over data with the test CA.
  static bool OpenSSLVerifiesToken(const TBytes& token, const TBytes& data, const std::string& tag) {
    fs::path t = *PKI().Dir / (tag + ".tst"), d = *PKI().Dir / (tag + ".tsdata");
    orvotest::WriteFileBytes(t, token);
    orvotest::WriteFileBytes(d, data);
    orvotest::ProcessResult r = orvotest::Run("openssl", {"ts", "-verify", "-data", Q(d), "-in", Q(t), "-token_in",
                                                          "-CAfile", Q(PKI().CA), "-untrusted", Q(PKI().TsaPem)});
    return r.exitCode == 0 && r.out.find("Verification: OK") != std::string::npos;
  }
  static inline signingtest::TTSAServer* FServer = nullptr;
};

TEST_F(TimeStampTest, GoodTokenOverTheSignatureValue) {
  const TBytes value = RandomBytes(256, 3);
  TBytes token = TPDFTimeStampClient::RequestToken(Settings("good"), value);
  EXPECT_TRUE(OpenSSLVerifiesToken(token, value, "direct"));
  TBytes other = value;
  other[0] ^= 0x80;
  EXPECT_FALSE(OpenSSLVerifiesToken(token, other, "direct-other"));

  // In a signature: the unsigned attribute holds a token over that signature's value.
  TX509Certificate rsa = LoadPfx(PKI().RsaPfx);
  TPDFCMSSigner signer(rsa);
  const TBytes data = RandomBytes(4000, 5);
  TBytes cms = signer.SignData(data, Settings("good"));
  EXPECT_EQ(VerifyWithOpenSSL(cms, data, "stamped"), "subject=C = DE, O = Orvo Test, OU = Scan, CN = RSA Signer");
  auto parsed = ParseCMS(cms);
  ASSERT_TRUE(parsed);
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(parsed.get()), 0);
  ASSERT_NE(si, nullptr);
  ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(si);
  TBytes signatureValue(ASN1_STRING_get0_data(signature), ASN1_STRING_get0_data(signature) + ASN1_STRING_length(signature));
  int index = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1);
  ASSERT_GE(index, 0);
  X509_ATTRIBUTE* attribute = CMS_unsigned_get_attr(si, index);
  ASN1_TYPE* value0 = X509_ATTRIBUTE_get0_type(attribute, 0);
  ASSERT_EQ(value0->type, V_ASN1_SEQUENCE);
  TBytes embedded(value0->value.sequence->data, value0->value.sequence->data + value0->value.sequence->length);
  EXPECT_TRUE(OpenSSLVerifiesToken(embedded, signatureValue, "embedded"));
}

TEST_F(TimeStampTest, BadAnswersAreErrorsNeverAnUnstampedSignature) {
  struct TCase {
    const char* Path;
    uint32_t TimeOut;
    const char* Fragment;
  } cases[] = {
      {"reject", 10000, "rejected"},
      {"otherhash", 10000, "does not answer our request"},
      {"othernonce", 10000, "does not answer our request"},
      {"garbage", 10000, "no time-stamp response"},
      {"missing", 10000, "Time-stamp server:"},
      {"slow", 500, "no answer within 500 ms"},
  };
  TX509Certificate rsa = LoadPfx(PKI().RsaPfx);
  const TBytes value = RandomBytes(64, 9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    try {
      TPDFTimeStampClient::RequestToken(Settings(c.Path, c.TimeOut), value);
      ADD_FAILURE() << "accepted";
    } catch (const EX509Exception& e) {
      EXPECT_TRUE(e.Message().contains(QLatin1String(c.Fragment))) << e.what();
    }
  }
  // No server at all, an address that is no HTTP URL.
  EXPECT_THROW(TPDFTimeStampClient::RequestToken({"http://127.0.0.1:1/good", 3000}, value), EX509Exception);
  EXPECT_THROW(TPDFTimeStampClient::RequestToken({"file:///etc/passwd", 3000}, value), EX509Exception);
  // Through the signer: an error, not a signature without its token.
  TPDFCMSSigner signer(rsa);
  EXPECT_THROW(signer.SignData(value, Settings("othernonce")), EX509Exception);
  EXPECT_THROW(signer.SignData(value, {"http://127.0.0.1:1/good", 3000}), EX509Exception);
}

// Tokens are checked as signatures are: a server nobody trusts, a certificate
// that was not valid then, a time far from this computer's, a reply too large
// to be one (refused from what was announced, or as it streams, never held).
TEST_F(TimeStampTest, TokensOfServersNobodyTrustsAreRefusedWithTheirReason) {
  struct TCase {
    const char* Path;
    const char* Reason;
  };
  std::vector<TCase> cases = {
      {"selfsigned", "the certificate \"C = DE, O = Orvo Test, CN = Self-signed TSA\" of the time-stamp server does "
                     "not come from a trusted certification authority"},
      {"expired", "the certificate \"C = DE, O = Orvo Test, CN = Expired TSA\" of the time-stamp server was not valid "
                  "at the token's time "},
      {"huge", "the reply is larger than 1048576 bytes: http://127.0.0.1:"},
      {"hugestream", "the reply is larger than 1048576 bytes: http://127.0.0.1:"},
  };
  if (orvotest::HaveTool("faketime"))
    cases.push_back({"farfuture", "differs from this computer's clock ("});
  else
    std::printf("note: faketime is missing, the token a day ahead is left out\n");
  const TBytes value = RandomBytes(64, 31);
#if !defined(__SANITIZE_ADDRESS__)
  ResetPeakMemory();
  const int64_t before = MemoryKiB("VmRSS:");
#endif
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    try {
      TPDFTimeStampClient::RequestToken(Settings(c.Path, 20000), value);
      ADD_FAILURE() << "accepted";
    } catch (const EX509Exception& e) {
      EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Time-stamp server: "))) << e.what();
      EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Reason))) << e.what();
    }
  }
  // The 2 GiB were never held: what the network layer buffers and the cap.
  // (An address-sanitized process keeps what it frees for a while.)
#if !defined(__SANITIZE_ADDRESS__)
  const int64_t peak = MemoryKiB("VmHWM:");
  if (before > 0 && peak > 0) {
    EXPECT_LT(peak - before, 24 * 1024) << "KiB more at the peak";
  }
#endif
  // The test CA's own server, when the trusted certificates are others.
  const QByteArray trusted = qgetenv("SSL_CERT_FILE");
  qputenv("SSL_CERT_FILE", QFile::encodeName(Q(PKI().SelfSignedTsaPem)));
  EXPECT_THROW(TPDFTimeStampClient::RequestToken(Settings("good"), value), EX509Exception);
  qputenv("SSL_CERT_FILE", trusted);
  EXPECT_FALSE(TPDFTimeStampClient::RequestToken(Settings("good"), value).empty());
}

// A user name and password in the address are never shown.
TEST_F(TimeStampTest, MessagesNeverShowTheAddressesCredentials) {
  const TBytes value = RandomBytes(64, 33);
  for (const QString& url : {QStringLiteral("http://clerk:Geheim-123@127.0.0.1:1/good"),
                             FServer->URL(QStringLiteral("slow")).replace(QStringLiteral("//"), QStringLiteral("//clerk:Geheim-123@")),
                             FServer->URL(QStringLiteral("missing")).replace(QStringLiteral("//"), QStringLiteral("//clerk:Geheim-123@"))}) {
    SCOPED_TRACE(url.toStdString());
    try {
      TPDFTimeStampClient::RequestToken({url, 500}, value);
      ADD_FAILURE() << "accepted";
    } catch (const EX509Exception& e) {
      EXPECT_FALSE(e.Message().contains(QStringLiteral("Geheim"))) << e.what();
      EXPECT_FALSE(e.Message().contains(QStringLiteral("clerk"))) << e.what();
      EXPECT_TRUE(e.Message().contains(QStringLiteral("http://127.0.0.1:"))) << e.what();
    }
  }
}

// The clock's tolerance, and the token's certificate identifier: a certificate
// with the TSA's key, issuer and serial put in place of the one it named.
TEST(TimeStampReply, ClockToleranceAndCertificateIdentifier) {
  SIGNING_REQUIRE_PKI();
  const TBytes data = RandomBytes(100, 23);
  const TBytes request = TPDFTimeStampClient::MakeRequest(data);
  const fs::path dir = PKI().Dir->Path();
  // The twin first: valid from before the token's time on.
  signingtest::Tool("openssl", {"req", "-new", "-key", Q(PKI().TsaKey), "-subj", "/C=DE/O=Orvo Test/CN=Orvo Test TSA",
                                "-out", Q(dir / "tsa-twin.csr")});
  signingtest::Tool("openssl", {"x509", "-req", "-in", Q(dir / "tsa-twin.csr"), "-CA", Q(PKI().CA), "-CAkey",
                                Q(PKI().CAKey), "-set_serial", "0x44", "-days", "31", "-sha256", "-extfile",
                                Q(dir / "tsa.ext"), "-outform", "DER", "-out", Q(dir / "tsa-twin.der")});
  orvotest::WriteFileBytes(dir / "ess.tsq", request);
  signingtest::Tool("openssl", {"ts", "-reply", "-config", Q(PKI().TsaConfig), "-section", "tsa_good", "-queryfile",
                                Q(dir / "ess.tsq"), "-out", Q(dir / "ess.tsr")});
  const TBytes reply = orvotest::ReadFileBytes(dir / "ess.tsr");
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const int64_t tolerance = TPDFTimeStampClient::MaxClockDifferenceSeconds;
  EXPECT_EQ(tolerance, 600);
  EXPECT_FALSE(TPDFTimeStampClient::CheckReply(reply, request, now.addSecs(tolerance - 30)).empty());
  EXPECT_FALSE(TPDFTimeStampClient::CheckReply(reply, request, now.addSecs(30 - tolerance)).empty());
  for (int64_t off : {tolerance + 30, -tolerance - 30, int64_t(86400) * 365 * 70}) {
    try {
      TPDFTimeStampClient::CheckReply(reply, request, now.addSecs(off));
      ADD_FAILURE() << off << " s accepted";
    } catch (const EX509Exception& e) {
      EXPECT_TRUE(e.Message().contains(QStringLiteral("by more than 10 minutes"))) << e.what();
    }
  }

  signingtest::Tool("openssl", {"x509", "-in", Q(PKI().TsaPem), "-outform", "DER", "-out", Q(dir / "tsa.der")});
  const TBytes original = orvotest::ReadFileBytes(dir / "tsa.der"), twin = orvotest::ReadFileBytes(dir / "tsa-twin.der");
  ASSERT_EQ(original.size(), twin.size());
  TBytes swapped = reply;
  const auto at = std::search(swapped.begin(), swapped.end(), original.begin(), original.end());
  ASSERT_NE(at, swapped.end()) << "the reply carries the TSA's certificate";
  std::copy(twin.begin(), twin.end(), at);
  try {
    TPDFTimeStampClient::CheckReply(swapped, request);
    ADD_FAILURE() << "accepted";
  } catch (const EX509Exception& e) {
    EXPECT_EQ(e.Message().toStdString(), "Time-stamp server: the token's certificate identifier does not match its "
                                         "signer \"C = DE, O = Orvo Test, CN = Orvo Test TSA\"");
  }
}

TEST(TimeStampReply, ReplyToAnotherRequestIsRefused) {
  SIGNING_REQUIRE_PKI();
  // A reply made by openssl for one request, checked against a second one over the same data.
  const TBytes data = RandomBytes(100, 21);
  TBytes first = TPDFTimeStampClient::MakeRequest(data);
  TBytes second = TPDFTimeStampClient::MakeRequest(data);
  EXPECT_NE(first, second);  // fresh nonces
  fs::path q = *PKI().Dir / "first.tsq", r = *PKI().Dir / "first.tsr";
  orvotest::WriteFileBytes(q, first);
  signingtest::Tool("openssl", {"ts", "-reply", "-config", Q(PKI().TsaConfig), "-section", "tsa_good", "-queryfile", Q(q),
                                "-out", Q(r)});
  TBytes reply = orvotest::ReadFileBytes(r);
  EXPECT_FALSE(TPDFTimeStampClient::CheckReply(reply, first).empty());
  EXPECT_THROW(TPDFTimeStampClient::CheckReply(reply, second), EX509Exception);
  // Cut or extended replies.
  TBytes cut(reply.begin(), reply.begin() + static_cast<long>(reply.size() / 2));
  EXPECT_THROW(TPDFTimeStampClient::CheckReply(cut, first), EX509Exception);
  TBytes longer = reply;
  longer.push_back(0);
  EXPECT_THROW(TPDFTimeStampClient::CheckReply(longer, first), EX509Exception);
  EXPECT_THROW(TPDFTimeStampClient::CheckReply({}, first), EX509Exception);
}

}  // namespace

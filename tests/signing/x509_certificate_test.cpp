// Certificates from PFX data compared with what openssl x509 prints about them.
#include "pdf/interactive/x509_certificate.h"
#include "tests/signing/signing_fixtures.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <openssl/x509.h>

namespace {

using namespace pdf;
using signingtest::PKI;
namespace fs = std::filesystem;

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// "field=value" lines and the key usage line of openssl x509.
struct TOpenSSLView {
  QString Subject, Issuer, Serial, Fingerprint, KeyUsage;
  QDateTime NotBefore, NotAfter;
};

QDateTime OpenSSLDate(QString text) {
  text = text.simplified();  // "Dec  6 ..." pads the day
  // The zone is cut off because the format below has no field for it; setTimeZone puts it back as
  // UTC.
  text.remove(QStringLiteral(" GMT"));
  // The C locale is used since openssl prints English month names whatever the locale of the test
  // program.
  QDateTime t = QLocale::c().toDateTime(text, QStringLiteral("MMM d HH:mm:ss yyyy"));
  // setTimeZone keeps the clock reading and changes what it means; a conversion to UTC would shift
  // the time by the local offset.
  t.setTimeZone(QTimeZone::utc());
  return t;
}

// Asks openssl once for the printed fields and sorts its lines by their prefix. A field openssl
// does not print stays empty, which is how a certificate without a key usage extension compares
// equal to an empty flag text.
TOpenSSLView View(const fs::path& pem) {
  std::string out = signingtest::Tool(
      "openssl", {"x509", "-in", Q(pem), "-noout", "-subject", "-issuer", "-serial", "-fingerprint", "-sha1", "-ext",
                  "keyUsage", "-dates"});
  TOpenSSLView view;
  QStringList lines = QString::fromStdString(out).split('\n');
  for (int i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    // Cuts at the first '=' because a name has more of them: "subject=C=DE, O=Orvo Test" gives
    // "C=DE, O=Orvo Test".
    auto value = [&] { return line.mid(line.indexOf('=') + 1).trimmed(); };
    if (line.startsWith("subject=")) view.Subject = value();
    else if (line.startsWith("issuer=")) view.Issuer = value();
    else if (line.startsWith("serial=")) view.Serial = value();
    else if (line.startsWith("sha1 Fingerprint=")) view.Fingerprint = value();
    else if (line.startsWith("notBefore=")) view.NotBefore = OpenSSLDate(value());
    else if (line.startsWith("notAfter=")) view.NotAfter = OpenSSLDate(value());
    else if (line.contains("Key Usage") && i + 1 < lines.size()) view.KeyUsage = lines[i + 1].trimmed();
  }
  return view;
}

// openssl's names of the key usage bits against ours.
QString OpenSSLKeyUsageNames(TX509CertificateKeyUsageFlags flags) {
  // Just three names differ in spelling; the others, such as "Digital Signature", pass through
  // unchanged. The ", " between names is the same on both sides.
  QString ours = TX509Utils::CertificateKeyUsageFlagsToStr(flags);
  ours.replace("Non-Repudiation", "Non Repudiation");
  ours.replace("Certificate Signing", "Certificate Sign");
  ours.replace("Off-line CRL Signing", "CRL Sign");
  return ours;
}

// The parameter is a short name that PfxFor and PemFor turn into the PFX file under test and the
// PEM file openssl reads.
class X509PropertyTest : public ::testing::TestWithParam<std::string> {};

// A name not listed falls through to the key encipherment file, so a new parameter needs a line
// here and in PemFor.
fs::path PfxFor(const std::string& name) {
  const auto& pki = PKI();
  if (name == "rsa") return pki.RsaPfx;
  if (name == "rsa-legacy") return pki.RsaLegacyPfx;
  if (name == "p256") return pki.P256Pfx;
  return pki.KeyEncPfx;
}
fs::path PemFor(const std::string& name) {
  const auto& pki = PKI();
  // Both RSA containers hold the same certificate, so they share one PEM file as the reference.
  if (name == "rsa" || name == "rsa-legacy") return pki.RsaPem;
  if (name == "p256") return pki.P256Pem;
  return pki.KeyEncPem;
}

// Reads one certificate along two paths, from the PFX file through TX509Certificate and from the
// PEM file through openssl, and expects the same values.
TEST_P(X509PropertyTest, PropertyReadersEqualOpenSSL) {
  SIGNING_REQUIRE_PKI();
  TX509Certificate cert(Q(PfxFor(GetParam())), QString::fromStdString(PKI().Password));
  ASSERT_FALSE(cert.IsEmpty());
  TOpenSSLView view = View(PemFor(GetParam()));
  EXPECT_EQ(cert.Subject(), view.Subject);
  EXPECT_EQ(cert.Issuer(), view.Issuer);
  EXPECT_EQ(cert.SerialNumber(), view.Serial);
  // openssl separates the bytes with colons and Thumbprint does not: "AB:CD" has to become "ABCD".
  EXPECT_EQ(cert.Thumbprint(), QString(view.Fingerprint).remove(':'));
  EXPECT_EQ(OpenSSLKeyUsageNames(cert.KeyUsage()), view.KeyUsage);
  EXPECT_EQ(cert.ValidFrom(), view.NotBefore);
  EXPECT_EQ(cert.ValidTo(), view.NotAfter);
  // X.509 stores the version counted from zero, so 2 is what a V3 certificate carries.
  EXPECT_EQ(cert.Version(), 2);
  EXPECT_EQ(TX509Utils::CertificateVersionToStr(cert.Version()), "V3");
  EXPECT_EQ(cert.IssuedBy(), "Orvo Test CA");
  EXPECT_TRUE(cert.HasPrivateKey());
  EXPECT_EQ(cert.FileName(), Q(PfxFor(GetParam())));
  EXPECT_EQ(cert.FriendlyName(), QString::fromStdString((GetParam() == "rsa-legacy" ? "rsa-legacy" : GetParam()) + " identity"));
  // The certificate is the one whose public key belongs to the private key.
  ASSERT_EQ(cert.KeySource().Kind, TX509KeySource::ksMemory);
  // X509_check_private_key returns 1 when the public key in the certificate matches the private
  // key. A PFX file also holds the CA certificate, so picking the wrong one would show here.
  EXPECT_EQ(X509_check_private_key(cert.Handle(), cert.KeySource().Key.get()), 1);
  // The CA came with the file as the chain.
  ASSERT_EQ(cert.Chain().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Pfx, X509PropertyTest, ::testing::Values("rsa", "rsa-legacy", "p256", "keyenc"),
                         [](const auto& info) {
                           // GoogleTest allows letters, digits and underscores in a parameter
                           // name, so "rsa-legacy" is registered as "rsa_legacy".
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

TEST(X509Certificate, KindsOfKeysAndUsages) {
  SIGNING_REQUIRE_PKI();
  const QString pw = QString::fromStdString(PKI().Password);
  TX509Certificate rsa(Q(PKI().RsaPfx), pw);
  // The leading zero counts: the serial was issued as 0x01A2 and is printed in whole bytes.
  EXPECT_EQ(rsa.SerialNumber(), "01A2");
  EXPECT_EQ(rsa.IssuedTo(), "RSA Signer");
  EXPECT_EQ(rsa.PublicKeyLength(), 2048);
  EXPECT_EQ(rsa.PublicKeyAlgorithm(), "1.2.840.113549.1.1.1");
  EXPECT_EQ(rsa.PublicKeyAlgorithmName(), "rsaEncryption");
  EXPECT_EQ(rsa.SignatureAlgorithmName(), "sha256WithRSAEncryption");
  EXPECT_EQ(rsa.KeyUsage(), kufDigitalSignature | kufNonRepudiation);
  // The purposes come out as OIDs in the order of the extension: emailProtection ends in .4,
  // clientAuth in .2.
  EXPECT_EQ(rsa.UsageFlags(), "1.3.6.1.5.5.7.3.4,1.3.6.1.5.5.7.3.2");
  // subjectKeyIdentifier=hash is a SHA-1 value, 20 bytes and so 40 hex digits.
  EXPECT_EQ(rsa.SubjectKeyIdentifier().size(), 40);

  TX509Certificate p256(Q(PKI().P256Pfx), pw);
  EXPECT_EQ(p256.PublicKeyLength(), 256);
  EXPECT_EQ(p256.PublicKeyAlgorithmName(), "id-ecPublicKey");
  // No key usage extension: empty, and read again on each access.
  EXPECT_FALSE(p256.HasKeyUsageExtension());
  EXPECT_EQ(p256.KeyUsage(), 0u);
  EXPECT_EQ(p256.KeyUsage(), 0u);
  EXPECT_EQ(p256.UsageFlags(), "");

  TX509Certificate keyEnc(Q(PKI().KeyEncPfx), pw);
  EXPECT_EQ(keyEnc.KeyUsage(), kufKeyEncipherment);
}

TEST(X509Certificate, PfxOpensWithOrWithoutLegacyAndRefusesWrongPasswords) {
  SIGNING_REQUIRE_PKI();
  const QString pw = QString::fromStdString(PKI().Password);
  TX509Certificate modern(Q(PKI().RsaPfx), pw);
  TX509Certificate legacy(Q(PKI().RsaLegacyPfx), pw);
  // The container's encryption differs but the certificate inside is the same, so equal
  // thumbprints show that both files were opened properly. The file with an empty password is
  // checked against the same value.
  EXPECT_EQ(modern.Thumbprint(), legacy.Thumbprint());
  TX509Certificate empty(Q(PKI().EmptyPassPfx), "");
  EXPECT_EQ(empty.Thumbprint(), modern.Thumbprint());

  for (const fs::path& file : {PKI().RsaPfx, PKI().RsaLegacyPfx}) {
    try {
      TX509Certificate wrong(Q(file), "falsch");
      // FAIL leaves the test function by a return, not by an exception, so the catch below does
      // not swallow it.
      FAIL() << "a wrong password opened " << file;
    } catch (const EX509Exception& e) {
      EXPECT_FALSE(e.Message().isEmpty());  // OpenSSL's error text
    }
  }
  EXPECT_THROW(TX509Certificate(Q(PKI().Dir->Path() / "missing.pfx"), pw), EX509Exception);
  EXPECT_THROW(TX509Certificate(Q(PKI().CA), pw), EX509Exception);  // PEM text is no PFX data
  // 0x30 is the ASN.1 tag of a SEQUENCE, so the data starts like a PFX file and has to be refused
  // further in.
  std::vector<uint8_t> garbage(500, 0x30);
  EXPECT_THROW(TX509Certificate(garbage, pw), EX509Exception);
}

TEST(X509CertificateList, ImportAndCopy) {
  SIGNING_REQUIRE_PKI();
  TX509CertificateList list;
  list.Import(Q(PKI().RsaLegacyPfx), QString::fromStdString(PKI().Password));
  // One PFX file yields two entries, the signer with its private key first and then the CA without
  // one.
  ASSERT_EQ(list.Count(), 2);
  EXPECT_TRUE(list.Items(0)->HasPrivateKey());
  EXPECT_EQ(list.Items(0)->IssuedTo(), "RSA Signer");
  EXPECT_FALSE(list.Items(1)->HasPrivateKey());
  EXPECT_EQ(list.Items(1)->IssuedTo(), "Orvo Test CA");
  TX509CertificateList copy;
  list.CopyTo(copy);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(1)->Thumbprint(), list.Items(1)->Thumbprint());
  // The second import fails on its password and must leave the two earlier entries as they were.
  EXPECT_THROW(list.Import(Q(PKI().RsaPfx), "falsch"), EX509Exception);
  EXPECT_EQ(list.Count(), 2);
}

TEST(X509Utils, Texts) {
  EXPECT_EQ(TX509Utils::CertificateKeyUsageFlagsToStr(kufDigitalSignature | kufNonRepudiation),
            "Digital Signature, Non-Repudiation");
  EXPECT_EQ(TX509Utils::CertificateKeyUsageFlagsToStr(0), "");
  // The names follow a fixed order, not the order in the expression, which the | operator loses
  // anyway.
  EXPECT_EQ(TX509Utils::CertificateKeyUsageFlagsToStr(kufOfflineCRLSign | kufKeyAgreement),
            "Key Agreement, Off-line CRL Signing");
  EXPECT_EQ(TX509Utils::StoreNameToStr(3), "My");
  EXPECT_EQ(TX509Utils::StoreNameToStr(5), "My");
  EXPECT_EQ(TX509Utils::StoreNameToStr(6), "Root");
  EXPECT_EQ(TX509Utils::StoreNameToStr(1), "AddressBook");
  EXPECT_EQ(TX509Utils::StoreLocationToStr(slLocalMachine), "LocalMachine");
  EXPECT_EQ(TX509Utils::StoreLocationToStr(slCurrentUser), "CurrentUser");
  EXPECT_EQ(TX509Utils::CertificateVersionToStr(0), "V1");
  EXPECT_EQ(TX509Utils::GetCertificateImportFlags(cifMakeExportable | cifUserKeySet), 0x1001u);
  TX509Certificate none;
  // An empty certificate answers its readers with empty or zero values instead of throwing.
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(none.Subject(), "");
  EXPECT_EQ(none.PublicKeyLength(), 0);
  EXPECT_FALSE(none.HasPrivateKey());
}

}  // namespace

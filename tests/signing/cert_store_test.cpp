// The user's store: an NSS database in a temporary HOME, made with certutil and pk12util.
#include "pdf/interactive/cert_store.h"
#include "tests/signing/signing_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace pdf;
using signingtest::PKI;
namespace fs = std::filesystem;

// Points HOME at a folder for the test's life.
class THomeScope {
 public:
  explicit THomeScope(const fs::path& home) : FOld(qgetenv("HOME")) {
    qputenv("HOME", QByteArray::fromStdString(home.string()));
  }
  ~THomeScope() { qputenv("HOME", FOld); }

 private:
  QByteArray FOld;
};

QString Lower(const std::string& s) { return QString::fromStdString(s).toLower(); }

TEST(HexToBytes, FormsAndFaults) {
  EXPECT_EQ(orvo::HexToBytes("0a:FF 10\r\n"), (std::vector<uint8_t>{0x0A, 0xFF, 0x10}));
  EXPECT_EQ(orvo::HexToBytes(""), std::vector<uint8_t>{});
  try {
    orvo::HexToBytes("ABC");
    FAIL();
  } catch (const orvo::ECryptoError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Ungültiger Hex-String (ungerade Länge)."));
  }
  for (const char* bad : {"0G", "+1", "-1", "zz"}) EXPECT_THROW(orvo::HexToBytes(bad), orvo::ECryptoError) << bad;
}

TEST(CertStore, ThumbprintFormsFindOneCertificate) {
  SIGNING_REQUIRE_PKI();
  THomeScope home(PKI().Home);
  const std::string colons = signingtest::OpenSSLFingerprint(PKI().RsaPem);  // AB:CD:...
  QString upper = QString::fromStdString(colons).remove(':');
  QString lowerBlanks = Lower(colons).replace(':', ' ');
  QString lowerColonsAndBlanks = Lower(colons).replace(":", ": ") + "\r\n";
  QStringList forms{upper, QString::fromStdString(colons), lowerBlanks, lowerColonsAndBlanks};
  for (const QString& form : forms) {
    std::unique_ptr<TX509Certificate> cert = orvo::FindCertByThumbprint(form);
    ASSERT_TRUE(cert) << form.toStdString();
    EXPECT_EQ(cert->Thumbprint(), upper);
    EXPECT_EQ(cert->IssuedTo(), "RSA Signer");
    EXPECT_TRUE(cert->HasPrivateKey());
    EXPECT_EQ(cert->KeySource().Kind, TX509KeySource::ksNSS);
  }
  QString p256 = QString::fromStdString(signingtest::OpenSSLFingerprint(PKI().P256Pem));
  EXPECT_EQ(orvo::FindCertByThumbprint(p256)->IssuedTo(), "P-256 Signer");
}

TEST(CertStore, LookupFaults) {
  SIGNING_REQUIRE_PKI();
  auto expectMessage = [](const QString& thumbprint, const QString& start) {
    try {
      orvo::FindCertByThumbprint(thumbprint);
      ADD_FAILURE() << thumbprint.toStdString() << " found a certificate";
    } catch (const orvo::ECryptoError& e) {
      EXPECT_TRUE(e.Message().startsWith(start)) << e.what();
    }
  };
  {
    THomeScope home(PKI().Home);
    expectMessage("12 34 5", "Ungültiger Hex-String (ungerade Länge).");
    expectMessage(QString(40, 'A'), "CertFindCertificateInStore(Thumbprint) (WinErr=-");
    // The CA is in the store without a key: not a signing certificate of "My".
    expectMessage(QString::fromStdString(signingtest::OpenSSLFingerprint(PKI().CA)),
                  "CertFindCertificateInStore(Thumbprint) (WinErr=");
  }
  const QString rsa = QString::fromStdString(signingtest::OpenSSLFingerprint(PKI().RsaPem));
  {
    THomeScope home(PKI().MasterHome);
    try {
      orvo::FindCertByThumbprint(rsa);
      FAIL() << "a store with a master password opened without it";
    } catch (const orvo::ECryptoError& e) {
      EXPECT_TRUE(e.Message().startsWith("CertOpenStore(CurrentUser\\MY)")) << e.what();
      EXPECT_TRUE(e.Message().contains("master password")) << e.what();
      EXPECT_TRUE(e.Message().contains("WinErr=-")) << e.what();
    }
    // An odd thumbprint fails before the store is opened.
    expectMessage("ABC", "Ungültiger Hex-String (ungerade Länge).");
  }
  {
    THomeScope home(PKI().EmptyHome);
    expectMessage(rsa, "CertOpenStore(CurrentUser\\MY)");
  }
}

TEST(X509Store, ListsByStoreName) {
  SIGNING_REQUIRE_PKI();
  THomeScope home(PKI().Home);
  TX509Store my;
  EXPECT_EQ(my.Location(), slCurrentUser);
  QStringList names;
  for (int i = 0; i < my.Certificates().Count(); ++i) names << my.Certificates().Items(i)->IssuedTo();
  names.sort();
  EXPECT_EQ(names, (QStringList{"P-256 Signer", "RSA Signer"}));
  // The store's chain for a signer includes the CA it knows.
  EXPECT_FALSE(my.Certificates().Items(0)->Chain().empty());
  TX509Store root(6);
  ASSERT_EQ(root.Certificates().Count(), 1);
  EXPECT_EQ(root.Certificates().Items(0)->IssuedTo(), "Orvo Test CA");
  EXPECT_FALSE(root.Certificates().Items(0)->HasPrivateKey());
  my.Close();
  EXPECT_FALSE(my.IsOpen());
  EXPECT_EQ(my.Certificates().Count(), 2);  // asking for them opens it again
}

}  // namespace

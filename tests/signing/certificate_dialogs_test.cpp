// The certificate dialogs, headless.
#include "app/certificates/certificate_dialogs.h"
#include "tests/signing/signing_fixtures.h"

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using namespace pdf;
using signingtest::PKI;

class THomeScope {
 public:
  explicit THomeScope(const std::filesystem::path& home) : FOld(qgetenv("HOME")) {
    qputenv("HOME", QByteArray::fromStdString(home.string()));
  }
  ~THomeScope() { qputenv("HOME", FOld); }

 private:
  QByteArray FOld;
};

// Runs proc on the modal dialog once it is shown (bounded: gives up after 5 s).
void OnModal(std::function<void(QWidget*)> proc) {
  auto* timer = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, proc] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal || ++*tries >= 100) {
      timer->stop();
      timer->deleteLater();
      if (modal) proc(modal);
    }
  });
  timer->start(50);
}

TEST(CertificateDialogs, ViewShowsTheProperties) {
  SIGNING_REQUIRE_PKI();
  TX509Certificate cert(QString::fromStdString(PKI().RsaPfx.string()), QString::fromStdString(PKI().Password));
  orvo::TX509CertificateViewDialog dialog(cert);
  EXPECT_EQ(dialog.Value("IssuedTo"), "RSA Signer");
  EXPECT_EQ(dialog.Value("IssuedBy"), "Orvo Test CA");
  EXPECT_EQ(dialog.Value("SerialNumber"), "01 A2");
  EXPECT_EQ(dialog.Value("Thumbprint").remove(' '), cert.Thumbprint());
  EXPECT_EQ(dialog.Value("KeyUsage"), "Digital Signature, Non-Repudiation");
  EXPECT_EQ(dialog.Value("Version"), "V3");
  EXPECT_EQ(dialog.Value("PrivateKey"), QStringLiteral("vorhanden"));
  EXPECT_FALSE(orvo::DisplayCertificate(nullptr, nullptr));
  OnModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_TRUE(orvo::DisplayCertificate(&cert, nullptr));
}

TEST(CertificateDialogs, ChooseFromTheStore) {
  SIGNING_REQUIRE_PKI();
  THomeScope home(PKI().Home);
  TX509Store store;
  ASSERT_EQ(store.Certificates().Count(), 2);
  {
    orvo::TX509CertificateSelectDialog dialog(store.Certificates(), "Zertifikat wählen", "Bitte wählen", nullptr);
    EXPECT_EQ(dialog.List()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.SelectedIndex(), 0);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Zertifikat wählen"));
  }
  std::unique_ptr<TX509Certificate> chosen;
  OnModal([](QWidget* w) {
    auto* d = static_cast<orvo::TX509CertificateSelectDialog*>(w);
    d->SetSelectedIndex(1);
    d->accept();
  });
  ASSERT_TRUE(orvo::SelectCertificate(store, "Zertifikat", "", nullptr, chosen));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->Thumbprint(), store.Certificates().Items(1)->Thumbprint());
  EXPECT_TRUE(chosen->HasPrivateKey());

  OnModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_FALSE(orvo::SelectCertificate(store, "Zertifikat", "", nullptr, chosen));
  EXPECT_FALSE(chosen);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

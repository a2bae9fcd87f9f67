/*
 * Gives each update test its own HTTPS server and an emptied registry schedule and download
 * folder, while the test certificates are made once and shared. A test puts update information on
 * the server with Serve, then Check runs an updater against it and waits for the callback. Config
 * reads the server's address, so it works only between SetUp and TearDown.
 */
#include "tests/orvoconfig_update/update_fixture.h"

#include "platform/settings/registry.h"

#include <QCoreApplication>
#include <QDir>

namespace orvotest {

const TTestPki& Pki() {
  // Built on the first call and kept for the rest of the process, so later tests reuse the same
  // keys.
  static const std::unique_ptr<TTestPki> pki = std::make_unique<TTestPki>();
  return *pki;
}

void UpdateTest::SetUp() {
  ORVO_REQUIRE_TOOL("openssl");
  ASSERT_TRUE(Pki().Ok()) << "openssl could not make the test certificates";
  Server = std::make_unique<THttpsTestServer>(Pki().ServerChainPem, Pki().ServerKeyPem);
  ASSERT_TRUE(Server->Listening());
  // A fresh schedule and download folder.
  platform::TRegistry reg;
  if (reg.OpenKey(orvo::cUpdateRegistryKey + orvo::cUpdateAppId, false)) {
    for (const QString& name : reg.GetValueNames()) reg.DeleteValue(name);
  }
  QDir(DownloadFolder()).removeRecursively();
}

void UpdateTest::TearDown() {
  if (Server) Server->Stop();
  Server.reset();
  // A finished check frees its updater through the event loop.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

orvo::TUpdateConfig UpdateTest::Config() const {
  orvo::TUpdateConfig config =
      orvo::BuildUpdateConfig(orvo::cUpdateAppId, Server->Url(InfoPath()), QStringLiteral("2.1.0.0"),
                              orvo::cUpdateProductName, false, true, true, false);
  config.PublicKey = Pki().SigningPublicPem;
  config.SslConfiguration = Pki().TrustingConfiguration();
  return config;
}

void UpdateTest::Serve(const QByteArray& info, TSig sig) {
  TTestResponse body;
  body.Body = info;
  Server->Set(InfoPath(), body);
  TTestResponse signature;
  switch (sig) {
    case TSig::Good: signature.Body = Pki().Sign(info); break;
    case TSig::OtherKey: signature.Body = Pki().Sign(info, true); break;
    // A body of 64 bytes that is served like a signature but was not made with either key.
    case TSig::Garbage: signature.Body = QByteArray(64, 'x'); break;
    // Leaves before the second Set, so this call puts nothing at the ".sig" path.
    case TSig::None: return;
  }
  Server->Set(InfoPath() + QStringLiteral(".sig"), signature);
}

TCheckOutcome UpdateTest::Check(const orvo::TUpdateConfig& config) {
  orvo::TQuelvarUpdater updater(config);
  TCheckOutcome out;
  updater.CheckForUpdate([&out](orvo::TUpdateCheckResult result, const orvo::TUpdateInfo& info, const QString& text) {
    out = TCheckOutcome{true, result, info, text};
  });
  // Still false right after the call: a callback run inside CheckForUpdate would fail here.
  EXPECT_FALSE(out.Done) << "the result must come through the event loop";
  EXPECT_TRUE(WaitUntil([&] { return out.Done; }));
  return out;
}

QByteArray Ini(const QString& section, const QStringList& lines) {
  // The section is filled in before the lines are joined on, so a percent sign in a line stays as
  // it is. Ini("UPDATE", {"A=1"}) gives "[UPDATE]\r\nA=1\r\n".
  return (QStringLiteral("[%1]\r\n").arg(section) + lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"))
      .toUtf8();
}

QString DownloadFolder() { return orvo::DefaultUpdateDownloadFolder(orvo::cUpdateAppId); }

QStringList DownloadFolderEntries() {
  // Hidden and system entries are listed too, so leftovers of those kinds show up.
  return QDir(DownloadFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace orvotest

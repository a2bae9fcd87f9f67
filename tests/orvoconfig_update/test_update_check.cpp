// The update check: version rules, the update information's format, its
// signature, strict HTTPS against a local server, and the schedule.
#include "config-editor/update_check.h"
#include "config-editor/update_form.h"
#include "platform/settings/registry.h"
#include "tests/orvoconfig/orvoconfig_fixture.h"
#include "tests/orvoconfig_update/update_fixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringDecoder>
#include <QStringEncoder>

using namespace orvo;
using namespace orvotest;

namespace {

// The table fixes the rules: missing parts count as 0, blanks around a part are ignored, a fifth
// part is dropped, and a text that does not parse compares as equal and has build number 0. The
// build number puts the four parts side by side, so "2.0.9" gives 2090.
TEST(UpdateVersions, ParseCompareAndBuildNumber) {
  struct Case {
    const char* a;
    const char* b;
    int compare;  // sign
    int buildA;
  };
  const Case cases[] = {
      {"2.1.0.1", "2.1.0.0", 1, 2101}, {"2.1", "2.1.0.0", 0, 2100},    {"2.x", "2.1.0.0", 0, 0},
      {" 3 . 0 ", "2.9.9.9", 1, 3000}, {"2.1.0.0.7", "2.1.0.0", 0, 2100}, {"2.0.9", "2.1", -1, 2090},
      {"", "2.1", 0, 0},                {"1..2", "1.0.2", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    const int cmp = CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
    // Reduces the result to -1, 0 or 1, since only its sign is compared.
    EXPECT_EQ((cmp > 0) - (cmp < 0), c.compare);
    EXPECT_EQ(VersionToBuildNumber(QString::fromLatin1(c.a)), c.buildA);
  }
  // The program's own version comes from the build, in four parts.
  TVersionNumbers v;
  // Three dots mean four parts; the number itself changes with each build and is not checked.
  EXPECT_TRUE(TryParseVersion(GetExeFileVersion(), v));
  EXPECT_EQ(GetExeFileVersion().count(QLatin1Char('.')), 3);
}

// The name is what follows the last slash or backslash once query and fragment are cut off. In
// "b.deb#x?y" the "?" belongs to the fragment, so the cut has to be made at whichever mark comes
// first.
TEST(UpdateInfoFormat, FileNameFromUrl) {
  EXPECT_EQ(FileNameFromUrl(QStringLiteral("https://h/download/setup.exe?x=1#top")), QStringLiteral("setup.exe"));
  EXPECT_EQ(FileNameFromUrl(QStringLiteral("https://h/a/b.deb#x?y")), QStringLiteral("b.deb"));
  EXPECT_EQ(FileNameFromUrl(QStringLiteral("https://h/")), QString());
  EXPECT_EQ(FileNameFromUrl(QStringLiteral("c:\\x\\y.msi")), QStringLiteral("y.msi"));
}

// The text's encoding: byte-order marks, else Windows-1252.
TEST(UpdateInfoFormat, Encodings) {
  TUpdateConfig config;
  config.AppId = QStringLiteral("OrvoScan");
  const QString text = QStringLiteral("[UPDATE]\r\nBuild=5\r\nReleaseDate=15. März 2026\r\n");
  // The encoders write no byte-order mark unless asked to, so the variants below put it in front
  // by hand.
  QStringEncoder le(QStringConverter::Utf16LE), be(QStringConverter::Utf16BE);
  // The last variant has no mark and a single byte E4 for the "ä", which is not valid UTF-8. It
  // also ends its lines with a bare line feed, so both line endings are covered.
  const QByteArray variants[] = {
      "\xEF\xBB\xBF" + text.toUtf8(),
      QByteArray("\xFF\xFE", 2) + QByteArray(le.encode(text)),
      QByteArray("\xFE\xFF", 2) + QByteArray(be.encode(text)),
      QByteArray("[UPDATE]\nBuild=5\nReleaseDate=15. M\xE4rz 2026\n"),
  };
  // The same date has to come out of all the variants.
  for (const QByteArray& data : variants) {
    TUpdateInfo info;
    QString error;
    ASSERT_TRUE(ParseUpdateInfo(data, config, info, error)) << error.toStdString();
    EXPECT_EQ(info.ReleaseDate, QStringLiteral("15. März 2026"));
  }
}

TEST(UpdateInfoFormat, KeysAndFallbacks) {
  TUpdateConfig config;
  config.AppId = QStringLiteral("OrvoScan");
  TUpdateInfo info;
  QString error;
  // Section "Update", key "build" and key "NAME" show that case does not matter; blanks around the
  // value are dropped and the comment line is skipped.
  ASSERT_TRUE(ParseUpdateInfo(Ini(QStringLiteral("Update"),
                                  {QStringLiteral("; a comment"), QStringLiteral("build = 2101 "),
                                   QStringLiteral("NAME=Orvo Scan"), QStringLiteral("Url= https://h/d/x.deb "),
                                   QStringLiteral("ReleaseUtc=2026-03-15T10:00:00Z"), QStringLiteral("Size=1234"),
                                   QStringLiteral("SetupParameters=/S")}),
                              config, info, error));
  EXPECT_EQ(info.Build, 2101);
  EXPECT_EQ(info.ProductName, QStringLiteral("Orvo Scan"));  // no configured name
  EXPECT_EQ(info.DownloadUrl, QStringLiteral("https://h/d/x.deb"));
  // There is no FileName key, so the name is taken from the address.
  EXPECT_EQ(info.FileName, QStringLiteral("x.deb"));
  // Without CurrentDate, the date part of ReleaseUtc is shown.
  EXPECT_EQ(info.ReleaseDate, QStringLiteral("2026-03-15"));
  EXPECT_EQ(info.Size, 1234);
  EXPECT_EQ(info.SetupParameters, QStringLiteral("/S"));
  ASSERT_TRUE(ParseUpdateInfo(Ini(QStringLiteral("UPDATE"), {QStringLiteral("Build=1"),
                                                             QStringLiteral("CurrentDate=01.02.2026"),
                                                             QStringLiteral("ReleaseUtc=2026-03-15T10:00:00Z")}),
                              config, info, error));
  // CurrentDate wins over ReleaseUtc and is taken over as written, without being converted.
  EXPECT_EQ(info.ReleaseDate, QStringLiteral("01.02.2026"));
  // [UPDATE] wins over [NEWS] wherever it stands.
  ASSERT_TRUE(ParseUpdateInfo("[NEWS]\nBuild=7\n[Update]\nBuild=8\n", config, info, error));
  EXPECT_EQ(info.Build, 8);
}

TEST(UpdateSignature, Ed25519Only) {
  ORVO_REQUIRE_TOOL("openssl");
  ASSERT_TRUE(Pki().Ok());
  const QByteArray data = "[UPDATE]\r\nBuild=1\r\n";
  const QByteArray sig = Pki().Sign(data);
  // An Ed25519 signature has exactly 64 bytes; the 63-byte one below must be refused.
  ASSERT_EQ(sig.size(), 64);
  EXPECT_TRUE(VerifyUpdateSignature(data, sig, Pki().SigningPublicPem));
  // A single added blank has to break the signature, so it covers the raw bytes and not the parsed
  // values.
  EXPECT_FALSE(VerifyUpdateSignature(data + " ", sig, Pki().SigningPublicPem));
  EXPECT_FALSE(VerifyUpdateSignature(data, sig, Pki().OtherPublicPem));
  EXPECT_FALSE(VerifyUpdateSignature(data, sig.left(63), Pki().SigningPublicPem));
  // With no key given, nothing verifies.
  EXPECT_FALSE(VerifyUpdateSignature(data, sig, QByteArray()));
  // An EC key is not the kind of key the updates are signed with.
  const QByteArray ecKey = QSslCertificate::fromData(Pki().CaPem).value(0).publicKey().toPem();
  EXPECT_FALSE(VerifyUpdateSignature(data, sig, ecKey));
  // The program carries a key of its own.
  EXPECT_NE(QByteArray(cUpdatePublicKeyPem).indexOf("BEGIN PUBLIC KEY"), -1);
  // A signature made with the test key must not pass under the key that is built into the program.
  EXPECT_FALSE(VerifyUpdateSignature(data, sig, QByteArray(cUpdatePublicKeyPem)));
}

// ---------------------------------------------------------------- the local server

struct TInfoCase {
  // Shown by SCOPED_TRACE, so a failure names its row.
  const char* Name;
  QByteArray Body;
  TUpdateCheckResult Result;
  QString ErrorText;  // empty: no error
  QString FileName;   // expected when not empty
};

// Adds nothing to UpdateTest; it only gives these tests a suite name of their own.
class UpdateInfoTable : public UpdateTest {};

TEST_F(UpdateInfoTable, Cases) {
  const QString url = QStringLiteral("Url=https://127.0.0.1/download/setup.deb");
  // The message names the foreign AppId first and the expected one second.
  const QString appMismatch = QStringLiteral("Die Updateinformation gehört zu \"OtherApp\", erwartet wurde \"OrvoScan\".");
  const TInfoCase cases[] = {
      {"newer", Ini("UPDATE", {"Build=2101", "Version=2.1.0.1", url}), ucrUpdateAvailable, {}, {}},
      {"missing parts are 0", Ini("UPDATE", {"Build=2101", "Version=2.1", url}), ucrUpToDate, {}, {}},
      {"older", Ini("UPDATE", {"Build=2000", "Version=2.0.9.9", url}), ucrUpToDate, {}, {}},
      {"2.x hides the update", Ini("UPDATE", {"Build=9999", "Version=2.x", url}), ucrUpToDate, {}, {}},
      {"build only, newer", Ini("UPDATE", {"Build=2101", url}), ucrUpdateAvailable, {}, {}},
      {"build only, equal", Ini("UPDATE", {"Build=2100", url}), ucrUpToDate, {}, {}},
      {"lower-case section", Ini("update", {"Build=2101", "Version=2.1.0.1", url}), ucrUpdateAvailable, {}, {}},
      {"NEWS only", Ini("NEWS", {"Build=2101", "Version=2.2", url}), ucrUpdateAvailable, {}, {}},
      {"neither section", Ini("INFO", {"Build=2101", "Version=2.2", url}), ucrInvalidInfo,
       QStringLiteral("Die Updateinformation enthält weder [UPDATE] noch [NEWS]."), {}},
      {"AppId in lower case", Ini("UPDATE", {"AppId=orvoscan", "Build=2101", "Version=2.2", url}), ucrUpdateAvailable,
       {}, {}},
      {"foreign AppId", Ini("UPDATE", {"AppId=OtherApp", "Build=2101", "Version=2.2", url}), ucrInvalidInfo,
       appMismatch, {}},
      {"build 0", Ini("UPDATE", {"Build=0", "Version=2.2", url}), ucrInvalidInfo,
       QStringLiteral("Build fehlt oder ist ungültig."), {}},
      {"missing build", Ini("UPDATE", {"Version=2.2", url}), ucrInvalidInfo,
       QStringLiteral("Build fehlt oder ist ungültig."), {}},
      {"Url with query and fragment",
       Ini("UPDATE", {"Build=2101", "Version=2.2", "Url=https://127.0.0.1/download/setup.exe?x=1#top"}),
       ucrUpdateAvailable, {}, QStringLiteral("setup.exe")},
      {"newer without Url", Ini("UPDATE", {"Build=2101", "Version=2.2"}), ucrInvalidInfo,
       QStringLiteral("Download-URL fehlt in der Updateinformation."), {}},
      {"newer without any file name", Ini("UPDATE", {"Build=2101", "Version=2.2", "Url=https://127.0.0.1/dl/"}),
       ucrInvalidInfo, QStringLiteral("FileName fehlt in der Updateinformation."), {}},
  };
  for (const TInfoCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Called without a second argument, Serve also puts a matching signature beside the
    // information.
    Serve(c.Body);
    const TCheckOutcome out = Check();
    // A check that never ended has no result to compare.
    ASSERT_TRUE(out.Done);
    EXPECT_EQ(out.Result, c.Result) << out.ErrorText.toStdString();
    EXPECT_EQ(out.ErrorText, c.ErrorText);
    // The file name is compared only in the rows that give one.
    if (!c.FileName.isEmpty()) {
      EXPECT_EQ(out.Info.FileName, c.FileName);
    }
  }
  // Every request announced itself and asked for the signature beside the information.
  ASSERT_FALSE(Server->UserAgents.isEmpty());
  EXPECT_EQ(Server->UserAgents.first(), QByteArray("QuelvarUpdate/OrvoScan"));
  EXPECT_TRUE(Server->Requests.contains(InfoPath() + QStringLiteral(".sig")));
}

// What the server or the network can do wrong: nothing of it is believed.
class UpdateHostileServer : public UpdateTest {};

// A missing signature and a wrong one have different messages, and in both cases the result is
// ucrInvalidInfo even though the information itself would parse.
TEST_F(UpdateHostileServer, SignatureMissingWrongOrTampered) {
  const QByteArray body = Ini("UPDATE", {"Build=2101", "Version=2.2", "Url=https://127.0.0.1/dl/setup.deb"});
  Serve(body, TSig::None);
  TCheckOutcome out = Check();
  EXPECT_EQ(out.Result, ucrInvalidInfo);
  EXPECT_EQ(out.ErrorText, QStringLiteral("Die Signatur der Updateinformation fehlt."));
  EXPECT_EQ(out.Info.Build, 0) << "nothing of an unsigned description is handed out";

  // A well-formed signature by the other key and plain garbage must end in the same message.
  for (TSig sig : {TSig::OtherKey, TSig::Garbage}) {
    Serve(body, sig);
    out = Check();
    EXPECT_EQ(out.Result, ucrInvalidInfo);
    EXPECT_EQ(out.ErrorText, QStringLiteral("Die Signatur der Updateinformation ist ungültig."));
  }
  // A good signature of other bytes.
  Serve(body);
  TTestResponse tampered;
  tampered.Body = Ini("UPDATE", {"Build=2101", "Version=2.2", "Url=https://127.0.0.1/dl/evil.deb"});
  // Replaces the information alone; the signature that Serve stored for the first body stays in
  // place.
  Server->Set(InfoPath(), tampered);
  out = Check();
  EXPECT_EQ(out.Result, ucrInvalidInfo);
  EXPECT_EQ(out.ErrorText, QStringLiteral("Die Signatur der Updateinformation ist ungültig."));
  // The program's own key does not accept the test key's signatures.
  Serve(body);
  TUpdateConfig config = Config();
  config.PublicKey.clear();
  out = Check(config);
  EXPECT_EQ(out.Result, ucrInvalidInfo);
}

TEST_F(UpdateHostileServer, UntrustedCertificates) {
  Serve(Ini("UPDATE", {"Build=2101", "Version=2.2", "Url=https://127.0.0.1/dl/setup.deb"}));
  // The system's CA store does not know the test CA.
  TUpdateConfig config = Config();
  config.SslConfiguration = QSslConfiguration();
  TCheckOutcome out = Check(config);
  EXPECT_EQ(out.Result, ucrNetworkError);
  EXPECT_TRUE(out.ErrorText.startsWith(QStringLiteral("HTTP-Abruf: "))) << out.ErrorText.toStdString();
  // A self-signed server nobody trusts.
  THttpsTestServer self(Pki().SelfSignedPem, Pki().SelfSignedKeyPem);
  // Without a listening server, the check would fail for a different reason and the test would
  // prove nothing.
  ASSERT_TRUE(self.Listening());
  // The values are, in order: status, body, extra headers, whether to send Content-Length, piece
  // size (0 sends the body whole) and the pause between pieces in milliseconds.
  self.Set(InfoPath(), TTestResponse{200, Ini("UPDATE", {"Build=9999"}), {}, true, 0, 20});
  config = Config();
  config.InformationUrl = self.Url(InfoPath());
  out = Check(config);
  EXPECT_EQ(out.Result, ucrNetworkError);
  EXPECT_TRUE(self.Requests.isEmpty()) << "no request may pass an untrusted handshake";
  // Still 0 after both checks: the first broke off in the handshake with this server, and the
  // second went to the other one.
  EXPECT_EQ(Server->Connections, 0);
}

TEST_F(UpdateHostileServer, RedirectsOnlyToHttps) {
  // Without a certificate the server speaks plain HTTP, and its Url() starts with http.
  THttpsTestServer plain;  // the http target, which must never be asked
  ASSERT_TRUE(plain.Listening());
  const QByteArray body = Ini("UPDATE", {"Build=2101", "Version=2.2", "Url=https://127.0.0.1/dl/setup.deb"});
  plain.Set(InfoPath(), TTestResponse{200, body, {}, true, 0, 20});
  TTestResponse redirect;
  redirect.Status = 302;
  redirect.Headers = {{"Location", plain.Url(InfoPath()).toLatin1()}};
  // Only the answer for the information changes. It carries the address of the plain server, so
  // following it would show in plain.Connections.
  Server->Set(InfoPath(), redirect);
  TCheckOutcome out = Check();
  EXPECT_EQ(out.Result, ucrNetworkError);
  EXPECT_EQ(out.ErrorText, QStringLiteral("HTTP-Abruf: Umleitung auf eine Adresse ohne HTTPS abgelehnt."));
  // The refusal has to come before a connection is made, not after the answer.
  EXPECT_EQ(plain.Connections, 0);

  // A redirect to https is followed (the signature stays beside the first address).
  Serve(body);
  // Copies the 302 status and exchanges only the address.
  TTestResponse moved = redirect;
  moved.Headers = {{"Location", Server->Url(QStringLiteral("/moved.info")).toLatin1()}};
  // Has to come after Serve, which would otherwise put the plain answer back on this path; the
  // signature that Serve stored remains.
  Server->Set(InfoPath(), moved);
  Server->Set(QStringLiteral("/moved.info"), TTestResponse{200, body, {}, true, 0, 20});
  out = Check();
  EXPECT_EQ(out.Result, ucrUpdateAvailable) << out.ErrorText.toStdString();
}

TEST_F(UpdateHostileServer, StatusSizeAndEmptyBodies) {
  // A 404 page is no update information.
  TCheckOutcome out = Check();
  // The test has set no response yet, so the server answers with its 404 page.
  EXPECT_EQ(out.Result, ucrInvalidInfo);
  EXPECT_EQ(out.ErrorText, QStringLiteral("HTTP-Abruf: Der Server antwortete mit dem Status 404."));
  // A 500 page with a perfectly signed body does not count either.
  const QByteArray body = Ini("UPDATE", {"Build=2101", "Version=2.2", "Url=https://127.0.0.1/dl/setup.deb"});
  Serve(body);
  // The signature from Serve still fits this body, so the status is the only reason left to refuse
  // it.
  Server->Set(InfoPath(), TTestResponse{500, body, {}, true, 0, 20});
  out = Check();
  EXPECT_EQ(out.Result, ucrInvalidInfo);
  // Over 64 KiB, announced or not.
  QByteArray big = body + QByteArray(int(cMaxUpdateInfoSize), ';');
  // The filler alone is as long as the limit, so the whole is too long by the length of the
  // original body. This answer announces its size in Content-Length.
  Serve(big);
  out = Check();
  EXPECT_EQ(out.Result, ucrInvalidInfo);
  EXPECT_EQ(out.ErrorText, QStringLiteral("HTTP-Abruf: Die Antwort des Servers ist zu groß."));
  // No Content-Length this time, so the excess shows only while receiving: four pieces of 16384
  // bytes make exactly 65536, which is still allowed, and the fifth goes over.
  Server->Set(InfoPath(), TTestResponse{200, big, {}, false, 16384, 5});
  out = Check();
  EXPECT_EQ(out.Result, ucrInvalidInfo);
  EXPECT_EQ(out.ErrorText, QStringLiteral("HTTP-Abruf: Die Antwort des Servers ist zu groß."));
  // Exactly 64 KiB is fine.
  QByteArray exact = body;
  // Fills up with line feeds, which leave the information valid, until the size is the limit
  // itself.
  exact += QByteArray(int(cMaxUpdateInfoSize - exact.size()), '\n');
  Serve(exact);
  EXPECT_EQ(Check().Result, ucrUpdateAvailable);
  // Empty.
  Serve(QByteArray());
  out = Check();
  // An empty answer has a message of its own, different from a failed download or a bad signature.
  EXPECT_EQ(out.Result, ucrInvalidInfo);
  EXPECT_EQ(out.ErrorText, QStringLiteral("Der Updateserver hat keine Updateinformationen geliefert."));
}

TEST_F(UpdateHostileServer, UnreachableAndNotHttps) {
  TUpdateConfig config = Config();
  // Taken before Stop(), after which the port would read as 0.
  const QString url = Server->Url(InfoPath());
  Server->Stop();
  config.InformationUrl = url;
  TCheckOutcome out = Check(config);
  EXPECT_EQ(out.Result, ucrNetworkError);
  config.InformationUrl = QStringLiteral("http://127.0.0.1:1/updateinfo/orvoscan.info");
  // The address is refused for its scheme: the result is ucrInvalidInfo and not the
  // ucrNetworkError that a failed connection gives.
  out = Check(config);
  EXPECT_EQ(out.Result, ucrInvalidInfo);
  EXPECT_EQ(out.ErrorText, QStringLiteral("InformationUrl ist keine HTTPS-Adresse."));
  config.InformationUrl = QStringLiteral("  ");
  // An address of blanks alone counts as not set.
  EXPECT_EQ(Check(config).ErrorText, QStringLiteral("InformationUrl ist nicht gesetzt."));
  config.AppId.clear();
  // The address is still blank here, so the message also shows that AppId is checked first.
  EXPECT_EQ(Check(config).ErrorText, QStringLiteral("AppId ist nicht gesetzt."));
}

TEST_F(UpdateHostileServer, SilentServersTimeOut) {
  // Accepts the connection and never finishes the handshake.
  THttpsTestServer mute;
  ASSERT_TRUE(mute.Listening());
  TUpdateConfig config = Config();
  config.InformationUrl = QStringLiteral("https://127.0.0.1:%1/updateinfo/orvoscan.info").arg(mute.Port());
  // Far below the limit of WaitUntil, so the check's own time-out is what ends it. The message
  // asserted below shows that the handshake counts as part of connecting.
  config.ConnectTimeoutMs = 300;
  TCheckOutcome out = Check(config);
  EXPECT_EQ(out.Result, ucrNetworkError);
  EXPECT_EQ(out.ErrorText, QStringLiteral("HTTP-Abruf: Zeitüberschreitung beim Verbindungsaufbau."));
  // Answers, then stalls longer than the response time-out.
  Server->Set(InfoPath(), TTestResponse{200, QByteArray(4096, ';'), {}, true, 16, 2000});
  config = Config();
  config.ResponseTimeoutMs = 300;
  out = Check(config);
  EXPECT_EQ(out.Result, ucrNetworkError) << out.ErrorText.toStdString();
}

// One byte a second comes well within the response time-out every time; the
// request's deadline ends it all the same. A name and password in the
// address never reach an error text.
TEST_F(UpdateHostileServer, TricklingServersEndAtTheDeadline) {
  // 600 bytes at one a second would take ten minutes, while the gaps never exceed about a second.
  Server->Set(InfoPath(), TTestResponse{200, QByteArray(600, ';'), {}, true, 1, 1000});
  TUpdateConfig config = Config();
  config.RequestDeadlineMs = 2000;
  TCheckOutcome out = Check(config);
  EXPECT_EQ(out.Result, ucrNetworkError);
  // The "2 s" in the text comes from the 2000 ms set above.
  EXPECT_EQ(out.ErrorText, QStringLiteral("HTTP-Abruf: Die Antwort des Servers war nach 2 s nicht vollständig."));

  THttpsTestServer self(Pki().SelfSignedPem, Pki().SelfSignedKeyPem);
  config = Config();
  // The rejected certificate makes the check fail with an error text, which is where the address
  // might turn up.
  config.InformationUrl = self.Url(InfoPath()).replace(QStringLiteral("https://"), QStringLiteral("https://clerk:Geheim-7@"));
  out = Check(config);
  EXPECT_EQ(out.Result, ucrNetworkError);
  EXPECT_FALSE(out.ErrorText.isEmpty());
  // Looks for a part of the password only, so a shortened form of it would be noticed too.
  EXPECT_FALSE(out.ErrorText.contains(QStringLiteral("Geheim"))) << out.ErrorText.toStdString();
}

// ---------------------------------------------------------------- the whole check and its schedule

class UpdateSchedule : public UpdateTest {
 protected:
  // Runs one check as the editor does and waits for its end.
  bool Run(bool automatic, bool showNoUpdateMessage = true) {
    // Set by the Finished callback and polled by WaitUntil below; the lambda refers to this local,
    // so Run has to stay until the check is over.
    bool finished = false;
    TUpdateCheckHost host;
    host.Prompt = Prompt;
    // RunUpdateCheck builds the configuration itself; this hook exchanges the key and the CA list
    // for those of the test.
    host.AdjustConfig = [this](TUpdateConfig& c) {
      c.PublicKey = Pki().SigningPublicPem;
      c.SslConfiguration = Pki().TrustingConfiguration();
    };
    // Takes the place of the modal dialog: it shows the form, sets the box as TickPause says and
    // clicks the button, so no test waits for a user.
    host.FormRunner = [this](TUpdateForm& form) {
      ++Forms;
      form.show();
      form.cbPauseAutoCheck()->setChecked(TickPause);
      QTest::mouseClick(form.btnClose(), Qt::LeftButton);  // "Später"
      EXPECT_FALSE(form.isVisible());
      return form.result();
    };
    host.Finished = [&finished](TUpdateCheckResult) { finished = true; };
    // False means that no check was started, so there is no end to wait for.
    if (!RunUpdateCheck(host, cUpdateAppId, Server->Url(InfoPath()), QStringLiteral("2.1.0.0"), cUpdateProductName,
                        false, showNoUpdateMessage, true, automatic))
      return false;
    // The call returns while the check is still under way; its answer comes in through the event
    // loop.
    EXPECT_TRUE(UpdateCheckRunning());
    EXPECT_TRUE(WaitUntil([&] { return finished; }));
    EXPECT_FALSE(UpdateCheckRunning());
    return true;
  }
  static QString Stored(const QString& name) {
    // Reads the raw values without LoadUpdateRegistryState, so the stored form itself can be
    // checked. A missing key gives an empty string.
    platform::TRegistry reg(platform::KEY_READ);
    return reg.OpenKey(cUpdateRegistryKey + cUpdateAppId, false) ? reg.ReadString(name) : QString();
  }
  std::shared_ptr<TRecordingPrompt> Prompt = std::make_shared<TRecordingPrompt>();
  // How often the update dialog was asked for.
  int Forms = 0;
  bool TickPause = false;
};

TEST_F(UpdateSchedule, UpToDateSchedulesTheRegularCheck) {
  Serve(Ini("UPDATE", {"Build=2100", "Version=2.1.0.0", "Url=https://127.0.0.1/dl/setup.deb"}));
  ASSERT_TRUE(Run(false));
  ASSERT_EQ(Prompt->Messages.size(), 1u);
  EXPECT_EQ(Prompt->Messages[0].Text, QStringLiteral("OrvoScan ist bereits aktuell.\r\nInstallierte Version: 2.1.0.0"));
  EXPECT_EQ(Prompt->Messages[0].Kind, TMessageKind::Information);
  const TUpdateRegistryState s = LoadUpdateRegistryState(cUpdateAppId);
  // 604800 seconds are seven days. The tolerance of two seconds allows for the time between
  // storing the value and reading the clock here.
  EXPECT_NEAR(double(s.NextCheckUtc), double(UnixTimeUtcNow() + 604800), 2.0);
  EXPECT_EQ(s.UserPauseUntilUtc, 0);
  // A check without an error leaves the errors audible for the next automatic one.
  EXPECT_FALSE(s.SilentErrors);
  // Stored as the registry values were: decimal strings and a 0/1 integer.
  EXPECT_EQ(Stored(QStringLiteral("NextCheckUtc")), QString::number(s.NextCheckUtc));
  EXPECT_EQ(Stored(QStringLiteral("UserPauseUntilUtc")), QStringLiteral("0"));
  EXPECT_EQ(Stored(QStringLiteral("SilentErrors")), QStringLiteral("0"));
}

TEST_F(UpdateSchedule, FailuresScheduleARetryAndWarn) {
  // Untrusted server: the network message.
  Serve(Ini("UPDATE", {"Build=2101"}), TSig::None);
  THttpsTestServer self(Pki().SelfSignedPem, Pki().SelfSignedKeyPem);
  bool finished = false;
  TUpdateCheckHost host;
  host.Prompt = Prompt;
  // Sets no public key: the handshake fails before a signature could matter.
  host.AdjustConfig = [](TUpdateConfig& c) { c.SslConfiguration = Pki().TrustingConfiguration(); };
  host.Finished = [&finished](TUpdateCheckResult) { finished = true; };
  ASSERT_TRUE(RunUpdateCheck(host, cUpdateAppId, self.Url(InfoPath()), QStringLiteral("2.1.0.0"), cUpdateProductName,
                             false, true, true, false));
  ASSERT_TRUE(WaitUntil([&] { return finished; }));
  ASSERT_EQ(Prompt->Messages.size(), 1u);
  // The general message and the reason are joined by an empty line.
  EXPECT_EQ(Prompt->Messages[0].Text, cMsgCheckFailed + QStringLiteral("\r\n\r\n") + cMsgServerUnreachable);
  EXPECT_EQ(Prompt->Messages[0].Kind, TMessageKind::Warning);
  TUpdateRegistryState s = LoadUpdateRegistryState(cUpdateAppId);
  // After a failure the next check is due in 86400 seconds, one day, instead of seven.
  EXPECT_NEAR(double(s.NextCheckUtc), double(UnixTimeUtcNow() + 86400), 2.0);
  EXPECT_TRUE(s.SilentErrors);

  // Unsigned information: the "verarbeitet" message.
  Prompt->Messages.clear();
  // SilentErrors is already set from the first failure, yet a check started by hand still has to
  // report its error.
  ASSERT_TRUE(Run(false));
  ASSERT_EQ(Prompt->Messages.size(), 1u);
  EXPECT_EQ(Prompt->Messages[0].Text,
            QStringLiteral("Die Updateinformationen konnten nicht verarbeitet werden.\r\n\r\n"
                           "Bitte versuchen Sie es später erneut."));
  // A failed check must not open the update dialog.
  EXPECT_EQ(Forms, 0);

  // An automatic check after an error keeps quiet once it is due.
  Prompt->Messages.clear();
  // Moves the due time into the past, or the automatic check would not start. The state still has
  // SilentErrors set, which is what the test is about.
  s.NextCheckUtc = UnixTimeUtcNow() - 10;
  SaveUpdateRegistryState(cUpdateAppId, s);
  // Has to return true: silence proves something only if the check really ran.
  ASSERT_TRUE(Run(true));
  EXPECT_TRUE(Prompt->Messages.empty());
}

TEST_F(UpdateSchedule, AutomaticChecksObeyTheSchedule) {
  Serve(Ini("UPDATE", {"Build=2100", "Version=2.1.0.0", "Url=https://127.0.0.1/dl/setup.deb"}));
  // The values are NextCheckUtc, UserPauseUntilUtc and SilentErrors. With a next check of 0, the
  // pause of one hour is the only thing that can hold the check back.
  TUpdateRegistryState paused{0, UnixTimeUtcNow() + 3600, true};
  SaveUpdateRegistryState(cUpdateAppId, paused);
  EXPECT_FALSE(Run(true));
  // The schedule is consulted before the network, so the server hears nothing.
  EXPECT_TRUE(Server->Requests.isEmpty());
  const TUpdateRegistryState s = LoadUpdateRegistryState(cUpdateAppId);
  EXPECT_EQ(s.UserPauseUntilUtc, paused.UserPauseUntilUtc);
  EXPECT_EQ(s.NextCheckUtc, 0) << "nothing written";
  // The other way round: no pause, but the regular check is due only in an hour.
  SaveUpdateRegistryState(cUpdateAppId, TUpdateRegistryState{UnixTimeUtcNow() + 3600, 0, false});
  EXPECT_FALSE(Run(true));
  EXPECT_TRUE(Server->Requests.isEmpty());
  // A manual check is never held back.
  EXPECT_TRUE(Run(false));
  EXPECT_FALSE(Server->Requests.isEmpty());
}

TEST_F(UpdateSchedule, OneCheckAtATime) {
  Serve(Ini("UPDATE", {"Build=2100", "Version=2.1.0.0", "Url=https://127.0.0.1/dl/setup.deb"}));
  bool finished = false;
  TUpdateCheckHost host;
  host.Prompt = Prompt;
  host.AdjustConfig = [](TUpdateConfig& c) {
    c.PublicKey = Pki().SigningPublicPem;
    c.SslConfiguration = Pki().TrustingConfiguration();
  };
  host.Finished = [&finished](TUpdateCheckResult) { finished = true; };
  // Opens no form; the information served is not newer, so the dialog is not expected here.
  host.FormRunner = [](TUpdateForm&) { return 0; };
  const QString version = QStringLiteral("2.1.0.0");
  ASSERT_TRUE(RunUpdateCheck(host, cUpdateAppId, Server->Url(InfoPath()), version, QString(), false, false, true,
                             false));
  // The event loop has not run since the first call, so that check is still waiting for its answer
  // and the second call has to be refused.
  EXPECT_FALSE(RunUpdateCheck(host, cUpdateAppId, Server->Url(InfoPath()), version, QString(), false, false, true,
                              false));
  ASSERT_TRUE(WaitUntil([&] { return finished; }));
  // Counts the exact path, so the request for the signature is not included.
  EXPECT_EQ(Server->Requests.count(InfoPath()), 1);
  EXPECT_TRUE(Prompt->Messages.empty());
}

TEST_F(UpdateSchedule, TheDialogsChoiceIsRecorded) {
  Serve(Ini("UPDATE", {"Build=2101", "Version=2.1.0.1", "Url=https://127.0.0.1/dl/setup.deb",
                       "NewsUrl=https://127.0.0.1/news.html"}));
  TickPause = true;
  ASSERT_TRUE(Run(false));
  EXPECT_EQ(Forms, 1);
  TUpdateRegistryState s = LoadUpdateRegistryState(cUpdateAppId);
  // 1209600 seconds are 14 days.
  EXPECT_NEAR(double(s.UserPauseUntilUtc), double(UnixTimeUtcNow() + 1209600), 2.0);
  // The regular check is put off to the end of the pause, so it does not come due earlier.
  EXPECT_EQ(s.NextCheckUtc, s.UserPauseUntilUtc);
  EXPECT_TRUE(s.SilentErrors);
  TickPause = false;
  // The pause just stored is still running, but a manual check passes it.
  ASSERT_TRUE(Run(false));
  s = LoadUpdateRegistryState(cUpdateAppId);
  // Closing the dialog without the tick clears the pause and the next check from the first round
  // instead of keeping them.
  EXPECT_EQ(s.NextCheckUtc, 0);
  EXPECT_EQ(s.UserPauseUntilUtc, 0);
  EXPECT_FALSE(s.SilentErrors);
  EXPECT_TRUE(Prompt->OpenedUrls.empty()) << "news opening is off";
}

TEST_F(UpdateSchedule, NewsPageOpensOnlyOverHttps) {
  TUpdateConfig config = Config();
  config.OpenNews = true;
  // Keeps the up-to-date message out of the way, as only the opened pages are of interest.
  config.ShowNoUpdateMessage = false;
  TQuelvarUpdater updater(config);
  TUpdateCheckHost host;
  host.Prompt = Prompt;
  TUpdateInfo info;
  info.NewsUrl = QStringLiteral("https://127.0.0.1/news.html");
  // Called directly with made-up results, so no server is involved. The first address is https and
  // the second a local file.
  ShowUpdateCheckResult(host, updater, config, TUpdateRegistryState{}, ucrUpToDate, info);
  info.NewsUrl = QStringLiteral("file:///usr/bin/xterm");
  ShowUpdateCheckResult(host, updater, config, TUpdateRegistryState{}, ucrInvalidInfo, info);
  // Exactly one entry: the https page was passed on to the prompt, the file address was not.
  ASSERT_EQ(Prompt->OpenedUrls.size(), 1u);
  EXPECT_EQ(Prompt->OpenedUrls[0], QUrl(QStringLiteral("https://127.0.0.1/news.html")));
}

TEST(UpdateOpenUrl, OnlyHttps) {
  std::vector<QUrl> opened;
  // Stands in for the desktop's browser and records the address, so no test starts a program.
  auto opener = [&opened](const QUrl& u) {
    opened.push_back(u);
    return true;
  };
  // Blanks around the address are cut off before it is opened.
  EXPECT_TRUE(OpenUrl(QStringLiteral(" https://127.0.0.1/news.html "), opener));
  // Besides other schemes, the list has a bare path, an https address without a host and an empty
  // text.
  for (const char* bad : {"http://127.0.0.1/news.html", "file:///etc/passwd", "javascript:alert(1)",
                          "/usr/bin/xterm", "smb://host/share", "https:///nohost", ""})
    EXPECT_FALSE(OpenUrl(QString::fromLatin1(bad), opener)) << bad;
  // The refused addresses must not have reached the opener at all; a false result alone would not
  // show that.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://127.0.0.1/news.html")));
}

}  // namespace

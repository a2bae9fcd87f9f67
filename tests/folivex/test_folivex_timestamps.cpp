// Folivex run as a process with "File=... AutoSave=1" on a scan it signs
// with the user's store and a time-stamp of the loopback server (a PFX
// signature has no time-stamp): a token is taken
// only from a server the machine trusts, at a time near its clock, and a
// refused one ends the run with its reason in German, no output and the
// source kept (DelSource on). The library's other reasons (a wrong PFX
// password, a scan that is not there) read in German as well.

#include "tests/folivex/folivex_fixture.h"
#include "tests/signing/signing_fixtures.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdio>

namespace {

using namespace folivextest;
using signingtest::PKI;

// What ends the line of a failed conversion (its CR LF is a blank on stderr).
const std::string kAbort = " Abbruch, das Dokument wurde nicht gespeichert!\n";

class FolivexTimeStamps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (PKI().Ok) FServer = new signingtest::TTSAServer(60, 600, 3);
  }
  static void TearDownTestSuite() {
    delete FServer;
    FServer = nullptr;
  }
  void SetUp() override {
    if (!fs::exists(FolivexProgram())) GTEST_SKIP() << "Folivex is not built (it needs the viewer control)";
    SIGNING_REQUIRE_PKI();
    if (!FServer || FServer->Port() <= 0) GTEST_SKIP() << "the loopback time-stamp server did not start";
    ASSERT_TRUE(fs::exists(Fixture("grey.pdf")));
  }

  struct TOutcome {
    TRun Run;
    bool SourceKept = false;
    std::vector<std::string> Files;  // the source folder afterwards
  };
  // One run on a copy of grey.pdf, signed with the test PKI's store
  // certificate and the server's path, the source to be deleted once the
  // output is written.
  TOutcome Check(const QString& timeStampUrl, const char* scan = "scan.pdf") {
    TSettings settings;
    settings.CertUseCertStore = true;
    settings.CertFingerprint = QString::fromStdString(signingtest::OpenSSLFingerprint(PKI().RsaPem));
    settings.CertTSLURL = timeStampUrl;
    return CheckWith(settings, scan);
  }
  // The same signed with the test PFX and the password.
  TOutcome CheckWithPfx(const QString& password, const char* scan = "scan.pdf") {
    TSettings settings;
    settings.CertUsePFX = true;
    settings.Cert = Q(PKI().RsaPfx);
    settings.CertPass = password;
    return CheckWith(settings, scan);
  }
  TOutcome CheckWith(TSettings settings, const char* scan) {
    TRunHome home;
    home.SetHome(PKI().Home);
    const fs::path data = home.Root() / "data", src = home.Root() / "src";
    fs::create_directories(src);
    fs::copy_file(Fixture("grey.pdf"), src / "scan.pdf");
    settings.DelSource = true;
    WriteDataFolder(data, settings, StandardAttributes());
    const std::string hash = Sha256(src / "scan.pdf");
    TOutcome out;
    out.Run = RunFolivex(home, {Q(data), QStringLiteral("File=") + Q(src / scan), QStringLiteral("AutoSave=1")},
                         120000);
    out.SourceKept = fs::exists(src / "scan.pdf") && Sha256(src / "scan.pdf") == hash;
    out.Files = FilesIn(src);
    return out;
  }
  static inline signingtest::TTSAServer* FServer = nullptr;
};

TEST_F(FolivexTimeStamps, RefusedTokensEndTheRunWithTheirReason) {
  struct TCase {
    const char* Path;
    std::string Reason;  // follows "Folivex: Fehler: File Sign Error! Zeitstempeldienst: "
    std::string Also;    // further on in the line
  };
  std::vector<TCase> cases = {
      {"selfsigned", "das Zertifikat „C = DE, O = Orvo Test, CN = Self-signed TSA“ des Zeitstempeldienstes stammt von "
                     "keiner vertrauenswürdigen Zertifizierungsstelle" + kAbort, ""},
      {"expired", "das Zertifikat „C = DE, O = Orvo Test, CN = Expired TSA“ des Zeitstempeldienstes war zur Zeit des "
                  "Zeitstempels (", ") nicht gültig (gültig von 2019-01-01 00:00:00 UTC bis 2020-01-01 00:00:00 UTC)" + kAbort},
      {"huge", "die Antwort ist größer als 1048576 Bytes: " + FServer->URL(QStringLiteral("huge")).toStdString() + kAbort,
       ""},
      {"missing", "der Server antwortete mit dem HTTP-Status 404: " +
                      FServer->URL(QStringLiteral("missing")).toStdString() + kAbort,
       ""},
  };
  if (orvotest::HaveTool("faketime"))
    cases.push_back({"farfuture", "die Zeit des Zeitstempels (",
                     ") weicht um mehr als 10 Minuten von der Uhr dieses Rechners ("});
  else
    std::printf("note: faketime is missing, the token a day ahead is left out\n");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    // The address with a user name and password, which no message shows.
    const QString url = FServer->URL(QLatin1String(c.Path)).replace(QStringLiteral("http://"),
                                                                     QStringLiteral("http://clerk:Geheim-7@"));
    const TOutcome out = Check(url);
    EXPECT_FALSE(out.Run.TimedOut);
    EXPECT_EQ(out.Run.ExitCode, 1) << out.Run.Err;
    EXPECT_NE(out.Run.Err.find("Folivex: Fehler: File Sign Error! Zeitstempeldienst: " + c.Reason), std::string::npos)
        << out.Run.Err;
    EXPECT_NE(out.Run.Err.find(c.Also), std::string::npos) << out.Run.Err;
    EXPECT_EQ(out.Run.Err.find("Geheim"), std::string::npos) << out.Run.Err;
    EXPECT_TRUE(out.SourceKept);
    EXPECT_EQ(out.Files, std::vector<std::string>{"scan.pdf"});
  }
}

// The certificate authorities trusted are OpenSSL's (SSL_CERT_FILE names
// the test CA for these tests): the same good server is refused once they
// are others, and its token then never reaches an output.
TEST_F(FolivexTimeStamps, TrustComesFromTheMachinesCertificates) {
  const QByteArray trusted = qgetenv("SSL_CERT_FILE");
  qputenv("SSL_CERT_FILE", QFile::encodeName(Q(PKI().SelfSignedTsaPem)));
  const TOutcome refused = Check(FServer->URL(QStringLiteral("good")));
  qputenv("SSL_CERT_FILE", trusted);
  EXPECT_EQ(refused.Run.ExitCode, 1) << refused.Run.Err;
  EXPECT_NE(refused.Run.Err.find("„C = DE, O = Orvo Test, CN = Orvo Test TSA“ des Zeitstempeldienstes stammt von "
                                 "keiner vertrauenswürdigen Zertifizierungsstelle"),
            std::string::npos)
      << refused.Run.Err;
  EXPECT_TRUE(refused.SourceKept);
  EXPECT_EQ(refused.Files, std::vector<std::string>{"scan.pdf"});

  const TOutcome accepted = Check(FServer->URL(QStringLiteral("good")));
  EXPECT_EQ(accepted.Run.ExitCode, 0) << accepted.Run.Err;
  EXPECT_EQ(accepted.Files, std::vector<std::string>{"scan.pdf"}) << "the output in the source's place";
}

// The library's reasons in the program's language.
TEST_F(FolivexTimeStamps, LibraryReasonsInGerman) {
  const TOutcome wrong = CheckWithPfx(QStringLiteral("falsch"));
  EXPECT_EQ(wrong.Run.ExitCode, 1) << wrong.Run.Err;
  EXPECT_NE(wrong.Run.Err.find("Folivex: Fehler: File Sign Error! Das Kennwort öffnet die PFX-Datei nicht: " +
                               PKI().RsaPfx.string() + kAbort),
            std::string::npos)
      << wrong.Run.Err;
  EXPECT_TRUE(wrong.SourceKept);

  const TOutcome missing = CheckWithPfx(QString::fromStdString(PKI().Password), "nowhere.pdf");
  EXPECT_EQ(missing.Run.ExitCode, 1) << missing.Run.Err;
  EXPECT_NE(missing.Run.Err.find("Folivex: Die Datei „"), std::string::npos) << missing.Run.Err;
  EXPECT_NE(missing.Run.Err.find("nowhere.pdf“ kann nicht geöffnet werden."), std::string::npos) << missing.Run.Err;
  EXPECT_TRUE(missing.SourceKept);
}

}  // namespace

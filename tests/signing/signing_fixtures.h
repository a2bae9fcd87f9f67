#pragma once
// Certificates, PFX files and NSS stores made at test time with openssl,
// certutil and pk12util, once per test program.

#include "tests/support/test_support.h"

#include <QProcess>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>

namespace signingtest {

struct TTestPKI {
  std::unique_ptr<orvotest::TempDir> Dir;
  std::filesystem::path CA, CAKey;
  // Signers: RSA with digitalSignature+nonRepudiation (serial 01A2), P-256 without a key
  // usage extension, RSA for keyEncipherment only, the time-stamp authority; time-stamp
  // authorities nobody should trust: a self-signed one, and one of the test CA whose
  // certificate expired in 2020.
  std::filesystem::path RsaPem, P256Pem, KeyEncPem, TsaPem, TsaKey;
  std::filesystem::path SelfSignedTsaPem, ExpiredTsaPem;
  std::filesystem::path RsaPfx, RsaLegacyPfx, P256Pfx, KeyEncPfx, EmptyPassPfx;
  std::filesystem::path TsaConfig;
  // HOME folders: a store holding the RSA and P-256 identities and the trusted CA; one
  // protected by a master password; one without any database.
  std::filesystem::path Home, MasterHome, EmptyHome;
  std::string Password = "geheim";
  bool Ok = false;
  std::string Error;
};

// Made on first use; Ok is false (with the reason) when a tool is missing or failed.
// The test CA is then the trusted one of the test program and of the programs it
// starts, as the system's would be: SSL_CERT_FILE names it (OpenSSL's default
// certificate file; the default folder stays the system's).
const TTestPKI& PKI();

// Runs a tool and returns its stdout; an empty optional-like "" with ok=false on failure.
std::string Tool(const QString& program, const QStringList& args, bool* ok = nullptr, const std::string& input = {});

// The SHA-1 thumbprint of a PEM certificate as openssl prints it ("AB:CD:...").
std::string OpenSSLFingerprint(const std::filesystem::path& pem);

// The loopback time-stamp server (tests/signing/tsa_server.py) for one test
// suite: started by the constructor, ended by the destructor. Port() is 0 when
// it did not start.
class TTSAServer {
 public:
  explicit TTSAServer(int maxRequests = 40, double lifetimeSeconds = 300, double slowSeconds = 3);
  ~TTSAServer();
  TTSAServer(const TTSAServer&) = delete;
  TTSAServer& operator=(const TTSAServer&) = delete;
  int Port() const { return FPort; }
  // "http://127.0.0.1:<port>/<path>" (good, reject, otherhash, othernonce, garbage, slow,
  // selfsigned, expired, farfuture, huge, hugestream; see tsa_server.py).
  QString URL(const QString& path) const;

 private:
  std::unique_ptr<QProcess> FServer;
  int FPort = 0;
};

}  // namespace signingtest

#define SIGNING_REQUIRE_PKI()                                                   \
  do {                                                                          \
    if (!::signingtest::PKI().Ok) GTEST_SKIP() << ::signingtest::PKI().Error;  \
  } while (0)

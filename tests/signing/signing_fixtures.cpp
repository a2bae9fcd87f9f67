/*
 * Builds a throwaway PKI with the openssl, certutil and pk12util command lines and starts a Python
 * time-stamp server on top of it. PKI() runs Make once and hands out the same struct afterwards; a
 * failure ends up in Ok and Error instead of reaching the test. Make works in dependency order:
 * the CA, certificates issued from it, PFX files bundling them, the server's configuration, then
 * the NSS stores that import the PFX files. File names tie the steps together, as a certificate's
 * .pem and .key sit side by side in one temporary folder.
 */
#include "tests/signing/signing_fixtures.h"

#include <QFile>

#include <fstream>
#include <stdexcept>

namespace signingtest {

namespace fs = std::filesystem;

// With a null ok a non-zero exit code throws, carrying the command line and stderr; with ok given
// the caller gets the flag and whatever stdout held. The fixture steps pass no ok, so Make stops
// at the first tool that fails.
std::string Tool(const QString& program, const QStringList& args, bool* ok, const std::string& input) {
  orvotest::ProcessResult result = orvotest::Run(program, args, input, 60000);
  if (ok) *ok = result.exitCode == 0;
  if (result.exitCode != 0 && !ok)
    throw std::runtime_error(program.toStdString() + " " + args.join(' ').toStdString() + ": " + result.err);
  return result.out;
}

std::string OpenSSLFingerprint(const fs::path& pem) {
  std::string out = Tool("openssl", {"x509", "-in", QString::fromStdString(pem.string()), "-noout", "-fingerprint", "-sha1"});
  auto pos = out.find('=');
  // openssl prints a label, then '=' and the hex pairs. Without a '=' find returns npos, npos + 1
  // wraps to 0 and the whole output is kept.
  std::string value = out.substr(pos + 1);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

namespace {

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

void WriteText(const fs::path& path, const std::string& text) {
  // The stream closes on return, which flushes the file before the next tool reads it.
  std::ofstream out(path);
  out << text;
}

// A certificate signed by the test CA.
void Issue(TTestPKI& pki, const std::string& name, const QStringList& keyArgs, const std::string& subject,
           const std::string& extensions, const std::string& serial, fs::path& pem, fs::path* keyOut = nullptr) {
  // Key and certificate share the base name; Pfx and the time-stamp configuration find the key by
  // that rule.
  fs::path key = *pki.Dir / (name + ".key");
  fs::path csr = *pki.Dir / (name + ".csr");
  fs::path ext = *pki.Dir / (name + ".ext");
  pem = *pki.Dir / (name + ".pem");
  QStringList req{"req", "-new", "-nodes", "-keyout", Q(key), "-out", Q(csr), "-subj", QString::fromStdString(subject)};
  // keyArgs picks the key type, so one request template serves RSA and P-256.
  Tool("openssl", req + keyArgs);
  WriteText(ext, extensions);
  // -set_serial fixes the serial number the tests compare with, and -extfile supplies the
  // extensions, since x509 -req does not take them from the request by itself.
  Tool("openssl", {"x509", "-req", "-in", Q(csr), "-CA", Q(pki.CA), "-CAkey", Q(pki.CAKey), "-set_serial",
                   QString::fromStdString(serial), "-days", "30", "-sha256", "-extfile", Q(ext), "-out", Q(pem)});
  if (keyOut) *keyOut = key;
}

void Pfx(TTestPKI& pki, const std::string& name, const fs::path& pem, const std::string& password, bool legacy,
         fs::path& pfx) {
  pfx = *pki.Dir / (name + ".pfx");
  fs::path key = pem;
  // Derived from pem, not from name: "rsa-legacy" and "emptypass" reuse rsa.pem and therefore
  // rsa.key.
  key.replace_extension(".key");
  // -certfile adds the CA, so a reader finds two certificates in the file, and -name sets the
  // friendly name, for example "rsa identity".
  QStringList args{"pkcs12", "-export", "-inkey", Q(key), "-in", Q(pem), "-certfile", Q(pki.CA), "-name",
                   QString::fromStdString(name + " identity"), "-out", Q(pfx), "-passout",
                   QString::fromStdString("pass:" + password)};
  // -legacy selects the older PKCS#12 algorithms that OpenSSL 3 keeps in its legacy provider.
  if (legacy) args << "-legacy";
  Tool("openssl", args);
}

void MakeStore(TTestPKI& pki, const fs::path& home, const std::string& masterPassword) {
  fs::path db = home / ".pki" / "nssdb";
  fs::create_directories(db);
  QString dir = "sql:" + Q(db);
  fs::path pwfile = home / "master.txt";
  if (masterPassword.empty()) {
    Tool("certutil", {"-N", "-d", dir, "--empty-password"});
  } else {
    WriteText(pwfile, masterPassword + "\n");
    Tool("certutil", {"-N", "-d", dir, "-f", Q(pwfile)});
  }
  // pk12util takes the database password file with -k, certutil with -f, hence two forms of the
  // same option.
  QStringList auth;
  if (!masterPassword.empty()) auth << "-k" << Q(pwfile);
  Tool("pk12util", QStringList{"-i", Q(pki.RsaPfx), "-d", dir, "-W", QString::fromStdString(pki.Password)} + auth);
  Tool("pk12util", QStringList{"-i", Q(pki.P256Pfx), "-d", dir, "-W", QString::fromStdString(pki.Password)} + auth);
  // The three trust fields stand for SSL, e-mail and object signing; C marks the CA as trusted in
  // each of them.
  Tool("certutil", QStringList{"-A", "-d", dir, "-n", "Orvo Test CA", "-t", "C,C,C", "-i", Q(pki.CA)} + (masterPassword.empty() ? QStringList{} : QStringList{"-f", Q(pwfile)}));
  // Removed once the imports are done, so the home folder keeps the database without its password.
  if (!masterPassword.empty()) fs::remove(pwfile);
}

void Make(TTestPKI& pki) {
  // Checked first, so a machine without the tools gets a named reason and nothing is created.
  // python3 is needed later, for the time-stamp server.
  for (const char* tool : {"openssl", "certutil", "pk12util", "/usr/bin/python3"}) {
    if (!orvotest::HaveTool(tool)) {
      pki.Error = std::string(tool) + " missing";
      return;
    }
  }
  pki.Dir = std::make_unique<orvotest::TempDir>();
  pki.CA = *pki.Dir / "ca.pem";
  pki.CAKey = *pki.Dir / "ca.key";
  Tool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Q(pki.CAKey), "-out", Q(pki.CA), "-days",
                   "60", "-subj", "/C=DE/O=Orvo Test/CN=Orvo Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                   "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  const QStringList rsa{"-newkey", "rsa:2048"};
  const QStringList p256{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"};
  Issue(pki, "rsa", rsa, "/C=DE/O=Orvo Test/OU=Scan/CN=RSA Signer",
        "keyUsage=critical,digitalSignature,nonRepudiation\nsubjectKeyIdentifier=hash\nextendedKeyUsage=emailProtection,clientAuth\n",
        "0x01A2", pki.RsaPem);
  Issue(pki, "p256", p256, "/C=DE/O=Orvo Test/CN=P-256 Signer", "subjectKeyIdentifier=hash\n", "0x7F0203", pki.P256Pem);
  Issue(pki, "keyenc", rsa, "/C=DE/O=Orvo Test/CN=Encryption Only", "keyUsage=critical,keyEncipherment\n", "0x33",
        pki.KeyEncPem);
  Issue(pki, "tsa", rsa, "/C=DE/O=Orvo Test/CN=Orvo Test TSA",
        "keyUsage=critical,digitalSignature,nonRepudiation\nextendedKeyUsage=critical,timeStamping\n", "0x44", pki.TsaPem,
        &pki.TsaKey);
  // Time-stamp authorities nobody trusts: self-signed, and one whose certificate expired.
  const std::string tsaExtensions = "keyUsage=critical,digitalSignature,nonRepudiation\nextendedKeyUsage=critical,timeStamping\n";
  pki.SelfSignedTsaPem = *pki.Dir / "tsa-self.pem";
  Tool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Q(*pki.Dir / "tsa-self.key"), "-out",
                   Q(pki.SelfSignedTsaPem), "-days", "30", "-subj", "/C=DE/O=Orvo Test/CN=Self-signed TSA", "-addext",
                   "basicConstraints=critical,CA:FALSE", "-addext", "keyUsage=critical,digitalSignature,nonRepudiation",
                   "-addext", "extendedKeyUsage=critical,timeStamping"});
  // openssl x509 dates a certificate from now on; openssl ca takes any dates.
  const fs::path expiredKey = *pki.Dir / "tsa-expired.key", expiredCsr = *pki.Dir / "tsa-expired.csr";
  Tool("openssl", {"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", Q(expiredKey), "-out", Q(expiredCsr), "-subj",
                   "/C=DE/O=Orvo Test/CN=Expired TSA"});
  fs::create_directories(*pki.Dir / "ca-new");
  WriteText(*pki.Dir / "ca-index.txt", "");
  WriteText(*pki.Dir / "ca-serial", "55\n");
  WriteText(*pki.Dir / "tsa-expired.ext", tsaExtensions);
  // A minimal set-up for openssl ca, which wants an index file, a serial file and a folder for new
  // certificates. The policy section insists on a common name alone.
  WriteText(*pki.Dir / "ca.cnf", "[ ca ]\ndefault_ca = test\n[ test ]\ndir = " + pki.Dir->Path().string() +
                                      "\ndatabase = $dir/ca-index.txt\nnew_certs_dir = $dir/ca-new\nserial = "
                                      "$dir/ca-serial\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                                      "[ any ]\ncountryName = optional\norganizationName = optional\ncommonName = supplied\n");
  pki.ExpiredTsaPem = *pki.Dir / "tsa-expired.pem";
  Tool("openssl", {"ca", "-batch", "-notext", "-config", Q(*pki.Dir / "ca.cnf"), "-cert", Q(pki.CA), "-keyfile",
                   Q(pki.CAKey), "-in", Q(expiredCsr), "-out", Q(pki.ExpiredTsaPem), "-startdate", "20190101000000Z",
                   "-enddate", "20200101000000Z", "-extfile", Q(*pki.Dir / "tsa-expired.ext")});
  // The PFX files come after the PEM files they bundle and before MakeStore, which imports RsaPfx
  // and P256Pfx.
  Pfx(pki, "rsa", pki.RsaPem, pki.Password, false, pki.RsaPfx);
  Pfx(pki, "rsa-legacy", pki.RsaPem, pki.Password, true, pki.RsaLegacyPfx);
  Pfx(pki, "p256", pki.P256Pem, pki.Password, false, pki.P256Pfx);
  Pfx(pki, "keyenc", pki.KeyEncPem, pki.Password, false, pki.KeyEncPfx);
  Pfx(pki, "emptypass", pki.RsaPem, "", false, pki.EmptyPassPfx);

  pki.TsaConfig = *pki.Dir / "tsa.cnf";
  WriteText(*pki.Dir / "tsaserial", "01\n");
  std::string section =
      "dir = " + pki.Dir->Path().string() + "\nserial = $dir/tsaserial\ncrypto_device = builtin\n"
      "signer_cert = $dir/tsa.pem\ncerts = $dir/ca.pem\nsigner_key = $dir/tsa.key\nsigner_digest = sha256\n"
      "default_policy = 1.2.3.4.1\nother_policies = 1.2.3.4.5\naccuracy = secs:1\nordering = yes\ntsa_name = no\n"
      "ess_cert_id_chain = no\ness_cert_id_alg = sha256\n";
  const std::string signer = "signer_cert = $dir/tsa.pem\n";
  // Copies the common section with another signer. Both file names are swapped, so name needs a
  // .pem and a .key in the folder, and the find calls rely on the exact spelling of those lines in
  // section.
  auto other = [&](const std::string& name) {
    std::string text = section;
    text.replace(text.find(signer), signer.size(), "signer_cert = $dir/" + name + ".pem\n");
    const std::string key = "signer_key = $dir/tsa.key\n";
    text.replace(text.find(key), key.size(), "signer_key = $dir/" + name + ".key\n");
    return text + "digests = sha256\n";
  };
  // tsa_reject has the good signer but accepts sha512 alone, so a request with a sha256 digest is
  // turned down.
  WriteText(pki.TsaConfig, "[ tsa ]\ndefault_tsa = tsa_good\n\n[ tsa_good ]\n" + section +
                               "digests = sha256, sha384, sha512\n\n[ tsa_reject ]\n" + section +
                               "digests = sha512\n\n[ tsa_selfsigned ]\n" + other("tsa-self") +
                               "\n[ tsa_expired ]\n" + other("tsa-expired"));

  pki.Home = *pki.Dir / "home";
  pki.MasterHome = *pki.Dir / "home-master";
  pki.EmptyHome = *pki.Dir / "home-empty";
  fs::create_directories(pki.EmptyHome);
  MakeStore(pki, pki.Home, "");
  MakeStore(pki, pki.MasterHome, "Master-Passwort-1");
  // Set after the CA exists; child processes started from here on inherit it.
  qputenv("SSL_CERT_FILE", QFile::encodeName(Q(pki.CA)));
  // The last step, so an exception anywhere above leaves Ok false.
  pki.Ok = true;
}

}  // namespace

const TTestPKI& PKI() {
  static TTestPKI pki;
  static bool made = false;
  if (!made) {
    // Set before the attempt, so a failed set-up is not repeated by the next test; later calls
    // return the same error.
    made = true;
    try {
      Make(pki);
    } catch (const std::exception& e) {
      pki.Ok = false;
      pki.Error = e.what();
    }
  }
  return pki;
}

TTSAServer::TTSAServer(int maxRequests, double lifetimeSeconds, double slowSeconds) {
  // Without the PKI no process is made: FServer stays null, which the destructor checks, and FPort
  // stays 0.
  if (!PKI().Ok) return;
  FServer = std::make_unique<QProcess>();
  const fs::path script = orvotest::SourceDir() / "tests" / "signing" / "tsa_server.py";
  FServer->start("/usr/bin/python3", {Q(script), "--config", Q(PKI().TsaConfig), "--lifetime",
                                      QString::number(lifetimeSeconds), "--slow", QString::number(slowSeconds),
                                      "--max-requests", QString::number(maxRequests)});
  // The script's first output line is its port, so readable output means the number can be
  // fetched. On a timeout FPort keeps its 0, and toInt gives 0 too for a line that is no number.
  if (!FServer->waitForStarted(10000) || !FServer->waitForReadyRead(20000)) return;
  FPort = QString::fromLatin1(FServer->readLine()).trimmed().toInt();
}

TTSAServer::~TTSAServer() {
  if (!FServer) return;
  // kill needs no cooperation from the script, and the wait lets the process end before its
  // QProcess is destroyed.
  FServer->kill();
  FServer->waitForFinished(5000);
}

QString TTSAServer::URL(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1/%2").arg(FPort).arg(path);
}

}  // namespace signingtest

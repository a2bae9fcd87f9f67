#pragma once
// What the check program's tests share: the fixture scans, data folders
// written through the table layer, and Folivex run as a process in a
// private home (settings, cache folder) under the offscreen platform.

#include "tests/support/test_support.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace folivextest {

namespace fs = std::filesystem;

inline QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// The folder of the fixtures (made once by make_folivex_fixtures.py).
fs::path Fixtures();
fs::path Fixture(const std::string& name);
// The program under test.
fs::path FolivexProgram();

struct TAttr {
  QString IndexName;
  QString Textin;
  QString Textout;
  bool Required = false;
  bool Show = true;
  bool Use = true;
  int Sort = 0;
};

struct TSettings {
  QString SourcePath;
  QString DestinationPath;
  bool DelSource = false;
  int TVFormat = 0;
  QString Header = QStringLiteral("Transfervermerk");
  QString Footer = QStringLiteral("Ende");
  // Signing.
  QString Cert;
  QString CertPass;
  QString CertFingerprint;
  QString CertGrund = QStringLiteral("Ersetzendes Scannen");
  QString CertKontakt = QStringLiteral("test@example.org");
  QString CertLocation = QStringLiteral("Teststadt");
  QString CertTSLURL;
  bool CertUsePFX = false;
  bool CertUseCertStore = false;
  // The age check of the source file.
  bool VerfyFile = false;
  int MaxHours = 24;
  QString VerifyMsg = QStringLiteral("Die Datei ist zu alt.");
};

// File name, page count, resolution, colour class, scanner (from the
// protocol) and a required "Pruefer" with the given input.
std::vector<TAttr> StandardAttributes(const QString& pruefer = QStringLiteral("Erika Prüfer"));

// Writes "Data.orvo" and "Config.orvo" into the folder.
void WriteDataFolder(const fs::path& folder, const TSettings& settings, const std::vector<TAttr>& attributes);

// A private home for one run: HOME, XDG folders, XDG_RUNTIME_DIR (0700,
// where the cache folder "OrvoCache" and so the transfer note go).
class TRunHome {
 public:
  TRunHome();
  const fs::path& Root() const { return FDir.Path(); }
  fs::path Runtime() const { return FDir / "run"; }
  fs::path CacheDir() const { return Runtime() / "OrvoCache"; }
  QProcessEnvironment Environment() const;
  // HOME (where the user's certificate store lies) set elsewhere; the
  // settings and cache folders stay private.
  void SetHome(const fs::path& home) { FHome = home; }

 private:
  orvotest::TempDir FDir;
  fs::path FHome;
};

struct TRun {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
  bool TimedOut = false;
};
void PrintTo(const TRun& run, std::ostream* os);

// Folivex with the arguments, ended by force after timeoutMs.
TRun RunFolivex(const TRunHome& home, const QStringList& arguments, int timeoutMs = 180000);

std::string Sha256(const fs::path& file);
// The names of the folder's entries, sorted.
std::vector<std::string> FilesIn(const fs::path& folder);

}  // namespace folivextest

/*
 * Prepares what the check program's tests work on and runs the program for them. Scans come from a
 * Python script started by the first request for a fixture; data folders are made by filling the
 * two tables of an orvo::TDM and saving them. RunFolivex takes its environment and working
 * directory from a TRunHome, which must therefore outlive the call. Trouble with the scans or a
 * data folder is recorded as a test failure without stopping the caller, while a failed run shows
 * only in the returned TRun.
 */
#include "tests/folivex/folivex_fixture.h"

#include "app/data/data_module.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace folivextest {

fs::path Fixtures() {
  static std::once_flag once;
  // Not inside test-fixtures/, which the ctest step fixtures.make replaces
  // as a whole while other tests run.
  static fs::path folder = orvotest::BinaryDir() / "folivex-fixtures";
  // Runs once per test process, and concurrent first callers wait for it. A failing script still
  // uses up the flag: the failure is charged to the test that asked first, and later calls return
  // the folder without another try.
  std::call_once(once, [] {
    const auto script = orvotest::SourceDir() / "tests" / "folivex" / "make_folivex_fixtures.py";
    const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"), {Q(script), Q(folder)}, {}, 240000);
    if (r.exitCode != 0) ADD_FAILURE() << "fixtures: " << r.err;
  });
  return folder;
}

// Only joins the name to the folder, so a misspelt name shows up when the path is used.
fs::path Fixture(const std::string& name) { return Fixtures() / name; }

fs::path FolivexProgram() { return orvotest::BinaryDir() / "app" / "Folivex"; }

// The trailing values fill Required, Show, Use and Sort in that order: "false, true, true, 5" is
// an optional, shown, used row at sort place 5.
std::vector<TAttr> StandardAttributes(const QString& pruefer) {
  return {
      {QStringLiteral("Dateiname"), QStringLiteral("{Dateiname}"), QStringLiteral("Datei: {Eingabe}"), false, false, true, 1},
      {QStringLiteral("Seiten"), QStringLiteral("{PDFPageCount}"), QStringLiteral("Seiten: {Eingabe}"), false, false, true, 2},
      {QStringLiteral("Aufloesung"), QStringLiteral("{PDFResolution}"), QStringLiteral("Auflösung: {Eingabe}"), false,
       false, true, 3},
      {QStringLiteral("Farbklasse"), QStringLiteral("{PDFPixelFormat}"), QStringLiteral("Farbklasse: {Eingabe}"), false,
       false, true, 4},
      {QStringLiteral("Tarvl-Scanner"), QString(), QStringLiteral("Scanner: {Eingabe}"), false, true, true, 5},
      {QStringLiteral("Pruefer"), pruefer, QStringLiteral("Geprüft von: {Eingabe}"), true, true, true, 6},
  };
}

void WriteDataFolder(const fs::path& folder, const TSettings& s, const std::vector<TAttr>& attributes) {
  fs::create_directories(folder);
  // Named as the data folder, so that a data module of the test that reads
  // this folder keeps reading it.
  orvo::TDM dm(QStringList{QStringLiteral("test"), Q(folder)});
  orvo::TMemData& data = dm.MemData();
  orvo::TMemData& config = dm.MemDataConfig();
  data.SetReadOnly(false);
  config.SetReadOnly(false);
  config.Append();
  auto set = [&config](const char* field, const QVariant& value) {
    config.FieldByName(QString::fromLatin1(field))->SetValue(value);
  };
  set("SourcePath", s.SourcePath);
  set("DestinationPath", s.DestinationPath);
  set("DelSource", s.DelSource);
  set("TVFormat", s.TVFormat);
  set("Header", s.Header);
  set("Footer", s.Footer);
  set("Cert", s.Cert);
  set("CertPass", s.CertPass);
  set("CertFingerprint", s.CertFingerprint);
  set("CertGrund", s.CertGrund);
  set("CertKontakt", s.CertKontakt);
  set("CertLocation", s.CertLocation);
  set("CertTSLURL", s.CertTSLURL);
  set("CertTimeOutTSLSRV", 10000);
  set("CertUsePFX", s.CertUsePFX);
  set("CertUseCertStore", s.CertUseCertStore);
  set("VerfyFile", s.VerfyFile);
  set("MaxHours", s.MaxHours);
  set("VerifyMsg", s.VerifyMsg);
  // The single configuration row is complete only here, after every field has been set.
  config.Post();
  for (const TAttr& a : attributes) {
    data.Append();
    auto put = [&data](const char* field, const QVariant& value) {
      data.FieldByName(QString::fromLatin1(field))->SetValue(value);
    };
    put("IndexName", a.IndexName);
    // TAttr has no description of its own, so the index name serves for both fields.
    put("InputDescription", a.IndexName);
    put("Textin", a.Textin);
    put("Textout", a.Textout);
    put("Values", QString());
    put("Required", a.Required);
    put("Show", a.Show);
    put("Use", a.Use);
    put("Sort", a.Sort);
    put("Documentation", QString());
    put("SystemIndex", false);
    data.Post();
  }
  QString error;
  if (!dm.SaveDataFiles(Q(folder), error)) ADD_FAILURE() << "data folder: " << error.toStdString();
}

TRunHome::TRunHome() {
  fs::create_directories(FDir / "home");
  fs::create_directories(Runtime());
  // Replacing the mode gives exactly 0700 whatever the umask left; Qt checks the mode and owner of
  // XDG_RUNTIME_DIR.
  fs::permissions(Runtime(), fs::perms::owner_all, fs::perm_options::replace);
}

QProcessEnvironment TRunHome::Environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), Q(FHome.empty() ? FDir / "home" : FHome));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), Q(FDir / "home" / ".config"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), Q(FDir / "home" / ".cache"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), Q(FDir / "home" / ".local" / "share"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Q(Runtime()));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // Fixed locale and time zone keep texts and times independent of the machine running the tests.
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  return env;
}

void PrintTo(const TRun& run, std::ostream* os) {
  *os << "exit " << run.ExitCode << (run.TimedOut ? " (timed out)" : "") << ", stderr: " << run.Err;
}

TRun RunFolivex(const TRunHome& home, const QStringList& arguments, int timeoutMs) {
  TRun run;
  QProcess process;
  process.setProcessEnvironment(home.Environment());
  process.setWorkingDirectory(Q(home.Root()));
  process.start(Q(FolivexProgram()), arguments);
  // ExitCode stays -1 and TimedOut false here, so Err is what tells this case from a crash.
  if (!process.waitForStarted(20000)) {
    run.Err = "did not start";
    return run;
  }
  // Ends standard input, so a program that reads it meets end of file instead of waiting until the
  // timeout.
  process.closeWriteChannel();
  if (!process.waitForFinished(timeoutMs)) {
    run.TimedOut = true;
    process.kill();
    // kill() only sends the signal; this second wait lets QProcess notice the end before the
    // status is read.
    process.waitForFinished(5000);
  }
  // exitCode() means something only after a normal exit. A run killed at the timeout gives -1 with
  // TimedOut set, a crash -1 without it.
  run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Out = process.readAllStandardOutput().toStdString();
  run.Err = process.readAllStandardError().toStdString();
  return run;
}

std::string Sha256(const fs::path& file) {
  QFile f(Q(file));
  // A file that cannot be opened gives an empty string, so two such files compare as equal.
  if (!f.open(QIODevice::ReadOnly)) return std::string();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&f);
  return hash.result().toHex().toStdString();
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception. Subfolders are listed by name but not entered.
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace folivextest

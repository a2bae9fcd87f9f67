#include "tests/support/test_support.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace orvotest {

namespace {
std::filesystem::path EnvPath(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return std::filesystem::path(v && *v ? v : fallback);
}
}  // namespace

std::filesystem::path CorpusDir() { return EnvPath("ORVO_CORPUS_DIR", ORVO_CONFIGURED_CORPUS_DIR); }
std::filesystem::path SourceDir() { return EnvPath("ORVO_SOURCE_DIR", ORVO_CONFIGURED_SOURCE_DIR); }
std::filesystem::path BinaryDir() { return EnvPath("ORVO_BINARY_DIR", ORVO_CONFIGURED_BINARY_DIR); }

bool HaveCorpus() {
  std::error_code ec;
  return std::filesystem::is_directory(CorpusDir(), ec);
}

std::string CorpusMissing(const std::filesystem::path& path) {
  return "shared corpus missing: " + path.string() + " does not exist (ORVO_CORPUS_DIR or " +
         std::string(ORVO_CONFIGURED_CORPUS_DIR) + ")";
}

std::filesystem::path FixtureDir() { return EnvPath("ORVO_FIXTURE_DIR", (BinaryDir() / "test-fixtures").c_str()); }

std::filesystem::path Fixture(const std::string& relative) {
  const std::filesystem::path dir = FixtureDir();
  std::error_code ec;
  if (!std::filesystem::exists(dir / "complete", ec)) {
    const auto script = SourceDir() / "tests" / "fixtures" / "make_fixtures.py";
    const ProcessResult made = Run("/usr/bin/python3", {QString::fromStdString(script.string()),
                                                        QString::fromStdString(dir.string())});
    if (made.exitCode != 0) ADD_FAILURE() << "cannot make the test fixtures: " << made.err << made.out;
  }
  const std::filesystem::path path = dir / relative;
  if (!std::filesystem::exists(path, ec)) ADD_FAILURE() << "fixture missing: " << path;
  return path;
}

bool HaveTool(const std::string& program) {
  return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
}

ProcessResult Run(const QString& program, const QStringList& args, const std::string& input,
                  int timeoutMs) {
  ProcessResult r;
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(30000)) {
    r.err = "cannot start " + program.toStdString();
    return r;
  }
  if (!input.empty()) p.write(input.data(), static_cast<qint64>(input.size()));
  p.closeWriteChannel();
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    r.err = "timeout";
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    auto candidate = base / ("orvotest-" + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      FPath = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

}  // namespace orvotest

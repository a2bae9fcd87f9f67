#pragma once
// Helpers shared by the test programs: where the corpus and the source tree
// lie, private temporary folders, and running outside tools as oracles.

#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

namespace orvotest {

// The shared corpus of real PDF files: "ORVO_CORPUS_DIR" when it is set,
// otherwise the folder the build tree was configured with (the shared folder
// beside the checkout). Every test asks here, also when it lists its
// per-file cases, so listing and running agree.
std::filesystem::path CorpusDir();
// True when the corpus folder exists.
bool HaveCorpus();
// The reason a test gives when it skips because `path` (a file or folder
// of the shared corpus) is missing. scripts/test counts these skips.
std::string CorpusMissing(const std::filesystem::path& path);
// The root of the source tree ("ORVO_SOURCE_DIR", else the configured one).
std::filesystem::path SourceDir();
// The root of the build tree ("ORVO_BINARY_DIR", else the configured one).
std::filesystem::path BinaryDir();

// The PDF files that tests/fixtures/make_fixtures.py makes with ghostscript,
// qpdf and img2pdf in the build tree ("ORVO_FIXTURE_DIR", else
// <build>/test-fixtures). ctest makes them once per run before the tests
// that need them; a test program started by hand makes them on first use.
std::filesystem::path FixtureDir();
// One fixture file, e.g. "text-classic.pdf" or "matrix/aes_256.pdf". A
// missing fixture is a failure of the test, never a skip.
std::filesystem::path Fixture(const std::string& relative);

// Corpus sweeps (one test comparing many corpus files with outside tools)
// take a sample when ORVO_CORPUS_SAMPLE=N (N > 1) is set: a file is kept when
// the FNV-1a hash of the sweep's name and the file's name is divisible by N.
// The sanitizer tree runs the sweeps on such a sample, the normal tree on
// every file. CorpusSample() is N, 1 when unset; tests/support/corpus_sample.py
// gives Python sweeps the same choice.
int CorpusSample();
bool InCorpusSample(const std::string& sweep, const std::filesystem::path& file);
template <class T>
std::vector<T> SampleCorpus(const std::string& sweep, std::vector<T> files) {
  if (CorpusSample() <= 1) return files;
  std::vector<T> kept;
  for (auto& file : files)
    if (InCorpusSample(sweep, std::filesystem::path(file))) kept.push_back(std::move(file));
  return kept;
}

// True when an outside program is on PATH.
bool HaveTool(const std::string& program);

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// Runs a program with an argument list (no shell), optionally feeding stdin.
ProcessResult Run(const QString& program, const QStringList& args, const std::string& input = {},
                  int timeoutMs = 120000);

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& data);
void WriteFileBytes(const std::filesystem::path& path, const std::string& data);

// A temporary folder removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::filesystem::path operator/(const std::string& name) const { return FPath / name; }

 private:
  std::filesystem::path FPath;
};

}  // namespace orvotest

// Skips the current test when a file or folder of the shared corpus (a path
// relative to the corpus folder) is missing, naming the missing path.
#define ORVO_REQUIRE_CORPUS(relative)                                                   \
  do {                                                                                  \
    const std::filesystem::path orvoCorpusPath_ = ::orvotest::CorpusDir() / (relative); \
    if (!std::filesystem::exists(orvoCorpusPath_))                                      \
      GTEST_SKIP() << ::orvotest::CorpusMissing(orvoCorpusPath_);                       \
  } while (0)

// Skips the current test when an outside tool is missing.
#define ORVO_REQUIRE_TOOL(tool)                                        \
  do {                                                                 \
    if (!::orvotest::HaveTool(tool)) GTEST_SKIP() << tool " missing";  \
  } while (0)

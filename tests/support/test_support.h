#pragma once
// Helpers shared by the test programs: where the corpus and the source tree
// lie, private temporary folders, and running outside tools as oracles.

#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

namespace orvotest {

// The shared corpus of real PDF files ("ORVO_CORPUS_DIR").
std::filesystem::path CorpusDir();
// The root of the source tree ("ORVO_SOURCE_DIR").
std::filesystem::path SourceDir();
// The root of the build tree ("ORVO_BINARY_DIR").
std::filesystem::path BinaryDir();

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

// Skips the current test when an outside tool is missing.
#define ORVO_REQUIRE_TOOL(tool)                                        \
  do {                                                                 \
    if (!::orvotest::HaveTool(tool)) GTEST_SKIP() << tool " missing";  \
  } while (0)

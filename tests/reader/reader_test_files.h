#pragma once
// Lists of corpus files for the reader's per-file tests. The corpus folder is
// compiled in, so that the lists exist when ctest asks for the test names.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace readertest {

// Compiled in as well: ctest hands a test only the first entry of the shared
// test environment list.
inline std::filesystem::path Corpus() { return std::filesystem::path(READER_CORPUS_DIR); }
inline std::filesystem::path SourceDir() { return std::filesystem::path(READER_SOURCE_DIR); }
inline std::filesystem::path BinaryDir() { return std::filesystem::path(READER_BINARY_DIR); }

// The files of a corpus folder (recursively when asked), sorted; names ending
// in `suffix` only (all when empty).
inline std::vector<std::filesystem::path> CorpusFiles(const std::string& folder, const std::string& suffix,
                                                      bool recursive) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  const std::filesystem::path dir = Corpus() / folder;
  if (!std::filesystem::is_directory(dir, ec)) return files;
  auto take = [&](const std::filesystem::directory_entry& e) {
    if (!e.is_regular_file()) return;
    const std::string name = e.path().filename().string();
    if (suffix.empty() || (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0))
      files.push_back(e.path());
  };
  if (recursive) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) take(e);
  } else {
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) take(e);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A test name from a file name: letters and digits only.
inline std::string TestName(const std::filesystem::path& file) {
  std::string name;
  for (char c : file.filename().string()) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return name;
}

}  // namespace readertest

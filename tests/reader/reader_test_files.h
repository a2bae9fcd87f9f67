#pragma once
// Lists of corpus files for the reader's per-file tests. The lists are made
// when ctest asks for the test names, from the same corpus folder that the
// tests read (orvotest::CorpusDir()).

#include "tests/support/test_support.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace readertest {

inline std::filesystem::path Corpus() { return orvotest::CorpusDir(); }
inline std::filesystem::path SourceDir() { return orvotest::SourceDir(); }
inline std::filesystem::path BinaryDir() { return orvotest::BinaryDir(); }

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

// The cases of a per-file suite: the files found, or, when none is there,
// the first of the corpus folders they come from, so that the suite gives
// one case, which skips naming that folder.
inline std::vector<std::filesystem::path> PerFileCases(std::vector<std::filesystem::path> files,
                                                       const std::string& firstFolder) {
  if (files.empty()) files.push_back(Corpus() / firstFolder);
  return files;
}

// The name of a per-file case: folder and file, or "CorpusMissing".
inline std::string PerFileCaseName(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return "CorpusMissing";
  return TestName(file.parent_path().filename()) + "_" + TestName(file);
}

}  // namespace readertest

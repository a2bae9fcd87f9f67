// Runs a fuzz target once over every file named on the command line, or over
// every file below each folder named there. Used for the regression runs, so
// that inputs which once crashed, hung or exhausted memory stay fixed.
// "--corpus FOLDER" names a folder of the shared corpus: when it is missing,
// its part of the run is reported as skipped. "--optional FOLDER" may be
// missing (a target without regression inputs yet). Any other missing file
// or folder fails the run.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Named before the run, so that a crash or a hang in the log shows its input.
  std::fprintf(stderr, "%s\n", path.c_str());
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 0;
  int failures = 0;
  int skipped = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool corpus = option == "--corpus" && i + 1 < argc;
    const bool optional = option == "--optional" && i + 1 < argc;
    if (corpus || optional) ++i;
    std::filesystem::path arg(argv[i]);
    std::error_code ec;
    if (!std::filesystem::exists(arg, ec)) {
      if (optional) {
        continue;
      } else if (corpus) {
        std::printf("skipped: shared corpus missing: %s does not exist\n", arg.c_str());
        ++skipped;
      } else {
        std::printf("missing: %s does not exist\n", arg.c_str());
        ++failures;
      }
    } else if (std::filesystem::is_directory(arg, ec)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(arg, ec)) {
        if (!entry.is_regular_file()) continue;
        failures += RunFile(entry.path());
        ++files;
      }
    } else {
      failures += RunFile(arg);
      ++files;
    }
  }
  std::printf("%d inputs run", files);
  if (skipped) std::printf("; the shared corpus part is skipped (%d folders missing)", skipped);
  std::printf("\n");
  return failures == 0 ? 0 : 1;
}

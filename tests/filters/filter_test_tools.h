#pragma once
// Helpers of the filter tests: byte conversions and outside encoders.

#include <QStringList>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace filtertest {

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
inline std::string Text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// Bytes of mixed text-like and random content, reproducible by seed.
inline std::vector<uint8_t> SampleData(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) {
    const uint32_t r = random();
    data[i] = (i / 512) % 2 ? uint8_t(r) : uint8_t("the quick brown fox "[r % 20]);
  }
  return data;
}

// Runs a PostScript program with ghostscript; true on success.
inline bool RunGhostscript(const std::filesystem::path& program) {
  const auto r = orvotest::Run("gs", {"-q", "-dNOSAFER", "-dBATCH", "-dNOPAUSE", "-dNODISPLAY",
                                      QString::fromStdString(program.string())});
  return r.exitCode == 0;
}

// Encodes `input` with a ghostscript encoding filter ("/ASCII85Encode",
// "<< /EarlyChange 0 >> /LZWEncode", "0 /RunLengthEncode" ...).
inline std::vector<uint8_t> GhostscriptEncode(const std::vector<uint8_t>& input, const std::string& filter) {
  orvotest::TempDir dir;
  orvotest::WriteFileBytes(dir / "in.bin", input);
  const std::string ps = "/inf (" + (dir / "in.bin").string() + ") (r) file def\n/outf (" +
                         (dir / "out.bin").string() + ") (w) file " + filter +
                         " filter def\n/buf 65536 string def\n"
                         "{ inf buf readstring exch outf exch writestring not { exit } if } loop\n"
                         "outf closefile inf closefile\n";
  orvotest::WriteFileBytes(dir / "enc.ps", ps);
  if (!RunGhostscript(dir / "enc.ps")) return {};
  return orvotest::ReadFileBytes(dir / "out.bin");
}

// Output of a small Python program given the input on standard input.
inline std::vector<uint8_t> Python(const std::string& program, const std::vector<uint8_t>& input) {
  const auto r = orvotest::Run("/usr/bin/python3", {"-c", QString::fromStdString(program)},
                               std::string(input.begin(), input.end()));
  return Bytes(r.out);
}

}  // namespace filtertest

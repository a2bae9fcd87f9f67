// Flate decoding speed. "bench_filters --time FILE RUNS" decodes a zlib file
// RUNS times and prints the best time in milliseconds (for the comparison
// script); without arguments the Google Benchmark cases run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "pdf/core/pdf_filter_codecs.h"

namespace {

// The fixed seed gives the same bytes for the same size in each run. Of every four 4096-byte
// blocks the fourth, such as bytes 12288 to 16383, is random; the others pick characters from
// words, so i = 1 takes index 7, 8 or 9, one of e, n and d.
std::vector<uint8_t> SampleData(size_t size) {
  std::mt19937 random(1);
  static const char words[] = "stream endstream obj endobj BT /F1 12 Tf 72 712 Td (Orvo) Tj ET q 1 0 0 1 cm Q ";
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i)
    data[i] = (i / 4096) % 4 == 3 ? uint8_t(random()) : uint8_t(words[(i * 7 + random() % 3) % (sizeof(words) - 1)]);
  return data;
}

void BM_FlateDecode(benchmark::State& state) {
  // Packed once before the loop, so only decoding is timed.
  const auto packed = pdf::PDFFlateEncode(SampleData(size_t(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(pdf::PDFFlateDecode(packed));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FlateDecode)->Arg(64 << 10)->Arg(4 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--time") == 0) {
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<uint8_t> packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double best = 1e300;
    size_t size = 0;
    for (int run = 0; run < std::atoi(argv[3]); ++run) {
      const auto start = std::chrono::steady_clock::now();
      // The cast comes before the shift because the result, 4,294,967,296, is too large for a
      // 32-bit int.
      const auto decoded = pdf::PDFFlateDecode(packed, int64_t(4) << 30);
      // The clock is read before decoded goes out of scope, so freeing it is not timed.
      best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      size = decoded.size();
    }
    std::printf("%.1f %zu\n", best, size);
    // Empty output from the last run counts as failure, and so does a RUNS of 0, which leaves size
    // at 0.
    return size > 0 ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

/*
 * Scales an image row by row: reductions average the source pixels under each target pixel,
 * enlargements blend two neighbours. The constructors turn the two sizes into fixed-point factors,
 * where 1 is 2^22, and the row calls then only multiply, add and round. CreateInterpolator puts a
 * horizontal stage before a vertical one, each pulling rows from the stage below it. Stages keep
 * their place in the source between calls, so rows come out once, from top to bottom. The reducing
 * stages choose among several loops by window size, component count and what the source can
 * deliver.
 */
#include "pdf/image/image_resampling.h"

#include "pdf/image/image_scanline.h"
#include "pdf/image/image_work_thread.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pdf {

// The loops over whole rows are compiled for AVX2 too (eight 32-bit
// products at a time, where the baseline has no 32-bit multiply), and the
// processor picks its version when the program starts. Under
// ThreadSanitizer the choice (a resolver the dynamic linker calls before the
// sanitizer's runtime is set up) would end the program at its start: that
// tree has the baseline loops alone.
#if defined(__SANITIZE_THREAD__)
#define ORVO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVO_THREAD_SANITIZER 1
#endif
#endif
#if defined(__x86_64__) && defined(__ELF__) && !defined(ORVO_THREAD_SANITIZER)
// Picking a clone at load time uses the ELF loader's indirect functions, hence the test for ELF as
// well as for the processor.
#define ORVO_ROW_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define ORVO_ROW_LOOP
#endif

namespace {

// Rows of a band read from a row writer.
constexpr int32_t kRowWriterBand = 16;

}  // namespace

// Lists, for each target pixel, the source pixels its span covers and their shares, which add up
// to about 1. For 5 to 2 the scale is 2.5: target 0 takes pixels 0 and 1 at 0.4 and pixel 2 at
// 0.2, target 1 takes pixel 2 at 0.2 and pixels 3 and 4 at 0.4. windowSize returns the longest
// list, here 3. It is meant for reductions, where a span is wider than one source pixel.
TPDFSourceImageScanlineInfoArray PDFSuperSamplingWeights(int32_t source, int32_t target, int32_t& windowSize) {
  TPDFSourceImageScanlineInfoArray result(size_t(std::max(target, 0)));
  windowSize = 0;
  const float scale = float(source) / float(target);
  const float s = float(source);
  for (int32_t t = 0; t < target; ++t) {
    TPDFSourceImageScanlineInfo& info = result[size_t(t)];
    const float a = float(t) * scale;
    const float e = float(t + 1) * scale;
    const float i = std::ceil(a);
    const float b = std::floor(e);
    // Rounding can carry the last span's end past the source, so the span is cut there; dividing
    // by the cut length keeps the shares adding up to 1.
    const float coverage = std::min(e, s) - a;
    auto add = [&](float index, float weight) {
      const int32_t at = std::clamp(int32_t(index), 0, source - 1);
      info.FPixelInfo.push_back({TPDFFixedPointNumber::Create(weight / coverage), at});
    };
    // The span starts inside pixel i - 1, which gives only its right-hand part: target 1 of 5 to 2
    // starts at 2.5 and takes half of pixel 2.
    if (i - a != 0) {
      add(i - 1, i - a);
      info.FStartIndex = int32_t(i) - 1;
    } else {
      info.FStartIndex = int32_t(i);
    }
    for (int32_t k = int32_t(i); k < std::min(int32_t(b), source); ++k) add(float(k), 1.0f);
    // The span ends inside pixel b. The second test drops a sliver past the image's edge, which
    // only rounding can produce.
    if (e - b != 0 && b < s) {
      add(b, e - b);
      info.FEndIndex = int32_t(b);
    } else {
      info.FEndIndex = int32_t(b) - 1;
    }
    // Keeps the range inside the source and never reversed, whatever the float rounding gave.
    info.FStartIndex = std::clamp(info.FStartIndex, 0, source - 1);
    info.FEndIndex = std::clamp(info.FEndIndex, info.FStartIndex, source - 1);
    windowSize = std::max(windowSize, int32_t(info.FPixelInfo.size()));
  }
  return result;
}

// FWindowSize is filled while FPixelInfo is being initialised. If it has an initialiser of its own
// it must be declared before FPixelInfo, or that would overwrite the size.
TPDFSuperSamplingInterpolator::TPDFSuperSamplingInterpolator(TPDFScanlineSourceRef source, int32_t sourceSize,
                                                             int32_t targetSize)
    : FDataSource(std::move(source)), FPixelInfo(PDFSuperSamplingWeights(sourceSize, targetSize, FWindowSize)) {}

// Flattens the weights into plain arrays and settles which path GetNextScanline will take: set
// bits counted in packed rows, a fixed window of 2 to 4 taps, or the general loops. Rows come
// singly or in bands, depending on the source.
TPDFSuperSamplingHorizontalInterpolator::TPDFSuperSamplingHorizontalInterpolator(TPDFScanlineSourceRef source,
                                                                                 int32_t sourceWidth,
                                                                                 int32_t targetWidth,
                                                                                 int32_t sourceHeight)
    : TPDFSuperSamplingInterpolator(std::move(source), sourceWidth, targetWidth), FWidth(targetWidth) {
  const size_t n = size_t(std::max(FDataSource->GetComponentCount(), 1));
  bool consecutive = true;
  // Target x owns the FCount[x] entries of FIndex and FFactor that begin at FFirst[x], so the
  // inner loops walk two flat arrays instead of nested vectors.
  for (const TPDFSourceImageScanlineInfo& target : FPixelInfo) {
    FFirst.push_back(int32_t(FIndex.size()));
    FCount.push_back(int32_t(target.FPixelInfo.size()));
    if (target.FPixelInfo.empty()) consecutive = false;
    for (size_t k = 0; k < target.FPixelInfo.size(); ++k) {
      const TPDFSourceImagePixelInfo& info = target.FPixelInfo[k];
      if (info.FIndex != target.FPixelInfo[0].FIndex + int32_t(k)) consecutive = false;
      // Stored as a byte offset into the row: pixel 7 of three components is 21.
      FIndex.push_back(int32_t(size_t(info.FIndex) * n));
      FFactor.push_back(info.FFactor.FValue);
    }
  }
  // The fixed-window loops find tap k at the start plus k pixels, so windows with gaps or no
  // pixels rule them out. 0 selects the general loops.
  FTaps = consecutive && FWindowSize >= 2 && FWindowSize <= 4 ? FWindowSize : 0;
  if (FTaps > 0) {
    // Every target pixel takes FTaps source pixels from its first one, those
    // past its own window at factor 0 (the source row is padded for the
    // last); tap k's factor stands beside each component of the target.
    const size_t taps = size_t(FTaps), bytes = size_t(FWidth) * n;
    // One block of factors per tap, laid out like an output row. With two target pixels of three
    // components a block has 6 entries, so tap 1 of pixel 1, component 2 is at 6 + 3 + 2 = 11.
    // Entries left at 0 cancel taps beyond a shorter window.
    FTapFactors.assign(taps * bytes, 0);
    for (size_t x = 0; x < size_t(FWidth); ++x) {
      FStart.push_back(FIndex[size_t(FFirst[x])]);
      for (size_t k = 0; k < size_t(FCount[x]); ++k)
        for (size_t c = 0; c < n; ++c)
          FTapFactors[k * bytes + x * n + c] = uint32_t(FFactor[size_t(FFirst[x]) + k]);
    }
    // Four bytes more a tap, for pixels of three components copied four at a time.
    FTapRows.assign(taps * (bytes + 4), 0);
    FSums.resize(bytes);
  }
  // Room past the row's end: a short window near the right edge still reads FTaps pixels, and the
  // copies of four bytes may reach beyond the last pixel.
  FSourceScanline.resize((size_t(sourceWidth) + size_t(FTaps)) * n + 4);
  FRowWriter = dynamic_cast<IPDFImageRowWriter*>(FDataSource.get());
  // sourceHeight limits how many rows the bands may take from the writer, so it must be the
  // source's real row count.
  if (FRowWriter && sourceHeight > 0) {
    // Band rows are as long as the single padded row, so the fixed-window loops may read past
    // their ends too.
    FBandStride = FSourceScanline.size();
    FBand.assign(FBandStride * size_t(std::min(kRowWriterBand, sourceHeight)), 0);
    FSourceRowsLeft = sourceHeight;
  }
  auto* packed = dynamic_cast<IPDFPackedBitRows*>(FDataSource.get());
  if (packed && packed->HasPackedBitRows() && n == 1) {
    // The same sums as pixel by pixel: each run's factor times its set bits.
    FPacked = packed;
    // Neighbouring pixels of equal factor become one run. Target 0 of 5 to 2 gets two: pixels 0 to
    // 2 (end not included) at 0.4 and 2 to 3 at 0.2.
    for (const TPDFSourceImageScanlineInfo& target : FPixelInfo) {
      FRunFirst.push_back(int32_t(FRuns.size()));
      for (const TPDFSourceImagePixelInfo& info : target.FPixelInfo) {
        const uint32_t f = uint32_t(info.FFactor.FValue);
        // The first test stops a run from growing across the border between two targets, even
        // where the factors match.
        if (FRuns.size() > size_t(FRunFirst.back()) && FRuns.back().End == info.FIndex && FRuns.back().Factor == f)
          ++FRuns.back().End;
        else
          FRuns.push_back({info.FIndex, info.FIndex + 1, f});
      }
    }
    // A closing entry, so the end of the last target's runs can be read at x + 1 like the others.
    FRunFirst.push_back(int32_t(FRuns.size()));
    FPaddedRow.assign(size_t((sourceWidth + 7) / 8) + 8, 0xFF);
  }
}

namespace {

// Set bits among bits [from, to) of packed rows (high bit first).
uint32_t CountBits(const uint8_t* row, int32_t from, int32_t to) {
  // An empty range has to leave here, as the masks below assume at least one bit.
  if (from >= to) return 0;
  int32_t first = from >> 3;
  const int32_t last = (to - 1) >> 3;
  // lead keeps the bits from `from` to the end of its byte, trail those up to `to` in the last.
  // For bits 3 to 12 they are 0x1F and 0xF0: 5 bits of byte 0 and 4 of byte 1, 9 in all.
  const uint32_t lead = 0xFFu >> (from & 7), trail = 0xFFu << (7 - ((to - 1) & 7)) & 0xFFu;
  // Both ends lie in one byte, so both masks apply at once; adding the two counts would count bits
  // twice.
  if (first == last) return uint32_t(__builtin_popcount(row[first] & lead & trail));
  uint32_t count = uint32_t(__builtin_popcount(row[first] & lead)) + uint32_t(__builtin_popcount(row[last] & trail));
  ++first;
  int32_t k = first;
  // Whole bytes between the ends, eight at a time. A bit count does not depend on byte order, and
  // memcpy allows any alignment.
  for (; k + 8 <= last; k += 8) {
    uint64_t word;
    std::memcpy(&word, row + k, 8);
    count += uint32_t(__builtin_popcountll(word));
  }
  for (; k < last; ++k) count += uint32_t(__builtin_popcount(row[k]));
  return count;
}

}  // namespace

void TPDFSuperSamplingHorizontalInterpolator::PackedScanline(TPDFScanline& result) {
  int64_t available = 0;
  const uint8_t* row = FPacked->NextPackedRow(available);
  // The row's own length; the 8 bytes of padding do not count as data the source owes.
  const size_t bytes = FPaddedRow.size() - 8;
  if (available < int64_t(bytes)) {
    // Bits past the data read as set.
    std::memset(FPaddedRow.data(), 0xFF, FPaddedRow.size());
    // Short data is completed in a copy, as the source's own memory may end here. With no data the
    // whole row reads as set bits.
    if (available > 0) std::memcpy(FPaddedRow.data(), row, size_t(available));
    row = FPaddedRow.data();
  }
  uint8_t* out = result.data();
  for (int32_t x = 0; x < FWidth; ++x) {
    uint32_t sum = 0;
    for (int32_t r = FRunFirst[size_t(x)]; r < FRunFirst[size_t(x) + 1]; ++r) {
      const TRun& run = FRuns[size_t(r)];
      // A set bit stands for 255 and a clear one for 0. If pixels 0 and 1 are set and pixel 2 is
      // clear, target 0 of 5 to 2 gets 255 * 0.4 * 2 = 204. The factors total about 2^22, so the
      // sum fits 32 bits.
      sum += 255u * run.Factor * CountBits(row, run.Start, run.End);
    }
    out[x] = PDFFixedSumToByte(sum);
  }
}

namespace {

// The sums of a reduction as whole rows of bytes times their own factors:
// the first tap starts them, the taps between add to them, the last is
// added as they become bytes (the factors add up to at most 1, 2^22, so the
// rounded sum stays in 32 bits and below 256).
ORVO_ROW_LOOP void StartWeightedBytes(uint32_t* __restrict sums, const uint8_t* __restrict row,
                                      const uint32_t* __restrict factors, size_t count) {
  for (size_t i = 0; i < count; ++i) sums[i] = uint32_t(row[i]) * factors[i];
}

ORVO_ROW_LOOP void AddWeightedBytes(uint32_t* __restrict sums, const uint8_t* __restrict row,
                                    const uint32_t* __restrict factors, size_t count) {
  for (size_t i = 0; i < count; ++i) sums[i] += uint32_t(row[i]) * factors[i];
}

ORVO_ROW_LOOP void FinishWeightedBytes(uint8_t* __restrict out, const uint32_t* __restrict sums,
                                       const uint8_t* __restrict row, const uint32_t* __restrict factors,
                                       size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Adding 2^21, half of the unit, rounds to the nearest byte: 127.5 becomes 128.
    const uint32_t v = (sums[i] + uint32_t(row[i]) * factors[i] + (uint32_t(1) << 21)) >> 22;
    out[i] = uint8_t(v > 255 ? 255 : v);
  }
}

// Each tap's source bytes of every target pixel side by side, tap k's row
// `stride` bytes after tap k - 1's.
template <size_t K>
void GatherTaps(uint8_t* __restrict taps, size_t stride, const uint8_t* __restrict in, const int32_t* start,
                int32_t width, size_t n) {
  // K is a template argument so that the tap loop has a fixed length and can be unrolled.
  if (n == 1) {
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = in + start[x];
#pragma GCC unroll 4
      for (size_t k = 0; k < K; ++k) taps[k * stride + size_t(x)] = p[k];
    }
  } else if (n == 3 || n == 4) {
    // Four bytes at a time; of three, the fourth is the next pixel's place
    // (after the last pixel, the row's padding).
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = in + start[x];
#pragma GCC unroll 4
      // Pixels must go from left to right: with three components the spilled fourth byte lands on
      // the next pixel's first, which is then overwritten. The 4 spare bytes of the stride keep
      // the last spill out of the next tap's row.
      for (size_t k = 0; k < K; ++k) std::memcpy(taps + k * stride + size_t(x) * n, p + k * n, 4);
    }
  } else {
    for (int32_t x = 0; x < width; ++x)
      for (size_t k = 0; k < K; ++k) std::memcpy(taps + k * stride + size_t(x) * n, in + start[x] + k * n, n);
  }
}

}  // namespace

// Gathers the taps into rows of their own first, so the weighting becomes a straight pass over
// bytes and factors with no index lookups, which suits vector code.
void TPDFSuperSamplingHorizontalInterpolator::ReduceFixedWindow(const uint8_t* in, uint8_t* out, size_t n) {
  const size_t bytes = size_t(FWidth) * n, stride = bytes + 4;
  // FTaps is 2, 3 or 4 whenever this is called, so the default case stands for 4.
  switch (FTaps) {
    case 2:
      GatherTaps<2>(FTapRows.data(), stride, in, FStart.data(), FWidth, n);
      break;
    case 3:
      GatherTaps<3>(FTapRows.data(), stride, in, FStart.data(), FWidth, n);
      break;
    default:
      GatherTaps<4>(FTapRows.data(), stride, in, FStart.data(), FWidth, n);
      break;
  }
  uint32_t* sums = FSums.data();
  const uint32_t* factors = FTapFactors.data();
  StartWeightedBytes(sums, FTapRows.data(), factors, bytes);
  // The first and last taps have their own loops; this one runs not at all for 2 taps, once for 3
  // and twice for 4.
  for (int32_t k = 1; k + 1 < FTaps; ++k)
    AddWeightedBytes(sums, FTapRows.data() + size_t(k) * stride, factors + size_t(k) * bytes, bytes);
  const size_t last = size_t(FTaps - 1);
  FinishWeightedBytes(out, sums, FTapRows.data() + last * stride, factors + last * bytes, bytes);
}

// Takes one source row, from the packed bits, the current band or a single read, and reduces it
// into result, which must already hold the target width times the component count.
void TPDFSuperSamplingHorizontalInterpolator::GetNextScanline(TPDFScanline& result) {
  if (FPacked) {
    PackedScanline(result);
    return;
  }
  // The pointer is taken before the row is read, so the source has to fill the buffer without
  // reallocating it.
  const uint8_t* in = FSourceScanline.data();
  if (FBandNext < FBandRows || FSourceRowsLeft > 0) {
    // The band is used up, so the next is fetched: 40 source rows come as 16, 16 and 8. Once none
    // are left, calls fall through to single reads.
    if (FBandNext >= FBandRows) {
      FBandRows = std::min(int32_t(FBand.size() / FBandStride), FSourceRowsLeft);
      FRowWriter->WriteNextScanlines(FBand.data(), FBandStride, FBandRows);
      FSourceRowsLeft -= FBandRows;
      FBandNext = 0;
    }
    in = FBand.data() + size_t(FBandNext++) * FBandStride;
  } else {
    FDataSource->GetNextScanline(FSourceScanline);
  }
  const size_t n = size_t(std::max(FDataSource->GetComponentCount(), 1));
  uint8_t* out = result.data();
  if (FTaps > 0) {
    ReduceFixedWindow(in, out, n);
    return;
  }
  // The factors of one target pixel add up to at most 1 (2^22), so a sum of
  // bytes times factors stays below 2^31.
  const int32_t* index = FIndex.data();
  const int32_t* factor = FFactor.data();
  // One walk over the window sums the three components together; the general loop at the end walks
  // it once per component.
  if (n == 3) {
    for (int32_t x = 0; x < FWidth; ++x, out += 3) {
      uint32_t a = 0, b = 0, c = 0;
      for (int32_t j = FFirst[size_t(x)], end = j + FCount[size_t(x)]; j < end; ++j) {
        const uint8_t* p = in + index[j];
        const uint32_t f = uint32_t(factor[j]);
        a += p[0] * f;
        b += p[1] * f;
        c += p[2] * f;
      }
      out[0] = PDFFixedSumToByte(a);
      out[1] = PDFFixedSumToByte(b);
      out[2] = PDFFixedSumToByte(c);
    }
    return;
  }
  if (n == 1) {
    // Grey scans: one sum per target pixel.
    for (int32_t x = 0; x < FWidth; ++x) {
      uint32_t sum = 0;
      for (int32_t j = FFirst[size_t(x)], end = j + FCount[size_t(x)]; j < end; ++j)
        sum += in[index[j]] * uint32_t(factor[j]);
      out[x] = PDFFixedSumToByte(sum);
    }
    return;
  }
  // Other component counts that have no fixed window. index[j] points at a pixel's first byte and
  // k picks the component.
  for (int32_t x = 0; x < FWidth; ++x, out += n) {
    const int32_t first = FFirst[size_t(x)], count = FCount[size_t(x)];
    for (size_t k = 0; k < n; ++k) {
      uint32_t sum = 0;
      for (int32_t j = first; j < first + count; ++j) sum += in[size_t(index[j]) + k] * uint32_t(factor[j]);
      out[k] = PDFFixedSumToByte(sum);
    }
  }
}

// The shared row arises when a span ends inside a source row: in 5 to 2, row 2 gives 0.2 to both
// targets and must outlive the first.
TPDFSuperSamplingVerticalInterpolator::TPDFSuperSamplingVerticalInterpolator(TPDFScanlineSourceRef source,
                                                                             int32_t sourceHeight,
                                                                             int32_t targetHeight, int32_t width)
    : TPDFSuperSamplingInterpolator(std::move(source), sourceHeight, targetHeight),
      FSourceHeight(sourceHeight) {
  // Rows of one target overlap the next target's rows by one row at most:
  // two buffers (the shared row and the row being read) suffice for any
  // reduction, however many rows a window covers.
  const size_t row = size_t(width) * size_t(std::max(FDataSource->GetComponentCount(), 1));
  FSourceScanlines.assign(2, TPDFScanline(row));
  // -1 matches no source row, so neither buffer is taken for a loaded one before its first read.
  FRowIndex.assign(2, -1);
}

namespace {

// The factors of one target row add up to at most 1 (2^22): the sums of
// bytes times factors stay below 2^30, so 32 bits hold them. Plain loops
// over distinct buffers, which the compiler turns into vector code.
// A window's first row starts the sums, the rows between add to them, and
// the last is added as the sums become bytes: one pass per row.
ORVO_ROW_LOOP void StartWeightedRow(uint32_t* __restrict sums, const uint8_t* __restrict row, uint32_t factor, size_t count) {
  // Assigning instead of adding spares clearing the sums left from the previous row.
  for (size_t i = 0; i < count; ++i) sums[i] = uint32_t(row[i]) * factor;
}

ORVO_ROW_LOOP void AddWeightedRow(uint32_t* __restrict sums, const uint8_t* __restrict row, uint32_t factor, size_t count) {
  for (size_t i = 0; i < count; ++i) sums[i] += uint32_t(row[i]) * factor;
}

inline uint8_t SumToByte(uint32_t sum) {
  // Rounds by half a unit; the cap catches sums that rounded factors push above 255.
  const uint32_t v = (sum + (uint32_t(1) << 21)) >> 22;
  return uint8_t(v > 255 ? 255 : v);
}

ORVO_ROW_LOOP void FinishWeightedRow(uint8_t* __restrict out, const uint32_t* __restrict sums, const uint8_t* __restrict row,
                       uint32_t factor, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = SumToByte(sums[i] + uint32_t(row[i]) * factor);
}

ORVO_ROW_LOOP void WeightedRowToBytes(uint8_t* __restrict out, const uint8_t* __restrict row, uint32_t factor, size_t count) {
  // For windows of a single row, which need no sums at all.
  for (size_t i = 0; i < count; ++i) out[i] = SumToByte(uint32_t(row[i]) * factor);
}

ORVO_ROW_LOOP void SumsToBytes(uint8_t* __restrict out, const uint32_t* __restrict sums, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = SumToByte(sums[i]);
}

}  // namespace

// Writes straight into the caller's memory; bytes between the end of a row and the next stride are
// left alone.
void TPDFSuperSamplingVerticalInterpolator::WriteNextScanlines(uint8_t* first, size_t stride, int32_t count) {
  for (int32_t y = 0; y < count; ++y) NextRow(first + size_t(y) * stride);
}

// Produces one target row by walking its window and reading source rows as they are needed. In 5
// to 2, target 0 reads rows 0, 1 and 2 and leaves 1 and 2 in the buffers; target 1 finds row 2
// there and reads 3 and 4.
void TPDFSuperSamplingVerticalInterpolator::NextRow(uint8_t* out) {
  const size_t row = FSourceScanlines[0].size();
  FSums.resize(row);
  uint32_t* sums = FSums.data();
  bool started = false, finished = false;
  if (FCurrentY < int32_t(FPixelInfo.size())) {
    const TPDFSourceImagePixelInfoArray& infos = FPixelInfo[size_t(FCurrentY)].FPixelInfo;
    for (size_t k = 0; k < infos.size(); ++k) {
      const TPDFSourceImagePixelInfo& info = infos[k];
      const TPDFScanline* line = nullptr;
      if (FRowIndex[0] == info.FIndex) line = &FSourceScanlines[0];
      else if (FRowIndex[1] == info.FIndex) line = &FSourceScanlines[1];
      // Read on to the row (each once); the previous one stays for overlap.
      while (!line && FLastRowIndex < info.FIndex && FLastRowIndex + 1 < FSourceHeight) {
        // The newest row moves to buffer 0 and the older one is overwritten. Swapping the vectors
        // moves no pixels, but the indices have to follow them.
        std::swap(FSourceScanlines[0], FSourceScanlines[1]);
        std::swap(FRowIndex[0], FRowIndex[1]);
        FDataSource->GetNextScanline(FSourceScanlines[1]);
        FRowIndex[1] = ++FLastRowIndex;
        if (FLastRowIndex == info.FIndex) line = &FSourceScanlines[1];
      }
      // A row that is neither held nor still ahead in the source adds nothing.
      if (!line) continue;
      const uint32_t f = uint32_t(info.FFactor.FValue);
      // The window's last row is added and turned into bytes in one pass, so the sums need not be
      // read again.
      if (k + 1 == infos.size()) {
        if (started)
          FinishWeightedRow(out, sums, line->data(), f, row);
        else
          WeightedRowToBytes(out, line->data(), f, row);
        finished = true;
      } else if (started) {
        AddWeightedRow(sums, line->data(), f, row);
      } else {
        StartWeightedRow(sums, line->data(), f, row);
        started = true;
      }
    }
  }
  // Reached when the last row of the window was not available, or when more rows are asked for
  // than the target has; with nothing summed the row is zeros.
  if (!finished) {
    if (started)
      SumsToBytes(out, sums, row);
    else
      std::memset(out, 0, row);
  }
  ++FCurrentY;
}

// A tent one pixel wide on each side: distance 0.25 weighs 0.75, and from distance 1 on the weight
// is 0.
float TPDFBilinearUpsamplingInterpolator::CalculateLinearInterpolationWeight(float value) {
  const float a = std::fabs(value);
  return a < 1 ? 1 - a : 0;
}

// Finds the source position of each target pixel and shares it between the pixel there and its
// right neighbour. From 2 to 4 the scale is 0.5: target 1 lies at 0.5 and takes half of each
// pixel, target 3 lies at 1.5 and has only pixel 1.
std::vector<TPDFBilinearUpsamplingInterpolator::TConvolutionWindowInfo> TPDFBilinearUpsamplingInterpolator::Weights(
    int32_t source, int32_t target) {
  std::vector<TConvolutionWindowInfo> result(size_t(std::max(target, 0)));
  const float scale = float(source) / float(target);
  for (int32_t t = 0; t < target; ++t) {
    // Pixel starts are lined up rather than centres, so target 0 falls exactly on source pixel 0.
    const float a = scale * float(t);
    int32_t b = int32_t(std::floor(a));
    b = std::clamp(b, 0, source - 1);
    float w[2] = {0, 0};
    float sum = 0;
    int32_t count = 0;
    for (int32_t n = 0; n < 2; ++n)
      if (b + n < source) {
        w[n] = CalculateLinearInterpolationWeight(float(b + n) - a);
        sum += w[n];
        count = n + 1;
      }
    // Dividing by the sum gives a lone edge pixel full weight: target 3 of 2 to 4 has 0.5 / 0.5 =
    // 1. A sum of 0 falls back to the first pixel alone. Only neighbours inside the source get an
    // entry, so readers need no bounds test.
    TConvolutionWindowInfo& info = result[size_t(t)];
    info.FStartPosition = b;
    for (int32_t n = 0; n < count; ++n)
      info.FWeights.push_back(TPDFFixedPointNumber::Create(sum > 0 ? w[n] / sum : (n == 0 ? 1.0f : 0.0f)));
  }
  return result;
}

// sourceWidth describes the incoming rows, while sourceSize and targetSize belong to the scaled
// axis, which is the height for the vertical stage.
TPDFBilinearUpsamplingInterpolator::TPDFBilinearUpsamplingInterpolator(TPDFScanlineSourceRef source,
                                                                       int32_t sourceWidth, int32_t sourceSize,
                                                                       int32_t targetSize)
    : TPDFImageScanlineSourceDecorator(std::move(source), sourceWidth),
      FConvolutionWindowInfo(Weights(sourceSize, targetSize)) {}

TPDFBilinearUpsamplingHorizontalInterpolator::TPDFBilinearUpsamplingHorizontalInterpolator(
    TPDFScanlineSourceRef source, int32_t sourceWidth, int32_t targetWidth)
    : TPDFBilinearUpsamplingInterpolator(std::move(source), sourceWidth, sourceWidth, targetWidth),
      FWidth(targetWidth) {
  // Holds a row at source width; the enlarged one goes directly to the caller's buffer.
  FSourceScanline.resize(size_t(sourceWidth) * size_t(std::max(FSource->GetComponentCount(), 1)));
}

void TPDFBilinearUpsamplingHorizontalInterpolator::GetNextScanline(TPDFScanline& result) {
  FSource->GetNextScanline(FSourceScanline);
  const size_t n = size_t(std::max(FSource->GetComponentCount(), 1));
  size_t out = 0;
  for (int32_t x = 0; x < FWidth; ++x) {
    const TConvolutionWindowInfo& info = FConvolutionWindowInfo[size_t(x)];
    for (size_t k = 0; k < n; ++k) {
      int64_t sum = 0;
      // The list has one or two weights, and at the right edge just one, so the index stays within
      // the source row.
      for (size_t j = 0; j < info.FWeights.size(); ++j)
        sum += int64_t(FSourceScanline[(size_t(info.FStartPosition) + j) * n + k]) * info.FWeights[j].FValue;
      result[out++] = PDFFixedSumToByte(sum);
    }
  }
}

TPDFBilinearUpsamplingVerticalInterpolator::TPDFBilinearUpsamplingVerticalInterpolator(TPDFScanlineSourceRef source,
                                                                                       int32_t width,
                                                                                       int32_t sourceHeight,
                                                                                       int32_t targetHeight)
    : TPDFBilinearUpsamplingInterpolator(std::move(source), width, sourceHeight, targetHeight),
      FSourceHeight(sourceHeight) {
  const size_t row = size_t(width) * size_t(std::max(FSource->GetComponentCount(), 1));
  FSourceBuffers[0].resize(row);
  FSourceBuffers[1].resize(row);
  // Reads a source row already during construction, so the source must be ready by then and must
  // not be read by others. With a source of one row this is the only read.
  FSource->GetNextScanline(FSourceBuffers[1]);
}

void TPDFBilinearUpsamplingVerticalInterpolator::GetNextScanline(TPDFScanline& result) {
  const size_t row = FSourceBuffers[0].size();
  // Rows asked for beyond the target repeat the last source row read.
  if (FCurrentY >= int32_t(FConvolutionWindowInfo.size())) {
    std::memcpy(result.data(), FSourceBuffers[1].data(), row);
    return;
  }
  const TConvolutionWindowInfo& info = FConvolutionWindowInfo[size_t(FCurrentY)];
  const int32_t s = info.FStartPosition;
  // When enlarging, the start position rises by at most one per target row, so one swap and one
  // read keep up. At the last source row nothing is left to read, and the buffers stay as they
  // are.
  if (FCurrentSourceY < s && s < FSourceHeight - 1) {
    FCurrentSourceY = s;
    std::swap(FSourceBuffers[0], FSourceBuffers[1]);
    FSource->GetNextScanline(FSourceBuffers[1]);
  }
  // How far the window starts past buffer 0. It is 0 while the buffers hold rows s and s + 1; at
  // the last source row it becomes 1, which leads the single weight to buffer 1.
  const int32_t base = s - FCurrentSourceY;
  for (size_t i = 0; i < row; ++i) {
    int64_t sum = 0;
    for (size_t j = 0; j < info.FWeights.size(); ++j) {
      const int32_t buffer = std::clamp(int32_t(j) + base, 0, 1);
      sum += int64_t(FSourceBuffers[buffer][i]) * info.FWeights[j].FValue;
    }
    result[i] = PDFFixedSumToByte(sum);
  }
  ++FCurrentY;
}

// Stacks at most one stage per axis. 100 x 50 to 40 x 80 becomes a horizontal reduction to 40
// followed by a vertical enlargement to 80.
TPDFScanlineSourceRef TPDFDefaultScanlineSourceFactory::CreateInterpolator(TPDFScanlineSourceRef source,
                                                                           int32_t targetWidth, int32_t targetHeight,
                                                                           int32_t sourceWidth, int32_t sourceHeight,
                                                                           bool shouldInterpolate) {
  (void)shouldInterpolate;
  PDFNoteImageWork();
  // Sizes of 0 or less stop here, before the weight functions divide by the target size and clamp
  // to source - 1.
  if (!source || targetWidth <= 0 || targetHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
    throw EInvalidGraphic();
  TPDFScanlineSourceRef result = std::move(source);
  // Equal widths add no stage, so the rows pass through unchanged.
  if (targetWidth > sourceWidth)
    result = std::make_shared<TPDFBilinearUpsamplingHorizontalInterpolator>(result, sourceWidth, targetWidth);
  else if (targetWidth < sourceWidth)
    result = std::make_shared<TPDFSuperSamplingHorizontalInterpolator>(result, sourceWidth, targetWidth, sourceHeight);
  // The vertical stage sits on the horizontal one, so its rows are targetWidth wide, not
  // sourceWidth.
  if (targetHeight > sourceHeight)
    result = std::make_shared<TPDFBilinearUpsamplingVerticalInterpolator>(result, targetWidth, sourceHeight,
                                                                          targetHeight);
  else if (targetHeight < sourceHeight)
    result =
        std::make_shared<TPDFSuperSamplingVerticalInterpolator>(result, sourceHeight, targetHeight, targetWidth);
  return result;
}

TPDFScanlineSourceRef TPDFDefaultScanlineSourceFactory::CreateIndexedScanlineSource(
    TPDFScanlineSourceRef source, int32_t width, int32_t height, int32_t bitsPerComponent,
    const std::vector<uint8_t>& lookupTable, int32_t baseColorSpaceComponentCount) {
  (void)height;
  // The component count goes before the table, and bit depth before width; those last two share a
  // type, so swapping them would still compile.
  return std::make_shared<TPDFIndexedColorSpaceImageScanlineSource>(std::move(source), baseColorSpaceComponentCount,
                                                                    lookupTable, bitsPerComponent, width);
}

}  // namespace pdf

// Flate (zlib) and LZW decoding.

#include <libdeflate.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_filter_codecs.h"

namespace pdf {

namespace {

void AdviseLargePages(void* data, size_t size) { PDFAdviseLargePages(data, size); }

bool IsValidZlibHeader(TPDFByteSpan data) {
  if (data.size() < 3) return false;
  const uint8_t cmf = data[0], flg = data[1];
  if ((cmf & 0x0F) != 8) return false;          // deflate
  if ((cmf >> 4) > 7) return false;             // window size
  if (flg & 0x20) return false;                 // preset dictionary
  return ((unsigned(cmf) << 8) | flg) % 31 == 0;
}

}  // namespace

namespace {

// The streaming path: any damaged or truncated data keep what was inflated
// up to the damage.
TPDFByteArray InflateKeepingPartialOutput(TPDFByteSpan data, int64_t maxOutput) {
  TPDFByteArray result;
  if (!IsValidZlibHeader(data)) return result;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return result;
  const int64_t cap = std::max<int64_t>(maxOutput, 0);
  // Output goes into pieces of growing size, the first sized from the input
  // (at least 48 KiB, a multiple of 1 KiB), joined once at the end: the cap
  // bounds the memory of a decompression bomb, and nothing is copied or
  // cleared while inflating.
  int64_t hint = std::max<int64_t>(int64_t(data.size()), 49152);
  hint = std::min<int64_t>((hint + 1023) / 1024 * 1024, cap + 1);
  struct TPiece {
    std::unique_ptr<uint8_t[]> Data;
    size_t Size = 0, Used = 0;
  };
  std::vector<TPiece> pieces;
  int64_t total = 0;
  bool overflow = false;
  zs.next_in = const_cast<Bytef*>(data.data());
  size_t remaining = data.size();
  try {
    for (;;) {
      if (pieces.empty() || pieces.back().Used == pieces.back().Size) {
        const size_t size = pieces.empty() ? size_t(std::max<int64_t>(hint, 1))
                                           : std::min<size_t>(pieces.back().Size * 2, size_t(64) << 20);
        pieces.push_back(TPiece{std::unique_ptr<uint8_t[]>(new uint8_t[size]), size, 0});
        AdviseLargePages(pieces.back().Data.get(), size);
      }
      TPiece& piece = pieces.back();
      if (zs.avail_in == 0 && remaining > 0) {
        zs.avail_in = uInt(std::min<size_t>(remaining, 1u << 30));
        remaining -= zs.avail_in;
      }
      const size_t step = std::min<size_t>(piece.Size - piece.Used, 1u << 30);
      zs.next_out = piece.Data.get() + piece.Used;
      zs.avail_out = uInt(step);
      const int rc = inflate(&zs, Z_NO_FLUSH);
      const size_t produced = step - zs.avail_out;
      piece.Used += produced;
      total += int64_t(produced);
      if (total > cap) {
        overflow = true;
        break;
      }
      if (rc == Z_STREAM_END) break;
      if (rc == Z_OK) continue;
      if (rc == Z_BUF_ERROR && zs.avail_out == 0) continue;  // only the output was full
      break;  // corrupt or truncated data: keep what was inflated
    }
    inflateEnd(&zs);
    if (overflow) throw EPDFAbortException();
    result.reserve(size_t(total));
    AdviseLargePages(result.data(), result.capacity());
    for (auto& piece : pieces) {
      result.insert(result.end(), piece.Data.get(), piece.Data.get() + piece.Used);
      piece.Data.reset();
    }
    return result;
  } catch (const std::bad_alloc&) {
    // Out of memory: the data cannot be held.
    inflateEnd(&zs);
    throw EPDFAbortException();
  }
}

struct TDecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* Decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, TDecompressorDeleter> decompressor(
      libdeflate_alloc_decompressor());
  return decompressor.get();
}

enum class TWholeResult { Done, TooLarge, Refused };

// One call over the whole buffer into `out` of `size` bytes.
TWholeResult DecodeWhole(TPDFByteSpan data, uint8_t* out, size_t size, size_t& produced) {
  libdeflate_decompressor* decompressor = Decompressor();
  if (!decompressor) return TWholeResult::Refused;
  size_t used = 0;
  const libdeflate_result rc =
      libdeflate_zlib_decompress_ex(decompressor, data.data(), data.size(), out, size, &used, &produced);
  if (rc == LIBDEFLATE_SUCCESS) return TWholeResult::Done;
  if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) return TWholeResult::TooLarge;
  return TWholeResult::Refused;
}

// Output buffers of unknown size: room up to the cap is reserved, and only
// the pages written are ever backed by memory.
struct TReservedBuffer {
  uint8_t* Data = nullptr;
  size_t Size = 0;
  explicit TReservedBuffer(size_t size) : Size(size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) {
      Data = static_cast<uint8_t*>(p);
      AdviseLargePages(Data, size);
    }
  }
  ~TReservedBuffer() {
    if (Data) munmap(Data, Size);
  }
  TReservedBuffer(const TReservedBuffer&) = delete;
  TReservedBuffer& operator=(const TReservedBuffer&) = delete;
};

// Small outputs are decoded into a buffer sized from a guess (decoding again
// with more room costs little there); larger ones into reserved room.
constexpr size_t SmallInput = size_t(256) << 10;

}  // namespace

TPDFByteArray PDFFlateDecode(TPDFByteSpan data, int64_t maxOutput, int64_t expectedSize) {
  if (!IsValidZlibHeader(data)) return {};
  const int64_t cap = std::max<int64_t>(maxOutput, 0);
  // One byte more than the cap tells a bomb from data that fill it exactly.
  const size_t limit = size_t(std::min<int64_t>(cap, int64_t(SIZE_MAX / 2)) + 1);
  // Deflate expands at most about 1032 to 1: a larger stated size is not believed.
  if (expectedSize > 0) expectedSize = std::min<int64_t>(expectedSize, int64_t(data.size()) * 1032 + 65536);
  try {
    size_t produced = 0;
    if (expectedSize > 0 || data.size() < SmallInput) {
      size_t size = expectedSize > 0 ? size_t(std::min<int64_t>(expectedSize, cap)) + 1
                                     : std::max<size_t>(data.size() * 4, 16384);
      size = std::min(size, limit);
      // Known sizes that were wrong, or small data that expand a lot, grow the
      // buffer a few times; past a few MiB the reserved room takes over.
      for (bool first = true; first || size <= (size_t(16) << 20) || size == limit; first = false) {
        TPDFByteArray result;
        result.reserve(size);
        AdviseLargePages(result.data(), result.capacity());
        result.resize(size);
        const TWholeResult rc = DecodeWhole(data, result.data(), size, produced);
        if (rc == TWholeResult::Refused) return InflateKeepingPartialOutput(data, maxOutput);
        if (rc == TWholeResult::Done) {
          if (int64_t(produced) > cap) throw EPDFAbortException();
          result.resize(produced);
          return result;
        }
        if (size >= limit) throw EPDFAbortException();
        size = std::min(size * 4, limit);
      }
    }
    TReservedBuffer buffer(limit);
    if (!buffer.Data) return InflateKeepingPartialOutput(data, maxOutput);
    const TWholeResult rc = DecodeWhole(data, buffer.Data, buffer.Size, produced);
    if (rc == TWholeResult::Refused) return InflateKeepingPartialOutput(data, maxOutput);
    if (rc == TWholeResult::TooLarge || int64_t(produced) > cap) throw EPDFAbortException();
    // Copied out a piece at a time, each piece's pages given back once
    // copied: the output is held about once, not twice, at the peak.
    TPDFByteArray out;
    out.reserve(produced);
    AdviseLargePages(out.data(), out.capacity());
    constexpr size_t Piece = size_t(8) << 20;  // a multiple of the page size
    for (size_t at = 0; at < produced; at += Piece) {
      const size_t n = std::min(Piece, produced - at);
      out.insert(out.end(), buffer.Data + at, buffer.Data + at + n);
      madvise(buffer.Data + at, n, MADV_DONTNEED);
    }
    return out;
  } catch (const std::bad_alloc&) {
    throw EPDFAbortException();
  }
}

TPDFByteArray PDFFlateEncode(TPDFByteSpan data) {
  uLong bound = compressBound(uLong(data.size()));
  TPDFByteArray result(bound);
  uLongf length = bound;
  if (compress2(result.data(), &length, data.data(), uLong(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    throw EPDFAbortException();
  result.resize(length);
  return result;
}

// --- LZW -----------------------------------------------------------------------

namespace {

class TLZWDecoder {
 public:
  TLZWDecoder(TPDFByteSpan data, bool earlyChange, int64_t maxOutput)
      : FData(data), FEarlyChange(earlyChange ? 1 : 0), FMaxOutput(maxOutput) {}

  TPDFByteArray Decode() {
    TPDFByteArray out;
    ResetTable();
    int32_t previous = -1;
    for (;;) {
      const int32_t code = ReadCode();
      if (code == EndOfData) break;
      if (code == ClearTable) {
        ResetTable();
        previous = -1;
        continue;
      }
      int32_t entry;  // the table entry to output
      uint8_t first;
      if (code < FNextCode) {
        entry = code;
        first = FFirst[size_t(code)];
        Append(out, code);
      } else {
        // A code beyond the table: the previous sequence and its own first byte.
        if (previous < 0) break;  // nothing to build on: corrupt data ends here
        first = FFirst[size_t(previous)];
        Append(out, previous);
        Push(out, first);
        entry = -1;
      }
      if (previous >= 0 && FNextCode < MaxTableSize) {
        const int32_t added = FNextCode++;
        FPrefix[size_t(added)] = int16_t(previous);
        FLast[size_t(added)] = first;
        FFirst[size_t(added)] = FFirst[size_t(previous)];
        FLength[size_t(added)] = FLength[size_t(previous)] + 1;
        if (entry < 0) entry = added;
      }
      if (FNextCode + FEarlyChange >= (1 << FWidth) && FWidth < 12) ++FWidth;
      previous = entry >= 0 ? entry : previous;
    }
    return out;
  }

 private:
  static constexpr int32_t ClearTable = 256;
  static constexpr int32_t EndOfData = 257;
  static constexpr int32_t MaxTableSize = 4096;

  void ResetTable() {
    FWidth = 9;
    FNextCode = 258;
    if (FLength[0] == 0) {
      for (int32_t i = 0; i < 256; ++i) {
        FPrefix[size_t(i)] = -1;
        FLast[size_t(i)] = uint8_t(i);
        FFirst[size_t(i)] = uint8_t(i);
        FLength[size_t(i)] = 1;
      }
    }
  }

  // The next code of the current width; the end code when the input runs out.
  int32_t ReadCode() {
    while (FBitCount < FWidth) {
      if (FPosition >= FData.size()) return EndOfData;
      FBits = (FBits << 8) | FData[FPosition++];
      FBitCount += 8;
    }
    FBitCount -= FWidth;
    return int32_t((FBits >> FBitCount) & ((1u << FWidth) - 1));
  }

  void Grow(TPDFByteArray& out, size_t extra) {
    if (int64_t(out.size()) + int64_t(extra) > FMaxOutput) throw EPDFAbortException();
    if (out.capacity() < out.size() + extra) out.reserve(std::max(out.capacity() * 2, out.size() + extra + 4096));
  }
  void Push(TPDFByteArray& out, uint8_t value) {
    Grow(out, 1);
    out.push_back(value);
  }
  // Appends the sequence of a table entry (written back to front).
  void Append(TPDFByteArray& out, int32_t code) {
    const size_t length = size_t(FLength[size_t(code)]);
    Grow(out, length);
    const size_t start = out.size();
    out.resize(start + length);
    for (size_t i = length; i-- > 0;) {
      out[start + i] = FLast[size_t(code)];
      code = FPrefix[size_t(code)];
    }
  }

  TPDFByteSpan FData;
  int32_t FEarlyChange;
  int64_t FMaxOutput;
  size_t FPosition = 0;
  uint32_t FBits = 0;
  int32_t FBitCount = 0;
  int32_t FWidth = 9;
  int32_t FNextCode = 258;
  std::array<int16_t, MaxTableSize> FPrefix{};
  std::array<uint8_t, MaxTableSize> FLast{};
  std::array<uint8_t, MaxTableSize> FFirst{};
  std::array<int32_t, MaxTableSize> FLength{};
};

}  // namespace

TPDFByteArray PDFLZWDecode(TPDFByteSpan data, bool earlyChange, int64_t maxOutput) {
  if (data.empty()) return {};
  auto decoder = std::make_unique<TLZWDecoder>(data, earlyChange, maxOutput);
  return decoder->Decode();
}

}  // namespace pdf

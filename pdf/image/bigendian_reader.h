#pragma once
// A reader of big-endian integers over a block of bytes that never fails at
// the end of the data: missing bytes read as 0xFF. The JBIG2 and JPEG 2000
// decoders read their headers and feed their arithmetic decoders through it.

#include <cstdint>
#include <span>
#include <vector>

namespace pdf {

class TBigEndianStreamReader {
 public:
  // Reads `data`, which must outlive the reader (it is not copied).
  explicit TBigEndianStreamReader(std::span<const uint8_t> data) : FData(data) {}
  virtual ~TBigEndianStreamReader() = default;

  int64_t Length() const noexcept { return int64_t(FData.size()); }
  int64_t Position() const noexcept { return FPosition; }
  void SetPosition(int64_t value) noexcept { FPosition = value; }
  bool IsEOF() const noexcept { return FPosition == Length(); }
  // Bytes between the position and the end (0 when past it).
  int64_t Remaining() const noexcept { return FPosition < Length() && FPosition >= 0 ? Length() - FPosition : 0; }

  // The next byte; 0xFF at the end (nothing is read then).
  uint8_t ReadByte() noexcept {
    if (FPosition < 0 || FPosition >= Length()) return 0xFF;
    return FData[size_t(FPosition++)];
  }
  // Two bytes as 0 to 65535; each byte past the end counts as 0xFF.
  int32_t ReadInt16() noexcept {
    const int32_t high = ReadByte();
    return (high << 8) | ReadByte();
  }
  // -1 without reading at the end. Otherwise one byte for a count below 2,
  // two for 2, four for more (a 32-bit signed value: 0xFFFFFFFF is -1).
  int32_t ReadInteger(int32_t count) noexcept;
  // Four bytes as an unsigned value (missing bytes 0xFF).
  uint32_t ReadUInt32() noexcept;
  // `count` bytes; fewer left raises EPDFAbortException (a read error).
  std::vector<uint8_t> ReadBytes(int64_t count);
  // Moves the position without any check.
  void Skip(int64_t count) noexcept { FPosition += count; }

  // The bytes from the position on (empty past the end).
  std::span<const uint8_t> Rest() const noexcept {
    return Remaining() ? FData.subspan(size_t(FPosition)) : std::span<const uint8_t>();
  }
  std::span<const uint8_t> Data() const noexcept { return FData; }

 private:
  std::span<const uint8_t> FData;
  int64_t FPosition = 0;
};

}  // namespace pdf

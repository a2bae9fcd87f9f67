#pragma once
// The big-endian byte stream of the font-file tables: a growable byte buffer
// with a position. Reading at or past the end yields 0xFF bytes (and still
// moves the position), so a table cut short reads as 0xFF-filled values and
// never fails; writing at the position overwrites or extends the bytes.

#include <cstdint>
#include <span>
#include <vector>

namespace pdf {

class TFontFileStream {
 public:
  TFontFileStream() = default;
  explicit TFontFileStream(std::span<const uint8_t> data) : FData(data.begin(), data.end()) {}
  explicit TFontFileStream(std::vector<uint8_t>&& data) : FData(std::move(data)) {}

  int64_t Position() const noexcept { return FPosition; }
  void SetPosition(int64_t value) noexcept { FPosition = value < 0 ? 0 : value; }
  void Skip(int64_t count) noexcept { SetPosition(FPosition + count); }
  int64_t Size() const noexcept { return int64_t(FData.size()); }
  // Bytes from the position to the end (0 past the end).
  int64_t Remaining() const noexcept { return FPosition < Size() ? Size() - FPosition : 0; }
  const std::vector<uint8_t>& Bytes() const noexcept { return FData; }
  std::vector<uint8_t>& Bytes() noexcept { return FData; }
  std::vector<uint8_t> Data() const { return FData; }
  void Clear() noexcept {
    FData.clear();
    FPosition = 0;
  }

  // --- Reading ---
  uint8_t ReadUInt8() noexcept {
    const uint8_t v = FPosition < Size() ? FData[size_t(FPosition)] : 0xFF;
    ++FPosition;
    return v;
  }
  uint16_t ReadUInt16() noexcept {
    const uint16_t hi = ReadUInt8();
    return uint16_t((hi << 8) | ReadUInt8());
  }
  int16_t ReadInt16() noexcept { return int16_t(ReadUInt16()); }
  uint32_t ReadUInt24() noexcept {
    const uint32_t hi = ReadUInt16();
    return (hi << 8) | ReadUInt8();
  }
  uint32_t ReadUInt32() noexcept {
    const uint32_t hi = ReadUInt16();
    return (hi << 16) | ReadUInt16();
  }
  int32_t ReadInt32() noexcept { return int32_t(ReadUInt32()); }
  int64_t ReadInt64() noexcept {
    const uint64_t hi = ReadUInt32();
    return int64_t((hi << 32) | ReadUInt32());
  }
  // `count` bytes; those past the end are 0xFF.
  std::vector<uint8_t> ReadBytes(int64_t count);

  // --- Reading at an absolute position, leaving the position alone ---
  uint8_t PeekUInt8(int64_t at) const noexcept {
    return at >= 0 && at < Size() ? FData[size_t(at)] : 0xFF;
  }
  uint16_t PeekUInt16(int64_t at) const noexcept {
    return uint16_t((PeekUInt8(at) << 8) | PeekUInt8(at + 1));
  }
  uint32_t PeekUInt32(int64_t at) const noexcept {
    return (uint32_t(PeekUInt16(at)) << 16) | PeekUInt16(at + 2);
  }

  // --- Writing ---
  void WriteUInt8(uint8_t value);
  void WriteUInt16(uint32_t value) {
    WriteUInt8(uint8_t(value >> 8));
    WriteUInt8(uint8_t(value));
  }
  void WriteUInt24(uint32_t value) {
    WriteUInt8(uint8_t(value >> 16));
    WriteUInt16(value);
  }
  void WriteUInt32(uint32_t value) {
    WriteUInt16(value >> 16);
    WriteUInt16(value);
  }
  void WriteInt64(int64_t value) {
    WriteUInt32(uint32_t(uint64_t(value) >> 32));
    WriteUInt32(uint32_t(value));
  }
  void WriteBytes(std::span<const uint8_t> bytes);
  void WriteZeros(int64_t count);
  // Overwrites two bytes at `at` (the stream grows when needed).
  void PokeUInt16(int64_t at, uint32_t value);
  void PokeUInt32(int64_t at, uint32_t value);

 private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

}  // namespace pdf

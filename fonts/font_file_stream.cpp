/*
 * Implements the bulk reads and the writes of the font byte stream. All of them work at the shared
 * position, which may lie past the end: reads pad with 0xFF, writes first fill the gap with zeros.
 */
#include "fonts/font_file_stream.h"

#include <algorithm>
#include <cstring>

namespace pdf {

std::vector<uint8_t> TFontFileStream::ReadBytes(int64_t count) {
  if (count <= 0) return {};
  // With 3 bytes left, a request for 5 returns those 3 and two 0xFF, and the position still moves
  // by 5.
  std::vector<uint8_t> result(size_t(count), 0xFF);
  const int64_t available = std::min(count, Remaining());
  if (available > 0) std::memcpy(result.data(), FData.data() + FPosition, size_t(available));
  FPosition += count;
  return result;
}

void TFontFileStream::WriteUInt8(uint8_t value) {
  if (FPosition < Size()) {
    FData[size_t(FPosition)] = value;
  } else {
    if (FPosition > Size()) FData.resize(size_t(FPosition), 0);
    FData.push_back(value);
  }
  ++FPosition;
}

void TFontFileStream::WriteBytes(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  const int64_t end = FPosition + int64_t(bytes.size());
  // Growing may reallocate the buffer, so `bytes` must not point into this stream.
  if (end > Size()) FData.resize(size_t(end), 0);
  std::memcpy(FData.data() + FPosition, bytes.data(), bytes.size());
  FPosition = end;
}

void TFontFileStream::WriteZeros(int64_t count) {
  if (count <= 0) return;
  const int64_t end = FPosition + count;
  if (end > Size()) FData.resize(size_t(end), 0);
  std::fill(FData.begin() + FPosition, FData.begin() + end, uint8_t(0));
  FPosition = end;
}

void TFontFileStream::PokeUInt16(int64_t at, uint32_t value) {
  // Borrows the position for an ordinary write, then restores it.
  const int64_t saved = FPosition;
  FPosition = at;
  WriteUInt16(value);
  FPosition = saved;
}

void TFontFileStream::PokeUInt32(int64_t at, uint32_t value) {
  const int64_t saved = FPosition;
  FPosition = at;
  WriteUInt32(value);
  FPosition = saved;
}

}  // namespace pdf

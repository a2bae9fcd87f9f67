/*
 * Integers are put together from single bytes, high byte first, so a value cut off by the end is
 * completed with 0xFF.
 */
#include "pdf/image/bigendian_reader.h"

#include "pdf/core/pdf_exceptions.h"

namespace pdf {

int32_t TBigEndianStreamReader::ReadInteger(int32_t count) noexcept {
  // Just the start is checked: with one byte 0x12 left, a count of 2 gives 0x12FF, not -1.
  if (FPosition >= Length()) return -1;
  if (count < 2) return ReadByte();
  if (count == 2) return ReadInt16();
  return int32_t(ReadUInt32());
}

uint32_t TBigEndianStreamReader::ReadUInt32() noexcept {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | ReadByte();
  return value;
}

std::vector<uint8_t> TBigEndianStreamReader::ReadBytes(int64_t count) {
  if (count < 0 || count > Remaining()) throw EPDFAbortException();
  const auto first = FData.begin() + FPosition;
  FPosition += count;
  return std::vector<uint8_t>(first, first + count);
}

}  // namespace pdf

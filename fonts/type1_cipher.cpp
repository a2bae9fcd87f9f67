/*
 * Turns eexec cipher bytes into plain bytes and back. CreateCipher picks the hexadecimal or the
 * binary reader from the first four bytes, and Decrypt then pulls cipher bytes through that
 * reader's ReadByte until it returns −1. Decrypting uses the object up: read position and key both
 * move on with each byte, so one cipher object serves for one Decrypt.
 */
#include "fonts/type1_cipher.h"

#include <algorithm>
#include <random>

namespace pdf {

namespace {

bool IsSpace(int32_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
int32_t HexValue(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

TPDFType1FontCipher::TPDFType1FontCipher(std::span<const uint8_t> data)
    : FData(data), FCurrentPosition(0), FEndPosition(int64_t(data.size())) {}

TPDFType1FontCipher::TPDFType1FontCipher(std::span<const uint8_t> data, int64_t start, int64_t length)
    : FData(data) {
  const int64_t size = int64_t(data.size());
  FCurrentPosition = std::clamp<int64_t>(start, 0, size);
  // A negative length gives an empty window and one past the data is cut: start 90 with length 50
  // in 100 bytes ends at 100.
  FEndPosition = std::clamp<int64_t>(FCurrentPosition + std::max<int64_t>(length, 0), FCurrentPosition, size);
}

bool TPDFType1FontCipher::IsASCIISymbol(uint8_t c) { return IsSpace(c) || HexValue(c) >= 0; }

bool TPDFType1FontCipher::IsASCIICipher(std::span<const uint8_t> data, int64_t start) {
  if (start < 0 || start + 4 > int64_t(data.size())) return false;
  for (int64_t i = start; i < start + 4; ++i)
    if (!IsASCIISymbol(data[size_t(i)])) return false;
  return true;
}

std::vector<uint8_t> TPDFType1FontCipher::Decrypt() {
  std::vector<uint8_t> out;
  out.reserve(size_t(std::max<int64_t>(0, FEndPosition - FCurrentPosition)));
  int32_t skip = GetSkipCount();
  uint16_t& r = Key();
  for (;;) {
    const int32_t c = ReadByte();
    if (c < 0) break;
    const uint8_t plain = uint8_t(c ^ (r >> 8));
    // The next key depends on the cipher byte, so the lead bytes must pass through this step too
    // although they are dropped. With the eexec key 55665 (0xD971) the first byte is XORed with
    // 0xD9.
    r = uint16_t((uint32_t(c) + r) * 52845u + 22719u);
    if (skip > 0)
      --skip;
    else
      out.push_back(plain);
  }
  return out;
}

std::unique_ptr<TPDFType1FontEexecCipher> TPDFType1FontEexecCipher::CreateCipher(std::span<const uint8_t> data,
                                                                                 int64_t start, int64_t length) {
  if (length < 4 || start < 0 || start + 4 > int64_t(data.size())) return nullptr;
  if (IsASCIICipher(data, start)) return std::make_unique<TPDFType1FontEexecASCIICipher>(data, start, length);
  return std::make_unique<TPDFType1FontEexecBinaryCipher>(data, start, length);
}

int32_t TPDFType1FontEexecASCIICipher::ReadByte() {
  int32_t a = ReadRawByte();
  while (a >= 0 && IsSpace(a)) a = ReadRawByte();
  int32_t b = ReadRawByte();
  while (b >= 0 && IsSpace(b)) b = ReadRawByte();
  // A single digit left at the end is dropped. "4" and "1" with a line end between them still give
  // 0x41.
  if (a < 0 || b < 0) return -1;
  const int32_t ha = HexValue(a), hb = HexValue(b);
  if (ha < 0 || hb < 0) {
    FCurrentPosition = FEndPosition;  // the hexadecimal part ends here
    return -1;
  }
  return ha * 16 + hb;
}

std::vector<uint8_t> TPDFType1FontEexecBinaryCipher::Encrypt() {
  std::random_device device;
  std::mt19937 random(device());
  std::uniform_int_distribution<int> lead(0, 254);
  std::vector<uint8_t> out;
  uint16_t r = 0;
  auto encryptByte = [&](uint8_t plain) {
    const uint8_t c = uint8_t(plain ^ (r >> 8));
    r = uint16_t((uint32_t(c) + r) * 52845u + 22719u);
    return c;
  };
  do {
    out.clear();
    // Each try restarts from the initial key, since rejected bytes have moved r. The accepted four
    // leave r where the body must go on.
    r = GetInitialKey();
    for (int i = 0; i < 4; ++i) out.push_back(encryptByte(uint8_t(lead(random))));
    // Readers skip white-space after "eexec", so the first byte must not be
    // white-space either, and the four must not read as hexadecimal.
  } while (IsASCIICipher(out, 0) || IsSpace(out[0]));
  out.reserve(out.size() + size_t(FEndPosition - FCurrentPosition));
  for (int64_t i = FCurrentPosition; i < FEndPosition; ++i) out.push_back(encryptByte(FData[size_t(i)]));
  return out;
}

}  // namespace pdf

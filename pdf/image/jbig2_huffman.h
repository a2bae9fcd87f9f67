#pragma once
// Huffman coding of JBIG2: the table lines of the standard tables B.1 to
// B.15 and of table segments, the canonical code assignment, and a bit reader
// that decodes values most significant bit first.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pdf {

// One line of a table: prefix length, range length and the range's low value.
// A lower range line counts down from RangeLow, an upper one up; the
// out-of-band line has no range.
struct TJBIG2HuffmanLine {
  int32_t PrefixLength = 0;
  int32_t RangeLength = 0;
  int32_t RangeLow = 0;
  bool IsLower = false;
  bool IsOOB = false;
};

// A decodable table: the lines with their codes.
class TJBIG2HuffmanTable {
 public:
  // Fails (false) when the code lengths cannot be assigned (over-full tree).
  bool Assign(std::vector<TJBIG2HuffmanLine> lines);
  const std::vector<TJBIG2HuffmanLine>& Lines() const noexcept { return FLines; }
  // Code of line i (its PrefixLength low bits); for encoders and tests.
  uint32_t Code(size_t i) const noexcept { return FCodes[i]; }

  // The standard table B.n (1 to 15); null for any other number.
  static const TJBIG2HuffmanTable* Standard(int32_t number);
  // A table segment's data (T.88 B.2); null when damaged or too large for the data.
  static std::shared_ptr<TJBIG2HuffmanTable> Parse(std::span<const uint8_t> data);

 private:
  friend class TJBIG2BitReader;
  std::vector<TJBIG2HuffmanLine> FLines;
  std::vector<uint32_t> FCodes;
  // By prefix length: the first code, and the lines of that length in order.
  int32_t FFirstCode[33] = {};
  int32_t FStart[34] = {};
  std::vector<int32_t> FOrder;
};

// Reads bits most significant first; reading past the end sets Overrun and
// gives 0 bits.
class TJBIG2BitReader {
 public:
  explicit TJBIG2BitReader(std::span<const uint8_t> data) : FData(data) {}
  uint32_t ReadBit() noexcept {
    if (FBit >= FData.size() * 8) {
      FOverrun = true;
      ++FBit;
      return 0;
    }
    const uint32_t bit = (FData[FBit >> 3] >> (7 - (FBit & 7))) & 1;
    ++FBit;
    return bit;
  }
  // Up to 32 bits.
  uint32_t ReadBits(int32_t count) noexcept {
    uint32_t value = 0;
    for (int32_t i = 0; i < count; ++i) value = (value << 1) | ReadBit();
    return value;
  }
  // Decodes one value; false for the out-of-band value. A code that matches
  // no line sets Overrun.
  bool Decode(const TJBIG2HuffmanTable& table, int64_t& value) noexcept;
  void AlignToByte() noexcept { FBit = (FBit + 7) & ~size_t(7); }
  size_t BytePosition() const noexcept { return (FBit + 7) >> 3; }
  void SkipBytes(int64_t count) noexcept { FBit += size_t(count) * 8; }
  bool Overrun() const noexcept { return FOverrun || FBit > FData.size() * 8; }
  int64_t BitsLeft() const noexcept { return FBit >= FData.size() * 8 ? 0 : int64_t(FData.size() * 8 - FBit); }
  std::span<const uint8_t> Data() const noexcept { return FData; }

 private:
  std::span<const uint8_t> FData;
  size_t FBit = 0;
  bool FOverrun = false;
};

}  // namespace pdf

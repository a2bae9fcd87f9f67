/*
 * Turns lists of table lines into canonical prefix codes and decodes values bit by bit against
 * them. The lines come from constants for the fifteen standard tables or from the bits of a table
 * segment; both routes end in Assign, which groups the lines by prefix length and records the
 * first code of each length. Decode relies on that grouping: it lengthens a code one bit at a time
 * and compares it with the codes of that length. Assign must therefore succeed before a table is
 * handed to a bit reader.
 */
#include "pdf/image/jbig2_huffman.h"

#include <array>

#include "pdf/image/bigendian_reader.h"

namespace pdf {

namespace {

// A line covers RangeLow up to RangeLow + 2^RangeLength - 1. In B.1, {2, 8, 16} covers 16 to 271,
// and the next line starts at 272.
struct TLineDef {
  int32_t PrefixLength, RangeLength, RangeLow;
};

// A standard table: its ordinary lines, then the lower range line (when the
// table has one), the upper range line and the out-of-band line.
struct TStandardDef {
  std::vector<TLineDef> Lines;
  bool HasLower;
  TLineDef Lower;
  bool HasUpper;
  TLineDef Upper;
  int32_t OOBPrefix;  // 0: none
};

std::vector<TJBIG2HuffmanLine> Expand(const TStandardDef& def) {
  std::vector<TJBIG2HuffmanLine> lines;
  for (const TLineDef& d : def.Lines) lines.push_back({d.PrefixLength, d.RangeLength, d.RangeLow, false, false});
  if (def.HasLower) lines.push_back({def.Lower.PrefixLength, 32, def.Lower.RangeLow, true, false});
  if (def.HasUpper) lines.push_back({def.Upper.PrefixLength, 32, def.Upper.RangeLow, false, false});
  if (def.OOBPrefix) lines.push_back({def.OOBPrefix, 0, 0, false, true});
  return lines;
}

// Entry i holds table B.(i + 1). Reordering lines of equal prefix length within an entry would
// change their codes.
const std::array<TStandardDef, 15>& StandardDefs() {
  static const std::array<TStandardDef, 15> defs = {{
      // B.1
      {{{1, 4, 0}, {2, 8, 16}, {3, 16, 272}}, false, {}, true, {3, 32, 65808}, 0},
      // B.2
      {{{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11}}, false, {}, true, {6, 32, 75}, 6},
      // B.3
      {{{8, 8, -256}, {1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11}}, true, {8, 32, -257}, true,
       {7, 32, 75}, 6},
      // B.4
      {{{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}}, false, {}, true, {5, 32, 76}, 0},
      // B.5
      {{{7, 8, -255}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}}, true, {7, 32, -256}, true,
       {6, 32, 76}, 0},
      // B.6
      {{{5, 10, -2048},
        {4, 9, -1024},
        {4, 8, -512},
        {4, 7, -256},
        {5, 6, -128},
        {5, 5, -64},
        {4, 5, -32},
        {2, 7, 0},
        {3, 7, 128},
        {3, 8, 256},
        {4, 9, 512},
        {4, 10, 1024}},
       true,
       {6, 32, -2049},
       true,
       {6, 32, 2048},
       0},
      // B.7
      {{{4, 9, -1024},
        {3, 8, -512},
        {4, 7, -256},
        {5, 6, -128},
        {5, 5, -64},
        {4, 5, -32},
        {4, 5, 0},
        {5, 5, 32},
        {5, 6, 64},
        {4, 7, 128},
        {3, 8, 256},
        {3, 9, 512},
        {3, 10, 1024}},
       true,
       {5, 32, -1025},
       true,
       {5, 32, 2048},
       0},
      // B.8
      {{{8, 3, -15},
        {9, 1, -7},
        {8, 1, -5},
        {9, 0, -3},
        {7, 0, -2},
        {4, 0, -1},
        {2, 1, 0},
        {5, 0, 2},
        {6, 0, 3},
        {3, 4, 4},
        {6, 1, 20},
        {4, 4, 22},
        {4, 5, 38},
        {5, 6, 70},
        {5, 7, 134},
        {6, 7, 262},
        {7, 8, 390},
        {6, 10, 646}},
       true,
       {9, 32, -16},
       true,
       {9, 32, 1670},
       2},
      // B.9
      {{{8, 4, -31},
        {9, 2, -15},
        {8, 2, -11},
        {9, 1, -7},
        {7, 1, -5},
        {4, 1, -3},
        {3, 1, -1},
        {3, 1, 1},
        {5, 1, 3},
        {6, 1, 5},
        {3, 5, 7},
        {6, 2, 39},
        {4, 5, 43},
        {4, 6, 75},
        {5, 7, 139},
        {5, 8, 267},
        {6, 8, 523},
        {7, 9, 779},
        {6, 11, 1291}},
       true,
       {9, 32, -32},
       true,
       {9, 32, 3339},
       2},
      // B.10
      {{{7, 4, -21},
        {8, 0, -5},
        {7, 0, -4},
        {5, 0, -3},
        {2, 2, -2},
        {5, 0, 2},
        {6, 0, 3},
        {7, 0, 4},
        {8, 0, 5},
        {2, 6, 6},
        {5, 5, 70},
        {6, 5, 102},
        {6, 6, 134},
        {6, 7, 198},
        {6, 8, 326},
        {6, 9, 582},
        {6, 10, 1094},
        {7, 11, 2118}},
       true,
       {8, 32, -22},
       true,
       {8, 32, 4166},
       2},
      // B.11
      {{{1, 0, 1},
        {2, 1, 2},
        {4, 0, 4},
        {4, 1, 5},
        {5, 1, 7},
        {5, 2, 9},
        {6, 2, 13},
        {7, 2, 17},
        {7, 3, 21},
        {7, 4, 29},
        {7, 5, 45},
        {7, 6, 77}},
       false,
       {},
       true,
       {7, 32, 141},
       0},
      // B.12
      {{{1, 0, 1},
        {2, 0, 2},
        {3, 1, 3},
        {5, 0, 5},
        {5, 1, 6},
        {6, 1, 8},
        {7, 0, 10},
        {7, 1, 11},
        {7, 2, 13},
        {7, 3, 17},
        {7, 4, 25},
        {8, 5, 41}},
       false,
       {},
       true,
       {8, 32, 73},
       0},
      // B.13
      {{{1, 0, 1},
        {3, 0, 2},
        {4, 0, 3},
        {5, 0, 4},
        {4, 1, 5},
        {3, 3, 7},
        {6, 1, 15},
        {6, 2, 17},
        {6, 3, 21},
        {6, 4, 29},
        {6, 5, 45},
        {7, 6, 77}},
       false,
       {},
       true,
       {7, 32, 141},
       0},
      // B.14
      {{{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2}}, false, {}, false, {}, 0},
      // B.15
      {{{7, 4, -24}, {6, 2, -8}, {5, 1, -4}, {4, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {4, 0, 2}, {5, 1, 3},
        {6, 2, 5}, {7, 4, 9}},
       true,
       {7, 32, -25},
       true,
       {7, 32, 25},
       0},
  }};
  return defs;
}

}  // namespace

// A false return leaves the object partly filled, so the caller has to discard it.
bool TJBIG2HuffmanTable::Assign(std::vector<TJBIG2HuffmanLine> lines) {
  FLines = std::move(lines);
  FCodes.assign(FLines.size(), 0);
  int32_t count[33] = {};
  for (const TJBIG2HuffmanLine& line : FLines) {
    if (line.PrefixLength < 0 || line.PrefixLength > 32) return false;
    if (line.RangeLength < 0 || line.RangeLength > 32) return false;
    ++count[line.PrefixLength];
  }
  // A prefix length of 0 marks an unused line: it gets no code, does not enter FOrder and must not
  // shift the codes of longer lengths.
  count[0] = 0;
  // Canonical codes: by prefix length, lines of one length in table order.
  int64_t first = 0;
  int64_t previousCount = 0;
  FStart[0] = 0;
  FOrder.clear();
  for (int32_t length = 1; length <= 32; ++length) {
    // The first code of a length follows the last code of the length before, with a 0 bit
    // appended. For B.1 with lengths 1, 2, 3, 3 this gives first codes 0, 10 and 110, and the last
    // line takes 111.
    first = (first + previousCount) * 2;
    // Only 2^length codes exist at each length. Reaching that number exactly is a full tree and
    // passes; a tree with unused codes passes too, and Decode deals with those codes.
    if (first + count[length] > (int64_t(1) << length)) return false;
    FFirstCode[length] = int32_t(first);
    FStart[length] = int32_t(FOrder.size());
    int64_t code = first;
    for (size_t i = 0; i < FLines.size(); ++i) {
      if (FLines[i].PrefixLength != length) continue;
      FCodes[i] = uint32_t(code++);
      FOrder.push_back(int32_t(i));
    }
    previousCount = count[length];
  }
  // Closing entry, so that FStart[length + 1] - FStart[length] gives the line count for length 32
  // as well.
  FStart[33] = int32_t(FOrder.size());
  return true;
}

// The tables are built once, on the first call, and live until the program ends, so callers keep
// the pointer without owning it.
const TJBIG2HuffmanTable* TJBIG2HuffmanTable::Standard(int32_t number) {
  static const std::array<TJBIG2HuffmanTable, 15> tables = [] {
    std::array<TJBIG2HuffmanTable, 15> result;
    for (size_t i = 0; i < result.size(); ++i) result[i].Assign(Expand(StandardDefs()[i]));
    return result;
  }();
  if (number < 1 || number > 15) return nullptr;
  return &tables[size_t(number - 1)];
}

std::shared_ptr<TJBIG2HuffmanTable> TJBIG2HuffmanTable::Parse(std::span<const uint8_t> data) {
  TBigEndianStreamReader reader(data);
  // One byte of flags and two 32-bit bounds come before the table lines.
  if (data.size() < 9) return nullptr;
  const uint8_t flags = reader.ReadByte();
  const bool hasOOB = flags & 1;
  // Both field widths are stored less one. Flags 0x42 give no out-of-band line, 2 bits for each
  // prefix length and 5 bits for each range length.
  const int32_t prefixBits = ((flags >> 1) & 7) + 1;
  const int32_t rangeBits = ((flags >> 4) & 7) + 1;
  const int64_t low = int32_t(reader.ReadUInt32());
  const int64_t high = int32_t(reader.ReadUInt32());
  if (low >= high) return nullptr;
  TJBIG2BitReader bits(reader.Rest());
  std::vector<TJBIG2HuffmanLine> lines;
  int64_t current = low;
  while (current < high) {
    // Every line takes at least prefixBits + rangeBits bits of the data.
    if (bits.BitsLeft() < prefixBits + rangeBits) return nullptr;
    TJBIG2HuffmanLine line;
    line.PrefixLength = int32_t(bits.ReadBits(prefixBits));
    line.RangeLength = int32_t(bits.ReadBits(rangeBits));
    if (line.RangeLength > 32) return nullptr;
    line.RangeLow = int32_t(current);
    lines.push_back(line);
    // The step is at least 1, so the loop ends. The sum is kept in 64 bits because a range length
    // of 32 would overflow 32 bits.
    current += int64_t(1) << line.RangeLength;
  }
  TJBIG2HuffmanLine lower;
  lower.PrefixLength = int32_t(bits.ReadBits(prefixBits));
  lower.RangeLength = 32;
  lower.RangeLow = int32_t(low - 1);
  lower.IsLower = true;
  lines.push_back(lower);
  TJBIG2HuffmanLine upper;
  upper.PrefixLength = int32_t(bits.ReadBits(prefixBits));
  upper.RangeLength = 32;
  upper.RangeLow = int32_t(high);
  lines.push_back(upper);
  if (hasOOB) {
    TJBIG2HuffmanLine oob;
    oob.PrefixLength = int32_t(bits.ReadBits(prefixBits));
    oob.IsOOB = true;
    lines.push_back(oob);
  }
  // One test covers the lower, upper and out-of-band prefix lengths, since reads past the end give
  // zeros and leave the overrun mark set.
  if (bits.Overrun()) return nullptr;
  auto table = std::make_shared<TJBIG2HuffmanTable>();
  if (!table->Assign(std::move(lines))) return nullptr;
  return table;
}

// With B.1 and the bits 10 00000101, the code 1 fails at length 1, because only code 0 exists
// there. At length 2 the code 10 has offset 0 and selects {2, 8, 16}; the next 8 bits are 5, so
// the value is 21.
bool TJBIG2BitReader::Decode(const TJBIG2HuffmanTable& table, int64_t& value) noexcept {
  int64_t code = 0;
  for (int32_t length = 1; length <= 32; ++length) {
    code = (code << 1) | ReadBit();
    const int32_t n = table.FStart[length + 1] - table.FStart[length];
    const int64_t offset = code - table.FFirstCode[length];
    if (n > 0 && offset >= 0 && offset < n) {
      const TJBIG2HuffmanLine& line = table.FLines[size_t(table.FOrder[size_t(table.FStart[length] + offset)])];
      if (line.IsOOB) {
        value = 0;
        return false;
      }
      const int64_t range = ReadBits(line.RangeLength);
      value = line.IsLower ? int64_t(line.RangeLow) - range : int64_t(line.RangeLow) + range;
      return true;
    }
    if (Overrun()) break;
  }
  // No code matched. The result is still true, since false is kept for the out-of-band value, so
  // callers have to test Overrun to tell this 0 from a decoded one.
  FOverrun = true;
  value = 0;
  return true;
}

}  // namespace pdf

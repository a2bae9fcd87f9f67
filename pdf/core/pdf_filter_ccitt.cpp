// CCITT fax decoding: Group 3 one-dimensional and mixed, Group 4.

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_filter_codecs.h"

namespace pdf {

namespace {

using ERunDoesNotFit = EPDFCCITTFaxDecodeException;

struct TRunCode {
  const char* Bits;
  int32_t Run;
};

// Modified Huffman codes of the run lengths.
constexpr TRunCode WhiteCodes[] = {
    {"00110101", 0},     {"000111", 1},       {"0111", 2},         {"1000", 3},         {"1011", 4},
    {"1100", 5},         {"1110", 6},         {"1111", 7},         {"10011", 8},        {"10100", 9},
    {"00111", 10},       {"01000", 11},       {"001000", 12},      {"000011", 13},      {"110100", 14},
    {"110101", 15},      {"101010", 16},      {"101011", 17},      {"0100111", 18},     {"0001100", 19},
    {"0001000", 20},     {"0010111", 21},     {"0000011", 22},     {"0000100", 23},     {"0101000", 24},
    {"0101011", 25},     {"0010011", 26},     {"0100100", 27},     {"0011000", 28},     {"00000010", 29},
    {"00000011", 30},    {"00011010", 31},    {"00011011", 32},    {"00010010", 33},    {"00010011", 34},
    {"00010100", 35},    {"00010101", 36},    {"00010110", 37},    {"00010111", 38},    {"00101000", 39},
    {"00101001", 40},    {"00101010", 41},    {"00101011", 42},    {"00101100", 43},    {"00101101", 44},
    {"00000100", 45},    {"00000101", 46},    {"00001010", 47},    {"00001011", 48},    {"01010010", 49},
    {"01010011", 50},    {"01010100", 51},    {"01010101", 52},    {"00100100", 53},    {"00100101", 54},
    {"01011000", 55},    {"01011001", 56},    {"01011010", 57},    {"01011011", 58},    {"01001010", 59},
    {"01001011", 60},    {"00110010", 61},    {"00110011", 62},    {"00110100", 63},    {"11011", 64},
    {"10010", 128},      {"010111", 192},     {"0110111", 256},    {"00110110", 320},   {"00110111", 384},
    {"01100100", 448},   {"01100101", 512},   {"01101000", 576},   {"01100111", 640},   {"011001100", 704},
    {"011001101", 768},  {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280}, {"011011010", 1344},
    {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600}, {"011000", 1664},
    {"010011011", 1728},
};

constexpr TRunCode BlackCodes[] = {
    {"0000110111", 0},     {"010", 1},            {"11", 2},             {"10", 3},
    {"011", 4},            {"0011", 5},           {"0010", 6},           {"00011", 7},
    {"000101", 8},         {"000100", 9},         {"0000100", 10},       {"0000101", 11},
    {"0000111", 12},       {"00000100", 13},      {"00000111", 14},      {"000011000", 15},
    {"0000010111", 16},    {"0000011000", 17},    {"0000001000", 18},    {"00001100111", 19},
    {"00001101000", 20},   {"00001101100", 21},   {"00000110111", 22},   {"00000101000", 23},
    {"00000010111", 24},   {"00000011000", 25},   {"000011001010", 26},  {"000011001011", 27},
    {"000011001100", 28},  {"000011001101", 29},  {"000001101000", 30},  {"000001101001", 31},
    {"000001101010", 32},  {"000001101011", 33},  {"000011010010", 34},  {"000011010011", 35},
    {"000011010100", 36},  {"000011010101", 37},  {"000011010110", 38},  {"000011010111", 39},
    {"000001101100", 40},  {"000001101101", 41},  {"000011011010", 42},  {"000011011011", 43},
    {"000001010100", 44},  {"000001010101", 45},  {"000001010110", 46},  {"000001010111", 47},
    {"000001100100", 48},  {"000001100101", 49},  {"000001010010", 50},  {"000001010011", 51},
    {"000000100100", 52},  {"000000110111", 53},  {"000000111000", 54},  {"000000100111", 55},
    {"000000101000", 56},  {"000001011000", 57},  {"000001011001", 58},  {"000000101011", 59},
    {"000000101100", 60},  {"000001011010", 61},  {"000001100110", 62},  {"000001100111", 63},
    {"0000001111", 64},    {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256},
    {"000000110011", 320}, {"000000110100", 384}, {"000000110101", 448}, {"0000001101100", 512},
    {"0000001101101", 576}, {"0000001001010", 640}, {"0000001001011", 704}, {"0000001001100", 768},
    {"0000001001101", 832}, {"0000001110010", 896}, {"0000001110011", 960}, {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280},
    {"0000001010011", 1344}, {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728},
};

// Extended make-up codes, the same for both colours, and the end-of-line code.
constexpr TRunCode CommonCodes[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560}, {"000000000001", -1},
};

// A binary decoding tree in an array: node 0 is the root; Child < 0 is none.
class THuffmanTree {
 public:
  struct TNode {
    int32_t Child[2] = {-1, -1};
    bool Leaf = false;
    int32_t Run = 0;
  };

  void Fill(std::string_view bits, int32_t run) {
    if (FNodes.empty()) FNodes.emplace_back();
    size_t node = 0;
    for (const char c : bits) {
      if (FNodes[node].Leaf) throw EPDFAbortException();
      const int b = c == '1' ? 1 : 0;
      if (FNodes[node].Child[b] < 0) {
        FNodes[node].Child[b] = int32_t(FNodes.size());
        FNodes.emplace_back();
      }
      node = size_t(FNodes[node].Child[b]);
    }
    if (FNodes[node].Leaf || FNodes[node].Child[0] >= 0 || FNodes[node].Child[1] >= 0) throw EPDFAbortException();
    FNodes[node].Leaf = true;
    FNodes[node].Run = run;
  }
  template <size_t N>
  void Fill(const TRunCode (&codes)[N]) {
    for (const auto& code : codes) Fill(code.Bits, code.Run);
  }
  const TNode& Node(int32_t index) const { return FNodes[size_t(index)]; }

 private:
  std::vector<TNode> FNodes;
};

struct TTrees {
  THuffmanTree White, Black;
  TTrees() {
    White.Fill(WhiteCodes);
    White.Fill(CommonCodes);
    Black.Fill(BlackCodes);
    Black.Fill(CommonCodes);
  }
};

const TTrees& Trees() {
  static const TTrees trees;
  return trees;
}

constexpr int32_t EndOfLineRun = -1;

enum class TMode { Pass, Horizontal, Vertical, EndOfLine, Extension };

class TCCITTFaxDecoder {
 public:
  TCCITTFaxDecoder(TPDFByteSpan data, const TPDFCCITTFaxParameters& p, bool byteAlign, int64_t maxOutput)
      : FData(data), FParameters(p), FByteAlign(byteAlign), FColumns(p.Columns), FMaxOutput(maxOutput) {
    FLineSize = (int64_t(FColumns) + 7) / 8;
    FBitLength = int64_t(data.size()) * 8;
  }

  TPDFByteArray Decode() {
    TPDFByteArray result;
    if (FData.empty()) return result;
    const int32_t rows = std::max(FParameters.Rows, 0);
    // The reference row starts all white: no changes.
    FReference.assign(1, FColumns);
    FCoding.reserve(size_t(FColumns) + 4);
    int64_t decoded = 0;
    bool first = true;
    while (rows == 0 || decoded < rows) {
      if (!StartRow()) break;
      bool twoDimensional = FParameters.K < 0;
      if (FParameters.K > 0) {
        // After an end-of-line code a tag bit tells the coding (1 for one-
        // dimensional); without one, every K-th row is one-dimensional.
        if (FEndOfLineBeforeRow)
          twoDimensional = ReadBit() == 0;
        else
          twoDimensional = !first && FTwoDimensionalRows < FParameters.K - 1;
        FTwoDimensionalRows = twoDimensional ? FTwoDimensionalRows + 1 : 0;
      }
      if (twoDimensional)
        DecodeTwoDimensionalRow();
      else
        DecodeOneDimensionalRow();
      EmitRow(result);
      ++decoded;
      first = false;
      if (Exhausted()) break;  // the data ended inside this row or right after it
      FReference.swap(FCoding);
    }
    return result;
  }

 private:
  // --- Bits: most significant first; past the end every bit reads as 1. ---
  bool Exhausted() const { return FPosition >= FBitLength; }
  int BitAt(int64_t position) const {
    if (position >= FBitLength) return 1;
    return (FData[size_t(position >> 3)] >> (7 - (position & 7))) & 1;
  }
  int ReadBit() { return BitAt(FPosition++); }
  // The number of 0 bits from `position` up to the next 1 bit (at most `limit`).
  int32_t ZerosAt(int64_t position, int32_t limit) const {
    int32_t n = 0;
    while (n < limit && position + n < FBitLength && BitAt(position + n) == 0) ++n;
    return n;
  }

  // Skips byte-alignment fill bits and end-of-line codes before a row.
  // False when the data or the block ends here.
  bool StartRow() {
    int32_t endOfLines = 0;
    FEndOfLineBeforeRow = false;
    for (;;) {
      if (Exhausted()) return false;
      const int32_t zeros = ZerosAt(FPosition, 64);
      if (FByteAlign) {
        // Aligned rows: with end-of-line codes the fill bits stand before the
        // code (which then ends on a byte boundary); without them the fill
        // bits end the previous row, and a run code of seven 0 bits may follow.
        // Where end-of-line codes are not declared, a code that ends on a byte
        // boundary still counts as one unless a one-dimensional row could
        // begin with an extended make-up code there.
        const bool atBoundary = (FPosition + zeros) % 8 == 7;
        const bool endOfLine = zeros >= 11 && (FParameters.EndOfLine ||
                                               (atBoundary && (FParameters.K != 0 || FPosition % 8 == 0)));
        if (endOfLine && FPosition + zeros < FBitLength) {
          FPosition += zeros + 1;
          ++endOfLines;
          if (!MoreEndOfLines(endOfLines)) return false;
          continue;
        }
        const int64_t aligned = (FPosition + 7) / 8 * 8;
        if (aligned != FPosition) {
          FPosition = aligned;
          continue;
        }
      }
      if (zeros >= 11 && FPosition + zeros < FBitLength) {
        FPosition += zeros + 1;
        ++endOfLines;
        if (!MoreEndOfLines(endOfLines)) return false;
        continue;
      }
      if (zeros >= 11) return false;  // only fill bits remain
      break;
    }
    FEndOfLineBeforeRow = endOfLines > 0;
    return true;
  }

  // After an end-of-line code: false when it begins the end-of-block codes.
  bool MoreEndOfLines(int32_t count) {
    if (count >= 2) return false;
    int64_t next = FPosition;
    if (FParameters.K > 0) {
      if (BitAt(next) != 1) return true;
      ++next;  // a 1-D tag bit in front of a further end-of-line code
    }
    if (next >= FBitLength) return false;
    const int32_t zeros = ZerosAt(next, 64);
    return !(zeros >= 11 && next + zeros < FBitLength);
  }

  // Reads one code with the colour's tree: its run, or EndOfLineRun for an
  // end-of-line code, fill bits, an invalid code or the end of the data.
  int32_t ReadCode(bool black) {
    if (Exhausted()) return EndOfLineRun;
    const THuffmanTree& tree = black ? Trees().Black : Trees().White;
    int32_t node = 0;
    for (;;) {
      const int b = ReadBit();
      const int32_t child = tree.Node(node).Child[b];
      if (child < 0) {
        if (b == 1) return EndOfLineRun;
        // Fill bits: all 0 bits up to and including the next 1.
        while (!Exhausted() && ReadBit() == 0) {
        }
        return EndOfLineRun;
      }
      node = child;
      if (tree.Node(node).Leaf) return tree.Node(node).Run;
    }
  }

  // A run length: make-up codes followed by one terminating code.
  int32_t ReadRun(bool black) {
    int32_t total = 0;
    int32_t code = ReadCode(black);
    if (code < 0) return code;
    total = code;
    while (code >= 64) {
      code = ReadCode(black);
      if (code < 0) throw ERunDoesNotFit();
      total += code;
      if (total > FColumns) throw ERunDoesNotFit();
    }
    return total;
  }

  void AddChange(int32_t position) {
    if (position < 0 || position > FColumns) throw ERunDoesNotFit();
    if (!FCoding.empty() && position < FCoding.back()) throw ERunDoesNotFit();
    if (!FCoding.empty() && position == FCoding.back()) {
      FCoding.pop_back();  // a run of length 0 between two changes cancels them
      return;
    }
    FCoding.push_back(position);
  }

  void DecodeOneDimensionalRow() {
    FCoding.clear();
    int32_t a0 = 0;
    bool black = false;
    while (a0 < FColumns) {
      if (Exhausted()) break;  // complete the row with the current colour
      const int32_t run = ReadRun(black);
      if (run < 0) throw ERunDoesNotFit();
      const int64_t a1 = int64_t(a0) + run;
      if (a1 > FColumns) throw ERunDoesNotFit();
      if (a1 < FColumns) AddChange(int32_t(a1));
      a0 = int32_t(a1);
      black = !black;
    }
  }

  TMode ReadMode(int32_t& offset) {
    int32_t zeros = 0;
    while (ReadBit() == 0) {
      if (++zeros >= 7) {
        while (!Exhausted() && ReadBit() == 0) {
        }
        return TMode::EndOfLine;
      }
    }
    switch (zeros) {
      case 0: offset = 0; return TMode::Vertical;
      case 1: offset = ReadBit() ? 1 : -1; return TMode::Vertical;
      case 2: return TMode::Horizontal;
      case 3: return TMode::Pass;
      case 4: offset = ReadBit() ? 2 : -2; return TMode::Vertical;
      case 5: offset = ReadBit() ? 3 : -3; return TMode::Vertical;
      default: return TMode::Extension;
    }
  }

  void DecodeTwoDimensionalRow() {
    FCoding.clear();
    // The reference row's changes, closed by two entries at Columns.
    FReference.push_back(FColumns);
    FReference.push_back(FColumns);
    size_t index = 0;  // first reference change right of a0 (of either colour)
    int32_t a0 = -1;
    bool black = false;
    while (a0 < FColumns) {
      // b1: the first change right of a0 to the colour opposite the current
      // one (changes at even indexes turn white to black).
      while (FReference[index] <= a0 && FReference[index] < FColumns) ++index;
      size_t b1Index = index;
      if ((b1Index % 2 == 1) != black && FReference[b1Index] < FColumns) ++b1Index;
      const int32_t b1 = FReference[std::min(b1Index, FReference.size() - 2)];
      const int32_t b2 = FReference[std::min(b1Index + 1, FReference.size() - 1)];
      int32_t offset = 0;
      const TMode mode = ReadMode(offset);
      const int32_t start = std::max(a0, 0);
      switch (mode) {
        case TMode::Pass:
          if (b2 < start) throw ERunDoesNotFit();
          a0 = b2;
          break;
        case TMode::Horizontal: {
          const int32_t run1 = ReadRun(black);
          const int32_t run2 = ReadRun(!black);
          if (run1 < 0 || run2 < 0) throw EPDFAbortException();
          const int64_t a1 = int64_t(start) + run1;
          const int64_t a2 = a1 + run2;
          if (a2 > FColumns) throw ERunDoesNotFit();
          AddChange(int32_t(a1));
          AddChange(int32_t(a2));
          a0 = int32_t(a2);
          break;
        }
        case TMode::Vertical: {
          const int32_t a1 = b1 + offset;
          if (a1 < start || a1 > FColumns) throw ERunDoesNotFit();
          AddChange(a1);
          a0 = a1;
          black = !black;
          break;
        }
        case TMode::EndOfLine:
        case TMode::Extension:
          throw EPDFAbortException();
      }
      if (a0 == FColumns && !FCoding.empty() && FCoding.back() == FColumns) FCoding.pop_back();
      if (a0 >= FColumns) break;
    }
    while (!FCoding.empty() && FCoding.back() >= FColumns) FCoding.pop_back();
  }

  // Appends the coding row as packed bits: 1 white, 0 black (inverted for BlackIs1).
  void EmitRow(TPDFByteArray& result) {
    if (int64_t(result.size()) + FLineSize > FMaxOutput) throw EPDFAbortException();
    const size_t start = result.size();
    result.resize(start + size_t(FLineSize), 0xFF);
    uint8_t* row = result.data() + start;
    for (size_t i = 0; i + 1 <= FCoding.size(); i += 2) {
      const int32_t from = FCoding[i];
      const int32_t to = i + 1 < FCoding.size() ? FCoding[i + 1] : FColumns;
      for (int32_t x = from; x < to; ++x) row[x >> 3] = uint8_t(row[x >> 3] & ~(0x80 >> (x & 7)));
    }
    if (FParameters.BlackIs1)
      for (int64_t i = 0; i < FLineSize; ++i) row[i] = uint8_t(~row[i]);
  }

  TPDFByteSpan FData;
  TPDFCCITTFaxParameters FParameters;
  bool FByteAlign;
  int32_t FColumns;
  int64_t FMaxOutput;
  int64_t FLineSize = 0;
  int64_t FBitLength = 0;
  int64_t FPosition = 0;
  bool FEndOfLineBeforeRow = false;
  int32_t FTwoDimensionalRows = 0;
  std::vector<int32_t> FReference, FCoding;
};

}  // namespace

TPDFByteArray PDFCCITTFaxDecode(TPDFByteSpan data, const TPDFCCITTFaxParameters& parameters, int64_t maxOutput) {
  if (parameters.Columns < 1 || parameters.Columns > PDFMaxCCITTColumns) throw EPDFAbortException();
  const int64_t lineSize = (int64_t(parameters.Columns) + 7) / 8;
  if (parameters.Rows > 0 && int64_t(parameters.Rows) > maxOutput / lineSize) throw EPDFAbortException();
  try {
    return TCCITTFaxDecoder(data, parameters, parameters.EncodedByteAlign, maxOutput).Decode();
  } catch (const ERunDoesNotFit&) {
  }
  try {
    return TCCITTFaxDecoder(data, parameters, !parameters.EncodedByteAlign, maxOutput).Decode();
  } catch (const ERunDoesNotFit&) {
    throw EPDFAbortException();
  }
}

}  // namespace pdf

#pragma once
// The MQ arithmetic decoder shared by the JBIG2 and JPEG 2000 decoders: the
// probability estimation table, the decoder registers and context arrays.
// A context byte holds the index of its probability state shifted left by one
// and its more probable symbol in bit 0; a fresh context is 0.

#include <cstdint>
#include <span>
#include <vector>

#include "pdf/image/bigendian_reader.h"

namespace pdf {

// One probability state: the next states' indices times 2, the switch flag and
// Qe shifted left by 16 bits.
struct TArithmeticQe {
  uint32_t FQe = 0;
  uint8_t FMpsXor = 0;
  uint8_t FLpsXor = 0;
  uint8_t FSwitch = 0;

  static constexpr TArithmeticQe Create(uint32_t qe, uint8_t mpsXor, uint8_t lpsXor, uint8_t switchFlag) {
    return TArithmeticQe{qe, mpsXor, lpsXor, switchFlag};
  }
};

// The rows of the probability estimation table (T.88 Table E.1).
extern const TArithmeticQe ArithmeticQeRows[47];

// The 47 states of the MQ coder, shared read-only by every decoder.
class TArithmeticQeConsts {
 public:
  static constexpr int32_t Count = 47;
  static const TArithmeticQe& GetValue(int32_t index) noexcept { return Rows()[index]; }
  static const TArithmeticQe* Rows() noexcept;
};

// The decoder registers: A and C scaled by 2^16 (A = 0x8000 is 0x80000000),
// CT, the current byte B and one byte of look-ahead B1. Reads past the end of
// the data give 0xFF, which the decoder takes like a marker: from there on it
// is fed 1-bits without consuming input.
class TArithmeticState {
 public:
  // Starts decoding at the reader's position (INITDEC). The reader's data
  // must outlive the state; the state reads it directly.
  explicit TArithmeticState(TBigEndianStreamReader& reader);
  // Starts decoding a block of bytes that must outlive the state.
  explicit TArithmeticState(std::span<const uint8_t> data);
  TArithmeticState() = default;

  // Decodes one decision with contexts[index] and updates that byte.
  __attribute__((always_inline)) inline int32_t Decode(uint8_t* contexts, uint32_t index) noexcept {
    return DecodeByte(contexts[index]);
  }
  __attribute__((always_inline)) inline int32_t DecodeByte(uint8_t& cx) noexcept {
    const TArithmeticQe& qe = ArithmeticQeRows[cx >> 1];
    int32_t d = cx & 1;
    FA -= qe.FQe;
    if (FC < FA) {
      if (FA & 0x80000000u) return d;
      if (FA < qe.FQe) {
        d ^= 1;
        cx = uint8_t((qe.FLpsXor | (cx & 1)) ^ qe.FSwitch);
      } else {
        cx = uint8_t(qe.FMpsXor | (cx & 1));
      }
    } else {
      FC -= FA;
      if (FA < qe.FQe) {
        cx = uint8_t(qe.FMpsXor | (cx & 1));
      } else {
        d ^= 1;
        cx = uint8_t((qe.FLpsXor | (cx & 1)) ^ qe.FSwitch);
      }
      FA = qe.FQe;
    }
    // RENORMD: shifts as far as the bits in hand allow at once, then bit by
    // bit across a byte boundary.
    const int32_t shift = __builtin_clz(FA);
    if (shift <= FCt) {
      FA <<= shift;
      FC <<= shift;
      FCt -= shift;
      return d;
    }
    do {
      if (FCt == 0) ByteIn();
      FA <<= 1;
      FC <<= 1;
      --FCt;
    } while (!(FA & 0x80000000u));
    return d;
  }

  // Where decoding stands in the data: the byte count consumed so far.
  int64_t Consumed() const noexcept { return int64_t(FPosition); }
  // True once the decoder is fed 1-bits: its data ended, or an end marker came.
  bool DataEnded() const noexcept { return FDataEnded; }
  uint32_t A() const noexcept { return FA; }
  uint32_t C() const noexcept { return FC; }
  int32_t Ct() const noexcept { return FCt; }

 private:
  void Init();
  inline uint8_t NextByte() noexcept { return FPosition < FLength ? FData[FPosition++] : uint8_t(0xFF); }
  __attribute__((always_inline)) inline void ByteIn() noexcept {
    if (FBuffer0 == 0xFF) {
      if (FBuffer1 >= 0x90) {
        FCt = 8;
        FDataEnded = true;
        return;
      }
      FBuffer0 = FBuffer1;
      FBuffer1 = NextByte();
      FC += 0xFE00u - (uint32_t(FBuffer0) << 9);
      FCt = 7;
    } else {
      FBuffer0 = FBuffer1;
      FBuffer1 = NextByte();
      FC += 0xFF00u - (uint32_t(FBuffer0) << 8);
      FCt = 8;
    }
  }

  const uint8_t* FData = nullptr;
  size_t FLength = 0;
  size_t FPosition = 0;
  uint32_t FA = 0x80000000u;
  uint32_t FC = 0;
  int32_t FCt = 0;
  uint8_t FBuffer0 = 0xFF;
  uint8_t FBuffer1 = 0xFF;
  bool FDataEnded = false;
};

// A context array of its own over a decoder that it does not own.
class TArithmeticContext {
 public:
  // A copy of the given context bytes.
  TArithmeticContext(TArithmeticState* state, std::span<const uint8_t> context)
      : FState(state), FContext(context.begin(), context.end()) {}
  // 2^length zero bytes.
  TArithmeticContext(TArithmeticState* state, int32_t length) : FState(state), FContext(size_t(1) << length, 0) {}

  int32_t DecodeBit(uint32_t index) noexcept { return FState->Decode(FContext.data(), index); }
  std::vector<uint8_t>& Context() noexcept { return FContext; }

 private:
  TArithmeticState* FState;
  std::vector<uint8_t> FContext;
};

}  // namespace pdf

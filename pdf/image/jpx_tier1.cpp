// JPEG 2000 coefficient bit model (T.800 Annex D): the significance
// propagation, magnitude refinement and cleanup passes of one code-block, on
// the MQ decoder or raw (bypass) segments, with every code-block style.

#include <array>
#include <cstring>

#include "pdf/image/jpx_internal.h"
#include "pdf/image/mq_decoder.h"

namespace pdf::jpx {

namespace {

// Neighbour flags of a sample: significance of the eight neighbours, sign of
// the four direct ones, and the sample's own state.
constexpr uint32_t kSigNW = 1u << 0, kSigN = 1u << 1, kSigNE = 1u << 2, kSigW = 1u << 3, kSigE = 1u << 4,
                   kSigSW = 1u << 5, kSigS = 1u << 6, kSigSE = 1u << 7;
// SignIndex moves these four bits as one nibble, so they must stay adjacent and in the order N, W,
// E, S.
constexpr uint32_t kNegN = 1u << 8, kNegW = 1u << 9, kNegE = 1u << 10, kNegS = 1u << 11;
// kVisit marks a sample already handled by the significance pass of the current plane, even if it
// stayed zero; Cleanup clears it. kSig and kRefined last for the whole code-block.
constexpr uint32_t kSig = 1u << 12, kVisit = 1u << 13, kRefined = 1u << 14;
// Masked off for the last row of a stripe under vertically causal contexts.
constexpr uint32_t kBelow = kSigSW | kSigS | kSigSE | kNegS;

// Contexts 0-8 code significance, 9-13 signs and 14-16 refinement, so these two complete the 19
// entries of FContexts.
constexpr int32_t kCtxRun = 17;
constexpr int32_t kCtxUniform = 18;

// Context numbers worked out once per neighbourhood, so that the passes only index by the low flag
// bits.
struct TTables {
  uint8_t Zero[4][256];
  uint8_t SignContext[256];
  uint8_t SignXor[256];
  TTables() {
    for (int32_t o = 0; o < 4; ++o)
      for (int32_t f = 0; f < 256; ++f) {
        int32_t h = ((f >> 3) & 1) + ((f >> 4) & 1);
        int32_t v = ((f >> 1) & 1) + ((f >> 6) & 1);
        const int32_t d = (f & 1) + ((f >> 2) & 1) + ((f >> 5) & 1) + ((f >> 7) & 1);
        int32_t c = 0;
        if (o == kBandHH) {
          const int32_t hv = h + v;
          if (d >= 3) c = 8;
          else if (d == 2) c = hv >= 1 ? 7 : 6;
          else if (d == 1) c = hv >= 2 ? 5 : hv == 1 ? 4 : 3;
          else c = hv >= 2 ? 2 : hv == 1 ? 1 : 0;
        } else {
          // HL uses the same rules with rows and columns exchanged. With only the W neighbour
          // significant (f = 8), h = 1 gives context 5 in the other non-HH bands, but here it
          // becomes v = 1 and gives 3.
          if (o == kBandHL) std::swap(h, v);
          if (h == 2) c = 8;
          else if (h == 1) c = v >= 1 ? 7 : d >= 1 ? 6 : 5;
          else if (v == 2) c = 4;
          else if (v == 1) c = 3;
          else c = d >= 2 ? 2 : d == 1 ? 1 : 0;
        }
        Zero[o][f] = uint8_t(c);
      }
    // Index: significance N, W, E, S in bits 0-3, their signs in bits 4-7.
    for (int32_t i = 0; i < 256; ++i) {
      auto contribution = [&](int32_t sigBit, int32_t negBit) {
        if (!((i >> sigBit) & 1)) return 0;
        return ((i >> negBit) & 1) ? -1 : 1;
      };
      int32_t h = contribution(1, 5) + contribution(2, 6);
      int32_t v = contribution(0, 4) + contribution(3, 7);
      // Two neighbours of equal sign count as one, and opposite signs have already cancelled to 0.
      // W and E both negative give h = −1, and with v = 0 this selects context 12 with x = 1.
      h = h < -1 ? -1 : h > 1 ? 1 : h;
      v = v < -1 ? -1 : v > 1 ? 1 : v;
      int32_t ctx = 9, x = 0;
      // Opposite neighbourhoods share a context: (1, 1) and (−1, −1) both use 13, and x = 1
      // inverts the decoded bit for the second.
      if (h == 1) ctx = v == 1 ? 13 : v == 0 ? 12 : 11;
      else if (h == 0) ctx = v == 0 ? 9 : 10, x = v == -1 ? 1 : 0;
      else ctx = v == -1 ? 13 : v == 0 ? 12 : 11, x = 1;
      SignContext[i] = uint8_t(ctx);
      SignXor[i] = uint8_t(x);
    }
  }
};

const TTables& Tables() {
  // Initialisation of a local static is thread-safe, so blocks decoded in parallel can share the
  // tables.
  static const TTables tables;
  return tables;
}

// Packs flag bits 1, 3, 4 and 6 into bits 0-3 and the sign nibble into bits 4-7. A negative N
// neighbour alone (0x102) gives 0x11, which means context 10 with the bit inverted.
inline uint32_t SignIndex(uint32_t f) noexcept {
  return ((f >> 1) & 1) | (((f >> 3) & 1) << 1) | (((f >> 4) & 1) << 2) | (((f >> 6) & 1) << 3) |
         (((f >> 8) & 0xF) << 4);
}

// Bits of a bypass segment: after a byte 0xFF the next byte gives 7 bits.
class TRawReader {
 public:
  void Init(const uint8_t* data, int32_t length) {
    FData = data;
    FLength = length;
    FPosition = 0;
    FByte = 0;
    FCount = 0;
  }
  int32_t Bit() noexcept {
    if (FCount == 0) {
      // Looks at the previous byte before it is replaced. Init sets it to 0, so a segment's first
      // byte gives all 8 bits; past the end the reader supplies 1-bits without limit.
      const bool stuffed = FByte == 0xFF;
      FByte = FPosition < FLength ? FData[FPosition++] : 0xFF;
      FCount = stuffed ? 7 : 8;
    }
    --FCount;
    return int32_t((FByte >> FCount) & 1);
  }

 private:
  const uint8_t* FData = nullptr;
  int32_t FLength = 0;
  int32_t FPosition = 0;
  uint32_t FByte = 0;
  int32_t FCount = 0;
};

// State of one code-block across its passes: flags and contexts carry over from segment to
// segment, while the bit source is restarted for each.
class TJPXCoefficientBitModel {
 public:
  TJPXCoefficientBitModel(int32_t width, int32_t height, int32_t orientation, int32_t style, int32_t* out)
      : FWidth(width),
        FHeight(height),
        FStride(width + 2),
        FStyle(style),
        FZero(Tables().Zero[orientation]),
        FOut(out) {
    // A frame one sample wide surrounds the block, so SetSignificant can write to all eight
    // neighbours at the edges without bounds tests.
    FFlags.assign(size_t(FStride) * size_t(height + 2), 0);
    std::memset(out, 0, sizeof(int32_t) * size_t(width) * size_t(height));
    ResetContexts();
  }

  void ResetContexts() noexcept {
    std::memset(FContexts, 0, sizeof(FContexts));
    // A context byte is the state index times 2 with the more probable symbol in bit 0. State 46
    // leads only to itself, so the uniform context never adapts.
    FContexts[0] = 4 << 1;
    FContexts[kCtxRun] = 3 << 1;
    FContexts[kCtxUniform] = 46 << 1;
  }

  // Leaves the contexts alone; only kStyleReset returns them to their initial values between
  // passes. The bytes must stay alive while the segment's passes run.
  void StartSegment(const uint8_t* data, int32_t length, bool raw) {
    FRaw = raw;
    if (raw) FRawReader.Init(data, length);
    else FMQ = TArithmeticState(std::span<const uint8_t>(data, size_t(length)));
  }

  void Pass(int32_t type, int32_t plane) {
    if (type == 0) FRaw ? Significance<true>(plane) : Significance<false>(plane);
    else if (type == 1) FRaw ? Refinement<true>(plane) : Refinement<false>(plane);
    else Cleanup(plane);
    if (FStyle & kStyleReset) ResetContexts();
  }

  void SegmentationSymbol() {
    // These decisions carry no coefficient, but they must be consumed for the next pass to start
    // at the right place in the stream.
    for (int32_t i = 0; i < 4; ++i) Decode(kCtxUniform);
  }

 private:
  __attribute__((always_inline)) inline int32_t Decode(int32_t ctx) noexcept { return FMQ.DecodeByte(FContexts[ctx]); }
  inline uint32_t* Flag(int32_t x, int32_t y) noexcept { return &FFlags[size_t(y + 1) * size_t(FStride) + size_t(x + 1)]; }
  inline uint32_t Masked(uint32_t f, int32_t y) const noexcept {
    // The row below belongs to the next stripe, and causal contexts must not depend on it.
    return ((FStyle & kStyleVerticalCausal) && (y & 3) == 3) ? (f & ~kBelow) : f;
  }

  // Makes (x, y) significant with the given sign.
  __attribute__((always_inline)) inline void SetSignificant(uint32_t* f, int32_t negative) noexcept {
    // Each neighbour records this sample from its own side: the one above sees it as S, the one to
    // the left as E. The stride is made signed before negation, because a negated size_t would
    // wrap.
    const size_t s = size_t(FStride);
    *f |= kSig;
    f[-1 - long(s)] |= kSigSE;
    f[-long(s)] |= kSigS | (negative ? kNegS : 0);
    f[1 - long(s)] |= kSigSW;
    f[-1] |= kSigE | (negative ? kNegE : 0);
    f[1] |= kSigW | (negative ? kNegW : 0);
    f[s - 1] |= kSigNE;
    f[s] |= kSigN | (negative ? kNegN : 0);
    f[s + 1] |= kSigNW;
  }

  __attribute__((always_inline)) inline int32_t DecodeSign(uint32_t f) noexcept {
    const uint32_t i = SignIndex(f);
    // The table predicts the sign and the decoded bit says whether the prediction holds; a result
    // of 1 means negative.
    return Decode(Tables().SignContext[i]) ^ Tables().SignXor[i];
  }

  template <bool Raw>
  void Significance(int32_t plane) {
    const int32_t start = int32_t(3u << plane);  // 1.5 × 2^plane in half units
    for (int32_t y0 = 0; y0 < FHeight; y0 += 4) {
      const int32_t y1 = y0 + 4 < FHeight ? y0 + 4 : FHeight;
      for (int32_t x = 0; x < FWidth; ++x) {
        uint32_t* f = Flag(x, y0);
        for (int32_t y = y0; y < y1; ++y, f += FStride) {
          const uint32_t m = Masked(*f, y);
          // Flags are read afresh for each sample, so one that became significant earlier in this
          // pass already brings its later neighbours into it.
          if ((m & kSig) || !(m & 0xFF)) continue;
          int32_t bit;
          if constexpr (Raw) bit = FRawReader.Bit();
          else bit = Decode(FZero[m & 0xFF]);
          if (bit) {
            int32_t negative;
            if constexpr (Raw) negative = FRawReader.Bit();
            else negative = DecodeSign(m);
            SetSignificant(f, negative);
            FOut[size_t(y) * size_t(FWidth) + size_t(x)] = negative ? -start : start;
          }
          *f |= kVisit;
        }
      }
    }
  }

  template <bool Raw>
  void Refinement(int32_t plane) {
    // Half of the plane's weight, in the same half units. A sample found at plane 2 starts at 12
    // (6.0); at plane 1 the step is 2, so bit 1 gives 14 (7.0) and bit 0 gives 10 (5.0).
    const int32_t step = 1 << plane;
    for (int32_t y0 = 0; y0 < FHeight; y0 += 4) {
      const int32_t y1 = y0 + 4 < FHeight ? y0 + 4 : FHeight;
      for (int32_t x = 0; x < FWidth; ++x) {
        uint32_t* f = Flag(x, y0);
        for (int32_t y = y0; y < y1; ++y, f += FStride) {
          const uint32_t m = Masked(*f, y);
          // A significant sample with kVisit set was found in this very plane, so its bit here is
          // already known.
          if ((m & (kSig | kVisit)) != kSig) continue;
          int32_t bit;
          if constexpr (Raw) bit = FRawReader.Bit();
          else bit = Decode((m & kRefined) ? 16 : (m & 0xFF) ? 15 : 14);
          *f |= kRefined;
          int32_t& v = FOut[size_t(y) * size_t(FWidth) + size_t(x)];
          // The change applies to the magnitude. It cannot reach zero, since the steps of all
          // lower planes add up to less than the starting value, so the sign of v stays reliable.
          const int32_t delta = bit ? step : -step;
          v = v < 0 ? v - delta : v + delta;
        }
      }
    }
  }

  void Cleanup(int32_t plane) {
    const int32_t start = int32_t(3u << plane);
    for (int32_t y0 = 0; y0 < FHeight; y0 += 4) {
      const int32_t y1 = y0 + 4 < FHeight ? y0 + 4 : FHeight;
      for (int32_t x = 0; x < FWidth; ++x) {
        uint32_t* column = Flag(x, y0);
        int32_t y = y0;
        // Run mode needs a full stripe of four rows; a shorter last stripe is decoded sample by
        // sample.
        if (y1 - y0 == 4) {
          const size_t s = size_t(FStride);
          const uint32_t a = column[0], b = column[s], c = column[2 * s], d = Masked(column[3 * s], y0 + 3);
          if (!((a | b | c | d) & (kSig | kVisit | 0xFF))) {
            // A 0 leaves all four samples zero. Skipping the clearing loop is fine, as the test
            // above found no kVisit in the column.
            if (!Decode(kCtxRun)) continue;
            // Two bits, high one first, give the first significant row. With r = 2, rows 0 and 1
            // stay zero, row 2 reads its sign at once and the loop below resumes at row 3.
            int32_t r = Decode(kCtxUniform) << 1;
            r |= Decode(kCtxUniform);
            y = y0 + r;
            uint32_t* f = column + size_t(r) * s;
            const int32_t negative = DecodeSign(Masked(*f, y));
            SetSignificant(f, negative);
            FOut[size_t(y) * size_t(FWidth) + size_t(x)] = negative ? -start : start;
            ++y;
          }
        }
        uint32_t* f = column + size_t(y - y0) * size_t(FStride);
        for (; y < y1; ++y, f += FStride) {
          const uint32_t m = Masked(*f, y);
          if (m & (kSig | kVisit)) continue;
          if (Decode(FZero[m & 0xFF])) {
            const int32_t negative = DecodeSign(m);
            SetSignificant(f, negative);
            FOut[size_t(y) * size_t(FWidth) + size_t(x)] = negative ? -start : start;
          }
        }
        f = column;
        // Cleanup is the last pass of a plane, so the marks are removed for the next one.
        for (int32_t yy = y0; yy < y1; ++yy, f += FStride) *f &= ~kVisit;
      }
    }
  }

  int32_t FWidth, FHeight, FStride, FStyle;
  const uint8_t* FZero;
  int32_t* FOut;
  std::vector<uint32_t> FFlags;
  uint8_t FContexts[19];
  TArithmeticState FMQ;
  TRawReader FRawReader;
  bool FRaw = false;
};

}  // namespace

// The number of passes a segment can hold when its first pass is `start`. Under bypass, passes 0-9
// share one segment (start 4 leaves 6); then raw pairs alternate with single cleanup passes: 10
// gives 2, 12 gives 1.
int32_t SegmentCapacity(int32_t style, int32_t start) noexcept {
  if (style & kStyleTermAll) return 1;
  if (style & kStyleBypass) {
    if (start < 10) return 10 - start;
    return (start - 10) % 3 == 0 ? 2 : 1;
  }
  return 1 << 20;
}

bool IsRawPass(int32_t style, int32_t pass) noexcept {
  // Pass 0 is a cleanup, so from 10 on the remainders 0, 1 and 2 are significance, refinement and
  // cleanup; the last stays arithmetic.
  return (style & kStyleBypass) && pass >= 10 && (pass - 10) % 3 != 2;
}

void DecodeCodeBlock(const uint8_t* data, const std::vector<TJPXCodewordSegment>& segments, int32_t width, int32_t height,
                     int32_t orientation, int32_t bitPlanes, int32_t style, int32_t* out) {
  TJPXCoefficientBitModel decoder(width, height, orientation, style, out);
  // The constructor has already zeroed `out`, so a block without bit planes yields zeros.
  if (bitPlanes <= 0) return;
  int32_t plane = bitPlanes - 1;
  int32_t type = 2;  // cleanup first
  int32_t pass = 0;
  int64_t offset = 0;
  for (const TJPXCodewordSegment& segment : segments) {
    if (segment.FPasses <= 0) continue;
    // Rawness is decided by the segment's first pass, so a segment must not mix raw and arithmetic
    // passes.
    decoder.StartSegment(data + offset, segment.FLength, IsRawPass(style, pass));
    offset += segment.FLength;
    for (int32_t i = 0; i < segment.FPasses; ++i) {
      // Passes beyond plane 0 are ignored.
      if (plane < 0) return;
      decoder.Pass(type, plane);
      // The top plane has only a cleanup pass and each lower one has three, so 3 bit planes take
      // at most 7 passes.
      if (type == 2) {
        if (style & kStyleSegmentation) decoder.SegmentationSymbol();
        type = 0;
        --plane;
      } else {
        ++type;
      }
      ++pass;
    }
  }
}

}  // namespace pdf::jpx

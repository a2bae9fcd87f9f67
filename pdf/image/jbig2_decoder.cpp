// JBIG2 decoding: segments, page information, generic, refinement, text and
// halftone regions, symbol and pattern dictionaries, Huffman tables.

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_filter_codecs.h"
#include "pdf/core/pdf_lexer.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/image/bigendian_reader.h"
#include "pdf/image/jbig2_huffman.h"
#include "pdf/image/jbig2_image.h"
#include "pdf/image/mq_decoder.h"

namespace pdf {

namespace {

// Any refusal: the whole decode gives no page.
class EJBIG2Refused : public EPDFAbortException {};
// The exception has a type of its own so that TextRegion can catch just the refusals of this
// decoder. DecodePage catches the base class, which also covers what the readers and codecs it
// calls may throw.
[[noreturn]] void Refuse() { throw EJBIG2Refused(); }

constexpr uint8_t FileHeader[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

// The low six bits of a segment's flag byte. Intermediate kinds leave their bitmap in the segment
// for a later refinement to use; immediate kinds are drawn on the page at once.
enum : uint8_t {
  stSymbolDictionary = 0,
  stIntermediateText = 4,
  stImmediateText = 6,
  stImmediateLosslessText = 7,
  stPatternDictionary = 16,
  stIntermediateHalftone = 20,
  stImmediateHalftone = 22,
  stImmediateLosslessHalftone = 23,
  stIntermediateGeneric = 36,
  stImmediateGeneric = 38,
  stImmediateLosslessGeneric = 39,
  stIntermediateRefinement = 40,
  stImmediateRefinement = 42,
  stImmediateLosslessRefinement = 43,
  stPageInformation = 48,
  stEndOfPage = 49,
  stEndOfStripe = 50,
  stEndOfFile = 51,
  stTables = 53,
};

// a * b for non-negative values, saturated at INT64_MAX.
int64_t MulSat(int64_t a, int64_t b) {
  // A negative factor also gives INT64_MAX. CheckWork then refuses the result, because no budget
  // is that large, where a wrapped product could have passed for a small amount of work.
  if (a < 0 || b < 0) return INT64_MAX;
  if (a != 0 && b > INT64_MAX / a) return INT64_MAX;
  return a * b;
}

// Bounds of one decode: the size of one bitmap, the bytes of all bitmaps and
// the pixels decoded or composed.
struct TBudget {
  int64_t MaxBitmapBytes = 0;
  // Falls with each new bitmap and is not raised when one is freed, so it bounds everything
  // allocated in one decode, not what is alive at a time.
  int64_t BytesLeft = 0;
  int64_t WorkLeft = 0;

  // Charges the work. CheckWork alone charges nothing: callers use it before they allocate, and
  // the routine that then decodes the pixels charges them here.
  void Work(int64_t pixels) {
    CheckWork(pixels);
    WorkLeft -= pixels;
  }
  // Refuses work that the budget cannot take, before anything is allocated for it.
  void CheckWork(int64_t pixels) const {
    if (pixels < 0 || pixels > WorkLeft) Refuse();
  }
  TJBIG2ImageRef NewBitmap(int64_t width, int64_t height) {
    const int64_t bytes = TJBIG2Image::ByteSize(width, height);
    // The 64 extra bytes stand for the object itself, so that bitmaps without pixels cost
    // something too: a million empty symbols still take 64,000,000 bytes of the budget.
    if (bytes < 0 || bytes > MaxBitmapBytes || bytes + 64 > BytesLeft) Refuse();
    BytesLeft -= bytes + 64;
    return std::make_shared<TJBIG2Image>(int32_t(width), int32_t(height));
  }
};

// --- Integer and symbol-ID decoding ------------------------------------------

struct TJBIG2ArithmeticIntContext {
  // Indexed by the nine-bit history of the bits decoded so far for the same integer, see
  // DecodeInt.
  uint8_t Cx[512] = {};
};

// T.88 A.2; false for the out-of-band value.
bool DecodeInt(TArithmeticState& mq, TJBIG2ArithmeticIntContext& context, int32_t& value) {
  // Decodes a sign, then up to five prefix bits that choose a range, then the value bits, highest
  // first. For example sign 0, prefix 1 0 and value bits 0101 give the second range with 4 bits
  // and offset 4, so 5 + 4 = 9; with sign 1 the result is -9.
  uint8_t* cx = context.Cx;
  // The history starts with a marker bit, so that histories of different length use different
  // contexts. Once it reaches 256 it keeps the last eight bits with bit 8 set, which holds the
  // index between 256 and 511, inside Cx.
  uint32_t prev = 1;
#define JBIG2_INT_BIT(d)                                                                          \
  do {                                                                                            \
    d = mq.Decode(cx, prev);                                                                      \
    prev = prev < 256 ? ((prev << 1) | uint32_t(d)) : ((((prev << 1) | uint32_t(d)) & 511) | 256); \
  } while (0)
  int32_t s, d;
  JBIG2_INT_BIT(s);
  // Five prefix bits of 1 select this last range. The ranges join without gaps: 0 to 3, 4 to 19,
  // 20 to 83, 84 to 339, 340 to 4435, and from 4436 on.
  int32_t bits = 32, offset = 4436;
  static constexpr int32_t Bits[5] = {2, 4, 6, 8, 12}, Offsets[5] = {0, 4, 20, 84, 340};
  for (int32_t k = 0; k < 5; ++k) {
    JBIG2_INT_BIT(d);
    if (!d) {
      bits = Bits[k], offset = Offsets[k];
      break;
    }
  }
  uint32_t v = 0;
  for (int32_t i = 0; i < bits; ++i) {
    JBIG2_INT_BIT(d);
    v = (v << 1) | uint32_t(d);
  }
#undef JBIG2_INT_BIT
  // In 32 bits, as the reference decoders have it: only damaged data (or
  // data that ended early) reach beyond, and wrap around.
  const uint32_t magnitude = v + uint32_t(offset);
  // Minus zero is of no use as a number, so the coding takes it as the out-of-band value. Callers
  // use it as the end of a list or refuse it.
  if (s && magnitude == 0) {
    value = 0;
    return false;
  }
  value = int32_t(s ? 0u - magnitude : magnitude);
  return true;
}

// The arithmetic decoding state of one segment.
struct TJBIG2Decoder {
  // There is one context byte for every value a context can take: 16 bits for generic template 0,
  // and at most 13 for refinement. All of them start at zero for each segment.
  explicit TJBIG2Decoder(std::span<const uint8_t> data) : Mq(data), Gb(65536, 0), Gr(65536, 0) {}
  TArithmeticState Mq;
  std::vector<uint8_t> Gb, Gr;
  TJBIG2ArithmeticIntContext Iaai, Iadh, Iads, Iadt, Iadw, Iaex, Iafs, Iait, Iardh, Iardw, Iardx, Iardy, Iari;
  std::vector<uint8_t> Iaid;
  int32_t IdLength = 0;

  void SetIdLength(int32_t length) {
    // Id() walks a binary tree from index 1 and reads at indexes below 2^length, so the array has
    // exactly one entry for each node plus the unused entry 0. This must be called before the
    // first Id().
    IdLength = length;
    Iaid.assign(size_t(1) << length, 0);
  }
  int32_t Int(TJBIG2ArithmeticIntContext& context) {
    int32_t v;
    // For values that must be numbers. Where the out-of-band value ends a list, as with the strip
    // and width deltas, the callers use DecodeInt directly.
    if (!DecodeInt(Mq, context, v)) Refuse();
    return v;
  }
  // T.88 A.3.
  uint32_t Id() {
    // The leading 1 marks the depth in the tree and is taken off at the end. With a length of 3
    // and the bits 1, 0, 1 the index runs 1, 3, 6, 13, and 13 - 8 gives ID 5. A length of 0 reads
    // nothing and gives ID 0.
    uint32_t prev = 1;
    for (int32_t i = 0; i < IdLength; ++i) prev = (prev << 1) | uint32_t(Mq.Decode(Iaid.data(), prev));
    return prev - (uint32_t(1) << IdLength);
  }
};

// Smallest n with 2^n >= count.
int32_t CodeLength(int64_t count) {
  // Counts of 0 and 1 give 0, so a single symbol or pattern needs no bits at all; 5 to 8 give 3
  // and 9 gives 4.
  int32_t n = 0;
  while ((int64_t(1) << n) < count) ++n;
  return n;
}

// --- Generic region decoding ---------------------------------------------------

struct TJBIG2GenericRegionParams {
  int32_t Template = 0;
  bool TPGDON = false;
  // Pairs of x and y offsets from the pixel being decoded. Template 0 uses four pairs, the others
  // the first one. The defaults are the nominal places of template 0, so callers with template 2
  // or 3 must set the first pair themselves.
  int8_t AT[8] = {3, -1, -3, -1, 2, -2, -2, -2};
  // Pixels that are set here are not decoded and come out white. The bitmap is borrowed, and null
  // means that every pixel is decoded.
  const TJBIG2Image* Skip = nullptr;
};

// When the adaptive pixels stand at these places, NominalContext already picks them up from the
// rows above, and DecodeGeneric can take the faster form.
constexpr int8_t NominalAT[4][8] = {
    {3, -1, -3, -1, 2, -2, -2, -2}, {3, -1, 0, 0, 0, 0, 0, 0}, {2, -1, 0, 0, 0, 0, 0, 0}, {2, -1, 0, 0, 0, 0, 0, 0}};
constexpr int32_t ATCount[4] = {4, 1, 1, 1};
// Context bits that hold the adaptive pixels.
constexpr int32_t ATBits[4][4] = {{4, 10, 11, 15}, {3, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}};
// The context, per template, of the one bit that tells whether typical prediction switches on or
// off at a row. It shares the array with the pixel contexts.
constexpr uint32_t SLTPContext[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

// Four bytes around byte b of a row: pixel 8b + k is bit 23 - k.
inline uint32_t Window(const uint8_t* row, int64_t stride, int64_t b) noexcept {
  // Bytes beyond either end of the row count as zero, so contexts at the left and right edge see
  // white pixels and no read leaves the row.
  uint32_t w = 0;
  if (b >= 1) w |= uint32_t(row[b - 1]) << 24;
  w |= uint32_t(row[b]) << 16;
  if (b + 1 < stride) w |= uint32_t(row[b + 1]) << 8;
  if (b + 2 < stride) w |= uint32_t(row[b + 2]);
  return w;
}

// The nominal context of pixel 8b + i from the windows of the two rows above
// and the pixels to its left.
template <int T>
inline uint32_t NominalContext(uint32_t w1, uint32_t w2, uint32_t current, int32_t i) noexcept {
  // The row two above gives pixels x-2 to x+2 in bits 15 to 11, the row above x-3 to x+3 in bits
  // 10 to 4, and the four pixels to the left fill bits 3 to 0. The nominal adaptive pixel (3, -1)
  // therefore lands in bit 4 and (-3, -1) in bit 10, which is what ATBits says. The other
  // templates follow the same plan with fewer pixels.
  if constexpr (T == 0) {
    return (((w2 >> (21 - i)) & 0x1F) << 11) | (((w1 >> (20 - i)) & 0x7F) << 4) | (current & 0xF);
  } else if constexpr (T == 1) {
    return (((w2 >> (21 - i)) & 0xF) << 9) | (((w1 >> (20 - i)) & 0x3F) << 3) | (current & 0x7);
  } else if constexpr (T == 2) {
    return (((w2 >> (22 - i)) & 0x7) << 7) | (((w1 >> (21 - i)) & 0x1F) << 2) | (current & 0x3);
  } else {
    return (((w1 >> (21 - i)) & 0x3F) << 4) | (current & 0xF);
  }
}

// Decodes one bitmap row by row, a byte of pixels at a time. Template, nominal adaptive pixels and
// skipping are compile-time switches, so the inner loop carries no test for a feature that is not
// in use. The bitmap must be white on entry.
template <int T, bool Nominal, bool UseSkip>
void DecodeGenericT(TArithmeticState& state, uint8_t* gb, TJBIG2Image& image, const TJBIG2GenericRegionParams& p) {
  // Works on a local copy of the coder, which is written back at the end. Without that last step
  // the next bitmap coded in the same segment would start from the wrong place.
  TArithmeticState mq = state;
  const int32_t width = image.Width(), height = image.Height();
  const int64_t stride = image.Stride();
  // Stands in for the rows above the first one, which count as white.
  std::vector<uint8_t> zeros(size_t(stride) + 1, 0);
  // The context bits of the adaptive pixels. When these pixels have been moved, the nominal values
  // are cleared from the context and the pixels at the real places put in.
  uint32_t atMask = 0;
  for (int32_t k = 0; k < ATCount[T]; ++k) atMask |= 1u << ATBits[T][k];
  int32_t ltp = 0;
  const TJBIG2Image* skip = p.Skip;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = image.Row(y);
    if (p.TPGDON) {
      // The decoded bit does not say whether this row is typical but whether that changes, so bits
      // 1, 0, 1 mean copied, copied, decoded. A copied row takes no further data; row 0 has
      // nothing above it and stays white.
      ltp ^= mq.Decode(gb, SLTPContext[T]);
      if (ltp) {
        if (y > 0) std::memcpy(row, image.Row(y - 1), size_t(stride));
        continue;
      }
    }
    const uint8_t* r1 = y >= 1 ? image.Row(y - 1) : zeros.data();
    const uint8_t* r2 = y >= 2 ? image.Row(y - 2) : zeros.data();
    uint32_t current = 0;
    for (int64_t b = 0; b < stride; ++b) {
      const uint32_t w1 = Window(r1, stride, b);
      const uint32_t w2 = T == 3 ? 0 : Window(r2, stride, b);
      // The last byte of a row may hold fewer pixels: with a width of 20, byte 2 gives 4. Decoding
      // all eight would take bits from the coder that belong to the next row.
      const int32_t n = int32_t(std::min<int64_t>(8, width - b * 8));
      for (int32_t i = 0; i < n; ++i) {
        const int64_t x = b * 8 + i;
        int32_t bit = 0;
        // A skipped pixel takes nothing from the data, yet it is still shifted into the history as
        // a 0, so that the pixels after it see the right neighbours.
        if (!UseSkip || !skip->GetPixel(x, y)) {
          uint32_t cx = NominalContext<T>(w1, w2, current, i);
          if constexpr (!Nominal) {
            cx &= ~atMask;
            for (int32_t k = 0; k < ATCount[T]; ++k) {
              cx |= uint32_t(image.GetPixel(x + p.AT[2 * k], int64_t(y) + p.AT[2 * k + 1])) << ATBits[T][k];
            }
          }
          bit = mq.Decode(gb, cx);
        }
        current = (current << 1) | uint32_t(bit);
        if constexpr (!Nominal) {
          // An adaptive pixel may lie on this row, even in this very byte, so a black pixel must
          // be in the image before the next one is decoded. The nominal form looks left through
          // the history alone and can write the whole byte at the end.
          if (bit) row[b] = uint8_t(row[b] | (0x80 >> i));
        }
      }
      // The byte's pixels are the low bits of the pixels to the left.
      row[b] = uint8_t(current << (8 - n));
    }
  }
  state = mq;
}

// Charges the pixels to the budget, then picks the form of DecodeGenericT that fits. The coder and
// the contexts belong to the caller, who may pass the same ones for several bitmaps to go on with
// what was learned.
void DecodeGeneric(TArithmeticState& mq, uint8_t* gb, TJBIG2Image& image, const TJBIG2GenericRegionParams& p, TBudget& budget) {
  budget.Work(int64_t(image.Width()) * image.Height());
  const int32_t t = p.Template & 3;
  bool nominal = true;
  // Compares just the pairs the template uses, two numbers for each, so leftovers of the other
  // pairs cannot spoil the fast form.
  for (int32_t k = 0; k < ATCount[t] * 2; ++k) nominal = nominal && p.AT[k] == NominalAT[t][k];
  // With a skip bitmap the adaptive pixels are always read one by one; that is also right for
  // nominal places, just slower.
  if (p.Skip) {
    switch (t) {
      case 0: DecodeGenericT<0, false, true>(mq, gb, image, p); break;
      case 1: DecodeGenericT<1, false, true>(mq, gb, image, p); break;
      case 2: DecodeGenericT<2, false, true>(mq, gb, image, p); break;
      default: DecodeGenericT<3, false, true>(mq, gb, image, p); break;
    }
    return;
  }
  // Even cases are nominal, odd ones have moved pixels: template 2 with a moved pixel gives 2 * 2
  // + 1 = 5.
  switch (t * 2 + (nominal ? 0 : 1)) {
    case 0: DecodeGenericT<0, true, false>(mq, gb, image, p); break;
    case 1: DecodeGenericT<0, false, false>(mq, gb, image, p); break;
    case 2: DecodeGenericT<1, true, false>(mq, gb, image, p); break;
    case 3: DecodeGenericT<1, false, false>(mq, gb, image, p); break;
    case 4: DecodeGenericT<2, true, false>(mq, gb, image, p); break;
    case 5: DecodeGenericT<2, false, false>(mq, gb, image, p); break;
    case 6: DecodeGenericT<3, true, false>(mq, gb, image, p); break;
    default: DecodeGenericT<3, false, false>(mq, gb, image, p); break;
  }
}

// MMR (T.6 two-dimensional) data of a bitmap through the fax decoder; rows
// that the data lack stay white.
void DecodeMMR(std::span<const uint8_t> data, TJBIG2Image& image, TBudget& budget) {
  // An empty bitmap takes no data and no budget, and the fax decoder is not asked for zero
  // columns.
  if (image.Width() == 0 || image.Height() == 0) return;
  if (image.Width() > PDFMaxCCITTColumns) Refuse();
  budget.Work(int64_t(image.Width()) * image.Height());
  TPDFCCITTFaxParameters parameters;
  // A negative K selects pure two-dimensional coding. BlackIs1 below makes the fax rows use 1 for
  // black, as the bitmaps here do.
  parameters.K = -1;
  parameters.Columns = image.Width();
  parameters.Rows = image.Height();
  parameters.EndOfBlock = true;
  parameters.BlackIs1 = true;
  parameters.EncodedByteAlign = false;
  TPDFByteArray rows;
  try {
    // The output may exceed the bitmap by one row at most. Rows beyond the bitmap are dropped by
    // the copy below.
    rows = PDFCCITTFaxDecode(data, parameters, int64_t(image.Data().size()) + image.Stride());
  } catch (const EPDFAbortException&) {
    Refuse();
  }
  const size_t n = std::min(rows.size(), image.Data().size());
  std::memcpy(image.Data().data(), rows.data(), n);
  // Clears the bits after the last pixel of each row. For a width of 13, 13 & 7 is 5 and the mask
  // is 0xF8, which keeps the five pixels of the last byte.
  if (image.Width() & 7) {
    const uint8_t mask = uint8_t(0xFF << (8 - (image.Width() & 7)));
    for (int32_t y = 0; y < image.Height(); ++y) image.Row(y)[image.Stride() - 1] &= mask;
  }
}

// Where MMR data ends: the byte after its end-of-block code (two EOL codes);
// the whole data when it has none.
size_t MMREnd(std::span<const uint8_t> data) {
  // Slides a window of 24 bits over the data one bit at a time, as the code need not start on a
  // byte boundary. If its last bit is bit 30, in byte 3, the result is (30 + 8) / 8 = 4, the next
  // whole byte. HalftoneRegion needs this to find where the next plane starts.
  const size_t bits = data.size() * 8;
  uint32_t window = 0;
  for (size_t i = 0; i < bits; ++i) {
    window = ((window << 1) | ((data[i >> 3] >> (7 - (i & 7))) & 1)) & 0xFFFFFF;
    // The test on i waits until 24 real bits are in the window, so the zeros it starts with are
    // not taken for part of the code.
    if (i >= 23 && window == 0x001001) return (i + 8) / 8;
  }
  return data.size();
}

// --- Refinement ----------------------------------------------------------------

struct TJBIG2RefinementParams {
  int32_t Template = 0;
  // The first pair is an offset in the bitmap being decoded, the second one in the reference. Just
  // template 0 reads them.
  int8_t AT[4] = {-1, -1, -1, -1};
  bool TPGRON = false;
  const TJBIG2Image* Reference = nullptr;
  // Where the reference lies relative to the new bitmap: pixel x, y is compared with reference
  // pixel x - Dx, y - Dy. With a Dx of 2, column 5 looks at reference column 3.
  int32_t Dx = 0, Dy = 0;
};

inline uint32_t RefineContext(const TJBIG2Image& t, const TJBIG2Image& r, const TJBIG2RefinementParams& p, int64_t x,
                              int64_t y) noexcept {
  const int64_t rx = x - p.Dx, ry = y - p.Dy;
  // Template 0 makes 13 bits, four from the new bitmap and nine from the reference; template 1
  // makes ten, four and six. The reference pixels below and to the right can be used because the
  // reference is complete, while the new bitmap gives just what is already decoded.
  if (p.Template == 0) {
    return uint32_t(t.GetPixel(x - 1, y)) | uint32_t(t.GetPixel(x + 1, y - 1)) << 1 |
           uint32_t(t.GetPixel(x, y - 1)) << 2 | uint32_t(t.GetPixel(x + p.AT[0], y + p.AT[1])) << 3 |
           uint32_t(r.GetPixel(rx + 1, ry + 1)) << 4 | uint32_t(r.GetPixel(rx, ry + 1)) << 5 |
           uint32_t(r.GetPixel(rx - 1, ry + 1)) << 6 | uint32_t(r.GetPixel(rx + 1, ry)) << 7 |
           uint32_t(r.GetPixel(rx, ry)) << 8 | uint32_t(r.GetPixel(rx - 1, ry)) << 9 |
           uint32_t(r.GetPixel(rx + 1, ry - 1)) << 10 | uint32_t(r.GetPixel(rx, ry - 1)) << 11 |
           uint32_t(r.GetPixel(rx + p.AT[2], ry + p.AT[3])) << 12;
  }
  return uint32_t(t.GetPixel(x - 1, y)) | uint32_t(t.GetPixel(x + 1, y - 1)) << 1 |
         uint32_t(t.GetPixel(x, y - 1)) << 2 | uint32_t(t.GetPixel(x - 1, y - 1)) << 3 |
         uint32_t(r.GetPixel(rx + 1, ry + 1)) << 4 | uint32_t(r.GetPixel(rx, ry + 1)) << 5 |
         uint32_t(r.GetPixel(rx + 1, ry)) << 6 | uint32_t(r.GetPixel(rx, ry)) << 7 |
         uint32_t(r.GetPixel(rx - 1, ry)) << 8 | uint32_t(r.GetPixel(rx, ry - 1)) << 9;
}

// T.88 6.3.5, with typical prediction when TPGRON is set.
void DecodeRefinement(TArithmeticState& state, uint8_t* gr, TJBIG2Image& image, const TJBIG2RefinementParams& p,
                      TBudget& budget) {
  // A refined pixel counts as four, since its context is gathered pixel by pixel. RefinementRegion
  // checks with the same factor before it allocates, and the two should stay equal.
  budget.Work(MulSat(MulSat(image.Width(), image.Height()), 4));
  TArithmeticState mq = state;
  const TJBIG2Image& ref = *p.Reference;
  int32_t ltp = 0;
  const uint32_t sltp = p.Template == 0 ? 0x100 : 0x040;
  for (int32_t y = 0; y < image.Height(); ++y) {
    if (p.TPGRON) ltp ^= mq.Decode(gr, sltp);
    uint8_t* row = image.Row(y);
    for (int32_t x = 0; x < image.Width(); ++x) {
      int32_t bit;
      if (ltp) {
        const int64_t rx = int64_t(x) - p.Dx, ry = int64_t(y) - p.Dy;
        int32_t sum = 0;
        // On a typical row, a pixel whose nine reference neighbours all agree takes their colour
        // without using data: a sum of 0 gives white, 9 gives black. Any other sum, such as 5,
        // means an edge is near and the pixel is decoded as usual.
        for (int32_t j = -1; j <= 1; ++j)
          for (int32_t i = -1; i <= 1; ++i) sum += ref.GetPixel(rx + i, ry + j);
        if (sum == 0 || sum == 9) {
          bit = sum ? 1 : 0;
        } else {
          bit = mq.Decode(gr, RefineContext(image, ref, p, x, y));
        }
      } else {
        bit = mq.Decode(gr, RefineContext(image, ref, p, x, y));
      }
      // Just black pixels are written, so the bitmap must be white on entry.
      if (bit) row[x >> 3] = uint8_t(row[x >> 3] | (0x80 >> (x & 7)));
    }
  }
  state = mq;
}

// --- Segments --------------------------------------------------------------------

struct TJBIG2RegionSegmentInfo {
  int32_t Width = 0, Height = 0, X = 0, Y = 0;
  int32_t Op = 0;
};

TJBIG2RegionSegmentInfo ReadRegionInfo(TBigEndianStreamReader& reader) {
  // Four numbers of four bytes each and one flag byte make 17.
  if (reader.Remaining() < 17) Refuse();
  TJBIG2RegionSegmentInfo info;
  const uint32_t width = reader.ReadUInt32(), height = reader.ReadUInt32();
  if (width > INT32_MAX || height > INT32_MAX) Refuse();
  info.Width = int32_t(width);
  info.Height = int32_t(height);
  // Positions are taken as signed, so 0xFFFFFFFF means -1, one pixel left of the page. Sizes above
  // INT32_MAX have been refused by now.
  info.X = int32_t(reader.ReadUInt32());
  info.Y = int32_t(reader.ReadUInt32());
  info.Op = reader.ReadByte() & 7;
  return info;
}

struct TJBIG2SegmentHeader {
  // One segment with its header, its data and what it produced. ReadSegmentHeader fills the first
  // part, ResolveData the data, and the method for its type leaves results for the segments that
  // refer to it.
  uint32_t Number = 0;
  uint8_t Type = 0;
  std::vector<uint32_t> Referred;
  // 0xFFFFFFFF stands for a length the encoder did not know; see ResolveData.
  uint32_t DataLength = 0;
  // Points into the bytes given to ReadStream, which must stay alive as long as the segments are
  // in use.
  std::span<const uint8_t> Data;
  // What the segment leaves for later ones.
  std::vector<TJBIG2ImageRef> Symbols;   // exported symbols, or patterns
  TJBIG2ImageRef Region;                 // an intermediate region
  TJBIG2RegionSegmentInfo Info;
  std::shared_ptr<TJBIG2HuffmanTable> Table;
  std::vector<uint8_t> RetainedGb, RetainedGr;  // retained bitmap contexts
  bool Retained = false;
};

// The text region decoding parameters (T.88 Table 9).
struct TJBIG2TextRegionParams {
  bool Huffman = false;
  bool Refine = false;
  int32_t LogStrips = 0;
  int32_t Corner = 1;
  bool Transposed = false;
  int32_t Op = 0;
  bool DefaultPixel = false;
  // A signed amount added to every distance between two instances of a strip.
  int32_t DsOffset = 0;
  int32_t RTemplate = 0;
  int8_t RAT[4] = {-1, -1, -1, -1};
  uint32_t Instances = 0;
  // Borrowed tables, either standard ones or ones owned by referred segments. They are set for
  // Huffman coding and stay null for arithmetic coding, where DecodeText does not touch them.
  const TJBIG2HuffmanTable *FS = nullptr, *DS = nullptr, *DT = nullptr, *RDW = nullptr, *RDH = nullptr,
                           *RDX = nullptr, *RDY = nullptr, *RSize = nullptr;
  const TJBIG2HuffmanTable* SymbolCodes = nullptr;  // null: fixed-length IDs of SymbolCodeLength bits
  int32_t SymbolCodeLength = 0;
};

// The corner of a symbol that its decoded position names. DecodeText turns it into the top left
// corner before it draws.
enum TCorner : int32_t { jbcBottomLeft = 0, jbcTopLeft = 1, jbcBottomRight = 2, jbcTopRight = 3 };

// Carries one decode from the first byte to the page. ReadStream runs first for the globals, then
// for the page's own data; each segment is read, located, stored and handed to Process.
// Dictionaries, tables and intermediate regions leave their results in the stored segment, where
// later ones reach them through Find. Immediate regions go to FPage through ComposeOnPage. All
// bitmaps and pixel work are charged to FBudget.
class TDecodeRun {
 public:
  explicit TDecodeRun(TBudget budget) : FBudget(budget) {}

  void ReadStream(std::span<const uint8_t> data, bool global);
  // Null when no page information segment has been read.
  TJBIG2ImageRef Page() const { return FPage; }

 private:
  void ReadSegmentHeader(TBigEndianStreamReader& reader, TJBIG2SegmentHeader& segment);
  void ResolveData(TBigEndianStreamReader& reader, TJBIG2SegmentHeader& segment);
  void Process(TJBIG2SegmentHeader& segment);
  TJBIG2SegmentHeader* Find(uint32_t number);

  void PageInformation(TJBIG2SegmentHeader& segment);
  void EndOfStripe(TJBIG2SegmentHeader& segment);
  void GenericRegion(TJBIG2SegmentHeader& segment);
  void RefinementRegion(TJBIG2SegmentHeader& segment);
  void SymbolDictionary(TJBIG2SegmentHeader& segment);
  void TextRegion(TJBIG2SegmentHeader& segment);
  void PatternDictionary(TJBIG2SegmentHeader& segment);
  void HalftoneRegion(TJBIG2SegmentHeader& segment);

  void ComposeOnPage(const TJBIG2Image& region, const TJBIG2RegionSegmentInfo& info);
  void DecodeText(TJBIG2Decoder* arith, TJBIG2BitReader* bits, TJBIG2Image& region,
                  const std::vector<TJBIG2ImageRef>& symbols, const TJBIG2TextRegionParams& p);
  TJBIG2ImageRef RefineHuffman(TJBIG2BitReader& bits, std::vector<uint8_t>& gr, const TJBIG2Image& reference,
                               int32_t width, int32_t height, int32_t dx, int32_t dy, int32_t rtemplate,
                               const int8_t* rat, int64_t bmsize);
  std::vector<const TJBIG2HuffmanTable*> ReferredTables(const TJBIG2SegmentHeader& segment);

  TBudget FBudget;
  // These lists own the segments, and the maps below hold plain pointers to them. Each segment
  // sits in its own allocation, so the pointers stay good while the lists grow.
  std::vector<std::unique_ptr<TJBIG2SegmentHeader>> FGlobals, FSegments;
  std::map<uint32_t, TJBIG2SegmentHeader*> FGlobalIndex, FIndex;
  TJBIG2ImageRef FPage;
  bool FPageDefaultPixel = false;
  // Set for a striped page that does not give its height. Such a page starts without rows and
  // grows with the regions and stripe ends that come.
  bool FHeightUnknown = false;
  bool FEndOfPage = false;
  bool FGlobal = false;
  // The page is still all white: nothing has been drawn on it.
  bool FPageUntouched = false;
  // The operator a region is drawn with. Without the override flag T.88 asks
  // every region to carry the page's default operator; a stream whose region
  // says otherwise is drawn with the region's own, as other readers do.
  static int32_t RegionOperator(const TJBIG2RegionSegmentInfo& info) { return info.Op; }
  // True when a region of this placement can be decoded straight into the
  // page: the page is untouched and white, the region covers it exactly and
  // its operator leaves a white target as the region.
  // An immediate region on a page of known size: false when none of it lies
  // on the page (it is then not decoded at all); with CutRows its rows below
  // the page's bottom are left out (decoding goes row by row from the top, so
  // the rows above come out the same).
  bool FitToPage(TJBIG2RegionSegmentInfo& info, bool intermediate, bool cutRows) const {
    // Without a page of known height there is nothing to compare with, and an intermediate region
    // is not placed on the page at all, so both are decoded in full.
    if (!FPage || FHeightUnknown || intermediate) return true;
    const int64_t x = info.X, y = info.Y;
    if (x >= FPage->Width() || y >= FPage->Height() || x + info.Width <= 0 || y + info.Height <= 0) return false;
    // A region of 20 rows at Y 90 on a page of 100 rows is cut to 10. With a negative Y the
    // difference is larger than the page height, so the rows that reach the page are all kept.
    if (cutRows) info.Height = int32_t(std::min<int64_t>(info.Height, FPage->Height() - y));
    return true;
  }
  bool DecodesIntoPage(const TJBIG2RegionSegmentInfo& info, bool intermediate) const {
    if (!FPage || !FPageUntouched || FHeightUnknown || intermediate) return false;
    const int32_t op = RegionOperator(info);
    // AND would leave a white page white and XNOR would invert the region, so a region with either
    // of these needs a bitmap of its own.
    return info.X == 0 && info.Y == 0 && info.Width == FPage->Width() && info.Height == FPage->Height() &&
           (op == jcoOr || op == jcoXor || op == jcoReplace);
  }
};

TJBIG2SegmentHeader* TDecodeRun::Find(uint32_t number) {
  // The page's own segments come first, so one of them hides a global segment with the same
  // number. While the globals are being read just the globals are searched. The result is null for
  // a number nobody has, and the caller decides whether that matters.
  if (!FGlobal) {
    const auto found = FIndex.find(number);
    if (found != FIndex.end()) return found->second;
  }
  const auto found = FGlobalIndex.find(number);
  if (found != FGlobalIndex.end()) return found->second;
  return nullptr;
}

void TDecodeRun::ReadSegmentHeader(TBigEndianStreamReader& reader, TJBIG2SegmentHeader& segment) {
  // The shortest header: number 4, flags 1, count 1, one referred-to byte less form with none,
  // page 1 and length 4 make 11 bytes.
  if (reader.Remaining() < 11) Refuse();
  segment.Number = reader.ReadUInt32();
  const uint8_t flags = reader.ReadByte();
  segment.Type = flags & 0x3F;
  const bool longPage = flags & 0x40;
  uint8_t countByte = reader.ReadByte();
  int64_t count = countByte >> 5;
  // A count of 7 marks the long form, in which this byte is the first of a four-byte field. The
  // reader therefore steps back and reads the field again, keeping its low 29 bits.
  if (count == 7) {
    reader.Skip(-1);
    count = reader.ReadUInt32() & 0x1FFFFFFF;
    // One bit for each referred segment and one for this segment itself, rounded up to bytes: a
    // count of 8 gives (8 + 1 + 7) / 8 = 2. The bits are passed over, as segments are kept until
    // the decode ends.
    const int64_t retention = (count + 1 + 7) / 8;
    if (retention > reader.Remaining()) Refuse();
    reader.Skip(retention);
  }
  // Counts of 5 and 6 in the short form (T.88 allows 4 at most) are read as
  // they stand, as other readers do.
  const int32_t size = segment.Number <= 256 ? 1 : segment.Number <= 65536 ? 2 : 4;
  // Tested before the reserve below, so that a damaged count of up to 2^29 cannot ask for memory
  // the data do not justify.
  if (count * size > reader.Remaining()) Refuse();
  segment.Referred.reserve(size_t(count));
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t number = size == 1 ? reader.ReadByte() : size == 2 ? uint32_t(reader.ReadInt16()) : reader.ReadUInt32();
    // A segment refers only to earlier ones: a reference to itself or to a
    // later number is left out, as other readers do.
    if (number < segment.Number) segment.Referred.push_back(number);
  }
  // The page number, in one or four bytes, is passed over and not compared with anything.
  reader.Skip(longPage ? 4 : 1);
  if (reader.Remaining() < 4) Refuse();
  segment.DataLength = reader.ReadUInt32();
}

// Finds the segment's data at the reader's position and moves past it. An
// unknown length is allowed only for an immediate generic region, whose data
// then end with a marker and a row count.
void TDecodeRun::ResolveData(TBigEndianStreamReader& reader, TJBIG2SegmentHeader& segment) {
  // All spans are cut from the reader's rest, so nothing is copied. On success the reader stands
  // at the next segment, or in a random-access file at the data of the next one.
  const std::span<const uint8_t> rest = reader.Rest();
  if (segment.DataLength != 0xFFFFFFFFu) {
    if (segment.DataLength > rest.size()) Refuse();
    segment.Data = rest.first(segment.DataLength);
    reader.Skip(segment.DataLength);
    return;
  }
  if (segment.Type != stImmediateGeneric && segment.Type != stImmediateLosslessGeneric) Refuse();
  // 17 bytes of region information and the flag byte at index 17, which tells how the region is
  // coded and thus which marker to look for.
  if (rest.size() < 18) Refuse();
  const bool mmr = rest[17] & 1;
  // The adaptive pixel bytes are stepped over before the search, because they could look like the
  // marker. Template 0 has eight of them, the other templates two and MMR data none.
  const size_t at = mmr ? 0 : ((rest[17] >> 1) & 3) == 0 ? 8 : 2;
  const uint8_t first = mmr ? 0x00 : 0xFF, second = mmr ? 0x00 : 0xAC;
  // Two marker bytes and four bytes of row count must fit. A marker at index 40 makes the data 46
  // bytes long. The count stays in the data, and GenericRegion takes it off again.
  for (size_t i = 18 + at; i + 6 <= rest.size(); ++i) {
    if (rest[i] == first && rest[i + 1] == second) {
      segment.Data = rest.first(i + 6);
      reader.Skip(int64_t(i + 6));
      return;
    }
  }
  Refuse();
}

void TDecodeRun::ReadStream(std::span<const uint8_t> data, bool global) {
  FGlobal = global;
  TBigEndianStreamReader reader(data);
  bool sequential = true;
  // The file header is optional: streams embedded in a PDF come without it, and then the segments
  // are read as sequential, each header followed by its data.
  if (data.size() >= 9 && std::equal(FileHeader, FileHeader + 8, data.begin())) {
    reader.Skip(8);
    const uint8_t flags = reader.ReadByte();
    sequential = flags & 1;
    // Bit 1 says that the number of pages is unknown, and in that case the field is left out of
    // the header.
    if (!(flags & 2)) reader.Skip(4);  // page count
  }
  auto& list = global ? FGlobals : FSegments;
  auto& index = global ? FGlobalIndex : FIndex;
  // Bytes after the last segment that cannot hold another (fewer than a
  // segment header, or padding of zeros and line ends) end the segments.
  auto trailing = [&] {
    const std::span<const uint8_t> rest = reader.Rest();
    // This keeps padding after the last segment from being read as a damaged header, which would
    // refuse the whole page.
    if (rest.size() < 11) return true;
    return std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0 || PDFIsWhiteSpace(b); });
  };
  // A global segment that fails is forgotten: the ones before it stay.
  auto process = [&](TJBIG2SegmentHeader& s) {
    try {
      Process(s);
    } catch (const EPDFAbortException&) {
      if (global) index.erase(s.Number);
      throw;
    }
  };
  auto add = [&](std::unique_ptr<TJBIG2SegmentHeader> segment) -> TJBIG2SegmentHeader& {
    TJBIG2SegmentHeader& s = *segment;
    // A number used twice leads to the later segment from here on, while the earlier one stays
    // owned by the list, so pointers to it remain valid. The segment is entered before it is
    // processed, which is why a failed global one has to be taken out of the index again.
    index[s.Number] = &s;
    list.push_back(std::move(segment));
    return s;
  };
  if (sequential) {
    // Reading stops at the first end of page, so later pages in the same data are not looked at.
    while (!trailing() && !FEndOfPage) {
      auto segment = std::make_unique<TJBIG2SegmentHeader>();
      ReadSegmentHeader(reader, *segment);
      ResolveData(reader, *segment);
      TJBIG2SegmentHeader& s = add(std::move(segment));
      if (s.Type == stEndOfFile) break;
      process(s);
    }
    return;
  }
  // Random access: all headers first, then the data in the same order.
  std::vector<std::unique_ptr<TJBIG2SegmentHeader>> headers;
  while (!trailing()) {
    auto segment = std::make_unique<TJBIG2SegmentHeader>();
    ReadSegmentHeader(reader, *segment);
    const bool end = segment->Type == stEndOfFile;
    // The place of each segment's data follows from the lengths before it, so an unknown length
    // cannot be allowed in this layout.
    if (segment->DataLength == 0xFFFFFFFFu) Refuse();
    headers.push_back(std::move(segment));
    if (end) break;
  }
  // Each ResolveData moves the reader past one segment's data, so this loop must keep the order of
  // the headers.
  for (auto& segment : headers) {
    ResolveData(reader, *segment);
    TJBIG2SegmentHeader& s = add(std::move(segment));
    if (s.Type == stEndOfFile || FEndOfPage) break;
    process(s);
  }
}

void TDecodeRun::Process(TJBIG2SegmentHeader& segment) {
  switch (segment.Type) {
    case stSymbolDictionary: SymbolDictionary(segment); break;
    case stIntermediateText:
    case stImmediateText:
    case stImmediateLosslessText: TextRegion(segment); break;
    case stPatternDictionary: PatternDictionary(segment); break;
    case stIntermediateHalftone:
    case stImmediateHalftone:
    case stImmediateLosslessHalftone: HalftoneRegion(segment); break;
    case stIntermediateGeneric:
    case stImmediateGeneric:
    case stImmediateLosslessGeneric: GenericRegion(segment); break;
    case stIntermediateRefinement:
    case stImmediateRefinement:
    case stImmediateLosslessRefinement: RefinementRegion(segment); break;
    case stPageInformation: PageInformation(segment); break;
    case stEndOfPage:
      // An end of page that comes before any page information is ignored and does not stop the
      // reading.
      if (FPage) FEndOfPage = true;
      break;
    case stEndOfStripe: EndOfStripe(segment); break;
    case stTables:
      // The table lives in its segment, and the regions and dictionaries that refer to it borrow
      // it through ReferredTables.
      segment.Table = TJBIG2HuffmanTable::Parse(segment.Data);
      if (!segment.Table) Refuse();
      break;
    default: break;  // profiles, extensions and unknown types: skipped
  }
}

void TDecodeRun::PageInformation(TJBIG2SegmentHeader& segment) {
  TBigEndianStreamReader reader(segment.Data);
  // Width 4, height 4, resolutions 8, flags 1 and striping 2 make 19 bytes.
  if (reader.Remaining() < 19) Refuse();
  const uint32_t width = reader.ReadUInt32();
  uint32_t height = reader.ReadUInt32();
  reader.Skip(8);  // resolutions
  const uint8_t flags = reader.ReadByte();
  const int32_t striping = reader.ReadInt16();
  FPageDefaultPixel = flags & 4;
  // Bits 3-4 (the default operator) and 6 (regions may override it): see
  // RegionOperator.
  FHeightUnknown = height == 0xFFFFFFFFu;
  if (FHeightUnknown) {
    if (!(striping & 0x8000)) Refuse();  // an unknown height needs stripes
    height = 0;
  }
  if (width > INT32_MAX || height > INT32_MAX) Refuse();
  const int64_t bytes = TJBIG2Image::ByteSize(width, height);
  if (bytes < 0 || bytes > FBudget.MaxBitmapBytes) Refuse();
  FPage = FBudget.NewBitmap(width, height);
  // A new bitmap is white already: only a black page is filled.
  if (FPageDefaultPixel) FPage->Fill(true);
  // Decoding straight into the page relies on white pixels at the start, so a black page must not
  // count as untouched.
  FPageUntouched = !FPageDefaultPixel;
  // Work for the page's regions, by the page's declared size: a few dozen
  // passes over its pixels, at least 2^24 and at most 2^40 (what the global
  // segments used came out of the budget before the page was known).
  FBudget.WorkLeft = std::clamp<int64_t>(bytes * 8 * 32, int64_t(1) << 24, int64_t(1) << 40);
}

void TDecodeRun::EndOfStripe(TJBIG2SegmentHeader& segment) {
  if (!FPage || segment.Data.size() < 4) Refuse();
  TBigEndianStreamReader reader(segment.Data);
  const uint32_t endRow = reader.ReadUInt32();
  // On a page of known height the row number changes nothing, but a stripe end before the page or
  // with too little data has been refused already.
  if (!FHeightUnknown) return;
  // The row is counted from 0, so one is added to get the height: end row 99 means 100 rows. This
  // test keeps that sum within 32 bits.
  if (endRow >= uint32_t(INT32_MAX)) Refuse();
  const int64_t bytes = TJBIG2Image::ByteSize(FPage->Width(), int64_t(endRow) + 1);
  if (bytes < 0 || bytes > FBudget.MaxBitmapBytes || bytes > FBudget.BytesLeft) Refuse();
  if (int32_t(endRow) + 1 > FPage->Height()) {
    // Just the added bytes are charged, since the rows already there were paid for earlier. The
    // page does not shrink when a region has already made it taller.
    FBudget.BytesLeft -= bytes - int64_t(FPage->Data().size());
    FPage->GrowHeight(int32_t(endRow) + 1, FPageDefaultPixel);
  }
}

void TDecodeRun::ComposeOnPage(const TJBIG2Image& region, const TJBIG2RegionSegmentInfo& info) {
  if (!FPage) Refuse();
  if (FHeightUnknown) {
    // A region may reach below the rows known so far, as the stripe end that names them comes
    // after it. The page grows first, or these rows would be lost in the drawing.
    const int64_t bottom = int64_t(uint32_t(info.Y)) + region.Height();
    if (bottom > FPage->Height()) {
      const int64_t bytes = TJBIG2Image::ByteSize(FPage->Width(), bottom);
      if (bytes < 0 || bytes > FBudget.MaxBitmapBytes || bytes > FBudget.BytesLeft) Refuse();
      FBudget.BytesLeft -= bytes - int64_t(FPage->Data().size());
      FPage->GrowHeight(int32_t(bottom), FPageDefaultPixel);
    }
  }
  // Drawing is charged as an eighth of the pixels, because whole bytes can be combined: a region
  // of 1000 by 800 costs 100,001.
  FBudget.Work(int64_t(region.Width()) * region.Height() / 8 + 1);
  const int32_t op = RegionOperator(info);
  // Cleared before the return below, because a region decoded in place has drawn on the page too.
  // The next one must not be decoded over it.
  FPageUntouched = false;
  // Composing the page onto itself would be wasted work with OR and would wipe it out with XOR.
  if (&region == FPage.get()) return;  // decoded in place
  FPage->Compose(region, info.X, info.Y, op);
}

// --- Generic regions ---------------------------------------------------------

void ReadAT(TBigEndianStreamReader& reader, int8_t* at, int32_t count) {
  if (reader.Remaining() < count) Refuse();
  // The bytes are signed, so 0xFF is an offset of -1.
  for (int32_t i = 0; i < count; ++i) at[i] = int8_t(reader.ReadByte());
}

void TDecodeRun::GenericRegion(TJBIG2SegmentHeader& segment) {
  TBigEndianStreamReader reader(segment.Data);
  TJBIG2RegionSegmentInfo info = ReadRegionInfo(reader);
  if (reader.Remaining() < 1) Refuse();
  const uint8_t flags = reader.ReadByte();
  const bool mmr = flags & 1;
  TJBIG2GenericRegionParams p;
  p.Template = (flags >> 1) & 3;
  p.TPGDON = flags & 8;
  if (flags & 0x10) Refuse();  // twelve adaptive pixels: not used by PDF
  // MMR data have no adaptive pixels, so reading them there would eat the first bytes of the coded
  // rows.
  if (!mmr) ReadAT(reader, p.AT, p.Template == 0 ? 8 : 2);
  std::span<const uint8_t> coded = reader.Rest();
  if (segment.DataLength == 0xFFFFFFFFu) {
    // The end marker and the row count close the data.
    if (coded.size() < 6) Refuse();
    TBigEndianStreamReader tail(coded.last(4));
    const uint32_t rows = tail.ReadUInt32();
    // The count at the end may lower the height given at the start but not raise it. The two
    // marker bytes and the count are then taken off, six in all, so that they are not decoded as
    // pixels.
    if (rows > uint32_t(info.Height)) Refuse();
    info.Height = int32_t(rows);
    coded = coded.first(coded.size() - 6);
  }
  // A region that lies off the page ends here without an error, and the decode goes on with the
  // next segment.
  if (!FitToPage(info, segment.Type == stIntermediateGeneric, true)) return;
  FBudget.CheckWork(int64_t(info.Width) * info.Height);
  // Decoding into the page saves a second bitmap of the same size, which for a scan coded as one
  // region is half the memory.
  TJBIG2ImageRef bitmap = DecodesIntoPage(info, segment.Type == stIntermediateGeneric)
                              ? FPage
                              : FBudget.NewBitmap(info.Width, info.Height);
  if (mmr) {
    DecodeMMR(coded, *bitmap, FBudget);
  } else {
    TArithmeticState mq(coded);
    std::vector<uint8_t> gb(65536, 0);
    DecodeGeneric(mq, gb.data(), *bitmap, p, FBudget);
  }
  if (segment.Type == stIntermediateGeneric) {
    segment.Region = bitmap;
    segment.Info = info;
  } else {
    ComposeOnPage(*bitmap, info);
  }
}

// --- Refinement regions ------------------------------------------------------

void TDecodeRun::RefinementRegion(TJBIG2SegmentHeader& segment) {
  TBigEndianStreamReader reader(segment.Data);
  TJBIG2RegionSegmentInfo info = ReadRegionInfo(reader);
  if (!FitToPage(info, segment.Type == stIntermediateRefinement, true)) return;
  if (reader.Remaining() < 1) Refuse();
  const uint8_t flags = reader.ReadByte();
  TJBIG2RefinementParams p;
  p.Template = flags & 1;
  p.TPGRON = flags & 2;
  if (p.Template == 0) ReadAT(reader, p.AT, 4);
  TJBIG2ImageRef reference;
  // If several referred segments hold a region, the last one is taken.
  for (uint32_t number : segment.Referred) {
    TJBIG2SegmentHeader* referred = Find(number);
    if (referred && referred->Region) reference = referred->Region;
  }
  if (!reference) {
    // The page's part under the region.
    if (!FPage) Refuse();
    FBudget.CheckWork(MulSat(MulSat(info.Width, info.Height), 4));
    // The page under the region is copied rather than read in place, as the reference must have
    // the region's size and coordinates. The page is shifted by the region's position: with X 40,
    // page column 40 falls on column 0 of the copy.
    reference = FBudget.NewBitmap(info.Width, info.Height);
    FBudget.Work(int64_t(info.Width) * info.Height / 8 + 1);
    reference->Compose(*FPage, -int64_t(uint32_t(info.X)), -int64_t(uint32_t(info.Y)), jcoReplace);
  }
  p.Reference = reference.get();
  FBudget.CheckWork(MulSat(MulSat(info.Width, info.Height), 4));
  TJBIG2ImageRef bitmap = FBudget.NewBitmap(info.Width, info.Height);
  TArithmeticState mq(reader.Rest());
  // 2^13 entries, enough for the 13-bit contexts of template 0.
  std::vector<uint8_t> gr(8192, 0);
  DecodeRefinement(mq, gr.data(), *bitmap, p, FBudget);
  if (segment.Type == stIntermediateRefinement) {
    segment.Region = bitmap;
    segment.Info = info;
  } else {
    ComposeOnPage(*bitmap, info);
  }
}

// --- Tables --------------------------------------------------------------------

std::vector<const TJBIG2HuffmanTable*> TDecodeRun::ReferredTables(const TJBIG2SegmentHeader& segment) {
  std::vector<const TJBIG2HuffmanTable*> tables;
  for (uint32_t number : segment.Referred) {
    // The tables come in the order of the references. Numbers that are not found or that name
    // other kinds of segment are left out.
    TJBIG2SegmentHeader* referred = Find(number);
    if (referred && referred->Type == stTables && referred->Table) tables.push_back(referred->Table.get());
  }
  return tables;
}

// The custom table that comes next, or a refusal when there is none.
const TJBIG2HuffmanTable* NextCustom(const std::vector<const TJBIG2HuffmanTable*>& tables, size_t& next) {
  // Each call uses up one table, so the order in which callers ask decides which field gets which
  // table.
  if (next >= tables.size()) Refuse();
  return tables[next++];
}

const TJBIG2HuffmanTable* Std(int32_t n) { return TJBIG2HuffmanTable::Standard(n); }

int64_t HuffValue(TJBIG2BitReader& bits, const TJBIG2HuffmanTable& table) {
  // Refuses the out-of-band value and anything read past the end of the data. Where out-of-band
  // ends a list, callers use Decode directly.
  int64_t v;
  if (!bits.Decode(table, v) || bits.Overrun()) Refuse();
  return v;
}

// --- Text regions --------------------------------------------------------------

TJBIG2ImageRef TDecodeRun::RefineHuffman(TJBIG2BitReader& bits, std::vector<uint8_t>& gr,
                                         const TJBIG2Image& reference, int32_t width, int32_t height, int32_t dx,
                                         int32_t dy, int32_t rtemplate, const int8_t* rat, int64_t bmsize) {
  // The refined bitmap sits inside the Huffman data as a block of bmsize bytes with arithmetic
  // coding. It starts on a byte boundary and gets a fresh coder, while the contexts in gr go on
  // from one block to the next.
  bits.AlignToByte();
  const size_t start = bits.BytePosition();
  if (bmsize < 0 || start + size_t(bmsize) > bits.Data().size()) Refuse();
  TJBIG2ImageRef bitmap = FBudget.NewBitmap(width, height);
  TJBIG2RefinementParams p;
  p.Template = rtemplate;
  std::copy(rat, rat + 4, p.AT);
  p.Reference = &reference;
  p.Dx = dx;
  p.Dy = dy;
  TArithmeticState mq(bits.Data().subspan(start, size_t(bmsize)));
  DecodeRefinement(mq, gr.data(), *bitmap, p, FBudget);
  // Moves on by the declared size, not by what the coder used, so the Huffman codes go on at the
  // right byte.
  bits.SkipBytes(bmsize);
  return bitmap;
}

// Rounds down where plain division rounds towards zero: -3 gives -((3 + 1) / 2) = -2 and not -1,
// while 3 gives 1.
int64_t FloorHalf(int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// Draws symbol instances strip by strip. Each strip has a position across the lines and a first
// position along them; every further instance is a distance from the one before, until the
// out-of-band value ends the strip. Exactly one of arith and bits is given, and it supplies all
// the numbers. TextRegion uses this for a page region, SymbolDictionary to build a symbol out of
// others.
void TDecodeRun::DecodeText(TJBIG2Decoder* arith, TJBIG2BitReader* bits, TJBIG2Image& region,
                            const std::vector<TJBIG2ImageRef>& symbols, const TJBIG2TextRegionParams& p) {
  const int64_t strips = int64_t(1) << p.LogStrips;
  std::vector<uint8_t> hgr;
  // Contexts for refinements within Huffman data. With arithmetic coding the ones in arith are
  // used, which last beyond this call.
  if (!arith) hgr.assign(8192, 0);
  auto intOf = [&](TJBIG2ArithmeticIntContext TJBIG2Decoder::*cx, const TJBIG2HuffmanTable* table) -> int64_t {
    if (arith) return arith->Int(arith->*cx);
    return HuffValue(*bits, *table);
  };
  // Positions in 32 bits, wrapping around as in the reference decoders.
  auto wrap = [](int64_t v) { return int64_t(int32_t(uint32_t(uint64_t(v)))); };
  // The first value is negated and sets the start, and then each strip adds its own. With strips
  // of 4 and the values 1 and 3, the position goes from -4 to -4 + 12 = 8.
  int64_t stript = wrap(-intOf(&TJBIG2Decoder::Iadt, p.DT) * strips);
  int64_t firsts = 0;
  uint32_t instances = 0;
  while (instances < p.Instances) {
    stript = wrap(stript + intOf(&TJBIG2Decoder::Iadt, p.DT) * strips);
    // The first position of a strip is counted from the first position of the strip before, not
    // from where that strip ended.
    firsts = wrap(firsts + intOf(&TJBIG2Decoder::Iafs, p.FS));
    int64_t curs = firsts;
    for (bool first = true;; first = false) {
      if (!first) {
        int64_t ds;
        if (arith) {
          int32_t v;
          if (!DecodeInt(arith->Mq, arith->Iads, v)) break;
          ds = v;
        } else {
          if (!bits->Decode(*p.DS, ds)) break;
          if (bits->Overrun()) Refuse();
        }
        // The region ends with the instances it declares: a strip that goes
        // on past them (data that ended early feed 1-bits, which seldom give
        // the strip's end) ends the region there, as poppler ends it.
        if (instances == p.Instances) return;
        curs = wrap(curs + ds + p.DsOffset);
      }
      // Counted before the symbol is looked up, so an instance that is left out counts as well and
      // the loop cannot run on for ever with unknown IDs.
      ++instances;
      int64_t curt = 0;
      // Strips one row high have no room for an offset, so none is coded and nothing may be read.
      if (strips > 1) curt = arith ? arith->Int(arith->Iait) : int64_t(bits->ReadBits(p.LogStrips));
      const int64_t t = wrap(stript + curt);
      uint64_t id;
      if (arith) {
        id = arith->Id();
      } else if (p.SymbolCodes) {
        id = uint64_t(HuffValue(*bits, *p.SymbolCodes));
      } else {
        id = bits->ReadBits(p.SymbolCodeLength);
      }
      // An instance of a symbol the region does not have is left out.
      if (id >= symbols.size()) continue;
      const TJBIG2Image* symbol = symbols[size_t(id)].get();
      TJBIG2ImageRef refined;
      if (p.Refine) {
        const int64_t ri = arith ? arith->Int(arith->Iari) : int64_t(bits->ReadBit());
        if (ri) {
          int64_t rdw, rdh, rdx, rdy;
          if (arith) {
            rdw = arith->Int(arith->Iardw);
            rdh = arith->Int(arith->Iardh);
            rdx = arith->Int(arith->Iardx);
            rdy = arith->Int(arith->Iardy);
          } else {
            rdw = HuffValue(*bits, *p.RDW);
            rdh = HuffValue(*bits, *p.RDH);
            rdx = HuffValue(*bits, *p.RDX);
            rdy = HuffValue(*bits, *p.RDY);
          }
          // The refinement codes how much the size changes, not the size itself; a change that
          // would make it negative is refused.
          const int64_t w = symbol->Width() + rdw, h = symbol->Height() + rdh;
          if (w < 0 || h < 0 || w > INT32_MAX || h > INT32_MAX) Refuse();
          // Half of the growth goes to each side, so the reference sits in the middle before the
          // coded shift is added. A symbol that grows by 3 with a shift of 1 gets 1 + 1 = 2; one
          // that shrinks by 3 gets -2 + 1 = -1.
          const int64_t dx = FloorHalf(rdw) + rdx, dy = FloorHalf(rdh) + rdy;
          if (dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX) Refuse();
          if (arith) {
            refined = FBudget.NewBitmap(w, h);
            TJBIG2RefinementParams rp;
            rp.Template = p.RTemplate;
            std::copy(p.RAT, p.RAT + 4, rp.AT);
            rp.Reference = symbol;
            rp.Dx = int32_t(dx);
            rp.Dy = int32_t(dy);
            DecodeRefinement(arith->Mq, arith->Gr.data(), *refined, rp, FBudget);
          } else {
            const int64_t bmsize = HuffValue(*bits, *p.RSize);
            refined = RefineHuffman(*bits, hgr, *symbol, int32_t(w), int32_t(h), int32_t(dx), int32_t(dy),
                                    p.RTemplate, p.RAT, bmsize);
          }
          // The refined bitmap is used for this instance alone and is held by refined until the
          // pass ends. The symbol in the list stays as it was.
          symbol = refined.get();
        }
      }
      const int64_t w = symbol->Width(), h = symbol->Height();
      // The position moves by the symbol's size less one, once per instance: before drawing when
      // the named corner is at the far end, after drawing when it is at the near end. With the top
      // left corner, position 10 and width 5, the symbol covers columns 10 to 14 and the position
      // becomes 14; a distance of 2 then puts the next one at 16.
      if (!p.Transposed && (p.Corner == jbcTopRight || p.Corner == jbcBottomRight)) curs = wrap(curs + w - 1);
      if (p.Transposed && (p.Corner == jbcBottomLeft || p.Corner == jbcBottomRight)) curs = wrap(curs + h - 1);
      const int64_t sx = p.Transposed ? t : curs, sy = p.Transposed ? curs : t;
      int64_t x = sx, y = sy;
      switch (p.Corner) {
        // From here x and y are the top left corner. A bottom corner at row 20 with a height of 8
        // gives 20 - 8 + 1 = 13.
        case jbcBottomLeft: y = sy - h + 1; break;
        case jbcTopLeft: break;
        case jbcBottomRight: x = sx - w + 1, y = sy - h + 1; break;
        default: x = sx - w + 1; break;
      }
      // The fixed 8 makes tiny and empty symbols cost something, as reading and placing them takes
      // time too.
      FBudget.Work(w * h / 8 + 8);
      region.Compose(*symbol, x, y, p.Op);
      if (!p.Transposed && (p.Corner == jbcTopLeft || p.Corner == jbcBottomLeft)) curs = wrap(curs + w - 1);
      if (p.Transposed && (p.Corner == jbcTopLeft || p.Corner == jbcTopRight)) curs = wrap(curs + h - 1);
    }
  }
}

// Reads the symbol ID Huffman table of a text region (T.88 7.4.3.1.7).
std::shared_ptr<TJBIG2HuffmanTable> ReadSymbolCodes(TJBIG2BitReader& bits, size_t symbolCount) {
  // The code lengths of the symbols are themselves Huffman coded. 35 lengths of four bits each
  // come first and give the codes for the values 0 to 34 used below.
  std::vector<TJBIG2HuffmanLine> runLines(35);
  for (int32_t i = 0; i < 35; ++i) runLines[size_t(i)] = {int32_t(bits.ReadBits(4)), 0, i, false, false};
  TJBIG2HuffmanTable runCodes;
  if (bits.Overrun() || !runCodes.Assign(runLines)) Refuse();
  std::vector<TJBIG2HuffmanLine> lines;
  lines.reserve(symbolCount);
  while (lines.size() < symbolCount) {
    const int64_t code = HuffValue(bits, runCodes);
    int64_t repeat = 0, length = 0;
    // Values below 32 are a length for one symbol. 32 repeats the last length 3 to 6 times, 33
    // gives 3 to 10 symbols the length 0, and 34 gives it to 11 to 138 symbols. Repeating needs a
    // length before it, so 32 cannot come first.
    if (code < 32) {
      repeat = 1, length = code;
    } else if (code == 32) {
      if (lines.empty()) Refuse();
      repeat = 3 + bits.ReadBits(2), length = lines.back().PrefixLength;
    } else if (code == 33) {
      repeat = 3 + bits.ReadBits(3);
    } else {
      repeat = 11 + bits.ReadBits(7);
    }
    // A run may not go past the last symbol, which also keeps the list within what was reserved.
    if (bits.Overrun() || int64_t(lines.size()) + repeat > int64_t(symbolCount)) Refuse();
    for (int64_t i = 0; i < repeat; ++i) {
      lines.push_back({int32_t(length), 0, int32_t(lines.size()), false, false});
    }
  }
  // The instances start on the next byte boundary, and DecodeText goes on with the same reader.
  bits.AlignToByte();
  auto table = std::make_shared<TJBIG2HuffmanTable>();
  if (!table->Assign(std::move(lines))) Refuse();
  return table;
}

void TDecodeRun::TextRegion(TJBIG2SegmentHeader& segment) {
  TBigEndianStreamReader reader(segment.Data);
  TJBIG2RegionSegmentInfo info = ReadRegionInfo(reader);
  // Symbols are placed, not decoded in rows: a cut region draws the same.
  if (!FitToPage(info, segment.Type == stIntermediateText, true)) return;
  if (reader.Remaining() < 2) Refuse();
  const int32_t flags = reader.ReadInt16();
  TJBIG2TextRegionParams p;
  p.Huffman = flags & 1;
  p.Refine = flags & 2;
  p.LogStrips = (flags >> 2) & 3;
  p.Corner = (flags >> 4) & 3;
  p.Transposed = flags & 0x40;
  p.Op = (flags >> 7) & 3;
  p.DefaultPixel = flags & 0x200;
  p.DsOffset = (flags >> 10) & 0x1F;
  // Five bits in two's complement: 31 becomes -1 and 16 becomes -16.
  if (p.DsOffset & 0x10) p.DsOffset -= 32;
  p.RTemplate = (flags >> 15) & 1;
  int32_t huffmanFlags = 0;
  if (p.Huffman) {
    if (reader.Remaining() < 2) Refuse();
    huffmanFlags = reader.ReadInt16();
  }
  if (p.Refine && p.RTemplate == 0) ReadAT(reader, p.RAT, 4);
  if (reader.Remaining() < 4) Refuse();
  p.Instances = reader.ReadUInt32();
  // Segments referred to that are missing are passed over, as other readers do.
  std::vector<TJBIG2ImageRef> symbols;
  for (uint32_t number : segment.Referred) {
    TJBIG2SegmentHeader* referred = Find(number);
    if (referred && referred->Type == stSymbolDictionary) {
      symbols.insert(symbols.end(), referred->Symbols.begin(), referred->Symbols.end());
    }
  }
  // Without any symbol nothing is drawn: the page stays as it is.
  if (symbols.empty()) return;
  // Every instance takes some of the data: more than it can hold is refused.
  if (int64_t(p.Instances) > reader.Remaining() * 64 + 64) Refuse();
  // A region with a black background cannot use the page, which is white at this point.
  TJBIG2ImageRef region = !p.DefaultPixel && DecodesIntoPage(info, segment.Type == stIntermediateText)
                              ? FPage
                              : FBudget.NewBitmap(info.Width, info.Height);
  if (region != FPage && p.DefaultPixel) region->Fill(true);
  if (p.Huffman) {
    const std::vector<const TJBIG2HuffmanTable*> custom = ReferredTables(segment);
    size_t next = 0;
    const int32_t fs = huffmanFlags & 3, ds = (huffmanFlags >> 2) & 3, dt = (huffmanFlags >> 4) & 3;
    const int32_t rdw = (huffmanFlags >> 6) & 3, rdh = (huffmanFlags >> 8) & 3, rdx = (huffmanFlags >> 10) & 3,
                  rdy = (huffmanFlags >> 12) & 3, rsize = (huffmanFlags >> 14) & 1;
    // The value 2 has no meaning for these fields, while for DS and DT it selects a third standard
    // table.
    if (fs == 2 || rdw == 2 || rdh == 2 || rdx == 2 || rdy == 2) Refuse();
    // Custom tables are handed out in the order they are asked for, so these eight lines must stay
    // in this order. A value of 0 or more picks from the group of standard tables that starts at
    // the given number, for example 6 or 7 for FS.
    p.FS = fs == 3 ? NextCustom(custom, next) : Std(6 + fs);
    p.DS = ds == 3 ? NextCustom(custom, next) : Std(8 + ds);
    p.DT = dt == 3 ? NextCustom(custom, next) : Std(11 + dt);
    p.RDW = rdw == 3 ? NextCustom(custom, next) : Std(14 + rdw);
    p.RDH = rdh == 3 ? NextCustom(custom, next) : Std(14 + rdh);
    p.RDX = rdx == 3 ? NextCustom(custom, next) : Std(14 + rdx);
    p.RDY = rdy == 3 ? NextCustom(custom, next) : Std(14 + rdy);
    p.RSize = rsize ? NextCustom(custom, next) : Std(1);
    TJBIG2BitReader bits(reader.Rest());
    // Bounds the number of symbols by the data left, before a line is reserved for each.
    if (int64_t(symbols.size()) > bits.BitsLeft() * 16 + 64) Refuse();
    // This must live until DecodeText returns, because p holds just a plain pointer to the table.
    const std::shared_ptr<TJBIG2HuffmanTable> codes = ReadSymbolCodes(bits, symbols.size());
    p.SymbolCodes = codes.get();
    DecodeText(nullptr, &bits, *region, symbols, p);
  } else {
    auto arith = std::make_unique<TJBIG2Decoder>(reader.Rest());
    // The IDs have as many bits as the number of symbols needs, over all the dictionaries
    // together: two of 100 and 60 symbols give 8 bits.
    arith->SetIdLength(CodeLength(int64_t(symbols.size())));
    try {
      DecodeText(arith.get(), nullptr, *region, symbols, p);
    } catch (const EJBIG2Refused&) {
      // A value the region cannot use once its data have ended (an
      // out-of-band strip offset, a number beyond range): the region is left
      // out and the page kept, as jbig2dec and poppler leave it.
      if (!arith->Mq.DataEnded()) throw;
      // Some symbols may already be drawn. The page was white before, since that is what decoding
      // in place requires, so filling it with white brings back the old state.
      if (region == FPage) FPage->Fill(false);
      return;
    }
  }
  if (segment.Type == stIntermediateText) {
    segment.Region = region;
    segment.Info = info;
  } else {
    ComposeOnPage(*region, info);
  }
}

// --- Symbol dictionaries -------------------------------------------------------

void TDecodeRun::SymbolDictionary(TJBIG2SegmentHeader& segment) {
  // The list starts with the symbols of the referred dictionaries, and new ones are added behind
  // them in classes of equal height. Each can be coded on its own, refined from or built of
  // earlier ones, or cut out of a bitmap for the whole class. At the end the export flags choose
  // from the full list what goes to segment.Symbols.
  TBigEndianStreamReader reader(segment.Data);
  if (reader.Remaining() < 2) Refuse();
  const int32_t flags = reader.ReadInt16();
  const bool huffman = flags & 1, refagg = flags & 2;
  const int32_t dhSelection = (flags >> 2) & 3, dwSelection = (flags >> 4) & 3;
  const int32_t bmSizeSelection = (flags >> 6) & 1, aggSelection = (flags >> 7) & 1;
  const bool contextUsed = flags & 0x100, contextRetained = flags & 0x200;
  TJBIG2GenericRegionParams gp;
  gp.Template = (flags >> 10) & 3;
  const int32_t rtemplate = (flags >> 12) & 1;
  // Huffman dictionaries store their bitmaps as MMR data or plain rows, which have no adaptive
  // pixels.
  if (!huffman) ReadAT(reader, gp.AT, gp.Template == 0 ? 8 : 2);
  int8_t rat[4] = {-1, -1, -1, -1};
  if (refagg && rtemplate == 0) ReadAT(reader, rat, 4);
  if (reader.Remaining() < 8) Refuse();
  const uint32_t exported = reader.ReadUInt32();
  const uint32_t newCount = reader.ReadUInt32();
  std::vector<TJBIG2ImageRef> symbols;
  TJBIG2SegmentHeader* lastDictionary = nullptr;
  for (uint32_t number : segment.Referred) {
    TJBIG2SegmentHeader* referred = Find(number);
    if (referred && referred->Type == stSymbolDictionary) {
      symbols.insert(symbols.end(), referred->Symbols.begin(), referred->Symbols.end());
      lastDictionary = referred;
    }
  }
  const size_t inputCount = symbols.size();
  // Every new symbol takes some of the data, and so does every instance of
  // the symbols that aggregates refine and place.
  const int64_t instanceBound = reader.Remaining() * 64 + 64;
  if (int64_t(newCount) > instanceBound) Refuse();
  int64_t aggregated = 0;
  // No more can be exported than there are input and new symbols together.
  if (int64_t(exported) > int64_t(inputCount) + newCount) Refuse();
  const int64_t total = int64_t(inputCount) + newCount;
  // The IDs are as long as the final number of symbols requires, even while few of them exist: 5
  // input and 4 new symbols make 9, so 4 bits from the first one on.
  const int32_t codeLength = CodeLength(total);

  std::unique_ptr<TJBIG2Decoder> arith;
  std::unique_ptr<TJBIG2BitReader> bits;
  const TJBIG2HuffmanTable *dh = nullptr, *dw = nullptr, *bmSize = nullptr, *agg = nullptr;
  std::vector<uint8_t> hgr;
  if (huffman) {
    const std::vector<const TJBIG2HuffmanTable*> custom = ReferredTables(segment);
    size_t next = 0;
    if (dhSelection == 2 || dwSelection == 2) Refuse();
    // The same rule as in TextRegion: the custom tables are used up in the order height, width,
    // bitmap size, instance count.
    dh = dhSelection == 3 ? NextCustom(custom, next) : Std(4 + dhSelection);
    dw = dwSelection == 3 ? NextCustom(custom, next) : Std(2 + dwSelection);
    bmSize = bmSizeSelection ? NextCustom(custom, next) : Std(1);
    agg = aggSelection ? NextCustom(custom, next) : Std(1);
    bits = std::make_unique<TJBIG2BitReader>(reader.Rest());
    hgr.assign(65536, 0);
  } else {
    arith = std::make_unique<TJBIG2Decoder>(reader.Rest());
    arith->SetIdLength(codeLength);
  }
  if (contextUsed && lastDictionary && lastDictionary->Retained) {
    if (arith) {
      arith->Gb = lastDictionary->RetainedGb;
      arith->Gr = lastDictionary->RetainedGr;
    } else {
      hgr = lastDictionary->RetainedGr;
    }
  }
  // Returns false for the out-of-band value, as the width loop needs it for the end of a class.
  // Reading past the end of Huffman data is refused here.
  auto intOf = [&](TJBIG2ArithmeticIntContext TJBIG2Decoder::*cx, const TJBIG2HuffmanTable* table, int64_t& value) -> bool {
    if (arith) {
      int32_t v;
      const bool ok = DecodeInt(arith->Mq, (*arith).*cx, v);
      value = v;
      return ok;
    }
    const bool ok = bits->Decode(*table, value);
    if (bits->Overrun()) Refuse();
    return ok;
  };

  int64_t height = 0;
  uint32_t decoded = 0;
  int64_t emptyClasses = 0;
  while (decoded < newCount) {
    int64_t deltaHeight;
    if (!intOf(&TJBIG2Decoder::Iadh, dh, deltaHeight)) Refuse();
    // Each class codes the difference to the height before it, and each symbol in the class the
    // difference to the width before it. Heights may stay the same or fall, but not below zero.
    height += deltaHeight;
    if (height < 0 || height > INT32_MAX) Refuse();
    int64_t width = 0, totalWidth = 0;
    const uint32_t firstInClass = decoded;
    std::vector<int64_t> widths;
    for (;;) {
      int64_t deltaWidth;
      if (!intOf(&TJBIG2Decoder::Iadw, dw, deltaWidth)) break;
      // When all new symbols are there, the class still has to end with the out-of-band value;
      // another width is refused.
      if (decoded >= newCount) Refuse();
      width += deltaWidth;
      if (width <= 0 || width > INT32_MAX) Refuse();
      // Here just the widths are coded now. The pixels follow after the class ends, in one bitmap
      // that is cut up below.
      if (huffman && !refagg) {
        widths.push_back(width);
        totalWidth += width;
        if (totalWidth > INT32_MAX) Refuse();
        ++decoded;
        continue;
      }
      TJBIG2ImageRef symbol = FBudget.NewBitmap(width, height);
      if (!refagg) {
        DecodeGeneric(arith->Mq, arith->Gb.data(), *symbol, gp, FBudget);
      } else {
        int64_t instances;
        if (arith) {
          instances = arith->Int(arith->Iaai);
        } else {
          instances = HuffValue(*bits, *agg);
        }
        // The instances of all aggregates of the dictionary share one bound, so many symbols with
        // large counts cannot add up to endless work.
        if (instances <= 0 || instances > instanceBound - aggregated) Refuse();
        aggregated += instances;
        // A single instance has a short form: an ID and a shift, without strips, positions or a
        // change of size.
        if (instances == 1) {
          uint64_t id;
          int64_t rdx, rdy;
          if (arith) {
            id = arith->Id();
            rdx = arith->Int(arith->Iardx);
            rdy = arith->Int(arith->Iardy);
          } else {
            id = bits->ReadBits(codeLength);
            rdx = HuffValue(*bits, *Std(15));
            rdy = HuffValue(*bits, *Std(15));
          }
          // The list holds the input symbols and the new ones finished so far, so a symbol cannot
          // be made from itself or from a later one.
          if (id >= symbols.size()) Refuse();
          if (rdx < INT32_MIN || rdx > INT32_MAX || rdy < INT32_MIN || rdy > INT32_MAX) Refuse();
          if (arith) {
            TJBIG2RefinementParams rp;
            rp.Template = rtemplate;
            std::copy(rat, rat + 4, rp.AT);
            rp.Reference = symbols[size_t(id)].get();
            rp.Dx = int32_t(rdx);
            rp.Dy = int32_t(rdy);
            DecodeRefinement(arith->Mq, arith->Gr.data(), *symbol, rp, FBudget);
          } else {
            const int64_t bmsize = HuffValue(*bits, *Std(1));
            // RefineHuffman creates a bitmap of its own, which takes the place of the one made
            // above.
            symbol = RefineHuffman(*bits, hgr, *symbols[size_t(id)], int32_t(width), int32_t(height),
                                   int32_t(rdx), int32_t(rdy), rtemplate, rat, bmsize);
          }
        } else {
          // Several instances are drawn like a small text region on the new symbol. What is not
          // set here keeps its default: strips one row high, no added distance and operator 0.
          TJBIG2TextRegionParams tp;
          tp.Huffman = huffman;
          tp.Refine = true;
          tp.Corner = jbcTopLeft;
          tp.RTemplate = rtemplate;
          std::copy(rat, rat + 4, tp.RAT);
          tp.Instances = uint32_t(std::min<int64_t>(instances, UINT32_MAX));
          if (huffman) {
            tp.FS = Std(6);
            tp.DS = Std(8);
            tp.DT = Std(11);
            tp.RDW = tp.RDH = tp.RDX = tp.RDY = Std(15);
            tp.RSize = Std(1);
            // SymbolCodes stays null, so DecodeText reads the IDs as plain bits of this length.
            tp.SymbolCodeLength = codeLength;
          }
          DecodeText(arith.get(), bits.get(), *symbol, symbols, tp);
        }
      }
      symbols.push_back(std::move(symbol));
      ++decoded;
    }
    if (huffman && !refagg) {
      // The height class's symbols side by side in one bitmap.
      const int64_t size = HuffValue(*bits, *bmSize);
      bits->AlignToByte();
      const size_t start = bits->BytePosition();
      if (widths.empty()) {
        // A class without symbols brings the loop no nearer to its end, so their number is
        // bounded; otherwise damaged data could keep it going for long.
        if (++emptyClasses > int64_t(newCount) + 16) Refuse();
        continue;
      }
      TJBIG2ImageRef collective = FBudget.NewBitmap(totalWidth, height);
      // A size of 0 means that the rows are stored as they are, each filled up to a whole byte.
      // Any other size is the length of MMR data.
      if (size == 0) {
        const int64_t bytes = int64_t(collective->Stride()) * height;
        if (int64_t(start) + bytes > int64_t(bits->Data().size())) Refuse();
        std::memcpy(collective->Data().data(), bits->Data().data() + start, size_t(bytes));
        // Bits after the last pixel are cleared: a total width of 20 leaves 4 pixels in the last
        // byte and gives the mask 0xF0.
        if (totalWidth & 7) {
          const uint8_t mask = uint8_t(0xFF << (8 - (totalWidth & 7)));
          for (int32_t y = 0; y < collective->Height(); ++y) collective->Row(y)[collective->Stride() - 1] &= mask;
        }
        bits->SkipBytes(bytes);
      } else {
        if (size < 0 || int64_t(start) + size > int64_t(bits->Data().size())) Refuse();
        DecodeMMR(bits->Data().subspan(start, size_t(size)), *collective, FBudget);
        // The declared size counts here, wherever the fax decoder stopped.
        bits->SkipBytes(size);
      }
      int64_t x = 0;
      for (int64_t w : widths) {
        TJBIG2ImageRef symbol = FBudget.NewBitmap(w, height);
        // The shared bitmap is shifted left by the widths already cut off. With widths of 5 and 7
        // the second symbol is composed at -5 and takes columns 5 to 11.
        symbol->Compose(*collective, -x, 0, jcoReplace);
        symbols.push_back(std::move(symbol));
        x += w;
      }
    } else if (decoded == firstInClass) {
      // The same bound for the other codings, where an empty class shows by the unchanged number
      // of symbols.
      if (++emptyClasses > int64_t(newCount) + 16) Refuse();
    }
  }
  // Export flags.
  int64_t index = 0;
  // The runs take turns between symbols left out and symbols exported, and the first run is left
  // out. With 3 input and 2 new symbols, the runs 3 and 2 export just the new ones, and 0 and 5
  // export all.
  int32_t flag = 0, zeroRuns = 0;
  const int64_t count = int64_t(symbols.size());
  while (index < count) {
    int64_t run;
    if (arith) {
      run = arith->Int(arith->Iaex);
    } else {
      run = HuffValue(*bits, *Std(1));
    }
    if (run < 0 || run > count - index) Refuse();
    if (run == 0) {
      // One run of zero is normal, to start with exported symbols. Several in a row make no
      // progress, so the fifth is refused.
      if (++zeroRuns >= 5) Refuse();
    } else {
      zeroRuns = 0;
    }
    if (flag) {
      if (int64_t(segment.Symbols.size()) + run > int64_t(exported)) Refuse();
      // The bitmaps are shared, not copied, so a symbol passed on through several dictionaries
      // exists once.
      segment.Symbols.insert(segment.Symbols.end(), symbols.begin() + index, symbols.begin() + index + run);
    }
    index += run;
    flag ^= 1;
  }
  if (contextRetained) {
    segment.Retained = true;
    if (arith) {
      segment.RetainedGb = arith->Gb;
      segment.RetainedGr = arith->Gr;
    } else {
      segment.RetainedGr = hgr;
    }
  }
}

// --- Pattern dictionaries and halftone regions ---------------------------------

void TDecodeRun::PatternDictionary(TJBIG2SegmentHeader& segment) {
  TBigEndianStreamReader reader(segment.Data);
  // Flags 1, width 1, height 1 and the highest gray value 4 make 7 bytes.
  if (reader.Remaining() < 7) Refuse();
  const uint8_t flags = reader.ReadByte();
  const bool mmr = flags & 1;
  TJBIG2GenericRegionParams gp;
  gp.Template = (flags >> 1) & 3;
  const int32_t width = reader.ReadByte(), height = reader.ReadByte();
  const uint32_t grayMax = reader.ReadUInt32();
  if (width == 0 || height == 0) Refuse();
  // The field holds the highest gray value, so there is one pattern more than it says.
  const int64_t count = int64_t(grayMax) + 1;
  // All patterns lie side by side in one bitmap that is decoded first and then cut up. The factor
  // 2 leaves room for more than the decoding alone.
  FBudget.CheckWork(count * width * height * 2);
  TJBIG2ImageRef collective = FBudget.NewBitmap(count * width, height);
  if (mmr) {
    DecodeMMR(reader.Rest(), *collective, FBudget);
  } else {
    // The first pair gets a y of 0 and so is not at its nominal place. DecodeGeneric therefore
    // takes the form that reads adaptive pixels from the image.
    std::fill(gp.AT, gp.AT + 8, int8_t(0));
    gp.AT[0] = int8_t(-width);
    gp.AT[1] = 0;
    if (gp.Template == 0) {
      gp.AT[2] = -3, gp.AT[3] = -1, gp.AT[4] = 2, gp.AT[5] = -2, gp.AT[6] = -2, gp.AT[7] = -2;
    }
    TArithmeticState mq(reader.Rest());
    std::vector<uint8_t> gb(65536, 0);
    DecodeGeneric(mq, gb.data(), *collective, gp, FBudget);
  }
  segment.Symbols.reserve(size_t(count));
  for (int64_t i = 0; i < count; ++i) {
    TJBIG2ImageRef pattern = FBudget.NewBitmap(width, height);
    // Pattern i starts at column i * width, so shifting the bitmap left by that much brings it to
    // column 0.
    pattern->Compose(*collective, -i * width, 0, jcoReplace);
    segment.Symbols.push_back(std::move(pattern));
  }
}

void TDecodeRun::HalftoneRegion(TJBIG2SegmentHeader& segment) {
  TBigEndianStreamReader reader(segment.Data);
  TJBIG2RegionSegmentInfo info = ReadRegionInfo(reader);
  // The grid's skip bits depend on the region's whole size: no rows are cut.
  if (!FitToPage(info, segment.Type == stIntermediateHalftone, false)) return;
  // Flags 1, four grid numbers of 4 bytes and two vector parts of 2 bytes make 21.
  if (reader.Remaining() < 21) Refuse();
  const uint8_t flags = reader.ReadByte();
  const bool mmr = flags & 1;
  const int32_t htemplate = (flags >> 1) & 3;
  const bool enableSkip = flags & 8;
  // How patterns combine within the region. How the region combines with the page is a separate
  // choice, kept in info.
  const int32_t op = (flags >> 4) & 7;
  const bool defaultPixel = flags & 0x80;
  const int64_t gridWidth = reader.ReadUInt32(), gridHeight = reader.ReadUInt32();
  const int64_t gridX = int32_t(reader.ReadUInt32()), gridY = int32_t(reader.ReadUInt32());
  const int64_t vectorX = reader.ReadInt16(), vectorY = reader.ReadInt16();
  const std::vector<TJBIG2ImageRef>* patterns = nullptr;
  for (uint32_t number : segment.Referred) {
    TJBIG2SegmentHeader* referred = Find(number);
    if (referred && referred->Type == stPatternDictionary) {
      // The first pattern dictionary among the references is used, and its size is taken from its
      // first pattern.
      patterns = &referred->Symbols;
      break;
    }
  }
  if (!patterns || patterns->empty()) Refuse();
  const int64_t patternCount = int64_t(patterns->size());
  const int64_t patternWidth = (*patterns)[0]->Width(), patternHeight = (*patterns)[0]->Height();
  // The gray values are coded as this many planes of one bit: 16 patterns need 4. A single pattern
  // needs none, and then every cell has the gray value 0.
  const int32_t bpp = CodeLength(patternCount);
  // The grid's planes and drawing, all before any allocation.
  if (gridWidth > INT32_MAX || gridHeight > INT32_MAX) Refuse();
  // Each plane is decoded for every cell of the grid before any pattern is
  // placed: a grid of far more cells than can place a pattern on the region
  // (cells a pixel apart, the grid turned so that it covers the region's
  // corners) is refused, so that the work stays what the region can need.
  const int64_t reach = MulSat(int64_t(info.Width) + patternWidth, int64_t(info.Height) + patternHeight);
  if (MulSat(gridWidth, gridHeight) > MulSat(reach, 4)) Refuse();
  FBudget.CheckWork(MulSat(MulSat(gridWidth, gridHeight), bpp + 1 + patternWidth * patternHeight / 8 + 8));
  TJBIG2ImageRef region = FBudget.NewBitmap(info.Width, info.Height);
  if (defaultPixel) region->Fill(true);
  TJBIG2ImageRef skip;
  // Grid positions and vectors are in 1/256 of a pixel, and the shift rounds down. With an origin
  // of 0, vectorX 2048 and vectorY 0, the cells are 8 pixels apart: n = 3 gives x = 6144 >> 8 =
  // 24, and m = 2 gives y = 16.
  auto cellX = [&](int64_t m, int64_t n) { return (gridX + m * vectorY + n * vectorX) >> 8; };
  auto cellY = [&](int64_t m, int64_t n) { return (gridY + m * vectorX - n * vectorY) >> 8; };
  if (enableSkip) {
    skip = FBudget.NewBitmap(gridWidth, gridHeight);
    FBudget.Work(gridWidth * gridHeight);
    for (int64_t m = 0; m < gridHeight; ++m) {
      for (int64_t n = 0; n < gridWidth; ++n) {
        const int64_t x = cellX(m, n), y = cellY(m, n);
        // A cell is skipped when its pattern would lie wholly outside the region. The encoder left
        // out the same cells, so this must use the same positions as the drawing below.
        if (x + patternWidth <= 0 || x >= info.Width || y + patternHeight <= 0 || y >= info.Height) {
          skip->SetPixel(n, m, 1);
        }
      }
    }
  }
  std::vector<TJBIG2ImageRef> planes(static_cast<size_t>(bpp));
  for (int32_t j = 0; j < bpp; ++j) planes[size_t(j)] = FBudget.NewBitmap(gridWidth, gridHeight);
  const std::span<const uint8_t> coded = reader.Rest();
  if (mmr) {
    size_t position = 0;
    // The highest plane comes first in the data.
    for (int32_t j = bpp - 1; j >= 0; --j) {
      const std::span<const uint8_t> rest = coded.subspan(std::min(position, coded.size()));
      DecodeMMR(rest, *planes[size_t(j)], FBudget);
      // The MMR planes follow one another with nothing to tell their length, so the end code of
      // each shows where the next begins.
      position += MMREnd(rest);
    }
  } else {
    TJBIG2GenericRegionParams gp;
    gp.Template = htemplate;
    // These are the nominal places of the first pair. The other pairs keep their defaults, which
    // fit template 0.
    gp.AT[0] = htemplate <= 1 ? 3 : 2;
    gp.AT[1] = -1;
    gp.Skip = skip.get();
    TArithmeticState mq(coded);
    std::vector<uint8_t> gb(65536, 0);
    // Coder and contexts go on from plane to plane, so the planes cannot be decoded apart or in
    // another order.
    for (int32_t j = bpp - 1; j >= 0; --j) DecodeGeneric(mq, gb.data(), *planes[size_t(j)], gp, FBudget);
  }
  // The planes are Gray coded: each one below the top is combined with the finished plane above
  // it, which is why this goes downwards. Coded bits 1, 1, 0 become 1, 1 ^ 1 = 0 and 0 ^ 0 = 0, so
  // gray value 4.
  for (int32_t j = bpp - 2; j >= 0; --j) {
    TJBIG2Bytes& low = planes[size_t(j)]->Data();
    const TJBIG2Bytes& high = planes[size_t(j + 1)]->Data();
    for (size_t i = 0; i < low.size(); ++i) low[i] ^= high[i];
  }
  FBudget.Work(gridWidth * gridHeight * (patternWidth * patternHeight / 8 + 8));
  for (int64_t m = 0; m < gridHeight; ++m) {
    for (int64_t n = 0; n < gridWidth; ++n) {
      int64_t gray = 0;
      for (int32_t j = 0; j < bpp; ++j) gray |= int64_t(planes[size_t(j)]->GetPixel(n, m)) << j;
      // The planes can hold more values than there are patterns. With 5 patterns there are 3
      // planes, and a value of 7 takes the last pattern, number 4.
      gray = std::min(gray, patternCount - 1);
      region->Compose(*(*patterns)[size_t(gray)], cellX(m, n), cellY(m, n), op);
    }
  }
  if (segment.Type == stIntermediateHalftone) {
    segment.Region = region;
    segment.Info = info;
  } else {
    ComposeOnPage(*region, info);
  }
}

}  // namespace

// Sets up the budget, reads the globals and then the page data, and gives back the page. A refusal
// in the page data or a lack of memory gives null, even if part of the page was drawn already.
TJBIG2ImageRef TJBIG2Image::DecodePage(std::span<const uint8_t> data, const std::vector<uint8_t>* globalData,
                                       const TPDFLimits& limits, int64_t maxBytes) {
  TBudget budget;
  budget.MaxBitmapBytes = limits.MaxDecodedImageSize;
  // A maxBytes of 0 or less sets no limit of its own, and a larger one can lower the general limit
  // but not raise it.
  if (maxBytes > 0) budget.MaxBitmapBytes = std::min(budget.MaxBitmapBytes, maxBytes);
  // All bitmaps of one decode together: the page, its regions, symbols and
  // patterns.
  budget.BytesLeft = std::min<int64_t>(limits.MaxDecodedImageSize, budget.MaxBitmapBytes * 4 + (int64_t(64) << 20));
  // Work for what comes before the page is known, mainly the globals. PageInformation replaces it
  // with an amount that fits the page.
  budget.WorkLeft = int64_t(1) << 28;
  try {
    TDecodeRun run(budget);
    if (globalData && !globalData->empty()) {
      try {
        // Just refusals are caught around this call. Running out of memory goes on to the outer
        // handlers and ends the decode.
        run.ReadStream(*globalData, true);
      } catch (const EPDFAbortException&) {
        // Damaged globals: the segments read before the damage stay.
      }
    }
    run.ReadStream(data, false);
    return run.Page();
  } catch (const EPDFAbortException&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}

std::vector<uint8_t> TJBIG2Image::Decode(std::span<const uint8_t> data, const std::vector<uint8_t>* globalData,
                                         const TPDFLimits& limits, int64_t maxBytes) {
  TJBIG2ImageRef page = DecodePage(data, globalData, limits, maxBytes);
  if (!page) return {};
  // JBIG2 uses 1 for black, while image samples in a PDF use 0 for black, so each bit is inverted.
  // The unused bits at the ends of the rows turn over as well.
  for (uint8_t& b : page->Data()) b = uint8_t(~b);
  return std::vector<uint8_t>(page->Data().begin(), page->Data().end());
}

}  // namespace pdf

/*
 * Stores 1-bit bitmaps in zeroed memory and combines one bitmap into another at any pixel offset.
 * Compose picks the path: bitmaps of equal size at the origin are merged over their whole byte
 * arrays, while other placements are clipped and merged row by row, with masks at the edge bytes
 * and shifted source bytes between them. The operations keep the unused bits at the end of each
 * row at 0, which the whole-array path depends on. Sizes are not checked when a bitmap is made or
 * resized, so callers test them first, for which ByteSize gives the byte count.
 */
#include "pdf/image/jbig2_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace pdf {

namespace {

// Source pixels s .. s + 7 of a row as one byte (pixels outside read 0).
inline uint8_t Extract8(const uint8_t* row, int64_t stride, int64_t s) noexcept {
  // s may be negative: the shift rounds down and the mask stays within 0 to 7. For s = -3, byte is
  // -1 and shift is 5, so the result is three 0 bits followed by the first five pixels of the row.
  const int64_t byte = s >> 3;
  const int32_t shift = int32_t(s & 7);
  const uint32_t high = byte >= 0 && byte < stride ? row[byte] : 0;
  const uint32_t low = byte + 1 >= 0 && byte + 1 < stride ? row[byte + 1] : 0;
  return uint8_t(((high << 8) | low) >> (8 - shift));
}

// The operator is a template argument so that the inner loops hold no branch on it. A value
// outside the five operators gives 0, which clears the covered pixels, as in ComposeByte.
template <int Op>
inline uint8_t Combine(uint8_t t, uint8_t s) noexcept {
  if constexpr (Op == jcoOr) return uint8_t(t | s);
  if constexpr (Op == jcoAnd) return uint8_t(t & s);
  if constexpr (Op == jcoXor) return uint8_t(t ^ s);
  if constexpr (Op == jcoXnor) return uint8_t(~(t ^ s));
  if constexpr (Op == jcoReplace) return s;
  return 0;
}

// First clips the placed source to the target, then splits each row into edge bytes, which are
// masked and bounds-checked, and inner bytes, which are written whole. As x1 does not pass the
// target's width, lastMask also protects the padding bits.
template <int Op>
void ComposeRows(TJBIG2Image& target, const TJBIG2Image& source, int64_t x, int64_t y) noexcept {
  const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + source.Width(), target.Width());
  const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + source.Height(), target.Height());
  if (x0 >= x1 || y0 >= y1) return;
  const int64_t firstByte = x0 >> 3, lastByte = (x1 - 1) >> 3;
  const uint8_t firstMask = uint8_t(0xFF >> (x0 & 7));
  // For pixels 10 to 12 both masks fall on byte 1: 0x3F and 0xF8 together leave 0x38, which is
  // exactly those three pixels.
  const uint8_t lastMask = uint8_t(0xFF << (7 - ((x1 - 1) & 7)));
  const int64_t sourceStride = source.Stride();
  // Target byte b takes source pixels 8b - x on: source byte (8b - x) >> 3
  // and the next one, shifted. Inner bytes whose two source bytes both lie
  // inside the row go without checks.
  const int32_t shift = int32_t((-x) & 7);
  const int64_t base = (firstByte * 8 - x) >> 3;  // source byte of firstByte
  // An inner byte b reads source bytes base + (b - firstByte) and the one after it. The two limits
  // keep the first at 0 or above and the second at sourceStride - 1 or below.
  int64_t innerFirst = std::max<int64_t>(firstByte + 1, firstByte - base);
  int64_t innerLast = std::min<int64_t>(lastByte - 1, firstByte + (sourceStride - 2 - base));
  for (int64_t ty = y0; ty < y1; ++ty) {
    const uint8_t* s = source.Row(int32_t(ty - y));
    uint8_t* t = target.Row(int32_t(ty));
    // Source pixels outside the row read as 0, and the mask then keeps the target's own bits
    // wherever the source does not reach.
    auto edge = [&](int64_t b) {
      const uint8_t bits = Extract8(s, sourceStride, b * 8 - x);
      uint8_t mask = 0xFF;
      if (b == firstByte) mask &= firstMask;
      if (b == lastByte) mask &= lastMask;
      t[b] = uint8_t((t[b] & ~mask) | (Combine<Op>(t[b], bits) & mask));
    };
    // Without this branch a short row would be handled twice: with a single byte 0, both edge
    // loops below would visit it, and a second XOR would undo the first.
    if (innerFirst > innerLast) {
      for (int64_t b = firstByte; b <= lastByte; ++b) edge(b);
      continue;
    }
    for (int64_t b = firstByte; b < innerFirst; ++b) edge(b);
    const uint8_t* sp = s + (base + (innerFirst - firstByte));
    if (shift == 0) {
      for (int64_t b = innerFirst; b <= innerLast; ++b, ++sp) t[b] = Combine<Op>(t[b], sp[0]);
    } else {
      for (int64_t b = innerFirst; b <= innerLast; ++b, ++sp) {
        t[b] = Combine<Op>(t[b], uint8_t(((uint32_t(sp[0]) << 8) | sp[1]) >> (8 - shift)));
      }
    }
    for (int64_t b = innerLast + 1; b <= lastByte; ++b) edge(b);
  }
}

// Both arrays must have the same size, as the count is taken from the target alone.
template <int Op>
void ComposeWhole(TJBIG2Bytes& target, const TJBIG2Bytes& source) noexcept {
  uint8_t* t = target.data();
  const uint8_t* s = source.data();
  const size_t n = target.size();
  for (size_t i = 0; i < n; ++i) t[i] = Combine<Op>(t[i], s[i]);
}

}  // namespace

// --- Bytes -----------------------------------------------------------------------

void TJBIG2Bytes::TFree::operator()(uint8_t* p) const noexcept { std::free(p); }

TJBIG2Bytes::TJBIG2Bytes(size_t size) : FSize(size) {
  if (size == 0) return;
  // calloc: large blocks come as fresh zero pages, not written here.
  FData.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
  if (!FData) throw std::bad_alloc();
}

TJBIG2Bytes::TJBIG2Bytes(std::span<const uint8_t> bytes) : TJBIG2Bytes(bytes.size()) {
  if (!bytes.empty()) std::memcpy(FData.get(), bytes.data(), bytes.size());
}

// The copy is made before the old bytes are released, so a failed allocation leaves this object as
// it was.
TJBIG2Bytes& TJBIG2Bytes::operator=(const TJBIG2Bytes& other) {
  if (this != &other) *this = TJBIG2Bytes(other);
  return *this;
}

TJBIG2Bytes& TJBIG2Bytes::operator=(TJBIG2Bytes&& other) noexcept {
  FData = std::move(other.FData);
  FSize = other.FSize;
  other.FSize = 0;
  return *this;
}

// Shrinking only lowers the size and keeps the block. Growing makes a new zeroed block, so bytes
// cut off earlier do not come back, and added bytes need writing only when value is not 0.
void TJBIG2Bytes::Resize(size_t size, uint8_t value) {
  if (size <= FSize) {
    FSize = size;
    return;
  }
  TJBIG2Bytes grown(size);
  if (FSize) std::memcpy(grown.data(), data(), FSize);
  if (value) std::memset(grown.data() + FSize, value, size - FSize);
  *this = std::move(grown);
}

// --- Bitmap ----------------------------------------------------------------------

TJBIG2Image::TJBIG2Image(int32_t width, int32_t height)
    : FWidth(std::max(width, 0)), FHeight(std::max(height, 0)), FStride((FWidth + 7) / 8),
      FData(size_t(FStride) * size_t(FHeight)) {}

// A width of 10 and a height of 3 give a stride of 2 and 6 bytes. The stride is tested before the
// division because a width of 0 makes it 0.
int64_t TJBIG2Image::ByteSize(int64_t width, int64_t height) noexcept {
  if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX) return -1;
  const int64_t stride = (width + 7) / 8;
  if (stride && height > INT64_MAX / stride) return -1;
  return stride * height;
}

uint8_t TJBIG2Image::ComposeByte(uint8_t target, uint8_t source, int32_t op) noexcept {
  switch (op) {
    case jcoOr: return uint8_t(target | source);
    case jcoAnd: return uint8_t(target & source);
    case jcoXor: return uint8_t(target ^ source);
    case jcoXnor: return uint8_t(~(target ^ source));
    case jcoReplace: return source;
    default: return 0;
  }
}

// Any nonzero input counts as 1. The final mask is needed for XNOR, where 1 and 1 give 0xFF before
// it.
int32_t TJBIG2Image::ComposeBit(int32_t target, int32_t source, int32_t op) noexcept {
  return ComposeByte(uint8_t(target ? 1 : 0), uint8_t(source ? 1 : 0), op) & 1;
}

void TJBIG2Image::Compose(const TJBIG2Image& source, int64_t x, int64_t y, int32_t op) noexcept {
  if (source.FWidth == 0 || source.FHeight == 0) return;
  if (x == 0 && y == 0 && source.FWidth == FWidth && source.FHeight == FHeight && op >= jcoOr && op <= jcoReplace) {
    // Same size at the origin: byte by byte over the whole data (padding
    // bits are 0 in both, and XNOR's are cleared below).
    switch (op) {
      case jcoOr: ComposeWhole<jcoOr>(FData, source.FData); break;
      case jcoAnd: ComposeWhole<jcoAnd>(FData, source.FData); break;
      case jcoXor: ComposeWhole<jcoXor>(FData, source.FData); break;
      case jcoXnor: ComposeWhole<jcoXnor>(FData, source.FData); break;
      default: FData = source.FData; break;
    }
    // XNOR turns the 0 padding of both bitmaps into 1, so it is cleared again. For a width of 10
    // the last byte keeps 0xC0, its two real pixels.
    if (op == jcoXnor && (FWidth & 7)) {
      const uint8_t last = uint8_t(0xFF << (8 - (FWidth & 7)));
      for (int32_t row = 0; row < FHeight; ++row) Row(row)[FStride - 1] &= last;
    }
    return;
  }
  switch (op) {
    case jcoOr: ComposeRows<jcoOr>(*this, source, x, y); break;
    case jcoAnd: ComposeRows<jcoAnd>(*this, source, x, y); break;
    case jcoXor: ComposeRows<jcoXor>(*this, source, x, y); break;
    case jcoXnor: ComposeRows<jcoXnor>(*this, source, x, y); break;
    case jcoReplace: ComposeRows<jcoReplace>(*this, source, x, y); break;
    default: ComposeRows<-1>(*this, source, x, y); break;
  }
}

// Filling with black sets the padding bits as well, so the last byte of each row is then rewritten
// with only its real pixels set.
void TJBIG2Image::Fill(bool black) noexcept {
  if (FData.empty()) return;
  std::memset(FData.data(), black ? 0xFF : 0x00, FData.size());
  if (black && (FWidth & 7)) {
    const uint8_t last = uint8_t(0xFF << (8 - (FWidth & 7)));
    for (int32_t y = 0; y < FHeight; ++y) Row(y)[FStride - 1] = last;
  }
}

// The old pixels are dropped, not moved to the new layout.
void TJBIG2Image::SetSize(int32_t width, int32_t height, bool black) {
  FWidth = std::max(width, 0);
  FHeight = std::max(height, 0);
  FStride = (FWidth + 7) / 8;
  FData = TJBIG2Bytes(size_t(FStride) * size_t(FHeight));
  if (black) Fill(true);
}

// A height no greater than the present one changes nothing. The width stays, so existing rows keep
// their offsets and the new ones follow them.
void TJBIG2Image::GrowHeight(int32_t height, bool black) {
  if (height <= FHeight) return;
  const int32_t old = FHeight;
  FData.Resize(size_t(FStride) * size_t(height), 0);
  FHeight = height;
  if (black) {
    // The added rows are filled in a bitmap of their own, so that Fill leaves their padding bits
    // at 0.
    TJBIG2Image rows(FWidth, height - old);
    rows.Fill(true);
    std::memcpy(Row(old), rows.FData.data(), rows.FData.size());
  }
}

}  // namespace pdf

#pragma once
// Integer geometry of the page preview. A rectangle's right and bottom edges
// are exclusive: (0, 0, 10, 10) holds the pixels 0..9 in both directions.
// QRect (whose right() and bottom() are inclusive) only goes in and out
// through its x, y, width and height, never through right() or bottom().
// Coordinates stay within 32 bits: sums that could pass them are made in 64
// bits and saturated.

#include "pdf/core/pdf_records.h"

#include <QRect>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace pdf {

inline int32_t SaturateInt32(int64_t value) {
  return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

struct TIPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TIPoint&) const = default;
};

struct TISize {
  int32_t CX = 0;
  int32_t CY = 0;
  bool operator==(const TISize&) const = default;
};

struct TIRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  constexpr TIRect() = default;
  constexpr TIRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
      : Left(left), Top(top), Right(right), Bottom(bottom) {}
  static TIRect FromQRect(const QRect& r) {
    return {r.x(), r.y(), SaturateInt32(int64_t(r.x()) + r.width()), SaturateInt32(int64_t(r.y()) + r.height())};
  }
  QRect ToQRect() const { return QRect(Left, Top, Width(), Height()); }

  int32_t Width() const { return SaturateInt32(int64_t(Right) - Left); }
  int32_t Height() const { return SaturateInt32(int64_t(Bottom) - Top); }
  TISize Size() const { return {Width(), Height()}; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool Contains(TIPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
  // `r` lies wholly inside (an empty rectangle only at a point inside).
  bool Contains(const TIRect& r) const {
    return r.Left >= Left && r.Top >= Top && r.Right <= Right && r.Bottom <= Bottom;
  }
  bool Intersects(const TIRect& r) const {
    return std::max(Left, r.Left) < std::min(Right, r.Right) && std::max(Top, r.Top) < std::min(Bottom, r.Bottom);
  }
  // The common part; empty (all zero) when there is none.
  TIRect Intersected(const TIRect& r) const {
    if (!Intersects(r)) return {};
    return {std::max(Left, r.Left), std::max(Top, r.Top), std::min(Right, r.Right), std::min(Bottom, r.Bottom)};
  }
  // The union; an empty rectangle adds nothing.
  TIRect United(const TIRect& r) const {
    if (r.IsEmpty()) return *this;
    if (IsEmpty()) return r;
    return {std::min(Left, r.Left), std::min(Top, r.Top), std::max(Right, r.Right), std::max(Bottom, r.Bottom)};
  }
  TIRect Offset(int64_t dx, int64_t dy) const {
    return {SaturateInt32(Left + dx), SaturateInt32(Top + dy), SaturateInt32(Right + dx), SaturateInt32(Bottom + dy)};
  }
  TIRect Inflated(int64_t dx, int64_t dy) const {
    return {SaturateInt32(Left - dx), SaturateInt32(Top - dy), SaturateInt32(Right + dx), SaturateInt32(Bottom + dy)};
  }
  bool operator==(const TIRect&) const = default;
};

// The flags of a set whose bits were stored as an integer (unknown bits dropped).
template <class E, int Count>
TPDFFlags<E> FlagsFromBits(uint32_t bits) {
  TPDFFlags<E> result;
  for (int i = 0; i < Count; ++i)
    if ((bits >> i) & 1u) result.Include(E(i));
  return result;
}

}  // namespace pdf

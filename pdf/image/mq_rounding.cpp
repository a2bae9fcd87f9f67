/*
 * Rounds doubles to bytes with ties going to the even neighbour, either wrapping or clamping
 * values outside 0-255.
 */
#include "pdf/image/mq_rounding.h"

#include <cmath>

namespace pdf {

uint8_t RoundHalfToEven(double value) noexcept {
  if (std::isnan(value) || value >= 1.7976931348623157e308 || value < -1.7976931348623157e308) return 0;
  if (value >= 9.2e18 || value <= -9.2e18) return 0;
  const double whole = std::trunc(value);
  const double fraction = value - whole;
  int64_t result = int64_t(whole);
  if (fraction > 0.5) {
    ++result;
  } else if (fraction < -0.5) {
    --result;
  } else if (fraction == 0.5 || fraction == -0.5) {
    // Only an odd whole part moves, away from zero: 2.5 gives 2, 3.5 gives 4.
    if (result & 1) result += fraction > 0 ? 1 : -1;
  }
  // Keeps the low eight bits: 256 gives 0 and −1 gives 255.
  return uint8_t(uint64_t(result) & 0xFF);
}

uint8_t RoundToByteClamped(double value) noexcept {
  if (std::isnan(value)) return 0;
  if (value <= 0) return 0;
  if (value >= 255) return 255;
  return RoundHalfToEven(value);
}

}  // namespace pdf

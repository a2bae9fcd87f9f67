#pragma once
// Rounding of sample values to bytes, shared by the image codecs and the
// /Decode stage of the image rows.

#include <cstdint>

namespace pdf {

// The nearest integer, exact halves to the even neighbour, as its lowest
// 8 bits: values of 255.5 and above and negative values wrap around modulo
// 256 (callers that make colour bytes clamp first, see RoundToByteClamped).
// NaN, infinities and values beyond the largest double give 0; so do finite
// values beyond the 64-bit integer range.
uint8_t RoundHalfToEven(double value) noexcept;
// Clamped to 0 to 255 first, then rounded half to even; NaN gives 0.
uint8_t RoundToByteClamped(double value) noexcept;

}  // namespace pdf

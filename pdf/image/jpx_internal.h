#pragma once
// The JPEG 2000 decoder's inner stages, shared by its source files: the
// coefficient bit model of one code-block (tier-1) and the inverse wavelets.

#include <cstdint>
#include <vector>

namespace pdf::jpx {

// Code-block style bits (SPcod).
constexpr int32_t kStyleBypass = 0x01;
constexpr int32_t kStyleReset = 0x02;
constexpr int32_t kStyleTermAll = 0x04;
constexpr int32_t kStyleVerticalCausal = 0x08;
constexpr int32_t kStylePredictable = 0x10;
constexpr int32_t kStyleSegmentation = 0x20;

// Sub-band orientations.
constexpr int32_t kBandLL = 0;
constexpr int32_t kBandHL = 1;
constexpr int32_t kBandLH = 2;
constexpr int32_t kBandHH = 3;

// One codeword segment of a code-block: its passes and bytes.
struct TJPXCodewordSegment {
  int32_t FPasses = 0;
  int32_t FMaxPasses = 0;
  int32_t FLength = 0;
};

// The number of passes that a segment starting at pass `start` may hold.
int32_t SegmentCapacity(int32_t style, int32_t start) noexcept;
// True when the pass `pass` is coded without the arithmetic coder.
bool IsRawPass(int32_t style, int32_t pass) noexcept;

// Decodes one code-block's passes. `bitPlanes` is the number of magnitude
// bit-planes of the band (ROI shift included) less the zero bit-planes.
// `out` receives width × height signed values, row-major, in half units of
// the lowest bit-plane (a magnitude M fully decoded is 2M + 1); missing
// segments' bytes read as 0xFF.
void DecodeCodeBlock(const uint8_t* data, const std::vector<TJPXCodewordSegment>& segments, int32_t width, int32_t height,
                     int32_t orientation, int32_t bitPlanes, int32_t style, int32_t* out);

// One level of the inverse wavelet over a width × height region of a buffer
// (row stride `stride`), laid out as the four bands of the level (low-pass
// columns first, low-pass rows first); x0, y0: the level's origin, whose
// parities decide the interleaving. `rows`: run the horizontal pass on rows
// [first, end) or the vertical pass on columns [first, end).
void Inverse53Horizontal(int32_t* buffer, int32_t stride, int32_t width, int32_t x0, int32_t first, int32_t end);
void Inverse53Vertical(int32_t* buffer, int32_t stride, int32_t height, int32_t y0, int32_t first, int32_t end);
void Inverse97Horizontal(float* buffer, int32_t stride, int32_t width, int32_t x0, int32_t first, int32_t end);
void Inverse97Vertical(float* buffer, int32_t stride, int32_t height, int32_t y0, int32_t first, int32_t end);

}  // namespace pdf::jpx

// JPEG 2000 inverse wavelets (T.800 Annex F): one level of the reversible
// 5/3 and the irreversible 9/7 lifting, with whole-sample symmetric
// extension and the interleaving decided by the level's origin. Columns are
// filtered several at a time so that the vertical pass reads whole rows.

#include <algorithm>
#include <vector>

#include "pdf/image/jpx_internal.h"

namespace pdf::jpx {

namespace {

constexpr int32_t kPad = 4;
constexpr int32_t kLanes = 16;

// Position of sample i (which may lie outside 0 .. n-1) under symmetric
// extension of a signal of n > 1 samples.
inline int32_t Reflect(int32_t i, int32_t n) noexcept {
  const int32_t period = 2 * (n - 1);
  int32_t k = i % period;
  if (k < 0) k += period;
  return k >= n ? period - k : k;
}

// b holds (n + 2·kPad) × L values; element i (from −kPad) of lane l is
// b[(i + kPad) · L + l].
template <typename T, int L>
inline T* At(T* b, int32_t i) noexcept {
  return b + size_t(i + kPad) * L;
}

template <typename T, int L>
void Extend(T* b, int32_t n) {
  for (int32_t i = -kPad; i < 0; ++i) std::copy_n(At<T, L>(b, Reflect(i, n)), L, At<T, L>(b, i));
  for (int32_t i = n; i < n + kPad; ++i) std::copy_n(At<T, L>(b, Reflect(i, n)), L, At<T, L>(b, i));
}

// Lifting over lanes: for positions of one parity in [from, to),
// b[i] op= f(b[i − 1] + b[i + 1]).
template <int L, typename Step>
inline void Lift53(int32_t* b, int32_t parity, int32_t from, int32_t to, Step step) {
  int32_t i = from;
  if (((i % 2) + 2) % 2 != parity) ++i;
  for (; i < to; i += 2) {
    int32_t* c = At<int32_t, L>(b, i);
    const int32_t* l = c - L;
    const int32_t* r = c + L;
    for (int32_t k = 0; k < L; ++k) step(c[k], l[k], r[k]);
  }
}

template <int L>
void Run53(int32_t* b, int32_t n, int32_t p) {
  if (n == 1) {
    if (p) for (int32_t k = 0; k < L; ++k) At<int32_t, L>(b, 0)[k] /= 2;
    return;
  }
  Extend<int32_t, L>(b, n);
  // Even coordinates lie at i ≡ p (mod 2).
  Lift53<L>(b, p, -2, n + 2, [](int32_t& c, int32_t l, int32_t r) { c -= (l + r + 2) >> 2; });
  Lift53<L>(b, 1 - p, 0, n, [](int32_t& c, int32_t l, int32_t r) { c += (l + r) >> 1; });
}

template <int L>
inline void Lift97(float* b, int32_t parity, int32_t from, int32_t to, float coefficient) {
  int32_t i = from;
  if (((i % 2) + 2) % 2 != parity) ++i;
  for (; i < to; i += 2) {
    float* c = At<float, L>(b, i);
    const float* l = c - L;
    const float* r = c + L;
    for (int32_t k = 0; k < L; ++k) c[k] -= coefficient * (l[k] + r[k]);
  }
}

template <int L>
void Run97(float* b, int32_t n, int32_t p) {
  if (n == 1) {
    if (p) for (int32_t k = 0; k < L; ++k) At<float, L>(b, 0)[k] *= 0.5f;
    return;
  }
  constexpr float K = 1.230174104914001f;
  constexpr float InvK = float(1.0 / 1.230174104914001);
  Extend<float, L>(b, n);
  for (int32_t i = -kPad; i < n + kPad; ++i) {
    const float scale = (((i % 2) + 2) % 2 == p) ? K : InvK;
    float* c = At<float, L>(b, i);
    for (int32_t k = 0; k < L; ++k) c[k] *= scale;
  }
  Lift97<L>(b, p, -3, n + 3, 0.443506852043971f);
  Lift97<L>(b, 1 - p, -2, n + 2, 0.882911075530934f);
  Lift97<L>(b, p, -1, n + 1, -0.052980118572961f);
  Lift97<L>(b, 1 - p, 0, n, -1.586134342059924f);
}

// Low-pass samples first in the source, interleaved in the buffer.
template <typename T, int L>
void Gather(const T* src, size_t step, size_t laneStep, int32_t lanes, int32_t n, int32_t p, T* b) {
  const int32_t lowCount = (n + 1 - p) / 2;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t s = ((i & 1) == p) ? (i - p) / 2 : lowCount + (i - (1 - p)) / 2;
    const T* from = src + size_t(s) * step;
    T* to = At<T, L>(b, i);
    for (int32_t k = 0; k < lanes; ++k) to[k] = from[size_t(k) * laneStep];
  }
}

template <typename T, int L>
void Scatter(const T* b, int32_t lanes, int32_t n, size_t step, size_t laneStep, T* dst) {
  for (int32_t i = 0; i < n; ++i) {
    const T* from = At<const T, L>(b, i);
    T* to = dst + size_t(i) * step;
    for (int32_t k = 0; k < lanes; ++k) to[size_t(k) * laneStep] = from[k];
  }
}

template <typename T, typename Run1>
void Horizontal(T* buffer, int32_t stride, int32_t width, int32_t x0, int32_t first, int32_t end, Run1 run) {
  if (width <= 1 && !(width == 1 && (x0 & 1))) return;
  std::vector<T> b(size_t(width + 2 * kPad));
  const int32_t p = x0 & 1;
  for (int32_t y = first; y < end; ++y) {
    T* row = buffer + size_t(y) * size_t(stride);
    Gather<T, 1>(row, 1, 0, 1, width, p, b.data());
    run(b.data(), width, p);
    Scatter<T, 1>(b.data(), 1, width, 1, 0, row);
  }
}

template <typename T, typename RunL, typename Run1>
void Vertical(T* buffer, int32_t stride, int32_t height, int32_t y0, int32_t first, int32_t end, RunL runLanes,
              Run1 runOne) {
  if (height <= 1 && !(height == 1 && (y0 & 1))) return;
  std::vector<T> b(size_t(height + 2 * kPad) * kLanes);
  const int32_t p = y0 & 1;
  const size_t step = size_t(stride);
  int32_t x = first;
  for (; x + kLanes <= end; x += kLanes) {
    T* column = buffer + size_t(x);
    Gather<T, kLanes>(column, step, 1, kLanes, height, p, b.data());
    runLanes(b.data(), height, p);
    Scatter<T, kLanes>(b.data(), kLanes, height, step, 1, column);
  }
  for (; x < end; ++x) {
    T* column = buffer + size_t(x);
    Gather<T, 1>(column, step, 0, 1, height, p, b.data());
    runOne(b.data(), height, p);
    Scatter<T, 1>(b.data(), 1, height, step, 0, column);
  }
}

}  // namespace

void Inverse53Horizontal(int32_t* buffer, int32_t stride, int32_t width, int32_t x0, int32_t first, int32_t end) {
  Horizontal<int32_t>(buffer, stride, width, x0, first, end, &Run53<1>);
}

void Inverse53Vertical(int32_t* buffer, int32_t stride, int32_t height, int32_t y0, int32_t first, int32_t end) {
  Vertical<int32_t>(buffer, stride, height, y0, first, end, &Run53<kLanes>, &Run53<1>);
}

void Inverse97Horizontal(float* buffer, int32_t stride, int32_t width, int32_t x0, int32_t first, int32_t end) {
  Horizontal<float>(buffer, stride, width, x0, first, end, &Run97<1>);
}

void Inverse97Vertical(float* buffer, int32_t stride, int32_t height, int32_t y0, int32_t first, int32_t end) {
  Vertical<float>(buffer, stride, height, y0, first, end, &Run97<kLanes>, &Run97<1>);
}

}  // namespace pdf::jpx

/*
 * Reads the monotonic clock as whole milliseconds, fractions dropped, and hands out one shared
 * instance built on first use.
 */
#include "pdf/viewer/folivexer_clock.h"

#include <chrono>

namespace pdf {

int64_t TFolivexerSteadyClock::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const IFolivexerClock& TFolivexerSteadyClock::Instance() {
  static const TFolivexerSteadyClock clock;
  return clock;
}

}  // namespace pdf

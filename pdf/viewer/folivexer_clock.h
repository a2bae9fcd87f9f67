#pragma once
// The time source of the viewer's view history and click counting: a
// monotonic clock in milliseconds, so that midnight and steps of the wall
// clock (NTP, daylight saving) change nothing. Tests put a clock of their
// own in its place and set the time themselves.

#include <cstdint>

namespace pdf {

class IFolivexerClock {
 public:
  virtual ~IFolivexerClock() = default;
  // Milliseconds from an arbitrary but fixed origin; never decreases.
  virtual int64_t NowMs() const = 0;
};

// std::chrono::steady_clock.
class TFolivexerSteadyClock : public IFolivexerClock {
 public:
  int64_t NowMs() const override;
  // The one instance the viewer uses unless it is given another clock.
  static const IFolivexerClock& Instance();
};

// A clock whose time is set by hand (tests).
class TFolivexerManualClock : public IFolivexerClock {
 public:
  explicit TFolivexerManualClock(int64_t now = 0) : FNow(now) {}
  int64_t NowMs() const override { return FNow; }
  void Set(int64_t now) { FNow = now; }
  void Advance(int64_t ms) { FNow += ms; }

 private:
  int64_t FNow;
};

}  // namespace pdf

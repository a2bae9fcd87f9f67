#pragma once
// The cross-fade of a button between its resting and its hot look.
//
// When the mouse comes onto a button (normal or default to hot) its
// background fades from the resting picture to the hot one; when it leaves
// (hot to normal or default) it fades back. The resting picture is the
// button drawn in the default state while the button is the default or the
// focused one, else in the normal state; both pictures are 32-bit images of
// the button's size, drawn by the painter. Every other change (pressed,
// disabled) ends a running fade at once. A fade that starts while another
// runs starts from the picture shown at that moment.
//
// Each frame repaints the button (its Invalidate); the time comes from the
// viewer's monotonic clock, so tests set it. Main thread only.

#include "pdf/core/pdf_records.h"
#include "pdf/viewer/folivexer_clock.h"
#include "pdf/viewer/folivexer_painter.h"

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <memory>

class QTimer;

namespace pdf {

class TFolivexerButtonViewInfo;

class TFolivexerButtonFadingHelper {
 public:
  // Milliseconds of a fade onto the hot look and back.
  static constexpr int32_t FadeInTime = 120;
  static constexpr int32_t FadeOutTime = 200;
  // Milliseconds between two frames.
  static constexpr int32_t FrameInterval = 15;

  explicit TFolivexerButtonFadingHelper(TFolivexerButtonViewInfo& button, const IFolivexerClock* clock = nullptr);
  ~TFolivexerButtonFadingHelper();
  TFolivexerButtonFadingHelper(const TFolivexerButtonFadingHelper&) = delete;
  TFolivexerButtonFadingHelper& operator=(const TFolivexerButtonFadingHelper&) = delete;

  // The painter fades and the button has a size.
  bool CanFade() const;
  // The button's state changes from `oldState` to `newState`: a fade starts
  // (normal or default to hot, hot to normal or default) or a running one ends.
  void UpdateState(TFolivexerButtonState oldState, TFolivexerButtonState newState);
  // A fade runs and has not reached its end.
  bool IsActive() const;
  // 0 at the start of the fade, 1 at its end.
  double Progress() const;
  // The picture of the fade at this moment (null when none runs).
  QImage CurrentImage() const;
  // Draws the fade's picture over the rectangle; false (nothing drawn) when no fade runs.
  bool DrawContent(QPainter& painter, const TIRect& r) const;
  void StopFading();
  // One frame: the button repaints; the fade ends once complete.
  void Frame();
  void SetClock(const IFolivexerClock* clock) { FClock = clock ? clock : &TFolivexerSteadyClock::Instance(); }
  // The button drawn by the painter in the state, transparent around it.
  QImage PrepareImage(TFolivexerButtonState state) const;

 private:
  TFolivexerButtonViewInfo& FButtonViewInfo;
  const IFolivexerClock* FClock;
  QImage FFrom, FTo;
  int64_t FStart = 0;
  int32_t FDuration = 0;
  std::unique_ptr<QTimer> FTimer;
};

}  // namespace pdf

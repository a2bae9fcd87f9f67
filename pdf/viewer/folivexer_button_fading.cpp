/*
 * Mixes two pictures of a button's background over time, so that it fades between its resting and
 * its hot look. UpdateState prepares both pictures, notes the start time and starts a timer, whose
 * ticks call Frame to repaint the button. The repaint comes back through DrawContent, which draws
 * the mix for the time that has passed. Progress depends on the clock and not on the number of
 * ticks, so late or lost frames do not lengthen a fade.
 */
#include "pdf/viewer/folivexer_button_fading.h"

#include "pdf/viewer/folivexer_button_cells.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

bool IsResting(TFolivexerButtonState state) {
  return state == TFolivexerButtonState::bsNormal || state == TFolivexerButtonState::bsDefault;
}

}  // namespace

// The clock is not owned and must outlive the helper; null selects the steady clock.
TFolivexerButtonFadingHelper::TFolivexerButtonFadingHelper(TFolivexerButtonViewInfo& button,
                                                           const IFolivexerClock* clock)
    : FButtonViewInfo(button), FClock(clock ? clock : &TFolivexerSteadyClock::Instance()) {}

// Needs the complete QTimer. Deleting the timer also ends its connection, whose lambda holds this
// helper.
TFolivexerButtonFadingHelper::~TFolivexerButtonFadingHelper() = default;

bool TFolivexerButtonFadingHelper::CanFade() const {
  const TIRect& b = FButtonViewInfo.Bounds();
  return FButtonViewInfo.Painter().IsFadingAvailable() && b.Width() > 0 && b.Height() > 0;
}

QImage TFolivexerButtonFadingHelper::PrepareImage(TFolivexerButtonState state) const {
  const TIRect& b = FButtonViewInfo.Bounds();
  // At least one pixel each way, as QPainter cannot draw on a null image.
  QImage image(std::max(b.Width(), 1), std::max(b.Height(), 1), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  FButtonViewInfo.Painter().DrawButton(painter, {0, 0, image.width(), image.height()}, state);
  painter.end();
  return image;
}

void TFolivexerButtonFadingHelper::UpdateState(TFolivexerButtonState oldState, TFolivexerButtonState newState) {
  const bool fadeIn = IsResting(oldState) && newState == TFolivexerButtonState::bsHot;
  const bool fadeOut = oldState == TFolivexerButtonState::bsHot && IsResting(newState);
  if (!(fadeIn || fadeOut) || !CanFade()) {
    StopFading();
    return;
  }
  // The same test as in the button's CalculateState, so the resting picture matches the look the
  // button has without the mouse.
  const TFolivexerButtonState resting = FButtonViewInfo.IsDefault() || FButtonViewInfo.IsFocused()
                                            ? TFolivexerButtonState::bsDefault
                                            : TFolivexerButtonState::bsNormal;
  // A fade that turns round starts from what shows now.
  QImage from = IsActive() ? CurrentImage() : PrepareImage(fadeIn ? resting : TFolivexerButtonState::bsHot);
  // Replaced only now: CurrentImage above still needed the old pictures, start and duration.
  FFrom = std::move(from);
  FTo = PrepareImage(fadeIn ? TFolivexerButtonState::bsHot : resting);
  FStart = FClock->NowMs();
  FDuration = fadeIn ? FadeInTime : FadeOutTime;
  // The timer needs an application's event loop. Without one the fade still advances by the clock,
  // and Frame can be called directly.
  if (QCoreApplication::instance()) {
    if (!FTimer) {
      FTimer = std::make_unique<QTimer>();
      FTimer->setInterval(FrameInterval);
      QObject::connect(FTimer.get(), &QTimer::timeout, [this] { Frame(); });
    }
    FTimer->start();
  }
}

bool TFolivexerButtonFadingHelper::IsActive() const {
  // The end is exclusive: a fade of 120 ms is active at 119 ms and over at 120.
  return !FTo.isNull() && FClock->NowMs() - FStart < FDuration;
}

double TFolivexerButtonFadingHelper::Progress() const {
  if (FTo.isNull() || FDuration <= 0) return 1;
  return std::clamp(double(FClock->NowMs() - FStart) / double(FDuration), 0.0, 1.0);
}

QImage TFolivexerButtonFadingHelper::CurrentImage() const {
  if (FTo.isNull()) return {};
  // Premultiplied pixels mixed channel by channel: (1 - p) x from + p x to.
  const int weight = int(std::lround(Progress() * 256));
  // The sizes differ when the button was resized before a running fade turned round.
  const QImage from = FFrom.size() == FTo.size() ? FFrom : FFrom.scaled(FTo.size());
  QImage image(FTo.size(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < image.height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(from.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(FTo.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      QRgb mixed = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t ca = (a[x] >> shift) & 0xFF, cb = (b[x] >> shift) & 0xFF;
        // The weights add up to 256, so the result is at most 255 and does not spill into the next
        // channel.
        mixed |= ((ca * uint32_t(256 - weight) + cb * uint32_t(weight)) >> 8) << shift;
      }
      out[x] = mixed;
    }
  }
  return image;
}

bool TFolivexerButtonFadingHelper::DrawContent(QPainter& painter, const TIRect& r) const {
  if (!IsActive()) return false;
  painter.drawImage(r.ToQRect(), CurrentImage());
  return true;
}

void TFolivexerButtonFadingHelper::StopFading() {
  if (FTimer) FTimer->stop();
  const bool was = !FTo.isNull();
  FFrom = QImage();
  FTo = QImage();
  FDuration = 0;
  // Repaints only if a fade was there to remove; stopping an idle helper costs no repaint.
  if (was) FButtonViewInfo.Invalidate();
}

void TFolivexerButtonFadingHelper::Frame() {
  if (FTo.isNull()) return;
  if (IsActive()) {
    FButtonViewInfo.Invalidate();
  } else {
    // The last frame shows the button in its state again.
    StopFading();
  }
}

}  // namespace pdf

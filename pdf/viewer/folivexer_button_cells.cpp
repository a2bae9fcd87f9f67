/*
 * Measures, lays out and draws captions and buttons, and turns hot, pressed, focused and enabled
 * into the one state a button is drawn in. Setting a cell's bounds runs DoCalculate, which caches
 * the caption and glyph rectangles that drawing uses later. UpdateState passes a change of state
 * to the fading helper before it stores the state and repaints. When drawing, the helper's picture
 * comes first, and the painter draws the background only when no fade runs.
 */
#include "pdf/viewer/folivexer_button_cells.h"

#include "pdf/viewer/folivexer_button_fading.h"
#include "pdf/viewer/folivexer_texts.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// Rounds to the nearest pixel, halves away from zero: 4 at scale 1.25 gives 5, and 2 at 1.25 (2.5)
// gives 3.
int32_t Scale(int32_t v, double scale) { return int32_t(std::lround(v * scale)); }

}  // namespace

// A 16 x 16 glyph in content of 20 x 10 gets the factor min(1.25, 0.625) = 0.625 and becomes 10 x
// 10; centred, it starts 5 pixels from the left edge. A glyph that fits is never enlarged.
TIRect FolivexerGlyphRect(const TIRect& content, TISize glyph, bool centered) {
  if (glyph.CX <= 0 || glyph.CY <= 0) return {};
  int64_t w = glyph.CX, h = glyph.CY;
  // Offsets larger than the button give a negative content size. Taken as 0, it makes the factor 0
  // and the glyph vanish instead of turning it inside out.
  const int64_t cw = std::max(content.Width(), 0), ch = std::max(content.Height(), 0);
  if (w > cw || h > ch) {
    // Shrunk proportionally to the tighter side.
    const double factor = std::min(double(cw) / double(w), double(ch) / double(h));
    // Rounding down keeps the glyph inside the content. A very flat one may lose its height: 100 x
    // 1 in a width of 50 becomes 50 x 0.
    w = int64_t(std::floor(double(w) * factor));
    h = int64_t(std::floor(double(h) * factor));
  }
  const int32_t left = centered ? content.Left + int32_t((cw - w) / 2) : content.Left;
  const int32_t top = content.Top + int32_t((ch - h) / 2);
  return {left, top, left + int32_t(w), top + int32_t(h)};
}

// --- Caption -------------------------------------------------------------------------

QString TFolivexerCaptionViewInfo::GetCaption() const { return FolivexerText("sFolivexerFindPanelFindCaption"); }

int32_t TFolivexerCaptionViewInfo::MeasureHeight() const { return QFontMetrics(GetFont()).height(); }

int32_t TFolivexerCaptionViewInfo::MeasureWidth() const {
  return QFontMetrics(GetFont()).horizontalAdvance(GetCaption()) + Scale(4, FPainter.ScaleFactor());
}

void TFolivexerCaptionViewInfo::DrawContent(QPainter& painter) {
  painter.save();
  painter.setFont(GetFont());
  painter.setPen(FPainter.CaptionTextColor().value_or(FPainter.Style().Palette().color(QPalette::WindowText)));
  painter.drawText(Bounds().ToQRect(), int(GetAlignment() | Qt::AlignVCenter | Qt::TextSingleLine), GetCaption());
  painter.restore();
}

// --- Button --------------------------------------------------------------------------

TFolivexerButtonViewInfo::TFolivexerButtonViewInfo(TFolivexerContainerController* controller,
                                                   const TFolivexerPainter& painter)
    : TFolivexerCellViewInfo(controller), FPainter(painter),
      FFadingHelper(std::make_unique<TFolivexerButtonFadingHelper>(*this)) {
  FCaption = GetCaption();
}

// Defined here, where the fading helper is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
TFolivexerButtonViewInfo::~TFolivexerButtonViewInfo() = default;

TISize TFolivexerButtonViewInfo::GlyphSize() const {
  const QImage& glyph = GetGlyph();
  if (glyph.isNull()) return {};
  const double scale = FPainter.ScaleFactor();
  return {Scale(glyph.width(), scale), Scale(glyph.height(), scale)};
}

TIRect TFolivexerButtonViewInfo::ContentRect() const {
  const double scale = FPainter.ScaleFactor();
  const TIRect o = GetContentOffsets();
  const TIRect& b = Bounds();
  return {b.Left + Scale(o.Left, scale), b.Top + Scale(o.Top, scale), b.Right - Scale(o.Right, scale),
          b.Bottom - Scale(o.Bottom, scale)};
}

// Counts the offsets and the glyph, not the caption: a glyph 16 wide at scale 1 gives 4 + 4 + 16 =
// 24.
int32_t TFolivexerButtonViewInfo::MeasureWidth() const {
  const double scale = FPainter.ScaleFactor();
  const TIRect o = GetContentOffsets();
  return Scale(o.Left, scale) + Scale(o.Right, scale) + GlyphSize().CX;
}

// The font decides the height, not the glyph; a taller glyph is shrunk when it is laid out.
int32_t TFolivexerButtonViewInfo::MeasureHeight() const {
  const double scale = FPainter.ScaleFactor();
  const TIRect o = GetContentOffsets();
  return Scale(o.Top, scale) + Scale(o.Bottom, scale) + QFontMetrics(GetFont()).height();
}

void TFolivexerButtonViewInfo::DoCalculate() {
  // The caption comes first: CalculateGlyphRect then moves the left edge of the rectangle set
  // here, and the reverse order would undo that.
  CalculateCaptionRect();
  CalculateGlyphRect();
}

void TFolivexerButtonViewInfo::CalculateCaptionRect() { FCaptionRect = ContentRect(); }

void TFolivexerButtonViewInfo::CalculateGlyphRect() {
  FGlyphRect = FolivexerGlyphRect(ContentRect(), GlyphSize(), IsGlyphCentered());
  // With bounds 0 to 100, offsets of 4 and a glyph 16 wide at scale 1, the glyph spans 4 to 20 and
  // the caption 22 to 96. Without a glyph the caption keeps the whole content.
  if (!FGlyphRect.IsEmpty()) FCaptionRect.Left = FGlyphRect.Right + Scale(2, FPainter.ScaleFactor());
}

TFolivexerButtonState TFolivexerButtonViewInfo::CalculateState() const {
  if (!IsEnabled()) return TFolivexerButtonState::bsDisabled;
  // The order of the tests is the priority. While the mouse is captured, a pressed button looks
  // pressed only with the mouse over it, so dragging off shows it released; without capture the
  // press alone is enough.
  if (IsPressed() && (!MouseCaptured() || IsHot())) return TFolivexerButtonState::bsPressed;
  if (IsHot()) return TFolivexerButtonState::bsHot;
  if (IsDefault() || IsFocused()) return TFolivexerButtonState::bsDefault;
  return TFolivexerButtonState::bsNormal;
}

void TFolivexerButtonViewInfo::UpdateState() {
  const TFolivexerButtonState state = CalculateState();
  // Also protects a running fade: passed on, a change from hot to hot would count as neither fade
  // and stop it.
  if (state == FState) return;
  FFadingHelper->UpdateState(FState, state);
  FState = state;
  ++FInvalidations;
  Invalidate();
}

void TFolivexerButtonViewInfo::DrawContent(QPainter& painter) {
  // A running fade's picture stands for the button's background.
  if (!FFadingHelper->DrawContent(painter, Bounds())) FPainter.DrawButton(painter, Bounds(), FState);
  painter.save();
  DrawGlyphAndCaption(painter);
  if (CanFocus() && IsFocused()) FPainter.DrawFocusRect(painter, Bounds());
  painter.restore();
}

void TFolivexerButtonViewInfo::DrawGlyphAndCaption(QPainter& painter) {
  painter.setFont(GetFont());
  painter.setPen(FPainter.ButtonSymbolColor(FState));
  if (!FGlyphRect.IsEmpty()) FPainter.DrawColoredGlyph(painter, GetGlyph(), FState, FGlyphRect);
  if (!FCaptionRect.IsEmpty()) {
    QRect r = FCaptionRect.ToQRect();
    // Only the caption moves with the press; the glyph keeps its rectangle.
    if (FState == TFolivexerButtonState::bsPressed) r.translate(FPainter.ButtonTextShift(), FPainter.ButtonTextShift());
    painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, FCaption);
  }
}

void TFolivexerButtonViewInfo::Click(TFolivexerShiftState /*shift*/) {
  if (IsEnabled()) DoClick();
}

// --- Drop-down button ----------------------------------------------------------------

int32_t TFolivexerCustomDropDownButtonViewInfo::MeasureWidth() const {
  return TFolivexerButtonViewInfo::MeasureWidth() + FPainter.DropDownButtonWidth();
}

void TFolivexerCustomDropDownButtonViewInfo::CalculateGlyphRect() {
  // The base must run first, as the arrow is placed from the glyph rectangle it sets.
  TFolivexerButtonViewInfo::CalculateGlyphRect();
  // The arrow right of the glyph (2 pixels wider: the look draws no separate arrow part).
  const TIRect content = ContentRect();
  const int32_t left = FGlyphRect.IsEmpty() ? content.Left : FGlyphRect.Right;
  FDropDownButtonArrowRect = {left, content.Top, left + FPainter.DropDownButtonWidth() + Scale(2, FPainter.ScaleFactor()),
                              content.Bottom};
}

void TFolivexerCustomDropDownButtonViewInfo::DrawGlyphAndCaption(QPainter& painter) {
  // Takes the place of the base drawing, so this button shows an arrow and a glyph but no caption.
  FPainter.DrawScrollArrow(painter, FDropDownButtonArrowRect, FState);
  if (!FGlyphRect.IsEmpty()) FPainter.DrawColoredGlyph(painter, GetGlyph(), FState, FGlyphRect);
}

}  // namespace pdf

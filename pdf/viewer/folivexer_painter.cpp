/*
 * Draws the viewer's controls, panes, page frames and text highlights. Parts bound to a viewer
 * register as scale listeners and ask it for the DPI factor at each use, so pixel sizes are
 * computed per call and not stored. The painter owns a style, which holds the palette and the pane
 * metrics; the painter picks state colours from it and leaves buttons, focus frames and arrows to
 * the application's QStyle. Text ranges take a separate path: their rectangles become one shape,
 * which is then filled inside the page.
 */
#include "pdf/viewer/folivexer_painter.h"

#include "pdf/viewer/folivexer.h"

#include <QApplication>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

#include <cmath>

namespace pdf {

namespace {

// Rounds to the nearest pixel, halves away from zero: 42 at scale 1.25 is 52.5 and gives 53.
int32_t Scaled(int32_t value, double scale) { return int32_t(std::lround(value * scale)); }

TIRect Offsets(int32_t value, double scale) {
  const int32_t v = Scaled(value, scale);
  return {v, v, v, v};
}

QStyle* WidgetStyle() { return QApplication::style(); }

// Raised is set for every state, so a pressed button carries both Raised and Sunken. bsDefault is
// shown through the focus flag, and disabled is the mere absence of Enabled.
QStyle::State StyleState(TFolivexerButtonState state) {
  QStyle::State s = QStyle::State_Raised;
  if (state != TFolivexerButtonState::bsDisabled) s |= QStyle::State_Enabled;
  if (state == TFolivexerButtonState::bsHot) s |= QStyle::State_MouseOver;
  if (state == TFolivexerButtonState::bsPressed) s |= QStyle::State_Sunken;
  if (state == TFolivexerButtonState::bsDefault) s |= QStyle::State_HasFocus;
  return s;
}

}  // namespace

// --- Object base ---------------------------------------------------------------------

TFolivexerCustomObject::TFolivexerCustomObject(TPDFCustomViewer* viewer) : FViewer(viewer) {
  // The viewer is given this object's address, so it has to outlive the object: the destructor
  // calls back into it to unregister. Copying is deleted, as a copy would never have been
  // registered.
  if (FViewer) FViewer->AddScaleFactorListener(this);
}

TFolivexerCustomObject::~TFolivexerCustomObject() {
  if (FViewer) FViewer->RemoveScaleFactorListener(this);
}

double TFolivexerCustomObject::ScaleFactor() const { return FViewer ? FViewer->DPIScaleFactor() : 1.0; }

TFolivexerPagesViewInfo* TFolivexerCustomObject::PagesViewInfo() const {
  // Points into the viewer, which keeps ownership; callers have to allow for null when there is no
  // viewer.
  return FViewer ? &FViewer->PagesViewInfo() : nullptr;
}

// --- Colours -------------------------------------------------------------------------

TFolivexerAlphaColor FolivexerAlphaColor(const QColor& color, int alpha) {
  // An invalid QColor still yields black from rgb(), so without this test "no colour" would paint
  // as black.
  if (!color.isValid()) return 0;
  // rgb() comes with an opaque alpha byte, which the mask strips before the new one goes in:
  // 0x0078D7 at alpha 127 gives 0x7F0078D7. Unclamped, an alpha of 256 would be shifted out of the
  // 32 bits and leave the colour transparent.
  return (TFolivexerAlphaColor(std::clamp(alpha, 0, 255)) << 24) | (color.rgb() & 0xFFFFFFu);
}

// The result is a bit mask: fpalTopRight touches the document on its left and bottom, so it gives
// 1 | 8 = 9. The final return serves only values outside the enumeration.
uint8_t FolivexerFindPanelBorders(TFolivexerFindPanelAlignment alignment) {
  using A = TFolivexerFindPanelAlignment;
  using B = TFolivexerBorders;
  switch (alignment) {
    case A::fpalTopClient: return B::Bottom;
    case A::fpalTopRight: return B::Left | B::Bottom;
    case A::fpalTopCenter: return B::Left | B::Right | B::Bottom;
    case A::fpalTopLeft: return B::Right | B::Bottom;
    case A::fpalBottomClient: return B::Top;
    case A::fpalBottomRight: return B::Left | B::Top;
    case A::fpalBottomCenter: return B::Left | B::Top | B::Right;
    case A::fpalBottomLeft: return B::Top | B::Right;
  }
  return 0;
}

// --- Style ---------------------------------------------------------------------------

TISize TFolivexerLookAndFeelStyle::NavigationPaneButtonSize(double scale) const {
  return {Scaled(42, scale), Scaled(42, scale)};
}

TIRect TFolivexerLookAndFeelStyle::NavigationPaneButtonContentOffsets(double scale) const { return Offsets(2, scale); }

TIRect TFolivexerLookAndFeelStyle::NavigationPaneContentOffsets(double scale) const { return Offsets(4, scale); }

TIPoint TFolivexerLookAndFeelStyle::NavigationPaneButtonOverlay(double scale) const {
  const TIRect offsets = NavigationPaneContentOffsets(scale);
  // The border is added unscaled: scale 1 gives (4, 5), scale 1.5 gives (6, 7).
  return {offsets.Left, offsets.Top + BorderSize()};
}

TIRect TFolivexerLookAndFeelStyle::NavigationPaneButtonRect(const TIRect& r, TFolivexerButtonState state, double scale,
                                                            bool selected) const {
  // Only a selected or pressed button grows over the pane's margins. At scale 1 a 42 x 42 button
  // at (4, 5) becomes the rectangle from (0, 0) to (50, 52).
  if (!selected && state != TFolivexerButtonState::bsPressed) return r;
  const TIPoint overlay = NavigationPaneButtonOverlay(scale);
  return {r.Left - overlay.X, r.Top - overlay.Y, r.Right + overlay.X, r.Bottom + overlay.Y};
}

QColor TFolivexerLookAndFeelStyle::ButtonColor(TFolivexerButtonState state) const {
  switch (state) {
    case TFolivexerButtonState::bsHot: return FPalette.color(QPalette::Midlight);
    case TFolivexerButtonState::bsPressed: return FPalette.color(QPalette::Mid);
    case TFolivexerButtonState::bsDisabled: return FPalette.color(QPalette::Disabled, QPalette::Button);
    // bsDefault and bsNormal share the plain button colour.
    default: return FPalette.color(QPalette::Button);
  }
}

void TFolivexerLookAndFeelStyle::DrawFindPanelBackground(QPainter& painter, const TIRect& r, uint8_t borders) const {
  if (r.IsEmpty()) return;
  const int32_t b = BorderSize();
  // The frame is what remains visible of this first fill once the inner rectangle covers it. A 100
  // pixel wide area with only the right border keeps one shadow column and gets 99 window-coloured
  // ones; with no borders the shadow is covered completely.
  painter.fillRect(r.ToQRect(), FPalette.color(QPalette::Shadow));
  const TIRect inner{r.Left + ((borders & TFolivexerBorders::Left) ? b : 0),
                     r.Top + ((borders & TFolivexerBorders::Top) ? b : 0),
                     r.Right - ((borders & TFolivexerBorders::Right) ? b : 0),
                     r.Bottom - ((borders & TFolivexerBorders::Bottom) ? b : 0)};
  if (!inner.IsEmpty()) painter.fillRect(inner.ToQRect(), FPalette.color(QPalette::Window));
}

void TFolivexerLookAndFeelStyle::DrawNavigationPanePageButton(QPainter& painter, const TIRect& r,
                                                              TFolivexerButtonState state) const {
  if (state == TFolivexerButtonState::bsHot || state == TFolivexerButtonState::bsPressed)
    painter.fillRect(r.ToQRect(), FPalette.color(QPalette::Shadow));
}

void TFolivexerLookAndFeelStyle::DrawNavigationPaneButton(QPainter& painter, const TIRect& r, bool selected,
                                                          bool minimized, double scale,
                                                          TFolivexerButtonState state) const {
  // Passing bsPressed selects the enlarged rectangle in every case, so the button's size here
  // depends on neither its selection nor its real state; state only chooses the fill colour below.
  const TIRect button = NavigationPaneButtonRect(r, TFolivexerButtonState::bsPressed, scale, selected);
  const int32_t b = BorderSize();
  if (minimized || !selected) {
    // Leaves a shadow line on the right and window colour elsewhere; the inner fill then stays one
    // border away from all four sides, so a thin window-coloured edge shows at the left, top and
    // bottom.
    DrawFindPanelBackground(painter, button, TFolivexerBorders::Right);
    const TIRect inner{button.Left + b, button.Top + b, button.Right - b, button.Bottom - b};
    if (!inner.IsEmpty()) painter.fillRect(inner.ToQRect(), ButtonColor(state));
  } else {
    painter.fillRect(button.ToQRect(), FPalette.color(QPalette::Shadow));
    // No inset at the left and right: a selected button has lines only above and below, and its
    // window-coloured face runs on to the sides.
    const TIRect inner{button.Left, button.Top + b, button.Right, button.Bottom - b};
    if (!inner.IsEmpty()) painter.fillRect(inner.ToQRect(), FPalette.color(QPalette::Window));
  }
}

// --- Painter -------------------------------------------------------------------------

TFolivexerPainter::TFolivexerPainter(TPDFCustomViewer* viewer, const QPalette& palette)
    : TFolivexerCustomObject(viewer), FStyle(palette) {
  // During construction a virtual call does not reach overrides of a further derived class, so
  // such a class has to call Initialize from its own constructor.
  Initialize();
}

QColor TFolivexerPainter::ButtonSymbolColor(TFolivexerButtonState state) const {
  return state == TFolivexerButtonState::bsDisabled ? FStyle.Palette().color(QPalette::Disabled, QPalette::ButtonText)
                                                     : FStyle.Palette().color(QPalette::ButtonText);
}

int32_t TFolivexerPainter::ButtonTextShift() const { return Scaled(1, ScaleFactor()); }

int32_t TFolivexerPainter::DropDownButtonArrowWidth() const { return Scaled(12, ScaleFactor()); }

int32_t TFolivexerPainter::CloseButtonSize() const { return Scaled(Scaled(12, ScaleFactor()), ScaleFactor()); }

TFolivexerAlphaColor TFolivexerPainter::HighlightBackColor() const {
  return FolivexerAlphaColor(FStyle.SelectionColor(), 30);
}

TFolivexerAlphaColor TFolivexerPainter::SelectionBackColor() const {
  return FolivexerAlphaColor(FStyle.SelectionColor(), 127);
}

void TFolivexerPainter::DrawButton(QPainter& painter, const TIRect& r, TFolivexerButtonState state,
                                   const QString& caption) const {
  QStyleOptionButton option;
  option.rect = r.ToQRect();
  option.state = StyleState(state);
  option.text = caption;
  option.palette = FStyle.Palette();
  // No widget is passed, so the style sees only what the option holds; rectangle, state, text and
  // palette all have to be set before this call.
  WidgetStyle()->drawControl(QStyle::CE_PushButton, &option, &painter);
}

void TFolivexerPainter::DrawFocusRect(QPainter& painter, const TIRect& r) const {
  QStyleOptionFocusRect option;
  const int32_t inset = Scaled(2, ScaleFactor());
  // The inset comes off both sides, hence twice from each dimension: at scale 1 a width of 40
  // becomes 36.
  option.rect = QRect(r.Left + inset, r.Top + inset, r.Width() - 2 * inset, r.Height() - 2 * inset);
  // Some styles, the Windows one among them, may leave the frame out unless
  // State_KeyboardFocusChange is set.
  option.state = QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
  option.palette = FStyle.Palette();
  WidgetStyle()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter);
}

void TFolivexerPainter::DrawFindPanelBackground(QPainter& painter, const TIRect& r) const {
  FStyle.DrawFindPanelBackground(painter, r, FolivexerFindPanelBorders(FFindPanelAlignment));
}

void TFolivexerPainter::DrawCloseButton(QPainter& painter, const TIRect& r, TFolivexerButtonState state) const {
  if (state == TFolivexerButtonState::bsHot || state == TFolivexerButtonState::bsPressed)
    painter.fillRect(r.ToQRect(), FStyle.ButtonColor(state));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The stroke follows the scale but never gets thinner than one pixel: 1.5 at scale 1, 3 at scale
  // 2.
  painter.setPen(QPen(ButtonSymbolColor(state), std::max(1.0, 1.5 * ScaleFactor())));
  // Keeps the cross in the middle 40 percent of each dimension: in a 20 pixel button it spans 6 to
  // 14.
  const QRectF c = QRectF(r.ToQRect()).adjusted(r.Width() * 0.3, r.Height() * 0.3, -r.Width() * 0.3, -r.Height() * 0.3);
  painter.drawLine(c.topLeft(), c.bottomRight());
  painter.drawLine(c.topRight(), c.bottomLeft());
  painter.restore();
}

void TFolivexerPainter::DrawColoredGlyph(QPainter& painter, const QImage& glyph, TFolivexerButtonState state,
                                         const TIRect& r) const {
  if (glyph.isNull() || r.IsEmpty()) return;
  // Works on its own copy, leaving the caller's glyph unchanged, in a format with an alpha
  // channel, which the recolouring depends on.
  QImage coloured = glyph.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&coloured);
  // SourceIn keeps the glyph's alpha and replaces its colour, so soft edges survive. The default
  // mode would fill the whole rectangle.
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(coloured.rect(), ButtonSymbolColor(state));
  // Painting on the image has to be finished before it is drawn as a source below.
  p.end();
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(r.ToQRect(), coloured);
  painter.restore();
}

void TFolivexerPainter::DrawScrollArrow(QPainter& painter, const TIRect& r, TFolivexerButtonState state) const {
  QStyleOption option;
  option.rect = r.ToQRect();
  option.state = StyleState(state);
  option.palette = FStyle.Palette();
  WidgetStyle()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter);
}

void TFolivexerPainter::DrawPageBackground(QPainter& painter, const TIRect& siteBounds, bool selected,
                                           const TIRect& pageBounds) const {
  painter.save();
  // Intersecting keeps any clip the caller has set; the frame lies outside the page and could
  // otherwise spill past the site.
  painter.setClipRect(siteBounds.ToQRect(), Qt::IntersectClip);
  painter.setBrush(Qt::NoBrush);
  const QRect page = pageBounds.ToQRect();
  if (selected) {
    const int32_t width = std::max(2, Scaled(2, ScaleFactor()));
    painter.setPen(QPen(FStyle.SelectionColor(), width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    const double half = width / 2.0;
    // A pen is centred on its path, so moving out by half the width puts the whole stroke outside
    // the page: width 2 shifts the rectangle by 1 and covers the two pixels next to the edge.
    painter.drawRect(QRectF(page).adjusted(-half, -half, half, half));
  } else {
    painter.setPen(FStyle.Palette().color(QPalette::Shadow));
    // drawRect with a one-pixel pen reaches one pixel beyond the rectangle's width and height, so
    // only the left and top move. A page on columns 10 to 19 gets its lines on columns 9 and 20.
    painter.drawRect(page.adjusted(-1, -1, 0, 0));
  }
  painter.restore();
}

void TFolivexerPainter::DrawNavigationPanePageButton(QPainter& painter, const TIRect& r,
                                                     TFolivexerButtonState state) const {
  if (state == TFolivexerButtonState::bsHot || state == TFolivexerButtonState::bsPressed ||
      state == TFolivexerButtonState::bsDisabled)
    FStyle.DrawNavigationPanePageButton(painter, r, state);
}

// --- Shapes --------------------------------------------------------------------------

QPainterPath FolivexerTextRangeShape(const std::vector<TRectF>& rects, double grow) {
  QPainterPath path;
  // With the default odd-even rule, areas where two grown rectangles overlap would become holes.
  // As one winding path they are filled once, so a translucent colour does not darken there
  // either.
  path.setFillRule(Qt::WindingFill);
  for (const TRectF& r : rects) {
    path.addRect(QRectF(QPointF(r.Left - grow, r.Top - grow), QPointF(r.Right + grow, r.Bottom + grow)));
  }
  return path;
}

void FolivexerFillShape(QPainter& painter, const QPainterPath& path, const TIRect& pageBounds,
                        TFolivexerAlphaColor frame, TFolivexerAlphaColor back) {
  if (path.isEmpty()) return;
  painter.save();
  // Undoes the save above on every way out of the function, including an exception.
  struct TRestore {
    QPainter& P;
    ~TRestore() { P.restore(); }
  } restore{painter};
  painter.setClipRect(pageBounds.ToQRect(), Qt::IntersectClip);
  // A frame of 0 means no outline at all, not a transparent one.
  painter.setPen(frame ? QPen(QColor::fromRgba(frame), 1) : QPen(Qt::NoPen));
  painter.setBrush(QColor::fromRgba(back));
  // The path is not merged first, so the pen follows each rectangle's own outline, even where it
  // runs inside a neighbour.
  painter.drawPath(path);
}

}  // namespace pdf

#pragma once
// The viewer's look: the object base of the viewer's parts, the one
// default style with the viewer's metrics (navigation pane, find panel,
// selection colour) scaled by the DPI factor, and the painter that draws
// buttons, focus rectangles, backgrounds and the colours of highlights and
// selections through it.
//
// Colours are 32-bit ARGB values. The value 66051 (0x010203) in a highlight
// or selection stands for the painter's colour of that role.
//
// Main thread only.

#include "pdf/core/pdf_records.h"
#include "pdf/viewer/preview_types.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace pdf {

class TPDFCustomViewer;
class TFolivexerPagesViewInfo;

// --- Object base ---------------------------------------------------------------------

// A part bound to the viewer that follows its scale factor. Initialize runs
// at the end of construction (call it from the most derived constructor),
// Finalize at the start of destruction.
class TFolivexerCustomObject {
 public:
  explicit TFolivexerCustomObject(TPDFCustomViewer* viewer);
  virtual ~TFolivexerCustomObject();
  TFolivexerCustomObject(const TFolivexerCustomObject&) = delete;
  TFolivexerCustomObject& operator=(const TFolivexerCustomObject&) = delete;

  TPDFCustomViewer* Viewer() const { return FViewer; }
  // The viewer's DPI scale factor (1 without a viewer).
  double ScaleFactor() const;
  TFolivexerPagesViewInfo* PagesViewInfo() const;
  virtual void Initialize() {}
  virtual void Finalize() {}
  virtual void ScaleFactorChanged() {}

 private:
  TPDFCustomViewer* FViewer;
};

// --- Colours -------------------------------------------------------------------------

using TFolivexerAlphaColor = uint32_t;
constexpr TFolivexerAlphaColor FolivexerDefaultColor = 66051;
// The colour with the alpha; an invalid colour (none) is fully transparent.
TFolivexerAlphaColor FolivexerAlphaColor(const QColor& color, int alpha = 255);
// The marker stands for `painterColor`.
inline TFolivexerAlphaColor FolivexerResolveColor(TFolivexerAlphaColor value, TFolivexerAlphaColor painterColor) {
  return value == FolivexerDefaultColor ? painterColor : value;
}

// --- The default style ---------------------------------------------------------------

enum class TFolivexerButtonState { bsDefault, bsNormal, bsHot, bsPressed, bsDisabled };

// Sides of a background's frame: left 1, top 2, right 4, bottom 8.
struct TFolivexerBorders {
  static constexpr uint8_t Left = 1, Top = 2, Right = 4, Bottom = 8, All = 15;
};

enum class TFolivexerFindPanelAlignment {
  fpalTopClient,
  fpalTopRight,
  fpalTopCenter,
  fpalTopLeft,
  fpalBottomClient,
  fpalBottomRight,
  fpalBottomCenter,
  fpalBottomLeft
};
// The borders of the find panel that face the document for its alignment.
uint8_t FolivexerFindPanelBorders(TFolivexerFindPanelAlignment alignment);

// The one look of the viewer (no skins): metrics at the scale given.
class TFolivexerLookAndFeelStyle {
 public:
  explicit TFolivexerLookAndFeelStyle(const QPalette& palette = QPalette()) : FPalette(palette) {}
  const QPalette& Palette() const { return FPalette; }
  void SetPalette(const QPalette& value) { FPalette = value; }
  // The painter's frame width.
  int32_t BorderSize() const { return 1; }

  // 42 x 42.
  TISize NavigationPaneButtonSize(double scale) const;
  // 2 on every side.
  TIRect NavigationPaneButtonContentOffsets(double scale) const;
  // 4 on every side.
  TIRect NavigationPaneContentOffsets(double scale) const;
  TIRect NavigationPanePageContentOffsets(double scale) const { return NavigationPaneContentOffsets(scale); }
  TIRect NavigationPanePageCaptionContentOffsets(double scale) const { return NavigationPanePageContentOffsets(scale); }
  TIRect NavigationPanePageToolbarContentOffsets(double scale) const { return NavigationPaneContentOffsets(scale); }
  // X the pane's left content offset, Y its top one and the border.
  TIPoint NavigationPaneButtonOverlay(double scale) const;
  // Enlarged by the overlay when selected or pressed.
  TIRect NavigationPaneButtonRect(const TIRect& r, TFolivexerButtonState state, double scale, bool selected) const;
  QColor NavigationPanePageCaptionTextColor() const { return FPalette.color(QPalette::WindowText); }
  // The colour a pane button's glyph takes in a state; none (the glyph's own
  // colours) in this look.
  std::optional<QColor> NavigationPaneButtonColorPalette(TFolivexerButtonState /*state*/) const { return std::nullopt; }
  // The palette's highlight colour.
  QColor SelectionColor() const { return FPalette.color(QPalette::Highlight); }

  // The frame around the rectangle; inside, less the border on each side named, the control colour.
  void DrawFindPanelBackground(QPainter& painter, const TIRect& r, uint8_t borders) const;
  void DrawNavigationPaneBackground(QPainter& painter, const TIRect& r) const {
    DrawFindPanelBackground(painter, r, TFolivexerBorders::Right);
  }
  void DrawNavigationPanePageBackground(QPainter& painter, const TIRect& r) const {
    DrawFindPanelBackground(painter, r, TFolivexerBorders::Right);
  }
  void DrawNavigationPanePageCaptionBackground(QPainter& painter, const TIRect& r) const {
    DrawFindPanelBackground(painter, r, TFolivexerBorders::Right);
  }
  void DrawNavigationPanePageToolbarBackground(QPainter& painter, const TIRect& r) const {
    DrawFindPanelBackground(painter, r, 0);
  }
  // Only hot and pressed: the button-shadow colour.
  void DrawNavigationPanePageButton(QPainter& painter, const TIRect& r, TFolivexerButtonState state) const;
  void DrawNavigationPaneButton(QPainter& painter, const TIRect& r, bool selected, bool minimized, double scale,
                                TFolivexerButtonState state) const;
  void DrawPageThumbnailPreviewBackground(QPainter& painter, const TIRect& r) const {
    painter.fillRect(r.ToQRect(), FPalette.color(QPalette::Dark));
  }
  QColor ButtonColor(TFolivexerButtonState state) const;

 private:
  QPalette FPalette;
};

// --- The painter ---------------------------------------------------------------------

class TFolivexerPainter : public TFolivexerCustomObject {
 public:
  explicit TFolivexerPainter(TPDFCustomViewer* viewer, const QPalette& palette = QPalette());
  const TFolivexerLookAndFeelStyle& Style() const { return FStyle; }
  void SetPalette(const QPalette& palette) { FStyle.SetPalette(palette); }
  // The find panel's alignment, for the borders of its background.
  void SetFindPanelAlignment(TFolivexerFindPanelAlignment value) { FFindPanelAlignment = value; }

  virtual QColor ButtonSymbolColor(TFolivexerButtonState state) const;
  virtual int32_t ButtonTextShift() const;
  virtual int32_t DropDownButtonArrowWidth() const;
  virtual int32_t CloseButtonSize() const;
  // The selection colour at alpha 30.
  virtual TFolivexerAlphaColor HighlightBackColor() const;
  // The selection back colour.
  virtual TFolivexerAlphaColor HighlightFrameColor() const { return SelectionBackColor(); }
  // The selection colour at alpha 127.
  virtual TFolivexerAlphaColor SelectionBackColor() const;
  // None.
  virtual TFolivexerAlphaColor SelectionFrameColor() const { return 0; }
  virtual QColor TextColor() const { return FStyle.Palette().color(QPalette::Text); }
  // The colour of caption cells; none in this look (they take the window-text colour).
  virtual std::optional<QColor> CaptionTextColor() const { return std::nullopt; }
  virtual void DrawButton(QPainter& painter, const TIRect& r, TFolivexerButtonState state, const QString& caption) const;
  void DrawButton(QPainter& painter, const TIRect& r, TFolivexerButtonState state) const {
    DrawButton(painter, r, state, QString());
  }
  virtual void DrawFocusRect(QPainter& painter, const TIRect& r) const;
  // Buttons cross-fade between their resting and hot looks.
  virtual bool IsFadingAvailable() const { return true; }
  virtual void DrawFindPanelBackground(QPainter& painter, const TIRect& r) const;
  virtual void DrawCloseButton(QPainter& painter, const TIRect& r, TFolivexerButtonState state) const;
  // The glyph recoloured with the state's symbol colour, scaled into the rectangle.
  virtual void DrawColoredGlyph(QPainter& painter, const QImage& glyph, TFolivexerButtonState state,
                                const TIRect& r) const;
  virtual void DrawScrollArrow(QPainter& painter, const TIRect& r, TFolivexerButtonState state) const;
  // Transparent: a frame around the page, in the highlight colour when selected.
  virtual void DrawPageBackground(QPainter& painter, const TIRect& siteBounds, bool selected,
                                  const TIRect& pageBounds) const;
  int32_t DropDownButtonWidth() const { return DropDownButtonArrowWidth(); }
  // Draws only hot, pressed and disabled.
  void DrawNavigationPanePageButton(QPainter& painter, const TIRect& r, TFolivexerButtonState state) const;

 private:
  TFolivexerLookAndFeelStyle FStyle;
  TFolivexerFindPanelAlignment FFindPanelAlignment = TFolivexerFindPanelAlignment::fpalTopClient;
};

// --- Shapes of text ranges -----------------------------------------------------------

// The rectangles (viewer coordinates) grown by `grow` pixels on every side, one winding path.
QPainterPath FolivexerTextRangeShape(const std::vector<TRectF>& rects, double grow);
// The path clipped to the page, framed with a pen of width 1 in `frame` and filled with `back`.
void FolivexerFillShape(QPainter& painter, const QPainterPath& path, const TIRect& pageBounds,
                        TFolivexerAlphaColor frame, TFolivexerAlphaColor back);

}  // namespace pdf

#pragma once
// The generic cells the find panel and the navigation pane build on: a
// caption (by default "Search"), a button with a glyph and a caption in five
// states, and a button with a drop-down arrow that opens a context menu.
//
// Sizes are given before scaling and scaled by the painter's scale factor.
// A glyph wider or taller than the button's content is shrunk to fit,
// keeping its proportions. Main thread only.

#include "pdf/viewer/folivexer_cells.h"
#include "pdf/viewer/folivexer_painter.h"

#include <QFont>
#include <QImage>
#include <QString>

#include <memory>

namespace pdf {

class TFolivexerButtonFadingHelper;
class TFolivexerPainter;

// Centres a glyph of `glyph` size in `content` (horizontally only when
// `centered`, else at its left edge), shrunk proportionally when it does
// not fit; empty for an empty glyph.
TIRect FolivexerGlyphRect(const TIRect& content, TISize glyph, bool centered);

class TFolivexerCaptionViewInfo : public TFolivexerCellViewInfo {
 public:
  TFolivexerCaptionViewInfo(TFolivexerContainerController* controller, const TFolivexerPainter& painter)
      : TFolivexerCellViewInfo(controller), FPainter(painter) {}
  bool CanDraw() const override { return true; }
  virtual QString GetCaption() const;
  virtual Qt::Alignment GetAlignment() const { return Qt::AlignHCenter; }
  // The text's height in its font.
  int32_t MeasureHeight() const override;
  // The text's width and 4 pixels (scaled).
  int32_t MeasureWidth() const override;
  // In the painter's caption colour, else the window-text colour.
  void DrawContent(QPainter& painter) override;

 protected:
  const TFolivexerPainter& FPainter;
};

class TFolivexerButtonViewInfo : public TFolivexerCellViewInfo {
 public:
  TFolivexerButtonViewInfo(TFolivexerContainerController* controller, const TFolivexerPainter& painter);
  ~TFolivexerButtonViewInfo() override;

  TFolivexerButtonState State() const { return FState; }
  const TFolivexerPainter& Painter() const { return FPainter; }
  // Fades the background between the resting and the hot look.
  TFolivexerButtonFadingHelper& FadingHelper() const { return *FFadingHelper; }
  const TIRect& CaptionRect() const { return FCaptionRect; }
  const TIRect& GlyphRect() const { return FGlyphRect; }
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& value) { FCaption = value; }
  void SetGlyph(const QImage& value) { FGlyph = value; }

  bool CanFocus() const override { return IsVisible() && IsEnabled(); }
  virtual TFolivexerButtonState CalculateState() const;
  virtual bool IsDefault() const { return false; }
  virtual bool IsEnabled() const { return true; }
  virtual QString GetCaption() const { return {}; }
  virtual const QImage& GetGlyph() const { return FGlyph; }
  virtual bool IsGlyphCentered() const { return false; }
  // 4 on every side before scaling.
  virtual TIRect GetContentOffsets() const { return {4, 4, 4, 4}; }
  virtual bool HasDropDownButton() const { return false; }
  // The glyph's size scaled (empty without a glyph).
  TISize GlyphSize() const;
  int32_t MeasureWidth() const override;
  int32_t MeasureHeight() const override;
  // A change of state tells the fading helper, then repaints the button.
  void UpdateState() override;
  void DrawContent(QPainter& painter) override;
  void Click(TFolivexerShiftState shift) override;
  // Whether the mouse is held by the viewer (a press that goes on).
  virtual bool MouseCaptured() const { return false; }

 protected:
  void DoCalculate() override;
  virtual void CalculateCaptionRect();
  virtual void CalculateGlyphRect();
  virtual void DoClick() {}
  virtual void DrawGlyphAndCaption(QPainter& painter);
  TIRect ContentRect() const;

  const TFolivexerPainter& FPainter;
  QString FCaption;
  TIRect FCaptionRect;
  QImage FGlyph;
  TIRect FGlyphRect;
  TFolivexerButtonState FState = TFolivexerButtonState::bsNormal;
  std::unique_ptr<TFolivexerButtonFadingHelper> FFadingHelper;
  int32_t FInvalidations = 0;

 public:
  // How often a change of state asked for a repaint.
  int32_t Invalidations() const { return FInvalidations; }
};

class TFolivexerCustomDropDownButtonViewInfo : public TFolivexerButtonViewInfo {
 public:
  using TFolivexerButtonViewInfo::TFolivexerButtonViewInfo;
  bool HasDropDownButton() const override { return true; }
  const TIRect& DropDownButtonArrowRect() const { return FDropDownButtonArrowRect; }
  // The painter's drop-down width added.
  int32_t MeasureWidth() const override;
  // Enabled only while no text search runs.
  bool IsEnabled() const override { return !IsSearching(); }
  virtual bool IsSearching() const { return false; }

 protected:
  void CalculateGlyphRect() override;
  void DrawGlyphAndCaption(QPainter& painter) override;

 private:
  TIRect FDropDownButtonArrowRect;
};

}  // namespace pdf

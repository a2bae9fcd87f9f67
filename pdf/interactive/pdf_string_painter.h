#pragma once
// Lines of field text painted through a command constructor: measured,
// placed by the format's alignments inside a rectangle or at a point, bold
// emulated by stroking the outlines, italic by an oblique text matrix, and
// underline and strike-out drawn as strokes after the text object. The
// widget painter is the form fields' one: no "q"/"Q" of its own, and the
// character spacing, word spacing and horizontal scaling of the field's
// default appearance count in the widths.

#include "fonts/font_file.h"
#include "pdf/core/pdf_records.h"
#include "pdf/interactive/pdf_line_spacing.h"
#include "pdf/interactive/pdf_string_format.h"

#include <memory>
#include <vector>

namespace pdf {

class TPDFCommandConstructor;
class TPDFInteractiveFormFieldTextState;

struct TPDFStringLine {
  TPointF FBeginPoint;
  TPointF FEndPoint;
  static TPDFStringLine Create(TPointF beginPoint, TPointF endPoint) { return {beginPoint, endPoint}; }
};
using TPDFStringLineList = std::vector<TPDFStringLine>;

class TPDFStringMeasurer {
 public:
  // Lines spaced by the editable font's metrics.
  TPDFStringMeasurer(const TPDFEditableFontInfo& fontInfo, const TPDFStringFormat& format);
  // Lines spaced by `lineSpacing` (not owned).
  TPDFStringMeasurer(const TPDFEditableFontInfo& fontInfo, const TPDFStringFormat& format,
                     const TPDFCustomSpacing& lineSpacing);
  virtual ~TPDFStringMeasurer() = default;
  TPDFStringMeasurer(const TPDFStringMeasurer&) = delete;
  TPDFStringMeasurer& operator=(const TPDFStringMeasurer&) = delete;

  // The painted width of the run, in text space.
  virtual double MeasureWidth(const TPDFGlyphRun& line) const;
  // The width with the margins (and 3 % more when there are margins).
  double MeasureStringWidth(const TPDFGlyphRun& line) const;
  // The height of a block of lines, with three quarters of the trailing margin.
  double MeasureStringHeight(int32_t lineCount) const;

  const TPDFStringFormat& Format() const noexcept { return FFormat; }
  double LeadingOffset() const noexcept { return FLeadingOffset; }
  double TrailingOffset() const noexcept { return FTrailingOffset; }

 protected:
  double EmFactor() const noexcept { return FEmFactor; }

 private:
  double FEmFactor;
  double FFontSize;
  TPDFStringFormat FFormat;
  double FLeadingOffset;
  const TPDFCustomSpacing* FLineSpacing;
  std::unique_ptr<TPDFCustomSpacing> FOwnLineSpacing;
  TFontFileFontMetrics FMetrics;
  double FTrailingOffset;
};

class TPDFWidgetStringMeasurer : public TPDFStringMeasurer {
 public:
  // Without a text state no spacings count and the scaling is 1. The space
  // run gives the space glyph (index 0 when it is empty).
  TPDFWidgetStringMeasurer(const TPDFEditableFontInfo& fontInfo, const TPDFStringFormat& format,
                           const TPDFInteractiveFormFieldTextState* textState, const TPDFGlyphRun* spaceGlyphRun,
                           const TPDFCustomSpacing& lineSpacing);
  double MeasureWidth(const TPDFGlyphRun& line) const override;

 private:
  double FCharSpacing = 0;
  double FHorizontalScaling = 1;
  TPDFGlyph FSpaceGlyph;
  double FWordSpacing = 0;
};

class TPDFStringPaintingStrategy {
 public:
  // Neither is owned.
  TPDFStringPaintingStrategy(TPDFCommandConstructor& constructor, TPDFStringMeasurer& measurer)
      : FConstructor(constructor), FMeasurer(measurer) {}
  virtual ~TPDFStringPaintingStrategy() = default;
  TPDFStringPaintingStrategy(const TPDFStringPaintingStrategy&) = delete;
  TPDFStringPaintingStrategy& operator=(const TPDFStringPaintingStrategy&) = delete;

  // The top of the first line.
  virtual double GetFirstLineVerticalPosition(int32_t lineCount) = 0;
  virtual double GetHorizontalPosition(const TPDFGlyphRun& line) = 0;
  virtual void Clip() = 0;
  // The run's bytes, with its glyph offsets when asked.
  virtual void ShowText(const TPDFGlyphRun& line, bool withGlyphOffsets);
  TPDFStringMeasurer& Measurer() noexcept { return FMeasurer; }

 protected:
  TPDFCommandConstructor& FConstructor;
  TPDFStringMeasurer& FMeasurer;
};

class TPDFStringPaintingInsideRectStrategy : public TPDFStringPaintingStrategy {
 public:
  TPDFStringPaintingInsideRectStrategy(TPDFCommandConstructor& constructor, TPDFStringMeasurer& measurer,
                                       const TPDFRectangle& rect);
  double GetFirstLineVerticalPosition(int32_t lineCount) override;
  double GetHorizontalPosition(const TPDFGlyphRun& line) override;
  void Clip() override;

 private:
  bool FClip;
  TPDFRectangle FRect;
};

class TPDFStringPaintingAtPointStrategy : public TPDFStringPaintingStrategy {
 public:
  TPDFStringPaintingAtPointStrategy(TPDFCommandConstructor& constructor, TPDFStringMeasurer& measurer,
                                    TPointF location)
      : TPDFStringPaintingStrategy(constructor, measurer), FLocation(location) {}
  double GetFirstLineVerticalPosition(int32_t lineCount) override;
  double GetHorizontalPosition(const TPDFGlyphRun& line) override;
  void Clip() override {}

 private:
  TPointF FLocation;
};

class TPDFStringPainter {
 public:
  // The constructor is not owned.
  explicit TPDFStringPainter(TPDFCommandConstructor& constructor) : FConstructor(constructor) {}
  virtual ~TPDFStringPainter() = default;
  TPDFStringPainter(const TPDFStringPainter&) = delete;
  TPDFStringPainter& operator=(const TPDFStringPainter&) = delete;

  // Nothing at all for no lines; EPDFInvalidCastException without an
  // editable font in the font info.
  void DrawLines(const TPDFGlyphRunList& lines, const TPDFEditableFontInfo& fontInfo, const TPDFRectangle& layoutRect,
                 const TPDFStringFormat& format, bool showWithGlyphOffsets);
  void DrawLines(const TPDFGlyphRunList& lines, const TPDFEditableFontInfo& fontInfo, TPointF location,
                 const TPDFStringFormat& format, bool showWithGlyphOffsets);
  void DrawLines(const TPDFGlyphRunList& lines, const TPDFEditableFontInfo& fontInfo, TPDFStringPaintingStrategy& strategy,
                 bool showWithGlyphOffsets);

 protected:
  virtual std::unique_ptr<TPDFStringMeasurer> CreateMeasurer(const TPDFEditableFontInfo& fontInfo,
                                                             const TPDFStringFormat& format);
  // A spacing of the metrics, kept until the next painting.
  virtual const TPDFCustomSpacing& CreateLineSpacing(const TFontFileFontMetrics& metrics);
  virtual void BeginPaint();
  virtual void EndPaint();

  TPDFCommandConstructor& FConstructor;

 private:
  std::unique_ptr<TPDFCustomSpacing> FCreatedLineSpacing;
};

class TPDFWidgetStringPainter : public TPDFStringPainter {
 public:
  // Takes the space run; the line spacing is not owned.
  TPDFWidgetStringPainter(TPDFCommandConstructor& constructor, std::unique_ptr<TPDFGlyphRun> spaceGlyphRun,
                          const TPDFCustomSpacing& lineSpacing);
  ~TPDFWidgetStringPainter() override;
  // The spacings of the field's default appearance (not owned).
  void UpdateSpacing(const TPDFInteractiveFormFieldTextState* state) { FState = state; }

 protected:
  std::unique_ptr<TPDFStringMeasurer> CreateMeasurer(const TPDFEditableFontInfo& fontInfo,
                                                     const TPDFStringFormat& format) override;
  const TPDFCustomSpacing& CreateLineSpacing(const TFontFileFontMetrics& metrics) override;
  void BeginPaint() override {}
  void EndPaint() override {}

 private:
  const TPDFCustomSpacing& FLineSpacing;
  std::unique_ptr<TPDFGlyphRun> FSpaceGlyphRun;
  const TPDFInteractiveFormFieldTextState* FState = nullptr;
};

}  // namespace pdf

/*
 * Turns glyph runs that are already laid out into text commands on a command constructor.
 * DrawLines makes a measurer, lets a strategy turn its widths and heights into positions, then
 * writes one text object for the lines and the underline and strike-out strokes after it.
 * Strategies and measurers only refer to the objects handed to them, so those must outlive the
 * painting. The widget variants swap the measurer and line spacing through virtual methods and
 * leave saving the graphics state to the caller.
 */
#include "pdf/interactive/pdf_string_painter.h"

#include "pdf/document/pdf_field_value.h"
#include "pdf/interactive/pdf_command_constructor.h"
#include "pdf/interactive/pdf_string_formatter.h"
#include "pdf/text/pdf_editable_fonts.h"

namespace pdf {

namespace {
constexpr uint8_t kFillAndStroke = 2;  // text rendering mode
}

// --- Measurers -------------------------------------------------------------------------------

TPDFStringMeasurer::TPDFStringMeasurer(const TPDFEditableFontInfo& fontInfo, const TPDFStringFormat& format)
    : FEmFactor(fontInfo.FontSize / 1000.0),
      FFontSize(fontInfo.FontSize),
      FFormat(format),
      FLeadingOffset(format.FLeadingMarginFactor * fontInfo.FontSize),
      FMetrics(PDFEditableFontDataOf(fontInfo).Metrics()),
      FTrailingOffset(fontInfo.FontSize * format.FTrailingMarginFactor) {
  // Built in the body because FOwnLineSpacing is declared before FMetrics: in the initializer list
  // it would read metrics not yet initialised.
  FOwnLineSpacing = std::make_unique<TPDFLineSpacing>(FMetrics);
  FLineSpacing = FOwnLineSpacing.get();
}

TPDFStringMeasurer::TPDFStringMeasurer(const TPDFEditableFontInfo& fontInfo, const TPDFStringFormat& format,
                                       const TPDFCustomSpacing& lineSpacing)
    : TPDFStringMeasurer(fontInfo, format) {
  // The delegated constructor has pointed FLineSpacing at its own object, so freeing that object
  // means replacing the pointer too.
  FOwnLineSpacing.reset();
  FLineSpacing = &lineSpacing;
}

// Run widths are in thousandths of the font size: 1500 units at size 12 give 18.
double TPDFStringMeasurer::MeasureWidth(const TPDFGlyphRun& line) const { return line.Width() * FEmFactor; }

double TPDFStringMeasurer::MeasureStringWidth(const TPDFGlyphRun& line) const {
  double w = MeasureWidth(line);
  // A run 100 wide with margins of 2 on each side gives 103 + 4 = 107.
  if (FLeadingOffset != 0 || FTrailingOffset != 0) w = w * 1.03 + FLeadingOffset + FTrailingOffset;
  return w;
}

// One line counts its glyph height, several count whole line spacings: with ascent 0.9, descent
// 0.2, size 10 and spacing 12, one line is 11 high and three are 36, before the margin share.
double TPDFStringMeasurer::MeasureStringHeight(int32_t lineCount) const {
  double h = 0;
  if (lineCount == 1)
    h = (FMetrics.FAscent + FMetrics.FDescent) * FFontSize;
  else if (lineCount > 1)
    h = lineCount * double(FLineSpacing->GetValue(float(FFontSize)));
  return h + FTrailingOffset * 3 / 4;
}

TPDFWidgetStringMeasurer::TPDFWidgetStringMeasurer(const TPDFEditableFontInfo& fontInfo, const TPDFStringFormat& format,
                                                   const TPDFInteractiveFormFieldTextState* textState,
                                                   const TPDFGlyphRun* spaceGlyphRun,
                                                   const TPDFCustomSpacing& lineSpacing)
    : TPDFStringMeasurer(fontInfo, format, lineSpacing) {
  if (textState) {
    FCharSpacing = textState->CharacterSpacing();
    FWordSpacing = textState->WordSpacing();
    FHorizontalScaling = textState->HorizontalScaling() / 100.0;
  }
  if (spaceGlyphRun && !spaceGlyphRun->Empty()) FSpaceGlyph = spaceGlyphRun->Glyphs().front();
}

// Goes glyph by glyph because the spacings depend on the glyph. At size 10 and scaling 1, a space
// of 500 units with character spacing 0.5 and word spacing 1 takes 6.5. A glyph without positive
// width gets no character spacing.
double TPDFWidgetStringMeasurer::MeasureWidth(const TPDFGlyphRun& line) const {
  double sum = 0;
  for (const TPDFGlyph& g : line.Glyphs()) {
    const double a = g.GetActualWidth() * EmFactor() * FHorizontalScaling;
    if (a > 0) sum += a + FCharSpacing;
    if (g.FIndex == FSpaceGlyph.FIndex) sum += FWordSpacing;
  }
  return sum;
}

// --- Strategies ------------------------------------------------------------------------------

void TPDFStringPaintingStrategy::ShowText(const TPDFGlyphRun& line, bool withGlyphOffsets) {
  const std::vector<uint8_t> bytes = line.TextData();
  if (withGlyphOffsets) {
    const std::vector<double> offsets = line.GlyphOffsets();
    FConstructor.ShowText(bytes, offsets);
  } else {
    FConstructor.ShowText(bytes);
  }
}

TPDFStringPaintingInsideRectStrategy::TPDFStringPaintingInsideRectStrategy(TPDFCommandConstructor& constructor,
                                                                           TPDFStringMeasurer& measurer,
                                                                           const TPDFRectangle& rect)
    : TPDFStringPaintingStrategy(constructor, measurer),
      FClip(!measurer.Format().HasFlag(PDFStringFormatNoClip)),
      FRect(rect) {}

// Y grows upwards, so free height is taken off the top. With top 100, height 40 and a block 20
// high, the block starts at 100 (near), 90 (centre) or 80 (far).
double TPDFStringPaintingInsideRectStrategy::GetFirstLineVerticalPosition(int32_t lineCount) {
  const double h = FMeasurer.MeasureStringHeight(lineCount);
  switch (FMeasurer.Format().FLineAlignment) {
    case TPDFStringAlignment::saCenter:
      return FRect.Top() - (FRect.Height() - h) / 2;
    case TPDFStringAlignment::saFar:
      return FRect.Top() - (FRect.Height() - h);
    case TPDFStringAlignment::saNear:
      break;
  }
  return FRect.Top();
}

// Each margin counts only for text aligned to its side; centring ignores both.
double TPDFStringPaintingInsideRectStrategy::GetHorizontalPosition(const TPDFGlyphRun& line) {
  switch (FMeasurer.Format().FAlignment) {
    case TPDFStringAlignment::saCenter:
      return FRect.Left() + (FRect.Width() - FMeasurer.MeasureWidth(line)) / 2;
    case TPDFStringAlignment::saFar:
      return FRect.Right() - FMeasurer.MeasureWidth(line) - FMeasurer.TrailingOffset();
    case TPDFStringAlignment::saNear:
      break;
  }
  return FRect.Left() + FMeasurer.LeadingOffset();
}

void TPDFStringPaintingInsideRectStrategy::Clip() {
  // A clip lasts until the graphics state is restored. TPDFWidgetStringPainter restores nothing,
  // so with it a clip would also limit later drawing.
  if (FClip) FConstructor.IntersectClip(FRect);
}

// The point is the block's top, middle or bottom: with Y 50 and height 20, the top is 50 (near),
// 60 (centre) or 70 (far).
double TPDFStringPaintingAtPointStrategy::GetFirstLineVerticalPosition(int32_t lineCount) {
  const double h = FMeasurer.MeasureStringHeight(lineCount);
  switch (FMeasurer.Format().FLineAlignment) {
    case TPDFStringAlignment::saCenter:
      return FLocation.Y + h / 2;
    case TPDFStringAlignment::saFar:
      return FLocation.Y + h;
    case TPDFStringAlignment::saNear:
      break;
  }
  return FLocation.Y;
}

// X is the left edge, middle or right edge: 100 with width 40 and no margins starts the text at
// 100, 80 or 60.
double TPDFStringPaintingAtPointStrategy::GetHorizontalPosition(const TPDFGlyphRun& line) {
  switch (FMeasurer.Format().FAlignment) {
    case TPDFStringAlignment::saCenter:
      return FLocation.X - FMeasurer.MeasureWidth(line) / 2;
    case TPDFStringAlignment::saFar:
      return FLocation.X - FMeasurer.MeasureWidth(line) - FMeasurer.TrailingOffset();
    case TPDFStringAlignment::saNear:
      break;
  }
  return FLocation.X + FMeasurer.LeadingOffset();
}

// --- Painters --------------------------------------------------------------------------------

std::unique_ptr<TPDFStringMeasurer> TPDFStringPainter::CreateMeasurer(const TPDFEditableFontInfo& fontInfo,
                                                                      const TPDFStringFormat& format) {
  return std::make_unique<TPDFStringMeasurer>(fontInfo, format);
}

const TPDFCustomSpacing& TPDFStringPainter::CreateLineSpacing(const TFontFileFontMetrics& metrics) {
  // Kept in a member because a reference is returned. The base measurer builds its spacing from
  // the same metrics, so block height and line steps agree.
  FCreatedLineSpacing = std::make_unique<TPDFLineSpacing>(metrics);
  return *FCreatedLineSpacing;
}

void TPDFStringPainter::BeginPaint() { FConstructor.SaveGraphicsState(); }

void TPDFStringPainter::EndPaint() { FConstructor.RestoreGraphicsState(); }

void TPDFStringPainter::DrawLines(const TPDFGlyphRunList& lines, const TPDFEditableFontInfo& fontInfo,
                                  const TPDFRectangle& layoutRect, const TPDFStringFormat& format,
                                  bool showWithGlyphOffsets) {
  std::unique_ptr<TPDFStringMeasurer> measurer = CreateMeasurer(fontInfo, format);
  TPDFStringPaintingInsideRectStrategy strategy(FConstructor, *measurer, layoutRect);
  DrawLines(lines, fontInfo, strategy, showWithGlyphOffsets);
}

void TPDFStringPainter::DrawLines(const TPDFGlyphRunList& lines, const TPDFEditableFontInfo& fontInfo, TPointF location,
                                  const TPDFStringFormat& format, bool showWithGlyphOffsets) {
  std::unique_ptr<TPDFStringMeasurer> measurer = CreateMeasurer(fontInfo, format);
  TPDFStringPaintingAtPointStrategy strategy(FConstructor, *measurer, location);
  DrawLines(lines, fontInfo, strategy, showWithGlyphOffsets);
}

void TPDFStringPainter::DrawLines(const TPDFGlyphRunList& lines, const TPDFEditableFontInfo& fontInfo,
                                  TPDFStringPaintingStrategy& strategy, bool showWithGlyphOffsets) {
  const int32_t count = int32_t(lines.size());
  // Leaves before any command is written, so no empty text object appears.
  if (count == 0) return;
  TPDFEditableFontData& fontData = PDFEditableFontDataOf(fontInfo);
  const double fs = fontInfo.FontSize;
  const bool italic = fontData.NeedEmulateItalic();
  const TFontFileFontMetrics& metrics = fontData.Metrics();
  const double ascent = metrics.FAscent * fs, descent = metrics.FDescent * fs;

  BeginPaint();
  const double ls = CreateLineSpacing(metrics).GetValue(float(fs));
  // The strategy gives the top of the block, but text is placed by its baseline: top 100 with
  // ascent 9 gives 91.
  const double y0 = strategy.GetFirstLineVerticalPosition(count) - ascent;
  // Comes after BeginPaint so that the base painter's restore removes the clip, and before
  // BeginText because PDF allows no path operators inside a text object.
  strategy.Clip();
  FConstructor.BeginText();
  FConstructor.SetTextFont(fontData.Font(FConstructor.Repository()), float(fs));
  if (fontData.NeedEmulateBold()) {
    FConstructor.SetLineWidth(float(fs / 30));
    FConstructor.SetTextRenderingMode(kFillAndStroke);
  }
  // Gathered during the loop and drawn after EndText, since paths cannot be built inside a text
  // object.
  TPDFStringLineList strokes;
  double previousX = 0;
  for (int32_t i = 0; i < count; ++i) {
    const TPDFGlyphRun& line = *lines[size_t(i)];
    const double x = strategy.GetHorizontalPosition(line);
    const double baseline = y0 - i * ls;
    // The oblique matrix takes an absolute position for each line; the other branch moves from the
    // previous line's start, so only it tracks previousX.
    if (italic) {
      FConstructor.SetObliqueTextMatrix(float(x), float(baseline));
    } else {
      // A new text object starts at the origin, so the first move is absolute. With x 20 then 15,
      // y0 91 and spacing 12, the moves are (20, 91) and (-5, -12).
      FConstructor.StartTextLineWithOffsets(float(x - previousX), float(i == 0 ? y0 : -ls));
      previousX = x;
    }
    // Skipped only after the move: an empty line still takes its height, and the next relative
    // step starts from it.
    if (line.Empty()) continue;
    strategy.ShowText(line, showWithGlyphOffsets);
    if (fontData.Underline() || fontData.Strikeout()) {
      const double x1 = strategy.Measurer().MeasureWidth(line) + x;
      if (fontData.Underline()) {
        const float y = float(baseline - descent / 2);
        strokes.push_back(TPDFStringLine::Create(TPointF(float(x), y), TPointF(float(x1), y)));
      }
      if (fontData.Strikeout()) {
        // With ascent 9 and descent 2 the stroke lies 2.5 above the baseline.
        const float y = float(baseline + ascent / 2 - descent);
        strokes.push_back(TPDFStringLine::Create(TPointF(float(x), y), TPointF(float(x1), y)));
      }
    }
  }
  FConstructor.EndText();
  if (!strokes.empty()) {
    // Replaces the stroke width that bold emulation may have set.
    FConstructor.SetLineWidth(fontInfo.GetLineWidth());
    for (const TPDFStringLine& s : strokes) FConstructor.DrawLine(s.FBeginPoint, s.FEndPoint);
  }
  EndPaint();
}

TPDFWidgetStringPainter::TPDFWidgetStringPainter(TPDFCommandConstructor& constructor,
                                                 std::unique_ptr<TPDFGlyphRun> spaceGlyphRun,
                                                 const TPDFCustomSpacing& lineSpacing)
    : TPDFStringPainter(constructor), FLineSpacing(lineSpacing), FSpaceGlyphRun(std::move(spaceGlyphRun)) {}

TPDFWidgetStringPainter::~TPDFWidgetStringPainter() = default;

std::unique_ptr<TPDFStringMeasurer> TPDFWidgetStringPainter::CreateMeasurer(const TPDFEditableFontInfo& fontInfo,
                                                                            const TPDFStringFormat& format) {
  // The state is read while the measurer is built, so UpdateSpacing must come before DrawLines.
  return std::make_unique<TPDFWidgetStringMeasurer>(fontInfo, format, FState, FSpaceGlyphRun.get(), FLineSpacing);
}

const TPDFCustomSpacing& TPDFWidgetStringPainter::CreateLineSpacing(const TFontFileFontMetrics& metrics) {
  (void)metrics;
  // The measurer gets this same spacing, so a centred block's height matches its line steps.
  return FLineSpacing;
}

}  // namespace pdf

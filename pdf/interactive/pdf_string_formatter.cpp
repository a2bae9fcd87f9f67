/*
 * Turns field text into lines of glyphs in two ways. The rectangle overload works out a line count
 * and a layout width, picks a line formatter and runs the paragraph loop; the point overload gives
 * each paragraph one unwrapped line with its tabs placed. Both fold CR LF into LF and strip hotkey
 * marks before they cut the text into paragraphs. Each of them also sets FShowWithGlyphOffsets
 * anew, so ShowWithGlyphOffsets speaks for the latest call only.
 */
#include "pdf/interactive/pdf_string_formatter.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/text/pdf_editable_fonts.h"
#include "pdf/text/pdf_text_utils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pdf {

TPDFEditableFontData& PDFEditableFontDataOf(const TPDFEditableFontInfo& fontInfo) {
  if (!fontInfo.FontData)
    throw EPDFInvalidCastException(QStringLiteral("Field text needs an editable font"));
  return *fontInfo.FontData;
}

TPDFStringFormatter::TPDFStringFormatter(const TPDFEditableFontInfo& fontInfo)
    : FFontData(PDFEditableFontDataOf(fontInfo)), FFontSize(fontInfo.FontSize) {
  FOwnLineSpacing = std::make_unique<TPDFLineSpacing>(FFontData.Metrics());
  FLineSpacing = FOwnLineSpacing.get();
  FEllipsis = FFontData.ProcessString(QStringLiteral("..."), 0, false);
  std::unique_ptr<TPDFGlyphRun> space = FFontData.ProcessString(QStringLiteral(" "), 0, false);
  // Glyph 0 is the font's missing glyph, so a font without a blank leaves the default index in
  // place.
  if (space && !space->Empty() && space->Glyphs().front().FIndex != 0) FSpaceGlyphIndex = space->Glyphs().front().FIndex;
}

TPDFStringFormatter::TPDFStringFormatter(const TPDFEditableFontInfo& fontInfo, const TPDFCustomSpacing& lineSpacing)
    : TPDFStringFormatter(fontInfo) {
  // The delegated constructor has pointed FLineSpacing at its own object, which is freed here, so
  // the pointer must be moved at once.
  FOwnLineSpacing.reset();
  FLineSpacing = &lineSpacing;
}

TPDFStringFormatter::~TPDFStringFormatter() = default;

// "a\n\nb" gives "a", "" and "b", and an empty text gives one empty paragraph. CR LF would add an
// empty paragraph between its two characters, which is why the callers fold it first.
QStringList TPDFStringFormatter::SplitParagraphs(const QString& text) {
  QStringList paragraphs;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i) == QLatin1Char('\n') || text.at(i) == QLatin1Char('\r')) {
      paragraphs << text.mid(start, i - start);
      start = i + 1;
    }
  }
  paragraphs << text.mid(start);
  return paragraphs;
}

// The first line needs ascent plus descent, each further one the line spacing. With 10 for the
// first line, a spacing of 12 and a height of 37, g is 2.25: limited that makes 3 lines, otherwise
// 4, because a quarter of a line is enough to show one more.
int32_t TPDFStringFormatter::LayoutLineCount(double height, bool limited) const {
  const TFontFileFontMetrics& m = FFontData.Metrics();
  const double ls = FLineSpacing->GetValue(FFontSize);
  const double one = (m.FAscent + m.FDescent) * FFontSize;
  if (!std::isfinite(height) || !std::isfinite(one)) return 0;
  // Too low for even one line: with a spacing of 12, an unlimited layout still shows a line from a
  // height of 3 on.
  if (one > height) return (!limited && height >= ls * FLineAppearanceFactor) ? 1 : 0;
  if (!(ls > 0)) return 1;  // a font without line spacing: one line
  // Far more lines than any text holds stay a bounded count.
  const double g = std::min((height - one) / ls, double(std::numeric_limits<int32_t>::max() / 2));
  // The cap at half the int32_t range keeps this cast and the two additions after it from
  // overflowing.
  int32_t n = int32_t(std::floor(g));
  if (!limited && g - std::floor(g) >= FLineAppearanceFactor) ++n;
  return n + 1;
}

TPDFGlyphRunList TPDFStringFormatter::FormatString(const QString& str, const TPDFRectangle& layoutRect,
                                                   const TPDFStringFormat& format, bool useKerning,
                                                   double emTabStopInterval) {
  // Also catches NaN, and guards the division by the size below.
  if (!(FFontSize > 0)) return {};
  bool limited = format.HasFlag(PDFStringFormatLineLimit);
  const int32_t lineCount = LayoutLineCount(layoutRect.Height(), limited);
  // Widened only after the count is taken: trimming alone cuts the text at lineCount, yet a partly
  // visible last line still counts.
  limited = limited || format.FTrimming != TPDFStringTrimming::stNone;
  // A width of 120 at size 12 with both margins at a sixth leaves 116, which is about 9667
  // thousandths of an em. Margins wider than the rectangle give 0, not a negative width.
  const double layoutWidth = std::max(
      (layoutRect.Width() - (format.FLeadingMarginFactor + format.FTrailingMarginFactor) * FFontSize) * 1000.0 /
          FFontSize,
      0.0);
  FShowWithGlyphOffsets = emTabStopInterval != 0;
  std::unique_ptr<TPDFLineFormatter> formatter;
  // The markers in the text decide here, not FDirectionRightToLeft, which the paragraph loop turns
  // into a mapping flag.
  if (TPDFBaseTextUtils::HasRTLMarker(str))
    formatter = std::make_unique<TPDFRTLLineFormatter>(layoutWidth, FSpaceGlyphIndex, lineCount, format,
                                                       FEllipsis.get(), FFontData, emTabStopInterval);
  else
    formatter = std::make_unique<TPDFLineFormatter>(layoutWidth, lineCount, format, FEllipsis.get(), FFontData,
                                                    emTabStopInterval);
  QString text = str;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const QStringList paragraphs = SplitParagraphs(PDFProcessHotkeyPrefix(text, format.FHotkeyPrefix));
  // Asked with the paragraph count first; the loop asks again with the line count, which wrapping
  // can raise.
  const bool kerning = useKerning || ShouldUseKerning(int32_t(paragraphs.size()));
  TPDFGlyphRunList lines = FormatString(paragraphs, *formatter, limited, lineCount, format, kerning);
  // The loop checks the limit only between paragraphs, so a long one may overshoot it. With a
  // count of 0 one paragraph is still formatted and then dropped here.
  if (limited && int32_t(lines.size()) > lineCount) lines.resize(size_t(std::max(lineCount, 0)));
  return lines;
}

TPDFGlyphRunList TPDFStringFormatter::FormatString(const QStringList& text, TPDFLineFormatter& formatter,
                                                   bool limitedLines, int32_t lineCount,
                                                   const TPDFStringFormat& format, bool useKerning) {
  bool kerning = useKerning;
  for (;;) {
    FShowWithGlyphOffsets = FShowWithGlyphOffsets || kerning;
    TPDFGlyphMappingFlags flags = 0;
    if (kerning) flags |= uint8_t(TPDFGlyphMappingFlag::mfUseKerning);
    if (format.FDirectionRightToLeft) flags |= uint8_t(TPDFGlyphMappingFlag::mfDirectionRightToLeft);
    bool again = false;
    for (const QString& paragraph : text) {
      formatter.FormatLine(paragraph, flags);
      if (!kerning && ShouldUseKerning(formatter.LineCount())) {
        // Lines made without kerning cannot stay beside kerned ones, so all are discarded. Kerning
        // then stays on, which limits this to one restart.
        formatter.Clear();
        kerning = true;
        again = true;
        break;
      }
      if (limitedLines && formatter.LineCount() >= lineCount) break;
    }
    if (!again) break;
  }
  return formatter.TakeLines();
}

TPDFGlyphRunList TPDFStringFormatter::FormatString(const QString& str, TPointF point, const TPDFStringFormat& format,
                                                   bool useKerning, double emTabStopInterval) {
  (void)point;
  FShowWithGlyphOffsets = useKerning || emTabStopInterval != 0;
  TPDFTabbedStringFormatter tabbed(FFontData, emTabStopInterval, format.FDirectionRightToLeft, useKerning);
  // CR LF is one line end here too.
  QString text = str;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  TPDFGlyphRunList lines;
  for (const QString& paragraph : SplitParagraphs(PDFProcessHotkeyPrefix(text, format.FHotkeyPrefix)))
    lines.push_back(tabbed.FormatString(paragraph));
  return lines;
}

// The text between tabs is shaped piece by piece, and a negative first offset pushes a piece to
// its stop. With stops every 1000 and "a" 400 wide, "a\tb" gives "b" the offset 400 - 1000 = -600,
// so it starts at 1000; "a\t\tb" gives -1600.
std::unique_ptr<TPDFGlyphRun> TPDFTabbedStringFormatter::FormatString(const QString& line) {
  TPDFGlyphMappingFlags flags = 0;
  if (FRightToLeft) flags |= uint8_t(TPDFGlyphMappingFlag::mfDirectionRightToLeft);
  if (FShouldUseKerning) flags |= uint8_t(TPDFGlyphMappingFlag::mfUseKerning);
  if (line.isEmpty()) return FFontData.ProcessString(QString(), flags, false);
  // One object serves many paragraphs, so the line before must not leak into this one.
  FGlyphRun.reset();
  int32_t k = 0;
  for (const QString& piece : line.split(QLatin1Char('\t'))) {
    // An empty piece stands for one more tab. k starts at 0, so text at the start of a line stays
    // there, while a leading tab moves it to the first stop.
    if (piece.isEmpty()) {
      ++k;
      continue;
    }
    std::unique_ptr<TPDFGlyphRun> run = FFontData.ProcessString(piece, flags, true);
    // Without stops the pieces are joined directly and the tabs take no room.
    if (FEmTabStop != 0 && run && !run->Empty()) {
      const double w = FGlyphRun ? FGlyphRun->Width() : 0;
      // The next stop after w, one more for every further tab.
      const double x = std::floor(w / FEmTabStop) + k;
      run = PDFGlyphRunWithFirstOffset(*run, w - x * FEmTabStop);
    }
    if (!FGlyphRun)
      FGlyphRun = std::move(run);
    else if (run)
      FGlyphRun->Append(*run);
    k = 1;
  }
  // A line of nothing but tabs ends as an empty run.
  if (!FGlyphRun) return FFontData.ProcessString(QString(), flags, false);
  return std::move(FGlyphRun);
}

}  // namespace pdf

#pragma once
// Field text into lines of glyphs: inside a rectangle (as many lines as the
// rectangle's height holds, each within its width less the margins, in
// thousandths of an em of the editable font), or at a point (one line per
// paragraph, tabs moved to their stops). The caller owns the lines.

#include "pdf/core/pdf_records.h"
#include "pdf/interactive/pdf_line_formatter.h"
#include "pdf/interactive/pdf_line_spacing.h"
#include "pdf/interactive/pdf_string_format.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace pdf {

class TPDFEditableFontData;

// The font info's editable font data; EPDFInvalidCastException without one.
TPDFEditableFontData& PDFEditableFontDataOf(const TPDFEditableFontInfo& fontInfo);

class TPDFStringFormatter {
 public:
  // Lines spaced by the editable font's metrics.
  explicit TPDFStringFormatter(const TPDFEditableFontInfo& fontInfo);
  // Lines spaced by `lineSpacing` (not owned; it must outlive the formatter).
  TPDFStringFormatter(const TPDFEditableFontInfo& fontInfo, const TPDFCustomSpacing& lineSpacing);
  virtual ~TPDFStringFormatter();
  TPDFStringFormatter(const TPDFStringFormatter&) = delete;
  TPDFStringFormatter& operator=(const TPDFStringFormatter&) = delete;

  TPDFGlyphRunList FormatString(const QString& str, const TPDFRectangle& layoutRect, const TPDFStringFormat& format,
                                bool useKerning, double emTabStopInterval);
  TPDFGlyphRunList FormatString(const QString& str, TPointF point, const TPDFStringFormat& format, bool useKerning,
                                double emTabStopInterval);
  // The paragraph loop: every paragraph through the line formatter, again
  // from the first with kerning when ShouldUseKerning asks for it; with
  // `limitedLines` it stops once `lineCount` lines are made.
  TPDFGlyphRunList FormatString(const QStringList& text, TPDFLineFormatter& formatter, bool limitedLines,
                                int32_t lineCount, const TPDFStringFormat& format, bool useKerning);

  // How many lines a rectangle of the height holds (the line-count rule of
  // FormatString in a rectangle).
  int32_t LayoutLineCount(double height, bool limited) const;
  // Whether the caller should paint the lines with their glyph offsets.
  bool ShowWithGlyphOffsets() const noexcept { return FShowWithGlyphOffsets; }
  float FontSize() const noexcept { return FFontSize; }
  uint32_t SpaceGlyphIndex() const noexcept { return FSpaceGlyphIndex; }
  const TPDFGlyphRun* Ellipsis() const { return FEllipsis.get(); }

  // The text cut at every LF and every CR (empty paragraphs kept).
  static QStringList SplitParagraphs(const QString& text);

 protected:
  virtual bool ShouldUseKerning(int32_t count) const {
    (void)count;
    return false;
  }

 private:
  std::unique_ptr<TPDFGlyphRun> FEllipsis;
  TPDFEditableFontData& FFontData;
  float FFontSize;
  double FLineAppearanceFactor = 0.25;
  const TPDFCustomSpacing* FLineSpacing;
  std::unique_ptr<TPDFCustomSpacing> FOwnLineSpacing;
  bool FShowWithGlyphOffsets = false;
  uint32_t FSpaceGlyphIndex = 32;
};

// One line of text with its tabs moved to the stops of the interval
// (thousandths of an em; 0 = no stops).
class TPDFTabbedStringFormatter {
 public:
  TPDFTabbedStringFormatter(TPDFEditableFontData& fontData, double emTabStopInterval, bool rightToLeft,
                            bool shouldUseKerning)
      : FFontData(fontData), FEmTabStop(emTabStopInterval), FShouldUseKerning(shouldUseKerning),
        FRightToLeft(rightToLeft) {}
  std::unique_ptr<TPDFGlyphRun> FormatString(const QString& line);

 private:
  TPDFEditableFontData& FFontData;
  double FEmTabStop;
  bool FShouldUseKerning;
  std::unique_ptr<TPDFGlyphRun> FGlyphRun;
  bool FRightToLeft;
};

}  // namespace pdf

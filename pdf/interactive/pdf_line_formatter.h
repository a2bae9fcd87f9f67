#pragma once
// Breaking one paragraph of field text into lines of glyphs that fit a
// layout width (thousandths of an em of the editable font): words end
// before opening characters and after closing ones, at TAB and "%"; a word
// ending with a soft hyphen may get a hyphen at the line end; pending tabs
// move a word to the next stop; a word wider than the line is broken glyph
// by glyph. On the last allowed line (or without wrapping) a trimming
// algorithm decides what still fits, optionally with "...". The right-to-
// left formatter builds its lines by prepending.

#include "pdf/interactive/pdf_string_format.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace pdf {

class TPDFEditableFontData;
class TPDFLineFormatter;

// A word of a paragraph: its text without trailing soft hyphens, and its
// glyphs (soft hyphens included).
struct TPDFFormatterWord {
  bool FEndsWithSoftHyphen = false;
  std::unique_ptr<TPDFGlyphRun> FGlyphs;
  QString FText;
  static TPDFFormatterWord Create(const QString& text, std::unique_ptr<TPDFGlyphRun> glyphs, bool endsWithSoftHyphen);
  void FreeGlyphs() { FGlyphs.reset(); }
  double Width() const { return FGlyphs ? FGlyphs->Width() : 0; }
};

class TPDFLineTrimmingAlgorithm {
 public:
  // The ellipsis run is the string formatter's (not owned).
  TPDFLineTrimmingAlgorithm(TPDFLineFormatter& formatter, const TPDFGlyphRun* ellipsis)
      : FEllipsis(ellipsis), FFormatter(formatter) {}
  virtual ~TPDFLineTrimmingAlgorithm() = default;
  virtual bool UsesEllipsis() const { return false; }
  // Adds what fits of the word; true when the paragraph is to stop.
  virtual bool ProcessWord(const TPDFGlyphRun& word) = 0;
  // nullptr for stNone.
  static std::unique_ptr<TPDFLineTrimmingAlgorithm> CreateAlgorithm(TPDFStringTrimming trimming,
                                                                    TPDFLineFormatter& formatter,
                                                                    const TPDFGlyphRun* ellipsis);

 protected:
  double EllipsisWidth() const { return FEllipsis ? FEllipsis->Width() : 0; }
  // Remembers the glyph count of the line while the ellipsis still fits behind it.
  void RememberEllipsisPosition();
  // Cuts the line back to the remembered count and adds the ellipsis when it fits.
  void ApplyEllipsis();

  const TPDFGlyphRun* FEllipsis;
  int32_t FEllipsisPosition = 0;
  TPDFLineFormatter& FFormatter;
};

class TPDFLineTrimmingCharAlgorithm : public TPDFLineTrimmingAlgorithm {
 public:
  using TPDFLineTrimmingAlgorithm::TPDFLineTrimmingAlgorithm;
  bool ProcessWord(const TPDFGlyphRun& word) override;
};

class TPDFLineTrimmingWordAlgorithm : public TPDFLineTrimmingCharAlgorithm {
 public:
  using TPDFLineTrimmingCharAlgorithm::TPDFLineTrimmingCharAlgorithm;
  bool ProcessWord(const TPDFGlyphRun& word) override;
};

class TPDFLineTrimmingEllipsisCharAlgorithm : public TPDFLineTrimmingCharAlgorithm {
 public:
  using TPDFLineTrimmingCharAlgorithm::TPDFLineTrimmingCharAlgorithm;
  bool UsesEllipsis() const override { return true; }
};

class TPDFLineTrimmingEllipsisWordAlgorithm : public TPDFLineTrimmingWordAlgorithm {
 public:
  using TPDFLineTrimmingWordAlgorithm::TPDFLineTrimmingWordAlgorithm;
  bool UsesEllipsis() const override { return true; }
};

class TPDFLineFormatter {
 public:
  // The font data is not owned; the ellipsis run neither.
  TPDFLineFormatter(double layoutWidth, int32_t layoutLineCount, const TPDFStringFormat& format,
                    const TPDFGlyphRun* ellipsis, TPDFEditableFontData& fontData, double emTabStopInterval);
  virtual ~TPDFLineFormatter();
  TPDFLineFormatter(const TPDFLineFormatter&) = delete;
  TPDFLineFormatter& operator=(const TPDFLineFormatter&) = delete;

  // Breaks the paragraph into lines (glyphs mapped with the flags) and
  // closes its last line.
  void FormatLine(const QString& line, TPDFGlyphMappingFlags flags);
  // Creates the current line when there is none and adds to it.
  virtual void AddGlyph(const TPDFGlyph& glyph);
  virtual void AddWord(const TPDFGlyphRun& word);
  // Drops the current line's last glyph.
  void RemoveLastGlyph();
  // Forgets the finished lines and the current line.
  void Clear();

  int32_t CurrentLineGlyphCount() const { return FCurrentLine ? int32_t(FCurrentLine->Glyphs().size()) : 0; }
  double CurrentLineWidth() const { return FCurrentLine ? FCurrentLine->Width() : 0; }
  bool IsCurrentLineEmpty() const { return !FCurrentLine || FCurrentLine->Empty(); }
  double LayoutWidth() const noexcept { return FLayoutWidth; }
  // The finished lines, without the last one when it is empty.
  int32_t LineCount() const;
  // Hands the finished lines over (without the last one when it is empty).
  TPDFGlyphRunList TakeLines();

 protected:
  // The word's glyphs in the order used for breaking inside a word.
  virtual TPDFGlyphList GetWordGlyphs(const TPDFGlyphRun& word) const { return word.Glyphs(); }
  TPDFGlyphRun& CurrentLine();

 private:
  TPDFFormatterWord MakeWord(const QString& text);
  void ApplyPendingTabs(TPDFFormatterWord& word, int32_t pendingTabs);
  // The steps of adding a word; true ends the paragraph.
  bool AddFormatterWord(TPDFFormatterWord& word);
  // Moves the current line to the finished lines; with `hyphen` it first
  // gets the hyphen when the word placed asked for one.
  void CloseLine(bool hyphen);

  std::unique_ptr<TPDFGlyphRun> FCurrentLine;
  double FEmTabStopInterval;
  TPDFGlyphMappingFlags FFlags = 0;
  TPDFEditableFontData& FFontData;
  std::unique_ptr<TPDFGlyphRun> FHyphenRun;
  int32_t FLayoutLineCount;
  double FLayoutWidth;
  TPDFGlyphRunList FLines;
  char16_t FNonBreakingSpace = 160;
  bool FNoWrap;
  bool FShouldAppendHyphen = false;
  char16_t FSoftHyphenChar = 173;
  QString FSoftHyphenString;
  std::unique_ptr<TPDFLineTrimmingAlgorithm> FTrimmingAlgorithm;
};

class TPDFRTLLineFormatter : public TPDFLineFormatter {
 public:
  TPDFRTLLineFormatter(double layoutWidth, uint32_t spaceGlyphIndex, int32_t layoutLineCount,
                       const TPDFStringFormat& format, const TPDFGlyphRun* ellipsis, TPDFEditableFontData& fontData,
                       double emTabStopInterval)
      : TPDFLineFormatter(layoutWidth, layoutLineCount, format, ellipsis, fontData, emTabStopInterval),
        FSpaceGlyphIndex(spaceGlyphIndex) {}
  // In front of the current line.
  void AddGlyph(const TPDFGlyph& glyph) override;
  // In front of the current line, the word's spaces behind its other glyphs.
  void AddWord(const TPDFGlyphRun& word) override;

 protected:
  TPDFGlyphList GetWordGlyphs(const TPDFGlyphRun& word) const override;

 private:
  uint32_t FSpaceGlyphIndex;
};

// A copy of the run whose first glyph has the offset (index and width kept).
std::unique_ptr<TPDFGlyphRun> PDFGlyphRunWithFirstOffset(const TPDFGlyphRun& run, double offset);

}  // namespace pdf

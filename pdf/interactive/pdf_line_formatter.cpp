/*
 * Breaks a paragraph into words, maps each word to glyphs through the font data and lays the glyph
 * runs out on lines. FormatLine scans adjacent characters for break points, MakeWord builds the
 * run, AddFormatterWord places it and CloseLine moves the current line to the finished ones. On
 * the last allowed line, or without wrapping, a trimming algorithm takes the word instead and
 * calls back into the formatter to add or remove glyphs. Finished lines pile up over several
 * FormatLine calls until Clear or TakeLines, so the line limit spans those paragraphs.
 */
#include "pdf/interactive/pdf_line_formatter.h"

#include "pdf/text/pdf_editable_fonts.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

constexpr char16_t kTab = u'\t';

bool IsOpeningCharacter(char16_t c) { return c == u'(' || c == u'[' || c == u'{' || c == u' '; }
bool IsClosingCharacter(char16_t c) { return c == u')' || c == u']' || c == u'}' || c == u'?' || c == u'!'; }

// Whether a line may break between the adjacent characters a and b.
bool CanBreak(char16_t a, char16_t b) {
  // The forbidding test comes first, so a space or opening bracket stays with the text after it:
  // "ab (cd) ef" splits into "ab", " (cd)" and " ef".
  if (IsOpeningCharacter(a) || IsClosingCharacter(b)) return false;
  return a == kTab || a == u'%' || b == kTab || b == u'%' || IsOpeningCharacter(b) || IsClosingCharacter(a);
}

QString TrimTrailingSpaces(const QString& s) {
  qsizetype n = s.size();
  while (n > 0 && s.at(n - 1) == QLatin1Char(' ')) --n;
  return s.left(n);
}

QString TrimLeadingSpaces(const QString& s) {
  qsizetype i = 0;
  while (i < s.size() && s.at(i) == QLatin1Char(' ')) ++i;
  return s.mid(i);
}

}  // namespace

std::unique_ptr<TPDFGlyphRun> PDFGlyphRunWithFirstOffset(const TPDFGlyphRun& run, double offset) {
  std::unique_ptr<TPDFGlyphRun> result = run.CreateCompatible();
  const TPDFGlyphList& glyphs = run.Glyphs();
  for (size_t i = 0; i < glyphs.size(); ++i) {
    TPDFGlyph g = glyphs[i];
    if (i == 0) g.FOffset = offset;
    result->Append(g);
  }
  return result;
}

// --- Words -------------------------------------------------------------------------------

TPDFFormatterWord TPDFFormatterWord::Create(const QString& text, std::unique_ptr<TPDFGlyphRun> glyphs,
                                            bool endsWithSoftHyphen) {
  TPDFFormatterWord word;
  word.FEndsWithSoftHyphen = endsWithSoftHyphen;
  word.FGlyphs = std::move(glyphs);
  word.FText = text;
  return word;
}

// --- Trimming ----------------------------------------------------------------------------

std::unique_ptr<TPDFLineTrimmingAlgorithm> TPDFLineTrimmingAlgorithm::CreateAlgorithm(TPDFStringTrimming trimming,
                                                                                      TPDFLineFormatter& formatter,
                                                                                      const TPDFGlyphRun* ellipsis) {
  switch (trimming) {
    case TPDFStringTrimming::stNone:
      return nullptr;
    case TPDFStringTrimming::stCharacter:
      return std::make_unique<TPDFLineTrimmingCharAlgorithm>(formatter, ellipsis);
    case TPDFStringTrimming::stWord:
      return std::make_unique<TPDFLineTrimmingWordAlgorithm>(formatter, ellipsis);
    case TPDFStringTrimming::stEllipsisCharacter:
      return std::make_unique<TPDFLineTrimmingEllipsisCharAlgorithm>(formatter, ellipsis);
    case TPDFStringTrimming::stEllipsisWord:
      return std::make_unique<TPDFLineTrimmingEllipsisWordAlgorithm>(formatter, ellipsis);
  }
  return nullptr;
}

void TPDFLineTrimmingAlgorithm::RememberEllipsisPosition() {
  if (FFormatter.LayoutWidth() >= FFormatter.CurrentLineWidth() + EllipsisWidth())
    FEllipsisPosition = FFormatter.CurrentLineGlyphCount();
}

void TPDFLineTrimmingAlgorithm::ApplyEllipsis() {
  // Zero means that no text was found behind which the ellipsis fits, so the line is left as it
  // is. With a layout width of 100, an ellipsis of 30 and glyphs that each add 20, the count stops
  // at 3 (60 + 30 fits, 80 + 30 does not), and the line is cut back to three glyphs before the
  // ellipsis goes on.
  if (FEllipsisPosition == 0) return;
  while (FFormatter.CurrentLineGlyphCount() > FEllipsisPosition) FFormatter.RemoveLastGlyph();
  if (FEllipsis && FFormatter.LayoutWidth() >= FFormatter.CurrentLineWidth() + EllipsisWidth())
    FFormatter.AddWord(*FEllipsis);
}

bool TPDFLineTrimmingCharAlgorithm::ProcessWord(const TPDFGlyphRun& word) {
  for (const TPDFGlyph& g : word.Glyphs()) {
    const double w = FFormatter.CurrentLineWidth() + g.FWidth;
    if (UsesEllipsis()) {
      RememberEllipsisPosition();
      if (w > FFormatter.LayoutWidth()) {
        ApplyEllipsis();
        // A layout narrower than the first glyph still shows that glyph, so the line is not left
        // blank.
        if (FFormatter.CurrentLineGlyphCount() == 0) FFormatter.AddGlyph(g);
        return true;
      }
    } else if (w > FFormatter.LayoutWidth()) {
      return true;
    }
    FFormatter.AddGlyph(g);
  }
  return false;
}

bool TPDFLineTrimmingWordAlgorithm::ProcessWord(const TPDFGlyphRun& word) {
  // A word too wide for even an empty line would leave it blank, so it is cut by glyphs here;
  // UsesEllipsis stays virtual in that call and still decides about the ellipsis.
  if (FFormatter.IsCurrentLineEmpty() && word.Width() > FFormatter.LayoutWidth())
    return TPDFLineTrimmingCharAlgorithm::ProcessWord(word);
  const double w = FFormatter.CurrentLineWidth() + word.Width();
  if (UsesEllipsis()) {
    RememberEllipsisPosition();
    if (w > FFormatter.LayoutWidth()) {
      ApplyEllipsis();
      return true;
    }
  } else if (w > FFormatter.LayoutWidth()) {
    return true;
  }
  FFormatter.AddWord(word);
  return false;
}

// --- Line formatter ------------------------------------------------------------------------

TPDFLineFormatter::TPDFLineFormatter(double layoutWidth, int32_t layoutLineCount, const TPDFStringFormat& format,
                                     const TPDFGlyphRun* ellipsis, TPDFEditableFontData& fontData,
                                     double emTabStopInterval)
    : FEmTabStopInterval(emTabStopInterval),
      FFontData(fontData),
      FLayoutLineCount(layoutLineCount),
      FLayoutWidth(layoutWidth),
      FNoWrap(format.HasFlag(PDFStringFormatNoWrap)),
      FSoftHyphenString(QChar(FSoftHyphenChar)) {
  (void)FNonBreakingSpace;  // carried, never consulted
  FHyphenRun = FFontData.ProcessString(FSoftHyphenString, 0, false);
  FTrimmingAlgorithm = TPDFLineTrimmingAlgorithm::CreateAlgorithm(format.FTrimming, *this, ellipsis);
}

TPDFLineFormatter::~TPDFLineFormatter() = default;

TPDFGlyphRun& TPDFLineFormatter::CurrentLine() {
  if (!FCurrentLine) FCurrentLine = FFontData.CreateGlyphRun();
  return *FCurrentLine;
}

void TPDFLineFormatter::AddGlyph(const TPDFGlyph& glyph) { CurrentLine().Append(glyph); }

void TPDFLineFormatter::AddWord(const TPDFGlyphRun& word) { CurrentLine().Append(word); }

void TPDFLineFormatter::RemoveLastGlyph() {
  if (FCurrentLine) FCurrentLine->RemoveLast();
}

void TPDFLineFormatter::Clear() {
  FLines.clear();
  FCurrentLine.reset();
  FShouldAppendHyphen = false;
}

int32_t TPDFLineFormatter::LineCount() const {
  int32_t n = int32_t(FLines.size());
  if (n > 0 && FLines.back()->Empty()) --n;
  return n;
}

TPDFGlyphRunList TPDFLineFormatter::TakeLines() {
  TPDFGlyphRunList lines = std::move(FLines);
  FLines.clear();
  if (!lines.empty() && lines.back()->Empty()) lines.pop_back();
  return lines;
}

TPDFFormatterWord TPDFLineFormatter::MakeWord(const QString& text) {
  QString stripped = text;
  while (stripped.endsWith(FSoftHyphenString)) stripped.chop(FSoftHyphenString.size());
  const bool endsWithSoftHyphen = stripped.size() != text.size();
  // The glyphs come from the full text while FText loses its trailing soft hyphens;
  // AddFormatterWord relies on this difference to count them.
  return TPDFFormatterWord::Create(stripped, FFontData.ProcessString(text, FFlags, true), endsWithSoftHyphen);
}

void TPDFLineFormatter::ApplyPendingTabs(TPDFFormatterWord& word, int32_t pendingTabs) {
  if (FEmTabStopInterval == 0 || pendingTabs <= 0 || !word.FGlyphs || word.FGlyphs->Empty()) return;
  // With stops every 100, a line of 250 and one tab, n is 3 and k is 3, so the first glyph gets
  // the offset 250 - 300 = -50, the gap with a minus sign. A second tab makes k 4 and the offset
  // -150.
  const double w = CurrentLineWidth();
  const double n = std::ceil(w / FEmTabStopInterval);
  const double k = double(pendingTabs) + n - 1;
  word.FGlyphs = PDFGlyphRunWithFirstOffset(*word.FGlyphs, w - k * FEmTabStopInterval);
}

void TPDFLineFormatter::CloseLine(bool hyphen) {
  if (!FCurrentLine) return;
  if (hyphen && FShouldAppendHyphen && FHyphenRun) FCurrentLine->Append(*FHyphenRun);
  FShouldAppendHyphen = false;
  FLines.push_back(std::move(FCurrentLine));
  FCurrentLine = FFontData.CreateGlyphRun();
}

bool TPDFLineFormatter::AddFormatterWord(TPDFFormatterWord& word) {
  // Runs at most twice: a word that does not fit closes a line holding text, and on the empty line
  // that follows it is placed whole, trimmed or broken by glyphs.
  for (;;) {
    FShouldAppendHyphen = word.FEndsWithSoftHyphen;
    if (!FLines.empty() && IsCurrentLineEmpty()) {
      // A word that begins a line after the first loses its leading spaces.
      const QString trimmed = TrimLeadingSpaces(word.FText);
      if (trimmed.size() != word.FText.size()) {
        // The trailing soft hyphens were cut from FText but not from the glyphs, so the surplus of
        // glyphs over code points gives their number: " ab" with five glyphs had two. They are put
        // back so that the remade word keeps its flag and its glyphs.
        const qsizetype softHyphens =
            word.FGlyphs ? qsizetype(word.FGlyphs->Glyphs().size()) - word.FText.toUcs4().size() : 0;
        word.FreeGlyphs();
        word = MakeWord(trimmed + QString(std::max<qsizetype>(softHyphens, 0), QChar(FSoftHyphenChar)));
      }
    }
    const TPDFGlyphRun& run = *word.FGlyphs;
    // With a limit of 3 the algorithm takes over once two lines are finished. Its true result ends
    // the paragraph.
    if (FTrimmingAlgorithm && (FNoWrap || int32_t(FLines.size()) == FLayoutLineCount - 1))
      return FTrimmingAlgorithm->ProcessWord(run);
    if (FNoWrap) {
      AddWord(run);
      return false;
    }
    double needed = run.Width();
    // The word fits only if a hyphen behind it would fit too.
    if (word.FEndsWithSoftHyphen && FHyphenRun) needed += FHyphenRun->Width();
    if (FLayoutWidth >= CurrentLineWidth() + needed) {
      AddWord(run);
      return false;
    }
    if (IsCurrentLineEmpty()) {
      // Broken glyph by glyph; glyphs count with their width fields here.
      for (const TPDFGlyph& g : GetWordGlyphs(run)) {
        if (FLayoutWidth >= CurrentLineWidth() + g.FWidth) {
          AddGlyph(g);
        } else if (IsCurrentLineEmpty()) {
          // A glyph wider than the whole layout gets a line of its own, with no empty line in
          // front of it.
          AddGlyph(g);
          CloseLine(true);
        } else {
          CloseLine(true);
          AddGlyph(g);
        }
      }
      return false;
    }
    CloseLine(true);
  }
}

void TPDFLineFormatter::FormatLine(const QString& line, TPDFGlyphMappingFlags flags) {
  // Kept in a member because AddFormatterWord may make the word again and must map it the same
  // way.
  FFlags = flags;
  // An empty paragraph thus still yields one empty line at the final CloseLine.
  CurrentLine();
  qsizetype wordStart = 0;
  int32_t pendingTabs = 0;
  for (qsizetype i = 0; i + 1 < line.size(); ++i) {
    const char16_t a = line.at(i).unicode(), b = line.at(i + 1).unicode();
    if (!CanBreak(a, b)) continue;
    if (a == kTab) {
      // Text held back before the tab (an opening bracket) still shows.
      const QString before = line.mid(wordStart, i - wordStart);
      if (!TrimTrailingSpaces(before).isEmpty()) {
        TPDFFormatterWord word = MakeWord(before);
        ApplyPendingTabs(word, pendingTabs);
        pendingTabs = 0;
        if (AddFormatterWord(word)) {
          CloseLine(false);
          return;
        }
      }
      ++pendingTabs;
      wordStart = i + 1;
      continue;
    }
    TPDFFormatterWord word = MakeWord(line.mid(wordStart, i + 1 - wordStart));
    ApplyPendingTabs(word, pendingTabs);
    pendingTabs = 0;
    if (AddFormatterWord(word)) {
      CloseLine(false);
      return;
    }
    wordStart = i + 1;
  }
  // The loop leaves the text after the last break. Trailing spaces are cut so they cannot force
  // another line; if nothing else is left, no word is added.
  const QString rest = TrimTrailingSpaces(line.mid(wordStart));
  if (!rest.isEmpty()) {
    TPDFFormatterWord word = MakeWord(rest);
    ApplyPendingTabs(word, pendingTabs);
    AddFormatterWord(word);
  }
  CloseLine(false);
}

// --- Right to left -------------------------------------------------------------------------

void TPDFRTLLineFormatter::AddGlyph(const TPDFGlyph& glyph) { CurrentLine().Prepend(glyph); }

void TPDFRTLLineFormatter::AddWord(const TPDFGlyphRun& word) { CurrentLine().Prepend(word, FSpaceGlyphIndex); }

TPDFGlyphList TPDFRTLLineFormatter::GetWordGlyphs(const TPDFGlyphRun& word) const {
  TPDFGlyphList glyphs = word.Glyphs();
  std::reverse(glyphs.begin(), glyphs.end());
  return glyphs;
}

}  // namespace pdf

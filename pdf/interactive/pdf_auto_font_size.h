#pragma once
// The automatic font size of a text field whose default appearance gives
// the size 0: the largest hundredth of a point at which the text still fits
// the content rectangle (multi-line fields: all lines in its height, 4 to
// 11.99; single-line fields: one line in its height and the text in its
// width, 4 to 147.99); an empty text gets 12.

#include "pdf/core/pdf_records.h"

#include <QString>

#include <cstdint>

namespace pdf {

// What the calculator asks of a text field's appearance builder.
class IPDFAutoFontSizeSource {
 public:
  virtual ~IPDFAutoFontSizeSource() = default;
  // The text the field shows (one "*" per character for passwords).
  virtual QString AutoSizeText() const = 0;
  virtual TPDFRectangle AutoSizeContentRectangle() const = 0;
  virtual bool AutoSizeMultiLine() const = 0;
  // The text's width at the size, with the field's text state.
  virtual double AutoSizeTextWidth(const QString& text, double fontSize) const = 0;
  // The height of `lineCount` lines at the size.
  virtual double AutoSizeTextBlockHeight(int32_t lineCount, double fontSize) const = 0;
  // The height of the font's em box.
  virtual double AutoSizeEmBBoxHeight() const = 0;
};

class TPdfAutoFontSizeCalculator {
 public:
  enum class TSearchType { MultiLine, SingleLineBasedWidth, SingleLineBasedHeight };

  double CalculateFontSize(const IPDFAutoFontSizeSource& fieldAppearanceBuilder);

  // The search limits in steps: each limit divided by the step (the double
  // nearest 0.01, a little more than a hundredth) and truncated, so a whole
  // limit gives one step less than its hundredths (4 gives 399).
  static constexpr int64_t PDFAutoSizeSmallestStep = 399;
  static constexpr int64_t PDFAutoSizeMultiLineLargestStep = 1199;
  static constexpr int64_t PDFAutoSizeSingleLineLargestStep = 14799;

 private:
  // The largest candidate step in [from, to] that fits, or `from` when none does.
  int64_t SearchFontSize(TSearchType type, int64_t from, int64_t to) const;
  // Available against needed space at the size: ≤ 0 when the text fits.
  int Compare(TSearchType type, double size) const;

  const IPDFAutoFontSizeSource* FBuilder = nullptr;
  QString FText;
  TSizeF FContentSize;
  bool FIsMultiLine = false;
  int32_t FLineCount = 1;
  double FStep = 0.01;
};

}  // namespace pdf

/*
 * Finds a field's font size by binary search over whole steps of 0.01 instead of solving for it.
 * The one public call stores the builder, text, content box and line count in members. The search
 * turns each candidate step into a size, and the comparison measures the text at that size through
 * the builder. The stored builder pointer is valid only during that call.
 */
#include "pdf/interactive/pdf_auto_font_size.h"

#include "pdf/core/pdf_utils.h"
#include "pdf/interactive/pdf_string_formatter.h"

#include <algorithm>

namespace pdf {

double TPdfAutoFontSizeCalculator::CalculateFontSize(const IPDFAutoFontSizeSource& fieldAppearanceBuilder) {
  FBuilder = &fieldAppearanceBuilder;
  FText = fieldAppearanceBuilder.AutoSizeText();
  double size = 12;
  if (!FText.isEmpty()) {
    const TPDFRectangle content = fieldAppearanceBuilder.AutoSizeContentRectangle();
    FContentSize = TSizeF{content.Width(), content.Height()};
    FIsMultiLine = fieldAppearanceBuilder.AutoSizeMultiLine();
    if (FIsMultiLine) {
      // The lines as the painting splits them: CR LF, CR or LF ends one.
      QString text = FText;
      // Without this, a CR LF pair could count as two line ends and make the text look taller than
      // it is painted.
      text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      FLineCount = int32_t(TPDFStringFormatter::SplitParagraphs(text).size());
      const int64_t k = SearchFontSize(TSearchType::MultiLine, PDFAutoSizeSmallestStep, PDFAutoSizeMultiLineLargestStep);
      // Step 1199 gives 11.99; the lowest step, 399, gives 3.99 and is raised to 4.
      size = std::clamp(double(k) * FStep, 4.0, 12.0);
    } else {
      const int64_t byHeight =
          SearchFontSize(TSearchType::SingleLineBasedHeight, PDFAutoSizeSmallestStep, PDFAutoSizeSingleLineLargestStep);
      // The height result caps the width search, so the final size meets both limits.
      const int64_t k = SearchFontSize(TSearchType::SingleLineBasedWidth, PDFAutoSizeSmallestStep, byHeight);
      size = std::clamp(double(k) * FStep, 4.0, 148.0);
    }
  }
  FBuilder = nullptr;
  return size;
}

int TPdfAutoFontSizeCalculator::Compare(TSearchType type, double size) const {
  switch (type) {
    case TSearchType::SingleLineBasedWidth:
      return TPDFUtils::CompareDouble(FContentSize.Width, FBuilder->AutoSizeTextWidth(FText, size));
    case TSearchType::SingleLineBasedHeight:
      return TPDFUtils::CompareDouble(FContentSize.Height, FBuilder->AutoSizeTextBlockHeight(1, size));
    case TSearchType::MultiLine: {
      const double h1 = FBuilder->AutoSizeTextBlockHeight(1, size);
      double available = FContentSize.Height;
      // Half a line is held back from the height when the font has an em box: height 100 with a 14
      // high line leaves 93.
      if (FBuilder->AutoSizeEmBBoxHeight() != 0 && available > h1 / 2) available -= h1 / 2;
      return TPDFUtils::CompareDouble(available, FBuilder->AutoSizeTextBlockHeight(FLineCount, size));
    }
  }
  return 1;
}

int64_t TPdfAutoFontSizeCalculator::SearchFontSize(TSearchType type, int64_t from, int64_t to) const {
  int32_t index = int32_t(from);
  TPDFUtils::BinarySearch(
      int32_t(from), int32_t(to), TBinarySearchKind::UpperBoundMinus1,
      [&](int32_t k) { return Compare(type, double(k) * FStep); }, index);
  return index;
}

}  // namespace pdf

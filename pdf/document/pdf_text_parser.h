#pragma once
// The text parser of one page's recognition: collects every shown string
// with the graphics state it was drawn in and, at the end, has the text
// layer build the page's text lines. TPDFTextUtils turns ranges of
// recognised text on several pages back into one string.

#include "pdf/document/pdf_recognized_content.h"

#include <memory>

namespace pdf {

class TPDFGraphicsState;
class TPDFPageList;

class TPDFTextParser {
 public:
  // The crop box is normalised (left <= right, top <= bottom).
  TPDFTextParser(const TRectF& pageCropBox, TPDFRecognizedContent* content);
  ~TPDFTextParser();
  TPDFTextParser(const TPDFTextParser&) = delete;
  TPDFTextParser& operator=(const TPDFTextParser&) = delete;

  // Strings without codes or advances are left out.
  void AddBlock(const TPDFStringData& stringData, TPDFGraphicsState& state);
  // Builds the text lines into the content (nothing without blocks).
  void Parse();
  const TRectF& PageCropBox() const { return FPageCropBox; }

 private:
  TPDFRecognizedContent* FContent;
  TRectF FPageCropBox;
  std::unique_ptr<IPDFTextBlockCollector> FCollector;
};

class TPDFTextUtils {
 public:
  // The text of the ranges, in order; consecutive ranges are joined by a
  // line break (also across pages). A page whose content cannot be
  // recognised adds nothing.
  static QString ConvertToString(const TPDFPageTextRanges& ranges, TPDFPageList* pages);
};

}  // namespace pdf

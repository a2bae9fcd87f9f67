/*
 * Passes a page's shown strings to the text layer's collector, and turns text ranges back into one
 * string. Both depend on the services of PDFRecognizedTextServices.
 */
#include "pdf/document/pdf_text_parser.h"

#include "pdf/document/pdf_graphics_state.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"

#include <algorithm>

namespace pdf {

TPDFTextParser::TPDFTextParser(const TRectF& pageCropBox, TPDFRecognizedContent* content)
    : FContent(content),
      FPageCropBox(std::min(pageCropBox.Left, pageCropBox.Right), std::min(pageCropBox.Top, pageCropBox.Bottom),
                   std::max(pageCropBox.Left, pageCropBox.Right), std::max(pageCropBox.Top, pageCropBox.Bottom)) {
  // Without services the collector stays null, and AddBlock and Parse do nothing.
  if (auto services = PDFRecognizedTextServices()) FCollector = services->CreateTextBlockCollector(FPageCropBox);
}

TPDFTextParser::~TPDFTextParser() = default;

void TPDFTextParser::AddBlock(const TPDFStringData& stringData, TPDFGraphicsState& state) {
  if (!FCollector || stringData.CharCodes().empty() || stringData.FAdvances.empty()) return;
  FCollector->AddBlock(stringData, state);
}

void TPDFTextParser::Parse() {
  if (FCollector && FContent) FCollector->Parse(*FContent);
}

QString TPDFTextUtils::ConvertToString(const TPDFPageTextRanges& ranges, TPDFPageList* pages) {
  auto services = PDFRecognizedTextServices();
  if (!services || !pages) return QString();
  auto builder = services->CreateStringBuilder();
  for (const TPDFPageTextRange& range : ranges) {
    if (range.PageIndex < 0 || range.PageIndex >= pages->Count()) continue;
    // The break precedes the content lookup. If that page then yields nothing, the new-line test
    // keeps the next range from adding a second break.
    if (!builder->Empty() && !builder->EndsWithNewLine()) builder->AppendLine();
    auto content = PDFGetRecognizedContent(pages->GetPage(range.PageIndex), true);
    if (!content) continue;
    // A whole page goes to AppendLines with start and end both at 0, 0, whatever positions the
    // range carries.
    const TPDFPageTextPosition start = range.WholePage ? TPDFPageTextPosition::Create(0, 0) : range.StartPosition;
    const TPDFPageTextPosition end = range.WholePage ? TPDFPageTextPosition::Create(0, 0) : range.EndPosition;
    services->AppendLines(*builder, start, content->TextLines(), end);
  }
  return builder->EndCurrentLineAndGetString();
}

}  // namespace pdf

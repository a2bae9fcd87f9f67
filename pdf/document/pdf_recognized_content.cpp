#include "pdf/document/pdf_recognized_content.h"

namespace pdf {

QString TPDFHyperlink::Hint() const {
  auto* link = dynamic_cast<const IPDFHyperlinkAnnotation*>(FAnnotation.Get());
  return link ? link->Hint() : QString();
}

TPDFObject* TPDFHyperlink::GetInteractiveOperation() const {
  auto* link = dynamic_cast<const IPDFHyperlinkAnnotation*>(FAnnotation.Get());
  return link ? link->GetInteractiveOperation() : nullptr;
}

TPDFRecognizedContent::~TPDFRecognizedContent() {
  // Text lines first, then images, then hyperlinks.
  FTextLines.Clear();
  FImages.Clear();
  FHyperlinks.Clear();
}

QString TPDFRecognizedContent::Text() const {
  QString text;
  for (const auto& line : FTextLines) {
    text += line->Text();
    text += QLatin1Char('\n');
  }
  return text;
}

}  // namespace pdf

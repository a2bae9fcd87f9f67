/*
 * Walks a page's drawing commands without painting and gathers the text and images it meets into a
 * recognised content. Recognize prepares the export parameters and runs a short-lived interpreter.
 * ExportContent creates the text parser, lets the base class walk the commands, hands over the
 * images and lastly starts the parser. During the walk DrawString feeds the parser and DrawImage
 * fills the image list. The parser exists only inside ExportContent, and strings that arrive
 * without it are dropped.
 */
#include "pdf/render/pdf_content_recognizer.h"

#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/render/pdf_drawable_annotation.h"
#include "pdf/text/pdf_recognized_text.h"

#include <algorithm>

namespace pdf {

TPDFDocumentContentRecognizer::TPDFDocumentContentRecognizer(TPDFRecognizedContent* content,
                                                             TPDFRecognitionObjects objects, const TPDFLimits& limits)
    : TPDFCustomCommandInterpreter(limits), FContent(content), FRecognitionObjects(objects) {}

TPDFDocumentContentRecognizer::~TPDFDocumentContentRecognizer() = default;

void TPDFDocumentContentRecognizer::InitializeTransformMatrix() {
  // Page space in points from the lower-left corner of the bounds: not
  // rotated, not scaled.
  const TRectF b = Bounds();
  // The smaller value is taken on each axis because the bounds may name their sides in either
  // order. With bounds starting at (10, 20), the point (110, 70) becomes (100, 50).
  const float left = std::min(b.Left, b.Right), bottom = std::min(b.Top, b.Bottom);
  GraphicsState()->SetTransformMatrix(TPDFTransformationMatrix::Create(1, 0, 0, 1, -left, -bottom));
}

void TPDFDocumentContentRecognizer::ExportContent(const TPDFCommandList* commands,
                                                  const std::vector<TPDFRef<TPDFReferencedObject>>* annotations) {
  // The destructor also runs when the walk throws, so neither the parser nor gathered images
  // survive into a later call.
  struct TEnd {
    TPDFDocumentContentRecognizer& Self;
    ~TEnd() {
      Self.FTextParser.reset();
      Self.FImages.clear();
    }
  } end{*this};
  FImages.clear();
  FTextParser = std::make_unique<TPDFTextParser>(Bounds(), FContent);
  TPDFCustomCommandInterpreter::ExportContent(commands, annotations);
  if (FContent) {
    for (auto it = FImages.rbegin(); it != FImages.rend(); ++it) FContent->Images().Add(it->Get());
    FImages.clear();
  }
  FTextParser->Parse();
}

void TPDFDocumentContentRecognizer::DrawImage(TPDFDocumentImage* image) {
  // Images inside annotations are left out whatever the options say, unlike text, which has an
  // option of its own for this.
  if (!image || IsAnnotationDrawing() || !FRecognitionObjects.Contains(TPDFRecognitionObject::rmImages)) return;
  const TPDFTransformationMatrix m = TransformMatrix();
  // An image fills the unit square of its own space. All four corners are needed, since after a
  // rotation or skew any of them can be the outermost one.
  const TPointF corners[4] = {m.Transform(TPointF(0, 0)), m.Transform(TPointF(0, 1)), m.Transform(TPointF(1, 0)),
                              m.Transform(TPointF(1, 1))};
  float left = corners[0].X, right = corners[0].X, bottom = corners[0].Y, top = corners[0].Y;
  for (const TPointF& p : corners) {
    left = std::min(left, p.X), right = std::max(right, p.X);
    bottom = std::min(bottom, p.Y), top = std::max(top, p.Y);
  }
  TPDFRef<TPDFImage> recognized(new TPDFImage());
  // Page space: Top is the upper edge (larger y), Bottom the lower.
  recognized->SetBounds(TRectF(left, top, right, bottom));
  recognized->SetDocumentImage(image);
  FImages.emplace_back(recognized.Get());
}

void TPDFDocumentContentRecognizer::DrawString(const TPDFStringData& data) {
  if (!FTextParser || !FRecognitionObjects.Contains(TPDFRecognitionObject::rmText)) return;
  if (FRecognitionObjects.Contains(TPDFRecognitionObject::rmExcludeField) && IsAnnotationDrawing()) return;
  FTextParser->AddBlock(data, *GraphicsState());
}

std::shared_ptr<TPDFRecognizedContent> TPDFDocumentContentRecognizer::Recognize(TPDFPage* page,
                                                                                TPDFRecognitionObjects objects) {
  auto content = std::make_shared<TPDFRecognizedContent>();
  // A missing page gives an empty content, not a null pointer.
  if (!page) return content;
  TPDFExportParameters parameters;
  parameters.ScaleFactor = 1;
  if (objects.Contains(TPDFRecognitionObject::rmAnnotations)) {
    // Through the adapter the page export draws with, so that the text of
    // form fields and free texts is recognised too.
    PDFCollectDrawableAnnotations(page, parameters.Annotations);
    parameters.HasAnnotations = !parameters.Annotations.empty();
  }
  const TPDFLimits limits = page->GetRepository() ? page->GetRepository()->Limits() : TPDFLimits::Default();
  // The interpreter keeps only a raw pointer to the content, which is declared earlier and
  // therefore outlives it.
  TPDFDocumentContentRecognizer recognizer(content.get(), objects, limits);
  recognizer.Export(page, &parameters);
  return content;
}

void PDFRegisterContentRecognizer() {
  PDFSetContentRecognizer([](TPDFPage* page, TPDFRecognitionObjects objects) {
    return TPDFDocumentContentRecognizer::Recognize(page, objects);
  });
}

}  // namespace pdf

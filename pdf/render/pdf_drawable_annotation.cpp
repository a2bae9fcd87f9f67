#include "pdf/render/pdf_drawable_annotation.h"

#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_page.h"

namespace pdf {

namespace {

// What drawing an annotation's appearance needs, over the annotation model.
class TDrawableAnnotation : public TPDFReferencedObject, public IPDFDrawableAnnotation {
 public:
  explicit TDrawableAnnotation(TPDFCustomAnnotation* annotation) : FAnnotation(annotation) {}
  bool IsVisible() const override { return FAnnotation->IsVisible(); }
  TPDFXForm* EnsureAppearanceForm() override {
    return FAnnotation->EnsureAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  }
  TRectF Rect() const override { return FAnnotation->Rect().ToRectF(); }

 private:
  TPDFRef<TPDFCustomAnnotation> FAnnotation;
};

}  // namespace

void PDFCollectDrawableAnnotations(TPDFPage* page, std::vector<TPDFRef<TPDFReferencedObject>>& annotations) {
  if (!page) return;
  page->ForEachAnnotation([&](TPDFCustomAnnotation* annotation) {
    if (annotation) annotations.push_back(MakePDFRef<TDrawableAnnotation>(annotation));
  });
}

}  // namespace pdf

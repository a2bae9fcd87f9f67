/*
 * Makes one state object for each annotation of a page by letting the annotation call back into a
 * factory through Accept. Page states reach it through a static slot, which registration fills and
 * unregistration sets to null.
 */
#include "pdf/document/pdf_annotation_state.h"

#include "pdf/document/pdf_page.h"

namespace pdf {

TPDFPageRect TPDFAnnotationState::PageRect() const {
  if (!FAnnotation) return TPDFPageRect::Invalid();
  return TPDFPageRect::Create(FPageIndex, FAnnotation->Rect().ToRectF());
}

std::shared_ptr<IPDFAnnotationState> TPDFAnnotationStateFactory::CreateVisitor(TPDFCustomAnnotation* annotation) {
  // One factory serves the whole page, so an annotation that doesn't call back must give null and
  // not its predecessor's state.
  FResult.reset();
  if (annotation) annotation->Accept(this);
  return std::move(FResult);
}

void TPDFAnnotationStateFactory::Visit(TPDFCustomAnnotation* annotation) {
  FResult = std::make_shared<TPDFCommonAnnotationState>(annotation, FPageState, FPageIndex);
}

TPDFAnnotationStateList TPDFAnnotationStateFactory::CreateStateList(TPDFPageState* pageState, TPDFPage* page,
                                                                    int32_t pageIndex) {
  TPDFAnnotationStateList list;
  if (!page) return list;
  TPDFAnnotationStateFactory factory(pageState, pageIndex);
  page->ForEachAnnotation([&](TPDFCustomAnnotation* annotation) {
    // A null state is left out, so list positions can differ from annotation positions.
    if (auto state = factory.CreateVisitor(annotation)) list.push_back(std::move(state));
  });
  return list;
}

void PDFRegisterAnnotationStates() {
  TPDFPageState::AnnotationStateFactory() = [](TPDFPageState& pageState) {
    return TPDFAnnotationStateFactory::CreateStateList(&pageState, pageState.Page(), pageState.PageIndex());
  };
}

void PDFUnregisterAnnotationStates() { TPDFPageState::AnnotationStateFactory() = nullptr; }

}  // namespace pdf

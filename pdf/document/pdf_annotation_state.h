#pragma once
// The view state of the annotations of one page: one state object per
// annotation, made through a visitor factory, for everything that shows or
// exports the document (the document state's page states hold the lists).

#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_document_state.h"

#include <QString>

#include <memory>
#include <vector>

namespace pdf {

class TPDFPage;
class TPDFPageState;
// The states are those of the document state (IPDFAnnotationState there);
// PDFRegisterAnnotationStates installs the factory that the page states
// make their lists with.

// The visitor of annotation kinds: every kind reaches Visit through Accept;
// the further methods answer the same way as Visit.
class IPDFAnnotationVisitor : public IPDFCustomAnnotationVisitor {
 public:
  virtual void VisitLink(TPDFCustomAnnotation* annotation) = 0;
  virtual void VisitWidget(TPDFCustomAnnotation* annotation) = 0;
  virtual void VisitFileAttachment(TPDFCustomAnnotation* annotation) = 0;
  virtual void VisitText(TPDFCustomAnnotation* annotation) = 0;
  virtual void VisitFreeText(TPDFCustomAnnotation* annotation) = 0;
  virtual void VisitLine(TPDFCustomAnnotation* annotation) = 0;
  virtual void VisitSquare(TPDFCustomAnnotation* annotation) = 0;
  virtual void VisitCircle(TPDFCustomAnnotation* annotation) = 0;
  virtual void VisitPolygon(TPDFCustomAnnotation* annotation) = 0;
  virtual void VisitTextMarkup(TPDFCustomAnnotation* annotation) = 0;
  virtual void VisitStamp(TPDFCustomAnnotation* annotation) = 0;
  virtual void VisitInk(TPDFCustomAnnotation* annotation) = 0;
};

class TPDFAnnotationState : public IPDFAnnotationState {
 public:
  TPDFAnnotationState(TPDFCustomAnnotation* annotation, TPDFPageState* pageState, int32_t pageIndex)
      : FAnnotation(annotation), FPageState(pageState), FPageIndex(pageIndex) {}
  // Answered with nothing by the common state.
  void* FirstQuery() const override { return nullptr; }
  // "NM" of the annotation.
  QString Name() const override { return FAnnotation ? FAnnotation->Name() : QString(); }
  // Flag ReadOnly (64).
  bool IsReadOnly() const override { return FAnnotation && FAnnotation->IsReadOnly(); }
  // The annotation's rectangle on its page.
  TPDFPageRect PageRect() const override;
  void* SecondQuery() const override { return nullptr; }
  bool IsVisible() const override { return FAnnotation && FAnnotation->IsVisible(); }
  TPDFCustomAnnotation* Annotation() const { return FAnnotation.Get(); }
  TPDFPageState* PageState() const { return FPageState; }

 private:
  // Held: the page's list may be dropped (its data packed) while the state lives.
  TPDFRef<TPDFCustomAnnotation> FAnnotation;
  TPDFPageState* FPageState;
  int32_t FPageIndex;
};

class TPDFCommonAnnotationState : public TPDFAnnotationState {
 public:
  using TPDFAnnotationState::TPDFAnnotationState;
};

class TPDFAnnotationStateFactory : public IPDFAnnotationVisitor {
 public:
  TPDFAnnotationStateFactory(TPDFPageState* pageState, int32_t pageIndex)
      : FPageState(pageState), FPageIndex(pageIndex) {}
  // Clears the result, lets the annotation accept the factory, answers the result.
  std::shared_ptr<IPDFAnnotationState> CreateVisitor(TPDFCustomAnnotation* annotation);
  // One state per annotation of the page, in list order.
  static TPDFAnnotationStateList CreateStateList(TPDFPageState* pageState, TPDFPage* page, int32_t pageIndex);

  void Visit(TPDFCustomAnnotation* annotation) override;
  void VisitLink(TPDFCustomAnnotation* a) override { Visit(a); }
  void VisitWidget(TPDFCustomAnnotation* a) override { Visit(a); }
  void VisitFileAttachment(TPDFCustomAnnotation* a) override { Visit(a); }
  void VisitText(TPDFCustomAnnotation* a) override { Visit(a); }
  void VisitFreeText(TPDFCustomAnnotation* a) override { Visit(a); }
  void VisitLine(TPDFCustomAnnotation* a) override { Visit(a); }
  void VisitSquare(TPDFCustomAnnotation* a) override { Visit(a); }
  void VisitCircle(TPDFCustomAnnotation* a) override { Visit(a); }
  void VisitPolygon(TPDFCustomAnnotation* a) override { Visit(a); }
  void VisitTextMarkup(TPDFCustomAnnotation* a) override { Visit(a); }
  void VisitStamp(TPDFCustomAnnotation* a) override { Visit(a); }
  void VisitInk(TPDFCustomAnnotation* a) override { Visit(a); }

 private:
  TPDFPageState* FPageState;
  int32_t FPageIndex;
  std::shared_ptr<IPDFAnnotationState> FResult;
};

// Page states make their annotation states with this factory from now on.
void PDFRegisterAnnotationStates();
void PDFUnregisterAnnotationStates();

}  // namespace pdf

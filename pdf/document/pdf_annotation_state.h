#pragma once
// The view state of the annotations of one page: one state object per
// annotation, made through a visitor factory, for everything that shows or
// exports the document (the document state's page states hold the lists).

#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_annotation.h"

#include <QString>

#include <memory>
#include <vector>

namespace pdf {

class TPDFPage;
class TPDFPageState;
class IPDFAnnotationState;
using TPDFAnnotationStateList = std::vector<std::shared_ptr<IPDFAnnotationState>>;

// What the state of one annotation offers (in this order).
class IPDFAnnotationState {
 public:
  virtual ~IPDFAnnotationState() = default;
  // Answered with nothing by the common state.
  virtual void* QueryFirst() const = 0;
  // "NM" of the annotation.
  virtual QString GetName() const = 0;
  // Flag ReadOnly (64).
  virtual bool IsReadOnly() const = 0;
  // The annotation's rectangle on its page.
  virtual TPDFPageRect GetPageRect() const = 0;
  virtual void* QuerySecond() const = 0;
  virtual bool IsVisible() const = 0;
  virtual const IPDFAnnotationState* GetState() const = 0;
};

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
  void* QueryFirst() const override { return nullptr; }
  QString GetName() const override { return FAnnotation ? FAnnotation->Name() : QString(); }
  bool IsReadOnly() const override { return FAnnotation && FAnnotation->IsReadOnly(); }
  TPDFPageRect GetPageRect() const override;
  void* QuerySecond() const override { return nullptr; }
  bool IsVisible() const override { return FAnnotation && FAnnotation->IsVisible(); }
  const IPDFAnnotationState* GetState() const override { return this; }
  TPDFCustomAnnotation* Annotation() const { return FAnnotation; }
  TPDFPageState* PageState() const { return FPageState; }

 private:
  TPDFCustomAnnotation* FAnnotation;  // not owned: the page's list holds it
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

}  // namespace pdf

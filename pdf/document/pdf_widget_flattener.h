#pragma once
// Taking widget annotations off a page: the remover only drops them from the
// page's annotation list; the flattener also paints each visible widget's
// appearance into the page content, so the page looks as before without the
// form. The flattener writes the new content in an explicit Finish call
// (never in a destructor): the old content wrapped in "q ... Q", then each
// widget's form drawn at its rectangle.
//
// Two helpers of annotations live here too: the callout line of free-text
// annotations ("CL") and the image settings of image appearances.

#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_annotation.h"

#include <QByteArray>

#include <string>
#include <vector>

namespace pdf {

class TPDFPage;
class TPDFPageData;

class TPDFWidgetAnnotationRemover {
 public:
  explicit TPDFWidgetAnnotationRemover(TPDFPage* page);
  virtual ~TPDFWidgetAnnotationRemover() = default;
  TPDFWidgetAnnotationRemover(const TPDFWidgetAnnotationRemover&) = delete;
  TPDFWidgetAnnotationRemover& operator=(const TPDFWidgetAnnotationRemover&) = delete;

  // Walks the page's list once; every widget that is in `annotations` goes
  // through RemoveAnnotation. True when at least one was handled.
  bool Remove(const std::vector<TPDFCustomAnnotation*>& annotations);
  // Removes the annotation from the page's list; true when it was there.
  virtual bool RemoveAnnotation(TPDFCustomAnnotation* annotation);

 protected:
  TPDFPage* FPage;
  TPDFPageData* FData;
};

class TPDFWidgetAnnotationFlattener : public TPDFWidgetAnnotationRemover {
 public:
  // Keeps the page's present content, wrapped in "q" ... "Q".
  explicit TPDFWidgetAnnotationFlattener(TPDFPage* page);
  // Removes the widget and, when it is visible and has (or can be given) an
  // appearance, draws that form at the widget's rectangle after the content.
  bool RemoveAnnotation(TPDFCustomAnnotation* annotation) override;
  // Replaces the page content when at least one widget was drawn; true then.
  bool Finish();
  bool ReplaceCommands() const { return FReplaceCommands; }
  // The content built so far.
  const std::string& Commands() const { return FCommands; }

 private:
  std::string FCommands;
  bool FReplaceCommands = false;
  bool FFinished = false;
};

// Removes (or, with `flatten`, flattens) those of the annotations that are
// widgets on the page; true when at least one was handled.
bool RemoveWidgetAnnotations(TPDFPage* page, const std::vector<TPDFCustomAnnotation*>& annotations, bool flatten);

// "CL": start, knee and end point of a callout line.
class TPDFAnnotationCallout : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFAnnotationCallout, TPDFObject, "")
 public:
  TPointF StartPoint() const { return FStartPoint; }
  TPointF KneePoint() const { return FKneePoint; }
  TPointF EndPoint() const { return FEndPoint; }
  void SetStartPoint(TPointF p) { FStartPoint = p; }
  void SetKneePoint(TPointF p) { FKneePoint = p; }
  void SetEndPoint(TPointF p) { FEndPoint = p; }
  bool HasKneePoint() const { return FHasKneePoint; }
  // Four numbers: start and end; six: start, knee, end; anything else changes nothing.
  void ReadFrom(const TPDFArray* array);
  // Six numbers, or the four read when the callout was read from four.
  TPDFRef<TPDFArray> Write() const;

 private:
  TPointF FStartPoint;
  TPointF FKneePoint;
  TPointF FEndPoint;
  bool FHasKneePoint = true;
};


// The image settings of an image appearance (the base of the signature
// field's appearance settings).
class TPDFCustomImageAppearanceInfo {
 public:
  TPDFCustomImageAppearanceInfo() = default;
  virtual ~TPDFCustomImageAppearanceInfo() = default;

  TImageFitMode FitMode() const { return FFitMode; }
  void SetFitMode(TImageFitMode value) { FFitMode = value; }
  // The image as encoded bytes (PNG, JPEG ...); setting copies them.
  const QByteArray& Image() const { return FImage; }
  void SetImage(const QByteArray& value) { FImage = QByteArray(value.constData(), value.size()); }
  TPDFRotationAngle RotationAngle() const { return FRotationAngle; }
  void SetRotationAngle(TPDFRotationAngle value) { FRotationAngle = value; }
  TPDFPageRect Bounds;

  // Copies image, rotation, fit mode and bounds from a signature field's
  // appearance settings; any other source leaves this unchanged.
  void Assign(const TPDFCustomImageAppearanceInfo* source);

 protected:
  // True for the signature field's appearance settings.
  virtual bool IsSignatureFieldAppearanceInfo() const { return false; }

 private:
  TImageFitMode FFitMode = TImageFitMode::ifmFit;
  QByteArray FImage;
  TPDFRotationAngle FRotationAngle = TPDFRotationAngle::ra0;
};

}  // namespace pdf

#pragma once
// The content recogniser: an interpreter that draws nothing and collects a
// page's shown strings (through the text parser, also invisible OCR text)
// and drawn images into its recognised content. Paths are not built and
// nothing is clipped.

#include "pdf/document/pdf_recognized_content.h"
#include "pdf/document/pdf_text_parser.h"
#include "pdf/render/pdf_command_interpreter.h"

#include <memory>

namespace pdf {

class TPDFDocumentContentRecognizer : public TPDFCustomCommandInterpreter {
 public:
  TPDFDocumentContentRecognizer(TPDFRecognizedContent* content, TPDFRecognitionObjects objects,
                                const TPDFLimits& limits = TPDFLimits::Default());
  ~TPDFDocumentContentRecognizer() override;

  // Recognises the page (under its lock) into a new content.
  static std::shared_ptr<TPDFRecognizedContent> Recognize(TPDFPage* page, TPDFRecognitionObjects objects);

  void AppendBezierCurve(TPointF, TPointF, TPointF) override {}
  void AppendBezierCurveWithPreviousControlPoint(TPointF, TPointF) override {}
  void AppendLineSegment(TPointF) override {}
  void AppendRectangle(double, double, double, double) override {}
  void BeginPath(TPointF) override {}
  void EndPath() override {}
  void ClosePath() override {}
  void StrokePaths() override {}
  void FillPaths(bool) override {}
  void DrawShading(TPDFReferencedObject*) override {}
  void DrawImage(TPDFDocumentImage* image) override;

 protected:
  bool CanDrawText() const override { return true; }
  void IntersectClip() override {}
  void ExportContent(const TPDFCommandList* commands,
                     const std::vector<TPDFRef<TPDFReferencedObject>>* annotations) override;
  void DrawString(const TPDFStringData& data) override;
  void DrawType3String(const TPDFStringData& data) override { DrawString(data); }
  void InitializeTransformMatrix() override;

 private:
  TPDFRecognizedContent* FContent;
  std::unique_ptr<TPDFTextParser> FTextParser;
  TPDFRecognitionObjects FRecognitionObjects;
  // Images in drawing order; the content receives them reversed at the end.
  std::vector<TPDFRef<TPDFRecognizedObject>> FImages;
};

// Installs the recogniser for the document model.
void PDFRegisterContentRecognizer();

}  // namespace pdf

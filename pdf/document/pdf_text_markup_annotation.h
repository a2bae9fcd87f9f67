#pragma once
// Text markup annotations: "Underline", "Squiggly", "StrikeOut" and
// "Highlight", each marking passages of page text with quadrilaterals
// ("QuadPoints", one per marked stretch of a line, in page space).

#include "pdf/document/pdf_annotation_types.h"

namespace pdf {

enum class TPDFTextMarkupAnnotationType { tmatHighlight, tmatUnderline, tmatSquiggly, tmatStrikeOut };

class TPDFTextMarkupAnnotation : public TPDFMarkupAnnotation {
  PDF_OBJECT_CLASS(TPDFTextMarkupAnnotation, TPDFMarkupAnnotation, "")
 public:
  // One quadrilateral per eight numbers x1 y1 ... x4 y4; empty for a count
  // that is no multiple of eight or an element that is no number.
  TPDFQuadrilateralArray QuadArray();
  void SetQuadArray(TPDFQuadrilateralArray value);
  // Answered by each kind.
  virtual TPDFTextMarkupAnnotationType MarkupType() const { return TPDFTextMarkupAnnotationType::tmatHighlight; }

  void ReadProperties(TPDFReaderDictionary* dictionary) override;
  // "QuadPoints" as one flat array, when there is a quadrilateral.
  void WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) override;

 private:
  TPDFQuadrilateralArray FQuadArray;
};

class TPDFUnderlineAnnotation : public TPDFTextMarkupAnnotation {
  PDF_OBJECT_CLASS(TPDFUnderlineAnnotation, TPDFTextMarkupAnnotation, "Underline")
 public:
  TPDFTextMarkupAnnotationType MarkupType() const override { return TPDFTextMarkupAnnotationType::tmatUnderline; }
};

class TPDFSquigglyAnnotation : public TPDFTextMarkupAnnotation {
  PDF_OBJECT_CLASS(TPDFSquigglyAnnotation, TPDFTextMarkupAnnotation, "Squiggly")
 public:
  TPDFTextMarkupAnnotationType MarkupType() const override { return TPDFTextMarkupAnnotationType::tmatSquiggly; }
};

class TPDFStrikeOutAnnotation : public TPDFTextMarkupAnnotation {
  PDF_OBJECT_CLASS(TPDFStrikeOutAnnotation, TPDFTextMarkupAnnotation, "StrikeOut")
 public:
  TPDFTextMarkupAnnotationType MarkupType() const override { return TPDFTextMarkupAnnotationType::tmatStrikeOut; }
};

class TPDFHighlightAnnotation : public TPDFTextMarkupAnnotation {
  PDF_OBJECT_CLASS(TPDFHighlightAnnotation, TPDFTextMarkupAnnotation, "Highlight")
 public:
  TPDFTextMarkupAnnotationType MarkupType() const override { return TPDFTextMarkupAnnotationType::tmatHighlight; }
};

}  // namespace pdf

/*
 * Reads, holds and writes the quadrilaterals of a text markup annotation.
 */
#include "pdf/document/pdf_text_markup_annotation.h"

namespace pdf {

void TPDFTextMarkupAnnotation::ReadProperties(TPDFReaderDictionary* dictionary) {
  TPDFMarkupAnnotation::ReadProperties(dictionary);
  // Cleared first, so each early return below leaves an empty list: 16 numbers give two
  // quadrilaterals, 12 give none.
  FQuadArray.clear();
  annotation_reading::Safely([&] {
    std::vector<double> n;
    if (!annotation_reading::Numbers(dictionary, dictionary->GetValue("QuadPoints"), n) || n.size() % 8 != 0) return;
    FQuadArray.reserve(n.size() / 8);
    auto at = [&](size_t i) { return TPointF(float(n[i]), float(n[i + 1])); };
    for (size_t i = 0; i + 7 < n.size(); i += 8)
      FQuadArray.push_back(TPDFQuadrilateral::Create(at(i), at(i + 2), at(i + 4), at(i + 6)));
  });
}

TPDFQuadrilateralArray TPDFTextMarkupAnnotation::QuadArray() {
  Resolve();
  return FQuadArray;
}

void TPDFTextMarkupAnnotation::SetQuadArray(TPDFQuadrilateralArray value) {
  // Resolve comes before the assignment, because ReadProperties clears the list and would wipe a
  // value stored earlier.
  Resolve();
  FQuadArray = std::move(value);
}

void TPDFTextMarkupAnnotation::WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) {
  TPDFMarkupAnnotation::WriteEntries(out, helper);
  out.AddQuadrilateralArray(FQuadArray);
}

}  // namespace pdf

#pragma once
// Path annotations, drawn through a list of vertices: "Polygon" (closed,
// with an optional cloudy border), "PolyLine" (open) and "Line" (two points,
// leader lines and a caption), and the measure dictionaries they may carry
// (a rectilinear scale and its number formats).

#include "pdf/document/pdf_annotation_types.h"

#include <vector>

namespace pdf {

enum class TPDFNumberFormatDisplayFormat { dfDecimal, dfFraction, dfRound, dfTruncate };
enum class TPDFNumberFormatLabelPosition { lpSuffix, lpPrefix };

// One number format dictionary of a measure.
class TPDFNumberFormat : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFNumberFormat, TPDFObject, "NumberFormat")
 public:
  const QString& Label() const { return FLabel; }
  void SetLabel(const QString& value) { FLabel = value; }
  float ConversionFactor() const { return FConversionFactor; }
  void SetConversionFactor(float value) { FConversionFactor = value; }
  bool TruncateLowOrderZeros() const { return FTruncateLowOrderZeros; }
  void SetTruncateLowOrderZeros(bool value) { FTruncateLowOrderZeros = value; }
  const QString& DigitalGroupingDelimiter() const { return FDigitalGroupingDelimiter; }
  void SetDigitalGroupingDelimiter(const QString& value) { FDigitalGroupingDelimiter = value; }
  const QString& DecimalDelimiter() const { return FDecimalDelimiter; }
  void SetDecimalDelimiter(const QString& value) { FDecimalDelimiter = value; }
  const QString& Prefix() const { return FPrefix; }
  void SetPrefix(const QString& value) { FPrefix = value; }
  const QString& Suffix() const { return FSuffix; }
  void SetSuffix(const QString& value) { FSuffix = value; }
  TPDFNumberFormatDisplayFormat DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(TPDFNumberFormatDisplayFormat value) { FDisplayFormat = value; }
  int32_t Precision() const { return FPrecision; }
  void SetPrecision(int32_t value) { FPrecision = value; }
  int32_t Denominator() const { return FDenominator; }
  void SetDenominator(int32_t value) { FDenominator = value; }
  TPDFNumberFormatLabelPosition LabelPosition() const { return FLabelPosition; }
  void SetLabelPosition(TPDFNumberFormatLabelPosition value) { FLabelPosition = value; }

  // Reads a format; false (and a half-read format) for one without a valid
  // "C", a decimal precision that is neither 1 nor a positive multiple of
  // 10, or a negative fraction denominator.
  bool ReadFormat(TPDFReaderDictionary* dictionary);
  // "U", "C", "FD", "RT", "RD", "PS", "SS", "F", "D" (when not the default), "O".
  TPDFRef<TPDFDictionary> ToDictionary() const;

 private:
  QString FLabel;
  float FConversionFactor = float(PDFInvalidValue);
  bool FTruncateLowOrderZeros = false;
  QString FDigitalGroupingDelimiter = QStringLiteral(",");
  QString FDecimalDelimiter = QStringLiteral(".");
  QString FPrefix = QStringLiteral(" ");
  QString FSuffix = QStringLiteral(" ");
  TPDFNumberFormatDisplayFormat FDisplayFormat = TPDFNumberFormatDisplayFormat::dfTruncate;
  int32_t FPrecision = 100;
  int32_t FDenominator = 16;
  TPDFNumberFormatLabelPosition FLabelPosition = TPDFNumberFormatLabelPosition::lpPrefix;
};

using TPDFNumberFormatList = std::vector<TPDFRef<TPDFNumberFormat>>;
using TPDFNumberFormatListPtr = std::shared_ptr<TPDFNumberFormatList>;

// "Measure" of subtype "RL": a scale ratio and the number formats of its
// axes, distances, areas, angles and slopes.
class TPDFRectilinearMeasure : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFRectilinearMeasure, TPDFObject, "Measure")
 public:
  const QString& ScaleRatio() const { return FScaleRatio; }
  void SetScaleRatio(const QString& value) { FScaleRatio = value; }
  // Each list nullptr when its entry is missing or empty.
  const TPDFNumberFormatListPtr& XAxisNumberFormats() const { return FXAxisNumberFormats; }
  // The X list itself when "Y" is absent.
  const TPDFNumberFormatListPtr& YAxisNumberFormats() const { return FYAxisNumberFormats; }
  const TPDFNumberFormatListPtr& DistanceNumberFormats() const { return FDistanceNumberFormats; }
  const TPDFNumberFormatListPtr& AreaNumberFormats() const { return FAreaNumberFormats; }
  const TPDFNumberFormatListPtr& AngleNumberFormats() const { return FAngleNumberFormats; }
  const TPDFNumberFormatListPtr& LineSlopeNumberFormats() const { return FLineSlopeNumberFormats; }
  void SetXAxisNumberFormats(TPDFNumberFormatListPtr value) { FXAxisNumberFormats = std::move(value); }
  void SetYAxisNumberFormats(TPDFNumberFormatListPtr value) { FYAxisNumberFormats = std::move(value); }
  void SetDistanceNumberFormats(TPDFNumberFormatListPtr value) { FDistanceNumberFormats = std::move(value); }
  void SetAreaNumberFormats(TPDFNumberFormatListPtr value) { FAreaNumberFormats = std::move(value); }
  TPointF Origin() const { return FOrigin; }
  void SetOrigin(TPointF value) { FOrigin = value; }
  // "CYX", the invalid marker when absent.
  double YToXFactor() const { return FYToXFactor; }
  void SetYToXFactor(double value) { FYToXFactor = value; }

  // Reads a measure; false for a malformed one (a format that is no
  // dictionary or does not read).
  bool ReadMeasure(TPDFReaderDictionary* dictionary);
  // "R", "X", "D", "A" (lists when not empty), "Y" (when not the X list),
  // "T", "S", "O", "CYX" (when valid).
  TPDFRef<TPDFDictionary> ToDictionary() const;

 protected:
  void Finalize() override;

 private:
  QString FScaleRatio;
  TPDFNumberFormatListPtr FXAxisNumberFormats, FYAxisNumberFormats, FDistanceNumberFormats, FAreaNumberFormats,
      FAngleNumberFormats, FLineSlopeNumberFormats;
  TPointF FOrigin;
  double FYToXFactor = PDFInvalidValue;
};

// Vertices, border style, interior colour and measure.
class TPDFPathAnnotation : public TPDFMarkupAnnotation {
  PDF_OBJECT_CLASS(TPDFPathAnnotation, TPDFMarkupAnnotation, "")
 public:
  // The entry the vertices are read from and written to.
  virtual std::string GetVerticesKey() const { return "Vertices"; }
  // Page space; empty for a missing entry, an odd count or an element that
  // is no number.
  TPointsF Vertices();
  void SetVertices(TPointsF value);
  TPDFColor InteriorColor();
  void SetInteriorColor(const TPDFColor& value);
  // "Measure"; nullptr without one or for a malformed one.
  TPDFRectilinearMeasure* Measure();
  void SetMeasure(TPDFRectilinearMeasure* value);

  void ReadProperties(TPDFReaderDictionary* dictionary) override;
  // The vertices, "IC", "Measure".
  void WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) override;

 protected:
  void Finalize() override;

 private:
  TPointsF FVertices;
  TPDFColor FInteriorColor = TPDFColor::Null();
  TPDFRef<TPDFRectilinearMeasure> FMeasure;
};

// Lines and polylines: the two line endings ("LE").
class TPDFUnclosedPathAnnotation : public TPDFPathAnnotation {
  PDF_OBJECT_CLASS(TPDFUnclosedPathAnnotation, TPDFPathAnnotation, "")
 public:
  TPDFAnnotationLineEndingStyle StartLineEnding();
  TPDFAnnotationLineEndingStyle FinishLineEnding();
  void SetLineEndings(TPDFAnnotationLineEndingStyle start, TPDFAnnotationLineEndingStyle finish);

  void ReadProperties(TPDFReaderDictionary* dictionary) override;
  // "LE" [start finish] when one of them is not None.
  void WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) override;

 private:
  TPDFAnnotationLineEndingStyle FStartLineEnding = TPDFAnnotationLineEndingStyle::lesNone;
  TPDFAnnotationLineEndingStyle FFinishLineEnding = TPDFAnnotationLineEndingStyle::lesNone;
};

class TPDFPolygonAnnotation : public TPDFPathAnnotation {
  PDF_OBJECT_CLASS(TPDFPolygonAnnotation, TPDFPathAnnotation, "Polygon")
 public:
  TPDFAnnotationBorderEffect* BorderEffect();
  void SetBorderEffect(TPDFAnnotationBorderEffect* value);

  void ReadProperties(TPDFReaderDictionary* dictionary) override;
  // "BE" when there is one.
  void WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) override;

 protected:
  void Finalize() override;

 private:
  TPDFRef<TPDFAnnotationBorderEffect> FBorderEffect;
};

enum class TPDFLineAnnotationIntent { liNone, liArrow, liDimension };
enum class TPDFLineAnnotationCaptionPosition { cpInline, cpTop };

class TPDFLineAnnotation : public TPDFUnclosedPathAnnotation {
  PDF_OBJECT_CLASS(TPDFLineAnnotation, TPDFUnclosedPathAnnotation, "Line")
 public:
  std::string GetVerticesKey() const override { return "L"; }
  // "LL", "LLE", "LLO": the invalid marker when absent.
  float LeaderLinesLength();
  void SetLeaderLinesLength(float value);
  float LeaderLineExtensionsLength();
  void SetLeaderLineExtensionsLength(float value);
  float LeaderLineOffset();
  void SetLeaderLineOffset(float value);
  bool ShowCaption();
  void SetShowCaption(bool value);
  // From "IT": "LineArrow", "LineDimension".
  TPDFLineAnnotationIntent LineIntent();
  TPDFLineAnnotationCaptionPosition CaptionPosition();
  void SetCaptionPosition(TPDFLineAnnotationCaptionPosition value);
  TPointF CaptionOffset();
  void SetCaptionOffset(TPointF value);

  void ReadProperties(TPDFReaderDictionary* dictionary) override;
  // "LL", "LLE", "LLO" (when valid), "Cap", "CP" (only "Top"), "CO".
  void WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) override;

 private:
  float FLeaderLinesLength = float(PDFInvalidValue);
  float FLeaderLineExtensionsLength = float(PDFInvalidValue);
  float FLeaderLineOffset = float(PDFInvalidValue);
  bool FShowCaption = false;
  TPDFLineAnnotationCaptionPosition FCaptionPosition = TPDFLineAnnotationCaptionPosition::cpInline;
  TPointF FCaptionOffset;
};

enum class TPDFPolyLineAnnotationIntent { pliNone, pliDimension };

class TPDFPolyLineAnnotation : public TPDFUnclosedPathAnnotation {
  PDF_OBJECT_CLASS(TPDFPolyLineAnnotation, TPDFUnclosedPathAnnotation, "PolyLine")
 public:
  // "PolyLineDimension" in "IT".
  TPDFPolyLineAnnotationIntent PolyLineIntent();
};

}  // namespace pdf

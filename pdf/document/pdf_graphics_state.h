#pragma once
// The PDF graphics state an interpreter carries while it executes content:
// the parameter block that "gs" and the line operators change (also the
// model of an ExtGState dictionary), the text state, the colours with their
// colour spaces and the current transformation matrix.
//
// Colour spaces, fonts and patterns are made by higher layers. The state
// holds them as counted objects of their own base and reaches them through
// the content hooks below, which those layers install at start-up; without
// an installed hook a colour space is absent (nil) and a font draws nothing.

#include "pdf/core/pdf_companions.h"
#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_xobject.h"

#include <functional>
#include <string>
#include <vector>

namespace pdf {

class TPDFResources;
class TPDFReaderDictionary;

enum class TPDFLineCapStyle { lcsButt, lcsRound, lcsProjectingSquare };
enum class TPDFLineJoinStyle { ljsMiter, ljsRound, ljsBevel };
enum class TPDFTextRenderingMode {
  trmFill, trmStroke, trmFillAndStroke, trmInvisible, trmFillAndClip, trmStrokeAndClip, trmFillStrokeAndClip, trmClip
};

// What the content layer asks of colour spaces, fonts, patterns and
// shadings, answered by the layers that make them. Every member may be
// empty; an empty or failing member answers nil (0 components).
struct TPDFContentHooks {
  // A colour space from a value of a content stream or an inline image (a
  // name, looked up in the resources when it is not a device name, or an array).
  std::function<TPDFRef<TPDFReferencedObject>(TPDFResources* resources, TPDFBase* value)> CreateColorSpace;
  // A new device space of 1 (gray), 3 (RGB) or 4 (CMYK) components.
  std::function<TPDFRef<TPDFReferencedObject>(int32_t components)> CreateDeviceColorSpace;
  std::function<int32_t(const TPDFReferencedObject* colorSpace)> ComponentCount;
  // The colour as the space gives it (alternate, tint transform ...).
  std::function<TPDFColor(const TPDFReferencedObject* colorSpace, const TPDFColor& color)> TransformColor;
  // The named font, pattern and shading resources.
  std::function<TPDFRef<TPDFReferencedObject>(TPDFResources* resources, const std::string& name)> CreateFont;
  std::function<TPDFRef<TPDFReferencedObject>(TPDFResources* resources, const std::string& name)> CreatePattern;
  std::function<TPDFRef<TPDFReferencedObject>(TPDFResources* resources, const std::string& name)> CreateShading;
  // A font's base font name (the resource name of text built by code).
  std::function<std::string(const TPDFReferencedObject* font)> FontBaseName;
};

// The installed hooks (a copy: installing later does not change it). A
// layer installs its members with PDFUpdateContentHooks at start-up.
TPDFContentHooks PDFContentHooks();
void PDFUpdateContentHooks(const std::function<void(TPDFContentHooks&)>& update);

// Helpers over the installed hooks.
TPDFRef<TPDFReferencedObject> PDFCreateDeviceColorSpace(int32_t components);
int32_t PDFColorSpaceComponentCount(const TPDFReferencedObject* colorSpace);

// One glyph of a shown string: its code bytes and code value.
struct TPDFGlyphCode {
  std::vector<uint8_t> Bytes;
  uint32_t Code = 0;
};

// What text positioning needs of a font; font classes implement it beside
// their own base. Offsets have one entry per byte plus one (the adjustment
// after the text); the split gives one entry per glyph plus one.
class IPDFTextFontMetrics {
 public:
  virtual ~IPDFTextFontMetrics() = default;
  virtual void SplitString(const std::vector<uint8_t>& bytes, const std::vector<double>& byteOffsets,
                           std::vector<TPDFGlyphCode>& glyphs, std::vector<double>& glyphOffsets) const = 0;
  // The glyph width in text space units per 1000 (scaled by WidthFactor).
  virtual double GetWidth(uint32_t code) const = 0;
  // 0.001 for most fonts; a Type 3 font's matrix factor.
  virtual double WidthFactor() const { return 0.001; }
};

// The text state: spacing, scaling, leading, font, rendering mode, rise and
// the two text matrices.
class TPDFTextState {
 public:
  TPDFTextState();
  // Everything but the two matrices.
  void Assign(const TPDFTextState& other);

  double CharacterSpacing = 0;
  double WordSpacing = 0;
  double HorizontalScaling = 100;  // percent
  double Leading = 0;
  double FontSize = 0;
  double Rise = 0;
  // The text knockout value, a number.
  double Knockout = 0;
  TPDFTextRenderingMode RenderingMode = TPDFTextRenderingMode::trmFill;
  TPDFTransformationMatrix TextMatrix;
  TPDFTransformationMatrix TextLineMatrix;

  TPDFReferencedObject* Font() const { return FFont.Get(); }
  void SetFont(TPDFReferencedObject* font) { FFont.Reset(font); }
  // The font's metrics, nullptr without a font or when it offers none.
  const IPDFTextFontMetrics* FontMetrics() const;

  double AbsoluteFontSize() const;
  double AbsoluteHorizontalScaling() const;
  // |FontSize| / 1000: glyph units to text space.
  double FontSizeFactor() const;
  // [FontSize * HorizontalScaling / 100, 0, 0, FontSize, 0, Rise], each entry
  // a Single, with the signed size and scaling; built anew at every read.
  TPDFTransformationMatrix TextSpaceMatrix() const;

 private:
  TPDFRef<TPDFReferencedObject> FFont;
  // The last matrix TextSpaceMatrix gave (not part of Assign).
  mutable TPDFTransformationMatrix FTextSpaceMatrix;
};

// An ExtGState dictionary, and the parameter block of each graphics state.
class TPDFGraphicsStateParameters : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFGraphicsStateParameters, TPDFObject, "ExtGState")
 public:
  enum class TAssignedValue {
    gspFlatnessTolerance, gspFont, gspFontSize, gspLineCapStyle, gspLineJoinStyle, gspLineStyle, gspLineWidth,
    gspMiterLimit, gspNonStrokingColorAlpha, gspRenderingIntent, gspSoftMask, gspSmoothnessTolerance,
    gspStrokingColorAlpha, gspTextKnockout, gspBlendMode, gspOverprint
  };
  using TAssignedValues = TPDFFlags<TAssignedValue>;

  // Copies every value (checkAssignedValues false) or those the source set.
  // Flatness, font and font size are never copied.
  void Assign(const TPDFGraphicsStateParameters* parameters, bool checkAssignedValues);
  // The assigned entries after "Type": LC, LJ, D, LW, FL, SM, CA, ca, ML, TK, BM, SMask, OP, op, OPM.
  void WriteTo(TPDFDictionary& dictionary) const;
  // Tolerance 0.0004 on the reals; line style, soft mask and font are not compared.
  bool Equals(const TPDFBase* object) const override;

  TAssignedValues AssignedValues() const { return FAssignedValues; }
  // Marks a value as set, so that WriteTo writes it and "gs" applies it
  // (the plain setters leave the marks alone).
  void MarkAssigned(TAssignedValue value) { FAssignedValues.Include(value); }
  TPDFBlendMode BlendMode() const { return FBlendMode; }
  void SetBlendMode(TPDFBlendMode value) { FBlendMode = value; }
  double FlatnessTolerance() const { return FFlatnessTolerance; }
  void SetFlatnessTolerance(double value) { FFlatnessTolerance = value; }
  TPDFReferencedObject* Font() const { return FFont.Get(); }
  void SetFont(TPDFReferencedObject* font) { FFont.Reset(font); }
  double FontSize() const { return FFontSize; }
  void SetFontSize(double value) { FFontSize = value; }
  bool IsSoftMaskChanged() const { return FIsSoftMaskChanged; }
  TPDFLineCapStyle LineCapStyle() const { return FLineCapStyle; }
  void SetLineCapStyle(TPDFLineCapStyle value) { FLineCapStyle = value; }
  TPDFLineJoinStyle LineJoinStyle() const { return FLineJoinStyle; }
  void SetLineJoinStyle(TPDFLineJoinStyle value) { FLineJoinStyle = value; }
  TPDFLineStyle* LineStyle() const { return FLineStyle.Get(); }
  void SetLineStyle(TPDFLineStyle* value) { FLineStyle.Reset(value); }
  double LineWidth() const { return FLineWidth; }
  void SetLineWidth(double value) {
    FLineWidth = value;
    FAssignedValues.Include(TAssignedValue::gspLineWidth);
  }
  double MiterLimit() const { return FMiterLimit; }
  void SetMiterLimit(double value) { FMiterLimit = value; }
  double NonStrokingColorAlpha() const { return FNonStrokingColorAlpha; }
  double StrokingColorAlpha() const { return FStrokingColorAlpha; }
  void SetNonStrokingColorAlpha(double value) { FNonStrokingColorAlpha = value; }
  void SetStrokingColorAlpha(double value) { FStrokingColorAlpha = value; }
  TPDFRenderingIntent RenderingIntent() const { return FRenderingIntent; }
  void SetRenderingIntent(TPDFRenderingIntent value) { FRenderingIntent = value; }
  double SmoothnessTolerance() const { return FSmoothnessTolerance; }
  // Null for the empty soft mask.
  TPDFSoftMask* SoftMask() const { return FSoftMask.Get(); }
  void SetSoftMask(TPDFSoftMask* value) { FSoftMask.Reset(value); }
  bool TextKnockout() const { return FTextKnockout; }
  // "OP", "op" (the non-stroking value defaults to "OP") and "OPM".
  bool StrokingOverprint() const { return FStrokingOverprint; }
  bool NonStrokingOverprint() const { return FNonStrokingOverprint; }
  int32_t OverprintMode() const { return FOverprintMode; }

 protected:
  void InitProperties() override;
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  TAssignedValues FAssignedValues;
  TPDFBlendMode FBlendMode = TPDFBlendMode::bmNormal;
  double FFlatnessTolerance = 1.0;
  TPDFRef<TPDFReferencedObject> FFont;
  double FFontSize = 0;
  bool FIsSoftMaskChanged = false;
  TPDFLineCapStyle FLineCapStyle = TPDFLineCapStyle::lcsButt;
  TPDFLineJoinStyle FLineJoinStyle = TPDFLineJoinStyle::ljsMiter;
  TPDFRef<TPDFLineStyle> FLineStyle;
  double FLineWidth = 1.0;
  double FMiterLimit = 10.0;
  double FNonStrokingColorAlpha = 1.0;
  TPDFRenderingIntent FRenderingIntent = TPDFRenderingIntent::riRelativeColorimetric;
  double FSmoothnessTolerance = 0.0;
  TPDFRef<TPDFSoftMask> FSoftMask;
  double FStrokingColorAlpha = 1.0;
  bool FTextKnockout = true;
  bool FStrokingOverprint = false;
  bool FNonStrokingOverprint = false;
  int32_t FOverprintMode = 0;
};

class TPDFGraphicsState : public TPDFReferencedObject {
 public:
  TPDFGraphicsState();
  ~TPDFGraphicsState() override;

  // Takes the values of the parameters: all of them when cloning, else those
  // the parameters set. A changed soft mask captures the current matrix.
  void ApplyParameters(const TPDFGraphicsStateParameters* parameters, bool clone);
  // A new state equal to this one (text matrices not copied); the caller owns it.
  TPDFRef<TPDFGraphicsState> Clone() const;
  void Assign(const TPDFGraphicsState* state);
  // Identity matrix, default parameters and text state, both colours the
  // one-component 0 and both colour spaces DeviceGray again.
  void Reset();

  const TPDFColor& NonStrokingColor() const { return FNonStrokingColor; }
  void SetNonStrokingColor(const TPDFColor& color) { FNonStrokingColor = color; }
  const TPDFColor& StrokingColor() const { return FStrokingColor; }
  void SetStrokingColor(const TPDFColor& color) { FStrokingColor = color; }
  TPDFReferencedObject* NonStrokingColorSpace() const { return FNonStrokingColorSpace.Get(); }
  void SetNonStrokingColorSpace(TPDFReferencedObject* space) { FNonStrokingColorSpace.Reset(space); }
  TPDFReferencedObject* StrokingColorSpace() const { return FStrokingColorSpace.Get(); }
  void SetStrokingColorSpace(TPDFReferencedObject* space) { FStrokingColorSpace.Reset(space); }
  TPDFGraphicsStateParameters* Parameters() const { return FParameters.Get(); }
  TPDFTextState& TextState() { return FTextState; }
  const TPDFTextState& TextState() const { return FTextState; }
  const TPDFTransformationMatrix& DeviceTransformMatrix() const { return FDeviceTransformMatrix; }
  void SetDeviceTransformMatrix(const TPDFTransformationMatrix& m) { FDeviceTransformMatrix = m; }
  const TPDFTransformationMatrix& SoftMaskTransformMatrix() const { return FSoftMaskTransformMatrix; }
  const TPDFTransformationMatrix& TransformMatrix() const { return FTransformMatrix; }
  void SetTransformMatrix(const TPDFTransformationMatrix& m) { FTransformMatrix = m; }

 private:
  TPDFColor FNonStrokingColor;
  TPDFRef<TPDFReferencedObject> FNonStrokingColorSpace;
  TPDFRef<TPDFGraphicsStateParameters> FParameters;
  TPDFColor FStrokingColor;
  TPDFRef<TPDFReferencedObject> FStrokingColorSpace;
  TPDFTextState FTextState;
  TPDFTransformationMatrix FDeviceTransformMatrix;
  TPDFTransformationMatrix FSoftMaskTransformMatrix;
  TPDFTransformationMatrix FTransformMatrix;
};

}  // namespace pdf

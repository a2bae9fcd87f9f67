#pragma once
// The command constructor: content-stream text (operands and operators)
// written into a growing buffer, for the appearance builders and whoever
// else draws into a form or a page. Besides the text it keeps the current
// transformation matrix, and it enters every resource it names (fonts,
// graphics-state parameter sets, patterns, XObjects) in the resources it was
// made for, so that the names resolve when the bytes are parsed again.
//
// Output rules: every operator and every number is written after one space;
// numbers in the writer's format "0.######" with "." whatever the locale
// (no exponent, no trailing zeros, whole values without a point); a
// resource name is "/" and the name glued to whatever precedes it; text
// bytes as "<" upper-case hexadecimal ">"; "[" and "]" without spaces of
// their own.
//
// Resources: an object without an object number is given the next free
// number of the repository first (the resources name objects by number); an
// object named twice keeps the one name it was given.
//
// A constructor belongs to the one thread that draws with it; the caller
// holds the locks the repository and the annotation need.

#include "pdf/core/pdf_records.h"
#include "pdf/core/pdf_writer.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/render/pdf_graphics_path.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdf {

class TPDFGraphicsStateParameters;
class TPDFLineStyle;
class TPDFMemoryStream;
class TPDFObject;
class TPDFXForm;
class TPDFDocumentRepository;

class TPDFCommandConstructor {
 public:
  // Writes for the resources (not owned), which receive every named resource.
  explicit TPDFCommandConstructor(TPDFResources* resources);
  virtual ~TPDFCommandConstructor();
  TPDFCommandConstructor(const TPDFCommandConstructor&) = delete;
  TPDFCommandConstructor& operator=(const TPDFCommandConstructor&) = delete;

  // (1 − 4/3·(√2 − 1)) / 2: how far an ellipse's control points stand in
  // from the sides of its rectangle, as a part of its width or height.
  static constexpr float FEllipticFactor = float((1.0 - 4.0 / 3.0 * (1.4142135623730951 - 1.0)) / 2.0);

  // A copy of every byte written so far.
  std::vector<uint8_t> Commands() const;
  const TPDFTransformationMatrix& CurrentTransformationMatrix() const { return FCurrentTransformationMatrix; }
  TPDFResources* Resources() const { return FResources; }

  // --- Raw bytes ---
  // One space and the bytes unchanged; nothing for no bytes.
  void AddCommands(std::span<const uint8_t> data);
  void AddCommands(std::string_view data);

  // --- Paths ---
  void AppendRectangle(const TPDFRectangle& rect);
  // Four Bézier curves from the middle of the right side, counter-clockwise;
  // the path is not closed.
  void AppendEllipse(const TPDFRectangle& rect);
  // Nothing for fewer than two points; "m" and "l", not closed.
  void AppendPolygon(std::span<const TPointF> points);
  void AppendPath(const TPDFGraphicsPath& path);
  void ClosePath();
  void CloseAndStrokePath();
  void StrokePath();
  void DrawLine(TPointF p1, TPointF p2);
  void DrawLines(std::span<const TPointF> points);
  void DrawPolygon(std::span<const TPointF> points);
  void DrawRectangle(const TPDFRectangle& rect);
  void DrawEllipse(const TPDFRectangle& rect);
  void FillEllipse(const TPDFRectangle& rect);
  void FillRectangle(const TPDFRectangle& rect);
  void FillPolygon(std::span<const TPointF> points, bool nonZero);
  void FillPath(bool nonZero);
  void FillPath(const TPDFGraphicsPath& path, bool nonZero);
  void FillPath(const TPDFGraphicsPathList& paths, bool nonZero);
  void FillAndStrokePath(bool nonZero);
  void IntersectClip(const TPDFRectangle& rect);
  void IntersectClip(const TPDFGraphicsPath& path, bool nonZero);
  void IntersectClip(const TPDFGraphicsPathList& paths, bool nonZero);

  // --- Marked content and text objects ---
  void BeginMarkedContent();
  void EndMarkedContent();
  void BeginText();
  void EndText();

  // --- Graphics state ---
  // "cm"; the current matrix becomes `matrix` × current (a null matrix is the identity).
  void ModifyTransformationMatrix(const TPDFTransformationMatrix& matrix);
  void SaveGraphicsState();
  // "Q"; the matrix saved last comes back (an empty stack keeps the current one).
  void RestoreGraphicsState();
  void SetLineWidth(float value);
  void SetMiterLimit(float value);
  void SetLineCapStyle(uint8_t value);
  void SetLineJoinStyle(uint8_t value);
  // Nothing without a style; " [" the dashes "]" the phase "d".
  void SetLineStyle(const TPDFLineStyle* style);
  // Enters the parameters as an "ExtGState" resource and selects them ("gs").
  void SetGraphicsStateParameters(TPDFGraphicsStateParameters* parameters);
  // The resource name of the parameters (entered on first request), nothing written.
  std::string GetGraphicsStateParametersName(TPDFGraphicsStateParameters* parameters);

  // --- XObjects ---
  // "q" the matrix "cm" "/Name" "Do" "Q".
  void DrawXObject(TPDFBase* xobject, const TPDFTransformationMatrix& matrix);
  // The image stretched over the rectangle.
  void DrawImage(TPDFBase* image, const TPDFRectangle& rect);
  // A form without an object number first gets the next free one of its repository.
  void DrawForm(TPDFXForm* form, const TPDFTransformationMatrix& matrix);

  // --- Text ---
  void SetCharacterSpacing(float value);
  void SetWordSpacing(float value);
  void SetTextHorizontalScaling(float value);
  void SetTextRenderingMode(uint8_t value);
  // " 1 0 0.333 1" x y "Tm".
  void SetObliqueTextMatrix(float x, float y);
  void StartTextLineWithOffsets(float x, float y);
  // Enters the font in the "Font" resources, then as by name.
  void SetTextFont(TPDFBase* font, float fontSize);
  void SetTextFont(const std::string& fontName, float fontSize);
  // The bytes as one hexadecimal string and "Tj" without offsets; with
  // offsets (thousandths of text space, one per byte and one after the
  // last) a "TJ" array split into runs where an offset is not 0. Nothing
  // for no bytes.
  void ShowText(std::span<const uint8_t> text, std::span<const double> glyphOffsets = {});

  // --- Colours ---
  // Nothing for a null colour; a pattern colour as "/Pattern cs", its
  // components and "/Name scn"; else 1 component "g", 4 "k", others "rg".
  void SetColorForNonStrokingOperations(const TPDFColor& color);
  void SetColorForStrokingOperations(const TPDFColor& color);
  // An ARGB colour: its alpha byte keeps only "transparent" (0) and
  // "opaque" (any other value); one that is not opaque selects a new
  // graphics state with that fill alpha first.
  void SetColorForNonStrokingOperations(const TPDFARGBColor& color);
  // The same with a fill alpha from 0 to 1 (a new graphics state when it is not 1).
  void SetColorForNonStrokingOperations(const TPDFARGBColor& color, double alpha);
  // Red, green, blue and "RG"; the alpha is not used.
  void SetColorForStrokingOperations(const TPDFARGBColor& color);
  // The repository of the resources (nullptr without one).
  TPDFDocumentRepository* Repository() const;

 protected:
  TPDFWriter& Writer() { return *FWriter; }

 private:
  void WriteOperator(std::string_view name);
  void WriteNumber(double value);
  void WriteInteger(int64_t value);
  void WritePoint(TPointF point);
  void WriteResourceName(const std::string& name);
  void WriteHexadecimalString(std::span<const uint8_t> bytes);
  void WriteColor(const TPDFColor& color, bool stroking);
  // The name of the object in the resources' list of the category; the
  // object is numbered and entered once.
  std::string ResourceName(TPDFResourceCategory category, TPDFBase* object);

  TPDFMemoryStream* FStream = nullptr;  // owned by the writer
  std::unique_ptr<TPDFWriter> FWriter;
  std::vector<TPDFTransformationMatrix> FMatrixStack;
  TPDFTransformationMatrix FCurrentTransformationMatrix = TPDFTransformationMatrix::Create();
  TPDFResources* FResources;
  std::map<std::pair<TPDFResourceCategory, const TPDFBase*>, std::string> FNames;
  // The dictionaries made for graphics-state parameters, kept with them.
  std::map<const TPDFGraphicsStateParameters*, TPDFRef<TPDFBase>> FStates;
  std::vector<TPDFRef<TPDFReferencedObject>> FKeep;
};

// The constructor of one form: it draws into the form's own resources
// (made empty when the form has none).
class TPDFXFormCommandConstructor : public TPDFCommandConstructor {
 public:
  explicit TPDFXFormCommandConstructor(TPDFXForm* form);

  TPDFXForm* Form() const { return FForm; }
  // The largest square centred in the form's box when the constructor was made.
  const TPDFRectangle& ContentSquare() const { return FContentSquare; }
  // The form's box now.
  TPDFRectangle BoundingBox() const;
  // The catalog of the form's repository (nullptr without one).
  TPDFObject* Catalog() const;

 private:
  TPDFXForm* FForm;
  TPDFRectangle FContentSquare;
};

// The box of a form (left, bottom, right, top) and back.
TPDFRectangle PDFFormBoundingBox(const TPDFXForm& form);
void PDFSetFormBoundingBox(TPDFXForm& form, const TPDFRectangle& box);

}  // namespace pdf

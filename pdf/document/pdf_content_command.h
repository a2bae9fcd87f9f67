#pragma once
// Content streams as the model holds them: one command object per operator,
// kept in command lists; the parameters a caller starts an interpretation
// with; and the interface through which every command acts.
//
// The concrete commands, their factory, the content-stream parser and the
// interpreters live in pdf/render; the parser reaches the model through the
// hook installed with PDFSetContentStreamParser.

#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_records.h"
#include "pdf/core/pdf_referenced.h"
#include "pdf/document/pdf_graphics_state.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/document/pdf_writing_context.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace pdf {

class TPDFWriter;
class TPDFXForm;
class TPDFDocumentImage;
class TPDFDocumentRepository;
class TPDFCommandList;
class IPDFCommandInterpreter;

// The base of every content-stream operator. Commands are immutable after
// construction and may be executed by several interpreters at once.
class TPDFCustomCommand : public TPDFBase {
 public:
  TPDFBaseType GetObjectType() const override { return otCommand; }
  using TPDFBase::Write;
  // True when `object` is a command of this class (or one derived from it)
  // and IsSameOperands agrees.
  bool Equals(const TPDFBase* object) const override;

  virtual bool IsSameOperands(const TPDFCustomCommand* other) const {
    (void)other;
    return true;
  }
  // Writes the command as content-stream text; the base raises.
  virtual void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const;
  // The operator name ("BT", "Tj" ...).
  virtual std::string GetName() const { return {}; }
  virtual int32_t GetCommandCount() const { return 1; }
  virtual void Execute(IPDFCommandInterpreter& interpreter) const = 0;
  virtual TPDFCommandList* GetCommandList() const { return nullptr; }
  virtual TPDFXForm* GetXForm() const { return nullptr; }
  virtual TPDFGraphicsStateParameters* GetGraphicsStateParameters() const { return nullptr; }
  virtual TPDFReferencedObject* GetShading() const { return nullptr; }

  // Writing helpers for Write: each writes one space before its token.
  void WriteCommandName(TPDFWriter& writer) const;
  // The value clamped to the 32-bit signed range first.
  static void WriteDouble(TPDFWriter& writer, double value);
  static void WriteInteger(TPDFWriter& writer, int32_t value);
  static void WriteSize(TPDFWriter& writer, const TSizeF& size);
  static void WritePoint(TPDFWriter& writer, const TPointF& point);
  static void WriteOperator(TPDFWriter& writer, const std::string& name);
  void WriteDoubleCommand(TPDFWriter& writer, float value) const;
  void WriteIntegerCommand(TPDFWriter& writer, int32_t value) const;
  void WritePointCommand(TPDFWriter& writer, const TPointF& point) const;
};

// What the model reads of a text font command ("Tf"): the font object (of
// the font layer, nullptr when the resources have no such font), the size
// and the resource name. The command class implements it beside its base.
class IPDFTextFontCommand {
 public:
  virtual ~IPDFTextFontCommand() = default;
  virtual TPDFReferencedObject* Font() const = 0;
  virtual double FontSize() const = 0;
  virtual const std::string& FontName() const = 0;
};

// A list of commands. The renderer caches whether the list draws anything
// semi-transparent in HasSemiTransparentObject (atomic: several interpreters
// may read one list at once).
class TPDFCommandList : public TPDFReferencedObject, public TPDFObjectList<TPDFCustomCommand> {
 public:
  enum class TDefaultBoolean : int8_t { bDefault, bFalse, bTrue };

  TPDFCustomCommand* GetItem(int32_t index) const { return Items(index); }
  // The commands of nested groups counted through.
  int32_t GetCommandCount() const;
  // Each command's Write followed by one line feed.
  std::vector<uint8_t> ToByteArray(const IPDFWriterContext& context, TPDFResources* resources) const;
  std::vector<uint8_t> ToByteArray(const IPDFWriterContext& context) const;
  // Parses content into the list (which is cleared first) with the
  // installed parser; without one the list stays empty.
  void Read(std::span<const uint8_t> data, TPDFDocumentRepository* repository, TPDFResources* resources);
  // The decoded data of a stream; a missing stream empties the list.
  void Read(const TPDFStream* stream, TPDFDocumentRepository* repository, TPDFResources* resources);
  // The bytes of ToByteArray become the stream data of the dictionary.
  void WriteTo(TPDFDictionary& dictionary, const IPDFWriterContext& context, TPDFResources* resources) const;

  TDefaultBoolean HasSemiTransparentObject() const { return FHasSemiTransparentObject.load(); }
  void SetHasSemiTransparentObject(TDefaultBoolean value) const { FHasSemiTransparentObject.store(value); }

 private:
  mutable std::atomic<TDefaultBoolean> FHasSemiTransparentObject{TDefaultBoolean::bDefault};
};

// The content-stream parser of the render layer, installed at start-up.
using TPDFContentStreamParser = std::function<void(std::span<const uint8_t> data, TPDFCommandList& commands,
                                                   TPDFDocumentRepository* repository, TPDFResources* resources)>;
void PDFSetContentStreamParser(TPDFContentStreamParser parser);
TPDFContentStreamParser PDFContentStreamParser();

// What a caller hands an interpreter.
class TPDFExportParameters {
 public:
  using TTaskCancelCallback = std::function<bool()>;

  TPDFExportParameters() = default;
  // `state` must be a document state (else EPDFInvalidCastException); the
  // angle becomes the state's rotation angle.
  explicit TPDFExportParameters(TPDFReferencedObject* state);
  virtual ~TPDFExportParameters() = default;

  TPDFReferencedObject* DocumentState() const { return FDocumentState.Get(); }
  bool IsCanceled() const { return CancelCallback && CancelCallback(); }

  TPDFRotationAngle Angle = TPDFRotationAngle::ra0;
  std::vector<TPDFRef<TPDFReferencedObject>> Annotations;
  bool HasAnnotations = false;
  TRectF Bounds;
  TTaskCancelCallback CancelCallback;
  float ScaleFactor = 0;

 private:
  TPDFRef<TPDFReferencedObject> FDocumentState;
};

// A document state answers its rotation through this interface (the viewer's
// state class implements it).
class IPDFRotatedDocumentState {
 public:
  virtual ~IPDFRotatedDocumentState() = default;
  virtual TPDFRotationAngle RotationAngle() const = 0;
};

// What drawing an annotation's appearance needs of it; the annotation model
// implements it beside its own base.
class IPDFDrawableAnnotation {
 public:
  virtual ~IPDFDrawableAnnotation() = default;
  // Not hidden, not "no view", and a rectangle that is not empty.
  virtual bool IsVisible() const = 0;
  // The normal appearance form, made when needed; nullptr when there is none.
  virtual TPDFXForm* EnsureAppearanceForm() = 0;
  virtual TRectF Rect() const = 0;
};

// Every operation a command can ask of an interpreter, in this order.
// Colour spaces, fonts and shadings are the objects of their own layers
// (see TPDFContentHooks); patterns come with the colour.
class IPDFCommandInterpreter {
 public:
  virtual ~IPDFCommandInterpreter() = default;

  virtual TSize GetActualSize() const = 0;
  virtual TRectF GetBounds() const = 0;
  virtual TPDFTransformationMatrix GetDeviceTransformMatrix() const = 0;
  virtual float GetRotationAngle() const = 0;
  virtual TPDFTransformationMatrix GetTransformMatrix() const = 0;
  // A 32-bit bitmap of the pattern's cells, or nullptr.
  virtual TPDFReferencedObject* CreateTilingPatternBitmap(TPDFReferencedObject* pattern, TSize bitmapSize,
                                                          const std::vector<double>& color, TSize cellSize) = 0;
  virtual TSizeF CalculateDeviceSize(const TPDFTransformationMatrix& matrix, const TPDFRectangle& rectangle) const = 0;
  virtual void ExecuteCommand(const TPDFCommandList* commands) = 0;
  virtual void ExecuteCommandList(IPDFCommandInterpreter& interpreter, const TPDFCommandList* commands) = 0;
  virtual void ExecuteUnknownCommand(const std::string& name) = 0;
  virtual void AppendBezierCurveWithPreviousControlPoint(TPointF p2, TPointF p3) = 0;
  virtual void AppendBezierCurve(TPointF p1, TPointF p2, TPointF p3) = 0;
  virtual void AppendLineSegment(TPointF point) = 0;
  virtual void AppendRectangle(double left, double bottom, double width, double height) = 0;
  virtual void BeginPath(TPointF point) = 0;
  virtual void ModifyClippingPath(bool nonZeroWindingRule) = 0;
  virtual void ClosePath() = 0;
  virtual void EndPath() = 0;
  virtual void DrawImage(TPDFDocumentImage* image) = 0;
  virtual void DoDrawForm(TPDFXForm* form) = 0;
  virtual void DrawShading(TPDFReferencedObject* shading) = 0;
  virtual void DrawForm(TPDFXForm* form) = 0;
  virtual void FillPaths(bool nonZeroWindingRule) = 0;
  virtual void SetColorForNonStrokingOperations(const TPDFColor& color) = 0;
  virtual void SetColorForStrokingOperations(const TPDFColor& color) = 0;
  virtual void SetColorSpaceForNonStrokingOperations(TPDFReferencedObject* colorSpace) = 0;
  virtual void SetColorSpaceForStrokingOperations(TPDFReferencedObject* colorSpace) = 0;
  virtual void SetFlatnessTolerance(double value) = 0;
  virtual void SetLineCapStyle(TPDFLineCapStyle value) = 0;
  virtual void SetLineJoinStyle(TPDFLineJoinStyle value) = 0;
  virtual void SetLineStyle(TPDFLineStyle* lineStyle) = 0;
  virtual void SetLineWidth(float value) = 0;
  virtual void StrokePaths() = 0;
  virtual TPointF CalculatePagePoint(TPointF point) const = 0;
  virtual void BeginText() = 0;
  virtual void EndText() = 0;
  virtual void SetCharacterSpacing(float value) = 0;
  virtual void SetMiterLimit(float value) = 0;
  virtual void SetTextFont(TPDFReferencedObject* font, double size) = 0;
  virtual void SetTextLeading(double value) = 0;
  virtual void SetTextHorizontalScaling(double value) = 0;
  virtual void StartTextLineWithOffsets(TPointF offset) = 0;
  virtual void SetTextMatrix(const TPDFTransformationMatrix& matrix) = 0;
  virtual void SetTextRenderingMode(TPDFTextRenderingMode mode) = 0;
  virtual void SetTextRise(double value) = 0;
  virtual void SetWordSpacing(double value) = 0;
  // `offsets` is empty for plain strings.
  virtual void ShowText(const std::vector<uint8_t>& text, const std::vector<double>& offsets) = 0;
  virtual void StartTextLine() = 0;
  virtual void SetGraphicsStateParameters(TPDFGraphicsStateParameters* parameters) = 0;
  virtual void ModifyTransformationMatrix(const TPDFTransformationMatrix& matrix) = 0;
  virtual void SaveGraphicsState() = 0;
  virtual void SetRenderingIntent(TPDFRenderingIntent intent) = 0;
  virtual void RestoreGraphicsState() = 0;
};

}  // namespace pdf

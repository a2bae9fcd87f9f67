#pragma once
// The base of every consumer of content streams: executes command lists
// against a graphics state with a state stack, collects the current path,
// keeps the text state and computes text advances, draws forms (each form at
// most once on the drawing path) and annotation appearances, polls the
// caller's cancel callback before every command, and confines engine errors
// to the command that raised them. It paints nothing: derived interpreters
// override the painting operations, which do nothing here.

#include "pdf/core/pdf_limits.h"
#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_graphics_state.h"
#include "pdf/render/pdf_graphics_path.h"

#include <memory>
#include <optional>
#include <vector>

namespace pdf {

class TPDFPage;
class TPDFPageData;
class TPDFType0Font;

class TPDFCustomCommandInterpreter : public IPDFCommandInterpreter {
 public:
  explicit TPDFCustomCommandInterpreter(const TPDFLimits& limits = TPDFLimits::Default());
  ~TPDFCustomCommandInterpreter() override;
  TPDFCustomCommandInterpreter(const TPDFCustomCommandInterpreter&) = delete;
  TPDFCustomCommandInterpreter& operator=(const TPDFCustomCommandInterpreter&) = delete;

  // --- Export entry points ---
  // Holds the page's lock while the page is exported.
  void Export(TPDFPage* page, TPDFExportParameters* parameters);
  void ExportAndPack(TPDFPage* page, TPDFExportParameters* parameters);
  // The commands alone; the parameters' bounds must be set.
  void Export(const TPDFCommandList* commands, TPDFExportParameters* parameters, TPDFResources* resources = nullptr);

  // --- Read-only properties ---
  TSize ActualSize() const { return FActualSize; }
  TRectF Bounds() const;
  TPointF BoundsOffset() const { return FBoundsOffset; }
  std::optional<bool> ClipUseNonZeroWindingRule() const { return FClipUseNonZeroWindingRule; }
  TPDFReferencedObject* DocumentState() const { return FParameters ? FParameters->DocumentState() : nullptr; }
  TPDFGraphicsState* GraphicsState() const { return FGraphicsState.Get(); }
  int32_t GraphicsStateStackDepth() const { return int32_t(FGraphicsStateStack.size()); }
  int32_t GraphicsStateStackLock() const { return FGraphicsStateStackLock; }
  TRectF PageClippingRect() const { return FPageClippingRect; }
  const TPDFGraphicsPathList& Paths() const { return FPaths; }
  float RotationAngle() const;
  TPDFTextState& TextState() { return FGraphicsState->TextState(); }
  TPDFReferencedObject* TextStateFont() const { return FGraphicsState->TextState().Font(); }
  TPDFTransformationMatrix TilingTransformMatrix() const { return FTilingTransformMatrix; }
  const std::array<TPointF, 4>& TransformedBoundingBox() const { return FTransformedBoundingBox; }
  TPDFTransformationMatrix TransformMatrix() const { return FGraphicsState->TransformMatrix(); }
  TPDFExportParameters* Parameters() const { return FParameters; }

  // --- IPDFCommandInterpreter ---
  TSize GetActualSize() const override { return FActualSize; }
  TRectF GetBounds() const override { return Bounds(); }
  TPDFTransformationMatrix GetDeviceTransformMatrix() const override;
  float GetRotationAngle() const override { return RotationAngle(); }
  TPDFTransformationMatrix GetTransformMatrix() const override { return TransformMatrix(); }
  TPDFReferencedObject* CreateTilingPatternBitmap(TPDFReferencedObject* pattern, TSize bitmapSize,
                                                  const std::vector<double>& color, TSize cellSize) override;
  TSizeF CalculateDeviceSize(const TPDFTransformationMatrix& matrix, const TPDFRectangle& rectangle) const override;
  void ExecuteCommand(const TPDFCommandList* commands) override;
  void ExecuteCommandList(IPDFCommandInterpreter& interpreter, const TPDFCommandList* commands) override;
  void ExecuteUnknownCommand(const std::string& name) override;
  void AppendBezierCurveWithPreviousControlPoint(TPointF p2, TPointF p3) override;
  void AppendBezierCurve(TPointF p1, TPointF p2, TPointF p3) override;
  void AppendLineSegment(TPointF point) override;
  void AppendRectangle(double left, double bottom, double width, double height) override;
  void BeginPath(TPointF point) override;
  void ModifyClippingPath(bool nonZeroWindingRule) override;
  void ClosePath() override;
  void EndPath() override;
  void DrawImage(TPDFDocumentImage* image) override;
  void DoDrawForm(TPDFXForm* form) override;
  void DrawShading(TPDFReferencedObject* shading) override;
  void DrawForm(TPDFXForm* form) override;
  void FillPaths(bool nonZeroWindingRule) override;
  void SetColorForNonStrokingOperations(const TPDFColor& color) override;
  void SetColorForStrokingOperations(const TPDFColor& color) override;
  void SetColorSpaceForNonStrokingOperations(TPDFReferencedObject* colorSpace) override;
  void SetColorSpaceForStrokingOperations(TPDFReferencedObject* colorSpace) override;
  void SetFlatnessTolerance(double value) override;
  void SetLineCapStyle(TPDFLineCapStyle value) override;
  void SetLineJoinStyle(TPDFLineJoinStyle value) override;
  void SetLineStyle(TPDFLineStyle* lineStyle) override;
  void SetLineWidth(float value) override;
  void StrokePaths() override;
  TPointF CalculatePagePoint(TPointF point) const override;
  void BeginText() override;
  void EndText() override;
  void SetCharacterSpacing(float value) override;
  void SetMiterLimit(float value) override;
  void SetTextFont(TPDFReferencedObject* font, double size) override;
  void SetTextLeading(double value) override;
  void SetTextHorizontalScaling(double value) override;
  void StartTextLineWithOffsets(TPointF offset) override;
  void SetTextMatrix(const TPDFTransformationMatrix& matrix) override;
  void SetTextRenderingMode(TPDFTextRenderingMode mode) override;
  void SetTextRise(double value) override;
  void SetWordSpacing(double value) override;
  void ShowText(const std::vector<uint8_t>& text, const std::vector<double>& offsets) override;
  // The string of a vertical composite font (called by ShowText).
  void ShowVerticalText(const TPDFType0Font& font, const std::vector<TPDFGlyphCode>& glyphs,
                        const std::vector<double>& glyphOffsets);
  void StartTextLine() override;
  void SetGraphicsStateParameters(TPDFGraphicsStateParameters* parameters) override;
  void ModifyTransformationMatrix(const TPDFTransformationMatrix& matrix) override;
  void SaveGraphicsState() override;
  void SetRenderingIntent(TPDFRenderingIntent intent) override;
  void RestoreGraphicsState() override;

  // --- Helpers for derived interpreters ---
  bool IsCanceled() const { return FParameters && FParameters->IsCanceled(); }
  void ClipToRectangle(const TPDFRectangle& rectangle);
  void FinishExport();
  void UpdateTilingTransformMatrix() { FTilingTransformMatrix = FGraphicsState->TransformMatrix(); }
  TPointF ToDevicePoint(TPointF point) const;
  static float CalculateAngle(TPointF first, TPointF second);
  bool IsTransformAxisAligned() const;
  bool IsSingleAxisAlignedPath() const;
  static double CalculateTransformedLength(const TPDFTransformationMatrix& matrix, double x, double y);
  static int32_t CalculateDistance(TPointF a, TPointF b);
  // The state's blend mode is one the backdrop blenders composite (the
  // fifteen modes besides Normal and Compatible).
  bool IsBlendModeSupported() const;
  bool IsPrintingWithoutPrerendering() const { return IsPrinting() && !IsPrerendering(); }
  // True while annotation appearances are drawn.
  bool IsAnnotationDrawing() const { return FIsAnnotationDrawing; }
  // Draws the annotations' appearances after the content.
  void DrawAnnotations(const std::vector<TPDFRef<TPDFReferencedObject>>& annotations);
  // The current paths and pending clip, taken out while other content runs
  // in between (a soft mask's group) and put back afterwards.
  struct TPathState {
    TPDFGraphicsPathList Paths;
    std::optional<bool> ClipUseNonZeroWindingRule;
  };
  TPathState TakePathState() {
    TPathState state{std::move(FPaths), FClipUseNonZeroWindingRule};
    FPaths.clear();
    FClipUseNonZeroWindingRule.reset();
    return state;
  }
  void RestorePathState(TPathState state) {
    FPaths = std::move(state.Paths);
    FClipUseNonZeroWindingRule = state.ClipUseNonZeroWindingRule;
  }

 protected:
  // --- Virtual operations of the base, in their order ---
  virtual void GraphicsStateRestored(TPDFGraphicsState* state) { (void)state; }
  virtual bool CanDrawText() const;
  virtual TPointF GetBoundsOffset() const { return {0, 0}; }
  virtual int32_t GetGraphicsStateStackLimit() const { return 0; }
  virtual void FlushSemitransparentText() {}
  virtual void FinishTextClipping() {}
  virtual void IntersectClip() {}
  virtual void Initialize();
  virtual void Finalize();
  virtual void ExportContent(const TPDFCommandList* commands,
                             const std::vector<TPDFRef<TPDFReferencedObject>>* annotations);
  // One shown string: codes, widths and advances (along x; for a vertical
  // font the distance downwards, its glyph origins given by GlyphOrigins).
  virtual void DrawString(const TPDFStringData& data) { (void)data; }
  // While DrawString runs for a vertical font: each glyph's origin (its
  // horizontal origin, the pen position minus its position vector) in text
  // space, relative to the text matrix, rise not included. Empty otherwise.
  const std::vector<TPointF>& GlyphOrigins() const noexcept { return FGlyphOrigins; }
  virtual void DrawType3String(const TPDFStringData& data) { (void)data; }
  virtual void EndExport() {}
  virtual void BeginExport();
  virtual void InitializePageClippingRect(TPointF p1, TPointF p2);
  virtual void InitializeTransformMatrix();
  virtual bool IsPrinting() const { return FPrinting; }
  virtual bool IsExportAsImage() const { return FExportAsImage; }
  virtual bool IsPrerendering() const { return FPrerendering; }
  virtual bool IsScreenRendering() const { return false; }
  virtual void ApplyTransformMatrix(const TPDFTransformationMatrix& matrix);
  virtual void ApplyGraphicsStateParameters(TPDFGraphicsStateParameters* parameters);

  bool FPrinting = false;
  bool FPrerendering = false;
  bool FExportAsImage = false;
  // Set while EndExport runs.
  bool FFinalizing = false;

 private:
  TPDFGraphicsPath* CurrentSubpath();

  const TPDFLimits FLimits;
  TSize FActualSize;
  int32_t FAngle = 0;
  TPointF FBoundsOffset;
  int32_t FCurrentFormNumber = PDFInvalidValue;
  TPDFRef<TPDFGraphicsState> FGraphicsState;
  TPDFTransformationMatrix FTilingTransformMatrix;
  std::vector<TPDFTransformationMatrix> FTilingTransformMatrixStack;
  std::array<TPointF, 4> FTransformedBoundingBox{};
  std::optional<bool> FClipUseNonZeroWindingRule;
  TPDFGraphicsPathList FPaths;
  std::vector<TPointF> FGlyphOrigins;
  std::vector<TPDFRef<TPDFGraphicsState>> FGraphicsStateStack;
  int32_t FGraphicsStateStackLock = 0;
  TRectF FPageClippingRect;
  bool FIsAnnotationDrawing = false;
  TPDFExportParameters* FParameters = nullptr;
  // "q" past the depth bound: ignored, and so is the "Q" of each.
  int64_t FIgnoredSaves = 0;
  // The forms being drawn, outermost first.
  std::vector<const TPDFXForm*> FFormPath;
  // The resources of the content being executed (the page's, then each form's).
  TPDFResources* FResources = nullptr;
};

}  // namespace pdf

#pragma once
// The interpreter that paints: fills, strokes, clips, images and forms of a
// content stream onto a render device (pdf_render_device.h), and the text
// side through an installed text renderer. TPDFGraphicsDevice is the class
// pages are rendered with: a white background, the content, the annotations.

#include "pdf/document/pdf_image_scanline.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/render/pdf_command_interpreter.h"
#include "pdf/render/pdf_render_device.h"

#include <functional>
#include <memory>
#include <vector>

class QImage;

namespace pdf {

class TPDFRenderingInterpreter;
class TPDFPatternBrushCache;

// The export parameters plus the surface drawn on.
class TPDFRenderParameters : public TPDFExportParameters {
 public:
  TPDFRenderParameters() = default;
  explicit TPDFRenderParameters(TPDFReferencedObject* state) : TPDFExportParameters(state) {}

  // The image drawn on (not owned); without one nothing is drawn.
  QImage* Canvas = nullptr;
  // The area of Canvas the page occupies; the background is filled in it.
  TRect Rect;
  // Device offset of the page origin.
  TPointF Position;
  bool UseBackgroundImage = false;
  TRect BackgroundImageDestRect;
  QImage* BackgroundImage = nullptr;  // not owned
};

// The text side of the renderer: strings, Type 3 glyphs, text clips and the
// text state's effect on them. The renderer makes one per export from the
// installed factory and forwards its text slots; without a factory text is
// not drawn. It draws through the renderer's public drawing operations.
class IPDFRenderingTextSide {
 public:
  virtual ~IPDFRenderingTextSide() = default;
  virtual void BeginExport(TPDFRenderingInterpreter& renderer) { (void)renderer; }
  virtual void EndExport(TPDFRenderingInterpreter& renderer) { (void)renderer; }
  virtual void BeginText(TPDFRenderingInterpreter& renderer) { (void)renderer; }
  virtual void EndText(TPDFRenderingInterpreter& renderer) { (void)renderer; }
  virtual void DrawString(TPDFRenderingInterpreter& renderer, const TPDFStringData& data) {
    (void)renderer;
    (void)data;
  }
  virtual void DrawType3String(TPDFRenderingInterpreter& renderer, const TPDFStringData& data) {
    (void)renderer;
    (void)data;
  }
  virtual void SetTextFont(TPDFRenderingInterpreter& renderer, TPDFReferencedObject* font, double size) {
    (void)renderer;
    (void)font;
    (void)size;
  }
  virtual void SetTextMatrix(TPDFRenderingInterpreter& renderer, const TPDFTransformationMatrix& matrix) {
    (void)renderer;
    (void)matrix;
  }
  virtual void SetTextRenderingMode(TPDFRenderingInterpreter& renderer, TPDFTextRenderingMode mode) {
    (void)renderer;
    (void)mode;
  }
  virtual void FlushSemitransparentText(TPDFRenderingInterpreter& renderer) { (void)renderer; }
  virtual void FinishTextClipping(TPDFRenderingInterpreter& renderer) { (void)renderer; }
  virtual void SaveGraphicsState(TPDFRenderingInterpreter& renderer) { (void)renderer; }
  virtual void RestoreGraphicsState(TPDFRenderingInterpreter& renderer) { (void)renderer; }
  virtual void SetGraphicsStateParameters(TPDFRenderingInterpreter& renderer,
                                          TPDFGraphicsStateParameters* parameters) {
    (void)renderer;
    (void)parameters;
  }
};

using TPDFRenderingTextSideFactory = std::function<std::unique_ptr<IPDFRenderingTextSide>()>;
// Installed by the text side's registration; an empty factory removes it.
void PDFSetRenderingTextSideFactory(TPDFRenderingTextSideFactory factory);
TPDFRenderingTextSideFactory PDFRenderingTextSideFactory();

class TPDFRenderingInterpreter : public TPDFCustomCommandInterpreter, public IPDFImageCachePainter {
 public:
  explicit TPDFRenderingInterpreter(const TPDFLimits& limits = TPDFLimits::Default());
  ~TPDFRenderingInterpreter() override;

  TPDFRenderParameters* RenderParameters() const;
  // The device drawn on, null without a canvas (then nothing is drawn).
  IPDFRenderDevice* Device() const { return FDevice.get(); }
  IPDFRenderingTextSide* TextSide() const { return FTextSide.get(); }
  const TPDFLimits& Limits() const { return FRenderLimits; }

  // --- What the text side (and other drawing code) draws through ---
  // User space (the current CTM) to device pixels.
  TPDFTransformationMatrix UserToDeviceMatrix() const;
  // Page space to device pixels (ScaleFactor and the bounds offset).
  TPDFDeviceMapping DeviceMapping() const;
  // Non-stroking and stroking alpha (ca, CA) of the graphics state.
  double NonStrokingAlpha() const;
  double StrokingAlpha() const;
  // The fill and stroke brushes of the graphics state (colour and alpha).
  TPDFDeviceBrush NonStrokingBrush() const { return FNonStrokingBrush; }
  TPDFDeviceBrush StrokingBrush() const { return FStrokingBrush; }
  // The stroking pen of the graphics state for paths given in user space
  // (line width, caps, joins, miter limit and dashes in user units; a
  // hairline is cosmetic one pixel).
  TPDFDevicePen UserSpacePen() const;
  // Fills a path whose coordinates `toDevice` maps to device pixels with
  // the fill brush (or `brush`), under the clip.
  void FillDevicePath(const TPDFDevicePath& path, const TPDFTransformationMatrix& toDevice, bool nonZeroWinding);
  void FillDevicePath(const TPDFDevicePath& path, const TPDFTransformationMatrix& toDevice, bool nonZeroWinding,
                      const TPDFDeviceBrush& brush);
  // Strokes a path whose coordinates `toDevice` maps to device pixels.
  void StrokeDevicePath(const TPDFDevicePath& path, const TPDFTransformationMatrix& toDevice,
                        const TPDFDevicePen& pen);
  // Intersects the current clip with a device-pixel path until the matching "Q".
  void IntersectClipPath(const TPDFDevicePath& devicePath, bool nonZeroWinding);
  // Draws an image's unit square (row 0 at the top) mapped by `unitSquareToDevice`.
  void DrawDeviceImage(const TPDFDeviceImage& image, const TPDFTransformationMatrix& unitSquareToDevice,
                       bool smooth);
  // The clip now in force (device pixels), beside the page rectangle.
  const TPDFDeviceClipList& CurrentClip() const { return FCurrentClip; }
  // The pattern brushes this renderer made (kept so a pattern set again is not painted again).
  TPDFPatternBrushCache& PatternBrushCache();
  // A pattern brush or pen made ready for the device over `bounds` (device
  // pixels, cut to the page and the clip): its texture there; an empty one
  // when the pattern paints nothing. Others are returned as they are.
  TPDFDeviceBrush ResolveBrush(const TPDFDeviceBrush& brush, const TPDFDeviceRect& bounds) const;
  TPDFDevicePen ResolvePen(const TPDFDevicePen& pen, const TPDFDeviceRect& bounds) const;

  // --- Transparency (pdf_transparency.cpp) ---
  // Draws one object (fill, stroke, image, text, shading) whose device
  // bounds are `bounds`: straight, or, under a soft mask, a blend mode other
  // than Normal or inside a knockout group, into an offscreen layer that is
  // then composited by them. `shapeAlpha`: the constant alpha it is drawn with.
  void PerformRendering(const TPDFDeviceRect& bounds, double shapeAlpha, const std::function<void()>& draw);
  // The soft mask in force, null for none.
  TPDFSoftMask* ActiveSoftMask() const;
  // Soft-mask groups rendered by the last export (each mask and matrix once).
  int32_t SoftMaskRenders() const { return FSoftMaskRenders; }

  // --- Interpreter slots ---
  void SaveGraphicsState() override;
  void RestoreGraphicsState() override;
  void SetGraphicsStateParameters(TPDFGraphicsStateParameters* parameters) override;
  void SetColorForNonStrokingOperations(const TPDFColor& color) override;
  void SetColorForStrokingOperations(const TPDFColor& color) override;
  void SetColorSpaceForNonStrokingOperations(TPDFReferencedObject* colorSpace) override;
  void SetColorSpaceForStrokingOperations(TPDFReferencedObject* colorSpace) override;
  void FillPaths(bool nonZeroWindingRule) override;
  void StrokePaths() override;
  void DrawImage(TPDFDocumentImage* image) override;
  void DrawShading(TPDFReferencedObject* shading) override;
  // A TPDFPatternBitmap (the caller takes its reference) of one tile of the
  // pattern: a step in each direction at device resolution, whatever sizes
  // are asked for; nullptr when there is none.
  TPDFReferencedObject* CreateTilingPatternBitmap(TPDFReferencedObject* pattern, TSize bitmapSize,
                                                  const std::vector<double>& color, TSize cellSize) override;
  void DrawForm(TPDFXForm* form) override;
  void DoDrawForm(TPDFXForm* form) override;
  void BeginText() override;
  void EndText() override;
  void SetTextFont(TPDFReferencedObject* font, double size) override;
  void SetTextMatrix(const TPDFTransformationMatrix& matrix) override;
  void SetTextRenderingMode(TPDFTextRenderingMode mode) override;

  // --- IPDFImageCachePainter ---
  void DrawImage(TPDFImageDataCacheItem& item, const std::vector<uint8_t>& raster) override;
  void DrawImage(TPDFImageDataCacheItem& item, const TPDFScanlineSourceRef& source) override;

  // Draws decoded rows into the unit square (the document image drawing's last step).
  void DrawImageData(const TPDFDeviceImage& image, int32_t bitsPerComponent);
  // An axis-parallel unit-square matrix with its corners on whole device pixels.
  static TPDFTransformationMatrix SnapToPixels(const TPDFTransformationMatrix& unitSquare);

  // Calls `action` with a device image over the whole decoded raster of
  // `imageData` (a stencil mask gets the all-transparent palette).
  static void CreateBitmap(const TPDFImageData& imageData, bool isMask,
                           const std::function<void(const TPDFDeviceImage&)>& action);

  // Rows per band when an image of `stride` bytes per row is drawn in bands.
  static constexpr int64_t BandBufferLimit = 52428800;

 protected:
  // --- Base slots ---
  void GraphicsStateRestored(TPDFGraphicsState* state) override;
  TPointF GetBoundsOffset() const override;
  int32_t GetGraphicsStateStackLimit() const override { return GraphicsStateStackLock(); }
  void FlushSemitransparentText() override;
  void FinishTextClipping() override;
  void IntersectClip() override;
  void Initialize() override;
  void Finalize() override;
  void DrawString(const TPDFStringData& data) override;
  void DrawType3String(const TPDFStringData& data) override;
  void EndExport() override;
  void BeginExport() override;
  void InitializePageClippingRect(TPointF p1, TPointF p2) override;
  bool IsScreenRendering() const override { return !IsPrinting() && !IsPrerendering(); }

  // --- Slots of the renderer ---
  // The device for the render parameters' canvas (null without one).
  virtual std::unique_ptr<IPDFRenderDevice> CreateGraphics();
  virtual void ReleaseGraphics();
  virtual void InitializeGraphics();

  // Re-applies page rectangle ∩ current clip on the device.
  void UpdateClip();
  // Rebuilds both brushes from the graphics state.
  void UpdateBrushes();
  // The pen for a segment from p to q in page space (device width, dashes).
  TPDFDevicePen CreatePen(TPointF p, TPointF q, double* deviceWidth = nullptr, double* userWidth = nullptr) const;

 private:
  void StrokeOnePath(const TPDFGraphicsPath& path, TPDFDevicePen pen, double extension);
  void DrawDocumentImage(TPDFDocumentImage* image);
  void DrawStencilOrImage(const TPDFDeviceImage& image, bool isMask, int32_t bitsPerComponent);
  // A stencil mask (its palette's alpha) painted with the fill's pattern.
  void DrawPatternStencil(const TPDFDeviceImage& stencil);

  // --- Transparency (pdf_transparency.cpp) ---
  struct TTransparencyState;
  struct TSoftMaskEntry {
    // The masks read from one dictionary, or from dictionaries alike (same
    // group, kind, backdrop and transfer).
    std::vector<TPDFRef<TPDFSoftMask>> Masks;
    int32_t GroupNumber = 0;
    TPDFSoftMaskKind Kind = TPDFSoftMaskKind::smNone;
    std::vector<double> Backdrop;
    TPDFTransferTable Table{};
    TPDFTransformationMatrix Matrix;
    TRect Within;
    TPDFDeviceMask Result;
    int64_t Bytes = 0;
  };
  // Alpha 1, Normal and no soft mask, as inside a group; answers what was there.
  TTransparencyState EnterTransparencyState();
  void LeaveTransparencyState(const TTransparencyState& saved);
  // Drops the kept masks (and the count of masks rendered unless `keepCount`).
  void ResetTransparency(bool keepCount = false);
  // The device pixels the clip leaves, within the open layer.
  TRect ClipArea() const;
  bool BeginTransparencyLayer(TPDFDeviceLayer layer);
  void FinishTransparencyLayer();
  // The mask's bytes for the current soft-mask matrix (rendered once); false
  // when the mask cannot be had (its objects are then drawn unmasked).
  bool GetSoftMask(TPDFSoftMask* mask, TPDFDeviceMask& result);
  // The current paths' device bounds, grown by `grow` pixels.
  TPDFDeviceRect PathsDeviceBounds(double grow) const;
  // A group form drawn into a layer; false when it is drawn straight.
  bool DrawTransparencyGroup(TPDFXForm* form);

  std::vector<TSoftMaskEntry> FSoftMasks;
  std::vector<const TPDFSoftMask*> FMasksInProgress;
  int32_t FTransparencyDepth = 0;
  int32_t FElementDepth = 0;
  int32_t FSoftMaskRenders = 0;
  int64_t FLayerBytes = 0;
  int64_t FMaskBytes = 0;
  std::vector<int64_t> FLayerByteStack;

  const TPDFLimits FRenderLimits;
  std::unique_ptr<IPDFRenderDevice> FDevice;
  std::unique_ptr<IPDFRenderingTextSide> FTextSide;
  TPDFDeviceBrush FNonStrokingBrush;
  TPDFDeviceBrush FStrokingBrush;
  std::vector<TPDFDeviceBrush> FNonStrokingBrushStack;
  std::vector<TPDFDeviceBrush> FStrokingBrushStack;
  TPDFDeviceClipList FCurrentClip;
  std::vector<TPDFDeviceClipList> FRegionStack;
  // The page rectangle in page space, for the polygon clipper.
  TPDFRectangle FBoundingBoxRectangle;
  // Guard rectangle in device pixels: nothing drawn or clipped reaches Qt outside it.
  TPDFDeviceRect FGuardRect;
  // The unit-square mapping of the image being drawn (from DrawImage to the cache's call back).
  TPDFTransformationMatrix FImageMatrix;
  TPDFDocumentImage* FImage = nullptr;
  int32_t FImageDepth = 0;
  std::shared_ptr<TPDFPatternBrushCache> FPatternBrushes;
};

// Renders a page (or a command list) onto the render parameters' canvas:
// white over Rect, the content, then the annotations.
class TPDFGraphicsDevice : public TPDFRenderingInterpreter {
 public:
  using TPDFRenderingInterpreter::TPDFRenderingInterpreter;
  virtual void FillBackground();

 protected:
  void ExportContent(const TPDFCommandList* commands,
                     const std::vector<TPDFRef<TPDFReferencedObject>>* annotations) override;
};

}  // namespace pdf

#pragma once
// The viewer's document state: the screen factors (96 DPI, 4/3 pixels per
// point at 100 %), the scale of the view, and the conversions between page
// space (PDF user space of the page, y up) and viewer pixels (y down) for
// every view rotation. The state's rotation is the view rotation.
//
// TFolivexerPageMapping is the conversion itself, without a viewer: a page's
// box and total clockwise rotation, the pixels per point and where the
// page's top-left corner as shown lies.

#include "pdf/document/pdf_document_state.h"

#include <memory>

namespace pdf {

class TPDFDocument;
class TPDFDocumentCustomViewer;
class TPDFDocumentCustomViewerPage;
class TPDFPage;
class TPDFRenderParameters;

struct TFolivexerPageMapping {
  // The page's bounds in user space (Top above Bottom).
  TRectF Box;
  // Clockwise, as shown: 0, 90, 180 or 270 (any other value counts as 0).
  int32_t Rotation = 0;
  // Pixels per point, across and down the page as shown.
  double KX = 1;
  double KY = 1;
  // Where the page's top-left corner as shown lies.
  double OriginX = 0;
  double OriginY = 0;

  // The mapping of a page shown with the view rotation (degrees
  // counterclockwise, as the state keeps it) at `pixelsPerPoint`.
  static TFolivexerPageMapping ForPage(const TPDFPage& page, int32_t viewDegrees, double pixelsPerPointX,
                                       double pixelsPerPointY, double originX, double originY);

  TPointF ToViewer(TPointF pagePoint) const;
  TPointF ToPage(TPointF viewerPoint) const;
  // A page rectangle (any corner order) as a viewer rectangle (Left <= Right, Top <= Bottom).
  TRectF ToViewer(const TRectF& pageRect) const;
  // A viewer rectangle as a page rectangle (Left <= Right, Top >= Bottom).
  TRectF ToPage(const TRectF& viewerRect) const;
};

// The view rotation in degrees counterclockwise (raPlus90 = 90, raMinus90 = -90).
int32_t FolivexerRotationDegrees(TPDFRotationAngle angle);

class TFolivexerCustomDocumentState : public TPDFDocumentState {
  PDF_OBJECT_CLASS(TFolivexerCustomDocumentState, TPDFDocumentState, "")
 public:
  TFolivexerCustomDocumentState() = default;
  static TPDFRef<TFolivexerCustomDocumentState> Create(TPDFDocument* document, TPDFDocumentCustomViewer* viewer);

  TPDFDocumentCustomViewer* Viewer() const { return FViewer; }
  void SetViewer(TPDFDocumentCustomViewer* viewer) { FViewer = viewer; }
  TPointF DPI() const { return FDPI; }
  void SetDPI(TPointF value) { FDPI = value; }
  // DPI / 72: 4/3 at 96 DPI.
  TPointF DocumentToViewerFactor() const { return FDocumentToViewerFactor; }
  void CalculateScreenFactors();
  bool HandTool() const { return FHandTool; }
  void SetHandTool(bool value);
  // The viewer's integer zoom factor, scaled by its DPI scale factor, / 100.
  TPointF ScaleFactor() const;
  // (15 / ScaleFactor.X, 5 / ScaleFactor.Y).
  TPointF TextExpansionFactor() const;
  // Pixels per point of the view: ScaleFactor x DocumentToViewerFactor.
  TPointF PixelsPerPoint() const;

  // A viewer rectangle, relative to the page's bounds, in page coordinates.
  TRectF ToDocumentRect(const TPDFDocumentCustomViewerPage& page, const TRectF& viewerRect) const;
  // Page coordinates as a viewer rectangle relative to the page's origin.
  TRectF ToPageRect(const TPDFDocumentCustomViewerPage& page, const TRectF& pageRect) const;
  // Page coordinates as viewer coordinates within the page's bounds.
  TRectF ToViewerRect(const TPDFDocumentCustomViewerPage& page, const TRectF& pageRect) const;
  TPointF ToViewerPoint(const TPDFDocumentCustomViewerPage& page, TPointF pagePoint) const;
  TPointF ToDocumentPoint(const TPDFDocumentCustomViewerPage& page, TPointF viewerPoint) const;
  TFolivexerPageMapping Mapping(const TPDFDocumentCustomViewerPage& page, bool atBounds) const;

  // Render parameters bound to the state: its rotation and the view's pixels per point.
  std::unique_ptr<TPDFRenderParameters> CreateRenderParameters();
  // Releases the pages' recognised content (not while the viewer goes).
  bool TryPackDocumentContent();

 private:
  TPDFDocumentCustomViewer* FViewer = nullptr;
  TPointF FDPI{96, 96};
  TPointF FDocumentToViewerFactor{96.0f / 72, 96.0f / 72};
  bool FHandTool = false;
};

}  // namespace pdf

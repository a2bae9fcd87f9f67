#pragma once
// The viewer's document state: the screen factors (96 DPI, 4/3 pixels per
// point at 100 %), the scale of the view, and the conversions between page
// space (PDF user space of the page, y up) and viewer pixels (y down) for
// every view rotation, through the page's own ToUserSpace and FromUserSpace.
// The state's rotation is the view rotation. The viewer sizes and draws
// pages in points whatever their user unit, and so do the conversions.

#include "pdf/document/pdf_document_state.h"

#include <memory>

namespace pdf {

class TPDFDocument;
class TPDFDocumentCustomViewer;
class TPDFDocumentCustomViewerPage;
class TPDFPage;
class TPDFRenderParameters;

class TFolivexerCustomDocumentState : public TPDFDocumentState {
  PDF_OBJECT_CLASS(TFolivexerCustomDocumentState, TPDFDocumentState, "")
 public:
  TFolivexerCustomDocumentState() = default;
  static TPDFRef<TFolivexerCustomDocumentState> Create(TPDFDocument* document, TPDFDocumentCustomViewer* viewer);

  TPDFDocumentCustomViewer* Viewer() const { return FViewer; }
  void SetViewer(TPDFDocumentCustomViewer* viewer) { FViewer = viewer; }
  TPointF DPI() const { return FDPI; }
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

  // Render parameters bound to the state: its rotation and the view's pixels per point.
  std::unique_ptr<TPDFRenderParameters> CreateRenderParameters();
  // Releases the pages' recognised content (not while the viewer goes); false
  // when a page another thread holds was left for the next time.
  bool TryPackDocumentContent();

 private:
  TPDFDocumentCustomViewer* FViewer = nullptr;
  TPointF FDPI{96, 96};
  TPointF FDocumentToViewerFactor{96.0f / 72, 96.0f / 72};
  bool FHandTool = false;

  // The page's DPI for its conversions (the user unit taken out) and where its bounds lie.
  TPointF PageDPI(const TPDFPage& page) const;
  static TRectF BoundsOf(const TPDFDocumentCustomViewerPage& page);
};

}  // namespace pdf

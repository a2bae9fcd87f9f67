#include "pdf/viewer/document_state.h"

#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_page.h"
#include "pdf/render/pdf_rendering_interpreter.h"
#include "pdf/viewer/document_viewer.h"

#include <algorithm>
#include <cmath>

namespace pdf {

// --- Mapping -------------------------------------------------------------------------

int32_t FolivexerRotationDegrees(TPDFRotationAngle angle) {
  switch (angle) {
    case TPDFRotationAngle::raPlus90: return 90;
    case TPDFRotationAngle::raMinus90: return -90;
    case TPDFRotationAngle::ra180: return 180;
    case TPDFRotationAngle::ra0: break;
  }
  return 0;
}

TFolivexerPageMapping TFolivexerPageMapping::ForPage(const TPDFPage& page, int32_t viewDegrees,
                                                     double pixelsPerPointX, double pixelsPerPointY, double originX,
                                                     double originY) {
  TFolivexerPageMapping m;
  m.Box = page.Bounds();
  m.Rotation = page.CalculateRotationAngle(viewDegrees);
  m.KX = pixelsPerPointX;
  m.KY = pixelsPerPointY;
  m.OriginX = originX;
  m.OriginY = originY;
  return m;
}

TPointF TFolivexerPageMapping::ToViewer(TPointF p) const {
  // From the box's lower left corner; W and H of the box as it lies in user space.
  const double x = double(p.X) - Box.Left, y = double(p.Y) - Box.Bottom;
  const double w = double(Box.Right) - Box.Left, h = double(Box.Top) - Box.Bottom;
  double dx = 0, dy = 0;
  switch (Rotation) {
    case 90: dx = y * KX; dy = x * KY; break;
    case 180: dx = (w - x) * KX; dy = y * KY; break;
    case 270: dx = (h - y) * KX; dy = (w - x) * KY; break;
    default: dx = x * KX; dy = (h - y) * KY; break;
  }
  return {float(dx + OriginX), float(dy + OriginY)};
}

TPointF TFolivexerPageMapping::ToPage(TPointF p) const {
  const double qx = (double(p.X) - OriginX) / (KX != 0 ? KX : 1);
  const double qy = (double(p.Y) - OriginY) / (KY != 0 ? KY : 1);
  const double w = double(Box.Right) - Box.Left, h = double(Box.Top) - Box.Bottom;
  double x = 0, y = 0;
  switch (Rotation) {
    case 90: x = qy; y = qx; break;
    case 180: x = w - qx; y = qy; break;
    case 270: x = w - qy; y = h - qx; break;
    default: x = qx; y = h - qy; break;
  }
  return {float(x + Box.Left), float(y + Box.Bottom)};
}

TRectF TFolivexerPageMapping::ToViewer(const TRectF& r) const {
  const TPointF a = ToViewer(TPointF(r.Left, r.Top)), b = ToViewer(TPointF(r.Right, r.Bottom));
  return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

TRectF TFolivexerPageMapping::ToPage(const TRectF& r) const {
  const TPointF a = ToPage(TPointF(r.Left, r.Top)), b = ToPage(TPointF(r.Right, r.Bottom));
  return {std::min(a.X, b.X), std::max(a.Y, b.Y), std::max(a.X, b.X), std::min(a.Y, b.Y)};
}

// --- State ---------------------------------------------------------------------------

TPDFRef<TFolivexerCustomDocumentState> TFolivexerCustomDocumentState::Create(TPDFDocument* document,
                                                                             TPDFDocumentCustomViewer* viewer) {
  TPDFRef<TFolivexerCustomDocumentState> state =
      PDFCreateObject<TFolivexerCustomDocumentState>(document ? document->Catalog() : nullptr);
  state->SetDocument(document);
  state->FViewer = viewer;
  state->CalculateScreenFactors();
  return state;
}

void TFolivexerCustomDocumentState::CalculateScreenFactors() {
  FDocumentToViewerFactor = {FDPI.X / 72.0f, FDPI.Y / 72.0f};
}

void TFolivexerCustomDocumentState::SetHandTool(bool value) {
  if (value == FHandTool) return;
  FHandTool = value;
  if (FViewer) FViewer->HandToolChanged();
}

TPointF TFolivexerCustomDocumentState::ScaleFactor() const {
  const float scale = FViewer ? float(FViewer->ScaledZoomFactor()) / 100.0f : 1.0f;
  return {scale, scale};
}

TPointF TFolivexerCustomDocumentState::TextExpansionFactor() const {
  const TPointF s = ScaleFactor();
  return {s.X > 0 ? 15 / s.X : 15, s.Y > 0 ? 5 / s.Y : 5};
}

TPointF TFolivexerCustomDocumentState::PixelsPerPoint() const {
  const TPointF s = ScaleFactor();
  return {s.X * FDocumentToViewerFactor.X, s.Y * FDocumentToViewerFactor.Y};
}

TFolivexerPageMapping TFolivexerCustomDocumentState::Mapping(const TPDFDocumentCustomViewerPage& page,
                                                             bool atBounds) const {
  TFolivexerPageMapping m;
  const TIRect bounds = page.Bounds();
  const TPointF k = PixelsPerPoint();
  if (const TPDFPage* documentPage = page.DocumentPage()) {
    m = TFolivexerPageMapping::ForPage(*documentPage, FolivexerRotationDegrees(RotationAngle()), k.X, k.Y,
                                       atBounds ? bounds.Left : 0, atBounds ? bounds.Top : 0);
  }
  return m;
}

TRectF TFolivexerCustomDocumentState::ToDocumentRect(const TPDFDocumentCustomViewerPage& page,
                                                     const TRectF& viewerRect) const {
  return Mapping(page, true).ToPage(viewerRect);
}

TRectF TFolivexerCustomDocumentState::ToPageRect(const TPDFDocumentCustomViewerPage& page,
                                                 const TRectF& pageRect) const {
  return Mapping(page, false).ToViewer(pageRect);
}

TRectF TFolivexerCustomDocumentState::ToViewerRect(const TPDFDocumentCustomViewerPage& page,
                                                   const TRectF& pageRect) const {
  return Mapping(page, true).ToViewer(pageRect);
}

TPointF TFolivexerCustomDocumentState::ToViewerPoint(const TPDFDocumentCustomViewerPage& page,
                                                     TPointF pagePoint) const {
  return Mapping(page, true).ToViewer(pagePoint);
}

TPointF TFolivexerCustomDocumentState::ToDocumentPoint(const TPDFDocumentCustomViewerPage& page,
                                                       TPointF viewerPoint) const {
  return Mapping(page, true).ToPage(viewerPoint);
}

std::unique_ptr<TPDFRenderParameters> TFolivexerCustomDocumentState::CreateRenderParameters() {
  auto parameters = std::make_unique<TPDFRenderParameters>(this);
  parameters->Angle = RotationAngle();
  parameters->ScaleFactor = ScaleFactor().X * FDocumentToViewerFactor.X;
  return parameters;
}

bool TFolivexerCustomDocumentState::TryPackDocumentContent() {
  if (FViewer && FViewer->IsDestroyingViewer()) return true;
  if (TPDFPageList* pages = Pages()) {
    for (int32_t i = 0; i < pages->Count(); ++i)
      if (TPDFPage* page = pages->GetPage(i)) page->PackRecognizedContent();
  }
  return true;
}

}  // namespace pdf

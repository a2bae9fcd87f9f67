/*
 * Ties a document to its viewer and converts rectangles and points between page space and viewer
 * space. Zoom is read from the viewer at each conversion, so results follow the current zoom and
 * should not be kept across a zoom change. The screen factors, in contrast, are stored and have to
 * be recalculated when the DPI changes. The state also supplies render parameters and releases
 * recognized page content on request.
 */
#include "pdf/viewer/document_state.h"

#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_page.h"
#include "pdf/render/pdf_rendering_interpreter.h"
#include "pdf/viewer/document_viewer.h"

#include <algorithm>
#include <cmath>

namespace pdf {

// --- State ---------------------------------------------------------------------------

TPDFRef<TFolivexerCustomDocumentState> TFolivexerCustomDocumentState::Create(TPDFDocument* document,
                                                                             TPDFDocumentCustomViewer* viewer) {
  // Both arguments may be null: without a document there is no catalog to pass, and the methods
  // here check the viewer before using it.
  TPDFRef<TFolivexerCustomDocumentState> state =
      PDFCreateObject<TFolivexerCustomDocumentState>(document ? document->Catalog() : nullptr);
  state->SetDocument(document);
  state->FViewer = viewer;
  state->CalculateScreenFactors();
  return state;
}

void TFolivexerCustomDocumentState::CalculateScreenFactors() {
  // A point is 1/72 inch, so 96 DPI gives about 1.333 pixels per point at 100% zoom.
  FDocumentToViewerFactor = {FDPI.X / 72.0f, FDPI.Y / 72.0f};
}

void TFolivexerCustomDocumentState::SetHandTool(bool value) {
  // An unchanged value returns early, so the viewer is notified of real changes only. The field is
  // set before the call so that the viewer reads the new value.
  if (value == FHandTool) return;
  FHandTool = value;
  if (FViewer) FViewer->HandToolChanged();
}

TPointF TFolivexerCustomDocumentState::ScaleFactor() const {
  // The zoom is a percentage: 150 becomes 1.5. Without a viewer the scale is 1.
  const float scale = FViewer ? float(FViewer->ScaledZoomFactor()) / 100.0f : 1.0f;
  return {scale, scale};
}

TPointF TFolivexerCustomDocumentState::TextExpansionFactor() const {
  const TPointF s = ScaleFactor();
  // Dividing by the scale keeps the margin the same size on screen at any zoom: 15 by 5 becomes
  // 7.5 by 2.5 at 200%. A scale that is not positive is not divided by.
  return {s.X > 0 ? 15 / s.X : 15, s.Y > 0 ? 5 / s.Y : 5};
}

TPointF TFolivexerCustomDocumentState::PixelsPerPoint() const {
  const TPointF s = ScaleFactor();
  // At 96 DPI and 150% zoom this is 1.5 * 1.333, about 2 pixels per point.
  return {s.X * FDocumentToViewerFactor.X, s.Y * FDocumentToViewerFactor.Y};
}

TPointF TFolivexerCustomDocumentState::PageDPI(const TPDFPage& page) const {
  const double unit = page.UserUnit();
  // Written as a negated comparison so that NaN is caught along with zero and negative units;
  // these use the plain DPI. A unit of 2 turns 96 DPI into 48.
  if (!(unit > 0) || unit == 1) return FDPI;
  return {float(FDPI.X / unit), float(FDPI.Y / unit)};
}

TRectF TFolivexerCustomDocumentState::BoundsOf(const TPDFDocumentCustomViewerPage& page) {
  const TIRect b = page.Bounds();
  return TRectF(float(b.Left), float(b.Top), float(b.Right), float(b.Bottom));
}

TRectF TFolivexerCustomDocumentState::ToDocumentRect(const TPDFDocumentCustomViewerPage& page,
                                                     const TRectF& viewerRect) const {
  const TPDFPage* p = page.DocumentPage();
  if (!p) return {};
  // Inverse of ToViewerRect(). Both must pass the same DPI, scale, bounds and angle, or a
  // rectangle converted there and back would shift.
  return p->FromUserSpace(viewerRect, PageDPI(*p), ScaleFactor(), BoundsOf(page), RotationAngle());
}

TRectF TFolivexerCustomDocumentState::ToPageRect(const TPDFDocumentCustomViewerPage& page,
                                                 const TRectF& pageRect) const {
  const TPDFPage* p = page.DocumentPage();
  if (!p) return {};
  // Passes an empty rectangle in place of the page bounds, so the result does not include the
  // position of the page in the viewer.
  return p->ToUserSpace(pageRect, PageDPI(*p), ScaleFactor(), TRectF(), RotationAngle());
}

TRectF TFolivexerCustomDocumentState::ToViewerRect(const TPDFDocumentCustomViewerPage& page,
                                                   const TRectF& pageRect) const {
  const TPDFPage* p = page.DocumentPage();
  if (!p) return {};
  return p->ToUserSpace(pageRect, PageDPI(*p), ScaleFactor(), BoundsOf(page), RotationAngle());
}

TPointF TFolivexerCustomDocumentState::ToViewerPoint(const TPDFDocumentCustomViewerPage& page,
                                                     TPointF pagePoint) const {
  const TPDFPage* p = page.DocumentPage();
  // The zero point returned without a document page looks like a real position, so callers that
  // care must check the page themselves.
  if (!p) return {};
  return p->ToUserSpace(pagePoint, PageDPI(*p), ScaleFactor(), BoundsOf(page), RotationAngle());
}

TPointF TFolivexerCustomDocumentState::ToDocumentPoint(const TPDFDocumentCustomViewerPage& page,
                                                       TPointF viewerPoint) const {
  const TPDFPage* p = page.DocumentPage();
  if (!p) return {};
  return p->FromUserSpace(viewerPoint, PageDPI(*p), ScaleFactor(), BoundsOf(page), RotationAngle());
}

std::unique_ptr<TPDFRenderParameters> TFolivexerCustomDocumentState::CreateRenderParameters() {
  auto parameters = std::make_unique<TPDFRenderParameters>(this);
  parameters->Angle = RotationAngle();
  // One number serves both axes and is taken from X; it equals PixelsPerPoint().X.
  parameters->ScaleFactor = ScaleFactor().X * FDocumentToViewerFactor.X;
  return parameters;
}

// True means that no page was left out, or that the viewer is being destroyed and packing is
// skipped. False means at least one page was busy and another call is worthwhile.
bool TFolivexerCustomDocumentState::TryPackDocumentContent() {
  if (FViewer && FViewer->IsDestroyingViewer()) return true;
  // A page another thread holds (a thumbnail being drawn) is not waited
  // for: it is released the next time.
  bool all = true;
  if (TPDFPageList* pages = Pages()) {
    // The lock call stands to the left of `&& all` on purpose: with the operands swapped, the
    // first busy page would keep all later pages from being packed.
    for (int32_t i = 0; i < pages->Count(); ++i)
      if (TPDFPage* page = pages->GetPage(i))
        all = page->LockAndExecute([page] { page->PackRecognizedContent(); }, true) && all;
  }
  return all;
}

}  // namespace pdf

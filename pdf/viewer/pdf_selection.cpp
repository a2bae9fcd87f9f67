/*
 * Holds what is selected or highlighted in the viewer and works out its rectangles, its text and
 * its bitmap. An image selection keeps a page index, a rectangle and an id, looks its image up
 * again at each use, and renders the page at the image's own resolution to get a bitmap. A text
 * highlight turns its ranges into merged rectangles per page on first request and keeps them until
 * a range is removed; a text selection also builds its text once. Both reach page content through
 * the viewer's document state and give nothing when there is none. The image renderer at the end
 * sets the clip for such a render.
 */
#include "pdf/viewer/pdf_selection.h"

#include "pdf/core/pdf_limits.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/text/pdf_recognized_text.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_document_state.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <exception>

namespace pdf {

namespace {

// An absolute tolerance in page units, which absorbs float rounding; a NaN on either side is not
// near anything.
bool Near(float a, float b) { return std::fabs(double(a) - double(b)) <= 0.0001; }

bool NearRect(const TRectF& a, const TRectF& b) {
  return Near(a.Left, b.Left) && Near(a.Top, b.Top) && Near(a.Right, b.Right) && Near(a.Bottom, b.Bottom);
}

// Left and top inclusive, right and bottom exclusive.
bool RectContains(const TRectF& r, TPointF p) { return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom; }

// Word and offset compared as a pair.
bool Before(int32_t w1, int32_t o1, int32_t w2, int32_t o2) { return w1 < w2 || (w1 == w2 && o1 < o2); }

}  // namespace

// Sorts the edges on each axis, so {10, 50, 30, 20} becomes {10, 20, 30, 50}. Page space counts
// upward and can deliver top and bottom the other way round.
TRectF PDFNormalizeRect(const TRectF& r) {
  return TRectF(std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
                std::max(r.Top, r.Bottom));
}

bool PDFRectsIntersect(const TRectF& a, const TRectF& b) { return !PDFIntersectRects(a, b).IsEmpty(); }

// Takes edges in either order. For rectangles that lie apart the inner edges cross: {0, 0, 10, 10}
// and {20, 0, 30, 10} give left 20 and right 10, which is returned as the default rectangle rather
// than in that reversed form.
TRectF PDFIntersectRects(const TRectF& a, const TRectF& b) {
  const TRectF x = PDFNormalizeRect(a), y = PDFNormalizeRect(b);
  const TRectF r(std::max(x.Left, y.Left), std::max(x.Top, y.Top), std::min(x.Right, y.Right),
                 std::min(x.Bottom, y.Bottom));
  return r.IsEmpty() ? TRectF() : r;
}

// --- Image selection -----------------------------------------------------------------

TPDFImageSelection::TPDFImageSelection(TPDFCustomViewer* viewer, const TRectF& clipRect, const TPDFPageRect& bounds,
                                       QString id, TPDFSelectionColor frameColor, TPDFSelectionColor backColor)
    : TPDFCustomSelection(backColor, frameColor), FViewer(viewer), FID(std::move(id)), FImageBounds(bounds),
      FClipRect(clipRect) {}

TRectF TPDFImageSelection::Bounds() const {
  // A default clip rectangle means no clip, so the whole image counts as selected.
  if (FClipRect == TRectF()) return PDFNormalizeRect(FImageBounds.FRect);
  return PDFIntersectRects(FImageBounds.FRect, FClipRect);
}

bool TPDFImageSelection::Contains(const TPDFPagePoint& point) const {
  return point.FPageIndex == FImageBounds.FPageIndex && RectContains(Bounds(), point.FPoint);
}

bool TPDFImageSelection::IsEqual(const TPDFCustomSelection* selection) const {
  // Has to come first: the cast below relies on the base comparison for the kind of the other
  // selection.
  if (!TPDFCustomSelection::IsEqual(selection)) return false;
  const auto* other = static_cast<const TPDFImageSelection*>(selection);
  // The id takes no part; page, image rectangle and clipped bounds decide.
  return NearRect(FImageBounds.FRect, other->FImageBounds.FRect) &&
         FImageBounds.FPageIndex == other->FImageBounds.FPageIndex && NearRect(Bounds(), other->Bounds());
}

TPDFImage* TPDFImageSelection::Bitmap() const {
  // A document that does not allow content extraction yields no image here, which also stops
  // BitmapGeometry and AsBitmap.
  if (!FViewer || !FViewer->IsDocumentLoaded() || !FViewer->Document()->AllowContentExtraction()) return nullptr;
  TFolivexerDocumentState* state = FViewer->FolivexerDocumentState();
  if (!state) return nullptr;
  const TPDFImageList& images = state->PageContent(FImageBounds.FPageIndex).ImageList;
  // Searched by id on each call instead of keeping a pointer, which would depend on the page
  // content staying as it was. The result belongs to that content, not to the caller.
  for (int32_t i = 0; i < images.Count(); ++i)
    if (auto* image = dynamic_cast<TPDFImage*>(images.Items(i)); image && image->GetGUID() == FID) return image;
  return nullptr;
}

// Finds the size and origin of the selected area in pixels of the page rendered at the image's
// resolution. size and origin are set only when it returns true and reason only when it returns
// false; scale may already be set on a failure.
bool TPDFImageSelection::BitmapGeometry(double& scale, TSize& size, TPointF& origin, QString& reason) const {
  TPDFImage* image = Bitmap();
  if (!image || !image->DocumentImage()) {
    reason = QStringLiteral("the image is not available");
    return false;
  }
  const TRectF imageRect = PDFNormalizeRect(FImageBounds.FRect);
  const double width = double(imageRect.Right) - imageRect.Left;
  // Written as a negated comparison so that a NaN width is turned away along with a tiny one,
  // before it divides.
  if (!(width >= 0.001)) {
    reason = QStringLiteral("the image rectangle has no width");
    return false;
  }
  // Pixels per page unit: an image 600 pixels wide shown across 150 units gives 4, and a page 612
  // units wide then measures 2448 pixels.
  scale = double(image->DocumentImage()->Width()) / width;
  TFolivexerDocumentState* state = FViewer->FolivexerDocumentState();
  TPDFPageList* pages = state ? state->Pages() : nullptr;
  TPDFPage* page = pages ? pages->GetPage(FImageBounds.FPageIndex) : nullptr;
  if (!page || !(scale > 0) || !std::isfinite(scale)) {
    reason = QStringLiteral("the page is not available");
    return false;
  }
  const TPDFLimits& limits = TPDFLimits::Default();
  // The page's own width and height; turned below by its /Rotate and the view rotation together.
  const TRectF pageBounds = page->Bounds();
  const double pageW = std::nearbyint(std::fabs(double(pageBounds.Right) - pageBounds.Left) * scale);
  const double pageH = std::nearbyint(std::fabs(double(pageBounds.Top) - pageBounds.Bottom) * scale);
  const double side = double(limits.MaxImageSide);
  // The limit applies to the whole page at this scale, even if the selected area is small.
  if (!(pageW >= 1 && pageH >= 1) || pageW > side || pageH > side) {
    reason = QStringLiteral("the page at the image's resolution exceeds the pixel limits");
    return false;
  }
  // Cancels the page's user unit: 1 gives 72 and 2 gives 36. The lower bound keeps a zero unit
  // from dividing.
  const TPointF dpi(float(72.0 / std::max(page->UserUnit(), 1e-6)), float(72.0 / std::max(page->UserUnit(), 1e-6)));
  const TRectF target = page->ToUserSpace(Bounds(), dpi, TPointF(float(scale), float(scale)), TRectF(),
                                          FViewer->RotationAngle());
  // Rounded to whole pixels and cut to the page, so that the bitmap covers no area outside it.
  const double left = std::max(0.0, std::round(double(target.Left)));
  const double top = std::max(0.0, std::round(double(target.Top)));
  // A quarter turn swaps the sides: a page of 2448 by 3168 pixels turned by 90 degrees is 3168
  // wide, so right is limited by the height and bottom by the width.
  const bool quarter = page->CalculateRotationAngle(FViewer->RotationAngle()) % 180 != 0;
  const double right = std::min(quarter ? pageH : pageW, std::round(double(target.Right)));
  const double bottom = std::min(quarter ? pageW : pageH, std::round(double(target.Bottom)));
  // Also reached when the area lies wholly off the page, since cutting then puts right at or
  // before left.
  if (!(right - left >= 1) || !(bottom - top >= 1)) {
    reason = QStringLiteral("the selected area is empty");
    return false;
  }
  // Multiplied as doubles, where the product cannot overflow as it could in 32-bit integers, and
  // tested before any memory is asked for.
  if ((right - left) * (bottom - top) > double(limits.MaxRenderPixels)) {
    reason = QStringLiteral("the selected area at the image's resolution exceeds the pixel limits");
    return false;
  }
  size = {int32_t(right - left), int32_t(bottom - top)};
  origin = {float(left), float(top)};
  return true;
}

QImage TPDFImageSelection::AsBitmap() const {
  double scale = 0;
  TSize size;
  TPointF origin;
  QString reason;
  if (!BitmapGeometry(scale, size, origin, reason)) {
    qInfo("No bitmap of the selected image: %s", qUtf8Printable(reason));
    return {};
  }
  // No null checks are needed, because BitmapGeometry has just found the state, its page list and
  // this page.
  TPDFPage* page = FViewer->FolivexerDocumentState()->Pages()->GetPage(FImageBounds.FPageIndex);
  QImage result(size.Width, size.Height, QImage::Format_ARGB32_Premultiplied);
  if (result.isNull()) {
    qInfo("No bitmap of the selected image: no memory for %d x %d pixels", size.Width, size.Height);
    return {};
  }
  // A new QImage holds undefined pixels; white stands for the paper wherever the page draws
  // nothing.
  result.fill(Qt::white);
  TPDFRenderParameters parameters;
  parameters.Angle = FViewer->RotationAngle();
  parameters.Canvas = &result;
  parameters.Rect = {0, 0, size.Width, size.Height};
  // The page's origin so that the selected area lands at the bitmap's origin.
  parameters.Position = TPointF(-origin.X, -origin.Y);
  parameters.ScaleFactor = float(scale);
  // A render that throws gives an empty image, not a half-drawn one.
  try {
    TPDFImageRenderer renderer;
    renderer.Export(page, &parameters);
  } catch (const std::exception& e) {
    qInfo("No bitmap of the selected image: %s", e.what());
    return {};
  }
  // The premultiplied format serves the drawing; the result is opaque and needs no alpha.
  return result.convertToFormat(QImage::Format_RGB32);
}

// --- Text highlight and selection ----------------------------------------------------

TPDFTextHighlight::TPDFTextHighlight(TPDFSelectionColor backColor, TPDFPageTextRanges ranges,
                                     TPDFCustomViewer* viewer, TPDFSelectionColor frameColor)
    : TPDFCustomSelection(backColor, frameColor), FRanges(std::move(ranges)), FViewer(viewer) {}

bool TPDFTextHighlight::Contains(const TPDFPagePoint& point) const {
  const std::vector<TRectF>* rects = GetPageRects(point.FPageIndex);
  if (!rects) return false;
  return std::any_of(rects->begin(), rects->end(), [&](const TRectF& r) { return RectContains(r, point.FPoint); });
}

// False even for the same object; TPDFTextSelection replaces this with a comparison of ranges.
bool TPDFTextHighlight::IsEqual(const TPDFCustomSelection* /*selection*/) const { return false; }

// A non-null result points into FRects and is lost when RemoveRange clears it. Null means there is
// no text for the ranges on this page, while an empty list means there was text but nothing to
// cover.
const std::vector<TRectF>* TPDFTextHighlight::GetPageRects(int32_t pageIndex) const {
  if (FRectsMade.count(pageIndex)) {
    auto found = FRects.find(pageIndex);
    return found == FRects.end() ? nullptr : &found->second;
  }
  // Marked before the early returns, so a null answer is remembered too and is not worked out
  // again at every paint.
  FRectsMade[pageIndex] = true;
  TFolivexerDocumentState* state = FViewer ? FViewer->FolivexerDocumentState() : nullptr;
  if (!state || pageIndex < 0) return nullptr;
  std::vector<TRectF> list;
  bool any = false;
  for (const TPDFPageTextRange& range : FRanges) {
    if (range.PageIndex != pageIndex) continue;
    const TPDFTextLineList& lines = state->TextLines(pageIndex);
    if (lines.IsEmpty()) continue;
    any = true;
    // A range with both ends open is treated as a whole page.
    const bool whole = range.WholePage || (!range.StartPosition.IsValid() && !range.EndPosition.IsValid());
    for (int32_t i = 0; i < lines.Count(); ++i) {
      const TPDFTextLine* line = TPDFTextLines::Line(lines, i);
      if (!line) continue;
      if (whole) {
        // For a whole page one box per line is enough, so the characters are not visited.
        const TPDFOrientedRect bounds = line->GetBounds();
        if (bounds.IsValid()) list.push_back(PDFNormalizeRect(bounds.GetBoundingRect()));
        continue;
      }
      const TPDFPageTextPosition s = range.StartPosition, e = range.EndPosition;
      bool lineHasEnd = false;
      for (int32_t p = 0; p < line->WordParts().Count(); ++p) {
        // A word broken across lines comes in parts that share its word index, and WrapOffset is
        // where a part begins in the word. If a word of nine characters breaks after five, k = 1
        // in the second part has offset 6.
        const TPDFTextWordPart* part = line->WordParts().Items(p);
        const int32_t count = int32_t(part->Characters().size());
        const int32_t w = part->WordIndex();
        // The characters [first, last) of the part inside the range.
        int32_t first = count, last = 0;
        for (int32_t k = 0; k < count; ++k) {
          const int32_t o = part->WrapOffset() + k;
          // The start is inclusive, the end exclusive, and an invalid bound is open. In that
          // nine-character word, offsets 2 to 6 cover k = 2 to 4 of the first part and k = 0 of
          // the second.
          const bool afterStart = !s.IsValid() || !Before(w, o, s.WordIndex, s.Offset);
          const bool beforeEnd = !e.IsValid() || Before(w, o, e.WordIndex, e.Offset);
          if (afterStart && beforeEnd) {
            first = std::min(first, k);
            last = k + 1;
          }
        }
        if (e.IsValid() && w == e.WordIndex && part->WrapOffset() <= e.Offset && e.Offset <= part->GetEndOffset())
          lineHasEnd = true;
        if (first >= last) continue;
        for (int32_t k = first; k < last; ++k) {
          const TPDFOrientedRect& b = part->Characters()[size_t(k)].Bounds;
          // Characters without width, or with a NaN width, would add rectangles that show nothing.
          if (!(b.Width > 0)) continue;
          list.push_back(PDFNormalizeRect(b.GetBoundingRect()));
        }
      }
      // Lines follow in reading order, so those after the one holding the end cannot belong to
      // this range; the other ranges are still processed.
      if (lineHasEnd) break;
    }
  }
  if (!any) return nullptr;
  // Neighbouring characters of a line become one rectangle.
  std::vector<TRectF> merged;
  for (const TRectF& r : list) {
    if (!merged.empty()) {
      TRectF& m = merged.back();
      const float h = std::max(m.Bottom - m.Top, r.Bottom - r.Top);
      // Joins a rectangle to the last one only when both share top and bottom and the gap is at
      // most half the greater height. At height 10 with a right edge of 50, a left edge of 54 is
      // joined and one of 56 starts a new rectangle, so word spaces close up while wide column
      // gaps stay open.
      if (Near(m.Top, r.Top) && Near(m.Bottom, r.Bottom) && r.Left >= m.Left && r.Left <= m.Right + h * 0.5f) {
        // The new rectangle may end inside the old one, so the right edge must not move back.
        m.Right = std::max(m.Right, r.Right);
        continue;
      }
    }
    merged.push_back(r);
  }
  return &(FRects[pageIndex] = std::move(merged));
}

bool TPDFTextHighlight::RemoveRange(const TPDFPageTextRange& range) {
  // Removes every range equal to the given one, duplicates included; if there was none, the cached
  // rectangles stay valid.
  const auto end = std::remove_if(FRanges.begin(), FRanges.end(),
                                  [&](const TPDFPageTextRange& r) { return TPDFPageTextRange::Same(r, range); });
  if (end == FRanges.end()) return false;
  FRanges.erase(end, FRanges.end());
  // Both must go together: FRectsMade alone would report pages as having no text.
  FRects.clear();
  FRectsMade.clear();
  return true;
}

bool TPDFTextSelection::IsEqual(const TPDFCustomSelection* selection) const {
  if (!TPDFCustomSelection::IsEqual(selection)) return false;
  const auto* other = static_cast<const TPDFTextSelection*>(selection);
  // Sizes are compared first so that one index fits both lists. Order counts: the same ranges in
  // another order are not equal.
  if (other->Ranges().size() != Ranges().size()) return false;
  for (size_t i = 0; i < Ranges().size(); ++i)
    if (!TPDFPageTextRange::Same(Ranges()[i], other->Ranges()[i])) return false;
  return true;
}

const QString& TPDFTextSelection::Text() const {
  if (!FConverted) {
    // Set before the attempt, so an empty text, also one due to a missing document state, is kept
    // and not tried again.
    FConverted = true;
    if (TFolivexerDocumentState* state = Viewer() ? Viewer()->FolivexerDocumentState() : nullptr)
      FText = PDFTextOfRanges(*state, Ranges());
  }
  return FText;
}

QString PDFTextOfRanges(TFolivexerDocumentState& state, const TPDFPageTextRanges& ranges) {
  std::shared_ptr<IPDFRecognizedTextServices> services = PDFRecognizedTextServices();
  if (!services) return {};
  // One builder takes all ranges in turn, so the text comes out in the order of the list, not in
  // page order.
  std::unique_ptr<IPDFTextStringBuilder> builder = services->CreateStringBuilder();
  if (!builder) return {};
  for (const TPDFPageTextRange& range : ranges) {
    if (!range.IsValid()) continue;
    const TPDFTextLineList& lines = state.TextLines(range.PageIndex);
    if (lines.IsEmpty()) continue;
    // Word index 0 is an open bound: a whole page from its start to its end.
    const TPDFPageTextPosition open = TPDFPageTextPosition::Create(0, 0);
    // WholePage overrides positions that are set; otherwise each invalid end is opened separately.
    const TPDFPageTextPosition start = range.WholePage || !range.StartPosition.IsValid() ? open : range.StartPosition;
    const TPDFPageTextPosition end = range.WholePage || !range.EndPosition.IsValid() ? open : range.EndPosition;
    services->AppendLines(*builder, start, lines, end);
  }
  // Closes the line still being built, whose text would otherwise be missing from the result.
  return builder->EndCurrentLineAndGetString();
}

// --- Image renderer ------------------------------------------------------------------

void TPDFImageRenderer::InitializePageClippingRect(TPointF p1, TPointF p2) {
  const TPDFRenderParameters* parameters = RenderParameters();
  const float s = parameters ? parameters->ScaleFactor : 0;
  // Without parameters or a positive scale the division below has no meaning, so the corners
  // passed in are used.
  if (!parameters || !(s > 0)) {
    TPDFGraphicsDevice::InitializePageClippingRect(p1, p2);
    return;
  }
  // The corners of the render rectangle in the page space the base maps to the device.
  const TPointF offset = BoundsOffset();
  const TRect& r = parameters->Rect;
  // Undoes offset and scale, with y reversed because the device counts down and the page up. For a
  // rectangle of 200 by 100 at zero, an offset of (-50, 700) and scale 2, the corners are (25,
  // 350) and (125, 300).
  TPDFGraphicsDevice::InitializePageClippingRect(TPointF((float(r.Left) - offset.X) / s, (offset.Y - float(r.Top)) / s),
                                                 TPointF((float(r.Right) - offset.X) / s, (offset.Y - float(r.Bottom)) / s));
}

}  // namespace pdf

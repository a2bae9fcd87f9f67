#pragma once
// What the viewer can select and how a selection answers: the text caret,
// the selection objects (an image area, a text highlight, a text selection)
// and the renderer that cuts a selected image out of its page.
//
// A selection object knows its kind by its hit code (image 2, highlight
// 8192, text selection 16384), answers whether a page point lies in it, and
// whether another selection is the same one (so replacing a selection by an
// equal one repaints nothing). Text ranges use the recognised text of the
// viewer's document state: word indexes from 1, offsets inside a word.
//
// TPDFImageSelection::AsBitmap renders the page with TPDFImageRenderer, a
// graphics device that draws the page's images only (no text, no paths, no
// shadings, no clipping paths) on white, at the image's own resolution and
// turned as the view shows the page (its /Rotate and the view rotation).
// The render bitmap stays within the engine's pixel limits; beyond them, or
// for an image rectangle narrower than 0.001 pt, there is no bitmap.
//
// Main thread only.

#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_recognized_content.h"
#include "pdf/render/pdf_rendering_interpreter.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace pdf {

class TPDFCustomViewer;
class TPDFImage;
class TFolivexerDocumentState;

using TPDFSelectionColor = uint32_t;

// --- Caret ---------------------------------------------------------------------------

// The point far outside every page that stands for "no point".
constexpr TPointF PDFInvalidPoint{-1e30f, -1e30f};

struct TPDFDocumentCaretViewData {
  float Angle = -1;   // radians, the line's
  float Height = -1;  // page units
  TPointF TopLeft = PDFInvalidPoint;
  static TPDFDocumentCaretViewData Invalid() { return {}; }
  bool operator==(const TPDFDocumentCaretViewData&) const = default;
};

struct TPDFDocumentCaret {
  TPDFTextPosition Position;
  TPointF StartCoordinates = PDFInvalidPoint;
  TPDFDocumentCaretViewData ViewData;
  static TPDFDocumentCaret Invalid() { return {}; }
  // A valid position and a positive height.
  bool IsUsable() const { return Position.IsValid() && ViewData.Height > 0; }
  bool IsSame(const TPDFDocumentCaret& other) const {
    return Position.Same(other.Position) && StartCoordinates == other.StartCoordinates && ViewData == other.ViewData;
  }
};

// --- Selection objects ---------------------------------------------------------------

struct TPDFSelectionHitCode {
  static constexpr int32_t Image = 2;
  static constexpr int32_t TextHighlight = 8192;
  static constexpr int32_t TextSelection = 16384;
};

class TPDFCustomSelection {
 public:
  TPDFCustomSelection(TPDFSelectionColor backColor, TPDFSelectionColor frameColor)
      : FBackColor(backColor), FFrameColor(frameColor) {}
  virtual ~TPDFCustomSelection() = default;
  TPDFCustomSelection(const TPDFCustomSelection&) = delete;
  TPDFCustomSelection& operator=(const TPDFCustomSelection&) = delete;

  TPDFSelectionColor BackColor() const { return FBackColor; }
  TPDFSelectionColor FrameColor() const { return FFrameColor; }
  virtual bool Contains(const TPDFPagePoint& /*point*/) const { return false; }
  virtual int32_t HitCode() const = 0;
  // Given and of the same kind.
  virtual bool IsEqual(const TPDFCustomSelection* selection) const {
    return selection && selection->HitCode() == HitCode();
  }

 private:
  TPDFSelectionColor FBackColor;
  TPDFSelectionColor FFrameColor;
};

// A rectangle (page space, either y order) with left <= right and bottom <= top as min/max.
TRectF PDFNormalizeRect(const TRectF& rect);
// Whether the rectangles (normalised) share an area.
bool PDFRectsIntersect(const TRectF& a, const TRectF& b);
// The common part of two normalised rectangles (empty when none).
TRectF PDFIntersectRects(const TRectF& a, const TRectF& b);

class TPDFImageSelection : public TPDFCustomSelection {
 public:
  // `clipRect` the selected part (page space; empty: the whole image), `bounds` the image's page rectangle.
  TPDFImageSelection(TPDFCustomViewer* viewer, const TRectF& clipRect, const TPDFPageRect& bounds, QString id,
                     TPDFSelectionColor frameColor, TPDFSelectionColor backColor);
  int32_t HitCode() const override { return TPDFSelectionHitCode::Image; }
  // Same page; left and top inclusive, right and bottom exclusive (in the normalised bounds, y down as x).
  bool Contains(const TPDFPagePoint& point) const override;
  // Image rectangles and bounds equal within 0.0001, same page.
  bool IsEqual(const TPDFCustomSelection* selection) const override;
  // The image rectangle cut by the clip rectangle when one is set, normalised.
  TRectF Bounds() const;
  const TPDFPageRect& ImageBounds() const { return FImageBounds; }
  const TRectF& ClipRect() const { return FClipRect; }
  const QString& ID() const { return FID; }
  // The recognised image of the page with the identifier (only while extraction is allowed); nullptr when none.
  TPDFImage* Bitmap() const;
  // The selected area rendered at the image's resolution as the view shows
  // the page; null when it cannot be made (reason logged).
  QImage AsBitmap() const;
  // What AsBitmap computes: the scale (pixels per point), the size of the
  // render bitmap and where it lies on the page rendered whole; false (with
  // the reason) when there is none.
  bool BitmapGeometry(double& scale, TSize& size, TPointF& origin, QString& reason) const;

 private:
  TPDFCustomViewer* FViewer;
  QString FID;
  TPDFPageRect FImageBounds;
  TRectF FClipRect;
};

class TPDFTextHighlight : public TPDFCustomSelection {
 public:
  TPDFTextHighlight(TPDFSelectionColor backColor, TPDFPageTextRanges ranges, TPDFCustomViewer* viewer,
                    TPDFSelectionColor frameColor);
  int32_t HitCode() const override { return TPDFSelectionHitCode::TextHighlight; }
  bool Contains(const TPDFPagePoint& point) const override;
  // Only a text selection can be equal: same ranges in order.
  bool IsEqual(const TPDFCustomSelection* selection) const override;
  const TPDFPageTextRanges& Ranges() const { return FRanges; }
  // The rectangles (page space, normalised) of the ranges on the page, made
  // on first request; nullptr when there are none.
  const std::vector<TRectF>* GetPageRects(int32_t pageIndex) const;
  // Removes every range equal to `range`; true when any went.
  bool RemoveRange(const TPDFPageTextRange& range);

 protected:
  TPDFCustomViewer* Viewer() const { return FViewer; }

 private:
  TPDFPageTextRanges FRanges;
  TPDFCustomViewer* FViewer;
  mutable std::map<int32_t, std::vector<TRectF>> FRects;
  mutable std::map<int32_t, bool> FRectsMade;
};

class TPDFTextSelection : public TPDFTextHighlight {
 public:
  using TPDFTextHighlight::TPDFTextHighlight;
  int32_t HitCode() const override { return TPDFSelectionHitCode::TextSelection; }
  bool IsEqual(const TPDFCustomSelection* selection) const override;
  // The text of the ranges (made once).
  const QString& Text() const;

 private:
  mutable QString FText;
  mutable bool FConverted = false;
};

// The text of the ranges in order from the state's recognised lines (a
// whole-page range: the page's text).
QString PDFTextOfRanges(TFolivexerDocumentState& state, const TPDFPageTextRanges& ranges);

// --- The image renderer --------------------------------------------------------------

// A graphics device that paints only a page's images (and forms), on white,
// without clipping paths; the page clip is the render rectangle.
class TPDFImageRenderer : public TPDFGraphicsDevice {
 public:
  using TPDFGraphicsDevice::TPDFGraphicsDevice;
  void BeginText() override {}
  void EndText() override {}
  void DrawShading(TPDFReferencedObject* /*shading*/) override {}
  void FillPaths(bool /*nonZeroWindingRule*/) override {}
  void SetTextMatrix(const TPDFTransformationMatrix& /*matrix*/) override {}
  void StrokePaths() override {}

 protected:
  void IntersectClip() override {}
  void DrawString(const TPDFStringData& /*data*/) override {}
  void InitializePageClippingRect(TPointF p1, TPointF p2) override;
};

}  // namespace pdf

/*
 * Connects the viewer to its text search: it hands the search a page list and a start page, passes
 * progress, state and step reports on to the viewer, and turns what was found into highlights and
 * a selected match that is scrolled into view. Selecting goes through Selection(), which is a
 * replacement set with SetSelection or else this object itself. PageRects gives the rectangles
 * both for scrolling to a match and for painting, from the viewer's text lines where there are
 * some and otherwise from recognised content kept in FContents. That cache is keyed by page index
 * alone, so ForgetPageContents has to run when the document changes.
 */
#include "pdf/viewer/folivexer_viewer_search.h"

#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/text/pdf_recognized_text.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_find_panel.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "pdf/viewer/folivexer_selection.h"
#include "pdf/viewer/pdf_selection.h"

#include <QApplication>
#include <QMessageBox>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// The axis-parallel box around an oriented rectangle.
TRectF BoxOf(const TPDFOrientedRect& r) {
  // All four corners are needed, since in a turned rectangle a different corner can be the extreme
  // on each side. Starting from the first corner, not from zeros, keeps the page origin out of the
  // box.
  const TPointF corners[] = {r.GetTopLeft(), r.GetTopRight(), r.GetBottomRight(), r.GetBottomLeftCorner()};
  float left = corners[0].X, right = corners[0].X, top = corners[0].Y, bottom = corners[0].Y;
  for (const TPointF& p : corners) {
    left = std::min(left, p.X);
    right = std::max(right, p.X);
    top = std::min(top, p.Y);
    bottom = std::max(bottom, p.Y);
  }
  return {left, top, right, bottom};
}

// An empty operand is passed over, so callers can start from a default box and add to it. Without
// that the default box's own coordinates would stretch the result: empty joined with {10, 20, 30,
// 40} must stay {10, 20, 30, 40}.
TRectF Union(const TRectF& a, const TRectF& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

}  // namespace

std::vector<TRectF> FolivexerTextRangeRects(const TPDFTextLineList& lines, const TPDFPageTextRange& range) {
  std::vector<TRectF> rects;
  if (!range.IsValid()) return rects;
  for (int32_t l = 0; l < lines.Count(); ++l) {
    const TPDFRecognizedTextLine* line = lines.Items(l);
    if (!line) continue;
    for (int32_t w = 0; w < line->WordCount(); ++w) {
      const auto* word = dynamic_cast<const TPDFTextWord*>(line->Word(w));
      if (!word) continue;
      const int32_t index = word->Index();
      const TPDFTextCharacters& characters = word->GetCharacters();
      // The covered characters are [from, to), the whole word unless it holds one end of the
      // range.
      int32_t from = 0, to = int32_t(characters.size());
      if (!range.WholePage) {
        // For a range from word 3, offset 2 to word 5, offset 4, word 3 gives its characters from
        // 2 on, word 4 all of them, and word 5 characters 0 to 3.
        if (index < range.StartPosition.WordIndex || index > range.EndPosition.WordIndex) continue;
        if (index == range.StartPosition.WordIndex) from = std::max(range.StartPosition.Offset, 0);
        // The end offset is exclusive and cut to the word's length. When start and end lie in the
        // same word both limits apply, so offsets 2 and 5 leave characters 2, 3 and 4.
        if (index == range.EndPosition.WordIndex) to = std::min(range.EndPosition.Offset, to);
      }
      TRectF box;
      for (int32_t c = from; c < to; ++c) box = Union(box, BoxOf(characters[size_t(c)].Bounds));
      // One rectangle per word, not joined along the line; a word with no covered character adds
      // none.
      if (!box.IsEmpty()) rects.push_back(box);
    }
  }
  return rects;
}

// --- Answers to the text search ------------------------------------------------------

TPDFPageList* TFolivexerViewerTextSearchHost::SearchDocument() const {
  // While a document is being cleared it may still count as loaded, hence the second test; nullptr
  // tells the search that there is nothing to search.
  return FViewer.IsDocumentLoaded() && !FViewer.IsDocumentClearing() ? FViewer.GetPageList() : nullptr;
}

int32_t TFolivexerViewerTextSearchHost::SearchStartPageIndex() const { return FViewer.CurrentPageIndex(); }

bool TFolivexerViewerTextSearchHost::HighlightSearchResults() const {
  return FViewer.OptionsFindPanel().HighlightSearchResults();
}

void TFolivexerViewerTextSearchHost::SearchProgress(int32_t pageIndex, int32_t percent) {
  // Never pumps events: the viewer stays as it is until the search returns.
  if (FViewer.OnSearchProgress) FViewer.OnSearchProgress(*FViewer.Document(), pageIndex, percent);
}

void TFolivexerViewerTextSearchHost::SearchStateChanged() { FViewer.SearchStateChanged(); }

void TFolivexerViewerTextSearchHost::SearchResultsCollected(const TPDFPageTextRanges& ranges) {
  // The update bracket makes clearing and adding one change to the viewer. Clear empties the whole
  // collection, so highlights that did not come from a search go too.
  FViewer.BeginUpdate();
  FViewer.Highlights().Clear();
  // Both colours stay at the default marker; DrawPage resolves them against the painter's
  // highlight colours, so a later change of look still takes effect.
  FViewer.Highlights().Add(ranges, FolivexerDefaultColor, FolivexerDefaultColor);
  FViewer.EndUpdate();
}

void TFolivexerViewerTextSearchHost::SelectFoundRange(const TPDFPageTextRange& range) {
  Selection().SelectText(range, true);
}

void TFolivexerViewerTextSearchHost::SearchStepDone(int32_t found, int32_t pageIndex,
                                                    TPDFDocumentTextSearchStatus status) {
  if (FViewer.OnSearchStep) FViewer.OnSearchStep(FViewer, found, pageIndex, status);
}

void TFolivexerViewerTextSearchHost::ShowSearchMessage(const QString& text) {
  // A handler replaces the message box altogether; without one the box blocks here until it is
  // closed.
  if (FViewer.OnShowSearchMessage) {
    FViewer.OnShowSearchMessage(FViewer, text);
    return;
  }
  QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                  FViewer.window());
  box.setObjectName(QStringLiteral("FolivexerTextSearchMessage"));
  // By default Qt guesses the format from the content, and text that looks like markup would be
  // rendered instead of shown as written.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
}

void TFolivexerViewerTextSearchHost::SearchEndedWithoutMatch() {
  if (FViewer.IsFindPanelVisible()) FViewer.FindPanel().Controller().FocusEdit();
  Selection().ClearSelection();
}

// --- The viewer's own keeping of the match -------------------------------------------

std::vector<TRectF> TFolivexerViewerTextSearchHost::PageRects(const TPDFPageTextRanges& ranges,
                                                               int32_t pageIndex) const {
  TFolivexerDocumentState* state = FViewer.FolivexerDocumentState();
  if (!state || pageIndex < 0 || pageIndex >= FViewer.PageCount()) return {};
  // Filtered before any text is asked for, so that a page without ranges costs no text
  // recognition; DrawPage comes through here for each highlight.
  TPDFPageTextRanges onPage;
  for (const TPDFPageTextRange& range : ranges)
    if (range.PageIndex == pageIndex && range.IsValid()) onPage.push_back(range);
  if (onPage.empty()) return {};
  const TPDFTextLineList& lines = state->TextLines(pageIndex);
  if (lines.Count() > 0) {
    // The rectangles a text selection of the same ranges has (runs of a line joined).
    TPDFTextHighlight shape(0, onPage, &FViewer, 0);
    // The pointer leads into the local highlight's own cache, so the rectangles are copied out
    // before it is destroyed.
    const std::vector<TRectF>* rects = shape.GetPageRects(pageIndex);
    return rects ? *rects : std::vector<TRectF>{};
  }
  // With text selection off the viewer's page contents hold no text: the
  // page's own recognised content (as the search read it) gives the boxes.
  std::vector<TRectF> result;
  if (std::shared_ptr<TPDFRecognizedContent> content = PageContent(pageIndex))
    for (const TPDFPageTextRange& range : onPage)
      for (const TRectF& r : FolivexerTextRangeRects(content->TextLines(), range)) result.push_back(r);
  return result;
}

std::vector<TRectF> TFolivexerViewerTextSearchHost::ViewerRects(const TPDFPageTextRange& range) const {
  std::vector<TRectF> result;
  for (const TRectF& r : PageRects({range}, range.PageIndex))
    result.push_back(FViewer.PageToViewerRect(range.PageIndex, r));
  return result;
}

std::shared_ptr<TPDFRecognizedContent> TFolivexerViewerTextSearchHost::PageContent(int32_t pageIndex) const {
  // A null content is kept like any other, so a page that gave nothing is not read again while its
  // entry remains.
  for (const auto& [index, content] : FContents)
    if (index == pageIndex) return content;
  TPDFPageList* pages = FViewer.GetPageList();
  if (!pages || pageIndex < 0 || pageIndex >= pages->Count()) return nullptr;
  std::shared_ptr<TPDFRecognizedContent> content = PDFGetRecognizedContent(pages->GetPage(pageIndex), true);
  // A few pages are kept (those in view), the oldest going first.
  FContents.emplace_back(pageIndex, content);
  // Order is that of reading, and a hit does not move an entry: the ninth page read pushes out the
  // first, however recently that was used. Callers hold a shared_ptr, so content in use survives
  // the removal.
  if (FContents.size() > 8) FContents.erase(FContents.begin());
  return content;
}

std::unique_ptr<TFolivexerHighlight> TFolivexerViewerTextSearchHost::CreateHighlight(
    const TPDFPageTextRanges& ranges, TFolivexerAlphaColor backColor, TFolivexerAlphaColor frameColor) {
  // The controller's own result serves only as a yes or no; the highlight handed back is built
  // here from the same arguments.
  if (!FViewer.Controller().SelectionController().CreateHighlight(ranges, backColor, frameColor)) return nullptr;
  return std::make_unique<TFolivexerHighlight>(ranges, backColor, frameColor);
}

void TFolivexerViewerTextSearchHost::SelectText(const TPDFPageTextRange& range, bool makeVisible) {
  if (!range.IsValid()) return;
  // Stays set even when no selection arises below, so SelectedRange() still names the match.
  FSelectedRange = range;
  FViewer.Selection().SelectText(range, makeVisible);
  // If a selection arose, the viewer's SelectText was already told to make it visible, and
  // scrolling again is not needed.
  if (!makeVisible || !FViewer.Selection().IsEmpty()) return;
  // No selection arose (text selection off): the match is still shown.
  TRectF box;
  // A match that runs over several lines has several rectangles; their union brings all of it into
  // view at once.
  for (const TRectF& r : ViewerRects(range)) box = Union(box, r);
  if (!box.IsEmpty()) {
    FViewer.Controller().MakeRectVisible(box, 1, false);
  } else {
    // Without rectangles the position on the page is unknown, so the page itself is the nearest
    // target.
    FViewer.Controller().GoToPage(range.PageIndex, true);
  }
}

void TFolivexerViewerTextSearchHost::ForgetPageContents() { FContents.clear(); }

void TFolivexerViewerTextSearchHost::ClearSelection() {
  FSelectedRange = TPDFPageTextRange::Invalid();
  FViewer.Selection().Clear();
}

void TFolivexerViewerTextSearchHost::DrawPage(QPainter& painter, int32_t pageIndex) {
  if (pageIndex < 0 || pageIndex >= FViewer.PageCount()) return;
  const TFolivexerHighlights& highlights = FViewer.Highlights();
  const TFolivexerDefaultBoolean visible = highlights.Visible();
  // The default setting ties the highlights to the find panel: they show while it is open and
  // vanish with it. An explicit bTrue shows them regardless.
  const bool shown = visible == TFolivexerDefaultBoolean::bTrue ||
                     (visible == TFolivexerDefaultBoolean::bDefault && FViewer.IsFindPanelVisible());
  if (!shown || highlights.Count() == 0) return;
  const TIRect pageBounds = FViewer.Pages()[pageIndex].Bounds();
  const TFolivexerPainter& look = FViewer.Painter();
  // Grown by the document state's scale (the zoom with the screen's scaling), as the selection is.
  const TFolivexerCustomDocumentState* state = FViewer.DocumentState();
  const double grow = state ? double(state->ScaleFactor().X) : 1.0;
  // What the text selection covers on this page is not drawn twice: a
  // highlight shows only where it differs from the selection.
  const auto* selection = dynamic_cast<const TPDFTextSelection*>(FViewer.Selection().SelectionObject());
  const std::vector<TRectF>* selected = selection && selection->HitCode() == TPDFSelectionHitCode::TextSelection
                                            ? selection->GetPageRects(pageIndex)
                                            : nullptr;
  QPainterPath selectedShape;
  if (selected) {
    std::vector<TRectF> viewerRects;
    // Mapping to viewer coordinates can leave the edges in reverse order, so they are sorted
    // before a shape is made of them.
    for (const TRectF& r : *selected) viewerRects.push_back(PDFNormalizeRect(FViewer.PageToViewerRect(pageIndex, r)));
    // Built with the same growth as the highlight shapes below; with another one the subtraction
    // would leave slivers along the edges.
    selectedShape = FolivexerTextRangeShape(viewerRects, grow);
  }
  for (int32_t i = 0; i < highlights.Count(); ++i) {
    const TFolivexerHighlight& item = highlights.Items(i);
    std::vector<TRectF> rects;
    for (const TRectF& r : PageRects(item.Ranges(), pageIndex))
      rects.push_back(PDFNormalizeRect(FViewer.PageToViewerRect(pageIndex, r)));
    if (rects.empty()) continue;
    QPainterPath shape = FolivexerTextRangeShape(rects, grow);
    // A highlight lying wholly under the selection ends up as an empty path, one partly under it
    // keeps the rest.
    if (!selectedShape.isEmpty()) shape = shape.subtracted(selectedShape);
    FolivexerFillShape(painter, shape, pageBounds, FolivexerResolveColor(item.FrameColor(), look.HighlightFrameColor()),
                       FolivexerResolveColor(item.BackColor(), look.HighlightBackColor()));
  }
}

}  // namespace pdf

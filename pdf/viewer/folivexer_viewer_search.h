#pragma once
// How the viewer answers its text search (folivexer_text_search.h): the
// document, the page to start from, OnSearchProgress, the find panel's
// buttons, the message of a search that found nothing more, and the match
// selected and scrolled into view.
//
// Selecting a match goes through IFolivexerSearchSelection: by default the
// viewer's selection (Selection().SelectText, made visible); with text
// selection off (no selection object arises) the match is still scrolled
// into view. Highlights are built by the selection controller's rule.
//
// Also here: the rectangles of a text range on its page (from the words'
// characters) and the drawing of the highlights and of that match.
//
// Main thread only.

#include "pdf/viewer/folivexer_text_search.h"

#include <QPainter>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace pdf {

class TPDFCustomViewer;

// Selecting a found range (the viewer's selection).
class IFolivexerSearchSelection {
 public:
  virtual ~IFolivexerSearchSelection() = default;
  // Selects the valid range; with `makeVisible` scrolls it into view.
  virtual void SelectText(const TPDFPageTextRange& range, bool makeVisible) = 0;
  virtual void ClearSelection() = 0;
};

// The page rectangles (page space) of the characters a range covers.
std::vector<TRectF> FolivexerTextRangeRects(const TPDFTextLineList& lines,
                                            const TPDFPageTextRange& range);

class TFolivexerViewerTextSearchHost : public IFolivexerTextSearchHost,
                                       public IFolivexerSearchSelection,
                                       public IFolivexerHighlightBuilder {
 public:
  explicit TFolivexerViewerTextSearchHost(TPDFCustomViewer& viewer) : FViewer(viewer) {}

  // nullptr: the viewer's selection.
  void SetSelection(IFolivexerSearchSelection* selection) { FSelection = selection; }
  IFolivexerSearchSelection& Selection() { return FSelection ? *FSelection : *this; }
  // The match selected last (invalid after a search without one and after clearing).
  const TPDFPageTextRange& SelectedRange() const { return FSelectedRange; }
  void ForgetSelectedRange() { FSelectedRange = TPDFPageTextRange::Invalid(); }
  // The page contents read for highlights go (the document changes or goes).
  void ForgetPageContents();

  // IFolivexerTextSearchHost
  TPDFPageList* SearchDocument() const override;
  int32_t SearchStartPageIndex() const override;
  bool HighlightSearchResults() const override;
  void SearchProgress(int32_t pageIndex, int32_t percent) override;
  void SearchStateChanged() override;
  void SearchResultsCollected(const TPDFPageTextRanges& ranges) override;
  void SelectFoundRange(const TPDFPageTextRange& range) override;
  void SearchStepDone(int32_t found, int32_t pageIndex, TPDFDocumentTextSearchStatus status) override;
  void ShowSearchMessage(const QString& text) override;
  void SearchEndedWithoutMatch() override;

  // IFolivexerHighlightBuilder: the selection controller's highlight rule.
  std::unique_ptr<TFolivexerHighlight> CreateHighlight(const TPDFPageTextRanges& ranges, TFolivexerAlphaColor backColor,
                                                       TFolivexerAlphaColor frameColor) override;

  // IFolivexerSearchSelection (through the viewer's selection)
  void SelectText(const TPDFPageTextRange& range, bool makeVisible) override;
  void ClearSelection() override;

  // The highlights (while they show) over the page, less the ranges the text selection draws.
  void DrawPage(QPainter& painter, int32_t pageIndex);
  // The range's rectangles in viewer coordinates.
  std::vector<TRectF> ViewerRects(const TPDFPageTextRange& range) const;
  // The rectangles of the ranges on the page, in page coordinates: those a
  // text selection of the same ranges has.
  std::vector<TRectF> PageRects(const TPDFPageTextRanges& ranges, int32_t pageIndex) const;

 private:
  TPDFCustomViewer& FViewer;
  IFolivexerSearchSelection* FSelection = nullptr;
  // The page's recognised content, kept for a few pages.
  std::shared_ptr<TPDFRecognizedContent> PageContent(int32_t pageIndex) const;

  TPDFPageTextRange FSelectedRange;
  mutable std::vector<std::pair<int32_t, std::shared_ptr<TPDFRecognizedContent>>> FContents;
};

}  // namespace pdf

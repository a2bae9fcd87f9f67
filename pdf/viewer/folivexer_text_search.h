#pragma once
// The viewer's text search and the highlights of its matches.
//
// TFolivexerTextSearch runs the document model's searches
// (pdf/document/pdf_text_search.h) for the viewer: the continuous search,
// which collects every match of the document on its first step, while
// OptionsFindPanel.HighlightSearchResults is on, else the sequential one.
// A step starts at the current page; a match is selected and scrolled into
// view; a search that found nothing, or came round to its first match, says
// so in a message ("Finished searching the document. ...") and leaves no
// selection. The ranges form collects every match from page 0 and neither
// selects nor tells anything.
//
// The search runs on the main thread inside the call: the progress hook
// reports each page entered to the viewer and never pumps events, so no
// input, menu or hit test runs meanwhile. The hook may raise the silent
// abort (the viewer does so when it is cleared during a search); the step
// then ends quietly with nothing selected and no message.
//
// TFolivexerHighlights keeps highlight objects built from text ranges (each
// Add a new entry, only from valid ranges) and tells the viewer of every
// change, so it repaints. When the continuous search has collected its
// matches, they become one highlight in the painter's colours.
//
// What the two ask of the viewer goes through IFolivexerTextSearchHost and
// IFolivexerHighlightBuilder, so they test as tables without a window.
// Main thread only.

#include "pdf/document/pdf_recognized_content.h"
#include "pdf/document/pdf_text_search.h"
#include "pdf/viewer/folivexer_painter.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pdf {

class TPDFPageList;

// --- Highlights ----------------------------------------------------------------------

// One highlight: its text ranges and colours (66051: the painter's highlight colours).
class TFolivexerHighlight {
 public:
  TFolivexerHighlight(TPDFPageTextRanges ranges, TFolivexerAlphaColor backColor, TFolivexerAlphaColor frameColor)
      : FRanges(std::move(ranges)), FBackColor(backColor), FFrameColor(frameColor) {}
  virtual ~TFolivexerHighlight() = default;
  const TPDFPageTextRanges& Ranges() const { return FRanges; }
  // Removes every range equal to `range` in page, start and end; true when one went.
  bool RemoveRange(const TPDFPageTextRange& range);
  TFolivexerAlphaColor BackColor() const { return FBackColor; }
  TFolivexerAlphaColor FrameColor() const { return FFrameColor; }

 private:
  TPDFPageTextRanges FRanges;
  TFolivexerAlphaColor FBackColor;
  TFolivexerAlphaColor FFrameColor;
};

// Builds highlight objects from ranges (the selection controller's text selector).
class IFolivexerHighlightBuilder {
 public:
  virtual ~IFolivexerHighlightBuilder() = default;
  // A highlight for a non-empty list of valid ranges, whatever the selection options say; else nullptr.
  virtual std::unique_ptr<TFolivexerHighlight> CreateHighlight(const TPDFPageTextRanges& ranges,
                                                               TFolivexerAlphaColor backColor,
                                                               TFolivexerAlphaColor frameColor) = 0;
};

// The builder's rule with plain highlight objects.
class TFolivexerDefaultHighlightBuilder : public IFolivexerHighlightBuilder {
 public:
  std::unique_ptr<TFolivexerHighlight> CreateHighlight(const TPDFPageTextRanges& ranges,
                                                       TFolivexerAlphaColor backColor,
                                                       TFolivexerAlphaColor frameColor) override;
};

enum class TFolivexerDefaultBoolean;

class TFolivexerHighlights {
 public:
  // `builder` not owned; nullptr: the default builder.
  explicit TFolivexerHighlights(IFolivexerHighlightBuilder* builder = nullptr);

  void SetBuilder(IFolivexerHighlightBuilder* builder) { FBuilder = builder; }
  int32_t Count() const { return int32_t(FItems.size()); }
  const TFolivexerHighlight& Items(int32_t index) const { return *FItems[size_t(index)]; }
  // The ranges of every highlight together.
  int32_t RangeCount() const;

  // A new highlight for the range (only a valid one), then OnChanged.
  void Add(const TPDFPageTextRange& range, TFolivexerAlphaColor backColor, TFolivexerAlphaColor frameColor);
  // One new highlight for all the ranges (only valid ones), then OnChanged.
  void Add(const TPDFPageTextRanges& ranges, TFolivexerAlphaColor backColor, TFolivexerAlphaColor frameColor);
  // Every range equal to `range` leaves its highlight (emptied highlights
  // stay); OnChanged only when one went.
  void Remove(const TPDFPageTextRange& range);
  // Empties the list, then OnChanged.
  void Clear();
  // bDefault after creation: shown while the find panel is visible.
  TFolivexerDefaultBoolean Visible() const { return FVisible; }
  void SetVisible(TFolivexerDefaultBoolean value);

  std::function<void()> OnChanged;

 private:
  void Changed();

  IFolivexerHighlightBuilder* FBuilder;
  TFolivexerDefaultHighlightBuilder FDefaultBuilder;
  std::vector<std::unique_ptr<TFolivexerHighlight>> FItems;
  TFolivexerDefaultBoolean FVisible;
};

// --- Text search ---------------------------------------------------------------------

// What the text search asks of the viewer.
class IFolivexerTextSearchHost {
 public:
  virtual ~IFolivexerTextSearchHost() = default;
  // The loaded document's pages; nullptr while none is loaded.
  virtual TPDFPageList* SearchDocument() const = 0;
  // The page a new search starts from.
  virtual int32_t SearchStartPageIndex() const = 0;
  virtual bool HighlightSearchResults() const = 0;
  // The viewer's OnSearchProgress; may raise EPDFAbortException to stop the search quietly.
  virtual void SearchProgress(int32_t pageIndex, int32_t percent) = 0;
  // A search began or ended (the find panel's buttons follow).
  virtual void SearchStateChanged() {}
  // The continuous search collected every match: they become the highlights.
  virtual void SearchResultsCollected(const TPDFPageTextRanges& /*ranges*/) {}
  // Selects the range and scrolls it into view.
  virtual void SelectFoundRange(const TPDFPageTextRange& range) = 0;
  // After a step: how many ranges it found (1 for a step, all the
  // document's for the continuous search's first), the page of the selected
  // match (-1 when none) and the status; before any message.
  virtual void SearchStepDone(int32_t /*found*/, int32_t /*pageIndex*/, TPDFDocumentTextSearchStatus /*status*/) {}
  // Shows the message (an information box by default).
  virtual void ShowSearchMessage(const QString& text) = 0;
  // After the message: the find panel's edit takes the focus when the panel shows; the selection goes.
  virtual void SearchEndedWithoutMatch() = 0;
};

class TFolivexerTextSearch {
 public:
  explicit TFolivexerTextSearch(IFolivexerTextSearchHost& host);
  ~TFolivexerTextSearch();
  TFolivexerTextSearch(const TFolivexerTextSearch&) = delete;
  TFolivexerTextSearch& operator=(const TFolivexerTextSearch&) = delete;

  // Searches `text` with the options stored last; nothing without a document.
  void Find(const QString& text, TPDFDocumentTextSearchResult& result);
  // Stores text and options, then searches.
  void Find(const QString& text, const TPDFDocumentTextSearchOptions& options, TPDFDocumentTextSearchResult& result);
  // Stores text and options; every match from page 0 (the continuous search
  // restarted); nothing selected, nothing told.
  void Find(const QString& text, const TPDFDocumentTextSearchOptions& options, TPDFPageTextRanges& foundRanges);
  // A search runs (inside a Find).
  bool IsSearching() const { return FLockCount > 0; }
  // The active search starts afresh at the current page next time.
  void Reset();
  // The search under way stops at its next progress report (silently: no
  // selection, no message). Nothing when none runs.
  void RequestAbort();
  // The last search was stopped by its progress hook.
  bool Aborted() const { return FAborted; }

  const QString& SearchString() const { return FSearchString; }
  const TPDFDocumentTextSearchOptions& Options() const { return FOptions; }

  static QString NoMatchesText();
  static QString NoMoreMatchesText();

 private:
  TPDFDocumentSequentialTextSearch& ActiveSearch();
  void BeginSearch();
  void EndSearch();
  void DoFind(TPDFDocumentTextSearchResult& result);
  void Progress(int32_t pageIndex, int32_t percent);

  IFolivexerTextSearchHost& FHost;
  int32_t FLockCount = 0;
  TPDFDocumentTextSearchOptions FOptions;
  QString FSearchString;
  std::unique_ptr<TPDFDocumentContinuousTextSearch> FAdvancedTextSearch;
  std::unique_ptr<TPDFDocumentSequentialTextSearch> FTextSearch;
  // The continuous search completed in the step under way.
  bool FCollected = false;
  bool FAborted = false;
  bool FAbortRequested = false;
};

}  // namespace pdf

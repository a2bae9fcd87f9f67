/*
 * Keeps the highlight list and runs the viewer's text searches, reporting both through callbacks.
 * DoFind picks a search object, runs it between BeginSearch and EndSearch, then tells the host
 * about collected ranges, the step and finally the selection or the message. FLockCount marks a
 * running search and turns away a second Find made from a host callback. An abort travels as an
 * exception from Progress through the search, with FAborted left behind to tell DoFind why it
 * ended.
 */
#include "pdf/viewer/folivexer_text_search.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_texts.h"

#include <algorithm>

namespace pdf {

// --- Highlights ----------------------------------------------------------------------

bool TFolivexerHighlight::RemoveRange(const TPDFPageTextRange& range) {
  const auto same = [&range](const TPDFPageTextRange& r) {
    return r.PageIndex == range.PageIndex && r.StartPosition.IsSame(range.StartPosition) &&
           r.EndPosition.IsSame(range.EndPosition);
  };
  // remove_if only moves the kept ranges forward in their order; the erase below is what shortens
  // the list.
  const auto it = std::remove_if(FRanges.begin(), FRanges.end(), same);
  if (it == FRanges.end()) return false;
  FRanges.erase(it, FRanges.end());
  return true;
}

std::unique_ptr<TFolivexerHighlight> TFolivexerDefaultHighlightBuilder::CreateHighlight(
    const TPDFPageTextRanges& ranges, TFolivexerAlphaColor backColor, TFolivexerAlphaColor frameColor) {
  if (ranges.empty()) return nullptr;
  // One invalid range rejects the whole list: of three ranges with one bad, none is highlighted.
  for (const TPDFPageTextRange& r : ranges)
    if (!r.IsValid()) return nullptr;
  return std::make_unique<TFolivexerHighlight>(ranges, backColor, frameColor);
}

TFolivexerHighlights::TFolivexerHighlights(IFolivexerHighlightBuilder* builder)
    : FBuilder(builder), FVisible(TFolivexerDefaultBoolean::bDefault) {}

int32_t TFolivexerHighlights::RangeCount() const {
  int32_t n = 0;
  for (const auto& item : FItems) n += int32_t(item->Ranges().size());
  return n;
}

void TFolivexerHighlights::Changed() {
  if (OnChanged) OnChanged();
}

void TFolivexerHighlights::Add(const TPDFPageTextRange& range, TFolivexerAlphaColor backColor,
                               TFolivexerAlphaColor frameColor) {
  if (!range.IsValid()) return;
  Add(TPDFPageTextRanges{range}, backColor, frameColor);
}

void TFolivexerHighlights::Add(const TPDFPageTextRanges& ranges, TFolivexerAlphaColor backColor,
                               TFolivexerAlphaColor frameColor) {
  // The builder is looked up on every Add, so SetBuilder affects later highlights and leaves
  // existing ones alone.
  IFolivexerHighlightBuilder& builder = FBuilder ? *FBuilder : FDefaultBuilder;
  std::unique_ptr<TFolivexerHighlight> highlight = builder.CreateHighlight(ranges, backColor, frameColor);
  if (!highlight) return;
  FItems.push_back(std::move(highlight));
  Changed();
}

void TFolivexerHighlights::Remove(const TPDFPageTextRange& range) {
  bool removed = false;
  // RemoveRange stands left of the || so that it runs for every highlight; the other way round,
  // the first hit would skip the rest.
  for (auto& item : FItems) removed = item->RemoveRange(range) || removed;
  if (removed) Changed();
}

void TFolivexerHighlights::Clear() {
  FItems.clear();
  Changed();
}

void TFolivexerHighlights::SetVisible(TFolivexerDefaultBoolean value) {
  if (FVisible == value) return;
  FVisible = value;
  Changed();
}

// --- Text search ---------------------------------------------------------------------

TFolivexerTextSearch::TFolivexerTextSearch(IFolivexerTextSearchHost& host)
    : FHost(host),
      FAdvancedTextSearch(std::make_unique<TPDFDocumentContinuousTextSearch>()),
      FTextSearch(std::make_unique<TPDFDocumentSequentialTextSearch>()) {
  // The lock test ties completion to a Find in progress, and DoFind reads the flag once the search
  // has returned.
  FAdvancedTextSearch->OnComplete = [this] {
    // Only the active search's collection becomes the highlights.
    if (FLockCount > 0 && FHost.HighlightSearchResults()) FCollected = true;
  };
}

TFolivexerTextSearch::~TFolivexerTextSearch() = default;

QString TFolivexerTextSearch::NoMatchesText() { return FolivexerText("sFolivexerTextSearchingNoMatchesFoundMessage"); }

QString TFolivexerTextSearch::NoMoreMatchesText() { return FolivexerText("sFolivexerTextSearchingCompleteMessage"); }

TPDFDocumentSequentialTextSearch& TFolivexerTextSearch::ActiveSearch() {
  TPDFDocumentSequentialTextSearch& search =
      FHost.HighlightSearchResults() ? static_cast<TPDFDocumentSequentialTextSearch&>(*FAdvancedTextSearch)
                                     : *FTextSearch;
  // Set again on each step, because the ranges form of Find puts its own hook on the continuous
  // search.
  search.OnProgress = [this](TPDFPageList*, int32_t pageIndex, int32_t percent) { Progress(pageIndex, percent); };
  return search;
}

void TFolivexerTextSearch::Progress(int32_t pageIndex, int32_t percent) {
  try {
    if (FAbortRequested) throw EPDFAbortException();
    FHost.SearchProgress(pageIndex, percent);
    // Tested again because the host may call RequestAbort from inside SearchProgress; the stop
    // then takes effect at this page and not at the next report.
    if (FAbortRequested) throw EPDFAbortException();
  } catch (const EPDFAbortException&) {
    FAborted = true;
    throw;
  }
}

void TFolivexerTextSearch::RequestAbort() {
  if (IsSearching()) FAbortRequested = true;
}

void TFolivexerTextSearch::Reset() {
  FAdvancedTextSearch->Clear();
  FTextSearch->Clear();
}

void TFolivexerTextSearch::BeginSearch() {
  // Old flags are cleared before the host hears of the start, so an abort requested from
  // SearchStateChanged survives and stops the search at its first report.
  if (FLockCount == 0) FAborted = FAbortRequested = false;
  if (FLockCount++ == 0) FHost.SearchStateChanged();
}

void TFolivexerTextSearch::EndSearch() {
  // The count drops before the call, so IsSearching is already false when the host updates its
  // state.
  if (--FLockCount == 0) FHost.SearchStateChanged();
}

void TFolivexerTextSearch::Find(const QString& text, TPDFDocumentTextSearchResult& result) {
  FSearchString = text;
  DoFind(result);
}

void TFolivexerTextSearch::Find(const QString& text, const TPDFDocumentTextSearchOptions& options,
                                TPDFDocumentTextSearchResult& result) {
  FSearchString = text;
  FOptions = options;
  DoFind(result);
}

void TFolivexerTextSearch::DoFind(TPDFDocumentTextSearchResult& result) {
  // The result is emptied before the early return, so a refused search never hands back an earlier
  // match. The text and options have been stored by then all the same.
  result = {};
  TPDFPageList* document = FHost.SearchDocument();
  if (!document || IsSearching()) return;
  TPDFDocumentSequentialTextSearch& search = ActiveSearch();
  const bool continuous = &search == FAdvancedTextSearch.get();
  FCollected = false;
  BeginSearch();
  try {
    result = search.Find(document, FSearchString, FOptions, FHost.SearchStartPageIndex());
  } catch (...) {
    EndSearch();
    throw;
  }
  // Copied before EndSearch, whose SearchStateChanged may start another search and clear FAborted.
  const bool aborted = FAborted;
  if (aborted) search.Clear();
  EndSearch();
  if (aborted) {
    result = {};
    return;
  }
  const bool collected = FCollected && continuous;
  FCollected = false;
  // A plain step counts 1 or 0. If the continuous search has just collected 7 ranges, found
  // becomes 7 although a single match is selected; a later step without a new collection reports 1
  // again.
  int32_t found = result.Status == TPDFDocumentTextSearchStatus::tssFound ? 1 : 0;
  if (collected) {
    const TPDFPageTextRanges ranges = FAdvancedTextSearch->FoundRanges();
    found = int32_t(ranges.size());
    FHost.SearchResultsCollected(ranges);
  }
  if (result.Status == TPDFDocumentTextSearchStatus::tssFound) {
    FHost.SearchStepDone(found, result.Range.PageIndex, result.Status);
    FHost.SelectFoundRange(result.Range);
    return;
  }
  FHost.SearchStepDone(0, -1, result.Status);
  // Every status other than tssFound and tssNotFound gets the "no more matches" text.
  FHost.ShowSearchMessage(result.Status == TPDFDocumentTextSearchStatus::tssNotFound ? NoMatchesText()
                                                                                      : NoMoreMatchesText());
  FHost.SearchEndedWithoutMatch();
}

void TFolivexerTextSearch::Find(const QString& text, const TPDFDocumentTextSearchOptions& options,
                                TPDFPageTextRanges& foundRanges) {
  foundRanges.clear();
  FSearchString = text;
  FOptions = options;
  TPDFPageList* document = FHost.SearchDocument();
  if (!document || IsSearching()) return;
  // The continuous search is used here whatever HighlightSearchResults says, and is cleared first
  // so that collecting starts anew at page 0.
  FAdvancedTextSearch->Clear();
  FAdvancedTextSearch->OnProgress = [this](TPDFPageList*, int32_t pageIndex, int32_t percent) {
    Progress(pageIndex, percent);
  };
  BeginSearch();
  try {
    (void)FAdvancedTextSearch->Find(document, text, options, 0);
  } catch (...) {
    FAdvancedTextSearch->Clear();
    EndSearch();
    throw;
  }
  // The collection is the caller's: it does not become the highlights.
  FCollected = false;
  // The ranges are taken before the Clear that follows; after an abort the caller's list stays
  // empty, with no partial matches.
  if (!FAborted) foundRanges = FAdvancedTextSearch->FoundRanges();
  // The next step searches afresh from the current page.
  FAdvancedTextSearch->Clear();
  EndSearch();
}

}  // namespace pdf

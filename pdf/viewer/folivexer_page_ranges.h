#pragma once
// Page-range texts ("1,3,5-12") and the choice of pages the rotate-pages
// dialog turns.
//
// ParsePageRanges reads the text with every blank removed, split at ",":
// empty pieces are skipped, a piece is a number (>= 0) or "low-high" with
// high >= low; any other piece fails the whole text. The numbers keep the
// text's order, duplicates included; nothing is checked against a page
// count. Hostile texts are bounded: integers outside 32 bits fail, and so
// does a text that would expand to more than MaxPageRangeNumbers numbers.

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace pdf {

class TPDFDocument;

inline constexpr int64_t MaxPageRangeNumbers = 1000000;

// True when at least one number results.
bool ParsePageRanges(const QString& text, std::vector<int32_t>& numbers);
// The pieces as (low, high) pairs, a single number as (n, n), without
// expanding them; fails as ParsePageRanges does except for the expansion bound.
bool ParsePageRangePairs(const QString& text, std::vector<std::pair<int32_t, int32_t>>& pairs);

// Where the dialog takes its page numbers from.
enum class TFolivexerPageRangeKind { prkAll, prkSelection, prkCurrentPage, prkCustom };

struct TFolivexerRotatePagesChoice {
  TFolivexerPageRangeKind Range = TFolivexerPageRangeKind::prkAll;
  // The 1-based numbers selected in the thumbnails, ascending.
  std::vector<int32_t> SelectedPages;
  QString CustomText;
  // 0 all, 1 odd, 2 even (the 1-based page number).
  int32_t PageNumbers = 0;
  // 0 any, 1 portrait (height >= width), 2 landscape (as shown, the page's rotation applied).
  int32_t PageOrientation = 0;
};

// The custom text's numbers all lie within 1..pageCount (checked on the
// parsed pairs before any expansion); false for a text that does not parse.
bool FolivexerPageRangesInside(const QString& text, int32_t pageCount);
// The 0-based indexes to rotate: the base numbers (all, the selection, the
// last selected one, or the custom text), nothing unless all lie within the
// document, filtered by number parity and orientation (both ignored for the
// current page), each page once in the order first met.
std::vector<int32_t> FolivexerPagesToRotate(TPDFDocument* document, const TFolivexerRotatePagesChoice& choice);

}  // namespace pdf

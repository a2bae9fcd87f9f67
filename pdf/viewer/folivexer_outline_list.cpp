/*
 * Flattens the document's outline tree into numbered items and works out which pages a set of them
 * covers. LoadFromCatalog must run first, because it fills both the item list and the page list
 * that the page lookups share. Page coverage is then computed from the outlines themselves:
 * GetPageNumbers goes down through first children, while NextPageNumberOf goes up through parents
 * to find where a range stops. Page number 0 means "no page" throughout, and callers test for it.
 */
#include "pdf/viewer/folivexer_outline_list.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_outlines.h"
#include "pdf/document/pdf_page_tree.h"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_set>
#include <utility>

namespace pdf {

TPDFDocumentOutlineItem::TPDFDocumentOutlineItem(TPDFOutline* outline, int32_t parentID, int32_t id)
    : FOutline(outline), FID(id), FParentID(parentID) {
  if (!outline) return;
  FTitle = outline->Title();
  FIsBold = outline->IsBold();
  FIsItalic = outline->IsItalic();
  FHasChildren = outline->HasChildren();
  const TPDFColor& color = outline->Color();
  // Without colour components FColor stays unset, so a reader can tell "no colour" from black.
  if (!color.IsNull() && !color.Components().empty()) {
    const TPDFARGBColor argb = TPDFARGBColor::Create(color);
    if (!argb.IsNull())
      FColor = QColor(TPDFUtils::ConvertToByte(argb.FRed * 255), TPDFUtils::ConvertToByte(argb.FGreen * 255),
                      TPDFUtils::ConvertToByte(argb.FBlue * 255));
  }
}

// Destroys the items, so references obtained from Items() before a reload must not be kept.
void TPDFDocumentOutlineList::Clear() {
  FItems.clear();
  FPages = nullptr;
}

void TPDFDocumentOutlineList::LoadFromCatalog(TPDFCatalog* catalog) {
  Clear();
  if (!catalog) return;
  // Taken before the outlines are read, so page lookups still work for a list that an engine error
  // cut short.
  FPages = catalog->Pages();
  try {
    TPDFOutlines* outlines = catalog->Outlines();
    if (outlines) AddItems(outlines->First(), 0);
  } catch (const EPDFException&) {
    // Also EPDFAbortException: the bookmarks read so far are what there is.
  }
}

void TPDFDocumentOutlineList::AddItem(TPDFOutline* outline, int32_t parentID, int32_t id) {
  FItems.push_back(std::make_unique<TPDFDocumentOutlineItem>(outline, parentID, id));
}

void TPDFDocumentOutlineList::AddItems(TPDFOutline* first, int32_t parentID) {
  // Pre-order without recursion: an outline's children come before its
  // next sibling, so the sibling waits on the stack below them.
  int32_t id = parentID;
  // Each entry pairs an outline with its parent's number. For A with child B, then sibling C, the
  // items are A (1, parent 0), B (2, parent 1) and C (3, parent 0).
  std::vector<std::pair<TPDFOutline*, int32_t>> pending{{first, parentID}};
  std::unordered_set<const TPDFOutline*> seen;
  while (!pending.empty()) {
    auto [outline, parent] = pending.back();
    pending.pop_back();
    // Next() is pushed unchecked, so null ends a sibling chain here. An outline met twice is
    // dropped along with what follows from it.
    if (!outline || !seen.insert(outline).second) continue;
    ++id;
    AddItem(outline, parent, id);
    pending.emplace_back(outline->Next(), parent);
    if (outline->First()) pending.emplace_back(outline->First(), id);
  }
}

TPDFInteractiveOperation TPDFDocumentOutlineList::GetInteractiveOperation(TPDFDocumentOutlineItem& item) {
  // Only a valid operation is kept; an invalid one is built again at the next call.
  if (!item.FInteractiveOperation.IsValid() && item.FOutline)
    item.FInteractiveOperation = TPDFInteractiveOperation::Create(item.FOutline->Action(), item.FOutline->Destination());
  return item.FInteractiveOperation;
}

int32_t TPDFDocumentOutlineList::PageNumberOf(TPDFOutline* outline) const {
  if (!outline) return 0;
  TPDFCustomDestination* destination = outline->ActualDestination();
  if (!destination) return 0;
  const int32_t index = destination->PageIndex(FPages);
  // The upper bound keeps index + 1 from overflowing. Index 4 gives page 5, a negative index gives
  // 0.
  return index >= 0 && index < std::numeric_limits<int32_t>::max() ? index + 1 : 0;
}

int32_t TPDFDocumentOutlineList::NextPageNumberOf(TPDFOutline* outline) const {
  // Upwards through the parents (a tree of the model: finite, without loops;
  // the step bound only guards it).
  const int32_t count = FPages ? FPages->Count() : 0;
  TPDFOutlineItem* item = outline;
  for (size_t steps = 0; item && steps <= FItems.size() + 1; ++steps) {
    auto* current = dynamic_cast<TPDFOutline*>(item);
    if (!current) break;
    // The nearest next sibling decides even when it has no page. The answer is then 0, and
    // GetPageNumbers adds no range.
    if (current->Next()) return PageNumberOf(current->Next());
    item = current->ParentItem();
  }
  // One past the end, since the range excludes its end: in 10 pages, a last bookmark on page 8
  // gets 11 and covers 8 to 10.
  return count + 1;
}

void TPDFDocumentOutlineList::GetPageNumbers(const std::vector<const TPDFDocumentOutlineItem*>& items,
                                             bool includeRanges, std::vector<int32_t>& pageNumbers) const {
  pageNumbers.clear();
  const int32_t count = FPages ? FPages->Count() : 0;
  std::set<int32_t> numbers;
  for (const TPDFDocumentOutlineItem* item : items) {
    if (!item) continue;
    std::unordered_set<const TPDFOutline*> seen;
    for (TPDFOutline* outline = item->Outline(); outline && seen.insert(outline).second; outline = outline->First()) {
      const int32_t p = PageNumberOf(outline);
      // An outline without a page is skipped, but the walk still goes on to its first child.
      if (p <= 0) continue;
      numbers.insert(p);
      if (!includeRanges) continue;
      const int32_t n = NextPageNumberOf(outline);
      if (n <= 0) continue;
      // A range covers pages of the document only: a destination given as a
      // page number far beyond the end must not expand billions of numbers.
      if (p < n) {
        for (int32_t k = p + 1; k <= std::min(n - 1, count); ++k) numbers.insert(k);
      } else if (n < p) {
        // The next bookmark may point backwards: from page 9 with the next on page 5, pages 8, 7
        // and 6 are added. Equal pages add nothing.
        for (int32_t k = std::min(p - 1, count); k >= n + 1; --k) numbers.insert(k);
      }
    }
  }
  pageNumbers.assign(numbers.begin(), numbers.end());
}

QString FolivexerPageNumberRunsText(const std::vector<int32_t>& numbers) {
  if (numbers.empty()) return QStringLiteral("-");
  QStringList runs;
  size_t i = 0;
  while (i < numbers.size()) {
    size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    runs << (j == i ? QString::number(numbers[i])
                    : QString::number(numbers[i]) + QLatin1Char('-') + QString::number(numbers[j]));
    // Continues after the run just written. For 3,4,5,6,9 the first run ends at index 3, and the
    // next starts at index 4 and gives "9".
    i = j + 1;
  }
  return runs.join(QLatin1Char(','));
}

}  // namespace pdf

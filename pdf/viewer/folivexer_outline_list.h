#pragma once
// The document's bookmarks as a flat list for the bookmarks tree: one item
// per outline in reading (pre-order) order, numbered 1..N, each with the
// number of its parent (0 at the top level), and which pages a set of
// bookmarks covers (for printing the pages of selected bookmarks).
//
// The outline tree of the document model is finite and free of loops (it
// is read with a visited set and bounds), and every walk here is iterative
// with a step bound, so a hostile tree neither hangs nor overflows the
// stack.

#include "pdf/document/pdf_destinations.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace pdf {

class TPDFCatalog;
class TPDFOutline;
class TPDFPageList;

class TPDFDocumentOutlineItem {
 public:
  // Copies title, bold, italic, has-children and colour from the outline.
  TPDFDocumentOutlineItem(TPDFOutline* outline, int32_t parentID, int32_t id);
  virtual ~TPDFDocumentOutlineItem() = default;

  TPDFOutline* Outline() const { return FOutline; }
  int32_t ID() const { return FID; }
  int32_t ParentID() const { return FParentID; }
  const QString& Title() const { return FTitle; }
  bool IsBold() const { return FIsBold; }
  bool IsItalic() const { return FIsItalic; }
  bool HasChildren() const { return FHasChildren; }
  // Opaque RGB; none when the outline has no colour.
  const std::optional<QColor>& Color() const { return FColor; }

 private:
  friend class TPDFDocumentOutlineList;
  TPDFOutline* FOutline;  // not owned
  int32_t FID;
  int32_t FParentID;
  QString FTitle;
  bool FIsBold = false;
  bool FIsItalic = false;
  bool FHasChildren = false;
  std::optional<QColor> FColor;
  TPDFInteractiveOperation FInteractiveOperation;
};

class TPDFDocumentOutlineList {
 public:
  TPDFDocumentOutlineList() = default;
  virtual ~TPDFDocumentOutlineList() = default;
  TPDFDocumentOutlineList(const TPDFDocumentOutlineList&) = delete;
  TPDFDocumentOutlineList& operator=(const TPDFDocumentOutlineList&) = delete;

  int32_t Count() const { return int32_t(FItems.size()); }
  TPDFDocumentOutlineItem& Items(int32_t index) const { return *FItems.at(size_t(index)); }
  void Clear();
  // The list anew from the catalog's outlines. An engine error while they
  // are read ends the loading quietly (the items read so far stay); other
  // exceptions pass on.
  void LoadFromCatalog(TPDFCatalog* catalog);
  // The action and destination of the item, built on first use.
  TPDFInteractiveOperation GetInteractiveOperation(TPDFDocumentOutlineItem& item);
  // The sorted, distinct 1-based page numbers the items cover: each item's
  // page and those of its chain of first children, with `includeRanges`
  // also the pages up to the next bookmark's page (or the document's end).
  void GetPageNumbers(const std::vector<const TPDFDocumentOutlineItem*>& items, bool includeRanges,
                      std::vector<int32_t>& pageNumbers) const;
  // The outline's destination page, 1-based; 0 without a destination.
  int32_t PageNumberOf(TPDFOutline* outline) const;
  // The page where the outline's range ends: the next sibling's page, else
  // that of the nearest ancestor's next sibling, else the page count + 1.
  int32_t NextPageNumberOf(TPDFOutline* outline) const;

 protected:
  // Appends the item of the outline (the loading's one step per outline).
  virtual void AddItem(TPDFOutline* outline, int32_t parentID, int32_t id);

 private:
  // Every outline from `first` on with its descendants, ids from `parentID` + 1.
  void AddItems(TPDFOutline* first, int32_t parentID);

  std::vector<std::unique_ptr<TPDFDocumentOutlineItem>> FItems;
  TPDFPageList* FPages = nullptr;
};

// Ascending numbers as runs: "3-6,9"; "-" for none.
QString FolivexerPageNumberRunsText(const std::vector<int32_t>& sortedNumbers);

}  // namespace pdf

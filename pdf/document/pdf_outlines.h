#pragma once
// The catalog's "Metadata" (the XMP packet) and "Outlines" (the bookmark
// tree), with the editable mirror of the outline tree (bookmarks).
//
// The outline tree is read as a whole on first request, without recursion:
// a visited set ends loops through "First" and "Next", a depth and an item
// bound end hostile trees; a "Prev" on a first item is ignored.

#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_actions.h"
#include "pdf/document/pdf_destinations.h"
#include "pdf/document/pdf_document_object.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace pdf {

class TPDFCatalog;
class TPDFDocumentInformation;
class TPDFOutline;
class TPDFPage;
class TPDFWriterDictionary;

// The XMP packet as bytes (UTF-8), checked to be well-formed when read.
class TPDFMetadata : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFMetadata, TPDFObject, "Metadata")
 public:
  // Empties the packet, then takes the decoded stream; a packet that is not
  // well-formed XML leaves it empty (false).
  bool ReadStream(TPDFStream* stream);
  void Clear() { FData.clear(); }
  const QByteArray& Data() const { return FData; }
  bool IsEmpty() const { return FData.isEmpty(); }
  // Brings the packet up to date with the information (dates with the
  // local offset): the title, author, subject, keywords, creator tool,
  // producer and dates of the packet read are replaced, everything else in
  // it is kept; without a packet read a new one holds just these.
  void Update(const TPDFDocumentInformation& information);
  void SetData(const QByteArray& data) { FData = data; }
  // "Type" "Metadata", "Subtype" "XML", the packet uncompressed (enciphered
  // only when the document enciphers its metadata).
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;
  // True for well-formed XML (no document type declarations).
  static bool IsWellFormed(const QByteArray& xml);

 private:
  QByteArray FData;
};

class TPDFOutlineItem : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFOutlineItem, TPDFObject, "")
 public:
  bool Closed() const { return FClosed; }
  void SetClosed(bool value) { FClosed = value; }
  int32_t Count();
  TPDFOutline* First() const { return FFirst; }
  TPDFOutline* Last() const { return FLast; }
  bool HasChildren() const { return FFirst != nullptr; }
  // The children, in order.
  std::vector<TPDFOutline*> Children() const;
  // "Count" (negative when closed, none when 0), "First" and "Last"; an
  // item adds its own entries. No "Type".
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;

 protected:
  virtual void WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
    (void)helper;
    (void)dictionary;
  }
  friend class TPDFOutlines;
  TPDFOutline* FFirst = nullptr;
  TPDFOutline* FLast = nullptr;
  bool FClosed = false;
  int32_t FCount = 0;
};

class TPDFOutline : public TPDFOutlineItem {
  PDF_OBJECT_CLASS(TPDFOutline, TPDFOutlineItem, "Outline")
 public:
  const QString& Title() const { return FTitle; }
  TPDFCustomAction* Action() const { return FAction.Get(); }
  TPDFDestinationInfo* DestinationInfo() const { return FDestinationInfo.Get(); }
  const TPDFColor& Color() const { return FColor; }
  bool IsBold() const { return FIsBold; }
  bool IsItalic() const { return FIsItalic; }
  TPDFOutline* Next() const { return FNext; }
  TPDFOutline* Prev() const { return FPrev; }
  TPDFOutlineItem* ParentItem() const { return FParentItem; }
  // "Dest" resolved inside the document, or nullptr.
  TPDFCustomDestination* Destination();
  // Destination, else the destination of a GoTo action, else nullptr.
  TPDFCustomDestination* ActualDestination();

 protected:
  // "Title", "Parent", "A", "Prev", "Next", "Dest", "C", "F".
  void WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) override;

 private:
  friend class TPDFOutlines;
  void ReadItem(TPDFReaderDictionary* dictionary, TPDFCatalog* catalog);
  QString FTitle;
  TPDFRef<TPDFCustomAction> FAction;
  TPDFRef<TPDFDestinationInfo> FDestinationInfo;
  TPDFColor FColor;
  bool FIsBold = false, FIsItalic = false;
  TPDFOutline* FNext = nullptr;
  TPDFOutline* FPrev = nullptr;
  TPDFOutlineItem* FParentItem = nullptr;
  TPDFCatalog* FCatalog = nullptr;
};

class TPDFBookmarkList;

// The root: owns every item at every depth.
class TPDFOutlines : public TPDFOutlineItem {
  PDF_OBJECT_CLASS(TPDFOutlines, TPDFOutlineItem, "Outlines")
 public:
  // Every item, in reading order.
  const std::vector<TPDFRef<TPDFOutline>>& Items() const { return FItems; }
  // Reads the tree below an "Outlines" dictionary.
  void ReadTree(TPDFReaderDictionary* dictionary, TPDFCatalog* catalog);
  // Builds the tree from bookmarks (items open).
  void Build(const TPDFBookmarkList& bookmarks);
  // Unlinks and frees every item whose destination is on the page; reports
  // an outline change when one went.
  void DeletePageOutlines(TPDFPage* page);

 protected:
  void Finalize() override;

 private:
  TPDFOutline* NewItem(TPDFOutlineItem* parent);
  std::vector<TPDFRef<TPDFOutline>> FItems;
};

class IPDFBookmarkParent {
 public:
  virtual ~IPDFBookmarkParent() = default;
  virtual TPDFCatalog* GetCatalog() = 0;
  virtual void BookmarksChanged() = 0;
};

class TPDFBookmark : public IPDFBookmarkParent {
 public:
  TPDFBookmark();
  explicit TPDFBookmark(TPDFDestinationInfo* destinationInfo);
  ~TPDFBookmark() override;

  QString Title;
  TPDFColor Color;
  bool IsBold = false;
  bool IsItalic = false;
  TPDFRef<TPDFCustomAction> Action;
  TPDFRef<TPDFDestinationInfo> DestinationInfo;
  TPDFBookmarkList& Children() { return *FChildren; }
  const TPDFBookmarkList& Children() const { return *FChildren; }
  IPDFBookmarkParent* Parent() const { return FParent; }
  TPDFCustomDestination* Destination();
  TPDFInteractiveOperation Operation();

  TPDFCatalog* GetCatalog() override { return FParent ? FParent->GetCatalog() : nullptr; }
  void BookmarksChanged() override {
    if (FParent) FParent->BookmarksChanged();
  }

 private:
  friend class TPDFBookmarkList;
  std::unique_ptr<TPDFBookmarkList> FChildren;
  IPDFBookmarkParent* FParent = nullptr;
};

class TPDFBookmarkList {
 public:
  explicit TPDFBookmarkList(IPDFBookmarkParent* parent = nullptr) : FParent(parent) {}
  // The bookmarks of an item's children, recursively; building stops at the
  // first item that cannot be read and keeps what was built.
  TPDFBookmarkList(IPDFBookmarkParent* parent, TPDFOutlineItem* item);
  int32_t Count() const { return int32_t(FItems.size()); }
  TPDFBookmark* GetItem(int32_t index) const { return FItems.at(size_t(index)).get(); }
  // EPDFException when the bookmark's page belongs to another document.
  void Add(std::unique_ptr<TPDFBookmark> bookmark);
  void Clear();
  // nullptr for no or an empty list.
  static TPDFRef<TPDFOutlines> CreateOutlines(const TPDFBookmarkList* list, TPDFObject* parent);

 private:
  std::vector<std::unique_ptr<TPDFBookmark>> FItems;
  IPDFBookmarkParent* FParent;
};

void PDFRegisterOutlineClasses();
void PDFUnregisterOutlineClasses();

}  // namespace pdf

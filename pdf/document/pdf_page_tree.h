#pragma once
// The page tree: the nodes of the catalog's "Pages" with the attributes a
// page inherits (boxes, rotation, user unit, resources), and the page list,
// which is the root node and the document's flat list of pages.
//
// Reading follows "Kids" with a set of visited nodes and a depth bound (the
// limits record): a node met again is skipped, a page reached twice is
// listed again (as other readers count it), up to MaxPages pages. A kid with a "Kids" array is a node, any other kid a page,
// whatever its "Type" says.

#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_reader_dictionary.h"
#include "pdf/document/pdf_resources.h"

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pdf {

class TPDFPage;
class TPDFPageTreeObjectList;

class TPDFPageTreeObject : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFPageTreeObject, TPDFObject, "")
 public:
  TPDFPageTreeObject() = default;

  virtual int32_t GetPageCount() const { return 1; }
  virtual void Clear();
  virtual void AddChild(TPDFPageTreeObject* object);
  virtual void RemoveChild(TPDFPageTreeObject* object);

  // The values that apply (see the class comment of each).
  // Own media box, else the parent's; null at the top.
  TRectF GetMediaBox() const;
  // Own crop box, else the parent's, else the media box that applies.
  TRectF GetCropBox() const;
  // Own box, else the parent's, else the crop box.
  TRectF GetArtBox() const;
  TRectF GetBleedBox() const;
  // Own trim box, else the parent's; null at the top.
  TRectF GetTrimBox() const;
  // As read (not normalised); 0 at the top.
  int32_t RotationAngle() const;
  // Own value unless 0 (inherit); 1 at the top.
  double UserUnit() const;
  TPDFResources* GetResources() const;
  TPDFPageTreeObject* GetParentTreeObject() const { return dynamic_cast<TPDFPageTreeObject*>(Parent()); }
  // Adds a rotation to the one that applies; 0 makes the object inherit again.
  void Rotate(int32_t angle);

  // Own values (null rectangles when absent).
  TRectF OwnMediaBox() const { return FMediaBox; }
  TRectF OwnCropBox() const { return FCropBox; }
  bool UsesParentRotationAngle() const { return FUseParentRotationAngle; }
  // Rotate was called: the rotation is written from the model, not as read.
  bool RotationModified() const { return FRotationModified; }

 protected:
  void InitProperties() override;
  void DoRead(TPDFReaderDictionary* dictionary) override;
  void NormalizeCropBox();

 private:
  TRectF FArtBox, FBleedBox, FTrimBox;
  TPDFRef<TPDFResources> FResources;
  double FUserUnit = 0;
  TRectF FCropBox, FMediaBox;
  bool FUseParentRotationAngle = true;
  int32_t FRotationAngle = 0;
  bool FRotationModified = false;
};

// The state of one reading of a tree: visited nodes, depth, and the pages
// made (at most MaxPages; Stopped once more were named).
struct TPDFPageTreeReading {
  std::unordered_set<int32_t> Visited;
  int32_t Depth = 0;
  int32_t Pages = 0;
  bool Stopped = false;
};

using TPDFPageTreeOnCreatePageNodeEvent = std::function<int32_t(TPDFPageTreeObjectList* parent, TPDFReaderDictionary* dictionary)>;

class TPDFPageTreeObjectList : public TPDFPageTreeObject {
  PDF_OBJECT_CLASS(TPDFPageTreeObjectList, TPDFPageTreeObject, "Pages")
 public:
  int32_t GetPageCount() const override;
  void AddChild(TPDFPageTreeObject* object) override;
  void RemoveChild(TPDFPageTreeObject* object) override;
  int32_t GetCount() const { return int32_t(FChildren.size()); }
  TPDFPageTreeObject* GetItem(int32_t index) const { return FChildren.at(size_t(index)).Get(); }
  TPDFPageTreeOnCreatePageNodeEvent OnCreatePageNode;

  void ReadTree(TPDFReaderDictionary* dictionary, TPDFPageTreeReading& reading);

 protected:
  void Finalize() override { FChildren.clear(); }

 private:
  void ReadKid(TPDFReaderDictionary* kid, TPDFPageTreeReading& reading);
  // Makes a page of the dictionary unless the reading has made enough.
  void CreatePage(TPDFReaderDictionary* dictionary, TPDFPageTreeReading& reading);
  std::vector<TPDFRef<TPDFPageTreeObject>> FChildren;
};

class TPDFPageTreeNode : public TPDFPageTreeObject {
  PDF_OBJECT_CLASS(TPDFPageTreeNode, TPDFPageTreeObject, "Pages")
 public:
  int32_t GetPageCount() const override { return FNodeList ? FNodeList->GetPageCount() : 0; }
  void AddChild(TPDFPageTreeObject* object) override;
  void RemoveChild(TPDFPageTreeObject* object) override;
  TPDFPageTreeObjectList* NodeList() const { return FNodeList.Get(); }
  TPDFPageTreeOnCreatePageNodeEvent OnCreatePageNode;

  void ReadNode(TPDFReaderDictionary* dictionary, TPDFPageTreeReading& reading);

 protected:
  void Initialize() override;
  void Finalize() override { FNodeList = nullptr; }

 private:
  TPDFRef<TPDFPageTreeObjectList> FNodeList;
};

class TPDFPageList : public TPDFPageTreeNode {
  PDF_OBJECT_CLASS(TPDFPageList, TPDFPageTreeNode, "Pages")
 public:
  int32_t Count() const { return int32_t(FItems.size()); }
  // std::out_of_range outside 0 .. Count - 1.
  TPDFPage* GetPage(int32_t index) const { return FItems.at(size_t(index)); }
  int32_t IndexOf(const TPDFPage* page) const;
  // The first page made from the dictionary of that number.
  TPDFPage* FindPage(int32_t number) const;
  int32_t AddPage(TPDFPage* page);
  void Delete(int32_t index) { Remove(GetPage(index)); }
  void Remove(TPDFPage* page);
  void Move(int32_t currentIndex, int32_t newIndex);
  void MovePages(const std::vector<int32_t>& indexes, int32_t targetIndex);
  void Clear() override;
  void RemoveChild(TPDFPageTreeObject* object) override;
  std::function<void(TPDFPage*)> OnPageDeleting;
  // The list saved as one "Pages" node whose kids are the pages in order.
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;

 protected:
  void Initialize() override;
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  int32_t CreatePageNode(TPDFPageTreeObjectList* parent, TPDFReaderDictionary* dictionary);
  std::unordered_map<int32_t, TPDFPage*> FDictionary;
  std::vector<TPDFPage*> FItems;
};

void PDFRegisterPageTreeClasses();
void PDFUnregisterPageTreeClasses();

}  // namespace pdf

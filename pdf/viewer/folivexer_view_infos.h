#pragma once
// The cells of the document area: the pages view info (the root), one view
// info per page that has met the client area, and on each page one cell per
// document object of the page's content (recognised images and admitted
// annotations) whose class the view-info registry knows.
//
// A document object's bounds are its page rectangle in viewer coordinates
// rounded inward (left and top up, right and bottom down), so a cell never
// reaches a pixel its object only touches. A hard layout change recreates
// the pages' cells unless the pages view info is locked; clearing them
// resets the document hit test first, so it holds no cell that goes.
//
// Main thread only.

#include "pdf/core/pdf_records.h"
#include "pdf/core/pdf_referenced.h"
#include "pdf/viewer/folivexer_cells.h"

#include <QPainter>

#include <cstdint>
#include <map>
#include <memory>

namespace pdf {

class TFolivexerDocumentState;
class TPDFCustomAnnotation;
class TPDFFileAttachment;
class TPDFImage;

// What the document area's cells and hit test ask of the viewer.
class IFolivexerPageGeometry {
 public:
  virtual ~IFolivexerPageGeometry() = default;
  virtual int32_t GeometryPageCount() const = 0;
  // A page's bounds in client coordinates.
  virtual TIRect GeometryPageBounds(int32_t pageIndex) const = 0;
  // The client area the pages are shown in.
  virtual TIRect GeometryClientBounds() const = 0;
  // Page space (points) to client coordinates of the page.
  virtual TRectF PageToViewerRect(int32_t pageIndex, const TRectF& pageRect) const = 0;
  // Client coordinates to page space of the page.
  virtual TPointF ViewerToPagePoint(int32_t pageIndex, TPointF point) const = 0;
  // The document state with the pages' content; nullptr without a document.
  virtual TFolivexerDocumentState* GeometryDocumentState() const = 0;
  // Fields are edited in place.
  virtual bool GeometryAllowEdit() const { return false; }
  // The annotation the main controller focused.
  virtual const TPDFCustomAnnotation* FocusedAnnotation() const { return nullptr; }
  virtual void SetFocusedAnnotation(TPDFCustomAnnotation* /*annotation*/) {}
};

// Left and top rounded up, right and bottom down.
TIRect FolivexerRoundInward(const TRectF& r);

class TFolivexerPageViewInfo;

class TFolivexerPagesViewInfo : public TFolivexerContainerViewInfo {
 public:
  TFolivexerPagesViewInfo(TFolivexerContainerController* controller, IFolivexerPageGeometry& geometry,
                          TFolivexerCellHitTest* hitTest = nullptr)
      : TFolivexerContainerViewInfo(controller), FGeometry(geometry), FHitTest(hitTest) {}
  ~TFolivexerPagesViewInfo() override;

  IFolivexerPageGeometry& Geometry() const { return FGeometry; }
  // A hard change, unless locked.
  bool NeedRecreateCells(TFolivexerChangeType changeType) const override;
  // Page cells are made for pages once they meet the client area.
  void CalculateCells() override;
  // The page's view info, made when it has none.
  TFolivexerPageViewInfo* GetPageViewInfo(int32_t pageIndex);
  // The page's view info, nullptr when none was made.
  TFolivexerPageViewInfo* FindPageViewInfo(int32_t pageIndex) const;
  void Lock() { ++FLockCount; }
  void Unlock() { --FLockCount; }
  int32_t LockCount() const { return FLockCount; }

  // The hit test is reset first, then the page cells go.
  void ClearCells() override;
  bool CanFocus() const override { return true; }
  // Recalculates the cells instead of moving them.
  void Offset(int32_t dx, int32_t dy) override;

 private:
  IFolivexerPageGeometry& FGeometry;
  TFolivexerCellHitTest* FHitTest;
  std::map<int32_t, TFolivexerPageViewInfo*> FItems;
  int32_t FLockCount = 0;
};

// Takes the lock of the pages view info for its lifetime.
class TFolivexerPagesViewInfoLock {
 public:
  explicit TFolivexerPagesViewInfoLock(TFolivexerPagesViewInfo* viewInfo) : FViewInfo(viewInfo) {
    if (FViewInfo) FViewInfo->Lock();
  }
  ~TFolivexerPagesViewInfoLock() {
    if (FViewInfo) FViewInfo->Unlock();
  }
  TFolivexerPagesViewInfoLock(const TFolivexerPagesViewInfoLock&) = delete;
  TFolivexerPagesViewInfoLock& operator=(const TFolivexerPagesViewInfoLock&) = delete;

 private:
  TFolivexerPagesViewInfo* FViewInfo;
};

class TFolivexerPageViewInfo : public TFolivexerContainerViewInfo {
 public:
  TFolivexerPageViewInfo(TFolivexerContainerController* controller, IFolivexerPageGeometry& geometry,
                         int32_t pageIndex)
      : TFolivexerContainerViewInfo(controller), FGeometry(geometry), FPageIndex(pageIndex) {}
  int32_t PageIndex() const { return FPageIndex; }
  // One cell per object of the page's content list whose class is registered.
  void CreateCells() override;
  // Nothing when unchanged; else stores the rectangle and recalculates.
  void SetBounds(const TIRect& value) override;
  bool IsPageViewInfo() const override { return true; }
  // The cells' overlays (focus rectangles) over the page's picture.
  void DrawCells(QPainter& painter) override;
  // Every child recalculates.
  void CalculateCells() override;

 private:
  IFolivexerPageGeometry& FGeometry;
  int32_t FPageIndex;
};

// A cell of one document object of a page (kept alive while the cell lives).
class TFolivexerDocumentObjectViewInfo : public TFolivexerCellViewInfo {
 public:
  TFolivexerDocumentObjectViewInfo(TFolivexerContainerController* controller, IFolivexerPageGeometry& geometry,
                                   TPDFReferencedObject* object, int32_t pageIndex)
      : TFolivexerCellViewInfo(controller), FGeometry(geometry), FObject(object), FPageIndex(pageIndex) {}

  TPDFReferencedObject* Object() const { return FObject.Get(); }
  int32_t PageIndex() const { return FPageIndex; }
  // Relative to the page's bounds.
  const TIRect& ClientBounds() const { return FClientBounds; }
  IFolivexerPageGeometry& Geometry() const { return FGeometry; }
  virtual TFolivexerCursor GetCursor() const { return TFolivexerCursor::crDefault; }
  virtual QString GetHint() const { return {}; }
  // The file of a file-attachment cell; nullptr for every other object.
  virtual TPDFFileAttachment* GetAttachment() const { return nullptr; }
  // The hit code the object adds to the document hit test.
  virtual uint64_t GetHitCode() const = 0;
  // The object's rectangle in page space.
  virtual TRectF GetPageRect() const = 0;
  // Bounds from the page rectangle.
  void Recalculate() { DoCalculate(); }
  virtual void DrawOverlay(QPainter& /*painter*/) {}

 protected:
  void DoCalculate() override;

 private:
  IFolivexerPageGeometry& FGeometry;
  TPDFRef<TPDFReferencedObject> FObject;
  int32_t FPageIndex;
  TIRect FClientBounds;
};

// An annotation's cell: over a page (16), focused while the main
// controller's focused annotation; a click focuses the annotation.
class TFolivexerCustomAnnotationViewInfo : public TFolivexerDocumentObjectViewInfo {
 public:
  using TFolivexerDocumentObjectViewInfo::TFolivexerDocumentObjectViewInfo;
  TPDFCustomAnnotation* Annotation() const;
  uint64_t GetHitCode() const override { return TFolivexerHitCode::Page; }
  // Under the repository lock and the annotation's read lock.
  TRectF GetPageRect() const override;
  bool IsFocused() const override;
  void Click(TFolivexerShiftState shift) override;
};

// A recognised image's cell: over an image (2), never focused.
class TFolivexerImageViewInfo : public TFolivexerDocumentObjectViewInfo {
 public:
  TFolivexerImageViewInfo(TFolivexerContainerController* controller, IFolivexerPageGeometry& geometry,
                          TPDFReferencedObject* object, int32_t pageIndex);
  const QString& ID() const { return FID; }
  uint64_t GetHitCode() const override { return TFolivexerHitCode::Image; }
  TRectF GetPageRect() const override { return FPageRect.FRect; }
  bool CanFocus() const override { return false; }

 private:
  QString FID;
  TPDFPageRect FPageRect;
};

// Registers the viewer's own cell classes (the recognised image); once.
void FolivexerRegisterViewInfos();

}  // namespace pdf

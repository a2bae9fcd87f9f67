#pragma once
// The size, orientation and margins of a preview page, and the small pool
// of page-sized pictures pages are drawn into before they reach the screen.
//
// Lengths of the page size options are tenths of a millimetre (254 = one
// inch) unless said otherwise. Every page has its own options that read the
// preview's master options until a setter gives them values of their own.

#include "pdf/viewer/preview_types.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pdf {

class TCustomPreview;
class TPreviewPage;

enum class TPreviewPaperOrientation { ppoPortrait, ppoLandscape };

class TPreviewPageSizeOptions {
 public:
  // Own values (the master options of a preview, or a stand-alone one).
  explicit TPreviewPageSizeOptions(TCustomPreview* preview);
  // Reads `master` until given values of its own (a page's options).
  TPreviewPageSizeOptions(TCustomPreview* preview, TPreviewPageSizeOptions* master);
  // Own values with a size (the preview's master options, A4 2100 x 2970).
  TPreviewPageSizeOptions(TCustomPreview* preview, TIPoint defaultSize);
  virtual ~TPreviewPageSizeOptions() = default;
  TPreviewPageSizeOptions(const TPreviewPageSizeOptions&) = delete;
  TPreviewPageSizeOptions& operator=(const TPreviewPageSizeOptions&) = delete;

  // Each getter answers the master's value while the options are not assigned.
  TIPoint Size() const { return Source().FSize; }
  void SetSize(TIPoint value);
  TPreviewPaperOrientation Orientation() const { return Source().FOrientation; }
  void SetOrientation(TPreviewPaperOrientation value);
  // Left, top, right and bottom margin widths.
  TIRect Margins() const { return Source().FMargins; }
  void SetMargins(const TIRect& value);
  TIRect MarginsMinValues() const { return Source().FMarginsMinValues; }
  void SetMarginsMinValues(const TIRect& value);
  int32_t Header() const { return Source().FHeader; }
  void SetHeader(int32_t value);
  int32_t Footer() const { return Source().FFooter; }
  void SetFooter(int32_t value);
  TIPoint MinUsefulSize() const { return Source().FMinUsefulSize; }
  // Clamped to what the margins leave of the page (no change event).
  void SetMinUsefulSize(TIPoint value);
  bool Assigned() const { return FAssigned; }
  // True with a master present copies the master's values first.
  void SetAssigned(bool value);
  TPreviewPageSizeOptions* Master() const { return FMaster; }
  // The size with width and height swapped in landscape.
  TIPoint ActualSize() const;
  // Pixels at 96 DPI and 100 %.
  TISize ActualSizeInPixels() const { return GetActualSizeInPixels(); }
  // Size, margins, orientation, minimum useful size and Assigned, through the setters.
  void Assign(const TPreviewPageSizeOptions& source);

  // Told after every change (besides the preview's page-size handling).
  std::function<void(TPreviewPageSizeOptions& sender)> OnChange;

 protected:
  virtual bool IsAutoSwapMargins() const;
  virtual TISize GetActualSizeInPixels() const;
  virtual TIPoint GetDefaultMinUsefulSize() const { return {500, 500}; }
  void Changed();
  // For descendants whose default minimum useful size differs (the base
  // constructor cannot ask the descendant).
  void ResetMinUsefulSize() { FMinUsefulSize = GetDefaultMinUsefulSize(); }

 private:
  const TPreviewPageSizeOptions& Source() const { return !FAssigned && FMaster ? *FMaster : *this; }

  TIPoint FSize{2100, 2970};
  TPreviewPaperOrientation FOrientation = TPreviewPaperOrientation::ppoPortrait;
  TIRect FMargins;
  TIRect FMarginsMinValues;
  int32_t FHeader = 0;
  int32_t FFooter = 0;
  TIPoint FMinUsefulSize{500, 500};
  bool FAssigned = true;
  TPreviewPageSizeOptions* FMaster = nullptr;
  TCustomPreview* FPreview = nullptr;
};

// The document viewer's page options: sizes are pixels at 100 % already.
class TFolivexerPageSizeOptions : public TPreviewPageSizeOptions {
 public:
  explicit TFolivexerPageSizeOptions(TCustomPreview* preview);
  TFolivexerPageSizeOptions(TCustomPreview* preview, TPreviewPageSizeOptions* master);

 protected:
  TISize GetActualSizeInPixels() const override;
  TIPoint GetDefaultMinUsefulSize() const override { return {2, 2}; }
};

// One page-sized picture of the pool.
class TPreviewPageContentCache {
 public:
  TPreviewPage* Page() const { return FPage; }
  bool Dirty() const { return FDirty; }
  void SetDirty(bool value) { FDirty = value; }
  // The size of the page's bounds when it was taken.
  TISize Size() const { return FSize; }
  // The picture (made by the drawing code at Size; null until then).
  QImage Image;

 private:
  friend class TPreviewPageContentCachePool;
  TPreviewPage* FPage = nullptr;
  bool FDirty = true;
  TISize FSize;
};

class TPreviewPageContentCachePool {
 public:
  explicit TPreviewPageContentCachePool(int32_t capacity) : FCapacity(std::max(capacity, 1)) {}
  int32_t Capacity() const { return FCapacity; }
  int32_t Count() const { return int32_t(FList.size()); }
  TPreviewPageContentCache& Items(int32_t index) { return *FList[size_t(index)]; }
  // The picture for the page: the one holding it, else a free one, else a
  // new one while below the capacity, else the first whose page is out of
  // view, else the first. A change of page or size makes it dirty.
  TPreviewPageContentCache& Add(TPreviewPage* page);
  void Invalidate(const TPreviewPage* page);
  void InvalidateAll();
  // The page's picture, if any, is freed for another page.
  void Remove(const TPreviewPage* page);
  void Clear() { FList.clear(); }

 private:
  TPreviewPageContentCache* Find(const TPreviewPage* page);
  int32_t FCapacity;
  std::vector<std::unique_ptr<TPreviewPageContentCache>> FList;
};

}  // namespace pdf

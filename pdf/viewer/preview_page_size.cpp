/*
 * Keeps the size, margins and orientation of preview pages and lends a bounded number of reusable
 * pictures to those pages. Getters read the master until the options are assigned. The setters for
 * size, margins, header, footer and orientation skip an equal value, take the options out of the
 * master's hands, store the new value and report it through Changed. In the pool a picture stays
 * with its page until it is removed or its place is needed, and its dirty flag records that the
 * content no longer fits.
 */
#include "pdf/viewer/preview_page_size.h"

#include "pdf/viewer/preview.h"

namespace pdf {

// --- Page size options ---------------------------------------------------------------

TPreviewPageSizeOptions::TPreviewPageSizeOptions(TCustomPreview* preview) : FPreview(preview) {
  FMinUsefulSize = GetDefaultMinUsefulSize();
}

TPreviewPageSizeOptions::TPreviewPageSizeOptions(TCustomPreview* preview, TPreviewPageSizeOptions* master)
    : TPreviewPageSizeOptions(preview) {
  FMaster = master;
  // Without a master there is nothing to read through, so the options count as assigned from the
  // start. The master is only pointed to and has to outlive them.
  FAssigned = master == nullptr;
}

TPreviewPageSizeOptions::TPreviewPageSizeOptions(TCustomPreview* preview, TIPoint defaultSize)
    : TPreviewPageSizeOptions(preview) {
  FSize = defaultSize;
}

bool TPreviewPageSizeOptions::IsAutoSwapMargins() const {
  return FPreview && FPreview->OptionsBehavior().Contains(TPreviewOptionBehavior::pobAutoSwapMargins);
}

TIPoint TPreviewPageSizeOptions::ActualSize() const {
  const TIPoint size = Size();
  return Orientation() == TPreviewPaperOrientation::ppoLandscape ? TIPoint{size.Y, size.X} : size;
}

TISize TPreviewPageSizeOptions::GetActualSizeInPixels() const {
  // 2100 x 2970 gives 793 x 1122, fractions cut off. The product is made in 64 bits because a long
  // side times 96 could pass 32 bits.
  const TIPoint size = ActualSize();
  return {SaturateInt32(int64_t(size.X) * 96 / 254), SaturateInt32(int64_t(size.Y) * 96 / 254)};
}

void TPreviewPageSizeOptions::Changed() {
  if (OnChange) OnChange(*this);
  if (FPreview) FPreview->PageSizeOptionsChanged(*this);
}

void TPreviewPageSizeOptions::SetSize(TIPoint value) {
  if (value == FSize) return;
  // Has to come before the store: the first assignment copies all the master's values and would
  // overwrite a size written earlier.
  SetAssigned(true);
  FSize = {std::max(value.X, FMinUsefulSize.X), std::max(value.Y, FMinUsefulSize.Y)};
  Changed();
}

void TPreviewPageSizeOptions::SetMargins(const TIRect& value) {
  if (value == FMargins) return;
  SetAssigned(true);
  FMargins = value;
  Changed();
}

void TPreviewPageSizeOptions::SetMarginsMinValues(const TIRect& value) {
  if (value == FMarginsMinValues) return;
  SetAssigned(true);
  FMarginsMinValues = value;
  Changed();
}

void TPreviewPageSizeOptions::SetHeader(int32_t value) {
  value = std::max(value, 0);
  if (value == FHeader) return;
  SetAssigned(true);
  FHeader = value;
  Changed();
}

void TPreviewPageSizeOptions::SetFooter(int32_t value) {
  value = std::max(value, 0);
  if (value == FFooter) return;
  SetAssigned(true);
  FFooter = value;
  Changed();
}

void TPreviewPageSizeOptions::SetOrientation(TPreviewPaperOrientation value) {
  if (value == FOrientation) return;
  SetAssigned(true);
  FOrientation = value;
  if (IsAutoSwapMargins()) {
    if (FPreview) FPreview->BeginUpdate();
    const TIRect m = FMargins;
    if (value == TPreviewPaperOrientation::ppoLandscape) {
      // The margins turn with the paper: left 10, top 20, right 30, bottom 40 become 40, 10, 20,
      // 30, and the portrait branch turns them back exactly.
      FMargins = {m.Bottom, m.Left, m.Top, m.Right};
    } else {
      FMargins = {m.Top, m.Right, m.Bottom, m.Left};
    }
    if (FPreview) FPreview->EndUpdate();
  }
  Changed();
}

void TPreviewPageSizeOptions::SetMinUsefulSize(TIPoint value) {
  const TIPoint size = ActualSize();
  const TIRect m = Margins();
  // A 2100 wide page with side margins of 254 leaves at most 1592.
  const int32_t maxX = SaturateInt32(int64_t(size.X) - m.Left - m.Right);
  const int32_t maxY = SaturateInt32(int64_t(size.Y) - m.Top - m.Bottom);
  // A negative upper bound wins over the lower bound 0.
  FMinUsefulSize = {std::min(std::max(value.X, 0), maxX), std::min(std::max(value.Y, 0), maxY)};
}

void TPreviewPageSizeOptions::SetAssigned(bool value) {
  value = value || FMaster == nullptr;
  if (value == FAssigned) return;
  // Raised before Assign, whose setters call SetAssigned(true) again; with the flag still down
  // they would copy the master without end.
  FAssigned = value;
  if (value && FMaster) Assign(*FMaster);
  Changed();
}

void TPreviewPageSizeOptions::Assign(const TPreviewPageSizeOptions& source) {
  if (&source == this) return;
  SetSize(source.Size());
  SetMargins(source.Margins());
  SetOrientation(source.Orientation());
  SetMinUsefulSize(source.MinUsefulSize());
  SetAssigned(source.Assigned());
}

TFolivexerPageSizeOptions::TFolivexerPageSizeOptions(TCustomPreview* preview) : TPreviewPageSizeOptions(preview) {
  // Replaces the base's 500 x 500 by 2 x 2; otherwise SetSize would enlarge pages smaller than 500
  // pixels.
  ResetMinUsefulSize();
}

TFolivexerPageSizeOptions::TFolivexerPageSizeOptions(TCustomPreview* preview, TPreviewPageSizeOptions* master)
    : TPreviewPageSizeOptions(preview, master) {
  ResetMinUsefulSize();
}

TISize TFolivexerPageSizeOptions::GetActualSizeInPixels() const {
  // Reads Size rather than ActualSize, so the orientation does not swap the sides here.
  const TIPoint size = Size();
  return {size.X, size.Y};
}

// --- Content cache pool --------------------------------------------------------------

TPreviewPageContentCache* TPreviewPageContentCachePool::Find(const TPreviewPage* page) {
  for (auto& cache : FList)
    if (cache->FPage == page) return cache.get();
  return nullptr;
}

TPreviewPageContentCache& TPreviewPageContentCachePool::Add(TPreviewPage* page) {
  TPreviewPageContentCache* cache = Find(page);
  // Slots freed by Remove have no page, so looking for null finds one of them.
  if (!cache) cache = Find(nullptr);
  if (!cache && Count() < FCapacity) {
    FList.push_back(std::make_unique<TPreviewPageContentCache>());
    cache = FList.back().get();
  }
  if (!cache) {
    for (auto& item : FList) {
      if (!item->FPage || !item->FPage->PartVisible()) {
        cache = item.get();
        break;
      }
    }
  }
  // The capacity is at least 1, so by now the list holds a picture. Its former page loses it, so a
  // returned reference should not be kept across another Add.
  if (!cache) cache = FList.front().get();
  if (cache->FPage != page) {
    cache->FPage = page;
    cache->FDirty = true;
  }
  // Only the size is compared, so scrolling a page leaves its picture valid.
  const TISize size = page ? page->Bounds().Size() : TISize{};
  if (!(size == cache->FSize)) {
    cache->FSize = size;
    cache->FDirty = true;
  }
  return *cache;
}

void TPreviewPageContentCachePool::Invalidate(const TPreviewPage* page) {
  if (TPreviewPageContentCache* cache = Find(page)) cache->FDirty = true;
}

void TPreviewPageContentCachePool::InvalidateAll() {
  for (auto& cache : FList) cache->FDirty = true;
}

void TPreviewPageContentCachePool::Remove(const TPreviewPage* page) {
  if (!page) return;
  if (TPreviewPageContentCache* cache = Find(page)) {
    cache->FPage = nullptr;
    cache->FDirty = true;
    // Frees the pixels at once, while the slot itself stays in the list for the next page.
    cache->Image = QImage();
  }
}

}  // namespace pdf

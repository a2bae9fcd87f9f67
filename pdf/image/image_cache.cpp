/*
 * Keeps decoded images by image pointer within a capacity in bytes and drops the least recently
 * used first. GetImage looks an image up and, when it is absent or too small, has one thread
 * decode it while others asking for the same image wait. One lock guards the storage, the order of
 * use, the total size and the marks for decodes under way, but it is released during the decoding
 * itself. CreateCacheItem decides whether an entry holds a finished raster or just the row source
 * to draw from.
 */
#include "pdf/image/image_cache.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/image/image_work_thread.h"

#include <algorithm>
#include <cstring>

namespace pdf {

namespace {

// Rows a raster is read in at a time; between two bands a drawing called
// off stops the decoding.
constexpr int32_t CRasterBand = 32;

}  // namespace

TPDFImageDataCacheItem::TPDFImageDataCacheItem(IPDFDocumentImage* image, const TPDFImageData& data)
    : FImage(image),
      FPalette(data.FPalette),
      FParameters(TPDFImageParameters::Create(data.FSize, true, true)),
      FPixelFormat(data.FPixelFormat),
      FStride(data.FStride) {}

TPDFImageDataRasterCacheItem::TPDFImageDataRasterCacheItem(IPDFDocumentImage* image, const TPDFImageData& data,
                                                           std::vector<uint8_t> raster)
    : TPDFImageDataCacheItem(image, data), FData(std::move(raster)) {}

// Reads no rows: the source is kept unread for drawing in bands.
TPDFImageDataSourceCacheItem::TPDFImageDataSourceCacheItem(IPDFDocumentImage* image, const TPDFImageData& data)
    : TPDFImageDataCacheItem(image, data), FDataSource(data.FData) {}

bool TPDFImageDataSourceCacheItem::SupportsSectionImage() {
  return dynamic_cast<IPDFImageSectionScanlineSource*>(FDataSource.get()) != nullptr;
}

TPDFImageCache::TPDFImageCache(int64_t capacity) : FCapacity(std::max<int64_t>(capacity, 0)) {}

TPDFImageCache::~TPDFImageCache() { Clear(); }

// One short side is enough: a cached 200 x 100 serves a request for 150 x 100 but not for 150 x
// 120.
bool TPDFImageCache::IsTooSmall(const TPDFImageParameters& requested, const TPDFImageParameters& cached) {
  return cached.FSize.Width < requested.FSize.Width || cached.FSize.Height < requested.FSize.Height;
}

TPDFImageCacheItem TPDFImageCache::GetImage(IPDFDocumentImage* image, const TPDFImageParameters& imageParameters) {
  if (!image) return TPDFImageCacheItem::Null();
  const TPDFImageParameters parameters = image->GetActualParameters(imageParameters);
  {
    std::unique_lock<std::mutex> lock(FLock);
    // Searched again after each wake-up, because the other thread may have failed, had its result
    // removed or stored one that is too small.
    for (;;) {
      auto found = FObjectStorage.find(image);
      if (found != FObjectStorage.end() && !IsTooSmall(parameters, found->second.Item.FParameters)) {
        // Splicing moves the node to the most recent end and keeps its iterator valid, so the
        // stored Position needs no update.
        FRecentImages.splice(FRecentImages.end(), FRecentImages, found->second.Position);
        return TPDFImageCacheItem::Create(found->second.Item.FValue, false);
      }
      if (!FInFlight.count(image)) break;
      FDecoded.wait(lock);
    }
    FInFlight.insert(image);
  }
  TPDFCacheItem entry;
  try {
    // Must run without the lock: decoding is slow, and CreateCacheItem calls Capacity(), which
    // takes the same mutex.
    entry = CreateCacheItem(image, parameters);
  } catch (...) {
    std::lock_guard<std::mutex> lock(FLock);
    // Without this the threads waiting for the image would never go on.
    FInFlight.erase(image);
    FRemovedInFlight.erase(image);
    FDecoded.notify_all();
    throw;
  }
  std::lock_guard<std::mutex> lock(FLock);
  FInFlight.erase(image);
  FDecoded.notify_all();
  // The image was removed or the cache cleared during the decoding, so the result goes to the
  // caller and is not stored.
  const bool removed = FRemovedInFlight.erase(image) != 0;
  if (entry.IsNull()) return TPDFImageCacheItem::Null();
  const bool exempt = !entry.FParameters.FScalable && entry.FValue->SupportsSectionImage() &&
                      entry.FValue->CalculateBufferSize() > ExemptBufferSize;
  if (removed || (FCapacity != 0 && entry.FSize > FCapacity && !exempt))
    return TPDFImageCacheItem::Create(entry.FValue, true);
  // An entry that was too small goes first; otherwise its size would stay in the total and its
  // list node would be left behind.
  RemoveLocked(image);
  // Taken before the entry is moved into the storage.
  TPDFImageDataCacheItemRef value = entry.FValue;
  FRecentImages.push_back(image);
  FSize += entry.FSize;
  FObjectStorage[image] = TEntry{std::move(entry), std::prev(FRecentImages.end())};
  Trim(image);
  return TPDFImageCacheItem::Create(std::move(value), false);
}

// Drops entries from the oldest on until the total fits, sparing `exempt`. A capacity of 0 turns
// this off. The caller holds FLock.
void TPDFImageCache::Trim(IPDFDocumentImage* exempt) {
  if (FCapacity == 0) return;
  auto it = FRecentImages.begin();
  while (FSize > FCapacity && FSize > 0 && it != FRecentImages.end()) {
    // Moves on before the removal, which erases this node.
    IPDFDocumentImage* oldest = *it++;
    if (oldest != exempt) RemoveLocked(oldest);
  }
}

// The caller holds FLock. Size and list position are read from the entry, so it is erased last.
void TPDFImageCache::RemoveLocked(IPDFDocumentImage* image) {
  auto found = FObjectStorage.find(image);
  if (found == FObjectStorage.end()) return;
  FSize -= found->second.Item.FSize;
  FRecentImages.erase(found->second.Position);
  FObjectStorage.erase(found);
}

void TPDFImageCache::RemoveItem(IPDFDocumentImage* image) {
  std::lock_guard<std::mutex> lock(FLock);
  RemoveLocked(image);
  // A decode under way cannot be stopped here; the mark keeps its result from being stored.
  if (FInFlight.count(image)) FRemovedInFlight.insert(image);
}

void TPDFImageCache::Clear() {
  std::lock_guard<std::mutex> lock(FLock);
  FObjectStorage.clear();
  FRecentImages.clear();
  FSize = 0;
  for (IPDFDocumentImage* image : FInFlight) FRemovedInFlight.insert(image);
}

int64_t TPDFImageCache::Capacity() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FCapacity;
}

void TPDFImageCache::SetCapacity(int64_t value) {
  std::lock_guard<std::mutex> lock(FLock);
  FCapacity = std::max<int64_t>(value, 0);
  Trim(nullptr);
}

int64_t TPDFImageCache::Size() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FSize;
}

int32_t TPDFImageCache::Count() const {
  std::lock_guard<std::mutex> lock(FLock);
  return int32_t(FObjectStorage.size());
}

bool TPDFImageCache::Contains(IPDFDocumentImage* image) const {
  std::lock_guard<std::mutex> lock(FLock);
  return FObjectStorage.count(image) != 0;
}

// The source delivers rows in order, so successive bands continue where the last one ended: 70
// rows are read as 32, 32 and 6.
std::vector<uint8_t> TPDFImageDataCache::GetImageRaster(const TPDFImageData& imageData) {
  const size_t stride = size_t(imageData.FStride);
  const int32_t height = imageData.FSize.Height;
  std::vector<uint8_t> raster(stride * size_t(height));
  if (height <= CRasterBand) {
    imageData.FData->FillBuffer(raster, height);
    return raster;
  }
  // Band by band, so that a drawing called off stops between two bands.
  std::vector<uint8_t> band(stride * size_t(CRasterBand));
  for (int32_t y = 0; y < height; y += CRasterBand) {
    if (PDFImageWorkCancelled()) throw EPDFAbortException();
    const int32_t rows = std::min(CRasterBand, height - y);
    imageData.FData->FillBuffer(band, rows);
    std::memcpy(raster.data() + size_t(y) * stride, band.data(), size_t(rows) * stride);
  }
  return raster;
}

TPDFCacheItem TPDFImageDataCache::CreateCacheItem(IPDFDocumentImage* image, const TPDFImageParameters& parameters) {
  TPDFImageData data;
  try {
    data = image->GetImageData(parameters, true);
  } catch (const EInvalidGraphic&) {
    return TPDFCacheItem::Create();
  }
  if (!data.FData || data.FSize.Width <= 0 || data.FSize.Height <= 0) return TPDFCacheItem::Create();
  const int64_t bytes = int64_t(data.FStride) * data.FSize.Height;
  TPDFImageDataCacheItemRef item;
  // A raster that could not fit is not decoded here. A capacity of 0 also leads to this branch.
  if (Capacity() < bytes) {
    item = std::make_shared<TPDFImageDataSourceCacheItem>(image, data);
  } else {
    try {
      item = std::make_shared<TPDFImageDataRasterCacheItem>(image, data, GetImageRaster(data));
    } catch (const EPDFAbortException&) {
      throw;  // called off: nothing more to decode
    } catch (...) {
      // The rows read so far are gone: decode again for banded drawing.
      TPDFImageData again;
      try {
        again = image->GetImageData(parameters, true);
      } catch (const EInvalidGraphic&) {
        return TPDFCacheItem::Create();
      }
      if (!again.FData) return TPDFCacheItem::Create();
      item = std::make_shared<TPDFImageDataSourceCacheItem>(image, again);
    }
  }
  // A source item is entered with the size its raster would have, so GetImage applies the same
  // capacity test to both kinds.
  return TPDFCacheItem::Create(std::move(item), image, parameters, bytes);
}

}  // namespace pdf

#pragma once
// The decoded-image cache of a document: images decoded at the size they
// are drawn, bounded by bytes (stride × height per entry), keyed by the
// image's identity. Thread-safe: one lock around lookup, store, trim and
// removal; decoding runs outside it while the image is marked in flight, so
// two threads never decode one image at once. Eviction is least recently
// used; a hit refreshes the image.

#include "pdf/document/pdf_image_scanline.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace pdf {

class TPDFImageDataCacheItem {
 public:
  TPDFImageDataCacheItem(IPDFDocumentImage* image, const TPDFImageData& data);
  virtual ~TPDFImageDataCacheItem() = default;
  virtual void DrawImage(IPDFImageCachePainter& painter) { (void)painter; }
  virtual bool SupportsSectionImage() { return false; }
  int64_t CalculateBufferSize() const { return int64_t(FStride) * FParameters.FSize.Height; }

  IPDFDocumentImage* Image() const { return FImage; }
  const std::vector<TPDFARGBColor>& Palette() const { return FPalette; }
  const TPDFImageParameters& Parameters() const { return FParameters; }
  TPDFPixelFormat PixelFormat() const { return FPixelFormat; }
  int32_t Stride() const { return FStride; }

 protected:
  IPDFDocumentImage* FImage;
  std::vector<TPDFARGBColor> FPalette;
  TPDFImageParameters FParameters;
  TPDFPixelFormat FPixelFormat;
  int32_t FStride;
};

class TPDFImageDataRasterCacheItem : public TPDFImageDataCacheItem {
 public:
  TPDFImageDataRasterCacheItem(IPDFDocumentImage* image, const TPDFImageData& data, std::vector<uint8_t> raster);
  void DrawImage(IPDFImageCachePainter& painter) override { painter.DrawImage(*this, FData); }
  const std::vector<uint8_t>& Data() const { return FData; }

 private:
  std::vector<uint8_t> FData;
};

class TPDFImageDataSourceCacheItem : public TPDFImageDataCacheItem {
 public:
  TPDFImageDataSourceCacheItem(IPDFDocumentImage* image, const TPDFImageData& data);
  void DrawImage(IPDFImageCachePainter& painter) override { painter.DrawImage(*this, FDataSource); }
  bool SupportsSectionImage() override;
  const TPDFScanlineSourceRef& DataSource() const { return FDataSource; }

 private:
  TPDFScanlineSourceRef FDataSource;
};

using TPDFImageDataCacheItemRef = std::shared_ptr<TPDFImageDataCacheItem>;

// The result of a lookup. The item is shared: an entry evicted while it is
// drawn stays alive until the drawing lets go of it.
struct TPDFImageCacheItem {
  TPDFImageDataCacheItemRef FData;
  bool FIsNull = true;
  bool FShouldDispose = false;  // not kept by the cache
  static TPDFImageCacheItem Create(TPDFImageDataCacheItemRef data, bool shouldDispose) {
    return {std::move(data), false, shouldDispose};
  }
  static TPDFImageCacheItem Null() { return {}; }
  bool IsNull() const { return FIsNull; }
};

struct TPDFCacheItem {
  bool FIsNull = true;
  IPDFDocumentImage* FNode = nullptr;
  TPDFImageParameters FParameters;
  int64_t FSize = 0;
  TPDFImageDataCacheItemRef FValue;
  static TPDFCacheItem Create() { return {}; }
  static TPDFCacheItem Create(TPDFImageDataCacheItemRef value, IPDFDocumentImage* node,
                              const TPDFImageParameters& parameters, int64_t size) {
    return {false, node, parameters, size, std::move(value)};
  }
  bool IsNull() const { return FIsNull; }
};

class TPDFImageCache {
 public:
  explicit TPDFImageCache(int64_t capacity);
  virtual ~TPDFImageCache();
  TPDFImageCache(const TPDFImageCache&) = delete;
  TPDFImageCache& operator=(const TPDFImageCache&) = delete;

  TPDFImageCacheItem GetImage(IPDFDocumentImage* image, const TPDFImageParameters& imageParameters);
  void RemoveItem(IPDFDocumentImage* image);
  void Clear();
  int64_t Capacity() const;
  // max(0, value), then trims.
  void SetCapacity(int64_t value);
  int64_t Size() const;
  int32_t Count() const;
  bool Contains(IPDFDocumentImage* image) const;

  // Entries larger than this that are not scalable and support banded
  // drawing are kept even when they exceed the capacity.
  static constexpr int64_t ExemptBufferSize = 0x3200000;

 protected:
  // Decodes one entry (called without the lock held).
  virtual TPDFCacheItem CreateCacheItem(IPDFDocumentImage* image, const TPDFImageParameters& parameters) = 0;
  virtual bool IsTooSmall(const TPDFImageParameters& requested, const TPDFImageParameters& cached);

 private:
  struct TEntry {
    TPDFCacheItem Item;
    std::list<IPDFDocumentImage*>::iterator Position;
  };
  void Trim(IPDFDocumentImage* exempt);
  void RemoveLocked(IPDFDocumentImage* image);

  mutable std::mutex FLock;
  std::condition_variable FDecoded;
  int64_t FCapacity;
  int64_t FSize = 0;
  std::unordered_map<IPDFDocumentImage*, TEntry> FObjectStorage;
  std::list<IPDFDocumentImage*> FRecentImages;  // least recent first
  std::unordered_set<IPDFDocumentImage*> FInFlight;
  // Removed while being decoded: the result is not stored.
  std::unordered_set<IPDFDocumentImage*> FRemovedInFlight;
};

class TPDFImageDataCache : public TPDFImageCache {
 public:
  using TPDFImageCache::TPDFImageCache;
  // Stride × height bytes filled by the row producer.
  static std::vector<uint8_t> GetImageRaster(const TPDFImageData& imageData);

 protected:
  TPDFCacheItem CreateCacheItem(IPDFDocumentImage* image, const TPDFImageParameters& parameters) override;
};

}  // namespace pdf

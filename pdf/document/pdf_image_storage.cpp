/*
 * Keeps plain pointers to a document's images, indexed by GUID and by object number, and tells
 * listeners the GUID of an image that leaves. The storage listens to each registered image, so
 * that ImageDestroyed drops the pointer before it dangles. FLock guards the tables; calls into
 * images and listeners that may come back here are made after it is released.
 */
#include "pdf/document/pdf_image_storage.h"

#include "pdf/core/pdf_limits.h"

namespace pdf {

TPDFDocumentImageDataStorage::TPDFDocumentImageDataStorage()
    : FMaxCacheSize(TPDFLimits::Default().MaxImageCacheSize) {}

TPDFDocumentImageDataStorage::~TPDFDocumentImageDataStorage() {
  // The images are swapped out first, so RemoveListener runs without FLock. The listeners are
  // dropped too: destroying the storage notifies nobody, unlike Clear.
  QHash<QUuid, TPDFDocumentImage*> images;
  {
    std::lock_guard<std::mutex> lock(FLock);
    images.swap(FImages);
    FNumbers.clear();
    FListeners.clear();
  }
  for (TPDFDocumentImage* image : images) image->RemoveListener(this);
}

std::shared_ptr<void> TPDFDocumentImageDataStorage::Extension(const std::function<std::shared_ptr<void>()>& make) {
  std::lock_guard<std::mutex> lock(FLock);
  // `make` runs under FLock, which is not recursive, so it must not call back into this storage. A
  // null result is not remembered and `make` is asked again next time.
  if (!FExtension && make) FExtension = make();
  return FExtension;
}

void TPDFDocumentImageDataStorage::Register(TPDFDocumentImage* image) {
  if (!image) return;
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FImages.contains(image->Guid())) return;
    FImages.insert(image->Guid(), image);
    // The first image of a number keeps the entry. When it leaves, the number is not passed on to
    // a later image that shares it.
    if (image->Number() > 0 && !FNumbers.contains(image->Number())) FNumbers.insert(image->Number(), image);
  }
  image->AddListener(this);
}

void TPDFDocumentImageDataStorage::Unregister(TPDFDocumentImage* image) {
  if (!image) return;
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FImages.remove(image->Guid())) return;
    ForgetNumber(image);
  }
  image->RemoveListener(this);
  Notify({image->Guid()});
}

bool TPDFDocumentImageDataStorage::IsRegistered(const QUuid& id) const {
  std::lock_guard<std::mutex> lock(FLock);
  return FImages.contains(id);
}

bool TPDFDocumentImageDataStorage::TryGetReference(int32_t number, TPDFDocumentImage*& image) const {
  image = nullptr;
  if (number <= 0) return false;
  std::lock_guard<std::mutex> lock(FLock);
  auto it = FNumbers.constFind(number);
  if (it == FNumbers.constEnd()) return false;
  image = *it;
  return true;
}

int32_t TPDFDocumentImageDataStorage::Count() const {
  std::lock_guard<std::mutex> lock(FLock);
  return int32_t(FImages.size());
}

int32_t TPDFDocumentImageDataStorage::AddListener(TListener listener) {
  std::lock_guard<std::mutex> lock(FLock);
  FListeners.emplace_back(FNextListener, std::move(listener));
  return FNextListener++;
}

void TPDFDocumentImageDataStorage::RemoveListener(int32_t id) {
  std::lock_guard<std::mutex> lock(FLock);
  std::erase_if(FListeners, [id](const auto& entry) { return entry.first == id; });
}

void TPDFDocumentImageDataStorage::Clear() {
  QHash<QUuid, TPDFDocumentImage*> images;
  {
    std::lock_guard<std::mutex> lock(FLock);
    images.swap(FImages);
    FNumbers.clear();
  }
  std::vector<QUuid> ids;
  for (TPDFDocumentImage* image : images) {
    image->RemoveListener(this);
    ids.push_back(image->Guid());
  }
  Notify(ids);
}

void TPDFDocumentImageDataStorage::ImageDestroyed(const QUuid& id) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    // take gives null for an unknown GUID, so an image already unregistered causes no second
    // notice.
    TPDFDocumentImage* image = FImages.take(id);
    if (!image) return;
    ForgetNumber(image);
  }
  Notify({id});
}

void TPDFDocumentImageDataStorage::ForgetNumber(const TPDFDocumentImage* image) {
  // By the pointer: an image that is going answers nothing more.
  for (auto it = FNumbers.begin(); it != FNumbers.end();) it = it.value() == image ? FNumbers.erase(it) : std::next(it);
}

void TPDFDocumentImageDataStorage::Notify(const std::vector<QUuid>& ids) {
  // Listeners are called from a copy, so a callback may add or remove listeners; one removed
  // meanwhile can still be called in this round.
  std::vector<TListener> listeners;
  {
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto& entry : FListeners) listeners.push_back(entry.second);
  }
  for (const QUuid& id : ids)
    for (const auto& listener : listeners)
      if (listener) listener(id);
}

}  // namespace pdf

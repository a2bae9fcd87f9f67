#pragma once
// The document image data storage: the document images of one document,
// registered by their GUID, each with the listeners told when it goes, and
// the bound of the decoded-image cache (300 MiB from the limits record; the
// decoded images themselves are kept by the image pipeline).

#include "pdf/document/pdf_xobject.h"

#include <QHash>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pdf {

class TPDFDocumentImageDataStorage : public IPDFDocumentImageListener {
 public:
  using TListener = std::function<void(const QUuid& id)>;

  TPDFDocumentImageDataStorage();
  ~TPDFDocumentImageDataStorage() override;
  TPDFDocumentImageDataStorage(const TPDFDocumentImageDataStorage&) = delete;
  TPDFDocumentImageDataStorage& operator=(const TPDFDocumentImageDataStorage&) = delete;

  // Registers the image (once); the storage hears when it is destroyed.
  void Register(TPDFDocumentImage* image);
  void Unregister(TPDFDocumentImage* image);
  bool IsRegistered(const QUuid& id) const;
  // The registered image of a stream's object number (the first registered
  // of that number); false when there is none.
  bool TryGetReference(int32_t number, TPDFDocumentImage*& image) const;
  int32_t Count() const;
  // Listeners hear every image that leaves the storage (destroyed,
  // unregistered or cleared). Answers an id for RemoveListener.
  int32_t AddListener(TListener listener);
  void RemoveListener(int32_t id);
  // Unregisters every image; the listeners hear each.
  void Clear();
  int64_t MaxCacheSize() const noexcept { return FMaxCacheSize; }
  // What a higher layer keeps beside the storage and drops with it (the
  // renderer's decoded-image cache): made by `make` on first use.
  std::shared_ptr<void> Extension(const std::function<std::shared_ptr<void>()>& make);

  void ImageDestroyed(const QUuid& id) override;

 private:
  void Notify(const std::vector<QUuid>& ids);
  // Under FLock: the image leaves the index by number.
  void ForgetNumber(const TPDFDocumentImage* image);

  mutable std::mutex FLock;
  QHash<QUuid, TPDFDocumentImage*> FImages;
  QHash<int32_t, TPDFDocumentImage*> FNumbers;
  std::vector<std::pair<int32_t, TListener>> FListeners;
  int32_t FNextListener = 1;
  int64_t FMaxCacheSize;
  std::shared_ptr<void> FExtension;
};

}  // namespace pdf

#pragma once
// The store of one open document: the object table of the file (grown from
// TPDFObjectTable, so there is one table), the model objects made from its
// entries, the root of the model tree, the objects held for nobody else, a
// cache of decoded stream data and a private folder for the document's
// temporary files.
//
// Threads: one re-entrant lock guards the table and every typed cache; each
// thread keeps the set of objects it is resolving, so that an object that
// needs itself (an object stream inside itself, a "Length" of its own
// stream, a loop of references) ends as nothing. No change is handed to the
// document while the lock is held: changes raised under it are delivered
// when the thread lets the lock go.

#include "pdf/core/pdf_object_table.h"
#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_reader_dictionary.h"

#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pdf {

class TPDFReaderObjectStream;
class TPDFDeferredObject;
class TPDFPageList;
class TPDFPage;
class TPDFResources;
class TPDFXObject;
class TPDFDocumentImage;
class TPDFDocumentImageDataStorage;
class TPDFInteractiveForm;
class TPDFCustomAnnotation;
struct TPDFDeferredObjectInfo;

// What the repository needs of its document: the pending change set and
// its update bracket.
class IPDFRepositoryDocument {
 public:
  virtual ~IPDFRepositoryDocument() = default;
  // Adds the changes and notifies the listeners when the pending set changed.
  virtual void AddChanges(TPDFDocumentChanges changes) = 0;
  // Adds one change without notifying.
  virtual void IncludeChange(TPDFDocumentChange change) = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
};

class TPDFDocumentRepository : public TPDFObjectTable {
 public:
  explicit TPDFDocumentRepository(TPDFSharedBytes file, IPDFRepositoryDocument* document = nullptr);
  ~TPDFDocumentRepository() override;

  // --- The lock (re-entrant) ---
  class TLock {
   public:
    explicit TLock(const TPDFDocumentRepository& repository) : FRepository(repository) { FRepository.Lock(); }
    ~TLock() { FRepository.Unlock(); }
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;

   private:
    const TPDFDocumentRepository& FRepository;
  };
  bool IsLockedByCurrentThread() const noexcept { return FLockOwner.load() == std::this_thread::get_id(); }

  // A form field was made from the file or entered into the form, or left
  // it. Delivered when the thread lets the lock go (never under it).
  std::function<void(TPDFObject* field)> OnAddField;
  std::function<void(TPDFObject* field)> OnDeleteField;
  void FieldAdded(TPDFObject* field);
  void FieldDeleted(TPDFObject* field);

  // --- Object table (every operation under the lock) ---
  // The object of a number, parsed once; nullptr when there is none, it
  // cannot be read, or this thread is resolving it already.
  TPDFBase* FindObject(int32_t number) override;
  void Add(int32_t number, TPDFReferencedObject* object, bool canReplace) override;
  void Remove(int32_t number) override;
  // Empties the table and every cache; model objects that another holder
  // still references live on (their repository link is then gone when the
  // repository goes).
  void Clear() override;
  int32_t Count() const override;
  int32_t MaxObjectNumber() const override;
  int32_t ObjectCount() const { return Count(); }
  std::vector<int32_t> InUseNumbers() const;
  // Every dictionary parsed for this repository is a reader dictionary bound to it.
  TPDFRef<TPDFDictionary> CreateDictionary() override;
  TPDFRef<TPDFReaderDictionary> CreateReaderDictionary();

  // The dictionary of the number (a stream's dictionary for a stream).
  TPDFReaderDictionary* GetReaderDictionary(int32_t number);
  bool TryGetDictionary(int32_t number, TPDFReaderDictionary*& dictionary);
  bool TryGetDictionaryObject(int32_t number, TPDFBase*& object);
  bool TryGetObject(int32_t number, TPDFBase*& object);
  // The model object made from the number, when there is one.
  bool TryGetResolvedObject(int32_t number, TPDFObject*& object);
  bool TryGetStream(int32_t number, TPDFStream*& stream);
  // A dictionary as itself, a reference as the dictionary of its number, a
  // stream as its dictionary.
  bool TryGetAsDictionary(TPDFBase* object, TPDFReaderDictionary*& dictionary);
  // The text of a string object, else empty.
  QString GetString(int32_t number);
  // Stores the object under MaxObjectNumber + 1 (above every number a
  // reference read from the file names) and answers the number.
  int32_t AddSlot(TPDFBase* object);
  // Removes the object's number from the table and drops it from the holder.
  void RemoveObject(TPDFBase* object);
  // Checks every in-use entry with a file offset against the file; removes
  // the entries whose header is not there. True when all were valid.
  bool IsValidReferences();
  // The object of a number as the bytes the file stores for it (from its
  // header to "endobj"), for copying it unchanged; nullptr for objects inside
  // object streams or objects not found.
  TPDFRef<TPDFIndirectObject> CreateIndirectObject(int32_t number);
  // The object stream of a number, read once.
  TPDFReaderObjectStream* GetObjectStream(int32_t number);

  // --- Decoded stream data (a cache bounded by the limits) ---
  std::shared_ptr<const std::vector<uint8_t>> GetDecodedStream(int32_t number);
  int64_t DecodedStreamCacheSize() const;

  // --- Model objects ---
  TPDFObject* Parent() const noexcept { return FParent.Get(); }
  TPDFObject* Catalog() const noexcept { return FCatalog; }
  void SetCatalog(TPDFObject* catalog) { FCatalog = catalog; }
  TPDFRef<TPDFObject> CreateObject(TPDFObjectClass objectClass, TPDFObject* parent = nullptr);
  // An object of the class registered in the family for the name, or nullptr.
  TPDFRef<TPDFObject> CreateObject(TPDFObjectFamily family, const std::string& name, TPDFObject* parent = nullptr);
  // A new object that reads the dictionary under the key of the raw
  // dictionary (the raw dictionary itself for an empty key).
  TPDFRef<TPDFObject> CreateAndRead(TPDFObjectClass objectClass, TPDFBase* raw, const std::string& key,
                                    TPDFObject* parent = nullptr);
  // The model object of a number, made once: the class registered in the
  // family for the dictionary's value under `key`. A model object of another
  // family already made from the number answers nullptr.
  TPDFObject* ResolveObject(int32_t number, TPDFObjectFamily family, const std::string& key);
  // An action from a dictionary: its "Type" must be absent, "Action" or "A"
  // (else the invalid-format error), its "S" names the class.
  TPDFRef<TPDFObject> CreateAction(TPDFBase* raw);
  TPDFObject* GetAction(int32_t number);
  TPDFObject* GetAction(TPDFBase* object);
  TPDFRef<TPDFDeferredObject> CreateDeferredObject(TPDFObject* parent, TPDFObjectClass objectClass);
  TPDFRef<TPDFDeferredObject> CreateDeferredObject(TPDFObject* parent, const TPDFDeferredObjectInfo& info);
  TPDFRef<TPDFDeferredObject> CreateDeferredObject(const TPDFDeferredObjectInfo& info);

  // --- Pages, resources, XObjects and images (pdf_page_repository.cpp) ---
  // A new, empty page list with the repository's root as parent.
  TPDFRef<TPDFPageList> CreatePageList();
  // The page list read from the catalog's "Pages" (empty without one).
  TPDFRef<TPDFPageList> ReadPageList();
  // The resources of a "Resources" value: one object per object number,
  // shared by all holders; a direct dictionary gives a new object.
  TPDFRef<TPDFResources> GetResources(TPDFBase* raw);
  // The form or image of a stream's number, read once; nullptr for others.
  // With `imageWithoutSubtype` a stream without "Subtype" is read as an
  // image (a page's thumbnail may leave it out).
  TPDFXObject* GetXObject(int32_t number, bool imageWithoutSubtype = false);
  TPDFDocumentImage* GetDocumentImage(int32_t number, bool imageWithoutSubtype = false);
  // The images the document's XObjects read are registered here.
  TPDFDocumentImageDataStorage& ImageDataStorage();

  // --- Held objects, forms, field and widget indexes ---
  // A new interactive form of the repository (pdf_interactive_form.cpp).
  TPDFRef<TPDFInteractiveForm> CreateInteractiveForm();
  // A new widget annotation at the page rectangle, added to the page (the
  // widget of a new field; pdf_interactive_form.cpp).
  TPDFRef<TPDFCustomAnnotation> CreateWidget(TPDFPage* page, const TPDFRectangle& rect, uint16_t flags);
  // The catalog reads what it made of its dictionary again (outline, names,
  // attachments, form): after pages and content were copied into it.
  void ResetCatalogCaches();
  void HoldObject(TPDFReferencedObject* object);
  void ReleaseHeldObject(TPDFReferencedObject* object);
  bool IsHeld(const TPDFReferencedObject* object) const;
  // A form made by the repository: counted here, so that Clear lets the last
  // holder free it; it replaces nothing in the table unless it is numbered.
  void AddResolvedForm(TPDFObject* form);
  int32_t ResolvedFormCount() const;
  bool TryGetInteractiveFormField(int32_t number, TPDFObject*& field) const;
  void CacheInteractiveFormField(int32_t number, TPDFObject* field);
  bool TryGetWidget(int32_t number, TPDFObject*& widget) const;
  void CacheWidget(int32_t number, TPDFObject* widget);
  // An object the document's writers share under a key (the fallback font
  // of field appearances): made by `create` on the first call, under the
  // lock, and the same object on every later call until Clear.
  TPDFBase* SharedObject(const std::string& key, const std::function<TPDFRef<TPDFBase>()>& create);

  // --- Document, changes and batches ---
  IPDFRepositoryDocument* Document() const noexcept { return FDocument; }
  void SetDocument(IPDFRepositoryDocument* document) { FDocument = document; }
  void IncludeDocumentChange(TPDFDocumentChange change);
  void AddDocumentChanges(TPDFDocumentChanges changes);
  void AttachmentsChanged() { AddDocumentChanges({TPDFDocumentChange::dcModified, TPDFDocumentChange::dcAttachments}); }
  void OutlinesChanged() { AddDocumentChanges({TPDFDocumentChange::dcModified, TPDFDocumentChange::dcOutlines}); }
  // Runs the procedure between the document's BeginUpdate and EndUpdate (the
  // end also when it throws); without a document it just runs it.
  void PerformBatchOperation(const std::function<void()>& procedure);

  // --- The document's private folder for temporary files ---
  // Made on first use below $XDG_RUNTIME_DIR (else the temporary folder),
  // readable by the user only; ends with "/". Removed with the repository
  // when it is empty by then. Empty when it cannot be made.
  QString FolderName();

 protected:
  TPDFRef<TPDFBase> ParseFromObjectStream(int32_t number, const TPDFStreamElement& element) override;

 private:
  friend class TLock;
  void Lock() const;
  void Unlock() const;
  void DeliverChanges(TPDFDocumentChanges add, TPDFDocumentChanges include);

  struct TDecodedEntry {
    std::shared_ptr<const std::vector<uint8_t>> Data;
    const TPDFStream* Source = nullptr;
    std::list<int32_t>::iterator Use;
  };

  mutable std::recursive_mutex FLock;
  mutable std::atomic<std::thread::id> FLockOwner{};
  mutable int32_t FLockDepth = 0;
  mutable TPDFDocumentChanges FPendingChanges;
  mutable TPDFDocumentChanges FPendingIncludes;
  // Field events waiting for the lock to be let go: the field and whether it was added.
  mutable std::vector<std::pair<TPDFRef<TPDFObject>, bool>> FPendingFields;

  IPDFRepositoryDocument* FDocument;
  TPDFObject* FCatalog = nullptr;
  TPDFRef<TPDFDocumentRepositoryParent> FParent;
  TPDFReferencedObjects FObjectHolder;
  std::vector<TPDFRef<TPDFObject>> FResolvedForms;
  std::unordered_map<int32_t, TPDFRef<TPDFObject>> FResolvedInteractiveFormFields;
  std::unordered_map<int32_t, TPDFRef<TPDFObject>> FResolvedWidgets;
  std::unordered_map<std::string, TPDFRef<TPDFBase>> FSharedObjects;
  std::unordered_map<int32_t, TPDFRef<TPDFReaderObjectStream>> FObjectStreams;
  std::unordered_map<int32_t, TDecodedEntry> FDecoded;
  std::list<int32_t> FDecodedUse;  // most recently used first
  int64_t FDecodedSize = 0;
  QString FFolderName;
  std::shared_ptr<TPDFDocumentImageDataStorage> FImageDataStorage;
};

}  // namespace pdf

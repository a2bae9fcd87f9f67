#pragma once
// The base of every typed object of the document model, the root of a
// document's model tree, and the registries that map PDF names to model
// classes, one per family of names.
//
// Model objects are made in two steps through PDFCreateObject (or a class's
// descriptor): the constructor, then the virtual Initialize, then
// InitProperties without notification. Changes climb the parent links to the
// root, which hands them to the repository and on to the document; an update
// bracket (BeginUpdate ... EndUpdate) drops the changes made inside it and
// raises one layout change at its end.

#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_records.h"
#include "pdf/core/pdf_referenced.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace pdf {

class TPDFDocumentRepository;
class TPDFReaderDictionary;
class TPDFObject;
class TPDFWriterHelper;

// --- Document changes --------------------------------------------------------

enum class TPDFDocumentChange : uint8_t { dcModified, dcData, dcLayout, dcAttachments, dcOutlines, dcInteractiveLayer };
using TPDFDocumentChanges = TPDFFlags<TPDFDocumentChange>;

// --- Class descriptors --------------------------------------------------------

// What the registries and the repository know of a model class: its name,
// the PDF name it writes under "Type", its virtual constructor (both steps)
// and its base class.
struct TPDFObjectClassInfo {
  const char* ClassName;
  const char* TypeName;
  TPDFRef<TPDFObject> (*Create)(TPDFObject* parent);
  const TPDFObjectClassInfo* Base;

  // True for this class and every class derived from it.
  bool InheritsFrom(const TPDFObjectClassInfo* other) const {
    for (const TPDFObjectClassInfo* c = this; c; c = c->Base)
      if (c == other) return true;
    return false;
  }
};
using TPDFObjectClass = const TPDFObjectClassInfo*;

// The model object of a class, made in both steps: constructor, then
// Initialize, then InitProperties inside PerformSilently.
template <class T, class... Args>
TPDFRef<T> PDFCreateObject(TPDFObject* parent, Args&&... args);

template <class T>
TPDFRef<TPDFObject> PDFConstructObject(TPDFObject* parent) {
  return PDFCreateObject<T>(parent);
}

// Declares the descriptor of a model class; put it first in the class body.
#define PDF_OBJECT_CLASS(TClass, TBase, typeName)                                                              \
 public:                                                                                                       \
  static ::pdf::TPDFObjectClass StaticClass() {                                                                \
    static const ::pdf::TPDFObjectClassInfo info{#TClass, typeName, &::pdf::PDFConstructObject<TClass>,         \
                                                 TBase::StaticClass()};                                        \
    return &info;                                                                                              \
  }                                                                                                            \
  ::pdf::TPDFObjectClass GetClass() const override { return StaticClass(); }                                   \
                                                                                                               \
 private:

// The root object of a repository (used by CreateEx).
TPDFObject* PDFRepositoryRoot(TPDFDocumentRepository* repository);

// --- The object base ---------------------------------------------------------------

class TPDFObject : public TPDFBase {
 public:
  // Use PDFCreateObject; the constructor alone runs neither Initialize nor
  // InitProperties.
  TPDFObject() = default;
  ~TPDFObject() override;

  static TPDFObjectClass StaticClass();
  virtual TPDFObjectClass GetClass() const { return StaticClass(); }
  // The PDF name of the class ("Type" when written, the registry key); empty here.
  QString GetTypeName() const { return QString::fromLatin1(GetClass()->TypeName); }
  const char* ClassName() const { return GetClass()->ClassName; }

  // The object made with the root of a repository as its parent (no parent
  // without a repository).
  template <class T>
  static TPDFRef<T> CreateEx(TPDFDocumentRepository* repository);

  TPDFObject* Parent() const noexcept { return FParent; }
  // The repository at the root of the tree, or nullptr.
  virtual TPDFDocumentRepository* GetRepository() const;

  // Reads the object from a dictionary: nothing for nullptr; otherwise the
  // number becomes the dictionary's and DoRead runs without notification.
  virtual void Read(TPDFReaderDictionary* dictionary);

  // --- Update brackets and changes ---
  TPDFObject* BeginUpdate() {
    ++FLockCount;
    return this;
  }
  // Closes a bracket without any notification.
  void CancelUpdate() {
    if (FLockCount > 0) --FLockCount;
  }
  // Closes a bracket and raises one layout change.
  void EndUpdate() {
    CancelUpdate();
    LayoutChanged();
  }
  bool IsLocked() const noexcept { return FLockCount != 0; }
  int32_t LockCount() const noexcept { return FLockCount; }
  // Dropped while locked; otherwise handed to the parent, and at the root to
  // the repository's document.
  virtual void Changed(TPDFDocumentChanges changes);
  void DataChanged() { Changed({TPDFDocumentChange::dcModified, TPDFDocumentChange::dcData}); }
  void LayoutChanged() { Changed({TPDFDocumentChange::dcModified, TPDFDocumentChange::dcLayout}); }
  void InteractiveLayerChanged() { Changed({TPDFDocumentChange::dcModified, TPDFDocumentChange::dcInteractiveLayer}); }

  // Runs the procedure inside BeginUpdate / CancelUpdate: nothing is notified.
  // The bracket is closed also when it throws; the exception passes on.
  void PerformSilently(const std::function<void()>& procedure);
  // Runs the procedure as one batch of the document (the repository's), or,
  // without a repository, between BeginUpdate and EndUpdate of this object.
  void PerformBatchOperation(const std::function<void()>& procedure);

  // The value under the key; a value bearing a valid object number is
  // replaced by the repository's object of that number. True when the key
  // had a value.
  bool TryGetResolvedObject(const std::string& key, const TPDFDictionary* dictionary, TPDFBase*& object) const;
  // EPDFException "<class>.Write is not supported. Use overload method instead".
  [[noreturn]] void RaiseWriteNotSupported() const;

  // The value the object is saved as, made through the helper (its arrays,
  // dictionaries and references); the base raises RaiseWriteNotSupported.
  using TPDFBase::Write;
  virtual TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper);

  // Used by PDFCreateObject only.
  void Construct(TPDFObject* parent);

 protected:
  // Creates owned sub-objects; frees them.
  virtual void Initialize() {}
  virtual void Finalize() {}
  // Sets default values (no change is raised).
  virtual void InitProperties() {}
  // Reads the class's keys.
  virtual void DoRead(TPDFReaderDictionary* dictionary) { (void)dictionary; }
  // The root of a repository answers true: objects keep it alive.
  virtual bool IsRepositoryRoot() const { return false; }

  void BeforeDestruction() noexcept override;

 private:
  int32_t FLockCount = 0;
  TPDFObject* FParent = nullptr;
  bool FHoldsParent = false;
  bool FFinalized = false;
};

template <class T, class... Args>
TPDFRef<T> PDFCreateObject(TPDFObject* parent, Args&&... args) {
  TPDFRef<T> object(new T(std::forward<Args>(args)...));
  object->Construct(parent);
  return object;
}

// Runs the procedure on this thread with its changes of the document neither
// counted as modifications nor raised to the document's listeners: an
// appearance made for a drawing changes nothing the user made, and the drawing
// may run on a render thread the listeners do not belong to.
void PDFPerformUnmodified(const std::function<void()>& procedure);

// The root of the model tree of one document: it ends the climb of
// GetRepository and Changed. Objects whose parent it is hold a reference to
// it, so that it outlives them; the repository detaches itself when it goes.
class TPDFDocumentRepositoryParent : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFDocumentRepositoryParent, TPDFObject, "")
 public:
  TPDFDocumentRepositoryParent() = default;
  explicit TPDFDocumentRepositoryParent(TPDFDocumentRepository* repository) : FRepository(repository) {}
  TPDFDocumentRepository* GetRepository() const override;
  void Changed(TPDFDocumentChanges changes) override;
  void DetachRepository();

 protected:
  bool IsRepositoryRoot() const override { return true; }

 private:
  std::atomic<TPDFDocumentRepository*> FRepository{nullptr};
};

template <class T>
TPDFRef<T> TPDFObject::CreateEx(TPDFDocumentRepository* repository) {
  return PDFCreateObject<T>(repository ? PDFRepositoryRoot(repository) : nullptr);
}

// The object as a T when it is one (or derives from it), else nullptr.
template <class T>
T* PDFSafeCast(TPDFBase* object) {
  return dynamic_cast<T*>(object);
}
template <class T>
bool PDFSafeCast(TPDFBase* object, T*& result) {
  result = dynamic_cast<T*>(object);
  return result != nullptr;
}

// Walks a counting list from its last entry to its first; each entry the
// predicate holds for goes to the action when there is one, else is removed.
template <class T>
void PDFDeleteObjects(TPDFObjectList<T>* list, const std::function<bool(T*)>& predicate,
                      const std::function<void(T*)>& action = nullptr) {
  if (!list || !predicate) return;
  for (int32_t i = list->Count() - 1; i >= 0; --i) {
    T* item = list->Items(i);
    if (!predicate(item)) continue;
    if (action)
      action(item);
    else
      list->Delete(i);
  }
}

// --- Registries of model classes, one per family of names --------------------

// A name read from a file is looked up only in the family its key belongs
// to: an annotation "Subtype" never finds an action class, an action "S"
// never a catalog.
enum class TPDFObjectFamily : uint8_t {
  ofModelType,           // "Type" names of the model's own objects
  ofAction,              // "S" of actions
  ofDestination,         // destination kinds ("XYZ", "Fit", ...)
  ofAnnotation,          // annotation "Subtype"
  ofField,               // field types "FT"
  ofColorSpace,          // colour-space family names, long and short
  ofFunction,            // "FunctionType"
  ofEncoding,            // encodings and CMaps
  ofXObject,             // XObject "Subtype"
  ofSignatureTransform,  // "TransformMethod"
};
inline constexpr int PDFObjectFamilyCount = 10;
const char* PDFObjectFamilyName(TPDFObjectFamily family);

// One family's registry: names compared exactly. Filled at start-up by the
// registration functions, read afterwards (a lock keeps both safe).
class TPDFObjectFactory {
 public:
  explicit TPDFObjectFactory(TPDFObjectFamily family) : FFamily(family) {}
  TPDFObjectFamily Family() const noexcept { return FFamily; }

  // The first registration of a name stays. A second one is a programming
  // error: it stops a debug build with a message, and answers false otherwise.
  bool RegisterClass(const std::string& name, TPDFObjectClass objectClass);
  bool RegisterClass(TPDFObjectClass objectClass) { return RegisterClass(objectClass->TypeName, objectClass); }
  void UnregisterClass(const std::string& name);
  void UnregisterClass(TPDFObjectClass objectClass) { UnregisterClass(objectClass->TypeName); }
  TPDFObjectClass GetObjectClass(const std::string& name) const;
  bool TryGetObjectClass(const std::string& name, TPDFObjectClass& objectClass) const;
  // True when the class is registered here under some name.
  bool ContainsClass(TPDFObjectClass objectClass) const;
  std::vector<std::string> Names() const;
  int32_t Count() const;

 private:
  TPDFObjectFamily FFamily;
  mutable std::mutex FLock;
  std::unordered_map<std::string, TPDFObjectClass> FClasses;
};

// The registry of a family (process-wide).
TPDFObjectFactory& PDFObjectFactory(TPDFObjectFamily family);
bool PDFRegisterObject(TPDFObjectFamily family, TPDFObjectClass objectClass);
bool PDFRegisterObjectClass(TPDFObjectFamily family, const std::string& name, TPDFObjectClass objectClass);
void PDFUnregisterObject(TPDFObjectFamily family, TPDFObjectClass objectClass);
void PDFUnregisterObjectClass(TPDFObjectFamily family, const std::string& name);
TPDFObjectClass PDFGetObjectClass(TPDFObjectFamily family, const std::string& name);
bool PDFTryGetObjectClass(TPDFObjectFamily family, const std::string& name, TPDFObjectClass& objectClass);
// Whether the string value of the key names a class of the family.
bool PDFIsRegisteredObjectType(TPDFObjectFamily family, const TPDFDictionary* dictionary, const std::string& key);

}  // namespace pdf

/*
 * Provides the life cycle of document objects, the path of their change reports and the registries
 * of their classes. Construct links an object to its parent and sets its defaults, Read fills it
 * from a dictionary, and BeforeDestruction finalizes it once. A change climbs from parent to
 * parent until a lock stops it or the repository's root hands it on; GetRepository climbs the same
 * way. The registries map names to classes in one mutex-guarded factory per family, reached
 * through free functions.
 */
#include "pdf/document/pdf_document_object.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_reader_dictionary.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace pdf {

// --- TPDFObject ----------------------------------------------------------------------

TPDFObjectClass TPDFObject::StaticClass() {
  // The address of this static identifies the class: ContainsClass compares pointers, so every
  // call has to return the same one.
  static const TPDFObjectClassInfo info{"TPDFObject", "", &PDFConstructObject<TPDFObject>, nullptr};
  return &info;
}

TPDFObject::~TPDFObject() {
  // Gives back the reference taken in Construct. The stored flag, not a new IsRepositoryRoot
  // query, keeps the two calls paired.
  if (FHoldsParent) FParent->Release();
}

// InitProperties is virtual and would not reach a derived override from a base constructor, so it
// runs in this separate step. The parent is set first, which lets the initializers find the
// repository.
void TPDFObject::Construct(TPDFObject* parent) {
  FParent = parent;
  // The root of a repository is kept alive by the objects below it.
  FHoldsParent = FParent && FParent->IsRepositoryRoot();
  if (FHoldsParent) FParent->Reference();
  Initialize();
  // Defaults are set silently, so making an object does not report a change to its parent.
  PerformSilently([this] { InitProperties(); });
}

void TPDFObject::BeforeDestruction() noexcept {
  if (FFinalized) return;
  // Set before Finalize runs, so a nested call returns at once and a failed Finalize is not tried
  // again.
  FFinalized = true;
  try {
    Finalize();
  } catch (...) {
    // A destructor cannot report; whatever Finalize freed stays freed.
  }
}

// Needs no return statement because the helper always throws; classes that can be written override
// this.
TPDFRef<TPDFBase> TPDFObject::Write(TPDFWriterHelper&) { RaiseWriteNotSupported(); }

TPDFDocumentRepository* TPDFObject::GetRepository() const { return FParent ? FParent->GetRepository() : nullptr; }

void TPDFObject::Read(TPDFReaderDictionary* dictionary) {
  if (!dictionary) return;
  // The number is set before DoRead, so the derived reader can already rely on it.
  SetNumber(dictionary->Number());
  PerformSilently([&] { DoRead(dictionary); });
}

void TPDFObject::Changed(TPDFDocumentChanges changes) {
  // Each level checks its own lock, so a locked parent also silences the changes of the objects
  // below it.
  if (IsLocked()) return;
  if (FParent) FParent->Changed(changes);
  // A root without a repository drops the change (the repository's root
  // overrides this and hands it on).
}

void TPDFObject::PerformSilently(const std::function<void()>& procedure) {
  if (!procedure) return;
  BeginUpdate();
  try {
    procedure();
  } catch (...) {
    // The update must be closed on the failing path too, or the object would stay locked and go on
    // dropping changes.
    CancelUpdate();
    throw;
  }
  CancelUpdate();
}

void TPDFObject::PerformBatchOperation(const std::function<void()>& procedure) {
  if (!procedure) return;
  // Inside a repository the batch belongs to the repository as a whole; only an object without one
  // uses its own update lock.
  if (TPDFDocumentRepository* repository = GetRepository()) {
    repository->PerformBatchOperation(procedure);
    return;
  }
  BeginUpdate();
  try {
    procedure();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// The result tells whether the key exists, not whether an object was found. An entry numbered 12
// with no repository, or unknown to it, returns true with a null object, so callers have to check
// both. An entry without a valid number is returned as it is.
bool TPDFObject::TryGetResolvedObject(const std::string& key, const TPDFDictionary* dictionary,
                                      TPDFBase*& object) const {
  object = dictionary ? dictionary->GetValue(key) : nullptr;
  if (!object) return false;
  if (PDFIsIntegerValid(object->Number())) {
    TPDFDocumentRepository* repository = GetRepository();
    object = repository ? repository->FindObject(object->Number()) : nullptr;
  }
  return true;
}

void TPDFObject::RaiseWriteNotSupported() const {
  throw EPDFException(QString::fromLatin1(ClassName()) +
                      QStringLiteral(".Write is not supported. Use overload method instead"));
}

// --- TPDFDocumentRepositoryParent ---------------------------------------------------

TPDFDocumentRepository* TPDFDocumentRepositoryParent::GetRepository() const {
  // Pairs with the release store in DetachRepository. Objects below the root ask here, so after
  // the detach they all get null.
  return FRepository.load(std::memory_order_acquire);
}

namespace {
// Kept per thread, so a drawing on a render thread does not silence changes made meanwhile by the
// owning thread. It is a depth and not a flag: when a nested call ends, the count goes from 2 to 1
// and the outer call stays silent.
thread_local int32_t GUnmodifiedDepth = 0;
}  // namespace

void PDFPerformUnmodified(const std::function<void()>& procedure) {
  if (!procedure) return;
  // The destructor lowers the depth even when the procedure throws; otherwise this thread would
  // report no further changes.
  struct TDepth {
    TDepth() { ++GUnmodifiedDepth; }
    ~TDepth() { --GUnmodifiedDepth; }
  } depth;
  procedure();
}

void TPDFDocumentRepositoryParent::Changed(TPDFDocumentChanges changes) {
  if (IsLocked()) return;
  // An appearance made because a drawing needs it is no change of the document:
  // nothing is told, neither the modified state nor the listeners. The drawing
  // may run on a render thread, and the listeners (viewers among them) belong to
  // the thread that owns the document; told from the render thread they would
  // run their reactions there (an open editor closed, pages invalidated) while
  // the owning thread uses the same objects.
  if (GUnmodifiedDepth > 0) return;
  // The pointer is loaded once, so the check and the call use the same value; after a detach the
  // change is dropped.
  if (TPDFDocumentRepository* repository = GetRepository()) repository->AddDocumentChanges(changes);
}

void TPDFDocumentRepositoryParent::DetachRepository() { FRepository.store(nullptr, std::memory_order_release); }

TPDFObject* PDFRepositoryRoot(TPDFDocumentRepository* repository) {
  return repository ? repository->Parent() : nullptr;
}

// --- Registries ----------------------------------------------------------------------

const char* PDFObjectFamilyName(TPDFObjectFamily family) {
  switch (family) {
    case TPDFObjectFamily::ofModelType: return "model type";
    case TPDFObjectFamily::ofAction: return "action";
    case TPDFObjectFamily::ofDestination: return "destination";
    case TPDFObjectFamily::ofAnnotation: return "annotation";
    case TPDFObjectFamily::ofField: return "field type";
    case TPDFObjectFamily::ofColorSpace: return "colour space";
    case TPDFObjectFamily::ofFunction: return "function";
    case TPDFObjectFamily::ofEncoding: return "encoding";
    case TPDFObjectFamily::ofXObject: return "XObject";
    case TPDFObjectFamily::ofSignatureTransform: return "signature transform";
  }
  return "?";
}

// The first registration of a name stays. A second one stops the program in debug builds and
// returns false in others, as does a null class in both.
bool TPDFObjectFactory::RegisterClass(const std::string& name, TPDFObjectClass objectClass) {
  if (!objectClass) return false;
  std::lock_guard<std::mutex> lock(FLock);
  auto [it, inserted] = FClasses.emplace(name, objectClass);
  if (inserted) return true;
#ifndef NDEBUG
  std::fprintf(stderr, "%s registry: \"%s\" is already registered for %s (not %s)\n", PDFObjectFamilyName(FFamily),
               name.c_str(), it->second->ClassName, objectClass->ClassName);
  std::abort();
#else
  return false;
#endif
}

void TPDFObjectFactory::UnregisterClass(const std::string& name) {
  std::lock_guard<std::mutex> lock(FLock);
  FClasses.erase(name);
}

TPDFObjectClass TPDFObjectFactory::GetObjectClass(const std::string& name) const {
  std::lock_guard<std::mutex> lock(FLock);
  auto it = FClasses.find(name);
  return it == FClasses.end() ? nullptr : it->second;
}

bool TPDFObjectFactory::TryGetObjectClass(const std::string& name, TPDFObjectClass& objectClass) const {
  // Takes no lock here because GetObjectClass does, and a std::mutex must not be locked twice by
  // one thread. On failure the caller's variable becomes null.
  objectClass = GetObjectClass(name);
  return objectClass != nullptr;
}

bool TPDFObjectFactory::ContainsClass(TPDFObjectClass objectClass) const {
  std::lock_guard<std::mutex> lock(FLock);
  // The map is keyed by name, so finding a class means going through the entries.
  return std::any_of(FClasses.begin(), FClasses.end(), [&](const auto& pair) { return pair.second == objectClass; });
}

std::vector<std::string> TPDFObjectFactory::Names() const {
  std::lock_guard<std::mutex> lock(FLock);
  std::vector<std::string> names;
  names.reserve(FClasses.size());
  for (const auto& [name, objectClass] : FClasses) names.push_back(name);
  // Sorted so that callers do not depend on the map's own order.
  std::sort(names.begin(), names.end());
  return names;
}

int32_t TPDFObjectFactory::Count() const {
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int32_t>(FClasses.size());
}

TPDFObjectFactory& PDFObjectFactory(TPDFObjectFamily family) {
  // The family's value is the index below, so the factories must stand in the order of the
  // enumerators. Being built on first use, the array is ready even for registrations made during
  // static initialization.
  static std::array<TPDFObjectFactory, PDFObjectFamilyCount> factories{
      TPDFObjectFactory(TPDFObjectFamily::ofModelType),   TPDFObjectFactory(TPDFObjectFamily::ofAction),
      TPDFObjectFactory(TPDFObjectFamily::ofDestination), TPDFObjectFactory(TPDFObjectFamily::ofAnnotation),
      TPDFObjectFactory(TPDFObjectFamily::ofField),       TPDFObjectFactory(TPDFObjectFamily::ofColorSpace),
      TPDFObjectFactory(TPDFObjectFamily::ofFunction),    TPDFObjectFactory(TPDFObjectFamily::ofEncoding),
      TPDFObjectFactory(TPDFObjectFamily::ofXObject),     TPDFObjectFactory(TPDFObjectFamily::ofSignatureTransform)};
  return factories[static_cast<size_t>(family)];
}

bool PDFRegisterObject(TPDFObjectFamily family, TPDFObjectClass objectClass) {
  return PDFObjectFactory(family).RegisterClass(objectClass);
}

bool PDFRegisterObjectClass(TPDFObjectFamily family, const std::string& name, TPDFObjectClass objectClass) {
  return PDFObjectFactory(family).RegisterClass(name, objectClass);
}

void PDFUnregisterObject(TPDFObjectFamily family, TPDFObjectClass objectClass) {
  if (objectClass) PDFObjectFactory(family).UnregisterClass(objectClass);
}

void PDFUnregisterObjectClass(TPDFObjectFamily family, const std::string& name) {
  PDFObjectFactory(family).UnregisterClass(name);
}

TPDFObjectClass PDFGetObjectClass(TPDFObjectFamily family, const std::string& name) {
  return PDFObjectFactory(family).GetObjectClass(name);
}

bool PDFTryGetObjectClass(TPDFObjectFamily family, const std::string& name, TPDFObjectClass& objectClass) {
  return PDFObjectFactory(family).TryGetObjectClass(name, objectClass);
}

bool PDFIsRegisteredObjectType(TPDFObjectFamily family, const TPDFDictionary* dictionary, const std::string& key) {
  std::string name;
  // False for a null dictionary, for a key without a string and for a name that the family does
  // not know.
  return dictionary && dictionary->TryGetString(key, name) && PDFGetObjectClass(family, name) != nullptr;
}

}  // namespace pdf

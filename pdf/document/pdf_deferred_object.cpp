/*
 * Delays the making of model objects until somebody asks for them, and keeps the result. A list
 * reads its dictionary into deferred entries that hold a key, a name, a number and a raw object;
 * GetObject or Enum later has an entry resolve itself. Resolving tries the cheapest source first:
 * a raw object that is already a model object, then the repository's object of that number, then a
 * resolver registered for the key, and last the class named in the dictionary. Objects with a
 * number go back into the repository, which is how several lists come to share one. Stream objects
 * find their stream while they are read.
 */
#include "pdf/document/pdf_deferred_object.h"

#include "pdf/core/pdf_messages.h"
#include "pdf/core/pdf_stream_filters.h"
#include "pdf/document/pdf_document_repository.h"

#include <map>
#include <mutex>
#include <optional>

namespace pdf {

namespace {

struct TResolverRegistry {
  std::mutex Lock;
  std::map<QString, TPDFDeferredResolver> Resolvers;
};

// The registry is built on the first call, so a unit can register from its own static
// initialisers, whatever the order in which units start.
TResolverRegistry& Resolvers() {
  static TResolverRegistry registry;
  return registry;
}

// Returns a copy, so the resolver runs after the lock is released. The mutex is not recursive: a
// resolver run under it could not resolve another deferred object.
std::optional<TPDFDeferredResolver> FindResolver(const QString& key) {
  TResolverRegistry& registry = Resolvers();
  std::lock_guard<std::mutex> lock(registry.Lock);
  auto it = registry.Resolvers.find(key);
  if (it == registry.Resolvers.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// The first registration of a key stays: a second one changes nothing and returns false. To
// replace a resolver, unregister the key first.
bool PDFRegisterDeferredResolver(const QString& key, TPDFDeferredResolver resolver) {
  TResolverRegistry& registry = Resolvers();
  std::lock_guard<std::mutex> lock(registry.Lock);
  return registry.Resolvers.emplace(key, std::move(resolver)).second;
}

void PDFUnregisterDeferredResolver(const QString& key) {
  TResolverRegistry& registry = Resolvers();
  std::lock_guard<std::mutex> lock(registry.Lock);
  registry.Resolvers.erase(key);
}

// --- TPDFDeferredObject ------------------------------------------------------------

TPDFDeferredObject::TPDFDeferredObject(TPDFObject* resolvedObject) {
  FResolvedObject.Reset(resolvedObject);
  FResolved = resolvedObject != nullptr;
  if (resolvedObject) {
    FInfo.Number = resolvedObject->Number();
    FInfo.Key = resolvedObject->GetTypeName();
  }
}

void TPDFDeferredObject::Finalize() {
  FResolvedObject = nullptr;
  FInfo.RawObject = nullptr;
}

// FResolved is set even when Resolve gives nullptr, so a failed entry is not tried again. If
// Resolve throws, the flag stays false and the next call starts over.
TPDFObject* TPDFDeferredObject::ResolvedObject() {
  TPDFDocumentRepository* repository = GetRepository();
  if (!repository) {
    if (!FResolved) {
      FResolvedObject = Resolve();
      FResolved = true;
    }
    return FResolvedObject.Get();
  }
  // Two threads drawing pages that share a resource resolve it once.
  TPDFDocumentRepository::TLock lock(*repository);
  // Tested under the lock, because another thread may have resolved the object while this one
  // waited.
  if (!FResolved) {
    FResolvedObject = Resolve();
    FResolved = true;
  }
  return FResolvedObject.Get();
}

// The order of the steps matters: the lookup by number must come before anything is made, or two
// lists naming the same object would each get their own instance.
TPDFRef<TPDFObject> TPDFDeferredObject::Resolve() {
  TPDFBase* raw = FInfo.RawObject.Get();
  if (auto* model = dynamic_cast<TPDFObject*>(raw)) return TPDFRef<TPDFObject>(model);
  TPDFDocumentRepository* repository = GetRepository();
  if (!repository) return nullptr;
  const bool numbered = PDFIsIntegerValid(FInfo.Number) && FInfo.Number > 0;
  TPDFObject* resolved = nullptr;
  if (numbered && repository->TryGetResolvedObject(FInfo.Number, resolved)) return TPDFRef<TPDFObject>(resolved);
  TPDFReaderDictionary* dictionary = nullptr;
  // "CustomDestination" is the one key that goes on without a dictionary, since a destination may
  // be a plain array. Its resolver must therefore accept a null dictionary.
  if (!repository->TryGetAsDictionary(raw, dictionary) && FInfo.Key != QLatin1String("CustomDestination")) return nullptr;
  // Set before the object is read: TPDFStreamObject::DoRead looks for its stream by this number.
  if (dictionary && numbered) dictionary->SetNumber(FInfo.Number);
  // An object kept by number is shared by every list that names it: it
  // hangs below the repository's root, which outlives each of them.
  TPDFObject* parent = numbered ? repository->Parent() : Parent();
  // Kinds made by the units that own them (colour spaces, fonts, patterns,
  // shadings, Filespec dictionaries, graphics-state parameters, destinations).
  if (std::optional<TPDFDeferredResolver> resolver = FindResolver(FInfo.Key)) {
    TPDFRef<TPDFObject> object = (*resolver)(*repository, FInfo, dictionary, parent);
    if (object && numbered) repository->StoreResolvedObject(FInfo.Number, object.Get());
    return object;
  }
  if (!dictionary) return nullptr;
  // Any other key names the key whose value names the type: XObject subtypes
  // for "Subtype", the model's own types otherwise.
  std::string name;
  // With the key "Subtype" and a dictionary holding /Subtype /Image, the name is "Image" and is
  // looked up among the XObject classes.
  if (!dictionary->TryGetString(FInfo.Key.toStdString(), name)) return nullptr;
  const TPDFObjectFamily family =
      FInfo.Key == QLatin1String("Subtype") ? TPDFObjectFamily::ofXObject : TPDFObjectFamily::ofModelType;
  TPDFRef<TPDFObject> object = repository->CreateObject(family, name, parent);
  if (!object) return nullptr;
  // Holds the dictionary for as long as Read works on it.
  TPDFRef<TPDFReaderDictionary> keep(dictionary);
  object->Read(dictionary);
  // Stored after Read, so this step does not publish an object that is only half read. One without
  // a valid number is not stored and belongs to this entry alone.
  if (numbered) repository->StoreResolvedObject(FInfo.Number, object.Get());
  return object;
}

// --- TPDFObjectList<> ----------------------------------------------------------------

void TPDFObjectList<void>::Initialize() {
  FInternalObjects.Clear();
  // NewName, DoRead and ReadList use FNames without a test, so this must run before them, and none
  // of them may follow Finalize.
  FNames = std::make_unique<TPDFNamedObjectDictionary>(GetClass()->TypeName, GetResourcePrefix());
}

void TPDFObjectList<void>::Finalize() {
  FInternalObjects.Clear();
  FNames.reset();
}

// Notes the number under the name at once, because Add recognises numbered duplicates by looking
// through these values.
std::string TPDFObjectList<void>::NewName(int32_t number) {
  const std::string name = FNames->GetNewResourceName(FInternalObjects);
  FNames->Names()[name] = number;
  return name;
}

// Numbered objects are compared by number, others by pointer. If a deferred entry was read for
// object 12, adding a model object numbered 12 returns an empty name, although the two pointers
// differ.
std::string TPDFObjectList<void>::Add(TPDFObject* object) {
  if (!object) return {};
  const int32_t number = object->Number();
  const bool numbered = PDFIsIntegerValid(number) && number > 0;
  if (numbered ? FNames->ContainsValue(number) : FInternalObjects.ContainsValue(object)) return {};
  const std::string name = NewName(number);
  FInternalObjects.Add(name, object);
  return name;
}

// The object is looked up before a name is taken, so a failure leaves the list unchanged. Unlike
// Add, this does not look for duplicates: the same number added twice gets two names.
std::string TPDFObjectList<void>::AddReference(int32_t number) {
  TPDFDocumentRepository* repository = GetRepository();
  TPDFBase* object = repository ? repository->FindObject(number) : nullptr;
  if (!object) throw EPDFException(sPDFDocumentInvalidFormatMessage());
  const std::string name = NewName(number);
  TPDFDeferredObjectInfo info;
  info.Key = QString::fromStdString(GetTypeKey());
  info.Name = QString::fromStdString(name);
  info.Number = number;
  info.RawObject.Reset(object);
  FInternalObjects.Add(name, PDFCreateObject<TPDFDeferredObject>(this, std::move(info)).Get());
  return name;
}

// The other list gets the same entries, not copies of what they stand for; a name present in both
// ends up with this list's entry.
void TPDFObjectList<void>::AssignTo(TPDFObjectList<void>& list) const {
  for (const std::string& name : FInternalObjects.Keys())
    list.FInternalObjects.AddOrSetValue(name, FInternalObjects.GetValue(name));
}

// The deferred test must come first: a deferred object is itself a TPDFObject, so the plain cast
// would hand out the wrapper.
TPDFObject* TPDFObjectList<void>::GetObject(const std::string& name) {
  TPDFReferencedObject* value = FInternalObjects.GetValue(name);
  if (auto* deferred = dynamic_cast<TPDFDeferredObject*>(value)) return deferred->ResolvedObject();
  return dynamic_cast<TPDFObject*>(value);
}

void TPDFObjectList<void>::Enum(const std::function<void(const std::string& name, TPDFObject* object)>& procedure) {
  if (!procedure) return;
  for (const std::string& name : FInternalObjects.Keys())
    if (TPDFObject* object = GetObject(name)) procedure(name, object);
}

void TPDFObjectList<void>::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFObject::DoRead(dictionary);
  FInternalObjects.Clear();
  TPDFDocumentRepository* repository = GetRepository();
  for (const std::string& key : dictionary->Keys()) {
    // GetValue shows the entry as stored, which tells a reference from a direct value; GetObject
    // below gives the object it leads to.
    TPDFBase* stored = dictionary->GetValue(key);
    if (!stored || stored->ObjectType() != otIndirectReference) continue;  // direct entries are skipped
    const int32_t number = stored->Number();
    TPDFBase* object = dictionary->GetObject(key);
    if (!object) continue;
    // An object that is already part of the model needs no deferring.
    if (auto* model = dynamic_cast<TPDFObject*>(object)) {
      FInternalObjects.AddOrSetValue(key, model);
      continue;
    }
    TPDFReaderDictionary* entry = repository ? repository->GetReaderDictionary(number) : nullptr;
    TPDFDeferredObjectInfo info;
    info.Key = QString::fromStdString(GetTypeKey());
    info.Name = QString::fromStdString(key);
    info.Number = number;
    if (entry) {
      entry->SetNumber(number);
      info.RawObject.Reset(entry);
    } else if (auto* direct = dynamic_cast<TPDFDictionary*>(object);
               direct && (PDFIsRegisteredObjectType(TPDFObjectFamily::ofXObject, direct, GetTypeKey()) ||
                          PDFIsRegisteredObjectType(TPDFObjectFamily::ofModelType, direct, GetTypeKey()))) {
      info.RawObject.Reset(direct);
    } else {
      continue;
    }
    FNames->Names()[key] = number;
    FInternalObjects.AddOrSetValue(key, PDFCreateObject<TPDFDeferredObject>(this, std::move(info)).Get());
  }
}

void TPDFObjectList<void>::ReadList(TPDFReaderDictionary* dictionary) {
  if (!dictionary) return;
  FInternalObjects.Clear();
  for (const std::string& key : dictionary->Keys()) {
    TPDFBase* stored = dictionary->GetValue(key);
    TPDFDeferredObjectInfo info;
    // The type name is the key FindResolver looks up. As the raw object is the whole list, the
    // info's name has to tell which entry is meant.
    info.Key = GetTypeName();
    info.Name = QString::fromStdString(key);
    // A direct entry gets the invalid number, so Resolve neither looks it up in the repository nor
    // stores it there.
    info.Number = stored && stored->ObjectType() == otIndirectReference ? stored->Number() : PDFInvalidValue;
    info.RawObject.Reset(dictionary);
    if (PDFIsIntegerValid(info.Number)) FNames->Names()[key] = info.Number;
    FInternalObjects.AddOrSetValue(key, PDFCreateObject<TPDFDeferredObject>(this, std::move(info)).Get());
  }
}

// --- TPDFStreamObject --------------------------------------------------------------------

std::vector<uint8_t> TPDFStreamObject::GetData() const { return FStream ? FStream->DecryptedData() : std::vector<uint8_t>(); }

std::vector<uint8_t> TPDFStreamObject::GetUncompressedData() const {
  if (!FStream) return {};
  TPDFDocumentRepository* repository = GetRepository();
  const int32_t number = FStream->Number();
  if (repository && PDFIsIntegerValid(number) && number > 0) {
    TPDFBase* stored = repository->FindObject(number);
    // The cache goes by number, so it is used only if the repository's object of that number is
    // this very stream. Any other stream is decoded afresh.
    if (stored == FStream.Get()) {
      if (auto data = repository->GetDecodedStream(number)) return *data;
    }
  }
  return FStream->UncompressData(true, repository);
}

std::vector<uint8_t> TPDFStreamObject::GetUncompressedData(const TPDFDictionary& filters) const {
  if (!FStream) return {};
  return PDFDecodeStreamData(filters, FStream->DecryptedData(), GetRepository());
}

// An existing stream object is kept and only its bytes change, so its dictionary and the pointers
// handed out by Stream() remain in use.
void TPDFStreamObject::SetData(std::vector<uint8_t> data) {
  if (FStream) {
    FStream->SetData(std::move(data));
    return;
  }
  TPDFDocumentRepository* repository = GetRepository();
  TPDFRef<TPDFDictionary> dictionary =
      repository ? repository->CreateDictionary() : TPDFRef<TPDFDictionary>(new TPDFDictionary());
  FStream.Reset(new TPDFStream(std::move(data), dictionary.Get()));
}

void TPDFStreamObject::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFObject::DoRead(dictionary);
  // A stream set before reading wins over the dictionary's.
  if (FStream) return;
  if (TPDFStream* stream = dictionary->StreamRef()) {
    FStream.Reset(stream);
    return;
  }
  TPDFDocumentRepository* repository = GetRepository();
  const int32_t number = dictionary->Number();
  if (!repository || !PDFIsIntegerValid(number) || number <= 0) return;
  TPDFStream* stream = nullptr;
  if (repository->TryGetStream(number, stream)) FStream.Reset(stream);
}

}  // namespace pdf

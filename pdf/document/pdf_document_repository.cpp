/*
 * Keeps the numbered objects of one document behind a lock that a thread may take repeatedly,
 * together with the model objects, object streams and decoded data made from them. A request for a
 * number goes through the object table to the raw object; ResolveObject then picks a model class
 * from a name in the dictionary, creates the object and lets it read itself. Guards kept per
 * thread end a chain of requests that leads back to its own number. Changes and field events
 * raised under the lock are queued, and the outermost Unlock hands them out once the mutex is
 * free.
 */
#include "pdf/document/pdf_document_repository.h"

#include "pdf/core/pdf_document_reader.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_messages.h"
#include "pdf/document/pdf_deferred_object.h"
#include "pdf/document/pdf_object_stream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pdf {

namespace {

// What a thread is resolving: an object of the table, an object stream, or
// a model object, each of one repository and number.
enum class TResolveKind : uint8_t { rkObject, rkObjectStream, rkModel };

// One step of the chain being resolved. The repository is compared by address only, so the same
// number in two documents counts as two different steps.
struct TResolving {
  const void* Repository;
  int32_t Number;
  TResolveKind Kind;
};

// A stack per thread: another thread asking for the same number is not mistaken for a cycle, it
// just waits at the repository's lock.
thread_local std::vector<TResolving> tResolving;

// Marks (repository, number, kind) as being resolved by this thread for the
// guard's lifetime; Entered() is false when it already was.
class TResolvingGuard {
 public:
  // The kind is part of the match because one number is entered legitimately at several levels:
  // GetObjectStream(7) marks 7 as rkObjectStream and then calls FindObject(7), which marks it as
  // rkObject. Only a repeat of the same kind is refused.
  TResolvingGuard(const void* repository, int32_t number, TResolveKind kind) {
    for (const TResolving& r : tResolving)
      if (r.Repository == repository && r.Number == number && r.Kind == kind) return;
    tResolving.push_back({repository, number, kind});
    FEntered = true;
  }
  // Popping the last entry is right only while guards end in the reverse order of their creation,
  // so keep them as local variables. A guard that was refused pushed nothing and must pop nothing.
  ~TResolvingGuard() {
    if (FEntered) tResolving.pop_back();
  }
  // A copy would pop the same entry a second time.
  TResolvingGuard(const TResolvingGuard&) = delete;
  TResolvingGuard& operator=(const TResolvingGuard&) = delete;
  bool Entered() const noexcept { return FEntered; }

 private:
  bool FEntered = false;
};

// A dictionary without "Type" passes, since the key is optional for actions; "A" is accepted
// beside "Action". Any other value makes the callers throw.
bool IsActionType(const TPDFDictionary& dictionary) {
  std::string type;
  if (!dictionary.TryGetString("Type", type)) return true;
  return type == "Action" || type == "A";
}

}  // namespace

// The root gets no parent of its own and carries the pointer to this repository; model objects
// created without an explicit parent are hung below it.
TPDFDocumentRepository::TPDFDocumentRepository(TPDFSharedBytes file, IPDFRepositoryDocument* document)
    : TPDFObjectTable(std::move(file)), FDocument(document) {
  FParent = PDFCreateObject<TPDFDocumentRepositoryParent>(nullptr, this);
}

TPDFDocumentRepository::~TPDFDocumentRepository() {
  // The order matters: the model objects go while the root still leads to this repository. Objects
  // that someone else still references keep the root alive, so it is detached before this
  // reference to it is dropped.
  Clear();
  FParent->DetachRepository();
  FParent = nullptr;
  // Only an empty folder goes; files left in it stay for whoever made them.
  if (!FFolderName.isEmpty()) ::rmdir(QFile::encodeName(FFolderName).constData());
}

// --- The lock -------------------------------------------------------------------------

void TPDFDocumentRepository::Lock() const {
  FLock.lock();
  // The depth is touched only with the mutex held, so it needs no atomic. The owner is written at
  // the first level only and lets IncludeDocumentChange and AddDocumentChanges tell whether the
  // calling thread is inside the lock.
  if (FLockDepth++ == 0) FLockOwner.store(std::this_thread::get_id());
}

// Inner levels only lower the depth. The outermost one moves the queues into locals while it still
// holds the mutex, releases it, and then calls out, so a listener that takes the lock again or
// waits for another thread cannot block on this one.
void TPDFDocumentRepository::Unlock() const {
  TPDFDocumentChanges changes, includes;
  bool deliver = false;
  std::vector<std::pair<TPDFRef<TPDFObject>, bool>> fields;
  if (--FLockDepth == 0) {
    // Cleared before the mutex is released; afterwards it could wipe out the id of the next thread
    // to enter.
    FLockOwner.store(std::thread::id());
    if (!FPendingChanges.IsEmpty() || !FPendingIncludes.IsEmpty()) {
      // The exchange leaves the queues empty, so changes a listener raises during delivery start a
      // new round and are not delivered twice.
      changes = std::exchange(FPendingChanges, {});
      includes = std::exchange(FPendingIncludes, {});
      deliver = true;
    }
    fields = std::exchange(FPendingFields, {});
  }
  FLock.unlock();
  auto* self = const_cast<TPDFDocumentRepository*>(this);
  // Field events come first, in the order they were queued, then the document changes. The
  // references in the list keep a deleted field alive until its event has returned.
  for (const auto& [field, added] : fields) {
    const auto& event = added ? self->OnAddField : self->OnDeleteField;
    if (event) event(field.Get());
  }
  if (deliver) self->DeliverChanges(changes, includes);
}

// The event is not raised here: it waits in the queue until the outermost lock of this thread is
// released, which is at the end of this method when the caller holds none.
void TPDFDocumentRepository::FieldAdded(TPDFObject* field) {
  if (!field) return;
  TLock lock(*this);
  FPendingFields.emplace_back(TPDFRef<TPDFObject>(field), true);
}

void TPDFDocumentRepository::FieldDeleted(TPDFObject* field) {
  if (!field) return;
  TLock lock(*this);
  FPendingFields.emplace_back(TPDFRef<TPDFObject>(field), false);
}

// Includes are passed one by one and ahead of the added changes, which go as a single set. The
// loop takes dcInteractiveLayer as the last enumerator, as does the one in AddDocumentChanges; a
// value added after it needs both changed.
void TPDFDocumentRepository::DeliverChanges(TPDFDocumentChanges add, TPDFDocumentChanges include) {
  IPDFRepositoryDocument* document = FDocument;
  if (!document) return;
  for (int c = 0; c <= static_cast<int>(TPDFDocumentChange::dcInteractiveLayer); ++c)
    if (include.Contains(static_cast<TPDFDocumentChange>(c))) document->IncludeChange(static_cast<TPDFDocumentChange>(c));
  if (!add.IsEmpty()) document->AddChanges(add);
}

// --- Object table ---------------------------------------------------------------------

TPDFBase* TPDFDocumentRepository::FindObject(int32_t number) {
  TLock lock(*this);
  TResolvingGuard guard(this, number, TResolveKind::rkObject);
  // The number is already being looked up further up this thread's stack, for example by a stream
  // whose own dictionary refers back to it. The inner request gets nullptr instead of recursing
  // without end.
  if (!guard.Entered()) return nullptr;
  return TPDFObjectTable::FindObject(number);
}

void TPDFDocumentRepository::Add(int32_t number, TPDFReferencedObject* object, bool canReplace) {
  TLock lock(*this);
  TPDFObjectTable::Add(number, object, canReplace);
  // The object stream parsed from the former object of this number no longer matches the table.
  FObjectStreams.erase(number);
}

void TPDFDocumentRepository::Remove(int32_t number) {
  // Declared before the lock, so it is destroyed after it: the parsed stream is let go with the
  // mutex already released.
  TPDFRef<TPDFReaderObjectStream> objectStream;
  TLock lock(*this);
  auto it = FObjectStreams.find(number);
  if (it != FObjectStreams.end()) {
    objectStream = std::move(it->second);
    FObjectStreams.erase(it);
  }
  TPDFObjectTable::Remove(number);
}

void TPDFDocumentRepository::Clear() {
  // Everything is taken out under the lock and let go after it: a model
  // object that goes may still ask the repository for something.
  TPDFReferencedObjects holder;
  std::vector<TPDFRef<TPDFObject>> forms;
  std::unordered_map<int32_t, TPDFRef<TPDFObject>> fields, widgets;
  std::unordered_map<std::string, TPDFRef<TPDFBase>> shared;
  std::unordered_map<int32_t, TPDFRef<TPDFReaderObjectStream>> objectStreams;
  std::unordered_map<int32_t, TDecodedEntry> decoded;
  {
    TLock lock(*this);
    TPDFObjectTable::Clear();
    std::swap(holder, FObjectHolder);
    forms.swap(FResolvedForms);
    fields.swap(FResolvedInteractiveFormFields);
    widgets.swap(FResolvedWidgets);
    shared.swap(FSharedObjects);
    objectStreams.swap(FObjectStreams);
    decoded.swap(FDecoded);
    // The use list goes together with the map, whose entries hold iterators into it, and the size
    // returns to zero with them.
    FDecodedUse.clear();
    FDecodedSize = 0;
    FCatalog = nullptr;
  }
}

int32_t TPDFDocumentRepository::Count() const {
  TLock lock(*this);
  return TPDFObjectTable::Count();
}

int32_t TPDFDocumentRepository::MaxObjectNumber() const {
  TLock lock(*this);
  return TPDFObjectTable::MaxObjectNumber();
}

std::vector<int32_t> TPDFDocumentRepository::InUseNumbers() const {
  TLock lock(*this);
  return TPDFObjectTable::InUseNumbers();
}

// Made as a reader dictionary bound to this repository, so that the casts in GetReaderDictionary
// and TryGetAsDictionary succeed.
TPDFRef<TPDFDictionary> TPDFDocumentRepository::CreateDictionary() {
  return TPDFRef<TPDFDictionary>(new TPDFReaderDictionary(this));
}

TPDFRef<TPDFReaderDictionary> TPDFDocumentRepository::CreateReaderDictionary() {
  return TPDFRef<TPDFReaderDictionary>(new TPDFReaderDictionary(this));
}

TPDFReaderDictionary* TPDFDocumentRepository::GetReaderDictionary(int32_t number) {
  TLock lock(*this);
  return dynamic_cast<TPDFReaderDictionary*>(GetDictionary(number));
}

bool TPDFDocumentRepository::TryGetDictionary(int32_t number, TPDFReaderDictionary*& dictionary) {
  dictionary = GetReaderDictionary(number);
  return dictionary != nullptr;
}

bool TPDFDocumentRepository::TryGetDictionaryObject(int32_t number, TPDFBase*& object) {
  object = GetReaderDictionary(number);
  return object != nullptr;
}

bool TPDFDocumentRepository::TryGetObject(int32_t number, TPDFBase*& object) {
  object = FindObject(number);
  return object != nullptr;
}

// Looks only among model objects already stored under the number; it neither creates nor reads
// one. ResolveObject does that.
bool TPDFDocumentRepository::TryGetResolvedObject(int32_t number, TPDFObject*& object) {
  TLock lock(*this);
  object = dynamic_cast<TPDFObject*>(ResolvedObject(number));
  return object != nullptr;
}

bool TPDFDocumentRepository::TryGetStream(int32_t number, TPDFStream*& stream) {
  stream = dynamic_cast<TPDFStream*>(FindObject(number));
  return stream != nullptr;
}

// Accepts a dictionary itself, a reference, which is followed by its number, or a stream, for
// which its dictionary is taken. For null and other kinds the result is false and the output
// nullptr, which CreateAndRead relies on.
bool TPDFDocumentRepository::TryGetAsDictionary(TPDFBase* object, TPDFReaderDictionary*& dictionary) {
  dictionary = nullptr;
  if (!object) return false;
  switch (object->ObjectType()) {
    case otDictionary: dictionary = dynamic_cast<TPDFReaderDictionary*>(object); break;
    case otIndirectReference: dictionary = GetReaderDictionary(object->Number()); break;
    case otStream: dictionary = dynamic_cast<TPDFReaderDictionary*>(static_cast<TPDFStream*>(object)->Dictionary()); break;
    default: break;
  }
  return dictionary != nullptr;
}

// An empty result means either a missing object, one that is not a string, or an empty string;
// callers cannot tell these apart.
QString TPDFDocumentRepository::GetString(int32_t number) {
  TPDFBase* object = FindObject(number);
  if (object && object->ObjectType() == otString) return static_cast<TPDFString*>(object)->Text();
  return {};
}

int32_t TPDFDocumentRepository::AddSlot(TPDFBase* object) {
  TLock lock(*this);
  // Above every entry and every number a reference of the file names, so
  // that a reference to a missing object never comes to name the new one;
  // a file that names the last number the limits allow leaves the first
  // number after the entries.
  int32_t number = std::max(TPDFObjectTable::MaxObjectNumber(), 0) + 1;
  // With 12 as the highest number the new object gets 13, and a table with nothing in it starts at
  // 1, because the maximum is raised to at least zero. The second choice ignores numbers that are
  // only referred to.
  if (number > Limits().MaxObjectNumber) number = std::max(MaxEntryNumber(), 0) + 1;
  if (object) object->SetNumber(number);
  TPDFObjectTable::Add(number, object, true);
  return number;
}

void TPDFDocumentRepository::RemoveObject(TPDFBase* object) {
  if (!object) return;
  // Holds the object through both removals: the table or the holder may own the last reference,
  // and its number is still read below.
  TPDFRef<TPDFBase> keep(object);
  TLock lock(*this);
  if (PDFIsIntegerValid(object->Number())) Remove(object->Number());
  FObjectHolder.Remove(object);
}

// Checks the entries that point into the file and drops each one whose place does not hold the
// object it claims. False means that at least one entry was removed, so a second call may well
// answer true.
bool TPDFDocumentRepository::IsValidReferences() {
  TLock lock(*this);
  bool valid = true;
  // The numbers come as a separate list, so Remove can change the table inside the loop.
  for (int32_t number : TPDFObjectTable::InUseNumbers()) {
    const TPDFReference* entry = Entry(number);
    if (!entry || entry->ObjectType() != otIndirectReference || entry->Offset() == 0) continue;
    if (Reader().IsValidReferenceParameters(number, entry->Generation(), entry->Offset())) continue;
    valid = false;
    Remove(number);
  }
  return valid;
}

// Copies the raw bytes of an object from the file, from its start up to and including the first
// "endobj" after it, without parsing them. The result is nullptr when the object has no place in
// the file or no end is found.
TPDFRef<TPDFIndirectObject> TPDFDocumentRepository::CreateIndirectObject(int32_t number) {
  TLock lock(*this);
  const TPDFReference* entry = Entry(number);
  // Objects stored by Add or AddSlot have no place in the file (offset 0).
  if (!entry || entry->IsFree() || entry->Offset() == 0 || entry->ObjectType() != otIndirectReference) return nullptr;
  int64_t offset = entry->Offset();
  const int32_t generation = entry->Generation();
  // When the recorded offset does not fit, the reader searches for the object, and the offset it
  // finds is used below.
  if (!Reader().IsValidReferenceParameters(number, generation, offset) &&
      !Reader().TryFindObjectOffset(number, generation, offset))
    return nullptr;
  const TPDFByteBuffer& file = *File();
  // Offsets count from where the document really begins: with 20 bytes ahead of it, offset 100 is
  // byte 120 of the file. The range check must come before the search, which would otherwise start
  // outside the buffer.
  const int64_t start = offset + Reader().DocumentRealStartPosition();
  if (start < 0 || start >= static_cast<int64_t>(file.size())) return nullptr;
  static constexpr char endObj[] = "endobj";
  // The length 6 leaves out the terminating zero of the literal, which the file does not contain.
  auto end = std::search(file.begin() + start, file.end(), endObj, endObj + 6);
  if (end == file.end()) return nullptr;
  std::vector<uint8_t> bytes(file.begin() + start, end + 6);
  return TPDFRef<TPDFIndirectObject>(new TPDFIndirectObject(number, generation, std::move(bytes)));
}

// Returns a pointer owned by FObjectStreams; it holds until the entry is replaced, erased or
// cleared, so use it under the lock.
TPDFReaderObjectStream* TPDFDocumentRepository::GetObjectStream(int32_t number) {
  TLock lock(*this);
  TResolvingGuard guard(this, number, TResolveKind::rkObjectStream);
  if (!guard.Entered()) return nullptr;
  TPDFBase* object = FindObject(number);
  auto* stream = object && object->ObjectType() == otStream ? static_cast<TPDFStream*>(object) : nullptr;
  auto it = FObjectStreams.find(number);
  // Read again when the table holds another stream now (a rescan, a new
  // security handler).
  if (it != FObjectStreams.end() && it->second->Source() == stream) return it->second.Get();
  if (!stream) return nullptr;
  TPDFRef<TPDFReaderObjectStream> objectStream(new TPDFReaderObjectStream(number, stream, this));
  TPDFReaderObjectStream* result = objectStream.Get();
  FObjectStreams[number] = std::move(objectStream);
  return result;
}

TPDFRef<TPDFBase> TPDFDocumentRepository::ParseFromObjectStream(int32_t number, const TPDFStreamElement& element) {
  TPDFReaderObjectStream* objectStream = GetObjectStream(element.Number());
  if (!objectStream) return nullptr;
  // Asks the stream for the element by its index and checks it against the number; the new
  // reference keeps the object independent of the stream's own.
  if (TPDFBase* object = objectStream->Element(element.Index(), number)) return TPDFRef<TPDFBase>(object);
  // Named by the header but unreadable (or past the read budget): nothing.
  if (objectStream->Contains(number)) return nullptr;
  // Not in the stream's own header: the table also looks through the
  // streams it extends.
  return TPDFObjectTable::ParseFromObjectStream(number, element);
}

// --- Decoded streams --------------------------------------------------------------------

std::shared_ptr<const std::vector<uint8_t>> TPDFDocumentRepository::GetDecodedStream(int32_t number) {
  // Decoded under the lock: decoding counts the document's budget of decoded
  // bytes, which the streams share.
  TLock lock(*this);
  // Looked up even when decoded data exist, since a cached entry counts only if it came from the
  // stream the table holds now.
  TPDFBase* object = FindObject(number);
  if (!object || object->ObjectType() != otStream) return nullptr;
  TPDFRef<TPDFStream> stream(static_cast<TPDFStream*>(object));
  auto it = FDecoded.find(number);
  if (it != FDecoded.end()) {
    if (it->second.Source == stream.Get()) {
      // Moves the number to the front as the most recently used. Splicing relinks the node, so the
      // iterator kept in the entry stays valid.
      FDecodedUse.splice(FDecodedUse.begin(), FDecodedUse, it->second.Use);
      return it->second.Data;
    }
    // The table holds another stream now (a rescan): the old data go.
    FDecodedSize -= static_cast<int64_t>(it->second.Data->size());
    // The list node goes first, because the iterator to it is stored in the map entry erased next.
    FDecodedUse.erase(it->second.Use);
    FDecoded.erase(it);
  }
  auto data = std::make_shared<const std::vector<uint8_t>>(stream->UncompressData(true, this));
  const int64_t size = static_cast<int64_t>(data->size());
  const int64_t limit = TPDFLimits::Default().MaxDecodedStreamCacheSize;
  // Data larger than the whole cache are returned without being stored; otherwise every other
  // entry would be evicted for nothing.
  if (size > limit) return data;
  // Evicts from the back, the least recently used, until the new data fit. With a limit of 100, 90
  // held and 30 to add, entries go until at most 70 remain. Callers still holding evicted data
  // keep them through their shared pointer.
  while (FDecodedSize + size > limit && !FDecodedUse.empty()) {
    auto last = FDecoded.find(FDecodedUse.back());
    FDecodedSize -= static_cast<int64_t>(last->second.Data->size());
    FDecoded.erase(last);
    FDecodedUse.pop_back();
  }
  FDecodedUse.push_front(number);
  // The number must already be at the front of the list, as the entry records that position.
  FDecoded[number] = TDecodedEntry{data, stream.Get(), FDecodedUse.begin()};
  FDecodedSize += size;
  return data;
}

int64_t TPDFDocumentRepository::DecodedStreamCacheSize() const {
  TLock lock(*this);
  return FDecodedSize;
}

// --- Model objects ------------------------------------------------------------------------

TPDFRef<TPDFObject> TPDFDocumentRepository::CreateObject(TPDFObjectClass objectClass, TPDFObject* parent) {
  if (!objectClass) return nullptr;
  return objectClass->Create(parent ? parent : FParent.Get());
}

TPDFRef<TPDFObject> TPDFDocumentRepository::CreateObject(TPDFObjectFamily family, const std::string& name,
                                                         TPDFObject* parent) {
  return CreateObject(PDFGetObjectClass(family, name), parent);
}

TPDFRef<TPDFObject> TPDFDocumentRepository::CreateAndRead(TPDFObjectClass objectClass, TPDFBase* raw,
                                                          const std::string& key, TPDFObject* parent) {
  // The object is returned even when there is nothing to read; it then has its default values.
  // Only a missing class gives nullptr.
  TPDFRef<TPDFObject> object = CreateObject(objectClass, parent);
  if (!object) return nullptr;
  TPDFReaderDictionary* dictionary = nullptr;
  if (TryGetAsDictionary(raw, dictionary) && !key.empty()) {
    TPDFReaderDictionary* inner = nullptr;
    // An empty key reads the raw dictionary itself; otherwise the one stored under the key is
    // read, and if it is absent nothing is, not even the outer dictionary.
    dictionary = dictionary->TryGetStreamDictionary(key, inner) ? inner : nullptr;
  }
  if (dictionary) {
    TPDFRef<TPDFReaderDictionary> keep(dictionary);
    object->Read(dictionary);
  }
  return object;
}

// Returns the one model object of a number, made on first request and found again later. The
// result is nullptr for a missing dictionary, a missing name or a name not registered in the
// family.
TPDFObject* TPDFDocumentRepository::ResolveObject(int32_t number, TPDFObjectFamily family, const std::string& key) {
  TLock lock(*this);
  TResolvingGuard guard(this, number, TResolveKind::rkModel);
  if (!guard.Entered()) return nullptr;
  // An object already made is handed out only if its class belongs to the family asked for: a
  // number resolved as an annotation gives nullptr when asked for as an action.
  if (auto* existing = dynamic_cast<TPDFObject*>(ResolvedObject(number)))
    return PDFObjectFactory(family).ContainsClass(existing->GetClass()) ? existing : nullptr;
  TPDFReaderDictionary* dictionary = GetReaderDictionary(number);
  if (!dictionary) return nullptr;
  std::string name;
  if (!dictionary->TryGetString(key, name)) return nullptr;
  TPDFRef<TPDFObject> object = CreateObject(family, name);
  if (!object) return nullptr;
  TPDFRef<TPDFReaderDictionary> keep(dictionary);
  // Stored before it reads, so that a dictionary naming itself finds it.
  object->SetNumber(number);
  // The guard still refuses a nested ResolveObject for this number, but TryGetResolvedObject finds
  // the object from here on, although it is only partly read.
  StoreResolvedObject(number, object.Get());
  object->Read(dictionary);
  return object.Get();
}

// For actions written directly in their parent. The result is not stored under a number, so each
// call makes a new object; GetAction returns the shared one. A wrong "Type" throws, while a
// missing or unknown "S" gives nullptr.
TPDFRef<TPDFObject> TPDFDocumentRepository::CreateAction(TPDFBase* raw) {
  TPDFReaderDictionary* dictionary = nullptr;
  if (!TryGetAsDictionary(raw, dictionary)) return nullptr;
  if (!IsActionType(*dictionary)) throw EPDFException(sPDFDocumentInvalidFormatMessage());
  std::string name;
  if (!dictionary->TryGetString("S", name)) return nullptr;
  TPDFObjectClass objectClass = PDFGetObjectClass(TPDFObjectFamily::ofAction, name);
  return objectClass ? CreateAndRead(objectClass, dictionary, std::string()) : nullptr;
}

TPDFObject* TPDFDocumentRepository::GetAction(int32_t number) {
  TLock lock(*this);
  TPDFReaderDictionary* dictionary = GetReaderDictionary(number);
  // The type is checked only before the first resolution, since an object already made is not read
  // from its dictionary again.
  if (!ResolvedObject(number) && dictionary && !IsActionType(*dictionary))
    throw EPDFException(sPDFDocumentInvalidFormatMessage());
  return ResolveObject(number, TPDFObjectFamily::ofAction, "S");
}

TPDFObject* TPDFDocumentRepository::GetAction(TPDFBase* object) {
  if (!object) return nullptr;
  // Only an object with a positive number can be looked up; number 0 heads the free list in a PDF
  // file. Direct actions get nullptr here and go through CreateAction.
  if (PDFIsIntegerValid(object->Number()) && object->Number() > 0) return GetAction(object->Number());
  return nullptr;
}

TPDFRef<TPDFDeferredObject> TPDFDocumentRepository::CreateDeferredObject(TPDFObject* parent,
                                                                         TPDFObjectClass objectClass) {
  // This overload creates the model object at once and hands it to the deferred one, while the
  // overloads below pass on only the description.
  TPDFRef<TPDFObject> object = CreateObject(objectClass, parent);
  if (!object) return nullptr;
  return PDFCreateObject<TPDFDeferredObject>(parent ? parent : FParent.Get(), object.Get());
}

TPDFRef<TPDFDeferredObject> TPDFDocumentRepository::CreateDeferredObject(TPDFObject* parent,
                                                                         const TPDFDeferredObjectInfo& info) {
  return PDFCreateObject<TPDFDeferredObject>(parent ? parent : FParent.Get(), info);
}

TPDFRef<TPDFDeferredObject> TPDFDocumentRepository::CreateDeferredObject(const TPDFDeferredObjectInfo& info) {
  return CreateDeferredObject(nullptr, info);
}

// --- Held objects and indexes --------------------------------------------------------------

void TPDFDocumentRepository::HoldObject(TPDFReferencedObject* object) {
  if (!object) return;
  TLock lock(*this);
  // An object is held once however often this is called, so a single ReleaseHeldObject ends the
  // hold.
  if (FObjectHolder.IndexOf(object) < 0) FObjectHolder.Add(object);
}

void TPDFDocumentRepository::ReleaseHeldObject(TPDFReferencedObject* object) {
  if (!object) return;
  TPDFRef<TPDFReferencedObject> keep(object);  // let go after the lock
  TLock lock(*this);
  FObjectHolder.Remove(object);
}

bool TPDFDocumentRepository::IsHeld(const TPDFReferencedObject* object) const {
  TLock lock(*this);
  return FObjectHolder.IndexOf(object) >= 0;
}

void TPDFDocumentRepository::AddResolvedForm(TPDFObject* form) {
  if (!form) return;
  TLock lock(*this);
  FResolvedForms.emplace_back(form);
  // A form with a valid positive number can also be found by that number afterwards; one without
  // is only in the list. The list does not check for repeats, so ResolvedFormCount counts
  // additions.
  if (PDFIsIntegerValid(form->Number()) && form->Number() > 0) StoreResolvedObject(form->Number(), form);
}

int32_t TPDFDocumentRepository::ResolvedFormCount() const {
  TLock lock(*this);
  return static_cast<int32_t>(FResolvedForms.size());
}

// True means the number has an entry, not that there is a field: after
// CacheInteractiveFormField(12, nullptr) this answers true for 12 with a null field. Check the
// pointer too; TryGetWidget works the same way.
bool TPDFDocumentRepository::TryGetInteractiveFormField(int32_t number, TPDFObject*& field) const {
  TLock lock(*this);
  auto it = FResolvedInteractiveFormFields.find(number);
  field = it == FResolvedInteractiveFormFields.end() ? nullptr : it->second.Get();
  return it != FResolvedInteractiveFormFields.end();
}

void TPDFDocumentRepository::CacheInteractiveFormField(int32_t number, TPDFObject* field) {
  TLock lock(*this);
  FResolvedInteractiveFormFields[number].Reset(field);
}

bool TPDFDocumentRepository::TryGetWidget(int32_t number, TPDFObject*& widget) const {
  TLock lock(*this);
  auto it = FResolvedWidgets.find(number);
  widget = it == FResolvedWidgets.end() ? nullptr : it->second.Get();
  return it != FResolvedWidgets.end();
}

void TPDFDocumentRepository::CacheWidget(int32_t number, TPDFObject* widget) {
  TLock lock(*this);
  FResolvedWidgets[number].Reset(widget);
}

TPDFBase* TPDFDocumentRepository::SharedObject(const std::string& key,
                                               const std::function<TPDFRef<TPDFBase>()>& create) {
  TLock lock(*this);
  // The reference stays valid if the creator shares objects under other keys, since an unordered
  // map does not move its elements when it grows. A creator that returns nothing leaves the slot
  // empty, and the next call tries again.
  TPDFRef<TPDFBase>& slot = FSharedObjects[key];
  if (!slot && create) slot = create();
  return slot.Get();
}

// --- Changes and batches -------------------------------------------------------------------

void TPDFDocumentRepository::IncludeDocumentChange(TPDFDocumentChange change) {
  // The pending sets belong to the lock, so they are used only when this thread holds it.
  // Otherwise the change goes straight to the document.
  if (IsLockedByCurrentThread()) {
    FPendingIncludes.Include(change);
    return;
  }
  if (FDocument) FDocument->IncludeChange(change);
}

void TPDFDocumentRepository::AddDocumentChanges(TPDFDocumentChanges changes) {
  if (changes.IsEmpty()) return;
  if (IsLockedByCurrentThread()) {
    // Merged into one set: three layout changes raised within one hold of the lock reach the
    // document as one.
    for (int c = 0; c <= static_cast<int>(TPDFDocumentChange::dcInteractiveLayer); ++c)
      if (changes.Contains(static_cast<TPDFDocumentChange>(c))) FPendingChanges.Include(static_cast<TPDFDocumentChange>(c));
    return;
  }
  if (FDocument) FDocument->AddChanges(changes);
}

void TPDFDocumentRepository::PerformBatchOperation(const std::function<void()>& procedure) {
  if (!procedure) return;
  // Read once, so that BeginUpdate and EndUpdate go to the same document even if the procedure
  // changes FDocument.
  IPDFRepositoryDocument* document = FDocument;
  if (!document) {
    procedure();
    return;
  }
  document->BeginUpdate();
  try {
    procedure();
  } catch (...) {
    // The bracket must close on an exception too, or the document would stay locked for updates.
    document->EndUpdate();
    throw;
  }
  document->EndUpdate();
}

// --- Temporary folder ----------------------------------------------------------------------

QString TPDFDocumentRepository::FolderName() {
  TLock lock(*this);
  if (!FFolderName.isEmpty()) return FFolderName + QLatin1Char('/');
  QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // The runtime directory belongs to the user's session; if it is unset or not a directory, the
  // system's temporary folder serves instead.
  if (base.isEmpty() || !QFileInfo(base).isDir()) base = QDir::tempPath();
  for (int attempt = 0; attempt < 4; ++attempt) {
    const QString path = base + QStringLiteral("/orvo-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // mkdir never follows a link that someone else put in the name's place.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) {
      FFolderName = path;
      return FFolderName + QLatin1Char('/');
    }
    // Only a name already taken is worth another attempt with a new UUID; a missing right or a
    // full disk would fail again.
    if (errno != EEXIST) break;
  }
  return {};
}

}  // namespace pdf

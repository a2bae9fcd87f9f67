/*
 * Keeps PDF objects alive by number and hands them out by type. TPDFBaseReferences owns one
 * counted reference per key; TPDFCustomRepository creates that map on first use, and its typed
 * getters go through the virtual FindObject, so a derived store that overrides it feeds them too.
 * Replacing an entry is a removal followed by an insertion, because the map refuses a taken key.
 * TPDFUniqueReferences is a separate registry: two plain-pointer indexes, by identifier and by
 * number, over one list that holds the references, guarded by a single mutex.
 */
#include "pdf/core/pdf_repository_base.h"

#include <stdexcept>

namespace pdf {

// --- TPDFBaseReferences -----------------------------------------------------------

void TPDFBaseReferences::Add(int32_t key, TPDFReferencedObject* value) {
  if (!FItems.emplace(key, TPDFRef<TPDFReferencedObject>(value)).second)
    throw std::invalid_argument("duplicate object number");
  // Remove and Clear leave FMaxKey alone: after adding 7 and 3 it is 7, and it stays 7 once 7 is
  // removed.
  FMaxKey = std::max(FMaxKey, key);
}

void TPDFBaseReferences::Remove(int32_t key) {
  auto it = FItems.find(key);
  if (it == FItems.end()) throw std::out_of_range("object number not found");
  // The reference leaves the map before it is dropped: if it was the last one, the object is
  // destroyed when the function returns, with the map already consistent.
  TPDFRef<TPDFReferencedObject> released = std::move(it->second);
  FItems.erase(it);
}

bool TPDFBaseReferences::TryGetValue(int32_t key, TPDFReferencedObject*& value) const {
  auto it = FItems.find(key);
  value = it == FItems.end() ? nullptr : it->second.Get();
  return it != FItems.end();
}

// A stored null and an absent key look the same here; TryGetValue tells them apart.
TPDFReferencedObject* TPDFBaseReferences::GetItem(int32_t key) const {
  TPDFReferencedObject* value;
  TryGetValue(key, value);
  return value;
}

std::vector<int32_t> TPDFBaseReferences::Keys() const {
  std::vector<int32_t> keys;
  keys.reserve(FItems.size());
  for (const auto& [key, value] : FItems) keys.push_back(key);
  return keys;
}

// --- TPDFCustomRepository ------------------------------------------------------------

TPDFCustomRepository::~TPDFCustomRepository() { FReferences.reset(); }

// Does nothing when the store exists, so References can call it each time. After Finalize the next
// call builds an empty store whose MaxKey is back at -1.
void TPDFCustomRepository::Initialize() {
  if (!FReferences) FReferences = std::make_unique<TPDFBaseReferences>();
}

void TPDFCustomRepository::Finalize() { FReferences.reset(); }

TPDFBaseReferences& TPDFCustomRepository::References() {
  Initialize();
  return *FReferences;
}

TPDFReferencedObject* TPDFCustomRepository::FindObject(int32_t number) {
  return FReferences ? FReferences->GetItem(number) : nullptr;
}

void TPDFCustomRepository::Clear() {
  if (FReferences) FReferences->Clear();
}

void TPDFCustomRepository::Add(int32_t number, TPDFReferencedObject* object, bool canReplace) {
  TPDFBaseReferences& refs = References();
  TPDFReferencedObject* current = nullptr;
  if (!refs.TryGetValue(number, current)) {
    refs.Add(number, object);
    return;
  }
  if (!canReplace) {
    // Passing the very object already stored must not release it: that would take away a reference
    // the map still counts on.
    if (object && object != current) object->Release();
    return;
  }
  if (current == object) return;
  // Keep the new object alive across the removal of the old one.
  TPDFRef<TPDFReferencedObject> keep(object);
  refs.Remove(number);
  refs.Add(number, object);
}

void TPDFCustomRepository::Remove(int32_t number) {
  if (FReferences && FReferences->ContainsKey(number)) FReferences->Remove(number);
}

// Null for an absent number and for another type alike; GetStream, GetInteger and GetNumericObject
// throw for a wrong type instead.
TPDFArray* TPDFCustomRepository::GetArray(int32_t number) { return dynamic_cast<TPDFArray*>(FindObject(number)); }

TPDFDictionary* TPDFCustomRepository::GetDictionary(int32_t number) {
  TPDFReferencedObject* object = FindObject(number);
  if (auto* d = dynamic_cast<TPDFDictionary*>(object)) return d;
  if (auto* s = dynamic_cast<TPDFStream*>(object)) return s->Dictionary();
  return nullptr;
}

TPDFStream* TPDFCustomRepository::GetStream(int32_t number) {
  TPDFReferencedObject* object = FindObject(number);
  if (!object) return nullptr;
  if (auto* d = dynamic_cast<TPDFDictionary*>(object)) return d->StreamRef();
  if (auto* s = dynamic_cast<TPDFStream*>(object)) return s;
  throw EPDFInvalidCastException();
}

TPDFInteger* TPDFCustomRepository::GetInteger(int32_t number) {
  TPDFReferencedObject* object = FindObject(number);
  if (!object) return nullptr;
  if (auto* i = dynamic_cast<TPDFInteger*>(object)) return i;
  throw EPDFInvalidCastException();
}

TPDFNumericObject* TPDFCustomRepository::GetNumericObject(int32_t number) {
  TPDFReferencedObject* object = FindObject(number);
  if (!object) return nullptr;
  if (auto* n = dynamic_cast<TPDFNumericObject*>(object)) return n;
  throw EPDFInvalidCastException();
}

// Follows one step only: the object found is not examined for being a reference itself.
TPDFBase* TPDFCustomRepository::ResolveReference(TPDFBase* object) {
  if (!object || object->GetObjectType() != otIndirectReference) return object;
  return dynamic_cast<TPDFBase*>(FindObject(object->Number()));
}

// --- TPDFUniqueReferences -----------------------------------------------------------

void TPDFUniqueReferences::Add(const std::string& id, int32_t number, TPDFBase* object) {
  std::lock_guard lock(FLock);
  // The first registration wins: a repeated id changes neither the number entry nor the reference
  // list.
  if (FDictionary.count(id)) return;
  FDictionary.emplace(id, object);
  if (PDFIsIntegerValid(number)) FNumbers[number] = object;
  if (object) FReferences.Add(object);
}

bool TPDFUniqueReferences::ContainsKey(const std::string& id, int32_t number) const {
  std::lock_guard lock(FLock);
  return FDictionary.count(id) != 0 || FNumbers.count(number) != 0;
}

bool TPDFUniqueReferences::ContainsValue(const TPDFBase* value) const {
  std::lock_guard lock(FLock);
  for (const auto& [id, object] : FDictionary)
    if (object == value) return true;
  return false;
}

bool TPDFUniqueReferences::TryGetValue(int32_t number, TPDFBase*& value) const {
  std::lock_guard lock(FLock);
  auto it = FNumbers.find(number);
  value = it == FNumbers.end() ? nullptr : it->second;
  return it != FNumbers.end();
}

bool TPDFUniqueReferences::TryGetValue(const std::string& id, TPDFBase*& value) const {
  std::lock_guard lock(FLock);
  auto it = FDictionary.find(id);
  value = it == FDictionary.end() ? nullptr : it->second;
  return it != FDictionary.end();
}

void TPDFUniqueReferences::Remove(const std::string& id) {
  TPDFRef<TPDFBase> released;  // released after the lock is given up
  std::lock_guard lock(FLock);
  auto it = FDictionary.find(id);
  if (it == FDictionary.end()) return;
  TPDFBase* object = it->second;
  FDictionary.erase(it);
  if (object) {
    auto n = FNumbers.find(object->Number());
    // A later Add may have given the number to another object; that entry has to stay.
    if (n != FNumbers.end() && n->second == object) FNumbers.erase(n);
    released = FReferences.ExtractItem(object);
  }
}

void TPDFUniqueReferences::Clear() {
  // Declared before the lock so that it is destroyed after it: the mutex is not recursive, and an
  // object whose destructor called the registry would deadlock if released under the lock.
  TPDFBaseList released;
  std::lock_guard lock(FLock);
  FDictionary.clear();
  FNumbers.clear();
  std::swap(released, FReferences);
}

int32_t TPDFUniqueReferences::Count() const {
  std::lock_guard lock(FLock);
  return int32_t(FDictionary.size());
}

}  // namespace pdf

#pragma once
// The engine's store of objects by object number, its counting map, the
// locked registry of shared objects, and two small keyed collections.

#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_referenced.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace pdf {

// Object number -> counted object. MaxKey only grows.
class TPDFBaseReferences {
 public:
  TPDFBaseReferences() = default;
  TPDFBaseReferences(const TPDFBaseReferences&) = delete;
  TPDFBaseReferences& operator=(const TPDFBaseReferences&) = delete;
  ~TPDFBaseReferences() { Clear(); }

  // std::invalid_argument when the key is present.
  void Add(int32_t key, TPDFReferencedObject* value);
  // std::out_of_range when the key is absent.
  void Remove(int32_t key);
  void Clear() { FItems.clear(); }
  bool ContainsKey(int32_t key) const { return FItems.count(key) != 0; }
  bool TryGetValue(int32_t key, TPDFReferencedObject*& value) const;
  TPDFReferencedObject* GetItem(int32_t key) const;
  void TrimExcess() { FItems.rehash(0); }
  int32_t Count() const noexcept { return int32_t(FItems.size()); }
  std::vector<int32_t> Keys() const;
  int32_t MaxKey() const noexcept { return FMaxKey; }

 private:
  std::unordered_map<int32_t, TPDFRef<TPDFReferencedObject>> FItems;
  int32_t FMaxKey = -1;
};

// The base of object stores: objects by number and typed access to them. A
// document's repository derives from it and reads objects on demand in
// FindObject. Create instances through Create<T>(), which runs Initialize.
class TPDFCustomRepository : public TPDFReferencedObject {
 public:
  TPDFCustomRepository() = default;
  ~TPDFCustomRepository() override;

  template <class T, class... Args>
  static TPDFRef<T> Create(Args&&... args) {
    TPDFRef<T> repository(new T(std::forward<Args>(args)...));
    repository->Initialize();
    return repository;
  }

  // The object stored under the number, null when absent.
  virtual TPDFReferencedObject* FindObject(int32_t number);
  // Creates the store; Create<T>() calls it once.
  virtual void Initialize();
  // Releases every object; the destructor calls it.
  virtual void Finalize();
  // Strings are deciphered while they are parsed: unchanged here.
  virtual std::string DecryptString(const std::string& s) { return s; }
  virtual void Clear();

  TPDFReferencedObject* GetObject(int32_t number) { return FindObject(number); }
  // Stores an object. A taken number is replaced only when `canReplace`;
  // otherwise the new object is released once (a fresh one is destroyed).
  // A store that keeps its entries elsewhere (the object table) overrides
  // the five table operations, so that they act on what FindObject reads.
  virtual void Add(int32_t number, TPDFReferencedObject* object, bool canReplace);
  virtual void Remove(int32_t number);
  void TrimExcess() { References().TrimExcess(); }
  virtual int32_t MaxObjectNumber() const { return FReferences ? FReferences->MaxKey() : -1; }
  virtual int32_t Count() const { return FReferences ? FReferences->Count() : 0; }
  TPDFBaseReferences& References();

  TPDFArray* GetArray(int32_t number);
  // A stream gives its dictionary.
  TPDFDictionary* GetDictionary(int32_t number);
  // A dictionary gives its StreamRef; an object of another kind raises
  // EPDFInvalidCastException.
  TPDFStream* GetStream(int32_t number);
  TPDFInteger* GetInteger(int32_t number);
  TPDFNumericObject* GetNumericObject(int32_t number);
  // For a reference the object stored under its number (null when absent);
  // any other object unchanged.
  TPDFBase* ResolveReference(TPDFBase* object);

 private:
  std::unique_ptr<TPDFBaseReferences> FReferences;
};

// A registry of shared objects by string identifier and object number, so
// that each shared font or image is handled once. Every member takes the
// lock, so threads may register and look up at the same time.
class TPDFUniqueReferences {
 public:
  // Registers `object` under `id` (and under `number` when it is valid) unless
  // `id` is already registered; the registry then holds one reference.
  void Add(const std::string& id, int32_t number, TPDFBase* object);
  bool ContainsKey(const std::string& id, int32_t number) const;
  // True when this very object is registered under an identifier.
  bool ContainsValue(const TPDFBase* value) const;
  bool TryGetValue(int32_t number, TPDFBase*& value) const;
  bool TryGetValue(const std::string& id, TPDFBase*& value) const;
  // Removes the identifier, its object's number entry (when it still names
  // that object) and the registry's reference.
  void Remove(const std::string& id);
  void Clear();
  int32_t Count() const;

 private:
  mutable std::mutex FLock;
  std::unordered_map<std::string, TPDFBase*> FDictionary;
  std::unordered_map<int32_t, TPDFBase*> FNumbers;
  TPDFBaseList FReferences;
};

// Integer -> text whose keys can be enumerated in ascending order. The sorted
// keys are a snapshot taken when the enumeration starts.
class TPDFSortedIntegerStringDictionary : public std::unordered_map<int32_t, QString> {
 public:
  std::vector<int32_t> SortedKeys() const {
    std::vector<int32_t> keys;
    keys.reserve(size());
    for (const auto& [key, value] : *this) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
  }
};

class TPDFSmallIntegerDictionary : public std::unordered_map<int16_t, int16_t> {
 public:
  void Assign(const TPDFSmallIntegerDictionary& source) {
    clear();
    insert(source.begin(), source.end());
    rehash(0);
  }
};

}  // namespace pdf

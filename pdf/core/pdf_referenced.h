#pragma once
// Reference counting of shared engine objects and the containers that count.
//
// The counting rule: a new object has count 0 and belongs to nobody. Every
// holder that keeps it references it once; a holder that lets it go releases
// it once; the release that takes the count from 1 (or from 0, for an object
// nobody ever referenced) destroys it. Extracting from a counting container
// hands the container's reference to the caller.
//
// Holders keep objects through TPDFRef<T>, an intrusive smart pointer: taking a
// raw new object into a TPDFRef references it, dropping the TPDFRef releases it.
// TPDFRef::Adopt takes over a reference that a caller already owns (an
// extracted element) and Detach gives one up without releasing. Non-owning
// links (a dictionary's back-link to its stream, child-to-parent links) are
// plain pointers, which keeps the object graph free of counting cycles.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QString>

namespace pdf {

class TPDFReferencedObject {
 public:
  TPDFReferencedObject() = default;
  TPDFReferencedObject(const TPDFReferencedObject&) = delete;
  TPDFReferencedObject& operator=(const TPDFReferencedObject&) = delete;

  // Adds one holder.
  void Reference() const noexcept { FReferenceCount.fetch_add(1, std::memory_order_relaxed); }
  // Removes one holder; the release that finds the count at 1 or less destroys
  // the object. The decrement and the decision are one atomic step, so two
  // threads letting go of the last two references never both miss the end.
  void Release() const noexcept {
    if (FReferenceCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) {
      const_cast<TPDFReferencedObject*>(this)->BeforeDestruction();
      delete this;
    }
  }
  // Makes the object fresh and unowned again (count 0).
  void ResetReferenceCount() noexcept { FReferenceCount.store(0, std::memory_order_relaxed); }
  // The number of holders (for diagnostics and tests).
  int32_t ReferenceCount() const noexcept { return FReferenceCount.load(std::memory_order_relaxed); }

 protected:
  virtual ~TPDFReferencedObject() = default;
  // Runs once before the last release destroys the object, while every
  // derived part still exists (the model objects' Finalize).
  virtual void BeforeDestruction() noexcept {}

 private:
  mutable std::atomic<int32_t> FReferenceCount{0};
};

// An owning, counting pointer to a TPDFReferencedObject descendant.
template <class T>
class TPDFRef {
 public:
  TPDFRef() noexcept = default;
  TPDFRef(std::nullptr_t) noexcept {}
  // Becomes a holder of `object` (references it).
  TPDFRef(T* object) noexcept : FObject(object) {
    if (FObject) FObject->Reference();
  }
  TPDFRef(const TPDFRef& other) noexcept : TPDFRef(other.FObject) {}
  TPDFRef(TPDFRef&& other) noexcept : FObject(std::exchange(other.FObject, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  TPDFRef(const TPDFRef<U>& other) noexcept : TPDFRef(static_cast<T*>(other.Get())) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  TPDFRef(TPDFRef<U>&& other) noexcept : FObject(other.Detach()) {}
  ~TPDFRef() {
    if (FObject) FObject->Release();
  }

  TPDFRef& operator=(const TPDFRef& other) noexcept {
    Reset(other.FObject);
    return *this;
  }
  TPDFRef& operator=(TPDFRef&& other) noexcept {
    if (this != &other) {
      T* old = std::exchange(FObject, std::exchange(other.FObject, nullptr));
      if (old) old->Release();
    }
    return *this;
  }
  TPDFRef& operator=(std::nullptr_t) noexcept {
    Reset(nullptr);
    return *this;
  }

  // Takes over a reference that the caller already owns (no increment).
  static TPDFRef Adopt(T* object) noexcept {
    TPDFRef result;
    result.FObject = object;
    return result;
  }
  // Gives the reference up without releasing it; the caller now owns it.
  T* Detach() noexcept { return std::exchange(FObject, nullptr); }

  // Holds `object` instead: the new one is referenced before the old one is
  // released, so storing an object reachable only through the old one is safe.
  void Reset(T* object = nullptr) noexcept {
    if (object == FObject) return;
    if (object) object->Reference();
    T* old = std::exchange(FObject, object);
    if (old) old->Release();
  }

  T* Get() const noexcept { return FObject; }
  T* operator->() const noexcept { return FObject; }
  T& operator*() const noexcept { return *FObject; }
  explicit operator bool() const noexcept { return FObject != nullptr; }

  friend bool operator==(const TPDFRef& a, const TPDFRef& b) noexcept { return a.FObject == b.FObject; }
  friend bool operator==(const TPDFRef& a, const T* b) noexcept { return a.FObject == b; }
  friend bool operator==(const TPDFRef& a, std::nullptr_t) noexcept { return a.FObject == nullptr; }

 private:
  T* FObject = nullptr;
};

// Creates a counted object and its first holder.
template <class T, class... Args>
TPDFRef<T> MakePDFRef(Args&&... args) {
  return TPDFRef<T>(new T(std::forward<Args>(args)...));
}

// The object as a T when it is one (a new holder), else empty.
template <class T, class U>
TPDFRef<T> PDFDynamicCast(const TPDFRef<U>& ref) {
  return TPDFRef<T>(dynamic_cast<T*>(ref.Get()));
}

// Keeps `field` pointing at `object`: false when it already does; otherwise the
// new object is referenced, then the old one released, and the result is true.
template <class T, class U>
bool PDFSetReferencedObject(U* object, TPDFRef<T>& field) {
  T* typed = object;
  if (typed == field.Get()) return false;
  field.Reset(typed);
  return true;
}

// Releases one reference of `object` when it is not null.
inline void PDFReleaseObject(const TPDFReferencedObject* object) {
  if (object) object->Release();
}

// A list that counts: storing references an element, removing releases it,
// Extract hands the list's reference to the caller. Elements are never null.
template <class T>
class TPDFObjectList {
 public:
  using value_type = TPDFRef<T>;
  TPDFObjectList() = default;
  TPDFObjectList(const TPDFObjectList&) = default;
  TPDFObjectList(TPDFObjectList&&) noexcept = default;
  TPDFObjectList& operator=(const TPDFObjectList&) = default;
  TPDFObjectList& operator=(TPDFObjectList&&) noexcept = default;
  virtual ~TPDFObjectList() = default;

  int32_t Count() const noexcept { return int32_t(FItems.size()); }
  // A lower count releases the elements cut off; a higher count is not allowed
  // (elements are never null), so it is ignored.
  void SetCount(int32_t count) {
    if (count >= 0 && size_t(count) < FItems.size()) FItems.resize(size_t(count));
  }
  int32_t Capacity() const noexcept { return int32_t(FItems.capacity()); }
  bool IsEmpty() const noexcept { return FItems.empty(); }

  // The element at `index`; std::out_of_range outside the list.
  T* Items(int32_t index) const { return FItems.at(CheckedIndex(index)).Get(); }
  const TPDFRef<T>& ItemRef(int32_t index) const { return FItems.at(CheckedIndex(index)); }
  // Replaces an element: the new one is referenced, the old one released.
  void SetItems(int32_t index, T* item) { FItems.at(CheckedIndex(index)).Reset(item); }
  T* First() const { return Items(0); }
  T* Last() const { return Items(Count() - 1); }

  int32_t Add(T* item) {
    FItems.emplace_back(item);
    return Count() - 1;
  }
  int32_t Add(TPDFRef<T> item) {
    FItems.push_back(std::move(item));
    return Count() - 1;
  }
  void Insert(int32_t index, T* item) {
    size_t at = std::clamp<size_t>(size_t(std::max(index, 0)), 0, FItems.size());
    FItems.emplace(FItems.begin() + std::ptrdiff_t(at), item);
  }
  void Delete(int32_t index) { FItems.erase(FItems.begin() + std::ptrdiff_t(CheckedIndex(index))); }
  // Removes the first occurrence; its index, or -1.
  int32_t Remove(const T* item) {
    int32_t index = IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
  }
  // Takes the element out and hands over the list's reference.
  TPDFRef<T> Extract(int32_t index) {
    TPDFRef<T> result = std::move(FItems.at(CheckedIndex(index)));
    FItems.erase(FItems.begin() + index);
    return result;
  }
  TPDFRef<T> ExtractItem(const T* item) {
    int32_t index = IndexOf(item);
    return index >= 0 ? Extract(index) : TPDFRef<T>();
  }
  int32_t IndexOf(const T* item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].Get() == item) return int32_t(i);
    return -1;
  }
  bool Contains(const T* item) const { return IndexOf(item) >= 0; }
  void Exchange(int32_t a, int32_t b) { std::swap(FItems.at(CheckedIndex(a)), FItems.at(CheckedIndex(b))); }
  void Clear() { FItems.clear(); }
  void Reserve(int32_t capacity) { FItems.reserve(size_t(std::max(capacity, 0))); }
  void TrimExcess() { FItems.shrink_to_fit(); }

  auto begin() const noexcept { return FItems.begin(); }
  auto end() const noexcept { return FItems.end(); }
  auto begin() noexcept { return FItems.begin(); }
  auto end() noexcept { return FItems.end(); }

 private:
  static size_t CheckedIndex(int32_t index) {
    if (index < 0) throw std::out_of_range("TPDFObjectList index");
    return size_t(index);
  }
  std::vector<TPDFRef<T>> FItems;
};

// A dictionary that counts its values and keeps the order of insertion, so
// that everything built from it (written PDF syntax above all) is
// deterministic. Null values are accepted and not counted. Keys compare exactly.
template <class K, class V, class Hash = std::hash<K>>
class TPDFCustomReferencedObjectDictionary {
 public:
  using TPair = std::pair<K, TPDFRef<V>>;
  TPDFCustomReferencedObjectDictionary() = default;
  TPDFCustomReferencedObjectDictionary(const TPDFCustomReferencedObjectDictionary&) = default;
  TPDFCustomReferencedObjectDictionary& operator=(const TPDFCustomReferencedObjectDictionary&) = default;
  virtual ~TPDFCustomReferencedObjectDictionary() = default;

  int32_t Count() const noexcept { return int32_t(FPairs.size()); }
  bool ContainsKey(const K& key) const { return FIndex.find(key) != FIndex.end(); }
  bool ContainsValue(const V* value) const {
    return std::any_of(FPairs.begin(), FPairs.end(), [&](const TPair& p) { return p.second.Get() == value; });
  }
  // The value under `key`, null when absent.
  V* GetValue(const K& key) const {
    auto it = FIndex.find(key);
    return it == FIndex.end() ? nullptr : FPairs[it->second].second.Get();
  }
  bool TryGetValue(const K& key, V*& value) const {
    auto it = FIndex.find(key);
    value = it == FIndex.end() ? nullptr : FPairs[it->second].second.Get();
    return it != FIndex.end();
  }
  // Adds a new key at the end; std::invalid_argument when the key is present.
  void Add(const K& key, V* value) {
    if (ContainsKey(key)) throw std::invalid_argument("duplicate key");
    FIndex.emplace(key, FPairs.size());
    FPairs.emplace_back(key, TPDFRef<V>(value));
  }
  // Adds or replaces: the new value is referenced, then the old one released.
  // A replaced key keeps its place in the order.
  void AddOrSetValue(const K& key, V* value) {
    auto it = FIndex.find(key);
    if (it == FIndex.end())
      Add(key, value);
    else
      FPairs[it->second].second.Reset(value);
  }
  // Removes and releases; false when absent.
  bool Remove(const K& key) {
    auto it = FIndex.find(key);
    if (it == FIndex.end()) return false;
    EraseAt(it->second);
    return true;
  }
  // Removes the entry of `key` and hands its reference to the caller.
  TPDFRef<V> Extract(const K& key) {
    auto it = FIndex.find(key);
    if (it == FIndex.end()) return {};
    size_t at = it->second;
    TPDFRef<V> value = std::move(FPairs[at].second);
    EraseAt(at);
    return value;
  }
  // Extracts every entry whose value is `value`; the caller takes over the
  // references (one per entry), which this returns.
  std::vector<TPDFRef<V>> ExtractValue(const V* value) {
    std::vector<TPDFRef<V>> result;
    for (size_t i = FPairs.size(); i-- > 0;)
      if (FPairs[i].second.Get() == value) {
        result.push_back(std::move(FPairs[i].second));
        EraseAt(i);
      }
    return result;
  }
  // Removes (releasing) the first entry whose value is `value`.
  bool DeleteValue(const V* value) {
    for (size_t i = 0; i < FPairs.size(); ++i)
      if (FPairs[i].second.Get() == value) {
        EraseAt(i);
        return true;
      }
    return false;
  }
  void Clear() {
    FIndex.clear();
    FPairs.clear();
  }
  std::vector<K> Keys() const {
    std::vector<K> keys;
    keys.reserve(FPairs.size());
    for (const TPair& p : FPairs) keys.push_back(p.first);
    return keys;
  }
  const std::vector<TPair>& Pairs() const noexcept { return FPairs; }
  auto begin() const noexcept { return FPairs.begin(); }
  auto end() const noexcept { return FPairs.end(); }

 private:
  void EraseAt(size_t at) {
    FIndex.erase(FPairs[at].first);
    TPDFRef<V> released = std::move(FPairs[at].second);  // released after the maps are consistent
    FPairs.erase(FPairs.begin() + std::ptrdiff_t(at));
    for (size_t i = at; i < FPairs.size(); ++i) FIndex[FPairs[i].first] = i;
  }
  std::vector<TPair> FPairs;
  std::unordered_map<K, size_t, Hash> FIndex;
};

// A registry from name to class (a creation function or a class descriptor).
// The first registration of a name stays; names compare exactly.
template <class T>
class TPDFFactory {
 public:
  void Register(const std::string& key, T value) { FClasses.emplace(key, std::move(value)); }
  void UnregisterClass(const std::string& key) { FClasses.erase(key); }
  bool TryGetClass(const std::string& key, T& value) const {
    auto it = FClasses.find(key);
    if (it == FClasses.end()) return false;
    value = it->second;
    return true;
  }
  bool IsRegistered(const std::string& key) const { return FClasses.count(key) != 0; }
  int32_t Count() const noexcept { return int32_t(FClasses.size()); }

 private:
  std::unordered_map<std::string, T> FClasses;
};

class TPDFBase;
using TPDFReferencedObjects = TPDFObjectList<TPDFReferencedObject>;
using TPDFBaseList = TPDFObjectList<TPDFBase>;
using TPDFStringReferencedObjectDictionary = TPDFCustomReferencedObjectDictionary<std::string, TPDFReferencedObject>;

// Plain, non-counting collections shared across the engine.
template <class T>
using TPDFObjectIndex = std::unordered_map<int32_t, T*>;
using TPDFByteStringDictionary = std::unordered_map<uint8_t, QString>;
using TPDFBytesList = std::vector<std::vector<uint8_t>>;
using TPDFIntegerIntegerDictionary = std::unordered_map<int32_t, int32_t>;
using TPDFIntegerDoubleDictionary = std::unordered_map<int32_t, double>;
using TPDFIntegerStringDictionary = std::unordered_map<int32_t, QString>;
using TPDFPointerHashSet = std::unordered_set<const void*>;
using TPDFStringHashSet = std::unordered_set<std::string>;
using TPDFStringIntegerDictionary = std::unordered_map<std::string, int32_t>;
using TPDFStringSmallIntegerDictionary = std::unordered_map<std::string, int16_t>;
using TPDFStringStringDictionary = std::unordered_map<std::string, std::string>;
using TPDFWordDictionary = std::unordered_map<std::string, uint16_t>;

// Object dictionaries by integer or string key that do not count; they free
// their values only when made with value ownership.
template <class K, class T>
class TPDFCustomObjectDictionary {
 public:
  explicit TPDFCustomObjectDictionary(bool ownsValues = false) : FOwnsValues(ownsValues) {}
  TPDFCustomObjectDictionary(const TPDFCustomObjectDictionary&) = delete;
  TPDFCustomObjectDictionary& operator=(const TPDFCustomObjectDictionary&) = delete;
  ~TPDFCustomObjectDictionary() { Clear(); }
  // Adds a new key; std::invalid_argument when the key is present.
  void Add(const K& key, T* value) {
    if (!FItems.emplace(key, value).second) throw std::invalid_argument("duplicate key");
  }
  void AddOrSetValue(const K& key, T* value) {
    auto [it, added] = FItems.emplace(key, value);
    if (!added && it->second != value) {
      if (FOwnsValues) delete it->second;
      it->second = value;
    }
  }
  bool TryGetValue(const K& key, T*& value) const {
    auto it = FItems.find(key);
    value = it == FItems.end() ? nullptr : it->second;
    return it != FItems.end();
  }
  bool ContainsKey(const K& key) const { return FItems.count(key) != 0; }
  void Remove(const K& key) {
    auto it = FItems.find(key);
    if (it == FItems.end()) return;
    if (FOwnsValues) delete it->second;
    FItems.erase(it);
  }
  void Clear() {
    if (FOwnsValues)
      for (auto& [key, value] : FItems) delete value;
    FItems.clear();
  }
  int32_t Count() const noexcept { return int32_t(FItems.size()); }
  auto begin() const noexcept { return FItems.begin(); }
  auto end() const noexcept { return FItems.end(); }

 private:
  bool FOwnsValues;
  std::unordered_map<K, T*> FItems;
};
template <class T>
using TPDFIntegerObjectDictionary = TPDFCustomObjectDictionary<int32_t, T>;
template <class T>
using TPDFStringObjectDictionary = TPDFCustomObjectDictionary<std::string, T>;

}  // namespace pdf

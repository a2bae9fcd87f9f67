/*
 * Serves a page's named resources from sorted lists built on first request, with separate model
 * lists for colour spaces, patterns and shadings. A lookup tries the object's own list and then
 * climbs through the parent resources. AddResource and Merge change the dictionary first and
 * retire the affected lists afterwards, so the next lookup builds new ones while earlier readers
 * keep theirs. Pack is what finally frees the retired lists during the object's life, and it
 * refuses while too many holders are counted.
 */
#include "pdf/document/pdf_resources.h"

#include "pdf/document/pdf_colorspace_base.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_pattern_base.h"
#include "pdf/document/pdf_shading_base.h"

#include "pdf/document/pdf_writer_helper.h"
#include "pdf/document/pdf_xobject.h"

#include <algorithm>
#include <optional>

namespace pdf {

const char* PDFResourceCategoryName(TPDFResourceCategory category) {
  // Indexed by the enumerator's value, so the order must follow the enum: rcPattern is 3 and gives
  // "Pattern".
  static const char* const names[] = {"ColorSpace", "Font", "ExtGState", "Pattern", "Shading", "XObject"};
  return names[static_cast<int>(category)];
}

TPDFBase* TPDFResourceList::Find(const std::string& name) const {
  // The binary search relies on the sort at the end of Build. It stops at the first name not less
  // than the one sought, hence the equality test: "F2" sought among "F1" and "F3" lands on "F3"
  // and answers nullptr.
  auto it = std::lower_bound(FItems.begin(), FItems.end(), name,
                             [](const TPDFResourceItem& item, const std::string& n) { return item.Name < n; });
  return it != FItems.end() && it->Name == name ? it->Object : nullptr;
}

namespace {

// The repository's lock while the dictionary of a resources object is read
// or changed (none without a repository: the object is nobody else's yet).
class TDictionaryLock {
 public:
  explicit TDictionaryLock(const TPDFDocumentRepository* repository) {
    // Once taken, the lock is held until this object leaves its scope.
    if (repository) FLock.emplace(*repository);
  }

 private:
  std::optional<TPDFDocumentRepository::TLock> FLock;
};

}  // namespace

TPDFRef<TPDFBase> TPDFResources::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  // Without a dictionary the result is an empty one. The lock keeps AddResource and Merge from
  // changing the entries during the loop.
  if (FDictionary) {
    TDictionaryLock lock(FDictionary->Repository());
    for (const auto& [key, value] : FDictionary->Entries()) out->Add(key, value.Get());
  }
  return TPDFRef<TPDFBase>(out);
}

TPDFResources::~TPDFResources() {
  // The slots own their lists through plain pointers and need this delete; retired lists and model
  // lists go with the members that hold them.
  for (auto& slot : FLists) delete slot.exchange(nullptr, std::memory_order_acq_rel);
}

bool TPDFResources::Pack() {
  // The repository keeps numbered resources in its table for every holder.
  bool sharedByRepository = false;
  // The table's own reference must not count as a user. For a numbered object found there, two
  // references mean the table and one owner, and packing goes on; a third means another user. An
  // object not in the table may have one reference only.
  if (Number() > 0 && Number() != PDFInvalidValue)
    if (TPDFDocumentRepository* repository = GetRepository())
      sharedByRepository = repository->ResolvedObject(Number()) == this;
  const int32_t holders = ReferenceCount();
  if (!(holders <= 1 || (sharedByRepository && holders <= 2))) return false;
  std::lock_guard<std::mutex> lock(FLock);
  // Pattern, Shading, XObject, ExtGState, Font, ColorSpace.
  static constexpr TPDFResourceCategory order[] = {TPDFResourceCategory::rcPattern, TPDFResourceCategory::rcShading,
                                                   TPDFResourceCategory::rcXObject, TPDFResourceCategory::rcExtGState,
                                                   TPDFResourceCategory::rcFont, TPDFResourceCategory::rcColorSpace};
  for (TPDFResourceCategory category : order) {
    if (const TPDFResourceList* list = FLists[static_cast<size_t>(category)].exchange(nullptr, std::memory_order_acq_rel))
      delete list;
    // The slot is a plain pointer into FModelListKeep, so it is cleared before that vector lets
    // its references go below.
    if (const int slot = ModelSlot(category); slot >= 0) FModelLists[size_t(slot)].store(nullptr, std::memory_order_release);
  }
  // Packing runs under the page lock, with no drawing of the page going on:
  // the lists replaced before go too (the objects made of their entries
  // live on with whoever holds them).
  FRetired.clear();
  FModelListKeep.clear();
  return true;
}

// The numbers must agree with the slots that ColorSpaceList, PatternList and ShadingList pass to
// ModelList; otherwise retiring a category would leave its old model list in use.
int TPDFResources::ModelSlot(TPDFResourceCategory category) {
  switch (category) {
    case TPDFResourceCategory::rcColorSpace: return 0;
    case TPDFResourceCategory::rcPattern: return 1;
    case TPDFResourceCategory::rcShading: return 2;
    default: return -1;
  }
}

void TPDFResources::RetireLists(TPDFResourceCategory category) {
  // Under FLock: readers that hold a list keep it until the next Pack.
  if (const TPDFResourceList* list = FLists[static_cast<size_t>(category)].exchange(nullptr, std::memory_order_acq_rel))
    FRetired.emplace_back(list);
  // Clearing the slot is enough here, since FModelListKeep has held the model list from the moment
  // it was made.
  if (const int slot = ModelSlot(category); slot >= 0) FModelLists[size_t(slot)].store(nullptr, std::memory_order_release);
}

int32_t TPDFResources::HeldListCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  // FModelListKeep includes the current model lists, so FModelLists is not counted again. With one
  // font list built, AddFont moves it to FRetired and the count stays 1; the next Fonts() call
  // makes it 2.
  int32_t count = int32_t(FRetired.size() + FModelListKeep.size());
  for (const auto& list : FLists)
    if (list.load(std::memory_order_acquire)) ++count;
  return count;
}

TPDFResources* TPDFResources::GetParentResources() const {
  TPDFObject* parent = Parent();
  TPDFResources* result = nullptr;
  if (auto* data = dynamic_cast<TPDFPageData*>(parent)) {
    if (auto* page = dynamic_cast<TPDFPage*>(data->Parent())) result = page->GetResources();
  } else if (auto* pages = dynamic_cast<TPDFPageList*>(parent)) {
    result = pages->GetResources();
  }
  // The page or page list may answer with this very object. Returning nullptr then ends the climb
  // instead of repeating the same lookup.
  return result == this ? nullptr : result;
}

TPDFBase* TPDFResources::FindResource(TPDFResourceCategory category, const std::string& name) const {
  // A short climb: page data, page (through the tree), page list.
  const TPDFResources* current = this;
  // The bound counts this object as the first of eight, and also ends a parent chain that loops
  // through several objects.
  for (int32_t depth = 0; current && depth < 8; ++depth) {
    // An entry found here hides one of the same name further up.
    if (TPDFBase* found = current->GetList(category).Find(name)) return found;
    TPDFResources* next = current->GetParentResources();
    if (next == current) break;
    current = next;
  }
  return nullptr;
}

std::string TPDFResources::AddResource(TPDFResourceCategory category, TPDFBase* object) {
  if (!object || !FDictionary || object->Number() <= 0 || object->Number() == PDFInvalidValue) return {};
  static const char* const prefixes[] = {"CS", "FNT", "P", "Ptrn", "S", "O"};
  // GetList may take FLock and, inside Build, the repository's lock, so it has to run before the
  // repository's lock is taken below.
  const TPDFResourceList& current = GetList(category);
  // Only this object's own list is compared; the same object listed by a parent does not stop the
  // addition.
  for (const auto& item : current.ItemList())
    if (item.Number == object->Number()) return {};
  const char* key = PDFResourceCategoryName(category);
  std::string name;
  {
    TDictionaryLock lock(FDictionary->Repository());
    TPDFDictionary* sub = dynamic_cast<TPDFDictionary*>(FDictionary->GetObject(key));
    // A category that is missing, or is not a dictionary, gets a new dictionary.
    if (!sub) {
      TPDFRef<TPDFDictionary> made(FDictionary->Repository() ? FDictionary->Repository()->CreateDictionary()
                                                             : TPDFRef<TPDFDictionary>(new TPDFDictionary()));
      FDictionary->Add(key, made);
      sub = made.Get();
    }
    // The first free number is taken, so gaps are filled: with "P1" and "P3" present the new name
    // is "P2". The dictionary is asked rather than the list, because Build leaves some entries out
    // and their names must not be reused.
    for (int32_t n = 1;; ++n) {
      name = std::string(prefixes[static_cast<int>(category)]) + std::to_string(n);
      if (!sub->Contains(name)) break;
    }
    sub->AddReference(name, object->Number(), object->Generation() == PDFInvalidValue ? 0 : object->Generation());
  }
  {
    // The repository's lock ended with the block above. Build takes it while holding FLock, so
    // taking FLock inside that block could deadlock with a thread building a list.
    std::lock_guard<std::mutex> lock(FLock);
    RetireLists(category);
  }
  DataChanged();
  return name;
}

bool TPDFResources::Merge(const TPDFResources* source) {
  if (!source || source == this || !source->FDictionary) return false;
  // Two resources objects can share one dictionary, and then there is nothing to take over.
  if (FDictionary.Get() == source->FDictionary.Get()) return false;
  TPDFDocumentRepository* repository = source->FDictionary->Repository();
  bool added = false;
  // Categories are only noted while the repository's lock is held, since retiring their lists
  // needs FLock.
  std::vector<size_t> stale;
  {
    TDictionaryLock dictionaryLock(repository);
    for (int32_t c = 0; c < PDFResourceCategoryCount; ++c) {
      const auto category = static_cast<TPDFResourceCategory>(c);
      const char* key = PDFResourceCategoryName(category);
      auto* from = dynamic_cast<TPDFDictionary*>(source->FDictionary->GetObject(key));
      if (!from || from->Count() == 0) continue;
      // This reference and keepTo hold both category dictionaries while entries are copied between
      // them.
      TPDFRef<TPDFBase> keepFrom(from);
      if (!FDictionary) FDictionary = TPDFRef<TPDFReaderDictionary>(new TPDFReaderDictionary(repository));
      auto* to = dynamic_cast<TPDFDictionary*>(FDictionary->GetObject(key));
      TPDFRef<TPDFBase> keepTo(to);
      if (!to || to == from) {
        // Both sides name the same category dictionary, so it has every entry already, and adding
        // to it would change what the loop below walks over.
        if (to == from && to) continue;
        TPDFRef<TPDFDictionary> made(FDictionary->Repository() ? FDictionary->Repository()->CreateDictionary()
                                                               : TPDFRef<TPDFDictionary>(new TPDFDictionary()));
        FDictionary->Add(key, made);
        to = made.Get();
      }
      for (const auto& [name, value] : from->Entries()) {
        // Existing names win: with "F1" here and "F1" and "F2" in the source, only "F2" is copied.
        if (to->Contains(name) || !value) continue;
        to->Add(name, value.Get());
        added = true;
      }
      // Noted even if no entry was copied; the cost is one more build of that list.
      stale.push_back(size_t(c));
    }
  }
  // The lists of the categories merged into, with the repository's lock let go.
  {
    std::lock_guard<std::mutex> lock(FLock);
    for (size_t c : stale) RetireLists(static_cast<TPDFResourceCategory>(c));
  }
  if (added) DataChanged();
  return added;
}

std::string TPDFResources::FindColorSpaceName(const TPDFBase* colorSpace) const {
  // Slot 0 is rcColorSpace. The list is not built here, so the answer is empty before its first
  // use and again after an addition has retired it.
  const auto* list = FLists[0].load(std::memory_order_acquire);
  if (!list || !colorSpace) return {};
  // The items are in name order, so when "CS1" and "CS2" both name the object, "CS1" is the
  // answer.
  for (const auto& item : list->ItemList())
    if (item.Object == colorSpace || (colorSpace->Number() > 0 && item.Number == colorSpace->Number())) return item.Name;
  return {};
}

void TPDFResources::DoRead(TPDFReaderDictionary* dictionary) {
  // Read by the repository under its lock, before anyone reads the lists:
  // the object's own lock is not taken here (it comes before the repository's).
  for (auto& slot : FLists) delete slot.exchange(nullptr, std::memory_order_acq_rel);
  FDictionary = dictionary;
}

const TPDFResourceList& TPDFResources::GetList(TPDFResourceCategory category) const {
  auto& slot = FLists[static_cast<size_t>(category)];
  if (const TPDFResourceList* list = slot.load(std::memory_order_acquire)) return *list;
  std::lock_guard<std::mutex> lock(FLock);
  // A thread that waited for the lock may find the list built meanwhile; without this second look
  // it would build another and overwrite the first.
  if (const TPDFResourceList* list = slot.load(std::memory_order_acquire)) return *list;
  auto list = std::make_unique<TPDFResourceList>();
  Build(category, *list);
  FBuildCount.fetch_add(1);
  // The release store pairs with the acquire load above, so a reader that sees the pointer also
  // sees the filled items. Until release() below, the unique_ptr still frees the list if Build
  // throws.
  slot.store(list.get(), std::memory_order_release);
  return *list.release();
}

namespace {

bool IsImageOrForm(TPDFBase* object) {
  // A form or image made in memory and numbered in the repository counts too.
  if (dynamic_cast<TPDFXObject*>(object)) return true;
  if (!object || object->ObjectType() != otStream) return false;
  TPDFDictionary* d = static_cast<TPDFStream*>(object)->Dictionary();
  std::string subtype;
  // Any other subtype, or none, keeps the stream out of the XObject list.
  return d && d->TryGetString("Subtype", subtype) && (subtype == "Image" || subtype == "Form");
}

}  // namespace

void TPDFResources::Build(TPDFResourceCategory category, TPDFResourceList& list) const {
  // Called by GetList with FLock held. A missing dictionary or category leaves the list empty, and
  // that empty list is published like any other.
  if (!FDictionary) return;
  TDictionaryLock lock(FDictionary->Repository());
  TPDFBase* value = FDictionary->GetObject(PDFResourceCategoryName(category));
  if (!value || value->ObjectType() != otDictionary) return;
  auto* sub = static_cast<TPDFDictionary*>(value);
  for (const std::string& key : sub->Keys()) {
    TPDFBase* stored = sub->GetObject(key);
    // A null entry names nothing; an object of the model made in memory (a
    // font or form an appearance builder entered) is listed as any other.
    if (!stored || dynamic_cast<TPDFNull*>(stored)) continue;
    if (category == TPDFResourceCategory::rcXObject && !IsImageOrForm(stored)) continue;
    TPDFResourceItem item;
    item.Name = key;
    item.Object = stored;
    // Direct objects keep PDFInvalidValue, which AddResource refuses in its argument, so its
    // duplicate test never matches them.
    if (stored->Number() != PDFInvalidValue && stored->Number() > 0) item.Number = stored->Number();
    // Items carry plain pointers; this reference keeps the object alive for readers of a retired
    // list even after the dictionary changes. FKeep is not sorted with FItems, so equal indexes
    // need not belong together.
    list.FKeep.emplace_back(stored);
    list.FItems.push_back(std::move(item));
  }
  std::sort(list.FItems.begin(), list.FItems.end(),
            [](const TPDFResourceItem& a, const TPDFResourceItem& b) { return a.Name < b.Name; });
}

// --- Model lists ---------------------------------------------------------------------------

template <class T>
T* TPDFResources::ModelList(size_t slot, TPDFResourceCategory category) const {
  // Works like GetList: a look without the lock, then another under it.
  if (TPDFObject* list = FModelLists[slot].load(std::memory_order_acquire)) return static_cast<T*>(list);
  std::lock_guard<std::mutex> lock(FLock);
  if (TPDFObject* list = FModelLists[slot].load(std::memory_order_acquire)) return static_cast<T*>(list);
  // The list is made even when the dictionary or the category is missing, so the lookups below use
  // the result without a null test.
  TPDFRef<T> list = PDFCreateObject<T>(const_cast<TPDFResources*>(this));
  TPDFReaderDictionary* sub = nullptr;
  if (FDictionary) {
    TDictionaryLock dictionaryLock(FDictionary->Repository());
    if (FDictionary->TryGetDictionary(PDFResourceCategoryName(category), sub) && sub) {
      TPDFRef<TPDFReaderDictionary> keep(sub);
      list->Read(sub);
    }
  }
  // This reference outlives the local one and keeps the published pointer valid until Pack.
  FModelListKeep.emplace_back(list.Get());
  FModelLists[slot].store(list.Get(), std::memory_order_release);
  return list.Get();
}

TPDFColorSpaces* TPDFResources::ColorSpaceList() const {
  return ModelList<TPDFColorSpaces>(0, TPDFResourceCategory::rcColorSpace);
}
TPDFPatterns* TPDFResources::PatternList() const { return ModelList<TPDFPatterns>(1, TPDFResourceCategory::rcPattern); }
TPDFShadings* TPDFResources::ShadingList() const { return ModelList<TPDFShadings>(2, TPDFResourceCategory::rcShading); }

TPDFCustomColorSpace* TPDFResources::GetColorSpace(const std::string& name) const {
  // The own list, then the parent resources' lists, then the named spaces.
  int32_t depth = 0;
  for (const TPDFResources* r = this; r && depth < 8; r = r->GetParentResources(), ++depth) {
    TPDFCustomColorSpace* colorSpace = nullptr;
    if (r->ColorSpaceList()->TryGetColorSpace(name, colorSpace) && colorSpace) return colorSpace;
  }
  // Reached only after the climb failed, so an entry of that name in any resources visited comes
  // before a space named directly.
  return ColorSpaceList()->GetColorSpace(name);
}

bool TPDFResources::TryGetColorSpace(const std::string& name, TPDFCustomColorSpace*& colorSpace) const {
  return ColorSpaceList()->TryGetColorSpace(name, colorSpace);
}

bool TPDFResources::HasColorSpace(const std::string& name) const {
  if (name.empty()) return false;
  int32_t depth = 0;
  // The directly named spaces that GetColorSpace falls back to are not asked here.
  for (const TPDFResources* r = this; r && depth < 8; r = r->GetParentResources(), ++depth)
    if (r->ColorSpaceList()->Contains(name)) return true;
  return false;
}

TPDFCustomPattern* TPDFResources::GetPattern(const std::string& name) const {
  int32_t depth = 0;
  // The nearest resources that yield a pattern win; a null answer sends the search on to the
  // parent.
  for (const TPDFResources* r = this; r && depth < 8; r = r->GetParentResources(), ++depth)
    if (TPDFCustomPattern* pattern = r->PatternList()->GetPattern(name)) return pattern;
  return nullptr;
}

TPDFCustomShading* TPDFResources::GetShading(const std::string& name) const {
  int32_t depth = 0;
  // Same climb and same bound of eight as for patterns.
  for (const TPDFResources* r = this; r && depth < 8; r = r->GetParentResources(), ++depth)
    if (TPDFCustomShading* shading = r->ShadingList()->GetShading(name)) return shading;
  return nullptr;
}

}  // namespace pdf

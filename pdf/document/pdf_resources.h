#pragma once
// The resources of a page, a form or a pattern: the six named lists
// (colour spaces, fonts, graphics states, patterns, shadings, XObjects),
// each built once on first use from the "Resources" dictionary.
//
// Threads: a list is built under the object's lock and published through an
// atomic pointer; readers that find it built take no lock. Several threads
// asking one fresh object for a list build it once. The dictionary (and the
// category dictionaries in it, which may be objects of the repository) is
// read and changed under the repository's lock, which comes after the
// object's own: adders change it under the repository's lock and then, with
// that let go, retire the list they made stale under the object's lock.

#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_reader_dictionary.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pdf {

class TPDFColorSpaces;
class TPDFCustomColorSpace;
class TPDFCustomPattern;
class TPDFCustomShading;
class TPDFPatterns;
class TPDFShadings;

enum class TPDFResourceCategory : uint8_t { rcColorSpace, rcFont, rcExtGState, rcPattern, rcShading, rcXObject };
inline constexpr int PDFResourceCategoryCount = 6;
// "ColorSpace", "Font", "ExtGState", "Pattern", "Shading", "XObject".
const char* PDFResourceCategoryName(TPDFResourceCategory category);

// One named resource: its name's bytes, the object it names (resolved; a
// stream for streams) and the number of that object when it is indirect.
struct TPDFResourceItem {
  std::string Name;
  TPDFBase* Object = nullptr;
  int32_t Number = PDFInvalidValue;
};

// A list in the order of the names' bytes. Null entries and references to
// missing objects are left out; the XObject list holds images and forms only.
class TPDFResourceList {
 public:
  int32_t Count() const noexcept { return int32_t(FItems.size()); }
  const TPDFResourceItem& Items(int32_t index) const { return FItems.at(size_t(index)); }
  const std::vector<TPDFResourceItem>& ItemList() const noexcept { return FItems; }
  // The object of a name, nullptr when the list has none.
  TPDFBase* Find(const std::string& name) const;
  bool Contains(const std::string& name) const { return Find(name) != nullptr; }

 private:
  friend class TPDFResources;
  std::vector<TPDFResourceItem> FItems;
  std::vector<TPDFRef<TPDFBase>> FKeep;
};

class TPDFResources : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFResources, TPDFObject, "Resources")
 public:
  TPDFResources() = default;
  ~TPDFResources() override;

  const TPDFResourceList& GetList(TPDFResourceCategory category) const;
  const TPDFResourceList& ColorSpaces() const { return GetList(TPDFResourceCategory::rcColorSpace); }
  const TPDFResourceList& Fonts() const { return GetList(TPDFResourceCategory::rcFont); }
  const TPDFResourceList& GraphicsStates() const { return GetList(TPDFResourceCategory::rcExtGState); }
  const TPDFResourceList& Patterns() const { return GetList(TPDFResourceCategory::rcPattern); }
  const TPDFResourceList& Shadings() const { return GetList(TPDFResourceCategory::rcShading); }
  const TPDFResourceList& XObjects() const { return GetList(TPDFResourceCategory::rcXObject); }
  // How often a list was built (each list at most once per object).
  int32_t BuildCount() const noexcept { return FBuildCount.load(); }
  TPDFReaderDictionary* Dictionary() const noexcept { return FDictionary.Get(); }
  // Drops the built lists (the six named lists and the model lists of
  // colour spaces, patterns and shadings), and those replaced by adders
  // before, when only
  // the owner holds the object (one reference), or the repository's shared
  // map and at most one owner (two); shared resources in use elsewhere keep
  // theirs. They are built again on next use. The page packs its resources
  // under its lock, when no drawing of it holds a list; a list handed out
  // otherwise stays valid until the next Pack or until the object goes.
  // True when the lists were dropped.
  bool Pack();
  // The lists the object holds: built ones and those replaced since the last Pack.
  int32_t HeldListCount() const;

  // --- Lookups by name: this object's list, else the parent resources ---
  // The resources that apply where this object's own lookup finds nothing:
  // for resources whose parent is a page's data the page's applicable
  // resources, for the page list's its own; nullptr otherwise.
  virtual TPDFResources* GetParentResources() const;
  // The object of the name in the category, else the parent's answer
  // (a bounded climb), else nullptr.
  TPDFBase* FindResource(TPDFResourceCategory category, const std::string& name) const;
  TPDFBase* GetFont(const std::string& name) const { return FindResource(TPDFResourceCategory::rcFont, name); }
  TPDFBase* GetGraphicsStateParameters(const std::string& name) const {
    return FindResource(TPDFResourceCategory::rcExtGState, name);
  }
  TPDFBase* GetXObject(const std::string& name) const { return FindResource(TPDFResourceCategory::rcXObject, name); }
  // Marked-content property lists are not resolved.
  TPDFBase* GetProperties(const std::string& name) const {
    (void)name;
    return nullptr;
  }
  // Adds an indirect object under a new name ("CS1", "FNT1", "P1", "Ptrn1",
  // "S1", "O1" ...) and answers the name; "" when the list has that object
  // number already (or the object has none, or there is no dictionary).
  // The lists of the category (the named one and the model list) are made
  // anew on next use.
  std::string AddResource(TPDFResourceCategory category, TPDFBase* object);
  std::string AddFont(TPDFBase* font) { return AddResource(TPDFResourceCategory::rcFont, font); }
  std::string AddGraphicsStateParameters(TPDFBase* state) { return AddResource(TPDFResourceCategory::rcExtGState, state); }
  std::string AddPattern(TPDFBase* pattern) { return AddResource(TPDFResourceCategory::rcPattern, pattern); }
  std::string AddXObject(TPDFBase* xobject) { return AddResource(TPDFResourceCategory::rcXObject, xobject); }
  // Takes the entries of the source's categories that this object has no
  // entry of that name for (the values as stored there); an object without
  // a dictionary is given an empty one first. Nothing for itself or nullptr.
  // True when an entry was added.
  bool Merge(const TPDFResources* source);
  // The dictionary as read, with the resources added since.
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;
  // The name of a colour space object in the built list, "" when none.
  std::string FindColorSpaceName(const TPDFBase* colorSpace) const;

  // --- Model objects of the colour-space, pattern and shading lists ---
  // Each list is made once, on first use; its entries are made by the
  // repository when they are first looked up (one object per name).
  TPDFColorSpaces* ColorSpaceList() const;
  TPDFPatterns* PatternList() const;
  TPDFShadings* ShadingList() const;
  // The colour space of the name in the list, else the parent resources'
  // one, else a colour space named directly ("DeviceRGB", "DeviceCMYK",
  // "Pattern" ...); nullptr for none.
  TPDFCustomColorSpace* GetColorSpace(const std::string& name) const;
  // Only the list: no fallback.
  bool TryGetColorSpace(const std::string& name, TPDFCustomColorSpace*& colorSpace) const;
  // Whether the list, else the parent resources' one, holds the (non-empty) name.
  bool HasColorSpace(const std::string& name) const;
  // The list's, else the parent resources'.
  TPDFCustomPattern* GetPattern(const std::string& name) const;
  TPDFCustomShading* GetShading(const std::string& name) const;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  void Build(TPDFResourceCategory category, TPDFResourceList& list) const;
  // The slot of a category's model list (-1: the category has none).
  static int ModelSlot(TPDFResourceCategory category);
  // Retires the category's lists (under FLock).
  void RetireLists(TPDFResourceCategory category);

  TPDFRef<TPDFReaderDictionary> FDictionary;
  mutable std::mutex FLock;
  mutable std::array<std::atomic<const TPDFResourceList*>, PDFResourceCategoryCount> FLists{};
  mutable std::atomic<int32_t> FBuildCount{0};
  template <class T>
  T* ModelList(size_t slot, TPDFResourceCategory category) const;
  mutable std::array<std::atomic<TPDFObject*>, 3> FModelLists{};
  // Every model list made since the last Pack (the current ones and those an
  // adder retired), kept for readers that still hold them.
  mutable std::vector<TPDFRef<TPDFObject>> FModelListKeep;
  // Lists replaced by an adder, kept for readers that still hold them (until Pack).
  mutable std::vector<std::unique_ptr<const TPDFResourceList>> FRetired;
};

}  // namespace pdf

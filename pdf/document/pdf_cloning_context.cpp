// Copying pages between documents.

#include "pdf/document/pdf_cloning_context.h"

#include "pdf/core/pdf_limits.h"
#include "pdf/document/pdf_attachments.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_page.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

namespace pdf {

namespace {

// The attributes a page may inherit from its page tree nodes. A copied page leaves its old tree,
// so CopyQueued looks these up and stores them in the page itself.
const char* const kInheritedKeys[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
// The pairs of a name tree, leaves in order (bounded like the page tree).
void CollectNameTree(TPDFDocumentRepository& repository, TPDFBase* node, int32_t depth,
                     std::unordered_set<const TPDFBase*>& visited,
                     std::vector<std::pair<std::string, TPDFRef<TPDFBase>>>& pairs) {
  // Stops quietly at a node that is no dictionary, lies too deep or was visited before, so a tree
  // whose "Kids" lead back to a parent still ends. The pairs may repeat a key; callers settle that
  // when they merge.
  TPDFDictionary* dictionary = repository.ResolveDictionary(node);
  if (!dictionary || depth > TPDFLimits::Default().MaxPageTreeDepth || !visited.insert(dictionary).second) return;
  TPDFRef<TPDFDictionary> keep(dictionary);
  if (auto* names = dynamic_cast<TPDFArray*>(repository.Resolve(dictionary->GetValue("Names")))) {
    TPDFRef<TPDFArray> keepNames(names);
    // Keys and values alternate, and the bound drops a key without a value: five elements give the
    // pairs 0-1 and 2-3, and element 4 is ignored. Values are collected unresolved, so a reference
    // remains a reference.
    for (int32_t i = 0; i + 1 < names->Count(); i += 2) {
      TPDFString* key = nullptr;
      if (names->TryGetString(i, key) && key) pairs.emplace_back(key->Value(), names->GetElement(i + 1));
    }
  }
  if (auto* kids = dynamic_cast<TPDFArray*>(repository.Resolve(dictionary->GetValue("Kids")))) {
    TPDFRef<TPDFArray> keepKids(kids);
    for (int32_t i = 0; i < kids->Count(); ++i) CollectNameTree(repository, kids->GetElement(i), depth + 1, visited, pairs);
  }
}

// The resource categories in the order of the name maps, with the prefix of
// the names made for entries that collide.
const char* const kCategories[6] = {"ColorSpace", "Font", "ExtGState", "Pattern", "Shading", "XObject"};
// Runs parallel to kCategories, and the same index selects the map in FResourceNames.
// RenameFieldAppearances uses slot 1 for fonts, so both arrays must keep their order.
const char* const kPrefixes[6] = {"CS", "FNT", "P", "Ptrn", "S", "O"};

// The named destinations of a catalog: the "Dests" name tree and the older
// "Dests" dictionary.
std::vector<std::pair<std::string, TPDFRef<TPDFBase>>> NamedDestinations(TPDFDocumentRepository& repository) {
  // Tree entries come before those of the older dictionary. Merging with emplace keeps the first
  // value of a key, so the tree wins when both hold the same name.
  std::vector<std::pair<std::string, TPDFRef<TPDFBase>>> pairs;
  TPDFDictionary* catalog = repository.Root();
  if (!catalog) return pairs;
  if (TPDFDictionary* names = repository.ResolveDictionary(catalog->GetValue("Names"))) {
    std::unordered_set<const TPDFBase*> visited;
    CollectNameTree(repository, names->GetValue("Dests"), 0, visited, pairs);
  }
  if (TPDFDictionary* dests = repository.ResolveDictionary(catalog->GetValue("Dests"))) {
    for (const auto& [key, value] : dests->Entries()) pairs.emplace_back(key, value);
  }
  return pairs;
}

// The dictionary under a key of a dictionary of the repository, made (direct) when absent.
TPDFDictionary* RequireDictionary(TPDFDocumentRepository& repository, TPDFDictionary& owner, const std::string& key) {
  // The pointer returned for a new dictionary is kept alive by the owner's entry alone once this
  // function ends. A value under the key that is not a dictionary is replaced.
  if (TPDFDictionary* existing = repository.ResolveDictionary(owner.GetValue(key))) return existing;
  TPDFRef<TPDFReaderDictionary> made = repository.CreateReaderDictionary();
  owner.Add(key, made.Get());
  return made.Get();
}

}  // namespace

// Target and source may be the same repository, which several steps test for. FCatalog is null
// when the target has no catalog model; the steps then work on the raw dictionaries.
TPDFCloningContext::TPDFCloningContext(TPDFDocumentRepository& target, TPDFDocumentRepository& source)
    : FTarget(target), FSource(source), FCatalog(dynamic_cast<TPDFCatalog*>(target.Catalog())) {}

namespace {

// A bookmark and its children as new bookmarks.
std::unique_ptr<TPDFBookmark> CopyBookmark(const TPDFBookmark& from) {
  auto copy = std::make_unique<TPDFBookmark>(from.DestinationInfo.Get());
  copy->Title = from.Title;
  copy->Color = from.Color;
  copy->IsBold = from.IsBold;
  copy->IsItalic = from.IsItalic;
  copy->Action = from.Action;
  // Children are copied depth first and in order, so a bookmark is complete before it is handed to
  // a list.
  for (int32_t i = 0; i < from.Children().Count(); ++i) copy->Children().Add(CopyBookmark(*from.Children().GetItem(i)));
  return copy;
}

}  // namespace

QString TPDFCloningContext::GetFormFieldName(const QString& name) {
  auto it = FFieldNames.find(name);
  return it == FFieldNames.end() ? name : it->second;
}

// A name without an entry in the map comes back unchanged, so callers can pass any name and
// compare the result to see whether it was renamed.
std::string TPDFCloningContext::Mapped(int32_t category, const std::string& name) const {
  auto it = FResourceNames[category].find(name);
  return it == FResourceNames[category].end() ? name : it->second;
}

std::string TPDFCloningContext::GetDestinationName(const std::string& name) {
  auto it = FDestinationNames.find(name);
  return it == FDestinationNames.end() ? name : it->second;
}

std::string TPDFCloningContext::AddResourceReference(const std::string& typeName, const std::string& name) {
  for (int32_t i = 0; i < 6; ++i) {
    if (typeName == kCategories[i]) return Mapped(i, name);
  }
  return name;
}

// Brings the default resources of the source form into those of the target form, one category at a
// time. Names that collide get a new one, remembered in FResourceNames so that AddFields can
// rewrite the fields using them. Has to run before the fields are renamed.
void TPDFCloningContext::MergeDefaultResources() {
  TPDFDictionary* sourceCatalog = FSource.Root();
  TPDFDictionary* catalog = FTarget.Root();
  TPDFDictionary* sourceForm = sourceCatalog ? FSource.ResolveDictionary(sourceCatalog->GetValue("AcroForm")) : nullptr;
  TPDFDictionary* form = catalog ? FTarget.ResolveDictionary(catalog->GetValue("AcroForm")) : nullptr;
  TPDFDictionary* sourceResources = sourceForm ? FSource.ResolveDictionary(sourceForm->GetValue("DR")) : nullptr;
  TPDFDictionary* resources = form ? FTarget.ResolveDictionary(form->GetValue("DR")) : nullptr;
  // Both forms need resources of their own for a merge. When the target has no form at all,
  // AddFields copies the source's "DR" as a whole.
  if (!sourceResources || !resources || sourceResources == resources) return;
  TPDFRef<TPDFDictionary> keep(resources);
  // Register derives numbers from the start number and the queue length, so the two are reset
  // together. With 120 as the highest number, the first object queued becomes 121 and the next
  // 122.
  FStartObjectNumber = std::max(1, FTarget.MaxObjectNumber());
  FQueue.clear();
  FQueueDone = 0;
  for (int32_t i = 0; i < 6; ++i) {
    TPDFDictionary* from = FSource.ResolveDictionary(sourceResources->GetValue(kCategories[i]));
    if (!from) continue;
    TPDFDictionary* into = RequireDictionary(FTarget, *resources, kCategories[i]);
    TPDFRef<TPDFDictionary> keepFrom(from), keepInto(into);
    int32_t counter = 1;
    for (const auto& [key, value] : from->Entries()) {
      std::string name = key;
      if (into->Contains(key)) {
        // The same object under the same name (the document copied into itself) is shared.
        TPDFBase* present = into->GetValue(key);
        if (&FTarget == &FSource && present && value && present->ObjectType() == otIndirectReference &&
            value->ObjectType() == otIndirectReference && present->Number() == value->Number())
          continue;
        // The counter runs on through the category and skips names in use: if "Helv" exists and
        // "FNT1" is taken too, the copy becomes "FNT2" and slot 1 maps "Helv" to "FNT2".
        do {
          name = std::string(kPrefixes[i]) + std::to_string(counter++);
        } while (into->Contains(name));
        FResourceNames[i].emplace(key, name);
      }
      // Copies direct values at once but merely queues the objects they refer to; CopyQueued after
      // the loop brings those over. The entry is recorded so that Rollback can take it out again.
      into->Add(name, CopyValue(value.Get(), 0));
      FAddedEntries.emplace_back(into, name);
    }
  }
  CopyQueued();
}

// Passes each name in the default appearance string through GetFontName and copies the rest
// character by character. With "Helv" mapped to "FNT1", "/Helv 12 Tf 0 g" becomes "/FNT1 12 Tf 0
// g". Without renamed fonts or without a "DA" the field is left alone.
void TPDFCloningContext::RenameFieldAppearances(TPDFDictionary& field) {
  std::string da;
  if (FResourceNames[1].empty() || !field.TryGetString("DA", da)) return;
  // "/Name size Tf": the font names of the merged resources.
  std::string out;
  for (size_t i = 0; i < da.size();) {
    if (da[i] != '/') {
      out += da[i++];
      continue;
    }
    // A name ends at white space, at the next slash or at the end of the string. The cast to
    // uint8_t matters because isspace is undefined for negative values, which a plain char above
    // 127 may be.
    size_t end = i + 1;
    while (end < da.size() && !std::isspace(uint8_t(da[end])) && da[end] != '/') ++end;
    out += '/';
    out += GetFontName(da.substr(i + 1, end - i - 1));
    i = end;
  }
  field.Add("DA", TPDFRef<TPDFBase>(new TPDFString(out)));
}

// Decides the new names before any page is copied, because CopyValue rewrites links by name while
// it copies them. Running it later would leave links in the copies pointing at the target's own
// destinations.
void TPDFCloningContext::PrepareDestinationNames() {
  const auto source = NamedDestinations(FSource);
  if (source.empty() || &FSource == &FTarget) {
    // A document copied into itself keeps its names: they name the same places.
    return;
  }
  std::unordered_set<std::string> taken;
  for (const auto& [key, value] : NamedDestinations(FTarget)) taken.insert(key);
  for (const auto& [key, value] : source) {
    // Renames only what the target already uses, and handles a key that the source lists twice
    // once. With "intro" and "intro_1" in the target, the source's "intro" becomes "intro_2".
    if (!taken.count(key) || FDestinationNames.count(key)) continue;
    std::string unique;
    for (int32_t n = 1;; ++n) {
      unique = key + "_" + std::to_string(n);
      if (!taken.count(unique)) break;
    }
    taken.insert(unique);
    FDestinationNames.emplace(key, unique);
  }
}

// Adds the source's named destinations to the target. It relies on FNumbers to tell which pages
// were copied, so it has to follow the cloning of all pages.
void TPDFCloningContext::AppendDestinations() {
  if (&FSource == &FTarget) return;
  const auto source = NamedDestinations(FSource);
  if (source.empty()) return;
  TPDFDictionary* catalog = FTarget.Root();
  if (!catalog) return;
  TPDFRef<TPDFDictionary> keepCatalog(catalog);
  TPDFDictionary* names = RequireDictionary(FTarget, *catalog, "Names");
  std::vector<std::pair<std::string, TPDFRef<TPDFBase>>> existing;
  std::unordered_set<const TPDFBase*> visited;
  CollectNameTree(FTarget, names->GetValue("Dests"), 0, visited, existing);
  // A map ordered by key bytes, because a name tree needs its keys sorted. Existing pairs go in
  // first, and emplace never replaces them.
  std::map<std::string, TPDFRef<TPDFBase>> merged;
  for (auto& [key, value] : existing) merged.emplace(key, value);
  FStartObjectNumber = std::max(1, FTarget.MaxObjectNumber());
  FQueue.clear();
  FQueueDone = 0;
  for (const auto& [key, value] : source) {
    // Destinations on pages that were not copied are left behind.
    TPDFBase* resolved = FSource.Resolve(value.Get());
    // A destination is either an array or a dictionary with the array under "D". Its first element
    // must refer to a page that has a number in FNumbers; destinations that start with anything
    // else are skipped.
    TPDFArray* array = dynamic_cast<TPDFArray*>(resolved);
    if (!array) {
      if (TPDFDictionary* d = FSource.ResolveDictionary(resolved))
        array = dynamic_cast<TPDFArray*>(FSource.Resolve(d->GetValue("D")));
    }
    if (!array || array->Count() == 0) continue;
    TPDFBase* page = array->GetElement(0);
    if (!page || page->ObjectType() != otIndirectReference || !FNumbers.count(page->Number())) continue;
    merged.emplace(GetDestinationName(key), CopyValue(value.Get(), 0));
  }
  CopyQueued();
  // A modified names model is what the catalog saves, so entries put into the raw dictionary would
  // be lost. The step holds its own copy of the merged pairs and runs after the last point where
  // Clone can roll back.
  if (FCatalog && FCatalog->NamesModified()) {
    // The target's names hold changes of their own: the copies join its model.
    FCommitSteps.push_back([this, merged] {
      TPDFDestinationTree& tree = FCatalog->Names()->PageDestinations();
      for (auto& [key, value] : merged) {
        const QString name = QString::fromLatin1(key.data(), qsizetype(key.size()));
        if (tree.ContainsKey(name)) continue;
        if (TPDFRef<TPDFCustomDestination> d = PDFCreateDestination(&FTarget, FCatalog, value.Get()))
          tree.Add(name, d.Get());
      }
    });
    return;
  }
  // The merged pairs become one flat root without kids. It replaces the old tree completely, which
  // loses nothing because the existing pairs were merged in first.
  TPDFRef<TPDFReaderDictionary> tree = FTarget.CreateReaderDictionary();
  TPDFRef<TPDFArray> pairs(new TPDFArray());
  for (auto& [key, value] : merged) {
    pairs->Add(TPDFRef<TPDFBase>(new TPDFString(key)));
    pairs->Add(value);
  }
  tree->Add("Names", pairs.Get());
  names->Add("Dests", tree.Get());
}

// Gives a source object its number in the target and queues it, or answers 0 for what is not to be
// copied. The number is handed out before the object is copied, so objects that refer to each
// other in a circle find it and the copying ends.
int32_t TPDFCloningContext::Register(int32_t sourceNumber) {
  auto it = FNumbers.find(sourceNumber);
  if (it != FNumbers.end()) return it->second;
  // Cut-off objects are the source's root, its page tree nodes and the pages not selected. Without
  // this test one link to another page would pull in that page and all it reaches.
  if (FCutOff.count(sourceNumber)) return 0;
  TPDFBase* object = FSource.FindObject(sourceNumber);
  if (!object || object->ObjectType() == otIndirectObject) return 0;
  if (object->ObjectType() == otStream) {
    std::string type;
    const TPDFDictionary* dictionary = static_cast<TPDFStream*>(object)->Dictionary();
    // Cross-reference and object streams describe the layout of the source file and have no
    // meaning in the target.
    if (dictionary && dictionary->TryGetString("Type", type) && (type == "XRef" || type == "ObjStm")) return 0;
  }
  if (int64_t(FQueue.size()) >= TPDFLimits::Default().MaxClonedObjects ||
      FStartObjectNumber + int32_t(FQueue.size()) + 1 > TPDFLimits::Default().MaxObjectNumber) {
    throw EPDFException(QStringLiteral("The pages reach too many objects to be copied"));
  }
  // The number follows from the place in the queue: a start of 120 and two queued objects give
  // 123. Entries already copied still count, so the queue may be shortened only together with a
  // new start number.
  const int32_t number = FStartObjectNumber + int32_t(FQueue.size()) + 1;
  FNumbers.emplace(sourceNumber, number);
  FQueue.push_back(sourceNumber);
  return number;
}

// Makes a deep copy of a direct value that shares nothing with the source. References are
// translated through Register and not followed here, so recursion goes only as deep as nested
// arrays and dictionaries; beyond the limit, and for null, a null object is put in.
TPDFRef<TPDFBase> TPDFCloningContext::CopyValue(const TPDFBase* value, int32_t depth) {
  if (!value || depth > TPDFLimits::Default().MaxWrittenValueDepth) return TPDFRef<TPDFBase>(new TPDFNull());
  switch (value->ObjectType()) {
    case otBoolean: return TPDFRef<TPDFBase>(new TPDFBoolean(static_cast<const TPDFBoolean*>(value)->Value()));
    case otInteger: return TPDFRef<TPDFBase>(new TPDFInteger(static_cast<const TPDFInteger*>(value)->Value()));
    case otDouble:
      if (auto* number = dynamic_cast<const TPDFNumericObject*>(value))
        return TPDFRef<TPDFBase>(new TPDFDouble(number->NumberValue()));
      break;
    case otName: return TPDFRef<TPDFBase>(new TPDFName(static_cast<const TPDFName*>(value)->Value()));
    case otString: return TPDFRef<TPDFBase>(new TPDFString(static_cast<const TPDFString*>(value)->Value()));
    case otArray: {
      TPDFRef<TPDFArray> array(new TPDFArray());
      for (const auto& element : static_cast<const TPDFArray*>(value)->ElementList())
        array->Add(CopyValue(element.Get(), depth + 1));
      return TPDFRef<TPDFBase>(array);
    }
    case otDictionary: {
      TPDFRef<TPDFReaderDictionary> dictionary = FTarget.CreateReaderDictionary();
      const auto* source = static_cast<const TPDFDictionary*>(value);
      for (const auto& [key, entry] : source->Entries()) dictionary->Add(key, CopyValue(entry.Get(), depth + 1));
      if (!FDestinationNames.empty()) {
        // A destination given by name ("Dest", or "D" of a go-to action) follows a renamed name.
        std::string action;
        // "D" is a destination of this document only in a "GoTo" action. Other dictionaries use
        // the same key for other things, and those must not be renamed.
        const bool goTo = source->TryGetString("S", action) && action == "GoTo";
        for (const char* key : {"Dest", "D"}) {
          if (std::string(key) == "D" && !goTo) continue;
          TPDFBase* named = dictionary->GetValue(key);
          if (!named || (named->ObjectType() != otString && named->ObjectType() != otName)) continue;
          const std::string name = static_cast<TPDFString*>(named)->Value();
          const std::string mapped = GetDestinationName(name);
          if (mapped == name) continue;
          if (named->ObjectType() == otName) dictionary->Add(key, TPDFRef<TPDFBase>(new TPDFName(mapped)));
          else dictionary->Add(key, TPDFRef<TPDFBase>(new TPDFString(mapped)));
        }
      }
      return TPDFRef<TPDFBase>(dictionary);
    }
    case otIndirectReference:
    case otStreamElement: {
      const int32_t number = Register(value->Number());
      // A reference to something not copied becomes null. Keeping the old number would make it
      // point at an unrelated object of the target.
      if (number <= 0) return TPDFRef<TPDFBase>(new TPDFNull());
      return TPDFRef<TPDFBase>(new TPDFReference(number, 0));
    }
    default: break;
  }
  return TPDFRef<TPDFBase>(new TPDFNull());
}

// Works through the queue until nothing new turns up. Copying one object can append others, so the
// loop goes by index and takes the number by value: an iterator or a reference would break when
// the vector grows. Long chains of objects cost queue entries and no stack depth.
void TPDFCloningContext::CopyQueued() {
  while (FQueueDone < FQueue.size()) {
    const int32_t sourceNumber = FQueue[FQueueDone];
    const int32_t number = FNumbers.at(sourceNumber);
    TPDFRef<TPDFBase> original(FSource.FindObject(sourceNumber));
    TPDFRef<TPDFBase> copy;
    if (original && original->ObjectType() == otStream) {
      auto* stream = static_cast<TPDFStream*>(original.Get());
      TPDFRef<TPDFBase> dictionary = CopyValue(stream->Dictionary(), 0);
      auto* copiedDictionary = dynamic_cast<TPDFDictionary*>(dictionary.Get());
      // The source's encryption does not apply in the target, so the decrypted bytes are taken.
      // "Length" is set from them, because the copied value may be a reference or may count the
      // encrypted bytes.
      std::vector<uint8_t> data = stream->DecryptedData();
      if (copiedDictionary) {
        copiedDictionary->Add("Length", int32_t(data.size()));
        copiedDictionary->SetNumber(number);
        copiedDictionary->SetGeneration(0);
      }
      copy.Reset(new TPDFStream(std::move(data), copiedDictionary));
    } else {
      // An object that cannot be found is copied as a null object, so copy is never empty when it
      // gets its number below.
      copy = CopyValue(original.Get(), 0);
      auto* page = dynamic_cast<TPDFDictionary*>(copy.Get());
      if (page && FPageNumbers.count(sourceNumber)) {
        // A copied page carries what it inherited from the source's tree.
        page->Remove("Parent");
        auto* sourcePage = FSource.ResolveDictionary(original.Get());
        for (const char* key : kInheritedKeys) {
          if (page->Contains(key) || !sourcePage) continue;
          std::unordered_set<const TPDFBase*> visited;
          // Climbs from the page's parent towards the root and takes the nearest value: if the
          // parent has no "Rotate" and the grandparent has 90, the page gets 90. The visited set
          // and the depth limit end the climb in a tree that loops.
          TPDFDictionary* node = FSource.ResolveDictionary(sourcePage->GetValue("Parent"));
          for (int32_t depth = 0; node && depth <= TPDFLimits::Default().MaxPageTreeDepth; ++depth) {
            if (!visited.insert(node).second) break;
            if (TPDFBase* inherited = node->GetValue(key)) {
              page->Add(key, CopyValue(inherited, 0));
              break;
            }
            node = FSource.ResolveDictionary(node->GetValue("Parent"));
          }
        }
      }
    }
    copy->SetNumber(number);
    copy->SetGeneration(0);
    FTarget.Add(number, copy.Get(), true);
    // Recorded after the object was added, so Rollback removes just the objects that reached the
    // target.
    FAdded.push_back(number);
    ++FQueueDone;
  }
}

// Copies one object with all it reaches. FNumbers lives on between calls, so a font shared by two
// pages is copied once and a second request for an object answers the same number.
int32_t TPDFCloningContext::CloneObject(int32_t sourceNumber) {
  try {
    FStartObjectNumber = std::max(1, FTarget.MaxObjectNumber());
    FQueue.erase(FQueue.begin(), FQueue.begin() + std::ptrdiff_t(FQueueDone));
    FQueueDone = 0;
    const int32_t number = Register(sourceNumber);
    CopyQueued();
    if (number <= 0) return PDFInvalidValue;
    return number;
  } catch (const EPDFException&) {
    Rollback();
    return PDFInvalidValue;
  }
}

void TPDFCloningContext::Rollback() {
  // Removes the newest objects first, then the resource entries that refer to them. Clearing
  // FNumbers matters too, as its numbers no longer lead to objects.
  for (auto it = FAdded.rbegin(); it != FAdded.rend(); ++it) FTarget.Remove(*it);
  FAdded.clear();
  for (auto& [dictionary, key] : FAddedEntries) dictionary->Remove(key);
  FAddedEntries.clear();
  FNumbers.clear();
  FQueue.clear();
  FQueueDone = 0;
}

// Enters the form fields of the copied pages into the target's form. The numbers are those of the
// copies in the target. It collects the top field of each widget, makes sure there is a form,
// gives unique names and leaves the form model to a commit step.
void TPDFCloningContext::AddFields(const std::vector<int32_t>& pageNumbers) {
  TPDFDictionary* catalog = FTarget.Root();
  if (!catalog) return;
  TPDFRef<TPDFDictionary> keepCatalog(catalog);
  std::vector<int32_t> tops;
  std::unordered_set<int32_t> seen;
  for (int32_t pageNumber : pageNumbers) {
    TPDFDictionary* page = FTarget.ResolveDictionary(FTarget.FindObject(pageNumber));
    auto* annots = page ? dynamic_cast<TPDFArray*>(FTarget.Resolve(page->GetValue("Annots"))) : nullptr;
    if (!annots) continue;
    for (int32_t i = 0; i < annots->Count(); ++i) {
      TPDFBase* element = annots->GetElement(i);
      TPDFDictionary* annotation = FTarget.ResolveDictionary(element);
      std::string subtype;
      if (!annotation || !annotation->TryGetString("Subtype", subtype) || subtype != "Widget") continue;
      // A direct annotation has no number and starts with 0. It counts only if a parent supplies
      // one, because "Fields" takes references.
      int32_t top = element->ObjectType() == otIndirectReference ? element->Number() : 0;
      TPDFDictionary* node = annotation;
      std::unordered_set<const TPDFBase*> visited;
      // Follows "Parent" to the outermost field: a widget 210 under 205 under 204 gives 204.
      // Further widgets of that field give 204 again, and the seen set keeps it from being listed
      // twice.
      for (int32_t depth = 0; node && depth <= TPDFLimits::Default().MaxPageTreeDepth; ++depth) {
        if (!visited.insert(node).second) break;
        TPDFBase* parent = node->GetValue("Parent");
        if (!parent || parent->ObjectType() != otIndirectReference) break;
        TPDFDictionary* next = FTarget.ResolveDictionary(parent);
        if (!next) break;
        top = parent->Number();
        node = next;
      }
      if (top > 0 && seen.insert(top).second) tops.push_back(top);
    }
  }
  if (tops.empty()) return;
  // Asked before RequireDictionary makes the form; afterwards the answer would be true in every
  // case.
  const bool hadForm = FTarget.ResolveDictionary(catalog->GetValue("AcroForm")) != nullptr;
  TPDFDictionary* form = RequireDictionary(FTarget, *catalog, "AcroForm");
  TPDFRef<TPDFDictionary> keepForm(form);
  auto* fields = dynamic_cast<TPDFArray*>(FTarget.Resolve(form->GetValue("Fields")));
  if (!fields) {
    TPDFRef<TPDFArray> made(new TPDFArray());
    form->Add("Fields", made.Get());
    fields = made.Get();
  }
  TPDFRef<TPDFArray> keepFields(fields);
  if (!hadForm) {
    // The new form takes the source form's defaults.
    TPDFDictionary* sourceCatalog = FSource.Root();
    TPDFDictionary* sourceForm = sourceCatalog ? FSource.ResolveDictionary(sourceCatalog->GetValue("AcroForm")) : nullptr;
    if (sourceForm) {
      // The queue is not reset here. It still holds the entries of the last CloneObject call, so
      // new objects are numbered on from there.
      for (const char* key : {"DA", "DR", "NeedAppearances"}) {
        if (TPDFBase* value = sourceForm->GetValue(key)) form->Add(key, CopyValue(value, 0));
      }
      CopyQueued();
    }
  }
  for (int32_t i = 0; i < fields->Count(); ++i) {
    if (TPDFDictionary* field = FTarget.ResolveDictionary(fields->GetElement(i))) {
      QString name;
      if (field->TryGetTextString("T", name)) FTakenFieldNames.insert(name);
    }
  }
  std::vector<int32_t> added;
  for (int32_t top : tops) {
    TPDFDictionary* field = FTarget.ResolveDictionary(FTarget.FindObject(top));
    if (!field) continue;
    QString name;
    // A name clash would join two separate fields into one. The new name is the old one with
    // "_Field" and the counter, and the counter moves on while the result is taken. A name renamed
    // before gets the same new name again.
    if (field->TryGetTextString("T", name) && FTakenFieldNames.count(name)) {
      QString renamed;
      auto mapped = FFieldNames.find(name);
      if (mapped != FFieldNames.end()) {
        renamed = mapped->second;
      } else {
        do {
          renamed = name + QStringLiteral("_Field") + QString::number(FFieldCounter);
          if (FTakenFieldNames.count(renamed)) ++FFieldCounter;
        } while (FTakenFieldNames.count(renamed));
        FFieldNames.emplace(name, renamed);
      }
      field->Add("T", TPDFRef<TPDFBase>(new TPDFString(renamed)));
      name = renamed;
    }
    if (!name.isEmpty()) FTakenFieldNames.insert(name);
    fields->AddReference(top, 0);
    added.push_back(top);
    // The field and its kids name fonts of the merged resources.
    std::vector<TPDFDictionary*> pending{field};
    std::unordered_set<const TPDFBase*> visitedFields;
    // Walks the field and its kids with a stack of its own. The visited set ends circles, and the
    // bound of 64 times the tree depth limit caps the work on a very large field.
    while (!pending.empty() && visitedFields.size() < size_t(TPDFLimits::Default().MaxPageTreeDepth) * 64) {
      TPDFDictionary* current = pending.back();
      pending.pop_back();
      if (!visitedFields.insert(current).second) continue;
      RenameFieldAppearances(*current);
      if (auto* kids = dynamic_cast<TPDFArray*>(FTarget.Resolve(current->GetValue("Kids")))) {
        for (int32_t k = 0; k < kids->Count(); ++k) {
          if (TPDFDictionary* kid = FTarget.ResolveDictionary(kids->GetElement(k))) pending.push_back(kid);
        }
      }
    }
  }
  // "Fields" is already extended in the raw dictionary; the model follows once no later step can
  // fail and roll back.
  FCommitSteps.push_back([this, added] { AddFieldsToForm(added); });
}

void TPDFCloningContext::AddFieldsToForm(const std::vector<int32_t>& fieldNumbers) {
  if (!FCatalog || fieldNumbers.empty()) return;
  auto* form = dynamic_cast<TPDFInteractiveForm*>(FCatalog->Form());
  if (!form) {
    // The form made for the copies is read as the target's form.
    if (TPDFCatalog::FormHooks().ReadForm)
      if (auto* dictionary = dynamic_cast<TPDFReaderDictionary*>(FCatalog->Dictionary()))
        TPDFCatalog::FormHooks().ReadForm(*FCatalog, dictionary);
    return;
  }
  // One reading state is shared by all the fields added, and the existing form is passed as their
  // parent.
  TPDFFieldReading reading;
  for (int32_t number : fieldNumbers)
    if (TPDFInteractiveFormField* field = PDFGetInteractiveFormField(&FTarget, number, form, nullptr, reading, 0))
      form->Add(field);
}

// Adds the source's outline behind the target's. Registering the root is enough to bring over all
// items, because they hang together through references. Links to pages that were not copied turn
// into null on the way.
void TPDFCloningContext::AppendOutline() {
  TPDFDictionary* sourceCatalog = FSource.Root();
  TPDFDictionary* catalog = FTarget.Root();
  TPDFBase* sourceOutlines = sourceCatalog ? sourceCatalog->GetValue("Outlines") : nullptr;
  if (!catalog || !sourceOutlines || sourceOutlines->ObjectType() != otIndirectReference) return;
  FStartObjectNumber = std::max(1, FTarget.MaxObjectNumber());
  FQueue.clear();
  FQueueDone = 0;
  const int32_t copied = Register(sourceOutlines->Number());
  CopyQueued();
  TPDFDictionary* copy = copied > 0 ? FTarget.ResolveDictionary(FTarget.FindObject(copied)) : nullptr;
  if (!copy) return;
  TPDFRef<TPDFDictionary> keepCatalog(catalog), keepCopy(copy);
  // With an edited outline the catalog saves its model and not the dictionary. The copied tree is
  // therefore read into bookmarks of its own, and these are appended to the list the program
  // edits.
  if (FCatalog && FCatalog->OutlinesModified()) {
    // The target's outline was edited: the copied items join its bookmarks.
    FCommitSteps.push_back([this, copied] {
      TPDFReaderDictionary* dictionary = nullptr;
      if (!FTarget.TryGetDictionary(copied, dictionary) || !dictionary) return;
      TPDFRef<TPDFReaderDictionary> keep(dictionary);
      dictionary->SetNumber(copied);
      TPDFRef<TPDFOutlines> outlines = PDFCreateObject<TPDFOutlines>(FCatalog);
      outlines->PerformSilently([&] { outlines->ReadTree(dictionary, FCatalog); });
      TPDFBookmarkList copiedBookmarks(FCatalog, outlines.Get());
      TPDFBookmarkList& bookmarks = FCatalog->Bookmarks();
      for (int32_t i = 0; i < copiedBookmarks.Count(); ++i) bookmarks.Add(CopyBookmark(*copiedBookmarks.GetItem(i)));
      FTarget.OutlinesChanged();
    });
    return;
  }
  TPDFBase* targetValue = catalog->GetValue("Outlines");
  TPDFDictionary* outlines = FTarget.ResolveDictionary(targetValue);
  TPDFBase* last = outlines ? outlines->GetValue("Last") : nullptr;
  TPDFDictionary* lastItem = FTarget.ResolveDictionary(last);
  TPDFBase* first = copy->GetValue("First");
  // Without a complete outline in the target to append to, or without items in the copy, the
  // catalog simply points at the copied root.
  if (!outlines || !lastItem || !first || !targetValue || targetValue->ObjectType() != otIndirectReference) {
    catalog->AddReference("Outlines", copied, 0);
    return;
  }
  TPDFRef<TPDFDictionary> keepOutlines(outlines);
  // The copied items follow the target's last item, under the target's root.
  std::unordered_set<const TPDFBase*> visited;
  TPDFBase* item = first;
  // The top items still name the copied root as their parent, so each is moved under the target's
  // root. Their children keep their parents. The visited set stops a "Next" chain that runs in a
  // circle.
  for (int32_t n = 0; item && item->ObjectType() == otIndirectReference; ++n) {
    TPDFDictionary* dictionary = FTarget.ResolveDictionary(item);
    if (!dictionary || !visited.insert(dictionary).second) break;
    dictionary->AddReference("Parent", targetValue->Number(), 0);
    item = dictionary->GetValue("Next");
  }
  // Joins the two chains in both directions. With a last item 40 and copied items 130 to 135, 40
  // gets "Next" 130, 130 gets "Prev" 40 and the root gets "Last" 135.
  lastItem->AddReference("Next", first->Number(), 0);
  if (TPDFDictionary* firstItem = FTarget.ResolveDictionary(first)) firstItem->AddReference("Prev", last->Number(), 0);
  if (TPDFBase* copiedLast = copy->GetValue("Last")) outlines->AddReference("Last", copiedLast->Number(), 0);
  // "Count" may be negative, so the amounts are added without their signs: -3 and 5 give 8.
  const int32_t count = std::abs(outlines->GetInteger("Count", 0)) + std::abs(copy->GetInteger("Count", 0));
  outlines->Add("Count", count);
  FTarget.OutlinesChanged();
}

void TPDFCloningContext::AppendEmbeddedFiles() {
  TPDFDictionary* sourceCatalog = FSource.Root();
  TPDFDictionary* sourceNames = sourceCatalog ? FSource.ResolveDictionary(sourceCatalog->GetValue("Names")) : nullptr;
  if (!sourceNames || !sourceNames->GetValue("EmbeddedFiles")) return;
  std::vector<std::pair<std::string, TPDFRef<TPDFBase>>> added;
  std::unordered_set<const TPDFBase*> visited;
  CollectNameTree(FSource, sourceNames->GetValue("EmbeddedFiles"), 0, visited, added);
  // Returns before RequireDictionary, so a source without files does not leave an empty "Names" in
  // the target.
  if (added.empty()) return;
  TPDFDictionary* catalog = FTarget.Root();
  if (!catalog) return;
  TPDFRef<TPDFDictionary> keepCatalog(catalog);
  TPDFDictionary* names = RequireDictionary(FTarget, *catalog, "Names");
  std::vector<std::pair<std::string, TPDFRef<TPDFBase>>> existing;
  visited.clear();
  CollectNameTree(FTarget, names->GetValue("EmbeddedFiles"), 0, visited, existing);
  std::map<std::string, TPDFRef<TPDFBase>> merged;
  for (auto& [key, value] : existing) merged.emplace(key, value);
  FStartObjectNumber = std::max(1, FTarget.MaxObjectNumber());
  FQueue.clear();
  FQueueDone = 0;
  if (FCatalog && FCatalog->NamesModified()) {
    // The target's names hold changes of their own: the copies join its model.
    std::vector<TPDFRef<TPDFBase>> copies;
    // The copies are made now, while a failure can still be rolled back, and only joining the
    // model is put off. The source's keys are not passed on; AddFileSpecification gets just the
    // Filespec.
    for (auto& [key, value] : added) copies.push_back(CopyValue(value.Get(), 0));
    CopyQueued();
    FCommitSteps.push_back([this, copies] {
      TPDFDocumentNames* model = FCatalog->Names();
      for (auto& value : copies)
        if (TPDFRef<TPDFFileSpecification> specification =
                TPDFFileSpecification::ReadFrom(&FTarget, model, value.Get()))
          model->AddFileSpecification(specification.Get());
      FTarget.AttachmentsChanged();
    });
    return;
  }
  for (auto& [key, value] : added) {
    // Embedded files are found by their Filespec dictionary: a key taken
    // already gets a counter.
    std::string unique = key;
    // With "report.txt" in the target, the source's file gets the key "report.txt_1", or "_2" if
    // that is taken as well. Unlike destinations, no file is dropped because of its name.
    for (int32_t n = 1; merged.count(unique); ++n) unique = key + "_" + std::to_string(n);
    merged.emplace(unique, CopyValue(value.Get(), 0));
  }
  CopyQueued();
  TPDFRef<TPDFReaderDictionary> tree = FTarget.CreateReaderDictionary();
  TPDFRef<TPDFArray> pairs(new TPDFArray());
  for (auto& [key, value] : merged) {
    pairs->Add(TPDFRef<TPDFBase>(new TPDFString(key)));
    pairs->Add(value);
  }
  tree->Add("Names", pairs.Get());
  names->Add("EmbeddedFiles", tree.Get());
  FTarget.AttachmentsChanged();
}

// Copies the pages in phases whose order matters: cut off what must stay behind, settle resource
// and destination names, clone the pages, connect fields and other document content, run the
// commit steps and finally insert the pages. Until the commit steps start, a failure rolls back
// and throws. The document-wide extras are copied only when cloneNonPageContent is set.
void TPDFCloningContext::Clone(TPDFDocumentRepository& target, TPDFPageList& targetPages,
                               TPDFDocumentRepository& source, TPDFPageList& sourcePages,
                               const std::vector<int32_t>& indexes, int32_t targetIndex, bool cloneNonPageContent) {
  // Both repositories stay locked until the function returns, so the caches are reset under the
  // locks too.
  TPDFDocumentRepository::TLock targetLock(target);
  TPDFDocumentRepository::TLock sourceLock(source);
  TPDFCloningContext context(target, source);
  std::unordered_set<int32_t> selected;
  std::vector<int32_t> sourceNumbers;
  for (int32_t index : indexes) {
    // All indexes are checked before anything in the target changes, so these exceptions need no
    // rollback. A page also needs an object number, because the copying works by number.
    if (index < 0 || index >= sourcePages.Count())
      throw EPDFException(QStringLiteral("The page %1 is not in the source document").arg(index + 1));
    TPDFDictionary* dictionary = sourcePages.GetPage(index)->Dictionary();
    if (!dictionary || dictionary->Number() <= 0)
      throw EPDFException(QStringLiteral("The page %1 cannot be copied").arg(index + 1));
    sourceNumbers.push_back(dictionary->Number());
    selected.insert(dictionary->Number());
  }
  // The source's tree and the pages not copied are cut off.
  for (int32_t i = 0; i < sourcePages.Count(); ++i) {
    if (TPDFDictionary* dictionary = sourcePages.GetPage(i)->Dictionary()) {
      if (!selected.count(dictionary->Number())) context.FCutOff.insert(dictionary->Number());
    }
  }
  if (TPDFDictionary* catalog = source.Root()) {
    if (source.RootNumber() > 0) context.FCutOff.insert(source.RootNumber());
    std::unordered_set<int32_t> visited;
    std::function<void(TPDFBase*, int32_t)> walk = [&](TPDFBase* value, int32_t depth) {
      // Collects the numbers of the inner page tree nodes. A node without "Kids" is a page and is
      // not cut off here; otherwise the selected pages could not be registered either.
      if (!value || value->ObjectType() != otIndirectReference || depth > TPDFLimits::Default().MaxPageTreeDepth) return;
      if (!visited.insert(value->Number()).second) return;
      TPDFDictionary* node = source.ResolveDictionary(value);
      auto* kids = node ? dynamic_cast<TPDFArray*>(source.Resolve(node->GetValue("Kids"))) : nullptr;
      if (!kids) return;
      context.FCutOff.insert(value->Number());
      TPDFRef<TPDFArray> keep(kids);
      for (int32_t i = 0; i < kids->Count(); ++i) walk(kids->GetElement(i), depth + 1);
    };
    walk(catalog->GetValue("Pages"), 0);
  }
  context.FPageNumbers = selected;
  try {
    // Both steps fill the name maps that the copying and the fields rely on later, so they come
    // before the first page.
    context.MergeDefaultResources();
    context.PrepareDestinationNames();
  } catch (const EPDFException&) {
    context.Rollback();
    throw;
  }
  std::vector<int32_t> copies;
  for (size_t i = 0; i < sourceNumbers.size(); ++i) {
    const int32_t number = context.CloneObject(sourceNumbers[i]);
    if (!PDFIsIntegerValid(number) || number <= 0) {
      context.Rollback();
      throw EPDFException(QStringLiteral("The page %1 cannot be copied").arg(indexes[i] + 1));
    }
    copies.push_back(number);
  }
  std::vector<TPDFRef<TPDFPage>> pages;
  for (int32_t number : copies) {
    TPDFReaderDictionary* dictionary = nullptr;
    if (!target.TryGetDictionary(number, dictionary) || !dictionary) {
      context.Rollback();
      throw EPDFException(QStringLiteral("The copied page cannot be read"));
    }
    dictionary->SetNumber(number);
    // The page models are made before the fields and outlines are connected, but they do not join
    // the page list yet. A failure in between leaves the target's list as it was.
    TPDFRef<TPDFPage> page = PDFCreateObject<TPDFPage>(targetPages.NodeList());
    page->Read(dictionary);
    pages.push_back(page);
  }
  try {
    context.AddFields(copies);
    if (cloneNonPageContent) {
      context.AppendOutline();
      context.AppendEmbeddedFiles();
      target.IncludeDocumentChange(TPDFDocumentChange::dcData);
    }
    context.AppendDestinations();
  } catch (const EPDFException&) {
    context.Rollback();
    throw;
  }
  // No rollback follows from here on. The steps run in the order they were queued: fields,
  // outline, files, destinations.
  for (const auto& step : context.FCommitSteps) step();
  auto addPages = [&] {
    std::vector<int32_t> added;
    targetPages.PerformSilently([&] {
      for (auto& page : pages) added.push_back(targetPages.AddPage(page.Get()));
    });
    // The copies are appended first and then moved as a group. The index is clamped against the
    // count that includes them: with 10 pages and 2 copies, -1 becomes 0 and 99 becomes 12.
    targetPages.MovePages(added, std::clamp(targetIndex, 0, targetPages.Count()));
    // An empty selection answers false, and LockChanges then cancels the update.
    return !added.empty();
  };
  // Inside the target catalog's lock: one layout change for all pages.
  if (context.FCatalog && context.FCatalog->Pages() == &targetPages)
    context.FCatalog->LockChanges(addPages);
  else
    addPages();
  // What the catalog made of its dictionary is read again: outline, names,
  // attachments and form now hold the copies.
  target.ResetCatalogCaches();
}

}  // namespace pdf

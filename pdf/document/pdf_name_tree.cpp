/*
 * Loads PDF name trees into a keyed table, turns stored values into model objects on demand and
 * writes each tree back as a single sorted node. Reading descends from node to leaf and stores raw
 * values; the first request for a key passes its raw value to the subclass's ResolveValue and
 * keeps the result. FEntries holds the values and FKeys the order they came in, and both must
 * always name the same keys. TPDFDocumentNames owns one tree for destinations and one for embedded
 * files, fills them from its dictionary and, on writing, joins them with the other entries it
 * read.
 */
#include "pdf/document/pdf_name_tree.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_attachments.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_writer_helper.h"

#include <algorithm>

namespace pdf {

// --- TPDFCustomTree -----------------------------------------------------------------------------

QString TPDFCustomTree::GetUniqueKey(const std::function<bool(const QString&)>& isUsed) {
  // Tries GUIDs until one is free. An empty function counts as "nothing is used", so the first
  // GUID is returned.
  for (;;) {
    QString key = TPDFUtils::GenerateGUID();
    if (!isUsed || !isUsed(key)) return key;
  }
}

QString TPDFCustomTree::GetUniqueKey() const {
  return GetUniqueKey([this](const QString& key) { return ContainsKey(key); });
}

void TPDFCustomTree::Clear() {
  FEntries.clear();
  FKeys.clear();
}

// Follows one reference through the repository. Without a repository the reference comes back
// unresolved, and nullptr stays nullptr.
TPDFBase* TPDFCustomTree::Resolve(TPDFBase* object) const {
  if (object && object->ObjectType() == otIndirectReference && FRepository) return FRepository->FindObject(object->Number());
  return object;
}

// Adds to what the tree already holds: nothing is cleared first, so a key present before the call
// keeps its value. The visited set lives for one call.
void TPDFCustomTree::Read(TPDFDictionary* dictionary) {
  if (!dictionary) return;
  std::unordered_set<const TPDFBase*> visited;
  TPDFRef<TPDFDictionary> keep(dictionary);
  ReadNode(dictionary, 0, visited);
}

void TPDFCustomTree::ReadNode(TPDFDictionary* node, int32_t depth, std::unordered_set<const TPDFBase*>& visited) {
  if (!node || node->Count() == 0) return;
  if (!visited.insert(node).second) return;
  // The root has depth 0, so with a limit of 2 the root, its kids and their kids are read and the
  // level below is not.
  if (depth > TPDFLimits::Default().MaxNameTreeDepth) return;
  TPDFBase* kidsValue = Resolve(node->GetValue("Kids"));
  if (auto* kids = dynamic_cast<TPDFArray*>(kidsValue)) {
    TPDFRef<TPDFArray> keepKids(kids);
    for (int32_t i = 0; i < kids->Count(); ++i) {
      // A kid that is no dictionary is skipped.
      TPDFBase* kid = Resolve(kids->GetElement(i));
      auto* dictionary = dynamic_cast<TPDFDictionary*>(kid);
      if (!dictionary || dictionary->ObjectType() != otDictionary) continue;
      TPDFRef<TPDFDictionary> keepKid(dictionary);
      ReadNode(dictionary, depth + 1, visited);
    }
    // A node with a "Kids" array counts as an inner node, so pairs stored beside the kids are not
    // read.
    return;
  }
  TPDFBase* names = Resolve(node->GetValue(EntriesKey()));
  if (!names) return;
  if (auto* array = dynamic_cast<TPDFArray*>(names)) {
    TPDFRef<TPDFArray> keepNames(array);
    ReadLeaf(array);
  } else if (auto* dictionary = dynamic_cast<TPDFDictionary*>(names); dictionary && dictionary != node) {
    // A dictionary in place of the pair array is read as one more node. It counts towards the
    // depth, and the comparison with the node itself stops a direct self-reference.
    TPDFRef<TPDFDictionary> keepNode(dictionary);
    ReadNode(dictionary, depth + 1, visited);
  }
}

void TPDFCustomTree::ReadLeaf(TPDFArray* names) {
  const int32_t limit = TPDFLimits::Default().MaxNameTreeEntries;
  // Pairs are key, value, key, value. A last key without a value is dropped: five elements give
  // the pairs at 0 and 2, and element 4 is ignored.
  for (int32_t i = 0; i + 1 < names->Count(); i += 2) {
    // Count covers the whole tree, so the limit is shared by all leaves and not granted to each
    // one.
    if (Count() >= limit) return;
    TPDFBase* keyObject = Resolve(names->GetElement(i));
    QString key;
    if (keyObject && (keyObject->ObjectType() == otString || keyObject->ObjectType() == otName)) {
      const std::string& bytes = static_cast<TPDFString*>(keyObject)->Value();
      // Latin-1 maps each byte to one character, so toLatin1 in Write gets the same bytes back.
      key = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    }
    // An empty key could not be told apart from the "not found" answer of KeyOf.
    if (key.isEmpty() || ContainsKey(key)) continue;
    TEntry entry;
    // The element is stored without resolving it, so a reference stays a reference when Write
    // emits it.
    entry.Raw = names->GetElement(i + 1);
    FEntries.emplace(key, std::move(entry));
    FKeys.append(key);
  }
}

TPDFObject* TPDFCustomTree::GetObject(const QString& key) {
  auto it = FEntries.find(key);
  if (it == FEntries.end()) return nullptr;
  TEntry& entry = it->second;
  if (!entry.Resolved) {
    // Set before the call, so a value that fails is not tried again, and a request for the same
    // key from within ResolveValue gets nullptr instead of recursing.
    entry.Resolved = true;
    try {
      entry.Value = ResolveValue(entry.Raw.Get());
    } catch (const EPDFException&) {
      entry.Value = nullptr;
    }
  }
  return entry.Value.Get();
}

// The entry gets no raw value, which makes Write refer to the model object. Replacing a key keeps
// its place in FKeys. The ContainsKey test has to run before FEntries[key], which would create the
// key.
void TPDFCustomTree::Put(const QString& key, TPDFObject* value) {
  TEntry entry;
  entry.Value = value;
  entry.Resolved = true;
  if (!ContainsKey(key)) FKeys.append(key);
  FEntries[key] = std::move(entry);
  FModified = true;
}

void TPDFCustomTree::RemoveKey(const QString& key) {
  if (FEntries.erase(key)) FModified = true;
  FKeys.removeAll(key);
}

std::string TPDFCustomTree::WrittenKey(TPDFWriterHelper& helper, const std::string& key) {
  return helper.Context().GetTreeKey(ValueTypeName(), key);
}

// Sorting follows the mapping because WrittenKey can change the order: if "A" becomes "Z" and "B"
// becomes "C", the pairs are written as "C", "Z". FEntries.at throws if a key of FKeys has no
// entry.
TPDFRef<TPDFBase> TPDFCustomTree::Write(TPDFWriterHelper& helper) {
  if (FKeys.isEmpty()) return nullptr;
  std::vector<std::pair<std::string, QString>> keys;
  for (const QString& key : FKeys) {
    const QByteArray bytes = key.toLatin1();
    keys.emplace_back(WrittenKey(helper, std::string(bytes.constData(), size_t(bytes.size()))), key);
  }
  std::sort(keys.begin(), keys.end());
  TPDFRef<TPDFWriterDictionary> node = helper.CreateDictionary();
  TPDFRef<TPDFWriterArray> pairs = helper.CreateArray();
  for (const auto& [written, key] : keys) {
    const TEntry& entry = FEntries.at(key);
    // Skipped before the key is added, so that keys and values stay paired in the array.
    if (!entry.Raw && !entry.Value) continue;
    pairs->Add(TPDFRef<TPDFBase>(new TPDFString(written)));
    if (entry.Raw)
      pairs->Add(entry.Raw);
    else
      pairs->AddReference(entry.Value.Get());
  }
  node->Add("Names", pairs.Get());
  return TPDFRef<TPDFBase>(node);
}

// Resolves entries in key order until one matches, so a search can load many values. An object
// stored under two keys gives the earlier one.
QString TPDFCustomTree::KeyOf(const TPDFObject* object) {
  if (!object) return {};
  for (const QString& key : FKeys)
    if (GetObject(key) == object) return key;
  return {};
}

// Sorts by the Latin-1 bytes of the keys as stored, not as WrittenKey maps them. Entries that
// resolve to nothing are left out.
std::vector<std::pair<QString, TPDFObject*>> TPDFCustomTree::SortedEntries() {
  QStringList keys = FKeys;
  std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.toLatin1() < b.toLatin1(); });
  std::vector<std::pair<QString, TPDFObject*>> result;
  for (const QString& key : keys)
    if (TPDFObject* value = GetObject(key)) result.emplace_back(key, value);
  return result;
}

// --- Destination tree --------------------------------------------------------------------------

TPDFRef<TPDFObject> TPDFDestinationTree::ResolveValue(TPDFBase* raw) {
  return TPDFRef<TPDFObject>(PDFCreateDestination(FRepository, FCatalog, raw));
}

std::string TPDFDestinationTree::WrittenKey(TPDFWriterHelper& helper, const std::string& key) {
  return helper.GetDestinationName(key);
}

TPDFCustomDestination* TPDFDestinationTree::GetValue(const QString& key) {
  return dynamic_cast<TPDFCustomDestination*>(GetObject(key));
}

void TPDFDestinationTree::RemoveAll(const std::function<bool(TPDFCustomDestination*)>& condition) {
  if (!condition) return;
  // RemoveKey changes FKeys, so the loop runs over a copy. A destination that cannot be resolved
  // is never shown to the condition and stays.
  const QStringList keys = Keys();
  for (const QString& key : keys)
    if (TPDFCustomDestination* destination = GetValue(key); destination && condition(destination)) RemoveKey(key);
}

// --- Embedded file tree ---------------------------------------------------------------------------

TPDFRef<TPDFObject> TPDFEmbeddedFileSpecificationTree::ResolveValue(TPDFBase* raw) {
  return TPDFRef<TPDFObject>(TPDFFileSpecification::ReadFrom(FRepository, FParent, raw));
}

TPDFFileSpecification* TPDFEmbeddedFileSpecificationTree::GetValue(const QString& key) {
  return dynamic_cast<TPDFFileSpecification*>(GetObject(key));
}

void TPDFEmbeddedFileSpecificationTree::Add(TPDFFileSpecification* specification) {
  if (!specification) return;
  QString key = specification->FileName();
  // Put would replace an entry of the same name, so a second "a.pdf" goes under a generated key.
  if (key.isEmpty() || ContainsKey(key)) key = GetUniqueKey();
  Put(key, specification);
  if (FRepository) FRepository->AttachmentsChanged();
}

bool TPDFEmbeddedFileSpecificationTree::Contains(TPDFFileSpecification* specification) {
  return !KeyOf(specification).isEmpty();
}

TPDFRef<TPDFFileSpecification> TPDFEmbeddedFileSpecificationTree::Extract(TPDFFileSpecification* specification) {
  // Taken before RemoveKey, which drops the tree's reference and could otherwise destroy the
  // object. A specification the tree does not hold gives nullptr and no notification.
  TPDFRef<TPDFFileSpecification> keep(specification);
  const QString key = KeyOf(specification);
  if (key.isEmpty()) return nullptr;
  RemoveKey(key);
  if (FRepository) FRepository->AttachmentsChanged();
  return keep;
}

void TPDFEmbeddedFileSpecificationTree::Remove(TPDFFileSpecification* specification) {
  Extract(specification);
}

// --- TPDFDocumentNames ---------------------------------------------------------------------------

TPDFCatalog* TPDFDocumentNames::Catalog() const {
  TPDFDocumentRepository* repository = GetRepository();
  if (auto* catalog = dynamic_cast<TPDFCatalog*>(Parent())) return catalog;
  return repository ? dynamic_cast<TPDFCatalog*>(repository->Catalog()) : nullptr;
}

// Both trees exist from here until Finalize; the accessors dereference them without a check.
void TPDFDocumentNames::Initialize() {
  TPDFObject::Initialize();
  FPageDestinations = std::make_unique<TPDFDestinationTree>(GetRepository(), Catalog());
  FEmbeddedFileSpecifications = std::make_unique<TPDFEmbeddedFileSpecificationTree>(GetRepository(), this);
}

void TPDFDocumentNames::Finalize() {
  FDictionary = nullptr;
  // The file tree keeps a plain pointer to this object as parent, so the trees go before the base
  // class is finalized.
  FEmbeddedFileSpecifications.reset();
  FPageDestinations.reset();
  TPDFObject::Finalize();
}

TPDFRef<TPDFBase> TPDFDocumentNames::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  if (FDictionary) {
    // Both trees are written from their models below, so their old entries are left out here.
    for (const auto& [key, value] : FDictionary->Entries())
      if (key != "Dests" && key != "EmbeddedFiles") out->TPDFDictionary::Add(key, value.Get());
  }
  out->AddInline("Dests", *FPageDestinations);
  out->AddInline("EmbeddedFiles", *FEmbeddedFileSpecifications);
  return TPDFRef<TPDFBase>(out);
}

void TPDFDocumentNames::DoRead(TPDFReaderDictionary* dictionary) {
  if (!dictionary) return;
  // Kept so that Write can copy the entries that belong to neither tree.
  FDictionary = dictionary;
  // Each tree has its own try block, so a failure in "Dests" does not stop "EmbeddedFiles". Pairs
  // read before the failure stay in the tree.
  auto readTree = [&](TPDFCustomTree& tree, const char* key) {
    try {
      TPDFReaderDictionary* sub = nullptr;
      if (dictionary->TryGetDictionary(key, sub) && sub) tree.Read(sub);
    } catch (const EPDFAbortException&) {
      FMessages.append(QStringLiteral("The name tree \"%1\" could not be read completely.").arg(QLatin1String(key)));
    } catch (const EPDFException& error) {
      FMessages.append(QString::fromUtf8(error.what()));
    }
  };
  readTree(*FPageDestinations, "Dests");
  readTree(*FEmbeddedFileSpecifications, "EmbeddedFiles");
}

TPDFCustomDestination* TPDFDocumentNames::FindDestination(const QString& name) {
  return FPageDestinations ? FPageDestinations->GetValue(name) : nullptr;
}

void TPDFDocumentNames::AddFileSpecification(TPDFFileSpecification* specification) {
  if (!specification) return;
  // The parent is set first, so it is in place when Add reports AttachmentsChanged.
  specification->SetParent(this);
  FEmbeddedFileSpecifications->Add(specification);
}

TPDFRef<TPDFFileSpecification> TPDFDocumentNames::ExtractFileSpecification(TPDFFileSpecification* specification) {
  TPDFRef<TPDFFileSpecification> result = FEmbeddedFileSpecifications->Extract(specification);
  // The parent is cleared just for a specification found in this tree; one that is not held here
  // keeps its parent.
  if (result) result->SetParent(nullptr);
  return result;
}

void TPDFDocumentNames::RemoveFileSpecification(TPDFFileSpecification* specification) {
  FEmbeddedFileSpecifications->Remove(specification);
}

}  // namespace pdf

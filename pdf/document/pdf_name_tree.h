#pragma once
// Name trees of the catalog's "Names" dictionary: "Dests" (named
// destinations) and "EmbeddedFiles" (Filespec dictionaries). Keys are the
// bytes of the tree's strings, one character per byte; values are read when
// first asked for. Reading follows "Kids" with a visited set and a depth
// bound; a kid that is no dictionary is skipped; the first pair of a key wins.

#include "pdf/document/pdf_destinations.h"
#include "pdf/document/pdf_document_object.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace pdf {

class TPDFCatalog;
class TPDFFileSpecification;

class TPDFCustomTree {
 public:
  explicit TPDFCustomTree(TPDFDocumentRepository* repository) : FRepository(repository) {}
  virtual ~TPDFCustomTree() = default;
  TPDFCustomTree(const TPDFCustomTree&) = delete;
  TPDFCustomTree& operator=(const TPDFCustomTree&) = delete;

  // The keys in the order they were added.
  const QStringList& Keys() const { return FKeys; }
  int32_t Count() const { return int32_t(FKeys.size()); }
  bool ContainsKey(const QString& key) const { return FEntries.count(key) != 0; }
  // A generated key not used by the tree.
  QString GetUniqueKey() const;
  static QString GetUniqueKey(const std::function<bool(const QString&)>& isUsed);

  // Reads the tree below a "Dests" or "EmbeddedFiles" dictionary (nothing for nullptr).
  void Read(TPDFDictionary* dictionary);
  void Clear();

  // The value type name ("CustomDestination", "Filespec").
  virtual const char* ValueTypeName() const = 0;
  // "Names".
  virtual const char* EntriesKey() const { return "Names"; }

  // The keys and raw values as they are stored, for writing; every value resolved.
  std::vector<std::pair<QString, TPDFObject*>> SortedEntries();
  // An entry was added or removed since the tree was read.
  bool Modified() const noexcept { return FModified; }
  // One node: "Names" with the pairs in ascending order of the keys written
  // (each mapped by WrittenKey); a value read from the file is written as
  // read, a new one by its model. nullptr for an empty tree.
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper);

 protected:
  struct TEntry {
    TPDFRef<TPDFBase> Raw;
    TPDFRef<TPDFObject> Value;
    bool Resolved = false;
  };
  // The key an entry is written under: the context's tree key.
  virtual std::string WrittenKey(TPDFWriterHelper& helper, const std::string& key);
  // Makes the value of a raw entry; nullptr when it gives none.
  virtual TPDFRef<TPDFObject> ResolveValue(TPDFBase* raw) = 0;
  TPDFObject* GetObject(const QString& key);
  void Put(const QString& key, TPDFObject* value);
  // Removes the key; the value is released.
  void RemoveKey(const QString& key);
  // The key whose resolved value is the object, or empty.
  QString KeyOf(const TPDFObject* object);

  TPDFDocumentRepository* FRepository;

 private:
  void ReadNode(TPDFDictionary* node, int32_t depth, std::unordered_set<const TPDFBase*>& visited);
  void ReadLeaf(TPDFArray* names);
  TPDFBase* Resolve(TPDFBase* object) const;

  std::unordered_map<QString, TEntry> FEntries;
  QStringList FKeys;
  bool FModified = false;
};

class TPDFDestinationTree : public TPDFCustomTree {
 public:
  TPDFDestinationTree(TPDFDocumentRepository* repository, TPDFCatalog* catalog)
      : TPDFCustomTree(repository), FCatalog(catalog) {}
  const char* ValueTypeName() const override { return "CustomDestination"; }
  TPDFCustomDestination* GetValue(const QString& key);
  // Stores the destination under the key (replacing what the key held).
  void Add(const QString& key, TPDFCustomDestination* destination) {
    if (destination) Put(key, destination);
  }
  // Removes (and releases) every destination the condition holds for.
  void RemoveAll(const std::function<bool(TPDFCustomDestination*)>& condition);

 protected:
  // Destination names as the context maps them.
  std::string WrittenKey(TPDFWriterHelper& helper, const std::string& key) override;
  TPDFRef<TPDFObject> ResolveValue(TPDFBase* raw) override;

 private:
  TPDFCatalog* FCatalog;
};

class TPDFEmbeddedFileSpecificationTree : public TPDFCustomTree {
 public:
  TPDFEmbeddedFileSpecificationTree(TPDFDocumentRepository* repository, TPDFObject* parent)
      : TPDFCustomTree(repository), FParent(parent) {}
  const char* ValueTypeName() const override { return "Filespec"; }
  TPDFFileSpecification* GetValue(const QString& key);
  // Stored under its file name, or a generated key when that is empty or taken.
  void Add(TPDFFileSpecification* specification);
  // Removes the entry without releasing the caller's reference (the
  // returned reference keeps it alive).
  TPDFRef<TPDFFileSpecification> Extract(TPDFFileSpecification* specification);
  void Remove(TPDFFileSpecification* specification);
  bool Contains(TPDFFileSpecification* specification);

 protected:
  TPDFRef<TPDFObject> ResolveValue(TPDFBase* raw) override;

 private:
  TPDFObject* FParent;
};

class TPDFDocumentNames : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFDocumentNames, TPDFObject, "")
 public:
  TPDFDestinationTree& PageDestinations() { return *FPageDestinations; }
  TPDFEmbeddedFileSpecificationTree& EmbeddedFileSpecifications() { return *FEmbeddedFileSpecifications; }
  // The named destination of the "Dests" tree, or nullptr.
  TPDFCustomDestination* FindDestination(const QString& name);
  void AddFileSpecification(TPDFFileSpecification* specification);
  TPDFRef<TPDFFileSpecification> ExtractFileSpecification(TPDFFileSpecification* specification);
  void RemoveFileSpecification(TPDFFileSpecification* specification);
  // Problems met while reading (a branch that could not be read).
  const QStringList& Messages() const { return FMessages; }
  // A tree changed since it was read.
  bool Modified() const { return FPageDestinations->Modified() || FEmbeddedFileSpecifications->Modified(); }
  // The names dictionary: what was read besides the two trees, then
  // "Dests" and "EmbeddedFiles" inline, each when not empty.
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;

 protected:
  void Initialize() override;
  void Finalize() override;
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  TPDFCatalog* Catalog() const;
  std::unique_ptr<TPDFDestinationTree> FPageDestinations;
  std::unique_ptr<TPDFEmbeddedFileSpecificationTree> FEmbeddedFileSpecifications;
  TPDFRef<TPDFReaderDictionary> FDictionary;
  QStringList FMessages;
};

}  // namespace pdf

#pragma once
// Writer contexts: how the objects being written are numbered and how the
// names of resources, fields and destinations are mapped while a document is
// saved (the document context) or pages are copied into another document
// (the cloning context, pdf_cloning_context.h). The plain context numbers
// nothing and maps every name to itself.

#include <QString>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace pdf {

class TPDFObject;
enum class TPDFResourceCategory : uint8_t;

// One context serves objects and content alike (content commands write
// resource names through MapResourceName). The base maps every name to
// itself and numbers nothing (the invalid marker).
class IPDFWriterContext {
 public:
  virtual ~IPDFWriterContext() = default;
  // True when pages may leave inherited attributes to the page tree written
  // beside them; false when each page must carry its own.
  virtual bool WritesPageTree() const { return true; }
  // True when objects read from a file take the place of the objects they
  // were read from and keep every entry they do not model as read (a save
  // of the document); false when they write what their model holds.
  virtual bool KeepsReadEntries() const { return false; }
  virtual std::string GetDestinationName(const std::string& name) { return name; }
  // The number the object is written under (the same number every time).
  virtual int32_t RegisterObject(TPDFObject* object);
  virtual std::string GetTreeKey(const std::string& treeName, const std::string& key) {
    (void)treeName;
    return key;
  }
  virtual void SaveDestinationName(const std::string& name) { (void)name; }
  // A resource entry of the category (its type name) written under `name`.
  virtual std::string AddResourceReference(const std::string& typeName, const std::string& name) {
    (void)typeName;
    return name;
  }
  virtual std::string GetColorSpaceName(const std::string& name) { return name; }
  virtual std::string GetFontName(const std::string& name) { return name; }
  virtual QString GetFormFieldName(const QString& name) { return name; }
  virtual std::string GetExtGStateName(const std::string& name) { return name; }
  virtual std::string GetPatternName(const std::string& name) { return name; }
  virtual std::string GetShadingName(const std::string& name) { return name; }
  virtual std::string GetXObjectName(const std::string& name) { return name; }
  // The name under which content names a resource of the category: the
  // mapping of that category above.
  virtual std::string MapResourceName(TPDFResourceCategory category, const std::string& name) const;
};

// Every name stays, nothing is numbered (the invalid marker).
class TPDFWritingContext : public IPDFWriterContext {
 public:
  int32_t RegisterObject(TPDFObject* object) override;
};

// The context shared by everything that writes without a document.
IPDFWriterContext& PDFDefaultWriterContext();

// Numbers the model objects of one save 1, 2, 3 ... in the order they are
// first reached, in a map of its own: the objects keep their numbers, so
// the document is the same after the save, and two saves number alike.
class TPDFDocumentWritingContext : public TPDFWritingContext {
 public:
  // `allocate` gives the next free number of the file being written and
  // queues the object for writing.
  using TAllocate = int32_t (*)(void* writer, TPDFObject* object);
  TPDFDocumentWritingContext(void* writer, TAllocate allocate) : FWriter(writer), FAllocate(allocate) {}

  int32_t RegisterObject(TPDFObject* object) override;
  // The writer saves a one-level tree: pages carry what they inherit.
  bool WritesPageTree() const override { return false; }
  // Form fields and the form read from the file replace what they were read from.
  bool KeepsReadEntries() const override { return true; }
  // The number given to the object, or 0.
  int32_t NumberOf(const TPDFObject* object) const;

 private:
  void* FWriter;
  TAllocate FAllocate;
  std::unordered_map<const TPDFObject*, int32_t> FNumbers;
};

}  // namespace pdf

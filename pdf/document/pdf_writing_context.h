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

class IPDFWriterContext {
 public:
  virtual ~IPDFWriterContext() = default;
  // The name a content-stream command writes for a resource: the category's
  // mapping below (Get...Name).
  std::string MapResourceName(TPDFResourceCategory category, const std::string& name) const;
  // True when pages may leave inherited attributes to the page tree written
  // beside them; false when each page must carry its own.
  virtual bool WritesPageTree() const = 0;
  virtual std::string GetDestinationName(const std::string& name) = 0;
  // The number the object is written under (the same number every time).
  virtual int32_t RegisterObject(TPDFObject* object) = 0;
  virtual std::string GetTreeKey(const std::string& treeName, const std::string& key) = 0;
  virtual void SaveDestinationName(const std::string& name) = 0;
  // A resource entry of the category (its type name) written under `name`.
  virtual std::string AddResourceReference(const std::string& typeName, const std::string& name) = 0;
  virtual std::string GetColorSpaceName(const std::string& name) = 0;
  virtual std::string GetFontName(const std::string& name) = 0;
  virtual QString GetFormFieldName(const QString& name) = 0;
  virtual std::string GetExtGStateName(const std::string& name) = 0;
  virtual std::string GetPatternName(const std::string& name) = 0;
  virtual std::string GetShadingName(const std::string& name) = 0;
  virtual std::string GetXObjectName(const std::string& name) = 0;
};

// Every name stays, nothing is numbered (the invalid marker).
class TPDFWritingContext : public IPDFWriterContext {
 public:
  bool WritesPageTree() const override { return true; }
  std::string GetDestinationName(const std::string& name) override { return name; }
  int32_t RegisterObject(TPDFObject* object) override;
  std::string GetTreeKey(const std::string&, const std::string& key) override { return key; }
  void SaveDestinationName(const std::string&) override {}
  std::string AddResourceReference(const std::string&, const std::string& name) override { return name; }
  std::string GetColorSpaceName(const std::string& name) override { return name; }
  std::string GetFontName(const std::string& name) override { return name; }
  QString GetFormFieldName(const QString& name) override { return name; }
  std::string GetExtGStateName(const std::string& name) override { return name; }
  std::string GetPatternName(const std::string& name) override { return name; }
  std::string GetShadingName(const std::string& name) override { return name; }
  std::string GetXObjectName(const std::string& name) override { return name; }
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
  // The number given to the object, or 0.
  int32_t NumberOf(const TPDFObject* object) const;

 private:
  void* FWriter;
  TAllocate FAllocate;
  std::unordered_map<const TPDFObject*, int32_t> FNumbers;
};

}  // namespace pdf

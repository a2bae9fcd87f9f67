// Writer contexts.

#include "pdf/document/pdf_writing_context.h"

#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_resources.h"

namespace pdf {

// The base numbers nothing, so an object registered here cannot become the target of a reference;
// a context that saves a document overrides this.
int32_t IPDFWriterContext::RegisterObject(TPDFObject*) { return PDFInvalidValue; }

std::string IPDFWriterContext::MapResourceName(TPDFResourceCategory category, const std::string& name) const {
  // The mappings remember what they gave (a cloning context's new names):
  // they are not const, while writing content only reads through them.
  auto* self = const_cast<IPDFWriterContext*>(this);
  // Each category goes through its own virtual getter, so a context that overrides just
  // GetFontName renames fonts in content as well as in dictionaries.
  switch (category) {
    case TPDFResourceCategory::rcColorSpace: return self->GetColorSpaceName(name);
    case TPDFResourceCategory::rcFont: return self->GetFontName(name);
    case TPDFResourceCategory::rcExtGState: return self->GetExtGStateName(name);
    case TPDFResourceCategory::rcPattern: return self->GetPatternName(name);
    case TPDFResourceCategory::rcShading: return self->GetShadingName(name);
    case TPDFResourceCategory::rcXObject: return self->GetXObjectName(name);
  }
  // A category without a case keeps its name.
  return name;
}

int32_t TPDFWritingContext::RegisterObject(TPDFObject*) { return PDFInvalidValue; }

IPDFWriterContext& PDFDefaultWriterContext() {
  static TPDFWritingContext context;
  return context;
}

// The number is stored after FAllocate returns: if it throws, the object stays unregistered and a
// later call asks again.
int32_t TPDFDocumentWritingContext::RegisterObject(TPDFObject* object) {
  if (!object) return -1;
  auto it = FNumbers.find(object);
  if (it != FNumbers.end()) return it->second;
  const int32_t number = FAllocate(FWriter, object);
  FNumbers.emplace(object, number);
  return number;
}

// Unlike RegisterObject this never allocates, so asking does not queue the object for writing.
int32_t TPDFDocumentWritingContext::NumberOf(const TPDFObject* object) const {
  auto it = FNumbers.find(object);
  return it == FNumbers.end() ? 0 : it->second;
}

}  // namespace pdf

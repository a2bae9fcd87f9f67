#pragma once
// What the readers of the form's field tree share: values resolved through
// the document's repository, and how deep the tree is walked at the most.

#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/document/pdf_document_repository.h"

#include <cstdint>

namespace pdf::field_tree {

// The value as an object: a reference followed through the repository
// (nullptr when it names no object); any other value, or a value without a
// repository, as it stands.
inline TPDFBase* Resolved(TPDFDocumentRepository* repository, TPDFBase* value) {
  if (value && value->ObjectType() == otIndirectReference && repository) return repository->FindObject(value->Number());
  return value;
}

// The deepest level of the field tree that is read or walked.
inline int32_t MaxDepth() { return TPDFLimits::Default().MaxFieldTreeDepth; }

}  // namespace pdf::field_tree

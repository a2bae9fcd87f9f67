#pragma once
// The dictionary of every dictionary read from a document: it knows its
// repository, resolves indirect references when a value is asked for (the
// stored value stays the reference), and offers the typed getters through
// which model objects read their properties.

#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_records.h"

#include <QString>

#include <functional>
#include <string>

namespace pdf {

class TPDFDocumentRepository;
class TPDFObject;

enum class TPDFAnnotationHighlightingMode { ahmNone, ahmInvert, ahmOutline, ahmPush, ahmToggle };
enum class TPDFTextJustify { tjLeftJustified, tjCentered, tjRightJustified };

class TPDFReaderDictionary : public TPDFDictionary {
 public:
  explicit TPDFReaderDictionary(TPDFDocumentRepository* repository = nullptr) : FRepository(repository) {}
  TPDFDocumentRepository* Repository() const noexcept { return FRepository; }

  // Every reference element of the array becomes the object it refers to.
  void ResolveReferences(TPDFArray* array) const override;
  // The value of the key; a reference is resolved through the repository
  // (nullptr when it names nothing). Unbound: the stored value.
  TPDFBase* GetObject(const std::string& key) const override;
  // The array of the key (a reference to an array resolved).
  bool TryGetArray(const std::string& key, TPDFArray*& value) const override;

  using TPDFDictionary::GetDictionary;
  using TPDFDictionary::TryGetDictionary;
  // The dictionary of the key (for a stream its dictionary is not taken; see
  // TryGetStreamDictionary), else the one of the alternate key.
  TPDFReaderDictionary* GetDictionary(const std::string& key, const std::string& alternateKey) const;
  bool TryGetDictionary(const std::string& key, TPDFReaderDictionary*& value) const;
  // For a stream its dictionary (which knows its stream), else TryGetDictionary.
  bool TryGetStreamDictionary(const std::string& key, TPDFReaderDictionary*& value) const;
  // The number of the stored value (the referenced one for a reference), or
  // the invalid marker when absent or 0.
  int32_t GetObjectNumber(const std::string& key) const;
  // A new action made by the repository from a dictionary value (or a
  // reference to one); nullptr otherwise.
  TPDFRef<TPDFObject> GetAction(const std::string& key) const;
  // "H": "N", "I", "O", "P", "T"; ahmNone for anything else.
  TPDFAnnotationHighlightingMode GetAnnotationHighlightingMode() const;
  // An array of 1, 3 or 4 numbers; the null colour otherwise.
  TPDFColor GetColor(const std::string& key) const;
  // "Q" 0, 1, 2; left-justified when absent or out of range.
  TPDFTextJustify GetTextJustify() const;
  // The text of a string value, or of each string element of an array
  // value; elements of other kinds are skipped.
  void PopulateList(const std::string& key, const std::function<void(const QString&)>& procedure) const;
  // No deferred field collection is read from a dictionary.
  TPDFObject* GetDeferredFormFieldCollection(const std::string& key) const {
    (void)key;
    return nullptr;
  }

 private:
  TPDFDocumentRepository* FRepository;
};

}  // namespace pdf

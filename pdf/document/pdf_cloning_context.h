#pragma once
// Copying pages (and what they use) from one document into another: each
// object the pages reach is copied once per operation, renumbered after the
// target's highest number; pages of the source that are not copied, and its
// page tree, are cut off (references to them become null). The copies are
// made as the target reads its own objects, so they are saved, and
// encrypted, with the target.
//
// A failed copy takes back everything it added to the target: Append and
// Insert either copy every page asked for or change nothing.

#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_writing_context.h"

#include <QString>

#include <functional>

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pdf {

class TPDFCatalog;

class TPDFCloningContext : public TPDFWritingContext {
 public:
  TPDFCloningContext(TPDFDocumentRepository& target, TPDFDocumentRepository& source);

  // Pages carry their own inherited attributes.
  bool WritesPageTree() const override { return false; }
  QString GetFormFieldName(const QString& name) override;
  std::string GetDestinationName(const std::string& name) override;
  std::string AddResourceReference(const std::string& typeName, const std::string& name) override;
  std::string GetColorSpaceName(const std::string& name) override { return Mapped(0, name); }
  std::string GetFontName(const std::string& name) override { return Mapped(1, name); }
  std::string GetExtGStateName(const std::string& name) override { return Mapped(2, name); }
  std::string GetPatternName(const std::string& name) override { return Mapped(3, name); }
  std::string GetShadingName(const std::string& name) override { return Mapped(4, name); }
  std::string GetXObjectName(const std::string& name) override { return Mapped(5, name); }

  // The number of the copy of the source object (copied with everything it
  // refers to), or the invalid marker when the copy failed; a failed copy
  // removes what it added.
  int32_t CloneObject(int32_t sourceNumber);
  // Copies the source pages at `indexes` (from 0, in that order) into the
  // target list at `targetIndex` (0 first, Count last): with
  // `cloneNonPageContent` the source's outline goes after the target's and
  // its embedded files beside the target's. Throws EPDFException when a page
  // cannot be copied; the target is then unchanged.
  static void Clone(TPDFDocumentRepository& target, TPDFPageList& targetPages, TPDFDocumentRepository& source,
                    TPDFPageList& sourcePages, const std::vector<int32_t>& indexes, int32_t targetIndex,
                    bool cloneNonPageContent);

 private:
  std::string Mapped(int32_t category, const std::string& name) const;
  void MergeDefaultResources();
  void RenameFieldAppearances(TPDFDictionary& field);
  void PrepareDestinationNames();
  void AppendDestinations();
  int32_t Register(int32_t sourceNumber);
  TPDFRef<TPDFBase> CopyValue(const TPDFBase* value, int32_t depth);
  void CopyQueued();
  void Rollback();
  // The fields of the widgets on the copied pages join the target's form
  // (its dictionary, and its model through the form's interface).
  void AddFields(const std::vector<int32_t>& pageNumbers);
  void AddFieldsToForm(const std::vector<int32_t>& fieldNumbers);
  void AppendOutline();
  void AppendEmbeddedFiles();

  TPDFDocumentRepository& FTarget;
  TPDFDocumentRepository& FSource;
  // The model of the target's catalog (nullptr without one): copied content
  // goes through it where it holds edits not yet saved.
  TPDFCatalog* FCatalog = nullptr;
  // Steps on the target's models, run once every copy succeeded.
  std::vector<std::function<void()>> FCommitSteps;
  int32_t FStartObjectNumber = 1;
  std::unordered_map<int32_t, int32_t> FNumbers;  // source -> target
  std::vector<int32_t> FQueue;
  size_t FQueueDone = 0;
  std::vector<int32_t> FAdded;
  // Entries added to dictionaries of the target (the form's resources).
  std::vector<std::pair<TPDFRef<TPDFDictionary>, std::string>> FAddedEntries;
  // Source page-tree nodes and pages not copied: written as null.
  std::unordered_set<int32_t> FCutOff;
  std::unordered_set<int32_t> FPageNumbers;
  std::unordered_map<QString, QString> FFieldNames;
  std::unordered_set<QString> FTakenFieldNames;
  int32_t FFieldCounter = 0;
  // Per resource category (colour space, font, graphics state, pattern,
  // shading, XObject): source name -> name in the target's form resources.
  std::unordered_map<std::string, std::string> FResourceNames[6];
  std::unordered_map<std::string, std::string> FDestinationNames;
};

}  // namespace pdf

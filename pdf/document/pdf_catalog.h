#pragma once
// The model of the document's root dictionary: the page list and metadata,
// the open action, the interactive form (through a hook the form code
// installs), and the outlines, names and attachments read on first use.
// A malformed optional entry is noted in Messages and left empty; only a
// missing "Pages" stops the reading.

#include "pdf/document/pdf_actions.h"
#include "pdf/document/pdf_attachments.h"
#include "pdf/document/pdf_destinations.h"
#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_name_tree.h"
#include "pdf/document/pdf_outlines.h"
#include "pdf/document/pdf_page_tree.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <unordered_map>

namespace pdf {

class TPDFPage;

class TPDFCatalog : public TPDFObject, public IPDFBookmarkParent {
  PDF_OBJECT_CLASS(TPDFCatalog, TPDFObject, "Catalog")
 public:
  // A catalog of the repository, registered as its catalog.
  static TPDFRef<TPDFCatalog> Create(TPDFDocumentRepository* repository);

  // No page.
  bool IsEmpty() const;
  TPDFPageList* Pages() const { return FPages.Get(); }
  void SetPages(TPDFPageList* pages);
  TPDFMetadata* Metadata() const { return FMetadata.Get(); }
  TPDFCustomAction* OpenAction() const { return FOpenAction.Get(); }
  TPDFCustomDestination* OpenDestination() const { return FOpenDestination.Get(); }
  const QString& PageModeValue() const { return FPageModeValue; }
  // Each marks its entry for writing from the model.
  void SetPageModeValue(const QString& value);
  void SetOpenAction(TPDFCustomAction* action);
  void SetOpenDestination(TPDFCustomDestination* destination);
  // Forgets the outlines, names and attachments read, so that the next
  // request reads them again from the catalog dictionary (after pages
  // were copied in), then refreshes the content.
  void ResetCaches();
  // The outline was edited (bookmarks) or lost items since it was read.
  bool OutlinesModified() const { return FIsBookmarksChanged || FOutlinesModified; }
  // A name tree read was changed.
  bool NamesModified() const { return FNames && FNames->Modified(); }

  // The catalog as saved: every entry read that is not modelled here (page
  // labels, output intents, structure tree, optional content, "AF" ...) as
  // read; "Pages"; "Outlines", "Names" and "OpenAction" from the model when
  // they changed since reading (or were made), else as read; "Metadata" from
  // the model when it holds a packet; "AcroForm" as the form code's hook
  // writes it (as read without one); "PageMode".
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;
  TPDFReaderDictionary* Dictionary() const { return FDictionary.Get(); }

  // Read on first use; reading problems are noted in Messages.
  TPDFDocumentNames* Names();
  TPDFOutlines* Outlines();
  TPDFBookmarkList& Bookmarks();
  TPDFFileAttachmentList& FileAttachments();

  // A named destination: the "Dests" name tree of "Names", else the
  // catalog's own "Dests" dictionary; nullptr when there is none.
  TPDFCustomDestination* FindDestination(const QString& name);
  // Every destination name: the name tree's, then those of the catalog's
  // own "Dests" not in the tree.
  QStringList DestinationNames();
  void RemoveAttachment(TPDFFileAttachment* attachment);
  // BeginUpdate; the function; EndUpdate when it answers true, else (and
  // when it throws) CancelUpdate.
  void LockChanges(const std::function<bool()>& function);
  // Rebuilds outlines from edited bookmarks and refreshes the attachments
  // and the form.
  void RefreshContent();
  // The interactive form has a field (answered by the form code's hook).
  bool HasFields();
  // The interactive form read from "AcroForm" (a TPDFInteractiveForm, set by
  // the form code's hook); nullptr when there is none.
  TPDFObject* Form() const { return FForm.Get(); }
  void SetForm(TPDFRef<TPDFObject> form) { FForm = std::move(form); }
  // For each page in order, the function on each of its annotations in list
  // order; an answer true skips the rest of that page.
  void EnumAnnotations(const std::function<bool(TPDFObject*)>& function);

  // What the reading left out, one text per entry.
  const QStringList& Messages() const { return FMessages; }

  // IPDFBookmarkParent
  TPDFCatalog* GetCatalog() override { return this; }
  void BookmarksChanged() override { FIsBookmarksChanged = true; }

  // --- Hooks of the interactive form code ---
  struct TFormHooks {
    // Reads an "AcroForm" dictionary into the document's form.
    std::function<void(TPDFCatalog&, TPDFReaderDictionary*)> ReadForm;
    std::function<bool(TPDFCatalog&)> HasFields;
    std::function<void(TPDFCatalog&)> Refresh;
    // The annotation and field steps of deleting a page.
    std::function<void(TPDFCatalog&, TPDFPage*)> PageDeleting;
    // The annotations of a page, in list order.
    std::function<std::vector<TPDFObject*>(TPDFPage*)> PageAnnotations;
    // The "AcroForm" value a save writes (made through the helper); nullptr
    // keeps the entry as read. Without the hook it is kept as read.
    std::function<TPDFRef<TPDFBase>(TPDFCatalog&, TPDFWriterHelper&)> WriteForm;
  };
  static TFormHooks& FormHooks();

 protected:
  void Initialize() override;
  void Finalize() override;
  void InitProperties() override;
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  void OnPageDeletingHandler(TPDFPage* page);
  void Note(const QString& entry, const QString& reason);

  TPDFRef<TPDFReaderDictionary> FDictionary;
  std::unique_ptr<TPDFBookmarkList> FBookmarks;
  std::unique_ptr<TPDFFileAttachmentList> FFileAttachments;
  bool FIsBookmarksChanged = false;
  bool FOutlinesModified = false;
  bool FOpenActionModified = false;
  TPDFRef<TPDFMetadata> FMetadata;
  TPDFRef<TPDFDocumentNames> FNames;
  bool FNeedReadNames = true;
  bool FNeedReadOutlines = true;
  TPDFRef<TPDFCustomAction> FOpenAction;
  TPDFRef<TPDFCustomDestination> FOpenDestination;
  TPDFRef<TPDFOutlines> FOutlines;
  TPDFRef<TPDFPageList> FPages;
  TPDFRef<TPDFObject> FForm;
  QString FPageModeValue;
  QStringList FMessages;
  // Destinations found in the catalog's own "Dests".
  std::unordered_map<QString, TPDFRef<TPDFCustomDestination>> FOldDestinations;
};

void PDFRegisterCatalogClasses();
void PDFUnregisterCatalogClasses();

}  // namespace pdf

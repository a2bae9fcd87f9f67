/*
 * Turns the root dictionary of a document into a model and back. DoRead loads the pages at once
 * and turns trouble in the optional entries into messages, while names, outlines, bookmarks and
 * attachments are built by their accessors on first request from the dictionary kept in
 * FDictionary. Edits raise flags, and Write starts from the entries as read and replaces those
 * whose flags or models say they changed. Form work goes through a shared hook table and is
 * skipped where a hook is not installed. Page deletion arrives through a callback set on the page
 * list, which has to be cleared before the catalog goes away.
 */
#include "pdf/document/pdf_catalog.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_lexer.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_writer_helper.h"

namespace pdf {

// One table for all catalogs, built on the first call, so installing a hook does not depend on the
// start-up order of source files. A hook may be empty: test it before calling it.
TPDFCatalog::TFormHooks& TPDFCatalog::FormHooks() {
  static TFormHooks hooks;
  return hooks;
}

TPDFRef<TPDFCatalog> TPDFCatalog::Create(TPDFDocumentRepository* repository) {
  TPDFRef<TPDFCatalog> catalog = TPDFObject::CreateEx<TPDFCatalog>(repository);
  if (repository) repository->SetCatalog(catalog.Get());
  return catalog;
}

void TPDFCatalog::Initialize() {
  TPDFObject::Initialize();
  // The page list and the metadata exist from here on, so DoRead uses them without a null test.
  // The callback captures a raw this; Finalize and SetPages clear it again.
  FPages = PDFCreateObject<TPDFPageList>(this);
  FPages->OnPageDeleting = [this](TPDFPage* page) { OnPageDeletingHandler(page); };
  FMetadata = PDFCreateObject<TPDFMetadata>(this);
}

void TPDFCatalog::InitProperties() {
  FNeedReadNames = true;
  FNeedReadOutlines = true;
  FNames = nullptr;
  FOpenAction = nullptr;
  FOpenDestination = nullptr;
}

// Takes down the links back to this catalog before the objects that hold them: the attachment list
// is detached before it is dropped, and the page callback is cleared because another owner may
// keep the page list alive. The repository is told only while it still names this catalog, so a
// newer one set in its place stays registered.
void TPDFCatalog::Finalize() {
  FForm = nullptr;
  FMetadata = nullptr;
  FOutlines = nullptr;
  FBookmarks.reset();
  if (FFileAttachments) FFileAttachments->Detach();
  FFileAttachments.reset();
  FOpenDestination = nullptr;
  FOpenAction = nullptr;
  FNames = nullptr;
  FOldDestinations.clear();
  if (FPages) FPages->OnPageDeleting = nullptr;
  FPages = nullptr;
  FDictionary = nullptr;
  if (TPDFDocumentRepository* repository = GetRepository())
    if (repository->Catalog() == this) repository->SetCatalog(nullptr);
  TPDFObject::Finalize();
}

bool TPDFCatalog::IsEmpty() const { return !FPages || FPages->Count() == 0; }

void TPDFCatalog::SetPages(TPDFPageList* pages) {
  if (FPages) FPages->OnPageDeleting = nullptr;
  FPages = pages;
  if (FPages) FPages->OnPageDeleting = [this](TPDFPage* page) { OnPageDeletingHandler(page); };
}

void TPDFCatalog::Note(const QString& entry, const QString& reason) {
  FMessages.append(QStringLiteral("The entry \"%1\" of the catalog was left out: %2").arg(entry, reason));
}

void TPDFCatalog::DoRead(TPDFReaderDictionary* dictionary) {
  if (!dictionary) PDFLexerAbort();
  FDictionary = dictionary;
  // Pages, now: without them the document cannot be read from this catalog.
  TPDFBase* stored = dictionary->GetValue("Pages");
  TPDFReaderDictionary* pages = nullptr;
  // A "Pages" reference is resolved through the repository, and the dictionary then gets the
  // number it was referenced by. A direct dictionary is taken as it is; a null or another type
  // fails the cast and aborts below.
  if (stored && stored->ObjectType() == otIndirectReference) {
    TPDFDocumentRepository* repository = dictionary->Repository();
    if (!repository || !repository->TryGetDictionary(stored->Number(), pages) || !pages) PDFLexerAbort();
    pages->SetNumber(stored->Number());
  } else {
    pages = dynamic_cast<TPDFReaderDictionary*>(stored);
  }
  if (!pages || pages->ObjectType() != otDictionary) PDFLexerAbort();
  {
    TPDFRef<TPDFReaderDictionary> keep(pages);
    // The update is closed with CancelUpdate on both paths, so an exception from a damaged page
    // tree cannot leave it open.
    FPages->BeginUpdate();
    try {
      FPages->Clear();
      FPages->Read(pages);
    } catch (...) {
      FPages->CancelUpdate();
      throw;
    }
    FPages->CancelUpdate();
  }
  // The optional entries: each one on its own; a bad one is noted and left empty.
  auto optional = [&](const char* entry, const std::function<void()>& read) {
    // Handles the two PDF exception types; others, such as running out of memory, pass through and
    // end the reading. What an entry had stored before it failed is not undone here.
    try {
      read();
    } catch (const EPDFAbortException&) {
      Note(QString::fromLatin1(entry), QStringLiteral("it is not valid."));
    } catch (const EPDFException& error) {
      Note(QString::fromLatin1(entry), QString::fromUtf8(error.what()));
    }
  };
  optional("OpenAction", [&] {
    TPDFBase* value = dictionary->GetObject("OpenAction");
    if (!value) return;
    // An array is a destination, anything else is handed on as an action. The makers get the
    // stored value from GetValue, which may still be a reference, and not the object whose type
    // was tested.
    if (value->ObjectType() == otArray) {
      FOpenDestination = PDFCreateDestination(dictionary->Repository(), this, dictionary->GetValue("OpenAction"));
      if (FOpenDestination) FOpenDestination->ResolveInternal();
    } else {
      FOpenAction = PDFReadAction(dictionary->Repository(), dictionary->GetValue("OpenAction"));
    }
  });
  optional("AcroForm", [&] {
    TPDFReaderDictionary* form = nullptr;
    if (dictionary->TryGetDictionary("AcroForm", form) && form && FormHooks().ReadForm) FormHooks().ReadForm(*this, form);
  });
  optional("Metadata", [&] {
    TPDFBase* value = dictionary->GetObject("Metadata");
    if (value && value->ObjectType() == otStream)
      if (!FMetadata->ReadStream(static_cast<TPDFStream*>(value)))
        Note(QStringLiteral("Metadata"), QStringLiteral("the packet is not well-formed XML."));
  });
  optional("PageMode", [&] { FPageModeValue = dictionary->GetString("PageMode"); });
}

TPDFDocumentNames* TPDFCatalog::Names() {
  if (FNeedReadNames) {
    // Cleared before reading: a failed read is not tried again on each call, and a call back into
    // Names() during the read gets the object being filled and does not start over. After a
    // failure the names hold whatever was read up to then.
    FNeedReadNames = false;
    FNames = PDFCreateObject<TPDFDocumentNames>(this);
    if (FDictionary) {
      try {
        TPDFReaderDictionary* names = nullptr;
        if (FDictionary->TryGetDictionary("Names", names) && names) {
          TPDFRef<TPDFReaderDictionary> keep(names);
          FNames->PerformSilently([&] { FNames->Read(names); });
        }
      } catch (const EPDFException& error) {
        Note(QStringLiteral("Names"), QString::fromUtf8(error.what()));
      }
    }
  }
  return FNames.Get();
}

TPDFOutlines* TPDFCatalog::Outlines() {
  // Bookmark edits win over the dictionary. After BookmarksChanged() the next call turns
  // FIsBookmarksChanged off and FOutlinesModified on, builds the outlines from the list and clears
  // FNeedReadOutlines, so the block below cannot replace the result with what the file holds.
  if (FIsBookmarksChanged) {
    FIsBookmarksChanged = false;
    // Built from edited bookmarks: saved from the model from now on.
    FOutlinesModified = true;
    FOutlines = PDFCreateObject<TPDFOutlines>(this);
    if (FBookmarks) FOutlines->Build(*FBookmarks);
    FNeedReadOutlines = false;
  }
  if (FNeedReadOutlines) {
    FNeedReadOutlines = false;
    FOutlines = PDFCreateObject<TPDFOutlines>(this);
    if (FDictionary) {
      try {
        TPDFReaderDictionary* outlines = nullptr;
        if (FDictionary->TryGetDictionary("Outlines", outlines) && outlines) {
          TPDFRef<TPDFReaderDictionary> keep(outlines);
          FOutlines->PerformSilently([&] { FOutlines->ReadTree(outlines, this); });
        }
      } catch (const EPDFException& error) {
        Note(QStringLiteral("Outlines"), QString::fromUtf8(error.what()));
      }
    }
  }
  return FOutlines.Get();
}

// The list is made from the outlines once and then becomes the source they are rebuilt from. The
// reference returned is valid until ResetCaches or Finalize drops the list.
TPDFBookmarkList& TPDFCatalog::Bookmarks() {
  if (!FBookmarks) {
    TPDFOutlines* outlines = Outlines();
    PerformSilently([&] { FBookmarks = std::make_unique<TPDFBookmarkList>(this, outlines); });
  }
  return *FBookmarks;
}

TPDFFileAttachmentList& TPDFCatalog::FileAttachments() {
  if (!FFileAttachments) {
    // Stored before Refresh, so a call back into FileAttachments() during the refresh finds this
    // list and does not make a second one.
    FFileAttachments = std::make_unique<TPDFFileAttachmentList>(this);
    PerformSilently([&] { FFileAttachments->Refresh(); });
  }
  return *FFileAttachments;
}

TPDFCustomDestination* TPDFCatalog::FindDestination(const QString& name) {
  if (TPDFDocumentNames* names = Names())
    if (TPDFCustomDestination* d = names->FindDestination(name)) return d;
  // The catalog's "Dests" dictionary (PDF 1.1).
  if (!FDictionary) return nullptr;
  try {
    TPDFReaderDictionary* dests = nullptr;
    if (auto it = FOldDestinations.find(name); it != FOldDestinations.end()) return it->second.Get();
    if (!FDictionary->TryGetDictionary("Dests", dests) || !dests) return nullptr;
    // Keys are raw bytes, and Latin-1 maps each byte to one character. DestinationNames decodes
    // them the same way, so a name it returns leads back to the same key.
    const QByteArray key = name.toLatin1();
    TPDFBase* value = dests->GetValue(std::string(key.constData(), size_t(key.size())));
    if (!value) return nullptr;
    TPDFRef<TPDFCustomDestination> d = PDFCreateDestination(dests->Repository(), this, value);
    if (!d) return nullptr;
    // Kept for later lookups.
    TPDFCustomDestination* result = d.Get();
    FOldDestinations[name] = std::move(d);
    return result;
  } catch (const EPDFException&) {
    return nullptr;
  }
}

QStringList TPDFCatalog::DestinationNames() {
  QStringList result;
  TPDFDocumentNames* names = Names();
  if (names) result = names->PageDestinations().Keys();
  if (!FDictionary) return result;
  try {
    TPDFReaderDictionary* dests = nullptr;
    if (FDictionary->TryGetDictionary("Dests", dests) && dests)
      for (const std::string& key : dests->Keys()) {
        const QString name = QString::fromLatin1(key.data(), qsizetype(key.size()));
        // Names of the tree come first and are not repeated: a tree with "a" and "b" and a
        // dictionary with "b" and "c" give "a", "b", "c". If reading the dictionary fails, the
        // names gathered so far are still returned.
        if (!name.isEmpty() && !(names && names->PageDestinations().ContainsKey(name)) && !result.contains(name))
          result.append(name);
      }
  } catch (const EPDFException&) {
  }
  return result;
}

void TPDFCatalog::SetPageModeValue(const QString& value) {
  if (FPageModeValue == value) return;
  FPageModeValue = value;
  DataChanged();
}

void TPDFCatalog::SetOpenAction(TPDFCustomAction* action) {
  // Action and destination share the one "OpenAction" entry, so setting either clears the other. A
  // null leaves both empty, and Write then drops the entry.
  FOpenAction = action;
  FOpenDestination = nullptr;
  FOpenActionModified = true;
  DataChanged();
}

void TPDFCatalog::SetOpenDestination(TPDFCustomDestination* destination) {
  FOpenDestination = destination;
  FOpenAction = nullptr;
  FOpenActionModified = true;
  DataChanged();
}

void TPDFDocumentRepository::ResetCatalogCaches() {
  if (auto* catalog = dynamic_cast<TPDFCatalog*>(Catalog())) catalog->ResetCaches();
}

void TPDFCatalog::ResetCaches() {
  // Edited bookmarks stay; what was read is read again.
  if (!FIsBookmarksChanged && !FOutlinesModified) {
    FBookmarks.reset();
    FOutlines = nullptr;
    FNeedReadOutlines = true;
  }
  if (!FNames || !FNames->Modified()) {
    FNames = nullptr;
    FNeedReadNames = true;
  }
  RefreshContent();
}

TPDFRef<TPDFBase> TPDFCatalog::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  // "Type" as read (a misspelt one too: readers go by the trailer's "Root").
  if (!FDictionary || !FDictionary->GetValue("Type")) out->AddName("Type", "Catalog");
  if (FDictionary) {
    // Starts from all entries as read, so what the model does not know survives a save. The later
    // steps therefore call Remove before they add their own value.
    for (const auto& [key, value] : FDictionary->Entries())
      if (key != "Pages") out->TPDFDictionary::Add(key, value.Get());
  }
  out->AddReference("Pages", static_cast<TPDFObject*>(FPages.Get()));
  if (FIsBookmarksChanged || FOutlinesModified || !FDictionary) {
    TPDFOutlines* outlines = Outlines();
    out->Remove("Outlines");
    if (outlines) out->AddReference("Outlines", static_cast<TPDFObject*>(outlines));
  }
  if (!FMetadata->IsEmpty()) {
    out->Remove("Metadata");
    out->AddReference("Metadata", static_cast<TPDFObject*>(FMetadata.Get()));
  }
  // Looks at FNames directly, because Names() would read the tree just to save it. Names that
  // nobody asked for cannot have changed and stay as read.
  if (FNames && (FNames->Modified() || !FDictionary)) {
    out->Remove("Names");
    out->AddInline("Names", static_cast<TPDFObject*>(FNames.Get()));
  }
  if (FOpenActionModified || !FDictionary) {
    out->Remove("OpenAction");
    if (FOpenAction)
      out->AddReference("OpenAction", static_cast<TPDFObject*>(FOpenAction.Get()));
    else if (FOpenDestination)
      out->TPDFDictionary::Add("OpenAction", FOpenDestination->Write().Get());
  }
  if (FormHooks().WriteForm) {
    if (TPDFRef<TPDFBase> form = FormHooks().WriteForm(*this, helper)) out->TPDFDictionary::Add("AcroForm", form.Get());
  }
  // Compares with the dictionary and needs no flag: an unchanged mode keeps its entry as read,
  // while one set to an empty text is removed and not written.
  if (!FDictionary || FDictionary->GetString("PageMode") != FPageModeValue) {
    out->Remove("PageMode");
    if (!FPageModeValue.isEmpty()) out->AddName("PageMode", FPageModeValue.toStdString());
  }
  return TPDFRef<TPDFBase>(out);
}

void TPDFCatalog::RemoveAttachment(TPDFFileAttachment* attachment) {
  if (FFileAttachments) FFileAttachments->Remove(attachment);
}

void TPDFCatalog::LockChanges(const std::function<bool()>& function) {
  // An empty function counts as no commit. Exactly one of EndUpdate and CancelUpdate answers this
  // BeginUpdate, also when the function throws.
  BeginUpdate();
  bool commit = false;
  try {
    commit = function && function();
  } catch (...) {
    CancelUpdate();
    throw;
  }
  if (commit)
    EndUpdate();
  else
    CancelUpdate();
}

void TPDFCatalog::RefreshContent() {
  // Only drops the stale outlines. FIsBookmarksChanged stays set, so the next Outlines() call does
  // the rebuilding.
  if (FIsBookmarksChanged) {
    FOutlines = nullptr;
    FNeedReadOutlines = false;
  }
  if (FFileAttachments) FFileAttachments->Refresh();
  if (FormHooks().Refresh) FormHooks().Refresh(*this);
}

void TPDFCatalog::EnumAnnotations(const std::function<bool(TPDFObject*)>& function) {
  if (!function || !FPages || !FormHooks().PageAnnotations) return;
  // The hook returns its vector by value, so the function works through a copy of the page's list
  // and may change the page's own list meanwhile.
  for (int32_t i = 0; i < FPages->Count(); ++i)
    for (TPDFObject* annotation : FormHooks().PageAnnotations(FPages->GetPage(i)))
      if (function(annotation)) break;
}

bool TPDFCatalog::HasFields() { return FormHooks().HasFields && FormHooks().HasFields(*this); }

void TPDFCatalog::OnPageDeletingHandler(TPDFPage* page) {
  // Runs while the page pointer can still be compared. Names() and Outlines() are called even if
  // nobody asked for them before, because entries not yet read may lead to the page as well. The
  // open destination is kept without its page and marked, so that Write does not save the old
  // entry.
  PerformBatchOperation([&] {
    if (TPDFDocumentNames* names = Names())
      names->PageDestinations().RemoveAll([page](TPDFCustomDestination* d) { return d->Page() == page; });
    std::erase_if(FOldDestinations, [page](const auto& entry) { return entry.second->Page() == page; });
    if (TPDFOutlines* outlines = Outlines()) {
      const size_t before = outlines->Items().size();
      outlines->DeletePageOutlines(page);
      if (outlines->Items().size() != before) FOutlinesModified = true;
    }
    if (FormHooks().PageDeleting) FormHooks().PageDeleting(*this, page);
    if (FOpenDestination && FOpenDestination->Page() == page) {
      FOpenDestination->ClearPage();
      FOpenActionModified = true;
    }
  });
}

void PDFRegisterCatalogClasses() { PDFRegisterObject(TPDFObjectFamily::ofModelType, TPDFCatalog::StaticClass()); }

void PDFUnregisterCatalogClasses() {
  PDFUnregisterObject(TPDFObjectFamily::ofModelType, TPDFCatalog::StaticClass());
}

}  // namespace pdf

/*
 * Loads, edits, searches, saves and signs one PDF document and tells its listeners what changed.
 * Loading goes from bytes to a repository, then to the catalog, state and information built on it,
 * with a second pass over a recovered repository when the first reading fails. Page edits run
 * between BeginUpdate and EndUpdate, which share one lock counter, so changes gather in FChanges
 * and Changed delivers them once the counter is back at zero. Saving stamps the dates, hands a
 * writer callback its options and puts the dates back on failure. Clearing lets go of what is
 * built on the repository before the repository itself, then sets up an empty one, so the object
 * stays usable between files.
 */
#include "pdf/document/pdf_document.h"

#include "pdf/core/pdf_encryption_info.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_messages.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_cloning_context.h"
#include "pdf/document/pdf_document_writer.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_recognized_content.h"
#include "pdf/document/pdf_widget_annotation.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <iterator>

namespace pdf {

namespace {

TPDFDocumentChanges Union(TPDFDocumentChanges a, TPDFDocumentChanges b) {
  // The bound is the number of change kinds merged, values 0 to 5. A kind added to
  // TPDFDocumentChange beyond that has to raise it, or AddChanges would drop the new kind
  // unnoticed.
  for (int i = 0; i < 6; ++i)
    if (b.Contains(TPDFDocumentChange(i))) a.Include(TPDFDocumentChange(i));
  return a;
}

// Other encryption failures have the same exception type, so the message text tells a wrong
// password apart. OpenRepository asks for another password on this answer, so the text raised and
// the text compared must stay the same.
bool IsIncorrectPassword(const EPDFEncryptionException& error) {
  return QString::fromUtf8(error.what()) == sPDFDocumentIncorrectPassword();
}

// The header's "X.Y" within the first kilobyte.
QString HeaderVersion(const TPDFByteBuffer& bytes) {
  const size_t limit = std::min<size_t>(bytes.size(), 1024);
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), limit);
  // The marker need not be at offset 0, as some files carry other bytes before it. For "%PDF-1.7"
  // at offset 0 the loop starts at 5, takes "1.7" and stops at the line end; the cap of 8
  // characters bounds a malformed header.
  const size_t at = head.find("%PDF-");
  if (at == std::string_view::npos) return {};
  QString version;
  for (size_t i = at + 5; i < limit && version.size() < 8; ++i) {
    const char c = head[i];
    if ((c >= '0' && c <= '9') || c == '.')
      version.append(QLatin1Char(c));
    else
      break;
  }
  return version;
}

std::string StringElement(TPDFDocumentRepository& repository, TPDFBase* element) {
  // Follows one reference. A missing object or one that is not a string gives an empty string, so
  // a damaged ID does not stop the loading.
  if (element && element->ObjectType() == otIndirectReference) element = repository.FindObject(element->Number());
  if (element && element->ObjectType() == otString) return static_cast<TPDFString*>(element)->Value();
  return {};
}

}  // namespace

// --- Options ----------------------------------------------------------------------------------

void TPDFSecurityOptions::Reset() {
  // ReadDocument copies the options after this reset and the encryption handler's values, so a
  // document without encryption has equal current and loaded options, and SaveOptionsOf then asks
  // for no change.
  Algorithm = TPDFEncryptionAlgorithmType::eatRC128Bit;
  Permissions = TPDFDocumentPermissions::All();
  Enabled = false;
  OwnerPassword.clear();
  UserPassword.clear();
}

void TPDFSignatureOptions::Reset() {
  // The list of embedded signatures is left alone on purpose: ReadDocument calls this after the
  // catalog was read, when FieldAdded may already have filled the list. Use
  // ClearEmbeddedSignatures to empty it.
  Enabled = false;
  Signature.ClearCertificate();
  Signature.SetContactInfo({});
  Signature.SetLocation({});
  Signature.SetReason({});
}

bool TPDFSignatureOptions::HasEmbeddedSignature(const TPDFObject* field) const {
  // Fields are compared by address, so an entry has to go when its field is deleted; FieldDeleted
  // sees to that.
  return std::any_of(FEmbeddedSignatures.begin(), FEmbeddedSignatures.end(),
                     [&](const TPDFSignatureFieldInfo& info) { return info.Field() == field; });
}

bool TPDFSignatureOptions::RemoveEmbeddedSignature(const TPDFObject* field) {
  // The result tells whether an entry was removed; FieldDeleted uses it to stay silent about
  // fields that were not listed.
  return std::erase_if(FEmbeddedSignatures, [&](const TPDFSignatureFieldInfo& info) { return info.Field() == field; }) > 0;
}

void TPDFSignatureOptions::Assign(const TPDFSignatureOptions& source) {
  // The embedded signatures are not copied: they name fields of the source's document by pointer.
  Enabled = source.Enabled;
  FDocument = source.FDocument;
  Signature = source.Signature;
}

// --- Pages ------------------------------------------------------------------------------------

void TPDFPageInfo::Pack() {
  if (FPage) FPage->PackData();
}

void TPDFPageInfo::Rotate(TPDFRotationAngle angle) {
  // A zero angle does not reach the page, so it cannot count as a modification.
  if (FPage && angle != TPDFRotationAngle::ra0) FPage->Rotate(TPDFUtils::ConvertToIntEx(angle));
}

std::shared_ptr<TPDFRecognizedContent> TPDFPageInfo::GetImages(bool allowContentExtraction) const {
  // nullptr stands both for an info without a page and for a document that forbids extraction; the
  // caller passes the permission in.
  if (!FPage || !allowContentExtraction) return nullptr;
  return FPage->RecognizedContent();
}

TPDFPointD TPDFPageInfo::GetSize() const { return FPage ? FPage->Size() : TPDFPointD{}; }

// 1.0 is the PDF default for a page without its own unit, so sizes multiplied by it stay
// unchanged.
double TPDFPageInfo::GetUserUnit() const { return FPage ? FPage->UserUnit() : 1.0; }

// This object keeps no page list of its own; it asks the document on each call, so it stays right
// after a load or a clear.
int32_t TPDFPages::Count() const { return FDocument->PageCount(); }

TPDFPageInfo TPDFPages::GetItem(int32_t index) const { return FDocument->GetPageInfo(index); }

void TPDFPages::Delete(int32_t index) {
  TPDFPageList* pages = FDocument->Catalog()->Pages();
  // The lock must be released on both ways out. Left raised after an exception, it would make
  // Changed return early from then on and no notification would go out.
  FDocument->BeginUpdate();
  try {
    pages->Delete(index);
  } catch (...) {
    FDocument->EndUpdate();
    throw;
  }
  FDocument->EndUpdate();
}

void TPDFPages::Delete(const std::vector<int32_t>& indexes) {
  // Deleting from the highest index keeps the others valid.
  std::vector<int32_t> sorted = indexes;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  // A repeated index would delete a second page, the one that moved into the freed place. For {1,
  // 3, 3} the sorted list is {3, 1}; with the duplicate kept, the page first at index 4 would go
  // too.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  FDocument->BeginUpdate();
  try {
    // When one deletion throws, the pages deleted before it are not put back; EndUpdate still
    // reports what changed so far.
    for (int32_t index : sorted) FDocument->Catalog()->Pages()->Delete(index);
  } catch (...) {
    FDocument->EndUpdate();
    throw;
  }
  FDocument->EndUpdate();
}

namespace {

// Copies pages of `source` into `document` at `index`, inside one update.
void CopyPages(TPDFDocument& document, TPDFDocument& source, const std::vector<int32_t>& indexes, int32_t index,
               bool withNonPageContent) {
  TPDFPageList* sourcePages = source.Catalog() ? source.Catalog()->Pages() : nullptr;
  // Nothing to copy is no error, and returning before BeginUpdate avoids a round of notifications
  // for it.
  if (!sourcePages || sourcePages->Count() == 0 || indexes.empty()) return;
  TPDFPageList* pages = document.Catalog() ? document.Catalog()->Pages() : nullptr;
  if (!pages) throw EPDFException(QStringLiteral("Pages cannot be copied into a document without pages."));
  document.BeginUpdate();
  try {
    // Insert passes false for the last argument and Append passes true, so only joining whole
    // documents asks for content beyond the pages.
    TPDFCloningContext::Clone(*document.Repository(), *pages, *source.Repository(), *sourcePages, indexes, index,
                              withNonPageContent);
  } catch (...) {
    document.EndUpdate();
    throw;
  }
  document.EndUpdate();
}

std::vector<int32_t> AllPages(TPDFDocument& source) {
  // The lower bound of 0 keeps a negative count from turning into a huge unsigned size.
  std::vector<int32_t> indexes(size_t(std::max(0, source.PageCount())));
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = int32_t(i);
  return indexes;
}

}  // namespace

// Adding is inserting at the current count, one past the last page.
void TPDFPages::Add(TPDFDocument& source, int32_t sourceIndex) { Insert(Count(), source, sourceIndex); }
void TPDFPages::Add(TPDFDocument& source, const std::vector<int32_t>& sourceIndexes) {
  Insert(Count(), source, sourceIndexes);
}
void TPDFPages::Insert(int32_t index, TPDFDocument& source) { Insert(index, source, AllPages(source)); }
void TPDFPages::Insert(int32_t index, TPDFDocument& source, int32_t sourceIndex) {
  Insert(index, source, std::vector<int32_t>{sourceIndex});
}
// The other Insert and Add overloads end here, so the choice to copy pages without the source's
// other content is made in one place.
void TPDFPages::Insert(int32_t index, TPDFDocument& source, const std::vector<int32_t>& sourceIndexes) {
  CopyPages(*FDocument, source, sourceIndexes, index, false);
}

void TPDFPages::Move(int32_t currentIndex, int32_t newIndex) {
  FDocument->BeginUpdate();
  try {
    FDocument->Catalog()->Pages()->Move(currentIndex, newIndex);
  } catch (...) {
    FDocument->EndUpdate();
    throw;
  }
  FDocument->EndUpdate();
}

void TPDFPages::Move(const std::vector<int32_t>& currentIndexes, int32_t newIndex) {
  // One update spans the whole move, so listeners hear of it once, after the final order is
  // reached.
  FDocument->BeginUpdate();
  try {
    FDocument->Catalog()->Pages()->MovePages(currentIndexes, newIndex);
  } catch (...) {
    FDocument->EndUpdate();
    throw;
  }
  FDocument->EndUpdate();
}

// --- TPDFDocument -------------------------------------------------------------------------------

TPDFDocument::~TPDFDocument() {
  // The handlers go first, because the steps below may raise events and the owner must not be
  // called with a document that is being destroyed.
  OnGetPassword = nullptr;
  OnLoaded = nullptr;
  OnUnloaded = nullptr;
  OnChanged = nullptr;
  OnSearchProgress = nullptr;
  OnFieldEditValueChanged = nullptr;
  OnFieldEditValueChanging = nullptr;
  // Attachments extracted by ExtractAttachment last no longer than the document they came from.
  for (const QString& path : FExtractedFiles) QFile::remove(path);
  FExtractedFiles.clear();
  // The form lets its fields go while the document is whole.
  FForm.reset();
  Finalize();
  FListenerList.clear();
}

void TPDFDocument::ConnectRepository() {
  // Runs for each new repository. A form built over the previous one holds state of objects that
  // are being replaced, so it is told to drop it.
  if (FForm) FForm->Invalidate();
  if (!FRepository) return;
  // The handlers capture this, so Finalize and Read clear them before a repository is let go; it
  // is reference counted and may live on elsewhere.
  FRepository->OnAddField = [this](TPDFObject* field) { FieldAdded(field); };
  FRepository->OnDeleteField = [this](TPDFObject* field) { FieldDeleted(field); };
}

namespace {

// The page whose "Annots" name the widget, else the page its "P" names; -1 for none.
int32_t WidgetPageIndex(TPDFDocumentRepository& repository, TPDFPageList* pages, TPDFCustomAnnotation* widget) {
  if (!pages || !widget) return -1;
  // The sources are tried in order of trust: the page object the widget is already linked to, then
  // a scan of the "Annots" arrays, and the widget's own "P" entry last.
  if (auto* page = dynamic_cast<TPDFPage*>(widget->Page())) return pages->IndexOf(page);
  const int32_t number = widget->Number();
  // The scan matches object numbers, so a widget without a valid positive number cannot be found
  // this way and goes straight to "P".
  if (number > 0 && PDFIsIntegerValid(number))
    for (int32_t i = 0; i < pages->Count(); ++i) {
      TPDFReaderDictionary* dictionary = pages->GetPage(i)->Dictionary();
      auto* annots = dictionary ? dynamic_cast<TPDFArray*>(repository.Resolve(dictionary->GetValue("Annots"))) : nullptr;
      if (!annots) continue;
      // Holds the array while its elements are walked, since Resolve hands out a plain pointer.
      TPDFRef<TPDFArray> keep(annots);
      for (int32_t k = 0; k < annots->Count(); ++k) {
        TPDFBase* e = annots->GetElement(k);
        if (e && e->ObjectType() == otIndirectReference && e->Number() == number) return i;
      }
    }
  if (TPDFReaderDictionary* raw = widget->RawDictionary()) {
    TPDFBase* p = raw->GetValue("P");
    if (p && p->ObjectType() == otIndirectReference)
      if (TPDFPage* page = pages->FindPage(p->Number())) return pages->IndexOf(page);
  }
  return -1;
}

}  // namespace

void TPDFDocument::FieldAdded(TPDFObject* object) {
  auto* field = dynamic_cast<TPDFInteractiveFormField*>(object);
  // The repository reports fields of every kind, and possibly one twice; the list takes a field
  // once.
  if (!field || !FSignatureOptions || FSignatureOptions->HasEmbeddedSignature(field)) return;
  TPDFSignatureFieldInfo info;
  if (!field->PopulateSignatureInfo(info)) return;  // no signature, or an empty signature field
  TPDFCustomAnnotation* widget = field->Widget();
  // A field whose widgets are separate objects has none of its own; the first one collected then
  // stands for its appearance.
  if (!widget) {
    const std::vector<TPDFCustomAnnotation*> widgets = field->CollectWidgets();
    if (!widgets.empty()) widget = widgets.front();
  }
  TPDFSignatureFieldAppearanceInfo appearance;
  TPDFPageList* pages = FCatalog ? FCatalog->Pages() : nullptr;
  appearance.PageIndex = FRepository ? WidgetPageIndex(*FRepository, pages, widget) : -1;
  if (widget && appearance.PageIndex >= 0) {
    // The rectangle from the top left of the page (y down).
    TPDFPage* page = pages->GetPage(appearance.PageIndex);
    const TPDFRectangle r = widget->Rect();
    const TRectF bounds = page->Bounds();
    // Gives the page's upper edge in page coordinates, where y grows upwards. With page bounds
    // starting at 0, 0 and a height of 842, a widget with left 100, top 700, right 200 and bottom
    // 650 becomes 100, 142, 200, 192. Taking the smaller edge as origin also handles bounds stored
    // in either order and pages that do not start at zero.
    const double top = std::min(bounds.Top, bounds.Bottom) + page->Size().Y;
    appearance.Bounds = TRectF(float(r.Left() - std::min(bounds.Left, bounds.Right)), float(top - r.Top()),
                               float(r.Right() - std::min(bounds.Left, bounds.Right)), float(top - r.Bottom()));
  }
  // The widget's rotation: its own (as a signature made here writes it),
  // else that of its appearance characteristics.
  if (auto* turned = dynamic_cast<TPDFWidgetAnnotation*>(widget); turned && PDFIsIntegerValid(turned->RotationAngle())) {
    appearance.RotationAngle = TPDFUtils::ConvertToRotationAngle(turned->RotationAngle());
  } else if (widget) {
    if (TPDFReaderDictionary* raw = widget->RawDictionary())
      if (TPDFDictionary* mk = raw->Repository() ? raw->Repository()->ResolveDictionary(raw->GetValue("MK")) : nullptr)
        appearance.RotationAngle = TPDFUtils::ConvertToRotationAngle(mk->GetInteger("R", 0));
  }
  info.SetAppearance(appearance);
  FSignatureOptions->AddEmbeddedSignature(info);
  // dcLayout makes Changed refresh the form hooks. During a load the lock holds these changes back
  // and Load then discards them, so a freshly read document is not marked modified by its own
  // signatures.
  TPDFDocumentChanges changes;
  changes.Include(TPDFDocumentChange::dcModified);
  changes.Include(TPDFDocumentChange::dcLayout);
  changes.Include(TPDFDocumentChange::dcInteractiveLayer);
  AddChanges(changes);
}

void TPDFDocument::FieldDeleted(TPDFObject* field) {
  // Deleting a field that was never listed changes nothing here, so it sends no notification.
  if (!FSignatureOptions || !FSignatureOptions->RemoveEmbeddedSignature(field)) return;
  TPDFDocumentChanges changes;
  changes.Include(TPDFDocumentChange::dcModified);
  changes.Include(TPDFDocumentChange::dcLayout);
  changes.Include(TPDFDocumentChange::dcInteractiveLayer);
  AddChanges(changes);
}

void TPDFDocument::NewRepository(TPDFSharedBytes bytes) {
  // The order matters: the catalog, the state and the information are built on the repository, and
  // the field handlers are connected before the catalog exists so that no field added from then on
  // is missed.
  FRepository = TPDFRef<TPDFDocumentRepository>(new TPDFDocumentRepository(std::move(bytes), this));
  ConnectRepository();
  FCatalog = TPDFCatalog::Create(FRepository.Get());
  FState = CreateDocumentState();
  FInformation = TPDFObject::CreateEx<TPDFDocumentInformation>(FRepository.Get());
}

TPDFRef<TPDFDocumentState> TPDFDocument::CreateDocumentState() { return TPDFDocumentState::Create(this); }

void TPDFDocument::Initialize() {
  FRootObjectNumber = FInfoObjectNumber = PDFInvalidValue;
  // A repository over no bytes stands in for a file, so the other methods find a catalog and an
  // information object even when nothing is loaded.
  NewRepository(PDFMakeSharedBytes({}));
  // The page access, the signature options and the text search are made on the first call and kept
  // through later clears; only their contents are renewed.
  if (!FPages) FPages = std::make_unique<TPDFPages>(this);
  if (!FSignatureOptions) FSignatureOptions = std::make_unique<TPDFSignatureOptions>(this);
  FSignatureOptions->ClearEmbeddedSignatures();
  if (!FTextSearch) {
    FTextSearch = std::make_unique<TPDFDocumentSequentialTextSearch>();
    FTextSearch->OnProgress = [this](TPDFPageList*, int32_t pageIndex, int32_t percent) {
      // OnSearchProgress is looked up at each call, so a handler set after this point is still
      // reached.
      if (OnSearchProgress) OnSearchProgress(*this, pageIndex, percent);
    };
  }
  FSecurityOptions.Reset();
  FLoadedSecurityOptions.Reset();
}

void TPDFDocument::Finalize() {
  // The search lets its page go while the pages are still there.
  if (FTextSearch) FTextSearch->Clear();
  // The state, the information and the catalog go before the repository they were built on. Each
  // step allows for a null member, since Load runs this again right after Clear.
  FState = nullptr;
  if (FSignatureOptions) FSignatureOptions->Reset();
  FInformation = nullptr;
  FCatalog = nullptr;
  if (FRepository) {
    // Someone may still hold a reference to the repository, so its links back to this document are
    // cut before ours is dropped.
    FRepository->SetCatalog(nullptr);
    FRepository->SetDocument(nullptr);
    FRepository->OnAddField = nullptr;
    FRepository->OnDeleteField = nullptr;
  }
  FRepository = nullptr;
}

void TPDFDocument::LoadFromFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) throw EPDFException(sPDFCannotOpenFile().arg(fileName, file.errorString()));
  // Mapped where the system allows it: no copy of the file in memory, and
  // saving (a new file renamed over the path) leaves the mapped contents as
  // they were. Otherwise (a pipe, a device, an empty file) read whole.
  const TPDFFileIdentity identity = TPDFFileIdentity::OfDescriptor(file.handle());
  // A null result means that the file cannot be mapped, and the loop below reads it instead.
  if (TPDFSharedBytes mapped = TPDFByteBuffer::MapFile(file.handle(), fileName)) {
    // The mapping does not need the descriptor any more, so the file can be closed before the
    // document is read.
    file.close();
    Load(std::move(mapped), fileName, identity);
    return;
  }
  std::vector<uint8_t> bytes;
  char buffer[65536];
  for (;;) {
    const qint64 count = file.read(buffer, sizeof buffer);
    // A negative count is a read error and zero is the end; taking both as the end would load a
    // cut-off file as if it were whole.
    if (count < 0)
      throw EPDFException(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, file.errorString()));
    if (count == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + count);
  }
  Load(PDFMakeSharedBytes(std::move(bytes)), fileName, identity);
}

void TPDFDocument::LoadFromStream(std::istream& stream) {
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration. Reading starts at the stream's current position, not at its beginning.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  Load(PDFMakeSharedBytes(std::move(bytes)), QString());
}

void TPDFDocument::LoadFromBytes(std::vector<uint8_t> bytes, const QString& fileName) {
  Load(PDFMakeSharedBytes(std::move(bytes)), fileName);
}

void TPDFDocument::LoadFromSharedBytes(TPDFSharedBytes bytes, const QString& fileName) {
  Load(std::move(bytes), fileName);
}

void TPDFDocument::Load(TPDFSharedBytes bytes, const QString& fileName, const TPDFFileIdentity& identity) {
  // Must come before FLoadInfo is filled, because it empties that record and the stored password.
  // It also sends OnUnloaded for the previous content unless an update is open.
  Clear();
  FLoadInfo.FileName = fileName;
  FLoadInfo.FileStream = bytes;
  FLoadInfo.FileIdentity = identity;
  try {
    Finalize();
    NewRepository(bytes);
    // With the lock raised, the changes that reading causes are gathered instead of being sent out
    // for a half-read document.
    BeginUpdate();
    try {
      Read();
      // A document read (in part) from a mapping that could not be read
      // whole is not the file's.
      if (bytes) bytes->CheckWhole();
    } catch (...) {
      // Lowers the counter without EndUpdate, which would notify listeners about a document that
      // failed to load.
      --FLockCount;
      throw;
    }
    // Delivered after the reading: OnLoaded fires once, outside the rescan.
    FChanges = {};
    // EndUpdate below reaches Changed, which turns this flag into the OnLoaded call when no outer
    // update is open.
    FNeedLoadedNotification = true;
    EndUpdate();
  } catch (...) {
    // The flag is dropped so that Clear does not announce a load, and the counter is zeroed so
    // that its own notification gets through. Updates the caller opened around the load end here
    // as well; their later EndUpdate calls do not take the counter below zero. An exception from
    // an OnLoaded handler also arrives here and leaves the document empty.
    FNeedLoadedNotification = false;
    FLockCount = 0;
    Clear();
    throw;
  }
}

TPDFRef<TPDFDocumentRepository> TPDFDocument::OpenRepository(bool recover) {
  // The empty password first, then the user's, up to the limit (0: until the user gives up).
  QString password = recover ? FPassword : QString();
  // Counts the questions put to the user, not the openings. On recovery the password accepted in
  // the first pass is tried first, so the user is normally not asked again.
  int32_t attempts = 0;
  for (;;) {
    // Each attempt starts with a new repository, so nothing of a failed opening carries over.
    TPDFRef<TPDFDocumentRepository> repository(new TPDFDocumentRepository(FLoadInfo.FileStream, this));
    try {
      if (recover)
        repository->OpenRecovered(password);
      else
        repository->Open(password);
      FPassword = password;
      return repository;
    } catch (const EPDFEncryptionException& error) {
      if (!IsIncorrectPassword(error)) throw;
      // The rejected repository must not keep pointing at this document while the handler runs.
      repository->SetDocument(nullptr);
      // With a limit of 3 the handler is asked up to three times, which makes four openings with
      // the empty password. A negative limit means that it is never asked.
      const bool mayAsk = OnGetPassword && FPasswordAttemptsLimit >= 0 &&
                          (FPasswordAttemptsLimit == 0 || attempts < FPasswordAttemptsLimit);
      if (!mayAsk) throw EPDFEncryptionException(sPDFDocumentIncorrectPassword());
      ++attempts;
      QString next;
      // A handler that returns false gives up, which is reported like a wrong password.
      if (!OnGetPassword(*this, next)) throw EPDFEncryptionException(sPDFDocumentIncorrectPassword());
      password = next;
    }
  }
}

void TPDFDocument::TakeTrailer() {
  // Numbers that are not positive become the invalid marker, so later code can test with > 0
  // alone.
  FRootObjectNumber = FRepository->RootNumber() > 0 ? FRepository->RootNumber() : PDFInvalidValue;
  FInfoObjectNumber = FRepository->InfoNumber() > 0 ? FRepository->InfoNumber() : PDFInvalidValue;
  FID.Clear();
  // The ID is taken as a pair or not at all; an array of another length leaves both parts empty.
  if (TPDFArray* id = FRepository->IDArray(); id && id->Count() == 2) {
    FID.First = StringElement(*FRepository, id->GetElement(0));
    FID.Second = StringElement(*FRepository, id->GetElement(1));
  }
}

void TPDFDocument::Read() {
  // Swaps in a repository together with the objects built on it. The old catalog, information and
  // state go first, because they belong to the repository being replaced.
  auto install = [&](TPDFRef<TPDFDocumentRepository> repository) {
    FCatalog = nullptr;
    FInformation = nullptr;
    FState = nullptr;
    if (FRepository) {
      FRepository->SetDocument(nullptr);
      FRepository->OnAddField = nullptr;
      FRepository->OnDeleteField = nullptr;
    }
    FRepository = std::move(repository);
    ConnectRepository();
    // The second reading of a damaged file lists the signatures anew.
    FSignatureOptions->ClearEmbeddedSignatures();
    FCatalog = TPDFCatalog::Create(FRepository.Get());
    FState = CreateDocumentState();
    FInformation = TPDFObject::CreateEx<TPDFDocumentInformation>(FRepository.Get());
  };
  // The repository's own opening falls back to scanning the file when its
  // structure cannot be read: what it raises has been through that already.
  install(OpenRepository(false));
  try {
    TakeTrailer();
    ReadDocument();
    return;
  } catch (const EPDFEncryptionException&) {
    // An encryption failure is passed on, since scanning the file would meet the same encryption.
    throw;
  } catch (const EPDFSourceDamagedException&) {
    // The file could not be read: no scan of it reads better.
    throw;
  } catch (const std::exception&) {
    // Any other failure of the structure as read (EPDFAbortException, a
    // number out of range, memory refused): the damaged-file path below.
  }
  // The repository already fell back to scanning when it was opened, so a second scan would only
  // repeat the failure.
  if (FRepository->Recovered()) throw EPDFException(sPDFDocumentInvalidFormatMessage());
  // The second pass opens the same bytes by scanning for objects and builds the catalog from
  // nothing, so half-read results of the first pass do not remain.
  install(OpenRepository(true));
  try {
    TakeTrailer();
    ReadDocument();
  } catch (const EPDFEncryptionException&) {
    throw;
  } catch (const EPDFAbortException&) {
    // The abort exception is an internal signal, so it is turned into a readable message. Other
    // exceptions go on to Load, which clears the document.
    throw EPDFException(sPDFDocumentInvalidFormatMessage());
  }
}

void TPDFDocument::ReadDocument() {
  // Held until the method returns, so the repository stays locked through the whole reading.
  TPDFDocumentRepository::TLock lock(*FRepository);
  TPDFDictionary* root = FRepository->Root();
  auto* catalog = dynamic_cast<TPDFReaderDictionary*>(root);
  // In the first pass this sends Read on to recovery; in the second it becomes the invalid-format
  // error.
  if (!catalog) throw EPDFAbortException();
  TPDFRef<TPDFReaderDictionary> keep(catalog);
  if (FRootObjectNumber > 0) catalog->SetNumber(FRootObjectNumber);
  FCatalog->Read(catalog);
  // An unreadable information object is not an error; the information then keeps its initial
  // values.
  if (FInfoObjectNumber > 0) {
    TPDFReaderDictionary* info = nullptr;
    if (FRepository->TryGetDictionary(FInfoObjectNumber, info) && info) {
      TPDFRef<TPDFReaderDictionary> keepInfo(info);
      FInformation->Read(info);
    }
  } else if (TPDFDictionary* trailer = FRepository->Trailer()) {
    // A direct "Info" dictionary in the trailer.
    if (auto* info = dynamic_cast<TPDFReaderDictionary*>(trailer->GetValue("Info"))) FInformation->Read(info);
  }
  FSecurityOptions.Reset();
  if (auto handler = std::dynamic_pointer_cast<TPDFEncryptionInfo>(FRepository->EncryptionInfo())) {
    FSecurityOptions.Enabled = true;
    FSecurityOptions.Algorithm = handler->Algorithm().GetType();
    FSecurityOptions.Permissions = handler->Algorithm().Permissions();
  }
  // The baseline for SaveOptionsOf: as long as the current options equal this copy, saving keeps
  // the file's own encryption.
  FLoadedSecurityOptions = FSecurityOptions;
  FSignatureOptions->Reset();
  const TPDFByteBuffer& bytes = *FLoadInfo.FileStream;
  FInformation->SetFileSize(int64_t(bytes.size()));
  FInformation->SetFileName(FLoadInfo.FileName);
  // The two versions are stored apart because they can differ: in PDF the catalog may name a later
  // version than the header.
  FInformation->SetVersion(FRepository->Version());
  FInformation->SetHeaderVersion(HeaderVersion(bytes));
}

void TPDFDocument::Clear() {
  // Runs first, while the old catalog and pages are still in place.
  BeforeClear();
  FID.Clear();
  FLoadInfo = {};
  FPassword.clear();
  if (FTextSearch) FTextSearch->Clear();
  if (FCatalog && FCatalog->Pages())
    for (int32_t i = 0; i < FCatalog->Pages()->Count(); ++i) FCatalog->Pages()->GetPage(i)->PackRecognizedContent();
  for (const QString& path : FExtractedFiles) QFile::remove(path);
  FExtractedFiles.clear();
  // Finalize drops the old content and Initialize sets up the empty one; without the second step
  // the catalog and repository would be null for the calls that follow.
  Finalize();
  Initialize();
  // Pending changes belong to the content just dropped. With the set empty, Changed sends
  // OnUnloaded but no change events.
  FChanges = {};
  FNeedClearedNotification = true;
  Changed();
}

namespace {

TPDFSaveOptions SaveOptionsOf(const TPDFDocument& document, bool allowSignatureRemoval) {
  TPDFSaveOptions options;
  options.ObjectStreams = document.SaveObjectStreams();
  options.AllowSignatureRemoval = allowSignatureRemoval;
  // Options as the document was loaded with them keep its encryption (file
  // key, both passwords, permissions): the loaded options know no password,
  // and a new encryption from them would open to anyone.
  const TPDFSecurityOptions& security = document.SecurityOptions();
  if (security == document.LoadedSecurityOptions()) return options;
  // Encryption turned off: written without any.
  if (!security.Enabled) {
    options.Decrypt = true;
    return options;
  }
  // The passwords come from these options alone. Reading a file does not fill them in, so a caller
  // who changes just the permissions has to set the passwords as well.
  options.Security.Enabled = security.Enabled;
  options.Security.OwnerPassword = security.OwnerPassword;
  options.Security.UserPassword = security.UserPassword;
  options.Security.Permissions = security.Permissions;
  switch (security.Algorithm) {
    case TPDFEncryptionAlgorithmType::eatRC40Bit: options.Security.Kind = TPDFWriterEncryptionKind::wekRC4_40; break;
    case TPDFEncryptionAlgorithmType::eatRC128Bit: options.Security.Kind = TPDFWriterEncryptionKind::wekRC4_128; break;
    case TPDFEncryptionAlgorithmType::eatAES: options.Security.Kind = TPDFWriterEncryptionKind::wekAES_256; break;
  }
  return options;
}

}  // namespace

void TPDFDocument::Save(const std::function<void(const TPDFSaveOptions&)>& write, TPDFSaveOptions options,
                        bool resetModified) {
  // The information gets the save dates first, then the XMP packet is
  // brought up to date with it; a failed save puts both back.
  const TDateTime creation = FInformation ? FInformation->CreationDate() : PDFNullDate;
  const TDateTime modification = FInformation ? FInformation->ModificationDate() : PDFNullDate;
  const int32_t creationZone = FInformation ? FInformation->CreationDateZone() : PDFNoDateZone;
  const int32_t modificationZone = FInformation ? FInformation->ModificationDateZone() : PDFNoDateZone;
  TPDFMetadata* metadata = FCatalog ? FCatalog->Metadata() : nullptr;
  // A full copy of the packet, because Update rewrites it and a failed save has to restore the
  // exact bytes.
  const QByteArray packet = metadata ? metadata->Data() : QByteArray();
  // Without a root there is nothing to save, so the dates stay untouched.
  if (FInformation && FRepository && FRepository->Root()) {
    FInformation->StampSave(TPDFUtils::Now());
    if (metadata) metadata->Update(*FInformation);
    options.Information = FInformation.Get();
  }
  try {
    // Called before this method returns, so the callbacks may capture the caller's locals by
    // reference.
    write(options);
  } catch (...) {
    if (FInformation) {
      FInformation->SetCreationDate(creation, creationZone);
      FInformation->SetModificationDate(modification, modificationZone);
    }
    if (metadata) metadata->SetData(packet);
    throw;
  }
  // Reached after a successful write only. Passing false suits saving a copy, which leaves the
  // document marked as modified.
  if (resetModified) FModified = false;
}

namespace {

// Before anything is written (the writer refuses a signed document without
// leave to drop its signatures): signing needs all its information.
void CheckSignatures(const TPDFSignatureOptions& signing, bool allowSignatureRemoval) {
  (void)allowSignatureRemoval;
  if (signing.Enabled && !signing.Signature.IsComplete())
    throw EPDFException(QStringLiteral("Cannot sign the document. The signature information is incomplete."));
}

}  // namespace

TPDFDocumentTextSearchResult TPDFDocument::FindText(const QString& text) {
  return FindText(text, TPDFDocumentTextSearchOptions::Default());
}

TPDFDocumentTextSearchResult TPDFDocument::FindText(const QString& text, const TPDFDocumentTextSearchOptions& options) {
  return FindText(text, options, 0);
}

TPDFDocumentTextSearchResult TPDFDocument::FindText(const QString& text, const TPDFDocumentTextSearchOptions& options,
                                                    int32_t pageIndex) {
  // This search object is kept between calls, unlike the one in the overload that collects ranges.
  return FTextSearch->Find(FCatalog ? FCatalog->Pages() : nullptr, text, options, pageIndex);
}

TPDFDocumentTextSearchResult TPDFDocument::FindText(const QString& text, const TPDFDocumentTextSearchOptions& options,
                                                    TPDFPageTextRanges& foundRanges) {
  // A separate search, so that collecting every match does not disturb the position kept in
  // FTextSearch.
  TPDFDocumentContinuousTextSearch search;
  search.OnProgress = [this](TPDFPageList*, int32_t pageIndex, int32_t percent) {
    if (OnSearchProgress) OnSearchProgress(*this, pageIndex, percent);
  };
  const TPDFDocumentTextSearchResult result = search.Find(FCatalog ? FCatalog->Pages() : nullptr, text, options, 0);
  foundRanges = search.FoundRanges();
  return result;
}

void TPDFDocument::SaveToFile(const QString& fileName, bool allowSignatureRemoval, bool resetModified) {
  // An empty document is skipped silently: no file is created and an existing one is left as it
  // is.
  if (IsEmpty()) return;
  CheckSignatures(*FSignatureOptions, allowSignatureRemoval);
  // Readers decipher the signature's message of an encrypted file as any
  // string, which breaks it: a signed save is written without encryption.
  if (FSignatureOptions->Enabled && FSecurityOptions.Enabled)
    throw EPDFException(QStringLiteral(
        "Cannot sign the document: an encrypted document can be signed only when it is saved without encryption."));
  if (FSignatureOptions->Enabled) {
    // Signing also runs inside Save, so a failed signature restores the dates and the metadata
    // like any other failed save.
    Save([&](const TPDFSaveOptions& options) { SaveSigned(fileName, options); },
         SaveOptionsOf(*this, allowSignatureRemoval), resetModified);
    return;
  }
  Save(
      [&](const TPDFSaveOptions& options) {
        TPDFDocumentWriter::SaveToFile(*FRepository, FCatalog ? FCatalog->Pages() : nullptr, fileName, options,
                                       [this](int32_t percent) {
                                         if (OnSaveProgress) OnSaveProgress(*this, percent);
                                       });
      },
      SaveOptionsOf(*this, allowSignatureRemoval), resetModified);
}

void TPDFDocument::SaveToFile(const QString& fileName, const TPDFSaveOptions& options, bool resetModified) {
  // The caller's options are used as given: neither the security options nor the signature options
  // of the document are consulted on this path.
  Save(
      [&](const TPDFSaveOptions& given) {
        TPDFDocumentWriter::SaveToFile(*FRepository, FCatalog ? FCatalog->Pages() : nullptr, fileName, given,
                                       [this](int32_t percent) {
                                         if (OnSaveProgress) OnSaveProgress(*this, percent);
                                       });
      },
      options, resetModified);
}

void TPDFDocument::SaveToStream(QIODevice* stream, bool allowSignatureRemoval, bool resetModified) {
  if (IsEmpty()) return;
  CheckSignatures(*FSignatureOptions, allowSignatureRemoval);
  // SaveSigned has to reopen its output by name to patch the signature in, which a stream does not
  // offer.
  if (FSignatureOptions->Enabled)
    throw EPDFException(QStringLiteral("A signed document is saved into a file, which the signature is made over."));
  Save(
      [&](const TPDFSaveOptions& options) {
        TPDFDocumentWriter::SaveToStream(*FRepository, FCatalog ? FCatalog->Pages() : nullptr, stream, options,
                                         [this](int32_t percent) {
                                           if (OnSaveProgress) OnSaveProgress(*this, percent);
                                         });
      },
      SaveOptionsOf(*this, allowSignatureRemoval), resetModified);
}

void TPDFDocument::SaveSigned(const QString& fileName, const TPDFSaveOptions& options) {
  TPDFPageList* pages = FCatalog ? FCatalog->Pages() : nullptr;
  if (!FCatalog || !pages || pages->Count() < 1) throw EPDFException(QStringLiteral("The document has no pages."));
  // Remembers whether the form was made for this save, so that a form the document already had is
  // not removed afterwards.
  bool madeForm = false;
  TPDFInteractiveForm* form = PDFEnsureInteractiveForm(*FCatalog, &madeForm);
  // The signature field belongs to this save only: it leaves the document
  // afterwards, whether the save succeeded or not.
  TPDFRef<TPDFInteractiveFormField> field;
  struct TSaveOnly {
    TPDFDocument& Document;
    TPDFInteractiveForm* Form;
    TPDFRef<TPDFInteractiveFormField>& Field;
    bool MadeForm;
    // Runs on every way out, exceptions included. It sees the field by reference, so it may be set
    // up before the field exists, and it removes the field while the form is still attached.
    ~TSaveOnly() {
      if (Field) Form->Delete(Field.Get(), false);
      if (MadeForm && Document.FCatalog) Document.FCatalog->SetForm(TPDFRef<TPDFObject>());
    }
  } saveOnly{*this, form, field, madeForm};
  field = TPDFRef<TPDFInteractiveFormField>(form->AddSignatureField(FSignatureOptions->Signature));
  const IPDFNewSignature* signature = field ? field->NewSignature() : nullptr;
  if (!signature) throw EPDFException(QStringLiteral("Cannot sign the document: signatures are not available."));

  // Written beside the target, where it can be read back for signing; the
  // target takes the signed file only when complete.
  const QFileInfo target(fileName);
  // For "/docs/a.pdf" the template is "/docs/.a.pdf.XXXXXX.sign", in which Qt replaces the X
  // letters with a unique part.
  QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                           QStringLiteral(".XXXXXX.sign"));
  temporary.setAutoRemove(true);
  if (!temporary.open())
    throw EPDFException(QStringLiteral("Cannot create file \"%1\". %2").arg(temporary.fileTemplate(), temporary.errorString()));
  // -1 means that the placeholder was not met while writing; both offsets are checked before
  // patching.
  int64_t byteRangeAt = -1;
  int64_t contentsAt = -1;
  {
    // The block ends the writer's life before the file is flushed and closed, so it cannot touch
    // the file later.
    TPDFDocumentWriter writer(*FRepository, pages, &temporary, options, [this](int32_t percent) {
      if (OnSaveProgress) OnSaveProgress(*this, percent);
    });
    writer.Write();
    byteRangeAt = writer.PlaceHolderOffset(signature->ByteRangePlaceHolder());
    contentsAt = writer.PlaceHolderOffset(signature->ContentsPlaceHolder());
  }
  // What is buffered must be on disk before Patch opens the file by its name, and a write that
  // fails late shows up here.
  if (!temporary.flush()) throw EPDFException(temporary.errorString());
  const QString temporaryName = temporary.fileName();
  temporary.close();
  if (byteRangeAt < 0 || contentsAt < 0) throw EPDFException(QStringLiteral("The signature was not written."));
  // The offsets are positions in the finished file, so this comes after the last write. From here
  // on the bytes are copied unchanged, as any change would break the signature.
  signature->Patch(temporaryName, byteRangeAt, contentsAt);

  // Output goes to a temporary file that commit renames over the target, so an exception before
  // that leaves the existing file intact.
  QSaveFile output(fileName);
  if (!output.open(QIODevice::WriteOnly))
    throw EPDFException(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, output.errorString()));
  if (!temporary.open()) throw EPDFException(temporary.errorString());
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const qint64 read = temporary.read(buffer.data(), qint64(buffer.size()));
    if (read < 0) throw EPDFException(temporary.errorString());
    if (read == 0) break;
    // A short write counts as failure, since a truncated copy would not match its signature.
    if (output.write(buffer.data(), read) != read) throw EPDFException(output.errorString());
  }
  temporary.close();
  if (!output.commit())
    throw EPDFException(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, output.errorString()));
}

void TPDFDocument::Append(TPDFDocument& source) {
  // Unlike Insert, this also asks for the content outside the pages, and it places the copies
  // after the last page.
  CopyPages(*this, source, AllPages(source), PageCount(), true);
}

void TPDFDocument::Append(const QString& fileName) {
  // With nothing to append to, the file is loaded directly, so this document takes over its name,
  // information and encryption state.
  if (IsEmpty()) {
    LoadFromFile(fileName);
    return;
  }
  std::unique_ptr<TPDFDocument> source = TPDFDocument::Create();
  // The source may need a password of its own. The handler is then called with the source
  // document, not with this one.
  source->OnGetPassword = OnGetPassword;
  source->SetPasswordAttemptsLimit(FPasswordAttemptsLimit);
  source->LoadFromFile(fileName);
  Append(*source);
}

void TPDFDocument::Append(std::istream& stream) {
  if (IsEmpty()) {
    LoadFromStream(stream);
    return;
  }
  std::unique_ptr<TPDFDocument> source = TPDFDocument::Create();
  source->OnGetPassword = OnGetPassword;
  source->SetPasswordAttemptsLimit(FPasswordAttemptsLimit);
  source->LoadFromStream(stream);
  Append(*source);
}

TPDFDocument::TFormFactory& TPDFDocument::FormFactory() {
  // A function-local static is created on first use, so a factory can be registered during static
  // initialisation in any order.
  static TFormFactory factory;
  return factory;
}

IPDFDocumentForm* TPDFDocument::FormInterface() {
  // Made on first request. Without a registered factory the result is nullptr, and a later call
  // tries again.
  if (!FForm && FormFactory()) FForm = FormFactory()(*this);
  return FForm.get();
}

void TPDFDocument::FieldEditValueChanged(TPDFCustomField& field) {
  // Edits made inside an update or a load are not user edits in progress, so their events are held
  // back and not repeated later.
  if (FLockCount == 0 && OnFieldEditValueChanged) OnFieldEditValueChanged(field);
}

void TPDFDocument::FieldEditValueChanging(TPDFCustomField& field, const QString& oldValue, const QString& newValue,
                                          bool& accept) {
  // While the lock is held accept keeps the value the caller gave it.
  if (FLockCount == 0 && OnFieldEditValueChanging) OnFieldEditValueChanging(field, oldValue, newValue, accept);
}

void TPDFDocument::EndUpdate() {
  // With two nested updates the counter goes from 2 to 1 and Changed returns at once; the outer
  // call brings it to 0 and delivers everything gathered.
  if (FLockCount > 0) --FLockCount;
  Changed();
}

void TPDFDocument::AddChanges(TPDFDocumentChanges changes) {
  const TPDFDocumentChanges merged = Union(FChanges, changes);
  // Kinds that are already pending add nothing, so no further round is started for them.
  if (merged == FChanges) return;
  FChanges = merged;
  Changed();
}

void TPDFDocument::Changed() {
  if (FLockCount > 0) return;
  // The form is brought up to date before any handler runs, so listeners do not see an outdated
  // layout.
  if (FCatalog && FChanges.Contains(TPDFDocumentChange::dcLayout) && TPDFCatalog::FormHooks().Refresh)
    TPDFCatalog::FormHooks().Refresh(*FCatalog);
  if (FForm) FForm->Refresh();
  if (FChanges.Contains(TPDFDocumentChange::dcModified)) FModified = true;
  if (FNeedClearedNotification) {
    // The new content starts unmodified even if the old one was modified, unless a change is
    // already pending.
    FModified = FChanges.Contains(TPDFDocumentChange::dcModified);
    // The flag is lowered before the call, so a handler that causes another round does not receive
    // the event twice.
    FNeedClearedNotification = false;
    if (OnUnloaded) OnUnloaded(*this);
  }
  if (FNeedLoadedNotification && OnLoaded) {
    FNeedLoadedNotification = false;
    OnLoaded(*this, FLoadInfo);
  }
  if (FState) FState->Update(FChanges);
  if (!FChanges.IsEmpty()) {
    // The set is taken and emptied first: a change made by a listener then starts a new round
    // instead of being lost or sent again.
    const TPDFDocumentChanges changes = FChanges;
    FChanges = {};
    // Works on a copy, because a listener may add or remove listeners while being called. One
    // removed during the round is still called in it, so it has to live until the round ends.
    const std::vector<IPDFDocumentListener*> listeners = FListenerList;
    for (IPDFDocumentListener* listener : listeners) listener->DocumentChanged(*this, changes);
    if (!IsEmpty() && OnChanged) OnChanged(*this);
  }
}

void TPDFDocument::AddListener(IPDFDocumentListener* listener) {
  // Null and repeated listeners are ignored, so each is called once per round. The list does not
  // own them; they remove themselves before they go.
  if (listener && std::find(FListenerList.begin(), FListenerList.end(), listener) == FListenerList.end())
    FListenerList.push_back(listener);
}

void TPDFDocument::RemoveListener(IPDFDocumentListener* listener) { std::erase(FListenerList, listener); }

// Needs a catalog with pages and passes the index on unchecked by this method; PageCount gives the
// valid range.
TPDFPageInfo TPDFDocument::GetPageInfo(int32_t index) const { return TPDFPageInfo(FCatalog->Pages()->GetPage(index)); }

int32_t TPDFDocument::PageCount() const { return FCatalog && FCatalog->Pages() ? FCatalog->Pages()->Count() : 0; }

bool TPDFDocument::IsEncrypted() const { return FRepository && FRepository->EncryptionInfo() != nullptr; }

bool TPDFDocument::AllowContentExtraction() const {
  auto handler = FRepository ? std::dynamic_pointer_cast<TPDFEncryptionInfo>(FRepository->EncryptionInfo()) : nullptr;
  // A document without an encryption handler carries no restrictions, so the answer is true.
  return !handler || handler->AllowContentExtraction();
}

bool TPDFDocument::AllowPrinting() const {
  auto handler = FRepository ? std::dynamic_pointer_cast<TPDFEncryptionInfo>(FRepository->EncryptionInfo()) : nullptr;
  return !handler || handler->AllowPrinting();
}

QStringList TPDFDocument::Messages() const {
  QStringList result;
  if (FRepository) result = FRepository->Messages();
  if (FCatalog) result += FCatalog->Messages();
  return result;
}

bool TPDFDocument::Recovered() const { return FRepository && FRepository->Recovered(); }

QString TPDFDocument::ExtractAttachment(TPDFFileAttachment& attachment) {
  const QString folder = FRepository ? FRepository->FolderName() : QString();
  if (folder.isEmpty()) throw EPDFException(QStringLiteral("The document has no folder for temporary files."));
  const QString path = attachment.SaveToFolder(folder);
  // Recorded once the file is written; Clear and the destructor delete it, so a caller who wants
  // to keep it has to copy it.
  FExtractedFiles.append(path);
  return path;
}

// --- Page routines -------------------------------------------------------------------------------

void PDFFilterPageIndexes(TPDFDocument* document, const std::vector<int32_t>& pageNumbers, int32_t parityFilter,
                          int32_t orientationFilter, bool oneBased, std::vector<int32_t>& result) {
  // Clears the output first, so result must not be the same vector as pageNumbers.
  result.clear();
  if (!document) return;
  const int32_t count = document->PageCount();
  for (int32_t number : pageNumbers) {
    const int32_t index = oneBased ? number - 1 : number;
    // Parity is tested on the zero-based index: filter 1 keeps the first, third and fifth page,
    // filter 2 the second and fourth. One-based numbers 1, 2, 3 become 0, 1, 2, of which filter 1
    // keeps 0 and 2.
    if (parityFilter == 1 && index % 2 != 0) continue;
    if (parityFilter == 2 && index % 2 == 0) continue;
    if (orientationFilter != 0) {
      // The range is checked here because the page's size is needed. Without an orientation
      // filter, indexes outside the document pass through and the caller has to check them.
      if (index < 0 || index >= count) continue;
      const TPDFPointD size = document->GetPageInfo(index).GetSize();
      // A square page counts as portrait: filter 1 keeps it and filter 2 drops it.
      const bool portrait = size.Y >= size.X;
      if (orientationFilter == 1 && !portrait) continue;
      if (orientationFilter == 2 && portrait) continue;
    }
    result.push_back(index);
  }
}

void PDFRotatePages(TPDFDocument* document, const std::vector<int32_t>& pageIndexes, TPDFRotationAngle angle,
                    int32_t parityFilter, int32_t orientationFilter) {
  if (!document || angle == TPDFRotationAngle::ra0) return;
  std::vector<int32_t> kept;
  // The filter runs before the first page is turned, so orientation is judged on the pages as they
  // were and not on ones already rotated.
  PDFFilterPageIndexes(document, pageIndexes, parityFilter, orientationFilter, false, kept);
  document->BeginUpdate();
  try {
    // Needed for the range check below, as the filter may let outside indexes through. An index
    // listed twice is rotated twice.
    const int32_t count = document->PageCount();
    for (int32_t index : kept)
      if (index >= 0 && index < count) document->GetPageInfo(index).Rotate(angle);
  } catch (...) {
    document->EndUpdate();
    throw;
  }
  document->EndUpdate();
}

}  // namespace pdf

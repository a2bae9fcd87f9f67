#pragma once
// The public face of one PDF document: loading from a file or a stream
// (with the password prompt and the rescan of damaged files), the pages,
// the information dictionary, the security and signature options, and the
// delivery of changes to the owner and the listeners.
//
// Loading runs on the calling thread and fires OnLoaded before
// LoadFromFile returns, once per successful load, after the reading (a
// throwing handler clears the document and its exception passes on; the
// file is not read again). Clear fires OnUnloaded, also on an empty document.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_file_identity.h"
#include "pdf/core/pdf_records.h"
#include "pdf/core/pdf_security_handler.h"
#include "pdf/document/pdf_attachments.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document_info.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_document_state.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_signature_info.h"
#include "pdf/document/pdf_text_search.h"

#include <QString>
#include <QIODevice>
#include <QStringList>

#include <functional>
#include <istream>
#include <memory>
#include <vector>

namespace pdf {

class TPDFDocument;
class TPDFCustomField;

// The document's form interface (TPDFForm of pdf/interactive/pdf_form.h),
// made on first use by the factory the form code installs.
class IPDFDocumentForm {
 public:
  virtual ~IPDFDocumentForm() = default;
  // Run when the document's changes are processed outside an update.
  virtual void Refresh() = 0;
  // The field set is stale (a new file, a clear): rebuilt at the next refresh.
  virtual void Invalidate() = 0;
};
struct TPDFSaveOptions;
class TPDFPage;
class TPDFRecognizedContent;

class IPDFDocumentListener {
 public:
  virtual ~IPDFDocumentListener() = default;
  virtual void DocumentChanged(TPDFDocument& document, TPDFDocumentChanges changes) = 0;
};

struct TPDFDocumentLoadInfo {
  QString FileName;
  TPDFSharedBytes FileStream;
  // The file as LoadFromFile opened it (not valid for a stream or bytes).
  TPDFFileIdentity FileIdentity;
};

struct TPDFDocumentID {
  std::string First;
  std::string Second;
  void Clear() {
    First.clear();
    Second.clear();
  }
};

class TPDFSecurityOptions {
 public:
  TPDFSecurityOptions() { Reset(); }
  TPDFEncryptionAlgorithmType Algorithm = TPDFEncryptionAlgorithmType::eatRC128Bit;
  bool Enabled = false;
  QString OwnerPassword;
  TPDFDocumentPermissions Permissions;
  QString UserPassword;
  void Reset();
  void Assign(const TPDFSecurityOptions& source) { *this = source; }
  bool operator==(const TPDFSecurityOptions&) const = default;
};

class TPDFSignatureOptions {
 public:
  explicit TPDFSignatureOptions(TPDFDocument* document = nullptr) : FDocument(document) {}
  bool Enabled = false;
  TPDFSignatureFieldInfo Signature;
  int32_t EmbeddedSignatureCount() const { return int32_t(FEmbeddedSignatures.size()); }
  bool IsDocumentSigned() const { return !FEmbeddedSignatures.empty(); }
  const TPDFSignatureFieldInfo& GetEmbeddedSignature(int32_t index) const { return FEmbeddedSignatures.at(size_t(index)); }
  void AddEmbeddedSignature(const TPDFSignatureFieldInfo& info) { FEmbeddedSignatures.push_back(info); }
  void RemoveEmbeddedSignature(int32_t index) { FEmbeddedSignatures.erase(FEmbeddedSignatures.begin() + index); }
  // The entry of a field (false when it has none).
  bool RemoveEmbeddedSignature(const TPDFObject* field);
  bool HasEmbeddedSignature(const TPDFObject* field) const;
  void ClearEmbeddedSignatures() { FEmbeddedSignatures.clear(); }
  // Signing off; certificate, contact, location and reason cleared (the
  // embedded list stays).
  void Reset();
  void Assign(const TPDFSignatureOptions& source);
  TPDFDocument* Document() const { return FDocument; }

 private:
  std::vector<TPDFSignatureFieldInfo> FEmbeddedSignatures;
  TPDFDocument* FDocument;
};

// One page of the page list.
class TPDFPageInfo {
 public:
  TPDFPageInfo() = default;
  explicit TPDFPageInfo(TPDFPage* page) : FPage(page) {}
  void Initialize(TPDFPage* page) { FPage = page; }
  TPDFPage* Page() const { return FPage; }
  // Releases the page's cached data.
  void Pack();
  // Adds the rotation to the page.
  void Rotate(TPDFRotationAngle angle);
  // The recognised content when the document allows extraction and the
  // page has one, else nullptr.
  std::shared_ptr<TPDFRecognizedContent> GetImages(bool allowContentExtraction) const;
  TPDFPointD GetSize() const;
  double GetUserUnit() const;

 private:
  TPDFPage* FPage = nullptr;
};

class TPDFPages {
 public:
  explicit TPDFPages(TPDFDocument* document) : FDocument(document) {}
  int32_t Count() const;
  TPDFPageInfo GetItem(int32_t index) const;
  void Delete(int32_t index);
  // Each index in turn, inside one update.
  void Delete(const std::vector<int32_t>& indexes);
  void Move(int32_t currentIndex, int32_t newIndex);
  void Move(const std::vector<int32_t>& currentIndexes, int32_t newIndex);
  // Copies of the source's pages (without its outline, names, attachments
  // or form), at the end or at `index`; nothing for an empty source. A page
  // that cannot be copied fails the whole call and leaves this document as
  // it was.
  void Add(TPDFDocument& source, int32_t sourceIndex);
  void Add(TPDFDocument& source, const std::vector<int32_t>& sourceIndexes);
  void Insert(int32_t index, TPDFDocument& source);
  void Insert(int32_t index, TPDFDocument& source, int32_t sourceIndex);
  void Insert(int32_t index, TPDFDocument& source, const std::vector<int32_t>& sourceIndexes);

 private:
  TPDFDocument* FDocument;
};

class TPDFDocument : public IPDFRepositoryDocument {
 public:
  // Fills `password` and answers true, or answers false when the user gives up.
  using TGetPasswordEvent = std::function<bool(TPDFDocument& sender, QString& password)>;
  using TLoadedEvent = std::function<void(TPDFDocument& sender, const TPDFDocumentLoadInfo& info)>;
  using TNotifyEvent = std::function<void(TPDFDocument& sender)>;
  using TSaveProgressEvent = std::function<void(TPDFDocument& sender, int32_t percent)>;

  // A document of the class, made in both steps (the constructor, then Initialize).
  template <class T = TPDFDocument>
  static std::unique_ptr<T> Create() {
    std::unique_ptr<T> document(new T());
    document->Construct();
    return document;
  }
  ~TPDFDocument() override;
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  // Reads the whole file into memory, then loads it. A file that cannot be
  // opened throws before anything changes.
  void LoadFromFile(const QString& fileName);
  void LoadFromStream(std::istream& stream);
  void LoadFromBytes(std::vector<uint8_t> bytes, const QString& fileName = QString());
  // Bytes shared with another reader (another document's file, say); the
  // document reads them in place.
  void LoadFromSharedBytes(TPDFSharedBytes bytes, const QString& fileName = QString());
  void Clear();

  // Writes the whole document. A file is written beside the target under a
  // temporary name and renamed when complete, so a failure leaves the old
  // file; saving changes nothing in the document. Without
  // `allowSignatureRemoval` a document with signed signature fields is not
  // saved. `resetModified` clears Modified after a successful save.
  void SaveToFile(const QString& fileName, bool allowSignatureRemoval = false, bool resetModified = true);
  void SaveToStream(QIODevice* stream, bool allowSignatureRemoval = false, bool resetModified = true);
  // With the writer's options as given (a new encryption of any kind, object
  // streams); the information and XMP packet are stamped the same way.
  void SaveToFile(const QString& fileName, const TPDFSaveOptions& options, bool resetModified = true);
  // Objects other than streams packed into object streams on save (off by default).
  bool SaveObjectStreams() const { return FSaveObjectStreams; }
  void SetSaveObjectStreams(bool value) { FSaveObjectStreams = value; }
  // Every page of the source after the last one, with its outline, named
  // destinations, attachments and fields; on an empty document the same as
  // loading the file.
  void Append(TPDFDocument& source);
  void Append(const QString& fileName);
  void Append(std::istream& stream);

  void BeginUpdate() override { ++FLockCount; }
  void EndUpdate() override;
  void AddChanges(TPDFDocumentChanges changes) override;
  void IncludeChange(TPDFDocumentChange change) override { FChanges.Include(change); }

  void AddListener(IPDFDocumentListener* listener);
  void RemoveListener(IPDFDocumentListener* listener);
  // The depth of open updates (0 outside BeginUpdate/EndUpdate).
  int32_t UpdateCount() const { return FLockCount; }

  // --- The form interface ---
  using TFormFactory = std::function<std::unique_ptr<IPDFDocumentForm>(TPDFDocument&)>;
  static TFormFactory& FormFactory();
  // Made on first use through FormFactory; nullptr without a factory.
  IPDFDocumentForm* FormInterface();
  // A public field's value changed or is about to change: passed to
  // OnFieldEditValueChanged / OnFieldEditValueChanging, never inside an update.
  void FieldEditValueChanged(TPDFCustomField& field);
  void FieldEditValueChanging(TPDFCustomField& field, const QString& oldValue, const QString& newValue, bool& accept);
  std::function<void(TPDFCustomField& field)> OnFieldEditValueChanged;
  std::function<void(TPDFCustomField& field, const QString& oldValue, const QString& newValue, bool& accept)>
      OnFieldEditValueChanging;

  TPDFPageInfo GetPageInfo(int32_t index) const;
  int32_t PageCount() const;
  TPDFPages& Pages() { return *FPages; }
  TPDFCatalog* Catalog() const { return FCatalog.Get(); }
  TPDFDocumentInformation& Information() const { return *FInformation; }
  TPDFFileAttachmentList& FileAttachments() { return FCatalog->FileAttachments(); }
  TPDFDocumentRepository* Repository() const { return FRepository.Get(); }
  TPDFDocumentState* State() const { return FState.Get(); }
  const TPDFDocumentID& ID() const { return FID; }
  const TPDFDocumentLoadInfo& LoadInfo() const { return FLoadInfo; }
  bool IsEmpty() const { return !FState || FState->IsEmpty(); }
  bool IsEncrypted() const;
  bool AllowContentExtraction() const;
  bool AllowPrinting() const;
  bool Modified() const { return FModified; }
  int32_t PasswordAttemptsLimit() const { return FPasswordAttemptsLimit; }
  void SetPasswordAttemptsLimit(int32_t value) { FPasswordAttemptsLimit = value; }
  const TPDFSecurityOptions& SecurityOptions() const { return FSecurityOptions; }
  void SetSecurityOptions(const TPDFSecurityOptions& value) { FSecurityOptions.Assign(value); }
  // The options as the document was loaded (a save with these unchanged
  // keeps the document's own encryption).
  const TPDFSecurityOptions& LoadedSecurityOptions() const { return FLoadedSecurityOptions; }
  const TPDFSignatureOptions& SignatureOptions() const { return *FSignatureOptions; }
  void SetSignatureOptions(const TPDFSignatureOptions& value) { FSignatureOptions->Assign(value); }

  // --- Text search over the pages' recognised words ---
  // The document's own sequential search: the next match from page
  // `pageIndex` (when the search is new) in the options' direction, until it
  // reports tssFinished (or tssNotFound); Clear resets it.
  TPDFDocumentTextSearchResult FindText(const QString& text);
  TPDFDocumentTextSearchResult FindText(const QString& text, const TPDFDocumentTextSearchOptions& options);
  TPDFDocumentTextSearchResult FindText(const QString& text, const TPDFDocumentTextSearchOptions& options,
                                        int32_t pageIndex);
  // Every match, by a new continuous search from page 0 (with
  // OnSearchProgress); the status of the first step.
  TPDFDocumentTextSearchResult FindText(const QString& text, const TPDFDocumentTextSearchOptions& options,
                                        TPDFPageTextRanges& foundRanges);
  // What the reading repaired or left out (the file structure's and the catalog's notes).
  QStringList Messages() const;
  // True when the object table was rebuilt by scanning the file.
  bool Recovered() const;

  // Writes an attachment into the document's private folder (made on first
  // use, readable by the user only); the files go with Clear. Answers the path.
  QString ExtractAttachment(TPDFFileAttachment& attachment);

  TNotifyEvent OnChanged;
  TGetPasswordEvent OnGetPassword;
  TLoadedEvent OnLoaded;
  TNotifyEvent OnUnloaded;
  TSaveProgressEvent OnSaveProgress;
  // Each page a search enters for the first time in its cycle: its index and
  // the share of the pages processed, in percent. EPDFAbortException thrown
  // here ends that search quietly.
  using TSearchProgressEvent = std::function<void(TPDFDocument& sender, int32_t pageIndex, int32_t percent)>;
  TSearchProgressEvent OnSearchProgress;

 protected:
  TPDFDocument() = default;
  void Construct() { Initialize(); }
  virtual TPDFRef<TPDFDocumentState> CreateDocumentState();
  virtual void BeforeClear() {}
  virtual void Initialize();
  virtual void Finalize();

 private:
  void Load(TPDFSharedBytes bytes, const QString& fileName, const TPDFFileIdentity& identity = {});
  void Read();
  TPDFRef<TPDFDocumentRepository> OpenRepository(bool recover);
  void ReadDocument();
  void TakeTrailer();
  void NewRepository(TPDFSharedBytes bytes);
  void Changed();
  // The repository's field events: signed signature fields enter and leave
  // the list of embedded signatures.
  void FieldAdded(TPDFObject* field);
  void FieldDeleted(TPDFObject* field);
  void ConnectRepository();
  // Signs through the signature options: the new signature field, the file
  // written beside the target, patched, then renamed over it.
  void SaveSigned(const QString& fileName, const TPDFSaveOptions& options);
  // Stamps the save dates, updates the XMP packet, writes; a failure puts
  // both back.
  void Save(const std::function<void(const TPDFSaveOptions&)>& write, TPDFSaveOptions options,
            bool resetModified);

  TPDFRef<TPDFCatalog> FCatalog;
  TPDFRef<TPDFDocumentInformation> FInformation;
  TPDFDocumentID FID;
  int32_t FInfoObjectNumber = PDFInvalidValue;
  int32_t FRootObjectNumber = PDFInvalidValue;
  std::vector<IPDFDocumentListener*> FListenerList;
  TPDFDocumentLoadInfo FLoadInfo;
  std::unique_ptr<TPDFPages> FPages;
  int32_t FPasswordAttemptsLimit = 3;
  TPDFRef<TPDFDocumentRepository> FRepository;
  TPDFSecurityOptions FSecurityOptions;
  TPDFSecurityOptions FLoadedSecurityOptions;
  std::unique_ptr<TPDFSignatureOptions> FSignatureOptions;
  TPDFRef<TPDFDocumentState> FState;
  TPDFDocumentChanges FChanges;
  int32_t FLockCount = 0;
  bool FModified = false;
  bool FSaveObjectStreams = false;
  bool FNeedClearedNotification = false;
  bool FNeedLoadedNotification = false;
  // The password that opened the document (kept only for the rescan).
  QString FPassword;
  QStringList FExtractedFiles;
  std::unique_ptr<TPDFDocumentSequentialTextSearch> FTextSearch;
  std::unique_ptr<IPDFDocumentForm> FForm;
};

// The numbers (less 1 when one-based) that pass the parity filter (0 all,
// 1 even zero-based index, 2 odd) and the orientation filter (0 all,
// 1 portrait: height >= width, 2 landscape).
void PDFFilterPageIndexes(TPDFDocument* document, const std::vector<int32_t>& pageNumbers, int32_t parityFilter,
                          int32_t orientationFilter, bool oneBased, std::vector<int32_t>& result);
// Rotates the kept pages by the angle inside one update; nothing for no
// document or ra0.
void PDFRotatePages(TPDFDocument* document, const std::vector<int32_t>& pageIndexes, TPDFRotationAngle angle,
                    int32_t parityFilter, int32_t orientationFilter);

}  // namespace pdf

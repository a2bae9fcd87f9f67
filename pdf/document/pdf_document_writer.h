#pragma once
// Saving a whole document as a new PDF file: a full rewrite of every object
// reachable from the catalog and the information dictionary, numbered
// 1, 2, 3 ... in the order they are reached, with a cross-reference table
// (or, with object streams or offsets beyond ten digits, a cross-reference
// stream), the trailer, "startxref" and "%%EOF".
//
// What is written: objects not changed since they were read are written as
// read (entries, stream data with its filters, references renumbered); the
// page tree is written anew from the page list (one level, each page with
// the attributes it inherited), so pages removed, moved or copied in are
// saved as the list has them; the information dictionary gets "ModDate" (and
// "CreationDate" when it has none); the ID keeps its first element and gets
// a new second one. Saving changes nothing in the document: signature
// fields are left out of the output, not deleted.

#include "pdf/core/pdf_writer.h"
#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_document_info.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_writer_encryption.h"
#include "pdf/document/pdf_writer_helper.h"
#include "pdf/document/pdf_writing_context.h"

#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pdf {

// The percentage of the objects written so far (never going down).
using TPDFDocumentSaveProgressEvent = std::function<void(int32_t percent)>;

struct TPDFSaveOptions {
  // Objects other than streams packed into object streams, with a
  // cross-reference stream.
  bool ObjectStreams = false;
  // Enabled: encrypt with these; otherwise an encrypted document keeps its
  // encryption (passwords and permissions) and a plain one stays plain.
  TPDFWriterSecurityOptions Security;
  // False: a document with signed signature fields is not saved.
  bool AllowSignatureRemoval = false;
  // The document's information, written as the trailer's "Info" (the
  // file's dictionary with the save dates when not set).
  TPDFDocumentInformation* Information = nullptr;
  // True: an encrypted document is written without encryption (unless Security is enabled).
  bool Decrypt = false;
  // The information dictionary's "ModDate" (and "CreationDate" when it has
  // none) as a PDF date; empty: the time of saving.
  std::string ModificationDate;
};

// The indirect objects to write, in registration order.
class TPDFWriteObjectList {
 public:
  explicit TPDFWriteObjectList(int32_t capacity = 1024) { FItems.reserve(size_t(capacity)); }
  int32_t Add(const TPDFBase* item) {
    FSet.insert(item);
    FItems.push_back(item);
    return int32_t(FItems.size()) - 1;
  }
  bool Contains(const TPDFBase* item) const { return FSet.count(item) != 0; }
  void Clear() {
    FSet.clear();
    FItems.clear();
  }
  int32_t Count() const { return int32_t(FItems.size()); }

 private:
  std::unordered_set<const TPDFBase*> FSet;
  std::vector<const TPDFBase*> FItems;
};

// The base: numbers the objects, writes them, the cross-reference section
// and the trailer.
class TPDFDocumentCustomWriter : public TPDFWriter {
 public:
  explicit TPDFDocumentCustomWriter(QIODevice* stream);
  ~TPDFDocumentCustomWriter() override;

  // The whole file.
  virtual void Write();
  // The byte offset of every object written, in number order (0: none).
  const std::vector<int64_t>& ObjectsOffsets() const { return FObjectsOffsets; }
  int32_t WrittenObjectCount() const { return int32_t(FEntries.size()); }
  // Where the bytes of a placeholder (TPDFPlaceHolder, written raw) start in
  // the file written; -1 when it was not written (or only inside an object stream).
  int64_t PlaceHolderOffset(const TPDFBase* placeHolder) const;

 protected:
  struct TEntry {
    int32_t Source = 0;          // a number of the repository, written as read
    TPDFRef<TPDFObject> Model;   // a model object, written by its Write
    TPDFRef<TPDFBase> Value;     // a value made for this save
    bool Plain = false;          // never enciphered (the encryption dictionary)
    bool Reserved = false;       // an object stream's number
  };

  virtual std::string GetHeader() const { return "%PDF-1.7"; }
  virtual bool HasCrossReferences() const { return true; }
  virtual void FillTrailer(TPDFDictionary& trailer) { (void)trailer; }
  virtual void RegisterObjects() {}
  virtual void DoProgress(int32_t count) { (void)count; }
  // The object of the repository for a number, or nullptr.
  virtual TPDFBase* FindSource(int32_t number) { (void)number; return nullptr; }
  // What a reference of the repository is written as: its number, 0 for
  // null, -1 to leave it out; registers it on first use.
  virtual int32_t MapSource(int32_t number);

  int32_t RegisterValue(TPDFBase* value, bool plain = false);
  int32_t RegisterSource(int32_t number);
  int32_t RegisterModel(TPDFObject* object);
  // Writes the repository's object of `sourceNumber` as the entry `number`.
  void BindSource(int32_t sourceNumber, int32_t number);
  bool IsSourceBound(int32_t sourceNumber) const;
  TPDFWriterHelper& Helper() { return *FHelper; }
  void SetEncryption(std::shared_ptr<TPDFWriterEncryption> encryption) { FEncryption = std::move(encryption); }
  const std::shared_ptr<TPDFWriterEncryption>& Encryption() const { return FEncryption; }
  void SetObjectStreams(bool value) { FUseObjectStreams = value; }
  bool UsesObjectStreams() const { return FUseObjectStreams; }
  void SetMaxValueDepth(int32_t value) { FMaxDepth = value; }

 private:
  static int32_t AllocateModel(void* writer, TPDFObject* object);
  void Emit(std::string_view bytes);
  void Flush();
  void WriteEntry(int32_t index);
  void SerializeStream(std::string& out, int32_t number, const TPDFDictionary& dictionary,
                       std::span<const uint8_t> data, bool canEncrypt);
  // The dictionary and "stream" keyword of a stream whose data are written as they are.
  void SerializeStreamHead(std::string& out, int32_t number, const TPDFDictionary& dictionary, size_t length);
  void FlushObjectStream();
  void WriteCrossReferenceStream(int32_t number);

  std::unique_ptr<TPDFDocumentWritingContext> FContext;
  std::unique_ptr<TPDFWriterHelper> FHelper;
  std::shared_ptr<TPDFWriterEncryption> FEncryption;
  std::vector<TEntry> FEntries;
  std::unordered_map<int32_t, int32_t> FSourceNumbers;
  std::vector<int64_t> FObjectsOffsets;
  std::unordered_map<const TPDFBase*, int64_t> FPlaceHolderOffsets;
  // Object streams: per number its stream and index (0 0: not packed).
  std::vector<std::pair<int32_t, int32_t>> FPacked;
  std::vector<std::pair<int32_t, int64_t>> FPackHeader;
  std::string FPackBody;
  std::string FBuffer;
  int64_t FPosition = 0;
  int32_t FMaxDepth = 256;
  bool FUseObjectStreams = false;
};

class TPDFDocumentWriter : public TPDFDocumentCustomWriter {
 public:
  // `pages` is the page list to save (the repository's catalog's when nullptr).
  TPDFDocumentWriter(TPDFDocumentRepository& repository, TPDFPageList* pages, QIODevice* stream,
                     const TPDFSaveOptions& options, TPDFDocumentSaveProgressEvent onProgress = nullptr);

  void Write() override;

  // Saves into a file: written beside it under a temporary name and moved
  // over it when complete, so a failure leaves the old file as it was.
  static void SaveToFile(TPDFDocumentRepository& repository, TPDFPageList* pages, const QString& fileName,
                         const TPDFSaveOptions& options = {}, const TPDFDocumentSaveProgressEvent& onProgress = nullptr);
  // Saves into an open, writable device.
  static void SaveToStream(TPDFDocumentRepository& repository, TPDFPageList* pages, QIODevice* stream,
                           const TPDFSaveOptions& options = {}, const TPDFDocumentSaveProgressEvent& onProgress = nullptr);

  // The first and second ID elements written.
  const std::string& FirstID() const { return FFirstID; }
  const std::string& SecondID() const { return FSecondID; }

 protected:
  std::string GetHeader() const override;
  void FillTrailer(TPDFDictionary& trailer) override;
  void RegisterObjects() override;
  void DoProgress(int32_t count) override;
  TPDFBase* FindSource(int32_t number) override;
  int32_t MapSource(int32_t number) override;

 private:
  void PrepareEncryption();
  void CollectSignatureFields();
  void CollectPageTree();
  TPDFRef<TPDFDictionary> MakeInfo();

  TPDFDocumentRepository& FRepository;
  TPDFRef<TPDFPageList> FPages;
  TPDFSaveOptions FOptions;
  TPDFDocumentSaveProgressEvent FOnProgress;
  int32_t FCurrentProgress = 0;
  int32_t FRootNumber = 0;
  int32_t FInfoNumber = 0;
  int32_t FEncryptNumber = 0;
  int32_t FSourceEncryptNumber = -1;
  std::string FFirstID;
  std::string FSecondID;
  std::unordered_map<int32_t, int32_t> FAliases;  // source number -> number written
  std::unordered_set<int32_t> FNulled;             // written as null
  std::unordered_set<int32_t> FDropped;            // left out of arrays and dictionaries
  std::vector<TPDFRef<TPDFCustomAnnotation>> FAnnotations;  // of the pages in memory, locked while written
};

}  // namespace pdf

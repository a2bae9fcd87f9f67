#pragma once
// Embedded files: the file description ("Filespec"), its embedded file
// stream ("EmbeddedFile"), the public attachment wrapper, the catalog's list
// of attachments, and the one safe way of writing an attachment to disk.

#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_reader_dictionary.h"

#include <QString>

#include <functional>
#include <iosfwd>

#include <cstdint>
#include <memory>
#include <vector>

namespace pdf {

class TPDFCatalog;
class TPDFFileAttachment;

enum class TPDFAssociatedFileRelationship : uint8_t {
  frSource,
  frData,
  frAlternative,
  frSupplement,
  frEncryptedPayload,
  frUnspecified
};

class TPDFFileSpecificationData : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFFileSpecificationData, TPDFObject, "EmbeddedFile")
 public:
  TDateTime CreationDate() const { return FCreationDate; }
  TDateTime ModificationDate() const { return FModificationDate; }
  bool HasModificationDate() const { return FModificationDate != PDFNullDate; }
  const QString& MimeType() const { return FMimeType; }
  // "Params" "Size" until data are set, then the data length.
  int32_t Size() const { return FSize; }
  // The decoded bytes, made on first use (bounded by the limits record;
  // EPDFException when the stream cannot be decoded or is too large).
  const std::vector<uint8_t>& Data();
  bool HasStream() const { return FDataStreamRef.Get() != nullptr; }

  void SetCreationDate(TDateTime value);
  void SetModificationDate(TDateTime value);
  void SetMimeType(const QString& value);
  void SetData(std::vector<uint8_t> value);
  // Stamps the modification date and reports an attachment change.
  void Touch();
  // "Type" "EmbeddedFile", "Subtype" the MIME type, the data (compressed by
  // the writer), "Params" with "Size" and the dates when there are any.
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;
  void Finalize() override;

 private:
  TPDFRef<TPDFStream> FDataStreamRef;
  std::vector<uint8_t> FData;
  bool FDataRead = false;
  QString FMimeType;
  TDateTime FCreationDate = PDFNullDate;
  TDateTime FModificationDate = PDFNullDate;
  int32_t FSize = 0;
};

class TPDFFileSpecification : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFFileSpecification, TPDFObject, "Filespec")
 public:
  // A new Filespec with the file name.
  static TPDFRef<TPDFFileSpecification> Create(TPDFDocumentRepository* repository, const QString& fileName);
  // The Filespec of a raw value (a dictionary, a reference to one, or a
  // file name string); made once per object number.
  static TPDFRef<TPDFFileSpecification> ReadFrom(TPDFDocumentRepository* repository, TPDFObject* parent,
                                                 TPDFBase* raw);

  const QString& Description() const { return FDescription; }
  const QString& FileName() const { return FFileName; }
  const QString& FileSystem() const { return FFileSystem; }
  int32_t Index() const { return FIndex; }
  TPDFAssociatedFileRelationship Relationship() const { return FRelationship; }
  TPDFFileSpecificationData* FileSpecificationData() const { return FData.Get(); }
  TPDFFileAttachment* Attachment();

  QString MimeType() const { return FData ? FData->MimeType() : QString(); }
  TDateTime CreationDate() const { return FData ? FData->CreationDate() : PDFNullDate; }
  TDateTime ModificationDate() const { return FData ? FData->ModificationDate() : PDFNullDate; }
  bool HasModificationDate() const { return FData && FData->HasModificationDate(); }
  const std::vector<uint8_t>& FileData();
  int32_t Size() const;
  bool HasEmbeddedData() const { return FData && FData->HasStream(); }

  void SetDescription(const QString& value);
  void SetFileName(const QString& value);
  void SetRelationship(TPDFAssociatedFileRelationship value);
  void SetMimeType(const QString& value);
  void SetCreationDate(TDateTime value);
  void SetModificationDate(TDateTime value);
  void SetFileData(std::vector<uint8_t> value);
  // The owner in the document (the names object), or none: without one the
  // attachment owns the Filespec.
  void SetParent(TPDFObject* parent);
  TPDFObject* Owner() const { return FOwner; }
  // "Type" "Filespec", "Desc", "UF" (the name), "F" (the name in ASCII),
  // "FS", "AFRelationship" (none for the source relationship), "EF" with
  // the embedded file, "CI" when the index is above 0.
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;

 protected:
  void Initialize() override;
  void Finalize() override;
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  friend class TPDFFileAttachment;
  friend class TPDFFileAttachmentList;
  QString FDescription, FFileName, FFileSystem;
  int32_t FIndex = 0;
  TPDFAssociatedFileRelationship FRelationship = TPDFAssociatedFileRelationship::frSource;
  TPDFRef<TPDFFileSpecificationData> FData;
  // The wrapper: owned here for Filespecs read from a document; a
  // stand-alone attachment owns its Filespec instead.
  std::unique_ptr<TPDFFileAttachment> FOwnedAttachment;
  TPDFFileAttachment* FAttachment = nullptr;
  TPDFObject* FOwner = nullptr;
};

// What a program shows of an embedded file.
class TPDFFileAttachment {
 public:
  // A stand-alone attachment with a Filespec of its own.
  TPDFFileAttachment();
  ~TPDFFileAttachment();
  TPDFFileAttachment(const TPDFFileAttachment&) = delete;
  TPDFFileAttachment& operator=(const TPDFFileAttachment&) = delete;

  TPDFFileSpecification* FileSpecification() const { return FFileSpecification; }
  bool OwnsSpecification() const { return FOwnedSpecification.Get() != nullptr; }
  QString FileName() const { return FFileSpecification->FileName(); }
  void SetFileName(const QString& value) { FFileSpecification->SetFileName(value); }
  QString Description() const { return FFileSpecification->Description(); }
  void SetDescription(const QString& value) { FFileSpecification->SetDescription(value); }
  const std::vector<uint8_t>& Data() { return FFileSpecification->FileData(); }
  void SetData(std::vector<uint8_t> value) { FFileSpecification->SetFileData(std::move(value)); }
  int32_t Size() const { return FFileSpecification->Size(); }
  TDateTime CreationDate() const { return FFileSpecification->CreationDate(); }
  TDateTime ModificationDate() const { return FFileSpecification->ModificationDate(); }
  QString GetModificationDateText() const;
  QString GetSizeText() const;

  // The file's bytes, its name the path's last part.
  void LoadFromFile(const QString& fileName);
  void LoadFromStream(std::istream& stream);
  // Writes the data to the caller's file (replaced once complete).
  void SaveToFile(const QString& fileName);
  void SaveToStream(std::ostream& stream);
  // Writes the data under its safe name into an existing folder, never over
  // a file there (a free name is taken) and never into another folder.
  // Answers the path written. EPDFException when nothing could be written.
  QString SaveToFolder(const QString& folder);

 private:
  friend class TPDFFileSpecification;
  friend class TPDFFileAttachmentList;
  explicit TPDFFileAttachment(TPDFFileSpecification* specification) : FFileSpecification(specification) {}

  TPDFFileSpecification* FFileSpecification = nullptr;
  // Held while the attachment owns the Filespec.
  TPDFRef<TPDFFileSpecification> FOwnedSpecification;
};

// The catalog's attachments: those of the embedded-file name tree in key
// order, then those of file attachment annotations (added by the annotation
// code through the hook); the list does not own them.
class TPDFFileAttachmentList {
 public:
  explicit TPDFFileAttachmentList(TPDFCatalog* catalog) : FCatalog(catalog) {}
  int32_t Count() const { return int32_t(FItems.size()); }
  TPDFFileAttachment* Items(int32_t index) const { return FItems.at(size_t(index)); }
  int32_t IndexOf(const TPDFFileAttachment* attachment) const;
  // A stand-alone attachment, added to the document's embedded files.
  TPDFFileAttachment* Add();
  // Takes the attachment out of the document; the caller owns it then.
  std::unique_ptr<TPDFFileAttachment> Extract(TPDFFileAttachment* attachment);
  void Remove(TPDFFileAttachment* attachment);
  void Refresh();
  void Detach() { FCatalog = nullptr; }

  // Attachments of file attachment annotations, in page order (installed
  // by the annotation code).
  static std::function<std::vector<TPDFFileAttachment*>(TPDFCatalog&)>& AnnotationAttachments();

 private:
  TPDFCatalog* FCatalog;
  std::vector<TPDFFileAttachment*> FItems;
  std::vector<std::unique_ptr<TPDFFileAttachment>> FStandAlone;
  int32_t FLockCount = 0;
};

// The name under which an attachment may be written: the last part after
// "/" and "\", without ":" and control characters, trailing dots and spaces
// dropped, at most the limit's length; "attachment.bin" for what is left
// empty, ".", "..", or a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9).
QString PDFSafeAttachmentName(const QString& name);
// Writes the bytes into the existing folder under the safe name, or the
// first free "name (N).ext"; never replaces, never follows a link, never
// makes folders. Answers the path; EPDFException on failure.
QString PDFWriteAttachmentFile(const QString& folder, const QString& name, const std::vector<uint8_t>& data);

void PDFRegisterAttachmentClasses();
void PDFUnregisterAttachmentClasses();

}  // namespace pdf

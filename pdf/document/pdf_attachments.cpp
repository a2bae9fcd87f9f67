/*
 * Handles files embedded in a PDF, from reading their dictionaries to writing them to disk.
 * TPDFFileSpecification::ReadFrom turns a raw object into a specification, whose DoRead takes the
 * names and hands the stream dictionary to a TPDFFileSpecificationData; that object keeps a stream
 * reference and decompresses it when Data is first called. TPDFFileAttachment wraps a
 * specification for loading and saving, and ownership between the two runs in one direction at a
 * time. TPDFFileAttachmentList gathers wrappers from its own items, the catalog's name tree and a
 * hook for annotations. Saving into a folder goes through PDFWriteAttachmentFile, which cleans the
 * name first.
 */
#include "pdf/document/pdf_attachments.h"

#include "pdf/document/pdf_writer_helper.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document_info.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_name_tree.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <istream>
#include <iterator>
#include <ostream>

namespace pdf {

namespace {

// Indexed by the relationship's enum value, so the order has to follow the enum. DoRead searches
// entries 1 to 5 and falls back to frSource; "Source" is not listed, and reading it ends in that
// same fallback.
const char* const RelationshipNames[] = {"", "Data", "Alternative", "Supplement", "EncryptedPayload", "Unspecified"};

// The decoded parts are taken as local time, without any zone conversion.
QDateTime ToQDateTime(TDateTime value) {
  int year, month, day, hour, minute, second, msec;
  TPDFUtils::DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec));
}

}  // namespace

// --- TPDFFileSpecificationData ---------------------------------------------------------------------

void TPDFFileSpecificationData::DoRead(TPDFReaderDictionary* dictionary) {
  // Clears what an earlier read left, so Data cannot return bytes of the previous stream.
  FData.clear();
  FDataRead = false;
  FDataStreamRef = nullptr;
  if (!dictionary) return;
  // Just the reference is kept here. Opening a document with large attachments therefore does not
  // decompress them.
  FDataStreamRef = dictionary->StreamRef();
  FMimeType = PDFReadPlainString(dictionary->GetObject("Subtype"));
  TPDFReaderDictionary* params = nullptr;
  if (dictionary->TryGetDictionary("Params", params) && params) {
    // A missing or negative size becomes 0. The number comes from the file and is not compared
    // with the real length of the data.
    FSize = std::max(0, params->GetInteger("Size", 0));
    FCreationDate = PDFReadDate(params->GetObject("CreationDate"));
    FModificationDate = PDFReadDate(params->GetObject("ModDate"));
  }
}

void TPDFFileSpecificationData::Finalize() {
  FDataStreamRef = nullptr;
  FData.clear();
  TPDFObject::Finalize();
}

const std::vector<uint8_t>& TPDFFileSpecificationData::Data() {
  // Decompresses on first use. FDataRead is needed beside the test for emptiness, because an empty
  // embedded file leaves FData empty and would otherwise be decompressed at each call. The
  // returned reference points into this object, and its contents change with SetData or Finalize.
  if (!FDataRead && FData.empty() && FDataStreamRef) {
    FDataRead = true;
    TPDFDocumentRepository* repository = GetRepository();
    std::vector<uint8_t> bytes = FDataStreamRef->UncompressData(true, repository ? repository->Repository() : nullptr);
    // The limit applies to the decompressed bytes, and a file of exactly that size passes.
    if (int64_t(bytes.size()) > TPDFLimits::Default().MaxAttachmentSize)
      throw EPDFException(QStringLiteral("The embedded file is larger than allowed."));
    FData = std::move(bytes);
  }
  return FData;
}

// Common end of the setters: stamps the modification date with the current time, then announces
// the change.
void TPDFFileSpecificationData::Touch() {
  FModificationDate = TPDFUtils::Now();
  Changed({TPDFDocumentChange::dcModified, TPDFDocumentChange::dcAttachments});
}

void TPDFFileSpecificationData::SetCreationDate(TDateTime value) {
  if (FCreationDate == value) return;
  FCreationDate = value;
  Touch();
}

// Sends the change notice itself instead of calling Touch, which would replace the date just set
// by the current time. As the other setters do call Touch, a caller that wants to keep a given
// modification date has to set it last.
void TPDFFileSpecificationData::SetModificationDate(TDateTime value) {
  if (FModificationDate == value) return;
  FModificationDate = value;
  Changed({TPDFDocumentChange::dcModified, TPDFDocumentChange::dcAttachments});
}

void TPDFFileSpecificationData::SetMimeType(const QString& value) {
  if (FMimeType == value) return;
  FMimeType = value;
  Touch();
}

void TPDFFileSpecificationData::SetData(std::vector<uint8_t> value) {
  // Equal bytes count as no change only once the data has been read or set. Before that FData is
  // empty, and setting empty data on an unread stream would be mistaken for no change and leave
  // the old content in place.
  if (FDataRead && FData == value) return;
  FData = std::move(value);
  FDataRead = true;
  // From here on the bytes in memory are the content, even when they are empty, and the stream
  // from the file is let go.
  FDataStreamRef = nullptr;
  // The size field has 32 bits, so longer data is recorded as 2147483647 instead of wrapping to a
  // negative number.
  FSize = int32_t(std::min<size_t>(FData.size(), size_t(INT32_MAX)));
  Touch();
}

// --- TPDFFileSpecification -----------------------------------------------------------------------

void TPDFFileSpecification::Initialize() {
  TPDFObject::Initialize();
  FData = PDFCreateObject<TPDFFileSpecificationData>(this);
  // A new specification owns its wrapper. FAttachment is the wrapper in use and FOwnedAttachment
  // the one to delete; they differ once a stand-alone TPDFFileAttachment has taken over.
  FOwnedAttachment.reset(new TPDFFileAttachment(this));
  FAttachment = FOwnedAttachment.get();
}

void TPDFFileSpecification::Finalize() {
  // A wrapper owned elsewhere outlives this object, so its back pointer is cleared to keep it from
  // dangling. The wrapper owned here is destroyed by the reset that follows.
  if (FAttachment && FAttachment != FOwnedAttachment.get()) FAttachment->FFileSpecification = nullptr;
  FOwnedAttachment.reset();
  FAttachment = nullptr;
  FData = nullptr;
  TPDFObject::Finalize();
}

TPDFRef<TPDFFileSpecification> TPDFFileSpecification::Create(TPDFDocumentRepository* repository,
                                                             const QString& fileName) {
  TPDFRef<TPDFFileSpecification> result = TPDFObject::CreateEx<TPDFFileSpecification>(repository);
  // Sets the field directly, since SetFileName would stamp a modification date and announce a
  // change on an object that is just being made.
  result->FFileName = fileName;
  return result;
}

// Accepts a reference, a string or a dictionary and returns null for anything else. An indirect
// object that was read before is returned again, so two places that refer to object 12 share one
// specification.
TPDFRef<TPDFFileSpecification> TPDFFileSpecification::ReadFrom(TPDFDocumentRepository* repository,
                                                               TPDFObject* parent, TPDFBase* raw) {
  if (!raw) return nullptr;
  int32_t number = PDFInvalidValue;
  // Holds the object found in the repository while it is being read, as raw is a plain pointer.
  TPDFRef<TPDFBase> keep;
  if (raw->ObjectType() == otIndirectReference && repository) {
    number = raw->Number();
    TPDFDocumentRepository::TLock lock(*repository);
    if (auto* existing = dynamic_cast<TPDFFileSpecification*>(repository->ResolvedObject(number))) return existing;
    // The number already belongs to an object of another class. It is left alone, and the caller
    // gets null.
    if (repository->ResolvedObject(number)) return nullptr;
    raw = repository->FindObject(number);
    if (!raw) return nullptr;
    keep = raw;
  }
  // Without a parent the repository's root serves as owner during creation. FOwner is then set to
  // the parent as it was passed, which may be null.
  TPDFObject* owner = parent ? parent : (repository ? PDFRepositoryRoot(repository) : nullptr);
  // The short form of a file specification is a bare string: it gives a name and no embedded data.
  if (raw->ObjectType() == otString) {
    TPDFRef<TPDFFileSpecification> result = PDFCreateObject<TPDFFileSpecification>(owner);
    result->FFileName = PDFReadTextString(raw);
    result->FOwner = parent;
    return result;
  }
  auto* dictionary = dynamic_cast<TPDFReaderDictionary*>(raw);
  if (!dictionary || dictionary->ObjectType() != otDictionary) return nullptr;
  TPDFRef<TPDFFileSpecification> result = PDFCreateObject<TPDFFileSpecification>(owner);
  result->FOwner = parent;
  // Registered before reading, so that a lookup of the same number during the read finds this
  // object instead of making a second one. A direct object still has the invalid marker as its
  // number and is not registered.
  if (PDFIsIntegerValid(number) && number > 0 && repository) {
    result->SetNumber(number);
    repository->StoreResolvedObject(number, result.Get());
  }
  result->PerformSilently([&] { result->Read(dictionary); });
  return result;
}

void TPDFFileSpecification::DoRead(TPDFReaderDictionary* dictionary) {
  if (!dictionary) return;
  // Read whenever the dictionary names a file or embeds one, whatever its "Type".
  const QString type = PDFReadPlainString(dictionary->GetObject("Type"));
  const bool namesFile = dictionary->Contains("EF") || dictionary->Contains("UF") || dictionary->Contains("F");
  // A dictionary without a file key is still read if its type is something other than "F", such as
  // "Filespec". One that has neither a file key nor a type leaves the fields as they were.
  if (!namesFile && (type.isEmpty() || type == QLatin1String("F"))) return;
  FDescription = PDFReadTextString(dictionary->GetObject("Desc"));
  FFileSystem = PDFReadPlainString(dictionary->GetObject("FS"));
  FFileName.clear();
  // The first key present wins, even if its text is empty. UF comes first because it holds the
  // Unicode name.
  for (const char* key : {"UF", "F", "DOS", "Mac", "Unix"})
    if (dictionary->Contains(key)) {
      FFileName = PDFReadTextString(dictionary->GetObject(key));
      break;
    }
  TPDFReaderDictionary* ef = nullptr;
  if (dictionary->TryGetDictionary("EF", ef) && ef) {
    for (const char* key : {"F", "DOS", "Unix"}) {
      TPDFReaderDictionary* stream = nullptr;
      // A key counts when it leads to a stream that has a reference; otherwise the next key is
      // tried.
      if (ef->TryGetStreamDictionary(key, stream) && stream && stream->StreamRef()) {
        FData->PerformSilently([&] { FData->Read(stream); });
        break;
      }
    }
  }
  TPDFReaderDictionary* ci = nullptr;
  // 0 stands for no index, and Write then leaves the CI entry out.
  if (dictionary->TryGetDictionary("CI", ci) && ci) FIndex = ci->GetInteger("Index", 0);
  FRelationship = TPDFAssociatedFileRelationship::frSource;
  const QString relationship = PDFReadPlainString(dictionary->GetObject("AFRelationship"));
  for (int i = 1; i < 6; ++i)
    if (relationship == QLatin1String(RelationshipNames[i])) {
      FRelationship = TPDFAssociatedFileRelationship(i);
      break;
    }
}

// The caller does not own the result. It is null after Finalize, and also after an outside wrapper
// in use here has been destroyed.
TPDFFileAttachment* TPDFFileSpecification::Attachment() { return FAttachment; }

TPDFRef<TPDFBase> TPDFFileSpecification::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  out->AddName("Type", "Filespec");
  out->TPDFDictionary::Add("Desc", FDescription);
  out->TPDFDictionary::Add("UF", FFileName);
  if (!FFileSystem.isEmpty()) out->AddName("FS", FFileSystem.toStdString());
  // UF carries the full name, while F gets an ASCII form of it for readers that do not know UF. If
  // nothing is left after the conversion, F is omitted.
  const QString ascii = TPDFUtils::SimpleFileNameTransliterateToASCII(FFileName, QLatin1Char('_'));
  if (!ascii.isEmpty()) {
    const QByteArray bytes = ascii.toLatin1();
    out->TPDFDictionary::Add("F", TPDFRef<TPDFBase>(new TPDFString(std::string(bytes.constData(), size_t(bytes.size())))));
  }
  if (FRelationship != TPDFAssociatedFileRelationship::frSource)
    out->AddName("AFRelationship", RelationshipNames[int(FRelationship)]);
  if (FData) {
    TPDFRef<TPDFWriterDictionary> ef = helper.CreateDictionary();
    // EF refers to the data object, whose own Write below supplies the stream and its parameters.
    ef->AddReference("F", static_cast<TPDFObject*>(FData.Get()));
    out->TPDFDictionary::Add("EF", ef.Get());
  }
  if (FIndex > 0) {
    TPDFRef<TPDFWriterDictionary> ci = helper.CreateDictionary();
    ci->TPDFDictionary::Add("Index", FIndex);
    out->AddReference("CI", static_cast<TPDFBase*>(ci.Get()));
  }
  return TPDFRef<TPDFBase>(out);
}

TPDFRef<TPDFBase> TPDFFileSpecificationData::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  out->AddName("Type", "EmbeddedFile");
  if (!FMimeType.isEmpty()) out->AddName("Subtype", FMimeType.toStdString());
  // Saving needs the bytes, so a stream not yet read is decompressed here, and the size limit in
  // Data can end the write with an exception.
  const std::vector<uint8_t>& data = Data();
  TPDFRef<TPDFWriterDictionary> params = helper.CreateDictionary();
  // The real length goes before the recorded one: 1200 bytes with a recorded 900 give 1200. The
  // recorded size is used when there are no bytes.
  const int64_t size = int64_t(data.size()) > 0 ? int64_t(data.size()) : int64_t(FSize);
  if (size > 0) params->TPDFDictionary::Add("Size", int32_t(std::min<int64_t>(size, INT32_MAX)));
  if (FCreationDate != PDFNullDate && FCreationDate > 0) params->AddDate("CreationDate", FCreationDate);
  if (FModificationDate != PDFNullDate && FModificationDate > 0) params->AddDate("ModDate", FModificationDate);
  // An attachment without size and dates gets no Params entry at all, rather than an empty
  // dictionary.
  if (params->Count() > 0) out->TPDFDictionary::Add("Params", params.Get());
  out->SetStreamData(data);
  return TPDFRef<TPDFBase>(out);
}

const std::vector<uint8_t>& TPDFFileSpecification::FileData() { return FData->Data(); }

int32_t TPDFFileSpecification::Size() const {
  const int32_t size = FData ? FData->Size() : 0;
  // Turns the marker for a missing integer into 0, so callers can use the result as a plain
  // number.
  return PDFIsIntegerValid(size) ? size : 0;
}

// Like the setters below, does nothing for an equal value and otherwise reports through FData,
// which holds the modification date. FData has to exist, so these must not be called after
// Finalize.
void TPDFFileSpecification::SetDescription(const QString& value) {
  if (FDescription == value) return;
  FDescription = value;
  FData->Touch();
}

void TPDFFileSpecification::SetFileName(const QString& value) {
  if (FFileName == value) return;
  FFileName = value;
  FData->Touch();
}

void TPDFFileSpecification::SetRelationship(TPDFAssociatedFileRelationship value) {
  if (FRelationship == value) return;
  FRelationship = value;
  FData->Touch();
}

void TPDFFileSpecification::SetMimeType(const QString& value) { FData->SetMimeType(value); }
void TPDFFileSpecification::SetCreationDate(TDateTime value) { FData->SetCreationDate(value); }
void TPDFFileSpecification::SetModificationDate(TDateTime value) { FData->SetModificationDate(value); }
void TPDFFileSpecification::SetFileData(std::vector<uint8_t> value) { FData->SetData(std::move(value)); }

// Changes the owner without a change notice or a new modification date.
void TPDFFileSpecification::SetParent(TPDFObject* parent) { FOwner = parent; }

// --- TPDFFileAttachment ------------------------------------------------------------------------------

TPDFFileAttachment::TPDFFileAttachment() {
  // Builds a stand-alone attachment, where ownership is reversed: the wrapper holds the
  // specification, not the other way round.
  FOwnedSpecification = TPDFFileSpecification::Create(nullptr, QString());
  FFileSpecification = FOwnedSpecification.Get();
  // The Filespec's own wrapper gives way to this one.
  FFileSpecification->FOwnedAttachment.reset();
  // Destroying the old wrapper cleared this pointer, so it is set again to make Attachment return
  // the new one.
  FFileSpecification->FAttachment = this;
}

TPDFFileAttachment::~TPDFFileAttachment() {
  // Has to come before the specification is released. Its Finalize would otherwise find this
  // wrapper and write into an object that is being destroyed. The comparison spares a wrapper that
  // has since taken this one's place.
  if (FFileSpecification && FFileSpecification->FAttachment == this) FFileSpecification->FAttachment = nullptr;
  FOwnedSpecification = nullptr;
}

QString TPDFFileAttachment::GetModificationDateText() const {
  if (!FFileSpecification || !FFileSpecification->HasModificationDate()) return {};
  return QLocale().toString(ToQDateTime(ModificationDate()), QLocale::ShortFormat);
}

QString TPDFFileAttachment::GetSizeText() const {
  const int32_t size = Size();
  // Size 0 gives an empty text, so an unknown size is not displayed as a real one.
  return size <= 0 ? QString() : TPDFUtils::FormatFileSize(size, true);
}

void TPDFFileAttachment::LoadFromFile(const QString& fileName) {
  QFile file(fileName);
  // Fails before anything is set, so the attachment keeps its name and data if the file cannot be
  // opened.
  if (!file.open(QIODevice::ReadOnly))
    throw EPDFException(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
  const QByteArray bytes = file.readAll();
  // Stores the last part of the path, which keeps the user's folders out of the document.
  SetFileName(QFileInfo(fileName).fileName());
  SetData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void TPDFFileAttachment::LoadFromStream(std::istream& stream) {
  // Reads from the current position to the end and puts the stream back there, whether or not the
  // load succeeds. The file name is not touched.
  const std::streampos start = stream.tellg();
  try {
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // Error flags have to go first, because seekg does not move a stream that is in a failed
    // state.
    stream.clear();
    stream.seekg(start);
    SetData(std::move(bytes));
  } catch (...) {
    stream.clear();
    stream.seekg(start);
    throw;
  }
}

void TPDFFileAttachment::SaveToFile(const QString& fileName) { TPDFUtils::SaveToFile(fileName, Data()); }

void TPDFFileAttachment::SaveToStream(std::ostream& stream) {
  const std::vector<uint8_t>& data = Data();
  stream.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Returns the path really written, which can differ from FileName after cleaning or numbering.
QString TPDFFileAttachment::SaveToFolder(const QString& folder) {
  return PDFWriteAttachmentFile(folder, FileName(), Data());
}

// --- Safe names and writing ---------------------------------------------------------------------------

QString PDFSafeAttachmentName(const QString& name) {
  // Used when nothing usable is left of the name, so the result is never empty.
  static const QString fallback = QStringLiteral("attachment.bin");
  QString s = name;
  // Both kinds of slash count, whatever the platform: "a/b\c.txt" becomes "c.txt". A name that
  // ends in a slash leaves nothing and gets the fallback.
  const qsizetype cut = std::max(s.lastIndexOf(QLatin1Char('/')), s.lastIndexOf(QLatin1Char('\\')));
  if (cut >= 0) s = s.mid(cut + 1);
  QString cleaned;
  cleaned.reserve(s.size());
  for (QChar c : s) {
    const char16_t u = c.unicode();
    // Drops control characters, the colon, line separators and invisible format characters, which
    // can make a name display differently from what it is. The loop goes by UTF-16 units, so
    // characters stored as surrogate pairs, such as many emoji, disappear too. "a:b.txt" becomes
    // "ab.txt".
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == ':' || c.category() == QChar::Other_Format ||
        u == 0xFFFD || c.isSurrogate() || u == 0x2028 || u == 0x2029)
      continue;
    cleaned.append(c);
  }
  // Windows ignores dots and spaces at the end of a name, so they are removed here: "report.txt.
  // ." becomes "report.txt".
  while (!cleaned.isEmpty() && (cleaned.back() == QLatin1Char('.') || cleaned.back() == QLatin1Char(' ')))
    cleaned.chop(1);
  while (!cleaned.isEmpty() && cleaned.front() == QLatin1Char(' ')) cleaned.remove(0, 1);
  if (cleaned.isEmpty() || cleaned == QLatin1String(".") || cleaned == QLatin1String("..")) return fallback;
  // Device names reserved on Windows, in any case and with or without an extension. "NUL.txt"
  // matches, but "console.txt" does not, because a dot or the end has to follow the device name.
  static const QRegularExpression device(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
                                         QRegularExpression::CaseInsensitiveOption);
  if (device.match(cleaned).hasMatch()) return fallback;
  // The length in UTF-8 bytes, keeping the extension where it fits.
  const int32_t limit = TPDFLimits::Default().MaxAttachmentNameLength;
  if (cleaned.toUtf8().size() > limit) {
    const qsizetype dot = cleaned.lastIndexOf(QLatin1Char('.'));
    // A leading dot does not start an extension, and neither does one followed by more than 15
    // characters; the name is then shortened as a whole.
    QString extension = dot > 0 && cleaned.size() - dot <= 16 ? cleaned.mid(dot) : QString();
    QString stem = extension.isEmpty() ? cleaned : cleaned.left(dot);
    // Measures again after each cut, because a character can take several bytes. With a limit of
    // 10, "abcdefgh.txt" has 12 bytes and becomes "abcdef.txt".
    while (!stem.isEmpty() && (stem + extension).toUtf8().size() > limit) {
      stem.chop(1);
      if (!stem.isEmpty() && stem.back().isHighSurrogate()) stem.chop(1);
    }
    cleaned = stem + extension;
    // The cut can expose a dot or space at the end again.
    while (!cleaned.isEmpty() && (cleaned.back() == QLatin1Char('.') || cleaned.back() == QLatin1Char(' ')))
      cleaned.chop(1);
    if (cleaned.isEmpty()) return fallback;
  }
  return cleaned;
}

QString PDFWriteAttachmentFile(const QString& folder, const QString& name, const std::vector<uint8_t>& data) {
  if (folder.isEmpty()) throw EPDFException(QStringLiteral("No folder to write the attachment into."));
  // Trailing slashes are removed because lstat on "dir/" would follow a symbolic link. Without the
  // slash a link is seen as a link and refused as not being a folder. The root "/" is kept as it
  // is.
  QString base = folder;
  while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
  struct stat info {};
  if (::lstat(QFile::encodeName(base).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
    throw EPDFException(QStringLiteral("The folder \"%1\" does not exist.").arg(folder));
  const QString safe = PDFSafeAttachmentName(name);
  const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
  // With a dot at position 0 the whole name is the stem, so ".profile" is numbered as ".profile
  // (1)".
  const QString stem = dot > 0 ? safe.left(dot) : safe;
  const QString extension = dot > 0 ? safe.mid(dot) : QString();
  // Tries "report.pdf", then "report (1).pdf", up to number 9999, and gives up after that.
  for (int n = 0; n < 10000; ++n) {
    const QString candidate = n == 0 ? safe : QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
    const QString path = base + QLatin1Char('/') + candidate;
    // O_EXCL makes the check for an existing name and the creation one step, so an existing file
    // or link is not overwritten. Mode 0600 gives access to the owner alone.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // A taken name leads to the next number. Other errors, such as a missing permission, would
      // not go away with another name and end the search.
      if (errno == EEXIST) continue;
      throw EPDFException(QStringLiteral("The attachment could not be written to \"%1\".").arg(path));
    }
    size_t written = 0;
    bool ok = true;
    // write may accept fewer bytes than asked for, so the loop goes on from where it stopped. An
    // interruption by a signal is simply tried again.
    while (written < data.size()) {
      const ssize_t n2 = ::write(fd, data.data() + written, data.size() - written);
      if (n2 < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      written += size_t(n2);
    }
    // Some file systems report a failed write as late as close, so its result counts too. On
    // failure the incomplete file is removed before the exception.
    if (::close(fd) != 0) ok = false;
    if (!ok) {
      ::unlink(QFile::encodeName(path).constData());
      throw EPDFException(QStringLiteral("The attachment could not be written to \"%1\".").arg(path));
    }
    return path;
  }
  throw EPDFException(QStringLiteral("No free name for the attachment in \"%1\".").arg(folder));
}

// --- TPDFFileAttachmentList ---------------------------------------------------------------------------

std::function<std::vector<TPDFFileAttachment*>(TPDFCatalog&)>& TPDFFileAttachmentList::AnnotationAttachments() {
  // One hook for all lists, created on first use. Other code sets it through the returned
  // reference; until then it is empty, and Refresh skips it.
  static std::function<std::vector<TPDFFileAttachment*>(TPDFCatalog&)> hook;
  return hook;
}

int32_t TPDFFileAttachmentList::IndexOf(const TPDFFileAttachment* attachment) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i] == attachment) return int32_t(i);
  return -1;
}

// FStandAlone owns the new attachment, while FItems holds plain pointers to whatever the list
// shows. With a catalog and no lock, the specification also enters the document's names; otherwise
// it stays in this list.
TPDFFileAttachment* TPDFFileAttachmentList::Add() {
  auto owned = std::make_unique<TPDFFileAttachment>();
  TPDFFileAttachment* attachment = owned.get();
  FStandAlone.push_back(std::move(owned));
  FItems.push_back(attachment);
  if (FCatalog && FLockCount == 0)
    if (TPDFDocumentNames* names = FCatalog->Names()) names->AddFileSpecification(attachment->FileSpecification());
  return attachment;
}

// Hands ownership to the caller where it can be had. The result is null for an unknown attachment,
// and also for one owned by neither the list nor a specification in the name tree; that one still
// leaves FItems.
std::unique_ptr<TPDFFileAttachment> TPDFFileAttachmentList::Extract(TPDFFileAttachment* attachment) {
  const int32_t index = IndexOf(attachment);
  if (index < 0) return nullptr;
  FItems.erase(FItems.begin() + index);
  // While the count is above zero, Add does not register anything with the catalog.
  ++FLockCount;
  std::unique_ptr<TPDFFileAttachment> result;
  for (auto it = FStandAlone.begin(); it != FStandAlone.end(); ++it)
    if (it->get() == attachment) {
      result = std::move(*it);
      FStandAlone.erase(it);
      break;
    }
  TPDFFileSpecification* specification = attachment->FileSpecification();
  if (FCatalog && specification)
    if (TPDFDocumentNames* names = FCatalog->Names()) {
      // Holding the result keeps the specification alive after the name tree has let go of it.
      TPDFRef<TPDFFileSpecification> kept = names->ExtractFileSpecification(specification);
      if (kept && !result) {
        // The wrapper leaves the Filespec and owns it from now on.
        result.reset(specification->FOwnedAttachment.release());
        // Reverses the ownership, so that the specification lives as long as the extracted
        // wrapper.
        if (result) result->FOwnedSpecification = kept;
      }
    }
  --FLockCount;
  return result;
}

void TPDFFileAttachmentList::Remove(TPDFFileAttachment* attachment) {
  // The attachment is destroyed when this goes out of scope, if Extract gave up ownership; the
  // caller's pointer is then no longer valid.
  std::unique_ptr<TPDFFileAttachment> gone = Extract(attachment);
}

void TPDFFileAttachmentList::Refresh() {
  ++FLockCount;
  FItems.clear();
  // Rebuilds the order as own items, name tree, annotations. An attachment made by Add can be in
  // the first two, and the IndexOf tests below keep it from being listed twice. They compare
  // pointers, which works because a specification returns the same wrapper each time.
  for (auto& owned : FStandAlone) FItems.push_back(owned.get());
  if (FCatalog) {
    if (TPDFDocumentNames* names = FCatalog->Names()) {
      TPDFEmbeddedFileSpecificationTree& tree = names->EmbeddedFileSpecifications();
      for (const QString& key : tree.Keys())
        if (TPDFFileSpecification* specification = tree.GetValue(key))
          if (TPDFFileAttachment* attachment = specification->Attachment(); attachment && IndexOf(attachment) < 0)
            FItems.push_back(attachment);
    }
    if (AnnotationAttachments())
      for (TPDFFileAttachment* attachment : AnnotationAttachments()(*FCatalog))
        if (attachment && IndexOf(attachment) < 0) FItems.push_back(attachment);
  }
  --FLockCount;
}

void PDFRegisterAttachmentClasses() {
  PDFRegisterObject(TPDFObjectFamily::ofModelType, TPDFFileSpecification::StaticClass());
  PDFRegisterObject(TPDFObjectFamily::ofModelType, TPDFFileSpecificationData::StaticClass());
}

// Removes the classes in the reverse order of their registration.
void PDFUnregisterAttachmentClasses() {
  PDFUnregisterObject(TPDFObjectFamily::ofModelType, TPDFFileSpecificationData::StaticClass());
  PDFUnregisterObject(TPDFObjectFamily::ofModelType, TPDFFileSpecification::StaticClass());
}

}  // namespace pdf

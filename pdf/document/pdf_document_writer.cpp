// Document writer: the file layout, object streams, cross-reference
// sections and the document's own entries.

#include "pdf/document/pdf_document_writer.h"

#include "pdf/core/pdf_crypto.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_outlines.h"
#include "pdf/document/pdf_page.h"

#include <QDateTime>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace pdf {

namespace {

// Small pieces gather in the buffer up to 4 MiB; a piece of 256 KiB or more goes out by itself.
constexpr size_t kFlushSize = size_t(4) << 20;
constexpr size_t kDirectWriteSize = size_t(256) << 10;
constexpr int32_t kObjectsPerObjectStream = 100;
// The largest offset that fits the ten digits of a row in a classic cross-reference table.
constexpr int64_t kLargestTableOffset = 9'999'999'999LL;

std::string NumberText(int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  return std::string(buffer, end);
}

// Metadata and embedded files are told apart because an encryption may treat them differently from
// other streams. A stream without "Type", or with another one, counts as an ordinary stream.
TPDFCryptTarget StreamTarget(const TPDFDictionary& dictionary) {
  std::string type;
  if (dictionary.TryGetString("Type", type)) {
    if (type == "Metadata") return TPDFCryptTarget::ctMetadata;
    if (type == "EmbeddedFile") return TPDFCryptTarget::ctEmbeddedFile;
  }
  return TPDFCryptTarget::ctStream;
}

std::string SaveDate() {
  return "D:" + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() + "Z";
}

}  // namespace

// --- Base writer ----------------------------------------------------------------------------

TPDFDocumentCustomWriter::TPDFDocumentCustomWriter(QIODevice* stream)
    : TPDFWriter(stream, false),
      FContext(std::make_unique<TPDFDocumentWritingContext>(this, &AllocateModel)),
      FHelper(std::make_unique<TPDFWriterHelper>(*FContext, nullptr)) {
  FEntries.reserve(1024);
}

TPDFDocumentCustomWriter::~TPDFDocumentCustomWriter() = default;

// Called back by the writing context when a model object needs a number. The number is the place
// in FEntries plus one, so the third entry is object 3 and sits at index 2. Only the number is
// given here; the body is made later, when the loop in Write reaches the entry. The bindings use
// emplace, so an earlier binding of the same source number stays.
int32_t TPDFDocumentCustomWriter::AllocateModel(void* writer, TPDFObject* object) {
  auto* self = static_cast<TPDFDocumentCustomWriter*>(writer);
  TEntry entry;
  entry.Model = object;
  self->FEntries.push_back(std::move(entry));
  const int32_t number = int32_t(self->FEntries.size());
  // References read from the file to the object's dictionary name the
  // object written (the first, when a page is listed twice).
  if (auto* page = dynamic_cast<TPDFPage*>(object); page && page->Dictionary() && page->Dictionary()->Number() > 0)
    self->FSourceNumbers.emplace(page->Dictionary()->Number(), number);
  // Outline items and actions written by their model keep what they read,
  // so references to the objects they were read from name them.
  if ((dynamic_cast<TPDFOutlineItem*>(object) || dynamic_cast<TPDFCustomAction*>(object)) &&
      PDFIsIntegerValid(object->Number()) && object->Number() > 0)
    self->FSourceNumbers.emplace(object->Number(), number);
  // So do form fields (a terminal field is also the widget its page lists).
  if (dynamic_cast<TPDFInteractiveFormField*>(object) && PDFIsIntegerValid(object->Number()) && object->Number() > 0)
    self->FSourceNumbers.emplace(object->Number(), number);
  return number;
}

// A null value reserves a number: the loop in Write passes over it, and whoever reserved it must
// emit the object and record its offset. A plain entry is neither enciphered nor packed into an
// object stream.
int32_t TPDFDocumentCustomWriter::RegisterValue(TPDFBase* value, bool plain) {
  TEntry entry;
  entry.Value = value;
  entry.Plain = plain;
  entry.Reserved = value == nullptr;
  FEntries.push_back(std::move(entry));
  return int32_t(FEntries.size());
}

// Gives a source object one written number however often it is referred to. Only the number is
// stored, and the object is looked up when its entry is written, so references that form a loop
// end here instead of recursing.
int32_t TPDFDocumentCustomWriter::RegisterSource(int32_t number) {
  auto it = FSourceNumbers.find(number);
  if (it != FSourceNumbers.end()) return it->second;
  TEntry entry;
  entry.Source = number;
  FEntries.push_back(std::move(entry));
  const int32_t result = int32_t(FEntries.size());
  FSourceNumbers.emplace(number, result);
  return result;
}

// The first binding wins; a later call for the same source number changes nothing.
void TPDFDocumentCustomWriter::BindSource(int32_t sourceNumber, int32_t number) {
  FSourceNumbers.emplace(sourceNumber, number);
}

bool TPDFDocumentCustomWriter::IsSourceBound(int32_t sourceNumber) const {
  return FSourceNumbers.count(sourceNumber) != 0;
}

int32_t TPDFDocumentCustomWriter::RegisterModel(TPDFObject* object) { return FHelper->RegisterIndirectObject(object); }

int32_t TPDFDocumentCustomWriter::MapSource(int32_t number) { return RegisterSource(number); }

// Answers -1 for a place holder that has not been written. Positions are known only after the
// object holding it has gone through WriteEntry.
int64_t TPDFDocumentCustomWriter::PlaceHolderOffset(const TPDFBase* placeHolder) const {
  auto found = FPlaceHolderOffsets.find(placeHolder);
  return found == FPlaceHolderOffsets.end() ? -1 : found->second;
}

// FPosition counts the bytes handed over, including those still in the buffer, so it is the offset
// of the next byte and can be recorded as an object's offset at any time.
void TPDFDocumentCustomWriter::Emit(std::string_view bytes) {
  // Large pieces (stream data) go out directly instead of through the buffer.
  if (bytes.size() >= kDirectWriteSize) {
    // The buffered bytes come before this piece in the file, so they must go out first.
    Flush();
    WriteBytes(bytes);
    FPosition += int64_t(bytes.size());
    return;
  }
  FBuffer.append(bytes);
  FPosition += int64_t(bytes.size());
  if (FBuffer.size() >= kFlushSize) Flush();
}

void TPDFDocumentCustomWriter::Flush() {
  if (FBuffer.empty()) return;
  WriteBytes(std::string_view(FBuffer));
  FBuffer.clear();
}

// Writes header, objects and cross-references in one forward pass, never going back to change
// bytes already out. Offsets are therefore gathered while objects are emitted, and the table that
// lists them comes last.
void TPDFDocumentCustomWriter::Write() {
  FBuffer.clear();
  FBuffer.reserve(kFlushSize + 65536);
  FObjectsOffsets.clear();
  FPacked.clear();
  FPackHeader.clear();
  FPackBody.clear();
  // Starting from the stream's own position keeps the recorded offsets true when the stream
  // already holds bytes.
  FPosition = Stream()->Position();
  FPlaceHolderOffsets.clear();
  Emit(GetHeader());
  // A comment line of bytes above 127 marks the file as binary for programs that would otherwise
  // treat it as text.
  Emit("\r\n%\xE2\xE3\xCF\xD3\r\n");
  RegisterObjects();
  // Writing an entry can register further entries through the references it contains, and a full
  // object stream adds one for itself. The size is therefore read again on each round, and the
  // loop ends when no new object turns up.
  for (size_t i = 0; i < FEntries.size(); ++i) {
    if (!FEntries[i].Reserved) WriteEntry(int32_t(i));
    DoProgress(int32_t(i) + 1);
  }
  // The last object stream is seldom full. It must go out before the offsets are sized, because it
  // takes a number of its own.
  FlushObjectStream();
  // The vector is indexed by object number and slot 0 is unused, hence the extra element. An
  // offset of 0 stands for an object that has no position of its own.
  FObjectsOffsets.resize(FEntries.size() + 1, 0);
  const int64_t largest = FObjectsOffsets.empty() ? 0 : *std::max_element(FObjectsOffsets.begin(), FObjectsOffsets.end());
  // Objects inside object streams can be found only through a cross-reference stream. Without them
  // the classic table is used as long as ten digits suffice: an offset of 10,000,000,000 needs
  // eleven and forces the stream.
  if (HasCrossReferences() && (FUseObjectStreams || largest > kLargestTableOffset || FPosition > kLargestTableOffset)) {
    const int32_t number = RegisterValue(nullptr);
    WriteCrossReferenceStream(number);
  } else {
    const int64_t tablePosition = FPosition;
    const int32_t count = int32_t(FEntries.size());
    if (HasCrossReferences()) {
      std::string table = "xref\r\n0 " + NumberText(count + 1) + "\r\n0000000000 65535 f\r\n";
      // Every row takes exactly 20 bytes, as the format demands: ten digits, a space, five digits,
      // a space, the letter and two bytes of line end.
      table.reserve(table.size() + size_t(count) * 20);
      char line[32];
      for (int32_t n = 1; n <= count; ++n) {
        std::snprintf(line, sizeof line, "%010lld 00000 n\r\n", static_cast<long long>(FObjectsOffsets[size_t(n)]));
        table += line;
      }
      Emit(table);
    }
    TPDFRef<TPDFDictionary> trailer(new TPDFDictionary());
    // No entry is written after this point, so the trailer may name only objects that already have
    // a number; a new one would be registered without ever getting a body.
    FillTrailer(*trailer);
    std::string text = "trailer\r\n";
    TPDFValueSerializer serializer(text, [this](int32_t n) { return MapSource(n); }, FMaxDepth);
    serializer.WriteValue(trailer.Get());
    text += "\r\n";
    if (HasCrossReferences()) text += "startxref\r\n" + NumberText(tablePosition);
    Emit(text);
  }
  Emit("\r\n%%EOF");
  Flush();
  DoProgress(-1);
}

// Appends a complete stream object body, from the dictionary to "endstream", to the text. The
// object header and "endobj" are left to the caller.
void TPDFDocumentCustomWriter::SerializeStream(std::string& out, int32_t number, const TPDFDictionary& dictionary,
                                               std::span<const uint8_t> data, bool canEncrypt) {
  TPDFValueSerializer serializer(out, [this](int32_t n) { return MapSource(n); }, FMaxDepth);
  serializer.Encryption = canEncrypt ? FEncryption.get() : nullptr;
  serializer.Number = number;
  std::vector<uint8_t> enciphered;
  // Enciphering comes before the dictionary is written because it can change the size, and
  // "Length" must give the size of the bytes stored. The vector lives outside the block since the
  // span points into it until the data are appended.
  if (canEncrypt && FEncryption) {
    enciphered = FEncryption->Encrypt(data, number, 0, StreamTarget(dictionary));
    data = enciphered;
  }
  out += "<<";
  for (const auto& [key, value] : dictionary.Entries()) {
    // The old "Length" may name another object or give the size before the data changed, so it is
    // left out and a direct number is written at the end.
    if (key == "Length" || serializer.IsDropped(value.Get())) continue;
    serializer.WriteName(key);
    out += ' ';
    serializer.WriteValue(value.Get());
  }
  out += "/Length ";
  serializer.WriteInteger(int64_t(data.size()));
  out += ">>\nstream\n";
  out.append(reinterpret_cast<const char*>(data.data()), data.size());
  out += "\nendstream";
}

// The part of SerializeStream up to the data, for data too large to copy. The caller must emit
// exactly the announced number of bytes right after it, then the closing keywords.
void TPDFDocumentCustomWriter::SerializeStreamHead(std::string& out, int32_t number, const TPDFDictionary& dictionary,
                                                   size_t length) {
  TPDFValueSerializer serializer(out, [this](int32_t n) { return MapSource(n); }, FMaxDepth);
  serializer.Encryption = FEncryption.get();
  serializer.Number = number;
  out += "<<";
  for (const auto& [key, value] : dictionary.Entries()) {
    if (key == "Length" || serializer.IsDropped(value.Get())) continue;
    serializer.WriteName(key);
    out += ' ';
    serializer.WriteValue(value.Get());
  }
  out += "/Length ";
  serializer.WriteInteger(int64_t(length));
  out += ">>\nstream\n";
}

// Writes one entry from one of three origins: an object looked up in the source, a model that
// makes its own value, or a value given directly. It then leaves by one of three ways: large
// stream data straight to the output, an object packed into the pending object stream, or a body
// with its own header and offset.
void TPDFDocumentCustomWriter::WriteEntry(int32_t index) {
  const int32_t number = index + 1;
  // A copy, not a reference: the model's Write and the serializer can register entries, which may
  // move the vector's elements. The holder below likewise keeps a freshly made value alive until
  // it is written.
  const TEntry entry = FEntries[size_t(index)];
  TPDFRef<TPDFBase> holder;
  const TPDFBase* value = nullptr;
  if (entry.Source) {
    holder = FindSource(entry.Source);
    value = holder.Get();
  } else if (entry.Model) {
    holder = entry.Model->Write(*FHelper);
    value = holder.Get();
  } else {
    value = entry.Value.Get();
  }
  std::string body;
  std::vector<std::pair<const TPDFBase*, size_t>> placeHolders;
  const TPDFWriterDictionary* made = dynamic_cast<const TPDFWriterDictionary*>(value);
  if (value && value->ObjectType() == otStream) {
    const auto* stream = static_cast<const TPDFStream*>(value);
    // Data that need no deciphering are written from the stream itself.
    std::vector<uint8_t> deciphered;
    std::span<const uint8_t> data = stream->Data();
    // Data enciphered in the source are deciphered first, because the object gets another number
    // here and the output may use another encryption or none.
    if (stream->EncryptionInfo() && !stream->Data().empty()) {
      deciphered = stream->DecryptedData();
      data = deciphered;
    }
    // Only data of 256 KiB or more that stay unenciphered take this way; smaller streams are cheap
    // to copy and enciphered ones need a new buffer anyway.
    if (stream->Dictionary() && (!FEncryption || entry.Plain) && data.size() >= kDirectWriteSize) {
      // Large data without enciphering: written from the stream, not copied into the body.
      SerializeStreamHead(body, number, *stream->Dictionary(), data.size());
      if (FObjectsOffsets.size() <= size_t(number)) FObjectsOffsets.resize(size_t(number) + 1, 0);
      // The offset is taken just before the object header is emitted, so it points at the first
      // digit of the object number.
      FObjectsOffsets[size_t(number)] = FPosition;
      Emit(NumberText(number) + " 0 obj\r\n");
      Emit(body);
      Emit(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
      // Data read from a mapping that could not be read whole are not the file's.
      stream->CheckSourceIntact();
      Emit("\nendstream\r\nendobj\r\n\r\n");
      return;
    }
    if (stream->Dictionary()) {
      SerializeStream(body, number, *stream->Dictionary(), data, !entry.Plain);
      stream->CheckSourceIntact();
    } else {
      // The number is already referred to elsewhere, so it still gets an object.
      body = "null";
    }
  } else if (made && made->HasStreamData()) {
    // A dictionary made by a model can carry stream data. They are enciphered only when both the
    // dictionary and the entry allow it.
    SerializeStream(body, number, *made, made->StreamData(), made->StreamDataCanEncrypt() && !entry.Plain);
  } else {
    TPDFValueSerializer serializer(body, [this](int32_t n) { return MapSource(n); }, FMaxDepth);
    const bool packed = FUseObjectStreams && !entry.Plain;
    // A packed object is not enciphered by itself, since the object stream around it is enciphered
    // as a whole.
    serializer.Encryption = entry.Plain || packed ? nullptr : FEncryption.get();
    serializer.Number = number;
    // An offset inside a compressed object stream is no position in the file, so place holders are
    // recorded only for objects written on their own.
    if (!packed) serializer.PlaceHolders = &placeHolders;
    serializer.WriteValue(value);
    if (packed) {
      if (FPacked.size() <= size_t(number)) FPacked.resize(size_t(number) + 1, {0, 0});
      // The pair is the number of the object stream and the index in it. The stream has no number
      // yet, so the third object waiting is stored as {-1, 2} and FlushObjectStream fills in the
      // first part.
      FPacked[size_t(number)] = {-1, int32_t(FPackHeader.size())};
      // The offset counts from the first packed body, not from the start of the stream, so it must
      // be taken before the body is appended.
      FPackHeader.emplace_back(number, int64_t(FPackBody.size()));
      FPackBody += body;
      FPackBody += '\n';
      if (int32_t(FPackHeader.size()) >= kObjectsPerObjectStream) FlushObjectStream();
      return;
    }
  }
  if (FObjectsOffsets.size() <= size_t(number)) FObjectsOffsets.resize(size_t(number) + 1, 0);
  FObjectsOffsets[size_t(number)] = FPosition;
  std::string head = NumberText(number) + " 0 obj\r\n";
  Emit(head);
  // Must stand between the two calls of Emit, because the serializer's offsets count from the
  // start of the body. With object 12 at position 5000 the header takes 10 bytes, so a place
  // holder at offset 40 of the body lies at 5050.
  for (const auto& [holder, offset] : placeHolders) FPlaceHolderOffsets[holder] = FPosition + int64_t(offset);
  Emit(body);
  Emit("\r\nendobj\r\n\r\n");
}

// Turns the waiting objects into one compressed object stream and empties the waiting lists. It
// runs whenever 100 objects have gathered and once more after the last entry; with nothing waiting
// it takes no number.
void TPDFDocumentCustomWriter::FlushObjectStream() {
  if (FPackHeader.empty()) return;
  const int32_t number = RegisterValue(nullptr);
  std::string header;
  // The stream starts with pairs of object number and offset. Objects 7 and 9 at offsets 0 and 15
  // give "7 0 9 15 ", which is 9 bytes long, so "First" becomes 9 and the bodies begin there.
  for (const auto& [member, offset] : FPackHeader) {
    header += NumberText(member);
    header += ' ';
    header += NumberText(offset);
    header += ' ';
  }
  for (const auto& [member, offset] : FPackHeader) {
    (void)offset;
    // Replaces the -1 left by WriteEntry, so that the cross-reference stream finds these objects.
    FPacked[size_t(member)].first = number;
  }
  std::string data = header + FPackBody;
  TPDFRef<TPDFDictionary> dictionary(new TPDFDictionary());
  dictionary->AddName("Type", "ObjStm");
  dictionary->Add("N", int32_t(FPackHeader.size()));
  dictionary->Add("First", int32_t(header.size()));
  dictionary->AddName("Filter", "FlateDecode");
  FPackHeader.clear();
  FPackBody.clear();
  const std::vector<uint8_t> deflated =
      PDFDeflate(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  std::string body;
  SerializeStream(body, number, *dictionary, deflated, true);
  // The number was reserved, so the loop in Write will not write this object; its offset has to be
  // recorded here.
  if (FObjectsOffsets.size() <= size_t(number)) FObjectsOffsets.resize(size_t(number) + 1, 0);
  FObjectsOffsets[size_t(number)] = FPosition;
  Emit(NumberText(number) + " 0 obj\r\n");
  Emit(body);
  Emit("\r\nendobj\r\n\r\n");
}

// Writes the cross-references as a stream object that also serves as the trailer. It lists itself
// too, so its own offset is recorded before the rows are built.
void TPDFDocumentCustomWriter::WriteCrossReferenceStream(int32_t number) {
  const int64_t position = FPosition;
  FObjectsOffsets.resize(size_t(number) + 1, 0);
  FObjectsOffsets[size_t(number)] = position;
  FPacked.resize(size_t(number) + 1, {0, 0});
  // This object comes last, so its position is the largest offset and sets the width of the middle
  // column. A position of 70,000 is still 1 after a shift by 16 bits and 0 after 24, which gives 3
  // bytes.
  int32_t width = 1;
  while (width < 8 && (position >> (8 * width)) != 0) ++width;
  std::vector<uint8_t> rows;
  rows.reserve((size_t(number) + 1) * size_t(width + 3));
  // Appends a number with its highest byte first, as the format wants: 70,000 in three bytes
  // becomes 1, 17, 112.
  auto put = [&](int64_t value, int32_t bytes) {
    for (int32_t b = bytes - 1; b >= 0; --b) rows.push_back(uint8_t(uint64_t(value) >> (8 * b)));
  };
  for (int32_t n = 0; n <= number; ++n) {
    // The first column tells the kind of row: 2 for an object in an object stream (stream number,
    // index), 1 for an object of its own (offset, generation 0), 0 for a free number. Row 0 heads
    // the free list and carries 65535, as in the classic table.
    if (n > 0 && FPacked[size_t(n)].first > 0) {
      put(2, 1);
      put(FPacked[size_t(n)].first, width);
      put(FPacked[size_t(n)].second, 2);
    } else if (n > 0 && FObjectsOffsets[size_t(n)] > 0) {
      put(1, 1);
      put(FObjectsOffsets[size_t(n)], width);
      put(0, 2);
    } else {
      put(0, 1);
      put(0, width);
      put(n == 0 ? 65535 : 0, 2);
    }
  }
  TPDFRef<TPDFDictionary> dictionary(new TPDFDictionary());
  dictionary->AddName("Type", "XRef");
  FillTrailer(*dictionary);
  // The stream has the highest number of the file, so "Size" is one more: number 57 gives 58.
  dictionary->Add("Size", number + 1);
  const int32_t widths[3] = {1, width, 2};
  dictionary->Add("W", std::span<const int32_t>(widths, 3));
  dictionary->AddName("Filter", "FlateDecode");
  std::string body;
  // Never enciphered: a reader needs these rows to find the encryption dictionary in the first
  // place.
  SerializeStream(body, number, *dictionary, PDFDeflate(rows), false);
  Emit(NumberText(number) + " 0 obj\r\n");
  Emit(body);
  Emit("\r\nendobj\r\n\r\nstartxref\r\n" + NumberText(position));
}

// --- Document writer ------------------------------------------------------------------------------

TPDFDocumentWriter::TPDFDocumentWriter(TPDFDocumentRepository& repository, TPDFPageList* pages, QIODevice* stream,
                                       const TPDFSaveOptions& options, TPDFDocumentSaveProgressEvent onProgress)
    : TPDFDocumentCustomWriter(stream),
      FRepository(repository),
      FPages(pages),
      FOptions(options),
      FOnProgress(std::move(onProgress)) {
  SetObjectStreams(options.ObjectStreams);
  // Bounds how deep nested values are followed, so that a deeply nested source cannot exhaust the
  // stack.
  SetMaxValueDepth(TPDFLimits::Default().MaxWrittenValueDepth);
}

void TPDFDocumentWriter::Write() {
  {
    // This lock ends with the block. Keeping it while the annotation locks are taken below would
    // reverse the order of locking and could block two threads for good.
    TPDFDocumentRepository::TLock lock(FRepository);
    if (!FRepository.Root()) return;
    if (!FPages) FPages = FRepository.ReadPageList();
  }
  // The annotations of the pages in memory keep still while they are
  // written: their read locks first, then the repository's, the order in
  // which appearance builders take them.
  FAnnotations.clear();
  if (FPages)
    for (int32_t i = 0; i < FPages->Count(); ++i) {
      TPDFPage* page = FPages->GetPage(i);
      // Only pages whose data and annotations are loaded already are asked; saving does not load
      // the others for this.
      TPDFPageData* data = page && page->HasData() ? page->Data() : nullptr;
      if (data && data->AnnotationsLoaded())
        data->ForEachAnnotation([&](TPDFCustomAnnotation* annotation) {
          if (annotation) FAnnotations.emplace_back(annotation);
        });
    }
  // The widgets of the form's fields too: writing a field asks its widget
  // what changed.
  std::vector<TPDFRef<TPDFCustomAnnotation>> locked = FAnnotations;
  if (auto* catalog = dynamic_cast<TPDFCatalog*>(FRepository.Catalog()))
    if (auto* form = dynamic_cast<TPDFInteractiveForm*>(catalog->Form()))
      for (TPDFInteractiveFormField* field : form->TerminalFields())
        if (TPDFCustomAnnotation* widget = field->Widget()) locked.emplace_back(widget);
  // One order by address for all the locks keeps two saves of the same document from waiting for
  // each other. Sorting also brings equal entries together, which the removal of duplicates needs,
  // as a widget can come from its page and from its field.
  std::sort(locked.begin(), locked.end(), [](const auto& a, const auto& b) { return a.Get() < b.Get(); });
  locked.erase(std::unique(locked.begin(), locked.end()), locked.end());
  // Declared after the list of references, so the locks are let go before the annotations that own
  // them can be freed.
  std::vector<std::unique_lock<std::recursive_mutex>> held;
  held.reserve(locked.size());
  for (const auto& annotation : locked) held.emplace_back(annotation->ReadLock());
  TPDFDocumentRepository::TLock lock(FRepository);
  // Asked again because the repository was unlocked in the meantime.
  if (!FRepository.Root()) return;
  // Both steps can throw and run before the first byte is emitted, so a refused save leaves the
  // stream untouched. The header and the trailer also rely on the encryption and the identifiers
  // prepared here.
  CollectSignatureFields();
  PrepareEncryption();
  TPDFDocumentCustomWriter::Write();
  // No save is finished from a file that could not be read whole while it
  // was written (or before): the output would hold zeros for its lost parts.
  if (const TPDFSharedBytes& file = FRepository.File()) file->CheckWhole();
}

TPDFBase* TPDFDocumentWriter::FindSource(int32_t number) { return FRepository.FindObject(number); }

// Translates a number of the source into a number of the output: -1 for a dropped signature field,
// 0 for an object to be written as null. Dropped and nulled numbers are checked before aliases and
// bindings, so they win over both. The encryption dictionary of the source is nulled too, since
// the output gets its own or none.
int32_t TPDFDocumentWriter::MapSource(int32_t number) {
  if (FDropped.count(number)) return -1;
  if (FNulled.count(number) || number == FSourceEncryptNumber) return 0;
  auto alias = FAliases.find(number);
  if (alias != FAliases.end()) return alias->second;
  if (!IsSourceBound(number)) {
    // Only objects that exist are written; the cross-reference streams and
    // object streams of the file are not objects of the document.
    TPDFBase* object = FRepository.FindObject(number);
    bool skip = !object || object->ObjectType() == otIndirectObject;
    if (object && object->ObjectType() == otStream) {
      std::string type;
      const TPDFDictionary* dictionary = static_cast<TPDFStream*>(object)->Dictionary();
      if (dictionary && dictionary->TryGetString("Type", type) && (type == "XRef" || type == "ObjStm")) skip = true;
    }
    if (skip) {
      // Remembered, so that further references to the number are answered without another lookup.
      FNulled.insert(number);
      return 0;
    }
    // A model object given a number of the document (a font or form made in
    // memory) writes itself.
    if (auto* model = dynamic_cast<TPDFObject*>(object)) {
      const int32_t written = RegisterModel(model);
      // Once bound, the number skips this block on the next call, and RegisterSource answers the
      // same written number.
      BindSource(number, written);
      return written;
    }
  }
  return RegisterSource(number);
}

// Settles the two file identifiers and the encryption of the output. The first identifier is kept
// from the source when it has one, because it stays with a document through its saves, while the
// second is new on each save. The first must be known before an encryption is created, as it is
// passed to it.
void TPDFDocumentWriter::PrepareEncryption() {
  TPDFArray* id = FRepository.IDArray();
  TPDFString* first = nullptr;
  if (id && id->Count() > 0 && id->TryGetString(0, first) && first && !first->Value().empty()) {
    FFirstID = first->Value();
  }
  // Hashes 16 random bytes together with the time and the object count, giving an identifier of 16
  // bytes.
  auto fresh = [&] {
    TPDFByteArray seed = TPDFCrypto::RandomBytes(16);
    const std::string stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString() +
                              NumberText(FRepository.ObjectCount());
    seed.insert(seed.end(), stamp.begin(), stamp.end());
    const TPDFByteArray digest = TPDFCrypto::MD5(seed);
    return std::string(digest.begin(), digest.end());
  };
  if (FFirstID.empty()) FFirstID = fresh();
  FSecondID = fresh();
  if (TPDFDictionary* trailer = FRepository.Trailer()) {
    TPDFBase* value = trailer->GetValue("Encrypt");
    // Kept for MapSource. An "Encrypt" dictionary written directly in the trailer has no number
    // that could be referred to.
    if (value && value->ObjectType() == otIndirectReference) FSourceEncryptNumber = value->Number();
  }
  // New security settings come first, then the encryption of the source unless decryption was
  // asked for; in the remaining cases the output is not encrypted.
  if (FOptions.Security.Enabled) {
    SetEncryption(TPDFWriterEncryption::Create(FOptions.Security, TPDFByteArray(FFirstID.begin(), FFirstID.end())));
  } else if (!FOptions.Decrypt && FRepository.EncryptDictionary() && FRepository.EncryptionInfo()) {
    auto kept = TPDFWriterEncryption::Keep(*FRepository.EncryptDictionary(), FRepository.EncryptionInfo());
    // Failing is preferred to silently writing a protected document without its protection.
    if (!kept) throw EPDFEncryptionException(QStringLiteral("The encryption of the document cannot be kept"));
    SetEncryption(std::move(kept));
  }
}

// Walks the form's field tree and gathers the signed signature fields, with their direct kids, in
// FDropped. When some are found and their removal was not allowed, the save ends with an error.
// Signature fields that are still unsigned stay in the document.
void TPDFDocumentWriter::CollectSignatureFields() {
  TPDFDictionary* catalog = FRepository.Root();
  TPDFDictionary* form = catalog ? FRepository.ResolveDictionary(catalog->GetValue("AcroForm")) : nullptr;
  TPDFArray* fields = form ? dynamic_cast<TPDFArray*>(FRepository.Resolve(form->GetValue("Fields"))) : nullptr;
  if (!fields) return;
  std::unordered_set<int32_t> visited;
  const int32_t maxDepth = TPDFLimits::Default().MaxPageTreeDepth;
  std::function<void(TPDFArray*, const std::string&, int32_t)> walk = [&](TPDFArray* kids, const std::string& type,
                                                                            int32_t depth) {
    if (!kids || depth > maxDepth) return;
    TPDFRef<TPDFArray> keep(kids);
    for (int32_t i = 0; i < kids->Count(); ++i) {
      TPDFBase* element = kids->GetElement(i);
      if (!element || element->ObjectType() != otIndirectReference) continue;
      const int32_t number = element->Number();
      // A field reached a second time is skipped, which also ends loops among "Kids"; the depth
      // limit bounds long chains.
      if (!visited.insert(number).second) continue;
      TPDFDictionary* field = FRepository.ResolveDictionary(element);
      if (!field) continue;
      TPDFRef<TPDFDictionary> keepField(field);
      // The field type is inherited: a kid without "FT" below a parent with "Sig" is a signature
      // field as well. TryGetString overrides it when the field names its own.
      std::string fieldType = type;
      field->TryGetString("FT", fieldType);
      TPDFArray* children = dynamic_cast<TPDFArray*>(FRepository.Resolve(field->GetValue("Kids")));
      // The signature is "V", else a dictionary under the field's "Contents"
      // (read as its signature all the same). One made in this save (its
      // "Contents" still reserved space) stays.
      TPDFBase* value = field->GetValue("V");
      if (!value && FRepository.ResolveDictionary(field->GetValue("Contents"))) value = field->GetValue("Contents");
      TPDFDictionary* signature = FRepository.ResolveDictionary(value);
      const bool made = signature && dynamic_cast<TPDFPlaceHolder*>(signature->GetValue("Contents"));
      if (fieldType == "Sig" && value && !made) {
        // References to these numbers then get -1 from MapSource. The kids are the field's
        // widgets, which pages refer to as well, so they must go with it.
        FDropped.insert(number);
        if (children) {
          for (int32_t k = 0; k < children->Count(); ++k) {
            TPDFBase* child = children->GetElement(k);
            if (child && child->ObjectType() == otIndirectReference) FDropped.insert(child->Number());
          }
        }
        continue;
      }
      walk(children, fieldType, depth + 1);
    }
  };
  walk(fields, std::string(), 0);
  if (!FDropped.empty() && !FOptions.AllowSignatureRemoval) {
    FDropped.clear();
    throw EPDFException(QStringLiteral(
        "The document has a digital signature and cannot be saved. To remove the signature and save the document, "
        "call the method again and pass True for the AAllowSignatureRemoval parameter."));
  }
}

// Copies the entries into a new dictionary, so the one in the repository keeps its values.
// "CreationDate" is added only when absent, while "ModDate" takes the time of this save on every
// call.
TPDFRef<TPDFDictionary> TPDFDocumentWriter::MakeInfo() {
  TPDFRef<TPDFDictionary> info(new TPDFDictionary());
  TPDFDictionary* trailer = FRepository.Trailer();
  TPDFDictionary* source = trailer ? FRepository.ResolveDictionary(trailer->GetValue("Info")) : nullptr;
  if (source) {
    for (const auto& [key, value] : source->Entries()) info->Add(key, value.Get());
  }
  const std::string now = FOptions.ModificationDate.empty() ? SaveDate() : FOptions.ModificationDate;
  if (!info->Contains("CreationDate")) info->Add("CreationDate", TPDFRef<TPDFBase>(new TPDFString(now)));
  info->Add("ModDate", TPDFRef<TPDFBase>(new TPDFString(now)));
  return info;
}

// Registers what must be written from memory and fixes what the old numbers of root, page tree and
// information now mean. All of this has to happen before the first entry is written, since a
// reference met earlier would have its source object copied as read.
void TPDFDocumentWriter::RegisterObjects() {
  TPDFDictionary* catalog = FRepository.Root();
  // An annotation read from the file whose appearance was drawn in memory,
  // or whose entries changed, writes itself (its entries as read, the
  // changes of the model) in place of its dictionary; widgets go with their
  // fields.
  for (const auto& annotation : FAnnotations) {
    const int32_t number = annotation->Number();
    if (!annotation->RawDictionary() || annotation->FieldObject() || number <= 0 || !PDFIsIntegerValid(number) ||
        IsSourceBound(number) || !annotation->ChangedSinceReading())
      continue;
    BindSource(number, RegisterModel(annotation.Get()));
  }
  // The catalog writes itself when it is the model of this root and owns
  // the page list saved; otherwise its entries are written as read.
  auto* model = dynamic_cast<TPDFCatalog*>(FRepository.Catalog());
  if (model && (model->Dictionary() != catalog || model->Pages() != FPages.Get())) model = nullptr;
  TPDFRef<TPDFDictionary> root;
  if (model) {
    FRootNumber = RegisterModel(model);
  } else {
    root.Reset(new TPDFDictionary());
    for (const auto& [key, value] : catalog->Entries()) {
      // The old "Pages" is left out because the new tree takes its place below, once it has a
      // number.
      if (key != "Pages") root->Add(key, value.Get());
    }
    FRootNumber = RegisterValue(root.Get());
  }
  // A reference to the old catalog leads to the new one, so the old dictionary is not written
  // beside it.
  if (FRepository.RootNumber() > 0) FAliases[FRepository.RootNumber()] = FRootNumber;
  // The page list and its pages write themselves (one "Pages" node whose
  // pages carry what they inherited); each page is written in place of the
  // dictionary it was read from.
  const int32_t treeNumber = RegisterModel(FPages.Get());
  if (root) root->Add("Pages", TPDFRef<TPDFBase>(new TPDFWriterReference(treeNumber)));
  // Registering a page binds the number of its dictionary in AllocateModel. Links and destinations
  // that name the page then reach the page written here, not a second copy.
  for (int32_t i = 0; i < FPages->Count(); ++i) RegisterModel(FPages->GetPage(i));

  // The nodes of the tree as read all become the new root; pages of the
  // tree that the list no longer has are written as null where referred to.
  std::unordered_set<int32_t> listed;
  for (int32_t i = 0; i < FPages->Count(); ++i) {
    if (TPDFDictionary* d = FPages->GetPage(i)->Dictionary()) listed.insert(d->Number());
  }
  std::unordered_set<int32_t> visited;
  std::function<void(TPDFBase*, int32_t)> walk = [&](TPDFBase* value, int32_t depth) {
    if (!value || value->ObjectType() != otIndirectReference || depth > TPDFLimits::Default().MaxPageTreeDepth) return;
    const int32_t number = value->Number();
    // Ends loops in a damaged tree, where a node may list one of its ancestors.
    if (!visited.insert(number).second) return;
    TPDFDictionary* node = FRepository.ResolveDictionary(value);
    if (!node) return;
    TPDFRef<TPDFDictionary> keep(node);
    TPDFArray* kids = dynamic_cast<TPDFArray*>(FRepository.Resolve(node->GetValue("Kids")));
    // Without "Kids" the node is a page: one still in the list is already bound, the others are
    // nulled.
    if (!kids) {
      if (!listed.count(number)) FNulled.insert(number);
      return;
    }
    // If nodes 3 and 8 of the old tree are nested, both numbers now lead to the single new root,
    // so a "Parent" naming either stays valid.
    if (!IsSourceBound(number)) FAliases[number] = treeNumber;
    TPDFRef<TPDFArray> keepKids(kids);
    for (int32_t i = 0; i < kids->Count(); ++i) walk(kids->GetElement(i), depth + 1);
  };
  walk(catalog->GetValue("Pages"), 0);

  if (FOptions.Information) {
    FInfoNumber = RegisterModel(FOptions.Information);
  } else {
    TPDFRef<TPDFDictionary> info = MakeInfo();
    FInfoNumber = RegisterValue(info.Get());
  }
  // An "Info" naming an object of the document (the page tree, say) leaves it as it is.
  if (FRepository.InfoNumber() > 0 && !FAliases.count(FRepository.InfoNumber()) &&
      !IsSourceBound(FRepository.InfoNumber()))
    FAliases[FRepository.InfoNumber()] = FInfoNumber;
  // Registered as plain because a reader needs this dictionary to derive the key, so its strings
  // can be neither enciphered nor put inside an enciphered object stream.
  if (Encryption()) FEncryptNumber = RegisterValue(const_cast<TPDFDictionary*>(&Encryption()->Dictionary()), true);
}

std::string TPDFDocumentWriter::GetHeader() const {
  // A file read as PDF 2.0 stays 2.0 (the version record ends at 1.7).
  if (const TPDFSharedBytes& file = FRepository.File()) {
    const std::string_view head(reinterpret_cast<const char*>(file->data()), std::min<size_t>(file->size(), 1024));
    if (head.find("%PDF-2.0") != std::string_view::npos) return "%PDF-2.0";
  }
  // The number is the minor version, raised to what the output uses: object streams came with 1.5,
  // so a 1.4 document saved with them gets "%PDF-1.5". The encryption can raise it further.
  int32_t minor = int32_t(FRepository.Version());
  if (UsesObjectStreams()) minor = std::max(minor, 5);
  if (Encryption()) minor = std::max(minor, Encryption()->MinorVersion());
  return "%PDF-1." + NumberText(std::clamp(minor, 0, 7));
}

// Fills both the classic trailer and the dictionary of the cross-reference stream. The references
// carry numbers of the output; "Info" and "Encrypt" appear only when such an object was
// registered.
void TPDFDocumentWriter::FillTrailer(TPDFDictionary& trailer) {
  trailer.Add("Size", WrittenObjectCount() + 1);
  trailer.Add("Root", TPDFRef<TPDFBase>(new TPDFWriterReference(FRootNumber)));
  if (FInfoNumber > 0) trailer.Add("Info", TPDFRef<TPDFBase>(new TPDFWriterReference(FInfoNumber)));
  if (FEncryptNumber > 0) trailer.Add("Encrypt", TPDFRef<TPDFBase>(new TPDFWriterReference(FEncryptNumber)));
  TPDFRef<TPDFArray> id(new TPDFArray());
  id->Add(TPDFRef<TPDFBase>(new TPDFSpecialBytes(std::vector<uint8_t>(FFirstID.begin(), FFirstID.end()))));
  id->Add(TPDFRef<TPDFBase>(new TPDFSpecialBytes(std::vector<uint8_t>(FSecondID.begin(), FSecondID.end()))));
  trailer.Add("ID", id.Get());
}

void TPDFDocumentWriter::DoProgress(int32_t count) {
  if (!FOnProgress) return;
  // The count of registered objects grows while references are followed, so the larger of it and
  // the repository's count is taken as an estimate. The lower bound of 1 keeps the division valid.
  const int64_t total = std::max<int64_t>({int64_t(WrittenObjectCount()), int64_t(FRepository.ObjectCount()), 1});
  // -1: the file is complete (the repository may hold more objects than were written).
  const int32_t percent =
      count < 0 ? 100 : int32_t(std::min<int64_t>(100, (int64_t(count) * 100 + total / 2) / total));
  // A growing total can make the share fall, so only a rise is reported and the listener never
  // sees progress go back.
  if (percent <= FCurrentProgress) return;
  FCurrentProgress = percent;
  FOnProgress(percent);
}

void TPDFDocumentWriter::SaveToStream(TPDFDocumentRepository& repository, TPDFPageList* pages, QIODevice* stream,
                                      const TPDFSaveOptions& options, const TPDFDocumentSaveProgressEvent& onProgress) {
  if (!stream || !stream->isWritable()) throw EPDFException(QStringLiteral("The stream cannot be written"));
  TPDFDocumentWriter writer(repository, pages, stream, options, onProgress);
  writer.Write();
}

void TPDFDocumentWriter::SaveToFile(TPDFDocumentRepository& repository, TPDFPageList* pages, const QString& fileName,
                                    const TPDFSaveOptions& options, const TPDFDocumentSaveProgressEvent& onProgress) {
  // Left before the file is opened, so an existing file of that name is not replaced by an empty
  // one.
  if (!repository.Root()) return;
  // QSaveFile writes to a temporary file and puts it in place of the target only on commit, so a
  // failed save keeps the old file.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) {
    throw EPDFException(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
  }
  try {
    TPDFDocumentWriter writer(repository, pages, &file, options, onProgress);
    writer.Write();
  } catch (...) {
    // Discards the temporary file, then passes the error on to the caller.
    file.cancelWriting();
    throw;
  }
  // Write errors that were held back, such as a full disk, can surface only here, so the result
  // has to be checked.
  if (!file.commit()) {
    throw EPDFException(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
  }
}

}  // namespace pdf

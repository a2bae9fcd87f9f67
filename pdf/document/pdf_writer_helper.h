#pragma once
// What model objects write themselves into: writer arrays and dictionaries
// bound to a helper that numbers indirect objects through the writer
// context, wraps plain values as indirect objects and compresses stream
// data; and the serializer that turns values into PDF syntax, renumbering
// the references of objects read from a file on the way.

#include "pdf/core/pdf_encryption_info.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/document/pdf_deferred_object.h"
#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_writing_context.h"

#include <functional>
#include <map>
#include <unordered_map>
#include <string>
#include <vector>

namespace pdf {

class TPDFWriterHelper;
class TPDFCustomColorSpace;
class TPDFCustomEncoding;
class TPDFCustomTree;
class TPDFCommandList;
class TPDFDestinationInfo;
class TPDFResources;
class TPDFSoftMask;
struct TPDFColor;

// A reference whose number is already one of the file being written (made
// by the helper); references read from a file are renumbered instead.
class TPDFWriterReference : public TPDFReference {
 public:
  explicit TPDFWriterReference(int32_t number) : TPDFReference(number, 0) {}
};

// A plain value written as an indirect object of its own.
class TPDFWriterDataObject : public TPDFObject {
 public:
  explicit TPDFWriterDataObject(TPDFBase* data) : FData(data) { SetNumber(0); }
  TPDFRef<TPDFBase> Write(TPDFWriterHelper&) override { return FData; }
  TPDFBase* Data() const noexcept { return FData.Get(); }

 private:
  TPDFRef<TPDFBase> FData;
};

class TPDFWriterArray : public TPDFArray {
 public:
  explicit TPDFWriterArray(TPDFWriterHelper* helper) : FHelper(helper) {}
  using TPDFArray::AddReference;
  // A reference to a new indirect object holding the value (0 for nullptr).
  void AddReference(TPDFBase* data);
  // A reference with the registered number of the object (0 for nullptr).
  void AddReference(TPDFObject* object);

 private:
  TPDFWriterHelper* FHelper;
};

class TPDFWriterDictionary : public TPDFDictionary {
 public:
  explicit TPDFWriterDictionary(TPDFWriterHelper* helper) : FHelper(helper) {}
  using TPDFDictionary::Add;
  using TPDFDictionary::AddReference;
  // Nothing for nullptr or an empty list.
  void Add(const std::string& key, const QStringList& list);
  // The named object list (a resource category) inline, when it has entries.
  void Add(const std::string& key, TPDFObjectList<void>* list);
  // The colour space's name (a device space) or a reference to its array.
  void Add(const std::string& key, TPDFCustomColorSpace* colorSpace);
  // The components as reals; nothing for the null colour or no components.
  void Add(const std::string& key, const TPDFColor& color);
  // The destination's array or its (mapped) name.
  void Add(const std::string& key, TPDFDestinationInfo* destinationInfo);
  // "None" for an empty mask, else a reference to the mask.
  void Add(const std::string& key, TPDFSoftMask* mask);
  // A predefined encoding's name, else a reference to its dictionary.
  void Add(const std::string& key, TPDFCustomEncoding* encoding);
  // The tree as one node ("Names" pairs); nothing for an empty tree.
  void AddInline(const std::string& key, TPDFCustomTree& tree);
  void AddInline(const std::string& key, TPDFObject* object);
  void AddNameOrReference(const std::string& key, TPDFObject* object);
  void AddReference(const std::string& key, TPDFBase* data);
  void AddReference(const std::string& key, TPDFObject* object);
  // A reference to a new stream holding the bytes; nothing for empty bytes
  // when `skipIfNull`.
  void AddReference(const std::string& key, const std::vector<uint8_t>& data, bool skipIfNull) override;
  void SetStreamData(const std::vector<uint8_t>& data) { SetStreamData(data, true, true); }
  // Deflated (and "Filter" FlateDecode) unless `canCompress` is false or a
  // "Filter" is there; "Length" is set when written. Data that may not be
  // enciphered is written as it is in an encrypted file too.
  void SetStreamData(const std::vector<uint8_t>& data, bool canCompress, bool canEncrypt);
  void SetTextJustify(int32_t justify) { TPDFDictionary::Add("Q", justify); }
  // "DA": the commands' content-stream bytes (names mapped by the helper's
  // context) as a byte string; nothing without commands.
  void SetAppearance(TPDFResources* resources, const TPDFCommandList* commands);
  bool HasStreamData() const noexcept { return FHasStreamData; }
  const std::vector<uint8_t>& StreamData() const noexcept { return FStreamData; }
  bool StreamDataCanEncrypt() const noexcept { return FStreamDataCanEncrypt; }

 private:
  TPDFWriterHelper* FHelper;
  std::vector<uint8_t> FStreamData;
  bool FHasStreamData = false;
  bool FStreamDataCanEncrypt = true;
};

class TPDFWriterHelper {
 public:
  TPDFWriterHelper(IPDFWriterContext& context, TPDFEncryptionInfoPtr encryptionInfo);
  TPDFWriterHelper();
  TPDFWriterHelper(const TPDFWriterHelper&) = delete;
  TPDFWriterHelper& operator=(const TPDFWriterHelper&) = delete;

  TPDFRef<TPDFWriterArray> CreateArray() { return TPDFRef<TPDFWriterArray>(new TPDFWriterArray(this)); }
  TPDFRef<TPDFWriterDictionary> CreateDictionary() {
    return TPDFRef<TPDFWriterDictionary>(new TPDFWriterDictionary(this));
  }
  // The value wrapped as an unnumbered indirect object, kept by the helper.
  TPDFObject* CreateIndirectObject(TPDFBase* data);
  TPDFObject* CreateStream(const std::vector<uint8_t>& data);
  TPDFObject* CreateStream(TPDFWriterDictionary* dictionary, const std::vector<uint8_t>& data);
  // -1 for nullptr, else the context's number for the object.
  int32_t RegisterIndirectObject(TPDFObject* object);
  // The object's written value when it is a name, else a reference to it.
  TPDFRef<TPDFBase> GetNameOrReference(TPDFObject* object);
  // A colour space as an entry: the name of a space written as one name
  // (a device space), else a reference to an indirect object holding its
  // array (one per space and helper); nullptr for nullptr.
  TPDFRef<TPDFBase> PrepareToWrite(TPDFCustomColorSpace* colorSpace);
  // A colour space as an inline image writes it: short family names,
  // written without a context; the space's inline flag is cleared again
  // also when writing throws.
  static TPDFRef<TPDFBase> WriteInlineColorSpace(TPDFCustomColorSpace* colorSpace);
  std::string GetFontName(const std::string& name) { return FContext->GetFontName(name); }
  std::string GetDestinationName(const std::string& name) { return FContext->GetDestinationName(name); }
  IPDFWriterContext& Context() const { return *FContext; }
  bool EncryptMetadata() const { return FEncryptionInfo && FEncryptionInfo->GetEncryptMetadata(); }

 private:
  IPDFWriterContext* FContext;
  TPDFEncryptionInfoPtr FEncryptionInfo;
  std::vector<TPDFRef<TPDFObject>> FTemporaryObjects;
  std::unordered_map<const TPDFCustomColorSpace*, TPDFObject*> FColorSpaceObjects;
};

// Deflates bytes with zlib's default level.
std::vector<uint8_t> PDFDeflate(std::span<const uint8_t> data);

// PDF syntax of values into a byte string. References read from a file go
// through `MapReference` (source number to the number written; 0 writes
// "null", -1 leaves the element out of its array or dictionary); writer
// references are written as they are. Strings and byte strings are
// enciphered for `Number` when encryption is set.
class TPDFValueSerializer {
 public:
  using TMapReference = std::function<int32_t(int32_t sourceNumber)>;
  TPDFValueSerializer(std::string& out, TMapReference mapReference, int32_t maxDepth)
      : FOut(out), FMapReference(std::move(mapReference)), FMaxDepth(maxDepth) {}

  IPDFEncryptionInfo* Encryption = nullptr;
  int32_t Number = 0;
  // Where each placeholder (TPDFPlaceHolder, written raw) starts in the output
  // text; not recorded when null.
  std::vector<std::pair<const TPDFBase*, size_t>>* PlaceHolders = nullptr;

  void WriteValue(const TPDFBase* value) { WriteValue(value, 0); }
  void WriteInteger(int64_t value);
  void WriteName(std::string_view name);
  void WriteStringBytes(std::string_view bytes, bool encrypt);
  // The element that a reference stands for would be left out.
  bool IsDropped(const TPDFBase* value) const;

 private:
  void WriteValue(const TPDFBase* value, int32_t depth);
  std::string& FOut;
  TMapReference FMapReference;
  int32_t FMaxDepth;
};

// Each entry's value as PDF syntax (references by their numbers): what two
// writings of one model are compared by.
using TPDFEntryBytes = std::map<std::string, std::string>;
TPDFEntryBytes PDFEntryBytes(const TPDFDictionary& entries);
// The keys whose value differs between two writings, or that only one has.
std::vector<std::string> PDFChangedEntryKeys(const TPDFEntryBytes& before, const TPDFEntryBytes& after);
// Writes over `out` (the entries as read) the value of each key of `keys`
// from `model`, and removes the keys the model does not write.
void PDFReplaceEntries(TPDFDictionary& out, const TPDFDictionary& model, const std::vector<std::string>& keys);

}  // namespace pdf

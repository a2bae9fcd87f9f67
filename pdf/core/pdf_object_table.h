#pragma once
// The least object table of an opened file: one entry per object number (an
// offset in the file, or an object stream and index), each object parsed on
// first use and kept. Reading the file structure, the security handler and
// the rescan of damaged files meet here; the document repository grows from it.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_encryption_info.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_repository_base.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pdf {

class TPDFDocumentReader;
class TPDFStructureParser;

class TPDFObjectTable : public TPDFCustomRepository {
 public:
  // The limits bound what the file may ask for (the budget of decoded bytes
  // among them); they are copied.
  explicit TPDFObjectTable(TPDFSharedBytes file, const TPDFLimits& limits = TPDFLimits::Default());
  // The bounds this table applies (its own copy).
  const TPDFLimits& Limits() const noexcept { return FLimits; }
  ~TPDFObjectTable() override;

  // Reads version, "startxref" and every cross-reference section (newest
  // first); then makes the security handler from the newest trailer's
  // "Encrypt" (wherever that object is listed); then checks the catalog.
  // When any of it fails (other than a wrong password or an unusable
  // security handler) the whole file is rescanned. Throws EPDFException with
  // the engine's message when the file cannot be read.
  void Open(const QString& password = QString());
  // Builds the object table by scanning the whole file, without reading the
  // cross-reference sections (for a file whose catalog could not be read
  // through them). Throws like Open.
  void OpenRecovered(const QString& password = QString());

  // What the reading repaired or left out, in the order it happened (for
  // example an "Encrypt" entry that cannot be used, or a spent budget of
  // decoded bytes). Each text once.
  const QStringList& Messages() const { return FMessages; }
  void AddMessage(const QString& text);

  // --- Entries ---
  // Stores the entry unless the number already has one (the newest section
  // is read first, so it decides). False when the entry was not stored. The
  // one exception: while a hybrid file's "XRefStm" is read, its entries take
  // the place of free entries of the classic table of the same section.
  bool AddEntry(int32_t number, TPDFRef<TPDFReference> entry);
  // Stores the entry in place of any earlier one (the rescan).
  void ReplaceEntry(int32_t number, TPDFRef<TPDFReference> entry);
  // An object inside object stream `streamNumber` at `index`.
  bool AddStreamElement(int32_t number, int32_t streamNumber, int32_t index);
  // The entry of a number, or nullptr.
  TPDFReference* Entry(int32_t number) const;
  // The numbers of the objects in use, ascending.
  std::vector<int32_t> InUseNumbers() const;
  // The largest object number with an entry (-1: none).
  int32_t MaxEntryNumber() const { return FMaxObjectNumber; }
  // Drops every entry and parsed object except the object-stream entries.
  void RemoveCorruptedObjects();

  // --- The store operations, on the same entries FindObject reads ---
  // Stores an object under the number as if it had been parsed there; a
  // taken number is replaced only when `canReplace` (else the object is
  // released once). Numbers outside the limits are refused the same way.
  void Add(int32_t number, TPDFReferencedObject* object, bool canReplace) override;
  void Remove(int32_t number) override;
  // Drops every entry, parsed object and model object.
  void Clear() override;
  int32_t Count() const override { return static_cast<int32_t>(FEntries.size()); }
  // The largest number taken: an entry's, or one that a reference read from
  // the file names (a number the file leaves free may still be named by a
  // reference parsed later: new objects are numbered above this, so that no
  // reference of the file comes to name one of them).
  int32_t MaxObjectNumber() const override { return std::max(FMaxObjectNumber, FMaxReferencedNumber); }
  // Notes the number of a reference read from the file; false when the
  // number holds an object added in memory, where the file holds none: the
  // reference then names a missing object and reads as null.
  bool NoteReadReference(int32_t number);

  // --- Model objects ---
  // The model object built from the object of a number (kept in the same
  // entry as the parsed object), or nullptr.
  TPDFBase* ResolvedObject(int32_t number) const;
  // Keeps a model object in the entry of a number that has one; false when
  // the number has no entry. The parsed object stays what FindObject answers.
  bool StoreResolvedObject(int32_t number, TPDFBase* object);

  // The dictionary every parser bound to this table makes: a plain one here;
  // the document repository makes dictionaries that resolve references.
  virtual TPDFRef<TPDFDictionary> CreateDictionary();

  // --- Objects ---
  // The object of a number, parsed on first use; nullptr when there is none
  // or it cannot be read (also while it is being resolved: cycles end here).
  TPDFBase* FindObject(int32_t number) override;
  // The object itself for a reference, the argument otherwise.
  TPDFBase* Resolve(TPDFBase* object);
  TPDFDictionary* ResolveDictionary(TPDFBase* object);
  // The integer value of an indirect "Length" object.
  bool TryGetLength(int32_t number, int64_t& value);
  // Resolves every object in use and decodes every stream.
  struct TWalkCounts {
    int64_t Objects = 0;
    int64_t Unreadable = 0;
    int64_t Streams = 0;
    int64_t DecodedBytes = 0;
  };
  TWalkCounts Walk();

  // --- Document level ---
  TPDFEncryptionInfoPtr EncryptionInfo() const { return FEncryptionInfo; }
  // The newest trailer dictionary (or the one the rescan found).
  TPDFDictionary* Trailer() const { return FTrailer.Get(); }
  TPDFDictionary* EncryptDictionary() const { return FEncryptDictionary.Get(); }
  TPDFArray* IDArray() const { return FID.Get(); }
  int32_t RootNumber() const { return FRootNumber; }
  int32_t InfoNumber() const { return FInfoNumber; }
  // The catalog: the object "Root" names, or a direct dictionary there.
  TPDFDictionary* Root() {
    if (FRootNumber > 0) return ResolveDictionary(FindObject(FRootNumber));
    return FDirectRoot.Get();
  }
  TPDFVersion Version() const { return FVersion; }
  // True when the object table was rebuilt by the rescan.
  bool Recovered() const { return FRecovered; }
  const TPDFSharedBytes& File() const { return FFile; }
  TPDFDocumentReader& Reader() { return *FReader; }
  // The table as the store that stream filters resolve indirect parameters through.
  TPDFCustomRepository* Repository() { return this; }

  // Marks the object of a cross-reference stream: it is never deciphered.
  void MarkCrossReferenceStream(int32_t number) { FPlainNumbers.insert(number); }

  // Takes Root, Info, ID and (when none yet) Encrypt of a trailer; the first
  // trailer read keeps its values. Nothing is resolved here: "Encrypt" is
  // looked up once every section is read.
  void TakeTrailer(TPDFDictionary* trailer, bool replace);
  // The link that the streams of this table keep to it.
  const TPDFStreamOwnerPtr& StreamOwner() const { return FStreamOwner; }
  // The catalog when the trailer holds it as a direct dictionary.
  TPDFDictionary* DirectRoot() const { return FDirectRoot.Get(); }

 protected:
  // The parser of one indirect object: deciphering for an encrypted document.
  virtual std::unique_ptr<TPDFStructureParser> CreateParser(int32_t number, int32_t generation);
  // The object of a number stored inside an object stream.
  virtual TPDFRef<TPDFBase> ParseFromObjectStream(int32_t number, const TPDFStreamElement& element);

 private:
  struct TEntryState {
    TPDFRef<TPDFReference> Slot;
    TPDFRef<TPDFBase> Object;
    TPDFRef<TPDFBase> Resolved;  // the model object made from Object
    bool Parsed = false;
    bool Resolving = false;
    // Added in memory where the file holds no object.
    bool Made = false;
  };
  struct TObjectStreamCache {
    // The decoded stream, shared by every member parsed from it.
    TPDFSharedBytes Data;
    std::vector<std::pair<int32_t, int64_t>> Headers;  // object number, offset from First
    // Object number -> index in Headers (the first of a number counts).
    std::unordered_map<int32_t, int32_t> Index;
    int64_t First = 0;
    bool Valid = false;
    // One parser for the members, made once; a member parsed while it is in
    // use (a hostile stream inside the stream) gets a parser of its own.
    std::unique_ptr<TPDFStructureParser> Parser;
    bool ParserBusy = false;
  };

  void ReadStructure();
  void Rescan(const QString& password);
  void ResolveEncryptDictionary();
  void CreateSecurityHandler(const QString& password);
  TPDFRef<TPDFDictionary> ResolvedEncryptValues(TPDFDictionary& encrypt);
  TPDFEncryptionInfoPtr RepairedSecurityHandler(const TPDFDictionary& values, const QString& password);
  void CheckCatalog();
  TPDFRef<TPDFBase> ParseEntry(int32_t number, TPDFReference& slot);
  TPDFRef<TPDFBase> ParseMember(int32_t number, TObjectStreamCache& cache, int64_t offset);
  TObjectStreamCache* ObjectStream(int32_t streamNumber);

  TPDFSharedBytes FFile;
  TPDFLimits FLimits;
  std::unique_ptr<TPDFDocumentReader> FReader;
  std::unordered_map<int32_t, TEntryState> FEntries;
  std::unordered_map<int32_t, std::unique_ptr<TObjectStreamCache>> FObjectStreams;
  int32_t FMaxObjectNumber = -1;
  int32_t FMaxReferencedNumber = -1;
  int32_t FResolveDepth = 0;
  TPDFEncryptionInfoPtr FEncryptionInfo;
  int32_t FEncryptNumber = -1;
  std::unordered_set<int32_t> FPlainNumbers;
  TPDFRef<TPDFDictionary> FTrailer;
  TPDFRef<TPDFDictionary> FEncryptDictionary;
  // The newest trailer's "Encrypt" value, as stored (resolved after the sections).
  TPDFRef<TPDFBase> FEncryptValue;
  TPDFRef<TPDFDictionary> FDirectRoot;
  // Numbers the section being read gave free entries; while a hybrid file's
  // XRefStm is read, those its entries may take.
  std::unordered_set<int32_t> FSectionFreeNumbers;
  std::unordered_set<int32_t> FHybridReplaceable;
  TPDFStreamOwnerPtr FStreamOwner;
  QStringList FMessages;
  TPDFRef<TPDFArray> FID;
  int32_t FRootNumber = -1;
  int32_t FInfoNumber = -1;
  TPDFVersion FVersion = TPDFVersion::v1_7;
  bool FRecovered = false;
};

}  // namespace pdf

#include "pdf/core/pdf_object_table.h"

#include "pdf/core/pdf_document_reader.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_messages.h"
#include "pdf/core/pdf_parser.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

namespace pdf {

namespace {

// Thrown past the rescan: a wrong password or an unusable security handler
// (the handler's own exception, kept whole).
struct TEncryptionFailure {
  std::exception_ptr Error;
};

bool TypeIs(const TPDFDictionary* dictionary, const char* type) {
  std::string value;
  return dictionary && dictionary->TryGetString("Type", value) && value == type;
}

}  // namespace

TPDFObjectTable::TPDFObjectTable(TPDFSharedBytes file, const TPDFLimits& limits)
    : FFile(std::move(file)), FLimits(limits) {
  TPDFCustomRepository::Initialize();
  FReader = std::make_unique<TPDFDocumentReader>(this, FFile);
  FStreamOwner = std::make_shared<TPDFStreamOwner>();
  FStreamOwner->Repository = this;
  FStreamOwner->DecodeBudget = FLimits.DecodeBudget(FFile ? static_cast<int64_t>(FFile->size()) : 0);
  FStreamOwner->OnMessage = [this](const QString& text) { AddMessage(text); };
}

TPDFObjectTable::~TPDFObjectTable() {
  // Streams that outlive the table no longer reach it.
  FStreamOwner->Repository = nullptr;
  FStreamOwner->OnMessage = nullptr;
}

void TPDFObjectTable::AddMessage(const QString& text) {
  if (!FMessages.contains(text)) FMessages.append(text);
}

// --- Entries -----------------------------------------------------------------

bool TPDFObjectTable::AddEntry(int32_t number, TPDFRef<TPDFReference> entry) {
  if (number < 0 || number > FLimits.MaxObjectNumber) return false;
  auto [it, inserted] = FEntries.try_emplace(number);
  if (!inserted) {
    // A hybrid file's stream entry in place of its own table's free entry.
    if (!entry || entry->IsFree() || !FHybridReplaceable.count(number) || !it->second.Slot ||
        !it->second.Slot->IsFree() || it->second.Parsed || it->second.Resolving)
      return false;
    FHybridReplaceable.erase(number);
    it->second.Slot = std::move(entry);
    return true;
  }
  if (entry && entry->IsFree()) FSectionFreeNumbers.insert(number);
  it->second.Slot = std::move(entry);
  FMaxObjectNumber = std::max(FMaxObjectNumber, number);
  return true;
}

void TPDFObjectTable::ReplaceEntry(int32_t number, TPDFRef<TPDFReference> entry) {
  if (number < 0 || number > FLimits.MaxObjectNumber) return;
  TEntryState& state = FEntries[number];
  if (state.Resolving) return;
  state.Slot = std::move(entry);
  state.Object = nullptr;
  state.Parsed = false;
  state.Made = false;
  FMaxObjectNumber = std::max(FMaxObjectNumber, number);
}

bool TPDFObjectTable::AddStreamElement(int32_t number, int32_t streamNumber, int32_t index) {
  return AddEntry(number, TPDFRef<TPDFReference>(new TPDFStreamElement(streamNumber, index)));
}

TPDFReference* TPDFObjectTable::Entry(int32_t number) const {
  auto it = FEntries.find(number);
  return it == FEntries.end() ? nullptr : it->second.Slot.Get();
}

std::vector<int32_t> TPDFObjectTable::InUseNumbers() const {
  std::vector<int32_t> numbers;
  numbers.reserve(FEntries.size());
  for (const auto& [number, state] : FEntries)
    if (state.Slot && !state.Slot->IsFree() && number > 0) numbers.push_back(number);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

void TPDFObjectTable::RemoveCorruptedObjects() {
  for (auto it = FEntries.begin(); it != FEntries.end();) {
    if (it->second.Slot && it->second.Slot->ObjectType() == otStreamElement) {
      it->second.Object = nullptr;
      it->second.Resolved = nullptr;
      it->second.Parsed = false;
      ++it;
    } else {
      it = FEntries.erase(it);
    }
  }
  FObjectStreams.clear();
}

void TPDFObjectTable::Add(int32_t number, TPDFReferencedObject* object, bool canReplace) {
  auto* value = dynamic_cast<TPDFBase*>(object);
  auto refuse = [&] {
    if (object) object->Release();
  };
  if (!value || number < 0 || number > TPDFLimits::Default().MaxObjectNumber) return refuse();
  auto it = FEntries.find(number);
  // An object in place of one of the file keeps the file's references to it.
  bool made = true;
  if (it != FEntries.end()) {
    TEntryState& state = it->second;
    if (state.Parsed && state.Object.Get() == value) return;
    if (!canReplace || state.Resolving) return refuse();
    made = state.Made || !state.Slot || state.Slot->IsFree();
  }
  TEntryState& state = FEntries[number];
  state.Made = made;
  // In use, with no place in the file (offset 0).
  state.Slot.Reset(new TPDFReference(number, 0, 0, false, true));
  state.Object.Reset(value);
  state.Resolved = nullptr;
  state.Parsed = true;
  FMaxObjectNumber = std::max(FMaxObjectNumber, number);
}

bool TPDFObjectTable::NoteReadReference(int32_t number) {
  if (number < 0 || number > FLimits.MaxObjectNumber) return true;
  auto it = FEntries.find(number);
  if (it != FEntries.end() && it->second.Made) return false;
  FMaxReferencedNumber = std::max(FMaxReferencedNumber, number);
  return true;
}

void TPDFObjectTable::Remove(int32_t number) {
  auto it = FEntries.find(number);
  if (it == FEntries.end() || it->second.Resolving) return;
  // Released after the entry is gone: a destructor may look at the table.
  TEntryState removed = std::move(it->second);
  FEntries.erase(it);
  FObjectStreams.erase(number);
}

void TPDFObjectTable::Clear() {
  std::unordered_map<int32_t, TEntryState> entries;
  entries.swap(FEntries);
  FObjectStreams.clear();
  FMaxObjectNumber = -1;
  FMaxReferencedNumber = -1;
  TPDFCustomRepository::Clear();
  entries.clear();
}

TPDFBase* TPDFObjectTable::ResolvedObject(int32_t number) const {
  auto it = FEntries.find(number);
  return it == FEntries.end() ? nullptr : it->second.Resolved.Get();
}

bool TPDFObjectTable::StoreResolvedObject(int32_t number, TPDFBase* object) {
  auto it = FEntries.find(number);
  if (it == FEntries.end()) return false;
  it->second.Resolved.Reset(object);
  return true;
}

TPDFRef<TPDFDictionary> TPDFObjectTable::CreateDictionary() { return TPDFRef<TPDFDictionary>(new TPDFDictionary()); }

// --- Objects -----------------------------------------------------------------

std::unique_ptr<TPDFStructureParser> TPDFObjectTable::CreateParser(int32_t number, int32_t generation) {
  // The "Encrypt" dictionary and the cross-reference streams are never deciphered.
  if (FEncryptionInfo && number != FEncryptNumber && !FPlainNumbers.count(number))
    return std::make_unique<TPDFEncryptedStructureParser>(this, number, generation);
  return std::make_unique<TPDFStructureParser>(this);
}

TPDFBase* TPDFObjectTable::FindObject(int32_t number) {
  auto it = FEntries.find(number);
  if (it == FEntries.end()) return nullptr;
  TEntryState& state = it->second;
  if (state.Parsed) return state.Object.Get();
  if (state.Resolving || !state.Slot || state.Slot->IsFree() || FResolveDepth >= FLimits.MaxResolveDepth)
    return nullptr;
  TPDFRef<TPDFReference> slot = state.Slot;
  TPDFRef<TPDFBase> object;
  {
    // The mark and the depth are restored however the parsing ends (also by
    // an exception that is not the engine's, such as bad_alloc).
    struct TResolveScope {
      TPDFObjectTable& Table;
      int32_t Number;
      TResolveScope(TPDFObjectTable& table, int32_t number, TEntryState& entry) : Table(table), Number(number) {
        entry.Resolving = true;
        ++Table.FResolveDepth;
      }
      ~TResolveScope() {
        --Table.FResolveDepth;
        // The entry may have been replaced or removed meanwhile; look it up again.
        auto found = Table.FEntries.find(Number);
        if (found != Table.FEntries.end()) found->second.Resolving = false;
      }
    } scope(*this, number, state);
    try {
      object = ParseEntry(number, *slot);
    } catch (const EPDFSourceDamagedException&) {
      throw;
    } catch (const EPDFException&) {
      object = nullptr;
    }
  }
  // An object read from a file that could not be read whole is not kept.
  if (FFile) FFile->CheckIntact();
  auto after = FEntries.find(number);
  if (after == FEntries.end()) return nullptr;
  if (after->second.Slot == slot.Get()) {
    after->second.Object = object;
    after->second.Parsed = true;
  }
  return object.Get();
}

TPDFRef<TPDFBase> TPDFObjectTable::ParseEntry(int32_t number, TPDFReference& slot) {
  if (slot.ObjectType() == otStreamElement) return ParseFromObjectStream(number, static_cast<TPDFStreamElement&>(slot));
  int64_t offset = slot.Offset();
  const int32_t generation = slot.Generation();
  if (!FReader->IsValidReferenceParameters(number, generation, offset) &&
      !FReader->TryFindObjectOffset(number, generation, offset))
    return nullptr;
  std::unique_ptr<TPDFStructureParser> parser = CreateParser(number, generation);
  TPDFRef<TPDFBase> object = FReader->ReadObject(true, offset, parser.get());
  if (auto* encrypted = dynamic_cast<TPDFEncryptedStructureParser*>(parser.get()))
    encrypted->RestoreSignatureContents(object.Get());
  if (object && object->ObjectType() == otStream) static_cast<TPDFStream*>(object.Get())->SetOwner(FStreamOwner);
  return object;
}

TPDFObjectTable::TObjectStreamCache* TPDFObjectTable::ObjectStream(int32_t streamNumber) {
  auto it = FObjectStreams.find(streamNumber);
  if (it != FObjectStreams.end()) return it->second.get();
  TPDFBase* container = FindObject(streamNumber);
  // Looked up again: resolving the container may itself have filled the cache.
  it = FObjectStreams.find(streamNumber);
  if (it != FObjectStreams.end()) return it->second.get();
  if (!container || container->ObjectType() != otStream) return nullptr;
  auto cache = std::make_unique<TObjectStreamCache>();
  TPDFStream& stream = *static_cast<TPDFStream*>(container);
  TPDFDictionary& dictionary = *stream.Dictionary();
  const int32_t count = dictionary.GetInteger("N", -1);
  const int32_t first = dictionary.GetInteger("First", -1);
  if (count >= 0 && first >= 0) {
    // Decoded once; every member is parsed from these bytes in place.
    cache->Data = PDFMakeSharedBytes(stream.UncompressData(true, Repository()));
    cache->First = first;
    TPDFBaseParser parser(cache->Data, 0);
    // Each header pair takes at least 4 bytes.
    const int64_t bound = std::min<int64_t>(count, static_cast<int64_t>(cache->Data->size()) / 4 + 1);
    cache->Headers.reserve(static_cast<size_t>(bound));
    try {
      for (int64_t i = 0; i < bound; ++i) {
        if (!parser.SkipSpacesAndComments()) break;
        const int32_t n = parser.ReadInteger();
        if (!parser.SkipSpacesAndComments()) break;
        const int32_t o = parser.ReadInteger();
        if (n == PDFInvalidValue || o == PDFInvalidValue || n < 0 || o < 0) break;
        cache->Index.try_emplace(n, static_cast<int32_t>(cache->Headers.size()));
        cache->Headers.emplace_back(n, o);
      }
    } catch (const EPDFAbortException&) {
    }
    cache->Valid = true;
  }
  TObjectStreamCache* result = cache.get();
  FObjectStreams[streamNumber] = std::move(cache);
  return result;
}

TPDFRef<TPDFBase> TPDFObjectTable::ParseMember(int32_t number, TObjectStreamCache& cache, int64_t offset) {
  const int64_t position = cache.First + offset;
  if (position >= static_cast<int64_t>(cache.Data->size())) return nullptr;
  // Objects of an object stream are parsed plainly: the container was
  // deciphered as a whole.
  std::unique_ptr<TPDFStructureParser> own;
  TPDFStructureParser* parser = nullptr;
  if (!cache.ParserBusy) {
    if (!cache.Parser) cache.Parser = std::make_unique<TPDFStructureParser>(this);
    parser = cache.Parser.get();
  } else {
    own = std::make_unique<TPDFStructureParser>(this);
    parser = own.get();
  }
  struct TBusy {
    bool& Flag;
    bool Was;
    explicit TBusy(bool& flag) : Flag(flag), Was(flag) { Flag = true; }
    ~TBusy() { Flag = Was; }
  } busy(cache.ParserBusy);
  TPDFRef<TPDFBase> object = parser->ReadObject(cache.Data, position);
  if (object) {
    object->SetNumber(number);
    object->SetGeneration(0);
    if (object->ObjectType() == otStream) static_cast<TPDFStream*>(object.Get())->SetOwner(FStreamOwner);
  }
  return object;
}

TPDFRef<TPDFBase> TPDFObjectTable::ParseFromObjectStream(int32_t number, const TPDFStreamElement& element) {
  // The named stream first, then the streams it extends ("Extends"), each once.
  std::unordered_set<int32_t> visited;
  int32_t streamNumber = element.Number();
  const int32_t maxChain = FLimits.MaxResolveDepth;
  for (int32_t step = 0; step < maxChain && visited.insert(streamNumber).second; ++step) {
    TObjectStreamCache* cache = ObjectStream(streamNumber);
    if (!cache) return nullptr;
    if (cache->Valid) {
      const int32_t index = element.Index();
      if (step == 0 && index >= 0 && static_cast<size_t>(index) < cache->Headers.size() &&
          cache->Headers[index].first == number)
        return ParseMember(number, *cache, cache->Headers[index].second);
      auto found = cache->Index.find(number);
      if (found != cache->Index.end()) return ParseMember(number, *cache, cache->Headers[found->second].second);
    }
    TPDFBase* container = FindObject(streamNumber);
    if (!container || container->ObjectType() != otStream) return nullptr;
    TPDFBase* extends = static_cast<TPDFStream*>(container)->Dictionary()->GetValue("Extends");
    if (!extends || extends->ObjectType() != otIndirectReference) return nullptr;
    streamNumber = extends->Number();
  }
  return nullptr;
}

TPDFBase* TPDFObjectTable::Resolve(TPDFBase* object) {
  if (object && object->ObjectType() == otIndirectReference) return FindObject(object->Number());
  return object;
}

TPDFDictionary* TPDFObjectTable::ResolveDictionary(TPDFBase* object) {
  object = Resolve(object);
  if (!object) return nullptr;
  if (object->ObjectType() == otDictionary) return static_cast<TPDFDictionary*>(object);
  return nullptr;
}

bool TPDFObjectTable::TryGetLength(int32_t number, int64_t& value) {
  TPDFBase* object = FindObject(number);
  if (!object) return false;
  if (object->ObjectType() == otInteger) {
    value = static_cast<TPDFInteger*>(object)->Value();
    return true;
  }
  if (object->ObjectType() == otDouble) {
    const double v = static_cast<TPDFDouble*>(object)->Value();
    if (!(std::fabs(v) < 9e18)) return false;
    value = static_cast<int64_t>(std::nearbyint(v));
    return true;
  }
  return false;
}

TPDFObjectTable::TWalkCounts TPDFObjectTable::Walk() {
  TWalkCounts counts;
  for (int32_t number : InUseNumbers()) {
    TPDFBase* object = FindObject(number);
    if (!object) {
      ++counts.Unreadable;
      continue;
    }
    ++counts.Objects;
    if (object->ObjectType() == otStream) {
      ++counts.Streams;
      counts.DecodedBytes += static_cast<int64_t>(static_cast<TPDFStream*>(object)->UncompressData(true, Repository()).size());
    }
  }
  return counts;
}

// --- Opening -----------------------------------------------------------------

void TPDFObjectTable::TakeTrailer(TPDFDictionary* trailer, bool replace) {
  if (!trailer) return;
  if (replace || !FTrailer) FTrailer.Reset(trailer);
  TPDFBase* root = trailer->GetValue("Root");
  if (root && (replace || (FRootNumber <= 0 && !FDirectRoot))) {
    if (root->ObjectType() == otIndirectReference) {
      FRootNumber = root->Number();
      FDirectRoot = nullptr;
    } else if (root->ObjectType() == otDictionary) {
      // A catalog written into the trailer itself.
      FRootNumber = -1;
      FDirectRoot.Reset(static_cast<TPDFDictionary*>(root));
    }
  }
  TPDFBase* info = trailer->GetValue("Info");
  if (info && info->ObjectType() == otIndirectReference && (replace || FInfoNumber <= 0)) FInfoNumber = info->Number();
  TPDFBase* id = trailer->GetValue("ID");
  if (id && id->ObjectType() == otArray && (replace || !FID)) FID.Reset(static_cast<TPDFArray*>(id));
  // Only noted: the object may be listed in a section not read yet.
  if (!FEncryptDictionary && !FEncryptValue) {
    if (TPDFBase* encrypt = trailer->GetValue("Encrypt"); encrypt && encrypt->ObjectType() != otNull)
      FEncryptValue.Reset(encrypt);
  }
}

void TPDFObjectTable::ResolveEncryptDictionary() {
  if (FEncryptDictionary || !FEncryptValue) return;
  TPDFRef<TPDFBase> value = FEncryptValue;
  if (value->ObjectType() == otIndirectReference) FEncryptNumber = value->Number();
  if (TPDFDictionary* dictionary = ResolveDictionary(value.Get())) {
    FEncryptDictionary.Reset(dictionary);
    return;
  }
  // Nothing a security handler could be made from: the objects are taken as
  // they stand.
  FEncryptValue = nullptr;
  FEncryptNumber = -1;
  AddMessage(QStringLiteral("The trailer's \"Encrypt\" entry is not an encryption dictionary; "
                            "the file is read as not encrypted."));
}

TPDFRef<TPDFDictionary> TPDFObjectTable::ResolvedEncryptValues(TPDFDictionary& encrypt) {
  // The handler reads plain values: indirect ones (also inside "CF" and its
  // crypt filters) are looked up here. Strings of the Encrypt dictionary are
  // never enciphered, and no handler exists yet, so nothing is deciphered.
  TPDFRef<TPDFDictionary> copy(new TPDFDictionary());
  for (const std::string& key : encrypt.Keys()) {
    TPDFBase* value = Resolve(encrypt.GetValue(key));
    if (key == "CF" && value && value->ObjectType() == otDictionary) {
      TPDFDictionary& filters = *static_cast<TPDFDictionary*>(value);
      TPDFRef<TPDFDictionary> filtersCopy(new TPDFDictionary());
      for (const std::string& name : filters.Keys()) {
        TPDFBase* filter = Resolve(filters.GetValue(name));
        if (filter && filter->ObjectType() == otDictionary) {
          TPDFDictionary& entries = *static_cast<TPDFDictionary*>(filter);
          TPDFRef<TPDFDictionary> filterCopy(new TPDFDictionary());
          for (const std::string& entry : entries.Keys()) {
            TPDFBase* v = Resolve(entries.GetValue(entry));
            if (v) filterCopy->Add(entry, v);
          }
          filtersCopy->Add(name, filterCopy.Get());
        }
      }
      copy->Add(key, filtersCopy.Get());
      continue;
    }
    if (value) copy->Add(key, value);
  }
  return copy;
}

TPDFEncryptionInfoPtr TPDFObjectTable::RepairedSecurityHandler(const TPDFDictionary& values, const QString& password) {
  // Damage that writers and transfers leave in the entries that fix the key
  // of the RC4 revisions: a missing or wrong revision, a missing or wrong
  // key length. Each repair counts only when the password then fits (the
  // check of the password itself is never skipped).
  const int32_t v = values.GetInteger("V", -1);
  const int32_t r = values.GetInteger("R", -1);
  if (v >= 4 || r >= 4) {
    // Crypt filters: a "StmF", "StrF" or "EFF" naming no filter of a "CF"
    // that holds exactly one means that one.
    TPDFDictionary* filters = values.GetDictionary("CF");
    if (!filters || filters->Count() != 1) return nullptr;
    const std::string only = filters->Keys().front();
    TPDFRef<TPDFDictionary> copy(new TPDFDictionary());
    bool changed = false;
    for (const std::string& key : values.Keys()) {
      std::string name;
      if ((key == "StmF" || key == "StrF" || key == "EFF") && values.TryGetString(key, name) && name != "Identity" &&
          name != only) {
        copy->AddName(key, only);
        changed = true;
      } else {
        copy->Add(key, values.GetValue(key));
      }
    }
    if (!changed) return nullptr;
    try {
      return PDFCreateSecurityHandler(*copy, FID.Get(), password);
    } catch (const EPDFException&) {
      return nullptr;
    }
  }
  // Only a key length that is missing or out of range, and a revision that is
  // missing, are repaired; another handler or a stated revision stays refused.
  std::string filter;
  if (!values.TryGetString("Filter", filter) || filter != "Standard") return nullptr;
  std::vector<int32_t> revisions;
  if (values.GetValue("R")) {
    if (r != 2 && r != 3) return nullptr;
    revisions.push_back(r);
  } else {
    if (v == 1 || v < 0) revisions.push_back(2);
    if (v == 2 || v == 3 || v < 0) revisions.push_back(3);
  }
  const double stated = values.GetDouble("Length", -1);
  if (stated >= 40 && stated <= 128 && std::fmod(stated, 8) == 0) return nullptr;
  const int32_t lengths[] = {128, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120};
  for (int32_t revision : revisions) {
    for (int32_t length : lengths) {
      if (revision == 2 && length != 40) continue;
      TPDFRef<TPDFDictionary> copy(new TPDFDictionary());
      for (const std::string& key : values.Keys())
        if (key != "R" && key != "Length") copy->Add(key, values.GetValue(key));
      copy->Add("R", revision);
      copy->Add("Length", length);
      try {
        return PDFCreateSecurityHandler(*copy, FID.Get(), password);
      } catch (const EPDFException&) {
      }
    }
  }
  return nullptr;
}

void TPDFObjectTable::CreateSecurityHandler(const QString& password) {
  ResolveEncryptDictionary();
  if (!FEncryptDictionary || FEncryptionInfo) return;
  TPDFRef<TPDFDictionary> values = ResolvedEncryptValues(*FEncryptDictionary);
  std::string filter;
  if (!values->TryGetString("Filter", filter)) {
    // Without a "Filter" no handler is named: read the objects as they stand.
    FEncryptDictionary = nullptr;
    FEncryptValue = nullptr;
    FEncryptNumber = -1;
    AddMessage(QStringLiteral("The encryption dictionary names no security handler; "
                              "the file is read as not encrypted."));
    return;
  }
  try {
    FEncryptionInfo = PDFCreateSecurityHandler(*values, FID.Get(), password);
  } catch (const EPDFException&) {
    std::exception_ptr error = std::current_exception();
    FEncryptionInfo = RepairedSecurityHandler(*values, password);
    if (!FEncryptionInfo) throw TEncryptionFailure{error};
    AddMessage(QStringLiteral("The encryption dictionary is damaged; it was repaired with the password."));
  }
  // Objects parsed before the handler existed are read again, deciphered.
  for (auto& [number, state] : FEntries) {
    if (number == FEncryptNumber || state.Resolving) continue;
    state.Object = nullptr;
    state.Resolved = nullptr;
    state.Parsed = false;
  }
  FObjectStreams.clear();
}

void TPDFObjectTable::CheckCatalog() {
  if (!Root()) PDFLexerAbort();
}

void TPDFObjectTable::ReadStructure() {
  FVersion = FReader->ReadVersion();
  int64_t offset = FReader->ReadCrossReferencesOffset();
  std::set<int64_t> visited;
  bool first = true;
  int32_t sections = 0;
  const int32_t maxSections = FLimits.MaxPrevSections;
  while (offset > 0 && offset != PDFInvalidValue && visited.insert(offset).second && sections++ < maxSections) {
    TPDFRef<TPDFDictionary> trailer = FReader->ReadTrailer(offset);
    if (!trailer) break;
    // The newest trailer decides; nothing is resolved before every section is read.
    if (first) TakeTrailer(trailer.Get(), true);
    first = false;
    // A hybrid file lists its compressed objects in an additional stream.
    // Its entries belong to the same section as the classic table: they take
    // the place of free entries of that table (writers mark the compressed
    // objects free there for readers without streams), never of in-use ones,
    // and never of anything a newer section stated.
    TPDFBase* xrefStream = trailer->GetValue("XRefStm");
    if (xrefStream && xrefStream->ObjectType() == otInteger) {
      const int64_t at = static_cast<TPDFInteger*>(xrefStream)->Value();
      if (at > 0 && visited.insert(at).second) {
        FSectionFreeNumbers.swap(FHybridReplaceable);
        FReader->ReadTrailer(at);
        FHybridReplaceable.clear();
      }
    }
    FSectionFreeNumbers.clear();
    TPDFBase* prev = trailer->GetValue("Prev");
    if (!prev || prev->ObjectType() != otInteger) break;
    offset = static_cast<TPDFInteger*>(prev)->Value();
  }
  if (first) PDFLexerAbort();
}

void TPDFObjectTable::Rescan(const QString& password) {
  FRecovered = true;
  RemoveCorruptedObjects();
  try {
    FReader->FindObjects();
    if (FReader->FindToken("trailer")) {
      TPDFRef<TPDFDictionary> trailer;
      try {
        trailer = FReader->ReadTrailerDictionary();
      } catch (const EPDFAbortException&) {
      }
      if (trailer) TakeTrailer(trailer.Get(), true);
    }
    // Objects in file order: cross-reference streams give a trailer where no
    // "trailer" keyword is left.
    std::vector<std::pair<int64_t, int32_t>> byOffset;
    for (const auto& [number, state] : FEntries)
      if (state.Slot && state.Slot->ObjectType() == otIndirectReference && !state.Slot->IsFree())
        byOffset.emplace_back(state.Slot->Offset(), number);
    std::sort(byOffset.begin(), byOffset.end());
    TPDFRef<TPDFDictionary> lastXRef;
    for (const auto& [offset, number] : byOffset) {
      TPDFBase* object = FindObject(number);
      if (object && object->ObjectType() == otStream && TypeIs(static_cast<TPDFStream*>(object)->Dictionary(), "XRef")) {
        lastXRef.Reset(static_cast<TPDFStream*>(object)->Dictionary());
        MarkCrossReferenceStream(number);
      }
    }
    if (lastXRef) TakeTrailer(lastXRef.Get(), !FTrailer);
    CreateSecurityHandler(password);
    // Objects inside object streams, and the catalog as the last resort.
    int32_t lastCatalog = -1;
    for (const auto& [offset, number] : byOffset) {
      TPDFBase* object = FindObject(number);
      if (!object) continue;
      if (object->ObjectType() == otStream && TypeIs(static_cast<TPDFStream*>(object)->Dictionary(), "ObjStm")) {
        if (TObjectStreamCache* cache = ObjectStream(number)) {
          for (size_t i = 0; i < cache->Headers.size(); ++i)
            AddStreamElement(cache->Headers[i].first, number, static_cast<int32_t>(i));
        }
      }
    }
    for (int32_t number : InUseNumbers()) {
      if (TypeIs(ResolveDictionary(FindObject(number)), "Catalog")) lastCatalog = number;
    }
    if (!Root() && lastCatalog > 0) FRootNumber = lastCatalog;
    CheckCatalog();
  } catch (const EPDFAbortException&) {
    throw EPDFException(sPDFDocumentInvalidFormatMessage());
  }
}

void TPDFObjectTable::Open(const QString& password) {
  try {
    try {
      ReadStructure();
      CreateSecurityHandler(password);
      CheckCatalog();
      return;
    } catch (const TEncryptionFailure&) {
      throw;
    } catch (const EPDFSourceDamagedException&) {
      // Not damage of the file's structure: the file could not be read.
      throw;
    } catch (const std::exception&) {
    }
    Rescan(password);
  } catch (const TEncryptionFailure& failure) {
    std::rethrow_exception(failure.Error);
  }
}

void TPDFObjectTable::OpenRecovered(const QString& password) {
  try {
    try {
      FVersion = FReader->ReadVersion();
    } catch (const std::exception&) {
    }
    Rescan(password);
  } catch (const TEncryptionFailure& failure) {
    std::rethrow_exception(failure.Error);
  }
}

}  // namespace pdf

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

TPDFObjectTable::TPDFObjectTable(TPDFSharedBytes file) : FFile(std::move(file)) {
  TPDFCustomRepository::Initialize();
  FReader = std::make_unique<TPDFDocumentReader>(this, FFile);
}

TPDFObjectTable::~TPDFObjectTable() = default;

// --- Entries -----------------------------------------------------------------

bool TPDFObjectTable::AddEntry(int32_t number, TPDFRef<TPDFReference> entry) {
  if (number < 0 || number > TPDFLimits::Default().MaxObjectNumber) return false;
  auto [it, inserted] = FEntries.try_emplace(number);
  if (!inserted) return false;
  it->second.Slot = std::move(entry);
  FMaxObjectNumber = std::max(FMaxObjectNumber, number);
  return true;
}

void TPDFObjectTable::ReplaceEntry(int32_t number, TPDFRef<TPDFReference> entry) {
  if (number < 0 || number > TPDFLimits::Default().MaxObjectNumber) return;
  TEntryState& state = FEntries[number];
  if (state.Resolving) return;
  state.Slot = std::move(entry);
  state.Object = nullptr;
  state.Parsed = false;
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
  if (it != FEntries.end()) {
    TEntryState& state = it->second;
    if (state.Parsed && state.Object.Get() == value) return;
    if (!canReplace || state.Resolving) return refuse();
  }
  TEntryState& state = FEntries[number];
  // In use, with no place in the file (offset 0).
  state.Slot.Reset(new TPDFReference(number, 0, 0, false, true));
  state.Object.Reset(value);
  state.Resolved = nullptr;
  state.Parsed = true;
  FMaxObjectNumber = std::max(FMaxObjectNumber, number);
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
  if (state.Resolving || !state.Slot || state.Slot->IsFree() || FResolveDepth >= TPDFLimits::Default().MaxResolveDepth)
    return nullptr;
  state.Resolving = true;
  ++FResolveDepth;
  TPDFRef<TPDFReference> slot = state.Slot;
  TPDFRef<TPDFBase> object;
  try {
    object = ParseEntry(number, *slot);
  } catch (const EPDFException&) {
    object = nullptr;
  }
  --FResolveDepth;
  // The entry may have been replaced meanwhile; look it up again.
  TEntryState& after = FEntries[number];
  after.Resolving = false;
  if (after.Slot == slot.Get()) {
    after.Object = object;
    after.Parsed = true;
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
    cache->Data = stream.UncompressData(true, Repository());
    cache->First = first;
    TPDFBaseParser parser(PDFMakeSharedBytes(cache->Data), 0);
    // Each header pair takes at least 4 bytes.
    const int64_t bound = std::min<int64_t>(count, static_cast<int64_t>(cache->Data.size()) / 4 + 1);
    try {
      for (int64_t i = 0; i < bound; ++i) {
        if (!parser.SkipSpacesAndComments()) break;
        const int32_t n = parser.ReadInteger();
        if (!parser.SkipSpacesAndComments()) break;
        const int32_t o = parser.ReadInteger();
        if (n == PDFInvalidValue || o == PDFInvalidValue || n < 0 || o < 0) break;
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

TPDFRef<TPDFBase> TPDFObjectTable::ParseFromObjectStream(int32_t number, const TPDFStreamElement& element) {
  TObjectStreamCache* cache = ObjectStream(element.Number());
  if (!cache || !cache->Valid) return nullptr;
  int64_t offset = -1;
  const int32_t index = element.Index();
  if (index >= 0 && static_cast<size_t>(index) < cache->Headers.size() && cache->Headers[index].first == number) {
    offset = cache->Headers[index].second;
  } else {
    for (const auto& [n, o] : cache->Headers)
      if (n == number) {
        offset = o;
        break;
      }
  }
  if (offset < 0) return nullptr;
  const int64_t position = cache->First + offset;
  if (position >= static_cast<int64_t>(cache->Data.size())) return nullptr;
  // Objects of an object stream are parsed plainly: the container was
  // deciphered as a whole.
  TPDFStructureParser parser(this);
  TPDFRef<TPDFBase> object = parser.ReadObject(PDFMakeSharedBytes(cache->Data), position);
  if (object) {
    object->SetNumber(number);
    object->SetGeneration(0);
  }
  return object;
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
  if (root && root->ObjectType() == otIndirectReference && (replace || FRootNumber <= 0)) FRootNumber = root->Number();
  TPDFBase* info = trailer->GetValue("Info");
  if (info && info->ObjectType() == otIndirectReference && (replace || FInfoNumber <= 0)) FInfoNumber = info->Number();
  TPDFBase* id = trailer->GetValue("ID");
  if (id && id->ObjectType() == otArray && (replace || !FID)) FID.Reset(static_cast<TPDFArray*>(id));
  if (!FEncryptDictionary) {
    TPDFBase* encrypt = trailer->GetValue("Encrypt");
    if (encrypt && encrypt->ObjectType() == otIndirectReference) FEncryptNumber = encrypt->Number();
    TPDFDictionary* dictionary = ResolveDictionary(encrypt);
    if (dictionary) FEncryptDictionary.Reset(dictionary);
  }
}

void TPDFObjectTable::CreateSecurityHandler(const QString& password) {
  if (!FEncryptDictionary || FEncryptionInfo) return;
  try {
    FEncryptionInfo = PDFCreateSecurityHandler(*FEncryptDictionary, FID.Get(), password);
  } catch (const EPDFException&) {
    throw TEncryptionFailure{std::current_exception()};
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
  const int32_t maxSections = TPDFLimits::Default().MaxPrevSections;
  while (offset > 0 && offset != PDFInvalidValue && visited.insert(offset).second && sections++ < maxSections) {
    TPDFRef<TPDFDictionary> trailer = FReader->ReadTrailer(offset);
    if (!trailer) break;
    if (first) TakeTrailer(trailer.Get(), true);
    first = false;
    // A hybrid file lists its compressed objects in an additional stream.
    TPDFBase* xrefStream = trailer->GetValue("XRefStm");
    if (xrefStream && xrefStream->ObjectType() == otInteger) {
      const int64_t at = static_cast<TPDFInteger*>(xrefStream)->Value();
      if (at > 0 && visited.insert(at).second) FReader->ReadTrailer(at);
    }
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
    } catch (const std::exception&) {
    }
    Rescan(password);
  } catch (const TEncryptionFailure& failure) {
    std::rethrow_exception(failure.Error);
  }
}

}  // namespace pdf

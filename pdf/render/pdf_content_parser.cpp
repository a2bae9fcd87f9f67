#include "pdf/render/pdf_content_parser.h"

#include "pdf/core/pdf_companions.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_stream_filters.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_reader_dictionary.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace pdf {

namespace {

// White space and the delimiters that end an operator name.
constexpr bool EndsOperator(uint8_t b) {
  return PDFIsWhiteSpace(b) || b == '%' || b == '(' || b == ')' || b == '/' || b == '<' || b == '>' || b == '[' ||
         b == ']';
}

const std::unordered_map<std::string, std::string>& InlineKeys() {
  static const std::unordered_map<std::string, std::string> keys = {
      {"BPC", "BitsPerComponent"}, {"CS", "ColorSpace"}, {"D", "Decode"}, {"DP", "DecodeParms"},
      {"F", "Filter"},             {"H", "Height"},      {"IM", "ImageMask"}, {"I", "Interpolate"},
      {"W", "Width"},              {"L", "Length"}};
  return keys;
}

const std::unordered_map<std::string, std::string>& InlineColorSpaces() {
  static const std::unordered_map<std::string, std::string> names = {
      {"G", "DeviceGray"}, {"RGB", "DeviceRGB"}, {"CMYK", "DeviceCMYK"}, {"I", "Indexed"}};
  return names;
}

const std::unordered_map<std::string, std::string>& InlineFilters() {
  static const std::unordered_map<std::string, std::string> names = {
      {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"}, {"LZW", "LZWDecode"}, {"Fl", "FlateDecode"},
      {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"}, {"DCT", "DCTDecode"}};
  return names;
}

TPDFRef<TPDFBase> ExpandName(TPDFBase* value, const std::unordered_map<std::string, std::string>& names) {
  if (value && value->ObjectType() == otName) {
    auto it = names.find(static_cast<TPDFName*>(value)->Value());
    if (it != names.end()) return TPDFRef<TPDFBase>(new TPDFName(it->second));
  }
  return TPDFRef<TPDFBase>(value);
}

// A copy of the value with abbreviated names expanded (in arrays too, for
// filters; the first element for colour-space arrays).
TPDFRef<TPDFBase> ExpandValue(const std::string& key, TPDFBase* value) {
  if (key == "ColorSpace") {
    if (value && value->ObjectType() == otArray) {
      auto* array = static_cast<TPDFArray*>(value);
      TPDFRef<TPDFArray> copy = MakePDFRef<TPDFArray>();
      for (int32_t i = 0; i < array->Count(); ++i)
        copy->Add(i < 2 ? ExpandName(array->GetElement(i), InlineColorSpaces()).Get() : array->GetElement(i));
      return copy;
    }
    return ExpandName(value, InlineColorSpaces());
  }
  if (key == "Filter") {
    if (value && value->ObjectType() == otArray) {
      auto* array = static_cast<TPDFArray*>(value);
      TPDFRef<TPDFArray> copy = MakePDFRef<TPDFArray>();
      for (int32_t i = 0; i < array->Count(); ++i) copy->Add(ExpandName(array->GetElement(i), InlineFilters()).Get());
      return copy;
    }
    return ExpandName(value, InlineFilters());
  }
  return TPDFRef<TPDFBase>(value);
}

int32_t DeviceComponents(const std::string& name) {
  if (name == "DeviceGray" || name == "CalGray" || name == "Indexed" || name == "Separation") return 1;
  if (name == "DeviceRGB" || name == "CalRGB" || name == "Lab") return 3;
  if (name == "DeviceCMYK") return 4;
  return 0;
}

}  // namespace

TPDFCommandStreamParser::TPDFCommandStreamParser(TPDFDocumentRepository* repository, const TPDFLimits& limits)
    : TPDFStructureParser(repository),
      FOperands(MakePDFRef<TPDFCommandOperandStack>()),
      FDocumentRepository(repository),
      FLimits(limits) {}

TPDFCommandStreamParser::~TPDFCommandStreamParser() = default;

void TPDFCommandStreamParser::Parse(std::span<const uint8_t> data, TPDFCommandList& commands,
                                    TPDFDocumentRepository* repository, TPDFResources* resources,
                                    const TPDFLimits& limits) {
  if (data.empty()) return;
  TPDFRef<TPDFCommandStreamParser> parser(new TPDFCommandStreamParser(repository, limits));
  parser->ParseCommands(PDFMakeSharedBytes(std::vector<uint8_t>(data.begin(), data.end())), commands, resources);
}

void TPDFCommandStreamParser::ParseCommands(TPDFSharedBytes data, TPDFCommandList& commands,
                                            TPDFResources* resources) {
  FResources = resources;
  FGroupDepth = 0;
  FKeywordsOff = false;
  FStopped = false;
  FUnnestedMarkedContent = 0;
  FUnnestedCompatibility = 0;
  try {
    SetData(std::move(data), 0);
    ReadCommands({}, commands);
  } catch (const std::exception&) {
    // Lexer errors, aborts, filter and image errors, exhausted memory: the
    // stream ends here and what was read stays.
  }
  FOperands->Clear();
}

void TPDFCommandStreamParser::ReadCommands(const std::string& endOperator, TPDFCommandList& commands) {
  while (SkipSpacesAndComments()) {
    const int64_t before = Position();
    TPDFRef<TPDFBase> object = ParseObject();
    if (!object) {
      if (Position() == before && !AtEnd()) ReadNext();  // never stand still
      continue;
    }
    switch (object->ObjectType()) {
      case otCommand:
        commands.Add(TPDFRef<TPDFCustomCommand>(static_cast<TPDFCustomCommand*>(object.Get())));
        // A fault inside a group ended the stream: the group read so far stays.
        if (FStopped) return;
        break;
      case otCommandName: {
        const std::string& name = static_cast<TPDFCommandName*>(object.Get())->Name();
        // The end of a block opened beyond the nesting bound (read flat) closes nothing.
        if (name == "EMC" && FUnnestedMarkedContent > 0) {
          --FUnnestedMarkedContent;
          break;
        }
        if (name == "EX" && FUnnestedCompatibility > 0) {
          --FUnnestedCompatibility;
          break;
        }
        if (name == endOperator) return;
        if (TPDFRef<TPDFCustomCommand> command = CreateCommand(name)) commands.Add(std::move(command));
        break;
      }
      case otComment:
        break;
      default:
        // Leftovers beyond the bound are never used by a command: drop them.
        if (FOperands->Count() >= FLimits.MaxContentOperandStack) FOperands->Clear();
        FOperands->Push(object.Get());
        break;
    }
  }
}

TPDFRef<TPDFCustomCommand> TPDFCommandStreamParser::CreateCommand(const std::string& name) {
  return TPDFCommandFactory::Instance().CreateCommand(name, *FOperands, FResources);
}

TPDFRef<TPDFBase> TPDFCommandStreamParser::ParseNumber() {
  // Content streams hold no references: a number is only a number.
  return ParseSignedNumber();
}

TPDFRef<TPDFBase> TPDFCommandStreamParser::ParseCustomObject(bool isPanoseValue) {
  if (AtEnd()) return nullptr;
  // Inside arrays and dictionaries a bare word is the lexer's token.
  if (FDepth > 0) return TPDFStructureParser::ParseCustomObject(isPanoseValue);
  if (GetCurrent() == '<') return TPDFStructureParser::ParseCustomObject(isPanoseValue);
  if (GetCurrent() == 'B' && !FKeywordsOff) {
    TPDFRef<TPDFBase> made = ReadKeyword();
    if (made) return made;
  }
  return ReadOperatorName();
}

TPDFRef<TPDFBase> TPDFCommandStreamParser::ReadOperatorName() {
  if (AtEnd()) return TPDFRef<TPDFBase>(new TPDFCommandName({}));
  if (EndsOperator(GetCurrent())) {
    ReadNext();
    return TPDFRef<TPDFBase>(new TPDFCommandName({}));
  }
  std::string name;
  while (!AtEnd() && !EndsOperator(GetCurrent())) {
    name.push_back(char(GetCurrent()));
    if (!ReadNext()) break;
  }
  return TPDFRef<TPDFBase>(new TPDFCommandName(std::move(name)));
}

TPDFRef<TPDFBase> TPDFCommandStreamParser::ReadKeyword() {
  const int64_t start = Position();
  if (!ReadNext() || AtEnd()) {
    SetPosition(start);
    return nullptr;
  }
  switch (GetCurrent()) {
    case 'X':
      ReadNext();
      return ReadGroup(MakePDFRef<TPDFCommandGroup>(), "EX");
    case 'D':
    case 'M': {
      const bool properties = GetCurrent() == 'D';
      if (!ReadNext() || AtEnd() || GetCurrent() != 'C' || FOperands->Count() < 1) PDFLexerAbort();
      const int32_t count = FOperands->Count();
      TPDFRef<TPDFMarkedContentCommand> block;
      if (properties) {
        TPDFRef<TPDFBase> value = FOperands->PopAsObject();
        std::string tag;
        if (count == 2) tag = FOperands->PopAsString();
        if (count == 2 && value) {
          if (value->ObjectType() == otDictionary)
            block = MakePDFRef<TPDFMarkedContentCommand>(tag, TPDFRef<TPDFDictionary>(
                                                                   static_cast<TPDFDictionary*>(value.Get())));
          else if (value->ObjectType() == otName)
            block = MakePDFRef<TPDFMarkedContentCommand>(tag, FResources,
                                                         static_cast<TPDFName*>(value.Get())->Value());
        }
      } else {
        std::string tag = FOperands->PopAsString();
        if (count == 1) block = MakePDFRef<TPDFMarkedContentCommand>(tag);
      }
      if (!block) return nullptr;  // the "C" is read next, as an unknown operator
      ReadNext();
      return ReadGroup(block, "EMC");
    }
    case 'I':
      ReadNext();
      return ReadInlineImage();
    case 'T':
      ReadNext();
      return TPDFRef<TPDFBase>(new TPDFBeginTextCommand(*FOperands, FResources));
    default:
      SetPosition(start);
      return nullptr;
  }
}

TPDFRef<TPDFBase> TPDFCommandStreamParser::ReadGroup(TPDFRef<TPDFCommandGroup> group, const std::string& endOperator) {
  // Beyond the nesting bound a block stays empty and what it holds is read
  // into the enclosing one; its end operator is then skipped.
  if (FGroupDepth >= FLimits.MaxContentGroupDepth) {
    int32_t& unnested = endOperator == "EX" ? FUnnestedCompatibility : FUnnestedMarkedContent;
    if (unnested < std::numeric_limits<int32_t>::max()) ++unnested;
    return group;
  }
  ++FGroupDepth;
  try {
    // A block without its end operator ends with the stream.
    ReadCommands(endOperator, *group->GetCommandList());
  } catch (const std::exception&) {
    // The stream ends at the fault; the commands read inside the block stay.
    FStopped = true;
  }
  --FGroupDepth;
  return group;
}

bool TPDFCommandStreamParser::CheckDataEnd() {
  // Standing after "EI" and its white space: the end is confirmed when
  // nothing follows or an operator does (one token, in a small window).
  TPDFDataProvider* provider = GetDataProvider();
  const TPDFSharedBytes all = provider->IsStream() ? provider->GetStream() : provider->GetData();
  if (!all || int64_t(all->size()) != provider->Size()) return true;
  return ConfirmDataEnd(all->data(), int64_t(all->size()), Position()) != 0;
}

TPDFBase* TPDFCommandStreamParser::InlineColorSpaceDefinition(const TPDFDictionary& expanded) const {
  TPDFBase* space = expanded.GetValue("ColorSpace");
  if (!space || space->ObjectType() != otName || !FResources) return nullptr;
  const std::string& name = static_cast<TPDFName*>(space)->Value();
  if (DeviceComponents(name) > 0 || name == "Pattern") return nullptr;
  TPDFBase* definition = FResources->ColorSpaces().Find(name);
  if (!definition || definition == space) return nullptr;
  if (definition->ObjectType() != otName && definition->ObjectType() != otArray) return nullptr;
  return definition;
}

std::string TPDFCommandStreamParser::FirstFilterEndMarker(const TPDFDictionary& expanded) const {
  try {
    TPDFStreamFilters filters = PDFCreateStreamFilters(&expanded, FDocumentRepository, FLimits);
    if (filters.Count() == 0) return {};
    const TPDFTokenDescription* token = filters.Items(0)->EODToken();
    if (!token) return {};
    const auto& sequence = token->Sequence();
    return std::string(sequence.begin(), sequence.end());
  } catch (const std::exception&) {
    return {};
  }
}

int64_t TPDFCommandStreamParser::ExpectedInlineImageLength(TPDFDictionary& expanded, bool& filtered) {
  filtered = false;
  TPDFBase* filter = expanded.GetValue("Filter");
  if (filter && filter->ObjectType() != otNull &&
      !(filter->ObjectType() == otArray && static_cast<TPDFArray*>(filter)->Count() == 0)) {
    filtered = true;
    return -1;
  }
  auto number = [&](const char* key, int64_t& value) {
    TPDFBase* object = expanded.GetValue(key);
    if (!object || object->ObjectType() != otInteger) return false;
    value = static_cast<TPDFInteger*>(object)->Value();
    return true;
  };
  int64_t width = 0, height = 0, bpc = 0;
  bool mask = false;
  if (TPDFBase* m = expanded.GetValue("ImageMask"); m && m->ObjectType() == otBoolean)
    mask = static_cast<TPDFBoolean*>(m)->Value();
  if (!number("Width", width) || !number("Height", height) || width <= 0 || height <= 0) return -1;
  if (mask) {
    bpc = 1;
  } else if (!number("BitsPerComponent", bpc) || bpc <= 0 || bpc > 16) {
    return -1;
  }
  // The components of a colour-space array (ICC-based and DeviceN ones by
  // their parameters).
  auto arrayComponents = [&](TPDFArray* array) -> int64_t {
    TPDFString* family = nullptr;
    if (array->Count() == 0 || !array->TryGetString(0, family) || !family) return 0;
    int64_t n = DeviceComponents(family->Value());
    if (family->Value() == "ICCBased" && array->Count() > 1) {
      TPDFBase* icc = array->GetElement(1);
      if (icc && icc->ObjectType() == otIndirectReference && FDocumentRepository)
        icc = FDocumentRepository->FindObject(icc->Number());
      if (icc && icc->ObjectType() == otStream) {
        TPDFDictionary* d = static_cast<TPDFStream*>(icc)->Dictionary();
        const int32_t count = d ? d->GetInteger("N", 0) : 0;
        if (count == 1 || count == 3 || count == 4) n = count;
      }
    } else if ((family->Value() == "DeviceN" || family->Value() == "NChannel") && array->Count() > 1) {
      TPDFArray* names = nullptr;
      if (array->TryGetArray(1, names) && names) n = names->Count();
    }
    return n;
  };
  int64_t components = mask ? 1 : 0;
  if (!mask) {
    TPDFBase* space = expanded.GetValue("ColorSpace");
    if (space && space->ObjectType() == otIndirectReference && FDocumentRepository)
      space = FDocumentRepository->FindObject(space->Number());
    if (!space) return -1;
    if (space->ObjectType() == otName)
      components = DeviceComponents(static_cast<TPDFName*>(space)->Value());
    else if (space->ObjectType() == otArray)
      components = arrayComponents(static_cast<TPDFArray*>(space));
  }
  if (components <= 0) return -1;
  if (width > FLimits.MaxImageSide || height > FLimits.MaxImageSide) return -1;
  const int64_t rowBytes = (components * bpc * width + 7) / 8;
  if (rowBytes > 0 && height > INT64_MAX / rowBytes) return -1;
  return rowBytes * height;
}

namespace {

// How far a candidate end of inline data is confirmed: the white space and
// comments after "EI" and one token must lie within this many bytes.
constexpr int64_t kConfirmWindow = 256;

constexpr bool IsRegular(uint8_t b) { return !EndsOperator(b) && b != '{' && b != '}'; }

}  // namespace

int TPDFCommandStreamParser::ConfirmDataEnd(const uint8_t* bytes, int64_t size, int64_t at) {
  // One token after "EI", looked at in a small window: nothing (the end of
  // the data) or an operator confirms; an operand (a number, a name, a
  // string or array begun, terminated or not) or a stray delimiter rejects.
  const int64_t limit = std::min(size, at + kConfirmWindow);
  int64_t p = at;
  for (;;) {
    while (p < limit && PDFIsWhiteSpace(bytes[p])) ++p;
    if (p < limit && bytes[p] == '%') {
      while (p < limit && bytes[p] != 10 && bytes[p] != 13) ++p;
      continue;
    }
    break;
  }
  FInlineDataWork += p - at + 1;
  if (p >= size) return 1;
  if (p >= limit || !IsRegular(bytes[p])) return 0;
  const int64_t first = p;
  while (p < limit && IsRegular(bytes[p])) ++p;
  FInlineDataWork += p - first;
  if (p >= limit && p < size) return 0;  // longer than any operator
  const std::string name(reinterpret_cast<const char*>(bytes + first), size_t(p - first));
  const uint8_t c = bytes[first];
  if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') return 0;
  // The operators that end or open groups count as operators too, so an
  // image at the end of a marked-content block ends before "EMC".
  return TPDFCommandFactory::Instance().IsKnownCommand(name) || name == "EMC" || name == "EX" || name == "BX" ||
                 name == "BT" || name == "BI" || name == "BMC" || name == "BDC"
             ? 1
             : 0;
}

std::vector<uint8_t> TPDFCommandStreamParser::ReadInlineImageData(int64_t length, const std::string& endMarker) {
  TPDFDataProvider* provider = GetDataProvider();
  const int64_t size = provider->Size();
  const int64_t start = Position();
  std::vector<uint8_t> data;
  auto isEI = [&](int64_t p) {
    if (p + 2 > size) return false;
    uint8_t three[3] = {0, 0, 0};
    provider->ReadByPosition(three, p + 3 <= size ? 3 : 2, p);
    return three[0] == 'E' && three[1] == 'I' && (p + 2 == size || EndsOperator(three[2]));
  };
  // A known length that the data holds, followed (after white space) by "EI".
  if (length >= 0 && length <= size - start) {
    int64_t p = start + length;
    while (p < size) {
      uint8_t b = 0;
      provider->ReadByPosition(&b, 1, p);
      if (!PDFIsWhiteSpace(b)) break;
      ++p;
    }
    if (isEI(p)) {
      data.resize(size_t(length));
      if (length > 0) provider->ReadByPosition(data.data(), length, start);
      SetPosition(p + 2);
      return data;
    }
  }
  // Otherwise scan for "EI" followed by white space (whatever precedes it)
  // and confirmed: the end-of-data marker of the first filter just before
  // it, or an operator after it.
  const TPDFSharedBytes all = provider->IsStream() ? provider->GetStream() : provider->GetData();
  const uint8_t* bytes = all ? all->data() : nullptr;
  const int64_t total = all ? int64_t(all->size()) : 0;
  if (!bytes || total != size) {
    // Without direct access the rest of the data is the image.
    const int64_t count = size - start;
    data.resize(size_t(count));
    if (count > 0) provider->ReadByPosition(data.data(), count, start);
    SetPosition(size);
    return data;
  }
  const int64_t markerLength = int64_t(endMarker.size());
  // The first "EI" that starts at `from` or later and ends before `end`, or -1.
  auto findPair = [bytes](int64_t from, int64_t end) -> int64_t {
    while (from + 1 < end) {
      const void* e = std::memchr(bytes + from, 'E', size_t(end - 1 - from));
      if (!e) return -1;
      from = static_cast<const uint8_t*>(e) - bytes;
      if (bytes[from + 1] == 'I') return from;
      ++from;
    }
    return -1;
  };
  // The bytes looked at (each byte the scan passes, the window after each
  // candidate and the checks around it), counted here and added to the
  // parser's count once, when the scan ends.
  int64_t work = 0;
  struct TAddWork {
    int64_t& Total;
    const int64_t& Work;
    ~TAddWork() { Total += Work; }
  } addWork{FInlineDataWork, work};
  int64_t passed = start;  // the first byte the scan has not passed
  for (int64_t p = findPair(start, size); p >= 0;) {
    work += p - passed + 1;
    passed = p + 1;
    int64_t resume = p + 2;  // where the next "EI" may start
    if (p + 2 < size && !EndsOperator(bytes[p + 2])) {
      p = findPair(resume, size);
      continue;
    }
    // "EI" again within the next ten bytes: the data go on (from there).
    work += 10;
    if (const int64_t again = findPair(p + 2, std::min(size, p + 14)); again >= 0) {
      p = again;
      continue;
    }
    resume = std::min(size, p + 13);
    int64_t end = -1;
    if (markerLength > 0) {
      // The marker within the last bytes before "EI" ends the data right after it.
      const int64_t from = std::max(start, p + 3 - 15);
      const uint8_t first = uint8_t(endMarker[0]);
      for (int64_t i = from; i + markerLength <= p; ++i) {
        if (bytes[i] == first && std::memcmp(bytes + i, endMarker.data(), size_t(markerLength)) == 0) {
          end = i + markerLength;
          break;
        }
      }
      work += 15;
    }
    if (end < 0) {
      if (!ConfirmDataEnd(bytes, size, p + 2)) {
        p = findPair(resume, size);
        continue;
      }
      // The white space before "EI" separates; it is not data.
      end = p;
      while (end > start && PDFIsWhiteSpace(bytes[end - 1])) --end;
    }
    data.assign(bytes + start, bytes + end);
    SetPosition(p + 2);
    return data;
  }
  if (size - 1 > passed) work += size - 1 - passed;
  // No end: the rest of the data, without the white space that ends it.
  int64_t end = size;
  while (end > start && PDFIsWhiteSpace(bytes[end - 1])) --end;
  data.assign(bytes + start, bytes + end);
  SetPosition(size);
  return data;
}

TPDFRef<TPDFBase> TPDFCommandStreamParser::ReadInlineImage() {
  TPDFRef<TPDFDictionary> dictionary = CreateDictionary();
  FKeywordsOff = true;
  struct TRestore {
    bool& Flag;
    ~TRestore() { Flag = false; }
  } restore{FKeywordsOff};
  int32_t objects = 0;
  for (;;) {
    if (!SkipSpacesAndComments()) return nullptr;  // no "ID": no image
    if (++objects > FLimits.MaxInlineImageHeaderObjects) PDFLexerAbort();
    const int64_t before = Position();
    TPDFRef<TPDFBase> object = ParseObject();
    if (!object) {
      if (Position() == before && !AtEnd()) ReadNext();
      continue;
    }
    if (object->ObjectType() == otName) {
      if (!SkipSpacesAndComments()) PDFLexerAbort();
      TPDFRef<TPDFBase> value = ParseObject();
      if (value && value->ObjectType() != otCommandName)
        dictionary->Add(static_cast<TPDFName*>(object.Get())->Value(), value.Get());
      else if (value && static_cast<TPDFCommandName*>(value.Get())->Name() == "ID")
        break;  // a key without a value: the pair goes, "ID" ends the header
      continue;
    }
    if (object->ObjectType() == otCommandName && static_cast<TPDFCommandName*>(object.Get())->Name() == "ID") break;
  }
  // The dictionary with long keys and names, short keys first.
  TPDFRef<TPDFDictionary> expanded = CreateDictionary();
  for (const std::string& key : dictionary->Keys()) {
    auto it = InlineKeys().find(key);
    const std::string longKey = it != InlineKeys().end() ? it->second : key;
    if (it == InlineKeys().end() && expanded->GetValue(longKey)) continue;  // the short key came first
    expanded->Add(longKey, ExpandValue(longKey, dictionary->GetValue(key)).Get());
  }
  // The image (its stream) reads a named space as an image XObject would:
  // from its definition in the stream's resources. The expanded dictionary
  // keeps the name, as the content wrote it.
  TPDFRef<TPDFDictionary> readable = expanded;
  if (TPDFBase* definition = InlineColorSpaceDefinition(*expanded)) {
    readable = CreateDictionary();
    for (const std::string& key : expanded->Keys()) readable->Add(key, expanded->GetValue(key));
    readable->Add("ColorSpace", definition);
  }
  bool mask = false;
  if (TPDFBase* m = expanded->GetValue("ImageMask"); m && m->ObjectType() == otBoolean)
    mask = static_cast<TPDFBoolean*>(m)->Value();
  if (mask) {
    TPDFBase* bpc = expanded->GetValue("BitsPerComponent");
    if (bpc && !(bpc->ObjectType() == otInteger && static_cast<TPDFInteger*>(bpc)->Value() == 1)) PDFLexerAbort();
  }
  std::string colorSpaceName;
  if (TPDFBase* space = dictionary->GetValue("CS") ? dictionary->GetValue("CS") : dictionary->GetValue("ColorSpace");
      space && space->ObjectType() == otName)
    colorSpaceName = static_cast<TPDFName*>(space)->Value();
  bool filtered = false;
  const int64_t length = ExpectedInlineImageLength(*readable, filtered);
  // One white-space byte after "ID" belongs to the keyword.
  std::vector<uint8_t> data;
  if (!AtEnd()) {
    ReadNext();
    FKeywordsOff = true;
    data = ReadInlineImageData(length, filtered ? FirstFilterEndMarker(*readable) : std::string());
  }
  TPDFRef<TPDFStream> stream(new TPDFStream(std::move(data), readable.Get()));
  TPDFRef<TPDFDocumentImage> image;
  if (auto* reader = dynamic_cast<TPDFReaderDictionary*>(readable.Get()); reader && FDocumentRepository) {
    try {
      std::unordered_set<int32_t> reading;
      image = TPDFDocumentImage::ReadImage(PDFRepositoryRoot(FDocumentRepository), reader, reading);
    } catch (const EPDFException&) {
      image = nullptr;
    }
  }
  return TPDFRef<TPDFBase>(
      new TPDFPaintImageCommand(dictionary, expanded, stream, image, std::move(colorSpaceName)));
}

void PDFRegisterContentStreamParser() {
  static std::once_flag once;
  std::call_once(once, [] {
    (void)TPDFCommandFactory::Instance();
    PDFSetContentStreamParser([](std::span<const uint8_t> data, TPDFCommandList& commands,
                                 TPDFDocumentRepository* repository, TPDFResources* resources) {
      TPDFCommandStreamParser::Parse(data, commands, repository, resources);
    });
  });
}

}  // namespace pdf

// Writer helper, writer containers and the value serializer.

#include "pdf/document/pdf_writer_helper.h"

#include "pdf/core/pdf_writer.h"
#include "pdf/document/pdf_colorspace_base.h"
#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_destinations.h"
#include "pdf/document/pdf_font_base.h"
#include "pdf/document/pdf_name_tree.h"
#include "pdf/document/pdf_xobject.h"

#include <zlib.h>

#include <charconv>

namespace pdf {

// --- Writer array and dictionary --------------------------------------------------

void TPDFWriterArray::AddReference(TPDFBase* data) {
  // Array elements are found by position, so a null still fills its place, with 0. The dictionary
  // versions leave the key out instead.
  if (!data) return Add(int32_t(0));
  AddReference(FHelper->CreateIndirectObject(data));
}

void TPDFWriterArray::AddReference(TPDFObject* object) {
  if (!object) return Add(int32_t(0));
  // The reference carries a number that is already the one to write, so the serializer does not
  // map it again.
  Add(TPDFRef<TPDFBase>(new TPDFWriterReference(FHelper->RegisterIndirectObject(object))));
}

void TPDFWriterDictionary::Add(const std::string& key, const QStringList& list) {
  // An empty list writes no entry at all, not an empty array.
  if (list.isEmpty()) return;
  TPDFRef<TPDFArray> array(new TPDFArray());
  for (const QString& text : list) array->Add(TPDFRef<TPDFBase>(new TPDFString(text)));
  TPDFDictionary::Add(key, array.Get());
}

void TPDFWriterDictionary::Add(const std::string& key, TPDFObjectList<void>* list) {
  if (!list || list->Count() == 0) return;
  TPDFRef<TPDFWriterDictionary> entries = FHelper->CreateDictionary();
  list->Enum([&](const std::string& name, TPDFObject* object) {
    // The context decides the name the resource is written under, so the entry uses that name and
    // not the one in the list.
    const std::string written = FHelper->Context().AddResourceReference(key, name);
    // An entry read from the file is written as read; a new one by its model.
    if (object->Number() > 0 && PDFIsIntegerValid(object->Number()))
      entries->TPDFDictionary::Add(written, TPDFRef<TPDFBase>(new TPDFReference(object->Number(), 0)));
    else
      entries->AddReference(written, object);
  });
  // The subdictionary is added only when it holds something.
  if (entries->Count() > 0) TPDFDictionary::Add(key, entries.Get());
}

void TPDFWriterDictionary::Add(const std::string& key, TPDFCustomColorSpace* colorSpace) {
  // The value is a plain name or a reference to an object shared by all uses of this space within
  // the helper.
  TPDFRef<TPDFBase> value = FHelper->PrepareToWrite(colorSpace);
  if (value) TPDFDictionary::Add(key, value.Get());
}

void TPDFWriterDictionary::Add(const std::string& key, const TPDFColor& color) {
  if (color.IsNull() || color.FComponents.empty()) return;
  TPDFRef<TPDFArray> array(new TPDFArray());
  for (double component : color.FComponents) array->Add(TPDFRef<TPDFBase>(new TPDFDouble(component)));
  TPDFDictionary::Add(key, array.Get());
}

void TPDFWriterDictionary::Add(const std::string& key, TPDFDestinationInfo* destinationInfo) {
  if (!destinationInfo) return;
  TPDFRef<TPDFBase> value = destinationInfo->Write(*FHelper);
  if (value) TPDFDictionary::Add(key, value.Get());
}

void TPDFWriterDictionary::Add(const std::string& key, TPDFSoftMask* mask) {
  if (!mask) return;
  // "None" is a plain name in the file, so such a mask needs no object of its own.
  if (mask->Kind() == TPDFSoftMaskKind::smNone) return AddName(key, "None");
  // A mask read from the file is written as read.
  if (mask->Number() > 0 && PDFIsIntegerValid(mask->Number()))
    return TPDFDictionary::Add(key, TPDFRef<TPDFBase>(new TPDFReference(mask->Number(), 0)));
  AddNameOrReference(key, mask);
}

void TPDFWriterDictionary::Add(const std::string& key, TPDFCustomEncoding* encoding) {
  if (!encoding) return;
  // A predefined encoding without a base name falls through and is written like any other.
  if (encoding->IsPredefined()) {
    const QString name = encoding->GetBaseEncodingName();
    if (!name.isEmpty()) return AddName(key, name.toStdString());
  }
  if (encoding->Number() > 0 && PDFIsIntegerValid(encoding->Number()))
    return TPDFDictionary::Add(key, TPDFRef<TPDFBase>(new TPDFReference(encoding->Number(), 0)));
  AddNameOrReference(key, encoding);
}

void TPDFWriterDictionary::AddInline(const std::string& key, TPDFCustomTree& tree) {
  // The tree's root goes straight into this dictionary, without an object number of its own.
  TPDFRef<TPDFBase> value = tree.Write(*FHelper);
  if (value) TPDFDictionary::Add(key, value.Get());
}

void TPDFWriterDictionary::SetAppearance(TPDFResources* resources, const TPDFCommandList* commands) {
  if (!commands) return;
  // The appearance is a string of content commands, so it is built like page content and then
  // stored as text. The resources are passed along for the names the commands use.
  const std::vector<uint8_t> bytes = commands->ToByteArray(FHelper->Context(), resources);
  TPDFDictionary::Add("DA", TPDFRef<TPDFBase>(new TPDFString(std::string(bytes.begin(), bytes.end()))));
}

void TPDFWriterDictionary::AddInline(const std::string& key, TPDFObject* object) {
  if (!object) return;
  TPDFRef<TPDFBase> value = object->Write(*FHelper);
  if (value) TPDFDictionary::Add(key, value.Get());
}

void TPDFWriterDictionary::AddNameOrReference(const std::string& key, TPDFObject* object) {
  TPDFRef<TPDFBase> value = FHelper->GetNameOrReference(object);
  if (value) TPDFDictionary::Add(key, value.Get());
}

void TPDFWriterDictionary::AddReference(const std::string& key, TPDFBase* data) {
  if (!data) return;
  // The data is wrapped first, because only a TPDFObject can be registered for a number.
  AddReference(key, FHelper->CreateIndirectObject(data));
}

void TPDFWriterDictionary::AddReference(const std::string& key, TPDFObject* object) {
  if (!object) return;
  TPDFDictionary::Add(key, TPDFRef<TPDFBase>(new TPDFWriterReference(FHelper->RegisterIndirectObject(object))));
}

void TPDFWriterDictionary::AddReference(const std::string& key, const std::vector<uint8_t>& data, bool skipIfNull) {
  // With skipIfNull off, empty data still gets a stream and a reference to it.
  if (skipIfNull && data.empty()) return;
  AddReference(key, FHelper->CreateStream(data));
}

// Call this after other entries are in place and once per dictionary. A "Filter" already present
// means the data is encoded, so it is stored as given; a second call would find the filter set by
// the first.
void TPDFWriterDictionary::SetStreamData(const std::vector<uint8_t>& data, bool canCompress, bool canEncrypt) {
  FHasStreamData = true;
  FStreamDataCanEncrypt = canEncrypt;
  if (canCompress && !Contains("Filter")) {
    FStreamData = PDFDeflate(data);
    AddName("Filter", "FlateDecode");
  } else {
    FStreamData = data;
  }
  // Counts the bytes after compression but before any encryption.
  TPDFDictionary::Add("Length", int32_t(FStreamData.size()));
}

// --- Helper ------------------------------------------------------------------------

TPDFWriterHelper::TPDFWriterHelper(IPDFWriterContext& context, TPDFEncryptionInfoPtr encryptionInfo)
    : FContext(&context), FEncryptionInfo(std::move(encryptionInfo)) {}

TPDFWriterHelper::TPDFWriterHelper() : FContext(&PDFDefaultWriterContext()) {}

TPDFObject* TPDFWriterHelper::CreateIndirectObject(TPDFBase* data) {
  TPDFRef<TPDFObject> wrapper(new TPDFWriterDataObject(data));
  // The helper holds a reference, which keeps the returned raw pointer valid as long as the helper
  // lives.
  FTemporaryObjects.push_back(wrapper);
  return wrapper.Get();
}

TPDFObject* TPDFWriterHelper::CreateStream(const std::vector<uint8_t>& data) {
  TPDFRef<TPDFWriterDictionary> dictionary = CreateDictionary();
  return CreateStream(dictionary.Get(), data);
}

TPDFObject* TPDFWriterHelper::CreateStream(TPDFWriterDictionary* dictionary, const std::vector<uint8_t>& data) {
  // The data must be set before wrapping and registering, so that the object is complete when the
  // context receives it.
  dictionary->SetStreamData(data);
  return CreateIndirectObject(dictionary);
}

int32_t TPDFWriterHelper::RegisterIndirectObject(TPDFObject* object) {
  // Real object numbers are positive, so -1 cannot be taken for one.
  if (!object) return -1;
  return FContext->RegisterObject(object);
}

// Lets the object write itself and looks at the outcome: a name is used directly, anything else
// becomes an indirect object. Each call makes a new wrapper, so naming the same object twice
// writes its value twice; PrepareToWrite avoids this for color spaces.
TPDFRef<TPDFBase> TPDFWriterHelper::GetNameOrReference(TPDFObject* object) {
  if (!object) return nullptr;
  TPDFRef<TPDFBase> value = object->Write(*this);
  if (!value) return nullptr;
  if (value->ObjectType() == otName) return value;
  return TPDFRef<TPDFBase>(new TPDFWriterReference(RegisterIndirectObject(CreateIndirectObject(value.Get()))));
}

TPDFRef<TPDFBase> TPDFWriterHelper::PrepareToWrite(TPDFCustomColorSpace* colorSpace) {
  if (!colorSpace) return nullptr;
  TPDFRef<TPDFBase> value = colorSpace->Write(this);
  if (!value) return nullptr;
  if (value->ObjectType() == otName) return value;
  // An array that holds one name means the same as the name alone, so [/DeviceRGB] is written as
  // /DeviceRGB.
  if (auto* array = dynamic_cast<TPDFArray*>(value.Get()); array && array->Count() == 1) {
    TPDFBase* element = array->GetElement(0);
    if (element && element->ObjectType() == otName)
      return TPDFRef<TPDFBase>(new TPDFName(static_cast<TPDFName*>(element)->Value()));
  }
  // One indirect object per space, however often it is named.
  auto it = FColorSpaceObjects.find(colorSpace);
  TPDFObject* object = it != FColorSpaceObjects.end() ? it->second : nullptr;
  if (!object) {
    object = CreateIndirectObject(value.Get());
    FColorSpaceObjects.emplace(colorSpace, object);
  }
  return TPDFRef<TPDFBase>(new TPDFWriterReference(RegisterIndirectObject(object)));
}

TPDFRef<TPDFBase> TPDFWriterHelper::WriteInlineColorSpace(TPDFCustomColorSpace* colorSpace) {
  if (!colorSpace) return nullptr;
  // A separate helper keeps the objects made on the way out of the calling helper's lists. They
  // are released on return.
  TPDFWriterHelper helper;
  // Ends inline mode on every way out, including an exception from Write; otherwise the space
  // would go on writing itself in inline form.
  struct TInline {
    TPDFCustomColorSpace* Space;
    ~TInline() { Space->EndInlineWriting(); }
  } scope{colorSpace};
  colorSpace->BeginInlineWriting();
  TPDFRef<TPDFBase> value = colorSpace->Write(&helper);
  if (auto* array = dynamic_cast<TPDFArray*>(value.Get()); array && array->Count() == 1) {
    TPDFBase* element = array->GetElement(0);
    if (element && element->ObjectType() == otName)
      return TPDFRef<TPDFBase>(new TPDFName(static_cast<TPDFName*>(element)->Value()));
  }
  return value;
}

std::vector<uint8_t> PDFDeflate(std::span<const uint8_t> data) {
  // The worst case for zlib, so the buffer cannot be too small. The call then replaces size with
  // the real length, and the buffer is cut to it. Empty input still gives a short valid stream.
  uLongf size = compressBound(uLong(data.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), uLong(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    throw EPDFException(QStringLiteral("The stream data cannot be compressed"));
  out.resize(size);
  return out;
}

// --- Serializer ----------------------------------------------------------------------

namespace {
const char kHex[] = "0123456789ABCDEF";
}

void TPDFValueSerializer::WriteInteger(int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  FOut.append(buffer, end);
}

void TPDFValueSerializer::WriteName(std::string_view name) {
  FOut += '/';
  for (char ch : name) {
    const uint8_t b = uint8_t(ch);
    // Bytes outside 0x21 to 0x7E, delimiters and '#' itself are written as '#' and two hex digits:
    // "A B" becomes /A#20B. Unescaped, a space or delimiter would end the name early.
    const bool escape = b < 0x21 || b > 0x7E || b == '#' || b == '/' || b == '(' || b == ')' || b == '<' ||
                        b == '>' || b == '[' || b == ']' || b == '{' || b == '}' || b == '%';
    if (escape) {
      FOut += '#';
      FOut += kHex[b >> 4];
      FOut += kHex[b & 15];
    } else {
      FOut += ch;
    }
  }
}

// Encryption comes first, because the choice of form and the escapes apply to the bytes that end
// up in the file. Number must already be that of the object being written, since the key can
// depend on it.
void TPDFValueSerializer::WriteStringBytes(std::string_view bytes, bool encrypt) {
  std::vector<uint8_t> enciphered;
  if (encrypt && Encryption) {
    enciphered = Encryption->Encrypt(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), Number,
                                     0, TPDFCryptTarget::ctString);
    bytes = std::string_view(reinterpret_cast<const char*>(enciphered.data()), enciphered.size());
  }
  bool binary = false;
  for (char ch : bytes) {
    const uint8_t b = uint8_t(ch);
    // One byte outside printable ASCII, other than tab, CR or LF, puts the whole string in hex:
    // "a(" is written as (a\(), while a zero byte gives <00>.
    if (b > 126 || (b < 32 && b != '\n' && b != '\r' && b != '\t')) {
      binary = true;
      break;
    }
  }
  if (binary) {
    FOut += '<';
    for (char ch : bytes) {
      FOut += kHex[uint8_t(ch) >> 4];
      FOut += kHex[uint8_t(ch) & 15];
    }
    FOut += '>';
    return;
  }
  FOut += '(';
  for (char ch : bytes) {
    switch (ch) {
      case '\n': FOut += "\\n"; break;
      // Readers take a raw CR inside a literal string as LF, so it has to be escaped to survive.
      case '\r': FOut += "\\r"; break;
      case '(': FOut += "\\("; break;
      case ')': FOut += "\\)"; break;
      case '\\': FOut += "\\\\"; break;
      default: FOut += ch;
    }
  }
  FOut += ')';
}

// True for a reference whose target the map leaves out by a negative number. Writer references are
// exempt, as their numbers are final.
bool TPDFValueSerializer::IsDropped(const TPDFBase* value) const {
  if (!value || value->ObjectType() != otIndirectReference) return false;
  if (dynamic_cast<const TPDFWriterReference*>(value)) return false;
  return FMapReference(value->Number()) < 0;
}

void TPDFValueSerializer::WriteValue(const TPDFBase* value, int32_t depth) {
  // The depth limit also ends a value that contains itself, which would otherwise recurse without
  // end.
  if (!value || depth > FMaxDepth) {
    FOut += "null";
    return;
  }
  // Placeholders and byte values are told apart by class and handled before the switch, which goes
  // by object type.
  if (auto* reserved = dynamic_cast<const TPDFPlaceHolder*>(value)) {
    // Reserved space: its bytes as they are, filled in after the file is written.
    if (PlaceHolders) PlaceHolders->emplace_back(value, FOut.size());
    FOut.append(reinterpret_cast<const char*>(reserved->Data().data()), reserved->Data().size());
    return;
  }
  if (auto* bytes = dynamic_cast<const TPDFCustomBytes*>(value)) {
    // Only TPDFBytes is enciphered; other byte values are written as they are. The output is hex
    // in both cases.
    const bool encrypt = dynamic_cast<const TPDFBytes*>(value) != nullptr;
    std::vector<uint8_t> data = bytes->Data();
    if (encrypt && Encryption) data = Encryption->Encrypt(data, Number, 0, TPDFCryptTarget::ctString);
    FOut += '<';
    for (uint8_t b : data) {
      FOut += kHex[b >> 4];
      FOut += kHex[b & 15];
    }
    FOut += '>';
    return;
  }
  switch (value->ObjectType()) {
    case otBoolean: FOut += static_cast<const TPDFBoolean*>(value)->Value() ? "true" : "false"; return;
    case otInteger: WriteInteger(static_cast<const TPDFInteger*>(value)->Value()); return;
    case otDouble:
      if (auto* number = dynamic_cast<const TPDFNumericObject*>(value)) {
        FOut += PDFFormatDouble(number->NumberValue());
        return;
      }
      break;
    case otName: WriteName(static_cast<const TPDFName*>(value)->Value()); return;
    case otString: WriteStringBytes(static_cast<const TPDFString*>(value)->Value(), true); return;
    case otArray: {
      FOut += '[';
      bool first = true;
      for (const auto& element : static_cast<const TPDFArray*>(value)->ElementList()) {
        // A dropped element leaves no gap, so later ones move up: 1, dropped, 3 gives [1 3]. The
        // separator depends on what was written, not on the index.
        if (IsDropped(element.Get())) continue;
        if (!first) FOut += ' ';
        first = false;
        WriteValue(element.Get(), depth + 1);
      }
      FOut += ']';
      return;
    }
    case otDictionary: {
      FOut += "<<";
      for (const auto& [key, entry] : static_cast<const TPDFDictionary*>(value)->Entries()) {
        // The key goes together with its dropped value. No space is needed between entries, as the
        // next key's '/' ends the value: <</A 1/B 2>>.
        if (IsDropped(entry.Get())) continue;
        WriteName(key);
        FOut += ' ';
        WriteValue(entry.Get(), depth + 1);
      }
      FOut += ">>";
      return;
    }
    case otIndirectReference:
    // A stream cannot stand inside another value in PDF, so it is written as a reference to its
    // number.
    case otStreamElement: {
      const int32_t number =
          dynamic_cast<const TPDFWriterReference*>(value) ? value->Number() : FMapReference(value->Number());
      // A map result of 0 ends up here as null, while a negative one has already been dropped by
      // the enclosing array or dictionary.
      if (number <= 0) {
        FOut += "null";
        return;
      }
      WriteInteger(number);
      FOut += " 0 R";
      return;
    }
    default: break;
  }
  FOut += "null";
}

TPDFEntryBytes PDFEntryBytes(const TPDFDictionary& entries) {
  TPDFEntryBytes bytes;
  for (const auto& [key, value] : entries.Entries()) {
    std::string text;
    // References keep their own numbers and no encryption is set, so equal entries give equal text
    // and can be compared.
    TPDFValueSerializer serializer(text, [](int32_t number) { return number; }, 64);
    serializer.WriteValue(value.Get());
    bytes.emplace(key, std::move(text));
  }
  return bytes;
}

// Lists each differing key once: removed or altered ones first, then new ones. Before A=1, B=2 and
// after B=3, C=4 give A, B, C.
std::vector<std::string> PDFChangedEntryKeys(const TPDFEntryBytes& before, const TPDFEntryBytes& after) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : before) {
    auto it = after.find(key);
    if (it == after.end() || it->second != value) keys.push_back(key);
  }
  for (const auto& [key, value] : after)
    if (!before.count(key)) keys.push_back(key);
  return keys;
}

void PDFReplaceEntries(TPDFDictionary& out, const TPDFDictionary& model, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    // Holding the value before the removal keeps it alive even if both arguments are the same
    // dictionary. A key the model lacks is just removed, which carries deletions over.
    TPDFRef<TPDFBase> value(model.GetValue(key));
    out.Remove(key);
    if (value) out.TPDFDictionary::Add(key, value.Get());
  }
}

}  // namespace pdf


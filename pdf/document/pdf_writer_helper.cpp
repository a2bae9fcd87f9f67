// Writer helper, writer containers and the value serializer.

#include "pdf/document/pdf_writer_helper.h"

#include "pdf/core/pdf_writer.h"

#include <zlib.h>

#include <charconv>

namespace pdf {

// --- Writer array and dictionary --------------------------------------------------

void TPDFWriterArray::AddReference(TPDFBase* data) {
  if (!data) return Add(int32_t(0));
  AddReference(FHelper->CreateIndirectObject(data));
}

void TPDFWriterArray::AddReference(TPDFObject* object) {
  if (!object) return Add(int32_t(0));
  Add(TPDFRef<TPDFBase>(new TPDFWriterReference(FHelper->RegisterIndirectObject(object))));
}

void TPDFWriterDictionary::Add(const std::string& key, const QStringList& list) {
  if (list.isEmpty()) return;
  TPDFRef<TPDFArray> array(new TPDFArray());
  for (const QString& text : list) array->Add(TPDFRef<TPDFBase>(new TPDFString(text)));
  TPDFDictionary::Add(key, array.Get());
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
  AddReference(key, FHelper->CreateIndirectObject(data));
}

void TPDFWriterDictionary::AddReference(const std::string& key, TPDFObject* object) {
  if (!object) return;
  TPDFDictionary::Add(key, TPDFRef<TPDFBase>(new TPDFWriterReference(FHelper->RegisterIndirectObject(object))));
}

void TPDFWriterDictionary::AddReference(const std::string& key, const std::vector<uint8_t>& data, bool skipIfNull) {
  if (skipIfNull && data.empty()) return;
  AddReference(key, FHelper->CreateStream(data));
}

void TPDFWriterDictionary::SetStreamData(const std::vector<uint8_t>& data, bool canCompress, bool canEncrypt) {
  FHasStreamData = true;
  FStreamDataCanEncrypt = canEncrypt;
  if (canCompress && !Contains("Filter")) {
    FStreamData = PDFDeflate(data);
    AddName("Filter", "FlateDecode");
  } else {
    FStreamData = data;
  }
  TPDFDictionary::Add("Length", int32_t(FStreamData.size()));
}

// --- Helper ------------------------------------------------------------------------

TPDFWriterHelper::TPDFWriterHelper(IPDFWriterContext& context, TPDFEncryptionInfoPtr encryptionInfo)
    : FContext(&context), FEncryptionInfo(std::move(encryptionInfo)) {}

TPDFWriterHelper::TPDFWriterHelper() : FContext(&PDFDefaultWriterContext()) {}

TPDFObject* TPDFWriterHelper::CreateIndirectObject(TPDFBase* data) {
  TPDFRef<TPDFObject> wrapper(new TPDFWriterDataObject(data));
  FTemporaryObjects.push_back(wrapper);
  return wrapper.Get();
}

TPDFObject* TPDFWriterHelper::CreateStream(const std::vector<uint8_t>& data) {
  TPDFRef<TPDFWriterDictionary> dictionary = CreateDictionary();
  return CreateStream(dictionary.Get(), data);
}

TPDFObject* TPDFWriterHelper::CreateStream(TPDFWriterDictionary* dictionary, const std::vector<uint8_t>& data) {
  dictionary->SetStreamData(data);
  return CreateIndirectObject(dictionary);
}

int32_t TPDFWriterHelper::RegisterIndirectObject(TPDFObject* object) {
  if (!object) return -1;
  return FContext->RegisterObject(object);
}

TPDFRef<TPDFBase> TPDFWriterHelper::GetNameOrReference(TPDFObject* object) {
  if (!object) return nullptr;
  TPDFRef<TPDFBase> value = object->Write(*this);
  if (!value) return nullptr;
  if (value->ObjectType() == otName) return value;
  return TPDFRef<TPDFBase>(new TPDFWriterReference(RegisterIndirectObject(CreateIndirectObject(value.Get()))));
}

std::vector<uint8_t> PDFDeflate(std::span<const uint8_t> data) {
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
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  FOut.append(buffer, end);
}

void TPDFValueSerializer::WriteName(std::string_view name) {
  FOut += '/';
  for (char ch : name) {
    const uint8_t b = uint8_t(ch);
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
      case '\r': FOut += "\\r"; break;
      case '(': FOut += "\\("; break;
      case ')': FOut += "\\)"; break;
      case '\\': FOut += "\\\\"; break;
      default: FOut += ch;
    }
  }
  FOut += ')';
}

bool TPDFValueSerializer::IsDropped(const TPDFBase* value) const {
  if (!value || value->ObjectType() != otIndirectReference) return false;
  if (dynamic_cast<const TPDFWriterReference*>(value)) return false;
  return FMapReference(value->Number()) < 0;
}

void TPDFValueSerializer::WriteValue(const TPDFBase* value, int32_t depth) {
  if (!value || depth > FMaxDepth) {
    FOut += "null";
    return;
  }
  if (auto* bytes = dynamic_cast<const TPDFCustomBytes*>(value)) {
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
        if (IsDropped(entry.Get())) continue;
        WriteName(key);
        FOut += ' ';
        WriteValue(entry.Get(), depth + 1);
      }
      FOut += ">>";
      return;
    }
    case otIndirectReference:
    case otStreamElement: {
      const int32_t number =
          dynamic_cast<const TPDFWriterReference*>(value) ? value->Number() : FMapReference(value->Number());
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

}  // namespace pdf

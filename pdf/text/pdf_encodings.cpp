/*
 * Turns the bytes of PDF text strings into character codes, values and offsets, and carries font
 * encodings between PDF objects and these classes. Simple encodings work byte by byte and name
 * glyphs through differences laid over a base table. Composite encodings come from Parse, which
 * picks an identity, predefined or embedded CMap; an embedded one may parse a base of its own, so
 * Parse and ReadStream call each other under a depth limit. GetStringData then delegates to the
 * mapping, or falls back to unmapped codes when there is none. The rest registers the classes with
 * the encoding factory and writes encodings back as names, dictionaries or streams.
 */
#include "pdf/text/pdf_encodings.h"

#include "fonts/glyph_list.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_writer_helper.h"

#include <cmath>

namespace pdf {

// --- Simple encodings -------------------------------------------------------------

QString TPDFSimpleFontEncoding::GetGlyphName(uint8_t code) const {
  // Differences win over the base table, and a code that neither names becomes .notdef, so callers
  // always get a non-empty name unless a difference itself is empty.
  auto it = FDifferences.find(code);
  if (it != FDifferences.end()) return it->second;
  if (const TFontFileCustomEncoding* base = FontFileEncoding()) {
    QString name = base->NameOf(code);
    if (!name.isEmpty()) return name;
  }
  return QStringLiteral(".notdef");
}

// One code and one character per byte, with no lookup: byte 0x41 gives the code {0x41} and the
// value 0x41. Glyph names play no part here.
TPDFStringCommandData TPDFSimpleFontEncoding::GetStringData(std::span<const uint8_t> bytes,
                                                            std::span<const double> glyphOffsets) const {
  TPDFStringCommandData data;
  data.FCharCodes.reserve(bytes.size());
  data.FStr.reserve(bytes.size());
  for (uint8_t b : bytes) {
    data.FCharCodes.push_back({b});
    data.FStr.push_back(char16_t(b));
  }
  // Offsets passed in are copied whole, whatever their length. Without them the list is zero
  // filled and two longer than the string, so three bytes give five zeros; the composite encodings
  // append just one extra entry.
  if (!glyphOffsets.empty())
    data.FOffsets.assign(glyphOffsets.begin(), glyphOffsets.end());
  else
    data.FOffsets.assign(bytes.size() + 2, 0.0);
  return data;
}

// Replaces the earlier differences, even when the dictionary is null or has no array. A number
// sets the current code and each name takes it and moves it on by one: [39 /quotesingle 96 /grave
// /a] stores 39, 96 and 97. Names before the first number start at 0.
void TPDFSimpleFontEncoding::ReadDifferences(TPDFReaderDictionary* dictionary) {
  FDifferences.clear();
  TPDFArray* differences = dictionary ? dictionary->GetArray("Differences") : nullptr;
  if (!differences) return;
  int64_t code = 0;
  for (int32_t i = 0; i < differences->Count(); ++i) {
    TPDFBase* e = differences->GetElement(i);
    if (!e) continue;
    switch (e->ObjectType()) {
      case otName:
      case otString:
        // A name outside 0 to 255 is dropped but still advances the code, so the names after it
        // keep their positions.
        if (code >= 0 && code <= 255)
          FDifferences[int32_t(code)] = QString::fromLatin1(static_cast<TPDFString*>(e)->Value());
        ++code;
        break;
      case otInteger:
      case otDouble: {
        double v = static_cast<TPDFNumericObject*>(e)->NumberValue();
        // Clamping comes before the cast because converting a double too large for int64_t is
        // undefined. Both limits lie outside the byte range, so 1e300 becomes 65536 and the names
        // that follow are ignored; NaN and infinity become -1.
        code = std::isfinite(v) ? int64_t(std::clamp(v, -1.0, 65536.0)) : -1;
        break;
      }
      default:
        break;  // other elements are skipped
    }
  }
}

// Goes from code to glyph name to Unicode value. Just the low byte is used for the name, but when
// the name has no value the code is returned with its low 16 bits, not 8.
uint16_t TPDFUnicodeConverter::GetGlyphCode(const TPDFSimpleFontEncoding& encoding, int32_t code) {
  QString name = encoding.GetGlyphName(uint8_t(code & 0xFF));
  uint16_t value = 0;
  if (FontFileUnicodeConverter().FindCode(name, value)) return value;
  return uint16_t(code);
}

// Tries the glyph list first, then the spellings u0041 or U0041 and uni0041, which all give
// 0x0041. The length must match exactly, so uni00410042 fails, as does UNI0041 unless the list has
// it. On failure glyphCode is 0.
bool TPDFUnicodeConverter::TryGetGlyphCode(const QString& glyphName, uint16_t& glyphCode) {
  glyphCode = 0;
  uint16_t value = 0;
  const TPDFWordDictionary& codes = FontFileUnicodeConverter().GlyphCodes();
  auto it = codes.find(glyphName.toStdString());
  if (it != codes.end()) {
    glyphCode = it->second;
    return true;
  }
  auto hex4 = [&](QStringView digits) {
    if (digits.size() != 4) return false;
    bool ok = false;
    uint32_t v = digits.toString().toUInt(&ok, 16);
    // toUInt ignores surrounding whitespace and accepts a sign, so its success alone does not
    // prove four hex digits; each character is checked too.
    for (QChar c : digits)
      if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')) &&
          !(c >= QLatin1Char('A') && c <= QLatin1Char('F')))
        ok = false;
    if (ok) value = uint16_t(v);
    return ok;
  };
  if (glyphName.size() == 5 && (glyphName[0] == QLatin1Char('u') || glyphName[0] == QLatin1Char('U')) &&
      hex4(QStringView(glyphName).mid(1))) {
    glyphCode = value;
    return true;
  }
  if (glyphName.size() == 7 && glyphName.startsWith(QLatin1String("uni")) && hex4(QStringView(glyphName).mid(3))) {
    glyphCode = value;
    return true;
  }
  return false;
}

// --- Composite encodings ---------------------------------------------------------------

TPDFStringCommandData TPDFCustomIdentityEncoding::GetStringData(std::span<const uint8_t> bytes,
                                                                std::span<const double> glyphOffsets) const {
  // Codes are two bytes, high byte first, and the code is its own value: 01 02 gives 0x0102. An
  // odd last byte is dropped.
  TPDFStringCommandData data;
  const size_t n = bytes.size() / 2;
  data.FCharCodes.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    data.FCharCodes.push_back({bytes[2 * i], bytes[2 * i + 1]});
    data.FStr.push_back(char16_t((bytes[2 * i] << 8) | bytes[2 * i + 1]));
    // The incoming offsets are indexed by byte, so a code takes the entry of its first byte: code
    // 1 reads glyphOffsets[2]. Missing entries count as 0.
    data.FOffsets.push_back(!glyphOffsets.empty() && 2 * i < glyphOffsets.size() ? glyphOffsets[2 * i] : 0.0);
  }
  // The closing zero makes the offsets one longer than the codes, also for an empty string.
  data.FOffsets.push_back(0);
  return data;
}

// Built once, on first use, and shared by registration and unregistration, which must walk the
// same names. The Identity names are absent because they have classes of their own.
const QStringList& TPDFPredefinedCompositeFontEncoding::HorizontalNames() {
  static const QStringList names = {
      "GB-EUC-H",        "GBpc-EUC-H",     "GBK-EUC-H",      "GBKp-EUC-H",    "GBK2K-H",        "UniGB-UCS2-H",
      "UniGB-UTF16-H",   "B5pc-H",         "HKscs-B5-H",     "ETen-B5-H",     "ETenms-B5-H",    "CNS-EUC-H",
      "UniCNS-UCS2-H",   "UniCNS-UTF16-H", "83pv-RKSJ-H",    "90ms-RKSJ-H",   "90msp-RKSJ-H",   "90pv-RKSJ-H",
      "Add-RKSJ-H",      "EUC-H",          "Ext-RKSJ-H",     "H",             "UniJIS-UCS2-H",  "UniJIS-UCS2-HW-H",
      "UniJIS-UTF16-H",  "KSC-EUC-H",      "KSCms-UHC-H",    "KSCms-UHC-HW-H", "KSCpc-EUC-H",   "UniKS-UCS2-H",
      "UniKS-UTF16-H"};
  return names;
}

// Not a mirror of the horizontal list: 83pv-RKSJ, 90pv-RKSJ and KSCpc-EUC have no vertical entry,
// so one list cannot be derived from the other by swapping the last letter.
const QStringList& TPDFPredefinedCompositeFontEncoding::VerticalNames() {
  static const QStringList names = {
      "GB-EUC-V",       "GBpc-EUC-V",     "GBK-EUC-V",      "GBKp-EUC-V",      "GBK2K-V",        "UniGB-UCS2-V",
      "UniGB-UTF16-V",  "B5pc-V",         "HKscs-B5-V",     "ETen-B5-V",       "ETenms-B5-V",    "CNS-EUC-V",
      "UniCNS-UCS2-V",  "UniCNS-UTF16-V", "90ms-RKSJ-V",    "90msp-RKSJ-V",    "Add-RKSJ-V",     "EUC-V",
      "Ext-RKSJ-V",     "V",              "UniJIS-UCS2-V",  "UniJIS-UCS2-HW-V", "UniJIS-UTF16-V", "KSC-EUC-V",
      "KSCms-UHC-V",    "KSCms-UHC-HW-V", "UniKS-UCS2-V",   "UniKS-UTF16-V"};
  return names;
}

// The name is not checked against the two lists. If no CMap is found for it the object is still
// returned, with a null mapping that GetStringData copes with.
TPDFRef<TPDFPredefinedCompositeFontEncoding> TPDFPredefinedCompositeFontEncoding::Create(
    TPDFDocumentRepository* repository, const std::string& name) {
  TPDFRef<TPDFPredefinedCompositeFontEncoding> e = CreateEx<TPDFPredefinedCompositeFontEncoding>(repository);
  e->FName = name;
  TPDFCMapProgramInfo info;
  e->FMapping = PDFPredefinedCMap(name, &info);
  e->FWMode = info.WMode;
  // The collection is set when both parts are known, for example Adobe and Japan1 give
  // Adobe-Japan1; otherwise it stays as constructed.
  if (!info.Registry.isEmpty() && !info.Ordering.isEmpty())
    e->FCollection = info.Registry + QLatin1Char('-') + info.Ordering;
  return e;
}

bool TPDFPredefinedCompositeFontEncoding::IsVertical() const {
  // The name alone is enough, so a vertical CMap is recognised even when its data could not be
  // loaded. The plain name V counts as well.
  return (!FName.empty() && FName.back() == 'V') || FWMode == 1;
}

TPDFStringCommandData TPDFPredefinedCompositeFontEncoding::GetStringData(std::span<const uint8_t> bytes,
                                                                         std::span<const double> glyphOffsets) const {
  if (FMapping) return FMapping->GetStringData(bytes, glyphOffsets);
  // Without the CMap data: two-byte codes, CID 0.
  TPDFStringCommandData data;
  const size_t n = bytes.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    data.FCharCodes.push_back({bytes[2 * i], bytes[2 * i + 1]});
    data.FStr.push_back(0);
    data.FOffsets.push_back(!glyphOffsets.empty() && 2 * i < glyphOffsets.size() ? glyphOffsets[2 * i] : 0.0);
  }
  data.FOffsets.push_back(0);
  return data;
}

TPDFStringCommandData TPDFCustomCompositeFontEncoding::GetStringData(std::span<const uint8_t> bytes,
                                                                     std::span<const double> glyphOffsets) const {
  // The fallback steps by single bytes, unlike the predefined one, since without the program the
  // code lengths are unknown.
  if (FCharacterMapping) return FCharacterMapping->GetStringData(bytes, glyphOffsets);
  // A CMap that did not parse: every byte unmapped.
  TPDFStringCommandData data;
  for (size_t i = 0; i < bytes.size(); ++i) {
    data.FCharCodes.push_back({bytes[i]});
    data.FStr.push_back(0);
    data.FOffsets.push_back(i < glyphOffsets.size() ? glyphOffsets[i] : 0.0);
  }
  data.FOffsets.push_back(0);
  return data;
}

// Fills the encoding from a CMap stream: dictionary entries first, then the program, then the link
// to the base. A stream without a dictionary leaves the encoding untouched.
void TPDFCustomCompositeFontEncoding::ReadStream(TPDFDocumentRepository* repository, TPDFStream* stream,
                                                 int32_t depth) {
  TPDFDictionary* d = stream->Dictionary();
  if (!d) return;
  std::string name;
  if (d->TryGetString("CMapName", name)) FName = QString::fromLatin1(name);
  FWMode = d->GetInteger("WMode", 0);
  // Passing depth + 1 is what ends a chain of UseCMap entries that leads back to itself; past the
  // limit Parse returns null and there is simply no base.
  if (TPDFBase* use = d->GetObject("UseCMap")) FBaseEncoding = Parse(repository, use, depth + 1);
  std::vector<uint8_t> bytes = stream->UncompressData(true, repository);
  const TPDFLimits& limits = repository ? repository->Limits() : TPDFLimits::Default();
  TPDFCMapProgramInfo info;
  try {
    TPDFCMapStreamParser parser(limits);
    FCharacterMapping = parser.Read(bytes, &info);
  } catch (const std::exception&) {
    // A program that fails to parse costs the mapping only; the name and base read above are kept
    // and GetStringData uses its unmapped fallback.
    FCharacterMapping.reset();
  }
  // The dictionary's WMode has priority, and the program's own value counts only when the entry is
  // absent. This has to follow the parse, which fills info.
  if (!d->Contains("WMode")) FWMode = info.WMode;
  if (FCharacterMapping) {
    if (FBaseEncoding && FBaseEncoding->Mapping()) {
      // The base is owned by its encoding; share it without owning.
      auto holder = std::make_shared<TPDFRef<TPDFCompositeFontEncoding>>(FBaseEncoding);
      // The aliasing constructor yields a pointer to the base's mapping while sharing the count of
      // holder, which keeps a reference to the base encoding. The mapping thus stays valid as long
      // as a copy of this pointer exists.
      FCharacterMapping->SetBase(std::shared_ptr<const TPDFCharacterMappingTree>(holder, FBaseEncoding->Mapping()));
    } else if (!info.UseCMap.empty()) {
      // The usecmap name inside the program is a second choice, used when the dictionary gave no
      // base with a mapping.
      FCharacterMapping->SetBase(PDFPredefinedCMap(info.UseCMap));
    }
  }
  // Created even if the dictionary has no CIDSystemInfo, in which case it keeps its initial
  // values.
  FCIDSystemInfo = CreateEx<TPDFCIDSystemInfo>(repository);
  TPDFReaderDictionary* rd = dynamic_cast<TPDFReaderDictionary*>(d);
  TPDFReaderDictionary* sys = nullptr;
  if (rd && rd->TryGetDictionary("CIDSystemInfo", sys)) FCIDSystemInfo->Read(sys);
}

TPDFRef<TPDFCompositeFontEncoding> TPDFCompositeFontEncoding::Parse(TPDFDocumentRepository* repository,
                                                                    TPDFBase* sourceObject, int32_t depth) {
  const TPDFLimits& limits = repository ? repository->Limits() : TPDFLimits::Default();
  // An absent encoding means horizontal identity, whereas an unusable one (too deep, unresolved or
  // of another type) gives nullptr, which callers must handle.
  if (!sourceObject) return CreateEx<TPDFHorizontalIdentityEncoding>(repository);
  if (depth > limits.MaxUseCMapDepth) return nullptr;
  // Resolved before the switch, which has no case for references; without a repository a reference
  // therefore ends in the default branch.
  if (sourceObject->ObjectType() == otIndirectReference && repository)
    sourceObject = repository->FindObject(sourceObject->Number());
  if (!sourceObject) return nullptr;
  switch (sourceObject->ObjectType()) {
    case otName:
    case otString: {
      const std::string& name = static_cast<TPDFString*>(sourceObject)->Value();
      if (name == "Identity-V") return CreateEx<TPDFVerticalIdentityEncoding>(repository);
      if (name == "Identity-H") return CreateEx<TPDFHorizontalIdentityEncoding>(repository);
      return TPDFPredefinedCompositeFontEncoding::Create(repository, name);
    }
    case otStream:
    case otDictionary: {
      TPDFStream* stream = sourceObject->ObjectType() == otStream
                               ? static_cast<TPDFStream*>(sourceObject)
                               : static_cast<TPDFDictionary*>(sourceObject)->StreamRef();
      TPDFRef<TPDFCustomCompositeFontEncoding> e = CreateEx<TPDFCustomCompositeFontEncoding>(repository);
      // With no stream behind the dictionary the encoding is returned empty, and its strings come
      // out as unmapped single bytes.
      if (stream) e->ReadStream(repository, stream, depth);
      return e;
    }
    default:
      return nullptr;
  }
}

// --- Registration ---------------------------------------------------------------------

namespace {
// The list ends with nullptr, which the loops below rely on to stop, so new classes go before it.
const TPDFObjectClass* SimpleClasses() {
  static const TPDFObjectClass classes[] = {
      TPDFMacRomanEncoding::StaticClass(),           TPDFStandardEncoding::StaticClass(),
      TPDFWinAnsiEncoding::StaticClass(),            TPDFSymbolEncoding::StaticClass(),
      TPDFZapfDingbatsEncoding::StaticClass(),       TPDFHorizontalIdentityEncoding::StaticClass(),
      TPDFVerticalIdentityEncoding::StaticClass(),   TPDFDocEncoding::StaticClass(),
      nullptr};
  return classes;
}
}  // namespace

// Can be called repeatedly: classes and names that are already registered are skipped.
void PDFRegisterEncodingClasses() {
  TPDFObjectFactory& f = PDFObjectFactory(TPDFObjectFamily::ofEncoding);
  for (const TPDFObjectClass* c = SimpleClasses(); *c; ++c)
    if (!f.ContainsClass(*c)) f.RegisterClass(*c);
  for (const QStringList* list : {&TPDFPredefinedCompositeFontEncoding::HorizontalNames(),
                                  &TPDFPredefinedCompositeFontEncoding::VerticalNames()})
    for (const QString& name : *list) {
      TPDFObjectClass existing = nullptr;
      // All predefined names share one class, so each is registered under its explicit name. A
      // name that already has a class keeps it.
      if (!f.TryGetObjectClass(name.toStdString(), existing))
        f.RegisterClass(name.toStdString(), TPDFPredefinedCompositeFontEncoding::StaticClass());
    }
}

// Undoes the registration in reverse order: vertical names, horizontal names, then the classes
// from last to first.
void PDFUnregisterEncodingClasses() {
  TPDFObjectFactory& f = PDFObjectFactory(TPDFObjectFamily::ofEncoding);
  for (const QString& name : TPDFPredefinedCompositeFontEncoding::VerticalNames()) f.UnregisterClass(name.toStdString());
  for (const QString& name : TPDFPredefinedCompositeFontEncoding::HorizontalNames())
    f.UnregisterClass(name.toStdString());
  std::vector<TPDFObjectClass> classes;
  for (const TPDFObjectClass* c = SimpleClasses(); *c; ++c) classes.push_back(*c);
  // The null-terminated array cannot be walked backwards without its length, hence the copy into a
  // vector.
  for (auto it = classes.rbegin(); it != classes.rend(); ++it) f.UnregisterClass(*it);
}

}  // namespace pdf

// --- Writing ---------------------------------------------------------------------------

namespace pdf {

// Any base other than these two gives an empty name, which makes WriteProperties leave out
// BaseEncoding. The qualified call reaches the inherited version instead of recursing.
QString TPDFSimpleFontEncoding::GetBaseEncodingName() const {
  const QString name = TPDFCustomEncoding::GetBaseEncodingName();
  return name == QLatin1String("WinAnsiEncoding") || name == QLatin1String("MacRomanEncoding") ? name : QString();
}

void TPDFSimpleFontEncoding::WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
  (void)helper;
  dictionary.AddName("Type", "Encoding");
  const QString base = GetBaseEncodingName();
  if (!base.isEmpty()) dictionary.AddName("BaseEncoding", base.toLatin1().toStdString());
  if (FDifferences.empty()) return;
  TPDFRef<TPDFArray> differences(new TPDFArray());
  // No code read by ReadDifferences is -1, so the first entry always gets its number.
  int32_t next = -1;
  for (const auto& [code, name] : FDifferences) {
    // A number is written only where a run breaks: codes 39, 96 and 97 give [39 name 96 name
    // name], which ReadDifferences turns back into the same codes.
    if (code != next) differences->Add(code);
    differences->Add(TPDFRef<TPDFBase>(new TPDFName(name.toLatin1().toStdString())));
    next = code + 1;
  }
  dictionary.TPDFDictionary::Add("Differences", TPDFRef<TPDFBase>(differences));
}

// Encodings other than embedded ones are written as their CMap name, or as nullptr when they have
// none.
TPDFRef<TPDFBase> TPDFCompositeFontEncoding::Write(TPDFWriterHelper& helper) {
  const auto* embedded = dynamic_cast<const TPDFCustomCompositeFontEncoding*>(this);
  if (!embedded) {
    const QString name = CMapName();
    if (name.isEmpty()) return nullptr;
    return TPDFRef<TPDFBase>(new TPDFName(name.toLatin1().toStdString()));
  }
  // An embedded CMap: its program as read, with the entries a CMap stream has.
  const TPDFCharacterMappingTree* mapping = embedded->Mapping();
  const std::vector<uint8_t> data = mapping ? mapping->GetData() : std::vector<uint8_t>();
  // Reached both when the program did not parse and when the mapping holds no data; a name is then
  // written in place of a stream.
  if (data.empty()) return TPDFRef<TPDFBase>(new TPDFName("Identity-H"));
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  out->AddName("Type", "CMap");
  if (!embedded->CMapName().isEmpty()) out->AddName("CMapName", embedded->CMapName().toLatin1().toStdString());
  if (TPDFCIDSystemInfo* info = embedded->CIDSystemInfo()) out->AddInline("CIDSystemInfo", info);
  // Written for vertical mode only. When the entry is missing, ReadStream takes the mode from the
  // program.
  if (embedded->IsVertical()) out->Add("WMode", int32_t(1));
  if (TPDFCompositeFontEncoding* base = embedded->BaseEncoding())
    if (base != this) out->AddNameOrReference("UseCMap", base);
  out->SetStreamData(data);
  return TPDFRef<TPDFBase>(out);
}

}  // namespace pdf

/*
 * Builds font objects from PDF font dictionaries, works out their widths, encodings and metrics,
 * and writes them back as dictionaries. TPDFFontFactory picks a class by subtype, creates the
 * object and has it read the dictionary, so the classes have to be registered before that. The
 * descriptors decode the embedded font program into one or more buffers, where an empty buffer
 * means that form is absent; the same buffers later decide which font file key is written.
 * Composite fonts take widths, descriptor and glyph map from their first descendant dictionary.
 * Their CID width table is built aside and published as a shared pointer under a lock, so a reader
 * keeps the table it took.
 */
#include "pdf/text/pdf_fonts.h"

#include "fonts/cff_program.h"
#include "fonts/font_file.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_lexer.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_writer_helper.h"
#include "pdf/text/pdf_font_facades.h"
#include "pdf/text/pdf_standard14.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace pdf {

namespace {

// A CFF program that parses, validates and gives its Top DICT INDEX anew
// (into a buffer that is dropped): what the CFF facade needs of it.
bool IsUsableCFFProgram(std::span<const uint8_t> data) {
  if (data.empty()) return false;
  // A standard exception from parsing, validating or writing is an answer here, not an error:
  // TPDFTrueTypeFontDescriptor then hands the same bytes to the Type 1 reader instead.
  try {
    TPDFRef<TType1FontCompactFontProgram> program = TType1FontCompactFontProgram::Parse(data);
    if (!program) return false;
    program->Validate();
    (void)TPDFCompactFontFormatTopDictIndexWriter::Write(*program);
    return true;
  } catch (const EPDFException&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

// "OTTO" is the signature of an OpenType file with CFF outlines; a TrueType file starts with other
// bytes and gives false. The length test comes first so that memcmp stays inside short or empty
// data.
bool IsOpenTypeData(std::span<const uint8_t> data) {
  return data.size() >= 4 && std::memcmp(data.data(), "OTTO", 4) == 0;
}

// Null gives false, so the result of Resolve can be passed in without a test of its own.
bool IsNumber(const TPDFBase* e) { return e && (e->ObjectType() == otInteger || e->ObjectType() == otDouble); }
// The cast is unchecked: call it only after IsNumber has said yes to the same element.
double NumberOf(const TPDFBase* e) { return static_cast<const TPDFNumericObject*>(e)->NumberValue(); }

// The object of an element, a reference resolved through the repository.
TPDFBase* Resolve(TPDFBase* e, TPDFDocumentRepository* repository) {
  // Without a repository the reference itself comes back. It is neither a number, an array nor an
  // integer, so the type tests of the callers turn it away.
  if (e && e->ObjectType() == otIndirectReference && repository) return repository->FindObject(e->Number());
  return e;
}

// Accepts both a stream object and a dictionary that has a stream attached. Null and other types
// give null, which the descriptors read as "key not present" before they try the next key.
TPDFStream* StreamOf(TPDFBase* value) {
  if (!value) return nullptr;
  if (value->ObjectType() == otStream) return static_cast<TPDFStream*>(value);
  if (value->ObjectType() == otDictionary) return static_cast<TPDFDictionary*>(value)->StreamRef();
  return nullptr;
}

// A missing stream, dictionary or key gives an empty string, so a comparison with a subtype simply
// fails and the callers go on to look at the first bytes of the data.
std::string SubtypeOf(TPDFStream* stream) {
  std::string subtype;
  if (stream && stream->Dictionary()) stream->Dictionary()->TryGetString("Subtype", subtype);
  return subtype;
}

}  // namespace

// --- Type 1 program data ---------------------------------------------------------------

TPDFType1FontFileData PDFParseType1FontFile(TPDFReaderDictionary* descriptor, TPDFDocumentRepository* repository) {
  // No stream, no data or too much data all end in a result whose Data is empty. Callers test just
  // that to learn whether there is a Type 1 program.
  TPDFStream* stream = descriptor ? StreamOf(descriptor->GetObject("FontFile")) : nullptr;
  if (!stream) return {};
  std::vector<uint8_t> data = stream->UncompressData(true, repository);
  // The limit is held against the size after decompression, because a small compressed stream can
  // grow large. Without a repository the default limits apply.
  const int64_t limit = repository ? repository->Limits().MaxFontFileSize : TPDFLimits::Default().MaxFontFileSize;
  if (data.empty() || int64_t(data.size()) > limit) return {};
  return TPDFType1FontFileData::FromFile(std::move(data));
}

// --- Descriptors ------------------------------------------------------------------------

std::vector<uint8_t> TPDFType0FontDescriptor::Decode(TPDFStream* stream) const {
  // A program over the size limit is dropped whole rather than cut, since a truncated font would
  // not parse. The empty result looks the same as no program to HasEmbeddedProgram.
  if (!stream) return {};
  std::vector<uint8_t> data = stream->UncompressData(true, GetRepository());
  const TPDFDocumentRepository* repository = GetRepository();
  const int64_t limit = repository ? repository->Limits().MaxFontFileSize : TPDFLimits::Default().MaxFontFileSize;
  if (int64_t(data.size()) > limit) return {};
  return data;
}

void TPDFType0FontDescriptor::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFCustomFontDescriptor::DoRead(dictionary);
  // The first key that has a stream wins, in this order. Only the key is noted here; the derived
  // descriptors decode the data, each with its own order of preference.
  for (const char* key : {"FontFile", "FontFile2", "FontFile3"})
    if (StreamOf(dictionary->GetObject(key))) {
      FFontFileKey = key;
      break;
    }
}

bool TPDFType0FontDescriptor::HasEmbeddedProgram() const {
  return !FCompactFontFileData.empty() || !FOpenTypeFontFileData.empty();
}

void TPDFCIDType0FontDescriptor::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFType0FontDescriptor::DoRead(dictionary);
  ReadFontFile(dictionary);
}

void TPDFCIDType0FontDescriptor::ReadFontFile(TPDFReaderDictionary* dictionary) {
  // FontFile3 is preferred, and once it holds a stream FontFile is not looked at, even if the data
  // decodes to nothing. TPDFType1FontDescriptor::ReadFontFile asks in the opposite order.
  if (TPDFStream* s = StreamOf(dictionary->GetObject("FontFile3"))) {
    std::vector<uint8_t> data = Decode(s);
    // Either sign is enough, so an OpenType file with a missing or different Subtype is still
    // recognised by its signature. The whole file is kept for writing, and its CFF table is put
    // beside it as the compact program.
    if (SubtypeOf(s) == "OpenType" || IsOpenTypeData(data)) {
      FOpenTypeFontFileData = data;
      FCompactFontFileData = TFontFile::GetCFFData(FOpenTypeFontFileData);
    } else {
      FCompactFontFileData = std::move(data);
    }
    return;
  }
  FFontFileData = PDFParseType1FontFile(dictionary, GetRepository());
}

bool TPDFCIDType0FontDescriptor::HasEmbeddedProgram() const {
  return TPDFType0FontDescriptor::HasEmbeddedProgram() || !FFontFileData.Data.empty();
}

void TPDFType1FontDescriptor::ReadFontFile(TPDFReaderDictionary* dictionary) {
  FFontFileData = PDFParseType1FontFile(dictionary, GetRepository());
  // FontFile3 is read only when FontFile gave no usable data. An oversized or empty FontFile
  // therefore still leaves a chance for the CFF program.
  if (!FFontFileData.Data.empty()) return;
  if (TPDFStream* s = StreamOf(dictionary->GetObject("FontFile3"))) {
    std::vector<uint8_t> data = Decode(s);
    if (SubtypeOf(s) == "OpenType" || IsOpenTypeData(data)) {
      FOpenTypeFontFileData = data;
      FCompactFontFileData = TFontFile::GetCFFData(FOpenTypeFontFileData);
    } else {
      FCompactFontFileData = std::move(data);
    }
  }
}

void TPDFCIDType2FontDescriptor::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFType0FontDescriptor::DoRead(dictionary);
  if (TPDFStream* s = StreamOf(dictionary->GetObject("FontFile2"))) {
    std::vector<uint8_t> data = Decode(s);
    // FontFile2 can hold three things here: bare CFF marked Type1C, which goes to the compact
    // buffer alone; a TrueType file; or an OpenType file with CFF outlines. The last stays in
    // FFontFileData and has its CFF table extracted as well.
    if (SubtypeOf(s) == "Type1C") {
      FCompactFontFileData = std::move(data);
    } else {
      FFontFileData = std::move(data);
      if (IsOpenTypeData(FFontFileData)) FCompactFontFileData = TFontFile::GetCFFData(FFontFileData);
    }
  } else if (TPDFStream* s3 = StreamOf(dictionary->GetObject("FontFile3"))) {
    std::vector<uint8_t> data = Decode(s3);
    if (SubtypeOf(s3) == "OpenType" || IsOpenTypeData(data)) {
      FOpenTypeFontFileData = std::move(data);
      FCompactFontFileData = TFontFile::GetCFFData(FOpenTypeFontFileData);
    }
  }
}

bool TPDFCIDType2FontDescriptor::HasEmbeddedProgram() const {
  // SetProgram can swap the buffers while the font is in use, so the readers of FFontFileData take
  // the same lock.
  std::lock_guard guard(FProgramLock);
  return TPDFType0FontDescriptor::HasEmbeddedProgram() || !FFontFileData.empty();
}

// Returns a copy made under the lock. The caller's bytes stay valid when SetProgram replaces the
// program afterwards, at the cost of copying the whole font on each call.
std::vector<uint8_t> TPDFCIDType2FontDescriptor::FontFileData() const {
  std::lock_guard guard(FProgramLock);
  return FFontFileData;
}

std::vector<uint8_t> TPDFCIDType2FontDescriptor::CompactFontFileData() const {
  std::lock_guard guard(FProgramLock);
  return FCompactFontFileData;
}

// Replaces both buffers under one lock. The swap leaves the old bytes in the by-value parameters,
// which are destroyed after the guard, so the memory is freed without holding the lock.
void TPDFCIDType2FontDescriptor::SetProgram(std::vector<uint8_t> fontFileData,
                                            std::vector<uint8_t> compactFontFileData) {
  std::lock_guard guard(FProgramLock);
  FFontFileData.swap(fontFileData);
  FCompactFontFileData.swap(compactFontFileData);
}

// Looks for a stream under FontFile2, then FontFile3, then FontFile, and stays with the first one
// found even if it decodes to nothing. What the bytes are decides which of the four buffers is
// filled, not the key alone.
void TPDFTrueTypeFontDescriptor::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFCustomFontDescriptor::DoRead(dictionary);
  TPDFDocumentRepository* repository = GetRepository();
  const int64_t limit = repository ? repository->Limits().MaxFontFileSize : TPDFLimits::Default().MaxFontFileSize;
  auto decode = [&](TPDFStream* s) {
    std::vector<uint8_t> data = s->UncompressData(true, repository);
    // Oversized data is emptied, and the tests below then see it as no program: the signature
    // checks need at least two or four bytes, and the Type 1 branches ask for data that is not
    // empty.
    if (int64_t(data.size()) > limit) data.clear();
    return data;
  };
  if (TPDFStream* s = StreamOf(dictionary->GetObject("FontFile2"))) {
    FFontFileKey = "FontFile2";
    std::vector<uint8_t> data = decode(s);
    if (IsOpenTypeData(data)) {
      FOpenTypeFontFileData = data;
      FCompactFontFileData = TFontFile::GetCFFData(FOpenTypeFontFileData);
    } else {
      // 0x80 0x01 opens the first segment of a PFB file, the binary wrapping of a Type 1 program.
      // The bytes are not moved here, because they are stored in FFontFileData as well.
      if (data.size() >= 2 && data[0] == 0x80 && data[1] == 0x01)
        FType1FontFileData = TPDFType1FontFileData::FromFile(data);
      FFontFileData = std::move(data);
    }
  } else if (TPDFStream* s3 = StreamOf(dictionary->GetObject("FontFile3"))) {
    FFontFileKey = "FontFile3";
    std::vector<uint8_t> data = decode(s3);
    if (SubtypeOf(s3) == "OpenType" || IsOpenTypeData(data)) {
      FOpenTypeFontFileData = std::move(data);
      FCompactFontFileData = TFontFile::GetCFFData(FOpenTypeFontFileData);
    } else if (IsUsableCFFProgram(data)) {
      FCompactFontFileData = std::move(data);
    } else if (!data.empty()) {
      // Not a CFF program that reads: taken as a Type 1 program.
      FType1FontFileData = TPDFType1FontFileData::FromFile(data);
    }
  } else if (TPDFStream* s1 = StreamOf(dictionary->GetObject("FontFile"))) {
    // A Type 1 program under a TrueType font: drawn as Type 1.
    FFontFileKey = "FontFile";
    std::vector<uint8_t> data = decode(s1);
    if (!data.empty())
      FType1FontFileData = TPDFType1FontFileData::FromFile(std::move(data));
  }
}

bool TPDFTrueTypeFontDescriptor::HasEmbeddedProgram() const {
  return !FCompactFontFileData.empty() || !FFontFileData.empty() || !FOpenTypeFontFileData.empty() ||
         !FType1FontFileData.Data.empty();
}

// --- Simple fonts ----------------------------------------------------------------------

void TPDFSimpleFont::DoRead(TPDFReaderDictionary* dictionary) {
  // Both are set before the base class reads, because ReadWidths counts its table from FFirstChar
  // and sizes the default ones by FLastChar.
  FFirstChar = dictionary->GetInteger("FirstChar", 0);
  FLastChar = dictionary->GetInteger("LastChar", 255);
  TPDFCustomFont::DoRead(dictionary);
}

// The two symbolic standard fonts have their own built-in encodings; other fonts start from
// StandardEncoding. The names must match exactly, so a subset name such as "ABCDEF+Symbol" gets
// StandardEncoding.
TPDFRef<TPDFSimpleFontEncoding> TPDFSimpleFont::DefaultEncoding() const {
  TPDFDocumentRepository* repository = GetRepository();
  if (BaseFont() == QLatin1String("Symbol")) return CreateEx<TPDFSymbolEncoding>(repository);
  if (BaseFont() == QLatin1String("ZapfDingbats")) return CreateEx<TPDFZapfDingbatsEncoding>(repository);
  return CreateEx<TPDFStandardEncoding>(repository);
}

namespace {
// Looks the name up among the registered encoding classes. The InheritsFrom test turns away
// encodings that are not for simple fonts; these and unknown names give StandardEncoding, so a
// font with an odd encoding name can still be read.
TPDFRef<TPDFSimpleFontEncoding> SimpleEncodingByName(TPDFDocumentRepository* repository, const std::string& name) {
  TPDFObjectClass c = nullptr;
  if (PDFTryGetObjectClass(TPDFObjectFamily::ofEncoding, name, c) &&
      c->InheritsFrom(TPDFSimpleFontEncoding::StaticClass())) {
    TPDFRef<TPDFObject> o = c->Create(repository ? PDFRepositoryRoot(repository) : nullptr);
    // The object counts its own references, so the new reference is taken from the raw pointer
    // while o still holds it; o then lets go at the end of the block.
    return TPDFRef<TPDFSimpleFontEncoding>(dynamic_cast<TPDFSimpleFontEncoding*>(o.Get()));
  }
  return TPDFObject::CreateEx<TPDFStandardEncoding>(repository);
}
}  // namespace

// Turns the Encoding entry into an encoding object. A missing value or one of an unexpected type
// gives the default, a name selects a class, and a dictionary selects a base that the dictionary
// itself then modifies. ReadWidths needs the result when it looks up default widths by glyph name.
void TPDFSimpleFont::ReadEncoding(TPDFBase* value) {
  TPDFDocumentRepository* repository = GetRepository();
  TPDFRef<TPDFSimpleFontEncoding> encoding;
  if (!value) {
    encoding = DefaultEncoding();
  } else if (value->ObjectType() == otName || value->ObjectType() == otString) {
    encoding = SimpleEncodingByName(repository, static_cast<TPDFString*>(value)->Value());
  } else if (value->ObjectType() == otDictionary) {
    TPDFReaderDictionary* d = dynamic_cast<TPDFReaderDictionary*>(value);
    TPDFBase* base = d ? d->GetObject("BaseEncoding") : nullptr;
    bool readDifferences = true;
    if (!base) {
      encoding = DefaultEncoding();
    } else if (base->ObjectType() == otName || base->ObjectType() == otString) {
      encoding = SimpleEncodingByName(repository, static_cast<TPDFString*>(base)->Value());
    } else if (base->ObjectType() == otDictionary) {
      // The base is itself a dictionary: its own BaseEncoding name is used, one level deep, and
      // the differences are still taken from the outer dictionary.
      std::string name;
      static_cast<TPDFDictionary*>(base)->TryGetString("BaseEncoding", name);
      encoding = SimpleEncodingByName(repository, name);
    } else {
      // With a BaseEncoding of any other type the dictionary is not read at all, so the default
      // encoding stays unmodified.
      encoding = DefaultEncoding();
      readDifferences = false;
    }
    if (readDifferences && d) encoding->Read(d);
  } else {
    encoding = DefaultEncoding();
  }
  SetEncoding(encoding.Get());
}

// Fills the width table from the first source that fits: the Widths array, 600 for each code of a
// Courier font, or the built-in table for the font's name. If none fits the table is empty and
// GetCharacterWidth answers with the descriptor's missing width.
void TPDFSimpleFont::ReadWidths(TPDFReaderDictionary* dictionary) {
  std::vector<double> widths;
  // Cleared on each read and set only by the built-in table below; WriteProperties leaves Widths
  // out when it is set.
  FUseDefaultWidths = false;
  TPDFArray* array = dictionary->GetArray("Widths");  // a reference to the array is resolved
  if (array && array->Count() > 0) {
    // The count comes from the file, so the reservation and the loop are both capped at 65536
    // entries.
    widths.reserve(size_t(std::min(array->Count(), 65536)));
    for (int32_t i = 0; i < array->Count() && i < 65536; ++i) {
      // Elements that are references are resolved too.
      TPDFBase* e = Resolve(array->GetElement(i), GetRepository());
      // An element that is no finite number still takes a slot, marked with PDFInvalidValue.
      // Skipping it would shift the widths of the codes after it. WriteProperties writes such a
      // slot as 0.
      widths.push_back(IsNumber(e) && std::isfinite(NumberOf(e)) ? NumberOf(e) : double(PDFInvalidValue));
    }
  } else if (IsCourierFont()) {
    // Computed in 64 bits, as both ends come from the file and their difference can exceed 32
    // bits. FirstChar 32 and LastChar 126 give 95 entries; a reversed range gives zero or less and
    // leaves the table empty.
    const int64_t n = int64_t(FLastChar) - FFirstChar + 1;
    if (n > 0 && n <= 65536) widths.assign(size_t(n), 600.0);
  } else if (const TPDFWordDictionary* table = PDFSimpleFontDefaultWidths().GetDefaultWidthsDictionary(BaseFont())) {
    FUseDefaultWidths = true;
    // Here n is the last index, not the count, hence the "<=" in the loop: 32 to 126 gives n = 94
    // and 95 passes.
    const int64_t n = int64_t(FLastChar) - FFirstChar;
    TPDFSimpleFontEncoding* encoding = SimpleEncoding();
    for (int64_t i = 0; i <= n && i < 65536; ++i) {
      // Codes of a simple font are one byte, so a range that runs past 255 wraps: 256 is looked up
      // as code 0.
      const uint8_t code = uint8_t((int64_t(FFirstChar) + i) & 0xFF);
      QString name = encoding ? encoding->GetGlyphName(code) : QStringLiteral(".notdef");
      auto it = table->find(name.toStdString());
      // A glyph the table does not know gets width 0 but keeps its slot, so that the index stays
      // the code minus FFirstChar.
      widths.push_back(it == table->end() ? 0.0 : double(it->second));
    }
  }
  SetWidths(std::move(widths));
}

std::unique_ptr<TPDFCustomFontProgramFacade> TPDFSimpleFont::CreateFontProgramFacade() const {
  return PDFCreateFontProgramFacade(*this);
}

std::unique_ptr<TPDFCustomFontProgramFacade> TPDFType0Font::CreateFontProgramFacade() const {
  return PDFCreateFontProgramFacade(*this);
}

double TPDFSimpleFont::GetCharacterWidth(int32_t charCode) const {
  // Holding the pointer keeps this table alive for the whole lookup, even if a new one is set
  // meanwhile.
  const std::shared_ptr<const std::vector<double>> table = WidthTable();
  const std::vector<double>& widths = *table;
  // The table starts at FFirstChar: with FirstChar 32, code 65 is entry 33. The subtraction is
  // done in 64 bits so extreme values cannot overflow, and a code below the first one gives a
  // negative index that the test rejects.
  const int64_t index = int64_t(charCode) - FFirstChar;
  if (!widths.empty() && index >= 0 && index < int64_t(widths.size())) return widths[size_t(index)];
  return FontDescriptor() ? FontDescriptor()->MissingWidth() : 0;
}

bool TPDFTrueTypeFont::IsCourierFont() const {
  const QString& b = BaseFont();
  return b == QLatin1String("CourierNew") || b == QLatin1String("CourierNew,Bold") ||
         b == QLatin1String("CourierNew,Italic") || b == QLatin1String("CourierNew,BoldItalic");
}

bool TPDFTrueTypeFont::IsEmbedded() const {
  const TPDFTrueTypeFontDescriptor* d = TrueTypeDescriptor();
  return d && d->HasEmbeddedProgram();
}

// A match makes ReadWidths use 600 for each code when the dictionary has no Widths. The comparison
// is exact, so other spellings and subset names do not count as Courier.
bool TPDFType1Font::IsCourierFont() const {
  const QString& b = BaseFont();
  return b == QLatin1String("Courier") || b == QLatin1String("Courier-Bold") ||
         b == QLatin1String("Courier-Oblique") || b == QLatin1String("Courier-BoldOblique") ||
         b == QLatin1String("CourierNew");
}

bool TPDFType1Font::IsEmbedded() const {
  const TPDFType1FontDescriptor* d = Type1Descriptor();
  // A descriptor made up from the standard font data does not count as embedded, whatever it
  // holds.
  return d && !FUseDefaultFontDescriptor && d->HasEmbeddedProgram();
}

// A null dictionary means the font has no descriptor of its own; one is then generated from the
// data kept for the standard fonts, by base font name. The local reference keeps that generated
// dictionary alive while the base class reads it.
void TPDFType1Font::ReadFontDescriptor(TPDFReaderDictionary* dictionary) {
  FUseDefaultFontDescriptor = dictionary == nullptr;
  TPDFRef<TPDFReaderDictionary> made;
  if (!dictionary) {
    made = PDFStandardFontDescriptor().CreateDictionary(GetRepository(), BaseFont());
    dictionary = made.Get();
  }
  TPDFSimpleFont::ReadFontDescriptor(dictionary);
}

double TPDFType1Font::CalculateLineSpacing() const {
  const TPDFCustomFontDescriptor* d = FontDescriptor();
  if (d) {
    const double height = d->FontBBox().Height();
    // A bounding box of almost no height says nothing about the line, so the base class decides
    // then. The absolute value is tested because the height can have either sign.
    if (std::abs(height) > 0.0001) return d->Leading() + height;
  }
  return TPDFSimpleFont::CalculateLineSpacing();
}

// --- Type 3 ----------------------------------------------------------------------------

void TPDFType3Font::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFSimpleFont::DoRead(dictionary);
  TRectF box = dictionary->GetRectangle("FontBBox");  // top = larger y
  // Stores the box with Top as the smaller y, the reverse of what GetRectangle returns. For [0
  // -200 1000 800], Top becomes -200 and Bottom 800. CalculateMetrics and WriteProperties both
  // rely on this order.
  FFontBBox = TRectF(box.Left, std::min(box.Top, box.Bottom), box.Right, std::max(box.Top, box.Bottom));
  // The usual thousandth scale is set first and stays in force when FontMatrix is missing or has
  // fewer than six elements.
  FMatrix = TPDFTransformationMatrix::Create(0.001f, 0, 0, 0.001f, 0, 0);
  if (TPDFArray* m = dictionary->GetArray("FontMatrix")) {
    if (m->Count() >= 6) {
      float v[6];
      for (int i = 0; i < 6; ++i) {
        TPDFBase* e = Resolve(m->GetElement(i), GetRepository());
        double x = IsNumber(e) ? NumberOf(e) : 0;
        // An element that is no finite number becomes 0. The clamp keeps the value well inside the
        // range of a float, so the narrowing cannot overflow.
        v[i] = std::isfinite(x) ? float(std::clamp(x, -1e6, 1e6)) : 0.0f;
      }
      FMatrix = TPDFTransformationMatrix::Create(v[0], v[1], v[2], v[3], v[4], v[5]);
    }
  }
  // Width and height factors: the matrix applied to the vectors (1, 0) and
  // (0, 1), without its translation.
  FWidthFactor = FMatrix.M11();
  FHeightFactor = FMatrix.M22();
  // A matrix whose a is 0 would make the em size infinite.
  if (!std::isfinite(FWidthFactor) || FWidthFactor == 0) FWidthFactor = 0.001;
  if (!std::isfinite(FHeightFactor) || FHeightFactor == 0) FHeightFactor = 0.001;
  TPDFReaderDictionary* resources = nullptr;
  if (dictionary->TryGetDictionary("Resources", resources)) FResources = TPDFRef<TPDFReaderDictionary>(resources);
  TPDFReaderDictionary* procs = nullptr;
  if (dictionary->TryGetDictionary("CharProcs", procs)) {
    TPDFDocumentRepository* repository = GetRepository();
    const int32_t maxGlyphs = repository ? repository->Limits().MaxType3Glyphs : TPDFLimits::Default().MaxType3Glyphs;
    for (const std::string& key : procs->Keys()) {
      // The limit counts the procedures stored so far. Entries that are not streams are passed
      // over and do not use it up.
      if (int32_t(FCharProcs.size()) >= maxGlyphs) break;
      if (TPDFStream* s = StreamOf(procs->GetObject(key))) FCharProcs[key] = TPDFRef<TPDFStream>(s);
    }
  }
}

namespace {

// What the metrics need of a glyph procedure: the box of a "d1" that comes
// first, and the "d" entries of its "cm" matrices. The bytes are only
// tokenised (operands, operators); strings, arrays and dictionaries are
// stepped over, inline image data ends the scan.
struct TGlyphProcedureMetrics {
  // True only if "d1" is the first operator of the procedure; only then do Lower and Upper hold a
  // box.
  bool StartsWithCacheDevice = false;
  double Lower = 0, Upper = 0;  // the d1 box's lower and upper y
  // The fourth operand of each "cm" in the order found. The matrices are not multiplied together,
  // so this is a rough height, used when nothing better is known.
  std::vector<double> MatrixHeights;
};

// Walks the bytes once, collecting numbers as operands until an operator uses or discards them. It
// does not run the procedure, so drawing operators have no effect on the result beyond clearing
// the operands.
TGlyphProcedureMetrics ScanGlyphProcedure(const std::vector<uint8_t>& data) {
  TGlyphProcedureMetrics result;
  std::vector<double> numbers;
  bool first = true;
  size_t i = 0;
  const size_t n = data.size();
  while (i < n) {
    const uint8_t b = data[i];
    if (PDFIsWhiteSpace(b)) {
      ++i;
    } else if (b == '%') {
      while (i < n && data[i] != 10 && data[i] != 13) ++i;
    } else if (b == '(') {
      // The loop starts on the opening parenthesis itself, which brings depth to 1. Nested pairs
      // are balanced, and a backslash skips the next byte so that an escaped parenthesis does not
      // count. An unclosed string runs to the end of the data.
      int depth = 0;
      for (; i < n; ++i) {
        if (data[i] == '\\') {
          ++i;
        } else if (data[i] == '(') {
          ++depth;
        } else if (data[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
      numbers.clear();
    } else if (PDFIsDelimiter(b)) {
      // Names, hexadecimal strings, arrays and dictionaries: operands that
      // are not numbers (their contents read as more operands do no harm).
      ++i;
      if (b == '/')
        while (i < n && PDFIsRegularCharacter(data[i])) ++i;
      numbers.clear();
    } else {
      const size_t start = i;
      while (i < n && PDFIsRegularCharacter(data[i])) ++i;
      const char* begin = reinterpret_cast<const char*>(data.data() + start);
      const char* end = reinterpret_cast<const char*>(data.data() + i);
      if (PDFIsDigit(b) || b == '-' || b == '+' || b == '.') {
        double value = 0;
        // std::from_chars does not accept a leading plus sign, so it is stepped over first.
        const char* from = begin + (*begin == '+' ? 1 : 0);
        const auto parsed = std::from_chars(from, end, value);
        // Something that looks like a number but does not parse, such as a lone "-", counts as 0.
        // Dropping it would move the operands after it to the wrong positions.
        numbers.push_back(parsed.ec == std::errc() && std::isfinite(value) ? value : 0.0);
        // No operator looked at here takes more than six operands, so only the last six are kept,
        // which also bounds the buffer for long runs of numbers.
        if (numbers.size() > 6) numbers.erase(numbers.begin());
        continue;
      }
      const std::string_view op(begin, size_t(end - begin));
      // Bytes after an inline image starts can be arbitrary binary and would be misread as
      // operators. What was found up to here is still returned.
      if (op == "BI" || op == "ID") break;
      // The operands are two widths and then the box corners. "500 0 0 -10 480 700 d1" has y
      // values -10 and 700 at positions 3 and 5, so Lower is -10 and Upper 700; min and max allow
      // corners given in either order.
      if (first && op == "d1" && numbers.size() == 6) {
        result.StartsWithCacheDevice = true;
        result.Lower = std::min(numbers[3], numbers[5]);
        result.Upper = std::max(numbers[3], numbers[5]);
      } else if (op == "cm" && numbers.size() == 6) {
        result.MatrixHeights.push_back(numbers[3]);
      }
      first = false;
      numbers.clear();
    }
  }
  return result;
}

}  // namespace

TPDFFontMetricsMetadata TPDFType3Font::CalculateMetrics() const {
  // Ascent is the larger y of the box, descent the smaller; both 0 for a
  // box of zeros.
  double ascent = FFontBBox.Bottom, descent = FFontBBox.Top;
  if (FFontBBox.Left == 0 && FFontBBox.Top == 0 && FFontBBox.Right == 0 && FFontBBox.Bottom == 0) ascent = descent = 0;
  // The glyph procedures widen them: a "d1" box that comes first, else,
  // while nothing is known yet, the heights of their matrices.
  for (const auto& [name, stream] : FCharProcs) {
    if (!stream) continue;
    TGlyphProcedureMetrics glyph;
    try {
      glyph = ScanGlyphProcedure(stream->UncompressData(true, GetRepository()));
    } catch (const std::exception&) {
      // A procedure that cannot be decoded only loses its own share in the metrics; the other
      // glyphs still count.
      continue;
    }
    if (glyph.StartsWithCacheDevice) {
      ascent = std::max(ascent, glyph.Upper);
      descent = std::min(descent, glyph.Lower);
    } else if (ascent == 0 && descent == 0) {
      // Matrix heights raise the ascent only, starting from 0, and the descent stays 0. Once the
      // box or an earlier glyph has set either value, this branch is no longer taken.
      for (double d : glyph.MatrixHeights) ascent = std::max(ascent, d);
    }
  }
  // For the usual matrix the third value is 1 / 0.001 = 1000 units. DoRead replaces a zero or
  // non-finite factor, which keeps the division valid.
  return TPDFFontMetricsMetadata::Create(ascent, descent, 1 / FWidthFactor, 0);
}

// --- Composite fonts ----------------------------------------------------------------------

bool TPDFCIDWidths::Add(uint32_t first, uint32_t last, double width, int32_t maxRuns) {
  if (last < first) return true;
  // Wider than a CID on purpose: when last is 0xFFFFFFFF the cursor must be able to pass it, while
  // a 32-bit one would wrap to 0 and loop forever.
  uint64_t cursor = first;
  while (cursor <= last) {
    if (int32_t(FRuns.size()) >= maxRuns) return false;
    // The run at or before cursor, when it covers cursor, moves cursor past it.
    auto it = FRuns.upper_bound(uint32_t(cursor));
    if (it != FRuns.begin()) {
      auto prev = std::prev(it);
      if (prev->second.first >= cursor) {
        cursor = uint64_t(prev->second.first) + 1;
        continue;
      }
    }
    uint64_t end = last;
    // Stops just before the next run. upper_bound gives a run that starts after cursor, so the
    // subtraction cannot bring end below cursor.
    if (it != FRuns.end() && it->first <= end) end = uint64_t(it->first) - 1;
    FRuns.emplace(uint32_t(cursor), std::make_pair(uint32_t(end), width));
    cursor = end + 1;
  }
  return true;
}

// As runs do not overlap, only the last run starting at or before cid can contain it. With a
// single run 10-20, CID 15 is found, while 9 and 25 return false and leave width untouched.
bool TPDFCIDWidths::TryGet(uint32_t cid, double& width) const {
  auto it = FRuns.upper_bound(cid);
  if (it == FRuns.begin()) return false;
  --it;
  if (cid > it->second.first) return false;
  width = it->second.second;
  return true;
}

void TPDFType0Font::Initialize() {
  TPDFCustomFont::Initialize();
  // Created here so that DoRead can read CIDSystemInfo into it without testing for null.
  FSystemInfo = CreateEx<TPDFCIDSystemInfo>(nullptr);
}

// Finds the descendant font dictionary, given directly or by reference; only the first element of
// DescendantFonts is used. Null means the Type 0 font has no usable descendant, and the callers
// then treat it as an empty font.
TPDFReaderDictionary* TPDFType0Font::GetDictionary(TPDFReaderDictionary* dictionary) {
  if (!dictionary) return nullptr;
  TPDFArray* descendants = dictionary->GetArray("DescendantFonts");
  if (!descendants || descendants->Count() == 0) return nullptr;
  TPDFBase* first = descendants->GetElement(0);
  TPDFDocumentRepository* repository = dictionary->Repository();
  if (first && first->ObjectType() == otIndirectReference) {
    if (!repository) return nullptr;
    TPDFReaderDictionary* d = nullptr;
    return repository->TryGetDictionary(first->Number(), d) ? d : nullptr;
  }
  return first && first->ObjectType() == otDictionary ? dynamic_cast<TPDFReaderDictionary*>(first) : nullptr;
}

TPDFReaderDictionary* TPDFType0Font::GetDescendantFontDictionary(TPDFReaderDictionary* dictionary) const {
  return GetDictionary(dictionary);
}

// A composite font has its FontDescriptor in the descendant dictionary, so the lookup goes there
// and not to the Type 0 dictionary.
TPDFReaderDictionary* TPDFType0Font::GetFontDescriptorDictionary(TPDFReaderDictionary* dictionary) const {
  TPDFReaderDictionary* descendant = GetDictionary(dictionary);
  TPDFReaderDictionary* d = nullptr;
  return descendant && descendant->TryGetDictionary("FontDescriptor", d) ? d : nullptr;
}

void TPDFType0Font::ReadEncoding(TPDFBase* encoding) {
  TPDFRef<TPDFCompositeFontEncoding> e = TPDFCompositeFontEncoding::Parse(GetRepository(), encoding);
  SetEncoding(e.Get());
}

// Reads the default width and the W array, which mixes two forms: a first CID with a list of
// widths, or first CID, last CID and one width. [10 [500 600] 20 30 700] gives CID 10 width 500,
// CID 11 width 600 and CIDs 20 to 30 width 700.
void TPDFType0Font::ReadWidths(TPDFReaderDictionary* dictionary) {
  FHasDescendant = dictionary != nullptr;
  if (!dictionary) return;  // an empty font: every CID takes DW
  FDefaultWidth = dictionary->GetInteger("DW", 1000);
  TPDFDocumentRepository* repository = GetRepository();
  const int32_t maxRuns = repository ? repository->Limits().MaxCIDWidthRuns : TPDFLimits::Default().MaxCIDWidthRuns;
  TPDFArray* w = dictionary->GetArray("W");
  if (!w) w = dictionary->GetArray("Widths");
  auto table = std::make_shared<TPDFCIDWidths>();
  TPDFCIDWidths& widths = *table;
  if (w) {
    // These two flags are the state of the walk: they tell whether the next element is a first
    // CID, a list or last CID, or the width that closes a range.
    bool haveFirst = false, haveLast = false;
    int64_t first = 0, last = 0;
    for (int32_t i = 0; i < w->Count(); ++i) {
      TPDFBase* e = Resolve(w->GetElement(i), repository);
      if (!haveFirst) {
        // A CID must be a number; anything else ends the table.
        if (!e || e->ObjectType() != otInteger) break;
        first = static_cast<TPDFInteger*>(e)->Value();
        haveFirst = true;
      } else if (!haveLast) {
        if (e && e->ObjectType() == otArray) {
          TPDFArray* list = static_cast<TPDFArray*>(e);
          int64_t cid = first;
          // The CID moves on with the index even when an element is no number, so one bad entry
          // does not shift the widths that follow.
          for (int32_t k = 0; k < list->Count(); ++k, ++cid) {
            TPDFBase* x = Resolve(list->GetElement(k), repository);
            if (cid >= 0 && cid <= 0xFFFFFFFFll && IsNumber(x) && std::isfinite(NumberOf(x)))
              if (!widths.Add(uint32_t(cid), uint32_t(cid), NumberOf(x), maxRuns)) break;
          }
          haveFirst = false;
        } else if (e && e->ObjectType() == otInteger) {
          last = static_cast<TPDFInteger*>(e)->Value();
          haveLast = true;
        }
      } else {
        // The range is checked in 64 bits before the casts, as a negative or too large CID would
        // otherwise turn into some other valid one. A range that fails is skipped and the walk
        // goes on with the next element.
        if (IsNumber(e) && std::isfinite(NumberOf(e)) && last >= first && first >= 0 && last <= 0xFFFFFFFFll)
          widths.Add(uint32_t(first), uint32_t(last), NumberOf(e), maxRuns);
        haveFirst = haveLast = false;
      }
      if (widths.RunCount() >= maxRuns) break;
    }
  }
  {
    // The table was filled without the lock; only the pointer changes hands under it, so readers
    // wait no longer than an assignment.
    std::lock_guard guard(DataLock());
    FCIDWidths = std::move(table);
  }
  ReadVerticalWidths(dictionary);
}

void TPDFType0Font::ReadVerticalWidths(TPDFReaderDictionary* dictionary) {
  std::vector<double> dw2 = dictionary->GetDoubleArray("DW2");
  // The first number is the y of the default position vector, the second the default vertical
  // displacement. With fewer than two finite numbers both members keep the values they had.
  if (dw2.size() >= 2 && std::isfinite(dw2[0]) && std::isfinite(dw2[1])) {
    FDefaultVY = dw2[0];
    FDefaultW1Y = dw2[1];
  }
  TPDFArray* w2 = dictionary->GetArray("W2");
  if (!w2) return;
  TPDFDocumentRepository* repository = GetRepository();
  const int32_t maxRuns = repository ? repository->Limits().MaxCIDWidthRuns : TPDFLimits::Default().MaxCIDWidthRuns;
  // Resolves and checks one element; v is left alone when it returns false.
  auto number = [&](TPDFBase* e, double& v) {
    e = Resolve(e, repository);
    if (!IsNumber(e) || !std::isfinite(NumberOf(e))) return false;
    v = NumberOf(e);
    return true;
  };
  // Like W, but with three numbers for each CID: a first CID with a list of triples, or first CID,
  // last CID and one triple. As the step differs, the body advances i itself. An element that is
  // not an integer where a CID is due ends the reading.
  for (int32_t i = 0; i < w2->Count() && int32_t(FVerticalWidths.size()) < maxRuns;) {
    TPDFBase* e = Resolve(w2->GetElement(i), repository);
    if (!e || e->ObjectType() != otInteger) break;
    int64_t first = static_cast<TPDFInteger*>(e)->Value();
    // The index is held back on the last element so that nothing is read past the end; the test on
    // the next line repeats the condition before next is trusted to be a list.
    TPDFBase* next = Resolve(w2->GetElement(i + 1 < w2->Count() ? i + 1 : i), repository);
    if (i + 1 < w2->Count() && next && next->ObjectType() == otArray) {
      TPDFArray* list = static_cast<TPDFArray*>(next);
      // Each triple belongs to the next CID: for 120 [-1000 250 772 -900 300 800], k = 0 is CID
      // 120 and k = 3 is CID 121. An incomplete triple at the end is ignored. emplace keeps an
      // entry that already exists, so the first one given for a CID wins.
      for (int32_t k = 0; k + 2 < list->Count(); k += 3) {
        TPDFCIDVerticalMetrics m;
        if (number(list->GetElement(k), m.W1Y) && number(list->GetElement(k + 1), m.VX) &&
            number(list->GetElement(k + 2), m.VY) && first >= 0)
          FVerticalWidths.emplace(uint32_t(first + k / 3), m);
      }
      i += 2;
    } else if (i + 4 < w2->Count()) {
      double lastD = 0;
      TPDFCIDVerticalMetrics m;
      if (number(w2->GetElement(i + 1), lastD) && number(w2->GetElement(i + 2), m.W1Y) &&
          number(w2->GetElement(i + 3), m.VX) && number(w2->GetElement(i + 4), m.VY)) {
        int64_t last = int64_t(lastD);
        // A range is spread out into one entry for each CID, unlike the runs of TPDFCIDWidths, so
        // the size limit is checked at each step; a file could otherwise ask for a huge map with
        // five numbers.
        for (int64_t c = first; c <= last && c >= 0 && int32_t(FVerticalWidths.size()) < maxRuns; ++c)
          FVerticalWidths.emplace(uint32_t(c), m);
      }
      i += 5;
    } else {
      break;
    }
  }
}

// A CID without an entry of its own takes the DW2 values, and its origin is centred on the
// horizontal width: a glyph 1000 wide gets VX 500.
TPDFCIDVerticalMetrics TPDFType0Font::GetVerticalMetrics(uint32_t cid) const {
  auto it = FVerticalWidths.find(cid);
  if (it != FVerticalWidths.end()) return it->second;
  TPDFCIDVerticalMetrics m;
  m.W1Y = FDefaultW1Y;
  m.VX = GetCharacterWidth(int32_t(cid)) / 2;
  m.VY = FDefaultVY;
  return m;
}

// Gives a snapshot of the current table that stays valid for as long as the caller holds it.
// Before any table is set a shared empty one is returned, so callers need no null test.
std::shared_ptr<const TPDFCIDWidths> TPDFType0Font::CIDWidths() const {
  static const std::shared_ptr<const TPDFCIDWidths> empty = std::make_shared<const TPDFCIDWidths>();
  std::lock_guard guard(DataLock());
  return FCIDWidths ? FCIDWidths : empty;
}

// The table comes first and then DW. A DW of 0 is not taken at face value when there is a
// descriptor; its average width is used instead.
double TPDFType0Font::GetCharacterWidth(int32_t charCode) const {
  double width = 0;
  if (CIDWidths()->TryGet(uint32_t(charCode), width)) return width;
  if (FDefaultWidth == 0 && FontDescriptor()) return FontDescriptor()->AvgWidth();
  return FDefaultWidth;
}

// An empty map stands for identity, and a CID past the end of the map also stands for itself.
uint32_t TPDFType0Font::GlyphIndex(uint32_t cid) const {
  if (FCIDToGIDMap.empty() || cid >= FCIDToGIDMap.size()) return cid;
  return FCIDToGIDMap[cid];
}

bool TPDFType0Font::IsEmbedded() const {
  const TPDFType0FontDescriptor* d = dynamic_cast<const TPDFType0FontDescriptor*>(FontDescriptor());
  return d && d->HasEmbeddedProgram();
}

void TPDFType0Font::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFCustomFont::DoRead(dictionary);
  TPDFReaderDictionary* descendant = GetDictionary(dictionary);
  if (!descendant) return;
  TPDFBase* base = descendant->GetObject("BaseFont");
  if (base && (base->ObjectType() == otName || base->ObjectType() == otString))
    FCIDBaseFont = QString::fromLatin1(static_cast<TPDFString*>(base)->Value());
  TPDFReaderDictionary* info = nullptr;
  if (descendant->TryGetDictionary("CIDSystemInfo", info)) FSystemInfo->Read(info);
  TPDFBase* map = descendant->GetObject("CIDToGIDMap");
  // A name, such as Identity, means no table, which GlyphIndex reads as CID equals glyph.
  if (map && map->ObjectType() == otName) {
    FCIDToGIDMap.clear();
  } else if (TPDFStream* s = StreamOf(map)) {
    std::vector<uint8_t> bytes = s->UncompressData(true, GetRepository());
    // Entries are two bytes each. Data of odd length is ignored as a whole and the map stays as it
    // was.
    if (bytes.size() % 2 == 0) {
      // Cuts the data to 65536 entries, the number of two-byte CIDs, so surplus data does not take
      // up memory.
      bytes.resize(std::min<size_t>(bytes.size(), size_t(2) * 65536));
      // Each entry has its high byte first: the bytes 01 2C make glyph 300. WriteCIDToGIDMap
      // writes them in the same order.
      FCIDToGIDMap.resize(bytes.size() / 2);
      for (size_t i = 0; i < FCIDToGIDMap.size(); ++i)
        FCIDToGIDMap[i] = uint16_t((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    }
  }
}

void TPDFType0Font::ReplaceCIDWidths(const std::map<uint32_t, double>& widths) {
  // A new table, swapped in whole: a drawing on another thread keeps the one
  // it took.
  std::shared_ptr<const TPDFCIDWidths> table;
  {
    auto made = std::make_shared<TPDFCIDWidths>();
    // Each CID becomes a run of its own, even next to one of equal width; WriteProperties gathers
    // neighbours into lists again.
    for (const auto& [cid, width] : widths) made->Add(cid, cid, width, TPDFLimits::Default().MaxCIDWidthRuns);
    table = std::move(made);
  }
  {
    std::lock_guard guard(DataLock());
    // After the swap the local pointer holds the old table, which is let go at the end of the
    // function, outside the lock.
    FCIDWidths.swap(table);
  }
  std::vector<double> values;
  for (const auto& [cid, width] : widths) values.push_back(width);
  SetWidths(std::move(values));  // the average and the largest width
}

void TPDFCIDType2Font::SetFontFileData(std::vector<uint8_t> data) {
  // The empty second argument clears the CFF data of the previous program, which would otherwise
  // remain beside the new one. The facade is reset because it may have been built from the old
  // program.
  if (TPDFCIDType2FontDescriptor* d = CIDType2Descriptor()) d->SetProgram(std::move(data), {});
  ResetFontProgramFacade();
}

void TPDFCIDType2Font::SetOpenTypeCFFData(std::vector<uint8_t> data) {
  if (TPDFCIDType2FontDescriptor* d = CIDType2Descriptor()) {
    // The CFF table has to be extracted before data is moved away on the next line.
    std::vector<uint8_t> compact = TFontFile::GetCFFData(data);
    d->SetProgram(std::move(data), std::move(compact));
  }
  ResetFontProgramFacade();
}

// Makes a font that belongs to no document yet, with one name for both the Type 0 font and its
// descendant. The descriptor may be null; otherwise it takes the font's name too, unless that is
// empty.
TPDFRef<TPDFDeferredCIDType2Font> TPDFDeferredCIDType2Font::Create(const QString& baseFont,
                                                                  TPDFCIDType2FontDescriptor* descriptor) {
  TPDFRef<TPDFDeferredCIDType2Font> font = PDFCreateObject<TPDFDeferredCIDType2Font>(nullptr);
  font->SetBaseFont(baseFont);
  font->SetCIDBaseFont(baseFont);
  // The text written with it is two bytes a glyph (Identity-H, as the saved
  // dictionary says): drawing it before a save splits the codes alike.
  font->ReadEncoding(nullptr);
  if (descriptor) {
    if (!baseFont.isEmpty()) descriptor->SetFontName(baseFont);
    font->SetFontDescriptor(descriptor);
  }
  return font;
}

// --- Factory ---------------------------------------------------------------------------

void TPDFFontFactory::RegisterClass(const std::string& subtype, TPDFObjectClass fontClass) {
  // emplace does not replace: a second class for the same subtype is ignored until the first one
  // is unregistered.
  std::lock_guard guard(FLock);
  FClasses.emplace(subtype, fontClass);
}

void TPDFFontFactory::UnregisterClass(const std::string& subtype) {
  std::lock_guard guard(FLock);
  FClasses.erase(subtype);
}

// Null means the dictionary is not accepted as a font: it has neither Subtype nor BaseFont, or
// lacks BaseFont without being Type3, the one kind allowed to have no name. An accepted dictionary
// with an unregistered subtype gives TPDFUnknownFont.
TPDFObjectClass TPDFFontFactory::SelectClass(TPDFReaderDictionary* dictionary) const {
  if (!dictionary) return nullptr;
  std::string subtype;
  const bool hasSubtype = dictionary->TryGetString("Subtype", subtype);
  const bool hasBaseFont = dictionary->Contains("BaseFont");
  if (!hasSubtype && !hasBaseFont) return nullptr;
  if (!hasBaseFont && subtype != "Type3") return nullptr;
  std::string lookup = subtype;
  if (subtype == "Type0") {
    // "Type0" says nothing about the glyphs, so the class is chosen by the Subtype of the
    // descendant font.
    lookup.clear();
    if (TPDFReaderDictionary* d = TPDFType0Font::GetDictionary(dictionary)) d->TryGetString("Subtype", lookup);
    if (lookup != "CIDFontType0" && lookup != "CIDFontType2") lookup = "CIDFontType2";  // an empty Type 0 font
  }
  // Taken only for the lookup, after the dictionary has been read, so reading objects does not
  // hold up other users of the factory.
  std::lock_guard guard(FLock);
  auto it = FClasses.find(lookup);
  return it == FClasses.end() ? TPDFUnknownFont::StaticClass() : it->second;
}

// Creates the font and reads it in one step. The result is null when no class fits, the created
// object is no font, or creating or reading throws a standard exception; a half-read font is
// released, so callers see either a font that was read or null.
TPDFRef<TPDFCustomFont> TPDFFontFactory::CreateFont(TPDFDocumentRepository* repository,
                                                    TPDFReaderDictionary* dictionary) const {
  TPDFObjectClass c = SelectClass(dictionary);
  if (!c) return TPDFRef<TPDFCustomFont>();
  try {
    TPDFRef<TPDFObject> o = c->Create(repository ? PDFRepositoryRoot(repository) : nullptr);
    TPDFRef<TPDFCustomFont> font(dynamic_cast<TPDFCustomFont*>(o.Get()));
    if (!font) return font;
    font->Read(dictionary);
    return font;
  } catch (const std::exception&) {
    return TPDFRef<TPDFCustomFont>();
  }
}

TPDFFontFactory& PDFFontFactory() {
  // Built on the first call; the language makes that initialisation safe when several threads
  // arrive at once.
  static TPDFFontFactory factory;
  return factory;
}

// "Type0" is not in this list on purpose: SelectClass replaces it by the descendant's subtype
// before it looks for a class.
void PDFRegisterFontClasses() {
  TPDFFontFactory& f = PDFFontFactory();
  f.RegisterClass("TrueType", TPDFTrueTypeFont::StaticClass());
  f.RegisterClass("Type1", TPDFType1Font::StaticClass());
  f.RegisterClass("MMType1", TPDFMMType1Font::StaticClass());
  f.RegisterClass("Type3", TPDFType3Font::StaticClass());
  f.RegisterClass("CIDFontType0", TPDFCIDType0Font::StaticClass());
  f.RegisterClass("CIDFontType2", TPDFCIDType2Font::StaticClass());
}

void PDFUnregisterFontClasses() {
  TPDFFontFactory& f = PDFFontFactory();
  for (const char* n : {"CIDFontType2", "CIDFontType0", "Type3", "MMType1", "Type1", "TrueType"}) f.UnregisterClass(n);
}

}  // namespace pdf

// --- Writing -----------------------------------------------------------------------------

namespace pdf {

namespace {

bool IsOpenTypeCFF(const std::vector<uint8_t>& data) {
  return data.size() >= 4 && data[0] == 'O' && data[1] == 'T' && data[2] == 'T' && data[3] == 'O';
}

void AddNumber(TPDFArray& array, double value) {
  // Whole numbers are written as integers, so 600.0 becomes 600 while 0.5 stays a real. The size
  // test comes before the cast because converting a double outside the int32_t range is undefined.
  if (value == std::floor(value) && std::abs(value) < 2147483647.0) array.Add(int32_t(value));
  else array.Add(value);
}

}  // namespace

void TPDFTrueTypeFontDescriptor::WriteFontFile(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
  if (!FFontFileData.empty()) {
    WriteFontFileStream(helper, dictionary, "FontFile2", FFontFileData, {{"Length1", int64_t(FFontFileData.size())}});
    return;
  }
  WriteOpenTypeFontFileData(helper, dictionary, FOpenTypeFontFileData);
}

// Tells whether the program to be written has CFF outlines. It must pick the program in the same
// order as WriteFontFile, FFontFileData before FOpenTypeFontFileData, since the written descendant
// subtype depends on the answer. The members are read directly because FontFileData() takes the
// same lock.
bool TPDFCIDType2FontDescriptor::HasOpenTypeCFFProgram() const {
  std::lock_guard guard(FProgramLock);
  return IsOpenTypeCFF(FFontFileData) || (FFontFileData.empty() && IsOpenTypeCFF(FOpenTypeFontFileData));
}

void TPDFCIDType2FontDescriptor::WriteFontFile(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
  // Works on copies, so the lock is not held while the streams are written.
  const std::vector<uint8_t> program = FontFileData(), compact = CompactFontFileData();
  if (!program.empty() && !IsOpenTypeCFF(program)) {
    WriteFontFileStream(helper, dictionary, "FontFile2", program, {{"Length1", int64_t(program.size())}});
    return;
  }
  // CFF outlines never go into "FontFile2".
  if (WriteOpenTypeFontFileData(helper, dictionary, !program.empty() ? program : FOpenTypeFontFileData)) return;
  // The bare CFF table is the last resort, written when there is neither a TrueType file nor an
  // OpenType file to write.
  if (!compact.empty()) WriteFontFileStream(helper, dictionary, "FontFile3", compact, {}, "CIDFontType0C");
}

void TPDFCIDType0FontDescriptor::WriteFontFile(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
  // An OpenType file already contains the CFF table that was extracted from it, so nothing more is
  // written once it is.
  if (WriteOpenTypeFontFileData(helper, dictionary, FOpenTypeFontFileData)) return;
  if (!FFontFileData.Data.empty()) {
    // The three lengths tell a reader where the clear text, the encrypted part and the trailer of
    // the Type 1 program end.
    WriteFontFileStream(helper, dictionary, "FontFile", FFontFileData.Data,
                        {{"Length1", FFontFileData.Length1},
                         {"Length2", FFontFileData.Length2},
                         {"Length3", FFontFileData.Length3}});
    return;
  }
  if (!FCompactFontFileData.empty())
    WriteFontFileStream(helper, dictionary, "FontFile3", FCompactFontFileData, {},
                        GetCompactFontFileSubtype().toLatin1().toStdString());
}

void TPDFSimpleFont::WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
  TPDFCustomFont::WriteProperties(helper, dictionary);
  dictionary.Add("FirstChar", FFirstChar);
  dictionary.Add("LastChar", FLastChar);
  // Widths from the built-in table are left out: ReadWidths finds them again by the font's name
  // when the array is missing.
  if (FUseDefaultWidths) return;
  TPDFRef<TPDFArray> widths(new TPDFArray());
  // The PDFInvalidValue marks left by ReadWidths, and values that are not finite, become 0; their
  // slots remain so that the array still lines up with FirstChar.
  for (double width : Widths()) AddNumber(*widths, std::isfinite(width) && width > PDFInvalidValue ? width : 0);
  dictionary.TPDFDictionary::Add("Widths", TPDFRef<TPDFBase>(widths));
}

void TPDFType3Font::WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
  TPDFSimpleFont::WriteProperties(helper, dictionary);
  // Left, Top (the smaller y), Right, Bottom (the larger y).
  const double box[4] = {FFontBBox.Left, FFontBBox.Top, FFontBBox.Right, FFontBBox.Bottom};
  dictionary.TPDFDictionary::Add("FontBBox", TPDFRef<TPDFBase>(new TPDFArray(std::span<const double>(box, 4))));
  const std::array<float, 6> matrix =
      FMatrix.FMatrix ? *FMatrix.FMatrix : std::array<float, 6>{0.001f, 0, 0, 0.001f, 0, 0};
  dictionary.TPDFDictionary::Add("FontMatrix", TPDFRef<TPDFBase>(new TPDFArray(std::span<const float>(matrix))));
  // Resources and glyph procedures are objects of the document: references
  // to them are renumbered by the writer.
  if (FResources) {
    // A positive number marks an object of the document, written as a reference to avoid a second
    // copy. Resources without one are put into the font dictionary directly.
    if (PDFIsIntegerValid(FResources->Number()) && FResources->Number() > 0)
      dictionary.TPDFDictionary::AddReference("Resources", FResources->Number(), 0);
    else
      dictionary.TPDFDictionary::Add("Resources", FResources.Get());
  }
  if (FCharProcs.empty()) return;
  TPDFRef<TPDFWriterDictionary> procs = helper.CreateDictionary();
  for (const auto& [name, stream] : FCharProcs) {
    if (!stream) continue;
    if (PDFIsIntegerValid(stream->Number()) && stream->Number() > 0) {
      procs->TPDFDictionary::AddReference(name, stream->Number(), 0);
    } else {
      // A glyph procedure without an object number cannot be put in directly, since PDF streams
      // must be indirect objects. It is wrapped in a new stream dictionary and added by reference.
      TPDFRef<TPDFWriterDictionary> made = helper.CreateDictionary();
      made->SetStreamData(stream->UncompressedData());
      procs->AddReference(name, made.Get());
    }
  }
  dictionary.TPDFDictionary::Add("CharProcs", TPDFRef<TPDFBase>(procs));
}

// Writes the map as a stream of two-byte glyph numbers, high byte first, the form DoRead expects:
// 300 becomes 01 2C. For an empty map no key is written.
void TPDFType0Font::WriteCIDToGIDMap(TPDFWriterHelper& helper, TPDFWriterDictionary& descendant) {
  (void)helper;
  if (FCIDToGIDMap.empty()) return;
  std::vector<uint8_t> data;
  data.reserve(FCIDToGIDMap.size() * 2);
  for (uint16_t glyph : FCIDToGIDMap) {
    data.push_back(uint8_t(glyph >> 8));
    data.push_back(uint8_t(glyph));
  }
  descendant.AddReference("CIDToGIDMap", data, true);
}

// Differs from the base class for an empty map: it names Identity explicitly instead of leaving
// the key out.
void TPDFCIDType2Font::WriteCIDToGIDMap(TPDFWriterHelper& helper, TPDFWriterDictionary& descendant) {
  if (!CIDToGIDMap().empty()) return TPDFType0Font::WriteCIDToGIDMap(helper, descendant);
  descendant.AddName("CIDToGIDMap", "Identity");
}

// A font with CFF outlines is written as CIDFontType0, because CIDFontType2 stands for TrueType
// outlines. Read again, such a font is created as the class registered for CIDFontType0.
QString TPDFCIDType2Font::WrittenDescendantSubTypeName() const {
  const TPDFCIDType2FontDescriptor* descriptor = CIDType2Descriptor();
  return descriptor && descriptor->HasOpenTypeCFFProgram() ? QStringLiteral("CIDFontType0") : GetDescendantSubTypeName();
}

// Writes two dictionaries: the Type 0 font with encoding and ToUnicode, and its single descendant
// with widths, descriptor and glyph map. Each of the two base font names stands in for the other
// when one is empty.
void TPDFType0Font::WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
  const QString baseFont = BaseFont().isEmpty() ? FCIDBaseFont : BaseFont();
  dictionary.AddName("Subtype", "Type0");
  dictionary.AddName("BaseFont", baseFont.toLatin1().toStdString(), false);
  if (Encoding()) WriteEncoding(helper, dictionary);
  // Covers both a font without an encoding object and one for which WriteEncoding added nothing;
  // Identity-H reads each two-byte code as a CID.
  if (!dictionary.Contains("Encoding")) dictionary.AddName("Encoding", "Identity-H");
  WriteToUnicode(helper, dictionary);

  TPDFRef<TPDFWriterDictionary> descendant = helper.CreateDictionary();
  descendant->AddName("Type", "Font");
  descendant->AddName("Subtype", WrittenDescendantSubTypeName().toLatin1().toStdString());
  const QString cidBaseFont = FCIDBaseFont.isEmpty() ? baseFont : FCIDBaseFont;
  descendant->AddName("BaseFont", cidBaseFont.toLatin1().toStdString(), false);
  if (FSystemInfo) descendant->AddReference("CIDSystemInfo", static_cast<TPDFObject*>(FSystemInfo.Get()));
  if (TPDFCustomFontDescriptor* descriptor = FontDescriptor(); descriptor && descriptor->ShouldBeWritten())
    descendant->AddReference("FontDescriptor", static_cast<TPDFObject*>(descriptor));
  descendant->Add("DW", FDefaultWidth);
  // W: runs of one width as "first last width", single CIDs gathered into
  // "first [widths]"; widths equal to DW are left out.
  TPDFRef<TPDFArray> w(new TPDFArray());
  // The list being filled, with next as the CID that would continue it. With DW 1000, widths
  // 10:500, 11:600, 12:1000, 13:700 and 20-30:400 are written as [10 [500 600] 13 [700] 20 30
  // 400]: CID 12 is left out, so 13 no longer matches next and starts a new list.
  TPDFRef<TPDFArray> current;
  uint32_t next = 0;
  const std::shared_ptr<const TPDFCIDWidths> widths = CIDWidths();
  for (const auto& [first, run] : widths->Runs()) {
    const auto& [last, width] = run;
    if (width == double(FDefaultWidth)) continue;
    if (last > first) {
      current.Reset();
      w->Add(int32_t(first));
      w->Add(int32_t(last));
      AddNumber(*w, width);
      continue;
    }
    if (!current || first != next) {
      current = TPDFRef<TPDFArray>(new TPDFArray());
      w->Add(int32_t(first));
      // The list goes into W while still empty; current refers to the same object, so the widths
      // added to it afterwards appear there.
      w->Add(TPDFRef<TPDFBase>(current));
    }
    AddNumber(*current, width);
    next = first + 1;
  }
  if (w->Count() > 0) descendant->TPDFDictionary::Add("W", TPDFRef<TPDFBase>(w));
  WriteCIDToGIDMap(helper, *descendant);
  TPDFRef<TPDFWriterArray> descendants = helper.CreateArray();
  descendants->AddReference(static_cast<TPDFBase*>(descendant.Get()));
  dictionary.TPDFDictionary::Add("DescendantFonts", TPDFRef<TPDFBase>(descendants));
}

}  // namespace pdf

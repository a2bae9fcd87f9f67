/*
 * Provides what the font kinds have in common: reading a font dictionary with its descriptor,
 * supplying widths and metrics, splitting strings into glyph codes, and writing it all back.
 * DoRead fills in the base name, encoding, widths, ToUnicode bytes and descriptor. The character
 * map, the font program facade and the metrics are built from these on first request, under one
 * shared lock, while the width table and the listeners have a lock each. Writing goes through
 * WriteProperties and similar hooks, which add their entries to a dictionary that the Write
 * methods create.
 */
#include "pdf/document/pdf_font_base.h"

#include "fonts/font_file.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_writer_helper.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace pdf {

// --- Encoding ----------------------------------------------------------------

const TFontFileCustomEncoding& PDFEmptyFontFileEncoding() {
  // A local static is initialised once even with several threads, and callers may keep its
  // address, as it lives until the program ends.
  static const TFontFileCustomEncoding empty;
  return empty;
}

const TFontFileCustomEncoding* TPDFCustomEncoding::GetBaseEncoding() const { return &PDFEmptyFontFileEncoding(); }

QString TPDFCustomEncoding::GetBaseEncodingName() const {
  const TFontFileCustomEncoding* base = GetBaseEncoding();
  return base ? base->GetName() : QString();
}

TPDFStringCommandData TPDFCustomEncoding::GetStringData(std::span<const uint8_t> bytes,
                                                        std::span<const double> glyphOffsets) const {
  (void)bytes;
  (void)glyphOffsets;
  // The base decodes nothing. With this result SplitString produces no glyphs and a single offset.
  return {};
}

void TPDFCustomEncoding::InitProperties() { FFontFileEncoding = GetBaseEncoding(); }

// --- Descriptor data ---------------------------------------------------------------

TPDFFontDescriptorData TPDFFontDescriptorData::Create(const TFontFileFontMetrics& fontMetrics, int32_t fontFlags,
                                                      double italicAngle, bool bold, int32_t numGlyphs) {
  // Numbers are taken over as they are; AssignData does the rounding and fixes the sign of the
  // descent.
  TPDFFontDescriptorData data;
  data.FAscent = fontMetrics.GetEmAscent();
  data.FDescent = fontMetrics.GetEmDescent();
  data.FBBox = fontMetrics.FEmBBox;
  data.FFontFlags = fontFlags;
  data.FItalicAngle = italicAngle;
  data.FBold = bold;
  data.FNumGlyphs = numGlyphs;
  return data;
}

// --- Descriptor --------------------------------------------------------------------

TFontFileStretch PDFFontStretchFromName(std::string_view name) {
  // The position in the name table is the enum value, so both must keep the same order. Write uses
  // the table in the other direction. An unknown name counts as normal.
  for (size_t i = 0; i < FontFileStretchNames.size(); ++i)
    if (name == FontFileStretchNames[i]) return TFontFileStretch(i);
  return TFontFileStretch::fsNormal;
}

// The descriptor has no parent, so its GetFont returns null and code that uses it must allow for
// that.
TPDFRef<TPDFCustomFontDescriptor> TPDFCustomFontDescriptor::CreateFromData(const TPDFFontDescriptorData& data) {
  TPDFRef<TPDFCustomFontDescriptor> d = PDFCreateObject<TPDFCustomFontDescriptor>(nullptr);
  d->AssignData(data);
  return d;
}

void TPDFCustomFontDescriptor::AssignData(const TPDFFontDescriptorData& data) {
  FAscent = std::round(data.FAscent);
  // The descent is stored below the baseline whatever sign the source uses: 212.4 and -212.4 both
  // become -212.
  FDescent = -std::round(std::abs(data.FDescent));
  // The data that Create fills in has no cap height, so a fixed one is used.
  FCapHeight = 500;
  FFlags = data.FFontFlags;
  FFontStretch = TFontFileStretch::fsNormal;
  FFontWeight = data.FBold ? 700 : 400;
  FItalicAngle = data.FItalicAngle;
  // TRectF holds the box y up here: Top is the larger value.
  FFontBBox = TPDFRectangle::Create(data.FBBox.Left, std::min(data.FBBox.Top, data.FBBox.Bottom), data.FBBox.Right,
                                    std::max(data.FBBox.Top, data.FBBox.Bottom));
  FMadeFromData = true;
}

// The box stands in for both metrics unless the ascent is non-zero and the descent is below zero;
// one unusable value is enough to replace the pair. With ascent 750, descent 0 and a box from -200
// to 900, the getters return 900 and -200.
bool TPDFCustomFontDescriptor::BoxCarriesMetrics() const {
  return !FFontBBox.IsNull() && !(FAscent != 0 && FDescent < 0);
}

double TPDFCustomFontDescriptor::GetAscent() const {
  // The lower limit of 0 keeps a box that lies wholly below the baseline from giving a negative
  // ascent. GetDescent has the mirrored limit.
  if (BoxCarriesMetrics()) return std::max<double>(std::max(FFontBBox.FTop, FFontBBox.FBottom), 0);
  return FAscent;
}

double TPDFCustomFontDescriptor::GetDescent() const {
  if (BoxCarriesMetrics()) return std::min<double>(std::min(FFontBBox.FTop, FFontBBox.FBottom), 0);
  return FDescent;
}

double TPDFCustomFontDescriptor::Ascent() const { return GetAscent(); }
double TPDFCustomFontDescriptor::Descent() const { return GetDescent(); }

double TPDFCustomFontDescriptor::GetHeight() const {
  // Unlike the ascent and descent getters, this prefers the box whenever it has a height. In the
  // fallback the descent is normally negative, so subtracting adds it: 750 - (-250) is 1000.
  if (!FFontBBox.IsNull() && FFontBBox.Height() != 0) return std::abs(FFontBBox.Height());
  return FAscent - FDescent;
}

// Null without a parent, or with a parent that is not a font; DoRead and Write both test for it.
TPDFCustomFont* TPDFCustomFontDescriptor::GetFont() const { return dynamic_cast<TPDFCustomFont*>(Parent()); }

TPDFStream* TPDFCustomFontDescriptor::GetFontFileStream(const std::string& key,
                                                        TPDFReaderDictionary* dictionary) const {
  if (!dictionary) return nullptr;
  TPDFBase* value = dictionary->GetObject(key);  // a reference is resolved
  if (!value) return nullptr;
  if (value->ObjectType() == otStream) return static_cast<TPDFStream*>(value);
  // The entry may arrive as the stream's dictionary, from which the stream is then fetched.
  if (value->ObjectType() == otDictionary) return static_cast<TPDFDictionary*>(value)->StreamRef();
  return nullptr;
}

std::vector<uint8_t> TPDFCustomFontDescriptor::ReadOpenTypeFontFileData(TPDFReaderDictionary* dictionary) const {
  TPDFStream* stream = GetFontFileStream("FontFile3", dictionary);
  if (!stream || !stream->Dictionary()) return {};
  std::string subtype;
  // FontFile3 is used for several font formats and Subtype tells them apart, so data of another
  // kind is reported as empty.
  if (!stream->Dictionary()->TryGetString("Subtype", subtype) || subtype != "OpenType") return {};
  return stream->UncompressData(true, GetRepository());
}

void TPDFCustomFontDescriptor::DoRead(TPDFReaderDictionary* dictionary) {
  // Set before the entries are looked at, so even an empty dictionary counts as descriptor data. A
  // missing entry keeps the member's current value, which is passed as the default throughout.
  FHasData = true;
  std::string stretch;
  if (dictionary->TryGetString("FontStretch", stretch)) FFontStretch = PDFFontStretchFromName(stretch);
  // Treats a number that is not finite like a missing entry, so that it cannot spread into the
  // metrics.
  auto number = [&](const char* key, double current) {
    double v = dictionary->GetDouble(key, current);
    return std::isfinite(v) ? v : current;
  };
  FAscent = std::abs(number("Ascent", FAscent));
  FAvgWidth = number("AvgWidth", FAvgWidth);
  FCapHeight = dictionary->GetSmallInt("CapHeight", FCapHeight);
  FCharSet = dictionary->GetString("CharSet", FCharSet);
  // Documents give the descent with either sign; 250 and -250 both become -250, as
  // BoxCarriesMetrics and GetHeight expect.
  FDescent = -std::abs(number("Descent", FDescent));
  FFlags = dictionary->GetInteger("Flags", FFlags);
  if (TPDFArray* box = dictionary->GetArray("FontBBox")) {
    // The four numbers may themselves be references, so they are resolved before the rectangle is
    // made.
    dictionary->ResolveReferences(box);
    TPDFRectangle r = TPDFRectangle::Create(box);
    // Normalised, so that Bottom <= Top and Left <= Right.
    FFontBBox = TPDFRectangle::Create(std::min(r.FLeft, r.FRight), std::min(r.FBottom, r.FTop),
                                      std::max(r.FLeft, r.FRight), std::max(r.FBottom, r.FTop));
    // The test is on the box as read, and the null value is set anew, so that later IsNull checks
    // do not depend on what min and max made of it.
    if (r.IsNull()) FFontBBox = TPDFRectangle::Null();
  }
  FFontFamily = dictionary->GetString("FontFamily", FFontFamily);
  FFontName = dictionary->GetString("FontName", FFontName);
  FItalicAngle = number("ItalicAngle", FItalicAngle);
  FLeading = number("Leading", FLeading);
  FMaxWidth = number("MaxWidth", FMaxWidth);
  FMissingWidth = number("MissingWidth", FMissingWidth);
  FStemH = number("StemH", FStemH);
  FStemV = number("StemV", FStemV);
  FXHeight = dictionary->GetSmallInt("XHeight", FXHeight);
  if (TPDFBase* weight = dictionary->GetObject("FontWeight")) {
    // The type is checked first because the weight can also come as a name. "Bold" then sets 700,
    // "Italic" sets a flag and leaves the weight alone, and other names change nothing.
    if (weight->ObjectType() == otInteger || weight->ObjectType() == otDouble) {
      FFontWeight = dictionary->GetInteger("FontWeight", FFontWeight);
    } else if (weight->ObjectType() == otName || weight->ObjectType() == otString) {
      const std::string& w = static_cast<TPDFString*>(weight)->Value();
      if (w == "Italic") FFlags |= PDFFontFlagItalic;
      if (w == "Bold") FFontWeight = 700;
    }
  }
  // A descriptor without a name borrows the BaseFont of its font, if it belongs to one.
  if (FFontName.isEmpty())
    if (TPDFCustomFont* font = GetFont()) FFontName = font->BaseFont();
  // A weight of 0 counts as not given.
  if (FFontWeight == 0) FFontWeight = DefaultWeight;
  FAscent = std::abs(FAscent);
  FDescent = -std::abs(FDescent);
  if (TPDFStream* cidSet = GetFontFileStream("CIDSet", dictionary)) FCIDSetData = cidSet->UncompressData(true, GetRepository());
}

// --- CIDSystemInfo -------------------------------------------------------------------

void TPDFCIDSystemInfo::DoRead(TPDFReaderDictionary* dictionary) {
  FRegistry = dictionary->GetString("Registry", FRegistry);
  FOrdering = dictionary->GetString("Ordering", FOrdering);
  FSupplement = dictionary->GetInteger("Supplement", FSupplement);
}

// --- Mapping builder and facade ----------------------------------------------------------

namespace {
// Atomic, so a builder can be installed while other threads are asking for one.
std::atomic<TPDFCharacterMappingBuilder> GMappingBuilder{nullptr};
}

void PDFSetCharacterMappingBuilder(TPDFCharacterMappingBuilder builder) { GMappingBuilder.store(builder); }
TPDFCharacterMappingBuilder PDFGetCharacterMappingBuilder() { return GMappingBuilder.load(); }

// A facade that knows no metrics answers with the invalid value here and in Bottom.
// CalculateMetrics checks both results before it uses them.
double TPDFCustomFontProgramFacade::Top() const { return double(PDFInvalidValue); }
double TPDFCustomFontProgramFacade::Bottom() const { return double(PDFInvalidValue); }

// --- Font ------------------------------------------------------------------------------

int16_t PDFAverageGlyphWidth(std::span<const double> widths) {
  // Zero and non-finite widths are left out of both sum and count, and the mean is rounded up:
  // 500, 0 and 601 give 1101 / 2 = 550.5, so 551. Without a usable width the result is 0, which
  // also avoids dividing by zero.
  double sum = 0;
  int64_t count = 0;
  for (double w : widths)
    if (w != 0 && std::isfinite(w)) {
      sum += w;
      ++count;
    }
  if (count == 0) return 0;
  double avg = std::ceil(sum / double(count));
  // Converting a double outside the range of int16_t is undefined, so the clamp has to come before
  // the cast.
  return int16_t(std::clamp(avg, -32768.0, 32767.0));
}

void TPDFCustomFont::ParseBaseFontName(const QString& baseFont, QString& subsetName, QString& name) {
  subsetName.clear();
  // A subset prefix is six characters and a plus sign: "ABCDEF+Sans" splits into "ABCDEF" and
  // "Sans". The test is that upper-casing changes nothing, so digits pass as well, while
  // "abcdef+Sans" stays whole as the name.
  if (baseFont.size() >= 7 && baseFont.at(6) == QLatin1Char('+')) {
    QString prefix = baseFont.left(6);
    if (prefix == prefix.toUpper()) subsetName = prefix;
  }
  name = subsetName.isEmpty() ? baseFont : baseFont.mid(7);
}

void TPDFCustomFont::SetBaseFont(const QString& value) {
  // The subset prefix and the plain name are derived from the base name, so the three are updated
  // together.
  FBaseFont = value;
  ParseBaseFontName(FBaseFont, FSubsetName, FName);
}

void TPDFCustomFont::Initialize() {
  TPDFObject::Initialize();
  // The font is passed as the parent, which is what the descriptor's GetFont looks up. If the
  // created object is not a descriptor the cast gives null, so other methods test FFontDescriptor
  // before using it.
  TPDFRef<TPDFObject> descriptor = GetFontDescriptorClass()->Create(this);
  FFontDescriptor = TPDFRef<TPDFCustomFontDescriptor>(dynamic_cast<TPDFCustomFontDescriptor*>(descriptor.Get()));
}

void TPDFCustomFont::InitProperties() {
  TPDFObject::InitProperties();
  FUniqueName = TPDFUtils::GenerateGUID();
  FMetrics = TPDFFontMetricsMetadata::Create();
}

void TPDFCustomFont::Finalize() {
  // The list is moved out under the lock and the listeners are called without it, so one that
  // calls RemoveListener in answer does not block. Closing the list in the same step makes
  // AddListener refuse newcomers.
  std::vector<IPDFFontListener*> listeners;
  {
    std::lock_guard guard(FListenerLock);
    listeners.swap(FListeners);
    FListenersClosed = true;
  }
  // Listeners hear of the end while the encoding, descriptor and facade still exist; these are
  // released only afterwards.
  for (IPDFFontListener* l : listeners) l->FontDestroyed(this);
  FCMap.reset();
  FToUnicode.reset();
  FEncoding = TPDFRef<TPDFCustomEncoding>();
  FFontDescriptor = TPDFRef<TPDFCustomFontDescriptor>();
  FFontProgramFacade.reset();
  FRetiredFacades.clear();
  TPDFObject::Finalize();
}

void TPDFCustomFont::DoRead(TPDFReaderDictionary* dictionary) {
  // BaseFont may be an indirect name.
  TPDFBase* baseFont = dictionary->GetObject("BaseFont");
  if (baseFont && (baseFont->ObjectType() == otName || baseFont->ObjectType() == otString))
    SetBaseFont(QString::fromLatin1(static_cast<TPDFString*>(baseFont)->Value()));
  ReadEncoding(dictionary->GetObject("Encoding"));
  ReadWidths(GetDescendantFontDictionary(dictionary));
  // Averages the table that ReadWidths has just stored, so it must follow that call.
  FAvgGlyphWidth = PDFAverageGlyphWidth(*WidthTable());
  ReadToUnicode(dictionary);
  // Comes after BaseFont has been set, because a descriptor without its own name takes it from
  // there.
  ReadFontDescriptor(GetFontDescriptorDictionary(dictionary));
}

TPDFReaderDictionary* TPDFCustomFont::GetFontDescriptorDictionary(TPDFReaderDictionary* dictionary) const {
  TPDFReaderDictionary* d = nullptr;
  if (dictionary && dictionary->TryGetDictionary("FontDescriptor", d)) return d;
  return nullptr;
}

void TPDFCustomFont::ReadFontDescriptor(TPDFReaderDictionary* dictionary) {
  if (dictionary && FFontDescriptor) FFontDescriptor->Read(dictionary);
}

void TPDFCustomFont::ReadToUnicode(TPDFReaderDictionary* dictionary) {
  TPDFBase* value = dictionary ? dictionary->GetObject("ToUnicode") : nullptr;
  if (!value) return;
  TPDFStream* stream = nullptr;
  if (value->ObjectType() == otStream)
    stream = static_cast<TPDFStream*>(value);
  else if (value->ObjectType() == otDictionary)
    stream = static_cast<TPDFDictionary*>(value)->StreamRef();
  // A value that is neither a stream nor its dictionary, such as a name, is ignored, and any map
  // already set stays.
  if (!stream) return;
  auto map = std::make_unique<TPDFToUnicodeMap>();
  // Only the bytes are unpacked here; they are parsed when CMap is first called.
  map->FData = stream->UncompressData(true, GetRepository());
  SetToUnicode(std::move(map));
}

void TPDFCustomFont::SetToUnicode(std::unique_ptr<TPDFToUnicodeMap> value) {
  // A map built from the old bytes has to go along with them, and clearing the failure mark gives
  // the new bytes their own attempt.
  std::lock_guard guard(FLazyLock);
  FToUnicode = std::move(value);
  FCMap.reset();
  FCMapFailed = false;
}

std::shared_ptr<const TPDFCharacterMapping> TPDFCustomFont::CMap() const {
  std::lock_guard guard(FLazyLock);
  // The bytes are parsed at most once. An exception or a null result sets FCMapFailed, and later
  // calls return null without trying again.
  if (!FCMap && FToUnicode && !FCMapFailed) {
    TPDFCharacterMappingBuilder builder = PDFGetCharacterMappingBuilder();
    // A missing builder is not recorded as a failure, so a call made after one is installed can
    // still build the map.
    if (!builder) return nullptr;
    try {
      FCMap = builder(FToUnicode->FData, GetRepository());
    } catch (...) {
      FCMap.reset();
    }
    if (!FCMap) FCMapFailed = true;
  }
  // The caller shares ownership, so its map survives a later SetToUnicode or SetCMap.
  return FCMap;
}

void TPDFCustomFont::SetCMap(std::unique_ptr<TPDFCharacterMapping> value) {
  std::lock_guard guard(FLazyLock);
  FCMap = std::move(value);
  FCMapFailed = false;
  // Here the bytes are derived from the map instead of the reverse, so WriteToUnicode writes what
  // the new map holds. A null map clears both.
  FToUnicode.reset();
  if (FCMap) {
    FToUnicode = std::make_unique<TPDFToUnicodeMap>();
    FToUnicode->FData = FCMap->GetData();
  }
}

TPDFCustomFontProgramFacade* TPDFCustomFont::FontProgramFacade() const {
  std::lock_guard guard(FLazyLock);
  if (!FFacadeBuilt) {
    // Set before the attempt, so a creation that throws or returns nothing is not repeated on the
    // next call; the null result is kept until a reset.
    FFacadeBuilt = true;
    try {
      FFontProgramFacade = CreateFontProgramFacade();
    } catch (...) {
      FFontProgramFacade.reset();
    }
  }
  return FFontProgramFacade.get();
}

void TPDFCustomFont::ResetFontProgramFacade() {
  std::lock_guard guard(FLazyLock);
  // A drawing on another thread may still place glyphs with the facade it
  // was given: it stays (unchanged) until the font goes.
  if (FFontProgramFacade) FRetiredFacades.push_back(std::move(FFontProgramFacade));
  FFacadeBuilt = false;
  // The metrics may come from the facade that was just retired, so they must be calculated afresh.
  FMetrics = TPDFFontMetricsMetadata::Create();
}

TPDFFontMetricsMetadata TPDFCustomFont::Metrics() const {
  std::lock_guard guard(FLazyLock);
  // CalculateMetrics calls FontProgramFacade, which takes the same lock on the same thread, so the
  // lock has to allow re-entry.
  if (FMetrics.IsNull()) FMetrics = CalculateMetrics();
  return FMetrics;
}

// Tries the sources in turn: the facade's top and bottom, the descriptor with scaling, the
// facade's box, and the descriptor as it stands. A zero in either value moves on to the next
// source, which replaces both values, so ascent and descent always come from the same place.
TPDFFontMetricsMetadata TPDFCustomFont::CalculateMetrics() const {
  TPDFCustomFontProgramFacade* facade = FontProgramFacade();
  const TPDFCustomFontDescriptor* descriptor = FFontDescriptor.Get();
  double ascent = 0, descent = 0;
  // The finite test must come first, because converting a NaN or an infinity to an integer is
  // undefined.
  auto valid = [](double v) { return std::isfinite(v) && PDFIsIntegerValid(int64_t(v)); };
  if (descriptor && facade && valid(facade->Top()) && valid(facade->Bottom())) {
    ascent = facade->Top();
    descent = facade->Bottom();
  }
  if (descriptor && (ascent == 0 || descent == 0)) {
    ascent = descriptor->GetAscent();
    descent = descriptor->GetDescent();
    // A span above 2048 is too large for a 1000-unit em and is scaled down from 2048 units. Ascent
    // 1854 and descent -434 span 2288 and become about 905.3 and -211.9.
    if (ascent - descent > 2048) {
      ascent = ascent * 1000 / 2048;
      descent = descent * 1000 / 2048;
    }
  }
  if (facade && !facade->FontBBox().IsNull() && (ascent == 0 || descent == 0)) {
    ascent = facade->FontBBox().Top();
    descent = facade->FontBBox().Bottom();
  }
  if (descriptor && (ascent == 0 || descent == 0)) {
    ascent = descriptor->GetAscent();
    descent = descriptor->GetDescent();
  }
  return TPDFFontMetricsMetadata::Create(ascent, descent, 1000, CalculateLineSpacing());
}

TRectF TPDFCustomFont::FontBBox() const {
  return FFontDescriptor ? FFontDescriptor->FontBBox().ToRectF() : TRectF();
}

bool TPDFCustomFont::HasFlag(int32_t flag) const {
  return FFontDescriptor && (FFontDescriptor->Flags() & flag) != 0;
}

// Decided by the angle alone; the descriptor's flags are not consulted.
bool TPDFCustomFont::Italic() const { return FFontDescriptor && FFontDescriptor->ItalicAngle() != 0; }

double TPDFCustomFont::MaxGlyphWidth() const {
  // The local pointer keeps the table alive while it is searched, even if SetWidths replaces it on
  // another thread.
  const std::shared_ptr<const std::vector<double>> widths = WidthTable();
  if (widths->empty()) return 0;
  return *std::max_element(widths->begin(), widths->end());
}

int32_t TPDFCustomFont::Weight() const {
  // Forced bold takes precedence over whatever weight the descriptor has.
  if (ForceBold()) return BoldWeight;
  return FFontDescriptor ? FFontDescriptor->FontWeight() : TPDFCustomFontDescriptor::DefaultWeight;
}

uint8_t TPDFCustomFont::PitchAndFamily() const {
  // The parts use separate bits, so adding combines them: a proportional serif font gives 2 + 0x10
  // = 0x12.
  uint8_t result = FixedPitch() ? 1 : 2;
  if (HasFlag(PDFFontFlagSerif)) result += 0x10;
  if (HasFlag(PDFFontFlagScript)) result += 0x40;
  return result;
}

bool TPDFCustomFont::ShouldUseEmbeddedFontEncoding() const {
  return FEncoding && FEncoding->ShouldUseEmbeddedFontEncoding();
}

bool TPDFCustomFont::IsVertical() const { return FEncoding && FEncoding->IsVertical(); }

bool TPDFCustomFont::HasFontDescriptorData() const { return FFontDescriptor && FFontDescriptor->HasData(); }

double TPDFCustomFont::GetCharacterWidth(int32_t charCode) const {
  (void)charCode;
  return 0;
}

std::shared_ptr<const std::vector<double>> TPDFCustomFont::WidthTable() const {
  // One shared empty table takes the place of null, so callers such as DoRead and MaxGlyphWidth
  // can dereference the result directly.
  static const std::shared_ptr<const std::vector<double>> empty = std::make_shared<const std::vector<double>>();
  std::lock_guard guard(FDataLock);
  return FWidths ? FWidths : empty;
}

void TPDFCustomFont::SetWidths(std::vector<double> widths) {
  // The average is taken before the next line moves the widths away.
  const int16_t average = PDFAverageGlyphWidth(widths);
  auto table = std::make_shared<const std::vector<double>>(std::move(widths));
  {
    std::lock_guard guard(FDataLock);
    // After the swap the old table belongs to the local pointer and is released outside the lock.
    // Readers that still hold it go on seeing it unchanged.
    FWidths.swap(table);
  }
  FAvgGlyphWidth.store(average, std::memory_order_relaxed);
}

bool TPDFCustomFont::AddListener(IPDFFontListener* listener) {
  std::lock_guard guard(FListenerLock);
  // False means that the font is already being finalized, so the caller will get no notice. Null
  // and listeners already in the list add nothing but still return true.
  if (FListenersClosed) return false;
  if (listener && std::find(FListeners.begin(), FListeners.end(), listener) == FListeners.end())
    FListeners.push_back(listener);
  return true;
}

void TPDFCustomFont::RemoveListener(IPDFFontListener* listener) {
  std::lock_guard guard(FListenerLock);
  FListeners.erase(std::remove(FListeners.begin(), FListeners.end(), listener), FListeners.end());
}

// --- Text positioning --------------------------------------------------------------------

void TPDFCustomFont::SplitString(const std::vector<uint8_t>& bytes, const std::vector<double>& byteOffsets,
                                 std::vector<TPDFGlyphCode>& glyphs, std::vector<double>& glyphOffsets) const {
  // Turns offsets per byte into offsets per glyph, with one more offset than glyphs for the
  // position after the last. Two 2-byte codes with byte offsets 1, 2, 3, 4, 5 give the glyph
  // offsets 1, 3, 5.
  glyphs.clear();
  glyphOffsets.clear();
  // The caller may pass fewer offsets than bytes; the missing ones count as 0.
  const auto offsetAt = [&](size_t position) { return position < byteOffsets.size() ? byteOffsets[position] : 0.0; };
  TPDFStringCommandData data;
  if (const TPDFCustomEncoding* encoding = Encoding()) data = encoding->GetStringData(bytes, {});
  // Without an encoding each byte is its own code and its own character.
  if (!Encoding()) {
    data.FCharCodes.reserve(bytes.size());
    for (uint8_t b : bytes) {
      data.FCharCodes.push_back({b});
      data.FStr.push_back(char16_t(b));
    }
  }
  glyphs.reserve(data.FCharCodes.size());
  glyphOffsets.reserve(data.FCharCodes.size() + 1);
  size_t position = 0;
  // Also stops once the codes have used up the string, in case the encoding returns codes that
  // cover more bytes than there are.
  for (size_t i = 0; i < data.FCharCodes.size() && position < bytes.size(); ++i) {
    TPDFGlyphCode glyph;
    glyph.Bytes = data.FCharCodes[i];
    // An empty code would add a glyph without moving on and repeat the same offset. The index
    // still advances, so codes and characters stay paired.
    if (glyph.Bytes.empty()) continue;
    glyph.Code = i < data.FStr.size() ? uint32_t(data.FStr[i]) : 0;
    // The adjustment in front of the code's first byte; those inside a code are dropped.
    glyphOffsets.push_back(offsetAt(position));
    position += glyph.Bytes.size();
    glyphs.push_back(std::move(glyph));
  }
  glyphOffsets.push_back(offsetAt(bytes.size()));
}

}  // namespace pdf

// --- Writing ---------------------------------------------------------------------------

namespace pdf {

namespace {

// Mirrors the Latin-1 conversion used when BaseFont is read, so its bytes come back unchanged.
std::string NameBytes(const QString& text) { return text.toLatin1().toStdString(); }

}  // namespace

TPDFRef<TPDFBase> TPDFCustomEncoding::Write(TPDFWriterHelper& helper) {
  // A predefined encoding is written as its bare name, or as null if it has none. Other encodings
  // become a dictionary that WriteProperties completes.
  if (IsPredefined()) {
    const QString name = GetBaseEncodingName();
    if (name.isEmpty()) return nullptr;
    return TPDFRef<TPDFBase>(new TPDFName(NameBytes(name)));
  }
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  if (!GetTypeName().isEmpty()) out->AddName("Type", NameBytes(GetTypeName()));
  WriteProperties(helper, *out);
  return TPDFRef<TPDFBase>(out);
}

void TPDFCustomEncoding::WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
  (void)helper;
  (void)dictionary;
}

void TPDFCustomFontDescriptor::WriteFontFileStream(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary,
                                                   const std::string& key, const std::vector<uint8_t>& data,
                                                   const std::vector<std::pair<std::string, int64_t>>& lengths,
                                                   const std::string& subtype) {
  TPDFRef<TPDFWriterDictionary> stream = helper.CreateDictionary();
  if (!subtype.empty()) stream->AddName("Subtype", subtype);
  // Lengths are limited to what a 32-bit number can hold before the cast, and a negative one
  // becomes 0.
  for (const auto& [name, length] : lengths) stream->Add(name, int32_t(std::clamp<int64_t>(length, 0, INT32_MAX)));
  stream->SetStreamData(data);
  // A PDF stream has to be an indirect object, so the dictionary receives a reference to it.
  dictionary.AddReference(key, stream.Get());
}

bool TPDFCustomFontDescriptor::WriteOpenTypeFontFileData(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary,
                                                         const std::vector<uint8_t>& data) {
  // The result tells the caller whether a font file entry was written; empty data adds none.
  if (data.empty()) return false;
  WriteFontFileStream(helper, dictionary, "FontFile3", data, {}, "OpenType");
  return true;
}

TPDFRef<TPDFBase> TPDFCustomFontDescriptor::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  out->AddName("Type", "FontDescriptor");
  out->AddName("FontName", NameBytes(FFontName), false);
  if (!FCharSet.isEmpty()) out->TPDFDictionary::Add("CharSet", TPDFRef<TPDFBase>(new TPDFString(FCharSet)));
  // PDF defines 0 as the default of these optional numbers, so leaving out a zero loses nothing.
  if (FAvgWidth != 0) out->Add("AvgWidth", FAvgWidth);
  out->Add("Flags", FFlags);
  if (!FFontFamily.isEmpty()) out->TPDFDictionary::Add("FontFamily", TPDFRef<TPDFBase>(new TPDFString(FFontFamily)));
  out->Add("ItalicAngle", FItalicAngle);
  if (FLeading != 0) out->Add("Leading", FLeading);
  if (FMaxWidth != 0) out->Add("MaxWidth", FMaxWidth);
  if (FMissingWidth != 0) out->Add("MissingWidth", FMissingWidth);
  if (FStemH != 0) out->Add("StemH", FStemH);
  if (FXHeight != 0) out->Add("XHeight", int32_t(FXHeight));
  if (FFontWeight != DefaultWeight) out->Add("FontWeight", FFontWeight);
  // PDF lists a rectangle as left, bottom, right, top.
  const double box[4] = {FFontBBox.FLeft, FFontBBox.FBottom, FFontBBox.FRight, FFontBBox.FTop};
  out->TPDFDictionary::Add("FontBBox", TPDFRef<TPDFBase>(new TPDFArray(std::span<const double>(box, 4))));
  // The range check keeps a value outside the table from being used as an index.
  if (FFontStretch != TFontFileStretch::fsNormal && size_t(FFontStretch) < FontFileStretchNames.size())
    out->AddName("FontStretch", std::string(FontFileStretchNames[size_t(FFontStretch)]));
  const TPDFCustomFont* font = GetFont();
  // A font can opt out of these entries through HasDescriptorMetrics; a descriptor without a font
  // writes them.
  if (!font || font->HasDescriptorMetrics()) {
    // The getters are used instead of the fields, so where the box stands in for unusable metrics,
    // its values are what gets written.
    out->Add("Ascent", GetAscent());
    out->Add("Descent", GetDescent());
    out->Add("CapHeight", int32_t(FCapHeight));
    out->Add("StemV", FStemV);
  }
  if (!FCIDSetData.empty()) out->AddReference("CIDSet", FCIDSetData, true);
  WriteFontFile(helper, *out);
  return TPDFRef<TPDFBase>(out);
}

TPDFRef<TPDFBase> TPDFCIDSystemInfo::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  if (!FRegistry.isEmpty()) out->TPDFDictionary::Add("Registry", TPDFRef<TPDFBase>(new TPDFString(FRegistry)));
  if (!FOrdering.isEmpty()) out->TPDFDictionary::Add("Ordering", TPDFRef<TPDFBase>(new TPDFString(FOrdering)));
  // Written even when it is 0, since PDF requires this entry.
  out->Add("Supplement", FSupplement);
  return TPDFRef<TPDFBase>(out);
}

TPDFRef<TPDFBase> TPDFCustomFont::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  out->AddName("Type", "Font");
  WriteProperties(helper, *out);
  return TPDFRef<TPDFBase>(out);
}

void TPDFCustomFont::WriteEncoding(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
  (void)helper;
  if (FEncoding) dictionary.AddNameOrReference("Encoding", FEncoding.Get());
}

void TPDFCustomFont::WriteToUnicode(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
  (void)helper;
  std::vector<uint8_t> data;
  {
    // The bytes are copied under the lock and written after it is released, so a SetToUnicode on
    // another thread cannot free them halfway through.
    std::lock_guard guard(FLazyLock);
    if (FToUnicode) data = FToUnicode->FData;
  }
  if (!data.empty()) dictionary.AddReference("ToUnicode", data, true);
}

void TPDFCustomFont::WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
  const QString subtype = GetSubTypeName();
  if (!subtype.isEmpty()) dictionary.AddName("Subtype", NameBytes(subtype));
  dictionary.AddName("BaseFont", NameBytes(FBaseFont), false);
  WriteEncoding(helper, dictionary);
  if (FFontDescriptor && FFontDescriptor->ShouldBeWritten())
    dictionary.AddReference("FontDescriptor", static_cast<TPDFObject*>(FFontDescriptor.Get()));
  WriteToUnicode(helper, dictionary);
}

}  // namespace pdf

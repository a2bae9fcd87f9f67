#pragma once
// The bases of PDF fonts in the document model: the font dictionary
// (TPDFCustomFont), its encoding (TPDFCustomEncoding), its FontDescriptor
// (TPDFCustomFontDescriptor) and the CIDSystemInfo of CID fonts. The text
// layer derives the concrete fonts and encodings and installs the builder of
// ToUnicode mappings (PDFSetCharacterMappingBuilder).
//
// Threads: a font is shared by the pages that use it; its lazily built
// members (program facade, metrics, ToUnicode mapping) are built once under
// the font's own lock. A ToUnicode program that fails to parse is remembered
// and not parsed again. A font made in memory (an editable font) gets new
// widths, a new mapping and a new program while other threads draw, measure
// or write with it: each of them is an immutable table swapped under the
// font's data lock, and a reader works on the table it took (a snapshot).

#include "fonts/encodings.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_graphics_state.h"
#include "pdf/document/pdf_reader_dictionary.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace pdf {

class TPDFCustomFont;
class TPDFWriterDictionary;
struct TFontFileFontMetrics;

// --- Encoding ----------------------------------------------------------------

class TPDFCustomEncoding : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFCustomEncoding, TPDFObject, "")
 public:
  // The code -> glyph name table behind the encoding (not owned; may be null).
  const TFontFileCustomEncoding* FontFileEncoding() const noexcept { return FFontFileEncoding; }
  void SetFontFileEncoding(const TFontFileCustomEncoding* value) noexcept { FFontFileEncoding = value; }

  // The built-in table of the encoding class; here the shared empty table.
  virtual const TFontFileCustomEncoding* GetBaseEncoding() const;
  // The name of the base table (simple encodings keep only the names they
  // are written with).
  virtual QString GetBaseEncodingName() const;
  // Written as a bare name.
  virtual bool IsPredefined() const { return false; }
  // A predefined encoding: its name (nothing when the name is empty); any
  // other: its dictionary (WriteProperties), or its stream.
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;
  // Splits the bytes of a shown string into codes, their offsets (one per
  // code, from `glyphOffsets` when given, else 0) and their text (UTF-16).
  virtual TPDFStringCommandData GetStringData(std::span<const uint8_t> bytes,
                                              std::span<const double> glyphOffsets) const;
  virtual bool IsVertical() const { return false; }
  virtual bool ShouldUseEmbeddedFontEncoding() const { return false; }

 protected:
  void InitProperties() override;
  // The keys of the encoding's dictionary; nothing in the base.
  virtual void WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary);

 private:
  const TFontFileCustomEncoding* FFontFileEncoding = nullptr;
};

// The shared empty code table.
const TFontFileCustomEncoding& PDFEmptyFontFileEncoding();

// --- Descriptor data made from a font file --------------------------------------

struct TPDFFontDescriptorData {
  double FAscent = 0;
  TRectF FBBox;
  bool FBold = false;
  double FDescent = 0;
  int32_t FFontFlags = 0;
  double FItalicAngle = 0;
  int32_t FNumGlyphs = 0;
  // Ascent and descent in 1000-unit glyph space, the box from the metrics' em box.
  static TPDFFontDescriptorData Create(const TFontFileFontMetrics& fontMetrics, int32_t fontFlags,
                                       double italicAngle, bool bold, int32_t numGlyphs);
};

// An installed font to register or substitute.
struct TPDFFontRegistratorParameters {
  bool FIsItalic = false;
  QString FName;
  int32_t FWeight = 400;
  static TPDFFontRegistratorParameters Create(const QString& name, int32_t weight, bool isItalic) {
    return {isItalic, name, weight};
  }
};

class TPDFFontData;
// A font's data with its size, for text appearances.
struct TPDFFontInfo {
  TPDFFontData* FontData = nullptr;
  float FontSize = 0;
  // The width of underline and strike-out lines.
  float LineWidth() const { return FontSize / 14; }
};

// --- Descriptor --------------------------------------------------------------------

// Flag bits of "Flags".
inline constexpr int32_t PDFFontFlagFixedPitch = 0x1;
inline constexpr int32_t PDFFontFlagSerif = 0x2;
inline constexpr int32_t PDFFontFlagSymbolic = 0x4;
inline constexpr int32_t PDFFontFlagScript = 0x8;
inline constexpr int32_t PDFFontFlagNonSymbolic = 0x20;
inline constexpr int32_t PDFFontFlagItalic = 0x40;
inline constexpr int32_t PDFFontFlagAllCap = 0x10000;
inline constexpr int32_t PDFFontFlagForceBold = 0x40000;

class TPDFCustomFontDescriptor : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFCustomFontDescriptor, TPDFObject, "FontDescriptor")
 public:
  static constexpr int32_t DefaultWeight = 400;

  // A descriptor for a font made from a font file (no parent yet).
  static TPDFRef<TPDFCustomFontDescriptor> CreateFromData(const TPDFFontDescriptorData& data);
  // Takes the values of a font made from a font file (as CreateFromData).
  void AssignData(const TPDFFontDescriptorData& data);

  double Ascent() const;   // see GetAscent
  double Descent() const;  // see GetDescent
  double GetAscent() const;
  double GetDescent() const;
  double StoredAscent() const noexcept { return FAscent; }
  double StoredDescent() const noexcept { return FDescent; }
  void SetAscent(double value) { FAscent = std::abs(value); }
  void SetDescent(double value) { FDescent = -std::abs(value); }
  double AvgWidth() const noexcept { return FAvgWidth; }
  int16_t CapHeight() const noexcept { return FCapHeight; }
  void SetCapHeight(int16_t value) noexcept { FCapHeight = value; }
  const QString& CharSet() const noexcept { return FCharSet; }
  const std::vector<uint8_t>& CIDSetData() const noexcept { return FCIDSetData; }
  int32_t Flags() const noexcept { return FFlags; }
  void SetFlags(int32_t value) noexcept { FFlags = value; }
  const TPDFRectangle& FontBBox() const noexcept { return FFontBBox; }
  void SetFontBBox(const TPDFRectangle& value) noexcept { FFontBBox = value; }
  const QString& FontFamily() const noexcept { return FFontFamily; }
  const QString& FontName() const noexcept { return FFontName; }
  void SetFontName(const QString& value) { FFontName = value; }
  TFontFileStretch FontStretch() const noexcept { return FFontStretch; }
  void SetFontStretch(TFontFileStretch value) noexcept { FFontStretch = value; }
  int32_t FontWeight() const noexcept { return FFontWeight; }
  void SetFontWeight(int32_t value) noexcept { FFontWeight = value; }
  bool HasData() const noexcept { return FHasData; }
  // The box's height when the box is usable, else Ascent - Descent.
  double GetHeight() const;
  double ItalicAngle() const noexcept { return FItalicAngle; }
  void SetItalicAngle(double value) noexcept { FItalicAngle = value; }
  double Leading() const noexcept { return FLeading; }
  double MaxWidth() const noexcept { return FMaxWidth; }
  double MissingWidth() const noexcept { return FMissingWidth; }
  void SetMissingWidth(double value) noexcept { FMissingWidth = value; }
  double StemH() const noexcept { return FStemH; }
  double StemV() const noexcept { return FStemV; }
  int16_t XHeight() const noexcept { return FXHeight; }

  // The owning font, or nullptr when the parent is none or of another class.
  TPDFCustomFont* GetFont() const;
  // The stream under a font-file key ("FontFile", "FontFile2", "FontFile3"),
  // a reference followed; nullptr for an absent key or another type.
  TPDFStream* GetFontFileStream(const std::string& key, TPDFReaderDictionary* dictionary) const;
  // The decoded "FontFile3" data when its "Subtype" is "OpenType"; empty otherwise.
  std::vector<uint8_t> ReadOpenTypeFontFileData(TPDFReaderDictionary* dictionary) const;
  // Made from a font file (CreateFromData) rather than read.
  bool MadeFromData() const noexcept { return FMadeFromData; }
  // The descriptor is written with its font: read from a dictionary or made
  // from a font file.
  bool ShouldBeWritten() const noexcept { return FHasData || FMadeFromData; }

  // The dictionary in key order; the program last (WriteFontFile).
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;
  // A stream of `data` with "Subtype" /OpenType under "FontFile3"; false
  // (nothing written) for empty data.
  static bool WriteOpenTypeFontFileData(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary,
                                        const std::vector<uint8_t>& data);
  // A stream of `data` under `key`, with the given length entries and an
  // optional "Subtype"; deflated.
  static void WriteFontFileStream(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary, const std::string& key,
                                  const std::vector<uint8_t>& data,
                                  const std::vector<std::pair<std::string, int64_t>>& lengths,
                                  const std::string& subtype = std::string());

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;
  // The "FontFile", "FontFile2" or "FontFile3" entry; nothing in the base.
  virtual void WriteFontFile(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
    (void)helper;
    (void)dictionary;
  }

 private:
  bool BoxCarriesMetrics() const;

  double FAscent = 0;
  double FAvgWidth = 0;
  int16_t FCapHeight = 0;
  QString FCharSet;
  std::vector<uint8_t> FCIDSetData;
  double FDescent = 0;
  int32_t FFlags = 0;
  TPDFRectangle FFontBBox;
  QString FFontFamily;
  QString FFontName;
  TFontFileStretch FFontStretch = TFontFileStretch::fsNormal;
  int32_t FFontWeight = DefaultWeight;
  bool FHasData = false;
  bool FMadeFromData = false;
  double FItalicAngle = 0;
  double FLeading = 0;
  double FMaxWidth = 0;
  double FMissingWidth = 0;
  double FStemH = 0;
  double FStemV = 0;
  int16_t FXHeight = 0;
};

// The stretch value of a name ("UltraCondensed" .. "UltraExpanded"); fsNormal
// for any other name.
TFontFileStretch PDFFontStretchFromName(std::string_view name);

// --- CIDSystemInfo -------------------------------------------------------------------

class TPDFCIDSystemInfo : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFCIDSystemInfo, TPDFObject, "CIDSystemInfo")
 public:
  const QString& Registry() const noexcept { return FRegistry; }
  void SetRegistry(const QString& value) { FRegistry = value; }
  const QString& Ordering() const noexcept { return FOrdering; }
  void SetOrdering(const QString& value) { FOrdering = value; }
  int32_t Supplement() const noexcept { return FSupplement; }
  void SetSupplement(int32_t value) noexcept { FSupplement = value; }
  // "Adobe-Japan1" etc.
  QString CollectionName() const { return FRegistry + QLatin1Char('-') + FOrdering; }
  // "Registry", "Ordering" (when not empty) and "Supplement"; no "Type".
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  QString FRegistry = QStringLiteral("Adobe");
  QString FOrdering = QStringLiteral("Identity");
  int32_t FSupplement = 0;
};

// --- ToUnicode data and its mapping ---------------------------------------------------

// The raw (decoded) data of a ToUnicode stream.
struct TPDFToUnicodeMap {
  std::vector<uint8_t> FData;
};

// A parsed code -> text mapping (ToUnicode). The text layer implements it.
class TPDFCharacterMapping {
 public:
  virtual ~TPDFCharacterMapping() = default;
  // The text (UTF-16 units) of a code of `length` bytes; false when unmapped.
  virtual bool TryGetText(uint32_t code, int32_t length, std::u16string& text) const = 0;
  // The bytes of the mapping as written back into a ToUnicode stream.
  virtual std::vector<uint8_t> GetData() const = 0;
};

// Builds a mapping from ToUnicode data; throws on data that is no CMap.
using TPDFCharacterMappingBuilder = std::unique_ptr<TPDFCharacterMapping> (*)(std::span<const uint8_t> data,
                                                                               TPDFDocumentRepository* repository);
// Installed by the text layer's registration; without it fonts have no mapping.
void PDFSetCharacterMappingBuilder(TPDFCharacterMappingBuilder builder);
TPDFCharacterMappingBuilder PDFGetCharacterMappingBuilder();

// --- The font program facade ----------------------------------------------------------

// What the font base asks of the font program (the text layer's facades).
class TPDFCustomFontProgramFacade {
 public:
  virtual ~TPDFCustomFontProgramFacade() = default;
  // Top and bottom of the program in 1000-unit glyph space; PDFInvalidValue
  // (as a double) when the program does not say.
  virtual double Top() const;
  virtual double Bottom() const;
  // The program's box in 1000-unit glyph space; null when unknown.
  virtual TPDFRectangle FontBBox() const { return TPDFRectangle::Null(); }
};

// --- Listeners ---------------------------------------------------------------------------

// Told when a shared font goes.
class IPDFFontListener {
 public:
  virtual ~IPDFFontListener() = default;
  virtual void FontDestroyed(TPDFCustomFont* font) = 0;
};

// --- Font ------------------------------------------------------------------------------

// A font is also the metrics that text positioning asks for: its encoding
// (or CMap) splits shown bytes into codes, GetCharacterWidth gives widths.
class TPDFCustomFont : public TPDFObject, public IPDFTextFontMetrics {
  PDF_OBJECT_CLASS(TPDFCustomFont, TPDFObject, "Font")
 public:
  static constexpr int32_t BoldWeight = 700;

  int16_t AvgGlyphWidth() const noexcept { return FAvgGlyphWidth.load(std::memory_order_relaxed); }
  const QString& BaseFont() const noexcept { return FBaseFont; }
  void SetBaseFont(const QString& value);
  // The parsed ToUnicode mapping, built on first use; null without
  // ToUnicode or when its data did not parse. The caller holds the mapping
  // it was given: a later SetCMap does not free it under the caller.
  std::shared_ptr<const TPDFCharacterMapping> CMap() const;
  void SetCMap(std::unique_ptr<TPDFCharacterMapping> value);
  TPDFCustomEncoding* Encoding() const noexcept { return FEncoding.Get(); }
  void SetEncoding(TPDFCustomEncoding* value) { FEncoding = TPDFRef<TPDFCustomEncoding>(value); }
  TRectF FontBBox() const;
  TPDFCustomFontDescriptor* FontDescriptor() const noexcept { return FFontDescriptor.Get(); }
  void SetFontDescriptor(TPDFCustomFontDescriptor* value) {
    FFontDescriptor = TPDFRef<TPDFCustomFontDescriptor>(value);
  }
  // The program facade, built on first use (nullptr when the font has none).
  TPDFCustomFontProgramFacade* FontProgramFacade() const;
  bool ForceBold() const { return HasFlag(PDFFontFlagForceBold); }
  bool Symbolic() const { return HasFlag(PDFFontFlagSymbolic); }
  bool FixedPitch() const { return HasFlag(PDFFontFlagFixedPitch); }
  double HeightFactor() const { return GetHeightFactor(); }
  double WidthFactor() const override { return GetWidthFactor(); }
  bool Italic() const;
  double MaxGlyphWidth() const;
  TPDFFontMetricsMetadata Metrics() const;
  // The name without subset prefix.
  const QString& Name() const noexcept { return FName; }
  // The six-letter subset tag, or empty.
  const QString& SubsetName() const noexcept { return FSubsetName; }
  uint8_t PitchAndFamily() const;
  bool ShouldUseEmbeddedFontEncoding() const;
  const QString& UniqueName() const noexcept { return FUniqueName; }
  int32_t Weight() const;
  // A copy of the width table.
  std::vector<double> Widths() const { return *WidthTable(); }
  // The width table as it is now (never null); it does not change while
  // the caller holds it.
  std::shared_ptr<const std::vector<double>> WidthTable() const;
  const TPDFToUnicodeMap* ToUnicode() const noexcept { return FToUnicode.get(); }
  bool IsVertical() const;

  // Listeners are kept under a lock of their own; once the font is going
  // (Finalize has taken the list) AddListener refuses and answers false.
  bool AddListener(IPDFFontListener* listener);
  void RemoveListener(IPDFFontListener* listener);

  // The "Subtype" the font is written with; empty here.
  virtual QString GetSubTypeName() const { return QString(); }
  // The width of a code in glyph space (multiply by WidthFactor for text space).
  virtual double GetCharacterWidth(int32_t charCode) const;
  virtual double CalculateLineSpacing() const { return 0; }
  virtual bool HasDescriptorMetrics() const { return true; }
  // A descriptor with data; a Type 1 font's descriptor made from the
  // standard-14 tables does not count.
  virtual bool HasFontDescriptorData() const;

  // --- IPDFTextFontMetrics ---
  // One glyph per code of the encoding (one byte each without encoding);
  // a glyph's code is its byte for simple fonts, its CID for composite fonts.
  void SplitString(const std::vector<uint8_t>& bytes, const std::vector<double>& byteOffsets,
                   std::vector<TPDFGlyphCode>& glyphs, std::vector<double>& glyphOffsets) const override;
  double GetWidth(uint32_t code) const override { return GetCharacterWidth(int32_t(code)); }

  // Splits BaseFont into subset tag and name.
  static void ParseBaseFontName(const QString& baseFont, QString& subsetName, QString& name);

  // The font dictionary: "Type" /Font, then WriteProperties.
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;

 protected:
  void Initialize() override;
  void Finalize() override;
  void InitProperties() override;
  void DoRead(TPDFReaderDictionary* dictionary) override;

  virtual std::unique_ptr<TPDFCustomFontProgramFacade> CreateFontProgramFacade() const { return nullptr; }
  virtual TPDFFontMetricsMetadata CalculateMetrics() const;
  virtual TPDFObjectClass GetFontDescriptorClass() const { return TPDFCustomFontDescriptor::StaticClass(); }
  virtual TPDFReaderDictionary* GetFontDescriptorDictionary(TPDFReaderDictionary* dictionary) const;
  virtual TPDFReaderDictionary* GetDescendantFontDictionary(TPDFReaderDictionary* dictionary) const {
    return dictionary;
  }
  virtual double GetHeightFactor() const { return GetWidthFactor(); }
  virtual double GetWidthFactor() const { return 0.001; }
  virtual void ReadWidths(TPDFReaderDictionary* dictionary) { (void)dictionary; }
  virtual void ReadEncoding(TPDFBase* encoding) { (void)encoding; }
  virtual void ReadFontDescriptor(TPDFReaderDictionary* dictionary);
  virtual void ReadToUnicode(TPDFReaderDictionary* dictionary);
  // "Subtype" (when not empty), "BaseFont", "Encoding", "FontDescriptor"
  // (when it is to be written), "ToUnicode" (a stream of the map's data).
  virtual void WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary);
  // The parts of WriteProperties, for fonts that write them in another order.
  void WriteEncoding(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary);
  void WriteToUnicode(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary);

  bool HasFlag(int32_t flag) const;
  // Replaces the width table (readers keep the one they took).
  void SetWidths(std::vector<double> widths);
  // Guards the swapped tables (widths here, the composite fonts' CID widths):
  // held only to take or replace a table's pointer, no other lock under it.
  std::mutex& DataLock() const noexcept { return FDataLock; }
  void SetToUnicode(std::unique_ptr<TPDFToUnicodeMap> value);
  // Puts the program facade aside (a drawing may still use it; it goes with
  // the font); the next use builds a new one.
  void ResetFontProgramFacade();

 private:
  std::atomic<int16_t> FAvgGlyphWidth{0};
  mutable std::shared_ptr<const TPDFCharacterMapping> FCMap;
  mutable bool FCMapFailed = false;
  TPDFRef<TPDFCustomEncoding> FEncoding;
  std::vector<IPDFFontListener*> FListeners;
  std::mutex FListenerLock;
  bool FListenersClosed = false;
  mutable TPDFFontMetricsMetadata FMetrics;
  QString FName;
  QString FSubsetName;
  std::unique_ptr<TPDFToUnicodeMap> FToUnicode;
  QString FUniqueName;
  TPDFRef<TPDFCustomFontDescriptor> FFontDescriptor;
  mutable std::unique_ptr<TPDFCustomFontProgramFacade> FFontProgramFacade;
  std::vector<std::unique_ptr<TPDFCustomFontProgramFacade>> FRetiredFacades;
  mutable bool FFacadeBuilt = false;
  std::shared_ptr<const std::vector<double>> FWidths;
  mutable std::mutex FDataLock;
  QString FBaseFont;
  // Guards the lazily built members (re-entrant: metrics ask for the facade).
  mutable std::recursive_mutex FLazyLock;
};

// The average of the non-zero widths, rounded up; 0 when all are zero.
int16_t PDFAverageGlyphWidth(std::span<const double> widths);

}  // namespace pdf

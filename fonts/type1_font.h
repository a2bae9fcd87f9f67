#pragma once
// Type 1 font programs: the font information and private data shared by the
// classic and the CFF programs, the base of both programs, and the classic
// program read by running its clear-text and eexec parts through the
// PostScript machine (TPDFType1FontClassicFontProgram).

#include "fonts/ps_machine.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

namespace pdf {

constexpr double kType1InvalidNumber = -2147483647.0;
constexpr int32_t kType1InvalidInteger = -2147483647;

struct TType1FontGlyphZone {
  double Bottom = 0;
  double Top = 0;
  static TType1FontGlyphZone Create(double bottom, double top) { return {bottom, top}; }
  bool operator==(const TType1FontGlyphZone&) const = default;
};
using TType1FontGlyphZones = std::vector<TType1FontGlyphZone>;

// A font matrix [a b c d e f].
struct TType1FontMatrix {
  float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
  bool operator==(const TType1FontMatrix&) const = default;
};

// Left, Bottom, Right, Top of a font box.
struct TType1FontRect {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TType1FontRect&) const = default;
};

class TType1FontInfo {
 public:
  TType1FontInfo() = default;
  virtual ~TType1FontInfo() = default;

  static constexpr double DefaultItalicAngle() { return 0; }
  static constexpr double DefaultStrokeWidth() { return 0; }
  static constexpr double DefaultUnderlinePosition() { return -100; }
  static constexpr double DefaultUnderlineThickness() { return 50; }
  static constexpr int32_t DefaultUniqueID() { return 0; }

  // Fills the fields from a FontInfo dictionary; numbers may be integers or reals.
  virtual void Read(const TPDFPostScriptDictionary& dictionary);

  double Ascent = 0;
  std::string BaseFontName;
  std::string Copyright;
  double Descent = 0;
  double Em = 0;
  std::string FamilyName;
  TType1FontMatrix FontMatrix{0, 0, 0, 0, 0, 0};
  int32_t FSType = 0;
  std::string FullName;
  bool IsFixedPitch = false;
  double ItalicAngle = DefaultItalicAngle();
  std::string Notice;
  double UnderlinePosition = DefaultUnderlinePosition();
  double UnderlineThickness = DefaultUnderlineThickness();
  std::string Version;
  std::string Weight;
};

class TType1FontPrivateData {
 public:
  TType1FontPrivateData() = default;
  virtual ~TType1FontPrivateData() = default;

  int32_t BlueFuzz = 0;
  double BlueScale = 0.039625;
  double BlueShift = 7;
  TType1FontGlyphZones BlueValues;
  double ExpansionFactor = 0.06;
  TType1FontGlyphZones FamilyBlues;
  TType1FontGlyphZones FamilyOtherBlues;
  bool ForceBold = false;
  double ForceBoldThreshold = kType1InvalidNumber;
  double StdHW = kType1InvalidNumber;
  double StdVW = kType1InvalidNumber;
  std::vector<double> StemSnapH;
  std::vector<double> StemSnapV;
  TType1FontGlyphZones OtherBlues;
};

class TType1FontClassicFontPrivateData : public TType1FontPrivateData {};

class TType1FontCompactFontPrivateData : public TType1FontPrivateData {
 public:
  TType1FontCompactFontPrivateData() { BlueFuzz = 1; }
  double DefaultWidthX = 0;
  int32_t LanguageGroup = 0;
  double NominalWidthX = 0;
  std::vector<std::vector<uint8_t>> Subrs;
};

enum class TType1FontWMode : uint8_t { wmHorizontal, wmVertical };

// What a simple PDF font's encoding tells a program's code mapping.
struct TType1SimpleEncoding {
  // The font's own encoding is used (plus Differences).
  bool ShouldUseEmbeddedFontEncoding = true;
  // Code -> glyph name of the PDF encoding ("" or ".notdef" for none).
  std::function<std::string(int32_t code)> GlyphName;
  // The Differences pairs, in order.
  std::vector<std::pair<int32_t, std::string>> Differences;
};
using TType1CodeToGIDMapping = std::array<uint16_t, 256>;

// The base of the classic and the CFF programs.
class TType1CustomFontProgram : public TPDFBase {
 public:
  TType1CustomFontProgram();
  ~TType1CustomFontProgram() override;

  virtual uint8_t FontType() const = 0;
  virtual TType1CodeToGIDMapping GetSimpleMapping(const TType1SimpleEncoding& encoding) const = 0;

  const TType1FontRect& FontBBox() const noexcept { return FFontBBox; }
  void SetFontBBox(const TType1FontRect& value) { FFontBBox = value; }
  TType1FontInfo* FontInfo() const noexcept { return FFontInfo.get(); }
  void SetFontInfo(std::unique_ptr<TType1FontInfo> value) { FFontInfo = std::move(value); }
  const TType1FontMatrix& FontMatrix() const noexcept { return FFontMatrix; }
  void SetFontMatrix(const TType1FontMatrix& value) { FFontMatrix = value; }
  const std::string& FontName() const noexcept { return FFontName; }
  void SetFontName(std::string value) { FFontName = std::move(value); }
  uint8_t PaintType() const noexcept { return FPaintType; }
  void SetPaintType(uint8_t value) { FPaintType = value; }
  TType1FontPrivateData* PrivateData() const noexcept { return FPrivateData.get(); }
  void SetPrivateData(std::unique_ptr<TType1FontPrivateData> value) { FPrivateData = std::move(value); }
  double StrokeWidth() const noexcept { return FStrokeWidth; }
  void SetStrokeWidth(double value) { FStrokeWidth = value; }
  int32_t UniqueID() const noexcept { return FUniqueID; }
  void SetUniqueID(int32_t value) { FUniqueID = value; }
  TType1FontWMode WMode() const noexcept { return FWMode; }
  void SetWMode(TType1FontWMode value) { FWMode = value; }

 protected:
  TType1FontRect FFontBBox;
  std::unique_ptr<TType1FontInfo> FFontInfo;
  TType1FontMatrix FFontMatrix;
  std::string FFontName;
  uint8_t FPaintType = 0;
  std::unique_ptr<TType1FontPrivateData> FPrivateData;
  double FStrokeWidth = 0;
  int32_t FUniqueID = 0;
  TType1FontWMode FWMode = TType1FontWMode::wmHorizontal;
};

// A Type 1 program as stored: the clear-text part (Length1 bytes), the eexec
// part (Length2) and the trailer (Length3).
struct TPDFType1FontFileData {
  std::vector<uint8_t> Data;
  int64_t Length1 = 0;
  int64_t Length2 = 0;
  int64_t Length3 = 0;

  // A PFB file (segments 0x80 0x01 / 0x80 0x02) or a plain program: the clear
  // text ends after "eexec" and its line end, the trailer is the run of zeros
  // and white-space before a final "cleartomark".
  static TPDFType1FontFileData FromFile(std::vector<uint8_t> file);
};

class TPDFType1FontClassicFontInfo : public TType1FontInfo {
 public:
  TPDFType1FontClassicFontInfo() = default;
  void Read(const TPDFPostScriptDictionary& dictionary) override;
  // The FontInfo dictionary as PostScript text (strings escaped).
  std::string Serialize() const;
};

class TPDFType1FontClassicFontProgram : public TType1CustomFontProgram {
 public:
  TPDFType1FontClassicFontProgram() = default;

  // Runs the program: the font under `fontName` in FontDirectory, else the
  // last font defined; nullptr when the program defines none or is malformed
  // (the reason in `error` when asked for).
  static TPDFRef<TPDFType1FontClassicFontProgram> Parse(const std::string& fontName,
                                                        const TPDFType1FontFileData& fontFileData,
                                                        QString* error = nullptr);
  // Fills the program from a font dictionary; false when CharStrings or
  // Metrics are not dictionaries (the font is then left unparsed).
  bool Read(const TPDFPostScriptDictionary& dictionary);
  // The clear-text part of a Type 1 program describing this font.
  std::string ToPostScript() const;
  // Before registration: an empty box takes `pdfFontBBox`; the name becomes `uniqueName`.
  void Validate(const TType1FontRect& pdfFontBBox, const std::string& uniqueName);

  uint8_t FontType() const override { return FFontType; }
  TType1CodeToGIDMapping GetSimpleMapping(const TType1SimpleEncoding& encoding) const override;
  // Glyph numbers: ".notdef" 0, the other CharStrings entries from 1 in order.
  std::unordered_map<std::string, uint16_t> GlyphNumbers() const;

  TPDFPostScriptDictionary* CharStrings() const noexcept { return FCharStrings.Get(); }
  const std::vector<std::string>& Encoding() const noexcept { return FEncoding; }
  void SetEncoding(std::vector<std::string> value) { FEncoding = std::move(value); }
  TPDFPostScriptDictionary* Metrics() const noexcept { return FMetrics.Get(); }
  bool Valid() const noexcept { return FValid; }

 private:
  // Copies CharStrings and Metrics out of the containers of the run that
  // made them, which are emptied when the run ends.
  void KeepAfterRun();

  TPDFRef<TPDFPostScriptDictionary> FCharStrings;
  std::vector<std::string> FEncoding;
  uint8_t FFontType = 0;
  TPDFRef<TPDFPostScriptDictionary> FMetrics;
  bool FValid = true;
};

// Numbers in the general format with `digits` significant digits ("1E3").
std::string PDFType1FormatGeneral(double value, int digits);

}  // namespace pdf

#pragma once
// CFF font programs, plain and CID-keyed, read from the bytes of a Type1C or
// CIDFontType0C font file or of an OpenType "CFF " table, and their two
// writers. Charstrings stay byte strings; nothing here interprets them.

#include "fonts/cff_structures.h"
#include "fonts/type1_font.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pdf {

class TType1FontCIDGlyphGroupData {
 public:
  int32_t CIDCount = 8720;
  std::string CIDFontName;
  TType1FontRect FontBBox;
  TType1FontMatrix FontMatrix{0.001f, 0, 0, 0.001f, 0, 0};
  uint8_t FontType = 2;
  std::unique_ptr<TType1FontCompactFontPrivateData> PrivateData;
  double UnderlinePosition = -100;
  double UnderlineThickness = 50;
  int32_t UniqueID = 0;
};

class TType1FontCompactFontProgram : public TType1CustomFontProgram {
 public:
  TType1FontCompactFontProgram(uint8_t majorVersion, TCFFBytesList globalSubrs,
                               std::unique_ptr<TCompactFontFormatStringIndex> stringIndex, std::string fontName,
                               uint8_t minorVersion);
  ~TType1FontCompactFontProgram() override;

  static TType1FontRect DefaultFontBBox() { return {}; }
  static TType1FontMatrix DefaultFontMatrix() { return {0.001f, 0, 0, 0.001f, 0, 0}; }
  static constexpr uint8_t DefaultFontType() { return 2; }

  // Reads a CFF program; a plain or a CID-keyed one (when the Top DICT starts
  // with ROS). Raises EPDFException (the format error) or EPDFAbortException
  // on malformed data.
  static TPDFRef<TType1FontCompactFontProgram> Parse(std::span<const uint8_t> data);

  virtual bool IsCIDFont() const { return false; }
  uint8_t FontType() const override { return FFontType; }
  void SetFontType(uint8_t value) { FFontType = value; }
  // Code -> GID of a simple font.
  TType1CodeToGIDMapping GetSimpleMapping(const TType1SimpleEncoding& encoding) const override;
  // CID -> GID of a CID-keyed program (empty for a plain one or without charset).
  virtual TCFFSIDToGIDMapping GetCompositeMapping() const { return {}; }
  // True when the program must be written anew before it is handed on.
  virtual bool Validate() { return false; }

  const std::vector<double>& BaseFontBlend() const noexcept { return FBaseFontBlend; }
  void SetBaseFontBlend(std::vector<double> v) { FBaseFontBlend = std::move(v); }
  TType1FontCustomCharset* Charset() const noexcept { return FCharset.get(); }
  void SetCharset(std::unique_ptr<TType1FontCustomCharset> v) { FCharset = std::move(v); }
  const TCFFBytesList& CharStrings() const noexcept { return FCharStrings; }
  TCFFBytesList& CharStrings() noexcept { return FCharStrings; }
  void SetCharStrings(TCFFBytesList v) { FCharStrings = std::move(v); }
  const std::string& CIDFontName() const noexcept { return FCIDFontName; }
  void SetCIDFontName(std::string v) { FCIDFontName = std::move(v); }
  TType1FontEncoding* Encoding() const noexcept { return FEncoding.get(); }
  void SetEncoding(std::unique_ptr<TType1FontEncoding> v) { FEncoding = std::move(v); }
  const TCFFBytesList& GlobalSubrs() const noexcept { return FGlobalSubrs; }
  uint8_t MajorVersion() const noexcept { return FMajorVersion; }
  uint8_t MinorVersion() const noexcept { return FMinorVersion; }
  const std::string& PostScript() const noexcept { return FPostScript; }
  void SetPostScript(std::string v) { FPostScript = std::move(v); }
  TCompactFontFormatStringIndex& StringIndex() const noexcept { return *FStringIndex; }
  const std::vector<int32_t>& XUID() const noexcept { return FXUID; }
  void SetXUID(std::vector<int32_t> v) { FXUID = std::move(v); }
  TType1FontCompactFontPrivateData* CompactPrivateData() const {
    return dynamic_cast<TType1FontCompactFontPrivateData*>(PrivateData());
  }
  // The glyph name of a GID through the charset (plain programs), or "".
  std::string GlyphName(int32_t gid) const;

 protected:
  std::vector<double> FBaseFontBlend;
  std::unique_ptr<TType1FontCustomCharset> FCharset;
  TCFFBytesList FCharStrings;
  std::string FCIDFontName;
  std::unique_ptr<TType1FontEncoding> FEncoding;
  uint8_t FFontType = DefaultFontType();
  TCFFBytesList FGlobalSubrs;
  uint8_t FMajorVersion;
  uint8_t FMinorVersion;
  std::string FPostScript;
  std::unique_ptr<TCompactFontFormatStringIndex> FStringIndex;
  std::vector<int32_t> FXUID;
};

class TType1FontCompactCIDFontProgram : public TType1FontCompactFontProgram {
 public:
  using TType1FontCompactFontProgram::TType1FontCompactFontProgram;
  bool IsCIDFont() const override { return true; }
  TCFFSIDToGIDMapping GetCompositeMapping() const override;
  // Checks the font DICT matrices. The rasteriser applies the Top DICT and
  // the font DICT matrices itself, so a font DICT keeps its own matrix (a
  // 2000-unit font stays 2000 units); the answer is always false.
  bool Validate() override { return false; }

  int32_t CIDCount = 8720;
  double CIDFontVersion = 0;
  std::vector<std::unique_ptr<TType1FontCIDGlyphGroupData>> GlyphGroupData;
  std::unique_ptr<TType1FontCIDGlyphGroupSelector> GlyphGroupSelector;
  std::string Registry;
  std::string Ordering;
  double Supplement = 0;
  int32_t UIDBase = kType1InvalidInteger;
};

// The Private DICT of a program or a font DICT, followed by its Subrs INDEX
// (the Subrs offset is the DICT's own length).
class TCompactFontFormatPrivateDictIndexWriter {
 public:
  explicit TCompactFontFormatPrivateDictIndexWriter(const TType1FontPrivateData& privateData);
  int64_t DataLength() const noexcept { return FDataLength; }
  int64_t SubrsLength() const noexcept { return FSubrsLength; }
  void Write(TCompactFontFormatWriter& writer) const;
  TCFFBytes Bytes() const;

 private:
  std::vector<TCompactFontFormatDictEntry> FOperators;
  TCFFBytesList FSubrs;
  int64_t FDataLength = 0;
  int64_t FSubrsLength = 0;
};

// Writes a program: the facade's writer keeps unchanged defaults out of the
// Top DICT and places CharStrings before Private.
class TCompactFontFormatTopDictIndexWriter {
 public:
  static TCFFBytes Write(const TType1FontCompactFontProgram& program);
};

// The subset writer: Private before CharStrings; CharStrings and (CID) FDArray
// always written.
class TPDFCompactFontFormatTopDictIndexWriter {
 public:
  static TCFFBytes Write(const TType1FontCompactFontProgram& program);
};

// The subset of a CFF program for the "CFF " table of a font file: every
// charstring whose glyph index is not in `keep` becomes the single byte 14
// (endchar); glyph 0 stays. Written with the subset writer; errors of the
// reader and writer pass to the caller.
TCFFBytes CFFCreateSubset(std::span<const uint8_t> cffProgram, const std::set<int32_t>& keep);
// Lets the font file's "CFF " table build its subsets with CFFCreateSubset;
// programs and tests call it at start-up.
void PDFRegisterCFFSubsetBuilder();

// The "CFF " table of an OpenType (OTTO) font, or the bytes themselves when
// they are no sfnt; empty when an sfnt has no CFF table.
TCFFBytes CFFExtractFromOpenType(std::span<const uint8_t> data);

}  // namespace pdf

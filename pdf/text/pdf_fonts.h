#pragma once
// The PDF font classes and their factory: simple fonts (Type 1, MMType1,
// TrueType, Type 3 and the fallback for unknown subtypes) and the composite
// fonts (a Type 0 dictionary read together with its CIDFontType0 or
// CIDFontType2 descendant), with their descriptors, widths and programs.
//
// Widths of CID fonts live in a sparse run map (first definition of a CID
// wins); vertical fonts use W2/DW2. A Type 0 font without descendant is an
// empty font that gives every CID the default width.

#include "fonts/type1_font.h"
#include "pdf/document/pdf_font_base.h"
#include "pdf/text/pdf_encodings.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace pdf {

class TPDFDocumentRepository;

// The "FontFile" stream of a descriptor as a Type 1 program (segments found
// from the data: missing or wrong Length1-3 do not matter); empty data
// without one.
TPDFType1FontFileData PDFParseType1FontFile(TPDFReaderDictionary* descriptor, TPDFDocumentRepository* repository);

// --- Descriptors ------------------------------------------------------------------------

class TPDFType0FontDescriptor : public TPDFCustomFontDescriptor {
  PDF_OBJECT_CLASS(TPDFType0FontDescriptor, TPDFCustomFontDescriptor, "FontDescriptor")
 public:
  const std::vector<uint8_t>& CompactFontFileData() const noexcept { return FCompactFontFileData; }
  const std::vector<uint8_t>& OpenTypeFontFileData() const noexcept { return FOpenTypeFontFileData; }
  // "FontFile", "FontFile2" or "FontFile3" when the dictionary names one.
  const std::string& FontFileKey() const noexcept { return FFontFileKey; }
  // A program was found and read (not empty).
  virtual bool HasEmbeddedProgram() const;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;
  std::vector<uint8_t> Decode(TPDFStream* stream) const;

  std::vector<uint8_t> FCompactFontFileData;
  std::vector<uint8_t> FOpenTypeFontFileData;
  std::string FFontFileKey;
};

class TPDFCIDType0FontDescriptor : public TPDFType0FontDescriptor {
  PDF_OBJECT_CLASS(TPDFCIDType0FontDescriptor, TPDFType0FontDescriptor, "FontDescriptor")
 public:
  const TPDFType1FontFileData& FontFileData() const noexcept { return FFontFileData; }
  virtual QString GetCompactFontFileSubtype() const { return QStringLiteral("CIDFontType0C"); }
  bool HasEmbeddedProgram() const override;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;
  // OpenType as "FontFile3" /OpenType, else Type 1 as "FontFile" with
  // Length1-3, else CFF as "FontFile3" of GetCompactFontFileSubtype.
  void WriteFontFile(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) override;
  virtual void ReadFontFile(TPDFReaderDictionary* dictionary);

  TPDFType1FontFileData FFontFileData;
};

// The program of a font made in memory is replaced while other threads
// build the font's facade from it or write it: it is read and replaced under
// the descriptor's program lock (a leaf), and handed out as copies.
class TPDFCIDType2FontDescriptor : public TPDFType0FontDescriptor {
  PDF_OBJECT_CLASS(TPDFCIDType2FontDescriptor, TPDFType0FontDescriptor, "FontDescriptor")
 public:
  std::vector<uint8_t> FontFileData() const;
  std::vector<uint8_t> CompactFontFileData() const;
  // The TrueType or OpenType bytes and the CFF data of the program, at once.
  void SetProgram(std::vector<uint8_t> fontFileData, std::vector<uint8_t> compactFontFileData);
  bool HasEmbeddedProgram() const override;
  // The program is an OpenType file with CFF outlines ("OTTO").
  bool HasOpenTypeCFFProgram() const;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;
  // TrueType as "FontFile2" with Length1; OpenType (a CFF "OTTO" file
  // included) as "FontFile3" /OpenType; bare CFF as "FontFile3" /CIDFontType0C.
  void WriteFontFile(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) override;

 private:
  mutable std::mutex FProgramLock;
  std::vector<uint8_t> FFontFileData;
};

class TPDFType1FontDescriptor : public TPDFCIDType0FontDescriptor {
  PDF_OBJECT_CLASS(TPDFType1FontDescriptor, TPDFCIDType0FontDescriptor, "FontDescriptor")
 public:
  QString GetCompactFontFileSubtype() const override { return QStringLiteral("Type1C"); }

 protected:
  void ReadFontFile(TPDFReaderDictionary* dictionary) override;
};

class TPDFTrueTypeFontDescriptor : public TPDFCustomFontDescriptor {
  PDF_OBJECT_CLASS(TPDFTrueTypeFontDescriptor, TPDFCustomFontDescriptor, "FontDescriptor")
 public:
  const std::vector<uint8_t>& CompactFontFileData() const noexcept { return FCompactFontFileData; }
  const std::vector<uint8_t>& FontFileData() const noexcept { return FFontFileData; }
  const std::vector<uint8_t>& OpenTypeFontFileData() const noexcept { return FOpenTypeFontFileData; }
  const TPDFType1FontFileData& Type1FontFileData() const noexcept { return FType1FontFileData; }
  const std::string& FontFileKey() const noexcept { return FFontFileKey; }
  bool HasEmbeddedProgram() const;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;
  // TrueType as "FontFile2" with Length1, else OpenType as "FontFile3" /OpenType.
  void WriteFontFile(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) override;

 private:
  std::vector<uint8_t> FCompactFontFileData;
  std::vector<uint8_t> FFontFileData;
  std::vector<uint8_t> FOpenTypeFontFileData;
  TPDFType1FontFileData FType1FontFileData;
  std::string FFontFileKey;
};

// --- Simple fonts ----------------------------------------------------------------------

class TPDFSimpleFont : public TPDFCustomFont {
  PDF_OBJECT_CLASS(TPDFSimpleFont, TPDFCustomFont, "Font")
 public:
  int32_t FirstChar() const noexcept { return FFirstChar; }
  int32_t LastChar() const noexcept { return FLastChar; }
  bool UseDefaultWidths() const noexcept { return FUseDefaultWidths; }
  TPDFSimpleFontEncoding* SimpleEncoding() const { return dynamic_cast<TPDFSimpleFontEncoding*>(Encoding()); }
  double GetCharacterWidth(int32_t charCode) const override;
  virtual bool IsCourierFont() const { return false; }
  // Whether the font's program is embedded (and was read).
  virtual bool IsEmbedded() const { return false; }

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;
  void ReadEncoding(TPDFBase* encoding) override;
  void ReadWidths(TPDFReaderDictionary* dictionary) override;
  std::unique_ptr<TPDFCustomFontProgramFacade> CreateFontProgramFacade() const override;
  TPDFRef<TPDFSimpleFontEncoding> DefaultEncoding() const;
  // The base keys, "FirstChar", "LastChar" and (unless the default widths
  // are used) "Widths".
  void WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) override;

 private:
  int32_t FFirstChar = 0;
  int32_t FLastChar = 255;
  bool FUseDefaultWidths = false;
};

class TPDFTrueTypeFont : public TPDFSimpleFont {
  PDF_OBJECT_CLASS(TPDFTrueTypeFont, TPDFSimpleFont, "Font")
 public:
  QString GetSubTypeName() const override { return QStringLiteral("TrueType"); }
  bool IsCourierFont() const override;
  TPDFTrueTypeFontDescriptor* TrueTypeDescriptor() const {
    return dynamic_cast<TPDFTrueTypeFontDescriptor*>(FontDescriptor());
  }
  bool IsEmbedded() const override;

 protected:
  TPDFObjectClass GetFontDescriptorClass() const override { return TPDFTrueTypeFontDescriptor::StaticClass(); }
};

class TPDFType1Font : public TPDFSimpleFont {
  PDF_OBJECT_CLASS(TPDFType1Font, TPDFSimpleFont, "Font")
 public:
  QString GetSubTypeName() const override { return QStringLiteral("Type1"); }
  bool IsCourierFont() const override;
  TPDFType1FontDescriptor* Type1Descriptor() const { return dynamic_cast<TPDFType1FontDescriptor*>(FontDescriptor()); }
  bool UseDefaultFontDescriptor() const noexcept { return FUseDefaultFontDescriptor; }
  bool HasFontDescriptorData() const override {
    return TPDFSimpleFont::HasFontDescriptorData() && !FUseDefaultFontDescriptor;
  }
  bool IsEmbedded() const override;
  double CalculateLineSpacing() const override;

 protected:
  TPDFObjectClass GetFontDescriptorClass() const override { return TPDFType1FontDescriptor::StaticClass(); }
  void ReadFontDescriptor(TPDFReaderDictionary* dictionary) override;

 private:
  bool FUseDefaultFontDescriptor = false;
};

class TPDFMMType1Font : public TPDFType1Font {
  PDF_OBJECT_CLASS(TPDFMMType1Font, TPDFType1Font, "Font")
 public:
  QString GetSubTypeName() const override { return QStringLiteral("MMType1"); }
};

// A font of an unknown or missing subtype, read as a Type 1 font.
class TPDFUnknownFont : public TPDFType1Font {
  PDF_OBJECT_CLASS(TPDFUnknownFont, TPDFType1Font, "Font")
};

class TPDFType3Font : public TPDFSimpleFont {
  PDF_OBJECT_CLASS(TPDFType3Font, TPDFSimpleFont, "Font")
 public:
  QString GetSubTypeName() const override { return QStringLiteral("Type3"); }
  // Glyph name -> glyph procedure stream (held by the document).
  const std::map<std::string, TPDFRef<TPDFStream>>& CharProcs() const noexcept { return FCharProcs; }
  // Left, Top (the smaller y), Right, Bottom (the larger y).
  const TRectF& Type3FontBBox() const noexcept { return FFontBBox; }
  const TPDFTransformationMatrix& Matrix() const noexcept { return FMatrix; }
  TPDFReaderDictionary* Resources() const noexcept { return FResources.Get(); }
  bool IsEmbedded() const override { return true; }
  bool HasDescriptorMetrics() const override { return false; }

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;
  TPDFFontMetricsMetadata CalculateMetrics() const override;
  double GetHeightFactor() const override { return FHeightFactor; }
  double GetWidthFactor() const override { return FWidthFactor; }
  // The simple font's keys, "FontBBox", "FontMatrix", "Resources" and "CharProcs".
  void WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) override;

 private:
  std::map<std::string, TPDFRef<TPDFStream>> FCharProcs;
  TRectF FFontBBox;
  double FHeightFactor = 0.001;
  TPDFTransformationMatrix FMatrix;
  TPDFRef<TPDFReaderDictionary> FResources;
  double FWidthFactor = 0.001;
};

// --- Composite fonts ----------------------------------------------------------------------

// CID widths as runs of CIDs; the first definition of a CID wins.
class TPDFCIDWidths {
 public:
  // Adds width to the CIDs first..last not yet defined; false when the run
  // bound is reached.
  bool Add(uint32_t first, uint32_t last, double width, int32_t maxRuns);
  bool TryGet(uint32_t cid, double& width) const;
  int32_t RunCount() const noexcept { return int32_t(FRuns.size()); }
  bool Empty() const noexcept { return FRuns.empty(); }
  // Every run: first CID -> (last CID, width).
  const std::map<uint32_t, std::pair<uint32_t, double>>& Runs() const noexcept { return FRuns; }

 private:
  std::map<uint32_t, std::pair<uint32_t, double>> FRuns;
};

// The vertical metrics of a CID: the vertical advance (w1y, negative moves
// down) and the position vector (vx, vy) from the horizontal origin.
struct TPDFCIDVerticalMetrics {
  double W1Y = -1000;
  double VX = 500;
  double VY = 880;
};

class TPDFType0Font : public TPDFCustomFont {
  PDF_OBJECT_CLASS(TPDFType0Font, TPDFCustomFont, "Font")
 public:
  QString GetSubTypeName() const override { return QStringLiteral("Type0"); }
  // The descendant's "Subtype" ("CIDFontType0"/"CIDFontType2").
  virtual QString GetDescendantSubTypeName() const { return QString(); }
  const std::vector<uint16_t>& CIDToGIDMap() const noexcept { return FCIDToGIDMap; }
  // The glyph of a CID (identity without map or beyond its end).
  uint32_t GlyphIndex(uint32_t cid) const;
  int32_t DefaultWidth() const noexcept { return FDefaultWidth; }
  TPDFCIDSystemInfo* SystemInfo() const noexcept { return FSystemInfo.Get(); }
  const QString& CIDBaseFont() const noexcept { return FCIDBaseFont; }
  bool HasDescendant() const noexcept { return FHasDescendant; }
  TPDFCompositeFontEncoding* CompositeEncoding() const {
    return dynamic_cast<TPDFCompositeFontEncoding*>(Encoding());
  }
  // The CID width table as it is now (never null); it does not change while
  // the caller holds it.
  std::shared_ptr<const TPDFCIDWidths> CIDWidths() const;
  double GetCharacterWidth(int32_t charCode) const override;
  TPDFCIDVerticalMetrics GetVerticalMetrics(uint32_t cid) const;
  // The descendant dictionary of a Type 0 dictionary, or nullptr.
  static TPDFReaderDictionary* GetDictionary(TPDFReaderDictionary* dictionary);
  // The program is embedded (and was read).
  bool IsEmbedded() const;

 protected:
  void Initialize() override;
  void DoRead(TPDFReaderDictionary* dictionary) override;
  TPDFObjectClass GetFontDescriptorClass() const override { return TPDFType0FontDescriptor::StaticClass(); }
  TPDFReaderDictionary* GetFontDescriptorDictionary(TPDFReaderDictionary* dictionary) const override;
  TPDFReaderDictionary* GetDescendantFontDictionary(TPDFReaderDictionary* dictionary) const override;
  void ReadWidths(TPDFReaderDictionary* dictionary) override;
  void ReadEncoding(TPDFBase* encoding) override;
  std::unique_ptr<TPDFCustomFontProgramFacade> CreateFontProgramFacade() const override;
  // For fonts made in memory.
  void SetCIDBaseFont(const QString& value) { FCIDBaseFont = value; }
  void ReplaceCIDWidths(const std::map<uint32_t, double>& widths);
  // The Type 0 dictionary ("Encoding" Identity-H when there is none) with
  // its descendant: "Subtype", "BaseFont", "CIDSystemInfo",
  // "FontDescriptor", "DW", "W" and the CIDToGIDMap (WriteCIDToGIDMap).
  void WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) override;
  // A map as a stream of big-endian 16-bit glyph indices; nothing here.
  virtual void WriteCIDToGIDMap(TPDFWriterHelper& helper, TPDFWriterDictionary& descendant);
  // The descendant's "Subtype" as written.
  virtual QString WrittenDescendantSubTypeName() const { return GetDescendantSubTypeName(); }

 private:
  void ReadVerticalWidths(TPDFReaderDictionary* dictionary);

  std::vector<uint16_t> FCIDToGIDMap;
  int32_t FDefaultWidth = 1000;
  TPDFRef<TPDFCIDSystemInfo> FSystemInfo;
  QString FCIDBaseFont;
  // Swapped whole under the font's data lock (a font made in memory gets new
  // widths while other threads draw with it).
  std::shared_ptr<const TPDFCIDWidths> FCIDWidths;
  bool FHasDescendant = false;
  double FDefaultW1Y = -1000;
  double FDefaultVY = 880;
  std::map<uint32_t, TPDFCIDVerticalMetrics> FVerticalWidths;
};

class TPDFCIDType0Font : public TPDFType0Font {
  PDF_OBJECT_CLASS(TPDFCIDType0Font, TPDFType0Font, "Font")
 public:
  QString GetDescendantSubTypeName() const override { return QStringLiteral("CIDFontType0"); }

 protected:
  TPDFObjectClass GetFontDescriptorClass() const override { return TPDFCIDType0FontDescriptor::StaticClass(); }
};

class TPDFCIDType2Font : public TPDFType0Font {
  PDF_OBJECT_CLASS(TPDFCIDType2Font, TPDFType0Font, "Font")
 public:
  QString GetDescendantSubTypeName() const override { return QStringLiteral("CIDFontType2"); }
  TPDFCIDType2FontDescriptor* CIDType2Descriptor() const {
    return dynamic_cast<TPDFCIDType2FontDescriptor*>(FontDescriptor());
  }
  // TrueType bytes become the program (the facade is built again).
  void SetFontFileData(std::vector<uint8_t> data);
  // OpenType bytes: the program, and their "CFF " table the CFF data.
  void SetOpenTypeCFFData(std::vector<uint8_t> data);
  // CID -> width replaces the width table.
  void SetWidths(const std::map<uint32_t, double>& widths) { ReplaceCIDWidths(widths); }

 protected:
  TPDFObjectClass GetFontDescriptorClass() const override { return TPDFCIDType2FontDescriptor::StaticClass(); }
  // The map's stream, or "Identity" without a map.
  void WriteCIDToGIDMap(TPDFWriterHelper& helper, TPDFWriterDictionary& descendant) override;
  // "CIDFontType0" when the program is an OpenType file with CFF outlines.
  QString WrittenDescendantSubTypeName() const override;
};

// A CIDFontType2 font made in memory (editable fonts), filled later through
// SetFontFileData / SetOpenTypeCFFData and SetWidths; its codes are two
// bytes, Identity-H, in memory as in the file.
class TPDFDeferredCIDType2Font : public TPDFCIDType2Font {
  PDF_OBJECT_CLASS(TPDFDeferredCIDType2Font, TPDFCIDType2Font, "Font")
 public:
  static TPDFRef<TPDFDeferredCIDType2Font> Create(const QString& baseFont, TPDFCIDType2FontDescriptor* descriptor);
};

// --- Factory ------------------------------------------------------------------------------

// Subtype -> font class ("Type0" is not registered: a Type 0 dictionary
// takes the class of its descendant).
class TPDFFontFactory {
 public:
  void RegisterClass(const std::string& subtype, TPDFObjectClass fontClass);
  void UnregisterClass(const std::string& subtype);
  // The class of a font dictionary; nullptr when no font is made from it.
  TPDFObjectClass SelectClass(TPDFReaderDictionary* dictionary) const;
  // A new font read from the dictionary (nullptr when none is made or its
  // reading failed).
  TPDFRef<TPDFCustomFont> CreateFont(TPDFDocumentRepository* repository, TPDFReaderDictionary* dictionary) const;

 private:
  mutable std::mutex FLock;
  std::map<std::string, TPDFObjectClass> FClasses;
};
TPDFFontFactory& PDFFontFactory();

void PDFRegisterFontClasses();
void PDFUnregisterFontClasses();

}  // namespace pdf

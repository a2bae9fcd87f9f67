#pragma once
// Font encodings: the simple encodings (a built-in table overlaid by
// Differences), glyph names to Unicode, and the composite encodings of Type 0
// fonts (Identity, the predefined CJK CMaps read from the system's CMap
// resources, and CMaps embedded as streams).

#include "pdf/document/pdf_font_base.h"
#include "pdf/text/pdf_cmap.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace pdf {

class TPDFDocumentRepository;

// --- Simple encodings -------------------------------------------------------------

class TPDFSimpleFontEncoding : public TPDFCustomEncoding {
  PDF_OBJECT_CLASS(TPDFSimpleFontEncoding, TPDFCustomEncoding, "")
 public:
  // Code -> glyph name, ascending codes.
  const std::map<int32_t, QString>& Differences() const noexcept { return FDifferences; }
  void SetDifference(int32_t code, const QString& glyphName) { FDifferences[code] = glyphName; }
  // The Differences name, else the base table's, else ".notdef".
  QString GetGlyphName(uint8_t code) const;
  bool IsPredefined() const override { return FDifferences.empty(); }
  // One code per byte; FStr holds the byte values.
  TPDFStringCommandData GetStringData(std::span<const uint8_t> bytes,
                                      std::span<const double> glyphOffsets) const override;
  bool ShouldUseEmbeddedFontEncoding() const override { return false; }
  virtual bool IsEmpty() const { return false; }
  // Reads the Differences of an encoding dictionary.
  void ReadDifferences(TPDFReaderDictionary* dictionary);
  // Written: "WinAnsiEncoding" and "MacRomanEncoding" only, else empty.
  QString GetBaseEncodingName() const override;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override { ReadDifferences(dictionary); }
  // "Type" /Encoding, "BaseEncoding" (when named), "Differences".
  void WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) override;

 private:
  std::map<int32_t, QString> FDifferences;
};

class TPDFStandardEncoding : public TPDFSimpleFontEncoding {
  PDF_OBJECT_CLASS(TPDFStandardEncoding, TPDFSimpleFontEncoding, "StandardEncoding")
 public:
  const TFontFileCustomEncoding* GetBaseEncoding() const override { return &FontFileStandardEncoding(); }
  bool ShouldUseEmbeddedFontEncoding() const override { return true; }
  bool IsEmpty() const override { return Differences().empty(); }
};

class TPDFDocEncoding : public TPDFStandardEncoding {
  PDF_OBJECT_CLASS(TPDFDocEncoding, TPDFStandardEncoding, "PDFDocEncoding")
};

class TPDFMacRomanEncoding : public TPDFSimpleFontEncoding {
  PDF_OBJECT_CLASS(TPDFMacRomanEncoding, TPDFSimpleFontEncoding, "MacRomanEncoding")
 public:
  const TFontFileCustomEncoding* GetBaseEncoding() const override { return &FontFileMacRomanEncoding(); }
  bool IsPredefined() const override { return false; }
};

class TPDFWinAnsiEncoding : public TPDFSimpleFontEncoding {
  PDF_OBJECT_CLASS(TPDFWinAnsiEncoding, TPDFSimpleFontEncoding, "WinAnsiEncoding")
 public:
  const TFontFileCustomEncoding* GetBaseEncoding() const override { return &FontFileWinAnsiEncoding(); }
};

class TPDFSymbolEncoding : public TPDFSimpleFontEncoding {
  PDF_OBJECT_CLASS(TPDFSymbolEncoding, TPDFSimpleFontEncoding, "Symbol")
 public:
  const TFontFileCustomEncoding* GetBaseEncoding() const override { return &FontFileSymbolEncoding(); }
};

class TPDFZapfDingbatsEncoding : public TPDFSimpleFontEncoding {
  PDF_OBJECT_CLASS(TPDFZapfDingbatsEncoding, TPDFSimpleFontEncoding, "ZapfDingbats")
 public:
  const TFontFileCustomEncoding* GetBaseEncoding() const override { return &FontFileZapfDingbatsEncoding(); }
};

// Glyph names to Unicode.
class TPDFUnicodeConverter {
 public:
  // The Unicode value of the glyph name of a code (its low byte), else the code.
  static uint16_t GetGlyphCode(const TPDFSimpleFontEncoding& encoding, int32_t code);
  // The value of a glyph name: the glyph list, "uXXXX", "uniXXXX".
  static bool TryGetGlyphCode(const QString& glyphName, uint16_t& glyphCode);
};

// --- Composite encodings ----------------------------------------------------------------

class TPDFCompositeFontEncoding : public TPDFCustomEncoding {
  PDF_OBJECT_CLASS(TPDFCompositeFontEncoding, TPDFCustomEncoding, "")
 public:
  bool ShouldUseEmbeddedFontEncoding() const override { return false; }
  // The encoding of a Type 0 font's "Encoding" value (nullptr for a value of
  // another kind).
  static TPDFRef<TPDFCompositeFontEncoding> Parse(TPDFDocumentRepository* repository, TPDFBase* sourceObject,
                                                  int32_t depth = 0);
  // The mapping behind the encoding (nullptr for Identity).
  virtual const TPDFCharacterMappingTree* Mapping() const { return nullptr; }
  // The CMap's name.
  virtual QString CMapName() const { return GetBaseEncodingName(); }
  // A predefined CMap as its name, an embedded one as a CMap stream.
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;
};

class TPDFCustomIdentityEncoding : public TPDFCompositeFontEncoding {
  PDF_OBJECT_CLASS(TPDFCustomIdentityEncoding, TPDFCompositeFontEncoding, "")
 public:
  bool IsPredefined() const override { return true; }
  TPDFStringCommandData GetStringData(std::span<const uint8_t> bytes,
                                      std::span<const double> glyphOffsets) const override;
  QString CMapName() const override { return GetTypeName(); }
};

class TPDFHorizontalIdentityEncoding : public TPDFCustomIdentityEncoding {
  PDF_OBJECT_CLASS(TPDFHorizontalIdentityEncoding, TPDFCustomIdentityEncoding, "Identity-H")
};

class TPDFVerticalIdentityEncoding : public TPDFCustomIdentityEncoding {
  PDF_OBJECT_CLASS(TPDFVerticalIdentityEncoding, TPDFCustomIdentityEncoding, "Identity-V")
 public:
  bool IsVertical() const override { return true; }
};

// A predefined CJK CMap by name; its mapping comes from the system's CMap
// resources (without them every code is two bytes and CID 0).
class TPDFPredefinedCompositeFontEncoding : public TPDFCompositeFontEncoding {
  PDF_OBJECT_CLASS(TPDFPredefinedCompositeFontEncoding, TPDFCompositeFontEncoding, "")
 public:
  static TPDFRef<TPDFPredefinedCompositeFontEncoding> Create(TPDFDocumentRepository* repository,
                                                             const std::string& name);
  static const QStringList& HorizontalNames();
  static const QStringList& VerticalNames();
  const std::string& Name() const noexcept { return FName; }
  QString CMapName() const override { return QString::fromLatin1(FName); }
  bool IsPredefined() const override { return true; }
  bool IsVertical() const override;
  TPDFStringCommandData GetStringData(std::span<const uint8_t> bytes,
                                      std::span<const double> glyphOffsets) const override;
  const TPDFCharacterMappingTree* Mapping() const override { return FMapping.get(); }
  // The collection the CMap names ("Adobe-Japan1"), empty when unknown.
  const QString& Collection() const noexcept { return FCollection; }

 private:
  std::string FName;
  QString FCollection;
  int32_t FWMode = 0;
  std::shared_ptr<const TPDFCharacterMappingTree> FMapping;
};

// A CMap embedded as a stream.
class TPDFCustomCompositeFontEncoding : public TPDFCompositeFontEncoding {
  PDF_OBJECT_CLASS(TPDFCustomCompositeFontEncoding, TPDFCompositeFontEncoding, "")
 public:
  TPDFStringCommandData GetStringData(std::span<const uint8_t> bytes,
                                      std::span<const double> glyphOffsets) const override;
  bool IsVertical() const override { return FWMode == 1; }
  const TPDFCharacterMappingTree* Mapping() const override { return FCharacterMapping.get(); }
  TPDFCompositeFontEncoding* BaseEncoding() const noexcept { return FBaseEncoding.Get(); }
  TPDFCIDSystemInfo* CIDSystemInfo() const noexcept { return FCIDSystemInfo.Get(); }
  QString CMapName() const override { return FName; }

  void ReadStream(TPDFDocumentRepository* repository, TPDFStream* stream, int32_t depth);

 private:
  TPDFRef<TPDFCompositeFontEncoding> FBaseEncoding;
  std::shared_ptr<TPDFCharacterMappingTree> FCharacterMapping;
  TPDFRef<TPDFCIDSystemInfo> FCIDSystemInfo;
  QString FName;
  int32_t FWMode = 0;
};

void PDFRegisterEncodingClasses();
void PDFUnregisterEncodingClasses();

}  // namespace pdf

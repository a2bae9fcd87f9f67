#pragma once
// Editable fonts: an installed font (found through fontconfig, read from its
// file) that the engine writes new text with. The font collects the glyphs
// used; UpdateFont makes the subset program, the widths and the ToUnicode
// map of its CIDFontType2 font. The cache gives one font data per family and
// style (keyed by both, not by a hash), shared by every document and thread:
// each document draws with a font object of its own (numbered in its
// repository only), and the shared data are used under the font data's lock.

#include "fonts/font_file.h"
#include "pdf/text/pdf_fonts.h"
#include "pdf/text/pdf_glyph_runs.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>

namespace pdf {

struct TPDFFontRegistrationData;

// Bold 1, italic 2, underline 4, strikeout 8.
using TPDFEditableFontStyle = uint8_t;
inline constexpr TPDFEditableFontStyle PDFFontStyleBold = 1;
inline constexpr TPDFEditableFontStyle PDFFontStyleItalic = 2;
inline constexpr TPDFEditableFontStyle PDFFontStyleUnderline = 4;
inline constexpr TPDFEditableFontStyle PDFFontStyleStrikeout = 8;

class TPDFFontDataFacade {
 public:
  TPDFFontDataFacade(const QString& fontFamily, const TFontFileFontMetrics& metrics, TPDFEditableFontStyle style);
  virtual ~TPDFFontDataFacade() = default;
  const QString& FontFamily() const noexcept { return FFontFamily; }
  // "TimesNewRoman,BoldItalic".
  const QString& FontName() const noexcept { return FFontName; }
  const TFontFileFontMetrics& Metrics() const noexcept { return FFontMetrics; }
  bool Bold() const { return FFontStyle & PDFFontStyleBold; }
  bool Italic() const { return FFontStyle & PDFFontStyleItalic; }
  bool IsSymbolFont() const;
  virtual bool EmulateBold() const = 0;
  virtual bool EmulateItalic() const = 0;
  virtual QString FontFileBasedName() const { return FFontName; }
  virtual TPDFFontDescriptorData CreateFontDescriptorData() const = 0;
  virtual TFontFileSubset CreateFontFileSubset(const TPDFIntegerStringDictionary& subset) = 0;
  virtual double GetGlyphWidth(uint32_t glyphIndex) = 0;

 protected:
  TPDFEditableFontStyle FFontStyle;

 private:
  QString FFontFamily;
  TFontFileFontMetrics FFontMetrics;
  QString FFontName;
};

class TPDFFontFileDataFacade : public TPDFFontDataFacade {
 public:
  TPDFFontFileDataFacade(const QString& fontFamily, bool emulateBold, std::unique_ptr<TFontFile> fontFile,
                         TPDFEditableFontStyle style, bool matchedItalic);
  bool EmulateBold() const override { return FEmulateBold; }
  bool EmulateItalic() const override { return FEmulateItalic; }
  QString FontFileBasedName() const override { return FFontFileBasedName; }
  TPDFFontDescriptorData CreateFontDescriptorData() const override;
  TFontFileSubset CreateFontFileSubset(const TPDFIntegerStringDictionary& subset) override;
  double GetGlyphWidth(uint32_t glyphIndex) override;
  std::vector<uint8_t> GetFontFileData() { return FFontFile->GetData(); }
  TFontFile& FontFile() noexcept { return *FFontFile; }

 private:
  std::unique_ptr<TFontFile> FFontFile;
  QString FFontFileBasedName;
  bool FEmulateBold;
  bool FEmulateItalic;
};

// Glyph index -> the text it stands for; the first text of a glyph stays.
class TPDFCharacterSet {
 public:
  const std::map<uint32_t, QString>& CurrentSet() const noexcept { return FCurrentSet; }
  bool HasNewCharacters() const noexcept { return FHasNewCharacters; }
  void AddSubset(const std::map<uint32_t, QString>& toUnicode);
  void SetHasNewCharacters(bool value) noexcept { FHasNewCharacters = value; }
  // Counts the additions of new glyphs (1 for the empty set).
  uint64_t Generation() const noexcept { return FGeneration; }

 private:
  std::map<uint32_t, QString> FCurrentSet;
  bool FHasNewCharacters = true;
  uint64_t FGeneration = 1;
};

class TPDFEmbeddedEditableFontObject {
 public:
  TPDFEmbeddedEditableFontObject(TPDFFontFileDataFacade& facade, bool isUnsupportedFont);
  // The font of no document (its metrics, and the subset UpdateFont() gives it).
  TPDFDeferredCIDType2Font* Font() const noexcept { return FFont.Get(); }
  // The document's own font, made on first request for the repository (and
  // numbered there when drawn), with the glyphs the last update had; the
  // font of no document without a repository. Fonts of repositories that
  // are gone are let go.
  TPDFDeferredCIDType2Font* Font(TPDFDocumentRepository* repository);
  bool IsUnsupportedFont() const noexcept { return FIsUnsupportedFont; }
  void AddSubset(const std::map<uint32_t, QString>& subset) { FCharSet.AddSubset(subset); }
  // Subset program, widths and ToUnicode of the glyphs used, when new ones
  // came: of the font of no document, or of the repository's own font.
  void UpdateFont();
  void UpdateFont(TPDFDocumentRepository* repository);
  const TPDFCharacterSet& CharSet() const noexcept { return FCharSet; }
  // The documents that have a font of their own now.
  int32_t DocumentFontCount();

 private:
  struct TSubset {
    uint64_t Generation = 0;
    std::vector<uint8_t> ToUnicode;
    TFontFileSubset Program;
    std::map<uint32_t, double> Widths;
  };
  struct TDocumentFont {
    TPDFRef<TPDFObject> Root;  // the repository's root: held, so its address stays its own
    TPDFRef<TPDFDeferredCIDType2Font> Font;
    uint64_t Generation = 0;
  };
  TPDFRef<TPDFDeferredCIDType2Font> CreateFont() const;
  // The font brought to the glyphs used (nothing when it has them).
  void Update(TPDFDeferredCIDType2Font& font, uint64_t& generation);
  TDocumentFont* DocumentFont(TPDFDocumentRepository* repository, bool create);
  void ForgetLostDocuments();

  TPDFCharacterSet FCharSet;
  TPDFRef<TPDFDeferredCIDType2Font> FFont;
  uint64_t FFontGeneration = 0;
  TPDFFontFileDataFacade& FFontDataFacade;
  bool FIsUnsupportedFont;
  TSubset FSubset;
  std::vector<TDocumentFont> FDocumentFonts;
};

// The spacing values text measuring takes from a form field's text state.
struct TPDFEditableTextState {
  double CharacterSpacing = 0;
  double WordSpacing = 0;
  double HorizontalScaling = 100;
};

// One font data serves every document and thread: what reads or changes its
// mapper, font file or glyph set takes its lock.
class TPDFEditableFontData {
 public:
  TPDFEditableFontData(std::unique_ptr<TPDFFontFileDataFacade> facade, TPDFEditableFontStyle style);
  // The font of no document: metrics, and what UpdateFont() fills.
  TPDFDeferredCIDType2Font* Font() const { return FFontObject->Font(); }
  // The font a document draws with (see TPDFEmbeddedEditableFontObject::Font).
  TPDFDeferredCIDType2Font* Font(TPDFDocumentRepository* repository);
  const TFontFileFontMetrics& Metrics() const { return FFontDataFacade->Metrics(); }
  bool NeedEmulateBold() const { return FFontDataFacade->EmulateBold(); }
  bool NeedEmulateItalic() const { return FFontDataFacade->EmulateItalic(); }
  bool Underline() const { return FFontStyle & PDFFontStyleUnderline; }
  bool Strikeout() const { return FFontStyle & PDFFontStyleStrikeout; }
  TPDFFontFileDataFacade& Facade() noexcept { return *FFontDataFacade; }
  TPDFEmbeddedEditableFontObject& FontObject() noexcept { return *FFontObject; }

  std::unique_ptr<TPDFGlyphRun> CreateGlyphRun() const;
  // The width of the text at the size (in the size's units).
  double GetTextWidth(const QString& text, const TPDFEditableTextState& state, double fontSize);
  // The glyphs of the text; with addInSubset they join the font's subset.
  std::unique_ptr<TPDFGlyphRun> ProcessString(const QString& text, TPDFGlyphMappingFlags flags, bool addInSubset);
  // The font of no document, or the repository's own font, brought to the
  // glyphs used.
  void UpdateFont();
  void UpdateFont(TPDFDocumentRepository* repository);
  void UpdateFontFile() { UpdateFont(); }

 private:
  mutable std::recursive_mutex FLock;
  std::unique_ptr<TPDFFontFileDataFacade> FFontDataFacade;
  std::unique_ptr<TPDFEmbeddedEditableFontObject> FFontObject;
  TPDFEditableFontStyle FFontStyle;
  std::unique_ptr<TPDFEmbeddedGlyphMapper> FMapper;
};

class TPDFEditableFontDataCache {
 public:
  // The font data of an installed family and style, made once; nullptr when
  // the family is not installed (or create is false and there is none).
  TPDFEditableFontData* GetFontData(const QString& fontFamily, TPDFEditableFontStyle style, bool create);
  TPDFEditableFontData* SearchFontData(const QString& family, TPDFEditableFontStyle style) {
    return GetFontData(family, style, true);
  }
  void UpdateFonts();
  void Clear();
  int32_t Count() const;

 private:
  mutable std::mutex FLock;
  std::map<std::pair<QString, TPDFEditableFontStyle>, std::unique_ptr<TPDFEditableFontData>> FFontCache;
  std::map<std::pair<QString, TPDFEditableFontStyle>, bool> FMissing;
};
using TPDFGDIEditableFontDataCache = TPDFEditableFontDataCache;

// What form fields write with: editable fonts by family and style, with
// fixed fallbacks for a "Tf" font that is not installed.
class TPDFFontProvider {
 public:
  TPDFEditableFontData* FindFontData(const QString& family, TPDFEditableFontStyle style) {
    return FCache.SearchFontData(family, style);
  }
  // For the font of a "Tf" (nullptr: none) or its name.
  TPDFEditableFontData* FindFontDataForCommand(const TPDFCustomFont* font, const QString& fontName);
  void Clear() { FCache.Clear(); }
  TPDFEditableFontDataCache& Cache() noexcept { return FCache; }
  // The installed font standing in for a font (pdf_font_registration.cpp).
  static TPDFFontRegistrationData CreateSubstituteFontData(const TPDFCustomFont& font);

 private:
  TPDFEditableFontDataCache FCache;
};

// The installed file of a family (exact family, letter case and blanks
// ignored), with whether the face found is bold and italic; false when the
// family is not installed.
bool PDFFindInstalledFont(const QString& family, bool bold, bool italic, QString& file, int32_t& index,
                          bool& faceBold, bool& faceItalic);

}  // namespace pdf

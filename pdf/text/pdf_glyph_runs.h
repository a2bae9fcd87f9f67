#pragma once
// Glyph runs (glyphs of one font with advances and positioning offsets, and
// the shown bytes and TJ offsets made from them) and the glyph mappers that
// turn text into runs over a TrueType or OpenType font file. Mappers walk
// the text by code points, so characters beyond the BMP map as one glyph.

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace pdf {

class TFontFile;
class TFontFileCMapCustomFormatRecord;

struct TPDFGlyph {
  uint32_t FIndex = 0;
  double FOffset = 0;  // before the glyph, in TJ units
  double FWidth = 0;
  static TPDFGlyph Create(uint32_t index, double width, double offset) { return {index, offset, width}; }
  double GetActualWidth() const { return FWidth - FOffset; }
};
using TPDFGlyphList = std::vector<TPDFGlyph>;

class TPDFGlyphRun {
 public:
  TPDFGlyphRun() = default;
  explicit TPDFGlyphRun(TPDFGlyphList glyphs);
  virtual ~TPDFGlyphRun() = default;

  const TPDFGlyphList& Glyphs() const noexcept { return FGlyphs; }
  double Width() const noexcept { return FWidth; }
  bool Empty() const noexcept { return FGlyphs.empty(); }
  void Append(const TPDFGlyph& glyph);
  void Append(const TPDFGlyphRun& run);
  void Prepend(const TPDFGlyph& glyph);
  // The other run's glyphs in front of these; glyphs of `spaceGlyphIndex`
  // go after its other glyphs.
  void Prepend(const TPDFGlyphRun& run, uint32_t spaceGlyphIndex);
  void RemoveLast();
  // CodeLength x (count + 1) values; glyph i's offset at i x CodeLength.
  std::vector<double> GlyphOffsets() const;
  // Each glyph index big-endian in CodeLength bytes.
  std::vector<uint8_t> TextData() const;
  virtual int32_t GetCodeLength() const = 0;
  virtual std::unique_ptr<TPDFGlyphRun> CreateCompatible() const = 0;

 private:
  TPDFGlyphList FGlyphs;
  double FWidth = 0;
};

class TPDFCompositeFontGlyphRun : public TPDFGlyphRun {
 public:
  using TPDFGlyphRun::TPDFGlyphRun;
  int32_t GetCodeLength() const override { return 2; }
  std::unique_ptr<TPDFGlyphRun> CreateCompatible() const override {
    return std::make_unique<TPDFCompositeFontGlyphRun>();
  }
};

class TPDFCompositeFontGlyphRun2 : public TPDFCompositeFontGlyphRun {
 public:
  using TPDFCompositeFontGlyphRun::TPDFCompositeFontGlyphRun;
};

enum class TPDFGlyphMappingFlag : uint8_t { mfUseKerning = 1, mfDirectionRightToLeft = 2 };
using TPDFGlyphMappingFlags = uint8_t;
// Whether two flag values share a bit (the low seven bits).
inline bool PDFGlyphMappingFlagsShare(TPDFGlyphMappingFlags a, TPDFGlyphMappingFlags b) { return (a & b & 0x7F) != 0; }

struct TPDFGlyphMappingResult {
  std::unique_ptr<TPDFGlyphRun> FGlyphRun;
  // Glyph index -> the text it stands for (first occurrence).
  std::optional<std::map<uint32_t, QString>> FMapping;
};

class TPDFGlyphMapper {
 public:
  virtual ~TPDFGlyphMapper() = default;
  virtual std::unique_ptr<TPDFGlyphRun> CreateGlyphRun() const = 0;
  virtual uint32_t GetGlyphIndex(char32_t ch) = 0;
  virtual TPDFGlyphMappingResult MapString(const QString& s, TPDFGlyphMappingFlags flags) = 0;
};

class TPDFFullTrustGlyphMapper : public TPDFGlyphMapper {
 public:
  // The font file is not owned.
  explicit TPDFFullTrustGlyphMapper(TFontFile& fontFile);
  uint32_t GetGlyphIndex(char32_t ch) override;
  TPDFGlyphMappingResult MapString(const QString& s, TPDFGlyphMappingFlags flags) override;
  // Lower is tried first.
  static int32_t GetCMapEntryPriority(const TFontFileCMapCustomFormatRecord& entry, bool isSymbolic);
  float Factor() const noexcept { return FFactor; }

 protected:
  virtual TPDFGlyph CreateGlyph(uint32_t glyphIndex, char32_t ch, double width, double glyphOffset) const = 0;
  virtual std::unique_ptr<TPDFGlyphRun> CreateGlyphRun(TPDFGlyphList glyphs) const = 0;

 private:
  std::vector<const TFontFileCMapCustomFormatRecord*> FCMapTables;
  float FFactor;
  TFontFile& FFontFile;
  std::unordered_map<char32_t, uint32_t> FMappedGlyphsCache;
};

class TPDFEmbeddedGlyphMapper : public TPDFFullTrustGlyphMapper {
 public:
  using TPDFFullTrustGlyphMapper::TPDFFullTrustGlyphMapper;
  std::unique_ptr<TPDFGlyphRun> CreateGlyphRun() const override {
    return std::make_unique<TPDFCompositeFontGlyphRun>();
  }

 protected:
  TPDFGlyph CreateGlyph(uint32_t glyphIndex, char32_t ch, double width, double glyphOffset) const override {
    (void)ch;
    return TPDFGlyph::Create(glyphIndex, width, glyphOffset);
  }
  std::unique_ptr<TPDFGlyphRun> CreateGlyphRun(TPDFGlyphList glyphs) const override {
    return std::make_unique<TPDFCompositeFontGlyphRun2>(std::move(glyphs));
  }
};

}  // namespace pdf

#pragma once
// Fonts made drawable: a font's program is opened as a FreeType face from
// the bytes in memory (nothing is registered with the system and no file is
// written), and the face hands out glyph outlines by glyph index as neutral
// path records that the renderer's device fills, strokes or clips with.
// Fonts whose program cannot be opened are drawn with an installed
// substitute found through fontconfig.
//
// Glyph numbers: a TrueType program and a CFF program that is not CID-keyed
// are drawn by the glyph index the code maps to; a Type 1 program by the
// code's glyph name (FreeType numbers Type 1 glyphs its own way); a bare
// CID-keyed CFF program by CID, one wrapped in OpenType by the glyph index
// the CID has in its charset; a substitute by glyph name, else by Unicode.
//
// Threads: a face is used under its own lock; the registration data of a
// font is made once and shared by every page that draws the font.

#include "pdf/core/pdf_limits.h"

#include <QString>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pdf {

class TPDFCustomFont;
class TPDFDocumentRepository;
class TPDFFontCustomRegistrator;
class TPDFTextState;
struct TPDFStringData;

// --- Glyph outlines ---------------------------------------------------------------------

struct TPDFGlyphPoint {
  double X = 0;
  double Y = 0;
};

// One glyph's outline in glyph space where the em is 1 (y up), as moves,
// lines, cubic curves (three points) and closes; quadratic curves of
// TrueType programs arrive as cubics.
struct TPDFGlyphOutline {
  enum TVerb : uint8_t { gvMoveTo, gvLineTo, gvCubicTo, gvClose };
  std::vector<uint8_t> Verbs;
  std::vector<TPDFGlyphPoint> Points;
  // The program's advance in em.
  double Advance = 0;
  bool IsEmpty() const noexcept { return Verbs.empty(); }
};

// A glyph rasterised for one device matrix: coverage rows (top down) whose
// top-left pixel lies at (Left, Top) from the glyph origin's pixel.
struct TPDFGlyphMask {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Coverage;
};

// One glyph of a shown string: its index and the map from its em space to user space.
struct TPDFPlacedGlyph {
  uint32_t Glyph = 0;
  double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
};

// A FreeType face over a font program (or an installed font file).
class TPDFGlyphSource {
 public:
  ~TPDFGlyphSource();
  TPDFGlyphSource(const TPDFGlyphSource&) = delete;
  TPDFGlyphSource& operator=(const TPDFGlyphSource&) = delete;

  // nullptr when FreeType cannot open the data as a font with glyphs.
  static std::shared_ptr<TPDFGlyphSource> Open(std::vector<uint8_t> data, int32_t faceIndex = 0,
                                               const TPDFLimits& limits = TPDFLimits::Default());
  // An installed font file; faces are shared per file and face index.
  static std::shared_ptr<TPDFGlyphSource> OpenFile(const QString& file, int32_t faceIndex);

  int32_t GlyphCount() const noexcept { return FGlyphCount; }
  bool IsSfnt() const noexcept { return FIsSfnt; }
  // A CID-keyed CFF program (bare or wrapped).
  bool IsCIDKeyed() const noexcept { return FIsCIDKeyed; }
  // FreeType's driver ("truetype", "cff", "type1", ...).
  const std::string& FormatName() const noexcept { return FFormat; }
  // 0 when the face has no glyph of that name, character or CID.
  uint32_t GlyphByName(std::string_view name) const;
  uint32_t GlyphByUnicode(uint32_t codePoint) const;
  // The glyph index FreeType draws a CID with: the CID itself in a bare
  // CID-keyed program, the charset's glyph in a wrapped one.
  uint32_t GlyphByCID(uint32_t cid) const;
  // The glyph name of an index ("" when the face has no names).
  std::string GlyphName(uint32_t glyph) const;
  // The outline of a glyph (empty for a glyph without one or that fails to
  // load); made once and kept within the face's cache bound.
  std::shared_ptr<const TPDFGlyphOutline> Outline(uint32_t glyph) const;
  // The glyph rasterised with anti-aliasing under the 2×2 map `m` from em
  // space to device pixels (x right, y down: x' = m0·x + m2·y, y' = m1·x +
  // m3·y), the origin shifted by (subX, subY) quarter pixels; kept within the
  // face's cache bound. nullptr when the glyph is larger than `maxSide`
  // pixels or cannot be rasterised (the caller fills its outline instead).
  std::shared_ptr<const TPDFGlyphMask> Mask(uint32_t glyph, const double m[4], int32_t subX, int32_t subY,
                                            int32_t maxSide) const;

 private:
  TPDFGlyphSource() = default;
  struct TFace;
  std::unique_ptr<TFace> FFace;
  std::vector<uint8_t> FData;
  mutable std::mutex FLock;
  mutable std::unordered_map<uint32_t, std::shared_ptr<const TPDFGlyphOutline>> FOutlines;
  mutable size_t FCachedPoints = 0;
  // A mask's glyph, its quantised matrix (1/64 pixel) and quarter-pixel offsets.
  struct TMaskKey {
    int32_t Matrix[4];
    uint32_t Glyph;
    int32_t SubX, SubY;
    bool operator==(const TMaskKey&) const = default;
  };
  struct TMaskKeyHash {
    size_t operator()(const TMaskKey& key) const noexcept;
  };
  mutable std::unordered_map<TMaskKey, std::shared_ptr<const TPDFGlyphMask>, TMaskKeyHash> FMasks;
  mutable size_t FCachedMaskBytes = 0;
  mutable std::unordered_map<uint32_t, uint32_t> FCIDToGlyph;
  mutable bool FCIDTableBuilt = false;
  int32_t FGlyphCount = 0;
  bool FIsSfnt = false;
  bool FIsCIDKeyed = false;
  std::string FFormat;
  size_t FMaxOutlinePoints = 0;
  size_t FMaxCachedPoints = 0;
};

// --- Registration data --------------------------------------------------------------------

struct TPDFFontRegistrationData {
  bool IsType3Font = false;
  bool Italic = false;
  // The face name: the font's unique name when its program was opened,
  // else the family of the installed substitute.
  QString Name;
  uint8_t PitchAndFamily = 0;
  // Holds the opened face; null for a substitute or a Type 3 font.
  std::shared_ptr<TPDFFontCustomRegistrator> Registrator;
  // The codes map through the program's own glyph table.
  bool UseEmbeddedEncoding = false;
  int32_t Weight = 400;

  static TPDFFontRegistrationData Create(const QString& name, int32_t weight, bool italic, uint8_t pitchAndFamily,
                                         bool useEmbeddedEncoding,
                                         std::shared_ptr<TPDFFontCustomRegistrator> registrator, bool isType3Font);
};

// --- Registrators -------------------------------------------------------------------------

class TPDFFontCustomRegistrator : public std::enable_shared_from_this<TPDFFontCustomRegistrator> {
 public:
  explicit TPDFFontCustomRegistrator(const TPDFCustomFont& font) : FFont(&font) {}
  virtual ~TPDFFontCustomRegistrator() = default;

  // The registrator of a font by its program facade: TrueType, Type 1, or
  // OpenType (CFF programs and every font that is neither TrueType nor
  // CIDFontType2); nullptr for a font without facade (Type 3).
  static std::shared_ptr<TPDFFontCustomRegistrator> CreateRegistrator(const TPDFCustomFont& font);

  // Opens the program; its unique name and this registrator, or the
  // substitute data when it cannot be opened.
  TPDFFontRegistrationData Register();
  // The face opened by Register (nullptr before or after a failure).
  const std::shared_ptr<TPDFGlyphSource>& GlyphSource() const noexcept { return FSource; }
  const TPDFCustomFont& Font() const noexcept { return *FFont; }

  // Opens the face and answers the face name; empty on failure.
  virtual QString DoRegister() = 0;
  virtual void Unregister() { FSource.reset(); }
  // The font's own name, weight, italic flag and pitch and family.
  virtual TPDFFontRegistrationData CreateSubstituteFontData() const;

 protected:
  const TPDFCustomFont* FFont;
  std::shared_ptr<TPDFGlyphSource> FSource;
};

// Program bytes opened from memory.
class TPDFFontInMemoryRegistrator : public TPDFFontCustomRegistrator {
 public:
  TPDFFontInMemoryRegistrator(const TPDFCustomFont& font, std::vector<uint8_t> data)
      : TPDFFontCustomRegistrator(font), FFontFileData(std::move(data)) {}
  QString DoRegister() override;
  const std::vector<uint8_t>& FontFileData() const noexcept { return FFontFileData; }

 protected:
  std::vector<uint8_t> FFontFileData;
};

class TPDFTrueTypeFontRegistrator : public TPDFFontInMemoryRegistrator {
 public:
  // The TrueType facade's program, or none.
  explicit TPDFTrueTypeFontRegistrator(const TPDFCustomFont& font);
  TPDFTrueTypeFontRegistrator(const TPDFCustomFont& font, std::vector<uint8_t> data)
      : TPDFFontInMemoryRegistrator(font, std::move(data)) {}
  // The installed substitute among families other than "symbol"; the
  // Lucida Console names get fixed pitch.
  TPDFFontRegistrationData CreateSubstituteFontData() const override;
};

class TPDFOpenTypeFontRegistrator : public TPDFFontInMemoryRegistrator {
 public:
  // The CFF facade's program (empty for any other facade).
  explicit TPDFOpenTypeFontRegistrator(const TPDFCustomFont& font);
  // The program, else the program wrapped in an OpenType file.
  QString DoRegister() override;
  TPDFFontRegistrationData CreateSubstituteFontData() const override;
};

class TPDFType1FontRegistrator : public TPDFFontInMemoryRegistrator {
 public:
  // The Type 1 facade's program (its three parts back to back).
  explicit TPDFType1FontRegistrator(const TPDFCustomFont& font);
};

// The OpenType file around a font's CFF program; empty when the font's
// facade is no CFF facade.
class TPDFOpenTypeFontCreator {
 public:
  static std::vector<uint8_t> GetFontFileData(const TPDFCustomFont& font);
};

// Name, weight and italic flag of the installed family standing in for a
// font; `rejectSymbol` resolves a font of the family "Symbol" to a general
// Unicode family instead.
struct TPDFSubstituteFontParameters {
  QString Name;
  int32_t Weight = 400;
  bool Italic = false;
};
TPDFSubstituteFontParameters PDFGetSubstituteFontParameters(const TPDFCustomFont& font, bool rejectSymbol);

// --- The drawable font --------------------------------------------------------------------

// What the renderer draws a font with: its registration data and the face
// (the opened program or the installed substitute).
class TPDFRegisteredFont {
 public:
  TPDFRegisteredFont(const TPDFCustomFont& font, TPDFFontRegistrationData data);
  const TPDFFontRegistrationData& Data() const noexcept { return FData; }
  // nullptr when neither the program nor any substitute could be opened.
  const std::shared_ptr<TPDFGlyphSource>& Source() const noexcept { return FSource; }
  bool IsSubstitute() const noexcept { return !FData.Registrator; }
  // The glyph indices of a shown string's codes (the byte of a simple font,
  // the CID of a composite one; `bytes` their shown bytes) in Source().
  std::vector<uint32_t> GlyphIndices(const std::vector<uint32_t>& codes,
                                     const std::vector<std::vector<uint8_t>>& bytes) const;

 private:
  const TPDFCustomFont* FFont;
  TPDFFontRegistrationData FData;
  std::shared_ptr<TPDFGlyphSource> FSource;
};

// The glyphs of a shown string placed in user space (before the CTM), and
// the face that draws them (nullptr when the font has none).
std::shared_ptr<TPDFGlyphSource> PDFPlaceStringGlyphs(const TPDFCustomFont& font, const TPDFTextState& state,
                                                      const TPDFStringData& data,
                                                      std::vector<TPDFPlacedGlyph>& glyphs);

// The glyph outlines of a shown string in user space (before the CTM):
// each glyph placed by the text state (matrix, size, horizontal scaling,
// rise) and the string's advances; vertical fonts hang upright glyphs from
// their position vectors, going down. False when the font has no face.
bool PDFBuildStringOutline(const TPDFCustomFont& font, const TPDFTextState& state, const TPDFStringData& data,
                           TPDFGlyphOutline& userOutline, int32_t& glyphCount);

// The installed face for substitute data: the name through the installed
// names (TPdfSystemFontNamesHolder), then fontconfig's match for it with the
// data's weight and slant; nullptr when fontconfig finds nothing.
std::shared_ptr<TPDFGlyphSource> PDFOpenSubstituteGlyphSource(const TPDFFontRegistrationData& data,
                                                              const TPDFCustomFont* font);

// The fonts prepared for drawing, at most 33 at a time (beyond that every
// prepared font is let go, oldest first, as the next one comes); a font
// leaves when it is destroyed. One per process.
class TPDFFontDataStorage {
 public:
  // At most this many fonts are kept prepared; the least recently used one
  // goes first.
  static constexpr int32_t Capacity = 33;

  static TPDFFontDataStorage& Instance();
  // The drawable font, prepared on first use.
  std::shared_ptr<const TPDFRegisteredFont> Add(const TPDFCustomFont& font);
  void Delete(const TPDFCustomFont* font);
  // Forgets every font.
  void Clear();
  // Forgets the fonts of one document (its repository); the others stay.
  void Clear(const TPDFDocumentRepository* repository);
  int32_t Count() const;
  bool Contains(const TPDFCustomFont* font) const;

 private:
  class TListener;
  struct TEntry {
    std::shared_ptr<const TPDFRegisteredFont> Data;
    const TPDFDocumentRepository* Owner = nullptr;
    std::list<const TPDFCustomFont*>::iterator Position;
  };
  TPDFFontDataStorage();
  // Under FLock: forgets one font (its entry and its place in the queue).
  void Forget(std::unordered_map<const TPDFCustomFont*, TEntry>::iterator it);
  mutable std::mutex FLock;
  std::unique_ptr<TListener> FListener;
  std::unordered_map<const TPDFCustomFont*, TEntry> FDictionary;
  // Prepared fonts, least recently used first.
  std::list<const TPDFCustomFont*> FQueue;
};

}  // namespace pdf

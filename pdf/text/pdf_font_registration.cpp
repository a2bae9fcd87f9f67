/*
 * Turns the fonts of a PDF document into glyphs that can be drawn, and lays out the glyphs of a
 * shown string. PDFPlaceStringGlyphs asks the process-wide TPDFFontDataStorage for a registered
 * font. On a miss, the storage picks a registrator by the kind of embedded program, and the
 * registrator tries to open that program through FreeType. If there is no usable program, a
 * substitute system font is looked up instead, except for a Type 3 font. TPDFRegisteredFont then
 * maps character codes to glyph indices, and TPDFGlyphSource supplies outlines and masks from
 * bounded caches. A glyph source's FreeType face and caches are shared between threads, so its
 * methods lock before using them.
 */
#include "pdf/text/pdf_font_registration.h"

#include "fonts/font_file.h"
#include "pdf/text/pdf_editable_fonts.h"
#include "pdf/text/pdf_font_facades.h"
#include "pdf/text/pdf_font_substitution.h"
#include "pdf/text/pdf_fonts.h"
#include "pdf/text/pdf_installed_fonts.h"
#include "pdf/text/pdf_text_utils.h"
#include "pdf/document/pdf_graphics_state.h"

#include <QFile>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H
#include FT_FONT_FORMATS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <map>

namespace pdf {

// --- Glyph source ---------------------------------------------------------------------------

struct TPDFGlyphSource::TFace {
  FT_Library Library = nullptr;
  FT_Face Face = nullptr;
  bool HasUnicodeMap = false;
  // The face goes before its library: FT_Done_FreeType also destroys the faces still open in the
  // library, so the other order would release the face twice. Either pointer may be null when Open
  // gave up halfway.
  ~TFace() {
    if (Face) FT_Done_Face(Face);
    if (Library) FT_Done_FreeType(Library);
  }
};

// Defined here and not in the class, because destroying FFace needs the complete TFace type.
TPDFGlyphSource::~TPDFGlyphSource() = default;

// Returns null for empty data, a negative index, bytes FreeType can't read, a face without glyphs
// or a bitmap-only face. A source that is returned has an open, sized face, so the other methods
// use FFace without checking it.
std::shared_ptr<TPDFGlyphSource> TPDFGlyphSource::Open(std::vector<uint8_t> data, int32_t faceIndex,
                                                       const TPDFLimits& limits) {
  if (data.empty() || faceIndex < 0) return nullptr;
  std::shared_ptr<TPDFGlyphSource> source(new TPDFGlyphSource());
  // The bytes move into the source before the face is opened, because FT_New_Memory_Face keeps a
  // pointer to them and makes no copy. FData must stay unchanged for as long as the face is open.
  source->FData = std::move(data);
  source->FFace = std::make_unique<TFace>();
  TFace& f = *source->FFace;
  if (FT_Init_FreeType(&f.Library) != 0) return nullptr;
  if (FT_New_Memory_Face(f.Library, source->FData.data(), FT_Long(source->FData.size()), FT_Long(faceIndex),
                         &f.Face) != 0)
    return nullptr;
  if (f.Face->num_glyphs <= 0 || !FT_IS_SCALABLE(f.Face)) return nullptr;
  // 1000 pixels per em: outlines arrive in 1/64000 em.
  if (FT_Set_Char_Size(f.Face, 0, 1000 * 64, 72, 72) != 0) return nullptr;
  source->FGlyphCount = int32_t(std::min<FT_Long>(f.Face->num_glyphs, INT32_MAX));
  source->FIsSfnt = FT_IS_SFNT(f.Face);
  FT_Bool cidKeyed = 0;
  // The call fails for formats that have no CID notion, and the flag then keeps its default value.
  if (FT_Get_CID_Is_Internally_CID_Keyed(f.Face, &cidKeyed) == 0) source->FIsCIDKeyed = cidKeyed != 0;
  if (const char* format = FT_Get_Font_Format(f.Face)) source->FFormat = format;
  // Without a Unicode map the first charmap is selected, so GlyphByUnicode then looks its argument
  // up in whatever encoding that map has.
  f.HasUnicodeMap = FT_Select_Charmap(f.Face, FT_ENCODING_UNICODE) == 0;
  if (!f.HasUnicodeMap && f.Face->num_charmaps > 0) FT_Set_Charmap(f.Face, f.Face->charmaps[0]);
  // Both limits are raised to at least 1, so a zero or negative setting can't wrap to a huge
  // size_t.
  source->FMaxOutlinePoints = size_t(std::max(limits.MaxGlyphOutlinePoints, 1));
  source->FMaxCachedPoints = size_t(std::max<int64_t>(limits.MaxGlyphCachePoints, 1));
  return source;
}

// Keeps opened files in a process-wide map keyed by path and face index. The lock is held while
// the file is read, so two threads asking for the same face load it once. A file that fails to
// open, is empty or has 1 GiB or more is stored as null too, and is not tried again until the map
// is cleared.
std::shared_ptr<TPDFGlyphSource> TPDFGlyphSource::OpenFile(const QString& file, int32_t faceIndex) {
  static std::mutex lock;
  static std::map<std::pair<QString, int32_t>, std::shared_ptr<TPDFGlyphSource>> faces;
  std::lock_guard guard(lock);
  auto key = std::make_pair(file, faceIndex);
  auto it = faces.find(key);
  if (it != faces.end()) return it->second;
  QFile in(file);
  std::shared_ptr<TPDFGlyphSource> source;
  if (in.open(QIODevice::ReadOnly) && in.size() > 0 && in.size() < (int64_t(1) << 30)) {
    const QByteArray bytes = in.readAll();
    source = Open(std::vector<uint8_t>(bytes.begin(), bytes.end()), faceIndex);
  }
  // Installed faces are few; keep a bounded set of them.
  if (faces.size() >= 64) faces.clear();
  // Clearing the map drops only its own references; a source still held by a registered font lives
  // on, though a later request for the same file loads a second copy.
  faces.emplace(key, source);
  return source;
}

uint32_t TPDFGlyphSource::GlyphByName(std::string_view name) const {
  if (name.empty()) return 0;
  std::lock_guard guard(FLock);
  if (!FT_HAS_GLYPH_NAMES(FFace->Face)) return 0;
  // FreeType wants a zero-terminated name, which a string_view does not promise, hence the copy.
  // An unknown name gives 0, the missing glyph.
  std::string n(name);
  return FT_Get_Name_Index(FFace->Face, n.data());
}

uint32_t TPDFGlyphSource::GlyphByUnicode(uint32_t codePoint) const {
  std::lock_guard guard(FLock);
  return FT_Get_Char_Index(FFace->Face, FT_ULong(codePoint));
}

// Maps a CID to a glyph index through a table built on first use. In a bare CID-keyed font
// FreeType itself takes the CID as the glyph index when loading, so the value passes through
// unchanged; only an sfnt wrapper needs the table. A CID that is not in the table gives 0.
uint32_t TPDFGlyphSource::GlyphByCID(uint32_t cid) const {
  if (!FIsCIDKeyed || !FIsSfnt) return cid;
  std::lock_guard guard(FLock);
  if (!FCIDTableBuilt) {
    // Set before the scan, so a font that yields no pairs is not scanned again on each call.
    FCIDTableBuilt = true;
    for (int32_t g = 0; g < FGlyphCount && g <= 0xFFFF; ++g) {
      FT_UInt c = 0;
      // When two glyphs claim the same CID, emplace keeps the lower glyph index.
      if (FT_Get_CID_From_Glyph_Index(FFace->Face, FT_UInt(g), &c) == 0) FCIDToGlyph.emplace(uint32_t(c), uint32_t(g));
    }
  }
  auto it = FCIDToGlyph.find(cid);
  return it == FCIDToGlyph.end() ? 0 : it->second;
}

std::string TPDFGlyphSource::GlyphName(uint32_t glyph) const {
  std::lock_guard guard(FLock);
  if (!FT_HAS_GLYPH_NAMES(FFace->Face)) return std::string();
  char buffer[128] = {};
  if (FT_Get_Glyph_Name(FFace->Face, FT_UInt(glyph), buffer, sizeof buffer) != 0) return std::string();
  return std::string(buffer);
}

namespace {

// State handed to the FreeType callbacks through their user pointer. FreeType reports where a
// contour starts but not where it ends, so Open remembers an unfinished contour: the next MoveTo
// closes it, and Outline closes the last one.
struct TDecomposer {
  TPDFGlyphOutline* Out;
  TPDFGlyphPoint Current;
  bool Open = false;
  // The face is sized at 1000 pixels per em and FreeType counts 64 units per pixel, so 64000 units
  // are one em. A coordinate of 32000 becomes 0.5.
  static TPDFGlyphPoint P(const FT_Vector* v) { return {double(v->x) / 64000.0, double(v->y) / 64000.0}; }
  void Close() {
    if (Open) Out->Verbs.push_back(TPDFGlyphOutline::gvClose);
    Open = false;
  }
};

int MoveTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<TDecomposer*>(user);
  d->Close();
  d->Current = TDecomposer::P(to);
  d->Out->Verbs.push_back(TPDFGlyphOutline::gvMoveTo);
  d->Out->Points.push_back(d->Current);
  d->Open = true;
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<TDecomposer*>(user);
  d->Current = TDecomposer::P(to);
  d->Out->Verbs.push_back(TPDFGlyphOutline::gvLineTo);
  d->Out->Points.push_back(d->Current);
  return 0;
}

// Raises a quadratic curve to the identical cubic, as the outline has only cubic curves: each
// cubic control point lies two thirds of the way from an end point to the quadratic control. From
// (0, 0) with control (0.3, 0.6) to (0.6, 0), the controls become (0.2, 0.4) and (0.4, 0.4).
// Current must hold the start point, so each callback updates it.
int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* d = static_cast<TDecomposer*>(user);
  const TPDFGlyphPoint c = TDecomposer::P(control), p = TDecomposer::P(to), s = d->Current;
  d->Out->Verbs.push_back(TPDFGlyphOutline::gvCubicTo);
  d->Out->Points.push_back({s.X + 2.0 / 3.0 * (c.X - s.X), s.Y + 2.0 / 3.0 * (c.Y - s.Y)});
  d->Out->Points.push_back({p.X + 2.0 / 3.0 * (c.X - p.X), p.Y + 2.0 / 3.0 * (c.Y - p.Y)});
  d->Out->Points.push_back(p);
  d->Current = p;
  return 0;
}

// One gvCubicTo verb stands for three points, in the order control, control, end. A reader walks
// Verbs and Points in step, so the two lists must agree on this.
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* d = static_cast<TDecomposer*>(user);
  d->Out->Verbs.push_back(TPDFGlyphOutline::gvCubicTo);
  d->Out->Points.push_back(TDecomposer::P(c1));
  d->Out->Points.push_back(TDecomposer::P(c2));
  d->Current = TDecomposer::P(to);
  d->Out->Points.push_back(d->Current);
  return 0;
}

}  // namespace

// Returns the unhinted outline in em units and caches it. A glyph that can't be loaded, has no
// outline or has too many points gives an empty outline, not null, and that result is cached as
// well.
std::shared_ptr<const TPDFGlyphOutline> TPDFGlyphSource::Outline(uint32_t glyph) const {
  std::lock_guard guard(FLock);
  auto it = FOutlines.find(glyph);
  if (it != FOutlines.end()) return it->second;
  auto outline = std::make_shared<TPDFGlyphOutline>();
  FT_Face face = FFace->Face;
  if (FT_Load_Glyph(face, FT_UInt(glyph), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      face->glyph->format == FT_GLYPH_FORMAT_OUTLINE &&
      size_t(std::max<int>(face->glyph->outline.n_points, 0)) <= FMaxOutlinePoints) {
    // The linear advance is a 16.16 number of pixels at 1000 pixels per em. An advance of 600
    // pixels is stored as 39321600, which gives 600 and then 0.6 em.
    outline->Advance = double(face->glyph->linearHoriAdvance) / 65536.0 / 1000.0;
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    TDecomposer d{outline.get(), {}, false};
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &d) == 0) {
      d.Close();
    } else {
      // A failed decomposition may have left half a contour, so the points are dropped; the
      // advance stays.
      outline->Verbs.clear();
      outline->Points.clear();
    }
  }
  // The cache is counted in points, plus one per entry so that empty outlines weigh something too.
  // When the next outline would pass the limit, the whole cache is emptied; outlines already
  // handed out stay alive through their shared pointers.
  if (FCachedPoints + outline->Points.size() + 1 > FMaxCachedPoints) {
    FOutlines.clear();
    FCachedPoints = 0;
  }
  FCachedPoints += outline->Points.size() + 1;
  FOutlines.emplace(glyph, outline);
  return outline;
}

// Renders the glyph as an 8-bit coverage bitmap under the 2x2 matrix m, which takes em units to
// pixels with y down. Returns null when the matrix is unusable, the glyph can't be rendered or the
// bitmap would be wider or higher than maxSide; nulls are not cached.
std::shared_ptr<const TPDFGlyphMask> TPDFGlyphSource::Mask(uint32_t glyph, const double m[4], int32_t subX,
                                                           int32_t subY, int32_t maxSide) const {
  int32_t q[4];
  for (int i = 0; i < 4; ++i) {
    // Checked before rounding, because lround has no defined result for NaN or for values out of
    // range.
    if (!std::isfinite(m[i]) || std::fabs(m[i]) > double(maxSide) * 4) return nullptr;
    q[i] = int32_t(std::lround(m[i] * 64));
  }
  // The matrix is rounded to 1/64, and the rendering below also starts from the rounded values.
  // Matrices that round alike therefore share one mask, and its pixels don't depend on which
  // caller came first.
  const TMaskKey key{{q[0], q[1], q[2], q[3]}, glyph, subX, subY};
  std::lock_guard guard(FLock);
  auto it = FMasks.find(key);
  if (it != FMasks.end()) return it->second;
  FT_Face face = FFace->Face;
  FT_Matrix matrix;
  // FreeType's space has y up; the face is sized at 1000 pixels per em.
  matrix.xx = FT_Fixed(std::lround(q[0] / 64.0 / 1000.0 * 65536.0));
  // The PDF matrix acts on row vectors and FreeType's on column vectors, so the off-diagonal
  // elements change places; the y row is negated to turn y up. For m[0] = 12, q[0] is 768 and xx
  // is 786, a scale of about 0.012, which shrinks the 1000-pixel em to 12 pixels.
  matrix.xy = FT_Fixed(std::lround(q[2] / 64.0 / 1000.0 * 65536.0));
  matrix.yx = FT_Fixed(std::lround(-q[1] / 64.0 / 1000.0 * 65536.0));
  matrix.yy = FT_Fixed(std::lround(-q[3] / 64.0 / 1000.0 * 65536.0));
  // The offsets count quarter pixels: 16 of FreeType's 64 units per pixel. A subX of 3 shifts the
  // glyph by 48 units, or 0.75 pixel.
  FT_Vector delta{FT_Pos(subX * 16), FT_Pos(-subY * 16)};
  FT_Set_Transform(face, &matrix, &delta);
  std::shared_ptr<TPDFGlyphMask> mask;
  if (FT_Load_Glyph(face, FT_UInt(glyph), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      face->glyph->format == FT_GLYPH_FORMAT_OUTLINE &&
      size_t(std::max<int>(face->glyph->outline.n_points, 0)) <= FMaxOutlinePoints) {
    // The control box encloses all points of the transformed outline, so it is never smaller than
    // the true bounds. Testing it first keeps an oversized bitmap from being allocated.
    const FT_BBox box = [&] {
      FT_BBox b;
      FT_Outline_Get_CBox(&face->glyph->outline, &b);
      return b;
    }();
    if ((box.xMax - box.xMin) / 64 <= maxSide && (box.yMax - box.yMin) / 64 <= maxSide &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0 &&
        face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
      const FT_Bitmap& bitmap = face->glyph->bitmap;
      mask = std::make_shared<TPDFGlyphMask>();
      mask->Left = face->glyph->bitmap_left;
      // FreeType gives the height of the top row above the baseline, while the mask counts y
      // downwards: a bitmap_top of 9 becomes -9.
      mask->Top = -face->glyph->bitmap_top;
      mask->Width = int32_t(bitmap.width);
      mask->Height = int32_t(bitmap.rows);
      mask->Coverage.resize(size_t(mask->Width) * size_t(mask->Height));
      for (int32_t y = 0; y < mask->Height; ++y) {
        // With a negative pitch the bottom row is stored first, so the rows are read from the far
        // end. Copying Width bytes per row leaves out any padding.
        const uint8_t* row = bitmap.pitch >= 0 ? bitmap.buffer + ptrdiff_t(y) * bitmap.pitch
                                               : bitmap.buffer + ptrdiff_t(mask->Height - 1 - y) * -bitmap.pitch;
        std::copy(row, row + mask->Width, mask->Coverage.begin() + ptrdiff_t(y) * mask->Width);
      }
    }
  }
  // The transform is a setting of the shared face. Outline loads glyphs from the same face, so it
  // must be reset before the lock is released, whether or not rendering worked.
  FT_Set_Transform(face, nullptr, nullptr);
  if (!mask) return nullptr;
  // Counted in bytes, with 64 added per entry so that small or empty masks also use up the budget.
  // The limit is four times the number set for outline points.
  if (FCachedMaskBytes + mask->Coverage.size() + 64 > FMaxCachedPoints * 4) {
    FMasks.clear();
    FCachedMaskBytes = 0;
  }
  FCachedMaskBytes += mask->Coverage.size() + 64;
  FMasks.emplace(key, mask);
  return mask;
}

size_t TPDFGlyphSource::TMaskKeyHash::operator()(const TMaskKey& key) const noexcept {
  // FNV-1a over the fields.
  uint64_t h = 14695981039346656037ull;
  // Takes the value byte by byte, lowest first, so the hash does not depend on the machine's byte
  // order.
  auto mix = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  };
  for (int32_t m : key.Matrix) mix(uint32_t(m));
  mix(key.Glyph);
  mix(uint32_t(key.SubX));
  mix(uint32_t(key.SubY));
  return size_t(h);
}

// --- Registration data ----------------------------------------------------------------------

TPDFFontRegistrationData TPDFFontRegistrationData::Create(const QString& name, int32_t weight, bool italic,
                                                          uint8_t pitchAndFamily, bool useEmbeddedEncoding,
                                                          std::shared_ptr<TPDFFontCustomRegistrator> registrator,
                                                          bool isType3Font) {
  TPDFFontRegistrationData d;
  d.IsType3Font = isType3Font;
  d.Italic = italic;
  d.Name = name;
  d.PitchAndFamily = pitchAndFamily;
  d.Registrator = std::move(registrator);
  d.UseEmbeddedEncoding = useEmbeddedEncoding;
  d.Weight = weight;
  return d;
}

// --- Registrators ---------------------------------------------------------------------------

namespace {

// Gives null both for a font without a facade and for a facade of another type, so callers test
// the result.
const TPDFFontProgramFacade* FacadeOf(const TPDFCustomFont& font) {
  return dynamic_cast<const TPDFFontProgramFacade*>(font.FontProgramFacade());
}

}  // namespace

// Picks the registrator by the kind of the embedded program. Null means the font has no program
// facade, and callers then build the registration data from the font's own properties.
std::shared_ptr<TPDFFontCustomRegistrator> TPDFFontCustomRegistrator::CreateRegistrator(const TPDFCustomFont& font) {
  const TPDFFontProgramFacade* facade = FacadeOf(font);
  if (!facade) return nullptr;
  switch (facade->Kind()) {
    case TPDFFontProgramKind::pkTrueType:
      return std::make_shared<TPDFTrueTypeFontRegistrator>(font);
    case TPDFFontProgramKind::pkType1:
      return std::make_shared<TPDFType1FontRegistrator>(font);
    case TPDFFontProgramKind::pkCFF:
      return std::make_shared<TPDFOpenTypeFontRegistrator>(font);
    case TPDFFontProgramKind::pkNone:
      break;
  }
  // The kind is pkNone here. The OpenType registrator takes data only from a CFF program, so it
  // stays empty, its registration fails and it only serves to choose the substitute.
  if (!dynamic_cast<const TPDFTrueTypeFont*>(&font) && !dynamic_cast<const TPDFCIDType2Font*>(&font))
    return std::make_shared<TPDFOpenTypeFontRegistrator>(font);
  // A TrueType font without a program: registering fails, the substitute draws.
  return std::make_shared<TPDFTrueTypeFontRegistrator>(font, std::vector<uint8_t>());
}

// An empty name from DoRegister means the program could not be opened. On success the data carries
// this registrator, which owns the glyph source, so the object must already be held by a
// shared_ptr, as CreateRegistrator arranges. Italic and pitch are left unset, since the embedded
// glyphs already have their shape.
TPDFFontRegistrationData TPDFFontCustomRegistrator::Register() {
  const QString name = DoRegister();
  if (!name.isEmpty())
    return TPDFFontRegistrationData::Create(name, FFont->Weight(), false, 0, true, shared_from_this(), false);
  return CreateSubstituteFontData();
}

// The null registrator is what later sends TPDFRegisteredFont to the system fonts.
TPDFFontRegistrationData TPDFFontCustomRegistrator::CreateSubstituteFontData() const {
  return TPDFFontRegistrationData::Create(FFont->Name(), FFont->Weight(), FFont->Italic(), FFont->PitchAndFamily(),
                                          false, nullptr, false);
}

// Open takes its own copy of the bytes, so FFontFileData is still there afterwards.
QString TPDFFontInMemoryRegistrator::DoRegister() {
  if (FFontFileData.empty()) return QString();
  FSource = TPDFGlyphSource::Open(FFontFileData);
  return FSource ? FFont->UniqueName() : QString();
}

// Bytes are taken only from a program of the matching kind; otherwise the data stays empty and
// DoRegister fails.
TPDFTrueTypeFontRegistrator::TPDFTrueTypeFontRegistrator(const TPDFCustomFont& font)
    : TPDFFontInMemoryRegistrator(font, {}) {
  if (const TPDFFontProgramFacade* facade = FacadeOf(font); facade && facade->Kind() == TPDFFontProgramKind::pkTrueType)
    FFontFileData = facade->ProgramData();
}

TPDFFontRegistrationData TPDFTrueTypeFontRegistrator::CreateSubstituteFontData() const {
  const TPDFSubstituteFontParameters p = PDFGetSubstituteFontParameters(*FFont, true);
  uint8_t pitchAndFamily = FFont->PitchAndFamily();
  // Sets the two pitch bits to 1, the value that PDFOpenSubstituteGlyphSource tests for a
  // fixed-pitch font; the upper bits stay. For example, 0x32 becomes 0x31.
  if (p.Name == QLatin1String("LucidaConsole") || p.Name == QLatin1String("Lucida Console"))
    pitchAndFamily = uint8_t((pitchAndFamily & ~0x03) | 0x01);
  return TPDFFontRegistrationData::Create(p.Name, p.Weight, p.Italic, pitchAndFamily, false, nullptr, false);
}

TPDFOpenTypeFontRegistrator::TPDFOpenTypeFontRegistrator(const TPDFCustomFont& font)
    : TPDFFontInMemoryRegistrator(font, {}) {
  if (const TPDFFontProgramFacade* facade = FacadeOf(font); facade && facade->Kind() == TPDFFontProgramKind::pkCFF)
    FFontFileData = facade->ProgramData();
}

// Tries the CFF program as it is, and only if FreeType refuses it builds an OpenType file around
// it and tries again.
QString TPDFOpenTypeFontRegistrator::DoRegister() {
  if (FFontFileData.empty()) return QString();
  FSource = TPDFGlyphSource::Open(FFontFileData);
  if (!FSource) {
    std::vector<uint8_t> wrapped = TPDFOpenTypeFontCreator::GetFontFileData(*FFont);
    if (!wrapped.empty()) FSource = TPDFGlyphSource::Open(std::move(wrapped));
  }
  return FSource ? FFont->UniqueName() : QString();
}

TPDFFontRegistrationData TPDFOpenTypeFontRegistrator::CreateSubstituteFontData() const {
  const TPDFSubstituteFontParameters p = PDFGetSubstituteFontParameters(*FFont, false);
  return TPDFFontRegistrationData::Create(p.Name, p.Weight, p.Italic, FFont->PitchAndFamily(), false, nullptr, false);
}

TPDFType1FontRegistrator::TPDFType1FontRegistrator(const TPDFCustomFont& font) : TPDFFontInMemoryRegistrator(font, {}) {
  if (const TPDFFontProgramFacade* facade = FacadeOf(font); facade && facade->Kind() == TPDFFontProgramKind::pkType1)
    FFontFileData = facade->ProgramData();
}

std::vector<uint8_t> TPDFOpenTypeFontCreator::GetFontFileData(const TPDFCustomFont& font) {
  const auto* cff = dynamic_cast<const TPDFCFFFontProgramFacade*>(font.FontProgramFacade());
  if (!cff) return {};
  // Building the file may throw on a damaged program. The error becomes an empty result, which
  // DoRegister treats as a failed registration, so the text is drawn with a substitute.
  try {
    std::unique_ptr<TFontFile> file = TFontFileHelper::CreateOpenTypeFile(*cff, font);
    return file ? file->GetData() : std::vector<uint8_t>();
  } catch (const std::exception&) {
    return {};
  }
}

TPDFSubstituteFontParameters PDFGetSubstituteFontParameters(const TPDFCustomFont& font, bool rejectSymbol) {
  const TPDFSubstituteRequest infos = TPDFGDIFontSubstitutionHelper::GetFamilyInfos(font);
  TPDFSubstituteFontParameters p;
  p.Name = infos.Family;
  p.Weight = infos.Weight;
  p.Italic = infos.Italic;
  // A TrueType "Symbol" font shows Unicode symbols: a general family draws them.
  if (rejectSymbol && TFontFamilyInfos::GetNormalizedFontFamily(font.Name()) == QLatin1String("symbol"))
    p.Name = QStringLiteral("DejaVu Sans");
  return p;
}

// --- Substitutes ----------------------------------------------------------------------------

std::shared_ptr<TPDFGlyphSource> PDFOpenSubstituteGlyphSource(const TPDFFontRegistrationData& data,
                                                              const TPDFCustomFont* font) {
  // Built once, on the first call, and kept for the life of the process.
  static const TFontFamilyInfos* families = new TFontFamilyInfos();
  const QString actual = TPdfSystemFontNamesHolder::GetActualFontName(data.Name);
  TPDFSubstituteRequest request;
  // A name that the system font names resolve to another one, or that is itself an installed
  // family, is used directly. Other names go through the substitution helper, which also gets the
  // style and the pitch and family bits.
  if (actual != data.Name || families->Contains(data.Name)) {
    request.Family = actual;
    request.Weight = data.Weight;
    request.Italic = data.Italic;
  } else {
    request = TPDFGDIFontSubstitutionHelper::GetFamilyInfos(data.Name, data.Weight, data.Italic,
                                                          (data.PitchAndFamily & 0x03) == 1,
                                                          (data.PitchAndFamily & 0xF0) == 0x10);
  }
  // A fixed-pitch font whose family is not installed takes a monospaced one.
  if ((data.PitchAndFamily & 0x03) == 1 && !families->Contains(request.Family))
    request.Family = QStringLiteral("monospace");
  // The language comes only from the font itself; without a font the request keeps its default.
  if (font) request.Lang = TPDFGDIFontSubstitutionHelper::GetFamilyInfos(*font).Lang;
  const TPDFFontSubstitute substitute = TPDFGDIFontSubstitutionHelper::FindSubstitute(request);
  if (!substitute.IsValid()) return nullptr;
  return TPDFGlyphSource::OpenFile(substitute.File, substitute.Index);
}

// --- Drawable font --------------------------------------------------------------------------

TPDFRegisteredFont::TPDFRegisteredFont(const TPDFCustomFont& font, TPDFFontRegistrationData data)
    : FFont(&font), FData(std::move(data)) {
  // A Type 3 font keeps a null source, because its glyphs are content streams and not outlines
  // from a font file. The source is also null when no substitute is found. FFont is a plain
  // pointer, so the font must outlive this object's use of it.
  if (FData.Registrator)
    FSource = FData.Registrator->GlyphSource();
  else if (!FData.IsType3Font)
    FSource = PDFOpenSubstituteGlyphSource(FData, &font);
}


// Gives one glyph index per code, in the same order, with 0 where nothing fits. An embedded
// program is addressed through its own names, CIDs or encoding; a substitute has different glyph
// numbers, so it is searched by name and by Unicode.
std::vector<uint32_t> TPDFRegisteredFont::GlyphIndices(const std::vector<uint32_t>& codes,
                                                       const std::vector<std::vector<uint8_t>>& bytes) const {
  std::vector<uint32_t> glyphs(codes.size(), 0);
  if (!FSource) return glyphs;
  const TPDFFontProgramFacade* facade = FacadeOf(*FFont);
  const auto* composite = dynamic_cast<const TPDFType0Font*>(FFont);
  const auto* simpleMapping =
      facade ? dynamic_cast<const TPDFSimpleFontCodePointMapping*>(facade->Mapping()) : nullptr;
  if (!IsSubstitute() && facade) {
    if (!composite && facade->Kind() == TPDFFontProgramKind::pkType1 && simpleMapping) {
      for (size_t i = 0; i < codes.size(); ++i) glyphs[i] = FSource->GlyphByName(simpleMapping->GlyphName(uint8_t(codes[i])));
      return glyphs;
    }
    // With no CIDToGIDMap the codes are CIDs, and the program's own charset says which glyph each
    // one means.
    if (composite && FSource->IsCIDKeyed() && composite->CIDToGIDMap().empty()) {
      for (size_t i = 0; i < codes.size(); ++i) glyphs[i] = FSource->GlyphByCID(codes[i]);
      return glyphs;
    }
    glyphs = codes;
    // Rewrites the codes in place. When it returns false the values are not glyph indices yet, and
    // the face's character map has to resolve them.
    if (!facade->UpdateCodePoints(glyphs, FData.UseEmbeddedEncoding)) {
      for (uint32_t& g : glyphs) g = FSource->GlyphByUnicode(g);
    }
    // A damaged map or encoding can name glyphs the program doesn't have; these become glyph 0.
    for (uint32_t& g : glyphs)
      if (g >= uint32_t(FSource->GlyphCount())) g = 0;
    return glyphs;
  }
  // A substitute: by glyph name, then by Unicode.
  if (!composite) {
    // A copy, because the loop still needs the raw codes for names and for the symbol range.
    // Without a facade the codes themselves serve as Unicode.
    std::vector<uint32_t> unicode = codes;
    if (facade) facade->UpdateCodePoints(unicode, false);
    for (size_t i = 0; i < codes.size(); ++i) {
      uint32_t g = simpleMapping ? FSource->GlyphByName(simpleMapping->GlyphName(uint8_t(codes[i]))) : 0;
      if (g == 0) g = FSource->GlyphByUnicode(unicode[i]);
      // Symbol fonts commonly place their characters in the private range at 0xF000, so code 0x41
      // is looked up as 0xF041.
      if (g == 0 && FFont->Symbolic()) g = FSource->GlyphByUnicode(0xF000u + (codes[i] & 0xFF));
      glyphs[i] = g;
    }
    return glyphs;
  }
  // A composite font's text: ToUnicode, else its collection's table.
  for (size_t i = 0; i < codes.size(); ++i) {
    static const std::vector<uint8_t> noBytes;
    const std::vector<uint8_t>& b = i < bytes.size() ? bytes[i] : noBytes;
    const QString text = PDFGetCodeText(*FFont, b, codes[i]);
    // Only the first code point counts: a code that stands for the two letters "fi" is drawn as
    // "f". A code without text keeps glyph 0.
    if (!text.isEmpty()) glyphs[i] = FSource->GlyphByUnicode(text.toUcs4().value(0));
  }
  return glyphs;
}

// --- Shown strings ---------------------------------------------------------------------

namespace {

// An affine map in doubles, (a b c d e f) as PDF writes it, applied to row vectors.
struct TAffine {
  double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
  static TAffine Of(const TPDFTransformationMatrix& m) {
    // A null matrix counts as the identity.
    if (m.IsNull()) return {};
    return {m.M11(), m.M12(), m.M21(), m.M22(), m.DX(), m.DY()};
  }
  // This map, then `next`.
  TAffine Then(const TAffine& n) const {
    // For row vectors the matrix applied first stands on the left. Scaling by 2 and then moving by
    // 10 in x gives A = 2 and E = 10, so x = 1 maps to 12; the other order would give 22.
    return {A * n.A + B * n.C, A * n.B + B * n.D, C * n.A + D * n.C, C * n.B + D * n.D, E * n.A + F * n.C + n.E,
            E * n.B + F * n.D + n.F};
  }
  void Map(double x, double y, double& ox, double& oy) const {
    ox = A * x + C * y + E;
    oy = B * x + D * y + F;
  }
};

// The verbs are copied unchanged, because an affine map turns lines into lines and cubics into
// cubics. What the target already holds is kept.
void AppendOutline(TPDFGlyphOutline& target, const TPDFGlyphOutline& outline, const TAffine& m) {
  target.Verbs.insert(target.Verbs.end(), outline.Verbs.begin(), outline.Verbs.end());
  for (const TPDFGlyphPoint& p : outline.Points) {
    TPDFGlyphPoint q;
    m.Map(p.X, p.Y, q.X, q.Y);
    target.Points.push_back(q);
  }
}

// The codes of the shown string: the byte of a simple font, the CID of a
// composite one (its code split again by the font's encoding).
std::vector<uint32_t> CodesOf(const TPDFCustomFont& font, const TPDFStringData& data) {
  const auto& bytes = data.CharCodes();
  std::vector<uint32_t> codes(bytes.size(), 0);
  std::vector<uint8_t> all;
  for (const auto& b : bytes) all.insert(all.end(), b.begin(), b.end());
  std::vector<TPDFGlyphCode> glyphs;
  std::vector<double> offsets;
  // The characters are joined and split again so that the font's encoding yields the codes. The
  // result is used only if it has as many codes as there are characters, since the other lists are
  // indexed by character.
  font.SplitString(all, {}, glyphs, offsets);
  if (glyphs.size() == bytes.size()) {
    for (size_t i = 0; i < glyphs.size(); ++i) codes[i] = glyphs[i].Code;
  } else {
    // Falls back to the last byte of each character: the bytes 0x01 0x41 give 0x41.
    for (size_t i = 0; i < bytes.size(); ++i) codes[i] = bytes[i].empty() ? 0 : bytes[i].back();
  }
  return codes;
}

}  // namespace

// Gives one entry per character, with a matrix that takes the glyph's em units through the text
// matrix. When the font has no glyph source the result is null and placed is empty. Glyph 0 is
// placed like the others, so the entries stay in step with the string.
std::shared_ptr<TPDFGlyphSource> PDFPlaceStringGlyphs(const TPDFCustomFont& font, const TPDFTextState& state,
                                                      const TPDFStringData& data,
                                                      std::vector<TPDFPlacedGlyph>& placed) {
  placed.clear();
  std::shared_ptr<const TPDFRegisteredFont> registered = TPDFFontDataStorage::Instance().Add(font);
  if (!registered || !registered->Source()) return nullptr;
  const std::vector<uint32_t> codes = CodesOf(font, data);
  const std::vector<uint32_t> glyphs = registered->GlyphIndices(codes, data.CharCodes());
  const TAffine tm = TAffine::Of(state.TextMatrix);
  const double size = state.FontSize, th = state.HorizontalScaling / 100.0, rise = state.Rise;
  const auto* composite = dynamic_cast<const TPDFType0Font*>(&font);
  const bool vertical = composite && font.IsVertical();
  double x = 0, y = 0;
  placed.reserve(glyphs.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    TAffine place;
    if (vertical) {
      // Upright glyphs, each hung from its position vector, going down.
      const TPDFCIDVerticalMetrics v = composite->GetVerticalMetrics(codes[i]);
      // The metrics are in thousandths of an em. With size 12, VX 500 and VY 880, the glyph's
      // origin moves 6 to the left and 10.56 down, which brings the position vector onto the pen.
      place = {size, 0, 0, size, -v.VX * 0.001 * size, y - v.VY * 0.001 * size + rise};
      // Word spacing belongs to the one-byte code 32; a two-byte code with the value 32 doesn't
      // get it.
      const bool space = data.CharCodes()[i].size() == 1 && data.CharCodes()[i][0] == 32;
      const double offset = i + 1 < data.FCommandData.FOffsets.size() ? data.FCommandData.FOffsets[i + 1] : 0.0;
      y -= -v.W1Y * 0.001 * size - size * offset * 0.001 + state.CharacterSpacing + (space ? state.WordSpacing : 0);
    } else {
      // Horizontal scaling stretches only the x axis of the glyph. The advances are added as they
      // are, so they must already be in scaled text units; a missing one counts as 0.
      place = {size * th, 0, 0, size, x, rise};
      x += i < data.FAdvances.size() ? data.FAdvances[i] : 0.0;
    }
    const TAffine m = place.Then(tm);
    placed.push_back({glyphs[i], m.A, m.B, m.C, m.D, m.E, m.F});
  }
  return registered->Source();
}

// Adds the string's outlines to userOutline without clearing it first. False means the font has no
// glyph source; a string of blanks returns true with a glyphCount of 0, since empty outlines are
// not counted.
bool PDFBuildStringOutline(const TPDFCustomFont& font, const TPDFTextState& state, const TPDFStringData& data,
                           TPDFGlyphOutline& userOutline, int32_t& glyphCount) {
  glyphCount = 0;
  std::vector<TPDFPlacedGlyph> placed;
  std::shared_ptr<TPDFGlyphSource> source = PDFPlaceStringGlyphs(font, state, data, placed);
  if (!source) return false;
  for (const TPDFPlacedGlyph& g : placed) {
    std::shared_ptr<const TPDFGlyphOutline> outline = source->Outline(g.Glyph);
    if (!outline || outline->IsEmpty()) continue;
    AppendOutline(userOutline, *outline, {g.A, g.B, g.C, g.D, g.E, g.F});
    ++glyphCount;
  }
  return true;
}

// --- Storage --------------------------------------------------------------------------------

class TPDFFontDataStorage::TListener : public IPDFFontListener {
 public:
  explicit TListener(TPDFFontDataStorage& owner) : FOwner(owner) {}
  // Delete still calls RemoveListener on the font, so this must come while the font object can be
  // used.
  void FontDestroyed(TPDFCustomFont* font) override { FOwner.Delete(font); }

 private:
  TPDFFontDataStorage& FOwner;
};

TPDFFontDataStorage::TPDFFontDataStorage() : FListener(std::make_unique<TListener>(*this)) {}

TPDFFontDataStorage& TPDFFontDataStorage::Instance() {
  // Never destroyed: fonts may go after the process's static objects.
  static TPDFFontDataStorage* storage = new TPDFFontDataStorage();
  return *storage;
}

// Returns the font's registration, creating it on first use. FDictionary finds entries by font
// address, and FQueue orders them from least to most recently used. The lock is held throughout,
// so a font is not registered twice at the same time. The returned pointer stays valid after the
// entry is evicted.
std::shared_ptr<const TPDFRegisteredFont> TPDFFontDataStorage::Add(const TPDFCustomFont& font) {
  std::lock_guard guard(FLock);
  auto it = FDictionary.find(&font);
  if (it != FDictionary.end()) {
    // Used again: the most recently used now.
    FQueue.splice(FQueue.end(), FQueue, it->second.Position);
    return it->second.Data;
  }
  TPDFFontRegistrationData data;
  std::shared_ptr<TPDFFontCustomRegistrator> registrator = TPDFFontCustomRegistrator::CreateRegistrator(font);
  if (registrator)
    data = registrator->Register();
  else
    data = TPDFFontRegistrationData::Create(font.Name(), font.Weight(), font.Italic(), font.PitchAndFamily(), false,
                                            nullptr, dynamic_cast<const TPDFType3Font*>(&font) != nullptr);
  // After a successful registration the data holds its own reference. Otherwise this frees the
  // registrator, with its copy of the program, before a substitute is opened.
  registrator.reset();
  auto prepared = std::make_shared<const TPDFRegisteredFont>(font, std::move(data));
  // A font that is going takes no listener: it is handed out, not kept.
  if (!const_cast<TPDFCustomFont&>(font).AddListener(FListener.get())) return prepared;
  // Evicts from the front until there is room for one more. The listener is removed first, so a
  // font without an entry no longer reports to the storage.
  while (int32_t(FQueue.size()) >= Capacity) {
    const TPDFCustomFont* oldest = FQueue.front();
    const_cast<TPDFCustomFont*>(oldest)->RemoveListener(FListener.get());
    auto old = FDictionary.find(oldest);
    if (old != FDictionary.end())
      Forget(old);
    else
      FQueue.pop_front();
  }
  TEntry entry;
  entry.Data = prepared;
  entry.Owner = font.GetRepository();
  // List iterators survive splices and the removal of other elements, so the stored position stays
  // usable until this entry is erased.
  entry.Position = FQueue.insert(FQueue.end(), &font);
  FDictionary.emplace(&font, std::move(entry));
  return prepared;
}

// The queue goes first, because its position is read from the entry that the second line destroys.
// The caller holds the lock, removes the listener itself and must not use the iterator afterwards.
void TPDFFontDataStorage::Forget(std::unordered_map<const TPDFCustomFont*, TEntry>::iterator it) {
  FQueue.erase(it->second.Position);
  FDictionary.erase(it);
}

void TPDFFontDataStorage::Delete(const TPDFCustomFont* font) {
  // Declared before the guard, so it is destroyed after the lock is released. If this was the last
  // reference, the glyph source is then freed without holding up other threads.
  std::shared_ptr<const TPDFRegisteredFont> gone;
  std::lock_guard guard(FLock);
  auto it = FDictionary.find(font);
  if (it == FDictionary.end()) return;
  gone = std::move(it->second.Data);
  Forget(it);
  const_cast<TPDFCustomFont*>(font)->RemoveListener(FListener.get());
}

void TPDFFontDataStorage::Clear() {
  std::lock_guard guard(FLock);
  for (auto& [font, entry] : FDictionary) const_cast<TPDFCustomFont*>(font)->RemoveListener(FListener.get());
  FDictionary.clear();
  FQueue.clear();
}

// Drops only the fonts that belonged to the given repository when they were added.
void TPDFFontDataStorage::Clear(const TPDFDocumentRepository* repository) {
  std::lock_guard guard(FLock);
  for (auto it = FDictionary.begin(); it != FDictionary.end();) {
    // Taken before Forget erases the current entry, which makes its iterator invalid; the others
    // stay valid.
    auto next = std::next(it);
    if (it->second.Owner == repository) {
      const_cast<TPDFCustomFont*>(it->first)->RemoveListener(FListener.get());
      Forget(it);
    }
    it = next;
  }
}

int32_t TPDFFontDataStorage::Count() const {
  std::lock_guard guard(FLock);
  return int32_t(FDictionary.size());
}

// Only looks: unlike Add, it does not make the font the most recently used.
bool TPDFFontDataStorage::Contains(const TPDFCustomFont* font) const {
  std::lock_guard guard(FLock);
  return FDictionary.count(font) != 0;
}

// --- Font provider --------------------------------------------------------------------------

TPDFFontRegistrationData TPDFFontProvider::CreateSubstituteFontData(const TPDFCustomFont& font) {
  // The registrator is created only to choose the substitute by its rules. The embedded program is
  // not opened, and nothing enters the storage.
  std::shared_ptr<TPDFFontCustomRegistrator> registrator = TPDFFontCustomRegistrator::CreateRegistrator(font);
  if (registrator) return registrator->CreateSubstituteFontData();
  return TPDFFontRegistrationData::Create(font.Name(), font.Weight(), font.Italic(), font.PitchAndFamily(), false,
                                          nullptr, dynamic_cast<const TPDFType3Font*>(&font) != nullptr);
}

}  // namespace pdf

/*
 * Parses a bare CFF font into a program object, maps character codes to glyphs through it, and
 * writes it back either in full or as a glyph subset. Reading goes through one seekable reader:
 * the leading INDEXes in file order, then the Top DICT entries, which jump to the data they point
 * at. Charset and FDSelect are held back until the glyph count is known. Writing collects DICT
 * entries and data blocks first, moves the blocks until offsets and their encoded sizes agree, and
 * then emits the bytes. Subsetting joins both halves: parse, blank the unwanted charstrings,
 * write. Damaged input is reported by exceptions, so callers must be ready for them.
 */
#include "fonts/cff_program.h"

#include "fonts/cff_tables.h"
#include "fonts/font_file_glyf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pdf {

namespace {

// Top DICT, Private DICT and font DICT operator codes (two-byte: 1200 + b1).
enum : int32_t {
  // An escaped operator (byte 12, then b1) becomes 1200 + b1, so 12 30 is kROS = 1230 and cannot
  // collide with a one-byte code. The parser's entries and the writers share this numbering.
  kVersion = 0, kNotice = 1, kFullName = 2, kFamilyName = 3, kWeight = 4, kFontBBox = 5, kBlueValues = 6,
  kOtherBlues = 7, kFamilyBlues = 8, kFamilyOtherBlues = 9, kStdHW = 10, kStdVW = 11, kUniqueID = 13, kXUID = 14,
  kCharset = 15, kEncoding = 16, kCharStrings = 17, kPrivate = 18, kSubrs = 19, kDefaultWidthX = 20,
  kNominalWidthX = 21, kCopyright = 1200, kIsFixedPitch = 1201, kItalicAngle = 1202, kUnderlinePosition = 1203,
  kUnderlineThickness = 1204, kPaintType = 1205, kCharstringType = 1206, kFontMatrix = 1207, kStrokeWidth = 1208,
  kBlueScale = 1209, kBlueShift = 1210, kBlueFuzz = 1211, kStemSnapH = 1212, kStemSnapV = 1213, kForceBold = 1214,
  kForceBoldThreshold = 1215, kLanguageGroup = 1217, kExpansionFactor = 1218, kPostScript = 1221,
  kBaseFontName = 1222, kBaseFontBlend = 1223, kROS = 1230, kCIDFontVersion = 1231, kCIDCount = 1234,
  kUIDBase = 1235, kFDArray = 1236, kFDSelect = 1237, kFontName = 1238
};

using TOperands = std::vector<double>;

// Takes the first operand and ignores further ones; an entry without operands is a format error.
double First(const TOperands& o) {
  if (o.empty()) CFFRaiseFormatError();
  return o[0];
}
// Stricter than First: exactly one finite operand. The clamp comes before the cast because
// converting an out-of-range double to int32_t is undefined; fractions are cut toward zero.
int32_t Integer(const TOperands& o) {
  if (o.size() != 1 || !std::isfinite(o[0])) CFFRaiseFormatError();
  return int32_t(std::clamp(o[0], -2147483648.0, 2147483647.0));
}
// True just for a value that converts to 1; 0 and 2 both give false.
bool Boolean(const TOperands& o) { return Integer(o) == 1; }
// Undoes the delta coding of alignment zones, where each number is relative to the one before it.
// Operands -15 15 700 12 give the zones (-15, 0) and (700, 712). An odd operand at the end has no
// partner and is dropped. ZoneOperands is the inverse.
TType1FontGlyphZones Zones(const TOperands& o) {
  TType1FontGlyphZones z;
  double running = 0;
  for (size_t i = 0; i + 1 < o.size(); i += 2) {
    const double bottom = running + o[i];
    const double top = bottom + o[i + 1];
    z.push_back({bottom, top});
    running = top;
  }
  return z;
}
// Running sum over delta-coded values: 80 10 5 becomes 80, 90, 95. DeltaOperands is the inverse.
std::vector<double> Deltas(const TOperands& o) {
  std::vector<double> v;
  double running = 0;
  for (double d : o) v.push_back(running += d);
  return v;
}
// A wrong operand count gives a default rectangle instead of an error, so a bad box does not stop
// the parse.
TType1FontRect BBox(const TOperands& o) {
  if (o.size() != 4) return {};
  TType1FontRect r;
  r.Left = float(o[0]);
  r.Bottom = float(o[1]);
  r.Right = float(o[2]);
  r.Top = float(o[3]);
  return r;
}
// Like BBox, falls back to a default-constructed matrix when there are not exactly six operands.
TType1FontMatrix Matrix(const TOperands& o) {
  if (o.size() != 6) return {};
  return {float(o[0]), float(o[1]), float(o[2]), float(o[3]), float(o[4]), float(o[5])};
}
// An offset operand within the data.
int64_t Offset(const TOperands& o, const TCompactFontFormatReader& reader) {
  const int32_t v = Integer(o);
  // An offset equal to the data size is refused too, since at least one byte must be there to
  // read.
  if (v < 0 || v >= reader.Size()) throw EPDFAbortException();
  return v;
}

// Reads a Private DICT and the local subroutines it points to. The operands are the DICT size and
// then its absolute offset. When a code occurs twice, the later entry replaces the earlier one.
std::unique_ptr<TType1FontCompactFontPrivateData> ReadPrivateDict(TCompactFontFormatReader& reader,
                                                                   const TOperands& operands) {
  if (operands.size() != 2) CFFRaiseFormatError();
  const double size = operands[0], offset = operands[1];
  // Checked as doubles, before any cast. The condition is written as a negated "in range" test so
  // that a NaN operand fails it as well. A DICT that ends exactly at the end of the data is
  // accepted.
  if (!(size >= 0 && offset >= 0 && offset + size <= double(reader.Size()))) throw EPDFAbortException();
  // Kept for the Subrs entry, whose offset counts from the start of this DICT and not from the
  // start of the font.
  const int64_t start = int64_t(offset);
  reader.Seek(start);
  const TCFFBytes bytes = reader.ReadBytes(int64_t(size));
  auto p = std::make_unique<TType1FontCompactFontPrivateData>();
  for (const TCompactFontFormatDictEntry& e : CFFParseDict(bytes)) {
    const TOperands& o = e.Operands;
    switch (e.Code) {
      case kBlueValues: p->BlueValues = Zones(o); break;
      case kOtherBlues: p->OtherBlues = Zones(o); break;
      case kFamilyBlues: p->FamilyBlues = Zones(o); break;
      case kFamilyOtherBlues: p->FamilyOtherBlues = Zones(o); break;
      case kStdHW: p->StdHW = First(o); break;
      case kStdVW: p->StdVW = First(o); break;
      case kDefaultWidthX: p->DefaultWidthX = First(o); break;
      case kNominalWidthX: p->NominalWidthX = First(o); break;
      case kBlueScale: p->BlueScale = First(o); break;
      case kBlueShift: p->BlueShift = First(o); break;
      case kBlueFuzz: p->BlueFuzz = Integer(o); break;
      case kStemSnapH: p->StemSnapH = Deltas(o); break;
      case kStemSnapV: p->StemSnapV = Deltas(o); break;
      case kForceBold: p->ForceBold = Boolean(o); break;
      case kForceBoldThreshold: p->ForceBoldThreshold = First(o); break;
      case kLanguageGroup: p->LanguageGroup = Integer(o); break;
      case kExpansionFactor: p->ExpansionFactor = First(o); break;
      case kSubrs: {
        const int32_t rel = Integer(o);
        // With the DICT at 1000 and an operand of 45, the subroutine INDEX is read at 1045. The
        // sum is made in 64 bits so that it cannot overflow.
        const int64_t at = start + int64_t(rel);
        if (rel < 0 || at >= reader.Size()) throw EPDFAbortException();
        // The position is put back after the detour, which leaves the reader at the end of the
        // DICT bytes whether or not there are subroutines.
        const int64_t back = reader.Position();
        reader.Seek(at);
        p->Subrs = CFFReadIndex(reader);
        reader.Seek(back);
        break;
      }
      default: break;
    }
  }
  return p;
}

// Builds one glyph group of a CID font from the bytes of its font DICT. The reader is needed as
// well because the Private data lies elsewhere in the font.
std::unique_ptr<TType1FontCIDGlyphGroupData> ReadFontDict(TCompactFontFormatReader& reader,
                                                          const TCompactFontFormatStringIndex& strings,
                                                          const TCFFBytes& bytes) {
  auto fd = std::make_unique<TType1FontCIDGlyphGroupData>();
  // Parsed outside the try block, so an exception from the DICT syntax itself goes on to the
  // caller.
  const std::vector<TCompactFontFormatDictEntry> entries = CFFParseDict(bytes);
  try {
    for (const TCompactFontFormatDictEntry& e : entries) {
      const TOperands& o = e.Operands;
      switch (e.Code) {
        case kUniqueID: fd->UniqueID = Integer(o); break;
        // The pointer is assigned after ReadPrivateDict has returned; if that throws, PrivateData
        // stays as it was and the entries after this one are skipped.
        case kPrivate: fd->PrivateData = ReadPrivateDict(reader, o); break;
        case kUnderlinePosition: fd->UnderlinePosition = First(o); break;
        case kUnderlineThickness: fd->UnderlineThickness = First(o); break;
        // The cast keeps the low eight bits of the operand.
        case kCharstringType: fd->FontType = uint8_t(Integer(o)); break;
        case kFontMatrix: fd->FontMatrix = Matrix(o); break;
        case kFontBBox: fd->FontBBox = BBox(o); break;
        case kCIDCount: fd->CIDCount = Integer(o); break;
        case kFontName: fd->CIDFontName = strings.GetString(o); break;
        default: break;
      }
    }
  } catch (const EPDFAbortException&) {
    // A damaged font DICT keeps what it has.
  }
  return fd;
}

// Applies one Top DICT entry to the program and may move the reader to data the entry refers to.
// Callers must therefore seek before they read again. Charset and FDSelect are not handled here,
// because Parse resolves them after the last entry.
void ApplyTopDict(TType1FontCompactFontProgram& program, TCompactFontFormatReader& reader,
                  const TCompactFontFormatDictEntry& e) {
  const TOperands& o = e.Operands;
  TCompactFontFormatStringIndex& strings = program.StringIndex();
  TType1FontInfo& info = *program.FontInfo();
  // Null for a program that is not CID-keyed; the CID entries below are then ignored.
  auto* cid = dynamic_cast<TType1FontCompactCIDFontProgram*>(&program);
  switch (e.Code) {
    case kVersion: info.Version = strings.GetString(o); break;
    case kNotice: info.Notice = strings.GetString(o); break;
    case kFullName: info.FullName = strings.GetString(o); break;
    case kFamilyName: info.FamilyName = strings.GetString(o); break;
    case kWeight: info.Weight = strings.GetString(o); break;
    case kCopyright: info.Copyright = strings.GetString(o); break;
    case kBaseFontName: info.BaseFontName = strings.GetString(o); break;
    case kIsFixedPitch: info.IsFixedPitch = Boolean(o); break;
    case kItalicAngle: info.ItalicAngle = First(o); break;
    case kUnderlinePosition: info.UnderlinePosition = First(o); break;
    case kUnderlineThickness: info.UnderlineThickness = First(o); break;
    case kFontBBox: program.SetFontBBox(BBox(o)); break;
    case kUniqueID: program.SetUniqueID(Integer(o)); break;
    case kXUID: {
      std::vector<int32_t> x;
      // Clamped one by one for the same reason as in Integer: the cast is defined just for values
      // that fit.
      for (double d : o) x.push_back(int32_t(std::clamp(d, -2147483648.0, 2147483647.0)));
      program.SetXUID(std::move(x));
      break;
    }
    case kPaintType: program.SetPaintType(uint8_t(Integer(o))); break;
    case kCharstringType: program.SetFontType(uint8_t(Integer(o))); break;
    case kFontMatrix:
      // The matrix belongs to the program (and is noted in the font information too).
      info.FontMatrix = Matrix(o);
      program.SetFontMatrix(Matrix(o));
      break;
    case kStrokeWidth: program.SetStrokeWidth(First(o)); break;
    case kPostScript: program.SetPostScript(strings.GetString(o)); break;
    case kBaseFontBlend: program.SetBaseFontBlend(Deltas(o)); break;
    case kFontName: program.SetCIDFontName(strings.GetString(o)); break;
    case kCharStrings: {
      reader.Seek(Offset(o, reader));
      program.SetCharStrings(CFFReadIndex(reader));
      break;
    }
    case kEncoding: {
      const int32_t v = Integer(o);
      // The values 0 and 1 name predefined encodings and are not offsets; other values must pass
      // the range check in Offset.
      if (v == 0)
        program.SetEncoding(std::make_unique<TType1FontPredefinedEncoding>(TType1FontPredefinedEncodingID::peStandardEncoding));
      else if (v == 1)
        program.SetEncoding(std::make_unique<TType1FontPredefinedEncoding>(TType1FontPredefinedEncodingID::peExpertEncoding));
      else {
        reader.Seek(Offset(o, reader));
        program.SetEncoding(TType1FontCustomEncoding::Parse(reader));
      }
      break;
    }
    case kPrivate: program.SetPrivateData(ReadPrivateDict(reader, o)); break;
    case kROS:
      if (cid) {
        if (o.size() == 3) {
          // The first two operands are string identifiers, limited to the 16-bit SID range before
          // the lookup.
          cid->Registry = strings.GetItem(int32_t(std::clamp(o[0], 0.0, 65535.0)));
          cid->Ordering = strings.GetItem(int32_t(std::clamp(o[1], 0.0, 65535.0)));
          cid->Supplement = o[2];
        } else {
          // With the wrong number of operands the three values are reset together, so no half-read
          // collection identity remains.
          cid->Registry.clear();
          cid->Ordering.clear();
          cid->Supplement = 0;
        }
      }
      break;
    case kCIDFontVersion:
      if (cid) cid->CIDFontVersion = First(o);
      break;
    case kCIDCount:
      if (cid) cid->CIDCount = Integer(o);
      break;
    case kUIDBase:
      if (cid) cid->UIDBase = Integer(o);
      break;
    case kFDArray:
      if (cid) {
        reader.Seek(Offset(o, reader));
        // The whole INDEX is taken out before the loop, because ReadFontDict moves the reader to
        // the Private data of the groups.
        const TCFFBytesList dicts = CFFReadIndex(reader);
        // Emptied first, so a repeated FDArray entry replaces the groups instead of adding to
        // them. The order of the groups matters: the glyph group selector refers to them by index.
        cid->GlyphGroupData.clear();
        for (const TCFFBytes& d : dicts) cid->GlyphGroupData.push_back(ReadFontDict(reader, strings, d));
      }
      break;
    default: break;
  }
}

}  // namespace

// --- Program ---------------------------------------------------------------------

TType1FontCompactFontProgram::TType1FontCompactFontProgram(uint8_t majorVersion, TCFFBytesList globalSubrs,
                                                           std::unique_ptr<TCompactFontFormatStringIndex> stringIndex,
                                                           std::string fontName, uint8_t minorVersion)
    : FCharset(std::make_unique<TType1FontPredefinedCharset>(TType1FontPredefinedCharsetID::pcISOAdobe)),
      FEncoding(std::make_unique<TType1FontPredefinedEncoding>(TType1FontPredefinedEncodingID::peStandardEncoding)),
      FGlobalSubrs(std::move(globalSubrs)),
      FMajorVersion(majorVersion),
      FMinorVersion(minorVersion),
      FStringIndex(stringIndex ? std::move(stringIndex) : std::make_unique<TCompactFontFormatStringIndex>()) {
  // These are the values a font has when its Top DICT says nothing. Parse overwrites those the
  // DICT names, and the writer leaves out a matrix equal to DefaultFontMatrix, so both directions
  // depend on the same default.
  FFontBBox = DefaultFontBBox();
  FFontName = std::move(fontName);
  FFontInfo = std::make_unique<TType1FontInfo>();
  FFontMatrix = DefaultFontMatrix();
}

TType1FontCompactFontProgram::~TType1FontCompactFontProgram() = default;

// Reads header, Name INDEX, Top DICT INDEX, String INDEX and Global Subr INDEX. They follow one
// another without offsets, so the order of these reads is fixed by the format. Exactly one font is
// accepted. The returned program has its charset, encoding and glyph data resolved.
TPDFRef<TType1FontCompactFontProgram> TType1FontCompactFontProgram::Parse(std::span<const uint8_t> data) {
  TCompactFontFormatReader reader(data);
  const uint8_t major = reader.ReadByte();
  const uint8_t minor = reader.ReadByte();
  const uint8_t headerSize = reader.ReadByte();
  if (reader.Truncated() || headerSize < 4) throw EPDFAbortException();
  // Jumps by the stated header size, not by the three bytes read, so a longer header is skipped
  // correctly.
  reader.Seek(headerSize);
  TCompactFontFormatNameIndex names(reader);
  if (names.ObjectCount() != 1) CFFRaiseFormatError();
  const TCFFBytesList topDicts = CFFReadIndex(reader);
  if (topDicts.size() != 1) throw EPDFAbortException();
  auto strings = std::make_unique<TCompactFontFormatStringIndex>(reader);
  TCFFBytesList globalSubrs = CFFReadIndex(reader);

  const std::vector<TCompactFontFormatDictEntry> entries = CFFParseDict(topDicts[0]);
  TPDFRef<TType1FontCompactFontProgram> program;
  // The class is decided before any entry is applied, from the first entry alone: CFF requires ROS
  // to lead the Top DICT of a CID-keyed font. An ROS found later does not change the class.
  if (!entries.empty() && entries[0].Code == kROS)
    program.Reset(new TType1FontCompactCIDFontProgram(major, std::move(globalSubrs), std::move(strings),
                                                      names.Strings()[0], minor));
  else
    program.Reset(new TType1FontCompactFontProgram(major, std::move(globalSubrs), std::move(strings),
                                                   names.Strings()[0], minor));
  // Both point into `entries`, which stays unchanged until they are used. If a code is repeated,
  // the last one counts.
  const TCompactFontFormatDictEntry* charset = nullptr;
  const TCompactFontFormatDictEntry* fdSelect = nullptr;
  for (const TCompactFontFormatDictEntry& e : entries) {
    if (e.Code == kCharset)
      charset = &e;
    else if (e.Code == kFDSelect)
      fdSelect = &e;
    else
      ApplyTopDict(*program, reader, e);
  }
  // Charset and FDSelect data carry no glyph count of their own, and their DICT entries may come
  // before CharStrings. Hence they are read here, after the loop.
  const int32_t glyphs = int32_t(program->CharStrings().size());
  if (charset) {
    const int32_t v = Integer(charset->Operands);
    // Small values select a predefined charset by its identifier; anything else is an offset.
    if (v >= 0 && v <= 2) {
      program->SetCharset(std::make_unique<TType1FontPredefinedCharset>(TType1FontPredefinedCharsetID(v)));
    } else {
      reader.Seek(Offset(charset->Operands, reader));
      // One less than the glyph count, because a charset leaves out glyph 0, which is .notdef by
      // definition.
      program->SetCharset(TType1FontCustomCharset::Parse(reader, glyphs - 1));
    }
  }
  if (fdSelect)
    if (auto* cid = dynamic_cast<TType1FontCompactCIDFontProgram*>(program.Get())) {
      reader.Seek(Offset(fdSelect->Operands, reader));
      cid->GlyphGroupSelector = TType1FontCIDGlyphGroupSelector::Parse(reader, glyphs);
    }
  return program;
}

// Name of a glyph through its charset SID and the string index. An empty result means there is no
// name: no charset, an index outside the charset, or a SID without a string.
std::string TType1FontCompactFontProgram::GlyphName(int32_t gid) const {
  if (gid == 0) return ".notdef";
  if (!FCharset || gid < 0) return {};
  const std::vector<uint16_t>& sids = FCharset->CachedGlyphSIDs();
  // The list starts with glyph 1, so glyph 3 reads sids[2] and a gid equal to the list size is
  // still valid.
  if (size_t(gid) > sids.size()) return {};
  try {
    return FStringIndex->GetItem(sids[size_t(gid) - 1]);
  } catch (const EPDFException&) {
    return {};
  }
}

// Maps the 256 codes of a simple font to glyphs. With the embedded encoding as base, the font's
// own table is taken and the differences are laid over it by name; otherwise each code's glyph
// name is looked up. Codes that nothing resolves stay 0, the .notdef glyph.
TType1CodeToGIDMapping TType1FontCompactFontProgram::GetSimpleMapping(const TType1SimpleEncoding& encoding) const {
  TType1CodeToGIDMapping map{};
  if (!FCharset) return map;
  const TCFFSIDToGIDMapping& sidToGid = FCharset->SIDToGIDMapping();
  // Goes from name to SID to glyph. It writes `gid` just on success, so a failed lookup leaves the
  // map entry of that code as it was.
  auto lookup = [&](const std::string& name, uint16_t& gid) {
    if (name.empty() || name == ".notdef") return false;
    const uint16_t sid = FStringIndex->TryGetSID(name);
    // SID 0 belongs to .notdef, so it can serve here as the "no such string" answer.
    if (sid == 0) return false;
    auto it = sidToGid.find(sid);
    if (it == sidToGid.end()) return false;
    gid = it->second;
    return true;
  };
  uint16_t gid = 0;
  if (encoding.ShouldUseEmbeddedFontEncoding) {
    if (FEncoding) map = FEncoding->GetCodeToGIDMapping(FCharset.get(), *FStringIndex);
    for (const auto& [code, name] : encoding.Differences)
      if (code >= 0 && code < 256 && lookup(name, gid)) map[size_t(code)] = gid;
  } else if (encoding.GlyphName) {
    for (int32_t code = 0; code < 256; ++code)
      if (lookup(encoding.GlyphName(code), gid)) map[size_t(code)] = gid;
  }
  return map;
}

// In a CID-keyed font the charset holds CIDs where other fonts hold SIDs, so the same table read
// here is the CID to glyph mapping.
TCFFSIDToGIDMapping TType1FontCompactCIDFontProgram::GetCompositeMapping() const {
  return FCharset ? FCharset->SIDToGIDMapping() : TCFFSIDToGIDMapping();
}

// --- Writers ---------------------------------------------------------------------

namespace {

// The tolerance is 1e-4 of the smaller magnitude, but at least 1e-4 absolute; values below 1 are
// thus compared absolutely. Against 0.001, a scale of 0.00048828125 is off by about 0.0005 and
// counts as different.
bool SameSingle(double a, double b) {
  return std::fabs(a - b) <= std::max(1e-4, 1e-4 * std::min(std::fabs(a), std::fabs(b)));
}
// The same scheme as SameSingle with 1e-12, for values kept in double precision.
bool SameDouble(double a, double b) {
  return std::fabs(a - b) <= std::max(1e-12, 1e-12 * std::min(std::fabs(a), std::fabs(b)));
}
bool SameMatrix(const TType1FontMatrix& a, const TType1FontMatrix& b) {
  return SameSingle(a.eM11, b.eM11) && SameSingle(a.eM12, b.eM12) && SameSingle(a.eM21, b.eM21) &&
         SameSingle(a.eM22, b.eM22) && SameSingle(a.eDx, b.eDx) && SameSingle(a.eDy, b.eDy);
}
// Tests whether the four edges are near zero, not whether the area is: a flat box away from the
// origin is not empty here.
bool EmptyRect(const TType1FontRect& r, double tolerance) {
  return std::fabs(r.Left) <= tolerance && std::fabs(r.Bottom) <= tolerance && std::fabs(r.Right) <= tolerance &&
         std::fabs(r.Top) <= tolerance;
}
// kType1InvalidNumber marks a value that was not set. Anything less than 1 away from it counts as
// unset, and the writers then leave the entry out.
bool ValidNumber(double v) { return std::fabs(v - kType1InvalidNumber) >= 1; }

// Turns zones back into deltas: (-15, 0) and (700, 712) give -15 15 700 12. Each bottom is
// relative to the previous top, as Zones expects.
TOperands ZoneOperands(const TType1FontGlyphZones& zones) {
  TOperands o;
  double previousTop = 0;
  for (const TType1FontGlyphZone& z : zones) {
    o.push_back(z.Bottom - previousTop);
    o.push_back(z.Top - z.Bottom);
    previousTop = z.Top;
  }
  return o;
}
// Differences between neighbours, the first one against 0: 80, 90, 95 gives 80 10 5.
TOperands DeltaOperands(const std::vector<double>& values) {
  TOperands o;
  double previous = 0;
  for (double v : values) {
    o.push_back(v - previous);
    previous = v;
  }
  return o;
}
TOperands MatrixOperands(const TType1FontMatrix& m) {
  return {double(m.eM11), double(m.eM12), double(m.eM21), double(m.eM22), double(m.eDx), double(m.eDy)};
}
TOperands RectOperands(const TType1FontRect& r) {
  return {double(r.Left), double(r.Bottom), double(r.Right), double(r.Top)};
}

// Must match what WriteEntry emits byte for byte, because offsets are computed from these sizes
// before anything is written.
int64_t EntrySize(const TCompactFontFormatDictEntry& e) {
  int64_t size = CFFDictOperatorSize(e.Code);
  for (double v : e.Operands) size += CFFDictNumberSize(v);
  return size;
}
// Operands go before their operator, which is the order a DICT is read in.
void WriteEntry(TCompactFontFormatWriter& w, const TCompactFontFormatDictEntry& e) {
  for (double v : e.Operands) CFFWriteDictNumber(w, v);
  CFFWriteDictOperator(w, e.Code);
}
TCFFBytes DictBytes(const std::vector<TCompactFontFormatDictEntry>& entries) {
  TCompactFontFormatWriter w;
  for (const auto& e : entries) WriteEntry(w, e);
  return std::move(w.Data());
}

}  // namespace

// Collects the entries of a Private DICT, leaving out values equal to the defaults a reader
// assumes, and settles the Subrs offset. The sizes are therefore final once the constructor is
// done, and Write just emits them.
TCompactFontFormatPrivateDictIndexWriter::TCompactFontFormatPrivateDictIndexWriter(const TType1FontPrivateData& p) {
  auto add = [&](int32_t code, TOperands o) { FOperators.push_back({code, std::move(o)}); };
  if (!p.BlueValues.empty()) add(kBlueValues, ZoneOperands(p.BlueValues));
  if (!p.OtherBlues.empty()) add(kOtherBlues, ZoneOperands(p.OtherBlues));
  if (!p.FamilyBlues.empty()) add(kFamilyBlues, ZoneOperands(p.FamilyBlues));
  if (!p.FamilyOtherBlues.empty()) add(kFamilyOtherBlues, ZoneOperands(p.FamilyOtherBlues));
  // The limit works out at 1e-16, far tighter than SameDouble, so even a tiny deviation from the
  // default BlueScale is written.
  if (std::fabs(p.BlueScale - 0.039625) > std::max(1e-16, 1e-16 * std::min(std::fabs(p.BlueScale), 0.039625)))
    add(kBlueScale, {p.BlueScale});
  if (!SameDouble(p.BlueShift, 7)) add(kBlueShift, {p.BlueShift});
  if (p.BlueFuzz != 1) add(kBlueFuzz, {double(p.BlueFuzz)});
  if (ValidNumber(p.StdHW)) add(kStdHW, {p.StdHW});
  if (ValidNumber(p.StdVW)) add(kStdVW, {p.StdVW});
  if (!p.StemSnapH.empty()) add(kStemSnapH, DeltaOperands(p.StemSnapH));
  if (!p.StemSnapV.empty()) add(kStemSnapV, DeltaOperands(p.StemSnapV));
  if (p.ForceBold) add(kForceBold, {1});
  if (ValidNumber(p.ForceBoldThreshold)) add(kForceBoldThreshold, {p.ForceBoldThreshold});
  // Language group, expansion factor, subroutines and widths exist just in the compact form of the
  // private data; for another kind they are skipped.
  if (auto* c = dynamic_cast<const TType1FontCompactFontPrivateData*>(&p)) {
    if (c->LanguageGroup != 0) add(kLanguageGroup, {double(c->LanguageGroup)});
    if (!SameDouble(c->ExpansionFactor, 0.06)) add(kExpansionFactor, {c->ExpansionFactor});
    if (!c->Subrs.empty()) {
      FSubrs = c->Subrs;
      // A placeholder, replaced below: the subroutines are written directly behind the DICT, so
      // their offset equals the DICT's own length.
      add(kSubrs, {0});
    }
    if (c->DefaultWidthX != 0) add(kDefaultWidthX, {c->DefaultWidthX});
    if (c->NominalWidthX != 0) add(kNominalWidthX, {c->NominalWidthX});
  }
  // The offset is part of the length it states, so it is recomputed until it no longer changes. If
  // the rest takes 107 bytes with the Subrs operator, a one-byte operand makes 108; in the
  // standard DICT encoding 108 needs two bytes, so the length becomes 109, and 109 also fits in
  // two.
  for (;;) {
    int64_t length = 0;
    for (const auto& e : FOperators) length += EntrySize(e);
    FDataLength = length;
    bool changed = false;
    for (auto& e : FOperators)
      if (e.Code == kSubrs && e.Operands[0] != double(length)) {
        e.Operands[0] = double(length);
        changed = true;
      }
    if (!changed) break;
  }
  FSubrsLength = FSubrs.empty() ? 0 : CFFIndexDataLength(FSubrs);
}

// Nothing may come between the DICT and the subroutines, since the Subrs operand was computed for
// that layout.
void TCompactFontFormatPrivateDictIndexWriter::Write(TCompactFontFormatWriter& w) const {
  for (const auto& e : FOperators) WriteEntry(w, e);
  if (!FSubrs.empty()) CFFWriteIndex(w, FSubrs);
}

TCFFBytes TCompactFontFormatPrivateDictIndexWriter::Bytes() const {
  TCompactFontFormatWriter w;
  Write(w);
  return std::move(w.Data());
}

namespace {

// A data block the Top DICT (or a font DICT) points to.
struct TBlock {
  // Complete bytes of the block; for a Private block this includes the subroutines behind the
  // DICT.
  TCFFBytes Data;
  int64_t Position = 0;
  int64_t PrivateSize = -1;  // a Private block: the DICT length (its size operand)
};

// An entry whose operands come from a block: the block's position (and for
// Private the DICT length first).
struct TTopEntry {
  TCompactFontFormatDictEntry Entry;
  // Index into the writer's block list; -1 means the operands in Entry are final.
  int32_t Block = -1;
};

// The entries of one font DICT. They are kept in this form, not as bytes, because the Private
// offset among them is known only after the blocks have been placed.
struct TFontDictPlan {
  std::vector<TTopEntry> Entries;
};

// Serialises one program in two stages: collect Top DICT entries and blocks, then find positions
// and write. An entry refers to a block by index, and its operands are filled in from the current
// position. The program is held by reference and must outlive the writer.
class TProgramWriter {
 public:
  TProgramWriter(const TType1FontCompactFontProgram& program, bool subsetWriter)
      : FProgram(program), FStrings(program.StringIndex()), FSubset(subsetWriter) {}
  TCFFBytes Write();

 private:
  void Add(int32_t code, TOperands operands) { FTop.push_back({{code, std::move(operands)}, -1}); }
  // Blocks are only appended, so a returned index stays valid, and the order of the calls is the
  // order in the output.
  int32_t AddBlock(TCFFBytes data, int64_t privateSize = -1) {
    FBlocks.push_back({std::move(data), 0, privateSize});
    return int32_t(FBlocks.size()) - 1;
  }
  void AddOffset(int32_t code, int32_t block) { FTop.push_back({{code, {}}, block}); }
  // An empty string gives no entry. Adding strings enlarges the String INDEX, so this has to
  // happen before the blocks are placed in Write.
  void AddString(int32_t code, const std::string& value) {
    if (!value.empty()) Add(code, {double(FStrings.GetOrAddSID(value))});
  }
  // Refreshes the operands that depend on block positions and can be repeated after the blocks
  // have moved. Private takes two operands, DICT length and then position; the others take the
  // position alone.
  void ResolveOperands(std::vector<TTopEntry>& entries) const {
    for (TTopEntry& e : entries) {
      if (e.Block < 0) continue;
      const TBlock& b = FBlocks[size_t(e.Block)];
      if (b.PrivateSize >= 0)
        e.Entry.Operands = {double(b.PrivateSize), double(b.Position)};
      else
        e.Entry.Operands = {double(b.Position)};
    }
  }
  // Encodes the font DICTs with the current Private positions. The result may change in size when
  // those offsets grow, so it is built again in each placement pass.
  TCFFBytes BuildFDArray() {
    TCFFBytesList dicts;
    for (TFontDictPlan& plan : FFontDicts) {
      ResolveOperands(plan.Entries);
      std::vector<TCompactFontFormatDictEntry> entries;
      for (const TTopEntry& e : plan.Entries) entries.push_back(e.Entry);
      dicts.push_back(DictBytes(entries));
    }
    TCompactFontFormatWriter w;
    CFFWriteIndex(w, dicts);
    return std::move(w.Data());
  }

  const TType1FontCompactFontProgram& FProgram;
  // Also, the program passed in stays unchanged this way.
  TCompactFontFormatStringIndex FStrings;  // a copy: strings a DICT names are added here
  bool FSubset;
  std::vector<TTopEntry> FTop;
  std::vector<TBlock> FBlocks;  // in the order they are written
  std::vector<TFontDictPlan> FFontDicts;
  int32_t FFDArrayBlock = -1;
};

// The first part gathers entries in output order, the second part places the blocks, and the third
// part writes and checks the result.
TCFFBytes TProgramWriter::Write() {
  const TType1FontCompactFontProgram& p = FProgram;
  const TType1FontInfo& info = *p.FontInfo();
  auto* cid = dynamic_cast<const TType1FontCompactCIDFontProgram*>(&p);
  if (cid) {
    // Has to be the first entry: Parse recognises a CID-keyed font by it.
    Add(kROS, {double(FStrings.GetOrAddSID(cid->Registry)), double(FStrings.GetOrAddSID(cid->Ordering)),
               cid->Supplement});
    if (cid->CIDFontVersion != 0) Add(kCIDFontVersion, {cid->CIDFontVersion});
    // 8720 is the count a reader assumes when the entry is missing, so it need not be written.
    if (cid->CIDCount != 8720) Add(kCIDCount, {double(cid->CIDCount)});
    if (ValidNumber(cid->UIDBase)) Add(kUIDBase, {double(cid->UIDBase)});
    if (cid->GlyphGroupSelector) {
      TCompactFontFormatWriter w;
      cid->GlyphGroupSelector->Write(w);
      AddOffset(kFDSelect, AddBlock(std::move(w.Data())));
    }
    // The subset writer emits the FDArray even when there are no groups.
    if (!cid->GlyphGroupData.empty() || FSubset) {
      // Reserved empty to fix its place ahead of the Private blocks of the groups; the contents
      // need their positions and come in the placement loop.
      FFDArrayBlock = AddBlock({});
      AddOffset(kFDArray, FFDArrayBlock);
      for (const auto& fd : cid->GlyphGroupData) {
        TFontDictPlan plan;
        auto add = [&](int32_t code, TOperands o) { plan.Entries.push_back({{code, std::move(o)}, -1}); };
        if (!SameDouble(fd->UnderlinePosition, -100)) add(kUnderlinePosition, {fd->UnderlinePosition});
        if (!SameDouble(fd->UnderlineThickness, 50)) add(kUnderlineThickness, {fd->UnderlineThickness});
        if (!(fd->FontBBox == TType1FontRect{})) add(kFontBBox, RectOperands(fd->FontBBox));
        if (fd->FontType != 2) add(kCharstringType, {double(fd->FontType)});
        if (!SameMatrix(fd->FontMatrix, TType1FontCompactFontProgram::DefaultFontMatrix()))
          add(kFontMatrix, MatrixOperands(fd->FontMatrix));
        if (fd->UniqueID != 0) add(kUniqueID, {double(fd->UniqueID)});
        if (fd->PrivateData) {
          TCompactFontFormatPrivateDictIndexWriter pw(*fd->PrivateData);
          // The block holds DICT and subroutines, but the size operand covers the DICT alone,
          // hence the separate length.
          const int32_t block = AddBlock(pw.Bytes(), pw.DataLength());
          plan.Entries.push_back({{kPrivate, {}}, block});
        }
        if (fd->CIDCount != 8720) add(kCIDCount, {double(fd->CIDCount)});
        if (!fd->CIDFontName.empty()) add(kFontName, {double(FStrings.GetOrAddSID(fd->CIDFontName))});
        FFontDicts.push_back(std::move(plan));
      }
    }
  }
  AddString(kVersion, info.Version);
  AddString(kNotice, info.Notice);
  AddString(kCopyright, info.Copyright);
  AddString(kFullName, info.FullName);
  AddString(kFamilyName, info.FamilyName);
  AddString(kWeight, info.Weight);
  if (info.IsFixedPitch) Add(kIsFixedPitch, {1});
  if (info.ItalicAngle != 0) Add(kItalicAngle, {info.ItalicAngle});
  if (info.UnderlinePosition != -100) Add(kUnderlinePosition, {info.UnderlinePosition});
  if (info.UnderlineThickness != 50) Add(kUnderlineThickness, {info.UnderlineThickness});
  if (p.FontType() != 2) Add(kCharstringType, {double(p.FontType())});
  // Both writers keep a matrix and a paint type that are not the defaults.
  if (!SameMatrix(p.FontMatrix(), TType1FontCompactFontProgram::DefaultFontMatrix()))
    Add(kFontMatrix, MatrixOperands(p.FontMatrix()));
  if (p.UniqueID() != 0) Add(kUniqueID, {double(p.UniqueID())});
  if (p.PaintType() != 0) Add(kPaintType, {double(p.PaintType())});
  // The subset writer drops a box just when its edges are exactly 0; the full writer also drops
  // one with edges within 0.001 of 0.
  if (!EmptyRect(p.FontBBox(), FSubset ? 0.0 : 0.001)) Add(kFontBBox, RectOperands(p.FontBBox()));
  if (p.StrokeWidth() != 0) Add(kStrokeWidth, {p.StrokeWidth()});
  if (!p.XUID().empty()) {
    TOperands o;
    for (int32_t x : p.XUID()) o.push_back(double(x));
    Add(kXUID, std::move(o));
  }
  if (p.Encoding() && !p.Encoding()->IsDefault()) {
    // A custom encoding is stored as a block and referred to by offset; the other kinds are given
    // by their number, without data.
    if (auto* custom = dynamic_cast<const TType1FontCustomEncoding*>(p.Encoding())) {
      TCompactFontFormatWriter w;
      custom->Write(w);
      AddOffset(kEncoding, AddBlock(std::move(w.Data())));
    } else {
      Add(kEncoding, {double(p.Encoding()->GetOffset())});
    }
  }
  if (p.Charset() && !p.Charset()->IsDefault()) {
    // Offset 0 alone does not decide, because a predefined charset may also have 0 as its
    // identifier. The type check keeps such a charset from being written as data.
    if (p.Charset()->Offset() == 0 && !dynamic_cast<const TType1FontPredefinedCharset*>(p.Charset())) {
      TCompactFontFormatWriter w;
      p.Charset()->Write(w);
      AddOffset(kCharset, AddBlock(std::move(w.Data())));
    } else {
      Add(kCharset, {double(p.Charset()->Offset())});
    }
  }
  auto addCharStrings = [&] {
    // The subset writer still writes an INDEX when there are no charstrings; the full writer
    // leaves the entry out.
    if (p.CharStrings().empty() && !FSubset) return;
    TCompactFontFormatWriter w;
    CFFWriteIndex(w, p.CharStrings());
    AddOffset(kCharStrings, AddBlock(std::move(w.Data())));
  };
  auto addPrivate = [&] {
    if (!p.PrivateData()) return;
    TCompactFontFormatPrivateDictIndexWriter pw(*p.PrivateData());
    AddOffset(kPrivate, AddBlock(pw.Bytes(), pw.DataLength()));
  };
  // The two writers differ in the order of these parts, which affects both the entries in the Top
  // DICT and the block layout.
  if (FSubset) {
    addPrivate();
    addCharStrings();
  } else {
    addCharStrings();
    addPrivate();
  }
  AddString(kPostScript, p.PostScript());
  AddString(kBaseFontName, info.BaseFontName);
  if (!p.BaseFontBlend().empty()) Add(kBaseFontBlend, DeltaOperands(p.BaseFontBlend()));
  AddString(kFontName, p.CIDFontName());

  // Place the blocks until the offsets (whose sizes depend on their values) settle.
  TCompactFontFormatNameIndex names;
  names.AddString(p.FontName());
  // Size of everything ahead of the blocks except the Top DICT contents. The 4 is the header
  // written below, and the 11 must match what CFFWriteIndex puts around a single item. No string
  // may be added after this line, or the length counted here is too small.
  const int64_t fixed = 4 + names.DataLength() + 11 + FStrings.DataLength() + CFFIndexDataLength(p.GlobalSubrs());
  // Moving a block can lengthen its offset operand, which moves the blocks again. With fixed =
  // 100, a Top DICT of 20 bytes and one offset still 0, the first block lands at 120; that operand
  // takes two bytes instead of one, the next pass gives 121, and a third pass changes nothing.
  for (int pass = 0; pass < 64; ++pass) {
    if (FFDArrayBlock >= 0) FBlocks[size_t(FFDArrayBlock)].Data = BuildFDArray();
    ResolveOperands(FTop);
    int64_t position = fixed;
    for (const TTopEntry& e : FTop) position += EntrySize(e.Entry);
    bool changed = false;
    for (TBlock& b : FBlocks) {
      if (b.Position != position) changed = true;
      b.Position = position;
      position += int64_t(b.Data.size());
    }
    if (!changed) break;
  }
  // Brings the operands in line with the last positions, which matters if the passes ran out
  // before settling. Should the sizes then differ from the placement, the position check below
  // raises an error.
  if (FFDArrayBlock >= 0) FBlocks[size_t(FFDArrayBlock)].Data = BuildFDArray();
  ResolveOperands(FTop);

  TCompactFontFormatWriter w;
  w.WriteByte(p.MajorVersion());
  w.WriteByte(p.MinorVersion());
  // Header size, the value Parse uses to find the Name INDEX.
  w.WriteByte(4);
  w.WriteByte(1);
  names.Write(w);
  std::vector<TCompactFontFormatDictEntry> top;
  for (const TTopEntry& e : FTop) top.push_back(e.Entry);
  // A Top DICT INDEX with a single item, since one font is written.
  CFFWriteIndex(w, {DictBytes(top)});
  FStrings.Write(w);
  CFFWriteIndex(w, p.GlobalSubrs());
  for (const TBlock& b : FBlocks) {
    if (w.Position() != b.Position) CFFRaiseFormatError();  // placement and writing disagree
    w.WriteBytes(b.Data);
  }
  return std::move(w.Data());
}

}  // namespace

// Full form: an empty glyph list or FDArray is left out, and the charstrings come before the
// Private data.
TCFFBytes TCompactFontFormatTopDictIndexWriter::Write(const TType1FontCompactFontProgram& program) {
  return TProgramWriter(program, false).Write();
}

// Subset form: CharStrings, and the FDArray of a CID font, are written even when empty, and the
// Private data comes first.
TCFFBytes TPDFCompactFontFormatTopDictIndexWriter::Write(const TType1FontCompactFontProgram& program) {
  return TProgramWriter(program, true).Write();
}

// Glyph numbers do not change in the subset, so charset, encoding, FDSelect and the codes in a
// document remain valid. Numbers in `keep` beyond the last glyph have no effect, and the
// subroutines are kept whole.
TCFFBytes CFFCreateSubset(std::span<const uint8_t> cffProgram, const std::set<int32_t>& keep) {
  TPDFRef<TType1FontCompactFontProgram> program = TType1FontCompactFontProgram::Parse(cffProgram);
  TCFFBytesList& charStrings = program->CharStrings();
  // Starts at 1 because .notdef has to stay whatever `keep` says. A dropped glyph becomes the
  // single byte 14, the endchar operator, which is a valid empty outline; removing the item would
  // shift the glyphs behind it.
  for (size_t gid = 1; gid < charStrings.size(); ++gid)
    if (!keep.count(int32_t(gid))) charStrings[gid] = TCFFBytes{14};
  return TPDFCompactFontFormatTopDictIndexWriter::Write(*program);
}

namespace {

// Adapts the table code's callback form to CFFCreateSubset: the keys are the glyph numbers, and
// the strings are not used.
std::vector<uint8_t> BuildTableSubset(std::span<const uint8_t> cffProgram, const TPDFIntegerStringDictionary& keep) {
  std::set<int32_t> glyphs;
  for (const auto& entry : keep) glyphs.insert(entry.first);
  return CFFCreateSubset(cffProgram, glyphs);
}

}  // namespace

// Installs the callback in TFontFileCFFTable; it has to run before that class can build a subset
// through this code.
void PDFRegisterCFFSubsetBuilder() { TFontFileCFFTable::SetSubsetBuilder(&BuildTableSubset); }

// Returns the CFF table of an OpenType font. Data that is shorter than an OpenType header or lacks
// the OTTO tag is returned unchanged, so a bare CFF program can be passed as well.
TCFFBytes CFFExtractFromOpenType(std::span<const uint8_t> data) {
  // Reading past the end gives 0 instead of failing, so a truncated directory leads to no access
  // outside the data.
  auto be16 = [&](size_t at) -> uint32_t { return at + 2 <= data.size() ? uint32_t(data[at] << 8 | data[at + 1]) : 0; };
  auto be32 = [&](size_t at) -> uint32_t { return be16(at) << 16 | be16(at + 2); };
  if (data.size() < 12 || std::memcmp(data.data(), "OTTO", 4) != 0) return TCFFBytes(data.begin(), data.end());
  const uint32_t tables = be16(4);
  for (uint32_t i = 0; i < tables; ++i) {
    // The records of 16 bytes follow a 12-byte header, so record 2 starts at 44. Within a record
    // the tag is at 0, the offset at 8 and the length at 12.
    const size_t record = 12 + size_t(i) * 16;
    if (record + 16 > data.size()) break;
    if (std::memcmp(data.data() + record, "CFF ", 4) != 0) continue;
    // Held in 64 bits so that the sum of two 32-bit values cannot wrap and slip past the bounds
    // check.
    const uint64_t offset = be32(record + 8), length = be32(record + 12);
    if (offset + length > data.size()) throw EPDFAbortException();
    return TCFFBytes(data.begin() + std::ptrdiff_t(offset), data.begin() + std::ptrdiff_t(offset + length));
  }
  // Reached when the directory has no CFF table or ends early; the caller gets an empty result,
  // not an exception.
  return {};
}

}  // namespace pdf

/*
 * Turns the font program found in a font's descriptor into a facade: the bytes for FreeType, a
 * box, top and bottom, and a mapping from shown codes to glyph indices or Unicode values.
 * PDFCreateFontProgramFacade picks a factory by the font's class and by which program data is
 * present. The factory parses the program, builds the mapping and stores the bytes, and only then
 * may OpensInFreeType be asked, since it keeps its first answer. Where a factory gives nullptr or
 * FreeType refuses the bytes, a simple or composite font gets a facade without program bytes
 * instead.
 */
#include "pdf/text/pdf_font_facades.h"

#include "fonts/cff_program.h"
#include "fonts/cff_structures.h"
#include "fonts/font_file.h"
#include "fonts/font_file_cmap.h"
#include "fonts/font_file_name.h"
#include "fonts/font_file_tables.h"
#include "fonts/glyph_list.h"
#include "fonts/type1_font.h"
#include "pdf/text/pdf_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <mutex>

namespace pdf {

namespace {
// Stands for "no value" in a facade's top and bottom. SetTrueTypeMetrics is the one place here
// that replaces it with real numbers.
constexpr double kInvalid = double(PDFInvalidValue);
}

// --- Code-point mappings ---------------------------------------------------------------

bool TPDFSimpleFontCodePointMapping::UpdateCodePoints(std::vector<uint32_t>& codePoints,
                                                      bool useEmbeddedFontEncoding) const {
  // Glyph indices are given only when the table exists and the caller asks for the embedded
  // encoding; otherwise the same codes go through the Unicode table. With an entry 36 at 65, code
  // 65 becomes 36. A code beyond the table is left as it is.
  if (!FGlyphIndicesMapping.empty() && useEmbeddedFontEncoding) {
    for (uint32_t& c : codePoints)
      if (c < FGlyphIndicesMapping.size()) c = FGlyphIndicesMapping[c];
    return true;
  }
  if (!FUnicodeMapping.empty())
    for (uint32_t& c : codePoints)
      if (c < FUnicodeMapping.size()) c = FUnicodeMapping[c];
  // False also covers the case of two empty tables, where the codes come back unchanged.
  return false;
}

bool TPDFCompositeFontCodePointMapping::UpdateCodePoints(std::vector<uint32_t>& codePoints,
                                                         bool useEmbeddedFontEncoding) const {
  (void)useEmbeddedFontEncoding;
  // The two maps are applied in turn. If the array holds 12 at CID 5 and the dictionary maps 12 to
  // 3, the result is 3. An empty array means identity, while a CID past the end of a filled one
  // becomes 0, and that 0 is still looked up in the dictionary.
  if (!FCidToGidMap.empty())
    for (uint32_t& c : codePoints) c = c < FCidToGidMap.size() ? FCidToGidMap[c] : 0;
  // An absent dictionary leaves the values alone, but one that is present and empty turns each of
  // them into 0.
  if (FMapping)
    for (uint32_t& c : codePoints) {
      auto it = FMapping->find(uint16_t(c));
      // The lookup key is cut to 16 bits, so 0x10005 would find the entry of 5; the range test
      // discards such a hit. The iterator is read only after both tests have passed.
      c = it == FMapping->end() || c > 0xFFFF ? 0 : it->second;
    }
  // Glyph indices are reported even when neither map exists: the CIDs then serve as glyph indices
  // themselves.
  return true;
}

// --- Facade base --------------------------------------------------------------------------

TPDFFontProgramFacade::TPDFFontProgramFacade(TPDFRectangle fontBBox, std::unique_ptr<TPDFCodePointMapping> mapping,
                                             double bottom, double top, TPDFFontCharset charset)
    : FFontBBox(fontBBox), FBottom(bottom), FTop(top), FCharset(charset), FMapping(std::move(mapping)) {}

// Without a mapping the codes stay untouched and the answer is false. This happens for a Type 1
// program that did not parse, whose facade is made with a null mapping.
bool TPDFFontProgramFacade::UpdateCodePoints(std::vector<uint32_t>& codePoints, bool useEmbeddedFontEncoding) const {
  return FMapping ? FMapping->UpdateCodePoints(codePoints, useEmbeddedFontEncoding) : false;
}

const std::vector<uint8_t>& TPDFFontProgramFacade::ProgramData() const {
  // Static, because the function returns a reference that must outlive the call.
  static const std::vector<uint8_t> empty;
  return empty;
}

bool TPDFFontProgramFacade::OpensInFreeType() const {
  // The check runs once per facade, also when several threads ask together, and its answer is
  // kept. The program bytes must therefore be in place before the first call; bytes stored later
  // would not be looked at.
  std::call_once(FOpenOnce, [this] {
    const std::vector<uint8_t>& data = ProgramData();
    if (data.empty()) return;
    FT_Library library = nullptr;
    // Leaving early keeps FOpens false, so missing data and a failed library start both count as
    // "does not open".
    if (FT_Init_FreeType(&library) != 0) return;
    FT_Face face = nullptr;
    // FreeType reads from this buffer without copying it, so the bytes must stay in place until
    // FT_Done_Face. They belong to the facade, which outlives the check. Index 0 means that only
    // the first face of a collection is tried.
    if (FT_New_Memory_Face(library, data.data(), FT_Long(data.size()), 0, &face) == 0) {
      // A face that opens but has no glyphs is refused too, which sends the font to the installed
      // substitute.
      FOpens = face->num_glyphs > 0;
      FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
  });
  return FOpens;
}

std::vector<uint16_t> TPDFFontProgramFacade::GetUnicodeMapping(const TPDFSimpleFontEncoding* encoding) {
  std::vector<uint16_t> table(256);
  for (int c = 0; c < 256; ++c) {
    if (!encoding) {
      table[size_t(c)] = uint16_t(c);
      continue;
    }
    uint16_t value = 0;
    // A name without a Unicode value gives a space rather than 0, so the entry is still a
    // character that can be looked up in a substitute font.
    table[size_t(c)] = TPDFUnicodeConverter::TryGetGlyphCode(encoding->GetGlyphName(uint8_t(c)), value) ? value : 32;
  }
  return table;
}

// --- Helpers ------------------------------------------------------------------------------

bool TFontFileHelper::IsOpenType(std::span<const uint8_t> data) {
  return data.size() >= 4 && std::memcmp(data.data(), "OTTO", 4) == 0;
}

bool TFontFileHelper::IsTrueType(std::span<const uint8_t> data) {
  // The size test must come first, since the comparisons below read four bytes.
  if (data.size() < 4) return false;
  // Accepts version 1.0, "true", a collection and "OTTO". PDFCreateFontProgramFacade relies on
  // this to recognise an sfnt program stored where Type 1 data is expected.
  return (data[0] == 0 && data[1] == 1 && data[2] == 0 && data[3] == 0) || std::memcmp(data.data(), "true", 4) == 0 ||
         std::memcmp(data.data(), "ttcf", 4) == 0 || IsOpenType(data);
}

namespace {

// The result has 256 entries in either case, empty strings without an encoding, so callers can
// index it by code without a test.
std::vector<std::string> GlyphNamesOf(const TPDFSimpleFontEncoding* encoding) {
  std::vector<std::string> names(256);
  if (encoding)
    for (int c = 0; c < 256; ++c) names[size_t(c)] = encoding->GetGlyphName(uint8_t(c)).toStdString();
  return names;
}

}  // namespace

// Finds a glyph for each of the 256 codes in up to three steps: the cmap subtables, then the glyph
// name in the post table, then, when there was no subtable to ask, the code itself as glyph index.
// Symbolic fonts look up the raw code; the others go from code to glyph name to Unicode. The
// records used here belong to the file, but the returned tables are independent of it.
std::unique_ptr<TPDFSimpleFontCodePointMapping> TFontFileHelper::GetSimpleMapping(TFontFile& file,
                                                                                  const TPDFSimpleFontEncoding* encoding,
                                                                                  bool isSymbolic) {
  TFontFileCMapTable* cmap = file.CMapTable();
  const TFontFileCMapCustomFormatRecord *first = nullptr, *ms30 = nullptr, *ms31 = nullptr, *mac10 = nullptr;
  if (cmap) {
    for (const auto& r : cmap->CMapTables()) {
      // The first record is kept as a last resort, whatever its platform. For the three specific
      // kinds a later record replaces an earlier one of the same kind.
      if (!first) first = r.get();
      if (r->PlatformId() == TFontFilePlatformID::Microsoft && r->EncodingId() == 0) ms30 = r.get();
      if (r->PlatformId() == TFontFilePlatformID::Microsoft && r->EncodingId() == 1) ms31 = r.get();
      if (r->PlatformId() == TFontFilePlatformID::Macintosh && r->EncodingId() == 0) mac10 = r.get();
    }
  }
  QStringList postNames;
  // Without a post table the list stays empty, which also changes how unknown glyph names are
  // treated below.
  if (TFontFilePostTable* post = file.PostTable()) postNames = post->GlyphNames();
  const TPDFWordDictionary& macCodes = FontFileMacRomanReversedEncoding().ReversedDictionary();
  std::vector<uint16_t> glyphs(256, 0), unicode(256, 0);
  std::vector<std::string> names = GlyphNamesOf(encoding);
  // Declared outside the loop: once a code has found no subtable to ask, this holds for the codes
  // after it as well.
  bool noSubtable = false;
  for (int c = 0; c < 256; ++c) {
    const std::string& g = names[size_t(c)];
    int32_t glyph = 0;
    if (isSymbolic) {
      // Subtables are asked in this order until one gives a glyph other than 0, so a gap in one is
      // filled by the next.
      for (const TFontFileCMapCustomFormatRecord* r : {ms30, mac10, first}) {
        if (!r) continue;
        // (3,0) tables often map the symbol codes at F000 + code.
        glyph = r->MapCode(uint32_t(c));
        if (glyph == 0 && r == ms30) glyph = r->MapCode(0xF000u + uint32_t(c));
        if (glyph != 0) break;
      }
      if (!ms30 && !mac10 && !first) noSubtable = true;
      // A symbolic font has no Unicode values to offer here, so the code stands in for one.
      unicode[size_t(c)] = uint16_t(c);
    } else {
      uint16_t u = 0;
      bool found = !g.empty() && FontFileUnicodeConverter().FindCode(std::string_view(g), u);
      // With no post names to search, a code whose name is unknown is taken as its own Unicode
      // value. With post names the cmap is skipped, the Unicode entry stays 0, and the name search
      // below has to find the glyph.
      if (!found && postNames.isEmpty()) {
        u = uint16_t(c);
        found = true;
      }
      if (found) {
        unicode[size_t(c)] = u;
        // One subtable is chosen by presence, not by success: when the (3,1) table lacks the
        // character, the Macintosh table is not asked and the post name is tried next.
        if (ms31) {
          glyph = ms31->MapCode(u);
        } else if (mac10) {
          // A (1,0) subtable is keyed by Mac Roman codes, not by Unicode. Adieresis, for example,
          // is 0x80 in Mac Roman and 0xC4 in Unicode, so the name is turned into its Mac code
          // first; the Unicode value is used only for names that table does not have.
          auto it = macCodes.find(g);
          glyph = mac10->MapCode(it != macCodes.end() ? it->second : u);
        } else if (first) {
          glyph = first->MapCode(uint32_t(c));
        } else {
          noSubtable = true;
        }
      }
    }
    // In a nonsymbolic font a code named ".notdef" is meant to have no glyph, so it keeps 0 and
    // skips the fallbacks.
    if (glyph == 0 && (isSymbolic || g != ".notdef")) {
      // indexOf gives -1 for an absent name, and index 0 is the missing glyph; neither counts as a
      // hit.
      const int index = postNames.indexOf(QString::fromStdString(g));
      glyph = index > 0 ? index : (noSubtable ? c : 0);
    }
    // Limits the value before it is narrowed: 70000 becomes 65535 instead of wrapping round to
    // 4464.
    glyphs[size_t(c)] = uint16_t(std::clamp(glyph, 0, 0xFFFF));
  }
  return std::make_unique<TPDFSimpleFontCodePointMapping>(std::move(glyphs), std::move(unicode), std::move(names));
}

// --- Non-embedded ---------------------------------------------------------------------------

std::unique_ptr<TPDFFontProgramFacade> TPDFNonEmbeddedFontProgramFacade::CreateForSimpleFont(
    const TPDFSimpleFont& font) {
  const TPDFSimpleFontEncoding* encoding = font.SimpleEncoding();
  // Dropping an empty encoding of a TrueType font makes GetUnicodeMapping map each code to itself.
  // Other simple fonts keep theirs, and names without a Unicode value become spaces.
  if (encoding && encoding->IsEmpty() && dynamic_cast<const TPDFTrueTypeFont*>(&font)) encoding = nullptr;
  // The glyph table is left empty on purpose of the mapping's rule: UpdateCodePoints then gives
  // Unicode values and false even when the embedded encoding is asked for, as there is no program
  // whose glyph indices could be used.
  auto mapping = std::make_unique<TPDFSimpleFontCodePointMapping>(std::vector<uint16_t>(), GetUnicodeMapping(encoding),
                                                                  GlyphNamesOf(encoding));
  return std::make_unique<TPDFNonEmbeddedFontProgramFacade>(TPDFRectangle::Null(), std::move(mapping), kInvalid,
                                                            kInvalid);
}

std::unique_ptr<TPDFFontProgramFacade> TPDFNonEmbeddedFontProgramFacade::CreateForType0Font(const TPDFType0Font& font) {
  // Unlike the simple case, this mapping reports glyph indices although no program is present.
  // Kind() stays pkNone and ProgramData() empty, which is how a caller can tell the two apart.
  auto mapping = std::make_unique<TPDFCompositeFontCodePointMapping>(font.CIDToGIDMap());
  return std::make_unique<TPDFNonEmbeddedFontProgramFacade>(TPDFRectangle::Null(), std::move(mapping), kInvalid,
                                                            kInvalid);
}

// --- CFF ------------------------------------------------------------------------------------

namespace {

TType1SimpleEncoding Type1EncodingOf(const TPDFSimpleFont& font) {
  TType1SimpleEncoding e;
  const TPDFSimpleFontEncoding* encoding = font.SimpleEncoding();
  // The program's own encoding is preferred when the font has none, when the encoding asks for it,
  // or when the font is symbolic.
  e.ShouldUseEmbeddedFontEncoding = !encoding || encoding->ShouldUseEmbeddedFontEncoding() || font.Symbolic();
  // The callback captures this reference by value because it can be called after this function has
  // returned. The cast is needed since the reference takes a non-const pointer; the encoding is
  // only read through it.
  TPDFRef<TPDFSimpleFontEncoding> keep(const_cast<TPDFSimpleFontEncoding*>(encoding));
  e.GlyphName = [keep](int32_t code) {
    return keep ? keep->GetGlyphName(uint8_t(code & 0xFF)).toStdString() : std::string();
  };
  if (encoding)
    for (const auto& [code, name] : encoding->Differences()) e.Differences.emplace_back(code, name.toStdString());
  return e;
}

TPDFRectangle BoxOf(const TType1FontRect& r, bool isDefault) {
  // The default box says nothing about this particular font, so it is passed on as no box.
  if (isDefault) return TPDFRectangle::Null();
  return TPDFRectangle::Create(float(r.Left), float(r.Bottom), float(r.Right), float(r.Top));
}

}  // namespace

std::unique_ptr<TPDFFontProgramFacade> TPDFCFFFontProgramFacade::CreateForSimpleFont(
    const TPDFSimpleFont& font, const std::vector<uint8_t>& compactFontFile) {
  if (compactFontFile.empty()) return nullptr;
  TPDFRef<TType1FontCompactFontProgram> program;
  try {
    program = TType1FontCompactFontProgram::Parse(compactFontFile);
  } catch (const std::exception&) {
    // A program that cannot be parsed is not an error for the caller: nullptr leads to the
    // installed substitute.
    return nullptr;
  }
  if (!program) return nullptr;
  TType1CodeToGIDMapping gids = program->GetSimpleMapping(Type1EncodingOf(font));
  std::vector<uint16_t> glyphs(gids.begin(), gids.end());
  std::vector<std::string> names(256);
  // Names are taken from the program for the glyphs just chosen, not from the font's encoding, so
  // drawing by name reaches the same glyph as drawing by index. This must run before glyphs is
  // moved into the mapping, and it needs the program's mapping to have an entry for each of the
  // 256 codes.
  for (int c = 0; c < 256; ++c) names[size_t(c)] = program->GlyphName(glyphs[size_t(c)]);
  auto mapping = std::make_unique<TPDFSimpleFontCodePointMapping>(
      std::move(glyphs), GetUnicodeMapping(font.SimpleEncoding()), std::move(names));
  const TType1FontRect box = program->FontBBox();
  const TType1FontRect def = TType1FontCompactFontProgram::DefaultFontBBox();
  // A box within 0.001 of the default on all four sides counts as the default. A difference on a
  // single side is enough to keep the program's box.
  const bool isDefault = std::abs(box.Left - def.Left) < 0.001 && std::abs(box.Right - def.Right) < 0.001 &&
                         std::abs(box.Top - def.Top) < 0.001 && std::abs(box.Bottom - def.Bottom) < 0.001;
  auto facade = std::make_unique<TPDFCFFFontProgramFacade>(BoxOf(box, isDefault), std::move(mapping), kInvalid,
                                                           kInvalid);
  facade->FFontFileData = compactFontFile;
  // Keys and values are stored as signed 16-bit numbers, so those above 32767 appear negative:
  // 40000 is kept as -25536.
  if (program->Charset())
    for (const auto& [sid, gid] : program->Charset()->SIDToGIDMapping()) facade->FCharset[int16_t(sid)] = int16_t(gid);
  return facade;
}

std::unique_ptr<TPDFFontProgramFacade> TPDFCFFFontProgramFacade::CreateForType0Font(
    const TPDFType0Font& font, const std::vector<uint8_t>& compactFontFile) {
  if (compactFontFile.empty()) return nullptr;
  TPDFRef<TType1FontCompactFontProgram> program;
  try {
    program = TType1FontCompactFontProgram::Parse(compactFontFile);
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!program) return nullptr;
  // Stays unset for a program that is not CID-keyed; the result of the font's CIDToGIDMap is then
  // the glyph index itself. A CID-keyed program needs the second step from CID to glyph.
  std::optional<std::unordered_map<uint16_t, uint16_t>> cidMap;
  if (program->IsCIDFont()) {
    TCFFSIDToGIDMapping m = program->GetCompositeMapping();
    cidMap = std::unordered_map<uint16_t, uint16_t>(m.begin(), m.end());
  }
  auto mapping = std::make_unique<TPDFCompositeFontCodePointMapping>(font.CIDToGIDMap(), std::move(cidMap));
  const TType1FontRect box = program->FontBBox();
  // The box is taken as it stands here, without the comparison to the default that simple fonts
  // get.
  auto facade = std::make_unique<TPDFCFFFontProgramFacade>(BoxOf(box, false), std::move(mapping), kInvalid, kInvalid);
  facade->FFontFileData = compactFontFile;
  if (program->Charset())
    for (const auto& [sid, gid] : program->Charset()->SIDToGIDMapping()) facade->FCharset[int16_t(sid)] = int16_t(gid);
  return facade;
}

// --- TrueType -----------------------------------------------------------------------------

namespace {

// The checks before the metrics are taken: hhea's ascender and descender
// (both 0 become 1 and -1), then the OS/2 Windows ascent and descent raised
// to hhea's and to the descriptor's box.
void ValidateTrueTypeTables(TFontFile& file, const TPDFCustomFont& font) {
  // hhea has to be corrected first, because the OS/2 values are then raised to what it demands.
  if (TFontFileHheaTable* hhea = file.HheaTable()) hhea->Validate();
  if (file.OS2Table()) TFontFileHelper::ValidateOS2Table(file, font.FontDescriptor());
}

void SetTrueTypeMetrics(TFontFile& file, TPDFRectangle& box, double& top, double& bottom) {
  // The outputs are set before anything can return, so a file without a head table leaves a null
  // box and no top or bottom.
  box = TPDFRectangle::Null();
  top = bottom = kInvalid;
  TFontFileHeadTable* head = file.HeadTable();
  if (!head) return;
  const double upem = head->ValidUnitsPerEm();
  // Scales font units to thousandths of an em: with 2048 units per em, a YMax of 1900 becomes
  // about 927.7.
  const double k = 1000.0 / upem;
  box = TPDFRectangle::Create(float(head->XMin() * k), float(head->YMin() * k), float(head->XMax() * k),
                              float(head->YMax() * k));
  // Only a box taller than two ems gets an explicit top and bottom, taken from the OS/2
  // typographic values. With 1000 units per em, -900 to 1300 gives 2.2 and qualifies; -200 to 900
  // gives 1.1 and leaves both at kInvalid.
  if ((head->YMax() - head->YMin()) / upem > 2)
    if (TFontFileOS2Table* os2 = file.OS2Table()) {
      // The line gap is counted into the top: at 1000 units per em, an ascender of 800 and a gap
      // of 90 give 890.
      top = k * (os2->TypoAscender() + os2->TypoLineGap());
      bottom = k * os2->TypoDescender();
    }
}

}  // namespace

// A friend of the facade that fills its private fields for both factories. It must run after
// ValidateTrueTypeTables, so that the Windows ascent and descent it copies are the raised ones.
class TPDFTrueTypeFacadeBuilder {
 public:
  static void Finish(TPDFTrueTypeFontProgramFacade& facade, TFontFile& file, const std::vector<uint8_t>& program) {
    // Stores the bytes as they were given; the checks changed only the parsed tables, so FreeType
    // sees the program without those corrections.
    facade.FFontFileData = program;
    if (TFontFileOS2Table* os2 = file.OS2Table()) {
      facade.FWinAscent = os2->WinAscent();
      facade.FWinDescent = os2->WinDescent();
    }
  }
};

std::unique_ptr<TPDFFontProgramFacade> TPDFTrueTypeFontProgramFacade::CreateForSimpleFont(
    const TPDFSimpleFont& font, const std::vector<uint8_t>& trueTypeFontFile) {
  if (trueTypeFontFile.empty()) return nullptr;
  try {
    TFontFile file(trueTypeFontFile);
    std::unique_ptr<TPDFCodePointMapping> mapping =
        TFontFileHelper::GetSimpleMapping(file, font.SimpleEncoding(), font.Symbolic());
    ValidateTrueTypeTables(file, font);
    TPDFRectangle box;
    // No starting values are needed, as SetTrueTypeMetrics assigns both on each of its paths.
    double top, bottom;
    SetTrueTypeMetrics(file, box, top, bottom);
    // The constructor takes bottom before top. Both are doubles, so swapping them would still
    // compile.
    auto facade = std::make_unique<TPDFTrueTypeFontProgramFacade>(box, std::move(mapping), bottom, top);
    TPDFTrueTypeFacadeBuilder::Finish(*facade, file, trueTypeFontFile);
    return facade;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<TPDFFontProgramFacade> TPDFTrueTypeFontProgramFacade::CreateForType0Font(
    const TPDFType0Font& font, const std::vector<uint8_t>& trueTypeFontFile) {
  if (trueTypeFontFile.empty()) return nullptr;
  try {
    TFontFile file(trueTypeFontFile);
    ValidateTrueTypeTables(file, font);
    TPDFRectangle box;
    double top, bottom;
    SetTrueTypeMetrics(file, box, top, bottom);
    // The file's cmap plays no part for a composite font: CIDs reach glyphs through CIDToGIDMap
    // alone, or directly when that is empty.
    auto facade = std::make_unique<TPDFTrueTypeFontProgramFacade>(
        box, std::make_unique<TPDFCompositeFontCodePointMapping>(font.CIDToGIDMap()), bottom, top);
    TPDFTrueTypeFacadeBuilder::Finish(*facade, file, trueTypeFontFile);
    return facade;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// --- Type 1 ---------------------------------------------------------------------------------

std::unique_ptr<TPDFFontProgramFacade> TPDFType1FontProgramFacade::CreateForSimpleFont(
    const TPDFSimpleFont& font, const TPDFType1FontFileData& fontFileData) {
  if (fontFileData.Data.empty()) return nullptr;
  TPDFRef<TPDFType1FontClassicFontProgram> program;
  try {
    program = TPDFType1FontClassicFontProgram::Parse(font.Name().toStdString(), fontFileData);
  } catch (const std::exception&) {
    // A failed parse does not end the work here, unlike with CFF and TrueType. The facade is still
    // made, with a null box and no mapping, and OpensInFreeType decides whether the bytes are
    // usable.
    program = TPDFRef<TPDFType1FontClassicFontProgram>();
  }
  std::unique_ptr<TPDFCodePointMapping> mapping;
  TPDFRectangle box = TPDFRectangle::Null();
  if (program) {
    TType1CodeToGIDMapping gids = program->GetSimpleMapping(Type1EncodingOf(font));
    std::vector<std::string> names = GlyphNamesOf(font.SimpleEncoding());
    // Codes the font's own encoding draws take its names.
    const TType1SimpleEncoding e = Type1EncodingOf(font);
    const std::vector<std::string>& own = program->Encoding();
    // The glyph names must match what the program draws, so its own encoding replaces the
    // dictionary's names wherever it is in force.
    if (e.ShouldUseEmbeddedFontEncoding)
      for (size_t c = 0; c < 256 && c < own.size(); ++c) {
        bool differs = false;
        // A code listed in Differences keeps the dictionary's name. If the program has "A" at 65
        // and Differences puts "B" there, the name stays "B".
        for (const auto& d : e.Differences) differs = differs || d.first == int32_t(c);
        // An empty or ".notdef" entry in the program does not erase a name the dictionary
        // supplied.
        if (!differs && !own[c].empty() && own[c] != ".notdef") names[c] = own[c];
      }
    mapping = std::make_unique<TPDFSimpleFontCodePointMapping>(
        std::vector<uint16_t>(gids.begin(), gids.end()), GetUnicodeMapping(font.SimpleEncoding()), std::move(names));
    box = BoxOf(program->FontBBox(), false);
  }
  auto facade = std::make_unique<TPDFType1FontProgramFacade>(box, std::move(mapping), kInvalid, kInvalid);
  facade->FFontFile = fontFileData;
  return facade;
}

std::unique_ptr<TPDFFontProgramFacade> TPDFType1FontProgramFacade::CreateForType0Font(
    const TPDFType0Font& font, const TPDFType1FontFileData& fontFileData) {
  if (fontFileData.Data.empty()) return nullptr;
  TPDFRectangle box = TPDFRectangle::Null();
  try {
    // The program is parsed only for its box, since the mapping needs nothing from it.
    if (TPDFRef<TPDFType1FontClassicFontProgram> program =
            TPDFType1FontClassicFontProgram::Parse(font.Name().toStdString(), fontFileData))
      box = BoxOf(program->FontBBox(), false);
  } catch (const std::exception&) {
    // The box stays open; the program is handed on as read.
  }
  auto facade = std::make_unique<TPDFType1FontProgramFacade>(
      box, std::make_unique<TPDFCompositeFontCodePointMapping>(font.CIDToGIDMap()), kInvalid, kInvalid);
  facade->FFontFile = fontFileData;
  return facade;
}

// --- Choice of the facade -------------------------------------------------------------------

std::unique_ptr<TPDFFontProgramFacade> PDFCreateFontProgramFacade(const TPDFCustomFont& font) {
  std::unique_ptr<TPDFFontProgramFacade> facade;
  // Handled before everything else, so that such a font never reaches the substitutes at the end.
  if (auto* type3 = dynamic_cast<const TPDFType3Font*>(&font)) {
    (void)type3;
    return nullptr;  // drawn by running its glyph procedures
  }
  // In each branch the first data that is not empty decides the factory. If that program then
  // fails, the remaining kinds are not tried and the font goes to its substitute.
  if (auto* tt = dynamic_cast<const TPDFTrueTypeFont*>(&font)) {
    if (const TPDFTrueTypeFontDescriptor* d = tt->TrueTypeDescriptor()) {
      if (!d->CompactFontFileData().empty())
        facade = TPDFCFFFontProgramFacade::CreateForSimpleFont(*tt, d->CompactFontFileData());
      else if (!d->Type1FontFileData().Data.empty() && TFontFileHelper::IsTrueType(d->Type1FontFileData().Data))
        facade = TPDFTrueTypeFontProgramFacade::CreateForSimpleFont(*tt, d->Type1FontFileData().Data);
      else if (!d->Type1FontFileData().Data.empty())
        facade = TPDFType1FontProgramFacade::CreateForSimpleFont(*tt, d->Type1FontFileData());
      else if (!d->FontFileData().empty())
        facade = TPDFTrueTypeFontProgramFacade::CreateForSimpleFont(*tt, d->FontFileData());
    }
  } else if (auto* t1 = dynamic_cast<const TPDFType1Font*>(&font)) {
    // With the default descriptor in use, no program is looked for and the font goes straight to
    // the substitute.
    if (const TPDFType1FontDescriptor* d = t1->Type1Descriptor(); d && !t1->UseDefaultFontDescriptor()) {
      if (!d->CompactFontFileData().empty())
        facade = TPDFCFFFontProgramFacade::CreateForSimpleFont(*t1, d->CompactFontFileData());
      else if (!d->FontFileData().Data.empty())
        facade = TPDFType1FontProgramFacade::CreateForSimpleFont(*t1, d->FontFileData());
    }
  } else if (auto* cid0 = dynamic_cast<const TPDFCIDType0Font*>(&font)) {
    if (auto* d = dynamic_cast<const TPDFCIDType0FontDescriptor*>(cid0->FontDescriptor())) {
      if (!d->CompactFontFileData().empty())
        facade = TPDFCFFFontProgramFacade::CreateForType0Font(*cid0, d->CompactFontFileData());
      else if (!d->FontFileData().Data.empty())
        facade = TPDFType1FontProgramFacade::CreateForType0Font(*cid0, d->FontFileData());
    }
  } else if (auto* cid2 = dynamic_cast<const TPDFCIDType2Font*>(&font)) {
    if (auto* d = dynamic_cast<const TPDFCIDType2FontDescriptor*>(cid2->FontDescriptor())) {
      // Copies: the program of a font made in memory is replaced meanwhile.
      const std::vector<uint8_t> compact = d->CompactFontFileData(), program = d->FontFileData();
      if (!compact.empty())
        facade = TPDFCFFFontProgramFacade::CreateForType0Font(*cid2, compact);
      else if (!program.empty())
        facade = TPDFTrueTypeFontProgramFacade::CreateForType0Font(*cid2, program);
      else if (!d->OpenTypeFontFileData().empty())
        facade = TPDFTrueTypeFontProgramFacade::CreateForType0Font(*cid2, d->OpenTypeFontFileData());
    }
  }
  // Covers both failures at once: a factory that returned nullptr and a program that parsed but
  // does not open in FreeType. The answer is kept in the facade, so asking again later costs
  // nothing.
  if (facade && facade->OpensInFreeType()) return facade;
  // No program, or one that cannot be read: an installed substitute draws it.
  if (auto* simple = dynamic_cast<const TPDFSimpleFont*>(&font))
    return TPDFNonEmbeddedFontProgramFacade::CreateForSimpleFont(*simple);
  if (auto* composite = dynamic_cast<const TPDFType0Font*>(&font))
    return TPDFNonEmbeddedFontProgramFacade::CreateForType0Font(*composite);
  // Reached only by a font that is neither simple nor composite, so callers must be ready for null
  // beyond the Type 3 case.
  return nullptr;
}

}  // namespace pdf

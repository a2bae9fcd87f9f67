/*
 * Finds an installed font for a family and style, and keeps an embeddable PDF font in step with
 * the glyphs that text uses. The provider settles on a family name, and the cache turns a name and
 * style into font data by asking fontconfig for a file and parsing it. Mapping a string with its
 * subset flag set adds the glyphs to a character set, whose generation number rises when a glyph
 * is new. Each PDF font remembers the generation it was last filled for, so glyphs added later
 * reach it only through a following Font or UpdateFont call. There is one shared font for calls
 * without a repository and one font per document root.
 */
#include "pdf/text/pdf_editable_fonts.h"

#include "fonts/font_file_glyf.h"
#include "fonts/font_file_name.h"
#include "fonts/font_file_tables.h"
#include "pdf/text/pdf_cmap.h"
#include "pdf/text/pdf_font_registration.h"
#include "pdf/text/pdf_font_substitution.h"

#include <QFile>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pdf {

namespace {

std::mutex& FontconfigLock() { return PDFFontconfigLock(); }

// Folds a name for comparison by dropping white space and lowering case, so "Times New Roman" and
// "TimesNewRoman" both give "timesnewroman". Hyphens and commas stay and still tell names apart.
QString Squeezed(const QString& s) {
  QString r;
  for (QChar c : s)
    if (!c.isSpace()) r += c.toLower();
  return r;
}

// A subset tag of six capital letters made from the name.
QString SubsetTag(const QString& name) {
  // A 32-bit FNV-1a hash over the UTF-16 units; unsigned wrap-around is part of it. The tag
  // depends on the name alone, so a font keeps its tag however its set of glyphs grows.
  uint32_t h = 2166136261u;
  for (QChar c : name) h = (h ^ c.unicode()) * 16777619u;
  QString tag;
  for (int i = 0; i < 6; ++i) {
    tag += QChar('A' + h % 26);
    h /= 26;
    // A small hash runs out of digits before six letters are made, and the rest would all be 'A'.
    // With h = 25 the first letter is 'Z' and h drops to 0; the reseed with i = 0 then makes the
    // second letter 'D'.
    if (h == 0) h = 2166136261u + uint32_t(i);
  }
  return tag;
}

}  // namespace

namespace {
bool FindExactFamily(const QString& family, bool bold, bool italic, QString& file, int32_t& index, bool& faceBold,
                     bool& faceItalic);
}

bool PDFFindInstalledFont(const QString& family, bool bold, bool italic, QString& file, int32_t& index,
                          bool& faceBold, bool& faceItalic) {
  if (FindExactFamily(family, bold, italic, file, index, faceBold, faceItalic)) return true;
  // The metric-compatible families stand in for the common Windows names.
  const QString key = Squeezed(family);
  QString alias;
  // The keys are compared in squeezed form, so they must be written in lower case without spaces.
  // Any other family leaves the alias empty and the search fails.
  if (key == QLatin1String("timesnewroman")) alias = QStringLiteral("Liberation Serif");
  else if (key == QLatin1String("arial")) alias = QStringLiteral("Liberation Sans");
  else if (key == QLatin1String("couriernew")) alias = QStringLiteral("Liberation Mono");
  else if (key == QLatin1String("courier")) alias = QStringLiteral("Nimbus Mono PS");
  return !alias.isEmpty() && FindExactFamily(alias, bold, italic, file, index, faceBold, faceItalic);
}

namespace {
bool FindExactFamily(const QString& family, bool bold, bool italic, QString& file, int32_t& index, bool& faceBold,
                     bool& faceItalic) {
  // Held for the whole query, patterns included. The mutex is not recursive, so a caller must not
  // hold it already; the two attempts of PDFFindInstalledFont each take it afresh.
  std::lock_guard guard(FontconfigLock());
  if (family.isEmpty() || !PDFFontconfigInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  const QByteArray name = family.toUtf8();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Both substitutions have to run before FcFontMatch, which expects a completed pattern. They may
  // add other families to it, one more reason to check the family of the answer.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool found = false;
  if (match) {
    // fontconfig always answers something: the family must be the one asked for.
    FcChar8* s = nullptr;
    // A face may list several family names, for instance in different languages, so the loop goes
    // through them until fontconfig has no more.
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &s) == FcResultMatch; ++i)
      if (Squeezed(QString::fromUtf8(reinterpret_cast<char*>(s))) == Squeezed(family)) found = true;
    int v = 0;
    if (found && FcPatternGetString(match, FC_FILE, 0, &s) == FcResultMatch) {
      file = QString::fromUtf8(reinterpret_cast<char*>(s));
      index = FcPatternGetInteger(match, FC_INDEX, 0, &v) == FcResultMatch ? v : 0;
      // Demi-bold and heavier count as bold, and oblique counts as italic. A face that states no
      // weight or slant is taken as regular and upright.
      faceBold = FcPatternGetInteger(match, FC_WEIGHT, 0, &v) == FcResultMatch && v >= FC_WEIGHT_DEMIBOLD;
      faceItalic = FcPatternGetInteger(match, FC_SLANT, 0, &v) == FcResultMatch && v != FC_SLANT_ROMAN;
    } else {
      found = false;
    }
    // The strings read above belong to the match, which is why the path was copied into a QString
    // before this point.
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return found;
}
}  // namespace

// --- Facades ------------------------------------------------------------------------------

TPDFFontDataFacade::TPDFFontDataFacade(const QString& fontFamily, const TFontFileFontMetrics& metrics,
                                       TPDFEditableFontStyle style)
    : FFontStyle(style), FFontFamily(fontFamily), FFontMetrics(metrics) {
  // Builds the name used in the PDF: "Times New Roman" in bold becomes "TimesNewRoman,Bold".
  // Underline and strike-out leave no trace in it.
  for (QChar c : fontFamily)
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n') && c != QLatin1Char(' ')) FFontName += c;
  const bool bold = style & PDFFontStyleBold, italic = style & PDFFontStyleItalic;
  if (bold && italic)
    FFontName += QStringLiteral(",BoldItalic");
  else if (bold)
    FFontName += QStringLiteral(",Bold");
  else if (italic)
    FFontName += QStringLiteral(",Italic");
}

bool TPDFFontDataFacade::IsSymbolFont() const {
  const QString name = FontFileBasedName();
  return name == QLatin1String("Symbol") || name == QLatin1String("SymbolMT");
}

// The base class is initialised before the members, so the metrics are read from *fontFile while
// the argument still owns it; only then is it moved into FFontFile.
TPDFFontFileDataFacade::TPDFFontFileDataFacade(const QString& fontFamily, bool emulateBold,
                                               std::unique_ptr<TFontFile> fontFile, TPDFEditableFontStyle style,
                                               bool matchedItalic)
    : TPDFFontDataFacade(fontFamily, TFontFileFontMetrics(*fontFile), style),
      FFontFile(std::move(fontFile)),
      FEmulateBold(emulateBold),
      FEmulateItalic(false) {
  if (style & PDFFontStyleItalic) {
    TFontFilePostTable* post = FFontFile->PostTable();
    // A slant is emulated when the matched face is not italic, or when it claims to be but its
    // post table gives an angle of zero. Without a post table the claim of the match is accepted.
    FEmulateItalic = !matchedItalic || (post && std::abs(post->ItalicAngle()) < std::numeric_limits<double>::min());
  }
  FFontFileBasedName = FontName();
  if (TFontFileNameTable* names = FFontFile->NameTable()) {
    // The PostScript name takes over only when the file has a Macintosh family name that differs
    // from its family name; otherwise the name built from the family and style stays.
    const QString mac = names->MacFamilyName(), family = names->FamilyName(), ps = names->PostScriptName();
    if (!mac.isEmpty() && mac != family && !ps.isEmpty()) FFontFileBasedName = ps;
  }
}

TPDFFontDescriptorData TPDFFontFileDataFacade::CreateFontDescriptorData() const {
  int32_t flags = IsSymbolFont() ? PDFFontFlagSymbolic : PDFFontFlagNonSymbolic;
  if (TFontFileOS2Table* os2 = FFontFile->OS2Table()) {
    const TFontFilePanose& p = os2->Panose();
    if (int(p.Proportion) == 9) flags |= PDFFontFlagFixedPitch;
    // PANOSE serif styles 11 to 13 are the sans serif ones. Any other value sets the serif flag, 0
    // included.
    if (int(p.SerifStyle) != 11 && int(p.SerifStyle) != 12 && int(p.SerifStyle) != 13) flags |= PDFFontFlagSerif;
    if (int(p.FamilyKind) == 3) flags |= PDFFontFlagScript;
  }
  if (Italic()) flags |= PDFFontFlagItalic;
  // The glyph count: maxp's, else the number of loca offsets less one.
  int32_t glyphs = 0;
  if (TFontFileMaxpTable* maxp = FFontFile->MaxpTable())
    glyphs = maxp->NumGlyphs();
  else if (TFontFileLocaTable* loca = FFontFile->LocaTable())
    glyphs = std::max(0, int32_t(loca->GlyphOffsets().size()) - 1);
  const double italicAngle = FFontFile->PostTable() ? FFontFile->PostTable()->ItalicAngle() : 0;
  return TPDFFontDescriptorData::Create(Metrics(), flags, italicAngle, Bold(), glyphs);
}

TFontFileSubset TPDFFontFileDataFacade::CreateFontFileSubset(const TPDFIntegerStringDictionary& subset) {
  return FFontFile->CreateSubset(subset);
}

double TPDFFontFileDataFacade::GetGlyphWidth(uint32_t glyphIndex) {
  return FFontFile->GetCharacterWidth(int32_t(glyphIndex));
}

// --- Character set and font object ------------------------------------------------------

void TPDFCharacterSet::AddSubset(const std::map<uint32_t, QString>& toUnicode) {
  // Only glyphs not seen before raise the generation, so repeating text that is already covered
  // causes no new subset. A glyph keeps the first text it was recorded with.
  bool added = false;
  // The insertion must stay on the left of the ||: with `added` first, short-circuiting would skip
  // every glyph after the first new one.
  for (const auto& [glyph, text] : toUnicode) added = FCurrentSet.try_emplace(glyph, text).second || added;
  if (added) {
    FHasNewCharacters = true;
    ++FGeneration;
  }
}

TPDFEmbeddedEditableFontObject::TPDFEmbeddedEditableFontObject(TPDFFontFileDataFacade& facade, bool isUnsupportedFont)
    : FFontDataFacade(facade), FIsUnsupportedFont(isUnsupportedFont) {
  FFont = CreateFont();
}

// Makes a font with a descriptor and a tagged name but no glyph data; Update supplies the widths,
// the CMap and the font program.
TPDFRef<TPDFDeferredCIDType2Font> TPDFEmbeddedEditableFontObject::CreateFont() const {
  TPDFRef<TPDFCIDType2FontDescriptor> descriptor = PDFCreateObject<TPDFCIDType2FontDescriptor>(nullptr);
  descriptor->AssignData(FFontDataFacade.CreateFontDescriptorData());
  const QString name = FFontDataFacade.FontName();
  return TPDFDeferredCIDType2Font::Create(SubsetTag(name) + QLatin1Char('+') + name, descriptor.Get());
}

// Brings the shared font up to date and clears the new-characters flag. The per-document path
// leaves the flag alone, since each document's font compares generations instead.
void TPDFEmbeddedEditableFontObject::UpdateFont() {
  Update(*FFont, FFontGeneration);
  FCharSet.SetHasNewCharacters(false);
}

void TPDFEmbeddedEditableFontObject::UpdateFont(TPDFDocumentRepository* repository) {
  if (!repository) {
    UpdateFont();
    return;
  }
  if (TDocumentFont* entry = DocumentFont(repository, true)) Update(*entry->Font, entry->Generation);
}

// With a repository, the font returned already holds the glyphs recorded so far. Without one, or
// when the repository has no root, the shared font is returned as it stands and is current only
// after UpdateFont().
TPDFDeferredCIDType2Font* TPDFEmbeddedEditableFontObject::Font(TPDFDocumentRepository* repository) {
  if (!repository) return FFont.Get();
  TDocumentFont* entry = DocumentFont(repository, true);
  if (!entry) return FFont.Get();
  Update(*entry->Font, entry->Generation);
  return entry->Font.Get();
}

int32_t TPDFEmbeddedEditableFontObject::DocumentFontCount() {
  ForgetLostDocuments();
  return int32_t(FDocumentFonts.size());
}

// A root that no longer reports a repository marks a lost document, and its entry goes together
// with the font reference it holds.
void TPDFEmbeddedEditableFontObject::ForgetLostDocuments() {
  std::erase_if(FDocumentFonts, [](const TDocumentFont& entry) { return !entry.Root->GetRepository(); });
}

// Entries are matched by the root object, not by the repository pointer. The pointer returned is
// for immediate use: the next call may erase entries or append one, which can move the others.
TPDFEmbeddedEditableFontObject::TDocumentFont* TPDFEmbeddedEditableFontObject::DocumentFont(
    TPDFDocumentRepository* repository, bool create) {
  ForgetLostDocuments();
  TPDFObject* root = PDFRepositoryRoot(repository);
  if (!root) return nullptr;
  for (TDocumentFont& entry : FDocumentFonts)
    if (entry.Root.Get() == root) return &entry;
  if (!create) return nullptr;
  TDocumentFont entry;
  entry.Root = TPDFRef<TPDFObject>(root);
  entry.Font = CreateFont();
  FDocumentFonts.push_back(std::move(entry));
  return &FDocumentFonts.back();
}

// Brings one font up to the generation of the character set. If the set is at 2 and both the
// shared font and a document's font are at 1, the first call builds the subset for 2 and the
// second reuses it.
void TPDFEmbeddedEditableFontObject::Update(TPDFDeferredCIDType2Font& font, uint64_t& generation) {
  if (generation == FCharSet.Generation()) return;
  // The subset of the glyphs used is made once for every font that needs it.
  if (FSubset.Generation != FCharSet.Generation()) {
    // Built in a local and moved into FSubset at the end, so an exception on the way leaves the
    // previous subset and its generation intact.
    TSubset subset;
    subset.Generation = FCharSet.Generation();
    std::map<uint32_t, std::u16string> map;
    TPDFIntegerStringDictionary glyphs;
    for (const auto& [glyph, text] : FCharSet.CurrentSet()) {
      // The glyph index serves as the character code, so the same key links the text, the subset
      // and the width.
      map[glyph] = text.toStdU16String();
      glyphs[int32_t(glyph)] = text;
      subset.Widths[glyph] = FFontDataFacade.GetGlyphWidth(glyph);
    }
    subset.ToUnicode = TPDFCharacterMappingTree::CreateCharacterMappingData(map, QStringLiteral("Orvo"));
    subset.Program = FFontDataFacade.CreateFontFileSubset(glyphs);
    FSubset = std::move(subset);
  }
  // Parsed anew for each font because the mapping is handed over by unique pointer, while the
  // bytes in FSubset are shared.
  font.SetCMap(PDFReadCharacterMapping(FSubset.ToUnicode));
  if (FSubset.Program.DataType == TFontFileSubsetType::stTrueType)
    font.SetFontFileData(FSubset.Program.Data);
  else if (FSubset.Program.DataType == TFontFileSubsetType::stCFF)
    font.SetOpenTypeCFFData(FSubset.Program.Data);
  font.SetWidths(FSubset.Widths);
  // A prepared drawing of the font has glyphs missing now.
  TPDFFontDataStorage::Instance().Delete(&font);
  // Set last, so a font whose update was interrupted by an exception still counts as outdated and
  // is filled again next time.
  generation = FCharSet.Generation();
}

// --- Font data ------------------------------------------------------------------------------

TPDFEditableFontData::TPDFEditableFontData(std::unique_ptr<TPDFFontFileDataFacade> facade,
                                           TPDFEditableFontStyle style)
    : FFontDataFacade(std::move(facade)), FFontStyle(style) {
  // The facade has to be in place first: both objects are built from it, and the font object keeps
  // using it for widths and subsets.
  FMapper = std::make_unique<TPDFEmbeddedGlyphMapper>(FFontDataFacade->FontFile());
  FFontObject = std::make_unique<TPDFEmbeddedEditableFontObject>(*FFontDataFacade,
                                                                 !FFontDataFacade->FontFile().IsTrueTypeFont());
}

TPDFDeferredCIDType2Font* TPDFEditableFontData::Font(TPDFDocumentRepository* repository) {
  std::lock_guard guard(FLock);
  return FFontObject->Font(repository);
}

std::unique_ptr<TPDFGlyphRun> TPDFEditableFontData::CreateGlyphRun() const {
  std::lock_guard guard(FLock);
  return FMapper->CreateGlyphRun();
}

void TPDFEditableFontData::UpdateFont() {
  std::lock_guard guard(FLock);
  FFontObject->UpdateFont();
}

void TPDFEditableFontData::UpdateFont(TPDFDocumentRepository* repository) {
  std::lock_guard guard(FLock);
  FFontObject->UpdateFont(repository);
}

double TPDFEditableFontData::GetTextWidth(const QString& text, const TPDFEditableTextState& state, double fontSize) {
  // Written as a negated comparison so that a NaN size also gives 0.
  if (!(fontSize > 0) || text.isEmpty()) return 0;
  std::lock_guard guard(FLock);
  // Divides by 1000 for the glyph units and by 100 for the scaling in percent: at size 12 and 100
  // percent k is 0.012, and a glyph 500 wide takes 6.
  const double k = fontSize * state.HorizontalScaling / 100000.0;
  const QList<uint32_t> codePoints = text.toUcs4();
  double sum = 0;
  for (qsizetype i = 0; i < codePoints.size(); ++i) {
    const double w = k * FFontDataFacade->GetGlyphWidth(FMapper->GetGlyphIndex(char32_t(codePoints[i])));
    // Glyphs without width get no character spacing, and a final space gets no word spacing. For
    // "a b" with widths 500, 250 and 500, size 12, character spacing 1 and word spacing 2, the sum
    // is 7 + 6 + 7 = 20.
    if (w > 0) sum += w + state.CharacterSpacing;
    if (codePoints[i] == 0x20 && i != codePoints.size() - 1) sum += state.WordSpacing;
  }
  return sum;
}

std::unique_ptr<TPDFGlyphRun> TPDFEditableFontData::ProcessString(const QString& text, TPDFGlyphMappingFlags flags,
                                                                  bool addInSubset) {
  std::lock_guard guard(FLock);
  TPDFGlyphMappingResult r = FMapper->MapString(text, flags);
  // Text that is only being laid out can be mapped with addInSubset false and then adds nothing to
  // the embedded font.
  if (addInSubset && r.FMapping) FFontObject->AddSubset(*r.FMapping);
  return std::move(r.FGlyphRun);
}

// --- Cache ------------------------------------------------------------------------------

TPDFEditableFontData* TPDFEditableFontDataCache::GetFontData(const QString& fontFamily, TPDFEditableFontStyle style,
                                                             bool create) {
  // Held while the file is loaded too, so two threads asking for the same face cannot both build
  // it.
  std::lock_guard guard(FLock);
  // Underline and strike-out belong to the key: the font data carries its style.
  const auto key = std::make_pair(Squeezed(fontFamily), TPDFEditableFontStyle(style & 15));
  auto it = FFontCache.find(key);
  if (it != FFontCache.end()) return it->second.get();
  // Families known to be absent are answered without asking fontconfig again. Clear forgets them,
  // so a font installed later can be found after it.
  if (!create || FMissing.count(key)) return nullptr;
  QString file;
  int32_t index = 0;
  bool faceBold = false, faceItalic = false;
  const bool bold = style & PDFFontStyleBold, italic = style & PDFFontStyleItalic;
  if (!PDFFindInstalledFont(fontFamily, bold, italic, file, index, faceBold, faceItalic)) {
    FMissing[key] = true;
    return nullptr;
  }
  QFile f(file);
  // A file that cannot be opened, is too large or does not parse is not entered in FMissing, so a
  // later request tries it again.
  if (!f.open(QIODevice::ReadOnly) || f.size() > TPDFLimits::Default().MaxFontFileSize) return nullptr;
  const QByteArray bytes = f.readAll();
  std::unique_ptr<TFontFile> fontFile;
  try {
    fontFile = std::make_unique<TFontFile>(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), false,
        index);
  } catch (const std::exception&) {
    return nullptr;
  }
  // Bold is emulated only when it was asked for and the face found is not bold itself.
  auto facade = std::make_unique<TPDFFontFileDataFacade>(fontFamily, bold && !faceBold, std::move(fontFile), style,
                                                         faceItalic);
  auto data = std::make_unique<TPDFEditableFontData>(std::move(facade), style);
  // Taken before the move into the cache, which owns the data from then on. The pointer stays
  // valid until Clear.
  TPDFEditableFontData* result = data.get();
  FFontCache.emplace(key, std::move(data));
  return result;
}

void TPDFEditableFontDataCache::UpdateFonts() {
  std::lock_guard guard(FLock);
  // Takes each font's own lock while the cache lock is held. Code that needs both must take them
  // in this order to avoid a deadlock.
  for (auto& [key, data] : FFontCache) data->UpdateFont();
}

void TPDFEditableFontDataCache::Clear() {
  std::lock_guard guard(FLock);
  FFontCache.clear();
  FMissing.clear();
}

int32_t TPDFEditableFontDataCache::Count() const {
  std::lock_guard guard(FLock);
  return int32_t(FFontCache.size());
}

// --- Provider --------------------------------------------------------------------------------

TPDFEditableFontData* TPDFFontProvider::FindFontDataForCommand(const TPDFCustomFont* font, const QString& fontName) {
  QString name = fontName;
  TPDFEditableFontStyle style = 0;
  uint8_t pitchAndFamily = 0;
  if (font) {
    // The installed face that stands in for the font: its family, weight,
    // slant and pitch and family.
    const TPDFFontRegistrationData substitute = CreateSubstituteFontData(*font);
    // Cuts style suffixes off the name: "Arial,Bold" and "Arial-BoldMT" both become "Arial". The
    // style comes from the weight and slant of the substitute instead.
    name = (substitute.Name.isEmpty() ? font->Name() : substitute.Name)
               .section(QLatin1Char(','), 0, 0)
               .section(QLatin1Char('-'), 0, 0);
    if (substitute.Weight > 400) style |= PDFFontStyleBold;
    if (substitute.Italic) style |= PDFFontStyleItalic;
    pitchAndFamily = substitute.PitchAndFamily;
  }
  const bool defaulted = name.isEmpty();
  if (defaulted) name = QStringLiteral("Times New Roman");
  if (TPDFEditableFontData* data = FCache.SearchFontData(name, style)) return data;
  // Times New Roman was already the last resort for an empty name, so no further family is tried.
  if (defaulted) return nullptr;
  // Known names are tested before the pitch and family bits: "TimesNewRomanPSMT" gives
  // "TimesNewRoman". For other names roman goes before fixed pitch, so 0x11 gives Times New Roman
  // and 0x31 gives Courier New.
  QString fallback;
  if (name.contains(QLatin1String("Times New Roman")) || name.contains(QLatin1String("TimesNewRoman")))
    fallback = QStringLiteral("TimesNewRoman");
  else if (name.contains(QLatin1String("Courier")))
    fallback = QStringLiteral("Courier");
  else if (name.contains(QLatin1String("Arial")))
    fallback = QStringLiteral("Arial");
  // The family in the high bits (roman), the pitch in the low ones (fixed):
  // a font's value always carries a pitch, so a whole-value test would
  // never find either.
  else if ((pitchAndFamily & 0xF0) == 0x10)
    fallback = QStringLiteral("Times New Roman");
  else if ((pitchAndFamily & 0x0F) == 1)
    fallback = QStringLiteral("Courier New");
  else
    fallback = QStringLiteral("Arial");
  // The style is kept for the fallback family. The result can still be null when that family is
  // not available either.
  return FCache.SearchFontData(fallback, style);
}

}  // namespace pdf

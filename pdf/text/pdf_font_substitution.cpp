/*
 * Turns the name and descriptor of a font into a request for an installed family, weight, slant
 * and language, and asks fontconfig for the closest match. Names are split into words first; the
 * words after the first comma or hyphen adjust weight and slant, and a fixed table of well-known
 * names overrides the family written in the name. The outcome is a font file with a face index, or
 * a result without a file when nothing was found. A separate part lists the installed families
 * once and splits names into family and style. Both parts share one process-wide fontconfig lock,
 * which has to be held before fontconfig is initialised or used.
 */
#include "pdf/text/pdf_font_substitution.h"

#include "pdf/document/pdf_font_base.h"
#include "pdf/text/pdf_fonts.h"
#include "pdf/text/pdf_standard14.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <mutex>

namespace pdf {

namespace {

// URW base 35 and Liberation families of the names documents use.
QString KnownFamily(const QString& name) {
  const QString standard = PDFStandardFontDescriptor().StandardName(name);
  // Cuts at the comma, then at the hyphen: "Arial,Bold" and "Arial-BoldMT" both give "Arial".
  const QString base = name.section(QLatin1Char(','), 0, 0).section(QLatin1Char('-'), 0, 0);
  // These names are tested before the standard index, so they get Liberation families whatever
  // index their standard name has.
  if (base == QLatin1String("Arial") || base == QLatin1String("ArialMT")) return QStringLiteral("Liberation Sans");
  if (base.startsWith(QLatin1String("TimesNewRoman"))) return QStringLiteral("Liberation Serif");
  if (base.startsWith(QLatin1String("CourierNew"))) return QStringLiteral("Liberation Mono");
  // The index runs in blocks of four styles: 0-3 monospaced, 4-7 sans, 8-11 serif, then one symbol
  // face each at 12 and 13. Weight and slant are left to the request, so only the block matters
  // here.
  const int32_t index = PDFStandardFontDescriptor().FontIndex(standard);
  if (index >= 0 && index < 4) return QStringLiteral("Nimbus Mono PS");
  if (index >= 4 && index < 8) return QStringLiteral("Nimbus Sans");
  if (index >= 8 && index < 12) return QStringLiteral("Nimbus Roman");
  if (index == 12) return QStringLiteral("Standard Symbols PS");
  if (index == 13) return QStringLiteral("D050000L");
  if (base == QLatin1String("Helvetica")) return QStringLiteral("Nimbus Sans");
  if (base == QLatin1String("Times")) return QStringLiteral("Nimbus Roman");
  if (base == QLatin1String("Courier")) return QStringLiteral("Nimbus Mono PS");
  // An empty result tells the caller to keep the family written in the name.
  return QString();
}

std::mutex& FontconfigLock() { return PDFFontconfigLock(); }

}  // namespace

// Only a small-to-capital change splits inside a run of letters, so "BoldMT" gives Bold and MT
// while "BOLDITALIC" stays one word. Runs of separators produce no empty words.
QStringList TPDFGDIFontSubstitutionHelper::StyleWords(const QString& styleText) {
  QStringList words;
  QString current;
  for (QChar c : styleText) {
    if (!c.isLetterOrNumber()) {
      if (!current.isEmpty()) words << current;
      current.clear();
      continue;
    }
    // A capital after a small letter starts a word ("BoldItalic").
    if (c.isUpper() && !current.isEmpty() && current.back().isLower()) {
      words << current;
      current.clear();
    }
    current += c;
  }
  if (!current.isEmpty()) words << current;
  return words;
}

// The mutex is not recursive: code holding it must not call TFontFamilyInfos::Contains or
// FindSubstitute, which may lock it again.
std::mutex& PDFFontconfigLock() {
  static std::mutex lock;
  return lock;
}

bool PDFFontconfigInit() {
  // The result of the first attempt is kept, so a failed start is not retried.
  static const bool ready = [] {
    if (!FcInit()) return false;
    // The caller already holds the lock, so the mutex was constructed before this handler is
    // registered and is still there when the handler runs at exit.
    std::atexit([] {
      std::lock_guard guard(PDFFontconfigLock());
      FcFini();
    });
    return true;
  }();
  return ready;
}

const QStringList& TFontFamilyInfos::StylePattern() {
  static const QStringList pattern = {"semibold", "semilight", "demi", "light", "black", "bold", "italic",
                                      "oblique", "md", "sb", "bd", "it", "scn", "mt"};
  return pattern;
}

void TFontFamilyInfos::Load() const {
  // The list is a snapshot: families installed later are not seen. If fontconfig cannot start, the
  // call still counts as done and the list stays empty.
  std::call_once(FLoaded, [this] {
    std::lock_guard guard(FontconfigLock());
    if (!PDFFontconfigInit()) return;
    // An empty pattern matches every font; the object set limits the answer to family names.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    if (set) {
      for (int i = 0; i < set->nfont; ++i) {
        FcChar8* s = nullptr;
        // A font may carry several family names, for example in different languages, so all of
        // them are read until the index runs out. The strings belong to the set and are copied
        // before it is destroyed.
        for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &s) == FcResultMatch; ++k)
          FFamilies << QString::fromUtf8(reinterpret_cast<char*>(s)).toLower();
      }
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FFamilies.removeDuplicates();
  });
}

bool TFontFamilyInfos::Contains(const QString& family) const {
  Load();
  return FFamilies.contains(family.toLower());
}

namespace {
// Words of a name with the separators between them.
QStringList NameWords(const QString& name) {
  return TPDFGDIFontSubstitutionHelper::StyleWords(name);
}
QString Squeeze(const QString& s) {
  QString r;
  for (QChar c : s)
    if (c != QLatin1Char(' ') && c != QLatin1Char('-') && c != QLatin1Char(',')) r += c.toLower();
  return r;
}
}  // namespace

QString TFontFamilyInfos::GetFontFamily(const QString& fontName) {
  QStringList kept;
  const QStringList words = NameWords(fontName);
  // Everything before the first style word is the family (so "Boldini" stays).
  for (const QString& w : words) {
    if (StylePattern().contains(w.toLower())) break;
    kept << w;
  }
  // A name that starts with a style word, such as "Bold", would leave no family, so it is returned
  // whole.
  if (kept.isEmpty()) return fontName;
  // The family as written: the name up to the end of the last kept word.
  int end = 0;
  // Each search starts where the previous word ended, so a repeated word finds its own occurrence.
  // "Times New Roman Bold" gives ends 5, 9 and 15, and the first 15 characters are the family.
  for (const QString& w : kept) end = int(fontName.indexOf(w, end)) + int(w.size());
  QString family = fontName.left(end);
  family.remove(QLatin1Char(','));
  return family;
}

QString TFontFamilyInfos::GetNormalizedFontFamily(const QString& fontName) { return Squeeze(GetFontFamily(fontName)); }

QString TFontFamilyInfos::GetNormalizedFontStyle(const QString& fontName) {
  QString style;
  // Unlike the family, which stops at the first style word, this collects style words from
  // anywhere in the name.
  for (const QString& w : NameWords(fontName))
    if (StylePattern().contains(w.toLower())) style += w.toLower();
  return style;
}

// Matches parts of words, so "semibold" counts as bold too. Pass style text rather than a whole
// font name.
bool TFontFamilyInfos::ContainsBoldStyle(const QString& fontStyle) {
  const QString s = fontStyle.toLower();
  for (const char* w : {"demibold", "demi", "black", "bold", "bd"})
    if (s.contains(QLatin1String(w))) return true;
  return false;
}

bool TFontFamilyInfos::ContainsItalicStyle(const QString& fontStyle) {
  const QString s = fontStyle.toLower();
  // The short "it" matches inside other words, so this also expects style text only.
  for (const char* w : {"italic", "oblique", "it"})
    if (s.contains(QLatin1String(w))) return true;
  return false;
}

QStringList TFontFamilyInfos::ExtractAdditionalStyles(const QString& actualStyle) {
  // Longer words stand before the shorter ones they contain, and each hit is cut out before the
  // next test: "demibolditalic" gives demibold and italic, not demi as well. Results follow this
  // list's order, not the text's, and plain "bold" is not reported.
  static const QStringList additional = {"semibold", "semilight", "demibold", "demi", "light", "black",
                                         "md", "bd", "italic", "sb", "scn"};
  QString s = actualStyle.toLower();
  QStringList found;
  for (const QString& w : additional)
    if (s.contains(w)) {
      s.remove(w);
      found << w;
    }
  return found;
}

TPDFSubstituteRequest TPDFGDIFontSubstitutionHelper::GetFamilyInfos(const QString& fontName, int32_t descriptorWeight,
                                                                bool descriptorItalic, bool fixedPitch, bool serif) {
  TPDFSubstituteRequest infos;
  QString family = fontName;
  QString style;
  // A comma takes precedence, so a hyphen before it stays in the family: "Foo-Bar,Bold" splits
  // into "Foo-Bar" and "Bold". Without either separator no style is read from the name.
  int split = family.indexOf(QLatin1Char(','));
  if (split < 0) split = family.indexOf(QLatin1Char('-'));
  if (split >= 0) {
    style = family.mid(split + 1);
    family = family.left(split);
  }
  infos.Weight = descriptorWeight > 0 ? descriptorWeight : 400;
  infos.Italic = descriptorItalic;
  // Bold words only raise the weight, so a descriptor weight of 900 survives "Bold". "Light"
  // applies only when the descriptor gives no weight.
  for (const QString& w : StyleWords(style)) {
    const QString word = w.toLower();
    if (word == QLatin1String("bold") || word == QLatin1String("black") || word == QLatin1String("heavy") ||
        word == QLatin1String("extrabold") || word == QLatin1String("ultrabold"))
      infos.Weight = std::max(infos.Weight, 700);
    else if (word == QLatin1String("semibold") || word == QLatin1String("demi") || word == QLatin1String("demibold"))
      infos.Weight = std::max(infos.Weight, 600);
    else if (word == QLatin1String("medium"))
      infos.Weight = std::max(infos.Weight, 500);
    else if (word == QLatin1String("light") && descriptorWeight <= 0)
      infos.Weight = 300;
    else if (word == QLatin1String("italic") || word == QLatin1String("oblique") || word == QLatin1String("it"))
      infos.Italic = true;
  }
  // The lookup takes the full name because the standard names include their style part.
  QString known = KnownFamily(fontName);
  if (!known.isEmpty()) {
    infos.Family = known;
  } else if (!family.isEmpty()) {
    infos.Family = family;
  } else {
    // Reached when nothing precedes the separator or the name is empty; fixed pitch wins over
    // serif.
    infos.Family = fixedPitch ? QStringLiteral("monospace") : serif ? QStringLiteral("serif") : QStringLiteral("sans-serif");
  }
  return infos;
}

TPDFSubstituteRequest TPDFGDIFontSubstitutionHelper::GetFamilyInfos(const TPDFCustomFont& font) {
  const TPDFCustomFontDescriptor* d = font.FontDescriptor();
  const bool italic = font.Italic() || (d && (d->Flags() & PDFFontFlagItalic));
  // Zero means that no weight is known; a forced bold outranks the descriptor.
  const int32_t weight = font.ForceBold() ? 700 : (d && d->HasData() ? d->FontWeight() : 0);
  QString name = font.Name();
  QString lang;
  if (auto* composite = dynamic_cast<const TPDFType0Font*>(&font)) {
    // The descendant's name, without the CMap the Type 0 name may append.
    if (!composite->CIDBaseFont().isEmpty()) {
      QString subset;
      TPDFCustomFont::ParseBaseFontName(composite->CIDBaseFont(), subset, name);
    }
    // The character collection's ordering picks the language, so that the match favours a font
    // covering that script. Other orderings leave it empty and add no language to the request.
    const QString ordering = composite->SystemInfo() ? composite->SystemInfo()->Ordering() : QString();
    if (ordering == QLatin1String("Japan1")) lang = QStringLiteral("ja");
    else if (ordering == QLatin1String("GB1")) lang = QStringLiteral("zh-cn");
    else if (ordering == QLatin1String("CNS1")) lang = QStringLiteral("zh-tw");
    else if (ordering == QLatin1String("Korea1") || ordering == QLatin1String("KR")) lang = QStringLiteral("ko");
  }
  // A weight of 400 is passed as unknown, so "Foo-Light" can still become 300; without a style
  // word it ends up as 400 again.
  TPDFSubstituteRequest infos = GetFamilyInfos(name, weight == 400 ? 0 : weight, italic, font.FixedPitch(),
                                          d && (d->Flags() & PDFFontFlagSerif));
  infos.Lang = lang;
  return infos;
}

TPDFFontSubstitute TPDFGDIFontSubstitutionHelper::FindSubstitute(const TPDFSubstituteRequest& infos) {
  std::lock_guard guard(FontconfigLock());
  TPDFFontSubstitute result;
  if (!PDFFontconfigInit()) return result;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return result;
  const QByteArray family = infos.Family.toUtf8();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
  // fontconfig has its own weight scale, so CSS-like 400 becomes 80 and 700 becomes 200. The
  // weight read back below stays on that scale and must not be compared with the request's.
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(infos.Weight));
  FcPatternAddInteger(pattern, FC_SLANT, infos.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (!infos.Lang.isEmpty()) {
    FcLangSet* langs = FcLangSetCreate();
    const QByteArray lang = infos.Lang.toLatin1();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(lang.constData()));
    FcPatternAddLangSet(pattern, FC_LANG, langs);
    // The pattern keeps its own copy of the language set, so this one is released here.
    FcLangSetDestroy(langs);
  }
  // Both substitution steps must precede FcFontMatch: the first applies the configured rules and
  // aliases, the second fills in the properties still unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult r = FcResultNoMatch;
  // This returns the nearest font, not necessarily the requested family, so the family is read
  // back from the match.
  FcPattern* match = FcFontMatch(nullptr, pattern, &r);
  if (match) {
    FcChar8* s = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &s) == FcResultMatch) result.Family = QString::fromUtf8(reinterpret_cast<char*>(s));
    int v = 0;
    if (FcPatternGetInteger(match, FC_WEIGHT, 0, &v) == FcResultMatch) result.Weight = v;
    if (FcPatternGetInteger(match, FC_SLANT, 0, &v) == FcResultMatch) result.Slant = v;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &v) == FcResultMatch) result.Index = v;
    // The string belongs to the match, so it is copied before the match is destroyed. Without a
    // file the result stays invalid.
    if (FcPatternGetString(match, FC_FILE, 0, &s) == FcResultMatch) result.File = QString::fromUtf8(reinterpret_cast<char*>(s));
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return result;
}

TPDFFontSubstitute TPDFGDIFontSubstitutionHelper::FindSubstitute(const TPDFCustomFont& font) {
  return FindSubstitute(GetFamilyInfos(font));
}

}  // namespace pdf

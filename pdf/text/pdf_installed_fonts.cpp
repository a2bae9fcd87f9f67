/*
 * Maps the font name given in a document to a family name installed on this machine. The first
 * call to either table getter runs Build, which lists the fonts under the fontconfig lock; both
 * hash tables then stay fixed, so later readers need no lock of their own. GetActualFontName tries
 * the family table before the face table and hands an unknown name back unchanged.
 */
#include "pdf/text/pdf_installed_fonts.h"

#include "pdf/text/pdf_font_substitution.h"

#include <fontconfig/fontconfig.h>

namespace pdf {

namespace {

QString WithoutSpaces(QString s) {
  s.remove(QLatin1Char(' '));
  return s;
}

// The string belongs to the pattern, so it is copied into a QString here, before Build destroys
// the font set.
QString StringOf(FcPattern* pattern, const char* object) {
  FcChar8* s = nullptr;
  if (FcPatternGetString(pattern, object, 0, &s) != FcResultMatch || !s) return QString();
  return QString::fromUtf8(reinterpret_cast<const char*>(s));
}

}  // namespace

TPdfSystemFontNamesHolder& TPdfSystemFontNamesHolder::Instance() {
  // Never destroyed: lookups may come while the process ends.
  static TPdfSystemFontNamesHolder* holder = new TPdfSystemFontNamesHolder();
  return *holder;
}

void TPdfSystemFontNamesHolder::Build() const {
  std::call_once(FBuilt, [this] {
    std::lock_guard guard(PDFFontconfigLock());
    // If fontconfig cannot start, both tables stay empty for the rest of the process, since
    // call_once has then completed, and names come back as given.
    if (!PDFFontconfigInit()) return;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_FILE, FC_INDEX, nullptr);
    FcFontSet* set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    if (set) {
      // The list order of fontconfig, files in a fixed order, so two runs agree.
      for (int i = 0; i < set->nfont; ++i) {
        const QString family = StringOf(set->fonts[i], FC_FAMILY);
        if (family.isEmpty()) continue;
        // A later family with the same key replaces the earlier one.
        FFontList.insert(WithoutSpaces(family).toLower(), family);
      }
      for (int i = 0; i < set->nfont; ++i) {
        const QString family = StringOf(set->fonts[i], FC_FAMILY);
        if (family.isEmpty()) continue;
        QString key = StringOf(set->fonts[i], FC_POSTSCRIPT_NAME);
        if (key.isEmpty()) key = WithoutSpaces(family);
        // The first face with a key wins.
        if (!FFontDictionary.contains(key)) FFontDictionary.insert(key, family);
      }
      FcFontSetDestroy(set);
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
  });
}

const QHash<QString, QString>& TPdfSystemFontNamesHolder::FontList() const {
  Build();
  return FFontList;
}

const QHash<QString, QString>& TPdfSystemFontNamesHolder::FontDictionary() const {
  Build();
  return FFontDictionary;
}

// The family table is asked in lower case, but the face table is matched with the letter case as
// given.
QString TPdfSystemFontNamesHolder::GetActualFontName(const QString& fontName) {
  const TPdfSystemFontNamesHolder& holder = Instance();
  const QString listed = holder.FontList().value(fontName.toLower());
  if (!listed.isEmpty()) return listed;
  auto it = holder.FontDictionary().constFind(fontName);
  if (it != holder.FontDictionary().constEnd()) return it.value();
  return fontName;
}

}  // namespace pdf

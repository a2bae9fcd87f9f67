#pragma once
// Installed fonts standing in for fonts a document does not embed, found
// through fontconfig: the standard 14 and their aliases take the URW base 35
// families, the Arial, Times New Roman and Courier New names the Liberation
// families, any other name the family fontconfig matches for its name,
// weight and slant. Style words of a font name are matched as whole words
// ("Wittenberg" is not italic).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>

namespace pdf {

class TPDFCustomFont;

struct TPDFSubstituteRequest {
  QString Family;     // the family asked for
  int32_t Weight = 400;  // CSS-like weight (400 regular, 700 bold)
  bool Italic = false;
  QString Lang;  // a language the font must cover ("ja" for Adobe-Japan1 ...), or empty
};

// What fontconfig chose.
struct TPDFFontSubstitute {
  QString Family;
  int32_t Weight = 0;  // fontconfig's weight value
  int32_t Slant = 0;   // fontconfig's slant value
  QString File;
  int32_t Index = 0;
  bool IsValid() const { return !File.isEmpty(); }
};

// The installed font families (from fontconfig) and the normalisation of
// font names into family and style. Style words are whole words of the name
// (split at spaces, hyphens, commas and small-to-capital changes), so a
// family that merely contains the letters of a style word keeps them.
class TFontFamilyInfos {
 public:
  // An installed family has this name (letter case ignored).
  bool Contains(const QString& family) const;
  // The name without its style words, trailing separators cut, commas removed.
  static QString GetFontFamily(const QString& fontName);
  // GetFontFamily squeezed (spaces, hyphens, commas removed, lower case).
  static QString GetNormalizedFontFamily(const QString& fontName);
  // The style words of the name in lower case, joined ("bolditalic").
  static QString GetNormalizedFontStyle(const QString& fontName);
  static bool ContainsBoldStyle(const QString& fontStyle);
  static bool ContainsItalicStyle(const QString& fontStyle);
  // The additional style words of a style ("semibold", "light", ...), in order.
  static QStringList ExtractAdditionalStyles(const QString& actualStyle);
  static const QStringList& StylePattern();

 private:
  void Load() const;
  mutable std::once_flag FLoaded;
  mutable QStringList FFamilies;  // lower case
};

class TPDFGDIFontSubstitutionHelper {
 public:
  // Family, weight and slant a font name and its descriptor ask for.
  static TPDFSubstituteRequest GetFamilyInfos(const QString& fontName, int32_t descriptorWeight, bool descriptorItalic,
                                         bool fixedPitch, bool serif);
  static TPDFSubstituteRequest GetFamilyInfos(const TPDFCustomFont& font);
  // The style words of a name ("Arial,BoldItalic" -> Bold, Italic).
  static QStringList StyleWords(const QString& styleText);
  // The installed font for the family infos; invalid when fontconfig has none.
  static TPDFFontSubstitute FindSubstitute(const TPDFSubstituteRequest& infos);
  static TPDFFontSubstitute FindSubstitute(const TPDFCustomFont& font);
};

// fontconfig for the text layer: one lock for every call, initialised once
// (and finished when the process ends, so that its caches are freed).
std::mutex& PDFFontconfigLock();
// Call with the lock held; false when fontconfig cannot start.
bool PDFFontconfigInit();

}  // namespace pdf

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

namespace pdf {

class TPDFCustomFont;

struct TFontFamilyInfos {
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

class TPDFGDIFontSubstitutionHelper {
 public:
  // Family, weight and slant a font name and its descriptor ask for.
  static TFontFamilyInfos GetFamilyInfos(const QString& fontName, int32_t descriptorWeight, bool descriptorItalic,
                                         bool fixedPitch, bool serif);
  static TFontFamilyInfos GetFamilyInfos(const TPDFCustomFont& font);
  // The style words of a name ("Arial,BoldItalic" -> Bold, Italic).
  static QStringList StyleWords(const QString& styleText);
  // The installed font for the family infos; invalid when fontconfig has none.
  static TPDFFontSubstitute FindSubstitute(const TFontFamilyInfos& infos);
  static TPDFFontSubstitute FindSubstitute(const TPDFCustomFont& font);
};

}  // namespace pdf

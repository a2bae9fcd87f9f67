#pragma once
// The installed name of a font a document names. PDF files name fonts by
// PostScript name or by a family name with its spaces removed; the holder
// answers the installed family through two tables read from fontconfig on
// first use: the installed family names keyed without spaces (letter case
// ignored), and the PostScript names of every installed face (the family
// without spaces for a face that has none). Fonts installed later are not
// seen; the tables are built once per process, safely from any thread.

#include <QHash>
#include <QString>

#include <mutex>

namespace pdf {

class TPdfSystemFontNamesHolder {
 public:
  // The installed family of a name: through the family list (spaces
  // removed, any letter case), else the PostScript names, else the name.
  static QString GetActualFontName(const QString& fontName);
  static TPdfSystemFontNamesHolder& Instance();

  // The tables as built (for tests and probes).
  const QHash<QString, QString>& FontList() const;        // lower-case key without spaces -> family
  const QHash<QString, QString>& FontDictionary() const;  // PostScript name -> family

 private:
  TPdfSystemFontNamesHolder() = default;
  void Build() const;
  mutable std::once_flag FBuilt;
  mutable QHash<QString, QString> FFontList;
  mutable QHash<QString, QString> FFontDictionary;
};

}  // namespace pdf

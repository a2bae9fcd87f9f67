#pragma once
// The 14 standard fonts: glyph widths and descriptor values from the Adobe
// Core 14 AFM files, the font names documents use for them, and the
// descriptor dictionaries made for fonts that come without one.

#include "pdf/core/pdf_referenced.h"
#include "pdf/document/pdf_reader_dictionary.h"

#include <QString>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace pdf {

class TPDFDocumentRepository;

struct TPDFStandard14Width {
  const char* Name;
  uint16_t Width;
};

struct TPDFStandard14Font {
  const char* Name;
  const TPDFStandard14Width* Widths;
  int32_t Count;
  double BBox[4];
  double ItalicAngle;
  double Ascent;
  double Descent;
  double CapHeight;
  double XHeight;
  double StemV;
  double StemH;
};

// In the order Courier (4), Helvetica (4), Times (4), Symbol, ZapfDingbats.
extern const TPDFStandard14Font kPDFStandard14Fonts[14];

// Glyph widths of the standard fonts by font name (exact, case-sensitive).
class TPDFSimpleFontDefaultWidths {
 public:
  // The glyph-name -> width table of a font name, nullptr when the name is
  // not a standard font name or one of its aliases.
  const TPDFWordDictionary* GetDefaultWidthsDictionary(const QString& fontName) const;

 private:
  friend const TPDFSimpleFontDefaultWidths& PDFSimpleFontDefaultWidths();
  TPDFSimpleFontDefaultWidths();
  std::unordered_map<std::string, int32_t> FNames;  // font name -> font index
  TPDFWordDictionary FTables[14];
};
const TPDFSimpleFontDefaultWidths& PDFSimpleFontDefaultWidths();

// Descriptor dictionaries of the standard fonts and their aliases.
class TPDFStandardFontDescriptor {
 public:
  // The standard name of an alias, or the name itself.
  QString StandardName(const QString& fontName) const;
  // The index in kPDFStandard14Fonts, -1 for other names.
  int32_t FontIndex(const QString& fontName) const;
  // A descriptor dictionary for the name (FontName as asked), nullptr when
  // the name is no standard font.
  TPDFRef<TPDFReaderDictionary> CreateDictionary(TPDFDocumentRepository* repository, const QString& fontName) const;
  // The "Flags" of a standard font (without SmallCap).
  static int32_t Flags(int32_t fontIndex);

 private:
  friend const TPDFStandardFontDescriptor& PDFStandardFontDescriptor();
  TPDFStandardFontDescriptor();
  std::unordered_map<std::string, std::string> FAliases;
};
const TPDFStandardFontDescriptor& PDFStandardFontDescriptor();

}  // namespace pdf

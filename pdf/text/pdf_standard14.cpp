/*
 * Resolves the many spellings of the standard PDF font names to glyph widths and font descriptors.
 * Two read-only singletons, filled in their constructors, do this separately. The width lookup
 * maps a name straight to one of 14 tables; the descriptor lookup first turns an alias into a
 * standard name, then finds its entry in kPDFStandard14Fonts and copies the values into a new
 * dictionary. Both rely on the numbering of the enum below, which has to match the order of
 * kPDFStandard14Fonts.
 */
#include "pdf/text/pdf_standard14.h"

#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_font_base.h"

#include <initializer_list>

namespace pdf {

namespace {

// The values index kPDFStandard14Fonts and FTables directly, and Flags compares them as ranges: 0
// to 3 Courier, 4 to 7 Helvetica, 8 to 11 Times, then 12 and 13. A change of order has to be made
// in the font table and those range tests too.
enum : int32_t {
  kCourier, kCourierBold, kCourierOblique, kCourierBoldOblique,
  kHelvetica, kHelveticaBold, kHelveticaOblique, kHelveticaBoldOblique,
  kTimesRoman, kTimesBold, kTimesItalic, kTimesBoldItalic, kSymbol, kZapfDingbats
};

struct TNameGroup {
  int32_t Font;
  std::initializer_list<const char*> Names;
};

// The names that select a width table.
const TNameGroup kWidthNames[] = {
    {kCourier, {"Courier", "CourierPSMT", "CourierNew", "CourierNewPSMT"}},
    {kCourierBold,
     {"Courier,Bold", "Courier-Bold", "CourierPS-BoldMT", "CourierNew,Bold", "CourierNew-Bold", "CourierNewPS-BoldMT"}},
    {kCourierOblique,
     {"Courier,Italic", "Courier-Italic", "CourierPS-ItalicMT", "CourierNew,Italic", "CourierNew-Italic",
      "CourierNewPS-ItalicMT", "Courier-Oblique"}},
    {kCourierBoldOblique,
     {"Courier,BoldItalic", "Courier-BoldItalic", "CourierPS-BoldItalicMT", "CourierNew,BoldItalic",
      "CourierNew-BoldItalic", "CourierNewPS-BoldItalicMT", "Courier-BoldOblique"}},
    {kHelvetica, {"Arial", "ArialMT", "Helvetica-Compressed", "Helvetica", "Helvetica-Oblique"}},
    {kHelveticaBold,
     {"Arial,Bold", "Arial-Bold", "Arial-BoldMT", "Helvetica,Bold", "Helvetica-Bold", "Helvetica-BoldOblique"}},
    {kHelveticaOblique, {"Arial,Italic", "Arial-Italic", "Arial-ItalicMT", "Helvetica,Italic", "Helvetica-Italic"}},
    {kHelveticaBoldOblique,
     {"Arial,BoldItalic", "Arial-BoldItalic", "Arial-BoldItalicMT", "Helvetica,BoldItalic", "Helvetica-BoldItalic"}},
    {kTimesRoman, {"TimesNewRoman", "TimesNewRomanPS", "TimesNewRomanPSMT", "Times-Roman"}},
    {kTimesBold,
     {"TimesNewRoman,Bold", "TimesNewRoman-Bold", "TimesNewRomanPS-Bold", "TimesNewRomanPS-BoldMT",
      "TimesNewRomanPSMT,Bold", "Times-Bold"}},
    {kTimesItalic,
     {"TimesNewRoman,Italic", "TimesNewRoman-Italic", "TimesNewRomanPS-Italic", "TimesNewRomanPS-ItalicMT",
      "TimesNewRomanPSMT,Italic", "Times-Italic"}},
    {kTimesBoldItalic,
     {"TimesNewRoman,BoldItalic", "TimesNewRoman-BoldItalic", "TimesNewRomanPS-BoldItalic",
      "TimesNewRomanPS-BoldItalicMT", "TimesNewRomanPSMT,BoldItalic", "Times-BoldItalic"}},
    {kSymbol, {"Symbol", "Symbol,Bold", "Symbol,Italic", "Symbol,BoldItalic"}},
    {kZapfDingbats, {"ZapfDingbats"}},
};

// Aliases of the descriptor tables (the standard names select themselves).
const TNameGroup kDescriptorAliases[] = {
    {kHelvetica, {"Arial", "ArialMT", "Helvetica-Compressed"}},
    {kHelveticaBold, {"Arial,Bold", "Arial-Bold", "Arial-BoldMT", "Helvetica,Bold"}},
    {kHelveticaOblique, {"Arial,Italic", "Arial-Italic", "Arial-ItalicMT", "Helvetica,Italic", "Helvetica-Italic"}},
    {kHelveticaBoldOblique,
     {"Arial,BoldItalic", "Arial-BoldItalic", "Arial-BoldItalicMT", "Helvetica,BoldItalic", "Helvetica-BoldItalic"}},
    {kCourier, {"CourierNew", "CourierNewPSMT"}},
    {kCourierBold, {"CourierNew,Bold", "CourierNew-Bold", "CourierNewPS-BoldMT"}},
    {kCourierOblique, {"CourierNew,Italic", "CourierNew-Italic", "CourierNewPS-ItalicMT"}},
    {kCourierBoldOblique, {"CourierNew,BoldItalic", "CourierNew-BoldItalic", "CourierNewPS-BoldItalicMT"}},
    {kSymbol, {"Symbol,Bold", "Symbol,BoldItalic", "Symbol,Italic"}},
    {kTimesRoman, {"TimesNewRoman", "TimesNewRomanPS", "TimesNewRomanPSMT"}},
    {kTimesBold,
     {"TimesNewRoman,Bold", "TimesNewRoman-Bold", "TimesNewRomanPS-Bold", "TimesNewRomanPS-BoldMT",
      "TimesNewRomanPSMT,Bold"}},
    {kTimesItalic,
     {"TimesNewRoman,Italic", "TimesNewRoman-Italic", "TimesNewRomanPS-Italic", "TimesNewRomanPS-ItalicMT",
      "TimesNewRomanPSMT,Italic"}},
    {kTimesBoldItalic,
     {"TimesNewRoman,BoldItalic", "TimesNewRoman-BoldItalic", "TimesNewRomanPS-BoldItalic",
      "TimesNewRomanPS-BoldItalicMT", "TimesNewRomanPSMT,BoldItalic"}},
};

}  // namespace

// FNames leads from a name to a font number, FTables from that number to the widths by glyph name.
// Aliases share a table this way: "ArialMT" and "Helvetica-Oblique" both lead to table 4.
TPDFSimpleFontDefaultWidths::TPDFSimpleFontDefaultWidths() {
  for (const TNameGroup& g : kWidthNames)
    for (const char* n : g.Names) FNames.emplace(n, g.Font);
  for (int32_t i = 0; i < 14; ++i) {
    const TPDFStandard14Font& f = kPDFStandard14Fonts[i];
    FTables[i].reserve(size_t(f.Count));
    for (int32_t k = 0; k < f.Count; ++k) FTables[i].emplace(f.Widths[k].Name, f.Widths[k].Width);
  }
}

// The pointer refers into the singleton below, so callers must not free it. Matching is exact:
// "arial" or a name with a subset prefix gives nullptr.
const TPDFWordDictionary* TPDFSimpleFontDefaultWidths::GetDefaultWidthsDictionary(const QString& fontName) const {
  auto it = FNames.find(fontName.toStdString());
  return it == FNames.end() ? nullptr : &FTables[it->second];
}

// Built on the first call, which the language makes thread-safe, and const from then on, so
// readers need no lock.
const TPDFSimpleFontDefaultWidths& PDFSimpleFontDefaultWidths() {
  static const TPDFSimpleFontDefaultWidths widths;
  return widths;
}

TPDFStandardFontDescriptor::TPDFStandardFontDescriptor() {
  for (const TNameGroup& g : kDescriptorAliases)
    for (const char* n : g.Names) FAliases.emplace(n, kPDFStandard14Fonts[g.Font].Name);
}

QString TPDFStandardFontDescriptor::StandardName(const QString& fontName) const {
  auto it = FAliases.find(fontName.toStdString());
  return it == FAliases.end() ? fontName : QString::fromLatin1(it->second);
}

// The alias is resolved first: "Arial,Bold" becomes the name of entry 5, and the scan returns 5.
// Callers have to test for -1 before using the result as an index.
int32_t TPDFStandardFontDescriptor::FontIndex(const QString& fontName) const {
  const QString standard = StandardName(fontName);
  for (int32_t i = 0; i < 14; ++i)
    if (standard == QLatin1String(kPDFStandard14Fonts[i].Name)) return i;
  return -1;
}

// Expects an index from 0 to 13; CreateDictionary rules out -1 beforehand. For kTimesBoldItalic
// (11) the result combines non-symbolic, serif, italic and force-bold; for kHelvetica (4) it is
// non-symbolic alone.
int32_t TPDFStandardFontDescriptor::Flags(int32_t fontIndex) {
  // This early return also keeps 12 and 13 away from the kTimesRoman test below, which has no
  // upper bound and would mark them as serif.
  if (fontIndex == kSymbol || fontIndex == kZapfDingbats) return PDFFontFlagSymbolic;
  int32_t flags = PDFFontFlagNonSymbolic;
  if (fontIndex <= kCourierBoldOblique) flags |= PDFFontFlagFixedPitch | PDFFontFlagSerif;
  if (fontIndex >= kTimesRoman) flags |= PDFFontFlagSerif;
  if (fontIndex == kCourierOblique || fontIndex == kCourierBoldOblique || fontIndex == kHelveticaOblique ||
      fontIndex == kHelveticaBoldOblique || fontIndex == kTimesItalic || fontIndex == kTimesBoldItalic)
    flags |= PDFFontFlagItalic;
  if (fontIndex == kCourierBold || fontIndex == kCourierBoldOblique || fontIndex == kHelveticaBold ||
      fontIndex == kHelveticaBoldOblique || fontIndex == kTimesBold || fontIndex == kTimesBoldItalic)
    flags |= PDFFontFlagForceBold;
  return flags;
}

// Each successful call makes a new dictionary; nothing is cached here.
TPDFRef<TPDFReaderDictionary> TPDFStandardFontDescriptor::CreateDictionary(TPDFDocumentRepository* repository,
                                                                           const QString& fontName) const {
  const int32_t index = FontIndex(fontName);
  if (index < 0) return TPDFRef<TPDFReaderDictionary>();
  const TPDFStandard14Font& f = kPDFStandard14Fonts[index];
  TPDFRef<TPDFReaderDictionary> d(new TPDFReaderDictionary(repository));
  d->Add("Type", QStringLiteral("FontDescriptor"));
  // FontName keeps the name as asked, while the family is the part of the standard name before its
  // first hyphen: asking for "Arial,Bold" keeps that as FontName, and the standard
  // "Helvetica-Bold" gives the family "Helvetica". A name without a hyphen is used whole.
  d->Add("FontName", fontName);
  QString family = QString::fromLatin1(f.Name).section(QLatin1Char('-'), 0, 0);
  d->Add("FontFamily", family);
  d->Add("Flags", Flags(index));
  d->Add("FontBBox", std::span<const double>(f.BBox, 4), false);
  d->Add("ItalicAngle", f.ItalicAngle);
  d->Add("Ascent", f.Ascent);
  d->Add("Descent", f.Descent);
  d->Add("CapHeight", f.CapHeight);
  d->Add("XHeight", f.XHeight);
  d->Add("StemV", f.StemV);
  d->Add("StemH", f.StemH);
  return d;
}

const TPDFStandardFontDescriptor& PDFStandardFontDescriptor() {
  static const TPDFStandardFontDescriptor descriptor;
  return descriptor;
}

}  // namespace pdf

/*
 * Prepares the widths of a font, classifies characters, measures along a rotated baseline and
 * finds the text of a shown code. The character tests work on UTF-16 units and differ in reach:
 * the marker and wrap tests accept a match anywhere in the string, while the separator and white
 * space tests look at its first unit. PDFGetCodeText() tries its sources from the most specific to
 * the most general and stops at the first that gives a text.
 */
#include "pdf/text/pdf_text_utils.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/text/pdf_cmap.h"
#include "pdf/text/pdf_font_facades.h"
#include "pdf/text/pdf_fonts.h"

#include <algorithm>
#include <cmath>

namespace pdf {

// The font is kept as a plain pointer and must outlive this object; a null font gets default
// metrics. The missing width is raised to at least 1, so 0 becomes 1 while 500 stays 500, and
// users of it need not handle zero or negative values.
TPDFFontData::TPDFFontData(TPDFCustomFont* font, float missingWidth, std::vector<double> widths, int32_t firstChar)
    : FMetrics(font ? font->Metrics() : TPDFFontMetricsMetadata::Create()),
      FFirstChar(firstChar),
      FFont(font),
      FMissingWidth(std::max(1.0f, missingWidth)),
      FWidths(std::move(widths)) {}

std::unique_ptr<TPDFFontData> TPDFFontData::CreateFontData(TPDFCustomFont* font) {
  if (auto* simple = dynamic_cast<TPDFSimpleFont*>(font)) {
    float missing = 0;
    // MissingWidth wins unless it is zero, then AvgWidth is used: 0 and 480 give 480. With no
    // descriptor, or with both zero, the constructor turns the 0 into 1.
    if (const TPDFCustomFontDescriptor* d = simple->FontDescriptor())
      missing = float(d->MissingWidth() != 0 ? d->MissingWidth() : d->AvgWidth());
    return std::make_unique<TPDFFontData>(font, missing, simple->Widths(), simple->FirstChar());
  }
  if (auto* composite = dynamic_cast<TPDFType0Font*>(font)) {
    float missing = float(composite->DefaultWidth());
    if (composite->DefaultWidth() == 0 && composite->FontDescriptor())
      missing = float(composite->FontDescriptor()->AvgWidth());
    // The first character is 0, so the width list is indexed without an offset, unlike that of a
    // simple font.
    return std::make_unique<TPDFFontData>(font, missing, composite->Widths(), 0);
  }
  // A null font also ends here, because both casts fail on it.
  throw EPDFAbortException();
}

bool TPDFBaseTextUtils::IsCJK(char16_t ch) {
  // The ranges are the CJK unified ideographs, Hiragana with Katakana, and the Hangul syllables. A
  // character stored as a surrogate pair gives false, as each half is tested alone.
  return (ch >= 0x4E00 && ch <= 0x9FFF) || (ch >= 0x3040 && ch <= 0x30FF) || (ch >= 0xAC00 && ch <= 0xD7A3);
}

bool TPDFBaseTextUtils::HasCJKMarker(const QString& s) {
  for (QChar c : s)
    if (IsCJK(c.unicode())) return true;
  return false;
}

bool TPDFBaseTextUtils::IsRTL(char16_t ch) {
  const TPDFCodeUnitRange* end = kPDFRightToLeftRanges + kPDFRightToLeftRangeCount;
  // Finds the first range that starts after `ch`; the one before it is then the sole candidate.
  // This relies on the table being sorted and free of overlaps. With ranges 10-20 and 30-40, the
  // value 25 finds the second, steps back to the first and fails 25 <= 20. A value below the first
  // range has nothing to step back to, hence the test against the table start.
  const TPDFCodeUnitRange* it =
      std::upper_bound(kPDFRightToLeftRanges, end, ch, [](char16_t c, const TPDFCodeUnitRange& r) { return c < r.First; });
  return it != kPDFRightToLeftRanges && ch <= (it - 1)->Last;
}

bool TPDFBaseTextUtils::HasRTLMarker(const QString& s) {
  for (QChar c : s)
    if (IsRTL(c.unicode())) return true;
  return false;
}

bool TPDFBaseTextUtils::IsSeparator(const QString& s) {
  // Searched as plain characters, not as a pattern, so the backslash is itself a separator and
  // repeats have no effect. The hyphen-minus is in this set and is a wrap symbol too.
  static const QString separators = QStringLiteral(",.!@#$%^&*()+_=`\\{\\}\\[\\];:\"\"<>\\\\/?\\|-");
  return !s.isEmpty() && separators.contains(s.at(0));
}

bool TPDFBaseTextUtils::IsWhiteSpace(const QString& s) {
  if (s.isEmpty()) return false;
  const char16_t c = s.at(0).unicode();
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0) return true;
  // Up to 0xFF the list above is the full answer; higher units are decided by category, so the
  // ideographic space U+3000 counts and the zero width space U+200B does not.
  if (c <= 0xFF) return false;
  const QChar::Category category = s.at(0).category();
  return category == QChar::Separator_Space || category == QChar::Separator_Line ||
         category == QChar::Separator_Paragraph;
}

bool TPDFBaseTextUtils::IsWrapSymbol(const QString& s) {
  // Accepts the hyphen, the soft hyphen and the hyphen-minus.
  for (QChar c : s)
    if (c.unicode() == 0x2010 || c.unicode() == 0xAD || c.unicode() == 0x2D) return true;
  return false;
}

// Rotates about the origin by an angle in radians: (1, 0) turned by pi/2 becomes (0, 1), up to
// rounding. Angle 0 returns the point exactly.
TPointF TPDFBaseTextUtils::RotatePoint(TPointF point, double angle) {
  if (angle == 0) return point;
  const float s = float(std::sin(angle)), c = float(std::cos(angle));
  return TPointF(point.X * c - point.Y * s, point.X * s + point.Y * c);
}

// Projects the step from `first` to `second` on the text direction. The result is signed, negative
// when `second` lies behind. From (0, 0) to (3, 4) it is 3 at angle 0 and about 4 at pi/2.
float TPDFBaseTextUtils::GetOrientedDistance(TPointF first, TPointF second, double angle) {
  const double dx = double(second.X) - first.X, dy = double(second.Y) - first.Y;
  if (angle == 0) return float(dx);
  return float(dx * std::cos(angle) + dy * std::sin(angle));
}

bool TPDFBaseTextUtils::StartsWith(const QString& s, const QString& prefix) {
  // An empty prefix gives false here, whereas QString::startsWith() alone would give true.
  return !prefix.isEmpty() && s.startsWith(prefix, Qt::CaseSensitive);
}

bool TPDFBaseTextUtils::EndsWith(const QString& s, const QString& suffix) {
  return !suffix.isEmpty() && s.endsWith(suffix, Qt::CaseSensitive);
}

}  // namespace pdf

namespace pdf {

QString PDFGetCodeText(const TPDFCustomFont& font, std::span<const uint8_t> code, uint32_t value,
                       bool codeWhenNameless) {
  // The shared pointer is held for the whole function so that the mapping stays alive while `cmap`
  // points into it.
  const std::shared_ptr<const TPDFCharacterMapping> mapping = font.CMap();
  if (const auto* cmap = dynamic_cast<const TPDFCharacterMappingTree*>(mapping.get())) {
    std::u16string text = cmap->MapCode(code);
    if (!text.empty()) return QString::fromStdU16String(text);
  }
  if (const auto* simple = dynamic_cast<const TPDFSimpleFont*>(&font)) {
    const TPDFSimpleFontEncoding* encoding = simple->SimpleEncoding();
    const uint8_t byte = uint8_t(value & 0xFF);
    QString name;
    // An embedded Type 1 or CFF program drawn with its own encoding: the
    // name of the glyph the program shows for the code.
    if (simple->IsEmbedded() && (!encoding || encoding->ShouldUseEmbeddedFontEncoding()))
      if (const auto* facade = dynamic_cast<const TPDFFontProgramFacade*>(simple->FontProgramFacade()))
        if (facade->Kind() == TPDFFontProgramKind::pkType1 || facade->Kind() == TPDFFontProgramKind::pkCFF)
          if (const auto* mapping = dynamic_cast<const TPDFSimpleFontCodePointMapping*>(facade->Mapping()))
            name = QString::fromLatin1(mapping->GlyphName(byte));
    // The encoding fills in when the font program was not asked, or gave no name or .notdef.
    if ((name.isEmpty() || name == QLatin1String(".notdef")) && encoding) name = encoding->GetGlyphName(byte);
    uint16_t u = 0;
    if (!name.isEmpty() && TPDFUnicodeConverter::TryGetGlyphCode(name, u) && u != 0) return QString(QChar(u));
    // A name without a Unicode value (/c1, /g3 ...): the code itself.
    return codeWhenNameless ? QString(QChar(char16_t(byte))) : QString();
  }
  if (const auto* composite = dynamic_cast<const TPDFType0Font*>(&font)) {
    QString collection;
    // The font's own collection goes first. Identity or an empty ordering names no character set,
    // so the predefined CMap is asked instead.
    if (const TPDFCIDSystemInfo* info = composite->SystemInfo())
      if (info->Ordering() != QLatin1String("Identity") && !info->Ordering().isEmpty())
        collection = info->CollectionName();
    if (const auto* predefined = dynamic_cast<const TPDFPredefinedCompositeFontEncoding*>(composite->Encoding()))
      if (collection.isEmpty()) collection = predefined->Collection();
    if (collection.isEmpty()) return QString();
    auto table = PDFCIDToUnicodeTable(collection);
    // A CID past the end of the table and a zero entry both mean that no text is known.
    if (!table || value >= table->size() || (*table)[value] == 0) return QString();
    const char32_t cp = (*table)[value];
    // Goes through UCS-4 because a code point above U+FFFF needs two UTF-16 units.
    return QString::fromUcs4(&cp, 1);
  }
  return QString();
}

}  // namespace pdf

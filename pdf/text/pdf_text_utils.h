#pragma once
// The per-font numbers text recognition needs (TPDFFontData) and small text
// routines shared by the text layer (TPDFBaseTextUtils).

#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_font_base.h"
#include "pdf/document/pdf_recognized_content.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace pdf {

struct TPDFCodeUnitRange {
  uint16_t First;
  uint16_t Last;
};
// UTF-16 code units of the right-to-left classes (R, AL), ascending.
extern const TPDFCodeUnitRange kPDFRightToLeftRanges[];
extern const int32_t kPDFRightToLeftRangeCount;

class TPDFFontData {
 public:
  TPDFFontData(TPDFCustomFont* font, float missingWidth, std::vector<double> widths, int32_t firstChar);
  // The data of a simple or composite font; EPDFAbortException for others.
  static std::unique_ptr<TPDFFontData> CreateFontData(TPDFCustomFont* font);

  const TPDFFontMetricsMetadata& Metrics() const noexcept { return FMetrics; }
  int32_t FirstChar() const noexcept { return FFirstChar; }
  TPDFCustomFont* Font() const noexcept { return FFont; }
  float MissingWidth() const noexcept { return FMissingWidth; }
  const std::vector<double>& Widths() const noexcept { return FWidths; }
  std::shared_ptr<const TPDFCharacterMapping> CMap() const { return FFont ? FFont->CMap() : nullptr; }

 private:
  TPDFFontMetricsMetadata FMetrics;
  int32_t FFirstChar;
  TPDFCustomFont* FFont;
  float FMissingWidth;
  std::vector<double> FWidths;
};

enum class TPDFFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TPDFFontStyles = TPDFFlags<TPDFFontStyle>;

class TPDFBaseTextUtils {
 public:
  static bool IsCJK(char16_t ch);
  static bool HasCJKMarker(const QString& s);
  static bool IsRTL(char16_t ch);
  static bool HasRTLMarker(const QString& s);
  static bool IsSeparator(const QString& s);
  static bool IsWhiteSpace(const QString& s);
  static bool IsWrapSymbol(const QString& s);
  static bool HasFlag(TPDFFontStyles styles, TPDFFontStyle style) { return styles.Contains(style); }
  static void AddRange(const TPDFPageTextRange& range, TPDFPageTextRanges& ranges) { ranges.push_back(range); }
  static TPointF RotatePoint(TPointF point, double angle);
  static float GetOrientedDistance(TPointF first, TPointF second, double angle);
  static bool StartsWith(const QString& s, const QString& prefix);
  static bool EndsWith(const QString& s, const QString& suffix);
};

}  // namespace pdf

namespace pdf {

// The text of one shown code (its bytes and its value: the byte of a simple
// font, the CID of a composite one): the font's ToUnicode first; for simple
// fonts the glyph name of the encoding, or the code itself when the name has
// no Unicode value; for CID fonts of an Adobe collection (by their
// CIDSystemInfo or their predefined CMap) the collection's CID-to-Unicode
// table. Empty when nothing gives a text. `codeWhenNameless` false leaves a
// simple font's code without a Unicode name empty (embedding tells such
// codes apart from the ones it can map).
QString PDFGetCodeText(const TPDFCustomFont& font, std::span<const uint8_t> code, uint32_t value,
                       bool codeWhenNameless = true);

}  // namespace pdf

// Field text: the string format, the line formatter and the string
// formatter as golden line tables over the fixture font (DejaVu Sans:
// breaks, tabs, soft hyphens, long words, trimming with "...", right to
// left, paragraphs, hotkeys, line counts), the painter byte by byte
// (alignment, bold and italic emulation, underline and strike-out), the
// widget measurer, and the automatic font size. scripts/test runs this
// program again under de_DE.UTF-8 (label "content").

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_field_value.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/interactive/pdf_auto_font_size.h"
#include "pdf/interactive/pdf_command_constructor.h"
#include "pdf/interactive/pdf_string_formatter.h"
#include "pdf/interactive/pdf_string_painter.h"
#include "tests/appearances/appearance_support.h"
#include "tests/appearances/canvas_support.h"
#include "tests/appearances/field_text_support.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace pdf;
using namespace fieldtexttest;
using appearancetest::TCanvas;

namespace {

using Lines = std::vector<std::string>;

// A spacing of a fixed value, whatever the size.
class TFixedSpacing : public TPDFCustomSpacing {
 public:
  explicit TFixedSpacing(float value) : FValue(value) {}
  // The size passed in is ignored, so an exact step in the output, such as 12 at size 10, can only
  // come from the spacing handed in and not from the font's metrics.
  float GetValue(float) const override { return FValue; }

 private:
  float FValue;
};

// One row is one run of a fresh formatter. In the expected lines a number in braces is a shift
// between glyphs in thousandths of the size, negative when the next glyph moves to the right: "a"
// ends at 612.8, the tab stop is at 1000, the gap is 387.2, so the line reads a{-387}b.
struct TFormatRow {
  const char* Name;
  QString Text;
  float Width;   // at size 1000 text space and em thousandths agree
  float Height;  // 0: room for any number of lines
  uint8_t Flags;
  TPDFStringTrimming Trimming;
  // Zero means that there are no tab stops. Any other value also makes the test expect the
  // formatter to ask for output with glyph offsets.
  double TabInterval;
  Lines Expected;
};

// Both margins are set to zero so that the whole width of a row is there for glyphs and the limits
// in the table can be compared with plain sums of advances. The default format would take a sixth
// of the size from each side.
TPDFStringFormat Format(uint8_t flags, TPDFStringTrimming trimming) {
  TPDFStringFormat f = TPDFStringFormat::Create(flags);
  f.FTrimming = trimming;
  f.FLeadingMarginFactor = 0;
  f.FTrailingMarginFactor = 0;
  return f;
}

constexpr auto kNone = TPDFStringTrimming::stNone;
const QString kShy(QChar(0x00AD));
// The two UTF-8 bytes of the soft hyphen U+00AD. The expected lines are byte strings, so the
// character has to be spelled in its encoded form there.
const std::string kShyUtf8 = "\xC2\xAD";

}  // namespace

TEST(FieldTextFormat, CreatorsGiveTheDocumentedFormats) {
  const TPDFStringFormat d = TPDFStringFormat::Create();
  EXPECT_EQ(d.FAlignment, TPDFStringAlignment::saNear);
  EXPECT_EQ(d.FLineAlignment, TPDFStringAlignment::saNear);
  EXPECT_EQ(d.FTrimming, TPDFStringTrimming::stCharacter);
  EXPECT_EQ(d.FHotkeyPrefix, TPDFHotkeyPrefix::hpNone);
  // The margins are fractions of the font size, not lengths: at size 10 each one is 10 / 6, about
  // 1.67, which is the amount the painter and measurer tests below work with.
  EXPECT_DOUBLE_EQ(d.FLeadingMarginFactor, 1.0 / 6);
  EXPECT_DOUBLE_EQ(d.FTrailingMarginFactor, 1.0 / 6);
  EXPECT_EQ(d.FFormatFlags, 0);
  EXPECT_FALSE(d.FDirectionRightToLeft);
  EXPECT_EQ(d.FTabStopInterval, 0);
  EXPECT_EQ(TPDFStringFormat::Create(6).FFormatFlags, 6);
  EXPECT_EQ(TPDFStringFormat::Create(6).FTrimming, TPDFStringTrimming::stCharacter);

  const TPDFStringFormat t = TPDFStringFormat::CreateGenericTypographic();
  EXPECT_EQ(t, TPDFStringFormat::CreateGenericDefault());
  // 12 is 8 + 4, and 4 is the bit that the formatter table below uses as the line limit, so this
  // format drops lines that do not fit the height.
  EXPECT_EQ(t.FFormatFlags, 12);
  EXPECT_EQ(t.FTrimming, kNone);
  EXPECT_EQ(t.FLeadingMarginFactor, 0);
  EXPECT_EQ(t.FTrailingMarginFactor, 0);
  EXPECT_EQ(t.Clone(), t);
  EXPECT_EQ(TPDFStringFormat::Create(t), t);
  // Only the low seven bits are flags.
  EXPECT_FALSE(TPDFStringFormat::Create(0x80).HasFlag(0x80));
}

// When prefixes are hidden, each "&" goes and the character after it is kept as it is, even if
// that is another "&". In "&&&x" the first pair leaves one "&" and the third goes in front of x,
// which gives "&x". A lone "&" at the end just vanishes. With hpNone the text comes back
// unchanged.
TEST(FieldTextFormat, HotkeyPrefixes) {
  struct TRow {
    const char* Text;
    const char* Hidden;
  } rows[] = {
      {"&File", "File"}, {"a&&b", "a&b"}, {"&a&b", "ab"}, {"x&", "x"}, {"&&&x", "&x"}, {"plain", "plain"},
  };
  for (const TRow& r : rows) {
    EXPECT_EQ(PDFProcessHotkeyPrefix(QString::fromUtf8(r.Text), TPDFHotkeyPrefix::hpHide).toStdString(), r.Hidden)
        << r.Text;
    EXPECT_EQ(PDFProcessHotkeyPrefix(QString::fromUtf8(r.Text), TPDFHotkeyPrefix::hpNone).toStdString(), r.Text);
  }
}

// The rows run at size 1000, where one unit of text space equals one thousandth of the em.
// Advances, row widths, tab stops and the offsets in braces can therefore be compared directly,
// without scaling.
TEST(FieldTextFormatter, GoldenLinesInARectangle) {
  TPDFEditableFontData* font = DejaVu();
  FIELDTEXT_REQUIRE_FONT(font);
  const auto ellipsisChar = TPDFStringTrimming::stEllipsisCharacter;
  const auto ellipsisWord = TPDFStringTrimming::stEllipsisWord;
  // One line of DejaVu Sans at size 1000 is 1164.0625 high.
  const float oneLine = 1200;
  // Rows that differ in one value belong together and show where a rule switches. Word ellipsis on
  // "Hello world" gives "Hello..." at 4000, but at 3000 the dots no longer fit behind the word and
  // it stands alone, while character ellipsis at 3000 gives up a letter to keep the dots. With two
  // tabs at the start of a line the first moves nothing and the second reaches the stop at 1000,
  // hence {-1000}.
  const TFormatRow rows[] = {
      {"a space starts the next word; a new line drops it", "Hello world again", 6000, 0, 0, kNone, 0,
       {"Hello world", "again"}},
      {"trailing spaces go, leading ones of the first line stay", "  Hello world   ", 100000, 0, 0, kNone, 0,
       {"  Hello world"}},
      {"an opening parenthesis starts a word", "ab(cd)", 3000, 0, 0, kNone, 0, {"ab", "(cd)"}},
      {"a closing parenthesis ends one", "ab) cd", 1700, 0, 0, kNone, 0, {"ab)", "cd"}},
      {"a number and its percent sign are two words", "10% off", 2000, 0, 0, kNone, 0, {"10", "%", "off"}},
      {"both on one line when they fit", "10% off", 2300, 0, 0, kNone, 0, {"10%", "off"}},
      {"a long word breaks glyph by glyph", "abcdef", 1500, 0, 0, kNone, 0, {"ab", "cd", "ef"}},
      {"a glyph wider than the line stands alone", "WW", 500, 0, 0, kNone, 0, {"W", "W"}},
      {"a wide glyph after others goes to a line of its own", "aWa", 700, 0, 0, kNone, 0, {"a", "W", "a"}},
      {"margins wider than the rectangle: a glyph a line", "ab", 0, 0, 0, kNone, 0, {"a", "b"}},
      {"a tab moves the next word to the stop", "a\tb", 100000, 0, 0, kNone, 1000, {"a{-387}b"}},
      {"a tab at the start of the line moves nothing", "\tb", 100000, 0, 0, kNone, 1000, {"b"}},
      {"two tabs at the start reach the first stop", "\t\tb", 100000, 0, 0, kNone, 1000, {"{-1000}b"}},
      {"without an interval tabs only break", "a\tb", 100000, 0, 0, kNone, 0, {"ab"}},
      {"an opening bracket before a tab stays", "(\tb", 100000, 0, 0, kNone, 1000, {"({-610}b"}},
      {"a word with a soft hyphen keeps it", "ab\u00AD cd", 2000, 0, 0, kNone, 0, {"ab" + kShyUtf8, "cd"}},
      {"a line closed before a soft-hyphen word gets the hyphen", "ab cd\u00AD", 2000, 0, 0, kNone, 0,
       {"ab" + kShyUtf8, "cd" + kShyUtf8}},
      {"no wrapping: a paragraph is one line", "Hello world again", 3000, 0, 2, kNone, 0, {"Hello world again"}},
      {"CR LF, CR and LF end paragraphs; empty ones stay", "a\r\nb\rc\n\nd", 100000, 0, 0, kNone, 0,
       {"a", "b", "c", "", "d"}},
      {"an empty last paragraph gives no line", "a\n", 100000, 0, 0, kNone, 0, {"a"}},
      {"the line limit keeps the lines that fit", "Hello world again", 6000, oneLine, 4, kNone, 0, {"Hello world"}},
      {"without the limit every line is made", "Hello world again", 6000, oneLine, 0, kNone, 0,
       {"Hello world", "again"}},
      {"character trimming on the last line", "Hello world", 3000, oneLine, 0, TPDFStringTrimming::stCharacter, 0,
       {"Hello "}},
      {"word trimming on the last line", "Hello world", 3000, oneLine, 0, TPDFStringTrimming::stWord, 0, {"Hello"}},
      {"ellipsis in place of the last characters", "Hello world", 3000, oneLine, 0, ellipsisChar, 0, {"Hell..."}},
      {"ellipsis after the last character that leaves room", "Hello world", 4000, oneLine, 0, ellipsisChar, 0,
       {"Hello ..."}},
      {"ellipsis after the last whole word", "Hello world", 4000, oneLine, 0, ellipsisWord, 0, {"Hello..."}},
      {"no room for the ellipsis after the word", "Hello world", 3000, oneLine, 0, ellipsisWord, 0, {"Hello"}},
      {"trimming applies on the last allowed line only", "Hello world again", 6000, 2 * oneLine + 100, 0,
       ellipsisWord, 0, {"Hello world", "again"}},
      {"no wrapping with trimming cuts the one line", "Hello world again", 6000, 0, 2, ellipsisWord, 0,
       {"Hello..."}},
      {"right to left: the first word ends up at the right", "\u05D0\u05D1 \u05D2", 100000, 0, 0, kNone, 0,
       {"\u05D2 \u05D0\u05D1"}},
  };
  for (const TFormatRow& r : rows) {
    TPDFStringFormatter formatter(FontInfo(font, 1000));
    TPDFStringFormat format = Format(r.Flags, r.Trimming);
    // This row is picked by the start of its name and gets the default format, whose two margins
    // take about 333 at size 1000 from a width of 0. No room is left, and still each glyph gets a
    // line instead of the text being lost. If the row is renamed without that prefix, it silently
    // runs with zero margins.
    if (std::string(r.Name).starts_with("margins")) format = TPDFStringFormat::Create();
    // A height of 0 in the table is replaced by 1e6, room for more than 800 lines, so that the
    // height cannot cut off a row that is only about the width.
    const float height = r.Height == 0 ? 1e6f : r.Height;
    const TPDFGlyphRunList lines =
        formatter.FormatString(r.Text, TPDFRectangle::Create(0, 0, r.Width, height), format, false, r.TabInterval);
    EXPECT_EQ(LineTexts(*font, lines), r.Expected) << r.Name;
    // Read after formatting. The answer follows the tab interval alone, so it is true even for the
    // row with one tab at the start of the line, where no glyph is shifted.
    EXPECT_EQ(formatter.ShowWithGlyphOffsets(), r.TabInterval != 0) << r.Name;
  }
}

TEST(FieldTextFormatter, LineCountFollowsTheAppearanceFactor) {
  TPDFEditableFontData* font = DejaVu();
  FIELDTEXT_REQUIRE_FONT(font);
  // At size 1000 one line is 1164.0625 high; the spacing between lines is 1200.
  const TFixedSpacing spacing(1200);
  TPDFStringFormatter formatter(FontInfo(font, 1000), spacing);
  const double one = 1164.0625;
  // Taking the first line off leaves 1.25 spacings: one more whole line and a quarter. With false
  // as the second argument a fraction of at least 0.25 counts as a line, which gives 1 + 1 + 1 =
  // 3; with true it is dropped and 2 remain. The 1.2 in the third check stays under the quarter,
  // so it gives 2 even with false.
  EXPECT_EQ(formatter.LayoutLineCount(one + 1.25 * 1200, false), 3);  // the fraction 0.25 counts
  EXPECT_EQ(formatter.LayoutLineCount(one + 1.25 * 1200, true), 2);
  EXPECT_EQ(formatter.LayoutLineCount(one + 1.2 * 1200, false), 2);
  EXPECT_EQ(formatter.LayoutLineCount(one, true), 1);
  EXPECT_EQ(formatter.LayoutLineCount(500, false), 1);  // lower than a line, above a quarter spacing
  EXPECT_EQ(formatter.LayoutLineCount(500, true), 0);
  EXPECT_EQ(formatter.LayoutLineCount(250, false), 0);
  // Converting a NaN or a value out of range to an integer is undefined in C++, so both have to be
  // settled before any conversion. NaN gives no lines.
  EXPECT_EQ(formatter.LayoutLineCount(std::nan(""), false), 0);
  // A height that would give far more lines than an int32_t can hold ends at a fixed cap,
  // 1073741823 + 1 = 1073741824, about half of the largest value.
  EXPECT_EQ(formatter.LayoutLineCount(1e30, false), std::numeric_limits<int32_t>::max() / 2 + 1);
  // With the limit and no room, no line at all.
  TPDFStringFormat limited = Format(4, kNone);
  // 500 is less than the 1164.0625 of one line. With the limit flag the text gives no line at all;
  // without it the line is made although it sticks out of the rectangle.
  EXPECT_TRUE(formatter.FormatString("Hello", TPDFRectangle::Create(0, 0, 5000, 500), limited, false, 0).empty());
  EXPECT_EQ(formatter.FormatString("Hello", TPDFRectangle::Create(0, 0, 5000, 500), Format(0, kNone), false, 0).size(),
            1u);
}

// A point has no width, so lines end at line breaks only. Tabs also differ from the rectangle
// case: one tab at the start of a line does move to the first stop here, {-1000}, while in a
// rectangle it moves nothing. In the row with a step of 100, "ll" ends near 556 and the next stop
// is 600, hence {-44}.
TEST(FieldTextFormatter, GoldenLinesAtAPoint) {
  TPDFEditableFontData* font = DejaVu();
  FIELDTEXT_REQUIRE_FONT(font);
  struct TRow {
    const char* Name;
    QString Text;
    double Interval;
    Lines Expected;
  } rows[] = {
      // "a" is 612.8 wide: the next stop is 1000, not 2000.
      {"a tab goes to the next stop", "a\tb", 1000, {"a{-387}b"}},
      {"each further tab one stop more", "a\t\tb", 1000, {"a{-1387}b"}},
      {"a tab at the start goes to the first stop", "\tb", 1000, {"{-1000}b"}},
      {"from a stop to the next", "ll\tb", 100, {"ll{-44}b"}},
      {"without stops the pieces join", "a\tb", 0, {"ab"}},
      {"CR LF ends one line, CR and LF each one", "a\r\nb\rc\nd", 0, {"a", "b", "c", "d"}},
      {"an empty line stays", "a\n\nb", 0, {"a", "", "b"}},
      {"no wrapping", "Hello world again", 0, {"Hello world again"}},
  };
  for (const TRow& r : rows) {
    TPDFStringFormatter formatter(FontInfo(font, 1000));
    const TPDFGlyphRunList lines =
        formatter.FormatString(r.Text, TPointF(0, 0), TPDFStringFormat::CreateGenericTypographic(), false, r.Interval);
    EXPECT_EQ(LineTexts(*font, lines), r.Expected) << r.Name;
  }
}

TEST(FieldTextFormatter, NeedsAnEditableFont) {
  TPDFEditableFontInfo info;
  info.FontSize = 10;
  // Braces are needed here. Written with parentheses, the statement would declare a variable
  // called info instead of making a formatter, and nothing would be thrown.
  EXPECT_THROW(TPDFStringFormatter{info}, EPDFInvalidCastException);
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_THROW((TPDFStringMeasurer{info, TPDFStringFormat::Create()}), EPDFInvalidCastException);
}

namespace {

// A run of glyphs with the given indexes and widths.
std::unique_ptr<TPDFGlyphRun> GlyphsRun(std::vector<std::pair<uint32_t, double>> glyphs) {
  TPDFGlyphList list;
  // Widths are in thousandths of the font size, so 4000 makes a run 40 wide at size 10.
  for (auto [index, width] : glyphs) list.push_back(TPDFGlyph::Create(index, width, 0));
  return std::make_unique<TPDFCompositeFontGlyphRun>(std::move(list));
}

// The loop first strips zeros and then the point, and stops once the point is gone, so the zeros
// of a whole number survive: 10.000000 becomes "10" and not "1", and 0.333000 becomes "0.333".
std::string Number(double v) {
  // The constructor's number format for the values the tests expect.
  QString s = QString::number(v, 'f', 6);
  while (s.contains('.') && (s.endsWith('0') || s.endsWith('.'))) s.chop(1);
  return s.toStdString();
}

// The editable font data of the DejaVu Sans file with the style, its bold
// and italic emulated.
std::unique_ptr<TPDFEditableFontData> EmulatedDejaVu(TPDFEditableFontStyle style) {
  QFile f(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  // Null stands for a missing font file. The caller has to check it and skip the test.
  if (!f.open(QIODevice::ReadOnly)) return nullptr;
  const QByteArray bytes = f.readAll();
  auto file = std::make_unique<TFontFile>(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
  // The file holds the regular face while the style asks for bold and italic, and this difference
  // is what makes the font data report that both need emulation.
  auto facade = std::make_unique<TPDFFontFileDataFacade>(QStringLiteral("DejaVu Sans"), (style & PDFFontStyleBold) != 0,
                                                         std::move(file), style, false);
  return std::make_unique<TPDFEditableFontData>(std::move(facade), style);
}

}  // namespace

TEST(FieldTextPainter, NoLinesWriteNothing) {
  TPDFEditableFontData* font = DejaVu();
  FIELDTEXT_REQUIRE_FONT(font);
  TCanvas canvas;
  TPDFStringPainter painter(*canvas.Constructor);
  // An empty list must not even leave a state save, a clip path or an empty text object behind, so
  // the canvas is compared with the empty string.
  painter.DrawLines({}, FontInfo(font, 10), TPDFRectangle::Create(0, 0, 100, 40), TPDFStringFormat::Create(), false);
  EXPECT_EQ(canvas.Written(), "");
}

TEST(FieldTextPainter, LinesInARectangleByteForByte) {
  TPDFEditableFontData* font = DejaVu();
  FIELDTEXT_REQUIRE_FONT(font);
  const TFontFileFontMetrics& m = font->Metrics();
  const float fs = 10;
  TPDFStringFormat format = TPDFStringFormat::Create(0);  // clipped, margins of a sixth
  format.FAlignment = TPDFStringAlignment::saFar;
  format.FLineAlignment = TPDFStringAlignment::saCenter;
  TPDFStringFormatter formatter(FontInfo(font, fs));
  // The rectangle is given by its edges, 10 to 90 and 5 to 35, but the clip path is written with
  // width and height, hence "10 5 80 30 re" in the expected bytes.
  const TPDFRectangle rect = TPDFRectangle::Create(10, 5, 90, 35);
  const TPDFGlyphRunList lines = formatter.FormatString("ab\ncd", rect, format, false, 0);
  ASSERT_EQ(lines.size(), 2u);
  TCanvas canvas;
  TPDFStringPainter painter(*canvas.Constructor);
  painter.DrawLines(lines, FontInfo(font, fs), rect, format, false);
  // Two lines: 2 line spacings high, plus three quarters of the trailing margin.
  const double ls = float(m.FLineSpacing * fs);
  // The margin part is 10 / 6 * 3 / 4 = 1.25. It is included in the height that is centred, so the
  // lines sit a little higher than if they were centred on their own.
  const double h = 2 * ls + fs / 6.0 * 3 / 4;
  // The block is centred in the 30 units between 5 and 35: half of the free height goes off the
  // top edge, and one ascent further down is the baseline, the point where PDF places glyphs.
  const double y0 = 35 - (30 - h) / 2 - m.FAscent * fs;
  // Far alignment counts back from the right edge 90 by the width of the line and the trailing
  // margin of 10 / 6. Each line has its own width and so its own start.
  const double x0 = 90 - lines[0]->Width() * fs / 1000 - fs / 6.0;
  const double x1 = 90 - lines[1]->Width() * fs / 1000 - fs / 6.0;
  // Td moves from the start of the line before, so only the first pair is a position; the second
  // holds the differences x1 - x0 and one line spacing down. The values pass through float before
  // they are printed, because with six decimals the rounding shows. Glyphs are written as four hex
  // digits each.
  const std::string expected = " q 10 5 80 30 re W n BT /FNT1 10 Tf " + Number(float(x0)) + " " + Number(float(y0)) +
                               " Td <" + "00440045" + "> Tj " + Number(float(x1 - x0)) + " " + Number(float(-ls)) +
                               " Td <00460047> Tj ET Q";
  EXPECT_EQ(canvas.Written(), expected);
}

TEST(FieldTextPainter, BoldItalicUnderlineAndStrikeOut) {
  std::unique_ptr<TPDFEditableFontData> font =
      EmulatedDejaVu(PDFFontStyleBold | PDFFontStyleItalic | PDFFontStyleUnderline | PDFFontStyleStrikeout);
  if (!font) GTEST_SKIP() << "fixture font missing: install fonts-dejavu-core";
  ASSERT_TRUE(font->NeedEmulateBold());
  ASSERT_TRUE(font->NeedEmulateItalic());
  const float fs = 14;
  const TFontFileFontMetrics& m = font->Metrics();
  TPDFStringFormatter formatter(FontInfo(font.get(), fs));
  const TPDFStringFormat format = TPDFStringFormat::CreateGenericTypographic();
  const TPDFGlyphRunList lines = formatter.FormatString("ab", TPointF(0, 0), format, false, 0);
  TCanvas canvas;
  TPDFStringPainter painter(*canvas.Constructor);
  painter.DrawLines(lines, FontInfo(font.get(), fs), TPointF(20, 100), format, false);
  const double ascent = m.FAscent * fs, descent = m.FDescent * fs;
  // With near alignment the point is the top of the text and not its baseline, so the baseline
  // lies one ascent below 100.
  const double baseline = 100 - ascent;
  const double x1 = 20 + lines[0]->Width() * fs / 1000;
  // The descent is a positive number here, so subtracting it moves down. The underline lies half a
  // descent below the baseline; the strike-out lies half an ascent above it, less one descent.
  const std::string under = Number(float(baseline - descent / 2));
  const std::string strike = Number(float(baseline + ascent / 2 - descent));
  // Bold is filling plus stroking, rendering mode 2, with a pen of 14 / 30 = 0.466667. Italic is
  // the 0.333 in the text matrix, which is why the position comes by Tm and not by Td, which
  // cannot slant. Both lines are drawn after ET, since paths may not be built inside a text
  // object, and the pen is set anew because the bold one would still be in force.
  const std::string expected = " q BT /FNT1 14 Tf " + Number(float(fs / 30.0)) + " w 2 Tr 1 0 0.333 1 20 " +
                               Number(float(baseline)) + " Tm <00440045> Tj ET 1 w 20 " + under + " m " +
                               Number(float(x1)) + " " + under + " l S 20 " + strike + " m " + Number(float(x1)) + " " +
                               strike + " l S Q";
  EXPECT_EQ(canvas.Written(), expected);
}

TEST(FieldTextPainter, PositionsOfTheStrategies) {
  TPDFEditableFontData* font = DejaVu();
  FIELDTEXT_REQUIRE_FONT(font);
  const float fs = 10;
  const TFontFileFontMetrics& m = font->Metrics();
  // A single line takes ascent plus descent only. The larger line spacing comes in from the second
  // line on, as the heights at the end of this test show.
  const double one = (m.FAscent + m.FDescent) * fs;
  TCanvas canvas;
  auto line = GlyphsRun({{5, 4000}});  // 40 wide at size 10
  // Inside the rectangle, 100 wide from 10 to 110, a line of 40 starts at 10, at 10 + 60 / 2 = 40
  // or at 110 - 40 = 70. The vertical value is the top edge of the first line, not its baseline.
  struct TRow {
    TPDFStringAlignment Horizontal, Vertical;
    double X, Top;
  } rows[] = {
      {TPDFStringAlignment::saNear, TPDFStringAlignment::saNear, 10, 35},
      {TPDFStringAlignment::saCenter, TPDFStringAlignment::saCenter, 40, 35 - (30 - one) / 2},
      {TPDFStringAlignment::saFar, TPDFStringAlignment::saFar, 70, 35 - (30 - one)},
  };
  for (const TRow& r : rows) {
    TPDFStringFormat format = TPDFStringFormat::CreateGenericTypographic();
    format.FAlignment = r.Horizontal;
    format.FLineAlignment = r.Vertical;
    TPDFStringMeasurer measurer(FontInfo(font, fs), format);
    TPDFStringPaintingInsideRectStrategy inside(*canvas.Constructor, measurer, TPDFRectangle::Create(10, 5, 110, 35));
    EXPECT_NEAR(inside.GetHorizontalPosition(*line), r.X, 1e-9);
    EXPECT_NEAR(inside.GetFirstLineVerticalPosition(1), r.Top, 1e-5);
    TPDFStringPaintingAtPointStrategy point(*canvas.Constructor, measurer, TPointF(50, 20));
    // At a point the alignment says which part of the line touches x = 50: its start, its middle
    // (50 - 20 = 30) or its end (50 - 40 = 10).
    const double atX = r.Horizontal == TPDFStringAlignment::saNear ? 50 : r.Horizontal == TPDFStringAlignment::saCenter ? 30 : 10;
    // Vertically the point at 20 is the top, the middle or the bottom of the text, and y grows
    // upwards, so far alignment puts the top a whole line above the point.
    const double atY = r.Vertical == TPDFStringAlignment::saNear ? 20 : r.Vertical == TPDFStringAlignment::saCenter ? 20 + one / 2 : 20 + one;
    EXPECT_NEAR(point.GetHorizontalPosition(*line), atX, 1e-9);
    EXPECT_NEAR(point.GetFirstLineVerticalPosition(1), atY, 1e-5);
  }
  // Heights: none, one line, more lines; widths with margins grow by 3 %.
  TPDFStringFormat margins = TPDFStringFormat::Create();
  TPDFStringMeasurer measurer(FontInfo(font, fs), margins);
  const double trailing = fs / 6.0 * 3 / 4;
  EXPECT_NEAR(measurer.MeasureStringHeight(0), trailing, 1e-9);
  EXPECT_NEAR(measurer.MeasureStringHeight(1), one + trailing, 1e-9);
  // Three lines are three full spacings, not two spacings and one line height. A single line is
  // the exception and is measured by ascent and descent.
  EXPECT_NEAR(measurer.MeasureStringHeight(3), 3 * double(float(m.FLineSpacing * fs)) + trailing, 1e-5);
  // 40 * 1.03 = 41.2, plus two margins of 10 / 6, gives about 44.53. The typographic format below
  // has neither margins nor growth and returns the bare 40.
  EXPECT_NEAR(measurer.MeasureStringWidth(*line), 40 * 1.03 + 2 * fs / 6.0, 1e-9);
  TPDFStringMeasurer plain(FontInfo(font, fs), TPDFStringFormat::CreateGenericTypographic());
  EXPECT_NEAR(plain.MeasureStringWidth(*line), 40, 1e-9);
}

TEST(FieldTextPainter, WidgetMeasurerSpacings) {
  TPDFEditableFontData* font = DejaVu();
  FIELDTEXT_REQUIRE_FONT(font);
  appearancetest::RegisterClasses();
  TPDFRef<TPDFInteractiveFormFieldTextState> state =
      TPDFInteractiveFormFieldTextState::Parse(nullptr, "2 Tc 3 Tw 50 Tz /Helv 10 Tf");
  ASSERT_EQ(state->HorizontalScaling(), 50);
  auto space = GlyphsRun({{3, 300}});
  const TFixedSpacing spacing(12);
  // The run of the space tells the measurer which glyph index is a space, here 3. Without it, it
  // could not know where word spacing applies.
  TPDFWidgetStringMeasurer measurer(FontInfo(font, 10), TPDFStringFormat::CreateGenericTypographic(), state.Get(),
                                    space.get(), spacing);
  // 500 at size 10 and half scaling is 2.5, plus Tc; the space 1.5 + Tc + Tw;
  // a glyph without advance adds nothing, a second space its Tw.
  EXPECT_NEAR(measurer.MeasureWidth(*GlyphsRun({{5, 500}, {3, 300}, {7, 0}})), 4.5 + 6.5, 1e-9);
  EXPECT_NEAR(measurer.MeasureWidth(*GlyphsRun({{3, 0}})), 3, 1e-9);
  // Two lines at the fixed spacing of 12. The format has no margins, so nothing is added.
  EXPECT_NEAR(measurer.MeasureStringHeight(2), 24, 1e-9);
  // Without a text state: no spacings, scaling 1.
  TPDFWidgetStringMeasurer bare(FontInfo(font, 10), TPDFStringFormat::CreateGenericTypographic(), nullptr,
                                space.get(), spacing);
  // 500 and 300 thousandths of size 10 are 5 and 3, and the glyph without advance adds nothing.
  EXPECT_NEAR(bare.MeasureWidth(*GlyphsRun({{5, 500}, {3, 300}, {7, 0}})), 8, 1e-9);
}

TEST(FieldTextPainter, WidgetPainterWritesNoStateSaveAndUsesItsSpacing) {
  TPDFEditableFontData* font = DejaVu();
  FIELDTEXT_REQUIRE_FONT(font);
  const TFixedSpacing spacing(12);
  TPDFStringFormatter formatter(FontInfo(font, 10), spacing);
  const TPDFStringFormat format = TPDFStringFormat::Create(PDFStringFormatNoClip);
  const TPDFGlyphRunList lines = formatter.FormatString("a\nb", TPointF(0, 0), format, false, 0);
  TCanvas canvas;
  // The painter gets the glyph run of a space and the same spacing as the formatter. Line breaking
  // and painting would disagree on the line step if they were given different ones.
  TPDFWidgetStringPainter painter(*canvas.Constructor, font->ProcessString(" ", 0, false), spacing);
  painter.DrawLines(lines, FontInfo(font, 10), TPDFRectangle::Create(0, 0, 100, 40), format, false);
  const std::string written = canvas.Written();
  EXPECT_TRUE(written.starts_with(" BT /FNT1 10 Tf ")) << written;
  // Both lines start at the same left edge, so the step between them is 0 across and the fixed 12
  // down.
  EXPECT_NE(written.find(" 0 -12 Td "), std::string::npos) << written;
  EXPECT_TRUE(written.ends_with(" ET")) << written;
}

namespace {

// A field whose text is n characters of half the size wide each, its lines
// 1.2 sizes apart.
struct TFakeField : IPDFAutoFontSizeSource {
  QString Text;
  TPDFRectangle Content;
  bool MultiLine = false;
  double EmBoxHeight = 1000;
  QString AutoSizeText() const override { return Text; }
  TPDFRectangle AutoSizeContentRectangle() const override { return Content; }
  bool AutoSizeMultiLine() const override { return MultiLine; }
  double AutoSizeTextWidth(const QString& text, double size) const override { return text.size() * size * 0.5; }
  double AutoSizeTextBlockHeight(int32_t lines, double size) const override {
    // No lines are measured as one, so an empty field still has the height of a line.
    return std::max(lines, 1) * size * 1.2;
  }
  double AutoSizeEmBBoxHeight() const override { return EmBoxHeight; }
};

}  // namespace

TEST(FieldTextAutoSize, EdgeCases) {
  // Fitted sizes come out cut down to hundredths. Three lines in a height of 30 count as 3.5 lines
  // of 1.2 sizes: 30 / 4.2 = 7.142, so 7.14. Ten characters of half a size in a width of 100 give
  // 20, and one line in a height of 10 gives 10 / 1.2 = 8.33. The limits 4 and 147.99 win over
  // what would fit, so at 4 the text may be larger than the field.
  struct TRow {
    const char* Name;
    QString Text;
    float Width, Height;
    bool MultiLine;
    double Expected;
  } rows[] = {
      {"empty text", "", 100, 100, false, 12},
      {"empty multi-line text", "", 100, 100, true, 12},
      {"short text in a tall multi-line field", "ab", 500, 500, true, 11.99},
      {"multi-line by the height of its lines (half a line kept free)", "a\nb\nc", 500, 30, true, 7.14},
      {"lines ended by CR LF count once", "a\r\nb\r\nc", 500, 30, true, 7.14},
      {"lines ended by CR", "a\rb\rc", 500, 30, true, 7.14},
      {"single line bound by the width", "abcdefghij", 100, 500, false, 20},
      {"single line bound by the height", "ab", 500, 10, false, 8.33},
      {"never above 147.99", "a", 100000, 100000, false, 147.99},
      {"never below 4", "abcdefghij", 1, 1, false, 4},
      {"multi-line never below 4", "a\rb", 1, 1, true, 4},
  };
  for (const TRow& r : rows) {
    TFakeField field;
    field.Text = r.Text;
    // The rectangle starts at 2 and not at 0, so a calculation that took its right or top edge for
    // its width or height would miss the expected sizes.
    field.Content = TPDFRectangle::Create(2, 2, 2 + r.Width, 2 + r.Height);
    field.MultiLine = r.MultiLine;
    TPdfAutoFontSizeCalculator calculator;
    EXPECT_NEAR(calculator.CalculateFontSize(field), r.Expected, 1e-9) << r.Name;
  }
  // The width-bound size fits and the next hundredth does not.
  TFakeField field;
  field.Text = "abcdefg";
  field.Content = TPDFRectangle::Create(0, 0, 99, 500);
  // Seven characters are 3.5 sizes wide, and 99 / 3.5 = 28.2857. At 28.28 the text is 98.98 wide
  // and fits; at 28.29 it is 99.015 and does not.
  const double size = TPdfAutoFontSizeCalculator().CalculateFontSize(field);
  EXPECT_LE(field.AutoSizeTextWidth(field.Text, size), 99);
  EXPECT_GT(field.AutoSizeTextWidth(field.Text, size + 0.01), 99);
}

// Glyph runs, glyph mappers over DejaVu Sans (glyphs, widths and kerning
// against fontTools), font data and text routines.

#include "fonts/font_file.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/text/pdf_fonts.h"
#include "pdf/text/pdf_glyph_runs.h"
#include "pdf/text/pdf_text_registration.h"
#include "pdf/text/pdf_text_utils.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

using namespace pdf;

namespace {
// Checks glyph runs, the mapper that turns text into them, and small font and text helpers. A run
// collects glyphs with a width and an offset, and the tests read back its total width, code bytes
// and offset list after appends, a prepend and removals. The mapper test asks fontTools in a
// Python child process for glyph ids, widths and kerning of the font at this path, then maps the
// same characters and compares. The last test builds font dictionaries in memory, which needs the
// document and text classes registered first, and runs a table of strings through the text
// predicates.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

TEST(PdfGlyphRuns, RunsAndTheirBytes) {
  TPDFCompositeFontGlyphRun run;
  run.RemoveLast();  // nothing happens
  EXPECT_TRUE(run.Empty());
  EXPECT_TRUE(run.GlyphOffsets().empty());
  run.Append(TPDFGlyph::Create(3, 500, 0));
  run.Append(TPDFGlyph::Create(0x1234, 600, 100));
  // An offset is taken off the glyph's advance: 500 + (600 - 100) = 1000.
  EXPECT_EQ(run.Width(), 1000);
  // Each glyph is written as its index in two bytes, high byte first, so 0x1234 becomes 12 34.
  EXPECT_EQ(run.TextData(), (std::vector<uint8_t>{0x00, 0x03, 0x12, 0x34}));
  // The 100 of the second glyph stands at index 2, where its two bytes begin in the text data; the
  // first glyph's offset 0 is at index 0.
  EXPECT_EQ(run.GlyphOffsets(), (std::vector<double>{0, 0, 100, 0, 0, 0}));
  // [A B space C] prepended with space 9 puts A B C space in front.
  TPDFCompositeFontGlyphRun other(TPDFGlyphList{TPDFGlyph::Create(1, 10, 0), TPDFGlyph::Create(2, 10, 0),
                                                TPDFGlyph::Create(9, 10, 0), TPDFGlyph::Create(4, 10, 0)});
  run.Prepend(other, 9);
  std::vector<uint32_t> order;
  for (const TPDFGlyph& g : run.Glyphs()) order.push_back(g.FIndex);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 4, 9, 3, 0x1234}));
  // The four prepended glyphs add 10 each to the 1000 already there; moving the space does not
  // change the sum.
  EXPECT_EQ(run.Width(), 1040);
  run.RemoveLast();
  // The removed glyph had width 600 and offset 100, so the total drops by its actual width of 500,
  // not by 600.
  EXPECT_EQ(run.Width(), 1040 - 500);
  EXPECT_TRUE(PDFGlyphMappingFlagsShare(3, 1));
  // 0x80 does not count as shared even with itself, so this is not a plain test for a common bit.
  EXPECT_FALSE(PDFGlyphMappingFlagsShare(0x80, 0x80));
}

TEST(PdfGlyphRuns, MapperAgreesWithFontTools) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed";
  // Prints glyph id and advance for A, V and U+1D7D8, then the A-V kerning, all scaled to 1000
  // units per em as PDF widths are.
  orvotest::ProcessResult oracle = orvotest::Run(
      "/usr/bin/python3",
      {"-c", QString("from fontTools.ttLib import TTFont\n"
                     "f=TTFont('%1'); c=f.getBestCmap(); k=f['kern'].kernTables[0].kernTable\n"
                     "u=f['head'].unitsPerEm\n"
                     "for ch in (65, 86, 0x1D7D8):\n"
                     "  g=c[ch]; print(f.getGlyphID(g), round(f['hmtx'][g][0]*1000/u, 3))\n"
                     "print(k.get((c[65], c[86]), 0)*1000/u)\n")
                 .arg(kDejaVu)});
  ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
  std::istringstream in(oracle.out);
  // The order of the pairs follows the loop in the script; the kerning is the last number and must
  // be read after them.
  std::vector<std::pair<uint32_t, double>> expected(3);
  for (auto& e : expected) in >> e.first >> e.second;
  double kerning = 0;
  in >> kerning;
  std::vector<uint8_t> bytes = orvotest::ReadFileBytes(kDejaVu);
  TFontFile file(bytes);
  TPDFEmbeddedGlyphMapper mapper(file);
  // "AV" and a character beyond the BMP (one code point, one glyph).
  QString text = QStringLiteral("AV") + QString::fromUcs4(U"\U0001D7D8", 1);
  // The text is four UTF-16 units, because the last character is a surrogate pair, but it must
  // give three glyphs.
  TPDFGlyphMappingResult r = mapper.MapString(text, uint8_t(TPDFGlyphMappingFlag::mfUseKerning));
  ASSERT_EQ(r.FGlyphRun->Glyphs().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.FGlyphRun->Glyphs()[i].FIndex, expected[i].first) << i;
    // The script rounds to three decimals, so the widths are compared with a tolerance.
    EXPECT_NEAR(r.FGlyphRun->Glyphs()[i].FWidth, expected[i].second, 0.01) << i;
  }
  EXPECT_NEAR(r.FGlyphRun->Glyphs()[1].FOffset, -kerning, 0.01);
  // A negative kerning pair gives a positive TJ offset: V moves towards A.
  EXPECT_GT(r.FGlyphRun->Glyphs()[1].FOffset, 0);
  EXPECT_LT(r.FGlyphRun->Glyphs()[1].GetActualWidth(), r.FGlyphRun->Glyphs()[1].FWidth);
  // The mapping is keyed by glyph index and holds the text the glyph came from, here both halves
  // of the surrogate pair.
  EXPECT_EQ(r.FMapping->at(expected[2].first), QString::fromUcs4(U"\U0001D7D8", 1));
  // Without kerning no offsets; an unmapped character gives glyph 0.
  r = mapper.MapString(QStringLiteral("AV"), 0);
  EXPECT_EQ(r.FGlyphRun->Glyphs()[1].FOffset, 0);
  // Glyph 0 is the font's missing-glyph entry, so an unmapped character still yields an index that
  // can be drawn.
  EXPECT_EQ(mapper.GetGlyphIndex(U'\U0010FFFD'), 0u);
}

TEST(PdfGlyphRuns, FontDataAndTextRoutines) {
  PDFRegisterDocumentClasses();
  PDFRegisterTextClasses();
  TPDFRef<TPDFReaderDictionary> d(new TPDFReaderDictionary(nullptr));
  d->AddName("Subtype", "TrueType");
  d->AddName("BaseFont", "X");
  TPDFRef<TPDFReaderDictionary> desc(new TPDFReaderDictionary(nullptr));
  // Both widths are zero on purpose: the font data must then report 1 rather than 0 as the missing
  // width.
  desc->Add("MissingWidth", int32_t(0));
  desc->Add("AvgWidth", int32_t(0));
  d->Add("FontDescriptor", desc.Get());
  TPDFRef<TPDFCustomFont> font = PDFFontFactory().CreateFont(nullptr, d.Get());
  ASSERT_TRUE(font);
  EXPECT_EQ(TPDFFontData::CreateFontData(font.Get())->MissingWidth(), 1.0f);
  TPDFRef<TPDFReaderDictionary> t3(new TPDFReaderDictionary(nullptr));
  t3->AddName("Subtype", "Type3");
  font = PDFFontFactory().CreateFont(nullptr, t3.Get());
  ASSERT_TRUE(font);
  // This Type 3 dictionary has no descriptor, widths or base font, and font data must still be
  // made from it.
  EXPECT_NO_THROW(TPDFFontData::CreateFontData(font.Get()));  // a simple font

  // One text with the answer expected from each of the five predicates, in the order in which the
  // loop below asks them.
  struct TCase {
    QString Text;
    bool Separator, WhiteSpace, Wrap, RTL, CJK;
  };
  // The pairs show which position counts: ",a" is a separator but "a," is not, and an em space
  // followed by x is still white space, while the hyphen of "ab-" at the end makes a wrap symbol.
  // The right-to-left check looks past a leading digit, as "1" before an Arabic alef shows.
  const TCase cases[] = {
      {QString(), false, false, false, false, false},
      {QStringLiteral("a,"), false, false, false, false, false},
      {QStringLiteral(",a"), true, false, false, false, false},
      {QStringLiteral("ab-"), false, false, true, false, false},
      {QStringLiteral("\u00A0"), false, true, false, false, false},
      {QStringLiteral("\u2003x"), false, true, false, false, false},
      {QStringLiteral("\u05D0"), false, false, false, true, false},   // Hebrew alef
      {QStringLiteral("1\u0627"), false, false, false, true, false},  // Arabic alef
      {QStringLiteral("12ab"), false, false, false, false, false},
      {QStringLiteral("\u65E5"), false, false, false, false, true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TPDFBaseTextUtils::IsSeparator(c.Text), c.Separator) << c.Text.toStdString();
    EXPECT_EQ(TPDFBaseTextUtils::IsWhiteSpace(c.Text), c.WhiteSpace) << c.Text.toStdString();
    EXPECT_EQ(TPDFBaseTextUtils::IsWrapSymbol(c.Text), c.Wrap) << c.Text.toStdString();
    EXPECT_EQ(TPDFBaseTextUtils::HasRTLMarker(c.Text), c.RTL) << c.Text.toStdString();
    EXPECT_EQ(TPDFBaseTextUtils::HasCJKMarker(c.Text), c.CJK) << c.Text.toStdString();
  }
  // An empty prefix does not match here, unlike QString::startsWith, which answers true for one.
  EXPECT_FALSE(TPDFBaseTextUtils::StartsWith(QStringLiteral("abc"), QString()));
  EXPECT_TRUE(TPDFBaseTextUtils::EndsWith(QStringLiteral("abc"), QStringLiteral("bc")));
  // A quarter turn takes (1, 0) to (0, 1), so positive angles run counterclockwise with y up. The
  // cosine of M_PI / 2 is not exactly zero, hence the tolerance.
  const TPointF p = TPDFBaseTextUtils::RotatePoint(TPointF(1, 0), M_PI / 2);
  EXPECT_NEAR(p.X, 0, 1e-6);
  EXPECT_NEAR(p.Y, 1, 1e-6);
}

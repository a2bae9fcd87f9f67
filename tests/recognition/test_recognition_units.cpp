// Recognised page content on fixtures made here: the bidirectional class
// table and string builder, the range records and text conversion, words
// and lines from shown strings (spaces, Tc, fake bold, superscripts,
// hyphenation, invisible text), recognised images, hit tests and highlight
// rectangles, the text parser, and the text search.

#include "pdf/document/pdf_text_parser.h"
#include "pdf/document/pdf_text_search.h"
#include "pdf/text/pdf_bidi.h"
#include "pdf/text/pdf_text_builders.h"
#include "tests/recognition/recognition_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using namespace pdf;
using recognitiontest::TDocument;
using recognitiontest::TextPdf;

// Builds small PDFs in memory from content stream operators, recognises their pages, and compares
// words, lines, image bounds and text positions with numbers worked out from the coordinates and
// the Helvetica widths. The page tests take one path: TextPdf makes the bytes, TDocument opens
// them, Recognize gets the content of a page, and LinesOf or WordTexts turns it into something to
// compare. The bidi and range record tests call their classes directly, and the search tests hand
// the whole page list to a search object. Documents and their contents are built anew in each
// test.
class Recognition : public ::testing::Test {
 protected:
  // gtest calls this once before the first test of the suite, not before each test, so the tests
  // share one registration.
  static void SetUpTestSuite() { recognitiontest::RegisterEngine(); }
};

std::vector<const TPDFTextLine*> LinesOf(const TPDFRecognizedContent& content) {
  std::vector<const TPDFTextLine*> lines;
  // The cast gives null for a line of another class, so positions in the result still match those
  // in TextLines(). The pointers own nothing: content has to outlive the vector.
  for (const auto& l : content.TextLines()) lines.push_back(dynamic_cast<const TPDFTextLine*>(l.Get()));
  return lines;
}

QStringList WordTexts(const TPDFRecognizedContent& content) {
  QStringList out;
  for (TPDFRecognizedTextWord* w : content.Words()) out << w->Text();
  return out;
}

std::shared_ptr<TPDFRecognizedContent> Recognize(const TDocument& doc, int page = 0) {
  return PDFGetRecognizedContent(doc.Page(page), true);
}

// --- Bidirectional classes and ordering -------------------------------------------------------

TEST_F(Recognition, BiDiClassTableHasTheUnicode9Counts) {
  // One counter per class, indexed by the enum value. The expected counts add up to 65536, so each
  // UTF-16 code unit falls in exactly one of the five classes.
  std::array<int, 5> counts{};
  const TBiDiCharacterClasses& table = TBiDiCharacterClasses::Instance();
  // The counter is an int because a char16_t would wrap from 65535 to 0 and the loop would never
  // end.
  for (int c = 0; c < 65536; ++c) ++counts[size_t(table.GetCharacterClass(char16_t(c)))];
  EXPECT_EQ(counts, (std::array<int, 5>{48989, 10651, 1270, 187, 4439}));
  struct TCase {
    char16_t Ch;
    TBiDiCharacterClass Class;
  };
  // UnicodeData.txt lists large blocks by their first and last code point only, and the table
  // keeps just those two. So 0x3400 and 0x4DB5 are LTR while 0x3401 between them is unknown; the
  // same holds for the surrogates (0xD800 against 0xD801) and the private use area (0xF8FF against
  // 0xE001). Hangul syllables are checked at both ends of their block.
  const TCase cases[] = {
      {u'A', TBiDiCharacterClass::bccLTR},      {u'1', TBiDiCharacterClass::bccNumeric},
      {u' ', TBiDiCharacterClass::bccOther},    {0x05D0, TBiDiCharacterClass::bccRTL},
      {0x0627, TBiDiCharacterClass::bccRTL},    {0x0663, TBiDiCharacterClass::bccNumeric},
      {0x3400, TBiDiCharacterClass::bccLTR},    {0x3401, TBiDiCharacterClass::bccUnknown},
      {0x4DB5, TBiDiCharacterClass::bccLTR},    {0x4DB6, TBiDiCharacterClass::bccUnknown},
      {0x4DC0, TBiDiCharacterClass::bccOther},
      {0x9FD5, TBiDiCharacterClass::bccLTR},    {0x9FD6, TBiDiCharacterClass::bccUnknown},
      {0xAC00, TBiDiCharacterClass::bccLTR},    {0xD7A3, TBiDiCharacterClass::bccLTR},
      {0xD800, TBiDiCharacterClass::bccLTR},    {0xD801, TBiDiCharacterClass::bccUnknown},
      {0xF8FF, TBiDiCharacterClass::bccLTR},    {0xE001, TBiDiCharacterClass::bccUnknown},
      {0x0378, TBiDiCharacterClass::bccUnknown},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(table.GetCharacterClass(c.Ch), c.Class) << std::hex << int(c.Ch);
  EXPECT_EQ(TBiDiBrackets::Instance().Count(), 120);
  EXPECT_EQ(TBiDiBrackets::Instance().TryGetMirroredBracket(u'('), u')');
  // A partner need not be the neighbouring code point: 0x298D pairs with 0x2990. A character that
  // is no bracket, such as the a below, comes back unchanged.
  EXPECT_EQ(TBiDiBrackets::Instance().TryGetMirroredBracket(0x298D), char16_t(0x2990));
  EXPECT_EQ(TBiDiBrackets::Instance().TryGetMirroredBracket(u'a'), u'a');
}

// The committed table is what the generator makes from Debian's unicode-data.
TEST_F(Recognition, BiDiClassTableIsReproducedByItsGenerator) {
  if (!std::filesystem::exists("/usr/share/unicode/UnicodeData.txt"))
    GTEST_SKIP() << "unicode-data is not installed (/usr/share/unicode)";
  // The script writes the whole C++ source to standard output and the class counts to standard
  // error, and both are checked.
  const auto script = orvotest::SourceDir() / "pdf/text/data/generate_bidi.py";
  const orvotest::ProcessResult r = orvotest::Run("/usr/bin/python3", {QString::fromStdString(script.string())});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto committed = orvotest::ReadFileBytes(orvotest::SourceDir() / "pdf/text/pdf_bidi_data.cpp");
  // The comparison is byte for byte, so a hand edit of the generated file fails here even when it
  // changes only layout.
  EXPECT_TRUE(r.out == std::string(committed.begin(), committed.end()));
  // These are the same five counts as in the class table test. A change of the Unicode data has to
  // update both places.
  EXPECT_NE(r.err.find("[48989, 10651, 1270, 187, 4439]"), std::string::npos) << r.err;
}

TEST_F(Recognition, BiDiStringBuilderCases) {
  const QString alef = QChar(0x05D0), bet = QChar(0x05D1), gimel = QChar(0x05D2), cjk = QChar(0x4E01);
  struct TCase {
    const char* Name;
    std::vector<QString> Input;  // "\n" stands for AppendLine
    QString Expected;
  };
  // Input comes in the order in which the page shows it, the expected text in reading order. A
  // right-to-left run is reversed as a whole, but a group of digits keeps its inner order: alef 1
  // 2 bet gives bet 12 alef. A bracket that opens a line has no direction of its own and takes
  // that of the line before, so after a Hebrew line "(" turns into ")". The CJK character 0x4E01
  // lies between two range ends, so its class is unknown and it does not break the run.
  const std::vector<TCase> cases = {
      {"three Hebrew letters reversed", {alef, bet, gimel}, gimel + bet + alef},
      {"Latin unchanged, trailing space dropped", {"a", "b", " ", "c", "d", " "}, "ab cd"},
      {"digits stay left to right", {alef, "1", "2", bet}, bet + "12" + alef},
      {"brackets mirrored", {alef, "(", bet, ")"}, "(" + bet + ")" + alef},
      {"Latin then Hebrew", {"a", "b", alef, bet}, "ab" + bet + alef},
      {"direction carried to the next line", {alef, "\n", "(", "a", "b"}, alef + "\r\n)ab"},
      {"U+0000 becomes a space", {"a", QString(QChar(0)), "b"}, "a b"},
      {"nothing", {}, ""},
      {"an empty string changes nothing", {""}, ""},
      {"a line break alone", {"\n"}, "\r\n"},
      {"CJK between the range ends reversed with the RTL run", {alef, cjk, bet}, bet + cjk + alef},
  };
  for (const TCase& c : cases) {
    TBiDiStringBuilder builder;
    for (const QString& s : c.Input) {
      if (s == "\n") {
        builder.AppendLine();
      } else {
        builder.Append(s);
      }
    }
    const bool emptyInput = c.Input.empty() || (c.Input.size() == 1 && c.Input[0].isEmpty());
    // Empty() does not mean that the final string is empty: a lone line break leaves it true
    // although the result is "\r\n". It is asked before EndCurrentLineAndGetString, since that
    // call closes the line.
    EXPECT_EQ(builder.Empty(), emptyInput || (c.Input.size() == 1 && c.Input[0] == "\n")) << c.Name;
    if (c.Input.size() == 1 && c.Input[0] == "\n") {
      EXPECT_TRUE(builder.EndsWithNewLine());
    }
    EXPECT_EQ(builder.EndCurrentLineAndGetString(), c.Expected) << c.Name;
  }
}

// --- Records ----------------------------------------------------------------------------------

TEST_F(Recognition, TextRangeRecords) {
  EXPECT_TRUE(TPDFPageTextRange::Create(3).IsValid());
  EXPECT_TRUE(TPDFPageTextRange::Create(3).WholePage);
  EXPECT_FALSE(TPDFPageTextRange::Invalid().IsValid());
  // One valid end is enough: the start is word 1, offset 0 and the end is invalid, yet the range
  // counts as valid.
  TPDFPageTextRange half = TPDFPageTextRange::Create(0, TPDFPageTextPosition::Create(1, 0), TPDFPageTextPosition::Invalid());
  EXPECT_TRUE(half.IsValid());
  EXPECT_TRUE(TPDFPageTextRange::Same(TPDFPageTextRange::Create(1, 2, 0, 3, 4), TPDFPageTextRange::Create(1, 2, 0, 3, 4)));
  // A whole-page range differs from an explicit range on the same page, even when the explicit
  // positions are all zero.
  EXPECT_FALSE(TPDFPageTextRange::Same(TPDFPageTextRange::Create(1), TPDFPageTextRange::Create(1, 0, 0, 0, 0)));
  EXPECT_FALSE(TPDFTextPosition::Invalid().IsValid());
  EXPECT_TRUE(TPDFTextPosition::Create(0, 1, 2).Same(TPDFTextPosition::Create(0, TPDFPageTextPosition::Create(1, 2))));
}

// --- Words and lines --------------------------------------------------------------------------

TEST_F(Recognition, PageTextOfTwoWords) {
  TDocument doc(TextPdf({{"BT /F1 10 Tf 100 700 Td (Hello world) Tj ET"}}));
  auto content = Recognize(doc);
  ASSERT_TRUE(content);
  // Every ended word is followed by a space, but a line's string is trimmed
  // before its line break.
  EXPECT_EQ(content->Text(), QStringLiteral("Hello world\r\n"));
  ASSERT_EQ(content->Words().size(), 2u);
  // Index() counts from 1 while Words() is subscripted from 0. The WordIndex values in the tests
  // below use the numbering from 1.
  EXPECT_EQ(content->Words()[0]->Index(), 1);
  EXPECT_EQ(content->Words()[1]->Index(), 2);
  const auto* hello = dynamic_cast<TPDFTextWord*>(content->Words()[0]);
  ASSERT_TRUE(hello);
  const TPDFOrientedRect b = hello->GetBounds();
  // Helvetica: H e l l o = 722 556 222 222 556; ascent 718, descent -207.
  EXPECT_NEAR(b.Left, 100, 0.01);
  // The widths add up to 2278 thousandths, which is 22.78 at size 10.
  EXPECT_NEAR(b.Width, 22.78, 0.01);
  // Top is the upper edge, 700 + 7.18, and the box reaches down from there by its height of 7.18 +
  // 2.07.
  EXPECT_NEAR(b.Top, 707.18, 0.01);
  EXPECT_NEAR(b.Height, 9.25, 0.01);
}

TEST_F(Recognition, WordAndLineBreaks) {
  struct TCase {
    const char* Name;
    std::string Content;
    QStringList Words;
    int Lines;
  };
  // Td moves from the start of the line, not from the end of the last string. Hello is 22.78 wide
  // and a space 2.78, so a move of 25.56 leaves a gap of one space and 23.058 a gap of 0.278, too
  // small to split. With Tc at 3 the gaps are wider than a space, but the spacing is part of the
  // text and the word stays whole. A string drawn twice at the same place counts once, and a
  // separator such as the full stop ends a word without a gap.
  const std::vector<TCase> cases = {
      {"gap of one space width", "BT /F1 10 Tf 100 700 Td (Hello) Tj 25.56 0 Td (world) Tj ET", {"Hello", "world"}, 1},
      {"gap of a tenth of a space", "BT /F1 10 Tf 100 700 Td (Hello) Tj 23.058 0 Td (world) Tj ET", {"Helloworld"}, 1},
      {"gaps equal to Tc", "BT /F1 10 Tf 3 Tc 100 700 Td (Hello) Tj ET", {"Hello"}, 1},
      {"simulated bold", "BT /F1 10 Tf 100 700 Td (Hello) Tj ET BT /F1 10 Tf 100 700 Td (Hello) Tj ET", {"Hello"}, 1},
      {"superscript stays on the line", "BT /F1 10 Tf 100 700 Td (x) Tj /F1 6 Tf 5 Ts (2) Tj ET", {"x2"}, 1},
      {"two lines", "BT /F1 10 Tf 100 700 Td (one) Tj 0 -14 Td (two) Tj ET", {"one", "two"}, 2},
      {"only spaces", "BT /F1 10 Tf 100 700 Td (   ) Tj ET", {}, 0},
      {"no text", "0 0 m 10 10 l S", {}, 0},
      {"invisible OCR text", "BT 3 Tr /F1 10 Tf 100 700 Td (Hidden text) Tj ET", {"Hidden", "text"}, 1},
      {"separator splits the word", "BT /F1 10 Tf 100 700 Td (e.g.) Tj ET", {"e.", "g."}, 1},
  };
  for (const TCase& c : cases) {
    TDocument doc(TextPdf({{c.Content}}));
    auto content = Recognize(doc);
    ASSERT_TRUE(content) << c.Name;
    EXPECT_EQ(WordTexts(*content), c.Words) << c.Name;
    EXPECT_EQ(content->TextLines().Count(), c.Lines) << c.Name;
  }
}

TEST_F(Recognition, HyphenatedWordSpansTwoLines) {
  TDocument doc(TextPdf({{"BT /F1 10 Tf 100 700 Td (con-) Tj 0 -12 Td (tinue here) Tj ET"}}));
  auto content = Recognize(doc);
  ASSERT_TRUE(content);
  // The hyphenated word counts once in Words() but has a part on each of the two lines.
  ASSERT_EQ(content->TextLines().Count(), 2);
  ASSERT_EQ(content->Words().size(), 2u);
  const auto* word = dynamic_cast<TPDFTextWord*>(content->Words()[0]);
  ASSERT_TRUE(word);
  EXPECT_EQ(word->Text(), QStringLiteral("continue"));
  ASSERT_EQ(word->WordParts().Count(), 2);
  EXPECT_EQ(word->WordParts().Items(0)->WrapOffset(), 0);
  // The first part is "con-", four characters, so the second starts at offset 4. The hyphen keeps
  // its place in the offsets although the text of the word leaves it out.
  EXPECT_EQ(word->WordParts().Items(1)->WrapOffset(), 4);
  const auto lines = LinesOf(*content);
  // The continuation carries the index of the word it belongs to, so the second line begins with
  // word 1 again.
  EXPECT_EQ(lines[1]->WordParts().First()->WordIndex(), 1);
  // A rectangle over the continuation counts offsets from 4.
  const TPDFOrientedRect part = lines[1]->WordParts().First()->GetBounds();
  // The rectangle is given with its lower edge first. Its width of 3 covers the t, which is 2.78
  // wide, and touches the next letter.
  const TPDFPageTextRange range =
      lines[1]->GetTextRange(0, TRectF(part.Left, part.Top - part.Height, part.Left + 3, part.Top));
  ASSERT_TRUE(range.IsValid());
  EXPECT_EQ(range.StartPosition.WordIndex, 1);
  EXPECT_EQ(range.StartPosition.Offset, 4);
  // Offset 3 is the hyphen, which stands on the first line; the second line holds this word from
  // offset 4 on.
  EXPECT_FALSE(lines[1]->ContainsPosition(1, 3));
  EXPECT_TRUE(lines[1]->ContainsPosition(1, 4));
  // The text of a line shows what is drawn, hyphen included, unlike the text of the word.
  EXPECT_EQ(lines[0]->Text(), QStringLiteral("con-"));
}

// Form fields and free texts: the text of their appearances is recognised
// where the appearance puts it, unless fields are excluded; the images in
// appearances never are.
TEST_F(Recognition, AnnotationAppearancesGiveTextButNoImages) {
  // Objects 40 and 41 are the annotations, 42 and 43 their appearance streams. TextPdf copies this
  // map first and then writes its own objects over it, so numbers it uses itself, such as 1 to 7,
  // would be lost here.
  const std::map<int, std::string> annotations = {
      {40, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [100 500 200 520] /AP << /N 42 0 R >> >>"},
      {41, "<< /Type /Annot /Subtype /FreeText /Rect [300 600 400 630] /DA (/F1 10 Tf) /Contents (Note) "
           "/AP << /N 43 0 R >> >>"},
      {42, pagetest::Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 3 0 R >> "
                            "/XObject << /Im1 6 0 R >> >>",
                            "q 10 0 0 10 80 5 cm /Im1 Do Q BT /F1 10 Tf 2 5 Td (Field) Tj ET")},
      {43, pagetest::Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 30] /Resources << /Font << /F1 3 0 R >> >>",
                            "BT /F1 10 Tf 4 10 Td (Note) Tj ET")},
  };
  TDocument doc(TextPdf({{"BT /F1 10 Tf 100 700 Td (Page) Tj ET", "/Annots [40 0 R 41 0 R]"}}, annotations));
  auto content = Recognize(doc);
  ASSERT_TRUE(content);
  EXPECT_EQ(WordTexts(*content), QStringList({"Page", "Field", "Note"}));
  const auto* fieldWord = dynamic_cast<TPDFTextWord*>(content->Words()[1]);
  ASSERT_TRUE(fieldWord);
  const TPDFOrientedRect field = fieldWord->GetBounds();
  // The BBox of the appearance is as large as the annotation's Rect, so the form is moved but not
  // scaled: 100 + 2 gives the left edge, 500 + 5 the baseline.
  EXPECT_NEAR(field.Left, 102, 0.01);
  EXPECT_NEAR(field.Top, 505 + 7.18, 0.01);
  EXPECT_EQ(content->Images().Count(), 0);
  // The recogniser is called directly here because the set of object kinds has to be chosen for
  // each call.
  const TPDFContentRecognizer recognizer = PDFContentRecognizer();
  ASSERT_TRUE(recognizer);
  // The exclusion takes out the free text as well as the form field, so only the page's own word
  // is left.
  auto excluded = recognizer(doc.Page(0), {TPDFRecognitionObject::rmImages, TPDFRecognitionObject::rmText,
                                           TPDFRecognitionObject::rmAnnotations,
                                           TPDFRecognitionObject::rmExcludeField});
  EXPECT_EQ(WordTexts(*excluded), QStringList({"Page"}));
  // Without rmAnnotations the appearances are not read at all, so rmExcludeField is not needed to
  // keep their text out.
  auto withoutAnnotations = recognizer(doc.Page(0), {TPDFRecognitionObject::rmText});
  EXPECT_EQ(WordTexts(*withoutAnnotations), QStringList({"Page"}));
}

// A Type 3 font whose FontBBox is all zeros: its glyph procedures' "d1"
// boxes give the word heights; glyph names without Unicode (/c1, /g3)
// give their codes as text, as pdftotext gives them, names of the glyph
// list their characters.
TEST_F(Recognition, Type3FontMetricsAndGlyphNames) {
  std::map<int, std::string> objects;
  std::string procs, widths;
  int number = 50;
  for (const char* name : {"c1", "g3", "c66", "x"}) {
    // The four glyphs share one procedure. Its d1 operator gives an advance of 500 and a box from
    // (0, -200) to (400, 700), and the filled rectangle covers just that box.
    objects[number] = pagetest::Stream("", "500 0 0 -200 400 700 d1 0 -200 400 900 re f");
    // The number is advanced only after it has been used for both the object and its reference, so
    // the glyphs become objects 50 to 53.
    procs += std::string("/") + name + " " + std::to_string(number++) + " 0 R ";
  }
  for (int i = 0; i < 120; ++i) widths += "500 ";
  // The Differences array gives codes 1 and 2 the names c1 and g3, codes 65 and 66 the names g3
  // and c66, and code 120 the name x. The name g3 stands at two codes on purpose of the check
  // below: its text has to differ by code.
  objects[40] = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << " +
                procs + ">> /FirstChar 1 /LastChar 120 /Widths [" + widths +
                "] /Encoding << /Type /Encoding /Differences [1 /c1 /g3 65 /g3 /c66 120 /x] >> /Resources << >> >>";
  TDocument doc(TextPdf({{"BT /F3 20 Tf 20 100 Td <41420242> Tj (  ) Tj <78> Tj ET"}}, objects, "/F3 40 0 R"));
  auto content = Recognize(doc);
  ASSERT_TRUE(content);
  ASSERT_EQ(content->Words().size(), 2u);
  // Codes 0x41, 0x42, 0x02, 0x42 give A, B, U+0002, B. Both 0x41 and 0x02 select g3, so the text
  // comes from the code and not from the number in the name.
  EXPECT_EQ(content->Words()[0]->Text(), QString::fromUtf16(u"AB\u0002B"));
  EXPECT_EQ(content->Words()[1]->Text(), QStringLiteral("x"));
  for (TPDFRecognizedTextWord* word : content->Words()) {
    const auto* w = dynamic_cast<TPDFTextWord*>(word);
    ASSERT_TRUE(w);
    // d1 from -200 to 700 at size 20: 4 below and 14 above the baseline at 100.
    EXPECT_NEAR(w->GetBounds().Top, 114, 0.01);
    EXPECT_NEAR(w->GetBounds().Height, 18, 0.01);
  }
}

// --- Images -----------------------------------------------------------------------------------

TEST_F(Recognition, ImagesInReverseDrawingOrder) {
  // The first matrix maps the unit square to x 10 to 110 and y 20 to 70. The second turns it by a
  // quarter: x is 230 - 30v, so 200 to 230, and y is 300 + 30u, so 300 to 330.
  const std::string draw = "q 100 0 0 50 10 20 cm /Im1 Do Q q 0 30 -30 0 230 300 cm /Im2 Do Q";
  // The expected bounds are the same for both entries: they are in the page's own space, before
  // /Rotate is applied.
  for (const char* extra : {"", "/Rotate 90"}) {
    TDocument doc(TextPdf({{draw, extra}}));
    auto content = Recognize(doc);
    ASSERT_TRUE(content);
    ASSERT_EQ(content->Images().Count(), 2) << extra;
    // Item 0 is the image drawn last, the one on top where images overlap.
    auto* last = dynamic_cast<TPDFImage*>(content->Images().Items(0));
    auto* first = dynamic_cast<TPDFImage*>(content->Images().Items(1));
    ASSERT_TRUE(last && first);
    // The arguments are left, top, right, bottom with y pointing up, so the top is the larger
    // number.
    EXPECT_EQ(first->Bounds(), TRectF(10, 70, 110, 20)) << extra;
    EXPECT_EQ(last->Bounds(), TRectF(200, 330, 230, 300)) << extra;
    const TPDFImageBitmap& bitmap = first->Bitmap();
    // Equal addresses show that a second call returns the same bitmap object and does not build
    // another one.
    EXPECT_EQ(&bitmap, &first->Bitmap());
    EXPECT_EQ(bitmap.Size, (TSize{2, 2}));
    EXPECT_EQ(bitmap.PixelFormat, TPDFPixelFormat::pfGray8bit);
    EXPECT_EQ(last->Bitmap().Size, (TSize{3, 1}));
    EXPECT_EQ(last->Bitmap().PixelFormat, TPDFPixelFormat::pfArgb24bpp);
    EXPECT_EQ(first->HitCode(), 2);
    EXPECT_FALSE(first->GetGUID().isEmpty());
  }
}

TEST_F(Recognition, FullPageScanHasThePageBounds) {
  TDocument doc(TextPdf({{"q 612 0 0 792 0 0 cm /Im1 Do Q"}}));
  auto content = Recognize(doc);
  ASSERT_TRUE(content);
  ASSERT_EQ(content->Images().Count(), 1);
  // The comparison is exact, with no tolerance, so bounds that miss the page edges by a rounding
  // error fail.
  EXPECT_EQ(dynamic_cast<TPDFImage*>(content->Images().Items(0))->Bounds(), TRectF(0, 792, 612, 0));
}

// --- Hit tests and highlight rectangles -------------------------------------------------------

TEST_F(Recognition, TextPositionAtPoint) {
  // Hello: 100 .. 122.78; world: 125.56 .. 149.45 (baseline 700).
  TDocument doc(TextPdf({{"BT /F1 10 Tf 100 700 Td (Hello world) Tj ET"}}));
  auto content = Recognize(doc);
  ASSERT_TRUE(content);
  const auto lines = LinesOf(*content);
  ASSERT_EQ(lines.size(), 1u);
  struct TCase {
    float X;
    int Word, Offset;
  };
  // The H covers 100 to 107.22, so its centre is at 103.61 and decides between offsets 0 and 1.
  // The gap between the words runs from 122.78 to 125.56, with its middle at 124.17.
  const TCase cases[] = {
      {90, 1, 0},      // left of the first character
      {200, 2, 5},     // right of the last one: after it
      {103, 1, 0},     // inside H, left of its centre
      {105, 1, 1},     // inside H, right of its centre
      {123.3f, 1, 5},  // gap, nearer the left word's end
      {125.0f, 2, 0},  // gap, nearer the right word's start
      {124.17f, 2, 0}, // equal distance: the right word
  };
  for (const TCase& c : cases) {
    const TPDFTextPosition p = lines[0]->GetTextPositionAtPoint(TPDFPagePoint::Create(0, TPointF(c.X, 703)));
    EXPECT_EQ(p.PageIndex, 0) << c.X;
    EXPECT_EQ(p.Position.WordIndex, c.Word) << c.X;
    EXPECT_EQ(p.Position.Offset, c.Offset) << c.X;
  }
  struct TContains {
    int Word, Offset;
    bool Expected;
  };
  // Offset 5 stands after the last letter of a five-letter word and still belongs to the line;
  // offset 6 does not, nor does word 3 on a line of two words.
  for (const TContains& c : std::vector<TContains>{{1, 0, true}, {1, 5, true}, {1, 6, false}, {2, 5, true},
                                                   {2, 6, false}, {3, 0, false}})
    EXPECT_EQ(lines[0]->ContainsPosition(c.Word, c.Offset), c.Expected) << c.Word << " " << c.Offset;
  // A rectangle over "llo w".
  const TPDFPageTextRange r = lines[0]->GetTextRange(0, TRectF(113, 701, 127, 705));
  EXPECT_EQ(r.StartPosition.WordIndex, 1);
  // The letters H and e take 12.78, so the first l begins at 112.78 and the left edge at 113 falls
  // inside it.
  EXPECT_EQ(r.StartPosition.Offset, 2);
  EXPECT_EQ(r.EndPosition.WordIndex, 2);
  // The w covers 125.56 to 132.78, so the right edge at 127 is left of its centre, where the point
  // rule above would give 0. A rectangle takes in a character it only touches, hence 1.
  EXPECT_EQ(r.EndPosition.Offset, 1);
  EXPECT_FALSE(lines[0]->GetTextRange(0, TRectF(300, 300, 310, 310)).IsValid());
}

TEST_F(Recognition, HighlightRectangles) {
  struct TCase {
    const char* Name;
    std::string Content;
    bool Split;
    size_t Rects;
  };
  // In the far cases the second word starts at 200, which leaves a gap of 77.22 after Hello. A gap
  // that wide splits the highlight only when splitting is asked for; a gap of one space does not
  // split it.
  const std::vector<TCase> cases = {
      {"close words, split", "BT /F1 10 Tf 100 700 Td (Hello world) Tj ET", true, 1},
      {"far words, split", "BT /F1 10 Tf 100 700 Td (Hello) Tj 100 0 Td (world) Tj ET", true, 2},
      {"far words, one box", "BT /F1 10 Tf 100 700 Td (Hello) Tj 100 0 Td (world) Tj ET", false, 1},
  };
  for (const TCase& c : cases) {
    TDocument doc(TextPdf({{c.Content}}));
    auto content = Recognize(doc);
    ASSERT_TRUE(content);
    const auto lines = LinesOf(*content);
    ASSERT_EQ(lines.size(), 1u) << c.Name;
    // Part -1 with offset 0 begins at the start of the line, which the left edge of 100 below
    // confirms.
    auto rects = lines[0]->GetHighlightRectsToEnd(-1, 0, c.Split);
    ASSERT_TRUE(rects) << c.Name;
    EXPECT_EQ(rects->size(), c.Rects) << c.Name;
    EXPECT_NEAR(rects->front().Left, 100, 0.01) << c.Name;
    EXPECT_NEAR(rects->front().Top, 707.18, 0.01) << c.Name;
  }
  TDocument doc(TextPdf({{cases[0].Content}}));
  auto content = Recognize(doc);
  const auto lines = LinesOf(*content);
  // "llo" of Hello: from offset 2 to 5 of part 0.
  auto part = lines[0]->GetHighlightRects(0, 2, false, 5, 0);
  ASSERT_TRUE(part);
  // H and e take 7.22 + 5.56, so the highlight begins at 112.78; l, l and o add 2.22 + 2.22 +
  // 5.56, which is 10.
  EXPECT_NEAR(part->front().Left, 112.78, 0.01);
  EXPECT_NEAR(part->front().Width, 10.0, 0.01);
  // Hello has five characters, so a start at offset 6 lies past its end and gives no rectangles.
  EXPECT_FALSE(lines[0]->GetHighlightRects(0, 6, false, -1, 1));
  const TPDFOrientedRect bounds = lines[0]->GetBounds();
  // The box runs from 100 to 149.45 and includes the gap between the words.
  EXPECT_NEAR(bounds.Width, 49.45, 0.01);
}

TEST_F(Recognition, FindLineUnderPoint) {
  TDocument doc(TextPdf({{"BT /F1 10 Tf 100 700 Td (first line) Tj 0 -20 Td (second line) Tj ET"}}));
  auto content = Recognize(doc);
  ASSERT_TRUE(content);
  const auto lines = LinesOf(*content);
  ASSERT_EQ(lines.size(), 2u);
  const TPDFTextLine* found = nullptr;
  EXPECT_TRUE(TPDFTextLines::Find(content->TextLines(), TPDFPagePoint::Create(0, TPointF(105, 703)), {2, 2}, found));
  EXPECT_EQ(found, lines[0]);
  // Between the lines, inside neither box: the last line whose widened box holds it.
  EXPECT_TRUE(TPDFTextLines::Find(content->TextLines(), TPDFPagePoint::Create(0, TPointF(105, 690)), {2, 10}, found));
  EXPECT_EQ(found, lines[1]);
  // The first line's box ends at 697.93 and the second's begins at 687.18, so y 690 is in neither
  // and nothing is found without vertical tolerance.
  EXPECT_FALSE(TPDFTextLines::Find(content->TextLines(), TPDFPagePoint::Create(0, TPointF(105, 690)), {2, 0}, found));
  // Page index -1 matches no page, even though the point itself lies on the first line.
  EXPECT_FALSE(TPDFTextLines::Find(content->TextLines(), TPDFPagePoint::Create(-1, TPointF(105, 703)), {2, 2}, found));
  EXPECT_FALSE(
      TPDFTextLines::FindStartTextPosition(content->TextLines(), TPDFPagePoint::Create(-1, TPointF(105, 703)), {2, 2})
          .IsValid());
  // The point is 10 to the left of the line's start at 100, within the horizontal tolerance of 12,
  // so it resolves to the start of the line.
  const TPDFTextPosition p =
      TPDFTextLines::FindStartTextPosition(content->TextLines(), TPDFPagePoint::Create(0, TPointF(90, 683)), {12, 2});
  // Word indexes run on through the page: the first line holds words 1 and 2, so the second begins
  // with 3.
  EXPECT_EQ(p.Position.WordIndex, 3);
  EXPECT_EQ(p.Position.Offset, 0);
}

// --- Conversion to strings and the parser -----------------------------------------------------

TEST_F(Recognition, RangesToText) {
  TDocument doc(TextPdf({{"BT /F1 10 Tf 100 700 Td (Hello world) Tj 0 -14 Td (next line) Tj ET"},
                         {"BT /F1 10 Tf 100 700 Td (xab cdy) Tj ET"}}));
  struct TCase {
    const char* Name;
    TPDFPageTextRanges Ranges;
    QString Expected;
  };
  // Create takes the page, then word and offset of the start, then word and offset of the end; the
  // end offset is exclusive, so offsets 1 to 4 of Hello give "ell". Two ranges on one page are
  // each followed by a line break, while ranges on two pages have a break only between them. A
  // whole page keeps the break that ends its last line.
  const std::vector<TCase> cases = {
      {"two ranges on one page", {TPDFPageTextRange::Create(0, 1, 0, 1, 5), TPDFPageTextRange::Create(0, 2, 0, 2, 5)},
       "Hello\r\nworld\r\n"},
      {"ranges on two pages joined by a break",
       {TPDFPageTextRange::Create(0, 2, 0, 2, 5), TPDFPageTextRange::Create(1, 1, 0, 1, 3)}, "world\r\nxab"},
      {"part of a word", {TPDFPageTextRange::Create(0, 1, 1, 1, 4)}, "ell"},
      {"across lines", {TPDFPageTextRange::Create(0, 2, 2, 3, 2)}, "rld\r\nne"},
      {"whole page", {TPDFPageTextRange::Create(1)}, "xab cdy\r\n"},
  };
  for (const TCase& c : cases) EXPECT_EQ(TPDFTextUtils::ConvertToString(c.Ranges, doc.Pages.Get()), c.Expected) << c.Name;
  TPDFTextLineList empty;
  // With no lines to look the positions up in, the result is an empty string.
  EXPECT_EQ(TPDFRecognizedTextUtils::ConvertToString(TPDFPageTextPosition::Create(0, 0),
                                                     TPDFPageTextPosition::Create(0, 0), empty),
            QString());
}

TEST_F(Recognition, TextParserKeepsOneFontDataPerFont) {
  TPDFTextBlockCollector collector(TRectF(0, 0, 612, 792));
  TDocument doc(TextPdf({{"BT /F1 10 Tf 100 700 Td (a) Tj (b) Tj ET"}}));
  // Two strings in the one font, through the recogniser's parser.
  auto content = Recognize(doc);
  ASSERT_TRUE(content);
  // The second string starts where the first one ends, so without a gap the two make one word.
  EXPECT_EQ(WordTexts(*content), QStringList{"ab"});
  TPDFRecognizedContent target;
  TPDFTextParser parser(TRectF(612, 0, 0, 792), &target);
  // The box was passed with left and right swapped, and the parser reports it in order.
  EXPECT_EQ(parser.PageCropBox(), TRectF(0, 0, 612, 792));
  parser.Parse();  // no blocks: nothing
  EXPECT_EQ(target.TextLines().Count(), 0);
}

// --- Text search ------------------------------------------------------------------------------

std::string SearchPdf() {
  // Hello is word 1 and word 3 on page 0 and word 3 on page 1; the tests below rely on these
  // indexes. The last string of page 0 is in the mapped font, so its bytes AB read as U+0663 and
  // U+4E2D.
  return TextPdf({{"BT /F1 10 Tf 100 700 Td (Hello world, hello again) Tj 0 -14 Td (price) Tj /F2 10 Tf ( AB) Tj ET"},
                  {"BT /F1 10 Tf 100 700 Td (xab cdy hello) Tj ET"}});
}

TEST_F(Recognition, ContinuousSearchCases) {
  TDocument doc(SearchPdf());
  struct TCase {
    const char* Text;
    bool WholeWords, CaseSensitive;
    int Found;
  };
  // Matching case drops the capital Hello, leaving two of three. The "3" is found although the
  // page holds the Arabic-Indic digit, so digits match by value. "ab cd" matches across a word
  // break, from inside xab to inside cdy, and is refused when whole words are asked for. "world,
  // hello" passes as whole words because both of its ends fall on word ends.
  const TCase cases[] = {
      {"hello", false, false, 3}, {"hello", false, true, 2}, {"ell", false, false, 3}, {"ell", true, false, 0},
      {"world", true, false, 1},  {"ab cd", false, false, 1}, {"ab cd", true, false, 0}, {"3", false, false, 1},
      {"\xE4\xB8\xAD", false, false, 1}, {"absent", false, false, 0}, {"world, hello", true, false, 1},
  };
  for (const TCase& c : cases) {
    TPDFDocumentContinuousTextSearch search;
    TPDFDocumentTextSearchOptions options;
    options.WholeWords = c.WholeWords;
    options.CaseSensitive = c.CaseSensitive;
    // One call collects the matches of all pages, unlike the sequential search, which gives one
    // match per call.
    search.Find(doc.Pages.Get(), QString::fromUtf8(c.Text), options, 0);
    EXPECT_EQ(int(search.FoundRanges().size()), c.Found) << c.Text << " whole " << c.WholeWords;
  }
  TPDFDocumentContinuousTextSearch search;
  search.Find(doc.Pages.Get(), "ab cd", {}, 0);
  ASSERT_EQ(search.FoundRanges().size(), 1u);
  const TPDFPageTextRange r = search.FoundRanges()[0];
  EXPECT_EQ(r.PageIndex, 1);
  EXPECT_EQ(r.StartPosition.WordIndex, 1);
  // The match begins at the second letter of xab, yet the range starts at offset 0 and below ends
  // at offset 3 of cdy: a found range is widened to the whole words it touches.
  EXPECT_EQ(r.StartPosition.Offset, 0);
  EXPECT_EQ(r.EndPosition.WordIndex, 2);
  EXPECT_EQ(r.EndPosition.Offset, 3);
}

TEST_F(Recognition, SequentialSearchWrapsAndFinishes) {
  TDocument doc(SearchPdf());
  struct TStep {
    TPDFDocumentTextSearchStatus Status;
    int Page, Word;
  };
  const auto found = TPDFDocumentTextSearchStatus::tssFound;
  const auto finished = TPDFDocumentTextSearchStatus::tssFinished;
  struct TCase {
    TPDFDocumentTextSearchDirection Direction;
    std::vector<TStep> Steps;
  };
  // The search object remembers its place, so equal calls give successive matches. Going backward
  // from page 0, the first call wraps to the last match of page 1. After the last match one call
  // reports finished, and the next starts again with the first. Page -2 only marks a step that has
  // no range to compare.
  const std::vector<TCase> cases = {
      {TPDFDocumentTextSearchDirection::tsdForward,
       {{found, 0, 1}, {found, 0, 3}, {found, 1, 3}, {finished, -2, 0}, {found, 0, 1}}},
      {TPDFDocumentTextSearchDirection::tsdBackward,
       {{found, 1, 3}, {found, 0, 3}, {found, 0, 1}, {finished, -2, 0}, {found, 1, 3}}},
  };
  for (const TCase& c : cases) {
    TPDFDocumentSequentialTextSearch search;
    int progress = 0;
    // The handler may be called many times, so the highest percentage is kept; it has to reach 100
    // and not go beyond.
    search.OnProgress = [&](TPDFPageList*, int32_t, int32_t percent) { progress = std::max(progress, percent); };
    TPDFDocumentTextSearchOptions options;
    options.Direction = c.Direction;
    for (const TStep& step : c.Steps) {
      const TPDFDocumentTextSearchResult r = search.Find(doc.Pages.Get(), "hello", options, 0);
      EXPECT_EQ(r.Status, step.Status);
      if (step.Page >= 0) {
        EXPECT_EQ(r.Range.PageIndex, step.Page);
        EXPECT_EQ(r.Range.StartPosition.WordIndex, step.Word);
      } else {
        EXPECT_FALSE(r.Range.StartPosition.IsValid());
      }
    }
    EXPECT_EQ(progress, 100);
  }
}

TEST_F(Recognition, SearchWithoutWords) {
  TDocument doc(TextPdf({{"0 0 m 10 10 l S"}, {"q 10 0 0 10 0 0 cm /Im1 Do Q"}}));
  TPDFDocumentSequentialTextSearch search;
  // One page has only a path and the other only an image, so the search goes through the document
  // without meeting a word.
  EXPECT_EQ(search.Find(doc.Pages.Get(), "hello", {}, 0).Status, TPDFDocumentTextSearchStatus::tssNotFound);
  EXPECT_EQ(search.Find(doc.Pages.Get(), "", {}, 0).Status, TPDFDocumentTextSearchStatus::tssNotFound);
  // A null page list is answered with not found, just like the empty search text above.
  EXPECT_EQ(search.Find(nullptr, "hello", {}, 0).Status, TPDFDocumentTextSearchStatus::tssNotFound);
}

TEST_F(Recognition, SearchAbortedByProgressHandler) {
  TDocument doc(SearchPdf());
  TPDFDocumentSequentialTextSearch search;
  // The exception ends the search inside Find and does not reach the caller, who sees a plain not
  // found. The text "cdy" occurs on page 1 only.
  search.OnProgress = [](TPDFPageList*, int32_t, int32_t) { throw EPDFAbortException(); };
  // The first match lies on page 0; the next step leaves page 0 and is aborted.
  EXPECT_EQ(search.Find(doc.Pages.Get(), "cdy", {}, 0).Status, TPDFDocumentTextSearchStatus::tssNotFound);
  search.OnProgress = nullptr;
  // The same search object is used again: an aborted run does not keep a later call from finding
  // the match.
  const TPDFDocumentTextSearchResult r = search.Find(doc.Pages.Get(), "cdy", {}, 0);
  EXPECT_EQ(r.Status, TPDFDocumentTextSearchStatus::tssFound);
  EXPECT_EQ(r.Range.PageIndex, 1);
}

}  // namespace

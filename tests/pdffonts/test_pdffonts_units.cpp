// CMaps, encodings, widths, descriptors and the font base, on objects made
// in memory.

#include "pdf/core/pdf_objects.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/text/pdf_cmap.h"
#include "pdf/text/pdf_encodings.h"
#include "pdf/text/pdf_font_substitution.h"
#include "pdf/text/pdf_fonts.h"
#include "pdf/text/pdf_standard14.h"
#include "pdf/text/pdf_text_registration.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <functional>
#include <variant>

#include <string>

using namespace pdf;

namespace {

// The span doesn't own its bytes, so the string must outlive it. A temporary, as in
// Bytes(Program(...)), lasts until the end of the full expression, which is long enough for a
// parser called in that same expression.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Puts the fixed begincmap/endcmap frame around the body, so that a case spells out just its
// mapping operators. The line breaks on both sides keep the body's first and last tokens apart
// from the frame's keywords.
std::string Program(const std::string& body) {
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n" + body +
         "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// Looks the whole string up as one code, however many bytes it has; an empty result means no text.
// A code holding a zero byte has to be built with an explicit length before it gets here.
std::u16string Map(const TPDFCharacterMappingTree& m, const std::string& code) { return m.MapCode(Bytes(code)); }

class FontsTest : public ::testing::Test {
 protected:
  // gtest calls this once, before the first test of the fixture, so the registrations are shared
  // by the tests and not repeated for each.
  static void SetUpTestSuite() {
    PDFRegisterDocumentClasses();
    PDFRegisterTextClasses();
  }
};

TPDFRef<TPDFReaderDictionary> Dict() { return TPDFRef<TPDFReaderDictionary>(new TPDFReaderDictionary(nullptr)); }

// Whole values become PDF integers and the rest doubles, as a parsed file would have them: in
// {0.001, 0, 1000} just the first is stored as a double.
TPDFRef<TPDFArray> Numbers(std::initializer_list<double> values) {
  TPDFRef<TPDFArray> a(new TPDFArray());
  for (double v : values) {
    // The cast is defined only for values inside the int32_t range, so the numbers passed in must
    // stay within it.
    if (v == double(int32_t(v)))
      a->Add(int32_t(v));
    else
      a->Add(v);
  }
  return a;
}

// Builds a new font from the dictionary at each call. Tests rely on this: they change a key and
// call again to get a font that reflects the new value.
TPDFRef<TPDFCustomFont> MakeFont(TPDFReaderDictionary* d) { return PDFFontFactory().CreateFont(nullptr, d); }

}  // namespace

// --- CMap programs ------------------------------------------------------------------

struct TCMapCase {
  // Also steers the loop: the rows "bfrange array" and "bfrange start" are picked out by this
  // text, so renaming one means changing the comparison too.
  const char* Name;
  const char* Body;
  const char* Code;  // bytes of the code
  // Expected UTF-16 units, not characters: U+1D400 takes two of them.
  std::u16string Text;
};

TEST_F(FontsTest, CMapTextMappings) {
  // Worked rows: in the range 0020..0022 starting at 0041, code 0021 is one step in and gives
  // 0042, "B". Of <ABC> the expected bytes are 0A BC, so the missing digit is a zero in front.
  // <414243> has an odd byte count: the first byte makes a unit of its own, 0041, and the other
  // two make 4243.
  const TCMapCase cases[] = {
      {"bfchar single", "2 beginbfchar <01> <0041> <02> <00660069> endbfchar", "\x01", u"A"},
      {"bfchar ligature", "2 beginbfchar <01> <0041> <02> <00660069> endbfchar", "\x02", u"fi"},
      {"bfrange start", "1 beginbfrange <0020> <0022> <0041> endbfrange", std::string("\x00\x21", 2).c_str(), u"B"},
      {"bfrange array", "1 beginbfrange <0000> <0001> [<0041> <0042>] endbfrange", "", u""},
      {"three digits", "1 beginbfchar <ABC> <0058> endbfchar", "\x0A\xBC", u"X"},
      // Every UTF-16 unit of a range's string is kept; the last counts up.
      {"bfrange ligature", "1 beginbfrange <10> <11> <00660066> endbfrange", "\x11", u"fg"},
      {"surrogates", "1 beginbfchar <05> <D835DC00> endbfchar", "\x05", u"\U0001D400"},
      {"odd string", "1 beginbfchar <06> <414243> endbfchar", "\x06", std::u16string{u'\x41', u'\x4243'}},
  };
  for (const TCMapCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto m = TPDFCMapStreamParser().Read(Bytes(Program(c.Body)));
    ASSERT_TRUE(m);
    // Code 00 01 starts with a zero byte, so it is given as a vector here and the row's Code and
    // Text columns stay unread. It is the second code of the range and takes the second array
    // element, 0042.
    if (std::string(c.Name) == "bfrange array") {
      EXPECT_EQ(m->MapCode(std::vector<uint8_t>{0, 1}), u"B");
      continue;
    }
    // A std::string made from a plain C string stops at the first zero byte, so 00 21 is built
    // with its length of 2.
    const std::string code = std::string(c.Name) == "bfrange start" ? std::string("\x00\x21", 2) : c.Code;
    EXPECT_EQ(Map(*m, code), c.Text);
  }
}

TEST_F(FontsTest, CMapFailuresAndClashes) {
  // A range array shorter than its codes fails the program.
  EXPECT_FALSE(PDFReadCharacterMapping(Bytes(Program("1 beginbfrange <0000> <0001> [<0041>] endbfrange"))));
  // A bad digit in a code fails it.
  EXPECT_FALSE(PDFReadCharacterMapping(Bytes(Program("1 beginbfchar <0G> <0041> endbfchar"))));
  // Codes 41, then 4142: the longer one is dropped.
  auto m = PDFReadCharacterMapping(Bytes(Program("2 beginbfchar <41> <0061> <4142> <0062> endbfchar")));
  ASSERT_TRUE(m);
  // The empty second argument means that no position offsets come with the string.
  TPDFStringCommandData d = m->GetStringData(Bytes("AB"), {});
  // With 4142 gone, 41 matches alone and the unmapped 42 becomes a code of its own. Had the longer
  // code been kept, there would be one entry.
  ASSERT_EQ(d.FCharCodes.size(), 2u);
  // Codes 4142, then 41: the clash drops the record, not the map.
  m = PDFReadCharacterMapping(Bytes(Program("2 beginbfchar <4142> <0062> <41> <0061> endbfchar")));
  ASSERT_TRUE(m);
  // Here the longer code came first and stays, so "AB" is found as one two-byte code, while 41
  // alone has no text.
  EXPECT_EQ(Map(*m, "AB"), u"b");
  EXPECT_EQ(Map(*m, "A"), u"");
  // With only 0041 mapped, 00 42 is a partial match of one byte.
  m = PDFReadCharacterMapping(Bytes(Program("1 beginbfchar <0041> <0041> endbfchar")));
  ASSERT_TRUE(m);
  // The search starts at index 0. The byte 00 leads towards 0041 but 42 does not continue it, so
  // the length reports how far the match got and the value stays empty.
  TPDFCharacterMappingSearchResult r = m->FindCode(std::vector<uint8_t>{0, 0x42}, 0);
  EXPECT_EQ(r.CodeLength, 1);
  EXPECT_TRUE(r.Value.empty());
  // The fallback of an unmapped code: the bytes without their first unit.
  m = PDFReadCharacterMapping(Bytes(Program("1 beginbfchar <05> <0041> endbfchar")));
  ASSERT_TRUE(m);
  // Read as big-endian units the bytes are 0141 0042; without the first unit, 0042 is left, which
  // is "B".
  EXPECT_EQ(m->MapCode(std::vector<uint8_t>{0x01, 0x41, 0x00, 0x42}), u"B");
  // The same layout with 00 as first byte gives no text at all, so the fallback does not apply to
  // every unmapped code.
  EXPECT_EQ(m->MapCode(std::vector<uint8_t>{0x00, 0x41, 0x00, 0x42}), u"");
}

// Covers CMaps that map codes to CIDs instead of text, and how a shown string is cut into codes
// when some of them have no mapping.
TEST_F(FontsTest, CMapCIDsAndCodeSpace) {
  auto m = PDFReadCharacterMapping(Bytes(Program(
      "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
      "1 begincidrange <0000> <00FF> 100 endcidrange 1 begincidchar <8140> 633 endcidchar")));
  ASSERT_TRUE(m);
  TPDFCharacterMappingSearchResult r = m->FindCode(std::vector<uint8_t>{0x00, 0x05}, 0);
  // The range starts at CID 100 for code 0000, so 0005 gives 100 + 5 = 105.
  EXPECT_EQ(r.CID, 105u);
  EXPECT_EQ(r.ValueType, TPDFCMapValueType::AsInteger);
  // Unmapped codes take their length from the code-space ranges: 81 41 is
  // two bytes, 20 one byte; both give CID 0.
  const std::vector<uint8_t> shown{0x81, 0x40, 0x81, 0x41, 0x20};
  TPDFStringCommandData d = m->GetStringData(shown, {});
  // The five bytes split as 81 40, 81 41 and 20. A wrong length for the unmapped 81 41 would shift
  // the codes after it.
  ASSERT_EQ(d.FCharCodes.size(), 3u);
  // For a CID mapping FStr carries CIDs in its char16_t units, not text.
  EXPECT_EQ(d.FStr[0], char16_t(633));
  EXPECT_EQ(d.FCharCodes[1].size(), 2u);
  EXPECT_EQ(d.FStr[1], char16_t(0));
  EXPECT_EQ(d.FCharCodes[2].size(), 1u);
  // One offset more than there are codes: 3 + 1.
  EXPECT_EQ(d.FOffsets.size(), 4u);
}

// Round trip: the writer's output is first checked as text for its block layout, then given
// unchanged to the reader.
TEST_F(FontsTest, CMapWriterReadsBack) {
  std::map<uint32_t, std::u16string> map;
  // Fills codes 3 to 252, which is enough for two full blocks of 100 and a rest of 50.
  for (uint32_t i = 0; i < 250; ++i) map[i + 3] = std::u16string(1, char16_t(0x4E00 + i));
  // A code above FFFF does not fit two bytes. It is expected as a range of one code, outside the
  // bfchar blocks; otherwise the last block would count 51.
  map[0x10000] = u"fi";
  std::vector<uint8_t> data = TPDFCharacterMappingTree::CreateCharacterMappingData(map, QStringLiteral("Orvo"));
  const std::string text(data.begin(), data.end());
  EXPECT_NE(text.find("100 beginbfchar\r\n"), std::string::npos);
  EXPECT_NE(text.find("50 beginbfchar\r\n"), std::string::npos);
  EXPECT_NE(text.find("<10000><10000><00660069>"), std::string::npos);
  auto m = PDFReadCharacterMapping(data);
  ASSERT_TRUE(m);
  std::u16string t;
  // The second argument is the code's length in bytes, since the same number in another length is
  // a different code.
  EXPECT_TRUE(m->TryGetText(3, 2, t));
  EXPECT_EQ(t, u"\u4E00");
  // Code 252 is the last of the run, with i = 249, so this reaches into the final, shorter block.
  EXPECT_TRUE(m->TryGetText(252, 2, t));
  EXPECT_EQ(t, std::u16string(1, char16_t(0x4E00 + 249)));
}

TEST_F(FontsTest, PredefinedCMapsFromResources) {
  // Needs CMap files installed on the machine, so the test is skipped without them. The empty
  // folder is tested first, so that no path is built from an empty prefix.
  if (PDFCMapResourceFolder().isEmpty() || !QFile::exists(PDFCMapResourceFolder() + "/Adobe-Japan1/UniJIS-UCS2-H"))
    GTEST_SKIP() << "poppler-data CMaps are not installed";
  TPDFRef<TPDFPredefinedCompositeFontEncoding> e = TPDFPredefinedCompositeFontEncoding::Create(nullptr, "UniJIS-UCS2-H");
  ASSERT_TRUE(e->Mapping());
  EXPECT_EQ(e->Collection(), QStringLiteral("Adobe-Japan1"));
  // U+65E5 (日) is CID 2902 in Adobe-Japan1 (its cidToUnicode table agrees).
  TPDFStringCommandData d = e->GetStringData(std::vector<uint8_t>{0x65, 0xE5}, {});
  ASSERT_EQ(d.FStr.size(), 1u);
  // Checks the CID by going back: the collection's table is indexed by CID and must return the
  // character that the two code bytes stood for.
  auto table = PDFCIDToUnicodeTable(QStringLiteral("Adobe-Japan1"));
  ASSERT_TRUE(table);
  // Guards the indexing below; ASSERT ends the test here if the CID lies outside the table.
  ASSERT_LT(size_t(d.FStr[0]), table->size());
  EXPECT_EQ((*table)[d.FStr[0]], char32_t(0x65E5));
  // The vertical CMap takes its horizontal base through usecmap.
  TPDFRef<TPDFPredefinedCompositeFontEncoding> v = TPDFPredefinedCompositeFontEncoding::Create(nullptr, "UniJIS-UCS2-V");
  EXPECT_TRUE(v->IsVertical());
  // Unmapped codes give CID 0, so a nonzero value shows that a mapping was found for this
  // character.
  EXPECT_NE(v->GetStringData(std::vector<uint8_t>{0x65, 0xE5}, {}).FStr[0], char16_t(0));
  // A name that is no resource (or tries to leave the folder) maps nothing.
  EXPECT_FALSE(TPDFPredefinedCompositeFontEncoding::Create(nullptr, "../../etc/passwd")->Mapping());
}

// --- Encodings ------------------------------------------------------------------------

TEST_F(FontsTest, Differences) {
  struct TCase {
    // A Differences array in order: a number sets the current code, and each name after it takes
    // that code and moves on by one.
    std::vector<std::variant<int32_t, std::string>> Items;
    int32_t Code;
    const char* Name;
  };
  // In the first array 24 is breve, 25 caron, and 39 starts again with quotesingle; 26 gets no
  // name from it. In the second, the later 65 replaces A with X but leaves B at 66.
  const TCase cases[] = {
      {{24, "breve", "caron", 39, "quotesingle"}, 25, "caron"},
      {{24, "breve", "caron", 39, "quotesingle"}, 39, "quotesingle"},
      {{24, "breve", "caron", 39, "quotesingle"}, 26, "quotedbl"},  // WinAnsi has no 26: the base gives .notdef
      {{65, "A", "B", 65, "X"}, 65, "X"},
      {{65, "A", "B", 65, "X"}, 66, "B"},
  };
  for (const TCase& c : cases) {
    TPDFRef<TPDFReaderDictionary> d = Dict();
    TPDFRef<TPDFArray> a(new TPDFArray());
    // Numbers and names must go in as different object types, because the type is what tells a new
    // start code from a glyph name.
    for (const auto& item : c.Items) {
      if (std::holds_alternative<int32_t>(item))
        a->Add(std::get<int32_t>(item));
      else
        a->AddName(std::get<std::string>(item));
    }
    d->Add("Differences", a.Get());
    TPDFRef<TPDFWinAnsiEncoding> e = TPDFObject::CreateEx<TPDFWinAnsiEncoding>(nullptr);
    // Lays the differences over the WinAnsi names, so codes that the array doesn't mention keep
    // their base entry.
    e->Read(d.Get());
    // For code 26 the Name column is ignored and .notdef expected.
    const QString expected = c.Code == 26 ? QStringLiteral(".notdef") : QString::fromLatin1(c.Name);
    EXPECT_EQ(e->GetGlyphName(uint8_t(c.Code)), expected) << c.Code;
  }
  TPDFRef<TPDFStandardEncoding> s = TPDFObject::CreateEx<TPDFStandardEncoding>(nullptr);
  TPDFStringCommandData data = s->GetStringData(std::vector<uint8_t>{1, 2, 3}, {});
  EXPECT_EQ(data.FCharCodes.size(), 3u);
  // A simple encoding returns two offsets more than it has codes, 3 + 2, while the CMap path above
  // returns one more. Code that walks the offsets can't assume one rule for both.
  EXPECT_EQ(data.FOffsets.size(), 5u);
}

TEST_F(FontsTest, GlyphNamesToUnicode) {
  uint16_t code = 0;
  // Three spellings with hex digits and one listed glyph name must all lead to the same code.
  for (const char* name : {"uni20AC", "u20AC", "U20AC", "Euro"}) {
    EXPECT_TRUE(TPDFUnicodeConverter::TryGetGlyphCode(QString::fromLatin1(name), code)) << name;
    EXPECT_EQ(code, 0x20AC) << name;
  }
  // The uni form needs four hex digits: 20A is one short, and ZZZZ has the right length but no hex
  // digits.
  EXPECT_FALSE(TPDFUnicodeConverter::TryGetGlyphCode(QStringLiteral("uni20A"), code));
  EXPECT_FALSE(TPDFUnicodeConverter::TryGetGlyphCode(QStringLiteral("uniZZZZ"), code));
  TPDFRef<TPDFStandardEncoding> s = TPDFObject::CreateEx<TPDFStandardEncoding>(nullptr);
  // Codes are reduced to one byte: 321 - 256 = 65, which is A in the standard encoding.
  EXPECT_EQ(TPDFUnicodeConverter::GetGlyphCode(*s, 321), u'A');
  s->SetDifference(66, QStringLiteral("g123"));
  // The name g123 leads to no Unicode value, so the character code itself comes back.
  EXPECT_EQ(TPDFUnicodeConverter::GetGlyphCode(*s, 66), 66);
}

TEST_F(FontsTest, CompositeEncodings) {
  TPDFRef<TPDFName> identity(new TPDFName("Identity-H"));
  TPDFRef<TPDFCompositeFontEncoding> e = TPDFCompositeFontEncoding::Parse(nullptr, identity.Get());
  // Identity-H reads two bytes per code, so these five bytes hold 0041 and 0042; the lone 07 at
  // the end yields no code.
  const std::vector<uint8_t> bytes{0x00, 0x41, 0x00, 0x42, 0x07};
  TPDFStringCommandData d = e->GetStringData(bytes, {});
  ASSERT_EQ(d.FStr.size(), 2u);
  EXPECT_EQ(d.FStr[1], char16_t(0x42));
  // TJ [<0041> -250 <0042> 120]: offsets per byte plus one after the last.
  const std::vector<double> offsets{0, 0, -250, 0, 120};
  d = e->GetStringData(std::vector<uint8_t>{0, 0x41, 0, 0x42}, offsets);
  // Per-byte offsets are reduced to one per code plus a last one, 2 + 1 = 3. Entry 1 comes from
  // byte index 2, where the second code starts.
  ASSERT_EQ(d.FOffsets.size(), 3u);
  EXPECT_EQ(d.FOffsets[1], -250);
  // The closing entry is 0, so the 120 after the last byte is not passed on here.
  EXPECT_EQ(d.FOffsets[2], 0);
  // The writing direction follows from the end of the name, and a bare "V" counts too.
  for (const char* name : {"UniJIS-UCS2-HW-V", "V", "Identity-V"}) {
    TPDFRef<TPDFName> n(new TPDFName(name));
    EXPECT_TRUE(TPDFCompositeFontEncoding::Parse(nullptr, n.Get())->IsVertical()) << name;
  }
  TPDFRef<TPDFName> foo(new TPDFName("Foo-H"));
  // A name that is no known CMap still gives an encoding object, which the call relies on; it is
  // merely not vertical. An object of the wrong type, such as the integer below, gives none.
  EXPECT_FALSE(TPDFCompositeFontEncoding::Parse(nullptr, foo.Get())->IsVertical());
  TPDFRef<TPDFInteger> five(new TPDFInteger(5));
  EXPECT_FALSE(TPDFCompositeFontEncoding::Parse(nullptr, five.Get()));
}

// --- Fonts ------------------------------------------------------------------------------

TEST_F(FontsTest, BaseFontNames) {
  struct TCase {
    const char* BaseFont;
    const char* Subset;
    const char* Name;
  };
  // A subset tag is split off when six characters stand before the plus. A digit among them is
  // accepted, lower-case letters are not, and with five characters the name stays whole.
  const TCase cases[] = {{"ABCDEF+Arial-BoldMT", "ABCDEF", "Arial-BoldMT"},
                         {"abcdef+Arial", "", "abcdef+Arial"},
                         {"AB1DEF+X", "AB1DEF", "X"},
                         {"ABCDE+X", "", "ABCDE+X"}};
  for (const TCase& c : cases) {
    QString subset, name;
    TPDFCustomFont::ParseBaseFontName(QString::fromLatin1(c.BaseFont), subset, name);
    EXPECT_EQ(subset, QString::fromLatin1(c.Subset)) << c.BaseFont;
    EXPECT_EQ(name, QString::fromLatin1(c.Name)) << c.BaseFont;
  }
  const double widths[] = {500, 0, 601};
  // Zero widths are left out of the average: (500 + 601) / 2 = 550.5, rounded up to 551. Counting
  // the zero would give 367.
  EXPECT_EQ(PDFAverageGlyphWidth(widths), 551);
}

TEST_F(FontsTest, StandardWidthsAndDescriptors) {
  struct TCase {
    const char* Font;
    const char* Glyph;
    int Width;  // -1: no table, 0: no entry
  };
  // Lookup is by exact name. Listed aliases such as "ArialMT" find a table, but another case, a
  // space for the comma or a subset tag does not, so a caller has to strip the tag first.
  const TCase cases[] = {{"ArialMT", "A", 667},        {"Arial,BoldItalic", "A", 722},
                         {"Helvetica-BoldOblique", "dbldaggerumlaut", 556},
                         {"Helvetica", "at", 1015},    {"Times-Roman", ".notdef", 250},
                         {"Times-BoldItalic", "W", 889}, {"Times-Italic", "A", 611},
                         // Kept as the metrics give it (every reader draws 667).
                         {"Times-BoldItalic", "Edotaccent", 667},
                         {"Symbol,Bold", "Alpha", 722}, {"Symbol", "A", 0},
                         {"ZapfDingbats", "a191", 918}, {"arial", "A", -1},
                         {"Arial Bold", "A", -1},       {"ABCDEF+Arial", "A", -1}};
  for (const TCase& c : cases) {
    const TPDFWordDictionary* t = PDFSimpleFontDefaultWidths().GetDefaultWidthsDictionary(QString::fromLatin1(c.Font));
    if (c.Width < 0) {
      EXPECT_EQ(t, nullptr) << c.Font;
      // There is no table to search in these rows; going on would dereference the null pointer.
      continue;
    }
    ASSERT_NE(t, nullptr) << c.Font;
    auto it = t->find(c.Glyph);
    // A glyph missing from the table counts as 0, which is how the row for "A" in Symbol passes:
    // that font has Alpha instead.
    EXPECT_EQ(it == t->end() ? 0 : it->second, c.Width) << c.Font << " " << c.Glyph;
  }
  // Every glyph of the metrics, the three additions included; Times-BoldItalic
  // keeps its "Edotaccent" (without it the glyph would take no room).
  const std::pair<const char*, size_t> sizes[] = {
      {"Courier-BoldOblique", 315}, {"Helvetica", 315},        {"Helvetica-Bold", 316}, {"Arial,BoldItalic", 315},
      {"Times-Roman", 316},         {"Times-Bold", 316},       {"Times-Italic", 315},   {"Times-BoldItalic", 315},
      {"Symbol", 190},              {"ZapfDingbats", 202}};
  for (const auto& [font, size] : sizes) {
    const TPDFWordDictionary* t = PDFSimpleFontDefaultWidths().GetDefaultWidthsDictionary(QString::fromLatin1(font));
    ASSERT_NE(t, nullptr) << font;
    // The exact count catches a lost or added entry that the sampled glyphs above would miss.
    EXPECT_EQ(t->size(), size) << font;
  }
  // Descriptors are found by exact name as well: a variant outside the set and a lower-case
  // spelling both give nothing.
  EXPECT_FALSE(PDFStandardFontDescriptor().CreateDictionary(nullptr, QStringLiteral("Helvetica-Narrow")));
  EXPECT_FALSE(PDFStandardFontDescriptor().CreateDictionary(nullptr, QStringLiteral("helvetica")));
  auto d = PDFStandardFontDescriptor().CreateDictionary(nullptr, QStringLiteral("Times-Italic"));
  ASSERT_TRUE(d);
  EXPECT_DOUBLE_EQ(d->GetDouble("ItalicAngle"), -15.5);
  // No SmallCap bit in the flags.
  EXPECT_EQ(d->GetInteger("Flags") & 0x20000, 0);
}

TEST_F(FontsTest, SimpleFontReading) {
  // A Type 1 Helvetica without descriptor: the standard metrics.
  TPDFRef<TPDFReaderDictionary> d = Dict();
  d->AddName("Type", "Font");
  d->AddName("Subtype", "Type1");
  d->AddName("BaseFont", "Helvetica");
  d->Add("FirstChar", 250);
  // The span runs past 255 on purpose: 260 - 250 + 1 = 11 widths, with the codes wrapping round to
  // 0. There is no Widths entry, so the values have to come from the standard metrics.
  d->Add("LastChar", 260);
  TPDFRef<TPDFCustomFont> f = MakeFont(d.Get());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Widths().size(), 11u);  // codes 250..255 and 0..4
  // The standard-14 descriptor is no descriptor data of the font's own.
  EXPECT_TRUE(dynamic_cast<TPDFType1Font*>(f.Get())->UseDefaultFontDescriptor());
  EXPECT_FALSE(f->HasFontDescriptorData());
  EXPECT_EQ(f->FontDescriptor()->GetAscent(), 718);
  EXPECT_EQ(f->FontDescriptor()->StoredAscent(), 718);
  EXPECT_EQ(f->FontDescriptor()->StoredDescent(), -207);
  // CourierNew,Bold as TrueType: 600 for every code; "Courier New" is no Courier font.
  TPDFRef<TPDFReaderDictionary> c = Dict();
  c->AddName("Subtype", "TrueType");
  c->AddName("BaseFont", "CourierNew,Bold");
  c->Add("FirstChar", 32);
  c->Add("LastChar", 34);
  f = MakeFont(c.Get());
  ASSERT_TRUE(f);
  // One width for each code from 32 to 34.
  EXPECT_EQ(f->Widths(), (std::vector<double>{600, 600, 600}));
  EXPECT_EQ(f->GetCharacterWidth(10), 0);  // below FirstChar: MissingWidth
  // Encoding choice.
  TPDFRef<TPDFReaderDictionary> s = Dict();
  s->AddName("Subtype", "Type1");
  s->AddName("BaseFont", "Symbol,Bold");
  f = MakeFont(s.Get());
  // "Symbol,Bold" finds a width table but does not get the Symbol encoding; only the plain name
  // below does.
  EXPECT_TRUE(dynamic_cast<TPDFStandardEncoding*>(f->Encoding()));
  // Setting the key again replaces the earlier name, so the same dictionary serves for the second
  // font.
  s->AddName("BaseFont", "Symbol");
  f = MakeFont(s.Get());
  EXPECT_TRUE(dynamic_cast<TPDFSymbolEncoding*>(f->Encoding()));
  // Selection of the class.
  TPDFRef<TPDFReaderDictionary> t = Dict();
  t->AddName("Subtype", "TrueType");
  // Without a BaseFont a TrueType dictionary selects no class. Type3 is accepted without one, and
  // a BaseFont without a Subtype leads to the unknown font class.
  EXPECT_EQ(PDFFontFactory().SelectClass(t.Get()), nullptr);
  t->AddName("Subtype", "Type3");
  EXPECT_EQ(PDFFontFactory().SelectClass(t.Get()), TPDFType3Font::StaticClass());
  TPDFRef<TPDFReaderDictionary> b = Dict();
  b->AddName("BaseFont", "X");
  EXPECT_EQ(PDFFontFactory().SelectClass(b.Get()), TPDFUnknownFont::StaticClass());
}

TEST_F(FontsTest, Type3Metrics) {
  TPDFRef<TPDFReaderDictionary> d = Dict();
  d->AddName("Subtype", "Type3");
  d->Add("FontBBox", Numbers({0, -200, 1000, 800}).Get());
  d->Add("FontMatrix", Numbers({0.001, 0, 0, 0.001, 0, 0}).Get());
  TPDFRef<TPDFCustomFont> f = MakeFont(d.Get());
  ASSERT_TRUE(f);
  EXPECT_NEAR(f->WidthFactor(), 0.001, 1e-9);
  // The em size is the inverse of the width factor, 1 / 0.001 = 1000; the tolerance allows for
  // rounding.
  EXPECT_NEAR(f->Metrics().FEmSize, 1000, 1e-3);
  // Ascent is the larger y, descent the smaller.
  EXPECT_EQ(f->Metrics().FAscent, 800);
  EXPECT_EQ(f->Metrics().FDescent, -200);
  // A matrix whose a is 0 falls back to the usual factor.
  d->Add("FontMatrix", Numbers({0, 0, 0, 0, 0, 0}).Get());
  f = MakeFont(d.Get());
  ASSERT_TRUE(f);
  // The inverse of a zero factor would be infinite and would spread into each size computed from
  // it.
  EXPECT_TRUE(std::isfinite(f->Metrics().FEmSize));
}

TEST_F(FontsTest, CIDWidths) {
  struct TCase {
    const char* Name;
    // A function, so that each row builds its objects when the loop reaches it. The rows hold the
    // helper lambdas by reference, so those must be declared before the table and outlive it.
    std::function<TPDFRef<TPDFArray>()> W;
    std::vector<std::pair<int32_t, double>> Expect;
  };
  auto arr = [](std::initializer_list<TPDFRef<TPDFBase>> items) {
    TPDFRef<TPDFArray> a(new TPDFArray());
    for (const auto& i : items) a->Add(i.Get());
    return a;
  };
  // Makes single objects under the same rule as Numbers: whole values as integers, others as
  // doubles.
  auto n = [](double v) -> TPDFRef<TPDFBase> {
    return v == double(int32_t(v)) ? TPDFRef<TPDFBase>(new TPDFInteger(int32_t(v)))
                                   : TPDFRef<TPDFBase>(new TPDFDouble(v));
  };
  auto l = [&](std::initializer_list<double> v) -> TPDFRef<TPDFBase> { return Numbers(v); };
  // W has two forms: "first [w w ...]" gives consecutive CIDs a width each, "first last w" gives
  // one width to a span. So 1 [500 600] sets CIDs 1 and 2, and the later 700 for CID 1 is ignored.
  // A reversed span covers nothing. The name in the list still uses up CID 6, which keeps the
  // default 1000, and 500 goes to CID 7. The huge span would need two billion entries if stored
  // CID by CID.
  const TCase cases[] = {
      {"first wins", [&] { return arr({n(1), l({500, 600}), n(1), l({700})}); }, {{1, 500}, {2, 600}}},
      {"range", [&] { return arr({n(10), n(12), n(400)}); }, {{10, 400}, {11, 400}, {12, 400}, {13, 1000}}},
      {"reversed range", [&] { return arr({n(12), n(10), n(400)}); }, {{10, 1000}, {12, 1000}}},
      {"non-number in list",
       [&] {
         TPDFRef<TPDFArray> list(new TPDFArray());
         list->Add(300);
         list->AddName("x");
         list->Add(500);
         return arr({n(5), TPDFRef<TPDFBase>(list.Get())});
       },
       {{5, 300}, {6, 1000}, {7, 500}}},
      {"huge range", [&] { return arr({n(0), n(2000000000), n(250)}); }, {{1999999999, 250}, {-1, 1000}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFRef<TPDFReaderDictionary> desc = Dict();
    desc->AddName("Subtype", "CIDFontType2");
    desc->AddName("BaseFont", "X");
    // The widths belong to the descendant font, not to the Type0 dictionary around it.
    desc->Add("W", c.W().Get());
    TPDFRef<TPDFArray> descendants(new TPDFArray());
    descendants->Add(desc.Get());
    TPDFRef<TPDFReaderDictionary> d = Dict();
    d->AddName("Subtype", "Type0");
    d->AddName("BaseFont", "X");
    d->Add("DescendantFonts", descendants.Get());
    TPDFRef<TPDFCustomFont> f = MakeFont(d.Get());
    // The font's class follows the descendant's Subtype, though the outer dictionary says Type0.
    ASSERT_TRUE(dynamic_cast<TPDFCIDType2Font*>(f.Get()));
    for (const auto& [cid, w] : c.Expect) EXPECT_EQ(f->GetCharacterWidth(cid), w) << cid;
  }
  // Without descendant: an empty font with the default width.
  TPDFRef<TPDFReaderDictionary> empty = Dict();
  empty->AddName("Subtype", "Type0");
  empty->AddName("BaseFont", "X");
  TPDFRef<TPDFCustomFont> f = MakeFont(empty.Get());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GetCharacterWidth(5), 1000);
}

TEST_F(FontsTest, DescriptorValues) {
  TPDFRef<TPDFReaderDictionary> d = Dict();
  // Both signs are the wrong way round: the reader has to make the ascent positive and the descent
  // negative.
  d->Add("Ascent", -800);
  d->Add("Descent", 200);
  d->AddName("FontWeight", "Bold");
  TPDFRef<TPDFCustomFontDescriptor> desc = TPDFObject::CreateEx<TPDFCustomFontDescriptor>(nullptr);
  desc->Read(d.Get());
  EXPECT_EQ(desc->StoredAscent(), 800);
  EXPECT_EQ(desc->StoredDescent(), -200);
  // A weight given as a name is turned into a number: Bold is 700.
  EXPECT_EQ(desc->FontWeight(), 700);
  TPDFRef<TPDFReaderDictionary> i = Dict();
  i->AddName("FontWeight", "Italic");
  i->Add("FontBBox", Numbers({-100, -250, 1000, 900}).Get());
  // A new object, so that nothing read from the first dictionary can carry over.
  desc = TPDFObject::CreateEx<TPDFCustomFontDescriptor>(nullptr);
  desc->Read(i.Get());
  // Italic is a style and not a weight: the weight stays at 400 and the italic flag is set
  // instead.
  EXPECT_EQ(desc->FontWeight(), 400);
  EXPECT_EQ(desc->Flags() & PDFFontFlagItalic, PDFFontFlagItalic);
  // With no Ascent or Descent in the dictionary, the top and bottom of FontBBox are used, 900 and
  // -250.
  EXPECT_EQ(desc->GetAscent(), 900);
  EXPECT_EQ(desc->GetDescent(), -250);
}

TEST_F(FontsTest, ToUnicodeOfFonts) {
  TPDFRef<TPDFReaderDictionary> d = Dict();
  d->AddName("Subtype", "TrueType");
  d->AddName("BaseFont", "X");
  // ToUnicode is a name here instead of a stream, and a name gives neither a stream object nor a
  // map.
  d->AddName("ToUnicode", "Identity-H");
  TPDFRef<TPDFCustomFont> f = MakeFont(d.Get());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->ToUnicode(), nullptr);
  EXPECT_EQ(f->CMap(), nullptr);
  // A program that fails to parse is remembered: CMap stays nullptr.
  const std::string bad = Program("1 beginbfrange <00> <01> [<41>] endbfrange");
  TPDFRef<TPDFReaderDictionary> sd = Dict();
  TPDFRef<TPDFStream> stream(new TPDFStream(std::vector<uint8_t>(bad.begin(), bad.end()), sd.Get()));
  d->Add("ToUnicode", stream.Get());
  f = MakeFont(d.Get());
  // The stream itself is still reported; only the map made from it is missing. Callers have to
  // check CMap() separately.
  ASSERT_TRUE(f->ToUnicode());
  EXPECT_EQ(f->CMap(), nullptr);
  EXPECT_EQ(f->CMap(), nullptr);
}

TEST_F(FontsTest, StyleWordsAreTokens) {
  struct TCase {
    const char* Name;
    int Weight;
    bool Italic;
  };
  // Style words count only as whole parts of a name: the "it" in Wittenberg doesn't make it
  // italic, nor does the start of Boldini make it bold. After a separator, joined words are taken
  // apart, so SemiboldIt gives 600 and italic.
  const TCase cases[] = {{"Wittenberg", 400, false},     {"Arial,BoldItalic", 700, true},
                         {"Foo-BoldMT", 700, false},     {"Foo-Italic", 400, true},
                         {"Boldini-Regular", 400, false}, {"Foo-SemiboldIt", 600, true}};
  for (const TCase& c : cases) {
    // The other arguments are left at zero and false, so weight and slant can come from the name
    // alone.
    TPDFSubstituteRequest i = TPDFGDIFontSubstitutionHelper::GetFamilyInfos(QString::fromLatin1(c.Name), 0, false, false, false);
    EXPECT_EQ(i.Weight, c.Weight) << c.Name;
    EXPECT_EQ(i.Italic, c.Italic) << c.Name;
  }
  // Family is the replacement to look for, not the family named in the PDF.
  EXPECT_EQ(TPDFGDIFontSubstitutionHelper::GetFamilyInfos("Helvetica-Bold", 0, false, false, false).Family,
            QStringLiteral("Nimbus Sans"));
  EXPECT_EQ(TPDFGDIFontSubstitutionHelper::GetFamilyInfos("TimesNewRomanPS-BoldMT", 0, false, false, false).Family,
            QStringLiteral("Liberation Serif"));
}

TEST_F(FontsTest, FamilyAndStyleOfNames) {
  struct TCase {
    const char* Name;
    const char* Family;
    const char* Key;
    const char* Style;
  };
  // Family keeps the name's own spelling, while Key is in lower case without the hyphen. "Regular"
  // is not split off as a style, so it stays in both and Style is empty. A trailing MT after a
  // style word stays in Style, as in "bolditalicmt".
  const TCase cases[] = {{"Arial,BoldItalic", "Arial", "arial", "bolditalic"},
                         {"SegoeUI-Semibold", "SegoeUI", "segoeui", "semibold"},
                         {"Wittenberg", "Wittenberg", "wittenberg", ""},
                         {"Boldini-Regular", "Boldini-Regular", "boldiniregular", ""},
                         {"TimesNewRomanPS-BoldItalicMT", "TimesNewRomanPS", "timesnewromanps", "bolditalicmt"}};
  for (const TCase& c : cases) {
    const QString name = QString::fromLatin1(c.Name);
    EXPECT_EQ(TFontFamilyInfos::GetFontFamily(name), QString::fromLatin1(c.Family)) << c.Name;
    EXPECT_EQ(TFontFamilyInfos::GetNormalizedFontFamily(name), QString::fromLatin1(c.Key)) << c.Name;
    EXPECT_EQ(TFontFamilyInfos::GetNormalizedFontStyle(name), QString::fromLatin1(c.Style)) << c.Name;
  }
  EXPECT_TRUE(TFontFamilyInfos::ContainsBoldStyle(QStringLiteral("DemiBold")));
  EXPECT_FALSE(TFontFamilyInfos::ContainsBoldStyle(QString()));
  EXPECT_TRUE(TFontFamilyInfos::ContainsItalicStyle(QStringLiteral("oblique")));
  // Joined style words come back in lower case, in the order they stand in the name.
  EXPECT_EQ(TFontFamilyInfos::ExtractAdditionalStyles(QStringLiteral("SemiboldItalic")),
            (QStringList{"semibold", "italic"}));
  TFontFamilyInfos installed;
  // Depends on the machine, so the lookup is checked only where this font file exists. The
  // lower-case query also shows that the case of the name doesn't matter.
  if (QFile::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) {
    EXPECT_TRUE(installed.Contains("dejavu sans"));
  }
  EXPECT_FALSE(installed.Contains("No Such Family Here"));
}

TEST_F(FontsTest, VerticalMetrics) {
  auto n = [](double v) { return TPDFRef<TPDFBase>(new TPDFInteger(int32_t(v))); };
  TPDFRef<TPDFReaderDictionary> desc = Dict();
  desc->AddName("Subtype", "CIDFontType0");
  desc->AddName("BaseFont", "X");
  // The default pair for CIDs without a W2 entry: 900 becomes VY and -1100 becomes W1Y.
  desc->Add("DW2", Numbers({900, -1100}).Get());
  // Gives CID 10 a width of 800, needed below to tell a VX derived from the width from a fixed
  // one.
  desc->Add("W", Numbers({10, 10, 800}).Get());
  // 5 [-900 400 850] and 20 22 -700 300 800
  TPDFRef<TPDFArray> w2(new TPDFArray());
  w2->Add(n(5).Get());
  w2->Add(Numbers({-900, 400, 850}).Get());
  // The span form is flat: first CID, last CID, then W1Y, VX and VY for all of 20 to 22. The form
  // above puts its three values in an array after a single CID.
  for (double v : {20, 22, -700, 300, 800}) w2->Add(n(v).Get());
  desc->Add("W2", w2.Get());
  TPDFRef<TPDFArray> descendants(new TPDFArray());
  descendants->Add(desc.Get());
  TPDFRef<TPDFReaderDictionary> d = Dict();
  d->AddName("Subtype", "Type0");
  d->AddName("BaseFont", "X");
  d->AddName("Encoding", "Identity-V");
  d->Add("DescendantFonts", descendants.Get());
  TPDFRef<TPDFCustomFont> f = MakeFont(d.Get());
  auto* font = dynamic_cast<TPDFType0Font*>(f.Get());
  ASSERT_TRUE(font);
  EXPECT_TRUE(font->IsVertical());
  struct TCase {
    uint32_t CID;
    double W1Y, VX, VY;
  };
  // CIDs 5 and 21 take their values from W2. The others use DW2, with half the horizontal width as
  // VX: 800 / 2 = 400 for CID 10, and 1000 / 2 = 500 for CID 99, which has the default width.
  const TCase cases[] = {{5, -900, 400, 850}, {21, -700, 300, 800}, {10, -1100, 400, 900}, {99, -1100, 500, 900}};
  for (const TCase& c : cases) {
    const TPDFCIDVerticalMetrics m = font->GetVerticalMetrics(c.CID);
    EXPECT_EQ(m.W1Y, c.W1Y) << c.CID;  // negative: the next glyph goes down
    EXPECT_EQ(m.VX, c.VX) << c.CID;
    EXPECT_EQ(m.VY, c.VY) << c.CID;
  }
}

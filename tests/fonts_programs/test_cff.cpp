// CFF programs: DICT numbers, INDEXes, strings, charsets, FDSelect and
// encodings on the byte examples; the generated tables against fontTools;
// every CFF of fonts-urw-base35, a deterministic sample of fonts-noto-cjk and
// every FontFile3 of the shared corpus against fontTools' cffLib; written
// programs read back equal and draw equal outlines in FreeType; subsets keep
// their charstrings byte for byte.

#include "fonts/cff_program.h"
#include "fonts/cff_tables.h"
#include "fonts/encodings.h"
#include "fonts/font_file_glyf.h"

#include "tests/fonts_programs/font_program_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace pdf;
using namespace fontprogramtest;

namespace {

// Checks the CFF reader and writer in two ways: small byte strings whose meaning can be worked out
// by hand, and whole fonts compared with fontTools and FreeType. The byte tests build input with
// H, run it through a reader or writer, and compare values or exact bytes. The font tests reduce
// each source to a bare CFF file and pass it to Compare, which dumps it, rewrites it and checks
// the rewritten program again. TCFFBuilder assembles tiny programs whose Top DICT operators can be
// put in any order. Tests that need installed fonts or the corpus skip themselves when those are
// absent.
const std::filesystem::path kUrwOpenType = "/usr/share/fonts/opentype/urw-base35";
const std::filesystem::path kNotoCjk = "/usr/share/fonts/opentype/noto";

// Takes ints so that hex literals, characters and expressions such as aacute >> 8 can be mixed in
// one list without narrowing errors. Each value is cut to its low eight bits.
std::vector<uint8_t> H(std::initializer_list<int> bytes) {
  std::vector<uint8_t> v;
  for (int b : bytes) v.push_back(uint8_t(b));
  return v;
}

// Encodes one number with a fresh writer. With real set it forces the nibble-coded real form;
// otherwise the writer picks the form that suits the value.
std::vector<uint8_t> Number(double v, bool real = false) {
  TCompactFontFormatWriter w;
  if (real)
    CFFWriteDictReal(w, v);
  else
    CFFWriteDictNumber(w, v);
  return w.Data();
}

// A DICT entry is complete only when an operator follows its operands, so one is appended before
// parsing. Without any entry the result is empty, and callers that index element 0 must pass bytes
// that hold at least one number.
std::vector<double> Operands(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> dict = bytes;
  dict.push_back(13);  // UniqueID as the operator
  const auto entries = CFFParseDict(dict);
  return entries.empty() ? std::vector<double>{} : entries[0].Operands;
}

// Does not check that the font is installed; callers test for the file first.
std::vector<uint8_t> UrwFont(const char* name) {
  return CFFExtractFromOpenType(orvotest::ReadFileBytes(kUrwOpenType / name));
}

}  // namespace

// Covers each number form of a DICT at the edges of its range, in both directions.
TEST(CFFDict, NumbersReadAndWriteAsTheFormatSays) {
  // One byte b means b - 139, so 0x8B is 0. Two bytes from 0xF7 give (b0 - 247) * 256 + b1 + 108:
  // FA FF is 3 * 256 + 255 + 108 = 1131, and FB to FE mirror this for negatives. 1C and 1D start
  // signed 16-bit and 32-bit integers. 1E starts a real in nibbles, where a is the point, c is E-,
  // e is minus and f ends it: 2A 5F reads 2.5 and 1C 3F reads 1E-3.
  const struct {
    std::vector<uint8_t> bytes;
    double value;
  } reads[] = {
      {H({0x8B, 0x8C}), 0}, {H({0xF7, 0x00}), 108}, {H({0xFA, 0xFF}), 1131}, {H({0xFB, 0x00}), -108},
      {H({0xFE, 0xFF}), -1131}, {H({0x1C, 0x80, 0x00}), -32768}, {H({0x1D, 0x00, 0x01, 0x86, 0xA0}), 100000},
      {H({0x1E, 0x2A, 0x5F}), 2.5}, {H({0x1E, 0xE2, 0xA2, 0x5F}), -2.25}, {H({0x1E, 0x1C, 0x3F}), 0.001},
  };
  for (const auto& r : reads) EXPECT_EQ(Operands(r.bytes)[0], r.value) << r.value;
  EXPECT_EQ(Operands(H({0x8B, 0x8C})), (std::vector<double>{0, 1}));
  // The integers sit on both sides of each switch of form: 107 is the last one-byte value, 1131
  // the last two-byte one, and 40000 no longer fits a signed 16-bit integer. Reals are padded to a
  // whole byte with a second f, as in E0 A5 FF for -0.5.
  const struct {
    double value;
    bool real;
    std::vector<uint8_t> bytes;
  } writes[] = {
      {107, false, H({0xF6})}, {108, false, H({0xF7, 0x00})}, {1131, false, H({0xFA, 0xFF})},
      {1132, false, H({0x1C, 0x04, 0x6C})}, {-1132, false, H({0x1C, 0xFB, 0x94})},
      {40000, false, H({0x1D, 0x00, 0x00, 0x9C, 0x40})}, {0.5, false, H({0x1E, 0x0A, 0x5F})},
      {-0.5, false, H({0x1E, 0xE0, 0xA5, 0xFF})}, {0.001, false, H({0x1E, 0x0A, 0x00, 0x1F})},
      {1e-10, true, H({0x1E, 0x1C, 0x10, 0xFF})},
  };
  for (const auto& w : writes) {
    EXPECT_EQ(Number(w.value, w.real), w.bytes) << w.value;
    // The size functions must agree with the writer to the byte, because a length computed ahead
    // of writing is only useful if the bytes then match it.
    EXPECT_EQ(size_t(w.real ? CFFDictRealSize(w.value) : CFFDictNumberSize(w.value)), w.bytes.size()) << w.value;
    EXPECT_DOUBLE_EQ(Operands(w.bytes)[0], w.value);
  }
  // Nibble d is reserved in a real, and no f ends this one. The trailing 13 is swallowed as two
  // more nibbles instead of acting as an operator.
  EXPECT_THROW(CFFParseDict(H({0x1E, 0xD0, 13})), EPDFException);
  // Unknown operators drop their operands only.
  const auto entries = CFFParseDict(H({0x8C, 0x0C, 0x10, 0x8D, 0x19, 0x8E, 13}));
  // Operand 1 belongs to operator 12 16, operand 2 to operator 25 and operand 3 to 13. The unknown
  // operators still make entries; if their operands leaked onward, the last entry would hold more
  // than the single 3.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].Code, 13);
  EXPECT_EQ(entries[2].Operands, (std::vector<double>{3}));
}

TEST(CFFIndex, ReadsAndWritesTheExamples) {
  {
    // An empty INDEX is its two-byte count and nothing else, with no offset size or offsets. The
    // 0x55 after it must stay unread, which the position of 2 shows.
    const std::vector<uint8_t> empty = H({0, 0, 0x55});
    TCompactFontFormatReader r(empty);
    EXPECT_TRUE(CFFReadIndex(r).empty());
    EXPECT_EQ(r.Position(), 2);
    EXPECT_EQ(CFFIndexDataLength({}), 2);
  }
  // Count 2, offset size 1, then offsets 1, 4 and 6. Offsets count from the byte before the data,
  // so object 0 is the 3 bytes from 1 to 4 and object 1 the 2 bytes from 4 to 6.
  const std::vector<uint8_t> two = H({0, 2, 1, 1, 4, 6, 'a', 'b', 'c', 'd', 'e'});
  TCompactFontFormatReader r(two);
  const TCFFBytesList objects = CFFReadIndex(r);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[1], H({'d', 'e'}));
  TCompactFontFormatWriter w;
  CFFWriteIndex(w, objects);
  // The writer uses four-byte offsets even where one byte would do, so rewriting does not return
  // the input bytes. The length is 2 + 1 + 3 * 4 + 5 = 20.
  EXPECT_EQ(w.Data(), H({0, 2, 4, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 6, 'a', 'b', 'c', 'd', 'e'}));
  EXPECT_EQ(CFFIndexDataLength(objects), 20);
  // Decreasing offsets, and offsets past the data, end the read.
  const std::vector<uint8_t> decreasing = H({0, 2, 1, 4, 1, 6, 'a', 'b', 'c', 'd', 'e'});
  TCompactFontFormatReader bad(decreasing);
  EXPECT_THROW(CFFReadIndex(bad), EPDFAbortException);
  // The second offset claims an object of about 2 GB while a single data byte follows.
  const std::vector<uint8_t> beyond = H({0, 1, 4, 0, 0, 0, 1, 0x7F, 0, 0, 0, 'a'});
  TCompactFontFormatReader huge(beyond);
  EXPECT_THROW(CFFReadIndex(huge), EPDFAbortException);
  // 40000 objects.
  TCompactFontFormatWriter many;
  // The count is above 32767, so a reader that took it as a signed 16-bit number would see a
  // negative count.
  CFFWriteIndex(many, TCFFBytesList(40000, H({1})));
  TCompactFontFormatReader back(many.Data());
  EXPECT_EQ(CFFReadIndex(back).size(), 40000u);
}

// SIDs 0 to 390 are the standard strings; the strings of the INDEX follow from 391 in order, so Xy
// is 391 and the second one 392.
TEST(CFFStringIndex, GivesSIDsOfStandardAndCustomStrings) {
  TCompactFontFormatWriter w;
  CFFWriteIndex(w, {H({'X', 'y'}), H({0, 'z'})});
  TCompactFontFormatReader r(w.Data());
  TCompactFontFormatStringIndex strings(r);
  EXPECT_EQ(strings.TryGetSID("space"), 1);
  EXPECT_EQ(strings.TryGetSID("Semibold"), 390);
  EXPECT_EQ(strings.TryGetSID("A"), 34);
  EXPECT_EQ(strings.TryGetSID("Xy"), 391);
  EXPECT_EQ(strings.GetItem(392), "");  // a first byte 0 reads as the empty string
  // TryGetSID answers 0 for an unknown string, which is also the SID of .notdef, so a caller
  // cannot tell the two apart. GetSID throws instead.
  EXPECT_EQ(strings.TryGetSID("unknown"), 0);
  EXPECT_THROW(strings.GetSID("unknown"), EPDFException);
  EXPECT_EQ(strings.GetItem(0), ".notdef");
  // This has to run before GetOrAddSID below, which makes 393 a valid SID by appending to the
  // index.
  EXPECT_THROW(strings.GetItem(393), EPDFException);
  EXPECT_EQ(strings.GetOrAddSID("unknown"), 393);
  EXPECT_EQ(strings.GetItem(393), "unknown");
}

// Prints the tables in the line format of the script and compares the whole text, so a wrong
// value, a wrong order or a missing entry fails alike. The loops must stay in the order in which
// the script prints its sections.
TEST(CFFTables, EqualFontTools) {
  const std::string dump = RunOracle("cff_tables.py", {});
  std::ostringstream ours;
  for (int32_t sid = 0; sid < FontFileCFFStandardStringCount; ++sid)
    ours << "string\t" << FontFileCFFStandardString(sid) << "\n";
  for (uint16_t v : kCFFISOAdobeCharset) ours << "isoadobe\t" << v << "\n";
  for (uint16_t v : kCFFExpertCharset) ours << "expert\t" << v << "\n";
  for (uint16_t v : kCFFExpertSubsetCharset) ours << "expertsubset\t" << v << "\n";
  for (const char* s : kCFFExpertEncoding) ours << "expertencoding\t" << s << "\n";
  for (const char* s : FontFileStandardEncodingNames()) ours << "standardencoding\t" << s << "\n";
  EXPECT_EQ(ours.str(), dump);
}

TEST(CFFCharset, PredefinedAndStoredCharsets) {
  const TType1FontPredefinedCharset iso(TType1FontPredefinedCharsetID::pcISOAdobe);
  const TType1FontPredefinedCharset expert(TType1FontPredefinedCharsetID::pcExpert);
  const TType1FontPredefinedCharset subset(TType1FontPredefinedCharsetID::pcExpertSubset);
  EXPECT_TRUE(iso.IsDefault());
  EXPECT_FALSE(expert.IsDefault());
  // The predefined charsets are stored as the small numbers 0, 1 and 2 in place of a data offset,
  // so they have an Offset but no data of their own.
  EXPECT_EQ(subset.Offset(), 2);
  EXPECT_EQ(iso.DataLength(), 0);
  // In ISOAdobe SID and GID are equal from 1 to 228. The Expert sets are not contiguous, so an
  // early and a late SID of each are checked.
  EXPECT_EQ(iso.SIDToGIDMapping().at(1), 1);
  EXPECT_EQ(iso.SIDToGIDMapping().at(228), 228);
  EXPECT_EQ(expert.SIDToGIDMapping().at(229), 2);
  EXPECT_EQ(expert.SIDToGIDMapping().at(378), 165);
  EXPECT_EQ(subset.SIDToGIDMapping().at(231), 2);
  EXPECT_EQ(subset.SIDToGIDMapping().at(346), 86);
  // The size counts glyphs without .notdef, which a stored charset leaves out. Entry 0 of
  // GlyphSIDs therefore belongs to GID 1.
  auto parse = [](std::vector<uint8_t> bytes, int32_t size) {
    TCompactFontFormatReader r(bytes);
    return TType1FontCustomCharset::Parse(r, size);
  };
  // Format 1: first SID 5 with 2 more after it gives 5, 6, 7. The next two cases cut a range at
  // the glyph count, the last of them a format 2 range that claims 65535 further SIDs.
  EXPECT_EQ(parse(H({1, 0, 5, 2}), 3)->GlyphSIDs(), (std::vector<uint16_t>{5, 6, 7}));
  EXPECT_EQ(parse(H({1, 0, 5, 2}), 2)->GlyphSIDs(), (std::vector<uint16_t>{5, 6}));
  EXPECT_EQ(parse(H({2, 0, 5, 0xFF, 0xFF}), 3)->GlyphSIDs(), (std::vector<uint16_t>{5, 6, 7}));
  // Format 0 lists one SID per glyph, so the data is 1 + 3 * 2 = 7 bytes long.
  auto array = parse(H({0, 0, 1, 0, 2, 0, 1}), 3);
  EXPECT_EQ(array->DataLength(), 7);
  EXPECT_EQ(array->Offset(), 0);
  EXPECT_EQ(array->SIDToGIDMapping().at(1), 3);  // a SID listed twice: the later GID
  // An unknown format gives null, whereas data that ends too early, as in the next case, throws.
  EXPECT_EQ(parse(H({7}), 3), nullptr);
  EXPECT_THROW(parse(H({0, 0, 1}), 30000), EPDFAbortException);
  // CIDs above 32767 stay unsigned.
  auto big = parse(H({2, 0x90, 0x00, 0x00, 0x01}), 2);
  // The range starts at 0x9000 with one more SID, so 0x9001 is GID 2. Kept in a signed 16-bit
  // value, it would turn negative and the lookup would miss.
  EXPECT_EQ(big->SIDToGIDMapping().at(0x9001), 2);
}

TEST(CFFFDSelect, ReadsRangesAndClampsThem) {
  auto parse = [](std::vector<uint8_t> bytes, int32_t glyphs) {
    TCompactFontFormatReader r(bytes);
    return TType1FontCIDGlyphGroupSelector::Parse(r, glyphs);
  };
  // Format 3 with two ranges: group 1 from glyph 0, group 0 from glyph 2, and the end marker 5.
  // Each range runs up to the start of the next.
  EXPECT_EQ(parse(H({3, 0, 2, 0, 0, 1, 0, 2, 0, 0, 5}), 5)->GlyphGroupIndexes(), H({1, 1, 0, 0, 0}));
  // The end marker 9 lies past the 5 glyphs, so the range is cut at the glyph count.
  EXPECT_EQ(parse(H({3, 0, 1, 0, 0, 2, 0, 9}), 5)->GlyphGroupIndexes(), H({2, 2, 2, 2, 2}));
  // Ranges out of order or past the glyphs never write outside.
  EXPECT_EQ(parse(H({3, 0, 2, 0, 4, 1, 0, 1, 2, 0xFF, 0xFF}), 5)->GlyphGroupIndexes(), H({0, 2, 2, 2, 2}));
  // Format 0 holds one group byte per glyph, with no ranges.
  EXPECT_EQ(parse(H({0, 1, 2, 3}), 3)->GlyphGroupIndexes(), H({1, 2, 3}));
  EXPECT_EQ(parse(H({4}), 3), nullptr);
}

TEST(CFFEncoding, MapsCodesToGlyphs) {
  TCompactFontFormatStringIndex strings;
  const TType1FontPredefinedCharset iso(TType1FontPredefinedCharsetID::pcISOAdobe);
  // Codes are given to glyphs by position, starting at GID 1; the charset and strings are needed
  // for the supplements, which name a glyph by SID.
  auto map = [&](std::vector<uint8_t> bytes, const TType1FontCustomCharset* charset) {
    TCompactFontFormatReader r(bytes);
    auto e = TType1FontCustomEncoding::Parse(r);
    return e->GetCodeToGIDMapping(charset, strings);
  };
  auto m = map(H({0, 2, 65, 66}), &iso);
  EXPECT_EQ(m[65], 1);
  EXPECT_EQ(m[66], 2);
  EXPECT_EQ(m[67], 0);
  // A code listed twice keeps its first glyph, unlike the SID listed twice in the charset test,
  // where the later GID wins.
  EXPECT_EQ(map(H({0, 2, 65, 65}), &iso)[65], 1);
  // Format 1: one range from code 32 with 2 more codes, so 32, 33 and 34 map to GIDs 1, 2 and 3.
  m = map(H({1, 1, 32, 2}), &iso);
  EXPECT_EQ(m[32], 1);
  EXPECT_EQ(m[34], 3);
  const uint16_t aacute = strings.GetSID("Aacute");
  // The high bit of the format byte announces supplements after the normal codes. Here code 65
  // takes GID 1 by position, then two supplements follow: code 200 for Aacute and code 65 for SID
  // 5.
  m = map(H({0x80, 1, 65, 2, 200, aacute >> 8, aacute & 255, 65, 0, 5}), &iso);
  EXPECT_EQ(m[200], iso.SIDToGIDMapping().at(aacute));
  EXPECT_EQ(m[65], 1);  // a supplement for a mapped code changes nothing
  // A format 0 encoding without codes but with supplements gives its true length.
  const std::vector<uint8_t> supplementsOnly = H({0x80, 0, 1, 200, 0, 5});
  TCompactFontFormatReader r(supplementsOnly);
  // Format byte, a code count of 0, a supplement count of 1 and one three-byte supplement make 1 +
  // 1 + 1 + 3 = 6.
  EXPECT_EQ(TType1FontCustomEncoding::Parse(r)->GetDataLength(), 6);
  const TType1FontPredefinedCharset expert(TType1FontPredefinedCharsetID::pcExpert);
  const TType1FontPredefinedEncoding expertEncoding(TType1FontPredefinedEncodingID::peExpertEncoding);
  // A predefined encoding goes from code to glyph name to SID, and then through the charset to the
  // GID. The lookup on the right repeats the last two steps by hand.
  EXPECT_EQ(expertEncoding.GetCodeToGIDMapping(&expert, strings)[97], expert.SIDToGIDMapping().at(strings.GetSID("Asmall")));
  EXPECT_EQ(expertEncoding.GetOffset(), 1);
}

TEST(CFFProgram, ReadsTopDictChoicesAndWritersKeepTheMatrix) {
  const std::filesystem::path font = kUrwOpenType / "NimbusSans-Regular.otf";
  if (!std::filesystem::exists(font)) GTEST_SKIP() << "fonts-urw-base35 is not installed at " << kUrwOpenType;
  const std::vector<uint8_t> data = UrwFont("NimbusSans-Regular.otf");
  auto program = TType1FontCompactFontProgram::Parse(data);
  ASSERT_FALSE(program->IsCIDFont());
  // False is no refusal here: the test goes on to use the same program.
  EXPECT_FALSE(program->Validate());
  TType1SimpleEncoding encoding;
  // With the font's own encoding switched off, codes are resolved through the GlyphName callback,
  // so only 65 finds a glyph and 66 falls to GID 0.
  encoding.ShouldUseEmbeddedFontEncoding = false;
  encoding.GlyphName = [](int32_t code) { return code == 65 ? std::string("A") : std::string(".notdef"); };
  const auto map = program->GetSimpleMapping(encoding);
  EXPECT_EQ(program->GlyphName(map[65]), "A");
  EXPECT_EQ(map[66], 0);
  // A 2000-unit matrix and a paint type survive both writers.
  program->SetFontMatrix({0.0005f, 0, 0, 0.0005f, 0, 0});
  program->SetPaintType(2);
  for (bool subsetWriter : {false, true}) {
    const TCFFBytes written = subsetWriter ? TPDFCompactFontFormatTopDictIndexWriter::Write(*program)
                                           : TCompactFontFormatTopDictIndexWriter::Write(*program);
    auto back = TType1FontCompactFontProgram::Parse(written);
    EXPECT_FLOAT_EQ(back->FontMatrix().eM11, 0.0005f) << subsetWriter;
    EXPECT_EQ(back->PaintType(), 2);
    EXPECT_EQ(back->CharStrings(), program->CharStrings());
    ASSERT_TRUE(back->CompactPrivateData());
    EXPECT_EQ(back->CompactPrivateData()->Subrs, program->CompactPrivateData()->Subrs);
    EXPECT_EQ(back->CompactPrivateData()->BlueValues, program->CompactPrivateData()->BlueValues);
  }
  // A DICT string missing from the string index is added by the writer.
  program->FontInfo()->Notice = "A notice no index holds";
  auto back = TType1FontCompactFontProgram::Parse(TCompactFontFormatTopDictIndexWriter::Write(*program));
  EXPECT_EQ(back->FontInfo()->Notice, "A notice no index holds");
}

// Operators whose values are the defaults are left out, so this program has a Top DICT of length
// zero: its INDEX has the offsets 1 and 1.
TEST(CFFProgram, DefaultsGiveAnEmptyTopDict) {
  TType1FontCompactFontProgram program(1, {}, nullptr, "AB", 0);
  const TCFFBytes written = TCompactFontFormatTopDictIndexWriter::Write(program);
  // Header, Name INDEX, a Top DICT INDEX with one empty DICT, empty String and Global Subr INDEXes.
  EXPECT_EQ(written, H({1, 0, 4, 1, 0, 1, 4, 0, 0, 0, 1, 0, 0, 0, 3, 'A', 'B', 0, 1, 4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}));
  // A predefined charset goes into the DICT as its number, here 1. The reader must take that as an
  // ID and not as an offset into the data.
  program.SetCharset(std::make_unique<TType1FontPredefinedCharset>(TType1FontPredefinedCharsetID::pcExpert));
  auto back = TType1FontCompactFontProgram::Parse(TCompactFontFormatTopDictIndexWriter::Write(program));
  ASSERT_TRUE(dynamic_cast<TType1FontPredefinedCharset*>(back->Charset()));
  EXPECT_EQ(back->Charset()->GetID(), 1);
  // Two names are refused.
  TCFFBytes two = written;
  // Bytes 4 and 5, right after the four-byte header, are the Name INDEX count, so this raises it
  // from 1 to 2.
  two[5] = 2;
  EXPECT_THROW(TType1FontCompactFontProgram::Parse(two), EPDFException);
}

// Every CFF against fontTools; the written program reads back the same and
// FreeType draws the same outlines.
class CFFFonts : public ::testing::Test {
 protected:
  // The first probe call both dumps the program and writes written.cff, so it must come before the
  // others. The dump then has to match fontTools on the source, our reader on the written file and
  // fontTools on the written file, and the outlines of both files must agree. Each call overwrites
  // written.cff, so that path cannot be the input.
  void Compare(const std::filesystem::path& cff, const std::string& label) {
    SCOPED_TRACE(label);
    const std::string ours = RunProbe({"cff", cff.string(), "--write", (FDir.Path() / "written.cff").string()});
    EXPECT_EQ(ours, RunOracle("cff_program.py", {cff.string()}));
    EXPECT_EQ(RunProbe({"cff", (FDir.Path() / "written.cff").string()}), ours);
    EXPECT_EQ(RunOracle("cff_program.py", {(FDir.Path() / "written.cff").string()}), ours);
    const std::string original = FreeTypeOutlines(orvotest::ReadFileBytes(cff));
    EXPECT_EQ(FreeTypeOutlines(orvotest::ReadFileBytes(FDir.Path() / "written.cff")), original);
  }
  // Uses one fixed file name, so the returned path holds this data only until the next call.
  std::filesystem::path Bare(const std::vector<uint8_t>& data) {
    const auto path = FDir.Path() / "font.cff";
    orvotest::WriteFileBytes(path, data);
    return path;
  }
  // A new fixture object is made for each test, so the fixed file names used here do not clash
  // between tests.
  orvotest::TempDir FDir;
};

TEST_F(CFFFonts, EveryUrwOpenTypeFont) {
  const auto fonts = orvotest::SampleCorpus("CFFFonts.Urw", FilesIn(kUrwOpenType, ".otf"));
  if (fonts.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed at " << kUrwOpenType;
  for (const auto& f : fonts) {
    // The OpenType font itself as the probe reads it, and its bare CFF table.
    EXPECT_EQ(RunProbe({"cff", f.string()}), RunOracle("cff_program.py", {f.string()})) << f;
    Compare(Bare(CFFExtractFromOpenType(orvotest::ReadFileBytes(f))), f.filename().string());
  }
}

// A missing collection is passed over, and the test is skipped only when neither was found.
TEST_F(CFFFonts, NotoCjkFacesSampled) {
  // Two of the twenty CID-keyed faces (65535 glyphs each), chosen by index:
  // the first face of the Sans and of the Serif collections.
  int compared = 0;
  for (const char* name : {"NotoSansCJK-Regular.ttc", "NotoSerifCJK-Bold.ttc"}) {
    const auto ttc = kNotoCjk / name;
    if (!std::filesystem::exists(ttc)) continue;
    const auto cff = FDir.Path() / "face.cff";
    // The script writes the face to the given path; any output it prints counts as a failure.
    ASSERT_EQ(RunOracle("cff_program.py", {"--extract", ttc.string(), "0", cff.string()}), "");
    Compare(cff, name);
    ++compared;
  }
  if (!compared) GTEST_SKIP() << "fonts-noto-cjk is not installed at " << kNotoCjk;
}

// The script lists the FontFile3 streams of the sampled PDFs as pairs of path and object number,
// and each stream is then extracted and compared on its own.
TEST_F(CFFFonts, EveryCorpusFontFile3) {
  const std::filesystem::path corpus = orvotest::CorpusDir();
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "shared corpus missing at " << corpus;
  std::vector<std::string> pdfs{"--list"};
  for (const auto& e : std::filesystem::recursive_directory_iterator(corpus))
    if (e.path().extension() == ".pdf" && orvotest::InCorpusSample("CFFFonts.Corpus", e.path()))
      pdfs.push_back(e.path().string());
  const auto list = ListLines(RunOracle("cff_program.py", pdfs));
  // An empty list over the full corpus would let the test pass without comparing anything. A
  // sample may hold no such font, so it is not held to this.
  if (orvotest::CorpusSample() == 1) EXPECT_FALSE(list.empty());
  for (const auto& [pdf, obj] : list) {
    // The stream as pikepdf decodes it, so that a damaged file's recovery is no part of this comparison.
    const auto cff = FDir.Path() / "stream.cff";
    const orvotest::ProcessResult r = orvotest::Run(
        "/usr/bin/python3", {"-c", QString("import pikepdf,sys; open(sys.argv[3],'wb').write(pikepdf.open(sys.argv[1])"
                                           ".get_object(int(sys.argv[2]),0).read_bytes())"),
                             QString::fromStdString(pdf), QString::fromStdString(obj), QString::fromStdString(cff.string())});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Compare(cff, pdf + " " + obj);
    // Through the engine's own reading of the PDF, where it decodes the stream the same.
    const std::string direct = RunProbe({"cff", pdf, obj});
    // Tests for the prefix "exit", with which the probe's result starts when it did not produce a
    // dump. Such streams are left out of this second comparison only.
    if (direct.rfind("exit", 0) != 0) {
      EXPECT_EQ(direct, RunProbe({"cff", cff.string()})) << pdf << " " << obj;
    }
  }
}

// Subsetting keeps the glyph count and the GIDs: a dropped glyph is replaced by a minimal
// charstring, not removed. The test checks this on the charstrings and again on the drawn
// outlines.
TEST_F(CFFFonts, SubsetKeepsFiftyGlyphsByteForByte) {
  std::vector<std::vector<uint8_t>> sources;
  if (std::filesystem::exists(kUrwOpenType / "NimbusRoman-Regular.otf")) sources.push_back(UrwFont("NimbusRoman-Regular.otf"));
  const auto ttc = kNotoCjk / "NotoSansCJK-Regular.ttc";
  if (std::filesystem::exists(ttc)) {
    const auto cff = FDir.Path() / "face.cff";
    // Takes face 1 of the collection, while the sampled comparison above uses face 0.
    RunOracle("cff_program.py", {"--extract", ttc.string(), "1", cff.string()});
    sources.push_back(orvotest::ReadFileBytes(cff));
  }
  if (sources.empty()) GTEST_SKIP() << "neither fonts-urw-base35 nor fonts-noto-cjk is installed";
  // Must run before SubsetBuilder is used below, as the test obtains the builder through the table
  // class.
  PDFRegisterCFFSubsetBuilder();
  for (const auto& data : sources) {
    auto original = TType1FontCompactFontProgram::Parse(data);
    const int32_t glyphs = int32_t(original->CharStrings().size());
    std::set<int32_t> keep;
    TPDFIntegerStringDictionary mapping;
    for (int32_t i = 0; i < 50; ++i) {
      // Spreads the picks over the font in a repeatable way: GID 3, then 7922, and so on, wrapped
      // at the glyph count. With 65535 glyphs, i = 9 gives 71274 - 65535 = 5739.
      const int32_t gid = int32_t((int64_t(i) * 7919 + 3) % glyphs);
      keep.insert(gid);
      // The text is left empty; the comparison with CFFCreateSubset below shows that the GIDs
      // alone determine the result.
      mapping[gid] = QString();
    }
    TFontFileCFFTable table(data);
    ASSERT_TRUE(TFontFileCFFTable::SubsetBuilder());
    table.SetSubsetData(TFontFileCFFTable::SubsetBuilder()(data, mapping));
    auto subset = TType1FontCompactFontProgram::Parse(table.SubsetData());
    ASSERT_EQ(int32_t(subset->CharStrings().size()), glyphs);
    for (int32_t gid = 0; gid < glyphs; ++gid) {
      // Glyph 0 is .notdef and is kept although it was not asked for.
      if (keep.count(gid) || gid == 0)
        ASSERT_EQ(subset->CharStrings()[size_t(gid)], original->CharStrings()[size_t(gid)]) << gid;
      else
        ASSERT_EQ(subset->CharStrings()[size_t(gid)], H({14})) << gid;
    }
    EXPECT_EQ(subset->IsCIDFont(), original->IsCIDFont());
    // The table's builder and the direct call must give identical bytes for the same glyphs.
    EXPECT_EQ(CFFCreateSubset(data, keep), table.SubsetData());
    // FreeType draws the kept glyphs as before and the others empty.
    std::istringstream before(FreeTypeOutlines(data)), after(FreeTypeOutlines(table.SubsetData()));
    std::string a, b;
    // The first line of the dump does not belong to a glyph, so it is compared apart. From there
    // on each line is one glyph, counted from 0.
    std::getline(before, a);
    std::getline(after, b);
    ASSERT_EQ(a, b);
    for (int32_t gid = 0; std::getline(before, a) && std::getline(after, b); ++gid) {
      if (keep.count(gid) || gid == 0)
        EXPECT_EQ(b, a) << gid;
      else
        EXPECT_NE(b.find(" n 0:"), std::string::npos) << gid;
    }
  }
}

namespace {

// A CFF program made by hand: the Top DICT holds the given bytes, in which
// the offsets of the data blocks are five-byte integers that `Build` fills.
// Blocks: CharStrings (3 glyphs), a format 0 charset of SIDs 34 35 (A B), a
// Private DICT (BlueValues, Subrs at its own end) with one subroutine.
struct TCFFBuilder {
  std::vector<std::pair<int, std::vector<uint8_t>>> ops;  // block number (-1: none) and bytes before it
  // Works in two passes, since the offsets depend on the length of the DICT that contains them.
  // The first pass only measures the DICT; the second fills in the offsets. This holds together
  // because a five-byte integer has the same length whatever its value.
  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> charStrings, charset = H({0, 0, 34, 0, 35}), privateDict, subrs;
    {
      TCompactFontFormatWriter w;
      // The three charstrings differ from each other, so glyphs put in the wrong order would not
      // compare equal.
      CFFWriteIndex(w, {H({14}), H({0x8B, 14}), H({0x8C, 14})});
      charStrings = w.Data();
      TCompactFontFormatWriter s;
      CFFWriteIndex(s, {H({11})});
      subrs = s.Data();
    }
    // The Private DICT: BlueValues 0 20, then Subrs at its own end (9 bytes).
    privateDict = H({0x8B, 0x9F, 6, 0x1D, 0, 0, 0, 9, 19});
    std::vector<uint8_t> top;
    for (const auto& [block, bytes] : ops) top.insert(top.end(), bytes.begin(), bytes.end());
    // Header 4, Name INDEX 6, Top DICT INDEX 11 + DICT, String and Global Subr INDEXes 2 + 2.
    const size_t start = 4 + 6 + 11 + top.size() + 2 + 2;
    // Indexed by block number: 0 CharStrings, 1 charset, 2 Private DICT. With a start of 44 and 24
    // bytes of CharStrings, the charset lies at 68 and the Private DICT at 73.
    const size_t at[] = {start, start + charStrings.size(), start + charStrings.size() + charset.size()};
    top.clear();
    for (const auto& [block, bytes] : ops) {
      std::vector<uint8_t> b = bytes;
      // The last five-byte integer before the operator is the block's offset.
      for (size_t i = b.size(); block >= 0 && i-- > 0;)
        if (b[i] == 0x1D && i + 5 < b.size() + 1) {
          // The condition above makes sure that four bytes follow the 0x1D, so the writes stay
          // inside b. They store the offset with its high byte first, as DICT integers require.
          const uint32_t v = uint32_t(at[block]);
          b[i + 1] = uint8_t(v >> 24);
          b[i + 2] = uint8_t(v >> 16);
          b[i + 3] = uint8_t(v >> 8);
          b[i + 4] = uint8_t(v);
          break;
        }
      top.insert(top.end(), b.begin(), b.end());
    }
    // The header and a Name INDEX with one-byte offsets holding the name F, 4 + 6 bytes as counted
    // in start.
    std::vector<uint8_t> out = H({1, 0, 4, 1, 0, 1, 1, 1, 2, 'F'});
    TCompactFontFormatWriter w;
    CFFWriteIndex(w, {top});
    out.insert(out.end(), w.Data().begin(), w.Data().end());
    out.insert(out.end(), {0, 0, 0, 0});  // no custom strings, no global subroutines
    // The blocks must be appended in the order assumed by the offsets above, with the subroutines
    // directly behind the Private DICT.
    out.insert(out.end(), charStrings.begin(), charStrings.end());
    out.insert(out.end(), charset.begin(), charset.end());
    out.insert(out.end(), privateDict.begin(), privateDict.end());
    out.insert(out.end(), subrs.begin(), subrs.end());
    return out;
  }
};

// The four zero bytes are filled in by Build when the operator is paired with its block number.
const std::vector<uint8_t> kCharStringsOp = H({0x1D, 0, 0, 0, 0, 17});
const std::vector<uint8_t> kCharsetOp = H({0x1D, 0, 0, 0, 0, 15});
// Private takes a size and then an offset. The size 9 is the length of the Private DICT made in
// Build and must change with it.
const std::vector<uint8_t> kPrivateOp = H({0x8B + 9, 0x1D, 0, 0, 0, 0, 18});
// Three zeros for registry, ordering and supplement. Registry and ordering are SIDs, and SID 0 is
// .notdef, which is why the CID test below expects that as the Registry.
const std::vector<uint8_t> kROSOp = H({0x8B, 0x8B, 0x8B, 12, 30});

}  // namespace

// Each block builds a program with its operators in a chosen order and checks which choice the
// reader makes from it.
TEST(CFFProgram, TopDictChoices) {
  {
    // Charset before CharStrings still reads the charset with the glyph count.
    TCFFBuilder b{{{1, kCharsetOp}, {0, kCharStringsOp}, {2, kPrivateOp}}};
    auto p = TType1FontCompactFontProgram::Parse(b.Build());
    EXPECT_FALSE(p->IsCIDFont());
    // A charset does not store its own length, so it can be read only once the number of
    // charstrings is known, even though its operator comes first here.
    EXPECT_EQ(p->GlyphName(1), "A");
    EXPECT_EQ(p->GlyphName(2), "B");
    ASSERT_TRUE(p->CompactPrivateData());
    EXPECT_EQ(p->CompactPrivateData()->Subrs, TCFFBytesList{H({11})});  // Subrs relative to the Private DICT
    EXPECT_EQ(p->CompactPrivateData()->BlueValues, (TType1FontGlyphZones{{0, 20}}));
    ASSERT_TRUE(dynamic_cast<const TType1FontPredefinedEncoding*>(p->Encoding()));
    // No Encoding operator is present, so the default predefined encoding applies.
    EXPECT_TRUE(p->Encoding()->IsDefault());
    // The first writer puts CharStrings before Private, the subset writer Private first.
    for (bool subsetWriter : {false, true}) {
      const TCFFBytes written = subsetWriter ? TPDFCompactFontFormatTopDictIndexWriter::Write(*p)
                                             : TCompactFontFormatTopDictIndexWriter::Write(*p);
      TCompactFontFormatReader r(written);
      // Skips the header, then the Name INDEX, so that the next INDEX read is the one with the Top
      // DICT.
      r.Seek(4);
      CFFReadIndex(r);
      const auto entries = CFFParseDict(CFFReadIndex(r)[0]);
      double charStrings = -1, privateAt = -1, privateSize = -1;
      for (const auto& e : entries) {
        if (e.Code == 17) charStrings = e.Operands[0];
        if (e.Code == 18) {
          privateSize = e.Operands[0];
          privateAt = e.Operands[1];
        }
      }
      EXPECT_EQ(subsetWriter, privateAt < charStrings) << subsetWriter;
      // The Subrs operand of the written Private DICT is that DICT's length.
      const auto priv = CFFParseDict(std::span<const uint8_t>(written).subspan(size_t(privateAt), size_t(privateSize)));
      ASSERT_FALSE(priv.empty());
      EXPECT_EQ(priv.back().Code, 19);
      // An offset equal to the size of the DICT means that the subroutines begin right behind it,
      // as in the source program.
      EXPECT_EQ(priv.back().Operands[0], privateSize);
      auto back = TType1FontCompactFontProgram::Parse(written);
      EXPECT_EQ(back->CompactPrivateData()->Subrs, p->CompactPrivateData()->Subrs);
      EXPECT_EQ(back->GlyphName(2), "B");
    }
  }
  {
    // Two charset operators: the second one counts; Encoding 1 is the Expert encoding.
    TCFFBuilder b{{{-1, H({0x8C, 15})}, {1, kCharsetOp}, {0, kCharStringsOp}, {-1, H({0x8C, 16})}}};
    auto p = TType1FontCompactFontProgram::Parse(b.Build());
    // The first operator names charset 1, the Expert set, and the second gives the offset of the
    // stored one. Glyph 1 is A only in the stored charset.
    EXPECT_EQ(p->GlyphName(1), "A");
    auto* e = dynamic_cast<const TType1FontPredefinedEncoding*>(p->Encoding());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ID(), TType1FontPredefinedEncodingID::peExpertEncoding);
  }
  {
    // ROS first gives a CID-keyed program; ROS second a plain one.
    TCFFBuilder first{{{-1, kROSOp}, {0, kCharStringsOp}, {1, kCharsetOp}}};
    auto cid = TType1FontCompactFontProgram::Parse(first.Build());
    ASSERT_TRUE(cid->IsCIDFont());
    // The cast relies on the IsCIDFont assertion just before it.
    EXPECT_EQ(static_cast<TType1FontCompactCIDFontProgram*>(cid.Get())->Registry, ".notdef");
    // In a CID-keyed program the charset holds CIDs instead of SIDs, so the stored 34 is CID 34
    // and maps to GID 1.
    EXPECT_EQ(cid->GetCompositeMapping().at(34), 1);
    EXPECT_FALSE(cid->Validate());
    TCFFBuilder second{{{0, kCharStringsOp}, {-1, kROSOp}, {1, kCharsetOp}}};
    EXPECT_FALSE(TType1FontCompactFontProgram::Parse(second.Build())->IsCIDFont());
  }
}

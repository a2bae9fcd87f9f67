// eexec ciphers and classic Type 1 programs: the edge cases, and every Type 1
// font of fonts-urw-base35 and every FontFile of the shared corpus against
// t1disasm; eexec output of ours under t1disasm and of t1asm under ours.

#include "fonts/type1_cipher.h"
#include "fonts/type1_font.h"

#include "tests/fonts_programs/font_program_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace pdf;
using namespace fontprogramtest;

namespace {

// The tests that need these fonts skip themselves when the directory yields none.
const std::filesystem::path kUrwType1 = "/usr/share/fonts/type1/urw-base35";

// The braces choose the iterator constructor, which copies each char to a byte, zeros included.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The result is four bytes longer than the plain text, because the cipher puts its lead bytes in
// front.
std::vector<uint8_t> EncryptBinary(const std::vector<uint8_t>& plain) {
  TPDFType1FontEexecBinaryCipher cipher(plain);
  return cipher.Encrypt();
}

// The window spans all of the data. CreateCipher gives null when the data is too short, and that
// comes back as an empty vector, just as an empty plain text does.
std::vector<uint8_t> Decrypt(const std::vector<uint8_t>& data) {
  auto cipher = TPDFType1FontEexecCipher::CreateCipher(data, 0, int64_t(data.size()));
  return cipher ? cipher->Decrypt() : std::vector<uint8_t>();
}

// lineLength counts bytes, not digits, so 32 gives lines of 64 digits; 0 means no breaks, and
// testing it first also avoids a modulo by zero. The text starts with a line break that the reader
// has to skip.
std::string Hex(const std::vector<uint8_t>& bytes, int lineLength) {
  static const char* digits = "0123456789abcdef";
  std::string s = "\r\n";
  for (size_t i = 0; i < bytes.size(); ++i) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
    if (lineLength && (i + 1) % size_t(lineLength) == 0) s += "\n";
  }
  return s;
}

// A small Type 1 program: the clear text, the encrypted private part, a trailer.
TPDFType1FontFileData MakeProgram(const std::string& clear, const std::string& privatePart) {
  TPDFType1FontFileData file;
  file.Data = Bytes(clear);
  file.Length1 = int64_t(file.Data.size());
  // Length1 was taken before this part is appended, so it marks where the encrypted bytes start.
  // Length2 counts the four lead bytes too.
  const std::vector<uint8_t> encrypted = EncryptBinary(Bytes(privatePart));
  file.Data.insert(file.Data.end(), encrypted.begin(), encrypted.end());
  file.Length2 = int64_t(encrypted.size());
  return file;
}

// The loop fills all 256 places: 1 index copies the array from below the counter, and exch brings
// the counter back on top as the index for put. The two later puts then overwrite 65 and 66.
const char* kEncoding =
    "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for\ndup 65 /A put\ndup 66 /B put\nreadonly def\n";

// Builds the clear text around a replaceable encoding. The integer ItalicAngle, the nested
// parentheses and the doubled backslash in Notice are there on purpose, as later tests check how
// they are read. currentdict leaves the font dictionary on the stack for the private part, and the
// text ends right after eexec, where the encrypted bytes must begin.
std::string Clear(const std::string& encoding = kEncoding) {
  return std::string(
             "%!PS-AdobeFont-1.0: Test 001.000\n"
    "12 dict begin\n"
    "/FontInfo 8 dict dup begin\n/version (001.000) readonly def\n/Notice (A (c) \\\\ notice) readonly def\n"
    "/ItalicAngle -12 def\n/FSType 4 def\nend readonly def\n"
    "/FontName /Test def\n/PaintType 0 def\n/FontType 1 def\n"
             "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n") +
         encoding + "/FontBBox {-10 -20 800 900} readonly def\ncurrentdict end\ncurrentfile eexec\n";
}
const std::string kClear = Clear();

// Expects the font dictionary on the stack. After dup /Private 8 dict dup begin, the stack holds
// font, font, /Private and the new dictionary, so 2 index fetches the font to receive CharStrings.
// The two puts then store CharStrings and Private, and one font is left for definefont. The data
// a}c and ) holds delimiters, so it reads correctly just when RD takes bytes by count.
const char* kPrivate =
    "dup /Private 8 dict dup begin\n"
    "/RD {string currentfile exch readstring pop} executeonly def\n"
    "/ND {noaccess def} executeonly def\n/NP {noaccess put} executeonly def\n"
    "/Subrs 1 array\ndup 0 3 RD abc NP\nND\n"
    "2 index /CharStrings 4 dict dup begin\n"
    "/.notdef 2 RD xy ND\n/A 3 RD a}c ND\n/B 1 RD ) ND\nend\nend\n"
    "readonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";

// Keeps the order of the dictionary, which is also the order of the glyph numbers.
std::vector<std::string> CharStringNames(const TPDFType1FontClassicFontProgram& font) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < font.CharStrings()->Count(); ++i) names.push_back(font.CharStrings()->Items(i).Key);
  return names;
}

}  // namespace

TEST(EexecCipher, RoundTripsAndReadsBothForms) {
  // The fixed seed gives the same plain bytes on each run of the test.
  std::mt19937 random(7);
  std::vector<uint8_t> plain(3000);
  for (auto& b : plain) b = uint8_t(random());
  for (int round = 0; round < 20; ++round) {
    const std::vector<uint8_t> encrypted = EncryptBinary(plain);
    ASSERT_EQ(encrypted.size(), plain.size() + 4);
    EXPECT_FALSE(TPDFType1FontCipher::IsASCIICipher(encrypted, 0));
    // A reader tells the two forms apart by the first bytes, so binary output must not look
    // hexadecimal, nor start with white space that could be skipped as a separator. The plain text
    // is encrypted anew in each round to check this for each result.
    EXPECT_FALSE(encrypted[0] == ' ' || encrypted[0] == '\n' || encrypted[0] == '\r' || encrypted[0] == '\t' ||
                 encrypted[0] == '\f' || encrypted[0] == 0);
    TPDFType1FontEexecBinaryCipher binary(encrypted);
    EXPECT_EQ(binary.Decrypt(), plain);
    // The hexadecimal form, with a line break first and every 64 digits.
    const std::vector<uint8_t> hex = Bytes(Hex(encrypted, 32));
    EXPECT_EQ(Decrypt(hex), plain);
  }
  EXPECT_TRUE(Decrypt(EncryptBinary({})).empty());  // exactly the four lead bytes
  // Three bytes can't hold the four lead bytes, so no cipher is made.
  EXPECT_EQ(TPDFType1FontEexecCipher::CreateCipher(plain, 0, 3), nullptr);
  // An odd digit at the end is ignored; a non-hexadecimal pair ends the part.
  const std::vector<uint8_t> one = EncryptBinary({0x41});
  std::string hex = Hex(one, 0);
  // One plain byte encrypts to five bytes, or ten digits; the added 7 is an eleventh digit without
  // a partner.
  EXPECT_EQ(Decrypt(Bytes(hex + "7")), std::vector<uint8_t>{0x41});
  EXPECT_EQ(Decrypt(Bytes(hex + "zz" + hex)), std::vector<uint8_t>{0x41});
  // A window: Length1 bytes before it, Length2 bytes of it.
  std::vector<uint8_t> framed = Bytes("clear text ");
  const std::vector<uint8_t> body = EncryptBinary(Bytes("private"));
  framed.insert(framed.end(), body.begin(), body.end());
  framed.insert(framed.end(), 20, '0');
  // The clear text is 11 bytes long, and the window is 11 as well: 7 for the word and 4 lead
  // bytes. The twenty zeros behind it are valid hexadecimal digits and must stay outside the
  // window.
  auto cipher = TPDFType1FontEexecCipher::CreateCipher(framed, 11, int64_t(body.size()));
  ASSERT_TRUE(cipher);
  EXPECT_EQ(cipher->Decrypt(), Bytes("private"));
}

TEST(Type1Program, ReadsNameEncodingCharStringsAndFontInfo) {
  // The same checks run on both forms of the private part, so the result may not depend on how it
  // was stored.
  for (bool hexForm : {false, true}) {
    TPDFType1FontFileData file = MakeProgram(kClear, kPrivate);
    if (hexForm) {
      const std::vector<uint8_t> encrypted(file.Data.begin() + file.Length1, file.Data.end());
      const std::vector<uint8_t> hex = Bytes(Hex(encrypted, 64));
      // Cutting at Length1 removes the binary part and leaves the clear text as it was. Length1
      // therefore stays valid, while Length2 has to be set to the longer hexadecimal size, line
      // breaks included.
      file.Data.resize(size_t(file.Length1));
      file.Data.insert(file.Data.end(), hex.begin(), hex.end());
      file.Length2 = int64_t(hex.size());
    }
    QString error;
    auto font = TPDFType1FontClassicFontProgram::Parse("Other", file, &error);
    ASSERT_TRUE(font) << error.toStdString();
    EXPECT_EQ(font->FontName(), "Test");  // not the asked name: the last font defined
    EXPECT_EQ(font->FontType(), 1);
    ASSERT_EQ(font->Encoding().size(), 256u);
    EXPECT_EQ(font->Encoding()[65], "A");
    EXPECT_EQ(font->Encoding()[66], "B");
    EXPECT_EQ(CharStringNames(*font), (std::vector<std::string>{".notdef", "A", "B"}));
    // The brace is part of the charstring, so this fails if the private part is tokenized ahead
    // instead of read by length.
    EXPECT_EQ(font->CharStrings()->GetString("A"), "a}c");
    EXPECT_EQ(font->FontBBox().Right, 800.0f);
    auto* info = dynamic_cast<TPDFType1FontClassicFontInfo*>(font->FontInfo());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ItalicAngle, -12.0);  // an integer angle counts
    EXPECT_EQ(info->FSType, 4);
    EXPECT_EQ(info->Notice, "A (c) \\ notice");
    // The third member assigns the name A to code 67 on top of the font's own encoding. Glyph
    // numbers follow the CharStrings order, .notdef 0, A 1 and B 2, so codes 65 and 67 share glyph
    // 1, while 68 stays .notdef and gives 0.
    const TType1CodeToGIDMapping map = font->GetSimpleMapping({true, nullptr, {{67, "A"}}});
    EXPECT_EQ(map[65], 1);
    EXPECT_EQ(map[66], 2);
    EXPECT_EQ(map[67], 1);
    EXPECT_EQ(map[68], 0);
  }
}

TEST(Type1Program, ToPostScriptRereadsToTheSameFont) {
  TPDFType1FontFileData file = MakeProgram(kClear, kPrivate);
  auto font = TPDFType1FontClassicFontProgram::Parse("Test", file);
  ASSERT_TRUE(font);
  // The program sets no stroke width, so the line expected below must come from this call; it is
  // written with two decimals.
  font->SetStrokeWidth(40);
  const std::string text = font->ToPostScript();
  // rfind with position 0 can match just at the start, so this tests the prefix without searching
  // the whole text.
  EXPECT_EQ(text.rfind("%!FontType1-1.0: Test 001.000\n11 dict begin\n/FontInfo 11 dict dup begin\n", 0), 0u) << text;
  // The source had the inner parentheses balanced and unescaped; the writer escapes them, and the
  // second read below must give the same notice.
  EXPECT_NE(text.find("/Notice (A \\(c\\) \\\\ notice) readonly def\n"), std::string::npos);
  EXPECT_NE(text.find("/StrokeWidth 40.00 def\n"), std::string::npos);
  EXPECT_NE(text.find("/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"), std::string::npos);
  EXPECT_NE(text.find("/FontBBox {-10 -20 800 900} readonly def\n"), std::string::npos);
  TPDFType1FontFileData again = file;
  again.Data = Bytes(text);
  // The new clear text takes the place of the old one in front of the unchanged encrypted part.
  // Length1 must follow the new text, or decryption would start at the wrong byte; Length2 is
  // still right from the copy.
  again.Data.insert(again.Data.end(), file.Data.begin() + file.Length1, file.Data.end());
  again.Length1 = int64_t(text.size());
  auto reread = TPDFType1FontClassicFontProgram::Parse("Test", again);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->Encoding(), font->Encoding());
  EXPECT_EQ(CharStringNames(*reread), CharStringNames(*font));
  EXPECT_EQ(dynamic_cast<TPDFType1FontClassicFontInfo*>(reread->FontInfo())->Notice, "A (c) \\ notice");
  // Without font information the version reads 001.001.
  TPDFType1FontClassicFontProgram bare;
  bare.SetFontName("Bare");
  EXPECT_EQ(bare.ToPostScript().rfind("%!FontType1-1.0: Bare 001.001\n", 0), 0u);
}

TEST(Type1Program, EdgeCases) {
  // A clear text that leaves no dictionary.
  EXPECT_FALSE(TPDFType1FontClassicFontProgram::Parse("", MakeProgram("/x", kPrivate)));
  // An encoding made with "array" keeps the positions of the names set.
  auto font = TPDFType1FontClassicFontProgram::Parse(
      "", MakeProgram(Clear("/Encoding 256 array\ndup 65 /A put\nreadonly def\n"), kPrivate));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->Encoding()[65], "A");
  // array fills its places with the integer 0, and a place without a name reads as .notdef.
  EXPECT_EQ(font->Encoding()[0], ".notdef");
  // StandardEncoding is Adobe's table.
  font = TPDFType1FontClassicFontProgram::Parse("", MakeProgram(Clear("/Encoding StandardEncoding def\n"), kPrivate));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->Encoding()[197], "macron");
  EXPECT_EQ(font->Encoding()[245], "dotlessi");
  // A CharStrings name defined again keeps its place (def replaces).
  std::string priv = kPrivate;
  // 13 is the length of the replaced line, its line end included. The B entry is put back,
  // followed by a second A and a new C.
  priv.replace(priv.find("/B 1 RD ) ND\n"), 13, "/B 1 RD ) ND\n/A 1 RD q ND\n/C 1 RD r ND\n");
  font = TPDFType1FontClassicFontProgram::Parse("", MakeProgram(kClear, priv));
  ASSERT_TRUE(font);
  const auto numbers = font->GlyphNumbers();
  // The second A changes the data to q but takes no new number, so C gets 3 and not 4. Numbering
  // by definition instead would shift the glyphs after a repeated name.
  EXPECT_EQ(numbers.at("A"), 1);
  EXPECT_EQ(numbers.at("B"), 2);
  EXPECT_EQ(numbers.at("C"), 3);
  EXPECT_EQ(font->CharStrings()->GetString("A"), "q");
  // CharStrings of the wrong kind leaves the font unparsed.
  priv = kPrivate;
  // 21 is the length of the searched text (4 + 4 + 13), so the cut runs from 2 index to the end of
  // readonly put. That removes both end operators, and the replacement puts one back to close the
  // Private dictionary.
  const size_t from = priv.find("2 index /CharStrings"), to = priv.find("end\nend\nreadonly put\n") + 21;
  priv.replace(from, to - from, "2 index /CharStrings 5 put\nend\n");
  QString error;
  EXPECT_FALSE(TPDFType1FontClassicFontProgram::Parse("", MakeProgram(kClear, priv), &error));
  EXPECT_EQ(error, QStringLiteral("CharStrings or Metrics is no dictionary"));
  // The general number format.
  EXPECT_EQ(PDFType1FormatGeneral(0.001, 3), "0.001");
  EXPECT_EQ(PDFType1FormatGeneral(-100, 3), "-100");
  // 1000 has four digits before the point, more than the three allowed, so it turns to exponent
  // form without a plus sign or padding. With five allowed it stays plain, and so does -100 with
  // three.
  EXPECT_EQ(PDFType1FormatGeneral(1000, 3), "1E3");
  EXPECT_EQ(PDFType1FormatGeneral(1000, 5), "1000");
  EXPECT_EQ(PDFType1FormatGeneral(0.0004883, 3), "0.000488");
}

TEST(Type1FontInfo, DefaultsAndReading) {
  TType1FontInfo info;
  EXPECT_EQ(info.UnderlinePosition, -100);
  EXPECT_EQ(info.UnderlineThickness, 50);
  TPDFRef<TPDFPostScriptDictionary> d(new TPDFPostScriptDictionary());
  d->Add("ItalicAngle", int32_t(-12));
  info.Read(*d);
  EXPECT_EQ(info.ItalicAngle, -12);
  // Read sets an entry missing from the dictionary to 0, so the initial -100 does not survive; the
  // initial values hold just until the first Read.
  EXPECT_EQ(info.UnderlinePosition, 0);
  TType1FontCompactFontPrivateData compact;
  TType1FontClassicFontPrivateData classic;
  // The compact and the classic private data start from different values, so one can't stand in
  // for the other.
  EXPECT_EQ(compact.BlueFuzz, 1);
  EXPECT_EQ(classic.BlueFuzz, 0);
  EXPECT_EQ(classic.BlueScale, 0.039625);
  EXPECT_EQ(compact.BlueShift, 7);
  EXPECT_EQ(compact.ExpansionFactor, 0.06);
}

TEST(Type1Program, EveryUrwFontAndCorpusFontFileEqualsT1disasm) {
  if (!orvotest::HaveTool("t1disasm")) GTEST_SKIP() << "t1disasm (t1utils) is not installed";
  std::vector<std::vector<std::string>> cases;
  // A case is either one path, for an installed font, or a PDF path and an object for an embedded
  // one. The probe and the oracle take both forms as arguments.
  for (const auto& f : orvotest::SampleCorpus("Type1Program.Urw", FilesIn(kUrwType1, ".t1")))
    cases.push_back({f.string()});
  // Without the installed fonts the whole test is skipped, even if the corpus is there; a missing
  // corpus just leaves fewer cases.
  if (cases.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed at " << kUrwType1;
  const std::filesystem::path corpus = orvotest::CorpusDir();
  if (std::filesystem::exists(corpus)) {
    std::vector<std::string> pdfs{"--list"};
    for (const auto& e : std::filesystem::recursive_directory_iterator(corpus))
      if (e.path().extension() == ".pdf" && orvotest::InCorpusSample("Type1Program", e.path()))
        pdfs.push_back(e.path().string());
    for (const auto& [pdf, obj] : ListLines(RunOracle("type1_program.py", pdfs))) cases.push_back({pdf, obj});
  } else {
    std::printf("shared corpus missing at %s: only the installed fonts are compared\n", corpus.string().c_str());
  }
  orvotest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.back());
    // This run also writes written.pfa, which the last check of the round reads, so it has to come
    // first. The file name is the same in each round.
    const std::string ours = RunProbe([&] {
      std::vector<std::string> a{"type1"};
      a.insert(a.end(), c.begin(), c.end());
      a.push_back("--write");
      a.push_back((dir.Path() / "written.pfa").string());
      return a;
    }());
    // The oracle gets the same arguments without the write option, so the two outputs can be
    // compared as plain text.
    EXPECT_EQ(ours, RunOracle("type1_program.py", c));
    // The written program (regenerated clear text, original encrypted part) reads back equal.
    EXPECT_EQ(RunProbe({"type1", (dir.Path() / "written.pfa").string()}), ours);
  }
}

TEST(Type1Program, OurEexecUnderT1disasmAndT1asmUnderOurs) {
  if (!orvotest::HaveTool("t1disasm") || !orvotest::HaveTool("t1asm")) GTEST_SKIP() << "t1utils is not installed";
  const std::vector<std::filesystem::path> fonts = FilesIn(kUrwType1, ".t1");
  if (fonts.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed at " << kUrwType1;
  orvotest::TempDir dir;
  // t1disasm gets explicit PFB segments (on a plain program with a binary
  // eexec part it guesses where the part lies and sometimes loses it).
  auto pfb = [](const std::vector<uint8_t>& clear, const std::vector<uint8_t>& binary, const std::vector<uint8_t>& tail) {
    std::vector<uint8_t> out;
    auto segment = [&](uint8_t kind, const std::vector<uint8_t>& body) {
      const uint32_t n = uint32_t(body.size());
      out.insert(out.end(), {0x80, kind, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
      out.insert(out.end(), body.begin(), body.end());
    };
    segment(1, clear);
    segment(2, binary);
    segment(1, tail);
    // The end marker is kind 3 and has no length.
    out.insert(out.end(), {0x80, 3});
    return out;
  };
  for (const auto& path : fonts) {
    SCOPED_TRACE(path.string());
    TPDFType1FontFileData file = TPDFType1FontFileData::FromFile(orvotest::ReadFileBytes(path));
    auto cipher = TPDFType1FontEexecCipher::CreateCipher(file.Data, file.Length1, file.Length2);
    ASSERT_TRUE(cipher);
    const std::vector<uint8_t> plain = cipher->Decrypt();
    // Length1 and Length2 cut the file into clear text, encrypted part and trailer. Clear text and
    // trailer are reused unchanged, so the two PFB files differ in the encrypted part alone.
    const std::vector<uint8_t> clear(file.Data.begin(), file.Data.begin() + file.Length1);
    const std::vector<uint8_t> own(file.Data.begin() + file.Length1, file.Data.begin() + file.Length1 + file.Length2);
    const std::vector<uint8_t> tail(file.Data.begin() + file.Length1 + file.Length2, file.Data.end());
    // Our encryption of the same plain text in place of the font's own.
    orvotest::WriteFileBytes(dir.Path() / "original.pfb", pfb(clear, own, tail));
    orvotest::WriteFileBytes(dir.Path() / "ours.pfb", pfb(clear, EncryptBinary(plain), tail));
    const auto original = orvotest::Run("t1disasm", {QString::fromStdString((dir.Path() / "original.pfb").string())});
    const auto reencrypted = orvotest::Run("t1disasm", {QString::fromStdString((dir.Path() / "ours.pfb").string())});
    // Makes sure that t1disasm really decrypted the font; otherwise two equally useless listings
    // would pass the comparison below.
    ASSERT_NE(original.out.find("mark currentfile closefile"), std::string::npos);
    // The listings are compared, not the files, since the encrypted bytes may differ while the
    // plain text is the same.
    EXPECT_EQ(reencrypted.out, original.out);
    // t1asm's program (its own eexec) reads under ours as the original does.
    // t1disasm runs the trailer on when the private part ends without a line end.
    std::string listing = original.out;
    // closefile has 9 letters, so the line break goes between it and cleartomark. listing is a
    // copy, and original.out stays as t1disasm gave it.
    if (const size_t at = listing.find("closefilecleartomark"); at != std::string::npos) listing.insert(at + 9, "\n");
    orvotest::WriteFileBytes(dir.Path() / "font.txt", listing);
    const auto assembled = orvotest::Run("t1asm", {"-a", QString::fromStdString((dir.Path() / "font.txt").string()),
                                                   QString::fromStdString((dir.Path() / "t1asm.pfa").string())});
    ASSERT_EQ(assembled.exitCode, 0) << assembled.err;
    // The expected text comes from the installed font itself, so the text form (-a) and the binary
    // form (-b) are both measured against the original.
    const std::string expected = RunProbe({"type1", path.string()});
    EXPECT_EQ(RunProbe({"type1", (dir.Path() / "t1asm.pfa").string()}), expected);
    // From here on this name hides the lambda pfb, whose last call in the round is above.
    const auto pfb = orvotest::Run("t1asm", {"-b", QString::fromStdString((dir.Path() / "font.txt").string()),
                                             QString::fromStdString((dir.Path() / "t1asm.pfb").string())});
    ASSERT_EQ(pfb.exitCode, 0) << pfb.err;
    EXPECT_EQ(RunProbe({"type1", (dir.Path() / "t1asm.pfb").string()}), expected);
  }
}

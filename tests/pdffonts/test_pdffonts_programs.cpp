// Font program facades: FreeType opens every program a facade hands over
// (fixtures made with pikepdf and the shared corpus), the glyph a simple
// TrueType mapping gives agrees with fontTools, and a damaged program falls
// back to an installed substitute.

#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "fonts/font_file.h"
#include "pdf/text/pdf_font_cache.h"
#include "pdf/text/pdf_font_facades.h"
#include "pdf/text/pdf_fonts.h"
#include "pdf/text/pdf_text_registration.h"
#include "pdf/text/pdf_text_utils.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

using namespace pdf;
namespace fs = std::filesystem;

namespace {

// Checks the font programs that fonts draw with, from the PDF dictionary down to the bytes
// FreeType opens. Fonts come from opened PDF files or from dictionaries assembled in memory; the
// factory turns each into a font, and its program facade reports the kind of program, opens it and
// maps codes to glyphs or Unicode. Python with fontTools supplies reference values and reads back
// what the code writes. The fixture registers the document and text classes before its first test,
// which the factory calls rely on. The repository made here must be opened before its objects are
// read; a failure to open is passed on as an exception.
std::unique_ptr<TPDFDocumentRepository> OpenFile(const fs::path& path) {
  std::vector<uint8_t> bytes = orvotest::ReadFileBytes(path);
  auto repository = std::make_unique<TPDFDocumentRepository>(PDFMakeSharedBytes(std::move(bytes)));
  repository->Open(QString());
  return repository;
}

// Opened is raised only for a font already counted in Embedded, so equal numbers mean that no
// embedded program was refused.
struct TCounts {
  int Embedded = 0;
  int Opened = 0;
};

// Every font dictionary of the file (descendants are read with their Type 0 font).
TCounts CheckFile(const fs::path& path, std::vector<TPDFRef<TPDFCustomFont>>* fonts = nullptr) {
  SCOPED_TRACE(path.string());
  TCounts counts;
  std::unique_ptr<TPDFDocumentRepository> repository;
  // A file that cannot be opened gives zero counts instead of a failure, so callers have to check
  // that the totals are large enough.
  try {
    repository = OpenFile(path);
  } catch (const std::exception&) {
    return counts;
  }
  for (int32_t number : repository->InUseNumbers()) {
    TPDFReaderDictionary* d = nullptr;
    if (!repository->TryGetDictionary(number, d) || !d) continue;
    std::string type, subtype;
    if (!d->TryGetString("Type", type) || type != "Font") continue;
    d->TryGetString("Subtype", subtype);
    if (subtype == "CIDFontType0" || subtype == "CIDFontType2") continue;
    TPDFRef<TPDFCustomFont> font = PDFFontFactory().CreateFont(repository.get(), d);
    // Type 3 glyphs are content streams, so there is no font program to open.
    if (!font || dynamic_cast<TPDFType3Font*>(font.Get())) continue;
    bool embedded = false;
    // Simple and Type 0 fonts each answer this through their own class, hence two casts; a font of
    // neither class counts as not embedded.
    if (auto* s = dynamic_cast<TPDFSimpleFont*>(font.Get())) embedded = s->IsEmbedded();
    if (auto* c = dynamic_cast<TPDFType0Font*>(font.Get())) embedded = c->IsEmbedded();
    auto* facade = dynamic_cast<TPDFFontProgramFacade*>(font->FontProgramFacade());
    EXPECT_NE(facade, nullptr) << number;
    if (!facade) continue;
    if (embedded) {
      ++counts.Embedded;
      // Kind pkNone means the font fell back to a substitute, which for an embedded program counts
      // as a failure.
      if (facade->Kind() != TPDFFontProgramKind::pkNone && facade->OpensInFreeType()) ++counts.Opened;
      else ADD_FAILURE() << "font " << number << " " << font->BaseFont().toStdString() << " not opened";
    }
    // The repository is local and is destroyed on return, while the collected fonts live on with
    // the caller. What a test asks of them later has to work without the open document.
    if (fonts) fonts->push_back(font);
  }
  return counts;
}

class FontProgramsTest : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the first test of the suite, not before each test.
  static void SetUpTestSuite() {
    PDFRegisterDocumentClasses();
    PDFRegisterTextClasses();
  }
};

}  // namespace

TEST_F(FontProgramsTest, FixtureProgramsOpenAndMapLikeFontTools) {
  orvotest::TempDir dir;
  const QString script = QString::fromStdString((orvotest::SourceDir() / "tests/oracles/font_fixtures.py").string());
  orvotest::ProcessResult made = orvotest::Run("/usr/bin/python3", {script, QString::fromStdString(dir.Path().string())});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::vector<TPDFRef<TPDFCustomFont>> fonts;
  // Only the fonts of the simple file are collected, since the glyph check below looks for a
  // simple TrueType font.
  TCounts simple = CheckFile(dir / "simple.pdf", &fonts);
  TCounts cid = CheckFile(dir / "cid.pdf");
  EXPECT_EQ(simple.Embedded, 1);
  EXPECT_EQ(simple.Opened, 1);
  EXPECT_EQ(cid.Embedded, 1);
  EXPECT_EQ(cid.Opened, 1);
  // The glyph of "A" and "z" in the embedded DejaVu Sans, against fontTools.
  orvotest::ProcessResult ids = orvotest::Run(
      "/usr/bin/python3",
      {"-c", "from fontTools.ttLib import TTFont\n"
             "f=TTFont('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf')\n"
             "c=f.getBestCmap()\nprint(f.getGlyphID(c[65]), f.getGlyphID(c[122]))"});
  ASSERT_EQ(ids.exitCode, 0) << ids.err;
  for (const auto& font : fonts) {
    if (font->BaseFont() != QLatin1String("DejaVuSans")) continue;
    auto* facade = dynamic_cast<TPDFFontProgramFacade*>(font->FontProgramFacade());
    ASSERT_TRUE(facade);
    std::vector<uint32_t> codes{65, 122};
    // The codes are replaced in place. With the embedded encoding the call answers true, which
    // means that the values are now glyph indexes.
    EXPECT_TRUE(facade->UpdateCodePoints(codes, true));
    // print ends its line with a newline, so one is added to the joined numbers before comparing.
    EXPECT_EQ(std::to_string(codes[0]) + " " + std::to_string(codes[1]) + "\n", ids.out);
    std::vector<uint32_t> text{65};
    // Without the embedded encoding the answer is false: the value is Unicode, and 65 stays 65
    // because code and character agree for "A".
    EXPECT_FALSE(facade->UpdateCodePoints(text, false));
    EXPECT_EQ(text[0], 65u);
  }
}

TEST_F(FontProgramsTest, CorpusProgramsOpenInFreeType) {
  ORVO_REQUIRE_CORPUS("sample-files");
  TCounts total;
  for (const auto& entry : fs::recursive_directory_iterator(orvotest::CorpusDir() / "sample-files")) {
    if (entry.path().extension() != ".pdf" || entry.path().string().find("password") != std::string::npos) continue;
    TCounts c = CheckFile(entry.path());
    total.Embedded += c.Embedded;
    total.Opened += c.Opened;
  }
  // Files that do not open are skipped silently, so this bound makes sure enough embedded fonts
  // were really tested.
  EXPECT_GT(total.Embedded, 20);
  EXPECT_EQ(total.Opened, total.Embedded);
}

TEST_F(FontProgramsTest, MappingsAndFallback) {
  // Simple mapping: glyph table with the embedded encoding, else Unicode.
  TPDFSimpleFontCodePointMapping simple(std::vector<uint16_t>(256, 7), std::vector<uint16_t>(256, 0x41));
  // 65 lies inside the 256 entries of the glyph table and becomes 7; 300 lies beyond them and is
  // left as it is.
  std::vector<uint32_t> codes{65, 300};
  EXPECT_TRUE(simple.UpdateCodePoints(codes, true));
  EXPECT_EQ(codes, (std::vector<uint32_t>{7, 300}));
  codes = {65};
  // The second table is used now and false marks its values as Unicode.
  EXPECT_FALSE(simple.UpdateCodePoints(codes, false));
  EXPECT_EQ(codes[0], 0x41u);
  // Composite: beyond the array 0; absent from the dictionary 0.
  TPDFCompositeFontCodePointMapping composite(std::vector<uint16_t>(10, 3));
  // Unlike the simple mapping, a CID past the ten entries becomes glyph 0 instead of passing
  // through: 12 gives 0, while 2 gives 3.
  codes = {12, 2};
  EXPECT_TRUE(composite.UpdateCodePoints(codes, false));
  EXPECT_EQ(codes, (std::vector<uint32_t>{0, 3}));
  // With an empty array the dictionary decides: 5 is found and gives 9, 6 is absent and gives 0.
  TPDFCompositeFontCodePointMapping dictionary({}, std::unordered_map<uint16_t, uint16_t>{{5, 9}});
  codes = {5, 6};
  dictionary.UpdateCodePoints(codes, false);
  EXPECT_EQ(codes, (std::vector<uint32_t>{9, 0}));
  // A damaged TrueType program: the font is drawn with a substitute.
  TPDFRef<TPDFReaderDictionary> descriptor(new TPDFReaderDictionary(nullptr));
  TPDFRef<TPDFReaderDictionary> sd(new TPDFReaderDictionary(nullptr));
  // The bytes begin with the TrueType version 1.0 and announce nine tables, but end before the
  // first table record. A check of the signature alone would take this for a font.
  TPDFRef<TPDFStream> program(new TPDFStream(std::vector<uint8_t>{0, 1, 0, 0, 0, 9, 9, 9}, sd.Get()));
  descriptor->Add("FontFile2", program.Get());
  descriptor->Add("Flags", int32_t(32));
  TPDFRef<TPDFReaderDictionary> d(new TPDFReaderDictionary(nullptr));
  d->AddName("Subtype", "TrueType");
  d->AddName("BaseFont", "Broken");
  d->Add("FontDescriptor", descriptor.Get());
  TPDFRef<TPDFCustomFont> font = PDFFontFactory().CreateFont(nullptr, d.Get());
  ASSERT_TRUE(font);
  auto* facade = dynamic_cast<TPDFFontProgramFacade*>(font->FontProgramFacade());
  ASSERT_TRUE(facade);
  // The facade still exists, but its kind says that no embedded program is in use.
  EXPECT_EQ(facade->Kind(), TPDFFontProgramKind::pkNone);
  // A non-embedded TrueType font with an empty Standard encoding maps codes to themselves.
  codes = {0x41, 0xE9};
  EXPECT_FALSE(facade->UpdateCodePoints(codes, true));
  EXPECT_EQ(codes, (std::vector<uint32_t>{0x41, 0xE9}));
}

TEST_F(FontProgramsTest, OpenTypeWrapperPassesFontTools) {
  const char* otf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  if (!fs::exists(otf)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  // Takes the bare CFF program out of the OpenType file.
  std::vector<uint8_t> cff = TFontFileHelper::GetValidCFFData(orvotest::ReadFileBytes(otf));
  ASSERT_FALSE(cff.empty());
  // A CFF program starts with its major version, 1.
  ASSERT_EQ(cff[0], 1);
  // Data that is already bare CFF comes back unchanged, so the helper can be applied to either
  // form.
  EXPECT_EQ(TFontFileHelper::GetValidCFFData(cff), cff);
  // Three bytes are one short of the four-byte signature, so the answer must be false without
  // reading past the end.
  EXPECT_FALSE(TFontFileHelper::IsOpenType(std::vector<uint8_t>{0x4F, 0x54, 0x54}));
  // A Type 1 font whose FontFile3 is that CFF program.
  TPDFRef<TPDFReaderDictionary> sd(new TPDFReaderDictionary(nullptr));
  sd->AddName("Subtype", "Type1C");
  TPDFRef<TPDFStream> program(new TPDFStream(cff, sd.Get()));
  TPDFRef<TPDFReaderDictionary> descriptor(new TPDFReaderDictionary(nullptr));
  descriptor->Add("FontFile3", program.Get());
  // 32 is the nonsymbolic flag and 0x40 the italic flag of a PDF descriptor; the italic one comes
  // out as fsSelection 1 in the wrapped file.
  descriptor->Add("Flags", int32_t(32 | 0x40));
  descriptor->Add("ItalicAngle", -12.0);
  // Ascent 750 and Descent -250 do not reach the result: the box below spans -2000 to 2000 and
  // gives hhea and the Windows metrics their values.
  descriptor->Add("Ascent", int32_t(750));
  descriptor->Add("Descent", int32_t(-250));
  TPDFRef<TPDFArray> box(new TPDFArray());
  for (int v : {0, -2000, 1000, 2000}) box->Add(int32_t(v));
  descriptor->Add("FontBBox", box.Get());
  TPDFRef<TPDFReaderDictionary> d(new TPDFReaderDictionary(nullptr));
  d->AddName("Subtype", "Type1");
  d->AddName("BaseFont", "NimbusSans-Regular");
  d->Add("FontDescriptor", descriptor.Get());
  d->Add("FirstChar", int32_t(65));
  TPDFRef<TPDFArray> widths(new TPDFArray());
  // 600 becomes advanceWidthMax and 250, the smallest width above zero, becomes xMaxExtent. The 0
  // is there to show that a zero width does not count as the smallest.
  for (int v : {250, 600, 0}) widths->Add(int32_t(v));
  d->Add("Widths", widths.Get());
  TPDFRef<TPDFCustomFont> font = PDFFontFactory().CreateFont(nullptr, d.Get());
  ASSERT_TRUE(font);
  // The wrapper needs the CFF facade itself, so the cast also checks that the factory chose that
  // class.
  auto* facade = dynamic_cast<TPDFCFFFontProgramFacade*>(font->FontProgramFacade());
  ASSERT_TRUE(facade);
  EXPECT_TRUE(facade->OpensInFreeType());
  // The facade supplies the CFF program, and the font the descriptor and widths from which the
  // added tables are filled.
  std::unique_ptr<TFontFile> file = TFontFileHelper::CreateOpenTypeFile(*facade, *font);
  orvotest::TempDir dir;
  orvotest::WriteFileBytes(dir / "wrapped.otf", file->GetData());
  // fontTools parses a table when it is first accessed, so the script touches each one to bring
  // out damage. GlyphOrder is skipped because it is a pseudo-table of fontTools and not in the
  // file. The printed line starts with the vertical metrics and ends with the glyph count check
  // and the post format; 3.0 means that no glyph names are stored there.
  orvotest::ProcessResult r = orvotest::Run(
      "/usr/bin/python3",
      {"-c", "import sys\nfrom fontTools.ttLib import TTFont\nf=TTFont(sys.argv[1])\n"
             "[f[t] for t in f.keys() if t != 'GlyphOrder']\n"
             "print(f['hhea'].ascent, f['hhea'].descent, f['hhea'].advanceWidthMax, f['hhea'].xMaxExtent,\n"
             "      f['OS/2'].usWinAscent, f['OS/2'].usWinDescent, f['OS/2'].fsSelection, f['head'].unitsPerEm,\n"
             "      f['maxp'].numGlyphs == len(f.getGlyphOrder()), f['post'].formatType)\n",
       QString::fromStdString((dir / "wrapped.otf").string())});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The descriptor's box (2000 high) dominates the program's; widths 250 and 600.
  EXPECT_EQ(r.out, "2000 -2000 600 250 2000 2000 1 1000 True 3.0\n");
  // Dumping the font to XML makes fontTools decode the tables a second time through its
  // command-line tool.
  orvotest::ProcessResult ttx = orvotest::Run("ttx", {"-q", "-o", QString::fromStdString((dir / "w.ttx").string()),
                                                     QString::fromStdString((dir / "wrapped.otf").string())});
  EXPECT_EQ(ttx.exitCode, 0) << ttx.err;
}

// Which program a Type 1 font's descriptor gives, and the facade it draws
// with: none (no descriptor, a standard-14 name), FontFile (Type 1),
// FontFile3 Type1C and OpenType (the CFF table), and both kinds at once
// (FontFile wins).
TEST_F(FontProgramsTest, Type1FacadeChoices) {
  const char* t1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
  const char* otf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  if (!fs::exists(t1) || !fs::exists(otf)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  // The CFF comes from the same file that the OpenType case embeds whole, so both FontFile3 cases
  // must end in identical CFF bytes.
  const std::vector<uint8_t> type1 = orvotest::ReadFileBytes(t1), open = orvotest::ReadFileBytes(otf);
  const std::vector<uint8_t> cff = TFontFileHelper::GetValidCFFData(open);
  // Builds a program stream. A null subtype leaves the key out, as for FontFile, and the length
  // keys are written only on request.
  auto stream = [](const std::vector<uint8_t>& data, const char* subtype, bool lengths) {
    TPDFRef<TPDFReaderDictionary> sd(new TPDFReaderDictionary(nullptr));
    if (subtype) sd->AddName("Subtype", subtype);
    if (lengths) {
      // The three lengths divide a Type 1 program into clear text, encrypted part and trailer.
      // Here the whole program is declared as the first part, so the reader must manage without a
      // correct division.
      sd->Add("Length1", int32_t(data.size()));
      sd->Add("Length2", int32_t(0));
      sd->Add("Length3", int32_t(0));
    }
    return TPDFRef<TPDFStream>(new TPDFStream(data, sd.Get()));
  };
  // One descriptor layout with the facade kind and descriptor data it must lead to. FontFile3
  // serves both as a switch and as the stream's Subtype.
  struct TCase {
    const char* Name;
    const char* BaseFont;
    bool Descriptor, FontFile;
    const char* FontFile3;  // its Subtype, nullptr for none
    TPDFFontProgramKind Kind;
    // CompactData means bare CFF bytes are held and OpenTypeData the whole wrapper; an OpenType
    // FontFile3 sets both. HasDescriptorData follows the presence of the descriptor, even one
    // without a program.
    bool CompactData, OpenTypeData, HasDescriptorData;
  } cases[] = {
      {"no descriptor, standard name", "Helvetica", false, false, nullptr, TPDFFontProgramKind::pkNone, false, false,
       false},
      {"no descriptor, other name", "NimbusSans-Regular", false, false, nullptr, TPDFFontProgramKind::pkNone, false,
       false, false},
      {"descriptor without program", "NimbusSans-Regular", true, false, nullptr, TPDFFontProgramKind::pkNone, false,
       false, true},
      {"FontFile", "NimbusSans-Regular", true, true, nullptr, TPDFFontProgramKind::pkType1, false, false, true},
      {"FontFile3 Type1C", "NimbusSans-Regular", true, false, "Type1C", TPDFFontProgramKind::pkCFF, true, false,
       true},
      {"FontFile3 OpenType", "NimbusSans-Regular", true, false, "OpenType", TPDFFontProgramKind::pkCFF, true, true,
       true},
      {"both", "NimbusSans-Regular", true, true, "Type1C", TPDFFontProgramKind::pkType1, false, false, true},
  };
  // In the last case both programs are present. FontFile wins, and the CFF data is expected to be
  // empty although FontFile3 is in the dictionary.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFRef<TPDFReaderDictionary> d(new TPDFReaderDictionary(nullptr));
    d->AddName("Subtype", "Type1");
    d->AddName("BaseFont", c.BaseFont);
    if (c.Descriptor) {
      TPDFRef<TPDFReaderDictionary> descriptor(new TPDFReaderDictionary(nullptr));
      descriptor->AddName("Type", "FontDescriptor");
      descriptor->AddName("FontName", c.BaseFont);
      descriptor->Add("Flags", int32_t(32));
      if (c.FontFile) descriptor->Add("FontFile", stream(type1, nullptr, true).Get());
      // The bytes must suit the declared Subtype: the whole file for OpenType, the extracted CFF
      // for Type1C.
      if (c.FontFile3)
        descriptor->Add("FontFile3",
                        stream(std::string(c.FontFile3) == "OpenType" ? open : cff, c.FontFile3, false).Get());
      d->Add("FontDescriptor", descriptor.Get());
    }
    TPDFRef<TPDFCustomFont> font = PDFFontFactory().CreateFont(nullptr, d.Get());
    ASSERT_TRUE(font);
    auto* t1font = dynamic_cast<TPDFType1Font*>(font.Get());
    ASSERT_TRUE(t1font);
    EXPECT_EQ(t1font->HasFontDescriptorData(), c.HasDescriptorData);
    // The pointer may be null when there is no descriptor; the line above has already checked that
    // case.
    if (const TPDFType1FontDescriptor* descriptor = t1font->Type1Descriptor()) {
      EXPECT_EQ(!descriptor->CompactFontFileData().empty(), c.CompactData);
      EXPECT_EQ(!descriptor->OpenTypeFontFileData().empty(), c.OpenTypeData);
      if (c.CompactData) {
        // For the OpenType case this shows that the table was cut out exactly, without padding or
        // other tables.
        EXPECT_EQ(descriptor->CompactFontFileData(), cff);
      }
      EXPECT_EQ(!descriptor->FontFileData().Data.empty(), c.FontFile);
    }
    auto* facade = dynamic_cast<TPDFFontProgramFacade*>(font->FontProgramFacade());
    ASSERT_TRUE(facade);
    EXPECT_EQ(facade->Kind(), c.Kind);
    // With pkNone there is no embedded program, so nothing is asked of FreeType.
    if (c.Kind != TPDFFontProgramKind::pkNone) {
      EXPECT_TRUE(facade->OpensInFreeType());
    }
  }
}

// Composite fonts by their descendant's program and CIDToGIDMap, and the
// FontFile3 of a TrueType descriptor by what its bytes are.
TEST_F(FontProgramsTest, CompositeAndFontFile3FacadeChoices) {
  const char* t1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
  const char* otf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  const char* ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(t1) || !fs::exists(otf) || !fs::exists(ttf))
    GTEST_SKIP() << "fonts-urw-base35 or fonts-dejavu-core is not installed";
  const std::vector<uint8_t> type1 = orvotest::ReadFileBytes(t1), trueType = orvotest::ReadFileBytes(ttf);
  const std::vector<uint8_t> cff = TFontFileHelper::GetValidCFFData(orvotest::ReadFileBytes(otf));
  // The same stream builder as in the Type 1 test; here it also makes the CIDToGIDMap stream,
  // which needs neither subtype nor lengths.
  auto stream = [](const std::vector<uint8_t>& data, const char* subtype, bool lengths) {
    TPDFRef<TPDFReaderDictionary> sd(new TPDFReaderDictionary(nullptr));
    if (subtype) sd->AddName("Subtype", subtype);
    if (lengths) {
      sd->Add("Length1", int32_t(data.size()));
      sd->Add("Length2", int32_t(0));
      sd->Add("Length3", int32_t(0));
    }
    return TPDFRef<TPDFStream>(new TPDFStream(data, sd.Get()));
  };
  // CID 3 to glyph 36 ("A" of DejaVu Sans), the rest to 0.
  std::vector<uint8_t> map(8, 0);
  // A CIDToGIDMap stream holds two bytes per CID, high byte first. CID 3 therefore occupies bytes
  // 6 and 7, and 00 24 is glyph 36; the eight bytes cover CIDs 0 to 3.
  map[7] = 36;
  // A descendant font described by its subtype, the descriptor key holding its program and its
  // CID-to-glyph map, with the expected facade kind and glyph.
  struct TComposite {
    const char* Name;
    const char* Subtype;
    const char* Program;  // FontFile, FontFile2 or FontFile3
    const char* Map;      // "Identity", "stream" or nullptr
    TPDFFontProgramKind Kind;
    // The glyph expected for CID 3: 3 itself unless a map stream says otherwise. It is not
    // compared in the CFF case.
    uint32_t GlyphOfCid3;
  } composites[] = {
      {"CIDFontType0, Type 1 in FontFile", "CIDFontType0", "FontFile", nullptr, TPDFFontProgramKind::pkType1, 3},
      {"CIDFontType0, CFF in FontFile3", "CIDFontType0", "FontFile3", nullptr, TPDFFontProgramKind::pkCFF, 3},
      {"CIDFontType2, CIDToGIDMap Identity", "CIDFontType2", "FontFile2", "Identity", TPDFFontProgramKind::pkTrueType,
       3},
      {"CIDFontType2, CIDToGIDMap stream", "CIDFontType2", "FontFile2", "stream", TPDFFontProgramKind::pkTrueType, 36},
      {"CIDFontType2, no CIDToGIDMap", "CIDFontType2", "FontFile2", nullptr, TPDFFontProgramKind::pkTrueType, 3},
  };
  for (const TComposite& c : composites) {
    SCOPED_TRACE(c.Name);
    TPDFRef<TPDFReaderDictionary> descriptor(new TPDFReaderDictionary(nullptr));
    descriptor->AddName("Type", "FontDescriptor");
    descriptor->AddName("FontName", "Probe");
    descriptor->Add("Flags", int32_t(32));
    const std::string program = c.Program;
    // Exactly one of the three keys is written, and each gets bytes of the matching format: Type
    // 1, TrueType or CFF.
    if (program == "FontFile") descriptor->Add("FontFile", stream(type1, nullptr, true).Get());
    if (program == "FontFile2") descriptor->Add("FontFile2", stream(trueType, nullptr, false).Get());
    if (program == "FontFile3") descriptor->Add("FontFile3", stream(cff, "CIDFontType0C", false).Get());
    TPDFRef<TPDFReaderDictionary> descendant(new TPDFReaderDictionary(nullptr));
    descendant->AddName("Type", "Font");
    descendant->AddName("Subtype", c.Subtype);
    descendant->AddName("BaseFont", "Probe");
    TPDFRef<TPDFReaderDictionary> info(new TPDFReaderDictionary(nullptr));
    info->Add("Registry", QStringLiteral("Adobe"));
    info->Add("Ordering", QStringLiteral("Identity"));
    info->Add("Supplement", int32_t(0));
    descendant->Add("CIDSystemInfo", info.Get());
    descendant->Add("FontDescriptor", descriptor.Get());
    // The map is either the name Identity or a stream, and it may be absent; absent must act like
    // Identity.
    if (c.Map && std::string(c.Map) == "Identity") descendant->AddName("CIDToGIDMap", "Identity");
    if (c.Map && std::string(c.Map) == "stream") descendant->Add("CIDToGIDMap", stream(map, nullptr, false).Get());
    TPDFRef<TPDFReaderDictionary> d(new TPDFReaderDictionary(nullptr));
    d->AddName("Type", "Font");
    d->AddName("Subtype", "Type0");
    d->AddName("BaseFont", "Probe");
    // Identity-H reads two-byte codes and uses them as CIDs, so the encoding adds no mapping of
    // its own to the one under test.
    d->AddName("Encoding", "Identity-H");
    TPDFRef<TPDFArray> descendants(new TPDFArray());
    descendants->Add(descendant.Get());
    d->Add("DescendantFonts", descendants.Get());
    TPDFRef<TPDFCustomFont> font = PDFFontFactory().CreateFont(nullptr, d.Get());
    ASSERT_TRUE(font);
    auto* facade = dynamic_cast<TPDFFontProgramFacade*>(font->FontProgramFacade());
    ASSERT_TRUE(facade);
    EXPECT_EQ(facade->Kind(), c.Kind);
    EXPECT_TRUE(facade->OpensInFreeType());
    if (c.Kind != TPDFFontProgramKind::pkCFF) {
      std::vector<uint32_t> glyphs = {3};
      // A composite mapping answers true even without the embedded-encoding flag, since its
      // results are glyph indexes either way.
      EXPECT_TRUE(facade->UpdateCodePoints(glyphs, false));
      EXPECT_EQ(glyphs, std::vector<uint32_t>{c.GlyphOfCid3});
    }
  }

  // A PFB around the program: one ASCII segment and the end marker.
  std::vector<uint8_t> pfb = {0x80, 0x01, uint8_t(type1.size()), uint8_t(type1.size() >> 8),
                              uint8_t(type1.size() >> 16), uint8_t(type1.size() >> 24)};
  // The segment length in the header is stored low byte first and must equal what is inserted
  // here; a size of 0x012345 would be written 45 23 01 00.
  pfb.insert(pfb.end(), type1.begin(), type1.end());
  pfb.insert(pfb.end(), {0x80, 0x03});
  std::vector<uint8_t> broken = cff;
  broken.resize(40);  // starts 01 like a CFF header, but its INDEXes are cut off
  // A FontFile3 body with the place where its bytes must end up. Data points at local vectors,
  // which have to stay alive during the loop.
  struct TFontFile3 {
    const char* Name;
    const std::vector<uint8_t>* Data;
    TPDFFontProgramKind Kind;
    bool Compact, Type1;
  } rows[] = {
      {"Type1C with a valid CFF", &cff, TPDFFontProgramKind::pkCFF, true, false},
      {"01 that does not validate: Type 1, then the substitute", &broken, TPDFFontProgramKind::pkNone, false, true},
      {"a PFB", &pfb, TPDFFontProgramKind::pkType1, false, true},
  };
  for (const TFontFile3& r : rows) {
    SCOPED_TRACE(r.Name);
    // Guards the premise of the cases: the intact and the cut CFF both start with 1, so the first
    // byte alone cannot tell them apart, while the PFB starts with 0x80.
    ASSERT_EQ((*r.Data)[0], r.Data == &pfb ? 0x80 : 1);
    TPDFRef<TPDFReaderDictionary> descriptor(new TPDFReaderDictionary(nullptr));
    descriptor->AddName("Type", "FontDescriptor");
    descriptor->AddName("FontName", "NimbusSans-Regular");
    descriptor->Add("Flags", int32_t(32));
    // The Subtype is Type1C in all three cases, so a different outcome can come only from the
    // bytes.
    descriptor->Add("FontFile3", stream(*r.Data, "Type1C", false).Get());
    TPDFRef<TPDFReaderDictionary> d(new TPDFReaderDictionary(nullptr));
    d->AddName("Type", "Font");
    d->AddName("Subtype", "TrueType");
    d->AddName("BaseFont", "NimbusSans-Regular");
    d->Add("FontDescriptor", descriptor.Get());
    TPDFRef<TPDFCustomFont> font = PDFFontFactory().CreateFont(nullptr, d.Get());
    auto* tt = dynamic_cast<TPDFTrueTypeFont*>(font.Get());
    // The dictionary says TrueType, and the font keeps that class whatever program its descriptor
    // holds.
    ASSERT_TRUE(tt);
    ASSERT_TRUE(tt->TrueTypeDescriptor());
    EXPECT_EQ(!tt->TrueTypeDescriptor()->CompactFontFileData().empty(), r.Compact);
    // The cut CFF is kept as Type 1 data because it fails validation. It does not open as Type 1
    // either, which is why its kind below is pkNone.
    EXPECT_EQ(!tt->TrueTypeDescriptor()->Type1FontFileData().Data.empty(), r.Type1);
    auto* facade = dynamic_cast<TPDFFontProgramFacade*>(font->FontProgramFacade());
    ASSERT_TRUE(facade);
    EXPECT_EQ(facade->Kind(), r.Kind);
  }
}

// The TrueType facade checks the OS/2 Windows ascent and descent against
// hhea and the descriptor's box before it takes the metrics; FreeType gets
// the program as read.
TEST_F(FontProgramsTest, TrueTypeFacadeRaisesTheWindowsMetrics) {
  const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(path)) GTEST_SKIP() << "DejaVu Sans is not installed";
  orvotest::TempDir dir;
  // A copy whose usWinAscent and usWinDescent are 10 and 20 (fontTools).
  const auto copy = dir / "low.ttf";
  // Both Windows values are set far below hhea's, so the facade has to raise them. The script also
  // prints the hhea metrics and the em size from which the expected values are computed.
  const orvotest::ProcessResult r = orvotest::Run(
      "/usr/bin/python3",
      {"-c",
       "import sys\nfrom fontTools.ttLib import TTFont\nf=TTFont(sys.argv[1])\n"
       "f['OS/2'].usWinAscent=10\nf['OS/2'].usWinDescent=20\nf.save(sys.argv[2])\n"
       "print(f['hhea'].ascent, f['hhea'].descent, f['head'].unitsPerEm)",
       QString::fromLatin1(path), QString::fromStdString(copy.string())});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int ascender = 0, descender = 0, upem = 0;
  // The conversions follow the order of the script's print; fewer than three numbers stop the test
  // before they are used.
  ASSERT_EQ(std::sscanf(r.out.c_str(), "%d %d %d", &ascender, &descender, &upem), 3);
  const std::vector<uint8_t> program = orvotest::ReadFileBytes(copy);
  // A descriptor box and the Windows metrics expected with it. Descent is positive here while
  // hhea's is negative, hence the minus signs in the cases.
  struct TCase {
    std::vector<int> Box;  // the descriptor's FontBBox, empty for none
    int Ascent, Descent;
  } cases[] = {
      {{}, ascender, -descender},
      // A box taller than hhea's: its top and bottom scaled to the em.
      {{-1000, -900, 1000, 1100}, std::max(ascender, int(std::lround(1100.0 * upem / 2000))),
       std::max(-descender, int(std::lround(900.0 * upem / 2000)))},
      {{0, 0, 0, 0}, ascender, -descender},
  };
  // The second box is 1100 + 900 = 2000 high, so its edges are scaled by upem / 2000. With 2048
  // units per em, 1100 gives 1126 and 900 gives 922, and each counts only if it exceeds the hhea
  // value. A box of zeros has no height to scale by and must act like a missing one.
  for (const TCase& c : cases) {
    TPDFRef<TPDFReaderDictionary> sd(new TPDFReaderDictionary(nullptr));
    TPDFRef<TPDFStream> stream(new TPDFStream(program, sd.Get()));
    TPDFRef<TPDFReaderDictionary> descriptor(new TPDFReaderDictionary(nullptr));
    descriptor->AddName("Type", "FontDescriptor");
    descriptor->Add("Flags", int32_t(32));
    descriptor->Add("FontFile2", stream.Get());
    // An empty Box leaves the key out, which is a different input from a box of four zeros.
    if (!c.Box.empty()) {
      TPDFRef<TPDFArray> box(new TPDFArray());
      for (int v : c.Box) box->Add(int32_t(v));
      descriptor->Add("FontBBox", box.Get());
    }
    TPDFRef<TPDFReaderDictionary> d(new TPDFReaderDictionary(nullptr));
    d->AddName("Subtype", "TrueType");
    d->AddName("BaseFont", "DejaVuSans");
    d->Add("FontDescriptor", descriptor.Get());
    TPDFRef<TPDFCustomFont> font = PDFFontFactory().CreateFont(nullptr, d.Get());
    ASSERT_TRUE(font);
    auto* facade = dynamic_cast<TPDFTrueTypeFontProgramFacade*>(font->FontProgramFacade());
    ASSERT_TRUE(facade);
    EXPECT_EQ(facade->WinAscent(), c.Ascent);
    EXPECT_EQ(facade->WinDescent(), c.Descent);
    // The raised values live in the facade only; the program bytes still carry 10 and 20.
    EXPECT_EQ(facade->ProgramData(), program);
    EXPECT_TRUE(facade->OpensInFreeType());
  }
}

TEST_F(FontProgramsTest, TextOfCodes) {
  orvotest::TempDir dir;
  const QString script = QString::fromStdString((orvotest::SourceDir() / "tests/oracles/font_fixtures.py").string());
  ASSERT_EQ(orvotest::Run("/usr/bin/python3", {script, QString::fromStdString(dir.Path().string())}).exitCode, 0);
  std::vector<TPDFRef<TPDFCustomFont>> fonts;
  // Both calls append to the same list, so simple and composite fonts can be looked up together.
  CheckFile(dir / "simple.pdf", &fonts);
  CheckFile(dir / "cid.pdf", &fonts);
  // Answers the first font with that base name or null. The list keeps the reference, so the
  // pointer is good only as long as the list.
  auto find = [&](const char* name) -> TPDFCustomFont* {
    for (auto& f : fonts)
      if (f->BaseFont() == QLatin1String(name)) return f.Get();
    return nullptr;
  };
  // A font name with a code, given as bytes and as a value, and the text expected for it.
  struct TCase {
    const char* Font;
    std::vector<uint8_t> Code;
    uint32_t Value;
    QString Text;
  };
  // One code may give several characters: 0x42 gives "fi", not "B", because ToUnicode comes before
  // the encoding. The row for the Japanese font only selects the special branch of the loop; its
  // code, value and text are not read.
  const TCase cases[] = {
      {"DejaVuSans", {0x42}, 0x42, QStringLiteral("fi")},   // ToUnicode ligature (simple font)
      {"DejaVuSans", {0x44}, 0x44, QStringLiteral("D")},    // ToUnicode range
      {"Helvetica", {0x48}, 0x48, QStringLiteral("H")},     // glyph name of the encoding
      {"MS-Mincho-UniJIS-UCS2-H", {0x65, 0xE5}, 0, QString()},
  };
  for (const TCase& c : cases) {
    TPDFCustomFont* f = find(c.Font);
    ASSERT_TRUE(f) << c.Font;
    if (std::string(c.Font) == "MS-Mincho-UniJIS-UCS2-H") {
      // The predefined CMap gives the CID, the collection's table the text.
      TPDFStringCommandData d = f->Encoding()->GetStringData(std::vector<uint8_t>{0x65, 0xE5, 0x67, 0x2C}, {});
      // The four bytes must split into two codes of two bytes each.
      ASSERT_EQ(d.FStr.size(), 2u);
      // FCharCodes holds the bytes of a code and FStr its value after the CMap; both are passed
      // on, and the two texts are joined for the comparison.
      EXPECT_EQ(PDFGetCodeText(*f, d.FCharCodes[0], d.FStr[0]) + PDFGetCodeText(*f, d.FCharCodes[1], d.FStr[1]),
                QStringLiteral("\u65E5\u672C"));
      continue;
    }
    EXPECT_EQ(PDFGetCodeText(*f, c.Code, c.Value), c.Text) << c.Font;
  }
  // An Identity CID font without ToUnicode has no text for its CIDs.
  for (auto& f : fonts)
    if (dynamic_cast<TPDFCIDType2Font*>(f.Get())) {
      // The code is not passed off as text: 36 would read as "$" if the CID were taken for a
      // character.
      EXPECT_TRUE(PDFGetCodeText(*f, std::vector<uint8_t>{0, 36}, 36).isEmpty());
    }
}

TEST_F(FontProgramsTest, MetricsRescaleLargeDescriptors) {
  TPDFRef<TPDFReaderDictionary> descriptor(new TPDFReaderDictionary(nullptr));
  // The ascent is larger than a 1000-unit em, which makes the metrics read the descriptor as if it
  // were in units of 2048.
  descriptor->Add("Ascent", int32_t(2000));
  descriptor->Add("Descent", int32_t(-500));
  TPDFRef<TPDFReaderDictionary> d(new TPDFReaderDictionary(nullptr));
  d->AddName("Subtype", "TrueType");
  d->AddName("BaseFont", "Nothing");
  d->Add("FontDescriptor", descriptor.Get());
  TPDFRef<TPDFCustomFont> font = PDFFontFactory().CreateFont(nullptr, d.Get());
  ASSERT_TRUE(font);
  const TPDFFontMetricsMetadata m = font->Metrics();
  // 2000 * 1000 / 2048 = 976.5625, and the descent is scaled by the same factor: -500 * 1000 /
  // 2048 = -244.140625.
  EXPECT_DOUBLE_EQ(m.FAscent, 976.5625);
  EXPECT_DOUBLE_EQ(m.FDescent, -244.140625);
  // The em size reported is the one after rescaling.
  EXPECT_EQ(m.FEmSize, 1000);
}

TEST_F(FontProgramsTest, DocumentFontsAreMadeOnce) {
  orvotest::TempDir dir;
  const QString script = QString::fromStdString((orvotest::SourceDir() / "tests/oracles/font_fixtures.py").string());
  ASSERT_EQ(orvotest::Run("/usr/bin/python3", {script, QString::fromStdString(dir.Path().string())}).exitCode, 0);
  auto repository = OpenFile(dir / "simple.pdf");
  // Object 5, generation 0, must be a font in the generated file, so this number depends on the
  // object order of the fixture script.
  TPDFRef<TPDFReference> ref(new TPDFReference(5, 0));
  TPDFRef<TPDFCustomFont> first = PDFGetDocumentFont(repository.get(), ref.Get());
  ASSERT_TRUE(first);
  // Compares the pointers: the second request has to return the same object, not an equal one.
  EXPECT_EQ(PDFGetDocumentFont(repository.get(), ref.Get()).Get(), first.Get());
  // Clearing and reopening the same document must drop its fonts, or they would refer to objects
  // of the earlier load.
  repository->Clear();
  repository->Open(QString());
  TPDFRef<TPDFCustomFont> again = PDFGetDocumentFont(repository.get(), ref.Get());
  ASSERT_TRUE(again);
  // The first font is still held here, so its address cannot be reused and different pointers do
  // mean a new font.
  EXPECT_NE(again.Get(), first.Get());
}

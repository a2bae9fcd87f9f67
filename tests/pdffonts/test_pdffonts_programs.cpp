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

#include <filesystem>

using namespace pdf;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<TPDFDocumentRepository> OpenFile(const fs::path& path) {
  std::vector<uint8_t> bytes = orvotest::ReadFileBytes(path);
  auto repository = std::make_unique<TPDFDocumentRepository>(PDFMakeSharedBytes(std::move(bytes)));
  repository->Open(QString());
  return repository;
}

struct TCounts {
  int Embedded = 0;
  int Opened = 0;
};

// Every font dictionary of the file (descendants are read with their Type 0 font).
TCounts CheckFile(const fs::path& path, std::vector<TPDFRef<TPDFCustomFont>>* fonts = nullptr) {
  SCOPED_TRACE(path.string());
  TCounts counts;
  std::unique_ptr<TPDFDocumentRepository> repository;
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
    if (!font || dynamic_cast<TPDFType3Font*>(font.Get())) continue;
    bool embedded = false;
    if (auto* s = dynamic_cast<TPDFSimpleFont*>(font.Get())) embedded = s->IsEmbedded();
    if (auto* c = dynamic_cast<TPDFType0Font*>(font.Get())) embedded = c->IsEmbedded();
    auto* facade = dynamic_cast<TPDFFontProgramFacade*>(font->FontProgramFacade());
    EXPECT_NE(facade, nullptr) << number;
    if (!facade) continue;
    if (embedded) {
      ++counts.Embedded;
      if (facade->Kind() != TPDFFontProgramKind::pkNone && facade->OpensInFreeType()) ++counts.Opened;
      else ADD_FAILURE() << "font " << number << " " << font->BaseFont().toStdString() << " not opened";
    }
    if (fonts) fonts->push_back(font);
  }
  return counts;
}

class FontProgramsTest : public ::testing::Test {
 protected:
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
    EXPECT_TRUE(facade->UpdateCodePoints(codes, true));
    EXPECT_EQ(std::to_string(codes[0]) + " " + std::to_string(codes[1]) + "\n", ids.out);
    std::vector<uint32_t> text{65};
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
  EXPECT_GT(total.Embedded, 20);
  EXPECT_EQ(total.Opened, total.Embedded);
}

TEST_F(FontProgramsTest, MappingsAndFallback) {
  // Simple mapping: glyph table with the embedded encoding, else Unicode.
  TPDFSimpleFontCodePointMapping simple(std::vector<uint16_t>(256, 7), std::vector<uint16_t>(256, 0x41));
  std::vector<uint32_t> codes{65, 300};
  EXPECT_TRUE(simple.UpdateCodePoints(codes, true));
  EXPECT_EQ(codes, (std::vector<uint32_t>{7, 300}));
  codes = {65};
  EXPECT_FALSE(simple.UpdateCodePoints(codes, false));
  EXPECT_EQ(codes[0], 0x41u);
  // Composite: beyond the array 0; absent from the dictionary 0.
  TPDFCompositeFontCodePointMapping composite(std::vector<uint16_t>(10, 3));
  codes = {12, 2};
  EXPECT_TRUE(composite.UpdateCodePoints(codes, false));
  EXPECT_EQ(codes, (std::vector<uint32_t>{0, 3}));
  TPDFCompositeFontCodePointMapping dictionary({}, std::unordered_map<uint16_t, uint16_t>{{5, 9}});
  codes = {5, 6};
  dictionary.UpdateCodePoints(codes, false);
  EXPECT_EQ(codes, (std::vector<uint32_t>{9, 0}));
  // A damaged TrueType program: the font is drawn with a substitute.
  TPDFRef<TPDFReaderDictionary> descriptor(new TPDFReaderDictionary(nullptr));
  TPDFRef<TPDFReaderDictionary> sd(new TPDFReaderDictionary(nullptr));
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
  EXPECT_EQ(facade->Kind(), TPDFFontProgramKind::pkNone);
  // A non-embedded TrueType font with an empty Standard encoding maps codes to themselves.
  codes = {0x41, 0xE9};
  EXPECT_FALSE(facade->UpdateCodePoints(codes, true));
  EXPECT_EQ(codes, (std::vector<uint32_t>{0x41, 0xE9}));
}

TEST_F(FontProgramsTest, OpenTypeWrapperPassesFontTools) {
  const char* otf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  if (!fs::exists(otf)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  std::vector<uint8_t> cff = TFontFileHelper::GetValidCFFData(orvotest::ReadFileBytes(otf));
  ASSERT_FALSE(cff.empty());
  ASSERT_EQ(cff[0], 1);
  EXPECT_EQ(TFontFileHelper::GetValidCFFData(cff), cff);
  EXPECT_FALSE(TFontFileHelper::IsOpenType(std::vector<uint8_t>{0x4F, 0x54, 0x54}));
  // A Type 1 font whose FontFile3 is that CFF program.
  TPDFRef<TPDFReaderDictionary> sd(new TPDFReaderDictionary(nullptr));
  sd->AddName("Subtype", "Type1C");
  TPDFRef<TPDFStream> program(new TPDFStream(cff, sd.Get()));
  TPDFRef<TPDFReaderDictionary> descriptor(new TPDFReaderDictionary(nullptr));
  descriptor->Add("FontFile3", program.Get());
  descriptor->Add("Flags", int32_t(32 | 0x40));
  descriptor->Add("ItalicAngle", -12.0);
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
  for (int v : {250, 600, 0}) widths->Add(int32_t(v));
  d->Add("Widths", widths.Get());
  TPDFRef<TPDFCustomFont> font = PDFFontFactory().CreateFont(nullptr, d.Get());
  ASSERT_TRUE(font);
  auto* facade = dynamic_cast<TPDFCFFFontProgramFacade*>(font->FontProgramFacade());
  ASSERT_TRUE(facade);
  EXPECT_TRUE(facade->OpensInFreeType());
  std::unique_ptr<TFontFile> file = TFontFileHelper::CreateOpenTypeFile(*facade, *font);
  orvotest::TempDir dir;
  orvotest::WriteFileBytes(dir / "wrapped.otf", file->GetData());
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
  orvotest::ProcessResult ttx = orvotest::Run("ttx", {"-q", "-o", QString::fromStdString((dir / "w.ttx").string()),
                                                     QString::fromStdString((dir / "wrapped.otf").string())});
  EXPECT_EQ(ttx.exitCode, 0) << ttx.err;
}

TEST_F(FontProgramsTest, TextOfCodes) {
  orvotest::TempDir dir;
  const QString script = QString::fromStdString((orvotest::SourceDir() / "tests/oracles/font_fixtures.py").string());
  ASSERT_EQ(orvotest::Run("/usr/bin/python3", {script, QString::fromStdString(dir.Path().string())}).exitCode, 0);
  std::vector<TPDFRef<TPDFCustomFont>> fonts;
  CheckFile(dir / "simple.pdf", &fonts);
  CheckFile(dir / "cid.pdf", &fonts);
  auto find = [&](const char* name) -> TPDFCustomFont* {
    for (auto& f : fonts)
      if (f->BaseFont() == QLatin1String(name)) return f.Get();
    return nullptr;
  };
  struct TCase {
    const char* Font;
    std::vector<uint8_t> Code;
    uint32_t Value;
    QString Text;
  };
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
      ASSERT_EQ(d.FStr.size(), 2u);
      EXPECT_EQ(PDFGetCodeText(*f, d.FCharCodes[0], d.FStr[0]) + PDFGetCodeText(*f, d.FCharCodes[1], d.FStr[1]),
                QStringLiteral("\u65E5\u672C"));
      continue;
    }
    EXPECT_EQ(PDFGetCodeText(*f, c.Code, c.Value), c.Text) << c.Font;
  }
  // An Identity CID font without ToUnicode has no text for its CIDs.
  for (auto& f : fonts)
    if (dynamic_cast<TPDFCIDType2Font*>(f.Get())) {
      EXPECT_TRUE(PDFGetCodeText(*f, std::vector<uint8_t>{0, 36}, 36).isEmpty());
    }
}

TEST_F(FontProgramsTest, MetricsRescaleLargeDescriptors) {
  TPDFRef<TPDFReaderDictionary> descriptor(new TPDFReaderDictionary(nullptr));
  descriptor->Add("Ascent", int32_t(2000));
  descriptor->Add("Descent", int32_t(-500));
  TPDFRef<TPDFReaderDictionary> d(new TPDFReaderDictionary(nullptr));
  d->AddName("Subtype", "TrueType");
  d->AddName("BaseFont", "Nothing");
  d->Add("FontDescriptor", descriptor.Get());
  TPDFRef<TPDFCustomFont> font = PDFFontFactory().CreateFont(nullptr, d.Get());
  ASSERT_TRUE(font);
  const TPDFFontMetricsMetadata m = font->Metrics();
  EXPECT_DOUBLE_EQ(m.FAscent, 976.5625);
  EXPECT_DOUBLE_EQ(m.FDescent, -244.140625);
  EXPECT_EQ(m.FEmSize, 1000);
}

TEST_F(FontProgramsTest, DocumentFontsAreMadeOnce) {
  orvotest::TempDir dir;
  const QString script = QString::fromStdString((orvotest::SourceDir() / "tests/oracles/font_fixtures.py").string());
  ASSERT_EQ(orvotest::Run("/usr/bin/python3", {script, QString::fromStdString(dir.Path().string())}).exitCode, 0);
  auto repository = OpenFile(dir / "simple.pdf");
  TPDFRef<TPDFReference> ref(new TPDFReference(5, 0));
  TPDFRef<TPDFCustomFont> first = PDFGetDocumentFont(repository.get(), ref.Get());
  ASSERT_TRUE(first);
  EXPECT_EQ(PDFGetDocumentFont(repository.get(), ref.Get()).Get(), first.Get());
  repository->Clear();
  repository->Open(QString());
  TPDFRef<TPDFCustomFont> again = PDFGetDocumentFont(repository.get(), ref.Get());
  ASSERT_TRUE(again);
  EXPECT_NE(again.Get(), first.Get());
}

// Editable fonts over installed DejaVu Sans: the cache, text widths, and a
// page shown with the subset it makes (assembled by pikepdf from our
// program, widths and ToUnicode, and saved by our own writer with the font
// as an object of the file) checked with pdffonts, pdftotext, qpdf --check,
// fontTools and mutool.

#include "fonts/font_file.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_document_writer.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/text/pdf_font_cache.h"
#include "pdf/text/pdf_editable_fonts.h"
#include "pdf/text/pdf_font_facades.h"
#include "pdf/text/pdf_text_registration.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace pdf;

namespace {

// Keeps no state between tests: each test builds the cache, document or temporary directory it
// needs as a local, and only the class registration is shared. The usual path through the tests is
// to search font data by family and style, let it process a text, call UpdateFont, and then read
// the resulting font in memory or save it and put the file before external tools.
class EditableFontsTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite, not before each test, so both
  // registrations are in place before a test creates a repository, dictionary or font.
  static void SetUpTestSuite() {
    PDFRegisterDocumentClasses();
    PDFRegisterTextClasses();
  }
};

}  // namespace

// Goes from the cache through text widths and the glyph set to the font provider. Cache hits are
// checked by pointer, since equal contents would not show that the same data came back.
TEST_F(EditableFontsTest, CacheByFamilyAndStyle) {
  TPDFEditableFontDataCache cache;
  // A family that is not found gives null and must not be remembered as an entry, which is why the
  // count is still 0 afterwards.
  EXPECT_EQ(cache.SearchFontData(QStringLiteral("No Such Family Here"), 0), nullptr);
  EXPECT_EQ(cache.Count(), 0);
  TPDFEditableFontData* regular = cache.SearchFontData(QStringLiteral("DejaVu Sans"), 0);
  if (!regular) GTEST_SKIP() << "DejaVu Sans is not installed";
  // The same family and style again must return the very same object, not a second one with equal
  // contents.
  EXPECT_EQ(cache.SearchFontData(QStringLiteral("DejaVu Sans"), 0), regular);
  TPDFEditableFontData* bold = cache.SearchFontData(QStringLiteral("DejaVu Sans"), PDFFontStyleBold);
  ASSERT_TRUE(bold);
  EXPECT_NE(bold, regular);
  EXPECT_FALSE(bold->NeedEmulateBold());  // DejaVu Sans Bold is installed
  // The facade's name drops the space of the family and puts the style after a comma: "DejaVu
  // Sans" with the bold flag becomes "DejaVuSans,Bold".
  EXPECT_EQ(bold->Facade().FontName(), QStringLiteral("DejaVuSans,Bold"));
  // Six characters is the length PDF prescribes for the tag before the "+" of a subset font's
  // name. The tag is kept apart: Name() on the next line is still without it.
  EXPECT_TRUE(bold->Font()->SubsetName().size() == 6);
  EXPECT_TRUE(bold->Font()->Name() == QStringLiteral("DejaVuSans,Bold"));
  // Underline and strike-out are part of the key: each style its own data.
  TPDFEditableFontData* underlined = cache.SearchFontData(QStringLiteral("DejaVu Sans"), PDFFontStyleUnderline);
  TPDFEditableFontData* struck = cache.SearchFontData(QStringLiteral("DejaVu Sans"), PDFFontStyleStrikeout);
  ASSERT_TRUE(underlined && struck);
  EXPECT_NE(underlined, regular);
  EXPECT_NE(struck, underlined);
  EXPECT_TRUE(underlined->Underline());
  EXPECT_FALSE(underlined->Strikeout());
  EXPECT_TRUE(struck->Strikeout());
  EXPECT_FALSE(regular->Underline() || regular->Strikeout());
  // Asked again after other styles were added: entries made later must neither replace nor move
  // the data handed out earlier, because callers hold plain pointers to it.
  EXPECT_EQ(cache.SearchFontData(QStringLiteral("DejaVu Sans"), PDFFontStyleUnderline), underlined);
  // Widths: 0 for an empty text or a size not above 0; word spacing only inside.
  TPDFEditableTextState state;
  EXPECT_EQ(regular->GetTextWidth(QString(), state, 12), 0);
  EXPECT_EQ(regular->GetTextWidth(QStringLiteral("a"), state, 0), 0);
  state.WordSpacing = 5;
  // One letter has no space in it, so the word spacing of 5 set above has no part in this width.
  const double a = regular->GetTextWidth(QStringLiteral("a"), state, 10);
  // A space standing alone is also the last character, so this is its bare advance without the 5.
  // The two sums below rely on that.
  const double space = regular->GetTextWidth(QStringLiteral(" "), state, 10);
  EXPECT_GT(a, 0);
  // In "a " nothing follows the space, so the width is just the two advances. In " a" the space is
  // followed by a letter and the 5 is added once. The tolerance only absorbs floating-point
  // rounding.
  EXPECT_NEAR(regular->GetTextWidth(QStringLiteral("a "), state, 10), a + space, 1e-9);
  EXPECT_NEAR(regular->GetTextWidth(QStringLiteral(" a"), state, 10), a + space + 5, 1e-9);
  // The first text of a glyph stays; no new characters, no update.
  TPDFCharacterSet set;
  set.AddSubset({{5, QStringLiteral("x")}});
  // Cleared by hand so that the flag read below can only have been set by the second AddSubset,
  // not by the first.
  set.SetHasNewCharacters(false);
  // Glyph 5 is already in the set. Adding it with another text must leave the flag down and keep
  // "x".
  set.AddSubset({{5, QStringLiteral("y")}});
  EXPECT_FALSE(set.HasNewCharacters());
  EXPECT_EQ(set.CurrentSet().at(5), QStringLiteral("x"));
  // Names the provider falls back on.
  TPDFFontProvider provider;
  // With no font object to look at, only the name in the command can lead to the family. The test
  // asks for a family containing "Times" rather than an exact name, so a differently named Times
  // face also passes.
  TPDFEditableFontData* times = provider.FindFontDataForCommand(nullptr, QStringLiteral("TimesNewRomanPSMT"));
  ASSERT_TRUE(times);
  EXPECT_TRUE(times->Facade().FontFamily().contains(QLatin1String("Times")));
  // A font of a "Tf" goes by its substitute: the style its name gives (the
  // descriptor says neither bold nor italic), the serif family its flags give.
  TPDFRef<TPDFReaderDictionary> descriptor(new TPDFReaderDictionary(nullptr));
  descriptor->AddName("Type", "FontDescriptor");
  descriptor->AddName("FontName", "Zyxwv-BoldItalic");
  // The value is 34. Neither the italic bit (64) nor the force-bold bit (262144) is in it, so a
  // bold or italic substitute can have taken its style only from "Zyxwv-BoldItalic".
  descriptor->Add("Flags", int32_t(2 | 32));  // serif, non-symbolic
  TPDFRef<TPDFReaderDictionary> d(new TPDFReaderDictionary(nullptr));
  d->AddName("Type", "Font");
  d->AddName("Subtype", "Type1");
  d->AddName("BaseFont", "Zyxwv-BoldItalic");
  // The descriptor is put in as a direct object, and neither dictionary holds an indirect
  // reference. That is why both can be made, and the font created, with a null repository.
  d->Add("FontDescriptor", descriptor.Get());
  TPDFRef<TPDFCustomFont> font = PDFFontFactory().CreateFont(nullptr, d.Get());
  ASSERT_TRUE(font);
  // The font itself does not count as italic, while its substitute below must. The style is
  // therefore worked out from the name during the substitution and not copied from this property.
  EXPECT_FALSE(font->Italic());
  // "F1" is a plain resource name that says nothing of a family, unlike the PostScript name used
  // earlier, so the font object has to supply everything.
  TPDFEditableFontData* substitute = provider.FindFontDataForCommand(font.Get(), QStringLiteral("F1"));
  ASSERT_TRUE(substitute);
  EXPECT_TRUE(substitute->Facade().Bold());
  EXPECT_TRUE(substitute->Facade().Italic());
  EXPECT_TRUE(substitute->Facade().FontFamily().contains(QLatin1String("Times")))
      << substitute->Facade().FontFamily().toStdString();
}

// The glyph count of the descriptor data: maxp's, else loca's offsets less
// one (fontTools counts the glyphs).
TEST_F(EditableFontsTest, GlyphCountWithoutMaxp) {
  const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "DejaVu Sans is not installed";
  // With "-c" Python puts the first extra argument into sys.argv[1], so the path reaches the
  // script without being quoted into its source.
  const orvotest::ProcessResult r = orvotest::Run(
      "/usr/bin/python3",
      {"-c", "import sys\nfrom fontTools.ttLib import TTFont\nprint(len(TTFont(sys.argv[1]).getGlyphOrder()))",
       QString::fromLatin1(path)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // std::stoi stops at the first character that is not a digit, so the newline print adds does no
  // harm.
  const int32_t expected = std::stoi(r.out);
  // Read once and kept const: each pass below builds its own TFontFile from these bytes, so
  // removing a table in one pass cannot affect another.
  const std::vector<uint8_t> bytes = orvotest::ReadFileBytes(path);
  for (const bool withMaxp : {true, false}) {
    auto file = std::make_unique<TFontFile>(bytes);
    if (!withMaxp) {
      // Asserted, because if the table stayed in place the second pass would read maxp again and
      // succeed without touching loca. The loca table has one offset more than there are glyphs:
      // four offsets bound three glyphs.
      ASSERT_TRUE(file->RemoveTable("maxp"));
    }
    // The facade takes ownership of the file, and the local pointer is empty after the move.
    // Changes to the tables therefore have to come before this line.
    TPDFFontFileDataFacade facade(QStringLiteral("DejaVu Sans"), false, std::move(file), 0, false);
    EXPECT_EQ(facade.CreateFontDescriptorData().FNumGlyphs, expected) << withMaxp;
  }
}

// Checks the parts of the font one by one before a writer is involved: program, ToUnicode map,
// shown bytes, name and widths go to disk as separate files, and a script builds the page from
// them.
TEST_F(EditableFontsTest, SavedPageShowsEmbeddedSubset) {
  for (const char* tool : {"pdffonts", "pdftotext", "qpdf"})
    if (!orvotest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  TPDFEditableFontDataCache cache;
  TPDFEditableFontData* data = cache.SearchFontData(QStringLiteral("DejaVu Sans"), 0);
  if (!data) GTEST_SKIP() << "DejaVu Sans is not installed";
  // Reads "Grüße €": letters outside ASCII, a space and the euro sign, so a font that only handled
  // ASCII codes would fail the extraction below.
  const QString text = QStringLiteral("Gr\u00FC\u00DFe \u20AC");
  std::unique_ptr<TPDFGlyphRun> run = data->ProcessString(text, 0, true);
  // Has to follow ProcessString, which takes in the glyphs of the text. The program, widths and
  // ToUnicode read below are those of the font after this update.
  data->UpdateFont();
  TPDFDeferredCIDType2Font* font = data->Font();
  // The assertions here and below guard the dereferences that follow them: a missing descriptor or
  // ToUnicode stream ends the test instead of crashing the whole run.
  ASSERT_TRUE(font->CIDType2Descriptor());
  const std::vector<uint8_t>& program = font->CIDType2Descriptor()->FontFileData();
  ASSERT_FALSE(program.empty());
  ASSERT_TRUE(font->ToUnicode());
  // The subset opens in FreeType and is far smaller than the whole file.
  auto* facade = dynamic_cast<TPDFFontProgramFacade*>(font->FontProgramFacade());
  // The cast gives null both for a missing facade and for one of another class, so this one check
  // covers both before the facade is used.
  ASSERT_TRUE(facade);
  EXPECT_TRUE(facade->OpensInFreeType());
  EXPECT_LT(program.size(), 200000u);  // the whole DejaVu Sans file has about 740 KB
  orvotest::TempDir dir;
  // The script receives only the directory and the output path. The file names written here are
  // thus an agreement with editable_font_page.py, and changing one means changing both sides.
  orvotest::WriteFileBytes(dir / "program.bin", program);
  orvotest::WriteFileBytes(dir / "tounicode.cmap", font->ToUnicode()->FData);
  orvotest::WriteFileBytes(dir / "text.bin", run->TextData());
  orvotest::WriteFileBytes(dir / "basefont.txt", font->BaseFont().toStdString());
  std::ostringstream widths;
  const auto table = font->CIDWidths();
  // Written as plain text, one line for each run: the CID, a space and the width.
  for (const auto& [cid, w] : table->Runs()) widths << cid << " " << w.second << "\n";
  orvotest::WriteFileBytes(dir / "widths.txt", widths.str());
  const QString script = QString::fromStdString((orvotest::SourceDir() / "tests/oracles/editable_font_page.py").string());
  const QString pdf = QString::fromStdString((dir / "page.pdf").string());
  orvotest::ProcessResult made =
      orvotest::Run("/usr/bin/python3", {script, QString::fromStdString(dir.Path().string()), pdf});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  orvotest::ProcessResult fonts = orvotest::Run("pdffonts", {pdf});
  EXPECT_NE(fonts.out.find(font->BaseFont().toStdString()), std::string::npos) << fonts.out;
  // These are the emb, sub and uni columns of pdffonts: the program is embedded, it is a subset,
  // and there is a ToUnicode map.
  EXPECT_NE(fonts.out.find("yes yes yes"), std::string::npos) << fonts.out;
  orvotest::ProcessResult extracted = orvotest::Run("pdftotext", {pdf, "-"});
  // Searched for, not compared as a whole, because pdftotext adds line and page breaks. The output
  // is decoded as UTF-8 first, so the comparison is by characters and not by bytes.
  EXPECT_NE(QString::fromStdString(extracted.out).indexOf(text), -1) << extracted.out;
  orvotest::ProcessResult check = orvotest::Run("qpdf", {"--check", pdf});
  // qpdf returns 0 only without errors and warnings (2 stands for errors, 3 for warnings), so a
  // file that merely needs repair fails here too.
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("No syntax or stream encoding errors"), std::string::npos) << check.out;
}

// Takes the way an editor would: open a document, add the font to the page's resources, write a
// content stream that uses it, save, and open the result again to compare the font read with the
// one in memory.
TEST_F(EditableFontsTest, FontIsAnObjectOfTheSavedFile) {
  for (const char* tool : {"pdffonts", "pdftotext", "qpdf"})
    if (!orvotest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  TPDFEditableFontDataCache cache;
  TPDFEditableFontData* data = cache.SearchFontData(QStringLiteral("DejaVu Sans"), 0);
  if (!data) GTEST_SKIP() << "DejaVu Sans is not installed";
  orvotest::TempDir dir;
  // The text has no cross-reference table and no startxref, so the reader has to find the objects
  // by scanning. The page has an empty Resources dictionary to fill and an empty content stream,
  // which is replaced further down.
  const std::string blank =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
      "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 200]/Resources<<>>/Contents 4 0 R>>endobj\n"
      "4 0 obj<</Length 0>>stream\n\nendstream endobj\ntrailer<</Root 1 0 R>>\n";
  orvotest::WriteFileBytes(dir / "blank.pdf", blank);
  auto repository = std::make_unique<TPDFDocumentRepository>(
      PDFMakeSharedBytes(orvotest::ReadFileBytes(dir / "blank.pdf")));
  repository->Open(QString());
  // The list is held for the whole test: page is a plain pointer taken from it, and the list is
  // handed to the writer at the end.
  TPDFRef<TPDFPageList> pages = repository->ReadPageList();
  TPDFPage* page = pages->GetPage(0);

  const QString text = QStringLiteral("Gr\u00FC\u00DFe \u20AC");
  std::unique_ptr<TPDFGlyphRun> run = data->ProcessString(text, 0, true);
  data->UpdateFont();
  TPDFDeferredCIDType2Font* font = data->Font();
  // The font gets a number of the document; the page's resources name it.
  const std::string name = PDFAddFontResource(*repository, *page->GetResources(), *font);
  ASSERT_FALSE(name.empty());
  // Adding the same font a second time must find the entry already made and return its name, not
  // create another resource.
  EXPECT_EQ(PDFAddFontResource(*repository, *page->GetResources(), *font), name);
  // The page's resources give the font itself (for drawing before the save).
  EXPECT_EQ(PDFGetResourceFont(repository.get(), page->GetResources()->Dictionary(), name).Get(), font);
  // The operand of Tf is the name returned above. A name made up here would not lead to the font
  // in the page's resources.
  std::string content = "BT /" + name + " 24 Tf 20 100 Td <";
  static const char hex[] = "0123456789ABCDEF";
  // Each byte becomes two digits, high half first: 0xA7 is written as "A7". The hexadecimal form
  // needs no escaping, whatever bytes the codes contain.
  for (uint8_t b : run->TextData()) {
    content += hex[b >> 4];
    content += hex[b & 15];
  }
  content += "> Tj ET";
  {
    TPDFRef<TPDFStream> stream(new TPDFStream(std::vector<uint8_t>(content.begin(), content.end()),
                                              repository->CreateDictionary().Get()));
    // A stream has to be an indirect object, so it gets a slot and the page refers to its number
    // with generation 0. The local reference ends with this block, before the save, so the
    // document's slot has to keep the stream alive.
    page->Dictionary()->AddReference("Contents", repository->AddSlot(stream.Get()), 0);
  }
  const QString pdf = QString::fromStdString((dir / "saved.pdf").string());
  TPDFDocumentWriter::SaveToFile(*repository, pages.Get(), pdf);

  orvotest::ProcessResult fonts = orvotest::Run("pdffonts", {pdf});
  EXPECT_NE(fonts.out.find(font->BaseFont().toStdString()), std::string::npos) << fonts.out;
  EXPECT_NE(fonts.out.find("CID TrueType"), std::string::npos) << fonts.out;
  // The run of spaces is the column padding of pdffonts. Matching across it ties the three "yes"
  // to the row with the Identity-H encoding.
  EXPECT_NE(fonts.out.find("Identity-H       yes yes yes"), std::string::npos) << fonts.out;
  orvotest::ProcessResult extracted = orvotest::Run("pdftotext", {pdf, "-"});
  EXPECT_NE(QString::fromStdString(extracted.out).indexOf(text), -1) << extracted.out;
  orvotest::ProcessResult check = orvotest::Run("qpdf", {"--check", pdf});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("No syntax or stream encoding errors"), std::string::npos) << check.out;
  // fontTools reads the program; each shown glyph's advance is its W width.
  const QString script = QString::fromStdString((orvotest::SourceDir() / "tests/oracles/font_embedding.py").string());
  orvotest::ProcessResult widths = orvotest::Run("/usr/bin/python3", {script, "check", pdf});
  EXPECT_EQ(widths.exitCode, 0) << widths.err;
  // Shows that the script really met the font. Without this, empty output would pass the search
  // for "bad" on the next check.
  EXPECT_NE(widths.out.find("/Type0"), std::string::npos) << widths.out;
  EXPECT_EQ(widths.out.find("bad"), std::string::npos) << widths.out;
  // mutool is optional: the rest of the test is worth running without it, so its absence skips
  // only this block. Its error output is searched as well as its exit code.
  if (orvotest::HaveTool("mutool")) {
    orvotest::ProcessResult draw = orvotest::Run("mutool", {"draw", "-o", "/dev/null", pdf});
    EXPECT_EQ(draw.exitCode, 0) << draw.err;
    EXPECT_EQ(draw.err.find("error"), std::string::npos) << draw.err;
  }
  // Read back by the engine: an embedded program FreeType opens.
  auto again = std::make_unique<TPDFDocumentRepository>(PDFMakeSharedBytes(orvotest::ReadFileBytes(dir / "saved.pdf")));
  again->Open(QString());
  TPDFRef<TPDFPageList> readPages = again->ReadPageList();
  TPDFReaderDictionary* resources = readPages->GetPage(0)->GetResources()->Dictionary();
  // The name given before the save must still lead to the font in the file read back.
  TPDFRef<TPDFCustomFont> read = PDFGetResourceFont(again.get(), resources, name);
  auto* type0 = dynamic_cast<TPDFType0Font*>(read.Get());
  ASSERT_TRUE(type0);
  EXPECT_TRUE(type0->IsEmbedded());
  auto* facade = dynamic_cast<TPDFFontProgramFacade*>(type0->FontProgramFacade());
  ASSERT_TRUE(facade);
  EXPECT_TRUE(facade->OpensInFreeType());
  EXPECT_EQ(type0->CMap() != nullptr, true);
  // The font in memory splits the shown bytes into the glyphs the saved one
  // does: one code of two bytes per character.
  const auto codes = [&](const TPDFCustomFont& f) {
    std::vector<TPDFGlyphCode> glyphs;
    std::vector<double> offsets;
    // Only the codes matter here, so no spacing values are passed and the offsets are dropped.
    f.SplitString(run->TextData(), {}, glyphs, offsets);
    std::vector<uint32_t> result;
    for (const TPDFGlyphCode& g : glyphs) result.push_back(g.Code);
    return result;
  };
  // The text has seven characters, each a single UTF-16 unit, so its 14 bytes must split into 7
  // codes. A split by single bytes would give 14.
  EXPECT_EQ(codes(*font).size(), size_t(text.size()));
  EXPECT_EQ(codes(*font), codes(*type0));
}

// An editable font over an OpenType file with CFF outlines is written as
// CIDFontType0 with "FontFile3" /OpenType (CFF never goes into "FontFile2").
TEST_F(EditableFontsTest, CFFFontIsWrittenAsOpenType) {
  if (!orvotest::HaveTool("pdffonts") || !orvotest::HaveTool("qpdf")) GTEST_SKIP() << "pdffonts or qpdf missing";
  TPDFEditableFontDataCache cache;
  TPDFEditableFontData* data = cache.SearchFontData(QStringLiteral("Nimbus Sans"), 0);
  // Skips both when nothing was found and when the family resolved to a TrueType file, which would
  // not reach the CFF path. The null test has to come first.
  if (!data || data->Facade().FontFile().IsTrueTypeFont()) GTEST_SKIP() << "Nimbus Sans (OpenType CFF) is not installed";
  orvotest::TempDir dir;
  // This page has no Contents entry at all; the reference added below creates it.
  const std::string blank =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
      "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 200]/Resources<<>>>>endobj\ntrailer<</Root 1 0 R>>\n";
  orvotest::WriteFileBytes(dir / "blank.pdf", blank);
  auto repository = std::make_unique<TPDFDocumentRepository>(
      PDFMakeSharedBytes(orvotest::ReadFileBytes(dir / "blank.pdf")));
  repository->Open(QString());
  TPDFRef<TPDFPageList> pages = repository->ReadPageList();
  TPDFPage* page = pages->GetPage(0);
  std::unique_ptr<TPDFGlyphRun> run = data->ProcessString(QStringLiteral("Hello"), 0, true);
  data->UpdateFont();
  TPDFDeferredCIDType2Font* font = data->Font();
  const std::string name = PDFAddFontResource(*repository, *page->GetResources(), *font);
  std::string content = "BT /" + name + " 24 Tf 20 100 Td <";
  static const char hex[] = "0123456789ABCDEF";
  for (uint8_t b : run->TextData()) {
    content += hex[b >> 4];
    content += hex[b & 15];
  }
  content += "> Tj ET";
  TPDFRef<TPDFStream> stream(new TPDFStream(std::vector<uint8_t>(content.begin(), content.end()),
                                            repository->CreateDictionary().Get()));
  page->Dictionary()->AddReference("Contents", repository->AddSlot(stream.Get()), 0);
  const QString pdf = QString::fromStdString((dir / "saved.pdf").string());
  TPDFDocumentWriter::SaveToFile(*repository, pages.Get(), pdf);
  orvotest::ProcessResult fonts = orvotest::Run("pdffonts", {pdf});
  // The label pdffonts uses for a CID font with CFF outlines inside an OpenType wrapper. A bare
  // CFF program or a TrueType one would be listed under another type.
  EXPECT_NE(fonts.out.find("CID Type 0C (OT)"), std::string::npos) << fonts.out;
  EXPECT_NE(fonts.out.find(" yes yes yes "), std::string::npos) << fonts.out;
  orvotest::ProcessResult check = orvotest::Run("qpdf", {"--check", pdf});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  // Not among the conditions for skipping: the type and embedding checks above stand without it.
  if (orvotest::HaveTool("pdftotext")) {
    orvotest::ProcessResult extracted = orvotest::Run("pdftotext", {pdf, "-"});
    EXPECT_NE(extracted.out.find("Hello"), std::string::npos) << extracted.out;
  }
}

// Programs embedded into fonts shown without one: a page made with pikepdf
// (standard 14 fonts with and without widths and descriptors, Differences,
// a glyph name without Unicode, two codes of different widths showing one
// glyph, a Type 0 font), embedded and saved by our writer, then checked with
// pdffonts, qpdf --check, fontTools (the advance of the glyph a viewer picks
// against the dictionary's width), pdftotext and a pdftoppm raster.

#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_document_writer.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/text/pdf_font_cache.h"
#include "pdf/text/pdf_font_embedding.h"
#include "pdf/text/pdf_font_facades.h"
#include "pdf/text/pdf_fonts.h"
#include "pdf/text/pdf_text_registration.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace pdf;
namespace fs = std::filesystem;

namespace {

// Holds only the registration; documents and directories are locals of the tests. The tests share
// the helpers below: OpenFile loads a document, FontEntry picks a font entry from its first page,
// the embedding changes that font's dictionary in place, and the saved result is judged by
// external tools or by reading it again.
class FontEmbeddingTest : public ::testing::Test {
 protected:
  // Runs once for the suite, before a test opens its first document.
  static void SetUpTestSuite() {
    PDFRegisterDocumentClasses();
    PDFRegisterTextClasses();
  }
};

// Reads the whole file into memory before opening it. The caller owns the repository and must keep
// it as long as it uses entries taken from it, because FontEntry returns plain pointers.
std::unique_ptr<TPDFDocumentRepository> OpenFile(const fs::path& path) {
  auto repository = std::make_unique<TPDFDocumentRepository>(PDFMakeSharedBytes(orvotest::ReadFileBytes(path)));
  repository->Open(QString());
  return repository;
}

// Turns pairs of digits into bytes: "48656C" gives 0x48, 0x65, 0x6C. A last digit without a
// partner is dropped, and an empty string gives no bytes. A pair that does not begin with a number
// makes std::stoi throw.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Resource name -> the raw entry of page 1's "Font" dictionary.
TPDFBase* FontEntry(TPDFDocumentRepository& repository, const std::string& name) {
  // The list is released on return, while the entry found through it is used afterwards. The tests
  // therefore count on the repository, not this list, keeping the dictionaries alive.
  TPDFRef<TPDFPageList> pages = repository.ReadPageList();
  TPDFReaderDictionary* resources = pages->GetPage(0)->GetResources()->Dictionary();
  TPDFReaderDictionary* fonts = nullptr;
  // Missing resources or a missing "Font" dictionary give null, which callers assert on before
  // they use the entry.
  if (!resources || !resources->TryGetDictionary("Font", fonts) || !fonts) return nullptr;
  return fonts->GetValue(name);
}

// Dark pixels of a PGM raster in the rows [top, bottom).
int DarkPixels(const std::vector<uint8_t>& pgm, int top, int bottom) {
  // The stream is used only to parse the text header; the pixels are then read straight from the
  // vector by offset.
  std::istringstream in(std::string(pgm.begin(), pgm.end()));
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace in
  // general could swallow pixels whose value happens to be that of a space or line feed.
  in.get();
  const size_t start = size_t(in.tellg());
  int dark = 0;
  // The rows are clamped to the image, so a band reaching over an edge is cut off there. Pixels
  // lie row by row, one byte each: in a raster 300 wide, column 10 of row 26 is at start + 7810.
  // Values under 128, the darker half, count as ink.
  for (int y = std::max(top, 0); y < std::min(bottom, height); ++y)
    for (int x = 0; x < width; ++x)
      if (start + size_t(y) * width + x < pgm.size() && pgm[start + size_t(y) * width + x] < 128) ++dark;
  return dark;
}

}  // namespace

// Embeds a program into each listed font of a generated page, checks the result in memory, then
// saves once and checks the file: structure, font list, advances, extracted text and ink.
TEST_F(FontEmbeddingTest, EmbeddedProgramsMatchWidthsAndShowTheText) {
  for (const char* tool : {"pdffonts", "qpdf", "pdftotext", "pdftoppm"})
    if (!orvotest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  orvotest::TempDir dir;
  const fs::path script = orvotest::SourceDir() / "tests/oracles/font_embedding.py";
  const QString in = QString::fromStdString((dir / "in.pdf").string());
  const QString out = QString::fromStdString((dir / "out.pdf").string());
  // In its "make" mode the script writes the PDF and a list with one line per font: the resource
  // name and the bytes shown with it in hexadecimal.
  orvotest::ProcessResult made = orvotest::Run(
      "/usr/bin/python3", {QString::fromStdString(script.string()), "make", in,
                           QString::fromStdString((dir / "shown.txt").string())});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> shown;
  {
    std::ifstream list(dir / "shown.txt");
    std::string name, hex;
    while (list >> name >> hex) shown.emplace_back(name, FromHex(hex));
  }
  // The seven entries recur below as the number of rows pdffonts must list and the number of text
  // lines searched for ink. A font added to the script changes all three.
  ASSERT_EQ(shown.size(), 7u);

  std::unique_ptr<TPDFDocumentRepository> repository = OpenFile(dir / "in.pdf");
  std::map<std::string, TPDFFontEmbeddingResult> results;
  for (const auto& [name, bytes] : shown) {
    // The same entry pointer is used before and after the embedding, so the later checks see the
    // changed dictionary.
    TPDFBase* entry = FontEntry(*repository, name);
    ASSERT_TRUE(entry) << name;
    // Makes sure the font starts without a program; otherwise finding one afterwards would prove
    // nothing.
    EXPECT_FALSE(PDFFontHasProgram(*repository, entry)) << name;
    TPDFRef<TPDFCustomFont> font = PDFGetDocumentFont(repository.get(), entry);
    ASSERT_TRUE(font) << name;
    std::vector<TPDFGlyphCode> codes;
    std::vector<double> offsets;
    font->SplitString(bytes, std::vector<double>(bytes.size() + 1, 0.0), codes, offsets);
    // With no codes there would be nothing to embed, and the checks on the result would say
    // nothing about the text.
    ASSERT_FALSE(codes.empty()) << name;
    // The codes are those the page shows, so the program needs only their glyphs. The result is
    // stored by resource name for the checks on single fonts after the loop.
    results[name] = PDFEmbedFontProgram(*repository, entry, codes);
    const TPDFFontEmbeddingResult& result = results[name];
    EXPECT_TRUE(result.Embedded) << name << ": " << result.Error.toStdString();
    // Ties the test to installed Liberation fonts: with another substitute it fails here and does
    // not skip.
    EXPECT_TRUE(result.File.contains(QLatin1String("Liberation"))) << name << " " << result.File.toStdString();
    // A subset name has a tag of six letters and then "+", as in "ABCDEF+Name", which puts the "+"
    // at index 6.
    EXPECT_EQ(result.BaseFont.indexOf(QLatin1Char('+')), 6) << result.BaseFont.toStdString();
    // The font is made again from the changed dictionary, now with its program.
    EXPECT_TRUE(PDFFontHasProgram(*repository, entry)) << name;
    // The earlier font object is still alive in this scope, so getting it back unchanged would
    // show up here: it was made before there was a program. The cast is tried only if a font came
    // back, and the assertion below covers both failures.
    TPDFRef<TPDFCustomFont> again = PDFGetDocumentFont(repository.get(), entry);
    auto* facade = again ? dynamic_cast<TPDFFontProgramFacade*>(again->FontProgramFacade()) : nullptr;
    ASSERT_TRUE(facade) << name;
    // Holds for every listed font, whatever its subtype was before: the program that goes in is a
    // TrueType one.
    EXPECT_EQ(facade->Kind(), TPDFFontProgramKind::pkTrueType) << name;
    EXPECT_TRUE(facade->OpensInFreeType()) << name;
    // A second request changes nothing.
    EXPECT_FALSE(PDFEmbedFontProgram(*repository, entry, codes).Embedded) << name;
  }
  // "g123" has no Unicode value: the font becomes symbolic and the code shows .notdef.
  EXPECT_EQ(results["F5"].MissingCodes, std::vector<uint32_t>{65});
  // "a" (width 900) and "A" (700) show one glyph: two copies, plus "b" and .notdef.
  EXPECT_EQ(results["F6"].GlyphCount, 4);
  // The serif face shows that the family is picked to suit the font and that one face is not used
  // for all.
  EXPECT_TRUE(results["F2"].File.contains(QLatin1String("Serif"))) << results["F2"].File.toStdString();

  // No page list is passed: only font dictionaries were changed here, not pages reached through a
  // list.
  TPDFDocumentWriter::SaveToFile(*repository, nullptr, out);
  orvotest::ProcessResult check = orvotest::Run("qpdf", {"--check", out});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("No syntax or stream encoding errors"), std::string::npos) << check.out;
  orvotest::ProcessResult fonts = orvotest::Run("pdffonts", {out});
  std::istringstream lines(fonts.out);
  std::string line;
  int rows = 0;
  while (std::getline(lines, line)) {
    // Only subset names contain "+", so this passes over the heading, the ruler line and fonts
    // without a tag.
    if (line.find('+') == std::string::npos) continue;
    ++rows;
    EXPECT_NE(line.find("TrueType"), std::string::npos) << line;
    EXPECT_NE(line.find(" yes yes "), std::string::npos) << line;  // embedded, subset
  }
  // A font that was not embedded has no "+" and is skipped by the loop without a complaint. The
  // count is what reveals it.
  EXPECT_EQ(rows, 7) << fonts.out;
  orvotest::ProcessResult widths =
      orvotest::Run("/usr/bin/python3", {QString::fromStdString(script.string()), "check", out});
  EXPECT_EQ(widths.exitCode, 0) << widths.err;
  // The script compares advances with the dictionary's widths and marks a mismatch with "bad", so
  // the output is searched in addition to the exit code.
  EXPECT_EQ(widths.out.find("bad"), std::string::npos) << widths.out;
  orvotest::ProcessResult text = orvotest::Run("pdftotext", {out, "-"});
  const QString extracted = QString::fromStdString(text.out);
  // Four strings stand against seven lines of text. The raster check below covers each line,
  // including those not searched for here.
  for (const char* expected : {"Hello W\u00F6rld", "Arial text", "Times \u20AC\u2013", "H\u00E9\u20AC"})
    EXPECT_TRUE(extracted.contains(QString::fromUtf8(expected))) << expected << "\n" << text.out;
  // Every line of text leaves ink (72 dpi: baseline y 260 - 30 i from the bottom of a 300 pt page).
  orvotest::ProcessResult raster =
      orvotest::Run("pdftoppm", {"-r", "72", "-gray", "-singlefile", out, QString::fromStdString((dir / "r").string())});
  ASSERT_EQ(raster.exitCode, 0) << raster.err;
  // With -singlefile pdftoppm adds no page number to the name, so "r" becomes r.pgm.
  const std::vector<uint8_t> pgm = orvotest::ReadFileBytes(dir / "r.pgm");
  for (int i = 0; i < 7; ++i) {
    const int baseline = 300 - (260 - 30 * i);
    EXPECT_GT(DarkPixels(pgm, baseline - 14, baseline + 4), 20) << "line " << i;
  }
  if (orvotest::HaveTool("mutool")) {
    orvotest::ProcessResult draw = orvotest::Run("mutool", {"draw", "-o", "/dev/null", out});
    EXPECT_EQ(draw.exitCode, 0) << draw.err;
    // A font replaced by the renderer does not have to change the exit code, so the message itself
    // is looked for.
    EXPECT_EQ(draw.err.find("non-embedded"), std::string::npos) << draw.err;
  }
}

// The fonts of a saved, embedded page written again by their own Write into
// another document: the written dictionaries, encodings, descriptors and
// programs read as before.
TEST_F(FontEmbeddingTest, FontsWriteThemselves) {
  for (const char* tool : {"pdffonts", "qpdf", "pdftotext"})
    if (!orvotest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  orvotest::TempDir dir;
  const fs::path script = orvotest::SourceDir() / "tests/oracles/font_embedding.py";
  orvotest::ProcessResult made = orvotest::Run(
      "/usr/bin/python3", {QString::fromStdString(script.string()), "make",
                           QString::fromStdString((dir / "in.pdf").string()),
                           QString::fromStdString((dir / "shown.txt").string())});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> shown;
  {
    std::ifstream list(dir / "shown.txt");
    std::string name, hex;
    while (list >> name >> hex) shown.emplace_back(name, FromHex(hex));
  }
  std::unique_ptr<TPDFDocumentRepository> source = OpenFile(dir / "in.pdf");
  // All fonts are embedded first, then saved and read back. The fonts written into the second
  // document thus come from a file and owe nothing to the state left by the embedding.
  for (const auto& [name, bytes] : shown) {
    TPDFBase* entry = FontEntry(*source, name);
    TPDFRef<TPDFCustomFont> font = PDFGetDocumentFont(source.get(), entry);
    ASSERT_TRUE(font) << name;
    std::vector<TPDFGlyphCode> codes;
    std::vector<double> offsets;
    font->SplitString(bytes, std::vector<double>(bytes.size() + 1, 0.0), codes, offsets);
    // Asserted, since the comparison at the end needs each of the fonts to have its program.
    ASSERT_TRUE(PDFEmbedFontProgram(*source, entry, codes).Embedded) << name;
  }
  TPDFDocumentWriter::SaveToFile(*source, nullptr, QString::fromStdString((dir / "embedded.pdf").string()));
  std::unique_ptr<TPDFDocumentRepository> embedded = OpenFile(dir / "embedded.pdf");

  const std::string blank =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
      "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Resources<<>>>>endobj\ntrailer<</Root 1 0 R>>\n";
  orvotest::WriteFileBytes(dir / "blank.pdf", blank);
  // Starts from a page with empty resources, so whatever fonts the result lists were written by
  // the loop below.
  std::unique_ptr<TPDFDocumentRepository> target = OpenFile(dir / "blank.pdf");
  TPDFRef<TPDFPageList> pages = target->ReadPageList();
  TPDFPage* page = pages->GetPage(0);
  std::string content = "BT 20 260 Td";
  static const char hex[] = "0123456789abcdef";
  for (const auto& [name, bytes] : shown) {
    TPDFRef<TPDFCustomFont> font = PDFGetDocumentFont(embedded.get(), FontEntry(*embedded, name));
    ASSERT_TRUE(font) << name;
    // The target chooses the resource name, which may differ from the one in the source, so the
    // content uses what is returned.
    const std::string written = PDFAddFontResource(*target, *page->GetResources(), *font);
    content += " /" + written + " 18 Tf <";
    // The bytes are those of the source page, unchanged. They show the same text only if the
    // written font keeps its encoding and, for the Type 0 font, its code mapping.
    for (uint8_t b : bytes) {
      content += hex[b >> 4];
      content += hex[b & 15];
    }
    // Td moves relative to the start of the current line, so the baselines go 260, 230 and so on
    // down to 80 for the seventh font. The last move has no text after it.
    content += "> Tj 0 -30 Td";
  }
  content += " ET";
  TPDFRef<TPDFStream> stream(new TPDFStream(std::vector<uint8_t>(content.begin(), content.end()),
                                            target->CreateDictionary().Get()));
  // The new stream gets its own object number, since the page refers to its content and does not
  // contain it.
  page->Dictionary()->AddReference("Contents", target->AddSlot(stream.Get()), 0);
  const QString out = QString::fromStdString((dir / "copied.pdf").string());
  // The page list is passed this time, because the page itself was given resources and content
  // through it.
  TPDFDocumentWriter::SaveToFile(*target, pages.Get(), out);

  orvotest::ProcessResult check = orvotest::Run("qpdf", {"--check", out});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  orvotest::ProcessResult before = orvotest::Run("pdffonts", {QString::fromStdString((dir / "embedded.pdf").string())});
  orvotest::ProcessResult after = orvotest::Run("pdffonts", {out});
  // Name, type, encoding, emb, sub, uni as before (the object numbers differ).
  auto rows = [](const std::string& text) {
    std::vector<std::string> result;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
      if (line.find('+') != std::string::npos) result.push_back(line.substr(0, 73));
    return result;
  };
  // Counted first: two empty lists would also compare equal in the next check.
  EXPECT_EQ(rows(after.out).size(), 7u) << after.out;
  // The rows are compared in order and with their names, so the six-letter tags must come through
  // the rewriting unchanged and the fonts must be listed in the same sequence.
  EXPECT_EQ(rows(after.out), rows(before.out)) << before.out << after.out;
  orvotest::ProcessResult widths =
      orvotest::Run("/usr/bin/python3", {QString::fromStdString(script.string()), "check", out});
  EXPECT_EQ(widths.exitCode, 0) << widths.err;
  EXPECT_EQ(widths.out.find("bad"), std::string::npos) << widths.out;
  orvotest::ProcessResult text = orvotest::Run("pdftotext", {out, "-"});
  const QString extracted = QString::fromStdString(text.out);
  for (const char* expected : {"Hello W\u00F6rld", "Arial text", "Times \u20AC\u2013", "H\u00E9\u20AC"})
    EXPECT_TRUE(extracted.contains(QString::fromUtf8(expected))) << expected << "\n" << text.out;
}

// Covers the requests that are turned down: the call must return normally, with Embedded false and
// a reason in Error, for a real font as well as for an object of the wrong type.
TEST_F(FontEmbeddingTest, FontsThatNeedNothingStayUnchanged) {
  orvotest::TempDir dir;
  // A Type 3 font and an entry that is no font.
  const std::string pdf =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
      "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Resources<</Font<</T3 4 0 R/X 5 0 R>>>>>>endobj\n"
      "4 0 obj<</Type/Font/Subtype/Type3/FontBBox[0 0 1 1]/FontMatrix[1 0 0 1 0 0]/CharProcs<<>>"
      "/Encoding<</Differences[65/a]>>/FirstChar 65/LastChar 65/Widths[1]>>endobj\n"
      "5 0 obj 42 endobj\ntrailer<</Root 1 0 R>>\n";
  orvotest::WriteFileBytes(dir / "t3.pdf", pdf);
  std::unique_ptr<TPDFDocumentRepository> repository = OpenFile(dir / "t3.pdf");
  // One code made of the single byte 65, with the value 65: the code the Type 3 font maps to "a".
  const std::vector<TPDFGlyphCode> codes = {{{65}, 65}};
  for (const char* name : {"T3", "X"}) {
    TPDFBase* entry = FontEntry(*repository, name);
    ASSERT_TRUE(entry) << name;
    const TPDFFontEmbeddingResult result = PDFEmbedFontProgram(*repository, entry, codes);
    EXPECT_FALSE(result.Embedded) << name;
    EXPECT_FALSE(result.Error.isEmpty()) << name;
  }
  // A Type 3 font draws its glyphs with content streams of its own, so it counts as having a
  // program. The number 42 does not, yet both were refused above: a refusal alone does not mean
  // that a program is there.
  EXPECT_TRUE(PDFFontHasProgram(*repository, FontEntry(*repository, "T3")));
  EXPECT_FALSE(PDFFontHasProgram(*repository, FontEntry(*repository, "X")));
}

// Damaged font dictionaries and codes no installed font has: no crash, and
// a font that would show only .notdef keeps its dictionary as it was.
TEST_F(FontEmbeddingTest, DamagedFontsAndMissingGlyphs) {
  orvotest::TempDir dir;
  const std::string pdf =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
      "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Resources<</Font<<"
      "/D 4 0 R/N 5 0 R/W 6 0 R/Z 7 0 R/B 8 0 R>>>>>>endobj\n"
      // A Type 0 font whose descendant is null, one without any, a simple
      // font with damaged widths, ZapfDingbats, one with a huge FirstChar.
      "4 0 obj<</Type/Font/Subtype/Type0/BaseFont/X/Encoding/Identity-H/DescendantFonts[null]>>endobj\n"
      "5 0 obj<</Type/Font/Subtype/Type0/BaseFont/Y/Encoding/Identity-H/DescendantFonts 9>>endobj\n"
      "6 0 obj<</Type/Font/Subtype/TrueType/BaseFont/Arial/FirstChar -5/LastChar 3/Widths[(a) null 1e40]>>endobj\n"
      "7 0 obj<</Type/Font/Subtype/Type1/BaseFont/ZapfDingbats>>endobj\n"
      "8 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica/FirstChar 2147483647/LastChar -1/Widths 5>>endobj\n"
      "trailer<</Root 1 0 R>>\n";
  orvotest::WriteFileBytes(dir / "bad.pdf", pdf);
  std::unique_ptr<TPDFDocumentRepository> repository = OpenFile(dir / "bad.pdf");
  // Each code is given as two bytes and a value, and the same list goes to the simple fonts too,
  // which therefore meet codes above 255.
  std::vector<TPDFGlyphCode> codes;
  // The bytes are the value's second-lowest and lowest: 65 gives 0, 65. For 70000 (0x11170) the
  // casts leave 0x11, 0x70, so here the bytes and the value disagree on purpose of the range: the
  // value lies beyond what two bytes hold.
  for (uint32_t c : {0u, 1u, 65u, 97u, 255u, 65535u, 70000u})
    codes.push_back({{uint8_t(c >> 8), uint8_t(c)}, c});
  std::map<std::string, TPDFFontEmbeddingResult> results;
  for (const char* name : {"D", "N", "W", "Z", "B"}) {
    SCOPED_TRACE(name);
    TPDFBase* entry = FontEntry(*repository, name);
    ASSERT_TRUE(entry);
    const TPDFFontEmbeddingResult result = PDFEmbedFontProgram(*repository, entry, codes);
    // Which fonts can be embedded depends on what is installed, so either outcome is accepted.
    // What is not accepted is a failure without a reason.
    EXPECT_TRUE(result.Embedded || !result.Error.isEmpty());
    results[name] = result;
  }
  // ZapfDingbats: the Latin families have none of its glyphs; DejaVu Sans
  // has the dingbats, else nothing changes.
  TPDFReaderDictionary* zapf = nullptr;
  // Object 7 is the ZapfDingbats dictionary of the text above. It is fetched after the embedding,
  // so it shows what that call changed or left alone.
  ASSERT_TRUE(repository->TryGetDictionary(7, zapf) && zapf);
  std::string subtype;
  EXPECT_TRUE(zapf->TryGetString("Subtype", subtype));
  // An embedded font has become TrueType with DejaVu Sans as its family. Otherwise the dictionary
  // must be as it was written: still Type1, and with no descriptor left behind by an attempt that
  // was given up.
  if (results["Z"].Embedded) {
    EXPECT_EQ(results["Z"].Family, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(subtype, "TrueType");
  } else {
    EXPECT_EQ(subtype, "Type1");
    EXPECT_FALSE(zapf->Contains("FontDescriptor"));
  }
  // What was embedded saves into a file qpdf accepts.
  const QString out = QString::fromStdString((dir / "out.pdf").string());
  TPDFDocumentWriter::SaveToFile(*repository, nullptr, out);
  if (orvotest::HaveTool("qpdf")) {
    orvotest::ProcessResult check = orvotest::Run("qpdf", {"--check", out});
    // Only exit code 2, errors, is refused. Warnings (3) are allowed here, unlike in the other
    // tests, because the document starts out with damaged font dictionaries.
    EXPECT_NE(check.exitCode, 2) << check.out << check.err;
  }
}

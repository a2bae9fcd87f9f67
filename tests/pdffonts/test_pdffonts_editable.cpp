// Editable fonts over installed DejaVu Sans: the cache, text widths, and a
// page shown with the subset it makes (the page is assembled by pikepdf from
// our program, widths and ToUnicode) checked with pdffonts, pdftotext and
// qpdf --check.

#include "pdf/document/pdf_document_registration.h"
#include "pdf/text/pdf_editable_fonts.h"
#include "pdf/text/pdf_font_facades.h"
#include "pdf/text/pdf_text_registration.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace pdf;

namespace {

class EditableFontsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PDFRegisterDocumentClasses();
    PDFRegisterTextClasses();
  }
};

}  // namespace

TEST_F(EditableFontsTest, CacheByFamilyAndStyle) {
  TPDFEditableFontDataCache cache;
  EXPECT_EQ(cache.SearchFontData(QStringLiteral("No Such Family Here"), 0), nullptr);
  EXPECT_EQ(cache.Count(), 0);
  TPDFEditableFontData* regular = cache.SearchFontData(QStringLiteral("DejaVu Sans"), 0);
  if (!regular) GTEST_SKIP() << "DejaVu Sans is not installed";
  EXPECT_EQ(cache.SearchFontData(QStringLiteral("DejaVu Sans"), 0), regular);
  TPDFEditableFontData* bold = cache.SearchFontData(QStringLiteral("DejaVu Sans"), PDFFontStyleBold);
  ASSERT_TRUE(bold);
  EXPECT_NE(bold, regular);
  EXPECT_FALSE(bold->NeedEmulateBold());  // DejaVu Sans Bold is installed
  EXPECT_EQ(bold->Facade().FontName(), QStringLiteral("DejaVuSans,Bold"));
  EXPECT_TRUE(bold->Font()->SubsetName().size() == 6);
  EXPECT_TRUE(bold->Font()->Name() == QStringLiteral("DejaVuSans,Bold"));
  // Widths: 0 for an empty text or a size not above 0; word spacing only inside.
  TPDFEditableTextState state;
  EXPECT_EQ(regular->GetTextWidth(QString(), state, 12), 0);
  EXPECT_EQ(regular->GetTextWidth(QStringLiteral("a"), state, 0), 0);
  state.WordSpacing = 5;
  const double a = regular->GetTextWidth(QStringLiteral("a"), state, 10);
  const double space = regular->GetTextWidth(QStringLiteral(" "), state, 10);
  EXPECT_GT(a, 0);
  EXPECT_NEAR(regular->GetTextWidth(QStringLiteral("a "), state, 10), a + space, 1e-9);
  EXPECT_NEAR(regular->GetTextWidth(QStringLiteral(" a"), state, 10), a + space + 5, 1e-9);
  // The first text of a glyph stays; no new characters, no update.
  TPDFCharacterSet set;
  set.AddSubset({{5, QStringLiteral("x")}});
  set.SetHasNewCharacters(false);
  set.AddSubset({{5, QStringLiteral("y")}});
  EXPECT_FALSE(set.HasNewCharacters());
  EXPECT_EQ(set.CurrentSet().at(5), QStringLiteral("x"));
  // Names the provider falls back on.
  TPDFFontProvider provider;
  TPDFEditableFontData* times = provider.FindFontDataForCommand(nullptr, QStringLiteral("TimesNewRomanPSMT"));
  ASSERT_TRUE(times);
  EXPECT_TRUE(times->Facade().FontFamily().contains(QLatin1String("Times")));
}

TEST_F(EditableFontsTest, SavedPageShowsEmbeddedSubset) {
  for (const char* tool : {"pdffonts", "pdftotext", "qpdf"})
    if (!orvotest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  TPDFEditableFontDataCache cache;
  TPDFEditableFontData* data = cache.SearchFontData(QStringLiteral("DejaVu Sans"), 0);
  if (!data) GTEST_SKIP() << "DejaVu Sans is not installed";
  const QString text = QStringLiteral("Gr\u00FC\u00DFe \u20AC");
  std::unique_ptr<TPDFGlyphRun> run = data->ProcessString(text, 0, true);
  data->UpdateFont();
  TPDFDeferredCIDType2Font* font = data->Font();
  ASSERT_TRUE(font->CIDType2Descriptor());
  const std::vector<uint8_t>& program = font->CIDType2Descriptor()->FontFileData();
  ASSERT_FALSE(program.empty());
  ASSERT_TRUE(font->ToUnicode());
  // The subset opens in FreeType and is far smaller than the whole file.
  auto* facade = dynamic_cast<TPDFFontProgramFacade*>(font->FontProgramFacade());
  ASSERT_TRUE(facade);
  EXPECT_TRUE(facade->OpensInFreeType());
  EXPECT_LT(program.size(), 200000u);  // the whole DejaVu Sans file has about 740 KB
  orvotest::TempDir dir;
  orvotest::WriteFileBytes(dir / "program.bin", program);
  orvotest::WriteFileBytes(dir / "tounicode.cmap", font->ToUnicode()->FData);
  orvotest::WriteFileBytes(dir / "text.bin", run->TextData());
  orvotest::WriteFileBytes(dir / "basefont.txt", font->BaseFont().toStdString());
  std::ostringstream widths;
  for (const auto& [cid, w] : font->CIDWidths().Runs()) widths << cid << " " << w.second << "\n";
  orvotest::WriteFileBytes(dir / "widths.txt", widths.str());
  const QString script = QString::fromStdString((orvotest::SourceDir() / "tests/oracles/editable_font_page.py").string());
  const QString pdf = QString::fromStdString((dir / "page.pdf").string());
  orvotest::ProcessResult made =
      orvotest::Run("/usr/bin/python3", {script, QString::fromStdString(dir.Path().string()), pdf});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  orvotest::ProcessResult fonts = orvotest::Run("pdffonts", {pdf});
  EXPECT_NE(fonts.out.find(font->BaseFont().toStdString()), std::string::npos) << fonts.out;
  EXPECT_NE(fonts.out.find("yes yes yes"), std::string::npos) << fonts.out;
  orvotest::ProcessResult extracted = orvotest::Run("pdftotext", {pdf, "-"});
  EXPECT_NE(QString::fromStdString(extracted.out).indexOf(text), -1) << extracted.out;
  orvotest::ProcessResult check = orvotest::Run("qpdf", {"--check", pdf});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("No syntax or stream encoding errors"), std::string::npos) << check.out;
}

// Number text under a German locale (decimal comma): the engine's own
// conversions, the CFF DICT reals read and written, the PostScript
// tokenizer's and the calculator's reals and the Type 1 writer's numbers
// stay with "." and give the values they give in the "C" locale.

#include "fonts/calculator.h"
#include "fonts/cff_structures.h"
#include "fonts/type1_font.h"
#include "pdf/core/pdf_number_text.h"
#include "pdf/core/pdf_writer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

using namespace pdf;

namespace {

// Switches the process to de_DE.UTF-8 for one test, and back.
class GermanLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* current = std::setlocale(LC_ALL, nullptr);
    FPrevious = current ? current : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 locale missing";
    // The locale is in force: printf would write a comma.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
    ASSERT_STREQ(buffer, "1,5");
  }
  void TearDown() override { std::setlocale(LC_ALL, FPrevious.c_str()); }

 private:
  std::string FPrevious;
};

}  // namespace

TEST_F(GermanLocale, EngineNumberTextBothWays) {
  EXPECT_EQ(PDFFormatFixed(1.5, 2), "1.50");
  EXPECT_EQ(PDFFormatFixed(-0.125, 1), "-0.1");
  EXPECT_EQ(PDFFormatScientific(1234.56, 3), "1.235e+03");
  EXPECT_EQ(PDFFormatGeneral(2.5e-5, 6), "2.5e-05");
  EXPECT_EQ(PDFFormatGeneral(1234567, 6), "1.23457e+06");
  EXPECT_EQ(PDFFormatDouble(0.5), "0.5");
  struct TCase {
    const char* Text;
    bool Ok;
    double Value;
  } cases[] = {
      {"1.5", true, 1.5},   {"-.5", true, -0.5}, {"5.", true, 5},      {"+2", true, 2},     {"1E3", true, 1000},
      {"2.5e-1", true, 0.25}, {"1,5", false, 0}, {"", false, 0},       {"inf", false, 0},   {"nan", false, 0},
      {"1e999", false, 0},  {"0x10", false, 0},  {"1.5 ", false, 0},   {"++1", false, 0},   {"-", false, 0},
  };
  for (const TCase& c : cases) {
    double v = -42;
    EXPECT_EQ(PDFParseDouble(c.Text, v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(v, c.Value) << c.Text;
    }
  }
}

TEST_F(GermanLocale, CffRealsReadAndWritten) {
  EXPECT_EQ(CFFFormatReal(1.5), "1.5");
  EXPECT_EQ(CFFFormatReal(-0.001), "-0.001");
  EXPECT_EQ(CFFFormatReal(0.000001), "1E-6");
  // A FontMatrix of reals: 0.001 0 0 0.001 0 0 (nibbles: ".001" is a 0 0 1 f).
  const std::vector<uint8_t> dict = {0x1e, 0xa0, 0x01, 0xff, 0x8b, 0x8b, 0x1e, 0xa0, 0x01, 0xff,
                                     0x8b, 0x8b, 0x0c, 0x07, 0x1e, 0x1a, 0x5f, 0xf7, 0x00, 0x0d};
  const auto entries = CFFParseDict(dict);
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_EQ(entries[0].Operands.size(), 6u);
  EXPECT_DOUBLE_EQ(entries[0].Operands[0], 0.001);
  EXPECT_DOUBLE_EQ(entries[0].Operands[3], 0.001);
  ASSERT_EQ(entries[1].Operands.size(), 2u);
  EXPECT_DOUBLE_EQ(entries[1].Operands[0], 1.5);
  // Written and read back.
  TCompactFontFormatWriter writer;
  CFFWriteDictReal(writer, -2.25);
  CFFWriteDictOperator(writer, 13);
  const auto back = CFFParseDict(writer.Data());
  ASSERT_EQ(back.size(), 1u);
  ASSERT_EQ(back[0].Operands.size(), 1u);
  EXPECT_DOUBLE_EQ(back[0].Operands[0], -2.25);
}

TEST_F(GermanLocale, PostScriptAndCalculatorRealsKeepTheirFractions) {
  const auto program = TPDFCalculatorProgram::Parse("{ 0.25 add 1.5e1 mul }");
  ASSERT_TRUE(program);
  const double in[1] = {0.5};
  double out[1] = {0};
  ASSERT_TRUE(program->Evaluate(in, out));
  EXPECT_DOUBLE_EQ(out[0], 11.25);
  EXPECT_EQ(PDFType1FormatGeneral(0.001, 5), "0.001");
  EXPECT_EQ(PDFType1FormatGeneral(-12.5, 5), "-12.5");
  EXPECT_EQ(PDFType1FormatGeneral(1.0e-7, 5), "1E-7");
}

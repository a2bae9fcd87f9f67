// The tests' reading and writing of other programs' numbers under a German
// locale (decimal comma): "0.823" is 0.823, not 0 as strtod reads it there.

#include "tests/support/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class NumberText : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* current = std::setlocale(LC_ALL, nullptr);
    FPrevious = current ? current : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 locale missing";
    // The locale is in force: the C library stops at the ".".
    ASSERT_EQ(std::strtod("0.823", nullptr), 0.0);
  }
  void TearDown() override { std::setlocale(LC_ALL, FPrevious.c_str()); }

 private:
  std::string FPrevious;
};

TEST_F(NumberText, ReadsWithAPointWhateverTheLocale) {
  struct TCase {
    const char* Text;
    bool Whole;    // Number() gives the value
    double Value;  // of ParseNumber() and, when whole, of Number()
    size_t Used;
  };
  const TCase cases[] = {
      {"0.823", true, 0.823, 5},      {" \t-1.5e-3 ", true, -0.0015, 9}, {"+2.25", true, 2.25, 5},
      {".5", true, 0.5, 2},           {"12", true, 12, 2},               {"0.5 ink", false, 0.5, 3},
      {"1,5", false, 1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    size_t used = 0;
    const auto value = orvotest::ParseNumber(c.Text, &used);
    ASSERT_TRUE(value.has_value());
    EXPECT_DOUBLE_EQ(*value, c.Value);
    EXPECT_EQ(used, c.Used);
    if (c.Whole)
      EXPECT_DOUBLE_EQ(orvotest::Number(c.Text), c.Value);
    else
      EXPECT_TRUE(std::isnan(orvotest::Number(c.Text)));
  }
  for (const char* text : {"", "  ", "abc", "+-1", ",5", "-"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(orvotest::ParseNumber(text).has_value());
    EXPECT_TRUE(std::isnan(orvotest::Number(text)));
  }
}

TEST_F(NumberText, FindsTheNumberAfterAWord) {
  const std::string diff = "diff 0.0123 ink 0.97\n";
  EXPECT_DOUBLE_EQ(orvotest::NumberAfter(diff, "diff").value_or(-1), 0.0123);
  EXPECT_DOUBLE_EQ(orvotest::NumberAfter(diff, "ink").value_or(-1), 0.97);
  // Only a whole word counts: "max" is not the end of "maximum".
  EXPECT_DOUBLE_EQ(orvotest::NumberAfter("maximum 3 max 7", "max").value_or(-1), 7);
  EXPECT_FALSE(orvotest::NumberAfter(diff, "colour").has_value());
  EXPECT_FALSE(orvotest::NumberAfter("ink none", "ink").has_value());
}

TEST_F(NumberText, WritesWithAPointAndReadsBack) {
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.3f", 0.823);
  EXPECT_STREQ(printed, "0,823");  // what printf writes here
  EXPECT_EQ(orvotest::FormatNumber(0.823, 3), "0.823");
  EXPECT_EQ(orvotest::FormatNumber(-2.0 / 3, 2), "-0.67");
  EXPECT_EQ(orvotest::FormatNumber(0.1), "0.1");
  EXPECT_EQ(orvotest::FormatNumber(1e-7), "1e-07");
  for (double v : {0.1, 1.0 / 3, -123456.789, 6.02e23})
    EXPECT_EQ(orvotest::Number(orvotest::FormatNumber(v)), v) << orvotest::FormatNumber(v);
}

}  // namespace

// Windows-1252 table checked against Python's codec, and the conversions that
// the data files and the editors rely on.

#include "platform/codepage/cp1252.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace platform;

// Bytes that Windows-1252 leaves undefined; they map to the C1 control of the
// same value.
constexpr uint8_t kUndefined[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

bool IsUndefined(int b) {
  for (uint8_t u : kUndefined)
    if (u == b) return true;
  return false;
}

TEST(Cp1252, EveryByteMatchesPythonCodec) {
  ORVO_REQUIRE_TOOL("python3");
  // One line per byte: its code point in decimal, or -1 when Python's codec has none.
  const auto r = orvotest::Run(
      "python3", {"-c",
                  "import sys\n"
                  "for b in range(256):\n"
                  "  try: print(ord(bytes([b]).decode('cp1252')))\n"
                  "  except UnicodeDecodeError: print(-1)\n"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream in(r.out);
  for (int b = 0; b < 256; ++b) {
    int expected = 0;
    ASSERT_TRUE(in >> expected) << "byte " << b;
    if (expected < 0) {
      ASSERT_TRUE(IsUndefined(b)) << "byte " << b;
      expected = b;
    }
    EXPECT_EQ(int(Cp1252ToUnicode(uint8_t(b))), expected) << "byte " << b;
    EXPECT_EQ(UnicodeToCp1252(char32_t(expected)), b) << "byte " << b;
  }
}

TEST(Cp1252, AllBytesRoundTripThroughText) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(char(b));
  const QString text = Cp1252ToString(all);
  ASSERT_EQ(text.size(), 256);
  bool lossless = false;
  EXPECT_EQ(StringToCp1252(text, &lossless), all);
  EXPECT_TRUE(lossless);
  EXPECT_TRUE(IsAnsiRepresentable(text));
}

TEST(Cp1252, UnrepresentableCharactersBecomeQuestionMarks) {
  struct Case {
    QString text;
    std::string bytes;
    bool lossless;
  };
  const Case cases[] = {
      {QString(), "", true},
      {QStringLiteral("Gr\u00FC\u00DFe \u20AC"), "Gr\xFC\xDF" "e \x80", true},
      {QStringLiteral("\u0141\u00F3d\u017A"), "?\xF3" "d?", false},        // Ł, ź not in the page
      {QStringLiteral("a\u4E2Db"), "a?b", false},                          // CJK
      {QString::fromUcs4(U"x\U0001F600y"), "x?y", false},                  // surrogate pair: one "?"
      {QString(QChar(0xD800)) + "z", "?z", false},                         // lone surrogate
      {QStringLiteral("\u0100"), "?", false},                              // just above Latin-1
      {QStringLiteral("\u0081\u009D"), "\x81\x9D", true},                  // best-fit controls
      {QStringLiteral("\u0080\u009F"), "??", false},                       // other C1 controls
  };
  for (const auto& c : cases) {
    bool lossless = !c.lossless;
    EXPECT_EQ(StringToCp1252(c.text, &lossless), c.bytes) << c.text.toStdString();
    EXPECT_EQ(lossless, c.lossless) << c.text.toStdString();
    EXPECT_EQ(IsAnsiRepresentable(c.text), c.lossless) << c.text.toStdString();
  }
  EXPECT_EQ(UnicodeToCp1252(0x110000), -1);
}

}  // namespace

// Hostile content streams end in bounded time and memory: deep nesting,
// a million "q", a huge inline-image header, truncated and random data.

#include "tests/content/content_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace pdf;
using contenttest::Names;
using contenttest::Parse;
using contenttest::TRecordingInterpreter;

namespace {

std::string Repeat(const std::string& piece, int count) {
  std::string out;
  out.reserve(piece.size() * size_t(count));
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

}  // namespace

TEST(HostileContent, DeepNestingIsBoundedAndKeepsTheCommands) {
  // Deeper than the bound: groups nest to the bound, the deeper ones stay
  // empty and every command after them is kept (in the deepest group).
  for (const std::string piece : {"BX ", "/T BMC ", "/T <<>> BDC "}) {
    auto list = Parse("q " + Repeat(piece, 10000) + "f");
    ASSERT_EQ(list->Count(), 2) << piece;
    EXPECT_EQ(list->GetCommandCount(), 2) << piece;  // "q" and "f"
    // Down the last commands: the bound's depth of groups, then "f".
    int32_t depth = 0;
    pdf::TPDFCommandList* current = list.Get();
    pdf::TPDFCustomCommand* last = nullptr;
    while (current && current->Count() > 0) {
      last = current->Items(current->Count() - 1);
      auto* group = dynamic_cast<pdf::TPDFCommandGroup*>(last);
      if (!group) break;
      current = group->GetCommandList();
      ++depth;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetName(), "f") << piece;
    EXPECT_EQ(depth, pdf::TPDFLimits::Default().MaxContentGroupDepth) << piece;
  }
  // Within the bound the groups are kept.
  auto list = Parse(Repeat("BX ", 200) + "f");
  EXPECT_EQ(list->GetCommandCount(), 1);
}

TEST(HostileContent, MillionSaves) {
  auto list = Parse(Repeat("q ", 1000000) + "2 w " + Repeat("Q ", 1000000));
  EXPECT_EQ(list->Count(), 2000001);
  TRecordingInterpreter interpreter;
  interpreter.Run(*list);
  EXPECT_EQ(interpreter.GraphicsStateStackDepth(), 0);
  EXPECT_FLOAT_EQ(float(interpreter.GraphicsState()->Parameters()->LineWidth()), 1);
}

TEST(HostileContent, HugeInlineImageHeader) {
  auto list = Parse("q BI " + Repeat("/K 1 ", 200000) + "ID x EI Q");
  EXPECT_EQ(Names(*list), "q");
  // A header that is not a dictionary at all.
  list = Parse("q BI " + Repeat("1 ", 200000));
  EXPECT_EQ(Names(*list), "q");
}

// The ends of inline data are found with work that grows with the stream,
// not with the number of "EI" candidates times what follows each one.
TEST(HostileContent, InlineDataScansAreLinear) {
  struct TCase {
    const char* Name;
    std::string Content;
    const char* Names;
  } cases[] = {
      // 280 KB of candidates, each followed by an unterminated string.
      {"close candidates", "q BI /W 1 /H 1 /F /Fl ID " + Repeat("00 EI (", 40000) + " EI Q", "q BI Q"},
      // Candidates too far apart to be skipped together: each is confirmed on its own.
      {"spread candidates", "q BI /W 1 /H 1 /F /Fl ID " + Repeat("00 EI (abcdefghijklmnop", 12000) + " EI Q",
       "q BI Q"},
      // A million-character unterminated string after the one candidate.
      {"long string", "q BI /W 1 /H 1 /F /AHx ID 00 EI (" + std::string(1000000, 'a') + " EI Q", "q BI Q"},
      {"long array", "q BI /W 1 /H 1 /F /Fl ID 00 EI [" + Repeat("1 ", 500000) + " EI Q", "q BI Q"},
      // No end at all: the rest of the stream is the image.
      {"no end", "q BI /W 1 /H 1 /F /Fl ID " + Repeat("0 EI /N ", 60000), "q BI"},
  };
  for (const TCase& c : cases) {
    auto list = MakePDFRef<TPDFCommandList>();
    TPDFRef<TPDFCommandStreamParser> parser(new TPDFCommandStreamParser(nullptr));
    parser->ParseCommands(PDFMakeSharedBytes(std::vector<uint8_t>(c.Content.begin(), c.Content.end())), *list,
                          nullptr);
    EXPECT_EQ(Names(*list), c.Names) << c.Name;
    // Every byte is looked at a small, fixed number of times.
    EXPECT_LE(parser->InlineDataWork(), int64_t(c.Content.size()) * 40) << c.Name;
    EXPECT_GT(parser->InlineDataWork(), 0) << c.Name;
  }
}

TEST(HostileContent, ManyOperandsAreBounded) {
  auto list = Parse(Repeat("1 ", 300000) + "sc");
  ASSERT_EQ(list->Count(), 1);
  const auto* sc = dynamic_cast<const TPDFSetColorCommand*>(list->Items(0));
  ASSERT_NE(sc, nullptr);
  EXPECT_LE(sc->Components().size(), size_t(TPDFLimits::Default().MaxContentOperandStack));
}

TEST(HostileContent, TruncatedAndRandomStreams) {
  const std::string content =
      "q 1 0 0 1 10 20 cm /GS1 gs 0.5 g 1 0 0 RG 2 w [3 1] 0 d 0 0 m 10 10 l 5 5 15 15 20 0 c h S "
      "BT /F1 12 Tf 1 0 0 1 72 700 Tm 14 TL (Hel\\)lo) Tj T* [(W) -120 <6f726c64>] TJ 1 2 (x) \" ET "
      "/P <</MCID 0 /A [1 2 <<>>]>> BDC 0 0 10 10 re f* EMC BX 1 2 MP EX "
      "BI /W 2 /H 1 /CS /G /BPC 8 ID ab EI BI /W 4 /H 4 /F /AHx ID 0a0b> EI Q";
  for (size_t n = 0; n <= content.size(); ++n) {
    auto list = Parse(content.substr(0, n));
    TRecordingInterpreter interpreter;
    interpreter.Run(*list);
    (void)contenttest::Written(*list);
  }
  std::mt19937 random(23);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = content;
    for (int k = 0; k < 8; ++k) bytes[random() % bytes.size()] = char(random() % 256);
    auto list = Parse(bytes);
    TRecordingInterpreter interpreter;
    interpreter.Run(*list);
    auto again = Parse(contenttest::Written(*list));
    (void)again;
  }
}

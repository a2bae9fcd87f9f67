// Eight threads evaluate one calculator function and one colour space (a
// Separation over a calculator tint transform) and look up the same
// resources at once; eight interpreters run one parsed content stream
// through the colour hooks, and eight threads ask a tiling pattern for its
// cell; run in the ThreadSanitizer tree too.

#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_pattern_base.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/render/pdf_command_interpreter.h"
#include "pdf/render/pdf_content_parser.h"
#include "tests/color/color_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace pdf;
using colortest::Stream;
using colortest::TDocument;

TEST(ColorThreads, OneFunctionAndOneSpaceServeEightThreads) {
  colortest::RegisterClasses();
  // Both branches leave three values and the tail rolls a zero beneath them, giving the four
  // outputs that Range asks for. For 0.25 the first branch leaves 0 0 0.5, for 0.75 the second
  // does too, and the result is 0 0 0 0.5 each time.
  const std::string program = "{dup 0.5 lt {2 mul 0 0 3 -1 roll} {0.5 sub 2 mul 0 exch 0 exch} ifelse 0 4 1 roll}";
  TDocument doc({{3, "[/Separation /Spot /DeviceCMYK 4 0 R]"},
                 {4, Stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", program)},
                 {5, "<< /ColorSpace << /CS0 3 0 R /CS1 [/ICCBased 6 0 R] >> >>"},
                 {6, Stream("/N 3", "profile")}});
  auto function = doc.Function(4);
  auto space = doc.Space(3);
  ASSERT_TRUE(function && space);
  TPDFRef<TPDFResources> resources = doc.Repository()->GetResources(doc.Object(5));
  ASSERT_TRUE(resources);
  // The answers of one thread first.
  std::vector<std::vector<double>> outputs, colours;
  // Steps 0 to 49 take the first branch of the program and 50 to 100 the second, as 0.5 is not
  // less than 0.5.
  for (int i = 0; i <= 100; ++i) {
    outputs.push_back(function->CreateTransformedComponents({i / 100.0}));
    colours.push_back(space->Transform(TPDFColor::Create(std::span<const double>(std::vector<double>{i / 100.0}))).FComponents);
  }
  std::atomic<int> mismatches{0};
  // Sized before the threads start, so each thread writes only its own element and needs no lock.
  // The elements are read after the joins.
  std::vector<TPDFCustomColorSpace*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // The test has looked up neither name through these resources before, so the first lookups
      // happen while the threads compete.
      seen[size_t(t)] = resources->GetColorSpace(t % 2 ? "CS0" : "CS1");
      for (int round = 0; round < 50; ++round)
        for (int i = 0; i <= 100; ++i) {
          // Compared exactly, without a tolerance: the same arithmetic on the same input must give
          // the same doubles.
          if (function->CreateTransformedComponents({i / 100.0}) != outputs[size_t(i)]) ++mismatches;
          const std::vector<double> c = {i / 100.0};
          if (space->Transform(TPDFColor::Create(std::span<const double>(c))).FComponents != colours[size_t(i)]) ++mismatches;
        }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  for (int t = 0; t < 8; ++t) {
    ASSERT_TRUE(seen[size_t(t)]);
    // Threads of equal parity asked for the same name and must hold the same object, for example
    // thread 5 and thread 1.
    EXPECT_EQ(seen[size_t(t)], seen[size_t(t % 2)]);
  }
}

namespace {

// Records the components of the non-stroking colour in effect at each fill, in the colour's own
// space and in painting order.
class TFillColours : public TPDFCustomCommandInterpreter {
 public:
  std::vector<std::vector<double>> Colours;
  void FillPaths(bool) override { Colours.push_back(GraphicsState()->NonStrokingColor().Components()); }
};

}  // namespace

TEST(ColorThreads, EightInterpretersShareOneContentStreamAndItsSpaces) {
  colortest::RegisterClasses();
  // The pattern's Resources point back to this dictionary, so its cell finds /CSI here and the
  // reference forms a cycle.
  TDocument doc({{3, "<< /ColorSpace << /CSS [/Separation /Spot /DeviceCMYK 4 0 R] /CSI [/Indexed /DeviceRGB 1 <FF000000FF00>] >>"
                     " /Pattern << /P0 5 0 R >> >>"},
                 {4, Stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", "{dup dup 0 4 1 roll}")},
                 {5, Stream("/PatternType 1 /PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources 3 0 R",
                            "/CSI cs 1 sc 0 0 5 5 re f")}});
  TPDFRef<TPDFResources> resources = doc.Repository()->GetResources(doc.Object(3));
  ASSERT_TRUE(resources);
  std::string content;
  // Each of the 101 steps fills three times, through the Separation, the Indexed space and
  // DeviceGray, which makes the 303 colours expected below.
  for (int i = 0; i <= 100; ++i)
    content += "/CSS cs " + std::to_string(i / 100.0) + " scn 0 0 1 1 re f /CSI cs " + std::to_string(i % 2) +
               " sc 0 0 1 1 re f " + std::to_string(i / 100.0) + " g 0 0 1 1 re f ";
  auto list = MakePDFRef<TPDFCommandList>();
  TPDFCommandStreamParser::Parse(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.data()), content.size()),
                                 *list, doc.Repository(), resources.Get());
  // Each call builds its own interpreter and parameters, so concurrent runs share just the parsed
  // list and the resources with all that hangs on them.
  auto run = [&] {
    TFillColours interpreter;
    TPDFExportParameters parameters;
    parameters.ScaleFactor = 1;
    parameters.Bounds = TRectF(0, 0, 10, 10);
    interpreter.Export(list.Get(), &parameters, resources.Get());
    return interpreter.Colours;
  };
  const std::vector<std::vector<double>> expected = run();
  ASSERT_EQ(expected.size(), 303u);
  auto* pattern = dynamic_cast<TPDFTilingPattern*>(resources->GetPattern("P0"));
  ASSERT_TRUE(pattern);
  std::atomic<int> mismatches{0};
  std::vector<TPDFCommandList*> cells(8, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Commands is first called inside the threads, so they compete to obtain the cell.
      cells[size_t(t)] = pattern->Commands();
      for (int round = 0; round < 5; ++round)
        if (run() != expected) ++mismatches;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  for (TPDFCommandList* cell : cells) {
    // All threads must get one and the same list. Its four commands are cs, sc, re and f.
    EXPECT_EQ(cell, cells[0]);
    EXPECT_EQ(cell->Count(), 4);
  }
}

// Eight threads evaluate one calculator function and one colour space (a
// Separation over a calculator tint transform) and look up the same
// resources at once; run in the ThreadSanitizer tree too.

#include "pdf/document/pdf_resources.h"
#include "tests/color/color_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace pdf;
using colortest::Stream;
using colortest::TDocument;

TEST(ColorThreads, OneFunctionAndOneSpaceServeEightThreads) {
  colortest::RegisterClasses();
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
  for (int i = 0; i <= 100; ++i) {
    outputs.push_back(function->CreateTransformedComponents({i / 100.0}));
    colours.push_back(space->Transform(TPDFColor::Create(std::span<const double>(std::vector<double>{i / 100.0}))).FComponents);
  }
  std::atomic<int> mismatches{0};
  std::vector<TPDFCustomColorSpace*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      seen[size_t(t)] = resources->GetColorSpace(t % 2 ? "CS0" : "CS1");
      for (int round = 0; round < 50; ++round)
        for (int i = 0; i <= 100; ++i) {
          if (function->CreateTransformedComponents({i / 100.0}) != outputs[size_t(i)]) ++mismatches;
          const std::vector<double> c = {i / 100.0};
          if (space->Transform(TPDFColor::Create(std::span<const double>(c))).FComponents != colours[size_t(i)]) ++mismatches;
        }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  for (int t = 0; t < 8; ++t) {
    ASSERT_TRUE(seen[size_t(t)]);
    EXPECT_EQ(seen[size_t(t)], seen[size_t(t % 2)]);
  }
}

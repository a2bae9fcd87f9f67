// Hostile functions and colour spaces: huge sample sizes, functions and
// spaces that hold themselves or nest without end, calculator programs
// nested 2,000 deep or pushing without end. Each ends quickly with a
// refusal or the range minimum, never a crash.

#include "pdf/document/pdf_resources.h"
#include "tests/color/color_support.h"

#include <gtest/gtest.h>

using namespace pdf;
using colortest::OneObject;
using colortest::Stream;
using colortest::TDocument;

namespace {

// Hand-written PDF objects are loaded into a small document, and object 3 is read as a function, a
// colour space or a resources dictionary. Functions go through `ParseAndEvaluate`, whose true or
// false answer is compared with the one in the table. Colour spaces have no expected answer: a
// refusal passes, and a space that is made has to convert one colour to finite numbers. The test
// suite registers the classes once, before its first test reads anything.
class ColorHostile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { colortest::RegisterClasses(); }
};

// Parses object 3 and evaluates it at a few points; false when it was
// refused (nothing made, or a read error).
bool ParseAndEvaluate(const TDocument& doc, int inputs) {
  // Declared outside the `try` so that only reading is guarded. An exception thrown during
  // evaluation leaves this function and fails the test instead of passing as a refusal.
  TPDFRef<TPDFCustomFunction> f;
  try {
    f = doc.Function(3);
  } catch (const EPDFException&) {
    return false;
  }
  if (!f) return false;
  // The two outer values lie far beyond the domains in the table, so clipping is exercised at both
  // ends. `inputs` comes from the table and not from the function, so a row can pass fewer values
  // than its Domain has pairs.
  for (double x : {-1e30, 0.0, 0.5, 1.0, 1e30}) {
    const std::vector<double> out = f->CreateTransformedComponents(std::vector<double>(size_t(inputs), x));
    for (double v : out) EXPECT_TRUE(std::isfinite(v));
  }
  return true;
}

TEST_F(ColorHostile, FunctionsEndQuickly) {
  std::string nested = "{";
  // With the outer pair this makes 2,001 balanced levels, so only the depth is unusual.
  for (int i = 0; i < 2000; ++i) nested += "{";
  for (int i = 0; i < 2000; ++i) nested += "}";
  nested += "}";
  std::string pushes = "{";
  // `dup` adds one value each time, so without a limit one input would grow to 200,001 values.
  for (int i = 0; i < 200000; ++i) pushes += "dup ";
  pushes += "}";
  std::string ifs = "{";
  // Builds `{true {true { ... 1 add} if} if}`. Each `true` has its `if`, so the program is well
  // formed, yet the table expects a refusal.
  for (int i = 0; i < 500; ++i) ifs += "true {";
  ifs += "1 add";
  for (int i = 0; i < 500; ++i) ifs += "} if";
  ifs += "}";
  std::string chain;
  struct TCase {
    const char* name;
    std::vector<documenttest::TPlainObject> objects;
    int inputs;
    // What `ParseAndEvaluate` has to return: false means object 3 is refused on reading.
    bool made;
  };
  std::vector<documenttest::TPlainObject> deep;
  // Objects 3 to 59 each hold the next one, and 59 refers to object 60, which is not in the
  // document. The chain therefore ends in a dead reference.
  for (int n = 3; n < 60; ++n)
    deep.push_back({n, "<< /FunctionType 3 /Domain [0 1] /Functions [" + std::to_string(n + 1) + " 0 R] /Encode [0 1] >>"});
  // The first row declares 1,000,000,000 one-byte samples over three bytes. Three sizes of
  // 2147483647 multiply to about 9.9e27, beyond 64 bits. Sixteen inputs of size 2 need 65,536
  // one-bit samples, which is exactly the 8,192 bytes supplied, so there the strain is the number
  // of inputs and not missing data. In the last row a negative base to the power 0.5 has no real
  // value, and the result must still be finite.
  const TCase cases[] = {
      {"a billion samples over a few bytes",
       {{3, Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [1000000000] /BitsPerSample 8", "abc")}}, 1, true},
      {"sizes whose product overflows",
       {{3, Stream("/FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /Size [2147483647 2147483647 2147483647] "
                   "/BitsPerSample 32", "abc")}},
       3, true},
      {"size zero and negative",
       {{3, Stream("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [0 -5] /BitsPerSample 8", "abc")}}, 2, true},
      {"sixteen inputs", {{3, Stream("/FunctionType 0 /Domain [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1] "
                                     "/Range [0 1] /Size [2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2] /BitsPerSample 1",
                                     std::string(8192, '\xAA'))}},
       16, true},
      {"bits per sample 0 and 64",
       {{3, Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 64", "abcdefghabcdefgh")}}, 1, true},
      {"a stitching function holding itself",
       {{3, "<< /FunctionType 3 /Domain [0 1] /Functions [3 0 R 3 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>"}}, 1, true},
      {"two stitching functions holding each other",
       {{3, "<< /FunctionType 3 /Domain [0 1] /Functions [4 0 R] /Encode [0 1] >>"},
        {4, "<< /FunctionType 3 /Domain [0 1] /Functions [3 0 R] /Encode [0 1] >>"}},
       1, true},
      {"stitching nested sixty deep", deep, 1, true},
      {"stitching bounds out of order and too many",
       {{3, "<< /FunctionType 3 /Domain [0 1] /Functions [4 0 R 4 0 R] /Bounds [0.9 0.1 0.5 0.7] /Encode [0] >>"},
        {4, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"}},
       1, true},
      {"a program nested 2,000 deep", {{3, Stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", nested)}}, 1, false},
      {"a program that pushes without end", {{3, Stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", pushes)}}, 1, true},
      {"five hundred nested ifs", {{3, Stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", ifs)}}, 1, false},
      {"a program with the wrong number of inputs",
       {{3, Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{add}")}}, 1, true},
      {"a thousand domain pairs",
       {{3, "<< /FunctionType 2 /Domain [" + [] { std::string s; for (int i = 0; i < 1000; ++i) s += "0 1 "; return s; }() +
                "] /N 1 >>"}},
       1, true},
      {"an exponent of a negative base", {{3, "<< /FunctionType 2 /Domain [-1 1] /C0 [0] /C1 [1] /N 0.5 >>"}}, 1, true},
  };
  for (const auto& c : cases) {
    // The checks inside `ParseAndEvaluate` do not know the row, so this puts its name into their
    // failure messages.
    SCOPED_TRACE(c.name);
    TDocument doc(c.objects);
    EXPECT_EQ(ParseAndEvaluate(doc, c.inputs), c.made);
  }
}

TEST_F(ColorHostile, ColourSpacesThatHoldThemselvesEnd) {
  std::vector<documenttest::TPlainObject> chain;
  // Objects 3 to 199 each use the next as their base; 199 names object 200, which does not exist.
  for (int n = 3; n < 200; ++n) chain.push_back({n, "[/Indexed " + std::to_string(n + 1) + " 0 R 0 <00>]"});
  std::string names = "[";
  for (int i = 0; i < 1000; ++i) names += "/C" + std::to_string(i) + " ";
  names += "]";
  const std::pair<const char*, std::vector<documenttest::TPlainObject>> cases[] = {
      {"an Indexed base that is itself", {{3, "[/Indexed 3 0 R 1 <0000>]"}}},
      {"Indexed bases two hundred deep", chain},
      {"an ICC alternate that is itself", {{3, "[/ICCBased 4 0 R]"}, {4, Stream("/N 3 /Alternate 3 0 R", "p")}}},
      {"a separation alternate that is itself", {{3, "[/Separation /S 3 0 R /Identity]"}}},
      {"a pattern over itself", {{3, "[/Pattern 3 0 R]"}}},
      {"an NChannel colorant that is itself",
       {{3, "[/DeviceN [/S] /DeviceGray 4 0 R << /Subtype /NChannel /Colorants << /S 3 0 R >> >>]"},
        {4, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"}}},
      {"a thousand colorants", {{3, "[/DeviceN " + names + " /DeviceGray 4 0 R]"}, {4, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"}}},
      {"a huge hival and no table", {{3, "[/Indexed /DeviceRGB 99999999999 4 0 R]"}, {4, "null"}}},
      {"a CalRGB dictionary reached through arrays of itself", {{3, "[/CalRGB 3 0 R]"}}},
  };
  for (const auto& [name, objects] : cases) {
    SCOPED_TRACE(name);
    TDocument doc(objects);
    TPDFRef<TPDFCustomColorSpace> space;
    try {
      space = doc.Space(3);
    } catch (const EPDFException&) {
      continue;
    }
    if (!space) continue;
    // At least one component is passed even when the space reports none. A negative count cast to
    // `size_t` would ask for an enormous vector.
    std::vector<double> components(size_t(std::max(space->ComponentCount(), 1)), 0.5);
    const TPDFColor color = space->Transform(TPDFColor::Create(std::span<const double>(components)));
    for (double v : color.FComponents) EXPECT_TRUE(std::isfinite(v));
  }
  // A resource that names itself.
  TDocument doc({{3, "<< /ColorSpace << /A /A /B /C /C /B >> >>"}});
  TPDFRef<TPDFResources> resources = doc.Repository()->GetResources(doc.Object(3));
  ASSERT_TRUE(resources);
  // `A` leads back to itself in one step, `B` in two by way of `C`. Both lookups have to give
  // null.
  EXPECT_FALSE(resources->GetColorSpace("A"));
  EXPECT_FALSE(resources->GetColorSpace("B"));
}

}  // namespace

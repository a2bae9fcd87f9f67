// PDF functions: the numeric cases of each type as tables, every sample
// size, stitching bounds, calculator programs through the function against
// ghostscript, and the predefined functions.

#include "pdf/render/pdf_functions.h"
#include "tests/color/color_support.h"
#include "tests/support/test_support.h"
#include "tests/support/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace pdf;
using colortest::OneObject;
using colortest::Stream;
using colortest::TDocument;

namespace {

// Holds no state. It registers the classes once, before any function is parsed, and each test
// makes its own documents.
class ColorFunctions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { colortest::RegisterClasses(); }
};

// Takes one value per function input and returns one per output; the tests evaluate through it so
// the tables can use brace lists.
std::vector<double> Eval(const TPDFCustomFunction* f, std::vector<double> in) {
  return f->CreateTransformedComponents(in);
}

// Makes binary sample data from values 0 to 255. Zero bytes are kept, which a string literal
// passed as a C string would not manage.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(char(v));
  return s;
}

// One row: the text of object 3, the input values, and one expected value per output, whose number
// is checked as well.
struct TEvalCase {
  const char* name;
  std::string body;
  std::vector<double> input;
  std::vector<double> expected;
};

TEST_F(ColorFunctions, TypesEvaluateAsThePdfRulesSay) {
  // With N 2 the result is C0 + x^2 (C1 - C0): 0.5 gives 0.25, and an input of 2 is first clipped
  // to 1.
  const std::string exp2 = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>";
  // Reversed Encode mirrors the input, so 0.25 reads at 0.75; reversed Decode mirrors the result
  // and also gives 0.75. The 2x2 table averages 0, 1, 1, 1 to 0.75 at its centre. With Domain [0
  // 9] and ten samples the input is the sample index, so 8 reads the first bit of the second byte.
  // Failed programs and short data yield each output's range minimum; with too few results, the
  // value left on the stack fills the last output.
  const TEvalCase cases[] = {
      {"exponential square", exp2, {0.5}, {0.25}},
      {"exponential input clipped to the domain", exp2, {2}, {1}},
      {"exponential defaults C0 0 C1 1", "<< /FunctionType 2 /Domain [0 1] /N 1 >>", {0.3}, {0.3}},
      {"exponential three outputs", "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 1 0.5] /N 1 >>",
       {0.5}, {0.5, 0.5, 0.25}},
      {"exponential clipped to the range",
       "<< /FunctionType 2 /Domain [0 1] /Range [0 0.5] /C0 [0] /C1 [1] /N 1 >>", {0.8}, {0.5}},
      {"sampled 8-bit", Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8", Bytes({0, 255})),
       {0.25}, {0.25}},
      {"sampled with Decode",
       Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Decode [1 0] /Size [2] /BitsPerSample 8", Bytes({0, 255})),
       {0.25}, {0.75}},
      {"sampled with Encode reversed",
       Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Encode [1 0] /Size [2] /BitsPerSample 8", Bytes({0, 255})),
       {0.25}, {0.75}},
      {"sampled bilinear 2x2",
       Stream("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8", Bytes({0, 255, 255, 255})),
       {0.5, 0.5}, {0.75}},
      {"sampled two outputs",
       Stream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [2] /BitsPerSample 8", Bytes({0, 255, 255, 0})),
       {0.5}, {0.5, 0.5}},
      // Ten 1-bit samples 1,0,1,1,0,0,1,0, 1,1 in two bytes (the last byte's high bits).
      {"sampled 1-bit sample 9", Stream("/FunctionType 0 /Domain [0 9] /Range [0 1] /Size [10] /BitsPerSample 1",
                                        Bytes({0xB2, 0xC0})),
       {8}, {1}},
      {"sampled 1-bit sample 2", Stream("/FunctionType 0 /Domain [0 9] /Range [0 1] /Size [10] /BitsPerSample 1",
                                        Bytes({0xB2, 0xC0})),
       {1}, {0}},
      {"sampled 1-bit sample 10", Stream("/FunctionType 0 /Domain [0 9] /Range [0 1] /Size [10] /BitsPerSample 1",
                                         Bytes({0xB2, 0xC0})),
       {9}, {1}},
      {"sampled data too short: range minimum",
       Stream("/FunctionType 0 /Domain [0 1] /Range [0.2 1] /Size [4] /BitsPerSample 8", Bytes({0, 255})), {0.5},
       {0.2}},
      {"calculator gray to CMYK recognised",
       Stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]",
              "{dup 0 mul exch dup 0 mul exch dup 0 mul exch 1 mul }"),
       {0.3}, {0, 0, 0, 0.3}},
      {"calculator sqrt computes", Stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{sqrt}"), {0.25}, {0.5}},
      {"calculator pop leaves nothing: range minimum",
       Stream("/FunctionType 4 /Domain [0 1] /Range [0.1 1]", "{pop}"), {0.5}, {0.1}},
      {"calculator type error: range minimum",
       Stream("/FunctionType 4 /Domain [0 1] /Range [0.1 1 0.2 1]", "{true add}"), {0.5}, {0.1, 0.2}},
      {"calculator too few values: the missing first",
       Stream("/FunctionType 4 /Domain [0 1] /Range [0.1 1 0 1]", "{}"), {0.5}, {0.1, 0.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDocument doc = OneObject(c.body);
    auto f = doc.Function(3);
    ASSERT_TRUE(f);
    const std::vector<double> out = Eval(f.Get(), c.input);
    // A fatal check, because the loop indexes both vectors by the same count.
    ASSERT_EQ(out.size(), c.expected.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-6) << i;
  }
}

TEST_F(ColorFunctions, SampledFunctionsTakeEverySampleSize) {
  // Size [3]: 0, max/2 (rounded down), max; 0.75 lies between the last two.
  for (int bits : {1, 2, 4, 8, 12, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    const uint64_t max = bits == 32 ? 0xFFFFFFFFull : (uint64_t(1) << bits) - 1;
    // With 4 bits these are 0, 7 and 15. With 1 bit the halved maximum is 0, so the samples are 0,
    // 0 and 1.
    const uint64_t samples[3] = {0, max / 2, max};
    // Pack three samples MSB first.
    std::string data((3 * bits + 7) / 8, '\0');
    // Counts bits across all samples, with no padding between them. At 12 bits the second sample
    // starts at bit 12, halfway through the second byte, and the 36 bits take five bytes.
    int bit = 0;
    for (uint64_t s : samples)
      for (int b = bits - 1; b >= 0; --b, ++bit)
        if ((s >> b) & 1) data[bit / 8] = char(uint8_t(data[bit / 8]) | (0x80 >> (bit % 8)));
    TDocument doc = OneObject(Stream("/FunctionType 0 /Domain [0 1] /Range [0 10] /Decode [0 10] /Size [3] "
                                     "/BitsPerSample " + std::to_string(bits), data));
    auto f = doc.Function(3);
    ASSERT_TRUE(f);
    // Decode [0 10] stretches the sample range to 0 to 10, so 4-bit samples give 10 * 7 / 15,
    // about 4.67, in the middle.
    const double mid = 10.0 * double(max / 2) / double(max);
    EXPECT_NEAR(Eval(f.Get(), {0})[0], 0, 1e-9);
    // Three samples cover the domain, so 0.5 lands exactly on the middle one and needs no
    // interpolation.
    EXPECT_NEAR(Eval(f.Get(), {0.5})[0], mid, 1e-9);
    // 0.75 maps to position 1.5, hence the mean of the last two samples.
    EXPECT_NEAR(Eval(f.Get(), {0.75})[0], (mid + 10) / 2, 1e-9);
    EXPECT_NEAR(Eval(f.Get(), {1})[0], 10, 1e-9);
    // Written back, the samples are the same bytes.
    auto* sampled = dynamic_cast<TPDFSampledFunction*>(f.Get());
    ASSERT_TRUE(sampled);
    TPDFRef<TPDFBase> written = sampled->Write(nullptr);
    // The cast that follows relies on the written object being a stream.
    ASSERT_EQ(written->GetObjectType(), otStream);
    const auto& raw = static_cast<TPDFStream*>(written.Get())->Data();
    // The comparison includes the unused low bits of the last byte, which were zero in the input
    // and have to be zero again.
    EXPECT_EQ(std::string(raw.begin(), raw.end()), data);
  }
}

TEST_F(ColorFunctions, StitchingPicksThePartOfEachBound) {
  // Part 0: 0 .. 1 ramp; part 1: constant 0.9; part 2: constant 0.2.
  TDocument doc({{3, "<< /FunctionType 3 /Domain [0 1] /Functions [4 0 R 5 0 R 6 0 R] /Bounds [0.5 0.75] "
                     "/Encode [0 1 0 1 0 1] >>"},
                 {4, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"},
                 {5, "<< /FunctionType 2 /Domain [0 1] /C0 [0.9] /C1 [0.9] /N 1 >>"},
                 {6, "<< /FunctionType 2 /Domain [0 1] /C0 [0.2] /C1 [0.2] /N 1 >>"}});
  auto f = doc.Function(3);
  ASSERT_TRUE(f);
  // A bound belongs to the part on its right: 0.5 gives 0.9 and 0.75 gives 0.2. Within part 0 the
  // input is stretched from 0..0.5 to 0..1, so 0.25 gives 0.5. Inputs outside the domain are
  // clipped first: 7 counts as 1 and -3 as 0.
  const std::pair<double, double> cases[] = {{0, 0}, {0.25, 0.5}, {0.4999, 0.9998}, {0.5, 0.9}, {0.74, 0.9},
                                             {0.75, 0.2}, {1, 0.2}, {7, 0.2}, {-3, 0}};
  for (const auto& [x, y] : cases) EXPECT_NEAR(Eval(f.Get(), {x})[0], y, 1e-6) << x;
}

// The first part has one output, the second two. The refusal comes while reading, before anything
// is evaluated.
TEST_F(ColorFunctions, StitchingPartsOfAnotherOutputCountAreRefused) {
  TDocument doc({{3, "<< /FunctionType 3 /Domain [0 1] /Functions [4 0 R 5 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>"},
                 {4, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"},
                 {5, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 >>"}});
  EXPECT_THROW(doc.Function(3), EPDFException);
}

TEST_F(ColorFunctions, StructuralErrorsAbortReading) {
  const char* bodies[] = {
      "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>",                // no N
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 1] /C1 [1] /N 1 >>",         // C0, C1 of different lengths... C1 dropped
      "<< /FunctionType 4 /Domain [0 1] /Length 5 >>\nstream\n{add}\nendstream",  // no Range
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    // Opening the document stays outside the EXPECT_THROW: it has to succeed, and the error
    // appears only when the function is asked for.
    TDocument doc = OneObject(body);
    EXPECT_THROW(doc.Function(3), EPDFAbortException);
  }
  // A sampled function without BitsPerSample.
  TDocument sampled = OneObject(Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2]", Bytes({0, 255})));
  EXPECT_THROW(sampled.Function(3), EPDFAbortException);
}

// An unknown function type, a number and an unknown name give null without an exception, unlike
// the known types with missing entries in the test above.
TEST_F(ColorFunctions, PredefinedAndUnknownFunctions) {
  TDocument doc({{3, "/Identity"}, {4, "<< /FunctionType 7 /Domain [0 1] >>"}, {5, "42"}, {6, "/Other"}});
  auto identity = doc.Function(3);
  ASSERT_TRUE(identity);
  // Identity accepts any number of inputs and has no domain, so 2 and -1 come back untouched.
  EXPECT_EQ(Eval(identity.Get(), {2, -1}), (std::vector<double>{2, -1}));  // not clipped
  EXPECT_FALSE(doc.Function(4));
  EXPECT_FALSE(doc.Function(5));
  EXPECT_FALSE(doc.Function(6));
}

// The functions come from separate documents, so equality has to rest on their content and not on
// object identity. The third differs in a single sample byte, 254 instead of 255.
TEST_F(ColorFunctions, SameFunctionsCompareEqual) {
  const std::string body = Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8", Bytes({0, 255}));
  TDocument a = OneObject(body), b = OneObject(body);
  TDocument c = OneObject(Stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8", Bytes({0, 254})));
  EXPECT_TRUE(a.Function(3)->IsSame(b.Function(3).Get()));
  EXPECT_FALSE(a.Function(3)->IsSame(c.Function(3).Get()));
}

// The value ghostscript leaves for the program run on the inputs, each
// output clipped like the function's range [-1000 1000].
std::vector<double> Ghostscript(const std::string& inputs, const std::string& program, int outputs) {
  // The program's braces make it a procedure that exec runs on the pushed inputs. Collecting the
  // results in an array prints them from the bottom of the stack upwards, the order in which a PDF
  // function numbers its outputs.
  const std::string code = inputs + " " + program + " exec " + std::to_string(outputs) + " array astore {==} forall";
  // Quiet mode keeps the start-up text out of the output, which is read as numbers only, and batch
  // mode makes the process exit instead of waiting at its prompt.
  auto result = orvotest::Run("gs", {"-dNODISPLAY", "-dQUIET", "-dNOPAUSE", "-dBATCH", "-dNOSAFER", "-c",
                                     QString::fromStdString(code)});
  std::vector<double> values;
  std::istringstream in(result.out);
  std::string token;
  while (in >> token) {
    const auto value = orvotest::ParseNumber(token);
    // A token that is no number is usually part of an error message. The empty result then stops
    // the caller at its size check.
    if (!value) {
      ADD_FAILURE() << "ghostscript printed " << result.out << result.err;
      return {};
    }
    values.push_back(*value);
  }
  return values;
}

TEST_F(ColorFunctions, CalculatorFunctionsEqualGhostscript) {
  if (!orvotest::HaveTool("gs")) GTEST_SKIP() << "ghostscript (gs) is not installed";
  struct TCase {
    const char* inputs;
    const char* program;
    int outputs;
  };
  // The last column is the number of values the program leaves on the stack. Two traces: 0.3 takes
  // the first branch and gives 0.6; 0.6 0.1 0.3 average to a third, times 100 rounded is 33, and
  // 33 mod 7 is 5.
  const TCase cases[] = {
      {"0.3", "{dup 0.5 le {2 mul} {1 exch sub 2 mul} ifelse}", 1},
      {"0.25 0.75", "{360 mul sin 2 div exch 360 mul sin 2 div add}", 1},
      {"0.4", "{dup 0.25 lt {pop 0 0 1} {dup 0.75 lt {0.5 sub abs 2 mul dup 1 exch sub 0} {pop 1 0 0} ifelse} ifelse}", 3},
      {"0.6 0.1 0.3", "{3 copy add add 3 div 4 1 roll pop pop pop 100 mul round cvi 7 mod}", 1},
      {"0.8", "{dup 2 exp exch 0.5 exp 2 copy atan 3 1 roll 10 mul floor exch 10 mul ceiling}", 3},
      {"0.7 0.2", "{2 copy gt {exch} if pop dup mul 1 exch sub sqrt}", 1},
      {"0.5", "{100 mul cvi dup 3 idiv exch 7 mod 2 bitshift xor 1 add dup ln exch log}", 2},
      {"0.9 0.1", "{2 copy sub abs 0.5 ge {1} {0} ifelse 3 1 roll neg exch truncate}", 3},
      {"0.35", "{1 exch sub dup dup 2 index cos exch 0 eq 1 0 ne and {1} {0} ifelse}", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    // Inputs as the domain, one range per output.
    std::istringstream parse(c.inputs);
    // The same text feeds both sides: as numbers here and as PostScript tokens for ghostscript.
    std::vector<double> inputs;
    double v;
    while (parse >> v) inputs.push_back(v);
    std::string domain, range;
    // All inputs lie within 0 to 1, so the domain does not clip them; the wide range below
    // likewise keeps clipping out of the comparison.
    for (size_t i = 0; i < inputs.size(); ++i) domain += "0 1 ";
    for (int i = 0; i < c.outputs; ++i) range += "-1000 1000 ";
    TDocument doc = OneObject(Stream("/FunctionType 4 /Domain [" + domain + "] /Range [" + range + "]", c.program));
    auto f = doc.Function(3);
    ASSERT_TRUE(f);
    const std::vector<double> ours = Eval(f.Get(), inputs);
    const std::vector<double> theirs = Ghostscript(c.inputs, c.program, c.outputs);
    // Checked before our own count, so a failed ghostscript run ends the test here.
    ASSERT_EQ(theirs.size(), size_t(c.outputs));
    ASSERT_EQ(ours.size(), theirs.size());
    // PostScript reals have single precision and are printed with few digits, hence the wider
    // tolerance than in the tables above.
    for (size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i], theirs[i], 1e-4) << i;
  }
}

}  // namespace

namespace {

TEST_F(ColorFunctions, WrittenFunctionsReadBackTheSame) {
  // One body for each function type. The sampled one has 2 x 3 samples of 4 bits, exactly three
  // bytes, and the stitching one holds its parts directly in the array.
  const std::string bodies[] = {
      "<< /FunctionType 2 /Domain [0 1] /Range [0 1 0 1] /C0 [0.1 0.2] /C1 [0.9 0.3] /N 1.5 >>",
      Stream("/FunctionType 0 /Domain [0 1 0 2] /Range [0 1] /Size [2 3] /BitsPerSample 4 /Encode [0 1 0 2] "
             "/Decode [0.5 1]", Bytes({0x12, 0x34, 0x56})),
      Stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1]", "{dup mul 1 exch sub dup}"),
      "<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 "
      "/Domain [0 1] /C0 [1] /C1 [0] /N 2 >>] /Bounds [0.4] /Encode [0 1 1 0] >>",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    TDocument doc = OneObject(body);
    auto f = doc.Function(3);
    ASSERT_TRUE(f);
    TPDFRef<TPDFBase> written = f->Write(nullptr);
    // Parsed without a repository, so the written object has to be complete in itself, with no
    // reference left to look up.
    auto again = TPDFCustomFunction::Parse(nullptr, written.Get());
    ASSERT_TRUE(again);
    EXPECT_TRUE(f->IsSame(again.Get()));
    // 0.4 is the bound of the stitching function, where the result jumps from 1 to 0; a bound
    // written with a rounding error could change the part chosen there.
    for (double x : {0.0, 0.2, 0.4, 0.7, 1.0}) {
      // Gives every input the same value; the sampled function has two.
      const std::vector<double> in(f->Domain().size(), x);
      // Compared without tolerance, so writing must not lose digits of any parameter.
      EXPECT_EQ(Eval(f.Get(), in), Eval(again.Get(), in)) << x;
    }
  }
}

}  // namespace

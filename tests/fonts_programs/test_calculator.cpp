// Calculator functions: every operator and mixed programs against
// ghostscript ("gs -dNODISPLAY -q -c") on the same procedure, the calling form
// of a function, and evaluation from several threads.

#include "fonts/calculator.h"
#include "pdf/core/pdf_number_text.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <sstream>
#include <thread>

using namespace pdf;

namespace {

// One case: the operands as constants, bottom of the stack first, and the procedure with its
// braces. "5 3" with "{sub}" therefore means 5 minus 3. Empty inputs start the procedure on an
// empty stack.
struct TCase {
  const char* inputs;
  const char* procedure;
};

// Every operator of the set, each kind of operand, and the errors.
const TCase kCases[] = {
    {"3 4", "{add}"}, {"3 4.5", "{add}"}, 
    {"5 3", "{sub}"}, {"5.5 3", "{sub}"}, {"2 3", "{mul}"}, {"2.5 2", "{mul}"},
    {"7 2", "{div}"}, {"6 3", "{div}"}, {"1 0", "{div}"}, {"7 2", "{idiv}"},
    {"-7 2", "{idiv}"}, {"1 0", "{idiv}"}, {"7.0 2", "{idiv}"}, {"7 -2", "{mod}"}, {"-7 2", "{mod}"},
    {"7 0", "{mod}"}, {"-3", "{abs}"}, {"-3.5", "{abs}"}, {"3", "{neg}"},
    {"2.5", "{neg}"}, {"3.2", "{ceiling}"}, {"-3.2", "{ceiling}"}, {"3", "{ceiling}"},
    {"3.7", "{floor}"}, {"-3.7", "{floor}"}, {"2.5", "{round}"}, {"-2.5", "{round}"}, {"3.49", "{round}"},
    {"4", "{round}"}, {"3.7", "{truncate}"}, {"-3.7", "{truncate}"}, {"3.7", "{cvi}"}, {"-3.7", "{cvi}"},
    {"3", "{cvr}"}, {"16", "{sqrt}"}, {"2", "{sqrt}"}, {"-1", "{sqrt}"}, {"30", "{sin}"},
    {"390", "{sin}"}, {"-90", "{sin}"}, {"60", "{cos}"}, {"180", "{cos}"}, {"1 1", "{atan}"}, {"-1 0", "{atan}"},
    {"0 -1", "{atan}"}, {"1 -1", "{atan}"}, {"0 0", "{atan}"}, {"2 10", "{exp}"}, {"2 0.5", "{exp}"},
    {"4 -1", "{exp}"}, {"-8 0.5", "{exp}"}, {"10", "{ln}"}, {"0", "{ln}"}, {"100", "{log}"}, {"0.5", "{log}"},
    {"true false", "{and}"}, {"true true", "{and}"}, {"12 10", "{and}"}, {"12 10", "{or}"}, {"false false", "{or}"},
    {"12 10", "{xor}"}, {"true false", "{xor}"}, {"1 true", "{and}"}, {"true", "{not}"}, {"5", "{not}"},
    {"1.5", "{not}"}, {"1 3", "{bitshift}"}, {"16 -2", "{bitshift}"}, {"3 3", "{eq}"}, {"3 3.0", "{eq}"}, {"true true", "{eq}"}, {"true 1", "{eq}"},
    {"3 4", "{ne}"}, {"3 4", "{ge}"}, {"4 4", "{ge}"}, {"3 4", "{gt}"}, {"3.5 3", "{gt}"}, {"3 4", "{le}"},
    {"4 4.0", "{le}"}, {"3 4", "{lt}"}, {"true 4", "{lt}"}, {"", "{true false}"}, {"", "{true {1} if}"},
    {"", "{false {1} if}"}, {"", "{true {1} {2} ifelse}"}, {"", "{false {1} {2} ifelse}"}, {"", "{1 {2} if}"},
    {"1 2 3", "{2 copy}"}, {"1 2 3", "{0 copy}"}, {"1 2", "{5 copy}"}, {"1 2", "{dup}"}, {"1 2", "{exch}"},
    {"1 2 3", "{1 index}"}, {"1 2 3", "{0 index}"}, {"1 2 3", "{3 index}"}, {"1 2", "{pop}"}, {"", "{pop}"},
    {"1 2 3", "{3 1 roll}"}, {"1 2 3", "{3 -1 roll}"}, {"1 2 3 4 5", "{5 2 roll}"}, {"1 2 3", "{3 7 roll}"},
    {"1 2 3", "{0 1 roll}"}, {"1 2", "{3 1 roll}"}, {"", "{}"},
    // Mixed programs as PDF files hold them.
    {"0.25 0.75", "{360 mul sin 2 div exch 360 mul sin 2 div add}"},
    {"0.3", "{dup 0.5 le {2 mul} {1 exch sub 2 mul} ifelse}"},
    {"0.2 0.9", "{2 copy gt {exch} if pop dup mul 1 exch sub sqrt}"},
    {"0.4", "{dup 0.25 lt {pop 0 0 1} {dup 0.75 lt {0.5 sub abs 2 mul dup 1 exch sub 0} {pop 1 0 0} ifelse} ifelse}"},
    {"0.6 0.1 0.3", "{3 copy add add 3 div 4 1 roll pop pop pop 100 mul round cvi 7 mod}"},
    {"12 5", "{2 copy idiv 3 1 roll mod 4 bitshift or}"},
    {"1.5", "{cvi 3 eq 7 8 lt and not}"},
    {"0.5", "{sin}"},
};

// Writes one value so that its kind shows: reals get an "r" prefix, integers none. "3 4 add" thus
// gives "7" and "3 4.5 add" gives "r7.5", and a result of the right value but the wrong kind does
// not pass. Reals carry nine significant digits.
std::string Format(const TPDFCalculatorValue& v) {
  switch (v.Type) {
    // Booleans are held in the Integer member, zero meaning false.
    case TPDFCalculatorValue::cvBoolean: return v.Integer ? "true" : "false";
    case TPDFCalculatorValue::cvInteger: return std::to_string(v.Integer);
    case TPDFCalculatorValue::cvReal: return "r" + PDFFormatGeneral(v.Real, 9);
    default: return "proc";
  }
}

// Our result: the stack bottom first, or "ERROR".
std::string Ours(const TCase& c) {
  QString error;
  auto program = TPDFCalculatorProgram::Parse(c.procedure, &error);
  // Parse and input failures get texts of their own, so neither can match the "ERROR" that stands
  // for a failure while running.
  if (!program) return "PARSE " + error.toStdString();
  // The inputs are read as a calculator procedure of constants.
  auto inputs = TPDFCalculatorProgram::Parse(std::string("{") + c.inputs + "}");
  std::vector<TPDFCalculatorValue> stack;
  // Running "{3 4}" leaves 3 and 4 on the stack, and the tested program then continues on that
  // same stack.
  if (!inputs || !inputs->Run(stack)) return "INPUT";
  if (!program->Run(stack)) return "ERROR";
  std::string s;
  for (const TPDFCalculatorValue& v : stack) s += (s.empty() ? "" : " ") + Format(v);
  return s;
}

// ghostscript's pstack lines (top first) turned into the same form.
std::string FromGhostscript(const std::vector<std::string>& lines) {
  // A failed case is reduced to this one word; which PostScript error was raised is not compared.
  if (!lines.empty() && lines[0] == "ERROR") return "ERROR";
  std::string s;
  // Reads backwards to put the bottom first: the lines "2", "1" become "1 2".
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string& t = *it;
    std::string v;
    // Booleans must be tested before reals, because "true" and "false" both contain the "e" that
    // marks an exponent below.
    if (t == "true" || t == "false") v = t;
    else if (t.find_first_of(".e") != std::string::npos) {
      double d = 0;
      // Uses the same formatter as Format, so both sides spell reals alike. Text that is no number
      // becomes "BAD ...", which shows up in the failure message.
      v = PDFParseDouble(t, d) ? "r" + PDFFormatGeneral(d, 9) : "BAD " + t;
    } else v = t;
    s += (s.empty() ? "" : " ") + v;
  }
  return s;
}

// Equal kinds and values; reals within ghostscript's single precision.
bool SameStack(const std::string& ours, const std::string& gs) {
  std::istringstream a(ours), b(gs);
  std::string x, y;
  while (true) {
    // Both sides are read before either is judged, so a longer stack on one side is a mismatch and
    // two empty stacks are equal.
    const bool ha = bool(a >> x), hb = bool(b >> y);
    if (ha != hb) return false;
    if (!ha) return true;
    // Only two reals get a tolerance. A real against an integer, such as "r3" and "3", falls
    // through to the exact comparison and fails.
    if (x[0] == 'r' && y[0] == 'r') {
      double p = 0, q = 0;
      if (!PDFParseDouble(std::string_view(x).substr(1), p) || !PDFParseDouble(std::string_view(y).substr(1), q))
        return false;
      // The tolerance is absolute up to magnitude 1 and relative above it: 1e-5 for 0.5, but 1e-3
      // for 100.
      if (std::fabs(p - q) > 1e-5 * std::max(1.0, std::fabs(q))) return false;
    } else if (x != y) {
      return false;
    }
  }
}

}  // namespace

TEST(CalculatorFunction, EveryOperatorAndMixedProgramsEqualGhostscript) {
  if (!orvotest::HaveTool("gs")) GTEST_SKIP() << "ghostscript (gs) is not installed";
  // One ghostscript run for all cases, each under "stopped".
  std::string script;
  // The first case becomes "clear {3 4 {add} exec} stopped ...". The exec is needed because inner
  // braces only push a procedure. The clear drops whatever the case before left, including the
  // operands of a failed operator.
  for (size_t i = 0; i < std::size(kCases); ++i)
    script += "(#CASE) = clear {" + std::string(kCases[i].inputs) + " " + kCases[i].procedure +
              " exec} stopped {(ERROR) =} {pstack} ifelse\n";
  // The last marker opens an extra, empty block, which shows that ghostscript got through the
  // whole script.
  script += "(#CASE) = quit\n";
  orvotest::TempDir dir;
  const auto file = dir.Path() / "cases.ps";
  orvotest::WriteFileBytes(file, script);
  const orvotest::ProcessResult r =
      orvotest::Run(QStringLiteral("gs"), {"-dNODISPLAY", "-q", "-dBATCH", "-dNOPAUSE", QString::fromStdString(file.string())});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::vector<std::string>> blocks;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    // Each marker opens a block even when nothing follows, so a case that ends with an empty
    // stack, such as "{}", keeps its place. Output before the first marker is ignored.
    if (line == "#CASE") {
      blocks.emplace_back();
      continue;
    }
    if (!blocks.empty() && !line.empty()) blocks.back().push_back(line);
  }
  // Blocks are matched to cases by index, so a missing or additional marker must stop the test
  // here.
  ASSERT_EQ(blocks.size(), std::size(kCases) + 1);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const std::string ours = Ours(kCases[i]);
    const std::string gs = FromGhostscript(blocks[i]);
    EXPECT_TRUE(SameStack(ours, gs)) << kCases[i].inputs << " " << kCases[i].procedure << ": ours " << ours
                                     << ", gs " << gs;
  }
}

// Integers are 32 bits, as in PDF; ghostscript's are 64, so these cases are
// checked against the PostScript rules here: a result beyond 32 bits is a real.
TEST(CalculatorFunction, IntegersBeyond32BitsBecomeReals) {
  // 65536 times 65536 is 4294967296, printed with nine digits as 4.2949673e+09 once the trailing
  // zero is gone. Two operators do not widen: cvi fails on 3e10, and bitshift stays within 32
  // bits, so 1 shifted by 31 sets the sign bit and by 32 gives 0.
  const TCase cases[] = {{"2147483647 1", "{add}"}, {"-2147483648 -1", "{add}"}, {"-2147483648 1", "{sub}"},
                         {"65536 65536", "{mul}"}, {"-2147483648", "{abs}"}, {"-2147483648", "{neg}"},
                         {"3e10", "{cvi}"}, {"1 31", "{bitshift}"}, {"1 32", "{bitshift}"}};
  const char* expected[] = {"r2.14748365e+09", "r-2.14748365e+09", "r-2.14748365e+09", "r4.2949673e+09",
                            "r2.14748365e+09", "r2.14748365e+09", "ERROR", "-2147483648", "0"};
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Ours(cases[i]), expected[i]) << cases[i].procedure;
}

TEST(CalculatorFunction, ParsesOnlyCalculatorProcedures) {
  // White space and a % comment may surround the procedure, and procedures may nest.
  for (const char* code : {"{1 2 add}", " %c\n{ 1 2 add } ", "{{1} pop}"})
    EXPECT_TRUE(TPDFCalculatorProgram::Parse(code)) << code;
  // Refused are missing braces, a second procedure after the first, empty text, names, strings,
  // arrays, and PostScript operators outside the set.
  for (const char* code : {"1 2 add", "{1 2 add} {3}", "{1 def}", "{/a}", "{(s)}", "{[1]}", "", "{1 2 cleartomark}"})
    EXPECT_FALSE(TPDFCalculatorProgram::Parse(code)) << code;
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "{";
  EXPECT_FALSE(TPDFCalculatorProgram::Parse(deep));
  // Adding or removing an operator changes this count; kCases should then change with it.
  EXPECT_EQ(TPDFCalculatorProgram::OperatorNames().size(), 42u);
}

TEST(CalculatorFunction, EvaluatesInputsToOutputs) {
  auto program = TPDFCalculatorProgram::Parse("{dup mul exch 2 mul}");
  ASSERT_TRUE(program);
  const double inputs[] = {0.5, 3};
  double outputs[2] = {};
  // From 0.5 3, "dup mul" gives 0.5 9, exch gives 9 0.5 and "2 mul" gives 9 1. Outputs are filled
  // from the bottom of the stack.
  ASSERT_TRUE(program->Evaluate(inputs, outputs));
  EXPECT_DOUBLE_EQ(outputs[0], 9.0);
  EXPECT_DOUBLE_EQ(outputs[1], 1.0);
  double three[3];
  EXPECT_FALSE(program->Evaluate(inputs, three));  // too few results
  auto boolean = TPDFCalculatorProgram::Parse("{0 gt}");
  double one[1];
  EXPECT_FALSE(boolean->Evaluate(inputs, one));  // a boolean is no output
}

TEST(CalculatorFunction, BoundsStackAndOperations) {
  std::string many = "{";
  // 101 constants still parse; the stack limit is applied when the program runs.
  for (int i = 0; i < 101; ++i) many += "1 ";
  many += "}";
  auto program = TPDFCalculatorProgram::Parse(many);
  ASSERT_TRUE(program);
  std::vector<TPDFCalculatorValue> stack;
  QString error;
  EXPECT_FALSE(program->Run(stack, TPDFCalculatorProgram::DefaultMaxOperations, &error));
  EXPECT_EQ(error, QStringLiteral("stackoverflow"));
  // Four dups make five values, then each copy doubles them: 10, 20, 40, 80, 160. A short program
  // can thus pass the limit, so copy has to be checked too.
  auto doubling = TPDFCalculatorProgram::Parse("{1 dup dup dup dup 5 copy 10 copy 20 copy 40 copy 80 copy}");
  stack.clear();
  EXPECT_FALSE(doubling->Run(stack));
  auto longer = TPDFCalculatorProgram::Parse("{1 2 add 3 add 4 add}");
  stack.clear();
  // The program has four constants and three adds, so a limit of 3 stops it partway, with values
  // already computed.
  EXPECT_FALSE(longer->Run(stack, 3, &error));
  EXPECT_EQ(error, QStringLiteral("operation limit"));
  EXPECT_TRUE(stack.empty());  // a failed run leaves the stack as it stood
}

// The threads share one parsed program and each passes its own arrays, so Evaluate must not keep
// working values in the program.
TEST(CalculatorFunction, OneProgramServesManyThreads) {
  auto program = TPDFCalculatorProgram::Parse("{360 mul sin 2 div exch 360 mul cos 2 div add}");
  ASSERT_TRUE(program);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) {
        // x runs through 0 to 0.99 while y is fixed per thread at 0, 0.25, 0.5 or 0.75, so threads
        // mixing up their values would give wrong sums.
        const double x = (i % 100) / 100.0, y = t / 4.0;
        const double in[] = {x, y};
        double out[1];
        // PostScript angles are in degrees, so 360 mul matches 2 pi here. The sine takes y because
        // y is on top: x = y = 0.25 gives sin 90 / 2 + cos 90 / 2 = 0.5.
        const double expected = std::sin(y * 2 * M_PI) / 2 + std::cos(x * 2 * M_PI) / 2;
        if (!program->Evaluate(in, out) || std::fabs(out[0] - expected) > 1e-9) ++wrong;
      }
    });
  // The threads use locals of this test by reference, so all must end before the count is read and
  // the test returns.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

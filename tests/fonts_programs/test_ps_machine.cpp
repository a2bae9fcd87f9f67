// The PostScript tokenizer, interpreter and the operators of the Type 1 machine.

#include "fonts/ps_machine.h"
#include "pdf/core/pdf_number_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace pdf;

namespace {

// The tokenizer runs alone here and nothing is executed, so operators come back as objects in the
// list. The iterator pair copies the whole string, zero bytes included.
TPDFReferencedObjects Tokenize(const std::string& text) {
  TPDFRef<TPDFPostScriptFileParser> parser(new TPDFPostScriptFileParser(std::vector<uint8_t>(text.begin(), text.end())));
  return parser->ReadObjects();
}

// A compact description of an object: i:3 r:1.5 b:true n:/name s:(text)
// o:add (operator) u:NAME (unknown name) c:comment a[...] m (mark) d (dict).
std::string Describe(const TPDFReferencedObject* o) {
  // The first cast that matches decides the tag, so a type that is also one of the later ones has
  // to be tested before it.
  if (!o) return "nil";
  if (auto* i = dynamic_cast<const TPDFInteger*>(o)) return "i:" + std::to_string(i->Value());
  if (auto* r = dynamic_cast<const TPDFNumericObject*>(o)) {
    // Six significant digits shorten large values: 3000000000 prints as r:3e+09 and -2147483648 as
    // r:-2.14748e+09.
    return "r:" + PDFFormatGeneral(r->NumberValue(), 6);
  }
  if (auto* b = dynamic_cast<const TPDFBoolean*>(o)) return std::string("b:") + (b->Value() ? "true" : "false");
  if (dynamic_cast<const TPDFNull*>(o)) return "null";
  if (auto* n = dynamic_cast<const TPDFName*>(o)) return "n:/" + n->Value();
  // The tag x: marks an operator name held as data: [1 add /x] gives x:add inside the array, while
  // a bare add gives o:add.
  if (auto* e = dynamic_cast<const TPDFPostScriptOperatorName*>(o)) return "x:" + e->Value();
  if (auto* s = dynamic_cast<const TPDFString*>(o)) return "s:(" + s->Value() + ")";
  if (auto* c = dynamic_cast<const TPDFPostScriptComment*>(o)) return "c:" + c->Text();
  if (auto* u = dynamic_cast<const TPDFPostScriptGetDictionaryElementOperator*>(o)) return "u:" + u->Key();
  if (auto* op = dynamic_cast<const TPDFPostScriptOperator*>(o)) return "o:" + op->GetName();
  if (auto* a = dynamic_cast<const TPDFArray*>(o)) {
    std::string s = "a[";
    for (int32_t k = 0; k < a->Count(); ++k) s += (k ? " " : "") + Describe(a->GetElement(k));
    return s + "]";
  }
  if (dynamic_cast<const TPDFPostScriptMark*>(o)) return "m";
  if (dynamic_cast<const TPDFPostScriptDictionary*>(o)) return "d";
  return "?";
}

// Describe gives no empty text, so s is empty just before the first object and the separator comes
// out right. An empty list gives an empty string.
std::string DescribeList(const TPDFReferencedObjects& list) {
  std::string s;
  for (const auto& o : list) s += (s.empty() ? "" : " ") + Describe(o.Get());
  return s;
}

// Reads from At(0), the bottom, upwards without popping, so the last item in the text is the top
// of the stack.
std::string StackOf(TPDFPostScriptInterpreter& in) {
  std::string s;
  for (int32_t i = 0; i < in.Stack().Count(); ++i) s += (s.empty() ? "" : " ") + Describe(in.Stack().At(i));
  return s;
}

// Tokenizes the whole text first and runs the objects under default limits. The pushed dictionary
// gives def a place to write, and hold keeps a reference to it during the run.
std::string RunProgram(const std::string& text) {
  TPDFPostScriptInterpreter in;
  TPDFPostScriptDictionary* dict = new TPDFPostScriptDictionary();
  TPDFRef<TPDFReferencedObject> hold(dict);
  in.DictionaryStack().Push(dict);
  in.Execute(Tokenize(text));
  return StackOf(in);
}

}  // namespace

// A radix number needs digits that fit its base: 16#FF is 15*16+15 = 255, but in 8#9 the 9 is no
// octal digit, so 0 and 9 come out separately. An integer beyond 32 bits becomes a real, a comma
// counts as a decimal point, names are case-sensitive, and an unmatched closing bracket or brace
// ends the list.
TEST(PostScriptTokenizer, TurnsBytesIntoObjects) {
  const struct {
    const char* input;
    const char* objects;
  } cases[] = {
      {"3 4 add", "i:3 i:4 o:add"},
      {"/add ADD Add", "n:/add u:ADD u:Add"},
      {"16#FF 2#101 8#17", "i:255 i:5 i:15"},
      {"8#9", "i:0 i:9"},
      {"10#5", "i:0 i:5"},
      {"-| -5 1,5 .5 -.5e1 1E2", "o:-| i:-5 r:1.5 r:0.5 r:-5 r:100"},
      {"12abc 3000000000", "u:12abc r:3e+09"},
      {"{1 {2} 3} 4", "a[i:1 a[i:2] i:3] i:4"},
      {"[1 add /x]", "a[i:1 x:add n:/x]"},
      {"% a comment\n5", "c: a comment i:5"},
      {"(a\\)b(c)\\101) true null", "s:(a)b(c)A) b:true null"},
      {"<3F41> x>y", "u:<3F41> u:x> u:y"},
      {"1 ] 2", "i:1"},
      {"1 } 2", "i:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeList(Tokenize(c.input)), c.objects) << c.input;
}

TEST(PostScriptTokenizer, ReadStringTakesRawBytesAfterOneSeparator) {
  const std::string text = "RD \x01\x02 } x";
  TPDFRef<TPDFPostScriptFileParser> parser(new TPDFPostScriptFileParser(std::vector<uint8_t>(text.begin(), text.end())));
  ASSERT_EQ(Describe(parser->ReadNextObject().Get()), "o:RD");
  // The space after RD is the separator and is dropped; the four bytes are then 01, 02, a space
  // and the brace, which is data here and closes nothing.
  const std::vector<uint8_t> bytes = parser->ReadString(4);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("\x01\x02 }"));
  EXPECT_EQ(Describe(parser->ReadNextObject().Get()), "u:x");
  // The x was the last byte, so a request for ten more gives an empty result and no exception.
  EXPECT_EQ(parser->ReadString(10).size(), 0u);
}

// The tag matters as much as the value: add, mul and abs give reals even for integers, while sub
// of two integers stays an integer. Adding 1 to 2147483647 wraps to -2147483648 before it becomes
// a real. A for loop with step 0 runs no round, and a positive roll moves the top item down: a b c
// becomes c a b.
TEST(PostScriptOperators, GiveTheResultsOfTheTable) {
  const struct {
    const char* program;
    const char* stack;
  } cases[] = {
      {"1 2 add", "r:3"},
      {"5 3 sub", "i:2"},
      {"5 3.5 sub", "r:1.5"},
      {"2 3 mul", "r:6"},
      {"1 2 div", "r:0.5"},
      {"2147483647 1 add", "r:-2.14748e+09"},
      {"-3 abs", "r:3"},
      {"2 10 exp", "r:1024"},
      {"1 1 3 {} for", "i:1 i:2 i:3"},
      {"1 0.5 2 {} for", "r:1 r:1.5 r:2"},
      {"1 0 3 {} for", ""},
      {"3 -1 1 {} for", "i:3 i:2 i:1"},
      {"true {1} {2} ifelse", "i:1"},
      {"false {1} 7 ifelse", ""},
      {"true {5} if false {6} if", "i:5"},
      {"5 not true not", "i:-6 b:false"},
      {"1.5 cvi -1.5 cvi 3 cvr", "r:1 r:-1 r:3"},
      {"/a /b /c 3 1 roll", "n:/c n:/a n:/b"},
      {"/a /b /c 3 -1 roll", "n:/b n:/c n:/a"},
      {"/a /b /c 3 0 roll", "n:/a n:/b n:/c"},
      {"/a /b 0 0 roll", "n:/a n:/b"},
      {"1 2 2 copy", "i:1 i:2 i:1 i:2"},
      {"1 2 3 1 index", "i:1 i:2 i:3 i:2"},
      {"1 2 exch pop dup", "i:2 i:2"},
      {"mark cleartomark", "m"},
      {"sin", ""},
      {"0.5 sin", "r:0.5"},
      {"3 4 lt 3 4 ge 4 4 le 5 4 gt", "b:true b:false b:true b:true"},
      {"{1 2 add} exec", "r:3"},
      {"2 array", "a[i:0 i:0]"},
      {"1 dict /k known", "b:false"},
      {"5 dict begin /k 1 def /k 2 def currentdict /k get end", "i:2"},
      {"5 dict dup /k 1 put dup /k 2 put /k get", "i:2"},
      {"5 dict dup /k 1 put /k known", "b:true"},
      {"2 array dup 1 /x put", "a[i:0 n:/x]"},
      {"currentfile", ""},
      {"1 2 eexec readonly noaccess executeonly", "i:1 i:2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    std::string got;
    // The assignment sits inside the macro so that a throwing program is reported under its own
    // trace; the ASSERT form then ends the test.
    ASSERT_NO_THROW(got = RunProgram(c.program));
    EXPECT_EQ(got, c.stack);
  }
  // The length 7 is given because the expected text holds three zero bytes (3 + 3 + 1); without it
  // the string would end at the first of them.
  EXPECT_EQ(RunProgram("3 string"), std::string("s:(\0\0\0)", 7));
}

TEST(PostScriptOperators, EndTheRunOnMissingOrWrongOperands) {
  // The cases cover an empty stack, too few items below the operands, index 5 in an array of one
  // element, and operands of the wrong type.
  for (const char* program : {"add", "1 index", "5 1 roll", "1 array dup 5 3 put", "(x) 1 dict add", "dup"}) {
    SCOPED_TRACE(program);
    EXPECT_THROW(RunProgram(program), EPDFException);
  }
}

TEST(PostScriptInterpreter, BoundsWhatAHostileProgramAsks) {
  TPDFLimits limits;
  // A low budget lets the endless loops hit the limit quickly.
  limits.MaxPostScriptOperations = 10000;
  for (const char* program :
       {"0 1 1e30 {pop} for", "0 1e-30 1 {pop} for", "2000000000 array", "2000000000 string",
        "{1} 0 1 100000 {pop dup exec} for"}) {
    SCOPED_TRACE(program);
    TPDFPostScriptInterpreter in(limits);
    EXPECT_THROW(in.Execute(Tokenize(program)), EPDFAbortException);
  }
  // The nesting is refused while the text is still being tokenized, before an interpreter exists.
  std::string deep(100000, '{');
  EXPECT_THROW(Tokenize(deep), EPDFAbortException);
  // A procedure that runs itself.
  TPDFPostScriptInterpreter in;
  TPDFRef<TPDFPostScriptDictionary> d(new TPDFPostScriptDictionary());
  in.DictionaryStack().Push(d.Get());
  // The procedure must be stored by def before it can call itself, hence the dictionary; the
  // default limits have to stop the recursion.
  EXPECT_THROW(in.Execute(Tokenize("/RD {RD} def RD")), EPDFAbortException);
}

TEST(PostScriptInterpreter, StreamingRunReadsBinaryStringsAndStopsAtClosefile) {
  const std::string program =
      "/RD {string currentfile exch readstring pop} executeonly def\n"
      "/ND {def} def\n"
      "/glyph 3 RD abc ND\n"
      "/other 2 -| xy ND mark currentfile closefile /after 1 def";
  TPDFPostScriptInterpreter in;
  TPDFRef<TPDFPostScriptDictionary> d(new TPDFPostScriptDictionary());
  in.DictionaryStack().Push(d.Get());
  // The byte overload tokenizes while it runs, so readstring takes its bytes from the place the
  // tokenizer has reached: 3 RD abc makes a string of 3 and fills it with abc. RD runs the
  // procedure defined above it, -| the built-in operator.
  in.Execute(std::vector<uint8_t>(program.begin(), program.end()));
  EXPECT_TRUE(in.FileIsClosed());
  EXPECT_EQ(d->GetString("glyph"), "abc");
  EXPECT_EQ(d->GetString("other"), "xy");
  EXPECT_FALSE(d->ContainsKey("after"));
}

TEST(PostScriptStack, PopsNothingWhenEmpty) {
  TPDFPostScriptStack stack;
  EXPECT_EQ(stack.Pop(), nullptr);
  EXPECT_EQ(stack.Count(), 0);
  // An empty stack gives this fixed number instead of an exception, whereas an object that is no
  // number throws.
  EXPECT_EQ(stack.PopAsDouble(), -2147483647.0);
  TPDFRef<TPDFPostScriptDictionary> d(new TPDFPostScriptDictionary());
  stack.Push(d.Get());
  EXPECT_THROW(stack.PopAsDouble(), EPDFInvalidCastException);
}

TEST(PostScriptDictionary, AddKeepsTheFirstSetValueReplaces) {
  TPDFRef<TPDFPostScriptDictionary> d(new TPDFPostScriptDictionary());
  d->Add("k", int32_t(1));
  d->Add("k", int32_t(2));
  EXPECT_EQ(d->GetInteger("k", 0), 1);
  EXPECT_EQ(d->Count(), 2);
  d->SetValue("k", new TPDFInteger(3));
  EXPECT_EQ(d->GetInteger("k", 0), 3);
  d->Remove("k");
  // Add had appended a second entry behind the first. SetValue changed the first from 1 to 3, and
  // Remove takes just that one away, so the 2 behind it becomes visible.
  EXPECT_EQ(d->GetInteger("k", 0), 2);
  d->Add("m", new TPDFArray());
  // An empty array is accepted and gives a matrix that starts with 1; a value that is no array
  // throws.
  EXPECT_EQ(d->GetMatrix("m")[0], 1.0);
  d->Add("x", int32_t(5));
  EXPECT_THROW(d->GetMatrix("x"), EPDFInvalidCastException);
  EXPECT_EQ(d->GetDouble("x", 7), 7);  // an integer entry gives the default
}

TEST(PostScriptOperatorFactory, HoldsTheOperatorsOfTheMachine) {
  // The count is exact, so adding or removing an operator means changing it here as well.
  EXPECT_EQ(PDFPostScriptOperatorFactory().Count(), 54);
  for (const char* name : {"definefont", "RD", "-|", "|", "StandardEncoding", "dtransform"})
    EXPECT_TRUE(PDFPostScriptOperatorFactory().Contains(name)) << name;
  EXPECT_FALSE(PDFPostScriptOperatorFactory().Contains("sin"));
}

// Keyword matcher, operand stack, line style, resource names, blend modes.

#include "pdf/core/pdf_companions.h"

#include <gtest/gtest.h>

using namespace pdf;

namespace {

// The index just after the first match, or -1.
int FindForward(const char* token, std::string_view input) {
  // The matcher keeps its progress from one byte to the next, so a single object must see the
  // whole input in order. Compare answers true on the byte that completes the token: for "obj" in
  // "xobj" that is i = 3, so the answer is 4.
  TPDFTokenDescription m{std::string_view(token)};
  for (size_t i = 0; i < input.size(); ++i)
    if (m.Compare(uint8_t(input[i]))) return int(i + 1);
  return -1;
}

TEST(TokenDescription, FindsKeywordsIncludingAfterBrokenPartialMatches) {
  const struct {
    const char* token;
    const char* input;
    int end;
  } cases[] = {
      {"obj", "xobj", 4},
      {"obj", "oobj", 4},
      {"endstream", "eendstream", 10},
      {"endstream", "data eendstream", 15},
      {"endstream", "endstrea", -1},
      {"%%EOF", "%%%EOF", 6},
      {"EI", "EEI", 3},
      {"aab", "aaab", 4},
      {"abab", "abaabab", 7},
  };
  // A broken partial match must fall back to the longest part that still fits, not to nothing.
  // With "abab" in "abaabab", the fourth byte breaks "aba" but is itself a new first "a"; the next
  // three bytes complete the token at i = 6, giving 7. Dropping that "a" would miss the match.
  for (const auto& c : cases) EXPECT_EQ(FindForward(c.token, c.input), c.end) << c.token << " in " << c.input;
}

TEST(TokenDescription, InvertedMatchingAndEmptyToken) {
  TPDFTokenDescription m{std::string_view("trailer")};
  const std::string word = "trailer";
  int hitAt = -1;
  // CompareInverted takes the bytes from last to first, so the match completes on the "t" at index
  // 0.
  for (int i = int(word.size()) - 1; i >= 0; --i)
    if (m.CompareInverted(uint8_t(word[size_t(i)]))) hitAt = i;
  EXPECT_EQ(hitAt, 0);
  // An empty token is refused in the constructor, so Compare need not handle a length of zero.
  EXPECT_THROW(TPDFTokenDescription(std::vector<uint8_t>{}), EPDFAbortException);
  EXPECT_TRUE(TPDFTokenDescription(std::string_view("%%EOF")).IsStartWithComment());
  // The copy takes the token of m but starts at index 0, whatever m has matched so far.
  TPDFTokenDescription copy = TPDFTokenDescription::BeginCompare(m);
  EXPECT_EQ(copy.Index(), 0);
  EXPECT_EQ(copy.SequenceLength(), 7);
}

TEST(OperandStack, PopsAndReleases) {
  TPDFRef<TPDFCommandOperandStack> stack(new TPDFCommandOperandStack);
  // On an empty stack the pops answer null, zero or an empty name instead of throwing.
  EXPECT_EQ(stack->PopAsObject(), nullptr);
  EXPECT_EQ(stack->PopAsInteger(), 0);
  EXPECT_EQ(stack->TryPopLastName(), "");
  auto* number = new TPDFInteger(5);
  stack->Push(number);
  EXPECT_EQ(stack->TryPopLastName(), "");
  EXPECT_EQ(stack->Count(), 1);
  // Push takes over the reference the object was created with: the count stays 1, and the test
  // must not release the object itself.
  EXPECT_EQ(number->ReferenceCount(), 1);
  stack->Push(new TPDFName("F1"));
  EXPECT_EQ(stack->TryPopLastName(), "F1");
  stack->Push(new TPDFDouble(2.5));
  // The wrong kind is still consumed. The 2.5 is gone after this pop, which is why the second
  // PopAsSingle below reaches the 5 pushed first. TryPopLastName differs: it leaves an operand
  // that is not a name in place.
  EXPECT_EQ(stack->PopAsInteger(), 0);  // a real is not an integer operand
  stack->Push(new TPDFDouble(2.5));
  EXPECT_EQ(stack->PopAsSingle(), 2.5f);
  EXPECT_EQ(stack->PopAsSingle(), 5.0f);
  stack->Push(new TPDFString("ab"));
  EXPECT_EQ(stack->PopAsBytes(), (std::vector<uint8_t>{'a', 'b'}));
  stack->Push(new TPDFInteger(1));
  EXPECT_EQ(stack->PopAsArray(), nullptr);
  EXPECT_EQ(stack->Count(), 0);
  stack->Push(new TPDFArray);
  TPDFRef<TPDFArray> a = stack->PopAsArray();
  ASSERT_NE(a, nullptr);
  // The stack hands its reference to the caller, so the array is held once.
  EXPECT_EQ(a->ReferenceCount(), 1);
}

TEST(LineStyle, FromArrays) {
  auto parameters = [](std::initializer_list<double> pattern, bool withPhase, double phase) {
    TPDFRef<TPDFArray> p(new TPDFArray);
    TPDFRef<TPDFArray> dash(new TPDFArray);
    for (double v : pattern) dash->Add(v);
    p->Add(dash.Get());
    if (withPhase) p->Add(phase);
    return p;
  };
  TPDFRef<TPDFLineStyle> dashed = TPDFLineStyle::Create(parameters({3, 2}, true, 1).Get());
  EXPECT_EQ(dashed->Pattern(), (std::vector<double>{3, 2}));
  EXPECT_EQ(dashed->Phase(), 1);
  EXPECT_TRUE(dashed->IsDashed());
  TPDFRef<TPDFArray> back = dashed->ToArray();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Count(), 2);
  // A pattern without a phase is not taken as phase 0: the whole style becomes solid.
  EXPECT_FALSE(TPDFLineStyle::Create(parameters({3, 2}, false, 0).Get())->IsDashed());

  // Elements that are not numbers give a solid line, not an error.
  TPDFRef<TPDFArray> bad(new TPDFArray);
  TPDFRef<TPDFArray> dash(new TPDFArray);
  dash->AddName("x");
  bad->Add(dash.Get());
  bad->Add(int32_t(0));
  EXPECT_FALSE(TPDFLineStyle::Create(bad.Get())->IsDashed());
  EXPECT_EQ(TPDFRef<TPDFLineStyle>(new TPDFLineStyle)->ToArray(), nullptr);
  // Element 1 is the number 0. Create turns bad dash elements into a solid line, but this
  // constructor throws when the pattern is not an array.
  EXPECT_THROW(TPDFLineStyle(bad->GetElement(1), nullptr), EPDFInvalidCastException);
}

TEST(ResourceNames, SkipNamesInUse) {
  TPDFStringReferencedObjectDictionary used;
  used.Add("Fm0", nullptr);
  TPDFNamedObjectDictionary names("XObject", "Fm");
  EXPECT_EQ(names.GetNewResourceName(used), "Fm1");
  // The number reads 3 although the last name given was Fm1, and the next generated name is Fm3.
  // Names are free of clashes, not consecutive.
  EXPECT_EQ(names.NextResourceNumber(), 3);
  EXPECT_EQ(names.GetNewResourceName(used, "Img"), "Img");
  used.Add("Img", nullptr);
  // A wanted name is used as it stands while it is free; once taken, the prefix and a number
  // replace it.
  EXPECT_EQ(names.GetNewResourceName(used, "Img"), "Fm3");
  names.Names()["Fm1"] = 12;
  EXPECT_TRUE(names.ContainsValue(12));
  names.ClearResourceNames();
  EXPECT_FALSE(names.ContainsValue(12));
  EXPECT_EQ(names.NextResourceNumber(), 0);
}

TEST(BlendModes, NamesAreExact) {
  EXPECT_EQ(TPDFBlendModeDictionary::ToValue("multiply"), TPDFBlendMode::bmNormal);
  EXPECT_EQ(TPDFBlendModeDictionary::ToValue("Multiply"), TPDFBlendMode::bmMultiply);
  EXPECT_EQ(TPDFBlendModeDictionary::ToString(TPDFBlendMode::bmLuminosity), QStringLiteral("Luminosity"));
  // The round trip through the name also shows that no two of the values 0 to 16 share one.
  for (int i = 0; i < 17; ++i) {
    TPDFBlendMode m;
    ASSERT_TRUE(TPDFBlendModeDictionary::TryGetValue(
        TPDFBlendModeDictionary::ToString(TPDFBlendMode(i)).toStdString(), m));
    EXPECT_EQ(int(m), i);
  }
}

}  // namespace

// Colour spaces: conversions of single colours as tables (device, ICCBased,
// Indexed, Separation, DeviceN, NChannel, Pattern, CalGray, CalRGB, Lab),
// the structural errors that make a space unreadable, written forms with
// their short names, and the base's handling of image decode arrays and
// image sizes.

#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/render/pdf_cie_colorspaces.h"
#include "pdf/render/pdf_colorspaces.h"
#include "tests/color/color_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pdf;
using colortest::OneObject;
using colortest::Stream;
using colortest::TDocument;

namespace {

// Most tests read object 3 as a colour space and check its colours, parameters, refusals or
// written form, with `Rgb` taking a colour through the space and on to red, green and blue. The
// tests of the base class use three small classes instead: a space and an image that log their
// calls, and a row source without pixels. The log is static and shared, so it has to be emptied
// before each case. The creator of decoding sources is also set globally, and the test that sets
// it has to clear it again.
class ColorSpaces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { colortest::RegisterClasses(); }
};

// The colour as painted: through the space, then to RGB.
std::vector<double> Rgb(const TPDFCustomColorSpace* space, std::vector<double> components) {
  // The space first turns its own components into another colour, which is then turned into RGB. A
  // Separation at tint 1 with C1 [0 1 1 0] gives CMYK 0 1 1 0 here, and the next line makes it
  // about 0.93, 0.11, 0.14.
  const TPDFColor color = space->Transform(TPDFColor::Create(std::span<const double>(components)));
  const TPDFARGBColor rgb = TPDFARGBColor::Create(color);
  return {rgb.FRed, rgb.FGreen, rgb.FBlue};
}

// One row: the text of a space, the objects it refers to, a colour in that space and the RGB it
// has to give.
struct TRgbCase {
  const char* name;
  std::string space;                           // object 3
  std::vector<documenttest::TPlainObject> more;  // objects 4 ...
  std::vector<double> components;
  std::vector<double> rgb;
  // Wide enough for expected values that are rounded to four or five decimals; the rows all leave
  // it as it is.
  double tolerance = 1e-4;
};

// Writes bytes as a PDF hex string, high digit first: 10 becomes 0A and 255 becomes FF. Only the
// low eight bits of each number are used.
std::string Hex(const std::vector<int>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "<";
  for (int b : bytes) {
    s += digits[(b >> 4) & 15];
    s += digits[b & 15];
  }
  return s + ">";
}

TEST_F(ColorSpaces, ColoursConvertToRgb) {
  // The profile is just a word, so the expected colours follow from N, Alternate and Range and not
  // from profile data.
  const std::string icc = Stream("/N 4", "profile");
  const std::string sep = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>";
  // In the Indexed rows the table is cut into threes, so entry 2 is 255 0 0, red. Halves round to
  // the even index: 1.5 and 2.5 both give 2. An index of 7 is held at hival 3, which is blue, and
  // -4 at entry 0, where 51 / 255 is 0.2. With hival 300 and one white entry, index 200 falls into
  // the zeros added behind it. The ICCBased Range row lowers 0.9 to 0.5 and raises 0.1 to 0.2.
  const TRgbCase cases[] = {
      {"DeviceRGB clamps", "/DeviceRGB", {}, {1.2, 0.5, -0.1}, {1, 0.5, 0}},
      {"DeviceGray", "/DeviceGray", {}, {0.25}, {0.25, 0.25, 0.25}},
      {"DeviceCMYK white", "/DeviceCMYK", {}, {0, 0, 0, 0}, {1, 1, 1}},
      {"DeviceCMYK cyan corner", "/DeviceCMYK", {}, {1, 0, 0, 0}, {0, 0.6784, 0.9373}},
      {"ICCBased N 4 without Alternate is CMYK", "[/ICCBased 4 0 R]", {{4, icc}}, {1, 0, 0, 0}, {0, 0.6784, 0.9373}},
      {"ICCBased N 1", "[/ICCBased 4 0 R]", {{4, Stream("/N 1", "p")}}, {0.5}, {0.5, 0.5, 0.5}},
      {"ICCBased Alternate", "[/ICCBased 4 0 R]", {{4, Stream("/N 3 /Alternate /DeviceRGB", "p")}}, {0.1, 0.2, 0.3},
       {0.1, 0.2, 0.3}},
      {"ICCBased Alternate of the wrong size gives the device space", "[/ICCBased 4 0 R]",
       {{4, Stream("/N 3 /Alternate /DeviceGray", "p")}}, {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}},
      {"ICCBased Range clips", "[/ICCBased 4 0 R]", {{4, Stream("/N 3 /Range [0 0.5 0 1 0.2 1]", "p")}},
       {0.9, 0.9, 0.1}, {0.5, 0.9, 0.2}},
      {"Indexed entry 2", "[/Indexed /DeviceRGB 3 " + Hex({0, 0, 0, 10, 20, 30, 255, 0, 0, 0, 0, 255}) + "]", {},
       {2}, {1, 0, 0}},
      {"Indexed rounds 2.5 to 2", "[/Indexed /DeviceRGB 3 " + Hex({0, 0, 0, 10, 20, 30, 255, 0, 0, 0, 0, 255}) + "]",
       {}, {2.5}, {1, 0, 0}},
      {"Indexed rounds 1.5 to 2", "[/Indexed /DeviceRGB 3 " + Hex({0, 0, 0, 10, 20, 30, 255, 0, 0, 0, 0, 255}) + "]",
       {}, {1.5}, {1, 0, 0}},
      {"Indexed beyond hival uses hival", "[/Indexed /DeviceRGB 3 " + Hex({0, 0, 0, 10, 20, 30, 255, 0, 0, 0, 0, 255}) + "]",
       {}, {7}, {0, 0, 1}},
      {"Indexed below 0 uses 0", "[/Indexed /DeviceRGB 3 " + Hex({51, 0, 0, 10, 20, 30, 255, 0, 0, 0, 0, 255}) + "]",
       {}, {-4}, {0.2, 0, 0}},
      {"Indexed short table is zero-extended", "[/Indexed /DeviceRGB 300 " + Hex({255, 255, 255}) + "]", {}, {200},
       {0, 0, 0}},
      {"Indexed over a stream table", "[/Indexed /DeviceGray 1 4 0 R]", {{4, Stream("", "\x33\xCC")}}, {1},
       {0.8, 0.8, 0.8}},
      {"Indexed over CMYK", "[/Indexed /DeviceCMYK 0 " + Hex({255, 0, 0, 0}) + "]", {}, {0}, {0, 0.6784, 0.9373}},
      {"Separation through the tint transform", "[/Separation /Spot /DeviceCMYK 4 0 R]", {{4, sep}}, {1},
       {0.9294, 0.1098, 0.1412}},
      {"DeviceN", "[/DeviceN [/A /B] /DeviceRGB 4 0 R]",
       {{4, Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{0}")}}, {0.3, 0.6}, {0.3, 0.6, 0}},
      {"Pattern underlying space", "[/Pattern /DeviceGray]", {}, {0.5}, {0.5, 0.5, 0.5}},
      {"CalGray 1", "[/CalGray << /WhitePoint [0.9505 1 1.089] >>]", {}, {1}, {1, 1, 1}},
      {"CalGray 0", "[/CalGray << /WhitePoint [0.9505 1 1.089] >>]", {}, {0}, {0, 0, 0}},
      {"CalGray 0.18 is L* 49.5", "[/CalGray << /WhitePoint [0.9505 1 1.089] >>]", {}, {0.18},
       {0.49496, 0.49496, 0.49496}},
      {"CalRGB identity (PDF's XYZ = A B C)", "[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]", {}, {1, 1, 1},
       {1, 0.97697, 0.95874}},
      {"CalRGB sRGB matrix, gamma 2.2",
       "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] "
       "/Matrix [0.4124 0.2126 0.0193 0.3576 0.7152 0.1192 0.1805 0.0722 0.9505] >>]",
       {}, {0.5, 0.2, 0.8}, {0.50388, 0.18629, 0.80484}},
      {"Lab white under D50", "[/Lab << /WhitePoint [0.9642 1 0.8249] >>]", {}, {100, 0, 0}, {1, 1, 1}},
      {"Lab D50", "[/Lab << /WhitePoint [0.9642 1 0.8249] >>]", {}, {50, 20, -30}, {0.52116, 0.42365, 0.66851}},
      {"Lab a* as given inside a wider range", "[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-128 127 -128 127] >>]",
       {}, {50, 127, 0}, {1, 0, 0.49571}},
      {"Lab a* clamped to the range", "[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-128 127 -128 127] >>]", {},
       {50, 300, 0}, {1, 0, 0.49571}},
      {"Lab D65", "[/Lab << /WhitePoint [0.9505 1 1.089] >>]", {}, {60, -40, 50}, {0.37755, 0.63049, 0.18724}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDocument doc = OneObject(c.space, c.more);
    auto space = doc.Space(3);
    ASSERT_TRUE(space);
    // CalGray 0.18 shows the lightness curve: 1.16 times the cube root of 0.18, less 0.16, is
    // 0.49496. In the DeviceN row the program only pushes a 0, so the tints 0.3 and 0.6 stay below
    // it and become red and green. Lab a* 300 is held at 127, hence the same result as in the row
    // before.
    const std::vector<double> rgb = Rgb(space.Get(), c.components);
    ASSERT_EQ(rgb.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.rgb[i], c.tolerance) << i;
  }
}

TEST_F(ColorSpaces, ReadingKeepsTheParameters) {
  TDocument icc = OneObject("[/ICCBased 4 0 R]", {{4, Stream("/N 1 /Range [1 0]", "p")}});
  auto iccSpaceRef = icc.Space(3);
  auto* iccSpace = dynamic_cast<TPDFICCBasedColorSpace*>(iccSpaceRef.Get());
  ASSERT_TRUE(iccSpace);
  // A range given as [1 0] comes back with the smaller limit first.
  EXPECT_EQ(iccSpace->Ranges(), (TDoubleRanges{{0, 1}}));
  EXPECT_EQ(std::string(iccSpace->Data().begin(), iccSpace->Data().end()), "p");

  TDocument n2 = OneObject("[/ICCBased 4 0 R]", {{4, Stream("/N 2", "p")}});
  auto two = n2.Space(3);
  EXPECT_EQ(two->ComponentCount(), 2);
  // No device space has two components, so RGB is taken. The alternate can therefore have a
  // different count from the space itself.
  EXPECT_TRUE(dynamic_cast<TPDFRGBDeviceColorSpace*>(two->AlternateColorSpace()));

  TDocument indexed = OneObject("[/Indexed /DeviceRGB 300 <FFFFFF>]");
  auto indexRef = indexed.Space(3);
  auto* index = dynamic_cast<TPDFIndexedColorSpace*>(indexRef.Get());
  ASSERT_TRUE(index);
  // A hival of 300 is cut to 255, the highest index one byte can hold.
  EXPECT_EQ(index->MaxIndex(), 255);
  // 256 entries of three bytes each, although the file gave only three bytes.
  EXPECT_EQ(index->LookupTable().size(), 768u);
  // An index is decoded to itself and not to 0..1, so four bits run up to 2^4 - 1 = 15.
  EXPECT_EQ(index->CreateDefaultDecodeArray(4), (TDoubleRanges{{0, 15}}));

  TDocument lab = OneObject("[/Lab << /WhitePoint [0.9642 1 0.8249] /BlackPoint [-1 0.5 2] /Range [-128 127 -50 50] >>]");
  auto labSpaceRef = lab.Space(3);
  auto* labSpace = dynamic_cast<TPDFLabColorSpace*>(labSpaceRef.Get());
  ASSERT_TRUE(labSpace);
  // L* always runs from 0 to 100; the other two ranges are those of the dictionary.
  EXPECT_EQ(labSpace->CreateDefaultDecodeArray(8), (TDoubleRanges{{0, 100}, {-128, 127}, {-50, 50}}));
  // A negative black point value is raised to 0, while the 2 in Z is kept.
  EXPECT_EQ(labSpace->BlackPoint().X, 0);
  EXPECT_EQ(labSpace->BlackPoint().Z, 2);

  TDocument sep = OneObject("[/Separation /None /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>]");
  // The colorant name decides: `/None` leaves no mark, while `/All`, with the same alternate and
  // function, does paint.
  EXPECT_TRUE(sep.Space(3)->PaintsNothing());
  TDocument all = OneObject("[/Separation /All /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>]");
  EXPECT_FALSE(all.Space(3)->PaintsNothing());
}

TEST_F(ColorSpaces, StructuralErrorsMakeTheSpaceUnreadable) {
  // Two outputs do not fit the four components of DeviceCMYK. `four` does fit, so in its row only
  // the number in place of the colorant name is wrong.
  const std::string two = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 >>";
  const std::string four = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 1 1 1] /N 1 >>";
  // The rows break one rule or another: an element too many, N missing or out of range, two range
  // pairs for three components, a function whose outputs do not fit the alternate, a DeviceN as
  // the alternate of a DeviceN. In the NChannel rows the entry `/A` holds a separation named `/B`,
  // and Process has a colour space without component names. The CIE rows lack a white point, give
  // it a Y of 0.9 where 1 is required, or have a range running from 10 down to -10.
  const std::pair<const char*, std::vector<documenttest::TPlainObject>> cases[] = {
      {"[/ICCBased 4 0 R 5]", {{4, Stream("/N 3", "p")}}},
      {"[/ICCBased 4 0 R]", {{4, Stream("/Alternate /DeviceRGB", "p")}}},
      {"[/ICCBased 4 0 R]", {{4, Stream("/N 3 /Range [0 1 0 1]", "p")}}},
      {"[/ICCBased 4 0 R]", {{4, Stream("/N 1000", "p")}}},
      {"[/Separation /Spot /DeviceCMYK 4 0 R]", {{4, two}}},
      {"[/Separation 7 /DeviceCMYK 4 0 R]", {{4, four}}},
      {"[/Separation /Spot /DeviceCMYK /NoFunction]", {}},
      {"[/DeviceN [/A /B] [/DeviceN [/C] /DeviceGray /Identity] 4 0 R]",
       {{4, "<< /FunctionType 2 /Domain [0 1 0 1] /C0 [0] /C1 [1] /N 1 >>"}}},
      {"[/DeviceN /A /DeviceGray 4 0 R]", {{4, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"}}},
      {"[/DeviceN [/A] /DeviceGray 4 0 R << /Subtype /NChannel /Colorants << /A [/Separation /B /DeviceGray 4 0 R] >> >>]",
       {{4, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"}}},
      {"[/DeviceN [/A] /DeviceGray 4 0 R << /Subtype /NChannel /Process << /ColorSpace /DeviceRGB >> >>]",
       {{4, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"}}},
      {"[/Indexed /DeviceRGB 1.5 <00>]", {}},
      {"[/Indexed /NoSpace 1 <00>]", {}},
      {"[/CalGray << /WhitePoint [0.9505 0.9 1.089] >>]", {}},
      {"[/CalGray << /Gamma 2 >>]", {}},
      {"[/CalRGB << /WhitePoint [0.9505 1 1.089] >> 5]", {}},
      {"[/CalRGB 4 0 R]", {{4, "[1 2]"}}},
      {"[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [10 -10 0 1] >>]", {}},
  };
  for (const auto& [body, more] : cases) {
    SCOPED_TRACE(body);
    TDocument doc = OneObject(body, more);
    // A known family with wrong contents throws. A value that names no known family gives null
    // instead, as the loop below checks, so callers have to handle both.
    EXPECT_THROW(doc.Space(3), EPDFAbortException);
  }
  // Not a colour space at all.
  for (const char* body : {"[]", "[1 2]", "<< /A 1 >>", "12", "/NoSuchSpace", "[/NoSuchSpace 1]"}) {
    SCOPED_TRACE(body);
    TDocument doc = OneObject(body);
    EXPECT_FALSE(doc.Space(3));
  }
}

TEST_F(ColorSpaces, NChannelKeepsColorantsAndProcess) {
  // The program adds the two tints, pushes three zeros and rolls the sum to the top. Tints 0.25
  // and 0.5 become 0.75, then 0.75 0 0 0, then 0 0 0 0.75, which is CMYK with black alone.
  TDocument doc = OneObject(
      "[/NChannel [/Cyan /Spot] /DeviceCMYK 4 0 R << /Subtype /NChannel /Colorants << /Spot [/Separation /Spot "
      "/DeviceCMYK 5 0 R] >> /Process << /ColorSpace /DeviceCMYK /Components [/Cyan /Magenta /Yellow /Black] >> >>]",
      {{4, Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{add 0 0 0 4 -1 roll}")},
       {5, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>"}});
  auto space = doc.Space(3);
  auto* nchannel = dynamic_cast<TPDFNChannelColorSpace*>(space.Get());
  ASSERT_TRUE(nchannel);
  EXPECT_EQ(nchannel->ComponentCount(), 2);
  // Only `/Spot` has an entry under Colorants. `/Cyan` is described by the process space, so the
  // count is one although the space has two components.
  ASSERT_EQ(nchannel->Colorants().size(), 1u);
  EXPECT_EQ(nchannel->Colorants()[0]->ColorantName(), "Spot");
  EXPECT_EQ(nchannel->Components().size(), 4u);
  ASSERT_TRUE(nchannel->ProcessColorSpace());
  // The tint (0.25 + 0.5 as black) converts through the alternate.
  const std::vector<double> rgb = Rgb(space.Get(), {0.25, 0.5});
  // The expected colour is computed from CMYK here instead of being typed in, which allows the
  // much tighter tolerance below.
  const TPDFARGBColor expected = TPDFARGBColor::CreateFromCMYK(0, 0, 0, 0.75);
  EXPECT_NEAR(rgb[0], expected.FRed, 1e-9);
  EXPECT_NEAR(rgb[2], expected.FBlue, 1e-9);
  // Written as DeviceN with the attributes.
  TPDFRef<TPDFBase> written = space->Write(nullptr);
  auto* array = static_cast<TPDFArray*>(written.Get());
  // The family name, the colorant names, the alternate, the tint function and the attributes
  // dictionary.
  ASSERT_EQ(array->Count(), 5);
  EXPECT_EQ(TPDFCustomColorSpace::GetFamilyName(array), "DeviceN");
}

// The written array as text of its names and numbers.
std::string Written(const TPDFCustomColorSpace* space, bool inlineWriting) {
  TPDFRef<TPDFBase> value = PDFWriteColorSpaceElement(space, nullptr, inlineWriting);
  // A `std::function` because the lambda calls itself for array elements, which it can only do
  // through a named variable captured by reference.
  std::function<std::string(const TPDFBase*)> text = [&](const TPDFBase* v) -> std::string {
    if (!v) return "null";
    switch (v->GetObjectType()) {
      case otName: return "/" + static_cast<const TPDFName*>(v)->Value();
      case otInteger:
      // Fractions are cut off. That is enough here, as the only number the rows print is the hival
      // of Indexed.
      case otDouble: return std::to_string(int(TPDFUtils::ConvertToDouble(v)));
      case otString: return "(" + std::to_string(static_cast<const TPDFString*>(v)->Value().size()) + " bytes)";
      case otArray: {
        std::string s = "[";
        // At size 1 the text is still just the opening bracket, so the first element gets no space
        // before it.
        for (const auto& e : static_cast<const TPDFArray*>(v)->ElementList()) s += (s.size() > 1 ? " " : "") + text(e.Get());
        return s + "]";
      }
      // Only the number of entries is shown, so the expected texts do not depend on their order or
      // values.
      case otDictionary: return "<<" + std::to_string(static_cast<const TPDFDictionary*>(v)->Count()) + ">>";
      case otStream: return "stream";
      default: {
        // Bytes kept in this class print just like a string, so a row need not know which of the
        // two holds a lookup table.
        if (auto* b = dynamic_cast<const TPDFCustomBytes*>(v)) return "(" + std::to_string(b->Data().size()) + " bytes)";
        return "?";
      }
    }
  };
  return text(value.Get());
}

TEST_F(ColorSpaces, WrittenFormsUseShortNamesInline) {
  // Each row holds the body, the inline form and the full form. Short names are used for the
  // device spaces, for Indexed and for its base, but the base of a Pattern, Separation or DeviceN
  // keeps its long name even inline. CalGray is read with a white point alone and written with
  // three entries, so more comes out than was given.
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"/DeviceGray", "/G", "/DeviceGray"},
      {"/DeviceRGB", "/RGB", "/DeviceRGB"},
      {"/DeviceCMYK", "/CMYK", "/DeviceCMYK"},
      {"[/Indexed /DeviceRGB 1 <000000FFFFFF>]", "[/I /RGB 1 (6 bytes)]", "[/Indexed /DeviceRGB 1 (6 bytes)]"},
      {"[/Pattern /DeviceCMYK]", "[/Pattern /DeviceCMYK]", "[/Pattern /DeviceCMYK]"},
      {"[/CalGray << /WhitePoint [0.9505 1 1.089] >>]", "[/CalGray <<3>>]", "[/CalGray <<3>>]"},
      {"[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]", "[/CalRGB <<2>>]", "[/CalRGB <<2>>]"},
      {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", "[/Lab <<3>>]", "[/Lab <<3>>]"},
      {"[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>]",
       "[/Separation /Spot /DeviceGray <<5>>]", "[/Separation /Spot /DeviceGray <<5>>]"},
      {"[/DeviceN [/A /B] /DeviceRGB 4 0 R]", "[/DeviceN [/A /B] /DeviceRGB stream]",
       "[/DeviceN [/A /B] /DeviceRGB stream]"},
  };
  for (const auto& [body, inlineForm, fullForm] : cases) {
    SCOPED_TRACE(body);
    // Object 4 is added for each row, though only the DeviceN row refers to it.
    TDocument doc = OneObject(body, {{4, Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{0}")}});
    auto space = doc.Space(3);
    ASSERT_TRUE(space);
    EXPECT_EQ(Written(space.Get(), true), inlineForm);
    EXPECT_EQ(Written(space.Get(), false), fullForm);
  }
  TDocument doc = OneObject("/DeviceRGB");
  auto space = doc.Space(3);
  TPDFRef<TPDFDictionary> dictionary(new TPDFDictionary());
  // A device space handed a dictionary to write into has to throw rather than return as if it had
  // been filled.
  EXPECT_THROW(space->Write(nullptr, dictionary.Get()), EPDFException);
}

TEST_F(ColorSpaces, ResourcesFallBackToDeviceSpaces) {
  // `CS0` stands in the dictionary directly, `CS1` is a reference to another object, and `Bad` is
  // an ICCBased array without its stream.
  TDocument doc({{3, "<< /ColorSpace << /CS0 [/CalGray << /WhitePoint [0.9505 1 1.089] >>] /CS1 4 0 R /Bad [/ICCBased] >> >>"},
                 {4, "[/Indexed /DeviceRGB 0 <FF0000>]"}});
  TPDFRef<TPDFResources> resources = doc.Repository()->GetResources(doc.Object(3));
  ASSERT_TRUE(resources);
  EXPECT_TRUE(dynamic_cast<TPDFCalGrayColorSpace*>(resources->GetColorSpace("CS0")));
  TPDFCustomColorSpace* indexed = resources->GetColorSpace("CS1");
  ASSERT_TRUE(dynamic_cast<TPDFIndexedColorSpace*>(indexed));
  EXPECT_EQ(resources->GetColorSpace("CS1"), indexed);  // made once
  EXPECT_EQ(resources->FindColorSpaceName(nullptr), "");
  // A broken entry gives null from the resources, so callers of this lookup test the pointer.
  EXPECT_FALSE(resources->GetColorSpace("Bad"));
  TPDFCustomColorSpace* rgb = resources->GetColorSpace("DeviceRGB");
  EXPECT_TRUE(dynamic_cast<TPDFRGBDeviceColorSpace*>(rgb));
  // `GetColorSpace` falls back to the device space of that name, but `HasColorSpace` and
  // `TryGetColorSpace` answer for the dictionary alone. The lookup just before must not have added
  // the name to it.
  EXPECT_FALSE(resources->HasColorSpace("DeviceRGB"));
  EXPECT_TRUE(resources->HasColorSpace("CS0"));
  TPDFCustomColorSpace* found = nullptr;
  EXPECT_FALSE(resources->TryGetColorSpace("DeviceRGB", found));
  // The bare name `Pattern` is known without an entry as well, while an unknown name such as `CS9`
  // gives null.
  EXPECT_TRUE(dynamic_cast<TPDFPatternColorSpace*>(resources->GetColorSpace("Pattern")));
  EXPECT_FALSE(resources->GetColorSpace("CS9"));
}

// --- The base: decode arrays and image sizes ---

class TRecordingSpace : public TPDFCustomColorSpace {
  PDF_OBJECT_CLASS(TRecordingSpace, TPDFCustomColorSpace, "Recording")
 public:
  using TPDFCustomColorSpace::Transform;
  // Three components, matching the image and the row source below and the three ranges of a full
  // decode array.
  int32_t GetComponentCount() const override { return 3; }
  // Overriding one `Transform` would hide the base's other overloads, so the using-declaration
  // above brings them back; the size test calls the one that takes an image.
  TPDFScanlineTransformationResult Transform(TPDFScanlineSourceRef data, int32_t width) const override {
    Widths.push_back(width);
    Events.push_back("convert");
    // Hands the source on unchanged, which makes the result not null without converting anything.
    return TPDFScanlineTransformationResult::Create(std::move(data));
  }
  // Mutable because the row transform is const and still has to note each width it is called with.
  mutable std::vector<int32_t> Widths;
  // Static because `TImage` writes to the same list without knowing the space. One list for both
  // shows whether scaling or converting came first.
  static inline std::vector<std::string> Events;
};

// Only its identity matters: tests compare the pointers, and `GetNextScanline` leaves the row
// untouched.
class TRows : public IPDFImageScanlineSource {
 public:
  int32_t GetComponentCount() override { return 3; }
  bool HasAlpha() override { return false; }
  void GetNextScanline(TPDFScanline& result) override { (void)result; }
};

// An image of a chosen size and decode array, without masks. Its remaining answers are fixed, so
// those two are all that varies between cases.
class TImage : public IPDFDocumentImage {
 public:
  TImage(int32_t width, int32_t height, TDoubleRanges decode) : FWidth(width), FHeight(height), FDecode(std::move(decode)) {}
  TPDFImageData GetImageData(const TPDFImageParameters&, bool) override { return {}; }
  TPDFImageParameters GetActualParameters(const TPDFImageParameters& p) override { return p; }
  int32_t GetBitsPerComponent() override { return 8; }
  TDoubleRanges GetColorKeyMask() override { return {}; }
  int32_t GetComponentCount() override { return 3; }
  TDoubleRanges GetDecodeRanges() override { return FDecode; }
  TPDFScanlineSourceRef CreateInterpolatedScanlineSource(TPDFScanlineSourceRef source,
                                                         const TPDFImageParameters&) override {
    // Records when the base asks for scaling; returning the source unchanged lets the chain go on
    // to the conversion.
    TRecordingSpace::Events.push_back("scale");
    return source;
  }
  int32_t GetHeight() override { return FHeight; }
  int32_t GetWidth() override { return FWidth; }
  bool HasSMaskInData() override { return false; }
  bool HasMask() override { return false; }

 private:
  int32_t FWidth, FHeight;
  TDoubleRanges FDecode;
};

TEST_F(ColorSpaces, DecodeArraysDifferingFromTheDefaultGetADecodingSource) {
  std::vector<TDoubleRanges> decoded;
  // Replaces the global creator with one that notes the ranges it is given and returns a new
  // object, so a decoding source can be told from `rows` by its pointer. The lambda refers to the
  // local `decoded` and must not outlive this test.
  PDFSetDecodeScanlineSourceCreator([&](TPDFScanlineSourceRef, const TDoubleRanges& ranges, int32_t) {
    decoded.push_back(ranges);
    return std::make_shared<TRows>();
  });
  auto space = PDFCreateObject<TRecordingSpace>(nullptr);
  auto rows = std::make_shared<TRows>();
  // An empty array and one equal to the default of 0 to 1 need no decoding. A single differing
  // range is enough to need it, as the last row shows with 0 to 0.5 in the middle.
  const std::pair<TDoubleRanges, bool> cases[] = {
      {{}, false},
      {{{0, 1}, {0, 1}, {0, 1}}, false},
      {{{1, 0}, {1, 0}, {1, 0}}, true},
      {{{1, 0}}, false},  // the wrong number of ranges is ignored
      {{{0, 1}, {0, 0.5}, {0, 1}}, true},
  };
  for (const auto& [ranges, expectDecoding] : cases) {
    TImage image(10, 10, ranges);
    decoded.clear();
    TPDFScanlineSourceRef result = space->CreateDecodeScanlineSource(rows, &image, 10);
    EXPECT_EQ(result != rows, expectDecoding);
    // Also makes sure that the creator is not called at all when the original rows are returned.
    EXPECT_EQ(decoded.size(), expectDecoding ? 1u : 0u);
  }
  // The creator still refers to `decoded`, which ends with this function; a later call would use a
  // dead vector. The checks above do not stop the test, so this line is reached even after a
  // failure.
  PDFSetDecodeScanlineSourceCreator(nullptr);
}

TEST_F(ColorSpaces, ImagesConvertAtTheSmallerSize) {
  auto space = PDFCreateObject<TRecordingSpace>(nullptr);
  struct TCase {
    TSize requested;
    int32_t width;
    std::vector<std::string> events;
  };
  // The image is 100 by 100. When it is enlarged, its 100 columns are converted first and scaled
  // afterwards; when it is reduced to 50, scaling comes first and only 50 columns are converted.
  // At 400 by 50 the smaller height alone decides for scaling first, although the 20,000 pixels
  // are more than the image's 10,000, and the conversion then sees a width of 400.
  const TCase cases[] = {
      {{400, 400}, 100, {"convert", "scale"}},
      {{50, 50}, 50, {"scale", "convert"}},
      {{400, 50}, 400, {"scale", "convert"}},
  };
  for (const auto& c : cases) {
    TImage image(100, 100, {});
    // The same space serves each row, so widths and events of the row before have to go first.
    space->Widths.clear();
    TRecordingSpace::Events.clear();
    auto result = space->Transform(&image, std::make_shared<TRows>(), TPDFImageParameters::Create(c.requested, false, true));
    EXPECT_FALSE(result.IsNull());
    // Comparing the whole list also proves that the conversion was set up exactly once.
    EXPECT_EQ(space->Widths, std::vector<int32_t>{c.width});
    EXPECT_EQ(TRecordingSpace::Events, c.events);
  }
  // The base's row transform is the null result.
  auto plain = PDFCreateObject<TPDFCustomColorSpace>(nullptr);
  EXPECT_TRUE(plain->Transform(std::make_shared<TRows>(), 10).IsNull());
}

}  // namespace

namespace {

TEST_F(ColorSpaces, WrittenSpacesReadBackTheSame) {
  // Each row pairs a space with a colour to try in it. No expected RGB is needed, because the
  // space that was read serves as the measure for the one read back.
  const std::pair<std::string, std::vector<double>> cases[] = {
      {"[/ICCBased 4 0 R]", {0.2, 0.4, 0.6}},
      {"[/Indexed /DeviceCMYK 1 <00000000FF800000>]", {1}},
      {"[/Separation /Spot /DeviceCMYK 5 0 R]", {0.6}},
      {"[/DeviceN [/A /B] /DeviceRGB 6 0 R]", {0.3, 0.8}},
      {"[/Pattern /DeviceGray]", {0.4}},
      {"[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 2.2 >>]", {0.5}},
      {"[/CalRGB << /WhitePoint [0.9642 1 0.8249] /Gamma [1.8 2 2.2] /Matrix [0.4 0.2 0 0.4 0.7 0.1 0.1 0.1 0.7] >>]",
       {0.3, 0.6, 0.9}},
      {"[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-50 50 -60 60] >>]", {60, 30, -20}},
  };
  for (const auto& [body, components] : cases) {
    SCOPED_TRACE(body);
    // Objects 4 to 6 are added for each row. The program in object 6 keeps both tints and appends
    // half their sum, so 0.3 and 0.8 give 0.3, 0.8 and 0.55.
    TDocument doc = OneObject(
        body, {{4, Stream("/N 3 /Alternate /DeviceRGB /Range [0 1 0 0.5 0 1]", "profile")},
               {5, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0.2 0.9 0 0.1] /N 1 >>"},
               {6, Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{2 copy add 2 div}")}});
    auto space = doc.Space(3);
    ASSERT_TRUE(space);
    TPDFRef<TPDFBase> written = space->Write(nullptr);
    // There is no repository here to look up references in, so the written value has to carry its
    // streams and functions itself.
    auto again = PDFCreateColorSpace(nullptr, written.Get());
    ASSERT_TRUE(again);
    // Colours alone could agree by chance, for instance if a space came back as its alternate, so
    // the class is compared too.
    EXPECT_EQ(again->GetClass(), space->GetClass());
    // Both sides take the same path to RGB, so a difference can only come from a parameter lost or
    // changed in writing or reading.
    const std::vector<double> a = Rgb(space.Get(), components), b = Rgb(again.Get(), components);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-6) << i;
  }
}

}  // namespace

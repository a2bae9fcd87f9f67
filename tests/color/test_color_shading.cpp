// Shading and pattern bases: reading and writing tables (one or three
// functions, backgrounds, PaintType 2, XStep absent, refused steps and
// boxes), CreateMatrix, and the lookups of a resources object.

#include "pdf/document/pdf_pattern_base.h"
#include "pdf/document/pdf_resources.h"
#include "tests/color/color_support.h"

#include <gtest/gtest.h>

using namespace pdf;
using colortest::OneObject;
using colortest::Stream;
using colortest::TDocument;

namespace {

// Object 3 of a small document is read as a shading, a pattern or a resources dictionary, and the
// tests check the values read and then the dictionary that `Write` fills. `TAxial` adds only a
// type number to the shading base, so reading, writing and colour functions are the base's own.
// The suite registers it for type 2 before any test runs, and the type 2 shadings below depend on
// that. Shading patterns are reached by name through the resources, tiling patterns through
// `PDFCreatePattern` or `TPDFTilingPattern::Create`.
class TAxial : public TPDFCustomShading {
  PDF_OBJECT_CLASS(TAxial, TPDFCustomShading, "ShadingItem")
 public:
  // Has to agree with the number `TAxial` is registered under; the writing test expects the same 2
  // under "ShadingType".
  int32_t GetShadingType() const override { return 2; }
};

class ColorShading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    colortest::RegisterClasses();
    // Has to come before the first `PDFCreateShading`: a type without a registered class gives
    // null, as type 9 shows in the reading test.
    PDFRegisterShadingClass(2, TAxial::StaticClass());
  }
};

// Gives its input back: 0 + x * (1 - 0).
const char* kRamp = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
// Squares its input, so 0.5 gives 0.25. This lets a test tell which function fed which component.
const char* kSquare = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>";
// Both ends are 0.5, so the result is 0.5 whatever the input.
const char* kHalf = "<< /FunctionType 2 /Domain [0 1] /C0 [0.5] /C1 [0.5] /N 1 >>";

TEST_F(ColorShading, FunctionsGiveTheColours) {
  struct TCase {
    const char* name;
    std::string shading;
    std::vector<double> at;
    std::vector<double> components;
  };
  // In the first row the ramp, the square and the constant at 0.5 give 0.5, 0.25 and 0.5, one
  // component each and in array order. The second row gets all three from one function: half of 1,
  // of 0.5 and of 0. In the third the number 7 is dropped, and the ramp left over turns 0.25 into
  // 0.25.
  const TCase cases[] = {
      {"three functions joined", "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function [4 0 R 5 0 R 6 0 R] >>",
       {0.5}, {0.5, 0.25, 0.5}},
      {"one function for all components",
       "<< /ShadingType 2 /ColorSpace /DeviceRGB /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0] "
       "/N 1 >> >>",
       {0.5}, {0.5, 0.25, 0}},
      {"an entry that is no function is left out",
       "<< /ShadingType 2 /ColorSpace /DeviceGray /Function [7 4 0 R] >>", {0.25}, {0.25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDocument doc = OneObject(c.shading, {{4, kRamp}, {5, kSquare}, {6, kHalf}});
    TPDFRef<TPDFCustomShading> shading = PDFCreateShading(doc.Repository(), doc.Object(3));
    ASSERT_TRUE(shading);
    const TPDFColor color = shading->TransformFunction(c.at);
    // Stops the test on a wrong count, because the loop below indexes both vectors.
    ASSERT_EQ(color.FComponents.size(), c.components.size());
    for (size_t i = 0; i < c.components.size(); ++i) EXPECT_NEAR(color.FComponents[i], c.components[i], 1e-6);
  }
}

TEST_F(ColorShading, ReadingTable) {
  // This shading has neither colour space nor function and is still readable. `missing` below has
  // a colour space but no function, and is refused.
  TDocument plain = OneObject("<< /ShadingType 2 /Coords [0 0 1 0] >>");
  auto defaults = PDFCreateShading(plain.Repository(), plain.Object(3));
  ASSERT_TRUE(defaults);
  EXPECT_FALSE(defaults->ColorSpace());
  EXPECT_TRUE(defaults->BackgroundColor().IsNull());
  EXPECT_TRUE(defaults->Functions().empty());
  EXPECT_FALSE(defaults->UseAntiAliasing());

  // A required function missing: unreadable.
  TDocument missing = OneObject("<< /ShadingType 2 /ColorSpace /DeviceRGB >>");
  EXPECT_FALSE(PDFCreateShading(missing.Repository(), missing.Object(3)));
  // No class for the type.
  TDocument unknown = OneObject("<< /ShadingType 9 /ColorSpace /DeviceRGB /Function 4 0 R >>", {{4, kRamp}});
  // The same colour space and ramp read well with type 2 in `wrongBackground` below, so only the
  // type number can cause this refusal.
  EXPECT_FALSE(PDFCreateShading(unknown.Repository(), unknown.Object(3)));

  TDocument full = OneObject(
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Background [1 0 0] /BBox [0 0 10 20] /AntiAlias true /Function 4 0 R >>",
      {{4, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>"}});
  auto shading = PDFCreateShading(full.Repository(), full.Object(3));
  ASSERT_TRUE(shading);
  EXPECT_EQ(shading->BackgroundColor().FComponents, (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(shading->BoundingBox().Top(), 20);
  EXPECT_TRUE(shading->UseAntiAliasing());

  // DeviceRGB needs three background components and gets two. The background is dropped, but the
  // shading stays readable.
  TDocument wrongBackground =
      OneObject("<< /ShadingType 2 /ColorSpace /DeviceRGB /Background [1 0] /Function 4 0 R >>", {{4, kRamp}});
  auto ignored = PDFCreateShading(wrongBackground.Repository(), wrongBackground.Object(3));
  ASSERT_TRUE(ignored);
  EXPECT_TRUE(ignored->BackgroundColor().IsNull());
}

TEST_F(ColorShading, WritingTable) {
  // The number is how many functions "Function" has to hold after writing.
  const std::pair<std::string, int> cases[] = {
      {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Function [4 0 R 4 0 R 4 0 R] >>", 3},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Function 4 0 R >>", 1},
  };
  for (const auto& [body, functions] : cases) {
    SCOPED_TRACE(body);
    TDocument doc = OneObject(body, {{4, kRamp}});
    auto shading = PDFCreateShading(doc.Repository(), doc.Object(3));
    ASSERT_TRUE(shading);
    TPDFRef<TPDFDictionary> out(new TPDFDictionary());
    shading->Write(nullptr, out.Get());
    EXPECT_EQ(out->GetInteger("ShadingType"), 2);
    EXPECT_FALSE(out->Contains("Background"));
    EXPECT_FALSE(out->Contains("BBox"));
    // Written even though neither row gives it, unlike "Background" and "BBox", which stay out
    // when they were not read.
    EXPECT_TRUE(out->Contains("AntiAlias"));
    std::string space;
    EXPECT_TRUE(out->TryGetString("ColorSpace", space));
    TPDFBase* function = out->GetObject("Function");
    ASSERT_TRUE(function);
    // A single function is written by itself and not as an array of one.
    if (functions == 1) {
      EXPECT_EQ(function->GetObjectType(), otDictionary);
    } else {
      ASSERT_EQ(function->GetObjectType(), otArray);
      EXPECT_EQ(static_cast<TPDFArray*>(function)->Count(), functions);
    }
  }
}

TEST_F(ColorShading, TilingPatternsReadAndWrite) {
  struct TCase {
    std::string entries;
    bool readable;
    bool colored;
    double xStep;
  };
  // A missing XStep becomes 1, while a step of 0 in either direction makes the pattern unreadable.
  // So does a missing box, or one without width such as [5 5 5 10]. The last two columns are not
  // looked at in rows that are refused.
  const TCase cases[] = {
      {"/PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10", true, false, 10},
      {"/PaintType 1 /TilingType 1 /BBox [0 0 10 10] /YStep 5", true, true, 1},
      {"/PaintType 1 /BBox [0 0 10 10] /XStep 0 /YStep 10", false, true, 0},
      {"/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 0", false, true, 0},
      {"/PaintType 1 /BBox [5 5 5 10] /XStep 10 /YStep 10", false, true, 0},
      {"/PaintType 1 /XStep 10 /YStep 10", false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    TDocument doc = OneObject(Stream("/Type /Pattern /PatternType 1 /Resources << >> " + c.entries, "0 0 5 5 re f"));
    auto pattern = PDFCreatePattern(doc.Repository(), doc.Object(3));
    ASSERT_EQ(bool(pattern), c.readable);
    if (!pattern) continue;
    auto* tiling = dynamic_cast<TPDFTilingPattern*>(pattern.Get());
    ASSERT_TRUE(tiling);
    EXPECT_EQ(tiling->Colored(), c.colored);
    EXPECT_EQ(tiling->XStep(), c.xStep);
    EXPECT_EQ(std::string(tiling->CommandData().begin(), tiling->CommandData().end()), "0 0 5 5 re f");
    EXPECT_TRUE(tiling->Resources());
    TPDFRef<TPDFStream> written = tiling->Write(nullptr);
    TPDFDictionary* out = written->Dictionary();
    EXPECT_EQ(out->GetInteger("PatternType"), 1);
    // PaintType 1 means the pattern brings its own colours, 2 that it is painted in a colour given
    // from outside.
    EXPECT_EQ(out->GetInteger("PaintType"), c.colored ? 1 : 2);
    EXPECT_EQ(out->GetDouble("XStep"), c.xStep);
    // No row gives a matrix, and writing does not add one.
    EXPECT_FALSE(out->Contains("Matrix"));
    // The content `0 0 5 5 re f` is 12 bytes long and has to be written whole.
    EXPECT_EQ(written->Data().size(), 12u);
  }
}

TEST_F(ColorShading, CreateMatrixMapsTheBoxOntoTheBitmap) {
  auto pattern = TPDFTilingPattern::Create(nullptr, TPDFTransformationMatrix::Create(),
                                           TPDFRectangle::Create(10, 20, 60, 45), 50, 25, true);
  ASSERT_TRUE(pattern->Resources());
  const TPDFTransformationMatrix m = pattern->CreateMatrix(100, 50);
  ASSERT_FALSE(m.IsNull());
  // The box is 50 wide and 25 high, so both scales are 2: 100 / 50 and 50 / 25. The shifts are -10
  // * 2 and -20 * 2, which takes the corner (10, 20) to (0, 0) and (60, 45) to (100, 50).
  const std::array<float, 6> expected = {2, 0, 0, 2, -20, -40};
  for (size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ((*m.FMatrix)[i], expected[i]) << i;
  // A box without area gives the identity, never an infinite scale.
  auto flat = TPDFTilingPattern::Create(nullptr, TPDFTransformationMatrix::Create(), TPDFRectangle::Create(0, 0, 0, 10),
                                        1, 1, true);
  EXPECT_EQ((*flat->CreateMatrix(100, 50).FMatrix)[0], 1.0f);
}

TEST_F(ColorShading, ShadingPatternsAndResourceLookups) {
  // Both shading patterns share object 7. `P0` adds a matrix and `P1` a graphics state, so each
  // shows what is written when the other's entry is absent.
  TDocument doc({{3, "<< /Pattern << /P0 4 0 R /P1 5 0 R /P2 6 0 R >> /Shading << /Sh0 7 0 R >> >>"},
                 {4, "<< /PatternType 2 /Shading 7 0 R /Matrix [2 0 0 2 0 0] >>"},
                 {5, "<< /PatternType 2 /Shading 7 0 R /ExtGState << /CA 0.5 >> >>"},
                 {6, "<< /PatternType 3 >>"},
                 {7, "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function 8 0 R >>"},
                 {8, kRamp}});
  TPDFRef<TPDFResources> resources = doc.Repository()->GetResources(doc.Object(3));
  ASSERT_TRUE(resources);
  auto* p0 = dynamic_cast<TPDFShadingPattern*>(resources->GetPattern("P0"));
  ASSERT_TRUE(p0);
  ASSERT_TRUE(p0->Shading());
  EXPECT_EQ(p0->Shading()->GetShadingType(), 2);
  // Without "ExtGState" the block is there with nothing assigned.
  ASSERT_TRUE(p0->GraphicsState());
  EXPECT_TRUE(p0->GraphicsState()->AssignedValues().IsEmpty());
  TPDFRef<TPDFDictionary> written(new TPDFDictionary());
  p0->Write(nullptr, written.Get());
  EXPECT_EQ(written->GetInteger("PatternType"), 2);
  EXPECT_TRUE(written->Contains("Matrix"));
  EXPECT_TRUE(written->Contains("Shading"));
  // The empty state block exists only in memory and must not turn into an entry on writing.
  EXPECT_FALSE(written->Contains("ExtGState"));

  auto* p1 = dynamic_cast<TPDFShadingPattern*>(resources->GetPattern("P1"));
  ASSERT_TRUE(p1);
  TPDFRef<TPDFDictionary> written1(new TPDFDictionary());
  p1->Write(nullptr, written1.Get());
  ASSERT_TRUE(p1->GraphicsState());
  EXPECT_DOUBLE_EQ(p1->GraphicsState()->StrokingColorAlpha(), 0.5);
  // Only "CA" was given, so the non-stroking alpha keeps its default of 1. The two keys differ
  // only in case and must not be mixed up.
  EXPECT_DOUBLE_EQ(p1->GraphicsState()->NonStrokingColorAlpha(), 1.0);
  TPDFDictionary* state = nullptr;
  ASSERT_TRUE(written1->TryGetDictionary("ExtGState", state) && state);
  EXPECT_DOUBLE_EQ(state->GetDouble("CA", 0), 0.5);
  EXPECT_FALSE(state->Contains("ca"));
  EXPECT_FALSE(written1->Contains("Matrix"));

  // An unsupported pattern type and a name that is not in the dictionary both give null, without
  // an exception.
  EXPECT_FALSE(resources->GetPattern("P2"));
  EXPECT_FALSE(resources->GetPattern("P9"));
  ASSERT_TRUE(resources->GetShading("Sh0"));
  // A second lookup has to return the same object and not a new one, as the pointers are compared.
  EXPECT_EQ(resources->GetShading("Sh0"), resources->GetShading("Sh0"));
  EXPECT_NEAR(resources->GetShading("Sh0")->TransformFunction({0.5}).FComponents[0], 0.5, 1e-6);
}

}  // namespace

// Colour operators of content streams through the installed colour hooks:
// "cs/CS" find the page's colour-space resources (then the device names),
// "sc/scn/g/rg/k" leave RGB colours in the graphics state, "scn" with a
// name finds the pattern resource, and the device spaces of g/rg/k are
// real spaces of the right component count. A tiling pattern's cell is a
// command list parsed with the pattern's resources.

#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_pattern_base.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/render/pdf_color_hooks.h"
#include "pdf/render/pdf_colorspaces.h"
#include "pdf/render/pdf_command_interpreter.h"
#include "pdf/render/pdf_content_parser.h"
#include "tests/color/color_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pdf;

namespace {

// The non-stroking and stroking colours at every fill.
struct TFills {
  // The three vectors grow together: index i in each describes the i-th fill of the content.
  std::vector<TPDFColor> Fills, Strokes;
  // An entry is null when no colour space was set at that fill, as after "cs" with an unknown
  // name.
  std::vector<TPDFRef<TPDFReferencedObject>> Spaces;
};

// An interpreter that paints nothing. Colour operators only change the graphics state, so each
// fill serves as the moment at which that state is copied out for the test.
class TFillRecorder : public TPDFCustomCommandInterpreter {
 public:
  TFills Recorded;
  void FillPaths(bool) override {
    // Stored as values, so operators that follow in the same content do not alter what an earlier
    // fill recorded.
    Recorded.Fills.push_back(GraphicsState()->NonStrokingColor());
    Recorded.Strokes.push_back(GraphicsState()->StrokingColor());
    Recorded.Spaces.push_back(TPDFRef<TPDFReferencedObject>(GraphicsState()->NonStrokingColorSpace()));
  }
  // Takes the content through both stages: the parser turns the bytes into a command list, then
  // Export replays the list on this object and so reaches FillPaths. Both stages get the same
  // resources, so a name means the same in either.
  void Run(const std::string& content, TPDFDocumentRepository* repository, TPDFResources* resources) {
    auto list = MakePDFRef<TPDFCommandList>();
    TPDFCommandStreamParser::Parse(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.data()), content.size()), *list, repository,
        resources, TPDFLimits::Default());
    TPDFExportParameters parameters;
    parameters.ScaleFactor = 1;
    // The same rectangle as the MediaBox of the fixture's page.
    parameters.Bounds = TRectF(0, 0, 200, 200);
    Export(list.Get(), &parameters, resources);
  }
};

// Gives each test a fresh one-page document whose resources hold one colour space of each kind
// needed and one pattern.
class ColorContent : public ::testing::Test {
 protected:
  // Runs before the first SetUp, so the document and render classes are registered by the time a
  // repository is opened.
  static void SetUpTestSuite() { colortest::RegisterClasses(); }

  void SetUp() override {
    const std::string cell = "0 0 5 5 re f";
    // Object 4 holds the page's resources. CSI is a two-entry palette, red at 0 and green at 1;
    // CSS takes its tint from function 5, which runs from no ink to CMYK 0 1 1 0; CSP is a pattern
    // space over DeviceRGB. Pattern 6 has PaintType 2, meaning its cell carries no colour and the
    // caller of "scn" supplies it.
    FRepository = documenttest::OpenRepository(documenttest::MakeXrefStreamPdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 4 0 R >>"},
         {4, "<< /ColorSpace << /CSI [/Indexed /DeviceRGB 1 <FF000000FF00>] /CSS [/Separation /Spot /DeviceCMYK 5 0 R]"
             " /CSP [/Pattern /DeviceRGB] /CSN [/Separation /None /DeviceGray 5 0 R] >>"
             " /Pattern << /P0 6 0 R >> >>"},
         {5, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>"},
         {6, colortest::Stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10"
                               " /Resources << >>",
                               cell)}},
        {}, "/Root 1 0 R"));
    FPages = FRepository->ReadPageList();
    // A fatal check, since the next line dereferences the page list.
    ASSERT_TRUE(FPages);
    FResources = FPages->GetPage(0)->GetResources();
    ASSERT_TRUE(FResources);
  }

  // Uses a new recorder for each content, so no colour carries over from one run to the next.
  TFills Run(const std::string& content) {
    TFillRecorder recorder;
    recorder.Run(content, FRepository.get(), FResources);
    return recorder.Recorded;
  }

  // Declared first, so it is destroyed after the page list that was read from it.
  std::unique_ptr<TPDFDocumentRepository> FRepository;
  TPDFRef<TPDFPageList> FPages;
  // A plain pointer into the page; it is usable while the repository and page list above are
  // alive.
  TPDFResources* FResources = nullptr;
};

// Expected values come from the engine's own CMYK conversion. The cases therefore check which
// components reach that conversion, not the formula itself.
std::vector<double> Cmyk(double c, double m, double y, double k) {
  const TPDFARGBColor rgb = TPDFARGBColor::CreateFromCMYK(c, m, y, k);
  return {rgb.FRed, rgb.FGreen, rgb.FBlue};
}

void ExpectRgb(const TPDFColor& color, const std::vector<double>& rgb, const std::string& what) {
  // Checked first because the loop reads three components. A failure leaves only this helper; the
  // calling test goes on.
  ASSERT_EQ(color.Components().size(), 3u) << what;
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(color.Components()[i], rgb[i], 1e-6) << what << " component " << i;
}

TEST_F(ColorContent, ColourOperatorsGiveRgbColours) {
  struct TCase {
    const char* content;
    std::vector<double> rgb;
  };
  // The less obvious rows: 1.5 is clipped to 1, an index of 7 in the two-entry palette falls back
  // to entry 1 (green), and a tint of 0.5 gives half of each ink, CMYK 0 0.5 0.5 0.
  const TCase cases[] = {
      {"0.5 g", {0.5, 0.5, 0.5}},
      {"1.5 g", {1, 1, 1}},
      {"1 0 0.25 rg", {1, 0, 0.25}},
      {"0 0 0 1 k", Cmyk(0, 0, 0, 1)},
      {"0.1 0.2 0.3 0.4 k", Cmyk(0.1, 0.2, 0.3, 0.4)},
      {"/DeviceRGB cs 0 0 1 sc", {0, 0, 1}},
      {"/DeviceGray cs 0.25 sc", {0.25, 0.25, 0.25}},
      {"/DeviceCMYK cs 0 1 1 0 scn", Cmyk(0, 1, 1, 0)},
      {"/CSI cs 1 sc", {0, 1, 0}},
      {"/CSI cs 0 sc", {1, 0, 0}},
      {"/CSI cs 7 sc", {0, 1, 0}},  // beyond hival: hival
      {"/CSS cs 1 scn", Cmyk(0, 1, 1, 0)},
      {"/CSS cs 0.5 scn", Cmyk(0, 0.5, 0.5, 0)},
  };
  for (const TCase& c : cases) {
    // The appended rectangle and fill trigger the recording; the colour operators alone would
    // leave the vectors empty.
    TFills recorder = Run(std::string(c.content) + " 0 0 10 10 re f");
    ASSERT_EQ(recorder.Fills.size(), 1u) << c.content;
    ExpectRgb(recorder.Fills[0], c.rgb, c.content);
    // Holds for g, rg and k as well: they select a device space along with the colour.
    EXPECT_NE(recorder.Spaces[0].Get(), nullptr) << c.content;
  }
}

TEST_F(ColorContent, StrokingOperatorsAndTheDeviceSpacesOfTheShortOperators) {
  // The first fill sees green from "1 SC" as stroking colour beside the fill colour of rg, so the
  // two are kept apart. The second sees K and g, which replaced both.
  TFills recorder = Run("/CSI CS 1 SC 0.2 0.4 0.6 rg 0 0 1 1 re f 0 0 0 1 K 0 g 0 0 1 1 re f");
  ASSERT_EQ(recorder.Fills.size(), 2u);
  ExpectRgb(recorder.Strokes[0], {0, 1, 0}, "SC in Indexed");
  ExpectRgb(recorder.Fills[0], {0.2, 0.4, 0.6}, "rg");
  ExpectRgb(recorder.Strokes[1], Cmyk(0, 0, 0, 1), "K");
  ExpectRgb(recorder.Fills[1], {0, 0, 0}, "g");
  EXPECT_EQ(PDFColorSpaceComponentCount(recorder.Spaces[0].Get()), 3);
  EXPECT_EQ(PDFColorSpaceComponentCount(recorder.Spaces[1].Get()), 1);
  EXPECT_TRUE(dynamic_cast<TPDFGrayDeviceColorSpace*>(recorder.Spaces[1].Get()));
  // Device spaces exist for one, three and four components; two has none and gives null.
  for (int n : {1, 3, 4}) EXPECT_EQ(PDFColorSpaceComponentCount(PDFCreateDeviceColorSpace(n).Get()), n);
  EXPECT_EQ(PDFCreateDeviceColorSpace(2), nullptr);
}

TEST_F(ColorContent, ResourceSpacesPatternsAndUnknownNames) {
  // "cs" finds the page's own space object (the one the resources hold).
  TFills recorder = Run("/CSI cs 0 0 1 1 re f");
  ASSERT_EQ(recorder.Spaces.size(), 1u);
  // Compares pointers: the space has to be the very object held by the resources, not an equal
  // copy.
  EXPECT_EQ(recorder.Spaces[0].Get(), FResources->GetColorSpace("CSI"));

  // An uncoloured pattern: the pattern travels with the colour, the
  // components are converted through the underlying space.
  recorder = Run("/CSP cs 0.2 0.4 0.6 /P0 scn 0 0 1 1 re f");
  ASSERT_EQ(recorder.Fills.size(), 1u);
  EXPECT_TRUE(dynamic_cast<const TPDFTilingPattern*>(recorder.Fills[0].Pattern()));
  ExpectRgb(recorder.Fills[0], {0.2, 0.4, 0.6}, "uncoloured pattern");
  // Likewise the same object as in the resources.
  EXPECT_EQ(recorder.Fills[0].Pattern(), FResources->GetPattern("P0"));

  // A coloured pattern colour has no components.
  recorder = Run("/Pattern cs /P0 scn 0 0 1 1 re f");
  ASSERT_EQ(recorder.Fills.size(), 1u);
  EXPECT_TRUE(recorder.Fills[0].Pattern());
  EXPECT_TRUE(recorder.Fills[0].Components().empty());

  // An unknown space name leaves no space; the colour stays as it was.
  recorder = Run("0.5 g /Nope cs 1 sc 0 0 1 1 re f");
  ASSERT_EQ(recorder.Fills.size(), 1u);
  EXPECT_EQ(recorder.Spaces[0].Get(), nullptr);
  // The "1 sc" after the failed "cs" has no effect, otherwise the colour would have left 0.5.
  ExpectRgb(recorder.Fills[0], {0.5, 0.5, 0.5}, "unknown space");

  // An unknown pattern name gives a colour without pattern.
  recorder = Run("/Pattern cs /Nope scn 0 0 1 1 re f");
  ASSERT_EQ(recorder.Fills.size(), 1u);
  EXPECT_EQ(recorder.Fills[0].Pattern(), nullptr);
}

TEST_F(ColorContent, HookAnswersWithoutResourcesAndForArrays) {
  const TPDFContentHooks hooks = PDFContentHooks();
  // Checked up front because the calls below go through these entries directly.
  ASSERT_TRUE(hooks.CreateColorSpace && hooks.TransformColor && hooks.CreatePattern && hooks.CreateShading);
  // G is the short form of DeviceGray that inline images may use. CSI is known only to the page's
  // resources.
  const TPDFRef<TPDFBase> rgb(new TPDFName("DeviceRGB")), shortGray(new TPDFName("G")), named(new TPDFName("CSI"));
  EXPECT_EQ(PDFColorSpaceComponentCount(hooks.CreateColorSpace(nullptr, rgb.Get()).Get()), 3);
  EXPECT_EQ(PDFColorSpaceComponentCount(hooks.CreateColorSpace(nullptr, shortGray.Get()).Get()), 1);
  // Device names work without resources, while a resource name then resolves to null.
  EXPECT_EQ(hooks.CreateColorSpace(nullptr, named.Get()), nullptr);
  EXPECT_NE(hooks.CreateColorSpace(FResources, named.Get()), nullptr);
  // An inline image's array naming a resource space as its base.
  TPDFRef<TPDFArray> array = MakePDFRef<TPDFArray>();
  array->Add(TPDFRef<TPDFBase>(new TPDFName("I")));
  array->Add(TPDFRef<TPDFBase>(new TPDFName("RGB")));
  array->Add(TPDFRef<TPDFBase>(new TPDFInteger(0)));
  // The length has to be given: the data starts with a zero byte, where a plain C string would
  // end.
  array->Add(TPDFRef<TPDFBase>(new TPDFString(std::string("\x00\x80\xFF", 3))));
  TPDFRef<TPDFReferencedObject> indexed = hooks.CreateColorSpace(FResources, array.Get());
  ASSERT_TRUE(indexed);
  // Index 0 picks the bytes 0, 128 and 255, which divided by 255 give 0, about 0.502 and 1.
  ExpectRgb(hooks.TransformColor(indexed.Get(), TPDFColor::Create(std::vector<double>{0})), {0, 128 / 255.0, 1}, "inline Indexed");
  EXPECT_EQ(hooks.CreatePattern(nullptr, "P0"), nullptr);
  EXPECT_EQ(hooks.CreatePattern(FResources, "Nope"), nullptr);
  EXPECT_EQ(hooks.CreateShading(FResources, "Nope"), nullptr);
  // Without a space the components are read as gray, RGB or CMYK.
  ExpectRgb(PDFTransformColorToRGB(nullptr, TPDFColor::Create(std::vector<double>{0, 0, 0, 1})), Cmyk(0, 0, 0, 1),
            "no space");
  // A null colour stays null instead of turning into black.
  EXPECT_TRUE(PDFTransformColorToRGB(nullptr, TPDFColor::Null()).IsNull());
}

// Needs just the class registration; the test builds its own document, so the page of ColorContent
// is not set up.
class ColorContentCells : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { colortest::RegisterClasses(); }
};

TEST_F(ColorContentCells, TilingPatternCellsAreCommandLists) {
  // The references form a circle: resources 3 list pattern 4, whose own resources are 3 again.
  // Loading has to end all the same.
  colortest::TDocument doc({{3, "<< /Pattern << /P0 4 0 R >> /ColorSpace << /CS0 [/Indexed /DeviceRGB 0 <FF0000>] >> >>"},
                 {4, colortest::Stream("/PatternType 1 /PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources 3 0 R",
                            "/CS0 cs 0 sc 0 0 5 5 re f /P0 scn 1 1 2 2 re f")}});
  TPDFRef<TPDFResources> resources = doc.Repository()->GetResources(doc.Object(3));
  ASSERT_TRUE(resources);
  auto* pattern = dynamic_cast<TPDFTilingPattern*>(resources->GetPattern("P0"));
  ASSERT_TRUE(pattern);
  // Parsed with the pattern's resources; the cell that names its own
  // pattern finds the pattern itself (no second reading).
  TPDFCommandList* commands = pattern->Commands();
  ASSERT_TRUE(commands);
  // One command per operator: cs, sc, re, f, scn, re, f.
  EXPECT_EQ(commands->Count(), 7);
  EXPECT_EQ(pattern->Commands(), commands) << "parsed once";
  const std::vector<uint8_t> cell = pattern->CellData();
  const std::string text(cell.begin(), cell.end());
  EXPECT_NE(text.find("/CS0 cs"), std::string::npos) << text;
  EXPECT_NE(text.find("/P0 scn"), std::string::npos) << text;

  // New content replaces the list.
  const std::string replaced = "0 0 1 1 re f";
  // The list parsed earlier must not survive this call; the new content has two operators, re and
  // f.
  pattern->SetCommandData(std::vector<uint8_t>(replaced.begin(), replaced.end()));
  EXPECT_EQ(pattern->Commands()->Count(), 2);
  // A list set by the caller is what is written.
  TPDFRef<TPDFCommandList> list = MakePDFRef<TPDFCommandList>();
  // The length 3 leaves out the terminating zero of the literal.
  list->Read(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("q Q"), 3), doc.Repository(),
             pattern->Resources());
  pattern->SetCommands(list.Get());
  // Setting a list drops the raw bytes, so the pattern does not hold two differing contents.
  EXPECT_TRUE(pattern->CommandData().empty());
  EXPECT_EQ(pattern->Commands(), list.Get());
  TPDFRef<TPDFStream> stream = pattern->Write(nullptr);
  const std::string written(stream->Data().begin(), stream->Data().end());
  // Only the operator letters are looked for, which leaves spacing and line ends to the writer.
  EXPECT_NE(written.find('q'), std::string::npos);
  EXPECT_NE(written.find('Q'), std::string::npos);
  EXPECT_EQ(stream->Dictionary()->GetInteger("Length"), int32_t(stream->Data().size()));
  pattern->SetCommands(nullptr);
  // A null list results in an empty one, so Commands can still be used without a null check here.
  EXPECT_EQ(pattern->Commands()->Count(), 0);
}

}  // namespace

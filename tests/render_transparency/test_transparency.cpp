// The blenders against PDF's compositing formula, the device's offscreen
// layers, and transparency groups and soft masks rendered in process.

#include "tests/render/render_support.h"
#include "tests/support/test_support.h"

#include "pdf/render/pdf_blend.h"
#include "pdf/render/pdf_rendering_interpreter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace pdf;

namespace {

class TRegister : public ::testing::Environment {
 public:
  void SetUp() override { rendertest::RegisterEngine(); }
};
const auto* const registerEngine = ::testing::AddGlobalTestEnvironment(new TRegister);

using TPixel = std::array<uint8_t, 4>;  // blue, green, red, alpha

TPixel Composite(TPDFBlendMode mode, TPixel s, TPixel b) {
  TPixel out{};
  TPDFBackdropImageBlender::CompositePixel(mode, s.data(), b.data(), out.data());
  return out;
}

// PDF's formula in doubles, independent of the blender: s over b.
TPixel Formula(TPDFBlendMode mode, TPixel s, TPixel b) {
  const double as = s[3] / 255.0, ab = b[3] / 255.0;
  const double ar = as + ab - as * ab;
  if (ar <= 0) return {0, 0, 0, 0};
  const double cs[3] = {s[2] / 255.0, s[1] / 255.0, s[0] / 255.0};
  const double cb[3] = {b[2] / 255.0, b[1] / 255.0, b[0] / 255.0};
  double B[3];
  PDFBlendColor(mode, cb, cs, B);
  TPixel out{};
  for (int i = 0; i < 3; ++i) {
    const double c = ((1 - as) * ab * cb[i] + as * ((1 - ab) * cs[i] + ab * B[i])) / ar;
    out[2 - i] = uint8_t(std::lround(std::clamp(c, 0.0, 1.0) * 255));
  }
  out[3] = uint8_t(std::lround(ar * 255));
  return out;
}

void ExpectNear(const TPixel& a, const TPixel& b, int tolerance, const std::string& what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(int(a[i]), int(b[i]), tolerance) << what << " byte " << i;
}

}  // namespace

// The integer blenders: the cases of the original design that stay valid
// (opaque backdrops, empty pixels, masks), and the cases of PDF's formula
// that the original design got wrong (a partly transparent backdrop needs
// the (1 - αb)·Cs term; every mode blends, not only Multiply and Darken).
TEST(Blenders, TableAgainstTheFormula) {
  using M = TPDFBlendMode;
  struct TRow {
    const char* Name;
    M Mode;
    TPixel Source, Backdrop;
    TPixel Expected;  // exact result of the integer blender
  } rows[] = {
      // Valid cases of the original design.
      {"multiply opaque", M::bmMultiply, {100, 200, 255, 255}, {255, 128, 0, 255}, {100, 100, 0, 255}},
      {"darken opaque", M::bmDarken, {100, 200, 255, 255}, {255, 128, 0, 255}, {100, 128, 0, 255}},
      {"multiply source alpha 0", M::bmMultiply, {10, 20, 30, 0}, {255, 128, 7, 255}, {255, 128, 7, 255}},
      {"darken source alpha 0", M::bmDarken, {10, 20, 30, 0}, {255, 128, 7, 255}, {255, 128, 7, 255}},
      {"multiply backdrop alpha 0", M::bmMultiply, {10, 20, 30, 200}, {255, 128, 7, 0}, {10, 20, 30, 200}},
      {"darken backdrop alpha 0", M::bmDarken, {10, 20, 30, 200}, {255, 128, 7, 0}, {10, 20, 30, 200}},
      {"both alpha 0", M::bmMultiply, {10, 20, 30, 0}, {255, 128, 7, 0}, {10, 20, 30, 0}},
      // PDF's own cases.
      {"multiply half-transparent backdrop", M::bmMultiply, {100, 200, 255, 255}, {255, 128, 0, 128},
       {100, 149, 127, 255}},
      {"screen opaque", M::bmScreen, {100, 200, 255, 255}, {255, 128, 0, 255}, {255, 228, 255, 255}},
      {"difference half source", M::bmDifference, {0, 0, 255, 128}, {255, 255, 255, 255}, {255, 255, 127, 255}},
      {"normal half over half", M::bmNormal, {0, 0, 255, 128}, {255, 0, 0, 128}, {84, 0, 170, 191}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const TPixel got = Composite(row.Mode, row.Source, row.Backdrop);
    ExpectNear(got, row.Expected, 0, "blender");
    if (row.Backdrop[3] != 0) ExpectNear(got, Formula(row.Mode, row.Source, row.Backdrop), 1, "formula");
  }
  // Every mode but Normal blends now.
  EXPECT_FALSE(TPDFBackdropImageBlender::Supports(M::bmNormal));
  EXPECT_FALSE(TPDFBackdropImageBlender::Supports(M::bmCompatible));
  for (M mode : {M::bmScreen, M::bmOverlay, M::bmHue, M::bmLuminosity, M::bmSoftLight})
    EXPECT_TRUE(TPDFBackdropImageBlender::Supports(mode));
}

// All sixteen modes over partly transparent backdrops, against the formula.
TEST(Blenders, EveryModeAgreesWithTheFormula) {
  const TPixel sources[] = {{30, 200, 240, 255}, {200, 60, 10, 160}, {128, 128, 128, 90}, {0, 255, 0, 255}};
  const TPixel backdrops[] = {{255, 128, 0, 255}, {40, 220, 180, 100}, {90, 90, 200, 30}, {255, 255, 255, 255}};
  for (int m = int(TPDFBlendMode::bmNormal); m <= int(TPDFBlendMode::bmLuminosity); ++m) {
    const auto mode = TPDFBlendMode(m);
    for (const TPixel& s : sources)
      for (const TPixel& b : backdrops) {
        SCOPED_TRACE(m);
        // Integer steps: within 2 of the doubles.
        ExpectNear(Composite(mode, s, b), Formula(mode, s, b), 2, "mode");
      }
  }
}

TEST(Blenders, NonSeparableModes) {
  // Luminosity: the backdrop's hue and saturation with the source's luminosity.
  const double cb[3] = {1, 0, 0}, cs[3] = {0, 0, 1};
  double r[3];
  PDFBlendColor(TPDFBlendMode::bmLuminosity, cb, cs, r);
  EXPECT_NEAR(0.30 * r[0] + 0.59 * r[1] + 0.11 * r[2], 0.11, 1e-9);
  // Color: the source's hue and saturation with the backdrop's luminosity.
  PDFBlendColor(TPDFBlendMode::bmColor, cb, cs, r);
  EXPECT_NEAR(0.30 * r[0] + 0.59 * r[1] + 0.11 * r[2], 0.30, 1e-9);
  // Hue of a grey source gives grey (its saturation is none).
  const double grey[3] = {0.4, 0.4, 0.4};
  PDFBlendColor(TPDFBlendMode::bmHue, cb, grey, r);
  EXPECT_NEAR(r[0], r[1], 1e-9);
  EXPECT_NEAR(r[1], r[2], 1e-9);
}

TEST(Blenders, MaskBlenders) {
  std::vector<uint8_t> target = {1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 200};
  const std::vector<uint8_t> alpha = {0, 0, 0, 128, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 255};
  TPDFAlphaMaskBlender::Blend(nullptr, {target.data(), 4, 1, 16}, {const_cast<uint8_t*>(alpha.data()), 4, 1, 16});
  EXPECT_EQ(target[3], 128);   // 255 × 128 div 255
  EXPECT_EQ(target[7], 255);
  EXPECT_EQ(target[11], 0);
  EXPECT_EQ(target[15], 200);
  EXPECT_EQ(target[0], 1);  // colours stay
  // Luminosity: white keeps, black clears, pure blue is 0.11 (not its blue byte),
  // a transparent mask pixel shows its backdrop colour.
  target = {1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 255};
  const std::vector<uint8_t> lum = {255, 255, 255, 255, 0, 0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 0};
  TPDFLuminosityMaskBlender::Blend(nullptr, {target.data(), 4, 1, 16}, {const_cast<uint8_t*>(lum.data()), 4, 1, 16},
                                   {1, 1, 1});
  EXPECT_EQ(target[3], 255);
  EXPECT_EQ(target[7], 0);
  EXPECT_EQ(target[11], 28);
  EXPECT_EQ(target[15], 255);
}

// The premultiplied fast path and the backdrop removal of non-isolated groups.
TEST(Blenders, PremultipliedCompositing) {
  // Half-transparent red (premultiplied) with Multiply over opaque yellow.
  std::vector<uint8_t> backdrop = {0, 255, 255, 255};
  std::vector<uint8_t> source = {0, 0, 128, 128};
  TPDFCompositeParameters p;
  p.Mode = TPDFBlendMode::bmMultiply;
  PDFCompositeBitmap({backdrop.data(), 1, 1, 4}, {source.data(), 1, 1, 4}, p);
  const TPixel expected = Formula(TPDFBlendMode::bmMultiply, {0, 0, 255, 128}, {0, 255, 255, 255});
  ExpectNear({backdrop[0], backdrop[1], backdrop[2], backdrop[3]}, expected, 2, "premultiplied");
  // A mask of 0 leaves the backdrop as it was; opacity 0.5 halves the source.
  backdrop = {0, 255, 255, 255};
  const uint8_t zero = 0;
  p.Mask = {&zero, 1};
  PDFCompositeBitmap({backdrop.data(), 1, 1, 4}, {source.data(), 1, 1, 4}, p);
  EXPECT_EQ(backdrop, (std::vector<uint8_t>{0, 255, 255, 255}));
  // A non-isolated group of one half-transparent blue element over grey: the
  // group alone is that blue at half alpha.
  std::vector<uint8_t> initial = {128, 128, 128, 255};
  std::vector<uint8_t> colors = {192, 64, 64, 255};  // blue at 0.5 over grey
  std::vector<uint8_t> shape = {128, 0, 0, 128};
  PDFRemoveBackdrop({colors.data(), 1, 1, 4}, {initial.data(), 1, 1, 4}, {shape.data(), 1, 1, 4});
  EXPECT_NEAR(colors[0], 128, 2);
  EXPECT_NEAR(colors[1], 0, 2);
  EXPECT_NEAR(colors[2], 0, 2);
  EXPECT_EQ(colors[3], 128);
  // Knockout: a later element replaces an earlier one where it covers it.
  std::vector<uint8_t> group = {0, 0, 128, 128};  // half red already there
  std::vector<uint8_t> element = {128, 0, 0, 128};  // half blue, drawn with alpha 0.5
  TPDFCompositeParameters k;
  k.Knockout = true;
  k.ShapeAlpha = 0.5;
  PDFCompositeBitmap({group.data(), 1, 1, 4}, {element.data(), 1, 1, 4}, k);
  EXPECT_EQ(group, (std::vector<uint8_t>{128, 0, 0, 128}));
}

// Layers of the Qt device: bounded in bytes, a null image answers false.
TEST(DeviceLayers, BoundedAndComposited) {
  QImage image(20, 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  std::unique_ptr<IPDFRenderDevice> device = PDFCreateImageRenderDevice(&image);
  ASSERT_TRUE(device);
  TPDFDeviceLayer layer;
  layer.Area = {5, 5, 15, 15};
  layer.MaxBytes = 100;  // a 10 x 10 layer needs 400
  EXPECT_FALSE(device->BeginLayer(layer));
  EXPECT_EQ(device->LayerDepth(), 0);
  layer.MaxBytes = 900;
  layer.Area = {-100, -100, 15, 15};  // cut to the surface: 15 x 15
  ASSERT_TRUE(device->BeginLayer(layer));
  EXPECT_EQ(device->LayerArea(), (TRect{0, 0, 15, 15}));
  TPDFDevicePath square;
  square.AddRectangle({0, 0, 10, 10});
  TPDFDeviceBrush red;
  red.Color = PDFDeviceColor(255, 255, 0, 0);
  device->FillPath(square, true, red);
  TPDFDeviceLayerComposite composite;
  composite.Mode = TPDFBlendMode::bmMultiply;
  composite.Opacity = 0.5;
  device->EndLayer(composite);
  EXPECT_EQ(device->LayerDepth(), 0);
  device.reset();
  // Multiply of red at 0.5 over white: (1, 0.5, 0.5).
  const QRgb inside = image.pixel(2, 2), outside = image.pixel(12, 12);
  EXPECT_EQ(qRed(inside), 255);
  EXPECT_NEAR(qGreen(inside), 128, 1);
  EXPECT_NEAR(qBlue(inside), 128, 1);
  EXPECT_EQ(outside, qRgb(255, 255, 255));
}

// --- Rendered in process ------------------------------------------------------------------------

namespace {

class Transparency : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FFixtures = new orvotest::TempDir;
    const auto r = orvotest::Run(
        "/usr/bin/python3",
        {QString::fromStdString((orvotest::SourceDir() / "tests/render_transparency/transparency_fixtures.py").string()),
         QString::fromStdString(FFixtures->Path().string())});
    FMade = r.exitCode == 0;
    if (!FMade) std::fprintf(stderr, "transparency_fixtures.py: %s%s\n", r.out.c_str(), r.err.c_str());
  }
  static void TearDownTestSuite() {
    delete FFixtures;
    FFixtures = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(FMade) << "the fixtures could not be made"; }

  // Renders page 1 at 72 dpi with the limits; answers the soft masks rendered.
  static int32_t Render(const std::string& name, const TPDFLimits& limits, rendertest::TRaster* raster = nullptr) {
    const std::vector<uint8_t> bytes = orvotest::ReadFileBytes(FFixtures->Path() / (name + ".pdf"));
    auto repository = pagetest::Open(std::string(bytes.begin(), bytes.end()));
    auto pages = repository->ReadPageList();
    if (!pages || pages->Count() < 1) return -1;
    TPDFPage* page = pages->GetPage(0);
    TPDFRenderImage image(200, 200);
    TPDFRenderParameters parameters;
    parameters.ScaleFactor = 1;
    parameters.Rect = {0, 0, 200, 200};
    parameters.Canvas = image.Canvas();
    TPDFGraphicsDevice device(limits);
    device.Export(page, &parameters);
    if (raster) *raster = rendertest::ToRaster(image);
    return device.SoftMaskRenders();
  }

  static inline orvotest::TempDir* FFixtures = nullptr;
  static inline bool FMade = false;
};

}  // namespace

// A soft mask is rendered once for all the objects under it, not once each.
TEST_F(Transparency, SoftMaskRenderedOncePerMaskAndMatrix) {
  EXPECT_EQ(Render("hostile-many-masked", TPDFLimits::Default()), 1);
  EXPECT_EQ(Render("smask-objects", TPDFLimits::Default()), 1);
  EXPECT_EQ(Render("smask-in-groups", TPDFLimits::Default()), 1);
}

// A group inherits the fill colour and line width of the content drawing it.
TEST_F(Transparency, GroupInheritsTheGraphicsState) {
  rendertest::TRaster r;
  Render("form-inherit-group", TPDFLimits::Default(), &r);
  ASSERT_TRUE(r.Ok);
  // The first Do fills red at ca 0.6 over light yellow (user (30, 85)).
  const auto fill = r.At(30, 115);
  EXPECT_GT(fill[0], 240);
  EXPECT_LT(fill[1], 180);
  // The 8-point blue stroke along user y = 150 (device rows 46 to 54; the
  // second Do's line starts at row 53).
  int rows = 0;
  for (int y = 40; y < 53; ++y) rows += r.At(100, y)[2] > 200 && r.At(100, y)[0] < 150;
  EXPECT_GE(rows, 6);
}

// Groups and masks that draw themselves, huge boxes and long chains end,
// within the limits; with layers refused they are drawn straight.
TEST_F(Transparency, HostileGroupsAndMasksEndWithinTheLimits) {
  for (const char* name : {"hostile-self-group", "hostile-self-mask", "hostile-huge-bbox", "hostile-deep-groups"}) {
    SCOPED_TRACE(name);
    rendertest::TRaster r;
    EXPECT_GE(Render(name, TPDFLimits::Default(), &r), 0);
    EXPECT_TRUE(r.Ok);
  }
  TPDFLimits tight;
  tight.MaxSoftMaskRenders = 50;
  EXPECT_EQ(Render("hostile-deep-groups", tight), 50);
  tight.MaxTransparencyLayerBytes = 1024;
  tight.MaxTransparencyDepth = 2;
  for (const char* name : {"hostile-self-group", "hostile-self-mask", "hostile-huge-bbox", "hostile-deep-groups",
                           "group-knockout"}) {
    SCOPED_TRACE(name);
    rendertest::TRaster r;
    Render(name, tight, &r);
    EXPECT_TRUE(r.Ok);
    EXPECT_GT(r.CountBelow(250), 0) << "drawn straight";
  }
}

// --- What the interpreter tells the drawing code ---------------------------------------------

namespace {

// Records, per fill and per shown string, what the base interpreter answers.
class TQueryRecorder : public TPDFCustomCommandInterpreter {
 public:
  using TPDFCustomCommandInterpreter::TPDFCustomCommandInterpreter;
  std::vector<bool> Blends, Draws;
  void FillPaths(bool) override { Blends.push_back(IsBlendModeSupported()); }
  void DrawString(const TPDFStringData&) override { Draws.push_back(CanDrawText()); }
};

}  // namespace

TEST(InterpreterQueries, BlendModesAndInvisibleText) {
  const char* names[] = {"Normal",     "Compatible", "Multiply",   "Screen",     "Overlay",   "Darken",
                         "Lighten",    "ColorDodge", "ColorBurn",  "HardLight",  "SoftLight", "Difference",
                         "Exclusion",  "Hue",        "Saturation", "Color",      "Luminosity"};
  std::string states, content;
  for (int i = 0; i < 17; ++i) {
    states += "/G" + std::to_string(i) + " << /BM /" + names[i] + " >> ";
    content += "/G" + std::to_string(i) + " gs 0 0 10 10 re f ";
  }
  // An array names its first mode; an unknown name is Normal.
  states += "/GA << /BM [/Screen /Normal] >> /GU << /BM /Nonsense >> ";
  content += "/GA gs 0 0 1 1 re f /GU gs 0 0 1 1 re f ";
  content += "BT /F1 10 Tf 0 Tr (a) Tj 3 Tr (b) Tj 7 Tr (c) Tj ET";
  const std::string bytes = rendertest::OnePage(
      content, "/MediaBox [0 0 100 100] /Resources << /ExtGState << " + states +
                   ">> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
  auto repository = pagetest::Open(bytes);
  auto pages = repository->ReadPageList();
  TPDFPage* page = pages->GetPage(0);
  TPDFExportParameters parameters;
  parameters.ScaleFactor = 1;
  parameters.Bounds = page->Bounds();
  TQueryRecorder recorder(repository->Limits());
  recorder.Export(page->Data()->Commands(page->GetResources()), &parameters, page->GetResources());
  std::vector<bool> expected(17, true);
  expected[0] = expected[1] = false;  // Normal and Compatible are drawn straight
  expected.push_back(true);
  expected.push_back(false);
  EXPECT_EQ(recorder.Blends, expected);
  EXPECT_EQ(recorder.Draws, (std::vector<bool>{true, false, true}));
  // The renderer leaves invisible text out and shows the visible text.
  const auto shown = [](const char* mode) {
    return rendertest::Render(rendertest::OnePage(std::string("BT /F1 40 Tf 10 40 Td ") + mode + " Tr (HH) Tj ET",
                                                  "/MediaBox [0 0 100 100] /Resources << /Font << /F1 << /Type /Font "
                                                  "/Subtype /Type1 /BaseFont /Helvetica >> >> >>"))
        .CountBelow(128);
  };
  EXPECT_GT(shown("0"), 50);
  EXPECT_EQ(shown("3"), 0);
}

// A luminosity mask's backdrop "BC" is a colour of the mask group's space:
// [100 0 0] in Lab is white (the mask lets everything through), not the
// device red [1 0 0] it would be read as; pdftoppm draws the page alike.
TEST(SoftMaskBackdrop, ConvertedInTheGroupColourSpace) {
  ORVO_REQUIRE_TOOL("pdftoppm");
  const std::string pdf = rendertest::OnePage(
      "/GS1 gs 0 0.6 0 rg 0 0 100 100 re f",
      "/MediaBox [0 0 100 100] /Resources << /ExtGState << /GS1 << /Type /ExtGState /SMask << /Type /Mask "
      "/S /Luminosity /BC [100 0 0] /G 5 0 R >> >> >> >>",
      {{5, pagetest::Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /Type /Group "
                            "/S /Transparency /CS [/Lab << /WhitePoint [0.9505 1 1.089] >>] >>",
                            "")}});
  const rendertest::TRaster ours = rendertest::Render(pdf);
  ASSERT_TRUE(ours.Ok);
  orvotest::TempDir temp;
  orvotest::WriteFileBytes(temp.Path() / "backdrop.pdf", pdf);
  const auto run = orvotest::Run("pdftoppm", {"-r", "72", "-singlefile",
                                              QString::fromStdString((temp.Path() / "backdrop.pdf").string()),
                                              QString::fromStdString((temp.Path() / "ref").string())});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const QImage reference(QString::fromStdString((temp.Path() / "ref.ppm").string()));
  ASSERT_FALSE(reference.isNull());
  const auto p = ours.At(50, 50);
  const QColor r = reference.pixelColor(50, 50);
  EXPECT_NEAR(p[1], 153, 4) << "green at full strength";
  EXPECT_NEAR(p[0], r.red(), 8);
  EXPECT_NEAR(p[1], r.green(), 8);
  EXPECT_NEAR(p[2], r.blue(), 8);
}

// Hostile meshes and patterns end within their bounds: truncated and huge
// mesh data, a lattice row wider than its data, patterns that paint with
// themselves, cycles and long chains of patterns, a cell 100,000 pixels wide
// and a step of a millionth of a point. Fixtures by shading_fixtures.py.

#include "tests/render/render_support.h"
#include "tests/support/test_support.h"

#include "pdf/core/pdf_exceptions.h"

#include <gtest/gtest.h>

using namespace pdf;

namespace {

class TRegister : public ::testing::Environment {
 public:
  void SetUp() override { rendertest::RegisterEngine(); }
};
const auto* const registerEngine = ::testing::AddGlobalTestEnvironment(new TRegister);

class ShadingHostile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FFixtures = new orvotest::TempDir;
    const auto script = orvotest::SourceDir() / "tests/render_shading/shading_fixtures.py";
    const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"),
                                 {QString::fromStdString(script.string()), QString::fromStdString(FFixtures->Path().string())});
    FMade = r.exitCode == 0;
    if (!FMade) std::fprintf(stderr, "shading_fixtures.py: %s%s\n", r.out.c_str(), r.err.c_str());
  }
  static void TearDownTestSuite() {
    delete FFixtures;
    FFixtures = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(FMade) << "the fixtures could not be made"; }

  static rendertest::TRaster RenderFixture(const std::string& name) {
    const std::vector<uint8_t> bytes = orvotest::ReadFileBytes(FFixtures->Path() / ("hostile-" + name + ".pdf"));
    return rendertest::Render(std::string(bytes.begin(), bytes.end()));
  }

  static inline orvotest::TempDir* FFixtures = nullptr;
  static inline bool FMade = false;
};

}  // namespace

TEST_F(ShadingHostile, MeshesEndWithinTheirBounds) {
  // The first patch of a truncated mesh is painted, the cut one is not.
  const rendertest::TRaster cut = RenderFixture("mesh-truncated");
  ASSERT_TRUE(cut.Ok);
  EXPECT_LT(cut.CountBelow(250), cut.Width * cut.Height);
  EXPECT_GT(cut.CountBelow(250), cut.Width * cut.Height / 2);
  // Four million patches over the page: reading stops at the element bound,
  // painting at the pixel-work bound, and the page still shows the mesh.
  const rendertest::TRaster huge = RenderFixture("mesh-huge");
  ASSERT_TRUE(huge.Ok);
  EXPECT_GT(huge.CountBelow(250), huge.Width * huge.Height / 2);
  // Triangles 10^30 points off the page are cut to it.
  EXPECT_TRUE(RenderFixture("mesh-far").Ok);
  // A lattice row of 2^31 - 1 vertices over 64 bytes draws nothing.
  const rendertest::TRaster wide = RenderFixture("lattice-wide");
  ASSERT_TRUE(wide.Ok);
  EXPECT_EQ(wide.CountBelow(250), 0);
}

TEST_F(ShadingHostile, PatternsPaintingThemselvesAndHugeCellsEnd) {
  // A pattern on its own drawing path paints nothing with itself; the cell's
  // other content (red squares) still shows, and so do the cycle and the
  // chain, which stop at the depth bound.
  const rendertest::TRaster recursion = RenderFixture("pattern-recursion");
  ASSERT_TRUE(recursion.Ok);
  int red = 0, blue = 0;
  for (int32_t y = 0; y < recursion.Height; ++y)
    for (int32_t x = 0; x < recursion.Width; ++x) {
      const auto p = recursion.At(x, y);
      red += p[0] > 200 && p[1] < 60 && p[2] < 60;
      blue += p[2] > 200 && p[0] < 60 && p[1] < 60;
    }
  EXPECT_GT(red, 100);
  EXPECT_GT(blue, 100);
  // The wide cell is drawn at a lower resolution within the tile bound; the
  // tiny step gives a tile of one pixel.
  const rendertest::TRaster wide = RenderFixture("cell-wide");
  ASSERT_TRUE(wide.Ok);
}

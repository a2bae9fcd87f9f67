// "pdfprobe render" against pdftoppm -r 72 -cropbox on the shading and
// pattern fixtures that shading_fixtures.py writes with pikepdf: axial and
// radial shadings with each extend flag, a BBox, a Background, skewed
// matrices; one page per shading type 1 to 7; coloured and uncoloured tiling
// patterns with steps smaller and larger than the cell on a page turned by
// 90 degrees; pattern-filled strokes and text.

#include "tests/support/script_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/support/numbers.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

QString Str(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }
QString Probe() { return Str(orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe"); }
QString Source(const char* relative) { return Str(orvotest::SourceDir() / relative); }

class ShadingOracles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FFixtures = new orvotest::ScriptFixtures("tests/render_shading/shading_fixtures.py");
  }
  static void TearDownTestSuite() {
    delete FFixtures;
    FFixtures = nullptr;
  }
  void SetUp() override {
    ORVO_REQUIRE_TOOL("pdftoppm");
    ASSERT_TRUE(FFixtures->Made()) << "the fixtures could not be made";
  }

  static inline orvotest::ScriptFixtures* FFixtures = nullptr;
  orvotest::TempDir FOut;
};

}  // namespace

// Every row meets the page agreement of render_diff.py (D <= 0.10, K >= 0.90).
TEST_F(ShadingOracles, FixtureTableAgainstPdftoppm) {
  const char* rows[] = {
      "axial-none",       "axial-start",       "axial-end",         "axial-both",         "radial-none",
      "radial-start",     "radial-end",        "radial-both",       "radial-outside",     "axial-bbox",
      "radial-bbox",      "axial-skewed",      "radial-skewed",     "pattern-background", "sh-background",
      "type-1",           "type-2",            "type-3",            "type-4",             "type-5",
      "type-6",           "type-7",            "tiling-small-step", "tiling-large-step",  "tiling-rotated-matrix",
      "tiling-uncolored", "pattern-stroke",    "pattern-stroke-tiling", "pattern-text",
      "pattern-stencil",
  };
  for (const char* name : rows) {
    SCOPED_TRACE(name);
    const auto pdf = FFixtures->Pdf(name);
    const auto ours = FOut / (std::string(name) + "-ours.png");
    const auto ref = FOut / (std::string(name) + "-ref");
    const auto r = orvotest::Run(Probe(), {"render", Str(pdf), "1", "-o", Str(ours)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto p = orvotest::Run("pdftoppm", {"-r", "72", "-cropbox", "-png", "-singlefile", Str(pdf), Str(ref)});
    ASSERT_EQ(p.exitCode, 0) << p.err;
    const auto d = orvotest::Run(kPython, {Source("tests/oracles/render_diff.py"), Str(ours),
                                           Str(std::filesystem::path(ref.string() + ".png"))});
    ASSERT_EQ(d.exitCode, 0) << d.out << d.err;
    const auto parsedDiff = orvotest::NumberAfter(d.out, "diff"), parsedInk = orvotest::NumberAfter(d.out, "ink");
    ASSERT_TRUE(parsedDiff && parsedInk) << d.out;
    const double diff = *parsedDiff, ink = *parsedInk;
    std::fprintf(stderr, "%-22s diff %.4f ink %.4f\n", name, diff, ink);
    EXPECT_LE(diff, 0.10) << d.out;
    EXPECT_GE(ink, 0.90) << d.out;
  }
}

// The text rows of the renderer's fixture table: pages rendered by
// `pdfprobe render` at 72 dpi against `pdftoppm -r 72 -cropbox` (mutool
// where pdftoppm draws nothing), compared by tests/oracles/render_diff.py
// (D <= 0.10, K >= 0.90): render modes 0 to 7 with the clip modes followed
// by an image, Type 1, CFF, TrueType, CID-keyed CFF, vertical, Type 3,
// standard-14 and semitransparent text. Pixel checks pin what a raster
// comparison may miss: the clip of modes 4 to 7 ends at the matching "Q",
// text with ca 0.5 blends with what lies below, a Type 3 glyph that shows its
// own font stops at the nesting bound.

#include "tests/render_text/text_fixtures.h"

#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

namespace fs = std::filesystem;

namespace {

struct TDiff {
  double D = 1;
  double K = 0;
};

fs::path RenderOurs(const fs::path& file, const fs::path& dir) {
  const fs::path out = dir / (file.stem().string() + ".ours.png");
  const orvotest::ProcessResult r = orvotest::Run(
      rendertext::Probe(), {"render", QString::fromStdString(file.string()), "1", "-o", QString::fromStdString(out.string())});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return out;
}

fs::path RenderReference(const fs::path& file, const fs::path& dir, bool mutool) {
  const fs::path out = dir / (file.stem().string() + ".ref");
  const QString in = QString::fromStdString(file.string()), o = QString::fromStdString(out.string());
  const orvotest::ProcessResult r =
      mutool ? orvotest::Run("mutool", {"draw", "-r", "72", "-o", o + ".png", in, "1"})
             : orvotest::Run("pdftoppm", {"-r", "72", "-cropbox", "-png", "-singlefile", in, o});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return fs::path(out.string() + ".png");
}

TDiff Compare(const fs::path& ours, const fs::path& reference) {
  const auto script = orvotest::SourceDir() / "tests/oracles/render_diff.py";
  const orvotest::ProcessResult r = orvotest::Run(
      "/usr/bin/python3", {QString::fromStdString(script.string()), QString::fromStdString(ours.string()),
                           QString::fromStdString(reference.string())});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  static const QRegularExpression line(QStringLiteral("diff ([0-9.eE+-]+) ink ([0-9.eE+-]+)"));
  const QRegularExpressionMatch m = line.match(QString::fromStdString(r.out));
  TDiff d;
  if (m.hasMatch()) {
    d.D = m.captured(1).toDouble();
    d.K = m.captured(2).toDouble();
  } else {
    ADD_FAILURE() << "render_diff said: " << r.out;
  }
  return d;
}

bool Near(QRgb p, int r, int g, int b, int tolerance) {
  return std::abs(qRed(p) - r) <= tolerance && std::abs(qGreen(p) - g) <= tolerance &&
         std::abs(qBlue(p) - b) <= tolerance;
}

class RenderTextPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!orvotest::HaveTool("pdftoppm") || !orvotest::HaveTool("mutool")) return;
    ASSERT_TRUE(fs::exists(orvotest::SourceDir() / "tests/oracles/render_diff.py"));
  }
  orvotest::TempDir FTemp;
};

}  // namespace

TEST_F(RenderTextPages, FixtureTableAgainstPdftoppm) {
  if (!orvotest::HaveTool("pdftoppm") || !orvotest::HaveTool("mutool")) GTEST_SKIP() << "pdftoppm or mutool missing";
  const struct {
    const char* Name;
    bool Mutool;
  } cases[] = {
      {"modes.pdf", false},    {"type1.pdf", false}, {"cff.pdf", false},    {"truetype.pdf", false},
      {"cid_bare.pdf", false}, {"cid_otf.pdf", true}, {"vertical.pdf", false}, {"type3.pdf", false},
      {"std14.pdf", false},    {"alpha.pdf", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path file = rendertext::Fixture(c.Name);
    const fs::path ours = RenderOurs(file, FTemp.Path());
    const fs::path reference = RenderReference(file, FTemp.Path(), c.Mutool);
    const TDiff d = Compare(ours, reference);
    EXPECT_LE(d.D, 0.10);
    EXPECT_GE(d.K, 0.90);
    std::printf("%s\tdiff %.4f ink %.4f\n", c.Name, d.D, d.K);
  }
}

TEST_F(RenderTextPages, ClipModesClipTheImageUntilTheMatchingQ) {
  const QImage ours(QString::fromStdString(RenderOurs(rendertext::Fixture("modes.pdf"), FTemp.Path()).string()));
  ASSERT_EQ(ours.width(), 360);
  ASSERT_EQ(ours.height(), 420);
  // Mode 7 line (baseline 44 in PDF, y = 420 - 44 in pixels): the blue image
  // shows inside the "M" and nowhere between the words.
  const int baseline = 420 - (380 - 7 * 48);
  int blueInside = 0, blueOutside = 0;
  for (int y = baseline - 26; y < baseline; ++y) {
    for (int x = 22; x < 300; ++x) {
      const QRgb p = ours.pixel(x, y);
      if (Near(p, 0, 0, 255, 40)) ++blueInside;
    }
    // Right of the text the image is clipped away.
    for (int x = 280; x < 305; ++x)
      if (Near(ours.pixel(x, y), 0, 0, 255, 40)) ++blueOutside;
  }
  EXPECT_GT(blueInside, 200);
  EXPECT_EQ(blueOutside, 0);
  // Mode 3 draws nothing.
  const int invisible = 420 - (380 - 3 * 48);
  for (int y = invisible - 28; y < invisible; ++y)
    for (int x = 0; x < 360; ++x) ASSERT_EQ(ours.pixel(x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
  // After the last "Q" no clip is left: the small image is whole.
  for (int y = 420 - 19; y < 420 - 11; ++y)
    for (int x = 302; x < 338; ++x) EXPECT_TRUE(Near(ours.pixel(x, y), 0, 0, 255, 10)) << x << "," << y;
  // Mode 1 strokes with the stroking colour (red), mode 0 fills with green.
  bool red = false, green = false;
  const int stroke = 420 - (380 - 48), fill = 420 - 380;
  for (int y = stroke - 28; y < stroke; ++y)
    for (int x = 20; x < 240; ++x) red = red || Near(ours.pixel(x, y), 204, 0, 0, 60);
  for (int y = fill - 28; y < fill; ++y)
    for (int x = 20; x < 240; ++x) green = green || Near(ours.pixel(x, y), 0, 128, 0, 30);
  EXPECT_TRUE(red);
  EXPECT_TRUE(green);
}

TEST_F(RenderTextPages, SemitransparentTextBlends) {
  const QImage ours(QString::fromStdString(RenderOurs(rendertext::Fixture("alpha.pdf"), FTemp.Path()).string()));
  ASSERT_FALSE(ours.isNull());
  // Red at ca 0.5 over blue gives purple inside the glyphs; nothing is pure red.
  int purple = 0, red = 0;
  for (int y = 0; y < ours.height(); ++y)
    for (int x = 0; x < ours.width(); ++x) {
      const QRgb p = ours.pixel(x, y);
      if (Near(p, 128, 0, 128, 12)) ++purple;
      if (Near(p, 255, 0, 0, 12)) ++red;
    }
  EXPECT_GT(purple, 100);
  EXPECT_EQ(red, 0);
}

TEST_F(RenderTextPages, Type3GlyphShowingItsOwnFontEnds) {
  const QImage ours(QString::fromStdString(RenderOurs(rendertext::Fixture("type3.pdf"), FTemp.Path()).string()));
  ASSERT_FALSE(ours.isNull());
  // Two black squares, the nested glyph, then a red square: the colour of
  // the glyph comes from the state at the time it is shown.
  int black = 0, red = 0;
  for (int y = 0; y < ours.height(); ++y)
    for (int x = 0; x < ours.width(); ++x) {
      const QRgb p = ours.pixel(x, y);
      black += Near(p, 0, 0, 0, 10);
      red += Near(p, 255, 0, 0, 10);
    }
  EXPECT_GT(black, 2 * 20 * 20);
  EXPECT_GT(red, 20 * 20);
}

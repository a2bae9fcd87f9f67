// Edge cases of content, images and text against pdftoppm, mutool and
// pdftotext on fixtures pikepdf makes at test time (edge_fixtures.py):
// inline images ending in every way with named colour spaces, abutting
// images, mattes in every kind of colour space, cut JPEG data, stencils
// under a fill alpha, thick flat strokes, and the words of a Type 3 font
// with glyph names that have no Unicode value.

#include "tests/support/script_fixtures.h"
#include "tests/support/test_support.h"

#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }
QString Str(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

struct TRGB {
  int R = -1, G = -1, B = -1;
};

int Distance(TRGB a, TRGB b) { return std::max({std::abs(a.R - b.R), std::abs(a.G - b.G), std::abs(a.B - b.B)}); }

TRGB Pixel(const QImage& image, int x, int y) {
  if (image.isNull() || x < 0 || y < 0 || x >= image.width() || y >= image.height()) return {};
  const QRgb c = image.pixel(x, y);
  return {qRed(c), qGreen(c), qBlue(c)};
}

class RenderEdgeOracles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FFixtures = new orvotest::ScriptFixtures("tests/render/edge_fixtures.py"); }
  static void TearDownTestSuite() {
    delete FFixtures;
    FFixtures = nullptr;
  }
  void SetUp() override {
    ORVO_REQUIRE_TOOL("pdftoppm");
    ASSERT_TRUE(FFixtures->Made()) << "the fixtures could not be made";
  }
  static std::filesystem::path Fixture(const std::string& name) { return FFixtures->Pdf(name); }

  QImage Ours(const std::string& name, int dpi = 72) {
    const auto out = FOut / (name + "-ours-" + std::to_string(dpi) + ".png");
    const auto r = orvotest::Run(Probe(), {"render", Str(Fixture(name)), "1", "--dpi", QString::number(dpi), "-o",
                                           Str(out)});
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
    return QImage(Str(out)).convertToFormat(QImage::Format_RGB32);
  }
  QImage Pdftoppm(const std::string& name, int dpi = 72) {
    const auto root = FOut / (name + "-pdftoppm-" + std::to_string(dpi));
    const auto r = orvotest::Run("pdftoppm", {"-r", QString::number(dpi), "-cropbox", "-png", "-singlefile",
                                              Str(Fixture(name)), Str(root)});
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
    return QImage(Str(root) + ".png").convertToFormat(QImage::Format_RGB32);
  }
  QImage Mutool(const std::string& name) {
    const auto out = FOut / (name + "-mutool.png");
    const auto r = orvotest::Run("mutool", {"draw", "-q", "-r", "72", "-o", Str(out), Str(Fixture(name)), "1"});
    if (r.exitCode != 0) return QImage();
    return QImage(Str(out)).convertToFormat(QImage::Format_RGB32);
  }

  static inline orvotest::ScriptFixtures* FFixtures = nullptr;
  orvotest::TempDir FOut;
};

}  // namespace

// Each inline image shows its four pixels and leaves the rest of the page
// drawn (the blue square after it), as pdftoppm draws the same picture.
TEST_F(RenderEdgeOracles, InlineImagesEndAndFindTheirColourSpaces) {
  // The cell centres of the 2x2 image (200 x 100 at (50, 50)) and the square.
  const int points[][2] = {{100, 75}, {200, 75}, {100, 125}, {200, 125}, {20, 180}};
  const QImage reference = Pdftoppm("inline-ref");
  for (const char* name : {"inline-ahx-tight", "inline-ahx-spaced", "inline-a85-tight", "inline-a85-spaced",
                           "inline-flate-tight", "inline-flate-spaced", "inline-indexed", "inline-icc",
                           "inline-alias"}) {
    SCOPED_TRACE(name);
    const QImage ours = Ours(name), theirs = Pdftoppm(name);
    for (const auto& p : points) {
      EXPECT_LE(Distance(Pixel(ours, p[0], p[1]), Pixel(reference, p[0], p[1])), 8) << p[0] << "," << p[1];
      EXPECT_LE(Distance(Pixel(ours, p[0], p[1]), Pixel(theirs, p[0], p[1])), 8) << p[0] << "," << p[1];
    }
  }
}

// Two opaque black images meeting at y = 75.37 leave no lighter row where
// they meet, at any resolution: no pixel off black by more than 8.
TEST_F(RenderEdgeOracles, AbuttingImagesShowNoSeam) {
  for (const int dpi : {72, 96, 150}) {
    SCOPED_TRACE(dpi);
    const double s = dpi / 72.0;
    // The strips' union, 50..250 x 40..110 in points, one pixel inside.
    const int x0 = int(std::ceil(50 * s)) + 1, x1 = int(250 * s) - 1;
    const int y0 = int(std::ceil((200 - 110) * s)) + 1, y1 = int((200 - 40) * s) - 1;
    for (const bool isOurs : {true, false}) {
      const QImage image = isOurs ? Ours("strips", dpi) : Pdftoppm("strips", dpi);
      ASSERT_FALSE(image.isNull());
      int worst = 0, worstRow = -1;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const TRGB p = Pixel(image, x, y);
          const int v = std::max({p.R, p.G, p.B});
          if (v > worst) worst = v, worstRow = y;
        }
      EXPECT_LE(worst, 8) << (isOurs ? "ours" : "pdftoppm") << " row " << worstRow;
    }
  }
}

// A soft mask's /Matte un-premultiplies the colours in every kind of space:
// the page looks like the same image stored un-premultiplied (drawn by
// pdftoppm); where pdftoppm and mutool agree on the matte page itself, ours
// agrees with them too.
TEST_F(RenderEdgeOracles, MattesInEveryKindOfSpace) {
  const bool haveMutool = orvotest::HaveTool("mutool");
  for (const char* space : {"separation", "devicen", "lab", "indexed"}) {
    SCOPED_TRACE(space);
    const std::string name = std::string("matte-") + space;
    const QImage ours = Ours(name), unpremultiplied = Pdftoppm(name + "-ref"), theirs = Pdftoppm(name);
    const QImage mutool = haveMutool ? Mutool(name) : QImage();
    for (const int x : {60, 140, 220}) {
      EXPECT_LE(Distance(Pixel(ours, x, 100), Pixel(unpremultiplied, x, 100)), 6) << x;
      if (!mutool.isNull() && Distance(Pixel(theirs, x, 100), Pixel(mutool, x, 100)) <= 6) {
        EXPECT_LE(Distance(Pixel(ours, x, 100), Pixel(theirs, x, 100)), 6) << x;
      }
    }
  }
}

// JPEG data cut or padded where the frame height repair walks the markers:
// the render ends and the page stays blank, as pdftoppm draws it.
TEST_F(RenderEdgeOracles, CutJpegDataDrawsNothing) {
  for (const char* name : {"jpeg-soi-ff", "jpeg-ff", "jpeg-soi-ff-ff", "jpeg-app0-ff"}) {
    SCOPED_TRACE(name);
    const QImage ours = Ours(name), theirs = Pdftoppm(name);
    ASSERT_EQ(ours.size(), theirs.size());
    int darkest = 255;
    for (int y = 0; y < ours.height(); ++y)
      for (int x = 0; x < ours.width(); ++x) {
        const TRGB p = Pixel(ours, x, y), q = Pixel(theirs, x, y);
        darkest = std::min({darkest, p.R, p.G, p.B, q.R, q.G, q.B});
      }
    EXPECT_EQ(darkest, 255);
  }
}

// A stencil mask under ca takes alpha round(ca * 255): black over white
// gives 255 - that, within one level of pdftoppm.
TEST_F(RenderEdgeOracles, StencilsUnderFillAlpha) {
  const QImage ours = Ours("stencils"), theirs = Pdftoppm("stencils");
  const int expected[] = {178, 127, 77};  // ca 0.3, 0.5, 0.7
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const int x = 50 + 90 * k, y = 100;
    EXPECT_EQ(Distance(Pixel(ours, x, y), {expected[k], expected[k], expected[k]}), 0);
    EXPECT_LE(Distance(Pixel(ours, x, y), Pixel(theirs, x, y)), 1);
  }
}

// Axis-parallel strokes 3.3 wide at fractional places are crisp: across
// each, every pixel is black or white, and the black ones are pdftoppm's.
TEST_F(RenderEdgeOracles, FlatStrokesOfAnyWidthAreCrisp) {
  const QImage ours = Ours("strokes"), theirs = Pdftoppm("strokes");
  auto across = [](const QImage& image, bool horizontal) {
    QString cut;
    for (int i = horizontal ? 30 : 85; i < (horizontal ? 70 : 115); ++i) {
      const TRGB p = horizontal ? Pixel(image, 200, i) : Pixel(image, i, 130);
      cut += p.R == 0 && p.G == 0 && p.B == 0 ? '#' : p.R == 255 && p.G == 255 && p.B == 255 ? '.' : '~';
    }
    return cut.toStdString();
  };
  for (const bool horizontal : {true, false}) {
    SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
    const std::string mine = across(ours, horizontal);
    EXPECT_EQ(mine.find('~'), std::string::npos) << mine;
    EXPECT_NE(mine.find('#'), std::string::npos) << mine;
    EXPECT_EQ(mine, across(theirs, horizontal));
  }
}

// A Type 3 font with a FontBBox of zeros: the words span the glyphs' d1
// heights (-200 to 700 at size 20 from the baseline at y = 100); glyph names
// without Unicode give their codes, as pdftotext gives them.
TEST_F(RenderEdgeOracles, Type3WordsAgainstPdftotext) {
  ORVO_REQUIRE_TOOL("pdftotext");
  const auto ours = orvotest::Run(Probe(), {"words", Str(Fixture("type3")), "1"});
  ASSERT_EQ(ours.exitCode, 0) << ours.err;
  const auto theirs = orvotest::Run("pdftotext", {"-bbox", Str(Fixture("type3")), "-"});
  ASSERT_EQ(theirs.exitCode, 0) << theirs.err;
  QStringList ourWords, theirWords;
  for (const QString& line : QString::fromStdString(ours.out).split('\n', Qt::SkipEmptyParts)) {
    const QStringList f = line.split(' ');
    ASSERT_EQ(f.size(), 5) << line.toStdString();
    ourWords << f[4];
    EXPECT_NEAR(f[1].toDouble(), 100 - 14, 0.01) << line.toStdString();  // 700 above the baseline
    EXPECT_NEAR(f[3].toDouble(), 100 + 4, 0.01) << line.toStdString();   // 200 below
  }
  static const QRegularExpression word(QStringLiteral("<word [^>]*>([^<]*)</word>"));
  auto it = word.globalMatch(QString::fromStdString(theirs.out));
  while (it.hasNext()) theirWords << it.next().captured(1);
  EXPECT_EQ(ourWords, theirWords);
  EXPECT_EQ(ourWords, QStringList({"AB", "x"}));
}

// "pdfprobe render" and "pdfprobe export" against pdftoppm, tiffinfo and
// pdfinfo (composite fonts also against mutool) on fixtures that pikepdf,
// PIL and img2pdf make at test time.

#include "tests/support/script_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/support/numbers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }
QString Oracle(const char* relative) { return QString::fromStdString((orvotest::SourceDir() / relative).string()); }
QString Str(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

struct TDiff {
  bool Ok = false;
  double D = 1, K = 0;
  std::string Text;
};

TDiff Compare(const std::filesystem::path& ours, const std::filesystem::path& ref) {
  const auto r = orvotest::Run(kPython, {Oracle("tests/oracles/render_diff.py"), Str(ours), Str(ref)});
  TDiff d;
  d.Text = r.out + r.err;
  const auto diff = orvotest::NumberAfter(r.out, "diff"), ink = orvotest::NumberAfter(r.out, "ink");
  d.Ok = r.exitCode == 0 && diff && ink;
  if (d.Ok) {
    d.D = *diff;
    d.K = *ink;
  }
  return d;
}

// PNG header: 8-bit samples, colour type 2 (RGB).
bool IsRGB8Png(const std::filesystem::path& file, uint32_t& width, uint32_t& height) {
  const std::vector<uint8_t> b = orvotest::ReadFileBytes(file);
  if (b.size() < 26 || b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return false;
  width = uint32_t(b[16]) << 24 | uint32_t(b[17]) << 16 | uint32_t(b[18]) << 8 | b[19];
  height = uint32_t(b[20]) << 24 | uint32_t(b[21]) << 16 | uint32_t(b[22]) << 8 | b[23];
  return b[24] == 8 && b[25] == 2;
}

class RenderOracles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FFixtures = new orvotest::ScriptFixtures("tests/render/render_fixtures.py"); }
  static void TearDownTestSuite() {
    delete FFixtures;
    FFixtures = nullptr;
  }
  void SetUp() override {
    ORVO_REQUIRE_TOOL("pdftoppm");
    ASSERT_TRUE(FFixtures->Made()) << "the fixtures could not be made";
  }
  static std::filesystem::path Fixture(const std::string& name) { return FFixtures->Pdf(name); }

  static inline orvotest::ScriptFixtures* FFixtures = nullptr;
  orvotest::TempDir FOut;
};

}  // namespace

// One row per fixture: ours at 72 dpi against pdftoppm -r 72 -cropbox.
// "agree" rows meet the page agreement (D <= 0.10, K >= 0.90). "ink" rows
// only need K: area-less parts (zero-size "re", a fill of a single line, a
// path out and straight back) are drawn one pixel wide on purpose, where
// pdftoppm leaves them nearly invisible, so D counts those pixels.
TEST_F(RenderOracles, FixtureTableAgainstPdftoppm) {
  struct TRow {
    const char* Name;
    bool InkOnly;
  } rows[] = {
      {"hairlines", false},   {"dashes", false},       {"zero-rects", true},     {"spikes", true},
      {"far-clips", false},   {"clip-image", false},   {"rotated-90", false},    {"rotated-180", false},
      {"rotated-270", false}, {"scan-jpeg", false},    {"scan-jpeg-rgb", false}, {"scan-ccitt", false},
      {"scan-png", false},    {"scan-png-gray", false}, {"large-image", false},
      {"jpeg-indirect-filter", false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const auto ours = FOut / (std::string(row.Name) + "-ours.png");
    const auto ref = FOut / (std::string(row.Name) + "-ref");
    const auto r = orvotest::Run(Probe(), {"render", Str(Fixture(row.Name)), "1", "-o", Str(ours)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto p = orvotest::Run("pdftoppm", {"-r", "72", "-cropbox", "-png", "-singlefile", Str(Fixture(row.Name)),
                                              Str(ref)});
    ASSERT_EQ(p.exitCode, 0) << p.err;
    const TDiff d = Compare(ours, std::filesystem::path(ref.string() + ".png"));
    ASSERT_TRUE(d.Ok) << d.Text;
    std::fprintf(stderr, "%-14s diff %.4f ink %.4f\n", row.Name, d.D, d.K);
    EXPECT_GE(d.K, 0.90) << d.Text;
    if (!row.InkOnly) {
      EXPECT_LE(d.D, 0.10) << d.Text;
    }
  }
}

// Composite fonts by their descendant's program and CIDToGIDMap, at 72 dpi
// against pdftoppm; the Type 1 program under a CIDFontType0 against mutool
// (pdftoppm reports a mismatch of font type and program and draws nothing).
TEST_F(RenderOracles, CompositeFontsAgainstTheReference) {
  if (!std::filesystem::exists(Fixture("cid0-type1")))
    GTEST_SKIP() << "fonts-urw-base35, fonts-dejavu-core or fontTools is missing";
  ORVO_REQUIRE_TOOL("mutool");
  for (const char* name : {"cid0-type1", "cid0-cff", "cid2-identity", "cid2-stream", "cid2-none"}) {
    SCOPED_TRACE(name);
    const auto ours = FOut / (std::string(name) + "-ours.png");
    const auto ref = FOut / (std::string(name) + "-ref.png");
    const auto r = orvotest::Run(Probe(), {"render", Str(Fixture(name)), "1", "-o", Str(ours)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto p = std::string(name) == "cid0-type1"
                       ? orvotest::Run("mutool", {"draw", "-q", "-r", "72", "-o", Str(ref), Str(Fixture(name)), "1"})
                       : orvotest::Run("pdftoppm", {"-r", "72", "-cropbox", "-png", "-singlefile", Str(Fixture(name)),
                                                    QString::fromStdString(ref.string()).chopped(4)});
    ASSERT_EQ(p.exitCode, 0) << p.err;
    const TDiff d = Compare(ours, ref);
    ASSERT_TRUE(d.Ok) << d.Text;
    EXPECT_GE(d.K, 0.90) << d.Text;
    EXPECT_LE(d.D, 0.10) << d.Text;
  }
}

TEST_F(RenderOracles, ProbeRenderSizesRangesAndExitCodes) {
  // Sizes as pdftoppm -cropbox gives them, rotation applied, at another dpi.
  for (const char* name : {"rotated-90", "rotated-180", "scan-ccitt"}) {
    const auto ours = FOut / (std::string(name) + ".png");
    ASSERT_EQ(orvotest::Run(Probe(), {"render", Str(Fixture(name)), "1", "--dpi", "150", "-o", Str(ours)}).exitCode, 0);
    const auto ref = FOut / (std::string(name) + "-ref");
    ASSERT_EQ(orvotest::Run("pdftoppm", {"-r", "150", "-cropbox", "-png", "-singlefile", Str(Fixture(name)), Str(ref)})
                  .exitCode,
              0);
    uint32_t w = 0, h = 0, rw = 0, rh = 0;
    ASSERT_TRUE(IsRGB8Png(ours, w, h)) << name << ": an 8-bit RGB PNG";
    ASSERT_TRUE(IsRGB8Png(std::filesystem::path(ref.string() + ".png"), rw, rh));
    EXPECT_EQ(w, rw) << name;
    EXPECT_EQ(h, rh) << name;
  }
  // A range writes one file per page through "%d".
  const auto doc = FOut / "three.pdf";
  ASSERT_EQ(orvotest::Run("qpdf", {"--empty", "--pages", Str(Fixture("hairlines")), Str(Fixture("dashes")),
                                   Str(Fixture("spikes")), "--", Str(doc)})
                .exitCode,
            0);
  ASSERT_EQ(orvotest::Run(Probe(), {"render", Str(doc), "2-3", "-o", Str(FOut / "page-%d.png")}).exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(FOut / "page-1.png"));
  EXPECT_TRUE(std::filesystem::exists(FOut / "page-2.png"));
  EXPECT_TRUE(std::filesystem::exists(FOut / "page-3.png"));
  // A missing page and an unreadable file answer 1.
  EXPECT_EQ(orvotest::Run(Probe(), {"render", Str(doc), "4", "-o", Str(FOut / "x.png")}).exitCode, 1);
  orvotest::WriteFileBytes(FOut / "junk.pdf", std::string("not a PDF at all"));
  EXPECT_EQ(orvotest::Run(Probe(), {"render", Str(FOut / "junk.pdf"), "1", "-o", Str(FOut / "y.png")}).exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(FOut / "x.png"));
}

TEST_F(RenderOracles, ProbeExportWritesOneTiffDirectoryPerPage) {
  ORVO_REQUIRE_TOOL("tiffinfo");
  const auto doc = FOut / "scans.pdf";
  ASSERT_EQ(orvotest::Run("qpdf", {"--empty", "--pages", Str(Fixture("scan-png")), Str(Fixture("scan-jpeg")),
                                   Str(Fixture("rotated-90")), "--", Str(doc)})
                .exitCode,
            0);
  const auto tif = FOut / "all.tif";
  const auto r = orvotest::Run(Probe(), {"export", Str(doc), "--zoom", "1", "--tiff", Str(tif)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto info = orvotest::Run("tiffinfo", {Str(tif)});
  const QString text = QString::fromStdString(info.out);
  EXPECT_EQ(text.count("TIFF Directory"), 3);
  // An A4-sized scan at zoom 1 (96 dpi): 793 x 1122; the turned 300 x 400 page: 533 x 400.
  const QRegularExpression size(QStringLiteral("Image Width: (\\d+) Image Length: (\\d+)"));
  QStringList sizes;
  for (auto it = size.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    sizes << m.captured(1) + "x" + m.captured(2);
  }
  EXPECT_EQ(sizes, (QStringList{"793x1122", "793x1122", "533x400"}));

  const auto folder = FOut / "pngs";
  ASSERT_EQ(orvotest::Run(Probe(), {"export", Str(doc), "--zoom", "0.5", "--folder", Str(folder), "--prefix", "P"})
                .exitCode,
            0);
  for (const char* name : {"P0.png", "P1.png", "P2.png"}) EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
  EXPECT_FALSE(std::filesystem::exists(folder / "P3.png"));
}

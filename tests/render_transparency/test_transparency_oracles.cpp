// "pdfprobe render" of the transparency fixtures (pikepdf, at test time)
// against pdftoppm -r 72 by render_diff.py, and by colour_diff.py, which
// catches wrong blend colours that render_diff's 64 forgives.

#include "tests/support/test_support.h"
#include "tests/support/numbers.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }
QString Source(const char* relative) { return QString::fromStdString((orvotest::SourceDir() / relative).string()); }
QString Str(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

struct TDiff {
  bool Ok = false;
  double D = 1, K = 0;  // render_diff
  double C = 1;         // colour_diff
  int Max = 255;
  std::string Text;
};

TDiff Compare(const std::filesystem::path& ours, const std::filesystem::path& ref) {
  TDiff d;
  const auto r = orvotest::Run(kPython, {Source("tests/oracles/render_diff.py"), Str(ours), Str(ref)});
  const auto c = orvotest::Run(kPython, {Source("tests/render_transparency/colour_diff.py"), Str(ours), Str(ref)});
  d.Text = r.out + r.err + c.out + c.err;
  const auto diff = orvotest::NumberAfter(r.out, "diff"), ink = orvotest::NumberAfter(r.out, "ink");
  const auto colour = orvotest::NumberAfter(c.out, "colour"), max = orvotest::NumberAfter(c.out, "max");
  d.Ok = r.exitCode == 0 && c.exitCode == 0 && diff && ink && colour && max;
  if (d.Ok) {
    d.D = *diff;
    d.K = *ink;
    d.C = *colour;
    d.Max = int(*max);
  }
  return d;
}

}  // namespace

// One row per fixture, against pdftoppm. Where poppler 22 does not follow
// PDF (knockout groups, ColorDodge/ColorBurn/Hue/Saturation, the line width
// a group inherits, a group's box far outside the page) the row names mutool
// as its reference instead, and both are printed. "Colours" rows must also
// agree in colour (colour_diff C <= 0.02); Hue's grey sources are a
// degenerate case where mutool differs from PDF's SetSat, so that row needs
// only render_diff's agreement.
TEST(TransparencyOracles, FixtureTableAgainstPdftoppm) {
  ORVO_REQUIRE_TOOL("pdftoppm");
  ORVO_REQUIRE_TOOL("mutool");
  orvotest::TempDir dir;
  const auto made = orvotest::Run(kPython, {Source("tests/render_transparency/transparency_fixtures.py"), Str(dir.Path())});
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  struct TRow {
    const char* Name;
    bool Mutool;   // mutool is the reference
    bool Colours;  // colours checked too
  } rows[] = {
      {"blend-Normal", false, true},        {"blend-Multiply", false, true},    {"blend-Screen", false, true},
      {"blend-Overlay", false, true},       {"blend-Darken", false, true},      {"blend-Lighten", false, true},
      {"blend-ColorDodge", true, true},     {"blend-ColorBurn", true, true},    {"blend-HardLight", false, true},
      {"blend-SoftLight", false, true},     {"blend-Difference", false, true},  {"blend-Exclusion", false, true},
      {"blend-Hue", true, false},           {"blend-Saturation", true, true},   {"blend-Color", false, true},
      {"blend-Luminosity", false, true},    {"blend-group", false, true},
      {"smask-luminosity", false, true},    {"smask-luminosity-bc", false, true},
      {"smask-luminosity-bc-gray", false, true}, {"smask-bbox-bc", false, true}, {"smask-bbox", false, true}, {"smask-luminosity-tr", false, true},
      {"smask-luminosity-tr-square", false, true}, {"smask-alpha", false, true},
      {"smask-alpha-tr", false, true},      {"smask-objects", false, true},     {"smask-text", false, true},
      {"smask-in-groups", false, true},
      {"group-isolated", false, true},      {"group-non-isolated", false, true},
      {"group-isolated-alpha", false, true}, {"group-non-isolated-alpha", false, true},
      {"group-knockout", true, true},       {"group-knockout-blend", true, true},
      {"form-inherit", false, true},        {"form-inherit-group", true, true}, {"form-alpha-nogroup", false, true},
      {"hostile-self-group", false, true},  {"hostile-self-mask", false, true}, {"hostile-huge-bbox", true, true},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const auto pdf = dir / (std::string(row.Name) + ".pdf");
    const auto ours = dir / (std::string(row.Name) + "-ours.png");
    const auto ref = dir / (std::string(row.Name) + "-ref");
    const auto mu = dir / (std::string(row.Name) + "-mu.png");
    const auto r = orvotest::Run(Probe(), {"render", Str(pdf), "1", "-o", Str(ours)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(orvotest::Run("pdftoppm", {"-r", "72", "-cropbox", "-png", "-singlefile", Str(pdf), Str(ref)}).exitCode,
              0);
    ASSERT_EQ(orvotest::Run("mutool", {"draw", "-q", "-r", "72", "-o", Str(mu), Str(pdf), "1"}).exitCode, 0);
    const TDiff p = Compare(ours, std::filesystem::path(ref.string() + ".png"));
    const TDiff m = Compare(ours, mu);
    ASSERT_TRUE(p.Ok && m.Ok) << p.Text << m.Text;
    std::fprintf(stderr, "%-28s pdftoppm diff %.4f ink %.4f colour %.4f | mutool diff %.4f ink %.4f colour %.4f%s\n",
                 row.Name, p.D, p.K, p.C, m.D, m.K, m.C, row.Mutool ? "  (mutool)" : "");
    const TDiff& d = row.Mutool ? m : p;
    EXPECT_LE(d.D, 0.10) << d.Text;
    EXPECT_GE(d.K, 0.90) << d.Text;
    if (row.Colours) {
      EXPECT_LE(d.C, 0.02) << d.Text;
    }
  }
}

// pdfprobe text against mutool trace: glyph origins (device space at 72 dpi,
// y down) and the text of each shown code, on fixtures made with pikepdf
// (standard-14 Helvetica, DejaVu TrueType simple and Identity-H, a URW CFF
// font, Type 3 fonts with a ligature in ToUnicode and a 1/10 matrix, DejaVu
// Identity-V with W2/DW2, Type 1 and CFF programs with their own Symbol
// encoding; TJ adjustments, Tc, Tw, Tz, Ts, cm, a form, a rotated page) and on the text
// pages of the shared corpus.
//
// Exceptions, where the oracle differs on purpose:
// - mutool keeps glyph widths as whole units, so on fonts with fractional
//   Widths (pdflatex, reportlab) origins drift along a line. There a glyph
//   also counts as equal when its step from the glyph before matches within
//   0.01 pt; the fixtures use whole widths and are compared absolutely.
// - mutool draws annotation appearances after the page; the probe leaves
//   them out, so its glyphs are compared with the oracle's leading ones.
// - mutool writes U+FFFD for a code without text, the probe "-".
// - Embedded Type 1 and CFF programs drawn with their own encoding take the
//   text of the glyph names that encoding gives (TeX math fonts, Symbol).

#include "tests/support/test_support.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct TGlyph {
  double X = 0, Y = 0;
  std::string Text;
};

QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }

std::vector<TGlyph> Ours(const std::filesystem::path& file, int page) {
  orvotest::ProcessResult r =
      orvotest::Run(Probe(), {"text", QString::fromStdString(file.string()), QString::number(page)});
  EXPECT_EQ(r.exitCode, 0) << file << " " << r.err;
  std::vector<TGlyph> out;
  for (const QString& line : QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts)) {
    const QStringList f = line.split('\t');
    EXPECT_EQ(f.size(), 4) << line.toStdString();
    if (f.size() != 4) continue;
    out.push_back({f[0].toDouble(), f[1].toDouble(), f[2].toStdString()});
  }
  return out;
}

QString Unescape(QString s) {
  static const QRegularExpression numeric(QStringLiteral("&#(x?)([0-9A-Fa-f]+);"));
  QString out;
  qsizetype last = 0;
  for (auto it = numeric.globalMatch(s); it.hasNext();) {
    const auto m = it.next();
    out += s.mid(last, m.capturedStart() - last);
    const char32_t cp = char32_t(m.captured(2).toUInt(nullptr, m.captured(1).isEmpty() ? 10 : 16));
    out += QString::fromUcs4(&cp, 1);
    last = m.capturedEnd();
  }
  out += s.mid(last);
  out.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'").replace("&amp;", "&");
  return out;
}

std::string Hex(const QString& text) {
  std::string out;
  for (char32_t c : text.toUcs4()) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04X", unsigned(c));
    if (!out.empty()) out += '+';
    out += buffer;
  }
  return out.empty() ? "-" : out;
}

// The glyphs of `mutool trace`, their origins through each text element's
// transform; a <g> without glyph continues the text of the glyph before.
std::vector<TGlyph> Trace(const std::filesystem::path& file, int page) {
  orvotest::ProcessResult r = orvotest::Run("mutool", {"trace", QString::fromStdString(file.string()), QString::number(page)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  static const QRegularExpression element(QStringLiteral("<(?:fill|stroke|clip|clip_stroke|ignore)_text [^>]*transform=\"([^\"]*)\""));
  static const QRegularExpression glyph(QStringLiteral("<g unicode=\"([^\"]*)\"( glyph=\"[^\"]*\")? x=\"([^\"]*)\" y=\"([^\"]*)\""));
  std::vector<TGlyph> out;
  std::vector<QString> texts;
  double m[6] = {1, 0, 0, 1, 0, 0};
  for (const QString& line : QString::fromStdString(r.out).split('\n')) {
    if (auto e = element.match(line); e.hasMatch()) {
      const QStringList v = e.captured(1).split(' ', Qt::SkipEmptyParts);
      for (int i = 0; i < 6 && i < v.size(); ++i) m[i] = v[i].toDouble();
      continue;
    }
    auto g = glyph.match(line);
    if (!g.hasMatch()) continue;
    const QString text = Unescape(g.captured(1));
    if (g.captured(2).isEmpty() && !out.empty()) {
      texts.back() += text;
      continue;
    }
    const double x = g.captured(3).toDouble(), y = g.captured(4).toDouble();
    out.push_back({m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5], {}});
    texts.push_back(text);
  }
  for (size_t i = 0; i < out.size(); ++i) out[i].Text = texts[i] == QChar(0xFFFD) ? "-" : Hex(texts[i]);
  return out;
}

struct TScore {
  size_t Glyphs = 0, Positions = 0, Texts = 0;
  std::string FirstMiss;
};

TScore Compare(const std::vector<TGlyph>& ours, const std::vector<TGlyph>& ref, bool allowSteps) {
  TScore s;
  s.Glyphs = ours.size();
  for (size_t i = 0; i < ours.size() && i < ref.size(); ++i) {
    bool at = std::fabs(ours[i].X - ref[i].X) <= 0.01 && std::fabs(ours[i].Y - ref[i].Y) <= 0.01;
    if (!at && allowSteps && i > 0)
      at = std::fabs((ours[i].X - ours[i - 1].X) - (ref[i].X - ref[i - 1].X)) <= 0.01 &&
           std::fabs((ours[i].Y - ours[i - 1].Y) - (ref[i].Y - ref[i - 1].Y)) <= 0.01;
    const bool text = ours[i].Text == ref[i].Text;
    s.Positions += at;
    s.Texts += text;
    if ((!at || !text) && s.FirstMiss.empty())
      s.FirstMiss = "glyph " + std::to_string(i) + ": ours " + std::to_string(ours[i].X) + " " +
                    std::to_string(ours[i].Y) + " " + ours[i].Text + ", mutool " + std::to_string(ref[i].X) + " " +
                    std::to_string(ref[i].Y) + " " + ref[i].Text;
  }
  return s;
}

bool HaveOracles() {
  return orvotest::HaveTool("mutool") && std::filesystem::exists("/usr/bin/python3") &&
         std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") &&
         std::filesystem::exists("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf") &&
         std::filesystem::exists("/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf") &&
         std::filesystem::exists("/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1");
}

class FontsTextFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveOracles()) return;
    Dir = std::filesystem::temp_directory_path() / ("orvo-fonts-text-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    const auto script = orvotest::SourceDir() / "tests/pdffonts/data/make_text_fixtures.py";
    orvotest::ProcessResult r = orvotest::Run("/usr/bin/python3", {QString::fromStdString(script.string()),
                                                                   QString::fromStdString(Dir.string())});
    Made = r.exitCode == 0;
    if (!Made) std::fprintf(stderr, "fixture script failed: %s\n", r.err.c_str());
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (!Dir.empty()) std::filesystem::remove_all(Dir, ec);
  }
  static inline std::filesystem::path Dir;
  static inline bool Made = false;
};

TEST_F(FontsTextFixtures, OriginsAndTextEqualMutoolTrace) {
  if (!HaveOracles()) GTEST_SKIP() << "mutool, /usr/bin/python3 or the DejaVu/URW fonts missing";
  ASSERT_TRUE(Made);
  struct TCase {
    const char* File;
    int Page;
    size_t MinGlyphs;
  };
  const TCase cases[] = {
      {"standard14.pdf", 1, 40}, {"standard14.pdf", 2, 40},  // the second page is rotated by 90 degrees
      {"truetype.pdf", 1, 40},   {"identity-h.pdf", 1, 40}, {"cff.pdf", 1, 40},
      {"type3.pdf", 1, 45},      {"type3.pdf", 2, 4},
      {"identity-v.pdf", 1, 9},  // vertical: W2 and DW2, a TJ adjustment
      // Type 1 and CFF programs with their own (Symbol) encoding and no /Encoding.
      {"type1-builtin.pdf", 1, 40}, {"cff-builtin.pdf", 1, 40},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " page " + std::to_string(c.Page));
    const auto ours = Ours(Dir / c.File, c.Page);
    const auto ref = Trace(Dir / c.File, c.Page);
    ASSERT_GE(ours.size(), c.MinGlyphs);
    ASSERT_EQ(ours.size(), ref.size());
    const TScore s = Compare(ours, ref, false);
    EXPECT_EQ(s.Positions, s.Glyphs) << s.FirstMiss;
    EXPECT_EQ(s.Texts, s.Glyphs) << s.FirstMiss;
  }
}

TEST(FontsTextCorpus, TextPagesMatchMutoolTraceOn99Percent) {
  const std::filesystem::path dir = orvotest::CorpusDir() / "sample-files";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << orvotest::CorpusMissing(dir);
  if (!orvotest::HaveTool("mutool")) GTEST_SKIP() << "mutool missing";
  size_t glyphs = 0, positions = 0, texts = 0, pages = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().extension() != ".pdf") continue;
    for (int page = 1; page <= 2; ++page) {
      orvotest::ProcessResult r = orvotest::Run(
          Probe(), {"text", QString::fromStdString(entry.path().string()), QString::number(page)});
      if (r.exitCode != 0) break;  // no such page, or a file the probe cannot open (encrypted)
      const auto ours = Ours(entry.path(), page);
      if (ours.empty()) continue;
      const auto ref = Trace(entry.path(), page);
      SCOPED_TRACE(entry.path().string() + " page " + std::to_string(page));
      EXPECT_LE(ours.size(), ref.size());
      const TScore s = Compare(ours, ref, true);
      EXPECT_GE(s.Positions * 100, s.Glyphs * 99) << s.FirstMiss;
      EXPECT_GE(s.Texts * 100, s.Glyphs * 99) << s.FirstMiss;
      glyphs += s.Glyphs;
      positions += s.Positions;
      texts += s.Texts;
      ++pages;
    }
  }
  EXPECT_GT(pages, 10u);
  std::printf("corpus: %zu pages, %zu glyphs, %zu origins and %zu texts equal\n", pages, glyphs, positions, texts);
}

}  // namespace

namespace {

// Damaged and fuzzer-found files: the probe answers 0 or 1, never a crash.
TEST(FontsTextHostile, DamagedCorpusFilesNeverCrash) {
  const std::filesystem::path dir = orvotest::CorpusDir() / "qpdf";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << orvotest::CorpusMissing(dir);
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().extension() != ".pdf") continue;
    orvotest::ProcessResult r =
        orvotest::Run(Probe(), {"text", QString::fromStdString(entry.path().string()), "1"}, {}, 60000);
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << entry.path() << " exit " << r.exitCode << "\n" << r.err;
    ++files;
  }
  EXPECT_GT(files, 100u);
}

}  // namespace

// The installed fonts of fonts-dejavu-core, fonts-liberation2,
// fonts-urw-base35 and fonts-noto-core: the probe's view equals fontTools',
// written files pass ttx, 50-glyph subsets keep their glyphs byte for byte
// (tests/fonts_sfnt/sfnt_files.py), and FreeType reads the same outlines from
// a subset as from the whole font for every kept glyph and none for the rest.

#include <gtest/gtest.h>

#include "fonts/font_file.h"
#include "fonts/font_file_glyf.h"
#include "fonts/font_file_tables.h"
#include "tests/support/test_support.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <set>

namespace {

using namespace pdf;

const char* const kPackages[] = {"fonts-dejavu-core", "fonts-liberation2", "fonts-urw-base35", "fonts-noto-core"};

// The font files of the packages that are installed; `missing` names the others.
std::vector<std::string> PackageFontFiles(std::string& missing) {
  std::vector<std::string> files;
  for (const char* package : kPackages) {
    // dpkg -L prints the paths of an installed package, directories among them, and fails for one
    // that is not installed. That exit code, not an empty list, puts a name in `missing`; the
    // leading space lets callers print the names straight after a colon.
    const auto r = orvotest::Run("dpkg", {"-L", package});
    if (r.exitCode != 0) {
      missing += std::string(" ") + package;
      continue;
    }
    for (const QString& line : QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts)) {
      // The lower-case copy serves the suffix test only; the path is opened and returned with its
      // own letter case, which matters on a case-sensitive file system.
      const QString l = line.toLower();
      if ((l.endsWith(".ttf") || l.endsWith(".otf")) && std::filesystem::is_regular_file(line.toStdString()))
        files.push_back(line.toStdString());
    }
  }
  return files;
}

TEST(SfntInstalledFonts, ProbeEqualsFontToolsAndWrittenFilesPassTtx) {
  ORVO_REQUIRE_TOOL("ttx");
  ORVO_REQUIRE_TOOL("dpkg");
  const auto probe = std::filesystem::path(FONTS_SFNT_BINARY_DIR) / "tools" / "pdfprobe" / "pdfprobe";
  if (!std::filesystem::exists(probe)) GTEST_SKIP() << "pdfprobe not built";
  std::string missing;
  const std::vector<std::string> files = orvotest::SampleCorpus("SfntInstalledFonts", PackageFontFiles(missing));
  if (!missing.empty()) std::printf("packages not installed (run scripts/install-deps):%s\n", missing.c_str());
  if (files.empty()) GTEST_SKIP() << "no font package installed:" << missing;
  orvotest::TempDir work;
  // One Python process checks the whole list: the script gets the probe, a work directory and then
  // the fonts. Its exit code is the verdict, and its output goes into the failure message.
  QStringList args = {QString::fromLatin1(FONTS_SFNT_SOURCE_DIR) + "/tests/fonts_sfnt/sfnt_files.py",
                      QString::fromStdString(probe.string()), QString::fromStdString(work.Path().string())};
  for (const auto& f : files) args << QString::fromStdString(f);
  const auto r = orvotest::Run("/usr/bin/python3", args, {}, 1400000);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::printf("%s", r.out.c_str());
}

// A copy of one glyph's outline. FreeType loads each glyph of a face into the same slot, so
// pointers into the slot do not survive the next load. Contours holds the index of the last point
// of each contour.
struct TOutline {
  std::vector<FT_Vector> Points;
  std::vector<char> Tags;
  std::vector<short> Contours;
  bool operator==(const TOutline& o) const {
    if (Points.size() != o.Points.size() || Tags != o.Tags || Contours != o.Contours) return false;
    for (size_t i = 0; i < Points.size(); ++i)
      if (Points[i].x != o.Points[i].x || Points[i].y != o.Points[i].y) return false;
    return true;
  }
};

// A FreeType face over font bytes in memory. FreeType reads from the buffer for as long as the
// face lives and does not copy it, so the face works on its own FData; the destructor closes the
// face before that member is freed. Ok() must be true before Glyphs() or Load() is used, because
// otherwise there is no face to read.
class TFace {
 public:
  TFace(FT_Library library, const std::vector<uint8_t>& data) : FData(data) {
    FOk = FT_New_Memory_Face(library, FData.data(), FT_Long(FData.size()), 0, &FFace) == 0;
  }
  ~TFace() {
    if (FOk) FT_Done_Face(FFace);
  }
  bool Ok() const { return FOk; }
  long Glyphs() const { return FFace->num_glyphs; }
  bool Load(int32_t glyph, TOutline& out) {
    // Unscaled loading gives whole font units and needs no pixel size, so two faces can be
    // compared exactly. A composite comes back with its components merged, so a lost or altered
    // component shows up in the outline.
    if (FT_Load_Glyph(FFace, FT_UInt(glyph), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
      return false;
    const FT_Outline& o = FFace->glyph->outline;
    out.Points.assign(o.points, o.points + o.n_points);
    out.Tags.assign(o.tags, o.tags + o.n_points);
    out.Contours.assign(o.contours, o.contours + o.n_contours);
    return true;
  }

 private:
  std::vector<uint8_t> FData;
  FT_Face FFace = nullptr;
  bool FOk = false;
};

TEST(SfntInstalledFonts, FreeTypeReadsTheKeptGlyphsOfSubsetsUnchanged) {
  ORVO_REQUIRE_TOOL("dpkg");
  std::string missing;
  const std::vector<std::string> files = PackageFontFiles(missing);
  if (files.empty()) GTEST_SKIP() << "no font package installed:" << missing;
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  int fonts = 0, composites = 0;
  for (const std::string& path : files) {
    const std::vector<uint8_t> data = orvotest::ReadFileBytes(path);
    TFontFile font(data);
    TFontFileGlyphTable* glyf = font.GlyphTable();
    if (!glyf) continue;
    // Up to 25 composite glyphs, then simple ones, evenly spread: 50 in all.
    std::vector<int32_t> simple, composite;
    for (const auto& [index, d] : glyf->Glyphs()) (d.IsComposite() ? composite : simple).push_back(index);
    std::set<int32_t> pick;
    // Composites go first and simple glyphs fill what is left of the 50. With 60 composites the
    // step is 60 / 25 = 2, which would yield 30, so the size test in the loop stops at 25. With 10
    // composites the step is raised from 0 to 1, all 10 are taken and 40 simple glyphs are wanted.
    for (auto* pool : {&composite, &simple}) {
      const size_t want = pool == &composite ? 25 : 50 - pick.size();
      const size_t step = std::max<size_t>(1, pool->size() / std::max<size_t>(want, 1));
      for (size_t i = 0; i < pool->size() && pick.size() < (pool == &composite ? 25u : 50u); i += step)
        pick.insert((*pool)[i]);
    }
    TPDFIntegerStringDictionary mapping;
    // Just the picked glyphs are asked for; glyph 0 and the components of composites are not added
    // here, so the subset has to bring them in by itself.
    for (int32_t g : pick) mapping.emplace(g, QString());
    // Works out which glyphs must survive, independently of the subset code: glyph 0, the picks
    // and their components at any depth. For a single picked glyph 200 built from 36 and 110 the
    // set ends as 0, 36, 110, 200.
    std::set<int32_t> kept;
    std::vector<int32_t> pending(pick.begin(), pick.end());
    pending.push_back(0);
    while (!pending.empty()) {
      const int32_t g = pending.back();
      pending.pop_back();
      // The insert fails for a glyph already seen, which ends repeated and circular references. An
      // index with no entry in the table stays out of `kept`, and the check below then expects it
      // to be empty in the subset.
      if (!glyf->Glyphs().count(g) || !kept.insert(g).second) continue;
      for (int32_t c : glyf->Glyphs().at(g).GlyphIndexList) pending.push_back(c);
    }
    // The subset is made from a fresh copy, the comparison from the original bytes.
    TFontFile copy(data);
    const std::vector<uint8_t> subset = copy.CreateSubset(mapping).Data;
    TFace whole(library, data), part(library, subset);
    ASSERT_TRUE(whole.Ok()) << path;
    ASSERT_TRUE(part.Ok()) << path << ": FreeType refuses the subset";
    // A subset keeps the glyph numbering: dropped glyphs become empty instead of disappearing, so
    // one index g serves both faces.
    ASSERT_EQ(part.Glyphs(), whole.Glyphs()) << path;
    for (long g = 0; g < whole.Glyphs(); ++g) {
      TOutline a, b;
      ASSERT_TRUE(part.Load(int32_t(g), b)) << path << " glyph " << g;
      if (kept.count(int32_t(g))) {
        ASSERT_TRUE(whole.Load(int32_t(g), a)) << path << " glyph " << g;
        EXPECT_TRUE(a == b) << path << " glyph " << g;
      } else {
        EXPECT_TRUE(b.Points.empty()) << path << " glyph " << g << " is not empty";
      }
    }
    ++fonts;
    for (int32_t g : pick) composites += glyf->Glyphs().at(g).IsComposite();
  }
  FT_Done_FreeType(library);
  std::printf("subsets of %d fonts checked with FreeType, %d composite glyphs among those picked\n", fonts,
              composites);
  // Keeps the test from passing when no composite glyph was sampled, since those are the glyphs
  // whose components a subset could lose.
  EXPECT_GT(composites, 0);
}

}  // namespace

namespace {

// The fuzz seeds: small fonts with composites, kerning, CFF outlines, a
// collection and cmap subtables of formats 0, 2, 4, 6, 12, 13 and 14.
TEST(SfntSeedFonts, ProbeEqualsFontToolsOnEveryCmapFormat) {
  const auto probe = std::filesystem::path(FONTS_SFNT_BINARY_DIR) / "tools" / "pdfprobe" / "pdfprobe";
  if (!std::filesystem::exists(probe)) GTEST_SKIP() << "pdfprobe not built";
  const auto seeds = std::filesystem::path(FONTS_SFNT_SOURCE_DIR) / "fuzz" / "seeds" / "fuzz_sfnt";
  orvotest::TempDir work;
  int fonts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    const std::string name = entry.path().filename().string();
    // The length test comes first because size() - 6 would wrap round for a shorter name and
    // substr would throw.
    if (name.size() < 6 || name.substr(name.size() - 6) != "-0.bin") continue;
    const std::vector<uint8_t> seed = orvotest::ReadFileBytes(entry.path());
    const auto font = work / (name + ".ttf");
    orvotest::WriteFileBytes(font, std::vector<uint8_t>(seed.begin() + 1, seed.end()));
    const auto ours = orvotest::Run(QString::fromStdString(probe.string()), {"sfnt", QString::fromStdString(font.string())});
    const auto theirs = orvotest::Run(
        "/usr/bin/python3", {QString::fromLatin1(FONTS_SFNT_SOURCE_DIR) + "/tests/oracles/sfnt_fonttools.py",
                             QString::fromStdString(font.string())});
    // Checked before the outputs are compared, or two empty outputs could pass as equal.
    ASSERT_EQ(theirs.exitCode, 0) << theirs.err;
    EXPECT_EQ(ours.out, theirs.out) << name;
    ++fonts;
  }
  EXPECT_GE(fonts, 5);
}

}  // namespace

namespace {

// A font-file stream of a PDF (Flate-compressed, made by pikepdf) reads like
// the font file itself.
TEST(SfntSeedFonts, FontFileStreamOfAPdf) {
  const auto probe = std::filesystem::path(FONTS_SFNT_BINARY_DIR) / "tools" / "pdfprobe" / "pdfprobe";
  if (!std::filesystem::exists(probe)) GTEST_SKIP() << "pdfprobe not built";
  const auto font = std::filesystem::path(FONTS_SFNT_SOURCE_DIR) / "fuzz" / "seeds" / "fuzz_sfnt" / "dejavu-composites-0.bin";
  orvotest::TempDir work;
  const std::vector<uint8_t> seed = orvotest::ReadFileBytes(font);
  const auto ttf = work / "font.ttf";
  const auto pdfPath = work / "font.pdf";
  orvotest::WriteFileBytes(ttf, std::vector<uint8_t>(seed.begin() + 1, seed.end()));
  // With -c the arguments start at sys.argv[1]. Length1 is the font's uncompressed size. The
  // stream hangs from the catalog so that saving keeps it, and its object number is read from the
  // saved file because saving may renumber objects.
  const char* script =
      "import sys, zlib, pikepdf\n"
      "pdf = pikepdf.new()\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "s = pikepdf.Stream(pdf, zlib.compress(data))\n"
      "s.Filter = pikepdf.Name.FlateDecode\n"
      "s.Length1 = len(data)\n"
      "ref = pdf.make_indirect(s)\n"
      "pdf.Root.FontProgram = ref\n"
      "pdf.save(sys.argv[2])\n"
      "print(pikepdf.open(sys.argv[2]).Root.FontProgram.objgen[0])\n";
  const auto made = orvotest::Run("/usr/bin/python3", {"-c", script, QString::fromStdString(ttf.string()),
                                                       QString::fromStdString(pdfPath.string())});
  if (made.exitCode != 0) GTEST_SKIP() << "pikepdf: " << made.err;
  const QString number = QString::fromStdString(made.out).trimmed();
  const auto fromPdf = orvotest::Run(QString::fromStdString(probe.string()),
                                     {"sfnt", QString::fromStdString(pdfPath.string()), number});
  const auto fromFile = orvotest::Run(QString::fromStdString(probe.string()), {"sfnt", QString::fromStdString(ttf.string())});
  ASSERT_EQ(fromPdf.exitCode, 0) << fromPdf.err;
  EXPECT_EQ(fromPdf.out, fromFile.out);
  // Equal outputs would prove little if both were empty, so a glyf table must be listed.
  EXPECT_NE(fromFile.out.find("table\tglyf"), std::string::npos);
  // A bad object number is reported, not crashed on.
  const auto bad = orvotest::Run(QString::fromStdString(probe.string()),
                                 {"sfnt", QString::fromStdString(pdfPath.string()), "999"});
  EXPECT_EQ(bad.exitCode, 1);
}

}  // namespace

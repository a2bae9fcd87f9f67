// Swatch pages made by pikepdf (tests/color/make_swatches.py): every patch's
// colour as the engine converts it from the page's colour-space resource
// equals pdftoppm's pixel at the patch centre (72 dpi) within 2 per channel,
// on the same pages with every ICCBased space replaced by its alternate.
// With the shared corpus, its colour spaces and shading functions get rows.
// `pdfprobe colors` gives the same patches, one line per fill in order.

#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_resources.h"
#include "tests/color/color_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

using namespace pdf;

namespace {

// Pixels are stored row by row, three bytes each, with no padding between rows. A
// default-constructed image has Width 0, which is how ReadPpm reports a file it could not use, so
// callers must check Width before calling At, which does no bounds check of its own.
struct TImage {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;
  std::array<int, 3> At(int x, int y) const {
    // The factors are widened to size_t before multiplying, so a large image cannot overflow int.
    // In an image 100 wide, x 3 and y 2 give (2 * 100 + 3) * 3 = 609, the red byte of that pixel.
    const size_t i = (size_t(y) * size_t(Width) + size_t(x)) * 3;
    return {Pixels[i], Pixels[i + 1], Pixels[i + 2]};
  }
};

// A binary PPM (P6, maximum 255) as pdftoppm writes it.
TImage ReadPpm(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = orvotest::ReadFileBytes(path);
  TImage image;
  size_t pos = 0;
  // Skips leading whitespace, then collects up to the next whitespace byte and leaves pos on it.
  // At the end of the bytes it returns an empty string.
  auto token = [&]() {
    while (pos < bytes.size() && std::isspace(bytes[pos])) ++pos;
    std::string t;
    while (pos < bytes.size() && !std::isspace(bytes[pos])) t += char(bytes[pos++]);
    return t;
  };
  if (token() != "P6") return image;
  image.Width = std::stoi(token());
  image.Height = std::stoi(token());
  (void)token();
  // The token for the maximum leaves pos on the single whitespace byte that ends the header.
  // Exactly one byte is stepped over, because the first pixel byte may itself have the value of a
  // space or newline and skipping whitespace would eat it and shift the whole raster.
  ++pos;
  image.Pixels.assign(bytes.begin() + long(pos), bytes.end());
  // A raster shorter than the header promises becomes an empty image, so At never reads past the
  // end for a point inside Width and Height.
  if (image.Pixels.size() < size_t(image.Width) * size_t(image.Height) * 3) image = {};
  return image;
}

// Makes the swatch pages (of the corpus when `corpus`) and compares every
// patch; answers the number of patches.
int ComparePatches(bool corpus) {
  colortest::RegisterClasses();
  orvotest::TempDir dir;
  QStringList args = {QString::fromStdString((orvotest::SourceDir() / "tests/color/make_swatches.py").string()),
                      QString::fromStdString(dir.Path().string())};
  if (corpus) args << QString::fromStdString(orvotest::CorpusDir().string());
  // The counters live outside the lambda so that they keep the counts reached when an assertion
  // ends it early.
  int patches = 0, mismatches = 0;
  // The fatal ASSERT macros return without a value, which a function returning int does not allow.
  // The void lambda gives them something to leave, after which the summary is still printed and
  // the count returned.
  [&] {
  const auto made = orvotest::Run("/usr/bin/python3", args);
  ASSERT_EQ(made.exitCode, 0) << made.err;

  auto repository = documenttest::OpenRepository([&] {
    const auto bytes = orvotest::ReadFileBytes(dir / "swatches.pdf");
    return std::string(bytes.begin(), bytes.end());
  }());
  TPDFRef<TPDFPageList> pages = repository->ReadPageList();
  ASSERT_TRUE(pages);

  // Keyed by the page number from the list, so pdftoppm runs once per page however many patches
  // the page holds.
  std::map<int, TImage> rendered;
  std::ifstream list(dir / "swatches.txt");
  std::string line;
  // A row holds the page, the colour-space name, x, y and then the components. The number of
  // components depends on the space, so they are read until extraction fails at the end of the
  // row.
  while (std::getline(list, line)) {
    std::istringstream in(line);
    int page = 0, x = 0, y = 0;
    std::string name;
    in >> page >> name >> x >> y;
    std::vector<double> components;
    double v;
    while (in >> v) components.push_back(v);
    if (!rendered.count(page)) {
      const std::string base = (dir / ("page" + std::to_string(page))).string();
      // With -singlefile the output is named exactly base plus ".ppm", without a page number,
      // which is the name read back below. At this resolution one pixel is one point.
      const auto run = orvotest::Run("pdftoppm", {"-r", "72", "-f", QString::number(page), "-l", QString::number(page),
                                                  "-singlefile", QString::fromStdString((dir / "swatches-alt.pdf").string()),
                                                  QString::fromStdString(base)});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      rendered[page] = ReadPpm(base + ".ppm");
      ASSERT_GT(rendered[page].Width, 0);
    }
    // The list and pdftoppm count pages from 1, GetPage from 0.
    TPDFResources* resources = pages->GetPage(page - 1)->GetResources();
    ASSERT_TRUE(resources);
    // The space comes from swatches.pdf, while the reference pixels come from swatches-alt.pdf, so
    // both files must place the same patches on the same pages.
    TPDFCustomColorSpace* space = resources->GetColorSpace(name);
    ASSERT_TRUE(space) << line;
    const TPDFARGBColor rgb =
        TPDFARGBColor::Create(space->Transform(TPDFColor::Create(std::span<const double>(components))));
    // Components are clamped before scaling, since a conversion may land slightly outside 0 to 1.
    // Rounding takes 0.5 to 127.5 and then to 128.
    const std::array<int, 3> ours = {int(std::lround(std::clamp(rgb.FRed, 0.0, 1.0) * 255)),
                                     int(std::lround(std::clamp(rgb.FGreen, 0.0, 1.0) * 255)),
                                     int(std::lround(std::clamp(rgb.FBlue, 0.0, 1.0) * 255))};
    const std::array<int, 3> theirs = rendered[page].At(x, y);
    // Counted before the comparison, so the returned number tells how many patches were reached,
    // not how many matched.
    ++patches;
    bool same = true;
    for (int i = 0; i < 3; ++i) same = same && std::abs(ours[i] - theirs[i]) <= 2;
    if (!same) {
      ++mismatches;
      // A non-fatal failure, so one run lists all differing patches instead of stopping at the
      // first.
      ADD_FAILURE() << line << " (" << space->GetTypeName().toStdString() << "): ours " << ours[0] << " " << ours[1]
                    << " " << ours[2] << ", pdftoppm " << theirs[0] << " " << theirs[1] << " " << theirs[2];
    }
  }
  }();
  std::printf("%d patches, %d differ\n", patches, mismatches);
  return patches;
}

QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }

// The probe's line of each fill of every swatch page against pdftoppm at the
// patch centre; answers the number of patches.
int CompareProbePatches(bool corpus) {
  orvotest::TempDir dir;
  QStringList args = {QString::fromStdString((orvotest::SourceDir() / "tests/color/make_swatches.py").string()),
                      QString::fromStdString(dir.Path().string())};
  if (corpus) args << QString::fromStdString(orvotest::CorpusDir().string());
  int patches = 0, mismatches = 0;
  [&] {
    const auto made = orvotest::Run("/usr/bin/python3", args);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Page -> (centre, listed line) in content order.
    std::map<int, std::vector<std::pair<std::array<int, 2>, std::string>>> listed;
    std::ifstream list(dir / "swatches.txt");
    std::string line;
    while (std::getline(list, line)) {
      std::istringstream in(line);
      int page = 0, x = 0, y = 0;
      std::string name;
      in >> page >> name >> x >> y;
      // The position in this vector is what ties a patch to the probe's output line, so the list
      // must name the patches in the order the page paints them. The whole row is kept only for
      // failure messages; its components are not parsed here because the probe does the
      // conversion.
      listed[page].push_back({{x, y}, line});
    }
    // With no rows the loop below would run zero times and compare nothing.
    ASSERT_FALSE(listed.empty());
    for (const auto& [page, patchesOfPage] : listed) {
      const std::string base = (dir / ("page" + std::to_string(page))).string();
      const auto run = orvotest::Run("pdftoppm", {"-r", "72", "-f", QString::number(page), "-l", QString::number(page),
                                                  "-singlefile",
                                                  QString::fromStdString((dir / "swatches-alt.pdf").string()),
                                                  QString::fromStdString(base)});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const TImage image = ReadPpm(base + ".ppm");
      ASSERT_GT(image.Width, 0);
      const auto probe = orvotest::Run(
          Probe(), {"colors", QString::fromStdString((dir / "swatches.pdf").string()), QString::number(page)});
      ASSERT_EQ(probe.exitCode, 0) << probe.err;
      std::istringstream out(probe.out);
      std::vector<std::string> lines;
      while (std::getline(out, line)) lines.push_back(line);
      // Lines and patches are paired by index, so a single extra or absent line would shift every
      // later pair. The counts must agree before any pair is compared.
      ASSERT_EQ(lines.size(), patchesOfPage.size()) << "page " << page;
      for (size_t i = 0; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::array<int, 3> ours{};
        // A "-" line holds no numbers, so extraction fails and the test stops here: each swatch
        // must have a convertible colour.
        ASSERT_TRUE(in >> ours[0] >> ours[1] >> ours[2]) << patchesOfPage[i].second << ": " << lines[i];
        const std::array<int, 3> theirs = image.At(patchesOfPage[i].first[0], patchesOfPage[i].first[1]);
        ++patches;
        bool same = true;
        for (int k = 0; k < 3; ++k) same = same && std::abs(ours[k] - theirs[k]) <= 2;
        if (!same) {
          ++mismatches;
          ADD_FAILURE() << patchesOfPage[i].second << ": probe " << lines[i] << ", pdftoppm " << theirs[0] << " "
                        << theirs[1] << " " << theirs[2];
        }
      }
    }
  }();
  std::printf("%d probe patches, %d differ\n", patches, mismatches);
  return patches;
}

TEST(ColorSwatches, PatchesEqualPdftoppm) {
  if (!orvotest::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  // The lower bound keeps the test from passing when the list is short or an early exit left most
  // patches uncompared.
  EXPECT_GT(ComparePatches(false), 300);
}

TEST(ColorSwatches, CorpusColourSpacesAndShadingFunctionsEqualPdftoppm) {
  ORVO_REQUIRE_CORPUS("");
  if (!orvotest::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  EXPECT_GT(ComparePatches(true), 0);
}

}  // namespace

namespace {

TEST(ColorSwatches, ProbeColorsEqualPdftoppm) {
  if (!orvotest::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  EXPECT_GT(CompareProbePatches(false), 300);
}

TEST(ColorSwatches, ProbeColorsOfCorpusRowsEqualPdftoppm) {
  ORVO_REQUIRE_CORPUS("");
  if (!orvotest::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  EXPECT_GT(CompareProbePatches(true), 0);
}

// Every filling operator gives a line, strokes and forms none; pattern
// colours, no colour space and the colorant None give "-".
TEST(ColorSwatches, ProbeListsEveryFillInOrder) {
  // The form's fill is red, a colour expected nowhere in the output, so a probe that descended
  // into /Fm0 would show up as an additional line.
  const std::string form = "1 0 0 rg 0 0 5 5 re f";
  const std::string cell = "0 0 5 5 re f";
  // The fills run in this order: blue, grey, CMYK black, four yellow ones that also stroke, then
  // the pattern, the unknown space /Nope and the None colorant, and last the indexed space. The S,
  // Do and n operators must add no line, and n must leave the current colour as it was for the
  // final f.
  const std::string content =
      "0 0 1 rg 0 0 5 5 re f 0 1 0 RG 0 0 5 5 re S 0.5 g 0 0 5 5 re F 0 0 0 1 k 0 0 5 5 re f* "
      "1 1 0 rg 0 0 5 5 re B 0 0 5 5 re B* 0 0 5 5 re b 0 0 5 5 re b* /Fm0 Do "
      "/Pattern cs /P0 scn 0 0 5 5 re f /Nope cs 0 0 5 5 re f /CSN cs 1 scn 0 0 5 5 re f "
      "/CSI cs 3 sc 0 0 5 5 re n 0 0 5 5 re f";
  auto stream = [](const std::string& entries, const std::string& data) {
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  const std::string pdf = documenttest::MakeXrefStreamPdf(
      {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /XObject << /Fm0 5 0 R >>"
           " /Pattern << /P0 6 0 R >> /ColorSpace << /CSN [/Separation /None /DeviceGray 7 0 R]"
           " /CSI [/Indexed /DeviceRGB 1 <FF8000 0080FF>] >> >> >>"},
       {4, stream("", content)},
       {5, stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", form)},
       {6, stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >>",
                  cell)},
       {7, "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"}},
      {}, "/Root 1 0 R");
  orvotest::TempDir dir;
  orvotest::WriteFileBytes(dir / "fills.pdf", pdf);
  const auto probe = orvotest::Run(Probe(), {"colors", QString::fromStdString((dir / "fills.pdf").string()), "1"});
  ASSERT_EQ(probe.exitCode, 0) << probe.err;
  // The expected black comes from the engine's own CMYK conversion, so this test checks the order
  // and form of the lines without fixing what DeviceCMYK black looks like in RGB.
  const TPDFARGBColor black = TPDFARGBColor::CreateFromCMYK(0, 0, 0, 1);
  const std::string k = std::to_string(std::lround(black.FRed * 255)) + " " +
                        std::to_string(std::lround(black.FGreen * 255)) + " " +
                        std::to_string(std::lround(black.FBlue * 255));
  // Eleven lines for eleven fills. Grey 0.5 gives 127.5, rounded to 128. Index 3 lies above the
  // highest index 1 and is clamped to it, so the last entry 0080FF gives 0 128 255.
  EXPECT_EQ(probe.out, "0 0 255\n128 128 128\n" + k + "\n255 255 0\n255 255 0\n255 255 0\n255 255 0\n-\n-\n-\n0 128 255\n");
  // A page that is not there, and the usage.
  EXPECT_EQ(orvotest::Run(Probe(), {"colors", QString::fromStdString((dir / "fills.pdf").string()), "2"}).exitCode, 1);
  // Without a file and page the exit code is 2, distinct from the 1 for a page out of range.
  EXPECT_EQ(orvotest::Run(Probe(), {"colors"}).exitCode, 2);
}

}  // namespace

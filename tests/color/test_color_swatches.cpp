// Swatch pages made by pikepdf (tests/color/make_swatches.py): every patch's
// colour as the engine converts it from the page's colour-space resource
// equals pdftoppm's pixel at the patch centre (72 dpi) within 2 per channel,
// on the same pages with every ICCBased space replaced by its alternate.
// With the shared corpus, its colour spaces and shading functions get rows.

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

struct TImage {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;
  std::array<int, 3> At(int x, int y) const {
    const size_t i = (size_t(y) * size_t(Width) + size_t(x)) * 3;
    return {Pixels[i], Pixels[i + 1], Pixels[i + 2]};
  }
};

// A binary PPM (P6, maximum 255) as pdftoppm writes it.
TImage ReadPpm(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = orvotest::ReadFileBytes(path);
  TImage image;
  size_t pos = 0;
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
  ++pos;
  image.Pixels.assign(bytes.begin() + long(pos), bytes.end());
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
  int patches = 0, mismatches = 0;
  [&] {
  const auto made = orvotest::Run("/usr/bin/python3", args);
  ASSERT_EQ(made.exitCode, 0) << made.err;

  auto repository = documenttest::OpenRepository([&] {
    const auto bytes = orvotest::ReadFileBytes(dir / "swatches.pdf");
    return std::string(bytes.begin(), bytes.end());
  }());
  TPDFRef<TPDFPageList> pages = repository->ReadPageList();
  ASSERT_TRUE(pages);

  std::map<int, TImage> rendered;
  std::ifstream list(dir / "swatches.txt");
  std::string line;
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
      const auto run = orvotest::Run("pdftoppm", {"-r", "72", "-f", QString::number(page), "-l", QString::number(page),
                                                  "-singlefile", QString::fromStdString((dir / "swatches-alt.pdf").string()),
                                                  QString::fromStdString(base)});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      rendered[page] = ReadPpm(base + ".ppm");
      ASSERT_GT(rendered[page].Width, 0);
    }
    TPDFResources* resources = pages->GetPage(page - 1)->GetResources();
    ASSERT_TRUE(resources);
    TPDFCustomColorSpace* space = resources->GetColorSpace(name);
    ASSERT_TRUE(space) << line;
    const TPDFARGBColor rgb =
        TPDFARGBColor::Create(space->Transform(TPDFColor::Create(std::span<const double>(components))));
    const std::array<int, 3> ours = {int(std::lround(std::clamp(rgb.FRed, 0.0, 1.0) * 255)),
                                     int(std::lround(std::clamp(rgb.FGreen, 0.0, 1.0) * 255)),
                                     int(std::lround(std::clamp(rgb.FBlue, 0.0, 1.0) * 255))};
    const std::array<int, 3> theirs = rendered[page].At(x, y);
    ++patches;
    bool same = true;
    for (int i = 0; i < 3; ++i) same = same && std::abs(ours[i] - theirs[i]) <= 2;
    if (!same) {
      ++mismatches;
      ADD_FAILURE() << line << " (" << space->GetTypeName().toStdString() << "): ours " << ours[0] << " " << ours[1]
                    << " " << ours[2] << ", pdftoppm " << theirs[0] << " " << theirs[1] << " " << theirs[2];
    }
  }
  }();
  std::printf("%d patches, %d differ\n", patches, mismatches);
  return patches;
}

TEST(ColorSwatches, PatchesEqualPdftoppm) {
  if (!orvotest::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  EXPECT_GT(ComparePatches(false), 300);
}

TEST(ColorSwatches, CorpusColourSpacesAndShadingFunctionsEqualPdftoppm) {
  ORVO_REQUIRE_CORPUS("");
  if (!orvotest::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  EXPECT_GT(ComparePatches(true), 0);
}

}  // namespace

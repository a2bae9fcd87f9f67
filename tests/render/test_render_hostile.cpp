// Hostile and damaged files of the corpus render, or are refused, without a
// crash or a hang; pages with absurd sizes are refused.

#include "tests/render/render_support.h"
#include "tests/support/test_support.h"

#include "pdf/core/pdf_exceptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace pdf;

namespace {

class TRegister : public ::testing::Environment {
 public:
  void SetUp() override { rendertest::RegisterEngine(); }
};
const auto* const registerEngine = ::testing::AddGlobalTestEnvironment(new TRegister);

// Up to five pages of each file at 18 dpi; answers the pages drawn.
int RenderFolder(const std::filesystem::path& folder, int& files) {
  int drawn = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".pdf") continue;
    ++files;
    SCOPED_TRACE(entry.path().string());
    const auto start = std::chrono::steady_clock::now();
    try {
      const std::vector<uint8_t> bytes = orvotest::ReadFileBytes(entry.path());
      auto repository = pagetest::Open(std::string(bytes.begin(), bytes.end()));
      auto pages = repository->ReadPageList();
      for (int32_t i = 0; pages && i < std::min(pages->Count(), 5); ++i) {
        TPDFPage* page = pages->GetPage(i);
        const TPDFPointD size = page->Size();
        const double s = 18.0 / 72.0;
        const TSize pixels{int32_t(std::min(1e6, std::ceil(size.X * s))), int32_t(std::min(1e6, std::ceil(size.Y * s)))};
        TPDFRenderImage image;
        if (PDFRenderPage(page, nullptr, float(s), TPDFRotationAngle::ra0, pixels, image)) ++drawn;
        page->PackData();
      }
    } catch (const EPDFException&) {
      // Refused cleanly.
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 60) << "bounded in time";
  }
  return drawn;
}

}  // namespace

TEST(HostileRendering, FuzzAndQtestFilesRenderOrAreRefused) {
  ORVO_REQUIRE_CORPUS("qpdf/fuzz");
  ORVO_REQUIRE_CORPUS("qpdf/qtest");
  int files = 0;
  const int drawn = RenderFolder(orvotest::CorpusDir() / "qpdf/fuzz", files) +
                    RenderFolder(orvotest::CorpusDir() / "qpdf/qtest", files);
  EXPECT_GT(files, 600);
  EXPECT_GT(drawn, 500) << "most pages draw";
}

TEST(HostileRendering, AbsurdPagesAndContentAreBounded) {
  // A page of 14,400 x 14,400 points at 300 dpi is more pixels than the limit: refused.
  EXPECT_FALSE(rendertest::Render(rendertest::OnePage("", "/MediaBox [0 0 14400 14400]"), 300).Ok);
  // Deep q nesting, huge line widths and dash arrays, NaN-like numbers and
  // an image matrix of zeros draw without trouble.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "q ";
  deep += "0 0 100 100 re W n 1 0 0 rg 0 0 50 50 re f";
  const rendertest::TRaster r = rendertest::Render(rendertest::OnePage(
      deep + " 1e30 w 0 0 m 100 100 l S [1e-30 1e-30] 0 d 3 w 0 50 m 100 50 l S "
             "0 0 0 0 0 0 cm 0 0 100 100 re f 99999999999999999999 w 1 1 m 2 2 l S"));
  EXPECT_TRUE(r.Ok);
}

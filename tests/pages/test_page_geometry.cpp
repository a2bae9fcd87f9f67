// Page geometry: the corner shown top left, page space to device space and
// back for every page rotation and view rotation, with a crop box away from
// the origin, and the mapping checked against where pdftoppm puts a filled
// rectangle. Also the page keys read beside the tree attributes ("PZ",
// "LastModified", "ID", "Thumb").

#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_xobject.h"
#include "tests/pages/page_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace pdf;
using pagetest::MakePdf;
using pagetest::Open;
using pagetest::Stream;

namespace {

// The four view rotations that the round-trip test combines with each page rotation.
constexpr TPDFRotationAngle kViews[] = {TPDFRotationAngle::ra0, TPDFRotationAngle::raPlus90,
                                        TPDFRotationAngle::raMinus90, TPDFRotationAngle::ra180};

// Media [0 0 800 1000], crop box [100 100 700 900], the given /Rotate and
// /UserUnit, content filling the user-space rectangle 200 300 60 40.
std::string OffsetPage(int rotate, const std::string& userUnit = "") {
  // The operands of "re" are x, y, width and height, so the filled rectangle reaches from (200,
  // 300) to (260, 340). An empty userUnit leaves the key out, which means a unit of 1.
  return MakePdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                  {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                  {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 800 1000] /CropBox [100 100 700 900] /Rotate " +
                          std::to_string(rotate) + (userUnit.empty() ? "" : " /UserUnit " + userUnit) +
                          " /Contents 4 0 R >>"},
                  {4, Stream("", "0 g 200 300 60 40 re f")}});
}

void ExpectPoint(TPointF p, double x, double y, const std::string& what, double tolerance = 1e-3) {
  EXPECT_NEAR(p.X, x, tolerance) << what;
  EXPECT_NEAR(p.Y, y, tolerance) << what;
}

}  // namespace

// Upright, the point is 100 from the left and 800 - 200 = 600 from the top. Turned by 90, its
// distance from the bottom becomes x and its distance from the left becomes y, giving (200, 100).
// By 180 it is (600 - 100, 200), and by 270 (800 - 200, 600 - 100). The rotations -90 and 450 must
// act as 270 and 90.
TEST(PageGeometry, DevicePointsForEachRotationFromTheCornerOfTheCropBox) {
  // The page point (200, 300) lies (100, 200) from the crop box's corner;
  // the box is 600 × 800. At 144 dpi with scale factor (1.5, 0.5) a point
  // is 3 device pixels across and 1 down; the page lies at (10, 20).
  struct TCase {
    int Rotate;
    TPDFRotationAngle View;
    double X, Y;  // before scale and offset
  } cases[] = {
      {0, TPDFRotationAngle::ra0, 100, 600},       {90, TPDFRotationAngle::ra0, 200, 100},
      {180, TPDFRotationAngle::ra0, 500, 200},     {270, TPDFRotationAngle::ra0, 600, 500},
      {-90, TPDFRotationAngle::ra0, 600, 500},     {450, TPDFRotationAngle::ra0, 200, 100},
      // The view turned clockwise by 90 takes 90 off the page's rotation.
      {0, TPDFRotationAngle::raPlus90, 600, 500},  {0, TPDFRotationAngle::raMinus90, 200, 100},
      {90, TPDFRotationAngle::raPlus90, 100, 600}, {0, TPDFRotationAngle::ra180, 500, 200},
  };
  for (const TCase& c : cases) {
    auto repository = Open(OffsetPage(c.Rotate));
    auto pages = repository->ReadPageList();
    ASSERT_EQ(pages->Count(), 1);
    TPDFPage* page = pages->GetPage(0);
    const std::string what = "Rotate " + std::to_string(c.Rotate) + " view " + std::to_string(int(c.View));
    // Only the left and top enter the expected values; the right and bottom do not scale the page.
    const TRectF placed(10, 20, 2000, 3000);
    // For the upright case this expects (10 + 100 * 3, 20 + 600) = (310, 620).
    ExpectPoint(page->ToUserSpace({200, 300}, {144, 144}, {1.5f, 0.5f}, placed, c.View), 10 + c.X * 3,
                20 + c.Y * 1, what);
    // Starts from the computed device point, not from the result above, so an error shared by both
    // directions cannot cancel out.
    ExpectPoint(page->FromUserSpace(TPointF(float(10 + c.X * 3), float(20 + c.Y)), {144, 144}, {1.5f, 0.5f},
                                    placed, c.View),
                200, 300, what + " back");
  }
}

// Runs each page rotation with each view, with and without a user unit, using unequal resolutions
// and scales so that swapped axes show up as wrong sizes.
TEST(PageGeometry, TopLeftCornerAndRoundTripsForEveryRotation) {
  for (int rotate : {0, 90, 180, 270}) {
    for (const std::string& unit : {std::string(), std::string("2")}) {
      auto repository = Open(OffsetPage(rotate, unit));
      auto pages = repository->ReadPageList();
      TPDFPage* page = pages->GetPage(0);
      for (TPDFRotationAngle view : kViews) {
        const std::string what =
            "Rotate " + std::to_string(rotate) + " unit " + unit + " view " + std::to_string(int(view));
        // A negative left and an empty extent: the placement needs only its top left corner.
        const TRectF placed(-7, 13, 0, 0);
        const TPointF dpi(96, 120), scale(1.25f, 2);
        // The corner shown top left lands on the top left of the placement.
        ExpectPoint(page->ToUserSpace(page->GetTopLeft(view), dpi, scale, placed, view), -7, 13, what);
        // Two opposite corners of the crop box and a point inside it with fractions.
        for (TPointF p : {TPointF(100, 100), TPointF(700, 900), TPointF(123.5f, 456.25f)})
          ExpectPoint(page->FromUserSpace(page->ToUserSpace(p, dpi, scale, placed, view), dpi, scale, placed, view),
                      p.X, p.Y, what + " round trip", 2e-3);
        // The crop box covers the device rectangle of the rotated page size.
        const TRectF device = page->ToUserSpace(page->Bounds(), dpi, scale, placed, view);
        // At 90 or 270 in total the 600 × 800 box lies on its side, so its width and height change
        // places.
        const bool across = page->CalculateRotationAngle(view) % 180 != 0;
        // Inches per user-space unit: 1/72, or 2/72 with UserUnit 2. Rotate 90 with unit 2 and the
        // plain view gives a width of 800 * 2/72 * 96 * 1.25 = 2666.67 and a height of 600 * 2/72
        // * 120 * 2 = 4000.
        const double k = (unit.empty() ? 1.0 : 2.0) / 72.0;
        EXPECT_NEAR(device.Left, -7, 1e-3) << what;
        EXPECT_NEAR(device.Top, 13, 1e-3) << what;
        EXPECT_NEAR(device.Width(), (across ? 800 : 600) * k * dpi.X * scale.X, 0.01) << what;
        EXPECT_NEAR(device.Height(), (across ? 600 : 800) * k * dpi.Y * scale.Y, 0.01) << what;
        // Device y runs down and page y runs up, so the device top must come back as y 900 and the
        // bottom as 100.
        const TRectF back = page->FromUserSpace(device, dpi, scale, placed, view);
        EXPECT_NEAR(back.Left, 100, 2e-3) << what;
        EXPECT_NEAR(back.Right, 700, 2e-3) << what;
        EXPECT_NEAR(back.Top, 900, 2e-3) << what << " (Top the larger y)";
        EXPECT_NEAR(back.Bottom, 100, 2e-3) << what;
      }
    }
  }
}

// The rotation by 90 swaps the reported size to 800 × 600, but the user unit does not multiply it;
// the unit counts only in the mapping to pixels.
TEST(PageGeometry, ScaleWithUserUnitRotationAngleAndTopDownRectangles) {
  auto repository = Open(OffsetPage(90, "2"));
  auto pages = repository->ReadPageList();
  TPDFPage* page = pages->GetPage(0);
  // UserUnit 2 at 96 dpi: 2.6667 pixels a point; the size stays in points.
  EXPECT_NEAR(page->Size().X, 800, 1e-9);
  EXPECT_NEAR(page->Size().Y, 600, 1e-9);
  // On this turned page a step of one point along x moves down the device, so the difference is
  // taken in Y.
  const TPointF one = page->ToUserSpace({101, 100}, {96, 96}, {1, 1}, {}, TPDFRotationAngle::ra0);
  const TPointF zero = page->ToUserSpace({100, 100}, {96, 96}, {1, 1}, {}, TPDFRotationAngle::ra0);
  EXPECT_NEAR(one.Y - zero.Y, 2.0 * 96 / 72, 1e-4);
  // The view angle is taken off the page's: 90 - 90 = 0, and 90 + 90 = 180.
  EXPECT_EQ(page->CalculateRotationAngle(TPDFRotationAngle::raPlus90), 0);
  EXPECT_EQ(page->CalculateRotationAngle(TPDFRotationAngle::raMinus90), 180);

  auto flat = Open(OffsetPage(0));
  auto flatPages = flat->ReadPageList();
  TPDFPage* upright = flatPages->GetPage(0);
  // 0 - 90 is reported as 270, not as a negative angle.
  EXPECT_EQ(upright->CalculateRotationAngle(TPDFRotationAngle::raPlus90), 270);
  EXPECT_EQ(upright->CalculateRotationAngle(TPDFRotationAngle::raMinus90), 90);
}

// For the upright page x is 100 + 10 to 100 + 60 and y is 900 - 50 to 900 - 20. At 90, across
// becomes y from 110 to 160 and down becomes x from 120 to 150. At 180, x counts back from 700 and
// y up from 100. At 270, across counts y back from 900 and down counts x back from 700.
TEST(PageGeometry, ViewRectanglesOnTurnedPages) {
  // 10..60 across and 20..50 down from the corner the upright view shows top
  // left, on the crop box [100 100 700 900]; the user unit changes nothing.
  struct TCase {
    int Rotate;
    float Left, Bottom, Right, Top;
  } cases[] = {{0, 110, 850, 160, 880},
               {90, 120, 110, 150, 160},
               {180, 640, 120, 690, 150},
               {270, 650, 840, 680, 890}};
  const TRectF view(10, 20, 60, 50);
  for (const TCase& c : cases) {
    for (const std::string& unit : {std::string(), std::string("2")}) {
      const std::string what = "Rotate " + std::to_string(c.Rotate) + " unit " + unit;
      auto repository = Open(OffsetPage(c.Rotate, unit));
      auto pages = repository->ReadPageList();
      TPDFPage* page = pages->GetPage(0);
      // This overload takes no resolution or view and works in points, which is why both units
      // share one expectation.
      const TRectF r = page->FromUserSpace(view);
      EXPECT_NEAR(r.Left, c.Left, 1e-3) << what;
      EXPECT_NEAR(r.Right, c.Right, 1e-3) << what;
      EXPECT_NEAR(r.Top, c.Top, 1e-3) << what;
      EXPECT_NEAR(r.Bottom, c.Bottom, 1e-3) << what;
      // Back to the view at one pixel a point.
      const float dpi = unit.empty() ? 72.f : 36.f;
      const TRectF back = page->ToUserSpace(r, {dpi, dpi}, {1, 1}, {}, TPDFRotationAngle::ra0);
      EXPECT_NEAR(back.Left, 10, 1e-3) << what;
      EXPECT_NEAR(back.Top, 20, 1e-3) << what;
      EXPECT_NEAR(back.Right, 60, 1e-3) << what;
      EXPECT_NEAR(back.Bottom, 50, 1e-3) << what;
    }
  }
}

// The first page has well-formed values, the second has values of the wrong kind and the third has
// only a zoom. Bad or absent values must give the defaults and leave the page readable.
TEST(PageGeometry, PageKeysZoomDateIdAndThumbnail) {
  auto repository = Open(MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R] /Count 3 /MediaBox [0 0 10 10] >>"},
      {3, "<< /Type /Page /Parent 2 0 R /PZ 1.6 /LastModified (D:20240102030405+01'00') /ID <0102FF> "
          "/Thumb 5 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R /PZ /Bad /LastModified (yesterday) /Thumb 1 0 R >>"},
      {5, Stream("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "\x10\x20")},
      {6, "<< /Type /Page /Parent 2 0 R /PZ 3 >>"},
  }));
  auto pages = repository->ReadPageList();
  ASSERT_EQ(pages->Count(), 3);
  TPDFPage* first = pages->GetPage(0);
  EXPECT_EQ(first->PreferredZoomFactor(), 2) << "a real is taken as the nearest integer";
  // The expected date is parsed from the same text without its zone, so +01'00' must not shift the
  // value.
  EXPECT_NEAR(first->LastModified(), TPDFDictionary::ParseDate("D:20240102030405"), 1e-6);
  EXPECT_EQ(first->ID(), (std::vector<uint8_t>{0x01, 0x02, 0xFF}));
  ASSERT_NE(first->ThumbnailImage(), nullptr);
  EXPECT_EQ(first->ThumbnailImage()->Width(), 2);
  // Compares pointers: the second call must return the same image object.
  EXPECT_EQ(first->ThumbnailImage(), first->ThumbnailImage()) << "read once";

  TPDFPage* second = pages->GetPage(1);
  EXPECT_EQ(second->PreferredZoomFactor(), PDFInvalidValue);
  EXPECT_EQ(second->LastModified(), PDFNullDate);
  EXPECT_TRUE(second->ID().empty());
  // Its /Thumb refers to object 1, the catalog, which is a plain dictionary and no stream.
  EXPECT_EQ(second->ThumbnailImage(), nullptr) << "a thumbnail that is no image";
  EXPECT_EQ(pages->GetPage(2)->PreferredZoomFactor(), 3);
  EXPECT_EQ(pages->GetPage(2)->ThumbnailImage(), nullptr);
}

namespace {

// The bounding box of the dark pixels of a binary PGM.
struct TInk {
  // The start values lie outside any picture, so the first dark pixel replaces all four. Right and
  // Bottom are one past the last dark pixel, which makes them comparable with rectangle edges.
  // With no ink Left stays above Right.
  int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
  int Width = 0, Height = 0;
};

// Reads the size from the text header, then scans the one-byte pixels row by row. A wrong format
// or too little data returns the start values for the box, so the comparisons in the test fail
// instead of reading past the end.
TInk InkOf(const std::vector<uint8_t>& pgm) {
  TInk ink;
  // Only the first 64 bytes are turned into text; the header is short and the rest is pixels.
  std::string header(pgm.begin(), pgm.begin() + std::min<size_t>(pgm.size(), 64));
  std::istringstream in(header);
  std::string magic;
  int maxValue = 0;
  in >> magic >> ink.Width >> ink.Height >> maxValue;
  if (magic != "P5" || maxValue != 255) return ink;
  // Reading stops right after the maximum value, and a single whitespace byte separates it from
  // the pixels. For "P5\n600 800\n255\n" the position is 14 and the pixels start at 15.
  const size_t start = size_t(in.tellg()) + 1;
  if (pgm.size() < start + size_t(ink.Width) * size_t(ink.Height)) return ink;
  for (int y = 0; y < ink.Height; ++y)
    for (int x = 0; x < ink.Width; ++x)
      if (pgm[start + size_t(y) * size_t(ink.Width) + size_t(x)] < 128) {
        // A pixel at x covers x to x + 1, hence the added one on the right and bottom.
        ink.Left = std::min(ink.Left, x), ink.Right = std::max(ink.Right, x + 1);
        ink.Top = std::min(ink.Top, y), ink.Bottom = std::max(ink.Bottom, y + 1);
      }
  return ink;
}

}  // namespace

// Checks the mapping against an independent renderer, so a mistake made alike in both directions,
// which round trips would pass, is found here.
TEST(PageGeometry, FilledRectangleWherePdftoppmDrawsIt) {
  ORVO_REQUIRE_TOOL("pdftoppm");
  orvotest::TempDir temp;
  for (int rotate : {0, 90, 180, 270, -90}) {
    for (int dpi : {72, 144}) {
      const std::string what = "Rotate " + std::to_string(rotate) + " at " + std::to_string(dpi) + " dpi";
      const std::string file = OffsetPage(rotate);
      // Adding 360 keeps a minus sign out of the name: -90 gives page270.pdf and 270 gives
      // page630.pdf.
      const auto pdfPath = temp / ("page" + std::to_string(rotate + 360) + ".pdf");
      orvotest::WriteFileBytes(pdfPath, file);
      // Without -cropbox the picture would cover the media box and the ink would be displaced.
      // With -gray and -singlefile the output is out.pgm, with no page number in its name.
      const auto out = orvotest::Run("pdftoppm", {"-r", QString::number(dpi), "-gray", "-cropbox", "-singlefile",
                                                  QString::fromStdString(pdfPath.string()),
                                                  QString::fromStdString((temp / "out").string())});
      ASSERT_EQ(out.exitCode, 0) << out.err;
      const TInk ink = InkOf(orvotest::ReadFileBytes(temp / "out.pgm"));
      auto repository = Open(file);
      auto pages = repository->ReadPageList();
      TPDFPage* page = pages->GetPage(0);
      const TPointF d{float(dpi), float(dpi)};
      // Given as left, top, right, bottom with the larger y as top. Upright at 72 dpi it maps to
      // 100, 900 - 340 = 560, 160 and 600.
      const TRectF mine = page->ToUserSpace(TRectF(200, 340, 260, 300), d, {1, 1}, {}, TPDFRotationAngle::ra0);
      const TRectF whole = page->ToUserSpace(page->Bounds(), d, {1, 1}, {}, TPDFRotationAngle::ra0);
      // One pixel of slack, because the renderer works in whole pixels while the mapping keeps
      // fractions.
      EXPECT_NEAR(whole.Width(), ink.Width, 1) << what;
      EXPECT_NEAR(whole.Height(), ink.Height, 1) << what;
      EXPECT_NEAR(mine.Left, ink.Left, 1) << what;
      EXPECT_NEAR(mine.Top, ink.Top, 1) << what;
      EXPECT_NEAR(mine.Right, ink.Right, 1) << what;
      EXPECT_NEAR(mine.Bottom, ink.Bottom, 1) << what;
    }
  }
}

// Annotation appearances whose form has a "Matrix" (rotated or scaled free
// texts and stamps) are drawn where pdftoppm and mutool draw them: the form's
// matrix is applied once, by the drawing of the form, and the placement maps
// the box it turns onto the annotation's rectangle. A fixture made here and
// the free texts of two qpdf test files; each annotation's rectangle is
// compared on its own, so a missing or misplaced appearance cannot hide in
// the rest of the page.

#include "tests/pages/page_fixtures.h"
#include "tests/support/test_support.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }
QString Str(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

struct TBox {
  double X1, Y1, X2, Y2;  // user space
};

// A 200 × 200 page without content whose annotations each carry the same
// appearance, a 20 × 10 box filled blue with its left quarter red (so a
// turned box shows which way it turned), under another form matrix.
std::string MatrixFixture(int rotate) {
  const std::string appearance = "0 0 1 rg 0 0 20 10 re f 1 0 0 rg 0 0 5 10 re f";
  struct TAnnot {
    const char* Subtype;
    const char* Matrix;
    const char* Rect;
  } annots[] = {
      {"FreeText", "", "20 20 60 40"},                        // scaled by 2
      {"FreeText", "/Matrix [0 1 -1 0 0 0]", "80 20 90 40"},  // turned a quarter left
      {"FreeText", "/Matrix [-1 0 0 -1 0 0]", "120 20 160 40"},
      {"FreeText", "/Matrix [0 -1 1 0 0 0]", "20 80 30 120"},
      {"Stamp", "/Matrix [0.5 0 0 0.5 153 198]", "80 80 120 100"},  // its own offset
      {"Stamp", "/Matrix [0 0.5 -0.5 0 50 10]", "140 80 150 100"},
  };
  std::map<int, std::string> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                     {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                     {4, pagetest::Stream("", "")}};
  std::string list;
  int number = 10;
  for (const TAnnot& a : annots) {
    objects[number] = "<< /Type /Annot /Subtype /" + std::string(a.Subtype) + " /Rect [" + a.Rect +
                      "] /F 4 /Contents (x) /AP << /N " + std::to_string(number + 1) + " 0 R >> >>";
    objects[number + 1] =
        pagetest::Stream("/Type /XObject /Subtype /Form /BBox [0 0 20 10] " + std::string(a.Matrix), appearance);
    list += std::to_string(number) + " 0 R ";
    number += 2;
  }
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Rotate " + std::to_string(rotate) +
               " /Contents 4 0 R /Annots [" + list + "] >>";
  return pagetest::MakePdf(objects);
}

// Each rectangle's device area (72 dpi, page rotation applied, a margin of
// two pixels) in both pictures: the share of `from`'s ink that `to` has
// within one pixel in a colour within 80 per channel.
double InkShare(const QImage& from, const QImage& to, const QRect& area) {
  int64_t ink = 0, matched = 0;
  for (int y = std::max(0, area.top()); y <= std::min(from.height() - 1, area.bottom()); ++y)
    for (int x = std::max(0, area.left()); x <= std::min(from.width() - 1, area.right()); ++x) {
      const QRgb p = from.pixel(x, y);
      if (std::min({qRed(p), qGreen(p), qBlue(p)}) >= 160) continue;
      ++ink;
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx) {
          if (!to.valid(x + dx, y + dy)) continue;
          const QRgb q = to.pixel(x + dx, y + dy);
          found = std::abs(qRed(p) - qRed(q)) <= 80 && std::abs(qGreen(p) - qGreen(q)) <= 80 &&
                  std::abs(qBlue(p) - qBlue(q)) <= 80;
        }
      matched += found;
    }
  return ink == 0 ? -1 : double(matched) / double(ink);
}

// The device rectangle of a user-space box on a page of the given size and
// rotation at `dpi`.
QRect DeviceArea(const TBox& b, double width, double height, int rotate, int dpi = 72) {
  const double k = dpi / 72.0;
  auto map = [&](double x, double y) -> std::pair<double, double> {
    switch (((rotate % 360) + 360) % 360) {
      case 90: return {y, x};
      case 180: return {width - x, y};
      case 270: return {height - y, width - x};
      default: return {x, height - y};
    }
  };
  const auto [ax, ay] = map(b.X1, b.Y1);
  const auto [cx, cy] = map(b.X2, b.Y2);
  return QRect(QPoint(int(std::min(ax, cx) * k) - 2, int(std::min(ay, cy) * k) - 2),
               QPoint(int(std::max(ax, cx) * k) + 2, int(std::max(ay, cy) * k) + 2));
}

struct TPictures {
  QImage Ours, Pdftoppm, Mutool;
};

TPictures Draw(const std::filesystem::path& pdf, const orvotest::TempDir& out, int dpi = 72) {
  TPictures p;
  const QString resolution = QString::number(dpi);
  const auto ours = out / "ours.png";
  const auto r = orvotest::Run(Probe(), {"render", Str(pdf), "1", "--dpi", resolution, "-o", Str(ours)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto ref = out / "ref";
  EXPECT_EQ(
      orvotest::Run("pdftoppm", {"-r", resolution, "-cropbox", "-png", "-singlefile", Str(pdf), Str(ref)}).exitCode, 0);
  const auto mu = out / "mu.png";
  EXPECT_EQ(orvotest::Run("mutool", {"draw", "-r", resolution, "-o", Str(mu), Str(pdf), "1"}).exitCode, 0);
  p.Ours = QImage(Str(ours)).convertToFormat(QImage::Format_RGB32);
  p.Pdftoppm = QImage(Str(ref) + ".png").convertToFormat(QImage::Format_RGB32);
  p.Mutool = QImage(Str(mu)).convertToFormat(QImage::Format_RGB32);
  return p;
}

}  // namespace

TEST(AppearancePlacement, FormMatricesOnEveryPageRotationAsPdftoppmAndMutoolDrawThem) {
  ORVO_REQUIRE_TOOL("pdftoppm");
  ORVO_REQUIRE_TOOL("mutool");
  const TBox rects[] = {{20, 20, 60, 40}, {80, 20, 90, 40}, {120, 20, 160, 40},
                        {20, 80, 30, 120}, {80, 80, 120, 100}, {140, 80, 150, 100}};
  for (int rotate : {0, 90, 270}) {
    orvotest::TempDir out;
    const auto pdf = out / "matrix.pdf";
    orvotest::WriteFileBytes(pdf, MatrixFixture(rotate));
    const TPictures p = Draw(pdf, out);
    ASSERT_FALSE(p.Ours.isNull() || p.Pdftoppm.isNull() || p.Mutool.isNull());
    ASSERT_EQ(p.Ours.size(), p.Pdftoppm.size());
    for (size_t i = 0; i < std::size(rects); ++i) {
      const QRect area = DeviceArea(rects[i], 200, 200, rotate);
      const std::string what = "Rotate " + std::to_string(rotate) + ", annotation " + std::to_string(i + 1);
      for (const auto& [name, ref] : {std::pair<const char*, const QImage*>{"pdftoppm", &p.Pdftoppm},
                                      std::pair<const char*, const QImage*>{"mutool", &p.Mutool}}) {
        // Filled shapes: each picture's ink is found in the other.
        EXPECT_GE(InkShare(*ref, p.Ours, area), 0.9) << what << ": " << name << "'s ink drawn by us";
        EXPECT_GE(InkShare(p.Ours, *ref, area), 0.9) << what << ": our ink where " << name << " has it";
      }
    }
  }
}

// The free texts of two qpdf test files: one page turned by its content
// (every appearance has a "Matrix"), one upright with free texts turned by
// their own matrices. Their boxes are stroked on the bounding box, which
// each renderer clips a little differently, so only the outside tools' ink
// must be found in ours; drawn at 288 dpi, so the strokes are solid.
TEST(AppearancePlacement, FreeTextsOfTheCorpusWherePdftoppmAndMutoolDrawThem) {
  ORVO_REQUIRE_TOOL("pdftoppm");
  ORVO_REQUIRE_TOOL("mutool");
  for (const char* name : {"qpdf/qtest/annotations-rotated-90.pdf", "qpdf/qtest/annotations-no-acroform.pdf"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path pdf = orvotest::CorpusDir() / name;
    if (!std::filesystem::exists(pdf)) GTEST_SKIP() << orvotest::CorpusMissing(pdf);
    // The page's box and the free texts' rectangles, as pikepdf reads them.
    const auto listing = orvotest::Run(
        kPython, {"-c",
                  "import pikepdf,sys\n"
                  "d=pikepdf.open(sys.argv[1])\n"
                  "p=d.pages[0]\n"
                  "b=[float(v) for v in p.MediaBox]\n"
                  "print(b[2]-b[0], b[3]-b[1], int(p.obj.get('/Rotate', 0)))\n"
                  "for a in p.obj.Annots:\n"
                  "  if a.Subtype == '/FreeText': print(*[float(v) for v in a.Rect])\n",
                  Str(pdf)});
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    std::istringstream in(listing.out);
    double width = 0, height = 0;
    int rotate = 0;
    in >> width >> height >> rotate;
    std::vector<TBox> boxes;
    for (TBox b{}; in >> b.X1 >> b.Y1 >> b.X2 >> b.Y2;) boxes.push_back(b);
    ASSERT_EQ(boxes.size(), 4u);
    orvotest::TempDir out;
    const TPictures p = Draw(pdf, out, 288);
    ASSERT_FALSE(p.Ours.isNull() || p.Pdftoppm.isNull() || p.Mutool.isNull());
    for (size_t i = 0; i < boxes.size(); ++i) {
      const QRect area = DeviceArea(boxes[i], width, height, rotate, 288);
      EXPECT_GE(InkShare(p.Pdftoppm, p.Ours, area), 0.9) << "free text " << i + 1 << " as pdftoppm draws it";
      EXPECT_GE(InkShare(p.Mutool, p.Ours, area), 0.9) << "free text " << i + 1 << " as mutool draws it";
    }
  }
}

// Annotations without appearances whose marks lie outside their rectangles
// (sample-files/024-annotations: two highlighted lines, an ink diamond, a
// note with a rectangle of three points): drawn where pdftoppm and mutool
// draw them, the note's icon at its rectangle's top left corner.
TEST(AppearancePlacement, MarksOutsideTheirRectanglesWherePdftoppmAndMutoolDrawThem) {
  ORVO_REQUIRE_TOOL("pdftoppm");
  ORVO_REQUIRE_TOOL("mutool");
  const std::filesystem::path pdf = orvotest::CorpusDir() / "sample-files/024-annotations/annotated_pdf.pdf";
  if (!std::filesystem::exists(pdf)) GTEST_SKIP() << orvotest::CorpusMissing(pdf);
  orvotest::TempDir out;
  const TPictures p = Draw(pdf, out);
  ASSERT_FALSE(p.Ours.isNull() || p.Pdftoppm.isNull() || p.Mutool.isNull());
  ASSERT_EQ(p.Ours.size(), p.Pdftoppm.size());
  const double width = 595.28, height = 841.89;
  // The highlights' quadrilaterals and the diamond's points (their
  // rectangles name other places).
  const struct {
    const char* Name;
    TBox Box;
  } marks[] = {{"highlight of \"Line 1\"", {141.73, 695.36, 207.11, 719.36}},
               {"highlight of \"Line 2\"", {28.35, 676.16, 113.39, 700.16}},
               {"ink diamond", {28.35, 473.39, 85.04, 530.08}}};
  for (const auto& m : marks) {
    const QRect area = DeviceArea(m.Box, width, height, 0);
    EXPECT_GE(InkShare(p.Pdftoppm, p.Ours, area), 0.8) << m.Name << " as pdftoppm draws it";
    EXPECT_GE(InkShare(p.Mutool, p.Ours, area), 0.8) << m.Name << " as mutool draws it";
    EXPECT_GE(InkShare(p.Ours, p.Pdftoppm, area), 0.8) << m.Name << ": our ink where pdftoppm has it";
  }
  // The note's icon: drawn, in the box at its rectangle's top left where
  // the outside tools draw theirs (each its own icon).
  const QRect note = DeviceArea({170.08, 785.2 - 24, 170.08 + 24, 785.2}, width, height, 0);
  for (const auto& [name, picture] : {std::pair<const char*, const QImage*>{"ours", &p.Ours},
                                      std::pair<const char*, const QImage*>{"pdftoppm", &p.Pdftoppm},
                                      std::pair<const char*, const QImage*>{"mutool", &p.Mutool}}) {
    int inked = 0;
    for (int y = note.top(); y <= note.bottom(); ++y)
      for (int x = note.left(); x <= note.right(); ++x)
        inked += picture->valid(x, y) && std::min({qRed(picture->pixel(x, y)), qGreen(picture->pixel(x, y)),
                                                   qBlue(picture->pixel(x, y))}) < 200;
    EXPECT_GE(inked, 20) << name << " draws the note's icon";
  }
}

// Squares and circles without appearances take their border's width from
// "BS", else from a "Border" array, else 1, as pdftoppm and mutool draw them.
TEST(AppearancePlacement, BorderWidthsOfShapesWithoutAppearances) {
  ORVO_REQUIRE_TOOL("pdftoppm");
  ORVO_REQUIRE_TOOL("mutool");
  const struct {
    const char* Subtype;
    const char* Border;
    TBox Box;
  } shapes[] = {{"Square", "", {20, 20, 80, 80}},
                {"Square", "/Border [0 0 4]", {100, 20, 160, 80}},
                {"Circle", "/BS << /W 4 >>", {20, 100, 80, 160}},
                {"Circle", "/Border [0 0 3] /BS << /W 1 >>", {100, 100, 160, 160}}};
  std::map<int, std::string> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                     {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                     {4, pagetest::Stream("", "")}};
  std::string list;
  int number = 10;
  for (const auto& s : shapes) {
    const QString rect = QStringLiteral("%1 %2 %3 %4")
                             .arg(QString::number(s.Box.X1), QString::number(s.Box.Y1), QString::number(s.Box.X2),
                                  QString::number(s.Box.Y2));
    objects[number] = "<< /Type /Annot /Subtype /" + std::string(s.Subtype) + " /Rect [" + rect.toStdString() +
                      "] /F 4 /C [1 0 0] " + s.Border + " >>";
    list += std::to_string(number++) + " 0 R ";
  }
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [" + list + "] >>";
  orvotest::TempDir out;
  const auto pdf = out / "shapes.pdf";
  orvotest::WriteFileBytes(pdf, pagetest::MakePdf(objects));
  const TPictures p = Draw(pdf, out, 144);
  ASSERT_FALSE(p.Ours.isNull() || p.Pdftoppm.isNull() || p.Mutool.isNull());
  for (size_t i = 0; i < std::size(shapes); ++i) {
    const QRect area = DeviceArea(shapes[i].Box, 200, 200, 0, 144);
    const std::string what = std::string(shapes[i].Subtype) + " " + shapes[i].Border;
    for (const auto& [name, ref] : {std::pair<const char*, const QImage*>{"pdftoppm", &p.Pdftoppm},
                                    std::pair<const char*, const QImage*>{"mutool", &p.Mutool}}) {
      EXPECT_GE(InkShare(*ref, p.Ours, area), 0.8) << what << ": " << name << "'s ink drawn by us";
      EXPECT_GE(InkShare(p.Ours, *ref, area), 0.8) << what << ": our ink where " << name << " has it";
    }
  }
}

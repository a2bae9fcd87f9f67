// Glyph placement and glyph choice against pdftoppm, independent of the
// page renderer: an interpreter that fills the outlines of every shown
// string in black on the Qt device, at 72 dpi, over fixtures of every font
// kind (Type 1, CFF, TrueType, bare and wrapped CID-keyed CFF, vertical,
// standard 14 substitutes). The ink of both rasters must agree: nearly all
// of the reference's ink has ours within one pixel, and the other way round.

#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/render/pdf_command_interpreter.h"
#include "pdf/render/pdf_content_parser.h"
#include "pdf/render/pdf_render_device.h"
#include "pdf/text/pdf_font_registration.h"
#include "pdf/text/pdf_fonts.h"
#include "pdf/text/pdf_text_registration.h"
#include "tests/render_text/text_fixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace pdf;
namespace fs = std::filesystem;

namespace {

class TOutlineHarness : public TPDFCustomCommandInterpreter {
 public:
  explicit TOutlineHarness(IPDFRenderDevice& device) : FDevice(device) {}

 protected:
  void DrawString(const TPDFStringData& data) override {
    const auto* font = dynamic_cast<const TPDFCustomFont*>(TextStateFont());
    if (!font) return;
    TPDFGlyphOutline outline;
    int32_t count = 0;
    if (!PDFBuildStringOutline(*font, TextState(), data, outline, count)) return;
    TPDFDevicePath path;
    size_t k = 0;
    for (uint8_t verb : outline.Verbs) {
      const TPDFGlyphPoint* p = outline.Points.data() + k;
      if (verb == TPDFGlyphOutline::gvMoveTo) path.MoveTo(p[0].X, p[0].Y), ++k;
      else if (verb == TPDFGlyphOutline::gvLineTo) path.LineTo(p[0].X, p[0].Y), ++k;
      else if (verb == TPDFGlyphOutline::gvCubicTo) path.CubicTo(p[0].X, p[0].Y, p[1].X, p[1].Y, p[2].X, p[2].Y), k += 3;
      else path.CloseFigure();
    }
    FDevice.SetTransform(TPDFTransformationMatrix::Multiply(TransformMatrix(), GetDeviceTransformMatrix()));
    TPDFDeviceBrush black;
    black.Color = 0xFF000000;
    FDevice.FillPath(path, true, black);
  }

 private:
  IPDFRenderDevice& FDevice;
};

QImage RenderOutlines(const fs::path& file) {
  auto repository = std::make_unique<TPDFDocumentRepository>(PDFMakeSharedBytes(orvotest::ReadFileBytes(file)));
  repository->Open(QString());
  auto pages = repository->ReadPageList();
  TPDFPage* page = pages->GetPage(0);
  const TRectF b = page->Bounds();
  const int w = int(std::ceil(std::fabs(b.Right - b.Left))), h = int(std::ceil(std::fabs(b.Bottom - b.Top)));
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    std::unique_ptr<IPDFRenderDevice> device = PDFCreateImageRenderDevice(&image);
    TOutlineHarness harness(*device);
    TPDFExportParameters parameters;
    parameters.ScaleFactor = 1;
    harness.Export(page, &parameters);
  }
  return image;
}

// Share of the ink of `a` (any channel below 207) that has ink of `b` within one pixel.
double InkCovered(const QImage& a, const QImage& b) {
  auto ink = [](const QImage& img, int x, int y) {
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return false;
    const QRgb p = img.pixel(x, y);
    return qRed(p) < 207 || qGreen(p) < 207 || qBlue(p) < 207;
  };
  int64_t total = 0, covered = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (!ink(a, x, y)) continue;
      ++total;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) near = ink(b, x + dx, y + dy);
      covered += near;
    }
  return total ? double(covered) / double(total) : 1.0;
}

}  // namespace

TEST(RenderTextDraw, OutlinesAgreeWithPdftoppm) {
  if (!orvotest::HaveTool("pdftoppm") || !orvotest::HaveTool("mutool")) GTEST_SKIP() << "pdftoppm or mutool missing";
  PDFRegisterDocumentClasses();
  PDFRegisterTextClasses();
  PDFRegisterContentStreamParser();
  orvotest::TempDir temp;
  // pdftoppm draws nothing of a CID-keyed CFF program wrapped in OpenType: mutool is the reference there.
  const struct {
    const char* Name;
    bool Mutool;
  } cases[] = {{"type1.pdf", false},   {"cff.pdf", false},      {"truetype.pdf", false}, {"cid_bare.pdf", false},
               {"cid_otf.pdf", true},  {"vertical.pdf", false}, {"std14.pdf", false}};
  for (const auto& c : cases) {
    const char* name = c.Name;
    SCOPED_TRACE(name);
    const fs::path file = rendertext::Fixture(name);
    const QImage ours = RenderOutlines(file);
    const fs::path ref = temp.Path() / "ref";
    const QString in = QString::fromStdString(file.string()), out = QString::fromStdString(ref.string());
    const orvotest::ProcessResult r =
        c.Mutool ? orvotest::Run("mutool", {"draw", "-r", "72", "-o", out + ".png", in, "1"})
                 : orvotest::Run("pdftoppm", {"-r", "72", "-png", "-singlefile", in, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QImage theirs(QString::fromStdString(ref.string() + ".png"));
    ASSERT_FALSE(theirs.isNull());
    ASSERT_LE(std::abs(ours.width() - theirs.width()), 1);
    ASSERT_LE(std::abs(ours.height() - theirs.height()), 1);
    EXPECT_GE(InkCovered(theirs, ours), 0.90);
    EXPECT_GE(InkCovered(ours, theirs), 0.90);
    if (HasFailure()) ours.save(QString::fromStdString((orvotest::BinaryDir() / (std::string(name) + ".ours.png")).string()));
  }
}

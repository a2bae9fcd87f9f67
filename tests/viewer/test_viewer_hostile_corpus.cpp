// The whole viewer on hostile documents: every fuzzer-found and damaged file
// of the corpus, and PDF files around JBIG2, JPEG 2000 and JPEG images with
// changed bytes, each loaded into the viewer control offscreen, every page
// drawn (the first 50), everything selected and copied, a word searched, Tab
// through ten annotations and the thumbnails shown. No document may crash or
// hang it, and each stays within a bound of work: the page contents it builds
// are few per page visited and the content cache never grows past its bound.
// Run under the sanitizers in CI.

#include "pdf/document/pdf_document_registration.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_document_state.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "pdf/viewer/folivexer_navigation_pane.h"
#include "tests/support/jbig2_encoder.h"
#include "tests/viewer/viewer_support.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace pdf;
using viewertest::Str;
using viewertest::WaitDrawn;

namespace je = jbig2enc;

namespace {

constexpr int32_t MaxPages = 50;
constexpr int Mutants = 24;  // of each image kind

// One page showing a word of text and the image, with a note and a link to Tab
// through; `filter` is the image's filter, `data` its encoded bytes.
std::string ImagePdf(const char* filter, const std::string& data, int width, int height, int bpc,
                     const char* colorSpace) {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objects.push_back(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Annots [6 0 R 7 0 R]"
      " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"
      " /XObject << /Im0 5 0 R >> >> >>");
  const std::string content = "BT /F1 14 Tf 20 270 Td (a word of text) Tj ET q 200 0 0 150 50 80 cm /Im0 Do Q";
  objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                    std::to_string(height) + " /BitsPerComponent " + std::to_string(bpc) + " /ColorSpace /" +
                    colorSpace + " /Filter /" + filter + " /Length " + std::to_string(data.size()) +
                    " >>\nstream\n" + data + "\nendstream");
  objects.push_back("<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /T (<b>t</b>) /Contents (c) >>");
  objects.push_back(
      "<< /Type /Annot /Subtype /Link /Rect [40 10 140 30] /A << /S /URI /URI (https://example.org/) >> >>");
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    const std::string digits = std::to_string(offset);
    out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A few bytes changed at random, the first `keep` bytes left alone.
std::string Mutated(std::string data, std::mt19937& random, size_t keep = 0) {
  if (data.size() <= keep) return data;
  const int changes = 1 + int(random() % 6);
  for (int k = 0; k < changes; ++k) data[keep + random() % (data.size() - keep)] = char(random());
  if (random() % 4 == 0) data.resize(keep + random() % (data.size() - keep));  // cut short as well
  return data;
}

std::string Jbig2Stream() {
  std::vector<je::Bitmap> glyphs;
  for (int i = 0; i < 4; ++i) glyphs.push_back(je::GlyphBitmap(6 + i, 9, uint32_t(i)));
  std::vector<je::TextInstance> list;
  for (int i = 0; i < 10; ++i) {
    je::TextInstance in;
    in.id = i % 4;
    in.x = 2 + i * 11;
    in.y = 3;
    list.push_back(in);
  }
  const std::vector<je::Segment> segments = {
      je::PageInfo(0, 120, 60),
      je::GenericRegion(1, je::RandomBitmap(120, 30, 9), 0, 0, 0, je::NominalGeneric(0, true)),
      je::SymbolDictionary(2, {}, {}, glyphs, je::SymbolDictOptions()),
      je::TextRegion(3, {2}, glyphs, list, 120, 20, 0, 35, 2, je::TextOptions()),
      je::RefinementRegion(4, je::RandomBitmap(40, 10, 3), je::Bitmap(40, 10), 60, 50, 0, je::RefineOptions())};
  const std::vector<uint8_t> bytes = je::WriteSegments(segments);
  return std::string(bytes.begin(), bytes.end());
}

QImage Picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 4 % 256, y * 5 % 256, (x * y) % 256));
  painter.setPen(Qt::black);
  painter.drawEllipse(4, 4, width - 8, height - 8);
  return image;
}

std::string JpegStream(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "JPG", 80)) return {};
  return bytes.toStdString();
}

// A JPEG 2000 code stream made by opj_compress; empty without it.
std::string JpxStream(const QImage& image, const orvotest::TempDir& dir) {
  if (!orvotest::HaveTool("opj_compress")) return {};
  const auto source = dir / "picture.ppm";
  const auto target = dir / "picture.j2k";
  if (!image.save(Str(source), "PPM")) return {};
  const auto made = orvotest::Run(QStringLiteral("opj_compress"),
                                  {QStringLiteral("-i"), Str(source), QStringLiteral("-o"), Str(target),
                                   QStringLiteral("-n"), QStringLiteral("3")});
  if (made.exitCode != 0) return {};
  const std::vector<uint8_t> bytes = orvotest::ReadFileBytes(target);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::filesystem::path> HostileFiles() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path fuzz = orvotest::CorpusDir() / "qpdf/fuzz";
  const std::filesystem::path qtest = orvotest::CorpusDir() / "qpdf/qtest";
  if (std::filesystem::is_directory(fuzz))
    for (const auto& entry : std::filesystem::directory_iterator(fuzz))
      if (entry.is_regular_file()) files.push_back(entry.path());
  if (std::filesystem::is_directory(qtest))
    for (const auto& entry : std::filesystem::directory_iterator(qtest)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || entry.path().extension() != ".pdf") continue;
      if (name.rfind("bad", 0) == 0 || name.rfind("issue-", 0) == 0 || name.find("loop") != std::string::npos)
        files.push_back(entry.path());
    }
  // Hostile input runs in full, also where corpus sweeps take a sample.
  std::sort(files.begin(), files.end());
  return files;
}

struct TRun {
  int Loaded = 0, Refused = 0;
};

// Everything a user does with a document, on one file.
void Exercise(TFolivexer& viewer, const std::filesystem::path& file, TRun& run) {
  SCOPED_TRACE(file.filename().string());
  try {
    viewer.LoadFromFile(Str(file));
  } catch (const std::exception&) {
    ++run.Refused;
    EXPECT_FALSE(viewer.IsDocumentLoaded());
    return;
  }
  ++run.Loaded;
  TFolivexerDocumentState* state = viewer.FolivexerDocumentState();
  ASSERT_NE(state, nullptr);
  const int64_t builtBefore = state->PageContentBuildCount();
  const int32_t pages = std::min(viewer.PageCount(), MaxPages);
  const auto bound = [&] {
    int32_t inView = 0;
    for (int32_t i = 0; i < viewer.PageCount(); ++i)
      if (viewer.IsPageVisible(i)) ++inView;
    return inView + TFolivexerDocumentState::PageContentReserve;
  };
  for (int32_t i = 0; i < pages; ++i) {
    viewer.MakePageVisibleAt(i);
    EXPECT_TRUE(WaitDrawn(viewer, 120000)) << "page " << i;
    EXPECT_LE(state->PageContentCount(), bound());
  }
  viewer.Controller().SelectAll();
  viewer.Controller().CopyToClipboard();
  EXPECT_LE(state->PageContentCount(), bound());
  viewer.OptionsFindPanel().SetSearchString(QStringLiteral("word"));
  viewer.FindNext();
  viewer.HideFindPanel();
  for (int i = 0; i < 10; ++i) QTest::keyClick(&viewer, Qt::Key_Tab);
  viewer.NavigationPane().SetActivePageKind(TFolivexerNavigationPaneActivePage::apThumbnails);
  viewer.NavigationPane().SetActivePageState(TFolivexerNavigationPaneActivePageState::wsNormal);
  QApplication::processEvents();
  EXPECT_TRUE(WaitDrawn(viewer, 120000));
  viewer.NavigationPane().Minimize();
  // The pages visited, the selection and the search each build a page's content a few times at most.
  const int64_t built = state->PageContentBuildCount() - builtBefore;
  EXPECT_LE(built, int64_t(8) * viewer.PageCount() + 64) << "page contents built";
  EXPECT_LE(state->PageContentCount(), bound());
  viewer.Clear();
}

}  // namespace

TEST(ViewerHostileCorpus, EveryHostileDocumentGoesThroughTheWholeViewer) {
  orvotest::TempDir dir;
  std::vector<std::filesystem::path> files = HostileFiles();
  const bool corpus = !files.empty();
  // The mutants: the same picture behind each of the three codecs.
  std::mt19937 random(67);
  const QImage picture = Picture(64, 48);
  struct TKind {
    const char* Name;
    const char* Filter;
    std::string Data;
    int Width, Height, Bpc;
    const char* ColorSpace;
    size_t Keep;  // header bytes left alone, so that most mutants reach the decoder's depth
  } kinds[] = {
      {"jbig2", "JBIG2Decode", Jbig2Stream(), 120, 60, 1, "DeviceGray", 0},
      {"jpeg", "DCTDecode", JpegStream(picture), 64, 48, 8, "DeviceRGB", 2},
      {"jpx", "JPXDecode", JpxStream(picture, dir), 64, 48, 8, "DeviceRGB", 2},
  };
  for (const TKind& kind : kinds) {
    if (kind.Data.empty()) {
      std::fprintf(stderr, "no %s mutants: the %s stream could not be made here\n", kind.Name, kind.Name);
      continue;
    }
    for (int i = 0; i < Mutants; ++i) {
      const std::string data = i == 0 ? kind.Data : Mutated(kind.Data, random, kind.Keep);
      const auto file = dir / (std::string(kind.Name) + "-" + std::to_string(i) + ".pdf");
      orvotest::WriteFileBytes(file, ImagePdf(kind.Filter, data, kind.Width, kind.Height, kind.Bpc, kind.ColorSpace));
      files.push_back(file);
    }
  }
  if (!corpus) std::fprintf(stderr, "corpus not found (../shared): only the image mutants run\n");
  TFolivexer viewer;
  viewer.resize(700, 800);
  viewer.show();
  viewer.OnGetPassword = [](TPDFCustomViewer&, QString&) { return false; };
  viewer.OnShowSearchMessage = [](TPDFCustomViewer&, const QString&) {};
  viewer.OptionsSelection().SetText(true);
  viewer.OptionsSelection().SetImages(true);
  viewer.OptionsSelection().SetAnnotations(true);
  viewer.OptionsFindPanel().SetAnimationTime(0);
  viewer.Controller().OnShowMessage = [](const QString&) {};
  viewer.Controller().OpenPolicy().Confirm = [](const QString&) { return false; };
  TRun run;
  QElapsedTimer clock;
  clock.start();
  for (const auto& file : files) Exercise(viewer, file, run);
  EXPECT_EQ(run.Loaded + run.Refused, int(files.size()));
  EXPECT_GT(run.Loaded, 0);
  std::fprintf(stderr, "%d documents: %d loaded, %d refused, in %lld ms\n", int(files.size()), run.Loaded,
               run.Refused, static_cast<long long>(clock.elapsed()));
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

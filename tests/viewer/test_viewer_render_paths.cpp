// How the viewer keeps its GUI thread free and its pictures bounded:
// stand-ins of the page's exact size (an older picture scaled, or a rough
// drawing first, but not while paging on) made off the GUI thread; no image decoded or resampled on
// the GUI thread while the viewer draws in the background; the bytes of the
// page pictures bounded over a thousand pages.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_recognized_content.h"
#include "pdf/image/image_codecs.h"
#include "pdf/image/image_work_thread.h"
#include "pdf/render/pdf_document_export.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_actions.h"
#include "pdf/viewer/folivexer_renderer.h"
#include "tests/viewer/viewer_support.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>

using namespace pdf;
using viewertest::Fixtures;
using viewertest::Str;
using viewertest::WaitDrawn;

namespace {

TFolivexerRenderRequest Request(TPDFDocument& document, int index, float scale, bool prefetch = false) {
  TFolivexerRenderRequest r;
  r.Page = document.GetPageInfo(index).Page();
  r.PageIndex = index;
  r.Scale = scale;
  r.Size = {int32_t(std::ceil(595 * scale)), int32_t(std::ceil(842 * scale))};
  r.Prefetch = prefetch;
  return r;
}

struct TSeen {
  bool Exact = false;
  QSize Size;
};

}  // namespace

// A page waiting for its picture shows a stand-in of the picture's pixel
// size: its older picture scaled (also while the renderer is stopped, as
// during a zoom's delay), or, in view without any picture, a drawing at a
// quarter of the size scaled up, handed over before the full picture, when
// the page shows images (a scan). Pages drawn ahead and pages of text get
// no rough drawing.
TEST(ViewerRenderer, AStandInOfThePicturesSizeComesFirst) {
  ORVO_REQUIRE_TOOL("gs");
  ORVO_REQUIRE_TOOL("img2pdf");
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  auto document = TPDFDocument::Create();
  document->LoadFromFile(Str(Fixtures().Numbers));
  auto scans = TPDFDocument::Create();
  scans->LoadFromFile(Str(Fixtures().Scans));  // page 1: grey A4
  const int64_t gui = PDFImageWorkOnWatchedThread();

  struct TRow {
    const char* Name;
    TPDFDocument* Document;
    bool Prefetch;
    std::vector<bool> Seen;  // exact or not, in the order the pictures arrive
  } rows[] = {{"a scan in view", scans.get(), false, {false, true}},
              {"a scan drawn ahead", scans.get(), true, {true}},
              {"text in view", document.get(), false, {true}}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TFolivexerRenderer renderer;
    const TFolivexerRenderRequest wanted = Request(*row.Document, 0, 1.5f, row.Prefetch);
    std::vector<TSeen> seen;
    renderer.OnPageRendered = [&](int32_t index) {
      bool exact = false;
      const QImage* image = renderer.Image(index, wanted, exact);
      seen.push_back({exact, image ? image->size() : QSize()});
    };
    renderer.UpdateQueue({wanted});
    ASSERT_TRUE(QTest::qWaitFor([&] { return renderer.IsIdle(); }, 60000));
    ASSERT_EQ(seen.size(), row.Seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].Exact, row.Seen[i]) << i;
      EXPECT_EQ(seen[i].Size, QSize(wanted.Size.Width, wanted.Size.Height)) << i;
    }
    EXPECT_EQ(renderer.StandInCount(), 0) << "the picture replaced its stand-in";
  }

  // Another scale while stopped: the older picture, scaled to the new size.
  TFolivexerRenderer renderer;
  const TFolivexerRenderRequest small = Request(*document, 0, 0.5f), large = Request(*document, 0, 1.25f);
  renderer.UpdateQueue({small});
  ASSERT_TRUE(QTest::qWaitFor([&] { return renderer.IsIdle(); }, 60000));
  bool exact = false;
  const QImage older = *renderer.Image(0, small, exact);
  ASSERT_TRUE(exact);
  renderer.Stop();
  renderer.UpdateQueue({large});
  ASSERT_TRUE(QTest::qWaitFor([&] { return renderer.StandInCount() == 1; }, 60000));
  const QImage* standIn = renderer.Image(0, large, exact);
  ASSERT_NE(standIn, nullptr);
  EXPECT_FALSE(exact);
  EXPECT_EQ(standIn->size(), QSize(large.Size.Width, large.Size.Height));
  // It is the older picture: scaled back down it matches it but for edges of the digits.
  const QImage back = standIn->scaled(older.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_RGB32);
  EXPECT_LE(viewertest::DifferingPixels(back, older.convertToFormat(QImage::Format_RGB32)),
            int64_t(older.width()) * older.height() / 50);
  EXPECT_EQ(renderer.QueueCount(), 1) << "nothing is drawn while stopped";
  renderer.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return renderer.IsIdle(); }, 60000));
  ASSERT_NE(renderer.Image(0, large, exact), nullptr);
  EXPECT_TRUE(exact);
  EXPECT_EQ(renderer.StandInCount(), 0);
  EXPECT_EQ(PDFImageWorkOnWatchedThread(), gui);
}

// A picture without colour is kept in one byte a pixel, with the same
// pixels; a single coloured or translucent pixel keeps it as drawn. The
// stores count every picture as its 32-bit bitmap. Drawn pages: the grey
// scan and the pages of text are kept grey, the colour scan is not, and
// each kept picture shows what the 32-bit drawing showed.
TEST(ViewerRenderer, APictureWithoutColourIsKeptInOneByteAPixel) {
  ORVO_REQUIRE_TOOL("gs");
  ORVO_REQUIRE_TOOL("img2pdf");
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  const auto picture = [](QImage::Format format, QRgb last) {
    QImage image(37, 5, format);  // an odd width: the rows' tails count too
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x * 7 + y) & 255, (x * 7 + y) & 255, (x * 7 + y) & 255));
    image.setPixel(image.width() - 1, image.height() - 1, last);
    return image;
  };
  struct TRow {
    const char* Name;
    QImage::Format Format;
    QRgb Last;
    bool Grey;
  } rows[] = {{"grey", QImage::Format_RGB32, qRgb(9, 9, 9), true},
              {"one pixel with a tint of blue", QImage::Format_RGB32, qRgb(9, 9, 10), false},
              {"one pixel with a tint of red", QImage::Format_RGB32, qRgb(10, 9, 9), false},
              {"opaque, with alpha", QImage::Format_ARGB32_Premultiplied, qRgb(9, 9, 9), true},
              {"one translucent pixel", QImage::Format_ARGB32_Premultiplied, qRgba(9, 9, 9, 254), false}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const QImage drawn = picture(row.Format, row.Last);
    const QImage kept = TFolivexerRenderer::Kept(drawn);
    EXPECT_EQ(kept.format() == QImage::Format_Grayscale8, row.Grey);
    EXPECT_EQ(viewertest::DifferingPixels(kept.convertToFormat(QImage::Format_RGB32),
                                          drawn.convertToFormat(QImage::Format_RGB32)),
              0);
    EXPECT_EQ(TFolivexerRenderer::PictureBytes(kept), 37 * 5 * 4);
  }

  auto text = TPDFDocument::Create();
  text->LoadFromFile(Str(Fixtures().Numbers));
  auto scans = TPDFDocument::Create();
  scans->LoadFromFile(Str(Fixtures().Scans));  // grey A4, colour Letter, 1-bit landscape
  struct TPage {
    const char* Name;
    TPDFDocument* Document;
    int Index;
    bool Grey;
  } pages[] = {{"grey scan", scans.get(), 0, true},
               {"colour scan", scans.get(), 1, false},
               {"1-bit scan", scans.get(), 2, true},
               {"text", text.get(), 0, true}};
  for (const TPage& page : pages) {
    SCOPED_TRACE(page.Name);
    TFolivexerRenderer renderer;
    const TFolivexerRenderRequest wanted = Request(*page.Document, page.Index, 0.5f, true);
    renderer.UpdateQueue({wanted});
    ASSERT_TRUE(QTest::qWaitFor([&] { return renderer.IsIdle(); }, 60000));
    bool exact = false;
    const QImage* kept = renderer.Image(page.Index, wanted, exact);
    ASSERT_TRUE(kept && exact);
    EXPECT_EQ(kept->format() == QImage::Format_Grayscale8, page.Grey);
    TPDFRenderImage image;
    ASSERT_TRUE(PDFRenderPage(wanted.Page, nullptr, wanted.Scale, wanted.Angle, wanted.Size, image, {}));
    EXPECT_EQ(viewertest::DifferingPixels(kept->convertToFormat(QImage::Format_RGB32),
                                          image.Canvas()->convertToFormat(QImage::Format_RGB32)),
              0);
    EXPECT_EQ(renderer.CachedBytes(), int64_t(wanted.Size.Width) * wanted.Size.Height * 4);
    // Out of the wanted set it goes to the off-screen store, counted alike.
    renderer.UpdateQueue({});
    EXPECT_EQ(renderer.OffscreenBytes(), int64_t(wanted.Size.Width) * wanted.Size.Height * 4);
  }
}

// Paging on before a page in view is drawn (its drawing cancelled), the page
// the view stops on gets its exact picture first, without a rough one that
// would hold it back; once the renderer is idle again, a scan newly in view
// gets its rough picture first again.
TEST(ViewerRenderer, ThePageTheViewStopsOnIsDrawnExactFirst) {
  ORVO_REQUIRE_TOOL("img2pdf");
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  auto scans = TPDFDocument::Create();
  scans->LoadFromFile(Str(Fixtures().Scans));
  TFolivexerRenderer renderer;
  std::map<int32_t, std::vector<bool>> seen;  // page -> exact or not, in the order the pictures arrive
  std::vector<TFolivexerRenderRequest> wanted;
  renderer.OnPageRendered = [&](int32_t index) {
    for (const TFolivexerRenderRequest& request : wanted) {
      if (request.PageIndex != index) continue;
      bool exact = false;
      if (renderer.Image(index, request, exact)) seen[index].push_back(exact);
    }
  };
  const TFolivexerRenderRequest first = Request(*scans, 0, 1.5f), second = Request(*scans, 1, 1.5f),
                                third = Request(*scans, 2, 1.5f);
  wanted = {first, second, third};
  // Page 1 in view starts drawing; the view moves to page 2 at once.
  renderer.UpdateQueue({first});
  renderer.UpdateQueue({second});
  EXPECT_GE(renderer.CancelledCount(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return renderer.IsIdle(); }, 60000));
  EXPECT_EQ(seen[1], std::vector<bool>{true}) << "exact at once, no rough picture first";
  EXPECT_TRUE(seen[0].empty()) << "the page left behind brings no picture";
  // At rest again: a scan newly in view gets the rough picture first.
  renderer.UpdateQueue({second, third});
  ASSERT_TRUE(QTest::qWaitFor([&] { return renderer.IsIdle(); }, 60000));
  EXPECT_EQ(seen[2], (std::vector<bool>{false, true}));
  EXPECT_EQ(seen[1], std::vector<bool>{true}) << "kept, not drawn again";
}

// Drawing in the background, the GUI thread neither decodes nor resamples
// an image: paging, zooming and scrolling through the scans. Drawing on the
// GUI thread (one processor) the count grows, so it does count.
TEST(ViewerImageWork, NoImageIsDecodedOrResampledOnTheGuiThread) {
  ORVO_REQUIRE_TOOL("img2pdf");
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  if (QThread::idealThreadCount() < 2) GTEST_SKIP() << "one processor: pages are drawn on the GUI thread";
  const auto browse = [](TFolivexer& viewer) {
    viewer.LoadFromFile(Str(Fixtures().Scans));
    EXPECT_TRUE(WaitDrawn(viewer));
    for (int zoom : {50, 120, 75}) {
      viewer.OptionsZoom().SetZoomFactor(zoom);
      EXPECT_TRUE(WaitDrawn(viewer));
      for (int page = 0; page < viewer.PageCount(); ++page) {
        viewer.SetCurrentPageIndex(page);
        EXPECT_TRUE(WaitDrawn(viewer));
      }
      viewer.SetTopPos(viewer.TopPos() + 300);
      EXPECT_TRUE(WaitDrawn(viewer));
    }
  };
  {
    auto viewer = viewertest::ShownViewer();
    ASSERT_TRUE(viewer->Renderer().Background());
    const int64_t before = PDFImageWorkOnWatchedThread();
    browse(*viewer);
    EXPECT_EQ(PDFImageWorkOnWatchedThread(), before);
  }
  TPDFDocumentCustomViewer::SetProcessorCountForTests(1);
  struct TReset {
    ~TReset() { TPDFDocumentCustomViewer::SetProcessorCountForTests(0); }
  } reset;
  auto viewer = viewertest::ShownViewer();
  ASSERT_FALSE(viewer->Renderer().Background());
  const int64_t before = PDFImageWorkOnWatchedThread();
  browse(*viewer);
  EXPECT_GT(PDFImageWorkOnWatchedThread(), before);
}

// Paging through a thousand pages, the pictures kept never pass their
// bounds: the off-screen store its byte limit, the pictures of the wanted
// pages (and their stand-ins) what the view, its neighbours and the two ends take.
TEST(ViewerImageWork, PictureBytesStayBoundedOverAThousandPages) {
  ORVO_REQUIRE_TOOL("qpdf");
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString thousand = dir.filePath(QStringLiteral("thousand.pdf"));
  QStringList args{QStringLiteral("--empty"), QStringLiteral("--pages")};
  for (int i = 0; i < 84; ++i) args << Str(Fixtures().Numbers);  // 84 x 12 pages
  args << QStringLiteral("--") << thousand;
  QProcess qpdf;
  qpdf.start(QStringLiteral("qpdf"), args);
  ASSERT_TRUE(qpdf.waitForFinished(120000));
  ASSERT_EQ(qpdf.exitCode(), 0) << qpdf.readAllStandardError().toStdString();

  auto viewer = viewertest::ShownViewer({500, 400});
  constexpr int64_t kLimit = int64_t(3) << 20;
  viewer->Renderer().SetOffscreenCacheSize(kLimit);
  viewer->LoadFromFile(thousand);
  ASSERT_EQ(viewer->PageCount(), 1008);
  viewer->OptionsZoom().SetZoomFactor(40);
  ASSERT_TRUE(WaitDrawn(*viewer));
  int64_t pageBytes = 0, highest = 0;
  for (int page = 0; page < viewer->PageCount(); page += 5) {
    viewer->SetCurrentPageIndex(page);
    ASSERT_TRUE(WaitDrawn(*viewer));
    const TFolivexerRenderer& renderer = viewer->Renderer();
    const QImage shown = viewer->PageImage(page);
    ASSERT_FALSE(shown.isNull()) << page;
    pageBytes = std::max<int64_t>(pageBytes, TFolivexerRenderer::PictureBytes(shown));
    int visible = 0;
    for (int i = 0; i < viewer->PageCount(); ++i) visible += viewer->IsPageVisible(i) ? 1 : 0;
    // The view, one page either side (one page a row at this size) and the
    // first and the last page.
    ASSERT_LE(renderer.CachedCount(), visible + 4) << page;
    ASSERT_LE(renderer.CachedBytes(), (visible + 4) * pageBytes) << page;
    ASSERT_LE(renderer.OffscreenBytes(), kLimit) << page;
    highest = std::max(highest, renderer.OffscreenBytes());
  }
  EXPECT_GT(highest, kLimit / 2) << "the store was filled and trimmed";
}

namespace {

// Kilobytes of the mapping that holds `address` resident in this process.
int64_t ResidentKiB(const void* address) {
  QFile maps(QStringLiteral("/proc/self/smaps"));
  if (!maps.open(QIODevice::ReadOnly)) return -1;
  const auto at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const int dash = line.indexOf('-');
    const int space = line.indexOf(' ');
    if (dash > 0 && space > dash && !line.startsWith("Rss")) {
      bool ok1 = false, ok2 = false;
      const uintptr_t from = line.left(dash).toULongLong(&ok1, 16);
      const uintptr_t to = line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16);
      if (ok1 && ok2) {
        inside = from <= at && at < to;
        continue;
      }
    }
    if (inside && line.startsWith("Rss:")) return line.mid(4).trimmed().split(' ').first().toLongLong();
  }
  return -1;
}

}  // namespace

// The viewed file is mapped, and the file's pages a drawing read (the scans'
// image data) do not stay resident afterwards: paging through a scan does
// not keep the file in memory.
TEST(ViewerImageWork, TheFilesPagesGoBackOnceAPageIsDrawn) {
  ORVO_REQUIRE_TOOL("img2pdf");
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  auto viewer = viewertest::ShownViewer();
  viewer->LoadFromFile(Str(Fixtures().Scans));
  ASSERT_TRUE(WaitDrawn(*viewer));
  const TPDFSharedBytes file = viewer->ViewedDocument()->LoadInfo().FileStream;
  ASSERT_TRUE(file && file->IsMapped());
  ASSERT_GT(file->size(), size_t(32) << 10);
  int sum = 0;
  for (size_t i = 0; i < file->size(); i += 4096) sum += (*file)[i];
  const int64_t touched = ResidentKiB(file->data());
  ASSERT_GE(touched, int64_t(file->size() / 1024) - 8) << sum;
  // Every page is drawn anew at another zoom (the first and the last page
  // were drawn ahead at the load).
  viewer->OptionsZoom().SetZoomFactor(75);
  for (int page = 0; page < viewer->PageCount(); ++page) {
    viewer->SetCurrentPageIndex(page);
    ASSERT_TRUE(WaitDrawn(*viewer));
  }
  EXPECT_LT(ResidentKiB(file->data()), touched / 4);
}

// Once the renderer is idle after drawing, the recognised content left on
// the pages goes; a document of one page keeps it.
TEST(ViewerImageWork, RecognisedContentGoesOnceTheDrawingIsDone) {
  ORVO_REQUIRE_TOOL("gs");
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  struct TRow {
    const char* Name;
    std::filesystem::path File;
    int Page;
    bool Kept;
  } rows[] = {{"twelve pages", Fixtures().Numbers, 5, false}, {"one page", Fixtures().Text, 0, true}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    auto viewer = viewertest::ShownViewer();
    viewer->LoadFromFile(Str(row.File));
    ASSERT_TRUE(WaitDrawn(*viewer));
    TPDFPage* page = viewer->Document()->GetPageInfo(row.Page).Page();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(PDFGetRecognizedContent(page), nullptr);
    viewer->OptionsZoom().SetZoomFactor(viewer->ZoomFactor() / 2);
    viewer->SetCurrentPageIndex(row.Page);
    ASSERT_TRUE(WaitDrawn(*viewer));
    EXPECT_EQ(page->RecognizedContent() != nullptr, row.Kept);
  }
}

// The zoom a document gets from its first layout draws at once (there is no
// picture to show scaled meanwhile); a later zoom waits for its delay.
TEST(ViewerStart, TheFirstLayoutsZoomDrawsAtOnce) {
  ORVO_REQUIRE_TOOL("gs");
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  auto viewer = viewertest::ShownViewer();
  viewer->OptionsBehavior().SetRenderContentDelay(1000);
  viewer->SetZoomMode(TPreviewZoomMode::pzmPageWidth);
  viewer->LoadFromFile(Str(Fixtures().Numbers));
  ASSERT_NE(viewer->ZoomFactor(), 100) << "the page width gives the document a zoom of its own";
  EXPECT_FALSE(viewer->IsDocumentZoomingDelayed());
  EXPECT_FALSE(viewer->Renderer().Stopped());
  ASSERT_TRUE(WaitDrawn(*viewer));
  viewer->Actions().ZoomIn->trigger();
  EXPECT_TRUE(viewer->IsDocumentZoomingDelayed());
  EXPECT_TRUE(viewer->Renderer().Stopped());
  ASSERT_TRUE(WaitDrawn(*viewer));
}

// --- A page whose drawing fails ---------------------------------------------------------

namespace {

// The part of the page in view as the screen shows it.
QImage Shown(TFolivexer& viewer, int32_t index) {
  return viewer.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(
      viewer.ViewerPage(index).Bounds().ToQRect() & viewer.viewport()->rect());
}

bool AllWhite(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) return false;
  return true;
}

}  // namespace

// A drawing that fails keeps the placeholder (here white: the page has no
// older picture) and the page is drawn once more, to its exact picture, on
// the GUI thread as in the background. While the retry runs (held in the
// device here) the screen shows the placeholder.
TEST(ViewerPageFailure, AFailedDrawingShowsThePlaceholderThenTheExactPictureAfterTheRetry) {
  ORVO_REQUIRE_TOOL("gs");
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  auto reference = viewertest::ShownViewer();
  reference->LoadFromFile(Str(Fixtures().Numbers));
  ASSERT_TRUE(WaitDrawn(*reference));
  const QImage exact = reference->PageImage(0);
  ASSERT_FALSE(exact.isNull());
  const QImage shownExact = Shown(*reference, 0);

  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "background" : "GUI thread");
    auto viewer = viewertest::ShownViewer();
    viewer->SetRenderContentInBackground(background);
    std::atomic<int> calls{0};
    std::atomic<bool> hold{background}, held{false};
    viewer->Renderer().OnBeforeDraw = [&](const TFolivexerRenderRequest& request) {
      if (request.PageIndex != 0) return;
      if (++calls == 1) throw EPDFException(QStringLiteral("the device failed"));
      held = true;
      while (hold) QThread::yieldCurrentThread();
    };
    viewer->LoadFromFile(Str(Fixtures().Numbers));
    if (background) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 60000));
    } else {
      ASSERT_EQ(calls, 0) << "drawn while painting";
    }
    EXPECT_TRUE(AllWhite(Shown(*viewer, 0))) << "the placeholder";
    EXPECT_GE(calls, 1);
    hold = false;
    ASSERT_TRUE(WaitDrawn(*viewer));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(viewer->PageImage(0), exact);
    EXPECT_EQ(Shown(*viewer, 0), shownExact);
    EXPECT_TRUE(viewer->PageNotice(0).Text.isEmpty());
  }
}

// A page that fails again is given up and shows a notice in place of its
// picture. A file that changed or could not be read while it was open is
// not drawn again: the notice gives the engine's message and a button that
// loads the file again (through OnReloadDocument, else as the open action).
TEST(ViewerPageFailure, APageThatFailsAgainShowsANoticeAndADamagedFileOffersToLoadItAgain) {
  ORVO_REQUIRE_TOOL("gs");
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  const QString file = Str(Fixtures().Numbers);
  const QString damaged = QStringLiteral("The file \"%1\" changed while it was open.").arg(file);
  struct TRow {
    const char* Name;
    bool SourceDamaged;
    int Calls;  // drawings of the first page
    QString Text;
  } rows[] = {
      {"a device that always fails", false, TFolivexerRenderer::DrawAttempts,
       QStringLiteral("This page could not be displayed.")},
      {"a damaged file", true, 1, QStringLiteral("This page could not be read.\n\n") + damaged},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    auto viewer = viewertest::ShownViewer();
    std::atomic<int> calls{0};
    viewer->Renderer().OnBeforeDraw = [&](const TFolivexerRenderRequest& request) {
      if (request.PageIndex == 0) ++calls;
      if (row.SourceDamaged) throw EPDFSourceDamagedException(damaged);
      throw EPDFException(QStringLiteral("the device failed"));
    };
    std::vector<int32_t> notices;
    viewer->OnPageNotice = [&](TPDFCustomViewer&, int32_t index) { notices.push_back(index); };
    viewer->LoadFromFile(file);
    ASSERT_TRUE(WaitDrawn(*viewer));
    EXPECT_EQ(calls, row.Calls);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.front(), 0);
    EXPECT_EQ(std::count(notices.begin(), notices.end(), 0), 1);
    const TFolivexerPageNotice notice = viewer->PageNotice(0);
    EXPECT_EQ(notice.Text, row.Text);
    EXPECT_EQ(notice.HasButton(), row.SourceDamaged);
    EXPECT_TRUE(viewer->ViewerPage(0).Bounds().ToQRect().contains(notice.TextBounds));
    // The notice is painted on the page's white.
    const QImage shown = Shown(*viewer, 0);
    EXPECT_FALSE(AllWhite(shown));
    EXPECT_EQ(shown.pixel(1, 1) & 0xFFFFFF, 0xFFFFFFu);
    // Painted again it is not asked for again.
    const int asked = calls;
    viewer->viewport()->repaint();
    ASSERT_TRUE(WaitDrawn(*viewer));
    EXPECT_EQ(calls, asked);
    if (!row.SourceDamaged) continue;

    // The button: a hand over it, the handler told the file at the release.
    const QPoint button = notice.ButtonBounds.center();
    QTest::mouseMove(viewer->viewport(), button);
    EXPECT_EQ(viewer->CurrentCursor(), TFolivexerCursor::crHandPoint);
    QStringList reloads;
    viewer->OnReloadDocument = [&](TPDFCustomViewer&, const QString& fileName) { reloads << fileName; };
    QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reloads.isEmpty(); }, 5000));
    EXPECT_EQ(reloads, QStringList{file});
    // Pressed beside it and let go over it: no load.
    QTest::mousePress(viewer->viewport(), Qt::LeftButton, {}, notice.TextBounds.topLeft() + QPoint(-5, -5));
    QTest::mouseRelease(viewer->viewport(), Qt::LeftButton, {}, button);
    QTest::qWait(0);
    EXPECT_EQ(reloads.size(), 1);

    // Without a handler the control loads the file again itself; the file
    // reads well again, the page is drawn.
    viewer->OnReloadDocument = nullptr;
    viewer->Renderer().OnBeforeDraw = nullptr;
    int loaded = 0;
    viewer->OnDocumentLoaded = [&](TPDFDocument&, const TPDFDocumentLoadInfo& info) {
      EXPECT_EQ(info.FileName, file);
      ++loaded;
    };
    QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded == 1; }, 30000));
    ASSERT_TRUE(WaitDrawn(*viewer));
    EXPECT_FALSE(viewer->PageImage(0).isNull());
    EXPECT_TRUE(viewer->PageNotice(0).Text.isEmpty());
  }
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

// The viewer on hostile input: fuzzer-found files load or are refused with a
// message, and whatever loads is drawn and paged through without a crash; a
// page too large to draw shows a notice and is not asked for again.

#include "pdf/document/pdf_document_registration.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_actions.h"
#include "pdf/viewer/folivexer_renderer.h"
#include "tests/viewer/viewer_support.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace pdf;
using viewertest::Str;
using viewertest::WaitDrawn;

// One viewer takes the files in turn, so each load starts from whatever the previous file left
// behind, including after a refusal. A refused file must leave an empty viewer, and a loaded one
// is drawn twice.
TEST(ViewerHostile, FuzzFilesLoadOrAreRefusedAndDrawWithoutCrashing) {
  ORVO_REQUIRE_CORPUS("qpdf/fuzz");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(orvotest::CorpusDir() / "qpdf/fuzz"))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // A directory is listed in no fixed order, so the list is sorted before the sample is drawn from
  // it.
  std::sort(files.begin(), files.end());
  files = orvotest::SampleCorpus("viewer-hostile", files);
  TFolivexer viewer;
  viewer.resize(600, 800);
  viewer.show();
  // The handler answers in place of a user and supplies no password, so no file can hold up the
  // run waiting for input.
  viewer.OnGetPassword = [](TPDFCustomViewer&, QString&) { return false; };
  int loaded = 0, refused = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    try {
      viewer.LoadFromFile(Str(file));
    } catch (const std::exception&) {
      ++refused;
      // The file before may have been loaded and is not cleared in this loop, so these checks also
      // show that a failed load leaves nothing of it behind.
      EXPECT_FALSE(viewer.IsDocumentLoaded());
      EXPECT_EQ(viewer.PageCount(), 0);
      continue;
    }
    ++loaded;
    EXPECT_EQ(viewer.PageCount(), viewer.Document()->PageCount());
    viewer.Actions().ZoomToPageLevel->trigger();
    EXPECT_TRUE(WaitDrawn(viewer, 60000));
    viewer.GoToLastPage();
    viewer.RotateClockwise();
    EXPECT_TRUE(WaitDrawn(viewer, 60000));
  }
  viewer.Clear();
  // Holds only if each file ended in exactly one of the two counts.
  EXPECT_EQ(loaded + refused, int(files.size()));
  std::fprintf(stderr, "%d loaded, %d refused\n", loaded, refused);
}

TEST(ViewerHostile, PageTooLargeToDrawShowsANoticeAndIsNotAskedForAgain) {
  ORVO_REQUIRE_TOOL("gs");
  orvotest::TempDir dir;
  const auto file = dir / "huge.pdf";
  // 200 inches square: at 500 % far more pixels than a picture may have.
  ASSERT_EQ(orvotest::Run(QStringLiteral("gs"),
                          {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                           QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=pdfwrite"),
                           QStringLiteral("-dDEVICEWIDTHPOINTS=14400"), QStringLiteral("-dDEVICEHEIGHTPOINTS=14400"),
                           QStringLiteral("-dFIXEDMEDIA"), QStringLiteral("-sOutputFile=") + Str(file),
                           QStringLiteral("-c"), QStringLiteral("0 0 14400 14400 rectfill showpage")})
                .exitCode,
            0);
  TFolivexer viewer;
  viewer.resize(600, 800);
  viewer.show();
  std::vector<int> started;
  // Notes the page of each drawing that starts; the length of this list tells later whether the
  // page was asked for again.
  viewer.Renderer().OnRenderStarted = [&](const TFolivexerRenderRequest& r) { started.push_back(r.PageIndex); };
  viewer.LoadFromFile(Str(file));
  viewer.OptionsZoom().SetZoomFactor(500);
  ASSERT_TRUE(WaitDrawn(viewer, 30000));
  EXPECT_TRUE(viewer.PageImage(0).isNull());
  EXPECT_EQ(viewer.PageNotice(0).Text, QStringLiteral("This page could not be displayed."));
  EXPECT_FALSE(viewer.PageNotice(0).HasButton());
  const size_t asked = started.size();
  // Scrolling over it again does not ask for it again.
  viewer.GoToLastPage();
  // The document has one page, so both calls lead to page 0.
  viewer.GoToFirstPage();
  // Paints at once, not at some later event, so a repeated request would start before the wait
  // below.
  viewer.viewport()->repaint();
  ASSERT_TRUE(WaitDrawn(viewer, 30000));
  EXPECT_EQ(started.size(), asked);
  // A zoom it fits at draws it.
  viewer.OptionsZoom().SetZoomFactor(10);
  // At 10 % the 200 inches shrink to 20, so the same page now gets a picture and its notice goes.
  ASSERT_TRUE(WaitDrawn(viewer, 30000));
  EXPECT_FALSE(viewer.PageImage(0).isNull());
  EXPECT_TRUE(viewer.PageNotice(0).Text.isEmpty());
}

int main(int argc, char** argv) {
  // The platform is chosen when QApplication is constructed, so the variable must be set before. A
  // value given from outside is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

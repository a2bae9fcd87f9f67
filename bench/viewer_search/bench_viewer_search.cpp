// bench_viewer_search FILE WORD [RUNS]: loads FILE into the viewer control
// (offscreen) and times, in turns, the control's ranges-form text search for
// WORD and the document model's continuous search on the same pages; prints
// the matches and the best time of each in milliseconds, then their ratio.

#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_text_search.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/viewer/folivexer.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_viewer_search FILE WORD [RUNS]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  pdf::TFolivexer viewer;
  viewer.SetRenderContentInBackground(false);
  try {
    viewer.LoadFromFile(QString::fromLocal8Bit(argv[1]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_viewer_search: %s\n", e.what());
    return 1;
  }
  const QString word = QString::fromLocal8Bit(argv[2]);
  const pdf::TPDFDocumentTextSearchOptions options;
  using Clock = std::chrono::steady_clock;
  double bestViewer = std::numeric_limits<double>::max(), bestModel = bestViewer;
  size_t viewerCount = 0, modelCount = 0;
  const auto viewerSearch = [&] {
    const auto t0 = Clock::now();
    pdf::TPDFPageTextRanges ranges;
    viewer.TextSearch().Find(word, options, ranges);
    bestViewer = std::min(bestViewer, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    viewerCount = ranges.size();
  };
  const auto modelSearch = [&] {
    const auto t0 = Clock::now();
    pdf::TPDFDocumentContinuousTextSearch search;
    search.Find(viewer.GetPageList(), word, options, 0);
    modelCount = search.FoundRanges().size();
    bestModel = std::min(bestModel, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  };
  // In turns, each first every other time, so neither gains from going second.
  for (int i = 0; i < runs; ++i) {
    if (i % 2 == 0) {
      viewerSearch();
      modelSearch();
    } else {
      modelSearch();
      viewerSearch();
    }
  }
  std::printf("matches viewer %zu model %zu\n", viewerCount, modelCount);
  std::printf("viewer search: %.1f ms\nmodel search:  %.1f ms\n", bestViewer, bestModel);
  std::printf("ratio viewer/model: %.3f\n", bestModel > 0 ? bestViewer / bestModel : 0.0);
  return viewerCount == modelCount ? 0 : 1;
}

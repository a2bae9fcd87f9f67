// Every file of the qpdf test suite that has annotations: `pdfprobe annots
// --json` against pikepdf's reading (tests/oracles/annot_oracles.py json).

#include "tests/annotations/annotation_views.h"

#include <algorithm>

namespace fs = std::filesystem;

TEST(AnnotationCorpus, QpdfTestFilesAgreeWithPikepdf) {
  ORVO_REQUIRE_CORPUS("qpdf/qtest");
  ANNOTTEST_REQUIRE_PIKEPDF();
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(orvotest::CorpusDir() / "qpdf/qtest"))
    if (entry.is_regular_file() && entry.path().extension() == ".pdf") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  files = orvotest::SampleCorpus("AnnotationCorpus", std::move(files));
  // Only files pikepdf finds annotations in are probed.
  EXPECT_GT(annottest::CompareWithOracle(files, true), orvotest::CorpusSample() > 1 ? 0 : 1500);
}

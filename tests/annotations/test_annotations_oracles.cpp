// `pdfprobe annots --json` against pikepdf's reading of the same
// dictionaries (tests/oracles/annot_oracles.py json): on the fixtures, on
// the corpus' annotated sample files, after `pdfprobe rewrite`; and hostile
// annotations that carry appearances render as the well-formed ones do.

#include "tests/annotations/annotation_views.h"

#include <QImage>


namespace fs = std::filesystem;
using namespace annottest;

namespace {

QString Str(const fs::path& p) { return QString::fromStdString(p.string()); }

std::vector<std::string> FixtureFiles() {
  std::vector<std::string> files;
  for (const char* name : {"types.pdf", "wellformed.pdf", "hostile.pdf", "needappearances.pdf"})
    files.push_back((Fixtures() / name).string());
  return files;
}

// The annotated sample files of the corpus.
const char* const kSamples[] = {
    "sample-files/024-annotations/annotated_pdf.pdf",
    "sample-files/010-pdflatex-forms/pdflatex-forms.pdf",
    "sample-files/012-libreoffice-form/libreoffice-form.pdf",
    "sample-files/016-libre-office-link/libre-office-link.pdf",
};

}  // namespace

TEST(AnnotationOracles, FixturesAgreeWithPikepdf) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  EXPECT_GT(CompareWithOracle(FixtureFiles()), 110);
}

TEST(AnnotationOracles, SampleFilesAgreeWithPikepdf) {
  std::vector<std::string> files;
  for (const char* sample : kSamples) {
    ORVO_REQUIRE_CORPUS(sample);
    files.push_back((orvotest::CorpusDir() / sample).string());
  }
  ANNOTTEST_REQUIRE_PIKEPDF();
  EXPECT_GE(CompareWithOracle(files), 16);
}

// A rewritten file shows every annotation as before, and pikepdf agrees.
TEST(AnnotationOracles, RewriteKeepsTheView) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  std::vector<std::string> files = FixtureFiles();
  for (const char* sample : kSamples)
    if (fs::exists(orvotest::CorpusDir() / sample)) files.push_back((orvotest::CorpusDir() / sample).string());
  orvotest::TempDir temp;
  std::vector<std::string> rewritten;
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path out = temp / ("rewritten-" + std::to_string(i) + ".pdf");
    const auto r = orvotest::Run(Probe(), {QStringLiteral("rewrite"), QString::fromStdString(files[i]), Str(out)});
    ASSERT_EQ(r.exitCode, 0) << files[i] << r.err;
    const auto before = ProbeView(files[i]);
    const auto after = ProbeView(out.string());
    ASSERT_TRUE(before && after) << files[i];
    EXPECT_TRUE(Same(*before, *after)) << files[i] << "\n before " << Show(*before) << "\n after " << Show(*after);
    rewritten.push_back(out.string());
  }
  EXPECT_GT(CompareWithOracle(rewritten), 120);
}

// The two pages differ only in the annotations' entries beside their
// appearances: the hostile ones draw exactly as the well-formed ones, and
// both as pdftoppm draws the well-formed page.
TEST(AnnotationOracles, HostileAnnotationsRenderAsWellFormedOnes) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  ORVO_REQUIRE_TOOL("pdftoppm");
  orvotest::TempDir temp;
  QImage pictures[2];
  const char* names[] = {"wellformed.pdf", "hostile.pdf"};
  for (int i = 0; i < 2; ++i) {
    const fs::path out = temp / (std::string(names[i]) + ".png");
    const auto r = orvotest::Run(Probe(), {QStringLiteral("render"), Str(Fixtures() / names[i]), QStringLiteral("1"),
                                           QStringLiteral("--dpi"), QStringLiteral("72"), QStringLiteral("-o"), Str(out)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    pictures[i] = QImage(Str(out)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(pictures[i].isNull());
  }
  ASSERT_EQ(pictures[0].size(), pictures[1].size());
  EXPECT_TRUE(pictures[0] == pictures[1]);
  // Every appearance is there: the boxes' centres carry their colours.
  const int rgb[7][3] = {{255, 0, 0}, {0, 153, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 255}, {0, 255, 255}, {128, 128, 128}};
  for (int k = 0; k < 7; ++k) {
    const QRgb p = pictures[1].pixel(20 + (k % 3) * 90 + 30, 300 - (20 + (k / 3) * 90 + 20));
    EXPECT_NEAR(qRed(p), rgb[k][0], 1) << k;
    EXPECT_NEAR(qGreen(p), rgb[k][1], 1) << k;
    EXPECT_NEAR(qBlue(p), rgb[k][2], 1) << k;
  }
  const auto ref = orvotest::Run("pdftoppm", {"-r", "72", "-cropbox", "-png", "-singlefile", Str(Fixtures() / "wellformed.pdf"),
                                              Str(temp / "ref")});
  ASSERT_EQ(ref.exitCode, 0) << ref.err;
  const auto diff = orvotest::Run(kPython, {Oracle("render_diff.py"), Str(temp / "hostile.pdf.png"), Str(temp / "ref.png"),
                                            QStringLiteral("--check")});
  EXPECT_EQ(diff.exitCode, 0) << diff.out << diff.err;
}

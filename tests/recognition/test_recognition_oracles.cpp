// The probes against outside tools: "images" of scans that img2pdf makes
// here from a corpus page (grey, colour and CMYK JPEG, CCITT G4 from a
// 1-bit TIFF, a grey PNG on a larger page; 150 to 600 dpi) against
// pdfimages -list, and the page text of the corpus's Arabic files against
// pdftotext -bbox (the same words, each in logical order).

#include "tests/support/test_support.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }
QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

struct TScan {
  const char* Name;
  int Dpi;
  QStringList Render;   // pdftoppm colour option
  QString RenderExt;    // what pdftoppm writes
  QStringList Convert;  // ImageMagick options before the output
  QString Ext;
  QStringList Img2Pdf;
  QStringList Formats;  // acceptable probe formats
};

TEST(RecognitionOracles, ScansAgainstPdfimages) {
  ORVO_REQUIRE_CORPUS("sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
  for (const char* tool : {"pdftoppm", "convert", "img2pdf", "pdfimages"})
    if (!orvotest::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  const auto source = orvotest::CorpusDir() / "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const std::vector<TScan> scans = {
      {"grey JPEG", 150, {"-gray"}, "pgm", {"-quality", "85"}, "jpg", {}, {"gray8", "gray1"}},
      {"colour JPEG", 300, {}, "ppm", {"-type", "TrueColor", "-quality", "85"}, "jpg", {}, {"rgb24"}},
      {"CMYK JPEG", 200, {}, "ppm", {"-colorspace", "CMYK", "-quality", "85"}, "jpg", {}, {"rgb24"}},
      {"CCITT G4", 600, {"-mono"}, "pbm", {"-compress", "Group4"}, "tif", {}, {"gray1", "gray8"}},
      {"grey PNG on A3", 300, {"-gray"}, "pgm", {}, "png", {"--pagesize", "A3"}, {"gray8", "gray1"}},
  };
  orvotest::TempDir dir;
  for (const TScan& scan : scans) {
    SCOPED_TRACE(scan.Name);
    const QString base = Q(dir / "page");
    QStringList render = {"-r", QString::number(scan.Dpi), "-f", "1", "-l", "1", "-singlefile"};
    render += scan.Render;
    render << Q(source) << base;
    ASSERT_EQ(orvotest::Run("pdftoppm", render).exitCode, 0);
    const QString image = Q(dir / ("scan." + scan.Ext.toStdString()));
    QStringList convert = {base + "." + scan.RenderExt, "-density", QString::number(scan.Dpi), "-units",
                           "PixelsPerInch"};
    convert += scan.Convert;
    convert << image;
    ASSERT_EQ(orvotest::Run("convert", convert).exitCode, 0);
    const QString pdf = Q(dir / "scan.pdf");
    QStringList img2pdf = scan.Img2Pdf;
    img2pdf << "-o" << pdf << image;
    const orvotest::ProcessResult made = orvotest::Run("img2pdf", img2pdf);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const orvotest::ProcessResult ours = orvotest::Run(Probe(), {"images", pdf, "1"});
    ASSERT_EQ(ours.exitCode, 0) << ours.err;
    const orvotest::ProcessResult theirs = orvotest::Run("pdfimages", {"-list", "-f", "1", "-l", "1", pdf});
    ASSERT_EQ(theirs.exitCode, 0);
    const QStringList ourLines = QString::fromStdString(ours.out).split('\n', Qt::SkipEmptyParts);
    QStringList theirLines;
    for (const QString& line : QString::fromStdString(theirs.out).split('\n', Qt::SkipEmptyParts)) {
      const QStringList f = line.simplified().split(' ');
      if (f.size() > 13 && (f[2] == "image" || f[2] == "stencil")) theirLines << line.simplified();
    }
    ASSERT_EQ(ourLines.size(), 1);
    ASSERT_EQ(theirLines.size(), 1);
    const QStringList o = ourLines[0].split(' ');
    const QStringList t = theirLines[0].split(' ');
    EXPECT_EQ(o[0], t[3]);
    EXPECT_EQ(o[1], t[4]);
    EXPECT_NEAR(o[2].toDouble(), t[12].toDouble(), 1.0);
    EXPECT_NEAR(o[3].toDouble(), t[13].toDouble(), 1.0);
    EXPECT_TRUE(scan.Formats.contains(o[4])) << o[4].toStdString();
  }
}

QStringList Tokens(QString text) {
  text = text.normalized(QString::NormalizationForm_KC);
  static const QRegularExpression marks(QStringLiteral("[\\x{200E}\\x{200F}\\x{061C}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
  text.remove(marks);
  return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

TEST(RecognitionOracles, ArabicFilesGiveTheWordsInLogicalOrder) {
  ORVO_REQUIRE_CORPUS("sample-files/015-arabic");
  if (!orvotest::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  for (const char* name : {"habibi.pdf", "habibi-oneline-cmap.pdf", "habibi-rotated.pdf"}) {
    SCOPED_TRACE(name);
    const auto file = orvotest::CorpusDir() / "sample-files/015-arabic" / name;
    const orvotest::ProcessResult ours = orvotest::Run(Probe(), {"words", Q(file), "1", "--text"});
    ASSERT_EQ(ours.exitCode, 0) << ours.err;
    const orvotest::ProcessResult theirs = orvotest::Run("pdftotext", {"-bbox", "-f", "1", "-l", "1", Q(file), "-"});
    ASSERT_EQ(theirs.exitCode, 0);
    QStringList expected;
    static const QRegularExpression word(QStringLiteral("<word [^>]*>([^<]*)</word>"));
    for (auto it = word.globalMatch(QString::fromStdString(theirs.out)); it.hasNext();)
      expected += Tokens(it.next().captured(1));
    QStringList got = Tokens(QString::fromStdString(ours.out));
    ASSERT_FALSE(expected.isEmpty());
    // Each word with its letters in logical order; the same words (the run
    // ordering keeps a mixed line's runs where the page draws them).
    QStringList a = expected, b = got;
    a.sort();
    b.sort();
    EXPECT_EQ(b, a) << ours.out;
  }
}

}  // namespace

// The probes against outside tools: "images" of scans that img2pdf makes
// here from a corpus page (grey, colour and CMYK JPEG, CCITT G4 from a
// 1-bit TIFF, a grey PNG on a larger page; 150 to 600 dpi) against
// pdfimages -list, the page text of the corpus's Arabic files against
// pdftotext -bbox (the same words, each in logical order), and the text of
// form fields and free texts (found where pdftotext finds it, left out with
// --exclude-fields).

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

struct TWord {
  QString Text;
  double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
};

std::vector<TWord> ProbeWords(const std::filesystem::path& file, bool excludeFields) {
  QStringList args{"words", Q(file), "1"};
  if (excludeFields) args << "--exclude-fields";
  const orvotest::ProcessResult r = orvotest::Run(Probe(), args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<TWord> words;
  for (const QString& line : QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts)) {
    const QStringList f = line.split(' ');
    if (f.size() < 5) continue;
    words.push_back({f.mid(4).join(' '), f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toDouble()});
  }
  return words;
}

std::vector<TWord> PdftotextWords(const std::filesystem::path& file) {
  const orvotest::ProcessResult r = orvotest::Run("pdftotext", {"-bbox", "-f", "1", "-l", "1", Q(file), "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  static const QRegularExpression word(QStringLiteral(
      "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>"));
  std::vector<TWord> words;
  for (auto it = word.globalMatch(QString::fromStdString(r.out)); it.hasNext();) {
    const auto m = it.next();
    QString text = m.captured(5);
    text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'").replace("&amp;", "&");
    words.push_back({text, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                     m.captured(4).toDouble()});
  }
  return words;
}

// Found by pdftotext: one of its words holds the text (it does not split
// at separators) in a box that takes in ours, within 3 points. The box of
// vertical text lies on the other side of its baseline (the word boxes of
// rotated text; not a matter of annotations): there the box may also be
// one box width to the left.
bool FoundBy(const TWord& ours, const std::vector<TWord>& theirs) {
  const double width = ours.XMax - ours.XMin, height = ours.YMax - ours.YMin;
  const double shift = height > 2 * width ? width : 0;
  for (const TWord& w : theirs)
    for (const double dx : {0.0, shift})
      if (w.Text.contains(ours.Text) && ours.XMin + dx >= w.XMin - 3 && ours.XMax + dx <= w.XMax + 3 &&
          ours.YMin >= w.YMin - 3 && ours.YMax <= w.YMax + 3)
        return true;
  return false;
}

}  // namespace

// The text of form-field and free-text appearances is recognised where
// pdftotext finds it, and --exclude-fields leaves it (and only it) out.
TEST(RecognitionOracles, AnnotationTextAgainstPdftotext) {
  ORVO_REQUIRE_CORPUS("sample-files/010-pdflatex-forms");
  if (!orvotest::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  struct TCase {
    const char* File;
    int FieldWords;  // words only annotation appearances show
  } cases[] = {
      {"sample-files/010-pdflatex-forms/pdflatex-forms.pdf", 1},
      // Field values with empty appearances and NeedAppearances: no text drawn.
      {"sample-files/012-libreoffice-form/libreoffice-form.pdf", 0},
      {"sample-files/024-annotations/annotated_pdf.pdf", 0},
      {"qpdf/qtest/form-fields-and-annotations.pdf", 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const auto file = orvotest::CorpusDir() / c.File;
    if (!std::filesystem::exists(file)) continue;
    const std::vector<TWord> all = ProbeWords(file, false), excluded = ProbeWords(file, true);
    const std::vector<TWord> theirs = PdftotextWords(file);
    auto key = [](const TWord& w) { return w.Text + QString::asprintf(" %.2f %.2f", w.XMin, w.YMin); };
    QStringList left;
    for (const TWord& w : all) left << key(w);
    for (const TWord& w : excluded) {
      const qsizetype at = left.indexOf(key(w));
      EXPECT_GE(at, 0) << "only without the fields: " << key(w).toStdString();
      if (at >= 0) left.removeAt(at);
    }
    EXPECT_EQ(int(left.size()), c.FieldWords) << left.join(", ").toStdString();
    for (const TWord& w : all) EXPECT_TRUE(FoundBy(w, theirs)) << key(w).toStdString();
  }
}

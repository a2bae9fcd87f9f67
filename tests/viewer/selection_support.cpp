/*
 * Makes PDFs with known words or images and measures how close two texts or two pictures are.
 * SelectionFixtures builds its files once with gs and qpdf, and FixtureWord gives the word
 * expected at a place in them. Texts are compared as bags of words: WordBag counts them, WordBagF1
 * scores two bags, and Missing and Describe tell what differs. ImagePages turns a PDF's images
 * into a new PDF, and BestMeanDifference compares pictures while allowing for a small shift.
 */
#include "tests/viewer/selection_support.h"

#include "tests/support/test_support.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>

namespace selectiontest {

namespace {

QString Str(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Appends to `error` instead of replacing it, so messages gathered before stay.
bool RunTool(const QString& program, const QStringList& args, std::string& error) {
  const auto r = orvotest::Run(program, args);
  if (r.exitCode == 0) return true;
  error += program.toStdString() + ": " + r.out + r.err + "\n";
  return false;
}

TSelectionFixtures Make() {
  // Static, so the folder and the files in it outlive this call and the returned paths stay good
  // for the rest of the run.
  static orvotest::TempDir folder;
  TSelectionFixtures f;
  f.Words = folder / "words.pdf";
  f.WordsRotated = folder / "words-rotated.pdf";
  f.NoExtract = folder / "words-noextract.pdf";
  const QString ps = QStringLiteral(
      "/Helvetica findfont 20 scalefont setfont "
      "1 1 4 { /p exch def 1 1 3 { /l exch def 72 720 l 50 mul sub moveto "
      "1 1 3 { /w exch def (w) show p 1 string cvs show l 1 string cvs show w 1 string cvs show ( ) show } for "
      "} for showpage } for");
  bool ok = RunTool(QStringLiteral("gs"),
                    {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                     QStringLiteral("-sDEVICE=pdfwrite"), QStringLiteral("-sPAPERSIZE=a4"), QStringLiteral("-dFIXEDMEDIA"),
                     QStringLiteral("-sOutputFile=") + Str(f.Words), QStringLiteral("-c"), ps},
                    f.Error);
  // Both qpdf steps read words.pdf, so they're skipped once a step before them has failed.
  ok = ok && RunTool(QStringLiteral("qpdf"), {QStringLiteral("--rotate=+90"), Str(f.Words), Str(f.WordsRotated)}, f.Error);
  ok = ok && RunTool(QStringLiteral("qpdf"),
                     {QStringLiteral("--encrypt"), QString(), QStringLiteral("owner"), QStringLiteral("256"),
                      QStringLiteral("--extract=n"), QStringLiteral("--"), Str(f.Words), Str(f.NoExtract)},
                     f.Error);
  f.Made = ok;
  return f;
}

// Invisible characters such as the soft hyphen, zero-width spaces and joiners. WordBag skips them
// without ending the word; otherwise a word with a soft hyphen inside would count as two.
bool Dropped(char32_t c) { return c == 0x00AD || (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF; }

}  // namespace

const TSelectionFixtures& SelectionFixtures() {
  // Built on the first call and shared by all later ones. A failed build is kept too, so callers
  // should look at Made and Error.
  static const TSelectionFixtures fixtures = Make();
  return fixtures;
}

// Must stay in step with the PostScript in Make, which prints the same digits in the same order.
QString FixtureWord(int page, int line, int word) { return QStringLiteral("w%1%2%3").arg(page).arg(line).arg(word); }

std::map<QString, int> WordBag(const QString& text) {
  std::map<QString, int> bag;
  // Compatibility normalization makes texts from different extractors comparable: the single
  // character for the ligature fi becomes the letters f and i.
  const QString normal = text.normalized(QString::NormalizationForm_KC);
  QString current;
  const auto flush = [&] {
    if (!current.isEmpty()) ++bag[current];
    current.clear();
  };
  for (char32_t c : normal.toUcs4()) {
    if (Dropped(c)) continue;
    if (QChar::isLetterOrNumber(c)) {
      current += QString::fromUcs4(&c, 1);
    } else {
      flush();
    }
  }
  // A text may end inside a word, with no separator after it to trigger the count.
  flush();
  return bag;
}

// Harmonic mean of precision and recall over counted words. With a = {x:2, y:1} and b = {x:1, y:1,
// z:1} two words are shared out of three on each side, so the result is 2/3. Two empty bags score
// 1; if only one is empty nothing is shared, and the return of 0 comes before the division by its
// size.
double WordBagF1(const std::map<QString, int>& a, const std::map<QString, int>& b) {
  int64_t sizeA = 0, sizeB = 0, common = 0;
  for (const auto& [w, n] : a) sizeA += n;
  for (const auto& [w, n] : b) sizeB += n;
  if (sizeA == 0 && sizeB == 0) return 1;
  for (const auto& [w, n] : a)
    if (auto it = b.find(w); it != b.end()) common += std::min(n, it->second);
  if (common == 0) return 0;
  const double precision = double(common) / sizeA, recall = double(common) / sizeB;
  return 2 * precision * recall / (precision + recall);
}

// One-sided: words that b has too many of don't appear. With x three times in a and once in b, the
// result has x:2.
std::map<QString, int> Missing(const std::map<QString, int>& a, const std::map<QString, int>& b) {
  std::map<QString, int> missing;
  for (const auto& [w, n] : a) {
    const auto it = b.find(w);
    const int have = it == b.end() ? 0 : it->second;
    if (n > have) missing[w] = n - have;
  }
  return missing;
}

std::string Describe(const std::map<QString, int>& bag, int limit) {
  std::string s;
  int shown = 0;
  for (const auto& [w, n] : bag) {
    // The dots appear only when a word beyond the limit exists; a bag of exactly `limit` words is
    // shown whole.
    if (shown++ == limit) {
      s += " ...";
      break;
    }
    s += " " + w.toStdString() + (n > 1 ? "x" + std::to_string(n) : "");
  }
  return s;
}

// `last` matters only when `first` is above 0; otherwise the whole file is read. A failed run
// returns an empty text, just as a file without text may.
QString Pdftotext(const std::filesystem::path& file, int first, int last) {
  QStringList args;
  if (first > 0) args << QStringLiteral("-f") << QString::number(first) << QStringLiteral("-l") << QString::number(last);
  args << Str(file) << QStringLiteral("-");
  const auto r = orvotest::Run(QStringLiteral("pdftotext"), args);
  if (r.exitCode != 0) return {};
  return QString::fromStdString(r.out);
}

// The files are taken in name order and passed to img2pdf in the order of Images, so Images[0]
// belongs to the first page. The folder should hold no img-*.png from before, since those would be
// picked up too. Pdf stays empty when a tool fails or no image is left.
TImagePages ImagePages(const std::filesystem::path& source, const std::filesystem::path& folder, int limit) {
  TImagePages result;
  std::filesystem::create_directories(folder);
  const auto r = orvotest::Run(QStringLiteral("pdfimages"), {QStringLiteral("-png"), Str(source), Str(folder / "img")});
  if (r.exitCode != 0) return result;
  QStringList names = QDir(Str(folder)).entryList({QStringLiteral("img-*.png")}, QDir::Files, QDir::Name);
  QStringList args;
  for (const QString& name : names) {
    // Only images that were kept count towards the limit, not those skipped below.
    if (int(result.Images.size()) == limit) break;
    const auto path = folder / name.toStdString();
    const QImage image(Str(path));
    // Masks and tiny images make no page worth dragging over.
    if (image.isNull() || image.width() < 40 || image.height() < 40 || image.depth() == 1) continue;
    result.Images.push_back(path);
    args << Str(path);
  }
  if (result.Images.empty()) return result;
  const auto pdf = folder / "images.pdf";
  const auto made = orvotest::Run(QStringLiteral("img2pdf"), args + QStringList{QStringLiteral("-o"), Str(pdf)});
  if (made.exitCode == 0) result.Pdf = pdf;
  return result;
}

// Tries every shift of up to `reach` pixels each way and returns the smallest mean difference per
// colour channel, from 0 for equal pixels to 255. If no shift makes the pictures overlap, the
// result is the largest double.
double BestMeanDifference(const QImage& first, const QImage& second, int reach) {
  const QImage a = first.convertToFormat(QImage::Format_RGB32), b = second.convertToFormat(QImage::Format_RGB32);
  double best = std::numeric_limits<double>::max();
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      // Size of the overlap when pixel x of a meets x + dx of b. With both 100 wide and dx = 2
      // it's 98, x running from 0 to 97 in a; with dx = -2 it's 98 again, from 2 to 99.
      const int w = std::min(a.width(), b.width() - dx) - std::max(0, -dx);
      const int h = std::min(a.height(), b.height() - dy) - std::max(0, -dy);
      if (w <= 0 || h <= 0) continue;
      int64_t sum = 0;
      // Large pictures are sampled to save time: an overlap whose shorter side is 900 pixels uses
      // every third row and column.
      const int step = std::max(1, std::min(w, h) / 300);
      int64_t count = 0;
      for (int y = std::max(0, -dy); y < std::max(0, -dy) + h; y += step) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y + dy));
        for (int x = std::max(0, -dx); x < std::max(0, -dx) + w; x += step) {
          const QRgb p = ra[x], q = rb[x + dx];
          sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
          count += 3;
        }
      }
      if (count > 0) best = std::min(best, double(sum) / double(count));
    }
  return best;
}

}  // namespace selectiontest

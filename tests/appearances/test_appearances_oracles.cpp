// The appearances the builders draw against the pictures of outside tools,
// on fixtures made by appearance_fixtures.py (pikepdf): of their own, and
// from the corpus (qpdf's notes with their appearances removed, the page of
// sample-files/001 with shapes added, the ink of sample-files/024). Each
// fixture goes through `pdfprobe appearances`; pdftoppm -r 150 of the output
// is compared, annotation by annotation, with mutool draw of the fixture
// (MuPDF makes appearances of its own), with pdftoppm of the fixture where
// poppler draws one, and with pdftoppm of the corpus original with its own
// appearances. Shapes and ink: the dark pixels inside Rect overlap (ratio of
// intersection to union at least 0.6); notes and carets, whose pictures
// differ from tool to tool: the boxes of their dark pixels. A signed output
// shows the picture of the signer upright on pages turned by 0, 90, 180 and
// 270 degrees.

#include "tests/signing/signing_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
QString Probe() { return Q(orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe"); }
const char* const kPython = "/usr/bin/python3";

bool HavePikepdf() {
  return fs::exists(kPython) && orvotest::Run(kPython, {"-c", "import pikepdf"}).exitCode == 0;
}

// The fixtures, made once per test process (with the corpus when there is one).
const fs::path& Fixtures() {
  static orvotest::TempDir temp;
  static const fs::path folder = [] {
    const fs::path f = temp.Path() / "fixtures";
    QStringList args = {Q(orvotest::SourceDir() / "tests/appearances/appearance_fixtures.py"), Q(f)};
    if (orvotest::HaveCorpus()) args << Q(orvotest::CorpusDir());
    const auto r = orvotest::Run(kPython, args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return f;
  }();
  return folder;
}

#define REQUIRE_ORACLES()                                                         \
  do {                                                                            \
    if (!HavePikepdf()) GTEST_SKIP() << "/usr/bin/python3 with pikepdf is missing"; \
    ORVO_REQUIRE_TOOL("pdftoppm");                                                \
    ORVO_REQUIRE_TOOL("mutool");                                                  \
  } while (0)

struct TAnnotation {
  int Page = 1;
  QString Name, Subtype;
  double Rect[4] = {0, 0, 0, 0};
  double MediaBox[4] = {0, 0, 0, 0};
};

struct TFixture {
  QString Original;  // the corpus file with its own appearances, or empty
  std::vector<TAnnotation> Annotations;
};

std::map<std::string, TFixture> Manifest() {
  std::map<std::string, TFixture> out;
  const auto bytes = orvotest::ReadFileBytes(Fixtures() / "manifest.json");
  const QJsonObject root = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                              qsizetype(bytes.size())))
                               .object();
  for (auto it = root.begin(); it != root.end(); ++it) {
    TFixture fixture;
    const QJsonObject o = it.value().toObject();
    fixture.Original = o.value("original").toString();
    for (const QJsonValue& v : o.value("annotations").toArray()) {
      const QJsonObject a = v.toObject();
      TAnnotation annotation;
      annotation.Page = a.value("page").toInt();
      annotation.Name = a.value("name").toString();
      annotation.Subtype = a.value("subtype").toString();
      for (int i = 0; i < 4; ++i) {
        annotation.Rect[i] = a.value("rect").toArray().at(i).toDouble();
        annotation.MediaBox[i] = a.value("mediabox").toArray().at(i).toDouble();
      }
      fixture.Annotations.push_back(annotation);
    }
    out[it.key().toStdString()] = fixture;
  }
  return out;
}

// A picture of page 1 by one of the tools, at 150 dpi.
QImage Pdftoppm(const fs::path& pdf, const fs::path& scratch, const std::string& stem, int dpi = 150) {
  const fs::path out = scratch / stem;
  const auto r = orvotest::Run("pdftoppm", {"-r", QString::number(dpi), "-f", "1", "-l", "1", "-png", "-singlefile",
                                            Q(pdf), Q(out)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return QImage(Q(fs::path(out.string() + ".png"))).convertToFormat(QImage::Format_RGB32);
}

QImage Mutool(const fs::path& pdf, const fs::path& scratch, const std::string& stem) {
  const fs::path out = scratch / (stem + ".png");
  const auto r = orvotest::Run("mutool", {"draw", "-q", "-r", "150", "-o", Q(out), Q(pdf), "1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return QImage(Q(out)).convertToFormat(QImage::Format_RGB32);
}

bool Dark(const QImage& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return false;
  const QRgb p = image.pixel(x, y);
  return std::min({qRed(p), qGreen(p), qBlue(p)}) < 192;
}

// Rect in pixels at 150 dpi, a few pixels wider on each side.
QRect Region(const TAnnotation& a, int dpi = 150) {
  const double s = dpi / 72.0, height = a.MediaBox[3] - a.MediaBox[1];
  const int margin = 3;
  return QRect(QPoint(int((a.Rect[0] - a.MediaBox[0]) * s) - margin, int((height - (a.Rect[3] - a.MediaBox[1])) * s) - margin),
               QPoint(int((a.Rect[2] - a.MediaBox[0]) * s) + margin, int((height - (a.Rect[1] - a.MediaBox[1])) * s) + margin));
}

// Dark pixels in both over dark pixels in either; -1 when neither has any.
double Overlap(const QImage& a, const QImage& b, const QRect& r) {
  int both = 0, either = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const bool da = Dark(a, x, y), db = Dark(b, x, y);
      both += da && db;
      either += da || db;
    }
  return either ? double(both) / either : -1;
}

QRect DarkBox(const QImage& image, const QRect& r) {
  QRect box;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (Dark(image, x, y)) box = box.united(QRect(x, y, 1, 1));
  return box;
}

double BoxOverlap(const QRect& a, const QRect& b) {
  if (a.isEmpty() || b.isEmpty()) return 0;
  const QRect i = a.intersected(b);
  const double inter = i.isEmpty() ? 0 : double(i.width()) * i.height();
  return inter / (double(a.width()) * a.height() + double(b.width()) * b.height() - inter);
}

// The agreement of our picture with another tool's for one annotation
// (-1: the tool draws nothing there).
double Agreement(const TAnnotation& a, const QImage& ours, const QImage& theirs) {
  const QRect r = Region(a);
  if (a.Subtype == "Text" || a.Subtype == "Caret") {
    const QRect theirBox = DarkBox(theirs, r);
    return theirBox.isEmpty() ? -1 : BoxOverlap(DarkBox(ours, r), theirBox);
  }
  return Overlap(ours, theirs, r);
}

struct TRun {
  std::string Out;
  fs::path Output;
};

TRun BuildAppearances(const fs::path& in, const fs::path& scratch, bool all = false) {
  TRun run;
  run.Output = scratch / ("built-" + in.filename().string());
  QStringList args = {"appearances", Q(in), Q(run.Output)};
  if (all) args << "--all";
  const auto r = orvotest::Run(Probe(), args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  run.Out = r.out;
  return run;
}

}  // namespace

// The probe names each annotation it drew and their count; the saved file
// holds each drawn appearance and every entry it had.
TEST(AppearanceOracles, ProbeBuildsSavesAndNames) {
  REQUIRE_ORACLES();
  orvotest::TempDir scratch;
  const fs::path in = Fixtures() / "own-shapes.pdf";
  const TRun run = BuildAppearances(in, scratch.Path());
  const TFixture fixture = Manifest().at("own-shapes.pdf");
  std::string expected;
  for (const TAnnotation& a : fixture.Annotations) {
    expected += "1 " + a.Subtype.toStdString();
    for (double v : a.Rect) expected += " " + QString::number(v, 'g', 8).toStdString();
    expected += "\n";
  }
  expected += "built " + std::to_string(fixture.Annotations.size()) + "\n";
  EXPECT_EQ(run.Out, expected);
  // Every annotation keeps its entries and has a normal appearance stream with content.
  const char* script = R"(
import sys, pikepdf
a = pikepdf.open(sys.argv[1]); b = pikepdf.open(sys.argv[2])
for x, y in zip(a.pages[0].Annots, b.pages[0].Annots):
    missing = [k for k in x.keys() if k not in y.keys()]
    n = y.get('/AP', {}).get('/N')
    print(str(y.NM), 'missing', missing, 'stream', isinstance(n, pikepdf.Stream) and len(n.read_bytes()) > 0)
)";
  const auto r = orvotest::Run(kPython, {"-c", script, Q(in), Q(run.Output)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const TAnnotation& a : fixture.Annotations)
    EXPECT_NE(r.out.find(a.Name.toStdString() + " missing [] stream True"), std::string::npos) << r.out;
  // Nothing is missing any more: a second run draws nothing, --all draws every kind with a builder again.
  EXPECT_EQ(BuildAppearances(run.Output, scratch.Path()).Out, "built 0\n");
  const std::string again = BuildAppearances(run.Output, scratch.Path(), true).Out;
  EXPECT_NE(again.find("built " + std::to_string(fixture.Annotations.size())), std::string::npos) << again;
  EXPECT_EQ(orvotest::Run("qpdf", {"--check", Q(run.Output)}).exitCode, 0);
}

namespace {

// Every annotation of a fixture against mutool, poppler and the original.
void CompareFixture(const std::string& name, const fs::path& scratch) {
  SCOPED_TRACE(name);
  const TFixture fixture = Manifest().at(name);
  const fs::path in = Fixtures() / name;
  const TRun run = BuildAppearances(in, scratch);
  const QImage ours = Pdftoppm(run.Output, scratch, name + "-ours");
  const QImage mutool = Mutool(in, scratch, name + "-mutool");
  const QImage poppler = Pdftoppm(in, scratch, name + "-poppler");
  QImage original;
  if (!fixture.Original.isEmpty()) original = Pdftoppm(fixture.Original.toStdString(), scratch, name + "-original");
  ASSERT_FALSE(ours.isNull() || mutool.isNull() || poppler.isNull());
  for (const TAnnotation& a : fixture.Annotations) {
    SCOPED_TRACE(a.Name.toStdString());
    const double withMutool = Agreement(a, ours, mutool);
    EXPECT_GE(withMutool, 0.6);
    // Poppler draws only some kinds by itself (no carets, not every icon).
    const double withPoppler = Agreement(a, ours, poppler);
    if (withPoppler >= 0 && a.Subtype != "Text") {
      EXPECT_GE(withPoppler, 0.6);
    }
    if (!original.isNull()) {
      EXPECT_GE(Agreement(a, ours, original), 0.6);
    }
  }
}

}  // namespace

TEST(AppearanceOracles, OwnFixturesAgreeWithMutoolAndPoppler) {
  REQUIRE_ORACLES();
  orvotest::TempDir scratch;
  CompareFixture("own-shapes.pdf", scratch.Path());
}

TEST(AppearanceOracles, CorpusFixturesAgreeWithTheirOriginalsAndTheTools) {
  for (const char* file : {"qpdf/qtest/appearances-1.pdf", "sample-files/001-trivial/minimal-document.pdf",
                           "sample-files/024-annotations/annotated_pdf.pdf"})
    ORVO_REQUIRE_CORPUS(file);
  REQUIRE_ORACLES();
  orvotest::TempDir scratch;
  for (const char* name : {"notes-appearances-1.pdf", "shapes-on-trivial.pdf", "ink-024.pdf"})
    CompareFixture(name, scratch.Path());
}

// Our renderer draws a fixture without appearances as pdftoppm draws the
// file with the appearances the builders made.
TEST(AppearanceOracles, DrawingBuildsWhatTheSavedFileShows) {
  REQUIRE_ORACLES();
  orvotest::TempDir scratch;
  const fs::path in = Fixtures() / "own-shapes.pdf";
  const TRun run = BuildAppearances(in, scratch.Path());
  const fs::path png = scratch / "drawn.png";
  const auto r = orvotest::Run(Probe(), {"render", Q(in), "1", "--dpi", "150", "-o", Q(png)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const QImage drawn = QImage(Q(png)).convertToFormat(QImage::Format_RGB32);
  const QImage saved = Pdftoppm(run.Output, scratch.Path(), "saved");
  const TFixture fixture = Manifest().at("own-shapes.pdf");
  for (const TAnnotation& a : fixture.Annotations)
    EXPECT_GE(Overlap(drawn, saved, Region(a)), 0.8) << a.Name.toStdString();
}

// --- The signer's picture -------------------------------------------------------------------

namespace {

// The picture box, 160 x 60 points at (50, 50) from the top left of the
// page as it is shown (turned by its /Rotate), on a 300 x 400 page.
const QRect kPictureBox(50, 50, 160, 60);
QString SignatureRect() { return "50,50,210,110"; }

// Where the signature's widget lies in pdftoppm's picture of the turned
// page (300 x 400) at 72 dpi: its Rect, as pikepdf reads it, turned with the page.
QRect DisplayedBox(const fs::path& pdf, int rotation) {
  const char* script = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
w = [a for a in pdf.pages[0].Annots if a.get('/FT') == '/Sig'][0]
print(' '.join(str(float(v)) for v in w.Rect))
)";
  const auto r = orvotest::Run(kPython, {"-c", script, Q(pdf)});
  const QStringList v = QString::fromStdString(r.out).simplified().split(QLatin1Char(' '));
  if (v.size() != 4) return QRect();
  const double x0 = std::min(v[0].toDouble(), v[2].toDouble()), x1 = std::max(v[0].toDouble(), v[2].toDouble());
  const double y0 = std::min(v[1].toDouble(), v[3].toDouble()), y1 = std::max(v[1].toDouble(), v[3].toDouble());
  const double W = 300, H = 400;
  double u0, u1, v0, v1;  // the picture's axes: u to the right, v down
  switch (rotation) {
    case 90: u0 = y0, u1 = y1, v0 = x0, v1 = x1; break;          // turned clockwise
    case 180: u0 = W - x1, u1 = W - x0, v0 = y0, v1 = y1; break;
    case 270: u0 = H - y1, u1 = H - y0, v0 = W - x1, v1 = W - x0; break;
    default: u0 = x0, u1 = x1, v0 = H - y1, v1 = H - y0; break;
  }
  return QRect(QPoint(int(std::lround(u0)), int(std::lround(v0))), QPoint(int(std::lround(u1)) - 1, int(std::lround(v1)) - 1));
}

// The picture drawn as expected: fitted into the box keeping its shape, centred.
QImage Expected(const QImage& picture, const QRect& box, QSize pageSize, int turn) {
  QImage page(pageSize, QImage::Format_RGB32);
  page.fill(Qt::white);
  const QImage fitted = picture.scaled(box.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                            .transformed(QTransform().rotate(turn));
  const QPoint at(box.left() + (box.width() - fitted.width()) / 2, box.top() + (box.height() - fitted.height()) / 2);
  for (int y = 0; y < fitted.height(); ++y)
    for (int x = 0; x < fitted.width(); ++x) page.setPixel(at.x() + x, at.y() + y, fitted.pixel(x, y));
  return page;
}

// How alike two pictures are inside the box: the correlation of their
// grey levels, pixel by pixel.
double Likeness(const QImage& a, const QImage& b, const QRect& box) {
  std::vector<double> va, vb;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      va.push_back(qGray(a.pixel(x, y)));
      vb.push_back(qGray(b.pixel(x, y)));
    }
  const double n = double(va.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < va.size(); ++i) ma += va[i] / n, mb += vb[i] / n;
  double cov = 0, qa = 0, qb = 0;
  for (size_t i = 0; i < va.size(); ++i) {
    cov += (va[i] - ma) * (vb[i] - mb);
    qa += (va[i] - ma) * (va[i] - ma);
    qb += (vb[i] - mb) * (vb[i] - mb);
  }
  return qa > 0 && qb > 0 ? cov / std::sqrt(qa * qb) : 0;
}

}  // namespace

TEST(AppearanceOracles, SignedPictureStandsUprightOnTurnedPages) {
  REQUIRE_ORACLES();
  ORVO_REQUIRE_TOOL("pdfsig");
  SIGNING_REQUIRE_PKI();
  std::vector<fs::path> pictures = {Fixtures() / "picture.png"};
  if (fs::exists(Fixtures() / "picture-003.jpg")) pictures.push_back(Fixtures() / "picture-003.jpg");
  orvotest::TempDir scratch;
  for (const fs::path& file : pictures) {
    const QImage picture = QImage(Q(file)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull()) << file;
    for (int rotation : {0, 90, 180, 270}) {
      SCOPED_TRACE(file.filename().string() + " turned by " + std::to_string(rotation));
      const fs::path out = scratch / ("signed-" + std::to_string(rotation) + "-" + file.filename().string() + ".pdf");
      const auto r = orvotest::Run(
          Probe(), {"save", Q(Fixtures() / ("rotated-" + std::to_string(rotation) + ".pdf")), Q(out), "--sign",
                    Q(signingtest::PKI().RsaPfx), "--pfx-password", QString::fromStdString(signingtest::PKI().Password),
                    "--reason", "Test", "--location", "Here", "--contact", "test@example.org", "--image", Q(file),
                    "--image-rect", SignatureRect(), "--image-rotation", QString::number(rotation),
                    "--image-fit", "proportional"});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const auto sig = orvotest::Run("pdfsig", {"-nocert", Q(out)});
      EXPECT_NE(sig.out.find("Signature is Valid."), std::string::npos) << sig.out;
      const QImage shown = Pdftoppm(out, scratch.Path(), "shown-" + std::to_string(rotation), 72);
      // The widget lies where the box was given, on the page as it is shown.
      const QRect box = kPictureBox;
      ASSERT_EQ(DisplayedBox(out, rotation), box);
      const QImage upright = Expected(picture, box, shown.size(), 0);
      const QImage upsideDown = Expected(picture, box, shown.size(), 180);
      const double asExpected = Likeness(shown, upright, box);
      const double turned = Likeness(shown, upsideDown, box);
      EXPECT_GE(asExpected, 0.9) << "turned by 180 degrees: " << turned;
      EXPECT_LT(turned, asExpected - 0.15);
      if (file.extension() == ".png") {
        EXPECT_GE(Overlap(shown, upright, box), 0.8);
      }
    }
  }
}

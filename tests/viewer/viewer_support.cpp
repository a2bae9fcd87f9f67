/*
 * Makes the PDF fixtures with outside tools and provides the reference pictures, pixel counts and
 * waiting that viewer tests compare with. Fixtures() builds them at its first call: drawn images
 * go to img2pdf, PostScript to gs, and the resulting text page to qpdf. The first failure stops
 * the later tools, leaves Made false and collects the tool's output in Error, so a test should
 * look at Made first. Since text is drawn with Qt fonts, the application object must exist before
 * that call. For a comparison, a viewer comes from ShownViewer, WaitDrawn lets it finish, and
 * DifferingPixels sets its picture against ProbeRender's.
 */
#include "tests/viewer/viewer_support.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QTest>
#include <QTextDocument>

#include <algorithm>

namespace viewertest {

namespace {

// A scanned-looking page: a light background, a frame, bars and lines of text.
QImage ScanImage(int width, int height, int dpi, QImage::Format format, QColor tint) {
  // Drawn once in 32-bit colour and converted at the end, so grey, colour and 1-bit scans share
  // the same drawing code.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(250, 248, 240));
  QPainter painter(&image);
  painter.setPen(QPen(Qt::black, 3));
  painter.drawRect(width / 20, height / 20, width * 9 / 10, height * 9 / 10);
  // The bars grow from 3/14 to 10/14 of the width. The last one ends at about 0.73 of the height,
  // just above the text that starts at 3/4.
  for (int i = 0; i < 8; ++i) painter.fillRect(width / 10, height / 8 + i * height / 12, width * (i + 3) / 14, height / 40, tint);
  QFont font(QStringLiteral("DejaVu Sans"));
  // A fifth of an inch at any resolution: 30 pixels at 150 dpi, 20 at 100. The floor of 10 matters
  // only below 50 dpi.
  font.setPixelSize(std::max(10, dpi / 5));
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QRect(width / 10, height * 3 / 4, width * 8 / 10, height / 8), Qt::AlignLeft | Qt::TextWordWrap,
                   QStringLiteral("Eingangsstempel 16.12.2026 – Scan %1 dpi").arg(dpi));
  painter.end();
  QImage result = image.convertToFormat(format);
  // PNG stores resolution per metre: 150 dpi gives 5906. img2pdf derives the page size from it, so
  // 1240 pixels become the 8.27 inches of A4.
  const int dotsPerMeter = int(dpi / 0.0254 + 0.5);
  result.setDotsPerMeterX(dotsPerMeter);
  result.setDotsPerMeterY(dotsPerMeter);
  return result;
}

bool RunTool(const QString& program, const QStringList& args, std::string& error) {
  const auto r = orvotest::Run(program, args);
  if (r.exitCode == 0) return true;
  // Appends rather than replaces, and takes both streams, because gs reports PostScript errors on
  // standard output.
  error += program.toStdString() + ": " + r.out + r.err + "\n";
  return false;
}

TFixtures MakeFixtures() {
  // Static, because the returned paths point into this folder after the function has ended.
  static orvotest::TempDir folder;
  TFixtures f;
  const auto dir = folder.Path();
  f.Scans = dir / "scans.pdf";
  f.Text = dir / "text.pdf";
  f.Numbers = dir / "numbers.pdf";
  f.Encrypted = dir / "encrypted.pdf";
  f.Broken = dir / "broken.pdf";
  f.NoPdf = dir / "notes.txt";

  const bool a = ScanImage(1240, 1754, 150, QImage::Format_Grayscale8, QColor(90, 90, 90)).save(Str(dir / "grey.png"));
  const bool b = ScanImage(850, 1100, 100, QImage::Format_RGB888, QColor(200, 40, 30)).save(Str(dir / "colour.png"));
  const bool c = ScanImage(1100, 850, 100, QImage::Format_Mono, Qt::black).save(Str(dir / "mono.png"));
  if (!a || !b || !c) f.Error += "the scan images could not be written\n";
  bool ok = a && b && c;
  ok = ok && RunTool(QStringLiteral("img2pdf"),
                     {Str(dir / "grey.png"), Str(dir / "colour.png"), Str(dir / "mono.png"), QStringLiteral("-o"),
                      Str(f.Scans)},
                     f.Error);
  const QStringList gs = {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                          QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=pdfwrite"),
                          QStringLiteral("-sPAPERSIZE=a4"), QStringLiteral("-dFIXEDMEDIA")};
  ok = ok && RunTool(QStringLiteral("gs"),
                     gs + QStringList{QStringLiteral("-sOutputFile=") + Str(f.Text), QStringLiteral("-c"),
                                      QStringLiteral("/Helvetica findfont 28 scalefont setfont "
                                                     "72 760 moveto (Orvo viewer test page) show "
                                                     "/Times-Roman findfont 14 scalefont setfont "
                                                     "72 720 moveto (The quick brown fox jumps over the lazy dog.) show "
                                                     "0.2 0.4 0.8 setrgbcolor 72 400 300 200 rectfill "
                                                     "0 setgray 4 setlinewidth 60 60 moveto 535 780 lineto stroke "
                                                     "showpage")},
                     f.Error);
  // The loop puts its counter on the stack and "/n exch def" takes it off. The 3-character string
  // for cvs has room for "12".
  ok = ok && RunTool(QStringLiteral("gs"),
                     gs + QStringList{QStringLiteral("-sOutputFile=") + Str(f.Numbers), QStringLiteral("-c"),
                                      QStringLiteral("1 1 12 { /n exch def /Helvetica-Bold findfont 260 scalefont "
                                                     "setfont 150 330 moveto n 3 string cvs show "
                                                     "/Helvetica findfont 12 scalefont setfont "
                                                     "40 40 moveto (page footer line) show showpage } for")},
                     f.Error);
  // Reads the text page that gs wrote above, so it cannot move ahead of that step.
  ok = ok && RunTool(QStringLiteral("qpdf"),
                     {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                      QStringLiteral("256"), QStringLiteral("--"), Str(f.Text), Str(f.Encrypted)},
                     f.Error);
  // The catalog names object 9 as its page tree, but the file has neither that object nor a
  // cross-reference table.
  orvotest::WriteFileBytes(f.Broken, std::string("%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 9 0 R\n"
                                                 "garbage that ends the file without any page\n"));
  orvotest::WriteFileBytes(f.NoPdf, std::string("Dies ist keine PDF-Datei.\n"));
  f.Made = ok;
  return f;
}

}  // namespace

const TFixtures& Fixtures() {
  // A failed build is kept too: later calls return the same Error without trying again.
  static const TFixtures fixtures = MakeFixtures();
  return fixtures;
}

QString Str(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

QImage ProbeRender(const std::filesystem::path& file, int page, double dpi, const QString& password) {
  static orvotest::TempDir out;
  const auto png = out / ("probe-" + std::to_string(page) + ".png");
  // The name holds only the page number, so another document's picture may lie here. Removing it
  // keeps a stale picture from being read as this result.
  std::filesystem::remove(png);
  // Twelve significant digits, as the default of six would round a fractional dpi.
  QStringList args{QStringLiteral("render"), Str(file), QString::number(page), QStringLiteral("--dpi"),
                   QString::number(dpi, 'g', 12), QStringLiteral("-o"), Str(png)};
  if (!password.isEmpty()) args << QStringLiteral("--password") << password;
  const auto r = orvotest::Run(Str(orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe"), args);
  if (r.exitCode != 0) return {};
  return QImage(Str(png)).convertToFormat(QImage::Format_RGB32);
}

int64_t DifferingPixels(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  // A difference in size is not counted, and a null picture has no area and gives 0, so callers
  // check sizes themselves.
  const int w = std::min(x.width(), y.width()), h = std::min(x.height(), y.height());
  int64_t count = 0;
  for (int row = 0; row < h; ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < w; ++col)
      if ((p[col] & 0xFFFFFF) != (q[col] & 0xFFFFFF)) ++count;
  }
  return count;
}

std::unique_ptr<pdf::TFolivexer> ShownViewer(QSize size) {
  auto viewer = std::make_unique<pdf::TFolivexer>();
  viewer->resize(size);
  viewer->show();
  // A viewer not exposed shows itself in the callers' checks of what it draws.
  (void)QTest::qWaitForWindowExposed(viewer.get());
  return viewer;
}

bool WaitDrawn(pdf::TPDFCustomViewer& viewer, int timeoutMs) {
  // The wait runs the event loop, which lets the viewer go on working; false means the time ran
  // out.
  return QTest::qWaitFor([&] { return !viewer.RenderPending(); }, timeoutMs);
}

QString ShownPlainText(const QString& toolTip) {
  QTextDocument document;
  document.setHtml(toolTip);
  return document.toPlainText();
}

}  // namespace viewertest

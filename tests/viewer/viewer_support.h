#pragma once
// What the viewer tests share: the engine's registration, fixtures made at
// test time by img2pdf, ghostscript and qpdf, the probe's rendering of a
// page as the oracle, and waiting for the viewer's pictures.

#include "pdf/viewer/folivexer.h"
#include "tests/support/test_support.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>

namespace viewertest {

// The fixture files, made once per test program into a private folder.
struct TFixtures {
  std::filesystem::path Scans;     // img2pdf: grey A4 150 dpi, colour Letter 100 dpi, 1-bit landscape 100 dpi
  std::filesystem::path Text;      // ghostscript: one A4 text page
  std::filesystem::path Numbers;   // ghostscript: twelve A4 pages, each with its number
  std::filesystem::path Encrypted; // qpdf: the text page, user password "user", owner "owner", AES-256
  std::filesystem::path Broken;    // a PDF header followed by nothing usable
  std::filesystem::path NoPdf;     // a text file
  bool Made = false;
  std::string Error;
};
const TFixtures& Fixtures();

QString Str(const std::filesystem::path& path);

// "pdfprobe render" of one page (1-based) at `dpi`, as 32-bit RGB; null when it failed.
QImage ProbeRender(const std::filesystem::path& file, int page, double dpi, const QString& password = {});

// Pixels that differ over the area both pictures cover (alpha ignored).
int64_t DifferingPixels(const QImage& a, const QImage& b);

// A viewer of the size, shown and exposed (offscreen).
std::unique_ptr<pdf::TFolivexer> ShownViewer(QSize size = {700, 900});

// What a reader sees of a tool tip's text (markup read as a tool tip reads it).
QString ShownPlainText(const QString& toolTip);

// Waits until the viewer has no picture left to ask for or draw.
bool WaitDrawn(pdf::TPDFCustomViewer& viewer, int timeoutMs = 120000);

}  // namespace viewertest

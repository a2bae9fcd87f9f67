/*
 * Loads a document, draws single pages and turns exceptions into an exit status for the
 * subcommands. The loader and the drawing let exceptions through, so callers run them inside
 * RunDocumentProbe. ProbeAfterLoad runs only after a load that did not throw.
 */
#include "tools/pdfprobe/probe_document_load.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_messages.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_page.h"
#include "pdf/render/pdf_document_export.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cmath>
#include <cstdio>

namespace pdfprobe {

std::unique_ptr<pdf::TPDFDocument> LoadProbeDocument(const std::string& path, const std::string& password) {
  std::unique_ptr<pdf::TPDFDocument> document = pdf::TPDFDocument::Create();
  const QString given = QString::fromUtf8(password.c_str());
  bool asked = false;
  document->OnGetPassword = [&](pdf::TPDFDocument&, QString& value) {
    if (asked || given.isEmpty()) return false;
    asked = true;
    value = given;
    return true;
  };
  document->LoadFromFile(QString::fromStdString(path));
  // The callback refers to locals of this function and must not outlive it.
  document->OnGetPassword = nullptr;
  ProbeAfterLoad();
  return document;
}

bool DrawProbePage(pdf::TPDFPage* page, double dpi, const QString& pngFile) {
  if (!page) return false;
  const pdf::TPDFPointD size = page->Size();
  const double scale = dpi / 72.0;
  // Rounds up to whole pixels; the 1e-6 keeps floating-point noise from adding one, so 850.0000001
  // gives 850, not 851.
  const pdf::TSize pixels{int32_t(std::ceil(size.X * scale - 1e-6)), int32_t(std::ceil(size.Y * scale - 1e-6))};
  pdf::TPDFRenderImage image;
  if (!pdf::PDFRenderPage(page, nullptr, float(scale), pdf::TPDFRotationAngle::ra0, pixels, image)) return false;
  return pngFile.isEmpty() || image.SavePNG(pngFile);
}

int RunDocumentProbe(const std::function<int()>& body) {
  // The first matching handler wins, so the specific types come before std::exception.
  try {
    return body();
  } catch (const pdf::EPDFAbortException&) {
    std::fprintf(stderr, "pdfprobe: %s\n", pdf::sPDFDocumentInvalidFormatMessage().toUtf8().constData());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "pdfprobe: out of memory\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pdfprobe: %s\n", error.what());
  }
  return 1;
}

}  // namespace pdfprobe

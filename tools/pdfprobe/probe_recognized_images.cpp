// Subcommand "images FILE PAGE" (reached through "images"): the page's recognised images in list order,
// one a line: W H XPPI YPPI FORMAT xMin yMin xMax yMax. W and H are the
// decoded bitmap's pixel size, FORMAT its pixel format (gray1, gray8, rgb24,
// argb32), the box in points as "words" gives it (top-left of the media box,
// y down, two decimals), XPPI = W * 72 / width and YPPI = H * 72 / height
// with one decimal. An image that cannot be decoded prints "- -" for its
// size and "error" as its format.

#include "pdf/document/pdf_document_repository.h"
#include "pdf/core/pdf_number_text.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/render/pdf_content_parser.h"
#include "pdf/text/pdf_recognized_text.h"
#include "pdf/text/pdf_text_registration.h"
#include "tools/pdfprobe/probe_page.h"
#include "tools/pdfprobe/probe_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pdfprobe {

namespace {

using namespace pdf;

// "%.2f" (or another count of decimals) whatever the locale.
std::string F(double value, int decimals = 2) { return PDFFormatFixed(value, decimals); }

const char* FormatName(TPDFPixelFormat format) {
  switch (format) {
    case TPDFPixelFormat::pfGray1bit: return "gray1";
    case TPDFPixelFormat::pfGray8bit: return "gray8";
    case TPDFPixelFormat::pfArgb24bpp: return "rgb24";
    case TPDFPixelFormat::pfArgb32bpp: return "argb32";
    case TPDFPixelFormat::pfUnknown: break;
  }
  return "unknown";
}

}  // namespace

// "images FILE PAGE" (the one-argument "images FILE" of probe_pages.cpp
// hands two-argument calls here).
int RunRecognizedImages(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 2) return ProbeUsage("images FILE PAGE [--password P]");
  return RunProbe([&] {
    PDFRegisterContentStreamParser();
    PDFRegisterTextClasses();
    const TProbeDocument document = OpenProbeDocument(a.Positional[0], a);
    TPDFPage* page = ProbePage(document, a.Positional[1]);
    if (!page) return 1;
    auto content = PDFGetRecognizedContent(page, true);
    if (!content) throw std::runtime_error("no content recognizer");
    const TRectF bounds = page->Bounds();
    const TRectF media = page->GetMediaBox();
    const float cropLeft = std::min(bounds.Left, bounds.Right), cropBottom = std::min(bounds.Top, bounds.Bottom);
    float mediaLeft = std::min(media.Left, media.Right), mediaTop = std::max(media.Top, media.Bottom);
    if (media.Right == media.Left || media.Top == media.Bottom) {
      mediaLeft = cropLeft;
      mediaTop = std::max(bounds.Top, bounds.Bottom);
    }
    for (const auto& item : content->Images()) {
      auto* image = dynamic_cast<TPDFImage*>(item.Get());
      if (!image) continue;
      const TRectF& r = image->Bounds();  // page space: Top the upper edge
      const double width = std::fabs(r.Right - r.Left), height = std::fabs(r.Top - r.Bottom);
      const double xMin = std::min(r.Left, r.Right) + cropLeft - mediaLeft;
      const double yMin = mediaTop - (std::max(r.Top, r.Bottom) + cropBottom);
      try {
        const TPDFImageBitmap& bitmap = image->Bitmap();
        const double xppi = width > 0 ? bitmap.Size.Width * 72.0 / width : 0;
        const double yppi = height > 0 ? bitmap.Size.Height * 72.0 / height : 0;
        std::printf("%d %d %s %s %s %s %s %s %s\n", int(bitmap.Size.Width), int(bitmap.Size.Height),
                    F(xppi, 1).c_str(), F(yppi, 1).c_str(), FormatName(bitmap.PixelFormat), F(xMin).c_str(),
                    F(yMin).c_str(), F(xMin + width).c_str(), F(yMin + height).c_str());
      } catch (const std::exception&) {
        std::printf("- - - - error %s %s %s %s\n", F(xMin).c_str(), F(yMin).c_str(), F(xMin + width).c_str(),
                    F(yMin + height).c_str());
      }
    }
    return 0;
  });
}

}  // namespace pdfprobe

// Subcommand "words FILE PAGE [--text] [--exclude-fields]": the page's
// recognised words, line after line in each line's word order, one a line:
// xMin yMin xMax yMax TEXT (the word's box in points, two decimals, origin
// at the top-left corner of the media box, y down, the page unrotated; TEXT
// in UTF-8). With --text the page's recognised text instead (line breaks as
// LF). With --exclude-fields the text of annotation appearances (form
// fields, free texts ...) is left out.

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

int RunWords(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 2) return ProbeUsage("words FILE PAGE [--text] [--exclude-fields] [--password P]");
  return RunProbe([&] {
    PDFRegisterContentStreamParser();
    PDFRegisterTextClasses();
    const TProbeDocument document = OpenProbeDocument(a.Positional[0], a);
    TPDFPage* page = ProbePage(document, a.Positional[1]);
    if (!page) return 1;
    std::shared_ptr<TPDFRecognizedContent> content;
    if (a.HasFlag("--exclude-fields")) {
      TPDFContentRecognizer recognizer = PDFContentRecognizer();
      if (recognizer)
        content = recognizer(page, {TPDFRecognitionObject::rmImages, TPDFRecognitionObject::rmText,
                                    TPDFRecognitionObject::rmAnnotations, TPDFRecognitionObject::rmExcludeField});
    } else {
      content = PDFGetRecognizedContent(page, true);
    }
    if (!content) throw std::runtime_error("no content recognizer");
    if (a.HasFlag("--text")) {
      QString text = content->Text();
      text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      std::fputs(text.toUtf8().constData(), stdout);
      if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) std::fputc('\n', stdout);
      return 0;
    }
    const TRectF bounds = page->Bounds();
    const TRectF media = page->GetMediaBox();
    const float cropLeft = std::min(bounds.Left, bounds.Right), cropBottom = std::min(bounds.Top, bounds.Bottom);
    float mediaLeft = std::min(media.Left, media.Right), mediaTop = std::max(media.Top, media.Bottom);
    if (media.Right == media.Left || media.Top == media.Bottom) {
      mediaLeft = cropLeft;
      mediaTop = std::max(bounds.Top, bounds.Bottom);
    }
    for (const auto& item : content->TextLines()) {
      const auto* line = dynamic_cast<const TPDFTextLine*>(item.Get());
      if (!line) continue;
      for (const auto& word : line->Words()) {
        const TPDFOrientedRect b = word->GetBounds();
        const double xMin = b.Left + cropLeft - mediaLeft, xMax = xMin + b.Width;
        const double yMin = mediaTop - (b.Top + cropBottom), yMax = yMin + b.Height;
        std::printf("%s %s %s %s %s\n", pdf::PDFFormatFixed(xMin, 2).c_str(), pdf::PDFFormatFixed(yMin, 2).c_str(),
                    pdf::PDFFormatFixed(xMax, 2).c_str(), pdf::PDFFormatFixed(yMax, 2).c_str(),
                    word->Text().toUtf8().constData());
      }
    }
    return 0;
  });
}

const bool registered = RegisterProbeCommand("words", &RunWords);

}  // namespace

}  // namespace pdfprobe

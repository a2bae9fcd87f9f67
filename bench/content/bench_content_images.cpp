// Recognises the images of one page (their geometry, as the check program's
// first-page facts take them) and then reads their bitmaps, each part timed
// in this process: the best of five runs of each, in seconds.
//
// usage: bench_content_images FILE [PAGE]

#include "pdf/core/pdf_data_provider.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_recognized_content.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_content_parser.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/text/pdf_recognized_text.h"
#include "pdf/text/pdf_text_registration.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

// Exit status is 2 for a missing FILE argument, 1 for a page outside the document and 0 once the
// timings are printed.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_content_images FILE [PAGE]\n");
    return 2;
  }
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterContentStreamParser();
  pdf::PDFRegisterTextClasses();
  pdf::PDFRegisterRenderClasses();
  // PAGE counts from 1. Text that is no number gives 0 from atoi, which the range check in the
  // first run turns away.
  const int page = argc > 2 ? std::atoi(argv[2]) : 1;
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  using clock = std::chrono::steady_clock;
  double recognise = 1e9, bitmaps = 1e9;
  int32_t images = 0;
  // Each run opens a new repository over the same bytes, so recognition starts from a newly opened
  // document and not from content an earlier run left on the page.
  for (int run = 0; run < 5; ++run) {
    pdf::TPDFDocumentRepository repository(pdf::PDFMakeSharedBytes(bytes));
    repository.Open(QString());
    auto list = repository.ReadPageList();
    if (page < 1 || page > list->Count()) return 1;
    pdf::TPDFPage* p = list->GetPage(page - 1);
    // The clock starts once the document is open and the page found, so neither counts towards the
    // recognise time.
    const auto start = clock::now();
    auto content = pdf::PDFContentRecognizer()(p, {pdf::TPDFRecognitionObject::rmImages});
    const auto recognised = clock::now();
    // Null content counts as no images, which also keeps the loop below from touching it.
    images = content ? content->Images().Count() : 0;
    for (int32_t i = 0; i < images; ++i)
      if (auto* image = dynamic_cast<pdf::TPDFImage*>(content->Images().Items(i))) {
        // An image whose bitmap throws is skipped and the rest are still read; the time spent on
        // it stays in the bitmaps figure.
        try {
          (void)image->Bitmap();
        } catch (const std::exception&) {
        }
      }
    const auto read = clock::now();
    recognise = std::min(recognise, std::chrono::duration<double>(recognised - start).count());
    bitmaps = std::min(bitmaps, std::chrono::duration<double>(read - recognised).count());
  }
  std::printf("images %d recognise %.4f s bitmaps %.4f s\n", int(images), recognise, bitmaps);
  return 0;
}

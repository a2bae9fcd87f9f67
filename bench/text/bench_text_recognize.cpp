// Recognises every page of each file given (words and lines, as the viewer
// and the search take them) in one process and prints the number of pages
// and words: the timed side of run_text_bench.sh.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_recognized_content.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_content_parser.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/text/pdf_text_registration.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterContentStreamParser();
  pdf::PDFRegisterTextClasses();
  pdf::PDFRegisterRenderClasses();
  long pages = 0, words = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      pdf::TPDFDocumentRepository repository(pdf::PDFMakeSharedBytes(std::move(bytes)));
      repository.Open(QString());
      auto list = repository.ReadPageList();
      for (int32_t p = 0; p < list->Count(); ++p) {
        auto content = pdf::PDFGetRecognizedContent(list->GetPage(p), true);
        ++pages;
        if (content) words += long(content->Words().size());
        list->GetPage(p)->PackRecognizedContent();
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
    }
  }
  std::printf("pages %ld words %ld\n", pages, words);
  return 0;
}

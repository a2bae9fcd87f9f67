#pragma once
// Documents of many cheap fonts (Type 3, nothing to open) for the tests of
// the font data storage and the document font cache.

#include "pdf/document/pdf_document_registration.h"
#include "pdf/render/pdf_content_parser.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/text/pdf_font_cache.h"
#include "pdf/text/pdf_text_registration.h"
#include "tests/pages/page_fixtures.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fontstoragetest {

inline void RegisterEngine() {
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterContentStreamParser();
  pdf::PDFRegisterTextClasses();
  pdf::PDFRegisterRenderClasses();
}

inline std::string Type3Font() {
  return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
         "/CharProcs << /a 3 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
         "/Widths [1000] >>";
}

// One page whose resources name `count` Type 3 fonts F0, F1 ... (objects
// from 10, or written directly in the resources), and the page content.
inline std::string FontsPdf(int count, bool direct, const std::string& content = "BT /F0 12 Tf (a) Tj ET") {
  std::map<int, std::string> objects;
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = "<< /Type /Pages /Count 1 /Kids [4 0 R] >>";
  objects[3] = pagetest::Stream("", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f");
  std::string fonts;
  for (int i = 0; i < count; ++i) {
    if (direct) {
      fonts += "/F" + std::to_string(i) + " " + Type3Font() + " ";
    } else {
      objects[10 + i] = Type3Font();
      fonts += "/F" + std::to_string(i) + " " + std::to_string(10 + i) + " 0 R ";
    }
  }
  objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << " + fonts +
               ">> >> /Contents 5 0 R >>";
  objects[5] = pagetest::Stream("", content);
  return pagetest::MakePdf(objects);
}

// The document's fonts F0 ... in order.
inline std::vector<pdf::TPDFRef<pdf::TPDFCustomFont>> Fonts(pdf::TPDFDocumentRepository& repository, int count) {
  std::vector<pdf::TPDFRef<pdf::TPDFCustomFont>> fonts;
  pdf::TPDFReaderDictionary* page = nullptr;
  pdf::TPDFReaderDictionary* resources = nullptr;
  if (!repository.TryGetDictionary(4, page) || !page || !page->TryGetDictionary("Resources", resources)) return fonts;
  for (int i = 0; i < count; ++i)
    fonts.push_back(pdf::PDFGetResourceFont(&repository, resources, "F" + std::to_string(i)));
  return fonts;
}

}  // namespace fontstoragetest

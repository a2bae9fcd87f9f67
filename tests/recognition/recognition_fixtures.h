#pragma once
// Small documents for the recognition tests: pages of Helvetica text
// (WinAnsi), a font whose ToUnicode maps "A" to the Arabic-Indic digit three
// and "B" to a CJK ideograph, and two small images; the engine registered
// once for the program.

#include "pdf/document/pdf_document_registration.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_content_parser.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/text/pdf_text_registration.h"
#include "tests/pages/page_fixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace recognitiontest {

inline void RegisterEngine() {
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterContentStreamParser();
  pdf::PDFRegisterTextClasses();
  pdf::PDFRegisterRenderClasses();
}

struct TPageSpec {
  TPageSpec(std::string content, std::string extra = {}) : Content(std::move(content)), Extra(std::move(extra)) {}
  TPageSpec(const char* content, const char* extra = "") : Content(content), Extra(extra) {}
  std::string Content;
  std::string Extra;  // more page dictionary entries, e.g. "/Rotate 90"
};

// Object 1 catalog, 2 pages, 3 Helvetica, 4 the mapped font and 5 its
// ToUnicode, 6 a 2x2 gray image, 7 a 3x1 RGB image, pages from 10, contents
// from 30; `more` objects beside them (from 40 on), `moreFonts` more
// entries of the pages' font resources.
inline std::string TextPdf(const std::vector<TPageSpec>& pages, const std::map<int, std::string>& more = {},
                           const std::string& moreFonts = {}) {
  std::map<int, std::string> objects = more;
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(10 + i) + " 0 R ";
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = "<< /Type /Pages /Count " + std::to_string(pages.size()) + " /Kids [" + kids + "] >>";
  objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  objects[4] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode 5 0 R >>";
  objects[5] = pagetest::Stream(
      "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def 1 begincodespacerange "
          "<00> <FF> endcodespacerange 2 beginbfchar <41> <0663> <42> <4E2D> endbfchar endcmap CMapName currentdict "
          "/CMap defineresource pop end end");
  objects[6] = pagetest::Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                "/BitsPerComponent 8",
                                std::string("\x00\x40\x80\xFF", 4));
  objects[7] = pagetest::Stream("/Type /XObject /Subtype /Image /Width 3 /Height 1 /ColorSpace /DeviceRGB "
                                "/BitsPerComponent 8",
                                std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 9));
  for (size_t i = 0; i < pages.size(); ++i) {
    objects[int(10 + i)] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                           "/F2 4 0 R " + moreFonts + " >> /XObject << /Im1 6 0 R /Im2 7 0 R >> >> /Contents " +
                           std::to_string(30 + i) + " 0 R " + pages[i].Extra + " >>";
    objects[int(30 + i)] = pagetest::Stream("", pages[i].Content);
  }
  return pagetest::MakePdf(objects);
}

// A document opened from bytes with its page list.
struct TDocument {
  std::unique_ptr<pdf::TPDFDocumentRepository> Repository;
  pdf::TPDFRef<pdf::TPDFPageList> Pages;
  explicit TDocument(const std::string& bytes) : Repository(pagetest::Open(bytes)) {
    Pages = Repository->ReadPageList();
  }
  pdf::TPDFPage* Page(int index) const { return Pages->GetPage(index); }
};

}  // namespace recognitiontest

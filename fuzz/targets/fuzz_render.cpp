// Rendering: the input is the content of a page (with a form, an image, a
// stencil mask and an ExtGState in its resources) drawn at 72 dpi onto a
// small picture. Bad input may only draw less, never crash or hang.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_document_export.h"
#include "pdf/render/pdf_render_registration.h"

#include <string>
#include <vector>

namespace {

// The body goes in as it is, so page content may itself hold text such as "endobj" or "4 0 obj"
// and disturb the file around it.
std::string Object(int number, const std::string& body) {
  return std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
}

// /Length counts the data bytes alone, not the line break put before "endstream". It comes from
// the size of the string, so zero bytes inside the data count too.
std::string Stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

}  // namespace

// The static initializer registers the classes on the first call only; later inputs in the same
// process reuse that registration.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    pdf::PDFRegisterImageCodecs();
    pdf::PDFRegisterDocumentClasses();
    pdf::PDFRegisterRenderClasses();
    return true;
  }();
  (void)registered;
  const std::string content(reinterpret_cast<const char*>(data), size);
  std::string file = "%PDF-1.7\n";
  // Object numbers are written by hand and must agree with the references between the bodies and
  // with /Size 14 in the trailer (objects 0 to 13).
  file += Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  file += Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  file += Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 120 90] /Contents 4 0 R /Resources 5 0 R >>");
  file += Object(4, Stream("", content));
  // Page, form and tiling pattern share this one resource dictionary, so the names resolve inside
  // the form and the cell too, which is what makes their self-references possible.
  file += Object(5, "<< /XObject << /Fm 6 0 R /Im 7 0 R /St 8 0 R >> /ExtGState << /G 9 0 R >> "
                    "/Shading << /Sh 10 0 R /Sm 11 0 R >> /Pattern << /P 12 0 R /T 13 0 R >> >>");
  // The form ends by drawing /Fm, which is itself: the renderer has to cut the recursion.
  file += Object(6, Stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources 5 0 R",
                           "0 0 1 rg 0 0 m 50 0 l 25 50 l f /Fm Do"));
  // 2 x 2 pixels of 3 bytes make 12. The length is passed because the literal holds zero bytes,
  // where a plain C string would end.
  file += Object(7, Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8",
                           std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12)));
  // At one bit a pixel, a row 8 wide is one byte, so two rows need 2.
  file += Object(8, Stream("/Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask true /BitsPerComponent 1",
                           std::string("\x0F\xF0", 2)));
  file += Object(9, "<< /Type /ExtGState /ca 0.5 /CA 0.7 /LW 3 /D [[2 1] 0] >>");
  // Shadings and patterns: a radial shading, a Coons patch mesh, a shading
  // pattern and a tiling pattern whose cell paints with itself.
  file += Object(10, "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [40 40 5 60 50 40] /Extend [true true] "
                     "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
  // One patch: 1 flag byte, 12 points of 2 bytes and 4 corner colours of 1 byte make 29.
  file += Object(11, Stream("/ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                            "/BitsPerFlag 8 /Decode [0 120 0 90 0 1]",
                            std::string("\x00\x10\x10\x10\x40\x10\x70\x10\xa0\x40\xa0\x70\xa0\xa0\xa0"
                                        "\xa0\x70\xa0\x40\xa0\x10\x70\x10\x40\x10\x00\x80\xff\x40",
                                        29)));
  file += Object(12, "<< /PatternType 2 /Shading 10 0 R /Matrix [1 0 0.5 1 0 0] >>");
  // The steps 8 and 9 are smaller than the 12 x 12 cell, so neighbouring cells overlap.
  file += Object(13, Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 12 12] /XStep 8 /YStep 9 "
                            "/Resources 5 0 R",
                            "1 0 0 rg 0 0 6 6 re f /Pattern cs /T scn 6 6 6 6 re f /Sh sh"));
  // Taken before the table is appended, so that startxref gives the offset of the "xref" keyword.
  const size_t xref = file.size();
  // The table lists only the free entry 0, so the objects can be found only by their "n 0 obj"
  // headers.
  file += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 14 /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  // Only engine exceptions end the input quietly; another type would escape and stop the fuzzer.
  try {
    auto repository = std::make_unique<pdf::TPDFDocumentRepository>(
        pdf::PDFMakeSharedBytes(std::vector<uint8_t>(file.begin(), file.end())));
    repository->Open(QString());
    auto pages = repository->ReadPageList();
    if (!pages || pages->Count() < 1) return 0;
    pdf::TPDFRenderImage image;
    (void)pdf::PDFRenderPage(pages->GetPage(0), nullptr, 1.0f, pdf::TPDFRotationAngle::ra0, {120, 90}, image);
  } catch (const pdf::EPDFException&) {
  }
  return 0;
}

// PDF functions and colour spaces: the input is the body of object 3 of a
// small document (more objects may follow it); the object is read as a
// function and as a colour space, and both are evaluated at a few points.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_colorspace_base.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_function_base.h"
#include "pdf/render/pdf_render_registration.h"

#include <cmath>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    pdf::PDFRegisterDocumentClasses();
    pdf::PDFRegisterRenderClasses();
    return true;
  }();
  (void)registered;
  std::string file = "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n"
                     "<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n3 0 obj\n";
  file.append(reinterpret_cast<const char*>(data), size);
  file += "\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
  try {
    pdf::TPDFDocumentRepository repository(pdf::PDFMakeSharedBytes(std::vector<uint8_t>(file.begin(), file.end())));
    repository.Open();
    pdf::TPDFBase* object = repository.FindObject(3);
    if (!object) return 0;
    const double points[] = {-1, 0, 0.25, 0.5, 1, 1e9};
    try {
      if (auto function = pdf::TPDFCustomFunction::Parse(&repository, object)) {
        const size_t inputs = std::max<size_t>(function->Domain().size(), 1);
        for (double x : points) (void)function->CreateTransformedComponents(std::vector<double>(inputs, x));
      }
    } catch (const pdf::EPDFException&) {
    }
    try {
      if (auto space = pdf::PDFCreateColorSpace(&repository, object)) {
        const size_t count = size_t(std::clamp(space->ComponentCount(), 1, 64));
        for (double x : points) {
          const std::vector<double> c(count, x);
          (void)space->Transform(pdf::TPDFColor::Create(std::span<const double>(c)));
        }
      }
    } catch (const pdf::EPDFException&) {
    }
  } catch (const pdf::EPDFException&) {
  }
  return 0;
}

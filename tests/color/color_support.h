#pragma once
// Small documents for the colour tests: numbered objects written as PDF
// text, opened through the repository, and the colour spaces and functions
// the engine makes of them.

#include "pdf/document/pdf_colorspace_base.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_function_base.h"
#include "pdf/render/pdf_render_registration.h"
#include "tests/document/document_fixtures.h"

#include <memory>
#include <string>
#include <vector>

namespace colortest {

inline void RegisterClasses() {
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
}

// A stream object body with its data.
inline std::string Stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A document with a catalog (1), a page tree (2) and the given objects
// (numbers from 3 up).
class TDocument {
 public:
  explicit TDocument(const std::vector<documenttest::TPlainObject>& objects) {
    std::vector<documenttest::TPlainObject> all = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                   {2, "<< /Type /Pages /Kids [] /Count 0 >>"}};
    all.insert(all.end(), objects.begin(), objects.end());
    FRepository = documenttest::OpenRepository(documenttest::MakeXrefStreamPdf(all, {}, "/Root 1 0 R"));
  }
  pdf::TPDFDocumentRepository* Repository() const { return FRepository.get(); }
  pdf::TPDFBase* Object(int number) const { return FRepository->FindObject(number); }
  // The colour space of object `number` (exceptions pass on).
  pdf::TPDFRef<pdf::TPDFCustomColorSpace> Space(int number) const {
    return pdf::PDFCreateColorSpace(FRepository.get(), Object(number));
  }
  pdf::TPDFRef<pdf::TPDFCustomFunction> Function(int number) const {
    return pdf::TPDFCustomFunction::Parse(FRepository.get(), Object(number));
  }

 private:
  std::unique_ptr<pdf::TPDFDocumentRepository> FRepository;
};

// One object 3 holding `body`, plus more objects.
inline TDocument OneObject(const std::string& body, std::vector<documenttest::TPlainObject> more = {}) {
  more.insert(more.begin(), {3, body});
  return TDocument(more);
}

}  // namespace colortest

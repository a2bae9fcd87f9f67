#pragma once
// What the appearance tests share: a small PDF written from object texts,
// opened as a repository with its page list, the annotations of its first
// page, and the appearance builders installed.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/interactive/pdf_annotation_appearance_builders.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/text/pdf_text_registration.h"

#include <memory>
#include <string>
#include <vector>

namespace appearancetest {

inline void RegisterClasses() {
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  pdf::PDFRegisterTextClasses();
  pdf::PDFRegisterAnnotationAppearanceBuilders();
}

// A PDF of the objects 1..n (object i + 1 is objects[i]) with a classic
// cross-reference table; object 1 is the catalog.
inline std::string MakePdf(const std::vector<std::string>& objects) {
  std::string file = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = file.size();
  file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    file += line;
  }
  file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  return file;
}

// One page (object 3, 200 x 200) whose "Annots" are the given dictionaries
// (objects 4, 5, ...).
inline std::string PageWithAnnotations(const std::vector<std::string>& annotations) {
  std::string refs;
  for (size_t i = 0; i < annotations.size(); ++i) refs += std::to_string(i + 4) + " 0 R ";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [" + refs + "] >>"};
  for (const std::string& a : annotations) objects.push_back(a);
  return MakePdf(objects);
}

struct TOpened {
  std::unique_ptr<pdf::TPDFDocumentRepository> Repository;
  pdf::TPDFRef<pdf::TPDFPageList> Pages;
  pdf::TPDFPage* Page() const { return Pages->GetPage(0); }
  pdf::TPDFCustomAnnotation* Annotation(int32_t i) const { return Page()->Annotations()->Items(i); }
};

inline TOpened Open(const std::string& bytes) {
  RegisterClasses();
  TOpened o;
  o.Repository = std::make_unique<pdf::TPDFDocumentRepository>(
      pdf::PDFMakeSharedBytes(std::vector<uint8_t>(bytes.begin(), bytes.end())));
  o.Repository->Open(QString());
  o.Pages = o.Repository->ReadPageList();
  return o;
}

inline std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace appearancetest

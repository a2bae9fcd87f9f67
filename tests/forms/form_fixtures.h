#pragma once
// The annotation and form fixtures made by tests/oracles/form_fixtures.py
// (pikepdf), once per test process, and opening them.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/text/pdf_text_registration.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace formtest {

inline const char* const kPython = "/usr/bin/python3";

inline QString Oracle(const char* script) {
  return QString::fromStdString((orvotest::SourceDir() / "tests/oracles" / script).string());
}

// Each test process makes its own copy (ctest runs the programs side by side).
inline const std::filesystem::path& Fixtures() {
  static orvotest::TempDir temp;
  static const std::filesystem::path folder = [] {
    const std::filesystem::path f = temp.Path() / "form-fixtures";
    const auto result = orvotest::Run(kPython, {Oracle("form_fixtures.py"), QString::fromStdString(f.string())});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return f;
  }();
  return folder;
}

inline bool HavePikepdf() {
  return std::filesystem::exists(kPython) &&
         orvotest::Run(kPython, {QStringLiteral("-c"), QStringLiteral("import pikepdf")}).exitCode == 0;
}

#define FORMTEST_REQUIRE_PIKEPDF() \
  do {                             \
    if (!::formtest::HavePikepdf()) GTEST_SKIP() << "/usr/bin/python3 with pikepdf is missing"; \
  } while (0)

// An opened document with its page list and form.
struct TOpened {
  std::unique_ptr<pdf::TPDFDocumentRepository> Repository;
  pdf::TPDFRef<pdf::TPDFPageList> Pages;
  pdf::TPDFRef<pdf::TPDFInteractiveForm> Form;

  pdf::TPDFPage* Page(int32_t index) const { return Pages->GetPage(index); }
  // The field of a full name (terminal or not), depth first; nullptr when none.
  pdf::TPDFInteractiveFormField* Field(const QString& fullName) const {
    pdf::TPDFInteractiveFormField* found = nullptr;
    std::function<void(pdf::TPDFInteractiveFormFieldCollection*, int)> walk =
        [&](pdf::TPDFInteractiveFormFieldCollection* c, int depth) {
          if (!c || found || depth > 64) return;
          for (const auto& f : *c) {
            if (found) return;
            if (f->FullName() == fullName) {
              found = f.Get();
              return;
            }
            walk(f->Kids(), depth + 1);
          }
        };
    if (Form) walk(Form->Fields(), 0);
    return found;
  }
};

// The model with the content parser (default appearances) and the fonts.
inline void RegisterClasses() {
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  pdf::PDFRegisterTextClasses();
}

inline TOpened OpenBytes(const std::string& bytes) {
  RegisterClasses();
  TOpened o;
  o.Repository = std::make_unique<pdf::TPDFDocumentRepository>(
      pdf::PDFMakeSharedBytes(std::vector<uint8_t>(bytes.begin(), bytes.end())));
  o.Repository->Open(QString());
  o.Pages = o.Repository->ReadPageList();
  o.Form = pdf::TPDFInteractiveForm::Read(o.Repository.get(), o.Repository->Root());
  if (o.Form) o.Form->SetPageList(o.Pages.Get());
  return o;
}

inline TOpened OpenFixture(const std::string& name) {
  const auto bytes = orvotest::ReadFileBytes(Fixtures() / name);
  return OpenBytes(std::string(bytes.begin(), bytes.end()));
}

}  // namespace formtest

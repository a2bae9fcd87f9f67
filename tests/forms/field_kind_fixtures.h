/*
 * Runs a Python script on first use to make a folder of PDF files, then opens one of them by name,
 * with the classes registered before its bytes are parsed.
 */
#pragma once
// The field-kind fixtures made by tests/oracles/field_kind_fixtures.py
// (pikepdf), once per test process, and the registrations the field kinds
// and their builders need.

#include "pdf/interactive/pdf_annotation_appearance_builders.h"
#include "pdf/interactive/pdf_form_fields.h"
#include "pdf/interactive/pdf_signature_field.h"
#include "tests/forms/form_fixtures.h"

#include <filesystem>

namespace fieldtest {

inline const std::filesystem::path& Fixtures() {
  // Declared before `folder`, so it is constructed first and destroyed last; the files stay until
  // the process ends.
  static orvotest::TempDir temp;
  static const std::filesystem::path folder = [] {
    const std::filesystem::path f = temp.Path() / "field-kinds";
    const auto result = orvotest::Run(formtest::kPython, {formtest::Oracle("field_kind_fixtures.py"),
                                                          QString::fromStdString(f.string())});
    // EXPECT, because ASSERT cannot leave a lambda that returns a value.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return f;
  }();
  return folder;
}

inline void Register() {
  formtest::RegisterClasses();
  pdf::PDFRegisterSignatureClasses();
  pdf::PDFRegisterFormFieldClasses();
  pdf::PDFRegisterAnnotationAppearanceBuilders();
}

inline formtest::TOpened Open(const std::string& name) {
  Register();
  const auto bytes = orvotest::ReadFileBytes(Fixtures() / name);
  return formtest::OpenBytes(std::string(bytes.begin(), bytes.end()));
}

}  // namespace fieldtest

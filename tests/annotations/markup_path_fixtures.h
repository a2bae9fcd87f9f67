#pragma once
// The text-markup and path fixtures made by tests/oracles/markup_path_fixtures.py
// (pikepdf), once per test process, and drawing one annotation's appearance.

#include "tests/annotations/annotation_fixtures.h"

#include "pdf/document/pdf_xobject.h"
#include "pdf/interactive/pdf_annotation_appearance_builders.h"

#include <string>

namespace annottest {

inline const std::filesystem::path& MarkupPathFixtures() {
  static orvotest::TempDir temp;
  static const std::filesystem::path folder = [] {
    const std::filesystem::path f = temp.Path() / "markup-path-fixtures";
    const auto result = orvotest::Run(
        kPython, {Oracle("markup_path_fixtures.py"), QStringLiteral("make"), QString::fromStdString(f.string())});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return f;
  }();
  return folder;
}

inline TOpened OpenMarkupPathFixture(const std::string& name) {
  pdf::PDFRegisterAnnotationAppearanceBuilders();
  return OpenBytes(orvotest::ReadFileBytes(MarkupPathFixtures() / name));
}

// The normal appearance drawn again; its content as text.
inline std::string Redraw(pdf::TPDFCustomAnnotation* annotation) {
  pdf::TPDFXForm* form = annotation->GetAppearanceForm(pdf::TPDFAnnotationAppearanceState::asNormal);
  if (!form) form = annotation->CreateAppearanceForm(pdf::TPDFAnnotationAppearanceState::asNormal);
  annotation->Rebuild(form);
  const std::vector<uint8_t> content = form->Content();
  return std::string(content.begin(), content.end());
}

}  // namespace annottest

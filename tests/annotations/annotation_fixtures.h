/*
 * Gives the annotation tests their PDF files and opens them. The first request for a fixture runs
 * the Python script into a temporary folder, and later requests in the process reuse that folder.
 * Opening registers the library's classes, builds a repository over the file's bytes and reads its
 * page list; tests then look annotations up by name. Tests that need the script check for pikepdf
 * first.
 */
#pragma once
// The annotation-kind fixtures made by tests/oracles/annot_type_fixtures.py
// (pikepdf), once per test process, opening them, and finding an
// annotation by the case name its "NM" carries.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/document/pdf_annotation.h"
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
#include <memory>
#include <string>

namespace annottest {

inline const char* const kPython = "/usr/bin/python3";

inline QString Oracle(const char* script) {
  return QString::fromStdString((orvotest::SourceDir() / "tests/oracles" / script).string());
}

inline QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }

inline bool HavePikepdf() {
  // The file test comes first, so no process is started when the interpreter is absent.
  return std::filesystem::exists(kPython) &&
         orvotest::Run(kPython, {QStringLiteral("-c"), QStringLiteral("import pikepdf")}).exitCode == 0;
}

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test
// itself.
#define ANNOTTEST_REQUIRE_PIKEPDF()                                                               \
  do {                                                                                            \
    if (!::annottest::HavePikepdf()) GTEST_SKIP() << "/usr/bin/python3 with pikepdf is missing"; \
  } while (0)

// Each test process makes its own copy (ctest runs the programs side by side).
inline const std::filesystem::path& Fixtures() {
  static orvotest::TempDir temp;
  // The lambda runs once. A failed script is reported in the test that asked first; later callers
  // get the same path without another run.
  static const std::filesystem::path folder = [] {
    const std::filesystem::path f = temp.Path() / "annotation-fixtures";
    const auto result = orvotest::Run(kPython, {Oracle("annot_type_fixtures.py"), QString::fromStdString(f.string())});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return f;
  }();
  return folder;
}

inline void RegisterClasses() {
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  pdf::PDFRegisterTextClasses();
}

// Pages is declared after Repository, so it is released before it.
struct TOpened {
  std::unique_ptr<pdf::TPDFDocumentRepository> Repository;
  pdf::TPDFRef<pdf::TPDFPageList> Pages;

  // The annotation whose "NM" is the case name, on any page; nullptr for none.
  pdf::TPDFCustomAnnotation* Find(const QString& name) const {
    pdf::TPDFCustomAnnotation* found = nullptr;
    // The page loop stops after a match, but the callback cannot stop ForEachAnnotation, so its
    // own check keeps the first of several equal names.
    for (int32_t i = 0; i < Pages->Count() && !found; ++i)
      Pages->GetPage(i)->ForEachAnnotation([&](pdf::TPDFCustomAnnotation* a) {
        if (!found && a->Name() == name) found = a;
      });
    return found;
  }
};

inline TOpened OpenBytes(const std::vector<uint8_t>& bytes) {
  RegisterClasses();
  TOpened o;
  o.Repository = std::make_unique<pdf::TPDFDocumentRepository>(pdf::PDFMakeSharedBytes(bytes));
  o.Repository->Open(QString());
  o.Pages = o.Repository->ReadPageList();
  return o;
}

inline TOpened OpenFixture(const std::string& name) { return OpenBytes(orvotest::ReadFileBytes(Fixtures() / name)); }

}  // namespace annottest

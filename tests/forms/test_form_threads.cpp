// Three threads on one document of the corpus's forms: one draws the pages,
// one edits the text fields through the form interface, one saves to
// memory. Every save is a file qpdf accepts, and the last one holds the
// last values written. Run under ThreadSanitizer and AddressSanitizer too.

#include "pdf/document/pdf_document.h"
#include "pdf/interactive/pdf_form.h"
#include "pdf/render/pdf_document_export.h"
#include "tests/forms/field_kind_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace pdf;

namespace {

constexpr int kRounds = 3;

std::string SaveToMemory(TPDFDocument& document) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  document.SaveToStream(&buffer, false, false);
  return bytes.toStdString();
}

class FormThreads : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(FormThreads, DrawingEditingAndSavingOneDocument) {
  ORVO_REQUIRE_CORPUS(GetParam());
  FORMTEST_REQUIRE_PIKEPDF();
  ORVO_REQUIRE_TOOL("qpdf");
  fieldtest::Register();
  auto document = TPDFDocument::Create();
  document->LoadFromFile(QString::fromStdString((orvotest::CorpusDir() / GetParam()).string()));
  TPDFForm& form = TPDFForm::Of(*document);
  std::vector<std::shared_ptr<TPDFTextField>> fields;
  for (const QString& name : form.FieldNames())
    if (std::shared_ptr<TPDFTextField> text; form.TryGetTextField(name, text)) fields.push_back(text);
  ASSERT_FALSE(fields.empty());
  TPDFPageList* pages = document->Catalog()->Pages();
  // The pages' annotations are read on this thread first, as the viewer does.
  for (int32_t p = 0; p < pages->Count(); ++p) pages->GetPage(p)->Annotations();

  std::atomic<int> running{2};
  std::thread drawer([&] {
    for (int round = 0; round < kRounds; ++round)
      for (int32_t p = 0; p < pages->Count(); ++p) {
        TPDFPage* page = pages->GetPage(p);
        TPDFRenderImage image;
        page->LockAndExecute([&] { PDFRenderPage(page, nullptr, 0.25f, TPDFRotationAngle::ra0, {160, 210}, image); });
      }
    --running;
  });
  std::thread editor([&] {
    for (int round = 0; round < kRounds; ++round)
      for (size_t i = 0; i < fields.size(); ++i)
        fields[i]->SetText(QStringLiteral("r%1 f%2").arg(round).arg(i));
    --running;
  });
  std::vector<std::string> saves;
  std::thread saver([&] {
    while (running > 0 || saves.empty()) saves.push_back(SaveToMemory(*document));
  });
  drawer.join();
  editor.join();
  saver.join();
  saves.push_back(SaveToMemory(*document));

  orvotest::TempDir temp;
  for (size_t i = 0; i < saves.size(); ++i) {
    const fs::path file = temp.Path() / ("save-" + std::to_string(i) + ".pdf");
    orvotest::WriteFileBytes(file, saves[i]);
    const auto check = orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), QString::fromStdString(file.string())});
    EXPECT_EQ(check.exitCode, 0) << "save " << i << ": " << check.out << check.err;
  }
  // The last save: each text field's value is the last one written.
  const auto values = orvotest::Run(
      formtest::kPython,
      {QStringLiteral("-c"),
       QStringLiteral("import pikepdf,sys\n"
                      "d=pikepdf.open(sys.argv[1])\n"
                      "def walk(a,n,k):\n"
                      "  for f in a:\n"
                      "    t=n+str(f.get('/T',''))\n"
                      "    if '/Kids' in f and k<20: walk(f.Kids,t+'.',k+1)\n"
                      "    elif f.get('/FT')=='/Tx' or n and '/V' in f: print(t+'='+str(f.get('/V','')))\n"
                      "walk(d.Root.AcroForm.Fields,'',0)\n"),
       QString::fromStdString((temp.Path() / ("save-" + std::to_string(saves.size() - 1) + ".pdf")).string())});
  ASSERT_EQ(values.exitCode, 0) << values.err;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string line = (fields[i]->FullName() + QStringLiteral("=r%1 f%2").arg(kRounds - 1).arg(i)).toStdString();
    EXPECT_NE(values.out.find(line + "\n"), std::string::npos) << line << " in\n" << values.out;
  }
}

INSTANTIATE_TEST_SUITE_P(CorpusForms, FormThreads,
                         ::testing::Values("sample-files/012-libreoffice-form/libreoffice-form.pdf",
                                           "qpdf/qtest/form-filled-with-atril.pdf",
                                           "qpdf/qtest/fields-two-pages.pdf"));

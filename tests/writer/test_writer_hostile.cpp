// Damaged and hostile files are saved without crashing: loops in the page
// tree, references to themselves, deep nesting, missing objects.

#include "tests/support/test_support.h"

#include "pdf/core/pdf_data_provider.h"
#include "pdf/document/pdf_cloning_context.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_writer.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

std::string Deep(int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); }

std::unique_ptr<pdf::TPDFDocumentRepository> LoadText(const std::string& text) {
  auto repository = std::make_unique<pdf::TPDFDocumentRepository>(
      pdf::PDFMakeSharedBytes(std::vector<uint8_t>(text.begin(), text.end())));
  repository->Open();
  return repository;
}

TEST(WriterHostile, DamagedFilesSaveOrFailCleanly) {
  pdf::PDFRegisterDocumentClasses();
  const std::string head = "%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n";
  const std::string cases[] = {
      // a page tree whose node is its own kid
      head + "2 0 obj\n<</Type/Pages/Kids[2 0 R 3 0 R]/Count 2>>\nendobj\n3 0 obj\n<</Type/Page/Parent 2 0 R>>\nendobj\n",
      // a page whose parent chain loops and which refers to missing objects
      head + "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1/Parent 2 0 R>>\nendobj\n"
             "3 0 obj\n<</Type/Page/Parent 2 0 R/Annots[9 0 R 3 0 R]/X 99 0 R>>\nendobj\n",
      // deep nesting in a page entry
      head + "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n3 0 obj\n<</Type/Page/Parent 2 0 R/Deep " +
          Deep(5000) + ">>\nendobj\n",
      // a stream whose Length is itself
      head + "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n3 0 obj\n<</Type/Page/Parent 2 0 R/Contents 4 0 R>>\nendobj\n"
             "4 0 obj\n<</Length 4 0 R>>stream\nabc\nendstream\nendobj\n",
      // no catalog at all
      std::string("%PDF-1.4\n1 0 obj\n(x)\nendobj\n"),
  };
  for (const std::string& text : cases) {
    std::unique_ptr<pdf::TPDFDocumentRepository> repository;
    try {
      repository = LoadText(text + "trailer\n<</Root 1 0 R>>\n%%EOF\n");
    } catch (const pdf::EPDFException&) {
      continue;
    }
    for (const bool objectStreams : {false, true}) {
      QBuffer buffer;
      buffer.open(QIODevice::WriteOnly);
      pdf::TPDFSaveOptions options;
      options.ObjectStreams = objectStreams;
      try {
        pdf::TPDFDocumentWriter::SaveToStream(*repository, nullptr, &buffer, options);
      } catch (const pdf::EPDFException&) {
      }
      // What was written reads back.
      if (buffer.size() > 0) {
        const std::string bytes = buffer.data().toStdString();
        EXPECT_NO_THROW(LoadText(bytes));
      }
    }
    // Copying its pages into itself fails cleanly or works.
    auto pages = repository->ReadPageList();
    std::vector<int32_t> all;
    for (int32_t i = 0; i < pages->Count(); ++i) all.push_back(i);
    all.push_back(pages->Count());  // one index too many: nothing is copied
    const int32_t before = repository->MaxObjectNumber();
    const int32_t count = pages->Count();
    EXPECT_THROW(pdf::TPDFCloningContext::Clone(*repository, *pages, *repository, *pages, all, 0, true),
                 pdf::EPDFException);
    EXPECT_EQ(repository->MaxObjectNumber(), before);
    EXPECT_EQ(pages->Count(), count);
  }
}

}  // namespace

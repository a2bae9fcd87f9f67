// Appearances built on a drawing thread while the main thread saves the
// document: the builders take the annotation's read lock and then the
// repository's, the writer the same locks in the same order, so each save
// sees every appearance whole (drawn or not yet) and the last one all of
// them. Run under ThreadSanitizer in CI.

#include "pdf/document/pdf_document_writer.h"
#include "pdf/render/pdf_document_export.h"
#include "tests/appearances/appearance_support.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <atomic>
#include <thread>

using namespace pdf;

namespace {

// Four pages of ten annotations without appearances each.
std::string Document() {
  const int pages = 4, perPage = 10;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  std::vector<std::string> annotations;
  for (int p = 0; p < pages; ++p) {
    const int page = 3 + p;
    kids += std::to_string(page) + " 0 R ";
    std::string refs;
    for (int i = 0; i < perPage; ++i) refs += std::to_string(3 + pages + p * perPage + i) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [" + refs + "] >>");
  }
  const char* kinds[] = {"/Square /IC [1 0 0]", "/Circle /C [0 0 1]", "/Text /Name /Key", "/Caret /C [0 1 0]"};
  for (int p = 0; p < pages; ++p)
    for (int i = 0; i < perPage; ++i) {
      const int x = 10 + (i % 5) * 38, y = 10 + (i / 5) * 90;
      objects.push_back("<< /Type /Annot /Subtype " + std::string(kinds[(p + i) % 4]) + " /Rect [" + std::to_string(x) +
                        " " + std::to_string(y) + " " + std::to_string(x + 30) + " " + std::to_string(y + 30) + "] >>");
    }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return appearancetest::MakePdf(objects);
}

std::string Save(const appearancetest::TOpened& doc) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  TPDFDocumentWriter::SaveToStream(*doc.Repository, doc.Pages.Get(), &buffer);
  return bytes.toStdString();
}

// The annotations of the saved file with a normal appearance stream, and
// whether each such stream holds content.
std::pair<int, bool> Appearances(const std::string& bytes) {
  const appearancetest::TOpened saved = appearancetest::Open(bytes);
  TPDFDocumentRepository& r = *saved.Repository;
  int count = 0;
  bool whole = true;
  for (int32_t p = 0; p < saved.Pages->Count(); ++p) {
    auto* annots = dynamic_cast<TPDFArray*>(r.Resolve(saved.Pages->GetPage(p)->Dictionary()->GetValue("Annots")));
    for (int32_t i = 0; annots && i < annots->Count(); ++i) {
      TPDFDictionary* a = r.ResolveDictionary(annots->GetElement(i));
      TPDFDictionary* ap = a ? r.ResolveDictionary(a->GetValue("AP")) : nullptr;
      auto* n = ap ? dynamic_cast<TPDFStream*>(r.Resolve(ap->GetValue("N"))) : nullptr;
      if (!n) continue;
      ++count;
      whole = whole && !n->UncompressData(true, &r).empty();
    }
  }
  return {count, whole};
}

}  // namespace

TEST(AppearanceThreads, DrawingBuildsWhileTheDocumentIsSaved) {
  const appearancetest::TOpened doc = appearancetest::Open(Document());
  // The pages' annotations are read on this thread first, as a viewer does.
  for (int32_t p = 0; p < doc.Pages->Count(); ++p) ASSERT_EQ(doc.Pages->GetPage(p)->Annotations()->Count(), 10);
  std::atomic<bool> drawing{true};
  std::thread renderer([&] {
    for (int round = 0; round < 2; ++round)
      for (int32_t p = 0; p < doc.Pages->Count(); ++p) {
        TPDFRenderImage image;
        doc.Pages->GetPage(p)->LockAndExecute([&] {
          PDFRenderPage(doc.Pages->GetPage(p), nullptr, 1, TPDFRotationAngle::ra0, {200, 200}, image);
        });
      }
    drawing = false;
  });
  std::vector<std::string> saves;
  while (drawing || saves.empty()) saves.push_back(Save(doc));
  renderer.join();
  saves.push_back(Save(doc));
  for (const std::string& bytes : saves) {
    const auto [count, whole] = Appearances(bytes);
    EXPECT_TRUE(whole) << "an appearance was saved halfway";
    EXPECT_LE(count, 40);
  }
  EXPECT_EQ(Appearances(saves.back()).first, 40);
}

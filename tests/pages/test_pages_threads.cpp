// Threads: eight threads asking one fresh resources object for its lists
// build each list once; a page-lock try fails at once while another thread
// holds the lock.

#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_resources.h"
#include "tests/pages/page_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace pdf;

namespace {

std::string ResourcesFile() {
  std::string fonts;
  for (int i = 0; i < 50; ++i) fonts += "/F" + std::to_string(i) + " 6 0 R ";
  return pagetest::MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] >>"},
      {3, "<< /Type /Page /MediaBox [0 0 10 10] /Resources 5 0 R /Contents 7 0 R >>"},
      {5, "<< /Font << " + fonts + " >> /ColorSpace << /CS0 /DeviceRGB >> /ExtGState << /G0 << >> >> "
          "/Pattern << /P0 8 0 R >> /Shading << /Sh0 << /ShadingType 2 >> >> /XObject << /X0 8 0 R >> >>"},
      {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {7, pagetest::Stream("", "q Q")},
      {8, pagetest::Stream("/Subtype /Form /BBox [0 0 1 1]", "")},
  });
}

}  // namespace

TEST(PageThreads, EightThreadsBuildEachResourceListOnce) {
  for (int round = 0; round < 20; ++round) {
    auto repository = pagetest::Open(ResourcesFile());
    auto pages = repository->ReadPageList();
    ASSERT_EQ(pages->Count(), 1);
    TPDFResources* resources = pages->GetPage(0)->GetResources();
    ASSERT_NE(resources, nullptr);
    ASSERT_EQ(resources->BuildCount(), 0);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    std::vector<int> counts(8 * PDFResourceCategoryCount);
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        ++ready;
        while (ready.load() < 8) std::this_thread::yield();
        for (int c = 0; c < PDFResourceCategoryCount; ++c) {
          const int category = (c + t) % PDFResourceCategoryCount;
          counts[size_t(t * PDFResourceCategoryCount + category)] =
              resources->GetList(static_cast<TPDFResourceCategory>(category)).Count();
        }
        (void)pages->GetPage(0)->JoinedContent();
      });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(resources->BuildCount(), PDFResourceCategoryCount);
    for (int t = 0; t < 8; ++t) {
      EXPECT_EQ(counts[size_t(t * PDFResourceCategoryCount + 1)], 50);
      EXPECT_EQ(counts[size_t(t * PDFResourceCategoryCount + 5)], 1);
    }
  }
}

TEST(PageThreads, LockTryFailsAtOnceWhileAnotherThreadHoldsIt) {
  auto repository = pagetest::Open(ResourcesFile());
  auto pages = repository->ReadPageList();
  TPDFPage* page = pages->GetPage(0);
  std::promise<void> held, release;
  std::shared_future<void> releaseFuture = release.get_future().share();
  std::thread holder([&] {
    page->LockAndExecute([&] {
      held.set_value();
      releaseFuture.wait();
    });
  });
  held.get_future().wait();
  EXPECT_TRUE(page->Locked());
  bool ran = false;
  EXPECT_FALSE(page->LockAndExecute([&] { ran = true; }, true));
  EXPECT_FALSE(ran);
  // A recognition that finds the page busy is not cached.
  auto busy = page->RecognizeContent([](TPDFPage*) { return std::make_shared<TPDFRecognizedContent>(); }, false);
  EXPECT_EQ(busy, nullptr);
  EXPECT_EQ(page->RecognizedContent(), nullptr);
  release.set_value();
  holder.join();
  EXPECT_TRUE(page->LockAndExecute([&] { ran = true; }, true));
  EXPECT_TRUE(ran);
  // Re-entry on the same thread, and a waiting recognition that is cached.
  EXPECT_TRUE(page->LockAndExecute([&] { EXPECT_TRUE(page->LockAndExecute(nullptr, true)); }));
  auto made = page->RecognizeContent([](TPDFPage*) { return std::make_shared<TPDFRecognizedContent>(); }, true);
  EXPECT_NE(made, nullptr);
  EXPECT_EQ(page->RecognizedContent(), made);
}

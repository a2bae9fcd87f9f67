// Threads: eight threads asking one fresh resources object for its lists
// build each list once; fonts added to a resources object while other
// threads build and search its lists; a page-lock try fails at once while
// another thread holds the lock.

#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/text/pdf_font_cache.h"
#include "tests/pages/page_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <string>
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

// One thread enters fonts into the page's resources while two others read
// them again and again, one through the font list, one as a content
// stream's "Tf" looks its font up: every font ends up under a name of its
// own and the font read first is found all along.
TEST(PageThreads, FontsAddedWhileOtherThreadsReadTheResources) {
  std::map<int, std::string> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] >>"},
      {3, "<< /Type /Page /MediaBox [0 0 10 10] /Resources 5 0 R >>"},
      {5, "<< /Font << /F0 6 0 R >> >>"},
      {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
  constexpr int kAdded = 40;
  for (int i = 0; i < kAdded; ++i) objects[10 + i] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
  auto repository = pagetest::Open(pagetest::MakePdf(objects));
  auto pages = repository->ReadPageList();
  TPDFResources* resources = pages->GetPage(0)->GetResources();
  ASSERT_NE(resources, nullptr);
  std::vector<TPDFReaderDictionary*> fonts;
  for (int i = 0; i < kAdded; ++i) {
    TPDFReaderDictionary* font = nullptr;
    ASSERT_TRUE(repository->TryGetDictionary(10 + i, font));
    fonts.push_back(font);
  }
  std::atomic<bool> adding{true};
  std::atomic<int> shortLists{0};
  const auto reader = [&] {
    int last = 0;
    while (adding) {
      const int count = resources->Fonts().Count();
      if (count < last || resources->GetFont("F0") == nullptr) ++shortLists;
      last = count;
    }
  };
  const auto lookUp = [&] {
    while (adding)
      if (!PDFGetResourceFont(repository.get(), resources->Dictionary(), "F0")) ++shortLists;
  };
  std::thread first(reader), second(lookUp);
  std::vector<std::string> names;
  for (TPDFReaderDictionary* font : fonts) names.push_back(resources->AddFont(font));
  adding = false;
  first.join();
  second.join();
  EXPECT_EQ(shortLists.load(), 0);
  EXPECT_EQ(resources->Fonts().Count(), kAdded + 1);
  for (int i = 0; i < kAdded; ++i) {
    EXPECT_EQ(names[size_t(i)], "FNT" + std::to_string(i + 1));
    EXPECT_EQ(resources->GetFont(names[size_t(i)]), fonts[size_t(i)]);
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

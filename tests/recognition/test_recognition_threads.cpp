// One page recognised from two threads at once: one recognition runs, the
// other thread waits for it and both read the same content. Fonts prepared
// by one thread while another destroys them (the font storage's listener
// list) also run under ThreadSanitizer here.

#include "pdf/text/pdf_font_registration.h"
#include "pdf/text/pdf_recognized_text.h"
#include "tests/recognition/recognition_fixtures.h"
#include "tests/render_text/font_storage_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace pdf;

TEST(RecognitionThreads, OnePageFromTwoThreads) {
  recognitiontest::RegisterEngine();
  std::string content;
  for (int i = 0; i < 60; ++i)
    content += "BT /F1 10 Tf 72 " + std::to_string(760 - 12 * i) + " Td (line " + std::to_string(i) +
               " of words to recognise) Tj ET q 10 0 0 10 500 " + std::to_string(760 - 12 * i) + " cm /Im1 Do Q\n";
  for (int round = 0; round < 4; ++round) {
    recognitiontest::TDocument doc(recognitiontest::TextPdf({{content}, {content}}));
    std::shared_ptr<TPDFRecognizedContent> results[2];
    QString texts[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
      threads[t] = std::thread([&, t] {
        results[t] = PDFGetRecognizedContent(doc.Page(0), true);
        if (results[t]) texts[t] = results[t]->Text();
      });
    for (auto& th : threads) th.join();
    ASSERT_TRUE(results[0] && results[1]);
    EXPECT_EQ(results[0].get(), results[1].get());
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_EQ(results[0]->Words().size(), 60u * 6);
    EXPECT_EQ(results[0]->Images().Count(), 60);
    // Two different pages of one document (shared fonts and images) at once.
    std::thread other([&] { PDFGetRecognizedContent(doc.Page(1), true); });
    auto again = PDFGetRecognizedContent(doc.Page(0), true);
    other.join();
    EXPECT_EQ(again.get(), results[0].get());
  }
}

TEST(FontStorageThreads, FontsGoWhileAnotherThreadPreparesOthers) {
  // One document's prepared fonts go (their listener lists are taken) while
  // another thread prepares the fonts of a second document, which pushes
  // the first ones out of the storage (and off their listener lists).
  fontstoragetest::RegisterEngine();
  const int n = TPDFFontDataStorage::Capacity;
  for (int round = 0; round < 20; ++round) {
    auto first = pagetest::Open(fontstoragetest::FontsPdf(n, false));
    auto firstFonts = fontstoragetest::Fonts(*first, n);
    for (auto& font : firstFonts) TPDFFontDataStorage::Instance().Add(*font);
    auto second = pagetest::Open(fontstoragetest::FontsPdf(n, false));
    auto secondFonts = fontstoragetest::Fonts(*second, n);
    std::atomic<bool> go{false};
    std::thread preparer([&] {
      go = true;
      for (auto& font : secondFonts) TPDFFontDataStorage::Instance().Add(*font);
    });
    while (!go) std::this_thread::yield();
    firstFonts.clear();
    first.reset();
    preparer.join();
    EXPECT_EQ(TPDFFontDataStorage::Instance().Count(), n);
    secondFonts.clear();
    second.reset();
    EXPECT_EQ(TPDFFontDataStorage::Instance().Count(), 0);
  }
}

}  // namespace

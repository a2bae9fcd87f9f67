// One page recognised from two threads at once: one recognition runs, the
// other thread waits for it and both read the same content.

#include "pdf/text/pdf_recognized_text.h"
#include "tests/recognition/recognition_fixtures.h"

#include <gtest/gtest.h>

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

}  // namespace

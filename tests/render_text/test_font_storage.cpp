// The font data storage: least recently used fonts go first, a document's
// Clear leaves the fonts of other documents, destroyed fonts are
// forgotten; the document font cache makes a font written directly in the
// resources once.

#include "pdf/text/pdf_font_registration.h"
#include "pdf/text/pdf_fonts.h"
#include "tests/render_text/font_storage_fixtures.h"

#include <gtest/gtest.h>

#include <set>

using namespace pdf;
using namespace fontstoragetest;

namespace {

class FontStorage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterEngine(); }
  void SetUp() override { TPDFFontDataStorage::Instance().Clear(); }
  void TearDown() override { TPDFFontDataStorage::Instance().Clear(); }
};

TEST_F(FontStorage, LeastRecentlyUsedFontsGoFirst) {
  const int n = TPDFFontDataStorage::Capacity + 3;
  auto repository = pagetest::Open(FontsPdf(n, false));
  auto fonts = Fonts(*repository, n);
  ASSERT_EQ(int(fonts.size()), n);
  TPDFFontDataStorage& storage = TPDFFontDataStorage::Instance();
  for (int i = 0; i < TPDFFontDataStorage::Capacity; ++i) {
    ASSERT_TRUE(fonts[size_t(i)]) << i;
    storage.Add(*fonts[size_t(i)]);
  }
  EXPECT_EQ(storage.Count(), TPDFFontDataStorage::Capacity);
  // Font 0 drawn again just before more fonts come: fonts 1, 2, 3 go instead.
  const auto first = storage.Add(*fonts[0]);
  for (int i = TPDFFontDataStorage::Capacity; i < n; ++i) storage.Add(*fonts[size_t(i)]);
  EXPECT_EQ(storage.Count(), TPDFFontDataStorage::Capacity);
  EXPECT_TRUE(storage.Contains(fonts[0].Get()));
  EXPECT_EQ(storage.Add(*fonts[0]), first);  // kept, not prepared again
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(storage.Contains(fonts[size_t(i)].Get())) << i;
  for (int i = 4; i < n; ++i) EXPECT_TRUE(storage.Contains(fonts[size_t(i)].Get())) << i;
}

TEST_F(FontStorage, ClearOfOneDocumentLeavesTheOthers) {
  auto one = pagetest::Open(FontsPdf(3, false));
  auto other = pagetest::Open(FontsPdf(3, false));
  auto oneFonts = Fonts(*one, 3), otherFonts = Fonts(*other, 3);
  TPDFFontDataStorage& storage = TPDFFontDataStorage::Instance();
  for (auto& f : oneFonts) storage.Add(*f);
  for (auto& f : otherFonts) storage.Add(*f);
  EXPECT_EQ(storage.Count(), 6);
  storage.Clear(one.get());
  EXPECT_EQ(storage.Count(), 3);
  for (auto& f : oneFonts) EXPECT_FALSE(storage.Contains(f.Get()));
  for (auto& f : otherFonts) EXPECT_TRUE(storage.Contains(f.Get()));
  // A font that goes is forgotten by itself.
  otherFonts.clear();
  other.reset();
  EXPECT_EQ(storage.Count(), 0);
}

TEST_F(FontStorage, DirectFontDictionariesAreMadeOnce) {
  for (const bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct" : "indirect");
    auto repository = pagetest::Open(FontsPdf(2, direct));
    auto first = Fonts(*repository, 2), again = Fonts(*repository, 2);
    ASSERT_TRUE(first[0] && first[1]);
    EXPECT_EQ(first[0].Get(), again[0].Get());
    EXPECT_EQ(first[1].Get(), again[1].Get());
    EXPECT_NE(first[0].Get(), first[1].Get());
    // A page selecting the font over and over holds one font object.
    std::string content = "BT ";
    for (int i = 0; i < 200; ++i) content += "/F" + std::to_string(i % 2) + " 12 Tf (a) Tj ";
    auto page = pagetest::Open(FontsPdf(2, direct, content + "ET"));
    auto pages = page->ReadPageList();
    TPDFPageData* data = pages->GetPage(0)->Data();
    ASSERT_TRUE(data);
    const TPDFCommandList* commands = data->Commands(pages->GetPage(0)->GetResources());
    ASSERT_TRUE(commands);
    std::set<const TPDFReferencedObject*> seen;
    for (const auto& command : *commands)
      if (auto* tf = dynamic_cast<const IPDFTextFontCommand*>(command.Get())) seen.insert(tf->Font());
    EXPECT_EQ(seen.size(), 2u);
  }
}

}  // namespace

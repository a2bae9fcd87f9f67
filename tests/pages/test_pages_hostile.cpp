// Hostile page trees and images: loops, a page twice, missing "Type", a
// 10,000-deep chain; they open (or fail cleanly) in bounded time.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_xobject.h"
#include "tests/pages/page_fixtures.h"

#include <gtest/gtest.h>

using namespace pdf;
using pagetest::MakePdf;
using pagetest::Open;

namespace {

// Opens the written file, reads its page tree and then asks each page for its box and its joined
// content. Those reads matter as much as the count: page data is read on first use, so a tree that
// counts well could still fail in a page. An exception from any of them fails the calling test.
int PageCount(const std::map<int, std::string>& objects) {
  auto repository = Open(MakePdf(objects));
  auto pages = repository->ReadPageList();
  for (int i = 0; i < pages->Count(); ++i) {
    (void)pages->GetPage(i)->Bounds();
    (void)pages->GetPage(i)->JoinedContent();
  }
  return pages->Count();
}

}  // namespace

TEST(HostilePageTrees, OpenCleanly) {
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  const std::string page = "<< /Type /Page /MediaBox [0 0 10 10] /Contents 9 0 R >>";
  // Pages is the count the reader settles on. In the self loop, node 2 lists itself and page 3:
  // the way back adds nothing, so 1. In the two-node loop, node 2 goes to node 4, whose way back
  // to 2 adds nothing but whose page 3 counts, and then node 2 names page 3 itself, so 2. A
  // number, a null, a name or a missing object among the kids adds no page.
  struct TCase {
    const char* Name;
    std::map<int, std::string> Objects;
    int Pages;
  } cases[] = {
      {"self loop", {{1, catalog}, {2, "<< /Type /Pages /Kids [2 0 R 3 0 R] >>"}, {3, page}}, 1},
      {"two-node loop",
       {{1, catalog}, {2, "<< /Type /Pages /Kids [4 0 R 3 0 R] >>"}, {3, page}, {4, "<< /Type /Pages /Kids [2 0 R 3 0 R] >>"}},
       2},
      // A page reached twice is listed twice, as qpdf and poppler count it.
      {"page twice", {{1, catalog}, {2, "<< /Type /Pages /Kids [3 0 R 3 0 R] >>"}, {3, page}}, 2},
      {"no Type anywhere", {{1, catalog}, {2, "<< /Kids [4 0 R] >>"}, {4, "<< /Kids [3 0 R] >>"}, {3, "<< >>"}}, 1},
      {"kids of numbers and nulls", {{1, catalog}, {2, "<< /Type /Pages /Kids [1 null /X 99 0 R 3 0 R] >>"}, {3, page}}, 1},
      {"no Pages", {{1, "<< /Type /Catalog >>"}}, 0},
      {"Pages not a dictionary", {{1, "<< /Type /Catalog /Pages 5 >>"}}, 0},
      {"contents naming the page", {{1, catalog}, {2, "<< /Type /Pages /Kids [3 0 R] >>"},
                                    {3, "<< /Type /Page /Contents [3 0 R 2 0 R 3 0 R] >>"}}, 1},
      {"rotate and boxes of garbage", {{1, catalog}, {2, "<< /Type /Pages /Kids [3 0 R] >>"},
                                       {3, "<< /Type /Page /MediaBox [0 0 /a (b)] /CropBox 7 /Rotate (x) /UserUnit -3 >>"}},
       1},
  };
  for (const TCase& c : cases) {
    std::map<int, std::string> objects = c.Objects;
    // The shared page text names object 9 as its contents, so the stream is put in here for every
    // case. The copy above is needed because the cases are walked as const.
    objects.emplace(9, pagetest::Stream("", "q Q"));
    EXPECT_EQ(PageCount(objects), c.Pages) << c.Name;
  }
}

TEST(HostilePageTrees, TenThousandLevelsDeep) {
  std::map<int, std::string> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
  const int depth = 10000;
  // Node n has one kid, n + 1: node 2 names 3, and the last node, 10001, names the page, object
  // 10002. The page is sound, so a count of 0 comes from the depth alone.
  for (int n = 2; n < 2 + depth; ++n) objects[n] = "<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] >>";
  objects[2 + depth] = "<< /Type /Page /MediaBox [0 0 10 10] >>";
  auto repository = Open(MakePdf(objects));
  auto pages = repository->ReadPageList();
  // Below the depth bound nothing is read; the tree reading ends cleanly.
  EXPECT_EQ(pages->Count(), 0);
}

TEST(HostilePageTrees, PageLetterShowsWhenBoxesAreGarbage) {
  auto repository = Open(MakePdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                  {2, "<< /Type /Pages /Kids [3 0 R] >>"},
                                  {3, "<< /Type /Page /MediaBox [5 5 5 5] /Rotate 1e30 >>"}}));
  auto pages = repository->ReadPageList();
  ASSERT_EQ(pages->Count(), 1);
  // A media box of no area counts as no box, so Bounds falls back to US Letter, 612 points wide.
  EXPECT_FLOAT_EQ(pages->GetPage(0)->Bounds().Right, 612);
  // 1e30 fits no integer type, so the test asks for a normalized angle within 0..359 and leaves
  // open which one it is.
  EXPECT_GE(pages->GetPage(0)->NormalizedRotation(), 0);
  EXPECT_LT(pages->GetPage(0)->NormalizedRotation(), 360);
}

// One page named a million times and more in "Kids" (a 7 MB file): every
// naming is a page, as qpdf and mutool count them, but at most MaxPages;
// the reading stops there with a message.
TEST(HostilePageTrees, OnePageNamedPastThePageBound) {
  const int32_t bound = TPDFLimits::Default().MaxPages;
  std::string kids;
  // Each entry "3 0 R " is six characters, so seven for each is room enough and the string does
  // not grow again in the loop. The cast comes before the multiplication, which is then done in
  // size_t.
  kids.reserve(size_t(bound + 10) * 7);
  for (int32_t i = 0; i < bound + 10; ++i) kids += "3 0 R ";
  auto repository = Open(MakePdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                  {2, "<< /Type /Pages /Kids [" + kids + "] /MediaBox [0 0 10 10] >>"},
                                  {3, "<< /Type /Page /Parent 2 0 R >>"}}));
  auto pages = repository->ReadPageList();
  EXPECT_EQ(pages->Count(), bound);
  // The list is cut at the end: the last page kept is still a naming of object 3.
  EXPECT_EQ(pages->GetPage(bound - 1)->Number(), 3);
  const QStringList messages = repository->Messages();
  ASSERT_FALSE(messages.isEmpty());
  // The number is spelled out here while bound comes from the limits, so a change of the default
  // MaxPages has to be checked against this text too.
  EXPECT_TRUE(messages.last().startsWith(QStringLiteral("The page tree names more than 1000000 pages")))
      << messages.last().toStdString();
  // Below the bound nothing is said.
  auto small = Open(MakePdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                             {2, "<< /Type /Pages /Kids [3 0 R 3 0 R 3 0 R] /MediaBox [0 0 10 10] >>"},
                             {3, "<< /Type /Page /Parent 2 0 R >>"}}));
  EXPECT_EQ(small->ReadPageList()->Count(), 3) << "a page named again stays a page";
  EXPECT_TRUE(small->Messages().isEmpty());
}

// Hostile text-markup and path annotations draw in bounded work: a million
// quadrilaterals, a cloudy polygon of a million vertices, line endings of
// width 1e30; the appearances stay small and nothing crashes.

#include "tests/annotations/markup_path_fixtures.h"

#include "pdf/document/pdf_path_annotation.h"
#include "pdf/document/pdf_text_markup_annotation.h"
#include "pdf/interactive/pdf_path_appearance_builder.h"
#include "pdf/interactive/pdf_text_markup_appearance_builder.h"

using namespace pdf;
using annottest::OpenMarkupPathFixture;
using annottest::Redraw;
using annottest::TOpened;

// At most PDFMaximumMarkupQuadrilaterals are drawn, of every kind.
TEST(MarkupPathHostile, AMillionQuadrilaterals) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  const TOpened doc = OpenMarkupPathFixture("cases.pdf");
  TPDFQuadrilateralArray quads(1000000,
                               TPDFQuadrilateral::Create(TPointF(0, 20), TPointF(100, 20), TPointF(0, 8), TPointF(100, 8)));
  for (const char* name : {"underline", "squiggly", "highlight"}) {
    auto* a = dynamic_cast<TPDFTextMarkupAnnotation*>(doc.Find(QString::fromLatin1(name)));
    ASSERT_TRUE(a) << name;
    a->SetQuadArray(quads);
    const std::string content = Redraw(a);
    // Underline: one "l" per quadrilateral drawn; squiggly: one "Do" each.
    size_t marks = 0;
    for (size_t at = content.find(name[0] == 's' ? " Do" : " l"); at != std::string::npos;
         at = content.find(name[0] == 's' ? " Do" : " l", at + 1))
      ++marks;
    if (name[0] == 'h')
      EXPECT_EQ(marks, 0u) << name;  // the fills are in the group form
    else
      EXPECT_EQ(marks, PDFMaximumMarkupQuadrilaterals) << name;
    EXPECT_LT(content.size(), 64u * PDFMaximumMarkupQuadrilaterals) << name;
  }
}

// Far more bumps than the bound: straight edges, one segment per vertex.
TEST(MarkupPathHostile, ACloudyPolygonOfAMillionVertices) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  const TOpened doc = OpenMarkupPathFixture("cases.pdf");
  auto* polygon = dynamic_cast<TPDFPolygonAnnotation*>(doc.Find(QStringLiteral("cloudy")));
  ASSERT_TRUE(polygon);
  TPointsF vertices;
  vertices.reserve(1000000);
  for (int i = 0; i < 1000000; ++i) vertices.emplace_back(float(i % 1000) * 7, float(i / 1000) * 7);
  polygon->SetVertices(vertices);
  const std::string content = Redraw(polygon);
  EXPECT_EQ(content.find(" c "), std::string::npos);
  EXPECT_LT(content.size(), 40u * vertices.size());
  // A few long edges whose bumps together pass the bound draw straight too.
  polygon->SetVertices({TPointF(0, 0), TPointF(1e30f, 0), TPointF(1e30f, 1e30f)});
  EXPECT_EQ(Redraw(polygon).find(" c "), std::string::npos);
}

// Endings of width 1e30: drawn from their point tables, the Rect grown to
// match; no endless work, no crash.
TEST(MarkupPathHostile, LineEndingsOfWidth1e30) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  const TOpened doc = OpenMarkupPathFixture("cases.pdf");
  TPDFCustomAnnotation* line = doc.Find(QStringLiteral("wide"));
  ASSERT_TRUE(line && line->BorderStyle());
  // The file's 1e30 reads as the largest integer; in memory it is 1e30 itself.
  line->BorderStyle()->SetWidth(1e30f);
  const std::string content = Redraw(line);
  EXPECT_NE(content.find(" S"), std::string::npos);
  EXPECT_LT(content.size(), 4096u);
  const TPDFRectangle r = line->Rect();
  EXPECT_TRUE(std::isfinite(r.Left()) && std::isfinite(r.Right()));
  EXPECT_GT(r.Width(), 1e29f);
}

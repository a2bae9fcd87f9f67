// Appearances of text markup (underline, strike-out, squiggly, highlight)
// and of path annotations (lines and polylines with their endings,
// polygons straight and cloudy): the content each draws for the edge cases
// of tests/oracles/markup_path_fixtures.py, the Rect a path builder writes,
// and the pictures of `pdfprobe appearances` against mutool's and
// poppler's own appearances of the same annotations.

#include "tests/annotations/markup_path_fixtures.h"

#include "pdf/document/pdf_path_annotation.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/document/pdf_writer_helper.h"
#include "pdf/document/pdf_text_markup_annotation.h"
#include "pdf/interactive/pdf_path_appearance_builder.h"
#include "pdf/interactive/pdf_text_markup_appearance_builder.h"

#include <QLocale>

#include <charconv>
#include <clocale>
#include <cmath>
#include <map>
#include <sstream>

using namespace pdf;
using annottest::OpenMarkupPathFixture;
using annottest::Redraw;
using annottest::TOpened;

namespace {

// The operands and operators of content text, numbers compared within 1e-4.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::istringstream in(text);
  for (std::string t; in >> t;) tokens.push_back(t);
  return tokens;
}

bool SameContent(const std::string& a, const std::string& b) {
  const auto x = Tokens(a), y = Tokens(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] == y[i]) continue;
    // Read without the locale (the tests run under de_DE too).
    double u = 0, v = 0;
    const auto r1 = std::from_chars(x[i].data(), x[i].data() + x[i].size(), u);
    const auto r2 = std::from_chars(y[i].data(), y[i].data() + y[i].size(), v);
    if (r1.ec != std::errc() || r2.ec != std::errc() || r1.ptr != x[i].data() + x[i].size() ||
        r2.ptr != y[i].data() + y[i].size() || std::fabs(u - v) > 1e-4)
      return false;
  }
  return true;
}

size_t Count(const std::string& text, const std::string& token) {
  size_t n = 0;
  for (const std::string& t : Tokens(text)) n += t == token;
  return n;
}

std::string Written(const TPDFBase* value) {
  std::string out;
  TPDFValueSerializer serializer(out, [](int32_t n) { return n; }, 64);
  serializer.WriteValue(value);
  return out;
}

std::array<float, 4> RectOf(TPDFCustomAnnotation* a) {
  const TPDFRectangle r = a->Rect();
  return {r.Left(), r.Bottom(), r.Right(), r.Top()};
}

}  // namespace

// Each case's whole content (numbers within 1e-4).
TEST(MarkupPathAppearances, ContentOfTheEdgeCases) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  const TOpened doc = OpenMarkupPathFixture("cases.pdf");
  struct TRow {
    const char* Case;
    const char* Content;
  };
  const TRow rows[] = {
      // Width min(12, 12) / 15, at 5/36 and 31/72 of the height; no "cm" at (0, 0).
      {"underline", "q 0 0 1 RG 0.8 w 0 9.666667 m 100 9.666667 l S Q"},
      {"strikeout", "q 0.8 w 0 13.166667 m 100 13.166667 l S Q"},
      // Rect at (50, 50): page space moved onto the form's.
      {"underline-moved", "q 1 0 0 1 -50 -50 cm 0.8 w 50 59.666667 m 150 59.666667 l S Q"},
      // S (b = 0.3, a = 1/6) × R (0°) × T (0, 8 + 1.285·a).
      {"squiggly", "q q 0.3 0 0 0.166667 0 8.214167 cm/O1 Do Q Q"},
      // Twelve numbers and a quadrilateral without height draw nothing.
      {"twelve", ""},
      {"flat", ""},
      // The line and its finish ending, open, moved by the width 1.
      {"line", "1 w 10 10 m 110 10 l S 102 14 m 109 10 l 102 6 l S"},
      // A circle ending where the points coincide draws nothing.
      {"coincident", "1 w 10 10 m 10 10 l S"},
      {"polygon", "1 w 0 0 m 100 0 l 100 50 l h S"},
      {"polygon-filled", "1 w 0 1 0 rg 0 0 m 100 0 l 100 50 l h B"},
      // Intensity 1: r = 5, an edge of 12 takes n = 3 and two bumps; the
      // outline runs counter-clockwise, so the bumps stand to its right.
      {"cloudy", "1 w 0 0 m 0 -5 5 -5 5 0 c 5 -5 10 -5 10 0 c 17 0 17 5 12 5 c 17 5 17 10 12 10 c "
                 "12 17 7 17 7 12 c 7 17 2 17 2 12 c -5 12 -5 7 0 7 c -5 7 -5 2 0 2 c h S"},
      // No intensity: straight edges.
      {"cloudy-noi", "1 w 0 0 m 12 0 l 12 12 l h S"},
      {"one-vertex", ""},
  };
  for (const TRow& row : rows) {
    TPDFCustomAnnotation* a = doc.Find(QString::fromLatin1(row.Case));
    ASSERT_TRUE(a) << row.Case;
    const std::string content = Redraw(a);
    EXPECT_TRUE(SameContent(content, row.Content)) << row.Case << ": " << content;
  }
}

// The nine endings at (150, 50) towards (50, 50), width 2: the points of
// each, its closing and its placement (square and diamond not turned).
TEST(MarkupPathAppearances, LineEndingPainters) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  const TOpened doc = OpenMarkupPathFixture("cases.pdf");
  const std::string path = "2 w [] 0 d 50 50 m 150 50 l S ";
  const std::map<std::string, std::string> rows = {
      {"Square", "142 44 m 154 44 l 154 56 l 142 56 l h S"},
      {"Circle", "q -1 0 0 -1 148 50 cm 6 0 m 6 3.313709 3.313709 6 0 6 c -3.313709 6 -6 3.313709 -6 0 c "
                 "-6 -3.313709 -3.313709 -6 0 -6 c 3.313709 -6 6 -3.313709 6 0 c h S Q"},
      {"Diamond", "148 44 m 154 50 l 148 56 l 142 50 l h S"},
      {"OpenArrow", "134 58 m 148 50 l 134 42 l S"},
      {"ClosedArrow", "134 58 m 148 50 l 134 42 l h S"},
      {"Butt", "150 56 m 150 44 l S"},
      {"ROpenArrow", "164 58 m 150 50 l 164 42 l S"},
      {"RClosedArrow", "164 58 m 150 50 l 164 42 l h S"},
      {"Slash", "159.375 65 m 140.625 35 l S"},
  };
  // The boxes: the line's grown by each ending's, then by 2 + 3.
  const std::map<std::string, std::array<float, 4>> rects = {
      {"Square", {45, 39, 159, 61}},  {"Circle", {45, 39, 159, 61}},       {"Diamond", {45, 39, 159, 61}},
      {"OpenArrow", {45, 37, 155, 63}}, {"ClosedArrow", {45, 37, 155, 63}}, {"Butt", {45, 39, 155, 61}},
      {"ROpenArrow", {45, 37, 169, 63}}, {"RClosedArrow", {45, 37, 169, 63}}, {"Slash", {45, 30, 164.375f, 70}}};
  for (const auto& [ending, drawn] : rows) {
    TPDFCustomAnnotation* a = doc.Find(QString::fromStdString("ending-" + ending));
    ASSERT_TRUE(a) << ending;
    const std::string content = Redraw(a);
    EXPECT_TRUE(SameContent(content, path + drawn)) << ending << ": " << content;
    const auto r = RectOf(a);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[size_t(i)], rects.at(ending)[size_t(i)], 1e-3) << ending << " " << i;
  }
}

// The box of what a path draws becomes its Rect: the line with its open
// arrow (10, 6, 110, 14) grown by 1 + 3; a polygon's vertices grown by 4;
// one vertex leaves Rect alone.
TEST(MarkupPathAppearances, PathBuildersWriteTheirBoxIntoRect) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  const TOpened doc = OpenMarkupPathFixture("cases.pdf");
  const std::map<std::string, std::array<float, 4>> rows = {
      {"line", {6, 2, 114, 18}},      {"polygon", {-4, -4, 104, 54}},  {"cloudy", {-9, -9, 21, 21}},
      {"cloudy-noi", {-4, -4, 16, 16}}, {"one-vertex", {0, 0, 12, 12}}, {"underline-moved", {50, 50, 150, 70}}};
  for (const auto& [name, expected] : rows) {
    TPDFCustomAnnotation* a = doc.Find(QString::fromStdString(name));
    ASSERT_TRUE(a) << name;
    Redraw(a);
    const auto r = RectOf(a);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[size_t(i)], expected[size_t(i)], 1e-4) << name << " " << i;
    // The form's box is Rect in page space, its matrix the identity.
    if (name != "underline-moved") {
      TPDFXForm* form = a->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
      ASSERT_TRUE(form);
      const TPDFRectangle box = PDFFormBoundingBox(*form);
      EXPECT_NEAR(box.Left(), expected[0], 1e-4) << name;
      EXPECT_NEAR(box.Top(), expected[3], 1e-4) << name;
      EXPECT_TRUE(form->Matrix().IsNull() || form->Matrix().IsIdentity()) << name;
    }
  }
}

// The squiggly wave: one uncoloured tiling pattern, an inner form per
// quadrilateral of box (−0.5, −0.5, c + 0.5, 12.5) with c = 100 / 0.3,
// filled in the pattern under C; the highlight's two quadrilaterals in one
// transparency group form with two fills, drawn once.
TEST(MarkupPathAppearances, SquigglyPatternAndHighlightGroup) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  const TOpened doc = OpenMarkupPathFixture("cases.pdf");
  TPDFCustomAnnotation* squiggly = doc.Find(QStringLiteral("squiggly"));
  ASSERT_TRUE(squiggly);
  Redraw(squiggly);
  TPDFXForm* form = squiggly->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  ASSERT_TRUE(form && form->OwnResources());
  const auto& xobjects = form->OwnResources()->XObjects().ItemList();
  ASSERT_EQ(xobjects.size(), 1u);
  auto* inner = dynamic_cast<TPDFXForm*>(xobjects[0].Object);
  ASSERT_TRUE(inner);
  const TPDFRectangle box = PDFFormBoundingBox(*inner);
  EXPECT_NEAR(box.Left(), -0.5, 1e-6);
  EXPECT_NEAR(box.Bottom(), -0.5, 1e-6);
  EXPECT_NEAR(box.Right(), 333.833333, 1e-3);
  EXPECT_NEAR(box.Top(), 12.5, 1e-6);
  EXPECT_NEAR(inner->Matrix().DX(), 0.5, 1e-6);
  EXPECT_NEAR(inner->Matrix().DY(), 0.5, 1e-6);
  const std::vector<uint8_t> bytes = inner->Content();
  const std::string innerContent(bytes.begin(), bytes.end());
  EXPECT_TRUE(SameContent(innerContent, "q /CS1 cs 1 0 0 /Ptrn1 scn 0 0 333.333333 12 re f Q")) << innerContent;
  ASSERT_TRUE(inner->OwnResources());
  auto* patterns = dynamic_cast<TPDFDictionary*>(inner->OwnResources()->Dictionary()->GetObject("Pattern"));
  ASSERT_TRUE(patterns);
  EXPECT_EQ(patterns->Keys().size(), 1u);
  auto* spaces = dynamic_cast<TPDFDictionary*>(inner->OwnResources()->Dictionary()->GetObject("ColorSpace"));
  ASSERT_TRUE(spaces);
  EXPECT_EQ(Written(spaces->GetObject("CS1")), "[/Pattern /DeviceRGB]");

  TPDFCustomAnnotation* highlight = doc.Find(QStringLiteral("highlight"));
  ASSERT_TRUE(highlight);
  const std::string content = Redraw(highlight);
  EXPECT_EQ(Count(content, "Do"), 1u) << content;
  form = highlight->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  const auto& groups = form->OwnResources()->XObjects().ItemList();
  ASSERT_EQ(groups.size(), 1u);
  auto* group = dynamic_cast<TPDFXForm*>(groups[0].Object);
  ASSERT_TRUE(group && group->Group());
  const std::vector<uint8_t> groupBytes = group->Content();
  const std::string groupContent(groupBytes.begin(), groupBytes.end());
  EXPECT_EQ(Count(groupContent, "f"), 2u) << groupContent;
  EXPECT_EQ(Count(groupContent, "c"), 4u) << groupContent;
  // Multiplied with the page; the short sides bulge by 0.235 of their
  // length: 12 · 0.235 = 2.82.
  const auto groupTokens = Tokens(groupContent);
  ASSERT_GE(groupTokens.size(), 2u);
  EXPECT_EQ(groupTokens[1], "gs");
  const std::string gs = groupTokens[0] + " gs";
  EXPECT_TRUE(SameContent(groupContent.substr(0, groupContent.find(" 100 8 l")),
                          gs + " 1 1 0 rg 1 0 0 1 0 0 cm 0 20 m -2.82 17.18 -2.82 10.82 0 8 c"))
      << groupContent;
  auto* states = dynamic_cast<TPDFDictionary*>(group->OwnResources()->Dictionary()->GetObject("ExtGState"));
  ASSERT_TRUE(states);
  auto* multiply = dynamic_cast<TPDFDictionary*>(states->GetObject(groupTokens[0].substr(1)));
  ASSERT_TRUE(multiply);
  EXPECT_EQ(Written(multiply->GetObject("BM")), "/Multiply");

  // Opacity 0.5: the graphics state before the strategy's "q".
  TPDFCustomAnnotation* opacity = doc.Find(QStringLiteral("opacity"));
  ASSERT_TRUE(opacity);
  const auto tokens = Tokens(Redraw(opacity));
  ASSERT_GE(tokens.size(), 3u);
  EXPECT_EQ(tokens[1], "gs");
  EXPECT_EQ(tokens[2], "q");
}

// Bumps and their radius at intensities 0, 1 and 2 on the square of side
// 12: none (straight edges), two per edge at r = 5, one per edge at r = 10.
TEST(MarkupPathAppearances, CloudyBumpsByIntensity) {
  const TPointsF square = {TPointF(0, 0), TPointF(12, 0), TPointF(12, 12), TPointF(0, 12)};
  using B = TPDFPathAnnotationAppearanceCloudyLineBuilder;
  EXPECT_EQ(B::BumpCount(square, 0), SIZE_MAX);
  EXPECT_EQ(B::BumpCount(square, 1), 8u);
  EXPECT_EQ(B::BumpCount(square, 2), 4u);
  // Past the bound: straight edges.
  const TPointsF large = {TPointF(0, 0), TPointF(30000, 0), TPointF(30000, 30000), TPointF(0, 30000)};
  EXPECT_EQ(B::BumpCount(large, 1), SIZE_MAX);
  EXPECT_EQ(B::BumpCount(large, 2), SIZE_MAX);
  EXPECT_EQ(B::BumpCount(large, 2, 12000), 11996u);

  ANNOTTEST_REQUIRE_PIKEPDF();
  const TOpened doc = OpenMarkupPathFixture("cases.pdf");
  auto* polygon = dynamic_cast<TPDFPolygonAnnotation*>(doc.Find(QStringLiteral("cloudy")));
  ASSERT_TRUE(polygon);
  for (double intensity : {0.0, 1.0, 2.0}) {
    B builder(polygon, true, intensity);
    EXPECT_DOUBLE_EQ(builder.Radius(), 5 * intensity);
    const size_t points = builder.GetPoints(TPointF(0, 0), TPointF(12, 0)).size();
    EXPECT_EQ(points, intensity == 0 ? 0u : intensity == 1 ? 6u : 3u) << intensity;
  }
  // A clockwise outline turns its bumps the other way (still outwards): the
  // orientation sum, x_i·y_(i−1) − y_i·x_(i−1), is positive for it and sets
  // the flag, which selects the left normal.
  polygon->SetVertices({TPointF(0, 0), TPointF(0, 12), TPointF(12, 12), TPointF(12, 0)});
  B clockwise(polygon, true, 1);
  EXPECT_TRUE(clockwise.CounterClockwise());
  const auto points = clockwise.GetPoints(TPointF(0, 0), TPointF(0, 12));
  ASSERT_EQ(points.size(), 6u);
  EXPECT_FLOAT_EQ(points[0].X, -5);
}

// The numbers of the content are written the same under a German locale.
TEST(MarkupPathAppearances, NumbersIgnoreTheLocale) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  const TOpened doc = OpenMarkupPathFixture("cases.pdf");
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  const QLocale qtSaved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TPDFCustomAnnotation* a = doc.Find(QStringLiteral("ending-Slash"));
  ASSERT_TRUE(a);
  const std::string content = Redraw(a);
  QLocale::setDefault(qtSaved);
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_NE(content.find("159.375 65 m 140.625 35 l S"), std::string::npos) << content;
}

namespace {

struct TAgreement {
  double Mutool = -1, Poppler = -1;
  int Ink = 0;
  // Our renderer building the appearance while it draws the stripped file.
  double Drawn = -1;
};

// `pdfprobe appearances` of the fixture, then the comparison of the pictures.
std::map<std::string, TAgreement> Agreement(const std::filesystem::path& file, const std::filesystem::path& out) {
  std::map<std::string, TAgreement> result;
  const QString in = QString::fromStdString(file.string());
  const auto built = orvotest::Run(annottest::Probe(), {QStringLiteral("appearances"), in, QString::fromStdString(out.string())});
  EXPECT_EQ(built.exitCode, 0) << built.err;
  const auto compared = orvotest::Run(annottest::kPython, {annottest::Oracle("markup_path_fixtures.py"),
                                                           QStringLiteral("compare"), in,
                                                           QString::fromStdString(out.string()), annottest::Probe()});
  EXPECT_EQ(compared.exitCode, 0) << compared.err;
  std::istringstream lines(compared.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name;
    TAgreement a;
    if (fields >> name >> a.Mutool >> a.Poppler >> a.Ink >> a.Drawn) result[name] = a;
  }
  return result;
}

}  // namespace

// Our pictures (pdftoppm of the output) against mutool's and poppler's own
// appearances of the stripped files, and against our renderer drawing the
// stripped files: the ink inside each Rect agrees, marks within 2 pixels at
// 150 dpi counting as the same.
TEST(MarkupPathPictures, AgreeWithOutsideRenderers) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  ORVO_REQUIRE_TOOL("pdftoppm");
  ORVO_REQUIRE_TOOL("mutool");
  ORVO_REQUIRE_TOOL("pdftotext");
  orvotest::TempDir temp;
  auto markup = Agreement(annottest::MarkupPathFixtures() / "markup.pdf", temp / "markup-out.pdf");
  ASSERT_EQ(markup.size(), 4u);
  for (const char* name : {"underline", "strikeout", "squiggly"}) {
    EXPECT_GT(markup[name].Ink, 0) << name;
    EXPECT_GE(markup[name].Mutool, 0.5) << name;
  }
  // Poppler draws the lines at the quadrilaterals' lower edge: no bound there.
  EXPECT_GE(markup["squiggly"].Poppler, 0.5);
  EXPECT_GE(markup["highlight"].Mutool, 0.7);
  EXPECT_GE(markup["highlight"].Poppler, 0.7);
  // Our renderer shows what pdftoppm shows of the saved appearances.
  for (const auto& [name, a] : markup) EXPECT_GE(a.Drawn, 0.8) << name;

  // The text under the marks reads as before.
  const auto before = orvotest::Run(QStringLiteral("pdftotext"),
                                    {QString::fromStdString((annottest::MarkupPathFixtures() / "markup.pdf").string()),
                                     QStringLiteral("-")});
  const auto after = orvotest::Run(QStringLiteral("pdftotext"),
                                   {QString::fromStdString((temp / "markup-out.pdf").string()), QStringLiteral("-")});
  EXPECT_EQ(before.exitCode, 0);
  EXPECT_FALSE(before.out.empty());
  EXPECT_EQ(before.out, after.out);

  auto paths = Agreement(annottest::MarkupPathFixtures() / "paths.pdf", temp / "paths-out.pdf");
  ASSERT_EQ(paths.size(), 13u);
  for (const auto& [name, a] : paths) {
    EXPECT_GT(a.Ink, 0) << name;
    EXPECT_GE(a.Drawn, name == "cloudy" ? 0.5 : 0.8) << name;
    if (name == "cloudy") continue;
    EXPECT_GE(a.Mutool, 0.7) << name;
    EXPECT_GE(a.Poppler, 0.7) << name;
  }
  // Neither draws cloudy borders: the bumps run along their straight edges.
  EXPECT_GE(paths["cloudy"].Mutool, 0.25);
  EXPECT_GE(paths["cloudy"].Poppler, 0.25);
}


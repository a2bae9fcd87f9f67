// The viewer's document state, cells and hit tests: the recognition sets of
// the options, the admission of annotations, the view-info registry along a
// class's ancestors, inward rounding, the topmost cell, locked hard changes
// and empty cells as tables with a fake page geometry; then the control
// offscreen on corpus files, its hit test at the centres of pdftotext's word
// boxes (view rotations 0 and 90), in the gap between two pages, over an
// img2pdf scan, and with the check program's options.

#include "pdf/document/pdf_annotation_types.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_widget_annotation.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_button_cells.h"
#include "pdf/viewer/folivexer_button_fading.h"
#include "pdf/viewer/folivexer_document_state.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "pdf/viewer/folivexer_painter.h"
#include "pdf/viewer/folivexer_renderer.h"
#include "pdf/viewer/folivexer_view_infos.h"
#include "tests/viewer/viewer_support.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace pdf;
using R = TPDFRecognitionObject;
using viewertest::Fixtures;
using viewertest::ShownViewer;
using viewertest::Str;

namespace {

// --- Fakes ---------------------------------------------------------------------------

class THost : public IFolivexerControllerHost {
 public:
  // Input is allowed and focusing the viewer is not, so a controller built on this host needs no
  // window and no real viewer behind it.
  bool CanControllersProcessInput() const override { return true; }
  bool CanFocusViewer() const override { return false; }
  void FocusViewer() override {}
  TPDFCustomViewer* ControlledViewer() override { return nullptr; }
  // Repaint requests are stored instead of carried out, in the order they come. The fading test
  // counts them and compares their edges, and clears the list when it wants to start from zero.
  void InvalidateClientRect(const TIRect& rect) override { Invalidated.push_back(rect); }
  std::vector<TIRect> Invalidated;
};

// The least controller the cells can work with: the base class asks for its hit test and its root
// container through the two virtual getters, and both answers are plain public members that a test
// can set and read.
class TController : public TFolivexerContainerController {
 public:
  explicit TController(IFolivexerControllerHost& host) : TFolivexerContainerController(host) {}
  TFolivexerCellHitTest* GetHitTest() override { return &HitTest; }
  TFolivexerContainerViewInfo* GetViewInfo() override { return ViewInfo; }
  TFolivexerCellHitTest HitTest;
  // Not owned, and null until a test points it at its own container. The button and caption tests
  // never set it.
  TFolivexerContainerViewInfo* ViewInfo = nullptr;
};

// Pages 600 x 800 pixels stacked with a gap of 10, page space = pixels with y up from the page's bottom.
class TGeometry : public IFolivexerPageGeometry {
 public:
  // The page count is a field, but the bounds below are computed from the index alone, without
  // checking it against this count.
  int32_t GeometryPageCount() const override { return Pages; }
  // Page 0 covers 0 to 800, page 1 covers 810 to 1610 and page 2 covers 1620 to 2420. These rows
  // decide which pages meet the client area in the tests below.
  TIRect GeometryPageBounds(int32_t i) const override { return {0, i * 810, 600, i * 810 + 800}; }
  TIRect GeometryClientBounds() const override { return Client; }
  // Turns the y axis over at the page's bottom edge. The min and max let the corners come in
  // either order, so the result has its top above its bottom. On page 0 the rectangle from y 700
  // down to 500 becomes 100 to 300 on the screen.
  TRectF PageToViewerRect(int32_t i, const TRectF& r) const override {
    const TIRect b = GeometryPageBounds(i);
    return TRectF(float(b.Left) + std::min(r.Left, r.Right), float(b.Bottom) - std::max(r.Top, r.Bottom),
                  float(b.Left) + std::max(r.Left, r.Right), float(b.Bottom) - std::min(r.Top, r.Bottom));
  }
  // The inverse of the conversion above for a single point: the viewer point (10, 1600) on page 1,
  // whose bottom is 1610, is the page point (10, 10).
  TPointF ViewerToPagePoint(int32_t i, TPointF p) const override {
    const TIRect b = GeometryPageBounds(i);
    return TPointF(p.X - float(b.Left), float(b.Bottom) - p.Y);
  }
  // No document state stands behind this geometry, so the tests that need objects on a page add
  // the cells by hand.
  TFolivexerDocumentState* GeometryDocumentState() const override { return nullptr; }
  int32_t Pages = 3;
  // 900 pixels high on purpose: it meets page 0 and page 1 but ends above page 2, which starts at
  // 1620.
  TIRect Client{0, 0, 600, 900};
};

// A document-object cell with a fixed page rectangle.
class TObjectCell : public TFolivexerDocumentObjectViewInfo {
 public:
  // The cell stands for no document object (a null one is passed on); its place comes from the
  // fixed rectangle and its identity from the number the test gives it.
  TObjectCell(TFolivexerContainerController* c, IFolivexerPageGeometry& g, int32_t page, TRectF rect, int id)
      : TFolivexerDocumentObjectViewInfo(c, g, nullptr, page), Rect(rect), Id(id) {}
  uint64_t GetHitCode() const override { return TFolivexerHitCode::Image; }
  // In page space, with y up, so the larger y is the top. The base class takes it through the
  // geometry to get the cell's bounds on the screen.
  TRectF GetPageRect() const override { return Rect; }
  // Paints nothing and counts instead, which lets a test tell a skipped draw from one that
  // happened without looking at pixels.
  void DrawContent(QPainter&) override { ++Drawn; }
  TRectF Rect;
  int Id;
  int Drawn = 0;
};

// --- Tables --------------------------------------------------------------------------

TEST(ViewerContent, RecognitionSetsOfTheOptions) {
  // The four switches are independent: each one that is on adds its own member to the set, and the
  // last row shows them adding up. Note that AllowEdit adds rmExcludeField and not a kind of
  // content of its own.
  struct TCase {
    bool Annotations, Images, Text, AllowEdit;
    TPDFRecognitionObjects Expected;
  } cases[] = {
      {true, true, true, false, {R::rmAnnotations, R::rmImages, R::rmText}},
      // The check program's options: nothing at all.
      {false, false, false, false, {}},
      {false, true, false, false, {R::rmImages}},
      {false, false, true, false, {R::rmText}},
      {true, false, false, false, {R::rmAnnotations}},
      {false, false, false, true, {R::rmExcludeField}},
      {true, true, true, true, {R::rmAnnotations, R::rmImages, R::rmText, R::rmExcludeField}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Annotations << c.Images << c.Text << c.AllowEdit);
    EXPECT_TRUE(FolivexerRecognitionObjects(c.Annotations, c.Images, c.Text, c.AllowEdit) == c.Expected);
  }
}

// The eight rows are all combinations of the three inputs. They come down to one rule: a widget is
// admitted exactly when editing is allowed, and another annotation exactly when annotations are
// switched on. Neither switch opens the door for the other kind.
TEST(ViewerContent, AnnotationsAdmittedByTheOptions) {
  struct TCase {
    bool Annotations, AllowEdit, Widget, Admitted;
  } cases[] = {
      {true, false, false, true},   {true, false, true, false},  // widgets left out
      {false, true, true, true},    {false, true, false, false},  // only widgets while editing
      {true, true, true, true},     {true, true, false, true},    {false, false, false, false},
      {false, false, true, false},
  };
  for (const TCase& c : cases) {
    // Images and text are held at true, so a row's outcome can depend on nothing but the three
    // values in it.
    const TPDFRecognitionObjects objects = FolivexerRecognitionObjects(c.Annotations, true, true, c.AllowEdit);
    EXPECT_EQ(FolivexerAdmitsAnnotation(objects, c.AllowEdit, c.Widget), c.Admitted)
        << c.Annotations << c.AllowEdit << c.Widget;
  }
}

TEST(ViewerContent, RegistryLooksUpAlongTheAncestors) {
  // The registry gives back the very pointer it was given, and the test compares addresses. The
  // infos are therefore static, so that no registered pointer outlives its target. The creators
  // are null because this test makes no cell.
  static const TFolivexerViewInfoClass markup{"Markup", nullptr}, attachment{"Attachment", nullptr},
      other{"Other", nullptr};
  TFolivexerViewInfoRegistry::Register(TPDFMarkupAnnotation::StaticClass(), &other);
  // A second registration replaces the first.
  TFolivexerViewInfoRegistry::Register(TPDFMarkupAnnotation::StaticClass(), &markup);
  // A class registered for itself is found under its own entry, whatever its ancestors have.
  TFolivexerViewInfoRegistry::Register(TPDFFileAttachmentAnnotation::StaticClass(), &attachment);
  EXPECT_EQ(TFolivexerViewInfoRegistry::Find(TPDFMarkupAnnotation::StaticClass()), &markup);
  // The text and free-text classes are not registered themselves. The lookup climbs from the class
  // asked for until it meets a registered one, here the markup class.
  EXPECT_EQ(TFolivexerViewInfoRegistry::Find(TPDFTextAnnotation::StaticClass()), &markup);
  EXPECT_EQ(TFolivexerViewInfoRegistry::Find(TPDFFreeTextAnnotation::StaticClass()), &markup);
  EXPECT_EQ(TFolivexerViewInfoRegistry::Find(TPDFFileAttachmentAnnotation::StaticClass()), &attachment);
  // When the climb ends without a registered ancestor the answer is null and not some default
  // entry. A null class, tested below, gives the same answer.
  EXPECT_EQ(TFolivexerViewInfoRegistry::Find(TPDFWidgetAnnotation::StaticClass()), nullptr);
  EXPECT_EQ(TFolivexerViewInfoRegistry::Find(TPDFCustomAnnotation::StaticClass()), nullptr);
  EXPECT_EQ(TFolivexerViewInfoRegistry::Find(static_cast<TPDFObjectClass>(nullptr)), nullptr);
  // The registry is shared by the whole process, so the entries made here are taken out again;
  // otherwise tests running later would find these infos with their null creators.
  TFolivexerViewInfoRegistry::Unregister(TPDFMarkupAnnotation::StaticClass());
  TFolivexerViewInfoRegistry::Unregister(TPDFFileAttachmentAnnotation::StaticClass());
  EXPECT_EQ(TFolivexerViewInfoRegistry::Find(TPDFTextAnnotation::StaticClass()), nullptr);
  // The recognised image is registered by the viewer.
  FolivexerRegisterViewInfos();
  // This pointer is dereferenced on the next line, hence an assertion that ends the test instead
  // of an expectation that lets it go on.
  ASSERT_NE(TFolivexerViewInfoRegistry::Find(FolivexerRecognizedImageClass()), nullptr);
  EXPECT_STREQ(TFolivexerViewInfoRegistry::Find(FolivexerRecognizedImageClass())->Name, "TFolivexerImageViewInfo");
}

TEST(ViewerCells, BoundsAreRoundedInward) {
  // Left and top go up to the next whole pixel, right and bottom go down, so a cell never covers a
  // pixel its rectangle covers just in part. In the last row -3.5 becomes -3 and -0.25 becomes 0,
  // while 4.75 becomes 4 and 0.75 becomes 0, which leaves a rectangle with no height.
  struct TCase {
    TRectF In;
    TIRect Out;
  } cases[] = {
      {TRectF(10.5f, 10.5f, 20.5f, 20.5f), {11, 11, 20, 20}},
      {TRectF(10, 10, 20, 20), {10, 10, 20, 20}},
      {TRectF(-3.5f, -0.25f, 4.75f, 0.75f), {-3, 0, 4, 0}},
  };
  for (const TCase& c : cases) {
    const TIRect r = FolivexerRoundInward(c.In);
    EXPECT_EQ(r.Left, c.Out.Left);
    EXPECT_EQ(r.Top, c.Out.Top);
    EXPECT_EQ(r.Right, c.Out.Right);
    EXPECT_EQ(r.Bottom, c.Out.Bottom);
  }
  // Through a cell: 10.5 .. 20.5 wide on the page becomes 11 .. 20.
  THost host;
  TController controller(host);
  TGeometry geometry;
  // The vertical edges pass through the turned axis before rounding: 800 - 700.5 = 99.5 goes up to
  // 100, and 800 - 690.5 = 109.5 goes down to 109.
  TObjectCell cell(&controller, geometry, 0, TRectF(10.5f, 700.5f, 20.5f, 690.5f), 1);
  cell.Recalculate();
  EXPECT_EQ(cell.Bounds().Left, 11);
  EXPECT_EQ(cell.Bounds().Right, 20);
  EXPECT_EQ(cell.Bounds().Top, 100);
  EXPECT_EQ(cell.Bounds().Bottom, 109);
}

// Object 1 covers x 100 to 300 and y 100 to 300 on the screen, object 2 covers x 200 to 400 and y
// 150 to 350. They share the square around (250, 200), where the order in which the cells were
// added decides.
TEST(ViewerCells, TheLaterOfTwoOverlappingObjectsIsHit) {
  THost host;
  TController controller(host);
  TGeometry geometry;
  TFolivexerPagesViewInfo pages(&controller, geometry, &controller.HitTest);
  // The container, the controller and the hit test have to know each other before anything is laid
  // out or hit: the controller hands out the container, and the hit test walks it.
  controller.ViewInfo = &pages;
  controller.HitTest.SetViewInfo(&pages);
  // A hard change is what makes the page cells. A cell is made for a page that meets the client
  // area, so pages 0 and 1 get one and page 2 does not.
  pages.Calculate(TFolivexerChangeType::ctHard, {0, 0, 600, 900});
  TFolivexerPageViewInfo* page = pages.FindPageViewInfo(0);
  ASSERT_NE(page, nullptr);
  EXPECT_NE(pages.FindPageViewInfo(1), nullptr);  // meets the client area
  EXPECT_EQ(pages.FindPageViewInfo(2), nullptr);  // never in view
  // The page takes ownership of its cells. The order of these two calls is the order of drawing,
  // and with it the answer to which of the two lies on top.
  page->AddCell(std::make_unique<TObjectCell>(&controller, geometry, 0, TRectF(100, 700, 300, 500), 1));
  page->AddCell(std::make_unique<TObjectCell>(&controller, geometry, 0, TRectF(200, 650, 400, 450), 2));
  // The page already has its bounds from the layout above. Emptying them first makes the next call
  // a real change, and with it the cells added since then get laid out.
  page->SetBounds({});
  page->SetBounds(geometry.GeometryPageBounds(0));
  // The ids start at 1, so 0 can mean that no object cell was hit, be it because nothing was hit
  // or because the hit object is the page itself.
  const auto idAt = [&](TIPoint p) {
    controller.HitTest.Calculate(p);
    auto* cell = dynamic_cast<TObjectCell*>(controller.HitTest.HitObject());
    return cell ? cell->Id : 0;
  };
  EXPECT_EQ(idAt({250, 200}), 2);  // both: the later
  EXPECT_EQ(idAt({150, 200}), 1);
  EXPECT_EQ(idAt({350, 300}), 2);
  EXPECT_EQ(idAt({50, 50}), 0);
  // Reads what the last call of idAt left behind, the point (50, 50), which lies on page 0 but in
  // neither object.
  EXPECT_EQ(controller.HitTest.HitObject(), page);  // the page itself under no object
}

// The hot cell and the hit object are plain pointers into the pages container. The test follows
// both through a locked hard change, a medium one and an unlocked hard one, because the last
// destroys the cells they point to.
TEST(ViewerCells, AHardChangeRecreatesCellsUnlessLocked) {
  THost host;
  TController controller(host);
  TGeometry geometry;
  TFolivexerPagesViewInfo pages(&controller, geometry, &controller.HitTest);
  controller.ViewInfo = &pages;
  pages.Calculate(TFolivexerChangeType::ctHard, {0, 0, 600, 900});
  TFolivexerPageViewInfo* page = pages.FindPageViewInfo(0);
  // Both references are set by hand, so that the expectations below have something that could be
  // left dangling.
  controller.SetHotCell(page);
  controller.HitTest.SetHitObject(page);
  {
    // The lock works by scope: while it lives a hard change leaves the cells standing, and the
    // closing brace gives the container back its usual behaviour.
    TFolivexerPagesViewInfoLock lock(&pages);
    pages.Calculate(TFolivexerChangeType::ctHard, {0, 0, 600, 900});
    EXPECT_EQ(controller.HotCell(), page);
    EXPECT_EQ(pages.FindPageViewInfo(0), page);
  }
  // A change below hard lays the existing cells out again without replacing them, so the
  // references stay good.
  pages.Calculate(TFolivexerChangeType::ctMedium, {0, 0, 600, 900});
  EXPECT_EQ(controller.HotCell(), page);
  pages.Calculate(TFolivexerChangeType::ctHard, {0, 0, 600, 900});
  // The old cells went: no reference to them stays.
  EXPECT_EQ(controller.HotCell(), nullptr);
  EXPECT_EQ(controller.HitTest.HitObject(), nullptr);
  // From here on the old pointer leads to a destroyed cell. The new cell is checked for being
  // there and not for a different address, since the allocator may hand out the same one again.
  EXPECT_NE(pages.FindPageViewInfo(0), nullptr);
  // Scrolling on: the cells follow (an offset recalculates them), page 2 gets its cell once in view.
  geometry.Client = {0, 1000, 600, 1900};
  // The client area now runs from 1000 to 1900, which meets page 1 (810 to 1610) and page 2 (1620
  // to 2420). The offset has to make the missing cell as well as move the ones that stand.
  pages.Offset(0, -1000);
  EXPECT_NE(pages.FindPageViewInfo(2), nullptr);
}

TEST(ViewerCells, EmptyCellsAreNeitherDrawnNorHit) {
  THost host;
  TController controller(host);
  TGeometry geometry;
  // Left and right are both 100. The point tested below lies exactly on that line, so the cell
  // would be hit if its edges counted without regard to its being empty.
  TObjectCell empty(&controller, geometry, 0, TRectF(100, 700, 100, 500), 1);  // no width
  TObjectCell full(&controller, geometry, 0, TRectF(100, 700, 200, 500), 2);
  empty.Recalculate();
  full.Recalculate();
  EXPECT_TRUE(empty.Bounds().IsEmpty());
  EXPECT_FALSE(empty.IsVisible());
  TFolivexerCellHitTest hit;
  // The full cell covers x 100 to 200 and y 100 to 300, so the point sits on its left edge. That
  // edge belongs to the cell.
  hit.Calculate({100, 150});
  EXPECT_FALSE(empty.CalculateHitTest(hit));
  EXPECT_TRUE(full.CalculateHitTest(hit));
  QImage image(600, 800, QImage::Format_ARGB32);
  QPainter painter(&image);
  // An ordinary draw skips a cell that is not visible, whereas the second argument further down
  // forces the draw even for an empty one.
  empty.Draw(painter);
  full.Draw(painter);
  EXPECT_EQ(empty.Drawn, 0);
  EXPECT_EQ(full.Drawn, 1);
  empty.Draw(painter, true);
  EXPECT_EQ(empty.Drawn, 1);
  // Outside the painter's clip nothing is drawn; the clip is the same after a draw.
  painter.setClipRect(QRect(400, 0, 100, 100));
  // The clip starts at x 400 and the cell ends at 200, so the draw stops before the content and
  // the counter stays where it was.
  full.Draw(painter);
  EXPECT_EQ(full.Drawn, 1);
  painter.setClipRect(QRect(0, 0, 600, 800));
  full.Draw(painter);
  EXPECT_EQ(full.Drawn, 2);
  EXPECT_EQ(painter.clipBoundingRect().toRect(), QRect(0, 0, 600, 800));
}

// --- Painter and style ---------------------------------------------------------------

TEST(ViewerPainter, ColoursOfHighlightsAndSelections) {
  QPalette palette;
  // Three different channels, so that a mix-up of red, green and blue would show in the expected
  // values. The expected numbers carry alpha in the top byte, then red, green and blue.
  palette.setColor(QPalette::Highlight, QColor(0x33, 0x66, 0x99));
  TFolivexerPainter painter(nullptr, palette);
  EXPECT_EQ(painter.HighlightBackColor(), 0x1E336699u);   // alpha 30
  EXPECT_EQ(painter.HighlightFrameColor(), 0x7F336699u);  // the selection's, alpha 127
  EXPECT_EQ(painter.SelectionBackColor(), 0x7F336699u);
  EXPECT_EQ(painter.SelectionFrameColor(), 0u);           // no frame
  // The value is 0x00010203, and it works as a marker: resolving it gives the fallback passed
  // along, while another colour comes back as it is. The opaque colour (1, 2, 3) further down is
  // 0xFF010203 and so cannot be taken for the marker.
  EXPECT_EQ(FolivexerDefaultColor, 66051u);
  EXPECT_EQ(FolivexerResolveColor(FolivexerDefaultColor, painter.HighlightBackColor()), 0x1E336699u);
  EXPECT_EQ(FolivexerResolveColor(0x80FF0000u, painter.HighlightBackColor()), 0x80FF0000u);
  EXPECT_EQ(FolivexerAlphaColor(QColor()), 0u);  // none: transparent
  EXPECT_EQ(FolivexerAlphaColor(QColor(1, 2, 3), 255), 0xFF010203u);
  // Filled and framed: a highlight gets its frame, a selection none.
  QImage image(40, 40, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the image is read; a QPainter has to be finished
    // with its device before the pixels are looked at.
    QPainter p(&image);
    // A scale of 0 adds no margin to the words, so the shape's edge stays exactly at 10, where the
    // first probe reads.
    FolivexerFillShape(p, FolivexerTextRangeShape({TRectF(10, 10, 30, 30)}, 0), {0, 0, 40, 40},
                       painter.HighlightFrameColor(), painter.HighlightBackColor());
  }
  const QColor edge = image.pixelColor(10, 20), inside = image.pixelColor(20, 20);
  // The red of the highlight is 51. At alpha 30 over white the inside comes to about 51 * 30 / 255
  // + 255 * 225 / 255 = 231. The frame at alpha 127 pulls the edge much further down, so comparing
  // the two needs no exact values.
  EXPECT_LT(edge.red(), inside.red());  // the frame at alpha 127 is darker than the fill at 30
  EXPECT_LT(inside.red(), 255);
  // Nothing outside the page's bounds.
  image.fill(Qt::white);
  {
    QPainter p(&image);
    // The page's bounds end at x 20 while the shape reaches to 30. A frame colour of 0 means no
    // frame is drawn, so the probe at x 15 sees the fill alone.
    FolivexerFillShape(p, FolivexerTextRangeShape({TRectF(10, 10, 30, 30)}, 0), {0, 0, 20, 40}, 0,
                       painter.SelectionBackColor());
  }
  EXPECT_EQ(image.pixelColor(25, 20), QColor(Qt::white));
  EXPECT_NE(image.pixelColor(15, 20), QColor(Qt::white));
}

TEST(ViewerPainter, TextRangesGrowByTheScale) {
  // Two words on one line with a gap of 10. The margin is the scale in pixels, added to each word
  // on its own: at 2.0 the whole runs from 98 to 192 and from 48 to 64, at 1.0 from 99 to 191 and
  // from 49 to 63.
  const std::vector<TRectF> words = {TRectF(100, 50, 140, 62), TRectF(150, 50, 190, 62)};
  // At 200 %: 2 pixels on every side.
  const QRectF grown = FolivexerTextRangeShape(words, 2.0).boundingRect();
  EXPECT_EQ(grown, QRectF(QPointF(98, 48), QPointF(192, 64)));
  EXPECT_EQ(FolivexerTextRangeShape(words, 1.0).boundingRect(), QRectF(QPointF(99, 49), QPointF(191, 63)));
  // With the winding rule words whose margins overlap stay filled where they meet. The odd-even
  // rule would leave a hole there.
  EXPECT_EQ(FolivexerTextRangeShape(words, 2.0).fillRule(), Qt::WindingFill);
  EXPECT_TRUE(FolivexerTextRangeShape({}, 2.0).isEmpty());
}

// The sizes grow in proportion to the scale: 42, 2 and 4 pixels at 1.0 become 63, 3 and 6 at 1.5.
// The overlay is the exception: its height is one pixel more than its width at each scale, so the
// pair goes from (4, 5) to (6, 7) and (8, 9).
TEST(ViewerPainter, TheStyleAtScaleOneAndOneAndAHalf) {
  const TFolivexerLookAndFeelStyle style;
  struct TCase {
    double Scale;
    int32_t Button, ButtonOffset, PaneOffset;
    TIPoint Overlay;
  } cases[] = {{1.0, 42, 2, 4, {4, 5}}, {1.5, 63, 3, 6, {6, 7}}, {2.0, 84, 4, 8, {8, 9}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Scale);
    EXPECT_EQ(style.NavigationPaneButtonSize(c.Scale).CX, c.Button);
    EXPECT_EQ(style.NavigationPaneButtonSize(c.Scale).CY, c.Button);
    EXPECT_EQ(style.NavigationPaneButtonContentOffsets(c.Scale).Left, c.ButtonOffset);
    EXPECT_EQ(style.NavigationPaneButtonContentOffsets(c.Scale).Bottom, c.ButtonOffset);
    EXPECT_EQ(style.NavigationPaneContentOffsets(c.Scale).Top, c.PaneOffset);
    EXPECT_EQ(style.NavigationPanePageContentOffsets(c.Scale).Right, c.PaneOffset);
    EXPECT_EQ(style.NavigationPanePageCaptionContentOffsets(c.Scale).Left, c.PaneOffset);
    EXPECT_EQ(style.NavigationPanePageToolbarContentOffsets(c.Scale).Left, c.PaneOffset);
    EXPECT_EQ(style.NavigationPaneButtonOverlay(c.Scale).X, c.Overlay.X);
    EXPECT_EQ(style.NavigationPaneButtonOverlay(c.Scale).Y, c.Overlay.Y);
    // Enlarged by the overlay only when selected or pressed.
    const TIRect r{10, 10, 52, 52};
    const TIRect hot = style.NavigationPaneButtonRect(r, TFolivexerButtonState::bsHot, c.Scale, false);
    const TIRect pressed = style.NavigationPaneButtonRect(r, TFolivexerButtonState::bsPressed, c.Scale, false);
    const TIRect selected = style.NavigationPaneButtonRect(r, TFolivexerButtonState::bsNormal, c.Scale, true);
    EXPECT_EQ(hot.Left, 10);
    EXPECT_EQ(pressed.Left, 10 - c.Overlay.X);
    EXPECT_EQ(selected.Top, 10 - c.Overlay.Y);
    EXPECT_EQ(selected.Right, 52 + c.Overlay.X);
  }
  QPalette palette;
  // The selection colour is taken from the palette's highlight role when the style is made from a
  // palette.
  palette.setColor(QPalette::Highlight, QColor(10, 20, 30));
  EXPECT_EQ(TFolivexerLookAndFeelStyle(palette).SelectionColor(), QColor(10, 20, 30));
}

TEST(ViewerPainter, FindPanelBordersFaceTheDocument) {
  using A = TFolivexerFindPanelAlignment;
  using B = TFolivexerBorders;
  // A side gets a border when it faces the document, not when it lies on the viewer's own edge. A
  // panel in the top right corner touches the top and the right, so the left and the bottom
  // remain; a centred one has three open sides, and one across the full width has one.
  const std::pair<A, uint8_t> cases[] = {
      {A::fpalTopClient, B::Bottom},          {A::fpalTopRight, B::Left | B::Bottom},
      {A::fpalTopCenter, B::Left | B::Right | B::Bottom}, {A::fpalTopLeft, B::Right | B::Bottom},
      {A::fpalBottomClient, B::Top},          {A::fpalBottomRight, B::Left | B::Top},
      {A::fpalBottomCenter, B::Left | B::Top | B::Right}, {A::fpalBottomLeft, B::Top | B::Right}};
  for (const auto& [alignment, borders] : cases) EXPECT_EQ(FolivexerFindPanelBorders(alignment), borders);
  // The frame stays only on the sides named.
  QPalette palette;
  palette.setColor(QPalette::Shadow, Qt::black);
  palette.setColor(QPalette::Window, Qt::white);
  const TFolivexerLookAndFeelStyle style(palette);
  QImage image(20, 20, QImage::Format_RGB32);
  QPainter p(&image);
  // Each probe below sits in the middle of one side, away from the corners. A corner pixel belongs
  // to two sides and would be black even if one of them were missing.
  style.DrawFindPanelBackground(p, {0, 0, 20, 20}, B::Left | B::Bottom);
  // The painter is ended by hand here because it shares its scope with the probes that read the
  // image.
  p.end();
  EXPECT_EQ(image.pixelColor(0, 10), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(10, 19), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(19, 10), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(10, 0), QColor(Qt::white));
  // The page button of the default look: only hot and pressed.
  for (auto state : {TFolivexerButtonState::bsNormal, TFolivexerButtonState::bsHot, TFolivexerButtonState::bsPressed}) {
    // A fresh white image for each state, so that paint left over from the state before cannot
    // make a normal button look drawn.
    QImage b(10, 10, QImage::Format_RGB32);
    b.fill(Qt::white);
    QPainter q(&b);
    style.DrawNavigationPanePageButton(q, {0, 0, 10, 10}, state);
    q.end();
    EXPECT_EQ(b.pixelColor(5, 5) == QColor(Qt::black), state != TFolivexerButtonState::bsNormal);
  }
}

// The page background: the selected look (the highlight colour around the
// page) only for the selected page and only while HighlightCurrentPage.
TEST(ViewerPainter, OnlyTheSelectedPageIsDrawnSelectedWhileHighlighted) {
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  auto viewer = ShownViewer({700, 900});
  // Pages below each other, so that the selected page and both its neighbours can be probed in one
  // picture of the viewport.
  viewer->OptionsView().SetPageLayout(TFolivexerPageLayout::plSinglePageContinuous);
  viewer->LoadFromFile(Str(Fixtures().Numbers));
  // The probe reads its pixels from a picture of the viewport, so pages 0 to 2 all have to be on
  // the screen at once. The small factor sees to that.
  viewer->OptionsZoom().SetZoomFactor(20);
  viewer->SetCurrentPageIndex(1);
  const QColor highlight = viewer->Painter().Style().SelectionColor();
  // Looks at the pixel just left of the page at half its height, where the selected look shows its
  // frame. The picture is taken anew on each call, so a change of the options shows up in the next
  // one.
  const auto framed = [&](int page) {
    const QImage shot = viewer->viewport()->grab().toImage();
    const TIRect b = viewer->ViewerPage(page).Bounds();
    return shot.pixelColor(b.Left - 1, (b.Top + b.Bottom) / 2) == highlight;
  };
  EXPECT_TRUE(viewer->OptionsView().HighlightCurrentPage());
  EXPECT_TRUE(framed(1));
  EXPECT_FALSE(framed(0));
  EXPECT_FALSE(framed(2));
  // The current page stays at 1 here. Only the option changes, so the frame has to vanish and come
  // back without a new selection.
  viewer->OptionsView().SetHighlightCurrentPage(false);
  EXPECT_FALSE(viewer->IsPageSelectionVisible());
  EXPECT_FALSE(framed(1));
  viewer->OptionsView().SetHighlightCurrentPage(true);
  EXPECT_TRUE(viewer->IsPageSelectionVisible());
  EXPECT_TRUE(framed(1));
}

// --- Caption and buttons -------------------------------------------------------------

TEST(ViewerButtons, GlyphsShrinkToFitAndStatesFollowTheController) {
  // A glyph is never enlarged, and it shrinks with its proportions kept. In the third row 32 by 32
  // has to fit a height of 20 and becomes 20 by 20. In the fourth 20 by 10 has to fit a width of
  // 10, becomes 10 by 5 and is centred at (40 - 5) / 2 = 17. A glyph without size gives an empty
  // rectangle at the origin.
  struct TCase {
    TIRect Content;
    TISize Glyph;
    bool Centered;
    TIRect Out;
  } cases[] = {
      {{0, 0, 40, 20}, {16, 16}, false, {0, 2, 16, 18}},   // fits: at the left, centred vertically
      {{0, 0, 40, 20}, {16, 16}, true, {12, 2, 28, 18}},   // centred both ways
      {{0, 0, 40, 20}, {32, 32}, false, {0, 0, 20, 20}},   // too tall: shrunk to 20 x 20
      {{0, 0, 10, 40}, {20, 10}, true, {0, 17, 10, 22}},   // too wide: half its size
      {{0, 0, 40, 20}, {0, 0}, true, {0, 0, 0, 0}},        // no glyph
  };
  for (const TCase& c : cases) {
    const TIRect r = FolivexerGlyphRect(c.Content, c.Glyph, c.Centered);
    EXPECT_EQ(r.Left, c.Out.Left);
    EXPECT_EQ(r.Top, c.Out.Top);
    EXPECT_EQ(r.Right, c.Out.Right);
    EXPECT_EQ(r.Bottom, c.Out.Bottom);
  }
  THost host;
  TController controller(host);
  TFolivexerPainter painter(nullptr);
  TFolivexerButtonViewInfo button(&controller, painter);
  // Without a glyph only the padding and the text's height.
  EXPECT_EQ(button.MeasureWidth(), 8);
  EXPECT_EQ(button.MeasureHeight(), 8 + QFontMetrics(QFont()).height());
  EXPECT_EQ(button.State(), TFolivexerButtonState::bsNormal);
  QImage glyph(64, 32, QImage::Format_ARGB32);
  glyph.fill(Qt::black);
  button.SetGlyph(glyph);
  EXPECT_EQ(button.MeasureWidth(), 8 + 64);
  // The content is half as wide as the glyph, so the width decides: 64 by 32 becomes 32 by 16,
  // although a height of 20 would have been there.
  button.SetBounds({0, 0, 40, 28});  // content 32 x 20: the glyph shrinks to 32 x 16
  EXPECT_EQ(button.GlyphRect().Width(), 32);
  EXPECT_EQ(button.GlyphRect().Height(), 16);
  // The caption starts 2 pixels after the glyph as drawn, that is after the shrunk one and not
  // after the picture's own width.
  EXPECT_EQ(button.CaptionRect().Left, button.GlyphRect().Right + 2);
  // The state is worked out from the controller's hot, pressed and focused cells when UpdateState
  // runs. The tests set those first and then ask for the update.
  const auto state = [&] {
    button.UpdateState();
    return button.State();
  };
  controller.SetHotCell(&button);
  EXPECT_EQ(state(), TFolivexerButtonState::bsHot);
  // The button is still the hot cell at this point, so the expectation also shows that pressed
  // wins over hot.
  controller.SetPressedCell(&button);
  EXPECT_EQ(state(), TFolivexerButtonState::bsPressed);
  controller.SetPressedCell(nullptr);
  controller.SetHotCell(nullptr);
  // Hot and pressed were taken back first, because focus shows as bsDefault when neither of them
  // applies.
  controller.SetFocusedCell(&button);
  EXPECT_EQ(state(), TFolivexerButtonState::bsDefault);
  controller.SetFocusedCell(nullptr);
  EXPECT_EQ(state(), TFolivexerButtonState::bsNormal);
  // One for each of the four changes above: normal to hot, hot to pressed, pressed to default and
  // default to normal. Setting the glyph and the bounds does not count.
  EXPECT_EQ(button.Invalidations(), 4);
  // A drop-down button is wider by the arrow.
  TFolivexerCustomDropDownButtonViewInfo dropDown(&controller, painter);
  // The arrow's width comes from the painter, so the test asks the same painter instead of naming
  // a number.
  EXPECT_EQ(dropDown.MeasureWidth(), 8 + painter.DropDownButtonWidth());
  // The caption's default text.
  TFolivexerCaptionViewInfo caption(&controller, painter);
  EXPECT_EQ(caption.GetCaption(), QStringLiteral("Search"));
  EXPECT_EQ(caption.MeasureWidth(), QFontMetrics(QFont()).horizontalAdvance(QStringLiteral("Search")) + 4);
}

// --- Containers ----------------------------------------------------------------------

// A cell of a fixed measured size.
class TSizedCell : public TFolivexerCellViewInfo {
 public:
  // A measured size that depends on no font gives the alignment tests a cell whose place can be
  // worked out by hand.
  TSizedCell(TFolivexerContainerController* controller, int32_t width, int32_t height)
      : TFolivexerCellViewInfo(controller), Width(width), Height(height) {}
  int32_t MeasureWidth() const override { return Width; }
  int32_t MeasureHeight() const override { return Height; }
  int32_t Width, Height;
};

// A container with paddings and an indent that counts how often its cells are made.
class TRow : public TFolivexerContainerViewInfo {
 public:
  TRow(TFolivexerContainerController* controller, TIRect offsets, int32_t indent)
      : TFolivexerContainerViewInfo(controller), Offsets(offsets), Indent(indent) {}
  // The rectangle is used as four paddings, one for each side, and not as a place.
  TIRect GetContentOffsets() const override { return Offsets; }
  int32_t GetIndent() const override { return Indent; }
  // Makes no cells, it just counts. The counter tells a layout that rebuilds the content from one
  // that merely moves it.
  void CreateCells() override { ++Created; }
  // Counted and then passed on, so the container really gets its bounds and the tests can check
  // both the number of layouts and their result.
  void CalculateBounds(const TIRect& r, TIRect& bounds) override {
    ++Bounded;
    TFolivexerContainerViewInfo::CalculateBounds(r, bounds);
  }
  TIRect Offsets;
  int32_t Indent;
  int Created = 0, Bounded = 0;
};

// A host whose font and permission to lay out can be changed while a test runs. The cells ask it
// through the controller, so a new value is seen the next time they ask.
class TFontHost : public THost {
 public:
  QFont ViewerFont() const override { return Font; }
  bool CanCalculateViewInfos() const override { return MayLayOut; }
  QFont Font;
  bool MayLayOut = true;
};

// Compares the four edges exactly, so two empty rectangles at different places are not the same.
bool SameRect(const TIRect& a, const TIRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// Cells measured in the viewer's font, aligned from the left, from the right
// and stacked from the top in a rectangle; a container's height is its
// vertical paddings and its tallest cell.
TEST(ViewerContainers, CellsMeasureInTheViewersFontAndAlignInTheirRectangle) {
  struct TCase {
    const char* Name;
    int PointSize;
    TIRect Offsets;
    int32_t Indent;
    TIRect R;
  };
  const TCase cases[] = {
      {"small font, no padding", 8, {0, 0, 0, 0}, 0, {0, 0, 400, 40}},
      {"large font, padding", 20, {3, 5, 7, 9}, 6, {10, 20, 600, 120}},
      {"rectangle lower than the cells", 14, {1, 1, 1, 1}, 4, {0, 0, 500, 10}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFontHost host;
    // The expectations are computed from this same font object. They hold whichever font Qt puts
    // in place of a family that is not installed.
    host.Font = QFont(QStringLiteral("DejaVu Sans"), c.PointSize);
    TController controller(host);
    TFolivexerPainter painter(nullptr);
    TRow row(&controller, c.Offsets, c.Indent);
    // AddCell takes the cell over and returns it as the base type. The cast restores the type
    // known from the line below, and the pointer is good as long as the row lives.
    auto* caption = static_cast<TFolivexerCaptionViewInfo*>(
        row.AddCell(std::make_unique<TFolivexerCaptionViewInfo>(&controller, painter)));
    auto* button = static_cast<TFolivexerButtonViewInfo*>(
        row.AddCell(std::make_unique<TFolivexerButtonViewInfo>(&controller, painter)));
    auto* box = row.AddCell(std::make_unique<TSizedCell>(&controller, 30, 12));
    // The cells' font is the viewer's; the caption is its text and 4 pixels wide.
    const QFontMetrics metrics(host.Font);
    EXPECT_EQ(caption->GetFont(), host.Font);
    EXPECT_EQ(caption->MeasureHeight(), metrics.height());
    EXPECT_EQ(caption->MeasureWidth(), metrics.horizontalAdvance(QStringLiteral("Search")) + 4);
    EXPECT_EQ(button->MeasureHeight(), 8 + metrics.height());
    // A plain cell measures nothing.
    TFolivexerCellViewInfo plain(&controller);
    EXPECT_EQ(plain.MeasureWidth(), 0);
    EXPECT_EQ(plain.MeasureHeight(), 0);
    // The tallest cell decides, not the sum: the button is 8 pixels higher than the text and so
    // higher than the caption. In the second case the paddings add 5 + 9 = 14.
    EXPECT_EQ(row.MeasureHeight(), c.Offsets.Top + c.Offsets.Bottom + std::max(8 + metrics.height(), 12));

    // From the left: each at the left edge, centred vertically, the edge moving past it and the indent.
    TIRect r = c.R;
    // The rectangle is passed by reference and shrinks with each cell placed, so a row is built by
    // calling this again and again with the same one. The result says whether a cell was placed.
    EXPECT_TRUE(TFolivexerContainerViewInfo::AlignToLeftSide(caption, c.Indent, r));
    // In the third case the rectangle is just 10 high and the difference is negative. A text 22
    // pixels high would start at (10 - 22) / 2 = -6, above the rectangle: a cell keeps its
    // measured height and overhangs on both sides.
    const int32_t captionTop = c.R.Top + (c.R.Height() - metrics.height()) / 2;
    EXPECT_TRUE(SameRect(caption->Bounds(), {c.R.Left, captionTop, c.R.Left + caption->MeasureWidth(),
                                             captionTop + metrics.height()}));
    EXPECT_EQ(r.Left, caption->Bounds().Right + c.Indent);
    EXPECT_TRUE(TFolivexerContainerViewInfo::AlignToLeftSide(box, c.Indent, r));
    EXPECT_EQ(box->Bounds().Left, caption->Bounds().Right + c.Indent);
    EXPECT_EQ(box->Bounds().Top, c.R.Top + (c.R.Height() - 12) / 2);
    // A cell that does not exist is reported as not placed, which lets a caller pass on an
    // optional cell without asking first.
    EXPECT_FALSE(TFolivexerContainerViewInfo::AlignToLeftSide(nullptr, c.Indent, r));
    // From the right: the mirror.
    r = c.R;
    // In the second case the box of 30 by 12 goes to x 570 to 600 and to y 20 + (100 - 12) / 2 =
    // 64 up to 76. The right edge left for the next cell is then 600 - 30 - 6 = 564.
    EXPECT_TRUE(TFolivexerContainerViewInfo::AlignToRightSide(box, c.Indent, r));
    EXPECT_TRUE(SameRect(box->Bounds(), {c.R.Right - 30, c.R.Top + (c.R.Height() - 12) / 2, c.R.Right,
                                         c.R.Top + (c.R.Height() - 12) / 2 + 12}));
    EXPECT_EQ(r.Right, c.R.Right - 30 - c.Indent);
    EXPECT_FALSE(TFolivexerContainerViewInfo::AlignToRightSide(nullptr, c.Indent, r));
    // From the top: the full width, the top moving past it and the container's indent.
    r = c.R;
    // Called on the row and not on the class, since the gap is the row's own indent and is not
    // passed in. The cell gives up its measured width for that of the rectangle but keeps its
    // height.
    EXPECT_TRUE(row.AlignToTopSide(button, r));
    EXPECT_TRUE(SameRect(button->Bounds(), {c.R.Left, c.R.Top, c.R.Right, c.R.Top + 8 + metrics.height()}));
    EXPECT_EQ(r.Top, button->Bounds().Bottom + c.Indent);
    EXPECT_TRUE(row.AlignToTopSide(box, r));
    EXPECT_EQ(box->Bounds().Top, button->Bounds().Bottom + c.Indent);
    EXPECT_EQ(box->Bounds().Height(), 12);
    EXPECT_FALSE(row.AlignToTopSide(nullptr, r));
  }
}

// The caption is drawn in the painter's caption colour, else in the window-text colour.
TEST(ViewerContainers, TheCaptionTakesThePaintersCaptionColour) {
  class TRedCaptions : public TFolivexerPainter {
   public:
    using TFolivexerPainter::TFolivexerPainter;
    // A colour returned here takes precedence over the palette. The plain painter used for
    // comparison has none of its own, and there the window-text role applies.
    std::optional<QColor> CaptionTextColor() const override { return QColor(255, 0, 0); }
  };
  QPalette palette;
  palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
  // Everything is built anew for each painter, so the two pictures differ in nothing but the
  // colour the painter chose.
  const auto drawn = [](const TFolivexerPainter& painter) {
    THost host;
    TController controller(host);
    TFolivexerCaptionViewInfo caption(&controller, painter);
    caption.SetBounds({0, 0, 120, 40});
    QImage image(120, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    caption.Draw(p);
    p.end();
    // The most saturated pixel of the text.
    QColor darkest(Qt::white);
    // The edges of the letters are blended with the white ground. The pixel with the lowest
    // lightness lies deepest in a stroke and comes closest to the text's true colour, wherever the
    // font puts its strokes.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (QColor(image.pixel(x, y)).lightness() < darkest.lightness()) darkest = QColor(image.pixel(x, y));
    return darkest;
  };
  const QColor plain = drawn(TFolivexerPainter(nullptr, palette));
  // Wide limits instead of exact values, because even the darkest pixel of thin strokes may carry
  // some of the white ground.
  EXPECT_GT(plain.blue(), 200);
  EXPECT_LT(plain.red(), 100);
  const QColor red = drawn(TRedCaptions(nullptr, palette));
  EXPECT_GT(red.red(), 200);
  EXPECT_LT(red.blue(), 100);
}

// A layout asked while the viewer may not lay out waits, with the strongest
// change asked, for the next one it may: the cells are made anew once.
TEST(ViewerContainers, ALayoutAskedWhileTheViewerMayNotIsDoneOnceLater) {
  TFontHost host;
  TController controller(host);
  TRow row(&controller, {}, 0);
  host.MayLayOut = false;
  // Two requests of different strength while layout is forbidden. The weaker one comes last and
  // must not overwrite the stronger one.
  row.Calculate(TFolivexerChangeType::ctHard, {0, 0, 100, 50});
  row.Calculate(TFolivexerChangeType::ctLight, {0, 0, 100, 50});
  EXPECT_TRUE(row.CalculatePending());
  EXPECT_EQ(row.Created, 0);
  EXPECT_EQ(row.Bounded, 0);
  EXPECT_TRUE(row.Bounds().IsEmpty());
  host.MayLayOut = true;
  // This call asks for a light change only, yet the cells are created, because the hard change
  // kept from before is carried out with it. The two waiting requests and this one end in a single
  // layout, hence both counters at 1.
  row.Calculate(TFolivexerChangeType::ctLight, {0, 0, 100, 50});
  EXPECT_FALSE(row.CalculatePending());
  EXPECT_EQ(row.Created, 1);
  EXPECT_EQ(row.Bounded, 1);
  EXPECT_TRUE(SameRect(row.Bounds(), {0, 0, 100, 50}));
  // The kept change was used up by the layout before. A light change now sets new bounds and
  // creates nothing.
  row.Calculate(TFolivexerChangeType::ctLight, {0, 0, 100, 60});
  EXPECT_EQ(row.Created, 1);
  EXPECT_EQ(row.Bounded, 2);
}

// The viewer rebuilds its pages inside an update bracket: its pages' cells
// stand until the outermost bracket ends, then are made anew for the new pages.
TEST(ViewerContainers, PagesRebuiltInsideABracketGetTheirCellsAfterIt) {
  const auto& fixtures = Fixtures();
  ASSERT_TRUE(fixtures.Made) << fixtures.Error;
  auto viewer = ShownViewer();
  viewer->LoadFromFile(Str(fixtures.Numbers));
  // The rebuilt layout should differ from the first one, which takes a document of several pages.
  ASSERT_GT(viewer->PageCount(), 1);
  TFolivexerPagesViewInfo& pages = viewer->PagesViewInfo();
  TFolivexerPageViewInfo* page = pages.FindPageViewInfo(0);
  ASSERT_NE(page, nullptr);
  // A reference to a cell that the rebuild will destroy. It has to survive as long as the bracket
  // is open and be gone afterwards.
  viewer->Controller().SetHotCell(page);
  viewer->BeginUpdate();
  // The new layout is taken at once, but laying out the cells is held back by the bracket and
  // noted as pending. Until then the container still answers with the old cells.
  viewer->OptionsView().SetPageLayout(TFolivexerPageLayout::plSinglePageContinuous);
  EXPECT_TRUE(pages.CalculatePending());
  EXPECT_EQ(viewer->Controller().HotCell(), page);
  EXPECT_EQ(pages.FindPageViewInfo(0), page);
  // Ending the outermost bracket carries out the pending hard change, which drops the old cells
  // together with the controller's reference to them.
  viewer->EndUpdate();
  EXPECT_FALSE(pages.CalculatePending());
  EXPECT_EQ(viewer->Controller().HotCell(), nullptr);
  EXPECT_NE(pages.FindPageViewInfo(0), nullptr);
}

// A change of the look and feel drops the pictures, gives the painter the
// new palette and draws the pages again.
TEST(ViewerPainter, ALookAndFeelChangeDrawsThePagesAgain) {
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  auto viewer = ShownViewer();
  viewer->LoadFromFile(Str(Fixtures().Numbers));
  ASSERT_TRUE(viewertest::WaitDrawn(*viewer));
  // Without a picture in the cache the later expectation of an empty cache would hold even if the
  // change of palette did nothing.
  ASSERT_GT(viewer->Renderer().CachedCount(), 0);
  int started = 0;
  // Counts the renderings from here on. Those made while the document was first drawn are over by
  // now.
  viewer->Renderer().OnRenderStarted = [&started](const TFolivexerRenderRequest&) { ++started; };
  QPalette palette = viewer->palette();
  palette.setColor(QPalette::Highlight, QColor(10, 200, 30));
  palette.setColor(QPalette::WindowText, QColor(200, 10, 30));
  viewer->setPalette(palette);
  EXPECT_EQ(viewer->Painter().Style().Palette().color(QPalette::Highlight), QColor(10, 200, 30));
  EXPECT_EQ(viewer->Painter().Style().Palette().color(QPalette::WindowText), QColor(200, 10, 30));
  // The cache is empty as soon as the palette is set, before a single event is handled. The new
  // pictures come later, which is why the test waits once more.
  EXPECT_EQ(viewer->Renderer().CachedCount(), 0);
  ASSERT_TRUE(viewertest::WaitDrawn(*viewer));
  EXPECT_GT(started, 0);
  EXPECT_GT(viewer->Renderer().CachedCount(), 0);
  // The callback refers to a local variable that was declared after the viewer and is therefore
  // destroyed before it. It is taken off so that the viewer cannot call into a dead variable while
  // it goes down.
  viewer->Renderer().OnRenderStarted = nullptr;
}

// --- Option groups -------------------------------------------------------------------

// A cell's Invalidate reaches the viewer through the controller's host; a
// button's state change repaints its bounds and fades between its resting
// and hot pictures on the clock.
TEST(ViewerButtons, StateChangesRepaintAndFadeBetweenRestingAndHot) {
  THost host;
  TController controller(host);
  TFolivexerPainter painter(nullptr);
  TFolivexerButtonViewInfo button(&controller, painter);
  TFolivexerManualClock clock(1000);
  TFolivexerButtonFadingHelper& fading = button.FadingHelper();
  // With a clock moved by hand the fade stands still between two lines of the test, so its middle
  // can be checked exactly and without waiting.
  fading.SetClock(&clock);
  // Without bounds nothing is repainted and nothing fades.
  controller.SetHotCell(&button);
  // The state changes all the same. What is missing is an area to repaint and a size for the
  // pictures to fade between.
  button.UpdateState();
  EXPECT_TRUE(host.Invalidated.empty());
  EXPECT_FALSE(fading.IsActive());
  // Back to the resting state before the bounds are set, so that the next change to hot starts
  // from normal.
  controller.SetHotCell(nullptr);
  button.UpdateState();
  button.SetBounds({10, 20, 50, 48});
  // One pixel in the middle stands for the whole picture, away from the border of the button.
  const auto pixel = [](const QImage& image) { return image.pixel(image.width() / 2, image.height() / 2); };
  const QRgb normal = pixel(fading.PrepareImage(TFolivexerButtonState::bsNormal));
  const QRgb hot = pixel(fading.PrepareImage(TFolivexerButtonState::bsHot));
  // If the two pictures had the same colour there, the check at half time would hold for a fade
  // that does nothing.
  ASSERT_NE(normal, hot);
  // Normal to hot: the fade starts at the resting picture, is half way at half the time.
  host.Invalidated.clear();
  controller.SetHotCell(&button);
  button.UpdateState();
  ASSERT_EQ(host.Invalidated.size(), 1u);
  EXPECT_TRUE(host.Invalidated[0].Left == 10 && host.Invalidated[0].Top == 20 && host.Invalidated[0].Right == 50 &&
              host.Invalidated[0].Bottom == 48);
  ASSERT_TRUE(fading.IsActive());
  EXPECT_EQ(pixel(fading.CurrentImage()), normal);
  clock.Advance(TFolivexerButtonFadingHelper::FadeInTime / 2);
  const QRgb half = pixel(fading.CurrentImage());
  // The four shifts pick out blue, green, red and alpha. Each channel has to be the mean of both
  // ends, give or take 2 for the rounding while blending.
  for (int shift : {0, 8, 16, 24}) {
    const auto channel = [shift](QRgb v) { return double((v >> shift) & 0xFF); };
    EXPECT_NEAR(channel(half), (channel(normal) + channel(hot)) / 2, 2.0) << shift;
  }
  // A frame repaints the button; the frame after the end shows the state's own picture.
  fading.Frame();
  EXPECT_EQ(host.Invalidated.size(), 2u);
  // One and a half times the duration has now gone by. The fade is over, but the screen still
  // shows its last mixture, so one more frame has to ask for the repaint that brings up the plain
  // picture.
  clock.Advance(TFolivexerButtonFadingHelper::FadeInTime);
  EXPECT_FALSE(fading.IsActive());
  fading.Frame();
  EXPECT_EQ(host.Invalidated.size(), 3u);
  QImage drawn(60, 60, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&drawn);
  // The result tells the button whether a fade did the drawing. False means that it has to draw
  // its own state.
  EXPECT_FALSE(fading.DrawContent(p, button.Bounds()));
  // Hot back to normal fades out over its own time; a press ends a fade at once.
  controller.SetHotCell(nullptr);
  button.UpdateState();
  ASSERT_TRUE(fading.IsActive());
  EXPECT_EQ(pixel(fading.CurrentImage()), hot);
  EXPECT_TRUE(fading.DrawContent(p, button.Bounds()));
  clock.Advance(TFolivexerButtonFadingHelper::FadeInTime);
  // The time that was enough for fading in does not finish this fade, so fading out takes longer.
  EXPECT_TRUE(fading.IsActive());
  // Hot and pressed are set together while the fade out is still running. The press decides the
  // state and ends the fade instead of starting another one.
  controller.SetHotCell(&button);
  controller.SetPressedCell(&button);
  button.UpdateState();
  EXPECT_EQ(button.State(), TFolivexerButtonState::bsPressed);
  EXPECT_FALSE(fading.IsActive());
  p.end();
}

TEST(ViewerOptions, SettersAndTheirEffects) {
  TFolivexer viewer;
  TFolivexerOptionsFindPanel& find = viewer.OptionsFindPanel();
  // A negative time is raised to 0 and not refused, so the setter needs no check by its callers.
  find.SetAnimationTime(-1);
  EXPECT_EQ(find.AnimationTime(), 0);
  find.SetAnimationTime(150);
  EXPECT_EQ(find.AnimationTime(), 150);
  EXPECT_EQ(find.Alignment(), TFolivexerFindPanelAlignment::fpalTopClient);
  EXPECT_EQ(find.Animation(), TFolivexerFindPanelAnimation::fpaSlide);
  EXPECT_EQ(find.SearchDirection(), TPDFDocumentTextSearchDirection::tsdForward);
  EXPECT_TRUE(find.ShowCloseButton() && find.ShowPreviousButton() && find.ShowOptionsButton() && find.ShowNextButton());
  // Search options reset a highlight search only while highlighting is on.
  find.SetCaseSensitive(true);
  EXPECT_EQ(find.HighlightSearchResets(), 0);
  // Switching highlighting on counts as the first reset. After it whole words and the search
  // string add one each, and the repeated value adds none, which makes 3.
  find.SetHighlightSearchResults(true);
  EXPECT_EQ(find.HighlightSearchResets(), 1);
  find.SetWholeWords(true);
  find.SetWholeWords(true);  // unchanged: nothing
  find.SetSearchString(QStringLiteral("Eingang"));
  EXPECT_EQ(find.HighlightSearchResets(), 3);
  EXPECT_TRUE(find.SearchOptions().CaseSensitive && find.SearchOptions().WholeWords);
  // The page highlight lives in the preview's view options.
  viewer.OptionsView().SetHighlightCurrentPage(false);
  EXPECT_FALSE(viewer.OptionsView().HighlightCurrentPage());
  EXPECT_FALSE(viewer.IsPageSelectionVisible());
  // The locked-state image: the control's font until one is assigned.
  TFolivexerLockedStateImageOptions& locked = viewer.OptionsLockedStateImage();
  EXPECT_TRUE(locked.AssignedValues() == TFolivexerLockedStateImageAssignedValues());
  EXPECT_FALSE(locked.Color().isValid());
  EXPECT_EQ(locked.Effect(), TFolivexerLockedStateImageEffect::lsieNone);
  EXPECT_FALSE(locked.ShowText());
  QFont font = viewer.font();
  // No font is assigned yet, so the getter returns the control's current one each time it is
  // asked. The new font set two lines below must therefore show through without any further call.
  EXPECT_EQ(locked.Font(), font);
  font.setPointSize(font.pointSize() + 7);
  viewer.setFont(font);
  EXPECT_EQ(locked.Font(), font);
  QFont own(QStringLiteral("DejaVu Serif"), 20);
  // An assigned font is noted in the set of assigned values, and from then on the control's font
  // is no longer used for it.
  locked.SetFont(own);
  EXPECT_TRUE(locked.AssignedValues().Contains(TFolivexerLockedStateImageAssignedValue::lsiavFont));
  EXPECT_EQ(locked.Font(), own);
  // The navigation pane's defaults.
  const TFolivexerOptionsNavigationPane& pane = viewer.OptionsNavigationPane();
  EXPECT_FALSE(pane.Visible());
  EXPECT_EQ(pane.Bookmarks().Visible(), TFolivexerDefaultBoolean::bDefault);
  EXPECT_FALSE(pane.Bookmarks().HideAfterUse());
  EXPECT_EQ(pane.Bookmarks().TextSize(), TFolivexerBookmarksTextSize::btsSmall);
  EXPECT_EQ(pane.Thumbnails().Visible(), TFolivexerDefaultBoolean::bDefault);
  EXPECT_EQ(pane.ActivePage(), TFolivexerNavigationPaneActivePage::apNone);
  EXPECT_EQ(pane.ActivePageState(), TFolivexerNavigationPaneActivePageState::wsMinimized);
  EXPECT_FALSE(viewer.OptionsForm().AllowEdit());
  EXPECT_TRUE(viewer.OptionsForm().FocusRect());
}

TEST(ViewerOptions, CopyStepsCopyWhatTheyShould) {
  TFolivexer a, b;
  a.OptionsView().SetHighlightCurrentPage(false);
  a.OptionsView().SetPageLayout(TFolivexerPageLayout::plSinglePageContinuous);
  // The highlight switch is copied and the page layout is not: the second viewer keeps plDefault
  // although the first one was changed. The same pattern, a changed value that must not arrive,
  // comes back in the groups below.
  b.OptionsView().Assign(a.OptionsView());
  EXPECT_FALSE(b.OptionsView().HighlightCurrentPage());
  EXPECT_EQ(b.OptionsView().PageLayout(), TFolivexerPageLayout::plDefault);

  a.OptionsZoom().SetMaxZoomFactor(400);
  a.OptionsZoom().SetMinZoomFactor(20);
  // Set after the limits, so that 150 lies between the 20 and 400 just given.
  a.OptionsZoom().SetZoomFactor(150);
  a.OptionsZoom().SetZoomStep(25);
  // Gives the target a zoom mode, so that the copy has something to switch off.
  b.OptionsZoom().SetZoomMode(TPreviewZoomMode::pzmPageWidth);
  const TPreviewZoomMode modeBefore = b.OptionsZoom().ZoomMode();
  b.OptionsZoom().Assign(a.OptionsZoom());
  EXPECT_EQ(b.OptionsZoom().MaxZoomFactor(), 400);
  EXPECT_EQ(b.OptionsZoom().MinZoomFactor(), 20);
  EXPECT_EQ(b.OptionsZoom().ZoomFactor(), 150);
  // The source has a step of 25, but the step is not among the copied values and the target stays
  // at 10.
  EXPECT_EQ(b.OptionsZoom().ZoomStep(), 10);
  (void)modeBefore;  // a factor set from outside a zoom mode switches it off, as setting it does
  EXPECT_EQ(b.OptionsZoom().ZoomMode(), TPreviewZoomMode::pzmNone);

  a.OptionsSelection().SetImages(false);
  a.OptionsSelection().SetText(false);
  b.OptionsSelection().Assign(a.OptionsSelection());
  EXPECT_TRUE(b.OptionsSelection().Annotations());
  EXPECT_FALSE(b.OptionsSelection().Images());
  EXPECT_FALSE(b.OptionsSelection().Text());

  a.OptionsForm().SetAllowEdit(true);
  a.OptionsForm().SetFocusRect(false);
  b.OptionsForm().Assign(a.OptionsForm());
  EXPECT_TRUE(b.OptionsForm().AllowEdit());
  EXPECT_FALSE(b.OptionsForm().FocusRect());

  a.OptionsBehavior().SetShowHints(false);
  a.OptionsBehavior().SetRenderContentDelay(300);
  b.OptionsBehavior().Assign(a.OptionsBehavior());
  // The delay is copied. The hints were switched off in the source and are still on in the target,
  // so that switch is left out of the copy.
  EXPECT_EQ(b.OptionsBehavior().RenderContentDelay(), 300);
  EXPECT_TRUE(b.OptionsBehavior().ShowHints());

  // Each value set here differs from the target's, so it shows whether it came over. Alignment,
  // animation, its time and the button switches are copied. The display mode, clearing on close
  // and the search itself with its options stay as they are in the target.
  TFolivexerOptionsFindPanel& f = a.OptionsFindPanel();
  f.SetAlignment(TFolivexerFindPanelAlignment::fpalBottomLeft);
  f.SetAnimation(TFolivexerFindPanelAnimation::fpaFade);
  f.SetAnimationTime(0);
  f.SetShowOptionsButton(false);
  f.SetDisplayMode(TFolivexerFindPanelDisplayMode::fpdmNever);
  f.SetClearSearchStringOnClose(true);
  f.SetCaseSensitive(true);
  f.SetSearchString(QStringLiteral("x"));
  b.OptionsFindPanel().Assign(f);
  const TFolivexerOptionsFindPanel& g = b.OptionsFindPanel();
  EXPECT_EQ(g.Alignment(), TFolivexerFindPanelAlignment::fpalBottomLeft);
  EXPECT_EQ(g.Animation(), TFolivexerFindPanelAnimation::fpaFade);
  EXPECT_EQ(g.AnimationTime(), 0);
  EXPECT_FALSE(g.ShowOptionsButton());
  EXPECT_TRUE(g.ShowNextButton());
  EXPECT_EQ(g.DisplayMode(), TFolivexerFindPanelDisplayMode::fpdmManual);
  EXPECT_FALSE(g.ClearSearchStringOnClose());
  EXPECT_FALSE(g.CaseSensitive());
  EXPECT_TRUE(g.SearchString().isEmpty());
  // The painter takes the panel's alignment for the borders of its background.
  (void)b.Painter();
}

// Editing fields in place and a change of what may be selected drop the
// interactive state: the page contents are recognised again, the pages'
// cells made anew.
TEST(ViewerOptions, AllowEditAndSelectionChangesDropTheInteractiveState) {
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  auto viewer = ShownViewer({700, 900});
  viewer->LoadFromFile(Str(Fixtures().Scans));
  TFolivexerDocumentState* state = viewer->FolivexerDocumentState();
  ASSERT_NE(state, nullptr);
  // The hit test asks for the content of the page under the point, so after this call the state
  // holds content that a change of the options can drop.
  viewer->HitTest().Recalculate({350, 300});
  ASSERT_TRUE(viewer->HitTest().HitAtImage());
  ASSERT_TRUE(state->HasPageContent(0));
  TFolivexerPageViewInfo* before = viewer->PagesViewInfo().FindPageViewInfo(0);
  ASSERT_NE(before, nullptr);
  // The cell of the scan becomes the hot cell. It goes away with the change below, and the
  // controller must let go of it.
  viewer->Controller().SetHotCell(viewer->HitTest().HitObject());
  // Taken before each change. The number of builds depends on how many pages are in view, so the
  // test asks for more than before and not for an exact count.
  int64_t builds = state->PageContentBuildCount();
  viewer->OptionsForm().SetAllowEdit(true);
  // Recognised again (the cells in view ask at once).
  EXPECT_GT(state->PageContentBuildCount(), builds);
  EXPECT_EQ(viewer->Controller().HotCell(), nullptr);
  EXPECT_EQ(viewer->HitTest().HitObject(), nullptr);
  EXPECT_TRUE(state->RecognitionObjects().Contains(R::rmExcludeField));
  // The cells were replaced, so the same point has to be hit once more before its result can be
  // read.
  viewer->HitTest().Recalculate({350, 300});
  EXPECT_TRUE(viewer->HitTest().HitAtImage());
  builds = state->PageContentBuildCount();
  viewer->OptionsForm().SetAllowEdit(true);  // unchanged: nothing
  EXPECT_EQ(state->PageContentBuildCount(), builds);
  viewer->OptionsSelection().SetAnnotations(false);
  EXPECT_GT(state->PageContentBuildCount(), builds);
  EXPECT_FALSE(state->RecognitionObjects().Contains(R::rmAnnotations));
}

// While the control loads a file it shows the picture it took of itself as
// the load began (after OnPrepareLockedStateImage); loading through the
// document directly, while update-locked or before the window is on the
// screen takes none.
TEST(ViewerLockedState, TheControlShowsAFrozenPictureWhileItLoads) {
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  auto viewer = ShownViewer({500, 600});
  // The first load comes before the callbacks are set, so that the control already shows a page
  // and the count of pictures still starts at zero.
  viewer->LoadFromFile(Str(Fixtures().Scans));
  int prepared = 0;
  QSize preparedSize;
  // The callback paints the picture in a colour that no page of the fixture would show at that
  // spot, so the frozen picture can be told apart from a drawn page.
  viewer->OnPrepareLockedStateImage = [&](TPDFCustomViewer&, QImage& image, bool& done) {
    ++prepared;
    preparedSize = image.size();
    image.fill(QColor(0, 128, 0));
    done = true;
  };
  bool frozenWhileLoading = false;
  // Runs while the load is still going on, the one moment at which the picture can be seen. The
  // result goes into a variable, since the picture is gone again when the load returns.
  viewer->OnDocumentLoaded = [&](TPDFDocument&, const TPDFDocumentLoadInfo&) {
    const QImage& frozen = viewer->LockedStateImage();
    frozenWhileLoading = !frozen.isNull() && frozen.pixelColor(10, 10) == QColor(0, 128, 0);
    // What the control draws meanwhile is the frozen picture.
    const QImage shown = viewer->viewport()->grab().toImage();
    frozenWhileLoading = frozenWhileLoading && shown.pixelColor(10, 10) == QColor(0, 128, 0);
  };
  viewer->LoadFromFile(Str(Fixtures().Numbers));
  EXPECT_EQ(prepared, 1);
  // The picture is measured in device pixels, so the viewport's size is multiplied by its pixel
  // ratio. On a screen with ratio 2 the picture is twice as wide and twice as high.
  EXPECT_EQ(preparedSize, viewer->viewport()->size() * viewer->viewport()->devicePixelRatio());
  EXPECT_TRUE(frozenWhileLoading);
  EXPECT_TRUE(viewer->LockedStateImage().isNull());
  // Through the document: no frozen picture.
  viewer->Document()->LoadFromFile(Str(Fixtures().Scans));
  EXPECT_EQ(prepared, 1);
  // Update-locked as the load begins: none either.
  viewer->BeginUpdate();
  viewer->LoadFromFile(Str(Fixtures().Numbers));
  viewer->EndUpdate();
  EXPECT_EQ(prepared, 1);
  // Both callbacks refer to locals declared after the viewer, which are destroyed before it.
  viewer->OnDocumentLoaded = nullptr;
  viewer->OnPrepareLockedStateImage = nullptr;
  // Shown but not on the screen yet (no expose came): nothing to freeze.
  TFolivexer fresh;
  fresh.resize(500, 600);
  fresh.OnPrepareLockedStateImage = [&](TPDFCustomViewer&, QImage&, bool&) { ++prepared; };
  // No events are handled between showing and loading, so the window has had no expose event. The
  // load itself has to succeed all the same.
  fresh.show();
  fresh.LoadFromFile(Str(Fixtures().Numbers));
  EXPECT_TRUE(fresh.IsDocumentLoaded());
  EXPECT_EQ(prepared, 1);
  fresh.OnPrepareLockedStateImage = nullptr;
}

// --- The control on corpus files -----------------------------------------------------

// pdftotext -bbox words of one page: boxes in the page as shown, y down from the top left, points.
std::vector<TRectF> WordBoxes(const std::filesystem::path& file, int page) {
  // The tool counts pages from 1, and the final dash sends the result to standard output, from
  // where it is read without a file in between.
  const auto r = orvotest::Run(QStringLiteral("pdftotext"),
                               {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                QStringLiteral("-l"), QString::number(page), Str(file), QStringLiteral("-")});
  std::vector<TRectF> boxes;
  // The four captures are in the order left, top, right, bottom, as the rectangle takes them. If
  // the tool fails nothing matches and the list is empty, which the caller catches by asking for
  // more than 20 words.
  static const QRegularExpression word(
      QStringLiteral("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\""));
  auto it = word.globalMatch(QString::fromStdString(r.out));
  while (it.hasNext()) {
    const auto m = it.next();
    boxes.push_back(TRectF(m.captured(1).toFloat(), m.captured(2).toFloat(), m.captured(3).toFloat(),
                           m.captured(4).toFloat()));
  }
  return boxes;
}

// The crop box's top edge and left edge (the corpus pages have no rotation of their own).
struct TBox {
  double Left = 0, Top = 0;
};
TBox CropBox(const std::filesystem::path& file, int page) {
  const auto r = orvotest::Run(QStringLiteral("pdfinfo"), {QStringLiteral("-box"), QStringLiteral("-f"),
                                                           QString::number(page), QStringLiteral("-l"),
                                                           QString::number(page), Str(file)});
  // The tool prints left, bottom, right and top, so the first and the fourth number are the ones
  // needed. The page number is padded with spaces, hence the plus after each space. Without a
  // match both values are 0.
  const auto m = QRegularExpression(QStringLiteral("Page +%1 CropBox: +([-0-9.]+) +([-0-9.]+) +([-0-9.]+) +([-0-9.]+)")
                                        .arg(page))
                     .match(QString::fromStdString(r.out));
  return {m.captured(1).toDouble(), m.captured(4).toDouble()};
}

TIPoint Rounded(TPointF p) { return {int32_t(std::lround(p.X)), int32_t(std::lround(p.Y))}; }

TEST(ViewerHitTest, WordCentresOfPdftotextAreTextOnTheirPage) {
  ORVO_REQUIRE_TOOL("pdftotext");
  ORVO_REQUIRE_TOOL("pdfinfo");
  ORVO_REQUIRE_CORPUS("sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
  ORVO_REQUIRE_CORPUS("sample-files/026-latex-multicolumn/multicolumn.pdf");
  const std::filesystem::path files[] = {
      orvotest::CorpusDir() / "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf",
      orvotest::CorpusDir() / "sample-files/026-latex-multicolumn/multicolumn.pdf"};
  auto viewer = ShownViewer({900, 1000});
  for (const auto& file : files) {
    viewer->LoadFromFile(Str(file));
    // The tools call this page 1, the viewer calls it page 0.
    const TBox box = CropBox(file, 1);
    const std::vector<TRectF> words = WordBoxes(file, 1);
    ASSERT_GT(words.size(), 20u);
    // The same words in both rotations: the expected position is worked out in the page's own
    // coordinates, so turning the view must not change it.
    for (TRotationAngle angle : {TRotationAngle::ra0, TRotationAngle::raMinus90}) {
      SCOPED_TRACE(file.filename().string() + (angle == TRotationAngle::ra0 ? " upright" : " turned"));
      viewer->SetRotationAngle(angle);
      viewer->OptionsZoom().SetZoomFactor(100);
      viewer->MakePageVisibleAt(0);
      const TPDFDocumentCustomViewerPage& page = viewer->ViewerPage(0);
      const TIRect client = TIRect::FromQRect(viewer->DocumentArea());
      int checked = 0, text = 0;
      for (const TRectF& w : words) {
        // The centre in user space (y up) and on the screen.
        const TPointF centre(float(box.Left + (w.Left + w.Right) / 2), float(box.Top - (w.Top + w.Bottom) / 2));
        // A rectangle without size serves as a point: both corners are the centre, so after the
        // conversion its left top corner is the place on the screen.
        const TRectF r = viewer->DocumentState()->ToViewerRect(page, TRectF(centre.X, centre.Y, centre.X, centre.Y));
        const TIPoint at = Rounded(TPointF(r.Left, r.Top));
        // A word scrolled out of the document area cannot be hit and is passed over. The check
        // after the loop makes sure that enough words are left to mean something.
        if (!client.Contains(at)) continue;
        viewer->HitTest().Recalculate(at);
        ++checked;
        const TFolivexerDocumentHitTest& hit = viewer->HitTest();
        EXPECT_EQ(hit.HitPageIndex(), 0);
        EXPECT_TRUE(hit.HitAtPage());
        EXPECT_FALSE(hit.HitAtBackground());
        if (hit.HitAtText()) ++text;
        // A pixel is 3/4 point at 100 %: the position lies within a point of the centre.
        EXPECT_LE(std::fabs(hit.Position().FPoint.X - centre.X), 1.0f);
        EXPECT_LE(std::fabs(hit.Position().FPoint.Y - centre.Y), 1.0f);
        if (hit.HitAtText()) {
          EXPECT_EQ(hit.GetCursor(), TFolivexerCursor::crIBeam);
        }
      }
      EXPECT_GT(checked, 20);
      // Words of a single letter or a symbol may fall between the recogniser's glyph boxes.
      EXPECT_GE(double(text), 0.95 * checked) << text << " of " << checked;
    }
  }
}

TEST(ViewerHitTest, BetweenTwoPagesIsTheBackgroundOfTheNearerPage) {
  ORVO_REQUIRE_CORPUS("sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
  auto viewer = ShownViewer({700, 900});
  viewer->OptionsView().SetPageLayout(TFolivexerPageLayout::plSinglePageContinuous);
  viewer->LoadFromFile(Str(orvotest::CorpusDir() / "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf"));
  viewer->OptionsZoom().SetZoomFactor(50);
  // The bottom edge is not part of a page, so the gap starts at the first page's bottom and ends
  // one pixel before the second page's top. The two probes are these two extremes, each right next
  // to the page it should be counted to.
  const TIRect a = viewer->ViewerPage(0).Bounds(), b = viewer->ViewerPage(1).Bounds();
  ASSERT_LT(a.Bottom, b.Top);
  const int32_t x = (a.Left + a.Right) / 2;
  for (const auto& [y, page] : {std::pair{a.Bottom, 0}, std::pair{b.Top - 1, 1}}) {
    viewer->HitTest().Recalculate({x, y});
    const TFolivexerDocumentHitTest& hit = viewer->HitTest();
    EXPECT_TRUE(hit.HitAtBackground()) << y;
    EXPECT_FALSE(hit.HitAtPage()) << y;
    EXPECT_FALSE(hit.HitAtText()) << y;
    EXPECT_EQ(hit.HitPageIndex(), page) << y;
    EXPECT_EQ(hit.GetCursor(), TFolivexerCursor::crDefault);
  }
  // While cleared: no point, no codes, no page.
  viewer->HitTest().Reset();
  EXPECT_EQ(viewer->HitTest().HitPoint().X, -1);
  EXPECT_TRUE(viewer->HitTest().HitCodes().IsEmpty());
  EXPECT_EQ(viewer->HitTest().HitPageIndex(), -1);
}

// A corpus page as a scan: pdftoppm's picture of it put into a PDF by img2pdf.
std::filesystem::path CorpusPageScan(const orvotest::TempDir& dir) {
  const auto corpus = orvotest::CorpusDir() / "sample-files/026-latex-multicolumn/multicolumn.pdf";
  // An empty path tells the caller to do without this scan. The test goes on with the fixture's
  // own, so a machine without the corpus or the tools still checks the behaviour.
  if (!std::filesystem::exists(corpus) || !orvotest::HaveTool("pdftoppm") || !orvotest::HaveTool("img2pdf")) {
    std::fprintf(stderr, "%s\n", orvotest::CorpusMissing(corpus).c_str());
    return {};
  }
  // Given without an ending, because pdftoppm adds .png itself. The call of img2pdf below has to
  // name the ending.
  const auto png = dir / "page";
  if (orvotest::Run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-f"),
                                                 QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                                 QStringLiteral("-singlefile"), QStringLiteral("-png"), Str(corpus),
                                                 Str(png)})
          .exitCode != 0)
    return {};
  const auto pdf = dir / "page-scan.pdf";
  if (orvotest::Run(QStringLiteral("img2pdf"), {Str(png) + QStringLiteral(".png"), QStringLiteral("-o"), Str(pdf)})
          .exitCode != 0)
    return {};
  return pdf;
}

TEST(ViewerHitTest, AScanIsAnImageUnderTheCrossCursor) {
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  orvotest::TempDir dir;
  const std::filesystem::path corpusScan = CorpusPageScan(dir);
  auto viewer = ShownViewer({700, 900});
  if (!corpusScan.empty()) {
    viewer->LoadFromFile(Str(corpusScan));
    const TIRect b = viewer->ViewerPage(0).Bounds();
    // The page may reach below the window, so its bottom is cut at the window's height of 900
    // before the middle is taken. That keeps the point in view.
    viewer->HitTest().Recalculate({(b.Left + b.Right) / 2, (b.Top + std::min(b.Bottom, 900)) / 2});
    // The whole set is compared, so a text or annotation code beside the image would fail too.
    EXPECT_EQ(viewer->HitTest().HitCodes().Bits(), TFolivexerHitCode::Page | TFolivexerHitCode::Image);
    EXPECT_EQ(viewer->HitTest().GetCursor(), TFolivexerCursor::crFolivexerCross);
  }
  viewer->LoadFromFile(Str(Fixtures().Scans));
  const TIRect page = viewer->ViewerPage(0).Bounds();
  const TIPoint centre{(page.Left + page.Right) / 2, (page.Top + std::min(page.Bottom, 900)) / 2};
  viewer->HitTest().Recalculate(centre);
  const TFolivexerDocumentHitTest& hit = viewer->HitTest();
  EXPECT_TRUE(hit.HitAtPage());
  EXPECT_TRUE(hit.HitAtImage());
  EXPECT_EQ(hit.HitCodes().Bits(), TFolivexerHitCode::Page | TFolivexerHitCode::Image);
  EXPECT_EQ(hit.GetCursor(), TFolivexerCursor::crFolivexerCross);
  // The next line casts again and uses the result without a check, so the test has to end here if
  // the cell is of another type.
  ASSERT_NE(dynamic_cast<TFolivexerImageViewInfo*>(hit.HitContentObject()), nullptr);
  EXPECT_FALSE(dynamic_cast<TFolivexerImageViewInfo*>(hit.HitContentObject())->ID().isEmpty());
  EXPECT_EQ(hit.PopupMenuKind(), TFolivexerPopupMenuKind::pmkPage);  // an image not selected
  // The image's cell covers the page (img2pdf puts the scan edge to edge), rounded inward.
  const TIRect cell = hit.HitContentObject()->Bounds();
  // Each edge may move by less than a pixel when it is rounded inward, hence the tolerance of 1.
  EXPECT_LE(std::abs(cell.Left - page.Left), 1);
  EXPECT_LE(std::abs(cell.Right - page.Right), 1);
  // Images off: the scan is the page alone.
  viewer->OptionsSelection().SetImages(false);
  viewer->HitTest().Recalculate(centre);
  EXPECT_EQ(viewer->HitTest().HitCodes().Bits(), TFolivexerHitCode::Page);
  EXPECT_EQ(viewer->HitTest().GetCursor(), TFolivexerCursor::crDefault);
}

TEST(ViewerHitTest, WithTheCheckProgramsOptionsThePageIsAlone) {
  ORVO_REQUIRE_CORPUS("sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
  auto viewer = ShownViewer({700, 900});
  // Set before the load, so that no page is recognised with the default options first.
  viewer->OptionsSelection().SetAnnotations(false);
  viewer->OptionsSelection().SetImages(false);
  viewer->OptionsSelection().SetText(false);
  viewer->LoadFromFile(Str(orvotest::CorpusDir() / "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf"));
  TFolivexerDocumentState* state = viewer->FolivexerDocumentState();
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->RecognitionObjects() == TPDFRecognitionObjects());
  EXPECT_EQ(state->ContentList(0).Count(), 0);
  EXPECT_EQ(state->TextLines(0).Count(), 0);
  const TIRect page = viewer->ViewerPage(0).Bounds();
  // Goes down the middle of the page in steps of 37 pixels and stops above the window's lower
  // edge. A page full of text lies under these points, and still the page must be the one code.
  for (int32_t y = page.Top + 60; y < std::min(page.Bottom, 880); y += 37) {
    viewer->HitTest().Recalculate({(page.Left + page.Right) / 2, y});
    EXPECT_EQ(viewer->HitTest().HitCodes().Bits(), TFolivexerHitCode::Page) << y;
    EXPECT_EQ(viewer->HitTest().GetCursor(), TFolivexerCursor::crDefault) << y;
  }
}

TEST(ViewerContent, EachPageIsRecognisedOnceUntilTheNextChange) {
  ORVO_REQUIRE_CORPUS("sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
  // The counter and the real recogniser are static, so the replacement below can use them without
  // capturing anything.
  static std::atomic<int> recognitions{0};
  static TPDFContentRecognizer real;
  real = PDFContentRecognizer();
  ASSERT_TRUE(real);
  PDFSetContentRecognizer([](TPDFPage* page, TPDFRecognitionObjects objects) {
    ++recognitions;
    return real(page, objects);
  });
  // The recogniser is shared by the whole process. A destructor puts the real one back even when
  // an assertion leaves the test early. It is declared before the viewer, so the viewer goes
  // first.
  struct TRestore {
    ~TRestore() { PDFSetContentRecognizer(real); }
  } restore;
  auto viewer = ShownViewer({700, 900});
  viewer->LoadFromFile(Str(orvotest::CorpusDir() / "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf"));
  TFolivexerDocumentState* state = viewer->FolivexerDocumentState();
  ASSERT_NE(state, nullptr);
  // Showing the document has already recognised the pages in view. The cache is emptied and the
  // counter set to zero so that the numbers below count from a known start.
  state->ClearPageContents();
  recognitions = 0;
  const int32_t lines = state->TextLines(1).Count();
  EXPECT_GT(lines, 10);
  EXPECT_EQ(state->TextLines(1).Count(), lines);
  // Lines and objects of a page come from one recognition: three requests for page 1 leave the
  // counter at 1, and the first one for page 2 makes it 2.
  state->ContentList(1);
  EXPECT_EQ(recognitions.load(), 1);
  state->TextLines(2);
  EXPECT_EQ(recognitions.load(), 2);
  // A document change empties the cache: the next request recognises again.
  state->Update(TPDFDocumentChanges{TPDFDocumentChange::dcModified});
  EXPECT_FALSE(state->HasPageContent(1));
  // The request comes after the check that the content is gone, since asking for the lines is what
  // builds it again and raises the count to 3.
  EXPECT_EQ(state->TextLines(1).Count(), lines);
  EXPECT_EQ(recognitions.load(), 3);
  // So does a change of what may be selected.
  viewer->OptionsSelection().SetText(false);
  EXPECT_FALSE(state->HasPageContent(1));
  EXPECT_EQ(state->TextLines(1).Count(), 0);
  // Outside the pages: an empty content, nothing recognised.
  EXPECT_EQ(state->ContentList(99).Count(), 0);
  EXPECT_EQ(state->ContentList(-1).Count(), 0);
}

// A thousand pages of text without annotations: Tab looks at each page's
// annotations without recognising its text; the content cache keeps the
// pages in view and a bounded number more while the view and a selection
// go over every page.
TEST(ViewerContent, TabRecognisesNothingAndTheContentCacheStaysBounded) {
  orvotest::TempDir dir;
  const auto file = dir / "thousand.pdf";
  // Writes a document in which page n carries the words "Page n word" and nothing else. The number
  // lets the copied text show that the first and the last page are both in it.
  const auto made = orvotest::Run(
      QStringLiteral("/usr/bin/python3"),
      {QStringLiteral("-c"),
       QStringLiteral("import pikepdf,sys\n"
                      "pdf = pikepdf.new()\n"
                      "font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,"
                      " BaseFont=pikepdf.Name.Helvetica))\n"
                      "for i in range(1000):\n"
                      "    pdf.add_blank_page(page_size=(300, 200))\n"
                      "    page = pdf.pages[-1]\n"
                      "    page.obj.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))\n"
                      "    page.obj.Contents = pdf.make_stream(b'BT /F1 18 Tf 30 100 Td (Page %d word) Tj ET' % (i + 1))\n"
                      "pdf.save(sys.argv[1])\n"),
       Str(file)});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  static std::atomic<int> recognitions{0};
  static TPDFContentRecognizer real;
  real = PDFContentRecognizer();
  ASSERT_TRUE(real);
  PDFSetContentRecognizer([](TPDFPage* page, TPDFRecognitionObjects objects) {
    ++recognitions;
    return real(page, objects);
  });
  struct TRestore {
    ~TRestore() { PDFSetContentRecognizer(real); }
  } restore;
  auto viewer = ShownViewer({700, 900});
  viewer->OptionsSelection().SetText(true);
  viewer->OptionsSelection().SetImages(true);
  viewer->LoadFromFile(Str(file));
  ASSERT_EQ(viewer->PageCount(), 1000);
  TFolivexerDocumentState* state = viewer->FolivexerDocumentState();
  ASSERT_NE(state, nullptr);
  viewer->setFocus();
  // The events of showing and focusing are handled first, so that the recognitions they cause fall
  // before the count is taken.
  QApplication::processEvents();
  const int before = recognitions.load();
  // Tab forward and back three times each. With no annotation in the document the search for the
  // next one has nothing to stop at, so it has to look through the pages, and the counter shows
  // that it does so without recognising them.
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(viewer.get(), Qt::Key_Tab);
    QTest::keyClick(viewer.get(), Qt::Key_Tab, Qt::ShiftModifier);
  }
  EXPECT_EQ(recognitions.load(), before) << "Tab recognised pages";
  EXPECT_EQ(viewer->Controller().FocusedAnnotation(), nullptr);
  // The view goes over every page, then everything is selected and copied.
  const auto bound = [&] {
    int32_t inView = 0;
    for (int32_t i = 0; i < viewer->PageCount(); ++i)
      if (viewer->IsPageVisible(i)) ++inView;
    return inView + TFolivexerDocumentState::PageContentReserve;
  };
  // Every seventh page from 0 to 994, which makes 143 stops. Each one asks for a page's text and
  // so adds to the cache, far more often than a cache that forgot nothing could hide.
  for (int32_t page = 0; page < 1000; page += 7) {
    viewer->MakePageVisibleAt(page);
    QApplication::processEvents();
    EXPECT_GT(state->TextLines(page).Count(), 0) << page;
    ASSERT_LE(state->PageContentCount(), bound()) << "at page " << page;
  }
  // Selecting and copying go over a thousand pages, most of them out of view. The cache must keep
  // its limit there too, and still no page may be missing from the text.
  viewer->Controller().SelectAll();
  EXPECT_LE(state->PageContentCount(), bound());
  viewer->Controller().CopyToClipboard();
  EXPECT_LE(state->PageContentCount(), bound());
  const QString copied = QApplication::clipboard()->text();
  EXPECT_TRUE(copied.contains(QStringLiteral("Page 1 word"))) << copied.left(80).toStdString();
  EXPECT_TRUE(copied.contains(QStringLiteral("Page 1000 word")));
}

// A page whose recognition raises keeps an empty content until the cache is
// emptied again; the exception reaches no mouse move.
TEST(ViewerContent, ARecognitionThatRaisesLeavesThePageEmpty) {
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  static TPDFContentRecognizer real;
  static std::atomic<int> calls{0};
  real = PDFContentRecognizer();
  auto viewer = ShownViewer({700, 900});
  viewer->LoadFromFile(Str(Fixtures().Scans));
  TFolivexerDocumentState* state = viewer->FolivexerDocumentState();
  ASSERT_NE(state, nullptr);
  // The return type is written out because the body does nothing but throw, and a lambda without a
  // return statement would count as returning void.
  PDFSetContentRecognizer([](TPDFPage*, TPDFRecognitionObjects) -> std::shared_ptr<TPDFRecognizedContent> {
    ++calls;
    throw std::runtime_error("damaged content");
  });
  struct TRestore {
    ~TRestore() { PDFSetContentRecognizer(real); }
  } restore;
  // Both have to go: the state holds the content of the earlier recognition, and the page cells
  // hold cells made from it. With either one left the hit test would not ask again.
  state->ClearPageContents();
  viewer->PagesViewInfo().ClearCells();
  calls = 0;
  const TIRect page = viewer->ViewerPage(0).Bounds();
  EXPECT_NO_THROW(viewer->HitTest().Recalculate({(page.Left + page.Right) / 2, page.Top + 100}));
  EXPECT_EQ(viewer->HitTest().HitCodes().Bits(), TFolivexerHitCode::Page);
  EXPECT_EQ(state->ContentList(0).Count(), 0);
  const int after = calls.load();
  // At least one, since other pages in view may be recognised as well. What counts is that the
  // number does not grow with the next move.
  EXPECT_GE(after, 1);
  viewer->HitTest().Recalculate({(page.Left + page.Right) / 2, page.Top + 120});
  EXPECT_EQ(calls.load(), after);  // kept empty: not tried again on every move
  PDFSetContentRecognizer(real);
  // The empty content is kept like any other, so putting the real recogniser back is not enough:
  // the cache and the cells have to be cleared before the page is tried again.
  state->ClearPageContents();
  viewer->PagesViewInfo().ClearCells();
  viewer->HitTest().Recalculate({(page.Left + page.Right) / 2, page.Top + 100});
  EXPECT_TRUE(viewer->HitTest().HitAtImage());
}

// A page with two overlapping square annotations (the second later in /Annots), repaired by qpdf.
std::filesystem::path OverlappingAnnotations(const orvotest::TempDir& dir) {
  const auto raw = dir / "annots-raw.pdf";
  // Written by hand without a cross-reference table, which is what qpdf has to rebuild. The two
  // rectangles overlap from 200 to 300 across and from 500 to 650 upward.
  const char* text =
      "%PDF-1.7\n"
      "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Annots [4 0 R 5 0 R] >> endobj\n"
      "4 0 obj << /Type /Annot /Subtype /Square /Rect [100 500 300 700] /C [1 0 0] >> endobj\n"
      "5 0 obj << /Type /Annot /Subtype /Square /Rect [200 450 400 650] /C [0 0 1] >> endobj\n"
      "trailer << /Root 1 0 R >>\n%%EOF\n";
  orvotest::WriteFileBytes(raw, std::string(text));
  const auto fixed = dir / "annots.pdf";
  // The exit code is not looked at, because qpdf also ends with a code other than 0 when it
  // repaired a file with warnings. The caller checks that the file is there.
  orvotest::Run(QStringLiteral("qpdf"), {Str(raw), Str(fixed)});
  return fixed;
}

std::unique_ptr<TFolivexerDocumentObjectViewInfo> CreateAnnotationCell(TFolivexerContainerController* controller,
                                                                        IFolivexerPageGeometry* geometry,
                                                                        TPDFReferencedObject* object, int32_t page) {
  // The geometry comes as a pointer and is kept as a reference, so it must not be null.
  return std::make_unique<TFolivexerCustomAnnotationViewInfo>(controller, *geometry, object, page);
}

// Annotation cells: over a page (16), the later of two overlapping ones is
// hit, a click focuses the annotation; widgets are left out unless edited.
TEST(ViewerHitTest, TheLaterOfTwoOverlappingAnnotationsIsHit) {
  ORVO_REQUIRE_TOOL("qpdf");
  orvotest::TempDir dir;
  const auto file = OverlappingAnnotations(dir);
  ASSERT_TRUE(std::filesystem::exists(file));
  static const TFolivexerViewInfoClass annotationCell{"TFolivexerCustomAnnotationViewInfo", &CreateAnnotationCell};
  // Registered for the markup class. The square annotations are not registered themselves and
  // reach this entry through their ancestor.
  TFolivexerViewInfoRegistry::Register(TPDFMarkupAnnotation::StaticClass(), &annotationCell);
  // Takes the entry out when the test ends, also after a failed assertion. It is declared before
  // the viewer, so the viewer's cells are gone before their class leaves the registry.
  struct TUnregister {
    ~TUnregister() { TFolivexerViewInfoRegistry::Unregister(TPDFMarkupAnnotation::StaticClass()); }
  } unregister;
  auto viewer = ShownViewer({900, 1200});
  viewer->LoadFromFile(Str(file));
  // At 96 pixels to the inch a point is 4/3 of a pixel, and three quarters of that is exactly 1.
  // The distances in the file are then distances on the screen.
  viewer->OptionsZoom().SetZoomFactor(75);  // 1 point = 1 pixel
  TFolivexerDocumentState* state = viewer->FolivexerDocumentState();
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(state->AnnotationList(0).Count(), 2);
  const TFolivexerCustomDocumentState* geometry = viewer->DocumentState();
  const auto at = [&](float x, float y) {
    const TRectF r = geometry->ToViewerRect(viewer->ViewerPage(0), TRectF(x, y, x, y));
    return TIPoint{int32_t(std::lround(r.Left)), int32_t(std::lround(r.Top))};
  };
  // Null stands for a point without an annotation cell, whether the page or nothing at all lies
  // there.
  const auto annotationAt = [&](float x, float y) -> TPDFCustomAnnotation* {
    viewer->HitTest().Recalculate(at(x, y));
    auto* cell = dynamic_cast<TFolivexerCustomAnnotationViewInfo*>(viewer->HitTest().HitContentObject());
    return cell ? cell->Annotation() : nullptr;
  };
  TPDFCustomAnnotation* first = state->AnnotationList(0).Items(0);
  TPDFCustomAnnotation* second = state->AnnotationList(0).Items(1);
  EXPECT_EQ(annotationAt(250, 600), second);  // both: the later
  // An annotation cell adds no code of its own: the set says page, and the annotation is found
  // through the hit content object.
  EXPECT_EQ(viewer->HitTest().HitCodes().Bits(), TFolivexerHitCode::Page);
  EXPECT_EQ(annotationAt(150, 680), first);
  EXPECT_EQ(annotationAt(350, 470), second);
  EXPECT_EQ(annotationAt(50, 50), nullptr);
  // A click focuses the annotation, and its cell is then the focused one.
  annotationAt(150, 680);
  auto* cell = viewer->HitTest().HitContentObject();
  ASSERT_NE(cell, nullptr);
  cell->Click({});
  EXPECT_EQ(viewer->FocusedAnnotation(), first);
  EXPECT_TRUE(cell->IsFocused());
  // Annotations not recognised: no cell.
  viewer->OptionsSelection().SetAnnotations(false);
  EXPECT_EQ(annotationAt(250, 600), nullptr);
  // The list itself is empty now and not just the cells, so the pointers to the two annotations
  // are not used any more after the switch.
  EXPECT_EQ(state->AnnotationList(0).Count(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this variable while the application object is made, so it has to be set before that.
  // A platform chosen from outside is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The codecs, document classes and render classes are registered before any test runs, since the
  // tests load and draw documents without registering these themselves.
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

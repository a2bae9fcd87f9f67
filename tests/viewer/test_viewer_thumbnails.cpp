// The bookmark list on pikepdf fixtures (ids, parents, pages, sections, a
// damaged dictionary, loops, a destination far past the end), the page-range
// parser's table and bounds, the rotate-pages dialog offscreen (the range it
// opens on, the subsets, the validation, typing, rotating once), and the
// thumbnail viewer offscreen: the boxes, the size limits, the selection by
// mouse and keys, the menu, letting go of a cleared document, and the
// pictures' cache (four 30-MiB pictures keep two; pages scrolled away keep
// none).

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_outlines.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/viewer/folivexer_outline_list.h"
#include "pdf/viewer/folivexer_page_ranges.h"
#include "pdf/viewer/folivexer_renderer.h"
#include "pdf/viewer/folivexer_rotate_pages_dialog.h"
#include "pdf/viewer/folivexer_popup_menu.h"
#include "pdf/viewer/thumbnail_viewer.h"
#include "tests/viewer/viewer_support.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <stdexcept>

using namespace pdf;
using viewertest::Fixtures;
using viewertest::Str;

namespace {

// The pikepdf fixtures: tree, damaged, loop, farpage, five (made once).
const std::filesystem::path& OutlineFixtures() {
  // Function-local statics: the directory and the script run are set up on the first call and kept
  // until the program ends. dir is declared before made because the initializer of made writes
  // into it.
  static orvotest::TempDir dir;
  // The script runs once per process. A failed run is remembered as false and not tried again.
  static const bool made = [] {
    const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"),
                                 {Str(orvotest::SourceDir() / "tests/viewer/outline_oracles.py"),
                                  QStringLiteral("fixtures"), Str(dir.Path())});
    if (r.exitCode != 0) std::fprintf(stderr, "outline fixtures: %s%s\n", r.out.c_str(), r.err.c_str());
    return r.exitCode == 0;
  }();
  // EXPECT rather than ASSERT, since ASSERT needs a function returning void. After a failed script
  // run, each test that asks for the fixtures reports it here again.
  EXPECT_TRUE(made) << "/usr/bin/python3 with pikepdf is needed for the fixtures";
  return dir.Path();
}

// An exception from loading is not caught here, so it fails the calling test. The caller owns the
// document and has to keep it while it uses pointers taken from it, such as the catalog or a page.
std::unique_ptr<TPDFDocument> Load(const std::filesystem::path& file) {
  auto document = TPDFDocument::Create();
  document->LoadFromFile(Str(file));
  return document;
}

// Gives the page numbers that one or several bookmarks cover. The ids count from 1 while Items()
// counts from 0, hence id - 1. With ranges false, just the bookmark's own page comes back.
std::vector<int32_t> Section(const TPDFDocumentOutlineList& list, std::initializer_list<int32_t> ids,
                             bool ranges = true) {
  std::vector<const TPDFDocumentOutlineItem*> items;
  for (int32_t id : ids) items.push_back(&list.Items(id - 1));
  std::vector<int32_t> numbers;
  list.GetPageNumbers(items, ranges, numbers);
  return numbers;
}

using V = std::vector<int32_t>;

}  // namespace

// --- Bookmark list -------------------------------------------------------------------

TEST(OutlineList, TreeGivesPreOrderIdsParentsPagesAndSections) {
  auto document = Load(OutlineFixtures() / "tree.pdf");
  TPDFDocumentOutlineList list;
  list.LoadFromCatalog(document->Catalog());
  // A(B, C), D, E, F.
  struct TRow {
    // Page counts from 1, and 0 stands for a bookmark without a destination, as for C. A section
    // runs up to the page before the next bookmark of the same level: A starts at 1 and its
    // sibling D at 3, so A covers 1 and 2, including the page of its child B. F is last and runs
    // to page 12.
    const char* Title;
    int32_t Parent;
    int32_t Page;
    bool Children;
    V Ranges;
  } rows[] = {
      {"A", 0, 1, true, {1, 2}}, {"B", 1, 2, false, {2}},      {"C", 1, 0, false, {}},
      {"D", 0, 3, false, {3, 4, 5, 6}}, {"E", 0, 7, false, {7, 8}}, {"F", 0, 9, false, {9, 10, 11, 12}},
  };
  // ASSERT, because the loop below reads six items and must not run past a shorter list.
  ASSERT_EQ(list.Count(), 6);
  for (int32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(rows[i].Title);
    const TPDFDocumentOutlineItem& item = list.Items(i);
    EXPECT_EQ(item.ID(), i + 1);
    EXPECT_EQ(item.ParentID(), rows[i].Parent);
    EXPECT_EQ(item.Title(), QString::fromLatin1(rows[i].Title));
    EXPECT_EQ(item.HasChildren(), rows[i].Children);
    EXPECT_EQ(list.PageNumberOf(item.Outline()), rows[i].Page);
    // Ids follow the pre-order position, so the item at index i is asked for as i + 1.
    EXPECT_EQ(Section(list, {i + 1}), rows[i].Ranges);
  }
  // Flags and colour: A red and bold, B italic, the rest without colour.
  EXPECT_TRUE(list.Items(0).IsBold());
  EXPECT_FALSE(list.Items(0).IsItalic());
  EXPECT_TRUE(list.Items(1).IsItalic());
  ASSERT_TRUE(list.Items(0).Color().has_value());
  // Comparing rgb() looks at the colour channels alone; QColor's own operator== would also compare
  // the colour spec.
  EXPECT_EQ(list.Items(0).Color()->rgb(), QColor(255, 0, 0).rgb());
  EXPECT_FALSE(list.Items(3).Color().has_value());
  // Without ranges only the pages; several items merge sorted and distinct.
  EXPECT_EQ(Section(list, {4}, false), V({3}));
  // F gives 9 to 12, B gives 2 and D gives 3 to 6. Given in the order 6, 2, 4, they still come out
  // ascending.
  EXPECT_EQ(Section(list, {6, 2, 4}), V({2, 3, 4, 5, 6, 9, 10, 11, 12}));
  // Pages 7 and 8 belong to E, which was not asked for, so the text breaks into two runs there.
  EXPECT_EQ(FolivexerPageNumberRunsText(Section(list, {6, 2, 4})), QStringLiteral("2-6,9-12"));
  EXPECT_EQ(FolivexerPageNumberRunsText({}), QStringLiteral("-"));
  // The operation is made on first use: D's destination, C has none.
  EXPECT_NE(list.GetInteractiveOperation(list.Items(3)).Destination, nullptr);
  // This agrees with the page number 0 and the empty section of C in the table above.
  EXPECT_FALSE(list.GetInteractiveOperation(list.Items(2)).IsValid());
  // E's destination comes from its GoTo action.
  EXPECT_NE(list.GetInteractiveOperation(list.Items(4)).Action, nullptr);
}

TEST(OutlineList, DamagedLoopingAndFarReachingTreesEnd) {
  struct TRow {
    const char* File;
    std::vector<const char*> Titles;
  } rows[] = {{"damaged.pdf", {"A", "B"}}, {"loop.pdf", {"A", "B"}}, {"farpage.pdf", {"Far", "Near"}}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.File);
    auto document = Load(OutlineFixtures() / row.File);
    TPDFDocumentOutlineList list;
    list.LoadFromCatalog(document->Catalog());
    // ASSERT, because the next loop runs to list.Count() and would index past row.Titles if the
    // list held more items than expected.
    ASSERT_EQ(list.Count(), int32_t(row.Titles.size()));
    for (int32_t i = 0; i < list.Count(); ++i) EXPECT_EQ(list.Items(i).Title(), QString::fromLatin1(row.Titles[i]));
  }
  // A destination given as page number 999999999 of three pages: its range
  // towards the next bookmark covers only pages of the document.
  auto document = Load(OutlineFixtures() / "farpage.pdf");
  TPDFDocumentOutlineList list;
  list.LoadFromCatalog(document->Catalog());
  const auto start = std::chrono::steady_clock::now();
  // 999999999 counts from zero, so its page number is 1000000000. The range adds page 3 alone, not
  // the 999999996 numbers lying between the two.
  EXPECT_EQ(Section(list, {1}), V({3, 1000000000}));
  // A loop that walked or stored the numbers one by one could still give the right answer, so the
  // time is checked as well.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The corpus file whose outline loops back on itself lists each item once.
  const auto loop = orvotest::CorpusDir() / "qpdf/qtest/outlines-with-loop.pdf";
  // The skip ends the test here. The checks above have run by then, and a failure among them still
  // counts.
  if (!std::filesystem::exists(loop)) GTEST_SKIP() << orvotest::CorpusMissing(loop);
  auto looping = Load(loop);
  // The list is loaded a second time, now from another document, so the loading has to replace the
  // earlier items.
  list.LoadFromCatalog(looping->Catalog());
  EXPECT_GT(list.Count(), 0);
  std::set<const TPDFOutline*> outlines;
  // insert() reports false for a pointer it already holds, so an item reached twice through the
  // loop fails here. Pointers are compared because titles may repeat.
  for (int32_t i = 0; i < list.Count(); ++i) EXPECT_TRUE(outlines.insert(list.Items(i).Outline()).second);
}

namespace {

// Fails while adding the item with the given id.
class TFailingOutlineList : public TPDFDocumentOutlineList {
 public:
  // engineError chooses the exception: true throws the engine's EPDFException, false a plain
  // std::runtime_error, which the loading treats differently.
  TFailingOutlineList(int32_t failAt, bool engineError) : FFailAt(failAt), FEngineError(engineError) {}

 protected:
  // The throw comes before the base class sees the item, so the item with the failing id is not in
  // the list. Ids are handed out in pre-order from 1, so failAt 3 stops at C, after A and B.
  void AddItem(TPDFOutline* outline, int32_t parentID, int32_t id) override {
    if (id == FFailAt) {
      if (FEngineError) throw EPDFException(QStringLiteral("damaged outline"));
      throw std::runtime_error("not the engine's");
    }
    TPDFDocumentOutlineList::AddItem(outline, parentID, id);
  }

 private:
  int32_t FFailAt;
  bool FEngineError;
};

}  // namespace

// LoadFromCatalog swallows an EPDFException and keeps what it has, so a damaged outline still
// shows its readable part. An exception of another kind passes through to the caller.
TEST(OutlineList, AnEngineErrorEndsTheLoadingAndKeepsTheItemsBeforeIt) {
  auto document = Load(OutlineFixtures() / "tree.pdf");
  TFailingOutlineList engine(3, true);
  engine.LoadFromCatalog(document->Catalog());
  ASSERT_EQ(engine.Count(), 2);
  EXPECT_EQ(engine.Items(1).Title(), QStringLiteral("B"));
  TFailingOutlineList other(3, false);
  // The same tree and the same failing id as above; just the exception's type differs.
  EXPECT_THROW(other.LoadFromCatalog(document->Catalog()), std::runtime_error);
  // No catalog: an empty list.
  engine.LoadFromCatalog(nullptr);
  // The two items of the first loading are gone: a null catalog clears the list instead of leaving
  // it as it was.
  EXPECT_EQ(engine.Count(), 0);
}

TEST(OutlineList, TheViewerBuildsItOnceAndFreesItWhenCleared) {
  auto viewer = viewertest::ShownViewer();
  // Without a document there is no list at all, which callers must tell apart from an empty one.
  EXPECT_EQ(viewer->GetOutlines(), nullptr);
  viewer->LoadFromFile(Str(OutlineFixtures() / "tree.pdf"));
  TPDFDocumentOutlineList* first = viewer->GetOutlines();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Count(), 6);
  // The same pointer comes back, so the second call did not build a new list.
  EXPECT_EQ(viewer->GetOutlines(), first);
  viewer->Clear();
  // The list belongs to the viewer and goes with the document, so the pointer in first must not be
  // used from here on.
  EXPECT_EQ(viewer->GetOutlines(), nullptr);
}

// --- Page ranges ---------------------------------------------------------------------

TEST(PageRanges, ParseTableAndBounds) {
  struct TRow {
    const char* Text;
    bool Ok;
    V Numbers;
  } rows[] = {
      {"1,3,5-12", true, {1, 3, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"2 , 2", true, {2, 2}},
      {"1,,4-5,", true, {1, 4, 5}},
      {"7-5", false, {}},
      {"a", false, {}},
      {"0", true, {0}},
      {"", false, {}},
      {" , ", false, {}},
      {"1-3,2", true, {1, 2, 3, 2}},
      {"3-3", true, {3}},
      {"-3", false, {}},
      {"3--5", false, {}},
      {"+3", false, {}},
      {"1-2-3", false, {}},
      {"1,x,2", false, {}},
      {"2147483647", true, {2147483647}},
      {"2147483648", false, {}},
      {"1-99999999999", false, {}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Text);
    // The 42 is there to be removed: the failing rows expect an empty vector, so the parser must
    // clear its output on failure too and not just leave it untouched.
    std::vector<int32_t> numbers{42};
    EXPECT_EQ(ParsePageRanges(QString::fromLatin1(row.Text), numbers), row.Ok);
    EXPECT_EQ(numbers, row.Numbers);
  }
  // At most a million numbers; past that the parse fails at once.
  std::vector<int32_t> numbers;
  // The limit itself is still accepted; one number more, in the next check, is not.
  EXPECT_TRUE(ParsePageRanges(QStringLiteral("1-1000000"), numbers));
  EXPECT_EQ(numbers.size(), 1000000u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ParsePageRanges(QStringLiteral("1-1000001"), numbers));
  // Expanded, this range would take about 8 GB of 32-bit numbers, so the size has to be judged
  // from the two ends before storing.
  EXPECT_FALSE(ParsePageRanges(QStringLiteral("1-2000000000"), numbers));
  // The vector held a million numbers from the earlier parse, so being empty shows that the failed
  // calls cleared it.
  EXPECT_TRUE(numbers.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The dialog's check on the pairs, before expanding.
  EXPECT_TRUE(FolivexerPageRangesInside(QStringLiteral("1-5"), 5));
  // ParsePageRanges refuses this text for its length. Here the ends are compared with the page
  // count, which is how the dialog can call it out of range instead of unreadable.
  EXPECT_FALSE(FolivexerPageRangesInside(QStringLiteral("1-2000000000"), 5));
  EXPECT_FALSE(FolivexerPageRangesInside(QStringLiteral("0,2"), 5));
  // Unreadable text gives false as well, so this result alone does not tell a bad text from a page
  // outside the document.
  EXPECT_FALSE(FolivexerPageRangesInside(QStringLiteral("x"), 5));
}

TEST(PageRanges, PagesToRotateBySubset) {
  auto five = Load(OutlineFixtures() / "five.pdf");
  auto scans = Load(Fixtures().Scans);  // A4 portrait, Letter portrait, landscape
  // Selected and Custom hold page numbers from 1, Expected holds page indexes from 0. For the odd
  // pages of the selection 2, 3 and 5, pages 3 and 5 remain, giving indexes 2 and 4. Custom text
  // keeps its order, so "5,1-2" gives 4, 0, 1, and one page outside the document, as in "2-4,9",
  // empties the whole result.
  struct TRow {
    const char* Name;
    TPDFDocument* Document;
    TFolivexerPageRangeKind Range;
    V Selected;
    const char* Custom;
    // 0 takes both, 1 the odd and 2 the even page numbers. Odd refers to the number the user sees,
    // so page 1, index 0, is odd.
    int32_t Numbers;
    // 0 takes both orientations, 1 portrait and 2 landscape pages.
    int32_t Orientation;
    V Expected;
  } rows[] = {
      {"all", five.get(), TFolivexerPageRangeKind::prkAll, {}, "", 0, 0, {0, 1, 2, 3, 4}},
      {"odd of all", five.get(), TFolivexerPageRangeKind::prkAll, {}, "", 1, 0, {0, 2, 4}},
      {"even of all", five.get(), TFolivexerPageRangeKind::prkAll, {}, "", 2, 0, {1, 3}},
      {"landscape of portrait pages", five.get(), TFolivexerPageRangeKind::prkAll, {}, "", 0, 2, {}},
      {"selection", five.get(), TFolivexerPageRangeKind::prkSelection, {2, 3, 5}, "", 0, 0, {1, 2, 4}},
      {"odd of the selection", five.get(), TFolivexerPageRangeKind::prkSelection, {2, 3, 5}, "", 1, 0, {2, 4}},
      {"current page ignores the subsets", five.get(), TFolivexerPageRangeKind::prkCurrentPage, {2}, "", 1, 2, {1}},
      {"custom", five.get(), TFolivexerPageRangeKind::prkCustom, {}, "5,1-2", 0, 0, {4, 0, 1}},
      {"custom twice gives each page once", five.get(), TFolivexerPageRangeKind::prkCustom, {}, "2,2", 0, 0, {1}},
      {"custom overlapping", five.get(), TFolivexerPageRangeKind::prkCustom, {}, "1-3,2", 0, 0, {0, 1, 2}},
      {"custom past the end", five.get(), TFolivexerPageRangeKind::prkCustom, {}, "2-4,9", 0, 0, {}},
      {"custom huge", five.get(), TFolivexerPageRangeKind::prkCustom, {}, "1-2000000000", 0, 0, {}},
      {"custom unreadable", five.get(), TFolivexerPageRangeKind::prkCustom, {}, "2;3", 0, 0, {}},
      {"landscape scans", scans.get(), TFolivexerPageRangeKind::prkAll, {}, "", 0, 2, {2}},
      {"portrait scans", scans.get(), TFolivexerPageRangeKind::prkAll, {}, "", 0, 1, {0, 1}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TFolivexerRotatePagesChoice choice;
    choice.Range = row.Range;
    choice.SelectedPages = row.Selected;
    choice.CustomText = QString::fromLatin1(row.Custom);
    choice.PageNumbers = row.Numbers;
    choice.PageOrientation = row.Orientation;
    EXPECT_EQ(FolivexerPagesToRotate(row.Document, choice), row.Expected);
  }
  // A page turned by 90 degrees is shown as landscape.
  PDFRotatePages(five.get(), {1}, TPDFRotationAngle::raPlus90, 0, 0);
  // Only the orientation is set, so this check leans on the defaults of the other fields taking
  // the pages of the whole document.
  TFolivexerRotatePagesChoice landscape;
  landscape.PageOrientation = 2;
  EXPECT_EQ(FolivexerPagesToRotate(five.get(), landscape), V({1}));
}

// A turn adds to the rotation the page already has. Page 2 is turned by 90 degrees twice and ends
// at 180, page 1 is turned back by 90 and is stored as 270.
TEST(PageRanges, TurnedPagesAreSavedWithTheirRotation) {
  // Turned in memory, the pages keep their rotation in the saved file
  // (pdfinfo reads it); the others keep theirs.
  auto five = Load(OutlineFixtures() / "five.pdf");
  PDFRotatePages(five.get(), {0}, TPDFRotationAngle::raMinus90, 0, 0);
  PDFRotatePages(five.get(), {1, 3}, TPDFRotationAngle::raPlus90, 0, 0);
  PDFRotatePages(five.get(), {1}, TPDFRotationAngle::raPlus90, 0, 0);
  orvotest::TempDir dir;
  five->SaveToFile(Str(dir / "turned.pdf"));
  // With -f and -l pdfinfo prints the size and rotation of each page in the span, one "rot:" line
  // per page.
  const auto r = orvotest::Run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                          QStringLiteral("5"), Str(dir / "turned.pdf")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  QStringList rotations;
  // The blank before "rot:" is part of the match, and what follows it, trimmed, is the angle. The
  // order of the lines is the page order, which the comparison below relies on.
  for (const QString& line : QString::fromStdString(r.out).split(QLatin1Char('\n')))
    if (line.contains(QLatin1String(" rot:"))) rotations << line.section(QLatin1String("rot:"), 1).trimmed();
  EXPECT_EQ(rotations, QStringList({"270", "180", "0", "90", "0"}));
  // qpdf --check exits with 0 when it finds neither errors nor warnings, so a warning about the
  // saved structure fails this too.
  EXPECT_EQ(orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), Str(dir / "turned.pdf")}).exitCode, 0);
}

// --- Rotate-pages dialog -------------------------------------------------------------

TEST(RotatePagesDialog, OpensOnTheSelectionAndCountsThePages) {
  auto five = Load(OutlineFixtures() / "five.pdf");
  // The number of selected pages decides what the dialog opens on: none gives the whole document,
  // one gives the current page, and several give the selection.
  struct TRow {
    V Selected;
    // A pointer to a member lets the table name a radio button before a dialog exists; it is
    // applied to the row's dialog below.
    QRadioButton* TFolivexerRotatePagesDialogForm::*Checked;
    bool SelectionShown;
    bool CurrentShown;
    // The odd/even and orientation subsets do not apply to a single current page, so their group
    // is disabled for that range.
    bool SubsetEnabled;
    const char* Caption;
  } rows[] = {
      {{}, &TFolivexerRotatePagesDialogForm::lrbPageRangeAll, false, false, true, "Page Range: Selected 5 of 5 Pages"},
      {{1, 3, 4}, &TFolivexerRotatePagesDialogForm::lrbPageRangeSelectedPages, true, false, true,
       "Page Range: Selected 3 of 5 Pages"},
      {{2}, &TFolivexerRotatePagesDialogForm::lrbPageRangeCurrentPage, false, true, false,
       "Page Range: Selected 1 of 5 Pages"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Caption);
    // A fresh dialog for each row, so that no choice carries over from the row before.
    TFolivexerRotatePagesDialogForm dialog(nullptr);
    dialog.Initialize(five.get(), row.Selected);
    EXPECT_TRUE((dialog.*row.Checked)->isChecked());
    // The dialog has not been shown, so isVisible() would be false for both buttons. isVisibleTo()
    // tells whether a button would appear once the dialog does.
    EXPECT_EQ(dialog.lrbPageRangeSelectedPages->isVisibleTo(&dialog), row.SelectionShown);
    EXPECT_EQ(dialog.lrbPageRangeCurrentPage->isVisibleTo(&dialog), row.CurrentShown);
    EXPECT_EQ(dialog.lgPageSubset->isEnabled(), row.SubsetEnabled);
    EXPECT_EQ(dialog.lgPageRange->title(), QString::fromLatin1(row.Caption));
    EXPECT_TRUE(dialog.btnOk->isEnabled());
    // The edit is enabled by the custom range, and no row opens on that one.
    EXPECT_FALSE(dialog.edPageRanges->isEnabled());
  }
  TFolivexerRotatePagesDialogForm dialog(nullptr);
  dialog.Initialize(five.get(), {});
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Rotate Pages"));
  EXPECT_EQ(dialog.cbRotation->count(), 3);
  EXPECT_EQ(dialog.cbRotation->itemText(1), QStringLiteral("90 Degrees Counterclockwise"));
  EXPECT_EQ(dialog.cbPageOrientation->itemText(1), QStringLiteral("Portrait Pages"));
  EXPECT_EQ(dialog.edPageRanges->toolTip(),
            QStringLiteral("Enter page number and/or page ranges\nseparated by commas. For example: 1,3,5-12."));
  // Odd and Even of five pages; only portrait pages with "Landscape Pages".
  dialog.cbPageNumbers->setCurrentIndex(1);
  EXPECT_EQ(dialog.PagesToRotate(), V({0, 2, 4}));
  dialog.cbPageNumbers->setCurrentIndex(2);
  EXPECT_EQ(dialog.PagesToRotate(), V({1, 3}));
  EXPECT_EQ(dialog.lgPageRange->title(), QStringLiteral("Page Range: Selected 2 of 5 Pages"));
  dialog.cbPageNumbers->setCurrentIndex(0);
  dialog.cbPageOrientation->setCurrentIndex(2);
  // The five pages are portrait, so asking for landscape leaves nothing to turn, and OK goes off
  // with it.
  EXPECT_TRUE(dialog.PagesToRotate().empty());
  EXPECT_FALSE(dialog.btnOk->isEnabled());
  dialog.cbPageOrientation->setCurrentIndex(0);
  EXPECT_TRUE(dialog.btnOk->isEnabled());
  // The rotation items.
  const TPDFRotationAngle angles[] = {TPDFRotationAngle::raPlus90, TPDFRotationAngle::raMinus90,
                                      TPDFRotationAngle::ra180};
  // The index in the box stands for the angle, so the order of the items and the mapping in
  // Rotation() have to change together.
  for (int i = 0; i < 3; ++i) {
    dialog.cbRotation->setCurrentIndex(i);
    EXPECT_EQ(dialog.Rotation(), angles[i]);
  }
}

TEST(RotatePagesDialog, TheTypedRangeIsCheckedAndTyping) {
  auto five = Load(OutlineFixtures() / "five.pdf");
  TFolivexerRotatePagesDialogForm dialog(nullptr);
  dialog.Initialize(five.get(), {});
  // Shown because the keyboard focus and the isVisible() checks below need a visible dialog.
  dialog.show();
  dialog.lrbPageRangeCustom->setChecked(true);
  EXPECT_TRUE(dialog.edPageRanges->isEnabled());
  dialog.edPageRanges->setText(QStringLiteral("2-4,9"));
  // One number outside 1 to 5 refuses the whole text; pages 2 to 4 are not taken on their own.
  EXPECT_TRUE(dialog.PagesToRotate().empty());
  EXPECT_FALSE(dialog.btnOk->isEnabled());
  EXPECT_EQ(dialog.lgPageRange->title(), QStringLiteral("Page Range: Selected 0 of 5 Pages"));
  // The message is set by the validation, so PageRangesError() is read after it.
  EXPECT_FALSE(dialog.ValidatePageRanges());
  EXPECT_EQ(dialog.PageRangesError(), QStringLiteral("Page numbers out of range (1 - 5)"));
  // Typing: digits, commas and dashes go in, a letter and a blank are dropped.
  dialog.edPageRanges->clear();
  dialog.edPageRanges->setFocus();
  // Key events pass through the edit's filter, whereas setText() puts the text in as it is. That
  // is why blanks are dropped here but reach the parser further down.
  QTest::keyClicks(dialog.edPageRanges, QStringLiteral("1a, 3-4"));
  EXPECT_EQ(dialog.edPageRanges->text(), QStringLiteral("1,3-4"));
  EXPECT_EQ(dialog.PagesToRotate(), V({0, 2, 3}));
  EXPECT_TRUE(dialog.ValidatePageRanges());
  EXPECT_EQ(dialog.PageRangesError(), QString());
  // Pasted with blanks after the commas: accepted.
  dialog.edPageRanges->setText(QStringLiteral("1, 3, 5"));
  EXPECT_EQ(dialog.PagesToRotate(), V({0, 2, 4}));
  // A range of two billion pages answers at once with none.
  dialog.edPageRanges->setText(QStringLiteral("1-2000000000"));
  EXPECT_TRUE(dialog.PagesToRotate().empty());
  // Enter in the edit with an invalid range: the message, the dialog stays.
  QTest::keyClick(dialog.edPageRanges, Qt::Key_Return);
  // Enter must not accept the dialog while the range is invalid.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.PageRangesError(), QStringLiteral("Page numbers out of range (1 - 5)"));
  // Texts that read as no ranges are invalid; an empty one names the pages there are.
  struct TRangeCase {
    const char* Text;
    const char* Error;
  };
  // Three kinds of answer: text that cannot be read, readable numbers outside the document, and no
  // error. Empty text belongs to the second kind, although the parser itself refuses it.
  const TRangeCase rangeCases[] = {{"4-2", "Invalid page ranges"},
                                   {"1,3-", "Invalid page ranges"},
                                   {"2--3", "Invalid page ranges"},
                                   {"0", "Page numbers out of range (1 - 5)"},
                                   {"", "Page numbers out of range (1 - 5)"},
                                   {"2-3", ""}};
  for (const TRangeCase& c : rangeCases) {
    dialog.edPageRanges->setText(QString::fromLatin1(c.Text));
    QTest::keyClick(dialog.edPageRanges, Qt::Key_Return);
    EXPECT_EQ(dialog.PageRangesError(), QString::fromLatin1(c.Error)) << c.Text;
    // *c.Error == 0 is true for an empty message, so OK is expected to be enabled for "2-3" alone.
    EXPECT_EQ(dialog.btnOk->isEnabled(), *c.Error == 0) << c.Text;
    // Enter on a valid range accepts and closes the dialog. The result is set back and the dialog
    // shown again, so that the Accepted checked after the loop comes from the last Enter and not
    // from this one.
    if (dialog.result() == QDialog::Accepted) {
      dialog.setResult(QDialog::Rejected);
      dialog.show();
    }
  }
  // "2,2" turns page 2 once; Enter accepts.
  dialog.edPageRanges->setText(QStringLiteral("2,2"));
  EXPECT_EQ(dialog.lgPageRange->title(), QStringLiteral("Page Range: Selected 1 of 5 Pages"));
  QTest::keyClick(dialog.edPageRanges, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Accepting does not turn the pages; the caller does that with this call.
  dialog.RotatePages();
  // The rotation box still stands on its first item, plus 90 degrees. Were page 2 turned once for
  // each mention in "2,2", it would end at 180.
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(five->GetPageInfo(i).Page()->NormalizedRotation(), i == 1 ? 90 : 0);
}

TEST(RotatePagesDialog, AcceleratorsReturnAndEscape) {
  auto five = Load(OutlineFixtures() / "five.pdf");
  {
    TFolivexerRotatePagesDialogForm dialog(nullptr);
    dialog.Initialize(five.get(), {});
    dialog.show();
    // Shortcuts and focus work in the active window, so the test activates the dialog and waits
    // for that before sending keys.
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // "&Pages:" checks the custom range and puts the cursor into it.
    QTest::keyClick(&dialog, Qt::Key_P, Qt::AltModifier);
    // Polls for up to two seconds, running the event loop, instead of expecting the change right
    // after the key.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.lrbPageRangeCustom->isChecked(); }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.edPageRanges->hasFocus(); }, 2000));
    // "&All" and "&Numbers:".
    QTest::keyClick(&dialog, Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.lrbPageRangeAll->isChecked(); }, 2000));
    QTest::keyClick(&dialog, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(dialog.cbPageNumbers->hasFocus());
    // Escape cancels.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // Rejected is also the result a new dialog starts with; the visibility check after it shows
    // that Escape did close it.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
  }
  {
    TFolivexerRotatePagesDialogForm dialog(nullptr);
    dialog.Initialize(five.get(), {});
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // Return does nothing while OK is disabled, accepts once it is enabled.
    dialog.cbPageOrientation->setCurrentIndex(2);
    // No page of the five is landscape, so nothing is selected and OK is disabled; Return must
    // leave the dialog open.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    // Portrait matches the five pages, which enables OK again, so the same key now accepts.
    dialog.cbPageOrientation->setCurrentIndex(1);
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
}

// --- Thumbnail viewer ----------------------------------------------------------------

TEST(ThumbnailViewer, InnerBoxes) {
  // 842 x 595 points in a 160-pixel box, no borders, a 16-pixel caption line:
  // available 140 x 114, k = min(114 / 595, 140 / 842), image 140 x 99.
  struct TRow {
    // In the second row the height limits: 114 / 842 is smaller than 140 / 595, and 595 * 114 /
    // 842 gives 81. Turning the same page by 90 degrees swaps its sides and gives the first row's
    // image. A page of size 0 x 0 gets a square of 114 instead of a division by zero.
    TSizeF Page;
    TPDFRotationAngle Angle;
    TIRect Borders;
    TISize Image;
  } rows[] = {
      {{842, 595}, TPDFRotationAngle::ra0, {0, 0, 0, 0}, {140, 99}},
      {{595, 842}, TPDFRotationAngle::ra0, {0, 0, 0, 0}, {81, 114}},
      {{595, 842}, TPDFRotationAngle::raPlus90, {0, 0, 0, 0}, {140, 99}},
      {{842, 595}, TPDFRotationAngle::ra0, {1, 1, 1, 1}, {139, 98}},
      {{0, 0}, TPDFRotationAngle::ra0, {0, 0, 0, 0}, {114, 114}},
  };
  for (const TRow& row : rows) {
    // The box does not start at 0, so that a result forgetting to add its left or top edge is
    // noticed.
    const TIRect box{100, 200, 260, 360};
    const TPDFThumbnailBounds b = TPDFDocumentPageThumbnailViewer::CalculateThumbnailBounds(
        box, row.Page, row.Angle, {24, 16}, row.Borders, 1.0);
    SCOPED_TRACE(row.Image.CX);
    EXPECT_EQ(b.ImageBounds.Size(), row.Image);
    EXPECT_EQ(b.ThumbnailBounds, box);
    EXPECT_EQ(b.ImageBounds.Left, box.Left + (160 - row.Image.CX) / 2);
    // The image is centred in what the caption line leaves, with whole-number division: for 140 x
    // 99 the top is (160 - 99 - 16) / 2 = 22 below the box's top.
    EXPECT_EQ(b.ImageBounds.Top, box.Top + (160 - row.Image.CY - 16) / 2);
    // The selection frame reaches 10 pixels past the image. That is why 140 is available in a box
    // of 160: the widest image with its frame just fills it.
    EXPECT_EQ(b.SelectionBounds, b.ImageBounds.Inflated(10, 10));
    EXPECT_EQ(b.ImageBorderBounds.Left, b.ImageBounds.Left - row.Borders.Left);
    // The caption of 24 x 16 is centred, (160 - 24) / 2 = 68, and starts 5 pixels below the
    // selection frame. For the image 114 high, the top is at 15, the frame ends at 139 and the
    // caption runs from 144 to 160, just reaching the bottom of the box.
    EXPECT_EQ(b.CaptionBounds, TIRect(box.Left + 68, b.SelectionBounds.Bottom + 5, box.Left + 92,
                                      b.SelectionBounds.Bottom + 21));
  }
}

namespace {

// A viewer with a loaded file and the thumbnails attached to it. Members are destroyed in reverse
// order, so the thumbnails go before the viewer whose document they show.
struct TThumbnails {
  std::unique_ptr<TFolivexer> Viewer = viewertest::ShownViewer({600, 700});
  std::unique_ptr<TPDFDocumentPageThumbnailViewer> Thumbnails = std::make_unique<TPDFDocumentPageThumbnailViewer>();
  // The file is loaded before the document is handed over, and the widget is sized and shown
  // first, so the boxes are laid out for the final width. The default width of 200 leaves room for
  // one column of 160-pixel boxes.
  explicit TThumbnails(const std::filesystem::path& file, QSize size = {200, 600}) {
    Viewer->LoadFromFile(Str(file));
    Thumbnails->SetViewer(Viewer.get());
    Thumbnails->resize(size);
    Thumbnails->show();
    // EXPECT, since ASSERT cannot be used in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Thumbnails.get()));
    Thumbnails->SetDocument(Viewer->Document());
    QApplication::processEvents();
  }
  TPDFDocumentPageThumbnailViewer& T() { return *Thumbnails; }
  // The image's centre in viewport coordinates. It moves with scrolling, so it has to be asked for
  // again after each scroll.
  QPoint Centre(int32_t index) { return T().ThumbnailPage(index).ImageBounds().ToQRect().center(); }
  // A right click; a menu it opens is closed at once.
  void RightClick(QPoint at) {
    // Armed before the press, because a menu running its own event loop would hold up the mouse
    // calls below until something closes it.
    QTimer::singleShot(0, [] {
      if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
    });
    QTest::mousePress(T().viewport(), Qt::RightButton, {}, at);
    QTest::mouseRelease(T().viewport(), Qt::RightButton, {}, at);
    // Lets the timer fire within this call even if no menu opened; left pending, it could close a
    // popup of a later step.
    QApplication::processEvents();
  }
  void Click(int32_t index, Qt::KeyboardModifiers modifiers = {}) {
    // Scrolls first: a page outside the viewport could not be hit, and Centre() must see the
    // positions after the scroll.
    T().MakePageVisibleEx(index, false);
    QTest::mouseClick(T().viewport(), Qt::LeftButton, modifiers, Centre(index));
  }
};

}  // namespace

// (angle, phase, Ctrl) -> the thumbnails' size: only vertical turns with
// Ctrl change it, a step of 50 per notch of 120, fine turns summed.
TEST(ThumbnailViewer, CtrlWheelChangesTheSizeByNotches) {
  TThumbnails t(Fixtures().Numbers);
  struct TTurn {
    QPoint Angle;
    Qt::ScrollPhase Phase;
    bool Ctrl;
    int32_t Size;
  };
  // The sizes build on each other, starting from 160. One notch gives 210, the three turns of 40
  // add up to 120 and give 260 on the third, the turn without Ctrl changes nothing, and -240 is
  // two notches, back to 160. Reordering the rows changes the expected sizes.
  const TTurn turns[] = {
      {{0, 120}, Qt::NoScrollPhase, true, 210},  {{0, 0}, Qt::NoScrollPhase, true, 210},
      {{0, 0}, Qt::ScrollBegin, true, 210},      {{0, 0}, Qt::ScrollEnd, true, 210},
      {{-120, 0}, Qt::NoScrollPhase, true, 210}, {{0, 40}, Qt::ScrollUpdate, true, 210},
      {{0, 40}, Qt::ScrollUpdate, true, 210},    {{0, 40}, Qt::ScrollUpdate, true, 260},
      {{0, 240}, Qt::NoScrollPhase, false, 260}, {{0, -240}, Qt::NoScrollPhase, true, 160},
  };
  for (const TTurn& turn : turns) {
    SCOPED_TRACE(testing::Message() << turn.Angle.x() << "," << turn.Angle.y() << " phase " << int(turn.Phase)
                                    << " ctrl " << turn.Ctrl);
    const QPoint at(50, 50);
    QWheelEvent event(at, t.T().viewport()->mapToGlobal(at), QPoint(), turn.Angle, Qt::NoButton,
                      turn.Ctrl ? Qt::ControlModifier : Qt::NoModifier, turn.Phase, false);
    // sendEvent() delivers at once, so the size can be read right after it.
    QApplication::sendEvent(t.T().viewport(), &event);
    EXPECT_EQ(t.T().ThumbnailSize(), turn.Size);
  }
}

TEST(ThumbnailViewer, SizeLimitsAndTheDocument) {
  TThumbnails t(Fixtures().Numbers);
  int fired = 0;
  t.T().OnThumbnailSizeChanged = [&](TPDFDocumentPageThumbnailViewer&) { ++fired; };
  EXPECT_EQ(t.T().ThumbnailSize(), 160);
  EXPECT_EQ(t.T().PageCount(), 12);
  // Square boxes of the size, one column at this width.
  EXPECT_EQ(t.T().ThumbnailPage(0).Bounds().Size(), TISize({160, 160}));
  // The boxes touch: Bottom is the first row of pixels after a box, and the next one starts there.
  EXPECT_EQ(t.T().ThumbnailPage(1).Bounds().Top, t.T().ThumbnailPage(0).Bounds().Bottom);
  // Zoom out at the minimum changes nothing and tells nothing.
  t.T().ZoomOut();
  EXPECT_EQ(t.T().ThumbnailSize(), 160);
  EXPECT_EQ(fired, 0);
  t.T().ZoomIn();
  EXPECT_EQ(t.T().ThumbnailSize(), 210);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(t.T().ThumbnailPage(3).Bounds().Size(), TISize({210, 210}));
  t.T().SetThumbnailSize(2000);
  EXPECT_EQ(t.T().ThumbnailSize(), 1000);
  t.T().SetThumbnailSize(2000);
  // One event for ZoomIn and one for the change to 1000. The second call is cut to 1000 again,
  // which is no change, so it is not reported.
  EXPECT_EQ(fired, 2);
  t.T().SetMaxSize(500);
  // Lowering the maximum pulls the current size of 1000 down with it.
  EXPECT_EQ(t.T().ThumbnailSize(), 500);
  // The pictures are drawn to the image's width.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !t.T().RenderPending() && !t.T().PageImage(0).isNull(); }, 60000));
  const QImage picture = t.T().PageImage(0);
  EXPECT_EQ(picture.width(), t.T().ThumbnailPage(0).ImageBounds().Width());
  // The height follows from the page's proportions and may round differently from the box, so one
  // pixel is allowed.
  EXPECT_NEAR(picture.height(), t.T().ThumbnailPage(0).ImageBounds().Height(), 1);
  // Detached: back to the minimum, no boxes.
  t.T().SetDocument(nullptr);
  EXPECT_EQ(t.T().ThumbnailSize(), 160);
  EXPECT_EQ(t.T().PageCount(), 0);
  t.T().SetDocument(t.Viewer->Document());
  EXPECT_EQ(t.T().PageCount(), 12);
  // The viewer's document cleared and loaded again: the thumbnails let go first.
  t.T().SetThumbnailSize(300);
  t.Viewer->Clear();
  // Nobody called SetDocument(nullptr) here; the thumbnails drop the document because the viewer
  // clears it, and keep no pointer to freed pages.
  EXPECT_EQ(t.T().PageCount(), 0);
  EXPECT_EQ(t.T().ViewedDocument(), nullptr);
  t.Viewer->LoadFromFile(Str(Fixtures().Scans));
  // After a new file is loaded, the document is handed over again explicitly.
  t.T().SetDocument(t.Viewer->Document());
  EXPECT_EQ(t.T().PageCount(), 3);
  // The viewer goes first: the thumbnails let go of its document.
  t.Viewer.reset();
  // This is the reverse of the fixture's own order of destruction, so the thumbnails must cope
  // with a viewer that is already gone.
  EXPECT_EQ(t.T().PageCount(), 0);
}

TEST(ThumbnailViewer, SelectionByMouseAndKeys) {
  TThumbnails t(Fixtures().Numbers);
  using N = std::vector<int32_t>;
  t.Click(1);
  // Click() and SelPageIndex() count from 0, the selected numbers from 1, so index 1 is page 2.
  EXPECT_EQ(t.T().GetSelectedPageNumbers(), N({2}));
  EXPECT_EQ(t.T().SelPageIndex(), 1);
  // Shift+Down twice from page 2: pages 2, 3 and 4.
  QTest::keyClick(t.Thumbnails.get(), Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(t.Thumbnails.get(), Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(t.T().SelPageIndex(), 3);
  EXPECT_EQ(t.T().GetSelectedPageNumbers(), N({2, 3, 4}));
  // Ctrl toggles.
  t.Click(5, Qt::ControlModifier);
  EXPECT_EQ(t.T().GetSelectedPageNumbers(), N({2, 3, 4, 6}));
  t.Click(2, Qt::ControlModifier);
  EXPECT_EQ(t.T().GetSelectedPageNumbers(), N({2, 4, 6}));
  // Shift+click: from the focused to the last clicked page.
  t.Click(0);
  t.Click(3, Qt::ShiftModifier);
  // The plain click on page 1 dropped the earlier selection and set the start of the range.
  EXPECT_EQ(t.T().GetSelectedPageNumbers(), N({1, 2, 3, 4}));
  // Escape, Ctrl+A.
  QTest::keyClick(t.Thumbnails.get(), Qt::Key_Escape);
  EXPECT_TRUE(t.T().GetSelectedPageNumbers().empty());
  QTest::keyClick(t.Thumbnails.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(t.T().GetSelectedPageNumbers().size(), 12u);
  // A right click keeps a selection holding the page, else takes the page alone.
  t.T().MakePageVisibleEx(4, false);
  t.RightClick(t.Centre(4));
  // Page 5 is among the twelve selected ones, so the right click leaves them as they are.
  EXPECT_EQ(t.T().GetSelectedPageNumbers().size(), 12u);
  QTest::keyClick(t.Thumbnails.get(), Qt::Key_Escape);
  t.Click(0);
  // Below page 2's picture, nearer to it than to page 3's (both wholly in view).
  t.RightClick(t.Centre(1) + QPoint(0, 70));
  // Page 1 was selected alone and page 2 was not part of it, so page 2 replaces it.
  EXPECT_EQ(t.T().GetSelectedPageNumbers(), N({2}));
  // Saved and restored: the first page of the saved selection becomes the selected page.
  t.Click(7);
  t.Click(9, Qt::ControlModifier);
  // Pages 8 and 10 are saved, then cleared with Escape, so the numbers read below can come from
  // the saved copy alone.
  t.T().SaveSelection();
  QTest::keyClick(t.Thumbnails.get(), Qt::Key_Escape);
  t.T().RestoreSelection();
  EXPECT_EQ(t.T().GetSelectedPageNumbers(), N({8, 10}));
  EXPECT_EQ(t.T().SelPageIndex(), 7);
  // A click beside every page empties the selection.
  t.T().resize(600, 600);
  QApplication::processEvents();
  QTest::mouseClick(t.T().viewport(), Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_TRUE(t.T().GetSelectedPageNumbers().empty());
}

TEST(ThumbnailViewer, MenuItemsFollowTheSize) {
  TThumbnails t(Fixtures().Numbers);
  TFolivexerThumbnailsPopupMenu& menu = t.T().PopupMenu();
  // Initialize() runs before each reading, because which items are enabled depends on the
  // thumbnails' size at that moment.
  const auto items = [&] {
    menu.Initialize();
    std::vector<std::pair<QString, bool>> list;
    for (QAction* a : menu.Menu().actions()) list.emplace_back(a->isSeparator() ? QStringLiteral("-") : a->text(), a->isEnabled());
    return list;
  };
  using L = std::vector<std::pair<QString, bool>>;
  EXPECT_EQ(items(), L({{QStringLiteral("Rotate Pages..."), true},
                        {QStringLiteral("-"), true},
                        {QStringLiteral("Enlarge Page Thumbnails"), true},
                        {QStringLiteral("Reduce Page Thumbnails"), false}}));
  // The command number is not the position in the menu: enlarging is command 0 but item 2,
  // reducing is command 2 but item 3.
  menu.ExecuteCommand(0, 0);  // enlarge
  EXPECT_EQ(t.T().ThumbnailSize(), 210);
  t.T().SetThumbnailSize(1000);
  // At the maximum of 1000 enlarging is off, mirroring the start at the minimum, where reducing
  // was off.
  EXPECT_FALSE(items()[2].second);
  EXPECT_TRUE(items()[3].second);
  menu.ExecuteCommand(2, 0);  // reduce
  EXPECT_EQ(t.T().ThumbnailSize(), 950);
  // An unknown command is ignored and leaves the size alone.
  menu.ExecuteCommand(99, 0);
  EXPECT_EQ(t.T().ThumbnailSize(), 950);
}

TEST(ThumbnailViewer, RotatedPagesMakeTheBoxesAnew) {
  TThumbnails t(Fixtures().Scans);
  const TISize before = t.T().ThumbnailPage(0).ImageBounds().Size();
  // Waits until the upright picture is finished, so that the one checked at the end has to be
  // drawn after the turn.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !t.T().RenderPending(); }, 60000));
  PDFRotatePages(t.Viewer->Document(), {0}, TPDFRotationAngle::raPlus90, 0, 0);
  // Read with no event processing in between, so the boxes must already follow the new rotation
  // when PDFRotatePages returns. The first scan is portrait: turned, its image gets wider and
  // lower.
  const TISize after = t.T().ThumbnailPage(0).ImageBounds().Size();
  EXPECT_LT(after.CY, before.CY);
  EXPECT_GT(after.CX, before.CX);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !t.T().RenderPending() && !t.T().PageImage(0).isNull(); }, 60000));
  EXPECT_GT(t.T().PageImage(0).width(), t.T().PageImage(0).height());
}

TEST(ThumbnailRenderer, OffscreenStoreKeepsTwoOfFourPicturesOf30MiB) {
  auto document = Load(Fixtures().Numbers);
  TFolivexerRenderer renderer;
  renderer.SetBackground(false);
  std::vector<TFolivexerRenderRequest> wanted;
  for (int32_t i = 0; i < 4; ++i) {
    TFolivexerRenderRequest r;
    r.Page = document->GetPageInfo(i).Page();
    r.PageIndex = i;
    r.Scale = 1;
    r.Size = {3840, 2048};
    wanted.push_back(r);
  }
  // Declares the pages wanted now. Adopt() then hands in ready pictures in place of drawn ones,
  // which keeps the sizes exact and the test quick.
  renderer.UpdateQueue(wanted);
  for (const auto& r : wanted) {
    // 3840 * 2048 pixels of 4 bytes are 31457280 bytes, exactly 30 MiB.
    QImage picture(3840, 2048, QImage::Format_ARGB32_Premultiplied);  // 30 MiB
    picture.fill(Qt::white);
    renderer.Adopt(r, picture);
  }
  EXPECT_EQ(renderer.CachedCount(), 4);
  // All four leave the wanted set: 120 MiB is above 100, trimmed to at most 75.
  renderer.UpdateQueue({});
  // The oldest go first: 120 MiB less one picture is 90, still above 75, less another is 60.
  // Trimming below the limit leaves room, so the next picture does not trigger it again at once.
  EXPECT_EQ(renderer.OffscreenCount(), 2);
  EXPECT_EQ(renderer.OffscreenBytes(), int64_t(60) << 20);
  // The two newest came through: wanted again at the same key, they come back without drawing.
  renderer.UpdateQueue(wanted);
  // Four pages are wanted and two come back from the store, so two are left to draw.
  EXPECT_EQ(renderer.QueueCount(), 2);
  bool exact = false;
  EXPECT_NE(renderer.Image(3, wanted[3], exact), nullptr);
  EXPECT_TRUE(exact);
}

TEST(ThumbnailRenderer, VisibleOnlyCacheKeepsNoPageScrolledAway) {
  auto document = Load(Fixtures().Numbers);
  TFolivexerRenderer renderer;
  renderer.SetBackground(false);
  TFolivexerRenderRequest a;
  a.Page = document->GetPageInfo(0).Page();
  a.PageIndex = 0;
  a.Scale = 1;
  a.Size = {100, 140};
  a.Width = 100;
  a.Document = document.get();
  // The same request for the second page, so the two differ in nothing but the page.
  TFolivexerRenderRequest b = a;
  b.Page = document->GetPageInfo(1).Page();
  b.PageIndex = 1;
  QImage picture(100, 140, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::white);
  // Without the option a page scrolled away stays off-screen.
  renderer.UpdateQueue({a, b});
  renderer.Adopt(a, picture);
  renderer.Adopt(b, picture);
  // Page b is no longer wanted, so its picture moves to the off-screen store while a stays in use.
  renderer.UpdateQueue({a});
  EXPECT_EQ(renderer.OffscreenCount(), 1);
  // Setting it empties the store; from then on a page scrolled away keeps nothing.
  renderer.SetCacheVisiblePagesOnly(true);
  // The picture of b stored above is dropped at the moment the option is set, not at the next
  // update.
  EXPECT_EQ(renderer.OffscreenCount(), 0);
  EXPECT_EQ(renderer.OffscreenBytes(), 0);
  renderer.UpdateQueue({a, b});
  renderer.Adopt(b, picture);
  renderer.UpdateQueue({a});
  EXPECT_EQ(renderer.OffscreenCount(), 0);
  bool exact = true;
  // The picture adopted for b two steps earlier is gone, so the page would have to be drawn again.
  EXPECT_EQ(renderer.Image(1, b, exact), nullptr);
  // A page drawn again at another size keeps its old picture meanwhile (stretched), and off-screen once replaced.
  TFolivexerRenderRequest larger = a;
  larger.Width = 150;
  larger.Size = {150, 210};
  renderer.UpdateQueue({larger});
  const QImage* old = renderer.Image(0, larger, exact);
  // ASSERT, since the width is read through the pointer below. It is read before Adopt() replaces
  // the picture.
  ASSERT_NE(old, nullptr);
  EXPECT_FALSE(exact);
  EXPECT_EQ(old->width(), 100);
  QImage bigger(150, 210, QImage::Format_ARGB32_Premultiplied);
  bigger.fill(Qt::white);
  renderer.Adopt(larger, bigger);
  // The option concerns pages scrolled away. This page is still wanted, so its replaced picture
  // may stay in the store even with the option on.
  EXPECT_EQ(renderer.OffscreenCount(), 1);
  ASSERT_NE(renderer.Image(0, larger, exact), nullptr);
  EXPECT_TRUE(exact);
}

TEST(ThumbnailViewer, ThumbnailsKeepNoOffscreenCopiesWhileScrolling) {
  TThumbnails t(Fixtures().Numbers, {200, 400});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !t.T().RenderPending(); }, 60000));
  // The test does not set this option; the thumbnail viewer turns it on for its own renderer.
  EXPECT_TRUE(t.T().Renderer().CacheVisiblePagesOnly());
  // Index 11 is the last of the twelve pages, so the pages shown at first are out of view
  // afterwards.
  t.T().MakePageVisibleEx(11, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !t.T().RenderPending(); }, 60000));
  EXPECT_EQ(t.T().Renderer().OffscreenCount(), 0);
  EXPECT_FALSE(t.T().PageImage(11).isNull());
  // A height of 400 with boxes of 160 touches at most four of them, such as 40 + 160 + 160 + 40.
  // More cached pictures would mean that pages out of view are being kept.
  EXPECT_LE(t.T().Renderer().CachedCount(), 4);
}

int main(int argc, char** argv) {
  // Set before QApplication is made, since Qt picks its platform plugin there. A value already in
  // the environment is kept, so the tests can also be watched on a real screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The image codecs, document classes and render classes are registered before the tests run, as
  // they load and draw documents and nothing else in these tests registers them.
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

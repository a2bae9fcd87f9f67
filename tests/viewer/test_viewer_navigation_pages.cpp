// The navigation pane's bookmark tree and attachment list offscreen: the
// tree walked with Home, "*" and Down against a pikepdf walk of the same
// file (pre-order, ids, parents, titles, destination pages), Return going
// to the current bookmark, the text sizes, expand and collapse of the top
// level; the attachment list against pikepdf's names, in code-unit order.

#include "pdf/document/pdf_attachments.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_navigation_pages.h"
#include "pdf/viewer/folivexer_navigation_pane.h"
#include "pdf/viewer/folivexer_popup_menu.h"
#include "pdf/viewer/thumbnail_viewer.h"
#include "pdf/viewer/folivexer_outline_list.h"
#include "tests/support/test_support.h"
#include "tests/viewer/navigation_oracles.h"
#include "tests/viewer/viewer_support.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMimeDatabase>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace pdf;
using viewertest::FiveAttachmentsCopy;
using viewertest::MutoolShape;
using viewertest::PikepdfAttachmentNames;
using viewertest::ShownPlainText;
using viewertest::PikepdfWalk;
using viewertest::Str;
using viewertest::TBookmarkRow;

namespace {

// Callers keep the returned document alive for as long as they use its attachments, because
// FileAttachments().Items(i) hands those out as raw pointers.
std::unique_ptr<TPDFDocument> Load(const std::filesystem::path& file) {
  auto document = TPDFDocument::Create();
  document->LoadFromFile(Str(file));
  return document;
}

// The tree as a person walks it: Home, then "*" (expand the subtree) and
// Down until the last node, reading the current node at each step.
std::vector<TBookmarkRow> KeyboardWalk(TFolivexerBookmarkTreeView& tree, const TPDFDocumentOutlineList& list) {
  std::vector<TBookmarkRow> rows;
  tree.setFocus();
  QTest::keyClick(&tree, Qt::Key_Home);
  // With 3 bookmarks the loop reads three rows, and the fourth pass sees the same id again and
  // breaks. The guard allows Count() + 2 passes, so a tree that never settles still ends, with
  // surplus rows that fail the caller's comparison.
  for (int guard = 0; guard <= list.Count() + 1; ++guard) {
    TPDFDocumentOutlineItem* item = tree.CurrentItem();
    if (!item) break;
    // Only the previous row is compared. An id that comes back later in the walk is recorded again
    // and shows up as a mismatch instead of ending the walk early.
    if (!rows.empty() && rows.back().Id == item->ID()) break;  // Down stayed: the end
    rows.push_back({item->ID(), item->ParentID(), list.PageNumberOf(item->Outline()), item->Title()});
    // Expanding has to come before Down: on a collapsed node Down goes to the next sibling, and
    // the children would be missing from the walk.
    QTest::keyClick(&tree, Qt::Key_Asterisk);
    QTest::keyClick(&tree, Qt::Key_Down);
  }
  return rows;
}


// The parameter is a path below CorpusDir(). The fixture holds no state, so each instance loads
// its own document.
class BookmarkTreeCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(BookmarkTreeCorpus, KeyboardWalkMatchesPikepdf) {
  ORVO_REQUIRE_CORPUS(GetParam());
  const auto file = orvotest::CorpusDir() / GetParam();
  auto document = Load(file);
  // Declared before the tree, which is given a pointer to it, so that the tree is destroyed first.
  TPDFDocumentOutlineList list;
  list.LoadFromCatalog(document->Catalog());
  const std::vector<TBookmarkRow> expected = PikepdfWalk(file);
  // Without this an outline that neither side can read would pass as two equal empty walks.
  ASSERT_FALSE(expected.empty());
  TFolivexerBookmarkTreeView tree;
  tree.resize(300, 400);
  tree.Populate(&list);
  tree.show();
  // KeyboardWalk gives the tree the focus, which only takes effect on a shown widget.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
  const std::vector<TBookmarkRow> walked = KeyboardWalk(tree, list);
  EXPECT_EQ(walked, expected);

  // The tree's shape as mutool shows it (depth from the parent chain).
  if (orvotest::HaveTool("mutool") && !std::string(GetParam()).ends_with("loop.pdf")) {
    // The walk is pre-order, so a parent's depth is stored before its children ask for it: ids 1,
    // 2, 3 with parents 0, 1, 2 get depths 0, 1, 2. Parent 0 means top level.
    std::map<int32_t, int> depth;
    std::vector<std::pair<int, QString>> shape;
    for (const TBookmarkRow& r : walked) {
      depth[r.Id] = r.Parent == 0 ? 0 : depth[r.Parent] + 1;
      shape.emplace_back(depth[r.Id], r.Title);
    }
    EXPECT_EQ(shape, MutoolShape(file));
  }

  // Return on the current bookmark goes to it.
  std::vector<int32_t> went;
  // Set only after the walk, so went holds nothing but what the Return below causes.
  tree.OnGoToBookmark = [&went](TPDFDocumentOutlineItem& item) { went.push_back(item.ID()); };
  // The walk left the last node current; Home brings back the first, whose id is expected.
  QTest::keyClick(&tree, Qt::Key_Home);
  QTest::keyClick(&tree, Qt::Key_Return);
  EXPECT_EQ(went, std::vector<int32_t>{expected.front().Id});
}

// A file without bookmarks cannot join this list, since the test asserts that pikepdf finds at
// least one. A name ending in loop.pdf leaves out the mutool comparison.
INSTANTIATE_TEST_SUITE_P(Corpus, BookmarkTreeCorpus,
                         ::testing::Values("sample-files/006-pdflatex-outline/pdflatex-outline.pdf",
                                           "sample-files/014-outlines/mistitled_outlines_example.pdf",
                                           "qpdf/qtest/outlines-with-actions.pdf",
                                           "qpdf/qtest/outlines-with-old-root-dests.pdf",
                                           "qpdf/qtest/outlines-with-old-root-dests-dict.pdf",
                                           "qpdf/qtest/outlines-with-loop.pdf",
                                           "qpdf/qtest/page-labels-and-outlines.pdf"));

TEST(BookmarkTree, TopLevelExpandCollapseTextSizeAndCurrent) {
  ORVO_REQUIRE_CORPUS("sample-files/006-pdflatex-outline/pdflatex-outline.pdf");
  auto document = Load(orvotest::CorpusDir() / "sample-files/006-pdflatex-outline/pdflatex-outline.pdf");
  TPDFDocumentOutlineList list;
  list.LoadFromCatalog(document->Catalog());
  TFolivexerBookmarkTreeView tree;
  tree.Populate(&list);
  ASSERT_FALSE(tree.IsEmpty());
  // Populate leaves the top level collapsed, so the first toggle expands and the second collapses.
  EXPECT_FALSE(tree.IsSomeTopLevelBookmarkExpanded());
  tree.ExpandCollapseTopLevelBookmarks();
  // After one toggle something is expanded only if a top-level bookmark has children. The test
  // learns this from the tree, so a flat outline passes too and skips the block below.
  const bool anyChildren = tree.IsSomeTopLevelBookmarkExpanded();
  tree.ExpandCollapseTopLevelBookmarks();
  EXPECT_FALSE(tree.IsSomeTopLevelBookmarkExpanded());
  if (anyChildren) {
    // The first top-level node with children can be expanded by one level.
    for (int row = 0; row < tree.Model().rowCount(); ++row) {
      const QModelIndex index = tree.Model().index(row, 0);
      if (!tree.Model().hasChildren(index)) continue;
      // The second toggle left this node collapsed, which CanExpandCurrentBookmark needs in order
      // to be true.
      tree.setCurrentIndex(index);
      EXPECT_TRUE(tree.CanExpandCurrentBookmark());
      tree.ExpandCurrentBookmark();
      EXPECT_TRUE(tree.isExpanded(index));
      EXPECT_FALSE(tree.CanExpandCurrentBookmark());
      break;
    }
  }
  // Sizes are reckoned from the base, not from the current font: with base 9 large gives 13, and
  // small then gives 9 again instead of staying at 13.
  tree.SetBaseFontSize(9);
  tree.ApplyTextSize(TFolivexerBookmarksTextSize::btsLarge);
  EXPECT_DOUBLE_EQ(tree.font().pointSizeF(), 13);
  tree.ApplyTextSize(TFolivexerBookmarksTextSize::btsSmall);
  EXPECT_DOUBLE_EQ(tree.font().pointSizeF(), 9);
  tree.Clear();
  EXPECT_TRUE(tree.IsEmpty());
  tree.ExpandCollapseTopLevelBookmarks();  // nothing to do, no fault
}

TEST(BookmarkTree, EmptyOrMissingListGivesNoNodes) {
  TPDFDocumentOutlineList list;
  ASSERT_EQ(list.Count(), 0);
  TFolivexerBookmarkTreeModel model;
  model.Populate(&list);
  EXPECT_EQ(model.rowCount(), 0);
  // A null list counts as an empty one.
  model.Populate(nullptr);
  EXPECT_EQ(model.rowCount(), 0);
}

// Titles and names as a document writes them are shown as every other text
// of the document: line breaks (CR LF, CR) made one, anything past 4,096
// characters cut. An attachment's icon comes from its name's suffix alone:
// a name that is the path of a file on this machine is never looked at.
TEST(DocumentTexts, BookmarkTitlesAndAttachmentNamesAreCleanedAndNoFileIsLookedAt) {
  orvotest::TempDir dir;
  const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"),
                               {Str(orvotest::SourceDir() / "tests/viewer/outline_oracles.py"),
                                QStringLiteral("fixtures"), Str(dir.Path())});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto document = Load(dir / "texts.pdf");
  TPDFDocumentOutlineList list;
  list.LoadFromCatalog(document->Catalog());
  TFolivexerBookmarkTreeModel model;
  model.Populate(&list);
  ASSERT_EQ(model.rowCount(), 3);
  // The cut text is 4,097 characters long: 4,096 kept ones and the ellipsis. The long attachment
  // name below is cut the same way.
  const QString cut = QString(4096, u'x') + QChar(0x2026);
  EXPECT_EQ(model.item(0)->text(), QStringLiteral("Two\nlines"));
  EXPECT_EQ(model.item(1)->text(), QStringLiteral("Old\nMac"));
  EXPECT_EQ(model.item(2)->text(), cut);

  // A file without a suffix whose bytes are a PNG: by its content it would be an image.
  const QString png = Str(dir / "looks-like-nothing");
  {
    // The inner scope closes the file, so its bytes are on disk before the MIME database reads it.
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because the data contains NUL bytes, at the first of which the overload
    // without a length would stop.
    file.write("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  }
  // Proves that the bait works: looking at the content would give image/png, so the
  // application/octet-stream expected for this path below can only come from the name.
  ASSERT_EQ(QMimeDatabase().mimeTypeForFile(png).name(), QStringLiteral("image/png")) << "the content says PNG";
  // Name is what the attachment stores, Shown the item's text, Type the MIME type by suffix. The
  // 5,004-character name loses its ".txt" when shown but is still text/plain, so the type is taken
  // from the whole name. "/etc" is not reported as a directory, and "JPG" matches whatever its
  // case.
  struct TRow {
    QString Name;
    QString Shown;
    QString Type;
  } rows[] = {
      {QStringLiteral("a\r\nb.pdf"), QStringLiteral("a\nb.pdf"), QStringLiteral("application/pdf")},
      {QString(5000, u'x') + QStringLiteral(".txt"), cut, QStringLiteral("text/plain")},
      {png, png, QStringLiteral("application/octet-stream")},
      {QStringLiteral("/etc"), QStringLiteral("/etc"), QStringLiteral("application/octet-stream")},
      {QStringLiteral("../scan.JPG"), QStringLiteral("../scan.JPG"), QStringLiteral("image/jpeg")},
  };
  // Owns the attachments; the view and the sorted list only get pointers. Each is a separate heap
  // object, so the pointers stay valid while this vector grows.
  std::vector<std::unique_ptr<TPDFFileAttachment>> owned;
  std::vector<TPDFFileAttachment*> attachments;
  for (const TRow& row : rows) {
    EXPECT_EQ(TFolivexerAttachmentFileList::TypeOf(row.Name).name(), row.Type) << row.Name.left(40).toStdString();
    owned.push_back(std::make_unique<TPDFFileAttachment>());
    owned.back()->SetFileName(row.Name);
    attachments.push_back(owned.back().get());
  }
  TFolivexerAttachmentFileList view;
  view.Populate(attachments);
  ASSERT_EQ(view.count(), int(std::size(rows)));
  QStringList shown, expected;
  for (int i = 0; i < view.count(); ++i) {
    shown << view.item(i)->text();
    EXPECT_FALSE(view.item(i)->icon().isNull());
  }
  // The expected order comes from the pane's own sort, so this checks that the view uses the same
  // one; the order itself is held against pikepdf in AttachmentListCorpus. Rows are found by the
  // stored name, which shows that cleaning changes only the displayed text.
  for (TPDFFileAttachment* attachment : TFolivexerNavigationPane::SortedAttachments(attachments))
    for (const TRow& row : rows)
      if (row.Name == attachment->FileName()) expected << row.Shown;
  EXPECT_EQ(shown, expected);
}

// One string per action, separators included, so an index here is the index in the menu. A checked
// and disabled action reads "text * (off)".
std::vector<std::string> Rows(const QMenu& menu) {
  std::vector<std::string> rows;
  for (const QAction* a : menu.actions()) {
    std::string row = a->isSeparator() ? std::string("-") : a->text().toStdString();
    if (a->isChecked()) row += " *";
    if (!a->isEnabled()) row += " (off)";
    rows.push_back(row);
  }
  return rows;
}

TEST(PaneMenus, BookmarkAndAttachmentMenusAskTheTreeAndTheList) {
  ORVO_REQUIRE_CORPUS("sample-files/006-pdflatex-outline/pdflatex-outline.pdf");
  const auto file = orvotest::CorpusDir() / "sample-files/006-pdflatex-outline/pdflatex-outline.pdf";
  auto viewer = viewertest::ShownViewer();
  viewer->LoadFromFile(Str(file));
  // A second copy of the file, apart from the viewer's own: the tree's bookmarks come from this
  // one, while the menus get the viewer.
  auto document = Load(file);
  TPDFDocumentOutlineList list;
  list.LoadFromCatalog(document->Catalog());
  TFolivexerBookmarkTreeView tree;
  tree.Populate(&list);
  tree.SetViewer(viewer.get(), &list);
  std::vector<int32_t> went;
  tree.OnGoToBookmark = [&went](TPDFDocumentOutlineItem& item) { went.push_back(item.ID()); };
  tree.setCurrentIndex(tree.Model().index(0, 0));
  // No print provider: "Go to Bookmark" only, and it goes.
  TFolivexerBookmarkPopupMenu menu(viewer.get(), &tree);
  menu.Initialize();
  EXPECT_EQ(Rows(menu.Menu()), (std::vector<std::string>{"Go to Bookmark"}));
  menu.ExecuteCommand(1, 0);
  EXPECT_EQ(went, std::vector<int32_t>{1});
  tree.PrintPages();  // nothing prints, no fault
  // The options menu toggles the tree's top level and writes the options.
  TFolivexerBookmarksPageOptionsPopupMenu options(viewer.get(), &tree);
  // Whether any top-level bookmark has children decides the label after the toggle: a flat outline
  // has nothing to collapse and keeps "Expand".
  bool nested = false;
  for (int row = 0; row < tree.Model().rowCount(); ++row) nested |= tree.Model().hasChildren(tree.Model().index(row, 0));
  options.Initialize();
  EXPECT_EQ(Rows(options.Menu()).at(2), "Expand Top-Level Bookmarks");
  options.ExecuteCommand(10, 0);
  // The menu is built again before its labels are read, so that they reflect the toggle.
  options.Initialize();
  EXPECT_EQ(Rows(options.Menu()).at(2), nested ? "Collapse Top-Level Bookmarks" : "Expand Top-Level Bookmarks");
  options.ExecuteCommand(15, 0);
  // The choice is read back from the viewer's options, not from the tree's font.
  EXPECT_EQ(viewer->OptionsNavigationPane().Bookmarks().TextSize(), TFolivexerBookmarksTextSize::btsSmall);

  // The pane's attachment menu takes the list's focused item.
  ORVO_REQUIRE_CORPUS("sample-files/025-attachment/with-attachment.pdf");
  auto withAttachment = Load(orvotest::CorpusDir() / "sample-files/025-attachment/with-attachment.pdf");
  TFolivexerAttachmentFileList view;
  view.SetViewer(viewer.get());
  view.Populate({withAttachment->FileAttachments().Items(0)});
  TFolivexerNavigationPaneAttachmentPopupMenu attachment(viewer.get(), &view);
  // Populate makes no item current, so there is no attachment until a row is set. The menu then
  // returns the document's own object, not a copy.
  EXPECT_EQ(attachment.GetAttachment(), nullptr);
  view.setCurrentRow(0);
  EXPECT_EQ(attachment.GetAttachment(), withAttachment->FileAttachments().Items(0));
}

TEST(ThumbnailSizeTrackBar, FollowsAndSetsTheThumbnailSize) {
  TPDFDocumentPageThumbnailViewer thumbnails;
  TFolivexerThumbnailSizeTrackBar bar;
  // Binding takes over the viewer's size at once and links both ways: the viewer's changes move
  // the bar, and the bar's value sets the viewer's size.
  bar.Bind(&thumbnails);
  EXPECT_EQ(bar.minimum(), 160);
  EXPECT_EQ(bar.maximum(), 1000);
  EXPECT_EQ(bar.singleStep(), 50);
  EXPECT_EQ(bar.value(), thumbnails.ThumbnailSize());
  EXPECT_EQ(bar.toolTip(), QStringLiteral("Zoom page thumbnails"));
  // Five enlarges from the menu move the bar to 410; none goes past 1000.
  thumbnails.SetThumbnailSize(160);
  for (int i = 0; i < 5; ++i) thumbnails.EnlargeThumbnails();
  // 160 + 5 × 50 = 410, the enlarge step being the same as the bar's single step.
  EXPECT_EQ(bar.value(), 410);
  // The bar bounds the value to its maximum before passing it on, so the viewer gets 1000.
  bar.setValue(5000);
  EXPECT_EQ(thumbnails.ThumbnailSize(), 1000);
  bar.setValue(300);
  EXPECT_EQ(thumbnails.ThumbnailSize(), 300);
  bar.SetShowHints(false);
  EXPECT_TRUE(bar.toolTip().isEmpty());
  // Unbinding also removes the callback from the viewer, so later size changes no longer reach the
  // bar.
  bar.Bind(nullptr);
  EXPECT_FALSE(bool(thumbnails.OnThumbnailSizeChanged));
}

// Name becomes the test's suffix, Source is a path below CorpusDir(), and Five asks for a copy of
// Source with five attachments in place of the file itself.
struct TAttachmentCase {
  const char* Name;
  const char* Source;
  bool Five;
};

class AttachmentListCorpus : public ::testing::TestWithParam<TAttachmentCase> {};

TEST_P(AttachmentListCorpus, ListsPikepdfNamesInCodeUnitOrder) {
  ORVO_REQUIRE_CORPUS(GetParam().Source);
  std::filesystem::path file = orvotest::CorpusDir() / GetParam().Source;
  // Holds the five-attachment copy, and is declared before the document so that the directory
  // outlives it.
  orvotest::TempDir dir;
  if (GetParam().Five) {
    file = FiveAttachmentsCopy(file, dir.Path());
    // An empty path means that the copy could not be made.
    ASSERT_FALSE(file.empty());
  }
  const QStringList expected = PikepdfAttachmentNames(file);
  ASSERT_FALSE(expected.isEmpty());
  auto document = Load(file);
  std::vector<TPDFFileAttachment*> attachments;
  for (int32_t i = 0; i < document->FileAttachments().Count(); ++i)
    attachments.push_back(document->FileAttachments().Items(i));
  TFolivexerAttachmentFileList view;
  view.Populate(attachments);
  QStringList names;
  for (int i = 0; i < view.count(); ++i) names << view.item(i)->text();
  EXPECT_EQ(names, expected);
  // Every item's hint starts with its name; without hints there is none.
  for (int i = 0; i < view.count(); ++i)
    EXPECT_TRUE(ShownPlainText(view.item(i)->toolTip()).startsWith(QStringLiteral("Name: ") + names.at(i)));
  view.SetShowHints(false);
  EXPECT_TRUE(view.item(0)->toolTip().isEmpty());

  // Return and Space open the focused item; without one nothing opens.
  std::vector<TPDFFileAttachment*> opened;
  view.OnOpenAttachment = [&opened](TPDFFileAttachment* a) { opened.push_back(a); };
  view.setCurrentItem(nullptr);
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_TRUE(opened.empty());
  // HasAttachments tells of the focused item, not of the list: it is false here although the list
  // has rows.
  EXPECT_FALSE(view.HasAttachments());
  view.setCurrentRow(0);
  QTest::keyClick(&view, Qt::Key_Return);
  QTest::keyClick(&view, Qt::Key_Space);
  // Stops the test before the index below if a key opened nothing; it also catches a key that
  // opens twice.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0]->FileName(), expected.front());
}

// Two cases share a source file, so the tests are named by the Name field. Names must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Corpus, AttachmentListCorpus,
                         ::testing::Values(TAttachmentCase{"single", "sample-files/025-attachment/with-attachment.pdf",
                                                           false},
                                           TAttachmentCase{"qpdf", "qpdf/qtest/add-attachments-1.pdf", false},
                                           TAttachmentCase{"five", "sample-files/025-attachment/with-attachment.pdf",
                                                           true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

int main(int argc, char** argv) {
  // Qt reads the platform when the application object is constructed, so this comes first. A value
  // already set is kept, which allows a run on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The registrations run once here, before any test loads or draws a document.
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

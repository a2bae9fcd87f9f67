// The navigation pane in the viewer, offscreen: the document area gives way
// to it, its buttons act on mouse down and give the page's control the focus,
// the wheel over it never scrolls the document, a bookmark with HideAfterUse
// navigates and then minimises, the button hints' pauses, the splitter drag,
// the thumbnails following the viewer both ways and the pane after a clear.
// Fixtures: tests/viewer/outline_oracles.py and attachment_oracles.py (pikepdf).

#include "pdf/document/pdf_document_registration.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_navigation_pane_control.h"
#include "pdf/viewer/folivexer_outline_list.h"
#include "pdf/viewer/thumbnail_viewer.h"
#include "tests/support/test_support.h"
#include "tests/viewer/viewer_support.h"

#include <QApplication>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using namespace pdf;
using viewertest::Str;
using TKind = TFolivexerNavigationPanePageKind;
using TState = TFolivexerNavigationPaneActivePageState;

// tree.pdf (12 pages, bookmarks A..F), five.pdf (5 pages, nothing else) and
// five-attached.pdf (five.pdf with five attachments), made once.
struct TPaneFixtures {
  orvotest::TempDir Dir;
  bool Made = false;
  std::string Error;
  TPaneFixtures() {
    const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"),
                                 {Str(orvotest::SourceDir() / "tests/viewer/outline_oracles.py"),
                                  QStringLiteral("fixtures"), Str(Dir.Path())});
    if (r.exitCode != 0) {
      Error = r.err;
      return;
    }
    const auto a = orvotest::Run(QStringLiteral("/usr/bin/python3"),
                                 {Str(orvotest::SourceDir() / "tests/viewer/attachment_oracles.py"),
                                  QStringLiteral("five"), Str(Dir / "five.pdf"), Str(Dir / "five-attached.pdf")});
    Error = a.err;
    Made = a.exitCode == 0;
  }
};

const TPaneFixtures& Fixtures() {
  static TPaneFixtures fixtures;
  return fixtures;
}

#define REQUIRE_FIXTURES() \
  if (!Fixtures().Made) GTEST_SKIP() << "pikepdf fixtures not made: " << Fixtures().Error

// A shown viewer with the pane on and the file loaded.
std::unique_ptr<TFolivexer> PaneViewer(const char* file, bool hideAfterUse = false) {
  auto viewer = viewertest::ShownViewer({900, 700});
  viewer->OptionsNavigationPane().Visible = true;
  viewer->OptionsNavigationPane().Bookmarks.HideAfterUse = hideAfterUse;
  viewer->LoadFromFile(Str(Fixtures().Dir / file));
  QApplication::processEvents();
  return viewer;
}

int AreaLeft(TFolivexer& viewer) { return viewer.viewport()->geometry().left() - viewer.contentsRect().left(); }

void Press(QWidget* widget) { QTest::mousePress(widget, Qt::LeftButton, {}, widget->rect().center()); }

TEST(NavigationPaneControl, DocumentAreaGivesWayToThePane) {
  REQUIRE_FIXTURES();
  // Which buttons show, by the document's content.
  struct TRow {
    const char* File;
    bool Bookmarks, Attachments;
  };
  for (const TRow& row : {TRow{"five.pdf", false, false}, TRow{"tree.pdf", true, false},
                          TRow{"five-attached.pdf", false, true}}) {
    SCOPED_TRACE(row.File);
    auto viewer = PaneViewer(row.File);
    TFolivexerNavigationPaneControl& control = viewer->NavigationPaneControl();
    EXPECT_TRUE(control.PageButton(TKind::Thumbnails)->isVisible());
    EXPECT_EQ(control.PageButton(TKind::Bookmarks)->isVisible(), row.Bookmarks);
    EXPECT_EQ(control.PageButton(TKind::Attachments)->isVisible(), row.Attachments);
    // Minimised: the button column only, and the pages begin right of it.
    EXPECT_EQ(control.geometry(), QRect(viewer->contentsRect().topLeft(), QSize(50, viewer->contentsRect().height())));
    EXPECT_EQ(AreaLeft(*viewer), 50);
  }

  auto viewer = PaneViewer("tree.pdf");
  TFolivexerNavigationPaneControl& control = viewer->NavigationPaneControl();
  TFolivexerNavigationPane& pane = viewer->NavigationPane();
  // The press alone activates (no release yet).
  QTest::mousePress(control.PageButton(TKind::Thumbnails), Qt::LeftButton);
  EXPECT_EQ(pane.ActivePageState(), TState::wsNormal);
  QTest::mouseRelease(control.PageButton(TKind::Thumbnails), Qt::LeftButton);
  EXPECT_EQ(pane.ActivePageState(), TState::wsNormal);
  EXPECT_EQ(AreaLeft(*viewer), 350);
  EXPECT_EQ(control.width(), 350);
  EXPECT_TRUE(control.PageButton(TKind::Thumbnails)->isChecked());
  EXPECT_EQ(control.Stack().currentWidget(), &control.Thumbnails());
  EXPECT_TRUE(control.TrackBar().isVisible());
  // The pages still fill what is left of the control.
  EXPECT_EQ(viewer->DocumentArea().width(), viewer->viewport()->width());

  // Maximised: the pane covers the control and no document area is left.
  QTest::mouseClick(&control.MaximizeButton(), Qt::LeftButton);
  EXPECT_TRUE(pane.IsMaximized());
  EXPECT_EQ(control.geometry(), viewer->contentsRect());
  EXPECT_TRUE(viewer->DocumentArea().isEmpty());
  EXPECT_FALSE(control.Splitter().isVisible());
  QTest::mouseClick(&control.MaximizeButton(), Qt::LeftButton);
  EXPECT_EQ(AreaLeft(*viewer), 350);
  QTest::mouseClick(&control.MinimizeButton(), Qt::LeftButton);
  EXPECT_EQ(pane.ActivePageState(), TState::wsMinimized);
  EXPECT_FALSE(control.PageButton(TKind::Thumbnails)->isChecked());
  EXPECT_EQ(AreaLeft(*viewer), 50);
}

TEST(NavigationPaneControl, ActivatingAPageFocusesItsControl) {
  REQUIRE_FIXTURES();
  struct TRow {
    const char* File;
    TKind Kind;
    QString FirstItem;
  };
  for (const TRow& row : {TRow{"tree.pdf", TKind::Bookmarks, QStringLiteral("A")},
                          TRow{"five-attached.pdf", TKind::Attachments, QStringLiteral("Alpha")}}) {
    auto viewer = PaneViewer(row.File);
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    TFolivexerNavigationPaneControl& control = viewer->NavigationPaneControl();
    Press(control.PageButton(row.Kind));
    QWidget* page = control.PageControl(row.Kind);
    EXPECT_EQ(QApplication::focusWidget(), page);
    if (row.Kind == TKind::Bookmarks) {
      ASSERT_NE(control.BookmarkTree().CurrentItem(), nullptr);
      EXPECT_EQ(control.BookmarkTree().CurrentItem()->Title(), row.FirstItem);
      // A, collapsed with two children: "Expand current bookmark" until it is expanded.
      EXPECT_TRUE(control.ExpandBookmarkButton().isEnabled());
      QTest::mouseClick(&control.ExpandBookmarkButton(), Qt::LeftButton);
      EXPECT_TRUE(control.BookmarkTree().isExpanded(control.BookmarkTree().currentIndex()));
      EXPECT_FALSE(control.ExpandBookmarkButton().isEnabled());
    } else {
      ASSERT_NE(control.AttachmentList().currentItem(), nullptr);
      EXPECT_TRUE(control.AttachmentList().currentItem()->text().startsWith(row.FirstItem));
      EXPECT_TRUE(control.OpenAttachmentButton().isEnabled());
      control.AttachmentList().setCurrentItem(nullptr);
      EXPECT_FALSE(control.OpenAttachmentButton().isEnabled());
      EXPECT_FALSE(control.SaveAttachmentButton().isEnabled());
    }
    // Its button again minimises; the document area takes the focus back.
    Press(control.PageButton(row.Kind));
    EXPECT_EQ(viewer->NavigationPane().ActivePageState(), TState::wsMinimized);
    EXPECT_FALSE(control.Stack().isAncestorOf(QApplication::focusWidget()));
  }
}

TEST(NavigationPaneControl, WheelOverThePaneNeverScrollsTheDocument) {
  REQUIRE_FIXTURES();
  auto viewer = PaneViewer("tree.pdf");
  TFolivexerNavigationPaneControl& control = viewer->NavigationPaneControl();
  Press(control.PageButton(TKind::Bookmarks));
  const auto wheel = [](QWidget* widget) {
    const QPointF at = widget->rect().center();
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
  };
  // Every part of the pane: buttons, header, toolbar, the tree (which has
  // nothing to scroll), the pane itself.
  for (QWidget* widget : std::initializer_list<QWidget*>{
           control.PageButton(TKind::Thumbnails), &control.MinimizeButton(), &control.OptionsButton(TKind::Bookmarks),
           control.BookmarkTree().viewport(), &control.Splitter(), &control}) {
    SCOPED_TRACE(widget->objectName().toStdString());
    wheel(widget);
    QApplication::processEvents();
    EXPECT_EQ(viewer->verticalScrollBar()->value(), 0);
  }
  // The same wheel over the pages scrolls them.
  wheel(viewer->viewport());
  QApplication::processEvents();
  EXPECT_GT(viewer->verticalScrollBar()->value(), 0);
}

TEST(NavigationPaneControl, BookmarkNavigatesThenHideAfterUseMinimises) {
  REQUIRE_FIXTURES();
  for (const bool hideAfterUse : {false, true}) {
    SCOPED_TRACE(hideAfterUse);
    auto viewer = PaneViewer("tree.pdf", hideAfterUse);
    TFolivexerNavigationPaneControl& control = viewer->NavigationPaneControl();
    Press(control.PageButton(TKind::Bookmarks));
    TFolivexerBookmarkTreeView& tree = control.BookmarkTree();
    // F, the last top-level bookmark, goes to page 9; E by its GoTo action to page 7.
    for (const auto& [title, page] : {std::pair{QStringLiteral("F"), 8}, std::pair{QStringLiteral("E"), 6}}) {
      const QModelIndexList found = tree.Model().match(tree.Model().index(0, 0), Qt::DisplayRole, title);
      ASSERT_EQ(found.size(), 1);
      tree.setCurrentIndex(found.front());
      QTest::keyClick(&tree, Qt::Key_Return);
      EXPECT_EQ(viewer->CurrentPageIndex(), page);
      EXPECT_EQ(viewer->NavigationPane().ActivePageState(), hideAfterUse ? TState::wsMinimized : TState::wsNormal);
      if (hideAfterUse) break;
    }
  }
}

TEST(NavigationPaneControl, ButtonHintsAfterTheirPauses) {
  REQUIRE_FIXTURES();
  auto viewer = PaneViewer("tree.pdf");
  TFolivexerNavigationPaneControl& control = viewer->NavigationPaneControl();
  TFolivexerNavigationPaneController& controller = control.Controller();
  QStringList shown;
  controller.OnShowHint = [&shown](QWidget*, const QString& text) { shown << text; };
  QWidget* thumbnails = control.PageButton(TKind::Thumbnails);
  QWidget* bookmarks = control.PageButton(TKind::Bookmarks);
  const auto enter = [](QWidget* widget) {
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(widget, &event);
  };
  const auto leave = [](QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
  };

  viewer->OptionsBehavior().SetShowHints(false);
  leave(thumbnails);  // whatever the pointer entered before
  enter(thumbnails);
  EXPECT_FALSE(controller.HintTimerActive());
  leave(thumbnails);

  viewer->OptionsBehavior().SetShowHints(true);
  enter(thumbnails);
  ASSERT_TRUE(controller.HintTimerActive());
  EXPECT_EQ(controller.HintTimerInterval(), controller.Timing.HintPause);
  QTRY_COMPARE(shown, QStringList{QStringLiteral("Page Thumbnails")});
  // On to the next button while the hint shows: the short pause.
  leave(thumbnails);
  enter(bookmarks);
  EXPECT_EQ(controller.HintTimerInterval(), controller.Timing.HintShortPause);
  controller.ShowPendingHint();
  EXPECT_EQ(shown.back(), QStringLiteral("Bookmarks"));
  // A press hides it; a "short|long" hint shows its short part.
  Press(bookmarks);
  EXPECT_FALSE(controller.HintVisible());
  controller.HotCellChanged(&control.MinimizeButton(), QStringLiteral("short|long"));
  controller.ShowPendingHint();
  EXPECT_EQ(shown.back(), QStringLiteral("short"));
  // The maximise button's hint follows the state.
  Press(bookmarks);
  control.Pane().Restore();
  EXPECT_EQ(control.MaximizeButton().property("folivexerHint").toString(), QStringLiteral("Expand"));
  control.Pane().ToggleMaximized();
  EXPECT_EQ(control.MaximizeButton().property("folivexerHint").toString(), QStringLiteral("Collapse"));
}

TEST(NavigationPaneControl, SplitterDrag) {
  REQUIRE_FIXTURES();
  auto viewer = PaneViewer("tree.pdf");
  TFolivexerNavigationPaneControl& control = viewer->NavigationPaneControl();
  TFolivexerNavigationPane& pane = viewer->NavigationPane();
  EXPECT_FALSE(control.Splitter().isVisible());  // minimised
  Press(control.PageButton(TKind::Thumbnails));
  TFolivexerNavigationPaneSplitter& splitter = control.Splitter();
  ASSERT_TRUE(splitter.isVisible());
  EXPECT_EQ(splitter.geometry(), QRect(viewer->contentsRect().topLeft() + QPoint(346, 0), QSize(8, viewer->contentsRect().height())));
  EXPECT_EQ(splitter.cursor().shape(), Qt::SplitHCursor);

  // Drops: 30 px right widens by 30; 40 px left narrows by 40; past the
  // client's right edge less 50 px nothing happens.
  struct TRow {
    int Dx;
    int Width;
  };
  const QPoint start(4, 100);
  for (const TRow& row : {TRow{30, 380}, TRow{-40, 340}, TRow{900, 340}}) {
    SCOPED_TRACE(row.Dx);
    QTest::mousePress(&splitter, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(row.Dx, 0)),
                     splitter.mapToGlobal(QPointF(start + QPoint(row.Dx, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&splitter, &move);
    // The line is painted over the viewer, inside it.
    EXPECT_TRUE(control.DragLine().isVisible());
    EXPECT_TRUE(viewer->rect().contains(control.DragLine().Line()));
    QTest::mouseRelease(&splitter, Qt::LeftButton, {}, start + QPoint(row.Dx, 0));
    EXPECT_FALSE(control.DragLine().isVisible());
    EXPECT_EQ(pane.GetWidth(), row.Width);
    EXPECT_EQ(AreaLeft(*viewer), row.Width);
    EXPECT_EQ(pane.ActivePageState(), TState::wsNormal);
  }
}

TEST(NavigationPaneControl, ThumbnailsFollowTheViewerBothWays) {
  REQUIRE_FIXTURES();
  auto viewer = PaneViewer("tree.pdf");
  TFolivexerNavigationPaneControl& control = viewer->NavigationPaneControl();
  Press(control.PageButton(TKind::Thumbnails));
  TPDFDocumentPageThumbnailViewer& thumbnails = control.Thumbnails();
  ASSERT_EQ(thumbnails.PageCount(), 12);
  EXPECT_EQ(thumbnails.GetSelectedPageNumbers(), std::vector<int32_t>{1});
  viewer->SetCurrentPageIndex(4);
  QApplication::processEvents();
  EXPECT_EQ(thumbnails.GetSelectedPageNumbers(), std::vector<int32_t>{5});
  viewer->GoToNextPage();
  QApplication::processEvents();
  EXPECT_EQ(thumbnails.GetSelectedPageNumbers(), std::vector<int32_t>{viewer->CurrentPageIndex() + 1});
  // A thumbnail clicked moves the viewer.
  QApplication::processEvents();
  thumbnails.MakePageVisibleEx(1, false);
  QApplication::processEvents();
  const QPoint at = thumbnails.ThumbnailPage(1).ImageBounds().ToQRect().center();
  QTest::mouseClick(thumbnails.viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(viewer->CurrentPageIndex(), 1);
  EXPECT_EQ(thumbnails.GetSelectedPageNumbers(), std::vector<int32_t>{2});

  // The viewer's pre-render hook of the thumbnails is the pane's thumbnail viewer's.
  std::vector<int32_t> drawn;
  viewer->SetOnCustomDrawPreRenderPageThumbnail(
      [&drawn, &thumbnails](TPDFDocumentCustomViewer& sender, QPainter&, const TPDFPreRenderPageInfo& info) {
        EXPECT_EQ(&sender, &thumbnails);
        drawn.push_back(info.PageIndex);
        return true;
      });
  EXPECT_TRUE(bool(viewer->OnCustomDrawPreRenderPageThumbnail()));
  // A new size: no picture fits until it is made again, so the hook draws.
  thumbnails.SetThumbnailSize(400);
  thumbnails.viewport()->grab();
  EXPECT_FALSE(drawn.empty());
  viewer->SetOnCustomDrawPreRenderPageThumbnail(nullptr);
}

TEST(NavigationPaneControl, ClearLeavesNoPageAndEmptyControls) {
  REQUIRE_FIXTURES();
  auto viewer = PaneViewer("tree.pdf");
  TFolivexerNavigationPaneControl& control = viewer->NavigationPaneControl();
  Press(control.PageButton(TKind::Bookmarks));
  ASSERT_FALSE(control.BookmarkTree().IsEmpty());
  viewer->Clear();
  QApplication::processEvents();
  EXPECT_EQ(viewer->NavigationPane().ActivePageKind(), TFolivexerNavigationPaneActivePage::apNone);
  EXPECT_EQ(viewer->NavigationPane().ActivePageState(), TState::wsMinimized);
  EXPECT_TRUE(control.BookmarkTree().IsEmpty());
  EXPECT_TRUE(control.AttachmentList().IsEmpty());
  EXPECT_EQ(control.Thumbnails().PageCount(), 0);
  EXPECT_FALSE(control.isVisible());
  EXPECT_EQ(AreaLeft(*viewer), 0);
  // A load after it shows the pane minimised again.
  viewer->LoadFromFile(Str(Fixtures().Dir / "five-attached.pdf"));
  QApplication::processEvents();
  EXPECT_EQ(AreaLeft(*viewer), 50);
  EXPECT_EQ(control.AttachmentList().count(), 5);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

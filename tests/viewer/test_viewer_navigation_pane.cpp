// The navigation pane's logic as tables: the active page's state machine,
// which pages show, widths and the document area, the layout's strips, the
// splitter drag, the thumbnails' size steps, the attachments' order and
// hints, the bookmark text sizes and the button hints' timing.

#include "pdf/document/pdf_attachments.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_navigation_pane.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace pdf;
using TKind = TFolivexerNavigationPanePageKind;
using TState = TFolivexerNavigationPaneActivePageState;
using TVis = TFolivexerDefaultBoolean;

struct TFakeHost : IFolivexerNavigationPaneHost {
  bool Shown = true;
  bool HasBookmarks = false;
  bool HasAttachments = false;
  int Changes = 0;
  int MakeVisible = 0;
  bool NavigationPaneDocumentShown() const override { return Shown; }
  bool NavigationPanePageEmpty(TKind kind) const override {
    return kind == TKind::Bookmarks ? !HasBookmarks : kind == TKind::Attachments ? !HasAttachments : false;
  }
  int32_t NavigationPaneScrollBarWidth() const override { return 17; }
  void NavigationPaneChanged() override { ++Changes; }
  void NavigationPaneMakeCurrentPageVisible() override { ++MakeVisible; }
};

struct TPaneFixture {
  TFakeHost Host;
  TFolivexerOptionsNavigationPane Options{nullptr};
  std::unique_ptr<TFolivexerNavigationPane> Pane;
  explicit TPaneFixture(bool bookmarks = true, bool attachments = true, double scale = 1.0) {
    Host.HasBookmarks = bookmarks;
    Host.HasAttachments = attachments;
    Options.SetVisible(true);
    Pane = std::make_unique<TFolivexerNavigationPane>(Options, Host, scale);
  }
  TFolivexerNavigationPanePage* P(TKind k) const { return Pane->Page(k); }
};

const TIRect Client{0, 0, 1000, 700};

TEST(NavigationPane, StateMachine) {
  // Steps: which button or command, then the page and state expected.
  enum class TStep { Button, Hide, Maximize, HidePage };
  struct TRow {
    TStep Step;
    TKind Kind;
    TFolivexerNavigationPaneActivePage Active;
    TState State;
  };
  using A = TFolivexerNavigationPaneActivePage;
  const std::vector<TRow> rows{
      {TStep::Button, TKind::Thumbnails, A::apThumbnails, TState::wsNormal},    // activates
      {TStep::Button, TKind::Thumbnails, A::apThumbnails, TState::wsMinimized}, // the active one minimises
      {TStep::Button, TKind::Thumbnails, A::apThumbnails, TState::wsNormal},    // and back
      {TStep::Maximize, TKind::Thumbnails, A::apThumbnails, TState::wsMaximized},
      {TStep::Button, TKind::Bookmarks, A::apBookmarks, TState::wsMaximized},   // another keeps the state
      {TStep::Button, TKind::Bookmarks, A::apBookmarks, TState::wsMinimized},
      {TStep::Button, TKind::Bookmarks, A::apBookmarks, TState::wsMaximized},   // back to the state before
      {TStep::Maximize, TKind::Bookmarks, A::apBookmarks, TState::wsNormal},    // maximise toggles
      {TStep::Hide, TKind::Bookmarks, A::apBookmarks, TState::wsMinimized},
      {TStep::Button, TKind::Attachments, A::apAttachments, TState::wsNormal},  // minimised becomes normal
      {TStep::HidePage, TKind::Attachments, A::apNone, TState::wsMinimized},    // hiding it leaves none
      {TStep::Maximize, TKind::Attachments, A::apNone, TState::wsMinimized},    // none stays minimised
  };
  TPaneFixture f;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TRow& r = rows[i];
    switch (r.Step) {
      case TStep::Button: f.Pane->SetActivePage(f.P(r.Kind)); break;
      case TStep::Hide: f.Pane->Minimize(); break;
      case TStep::Maximize: f.Pane->ToggleMaximized(); break;
      case TStep::HidePage: f.P(r.Kind)->SetVisible(TVis::bFalse); break;
    }
    EXPECT_EQ(f.Pane->ActivePageKind(), r.Active) << "step " << i;
    EXPECT_EQ(f.Pane->ActivePageState(), r.State) << "step " << i;
    EXPECT_EQ(f.Options.ActivePage(), r.Active) << "step " << i;
    EXPECT_EQ(f.Options.ActivePageState(), r.State) << "step " << i;
  }
  // The options' ActivePage of a page that does not show leaves none.
  f.Pane->SetActivePageKind(A::apAttachments);
  EXPECT_EQ(f.Pane->ActivePage(), nullptr);
  f.Pane->SetActivePageKind(A::apBookmarks);
  EXPECT_EQ(f.Pane->ActivePageKind(), A::apBookmarks);
}

TEST(NavigationPane, VisiblePages) {
  struct TRow {
    bool Bookmarks, Attachments;
    TVis BookmarksVisible, ThumbnailsVisible;
    std::vector<TKind> Expected;
  };
  const std::vector<TRow> rows{
      {false, false, TVis::bDefault, TVis::bDefault, {TKind::Thumbnails}},
      {true, false, TVis::bDefault, TVis::bDefault, {TKind::Thumbnails, TKind::Bookmarks}},
      {true, true, TVis::bDefault, TVis::bDefault, {TKind::Thumbnails, TKind::Bookmarks, TKind::Attachments}},
      {false, false, TVis::bTrue, TVis::bDefault, {TKind::Thumbnails, TKind::Bookmarks}},  // empty page shows
      {true, true, TVis::bFalse, TVis::bFalse, {TKind::Attachments}},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const TRow& r = rows[i];
    TPaneFixture f(r.Bookmarks, r.Attachments);
    f.Options.Bookmarks().SetVisible(r.BookmarksVisible);
    f.Options.Thumbnails().SetVisible(r.ThumbnailsVisible);
    f.Pane->DocumentChanged(false);
    std::vector<TKind> kinds;
    for (const TFolivexerNavigationPanePage* p : f.Pane->VisiblePages()) kinds.push_back(p->Kind());
    EXPECT_EQ(kinds, r.Expected) << "row " << i;
    EXPECT_EQ(f.Pane->Calculate(Client).PageButtons.size(), r.Expected.size()) << "row " << i;
  }
}

TEST(NavigationPane, WidthsAndDocumentArea) {
  TPaneFixture f;
  f.Pane->DocumentChanged(false);
  EXPECT_EQ(f.Pane->GetWidth(Client), 4 + 42 + 4);  // minimised: the button column
  EXPECT_EQ(f.Pane->CalculateDocumentArea(Client).Left, 50);
  f.Pane->SetActivePage(f.P(TKind::Thumbnails));
  EXPECT_EQ(f.Pane->GetWidth(Client), 350);
  TFolivexerNavigationPaneLayout l = f.Pane->Calculate(Client);
  EXPECT_EQ(l.Bounds.Width(), 350);
  EXPECT_EQ(l.PageBounds.Left, 50);
  EXPECT_FALSE(l.SplitterBounds.IsEmpty());
  EXPECT_EQ(l.SplitterBounds.Left, 346);
  EXPECT_EQ(l.SplitterBounds.Right, 354);
  EXPECT_EQ(l.PageButtons.at(0).Width(), 42);
  EXPECT_EQ(l.PageButtons.at(1).Top, l.PageButtons.at(0).Bottom);  // stacked from the top
  EXPECT_EQ(l.TrackBarBounds.Width(), 196);
  EXPECT_EQ(l.TrackBarBounds.Right, l.ToolBarContentBounds.Right);
  EXPECT_TRUE(l.PageBounds.Contains(l.ContentBounds));
  EXPECT_LE(l.MaximizeButtonBounds.Right, l.HeaderBounds.Right);
  EXPECT_EQ(l.MinimizeButtonBounds.Right, l.MaximizeButtonBounds.Left);
  EXPECT_EQ(f.Pane->CalculateDocumentArea(Client), (TIRect{350, 0, 1000, 700}));

  // Narrow page: the track bar hides below 196 pixels of toolbar.
  f.Pane->SetPageSize(150);
  EXPECT_EQ(f.Host.MakeVisible, 1);
  l = f.Pane->Calculate(Client);
  EXPECT_TRUE(l.TrackBarBounds.IsEmpty());
  // Page offsets 4 and toolbar offsets 4 on each side around 196.
  f.Pane->SetPageSize(4 + 4 + 196 + 4 + 4 - 1);
  EXPECT_TRUE(f.Pane->Calculate(Client).TrackBarBounds.IsEmpty());
  f.Pane->SetPageSize(4 + 4 + 196 + 4 + 4);
  EXPECT_EQ(f.Pane->Calculate(Client).TrackBarBounds.Width(), 196);

  // Maximised: the pane is the client, no document area, no splitter.
  f.Pane->ToggleMaximized();
  l = f.Pane->Calculate(Client);
  EXPECT_EQ(l.Bounds, Client);
  EXPECT_TRUE(l.SplitterBounds.IsEmpty());
  EXPECT_TRUE(f.Pane->CalculateDocumentArea(Client).IsEmpty());
  f.Pane->Minimize();
  EXPECT_TRUE(f.Pane->Calculate(Client).SplitterBounds.IsEmpty());

  // A pane wider than the client leaves no document area.
  f.Pane->Restore();
  f.Pane->SetPageSize(2000);
  EXPECT_TRUE(f.Pane->CalculateDocumentArea(Client).IsEmpty());

  // Hidden pane (option off, or no document): nothing taken.
  f.Options.SetVisible(false);
  EXPECT_EQ(f.Pane->GetWidth(Client), 0);
  EXPECT_EQ(f.Pane->CalculateDocumentArea(Client), Client);
  f.Options.SetVisible(true);
  f.Host.Shown = false;
  EXPECT_EQ(f.Pane->CalculateDocumentArea(Client), Client);
}

TEST(NavigationPane, ButtonsActOnMouseDownActiveTestedLast) {
  TPaneFixture f;
  f.Pane->DocumentChanged(false);
  TFolivexerNavigationPaneLayout l = f.Pane->Calculate(Client);
  ASSERT_EQ(l.PageButtons.size(), 3u);
  const auto centre = [](const TIRect& r) { return TIPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; };
  // Down on the bookmarks button activates it (no release needed).
  EXPECT_TRUE(f.Pane->MouseDown(centre(l.PageButtons[1])));
  EXPECT_EQ(f.Pane->ActivePage(), f.P(TKind::Bookmarks));
  l = f.Pane->Calculate(Client);
  // The active button is enlarged by the overlay (4, 4 + border): a point
  // 2 px into the next button's top still belongs to the active one.
  const TIRect active = f.Pane->PageButtonRect(1);
  EXPECT_EQ(active.Top, l.PageButtons[1].Top - 5);
  EXPECT_EQ(active.Right, l.PageButtons[1].Right + 4);
  EXPECT_EQ(f.Pane->PageButtonAt({centre(l.PageButtons[2]).X, l.PageButtons[2].Top + 2}), f.P(TKind::Bookmarks));
  EXPECT_EQ(f.Pane->PageButtonAt(centre(l.PageButtons[2])), f.P(TKind::Attachments));
  // Down on it again minimises; outside the column nothing happens.
  EXPECT_TRUE(f.Pane->MouseDown(centre(l.PageButtons[1])));
  EXPECT_EQ(f.Pane->ActivePageState(), TState::wsMinimized);
  EXPECT_FALSE(f.Pane->MouseDown({500, 300}));
  // Below the last button, inside the column: taken, nothing changes.
  EXPECT_TRUE(f.Pane->MouseDown({20, 600}));
  EXPECT_EQ(f.Pane->ActivePageState(), TState::wsMinimized);
  // The splitter exists only in the normal state.
  f.Pane->Restore();
  l = f.Pane->Calculate(Client);
  EXPECT_TRUE(f.Pane->SplitterAt({l.PageBounds.Right, 300}));
  f.Pane->ToggleMaximized();
  f.Pane->Calculate(Client);
  EXPECT_FALSE(f.Pane->SplitterAt({l.PageBounds.Right, 300}));
}

TEST(NavigationPane, ScaledMetrics) {
  TPaneFixture f(true, true, 1.5);
  f.Pane->DocumentChanged(false);
  EXPECT_EQ(f.Pane->GetWidth(Client), 6 + 63 + 6);
  f.Pane->SetActivePage(f.P(TKind::Bookmarks));
  EXPECT_EQ(f.Pane->GetWidth(Client), 75 + 450);
}

TEST(NavigationPane, DocumentChangedAndClear) {
  TPaneFixture f;
  f.Pane->SetActivePage(f.P(TKind::Bookmarks));
  f.Pane->DocumentChanged(false);  // after a load: minimised, page kept
  EXPECT_EQ(f.Pane->ActivePageState(), TState::wsMinimized);
  EXPECT_EQ(f.Pane->ActivePage(), f.P(TKind::Bookmarks));
  f.Pane->DocumentChanged(true);  // the layout hooks restore
  EXPECT_EQ(f.Pane->ActivePageState(), TState::wsNormal);
  // The next document has no bookmarks: the page goes, the pane minimises.
  f.Host.HasBookmarks = false;
  f.Pane->DocumentChanged(true);
  EXPECT_EQ(f.Pane->ActivePage(), nullptr);
  EXPECT_EQ(f.Pane->ActivePageState(), TState::wsMinimized);
  f.Pane->SetActivePage(f.P(TKind::Thumbnails));
  f.Pane->Clear();
  EXPECT_EQ(f.Pane->ActivePage(), nullptr);
  EXPECT_EQ(f.Pane->ActivePageState(), TState::wsMinimized);
}

TEST(NavigationPane, BookmarkUsedHidesAfterUse) {
  for (const bool hide : {false, true}) {
    TPaneFixture f;
    f.Options.Bookmarks().SetHideAfterUse(hide);
    f.Pane->SetActivePage(f.P(TKind::Bookmarks));
    f.Pane->BookmarkUsed();
    EXPECT_EQ(f.Pane->ActivePageState(), hide ? TState::wsMinimized : TState::wsNormal) << hide;
  }
}

TEST(NavigationPane, SplitterDrag) {
  struct TRow {
    int32_t To;  // mouse x of the drop; the drag starts at 350
    bool Accepted;
    TState State;
    int32_t PageSize;
  };
  const std::vector<TRow> rows{
      {380, true, TState::wsNormal, 330},   // 30 to the right widens by 30
      {250, true, TState::wsNormal, 200},   // to the left narrows
      {20, false, TState::wsNormal, 300},   // left of the range: nothing
      {990, false, TState::wsNormal, 300},  // right of the range: nothing
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const TRow& r = rows[i];
    TPaneFixture f;
    f.Pane->SetActivePage(f.P(TKind::Thumbnails));
    f.Pane->Calculate(Client);
    TFolivexerNavigationPaneSplitterDrag drag(*f.Pane);
    drag.Begin(350, Client);
    ASSERT_TRUE(drag.Dragging());
    EXPECT_EQ(drag.Drag(r.To), r.Accepted) << "row " << i;
    if (!r.Accepted) {
      // The line snaps to an edge.
      const TIRect image = drag.ImageBounds();
      EXPECT_TRUE(image.Left == 0 || image.Right == Client.Right) << "row " << i;
    }
    drag.End(drag.Accepted());
    EXPECT_FALSE(drag.Dragging());
    EXPECT_EQ(f.Pane->ActivePageState(), r.State) << "row " << i;
    EXPECT_EQ(f.Pane->PageSize(), r.PageSize) << "row " << i;
  }
  // No splitter (minimised): no drag.
  TPaneFixture f;
  f.Pane->DocumentChanged(false);
  f.Pane->Calculate(Client);
  TFolivexerNavigationPaneSplitterDrag drag(*f.Pane);
  drag.Begin(50, Client);
  EXPECT_FALSE(drag.Dragging());
  EXPECT_FALSE(drag.Drag(200));
}

TEST(NavigationPane, ThumbnailSizeSteps) {
  TFolivexerThumbnailSizeSteps steps;
  std::vector<int32_t> seen;
  steps.OnChanged = [&seen](int32_t size) { seen.push_back(size); };
  EXPECT_EQ(steps.Position(), 160);
  EXPECT_FALSE(steps.CanReduce());
  for (int i = 0; i < 5; ++i) steps.Enlarge();
  EXPECT_EQ(steps.Position(), 410);
  EXPECT_EQ(seen, (std::vector<int32_t>{210, 260, 310, 360, 410}));
  for (int i = 0; i < 30; ++i) steps.Enlarge();
  EXPECT_EQ(steps.Position(), 1000);
  EXPECT_FALSE(steps.CanEnlarge());
  steps.SetPosition(5000);
  EXPECT_EQ(steps.Position(), 1000);
  steps.Reduce();
  EXPECT_EQ(steps.Position(), 950);
}

TEST(NavigationPane, AttachmentsOrderAndHints) {
  std::vector<std::unique_ptr<TPDFFileAttachment>> owned;
  std::vector<TPDFFileAttachment*> list;
  for (const char16_t* name : {u"beta", u"Alpha", u"zeta", u"\u00c9clair", u"_under", u"Zulu"}) {
    owned.push_back(std::make_unique<TPDFFileAttachment>());
    owned.back()->SetFileName(QString::fromUtf16(name));
    list.push_back(owned.back().get());
  }
  QStringList names;
  for (TPDFFileAttachment* a : TFolivexerNavigationPane::SortedAttachments(list)) names << a->FileName();
  // Code units: upper case (A, Z), "_", lower case, then "É" (U+00C9).
  EXPECT_EQ(names, (QStringList{"Alpha", "Zulu", "_under", "beta", "zeta", QString::fromUtf16(u"\u00c9clair")}));

  TPDFFileAttachment bare;
  bare.SetFileName(QStringLiteral("scan.pdf"));
  bare.FileSpecification()->SetModificationDate(PDFNullDate);  // as read without a date
  EXPECT_EQ(TFolivexerNavigationPane::AttachmentHint(&bare), QStringLiteral("Name: scan.pdf"));
  TPDFFileAttachment full;
  full.SetFileName(QStringLiteral("notes.txt"));
  full.SetDescription(QStringLiteral("Reader's notes"));
  full.SetData(std::vector<uint8_t>(2048, 'x'));
  const QStringList lines = TFolivexerNavigationPane::AttachmentHint(&full).split(QStringLiteral("\r\n"));
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines.front(), QStringLiteral("Name: notes.txt"));
  EXPECT_EQ(lines.at(1), QStringLiteral("Description: Reader's notes"));
  EXPECT_TRUE(lines.back().startsWith(QStringLiteral("Size: "))) << lines.back().toStdString();
  EXPECT_EQ(TFolivexerNavigationPane::AttachmentHint(nullptr), QString());
}

TEST(NavigationPane, TextsAndHints) {
  struct TRow {
    TFolivexerBookmarksTextSize Size;
    double Expected;
  };
  for (const TRow& r : {TRow{TFolivexerBookmarksTextSize::btsSmall, 9}, TRow{TFolivexerBookmarksTextSize::btsMedium, 11},
                        TRow{TFolivexerBookmarksTextSize::btsLarge, 13}})
    EXPECT_EQ(TFolivexerNavigationPane::BookmarkFontSize(9, r.Size), r.Expected);
  EXPECT_EQ(TFolivexerNavigationPane::ShortHint(QStringLiteral("short|long")), QStringLiteral("short"));
  EXPECT_EQ(TFolivexerNavigationPane::ShortHint(QStringLiteral("plain")), QStringLiteral("plain"));
  EXPECT_EQ(TFolivexerNavigationPane::ShortHint(QStringLiteral("|long")), QString());

  TFolivexerNavigationPaneHintTiming timing;
  EXPECT_EQ(timing.HotCellChanged(QStringLiteral("Bookmarks"), false, false), 0);  // ShowHints off: no timer
  EXPECT_EQ(timing.HotCellChanged(QString(), true, false), 0);
  EXPECT_EQ(timing.HotCellChanged(QStringLiteral("Bookmarks"), true, false), timing.HintPause);
  EXPECT_EQ(timing.HotCellChanged(QStringLiteral("Bookmarks"), true, true), timing.HintShortPause);

  TPaneFixture f;
  EXPECT_EQ(f.P(TKind::Thumbnails)->GetCaption(), QStringLiteral("Page Thumbnails"));
  f.Pane->SetActivePage(f.P(TKind::Thumbnails));
  EXPECT_EQ(f.Pane->MaximizeButtonHint(), QStringLiteral("Expand"));
  f.Pane->ToggleMaximized();
  EXPECT_EQ(f.Pane->MaximizeButtonHint(), QStringLiteral("Collapse"));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  pdf::PDFRegisterDocumentClasses();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

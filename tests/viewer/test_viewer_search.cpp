// The viewer's text search, highlights and find panel: the layout
// arithmetic (edit width, the eight alignments), the transitions and the
// highlight rules as tables; then the control offscreen: showing and hiding
// the panel, its cells, keys, Tab order and options menu, Clear while a
// search runs, and full search cycles on corpus files against the words of
// pdftotext.

#include "pdf/document/pdf_document_registration.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_document_state.h"
#include "pdf/viewer/folivexer_find_panel.h"
#include "pdf/viewer/folivexer_input.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "pdf/viewer/folivexer_popup_menu.h"
#include "pdf/viewer/folivexer_selection.h"
#include "pdf/viewer/folivexer_text_search.h"
#include "pdf/viewer/folivexer_viewer_search.h"
#include "tests/viewer/viewer_support.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace pdf;
using A = TFolivexerFindPanelAlignment;
using L = TFolivexerFindPanelLayout;
using M = TDrawAnimationMode;
using Status = TPDFDocumentTextSearchStatus;
using viewertest::Str;

namespace {

// --- Layout arithmetic ---------------------------------------------------------------

TEST(FindPanelLayout, EditTakesWhatTheAreaLeavesWithinItsLimits) {
  // The edit's width is already part of others, so the fixed part is others minus current, and the
  // result is available minus that, held between 40 and 150. For {500, 150, 450} the fixed part is
  // 350 and 450 - 350 gives 100. For {500, 150, 300} the same sum gives -50, which is raised to
  // 40, and for {390, 40, 2000} it gives 1650, which is cut to 150.
  struct Case {
    int32_t others, current, available, expected;
  };
  // `others` counts the edit at its current width (as the panel's measure does).
  const Case cases[] = {
      {500, 150, 1000, 150},  // room to spare: the edit stays at its maximum
      {500, 150, 450, 100},   // 50 too wide: the edit gives 50
      {500, 150, 300, 40},    // far too narrow: not below 40
      {390, 40, 400, 50},     // widening: the edit grows by what is left
      {390, 40, 2000, 150},   // never beyond 150
      {500, 150, 500, 150},   // exact fit: unchanged
      {500, 40, 100, 40},     // at the minimum and too wide: stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.others << " " << c.current << " " << c.available);
    EXPECT_EQ(L::EditWidth(c.others, c.current, c.available, 40, 150), c.expected);
  }
}

TEST(FindPanelLayout, EveryAlignmentPlacesThePanelAtItsEdge) {
  // The area deliberately does not start at the origin, so a placement that forgets the offset
  // fails. Right and bottom are exclusive edges. With a 300 x 40 panel the centre starts at 10 +
  // (800 - 300) / 2 = 260, the right one at 810 - 300 = 510 and the bottom one at 620 - 40 = 580.
  // The client alignments ignore the panel's width and span the whole area.
  const TIRect client{10, 20, 810, 620};  // 800 x 600
  struct Case {
    A alignment;
    TIRect expected;
  };
  const Case cases[] = {
      {A::fpalTopClient, {10, 20, 810, 60}},    {A::fpalTopRight, {510, 20, 810, 60}},
      {A::fpalTopCenter, {260, 20, 560, 60}},   {A::fpalTopLeft, {10, 20, 310, 60}},
      {A::fpalBottomClient, {10, 580, 810, 620}}, {A::fpalBottomRight, {510, 580, 810, 620}},
      {A::fpalBottomCenter, {260, 580, 560, 620}}, {A::fpalBottomLeft, {10, 580, 310, 620}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.alignment));
    EXPECT_EQ(L::Bounds(c.alignment, client, 300, 40), c.expected);
    // Too narrow an area: no panel, whatever the alignment.
    EXPECT_TRUE(L::Bounds(c.alignment, {0, 0, 299, 600}, 300, 40).IsEmpty());
  }
}

// The second argument of Mode asks for fading and overrides the edge; the third says whether the
// panel is being shown. Without fading, the edge picks the pair of modes and showing or hiding
// picks the direction, so that the panel moves in from its own edge and leaves through it again.
TEST(FindPanelTransition, ModesAndFramesFollowTheEdge) {
  EXPECT_EQ(TFolivexerFindPanelTransition::Mode(A::fpalTopLeft, false, true), M::amScrollDown);
  EXPECT_EQ(TFolivexerFindPanelTransition::Mode(A::fpalTopClient, false, false), M::amScrollUp);
  EXPECT_EQ(TFolivexerFindPanelTransition::Mode(A::fpalBottomLeft, false, true), M::amScrollUpFade);
  EXPECT_EQ(TFolivexerFindPanelTransition::Mode(A::fpalBottomRight, false, false), M::amScrollDownFade);
  EXPECT_EQ(TFolivexerFindPanelTransition::Mode(A::fpalBottomLeft, true, true), M::amFade);
  // A fade has a fixed length of 100 positions, while a slide takes as many positions as the panel
  // is high, one for each pixel it moves.
  EXPECT_EQ(TFolivexerFindPanelTransition::Length(M::amFade, 40), 100);
  EXPECT_EQ(TFolivexerFindPanelTransition::Length(M::amScrollDown, 40), 40);
  struct Case {
    M mode;
    int32_t position, top;
  };
  // H = 40: the snapshot's top edge from the panel's top.
  const Case cases[] = {
      {M::amScrollDown, 0, -40},   {M::amScrollDown, 40, 0},     // comes down from above
      {M::amScrollUp, 0, 0},       {M::amScrollUp, 40, -40},     // goes up and out
      {M::amScrollUpFade, 0, 40},  {M::amScrollUpFade, 10, 30},  // comes up from the bottom edge
      {M::amScrollUpFade, 40, 0},  {M::amScrollDownFade, 40, 40}, {M::amFade, 20, 0},
  };
  // With H = 40 the top is position - 40 for amScrollDown, -position for amScrollUp, 40 - position
  // for amScrollUpFade and position for amScrollDownFade. A pure fade stays in place at 0.
  for (const Case& c : cases) EXPECT_EQ(TFolivexerFindPanelTransition::FrameTop(c.mode, c.position, 40), c.top);
  // Halfway through, 255 * 50 / 100 is 127.5 and is truncated to 127. Hiding gives the same 127,
  // not 128, so its alpha is worked out from the positions left and not by subtracting the showing
  // value from 255.
  EXPECT_EQ(TFolivexerFindPanelTransition::FrameAlpha(M::amFade, 50, true), 127);
  EXPECT_EQ(TFolivexerFindPanelTransition::FrameAlpha(M::amFade, 50, false), 127);
  EXPECT_EQ(TFolivexerFindPanelTransition::FrameAlpha(M::amFade, 100, false), 0);
  // Despite its name amScrollUpFade is drawn opaque from its first positions. The animation test
  // below relies on this when it compares the frame's colour exactly.
  EXPECT_EQ(TFolivexerFindPanelTransition::FrameAlpha(M::amScrollUpFade, 3, true), 255);
}

TEST(FindPanelText, TrimsCharactersUpTo32) {
  EXPECT_EQ(TFolivexerFindPanel::TrimmedSearchText(QStringLiteral(" \t\r\n word  ")), QStringLiteral("word"));
  // A text of blanks alone ends up empty, which is what keeps such a string from starting a
  // search. Qt compares a null and an empty QString as equal, so either would pass here.
  EXPECT_EQ(TFolivexerFindPanel::TrimmedSearchText(QStringLiteral("   ")), QString());
  EXPECT_EQ(TFolivexerFindPanel::TrimmedSearchText(QStringLiteral("a b")), QStringLiteral("a b"));
}

// --- Highlights ----------------------------------------------------------------------

TEST(Highlights, AddRemoveAndClearFollowTheirRules) {
  TFolivexerHighlights highlights;
  int changes = 0;
  // The counter stands for the repaints the viewer would be asked for: a call that changes nothing
  // must not raise it, and a call that changes several highlights must raise it once.
  highlights.OnChanged = [&changes] { ++changes; };
  // The arguments are the page, then word and offset of the start, then word and offset of the
  // end. Range a therefore lies on page 0 within word 1, from offset 0 to 4.
  const TPDFPageTextRange a = TPDFPageTextRange::Create(0, 1, 0, 1, 4);
  const TPDFPageTextRange b = TPDFPageTextRange::Create(2, 3, 1, 4, 2);
  // The same range twice: two entries.
  highlights.Add(a, FolivexerDefaultColor, FolivexerDefaultColor);
  highlights.Add(a, FolivexerDefaultColor, FolivexerDefaultColor);
  EXPECT_EQ(highlights.Count(), 2);
  EXPECT_EQ(changes, 2);
  // An invalid range: nothing, no notification; nor a list with one in it.
  highlights.Add(TPDFPageTextRange::Invalid(), 0, 0);
  // One invalid range rejects the whole list, so the valid b is not added either and both counts
  // below stay at 2.
  highlights.Add(TPDFPageTextRanges{b, TPDFPageTextRange::Invalid()}, 0, 0);
  highlights.Add(TPDFPageTextRanges{}, 0, 0);
  EXPECT_EQ(highlights.Count(), 2);
  EXPECT_EQ(changes, 2);
  // A list becomes a single highlight that holds all its ranges. The count of highlights goes from
  // 2 to 3, while the count of ranges goes from 1 + 1 to 1 + 1 + 2 = 4.
  highlights.Add(TPDFPageTextRanges{a, b}, 0xFF00FF00u, 0xFF0000FFu);
  EXPECT_EQ(highlights.Count(), 3);
  EXPECT_EQ(highlights.RangeCount(), 4);
  EXPECT_EQ(highlights.Items(2).BackColor(), 0xFF00FF00u);
  // A Remove that matches nothing exactly: no notification.
  highlights.Remove(TPDFPageTextRange::Create(0, 1, 0, 1, 5));
  EXPECT_EQ(changes, 3);
  // An exact one leaves every highlight it is in; emptied highlights stay.
  highlights.Remove(a);
  // Range a was in all three highlights, yet its removal notifies once. Of the four ranges only b
  // is left, in the third highlight; the first two stay in the list with no range.
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(highlights.Count(), 3);
  EXPECT_EQ(highlights.RangeCount(), 1);
  // bDefault is the value the object already has, so setting it again is no change and notifies
  // nobody. The switch to bFalse after it is one.
  highlights.SetVisible(TFolivexerDefaultBoolean::bDefault);
  EXPECT_EQ(changes, 4);
  highlights.SetVisible(TFolivexerDefaultBoolean::bFalse);
  EXPECT_EQ(changes, 5);
  highlights.Clear();
  EXPECT_EQ(highlights.Count(), 0);
  EXPECT_EQ(changes, 6);
}

// --- The control ---------------------------------------------------------------------

const char* const kFourPages = "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
const char* const kGoogleDoc = "sample-files/011-google-doc-document/google-doc-document.pdf";
const char* const kMulticolumn = "sample-files/026-latex-multicolumn/multicolumn.pdf";

// Replaces the viewer's query for the Ctrl key with a flag, since key events made by a test do not
// press a real key. The fixture's Key sets the flag around each click.
class TTestViewer : public TFolivexer {
 public:
  bool IsControlKeyHeld() const override { return ControlHeld; }
  bool ControlHeld = false;
};

// One call of OnSearchStep as the fixture recorded it. Tests read both the contents and the number
// of these records, because a search that is cancelled or never starts must leave none.
struct TStep {
  int32_t Found, Page;
  Status State;
};

// Each test gets its own viewer, already shown and active, with no document. Handlers that record
// search steps and messages are in place before the test body runs, so a test can compare whole
// sequences and clears the records itself when it starts another cycle.
class FindPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    FViewer = std::make_unique<TTestViewer>();
    // Page content is drawn without the background renderer, so that what a test grabs does not
    // depend on work running beside it.
    FViewer->SetRenderContentInBackground(false);
    // With no animation time, showing and hiding are complete when the call returns, and tests can
    // check the result in the next line. Tests of the transition set a long time themselves.
    FViewer->OptionsFindPanel().SetAnimationTime(0);
    FViewer->resize(900, 700);
    FViewer->show();
    // The focus checks need a window that is really exposed and active, so the fixture waits for
    // it before it hands out the focus.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FViewer.get()));
    FViewer->activateWindow();
    FViewer->setFocus();
    FViewer->OnSearchStep = [this](TPDFCustomViewer&, int32_t found, int32_t page, Status status) {
      Steps.push_back({found, page, status});
    };
    FViewer->OnShowSearchMessage = [this](TPDFCustomViewer&, const QString& text) { Messages.push_back(text); };
  }
  TTestViewer& V() { return *FViewer; }
  TFolivexerFindPanel& P() { return FViewer->FindPanel(); }
  // The image has the viewport's size and is rendered from its origin, so viewer coordinates can
  // be used directly as pixel coordinates.
  QImage Grab() {
    QImage image(V().viewport()->size(), QImage::Format_ARGB32);
    V().viewport()->render(&image);
    return image;
  }
  bool Load(const char* relative) {
    const auto path = orvotest::CorpusDir() / relative;
    if (!std::filesystem::exists(path)) return false;
    FViewer->LoadFromFile(Str(path));
    return FViewer->IsDocumentLoaded();
  }
  // Sends the key to the viewer itself, not to the panel's edit. The flag has to agree with the
  // modifiers while the event is handled and is dropped right after, otherwise later input would
  // still look as if Ctrl were held.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    V().ControlHeld = modifiers.testFlag(Qt::ControlModifier);
    QTest::keyClick(FViewer.get(), Qt::Key(key), modifiers);
    V().ControlHeld = false;
  }
  std::unique_ptr<TTestViewer> FViewer;
  std::vector<TStep> Steps;
  QStringList Messages;
};

TEST_F(FindPanel, ShowsAtOnceWithoutAnimationAndHidesWithEscOnlyWhenAllowed) {
  if (!Load(kFourPages)) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / kFourPages);
  int shown = 0, hidden = 0;
  V().OnShowFindPanel = [&shown](TPDFCustomViewer&) { ++shown; };
  V().OnHideFindPanel = [&hidden](TPDFCustomViewer&) { ++hidden; };
  // Keys reach the panel's controller only while it shows.
  int32_t esc = Qt::Key_Escape;
  // The panel has not been shown yet, so its controller must leave the key unhandled for others to
  // use.
  EXPECT_FALSE(P().Controller().HandleKeyDown(esc, {}));
  Key(Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(V().IsFindPanelVisible());
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(P().AnimationController().Active());
  ASSERT_NE(P().Edit(), nullptr);
  EXPECT_TRUE(P().Edit()->isVisible());
  EXPECT_TRUE(P().Edit()->hasFocus());
  EXPECT_FALSE(P().ViewInfo().Bounds().IsEmpty());
  EXPECT_EQ(P().ViewInfo().Bounds().Top, V().DocumentArea().top());
  // The hit test finds the panel (code 32768) over it.
  const TIRect b = P().ViewInfo().Bounds();
  V().HitTest().Recalculate({b.Left + 3, b.Top + 3});
  EXPECT_TRUE(V().HitTest().HitAtFindPanel());
  // In fpdmAlways Esc does not hide it.
  V().OptionsFindPanel().SetDisplayMode(TFolivexerFindPanelDisplayMode::fpdmAlways);
  // The edit has the focus now, so Esc goes to it and has to find its way from there to the
  // panel's controller.
  QTest::keyClick(P().Edit(), Qt::Key_Escape);
  EXPECT_TRUE(V().IsFindPanelVisible());
  V().OptionsFindPanel().SetDisplayMode(TFolivexerFindPanelDisplayMode::fpdmManual);
  QTest::keyClick(P().Edit(), Qt::Key_Escape);
  EXPECT_FALSE(V().IsFindPanelVisible());
  EXPECT_FALSE(P().Edit()->isVisible());
  EXPECT_EQ(hidden, 1);
  // The rectangle was copied while the panel was visible. Testing the same point again shows that
  // the hit depends on the panel being shown and not on its remembered position.
  V().HitTest().Recalculate({b.Left + 3, b.Top + 3});
  EXPECT_FALSE(V().HitTest().HitAtFindPanel());
}

TEST_F(FindPanel, IsBuiltWhenItFirstShowsAndThenWorksAsAlways) {
  if (!Load(kFourPages)) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / kFourPages);
  // Loaded, resized and given a search string, the panel has neither its edit nor its cells yet.
  V().resize(800, 600);
  V().OptionsFindPanel().SetSearchString(QStringLiteral("the"));
  // MadeEdit only reports an edit that exists. Edit is no use for this check, since it delivers a
  // usable edit even before the panel was ever shown, as the search string test below relies on.
  EXPECT_EQ(P().MadeEdit(), nullptr);
  EXPECT_EQ(P().ViewInfo().Count(), 0);
  V().HitTest().Recalculate({V().DocumentArea().left() + 3, V().DocumentArea().top() + 3});
  EXPECT_FALSE(V().HitTest().HitAtFindPanel());
  // The first show builds them: laid out in the area, the edit inside the panel with the focus and the string.
  Key(Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(V().IsFindPanelVisible());
  TFolivexerFindPanelTextEdit* edit = P().MadeEdit();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(P().Edit(), edit);
  EXPECT_GT(P().ViewInfo().Count(), 0);
  const TIRect b = P().ViewInfo().Bounds();
  ASSERT_FALSE(b.IsEmpty());
  EXPECT_EQ(b.Top, V().DocumentArea().top());
  // The QRect is made from position and size because QRect's right and bottom are inclusive while
  // TIRect's are exclusive; copying the four edges would make it one pixel too large.
  EXPECT_TRUE(QRect(b.Left, b.Top, b.Width(), b.Height()).contains(edit->geometry()));
  EXPECT_GT(edit->height(), 0);
  EXPECT_TRUE(edit->isVisible());
  EXPECT_TRUE(edit->hasFocus());
  EXPECT_EQ(edit->text(), QStringLiteral("the"));
  // Enter searches what the edit holds.
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_FALSE(Steps.empty());
  EXPECT_EQ(Steps.front().State, Status::tssFound);
}

TEST_F(FindPanel, DisplayModeShowsOrHidesThePanelAtOnce) {
  if (!Load(kFourPages)) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / kFourPages);
  using D = TFolivexerFindPanelDisplayMode;
  // A row gives the mode and state before the change and the visibility expected right after it. A
  // change to fpdmNever hides the panel, one to fpdmAlways shows it if a document is loaded, and
  // one to fpdmManual leaves it as it was.
  struct Case {
    D before, after;
    bool loaded, shown, expected;
  };
  const Case cases[] = {
      {D::fpdmManual, D::fpdmNever, true, true, false},   {D::fpdmManual, D::fpdmAlways, true, false, true},
      {D::fpdmManual, D::fpdmAlways, false, false, false}, {D::fpdmNever, D::fpdmManual, true, false, false},
      {D::fpdmAlways, D::fpdmManual, true, true, true},   {D::fpdmAlways, D::fpdmNever, true, true, false},
      {D::fpdmNever, D::fpdmAlways, true, false, true},   {D::fpdmManual, D::fpdmManual, true, true, true},
      {D::fpdmAlways, D::fpdmNever, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.before) << " -> " << int(c.after) << " loaded " << c.loaded);
    // Every row starts in manual mode with a hidden panel, so the state the last row left behind
    // cannot decide the outcome of this one.
    V().OptionsFindPanel().SetDisplayMode(D::fpdmManual);
    V().HideFindPanel();
    // The document is loaded or cleared only where the row needs the other state: it is cleared
    // for the third row, loaded again for the fourth and cleared for the last.
    if (c.loaded != V().IsDocumentLoaded()) {
      if (c.loaded) {
        ASSERT_TRUE(Load(kFourPages));
      } else {
        V().Clear();
      }
    }
    // Setting the first mode may itself show the panel, as fpdmAlways does with a document. The
    // explicit show or hide after it puts the panel into the row's starting state, and the
    // assertion makes sure of that before the change under test.
    V().OptionsFindPanel().SetDisplayMode(c.before);
    if (c.shown) {
      V().ShowFindPanel();
    } else {
      V().HideFindPanel();
    }
    ASSERT_EQ(V().IsFindPanelVisible(), c.shown);
    V().OptionsFindPanel().SetDisplayMode(c.after);
    EXPECT_EQ(V().IsFindPanelVisible(), c.expected);
    // The edit is a widget of its own, so its visibility has to be checked apart from the panel's,
    // which is painted by the viewer.
    EXPECT_EQ(P().Edit()->isVisible(), c.expected);
  }
}

TEST_F(FindPanel, SearchStringReachesTheEditAndANewAlignmentMovesTheShownPanel) {
  if (!Load(kFourPages)) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / kFourPages);
  V().OptionsFindPanel().SetSearchString(QStringLiteral("abc"));
  // The panel has not been shown at this point; the edit must still carry a string that was set
  // before it came into use.
  EXPECT_EQ(P().Edit()->text(), QStringLiteral("abc"));
  V().ShowFindPanel();
  EXPECT_EQ(P().Edit()->text(), QStringLiteral("abc"));
  V().OptionsFindPanel().SetSearchString(QStringLiteral("Gr\u00fc\u00dfe"));
  EXPECT_EQ(P().Edit()->text(), QStringLiteral("Gr\u00fc\u00dfe"));
  // Typing goes the other way.
  P().Edit()->setText(QStringLiteral("xyz"));
  EXPECT_EQ(V().OptionsFindPanel().SearchString(), QStringLiteral("xyz"));

  const QRect area = V().DocumentArea();
  // Tells which edges of the area the panel touches, in the order top, bottom, left, right.
  // QRect's bottom() and right() name the last pixel inside, so 1 is added to compare them with
  // TIRect's exclusive edges.
  const auto edgesOf = [&] {
    const TIRect b = P().ViewInfo().Bounds();
    return std::make_tuple(b.Top == area.top(), b.Bottom == area.bottom() + 1, b.Left == area.left(),
                           b.Right == area.right() + 1);
  };
  using E = std::tuple<bool, bool, bool, bool>;
  // Touching top, left and right at once means that the alignment in force from the start spans
  // the full width. The corner alignments below touch just two edges, which also proves that the
  // panel is narrower than the area.
  EXPECT_EQ(edgesOf(), E(true, false, true, true));
  V().OptionsFindPanel().SetAlignment(A::fpalBottomRight);
  EXPECT_EQ(edgesOf(), E(false, true, false, true));
  // The edit follows its cell.
  const TIRect b = P().ViewInfo().Bounds();
  EXPECT_TRUE(QRect(b.Left, b.Top, b.Width(), b.Height()).contains(P().Edit()->geometry()));
  V().OptionsFindPanel().SetAlignment(A::fpalTopLeft);
  // The panel was moved while visible and without another show, so setting the alignment alone has
  // to redo the layout.
  EXPECT_EQ(edgesOf(), E(true, false, true, false));
}

// Typing inside the text the edit holds: each keystroke reaches
// SearchString, which leaves the edit as it is, so the cursor stays where the
// user put it and the edit's undo goes on; a SearchString set from code still
// replaces the text.
TEST_F(FindPanel, TypingInsideTheTextKeepsTheCursorAndTheUndo) {
  ORVO_REQUIRE_TOOL("gs");
  ASSERT_TRUE(viewertest::Fixtures().Made) << viewertest::Fixtures().Error;
  V().LoadFromFile(Str(viewertest::Fixtures().Text));
  V().ShowFindPanel();
  QLineEdit* edit = P().Edit();
  ASSERT_NE(edit, nullptr);
  QTest::keyClicks(edit, QStringLiteral("hllo"));
  // The cursor goes from 4 back to 1, behind the h. Typing a and e there gives haello with the
  // cursor at 3. Were the text written back into the edit after each key, QLineEdit would put the
  // cursor at the end and the e would land behind the o.
  for (int i = 0; i < 3; ++i) QTest::keyClick(edit, Qt::Key_Left);
  QTest::keyClicks(edit, QStringLiteral("ae"));
  EXPECT_EQ(edit->text(), QStringLiteral("haello"));
  EXPECT_EQ(V().OptionsFindPanel().SearchString(), QStringLiteral("haello"));
  EXPECT_EQ(edit->cursorPosition(), 3);
  // QLineEdit joins the two typed letters into one undo step, so a single Ctrl+Z returns to hllo.
  // Setting the text by setText clears the undo history, so this also fails if the option writes
  // back. The undone text must reach the option like typed text does.
  QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), QStringLiteral("hllo"));
  EXPECT_EQ(V().OptionsFindPanel().SearchString(), QStringLiteral("hllo"));
  V().OptionsFindPanel().SetSearchString(QStringLiteral("Gr\u00fc\u00dfe"));
  EXPECT_EQ(edit->text(), QStringLiteral("Gr\u00fc\u00dfe"));
  // Here the text really is replaced, so the cursor stands behind the last of the five characters.
  EXPECT_EQ(edit->cursorPosition(), 5);
}

// The panel counts as visible once its transition is over; a handler of
// OnGetFindPanelVisibility alone decides when assigned, and with it (and the
// show and hide handlers) the panel is usable in any display mode.
TEST_F(FindPanel, VisibleOnlyAfterTheTransitionOrAsTheHandlerSays) {
  if (!Load(kFourPages)) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / kFourPages);
  // The time is long enough for the transition to be still running at the checks below; Stop then
  // ends it at once, with no waiting.
  V().OptionsFindPanel().SetAnimationTime(10000);
  V().ShowFindPanel();
  ASSERT_TRUE(P().AnimationController().Active());
  // Visible turns true as soon as the panel is asked to show, whereas IsFindPanelVisible waits for
  // the end of the transition. Code that depends on the finished panel has to ask the second.
  EXPECT_TRUE(P().Visible());
  EXPECT_FALSE(V().IsFindPanelVisible());
  P().AnimationController().Stop();
  EXPECT_TRUE(V().IsFindPanelVisible());
  // The handler holds a reference to this variable, so changing the variable changes the answer
  // without assigning a new handler.
  bool answer = false;
  V().OnGetFindPanelVisibility = [&answer](TPDFCustomViewer&) { return answer; };
  EXPECT_FALSE(V().IsFindPanelVisible());
  answer = true;
  EXPECT_TRUE(V().IsFindPanelVisible());
  // In fpdmNever the panel can be used only when all three handlers are assigned. The visibility
  // handler alone is not enough, and neither are the show and hide handlers once it is removed
  // again.
  V().OptionsFindPanel().SetDisplayMode(TFolivexerFindPanelDisplayMode::fpdmNever);
  EXPECT_FALSE(V().CanUseFindPanel());
  V().OnShowFindPanel = [](TPDFCustomViewer&) {};
  V().OnHideFindPanel = [](TPDFCustomViewer&) {};
  EXPECT_TRUE(V().CanUseFindPanel());
  V().OnGetFindPanelVisibility = nullptr;
  EXPECT_FALSE(V().CanUseFindPanel());
}

TEST_F(FindPanel, AnimatesWhenItHasTimeAndBottomLeftSlidesUpFromTheEdge) {
  if (!Load(kFourPages)) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / kFourPages);
  V().OptionsFindPanel().SetAlignment(A::fpalBottomLeft);
  V().OptionsFindPanel().SetAnimationTime(10000);
  V().ShowFindPanel();
  TFolivexerFindPanelAnimationController& animation = P().AnimationController();
  ASSERT_TRUE(animation.Active());
  EXPECT_EQ(animation.Mode(), M::amScrollUpFade);
  // During the transition the viewer draws a picture of the panel in place of the live one, so the
  // edit must stay hidden until the end or it would float over the moving frame.
  EXPECT_FALSE(P().Edit()->isVisible());
  const TIRect r = animation.AnimatedRect();
  EXPECT_EQ(r.Bottom, V().DocumentArea().bottom() + 1);
  EXPECT_EQ(r.Left, V().DocumentArea().left());
  // The frame drawn at a quarter: the panel's top edge lies three quarters of its height down.
  animation.SetPosition(r.Height() / 4);
  QImage before(V().viewport()->size(), QImage::Format_ARGB32);
  V().viewport()->render(&before);
  const int32_t expectedTop = r.Top + r.Height() - r.Height() / 4;
  // The panel's frame colour (the shadow) along its top edge.
  const QColor frame = V().palette().color(QPalette::Shadow);
  // The frame is opaque in this mode, so its shadow colour can be compared exactly. The point is
  // 20 pixels in from the left, away from the corner. Just below the panel's final top the
  // document must still show through.
  EXPECT_EQ(before.pixelColor(r.Left + 20, expectedTop).rgb(), frame.rgb());
  EXPECT_NE(before.pixelColor(r.Left + 20, r.Top + 1).rgb(), frame.rgb());
  animation.Stop();
  EXPECT_FALSE(animation.Active());
  EXPECT_TRUE(P().Edit()->isVisible());
  // Hiding runs the opposite mode of showing, so the panel leaves through the edge it came from.
  // The edit is gone only after the transition has ended.
  V().HideFindPanel();
  EXPECT_TRUE(animation.Active());
  EXPECT_EQ(animation.Mode(), M::amScrollDownFade);
  animation.Stop();
  EXPECT_FALSE(P().Edit()->isVisible());
}

TEST_F(FindPanel, NarrowAreasHideItAndWideningGrowsTheEditToItsLimit) {
  if (!Load(kFourPages)) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / kFourPages);
  V().ShowFindPanel();
  const double scale = V().DPIScaleFactor();
  const int32_t minEdit = L::Scaled(40, scale), maxEdit = L::Scaled(150, scale);
  TFolivexerFindPanelViewInfo& info = P().ViewInfo();
  int32_t lastEdit = 0, shownAt = -1;
  // Walks from an area too narrow for the panel to one with room to spare. The step of 7 pixels
  // brings the edit through widths between its limits and not just to the two ends.
  for (int32_t width = 300; width <= 1000; width += 7) {
    V().resize(width, 500);
    // The resize has to be delivered before the document's area is read, otherwise the checks
    // would use the area of the previous width.
    QApplication::processEvents();
    const int32_t area = V().DocumentArea().width();
    const int32_t edit = info.EditWidth();
    // The panel's width without the edit: padding, caption, buttons, gaps.
    const int32_t others = info.MeasureWidth(TIRect{0, 0, 100000, 10}) - info.EditWidth();
    // Lays the panel out for the real area again, so that the checks below do not rest on whatever
    // the measurement with its very wide rectangle left behind.
    info.Calculate(TFolivexerChangeType::ctLight, TIRect::FromQRect(V().DocumentArea()));
    SCOPED_TRACE(testing::Message() << "area " << area);
    // Below the smallest possible width there is no panel at all: its bounds are empty and its
    // controller claims no point, not even one in the corner where it would be.
    if (area < others + minEdit) {
      EXPECT_TRUE(info.Bounds().IsEmpty());
      EXPECT_FALSE(P().Controller().ContainsPoint({V().DocumentArea().left() + 2, V().DocumentArea().top() + 2}));
      continue;
    }
    if (shownAt < 0) shownAt = area;
    EXPECT_FALSE(info.Bounds().IsEmpty());
    EXPECT_GE(info.EditWidth(), minEdit);
    EXPECT_LE(info.EditWidth(), maxEdit);
    EXPECT_GE(info.EditWidth(), lastEdit);
    // Between the limits the edit takes exactly what the other cells leave. If these needed 350 at
    // a scale of 1, an area of 420 would give an edit of 70, and from 500 on it would stay at 150.
    EXPECT_EQ(info.EditWidth(), std::min(maxEdit, area - others));
    EXPECT_EQ(P().Edit()->geometry().width(), info.EditWidth());
    lastEdit = info.EditWidth();
    (void)edit;
  }
  // Makes sure that the loop got past the narrow case at all; with each width skipped by the
  // branch above, the other checks would never have run.
  EXPECT_GT(shownAt, 0);
  EXPECT_EQ(lastEdit, maxEdit);
}

TEST_F(FindPanel, TypingBlanksAndTheClearOnCloseRule) {
  if (!Load(kFourPages)) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / kFourPages);
  V().OptionsFindPanel().SetClearSearchStringOnClose(true);
  V().ShowFindPanel();
  QTest::keyClicks(P().Edit(), QStringLiteral("inf"));
  EXPECT_EQ(V().OptionsFindPanel().SearchString(), QStringLiteral("inf"));
  // Blanks are trimmed away before searching, so neither Return nor F3 may start a search, and
  // there must be no step recorded.
  P().Edit()->setText(QStringLiteral("   "));
  QTest::keyClick(P().Edit(), Qt::Key_Return);
  QTest::keyClick(P().Edit(), Qt::Key_F3);
  EXPECT_TRUE(Steps.empty());
  EXPECT_FALSE(P().Controller().CanSearch());
  // Return and Esc typed are no characters of the string.
  P().Edit()->setText(QStringLiteral("information"));
  QTest::keyClick(P().Edit(), Qt::Key_Return);
  ASSERT_EQ(Steps.size(), 1u);
  EXPECT_EQ(P().Edit()->text(), QStringLiteral("information"));
  // The searched text is remembered once. The blanks tried before it have left no entry.
  EXPECT_EQ(P().Edit()->LookupItems(), QStringList{QStringLiteral("information")});
  // Adds a highlight by hand so that closing the panel has something to remove besides the string.
  V().Highlights().Add(Steps.empty() ? TPDFPageTextRange::Invalid() : TPDFPageTextRange::Create(0, 1, 0, 1, 1),
                       FolivexerDefaultColor, FolivexerDefaultColor);
  EXPECT_EQ(V().Highlights().Count(), 1);
  V().HideFindPanel();
  EXPECT_TRUE(P().Edit()->text().isEmpty());
  EXPECT_EQ(V().Highlights().Count(), 0);
  // Clearing happens on closing and not on opening, so a string set while the panel is hidden
  // survives the next show.
  V().OptionsFindPanel().SetSearchString(QStringLiteral("again"));
  V().ShowFindPanel();
  EXPECT_EQ(P().Edit()->text(), QStringLiteral("again"));
}

TEST_F(FindPanel, TabOrderSpaceOnNextAndTheOptionsMenu) {
  if (!Load(kFourPages)) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / kFourPages);
  V().ShowFindPanel();
  TFolivexerFindPanelViewInfo& info = P().ViewInfo();
  // Without text the search buttons are disabled and out of the Tab order.
  std::vector<TFolivexerCellViewInfo*> order;
  // The order is not that of the code's search actions but of the cells on screen. The list is
  // emptied before the second call so that it holds just the order with text present.
  info.PopulateFocusableCells(order);
  EXPECT_EQ(order, (std::vector<TFolivexerCellViewInfo*>{info.Edit(), info.OptionsButton(), info.CloseButton()}));
  QTest::keyClicks(P().Edit(), QStringLiteral("information"));
  order.clear();
  info.PopulateFocusableCells(order);
  EXPECT_EQ(order, (std::vector<TFolivexerCellViewInfo*>{info.Edit(), info.OptionsButton(), info.PreviousButton(),
                                                         info.NextButton(), info.CloseButton()}));
  // The cells left to right: caption, edit, options, Previous, Next; close at the right.
  EXPECT_LT(info.Caption()->Bounds().Right, info.Edit()->Bounds().Left);
  EXPECT_LT(info.Edit()->Bounds().Right, info.OptionsButton()->Bounds().Left);
  EXPECT_LT(info.OptionsButton()->Bounds().Right, info.PreviousButton()->Bounds().Left);
  EXPECT_LT(info.PreviousButton()->Bounds().Right, info.NextButton()->Bounds().Left);
  // The close button is placed from the panel's right edge, not after the Next button, so it keeps
  // its distance of 9 scaled pixels however wide the panel is.
  EXPECT_EQ(info.CloseButton()->Bounds().Right, info.Bounds().Right - L::Scaled(9, V().DPIScaleFactor()));
  EXPECT_EQ(info.NextButton()->Bounds().Width(), L::Scaled(79, V().DPIScaleFactor()));
  // Tab from the edit: the options button, then Previous, then Next.
  QTest::keyClick(P().Edit(), Qt::Key_Tab);
  EXPECT_EQ(P().Controller().FocusedCell(), info.OptionsButton());
  // The buttons are cells painted by the viewer, not widgets. Leaving the edit therefore gives the
  // keyboard focus back to the viewer, and the following Tabs have to be sent there.
  EXPECT_TRUE(V().hasFocus() || V().viewport()->hasFocus());
  Key(Qt::Key_Tab);
  Key(Qt::Key_Tab);
  EXPECT_EQ(P().Controller().FocusedCell(), info.NextButton());
  // Space works as a click on the focused cell, so exactly one search step is expected from it.
  Key(Qt::Key_Space);
  ASSERT_EQ(Steps.size(), 1u);
  EXPECT_EQ(Steps[0].State, Status::tssFound);
  // After the search the edit has the focus again.
  EXPECT_EQ(P().Controller().FocusedCell(), info.Edit());
  // The options button's menu class is the find panel's options menu:
  // "Case Sensitive" and "Whole Words Only", checked as the options stand, each toggling its option.
  const TFolivexerPopupMenuClass& menuClass = FolivexerFindPanelOptionsPopupMenuClass();
  std::unique_ptr<TFolivexerPopupMenu> made = menuClass.Create(V());
  auto* menu = dynamic_cast<TFolivexerFindPanelOptionsPopupMenu*>(made.get());
  ASSERT_NE(menu, nullptr);
  // The menu is initialised anew for each reading, because the check marks are taken from the
  // options at that moment. Finding two entries each time also shows that initialising replaces
  // the old entries and does not add to them.
  const auto items = [menu] {
    menu->Initialize();
    std::vector<std::pair<QString, bool>> result;
    for (QAction* a : menu->Menu().actions()) result.emplace_back(a->text(), a->isChecked());
    return result;
  };
  using Items = std::vector<std::pair<QString, bool>>;
  EXPECT_EQ(items(), (Items{{QStringLiteral("Case Sensitive"), false}, {QStringLiteral("Whole Words Only"), false}}));
  // The first argument is the position of the command in the menu: 0 toggles the case option and 1
  // the whole words option. Running 0 a second time further down switches the case option back
  // off.
  menu->ExecuteCommand(0, 0);
  EXPECT_TRUE(V().OptionsFindPanel().CaseSensitive());
  menu->ExecuteCommand(1, 0);
  EXPECT_TRUE(V().OptionsFindPanel().WholeWords());
  EXPECT_EQ(items(), (Items{{QStringLiteral("Case Sensitive"), true}, {QStringLiteral("Whole Words Only"), true}}));
  menu->ExecuteCommand(0, 0);
  EXPECT_FALSE(V().OptionsFindPanel().CaseSensitive());
  // The close button hides the panel.
  info.CloseButton()->Click({});
  EXPECT_FALSE(V().IsFindPanelVisible());
}

TEST_F(FindPanel, F3ShowsTheHiddenPanelThenSearches) {
  if (!Load(kFourPages)) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / kFourPages);
  V().OptionsFindPanel().SetSearchString(QStringLiteral("information"));
  // A single key press both shows the panel and runs the search, so the user does not have to
  // press F3 again once the panel is there.
  Key(Qt::Key_F3);
  EXPECT_TRUE(V().IsFindPanelVisible());
  ASSERT_EQ(Steps.size(), 1u);
  EXPECT_EQ(Steps[0].State, Status::tssFound);
  // In fpdmNever neither Ctrl+F nor F3 shows anything.
  V().HideFindPanel();
  V().OptionsFindPanel().SetDisplayMode(TFolivexerFindPanelDisplayMode::fpdmNever);
  Key(Qt::Key_F, Qt::ControlModifier);
  Key(Qt::Key_F3);
  EXPECT_FALSE(V().IsFindPanelVisible());
  // The count from the first F3 is unchanged, which shows that in fpdmNever the key does not
  // search behind a hidden panel either.
  EXPECT_EQ(Steps.size(), 1u);
}

TEST_F(FindPanel, ClearDuringASearchStopsItThenClears) {
  if (!Load(kFourPages)) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / kFourPages);
  int unloaded = 0, progress = 0;
  V().OnDocumentUnloaded = [&unloaded](TPDFCustomViewer&) { ++unloaded; };
  // This handler runs inside Find. A Clear made here must only ask the search to stop and put off
  // the unloading, since the search still works on the document when the handler returns.
  V().OnSearchProgress = [&](TPDFDocument&, int32_t, int32_t) {
    ++progress;
    EXPECT_TRUE(V().IsSearching());
    // Input and hit tests are ignored while the search runs.
    V().HitTest().Recalculate({50, 50});
    EXPECT_TRUE(V().HitTest().HitCodes().IsEmpty());
    EXPECT_EQ(V().InputRouter().GetControllerAtPoint({50, 50}), nullptr);
    V().Clear();
    // Nothing is cleared under the running search.
    EXPECT_TRUE(V().IsDocumentLoaded());
  };
  TPDFDocumentTextSearchResult result;
  // The text does not occur, so nothing but the Clear from the handler can end the search early.
  V().TextSearch().Find(QStringLiteral("doesnotoccurxyz"), TPDFDocumentTextSearchOptions{}, result);
  // One report means that the search stopped at the first chance. When Find returns, the delayed
  // Clear has been carried out and the document was unloaded exactly once.
  EXPECT_EQ(progress, 1);
  EXPECT_FALSE(V().IsSearching());
  EXPECT_FALSE(V().IsDocumentLoaded());
  EXPECT_EQ(V().PageCount(), 0);
  EXPECT_EQ(unloaded, 1);
  // A search that was stopped is neither finished nor without matches, so it reports no step and
  // shows no message.
  EXPECT_TRUE(Steps.empty());
  EXPECT_TRUE(Messages.isEmpty());
  // The viewer works on: a new load searches afresh.
  V().OnSearchProgress = nullptr;
  ASSERT_TRUE(Load(kFourPages));
  V().TextSearch().Find(QStringLiteral("information"), TPDFDocumentTextSearchOptions{}, result);
  EXPECT_EQ(result.Status, Status::tssFound);
}

// --- Against pdftotext ---------------------------------------------------------------

// pdftotext's words of each page (1-based pages, split at white space).
std::vector<QStringList> PdftotextWords(const std::filesystem::path& file, int pages) {
  std::vector<QStringList> words;
  for (int p = 1; p <= pages; ++p) {
    // First and last page are the same, so each run yields the text of one page, written to
    // standard output. The words of page p end up at index p - 1, which matches the viewer's page
    // index.
    const auto r = orvotest::Run(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-f"), QString::number(p), QStringLiteral("-l"), QString::number(p),
                                  Str(file), QStringLiteral("-")});
    words.push_back(QString::fromStdString(r.out).split(QRegularExpression(QStringLiteral("\\s+")),
                                                         Qt::SkipEmptyParts));
  }
  return words;
}

// Terms of six letters or more (letters only), a few from each page.
QStringList Terms(const std::vector<QStringList>& words, int perPage) {
  QStringList terms;
  const QRegularExpression letters(QStringLiteral("^[A-Za-z]{6,}$"));
  for (const QStringList& page : words) {
    int taken = 0;
    for (const QString& w : page) {
      if (taken >= perPage) break;
      // Terms that differ only in case count as duplicates, because the search without case would
      // find the same places for both. A rejected word does not use up the page's share: the loop
      // goes on until perPage terms are taken or the words run out.
      if (!letters.match(w).hasMatch() || terms.contains(w, Qt::CaseInsensitive)) continue;
      terms.push_back(w);
      ++taken;
    }
  }
  return terms;
}

std::vector<int> ExpectedCounts(const std::vector<QStringList>& words, const QString& term, bool caseSensitive) {
  std::vector<int> counts;
  for (const QStringList& page : words) {
    // Counts words that contain the term, not just equal ones, as the search runs without the
    // whole words option. For the term inform, the words Information and inform, give 2 without
    // case and 1 with it. A word counts once even if it held the term twice.
    int n = 0;
    for (const QString& w : page)
      if (w.contains(term, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive)) ++n;
    counts.push_back(n);
  }
  return counts;
}

// The words of the recognised lines of each page that contain the term.
std::vector<int> RecognisedCounts(TPDFCustomViewer& viewer, const QString& term, bool caseSensitive) {
  // Applies the same count as ExpectedCounts to the lines the viewer itself recognised, page by
  // page, so the two vectors can be compared directly.
  std::vector<int> counts;
  TFolivexerDocumentState* state = viewer.FolivexerDocumentState();
  for (int32_t p = 0; p < viewer.PageCount(); ++p) {
    int n = 0;
    const TPDFTextLineList& lines = state->TextLines(p);
    for (int32_t l = 0; l < lines.Count(); ++l)
      for (const QString& w : lines.Items(l)->Text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        if (w.contains(term, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive)) ++n;
    counts.push_back(n);
  }
  return counts;
}

TEST_F(FindPanel, FullCyclesMatchTheWordsOfPdftotext) {
  ORVO_REQUIRE_TOOL("pdftotext");
  // Both counters go up per combination of term, case and highlight setting, so one term can add
  // up to four.
  int checkedTerms = 0, differentlyRead = 0;
  for (const char* relative : {kFourPages, kGoogleDoc, kMulticolumn}) {
    const auto file = orvotest::CorpusDir() / relative;
    if (!std::filesystem::exists(file)) GTEST_SKIP() << orvotest::CorpusMissing(file);
    ASSERT_TRUE(Load(relative));
    const int pages = V().PageCount();
    const std::vector<QStringList> words = PdftotextWords(file, pages);
    const QStringList terms = Terms(words, 3);
    ASSERT_FALSE(terms.isEmpty());
    for (const QString& term : terms) {
      for (bool caseSensitive : {false, true}) {
        for (bool highlight : {false, true}) {
          // Without case the term is searched in capitals, so that a match really depends on
          // ignoring the case. With case it is searched as written.
          const QString probe = caseSensitive ? term : term.toUpper();
          SCOPED_TRACE(testing::Message() << relative << " \"" << probe.toStdString() << "\" case "
                                          << caseSensitive << " highlight " << highlight);
          V().OptionsFindPanel().SetHighlightSearchResults(highlight);
          // A repeated Find goes on from the last match. Reset ends that cycle, and the highlights
          // are emptied because the range count is checked for this combination alone.
          V().TextSearch().Reset();
          V().Highlights().Clear();
          // Starting on the second page makes the search pass the end of the document and go round
          // to the first page before it is complete.
          const int32_t start = pages > 1 ? 1 : 0;
          V().SetCurrentPageIndex(start);
          const std::vector<int> expected = ExpectedCounts(words, term, caseSensitive);
          int total = 0;
          for (int n : expected) total += n;
          Steps.clear();
          Messages.clear();
          TPDFDocumentTextSearchOptions options;
          options.CaseSensitive = caseSensitive;
          TPDFDocumentTextSearchResult result;
          std::vector<int> got(size_t(pages), 0);
          // Allows one call more than a correct cycle needs. With total = 3 the first three calls
          // find a match, the fourth ends the cycle and the loop stops on its status; a surplus
          // match would still be taken up by the fifth call and show in the counts. The first pass
          // runs whatever status the fresh result has.
          for (int i = 0; i <= total + 1 && (i == 0 || result.Status == Status::tssFound); ++i) {
            V().TextSearch().Find(probe, options, result);
            if (result.Status != Status::tssFound) continue;
            ++got[size_t(result.Range.PageIndex)];
            // The match is the selection, its page the current one.
            EXPECT_TRUE(V().Selection().AsText().contains(term, Qt::CaseInsensitive))
                << V().Selection().AsText().toStdString();
            EXPECT_EQ(V().CurrentPageIndex(), result.Range.PageIndex);
          }
          // Where the recogniser's own lines hold the term on a page other
          // times than pdftotext's words (a line it reads otherwise), the
          // search follows the recogniser: the term is counted, not compared.
          if (RecognisedCounts(V(), term, caseSensitive) != expected) {
            // These combinations are left out of the comparison, but their share is limited at the
            // end so that the exception cannot swallow the test.
            ++differentlyRead;
            continue;
          }
          // Compares page by page, so matches counted on the wrong page fail even when the total
          // is right.
          EXPECT_EQ(got, expected);
          ASSERT_FALSE(Steps.empty());
          EXPECT_EQ(Steps.back().State, total > 0 ? Status::tssFinished : Status::tssNotFound);
          // The whole cycle brings up one message, at its end. Whether there were matches before
          // decides which one.
          ASSERT_EQ(Messages.size(), 1);
          EXPECT_EQ(Messages[0], total > 0 ? TFolivexerTextSearch::NoMoreMatchesText()
                                           : TFolivexerTextSearch::NoMatchesText());
          if (total == 0) continue;
          // The first match: on the first page with one from the current page on.
          int first = start;
          while (expected[size_t(first)] == 0) first = (first + 1) % pages;
          // The expected page is found by going round from the current one. With counts {2, 0, 0,
          // 1} and a start at index 1, index 2 is passed over and 3 is the answer. This ends
          // because total is above 0 here.
          EXPECT_EQ(Steps[0].Page, first);
          // With highlighting on, the first step already reports every match of the document,
          // since all of them have to be known to be marked. Without it the search stops at the
          // first match and reports 1.
          EXPECT_EQ(Steps[0].Found, highlight ? total : 1);
          EXPECT_EQ(V().Highlights().RangeCount(), highlight ? total : 0);
          // Nothing stays selected after the cycle's message.
          EXPECT_TRUE(V().Selection().IsEmpty());
          // The ranges form returns all of them and selects nothing.
          TPDFPageTextRanges ranges;
          // The count is taken beforehand because the ranges form must not call the step handler
          // at all.
          const int32_t stepsBefore = int32_t(Steps.size());
          V().TextSearch().Find(probe, options, ranges);
          EXPECT_EQ(int(ranges.size()), total);
          EXPECT_EQ(int32_t(Steps.size()), stepsBefore);
          EXPECT_TRUE(V().Selection().IsEmpty());
          ++checkedTerms;
        }
      }
    }
  }
  // Guards against a run in which nearly everything was skipped and hardly anything compared. The
  // check after it allows at most one differently read combination for every ten compared ones.
  EXPECT_GT(checkedTerms, 20);
  // Only a few terms are read otherwise by the recogniser than by pdftotext.
  EXPECT_LE(differentlyRead * 10, checkedTerms) << differentlyRead << " of " << checkedTerms;
}

TEST_F(FindPanel, AWordThatDoesNotOccurSaysNoMatches) {
  if (!Load(kMulticolumn)) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / kMulticolumn);
  TPDFDocumentTextSearchResult result;
  V().TextSearch().Find(QStringLiteral("zzqxjkwv"), TPDFDocumentTextSearchOptions{}, result);
  EXPECT_EQ(result.Status, Status::tssNotFound);
  // The message is spelled out here instead of being taken from NoMatchesText, so a change of the
  // wording is noticed.
  EXPECT_EQ(Messages, QStringList{QStringLiteral("Finished searching the document. No matches were found.")});
  EXPECT_TRUE(V().Selection().IsEmpty());
}

TEST_F(FindPanel, HighlightsAreDrawnAlsoWithoutTextSelection) {
  if (!Load(kFourPages)) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / kFourPages);
  V().OptionsSelection().SetText(false);
  V().OptionsZoom().SetZoomFactor(100);
  ASSERT_TRUE(viewertest::WaitDrawn(V()));
  TPDFPageTextRanges ranges;
  // The ranges form selects nothing, so the pictures compared below differ by the highlight alone.
  V().TextSearch().Find(QStringLiteral("information"), TPDFDocumentTextSearchOptions{}, ranges);
  ASSERT_FALSE(ranges.empty());
  const TPDFPageTextRange range = ranges.front();
  V().MakePageVisibleAt(range.PageIndex);
  ASSERT_TRUE(viewertest::WaitDrawn(V()));
  const std::vector<TRectF> rects = V().SearchHost().ViewerRects(range);
  ASSERT_FALSE(rects.empty());
  // The mean of two opposite edges is the same whichever of them is larger, so the rectangle needs
  // no normalising here.
  const QPoint centre(int((rects[0].Left + rects[0].Right) / 2), int((rects[0].Top + rects[0].Bottom) / 2));
  const auto grab = [this] {
    QImage image(V().viewport()->size(), QImage::Format_ARGB32);
    V().viewport()->render(&image);
    return image;
  };
  const QImage plain = grab();
  // The panel is never shown in this test, so with the default visibility the new highlight is
  // stored but must not change the picture.
  V().Highlights().Add(range, FolivexerDefaultColor, FolivexerDefaultColor);
  EXPECT_EQ(V().Highlights().Count(), 1);
  // bDefault: only while the find panel shows; bTrue: always.
  EXPECT_EQ(grab().pixel(centre), plain.pixel(centre));
  V().Highlights().SetVisible(TFolivexerDefaultBoolean::bTrue);
  const QImage marked = grab();
  EXPECT_NE(marked.pixel(centre), plain.pixel(centre));
  // Far from the match nothing changed.
  EXPECT_EQ(marked.pixel(2, 2), plain.pixel(2, 2));
}

// The highlight grows by the document state's scale: 1 px at 100 %, 2 px at
// 200 %; a pixel whose centre lies 1.5 to 2.5 px outside the word's box is
// covered only at 200 %.
TEST_F(FindPanel, HighlightsGrowWithTheZoom) {
  if (!Load(kFourPages)) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / kFourPages);
  V().Highlights().SetVisible(TFolivexerDefaultBoolean::bTrue);
  TPDFPageTextRanges ranges;
  V().TextSearch().Find(QStringLiteral("information"), TPDFDocumentTextSearchOptions{}, ranges);
  ASSERT_FALSE(ranges.empty());
  const TPDFPageTextRange range = ranges.front();
  // A highlight is not drawn over the selection, so the range must not stay selected when its
  // pixels are compared.
  V().Selection().Clear();
  for (const int32_t zoom : {100, 200}) {
    SCOPED_TRACE(zoom);
    // The highlight from the previous zoom has to go before the plain picture is taken, or both
    // pictures would show it.
    V().Highlights().Clear();
    V().OptionsZoom().SetZoomFactor(zoom);
    V().MakePageVisibleAt(range.PageIndex);
    ASSERT_FALSE(V().SearchHost().ViewerRects(range).empty());
    V().Controller().MakeRectVisible(PDFNormalizeRect(V().SearchHost().ViewerRects(range)[0]), 2, false);
    ASSERT_TRUE(viewertest::WaitDrawn(V()));
    // The rectangle is asked for again, because viewer coordinates change with the zoom and with
    // the scrolling just done.
    const TRectF box = PDFNormalizeRect(V().SearchHost().ViewerRects(range)[0]);
    // For a left edge at 100.3 this is pixel column 98, which spans 98 to 99. Growing by 1 puts
    // the highlight's edge at 99.3, clear of that column; growing by 2 puts it at 98.3, inside it.
    // The floor makes this hold for any fraction.
    const QPoint outside(int(std::floor(box.Left - 2.0)), int((box.Top + box.Bottom) / 2));
    const QPoint inside(int((box.Left + box.Right) / 2), outside.y());
    // A point outside the viewport has no pixel to compare, so the word must have been scrolled
    // far enough in for its surroundings to be visible.
    ASSERT_TRUE(V().viewport()->rect().contains(outside));
    const QImage plain = Grab();
    V().Highlights().Add(range, FolivexerDefaultColor, FolivexerDefaultColor);
    const QImage marked = Grab();
    EXPECT_NE(marked.pixel(inside), plain.pixel(inside));
    // One check for both passes: the pixel has to change at 200 % and has to stay the same at 100
    // %.
    EXPECT_EQ(marked.pixel(outside) != plain.pixel(outside), zoom == 200);
  }
}

// A highlight that half overlaps the text selection is drawn only where the
// selection is not: the shared word shows the selection's colour alone.
TEST_F(FindPanel, AHighlightIsNotDrawnOverTheSelection) {
  if (!Load(kFourPages)) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / kFourPages);
  V().OptionsZoom().SetZoomFactor(100);
  V().Highlights().SetVisible(TFolivexerDefaultBoolean::bTrue);
  TPDFPageTextRanges ranges;
  V().TextSearch().Find(QStringLiteral("information"), TPDFDocumentTextSearchOptions{}, ranges);
  ASSERT_FALSE(ranges.empty());
  const TPDFPageTextRange match = ranges.front();
  V().MakePageVisibleAt(match.PageIndex);
  ASSERT_TRUE(viewertest::WaitDrawn(V()));
  // The ranges below are built from this word's index. Their end offset of 1000 lies beyond the
  // word's last character, so that each range takes in its last word completely.
  const int32_t word = match.StartPosition.WordIndex;
  // The match and the word after it; the selection is the match.
  const TPDFPageTextRange both = TPDFPageTextRange::Create(match.PageIndex, word, 0, word + 1, 1000);
  const TPDFPageTextRange next = TPDFPageTextRange::Create(match.PageIndex, word + 1, 0, word + 1, 1000);
  V().Selection().SelectText(TPDFPageTextRange::Create(match.PageIndex, word, 0, word, 1000), false);
  ASSERT_FALSE(V().Selection().IsEmpty());
  // A lambda that returns a value cannot use the ASSERT macros, which return without one. An empty
  // list is therefore recorded as a failure and replaced by an empty rectangle, so that rects[0]
  // is not read.
  const auto centre = [this](const TPDFPageTextRange& r) {
    const std::vector<TRectF> rects = V().SearchHost().ViewerRects(r);
    EXPECT_FALSE(rects.empty());
    const TRectF b = rects.empty() ? TRectF() : PDFNormalizeRect(rects[0]);
    return QPoint(int((b.Left + b.Right) / 2), int((b.Top + b.Bottom) / 2));
  };
  // The first point lies in the selection and in the highlight, the second in the highlight only.
  const QPoint shared = centre(match), alone = centre(next);
  // The reference picture already contains the selection, so an unchanged shared point means that
  // the highlight added nothing on top of it.
  const QImage selectedOnly = Grab();
  V().Highlights().Add(both, FolivexerDefaultColor, FolivexerDefaultColor);
  const QImage marked = Grab();
  EXPECT_EQ(marked.pixel(shared), selectedOnly.pixel(shared));
  EXPECT_NE(marked.pixel(alone), selectedOnly.pixel(alone));
}

}  // namespace

// The tests create widgets, which need a QApplication that outlives them, so the program brings
// its own main and keeps the application on its stack until all tests have run.
int main(int argc, char** argv) {
  // Qt picks its platform plugin when the application object is constructed, so the variable has
  // to be set before that. A value from the environment wins, which allows running the tests on a
  // real screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("viewer search test"));
  // The codecs, document classes and render classes have to be registered before the first test
  // loads and draws a file.
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

namespace {

// Tests are registered while static objects are initialised, before main starts, so one that
// stands after main runs like the others. The reopened unnamed namespace is the same one within
// this file, which is why the fixture can be used here.
TEST_F(FindPanel, CaseSensitiveFromTheMenuAppliesToTheNextSearch) {
  if (!Load(kFourPages)) GTEST_SKIP() << orvotest::CorpusMissing(orvotest::CorpusDir() / kFourPages);
  V().ShowFindPanel();
  QTest::keyClicks(P().Edit(), QStringLiteral("hello"));
  QTest::keyClick(P().Edit(), Qt::Key_Return);
  ASSERT_EQ(Steps.size(), 1u);
  EXPECT_EQ(Steps[0].State, Status::tssFound);
  // A menu made directly for the viewer acts on the same options as one opened from the panel's
  // button.
  TFolivexerFindPanelOptionsPopupMenu menu(&V());
  menu.ExecuteCommand(0, 0);
  ASSERT_TRUE(V().OptionsFindPanel().CaseSensitive());
  QTest::keyClick(P().Edit(), Qt::Key_F3);
  ASSERT_EQ(Steps.size(), 2u);
  // The document holds the word only in another case. The status tssNotFound, not tssFinished,
  // shows that the changed option began a new search: going on with the old one would have ended
  // as a cycle that already had matches.
  EXPECT_EQ(Steps[1].State, Status::tssNotFound);
}

}  // namespace

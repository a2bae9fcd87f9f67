// Text and image selection in the control, offscreen, driven by mouse and
// key events: over four ghostscript pages of known words a drag from page 2
// to page 4, double, triple and quadruple clicks, the caret keys (also in a
// turned view), the caret-only click, Shift+click, SelectText, the equality
// of image selections, AsBitmap of a turned page, the options that switch
// selection off and the change event's rules; then against pdftotext on
// corpus files (word bags), and copying to the clipboard.

#include "pdf/document/pdf_document_registration.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/text/pdf_recognized_text.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_clock.h"
#include "pdf/viewer/folivexer_document_state.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "pdf/viewer/folivexer_selection.h"
#include "tests/viewer/selection_support.h"
#include "tests/viewer/viewer_support.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

using namespace pdf;
using selectiontest::FixtureWord;
using selectiontest::SelectionFixtures;
using selectiontest::WordBag;
using viewertest::Fixtures;
using viewertest::Str;

namespace {

class TTestViewer : public TFolivexer {
 public:
  bool IsControlKeyHeld() const override { return ControlHeld; }
  bool ControlHeld = false;
};

class Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectionFixtures().Made) << SelectionFixtures().Error;
    FViewer = std::make_unique<TTestViewer>();
    FViewer->SetRenderContentInBackground(false);
    FViewer->resize(800, 1000);
    FViewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FViewer.get()));
    FViewer->activateWindow();
    FViewer->setFocus();
    Controller().ClickController().SetClock(&FClock);
    FViewer->OnSelectionChanged = [this](TPDFCustomViewer&) { ++FChanges; };
  }
  void TearDown() override {
    Controller().ClickController().SetClock(nullptr);
    FViewer.reset();
  }
  TTestViewer& V() { return *FViewer; }
  TFolivexerSelectionController& Controller() { return V().Controller().SelectionController(); }
  void Load(const std::filesystem::path& file, int zoom = 40) {
    V().LoadFromFile(Str(file));
    V().OptionsZoom().SetZoomFactor(zoom);
    V().setFocus();
  }
  // The word's rectangle in page space (its parts' boxes), from the state's lines.
  TRectF WordRect(int pageIndex, const QString& text) {
    TFolivexerDocumentState* state = V().FolivexerDocumentState();
    const TPDFTextLineList& lines = state->TextLines(pageIndex);
    for (int32_t i = 0; i < lines.Count(); ++i) {
      const TPDFTextLine* line = TPDFTextLines::Line(lines, i);
      for (const auto& word : line->Words())
        if (word->Text().trimmed() == text) return PDFNormalizeRect(word->GetBounds().GetBoundingRect());
    }
    ADD_FAILURE() << "no word " << text.toStdString() << " on page " << pageIndex + 1;
    return {};
  }
  // A client point of the word: `fx` across it (0 its left edge), in the middle of its height.
  QPoint At(int pageIndex, const QString& word, double fx = 0.5) {
    const TRectF r = WordRect(pageIndex, word);
    const float x = float(r.Left + (r.Right - r.Left) * fx), y = (r.Top + r.Bottom) / 2;
    const TRectF v = V().PageToViewerRect(pageIndex, TRectF(x, y, x, y));
    return QPoint(int(std::lround(v.Left)), int(std::lround(v.Top)));
  }
  void Send(QEvent::Type type, QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {}) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(p), V().viewport()->mapToGlobal(QPointF(p)), button, buttons, modifiers);
    QApplication::sendEvent(V().viewport(), &event);
  }
  void Press(QPoint p, Qt::KeyboardModifiers m = {}) { Send(QEvent::MouseButtonPress, p, Qt::LeftButton, m); }
  void Release(QPoint p, Qt::KeyboardModifiers m = {}) { Send(QEvent::MouseButtonRelease, p, Qt::NoButton, m); }
  void Move(QPoint p, bool held = true) { Send(QEvent::MouseMove, p, held ? Qt::LeftButton : Qt::NoButton); }
  void Drag(QPoint from, QPoint to) {
    Move(from, false);
    Press(from);
    for (int i = 1; i <= 6; ++i) Move(from + (to - from) * i / 6);
    Release(to);
    FClock.Advance(2000);
  }
  void Clicks(QPoint p, int count, Qt::KeyboardModifiers m = {}) {
    Move(p, false);
    for (int i = 0; i < count; ++i) {
      Press(p, m);
      Release(p, m);
      FClock.Advance(50);
    }
    FClock.Advance(2000);
  }
  // The middle of the page's middle text line, the page scrolled into view; none without text.
  std::optional<QPoint> LinePoint(int pageIndex) {
    V().SelectPage(pageIndex, false);
    const TPDFTextLineList& lines = V().FolivexerDocumentState()->TextLines(pageIndex);
    if (lines.IsEmpty()) return std::nullopt;
    const TPDFTextLine* line = TPDFTextLines::Line(lines, lines.Count() / 2);
    const TRectF r = PDFNormalizeRect(V().PageToViewerRect(pageIndex, PDFNormalizeRect(line->GetBounds().GetBoundingRect())));
    const QPoint at(int((r.Left + r.Right) / 2), int((r.Top + r.Bottom) / 2));
    if (!V().viewport()->rect().contains(at)) return std::nullopt;
    return at;
  }
  void Key(int key, Qt::KeyboardModifiers m = {}) { QTest::keyClick(&V(), Qt::Key(key), m); }
  QStringList Words() const { return FViewer->Selection().AsText().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts); }
  // The fixture's words of pages (1-based) from (page, line, word) to before (page, line, word).
  static QStringList FixtureWords(int p1, int l1, int w1, int p2, int l2, int w2) {
    QStringList words;
    for (int p = 1; p <= 4; ++p)
      for (int l = 1; l <= 3; ++l)
        for (int w = 1; w <= 3; ++w) {
          const int key = p * 100 + l * 10 + w;
          if (key >= p1 * 100 + l1 * 10 + w1 && key < p2 * 100 + l2 * 10 + w2) words << FixtureWord(p, l, w);
        }
    return words;
  }

  std::unique_ptr<TTestViewer> FViewer;
  TFolivexerManualClock FClock{100000};
  int FChanges = 0;
};

}  // namespace

TEST_F(Selection, ADragFromPageTwoToPageFourSelectsTheRestOfTwoAllOfThreeAndTheStartOfFour) {
  Load(SelectionFixtures().Words, 30);
  const int before = FChanges;
  Drag(At(1, FixtureWord(2, 2, 2), 0.02), At(3, FixtureWord(4, 2, 2), 0.02));
  EXPECT_EQ(Words(), FixtureWords(2, 2, 2, 4, 2, 2));
  auto* text = dynamic_cast<TPDFTextSelection*>(V().Selection().SelectionObject());
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->Ranges().size(), 3u);
  EXPECT_EQ(text->Ranges()[0].PageIndex, 1);
  EXPECT_FALSE(text->Ranges()[0].WholePage);
  EXPECT_TRUE(text->Ranges()[1].WholePage);
  EXPECT_EQ(text->Ranges()[1].PageIndex, 2);
  EXPECT_EQ(text->Ranges()[2].PageIndex, 3);
  EXPECT_EQ(FChanges, before + 1) << "one change event for the drag";
  // Backwards gives the same selection.
  Drag(At(3, FixtureWord(4, 2, 2), 0.02), At(1, FixtureWord(2, 2, 2), 0.02));
  EXPECT_EQ(Words(), FixtureWords(2, 2, 2, 4, 2, 2));
  // The selection is drawn: the pixel at a selected word's middle differs from the unselected picture.
  EXPECT_TRUE(viewertest::WaitDrawn(V()));
  const QPoint inside = At(2, FixtureWord(3, 1, 1), 0.3);
  const QRgb selected = V().viewport()->grab().toImage().pixel(inside);
  V().Selection().Clear();
  const QRgb plain = V().viewport()->grab().toImage().pixel(inside);
  EXPECT_NE(selected, plain);
}

TEST_F(Selection, TwoThreeAndFourClicksSelectTheWordTheLineAndThePage) {
  Load(SelectionFixtures().Words, 50);
  const QPoint p = At(0, FixtureWord(1, 2, 2));
  struct TRow {
    int Count;
    QStringList Expected;
  } rows[] = {
      {2, {FixtureWord(1, 2, 2)}},
      {3, {FixtureWord(1, 2, 1), FixtureWord(1, 2, 2), FixtureWord(1, 2, 3)}},
      {4, FixtureWords(1, 1, 1, 2, 1, 1)},
  };
  for (const TRow& row : rows) {
    Clicks(p, row.Count);
    EXPECT_EQ(Words(), row.Expected) << row.Count << " clicks";
  }
  // A single click (counted afresh) leaves only the caret.
  Clicks(p, 1);
  EXPECT_TRUE(V().Selection().IsEmpty());
  EXPECT_TRUE(Controller().Caret().IsUsable());
}

TEST_F(Selection, APressAndReleaseOnTextPlacesTheCaretOnlyAndShiftClickExtends) {
  Load(SelectionFixtures().Words, 50);
  const int before = FChanges;
  Clicks(At(0, FixtureWord(1, 1, 2), 0.02), 1);
  EXPECT_TRUE(V().Selection().IsEmpty());
  ASSERT_TRUE(Controller().Caret().IsUsable());
  EXPECT_TRUE(Controller().Caret().Position.Same(TPDFTextPosition::Create(0, 2, 0)));
  EXPECT_EQ(FChanges, before) << "placing the caret changes no selection";
  // Within 3 page units of the press: still the caret only.
  const QPoint a = At(0, FixtureWord(1, 1, 2), 0.02);
  Move(a, false);
  Press(a);
  Move(a + QPoint(1, 1));
  Release(a + QPoint(1, 1));
  FClock.Advance(2000);
  EXPECT_TRUE(V().Selection().IsEmpty());
  // Shift+click extends from the caret, a second one from the same end.
  Clicks(At(0, FixtureWord(1, 2, 3), 0.02), 1, Qt::ShiftModifier);
  EXPECT_EQ(Words(), FixtureWords(1, 1, 2, 1, 2, 3));
  Clicks(At(0, FixtureWord(1, 3, 2), 0.02), 1, Qt::ShiftModifier);
  EXPECT_EQ(Words(), FixtureWords(1, 1, 2, 1, 3, 2));
  EXPECT_EQ(FChanges, before + 2);
}

// The caret is drawn as a line of the text's height at the character
// boundary it stands at: the left edge of the clicked word.
TEST_F(Selection, TheCaretIsDrawnAtItsCharacterBoundary) {
  Load(SelectionFixtures().Words, 100);
  const TRectF word = PDFNormalizeRect(V().PageToViewerRect(0, WordRect(0, FixtureWord(1, 1, 2))));
  Clicks(At(0, FixtureWord(1, 1, 2), 0.02), 1);
  ASSERT_TRUE(Controller().Caret().IsUsable());
  QPointF top, bottom;
  ASSERT_TRUE(V().CaretLine(top, bottom));
  EXPECT_NEAR(top.x(), word.Left, 1.0);
  EXPECT_NEAR(bottom.x(), top.x(), 0.5) << "upright text: a vertical line";
  // As tall as the text line, about the word's height.
  EXPECT_GE(bottom.y() - top.y(), 0.8 * (word.Bottom - word.Top));
  EXPECT_LE(bottom.y() - top.y(), 2.0 * (word.Bottom - word.Top));
  const auto grab = [this] {
    QImage image(V().viewport()->size(), QImage::Format_RGB32);
    V().viewport()->render(&image);
    return image;
  };
  const QImage shown = grab();
  V().Selection().Clear();
  ASSERT_FALSE(V().CaretLine(top, bottom));
  const QImage gone = grab();
  const QPoint middle(int(std::floor(top.x())), int((top.y() + bottom.y()) / 2));
  EXPECT_NE(shown.pixel(middle), gone.pixel(middle));
  EXPECT_EQ(qGray(shown.pixel(middle)), qGray(V().palette().color(QPalette::Text).rgb()));
}

TEST_F(Selection, CaretKeysMoveTheCaretAndShiftExtendsCollapsingAtTheSelectionsEnds) {
  Load(SelectionFixtures().Words, 50);
  Clicks(At(0, FixtureWord(1, 2, 2)), 2);
  ASSERT_EQ(Words(), QStringList{FixtureWord(1, 2, 2)});
  // Left with a selection: to its start, the selection goes, no further move.
  Key(Qt::Key_Left);
  EXPECT_TRUE(V().Selection().IsEmpty());
  EXPECT_TRUE(Controller().Caret().Position.Same(TPDFTextPosition::Create(0, 5, 0)));
  Key(Qt::Key_Right);
  EXPECT_TRUE(Controller().Caret().Position.Same(TPDFTextPosition::Create(0, 5, 1)));
  // Shift+End to the line's end, Shift+Down a line further.
  Key(Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(V().Selection().AsText().trimmed(), QStringLiteral("122 ") + FixtureWord(1, 2, 3));
  Key(Qt::Key_Right);
  EXPECT_TRUE(V().Selection().IsEmpty()) << "Right collapses to the end";
  EXPECT_TRUE(Controller().Caret().Position.Same(TPDFTextPosition::Create(0, 6, 4)));
  struct TRow {
    int Key;
    Qt::KeyboardModifiers Modifiers;
    TPDFTextPosition Expected;
  } rows[] = {
      {Qt::Key_Home, {}, TPDFTextPosition::Create(0, 4, 0)},
      {Qt::Key_Left, {}, TPDFTextPosition::Create(0, 3, 4)},
      {Qt::Key_Right, Qt::ControlModifier, TPDFTextPosition::Create(0, 4, 0)},
      {Qt::Key_Left, Qt::ControlModifier, TPDFTextPosition::Create(0, 3, 0)},
      {Qt::Key_Down, {}, TPDFTextPosition::Create(0, 6, 0)},
      {Qt::Key_Up, {}, TPDFTextPosition::Create(0, 3, 0)},
      {Qt::Key_End, Qt::ControlModifier, TPDFTextPosition::Create(3, 9, 4)},
      {Qt::Key_Right, {}, TPDFTextPosition::Create(3, 9, 4)},
      {Qt::Key_Home, Qt::ControlModifier, TPDFTextPosition::Create(0, 1, 0)},
      {Qt::Key_Left, {}, TPDFTextPosition::Create(0, 1, 0)},
      {Qt::Key_Up, {}, TPDFTextPosition::Create(0, 1, 0)},
  };
  for (const TRow& row : rows) {
    Key(row.Key, row.Modifiers);
    const TPDFTextPosition& p = Controller().Caret().Position;
    EXPECT_TRUE(p.Same(row.Expected)) << "key " << row.Key << ": page " << p.PageIndex << " word "
                                      << p.Position.WordIndex << " offset " << p.Position.Offset;
  }
  // Across pages: from the end of page 1 Right goes to the start of page 2.
  Key(Qt::Key_End, Qt::ControlModifier);
  Key(Qt::Key_Home, Qt::ControlModifier);
  V().Selection().SelectText(TPDFPageTextRange::Create(0, 9, 0, 9, 4), false);
  Key(Qt::Key_Right);
  Key(Qt::Key_Right);
  EXPECT_TRUE(Controller().Caret().Position.Same(TPDFTextPosition::Create(1, 1, 0)));
  Key(Qt::Key_Left);
  EXPECT_TRUE(Controller().Caret().Position.Same(TPDFTextPosition::Create(0, 9, 4)));
}

// Every caret key, plain and with Ctrl, after a click inside a word: the
// caret moves as the text selector's movement for the key says, and with
// Shift the selection runs from the click to there, its words those of
// pdftotext's text between the two positions.
TEST_F(Selection, EachCaretKeyMovesOrExtendsAsTheTextSelectorsMovementSays) {
  ORVO_REQUIRE_TOOL("pdftotext");
  const auto r = orvotest::Run(QStringLiteral("pdftotext"), {Str(SelectionFixtures().Words), QStringLiteral("-")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // pdftotext's words per page; a word index counts from 1 on its page.
  const QStringList pageTexts = QString::fromStdString(r.out).split(QLatin1Char('\f'));
  ASSERT_GE(pageTexts.size(), 4);
  std::vector<std::vector<std::pair<qsizetype, QString>>> pageWords;
  const QRegularExpression wordRe(QStringLiteral("\\S+"));
  for (int p = 0; p < 4; ++p) {
    pageWords.emplace_back();
    for (auto it = wordRe.globalMatch(pageTexts[p]); it.hasNext();) {
      const auto m = it.next();
      pageWords.back().emplace_back(m.capturedStart(), m.captured());
    }
  }
  // The page pdftotext reads is the one the fixture wrote.
  QStringList firstPage;
  for (const auto& [at, word] : pageWords[0]) firstPage << word;
  ASSERT_EQ(firstPage, FixtureWords(1, 1, 1, 2, 1, 1));
  // The words of pdftotext's text from one position to another (in either order).
  const auto wordsBetween = [&](const TPDFTextPosition& a, const TPDFTextPosition& b) {
    const auto key = [](const TPDFTextPosition& p) {
      return std::tuple(p.PageIndex, p.Position.WordIndex, p.Position.Offset);
    };
    const TPDFTextPosition& from = key(a) <= key(b) ? a : b;
    const TPDFTextPosition& to = key(a) <= key(b) ? b : a;
    const auto index = [&](const TPDFTextPosition& p) {
      const auto& words = pageWords[size_t(p.PageIndex)];
      const size_t w = size_t(std::clamp<int32_t>(p.Position.WordIndex, 1, int32_t(words.size())) - 1);
      return words[w].first + p.Position.Offset;
    };
    QString text;
    for (int32_t page = from.PageIndex; page <= to.PageIndex; ++page) {
      const qsizetype start = page == from.PageIndex ? index(from) : 0;
      const qsizetype end = page == to.PageIndex ? index(to) : pageTexts[page].size();
      text += pageTexts[page].mid(start, end - start) + QLatin1Char(' ');
    }
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  };
  const auto describe = [](const TPDFTextPosition& p) {
    return "page " + std::to_string(p.PageIndex) + " word " + std::to_string(p.Position.WordIndex) + " offset " +
           std::to_string(p.Position.Offset);
  };
  Load(SelectionFixtures().Words, 50);
  struct TRow {
    const char* Name;
    int Key;
    bool Ctrl;
    int32_t Direction;
  } rows[] = {
      {"Left", Qt::Key_Left, false, cdLeft},          {"Ctrl+Left", Qt::Key_Left, true, cdPrevWord},
      {"Right", Qt::Key_Right, false, cdRight},       {"Ctrl+Right", Qt::Key_Right, true, cdNextWord},
      {"Up", Qt::Key_Up, false, cdUp},                {"Ctrl+Up", Qt::Key_Up, true, cdUp},
      {"Down", Qt::Key_Down, false, cdDown},          {"Ctrl+Down", Qt::Key_Down, true, cdDown},
      {"Home", Qt::Key_Home, false, cdLineStart},     {"Ctrl+Home", Qt::Key_Home, true, cdDocumentStart},
      {"End", Qt::Key_End, false, cdLineEnd},         {"Ctrl+End", Qt::Key_End, true, cdDocumentEnd},
  };
  const QPoint click = At(0, FixtureWord(1, 2, 2), 0.5);
  for (const TRow& row : rows) {
    for (const bool shift : {false, true}) {
      SCOPED_TRACE(std::string(shift ? "Shift+" : "") + row.Name);
      V().SelectPage(0, false);
      Clicks(click, 1);
      ASSERT_TRUE(Controller().Caret().IsUsable());
      ASSERT_TRUE(V().Selection().IsEmpty());
      const TPDFTextPosition start = Controller().Caret().Position;
      ASSERT_EQ(start.Position.WordIndex, 5) << describe(start);
      ASSERT_GT(start.Position.Offset, 0) << "inside the word";
      std::unique_ptr<TFolivexerTextNavigator> navigator = Controller().CreateNavigator();
      ASSERT_NE(navigator, nullptr);
      const TPDFTextPosition expected = navigator->Move(start, row.Direction);
      ASSERT_FALSE(expected.Same(start)) << "a movement that goes somewhere";
      const int changes = FChanges;
      Qt::KeyboardModifiers modifiers;
      if (row.Ctrl) modifiers |= Qt::ControlModifier;
      if (shift) modifiers |= Qt::ShiftModifier;
      Key(row.Key, modifiers);
      const TPDFTextPosition& caret = Controller().Caret().Position;
      EXPECT_TRUE(caret.Same(expected)) << describe(caret) << ", expected " << describe(expected);
      if (shift) {
        EXPECT_EQ(Words(), wordsBetween(start, expected));
        EXPECT_GT(FChanges, changes);
      } else {
        EXPECT_TRUE(V().Selection().IsEmpty());
      }
    }
  }
}

TEST_F(Selection, ArrowsFollowTheViewRotation) {
  struct TRow {
    TPDFRotationAngle Angle;
    int Direction[4];  // what left, down, right, up become
  } rows[] = {
      {TPDFRotationAngle::ra0, {cdLeft, cdDown, cdRight, cdUp}},
      {TPDFRotationAngle::raPlus90, {cdUp, cdLeft, cdDown, cdRight}},
      {TPDFRotationAngle::raMinus90, {cdDown, cdRight, cdUp, cdLeft}},
      {TPDFRotationAngle::ra180, {cdRight, cdUp, cdLeft, cdDown}},
  };
  for (const TRow& row : rows)
    for (int d = 0; d < 4; ++d)
      EXPECT_EQ(TFolivexerTextSelector::RotateDirection(d, row.Angle), row.Direction[d]) << int(row.Angle) << " " << d;
  EXPECT_EQ(TFolivexerTextSelector::RotateDirection(cdNextWord, TPDFRotationAngle::raPlus90), cdNextWord);
  // Under raPlus90 the Left key moves the caret as Up does unturned.
  Load(SelectionFixtures().Words, 50);
  Clicks(At(0, FixtureWord(1, 2, 2), 0.02), 1);
  Key(Qt::Key_Up);
  const TPDFTextPosition up = Controller().Caret().Position;
  EXPECT_EQ(up.Position.WordIndex, 2);
  V().SetRotationAngle(TPDFRotationAngle::raPlus90);
  Clicks(At(0, FixtureWord(1, 2, 2), 0.02), 1);
  ASSERT_TRUE(Controller().Caret().Position.Same(TPDFTextPosition::Create(0, 5, 0)));
  Key(Qt::Key_Left);
  EXPECT_TRUE(Controller().Caret().Position.Same(up));
}

TEST_F(Selection, SelectTextTakesOnlyValidRangesAndEqualImageSelectionsRepaintNothing) {
  Load(SelectionFixtures().Words, 50);
  V().Selection().SelectText(TPDFPageTextRange::Create(2, 1, 0, 2, 4), false);
  EXPECT_EQ(Words(), (QStringList{FixtureWord(3, 1, 1), FixtureWord(3, 1, 2)}));
  TPDFCustomSelection* kept = V().Selection().SelectionObject();
  const int changes = FChanges;
  V().Selection().SelectText(TPDFPageTextRange::Invalid(), true);
  V().Selection().SelectText(TPDFPageTextRange::Create(-1, 1, 0, 2, 4), false);
  EXPECT_EQ(V().Selection().SelectionObject(), kept);
  EXPECT_EQ(FChanges, changes);
  // Selecting with `makeVisible` scrolls the selection's first rectangle into view.
  V().OptionsZoom().SetZoomFactor(100);
  V().SelectPage(0, false);
  ASSERT_FALSE(V().viewport()->rect().contains(At(3, FixtureWord(4, 2, 1))));
  V().Selection().SelectText(TPDFPageTextRange::Create(3, 4, 0, 4, 4), true);
  const QPoint shown = At(3, FixtureWord(4, 2, 1));
  EXPECT_TRUE(V().viewport()->rect().contains(shown)) << shown.x() << " " << shown.y();
  EXPECT_EQ(Words(), QStringList{FixtureWord(4, 2, 1)});
  // Image selections 0.00005 apart are one selection: the second changes and repaints nothing.
  const TPDFPageRect bounds = TPDFPageRect::Create(0, TRectF(10, 20, 110, 220));
  V().Selection().SetSelectionObject(
      std::make_unique<TPDFImageSelection>(&V(), TRectF(), bounds, QStringLiteral("x"), 0, 0));
  TPDFCustomSelection* first = V().Selection().SelectionObject();
  const int64_t repaints = Controller().RepaintCount();
  const int events = FChanges;
  const TPDFPageRect near = TPDFPageRect::Create(0, TRectF(10.00005f, 20, 110.00005f, 220));
  V().Selection().SetSelectionObject(std::make_unique<TPDFImageSelection>(&V(), TRectF(), near, QStringLiteral("x"), 0, 0));
  EXPECT_EQ(V().Selection().SelectionObject(), first);
  EXPECT_EQ(Controller().RepaintCount(), repaints);
  EXPECT_EQ(FChanges, events);
  const TPDFPageRect far = TPDFPageRect::Create(0, TRectF(10.001f, 20, 110.001f, 220));
  V().Selection().SetSelectionObject(std::make_unique<TPDFImageSelection>(&V(), TRectF(), far, QStringLiteral("x"), 0, 0));
  EXPECT_NE(V().Selection().SelectionObject(), first);
  // Contains: left and top inclusive, right and bottom exclusive.
  TPDFImageSelection probe(&V(), TRectF(), bounds, QString(), 0, 0);
  EXPECT_TRUE(probe.Contains(TPDFPagePoint::Create(0, TPointF(10, 20))));
  EXPECT_FALSE(probe.Contains(TPDFPagePoint::Create(0, TPointF(110, 100))));
  EXPECT_FALSE(probe.Contains(TPDFPagePoint::Create(0, TPointF(50, 220))));
  EXPECT_FALSE(probe.Contains(TPDFPagePoint::Create(1, TPointF(50, 50))));
  // A highlight is never equal to another, even of the same ranges.
  auto h1 = Controller().CreateHighlight(TPDFPageTextRange::Create(0), 0, 0);
  auto h2 = Controller().CreateHighlight(TPDFPageTextRange::Create(0), 0, 0);
  ASSERT_TRUE(h1 && h2);
  EXPECT_FALSE(h1->IsEqual(h2.get()));
  EXPECT_EQ(Controller().CreateHighlight(TPDFPageTextRange::Invalid(), 0, 0), nullptr);
  EXPECT_TRUE(h1->RemoveRange(TPDFPageTextRange::Create(0)));
  EXPECT_FALSE(h1->RemoveRange(TPDFPageTextRange::Create(0)));
}

TEST_F(Selection, ASelectedImageComesOutAtItsResolutionTurnedAsTheViewShowsIt) {
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  const auto rotated = std::filesystem::path(SelectionFixtures().Words).parent_path() / "scans-rotated.pdf";
  ASSERT_EQ(orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--rotate=+90:1"), Str(Fixtures().Scans), Str(rotated)}).exitCode, 0);
  struct TRow {
    std::filesystem::path File;
    TPDFRotationAngle View;
    QSize Expected;
  } rows[] = {
      {Fixtures().Scans, TPDFRotationAngle::ra0, {1240, 1754}},
      {rotated, TPDFRotationAngle::ra0, {1754, 1240}},
      {Fixtures().Scans, TPDFRotationAngle::raMinus90, {1754, 1240}},
      {rotated, TPDFRotationAngle::raMinus90, {1240, 1754}},
  };
  for (const TRow& row : rows) {
    Load(row.File, 30);
    V().SetRotationAngle(row.View);
    const TIRect page = V().GeometryPageBounds(0);
    V().Selection().Select({page.Left - 5, page.Top - 5, page.Right + 5, page.Bottom + 5}, false);
    ASSERT_TRUE(V().Selection().IsImageSelection());
    const QImage image = V().Selection().AsBitmap();
    EXPECT_LE(std::abs(image.width() - row.Expected.width()), 1) << image.width();
    EXPECT_LE(std::abs(image.height() - row.Expected.height()), 1) << image.height();
  }
  // Dragging over the scan from its top left to beyond its bottom right
  // selects the whole image (in one column, where the drag ends beside the
  // page, the selection is told once there as on a page).
  Load(Fixtures().Scans, 30);
  V().OptionsView().SetPageLayout(TFolivexerPageLayout::plSinglePageContinuous);
  const TIRect page = V().GeometryPageBounds(0);
  const int before = FChanges;
  Drag(QPoint(page.Left, page.Top), QPoint(page.Right + 25, page.Bottom + 5));
  EXPECT_TRUE(V().HitTest().HitAtBackground());
  EXPECT_EQ(FChanges, before + 1);
  ASSERT_TRUE(V().Selection().IsImageSelection());
  const QImage whole = V().Selection().AsBitmap();
  EXPECT_LE(std::abs(whole.width() - 1240), 3);
  EXPECT_LE(std::abs(whole.height() - 1754), 3);
  // A click on the image clears it.
  Clicks(QPoint((page.Left + page.Right) / 2, (page.Top + page.Bottom) / 2), 1);
  EXPECT_TRUE(V().Selection().IsEmpty());
}

TEST_F(Selection, WithTextSelectionOffNothingIsSelectedAndOutsideThePagesNoEventFires) {
  Load(SelectionFixtures().Words, 50);
  const QPoint a = At(0, FixtureWord(1, 1, 1), 0.02);
  QPoint b = At(0, FixtureWord(1, 3, 2));
  V().OptionsSelection().SetText(false);
  Drag(a, b);
  EXPECT_TRUE(V().Selection().IsEmpty());
  Clicks(b, 2);
  EXPECT_TRUE(V().Selection().IsEmpty());
  Key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_TRUE(V().Selection().IsEmpty());
  V().ControlHeld = true;
  Key(Qt::Key_A);
  V().ControlHeld = false;
  EXPECT_TRUE(V().Selection().IsEmpty());
  V().OptionsSelection().SetText(true);
  // A selection, then a click in the gap beside the page: it goes without a change event.
  // The option lays the pages out anew: the word's place is asked again.
  b = At(0, FixtureWord(1, 3, 2));
  Clicks(b, 2);
  ASSERT_FALSE(V().Selection().IsEmpty());
  const int events = FChanges;
  const TIRect page = V().GeometryPageBounds(0);
  ASSERT_GT(page.Left, 5);
  Clicks(QPoint(page.Left - 3, std::max(page.Top, 0) + 40), 1);
  EXPECT_TRUE(V().HitTest().HitAtBackground());
  EXPECT_TRUE(V().Selection().IsEmpty());
  EXPECT_EQ(FChanges, events);
  // Switching an option, the hand tool or loading anew clears it and tells once.
  Clicks(b, 2);
  const int before = FChanges;
  V().SetHandTool(true);
  EXPECT_TRUE(V().Selection().IsEmpty());
  EXPECT_EQ(FChanges, before + 1);
  V().SetHandTool(false);
  Clicks(b, 2);
  ASSERT_FALSE(V().Selection().IsEmpty());
  const int beforeLoad = FChanges;
  Load(SelectionFixtures().Words, 50);
  EXPECT_TRUE(V().Selection().IsEmpty());
  EXPECT_EQ(FChanges, beforeLoad + 1);
}

TEST_F(Selection, CtrlAAndCtrlCCopyTheTextAndAForbiddingDocumentKeepsTheClipboard) {
  Load(SelectionFixtures().Words, 50);
  std::vector<TFolivexerCopyResult> copies;
  Controller().OnCopy = [&](const TFolivexerCopyResult& r) { copies.push_back(r); };
  V().ControlHeld = true;
  Key(Qt::Key_A);
  Key(Qt::Key_C);
  V().ControlHeld = false;
  const QString text = QGuiApplication::clipboard()->text();
  EXPECT_EQ(WordBag(text), WordBag(selectiontest::Pdftotext(SelectionFixtures().Words)));
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].Kind, TFolivexerCopyResult::TKind::ckText);
  EXPECT_EQ(copies[0].Characters, int32_t(text.toUcs4().size()));
  // Ctrl+Home, Ctrl+Shift+End selects the same characters as Select All.
  Clicks(At(1, FixtureWord(2, 2, 2)), 1);
  Key(Qt::Key_Home, Qt::ControlModifier);
  Key(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(QString(V().Selection().AsText()).remove(QRegularExpression(QStringLiteral("\\s"))),
            QString(text).remove(QRegularExpression(QStringLiteral("\\s"))));
  // Copying is refused where the document forbids it; the clipboard keeps its text.
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  Load(SelectionFixtures().NoExtract, 50);
  V().ControlHeld = true;
  Key(Qt::Key_A);
  Key(Qt::Key_C);
  V().ControlHeld = false;
  EXPECT_FALSE(V().Selection().IsEmpty()) << "shown, but not copied";
  EXPECT_TRUE(V().Selection().AsText().isEmpty());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[1].Kind, TFolivexerCopyResult::TKind::ckNone);
}

// Select All and four clicks on each page against pdftotext, by word bags.
TEST_F(Selection, SelectAllAndPageClicksAgreeWithPdftotext) {
  const char* files[] = {
      "sample-files/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
      "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf",
      "sample-files/011-google-doc-document/google-doc-document.pdf",
      "sample-files/026-latex-multicolumn/multicolumn.pdf",
  };
  int tested = 0;
  for (const char* relative : files) {
    const auto file = orvotest::CorpusDir() / relative;
    if (!std::filesystem::exists(file)) {
      std::fprintf(stderr, "%s\n", orvotest::CorpusMissing(file).c_str());
      continue;
    }
    ++tested;
    Load(file, 30);
    V().Selection().SelectAll();
    const auto ours = WordBag(V().Selection().AsText());
    const auto theirs = WordBag(selectiontest::Pdftotext(file));
    EXPECT_GE(selectiontest::WordBagF1(ours, theirs), 0.95)
        << relative << "\n ours only:" << selectiontest::Describe(selectiontest::Missing(ours, theirs))
        << "\n pdftotext only:" << selectiontest::Describe(selectiontest::Missing(theirs, ours));
    // Ctrl+Home, then Ctrl+Shift+End from a caret: as many characters as Select All.
    const QString all = QString(V().Selection().AsText()).remove(QRegularExpression(QStringLiteral("\\s")));
    const std::optional<QPoint> first = LinePoint(0);
    ASSERT_TRUE(first) << relative;
    Clicks(*first, 1);
    ASSERT_TRUE(Controller().Caret().IsUsable()) << relative;
    Key(Qt::Key_Home, Qt::ControlModifier);
    Key(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QString(V().Selection().AsText()).remove(QRegularExpression(QStringLiteral("\\s"))).size(), all.size())
        << relative;
    for (int p = 0; p < std::min(V().PageCount(), 3); ++p) {
      V().Selection().Clear();
      // Four clicks on the page's middle line.
      const std::optional<QPoint> at = LinePoint(p);
      if (!at) continue;
      Clicks(*at, 4);
      const auto page = WordBag(V().Selection().AsText());
      const auto reference = WordBag(selectiontest::Pdftotext(file, p + 1, p + 1));
      EXPECT_GE(selectiontest::WordBagF1(page, reference), 0.95) << relative << " page " << p + 1;
    }
  }
  if (tested == 0) GTEST_SKIP() << "no corpus file";
}

// A drag from the middle of page 2 to the middle of page 4 of 004 copies only
// words of pdftotext's pages 2..4 and all of page 3's.
TEST_F(Selection, ADragOverThreeCorpusPagesTakesAllOfTheMiddleOne) {
  ORVO_REQUIRE_CORPUS("sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
  const auto file = orvotest::CorpusDir() / "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  Load(file, 20);
  const TIRect b2 = V().GeometryPageBounds(1), b4 = V().GeometryPageBounds(3);
  ASSERT_TRUE(V().viewport()->rect().contains(QPoint(b4.Left + 10, (b4.Top + b4.Bottom) / 2))) << "page 4 shows";
  Drag(QPoint((b2.Left + b2.Right) / 2, (b2.Top + b2.Bottom) / 2), QPoint((b4.Left + b4.Right) / 2, (b4.Top + b4.Bottom) / 2));
  const auto ours = WordBag(V().Selection().AsText());
  ASSERT_FALSE(ours.empty());
  const auto pages = WordBag(selectiontest::Pdftotext(file, 2, 4));
  const auto page3 = WordBag(selectiontest::Pdftotext(file, 3, 3));
  const auto extra = selectiontest::Missing(ours, pages);
  const auto lacking = selectiontest::Missing(page3, ours);
  int64_t extraCount = 0, lackingCount = 0, page3Count = 0, oursCount = 0;
  for (const auto& [w, n] : extra) extraCount += n;
  for (const auto& [w, n] : lacking) lackingCount += n;
  for (const auto& [w, n] : page3) page3Count += n;
  for (const auto& [w, n] : ours) oursCount += n;
  EXPECT_LE(extraCount, oursCount / 20) << "not on pages 2..4:" << selectiontest::Describe(extra);
  EXPECT_LE(lackingCount, page3Count / 20) << "page 3 words missing:" << selectiontest::Describe(lacking);
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

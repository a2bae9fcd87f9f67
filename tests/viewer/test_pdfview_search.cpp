// The find panel of the viewer's test host under Xvfb, driven with xdotool:
// Ctrl+F, a term typed, Return after Return give one "find" line per match,
// page by page as pdftotext counts them, then "find finished" and the
// message box, which Return closes; with --highlight-results the first step
// tells all the document's matches and the highlights; Tab, Space, Down and
// Return on the options button switch "Case Sensitive" on; Escape hides the
// panel; with --folivex Ctrl+F and F3 show nothing; a word typed with the
// cursor moved back inside it is found.

#include "tests/viewer/pdfview_driver.h"
#include "tests/viewer/viewer_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <thread>

using viewertest::Str;

namespace {

// The shared driver: one Xvfb server, pdfview on it driven with xdotool.
using TXvfb = viewertest::TXvfbServer;
using TPdfview = viewertest::TPdfviewProcess;

const char* const kFourPages = "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf";

// pdftotext's words of each page.
std::vector<QStringList> PdftotextWords(const std::filesystem::path& file, int pages) {
  std::vector<QStringList> words;
  for (int p = 1; p <= pages; ++p) {
    const auto r = orvotest::Run(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-f"), QString::number(p), QStringLiteral("-l"), QString::number(p),
                                  Str(file), QStringLiteral("-")});
    words.push_back(QString::fromStdString(r.out).split(QRegularExpression(QStringLiteral("\\s+")),
                                                         Qt::SkipEmptyParts));
  }
  return words;
}

std::vector<int> Counts(const std::vector<QStringList>& words, const QString& term, Qt::CaseSensitivity cs) {
  std::vector<int> counts;
  for (const QStringList& page : words) {
    int n = 0;
    for (const QString& w : page)
      if (w.contains(term, cs)) ++n;
    counts.push_back(n);
  }
  return counts;
}

// A term of six letters or more found on more than one page; and one that
// occurs only with a capital (so the lower-case form matches only without
// case).
struct TTerms {
  QString Common;
  std::vector<int> CommonCounts;
  QString Capitalised;
};

TTerms PickTerms(const std::vector<QStringList>& words) {
  TTerms t;
  const QRegularExpression letters(QStringLiteral("^[A-Za-z]{6,}$"));
  for (const QStringList& page : words) {
    for (const QString& w : page) {
      if (!letters.match(w).hasMatch()) continue;
      const std::vector<int> counts = Counts(words, w, Qt::CaseInsensitive);
      int pages = 0;
      for (int n : counts) pages += n > 0 ? 1 : 0;
      if (t.Common.isEmpty() && pages >= 2) {
        t.Common = w;
        t.CommonCounts = counts;
      }
    }
    for (const QString& w : page) {
      // The word's letters (quotes and punctuation left out), five or more.
      QString core = w;
      core.remove(QRegularExpression(QStringLiteral("[^A-Za-z]")));
      if (core.size() < 5 || !w.startsWith(core)) continue;
      const QString lower = core.toLower();
      if (t.Capitalised.isEmpty() && core[0].isUpper() && core.mid(1) == core.mid(1).toLower()) {
        int exact = 0;
        for (int n : Counts(words, lower, Qt::CaseSensitive)) exact += n;
        if (exact == 0) t.Capitalised = core;
      }
    }
  }
  return t;
}

class PdfviewFind : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xauth", "xdotool", "pdftotext"})
      if (!orvotest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    FFile = orvotest::CorpusDir() / kFourPages;
    if (!std::filesystem::exists(FFile)) GTEST_SKIP() << orvotest::CorpusMissing(FFile);
    FWords = PdftotextWords(FFile, 4);
    FTerms = PickTerms(FWords);
    ASSERT_FALSE(FTerms.Common.isEmpty());
    FX = std::make_unique<TXvfb>();
    ASSERT_FALSE(FX->Display().isEmpty()) << FX->Error().toStdString();
  }
  std::unique_ptr<TPdfview> Start(const QStringList& extra = {}) {
    auto view = std::make_unique<TPdfview>(*FX, QStringList{Str(FFile)} + extra);
    EXPECT_TRUE(view->WaitFor(QStringLiteral("loaded 4")).has_value());
    view->Settle();
    return view;
  }
  // Types into the find panel's edit once it has the keys; true when the
  // edit holds the text then.
  static bool TypeFind(TPdfview& view, const QString& text) {
    if (!view.WaitForFocus(QStringLiteral("\\S*FindPanelTextEdit .*"))) return false;
    view.Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    return view.WaitForTyped(text);
  }
  // Waits for the next find line; "" when none came.
  static QString NextFind(TPdfview& view) {
    const auto m = view.WaitFor(QStringLiteral("(find .*)"));
    return m ? m->captured(1) : QString();
  }
  std::filesystem::path FFile;
  std::vector<QStringList> FWords;
  TTerms FTerms;
  std::unique_ptr<TXvfb> FX;
};

TEST_F(PdfviewFind, ReturnAfterReturnWalksEveryMatchThenTheBoxSaysSo) {
  auto view = Start();
  view->Key(QStringLiteral("ctrl+f"));
  ASSERT_TRUE(view->WaitFor(QStringLiteral("findpanel shown")).has_value());
  ASSERT_TRUE(TypeFind(*view, FTerms.Common.toLower()));
  int total = 0;
  for (int n : FTerms.CommonCounts) total += n;
  std::vector<int> got(4, 0);
  int firstPage = -1;
  for (int i = 0; i < total; ++i) {
    view->Key(QStringLiteral("Return"));
    const QString line = NextFind(*view);
    const auto m = QRegularExpression(QStringLiteral("^find 1 (\\d)$")).match(line);
    ASSERT_TRUE(m.hasMatch()) << line.toStdString();
    if (firstPage < 0) firstPage = m.captured(1).toInt();
    ++got[size_t(m.captured(1).toInt())];
  }
  EXPECT_EQ(got, FTerms.CommonCounts);
  int first = 0;
  while (FTerms.CommonCounts[size_t(first)] == 0) ++first;
  EXPECT_EQ(firstPage, first);
  view->Key(QStringLiteral("Return"));
  EXPECT_EQ(NextFind(*view), QStringLiteral("find finished"));
  // The box is modal: Return closes it; the next Return starts a new cycle at the first match.
  ASSERT_TRUE(view->WaitFor(QStringLiteral("window shown QMessageBox .*")).has_value());
  ASSERT_TRUE(view->WaitForFocus(QStringLiteral("QPushButton .*")));
  view->Key(QStringLiteral("Return"));
  ASSERT_TRUE(view->WaitFor(QStringLiteral("window hidden QMessageBox .*")).has_value());
  // Without a window manager no window has the keys after the box: the main window is given them.
  const QString main = view->WaitForWindow(QStringLiteral("pdfview"));
  ASSERT_FALSE(main.isEmpty());
  view->TypeInto(main, {}, QStringLiteral("Return"));
  EXPECT_EQ(NextFind(*view), QStringLiteral("find 1 %1").arg(first));
  view->Key(QStringLiteral("Escape"));
  EXPECT_TRUE(view->WaitFor(QStringLiteral("findpanel hidden")).has_value());
}

TEST_F(PdfviewFind, HighlightResultsTellsAllMatchesOnTheFirstStep) {
  auto view = Start({QStringLiteral("--highlight-results")});
  int total = 0;
  for (int n : FTerms.CommonCounts) total += n;
  view->Key(QStringLiteral("ctrl+f"));
  ASSERT_TRUE(view->WaitFor(QStringLiteral("findpanel shown")).has_value());
  ASSERT_TRUE(TypeFind(*view, FTerms.Common));
  view->Key(QStringLiteral("Return"));
  EXPECT_TRUE(view->WaitFor(QStringLiteral("highlights %1").arg(total)).has_value());
  const QString line = NextFind(*view);
  EXPECT_TRUE(line.startsWith(QStringLiteral("find %1 ").arg(total))) << line.toStdString();
  // A word that does not occur: "find none".
  view->Key(QStringLiteral("ctrl+a"));
  ASSERT_TRUE(TypeFind(*view, QStringLiteral("zzqxjkwv")));
  view->Key(QStringLiteral("Return"));
  EXPECT_EQ(NextFind(*view), QStringLiteral("find none"));
}

TEST_F(PdfviewFind, TheOptionsButtonSwitchesCaseSensitiveOn) {
  if (FTerms.Capitalised.isEmpty()) GTEST_SKIP() << "no capitalised-only word";
  auto view = Start();
  view->Key(QStringLiteral("ctrl+f"));
  ASSERT_TRUE(view->WaitFor(QStringLiteral("findpanel shown")).has_value());
  // Without case the lower-case form of a capitalised word matches.
  const QString lower = FTerms.Capitalised.toLower();
  ASSERT_TRUE(TypeFind(*view, lower));
  view->Key(QStringLiteral("Return"));
  EXPECT_TRUE(NextFind(*view).startsWith(QStringLiteral("find 1 ")));
  // Tab to the options button, Space opens its menu, Down and Return choose "Case Sensitive".
  view->Key(QStringLiteral("Tab"));
  view->Key(QStringLiteral("space"));
  // A menu takes the keys once it is shown (the host tells that before it reads the next key).
  ASSERT_TRUE(view->WaitFor(QStringLiteral("menu .*\"checked\":false.*Case Sensitive.*")).has_value());
  view->Key(QStringLiteral("Down"));
  view->Key(QStringLiteral("Return"));
  ASSERT_TRUE(view->WaitFor(QStringLiteral("menu closed")).has_value());
  // Opened again, the menu shows "Case Sensitive" checked; Escape closes it.
  view->Key(QStringLiteral("space"));
  EXPECT_TRUE(view->WaitFor(QStringLiteral("menu .*\"checked\":true,\"enabled\":true,\"text\":\"Case Sensitive\".*")).has_value());
  view->Key(QStringLiteral("Escape"));
  ASSERT_TRUE(view->WaitFor(QStringLiteral("menu closed")).has_value());
  view->Settle(500);
  for (const QString& line : view->Lines()) EXPECT_NE(line, QStringLiteral("findpanel hidden"));
}

TEST_F(PdfviewFind, TheCheckProgramsOptionsShowNoPanel) {
  auto view = Start({QStringLiteral("--folivex")});
  view->Key(QStringLiteral("ctrl+f"));
  view->Key(QStringLiteral("F3"));
  view->Settle(1000);
  for (const QString& line : view->Lines()) {
    EXPECT_FALSE(line.startsWith(QStringLiteral("findpanel"))) << line.toStdString();
    EXPECT_FALSE(line.startsWith(QStringLiteral("find "))) << line.toStdString();
  }
}

// A word typed with the cursor moved back inside it ("hllo", Left three
// times, "ae") is the word meant, and it is found where pdftotext finds it.
TEST(PdfviewFindTyping, AWordTypedWithTheCursorMovedInsideItIsFound) {
  for (const char* tool : {"Xvfb", "xauth", "xdotool", "gs", "pdftotext"})
    if (!orvotest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  orvotest::TempDir dir;
  const auto file = dir / "haello.pdf";
  ASSERT_EQ(orvotest::Run(QStringLiteral("gs"),
                          {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                           QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=pdfwrite"),
                           QStringLiteral("-sOutputFile=") + Str(file), QStringLiteral("-c"),
                           QStringLiteral("/Helvetica findfont 24 scalefont setfont 72 700 moveto (Hier steht haello.) "
                                          "show 72 600 moveto (Hallo und halloe nicht.) show showpage")})
                .exitCode,
            0);
  ASSERT_EQ(PdftotextWords(file, 1).front().filter(QStringLiteral("haello")).size(), 1);
  TXvfb x;
  ASSERT_FALSE(x.Display().isEmpty()) << x.Error().toStdString();
  TPdfview view(x, {Str(file)});
  ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded 1")).has_value());
  view.Settle();
  view.Key(QStringLiteral("ctrl+f"));
  ASSERT_TRUE(view.WaitFor(QStringLiteral("findpanel shown")).has_value());
  ASSERT_TRUE(view.WaitForFocus(QStringLiteral("\\S*FindPanelTextEdit .*")));
  view.Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("hllo")});
  ASSERT_TRUE(view.WaitForTyped(QStringLiteral("hllo")));
  view.Keys({QStringLiteral("Left"), QStringLiteral("Left"), QStringLiteral("Left")});
  view.Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("ae")});
  ASSERT_TRUE(view.WaitForTyped(QStringLiteral("haello")));
  view.Key(QStringLiteral("Return"));
  const auto found = view.WaitFor(QStringLiteral("(find .*)"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->captured(1), QStringLiteral("find 1 0"));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// The find panel of the viewer's test host under Xvfb, driven with xdotool:
// Ctrl+F, a term typed, Return after Return give one "find" line per match,
// page by page as pdftotext counts them, then "find finished" and the
// message box, which Return closes; with --highlight-results the first step
// tells all the document's matches and the highlights; Tab, Space, Down and
// Return on the options button switch "Case Sensitive" on; Escape hides the
// panel; with --folivex Ctrl+F and F3 show nothing.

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

QString Source(const char* relative) { return Str(orvotest::SourceDir() / relative); }

// One Xvfb server (xvfb-run -a picks a free display) for the life of the object.
class TXvfb {
 public:
  TXvfb() {
    FProcess.setProgram(QStringLiteral("xvfb-run"));
    FProcess.setArguments({QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"),
                           QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("echo \"$DISPLAY\"; echo \"$XAUTHORITY\"; exec cat")});
    FProcess.start();
    if (!FProcess.waitForStarted(10000)) return;
    QStringList lines;
    for (int i = 0; i < 100 && lines.size() < 2; ++i) {
      FProcess.waitForReadyRead(100);
      while (FProcess.canReadLine()) lines << QString::fromUtf8(FProcess.readLine()).trimmed();
    }
    if (lines.size() < 2) return;
    FDisplay = lines[0];
    FAuthority = lines[1];
  }
  // The environment of a program that draws on the server.
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), FDisplay);
    env.insert(QStringLiteral("XAUTHORITY"), FAuthority);
    return env;
  }
  ~TXvfb() {
    FProcess.closeWriteChannel();
    if (!FProcess.waitForFinished(10000)) {
      FProcess.kill();
      FProcess.waitForFinished(5000);
    }
  }
  const QString& Display() const { return FDisplay; }

 private:
  QProcess FProcess;
  QString FDisplay;
  QString FAuthority;
};

// pdfview running on the server, its lines read as they come.
class TPdfview {
 public:
  TPdfview(const TXvfb& x, const QStringList& args) : FDisplay(x.Display()), FEnvironment(x.Environment()) {
    QProcessEnvironment env = FEnvironment;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Built with the sanitizers: what the X11 platform keeps to the end is no leak of ours.
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=") + Source("tests/viewer/lsan-xcb.supp"));
    FProcess.setProcessEnvironment(env);
    FProcess.setProgram(Str(orvotest::BinaryDir() / "tools/pdfview/pdfview"));
    FProcess.setArguments(args);
    FProcess.start();
    FProcess.waitForStarted(10000);
  }
  ~TPdfview() {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(5000);
    }
  }

  // Waits for a line matching the expression (also one already read); its match.
  std::optional<QRegularExpressionMatch> WaitFor(const QString& pattern, int timeoutMs = 30000) {
    const QRegularExpression re(QStringLiteral("^") + pattern + QStringLiteral("$"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      for (; FChecked < FLines.size(); ++FChecked) {
        const auto m = re.match(FLines[FChecked]);
        if (m.hasMatch()) {
          ++FChecked;
          return m;
        }
      }
      if (std::chrono::steady_clock::now() > deadline || FProcess.state() == QProcess::NotRunning) return std::nullopt;
      Read(100);
    }
  }
  // Reads until no line came for `quietMs`.
  void Settle(int quietMs = 300) {
    size_t count = FLines.size();
    for (int i = 0; i < 100; ++i) {
      Read(quietMs);
      if (FLines.size() == count) return;
      count = FLines.size();
    }
  }
  // Skips what was read so far for WaitFor.
  void Mark() { FChecked = FLines.size(); }

  void Xdotool(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(FEnvironment);
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(10000);
  }
  void Key(const QString& keys) { Xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), keys}); }
  // A left-button drag from one point to another, in steps.
  void Drag(QPoint from, QPoint to, int steps = 8) {
    MouseMove(from);
    Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int i = 1; i <= steps; ++i) MouseMove(from + (to - from) * i / steps);
    Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
  }
  void MouseMove(QPoint p) {
    Xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
  }
  // The id of a shown window of that title other than `other`; empty after 30 s.
  QString WaitForWindow(const QString& title, const QString& other = {}) {
    for (int i = 0; i < 60; ++i) {
      QProcess p;
      p.setProcessEnvironment(FEnvironment);
      p.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                          QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
      p.waitForFinished(10000);
      for (const QString& id : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (id != other) return id;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return {};
  }
  // Types into the window (given the focus first), then presses the keys.
  void TypeInto(const QString& window, const QString& text, const QString& keys) {
    Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    // Under load the dialog's edit box takes the focus a moment after its window.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (!text.isEmpty()) Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    Key(keys);
  }
  // Wheel notches: up (button 4) or down (5), with Ctrl held when asked.
  void Wheel(bool up, bool ctrl, int notches = 1) {
    QStringList args;
    if (ctrl) args << QStringLiteral("keydown") << QStringLiteral("ctrl");
    args << QStringLiteral("click") << QStringLiteral("--repeat") << QString::number(notches) << QStringLiteral("--delay")
         << QStringLiteral("40") << (up ? QStringLiteral("4") : QStringLiteral("5"));
    if (ctrl) args << QStringLiteral("keyup") << QStringLiteral("ctrl");
    Xdotool(args);
  }
  QImage Screenshot(const std::filesystem::path& png) {
    std::filesystem::remove(png);
    QProcess p;
    p.setProcessEnvironment(FEnvironment);
    p.start(QStringLiteral("import"), {QStringLiteral("-display"), FDisplay, QStringLiteral("-window"),
                                       QStringLiteral("root"), Str(png)});
    p.waitForFinished(20000);
    return QImage(Str(png)).convertToFormat(QImage::Format_RGB32);
  }
  int Finish(int timeoutMs = 20000) {
    if (!FProcess.waitForFinished(timeoutMs)) return -1000;
    Read(0);
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
  }
  QString Errors() { return QString::fromUtf8(FProcess.readAllStandardError()); }

  // The latest value of each kind of line.
  std::map<int, QRect> PageBoxes() const {
    std::map<int, QRect> boxes;
    static const QRegularExpression re(QStringLiteral("^pagebox (\\d+) (-?\\d+) (-?\\d+) (\\d+) (\\d+)$"));
    for (const QString& line : FLines) {
      const auto m = re.match(line);
      if (m.hasMatch())
        boxes[m.captured(1).toInt()] =
            QRect(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt());
    }
    return boxes;
  }
  QRect Area() const { return Rect(QStringLiteral("area")); }
  // The latest "history BACK FORWARD" line; (-1, -1) when none came.
  std::pair<int, int> History() const {
    for (auto it = FLines.rbegin(); it != FLines.rend(); ++it) {
      const QStringList f = it->split(QLatin1Char(' '));
      if (f.size() == 3 && f[0] == QLatin1String("history")) return {f[1].toInt(), f[2].toInt()};
    }
    return {-1, -1};
  }
  int Latest(const QString& kind) const {
    for (auto it = FLines.rbegin(); it != FLines.rend(); ++it)
      if (it->startsWith(kind + QLatin1Char(' '))) return it->section(QLatin1Char(' '), 1, 1).toInt();
    return -1;
  }
  const std::vector<QString>& Lines() const { return FLines; }
  // The lines about a document: all but where the document area lies, which
  // the window reports once it shows (also while a load fails or asks).
  std::vector<QString> DocumentLines() const {
    std::vector<QString> lines;
    for (const QString& line : FLines)
      if (!line.startsWith(QLatin1String("area "))) lines.push_back(line);
    return lines;
  }

 private:
  QRect Rect(const QString& kind) const {
    for (auto it = FLines.rbegin(); it != FLines.rend(); ++it) {
      if (!it->startsWith(kind + QLatin1Char(' '))) continue;
      const QStringList f = it->split(QLatin1Char(' '));
      if (f.size() == 5) return QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
    }
    return {};
  }
  void Read(int waitMs) {
    if (waitMs > 0) FProcess.waitForReadyRead(waitMs);
    FBuffer += FProcess.readAllStandardOutput();
    int end;
    while ((end = FBuffer.indexOf('\n')) >= 0) {
      FLines.push_back(QString::fromUtf8(FBuffer.left(end)));
      FBuffer.remove(0, end + 1);
    }
  }

  QString FDisplay;
  QProcessEnvironment FEnvironment;
  QProcess FProcess;
  QByteArray FBuffer;
  std::vector<QString> FLines;
  size_t FChecked = 0;
};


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
    for (const char* tool : {"xvfb-run", "xdotool", "pdftotext"})
      if (!orvotest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    FFile = orvotest::CorpusDir() / kFourPages;
    if (!std::filesystem::exists(FFile)) GTEST_SKIP() << orvotest::CorpusMissing(FFile);
    FWords = PdftotextWords(FFile, 4);
    FTerms = PickTerms(FWords);
    ASSERT_FALSE(FTerms.Common.isEmpty());
    FX = std::make_unique<TXvfb>();
    ASSERT_FALSE(FX->Display().isEmpty());
  }
  std::unique_ptr<TPdfview> Start(const QStringList& extra = {}) {
    auto view = std::make_unique<TPdfview>(*FX, QStringList{Str(FFile)} + extra);
    EXPECT_TRUE(view->WaitFor(QStringLiteral("loaded 4")).has_value());
    view->Settle();
    return view;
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
  view->Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), FTerms.Common.toLower()});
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
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  view->Key(QStringLiteral("Return"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  view->Key(QStringLiteral("Return"));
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
  view->Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), FTerms.Common});
  view->Key(QStringLiteral("Return"));
  EXPECT_TRUE(view->WaitFor(QStringLiteral("highlights %1").arg(total)).has_value());
  const QString line = NextFind(*view);
  EXPECT_TRUE(line.startsWith(QStringLiteral("find %1 ").arg(total))) << line.toStdString();
  // A word that does not occur: "find none".
  view->Key(QStringLiteral("ctrl+a"));
  view->Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("zzqxjkwv")});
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
  view->Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), lower});
  view->Key(QStringLiteral("Return"));
  EXPECT_TRUE(NextFind(*view).startsWith(QStringLiteral("find 1 ")));
  // Tab to the options button, Space opens its menu, Down and Return choose "Case Sensitive".
  view->Key(QStringLiteral("Tab"));
  view->Key(QStringLiteral("space"));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ASSERT_TRUE(view->WaitFor(QStringLiteral("menu .*\"checked\":false.*Case Sensitive.*")).has_value());
  view->Key(QStringLiteral("Down"));
  view->Key(QStringLiteral("Return"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Opened again, the menu shows "Case Sensitive" checked; Escape closes it.
  view->Key(QStringLiteral("space"));
  EXPECT_TRUE(view->WaitFor(QStringLiteral("menu .*\"checked\":true,\"enabled\":true,\"text\":\"Case Sensitive\".*")).has_value());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  view->Key(QStringLiteral("Escape"));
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

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

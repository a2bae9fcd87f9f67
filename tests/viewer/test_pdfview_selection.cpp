// Selecting and copying in the test host under Xvfb, driven as a person
// would with xdotool, the clipboard read with xclip: Ctrl+A and Ctrl+C give
// pdftotext's words, four clicks a page's; a drag over an img2pdf page of an
// image pdfimages took out of a corpus file copies that image (also in a
// view turned by Ctrl+R); a document that forbids copying selects nothing
// to copy and leaves the clipboard as it was; with the check program's
// options nothing is selected.

#include "tests/viewer/selection_support.h"
#include "tests/viewer/viewer_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTransform>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <thread>

using selectiontest::SelectionFixtures;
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
  ~TXvfb() {
    FProcess.closeWriteChannel();
    if (!FProcess.waitForFinished(10000)) {
      FProcess.kill();
      FProcess.waitForFinished(5000);
    }
  }
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), FDisplay);
    env.insert(QStringLiteral("XAUTHORITY"), FAuthority);
    return env;
  }
  const QString& Display() const { return FDisplay; }

 private:
  QProcess FProcess;
  QString FDisplay;
  QString FAuthority;
};

// pdfview on the server, its lines read as they come, and the tools that drive it.
class TPdfview {
 public:
  TPdfview(const TXvfb& x, const QStringList& args) : FEnvironment(x.Environment()) {
    QProcessEnvironment env = FEnvironment;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + Source("tests/viewer/lsan-xcb.supp"));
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
  // A line matching the expression after those already matched; its match.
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
  void Settle(int quietMs = 400) {
    size_t count = FLines.size();
    for (int i = 0; i < 50; ++i) {
      Read(quietMs);
      if (FLines.size() == count) return;
      count = FLines.size();
    }
  }
  void Mark() { FChecked = FMark = FLines.size(); }
  // Lines since the last mark that start with `prefix`.
  int CountSinceMark(const QString& prefix) const {
    int n = 0;
    for (size_t i = FMark; i < FLines.size(); ++i) n += FLines[i].startsWith(prefix) ? 1 : 0;
    return n;
  }
  QByteArray Run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.setProcessEnvironment(FEnvironment);
    p.start(program, args);
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    // xclip -i stays to serve the selection: only its output matters here.
    p.waitForFinished(program == QLatin1String("xclip") && args.contains(QStringLiteral("-i")) ? 500 : 10000);
    return p.readAllStandardOutput();
  }
  void Xdotool(const QStringList& args) { Run(QStringLiteral("xdotool"), args); }
  void Key(const QString& keys) { Xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), keys}); }
  void MouseMove(QPoint p) { Xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}); }
  void Drag(QPoint from, QPoint to, int steps = 10) {
    MouseMove(from);
    Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int i = 1; i <= steps; ++i) MouseMove(from + (to - from) * i / steps);
    Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
  }
  QByteArray Clipboard(const QString& type = {}) {
    QStringList args{QStringLiteral("-selection"), QStringLiteral("clipboard")};
    if (!type.isEmpty()) args << QStringLiteral("-t") << type;
    return Run(QStringLiteral("xclip"), args << QStringLiteral("-o"));
  }
  std::map<int, QRect> PageBoxes() const {
    std::map<int, QRect> boxes;
    static const QRegularExpression re(QStringLiteral("^pagebox (\\d+) (-?\\d+) (-?\\d+) (\\d+) (\\d+)$"));
    for (const QString& line : FLines)
      if (const auto m = re.match(line); m.hasMatch())
        boxes[m.captured(1).toInt()] =
            QRect(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt());
    return boxes;
  }
  QString Errors() { return QString::fromUtf8(FProcess.readAllStandardError()); }

 private:
  void Read(int waitMs) {
    if (waitMs > 0) FProcess.waitForReadyRead(waitMs);
    FBuffer += FProcess.readAllStandardOutput();
    int end;
    while ((end = FBuffer.indexOf('\n')) >= 0) {
      FLines.push_back(QString::fromUtf8(FBuffer.left(end)));
      FBuffer.remove(0, end + 1);
    }
  }

  QProcessEnvironment FEnvironment;
  QProcess FProcess;
  QByteArray FBuffer;
  std::vector<QString> FLines;
  size_t FChecked = 0;
  size_t FMark = 0;
};

class PdfviewSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xvfb-run", "xdotool", "xclip", "pdftotext", "qpdf", "gs"})
      if (!orvotest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    ASSERT_TRUE(SelectionFixtures().Made) << SelectionFixtures().Error;
    FXvfb = std::make_unique<TXvfb>();
    ASSERT_FALSE(FXvfb->Display().isEmpty()) << "Xvfb did not start";
  }
  // pdfview with the file, loaded and showing its first page.
  std::unique_ptr<TPdfview> Open(const std::filesystem::path& file, QStringList extra = {}) {
    auto view = std::make_unique<TPdfview>(*FXvfb, extra << Str(file));
    EXPECT_TRUE(view->WaitFor(QStringLiteral("loaded \\d+"), 60000)) << view->Errors().toStdString();
    EXPECT_TRUE(view->WaitFor(QStringLiteral("pagebox 0 .*"), 30000));
    view->Settle();
    return view;
  }
  // The screen point of a page point (points from the page's top left) of an unturned A4 page.
  static QPoint OnA4(const QRect& box, double x, double yFromTop) {
    const double s = box.width() / 595.276;
    return QPoint(box.x() + int(x * s), box.y() + int(yFromTop * s));
  }
  std::unique_ptr<TXvfb> FXvfb;
};

}  // namespace

TEST_F(PdfviewSelection, CtrlAAndCtrlCCopyPdftotextsWordsAndFourClicksAPage) {
  const auto corpus = orvotest::CorpusDir() / "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const std::filesystem::path file = std::filesystem::exists(corpus) ? corpus : SelectionFixtures().Words;
  if (!std::filesystem::exists(corpus)) std::fprintf(stderr, "%s\n", orvotest::CorpusMissing(corpus).c_str());
  auto view = Open(file);
  const QRect box = view->PageBoxes()[0];
  ASSERT_FALSE(box.isEmpty());
  // The change event is told while the mouse is over a page.
  view->MouseMove(box.center());
  view->Settle();
  view->Key(QStringLiteral("ctrl+a"));
  const auto selected = view->WaitFor(QStringLiteral("selection (\\d+)"));
  ASSERT_TRUE(selected);
  EXPECT_GT(selected->captured(1).toInt(), 100);
  view->Key(QStringLiteral("ctrl+c"));
  const auto copied = view->WaitFor(QStringLiteral("copy text (\\d+)"));
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->captured(1), selected->captured(1));
  const QString text = QString::fromUtf8(view->Clipboard());
  EXPECT_EQ(int(text.toUcs4().size()), copied->captured(1).toInt());
  const auto theirs = selectiontest::WordBag(selectiontest::Pdftotext(file));
  EXPECT_GE(selectiontest::WordBagF1(selectiontest::WordBag(text), theirs), 0.95);

  // Four clicks on the fixture's first line select its first page.
  view.reset();
  view = Open(SelectionFixtures().Words);
  const QRect page = view->PageBoxes()[0];
  view->MouseMove(OnA4(page, 100, 166));
  view->Settle();
  view->Mark();
  view->Xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("4"), QStringLiteral("--delay"),
                 QStringLiteral("90"), QStringLiteral("1")});
  view->Settle();
  view->Key(QStringLiteral("ctrl+c"));
  ASSERT_TRUE(view->WaitFor(QStringLiteral("copy text \\d+")));
  EXPECT_EQ(selectiontest::WordBag(QString::fromUtf8(view->Clipboard())),
            selectiontest::WordBag(selectiontest::Pdftotext(SelectionFixtures().Words, 1, 1)));
}

TEST_F(PdfviewSelection, ADragOverAnImagePageCopiesTheImageAlsoInATurnedView) {
  if (!orvotest::HaveTool("img2pdf") || !orvotest::HaveTool("pdfimages")) GTEST_SKIP() << "img2pdf or pdfimages missing";
  orvotest::TempDir dir;
  const char* sources[] = {"sample-files/003-pdflatex-image/pdflatex-image.pdf",
                           "sample-files/007-imagemagick-images/imagemagick-images.pdf"};
  int tested = 0;
  for (const char* relative : sources) {
    const auto source = orvotest::CorpusDir() / relative;
    if (!std::filesystem::exists(source)) {
      std::fprintf(stderr, "%s\n", orvotest::CorpusMissing(source).c_str());
      continue;
    }
    const auto pages = selectiontest::ImagePages(source, dir / std::to_string(tested), 1);
    ASSERT_FALSE(pages.Pdf.empty()) << relative;
    ++tested;
    const QImage reference(Str(pages.Images[0]));
    ASSERT_FALSE(reference.isNull());
    auto view = Open(pages.Pdf);
    // The whole page in view.
    view->Key(QStringLiteral("ctrl+1"));
    view->Settle();
    for (int clockwise : {0, 90}) {
      if (clockwise == 90) {
        view->Key(QStringLiteral("ctrl+r"));
        ASSERT_TRUE(view->WaitFor(QStringLiteral("rotation 90")));
        view->Settle();
      }
      const QRect box = view->PageBoxes()[0];
      ASSERT_FALSE(box.isEmpty());
      // A click on the image clears the selection; a drag to the page's middle selects its top-left quarter.
      view->MouseMove(box.center());
      view->Xdotool({QStringLiteral("click"), QStringLiteral("1")});
      view->Mark();
      view->Drag(box.topLeft() + QPoint(2, 2), box.center());
      const auto quarter = view->WaitFor(QStringLiteral("selection image (\\d+) (\\d+)"));
      ASSERT_TRUE(quarter) << relative << " turned " << clockwise;
      const QSize turned = clockwise ? reference.size().transposed() : reference.size();
      EXPECT_NEAR(quarter->captured(1).toInt(), turned.width() / 2, turned.width() / 10 + 3);
      EXPECT_NEAR(quarter->captured(2).toInt(), turned.height() / 2, turned.height() / 10 + 3);
      // From the top-left corner to past the bottom right: the whole image (told once the mouse is back on the page).
      view->MouseMove(box.center());
      view->Xdotool({QStringLiteral("click"), QStringLiteral("1")});
      view->Drag(box.topLeft() + QPoint(2, 2), box.bottomRight() + QPoint(15, 15));
      view->Settle();
      view->Key(QStringLiteral("ctrl+c"));
      const auto copied = view->WaitFor(QStringLiteral("copy image (\\d+) (\\d+)"));
      ASSERT_TRUE(copied);
      const QImage expected = clockwise ? reference.transformed(QTransform().rotate(clockwise)) : reference;
      const QImage image = QImage::fromData(view->Clipboard(QStringLiteral("image/png")), "PNG");
      ASSERT_FALSE(image.isNull()) << "no PNG on the clipboard";
      EXPECT_EQ(image.size(), QSize(copied->captured(1).toInt(), copied->captured(2).toInt()));
      EXPECT_LE(std::abs(image.width() - expected.width()), 3) << relative << " turned " << clockwise;
      EXPECT_LE(std::abs(image.height() - expected.height()), 3) << relative << " turned " << clockwise;
      const double difference = selectiontest::BestMeanDifference(expected, image, 3);
      EXPECT_LE(difference, 8.0) << relative << " turned " << clockwise;
      if (difference > 8.0) image.save(Str(dir / ("copied-" + std::to_string(tested) + ".png")));
    }
  }
  if (tested == 0) GTEST_SKIP() << "no corpus file";
}

TEST_F(PdfviewSelection, AForbiddingDocumentCopiesNothingAndTheCheckProgramSelectsNothing) {
  auto view = Open(SelectionFixtures().NoExtract);
  const QRect box = view->PageBoxes()[0];
  view->MouseMove(box.center());
  view->Settle();
  view->Run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")},
            "kept");
  ASSERT_EQ(view->Clipboard(), QByteArray("kept"));
  view->Key(QStringLiteral("ctrl+a"));
  ASSERT_TRUE(view->WaitFor(QStringLiteral("selection 0")));
  view->Key(QStringLiteral("ctrl+c"));
  ASSERT_TRUE(view->WaitFor(QStringLiteral("copy none")));
  EXPECT_EQ(view->Clipboard(), QByteArray("kept"));

  view.reset();
  view = Open(SelectionFixtures().Words, {QStringLiteral("--folivex")});
  const QRect page = view->PageBoxes()[0];
  view->Mark();
  view->Drag(OnA4(page, 70, 166), OnA4(page, 250, 266));
  view->Xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                 QStringLiteral("90"), QStringLiteral("1")});
  view->Key(QStringLiteral("ctrl+a"));
  view->Key(QStringLiteral("ctrl+c"));
  ASSERT_TRUE(view->WaitFor(QStringLiteral("copy none")));
  view->Settle();
  EXPECT_EQ(view->CountSinceMark(QStringLiteral("selection")), 0);
  EXPECT_EQ(view->Clipboard(), QByteArray("kept"));
}

int main(int argc, char** argv) {
  // The fixtures are made off screen; pdfview itself runs on the Xvfb server.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

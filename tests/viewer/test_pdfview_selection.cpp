// Selecting and copying in the test host under Xvfb, driven as a person
// would with xdotool, the clipboard read with xclip: Ctrl+A and Ctrl+C give
// pdftotext's words, four clicks a page's; a drag over an img2pdf page of an
// image pdfimages took out of a corpus file copies that image (also in a
// view turned by Ctrl+R); a document that forbids copying selects nothing
// to copy and leaves the clipboard as it was; with the check program's
// options nothing is selected.

#include "tests/viewer/selection_support.h"
#include "tests/viewer/pdfview_driver.h"
#include "tests/viewer/viewer_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QTransform>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <vector>

using selectiontest::SelectionFixtures;
using viewertest::Str;

namespace {

// The shared driver: one Xvfb server, pdfview on it driven with xdotool.
using TXvfb = viewertest::TXvfbServer;
using TPdfview = viewertest::TPdfviewProcess;

class PdfviewSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xauth", "xdotool", "xclip", "pdftotext", "qpdf", "gs"})
      if (!orvotest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    ASSERT_TRUE(SelectionFixtures().Made) << SelectionFixtures().Error;
    FXvfb = std::make_unique<TXvfb>();
    ASSERT_FALSE(FXvfb->Display().isEmpty()) << FXvfb->Error().toStdString();
  }
  // pdfview with the file, loaded and showing its first page.
  std::unique_ptr<TPdfview> Open(const std::filesystem::path& file, QStringList extra = {}) {
    auto view = std::make_unique<TPdfview>(*FXvfb, extra << Str(file));
    EXPECT_TRUE(view->WaitFor(QStringLiteral("loaded \\d+"), 60000)) << view->Errors().toStdString();
    EXPECT_TRUE(view->WaitFor(QStringLiteral("pagebox 0 .*"), 30000));
    view->Settle(400);
    return view;
  }
  // The screen point of a page point (points from the page's top left) of an unturned A4 page.
  static QPoint OnA4(const QRect& box, double x, double yFromTop) {
    const double s = box.width() / 595.276;
    return QPoint(box.x() + int(x * s), box.y() + int(yFromTop * s));
  }
  std::unique_ptr<TXvfb> FXvfb;
};

// pdftotext -bbox: the first word of page 1, in points from the page's top left.
std::optional<QRectF> FirstWordBox(const std::filesystem::path& file) {
  const auto r = orvotest::Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                                             QStringLiteral("-l"), QStringLiteral("1"), Str(file),
                                                             QStringLiteral("-")});
  static const QRegularExpression word(
      QStringLiteral("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\""));
  const auto m = word.match(QString::fromStdString(r.out));
  if (!m.hasMatch()) return std::nullopt;
  return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
}

// pdftotext -bbox: the page's size in points.
QRectF MediaBox(const std::filesystem::path& file) {
  const auto r = orvotest::Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                                             QStringLiteral("-l"), QStringLiteral("1"), Str(file),
                                                             QStringLiteral("-")});
  static const QRegularExpression page(QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\""));
  const auto m = page.match(QString::fromStdString(r.out));
  return m.hasMatch() ? QRectF(0, 0, m.captured(1).toDouble(), m.captured(2).toDouble()) : QRectF(0, 0, 595.276, 841.89);
}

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
  view->Settle(400);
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
  view->Settle(400);
  view->Mark();
  view->Xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("4"), QStringLiteral("--delay"),
                 QStringLiteral("90"), QStringLiteral("1")});
  view->Settle(400);
  view->Key(QStringLiteral("ctrl+c"));
  ASSERT_TRUE(view->WaitFor(QStringLiteral("copy text \\d+")));
  EXPECT_EQ(selectiontest::WordBag(QString::fromUtf8(view->Clipboard())),
            selectiontest::WordBag(selectiontest::Pdftotext(SelectionFixtures().Words, 1, 1)));
}

// A click on a word (pdftotext's box) places the caret; Ctrl+Home, then
// Ctrl+Shift+End select the whole document, as many characters as Select All.
TEST_F(PdfviewSelection, CaretKeysFromAClickOnAWordSelectAsMuchAsSelectAll) {
  std::vector<std::filesystem::path> files;
  for (const char* relative : {"sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf",
                               "sample-files/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
                               "sample-files/022-pdfkit/pdfkit.pdf", "sample-files/026-latex-multicolumn/multicolumn.pdf"}) {
    const auto file = orvotest::CorpusDir() / relative;
    if (std::filesystem::exists(file)) {
      files.push_back(file);
    } else {
      std::fprintf(stderr, "%s\n", orvotest::CorpusMissing(file).c_str());
    }
  }
  files.push_back(SelectionFixtures().Words);
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const std::optional<QRectF> word = FirstWordBox(file);
    ASSERT_TRUE(word) << "pdftotext found no word";
    auto view = Open(file);
    const QRect page = view->PageBoxes()[0];
    ASSERT_FALSE(page.isEmpty());
    // The word's centre through the page's rectangle (pdftotext's points from the top left).
    const QRectF media = MediaBox(file);
    const QPoint at(page.x() + int(word->center().x() * page.width() / media.width()),
                    page.y() + int(word->center().y() * page.height() / media.height()));
    view->MouseMove(at);
    view->Settle(400);
    view->Key(QStringLiteral("ctrl+a"));
    const auto all = view->WaitFor(QStringLiteral("selection (\\d+)"));
    ASSERT_TRUE(all);
    view->Xdotool({QStringLiteral("click"), QStringLiteral("1")});
    view->Settle(600);
    view->Mark();
    view->Key(QStringLiteral("ctrl+Home"));
    view->Key(QStringLiteral("ctrl+shift+End"));
    const auto extended = view->WaitFor(QStringLiteral("selection (\\d+)"));
    ASSERT_TRUE(extended) << "no selection from the caret keys";
    EXPECT_EQ(extended->captured(1).toInt(), all->captured(1).toInt());
  }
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
    view->Settle(400);
    for (int clockwise : {0, 90}) {
      if (clockwise == 90) {
        view->Key(QStringLiteral("ctrl+r"));
        ASSERT_TRUE(view->WaitFor(QStringLiteral("rotation 90")));
        view->Settle(400);
      }
      const QRect box = view->PageBoxes()[0];
      ASSERT_FALSE(box.isEmpty());
      // A click on the image clears the selection; a drag to the page's middle selects its top-left quarter.
      view->MouseMove(box.center());
      view->Xdotool({QStringLiteral("click"), QStringLiteral("1")});
      view->Mark();
      view->Drag(box.topLeft(), box.center(), 10);
      const auto quarter = view->WaitFor(QStringLiteral("selection image (\\d+) (\\d+)"));
      ASSERT_TRUE(quarter) << relative << " turned " << clockwise;
      const QSize turned = clockwise ? reference.size().transposed() : reference.size();
      EXPECT_NEAR(quarter->captured(1).toInt(), turned.width() / 2, turned.width() / 10 + 3);
      EXPECT_NEAR(quarter->captured(2).toInt(), turned.height() / 2, turned.height() / 10 + 3);
      // From inside the image to 25 px past the page's edge, as users
      // overshoot: the whole image, told at the release there.
      view->MouseMove(box.center());
      view->Xdotool({QStringLiteral("click"), QStringLiteral("1")});
      const size_t from = view->Lines().size();
      view->Drag(box.topLeft() + QPoint(2, 2), box.bottomRight() + QPoint(25, 0), 10);
      view->Key(QStringLiteral("ctrl+c"));
      const auto copied = view->WaitFor(QStringLiteral("copy image (\\d+) (\\d+)"));
      ASSERT_TRUE(copied);
      QString told;
      for (size_t i = from; i < view->Lines().size(); ++i)
        if (view->Lines()[i].startsWith(QLatin1String("selection "))) told = view->Lines()[i];
      EXPECT_EQ(told.toStdString(),
                QStringLiteral("selection image %1 %2").arg(copied->captured(1), copied->captured(2)).toStdString())
          << "the selection at the release";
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
  view->Settle(400);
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
  view->Drag(OnA4(page, 70, 166), OnA4(page, 250, 266), 10);
  view->Xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                 QStringLiteral("90"), QStringLiteral("1")});
  view->Key(QStringLiteral("ctrl+a"));
  view->Key(QStringLiteral("ctrl+c"));
  ASSERT_TRUE(view->WaitFor(QStringLiteral("copy none")));
  view->Settle(400);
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

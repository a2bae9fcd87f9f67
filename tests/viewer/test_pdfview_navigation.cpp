// pdfview --pane under Xvfb, driven with xdotool: the pane's buttons clicked
// at the centres that the "area" and "pane" lines give (the pane lies left
// of the area); the bookmark tree walked with Home, "*" and Down against a
// pikepdf walk and mutool's outline shape, Return going to a bookmark's
// page; the attachment list walked against pikepdf's names; the splitter
// dragged 30 px; the thumbnails following PgDn in the document.

#include "tests/viewer/navigation_oracles.h"
#include "tests/viewer/pdfview_driver.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>

using viewertest::FiveAttachmentsCopy;
using viewertest::MutoolShape;
using viewertest::PikepdfAttachmentNames;
using viewertest::PikepdfWalk;
using viewertest::Str;
using viewertest::TBookmarkRow;
using viewertest::TPdfviewProcess;
using viewertest::TXvfbServer;

namespace {

class PdfviewNavigation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (orvotest::HaveTool("Xvfb") && orvotest::HaveTool("xauth") && orvotest::HaveTool("xdotool"))
      FXvfb = new TXvfbServer();
  }
  static void TearDownTestSuite() {
    delete FXvfb;
    FXvfb = nullptr;
  }
  void SetUp() override {
    if (!FXvfb) GTEST_SKIP() << "Xvfb, xauth or xdotool missing";
    ASSERT_FALSE(FXvfb->Display().isEmpty()) << FXvfb->Error().toStdString();
  }
  static TXvfbServer* FXvfb;
};
TXvfbServer* PdfviewNavigation::FXvfb = nullptr;

QString JsonText(const QString& quoted) {
  return QJsonDocument::fromJson(("[" + quoted + "]").toUtf8()).array().at(0).toString();
}

// The pane's geometry from the lines: the area, the pane's width, the buttons.
struct TPaneGeometry {
  QRect Area;
  int Width = 0;
  // The centre of the i-th visible page button.
  QPoint Button(int index) const { return {Area.left() - Width + 4 + 21, Area.top() + 4 + 42 * index + 21}; }
};

// The pane line, then the area line of the repaint that follows it (every
// change used here changes the pane's width, so the area moves).
TPaneGeometry WaitPane(TPdfviewProcess& view, const QString& pane) {
  TPaneGeometry g;
  const auto line = view.WaitFor(QStringLiteral("^pane ") + pane + QStringLiteral(" (\\d+)$"), 15000);
  EXPECT_TRUE(line) << "no pane " << pane.toStdString() << "; " << view.Errors().toStdString();
  if (!line) return g;
  g.Width = line->captured(1).toInt();
  const auto area = view.WaitFor(QStringLiteral("^area (-?\\d+) (-?\\d+) (\\d+) (\\d+)$"), 15000);
  EXPECT_TRUE(area) << "no area after pane " << pane.toStdString();
  if (area)
    g.Area = QRect(area->captured(1).toInt(), area->captured(2).toInt(), area->captured(3).toInt(),
                   area->captured(4).toInt());
  return g;
}

// The last line read that matches (lines that came before the last wait's match included).
std::optional<QRegularExpressionMatch> LastMatch(const TPdfviewProcess& view, const QString& pattern) {
  const QRegularExpression re(pattern);
  for (auto it = view.Lines().rbegin(); it != view.Lines().rend(); ++it)
    if (const auto m = re.match(*it); m.hasMatch()) return m;
  return std::nullopt;
}

void Click(TPdfviewProcess& view, QPoint at) {
  view.MouseMove(at);
  view.Xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

const QString BookmarkLine = QStringLiteral("^bookmark (\\d+) (\\d+) (\\d+) (\".*\")$");

class BookmarkWalk : public PdfviewNavigation, public ::testing::WithParamInterface<const char*> {};

TEST_P(BookmarkWalk, HomeStarDownAgainstPikepdfAndReturnGoes) {
  ORVO_REQUIRE_CORPUS(GetParam());
  const auto file = orvotest::CorpusDir() / GetParam();
  const std::vector<TBookmarkRow> expected = PikepdfWalk(file);
  ASSERT_FALSE(expected.empty());
  TPdfviewProcess view(*FXvfb, {Str(file), QStringLiteral("--pane")});
  ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded \\d+"))) << view.Errors().toStdString();
  TPaneGeometry g = WaitPane(view, QStringLiteral("none minimized"));
  ASSERT_EQ(g.Width, 50);
  // Thumbnails first, then bookmarks.
  Click(view, g.Button(1));
  g = WaitPane(view, QStringLiteral("bookmarks normal"));
  EXPECT_EQ(g.Width, 350);
  std::vector<TBookmarkRow> walked;
  // The page's first bookmark became current with the focus.
  auto line = LastMatch(view, BookmarkLine);
  ASSERT_TRUE(line) << view.Errors().toStdString();
  walked.push_back({line->captured(1).toInt(), line->captured(2).toInt(), line->captured(3).toInt(),
                    JsonText(line->captured(4))});
  view.Key(QStringLiteral("Home"));
  while (walked.size() < expected.size()) {
    view.Key(QStringLiteral("asterisk"));
    view.Key(QStringLiteral("Down"));
    line = view.WaitFor(BookmarkLine, 10000);
    if (!line) break;
    walked.push_back({line->captured(1).toInt(), line->captured(2).toInt(), line->captured(3).toInt(),
                      JsonText(line->captured(4))});
  }
  EXPECT_EQ(walked, expected);

  if (orvotest::HaveTool("mutool")) {
    std::map<int, int> depth;
    std::vector<std::pair<int, QString>> shape;
    for (const TBookmarkRow& r : walked) {
      depth[r.Id] = r.Parent == 0 ? 0 : depth[r.Parent] + 1;
      shape.emplace_back(depth[r.Id], r.Title);
    }
    EXPECT_EQ(shape, MutoolShape(file));
  }

  // Return on a bookmark whose page is not the first goes to its page.
  const auto target = std::find_if(expected.begin(), expected.end(), [](const TBookmarkRow& r) { return r.Page > 1; });
  if (target == expected.end()) return;
  view.Key(QStringLiteral("Home"));
  for (auto it = expected.begin(); it != target; ++it) view.Key(QStringLiteral("Down"));
  view.Key(QStringLiteral("Return"));
  EXPECT_TRUE(view.WaitFor(QStringLiteral("^page %1$").arg(target->Page - 1), 15000))
      << target->Title.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Corpus, BookmarkWalk,
                         ::testing::Values("sample-files/006-pdflatex-outline/pdflatex-outline.pdf",
                                           "sample-files/014-outlines/mistitled_outlines_example.pdf",
                                           "qpdf/qtest/outlines-with-actions.pdf",
                                           "qpdf/qtest/outlines-with-old-root-dests.pdf",
                                           "qpdf/qtest/page-labels-and-outlines.pdf"));

struct TAttachmentCase {
  const char* Name;
  const char* Source;
  bool Five;
};

class AttachmentWalk : public PdfviewNavigation, public ::testing::WithParamInterface<TAttachmentCase> {};

TEST_P(AttachmentWalk, DownThroughTheListAgainstPikepdf) {
  ORVO_REQUIRE_CORPUS(GetParam().Source);
  std::filesystem::path file = orvotest::CorpusDir() / GetParam().Source;
  orvotest::TempDir dir;
  if (GetParam().Five) {
    file = FiveAttachmentsCopy(file, dir.Path());
    ASSERT_FALSE(file.empty());
  }
  const QStringList expected = PikepdfAttachmentNames(file);
  ASSERT_FALSE(expected.isEmpty());
  const bool bookmarks = !PikepdfWalk(file).empty();
  TPdfviewProcess view(*FXvfb, {Str(file), QStringLiteral("--pane")});
  ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded \\d+"))) << view.Errors().toStdString();
  TPaneGeometry g = WaitPane(view, QStringLiteral("none minimized"));
  Click(view, g.Button(bookmarks ? 2 : 1));
  WaitPane(view, QStringLiteral("attachments normal"));
  const QString itemLine = QStringLiteral("^attachment (\\d+) (\".*\")$");
  QStringList names;
  for (int i = 0; i < expected.size(); ++i) {
    if (i > 0) view.Key(QStringLiteral("Down"));
    // The first item became current with the focus.
    const auto line = i == 0 ? LastMatch(view, itemLine) : view.WaitFor(itemLine, 10000);
    if (!line) break;
    EXPECT_EQ(line->captured(1).toInt(), i);
    names << JsonText(line->captured(2));
  }
  EXPECT_EQ(names, expected);
}

INSTANTIATE_TEST_SUITE_P(Corpus, AttachmentWalk,
                         ::testing::Values(TAttachmentCase{"single", "sample-files/025-attachment/with-attachment.pdf",
                                                           false},
                                           TAttachmentCase{"qpdf", "qpdf/qtest/add-attachments-1.pdf", false},
                                           TAttachmentCase{"five", "sample-files/025-attachment/with-attachment.pdf",
                                                           true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PdfviewNavigation, SplitterDragAndThumbnailsFollowingPageDown) {
  ASSERT_TRUE(viewertest::Fixtures().Made) << viewertest::Fixtures().Error;
  TPdfviewProcess view(*FXvfb, {Str(viewertest::Fixtures().Numbers), QStringLiteral("--pane")});
  ASSERT_TRUE(view.WaitFor(QStringLiteral("^loaded 12$")));
  TPaneGeometry g = WaitPane(view, QStringLiteral("none minimized"));
  // Only the thumbnails button: the document has no bookmarks and no attachments.
  Click(view, g.Button(0));
  g = WaitPane(view, QStringLiteral("thumbnails normal"));
  ASSERT_EQ(g.Width, 350);
  ASSERT_TRUE(view.WaitFor(QStringLiteral("^thumbselection 1$"), 15000));

  // The splitter lies on the pane's right edge, the area's left one.
  const QPoint splitter(g.Area.left(), g.Area.center().y());
  view.MouseMove(splitter);
  view.Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
  view.MouseMove(splitter + QPoint(15, 0));
  view.MouseMove(splitter + QPoint(30, 0));
  view.Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
  const TPaneGeometry wider = WaitPane(view, QStringLiteral("thumbnails normal"));
  EXPECT_EQ(wider.Width, 380);
  EXPECT_EQ(wider.Area.left(), g.Area.left() + 30);

  // PgDn in the document: the viewer moves, the thumbnails follow.
  Click(view, wider.Area.center());
  view.Key(QStringLiteral("Next"));
  ASSERT_TRUE(view.WaitFor(QStringLiteral("^page 1$"), 15000));
  EXPECT_TRUE(view.WaitFor(QStringLiteral("^thumbselection 2$"), 15000));
  view.Key(QStringLiteral("Next"));
  ASSERT_TRUE(view.WaitFor(QStringLiteral("^page 2$"), 15000));
  EXPECT_TRUE(view.WaitFor(QStringLiteral("^thumbselection 3$"), 15000));

  // The thumbnails button again minimises.
  Click(view, wider.Button(0));
  EXPECT_EQ(WaitPane(view, QStringLiteral("thumbnails minimized")).Width, 50);
  view.Key(QStringLiteral("ctrl+q"));
  EXPECT_EQ(view.Finish(), 0) << view.Errors().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  // This program makes its fixtures off screen; pdfview itself runs on the Xvfb server.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

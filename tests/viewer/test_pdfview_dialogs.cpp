// pdfview under Xvfb, driven with xdotool: a right click over a page shows
// the check program's page menu; Up and Return open the document
// properties, whose items agree with pdfinfo; the viewer's password dialog
// opens qpdf-encrypted copies (AES-256, AES-128, RC4-128, user and owner
// passwords apart) and the password-protected sample file with the user or
// the owner password typed into it, and three wrong passwords or Escape end
// the program with the wrong-password message; "Open File" of the
// attachment menu hands a file with the attachment's bytes to the desktop.

#include "tests/viewer/pdfview_driver.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>

using viewertest::Fixtures;
using viewertest::Str;
using viewertest::TPdfviewProcess;
using viewertest::TXvfbServer;

namespace {

// One X server serves the whole suite, while the tests start their own viewer processes on it. A
// test learns what the viewer did from the lines the process reports: it waits for a line, sends
// the next key or click, and compares the reported JSON with what pdfinfo or qpdf say about the
// same file. A viewer is ended through its own shortcut or by refused passwords, and its exit
// status is checked as well.
class PdfviewDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // With a tool missing the pointer stays null, which SetUp turns into a skip instead of a
    // failure.
    if (orvotest::HaveTool("Xvfb") && orvotest::HaveTool("xauth") && orvotest::HaveTool("xdotool"))
      FXvfb = new TXvfbServer();
  }
  static void TearDownTestSuite() {
    // Deleting null does nothing, so this also holds when no server was started. The reset matters
    // when the suite is repeated in one process, as SetUpTestSuite may then leave the pointer
    // alone.
    delete FXvfb;
    FXvfb = nullptr;
  }
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the lines below never dereference a null server. A server
    // without a display, or fixtures that could not be made, fail the test instead.
    if (!FXvfb) GTEST_SKIP() << "Xvfb, xauth or xdotool missing";
    ASSERT_FALSE(FXvfb->Display().isEmpty()) << FXvfb->Error().toStdString();
    ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  }
  static TXvfbServer* FXvfb;
};
TXvfbServer* PdfviewDialogs::FXvfb = nullptr;

// Whatever is not an array comes back as an object, and text that does not parse as an empty one.
// A malformed line therefore shows up as a failed comparison in the caller.
QJsonValue Json(const QString& text) {
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// pdfinfo's fields of the file's first page.
std::map<QString, QString> Pdfinfo(const std::filesystem::path& file, const QString& password = {}) {
  // Limiting the range to page 1 makes pdfinfo name the page in its size line, "Page    1 size",
  // which is the key the properties test looks up.
  QStringList args{QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1")};
  if (!password.isEmpty()) args << QStringLiteral("-upw") << password;
  const auto r = orvotest::Run(QStringLiteral("pdfinfo"), args << Str(file));
  std::map<QString, QString> info;
  for (const QString& line : QString::fromUtf8(r.out.data(), qsizetype(r.out.size())).split(u'\n')) {
    // Only the first colon splits, so a time such as 10:20:30 in a date stays whole in the value.
    // Lines without a colon, or with nothing before it, are dropped.
    const qsizetype colon = line.indexOf(u':');
    if (colon > 0) info[line.left(colon)] = line.mid(colon + 1).trimmed();
  }
  return info;
}

// Right click in the middle of the document area; the menu line's items.
QJsonArray RightClickMenu(TPdfviewProcess& view, QPoint at) {
  // The click goes wherever the pointer is, so the pointer has to be moved first. Button 3 is the
  // right one.
  view.MouseMove(at);
  view.Xdotool({QStringLiteral("click"), QStringLiteral("3")});
  // The group starts at the bracket and so captures the JSON array alone. If no menu line comes,
  // the empty array returned makes the caller's comparison fail.
  const auto menu = view.WaitFor(QStringLiteral("menu (\\[.*)"), 15000);
  return menu ? Json(menu->captured(1)).toArray() : QJsonArray();
}

// The middle of the latest "area" line (the window may tell it before or after "loaded").
QPoint AreaCentre(TPdfviewProcess& view) {
  // A null point tells the caller that page 0 was never reported or that no area line was found.
  if (!view.WaitFor(QStringLiteral("pagebox 0 .*"))) return {};
  const QRegularExpression re(QStringLiteral("^area (-?\\d+) (-?\\d+) (\\d+) (\\d+)$"));
  for (auto it = view.Lines().rbegin(); it != view.Lines().rend(); ++it) {
    const auto m = re.match(*it);
    // The numbers are used as left, top, width and height: "area 10 20 800 600" gives (10 + 400,
    // 20 + 300), that is (410, 320).
    if (m.hasMatch())
      return {m.captured(1).toInt() + m.captured(3).toInt() / 2, m.captured(2).toInt() + m.captured(4).toInt() / 2};
  }
  return {};
}

// Mirrors the form in which the viewer reports an item. JSON objects compare by their keys and
// values, so a missing or extra key counts as a difference too.
QJsonObject Item(const char* text, bool enabled = true, bool checked = false) {
  return QJsonObject{{QStringLiteral("text"), QLatin1String(text)},
                     {QStringLiteral("enabled"), enabled},
                     {QStringLiteral("checked"), checked}};
}
// A separator has no "enabled" or "checked" key, so Item("-") would not equal it.
QJsonObject Separator() { return QJsonObject{{QStringLiteral("text"), QStringLiteral("-")}}; }

}  // namespace

TEST_F(PdfviewDialogs, TheCheckProgramsPageMenuOpensThePropertiesThatPdfinfoGives) {
  ORVO_REQUIRE_CORPUS("sample-files");
  ORVO_REQUIRE_TOOL("pdfinfo");
  // Order, enabled state and check marks are all compared. The properties entry has to stay last,
  // because the test reaches it with a single Up.
  const QJsonArray expected{Item("Select Tool", true, true),
                            Item("Hand Tool"),
                            Separator(),
                            Item("Zoom In"),
                            Item("Zoom Out"),
                            Separator(),
                            Item("Actual Size"),
                            Item("Zoom to Page Level", true, true),
                            Item("Fit Width"),
                            Separator(),
                            Item("Rotate Clockwise"),
                            Item("Rotate Counterclockwise"),
                            Separator(),
                            Item("Select All"),
                            Separator(),
                            Item("Document Properties...")};
  for (const char* name : {"sample-files/001-trivial/minimal-document.pdf",
                           "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf",
                           "sample-files/020-xmp/output_with_metadata_pymupdf.pdf",
                           "sample-files/021-pdfa/crazyones-pdfa.pdf"}) {
    const std::filesystem::path file = orvotest::CorpusDir() / name;
    // A sample the corpus lacks is passed over, and the others still run.
    if (!std::filesystem::exists(file)) continue;
    SCOPED_TRACE(name);
    TPdfviewProcess view(*FXvfb, {Str(file), QStringLiteral("--folivex")});
    // A failed ASSERT leaves the whole test, not just this sample's round.
    ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded \\d+"))) << view.Errors().toStdString();
    const QPoint centre = AreaCentre(view);
    ASSERT_FALSE(centre.isNull());
    const QJsonArray menu = RightClickMenu(view, centre);
    EXPECT_EQ(menu, expected) << QJsonDocument(menu).toJson(QJsonDocument::Compact).toStdString();
    // The last item from the top: the properties.
    view.Key(QStringLiteral("Up"));
    view.Key(QStringLiteral("Return"));
    // The line carries an object with a "title" and with "items", an array of pairs of label and
    // value. The loop below turns these into a map from label to value.
    const auto dialog = view.WaitFor(QStringLiteral("dialog (.*)"), 15000);
    ASSERT_TRUE(dialog);
    const QJsonObject object = Json(dialog->captured(1)).toObject();
    EXPECT_EQ(object.value(QStringLiteral("title")).toString(), QStringLiteral("Document Properties"));
    std::map<QString, QString> shown;
    for (const QJsonValue& item : object.value(QStringLiteral("items")).toArray())
      shown[item.toArray().at(0).toString()] = item.toArray().at(1).toString();
    // Neither map is const, because operator[] adds an empty string for an absent key. A document
    // without a title thus compares equal when pdfinfo prints no title line and the dialog shows
    // nothing.
    auto info = Pdfinfo(file);
    EXPECT_EQ(shown[QStringLiteral("File:")], QString::fromStdString(file.filename().string()));
    // Pdfinfo trims its values, so the dialog's text is trimmed before the comparison as well.
    EXPECT_EQ(shown[QStringLiteral("Title:")].trimmed(), info[QStringLiteral("Title")]);
    EXPECT_EQ(shown[QStringLiteral("Author:")].trimmed(), info[QStringLiteral("Author")]);
    EXPECT_EQ(shown[QStringLiteral("Subject:")].trimmed(), info[QStringLiteral("Subject")]);
    EXPECT_EQ(shown[QStringLiteral("Keywords:")].trimmed(), info[QStringLiteral("Keywords")]);
    // What the dialog labels "Application" is the Creator entry of pdfinfo, not the Producer.
    EXPECT_EQ(shown[QStringLiteral("Application:")].trimmed(), info[QStringLiteral("Creator")]);
    EXPECT_EQ(shown[QStringLiteral("Producer:")].trimmed(), info[QStringLiteral("Producer")]);
    EXPECT_EQ(shown[QStringLiteral("Version:")], info[QStringLiteral("PDF version")]);
    EXPECT_EQ(shown[QStringLiteral("Number of Pages:")], info[QStringLiteral("Pages")]);
    // Only the presence of a date is compared, so the two may format it differently.
    EXPECT_EQ(shown[QStringLiteral("Created:")].isEmpty(), info[QStringLiteral("CreationDate")].isEmpty());
    // The whole folder, not the shortened text the label shows.
    EXPECT_EQ(shown[QStringLiteral("Location:")], Str(file.parent_path()) + u'/');
    // From "12345 bytes" the first word is taken and grouped by this program's locale, in English
    // "(12,345 Bytes)". Any text before the bracket is accepted.
    EXPECT_TRUE(shown[QStringLiteral("File Size:")].endsWith(
        u'(' + QLocale().toString(info[QStringLiteral("File size")].section(u' ', 0, 0).toLongLong()) +
        QStringLiteral(" Bytes)")))
        << shown[QStringLiteral("File Size:")].toStdString();
    // A value such as "612 x 792 pts (letter)" splits into "612", "x", "792" and so on, so the
    // numbers are at 0 and 2.
    const QStringList pts = info[QStringLiteral("Page    1 size")].split(u' ');
    ASSERT_GE(pts.size(), 3);
    const QStringList inches = shown[QStringLiteral("Page Size:")].split(u' ');
    ASSERT_EQ(inches.size(), 4);
    EXPECT_NEAR(QString(inches[0]).replace(u',', u'.').toDouble(), pts[0].toDouble() / 72, 0.051);
    EXPECT_NEAR(QString(inches[2]).replace(u',', u'.').toDouble(), pts[2].toDouble() / 72, 0.051);
    // Escape closes it; the program goes on.
    const QString window = view.WaitForWindow(QStringLiteral("Document Properties"));
    ASSERT_FALSE(window.isEmpty());
    view.TypeInto(window, {}, QStringLiteral("Escape"));
    const QString main = view.WaitForWindow(QStringLiteral("pdfview"));
    view.TypeInto(main, {}, QStringLiteral("ctrl+q"));
    EXPECT_EQ(view.Finish(), 0);
  }
}

// Every password gets a fresh viewer, which must load the file after one dialog. The refusals,
// which end the program, then run in viewers of their own, as the file's two flags ask.
TEST_F(PdfviewDialogs, ThePasswordDialogOpensWithTheUserOrOwnerPasswordAndEndsAfterThreeWrongOrEscape) {
  orvotest::TempDir dir;
  struct TFile {
    std::filesystem::path Path;
    QStringList Passwords;  // those that open it
    bool Wrong, Escape;     // also tried: three wrong ones, Escape
  };
  std::vector<TFile> files;
  // The options follow the two passwords on qpdf's command line. A key length of 256 implies AES,
  // while at 128 bits --use-aes chooses between AES and RC4.
  const struct {
    const char* Name;
    QStringList Options;
    bool Wrong, Escape;
  } copies[] = {{"aes256.pdf", {QStringLiteral("256")}, false, true},
                {"aes128.pdf", {QStringLiteral("128"), QStringLiteral("--use-aes=y")}, true, false},
                {"rc4.pdf", {QStringLiteral("128"), QStringLiteral("--use-aes=n")}, false, true}};
  for (const auto& c : copies) {
    const std::filesystem::path out = dir / c.Name;
    // The order is fixed: user password, owner password, key length, then "--" to end the
    // encryption options before the input and output files. Newer qpdf versions refuse to write
    // RC4 without --allow-weak-crypto.
    QStringList args{QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), QStringLiteral("Lese-1"),
                     QStringLiteral("Besitz-2")};
    args << c.Options << QStringLiteral("--") << Str(Fixtures().Text) << Str(out);
    const auto r = orvotest::Run(QStringLiteral("qpdf"), args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    files.push_back({out, {QStringLiteral("Lese-1"), QStringLiteral("Besitz-2")}, c.Wrong, c.Escape});
  }
  const auto sample = orvotest::CorpusDir() / "sample-files/005-libreoffice-writer-password/libreoffice-writer-password.pdf";
  // Only one password is listed for the sample, but it goes through both refusals. Without it the
  // three generated copies are still tested.
  if (std::filesystem::exists(sample)) files.push_back({sample, {QStringLiteral("openpassword")}, true, true});

  const QString title = QStringLiteral("Enter Password");
  for (const TFile& f : files) {
    SCOPED_TRACE(f.Path.filename().string());
    for (const QString& password : f.Passwords) {
      SCOPED_TRACE(password.toStdString());
      TPdfviewProcess view(*FXvfb, {Str(f.Path)});
      const QString window = view.WaitForWindow(title);
      ASSERT_FALSE(window.isEmpty()) << view.Errors().toStdString();
      view.TypeInto(window, password, QStringLiteral("Return"));
      ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded \\d+"))) << view.Errors().toStdString();
      const QString main = view.WaitForWindow(QStringLiteral("pdfview"));
      view.TypeInto(main, {}, QStringLiteral("ctrl+q"));
      EXPECT_EQ(view.Finish(), 0);
      // The dialog's line lists the edit's caption, never what was typed.
      int dialogs = 0;
      // The viewer has ended by now, so a second prompt would be counted too. Exactly one dialog
      // means that the password was accepted at the first try.
      for (const QString& line : view.Lines()) {
        if (!line.startsWith(QLatin1String("dialog "))) continue;
        ++dialogs;
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("[\"Password:\",\"\"]"))) << line.toStdString();
      }
      EXPECT_EQ(dialogs, 1);
    }
    // Both kinds of refusal must end alike: exit status 1, the message, and no "loaded" line.
    // Finish comes first, so that the output is read from a process that has ended.
    const auto expectRefused = [&](TPdfviewProcess& view) {
      EXPECT_EQ(view.Finish(), 1);
      const QString errors = view.Errors();
      EXPECT_TRUE(errors.contains(QStringLiteral("pdfview: The password you supplied is not correct.\n")))
          << errors.toStdString();
      for (const QString& line : view.Lines()) EXPECT_FALSE(line.startsWith(QLatin1String("loaded"))) << line.toStdString();
    };
    if (f.Wrong) {
      TPdfviewProcess view(*FXvfb, {Str(f.Path)});
      QString last;
      for (const char* wrong : {"falsch1", "falsch2", "falsch3"}) {
        // All prompts share one title, so from the second round on the window just typed into is
        // passed along as well.
        const QString window = view.WaitForWindow(title, last);
        ASSERT_FALSE(window.isEmpty()) << view.Errors().toStdString();
        view.TypeInto(window, QLatin1String(wrong), QStringLiteral("Return"));
        last = window;
      }
      expectRefused(view);
    }
    if (f.Escape) {
      TPdfviewProcess view(*FXvfb, {Str(f.Path)});
      const QString window = view.WaitForWindow(title);
      ASSERT_FALSE(window.isEmpty()) << view.Errors().toStdString();
      view.TypeInto(window, {}, QStringLiteral("Escape"));
      expectRefused(view);
    }
  }
}

TEST_F(PdfviewDialogs, OpenFileOfTheAttachmentMenuHandsTheAttachmentsBytesToTheDesktop) {
  ORVO_REQUIRE_CORPUS("qpdf/qtest/fields-two-pages.pdf");
  const std::filesystem::path file = orvotest::CorpusDir() / "qpdf/qtest/fields-two-pages.pdf";
  // qpdf writes the attachment's contents to its standard output, which gives a reference
  // independent of the viewer.
  const auto reference = orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--show-attachment=attachment1.txt"),
                                                                Str(file)});
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  TPdfviewProcess view(*FXvfb, {Str(file)});
  ASSERT_TRUE(view.WaitFor(QStringLiteral("loaded 2"))) << view.Errors().toStdString();
  ASSERT_TRUE(view.WaitFor(QStringLiteral("pagebox 0 .*")));
  // The point below scales page coordinates to this box. PDF counts y from the bottom and the
  // screen from the top, hence 792 - 410 = 382. A box of 306 x 396 at (10, 20) gives about (51,
  // 211).
  const QRect box = view.PageBox(0);
  ASSERT_FALSE(box.isEmpty());
  // The file-attachment annotation's centre: (82, 410) on a 612 x 792 page.
  const QPoint at(box.x() + int(82.0 / 612 * box.width()), box.y() + int((792.0 - 410) / 792 * box.height()));
  const QJsonArray menu = RightClickMenu(view, at);
  EXPECT_EQ(menu, (QJsonArray{Item("Open File"), Item("Save Embedded File to Disk...")}));
  // Nothing is selected in the menu at first, so Down goes to the first item, "Open File".
  view.Key(QStringLiteral("Down"));
  view.Key(QStringLiteral("Return"));
  const auto open = view.WaitFor(QStringLiteral("open \"(.*)\""), 15000);
  ASSERT_TRUE(open) << view.Errors().toStdString();
  const std::filesystem::path path = open->captured(1).toStdString();
  EXPECT_EQ(path.filename(), "attachment1.txt");
  // The file is read before the viewer is told to quit, so the check does not depend on the file
  // outliving the process.
  const std::vector<uint8_t> bytes = orvotest::ReadFileBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), reference.out);
  view.Key(QStringLiteral("ctrl+q"));
  EXPECT_EQ(view.Finish(), 0);
}

int main(int argc, char** argv) {
  // This program makes its fixtures off screen; pdfview itself runs on the Xvfb server.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt picks its platform plugin in this constructor, so the variable has to be set before it. A
  // value already in the environment is kept.
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

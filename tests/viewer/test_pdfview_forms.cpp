// Editing form fields in pdfview under Xvfb, driven with xdotool on a copy
// of a LibreOffice form: Tab focuses the fields (focus lines), typing opens
// an editor (edit lines), Tab commits it (field line, edit end), Space
// toggles a check box, a click at a text widget's centre edits it too, and
// Ctrl+S writes a file qpdf reads the values from. With --folivex nothing
// edits.

#include "tests/viewer/pdfview_driver.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using viewertest::Str;
using viewertest::TPdfviewProcess;
using viewertest::TXvfbServer;

namespace {

// The path is relative to the corpus directory. The tests edit a copy, not this file.
const char* const kForm = "sample-files/012-libreoffice-form/libreoffice-form.pdf";

// Value keeps the spelling of qpdf's JSON: "u:" before a text, a slash before a name, and the word
// null for a field without a value. Object is the widget's object number; 0 is no valid one in a
// PDF.
struct TQpdfField {
  QString Value;
  QString Type;
  int Object = 0;
};

// Reads the fields by full name through qpdf, so that saved values are not judged by the viewer
// itself. If qpdf yields no JSON the map is empty, and the at() calls of the test throw.
std::map<QString, TQpdfField> QpdfFields(const std::filesystem::path& file) {
  std::map<QString, TQpdfField> fields;
  const orvotest::ProcessResult r =
      orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), Str(file)});
  const QJsonObject form = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object().value("acroform").toObject();
  for (const QJsonValue& value : form.value("fields").toArray()) {
    const QJsonObject f = value.toObject();
    const QJsonValue v = f.value("value");
    // emplace keeps the first entry when a name occurs twice. The object reference "12 0 R" is cut
    // at the first space and becomes 12.
    fields.emplace(f.value("fullname").toString(),
                   TQpdfField{v.isNull() ? QStringLiteral("null") : v.toString(), f.value("fieldtype").toString(),
                              f.value("annotation").toObject().value("object").toString().section(' ', 0, 0).toInt()});
  }
  return fields;
}

// The widget's /Rect as qpdf shows it.
QRectF QpdfRect(const std::filesystem::path& file, int object) {
  const orvotest::ProcessResult r =
      orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--show-object=%1").arg(object), Str(file)});
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral(R"re(/Rect\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\])re"))
          .match(QString::fromStdString(r.out));
  // The empty rectangle makes the caller's isEmpty check fail before any click is computed.
  if (!m.hasMatch()) return {};
  // A PDF rectangle may name any two opposite corners; normalizing keeps width and height from
  // being negative.
  return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))
      .normalized();
}

// The first page's size in points, from pdfinfo.
QSizeF PageSize(const std::filesystem::path& file) {
  const orvotest::ProcessResult r = orvotest::Run(QStringLiteral("pdfinfo"), {Str(file)});
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral(R"re(Page size:\s+([\d.]+) x ([\d.]+) pts)re")).match(QString::fromStdString(r.out));
  return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// Every test gets its own X server and its own copy of the form. The viewer from Start is a local
// of the test, so it is destroyed before the server and the folder.
class PdfviewForms : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xauth", "xdotool", "qpdf", "pdfinfo"})
      if (!orvotest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    const std::filesystem::path source = orvotest::CorpusDir() / kForm;
    if (!std::filesystem::exists(source)) GTEST_SKIP() << orvotest::CorpusMissing(source);
    // The folder must exist before the form is copied into it.
    ASSERT_TRUE(FDir.isValid());
    FFile = std::filesystem::path(FDir.path().toStdString()) / "form.pdf";
    std::filesystem::copy_file(source, FFile);
    FX = std::make_unique<TXvfbServer>();
    ASSERT_FALSE(FX->Display().isEmpty()) << FX->Error().toStdString();
  }
  // EXPECT is used because ASSERT cannot stand in a function that returns a value. Waiting for the
  // page box as well means that keys and clicks are sent only once the page is laid out.
  std::unique_ptr<TPdfviewProcess> Start(const QStringList& extra = {}) {
    auto view = std::make_unique<TPdfviewProcess>(*FX, QStringList{Str(FFile)} + extra);
    EXPECT_TRUE(view->WaitFor(QStringLiteral("loaded 1"), 60000).has_value());
    EXPECT_TRUE(view->WaitFor(QStringLiteral("pagebox 0 .*"), 60000).has_value());
    return view;
  }
  // Tab until the field of that name has the focus; false after a round.
  static bool TabTo(TPdfviewProcess& view, const QString& name) {
    // The limit of 16 ends the search when the name never comes up. A Tab that brings no focus
    // line uses up one try, and the next one follows.
    for (int i = 0; i < 16; ++i) {
      view.Key(QStringLiteral("Tab"));
      const auto m = view.WaitFor(QStringLiteral(R"re(focus (\d+) (\d+) "(.*)")re"), 10000);
      if (m && m->captured(3) == name) return true;
    }
    return false;
  }

  // The folder and all files in it are removed with this object.
  QTemporaryDir FDir;
  std::filesystem::path FFile;
  std::unique_ptr<TXvfbServer> FX;
};

TEST_F(PdfviewForms, TabTypeSpaceClickAndSave) {
  // Taken before the viewer starts, as the reference for the fields that must not change.
  const std::map<QString, TQpdfField> before = QpdfFields(FFile);
  auto view = Start();
  ASSERT_TRUE(TabTo(*view, QStringLiteral("Last Name")));
  // The first letter opens the editor and must not get lost: the field line expected below holds
  // all of "Zed".
  view->Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("Zed")});
  EXPECT_TRUE(view->WaitFor(QStringLiteral(R"re(edit "Last Name" text)re")).has_value());
  view->Key(QStringLiteral("Tab"));
  EXPECT_TRUE(view->WaitFor(QStringLiteral(R"re(field "Last Name" "Zed")re")).has_value());
  EXPECT_TRUE(view->WaitFor(QStringLiteral("edit end")).has_value());
  // Tab moved on: the next field has the focus.
  EXPECT_TRUE(view->WaitFor(QStringLiteral(R"re(focus 0 \d+ "(?!Last Name).*")re")).has_value());

  ASSERT_TRUE(TabTo(*view, QStringLiteral("gdpr")));
  view->Key(QStringLiteral("space"));
  const auto toggled = view->WaitFor(QStringLiteral(R"re(field "gdpr" "(.*)")re"));
  ASSERT_TRUE(toggled.has_value());
  // The name of a check box's ticked state is up to the form, so the test only demands that it is
  // not Off. The viewer prints it without the slash that qpdf shows.
  EXPECT_NE(toggled->captured(1), QStringLiteral("Off"));

  // A click at the centre of "Birthday", Ctrl+A and typing edit it too.
  const QRect page = view->PageBox(0);
  const QSizeF size = PageSize(FFile);
  const QRectF rect = QpdfRect(FFile, before.at(QStringLiteral("Birthday")).Object);
  ASSERT_FALSE(page.isEmpty());
  ASSERT_FALSE(rect.isEmpty());
  // Points are scaled to pixels, with y flipped because PDF counts it from the bottom. On a page
  // of 595 x 842 points shown as 1190 x 1684 pixels at (0, 0), the point (100, 742) becomes (200,
  // 200).
  const QPoint centre(page.x() + int(rect.center().x() * page.width() / size.width()),
                      page.y() + int((size.height() - rect.center().y()) * page.height() / size.height()));
  view->MouseMove(centre);
  view->Xdotool({QStringLiteral("click"), QStringLiteral("1")});
  EXPECT_TRUE(view->WaitFor(QStringLiteral(R"re(edit "Birthday" text)re")).has_value());
  // Selecting everything first makes the typing replace the old text, so the field must end up as
  // exactly "May".
  view->Key(QStringLiteral("ctrl+a"));
  view->Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("May")});
  view->Key(QStringLiteral("Return"));
  EXPECT_TRUE(view->WaitFor(QStringLiteral(R"re(field "Birthday" "May")re")).has_value());

  view->Key(QStringLiteral("ctrl+s"));
  // The viewer tells where it saved, so the test need not know how the name is chosen.
  const auto saved = view->WaitFor(QStringLiteral(R"re(saved "(.*)")re"));
  ASSERT_TRUE(saved.has_value()) << view->Errors().toStdString();
  const std::filesystem::path out = saved->captured(1).toStdString();
  const orvotest::ProcessResult check = orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), Str(out)});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  const std::map<QString, TQpdfField> after = QpdfFields(out);
  EXPECT_EQ(after.at(QStringLiteral("Last Name")).Value, QStringLiteral("u:Zed"));
  EXPECT_EQ(after.at(QStringLiteral("Birthday")).Value, QStringLiteral("u:May"));
  EXPECT_NE(after.at(QStringLiteral("gdpr")).Value, QStringLiteral("/Off"));
  // Saving must leave the other fields as they were. A field that got lost makes at() throw.
  for (const auto& [name, field] : before)
    if (name != QStringLiteral("Last Name") && name != QStringLiteral("Birthday") && name != QStringLiteral("gdpr")) {
      EXPECT_EQ(after.at(name).Value, field.Value) << name.toStdString();
    }
}

// Sends keys like those of the editing test, and passes if no edit or field line appears.
TEST_F(PdfviewForms, TheCheckProgramsOptionsEditNothing) {
  auto view = Start({QStringLiteral("--folivex")});
  view->Key(QStringLiteral("Tab"));
  view->Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("Zed")});
  for (const char* key : {"Tab", "space", "Tab"}) view->Key(QString::fromLatin1(key));
  // No line is expected to match; the wait only gives the viewer time to report an edit, and its
  // result is ignored.
  view->WaitFor(QStringLiteral("never"), 1500);
  for (const QString& line : view->Lines()) {
    // The prefix covers "edit end" as well as the start of an edit.
    EXPECT_FALSE(line.startsWith(QStringLiteral("edit "))) << line.toStdString();
    EXPECT_FALSE(line.startsWith(QStringLiteral("field "))) << line.toStdString();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // This has to precede the application object, which chooses the platform when it is constructed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

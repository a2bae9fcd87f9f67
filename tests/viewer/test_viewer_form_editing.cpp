// In-place editing of form fields in the viewer, offscreen: the key rules of
// an editor as a table; then the control on a two-page form made here (and
// checked by qpdf): the caret keys at the end of the text, Esc, Enter with
// an equal and a different value, the find panel left out of the editor's
// region, password echo, a multi-line editor's Enter, and the fields that
// never start an editor. Last, copies of corpus forms edited through the
// keyboard and saved, checked by qpdf, pdftotext and ghostscript.

#include "pdf/document/pdf_document_registration.h"
#include "pdf/image/image_codecs.h"
#include "pdf/interactive/pdf_annotation_appearance_builders.h"
#include "pdf/interactive/pdf_form.h"
#include "pdf/interactive/pdf_form_fields.h"
#include "pdf/interactive/pdf_signature_field.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/text/pdf_text_registration.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_editing_controller.h"
#include "pdf/viewer/folivexer_editors.h"
#include "pdf/viewer/folivexer_find_panel.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "tests/appearances/appearance_support.h"
#include "tests/viewer/viewer_support.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace pdf;
using viewertest::ShownViewer;
using viewertest::Str;

namespace {

// --- Key rules -----------------------------------------------------------------------

TEST(FormEditingKeys, Table) {
  using A = TFolivexerEditorKeyAction;
  using K = TFolivexerEditorKind;
  // One row of the table. The three inputs go to FolivexerEditorKeyAction as they stand, so a new
  // rule needs a row and no new code.
  struct TCase {
    const char* Name;
    int32_t Key;
    Qt::KeyboardModifiers Modifiers;
    TFolivexerEditorKeyState State;
    A Expected;
  };
  // "Hello" with the caret at 4 (before the last character), at 5 (the end), at 0.
  const TFolivexerEditorKeyState before{K::ekText, 5, false, 4, false};
  // The state holds the editor kind, the text length, whether the field is empty, the caret
  // position and whether text is selected. Caret 5 with length 5 means there is nothing further
  // right, which is what sends Right and End to the viewer.
  const TFolivexerEditorKeyState end{K::ekText, 5, false, 5, false};
  const TFolivexerEditorKeyState start{K::ekText, 5, false, 0, false};
  // Differs from `start` only in the selection: Left then has the selection to collapse, so the
  // key stays with the editor although the caret is already at 0.
  const TFolivexerEditorKeyState startSelected{K::ekText, 5, false, 0, true};
  // Caret 2 of 5 lies inside the text, so only the empty-field flag can send Left to the viewer
  // here.
  const TFolivexerEditorKeyState emptyField{K::ekText, 5, true, 2, false};
  // With length 0 the caret is at the start and the end at once, so Right has nowhere to go and
  // belongs to the viewer.
  const TFolivexerEditorKeyState emptyEditor{K::ekText, 0, false, 0, false};
  const TFolivexerEditorKeyState combo{K::ekComboBox, 0, false, 0, false};
  // Caret 7 of 11 is neither start nor end. For this kind the line flags decide Up and Down: not
  // on the first line, so Up stays in the editor; on the last line, so Down goes to the viewer.
  TFolivexerEditorKeyState memoMiddle{K::ekMultiLine, 11, false, 7, false};
  memoMiddle.CaretOnFirstLine = false;
  memoMiddle.CaretOnLastLine = true;
  // Four outcomes are told apart: the editor keeps the key, the viewer gets it, the value is
  // accepted, or the edit is cancelled. Neighbouring rows mostly differ in one input, so a failing
  // row points at the rule that changed.
  const TCase cases[] = {
      {"right before the last character", Qt::Key_Right, {}, before, A::ekaEditor},
      {"right at the end", Qt::Key_Right, {}, end, A::ekaViewer},
      {"end at the end", Qt::Key_End, {}, end, A::ekaViewer},
      {"end before it", Qt::Key_End, {}, before, A::ekaEditor},
      {"left at the start", Qt::Key_Left, {}, start, A::ekaViewer},
      {"home at the start", Qt::Key_Home, {}, start, A::ekaViewer},
      {"left at the start with a selection", Qt::Key_Left, {}, startSelected, A::ekaEditor},
      {"left inside", Qt::Key_Left, {}, before, A::ekaEditor},
      {"page down inside", Qt::Key_PageDown, {}, before, A::ekaViewer},
      {"up inside", Qt::Key_Up, {}, before, A::ekaViewer},
      {"left with the field empty", Qt::Key_Left, {}, emptyField, A::ekaViewer},
      {"right with the editor empty", Qt::Key_Right, {}, emptyEditor, A::ekaViewer},
      {"down in a combo box", Qt::Key_Down, {}, combo, A::ekaViewer},
      {"tab", Qt::Key_Tab, {}, before, A::ekaAccept},
      {"shift tab", Qt::Key_Backtab, Qt::ShiftModifier, before, A::ekaAccept},
      {"enter in a text editor", Qt::Key_Return, {}, before, A::ekaAccept},
      {"enter in a combo box", Qt::Key_Enter, {}, combo, A::ekaAccept},
      {"enter in a multi-line editor", Qt::Key_Return, {}, memoMiddle, A::ekaEditor},
      {"ctrl enter in a multi-line editor", Qt::Key_Return, Qt::ControlModifier, memoMiddle, A::ekaAccept},
      {"up from a later line", Qt::Key_Up, {}, memoMiddle, A::ekaEditor},
      {"down on the last line", Qt::Key_Down, {}, memoMiddle, A::ekaViewer},
      {"escape", Qt::Key_Escape, {}, before, A::ekaCancel},
      {"a letter", Qt::Key_A, {}, end, A::ekaEditor},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name in
  // the message tells which one failed.
  for (const TCase& c : cases) EXPECT_EQ(FolivexerEditorKeyAction(c.Key, c.Modifiers, c.State), c.Expected) << c.Name;
}

// --- A form made here ----------------------------------------------------------------

// Two pages; on the first the text fields `plain` ("Hello"), `secret`
// (password, "pw"), `notes` (multi-line, "line"), `locked` (read only),
// `hidden` (hidden widget), `empty`, `wide` across the page's top, and the
// combo box `pick`. Helvetica from the form's resources; NeedAppearances.
std::string MakeForm() {
  // Type, Rect, Value and Extra are pasted into the PDF source unescaped, so they must be valid
  // PDF syntax themselves: a string value carries its own parentheses, as in "(Hello)".
  struct TField {
    const char* Name;
    const char* Type;
    // The field's /Ff bits: 1 makes `locked` read only, 4096 makes `notes` multi-line, 8192 makes
    // `secret` a password and 131072 makes `pick` a combo box rather than a list.
    int Flags;
    // The widget's /F bits. 4 is the print flag; 6 is the same with the hidden bit 2 added, used
    // only by `hidden`.
    int AnnotFlags;
    const char* Rect;
    const char* Value;
    const char* Extra;
  };
  // EditorRegionLeavesOutTheFindPanel depends on where `wide` lies: its top edge at 780 is 12
  // points below the top of the 792-point page, and it must overlap the panel.
  const std::vector<TField> fields = {
      {"plain", "Tx", 0, 4, "50 680 300 710", "(Hello)", ""},
      {"secret", "Tx", 8192, 4, "50 630 300 660", "(pw)", ""},
      {"notes", "Tx", 4096, 4, "50 530 300 610", "(line)", ""},
      {"locked", "Tx", 1, 4, "50 480 300 510", "(ro)", ""},
      {"hidden", "Tx", 0, 6, "50 430 300 460", "(hid)", ""},
      {"empty", "Tx", 0, 4, "50 380 300 410", "", ""},
      {"wide", "Tx", 0, 4, "10 740 602 780", "(top)", ""},
      {"pick", "Ch", 131072, 4, "50 330 300 360", "(two)", "/Opt [(one) (two) (three)]"},
  };
  // The references in the dictionaries are written by hand, so the order of the push_back calls is
  // the numbering. An object inserted before the fields moves them and needs `first` and the fixed
  // references changed too.
  std::vector<std::string> objects;
  // 1 catalog, 2 pages, 3 page 1, 4 page 2, 5 font, 6 content, 7.. fields
  const int first = 7;
  std::string kids, annots;
  for (size_t i = 0; i < fields.size(); ++i) {
    // The first field gives "7 0 R " and the eighth "14 0 R "; the trailing blank separates the
    // entries once they are joined.
    const std::string ref = std::to_string(first + int(i)) + " 0 R ";
    kids += ref;
  }
  // The fields' /DA strings name /Helv, which is looked up in the form's /DR, so the font name has
  // to be the same in both places.
  objects.push_back("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + kids +
                    "] /NeedAppearances true /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >> >>");
  objects.push_back("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  // The same list serves as /Fields and as /Annots, because each field here is merged with its
  // single widget into one object.
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Annots [" + kids +
                    "] /Resources << /Font << /Helv 5 0 R >> >> >>");
  // The second page has no fields. It gives the caret-key test a page to move on to; with one page
  // the Right key at the end of the text could show no effect.
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  objects.push_back("<< /Length 0 >>\nstream\n\nendstream");
  for (const TField& f : fields) {
    std::string o = std::string("<< /Type /Annot /Subtype /Widget /FT /") + f.Type + " /T (" + f.Name + ") /Ff " +
                    std::to_string(f.Flags) + " /F " + std::to_string(f.AnnotFlags) + " /Rect [" + f.Rect +
                    "] /P 3 0 R /DA (/Helv 12 Tf 0 g) /MK << /BG [1 1 1] >>";
    // An empty Value leaves out /V altogether, so `empty` is a field with no value rather than one
    // holding an empty string.
    if (*f.Value) o += std::string(" /V ") + f.Value;
    o += std::string(" ") + f.Extra + " >>";
    objects.push_back(o);
  }
  return appearancetest::MakePdf(objects);
}

// Each test gets its own folder, file and viewer, so a value written or an option changed in one
// test can't reach the next.
class FormEditing : public ::testing::Test {
 protected:
  // A failed ASSERT in here keeps the test body from running, so the tests may rely on FViewer and
  // its document being there.
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FFile = std::filesystem::path(FDir.path().toStdString()) / "form.pdf";
    orvotest::WriteFileBytes(FFile, MakeForm());
    // The syntax check is an extra: where qpdf isn't installed, the tests still run on the form.
    if (orvotest::HaveTool("qpdf")) {
      const orvotest::ProcessResult check = orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), Str(FFile)});
      ASSERT_EQ(check.exitCode, 0) << check.out << check.err;
    }
    FViewer = ShownViewer({800, 900});
    FViewer->OptionsForm().SetAllowEdit(true);
    // The find panel test opens the panel itself through ShowFindPanel; the other tests don't ask
    // for it.
    FViewer->OptionsFindPanel().SetDisplayMode(TFolivexerFindPanelDisplayMode::fpdmManual);
    FViewer->LoadFromFile(Str(FFile));
    // The tests send keys to the viewer and check where the keyboard focus is, so the window has
    // to be active and the focus settled before a test begins.
    FViewer->activateWindow();
    FViewer->setFocus();
    QApplication::processEvents();
  }

  TFolivexerController& Controller() const { return FViewer->Controller(); }

  TFolivexerEditingController& Editing() const { return Controller().EditingController(); }
  // Gives a plain pointer that owns nothing. Focus and the table of refused fields check it for
  // null; Text doesn't, so it needs the name of an existing field.
  TPDFCustomField* Field(const QString& name) const { return TPDFForm::Of(*FViewer->Document()).GetField(name).get(); }

  // The field's widget becomes the focused annotation, its cell made.
  void Focus(const QString& name) {
    TPDFCustomField* field = Field(name);
    ASSERT_NE(field, nullptr) << name.toStdString();
    // Painting runs through the event loop, so the pending update is processed before the
    // annotation gets the focus.
    FViewer->update();
    QApplication::processEvents();
    Controller().SetFocusedAnnotation(field->GetWidget(0)->Annotation());
    // The view info of the focused widget appears only after some event processing, so the wait
    // polls for up to five seconds instead of reading it once. ShowEdit is called after this point
    // in the tests.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Editing().FocusedWidgetViewInfo() != nullptr; }, 5000)) << name.toStdString();
  }
  QString Text(const QString& name) const {
    return Field(name)->InteractiveFormField()->Text();
  }

  // Members are destroyed in reverse order: the viewer goes first, with the document it opened,
  // and only then is the folder removed with everything the test saved in it.
  QTemporaryDir FDir;
  std::filesystem::path FFile;
  std::unique_ptr<TFolivexer> FViewer;
};

TEST_F(FormEditing, CaretKeysStayInTheEditorUntilTheEnd) {
  Focus(QStringLiteral("plain"));
  ASSERT_TRUE(Editing().ShowEdit());
  auto* edit = qobject_cast<QLineEdit*>(Editing().Editor());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), QStringLiteral("Hello"));
  edit->setFocus();
  // Position 4 of 5 leaves exactly one step to the right. The first key press uses it up inside
  // the editor, and the same key pressed again finds the caret at the end.
  edit->setCursorPosition(4);
  // The page is noted before any key so that both checks are relative: the first Right must not
  // change it and the second must raise it by one.
  const int32_t page = FViewer->CurrentPageIndex();
  QTest::keyClick(edit, Qt::Key_Right);
  EXPECT_EQ(edit->cursorPosition(), 5);
  EXPECT_EQ(FViewer->CurrentPageIndex(), page);
  // At the end the key is the viewer's: the next page.
  QTest::keyClick(edit, Qt::Key_Right);
  EXPECT_EQ(FViewer->CurrentPageIndex(), page + 1);
}

TEST_F(FormEditing, EscapeKeepsTheValueAndEnterWritesOnlyAChange) {
  // Drawn (the pictures build the fields' appearances) and saved once, the document starts unmodified.
  ASSERT_TRUE(viewertest::WaitDrawn(*FViewer));
  // Saving clears the modified flag that drawing may have set. Without this step the later checks
  // of Modified could not tell an edit from an appearance built for display.
  FViewer->Document()->SaveToFile(Str(FFile.parent_path() / "first.pdf"));
  ASSERT_FALSE(FViewer->Document()->Modified());
  Focus(QStringLiteral("plain"));
  ASSERT_TRUE(Editing().ShowEdit());
  // The pointer is fetched once and used again after each later ShowEdit, so this test relies on
  // the controller keeping the same widget between edits instead of deleting it when it is hidden.
  auto* edit = qobject_cast<QLineEdit*>(Editing().Editor());
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  QTest::keyClicks(edit, QStringLiteral("abc"));
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(Editing().Editor(), nullptr);
  // Drawing finishes before the checks, so a change made while the field is painted again after
  // Esc would show up in Modified as well.
  ASSERT_TRUE(viewertest::WaitDrawn(*FViewer));
  EXPECT_EQ(Text(QStringLiteral("plain")), QStringLiteral("Hello"));
  EXPECT_FALSE(FViewer->Document()->Modified());

  // Typed anew, the same value: nothing is written.
  ASSERT_TRUE(Editing().ShowEdit());
  edit->setFocus();
  // With everything selected the typed text replaces the old. Without it "Hello" would be added to
  // the existing value, and Enter would rightly write a change.
  edit->selectAll();
  QTest::keyClicks(edit, QStringLiteral("Hello"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(Editing().Editor(), nullptr);
  ASSERT_TRUE(viewertest::WaitDrawn(*FViewer));
  EXPECT_FALSE(FViewer->Document()->Modified());

  ASSERT_TRUE(Editing().ShowEdit());
  edit->setFocus();
  edit->selectAll();
  // The counterpart to the step before: the same keys with a different value must write it and set
  // the modified flag, which shows that the earlier unmodified result came from comparing values.
  QTest::keyClicks(edit, QStringLiteral("World"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(Text(QStringLiteral("plain")), QStringLiteral("World"));
  EXPECT_TRUE(FViewer->Document()->Modified());
  // The focus stays with the field, the viewer has the keyboard again.
  EXPECT_EQ(Controller().FocusedAnnotation(), Field(QStringLiteral("plain"))->GetWidget(0)->Annotation());
  EXPECT_TRUE(FViewer->HasViewerFocus());
}

TEST_F(FormEditing, TypedCharacterStartsEditingAndReplacesTheText) {
  Focus(QStringLiteral("plain"));
  // The key goes to the viewer, since no editor is open yet. Without Shift it carries a lower-case
  // "z"; the editor must hold that alone and not "Hello" with a letter added.
  QTest::keyClick(FViewer.get(), Qt::Key_Z, Qt::NoModifier);
  auto* edit = qobject_cast<QLineEdit*>(Editing().Editor());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), QStringLiteral("z"));
  EXPECT_TRUE(edit->hasFocus());
  // A Tab reaching the viewer starts nothing.
  Editing().HideEdit(false);
  // Return goes to the viewer after the editor was closed without accepting. Whether an editor
  // opens is left to the cell's click.
  QTest::keyClick(FViewer.get(), Qt::Key_Return);
  if (Editing().Editor()) {
    // Enter clicks the focused cell; a text cell's click may start editing, never with a line break in it.
    EXPECT_FALSE(qobject_cast<QLineEdit*>(Editing().Editor())->text().contains(QLatin1Char('\r')));
  }
}

TEST_F(FormEditing, EditorRegionLeavesOutTheFindPanel) {
  FViewer->ShowFindPanel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return FViewer->IsFindPanelVisible(); }, 5000));
  // The panel slides into place, so its bounds are read only after the animation time and 100 ms
  // more.
  QTest::qWait(FViewer->OptionsFindPanel().AnimationTime() + 100);
  Focus(QStringLiteral("wide"));
  ASSERT_TRUE(Editing().ShowEdit());
  QWidget* editor = Editing().Editor();
  ASSERT_NE(editor, nullptr);
  const QRect panel = FViewer->FindPanel().ViewInfo().Bounds().ToQRect();
  ASSERT_FALSE(panel.isEmpty());
  // A guard on the fixture: if the editor didn't reach under the panel, the mask check at the end
  // would pass without showing anything.
  ASSERT_TRUE(editor->geometry().intersects(panel)) << "the fixture's wide field lies under the panel";
  // A widget's mask is in its own coordinates. Moving it by the editor's position puts it into the
  // parent's space, where geometry() was compared with the panel.
  const QRegion mask = editor->mask().translated(editor->pos());
  // QWidget returns an empty region when no mask is set, and an empty region intersects nothing.
  // This line therefore has to hold for the next one to mean anything.
  EXPECT_FALSE(mask.isEmpty());
  EXPECT_FALSE(mask.intersects(panel));
}

TEST_F(FormEditing, PasswordFieldsEditWithHiddenCharacters) {
  Focus(QStringLiteral("secret"));
  ASSERT_TRUE(Editing().ShowEdit());
  EXPECT_EQ(Editing().EditorKind(), TFolivexerEditorKind::ekPassword);
  auto* edit = qobject_cast<QLineEdit*>(Editing().Editor());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  // The editor holds the real text, since that is what would be accepted; only what it displays is
  // masked.
  EXPECT_EQ(edit->text(), QStringLiteral("pw"));
  EXPECT_NE(edit->displayText(), QStringLiteral("pw"));
}

TEST_F(FormEditing, MultiLineEnterBreaksTheLineAndCtrlEnterCommits) {
  Focus(QStringLiteral("notes"));
  ASSERT_TRUE(Editing().ShowEdit());
  auto* memo = qobject_cast<QPlainTextEdit*>(Editing().Editor());
  ASSERT_NE(memo, nullptr);
  memo->setFocus();
  // The caret goes to the end first, so that Return adds a second line after "line" instead of
  // splitting it or putting a break in front.
  memo->moveCursor(QTextCursor::End);
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClicks(memo, QStringLiteral("two"));
  // Return must not have closed or replaced the editor: the same widget is still the current one
  // after the typing.
  EXPECT_EQ(Editing().Editor(), memo);
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("line\ntwo"));
  QTest::keyClick(memo, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(Editing().Editor(), nullptr);
  // The stored line break may be a line feed or a carriage return, so the test checks both ends of
  // the text and that some break is in it, not one exact string.
  const QString stored = Text(QStringLiteral("notes"));
  EXPECT_TRUE(stored.startsWith(QStringLiteral("line"))) << stored.toStdString();
  EXPECT_TRUE(stored.endsWith(QStringLiteral("two"))) << stored.toStdString();
  EXPECT_TRUE(stored.contains(QLatin1Char('\n')) || stored.contains(QLatin1Char('\r'))) << stored.toStdString();
}

TEST_F(FormEditing, FieldsThatNeverStartAnEditor) {
  struct TCase {
    const char* Name;
    const char* Field;
    bool Rotate;
  };
  // `plain` can be edited in the other tests, so in the third row the rotation alone is the reason
  // for the refusal.
  const TCase cases[] = {
      {"read only", "locked", false},
      {"hidden widget", "hidden", false},
      {"rotated view", "plain", true},
  };
  for (const TCase& c : cases) {
    // Set on each pass, also to 0, so a row doesn't inherit the rotation of the one before it.
    FViewer->SetRotationAngle(c.Rotate ? TRotationAngle::raPlus90 : TRotationAngle::ra0);
    QApplication::processEvents();
    TPDFCustomField* field = Field(QString::fromLatin1(c.Field));
    ASSERT_NE(field, nullptr) << c.Name;
    // Set directly instead of through Focus(), which fails when no view info turns up for the
    // widget; for these fields that isn't required.
    Controller().SetFocusedAnnotation(field->GetWidget(0)->Annotation());
    FViewer->update();
    QApplication::processEvents();
    // Three ways in are tried: the query, the direct call, and a typed letter as in
    // TypedCharacterStartsEditingAndReplacesTheText. They must agree, or a field could be refused
    // by one and opened by another.
    EXPECT_FALSE(Editing().CanInitEditing()) << c.Name;
    EXPECT_FALSE(Editing().ShowEdit()) << c.Name;
    QTest::keyClick(FViewer.get(), Qt::Key_Q);
    EXPECT_EQ(Editing().Editor(), nullptr) << c.Name;
  }
}

TEST_F(FormEditing, EndingsWithoutAcceptAndTheCheckProgramsOptions) {
  // A rotation closes an open editor without its value.
  Focus(QStringLiteral("plain"));
  ASSERT_TRUE(Editing().ShowEdit());
  auto* edit = qobject_cast<QLineEdit*>(Editing().Editor());
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, QStringLiteral("gone"));
  FViewer->RotateClockwise();
  EXPECT_EQ(Editing().Editor(), nullptr);
  EXPECT_EQ(Text(QStringLiteral("plain")), QStringLiteral("Hello"));
  // Back to 0 before the next part, because a rotated view refuses to start an editor.
  FViewer->SetRotationAngle(TRotationAngle::ra0);

  // A field changed from elsewhere closes it too.
  Focus(QStringLiteral("plain"));
  ASSERT_TRUE(Editing().ShowEdit());
  edit->setFocus();
  QTest::keyClicks(edit, QStringLiteral("lost"));
  // The change is made to `empty` while `plain` is being edited: a change to another field of the
  // form is enough to end the edit, and the typed text is dropped.
  static_cast<TPDFTextField*>(Field(QStringLiteral("empty")))->SetText(QStringLiteral("elsewhere"));
  QApplication::processEvents();
  EXPECT_EQ(Editing().Editor(), nullptr);
  EXPECT_EQ(Text(QStringLiteral("plain")), QStringLiteral("Hello"));

  // Without AllowEdit no key starts an editor.
  FViewer->OptionsForm().SetAllowEdit(false);
  // The option's change is processed before the key is sent, so the key meets the new setting.
  QApplication::processEvents();
  QTest::keyClick(FViewer.get(), Qt::Key_X);
  EXPECT_EQ(Editing().Editor(), nullptr);
}

// --- Corpus forms edited through the keyboard -----------------------------------------

// qpdf's view of the form: value by full name (a radio group's per widget:
// the first wins); with `objects` the first widget's object number too.
std::map<QString, QString> QpdfValues(const std::filesystem::path& file, std::map<QString, int>* objects = nullptr) {
  std::map<QString, QString> values;
  const orvotest::ProcessResult r =
      orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), Str(file)});
  // If qpdf fails or prints something other than JSON, parsing gives a null document and the map
  // stays empty; no error is raised here.
  const QJsonObject form = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object().value("acroform").toObject();
  for (const QJsonValue& field : form.value("fields").toArray()) {
    const QJsonObject f = field.toObject();
    const QJsonValue v = f.value("value");
    // emplace ignores a name that is already there, which is how the first widget wins. A JSON
    // null becomes the text "null", so a field without a value can be compared like the others.
    values.emplace(f.value("fullname").toString(), v.isNull() ? QStringLiteral("null") : v.toString());
    if (objects)
      objects->emplace(f.value("fullname").toString(),
                       f.value("annotation").toObject().value("object").toString().section(QLatin1Char(' '), 0, 0).toInt());
  }
  return values;
}

// The widget's /Rect (PDF space) as qpdf shows the object.
QRectF QpdfRect(const std::filesystem::path& file, int objectNumber) {
  const orvotest::ProcessResult r = orvotest::Run(
      QStringLiteral("qpdf"), {QStringLiteral("--show-object=%1").arg(objectNumber), Str(file)});
  const QString text = QString::fromStdString(r.out);
  // Matches only an array of four plain numbers written directly in the object.
  const QRegularExpression re(QStringLiteral(R"re(/Rect\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\])re"));
  const QRegularExpressionMatch m = re.match(text);
  // The empty rectangle tells the caller that nothing was found; the corpus test asserts against
  // it.
  if (!m.hasMatch()) return {};
  const double x1 = m.captured(1).toDouble(), y1 = m.captured(2).toDouble();
  const double x2 = m.captured(3).toDouble(), y2 = m.captured(4).toDouble();
  // /Rect may name any two opposite corners, so they are sorted first: [300 710 50 680] gives x
  // from 50 to 300 and y from 680 to 710. As y grows upwards here, the QRectF's top() is the lower
  // edge.
  return QRectF(QPointF(std::min(x1, x2), std::min(y1, y2)), QPointF(std::max(x1, x2), std::max(y1, y2)));
}

// The widget's normal appearance has an "on" state drawn by a stream (qpdf's
// JSON of the object: a reference for a state other than /Off).
bool HasOnAppearance(const std::filesystem::path& file, int object) {
  const orvotest::ProcessResult r = orvotest::Run(
      QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf"),
                               QStringLiteral("--json-object=%1").arg(object), Str(file)});
  // In this version of the JSON, "qpdf" is an array whose first element is a header and whose
  // second holds the objects, hence the index 1 below. Shorter output counts as having no
  // appearance.
  const QJsonArray parts = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object().value("qpdf").toArray();
  const QJsonObject value =
      parts.size() > 1 ? parts.at(1).toObject().value(QStringLiteral("obj:%1 0 R").arg(object)).toObject().value("value").toObject()
                       : QJsonObject();
  // A check box keeps one stream per state in the /N dictionary. If /N is missing or is itself a
  // reference, toObject() gives an empty object and the answer is false.
  const QJsonObject normal = value.value("/AP").toObject().value("/N").toObject();
  for (auto it = normal.begin(); it != normal.end(); ++it)
    if (it.key() != QStringLiteral("/Off") && it.value().toString().endsWith(QStringLiteral(" R"))) return true;
  return false;
}

// A word is kept with its place on the page, so that a typed value can be checked against its own
// widget and not just for being somewhere in the text.
struct TWord {
  QString Text;
  QRectF Box;  // PDF space (y up)
};

// pdftotext -bbox of page 1, boxes turned into PDF space.
std::vector<TWord> PdftotextWords(const std::filesystem::path& file) {
  std::vector<TWord> words;
  const orvotest::ProcessResult r = orvotest::Run(
      QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                    QStringLiteral("-l"), QStringLiteral("1"), Str(file), QStringLiteral("-")});
  const QString html = QString::fromStdString(r.out);
  const QRegularExpressionMatch page =
      QRegularExpression(QStringLiteral(R"re(<page width="([\d.]+)" height="([\d.]+)")re")).match(html);
  // Without a page header in the output, the height of a US Letter page is used.
  const double height = page.hasMatch() ? page.captured(2).toDouble() : 792;
  // The text is taken as it stands in the markup, with no character escapes decoded. The values
  // typed by the tests are letters and digits, so they aren't affected.
  const QRegularExpression re(QStringLiteral(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
  for (auto it = re.globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    // pdftotext measures y from the top, so the edges change places: on a page 792 high, yMin 82
    // and yMax 94 become 698 and 710.
    words.push_back({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), height - m.captured(4).toDouble()),
                                           QPointF(m.captured(3).toDouble(), height - m.captured(2).toDouble()))});
  }
  return words;
}

// The file without /NeedAppearances, its annotations flattened by qpdf.
std::filesystem::path Flattened(const std::filesystem::path& file) {
  // Both results are written next to the input, which here lies in the test's temporary folder and
  // goes away with it.
  const std::filesystem::path qdf = file.string() + ".qdf", flat = file.string() + ".flat.pdf";
  // The qdf form is uncompressed, and without object streams the form dictionary is plain text, so
  // the key can be found by a simple search.
  orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"),
                                         Str(file), Str(qdf)});
  std::vector<uint8_t> bytes = orvotest::ReadFileBytes(qdf);
  std::string text(bytes.begin(), bytes.end());
  // Blanks of the same length keep the offsets of the qdf file.
  for (const std::string key : {"/NeedAppearances true", "/NeedAppearances"}) {
    // The longer key comes first, so the usual spelling is blanked together with its value; the
    // second pass finds the key where it is written otherwise.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
      text.replace(at, key.size(), std::string(key.size(), ' '));
  }
  orvotest::WriteFileBytes(qdf, text);
  // qpdf doesn't flatten form fields while the document says it needs appearances, so the flag has
  // to be gone before this run. Exit codes aren't looked at here: a failed run shows later as
  // words that are not found.
  orvotest::Run(QStringLiteral("qpdf"), {Str(qdf), QStringLiteral("--flatten-annotations=all"), Str(flat)});
  return flat;
}

// The parameter is a file's path below the corpus folder.
class FormEditingCorpus : public ::testing::TestWithParam<const char*> {};

// Tab through page 1: each text field gets a typed value, each check box a
// Space; saved, the values read back by qpdf (the others unchanged), qpdf
// --check passes, and each typed value lies in its widget's rectangle once
// qpdf flattened the saved file.
TEST_P(FormEditingCorpus, TabTypeSpaceAndSave) {
  const std::filesystem::path source = orvotest::CorpusDir() / GetParam();
  if (!std::filesystem::exists(source)) GTEST_SKIP() << orvotest::CorpusMissing(source);
  for (const char* tool : {"qpdf", "pdftotext"})
    if (!orvotest::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path copy = std::filesystem::path(dir.path().toStdString()) / "copy.pdf";
  // The test works on a copy, so the corpus file is left as it was.
  std::filesystem::copy_file(source, copy);
  std::map<QString, int> objectsBefore;
  // Read before the viewer opens the file, as the base for comparing every field after the save.
  const std::map<QString, QString> before = QpdfValues(copy, &objectsBefore);

  auto viewer = ShownViewer({900, 1000});
  viewer->OptionsForm().SetAllowEdit(true);
  viewer->LoadFromFile(Str(copy));
  viewer->activateWindow();
  viewer->setFocus();
  QApplication::processEvents();
  TFolivexerController& controller = viewer->Controller();
  TFolivexerEditingController& editing = controller.EditingController();
  TPDFForm& form = TPDFForm::Of(*viewer->Document());

  std::map<QString, QString> typed;       // full name -> text
  std::set<QString> toggled;
  // Holds each annotation that has had the focus. Meeting one again means Tab has come round,
  // which ends the loop.
  std::set<TPDFCustomAnnotation*> seen;
  int count = 0;
  // A bound on the key presses, in case the focus neither ends nor comes back to an annotation
  // already seen.
  for (int step = 0; step < 64; ++step) {
    // After typing, the keyboard focus is in the editor, and the Tab must go there: it accepts the
    // value and moves on. Otherwise the viewer gets it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : viewer.get(), Qt::Key_Tab);
    QApplication::processEvents();
    TPDFCustomAnnotation* focused = controller.FocusedAnnotation();
    if (!focused || !seen.insert(focused).second) break;
    TPDFCustomWidget* widget = form.WidgetOf(focused);
    // An annotation that isn't a form field is passed over, and the tabbing goes on from it.
    if (!widget || !widget->Field()) continue;
    TPDFCustomField* field = widget->Field();
    if (dynamic_cast<TPDFTextField*>(field) && !field->ReadOnly() && widget->GetVisible()) {
      // The counter makes the values differ from field to field (Typed1, Typed2), so a value that
      // ended up in another field would show.
      const QString text = QStringLiteral("Typed%1").arg(++count);
      // Only the first character goes to the viewer. It opens the editor and replaces the old
      // text; the rest is then typed into the widget that has the focus.
      QTest::keyClick(viewer.get(), text[0].toLatin1());
      QWidget* editor = editing.Editor();
      ASSERT_NE(editor, nullptr) << field->FullName().toStdString();
      QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : editor;
      QTest::keyClicks(target, text.mid(1));
      // The expected value is read back from the editor, which may hold less than was typed, for
      // instance where it limits the length.
      QString value = text;
      if (auto* line = qobject_cast<QLineEdit*>(editor)) value = line->text();
      if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) value = memo->toPlainText();
      typed[field->FullName()] = value;
    } else if (dynamic_cast<TPDFCheckBoxField*>(field) && !field->ReadOnly()) {
      QTest::keyClick(viewer.get(), Qt::Key_Space);
      toggled.insert(field->FullName());
    }
  }
  // The loop may end with the last field still open and no Tab to accept it. The argument true
  // accepts its value, where the earlier HideEdit(false) drops it.
  if (editing.Editor()) editing.HideEdit(true);
  // With nothing typed, the checks of typed values further down would pass without having checked
  // anything.
  ASSERT_FALSE(typed.empty()) << "no text field was reached by Tab";
  const std::filesystem::path saved = std::filesystem::path(dir.path().toStdString()) / "saved.pdf";
  viewer->Document()->SaveToFile(Str(saved));
  // Ends the use of the document before the saved file is read. The references `controller`,
  // `editing` and `form` must not be used after this line.
  viewer.reset();

  const orvotest::ProcessResult check = orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), Str(saved)});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  std::map<QString, int> objects;
  const std::map<QString, QString> after = QpdfValues(saved, &objects);
  // Goes by the fields found before the edit, so a field lost in saving fails here, and one the
  // test never touched is compared as well.
  for (const auto& [name, value] : before) {
    ASSERT_TRUE(after.count(name)) << name.toStdString();
    if (typed.count(name)) {
      // qpdf's JSON marks a text string with the prefix "u:", so Typed1 is read back as u:Typed1.
      EXPECT_EQ(after.at(name), QStringLiteral("u:") + typed.at(name)) << name.toStdString();
    } else if (toggled.count(name) && !HasOnAppearance(copy, objectsBefore[name])) {
      // No "on" appearance to turn to (pdflatex's check box has an empty dictionary there).
      std::fprintf(stderr, "note: %s has no on appearance; its state after Space: %s\n", qPrintable(name),
                   qPrintable(after.at(name)));
    } else if (toggled.count(name)) {
      // A state is a name: on after off, off after on.
      EXPECT_NE(after.at(name), value) << name.toStdString();
      EXPECT_TRUE(after.at(name).startsWith(QLatin1Char('/'))) << name.toStdString() << ": " << after.at(name).toStdString();
      // One of the two states must be /Off: from /Off to /Yes passes, while going from one "on"
      // name to another would not.
      EXPECT_TRUE(after.at(name) == QStringLiteral("/Off") || value == QStringLiteral("/Off"))
          << name.toStdString() << ": " << value.toStdString() << " -> " << after.at(name).toStdString();
    } else {
      EXPECT_EQ(after.at(name), value) << name.toStdString();
    }
  }
  const std::filesystem::path flat = Flattened(saved);
  const std::vector<TWord> words = PdftotextWords(flat);
  for (const auto& [name, value] : typed) {
    const QRectF rect = QpdfRect(saved, objects[name]);
    ASSERT_FALSE(rect.isEmpty()) << name.toStdString();
    bool found = false;
    // One word is enough, as a value may be broken into several. Its centre must lie in the
    // widget's rectangle, widened by one point on each side for rounding.
    for (const TWord& word : words)
      if (value.contains(word.Text) && !word.Text.isEmpty() && rect.adjusted(-1, -1, 1, 1).contains(word.Box.center()))
        found = true;
    EXPECT_TRUE(found) << name.toStdString() << ": " << value.toStdString() << " not inside its widget";
  }
}

// A click at a text widget's centre, Ctrl+A and typing edit it; Esc after
// typing leaves the saved value as it was.
TEST_P(FormEditingCorpus, ClickSelectAllTypeAndEscape) {
  const std::filesystem::path source = orvotest::CorpusDir() / GetParam();
  if (!std::filesystem::exists(source)) GTEST_SKIP() << orvotest::CorpusMissing(source);
  if (!orvotest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path copy = std::filesystem::path(dir.path().toStdString()) / "copy.pdf";
  std::filesystem::copy_file(source, copy);
  const std::map<QString, QString> before = QpdfValues(copy);

  auto viewer = ShownViewer({900, 1000});
  viewer->OptionsForm().SetAllowEdit(true);
  viewer->LoadFromFile(Str(copy));
  viewer->activateWindow();
  viewer->setFocus();
  QApplication::processEvents();
  TFolivexerEditingController& editing = viewer->Controller().EditingController();
  TPDFForm& form = TPDFForm::Of(*viewer->Document());
  // The editable text fields shown on page 1, in the form's order.
  std::vector<TPDFCustomField*> texts;
  // The name check is by type, so only text fields are taken, and fields with no widget are left
  // out before GetWidget(0) is called.
  for (const auto& [name, field] : form)
    if (auto* text = dynamic_cast<TPDFTextField*>(field.get());
        text && !text->ReadOnly() && text->WidgetCount() > 0 && text->GetWidget(0)->GetVisible())
      texts.push_back(text);
  if (texts.empty()) GTEST_SKIP() << "no editable text field";
  TPDFCustomField* clicked = texts.front();
  // Null when the form has a single text field; the Esc half of the test is then left out.
  TPDFCustomField* escaped = texts.size() > 1 ? texts[1] : nullptr;
  // Turns the widget's bounds on its page into viewer coordinates and clicks the middle, so the
  // click takes the same path as a user's mouse and not a direct call to the controller.
  const auto clickAt = [&](TPDFCustomField* field) {
    const TPDFPageRect bounds = field->GetWidget(0)->Bounds();
    const TRectF viewerRect = viewer->PageToViewerRect(bounds.FPageIndex, bounds.FRect);
    const QPoint centre(int((viewerRect.Left + viewerRect.Right) / 2), int((viewerRect.Top + viewerRect.Bottom) / 2));
    QTest::mouseMove(viewer->viewport(), centre);
    QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, centre);
    QApplication::processEvents();
  };
  clickAt(clicked);
  ASSERT_NE(editing.Editor(), nullptr) << clicked->FullName().toStdString();
  // The keys go to whichever widget has the keyboard focus, so this also shows that the click
  // handed the focus on.
  QWidget* target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr);
  QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(target, QStringLiteral("Clicked"));
  // Tab accepts the text, as in the key table, and moves the focus on.
  QTest::keyClick(target, Qt::Key_Tab);
  // Arriving at the next field by Tab must not open an editor there. With no editor the kind is
  // taken as ekNone, so both ways of saying "none" compare equal.
  EXPECT_EQ(editing.Editor() ? editing.EditorKind() : TFolivexerEditorKind::ekNone, TFolivexerEditorKind::ekNone);
  if (escaped) {
    clickAt(escaped);
    ASSERT_NE(editing.Editor(), nullptr) << escaped->FullName().toStdString();
    // Typed without selecting first: Esc has to drop the text whether it replaced the old value or
    // was added to it.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Dropped"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(editing.Editor(), nullptr);
  }
  const std::filesystem::path saved = std::filesystem::path(dir.path().toStdString()) / "saved.pdf";
  viewer->Document()->SaveToFile(Str(saved));
  // The names are copied out now, because the fields belong to the document and must not be used
  // once the viewer is gone.
  const QString clickedName = clicked->FullName(), escapedName = escaped ? escaped->FullName() : QString();
  viewer.reset();
  const std::map<QString, QString> after = QpdfValues(saved);
  EXPECT_EQ(after.at(clickedName), QStringLiteral("u:Clicked"));
  if (!escapedName.isEmpty()) {
    // Compared with what qpdf read before the test, so the check holds for whatever value the
    // corpus file has.
    EXPECT_EQ(after.at(escapedName), before.at(escapedName));
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, FormEditingCorpus,
                         ::testing::Values("sample-files/010-pdflatex-forms/pdflatex-forms.pdf",
                                           "sample-files/012-libreoffice-form/libreoffice-form.pdf",
                                           "qpdf/qtest/field-types.pdf", "qpdf/qtest/need-appearances.pdf",
                                           "qpdf/qtest/form-no-need-appearances.pdf"),
                         [](const auto& info) {
                           // Builds the test's suffix from the file name: pdflatex-forms.pdf
                           // becomes pdflatex_forms. Suffixes must be unique within the suite, so
                           // two files with the same stem can't both be listed.
                           const std::string name = std::filesystem::path(info.param).stem().string();
                           std::string id;
                           // GoogleTest doesn't accept characters such as "-" in a name. The cast
                           // matters because isalnum is undefined for negative char values.
                           for (char c : name) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return id;
                         });

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when it is constructed. A value
  // already set in the environment is kept, so the tests can also be watched on a real screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The registrations run before any test opens a document or shows a viewer, so the fixtures can
  // count on the classes being known.
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  pdf::PDFRegisterTextClasses();
  pdf::PDFRegisterSignatureClasses();
  pdf::PDFRegisterFormFieldClasses();
  pdf::PDFRegisterAnnotationAppearanceBuilders();
  pdf::FolivexerRegisterWidgetViewInfos();
  ::testing::InitGoogleTest(&argc, argv);
  // The application object lives in main, so it outlasts every test and the widgets they create.
  return RUN_ALL_TESTS();
}

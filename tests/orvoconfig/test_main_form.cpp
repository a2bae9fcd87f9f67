// The editor's main window headless: start, rows, saving, the placeholder
// menu, index-name suggestions, the signing choice, input checks, the
// certificate password and closing.
#include "tests/orvoconfig/orvoconfig_fixture.h"
#include "tests/datamod/save_failures.h"

#include "app/data/cert_pass.h"
#include "app/data/client_routines.h"
#include "app/data/product_version.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include <sys/stat.h>

using namespace orvo;
using namespace orvotest;

namespace {

// CheckBrowseMode runs before the read, so an edit that a bound control has left open is posted
// first. The helper therefore changes the state of the table, and what it returns is the value of
// the current row after posting. A check of a pending edit has to read the field without it.
QString Field(TMemData& table, const char* name) {
  table.CheckBrowseMode();
  return table.FieldByName(QString::fromLatin1(name))->AsString();
}

// Writes a data folder with one attribute and a settings row.
void WriteConfiguration(const QString& folder, const QString& indexName) {
  // The files come from the editor's own actions, so tests that load them read what a real session
  // writes. acNew supplies the attribute row, the index name lands in that row, and the header
  // text gives the settings table its row. acClose then saves both tables.
  TEditor editor(folder);
  editor.Show();
  editor.Form->acNew()->trigger();
  editor.Form->DBComboBox1()->setEditText(indexName);
  editor.Form->HeaderDBMemo()->setPlainText(QStringLiteral("Kopf"));
  editor.Form->acClose()->trigger();
  // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper. The
  // calling test goes on with a folder that has no data file, so its own load checks fail next.
  ASSERT_TRUE(QFileInfo::exists(editor.DataFile()));
}

}  // namespace

TEST(EditorStart, WithoutFilesAddRowBeendenWritesBothFilesThatTheCheckProgramReadsBack) {
  TEditor editor;
  editor.Show();
  // Show is what makes the tables writable. A form that was built but not shown still has
  // read-only tables, which the test of saving before that point relies on.
  EXPECT_FALSE(editor.DM->MemData().ReadOnly());
  EXPECT_FALSE(editor.DM->MemDataConfig().ReadOnly());
  EXPECT_EQ(editor.DM->MemData().RecordCount(), 0);

  editor.Form->acNew()->trigger();
  editor.Form->acNew()->trigger();
  // end(false) puts the caret behind the preset text without selecting it. The typed characters
  // are then appended, and "Vorbelegt" becomes "Vorbelegt Müller" instead of being replaced.
  editor.Form->DBTextIn()->end(false);
  TypeText(editor.Form->DBTextIn(), QStringLiteral(" Müller"));
  // The rows are copied before acClose, because closing leaves the table inactive. The copy is the
  // reference for the rows read back from disk.
  const std::vector<TAttributeRow> before = AttributeRows(editor.DM->MemData());
  ASSERT_EQ(before.size(), 2u);
  // These are the defaults a new attribute starts with. Row 0 must still equal them, since the
  // typing above went into the second row, which became the current one when it was added.
  const TAttributeRow expectedNew{QStringLiteral("Neuer Index"), QStringLiteral("Vorbelegt"), QStringLiteral("Name"),
                                  QStringLiteral("{Eingabe}"), QString(), QString(), true, true, true, false, 0};
  EXPECT_EQ(before[0], expectedNew);
  EXPECT_EQ(before[1].Textin, QStringLiteral("Vorbelegt Müller"));

  editor.Form->acClose()->trigger();
  EXPECT_FALSE(editor.Form->isVisible());
  EXPECT_FALSE(editor.DM->MemData().Active());
  EXPECT_TRUE(editor.Prompt->Questions.isEmpty());

  std::vector<TAttributeRow> rows;
  // Starting at -1 makes the expected 0 meaningful: it can only come from ReadBack and not from
  // the initial value.
  int configRows = -1;
  ASSERT_TRUE(ReadBack(editor.Folder(), rows, configRows));
  EXPECT_EQ(rows, before);
  // No setting was edited: the settings file holds no row.
  EXPECT_EQ(configRows, 0);
}

// The program's start: its version (the release's, as the status bar shows
// it) and Qt's own texts in the user's language (German here).
TEST(EditorStart, TheProgramSpeaksTheUsersLanguageAndShowsTheReleasesVersion) {
  // Application name and version are global to the process and the preparation call changes them.
  // They are saved here and put back before the checks at the end, so that other tests in the same
  // run see the old values.
  const QString name = QCoreApplication::applicationName(), version = QCoreApplication::applicationVersion();
  QTranslator* translator = PrepareOrvoConfigApplication();
  EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("2.1.0.0"));
  EXPECT_EQ(QCoreApplication::applicationVersion(), OrvoVersionText());
  {
    TEditor editor;
    editor.Show();
    const auto* panel = editor.Form->findChild<QLabel*>(QStringLiteral("VersionPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text(), OrvoVersionText());
  }
  QStringList texts;
  {
    // Qt looks up button and label texts when the widgets are built, so both dialogs must be
    // created while the translator is installed. DontUseNativeDialog makes Qt build its own file
    // dialog, whose labels findChildren can reach. Neither dialog is shown.
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("m"), QMessageBox::Yes | QMessageBox::No);
    for (const QAbstractButton* button : box.buttons()) texts << button->text();
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
  }
  // The cleanup comes before GTEST_SKIP and the ASSERT below, because both leave the test at once
  // and would otherwise keep the translator installed for the tests that follow. The caller owns
  // the translator, which may be null, and it is removed before it is deleted.
  if (translator) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
  QCoreApplication::setApplicationName(name);
  QCoreApplication::setApplicationVersion(version);
  // Without Qt's German catalogue the standard buttons stay in English, so only the text checks
  // are skipped. The version checks above have already run.
  if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm")))
    GTEST_SKIP() << "no qtbase_de.qm (package qt6-translations-l10n)";
  ASSERT_NE(translator, nullptr);
  EXPECT_TRUE(texts.contains(QStringLiteral("&Ja"))) << texts.join('|').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("&Nein"))) << texts.join('|').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("Suchen in:"))) << texts.join('|').toStdString();
}

TEST(EditorStart, LoadsBothFilesAndAFirstSettingEditCreatesTheRowWithItsDefaults) {
  TempDir dir;
  const QString folder = QString::fromStdString(dir.Path().string());
  WriteConfiguration(folder, QStringLiteral("Akte"));
  {
    // The inner scope destroys this editor before the second one is built, so only one window and
    // one pair of tables exists at a time.
    TEditor editor(folder);
    editor.Show();
    EXPECT_EQ(Field(editor.DM->MemData(), "IndexName"), QStringLiteral("Akte"));
    EXPECT_EQ(editor.Form->DBComboBox1()->currentText(), QStringLiteral("Akte"));
    EXPECT_EQ(editor.Form->HeaderDBMemo()->toPlainText(), QStringLiteral("Kopf"));
  }
  TEditor empty;
  empty.Show();
  // The settings table starts with no row at all. This is the state in which the first keystroke
  // in a bound editor has to create one.
  ASSERT_EQ(empty.DM->MemDataConfig().RecordCount(), 0);
  auto* url = qobject_cast<QLineEdit*>(empty.Form->EditorOf(QStringLiteral("Settings.CertTSLURL")));
  ASSERT_NE(url, nullptr);
  TypeText(url, QStringLiteral("https://tsa.example"));
  // The typed URL sits in a row that is still being edited. CheckBrowseMode posts it, so the count
  // of 1 refers to a stored row.
  empty.DM->MemDataConfig().CheckBrowseMode();
  EXPECT_EQ(empty.DM->MemDataConfig().RecordCount(), 1);
  // Only the URL was typed, so 2000 can come only from the defaults filled in when the row was
  // created. The spin box is checked as well, to show that the bound editors pick up such defaults
  // and do not keep an earlier display.
  EXPECT_EQ(empty.DM->MemDataConfig().FieldByName(QStringLiteral("CertTimeOutTSLSRV"))->AsInteger(), 2000);
  auto* timeout = qobject_cast<QSpinBox*>(empty.Form->EditorOf(QStringLiteral("Settings.CertTimeOutTSLSRV")));
  ASSERT_NE(timeout, nullptr);
  EXPECT_EQ(timeout->value(), 2000);
}

TEST(EditorRows, InsertOnAnEmptyTableAppendsAndTheGridFollowsTheCurrentRow) {
  TEditor editor;
  editor.Show();
  // Insert normally needs a current row to insert before. On an empty table it must still work and
  // yield exactly one row.
  editor.Form->acInsert()->trigger();
  EXPECT_EQ(editor.DM->MemData().RecordCount(), 1);
  editor.Form->acNew()->trigger();
  editor.Form->DBComboBox1()->setEditText(QStringLiteral("Zweiter"));
  // Moving to the first grid row posts the second and shows the first.
  editor.Form->Grid()->selectRow(0);
  EXPECT_EQ(editor.Form->DBComboBox1()->currentText(), QStringLiteral("Neuer Index"));
  // The order matters as much as the text: "Zweiter" at index 1 shows that acNew appended its row
  // and that moving away kept the edit.
  const std::vector<TAttributeRow> rows = AttributeRows(editor.DM->MemData());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].IndexName, QStringLiteral("Zweiter"));
}

TEST(EditorSave, SpeichernUnterWritesBothFilesIntoTheChosenFolderAndAsksBeforeReplacing) {
  TempDir target;
  const QString folder = QString::fromStdString(target.Path().string());
  TEditor editor;
  editor.Show();
  editor.Form->acNew()->trigger();
  // Only the folder of the chosen name counts. The pair is written under its fixed names, and
  // nothing called "whatever.orvo" may appear.
  editor.Prompt->SaveFileName = QDir(folder).filePath(QStringLiteral("whatever.orvo"));
  editor.Form->acSave()->trigger();
  EXPECT_TRUE(editor.Prompt->Questions.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(cDataFileName)));
  EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(cConfigFileName)));
  EXPECT_FALSE(QFileInfo::exists(editor.Prompt->SaveFileName));
  // The tables stay open; the data folder is untouched.
  EXPECT_TRUE(editor.DM->MemData().Active());
  EXPECT_FALSE(QFileInfo::exists(editor.DataFile()));

  // Existing files: "No" keeps them, "Yes" replaces them.
  const QByteArray old = ReadAll(QDir(folder).filePath(cDataFileName));
  // The extra row makes memory differ from disk. After "No" the old bytes must remain, and after
  // "Yes" the file must hold 2 rows instead of 1; without this row both answers would leave the
  // same content.
  editor.Form->acNew()->trigger();
  // The answer is set before the action is triggered, because the question is asked and answered
  // inside trigger(), with no chance to respond in between.
  editor.Prompt->Answers = {TPromptAnswer::No};
  editor.Form->acSave()->trigger();
  ASSERT_EQ(editor.Prompt->Questions.size(), 1);
  EXPECT_TRUE(editor.Prompt->Questions[0].contains(cDataFileName));
  EXPECT_EQ(ReadAll(QDir(folder).filePath(cDataFileName)), old);
  editor.Prompt->Answers = {TPromptAnswer::Yes};
  editor.Form->acSave()->trigger();
  std::vector<TAttributeRow> rows;
  int configRows = 0;
  ASSERT_TRUE(ReadBack(folder, rows, configRows));
  EXPECT_EQ(rows.size(), 2u);
}

TEST(EditorSave, SpeichernUnterBeforeTheTablesAreWritableAsksForAConfiguration) {
  TEditor editor;  // not shown: the tables are still read-only
  TempDir target;
  // SaveTablesAs is called directly, without the file dialog, so its return value can be checked.
  // It must report false, show the message and leave no file behind.
  EXPECT_FALSE(editor.Form->SaveTablesAs(QString::fromStdString((target / "x.orvo").string())));
  EXPECT_EQ(editor.Prompt->MessageTexts(), QStringList{cMsgCreateConfigFirst});
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString((target / "Data.orvo").string())));
}

TEST(EditorSave, BeendenKeepsADataFileThatExistsButDidNotLoad) {
  struct TCase {
    const char* name;
    bool writeData, writeConfig;
    QByteArray data;  // bytes of Data.orvo
  };
  const TCase cases[] = {
      {"only Data.orvo", true, false, QByteArray("Ver\x01garbage", 11)},
      {"damaged Data.orvo", true, true, QByteArray("nonsense")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const QString folder = QString::fromStdString(dir.Path().string());
    if (c.writeConfig) {
      // A whole settings file, written by the editor itself.
      TEditor other(folder);
      other.Show();
      other.Form->acClose()->trigger();
    }
    // The bad bytes are written only after the helper editor has closed, since its acClose writes
    // both files and would replace them with a good Data.orvo. What remains is a valid settings
    // file beside a damaged data file.
    if (c.writeData) WriteAll(QDir(folder).filePath(cDataFileName), c.data);
    TEditor editor(folder);
    // The settings bytes are taken before Show, so they are the state before this editor could
    // touch anything. The comparison at the end shows that a refused save does not write one half
    // of the pair either.
    const QByteArray config = ReadAll(editor.ConfigFile());
    editor.Show();
    editor.Form->acNew()->trigger();
    editor.Form->acClose()->trigger();
    ASSERT_EQ(editor.Prompt->Messages.size(), 1u);
    EXPECT_TRUE(editor.Prompt->Messages[0].Text.contains(editor.DataFile())) << editor.Prompt->Messages[0].Text.toStdString();
    EXPECT_EQ(ReadAll(editor.DataFile()), c.data);
    EXPECT_EQ(ReadAll(editor.ConfigFile()), config);
    // Nothing is lost: the window and its tables stay open.
    EXPECT_TRUE(editor.Form->isVisible());
    EXPECT_EQ(editor.DM->MemData().RecordCount(), 1);
  }
}

TEST(EditorSave, AFailedWriteKeepsTheTablesOpenAndTheWindowShown) {
  TEditor editor;
  editor.Show();
  editor.Form->acNew()->trigger();
  // A folder in place of the settings file: that file cannot be written.
  ASSERT_TRUE(QDir(editor.Folder()).mkdir(cConfigFileName));
  // The obstacle is created after Show, so loading was not disturbed and only the write fails. The
  // error must leave everything needed for a second attempt: the window, both tables in their open
  // state and the modified mark.
  editor.Form->acClose()->trigger();
  ASSERT_EQ(editor.Prompt->Messages.size(), 1u);
  EXPECT_EQ(editor.Prompt->Messages[0].Kind, TMessageKind::Error);
  EXPECT_TRUE(editor.Form->isVisible());
  EXPECT_TRUE(editor.DM->MemData().Active());
  EXPECT_TRUE(editor.DM->MemDataConfig().Active());
  EXPECT_TRUE(editor.Form->Modified());
  // Once the obstacle is gone, "Beenden" saves the same rows.
  ASSERT_TRUE(QDir(editor.Folder()).rmdir(cConfigFileName));
  editor.Form->acClose()->trigger();
  std::vector<TAttributeRow> rows;
  int configRows = 0;
  ASSERT_TRUE(ReadBack(editor.Folder(), rows, configRows));
  EXPECT_EQ(rows.size(), 1u);
}

TEST(EditorClose, TheCloseBoxAsksToSaveChangesOnlyWhenThereAreSome) {
  struct TCase {
    const char* name;
    bool edit;
    std::deque<TPromptAnswer> answers;
    int questions;
    bool closed, saved;
  };
  // In the "Yes" row, acNew makes a change, one question appears, the window closes and Data.orvo
  // exists. "No" also closes but leaves no file, while "Cancel" does neither. With no change no
  // question may appear, so the answer list is empty.
  const TCase cases[] = {
      {"no changes", false, {}, 0, true, false},
      {"changes, Yes", true, {TPromptAnswer::Yes}, 1, true, true},
      {"changes, No", true, {TPromptAnswer::No}, 1, true, false},
      {"changes, Cancel", true, {TPromptAnswer::Cancel}, 1, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEditor editor;
    editor.Show();
    if (c.edit) editor.Form->acNew()->trigger();
    editor.Prompt->Answers = c.answers;
    // close() goes through the window's close event, as the title bar button does. It differs from
    // acClose, which saves without asking.
    editor.Form->close();
    EXPECT_EQ(editor.Prompt->Questions.size(), c.questions);
    if (c.questions > 0) {
      EXPECT_EQ(editor.Prompt->Questions[0], cMsgSaveChanges);
    }
    EXPECT_EQ(!editor.Form->isVisible(), c.closed);
    EXPECT_EQ(QFileInfo::exists(editor.DataFile()), c.saved);
  }
}

TEST(EditorClose, TheLayoutIsKeptUnderItsSettingsKey) {
  TEditor editor;
  editor.Show();
  // Nothing was edited, so the window closes without a question. The layout must be stored even
  // then, independently of whether any data is saved.
  editor.Form->close();
  EXPECT_FALSE(RegReadString(cLayoutKey, QStringLiteral("Layout")).isEmpty());
  EXPECT_FALSE(RegReadString(cLayoutKey, QStringLiteral("Window")).isEmpty());
}

TEST(EditorPlaceholders, TheMenuInsertsIntoTheEditorItWasOpenedOn) {
  TEditor editor;
  editor.Show();
  editor.Form->acNew()->trigger();
  QLineEdit* textIn = editor.Form->DBTextIn();
  struct TCase {
    const char* name;
    QWidget* control;
    int tag;          // menu item
    QString before;   // text of the target
    int selStart, selLength;
    QString expected;
  };
  // Each row is one insertion. In "abcd", start 1 and length 2 select "bc", so tag 5 gives
  // "a{Now}d". Start 4 with length 0 is the caret behind the last letter, so tag 8 appends its
  // text. The grid is no text target, so there the same tag must change nothing.
  const TCase cases[] = {
      {"grid: nothing", editor.Form->Grid(), 5, QStringLiteral("abcd"), 1, 2, QStringLiteral("abcd")},
      {"Eingabe: selection replaced", textIn, 5, QStringLiteral("abcd"), 1, 2, QStringLiteral("a{Now}d")},
      {"Eingabe: at the caret", textIn, 8, QStringLiteral("abcd"), 4, 0, QStringLiteral("abcd{Eingabe}")},
      {"Ausgabe", editor.Form->DBTextEditOut(), 19, QStringLiteral("x"), 0, 0, QStringLiteral("{PDFSignReason}x")},
      {"Kopfbereich", editor.Form->HeaderDBMemo(), 10, QStringLiteral("K"), 1, 0,
       QStringLiteral("K{Dateiänderungdatum}")},
      {"Fußbereich", editor.Form->FooterDBMemo(), 20, QStringLiteral("F"), 0, 1, QStringLiteral("{PDFResolution}")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto* edit = qobject_cast<QLineEdit*>(c.control);
    auto* memo = qobject_cast<QPlainTextEdit*>(c.control);
    // For the grid there is no text to look at, so the input field stands in. It gets the text and
    // the selection and must come out unchanged.
    QLineEdit* shown = edit ? edit : textIn;
    if (memo) {
      memo->setPlainText(c.before);
      // textCursor() returns a copy, so the selection takes effect only through setTextCursor. The
      // first setPosition sets the anchor, and the second with KeepAnchor stretches the selection
      // from there.
      QTextCursor cursor = memo->textCursor();
      cursor.setPosition(c.selStart);
      cursor.setPosition(c.selStart + c.selLength, QTextCursor::KeepAnchor);
      memo->setTextCursor(cursor);
    } else {
      shown->setText(c.before);
      shown->setSelection(c.selStart, c.selLength);
      // A length of 0 selects nothing, so the caret is placed explicitly at the insertion point.
      if (c.selLength == 0) shown->setCursorPosition(c.selStart);
    }
    // The menu has to be prepared before an item is triggered, because this call tells the form
    // which control the next insertion goes to. The target is passed in and does not depend on
    // keyboard focus.
    editor.Form->PreparePopupFor(c.control);
    QAction* item = nullptr;
    // Items are found by the number in their data, not by position or caption, so reordering or
    // renaming the menu does not break the cases. An action without data gives 0, which no case
    // uses.
    for (QAction* a : editor.Form->PopupMenu()->actions())
      if (a->data().toInt() == c.tag) item = a;
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_EQ(memo ? memo->toPlainText() : shown->text(), c.expected);
  }
  // The inserted text went into the row as well.
  EXPECT_EQ(Field(editor.DM->MemData(), "Textout"), QStringLiteral("{PDFSignReason}x"));
  EXPECT_EQ(Field(editor.DM->MemDataConfig(), "Footer"), QStringLiteral("{PDFResolution}"));
  EXPECT_EQ(editor.Form->PopupMenu()->actions().size(), 20);
}

TEST(EditorIndexNames, ChoosingASuggestionWithADescriptionSetsTheCaption) {
  TEditor editor;
  editor.Show();
  editor.Form->acNew()->trigger();
  QComboBox* combo = editor.Form->DBComboBox1();
  ASSERT_EQ(combo->count(), 38);
  struct TCase {
    QString item;
    QString caption;
  };
  // The order of the cases matters, since they share one row. An item without a description must
  // leave the caption of the case before it, so "ChecksumType" still shows the text set by
  // "ProcedureId".
  const TCase cases[] = {
      {QStringLiteral("ProcedureId"), QStringLiteral("Eindeutige Verfahrens-ID")},
      {QStringLiteral("ChecksumType"), QStringLiteral("Eindeutige Verfahrens-ID")},  // unchanged
      {QStringLiteral("MetadataAdditional"), QStringLiteral("Weitere Metadaten / Zusatzfelder")},
      {QStringLiteral("Neuer Index"), QStringLiteral("Weitere Metadaten / Zusatzfelder")},  // unchanged
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.item.toStdString());
    const int index = combo->findText(c.item);
    ASSERT_GE(index, 0);
    combo->setCurrentIndex(index);
    // setCurrentIndex changes the selection but does not emit activated, which Qt reserves for a
    // choice by the user. The signal is sent by hand to run the code that sets the caption.
    emit combo->activated(index);
    EXPECT_EQ(Field(editor.DM->MemData(), "IndexName"), c.item);
    EXPECT_EQ(Field(editor.DM->MemData(), "InputDescription"), c.caption);
    EXPECT_EQ(editor.Form->DBTextEdit4()->text(), c.caption);
  }
}

TEST(EditorSigning, PfxAndStoreSigningExcludeEachOther) {
  struct TCase {
    const char* name;
    bool pfxFirst;
    QString message;
  };
  const TCase cases[] = {
      {"store ticked, then PFX", false, cMsgDisableStoreFirst},
      {"PFX ticked, then store", true, cMsgDisablePfxFirst},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEditor editor;
    editor.Show();
    // The two boxes swap roles between the cases. The first is ticked without any message; the
    // second must be refused, named in a message and unticked again, so that at most one way of
    // signing is active.
    QCheckBox* first = c.pfxFirst ? editor.Form->UsePFXDBCheckBox() : editor.Form->UseSignAppCheckBox();
    QCheckBox* second = c.pfxFirst ? editor.Form->UseSignAppCheckBox() : editor.Form->UsePFXDBCheckBox();
    first->click();
    EXPECT_TRUE(editor.Prompt->Messages.empty());
    second->click();
    EXPECT_EQ(editor.Prompt->MessageTexts(), QStringList{c.message});
    EXPECT_TRUE(first->isChecked());
    EXPECT_FALSE(second->isChecked());
    TMemData& config = editor.DM->MemDataConfig();
    config.CheckBrowseMode();
    // The fields are checked besides the boxes, because a refused tick that only reset its display
    // could still have reached the row. Exactly one of the two fields is true, the one ticked
    // first.
    EXPECT_EQ(config.FieldByName(QStringLiteral("CertUsePFX"))->AsBoolean(), c.pfxFirst);
    EXPECT_EQ(config.FieldByName(QStringLiteral("CertUseCertStore"))->AsBoolean(), !c.pfxFirst);
  }
}

TEST(EditorInputs, InputsTheDataFilesCannotHoldAreRefusedWithAHint) {
  TEditor editor;
  editor.Show();
  editor.Form->acNew()->trigger();
  // Typed characters outside the code page.
  editor.Form->DBTextIn()->clear();
  // The input is "a", Greek capital omega, "b" and the euro sign. Only omega is dropped and the
  // rest stays, so a refused character does not cost the text around it.
  TypeText(editor.Form->DBTextIn(), QStringLiteral("a\u03A9b\u20AC"));
  EXPECT_EQ(editor.Form->DBTextIn()->text(), QStringLiteral("ab\u20AC"));
  EXPECT_EQ(Field(editor.DM->MemData(), "Textin"), QStringLiteral("ab\u20AC"));
  // More characters than the field holds (IndexName: 50).
  QLineEdit* indexName = editor.Form->DBComboBox1()->lineEdit();
  indexName->clear();
  // Of 55 typed characters the first 50 stay and the other 5 are refused. The hint must tell the
  // user about it, since the text would otherwise just stop growing.
  TypeText(indexName, QString(55, QLatin1Char('x')));
  EXPECT_EQ(indexName->text().size(), 50);
  EXPECT_FALSE(editor.Form->HintText().isEmpty());
  // A memo.
  QPlainTextEdit* header = editor.Form->HeaderDBMemo();
  header->setPlainText(QStringLiteral("Kopf"));
  header->moveCursor(QTextCursor::End);
  // insertPlainText enters text without key presses, as pasting does, so the check cannot rest on
  // key events alone. The memo goes back to "Kopf" and the hint names the refused character.
  header->insertPlainText(QStringLiteral("\u4E2D"));
  EXPECT_EQ(header->toPlainText(), QStringLiteral("Kopf"));
  EXPECT_TRUE(editor.Form->HintText().contains(QStringLiteral("\u4E2D")));
  EXPECT_EQ(Field(editor.DM->MemDataConfig(), "Header"), QStringLiteral("Kopf"));
  // A folder chosen in the dialog.
  editor.Prompt->Directory = QStringLiteral("/daten/\u0416/");
  // A path is taken whole or not at all: dropping one letter would name a different folder. The
  // field therefore stays empty here, while the valid path below is stored without its trailing
  // slash.
  editor.Form->acSelectScanDirExecute();
  EXPECT_EQ(Field(editor.DM->MemDataConfig(), "SourcePath"), QString());
  editor.Prompt->Directory = QStringLiteral("/daten/scans/");
  editor.Form->acSelectScanDirExecute();
  EXPECT_EQ(Field(editor.DM->MemDataConfig(), "SourcePath"), QStringLiteral("/daten/scans"));
  // A placeholder that no longer fits: nothing is inserted.
  QLineEdit* out = editor.Form->DBTextEditOut();
  out->setText(QString(120, QLatin1Char('o')));
  out->setCursorPosition(120);
  // The text already has 120 characters, so the placeholder has no room. It must not be cut to fit
  // either, because half a placeholder would be stored as ordinary text; the length stays 120.
  editor.Form->InsertPlaceholder(TOrvoConfigMainFm::tagTextOut, 14);
  EXPECT_EQ(out->text().size(), 120);
}

TEST(EditorCertPass, ThePasswordIsNeverShownOrStoredInTheClear) {
  TempDir keys;
  UseNewKeyFile(QString::fromStdString((keys / "site.key").string()));
  const QString password = QStringLiteral("Geheim-Passwort-4711");
  {
    TEditor editor;
    editor.Show();
    QLineEdit* pass = editor.Form->CertPassEdit();
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
    TypeText(pass, password);
    // The test does not move the focus, so editingFinished is sent by hand. This signal makes the
    // editor take over the password: it stores the protected form and empties the input.
    emit pass->editingFinished();
    EXPECT_TRUE(pass->text().isEmpty());
    const QString stored = Field(editor.DM->MemDataConfig(), "CertPass");
    EXPECT_TRUE(IsProtectedCertPass(stored)) << stored.toStdString();
    editor.Form->acClose()->trigger();
    EXPECT_FALSE(ReadAll(editor.ConfigFile()).contains(password.toUtf8()));

    // A separate data module loads the saved folder, so the password is recovered from the file
    // and the key and not from anything the editor still holds in memory.
    TDM reader(QStringList{QStringLiteral("Folivex"), editor.Folder()});
    ASSERT_TRUE(reader.LoadDataFromFile(QString()));
    TCertSecret secret;
    QString error;
    ASSERT_TRUE(reader.GetCertPass(secret, error)) << error.toStdString();
    EXPECT_EQ(secret.Bytes(), password.toUtf8());
  }
  // Without any key file the editor offers a key for this user. Declined:
  // the password is refused and nothing is stored.
  UseNoKeyFile();
  // A key at the default site path would still be found after UseNoKeyFile, and the offer to
  // create a user key would never appear. The rest of the test is then skipped.
  if (!CertPassKeyMissing()) GTEST_SKIP() << "this machine has a site key at " << cDefaultCertPassKeyFile.toStdString();
  TEditor editor;
  editor.Show();
  // No answer is queued here, and the prompt then counts as declined. That gives one question and
  // one message, and not even an empty settings row is created.
  TypeText(editor.Form->CertPassEdit(), password);
  emit editor.Form->CertPassEdit()->editingFinished();
  ASSERT_EQ(editor.Prompt->Questions.size(), 1);
  EXPECT_TRUE(editor.Prompt->Questions[0].contains(QStringLiteral("nur von Ihnen auf diesem Rechner gelesen")))
      << editor.Prompt->Questions[0].toStdString();
  ASSERT_EQ(editor.Prompt->Messages.size(), 1u);
  EXPECT_EQ(editor.DM->MemDataConfig().RecordCount(), 0);
  EXPECT_TRUE(editor.Form->CertPassEdit()->text().isEmpty());

  // Accepted: a key of 32 random bytes, mode 0600, in the user's
  // configuration folder, named in this user's setting; the password is
  // protected with it and the typed text is gone.
  editor.Prompt->Answers.push_back(TPromptAnswer::Yes);
  TypeText(editor.Form->CertPassEdit(), password);
  emit editor.Form->CertPassEdit()->editingFinished();
  const QString keyFile = UserCertPassKeyFile();
  EXPECT_EQ(CertPassKeyFile(), keyFile);
  EXPECT_EQ(QFileInfo(keyFile).size(), 32);
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(keyFile).constData(), &st), 0);
  // The mask 07777 also covers the set-user, set-group and sticky bits, so the mode must be
  // exactly 0600 and not merely include it.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(IsProtectedCertPass(Field(editor.DM->MemDataConfig(), "CertPass")));
  EXPECT_TRUE(editor.Form->CertPassEdit()->text().isEmpty());
  TCertSecret secret;
  QString error;
  ASSERT_TRUE(editor.DM->GetCertPass(secret, error)) << error.toStdString();
  EXPECT_EQ(secret.Bytes(), password.toUtf8());
  // Both steps are needed: the key file is deleted, and the setting that names it is reset. Later
  // tests that expect a missing key would otherwise find this one or a path to nothing.
  QFile::remove(keyFile);
  UseNoKeyFile();
}

// "Beenden" when the pair cannot be saved: for each way it fails, both
// files stay byte for byte as they were, the editor stays open with its
// edits and says what failed; once the cause is gone, "Beenden" saves.
TEST(EditorSave, FailedSaveChangesNeitherFileAndKeepsTheEdits) {
  using savefailures::TKind;
  for (const TKind kind : {TKind::FolderNotWritable, TKind::ConfigIsAFolder, TKind::KeyFileUnsafe, TKind::SizeLimit,
                           TKind::SmallTmpfs}) {
    SCOPED_TRACE(savefailures::Name(kind));
    TempDir root;
    const QString folder = QString::fromStdString((root / "data").string());
    QDir().mkpath(folder);
    // The key file lies beside the data folder and not in it, so the folder holds nothing but the
    // pair under test.
    const QString keyFile = QString::fromStdString((root / "site.key").string());
    UseNewKeyFile(keyFile);
    std::map<QString, QByteArray> files;
    {
      // A pair written by an earlier session, with a plain password in it.
      TDM writer(QStringList{QStringLiteral("OrvoConfig"), folder});
      // A data module starts with read-only tables. Both must be released before rows can be added
      // without a form.
      writer.MemData().SetReadOnly(false);
      AppendAttribute(writer.MemData(), {.IndexName = "Alt", .Textout = "{Eingabe}", .Use = true});
      TMemData& config = writer.MemDataConfig();
      config.SetReadOnly(false);
      config.Append();
      config.FieldByName("Header")->SetAsString("Kopf");
      config.FieldByName("CertPass")->SetAsString("alt-geheim");
      config.Post();
      // The same bytes go to disk and stay in the map. They are the reference for the byte
      // comparison after the failed save, and Arrange receives them too.
      files["Data.orvo"] = writer.MemData().SaveToBytes();
      files["Config.orvo"] = config.SaveToBytes();
      for (const auto& [name, data] : files) WriteAll(folder + "/" + name, data);
    }
    TEditor editor(folder);
    editor.Show();
    editor.Form->DBTextIn()->setFocus();
    editor.Form->HeaderDBMemo()->setPlainText(QStringLiteral("Neuer Kopf"));
    // Enough new rows that the data file no longer fits a full disk.
    editor.DM->MemData().DisableControls();
    for (int i = 0; i < 800; ++i)
      AppendAttribute(editor.DM->MemData(), {.IndexName = QStringLiteral("Neu %1").arg(i),
                                             .Textin = QString(120, QLatin1Char('t')), .Textout = "{Eingabe}",
                                             .Use = true});
    editor.DM->MemData().EnableControls();

    savefailures::TSituation situation;
    std::string skip;
    // The obstacle is set up only now, after the editor has loaded the intact pair. If this
    // machine cannot produce it, only this kind is skipped: GTEST_SKIP would leave the whole test,
    // so the note is printed in a similar style and the loop goes on.
    if (!situation.Arrange(kind, folder, files, keyFile, skip)) {
      std::cout << "[ SKIPPED  ] " << savefailures::Name(kind) << ": " << skip << "\n";
      continue;
    }
    // Messages from loading or editing are dropped, so the count of 1 below belongs to this save
    // alone.
    editor.Prompt->Messages.clear();
    editor.Form->acClose()->trigger();
    // Restore runs before the checks, since an ASSERT leaves the test at once and the files must
    // be readable again for the comparison.
    situation.Restore();
    ASSERT_EQ(editor.Prompt->Messages.size(), 1u);
    EXPECT_TRUE(editor.Prompt->Messages[0].Text.contains(QStringLiteral("beide Dateien sind unverändert")))
        << editor.Prompt->Messages[0].Text.toStdString();
    EXPECT_EQ(ReadAll(folder + "/Data.orvo"), files.at("Data.orvo"));
    // For this kind Config.orvo is a folder, so there is no file content to compare.
    if (kind != TKind::ConfigIsAFolder) {
      EXPECT_EQ(ReadAll(folder + "/Config.orvo"), files.at("Config.orvo"));
    }
    EXPECT_TRUE(editor.DM->MemData().Active());
    EXPECT_EQ(Field(editor.DM->MemDataConfig(), "Header"), QStringLiteral("Neuer Kopf"));
    // One row from the earlier session plus the 800 appended ones make 801. The failed save may
    // not have dropped any of them.
    EXPECT_EQ(editor.DM->MemData().RecordCount(), 801);
    EXPECT_TRUE(editor.Form->Modified());

    if (kind == TKind::SmallTmpfs) continue;
    // Here the folder standing in for Config.orvo has to go before the retry, so that a file of
    // that name can be written. The retry uses the same editor without entering anything again,
    // and must save all 801 rows silently.
    if (kind == TKind::ConfigIsAFolder) QDir(folder + "/Config.orvo").removeRecursively();
    editor.Prompt->Messages.clear();
    editor.Form->acClose()->trigger();
    EXPECT_TRUE(editor.Prompt->Messages.empty()) << editor.Prompt->MessageTexts().join('\n').toStdString();
    std::vector<TAttributeRow> rows;
    int configRows = 0;
    ASSERT_TRUE(ReadBack(folder, rows, configRows));
    EXPECT_EQ(rows.size(), 801u);
  }
  UseNoKeyFile();
}

// An older plain password and no key anywhere: "Beenden" keeps it as it was
// and says so once.
TEST(EditorSave, PlainPasswordWithoutKeyIsKeptAndToldOnce) {
  UseNoKeyFile();
  if (!CertPassKeyMissing()) GTEST_SKIP() << "this machine has a site key at " << cDefaultCertPassKeyFile.toStdString();
  TempDir root;
  const QString folder = QString::fromStdString(root.Path().string());
  {
    TDM writer(QStringList{QStringLiteral("OrvoConfig"), folder});
    writer.MemData().SetReadOnly(false);
    AppendAttribute(writer.MemData(), {.IndexName = "Alt", .Textout = "{Eingabe}", .Use = true});
    TMemData& config = writer.MemDataConfig();
    config.SetReadOnly(false);
    config.Append();
    config.FieldByName("CertPass")->SetAsString("alt-geheim");
    config.Post();
    WriteAll(folder + "/Data.orvo", writer.MemData().SaveToBytes());
    WriteAll(folder + "/Config.orvo", config.SaveToBytes());
  }
  TEditor editor(folder);
  editor.Show();
  editor.Prompt->Messages.clear();
  // The second save finds the files of the first and asks before replacing them. The queued "Yes"
  // answers let it run through, so that the number of warnings can be compared over two complete
  // saves.
  editor.Prompt->Answers = {TPromptAnswer::Yes, TPromptAnswer::Yes};
  const QString other = QString::fromStdString((root / "copy").string());
  QDir().mkpath(other);
  ASSERT_TRUE(editor.Form->SaveTablesAs(other + "/Config.orvo"));
  ASSERT_TRUE(editor.Form->SaveTablesAs(other + "/Config.orvo"));
  // Two successful saves but a single message: the warning belongs to the editor session and not
  // to each save. It is a warning and not an error, as saving went ahead.
  ASSERT_EQ(editor.Prompt->Messages.size(), 1u) << editor.Prompt->MessageTexts().join('\n').toStdString();
  EXPECT_EQ(editor.Prompt->Messages[0].Kind, TMessageKind::Warning);
  EXPECT_EQ(Field(editor.DM->MemDataConfig(), "CertPass"), QStringLiteral("alt-geheim"));
}

TEST(EditorActions, HelpOpensTheHelpPageAndTheUpdateCheckIsOffered) {
  TEditor editor;
  editor.Show();
  EXPECT_TRUE(editor.Form->acUpdateCheck()->isEnabled());
  EXPECT_EQ(editor.Form->acUpdateCheck()->text(), QStringLiteral("Prüfe auf Update"));
  editor.Form->acHilfe()->trigger();
  ASSERT_EQ(editor.Prompt->OpenedUrls.size(), 1u);
  EXPECT_EQ(editor.Prompt->OpenedUrls[0], QUrl(cHelpUrl));
  EXPECT_TRUE(editor.Prompt->Messages.empty());
  // This makes the prompt report that the page could not be opened. The first call showed no
  // message, so the one text expected below comes from this failure alone.
  editor.Prompt->OpenUrlResult = false;
  editor.Form->acHilfe()->trigger();
  EXPECT_EQ(editor.Prompt->MessageTexts(), QStringList{cMsgShellExecuteError.arg(0)});
}

TEST(EditorBindings, EachKindOfEditorWritesItsFieldAndSavedValuesComeBack) {
  TempDir dir;
  const QString folder = QString::fromStdString(dir.Path().string());
  {
    TEditor editor(folder);
    editor.Show();
    auto* xml = qobject_cast<QCheckBox*>(editor.Form->EditorOf(QStringLiteral("Settings.TVFormat")));
    auto* hours = qobject_cast<QSpinBox*>(editor.Form->EditorOf(QStringLiteral("Settings.MaxHours")));
    auto* verify = qobject_cast<QPlainTextEdit*>(editor.Form->EditorOf(QStringLiteral("Settings.VerifyMsg")));
    auto* standort = qobject_cast<QLineEdit*>(editor.Form->EditorOf(QStringLiteral("Settings.CertLocation")));
    // EditorOf finds an editor by table and field name, and qobject_cast gives null if the widget
    // is of another kind. This check thus also fixes which kind of editor each field has, before
    // any pointer is used.
    ASSERT_TRUE(xml && hours && verify && standort);
    xml->click();
    hours->setValue(48);
    verify->setPlainText(QStringLiteral("Zu alt.\nBitte neu scannen."));
    TypeText(standort, QStringLiteral("Köln"));
    TMemData& config = editor.DM->MemDataConfig();
    config.CheckBrowseMode();
    // The check box is bound to an integer field: ticked is stored as 1 and unticked as 0.
    EXPECT_EQ(config.FieldByName(QStringLiteral("TVFormat"))->AsInteger(), 1);
    EXPECT_EQ(config.FieldByName(QStringLiteral("MaxHours"))->AsInteger(), 48);
    // Memo lines are stored with CR LF, as the check program reads them.
    EXPECT_EQ(config.FieldByName(QStringLiteral("VerifyMsg"))->AsString(),
              QStringLiteral("Zu alt.\r\nBitte neu scannen."));
    // Both editors of CertLocation show the same value.
    int shown = 0;
    for (QLineEdit* e : editor.Form->findChildren<QLineEdit*>())
      if (e->property("boundField").toString() == QStringLiteral("Settings.CertLocation")) {
        EXPECT_EQ(e->text(), QStringLiteral("Köln"));
        ++shown;
      }
    // The count keeps the loop from passing without a match, for instance if the property were
    // renamed. Text typed into one of the two editors must have reached the other.
    EXPECT_EQ(shown, 2);
    xml->click();
    EXPECT_EQ(config.FieldByName(QStringLiteral("TVFormat"))->AsInteger(), 0);
    // This click ticks the box again, so the saved value is 1. The second editor can then tell a
    // loaded value from an unticked default.
    xml->click();
    editor.Form->acClose()->trigger();
  }
  TEditor again(folder);
  again.Show();
  auto* xml = qobject_cast<QCheckBox*>(again.Form->EditorOf(QStringLiteral("Settings.TVFormat")));
  auto* verify = qobject_cast<QPlainTextEdit*>(again.Form->EditorOf(QStringLiteral("Settings.VerifyMsg")));
  EXPECT_TRUE(xml->isChecked());
  EXPECT_EQ(verify->toPlainText(), QStringLiteral("Zu alt.\nBitte neu scannen."));
  // Filling the bound editors on loading also changes their contents, including the line ends of
  // the memo. None of that may count as an edit, or closing would ask to save changes the user
  // never made.
  EXPECT_FALSE(again.Form->Modified());
}

// The attribute grid's row header marks the current row and numbers
// nothing; entering "Eingabe" by the keyboard does not select its text.
TEST(EditorGrid, RowIndicatorAndEingabeWithoutSelection) {
  TEditor editor;
  editor.Show();
  editor.Form->acNew()->trigger();
  editor.Form->acNew()->trigger();
  QTableView* grid = editor.Form->Grid();
  ASSERT_EQ(grid->model()->rowCount(), 2);
  // Going from 0 to 1 and back to 0 checks that the mark leaves the old row as well as appearing
  // in the new one. Each time one row has the mark and the other an empty header, where Qt would
  // by default show row numbers.
  for (const int current : {0, 1, 0}) {
    grid->setCurrentIndex(grid->model()->index(current, 1));
    for (int row = 0; row < 2; ++row)
      EXPECT_EQ(grid->model()->headerData(row, Qt::Vertical).toString(),
                row == current ? QStringLiteral("\u25B6") : QString())
          << current << " " << row;
  }

  QLineEdit* eingabe = editor.Form->DBTextIn();
  eingabe->setText(QStringLiteral("Vorbelegt"));
  editor.Form->activateWindow();
  // A QLineEdit normally selects its whole text when it gains focus by Tab, and the next key would
  // then replace "Vorbelegt". The event is sent directly, so the check does not depend on whether
  // the headless window really becomes active.
  QFocusEvent tabIn(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(eingabe, &tabIn);
  EXPECT_FALSE(eingabe->hasSelectedText());
}

/*
 * Lets tests drive the configuration editor with nobody at the dialogs: a scripted prompt replaces
 * message boxes and file dialogs, and an editor object sets the data module, main window and test
 * dialog over one data folder. A test queues answers, acts on the windows, then checks the
 * recorded messages and questions or reads the files back through a second data module. The table
 * helpers turn records into plain structs and back, so that whole tables can be compared with ==.
 */
#include "tests/orvoconfig/orvoconfig_fixture.h"

#include "app/data/cert_pass.h"
#include "app/data/client_routines.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <ostream>

namespace orvotest {

void TRecordingPrompt::ShowMessage(QWidget*, const QString& text, orvo::TMessageKind kind) {
  Messages.push_back({text, kind});
}

// Answers are used up from the front, and an empty queue means No. With one answer queued, the
// first question gets it and the second gets No; both texts end up in Questions.
orvo::TPromptAnswer TRecordingPrompt::Ask(QWidget*, const QString& text, bool) {
  Questions << text;
  if (Answers.empty()) return orvo::TPromptAnswer::No;
  const orvo::TPromptAnswer answer = Answers.front();
  Answers.pop_front();
  return answer;
}

QStringList TRecordingPrompt::MessageTexts() const {
  QStringList texts;
  for (const TMessage& m : Messages) texts << m.Text;
  return texts;
}

// Built in order of dependence: the window and the dialog hold on to the data module, and the
// dialog takes the window as its parent. SetTestpage passes a plain pointer, so ownership stays
// here.
TEditor::TEditor(const QString& folder) : Prompt(std::make_shared<TRecordingPrompt>()) {
  if (folder.isEmpty()) {
    FTemp = std::make_unique<TempDir>();
    FFolder = QString::fromStdString(FTemp->Path().string());
  } else {
    FFolder = folder;
  }
  DM = std::make_unique<orvo::TDM>(QStringList{QStringLiteral("OrvoConfig"), FFolder});
  Form = std::make_unique<orvo::TOrvoConfigMainFm>(*DM, Prompt);
  Testpage = std::make_unique<orvo::config::TTestpageFm>(*DM, Prompt, Form.get());
  Form->SetTestpage(Testpage.get());
}

// Takes things down in reverse order. The dialog goes before its parent window, which could
// otherwise delete it a second time, and the data module goes last because both refer to it.
TEditor::~TEditor() {
  Testpage.reset();
  // hide() sends no close event, so the window's close handling does not run during teardown.
  if (Form) Form->hide();
  Form.reset();
  DM.reset();
}

void TEditor::Show() { Form->show(); }

QString TEditor::DataFile() const { return QDir(FFolder).filePath(orvo::cDataFileName); }
QString TEditor::ConfigFile() const { return QDir(FFolder).filePath(orvo::cConfigFileName); }

std::vector<TAttributeRow> AttributeRows(orvo::TMemData& table) {
  std::vector<TAttributeRow> rows;
  table.CheckBrowseMode();
  auto s = [&table](const char* f) { return table.FieldByName(QString::fromLatin1(f))->AsString(); };
  auto b = [&table](const char* f) { return table.FieldByName(QString::fromLatin1(f))->AsBoolean(); };
  // The walk leaves the table's cursor at the end; a caller that needs a certain record must
  // position it again.
  for (table.First(); !table.Eof(); table.Next()) {
    TAttributeRow r;
    r.IndexName = s("IndexName");
    r.Textin = s("Textin");
    r.InputDescription = s("InputDescription");
    r.Textout = s("Textout");
    r.Values = s("Values");
    r.Documentation = s("Documentation");
    r.Required = b("Required");
    r.Show = b("Show");
    r.Use = b("Use");
    // The column is optional. Without it the struct keeps false, so such a table still compares
    // equal to rows that never set the flag.
    if (table.FindField(QStringLiteral("SystemIndex"))) r.SystemIndex = b("SystemIndex");
    r.Sort = table.FieldByName(QStringLiteral("Sort"))->AsInteger();
    rows.push_back(r);
  }
  return rows;
}

void AppendAttribute(orvo::TMemData& table, const TAttributeRow& row) {
  // The read-only state is lifted just for this append and put back as it was found.
  const bool readOnly = table.ReadOnly();
  table.SetReadOnly(false);
  table.Append();
  auto set = [&table](const char* f, const QVariant& v) { table.FieldByName(QString::fromLatin1(f))->SetValue(v); };
  set("IndexName", row.IndexName);
  set("Textin", row.Textin);
  set("InputDescription", row.InputDescription);
  set("Textout", row.Textout);
  set("Values", row.Values);
  set("Documentation", row.Documentation);
  set("Required", row.Required);
  set("Show", row.Show);
  set("Use", row.Use);
  if (table.FindField(QStringLiteral("SystemIndex"))) set("SystemIndex", row.SystemIndex);
  set("Sort", row.Sort);
  table.Post();
  table.SetReadOnly(readOnly);
}

// Loads through a fresh data module, so the rows come from the files and not from the editor's
// memory. On failure both outputs keep their old values.
bool ReadBack(const QString& folder, std::vector<TAttributeRow>& rows, int& configRows) {
  orvo::TDM reader(QStringList{QStringLiteral("Folivex"), folder});
  QString error;
  if (!reader.LoadDataFromFile(QString(), error)) {
    ADD_FAILURE() << error.toStdString();
    return false;
  }
  rows = AttributeRows(reader.MemData());
  configRows = reader.MemDataConfig().RecordCount();
  return true;
}

void TypeText(QWidget* widget, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A character outside the basic plane is two UTF-16 units and must travel in one event. In
    // "a😀b", four units, the loop sends three presses, of lengths 1, 2 and 1.
    const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString ch = text.mid(i, units);
    // The key code is Key_A for every character; only the event's text differs. This suits widgets
    // that insert text, not handlers that look at the key code.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, ch);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, ch);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
    i += units - 1;
  }
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  // A file that cannot be opened gives the same empty array as an empty file.
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(data);
}

void UseNewKeyFile(const QString& path) {
  QByteArray key(32, '\0');
  for (auto& c : key) c = char(QRandomGenerator::global()->bounded(256));
  // The 32 random bytes become 64 hex digits and a line end, 65 bytes in the file.
  WriteAll(path, key.toHex() + "\n");
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  orvo::RegWriteString(orvo::cRegKeyCertPass, orvo::cCertPassKeyFileValue, path);
}

void UseNoKeyFile() {
  // The setting is kept but names a path that should not exist, which tests a missing key file and
  // not a missing setting.
  orvo::RegWriteString(orvo::cRegKeyCertPass, orvo::cCertPassKeyFileValue, QStringLiteral("/nonexistent/orvo.key"));
}

}  // namespace orvotest

void PrintTo(const orvotest::TAttributeRow& r, std::ostream* os) {
  *os << "{" << r.IndexName.toStdString() << " | " << r.Textin.toStdString() << " | "
      << r.InputDescription.toStdString() << " | " << r.Textout.toStdString() << " | sort " << r.Sort << "}";
}

// The editor's test dialog "Eingabe Test" over a private copy of the
// attribute table.
#include "tests/orvoconfig/orvoconfig_fixture.h"

#include "app/transfer_note.h"

#include <QAction>
#include <QBuffer>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using namespace orvo;
using namespace orvotest;

namespace {

// The attribute table's rows as the stream the editor hands to the dialog.
QByteArray StreamOf(TDM& dm, const std::vector<TAttributeRow>& rows) {
  // The rows go into the editor's own table and stay there, so a test can later compare that table
  // with what the dialog did.
  TMemData& table = dm.MemData();
  for (const TAttributeRow& r : rows) AppendAttribute(table, r);
  return table.SaveToBytes();
}

struct TRun {
  int shownRows = 0;               // attribute rows in the grid
  QStringList messages;            // what "Zeige Transfer Text" showed
  QString transferText;
};

// Opens the dialog on the rows, optionally types into a row's "Werte" and
// presses "Zeige Transfer Text".
TRun RunDialog(TEditor& editor, const QByteArray& stream, const QString& header, const QString& footer,
               std::function<void(config::TTestpageFm&)> act = nullptr) {
  TRun run;
  // Replaces the modal loop and must be in place before ShowEx. It refers to locals of this call,
  // so it serves this one opening and each further RunDialog sets its own.
  editor.Testpage->ModalRunner = [&](config::TTestpageFm& fm) {
    // Preview rows carry a record's help text and are not records, so they do not count.
    for (int row = 0; row < fm.GridModel()->rowCount(); ++row)
      if (!fm.GridModel()->IsPreviewRow(row)) ++run.shownRows;
    // The test's own action comes before the transfer text is made, so that typed values can reach
    // it.
    if (act) act(fm);
    fm.acViewOrvoText()->trigger();
    run.transferText = fm.LastTransferText();
    return 1;
  };
  // QBuffer needs an array it may point to for its whole life, hence the local copy. Each run
  // reads its copy from the start, so one stream can serve several openings.
  QByteArray bytes = stream;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  // The prompt collects messages over the editor's whole life; only those after this mark belong
  // to this run.
  const size_t before = editor.Prompt->Messages.size();
  EXPECT_EQ(editor.Testpage->ShowEx(buffer, header, footer), 1);
  for (size_t i = before; i < editor.Prompt->Messages.size(); ++i) run.messages << editor.Prompt->Messages[i].Text;
  return run;
}

}  // namespace

// Each case uses one row and a fresh editor. The warning, if due, comes before the transfer text
// and does not suppress it, so the expected message list holds one or two entries.
TEST(EditorTestDialog, WarningsLinesAndShownRowsFollowTheFlags) {
  struct TCase {
    const char* name;
    TAttributeRow row;
    int shownRows;
    bool warning;
    QString line;  // the row's line in the transfer text; empty: none
  };
  const QString host = QStringLiteral("testhost");
  // The last three flags are Required, Show and Use. Row B's two spaces count as blank for the
  // warning yet go unchanged into "B=  ". Row C shows that an unused row gives no grid row, line
  // or warning even when required and shown. Row D is hidden but used, so its line is still
  // written.
  const TCase cases[] = {
      {"required, preset expands to text", {QStringLiteral("A"), QStringLiteral("{Hostname}"), QStringLiteral("A"),
        QStringLiteral("Rechner: {Eingabe}"), {}, {}, true, true, true}, 1, false, QStringLiteral("Rechner: testhost")},
      {"required, blank, hidden", {QStringLiteral("B"), QStringLiteral("  "), QStringLiteral("B"),
        QStringLiteral("B={Eingabe}"), {}, {}, true, false, true}, 0, true, QStringLiteral("B=  ")},
      {"not used, shown", {QStringLiteral("C"), QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("C={Eingabe}"),
        {}, {}, true, true, false}, 0, false, QString()},
      {"used, hidden", {QStringLiteral("D"), QStringLiteral("d"), QStringLiteral("D"), QStringLiteral("D={Eingabe}"),
        {}, {}, false, false, true}, 0, false, QStringLiteral("D=d")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEditor editor;
    // A fixed host name makes "{Hostname}" expand to the same text on every machine.
    editor.DM->PlaceholderSources().ComputerName = [host] { return host; };
    const QByteArray stream = StreamOf(*editor.DM, {c.row});
    const TRun run = RunDialog(editor, stream, QStringLiteral("Kopf"), QStringLiteral("Fuß"));
    EXPECT_EQ(run.shownRows, c.shownRows);
    QStringList expectedLines{QStringLiteral("Kopf")};
    if (!c.line.isEmpty()) expectedLines << c.line;
    expectedLines << QStringLiteral("Fuß");
    // join() puts line ends only between the lines, so the last is added by hand. Row D gives
    // "Kopf\r\nD=d\r\nFuß\r\n".
    const QString expectedText = expectedLines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    EXPECT_EQ(run.transferText, expectedText);
    QStringList expectedMessages;
    if (c.warning) expectedMessages << cMsgInputsIncomplete;
    expectedMessages << expectedText;
    EXPECT_EQ(run.messages, expectedMessages);
  }
}

// Opens the dialog twice on the same stream: the first run changes a value, the second must start
// again from the stream's "Brief".
TEST(EditorTestDialog, TypedValuesGoIntoTheTextAndAreGoneOnTheNextOpening) {
  TEditor editor;
  const QByteArray stream = StreamOf(
      *editor.DM, {{QStringLiteral("Art"), QStringLiteral("Brief"), QStringLiteral("Dokumentart"),
                    QStringLiteral("Art: {Eingabe}"), QStringLiteral("Brief\r\nRechnung\r\nVertrag"),
                    QStringLiteral("Welche Art?"), true, true, true, true, 0},
                   {QStringLiteral("Zweite"), QStringLiteral("z"), QStringLiteral("Zweite"),
                    QStringLiteral("{Eingabe}"), QStringLiteral("eins"), {}, false, true, true}});
  const TRun typed = RunDialog(editor, stream, QString(), QString(), [](config::TTestpageFm& fm) {
    TTestpageGridModel* model = fm.GridModel();
    // Preview rows take up grid rows too, so a record number has to be mapped to its grid row.
    const int row = model->RowOfRecord(0);
    // A failed ASSERT leaves only this lambda; RunDialog still goes on to make the transfer text.
    ASSERT_GE(row, 0);
    // The choices of that row only: its three lines.
    TValuesComboBox combo;
    fm.GridDBTvTextinPropertiesInitPopup(&combo, row);
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(1), QStringLiteral("Rechnung"));
    // A new combo box, so its single entry "eins" cannot be mixed with the three filled in above.
    TValuesComboBox other;
    fm.GridDBTvTextinPropertiesInitPopup(&other, model->RowOfRecord(1));
    EXPECT_EQ(other.count(), 1);
    // The help text is the preview line above the row.
    EXPECT_TRUE(model->IsPreviewRow(row - 1));
    EXPECT_TRUE(model->setData(model->index(row, TTestpageGridModel::colWerte), QStringLiteral("Vertrag")));
  });
  EXPECT_TRUE(typed.transferText.contains(QStringLiteral("Art: Vertrag")));
  // The editor's table keeps its own value, and SystemIndex reached no field.
  TMemData& table = editor.DM->MemData();
  table.First();
  // "Vertrag" was typed in the dialog, but the editor's record still says "Brief": the dialog
  // works on a table of its own.
  EXPECT_EQ(table.FieldByName(QStringLiteral("Textin"))->AsString(), QStringLiteral("Brief"));
  // The first row was streamed with SystemIndex set, and the dialog's table still has no such
  // field.
  EXPECT_EQ(editor.Testpage->TmpMemData().FindField(QStringLiteral("SystemIndex")), nullptr);

  const TRun again = RunDialog(editor, stream, QString(), QString());
  EXPECT_TRUE(again.transferText.contains(QStringLiteral("Art: Brief")));
  // The dialog's table is closed again once ShowEx has returned.
  EXPECT_FALSE(editor.Testpage->TmpMemData().Active());
}

TEST(EditorTestDialog, AnEmptyTableGivesHeaderAndFooterOnly) {
  TEditor editor;
  const QByteArray stream = StreamOf(*editor.DM, {});
  const TRun run = RunDialog(editor, stream, QStringLiteral("Zeile 1\nZeile 2"), QStringLiteral("Ende"));
  EXPECT_EQ(run.shownRows, 0);
  // One line end, CR LF, for every line, those of header and footer too.
  EXPECT_EQ(run.transferText, QStringLiteral("Zeile 1\r\nZeile 2\r\nEnde\r\n"));
  // With no rows nothing can be incomplete, so the text is the only message.
  EXPECT_EQ(run.messages, QStringList{run.transferText});
}

// Goes through the window's own action instead of calling ShowEx, which checks that header and
// footer are taken from the memos as they stand, without saving first.
TEST(EditorTestDialog, TheMenuActionShowsTheCurrentTableWithTheShownHeaderAndFooter) {
  TEditor editor;
  editor.Show();
  editor.Form->acNew()->trigger();
  editor.Form->HeaderDBMemo()->setPlainText(QStringLiteral("Kopf {Eingabe}"));
  editor.Form->FooterDBMemo()->setPlainText(QStringLiteral("Fuß"));
  QString text;
  // Stands in for the modal loop, so the checks inside run while the action is being triggered.
  editor.Testpage->ModalRunner = [&](config::TTestpageFm& fm) {
    EXPECT_EQ(fm.HeaderStr(), QStringLiteral("Kopf {Eingabe}"));
    fm.acViewOrvoTextExecute();
    text = fm.LastTransferText();
    return 0;
  };
  editor.Form->acShow()->trigger();
  // Placeholders are expanded; "{Eingabe}" in the header has no input.
  EXPECT_EQ(text, QStringLiteral("Kopf {Eingabe}\r\nVorbelegt\r\nFuß\r\n"));
}

// The test dialog's row header shows the current row's indicator.
TEST(EditorTestDialog, RowIndicator) {
  TEditor editor;
  const QByteArray stream = StreamOf(*editor.DM, {{QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("A"),
                                                   QStringLiteral("{Eingabe}"), {}, {}, false, true, true},
                                                  {QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("B"),
                                                   QStringLiteral("{Eingabe}"), {}, {}, false, true, true}});
  // Neither row has help text, so there are no preview rows, and grid rows 0 and 1 are the two
  // records.
  RunDialog(editor, stream, QString(), QString(), [](config::TTestpageFm& fm) {
    TTestpageGridModel* model = fm.GridModel();
    ASSERT_EQ(model->rowCount(), 2);
    // Making the second row current must put the triangle in its header and leave the first row's
    // header empty.
    fm.Grid()->setCurrentIndex(model->index(1, TTestpageGridModel::colWerte));
    EXPECT_EQ(model->headerData(1, Qt::Vertical).toString(), QStringLiteral("\u25B6"));
    EXPECT_EQ(model->headerData(0, Qt::Vertical).toString(), QString());
  });
}

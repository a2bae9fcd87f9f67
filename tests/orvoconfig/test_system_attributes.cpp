// The predefined scan-protocol attributes through the editor's action.
#include "tests/orvoconfig/orvoconfig_fixture.h"

#include "config-editor/system_attributes.h"

#include <QAction>

#include <gtest/gtest.h>

using namespace orvo;
using namespace orvotest;

namespace {

// Compares with case, so "tarvl-scanner" and "Tarvl-Scanner" are counted apart; a result of 1
// rules out both a lost row and a doubled one.
int CountIndexName(const std::vector<TAttributeRow>& rows, const QString& name) {
  int n = 0;
  for (const TAttributeRow& r : rows) n += r.IndexName == name;
  return n;
}

}  // namespace

TEST(TarnovelAttributes, AddedOnceWithTheirValuesAndUmlautsSurviveSaveAndLoad) {
  TEditor editor;
  editor.Show();
  // One answer for each of the two runs of the action below.
  editor.Prompt->Answers = {TPromptAnswer::Yes, TPromptAnswer::Yes};
  editor.Form->acAddTarnovelAttributes()->trigger();
  ASSERT_EQ(editor.Prompt->Questions.size(), 1);
  EXPECT_EQ(editor.Prompt->Questions[0], cMsgAddTarnovelAttributes);
  std::vector<TAttributeRow> rows = AttributeRows(editor.DM->MemData());
  ASSERT_EQ(rows.size(), 18u);
  for (size_t i = 0; i < rows.size(); ++i) {
    // The rows are compared by position, so the action has to append them in the order of the
    // TarnovelAttributes() table.
    const TSystemAttribute& a = TarnovelAttributes()[i];
    // The fourth value is derived from the caption: a caption "X" must give "X: {Eingabe}".
    const TAttributeRow expected{a.IndexName, QString(), a.Caption, a.Caption + QStringLiteral(": {Eingabe}"),
                                 QString(), a.Description, false, true, true, true, 0};
    EXPECT_EQ(rows[i], expected);
  }

  // An edited row stays as the user left it on the second run.
  TMemData& table = editor.DM->MemData();
  // Locate puts the cursor on the row that Edit then changes; if it fails, the test stops here
  // rather than edit some other row.
  ASSERT_TRUE(table.Locate(QStringLiteral("IndexName"), QStringLiteral("Tarvl-Scanner")));
  table.Edit();
  table.FieldByName(QStringLiteral("InputDescription"))->SetAsString(QStringLiteral("Gerät"));
  table.FieldByName(QStringLiteral("Use"))->SetAsBoolean(false);
  table.Post();
  editor.Form->acAddTarnovelAttributes()->trigger();
  const std::vector<TAttributeRow> second = AttributeRows(table);
  EXPECT_EQ(second.size(), 18u);
  // Located again, because the second run and the reading of the rows may have moved the cursor.
  ASSERT_TRUE(table.Locate(QStringLiteral("IndexName"), QStringLiteral("Tarvl-Scanner")));
  EXPECT_EQ(table.FieldByName(QStringLiteral("InputDescription"))->AsString(), QStringLiteral("Gerät"));
  EXPECT_FALSE(table.FieldByName(QStringLiteral("Use"))->AsBoolean());

  // The test never saves by itself: closing the editor has to write the table before ReadBack
  // opens the folder.
  editor.Form->acClose()->trigger();
  std::vector<TAttributeRow> read;
  int configRows = 0;
  ASSERT_TRUE(ReadBack(editor.Folder(), read, configRows));
  // `second` holds the edited row too, so this also covers the umlaut in "Gerät" and the cleared
  // Use flag.
  EXPECT_EQ(read, second);
  EXPECT_EQ(CountIndexName(read, QStringLiteral("Tarvl-Scandurchlaeufe")), 1);
  bool found = false;
  for (const TAttributeRow& r : read)
    if (r.IndexName == QStringLiteral("Tarvl-GescanntSeiten")) {
      found = true;
      EXPECT_EQ(r.Documentation,
                QStringLiteral("Alle erfassten Seiten der Scansitzung, einschließlich später entfernter Leerseiten."));
    }
  EXPECT_TRUE(found);
}

TEST(TarnovelAttributes, PresenceIsAnExactMatchOfTheIndexName) {
  TEditor editor;
  editor.Show();
  // Differs from a predefined name in case alone, so it must not stop "Tarvl-Scanner" from being
  // added; the next row matches exactly and must.
  AppendAttribute(editor.DM->MemData(), {QStringLiteral("tarvl-scanner"), QStringLiteral("x")});
  AppendAttribute(editor.DM->MemData(), {QStringLiteral("Tarvl-Scanquelle"), QStringLiteral("eigene")});
  editor.Prompt->Answers = {TPromptAnswer::Yes};
  editor.Form->acAddTarnovelAttributes()->trigger();
  const std::vector<TAttributeRow> rows = AttributeRows(editor.DM->MemData());
  // Two rows of the user's plus 18 predefined ones less the one already there.
  EXPECT_EQ(rows.size(), 2u + 17u);
  EXPECT_EQ(CountIndexName(rows, QStringLiteral("tarvl-scanner")), 1);
  EXPECT_EQ(CountIndexName(rows, QStringLiteral("Tarvl-Scanner")), 1);
  EXPECT_EQ(CountIndexName(rows, QStringLiteral("Tarvl-Scanquelle")), 1);
}

TEST(TarnovelAttributes, AnsweringNoChangesNothing) {
  TEditor editor;
  editor.Show();
  AppendAttribute(editor.DM->MemData(), {QStringLiteral("Akte")});
  // Set beforehand so that the checks at the end can tell whether a declined run touched the
  // table's state and not just its rows.
  editor.DM->MemData().SetReadOnly(true);
  editor.Prompt->Answers = {TPromptAnswer::No};
  editor.Form->acAddTarnovelAttributes()->trigger();
  EXPECT_EQ(editor.Prompt->Questions.size(), 1);
  EXPECT_EQ(editor.DM->MemData().RecordCount(), 1);
  EXPECT_TRUE(editor.DM->MemData().ReadOnly());
  EXPECT_FALSE(editor.DM->MemData().ControlsDisabled());
}

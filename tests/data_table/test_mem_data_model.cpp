// The Qt table model over the in-memory table, checked by Qt's own model
// tester while the table changes underneath it.

#include "app/data/mem_data_model.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace orvo;

// QCoreApplication keeps a reference to argc and the argv pointers, so all three are static and
// outlive this call. The instance is created once and left alive for later tests.
void EnsureApp() {
  static int argc = 1;
  static char name[] = "test_mem_data";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Opened by its constructor, so a model can attach at once. The test addresses columns by this
// order: 0 IndexName, 1 Required, 2 Sort.
struct ModelTable : TMemData {
  ModelTable() {
    AddField("IndexName", ftString, 10);
    AddField("Required", ftBoolean);
    AddField("Sort", ftShortint);
    Open();
  }
  void Add(const QString& name, int sort) {
    Append();
    FieldByName("IndexName")->SetAsString(name);
    FieldByName("Sort")->SetAsInteger(sort);
    Post();
  }
};

TEST(MemDataModel, FollowsTheTableAndEditsIt) {
  EnsureApp();
  ModelTable t;
  TMemDataModel model(&t);
  // Attached before the first record, so the tester follows every later change; Fatal ends the run
  // at the first inconsistency.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

  EXPECT_EQ(model.columnCount(), 3);  // RecId is hidden
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "IndexName");
  t.Add("b", 2);
  t.Add("a", 1);
  t.Add("c", 3);
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.data(model.index(1, 0)).toString(), "a");

  t.SetSortedFields("Sort");
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), "a");

  // Editing a cell posts it; the sort order moves the record.
  EXPECT_TRUE(model.setData(model.index(0, 2), 9));
  // The keys are now b 2, c 3, a 9, so the record edited in row 0 is found in row 2.
  EXPECT_EQ(model.data(model.index(2, 0)).toString(), "a");
  EXPECT_TRUE(model.setData(model.index(0, 1), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(model.data(model.index(0, 1), Qt::CheckStateRole).toInt(), Qt::Checked);
  // Cut to the field's size, as the table stores it.
  EXPECT_TRUE(model.setData(model.index(0, 0), QStringLiteral("abcdefghijklmnop")));
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), "abcdefghij");

  // Drops "a" with its 9 and keeps the renamed first record (2) and "c" (3). Deleting the first
  // then leaves "c" alone.
  t.SetOnFilterRecord([](TMemData& d, bool& accept) { accept = d.FieldByName("Sort")->AsInteger() < 5; });
  t.SetFiltered(true);
  EXPECT_EQ(model.rowCount(), 2);
  t.First();
  t.Delete();
  EXPECT_EQ(model.rowCount(), 1);

  t.SetReadOnly(true);
  EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
  EXPECT_FALSE(model.setData(model.index(0, 0), "x"));
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), "c");
  t.SetReadOnly(false);

  t.FieldByName("Sort")->SetRequired(true);
  // Here the table is writable again and only the field refuses the edit.
  t.FieldByName("IndexName")->SetReadOnly(true);
  EXPECT_FALSE(model.setData(model.index(0, 0), "x"));
  EXPECT_FALSE(model.setData(model.index(0, 2), QVariant()));  // required: refused, record unchanged
  EXPECT_EQ(model.LastError(), QStringLiteral("Feld 'Sort' muss einen Wert haben"));
  EXPECT_EQ(model.data(model.index(0, 2)).toInt(), 3);
  // The refused post must not leave the table in an open edit.
  EXPECT_EQ(t.State(), dsBrowse);

  t.Close();
  EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace

// The in-memory table's record protocol: navigation, editing, bookmarks,
// automatic numbers, filter, blobs, read-only, controls and errors; and a
// random sequence of operations checked against a plain list model.

#include "app/data/mem_data.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace orvo;

// These tests drive TMemData through its cursor: open, navigate, insert or edit, post or cancel,
// then read the fields back. Names() walks the visible records in order and puts the cursor back
// by bookmark, so a check of the contents does not disturb the position a test relies on. With no
// current record the bookmark is 0 and nothing is restored. The last test applies random
// operations to a table and to a plain vector, and compares the two after each step.
std::vector<QString> Names(TMemData& t) {
  std::vector<QString> names;
  const TBookmark keep = t.GetBookmark();
  for (t.First(); !t.Eof(); t.Next()) names.push_back(t.FieldByName("Name")->AsString());
  if (keep) t.GotoBookmark(keep);
  return names;
}

// Insert puts the new record before the current one, Append puts it last. Either way the posted
// record becomes current if the filter lets it through, so callers must position the cursor before
// asking for an insert.
void AddRecord(TMemData& t, const QString& name, bool insert = false) {
  insert ? t.Insert() : t.Append();
  t.FieldByName("Name")->SetAsString(name);
  t.Post();
}

// The fields are declared before Open. As the table is already open when the constructor returns,
// handlers a test attaches afterwards do not see this first opening.
struct NamedTable : TMemData {
  NamedTable() {
    AddField("Name", ftString, 20);
    AddField("Data", ftBlob);
    Open();
  }
};

TEST(MemDataTable, RecIdAndBookmarksFollowTheirRecords) {
  NamedTable t;
  AddRecord(t, "a");
  AddRecord(t, "b");
  AddRecord(t, "c");
  std::vector<int> ids;
  for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.RecIdField()->AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));

  // Insert before "b": RecId 4, in the middle.
  t.First();
  // The cursor now stands on "b", so the insert gives a, x, b, c: position 2, but RecId 4, because
  // ids follow creation and not position.
  t.Next();
  AddRecord(t, "x", true);
  EXPECT_EQ(t.RecIdField()->AsInteger(), 4);
  EXPECT_EQ(t.RecNo(), 2);
  EXPECT_EQ(Names(t), (std::vector<QString>{"a", "x", "b", "c"}));

  // The bookmarks are collected in table order, so index 1 is the inserted "x" and 0, 2 and 3 are
  // a, b and c.
  std::vector<std::pair<TBookmark, QString>> marks;
  for (t.First(); !t.Eof(); t.Next()) marks.emplace_back(t.GetBookmark(), t.FieldByName("Name")->AsString());
  for (const auto& [mark, name] : marks) {
    t.GotoBookmark(mark);
    EXPECT_EQ(t.FieldByName("Name")->AsString(), name);
  }
  // Delete the inserted record: the other bookmarks stay valid.
  t.GotoBookmark(marks[1].first);
  t.Delete();
  EXPECT_FALSE(t.BookmarkValid(marks[1].first));
  for (size_t i : {0u, 2u, 3u}) {
    ASSERT_TRUE(t.BookmarkValid(marks[i].first));
    t.GotoBookmark(marks[i].first);
    EXPECT_EQ(t.FieldByName("Name")->AsString(), marks[i].second);
  }
  // A try block instead of EXPECT_THROW, because the message is compared too. ADD_FAILURE catches
  // the case where nothing is thrown.
  try {
    t.GotoBookmark(marks[1].first);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Bookmark not found");
  }
  // 0 stands for no bookmark. It equals itself and sorts before a real one.
  EXPECT_EQ(t.CompareBookmarks(0, 0), 0);
  EXPECT_EQ(t.CompareBookmarks(0, marks[0].first), -1);
  EXPECT_EQ(t.CompareBookmarks(marks[0].first, 0), 1);
  EXPECT_EQ(t.CompareBookmarks(marks[2].first, marks[0].first), 1);
  EXPECT_EQ(t.CompareBookmarks(marks[0].first, marks[2].first), -1);
}

TEST(MemDataTable, AutoIncrementKeepsHigherValues) {
  TMemData t;
  t.AddField("No", ftAutoInc);
  t.Open();
  // Pairs of given and stored value. 10 is kept and null takes the next number, 11. 5 is not above
  // the last number, so it is replaced by 12, and null then gives 13. 20 is higher and is kept.
  const std::pair<QVariant, int> steps[] = {{10, 10}, {QVariant(), 11}, {5, 12}, {QVariant(), 13}, {20, 20}};
  for (const auto& [given, expected] : steps) {
    t.Append();
    t.FieldByName("No")->SetValue(given);
    t.Post();
    EXPECT_EQ(t.FieldByName("No")->AsInteger(), expected);
  }
}

TEST(MemDataTable, Filter) {
  NamedTable t;
  for (const char* n : {"a1", "b2", "a3"}) AddRecord(t, n);
  // The comma expression moves to the second record and yields its bookmark, all before any filter
  // is set.
  const TBookmark b2 = (t.First(), t.Next(), t.GetBookmark());

  t.SetOnFilterRecord([](TMemData&, bool& accept) { accept = false; });
  t.SetFiltered(true);
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_TRUE(t.Eof());
  // The record still exists, but a bookmark counts as valid only while its record is visible.
  EXPECT_FALSE(t.BookmarkValid(b2));
  // With no visible record, moving to position 1 raises no error and RecNo stays 0.
  t.SetRecNo(1);
  EXPECT_EQ(t.RecNo(), 0);

  // Filtering is still on, so the new handler takes effect at once, without another SetFiltered
  // call.
  t.SetOnFilterRecord([](TMemData& d, bool& accept) { accept = d.FieldByName("Name")->AsString().startsWith('a'); });
  EXPECT_EQ(Names(t), (std::vector<QString>{"a1", "a3"}));
  EXPECT_FALSE(t.BookmarkValid(b2));
  // Unlike the bookmark of a deleted record, which raises "Bookmark not found", one that is merely
  // filtered out is ignored without an error.
  t.GotoBookmark(b2);  // filtered out: the position stays
  EXPECT_EQ(t.FieldByName("Name")->AsString(), "a1");

  // A post that makes the record fail the filter hides it.
  t.Edit();
  t.FieldByName("Name")->SetAsString("b1");
  t.Post();
  EXPECT_EQ(Names(t), (std::vector<QString>{"a3"}));
  // A new record that passes joins the visible records; one that fails does not.
  AddRecord(t, "a4");
  AddRecord(t, "b5");
  EXPECT_EQ(Names(t), (std::vector<QString>{"a3", "a4"}));
  t.SetFiltered(false);
  // Hidden records kept their places in storage: the renamed "b1" is still first and "b5", never
  // visible under the filter, is last.
  EXPECT_EQ(Names(t), (std::vector<QString>{"b1", "b2", "a3", "a4", "b5"}));
}

TEST(MemDataTable, BlobsPostAndCancel) {
  NamedTable t;
  QByteArray data;
  // The cast keeps the low byte, so i = 37 gives 259 and is stored as 3. As 7 and 256 have no
  // common factor, the first 256 bytes already hold every byte value, zero included.
  for (int i = 0; i < 1000; ++i) data.append(char(i * 7));
  t.Append();
  t.FieldByName("Data")->SetAsBytes(data);
  t.Post();
  EXPECT_EQ(t.FieldByName("Data")->AsBytes(), data);
  t.Edit();
  t.FieldByName("Data")->SetAsBytes("other");
  // During the edit the field reads back the pending value; Cancel then returns to the posted
  // bytes.
  EXPECT_EQ(t.FieldByName("Data")->AsBytes(), "other");
  t.Cancel();
  EXPECT_EQ(t.FieldByName("Data")->AsBytes(), data);
  t.Edit();
  t.FieldByName("Data")->Clear();
  t.Post();
  EXPECT_TRUE(t.FieldByName("Data")->IsNull());
}

TEST(MemDataTable, MoveCurRecordTo) {
  NamedTable t;
  for (const char* n : {"1", "2", "3"}) AddRecord(t, n);
  t.First();
  const TBookmark b1 = t.GetBookmark();
  // The target is a position counted from 1. The record is taken out and the others close up, so
  // 1, 2, 3 becomes 2, 3, 1, and cursor and bookmark go along with it.
  t.MoveCurRecordTo(3);
  EXPECT_EQ(Names(t), (std::vector<QString>{"2", "3", "1"}));
  EXPECT_EQ(t.RecNo(), 3);
  t.GotoBookmark(b1);
  EXPECT_EQ(t.FieldByName("Name")->AsString(), "1");
  EXPECT_EQ(t.RecNo(), 3);
}

TEST(MemDataTable, StatesAndErrors) {
  // Each action must raise EDatabaseError with exactly this message; an action that returns
  // normally fails the test.
  struct Case {
    const char* name;
    std::function<void(TMemData&)> action;
    QString message;
  };
  const Case cases[] = {
      {"write while browsing", [](TMemData& t) { t.FieldByName("Name")->SetAsString("x"); },
       QStringLiteral("Datenmenge weder im Editier- noch im Einfügemodus")},
      {"write a read-only field",
       [](TMemData& t) {
         // A read-only field does not prevent Edit; the assignment is what raises the error.
         t.FieldByName("Name")->SetReadOnly(true);
         t.Edit();
         t.FieldByName("Name")->SetAsString("x");
       },
       QStringLiteral("Feld 'Name' kann nicht verändert werden")},
      {"unknown field", [](TMemData& t) { t.FieldByName("Nope"); },
       QStringLiteral("Das Feld 'Nope' wurde nicht gefunden")},
      {"required field",
       [](TMemData& t) {
         // The required check happens at Post, so Append with an empty Name is still accepted.
         t.FieldByName("Name")->SetRequired(true);
         t.Append();
         t.Post();
       },
       QStringLiteral("Feld 'Name' muss einen Wert haben")},
      {"locate on a blob", [](TMemData& t) { t.Locate("Data", "x"); },
       QStringLiteral("Der Typ von Feld 'Data' wird nicht unterstützt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new table for each case, since some actions leave a field read-only or required, or the
    // table in the middle of an edit.
    NamedTable t;
    AddRecord(t, "a");
    try {
      c.action(t);
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }

  TMemData bad;
  // AddField accepts the type; Open is what refuses it, and the table must then stay closed.
  bad.AddField("B", ftBytes);
  try {
    bad.Open();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Unsupported field type: B");
  }
  EXPECT_FALSE(bad.Active());
}

TEST(MemDataTable, ReadOnlyTableRefusesEditsButLoads) {
  NamedTable src;
  AddRecord(src, "a");
  const QByteArray data = src.SaveToBytes();

  NamedTable t;
  t.SetReadOnly(true);
  EXPECT_THROW(t.Append(), EDatabaseError);
  EXPECT_TRUE(t.LoadFromBytes(data).Complete);
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_THROW(t.Edit(), EDatabaseError);
  EXPECT_THROW(t.Delete(), EDatabaseError);
  // The refused calls must not leave the table half way into an edit or insert.
  EXPECT_EQ(t.State(), dsBrowse);
}

TEST(MemDataTable, EditOnEmptyTableAppendsAndCloseEmpties) {
  NamedTable t;
  t.Edit();
  // With no record to edit, Edit starts a new one, so the state is dsInsert and not dsEdit.
  EXPECT_EQ(t.State(), dsInsert);
  t.FieldByName("Name")->SetAsString("first");
  t.Post();
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_TRUE(t.SaveChanges());
  t.Close();
  EXPECT_EQ(t.RecordCount(), 0);
  t.Open();
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_TRUE(t.Bof());
  EXPECT_TRUE(t.Eof());
  AddRecord(t, "again");
  // Closing dropped the records and also restarted the RecId count at 1.
  EXPECT_EQ(t.RecIdField()->AsInteger(), 1);
}

TEST(MemDataTable, EventsAndControls) {
  NamedTable src;
  AddRecord(src, "a");
  AddRecord(src, "b");
  const QByteArray data = src.SaveToBytes();

  NamedTable t;
  int posts = 0, opens = 0, events = 0;
  t.BeforePost = [&](TMemData&) { ++posts; };
  t.AfterOpen = [&](TMemData&) { ++opens; };
  t.AddChangeListener([&](TDataEvent) { ++events; });
  t.LoadFromBytes(data);
  EXPECT_EQ(posts, 0);  // a load fires no post or open events
  EXPECT_EQ(opens, 0);
  EXPECT_EQ(events, 1);  // one refresh at the end
  t.DisableControls();
  // The count is reset after DisableControls, so it shows that the append and the move are silent
  // and that EnableControls sends a single event for both.
  events = 0;
  AddRecord(t, "c");
  t.First();
  EXPECT_EQ(events, 0);
  t.EnableControls();
  EXPECT_EQ(events, 1);
  EXPECT_EQ(posts, 1);
  // Navigation posts a pending edit.
  t.Edit();
  t.FieldByName("Name")->SetAsString("z");
  // Next posts the edit of the first record before it moves, which raises the post count from 1 to
  // 2.
  t.Next();
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(Names(t), (std::vector<QString>{"z", "b", "c"}));
}

TEST(MemDataTable, CancelInsertKeepsTheCursor) {
  NamedTable t;
  for (const char* n : {"a", "b", "c"}) AddRecord(t, n);
  t.First();
  t.Next();
  t.Insert();
  t.FieldByName("Name")->SetAsString("x");
  // Cancelling drops the new record and returns to "b", the record the insert was started from.
  t.Cancel();
  EXPECT_EQ(t.FieldByName("Name")->AsString(), "b");
  EXPECT_EQ(t.RecordCount(), 3);
}

// ---------------------------------------------------------------- reference model

TEST(MemDataTable, RandomOperationsMatchAListModel) {
  struct Rec {
    int value, recId;
    TBookmark mark;
  };
  // The fixed seed makes each run draw the same sequence, so the round and step in a failure
  // message can be reproduced.
  std::mt19937 rng(1234);
  for (int round = 0; round < 40; ++round) {
    TMemData t;
    t.AddField("V", ftInteger);
    t.Open();
    std::vector<Rec> all;  // storage order
    bool filtered = false;
    // Must stay the same rule as the table's filter handler below: with the filter on, multiples
    // of 3 are hidden.
    auto passes = [&](int v) { return !filtered || v % 3 != 0; };
    int cur = -1;  // visible position
    // Model of the numbering: RecIds and bookmarks both count up from 1 in each new table and are
    // not reused after a delete.
    int nextId = 1, nextMark = 1;
    // Returns indexes into the storage list, so vis[cur] translates a visible position into a
    // storage position.
    auto visible = [&] {
      std::vector<size_t> v;
      for (size_t i = 0; i < all.size(); ++i)
        if (passes(all[i].value)) v.push_back(i);
      return v;
    };
    t.SetOnFilterRecord([](TMemData& d, bool& accept) { accept = d.FieldByName("V")->AsInteger() % 3 != 0; });

    for (int step = 0; step < 200; ++step) {
      auto vis = visible();
      const int op = int(rng() % 8);
      const int value = int(rng() % 100);
      SCOPED_TRACE(testing::Message() << "round " << round << " step " << step << " op " << op);
      if (op <= 1) {  // append or insert
        const bool insert = op == 1 && !vis.empty();
        size_t at = all.size();
        int vpos = int(vis.size());
        if (insert) {
          // Inserting goes directly before the current record in storage, behind any hidden ones.
          // With 3, 4, 6, 7 filtered, 4 and 7 are visible; at cur = 1 the new record gets storage
          // index 3, between 6 and 7.
          at = vis[size_t(std::max(cur, 0))];
          vpos = std::max(cur, 0);
        }
        insert ? t.Insert() : t.Append();
        t.FieldByName("V")->SetAsInteger(value);
        t.Post();
        all.insert(all.begin() + std::ptrdiff_t(at), Rec{value, nextId++, nextMark++});
        cur = vpos;
        // A new record that the filter hides cannot be current. After a hidden append to 2 visible
        // records cur is 2 and is cut back to 1; with none visible it becomes -1.
        if (!passes(value)) cur = std::min(cur, int(visible().size()) - 1);
      } else if (op == 2 && !vis.empty()) {  // edit
        t.Edit();
        t.FieldByName("V")->SetAsInteger(value);
        t.Post();
        all[vis[size_t(cur)]].value = value;
        if (!passes(value)) cur = std::min(cur, int(visible().size()) - 1);
      } else if (op == 3 && !vis.empty()) {  // delete
        t.Delete();
        all.erase(all.begin() + std::ptrdiff_t(vis[size_t(cur)]));
        // The following record moves up into the deleted one's position. Only when the last was
        // deleted does the cursor step back.
        cur = std::min(cur, int(visible().size()) - 1);
      } else if (op == 4 && !vis.empty()) {  // go somewhere
        const int n = int(rng() % vis.size());
        t.SetRecNo(n + 1);
        cur = n;
      } else if (op == 5) {
        filtered = !filtered;
        t.SetFiltered(filtered);
        // Switching the filter either way puts the cursor on the first visible record.
        cur = visible().empty() ? -1 : 0;
      } else if (op == 6 && !vis.empty()) {  // edit and cancel
        t.Edit();
        t.FieldByName("V")->SetAsInteger(value);
        // The model is left untouched on purpose: a cancelled edit must change neither value nor
        // position.
        t.Cancel();
      } else if (op == 7 && !vis.empty()) {  // by bookmark
        const size_t n = rng() % vis.size();
        t.GotoBookmark(all[vis[n]].mark);
        cur = int(n);
      }
      vis = visible();
      ASSERT_EQ(t.RecordCount(), int(vis.size()));
      ASSERT_EQ(t.RecNo(), vis.empty() ? 0 : cur + 1);
      const TField* v = t.FieldByName("V");
      for (size_t i = 0; i < vis.size(); ++i) {
        ASSERT_EQ(t.VisibleValue(int(i), v).toInt(), all[vis[i]].value) << i;
        ASSERT_EQ(t.VisibleValue(int(i), t.RecIdField()).toInt(), all[vis[i]].recId) << i;
      }
      // With nothing visible cur is -1 and must not be used as an index.
      if (!vis.empty()) {
        ASSERT_EQ(t.GetBookmark(), all[vis[size_t(cur)]].mark);
      }
    }
  }
}

}  // namespace

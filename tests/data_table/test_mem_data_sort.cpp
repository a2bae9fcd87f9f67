// Sorting, indexes and search of the in-memory table: the sort setting's rules,
// and Locate, GetValueCount and the kept sort order on many random tables,
// checked against a plain scan over the records.

#include "app/data/mem_data.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace orvo;

struct Row {
  QVariant name;  // invalid: null
  QVariant sort;
};

// Left closed by the constructor, so that each test chooses whether options, indexes and the sort
// are set before or after Open.
struct SortTable : TMemData {
  explicit SortTable(int nameSize = 10) {
    AddField("Name", ftString, nameSize);
    AddField("Sort", ftShortint);
    AddField("Flag", ftBoolean);
  }
  // An invalid QVariant in the row stores a null. Flag is not set here. Records get RecId 1, 2, 3
  // and so on in the order they are added, which is what the expected lists below count on.
  void Add(const Row& r) {
    Append();
    FieldByName("Name")->SetValue(r.name);
    FieldByName("Sort")->SetValue(r.sort);
    Post();
  }
  // The RecIds in visible row order, so one comparison shows both the sort order and which records
  // are present.
  std::vector<int> RecIds() {
    std::vector<int> ids;
    for (int i = 0; i < RecordCount(); ++i) ids.push_back(VisibleValue(i, RecIdField()).toInt());
    return ids;
  }
};

// Each setting is tried on two tables: one sorted from the start, where every posted record has to
// find its place, and one sorted only after it was filled. Both must end in the same order.
TEST(MemDataSort, SortSettingRules) {
  const std::vector<Row> rows = {
      {"b", 2}, {"abc", 1}, {"ABC", QVariant()}, {"a", 1}, {"c", 2}, {"abc", 0},
  };
  // recIds number the rows above from 1. For "Sort:A" the keys are null (3), 0 (6), 1 (2 and 4), 2
  // (1 and 5), which gives 3, 6, 2, 4, 1, 5. The flag sorted tells whether at least one key named
  // an existing field.
  struct Case {
    const char* sortedFields;
    TSortOptions options;
    std::vector<int> recIds;
    bool sorted;
  };
  const Case cases[] = {
      {"Sort:A", {}, {3, 6, 2, 4, 1, 5}, true},        // null first, equal Sort by RecId
      {"Sort", {}, {3, 6, 2, 4, 1, 5}, true},
      {"Sort:D", {}, {1, 5, 2, 4, 6, 3}, true},        // first key reversed, RecId still ascending
      {"Sort:D", soDesc, {5, 1, 4, 2, 6, 3}, true},    // RecId follows the table's options
      {"Sort:A", soDesc, {3, 6, 4, 2, 5, 1}, true},
      {"Name:N;Sort", {}, {4, 3, 6, 2, 1, 5}, true},   // abc == ABC in the name key
      {"Name:N", {}, {4, 2, 3, 6, 1, 5}, true},        // ... then RecId decides
      {"Missing;Sort", {}, {3, 6, 2, 4, 1, 5}, true},  // a missing key is skipped
      {"Missing;Nope", {}, {1, 2, 3, 4, 5, 6}, false}, // nothing to sort by
      {"", {}, {1, 2, 3, 4, 5, 6}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sortedFields);
    SortTable t;
    t.SetSortOptions(c.options);
    t.SetSortedFields(c.sortedFields);
    t.Open();
    for (const auto& r : rows) t.Add(r);
    EXPECT_EQ(t.RecIds(), c.recIds);
    EXPECT_EQ(t.SortedField() != nullptr, c.sorted);
    // Setting the sort on a filled table gives the same order.
    SortTable u;
    u.Open();
    for (const auto& r : rows) u.Add(r);
    u.SetSortOptions(c.options);
    u.SetSortedFields(c.sortedFields);
    EXPECT_EQ(u.RecIds(), c.recIds);
  }
}

TEST(MemDataSort, EditedRecordMovesAndStaysCurrent) {
  SortTable t;
  t.SetSortedFields("Sort:A");
  t.Open();
  for (int v : {1, 2, 3, 4}) t.Add({QString::number(v), v});
  t.First();
  t.Edit();
  // Raising the first key from 1 to 9 moves the record behind 2, 3 and 4. The cursor has to go
  // with it, to row 4.
  t.FieldByName("Sort")->SetAsInteger(9);
  t.Post();
  EXPECT_EQ(t.FieldByName("Name")->AsString(), "1");
  EXPECT_EQ(t.RecNo(), 4);
  EXPECT_EQ(t.RecIds(), (std::vector<int>{2, 3, 4, 1}));
  // Inserted while row 4 is current, but the key 0 decides the place: the new record, RecId 5,
  // ends up in row 1.
  t.Insert();
  t.FieldByName("Sort")->SetAsInteger(0);
  t.Post();
  EXPECT_EQ(t.RecNo(), 1);
  EXPECT_EQ(t.RecIds(), (std::vector<int>{5, 2, 3, 4, 1}));
}

// Sorted by Sort, the rows are RecId 4 (null), 2 (1), 3 (2), 1 (3), 5 (5). "Dateiname" occurs
// twice, and the search must return RecId 1 because it comes first in this order.
TEST(MemDataSort, LocateLookupAndCounts) {
  SortTable t(50);
  t.Indexes().Add("Sort");
  t.SetSortedFields("Sort:A");
  t.Open();
  for (const Row& r : std::vector<Row>{{"Dateiname", 3}, {"Seiten", 1}, {"", 2}, {QVariant(), QVariant()},
                                       {"Dateiname", 5}})
    t.Add(r);

  struct Case {
    const char* fields;
    QVariant key;
    TLocateOptions options;
    int recId;  // 0: not found
  };
  const Case cases[] = {
      {"Name", "Dateiname", {}, 1},
      {"name", "DATEINAME", {}, 0},
      {"Name", "DATEINAME", loCaseInsensitive, 1},
      {"Name", "Dat", loPartialKey, 1},
      {"Name", "dat", loPartialKey, 0},
      {"Name", "dat", loPartialKey | loCaseInsensitive, 1},
      {"Name", "Dateiname", loPartialKey, 1},
      {"Name", "", loPartialKey, 3},  // an empty key matches the empty value only
      {"Name", "", {}, 3},
      {"Name", QVariant(), {}, 4},    // a null key finds the null value
      {"Sort", 5, {}, 5},
      {"Sort", 4, {}, 0},
      {"Sort", QVariant(), {}, 4},
      {"Name;Sort", "Dateiname", {}, 0},  // two fields need a list of values
      {"Name;Sort", QVariantList{"Dateiname", 5}, {}, 5},
      {"Sort", QVariantList{2}, {}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fields << " " << c.key.toString().toStdString());
    // Row 2 holds RecId 2, which no case expects as its result. A hit therefore shows as a move,
    // and a miss must leave this record current.
    t.SetRecNo(2);
    const int before = t.RecIdField()->AsInteger();
    EXPECT_EQ(t.Locate(c.fields, c.key, c.options), c.recId != 0);
    EXPECT_EQ(t.RecIdField()->AsInteger(), c.recId ? c.recId : before);
  }

  // Several result fields come back as a list of values, a single one as the plain value. An
  // unknown key or result field gives an invalid QVariant.
  EXPECT_EQ(t.Lookup("Sort", 5, "Name;Sort"), QVariant(QVariantList{"Dateiname", 5}));
  EXPECT_EQ(t.Lookup("Sort", 1, "Name"), QVariant("Seiten"));
  EXPECT_FALSE(t.Lookup("Sort", 7, "Name").isValid());
  EXPECT_FALSE(t.Lookup("Sort", 1, "Nope").isValid());
  EXPECT_EQ(t.GetRecNoByFieldValue(3, "Sort"), 4);  // sorted: null, 1, 2, 3, 5
  EXPECT_EQ(t.GetRecNoByFieldValue(8, "Sort"), -1);
  EXPECT_EQ(t.GetValueCount("Name", QVariant()), 1);  // the null value, not the empty one
  EXPECT_EQ(t.GetValueCount("Name", ""), 1);
  EXPECT_EQ(t.GetValueCount("Name", "Dateiname"), 2);
  EXPECT_EQ(t.GetValueCount("Name", "dateiname"), 0);
  EXPECT_EQ(t.GetValueCount("Nope", 1), -1);
  // GetValueCount has no option argument: whether letter case counts is taken from the table's
  // sort options.
  t.SetSortOptions(soCaseInsensitive);
  EXPECT_EQ(t.GetValueCount("Name", "dateiname"), 2);
}

// ---------------------------------------------------------------- random tables

struct SortKey {
  const char* field;
  int desc;  // -1: the table's option, 0: ascending, 1: descending
  bool ci;
};
// The setting's text beside the keys it should produce, written out by hand so that the check does
// not depend on the table's own parsing. Keys naming a missing field are left out.
struct SortSetting {
  const char* text;
  std::vector<SortKey> keys;
};

const SortSetting kSettings[] = {
    {"", {}},
    {"Sort", {{"Sort", -1, false}}},
    {"Sort:D", {{"Sort", 1, false}}},
    {"Sort:a", {{"Sort", 0, false}}},
    {"Name", {{"Name", -1, false}}},
    {"Name:N", {{"Name", -1, true}}},
    {"Name:DN", {{"Name", 1, true}}},
    {"Sort;Name:D", {{"Sort", -1, false}, {"Name", 1, false}}},
    {"Missing;Sort:D", {{"Sort", 1, false}}},
    {"Name:N;Sort:d", {{"Name", -1, true}, {"Sort", 1, false}}},
};

// Plain comparison of a test value: null first; names here are lower-case
// letters, which every collation orders by code point.
int CompareValue(const QVariant& a, const QVariant& b, bool ci) {
  // Two nulls are equal, and a null sorts before any value, the empty string included.
  if (!a.isValid() || !b.isValid()) return a.isValid() == b.isValid() ? 0 : (a.isValid() ? 1 : -1);
  if (a.typeId() == QMetaType::QString) {
    const int c = a.toString().compare(b.toString(), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return a.toInt() < b.toInt() ? -1 : (a.toInt() > b.toInt() ? 1 : 0);
}

// Locate's matching rules for a single field, restated without an index: a null key matches only
// nulls, and a null value matches no other key.
bool Matches(const QVariant& value, const QVariant& key, TLocateOptions options) {
  if (!key.isValid()) return !value.isValid();
  if (!value.isValid()) return false;
  if (key.typeId() != QMetaType::QString) return value.toInt() == key.toInt();
  const Qt::CaseSensitivity cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
  const QString v = value.toString(), k = key.toString();
  if (v.compare(k, cs) == 0) return true;
  // Every string starts with the empty one, so an empty key is excluded here and matches only
  // through the full comparison above.
  return (options & loPartialKey) && !k.isEmpty() && k.size() < v.size() && v.startsWith(k, cs);
}

// One name in eight is null, the others have 0 to 3 letters, so empty names occur too. The tiny
// alphabets make duplicates, shared prefixes and names differing only in case frequent.
QVariant RandomName(std::mt19937& rng, bool mixedCase) {
  if (rng() % 8 == 0) return QVariant();
  static const char lower[] = "abc", mixed[] = "abAB";
  QString s;
  const int n = int(rng() % 4);
  for (int i = 0; i < n; ++i) s.append(QChar(mixedCase ? mixed[rng() % 4] : lower[rng() % 3]));
  return s;
}

// Null once in six, otherwise -3 to 3, few enough values for many ties.
QVariant RandomSort(std::mt19937& rng) {
  if (rng() % 6 == 0) return QVariant();
  return int(rng() % 7) - 3;
}

TEST(MemDataSort, RandomTablesAgreeWithAPlainScan) {
  // The fixed seed repeats the same tables on every run. Adding, removing or reordering a draw
  // changes everything generated after it.
  std::mt19937 rng(20240611);
  int locates = 0, found = 0;
  for (int round = 0; round < 400; ++round) {
    const bool mixedCase = round % 2 == 1;
    const SortSetting& setting = kSettings[rng() % std::size(kSettings)];
    const TSortOptions options = TSortOptions::fromInt(int(rng() % 4));
    SCOPED_TRACE(testing::Message() << "round " << round << " sort '" << setting.text << "' options "
                                    << options.toInt());
    SortTable t;
    t.SetSortOptions(options);
    // The indexes are optional and draw their own options, so searches run with and without one,
    // and with index options that differ from the table's.
    if (rng() % 2) t.Indexes().Add("Name", TSortOptions::fromInt(int(rng() % 4)));
    if (rng() % 2) t.Indexes().Add("Sort", TSortOptions::fromInt(int(rng() % 4)));
    const bool sortFirst = rng() % 2;
    if (sortFirst) t.SetSortedFields(setting.text);
    t.Open();
    const int n = int(rng() % 40);
    for (int i = 0; i < n; ++i) t.Add({RandomName(rng, mixedCase), RandomSort(rng)});
    if (!sortFirst) t.SetSortedFields(setting.text);
    // Edits, inserts and deletes keep the order and the indexes right.
    auto change = [&](int times) {
      // A delete can empty the table, so the count is tested before each step; the modulo below
      // would otherwise divide by zero.
      for (int k = 0; k < times && t.RecordCount() > 0; ++k) {
        t.SetRecNo(int(rng() % unsigned(t.RecordCount())) + 1);
        switch (rng() % 4) {
          case 0: t.Delete(); break;
          // Falls through with the table already in an insert, so Edit is skipped. One field is
          // filled and the other stays null.
          case 1: t.Insert(); [[fallthrough]];
          default:
            if (t.State() == dsBrowse) t.Edit();
            if (rng() % 2) t.FieldByName("Sort")->SetValue(RandomSort(rng));
            else t.FieldByName("Name")->SetValue(RandomName(rng, mixedCase));
            t.Post();
        }
      }
    };
    change(6);
    const bool filtered = rng() % 4 == 0;
    if (filtered) {
      t.SetOnFilterRecord([](TMemData& d, bool& accept) { accept = d.FieldByName("Sort")->AsInteger() >= 0; });
      t.SetFiltered(true);
    }
    const TField* name = t.FieldByName("Name");
    const TField* sort = t.FieldByName("Sort");
    int count = t.RecordCount();
    auto value = [&](int row, const TField* f) { return t.VisibleValue(row, f); };

    // Storage order follows the sort keys, then RecId with the table's options.
    if (!setting.keys.empty() && !mixedCase) {
      // Comparing neighbours is enough to prove the whole order. Mixed-case rounds are left out,
      // since CompareValue's code point order is only valid for the lower-case names.
      for (int i = 1; i < count; ++i) {
        int c = 0;
        for (const SortKey& key : setting.keys) {
          const TField* f = t.FieldByName(key.field);
          c = CompareValue(value(i - 1, f), value(i, f), key.ci || (options & soCaseInsensitive));
          // An explicit direction wins over the table's option: under soDesc, "Sort:a" still
          // ascends while "Sort" descends.
          if (key.desc == 1 || (key.desc < 0 && (options & soDesc))) c = -c;
          if (c) break;
        }
        // All keys tie, so RecId decides, in the direction of the table's option alone. RecIds
        // differ, hence the strict comparison below.
        if (!c) {
          c = CompareValue(value(i - 1, t.RecIdField()), value(i, t.RecIdField()), false);
          if (options & soDesc) c = -c;
        }
        ASSERT_LT(c, 0) << "rows " << i - 1 << " and " << i;
      }
    }

    for (int k = 0; k < 25; ++k) {
      if (rng() % 5 == 0) {  // change records between searches, after the indexes were built
        change(1);
        // The scans below run up to count, so it must be read again after a change.
        count = t.RecordCount();
      }
      const bool byName = rng() % 2;
      const QVariant key = byName ? RandomName(rng, mixedCase) : RandomSort(rng);
      const TLocateOptions lo = TLocateOptions::fromInt(int(rng() % 4));
      const TField* f = byName ? name : sort;
      int expected = -1;
      // The first match in visible order is the one Locate has to find. The index counts from 0
      // and RecNo from 1, hence the + 1 below.
      for (int i = 0; i < count && expected < 0; ++i)
        if (Matches(value(i, f), key, lo)) expected = i;
      const int before = t.RecNo();
      const bool ok = t.Locate(byName ? "Name" : "Sort", key, lo);
      ++locates;
      found += ok ? 1 : 0;
      ASSERT_EQ(ok, expected >= 0) << "key '" << key.toString().toStdString() << "' options " << lo.toInt();
      ASSERT_EQ(t.RecNo(), ok ? expected + 1 : before);
      if (!filtered) {
        int same = 0;
        const bool ci = options & soCaseInsensitive;
        // For a count, an empty key stands for null and counts the null rows, unlike in Locate,
        // where it matches the empty value.
        const bool countNulls = !key.isValid() || (key.typeId() == QMetaType::QString && key.toString().isEmpty());
        for (int i = 0; i < count; ++i)
          same += countNulls ? !value(i, f).isValid() : CompareValue(value(i, f), key, ci) == 0;
        ASSERT_EQ(t.GetValueCount(f->FieldName(), key), same);
      }
    }
  }
  // The keys found something often enough to matter.
  EXPECT_GT(found, locates / 4);
  // Some searches must also miss, so that the unchanged position after a failed Locate is tested
  // too.
  EXPECT_LT(found, locates);
}

}  // namespace

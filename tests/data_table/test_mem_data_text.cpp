// The delimited text form of the in-memory table and text given to typed fields.

#include "app/data/mem_data.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace orvo;

// Checks how the table is written as TAB-separated lines and read back, and how text is converted
// when assigned to typed fields. A header line of field names comes first, then one line for each
// visible record; on loading, the header decides which cell goes to which field. TextTable holds
// the field types for the round trips through string lists and files, while TypedTable serves the
// conversion and range checks, which read the field before any post.
struct TextTable : TMemData {
  TextTable() {
    AddField("A", ftString, 10);
    AddField("B", ftInteger);
    AddField("C", ftBoolean);
    AddField("D", ftDate);
    AddField("M", ftMemo);  // blobs are not part of the text form
    Open();
  }
  // An invalid QVariant leaves the field null. The memo is filled each time, so a null memo after
  // loading shows that it was not carried by the text.
  void Add(const QVariant& a, const QVariant& b, const QVariant& c, const QVariant& d) {
    Append();
    FieldByName("A")->SetValue(a);
    FieldByName("B")->SetValue(b);
    FieldByName("C")->SetValue(c);
    FieldByName("D")->SetValue(d);
    FieldByName("M")->SetAsString("memo");
    Post();
  }
};

TEST(MemDataText, SaveAndLoadLines) {
  TextTable t;
  t.Add("x", 1, true, QDate(2024, 5, 1));
  t.Add(QVariant(), QVariant(), false, QVariant());
  t.Add("Größe", -7, QVariant(), QDate(1899, 12, 30));
  // Null becomes an empty cell, so the second record is two empty cells, False and another empty
  // cell. Booleans and dates have a fixed spelling that does not follow the German locale.
  const QStringList expected = {"A\tB\tC\tD", "x\t1\tTrue\t2024-05-01", "\t\tFalse\t", "Größe\t-7\t\t1899-12-30"};
  EXPECT_EQ(t.SaveToStrings(), expected);
  EXPECT_EQ(t.RecNo(), 3);  // the cursor stays

  TextTable back;
  back.LoadFromStrings(expected);
  EXPECT_EQ(back.SaveToStrings(), expected);
  back.First();
  back.Next();
  EXPECT_TRUE(back.FieldByName("A")->IsNull());
  EXPECT_TRUE(back.FieldByName("B")->IsNull());
  EXPECT_TRUE(back.FieldByName("M")->IsNull());

  // Columns in another order and case; unknown columns ignored.
  TextTable other;
  // Cells are matched by header name, ignoring case: the first goes to D, the third to A, and X
  // has no field.
  other.LoadFromStrings({"d\tX\ta", "2020-02-29\tignored\tz"});
  other.First();
  EXPECT_EQ(other.FieldByName("A")->AsString(), "z");
  EXPECT_EQ(other.FieldByName("D")->AsDateTime().date(), QDate(2020, 2, 29));
  other.LoadFromStrings({});  // no lines: nothing happens
  EXPECT_EQ(other.RecordCount(), 1);
}

TEST(MemDataText, BadLinesAreSkippedAndReported) {
  TextTable t;
  // The TAB is written as it is, so this line has five cells under a four-column header and "b"
  // falls into the integer column B.
  t.Add("a\tb", 1, true, QVariant());  // a TAB inside a value
  t.Add("ok", 2, false, QVariant());
  const QStringList lines = t.SaveToStrings();
  TextTable back;
  try {
    back.LoadFromStrings(lines + QStringList{"x\tnot a number\t\t"});
    ADD_FAILURE() << "no error";
  } catch (const EStreamFormatError& e) {
    EXPECT_EQ(e.Message(), "Invalid stream format");
  }
  // The first data line is bad and "ok" comes after it, so the error is raised only once the
  // remaining lines have been read, and the good record is kept.
  ASSERT_EQ(back.RecordCount(), 1);
  back.First();
  EXPECT_EQ(back.FieldByName("A")->AsString(), "ok");
}

TEST(MemDataText, FilterAndFiles) {
  TextTable t;
  for (int i = 0; i < 4; ++i) t.Add(QString::number(i), i, QVariant(), QVariant());
  t.SetOnFilterRecord([](TMemData& d, bool& accept) { accept = d.FieldByName("B")->AsInteger() % 2 == 0; });
  t.SetFiltered(true);
  orvotest::TempDir dir;
  const QString path = QString::fromStdString((dir / "export.txt").string());
  t.SaveToTextFile(path);
  const auto bytes = orvotest::ReadFileBytes(dir / "export.txt");
  // UTF-8 byte order mark, CRLF after each line including the last, and only the records the
  // filter shows. The literal is split after \xBF because the following A would otherwise be read
  // as another hex digit.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\xEF\xBB\xBF" "A\tB\tC\tD\r\n0\t0\t\t\r\n2\t2\t\t\r\n");
  TextTable back;
  back.LoadFromTextFile(path);
  EXPECT_EQ(back.RecordCount(), 2);
}

struct TypedTable : TMemData {
  TypedTable() {
    AddField("B", ftInteger);
    AddField("C", ftBoolean);
    AddField("D", ftDate);
    AddField("S", ftShortint);
    Open();
  }
};

TEST(MemDataText, TextGivenToTypedFields) {
  struct Case {
    const char* field;
    const char* text;
    QVariant expected;  // invalid: null; "error": refused
  };
  // The limits are tested from both sides: -128 and 127 fit a Shortint, -129 and 128 do not, and
  // 2147483647 is the largest 32-bit integer. 2023 has no 29 February.
  const Case cases[] = {
      {"B", " 42 ", 42},  {"B", "", QVariant()}, {"B", "4x", "error"}, {"B", "1.5", "error"},
      {"C", "True", true}, {"C", "false", false}, {"C", "ja", true},   {"C", "vielleicht", "error"},
      {"D", "2024-02-29", QDate(2024, 2, 29)},   {"D", "2023-02-29", "error"},
      {"S", "-128", -128}, {"S", "127", 127}, {"S", "128", "error"}, {"S", "-129", "error"},
      {"B", "2147483647", 2147483647}, {"B", "2147483648", "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.field << " '" << c.text << "'");
    TypedTable t;
    // Fields can be written only in an edit or insert state, so each case starts a record that is
    // not posted.
    t.Append();
    TField* f = t.FieldByName(c.field);
    if (c.expected == QVariant("error")) {
      EXPECT_THROW(f->SetAsString(c.text), EDatabaseError);
      continue;
    }
    f->SetAsString(c.text);
    if (!c.expected.isValid()) {
      EXPECT_TRUE(f->IsNull());
    } else {
      EXPECT_EQ(f->Value(), c.expected);
    }
  }
  // Numbers out of a field's range are refused, not wrapped round.
  TypedTable t;
  t.Append();
  // Cut to 8 bits, 300 would become 44, and 2^40 cut to 32 bits would become 0. 1.5 is refused for
  // its fraction, although it lies within the range.
  EXPECT_THROW(t.FieldByName("S")->SetAsInteger(300), EDatabaseError);
  EXPECT_THROW(t.FieldByName("B")->SetAsLargeInt(int64_t(1) << 40), EDatabaseError);
  EXPECT_THROW(t.FieldByName("S")->SetAsFloat(1.5), EDatabaseError);
  // After the refusals the same record still accepts a valid value.
  t.FieldByName("S")->SetAsInteger(-5);
  EXPECT_EQ(t.FieldByName("S")->AsInteger(), -5);
}

}  // namespace

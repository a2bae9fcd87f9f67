// The binary data-file format of the in-memory table: a data file written byte
// by byte from the format rules, its truncations, the older stream versions,
// field matching by name, hostile counts and the atomic save.

#include "app/data/mem_data.h"
#include "tests/support/test_support.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sys/stat.h>

namespace {

using namespace orvo;

// "56 65 72 ..." -> bytes.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Builds the four bytes by shifting, so the order is little-endian on any host. The cast to
// uint32_t makes negative values shift as plain bit patterns: -5 becomes FB FF FF FF.
QByteArray I32(int32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = char((uint32_t(v) >> (8 * i)) & 0xFF);
  return b;
}
// The low half of the 32-bit form is already the 16-bit two's complement value, so -2 gives FE FF.
QByteArray I16(int16_t v) { return I32(v).left(2); }
// Copies the in-memory representation unchanged, so unlike I32 the byte order here is that of the
// host.
QByteArray Dbl(double v) {
  QByteArray b(8, '\0');
  std::memcpy(b.data(), &v, 8);  // the test machines are little-endian
  return b;
}
// One field table entry: int32 size, int16 type code, int16 name length, then the name and a zero
// byte. The length counts the zero, so Entry(4, 3, "B") is 04 00 00 00 03 00 02 00 42 00.
QByteArray Entry(int32_t size, int16_t code, const char* name) {
  return I32(size) + I16(code) + I16(int16_t(strlen(name) + 1)) + QByteArray(name) + QByteArray(1, '\0');
}

// ---------------------------------------------------------------- hand-made file

// Fields as the settings and attribute tables use them: string, boolean,
// 8-bit integer, memo, 32-bit integer, 16-bit integer.
void DefineFixtureFields(TMemData& t) {
  // The order and sizes must match the field table in HandMadeFile. The byte comparisons depend on
  // it, and the value checks address these fields by position, 1 to 6.
  t.AddField("IndexName", ftString, 50);
  t.AddField("Required", ftBoolean);
  t.AddField("Sort", ftShortint);
  t.AddField("Values", ftMemo);
  t.AddField("MaxHours", ftInteger);
  t.AddField("TVFormat", ftSmallint);
}

struct Fixture {
  QByteArray bytes;
  int headerEnd = 0;             // offset after the field table
  std::vector<int> recordEnds;  // offset after each record
};

// Builds the reference stream and notes its boundaries as it grows. The signature and count take
// 15 bytes and the six entries 97, so headerEnd is 112; the records then end at 147, 165, 195 and
// 217. A change to any byte string moves these offsets along with it.
Fixture HandMadeFile() {
  Fixture f;
  f.bytes = Hex("56 65 72 8F C2 F5 28 5C 8F FE 3F"  // "Ver", 1.91
                "06 00 00 00"                       // six fields
                "32 00 00 00 01 00 0A 00 49 6E 64 65 78 4E 61 6D 65 00"  // IndexName string 50
                "02 00 00 00 05 00 09 00 52 65 71 75 69 72 65 64 00"     // Required boolean
                "01 00 00 00 1B 00 05 00 53 6F 72 74 00"                 // Sort int8
                "00 00 00 00 0E 00 07 00 56 61 6C 75 65 73 00"           // Values memo
                "04 00 00 00 03 00 09 00 4D 61 78 48 6F 75 72 73 00"     // MaxHours int32
                "02 00 00 00 02 00 09 00 54 56 46 6F 72 6D 61 74 00");   // TVFormat int16
  f.headerEnd = int(f.bytes.size());
  // Strings and ordinals start with a presence byte. A null string is that single 00, while a null
  // ordinal still carries its full width in zeros: a null int32 takes five bytes. A memo has no
  // presence byte, only an int32 length and its bytes. A boolean value is two bytes wide.
  const char* records[] = {
      // "Dateiname", true, -1, "a\r\nb", 48, 1
      "01 09 00 00 00 44 61 74 65 69 6E 61 6D 65  01 01 00  01 FF  04 00 00 00 61 0D 0A 62"
      "  01 30 00 00 00  01 01 00",
      // null, false, null, empty memo, null, -2
      "00  01 00 00  00 00  00 00 00 00  00 00 00 00 00  01 FE FF",
      // "Größe €" in Windows-1252, null, 5, "Ü", 2147483647, -32768
      "01 07 00 00 00 47 72 F6 DF 65 20 80  00 00 00  01 05  01 00 00 00 DC  01 FF FF FF 7F  01 00 80",
      // empty string, true, 127, empty memo, -2147483648, 0
      "01 00 00 00 00  01 01 00  01 7F  00 00 00 00  01 00 00 00 80  01 00 00",
  };
  // The end offset is taken after appending, so recordEnds[i] is also the length of a prefix that
  // holds exactly i + 1 records.
  for (const char* r : records) {
    f.bytes += Hex(r);
    f.recordEnds.push_back(int(f.bytes.size()));
  }
  return f;
}

// Expected values per record; an invalid QVariant is null.
const std::vector<std::vector<QVariant>>& FixtureValues() {
  // An empty memo is expected as null because the format cannot tell the two apart, whereas the
  // empty string in the last record has a presence byte and must stay non-null. The smallest int
  // is written as a subtraction because 2147483648 does not fit in an int before the minus is
  // applied.
  static const std::vector<std::vector<QVariant>> values = {
      {QStringLiteral("Dateiname"), true, -1, QStringLiteral("a\r\nb"), 48, 1},
      {QVariant(), false, QVariant(), QVariant(), QVariant(), -2},
      {QStringLiteral("Größe €"), QVariant(), 5, QStringLiteral("Ü"), 2147483647, -32768},
      {QString(""), true, 127, QVariant(), int(-2147483647 - 1), 0},
  };
  return values;
}

// Checks that the table holds exactly the first count fixture records, in file order; count must
// not exceed 4. It moves the cursor and leaves it at the end. A failed ASSERT returns only from
// this helper, so the calling test carries on.
void ExpectFixtureRecords(TMemData& t, int count) {
  ASSERT_EQ(t.RecordCount(), count);
  int rec = 0;
  for (t.First(); !t.Eof(); t.Next(), ++rec) {
    const auto& expected = FixtureValues()[size_t(rec)];
    for (int i = 0; i < 6; ++i) {
      // The data fields start at index 1; index 0 is not one of the six from the file.
      const TField* f = t.Fields(i + 1);
      const QVariant v = f->Value();
      // Null is checked on its own, because comparing values alone could let a null pass for 0,
      // false or an empty string.
      if (!expected[size_t(i)].isValid()) {
        EXPECT_TRUE(f->IsNull()) << "record " << rec << " field " << f->FieldName().toStdString();
        continue;
      }
      if (f->DataType() == ftBoolean) {
        EXPECT_EQ(f->AsBoolean(), expected[size_t(i)].toBool()) << rec;
      } else if (IsStringType(f->DataType()) || f->IsBlob()) {
        EXPECT_EQ(f->AsString(), expected[size_t(i)].toString()) << "record " << rec << " field " << i;
      } else {
        EXPECT_EQ(f->AsInteger(), expected[size_t(i)].toInt()) << "record " << rec << " field " << i;
      }
    }
    // Record ids are not stored in the stream. Loading numbers the records from 1 in file order,
    // including after a truncated load.
    EXPECT_EQ(t.RecIdField()->AsInteger(), rec + 1);
  }
}

// Loading and saving must be exact inverses for this file: if a null turned into a zero, or a
// character changed in the code page conversion, the saved bytes would differ. Comparing hex text
// makes a mismatch readable.
TEST(MemDataFormat, HandMadeFileLoadsAndSavesBackIdentically) {
  const Fixture fx = HandMadeFile();
  TMemData t;
  DefineFixtureFields(t);
  const TMemLoadResult r = t.LoadFromBytes(fx.bytes);
  EXPECT_TRUE(r.Complete);
  EXPECT_EQ(r.RecordsLoaded, 4);
  ExpectFixtureRecords(t, 4);
  EXPECT_EQ(t.SaveToBytes().toHex(' '), fx.bytes.toHex(' '));
}

TEST(MemDataFormat, WrittenTableMatchesHandMadeFile) {
  // The same records entered through the record protocol write the same bytes.
  TMemData t;
  DefineFixtureFields(t);
  t.Open();
  for (const auto& rec : FixtureValues()) {
    t.Append();
    // An invalid QVariant stores null, so this loop also covers the null layout: a lone 00 for the
    // string and zeros at full width for the ordinals.
    for (int i = 0; i < 6; ++i) t.Fields(i + 1)->SetValue(rec[size_t(i)]);
    t.Post();
  }
  EXPECT_EQ(t.SaveToBytes().toHex(' '), HandMadeFile().bytes.toHex(' '));
}

// Cuts the stream at each length from 0 to one byte short of the full file. A record missing even
// its last byte must be dropped whole: at 146 bytes nothing is kept, at 147 one record is.
TEST(MemDataFormat, EveryTruncationKeepsTheCompleteRecordsOnly) {
  const Fixture fx = HandMadeFile();
  for (int cut = 0; cut < fx.bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    int whole = 0;
    // Counts the records whose end lies within the cut.
    for (int end : fx.recordEnds) whole += end <= cut ? 1 : 0;
    TMemData t;
    DefineFixtureFields(t);
    const TMemLoadResult r = t.LoadFromBytes(fx.bytes.left(cut));
    // Complete only when the stream ends right after the field table or a record.
    const bool atBoundary = cut == fx.headerEnd ||
                            std::find(fx.recordEnds.begin(), fx.recordEnds.end(), cut) != fx.recordEnds.end();
    // A stream that stops exactly between records cannot be told from a shorter valid file, so it
    // counts as complete. Cut at 112 it is a complete file with no records; at 111 the field table
    // itself is unfinished.
    EXPECT_EQ(r.Complete, atBoundary);
    EXPECT_EQ(r.RecordsLoaded, whole);
    // A cut inside the signature or field table still leaves the table open, merely without
    // records.
    EXPECT_TRUE(t.Active());
    ExpectFixtureRecords(t, whole);
  }
}

TEST(MemDataFormat, SavedFileDetails) {
  TMemData t;
  t.AddField("A", ftString, 10);
  t.AddField("B", ftInteger);
  t.AddField("M", ftMemo);
  t.AddField("F", ftBoolean);
  t.AddField("W", ftWideString, 4);
  t.Open();
  // B and M are never assigned, so the expected bytes also show untouched fields: five zeros for
  // the null integer and a zero length for the memo.
  t.Append();
  t.FieldByName("A")->SetAsString(QStringLiteral("Łx"));  // not in the code page: "?"
  t.FieldByName("F")->SetAsBoolean(true);
  t.FieldByName("W")->SetAsString(QStringLiteral("€uvwxyz"));  // cut to 4 characters
  t.Post();
  // The wide string's count is in characters, not bytes: 4 is followed by eight bytes, AC 20 for
  // the euro sign and then u, v and w. A's count is 2 because the unmappable letter still takes
  // one byte, 3F.
  const QByteArray expected =
      Hex("56 65 72 8F C2 F5 28 5C 8F FE 3F 05 00 00 00") + Entry(10, 1, "A") + Entry(4, 3, "B") +
      Entry(0, 14, "M") + Entry(2, 5, "F") + Entry(4, 20, "W") +
      Hex("01 02 00 00 00 3F 78  00 00 00 00 00  00 00 00 00  01 01 00  01 04 00 00 00 AC 20 75 00 76 00 77 00");
  EXPECT_EQ(t.SaveToBytes().toHex(' '), expected.toHex(' '));

  // Fields are defined but the table is never opened, so not even the signature or field table is
  // written.
  TMemData closed;
  closed.AddField("A", ftString, 10);
  EXPECT_TRUE(closed.SaveToBytes().isEmpty());
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  closed.SaveToStream(buffer);
  EXPECT_EQ(buffer.size(), 0);
}

// ---------------------------------------------------------------- older versions

struct OldVersionCase {
  const char* name;
  QByteArray signature;     // empty: no signature (version 0)
  bool ordinalPresence;     // ordinal values carry a presence byte
  bool oldStrings;          // int32 length + bytes instead of flag + count
  // Versions before 1.91 keep one character less than the stored size, so a stored size of 11
  // yields 10 characters; 1.91 keeps all 11.
  int capacity;             // characters kept of the 13-character string (stored size 11)
};

// Old style writes a length that includes the zero byte, so "Hallo" becomes 06 00 00 00, five
// letters and 00. New style writes a presence byte and the bare character count, and ignores
// withTerminator.
QByteArray OldString(bool oldStyle, const QByteArray& chars, bool withTerminator = true) {
  if (oldStyle) {
    const QByteArray b = withTerminator ? chars + QByteArray(1, '\0') : chars;
    return I32(int32_t(b.size())) + b;
  }
  return QByteArray(1, '\1') + I32(int32_t(chars.size())) + chars;
}

TEST(MemDataFormat, OlderVersionsLoad) {
  // The cases sit on both sides of each layout change: 0 to 0.5 adds the presence byte for
  // ordinals, 1.8 to 1.9 changes the string layout, and 1.9 to 1.91 changes the capacity.
  const OldVersionCase cases[] = {
      {"version 0", QByteArray(), false, true, 10},
      {"version 0.5 counts as 1", QByteArray("Ver") + Dbl(0.5), true, true, 10},
      {"version 1.8", QByteArray("Ver") + Dbl(1.8), true, true, 10},
      {"version 1.9", QByteArray("Ver") + Dbl(1.9), true, false, 10},
      {"version 1.91", QByteArray("Ver") + Dbl(1.91), true, false, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream's field order differs from the table's below, so values can only arrive correctly
    // by name. The stored sizes, not the table's, must limit the strings.
    QByteArray s = c.signature + I32(4) + Entry(11, 1, "Name") + Entry(2, 5, "Flag") + Entry(4, 3, "Num") +
                   Entry(3, 20, "Wide");
    // Version 0 has only the raw value, so a presence byte there would shift everything after it.
    auto ord = [&](const QByteArray& value) { return c.ordinalPresence ? QByteArray(1, '\1') + value : value; };
    // The old layout has a filler byte between count and text. It is nonzero here, so a reader
    // that failed to skip it would return wrong characters. The count is in 16-bit units in both
    // layouts.
    auto wide = [&](const QByteArray& units, int count) {
      if (c.oldStrings) return I32(count) + QByteArray(1, '\x55') + units;  // one byte skipped
      return QByteArray(1, '\1') + I32(count) + units;
    };
    // Record 1: "Hallo", true, 42, "Ab€"
    s += OldString(c.oldStrings, "Hallo") + ord(Hex("01 00")) + ord(I32(42)) + wide(Hex("41 00 62 00 AC 20"), 3);
    // Record 2: a 13-character string cut to the stored capacity, false, -7, "xy"
    s += OldString(c.oldStrings, "abcdefghijklm", false) + ord(Hex("00 00")) + ord(I32(-7)) +
         wide(Hex("78 00 79 00"), 2);
    TMemData t;
    t.AddField("Num", ftInteger);
    // At 50 characters this field is wider than the stored 11, so any cut of the long string comes
    // from the version's capacity rule.
    t.AddField("Name", ftString, 50);
    t.AddField("Flag", ftBoolean);
    t.AddField("Wide", ftWideString, 10);
    const TMemLoadResult r = t.LoadFromBytes(s);
    EXPECT_TRUE(r.Complete);
    ASSERT_EQ(t.RecordCount(), 2);
    t.First();
    EXPECT_EQ(t.FieldByName("Name")->AsString(), "Hallo");
    EXPECT_TRUE(t.FieldByName("Flag")->AsBoolean());
    EXPECT_EQ(t.FieldByName("Num")->AsInteger(), 42);
    EXPECT_EQ(t.FieldByName("Wide")->AsString(), QStringLiteral("Ab€"));
    t.Next();
    // All 13 characters must be consumed even though only 10 or 11 are kept; otherwise the fields
    // checked below would be read from the wrong position.
    EXPECT_EQ(t.FieldByName("Name")->AsString(), QString("abcdefghijklm").left(c.capacity));
    EXPECT_FALSE(t.FieldByName("Flag")->AsBoolean());
    // A stored false must not turn into null, even in version 0, where no presence byte says that
    // the value exists.
    EXPECT_FALSE(t.FieldByName("Flag")->IsNull());
    EXPECT_EQ(t.FieldByName("Num")->AsInteger(), -7);
    EXPECT_EQ(t.FieldByName("Wide")->AsString(), "xy");
  }
}

// The first record holds a narrow string of length 1 with its single byte, then a wide string of
// length 1 with nothing behind it. The narrow byte is consumed although the field is null, while
// the wide one reads no further. The second record is two zero lengths. Any other consumption
// would break the record count or completeness.
TEST(MemDataFormat, OldStringOfLengthOneIsNull) {
  // Below 1.85 a string is present only when its stored length exceeds 1.
  const QByteArray s = QByteArray("Ver") + Dbl(1.5) + I32(2) + Entry(11, 1, "Name") + Entry(3, 20, "Wide") +
                       I32(1) + QByteArray(1, '\0') + I32(1) + I32(0) + I32(0);
  TMemData t;
  t.AddField("Name", ftString, 10);
  t.AddField("Wide", ftWideString, 10);
  const TMemLoadResult r = t.LoadFromBytes(s);
  EXPECT_TRUE(r.Complete);
  ASSERT_EQ(t.RecordCount(), 2);
  t.First();
  EXPECT_TRUE(t.FieldByName("Name")->IsNull());
  EXPECT_TRUE(t.FieldByName("Wide")->IsNull());
  t.Next();
  EXPECT_TRUE(t.FieldByName("Name")->IsNull());
}

// ---------------------------------------------------------------- field matching

TEST(MemDataFormat, FieldsMatchByNameIgnoringCase) {
  TMemData src;
  // Has no counterpart in the receiving table, so its bytes must be read and dropped to reach the
  // fields behind it.
  src.AddField("Extra", ftInteger);
  src.AddField("b", ftInteger);
  src.AddField("A", ftString, 20);
  src.AddField("Big", ftString, 3);
  src.Open();
  for (int i = 0; i < 3; ++i) {
    src.Append();
    src.FieldByName("Extra")->SetAsInteger(100 + i);
    src.FieldByName("b")->SetAsInteger(i);
    src.FieldByName("A")->SetAsString(QStringLiteral("Dateiname%1").arg(i));
    // The middle record leaves Big null, which must survive the move to a wider field.
    if (i != 1) src.FieldByName("Big")->SetAsString("xyz");
    src.Post();
  }
  const QByteArray data = src.SaveToBytes();

  TMemData t;
  t.AddField("A", ftString, 5);  // narrower: cut to its size
  t.AddField("B", ftInteger);
  t.AddField("C", ftBoolean);  // not in the file: null
  t.AddField("M", ftMemo);     // not in the file: empty
  t.AddField("BIG", ftString, 30);  // wider: receives the stored characters
  ASSERT_TRUE(t.LoadFromBytes(data).Complete);
  ASSERT_EQ(t.RecordCount(), 3);
  int i = 0;
  for (t.First(); !t.Eof(); t.Next(), ++i) {
    EXPECT_EQ(t.FieldByName("A")->AsString(), "Datei");
    EXPECT_EQ(t.FieldByName("B")->AsInteger(), i);
    EXPECT_TRUE(t.FieldByName("C")->IsNull());
    EXPECT_TRUE(t.FieldByName("M")->IsNull());
    // Only the middle record is null; a wider target must not turn null into an empty string.
    EXPECT_EQ(t.FieldByName("BIG")->IsNull(), i == 1);
    if (i != 1) {
      EXPECT_EQ(t.FieldByName("BIG")->AsString(), "xyz");
    }
  }
}

// The file holds 10, null and 3. The null takes the next number, 11, and the 3 stays although it
// is lower. The counter follows the highest number seen, so the appended record gets 12, not 4.
TEST(MemDataFormat, AutoIncrementValuesFromAFileAreKept) {
  const QByteArray s = QByteArray("Ver") + Dbl(1.91) + I32(1) + Entry(4, 12, "No") + Hex("01 0A 00 00 00") +
                       Hex("00 00 00 00 00") + Hex("01 03 00 00 00");
  TMemData t;
  t.AddField("No", ftAutoInc);
  ASSERT_TRUE(t.LoadFromBytes(s).Complete);
  std::vector<int> numbers;
  for (t.First(); !t.Eof(); t.Next()) numbers.push_back(t.FieldByName("No")->AsInteger());
  EXPECT_EQ(numbers, (std::vector<int>{10, 11, 3}));
  t.Append();
  t.Post();
  EXPECT_EQ(t.FieldByName("No")->AsInteger(), 12);

  // The largest number in a file: numbering stops there instead of wrapping.
  TMemData big;
  big.AddField("No", ftAutoInc);
  ASSERT_TRUE(big.LoadFromBytes(QByteArray("Ver") + Dbl(1.91) + I32(1) + Entry(4, 12, "No") +
                                Hex("01 FF FF FF 7F")).Complete);
  // Both appended records get the same number, so auto-increment values are not unique once the
  // maximum is reached.
  for (int i = 0; i < 2; ++i) {
    big.Append();
    big.Post();
    EXPECT_EQ(big.FieldByName("No")->AsInteger(), 2147483647);
  }
}

// ---------------------------------------------------------------- broken streams

TEST(MemDataFormat, InvalidNameLengthIsRefused) {
  // The 400 filler bytes are more than any of these lengths asks for, so the refusal comes from
  // the length itself and not from the stream running out.
  for (int16_t length : {int16_t(300), int16_t(-1), int16_t(256)}) {
    SCOPED_TRACE(length);
    const QByteArray s = QByteArray("Ver") + Dbl(1.91) + I32(1) + I32(4) + I16(3) + I16(length) +
                         QByteArray(400, 'x');
    TMemData t;
    t.AddField("A", ftInteger);
    // Written out instead of EXPECT_THROW because the message is checked too.
    try {
      t.LoadFromBytes(s);
      ADD_FAILURE() << "no error";
    } catch (const EStreamFormatError& e) {
      EXPECT_EQ(e.Message(), "Invalid stream format");
    }
    // A refused stream leaves the table open and empty, so callers that catch the error can go on
    // using it.
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.RecordCount(), 0);
  }
}

// Unlike a bad name length, which throws, these streams end the load quietly with Complete false,
// and records read before the broken one are kept.
TEST(MemDataFormat, HostileCountsEndTheLoadWithoutAllocating) {
  const QByteArray sig = QByteArray("Ver") + Dbl(1.91);
  const QByteArray good = Entry(10, 1, "A") + Entry(4, 3, "B") + Entry(0, 13, "Blob");
  // One whole record: A is "a", B is 7 and Blob is the single byte 5A, "Z". The blob has a length
  // but no presence byte.
  const QByteArray rec = Hex("01 01 00 00 00 61  01 07 00 00 00  01 00 00 00 5A");
  struct Case {
    const char* name;
    QByteArray data;
    int records;
  };
  const Case cases[] = {
      {"huge field count", sig + I32(0x7FFFFFFF) + good, 0},
      {"negative field count", sig + I32(-5) + good, 0},
      {"huge string count", sig + I32(3) + good + rec + Hex("01 FF FF FF 7F 61"), 1},
      {"negative string count", sig + I32(3) + good + rec + Hex("01 FF FF FF FF"), 1},
      {"huge blob length", sig + I32(3) + good + rec + Hex("00 01 00 00 00 00 00 FF FF FF 7F"), 1},
      {"negative blob length", sig + I32(3) + good + rec + Hex("00 01 00 00 00 00 F0 FF FF FF"), 1},
      {"huge ordinal size", sig + I32(1) + Entry(0x7FFFFFF0, 3, "B") + Hex("01 00 00 00 00"), 0},
      {"negative ordinal size", sig + I32(1) + Entry(-4, 3, "B") + Hex("01 00 00 00 00"), 0},
      {"2 bytes", QByteArray("Ve"), 0},
      {"empty", QByteArray(), 0},
      {"signature only", sig, 0},
      {"cut version", sig.left(7), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemData t;
    t.AddField("A", ftString, 10);
    t.AddField("B", ftInteger);
    t.AddField("Blob", ftBlob);
    const TMemLoadResult r = t.LoadFromBytes(c.data);
    EXPECT_FALSE(r.Complete);
    EXPECT_EQ(t.RecordCount(), c.records);
    // The record before the break must keep its values as well as being counted.
    if (c.records == 1) {
      t.First();
      EXPECT_EQ(t.FieldByName("A")->AsString(), "a");
      EXPECT_EQ(t.FieldByName("Blob")->AsBytes(), "Z");
    }
  }
}

// The stream opens directly with the field count, so the first three bytes are not "Ver". Each
// record is just four bytes. With no presence byte the format has no way to mark an ordinal null,
// so the stored 0 in the second record is a value.
TEST(MemDataFormat, StreamWithoutSignatureIsVersionZero) {
  // Field table at offset 0; ordinal values without presence byte.
  const QByteArray s = I32(1) + Entry(4, 3, "B") + I32(5) + I32(0);
  TMemData t;
  t.AddField("B", ftInteger);
  EXPECT_TRUE(t.LoadFromBytes(s).Complete);
  ASSERT_EQ(t.RecordCount(), 2);
  t.First();
  EXPECT_EQ(t.FieldByName("B")->AsInteger(), 5);
  t.Next();
  EXPECT_FALSE(t.FieldByName("B")->IsNull());
}

TEST(MemDataFormat, CreateFieldsFromStream) {
  TMemData t;
  QBuffer buffer;
  buffer.setData(HandMadeFile().bytes);
  buffer.open(QIODevice::ReadOnly);
  t.CreateFieldsFromStream(buffer);
  // The six fields of the stream plus one that is not in it, which sits ahead of them at index 0.
  ASSERT_EQ(t.FieldCount(), 7);
  EXPECT_EQ(t.Fields(1)->FieldName(), "IndexName");
  EXPECT_EQ(t.Fields(1)->Size(), 50);
  EXPECT_EQ(t.Fields(3)->DataType(), ftShortint);
  EXPECT_EQ(t.Fields(4)->DataType(), ftMemo);
  // The generated fields must fit the data as well as the ones defined by hand, so the same file
  // is loaded into them.
  ASSERT_TRUE(t.LoadFromBytes(HandMadeFile().bytes).Complete);
  ExpectFixtureRecords(t, 4);
}

TEST(MemDataFormat, MutatedFilesLoadSafelyAndRoundTrip) {
  // Random byte changes of the hand-made file: a load either refuses the field
  // table or keeps what it could read, and what it kept saves and loads again
  // to the same bytes.
  const QByteArray base = HandMadeFile().bytes;
  // The fixed seed and the standard's exact definition of mt19937 repeat the same byte changes in
  // each run, so a failing round can be reproduced.
  std::mt19937 rng(77);
  int refused = 0, complete = 0;
  for (int round = 0; round < 3000; ++round) {
    QByteArray data = base;
    const int changes = 1 + int(rng() % 4);
    for (int k = 0; k < changes; ++k) {
      // The modulus cannot be zero: four changes remove at most 32 of the 217 bytes.
      const int at = int(rng() % unsigned(data.size()));
      switch (rng() % 3) {
        case 0: data[at] = char(rng()); break;
        // FF and 7F turn length bytes into negative or very large counts far more often than a
        // uniformly random byte would.
        case 1: data[at] = char(rng() % 2 ? 0xFF : 0x7F); break;
        default: data.remove(at, 1 + int(rng() % 8)); break;
      }
    }
    SCOPED_TRACE(data.toHex(' ').toStdString());
    TMemData t;
    DefineFixtureFields(t);
    TMemLoadResult r;
    try {
      r = t.LoadFromBytes(data);
    } catch (const EStreamFormatError&) {
      ++refused;
      // A refusal must not leave records from a half-read stream behind; there is nothing to save,
      // so the round ends here.
      EXPECT_EQ(t.RecordCount(), 0);
      continue;
    }
    complete += r.Complete ? 1 : 0;
    ASSERT_EQ(t.RecordCount(), r.RecordsLoaded);
    // The comparison is between two saves, not with the mutated input, which may be cut short or
    // carry another version or other fields. Saving turns whatever was kept into a complete
    // current file, and loading that must be lossless.
    const QByteArray saved = t.SaveToBytes();
    TMemData back;
    DefineFixtureFields(back);
    ASSERT_TRUE(back.LoadFromBytes(saved).Complete);
    ASSERT_EQ(back.RecordCount(), r.RecordsLoaded);
    ASSERT_EQ(back.SaveToBytes(), saved);
  }
  // Guards the test itself: if the mutations reached only one of the two outcomes, the checks
  // above would prove little.
  EXPECT_GT(refused, 0);
  EXPECT_GT(complete, 0);
}

// ---------------------------------------------------------------- files

TEST(MemDataFormat, SaveReplacesTheFileAtomically) {
  orvotest::TempDir dir;
  const auto path = dir / "Data.orvo";
  const QString qpath = QString::fromStdString(path.string());
  orvotest::WriteFileBytes(path, std::string("old contents"));
  // Gives the old file a second name. Writing in place would change the contents under both names,
  // while replacing the directory entry leaves the old bytes readable through the link.
  std::filesystem::create_hard_link(path, dir / "old.link");

  TMemData t;
  DefineFixtureFields(t);
  ASSERT_TRUE(t.LoadFromBytes(HandMadeFile().bytes).Complete);
  t.SaveToBinaryFile(qpath);

  // The new file came in by rename: the old one was never written in place.
  const auto oldBytes = orvotest::ReadFileBytes(dir / "old.link");
  EXPECT_EQ(std::string(oldBytes.begin(), oldBytes.end()), "old contents");
  const auto newBytes = orvotest::ReadFileBytes(path);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(newBytes.data()), qsizetype(newBytes.size())),
            HandMadeFile().bytes);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file() ? 1 : 0;
  // The two are the new data file and the link to the old one.
  EXPECT_EQ(files, 2);  // no temporary left behind

  TMemData back;
  DefineFixtureFields(back);
  EXPECT_TRUE(back.LoadFromBinaryFile(qpath).Complete);
  ExpectFixtureRecords(back, 4);
}

TEST(MemDataFormat, FileErrors) {
  orvotest::TempDir dir;
  TMemData t;
  DefineFixtureFields(t);
  t.SaveToBinaryFile(QString::fromStdString((dir / "closed.orvo").string()));
  EXPECT_FALSE(std::filesystem::exists(dir / "closed.orvo"));  // a closed table writes nothing

  // The table must be open from here on: a closed one returns from saving without an error, as
  // above, and the throwing saves below would not throw.
  ASSERT_TRUE(t.LoadFromBytes(HandMadeFile().bytes).Complete);
  // The missing file has to be noticed before the current records are cleared, which the next
  // check confirms.
  EXPECT_THROW(t.LoadFromBinaryFile(QString::fromStdString((dir / "missing.orvo").string())), EMemFileError);
  EXPECT_EQ(t.RecordCount(), 4);  // untouched
  // A folder in place of the file cannot be replaced.
  std::filesystem::create_directory(dir / "Config.orvo");
  EXPECT_THROW(t.SaveToBinaryFile(QString::fromStdString((dir / "Config.orvo").string())), EMemFileError);
  // Missing parent folders are reported as an error, not created.
  EXPECT_THROW(t.SaveToBinaryFile(QString::fromStdString((dir / "no" / "such" / "Data.orvo").string())),
               EMemFileError);
}

}  // namespace

// The in-memory table's blob streams, calculated and lookup fields, the
// programmed filter, copying from another table, the error events, "No
// Records" and the embedded records; on the attribute table's own layout
// where it uses them.

#include "app/data/data_module.h"
#include "app/data/mem_data.h"

#include <gtest/gtest.h>

#include <QBuffer>

using namespace orvo;

namespace {

QString Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const EMemDataError& e) {
    return e.Message();
  }
  return QString();
}

void AddRow(TMemData& t, const QString& name, const QString& values = QString()) {
  t.Append();
  t.FieldByName("IndexName")->SetAsString(name);
  if (!values.isEmpty()) t.FieldByName("Values")->SetAsString(values);
  t.Post();
}

QStringList Names(TMemData& t) {
  QStringList names;
  for (int i = 0; i < t.RecordCount(); ++i) names << t.VisibleValue(i, t.FieldByName("IndexName")).toString();
  return names;
}

}  // namespace

// A memo of the attribute table written through a blob stream: read back
// identically once posted, restored by Cancel, refused outside an edit and
// on a read-only field, and never written into a later edit.
TEST(MemDataBlobStream, WriteReadCancelAndRefusals) {
  TMemData t;
  DefineDataFields(t);
  t.Open();
  AddRow(t, "Art", "Brief");
  TField* values = t.FieldByName("Values");

  const QByteArray lines = "Rechnung\r\nGutschrift\r\nM\xE4rz";  // Windows-1252
  t.Edit();
  {
    auto stream = t.CreateBlobStream(values, bmWrite);
    EXPECT_TRUE(stream->Opened());
    EXPECT_EQ(stream->write(lines.left(10)), 10);
    EXPECT_EQ(stream->write(lines.mid(10)), lines.size() - 10);
  }
  t.Post();
  EXPECT_EQ(values->AsString(), QString::fromUtf8("Rechnung\r\nGutschrift\r\nMärz"));
  {
    auto stream = t.CreateBlobStream(values, bmRead);
    EXPECT_EQ(stream->readAll(), lines);
  }

  // Appending through a read-write stream, then cancelling the edit.
  t.Edit();
  {
    auto stream = t.CreateBlobStream(values, bmReadWrite);
    stream->seek(stream->size());
    stream->write("\r\nVertrag");
  }
  EXPECT_TRUE(values->AsString().endsWith("Vertrag"));
  t.Cancel();
  EXPECT_EQ(values->AsBytes(), lines);
  t.Edit();
  values->SetAsString("anders");
  t.CloseBlob(values);
  EXPECT_EQ(values->AsBytes(), lines) << "closing the blob restores the stored value";
  t.Cancel();

  EXPECT_EQ(Message([&] { t.CreateBlobStream(values, bmWrite); }),
            QString::fromUtf8("Datenmenge weder im Editier- noch im Einfügemodus"));
  values->SetReadOnly(true);
  t.Edit();
  EXPECT_EQ(Message([&] { t.CreateBlobStream(values, bmWrite); }),
            QString::fromUtf8("Feld 'Values' kann nicht verändert werden"));
  t.Cancel();
  values->SetReadOnly(false);

  // A stream that outlives its edit writes nothing into the next one.
  t.Edit();
  auto late = t.CreateBlobStream(values, bmWrite);
  late->write("spät");
  t.Cancel();
  t.Edit();
  late.reset();
  t.Post();
  EXPECT_EQ(values->AsBytes(), lines);

  // A binary blob survives the data file.
  TMemData b;
  b.AddField("Data", ftBlob);
  b.Open();
  b.Append();
  QByteArray bytes;
  for (int i = 0; i < 1000; ++i) bytes.append(char(i * 7));
  {
    auto stream = b.CreateBlobStream(b.FieldByName("Data"), bmWrite);
    stream->write(bytes);
  }
  b.Post();
  TMemData c;
  c.AddField("Data", ftBlob);
  c.Open();
  ASSERT_TRUE(c.LoadFromBytes(b.SaveToBytes()).Complete);
  EXPECT_EQ(c.CreateBlobStream(c.FieldByName("Data"), bmRead)->readAll(), bytes);
}

// Calculated fields come from OnCalcFields and lookup fields from another
// table, for the current record, for every row of a view and inside an
// edit; neither reaches a file or the delimited text.
TEST(MemDataCalcFields, CalculatedAndLookupFields) {
  TMemData customers;
  customers.AddField("Id", ftInteger);
  customers.AddField("Name", ftString, 40);
  customers.Open();
  for (const auto& [id, name] : {std::pair{1, "Müller"}, std::pair{2, "Schmidt"}}) {
    customers.Append();
    customers.FieldByName("Id")->SetAsInteger(id);
    customers.FieldByName("Name")->SetAsString(QString::fromUtf8(name));
    customers.Post();
  }

  TMemData orders;
  orders.AddField("Customer", ftInteger);
  orders.AddField("Qty", ftInteger);
  orders.AddField("Price", ftFloat);
  TField* total = orders.AddField("Total", ftFloat);
  total->SetCalculated(true);
  TField* customer = orders.AddField("CustomerName", ftString, 40);
  customer->SetLookup(&customers, "Customer", "Id", "Name");
  int calculations = 0;
  orders.OnCalcFields = [&](TMemData& t) {
    ++calculations;
    if (!t.FieldByName("Qty")->IsNull())
      t.FieldByName("Total")->SetAsFloat(t.FieldByName("Qty")->AsInteger() * t.FieldByName("Price")->AsFloat());
  };
  orders.Open();
  auto add = [&](int c, int qty, double price) {
    orders.Append();
    orders.FieldByName("Customer")->SetAsInteger(c);
    orders.FieldByName("Qty")->SetAsInteger(qty);
    orders.FieldByName("Price")->SetAsFloat(price);
    orders.Post();
  };
  add(2, 3, 1.5);
  add(1, 10, 0.25);
  add(7, 1, 9.0);  // no such customer

  orders.First();
  EXPECT_DOUBLE_EQ(total->AsFloat(), 4.5);
  EXPECT_EQ(customer->AsString(), "Schmidt");
  EXPECT_GT(calculations, 0);
  EXPECT_DOUBLE_EQ(orders.VisibleValue(1, total).toDouble(), 2.5);
  EXPECT_EQ(orders.VisibleValue(1, customer).toString(), QString::fromUtf8("Müller"));
  EXPECT_FALSE(orders.VisibleValue(2, customer).isValid()) << "no customer 7";
  // Inside an edit they follow the edited values.
  orders.Edit();
  orders.FieldByName("Qty")->SetAsInteger(4);
  orders.FieldByName("Customer")->SetAsInteger(1);
  EXPECT_DOUBLE_EQ(total->AsFloat(), 6.0);
  EXPECT_EQ(customer->AsString(), QString::fromUtf8("Müller"));
  orders.Cancel();
  EXPECT_EQ(customer->AsString(), "Schmidt");

  // Not in the file, not in the text.
  TMemData copy;
  QByteArray data = orders.SaveToBytes();
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  copy.CreateFieldsFromStream(buffer);
  QStringList stored;
  for (int i = 1; i < copy.FieldCount(); ++i) stored << copy.Fields(i)->FieldName();
  EXPECT_EQ(stored, (QStringList{"Customer", "Qty", "Price"}));
  EXPECT_EQ(orders.SaveToStrings().front(), "Customer\tQty\tPrice");
}

// The caller's own filter list: kept by UpdateFilters, joined by new
// records, carried along by the sort; SetFilteredRecNo reaches only what
// it lets through.
TEST(MemDataFilter, ProgrammedFilterAndSetFilteredRecNo) {
  TMemData t;
  DefineDataFields(t);
  t.Open();
  for (const char* n : {"a", "b", "c", "d"}) AddRow(t, n);
  t.SetProgrammedFilter(true);
  t.SetFilterList({3, 1, 3, 9});
  EXPECT_EQ(t.FilterList(), (std::vector<int>{1, 3}));
  EXPECT_EQ(Names(t), (QStringList{"a", "c"}));
  t.UpdateFilters();
  EXPECT_EQ(Names(t), (QStringList{"a", "c"}));

  t.SetFilteredRecNo(3);
  EXPECT_EQ(t.FieldByName("IndexName")->AsString(), "c");
  t.SetFilteredRecNo(2);
  EXPECT_EQ(t.FieldByName("IndexName")->AsString(), "c") << "record 2 is filtered out";
  t.SetFilteredRecNo(99);
  EXPECT_EQ(t.FieldByName("IndexName")->AsString(), "c");

  AddRow(t, "e");
  EXPECT_EQ(Names(t), (QStringList{"a", "c", "e"}));
  EXPECT_EQ(t.RecordCount(), 3);

  // Sorted descending by name: the list follows its records.
  t.SetSortedFields("IndexName:D");
  EXPECT_EQ(Names(t), (QStringList{"e", "c", "a"}));
  t.SetProgrammedFilter(false);
  EXPECT_EQ(t.RecordCount(), 5);
}

// Copying the attribute table: fields, records, memos and flags; automatic
// numbers keep their values.
TEST(MemDataCopy, FromAnotherTable) {
  TMemData source;
  DefineDataFields(source);
  source.Open();
  source.Append();
  source.FieldByName("IndexName")->SetAsString("Dateiname");
  source.FieldByName("Values")->SetAsString("eins\r\nzwei");
  source.FieldByName("Required")->SetAsBoolean(true);
  source.FieldByName("Sort")->SetAsInteger(-5);
  source.Post();
  AddRow(source, "Kostenstelle");

  TMemData copy;
  copy.CreateFieldsFromDataSet(nullptr);
  EXPECT_EQ(copy.FieldCount(), 1);
  copy.CopyFromDataSet(&source);
  EXPECT_EQ(copy.FieldCount(), source.FieldCount());
  EXPECT_EQ(Names(copy), (QStringList{"Dateiname", "Kostenstelle"}));
  copy.First();
  EXPECT_EQ(copy.FieldByName("Values")->AsString(), "eins\r\nzwei");
  EXPECT_TRUE(copy.FieldByName("Required")->AsBoolean());
  EXPECT_EQ(copy.FieldByName("Sort")->AsInteger(), -5);
  EXPECT_TRUE(copy.FieldByName("Show")->IsNull());
  EXPECT_EQ(copy.SaveToBytes(), source.SaveToBytes());

  // Adding fields: only those the table lacks, letter case ignored.
  TMemData partial;
  partial.AddField("indexname", ftString, 50);
  partial.AddFieldsFromDataSet(&source);
  EXPECT_EQ(partial.FieldCount(), source.FieldCount());
  EXPECT_EQ(partial.Fields(1)->FieldName(), "indexname");

  TMemData numbered;
  numbered.AddField("No", ftAutoInc);
  numbered.AddField("Text", ftString, 10);
  numbered.Open();
  for (int n : {10, 20}) {
    numbered.Append();
    numbered.FieldByName("No")->SetAsInteger(n);
    numbered.FieldByName("Text")->SetAsString(QString::number(n));
    numbered.Post();
  }
  TMemData target;
  target.AddField("No", ftAutoInc);
  target.AddField("Text", ftString, 10);
  target.LoadFromDataSet(&numbered);
  ASSERT_EQ(target.RecordCount(), 2);
  EXPECT_EQ(target.VisibleValue(0, target.FieldByName("No")).toInt(), 10);
  EXPECT_EQ(target.VisibleValue(1, target.FieldByName("No")).toInt(), 20);
  target.Append();
  target.FieldByName("Text")->SetAsString("neu");
  target.Post();
  EXPECT_EQ(target.FieldByName("No")->AsInteger(), 21);

  // An automatic number into a plain integer.
  TMemData plain;
  plain.AddField("No", ftInteger);
  plain.LoadFromDataSet(&numbered);
  EXPECT_EQ(plain.VisibleValue(1, plain.FieldByName("No")).toInt(), 20);
}

// The error events decide: retry after fixing the cause, end silently, or
// let the error be raised.
TEST(MemDataErrorEvents, RetryAbortFail) {
  TMemData t;
  DefineDataFields(t);
  t.Open();
  AddRow(t, "a");
  t.SetReadOnly(true);
  int editErrors = 0;
  t.OnEditError = [&](TMemData& table, const EDatabaseError& e, TDataAction& action) {
    ++editErrors;
    EXPECT_TRUE(e.Message().contains("schreibgeschützt")) << e.Message().toStdString();
    table.SetReadOnly(false);
    action = daRetry;
  };
  t.Edit();
  EXPECT_EQ(editErrors, 1);
  EXPECT_EQ(t.State(), dsEdit);
  t.Cancel();

  t.FieldByName("Textin")->SetRequired(true);
  t.OnPostError = [](TMemData&, const EDatabaseError&, TDataAction& action) { action = daAbort; };
  t.Edit();
  EXPECT_THROW(t.Post(), EAbort);
  EXPECT_EQ(t.State(), dsEdit) << "the edit stays for the user to complete";
  t.OnPostError = [](TMemData& table, const EDatabaseError&, TDataAction& action) {
    table.FieldByName("Textin")->SetAsString("ergänzt");
    action = daRetry;
  };
  t.Post();
  EXPECT_EQ(t.FieldByName("Textin")->AsString(), QString::fromUtf8("ergänzt"));

  t.SetReadOnly(true);
  bool asked = false;
  t.OnDeleteError = [&](TMemData&, const EDatabaseError&, TDataAction&) { asked = true; };
  EXPECT_THROW(t.Delete(), EDatabaseError);
  EXPECT_TRUE(asked);
  EXPECT_EQ(t.RecordCount(), 1);
}

// "No Records" when the current record is asked for and there is none.
TEST(MemDataCurrentRecord, NoRecords) {
  TMemData t;
  t.AddField("A", ftInteger);
  EXPECT_EQ(Message([&] { t.Resync(); }), "No Records");
  std::vector<uint8_t> buffer;
  EXPECT_FALSE(t.GetCurrentRecord(buffer));
  t.Open();
  EXPECT_NO_THROW(t.Resync());  // empty: at the end, no error
  EXPECT_FALSE(t.GetCurrentRecord(buffer));
  t.Append();
  t.FieldByName("A")->SetAsInteger(0x01020304);
  EXPECT_TRUE(t.GetCurrentRecord(buffer));
  t.Post();
  ASSERT_TRUE(t.GetCurrentRecord(buffer));
  const int offset = 1 + 4 + 1;  // RecId slot, then A's presence byte
  ASSERT_GE(buffer.size(), size_t(offset + 4));
  EXPECT_EQ(buffer[offset], 0x04);
  EXPECT_NO_THROW(t.Resync());
}

// Records kept in the owner's stored description, loaded as the option says.
TEST(MemDataPersistent, EmbeddedRecordsAndTheirOption) {
  TMemData t;
  DefineDataFields(t);
  EXPECT_TRUE(t.WriteState().isEmpty()) << "a closed table writes nothing";
  t.Open();
  EXPECT_TRUE(t.WriteState().isEmpty()) << "an empty table writes nothing";
  AddRow(t, "a");
  AddRow(t, "b");
  const QByteArray state = t.WriteState();
  EXPECT_EQ(state, t.SaveToBytes());
  EXPECT_EQ(t.Persistent().Option(), poActive);

  for (const TPersistentOption option : {poNone, poActive, poLoad}) {
    SCOPED_TRACE(int(option));
    TMemData u;
    DefineDataFields(u);
    u.Persistent().SetOption(option);
    u.ReadState(state);
    u.Open();
    const QStringList both{"a", "b"};
    EXPECT_EQ(Names(u), option == poActive ? both : QStringList());
    u.Loaded();
    EXPECT_EQ(Names(u), option == poNone ? QStringList() : both);
    // A load of a data file is no opening that takes the embedded records.
    TMemData empty;
    DefineDataFields(empty);
    empty.Open();
    u.LoadFromBytes(empty.SaveToBytes());
    EXPECT_EQ(u.RecordCount(), 0);
    u.Close();
    u.Open();
    EXPECT_EQ(u.RecordCount(), option == poActive ? 2 : 0);
  }
}

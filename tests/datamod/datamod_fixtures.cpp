/*
 * Builds the data, config and key files the tests work on, and reads files and table values back
 * for comparison. The two table files are made with the program's own field definitions and its
 * own binary writer, so they follow the layout the module reads. Failures to open or write a plain
 * file are reported through the test framework, so these helpers belong inside a running test.
 */
#include "tests/datamod/datamod_fixtures.h"

#include "app/data/cert_pass.h"
#include "app/data/client_routines.h"
#include "app/data/data_module.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace datamodtest {

using namespace orvo;

void WriteDataFile(const QString& path, const std::vector<TAttrRow>& rows) {
  TMemData table;
  DefineDataFields(table);
  table.Open();
  for (const TAttrRow& r : rows) {
    table.Append();
    table.FieldByName("IndexName")->SetAsString(r.IndexName);
    table.FieldByName("Textin")->SetAsString(r.Textin);
    table.FieldByName("Sort")->SetAsInteger(r.Sort);
    table.FieldByName("Use")->SetAsBoolean(true);
    table.Post();
  }
  table.SaveToBinaryFile(path);
}

void WriteConfigFile(const QString& path, const QString& header, const QString& certPass, int certPassWidth) {
  TMemData table;
  if (certPassWidth == cCertPassFieldSize) {
    DefineConfigFields(table);
  } else {
    // The older layout: the same fields, a narrower password field.
    TMemData current;
    DefineConfigFields(current);
    // Starts at 1 because place 0 is RecId, which the new table already has.
    for (int i = 1; i < current.FieldCount(); ++i) {
      const TField* f = current.Fields(i);
      table.AddField(f->FieldName(), f->DataType(),
                     f->FieldName() == QLatin1String("CertPass") ? certPassWidth : f->Size());
    }
  }
  table.Open();
  table.Append();
  table.FieldByName("Header")->SetAsString(header);
  table.FieldByName("CertPass")->SetAsString(certPass);
  table.FieldByName("CertTimeOutTSLSRV")->SetAsInteger(1500);
  table.FieldByName("TVFormat")->SetAsInteger(1);
  table.Post();
  table.SaveToBinaryFile(path);
}

// Returns the 32 raw bytes in either form. With hex set, the file holds 64 digits and a line break
// instead.
QByteArray WriteKeyFile(const QString& path, bool hex) {
  QByteArray key(32, '\0');
  for (auto& c : key) c = char(QRandomGenerator::global()->bounded(256));
  WriteAll(path, hex ? key.toHex() + "\n" : key);
  // Readable by its owner alone, as a key file must be.
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  return key;
}

void UseKeyFile(const QString& path) { RegWriteString(cRegKeyCertPass, cCertPassKeyFileValue, path); }

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(f.write(data), data.size());
}

QString FirstValue(TMemData& table, const QString& field) {
  // An empty table gives an empty string, the same as an empty field.
  if (table.RecordCount() == 0) return QString();
  return table.VisibleValue(0, table.FieldByName(field)).toString();
}

}  // namespace datamodtest

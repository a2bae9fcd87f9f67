#pragma once
// Data files and key files made by the tests themselves.

#include "app/data/mem_data.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace datamodtest {

struct TAttrRow {
  QString IndexName;
  QString Textin;
  int8_t Sort = 0;
};

// "Data.orvo" as the table layer writes it.
void WriteDataFile(const QString& path, const std::vector<TAttrRow>& rows);

// "Config.orvo" with one row. certPassWidth 75 gives the layout of older
// files, whose password field was narrower.
void WriteConfigFile(const QString& path, const QString& header, const QString& certPass,
                     int certPassWidth = 256);

// A key file of 32 random bytes, or its hexadecimal text.
QByteArray WriteKeyFile(const QString& path, bool hex = false);
// Points the key-file setting at a path.
void UseKeyFile(const QString& path);

QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& data);

// The first row's value of a field.
QString FirstValue(orvo::TMemData& table, const QString& field);

}  // namespace datamodtest

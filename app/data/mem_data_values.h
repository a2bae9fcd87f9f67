#pragma once
// Conversions between variants and the stored form of a table value: a
// presence byte (1 = has a value) followed by the value's bytes, little-endian.

#include "app/data/mem_data.h"

#include <QtEndian>

#include <cstring>

namespace orvo::memvalues {

template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return qFromLittleEndian(v);
}

template <typename T>
void Store(uint8_t* p, T v) {
  v = qToLittleEndian(v);
  std::memcpy(p, &v, sizeof v);
}

// Day number of a date, 1 January 0001 = 1.
int32_t DayNumber(const QDate& date);
QDate DateFromDayNumber(int64_t day);

// Writes a value (presence byte and `width` value bytes) into `slot`; a null
// or invalid variant clears it. Strings are cut to `size` characters.
void EncodeSlot(TFieldType type, int size, int width, const QVariant& value, uint8_t* slot);
// The value of a present slot.
QVariant DecodeSlot(TFieldType type, int width, const uint8_t* slot);
// The text of a string slot (up to its first NUL).
QString SlotString(TFieldType type, int width, const uint8_t* slot);

QByteArray EncodeBlob(TFieldType type, const QVariant& value);
QVariant DecodeBlob(TFieldType type, const QByteArray& bytes);

// Orders two present values of an ordinal type: -1, 0 or 1.
int CompareOrdinal(TFieldType type, const uint8_t* a, const uint8_t* b, int width);

}  // namespace orvo::memvalues

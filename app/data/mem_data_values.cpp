/*
 * Converts field values between QVariant and the bytes a record holds. A slot is one presence byte
 * followed by `width` data bytes; EncodeSlot fills it, and DecodeSlot, with SlotString for text,
 * reads it back. Neither reader looks at the presence byte, so a caller has to test it first.
 * CompareOrdinal orders two values straight from their data bytes, while EncodeBlob and DecodeBlob
 * handle values of free length. The binary stream copies slot bytes unchanged, so a new layout
 * here also changes the data files.
 */
#include "app/data/mem_data_values.h"

#include "platform/codepage/cp1252.h"

#include <cfloat>
#include <cmath>

namespace orvo::memvalues {

namespace {

constexpr int64_t kJulianDayOfDay1 = 1721426;  // QDate(1, 1, 1).toJulianDay()
constexpr double kMsPerDay = 86400000.0;

// 80-bit extended values: the x87 format, which long double is on x86.
constexpr bool kNativeExtended = LDBL_MANT_DIG == 64 && sizeof(long double) >= 10;

// The portable branch rebuilds mantissa * 2^(exponent - 16383 - 63), because the 64-bit mantissa
// carries its integer bit explicitly. For 1.0 the mantissa is 2^63 and the exponent 16383, which
// gives 2^63 * 2^-63.
long double LoadExtended(const uint8_t* p) {
  if constexpr (kNativeExtended) {
    // Only 10 bytes are copied in, so the padding of the long double starts as zero.
    long double v = 0;
    std::memcpy(&v, p, 10);
    return v;
  } else {
    const uint64_t mantissa = Load<uint64_t>(p);
    const uint16_t se = Load<uint16_t>(p + 8);
    const int exponent = se & 0x7FFF;
    if (exponent == 0 && mantissa == 0) return 0;
    long double v = std::ldexp(static_cast<long double>(mantissa), exponent - 16383 - 63);
    return (se & 0x8000) ? -v : v;
  }
}

void StoreExtended(uint8_t* p, long double v) {
  if constexpr (kNativeExtended) {
    std::memcpy(p, &v, 10);
  } else {
    std::memset(p, 0, 10);
    // Zero must leave here: frexp reports exponent 0 for it, which would be stored as 16382
    // instead of all zero bytes.
    if (v == 0) return;
    int exponent = 0;
    // frexp returns a fraction in [0.5, 1), while the format counts from [1, 2), hence the
    // exponent - 1 below. For 1.0 it gives 0.5 and 1, stored as mantissa 2^63 and exponent 16383.
    const long double m = std::frexp(std::fabs(v), &exponent);
    Store<uint64_t>(p, static_cast<uint64_t>(std::ldexp(m, 64)));
    Store<uint16_t>(p + 8, static_cast<uint16_t>((exponent - 1 + 16383) | (v < 0 ? 0x8000 : 0)));
  }
}

// A binary-coded decimal record: precision (digits), sign bit and decimal
// places, then two digits per byte, most significant first.
double BcdToDouble(const uint8_t* p) {
  // The cap limits the loop to 32 digit bytes, whatever the first byte says.
  const int precision = std::min<int>(p[0], 64);
  const int places = p[1] & 0x3F;
  double v = 0;
  // Even positions take the high half of a byte, odd ones the low half. The bytes 3, 2, 0x12, 0x30
  // build 1, 12, 123 and, with two places, end as 1.23.
  for (int i = 0; i < precision; ++i) {
    const uint8_t b = p[2 + i / 2];
    v = v * 10 + ((i % 2 == 0) ? (b >> 4) : (b & 0x0F));
  }
  v /= std::pow(10.0, places);
  return (p[1] & 0x80) ? -v : v;
}

template <typename T>
int Cmp(T a, T b) {
  // Compares instead of subtracting, so distant values cannot overflow.
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// Day 1 is 1 January of year 1; 1 January 2000 is 2451545 - 1721426 + 1 = 730120.
int32_t DayNumber(const QDate& date) { return static_cast<int32_t>(date.toJulianDay() - kJulianDayOfDay1 + 1); }

QDate DateFromDayNumber(int64_t day) { return QDate::fromJulianDay(day - 1 + kJulianDayOfDay1); }

// `size` is the capacity of a string in characters and is ignored by the other types; `width` is
// the number of data bytes. The slot must have room for width + 1 bytes, all of which are
// overwritten.
void EncodeSlot(TFieldType type, int size, int width, const QVariant& value, uint8_t* slot) {
  // Clearing first makes a null value all zeros and ends a short string with the NUL that
  // SlotString looks for.
  std::memset(slot, 0, static_cast<size_t>(width) + 1);
  if (!value.isValid() || value.isNull()) return;
  uint8_t* p = slot + 1;
  // Set before the conversion; the date and time cases take it back when the value does not
  // convert, which turns it into a null.
  slot[0] = 1;
  switch (type) {
    case ftString: case ftGuid: {
      const std::string bytes = platform::StringToCp1252(value.toString());
      std::memcpy(p, bytes.data(), std::min<size_t>(bytes.size(), size_t(size)));
      break;
    }
    case ftWideString: {
      const QString text = value.toString();
      // Counts UTF-16 units, so a character outside the basic plane uses two of `size`.
      const qsizetype n = std::min<qsizetype>(text.size(), size);
      for (qsizetype i = 0; i < n; ++i) Store<uint16_t>(p + 2 * i, text.at(i).unicode());
      break;
    }
    case ftBoolean: Store<int16_t>(p, value.toBool() ? 1 : 0); break;
    case ftSmallint: Store<int16_t>(p, static_cast<int16_t>(value.toLongLong())); break;
    case ftWord: Store<uint16_t>(p, static_cast<uint16_t>(value.toLongLong())); break;
    case ftInteger: case ftAutoInc: Store<int32_t>(p, static_cast<int32_t>(value.toLongLong())); break;
    case ftLongWord: Store<uint32_t>(p, static_cast<uint32_t>(value.toULongLong())); break;
    case ftLargeint: Store<int64_t>(p, value.toLongLong()); break;
    case ftShortint: p[0] = static_cast<uint8_t>(static_cast<int8_t>(value.toLongLong())); break;
    case ftByte: p[0] = static_cast<uint8_t>(value.toLongLong()); break;
    case ftFloat: case ftCurrency: Store<double>(p, value.toDouble()); break;
    case ftExtended: StoreExtended(p, static_cast<long double>(value.toDouble())); break;
    case ftDate: {
      const QDate d = value.typeId() == QMetaType::QDateTime ? value.toDateTime().date() : value.toDate();
      if (!d.isValid()) slot[0] = 0;
      else Store<int32_t>(p, DayNumber(d));
      break;
    }
    case ftTime: {
      const QTime t = value.typeId() == QMetaType::QDateTime ? value.toDateTime().time() : value.toTime();
      if (!t.isValid()) slot[0] = 0;
      else Store<int32_t>(p, t.msecsSinceStartOfDay());
      break;
    }
    case ftDateTime: {
      const QDateTime dt = value.toDateTime();
      // Stored as milliseconds, with the day number as the whole days: 06:00 on day 1 is 86400000
      // + 21600000 = 108000000.
      if (!dt.isValid()) slot[0] = 0;
      else Store<double>(p, DayNumber(dt.date()) * kMsPerDay + dt.time().msecsSinceStartOfDay());
      break;
    }
    case ftTimeStamp: {
      const QDateTime dt = value.toDateTime();
      if (!dt.isValid()) {
        slot[0] = 0;
        break;
      }
      // Year comes first and milliseconds last; CompareOrdinal relies on this order.
      const uint16_t parts[6] = {uint16_t(dt.date().year()), uint16_t(dt.date().month()), uint16_t(dt.date().day()),
                                 uint16_t(dt.time().hour()), uint16_t(dt.time().minute()), uint16_t(dt.time().second())};
      for (int i = 0; i < 6; ++i) Store<uint16_t>(p + 2 * i, parts[i]);
      Store<uint32_t>(p + 12, static_cast<uint32_t>(dt.time().msec()));
      break;
    }
    default: {  // BCD records and anything else: raw bytes
      const QByteArray raw = value.toByteArray();
      std::memcpy(p, raw.constData(), std::min<size_t>(size_t(raw.size()), size_t(width)));
      break;
    }
  }
}

QString SlotString(TFieldType type, int width, const uint8_t* slot) {
  const uint8_t* p = slot + 1;
  if (type == ftWideString) {
    QString s;
    // The i + 1 test keeps an odd width from reading half a character past the end.
    for (int i = 0; i + 1 < width; i += 2) {
      const uint16_t u = Load<uint16_t>(p + i);
      if (u == 0) break;
      s.append(QChar(u));
    }
    return s;
  }
  // A string that fills the whole width needs no terminator.
  const void* nul = std::memchr(p, 0, size_t(width));
  const size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - p) : size_t(width);
  return platform::Cp1252ToString(std::string_view(reinterpret_cast<const char*>(p), n));
}

QVariant DecodeSlot(TFieldType type, int width, const uint8_t* slot) {
  const uint8_t* p = slot + 1;
  switch (type) {
    case ftString: case ftGuid: case ftWideString: return SlotString(type, width, slot);
    case ftBoolean: return Load<int16_t>(p) != 0;
    case ftSmallint: return int(Load<int16_t>(p));
    case ftWord: return uint(Load<uint16_t>(p));
    case ftInteger: case ftAutoInc: return int(Load<int32_t>(p));
    case ftLongWord: return uint(Load<uint32_t>(p));
    case ftLargeint: return qlonglong(Load<int64_t>(p));
    case ftShortint: return int(static_cast<int8_t>(p[0]));
    case ftByte: return uint(p[0]);
    case ftFloat: case ftCurrency: return Load<double>(p);
    case ftExtended: return static_cast<double>(LoadExtended(p));
    case ftDate: return DateFromDayNumber(Load<int32_t>(p));
    case ftTime: return QTime::fromMSecsSinceStartOfDay(Load<int32_t>(p));
    case ftDateTime: {
      const double v = Load<double>(p);
      // The bound keeps the rounding and the day number within their integer types; 1e15 ms is
      // about 31,700 years. Anything beyond it, or not finite, reads as an invalid QVariant.
      if (!std::isfinite(v) || std::fabs(v) > 1e15) return QVariant();
      const auto ms = static_cast<int64_t>(std::llround(v));
      int64_t day = ms / 86400000, rest = ms % 86400000;
      // Division truncates toward zero, so a negative remainder borrows a day: -1 ms gives day 0,
      // rest -1, which becomes day -1, rest 86399999.
      if (rest < 0) {
        rest += 86400000;
        --day;
      }
      return QDateTime(DateFromDayNumber(day), QTime::fromMSecsSinceStartOfDay(int(rest)));
    }
    case ftTimeStamp: {
      const QDate d(Load<uint16_t>(p), Load<uint16_t>(p + 2), Load<uint16_t>(p + 4));
      // Milliseconds are capped at 999, as QTime would treat a larger value as invalid.
      const QTime t(Load<uint16_t>(p + 6), Load<uint16_t>(p + 8), Load<uint16_t>(p + 10),
                    int(std::min<uint32_t>(Load<uint32_t>(p + 12), 999)));
      return QDateTime(d, t);
    }
    default: return QByteArray(reinterpret_cast<const char*>(p), width);
  }
}

// Null gives the same empty array as empty text, so a blob does not tell them apart. `type`
// matters for strings alone; other values pass through toByteArray.
QByteArray EncodeBlob(TFieldType type, const QVariant& value) {
  if (!value.isValid() || value.isNull()) return QByteArray();
  const bool isText = value.typeId() == QMetaType::QString;
  if (isText && type == ftWideMemo) {
    const QString text = value.toString();
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
      Store<uint16_t>(reinterpret_cast<uint8_t*>(out.data()) + 2 * i, text.at(i).unicode());
    return out;
  }
  if (isText) return QByteArray::fromStdString(platform::StringToCp1252(value.toString()));
  return value.toByteArray();
}

QVariant DecodeBlob(TFieldType type, const QByteArray& bytes) {
  if (type == ftMemo || type == ftFmtMemo) return platform::Cp1252ToString(bytes.toStdString());
  if (type == ftWideMemo) {
    QString s;
    // An odd last byte is dropped, so 5 bytes give 2 characters. A NUL does not end the text here,
    // unlike in SlotString.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
      s.append(QChar(Load<uint16_t>(reinterpret_cast<const uint8_t*>(bytes.constData()) + i)));
    return s;
  }
  return bytes;
}

// `a` and `b` point at the data bytes, one past the presence byte. Strings and other types not
// listed return 0, so they need a comparison of their own.
int CompareOrdinal(TFieldType type, const uint8_t* a, const uint8_t* b, int width) {
  switch (type) {
    case ftSmallint: return Cmp(Load<int16_t>(a), Load<int16_t>(b));
    case ftWord: return Cmp(Load<uint16_t>(a), Load<uint16_t>(b));
    case ftInteger: case ftAutoInc: case ftDate: case ftTime: return Cmp(Load<int32_t>(a), Load<int32_t>(b));
    case ftLongWord: return Cmp(Load<uint32_t>(a), Load<uint32_t>(b));
    case ftLargeint: return Cmp(Load<int64_t>(a), Load<int64_t>(b));
    case ftShortint: return Cmp(static_cast<int8_t>(a[0]), static_cast<int8_t>(b[0]));
    case ftByte: return Cmp(a[0], b[0]);
    // Compared as truth values: stored 1 and -1 are equal.
    case ftBoolean: return Cmp(Load<int16_t>(a) != 0, Load<int16_t>(b) != 0);
    case ftFloat: case ftCurrency: case ftDateTime: return Cmp(Load<double>(a), Load<double>(b));
    case ftExtended: return Cmp(LoadExtended(a), LoadExtended(b));
    // Equal numbers can differ in bytes: 12 with one place and 120 with two are both 1.2.
    case ftBCD: case ftFMTBcd: return Cmp(BcdToDouble(a), BcdToDouble(b));
    case ftTimeStamp: {
      // The first differing part from year to second decides; milliseconds count only when all six
      // agree.
      for (int i = 0; i < 12; i += 2)
        if (int c = Cmp(Load<uint16_t>(a + i), Load<uint16_t>(b + i))) return c;
      return Cmp(Load<uint32_t>(a + 12), Load<uint32_t>(b + 12));
    }
    default: (void)width; return 0;
  }
}

}  // namespace orvo::memvalues

#pragma once
// TPDFUtils: the stateless routines every part of the engine shares: PDF
// object and text conversions, PDF dates, geometry, file sizes and names,
// binary search, and the helpers that raise the engine's errors.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_records.h"

#include <QString>
#include <QStringList>

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace pdf {

class TPDFBase;
class TPDFArray;
class TPDFCustomStream;

enum class TBinarySearchKind { LowerBound, AnyMatch, UpperBoundMinus1 };

class TPDFUtils {
 public:
  // --- Calendar (TDateTime: days since 30 December 1899) ---
  // False when the fields do not form a valid date and time.
  static bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                                TDateTime& result);
  static void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                             int& msec);
  // Local clock time now.
  static TDateTime Now();
  // Minutes to add to a local time on that date to reach universal time
  // (negative east of Greenwich), from the machine's time zone.
  static int32_t LocalTimeZoneBias(TDateTime localTime);
  // "D:YYYYMMDDHHmmSS" and "Z" or the offset +HH'mm' / -HH'mm' of the local zone.
  static QString ConvertToStr(TDateTime localTime);
  // The same with a given bias (minutes to add to local time to reach UTC).
  static QString FormatPDFDate(TDateTime localTime, int32_t biasMinutes);

  // --- PDF object conversions ---
  static double ConvertToDouble(const TPDFBase* object);
  static double ConvertToDouble(const TPDFBase* object, double defaultValue);
  static float ConvertToSingle(const TPDFBase* object);
  // A real is truncated toward zero and clamped to the 32-bit range (NaN: the invalid marker).
  static int32_t ConvertToInt(const TPDFBase* object);
  static int32_t ConvertToInt(const TPDFBase* object, int32_t defaultValue);
  static bool ConvertToBoolean(const TPDFBase* object, bool defaultValue);
  // A string's text (bytes decoded as ConvertToStr does); empty for other objects.
  static QString ConvertToStr(const TPDFBase* object);
  static TPDFRenderingIntent ConvertToRenderingIntent(std::string_view name);
  static QString ConvertToStr(TPDFRenderingIntent intent);
  static QString ConvertToStr(TPDFVersion version);
  static TPDFRotationAngle ConvertToRotationAngle(int32_t degrees);
  static int32_t ConvertToIntEx(TPDFRotationAngle angle);
  static int32_t ConvertToInt(double value);

  static std::vector<double> ArrayToDoubleArray(const TPDFArray* array);
  static TPDFRectangle ArrayToRectangle(const TPDFArray* array);
  static TRectF ArrayToRectF(const TPDFArray* array);
  static TPointF ArrayToPointF(const TPDFArray* array, int32_t index);
  static TPointsF ArrayToPoints(const TPDFArray* array);
  static TPDFTransformationMatrix ArrayToMatrix(const TPDFArray* array);
  static TPDFArray* MatrixToArray(const TPDFTransformationMatrix& matrix);
  static TPDFArray* PointToArray(TPointF point);
  static TPDFArray* PointsToArray(std::span<const TPointF> points);
  static TPDFArray* RectToArray(const TRectF& rect, bool check);

  // --- Colours ---
  // Rounded to the nearest integer, ties to even, clamped to 0..255; NaN gives 0.
  static uint8_t ConvertToByte(double value);
  static TColor ConvertToColor(const TPDFColor& color);
  static uint32_t ConvertToAlphaColor(const TPDFColor& color, double alpha);
  static TPDFColor ConvertToColor(TColor color);
  static bool IsOpaqueValue(double value) { return value > 0.99808; }
  static bool IsTransparentValue(double value) { return value < 0.002; }
  static bool IsSemiTransparentValue(double value) { return !IsOpaqueValue(value) && !IsTransparentValue(value); }

  // --- Text and bytes ---
  // UTF-16BE after FE FF, otherwise Windows-1252.
  static QString ConvertToStr(std::string_view bytes);
  static QString ConvertToStr(std::span<const uint8_t> bytes);
  // The first `length` bytes as UTF-16BE with the first character (the
  // byte-order mark) removed.
  static QString ConvertToStr(std::string_view bytes, size_t length) { return ConvertToUnicode(bytes.substr(0, length)); }
  // UTF-16BE after FE FF, otherwise PDFDocEncoding.
  static QString ConvertToText(std::string_view bytes);
  static QString ConvertToText(std::span<const uint8_t> bytes);
  // All bytes as UTF-16BE, the first character (the byte-order mark) dropped.
  static QString ConvertToUnicode(std::string_view bytes);
  static QString ConvertToBigEndianUnicode(std::string_view bytes);
  static QString ConvertToBigEndianUnicode(std::string_view bytes, size_t start, size_t count);
  static QString ConvertToUTF8String(std::string_view bytes);
  static QString ConvertToASCIIString(std::string_view bytes);
  // Valid UTF-8 with a non-ASCII character: UTF-8; otherwise Windows-1252.
  static QString ConvertToString(std::string_view bytes);
  static QString BytesToStr(std::string_view bytes);
  static std::string StrToByteArray(const QString& text);
  static std::string StringToAnsi(const QString& text);
  static bool IsUnicode(std::string_view bytes);
  static bool IsUnicodeString(const QString& text);
  static bool IsUTF8String(const QString& text);
  static bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }
  static bool IsHexDigit(uint8_t b) { return IsDigit(b) || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f'); }
  static bool IsPeriod(uint8_t b) { return b == '.' || b == ','; }
  static bool IsSpace(uint8_t b) { return b == ' '; }
  static bool IsWhiteSpace(uint8_t b) { return b == 0 || b == 9 || b == 10 || b == 12 || b == 13 || b == 32; }
  // The value of a hexadecimal digit; any other byte aborts silently.
  static int ByteToHexDigit(uint8_t b);
  static int ConvertToDigit(uint8_t b) { return IsDigit(b) ? b - '0' : 0; }
  static bool StartsWith(const QString& text, const QString& part);
  static bool EndsWith(const QString& text, const QString& part);

  // --- Errors ---
  [[noreturn]] static void Abort();
  [[noreturn]] static void Abort(const QString& message);
  static void Check(bool condition, const QString& message = {});
  // Throws EPDFException with the message; an empty message is replaced by
  // the invalid-format text.
  [[noreturn]] static void RaiseException(const QString& message = {});
  [[noreturn]] static void RaiseNotImplementedException();
  // The engine's internal consistency checks: they report nothing.
  static void RaiseTestException(const QString&) {}

  // --- Geometry (single precision) ---
  static float Distance(TPointF p1, TPointF p2);
  static float Dot(TPointF p1, TPointF p2) { return p1.X * p2.X + p1.Y * p2.Y; }
  static TPointF Subtract(TPointF p1, TPointF p2) { return {p1.X - p2.X, p1.Y - p2.Y}; }
  static TPointF Lerp(TPointF p1, TPointF p2, float t) { return {p1.X + t * (p2.X - p1.X), p1.Y + t * (p2.Y - p1.Y)}; }
  static float DistanceToSegment(TPointF point, TPointF start, TPointF finish);
  static float DistanceToRect(TPointF point, const TRectF& rect);
  static float DistanceToRect(TPoint point, const TRectF& rect) {
    return DistanceToRect(TPointF(float(point.X), float(point.Y)), rect);
  }
  static TPointF RotatePoint(TPointF point, float angle);
  static float OrientedDistance(TPointF start, TPointF finish, float angle);
  // Into [0, 2*pi); non-finite angles give 0.
  static float NormalizeAngle(float radians);
  // Into 0..359 for any value (multiples of 90 give 0, 90, 180 or 270).
  static int32_t NormalizeRotate(int32_t degrees);
  static double Min(double a, double b) { return a < b ? a : b; }
  static double Max(double a, double b) { return a > b ? a : b; }
  static int32_t MinMax(int32_t value, int32_t minValue, int32_t maxValue);
  static bool IsRectEmpty(const TRectF& r) { return r == TRectF(); }
  static bool RectIsEqual(const TRectF& r1, const TRectF& r2, float delta);
  static bool RectContain(const TRectF& bounds, const TRectF& inner);
  static bool Contains(const TRectF& r1, const TRectF& r2);
  static bool Intersects(const TRectF& r1, const TRectF& r2);
  static bool Intersects(TRectF& intersection, const TRectF& r1, const TRectF& r2);
  static bool PtInRect(const TRectF& r, TPointF p) { return r.Left <= p.X && p.X < r.Right && r.Top <= p.Y && p.Y < r.Bottom; }
  static TRectF TrimRect(const TRectF& r1, const TRectF& r2);
  static TRectF NormalizeRectF(const TRectF& r) { return {r.Left, r.Bottom, r.Right, r.Top}; }
  static TRectF RectRotate(const TRectF& r) { return {r.Top, r.Left, r.Bottom, r.Right}; }
  static TSize NormalizeBitmapSizeByDevice(TSize bitmapSize, TSize deviceSize, double oversampling);
  static bool IsPageRangeValid(std::span<const int32_t> pages, int32_t pageCount, bool zeroBased);
  static QString ConvertToPageRanges(std::span<const int32_t> pages);
  static std::vector<int32_t> ConvertToPageIndexes(int32_t count);

  // --- Files and names ---
  // 32 upper-case hexadecimal digits of a new GUID, cut to 31.
  static QString GenerateGUID();
  static QString FormatFileSize(int64_t fileSize, bool autoUnit);
  static QString SimpleTransliterateToASCII(const QString& text, QChar replacement);
  static QString SimpleFileNameTransliterateToASCII(const QString& text, QChar replacement);
  // Writes the file through a temporary file that replaces it only once
  // complete, so a failed write keeps the old file. EPDFException on failure.
  static void SaveToFile(const QString& fileName, std::span<const uint8_t> data);
  // Bytes up to the next LF or CR (consumed, not returned), one character each.
  static QString ReadLine(TPDFCustomStream& stream);
  static QStringList Split(const QString& text, const QString& delimiter, int32_t count = -1);
  static QStringList CustomSplitFieldName(const QString& text, const QString& delimiter, int32_t count);
  static QStringList SplitFieldName(const QString& name) { return CustomSplitFieldName(name, QStringLiteral("."), 2); }
  static bool UseWIC() { return false; }

  // --- Binary search over [start, stop] with compare(index) giving the sign
  // of (element - searched value) ---
  static bool BinarySearch(int32_t start, int32_t stop, TBinarySearchKind kind,
                           const std::function<int(int32_t)>& compare, int32_t& index);
  // The searched value first, then the list value: -1 when the list value is
  // smaller, 1 when it is greater, 0 when equal.
  static int CompareDouble(double searchValue, double listValue) { return Sign(listValue, searchValue); }
  static int CompareInt(int32_t searchValue, int32_t listValue) { return Sign(listValue, searchValue); }
  static int CompareInt64(int64_t searchValue, int64_t listValue) { return Sign(listValue, searchValue); }
  static int CompareUInt64(uint64_t searchValue, uint64_t listValue) { return Sign(listValue, searchValue); }
  // Locale-aware and case-sensitive.
  static int CompareStr(const QString& searchValue, const QString& listValue);

  // --- Arrays ---
  template <class T>
  static void AddValue(std::vector<T>& data, T value) { data.push_back(std::move(value)); }
  template <class T>
  static void AddData(std::vector<T>& data, std::span<const T> values) { data.insert(data.end(), values.begin(), values.end()); }
  template <class T>
  static void InsertFirst(std::vector<T>& data, T value) { data.insert(data.begin(), std::move(value)); }
  // Copies `count` elements of `source` from `sourceIndex` into
  // `destination` at `destinationIndex` (bytes, 16-, 32- and 64-bit
  // elements); nothing is copied when either range does not fit. The ranges
  // may overlap (the same array).
  template <class T>
  static bool CopyData(const std::vector<T>& source, int64_t sourceIndex, std::vector<T>& destination,
                       int64_t destinationIndex, int64_t count) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (count <= 0) return count == 0;
    if (sourceIndex < 0 || destinationIndex < 0 || sourceIndex > int64_t(source.size()) - count ||
        destinationIndex > int64_t(destination.size()) - count)
      return false;
    std::memmove(destination.data() + destinationIndex, source.data() + sourceIndex, size_t(count) * sizeof(T));
    return true;
  }
  // Removes `count` bytes at `index`; nothing when the range does not fit.
  static void DeleteData(std::vector<uint8_t>& data, int32_t index, int32_t count);
  static void ClearData(std::vector<uint8_t>& data) { std::fill(data.begin(), data.end(), uint8_t(0)); }
  static std::vector<QString> ToArray(const QStringList* list);

  static bool IsDoubleValid(double value) { return PDFIsDoubleValid(value); }
  static bool IsIntegerValid(int64_t value) { return PDFIsIntegerValid(value); }
  static bool IsReference(const TPDFBase* object);

 private:
  template <class T>
  static int Sign(T listValue, T searchValue) {
    return listValue < searchValue ? -1 : listValue > searchValue ? 1 : 0;
  }
};

}  // namespace pdf

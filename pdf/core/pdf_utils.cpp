/*
 * Converts between PDF objects, byte strings, dates, colours and geometry on one side and plain
 * C++ and Qt values on the other, and adds helpers for file names, splitting and searching. The
 * methods keep no state between calls. Object conversions are lenient: a missing or mistyped
 * object gives a default, PDFInvalidValue or an empty result, whereas Abort, Check and
 * RaiseException report errors by throwing. Dates pass through DecodeDateTime on their way to
 * FormatPDFDate, and byte strings are tested for a byte order mark before a single-byte encoding
 * is tried.
 */
#include "pdf/core/pdf_utils.h"

#include "pdf/core/pdf_messages.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_pdfdoc_encoding.h"
#include "pdf/core/pdf_streams.h"
#include "platform/codepage/cp1252.h"

#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>

#include <cmath>
#include <ctime>
#include <limits>

namespace pdf {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so that the leap day falls at the end of a year. January and February
  // therefore belong to the year before.
  y -= m <= 2;
  // Rounds down for negative years too, where plain division would round towards zero: -1 gives
  // era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 moves day 0 from 1 March of year 0 to 1 January
  // 1970. For that date era is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of DaysFromCivil, using the same eras and years that start in March.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Takes out the leap days passed so far within the era, so that dividing by 365 gives the right
  // year even on the last day of a leap year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Counts months from March as 0, so 10 and 11 are January and February. The last line adds a
  // year for those two, because their calendar year is one ahead.
  const unsigned mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp < 10 ? mp + 3 : mp - 9);
  year = int(y + (month <= 2));
}

// Day 0 of a TDateTime is 30 December 1899, which is -25569 in days from 1970. So 1 January 1970
// is encoded as 25569.
const int64_t kDateTimeEpoch = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

QString Two(int v) { return QString::number(v).rightJustified(2, u'0'); }

// The limits are tested before the cast because converting an out-of-range double to int32_t is
// undefined. NaN has no nearest integer and gives PDFInvalidValue.
int32_t ClampToInt32(double v) {
  if (std::isnan(v)) return PDFInvalidValue;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// A null pointer gives null, so callers need no test of their own before this one.
const TPDFNumericObject* AsNumber(const TPDFBase* object) { return dynamic_cast<const TPDFNumericObject*>(object); }

}  // namespace

// --- Calendar ---------------------------------------------------------------------

bool TPDFUtils::TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                                  TDateTime& result) {
  // The order of the tests matters: DaysInMonth indexes a table by month, so the month must be
  // checked before it. On failure `result` keeps its old value.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  // For 29 December 1899 at 06:00, days is -1 and time is 0.25, which gives -1.25. DecodeDateTime
  // reads this back by cutting towards zero and taking the size of the fraction.
  const double days = double(DaysFromCivil(year, unsigned(month), unsigned(day)) - kDateTimeEpoch);
  const double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
  // Before 30 December 1899 the time of day still counts forwards from midnight.
  result = days >= 0 ? days + time : days - time;
  return true;
}

void TPDFUtils::DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                               int& msec) {
  double days = std::trunc(value);
  double fraction = std::fabs(value - days);
  // Rounding to whole milliseconds hides the small errors of the double, but can reach a full day:
  // 2.9999999999 rounds to 86400000 ms and becomes midnight of day 3.
  int64_t ms = std::llround(fraction * 86400000.0);
  if (ms >= 86400000) {
    ms -= 86400000;
    days += value >= 0 ? 1 : -1;
  }
  CivilFromDays(int64_t(days) + kDateTimeEpoch, year, month, day);
  hour = int(ms / 3600000);
  minute = int(ms / 60000 % 60);
  second = int(ms / 1000 % 60);
  msec = int(ms % 1000);
}

TDateTime TPDFUtils::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // TryEncodeDateTime refuses a second of 60, so a leap second is lowered to 59; otherwise this 0
  // would be returned as the current time.
  TDateTime result = 0;
  TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                    std::min(local.tm_sec, 59), 0, result);
  return result;
}

int32_t TPDFUtils::LocalTimeZoneBias(TDateTime localTime) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(localTime, y, mo, d, h, mi, s, ms);
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // A negative value lets mktime work out whether daylight saving applies on that date.
  t.tm_isdst = -1;
  const std::time_t when = mktime(&t);
  if (when == std::time_t(-1)) return 0;
  std::tm local{};
  localtime_r(&when, &local);
  // The bias is UTC minus local time in minutes, the opposite sign of tm_gmtoff: two hours east of
  // UTC is 7200 seconds and gives -120. A time that mktime cannot convert gives 0 above.
  return int32_t(-local.tm_gmtoff / 60);
}

QString TPDFUtils::FormatPDFDate(TDateTime localTime, int32_t biasMinutes) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(localTime, y, mo, d, h, mi, s, ms);
  QString text = QStringLiteral("D:") + QString::number(y).rightJustified(4, u'0') + Two(mo) + Two(d) + Two(h) +
                 Two(mi) + Two(s);
  if (biasMinutes == 0) return text + u'Z';
  const int32_t a = biasMinutes < 0 ? -biasMinutes : biasMinutes;
  // The written sign is that of local time against UTC, so it is the reverse of the bias: -330
  // gives +05'30' and 300 gives -05'00'. Milliseconds are dropped.
  text += biasMinutes < 0 ? u'+' : u'-';
  return text + Two(a / 60) + u'\'' + Two(a % 60) + u'\'';
}

QString TPDFUtils::ConvertToStr(TDateTime localTime) { return FormatPDFDate(localTime, LocalTimeZoneBias(localTime)); }

// --- PDF object conversions -------------------------------------------------------

double TPDFUtils::ConvertToDouble(const TPDFBase* object) {
  const TPDFNumericObject* n = AsNumber(object);
  return n ? n->NumberValue() : double(PDFInvalidValue);
}

double TPDFUtils::ConvertToDouble(const TPDFBase* object, double defaultValue) {
  // The default covers just a null pointer. An object that is not a number still gives
  // PDFInvalidValue.
  return object ? ConvertToDouble(object) : defaultValue;
}

float TPDFUtils::ConvertToSingle(const TPDFBase* object) {
  if (!object || dynamic_cast<const TPDFNull*>(object)) return -2147483648.0f;
  const TPDFNumericObject* n = AsNumber(object);
  return n ? float(n->NumberValue()) : float(PDFInvalidValue);
}

// Integers are returned directly. Other numbers are cut towards zero and clamped, so 2.9 gives 2
// and -2.9 gives -2.
int32_t TPDFUtils::ConvertToInt(const TPDFBase* object) {
  if (auto* i = dynamic_cast<const TPDFInteger*>(object)) return i->Value();
  if (const TPDFNumericObject* n = AsNumber(object)) return ClampToInt32(std::trunc(n->NumberValue()));
  return PDFInvalidValue;
}

// Stricter than the overload without a default: a number that is not a TPDFInteger gives the
// default and is not truncated.
int32_t TPDFUtils::ConvertToInt(const TPDFBase* object, int32_t defaultValue) {
  if (auto* i = dynamic_cast<const TPDFInteger*>(object)) return i->Value();
  return defaultValue;
}

int32_t TPDFUtils::ConvertToInt(double value) { return ClampToInt32(std::trunc(value)); }

bool TPDFUtils::ConvertToBoolean(const TPDFBase* object, bool defaultValue) {
  if (auto* b = dynamic_cast<const TPDFBoolean*>(object)) return b->Value();
  return defaultValue;
}

QString TPDFUtils::ConvertToStr(const TPDFBase* object) {
  if (auto* s = dynamic_cast<const TPDFString*>(object)) return ConvertToStr(std::string_view(s->Value()));
  return {};
}

// Names are compared exactly, including case; an unknown one means AbsoluteColorimetric.
TPDFRenderingIntent TPDFUtils::ConvertToRenderingIntent(std::string_view name) {
  if (name == "RelativeColorimetric") return TPDFRenderingIntent::riRelativeColorimetric;
  if (name == "Saturation") return TPDFRenderingIntent::riSaturation;
  if (name == "Perceptual") return TPDFRenderingIntent::riPerceptual;
  return TPDFRenderingIntent::riAbsoluteColorimetric;
}

QString TPDFUtils::ConvertToStr(TPDFRenderingIntent intent) {
  switch (intent) {
    case TPDFRenderingIntent::riRelativeColorimetric: return QStringLiteral("RelativeColorimetric");
    case TPDFRenderingIntent::riSaturation: return QStringLiteral("Saturation");
    case TPDFRenderingIntent::riPerceptual: return QStringLiteral("Perceptual");
    case TPDFRenderingIntent::riAbsoluteColorimetric: break;
  }
  return QStringLiteral("AbsoluteColorimetric");
}

QString TPDFUtils::ConvertToStr(TPDFVersion version) {
  // The enumerator's number becomes the minor version, so renumbering TPDFVersion would change the
  // text.
  return QStringLiteral("1.") + QString::number(int(version));
}

// Angles are not reduced first, so 450 gives ra0, not raPlus90; NormalizeRotate does that
// reduction. Since 270 and -90 share one value, 270 comes back from ConvertToIntEx as -90.
TPDFRotationAngle TPDFUtils::ConvertToRotationAngle(int32_t degrees) {
  switch (degrees) {
    case 90: case -270: return TPDFRotationAngle::raPlus90;
    case 270: case -90: return TPDFRotationAngle::raMinus90;
    case 180: case -180: return TPDFRotationAngle::ra180;
    default: return TPDFRotationAngle::ra0;
  }
}

int32_t TPDFUtils::ConvertToIntEx(TPDFRotationAngle angle) {
  switch (angle) {
    case TPDFRotationAngle::raPlus90: return 90;
    case TPDFRotationAngle::raMinus90: return -90;
    case TPDFRotationAngle::ra180: return 180;
    case TPDFRotationAngle::ra0: break;
  }
  return 0;
}

std::vector<double> TPDFUtils::ArrayToDoubleArray(const TPDFArray* array) {
  std::vector<double> result;
  if (!array) return result;
  result.reserve(size_t(array->Count()));
  // An element that is not a number becomes PDFInvalidValue instead of being skipped, so indexes
  // keep matching those of the array.
  for (const auto& e : array->ElementList()) result.push_back(ConvertToDouble(e.Get()));
  return result;
}

TPDFRectangle TPDFUtils::ArrayToRectangle(const TPDFArray* array) { return TPDFRectangle::Create(array); }

TRectF TPDFUtils::ArrayToRectF(const TPDFArray* array) {
  // The array order is left, bottom, right, top. The corners are taken as given and not sorted,
  // and a short array gives a default rectangle.
  if (!array || array->Count() < 4) return {};
  auto at = [&](int i) { return float(ConvertToDouble(array->GetElement(i))); };
  TRectF r;
  r.Left = at(0);
  r.Bottom = at(1);
  r.Right = at(2);
  r.Top = at(3);
  return r;
}

TPointF TPDFUtils::ArrayToPointF(const TPDFArray* array, int32_t index) {
  // Both the element at `index` and the one after it must exist, otherwise a default point is
  // returned.
  if (!array || index < 0 || index + 1 >= array->Count()) return {};
  return {float(ConvertToDouble(array->GetElement(index))), float(ConvertToDouble(array->GetElement(index + 1)))};
}

TPointsF TPDFUtils::ArrayToPoints(const TPDFArray* array) {
  TPointsF points;
  // An odd count gives no points at all, rather than the complete pairs.
  if (!array || array->Count() % 2 != 0) return points;
  for (int32_t i = 0; i + 1 < array->Count(); i += 2) points.push_back(ArrayToPointF(array, i));
  return points;
}

TPDFTransformationMatrix TPDFUtils::ArrayToMatrix(const TPDFArray* array) {
  if (!array || array->Count() <= 5) return TPDFTransformationMatrix::Create();
  float v[6];
  for (int i = 0; i < 6; ++i) {
    const TPDFNumericObject* n = AsNumber(array->GetElement(i));
    // A non-numeric element counts as 0 here, not as PDFInvalidValue. Elements after the sixth are
    // ignored.
    v[i] = n ? float(n->NumberValue()) : 0.0f;
  }
  return TPDFTransformationMatrix::Create(v[0], v[1], v[2], v[3], v[4], v[5]);
}

TPDFArray* TPDFUtils::MatrixToArray(const TPDFTransformationMatrix& m) {
  // The array is returned as a raw pointer and nothing here keeps hold of it, so it is up to the
  // caller.
  auto* a = new TPDFArray;
  for (float v : {m.M11(), m.M12(), m.M21(), m.M22(), m.DX(), m.DY()}) a->Add(double(v));
  return a;
}

TPDFArray* TPDFUtils::PointToArray(TPointF point) { return new TPDFArray(point); }

TPDFArray* TPDFUtils::PointsToArray(std::span<const TPointF> points) {
  auto* a = new TPDFArray;
  for (TPointF p : points) a->Add(p);
  return a;
}

// With `check`, the smaller of Top and Bottom is written second and the larger last, whichever way
// the y axis runs: Top 10 and Bottom 50 give 10, then 50. Left and Right are not sorted.
TPDFArray* TPDFUtils::RectToArray(const TRectF& r, bool check) {
  auto* a = new TPDFArray;
  a->Add(double(r.Left));
  a->Add(double(check ? std::min(r.Top, r.Bottom) : r.Bottom));
  a->Add(double(r.Right));
  a->Add(double(check ? std::max(r.Top, r.Bottom) : r.Top));
  return a;
}

// --- Colours ----------------------------------------------------------------

uint8_t TPDFUtils::ConvertToByte(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 255) return 255;
  // Halves go to the even neighbour in the default rounding mode: 127.5 gives 128, but 126.5 gives
  // 126.
  return uint8_t(std::nearbyint(value));
}

TColor TPDFUtils::ConvertToColor(const TPDFColor& color) {
  if (color.IsNull() || color.FComponents.empty()) return PDFNoColor;
  const TPDFARGBColor c = TPDFARGBColor::Create(color);
  // Red sits in the lowest byte and blue in the third, so pure red is 0000FF and pure blue FF0000.
  return TColor(ConvertToByte(c.FRed * 255)) | TColor(ConvertToByte(c.FGreen * 255)) << 8 |
         TColor(ConvertToByte(c.FBlue * 255)) << 16;
}

uint32_t TPDFUtils::ConvertToAlphaColor(const TPDFColor& color, double alpha) {
  // A missing colour is opaque black, whatever `alpha` says.
  if (color.IsNull() || color.FComponents.empty()) return 0xFF000000u;
  const TPDFARGBColor c = TPDFARGBColor::Create(color);
  // NaN would pass through std::clamp unchanged, so it is replaced by 0 first.
  const double a = std::clamp(std::isnan(alpha) ? 0.0 : alpha, 0.0, 1.0);
  // The order is alpha, red, green, blue from the top byte down, unlike TColor. Alpha is cut where
  // the colour parts are rounded: 0.5 gives 127 for alpha but 128 for a channel.
  return uint32_t(a * 255) << 24 | uint32_t(ConvertToByte(c.FRed * 255)) << 16 |
         uint32_t(ConvertToByte(c.FGreen * 255)) << 8 | uint32_t(ConvertToByte(c.FBlue * 255));
}

TPDFColor TPDFUtils::ConvertToColor(TColor color) {
  if (color == PDFNoColor) return TPDFColor::Create();
  // Unpacks in TColor order, lowest byte first, so 0000FF gives the components 1, 0, 0.
  const double c[3] = {(color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0};
  return TPDFColor::Create(std::span<const double>(c, 3));
}

// --- Text and bytes ---------------------------------------------------------------

bool TPDFUtils::IsUnicode(std::string_view bytes) {
  return bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF;
}

QString TPDFUtils::ConvertToBigEndianUnicode(std::string_view bytes) {
  if (bytes.empty()) return {};
  QString result;
  result.reserve(qsizetype(bytes.size() / 2));
  // Joins two bytes into one UTF-16 unit, high byte first: 04 10 gives U+0410. Surrogate pairs
  // simply pass through as two units.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    result.append(QChar(char16_t(uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1]))));
  // A trailing odd byte has no character of its own and is dropped.
  return result;
}

QString TPDFUtils::ConvertToBigEndianUnicode(std::string_view bytes, size_t start, size_t count) {
  // Tested first because substr throws when the start lies beyond the end. A count that is too
  // large is cut by substr itself.
  if (start >= bytes.size()) return {};
  return ConvertToBigEndianUnicode(bytes.substr(start, count));
}

QString TPDFUtils::ConvertToUnicode(std::string_view bytes) {
  QString s = ConvertToBigEndianUnicode(bytes);
  // Drops the first character without looking at it, so the bytes must begin with a byte order
  // mark; without one, the first real character is lost.
  if (!s.isEmpty()) s.remove(0, 1);
  return s;
}

// Bytes after a leading FE FF are read as big-endian UTF-16, others as code page 1252.
// ConvertToText makes the same test but falls back to PDFDocEncoding, so the two can differ on
// bytes without the mark.
QString TPDFUtils::ConvertToStr(std::string_view bytes) {
  if (IsUnicode(bytes)) return ConvertToBigEndianUnicode(bytes.substr(2));
  return platform::Cp1252ToString(bytes);
}

QString TPDFUtils::ConvertToStr(std::span<const uint8_t> bytes) {
  return ConvertToStr(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

QString TPDFUtils::ConvertToText(std::string_view bytes) {
  if (IsUnicode(bytes)) return ConvertToBigEndianUnicode(bytes.substr(2));
  return PDFDocEncodingToString(bytes);
}

QString TPDFUtils::ConvertToText(std::span<const uint8_t> bytes) {
  return ConvertToText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

QString TPDFUtils::ConvertToUTF8String(std::string_view bytes) {
  if (bytes.empty()) return {};
  // Stateless decoding treats a sequence cut off at the end as an error instead of waiting for
  // more bytes. Malformed input gives an empty string, which callers take as "not UTF-8".
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  return decoder.hasError() ? QString() : s;
}

// A single byte above 127 makes the whole result empty; nothing is converted in part.
QString TPDFUtils::ConvertToASCIIString(std::string_view bytes) {
  for (char c : bytes)
    if (uint8_t(c) > 127) return {};
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

QString TPDFUtils::ConvertToString(std::string_view bytes) {
  if (bytes.empty()) return {};
  bool nonAscii = false;
  for (char c : bytes) nonAscii |= uint8_t(c) > 127;
  // Bytes above 127 are tried as UTF-8 first, because ordinary code page 1252 text rarely forms
  // valid UTF-8. C3 A9 gives é this way, while a lone E9 fails and gives é through code page 1252.
  if (nonAscii) {
    QString s = ConvertToUTF8String(bytes);
    if (!s.isEmpty()) return s;
  }
  return platform::Cp1252ToString(bytes);
}

// Maps each byte to the character with the same code, without decoding. StrToByteArray reverses
// this for characters up to U+00FF and cuts higher ones to their low byte.
QString TPDFUtils::BytesToStr(std::string_view bytes) { return QString::fromLatin1(bytes.data(), qsizetype(bytes.size())); }

std::string TPDFUtils::StrToByteArray(const QString& text) {
  std::string bytes(size_t(text.size()), '\0');
  for (qsizetype i = 0; i < text.size(); ++i) bytes[size_t(i)] = char(text[i].unicode() & 0xFF);
  return bytes;
}

std::string TPDFUtils::StringToAnsi(const QString& text) { return platform::StringToCp1252(text); }

bool TPDFUtils::IsUnicodeString(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > 126) return true;
  return false;
}

// Detects UTF-8 bytes that were earlier read as code page 1252: "Ã©" becomes C3 A9, which is valid
// UTF-8, so the answer is true. Plain ASCII gives false, as it reads the same either way.
bool TPDFUtils::IsUTF8String(const QString& text) {
  const std::string bytes = StringToAnsi(text);
  bool nonAscii = false;
  for (char c : bytes) nonAscii |= uint8_t(c) > 127;
  return nonAscii && !ConvertToUTF8String(bytes).isEmpty();
}

int TPDFUtils::ByteToHexDigit(uint8_t b) {
  if (IsDigit(b)) return b - '0';
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  // No return is needed after this, since Abort throws for a byte that is not a hex digit.
  Abort();
}

bool TPDFUtils::StartsWith(const QString& text, const QString& part) {
  // An empty part gives false, whereas QString::startsWith alone would give true.
  return !part.isEmpty() && text.size() >= part.size() && text.startsWith(part, Qt::CaseSensitive);
}

bool TPDFUtils::EndsWith(const QString& text, const QString& part) {
  return !part.isEmpty() && text.size() >= part.size() && text.endsWith(part, Qt::CaseSensitive);
}

// --- Errors -----------------------------------------------------------------

void TPDFUtils::Abort() { throw EPDFAbortException(); }
void TPDFUtils::Abort(const QString& message) { throw EPDFAbortException(message); }
void TPDFUtils::Check(bool condition, const QString& message) {
  if (!condition) Abort(message);
}
void TPDFUtils::RaiseException(const QString& message) {
  // An empty message is replaced by the general one about an invalid document format.
  throw EPDFException(message.isEmpty() ? sPDFDocumentInvalidFormatMessage() : message);
}
void TPDFUtils::RaiseNotImplementedException() { RaiseException(QStringLiteral("Not implemented")); }

bool TPDFUtils::IsReference(const TPDFBase* object) {
  return object && object->GetObjectType() == otIndirectReference;
}

// --- Geometry ---------------------------------------------------------------------------

float TPDFUtils::Distance(TPointF p1, TPointF p2) { return std::hypot(p1.X - p2.X, p1.Y - p2.Y); }

float TPDFUtils::DistanceToSegment(TPointF p, TPointF a, TPointF b) {
  const TPointF ab = Subtract(b, a);
  const float len2 = Dot(ab, ab);
  // The two ends coincide, and the division below would be by zero.
  if (len2 == 0) return Distance(p, a);
  // Projects p onto the line, with t running from 0 at a to 1 at b, and clamps to the ends. For a
  // (0, 0) and b (10, 0), the point (3, 4) has t = 0.3 and distance 4; the point (13, 4) has t =
  // 1.3, clamped to 1, and distance 5.
  const float t = std::clamp(Dot(Subtract(p, a), ab) / len2, 0.0f, 1.0f);
  return Distance(p, Lerp(a, b, t));
}

// Measures to the outline and not to the area, so a point inside has a positive distance: the
// centre of a 10 by 10 rectangle gives 5.
float TPDFUtils::DistanceToRect(TPointF p, const TRectF& r) {
  const TPointF tl(r.Left, r.Top), tr(r.Right, r.Top), br(r.Right, r.Bottom), bl(r.Left, r.Bottom);
  return std::min({DistanceToSegment(p, tl, tr), DistanceToSegment(p, tr, br), DistanceToSegment(p, br, bl),
                   DistanceToSegment(p, bl, tl)});
}

// Turns p about the origin by an angle in radians; (1, 0) turned by a quarter circle gives (0, 1).
TPointF TPDFUtils::RotatePoint(TPointF p, float angle) {
  if (angle == 0) return p;
  const float c = std::cos(angle), s = std::sin(angle);
  return {p.X * c - p.Y * s, p.X * s + p.Y * c};
}

// The length of the step from start to finish measured along the direction `angle`, negative when
// finish lies behind start. From (0, 0) to (3, 4) it is 3 at angle 0 and 4 at a quarter circle.
float TPDFUtils::OrientedDistance(TPointF start, TPointF finish, float angle) {
  const float dx = finish.X - start.X;
  if (angle == 0) return dx;
  return dx * std::cos(angle) + (finish.Y - start.Y) * std::sin(angle);
}

float TPDFUtils::NormalizeAngle(float radians) {
  if (!std::isfinite(radians)) return 0;
  const double twoPi = 2 * 3.14159265358979323846;
  double a = std::fmod(double(radians), twoPi);
  if (a < 0) a += twoPi;
  float r = float(a);
  // Narrowing to float can round up to a full turn: -1e-9 becomes just under 2 pi as a double but
  // exactly float(twoPi) here. Returning 0 keeps the result below a full turn.
  return r >= float(twoPi) ? 0.0f : r;
}

int32_t TPDFUtils::NormalizeRotate(int32_t degrees) {
  // The remainder keeps the sign of `degrees`, so -90 stays -90 and becomes 270 below, while 450
  // gives 90.
  int32_t r = degrees % 360;
  if (r < 0) r += 360;
  // Values between 271 and 359 stay as they are, as with repeated steps of 360.
  return r;
}

int32_t TPDFUtils::MinMax(int32_t value, int32_t minValue, int32_t maxValue) {
  // std::clamp requires ordered limits. When they are reversed the maximum wins, so limits of 0
  // and -1 give -1.
  if (maxValue < minValue) return maxValue;
  return std::clamp(value, minValue, maxValue);
}

bool TPDFUtils::RectIsEqual(const TRectF& a, const TRectF& b, float delta) {
  return std::fabs(a.Left - b.Left) <= delta && std::fabs(a.Top - b.Top) <= delta &&
         std::fabs(a.Right - b.Right) <= delta && std::fabs(a.Bottom - b.Bottom) <= delta;
}

// Expects y to grow downwards, with Top at most Bottom. Contains makes the same test for y growing
// upwards, so the two cannot be swapped. Shared edges count as inside in both.
bool TPDFUtils::RectContain(const TRectF& bounds, const TRectF& inner) {
  return bounds.Left <= inner.Left && inner.Right <= bounds.Right && bounds.Top <= inner.Top &&
         inner.Bottom <= bounds.Bottom;
}

bool TPDFUtils::Contains(const TRectF& r1, const TRectF& r2) {
  return r1.Left <= r2.Left && r2.Right <= r1.Right && r1.Bottom <= r2.Bottom && r2.Top <= r1.Top;
}

// Expects Top at most Bottom. `i` is filled in even when the result is false, and touching edges
// do not count: spans 0 to 10 and 10 to 20 give Left = Right = 10.
bool TPDFUtils::Intersects(TRectF& i, const TRectF& a, const TRectF& b) {
  i = TRectF(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
             std::min(a.Bottom, b.Bottom));
  return i.Left < i.Right && i.Top < i.Bottom;
}

bool TPDFUtils::Intersects(const TRectF& a, const TRectF& b) {
  TRectF i;
  return Intersects(i, a, b);
}

TRectF TPDFUtils::TrimRect(const TRectF& a, const TRectF& b) {
  TRectF i;
  // The result is ignored, so rectangles that do not overlap give one whose Right is not beyond
  // Left or whose Bottom is not beyond Top. Callers have to test for that.
  Intersects(i, a, b);
  return i;
}

// Shrinks a bitmap in three steps: by side length, by memory at four bytes a pixel, and by device
// size. Each step scales both sides by one factor to keep the proportions, and works on the
// rounded result of the step before. 32768 by 16384 first becomes 16384 by 8192, then about 11585
// by 5793.
TSize TPDFUtils::NormalizeBitmapSizeByDevice(TSize size, TSize device, double oversampling) {
  double w = std::max(size.Width, 1), h = std::max(size.Height, 1);
  auto fix = [&] {
    w = std::max(1.0, std::nearbyint(w));
    // The lower limit of 1 keeps the short side of a very long, thin bitmap from rounding to 0.
    h = std::max(1.0, std::nearbyint(h));
  };
  const double side = 16384;
  if (w > side || h > side) {
    const double f = std::min(side / w, side / h);
    w *= f;
    h *= f;
    fix();
  }
  const double maxBytes = 268435456.0;
  if (w * h * 4 > maxBytes) {
    const double f = std::sqrt(maxBytes / (w * h * 4));
    w *= f;
    h *= f;
    fix();
  }
  // A zero or negative oversampling or device side switches this step off. A device of 1000 by 500
  // with oversampling 2 allows 2000 by 1000.
  if (oversampling > 0 && device.Width > 0 && device.Height > 0) {
    const double lw = std::nearbyint(device.Width * oversampling), lh = std::nearbyint(device.Height * oversampling);
    if (w > lw || h > lh) {
      const double f = std::min(lh / h, lw / w);
      w *= f;
      h *= f;
      fix();
    }
  }
  return {int32_t(w), int32_t(h)};
}

bool TPDFUtils::IsPageRangeValid(std::span<const int32_t> pages, int32_t pageCount, bool zeroBased) {
  if (pages.empty()) return false;
  // The smallest and largest page decide for the whole list; order and duplicates are not
  // examined. An empty list is invalid.
  const auto [lo, hi] = std::minmax_element(pages.begin(), pages.end());
  return zeroBased ? *lo >= 0 && *hi <= pageCount - 1 : *lo >= 1 && *hi <= pageCount;
}

QString TPDFUtils::ConvertToPageRanges(std::span<const int32_t> pages) {
  QStringList parts;
  size_t i = 0;
  while (i < pages.size()) {
    size_t j = i;
    // A run may go up or down, but keeps one direction: 1, 2, 3, 7, 6, 5, 9 gives "1-3,7-5,9".
    // Equal neighbours differ by 0 and start a new part, so 4, 4 gives "4,4". The 64-bit
    // difference cannot overflow.
    if (j + 1 < pages.size() && std::llabs(int64_t(pages[j + 1]) - pages[j]) == 1) {
      const int64_t step = int64_t(pages[j + 1]) - pages[j];
      while (j + 1 < pages.size() && int64_t(pages[j + 1]) - pages[j] == step) ++j;
    }
    parts << (j > i ? QString::number(pages[i]) + u'-' + QString::number(pages[j]) : QString::number(pages[i]));
    i = j + 1;
  }
  return parts.join(u',');
}

std::vector<int32_t> TPDFUtils::ConvertToPageIndexes(int32_t count) {
  std::vector<int32_t> result(size_t(std::max(count, 0)));
  for (size_t i = 0; i < result.size(); ++i) result[i] = int32_t(i);
  return result;
}

// --- Files, names and searching -----------------------------------------------------------

QString TPDFUtils::GenerateGUID() {
  // Id128 gives 32 hex digits without braces or dashes, of which the first 31 are kept.
  return QUuid::createUuid().toString(QUuid::Id128).toUpper().left(31);
}

namespace {
QString FormatSize(double value) {
  // "##0.##": at most two fraction digits, trailing zeros dropped.
  QLocale locale;
  locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  QString text = locale.toString(value, 'f', 2);
  const QString point = locale.decimalPoint();
  const qsizetype at = text.lastIndexOf(point);
  // Zeros are removed just after a decimal point was found, since otherwise 100 would shrink to 1.
  // "1.50" becomes "1.5", and "2.00" becomes "2." and then "2".
  if (at >= 0) {
    while (text.endsWith(u'0')) text.chop(1);
    if (text.endsWith(point)) text.chop(point.size());
  }
  return text;
}
}  // namespace

QString TPDFUtils::FormatFileSize(int64_t fileSize, bool autoUnit) {
  if (!autoUnit) return QLocale().toString(qlonglong(fileSize)) + u' ' + sPDFFileSizeBytes();
  const double size = double(fileSize);
  // The comparisons are strict, so exactly 1024 is still shown in bytes, while 1536 is shown as
  // 1.5 in the next unit.
  if (fileSize > 1073741824) return FormatSize(size / 1073741824.0) + u' ' + sPDFFileSizeGB();
  if (fileSize > 1048576) return FormatSize(size / 1048576.0) + u' ' + sPDFFileSizeMB();
  if (fileSize > 1024) return FormatSize(size / 1024.0) + u' ' + sPDFFileSizeKB();
  return FormatSize(size) + u' ' + sPDFFileSizeBytes();
}

namespace {
void PercentEncode(QString& out, const QString& text) {
  static const char hex[] = "0123456789ABCDEF";
  // Works on UTF-8 bytes, so one character can give several escapes: é becomes %C3%A9.
  for (char c : text.toUtf8()) {
    out += u'%';
    out += QChar(hex[uint8_t(c) >> 4]);
    out += QChar(hex[uint8_t(c) & 15]);
  }
}
bool KeptAscii(char16_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ') return true;
  // The percent sign is not in this list, so one in the text is written as %25 and cannot be
  // mistaken for an escape. Path separators and the colon are escaped as well.
  return QStringView(u"!$&'()+,-.;=[]_{}~@").contains(QChar(c));
}
}  // namespace

QString TPDFUtils::SimpleTransliterateToASCII(const QString& text, QChar replacement) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.unicode() > 127) {
      // A surrogate pair is one character in two units, so it gets one replacement and the second
      // unit is skipped.
      if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        out += replacement;
        ++i;
        continue;
      }
      // Combining marks are dropped: e followed by U+0301 gives plain "e", while the single
      // character é is escaped as %C3%A9.
      const QChar::Category cat = c.category();
      if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
        continue;
      PercentEncode(out, QString(c));
    } else if (KeptAscii(c.unicode())) {
      out += c;
    } else {
      PercentEncode(out, QString(c));
    }
  }
  // A text made up of combining marks alone would vanish, so it becomes one replacement character.
  if (out.isEmpty() && !text.isEmpty()) out = replacement;
  return out;
}

QString TPDFUtils::SimpleFileNameTransliterateToASCII(const QString& text, QChar replacement) {
  QString out = SimpleTransliterateToASCII(text, replacement);
  auto trimmed = [](QChar c) { return c.unicode() <= 32; };
  while (!out.isEmpty() && trimmed(out.front())) out.remove(0, 1);
  while (!out.isEmpty() && trimmed(out.back())) out.chop(1);
  // The sole dot stands first, so the name would be nothing but an extension: with replacement _,
  // ".txt" becomes "_.txt". A text of spaces alone has already been trimmed to nothing and stays
  // empty.
  if (out.lastIndexOf(u'.') == 0 && out.size() > 1) out.prepend(replacement);
  return out;
}

void TPDFUtils::SaveToFile(const QString& fileName, std::span<const uint8_t> data) {
  // QSaveFile writes to a temporary file and puts it in place on commit, so an existing file keeps
  // its content when a step fails.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(reinterpret_cast<const char*>(data.data()), qint64(data.size())) != qint64(data.size()) ||
      !file.commit())
    throw EPDFException(QStringLiteral("Cannot write the file \"%1\": %2").arg(fileName, file.errorString()));
}

QString TPDFUtils::ReadLine(TPDFCustomStream& stream) {
  QString line;
  for (;;) {
    const int16_t b = stream.ReadByte();
    // The line end is consumed but not returned. CR and LF each end a line, so a CR LF pair gives
    // an extra empty line. The end of the stream looks like an empty line too, so a loop over
    // lines must compare Position with Size.
    if (b < 0 || b == 10 || b == 13) return line;
    line += QChar(char16_t(b));
  }
}

QStringList TPDFUtils::Split(const QString& text, const QString& delimiter, int32_t count) {
  if (delimiter.isEmpty()) return {text};
  if (delimiter.size() < 2) return text.split(delimiter);
  QStringList parts;
  QString current;
  for (QChar c : text) {
    // A longer delimiter is a set of separating characters, not one string: splitting "a, b" by ",
    // " gives "a", an empty part and "b".
    if (delimiter.contains(c)) {
      parts << current;
      current.clear();
    } else {
      current += c;
    }
  }
  parts << current;
  // Parts beyond `count` are discarded, not joined to the last one; a negative count sets no
  // limit.
  if (count >= 0 && parts.size() > count) parts = parts.mid(0, count);
  return parts;
}

QStringList TPDFUtils::CustomSplitFieldName(const QString& text, const QString& delimiter, int32_t count) {
  if (text.isEmpty() || delimiter.isEmpty() || count < 1 || text.size() < delimiter.size()) return {};
  QStringList parts;
  qsizetype pos = 0;
  // Unlike Split, this matches the delimiter as a whole and stops one part early, so the last part
  // keeps the rest: "a.b.c" with count 2 gives "a" and "b.c".
  while (parts.size() < count - 1) {
    const qsizetype at = text.indexOf(delimiter, pos);
    if (at < 0) break;
    parts << text.mid(pos, at - pos);
    pos = at + delimiter.size();
  }
  if (pos < text.size()) parts << text.mid(pos);
  // The text ended right after a delimiter, so an empty last part is added if there is room: "a."
  // with count 3 gives "a" and an empty string.
  if (parts.size() < count && text.endsWith(delimiter)) parts << QString();
  return parts;
}

bool TPDFUtils::BinarySearch(int32_t start, int32_t stop, TBinarySearchKind kind,
                             const std::function<int(int32_t)>& compare, int32_t& index) {
  // `stop` is inclusive, and `compare` must be negative for items before the sought one and
  // positive for those after it. The 64-bit bounds let mid + 1 and mid - 1 step past the int32_t
  // limits.
  int64_t lo = start, hi = stop;
  bool found = false;
  index = start;
  switch (kind) {
    case TBinarySearchKind::LowerBound:
      // Goes on to the left after a match, so `index` ends at the first item not before the sought
      // one. In 2, 4, 4, 7 searching for 4 gives 1; searching for 9 gives 4, one past `stop`.
      while (lo <= hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        const int c = compare(int32_t(mid));
        if (c < 0) {
          lo = mid + 1;
        } else {
          hi = mid - 1;
          if (c == 0) found = true;
        }
      }
      index = int32_t(lo);
      return found;
    case TBinarySearchKind::AnyMatch:
      // Returns at the first hit, which may be any one of several equal items. Without a hit,
      // `index` is where the item would be inserted.
      while (lo <= hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        const int c = compare(int32_t(mid));
        if (c < 0)
          lo = mid + 1;
        else if (c > 0)
          hi = mid - 1;
        else {
          index = int32_t(mid);
          return true;
        }
      }
      index = int32_t(lo);
      return false;
    case TBinarySearchKind::UpperBoundMinus1:
      // Goes on to the right after a match, so `index` ends at the last item not after the sought
      // one: 4 in 2, 4, 4, 7 gives 2. If the items all come after it, `index` stays at `start` and
      // the result is false.
      while (lo <= hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        const int c = compare(int32_t(mid));
        if (c <= 0) {
          index = int32_t(mid);
          lo = mid + 1;
          if (c == 0) found = true;
        } else {
          hi = mid - 1;
        }
      }
      return found;
  }
  return false;
}

int TPDFUtils::CompareStr(const QString& searchValue, const QString& listValue) {
  // The sign describes listValue against searchValue, as BinarySearch expects from `compare`. The
  // order depends on the locale, so the list must have been sorted by the same rules.
  const int c = QString::localeAwareCompare(listValue, searchValue);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void TPDFUtils::DeleteData(std::vector<uint8_t>& data, int32_t index, int32_t count) {
  // A range that does not fit is refused as a whole, not shortened: index 3 with count 4 in five
  // bytes removes nothing. The sum is taken in 64 bits so that it cannot overflow.
  if (index < 0 || count <= 0 || int64_t(index) + count > int64_t(data.size())) return;
  data.erase(data.begin() + index, data.begin() + index + count);
}

std::vector<QString> TPDFUtils::ToArray(const QStringList* list) {
  if (!list) return {};
  return {list->begin(), list->end()};
}

}  // namespace pdf

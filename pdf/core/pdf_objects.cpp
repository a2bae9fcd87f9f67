/*
 * Builds, reads and writes the values a PDF is made of: numbers, strings, names, arrays,
 * dictionaries and streams. The typed Add overloads wrap plain values in objects and lead to one
 * base Add per container, while the getters look a key up, test the type of what they find and
 * mostly fall back on a default. Writing recurses through the containers into one writer. A stream
 * holds its dictionary and the dictionary points back at the stream, so writing either one also
 * writes the stream bytes. Decoding runs from the raw view through deciphering and the filters,
 * and its size is charged to a budget that streams share through their owner.
 */
#include "pdf/core/pdf_objects.h"

#include "pdf/core/pdf_stream_filters.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/core/pdf_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace pdf {

namespace {

const TPDFNumericObject* AsNumber(const TPDFBase* object) { return dynamic_cast<const TPDFNumericObject*>(object); }

// The tolerance grows with the smaller magnitude but never falls below 1e-12. For 1000 and
// 1000.0000000005 it is 1e-9, so they count as equal; near zero the floor of 1e-12 decides.
bool DoubleEqualsDefault(double a, double b) {
  const double tolerance = std::max(1e-12, 1e-12 * std::min(std::fabs(a), std::fabs(b)));
  return std::fabs(a - b) <= tolerance;
}

// Nothing is copied, so the string must outlive the span.
std::span<const uint8_t> AsSpan(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The style's integer value is the index here, so the order must follow the enumeration. The count
// of ten is repeated in both functions below and must change along with the table.
const char* const kLineEndingNames[] = {"None", "Square", "Circle", "Diamond", "OpenArrow",
                                        "ClosedArrow", "Butt", "ROpenArrow", "RClosedArrow", "Slash"};

}  // namespace

// A value outside the table reads as "None" instead of indexing past its end.
QString PDFLineEndingStyleName(TPDFAnnotationLineEndingStyle style) {
  const int i = int(style);
  return QString::fromLatin1(i >= 0 && i < 10 ? kLineEndingNames[i] : "None");
}

// The search starts at 1 because "None" and unknown names both end at the fallback below.
TPDFAnnotationLineEndingStyle PDFLineEndingStyleFromName(std::string_view name) {
  for (int i = 1; i < 10; ++i)
    if (name == kLineEndingNames[i]) return TPDFAnnotationLineEndingStyle(i);
  return TPDFAnnotationLineEndingStyle::lesNone;
}

// --- TPDFBase and values --------------------------------------------------------------

void TPDFBase::Write(TPDFWriter&) const {}

// Compares the dynamic type only: two objects of one class are equal here whatever they hold. A
// null argument is never equal.
bool TPDFBase::Equals(const TPDFBase* object) const { return object && typeid(*object) == typeid(*this); }

void TPDFNull::Write(TPDFWriter& writer) const { writer.WriteBytes(std::string_view("null")); }

void TPDFBoolean::Write(TPDFWriter& writer) const {
  writer.WriteBytes(std::string_view(FValue ? "true" : "false"));
}

void TPDFNumericObject::Write(TPDFWriter& writer) const { writer.WriteDouble(NumberValue()); }

// Overrides the numeric form so that the value is written as an integer and does not pass through
// a double.
void TPDFInteger::Write(TPDFWriter& writer) const { writer.WriteInteger(FValue); }

// Text that needs no Unicode takes the single-byte conversion. Other text becomes UTF-16 with the
// high byte first after the mark FE FF, which tells readers the encoding: U+0416 is stored as FE
// FF 04 16. A character outside the basic plane takes two units, hence four bytes.
std::string TPDFString::TextToBytes(const QString& text) {
  if (!TPDFUtils::IsUnicodeString(text)) return TPDFUtils::StrToByteArray(text);
  std::string bytes;
  bytes.reserve(size_t(text.size()) * 2 + 2);
  bytes += char(0xFE);
  bytes += char(0xFF);
  for (QChar c : text) {
    bytes += char(c.unicode() >> 8);
    bytes += char(c.unicode() & 0xFF);
  }
  return bytes;
}

QString TPDFString::Text() const { return TPDFUtils::ConvertToText(std::string_view(FValue)); }

void TPDFString::Write(TPDFWriter& writer) const {
  // The form is chosen from the plain value, before encryption: one byte above 126 makes the whole
  // string hexadecimal. WriteStringValue may therefore receive arbitrary byte values when the
  // writer encrypts.
  bool binary = false;
  for (char c : FValue) binary |= uint8_t(c) > 126;
  const std::vector<uint8_t> bytes = writer.Encrypt(AsSpan(FValue), TPDFCryptTarget::ctString);
  if (binary)
    writer.WriteHexadecimalString(bytes);
  else
    writer.WriteStringValue(bytes);
}

// A PDF comment runs to the end of its line and no line end is written here, so whatever is
// written next must begin on a new line.
void TPDFComment::Write(TPDFWriter& writer) const {
  writer.WriteByte('%');
  writer.WriteBytes(std::string_view(Value()));
}

void TPDFName::Write(TPDFWriter& writer) const { writer.WriteName(Value()); }

// Unlike TPDFBytes below, these bytes go out as they are, without the writer's encryption.
void TPDFCustomBytes::Write(TPDFWriter& writer) const { writer.WriteHexadecimalString(FData); }

void TPDFBytes::Write(TPDFWriter& writer) const {
  writer.WriteHexadecimalString(writer.Encrypt(FData, TPDFCryptTarget::ctString));
}

void TPDFPlaceHolder::Write(TPDFWriter& writer) const {
  // Taken before the bytes are written, so it is the position of the first one and the place can
  // be found again once the final content is known.
  FOffset = writer.Stream()->Position();
  writer.WriteBytes(FData);
}

// Gives the form "12 0 R": object number, generation, keyword.
void TPDFReference::Write(TPDFWriter& writer) const {
  writer.WriteInteger(Number());
  writer.WriteSpace();
  writer.WriteInteger(Generation());
  writer.WriteBytes(std::string_view(" R"));
}

// --- TPDFArray --------------------------------------------------------------------------

TPDFArray::TPDFArray(std::span<const int32_t> values) { Add(values); }
TPDFArray::TPDFArray(std::span<const float> values) { Add(values); }
TPDFArray::TPDFArray(std::span<const double> values) { Add(values); }
TPDFArray::TPDFArray(const QStringList& values) { Add(values); }
TPDFArray::TPDFArray(TPointF point) { Add(point); }

// A null pointer becomes a null object. Write calls each element without a check and relies on
// this.
void TPDFArray::Add(TPDFBase* object) {
  if (object)
    FElementList.Add(object);
  else
    FElementList.Add(new TPDFNull);
}

void TPDFArray::SetElement(int32_t index, TPDFBase* value) {
  const TPDFRef<TPDFBase> held(value ? value : new TPDFNull);  // freed if the index is wrong
  FElementList.SetItems(index, held.Get());
}

void TPDFArray::Add(int32_t value) { Add(new TPDFInteger(value)); }
void TPDFArray::Add(double value) { Add(new TPDFDouble(value)); }
void TPDFArray::Add(bool value) { Add(new TPDFBoolean(value)); }
void TPDFArray::Add(const QString& value) { Add(new TPDFString(value)); }
// A range becomes two neighbouring elements, minimum first, not a nested array.
void TPDFArray::Add(TDoubleRange value) {
  Add(value.Min);
  Add(value.Max);
}
void TPDFArray::Add(TPointF value) {
  Add(double(value.X));
  Add(double(value.Y));
}
void TPDFArray::Add(std::span<const double> values) {
  for (double v : values) Add(v);
}
void TPDFArray::Add(std::span<const int32_t> values) {
  for (int32_t v : values) Add(v);
}
void TPDFArray::Add(std::span<const float> values) {
  for (float v : values) Add(double(v));
}
void TPDFArray::Add(const QStringList& values) {
  for (const QString& v : values) Add(v);
}
void TPDFArray::AddBytes(std::vector<uint8_t> bytes) { Add(new TPDFBytes(std::move(bytes))); }
void TPDFArray::AddName(std::string name) { Add(new TPDFName(std::move(name))); }
void TPDFArray::AddNull() { Add(new TPDFNull); }
void TPDFArray::AddReference(int32_t number, int32_t generation) { Add(new TPDFReference(number, generation)); }

// The index is checked before the element is read. An index out of range and an element of another
// type both give false and set value to nullptr.
bool TPDFArray::TryGetArray(int32_t index, TPDFArray*& value) const {
  value = index >= 0 && index < Count() ? dynamic_cast<TPDFArray*>(GetElement(index)) : nullptr;
  return value != nullptr;
}

bool TPDFArray::TryGetDictionary(int32_t index, TPDFDictionary*& value) const {
  value = index >= 0 && index < Count() ? dynamic_cast<TPDFDictionary*>(GetElement(index)) : nullptr;
  return value != nullptr;
}

bool TPDFArray::TryGetString(int32_t index, TPDFString*& value) const {
  value = index >= 0 && index < Count() ? dynamic_cast<TPDFString*>(GetElement(index)) : nullptr;
  return value != nullptr;
}

// On failure value keeps what the caller put there, unlike in the pointer versions above;
// GetSingle depends on that.
bool TPDFArray::TryGetSingle(int32_t index, float& value) const {
  const TPDFNumericObject* n = index >= 0 && index < Count() ? AsNumber(GetElement(index)) : nullptr;
  if (!n) return false;
  value = float(n->NumberValue());
  return true;
}

// Presets the invalid marker, which survives when the index is out of range or the element is no
// number.
float TPDFArray::GetSingle(int32_t index) const {
  float value = float(PDFInvalidValue);
  TryGetSingle(index, value);
  return value;
}

// Only the first element is looked at, so a true result does not promise that the others are
// strings; AsString skips those that are not.
bool TPDFArray::IsString() const { return Count() > 0 && dynamic_cast<const TPDFString*>(GetElement(0)); }

// Joins the string elements with CR LF, so "a" and "b" give two lines. This serves values that are
// split over an array of strings, see GetBytes.
std::string TPDFArray::AsString() const {
  std::string result;
  for (int32_t i = 0; i < Count(); ++i) {
    auto* s = dynamic_cast<const TPDFString*>(GetElement(i));
    if (!s) continue;
    result += s->Value();
    if (i < Count() - 1) result += "\r\n";
  }
  return result;
}

void TPDFArray::Write(TPDFWriter& writer) const {
  writer.WriteOpenBracket();
  bool first = true;
  for (const auto& e : FElementList) {
    if (!first) writer.WriteSpace();
    first = false;
    e->Write(writer);
  }
  writer.WriteCloseBracket();
}

// --- TPDFDictionary ---------------------------------------------------------------------

TPDFDictionary::~TPDFDictionary() = default;

// Leaves the array as it is. GetRectangleEx calls this before it reads the numbers, which is the
// point where a dictionary able to resolve references can replace them.
void TPDFDictionary::ResolveReferences(TPDFArray*) const {}

void TPDFDictionary::WriteStream(TPDFWriter& writer) const {
  // A dictionary without a stream, or with an empty one, ends after its closing brackets: no
  // "stream" keyword is written.
  if (!FStreamRef || FStreamRef->Data().empty()) return;
  writer.WriteLineFeed();
  writer.WriteBytes(std::string_view("stream"));
  writer.WriteLineFeed();
  // The bytes go out as stored, neither deciphered nor decoded, so the "Filter" entry written
  // before them still describes them.
  writer.WriteBytes(FStreamRef->Data());
  // Asked after the copy because the view points into a shared source; a check made earlier would
  // not cover the read itself.
  FStreamRef->CheckSourceIntact();
  writer.WriteLineFeed();
  writer.WriteBytes(std::string_view("endstream"));
}

TPDFBase* TPDFDictionary::GetObject(const std::string& key) const { return FDictionary.GetValue(key); }

void TPDFDictionary::AddReference(const std::string&, const std::vector<uint8_t>&, bool) {
  throw EPDFException(QStringLiteral("AddReference(TBytes) is not supported"));
}

bool TPDFDictionary::TryGetArray(const std::string& key, TPDFArray*& value) const {
  value = dynamic_cast<TPDFArray*>(GetValue(key));
  return value != nullptr;
}

// A later Add under the same key replaces the earlier value, and null is stored as a null object.
// When the key already holds this very object nothing is done, so the replacement never runs with
// the same object as both old and new value.
void TPDFDictionary::Add(const std::string& key, TPDFBase* value) {
  TPDFBase* current = nullptr;
  if (FDictionary.TryGetValue(key, current) && current == value && value) return;
  if (!value) value = new TPDFNull;
  FDictionary.AddOrSetValue(key, value);
}

// The invalid marker means "no value" and adds nothing. As in the other overloads that skip a
// value, an entry already under the key then stays; it is not removed.
void TPDFDictionary::Add(const std::string& key, int32_t value) {
  if (PDFIsIntegerValid(value)) Add(key, new TPDFInteger(value));
}

void TPDFDictionary::Add(const std::string& key, int32_t value, int32_t defaultValue) {
  if (value != defaultValue) Add(key, value);
}

void TPDFDictionary::Add(const std::string& key, double value) {
  if (PDFIsDoubleValid(value)) Add(key, new TPDFDouble(value));
}

// Compared with a tolerance, so a value that differs from the default only by rounding is left out
// as well.
void TPDFDictionary::Add(const std::string& key, double value, double defaultValue) {
  if (!DoubleEqualsDefault(value, defaultValue)) Add(key, value);
}

void TPDFDictionary::Add(const std::string& key, bool value) { Add(key, new TPDFBoolean(value)); }

void TPDFDictionary::Add(const std::string& key, bool value, bool defaultValue) {
  if (value != defaultValue) Add(key, value);
}

void TPDFDictionary::Add(const std::string& key, const QString& value) {
  if (!value.isEmpty()) Add(key, new TPDFString(value));
}

// Here the default is written, not left out: it takes the place of an empty value. When both are
// empty the key is not added.
void TPDFDictionary::Add(const std::string& key, const QString& value, const QString& defaultValue) {
  Add(key, value.isEmpty() ? defaultValue : value);
}

// The callback decides the stored bytes; without one the text goes through StringToAnsi.
void TPDFDictionary::Add(const std::string& key, const QString& value,
                         const std::function<std::string(const QString&)>& encoding) {
  if (!value.isEmpty()) Add(key, new TPDFString(encoding ? encoding(value) : TPDFUtils::StringToAnsi(value)));
}

void TPDFDictionary::Add(const std::string& key, const std::vector<uint8_t>& value) {
  if (!value.empty()) Add(key, new TPDFString(std::string(value.begin(), value.end())));
}

void TPDFDictionary::AddBytes(const std::string& key, const std::vector<uint8_t>& value) {
  if (!value.empty()) Add(key, new TPDFBytes(value));
}

// With skipIfNull false an empty name is stored, so the key exists even without a value.
void TPDFDictionary::AddName(const std::string& key, const std::string& value, bool skipIfNull) {
  if (skipIfNull && value.empty()) return;
  Add(key, new TPDFName(value));
}

void TPDFDictionary::AddName(const std::string& key, TPDFRenderingIntent value) {
  AddName(key, TPDFUtils::ConvertToStr(value).toStdString(), true);
}

void TPDFDictionary::AddDate(const std::string& key, TDateTime value) {
  if (value != PDFNullDate) Add(key, new TPDFString(TPDFUtils::ConvertToStr(value)));
}

void TPDFDictionary::AddReference(const std::string& key, int32_t number, int32_t generation) {
  Add(key, new TPDFReference(number, generation));
}

void TPDFDictionary::Add(const std::string& key, std::span<const double> value, bool skipIfNull) {
  if (skipIfNull && value.empty()) return;
  Add(key, new TPDFArray(value));
}

void TPDFDictionary::Add(const std::string& key, std::span<const int32_t> value) {
  if (!value.empty()) Add(key, new TPDFArray(value));
}

void TPDFDictionary::Add(const std::string& key, const QStringList& value) {
  if (!value.isEmpty()) Add(key, new TPDFArray(value));
}

// The ranges are laid out flat: 0..1 and -1..1 give the four numbers 0 1 -1 1.
void TPDFDictionary::Add(const std::string& key, const TDoubleRanges& value) {
  if (value.empty()) return;
  auto* a = new TPDFArray;
  for (const TDoubleRange& r : value) a->Add(r);
  Add(key, a);
}

void TPDFDictionary::Add(const std::string& key, TPointF value) { Add(key, TPDFUtils::PointToArray(value)); }

void TPDFDictionary::Add(const std::string& key, const TPointsF& value) {
  if (!value.empty()) Add(key, TPDFUtils::PointsToArray(value));
}

// The numbers follow the PDF order for rectangles: left, bottom, right, top.
void TPDFDictionary::Add(const std::string& key, const TPDFRectangle& value, bool skipIfNull) {
  if (skipIfNull && value.IsNull()) return;
  auto* a = new TPDFArray;
  for (float v : {value.FLeft, value.FBottom, value.FRight, value.FTop}) a->Add(double(v));
  Add(key, a);
}

void TPDFDictionary::Add(const std::string& key, const TRectF& value, bool checkRect, bool skipIfNull) {
  if (skipIfNull && value == TRectF()) return;
  Add(key, TPDFUtils::RectToArray(value, checkRect));
}

// Left out when all four edges lie within 0.001 of the default: a left edge of 10.0005 counts as
// 10. One edge further away writes the whole rectangle, unless the value equals an empty one.
void TPDFDictionary::Add(const std::string& key, const TRectF& value, const TRectF& defaultValue) {
  const float d = 0.001f;
  if (std::fabs(value.Left - defaultValue.Left) <= d && std::fabs(value.Top - defaultValue.Top) <= d &&
      std::fabs(value.Right - defaultValue.Right) <= d && std::fabs(value.Bottom - defaultValue.Bottom) <= d)
    return;
  Add(key, value, true, true);
}

void TPDFDictionary::Add(const std::string& key, const TPDFTransformationMatrix& value, bool skipNullOrIdentity) {
  if (skipNullOrIdentity && (value.IsNull() || value.IsIdentity())) return;
  Add(key, TPDFUtils::MatrixToArray(value));
}

// Once either end has a style both names are written, since the entry is a pair by position: no
// start style and an open arrow at the finish give None, OpenArrow.
void TPDFDictionary::Add(const std::string& key, TPDFAnnotationLineEndingStyle start,
                         TPDFAnnotationLineEndingStyle finish) {
  if (start == TPDFAnnotationLineEndingStyle::lesNone && finish == TPDFAnnotationLineEndingStyle::lesNone) return;
  auto* a = new TPDFArray;
  a->AddName(PDFLineEndingStyleName(start).toStdString());
  a->AddName(PDFLineEndingStyleName(finish).toStdString());
  Add(key, a);
}

// The flags are added up as separate bits; GetSignatureFlags turns the sum back into a set.
void TPDFDictionary::Add(const std::string& key, TPDFSignatureFlags value) {
  int32_t sum = 0;
  for (TPDFSignatureFlag f : {TPDFSignatureFlag::sfSignaturesExist, TPDFSignatureFlag::sfAppendOnly})
    if (value.Contains(f)) sum += int32_t(f);
  Add(key, sum);
}

void TPDFDictionary::AddQuadrilateralArray(const TPDFQuadrilateralArray& value) {
  if (value.empty()) return;
  auto* a = new TPDFArray;
  for (const TPDFQuadrilateral& q : value)
    for (float v : q.GetAsArray()) a->Add(double(v));
  Add("QuadPoints", a);
}

bool TPDFDictionary::TryGetObject(const std::string& key, TPDFBase*& value) const {
  return FDictionary.TryGetValue(key, value);
}

bool TPDFDictionary::TryGetDictionary(const std::string& key, TPDFDictionary*& value) const {
  value = dynamic_cast<TPDFDictionary*>(GetValue(key));
  return value != nullptr;
}

bool TPDFDictionary::TryGetBoolean(const std::string& key, bool& value) const {
  auto* b = dynamic_cast<const TPDFBoolean*>(GetValue(key));
  if (b) value = b->Value();
  return b != nullptr;
}

bool TPDFDictionary::TryGetString(const std::string& key, std::string& value) const {
  auto* s = dynamic_cast<const TPDFString*>(GetValue(key));
  if (s) value = s->Value();
  return s != nullptr;
}

// The result says only that the key exists. A value that is no string still gives true, with the
// text made from no bytes.
bool TPDFDictionary::TryGetTextString(const std::string& key, QString& value) const {
  if (!Contains(key)) return false;
  value = GetTextString(key);
  return true;
}

// Asks the stored object for its number instead of testing its type. When the key exists value is
// overwritten even if the result is false; when it is missing value stays as it was.
bool TPDFDictionary::TryGetReference(const std::string& key, int32_t& value) const {
  TPDFBase* stored = GetValue(key);
  if (!stored) return false;
  value = stored->Number();
  return PDFIsIntegerValid(value);
}

// The value may be the stream itself or the dictionary of a stream, which leads to it through its
// back pointer.
bool TPDFDictionary::TryGetStream(const std::string& key, TPDFStream*& value) const {
  TPDFBase* v = GetObject(key);
  value = dynamic_cast<TPDFStream*>(v);
  if (!value)
    if (auto* d = dynamic_cast<TPDFDictionary*>(v)) value = d->StreamRef();
  return value != nullptr;
}

TPDFArray* TPDFDictionary::GetArray(const std::string& key) const { return dynamic_cast<TPDFArray*>(GetObject(key)); }

TPDFArray* TPDFDictionary::GetArray(const std::string& key, const std::string& alternativeKey) const {
  TPDFArray* a = GetArray(key);
  return a ? a : GetArray(alternativeKey);
}

TPDFDictionary* TPDFDictionary::GetDictionary(const std::string& key) const {
  return dynamic_cast<TPDFDictionary*>(GetObject(key));
}

// Stricter than TryGetStream: a missing key gives nullptr, but a value that is neither a stream
// nor a dictionary with one throws.
TPDFStream* TPDFDictionary::GetStream(const std::string& key) const {
  TPDFBase* v = GetObject(key);
  if (!v) return nullptr;
  if (auto* s = dynamic_cast<TPDFStream*>(v)) return s;
  if (auto* d = dynamic_cast<TPDFDictionary*>(v); d && d->StreamRef()) return d->StreamRef();
  throw EPDFInvalidCastException();
}

bool TPDFDictionary::GetBoolean(const std::string& key, bool defaultValue) const {
  auto* b = dynamic_cast<const TPDFBoolean*>(GetObject(key));
  return b ? b->Value() : defaultValue;
}

int32_t TPDFDictionary::GetInteger(const std::string& key, int32_t defaultValue) const {
  const TPDFBase* v = GetObject(key);
  if (auto* i = dynamic_cast<const TPDFInteger*>(v)) return i->Value();
  const TPDFNumericObject* n = AsNumber(v);
  if (!n) return defaultValue;
  // Other numbers are rounded to the nearest integer; in the usual rounding mode halves go to the
  // even one, so 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(n->NumberValue());
  if (std::isnan(r)) return defaultValue;
  // Values beyond the range are clamped before the cast, which would be undefined for them:
  // 3000000000 gives 2147483647.
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(r);
}

// The second key is tried when the first is missing, is no number or holds the invalid marker. If
// neither helps, the caller gets PDFInvalidValue.
int32_t TPDFDictionary::GetInteger(const std::string& key, const std::string& alternativeKey) const {
  const int32_t v = GetInteger(key, PDFInvalidValue);
  return PDFIsIntegerValid(v) ? v : GetInteger(alternativeKey, PDFInvalidValue);
}

// Differs from GetInteger twice: the fraction is cut off, so 2.9 gives 2, and a value out of
// range, such as 40000, gives the default instead of the nearest limit.
int16_t TPDFDictionary::GetSmallInt(const std::string& key, int16_t defaultValue) const {
  const double v = GetDouble(key, double(defaultValue));
  // Written as a negated range so that NaN, which fails both comparisons, also takes the default.
  if (!(v >= -32768.0 && v < 32768.0)) return defaultValue;
  const double t = std::trunc(v);
  return t >= -32768.0 && t <= 32767.0 ? int16_t(t) : defaultValue;
}

double TPDFDictionary::GetDouble(const std::string& key, double defaultValue) const {
  const TPDFNumericObject* n = AsNumber(GetValue(key));
  return n ? n->NumberValue() : defaultValue;
}

double TPDFDictionary::GetDouble(const std::string& key, const std::string& alternativeKey) const {
  const double v = GetDouble(key, double(PDFInvalidValue));
  return PDFIsDoubleValid(v) ? v : GetDouble(alternativeKey, double(PDFInvalidValue));
}

std::vector<double> TPDFDictionary::GetDoubleArray(const std::string& key) const {
  return TPDFUtils::ArrayToDoubleArray(GetArray(key));
}

// Accepts a string or an array that begins with one, whose strings are joined. A missing key, an
// empty string and a value of another type all give no bytes, so the callers with a default cannot
// tell them apart.
std::vector<uint8_t> TPDFDictionary::GetBytes(const std::string& key) const {
  const TPDFBase* v = GetObject(key);
  if (auto* s = dynamic_cast<const TPDFString*>(v)) return s->Bytes();
  if (auto* a = dynamic_cast<const TPDFArray*>(v); a && a->IsString()) {
    const std::string joined = a->AsString();
    return {joined.begin(), joined.end()};
  }
  return {};
}

QString TPDFDictionary::GetString(const std::string& key) const { return TPDFUtils::ConvertToStr(GetBytes(key)); }

QString TPDFDictionary::GetString(const std::string& key, const QString& defaultValue) const {
  const std::vector<uint8_t> bytes = GetBytes(key);
  return bytes.empty() ? defaultValue : TPDFUtils::ConvertToStr(bytes);
}

QString TPDFDictionary::GetTextString(const std::string& key) const {
  return TPDFUtils::ConvertToText(GetBytes(key));
}

QString TPDFDictionary::GetTextString(const std::string& key, const QString& defaultValue) const {
  const std::vector<uint8_t> bytes = GetBytes(key);
  return bytes.empty() ? defaultValue : TPDFUtils::ConvertToText(bytes);
}

// Collects the digits and cuts them into fields of fixed width. "D:202405" gives 1 May 2024 at
// midnight. The zone is not applied: "D:20240131120000+02'00'" stops at the plus sign and gives
// 12:00. Fewer than four digits, or fields that form no date, give PDFNullDate.
TDateTime TPDFDictionary::ParseDate(std::string_view text) {
  // Read as PDF readers read it: "D:" may be missing, and so may the
  // fields from the month on (seconds, time of day, zone).
  const size_t d = text.find('D');
  if (d != std::string_view::npos) text = text.substr(d + 1);
  if (!text.empty() && text.front() == ':') text = text.substr(1);
  std::string s;
  for (char c : text) {
    if (c == '"' || c == '\'') continue;
    if (c < '0' || c > '9') {
      // Blanks are skipped only before the first digit; after it they end the date.
      if (s.empty() && (c == ' ' || c == '\t')) continue;
      break;  // the zone or the end
    }
    s += c;
  }
  if (s.size() < 4) return PDFNullDate;
  // A field counts only when all its digits are there: in "20245" the single 5 is ignored and the
  // month stays 1.
  auto digits = [&](size_t from, size_t count, int defaultValue) {
    if (s.size() < from + count) return defaultValue;
    int v = 0;
    for (size_t i = from; i < from + count; ++i) v = v * 10 + TPDFUtils::ConvertToDigit(uint8_t(s[i]));
    return v;
  };
  const int year = digits(0, 4, 0);
  const int month = digits(4, 2, 1), day = digits(6, 2, 1);
  const int hour = digits(8, 2, 0), minute = digits(10, 2, 0), second = digits(12, 2, 0);
  TDateTime result;
  if (!TPDFUtils::TryEncodeDateTime(year, month, day, hour, minute, second, 0, result)) return PDFNullDate;
  return result;
}

TDateTime TPDFDictionary::GetDate(const std::string& key) const {
  auto* s = dynamic_cast<const TPDFString*>(GetObject(key));
  if (!s) return PDFNullDate;
  return ParseDate(s->Value());
}

// A missing key gives an empty rectangle, while a value that is no array throws.
TRectF TPDFDictionary::GetRectangle(const std::string& key) const {
  TPDFBase* v = GetObject(key);
  if (!v) return {};
  auto* a = dynamic_cast<TPDFArray*>(v);
  if (!a) throw EPDFInvalidCastException();
  TRectF r = TPDFUtils::ArrayToRectF(a);
  // The file may name the corners in either order; callers get Top not below Bottom.
  if (r.Bottom > r.Top) std::swap(r.Top, r.Bottom);
  return r;
}

// The default stands in for a missing key only; a present value of the wrong type still throws.
TRectF TPDFDictionary::GetRectangle(const std::string& key, const TRectF& defaultValue) const {
  return Contains(key) ? GetRectangle(key) : defaultValue;
}

// A missing key gives the null rectangle, which GetPadding passes on, so callers can tell it from
// a rectangle of zeros.
TPDFRectangle TPDFDictionary::GetRectangleEx(const std::string& key) const {
  TPDFBase* v = GetObject(key);
  if (!v) return TPDFRectangle::Null();
  auto* a = dynamic_cast<TPDFArray*>(v);
  if (!a) throw EPDFInvalidCastException();
  ResolveReferences(a);
  return TPDFUtils::ArrayToRectangle(a);
}

TPDFTransformationMatrix TPDFDictionary::GetMatrix(const std::string& key) const {
  return TPDFUtils::ArrayToMatrix(GetArray(key));
}

TPointsF TPDFDictionary::GetPoints(const std::string& key) const { return TPDFUtils::ArrayToPoints(GetArray(key)); }

TPDFQuadrilateralArray TPDFDictionary::GetQuadrilateralArray() const {
  TPDFQuadrilateralArray result;
  const TPDFArray* a = GetArray("QuadPoints");
  // A quadrilateral takes eight numbers. A count that is no multiple of eight drops the whole
  // list, not just the incomplete tail: 16 numbers give two, 15 give none.
  if (!a || a->Count() == 0 || a->Count() % 8 != 0) return result;
  auto at = [&](int32_t i) { return float(TPDFUtils::ConvertToDouble(a->GetElement(i))); };
  for (int32_t i = 0; i + 7 < a->Count(); i += 8)
    result.push_back(TPDFQuadrilateral::Create({at(i), at(i + 1)}, {at(i + 2), at(i + 3)}, {at(i + 4), at(i + 5)},
                                               {at(i + 6), at(i + 7)}));
  return result;
}

// Reads the insets from the four sides, with negative ones taken as 0. Insets that together exceed
// the bounds are shrunk in proportion: for a width of 100, left 80 and right 120 are multiplied by
// 0.5 and become 40 and 60. The test for a sum above 0 keeps the division defined when the bounds
// have a negative size.
TPDFRectangle TPDFDictionary::GetPadding(const TPDFRectangle& bounds) const {
  TPDFRectangle rd = GetRectangleEx("RD");
  if (rd.IsNull()) return rd;
  float left = std::max(rd.FLeft, 0.0f), bottom = std::max(rd.FBottom, 0.0f);
  float right = std::max(rd.FRight, 0.0f), top = std::max(rd.FTop, 0.0f);
  const float width = bounds.Width(), height = bounds.Height();
  if (left + right > width && left + right > 0) {
    const float f = width / (left + right);
    left *= f;
    right *= f;
  }
  if (bottom + top > height && bottom + top > 0) {
    const float f = height / (bottom + top);
    bottom *= f;
    top *= f;
  }
  return TPDFRectangle::Create(left, bottom, right, top);
}

TPDFRenderingIntent TPDFDictionary::GetRenderingIntent(const std::string& key) const {
  auto* n = dynamic_cast<const TPDFString*>(GetObject(key));
  return TPDFUtils::ConvertToRenderingIntent(n ? std::string_view(n->Value()) : std::string_view());
}

// The value is 1, 2 or their sum 3; larger values are read as both flags, zero and negative ones
// as none.
TPDFSignatureFlags TPDFDictionary::GetSignatureFlags(const std::string& key) const {
  const int32_t v = GetInteger(key, 0);
  if (v == 1) return {TPDFSignatureFlag::sfSignaturesExist};
  if (v == 2) return {TPDFSignatureFlag::sfAppendOnly};
  if (v > 2) return {TPDFSignatureFlag::sfSignaturesExist, TPDFSignatureFlag::sfAppendOnly};
  return {TPDFSignatureFlag::sfNone};
}

// Returns true only for an array of two. A single name sets finish alone and returns false, and an
// element that is no string leaves its side unchanged, so the caller must preset both ends.
bool TPDFDictionary::TryGetLineEndingStyle(TPDFAnnotationLineEndingStyle& start,
                                           TPDFAnnotationLineEndingStyle& finish) const {
  const TPDFBase* le = GetObject("LE");
  if (auto* a = dynamic_cast<const TPDFArray*>(le); a && a->Count() == 2) {
    if (auto* s = dynamic_cast<const TPDFString*>(a->GetElement(0))) start = PDFLineEndingStyleFromName(s->Value());
    if (auto* s = dynamic_cast<const TPDFString*>(a->GetElement(1))) finish = PDFLineEndingStyleFromName(s->Value());
    return true;
  }
  if (auto* n = dynamic_cast<const TPDFName*>(le)) finish = PDFLineEndingStyleFromName(n->Value());
  return false;
}

void TPDFDictionary::EnumKeys(const std::function<void(const std::string&)>& proc) const {
  if (!proc) return;
  for (const std::string& key : FDictionary.Keys()) proc(key);
}

void TPDFDictionary::Write(TPDFWriter& writer) const {
  writer.WriteOpenDictionary();
  bool first = true;
  for (const auto& [key, value] : FDictionary) {
    if (!value) continue;
    if (!first) writer.WriteSpace();
    first = false;
    writer.WriteName(key);
    writer.WriteSpace();
    value->Write(writer);
  }
  writer.WriteCloseDictionary();
  // The stream bytes must follow the dictionary directly, so they are written here and not by
  // TPDFStream::Write.
  WriteStream(writer);
}

// --- TPDFBaseStream ----------------------------------------------------------------------

TPDFBaseStream::TPDFBaseStream(TPDFSharedBytes source, int64_t offset, int64_t count) : FSource(std::move(source)) {
  const int64_t size = FSource ? static_cast<int64_t>(FSource->size()) : 0;
  // The offset is clamped first, because the room left for the count depends on it. With 100
  // bytes, offset 90 and count 50 the view holds 10 bytes; an offset beyond the end gives an empty
  // view.
  offset = std::clamp<int64_t>(offset, 0, size);
  count = std::clamp<int64_t>(count, 0, size - offset);
  if (FSource) FView = std::span<const uint8_t>(FSource->data() + offset, static_cast<size_t>(count));
}

// --- TPDFStream --------------------------------------------------------------------------

TPDFStream::TPDFStream(std::vector<uint8_t> data, TPDFDictionary* dictionary, TPDFEncryptionInfoPtr encryptionInfo)
    : TPDFBaseStream(std::move(data)), FEncryptionInfo(std::move(encryptionInfo)) {
  SetDictionary(dictionary);
}

TPDFStream::TPDFStream(TPDFSharedBytes source, int64_t offset, int64_t count, TPDFDictionary* dictionary,
                       TPDFEncryptionInfoPtr encryptionInfo)
    : TPDFBaseStream(std::move(source), offset, count), FEncryptionInfo(std::move(encryptionInfo)) {
  SetDictionary(dictionary);
}

// The dictionary can outlive the stream when others hold it, and would keep a dangling back
// pointer. It is cleared only if it still names this stream, since another one may have taken the
// dictionary over.
TPDFStream::~TPDFStream() {
  if (FDictionary && FDictionary->StreamRef() == this) FDictionary->SetStreamRef(nullptr);
}

void TPDFStream::SetDictionary(TPDFDictionary* dictionary) {
  if (dictionary == FDictionary.Get()) return;
  // The old dictionary is unlinked before Reset, which may free it.
  if (FDictionary && FDictionary->StreamRef() == this) FDictionary->SetStreamRef(nullptr);
  FDictionary.Reset(dictionary);
  if (FDictionary) FDictionary->SetStreamRef(this);
}

// The cipher works with the object's number and generation, so both must be those of the object in
// the file; an invalid generation counts as 0. "Type" picks the target, because metadata and
// embedded files may be enciphered under other rules than ordinary streams.
std::vector<uint8_t> TPDFStream::DecryptedData() const {
  const std::span<const uint8_t> raw = Data();
  if (!FEncryptionInfo || raw.empty()) return RawCopy();
  TPDFCryptTarget target = TPDFCryptTarget::ctStream;
  if (FDictionary) {
    std::string type;
    if (FDictionary->TryGetString("Type", type)) {
      if (type == "Metadata")
        target = TPDFCryptTarget::ctMetadata;
      else if (type == "EmbeddedFile")
        target = TPDFCryptTarget::ctEmbeddedFile;
    }
  }
  std::vector<uint8_t> data =
      FEncryptionInfo->Decrypt(raw, Number(), PDFIsIntegerValid(Generation()) ? Generation() : 0, target);
  CheckSourceIntact();
  return data;
}

std::vector<uint8_t> TPDFStream::CountDecoded(std::vector<uint8_t> data) const {
  if (CountDecodedSize(static_cast<int64_t>(data.size()))) return data;
  return {};
}

// Charges a stream once, so decoding it again costs nothing; a negative budget means no limit.
// With 100 left, a stream of 60 leaves 40, and a following one of 50 spends the budget and is
// refused.
bool TPDFStream::CountDecodedSize(int64_t size) const {
  if (!FOwner || FOwner->DecodeBudget < 0 || FCounted) return true;
  FCounted = true;
  if (size <= FOwner->DecodeBudget) {
    FOwner->DecodeBudget -= size;
    return true;
  }
  SpendBudget();
  return false;
}

// For callers that use the stored bytes without decoding: the raw size is charged instead. A
// stream charged before the budget ran out can still be read, while one met later gives nothing.
std::span<const uint8_t> TPDFStream::CountedRawData() const {
  if (FOverBudget) return {};
  const std::span<const uint8_t> raw = Data();
  if (FOwner && FOwner->BudgetSpent && !FCounted) {
    if (!raw.empty()) SpendBudget();
    return {};
  }
  if (!CountDecodedSize(static_cast<int64_t>(raw.size()))) return {};
  return raw;
}

// Needs an owner, which the callers have checked. The budget becomes 0 and not a negative number,
// since that would mean no limit. BudgetSpent is set before the message goes out, so it is sent
// once per owner, whatever number of streams follow.
void TPDFStream::SpendBudget() const {
  FCounted = true;
  FOverBudget = true;
  FOwner->DecodeBudget = 0;
  if (FOwner->BudgetSpent) return;
  FOwner->BudgetSpent = true;
  if (FOwner->OnMessage)
    FOwner->OnMessage(QStringLiteral("The document decodes to more data than allowed; further streams are left empty."));
}

std::vector<uint8_t> TPDFStream::UncompressData(bool decryptData, TPDFCustomRepository* repository) const {
  if (!repository && FOwner) repository = FOwner->Repository;
  // Without a "Filter" entry nothing is decoded and nothing is charged to the budget.
  if (!FDictionary || !FDictionary->GetObject("Filter")) return decryptData ? DecryptedData() : RawCopy();
  TPDFLimits limits = TPDFLimits::Default();
  bool capped = false;
  if (FOwner && FOwner->DecodeBudget >= 0 && !FCounted) {
    // A filter stops at what is left of the budget (one byte over tells
    // data that spend it from data that fit exactly).
    capped = FOwner->DecodeBudget < limits.MaxDecodedImageSize;
    // With 1000 bytes left a filter may produce 1001: that result exceeds the budget in
    // CountDecodedSize, while exactly 1000 still passes.
    limits.MaxDecodedStreamSize = std::min(limits.MaxDecodedStreamSize, FOwner->DecodeBudget + 1);
    limits.MaxDecodedImageSize = std::min(limits.MaxDecodedImageSize, FOwner->DecodeBudget + 1);
  }
  try {
    TPDFStreamFilters filters = PDFCreateStreamFilters(FDictionary.Get(), repository, limits);
    std::vector<uint8_t> data = UncompressData(filters, decryptData);
    // Nothing from data that had something, under a cap the budget set: the
    // filter hit the budget.
    if (capped && data.empty() && !Data().empty()) SpendBudget();
    return data;
  } catch (const EPDFAbortException&) {
    // An aborted decode, like a failed allocation below, reads as an empty stream, so one bad
    // stream does not end the work on the document. Other exceptions pass through.
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::vector<uint8_t> TPDFStream::UncompressData(TPDFStreamFilters& filters, bool decryptData) const {
  // A spent budget leaves every stream not decoded before empty, and the
  // stream it ran out at.
  if (FOverBudget && filters.Count() > 0) return {};
  // Streams charged before the budget ran out stay decodable, so asking for them again gives the
  // same data as before.
  if (FOwner && FOwner->BudgetSpent && !FCounted && filters.Count() > 0) return {};
  try {
    if (filters.Count() == 0) return decryptData ? DecryptedData() : RawCopy();
    // The first filter reads the raw data in place unless they must be deciphered first.
    std::vector<uint8_t> data = decryptData && FEncryptionInfo && !Data().empty()
                                    ? filters.Items(0)->Decode(DecryptedData())
                                    : filters.Items(0)->DecodeSpan(Data());
    // Only the first filter can read from the shared source; the later ones work on data held
    // here, so one check after it is enough.
    CheckSourceIntact();
    // The filters run in list order, each on the output of the one before. Only the size of the
    // final result is charged.
    for (int32_t i = 1; i < filters.Count(); ++i) data = filters.Items(i)->Decode(std::move(data));
    return CountDecoded(std::move(data));
  } catch (const EPDFAbortException&) {
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// The dictionary writes the stream bytes after itself through its back pointer. A stream without a
// dictionary writes nothing.
void TPDFStream::Write(TPDFWriter& writer) const {
  if (FDictionary) FDictionary->Write(writer);
}

// --- TPDFCustomProperties ---------------------------------------------------------------

TPDFCustomProperties::TPDFCustomProperties(const TPDFDictionary* dictionary) : FDictionary(new TPDFDictionary) {
  if (!dictionary) return;
  // The values are passed on as the same objects, not cloned: adding or replacing keys here leaves
  // the source dictionary alone, but changing a value object shows in both.
  for (const auto& [key, value] : dictionary->Entries()) FDictionary->Add(key, value.Get());
}

void TPDFCustomProperties::Write(TPDFWriter& writer) const { FDictionary->Write(writer); }

}  // namespace pdf

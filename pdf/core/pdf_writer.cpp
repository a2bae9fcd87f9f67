/*
 * Turns numbers, names, strings and object frames into PDF syntax and sends the bytes to one
 * output stream. The formatting methods build their text in memory and pass it to WriteBytes,
 * which hands it to FStream. BeginWriteObject and EndWriteObject bracket an indirect object and
 * maintain the current object number, which Encrypt uses. The string methods don't encrypt, so a
 * caller that needs encrypted content calls Encrypt first, inside the bracket, and writes its
 * result.
 */
#include "pdf/core/pdf_writer.h"

#include "pdf/core/pdf_exceptions.h"
#include "platform/codepage/cp1252.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pdf {

std::string PDFFormatDouble(double value) {
  if (!std::isfinite(value))
    throw EPDFException(QStringLiteral("A number that is not finite (NaN or infinity) cannot be written in a PDF file."));
  // Six decimal places; a value below 0.1 (down to 1e-10) keeps seven
  // significant digits, so that it reads back within 1e-5 of itself.
  int precision = 6;
  const double magnitude = std::fabs(value);
  // For 0.00123456789 the floored logarithm is -3, so nine decimals are kept and the text is
  // 0.001234568. Zero and magnitudes below 1e-10 stay at six decimals and come out as 0.
  if (magnitude < 0.1 && magnitude >= 1e-10)
    precision = std::max(6, 6 - int(std::floor(std::log10(magnitude))));
  // The largest double has 309 integer digits, so sign, point and decimals still fit.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  if (ec != std::errc()) throw EPDFException(QStringLiteral("A number could not be written."));
  std::string text(buffer, end);
  const size_t point = text.find('.');
  if (point != std::string::npos) {
    size_t last = text.find_last_not_of('0');
    // Stepping back over the point turns 3.000000 into 3, while 12.500000 becomes 12.5.
    if (last == point) --last;
    text.erase(last + 1);
  }
  // Negative zero and tiny negative values that round away would otherwise be written as -0.
  if (text.size() == 2 && text[0] == '-' && text[1] == '0') return std::string(1, '0');
  // Beyond the 32-bit integers a whole number is written as a real (with a
  // point), which every reader takes for one.
  if (text.find('.') == std::string::npos && (value > 2147483647.0 || value < -2147483648.0)) text += ".0";
  return text;
}

// Rounds to six decimals, so 0.12345678 becomes 0.123457. Non-finite values and magnitudes from
// 1e15 up are returned unchanged.
double PDFRoundDouble(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 1e15) return value;
  return std::nearbyint(value * 1e6) / 1e6;
}

bool PDFGetPassword(void* sender, QString& password, const TPDFPasswordEvent& event) {
  // Cleared first, so without a handler the caller gets false and an empty password, not an old
  // one.
  password.clear();
  if (!event) return false;
  return event(sender, password);
}

TPDFWriter::TPDFWriter(TPDFDocumentCustomStream* stream, bool freeStream, TPDFEncryptionInfoPtr encryptionInfo)
    : FFreeStream(freeStream), FStream(stream) {
  // A null argument leaves the known flag unset, so EncryptionInfo() looks the value up on first
  // use.
  if (encryptionInfo) {
    FEncryptionInfo = std::move(encryptionInfo);
    FEncryptionInfoKnown = true;
  }
}

// The wrapper created here is always owned by the writer; freeStream is passed on to the wrapper
// for the device.
TPDFWriter::TPDFWriter(QIODevice* stream, bool freeStream, TPDFEncryptionInfoPtr encryptionInfo)
    : TPDFWriter(new TPDFDocumentCustomStream(stream, freeStream), true, std::move(encryptionInfo)) {}

TPDFWriter::~TPDFWriter() {
  FEncryptionInfo.reset();
  if (FFreeStream) delete FStream;
}

const TPDFEncryptionInfoPtr& TPDFWriter::EncryptionInfo() const {
  // The separate flag lets a null result be cached too, so an unencrypted document is asked about
  // once.
  if (!FEncryptionInfoKnown) {
    FEncryptionInfo = GetEncryptionInfo();
    FEncryptionInfoKnown = true;
  }
  return FEncryptionInfo;
}

void TPDFWriter::BeginWriteObject(int32_t number) {
  // Encrypt passes this number on, with generation 0 to match the header written below.
  FCurrentObjectNumber = number;
  WriteInteger(number);
  WriteBytes(std::string_view(" 0 obj"));
  WriteLineFeed();
}

void TPDFWriter::EndWriteObject() {
  WriteLineFeed();
  WriteBytes(std::string_view("endobj"));
  WriteLineFeed();
  // Once the object is closed, its number must not carry over into later Encrypt calls.
  FCurrentObjectNumber = PDFInvalidValue;
}

std::vector<uint8_t> TPDFWriter::Encrypt(std::span<const uint8_t> bytes, TPDFCryptTarget target) const {
  const TPDFEncryptionInfoPtr& info = EncryptionInfo();
  if (!info) return {bytes.begin(), bytes.end()};
  return info->Encrypt(bytes, FCurrentObjectNumber, 0, target);
}

void TPDFWriter::WriteByte(uint8_t value) { FStream->WriteByte(value); }
void TPDFWriter::WriteBytes(std::span<const uint8_t> value) { FStream->WriteArray(value); }
void TPDFWriter::WriteBytes(std::span<const uint8_t> value, int32_t count) { FStream->WriteArray(value, count); }
void TPDFWriter::WriteBytes(std::string_view value) {
  FStream->WriteArray(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
}
void TPDFWriter::WriteLineFeed() { WriteBytes(std::string_view("\r\n")); }

void TPDFWriter::WriteInteger(int64_t value) { WriteBytes(std::to_string(value)); }

void TPDFWriter::WriteDouble(double value) { WriteBytes(PDFFormatDouble(value)); }

void TPDFWriter::WriteName(std::string_view value) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "/";
  out.reserve(value.size() + 1);
  for (char ch : value) {
    // Plain char may be signed; the conversion keeps bytes above 0x7F from giving a negative index
    // into the hex table.
    const uint8_t b = uint8_t(ch);
    const bool escape = b < 0x21 || b > 0x7E || b == '#' || b == '/' || b == '(' || b == ')' || b == '<' ||
                        b == '>' || b == '[' || b == ']' || b == '{' || b == '}' || b == '%';
    // The name "A B" is written as /A#20B. The # itself is escaped so that a reader doesn't take
    // it for the start of a code.
    if (escape) {
      out += '#';
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += ch;
    }
  }
  WriteBytes(out);
}

// Writes bare text with no delimiters or escaping, unlike WriteStringValue.
void TPDFWriter::WriteString(const QString& value, bool writeCRLF) {
  WriteBytes(platform::StringToCp1252(value));
  if (writeCRLF) WriteLineFeed();
}

void TPDFWriter::WriteStringValue(std::span<const uint8_t> value) {
  std::string out = "(";
  out.reserve(value.size() + 2);
  for (uint8_t b : value) {
    switch (b) {
      case 10: out += "\\n"; break;
      // A reader turns an unescaped carriage return in a literal string into a line feed, which
      // would corrupt binary or encrypted bytes.
      case 13: out += "\\r"; break;
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      default: out += char(b);
    }
  }
  out += ')';
  WriteBytes(out);
}

void TPDFWriter::WriteStringValue(std::string_view value) {
  WriteStringValue(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
}

// Two digits per byte need no escaping: byte 0x4F gives 4F, and empty input gives <>.
void TPDFWriter::WriteHexadecimalString(std::span<const uint8_t> value) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "<";
  out.reserve(value.size() * 2 + 2);
  for (uint8_t b : value) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  out += '>';
  WriteBytes(out);
}

void TPDFWriter::WriteHexadecimalString(std::string_view value) {
  WriteHexadecimalString(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
}

}  // namespace pdf

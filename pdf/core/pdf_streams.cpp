/*
 * Reads and writes big-endian numbers, text and byte blocks through a QIODevice whose one position
 * serves both directions, so a caller that switches from writing to reading must move the position
 * itself. The number reads are put together from ReadByte, whose -1 at the end flows into their
 * arithmetic. The writers lay out their bytes first and pass them to the private Write, which
 * turns a missing device or a short write into EPDFException. TPDFMemoryStream plugs a QBuffer
 * that it owns into the same machinery.
 */
#include "pdf/core/pdf_streams.h"

#include "pdf/core/pdf_writer.h"

#include <QBuffer>

#include <cmath>

namespace pdf {

// The member initialisers have already set FStream to null, so SetStream finds no earlier stream
// to delete here.
TPDFCustomStream::TPDFCustomStream(QIODevice* stream, bool freeStream) { SetStream(stream, freeStream); }

TPDFCustomStream::~TPDFCustomStream() {
  if (FFreeStream) delete FStream;
}

void TPDFCustomStream::SetStream(QIODevice* stream, bool freeStream) {
  // An owned stream is deleted when another replaces it. Passing the same pointer again deletes
  // nothing and just changes who owns it.
  if (FFreeStream && FStream != stream) delete FStream;
  FStream = stream;
  FFreeStream = freeStream;
}

int64_t TPDFCustomStream::Position() const { return FStream ? FStream->pos() : 0; }
void TPDFCustomStream::SetPosition(int64_t value) {
  // A negative position is treated as 0.
  if (FStream) FStream->seek(std::max<int64_t>(value, 0));
}
int64_t TPDFCustomStream::Size() const { return FStream ? FStream->size() : 0; }

int16_t TPDFCustomStream::ReadByte() {
  char c;
  if (!FStream || FStream->pos() >= FStream->size() || !FStream->getChar(&c)) return -1;
  // Going through uint8_t keeps byte FF as 255. A plain signed char would widen to -1, which
  // callers read as the end of the stream.
  return int16_t(uint8_t(c));
}

int16_t TPDFCustomStream::ReadShort() { return int16_t(ReadUShort()); }

uint16_t TPDFCustomStream::ReadUShort() {
  const int32_t b0 = ReadByte();
  const int32_t b1 = ReadByte();
  // With both bytes missing the sum is -1 * 256 - 1 = -257, which wraps to FEFF.
  return uint16_t(uint32_t(b0 * 256 + b1));
}

int32_t TPDFCustomStream::ReadInt() {
  uint32_t value = 0;
  // A missing byte adds FFFFFFFF, which subtracts one modulo 2^32. Four missing bytes therefore
  // give FEFEFEFF, and the unsigned type keeps the wrapping well defined.
  for (int i = 0; i < 4; ++i) value = value * 256u + uint32_t(int32_t(ReadByte()));
  return int32_t(value);
}

// The value is 16.16 fixed point: the bytes 00 01 80 00 are 98304, and 98304 / 65536 gives 1.5.
float TPDFCustomStream::ReadFixed() { return float(ReadInt() / 65536.0); }

// Reads an offset of 2, 3 or 4 bytes; other lengths read a single byte. Three bytes 01 02 03 give
// 65536 + 512 + 3 = 66051. A four-byte offset with its top bit set comes back negative.
int32_t TPDFCustomStream::ReadOffset(int32_t length) {
  switch (length) {
    case 2: return ReadUShort();
    case 3: {
      const int32_t b0 = ReadByte(), b1 = ReadByte(), b2 = ReadByte();
      return b0 * 65536 + b1 * 256 + b2;
    }
    case 4: return ReadInt();
    default: return ReadByte();
  }
}

int64_t TPDFCustomStream::ReadLong() {
  // Checking the length first keeps -1 out of the loop below, where it would widen to 64 one bits
  // and overwrite the bytes already gathered.
  if (!FStream || Size() - Position() < 8) throw EPDFException(QStringLiteral("Stream read error"));
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | uint64_t(ReadByte());
  return int64_t(value);
}

std::vector<uint8_t> TPDFCustomStream::ReadArray(int32_t length) {
  std::vector<uint8_t> data(size_t(std::max(length, 0)), 0);
  if (FStream && !data.empty()) FStream->read(reinterpret_cast<char*>(data.data()), qint64(data.size()));
  return data;
}

std::vector<int16_t> TPDFCustomStream::ReadShortArray(int32_t length) {
  std::vector<int16_t> values(size_t(std::max(length, 0)));
  for (int16_t& v : values) v = ReadShort();
  return values;
}

QString TPDFCustomStream::ReadString(int32_t length) {
  QString s;
  // Each byte becomes the character with the same code. Past the end, -1 turns into U+FFFF, so the
  // result still has `length` characters.
  for (int32_t i = 0; i < length; ++i) s.append(QChar(char16_t(uint16_t(ReadByte()))));
  return s;
}

std::vector<uint8_t> TPDFCustomStream::ToAlignedArray() {
  SetPosition(0);
  const int64_t size = Size();
  // Rounds the size up to a multiple of 4: 5 gives 8, while 8 stays 8. The call also moves the
  // stream position, which is not restored.
  std::vector<uint8_t> data(size_t((size + 3) / 4 * 4), 0);
  if (FStream && size > 0) FStream->read(reinterpret_cast<char*>(data.data()), size);
  return data;
}

void TPDFCustomStream::Write(const void* data, int64_t size) {
  // An empty write returns before the stream is looked at, so it succeeds even when no stream is
  // set.
  if (size <= 0) return;
  if (!FStream || FStream->write(static_cast<const char*>(data), size) != size)
    throw EPDFException(QStringLiteral("Stream write error"));
}

void TPDFCustomStream::WriteByte(uint8_t value) { Write(&value, 1); }

void TPDFCustomStream::WriteShort(int32_t value) {
  // Just the low 16 bits are written, so signed and unsigned callers share this method: -2 and
  // 65534 both give FF FE.
  const uint8_t b[2] = {uint8_t(uint32_t(value) >> 8), uint8_t(value)};
  Write(b, 2);
}

void TPDFCustomStream::WriteInt(int32_t value) {
  const uint32_t v = uint32_t(value);
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  Write(b, 4);
}

void TPDFCustomStream::WriteLong(int64_t value) {
  const uint64_t v = uint64_t(value);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (56 - 8 * i));
  Write(b, 8);
}

void TPDFCustomStream::WriteFixed(double value) {
  // The fraction is cut towards zero: 1.5 gives 98304, written as 00 01 80 00. The range tests run
  // on the double because casting an out-of-range value to int32_t is undefined; NaN is written as
  // 0.
  const double scaled = std::trunc(value * 65536.0);
  // Out-of-range values are clamped instead of wrapping.
  const int32_t raw = std::isnan(scaled) ? 0
                      : scaled >= 2147483647.0 ? 2147483647
                      : scaled <= -2147483648.0 ? int32_t(-2147483647 - 1)
                                                : int32_t(scaled);
  WriteInt(raw);
}

void TPDFCustomStream::WriteDouble(double value) {
  // Writes the number as the text that PDFFormatDouble makes, not as eight binary bytes.
  const std::string text = PDFFormatDouble(value);
  Write(text.data(), int64_t(text.size()));
}

void TPDFCustomStream::WriteString(const QString& value) {
  std::string bytes(size_t(value.size()), '\0');
  // Keeps the low byte of each UTF-16 unit, so U+0141 is written as 41. Text survives a round trip
  // through ReadString when its characters are at most U+00FF.
  for (qsizetype i = 0; i < value.size(); ++i) bytes[size_t(i)] = char(value[i].unicode() & 0xFF);
  Write(bytes.data(), int64_t(bytes.size()));
}

void TPDFCustomStream::WriteArray(std::span<const uint8_t> bytes) { Write(bytes.data(), int64_t(bytes.size())); }

void TPDFCustomStream::WriteArray(std::span<const uint8_t> bytes, int32_t count) {
  // A count beyond the span writes the whole span, and a negative one writes nothing.
  Write(bytes.data(), std::clamp<int64_t>(count, 0, int64_t(bytes.size())));
}

void TPDFCustomStream::WriteEmptyArray(int32_t length) {
  if (length <= 0) return;
  const std::vector<uint8_t> zeros(size_t(length), 0);
  Write(zeros.data(), length);
}

void TPDFCustomStream::WriteShortArray(std::span<const int16_t> values) {
  for (int16_t v : values) WriteShort(v);
}

void TPDFCustomStream::WriteShortArrayEx(std::span<const uint16_t> values) {
  for (uint16_t v : values) WriteShort(v);
}

TPDFMemoryStream::TPDFMemoryStream() {
  auto* buffer = new QBuffer;
  buffer->open(QIODevice::ReadWrite);
  SetStream(buffer, true);
}

TPDFMemoryStream::TPDFMemoryStream(std::span<const uint8_t> data) {
  auto* buffer = new QBuffer;
  // QBuffer accepts new data just while it is closed, so setData has to come before open. The
  // bytes are copied and the position starts at 0, so a first write overwrites them.
  buffer->setData(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
  buffer->open(QIODevice::ReadWrite);
  SetStream(buffer, true);
}

std::vector<uint8_t> TPDFMemoryStream::Data() const {
  // The cast relies on both constructors having installed a QBuffer; a subclass that calls
  // SetStream must keep to that type.
  const QByteArray& bytes = static_cast<QBuffer*>(GetStream())->data();
  return {bytes.begin(), bytes.end()};
}

}  // namespace pdf

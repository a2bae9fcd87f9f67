#pragma once
// Byte streams: the big-endian binary reader and writer over a seekable byte
// stream (a QIODevice) that the token writer writes into and the font-file
// code reads and writes.
//
// Reads past the end: a byte read at or past the end yields -1 and consumes
// nothing, and the multi-byte reads combine those -1 values as stated per
// function (ReadShort of the single byte 12 gives 11FF). ReadLong needs all
// eight bytes and raises otherwise.

#include "pdf/core/pdf_exceptions.h"

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace pdf {

class TPDFCustomStream {
 public:
  // No stream yet.
  TPDFCustomStream() = default;
  // Works on `stream` (opened for reading and/or writing); destroys it with
  // this object when `freeStream`.
  TPDFCustomStream(QIODevice* stream, bool freeStream);
  TPDFCustomStream(const TPDFCustomStream&) = delete;
  TPDFCustomStream& operator=(const TPDFCustomStream&) = delete;
  virtual ~TPDFCustomStream();

  QIODevice* GetStream() const noexcept { return FStream; }
  int64_t Position() const;
  void SetPosition(int64_t value);
  int64_t Size() const;

  // --- Reading, big-endian ---
  // The next byte 0..255, or -1 (nothing consumed) at or past the end.
  int16_t ReadByte();
  int16_t ReadShort();
  uint16_t ReadUShort();
  int32_t ReadInt();
  float ReadFixed();
  int32_t ReadOffset(int32_t length);
  // EPDFException when fewer than eight bytes remain (nothing consumed then).
  int64_t ReadLong();
  // Up to `length` bytes; a short stream leaves the tail zero.
  std::vector<uint8_t> ReadArray(int32_t length);
  std::vector<int16_t> ReadShortArray(int32_t length);
  QString ReadString(int32_t length);
  // All bytes from position 0, zero-padded to a multiple of 4.
  std::vector<uint8_t> ToAlignedArray();

  // --- Writing, big-endian; errors of the byte stream raise EPDFException ---
  void WriteByte(uint8_t value);
  void WriteShort(int32_t value);
  void WriteInt(int32_t value);
  void WriteLong(int64_t value);
  void WriteFixed(double value);
  void WriteDouble(double value);
  void WriteString(const QString& value);
  void WriteSpace() { WriteByte(32); }
  void WriteArray(std::span<const uint8_t> bytes);
  void WriteArray(std::span<const uint8_t> bytes, int32_t count);
  void WriteEmptyArray(int32_t length);
  void WriteShortArray(std::span<const int16_t> values);
  void WriteShortArrayEx(std::span<const uint16_t> values);

 protected:
  void SetStream(QIODevice* stream, bool freeStream);

 private:
  void Write(const void* data, int64_t size);
  bool FFreeStream = true;
  QIODevice* FStream = nullptr;
};

// The kind of stream the token writer writes into.
class TPDFDocumentCustomStream : public TPDFCustomStream {
 public:
  using TPDFCustomStream::TPDFCustomStream;
};

// An in-memory stream that owns its bytes.
class TPDFMemoryStream : public TPDFDocumentCustomStream {
 public:
  TPDFMemoryStream();
  explicit TPDFMemoryStream(std::span<const uint8_t> data);
  // A copy of all bytes.
  std::vector<uint8_t> Data() const;
};

}  // namespace pdf

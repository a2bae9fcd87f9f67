#pragma once
// Byte reader over a file held in memory, used by the file structure readers
// and the rescan of damaged files. The position is the index of the next byte
// to read; Current holds the byte last read.

#include "pdf/core/pdf_data_provider.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace pdf {

class TPDFStreamBaseReader {
 public:
  explicit TPDFStreamBaseReader(TPDFSharedBytes fileStream, int64_t startPosition = 0);
  virtual ~TPDFStreamBaseReader() = default;
  TPDFStreamBaseReader(const TPDFStreamBaseReader&) = delete;
  TPDFStreamBaseReader& operator=(const TPDFStreamBaseReader&) = delete;

  bool IsEOF() const { return FStream.IsStreamEOF(); }
  int64_t CurrentPosition() const { return FStream.StreamPosition(); }
  void SetCurrentPosition(int64_t position) { FStream.SetStreamPosition(position); }
  int64_t StreamSize() const { return FStream.StreamSize(); }
  uint8_t Current() const { return FStream.Current(); }
  const uint8_t* Bytes() const { return FStream.Bytes(); }
  const TPDFSharedBytes& FileStream() const { return FFileStream; }
  TPDFStreamProvider& Provider() { return FStream; }

  void PushPosition() { FPositionStack.push_back(CurrentPosition()); }
  void PopPosition();

  // The next byte; aborts at the end of the stream.
  uint8_t ReadByte();
  // The byte at the position, stepping back; aborts before the start.
  uint8_t ReadPrevByte();
  // Reads bytes until one is not white-space ("%" skips the rest of its line);
  // that byte is the symbol. At the end of the stream the symbol stays as it
  // was and the answer is false.
  bool SkipSpaces(uint8_t& symbol);
  // True when the next bytes, after SkipSpaces, are exactly the token (a token
  // beginning with "%" is compared from the very next byte). Consumes the
  // compared bytes.
  bool ReadToken(std::string_view token);
  // Reads forward until the token has been matched (the position is then just
  // after it); false at the end of the stream.
  bool FindToken(std::string_view token);
  // Reads backwards from the position until the token has been matched (the
  // position is then just before it); false at the start.
  bool FindTokenInverted(std::string_view token);
  // A decimal number after SkipSpaces, up to white-space or the end of the
  // stream (the white-space byte is consumed); a "." starts a fraction of
  // zeros that adds nothing. False on any other byte.
  bool TryReadNumber(int64_t& number);
  int64_t ReadNumber();
  // Exactly `digits` decimal digits after SkipSpaces; the stream must continue.
  int64_t ReadNumber(int digits);
  // One text line from the position (the LF or CR is consumed, not returned).
  std::vector<uint8_t> ReadLine() { return FStream.ReadLine(); }
  // True when the first byte at or after the offset that is not white-space
  // or comment is a digit; the position is kept.
  bool IsDigitAt(int64_t offset);

 protected:
  TPDFSharedBytes FFileStream;
  TPDFStreamProvider FStream;
  std::vector<int64_t> FPositionStack;
};

}  // namespace pdf

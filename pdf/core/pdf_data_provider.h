#pragma once
// Exchangeable byte sources of the lexers: a window of the file being read
// (held in memory) or a byte array (an object body, a trailer, a content
// stream, a font program).

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pdf {

// Read-only bytes: held in memory, or a file mapped read-only (the file's
// pages are read from the system's file cache when touched, not copied).
class TPDFByteBuffer {
 public:
  TPDFByteBuffer() = default;
  explicit TPDFByteBuffer(std::vector<uint8_t> bytes);
  ~TPDFByteBuffer();
  TPDFByteBuffer(const TPDFByteBuffer&) = delete;
  TPDFByteBuffer& operator=(const TPDFByteBuffer&) = delete;

  // A mapping of the whole open file, or nullptr when it cannot be mapped
  // (not a regular file, empty, the system refuses, or SIGBUS does not go to
  // the guard of pdf_bus_guard.h). The file's descriptor may be closed
  // afterwards; the mapping keeps the file's contents reachable until it is
  // freed, also when a new file is renamed over the path (as saving does).
  // A program that writes into the file itself changes what is read; a page
  // that can no longer be read (the file shortened, a read error) never ends
  // the program: the mapping becomes damaged, and what was read from it
  // cannot be trusted. fileName is the name the damage is reported with.
  static std::shared_ptr<const TPDFByteBuffer> MapFile(int descriptor, const QString& fileName = QString());

  const uint8_t* data() const noexcept { return FData; }
  size_t size() const noexcept { return FSize; }
  bool empty() const noexcept { return FSize == 0; }
  const uint8_t* begin() const noexcept { return FData; }
  const uint8_t* end() const noexcept { return FData + FSize; }
  uint8_t operator[](size_t index) const noexcept { return FData[index]; }
  std::vector<uint8_t> ToVector() const { return std::vector<uint8_t>(begin(), end()); }
  bool IsMapped() const noexcept { return FMapped; }
  // A page of the mapping could not be read (it reads as zeros since);
  // never for bytes in memory. Set by the bus-error handler, once for good.
  bool IsDamaged() const noexcept { return FDamaged.load(std::memory_order_acquire); }
  // Raises EPDFSourceDamagedException, naming the file, once the mapping is
  // damaged. Every reader of the bytes asks after it has read them.
  void CheckIntact() const {
    if (IsDamaged()) RaiseDamaged();
  }
  // As CheckIntact, and first a mapped file that has become shorter than
  // its mapping is taken as damaged too: the lost bytes of its last page
  // read as zeros without a bus error. One system call; for the end of a
  // whole piece of work (a save, a page drawn, a load).
  void CheckWhole() const;
  // A mapped file hands the pages read so far back to the system's file
  // cache (they are read from there again when touched); nothing for bytes
  // in memory.
  void ReleaseResidentPages() const;

 private:
  [[noreturn]] void RaiseDamaged() const;

  std::vector<uint8_t> FVector;
  const uint8_t* FData = nullptr;
  size_t FSize = 0;
  bool FMapped = false;
  int FGuardSlot = -1;
  // The mapped file, kept open to ask for its size.
  int FDescriptor = -1;
  QString FFileName;
  mutable std::atomic<bool> FDamaged{false};
};

// The bytes of a file or of one object, shared by every reader that looks at them.
using TPDFSharedBytes = std::shared_ptr<const TPDFByteBuffer>;

TPDFSharedBytes PDFMakeSharedBytes(std::vector<uint8_t> bytes);

// Asks for large pages over a large buffer not written yet (for example a
// vector's reserved capacity): fewer page faults while it fills.
void PDFAdviseLargePages(void* data, size_t size);

// Abstract byte source. `Current` is the byte last loaded.
class TPDFDataProvider {
 public:
  virtual ~TPDFDataProvider() = default;

  uint8_t Current() const { return FCurrent; }
  int64_t Position() const { return GetPosition(); }
  int64_t Size() const { return GetSize(); }
  bool IsEOF() const { return GetIsEOF(); }

  virtual void SetPosition(int64_t position) = 0;
  virtual int64_t GetPosition() const = 0;
  virtual bool GetIsEOF() const = 0;
  virtual int64_t GetSize() const = 0;
  virtual bool IsStream() const = 0;
  // The underlying file stream (nullptr for a byte array).
  virtual TPDFSharedBytes GetStream() const = 0;
  // The underlying byte array (nullptr for a stream window).
  virtual TPDFSharedBytes GetData() const = 0;
  // Copies count bytes from the position (the caller keeps within Size).
  virtual void ReadByPosition(uint8_t* destination, int64_t count, int64_t position) = 0;
  // Lexer convention: the position is the index of Current.
  virtual bool ReadNext() = 0;
  virtual bool ReadPrev() = 0;

  // The count is cut to Size - position; the range is sized to it and filled.
  int64_t ReadRangeByPosition(int64_t position, int64_t count, std::vector<uint8_t>& range);

 protected:
  uint8_t FCurrent = 0;
};

// Window of a file stream in memory, from a start position to its end.
class TPDFStreamProvider final : public TPDFDataProvider {
 public:
  TPDFStreamProvider(TPDFSharedBytes stream, int64_t startPosition);

  void SetPosition(int64_t position) override { SetStreamPosition(position); }
  int64_t GetPosition() const override { return FStreamPosition; }
  bool GetIsEOF() const override { return FStreamPosition >= FStreamSize; }
  int64_t GetSize() const override { return FStreamSize; }
  bool IsStream() const override { return true; }
  TPDFSharedBytes GetStream() const override { return FStream; }
  TPDFSharedBytes GetData() const override { return nullptr; }
  void ReadByPosition(uint8_t* destination, int64_t count, int64_t position) override;
  bool ReadNext() override {
    ++FStreamPosition;
    if (FStreamPosition < FStreamSize) {
      FCurrent = FBytes[FStreamPosition];
      return true;
    }
    FStreamPosition = FStreamSize;
    return false;
  }
  bool ReadPrev() override {
    if (FStreamPosition <= FStartStreamPosition) return false;
    --FStreamPosition;
    if (FStreamPosition < FStreamSize) FCurrent = FBytes[FStreamPosition];
    return true;
  }

  // File-reader convention: the position is the index of the next byte to read.
  bool ReadNextByte() {
    if (FStreamPosition < 0 || FStreamPosition >= FStreamSize) return false;
    FCurrent = FBytes[FStreamPosition++];
    return true;
  }
  bool ReadPrevByte() {
    if (FStreamPosition < FStartStreamPosition || FStreamPosition >= FStreamSize) return false;
    FCurrent = FBytes[FStreamPosition--];
    return true;
  }

  int64_t StreamPosition() const { return FStreamPosition; }
  // Stores the position and, inside the stream, loads the byte there into Current.
  void SetStreamPosition(int64_t position) {
    FStreamPosition = position;
    if (position >= 0 && position < FStreamSize) FCurrent = FBytes[position];
  }
  int64_t StreamSize() const { return FStreamSize; }
  bool IsStreamEOF() const { return FStreamPosition >= FStreamSize; }
  int64_t StartStreamPosition() const { return FStartStreamPosition; }
  void SetPositionToBegin() { SetStreamPosition(FStartStreamPosition); }
  void SetPositionToEnd() { SetStreamPosition(FStreamSize > 0 ? FStreamSize - 1 : 0); }
  // Copies up to count bytes from the position and moves past them; answers the count copied.
  int64_t ReadData(uint8_t* destination, int64_t count);
  // The bytes up to the next LF or CR (consumed, not returned).
  std::vector<uint8_t> ReadLine();
  const uint8_t* Bytes() const { return FBytes; }

 private:
  TPDFSharedBytes FStream;
  const uint8_t* FBytes;
  int64_t FStreamSize;
  int64_t FStreamPosition = 0;
  int64_t FStartStreamPosition;
};

// A byte array.
class TPDFBytesProvider final : public TPDFDataProvider {
 public:
  TPDFBytesProvider(TPDFSharedBytes bytes, int64_t offset);

  void SetPosition(int64_t position) override {
    FPosition = position;
    if (position >= 0 && position < FSize) FCurrent = FData[position];
  }
  int64_t GetPosition() const override { return FPosition; }
  bool GetIsEOF() const override { return FPosition >= FSize; }
  int64_t GetSize() const override { return FSize; }
  bool IsStream() const override { return false; }
  TPDFSharedBytes GetStream() const override { return nullptr; }
  TPDFSharedBytes GetData() const override { return FBytes; }
  void ReadByPosition(uint8_t* destination, int64_t count, int64_t position) override;
  bool ReadNext() override {
    ++FPosition;
    if (FPosition < FSize) {
      FCurrent = FData[FPosition];
      return true;
    }
    FPosition = FSize;
    return false;
  }
  bool ReadPrev() override {
    if (FPosition <= 0) return false;
    --FPosition;
    if (FPosition < FSize) FCurrent = FData[FPosition];
    return true;
  }

 private:
  TPDFSharedBytes FBytes;
  const uint8_t* FData;
  int64_t FPosition = 0;
  int64_t FSize;
};

}  // namespace pdf

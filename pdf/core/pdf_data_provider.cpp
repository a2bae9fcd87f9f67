/*
 * Holds the bytes of a document in memory or as a read-only file mapping and serves them to
 * readers through cursor-based providers. A provider keeps the shared buffer alive and reads
 * through a raw pointer into it. Touching a mapped page that can no longer be read sets the
 * buffer's damage flag instead of raising an error at once, so the copying methods here call
 * CheckIntact after the copy and before they return data.
 */
#include "pdf/core/pdf_data_provider.h"

#include "pdf/core/pdf_bus_guard.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_messages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace pdf {

namespace {
// Stands in for a null shared buffer, so the provider constructors see size 0 instead of
// dereferencing null.
const TPDFByteBuffer& EmptyBytes() {
  static const TPDFByteBuffer empty;
  return empty;
}

}  // namespace

// FData points into FVector's own storage. That holds because the class cannot be copied and the
// vector is not changed afterwards.
TPDFByteBuffer::TPDFByteBuffer(std::vector<uint8_t> bytes) : FVector(std::move(bytes)) {
  FData = FVector.data();
  FSize = FVector.size();
}

TPDFByteBuffer::~TPDFByteBuffer() {
  if (!FMapped) return;
  // The guard gives up the range before it is unmapped; otherwise its slot would still cover
  // addresses the system may hand to another mapping.
  PDFUnregisterMappedRange(FGuardSlot);
  munmap(const_cast<uint8_t*>(FData), FSize);
  if (FDescriptor >= 0) close(FDescriptor);
}

void TPDFByteBuffer::RaiseDamaged() const { throw EPDFSourceDamagedException(sPDFSourceDamaged(FFileName)); }

void TPDFByteBuffer::CheckWhole() const {
  struct stat status {};
  // Without a descriptor, or when fstat fails, the size test is skipped and only the flag set so
  // far counts.
  if (FMapped && FDescriptor >= 0 && fstat(FDescriptor, &status) == 0 && uint64_t(status.st_size) < FSize)
    FDamaged.store(true, std::memory_order_release);
  CheckIntact();
}

std::shared_ptr<const TPDFByteBuffer> TPDFByteBuffer::MapFile(int descriptor, const QString& fileName) {
  struct stat status {};
  if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0)
    return nullptr;
  const size_t size = static_cast<size_t>(status.st_size);
  // Read-only and private: nothing is ever written back to the file.
  void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
  if (address == MAP_FAILED) return nullptr;
  auto bytes = std::make_shared<TPDFByteBuffer>();
  // Guarded before anything reads it; without a slot the file is read into memory instead.
  const int slot = PDFRegisterMappedRange(address, size, &bytes->FDamaged);
  if (slot < 0) {
    // FMapped is still false here, so the destructor would not release the mapping; it has to be
    // done by hand.
    munmap(address, size);
    return nullptr;
  }
  bytes->FData = static_cast<const uint8_t*>(address);
  bytes->FSize = size;
  bytes->FMapped = true;
  bytes->FGuardSlot = slot;
  // A duplicate of its own lets the caller close the descriptor it passed in. If duplication fails
  // the value is -1, and CheckWhole and the destructor skip it.
  bytes->FDescriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  bytes->FFileName = fileName;
  return bytes;
}

void TPDFByteBuffer::ReleaseResidentPages() const {
  if (FMapped) madvise(const_cast<uint8_t*>(FData), FSize, MADV_DONTNEED);
}

// Only whole 2 MiB pages inside the buffer are advised: the start is rounded up and the end down.
// A buffer at 3 MiB with 8 MiB of room is advised from 4 to 10 MiB. Buffers under 8 MiB are left
// alone, and the result of madvise is ignored because it is only a hint.
void PDFAdviseLargePages(void* data, size_t size) {
  constexpr uintptr_t page = uintptr_t(2) << 20;
  if (!data || size < 4 * page) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

TPDFSharedBytes PDFMakeSharedBytes(std::vector<uint8_t> bytes) {
  return std::make_shared<const TPDFByteBuffer>(std::move(bytes));
}

// With a size of 100, position 90 and count 20 give 10 bytes; a position past the end gives an
// empty range. A negative position becomes 0 with the count unchanged.
int64_t TPDFDataProvider::ReadRangeByPosition(int64_t position, int64_t count, std::vector<uint8_t>& range) {
  const int64_t size = GetSize();
  if (position < 0) position = 0;
  if (position + count > size) count = size - position;
  if (count < 0) count = 0;
  const TPDFSharedBytes source = IsStream() ? GetStream() : GetData();
  if (source && count > 0 && position + count <= static_cast<int64_t>(source->size())) {
    // Copied once, into room that large data get in large pages.
    range.clear();
    range.reserve(static_cast<size_t>(count));
    // The advice must come between reserve and assign: the memory exists but is untouched, and
    // assign then fills it without reallocating.
    PDFAdviseLargePages(range.data(), range.capacity());
    range.assign(source->data() + position, source->data() + position + count);
    source->CheckIntact();
    return count;
  }
  range.resize(static_cast<size_t>(count));
  if (count > 0) ReadByPosition(range.data(), count, position);
  return count;
}

TPDFStreamProvider::TPDFStreamProvider(TPDFSharedBytes stream, int64_t startPosition)
    : FStream(std::move(stream)) {
  const TPDFByteBuffer& bytes = FStream ? *FStream : EmptyBytes();
  FBytes = bytes.data();
  FStreamSize = static_cast<int64_t>(bytes.size());
  FStartStreamPosition = std::clamp<int64_t>(startPosition, 0, FStreamSize);
  SetStreamPosition(FStartStreamPosition);
}

// A position outside the stream leaves the destination untouched, and no count is reported, so the
// caller has to know the range beforehand.
void TPDFStreamProvider::ReadByPosition(uint8_t* destination, int64_t count, int64_t position) {
  if (position < 0 || count <= 0 || position >= FStreamSize) return;
  count = std::min(count, FStreamSize - position);
  std::memcpy(destination, FBytes + position, static_cast<size_t>(count));
  if (FStream) FStream->CheckIntact();
}

int64_t TPDFStreamProvider::ReadData(uint8_t* destination, int64_t count) {
  if (FStreamPosition < 0 || count <= 0 || FStreamPosition >= FStreamSize) return 0;
  count = std::min(count, FStreamSize - FStreamPosition);
  std::memcpy(destination, FBytes + FStreamPosition, static_cast<size_t>(count));
  if (FStream) FStream->CheckIntact();
  // Moves only after the damage check, so an exception leaves the position where it was.
  SetStreamPosition(FStreamPosition + count);
  return count;
}

// Stops after a single CR or LF. For a CR LF pair the LF stays unread, and the next call returns
// an empty line.
std::vector<uint8_t> TPDFStreamProvider::ReadLine() {
  std::vector<uint8_t> line;
  while (FStreamPosition >= 0 && FStreamPosition < FStreamSize) {
    const uint8_t b = FBytes[FStreamPosition++];
    FCurrent = b;
    if (b == 10 || b == 13) break;
    line.push_back(b);
  }
  if (FStream) FStream->CheckIntact();
  return line;
}

TPDFBytesProvider::TPDFBytesProvider(TPDFSharedBytes bytes, int64_t offset) : FBytes(std::move(bytes)) {
  const TPDFByteBuffer& data = FBytes ? *FBytes : EmptyBytes();
  FData = data.data();
  FSize = static_cast<int64_t>(data.size());
  SetPosition(std::clamp<int64_t>(offset, 0, FSize));
}

void TPDFBytesProvider::ReadByPosition(uint8_t* destination, int64_t count, int64_t position) {
  if (position < 0 || count <= 0 || position >= FSize) return;
  count = std::min(count, FSize - position);
  std::memcpy(destination, FData + position, static_cast<size_t>(count));
  if (FBytes) FBytes->CheckIntact();
}

}  // namespace pdf

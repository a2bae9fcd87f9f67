#include "pdf/core/pdf_data_provider.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace pdf {

namespace {
const TPDFByteBuffer& EmptyBytes() {
  static const TPDFByteBuffer empty;
  return empty;
}

// A mapped file that another program shortens turns every read of the lost
// pages into SIGBUS. The guard knows the mapped ranges; a fault inside one of
// them puts zero pages over the rest of that mapping, so the read goes on
// with zeros (which the parsers refuse with their usual messages) instead of
// ending the program. A fault elsewhere goes to the handler installed before.
struct TMappedRange {
  std::atomic<uintptr_t> Begin{0};
  std::atomic<uintptr_t> End{0};
};
constexpr size_t kMappedRangeSlots = 256;
std::array<TMappedRange, kMappedRangeSlots> GMappedRanges;
struct sigaction GPreviousBusAction {};

void OnBusError(int signal, siginfo_t* info, void* context) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
  for (TMappedRange& range : GMappedRanges) {
    const uintptr_t begin = range.Begin.load(std::memory_order_acquire);
    const uintptr_t end = range.End.load(std::memory_order_acquire);
    if (begin == 0 || address < begin || address >= end) continue;
    const long pageSize = sysconf(_SC_PAGESIZE);
    const uintptr_t from = address & ~(uintptr_t(pageSize) - 1);
    if (mmap(reinterpret_cast<void*>(from), end - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED)
      return;
    break;
  }
  // Not one of ours: the earlier handler, or the default (which ends the program).
  if (GPreviousBusAction.sa_flags & SA_SIGINFO) {
    if (GPreviousBusAction.sa_sigaction) {
      GPreviousBusAction.sa_sigaction(signal, info, context);
      return;
    }
  } else if (GPreviousBusAction.sa_handler != SIG_DFL && GPreviousBusAction.sa_handler != SIG_IGN &&
             GPreviousBusAction.sa_handler) {
    GPreviousBusAction.sa_handler(signal);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
}

void InstallBusGuard() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &GPreviousBusAction);
  });
}

// The slot of a new mapping, or -1 when all are taken (the file is then read
// into memory instead).
int RegisterMappedRange(const void* data, size_t size) {
  InstallBusGuard();
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  for (size_t i = 0; i < GMappedRanges.size(); ++i) {
    uintptr_t expected = 0;
    if (GMappedRanges[i].Begin.compare_exchange_strong(expected, begin, std::memory_order_acq_rel)) {
      GMappedRanges[i].End.store(begin + size, std::memory_order_release);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void UnregisterMappedRange(int slot) {
  if (slot < 0) return;
  GMappedRanges[size_t(slot)].End.store(0, std::memory_order_release);
  GMappedRanges[size_t(slot)].Begin.store(0, std::memory_order_release);
}
}  // namespace

TPDFByteBuffer::TPDFByteBuffer(std::vector<uint8_t> bytes) : FVector(std::move(bytes)) {
  FData = FVector.data();
  FSize = FVector.size();
}

TPDFByteBuffer::~TPDFByteBuffer() {
  if (!FMapped) return;
  UnregisterMappedRange(FGuardSlot);
  munmap(const_cast<uint8_t*>(FData), FSize);
}

std::shared_ptr<const TPDFByteBuffer> TPDFByteBuffer::MapFile(int descriptor) {
  struct stat status {};
  if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0)
    return nullptr;
  const size_t size = static_cast<size_t>(status.st_size);
  // Read-only and private: nothing is ever written back to the file.
  void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
  if (address == MAP_FAILED) return nullptr;
  const int slot = RegisterMappedRange(address, size);
  if (slot < 0) {
    munmap(address, size);
    return nullptr;
  }
  auto bytes = std::make_shared<TPDFByteBuffer>();
  bytes->FData = static_cast<const uint8_t*>(address);
  bytes->FSize = size;
  bytes->FMapped = true;
  bytes->FGuardSlot = slot;
  return bytes;
}

void TPDFByteBuffer::ReleaseResidentPages() const {
  if (FMapped) madvise(const_cast<uint8_t*>(FData), FSize, MADV_DONTNEED);
}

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
    PDFAdviseLargePages(range.data(), range.capacity());
    range.assign(source->data() + position, source->data() + position + count);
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

void TPDFStreamProvider::ReadByPosition(uint8_t* destination, int64_t count, int64_t position) {
  if (position < 0 || count <= 0 || position >= FStreamSize) return;
  count = std::min(count, FStreamSize - position);
  std::memcpy(destination, FBytes + position, static_cast<size_t>(count));
}

int64_t TPDFStreamProvider::ReadData(uint8_t* destination, int64_t count) {
  if (FStreamPosition < 0 || count <= 0 || FStreamPosition >= FStreamSize) return 0;
  count = std::min(count, FStreamSize - FStreamPosition);
  std::memcpy(destination, FBytes + FStreamPosition, static_cast<size_t>(count));
  SetStreamPosition(FStreamPosition + count);
  return count;
}

std::vector<uint8_t> TPDFStreamProvider::ReadLine() {
  std::vector<uint8_t> line;
  while (FStreamPosition >= 0 && FStreamPosition < FStreamSize) {
    const uint8_t b = FBytes[FStreamPosition++];
    FCurrent = b;
    if (b == 10 || b == 13) break;
    line.push_back(b);
  }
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
}

}  // namespace pdf

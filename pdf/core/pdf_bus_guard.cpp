#include "pdf/core/pdf_bus_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>

namespace pdf {

namespace {

// A slot: odd sequence numbers while it is written. Every value is an atomic
// of its own, so a read racing a write sees old or new values, never parts
// of one; the two sequence reads tell whether they belong together.
struct TSlot {
  std::atomic<uint32_t> Sequence{0};
  std::atomic<uintptr_t> Begin{0};
  std::atomic<uintptr_t> End{0};
  std::atomic<std::atomic<bool>*> Damaged{nullptr};
};

std::array<TSlot, PDFMappedRangeSlots> GSlots;
// Registration and unregistration (never taken by the handler).
std::mutex GWriters;
struct sigaction GPreviousBusAction {};
uintptr_t GPageSize = 4096;

void WriteSlot(TSlot& slot, uintptr_t begin, uintptr_t end, std::atomic<bool>* damaged) {
  // Sequentially consistent throughout: a reader that sees any value of this
  // write sees the odd sequence number before it. Slots change only when a
  // file is opened or closed, so the strongest order costs nothing.
  const uint32_t sequence = slot.Sequence.load();
  slot.Sequence.store(sequence + 1);
  slot.Begin.store(begin);
  slot.End.store(end);
  slot.Damaged.store(damaged);
  slot.Sequence.store(sequence + 2);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // Only faults the kernel reports for a page that cannot be read; a SIGBUS
  // sent by a program (si_code 0 or below) or of another kind is not ours.
  if (info && (info->si_code == BUS_ADRERR || info->si_code == BUS_OBJERR)) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    TPDFMappedRange range;
    if (PDFFindMappedRange(address, range)) {
      if (range.Damaged) range.Damaged->store(true, std::memory_order_release);
      // The rest of the mapping (up to its last page, which the mapping
      // holds whole) reads as zeros from here on.
      const uintptr_t from = address & ~(GPageSize - 1);
      if (mmap(reinterpret_cast<void*>(from), range.End - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
               -1, 0) != MAP_FAILED) {
        errno = savedErrno;
        return;
      }
    }
  }
  errno = savedErrno;
  // Not one of ours: the earlier action, or the default (which ends the program).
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
  // The default action: a fault would come again at once on return, a
  // signal sent by a program would not, so it is sent again (it arrives when
  // this handler returns and the signal is no longer blocked).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
  raise(SIGBUS);
}

void InstallBusGuard() {
  static std::once_flag once;
  std::call_once(once, [] {
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize > 0) GPageSize = uintptr_t(pageSize);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &GPreviousBusAction);
  });
}

}  // namespace

bool PDFBusGuardActive() {
  InstallBusGuard();
  struct sigaction current {};
  if (sigaction(SIGBUS, nullptr, &current) != 0) return false;
  return (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnBusError;
}

int PDFRegisterMappedRange(const void* data, size_t size, std::atomic<bool>* damaged) {
  if (!data || size == 0 || !PDFBusGuardActive()) return -1;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  std::lock_guard<std::mutex> lock(GWriters);
  for (size_t i = 0; i < GSlots.size(); ++i) {
    if (GSlots[i].Begin.load(std::memory_order_relaxed) != 0) continue;
    WriteSlot(GSlots[i], begin, begin + size, damaged);
    return static_cast<int>(i);
  }
  return -1;
}

void PDFUnregisterMappedRange(int slot) {
  if (slot < 0 || size_t(slot) >= GSlots.size()) return;
  std::lock_guard<std::mutex> lock(GWriters);
  WriteSlot(GSlots[size_t(slot)], 0, 0, nullptr);
}

bool PDFFindMappedRange(uintptr_t address, TPDFMappedRange& range) noexcept {
  for (TSlot& slot : GSlots) {
    const uint32_t before = slot.Sequence.load();
    if (before & 1) continue;
    const uintptr_t begin = slot.Begin.load();
    const uintptr_t end = slot.End.load();
    std::atomic<bool>* damaged = slot.Damaged.load();
    if (slot.Sequence.load() != before) continue;
    if (begin == 0 || address < begin || address >= end) continue;
    range.Begin = begin;
    range.End = end;
    range.Damaged = damaged;
    return true;
  }
  return false;
}

}  // namespace pdf

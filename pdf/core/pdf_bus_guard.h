#pragma once
// The guard of mapped files against bus errors. Reading a page of a mapped
// file that another program has shortened, or that the system cannot read
// (a network share that went away), raises SIGBUS. The guard knows every
// mapped range: a fault that the kernel reports (BUS_ADRERR, BUS_OBJERR) at
// an address inside one marks that mapping damaged (an atomic flag of its
// owner) and puts zero pages over the rest of it, so the read that faulted
// goes on; the mapping's readers then refuse it (TPDFByteBuffer::CheckIntact).
// Any other SIGBUS goes to the action installed before the guard, or ends
// the program as without it.
//
// The handler is installed once, at the first registration; its page size
// is taken then. A SIGBUS action installed later by other code would take
// its place: no file is mapped while SIGBUS does not go to the guard
// (PDFBusGuardActive), so a mapping is never read unguarded.
//
// The handler finds a range without locks: every slot is a sequence counter
// and its values, written under a mutex by registration; a read that meets
// a slot being written, or written meanwhile, does not take it (a range in
// the middle of being registered or unregistered is not being read).

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pdf {

inline constexpr size_t PDFMappedRangeSlots = 256;

// One registered range as a lookup answers it.
struct TPDFMappedRange {
  uintptr_t Begin = 0;
  uintptr_t End = 0;
  std::atomic<bool>* Damaged = nullptr;
};

// Registers [data, data + size) with the flag the handler sets for it
// (installs the handler first); answers the slot, or -1 when every slot is
// taken or SIGBUS does not go to the guard.
int PDFRegisterMappedRange(const void* data, size_t size, std::atomic<bool>* damaged);
// Frees a slot of PDFRegisterMappedRange (nothing for -1).
void PDFUnregisterMappedRange(int slot);
// The registered range that holds the address; false when none does. Safe
// inside a signal handler (no lock, no allocation).
bool PDFFindMappedRange(uintptr_t address, TPDFMappedRange& range) noexcept;
// Installs the handler when not done yet; true when SIGBUS goes to it.
bool PDFBusGuardActive();

}  // namespace pdf

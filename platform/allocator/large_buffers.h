#pragma once
// Large buffers in mappings of their own. Page pictures (megabytes each) are
// made on one thread and freed on another, page after page. With the C
// library's sliding limit a freed picture raises the limit above its own
// size, so the next ones come from the heap, and the freed room stays with
// the process however little is held. A fixed limit keeps every buffer from
// LargeBufferBytes up in its own mapping, handed back to the system when it
// is freed: the memory follows what the caches hold.
//
// The C library reads the setting without a lock: a program makes it first
// thing in main(), before any thread starts.

#include <cstddef>

namespace platform {

inline constexpr size_t LargeBufferBytes = 256 * 1024;

// Fixes the limit (mallopt(M_MMAP_THRESHOLD)); false when refused.
bool KeepLargeBuffersInTheirOwnMappings();

}  // namespace platform

/*
 * Fixes glibc's mmap threshold at 262144 bytes; mallopt answers 1 on success.
 */
#include "platform/allocator/large_buffers.h"

#include <malloc.h>

namespace platform {

bool KeepLargeBuffersInTheirOwnMappings() { return mallopt(M_MMAP_THRESHOLD, int(LargeBufferBytes)) == 1; }

}  // namespace platform

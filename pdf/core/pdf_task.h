#pragma once
// TPDFTask::ForEach: a parallel loop over a process-wide pool of threads.

#include <cstdint>
#include <functional>

namespace pdf {

class TPDFTask {
 public:
  // Runs `action(i)` once for every i in [first, end) and returns when all have
  // finished. Indexes run on the pool's threads and on the calling thread,
  // which takes part, so a loop started inside a loop body always completes.
  // A single index runs on the calling thread. When bodies throw, every index
  // still runs and the first exception passes to the caller after the wait.
  static void ForEach(int32_t first, int32_t end, const std::function<void(int32_t)>& action);

  // The number of pool threads (besides the callers).
  static int32_t WorkerCount();
};

}  // namespace pdf

/*
 * Runs loop bodies on detached threads that share a queue of jobs. ForEach queues a job, wakes the
 * pool and then works on the same job itself, with each thread claiming its next index from an
 * atomic counter. Finished indexes are counted separately from claimed ones, so ForEach can wait
 * for bodies that are still running elsewhere.
 */
#include "pdf/core/pdf_task.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace pdf {

namespace {

struct TJob {
  // Points at the caller's function object. It outlives its use because ForEach waits for
  // Remaining to reach zero, and a thread that claims an index past End returns without touching
  // it.
  const std::function<void(int32_t)>* Action = nullptr;
  std::atomic<int64_t> Next{0};
  int64_t End = 0;
  std::atomic<int64_t> Remaining{0};
  std::mutex Lock;
  std::condition_variable Done;
  std::exception_ptr FirstError;

  // Claims and runs indexes until none are left; true when it ran any.
  void Work() {
    for (;;) {
      // Each thread that finds no work still pushes Next past End; 64 bits leave room for that
      // when End is the largest int32_t.
      const int64_t i = Next.fetch_add(1, std::memory_order_relaxed);
      if (i >= End) return;
      try {
        (*Action)(int32_t(i));
      } catch (...) {
        std::lock_guard lock(Lock);
        if (!FirstError) FirstError = std::current_exception();
      }
      if (Remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Notifying under the lock means the waiter cannot miss the signal between testing
        // Remaining and going to sleep.
        std::lock_guard lock(Lock);
        Done.notify_all();
      }
    }
  }
  bool HasWork() const { return Next.load(std::memory_order_relaxed) < End; }
};

class TPool {
 public:
  static TPool& Instance() {
    // Never destroyed: the threads wait for work until the process ends.
    static TPool* pool = new TPool;
    return *pool;
  }

  int32_t WorkerCount() const { return FWorkers; }

  void Submit(const std::shared_ptr<TJob>& job) {
    {
      std::lock_guard lock(FLock);
      FJobs.push_back(job);
    }
    FWake.notify_all();
  }

 private:
  TPool() {
    const unsigned hw = std::thread::hardware_concurrency();
    // One hardware thread is left to the caller, with 1 to 16 workers: 8 hardware threads give 7,
    // and an unknown count (0) gives 1.
    FWorkers = int32_t(std::clamp(hw > 1 ? hw - 1 : 1u, 1u, 16u));
    for (int32_t i = 0; i < FWorkers; ++i) std::thread([this] { Run(); }).detach();
  }

  void Run() {
    for (;;) {
      std::shared_ptr<TJob> job;
      {
        std::unique_lock lock(FLock);
        FWake.wait(lock, [this] {
          while (!FJobs.empty() && !FJobs.front()->HasWork()) FJobs.pop_front();
          return !FJobs.empty();
        });
        // The job stays in the queue so that other workers can join it; the wait above drops it
        // once its indexes are claimed.
        job = FJobs.front();
      }
      job->Work();
    }
  }

  int32_t FWorkers = 1;
  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::shared_ptr<TJob>> FJobs;
};

}  // namespace

int32_t TPDFTask::WorkerCount() { return TPool::Instance().WorkerCount(); }

void TPDFTask::ForEach(int32_t first, int32_t end, const std::function<void(int32_t)>& action) {
  if (end <= first || !action) return;
  if (int64_t(end) - first == 1) {
    action(first);
    return;
  }
  auto job = std::make_shared<TJob>();
  job->Action = &action;
  job->Next = first;
  job->End = end;
  job->Remaining = int64_t(end) - first;
  TPool::Instance().Submit(job);
  job->Work();
  {
    std::unique_lock lock(job->Lock);
    job->Done.wait(lock, [&] { return job->Remaining.load(std::memory_order_acquire) == 0; });
  }
  if (job->FirstError) std::rethrow_exception(job->FirstError);
}

}  // namespace pdf

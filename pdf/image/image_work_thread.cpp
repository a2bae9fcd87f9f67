/*
 * Counts the image work started on one watched thread and lets the thread that draws ask whether
 * its drawing was called off. The counter is shared by the whole process, while the cancel
 * function is kept per thread, so a scope has no effect on other threads.
 */
#include "pdf/image/image_work_thread.h"

#include <atomic>
#include <thread>

namespace pdf {

namespace {

std::atomic<std::thread::id> GWatchedThread{};
std::atomic<int64_t> GWorkOnWatchedThread{0};
thread_local const std::function<bool()>* GCancelled = nullptr;

}  // namespace

void PDFWatchImageWorkOnThisThread() { GWatchedThread.store(std::this_thread::get_id(), std::memory_order_relaxed); }

void PDFNoteImageWork() {
  if (std::this_thread::get_id() == GWatchedThread.load(std::memory_order_relaxed))
    GWorkOnWatchedThread.fetch_add(1, std::memory_order_relaxed);
}

int64_t PDFImageWorkOnWatchedThread() { return GWorkOnWatchedThread.load(std::memory_order_relaxed); }

TPDFImageWorkCancelScope::TPDFImageWorkCancelScope(const std::function<bool()>& cancelled) : FPrevious(GCancelled) {
  // Just the address is kept, so the function must outlive the scope.
  GCancelled = &cancelled;
}

TPDFImageWorkCancelScope::~TPDFImageWorkCancelScope() { GCancelled = FPrevious; }

bool PDFImageWorkCancelled() { return GCancelled && *GCancelled && (*GCancelled)(); }

}  // namespace pdf

#pragma once
// Decoding and resampling images is the slow part of drawing a scan; a
// viewer keeps it off its GUI thread. The viewer names the thread to watch;
// the image decoder, the JPEG decoder and the resamplers count each piece of
// work they start on it, so a test (or a curious developer) can tell that
// none ran there.
//
// A drawing called off stops its image work too: while a cancel scope lives
// on a thread, the decoded-image cache asks it between bands of rows of the
// image it decodes there and stops once it answers true, instead of
// decoding a scan page nobody waits for any more.

#include <cstdint>
#include <functional>

namespace pdf {

// The calling thread is the one watched from now on.
void PDFWatchImageWorkOnThisThread();
// Called where image work starts: counts it when it runs on the watched thread.
void PDFNoteImageWork();
// Image work started on the watched thread so far.
int64_t PDFImageWorkOnWatchedThread();

// The drawing on this thread is called off once `cancelled` answers true
// (an empty function never does); scopes nest, the innermost counts.
class TPDFImageWorkCancelScope {
 public:
  explicit TPDFImageWorkCancelScope(const std::function<bool()>& cancelled);
  ~TPDFImageWorkCancelScope();
  TPDFImageWorkCancelScope(const TPDFImageWorkCancelScope&) = delete;
  TPDFImageWorkCancelScope& operator=(const TPDFImageWorkCancelScope&) = delete;

 private:
  const std::function<bool()>* FPrevious;
};

// True when the drawing this thread works for has been called off.
bool PDFImageWorkCancelled();

}  // namespace pdf

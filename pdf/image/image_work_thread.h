#pragma once
// Decoding and resampling images is the slow part of drawing a scan; a
// viewer keeps it off its GUI thread. The viewer names the thread to watch;
// the image decoder, the JPEG decoder and the resamplers count each piece of
// work they start on it, so a test (or a curious developer) can tell that
// none ran there.

#include <cstdint>

namespace pdf {

// The calling thread is the one watched from now on.
void PDFWatchImageWorkOnThisThread();
// Called where image work starts: counts it when it runs on the watched thread.
void PDFNoteImageWork();
// Image work started on the watched thread so far.
int64_t PDFImageWorkOnWatchedThread();

}  // namespace pdf

/*
 * Keeps the process-wide resampler factory and document image decoder behind one mutex, and hands
 * each out as a shared_ptr copy, so an object a caller already holds survives a later replacement.
 */
#include "pdf/document/pdf_image_scanline.h"

#include <mutex>

namespace pdf {

namespace {

// The statics are built at first use, so a registration running while other source files
// initialise their globals still finds the lock and both holders constructed.
std::mutex& HookLock() {
  static std::mutex lock;
  return lock;
}
std::shared_ptr<IPDFImageScanlineSourceFactory>& Factory() {
  static std::shared_ptr<IPDFImageScanlineSourceFactory> factory;
  return factory;
}
std::shared_ptr<IPDFDocumentImageDecoder>& Decoder() {
  static std::shared_ptr<IPDFDocumentImageDecoder> decoder;
  return decoder;
}

}  // namespace

void PDFSetImageScanlineSourceFactory(std::shared_ptr<IPDFImageScanlineSourceFactory> factory) {
  std::lock_guard<std::mutex> guard(HookLock());
  Factory() = std::move(factory);
}

std::shared_ptr<IPDFImageScanlineSourceFactory> PDFImageScanlineSourceFactory() {
  std::lock_guard<std::mutex> guard(HookLock());
  return Factory();
}

void PDFSetDocumentImageDecoder(std::shared_ptr<IPDFDocumentImageDecoder> decoder) {
  std::lock_guard<std::mutex> guard(HookLock());
  Decoder() = std::move(decoder);
}

std::shared_ptr<IPDFDocumentImageDecoder> PDFDocumentImageDecoder() {
  std::lock_guard<std::mutex> guard(HookLock());
  return Decoder();
}

}  // namespace pdf

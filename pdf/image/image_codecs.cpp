/*
 * Keeps a map from filter name to decoder and routes the file layer's single decoder hook through
 * it. A change copies the map, edits the copy and swaps it in under one lock. A decoding call
 * picks up the current map under the same lock and then works from that.
 */
#include "pdf/image/image_codecs.h"

#include <map>
#include <memory>
#include <mutex>

#include "pdf/image/dct_decoder.h"
#include "pdf/image/image_decoding.h"
#include "pdf/image/jbig2_image.h"
#include "pdf/image/jpx_image.h"

namespace pdf {

namespace {

using TCodecMap = std::map<std::string, TPDFImageDecoderHook>;

std::mutex& CodecLock() {
  static std::mutex lock;
  return lock;
}
// Replaced as a whole on every change, so a decoding call keeps the map it
// started with.
std::shared_ptr<const TCodecMap>& Codecs() {
  static std::shared_ptr<const TCodecMap> codecs = std::make_shared<TCodecMap>();
  return codecs;
}

bool Dispatch(const TPDFImageDecodeRequest& request, const TPDFByteArray& data, TPDFByteArray& decoded) {
  // The lock covers just the pointer copy; the lookup and the decoder run after its release, so a
  // long decode does not block registration or other decodings.
  std::shared_ptr<const TCodecMap> codecs;
  {
    std::lock_guard<std::mutex> guard(CodecLock());
    codecs = Codecs();
  }
  const auto found = codecs->find(request.FilterName);
  // An unknown name and an entry holding an empty function both give false, with decoded
  // untouched.
  if (found == codecs->end() || !found->second) return false;
  return found->second(request, data, decoded);
}

}  // namespace

void PDFRegisterImageCodec(const std::string& filterName, TPDFImageDecoderHook decoder) {
  {
    std::lock_guard<std::mutex> guard(CodecLock());
    auto codecs = std::make_shared<TCodecMap>(*Codecs());
    (*codecs)[filterName] = std::move(decoder);
    Codecs() = std::move(codecs);
  }
  PDFSetImageDecoderHook(&Dispatch);
}

void PDFUnregisterImageCodec(const std::string& filterName) {
  std::lock_guard<std::mutex> guard(CodecLock());
  auto codecs = std::make_shared<TCodecMap>(*Codecs());
  codecs->erase(filterName);
  Codecs() = std::move(codecs);
}

void PDFRegisterImageCodecs() {
  PDFRegisterJBIG2Codec();
  PDFRegisterDCTCodec();
  PDFRegisterImagePipeline();
  PDFRegisterJPXCodec();
}

}  // namespace pdf

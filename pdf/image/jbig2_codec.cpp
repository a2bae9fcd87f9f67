// /JBIG2Decode among the image codecs.

#include "pdf/core/pdf_limits.h"
#include "pdf/image/image_codecs.h"
#include "pdf/image/jbig2_image.h"

namespace pdf {

void PDFRegisterJBIG2Codec() {
  PDFRegisterImageCodec("JBIG2Decode", [](const TPDFImageDecodeRequest& request, const TPDFByteArray& data,
                                          TPDFByteArray& decoded) {
    // An empty result is the one sign of failure here: a refused decode and a page without bytes
    // both make the codec return false.
    decoded = TJBIG2Image::Decode(data, request.HasGlobals ? &request.JBIG2Globals : nullptr, TPDFLimits::Default(),
                                  request.MaxOutputSize);
    return !decoded.empty();
  });
}

}  // namespace pdf

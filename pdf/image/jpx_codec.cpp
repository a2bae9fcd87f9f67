// /JPXDecode among the image codecs.

#include "pdf/core/pdf_limits.h"
#include "pdf/image/image_codecs.h"
#include "pdf/image/jpx_image.h"
#include "pdf/image/jpx_scanline_source.h"

namespace pdf {

void PDFRegisterJPXCodec() {
  PDFRegisterImageCodec("JPXDecode", [](const TPDFImageDecodeRequest& request, const TPDFByteArray& data,
                                        TPDFByteArray& decoded) {
    decoded.clear();
    try {
      std::shared_ptr<const TJPXImage> image = TJPXImage::DecodeImage(data, TPDFLimits::Default());
      const int32_t channels = int32_t(image->Channels().size());
      const int64_t size = int64_t(image->Width()) * image->Height() * channels;
      if (request.MaxOutputSize > 0 && size > request.MaxOutputSize) return false;
      TPDFJPXImageScanlineSource source(image, image->HasOpacity(), channels);
      decoded.resize(size_t(size));
      TPDFScanline row(size_t(image->Width()) * size_t(channels));
      for (int32_t y = 0; y < image->Height(); ++y) {
        source.GetNextScanline(row);
        std::copy(row.begin(), row.end(), decoded.begin() + long(size_t(y) * row.size()));
      }
    } catch (const EPDFException&) {
      decoded.clear();
    } catch (const std::bad_alloc&) {
      decoded.clear();
    }
    return !decoded.empty();
  });
}

}  // namespace pdf

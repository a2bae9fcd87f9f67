// /JPXDecode among the image codecs.

#include "pdf/core/pdf_limits.h"
#include "pdf/image/image_codecs.h"
#include "pdf/image/jpx_image.h"
#include "pdf/image/jpx_scanline_source.h"

namespace pdf {

// Gives the channels interleaved, row after row. componentCount is the number of channels after
// any palette mapping, which can differ from the number of coded components.
std::vector<uint8_t> TJPXImage::Decode(std::span<const uint8_t> data, int32_t& componentCount,
                                       const TPDFLimits& limits, int64_t maxSize) {
  std::shared_ptr<const TJPXImage> image = DecodeImage(data, limits);
  componentCount = int32_t(image->Channels().size());
  const int64_t size = int64_t(image->Width()) * image->Height() * componentCount;
  // The size follows from the headers alone, so an image over the limit is refused before the
  // output is allocated. A maxSize of 0 means no limit.
  if (maxSize > 0 && size > maxSize) throw EJPXException();
  TPDFJPXImageScanlineSource source(image, image->HasOpacity(), componentCount);
  std::vector<uint8_t> out(static_cast<size_t>(size));
  TPDFScanline row(size_t(image->Width()) * size_t(componentCount));
  for (int32_t y = 0; y < image->Height(); ++y) {
    source.GetNextScanline(row);
    std::copy(row.begin(), row.end(), out.begin() + long(size_t(y) * row.size()));
  }
  return out;
}

// Failed decoding and failed allocation both end as empty output and a false result, so neither of
// these exceptions leaves the handler.
void PDFRegisterJPXCodec() {
  PDFRegisterImageCodec("JPXDecode", [](const TPDFImageDecodeRequest& request, const TPDFByteArray& data,
                                        TPDFByteArray& decoded) {
    decoded.clear();
    try {
      int32_t components = 0;
      decoded = TJPXImage::Decode(data, components, TPDFLimits::Default(), request.MaxOutputSize);
    } catch (const EPDFException&) {
      decoded.clear();
    } catch (const std::bad_alloc&) {
      decoded.clear();
    }
    return !decoded.empty();
  });
}

}  // namespace pdf

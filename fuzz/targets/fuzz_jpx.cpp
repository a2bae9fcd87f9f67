// The JPEG 2000 decoder: a JP2 file or bare code stream decoded to its
// channels, to 8-bit rows and through the /JPXDecode filter.

#include "fuzz/fuzz_support.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/image/image_codecs.h"
#include "pdf/image/jpx_image.h"
#include "pdf/image/jpx_scanline_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    pdf::PDFRegisterImageCodecs();
    return true;
  }();
  (void)registered;
  // Tighter than a document's bounds, so that one input ends quickly.
  pdf::TPDFLimits limits;
  limits.MaxJPXSamples = int64_t(1) << 22;
  limits.MaxJPXCodeBlocks = int64_t(1) << 14;
  limits.MaxJPXCodingWork = int64_t(1) << 26;
  const std::vector<uint8_t> bytes(data, data + size);
  try {
    std::shared_ptr<const pdf::TJPXImage> image = pdf::TJPXImage::DecodeImage(bytes, limits);
    image->DecodeChannels();
    pdf::TPDFJPXImageScanlineSource rows(image, image->HasOpacity(), int32_t(image->Channels().size()));
    pdf::TPDFScanline line;
    for (int32_t y = 0; y < image->Height(); ++y) rows.GetNextScanline(line);
  } catch (const pdf::EPDFException&) {
  }
  pdf::TPDFRef<pdf::TPDFDictionary> image(new pdf::TPDFDictionary());
  image->AddName("Subtype", "Image");
  image->Add("Width", 64);
  image->Add("Height", 64);
  if (size < 4096) orvofuzz::DecodeWithFilter("JPXDecode", nullptr, false, bytes, image.Get());
  return 0;
}

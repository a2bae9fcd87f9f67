// The JBIG2 decoder: the page bitmap of an embedded stream with its global
// segments, directly and through the /JBIG2Decode filter.
//   byte 0: flags: 1 global segments present
//   bytes 1-4: length of the global segments (big-endian), then the global
//   segments, then the embedded stream.

#include "fuzz/fuzz_support.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/image/image_codecs.h"
#include "pdf/image/jbig2_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvofuzz;
  static const bool registered = [] {
    pdf::PDFRegisterImageCodecs();
    return true;
  }();
  (void)registered;
  TParameterReader header(data, size);
  const uint8_t flags = header.Byte();
  const uint32_t globalLength = (uint32_t(header.Word()) << 16) | header.Word();
  std::vector<uint8_t> rest = header.Rest();
  const size_t split = std::min<size_t>(globalLength, rest.size());
  const std::vector<uint8_t> globals(rest.begin(), rest.begin() + long(split));
  const std::vector<uint8_t> page(rest.begin() + long(split), rest.end());
  // Bounded like an image of the filter: a 16 MB cap.
  pdf::TJBIG2Image::DecodePage(page, (flags & 1) ? &globals : nullptr, pdf::TPDFLimits::Default(), kCodecOutputCap);
  // Through the filter, globals as a string parameter.
  pdf::TPDFRef<pdf::TPDFDictionary> parms(new pdf::TPDFDictionary());
  if (flags & 1) parms->Add("JBIG2Globals", new pdf::TPDFString(std::string(globals.begin(), globals.end())));
  pdf::TPDFRef<pdf::TPDFDictionary> image(new pdf::TPDFDictionary());
  image->AddName("Subtype", "Image");
  image->Add("Width", 1000);
  image->Add("Height", 1000);
  image->Add("BitsPerComponent", 1);
  DecodeWithFilter("JBIG2Decode", parms.Get(), false, page, image.Get());
  return 0;
}

#pragma once
// JPEG (DCT) images through libjpeg-turbo, decoded a band of rows at a time
// (one jump target for libjpeg's errors per band). The rows have
// the image colour space's component count (libjpeg converts grey and RGB
// either way); 4-component data written with Adobe's inverted inks is
// inverted back. A frame whose height disagrees with the dictionary is
// decoded again with the dictionary's height written into the frame header.
// Every libjpeg error comes back as EInvalidGraphic ("Invalid image format");
// frames beyond the limits record are refused before anything is allocated.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/image/image_scanline.h"

#include <span>
#include <string>

namespace pdf {

// What the header of a JPEG stream says.
struct TPDFJPEGHeader {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Components = 0;
  bool HasAdobe = false;
  int32_t AdobeTransform = -1;
  bool Progressive = false;
  // Kind 3: four components with Adobe transform 0 or 2, or without an Adobe
  // segment (inverted CMYK).
  int32_t Kind() const;
};

class TPDFJPEGScanlineSource;

class TPDFDCTDecoder {
 public:
  // The row source of an image's JPEG bytes with `componentCount` components
  // per row (the colour space's). `scaleDenominator` 1, 2, 4 or 8 asks
  // libjpeg for a reduced decode (rows of ⌈width ÷ d⌉ pixels); 1 otherwise.
  // The source keeps the bytes (a caller that moves them in spares a copy);
  // it reads them in bands of rows and writes straight into a caller's rows
  // where their layout is libjpeg's (IPDFImageRowWriter).
  // Throws EInvalidGraphic for data libjpeg rejects.
  static TPDFScanlineSourceRef CreateScanlineSource(std::vector<uint8_t> imageData, IPDFDocumentImage& image,
                                                    int32_t componentCount, int32_t scaleDenominator = 1);
  // The same for bytes that stay where they are (a range of a mapped file):
  // the source keeps `owner` alive and reads the range in place; a null
  // owner means the caller keeps the bytes until the source is gone.
  static TPDFScanlineSourceRef CreateScanlineSource(TPDFSharedBytes owner, std::span<const uint8_t> imageData,
                                                    IPDFDocumentImage& image, int32_t componentCount,
                                                    int32_t scaleDenominator = 1);
  // The same without a document image: width and height from the caller, no
  // colour key.
  static TPDFScanlineSourceRef CreateScanlineSource(std::vector<uint8_t> imageData, int32_t width,
                                                    int32_t height, int32_t componentCount,
                                                    int32_t scaleDenominator = 1,
                                                    const TDoubleRanges& colorKey = {});
  static TPDFScanlineSourceRef CreateScanlineSource(TPDFSharedBytes owner, std::span<const uint8_t> imageData,
                                                    int32_t width, int32_t height, int32_t componentCount,
                                                    int32_t scaleDenominator = 1,
                                                    const TDoubleRanges& colorKey = {});
  // The copy of the bytes with `height` in the first frame header; empty when
  // there is no frame header. Throws EPDFException ("The document format is
  // not recognized as valid PDF.") when a marker does not start with 0xFF.
  static std::vector<uint8_t> UpdateFrameHeight(const std::vector<uint8_t>& data, int32_t height);
  // Reads the markers up to the first frame header (never past the data).
  static TPDFJPEGHeader ReadHeader(const std::vector<uint8_t>& data);
  // The largest of 1, 2, 4, 8 whose reduced size is still at least the target.
  static int32_t ChooseScale(int32_t width, int32_t height, int32_t targetWidth, int32_t targetHeight);
  // Decodes every row with the JPEG's own component count into one buffer
  // (the DCT filter's decoded data); false when it cannot be decoded.
  static bool DecodeAll(const std::vector<uint8_t>& data, int64_t maxOutput, std::vector<uint8_t>& decoded);
};

// The row width and count a DCT row source delivers (after a reduced decode).
TSize PDFDCTSourceSize(const TPDFScanlineSourceRef& source);

// Registers the DCT codec with the file layer's image filter hook.
void PDFRegisterDCTCodec();

}  // namespace pdf
